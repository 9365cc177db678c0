// Font files added to the fonts this process can use: once added, a file's
// families are listed and matched like the installed ones, for measuring
// and drawing alike; once removed, they are gone again. Other processes do
// not see them.
#ifndef KX_GRAPHICS_GFX_FONTFILES_H
#define KX_GRAPHICS_GFX_FONTFILES_H

// Adds the file's faces; false when it holds no face that can be read
// (nothing changes then). A file added already is not added twice.
bool KXGfxFontFileAdd(const char *path);
// Removes a file added before; false when it was not added.
bool KXGfxFontFileRemove(const char *path);

#endif
