// Palettes for 32-bit bitmaps: the web palette, an optimised palette by
// median cut, the nearest-colour search, mapping a bitmap onto a palette
// (with Floyd-Steinberg error diffusion) and the diffusion of alpha alone.
#ifndef KX_MEDIA_QUANTIZE_H
#define KX_MEDIA_QUANTIZE_H

#include "foundation/fnd_memory.h"
#include "media/med_bitmap.h"

#include <cstdint>

// Squared differences of two 8-bit values, [a * 256 + b]; made on first use.
extern uint32_t *KXcolordistances;
bool KXColorDistanceTableEnsure();

// Fills 216 entries (allocating them when *palette is null).
bool KXPaletteMakeWebSafe(uint32_t *count, KXColor **palette);
// Fills n entries (allocating them when *palette is null) by median cut
// over the colours of the bitmap's pixels that are not fully transparent.
bool KXBitmapQuantizeMedianCut(const KXBitmap *bitmap, uint32_t n, KXColor **palette);
uint32_t KXPaletteFindNearest(uint32_t pixel, const KXColor *palette, uint32_t count);
// Maps the bitmap onto a copy of the palette; with transparency, pixels of
// alpha 0 take an added transparent entry.
bool KXBitmapDitherToPalette(const KXBitmap *bitmap, const KXColor *palette, uint32_t count, bool dither,
                             bool transparency, KXIndexedBitmap **indexed);
// An exact palette copy when the bitmap has at most 256 opaque colours and
// no partial alpha; otherwise the bitmap mapped onto the first 255 colours
// of the display's default palette, with a transparent entry.
bool KXBitmapToIndexed(const KXBitmap *bitmap, bool dither, KXIndexedBitmap **indexed);
// A palette given as text, one colour per line (a name, "r,g,b", "#rrggbb"
// or a palette number as the display reads them), at most 256 entries, in
// a new block (KXMemoryNew family); false for empty text, more than 256
// lines or a line that is no colour.
bool KXPaletteParse(const KXStringRef &text, KXColor **palette, uint32_t *count);
// Makes every alpha 0 or 255 by error diffusion, in place.
bool KXBitmapDitherAlpha(KXBitmap *bitmap);

#endif
