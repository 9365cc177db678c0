// Engine paths and the boundary to the system's own paths, and folder
// listing.
//
// Engine paths separate folders with "/"; a path may begin with "//". On
// this system the boundary is the identity: the system also uses "/", has
// no drive letters and names are case-sensitive, so a backslash is an
// ordinary character of a name and is never turned into a separator.
#ifndef KX_FOUNDATION_PATH_H
#define KX_FOUNDATION_PATH_H

#include <cstdint>

// Exchange an engine path and a system path in place (nothing to change
// here; kept so callers mark the boundary).
void KXPathFromNative(char *path);
void KXPathToNative(char *path);

// Simplifies an engine path in place: "/./" becomes "/", a doubled "/"
// after the start becomes one, and "/name/../" drops the name. The walk
// never goes back past the start: "/../x" becomes "/x", "a/../b" becomes
// "b", and leading ".." components of a relative path are kept.
void KXPathNormalize(char *path);

// The part of the path after its last "/" (the whole path without one).
const char *KXPathLastPart(const char *path);

// Engine path (UTF-8) to a new NUL-terminated UTF-16 system path and back
// (reporting family: release with KXMemoryDeallocate). Malformed UTF-8 is
// dropped by the decoder, overlong forms included. False when memory runs
// out.
bool KXPathToWindows(const char *path, uint16_t **out);
bool KXPathFromWindows(const uint16_t *path, char **out);

struct KXFolderEntry {
    bool isfolder;
    const char *name;
};
// Answers whether to go on listing.
typedef bool (*KXFolderCallback)(void *user, const KXFolderEntry &entry);

// Calls the callback for every entry of the folder, "." and ".." included,
// in the system's order, until it answers false. False when the folder
// cannot be listed or the listing fails midway; otherwise the last answer
// of the callback (true when it was never called).
bool KXFolderEnumerate(const char *folder, KXFolderCallback callback, void *user);

// Whether a path (NUL-terminated UTF-16) names a folder (folderflag) or a
// file (not folderflag). A path that does not exist is success with
// *exists false; any other failure of the system call answers false.
bool KXPathExistsWide(const uint16_t *path, bool folderflag, bool *exists);

#endif
