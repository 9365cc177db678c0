// The process-wide cache of fonts in use, shared by reference count and
// keyed by name, style flags and size, and measuring text through a cached
// font in pieces (a word with the space before it) so that the graphics
// library's measure cache is hit word by word.
#ifndef KX_TEXT_FONT_H
#define KX_TEXT_FONT_H

#include "foundation/fnd_names.h"
#include "graphics/library/gfx_text.h"
#include "text/model/txt_textstyle.h"

#include <cstdint>

class KXWorkValue;

class KXFont {
public:
    uint32_t references;
    KXFont *next;
    KXName *name;
    uint32_t styleFlags;
    uint16_t size;
    uint32_t fixedAdvance;      // the advance of every character of a fixed-pitch font, else 0
    KXGfxPlatformFont *platform;  // none when the display cannot make the font
    // The platform font and the fixed advance are made when something first
    // measures or draws with the font (KXFontGetPlatformFont): a font that
    // is only named costs no face. Until then both read as none.
    bool platformAsked;
};

// Makes the platform font of a name, size and style word (with the
// printer-layout flag); false when the display has no such font. The
// display installs its loader; without one fonts have no platform font.
typedef bool (*KXFontLoader)(const char *name, uint16_t size, uint16_t style, bool printerLayout,
                             KXGfxPlatformFont *out);
extern KXFontLoader KXfontloader;

void KXFontInitialize();
void KXFontFinalize();
// The cached font of the key with one more reference, or a new one; false
// only when memory runs out.
bool KXFontCreate(KXName *name, uint32_t styleFlags, uint16_t size, KXFont **out);
// The same for a text style word (the textStyle of objects and runs): the
// one place where a style word becomes font flags (bold by its weight,
// italic, oblique, expanded or condensed by its width), with the
// printer-layout flag when asked.
bool KXFontCreateForStyle(KXName *name, uint16_t textStyle, uint16_t size, KXFont **out, bool printerLayout = false);
KXFont *KXFontRetain(KXFont *font);
void KXFontRelease(KXFont *font);
int32_t KXFontGetAscent(const KXFont *font);
int32_t KXFontGetDescent(const KXFont *font);
bool KXFontGetLayoutFlag(const KXFont *font);
// The platform font, made on first use; none when the display cannot make
// the font.
const KXGfxPlatformFont *KXFontGetPlatformFont(const KXFont *font);
// Asks again for every cached font's platform font (on its next use).
void KXFontReloadAll();
// The number of fonts in the cache (for tests and diagnostics).
uint32_t KXFontCacheCount();
// How many times a font has let its platform font go (made, reloaded or
// freed): what was measured with a font stays true while this is unchanged.
uint32_t KXFontResetCount();
// How many times every cached font was asked for again: what was measured
// with a font held all the while stays true while this is unchanged.
uint32_t KXFontReloadCount();

// ---- font files that scripts load ("start using font file")

// Makes the file's fonts available through the display (to every process
// when global). A path loaded already (compared without regard to case)
// with the same scope is left alone; with the other scope it is unloaded
// first. The file goes to the head of the list and every cached font is
// made again. False when the display refused it: nothing is recorded.
bool KXFontFileLoad(const char *path, bool global);
// Gives a loaded file back to the display and forgets it; an unknown path
// is nothing to do (true). False when the display refused.
bool KXFontFileUnload(const char *path);
// The loaded files, newest first, one per line (fontFilesInUse).
void KXFontListLoadedFiles(KXWorkValue &value);

// Hands each piece of the text to the callback in turn: a piece begins
// with its first character and ends before the next space, or at the last
// cut point (before a slash, else before any character that does not
// combine with the one before) once it is 64 characters long (128 UTF-16
// units). Nothing happens without a platform font.
typedef void (*KXFontPieceCallback)(KXFont *font, const void *text, uint32_t length, bool unicode, void *context);
void KXFontSplitText(KXFont *font, const void *text, uint32_t length, bool unicode, KXFontPieceCallback callback,
                     void *context);
// The sum of the pieces' widths; native pieces are measured as UTF-16.
float KXFontMeasureTextExact(KXFont *font, const void *text, uint32_t length, bool unicode,
                             const KXGfxTransform &transform);
int32_t KXFontMeasureText(KXFont *font, const void *text, uint32_t length, bool unicode,
                          const KXGfxTransform &transform);
// Draws the text with its baseline starting at (x, y), piece after piece in
// the context's fill paint, each piece advancing x by its width measured
// with the context's current transform.
void KXFontDrawText(KXGfxContext *context, float x, float y, const void *text, uint32_t length, KXFont *font,
                    bool unicode);

#endif
