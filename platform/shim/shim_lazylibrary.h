// Shared libraries bound on first use. The window system's, the media
// framework's, the print system's and the drawing library's functions are
// reached through stubs (written by shim_lazylibrary.cmake at configure
// time): the first call of a stub loads its library and finds the
// function, so that a program maps those libraries only when it uses
// them. The libraries are grouped by what needs them ("x11", "media",
// "printing", "drawing").
#ifndef KX_PLATFORM_SHIM_LAZYLIBRARY_H
#define KX_PLATFORM_SHIM_LAZYLIBRARY_H

// Loads every library of the group that this program reaches through
// stubs, ahead of the first call; false when one cannot be loaded, and the
// caller then goes on as without the facility (a stub reached without its
// library ends the program with a message). True for a group of which
// nothing is bound lazily.
bool KXLazyLibrariesLoad(const char *group);

// Whether the library of that soname is mapped into this process now.
bool KXLazyLibraryIsMapped(const char *soname);

#endif
