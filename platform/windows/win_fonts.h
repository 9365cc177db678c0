// The display's fonts: the ring of fonts made for a name, a size, a text
// style and the printer flag, each with the record that the graphics
// library's text operations take (face, pixel size, ascent, descent and the
// outline flag). Faces are chosen through fontconfig; a name the system
// does not know is replaced through the substitution table, and a name the
// table does not know either gets the system's default face.
#ifndef KX_PLATFORM_WINDOWS_FONTS_H
#define KX_PLATFORM_WINDOWS_FONTS_H

#include "foundation/fnd_listnode.h"
#include "graphics/library/gfx_text.h"

#include <cstdint>

class KXWorkValue;

class KXWinFont : public KXListNode {
public:
    ~KXWinFont() override;

    char *name = nullptr;     // as requested, an own copy
    uint16_t size = 0;        // points
    uint16_t style = 0;       // text style word
    uint8_t printer = 0;      // made for the printer's device
    KXGfxPlatformFont record = {};  // owns one reference to the face
};

// Makes a font; false when no face can be had at all.
bool KXWinFontCreate(const char *name, uint16_t size, uint16_t style, bool printer, KXWinFont **out);
// The record of the first font of the ring with the name (without regard
// to case) and printer flag and, unless the size asked for is 0 (any
// size), the same size and style; otherwise a new font joins the ring.
// None when no font can be made.
const KXGfxPlatformFont *KXGdiFontFind(KXWinFont **ring, const char *name, uint16_t size, uint16_t style,
                                       bool printer);
// Deletes the printer fonts of the ring (after printing).
void KXGdiFontListPurge(KXWinFont **ring);
// Deletes every font of the ring.
void KXListDeleteAll(KXWinFont **ring);
// The name cut to 31 characters and replaced through the substitution
// table; a name not in the table stays as it is for the screen and becomes
// "Arial" for the printer. out holds at least 32 bytes.
void KXFontNameSubstitute(const char *name, char *out, bool printer);

// The pixel height GDI would ask for a size in points: 7/8 of the size,
// at 96 pixels per inch, each step rounded to nearest.
int32_t KXWinFontCellHeight(uint16_t size);

// A font loader over a ring of the process's own, for programs without the
// home object (whose ring the engine loads its fonts from): the record
// with one more reference to its face, for the caller to release.
bool KXGdiFontLoad(const char *name, uint16_t size, uint16_t style, bool printer, KXGfxPlatformFont *out);
// Deletes every font of the process's ring, or only its printer fonts.
void KXGdiFontsFree();
void KXGdiFontsPurgePrinter();

// The font families, one per line: the faces fontconfig knows serve the
// screen and the printer ("Printer", without regard to case) alike.
// False when memory runs out.
bool KXFontNamesList(KXWorkValue &value, const char *which);
// The sizes of a family in points, one per line: "0" alone for an outline
// family, else each size of its bitmap faces once; empty for a family the
// system does not have. False when memory runs out.
bool KXFontSizesList(const char *family, KXWorkValue &value);
// The styles every font can be drawn in: plain, bold, italic and
// bold-italic, one per line.
void KXFontStylesList(const char *name, uint16_t size, KXWorkValue &value);

#endif
