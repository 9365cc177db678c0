// Text services of the graphics library: measuring a UTF-16 run (with a
// cache of results), drawing a run into a context and turning a run into a
// path, with fonts chosen through fontconfig and shaped with HarfBuzz.
#ifndef KX_GRAPHICS_LIBRARY_TEXT_H
#define KX_GRAPHICS_LIBRARY_TEXT_H

#include "graphics/library/gfx_cachetable.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_path.h"

#include <string>
#include <vector>

// A system font: a face chosen through fontconfig. Reference-counted; its
// id is unique for the life of the process and never reused.
struct KXGfxFont;

bool KXGfxFontCreate(const char *family, bool bold, bool italic, KXGfxFont **out);
// Slants of a face.
enum : int32_t { kKXGfxSlantRoman = 0, kKXGfxSlantItalic = 1, kKXGfxSlantOblique = 2 };
// The face fontconfig chooses for a family at a weight (OpenType 100-900)
// and slant; a family the system does not have gets its default face.
bool KXGfxFontCreateWithStyle(const char *family, int32_t weight, int32_t slant, KXGfxFont **out);
// Whether the chosen face belongs to the family (any of its names,
// compared without regard to case).
bool KXGfxFontIsFamily(const KXGfxFont *font, const char *family);
// The face's line cell in font units: units per em, and the ascent and
// descent of the cell (the OS/2 table's Windows values when it has them,
// else the horizontal header's).
void KXGfxFontGetCellMetrics(const KXGfxFont *font, int32_t *units_per_em, int32_t *ascent, int32_t *descent);
KXGfxFont *KXGfxFontRetain(KXGfxFont *font);
void KXGfxFontRelease(KXGfxFont *font);
uint32_t KXGfxFontId(const KXGfxFont *font);
// The file fontconfig chose for the font.
const char *KXGfxFontFile(const KXGfxFont *font);

// The family names of the system's fonts, each once, ordered without
// regard to case: of every face the names fontconfig marks English or
// with no language (its first name when it has none such). False when
// fontconfig cannot list them or memory runs out.
bool KXGfxFontFamilyNames(std::vector<std::string> *out);
// The sizes a family comes in: *scalable when a face of it is an outline
// font; else the pixel sizes of its bitmap faces, each once, ascending.
// A family the system does not have has neither. False as above.
bool KXGfxFontFamilySizes(const char *family, bool *scalable, std::vector<double> *pixel_sizes);

// A font as the callers describe it for one call.
struct KXGfxPlatformFont {
    KXGfxFont *font;
    uint16_t size;           // pixels; the low 14 bits enter the measure key
    uint16_t fixed_advance;  // monospaced advance, 0 otherwise
    int32_t ascent;
    int32_t descent;
    uint8_t flags;  // bit 0: laid out like a printer font (outlines)
};

// The text services' process-wide state: the FreeType library (started
// with the first font chosen or listed) and the scratch surface used for
// measuring. Created once; destroy clears it.
void KXGfxMemoryDCsCreate();
void KXGfxMemoryDCsDestroy();
bool KXGfxMemoryDCsExist();

// The text-measure cache: 65535 slots, at most 32767 entries and 0xFFFF00
// bytes, keys describing a run, a font and a scale, float widths as values.
void KXGfxTextMeasureCacheCreate();
void KXGfxTextMeasureCacheDestroy();
void KXGfxTextMeasureCacheClear();
KXGfxCacheTable *KXGfxTextMeasureCache();

// Text is UTF-16; lengths are byte counts.
float KXGfxTextMeasure(KXGfxContext *context, const void *text, uint32_t length, const KXGfxPlatformFont &font,
                       const KXGfxTransform &transform);
float KXGfxTextMeasureUncached(KXGfxContext *context, const void *text, uint32_t length,
                               const KXGfxPlatformFont &font, const KXGfxTransform &transform);
// Number of runs measured without the cache since start (for tests).
uint32_t KXGfxTextMeasureCount();
// Draws a run with its baseline origin at (x, y) in user space.
void KXGfxContextDrawText(KXGfxContext *context, const void *text, uint32_t length, float x, float y,
                          const KXGfxPlatformFont &font);
void KXGfxContextDrawTextAsPath(KXGfxContext *context, const void *text, uint32_t length, float x, float y,
                                const KXGfxPlatformFont &font);
void KXGfxContextDrawTextWithGDI(KXGfxContext *context, const void *text, uint32_t length, float x, float y,
                                 const KXGfxPlatformFont &font);
// A piece of a line of text: UTF-16 characters (a byte count) drawn from x.
struct KXGfxTextPiece {
    const void *text;
    uint32_t length;
    float x;
};
// Draws the pieces of a line, each shaped on its own and drawn from its
// own x on the baseline y, as KXGfxContextDrawText draws each of them. On
// a document page, in a plain colour, the pieces go together as one run
// of glyphs: one text object where the page would take one a piece.
void KXGfxContextDrawTextPieces(KXGfxContext *context, const KXGfxTextPiece *pieces, uint32_t count, float y,
                                const KXGfxPlatformFont &font);
// The run's outline in the font's pixel units, baseline at y = 0 from x = 0.
bool KXGfxTextToPath(uint32_t length, const void *text, const KXGfxPlatformFont &font, KXGfxPath **out);
void KXGfxContextDrawTypefaceText(KXGfxContext *context, const void *text, uint32_t length, float x, float y,
                                  float size, KXGfxFont *typeface);
float KXGfxContextMeasureTypefaceText(KXGfxContext *context, const void *text, uint32_t length, float size,
                                      KXGfxFont *typeface);

#endif
