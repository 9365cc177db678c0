// Text services of the graphics library: measuring a UTF-16 run (with a
// cache of results), drawing a run into a context and turning a run into a
// path, with fonts chosen through fontconfig and shaped with HarfBuzz.
#ifndef KX_GRAPHICS_LIBRARY_TEXT_H
#define KX_GRAPHICS_LIBRARY_TEXT_H

#include "graphics/library/gfx_cachetable.h"
#include "graphics/library/gfx_foundation.h"

// The text services' process-wide state: the FreeType library and the
// scratch surface used for measuring. Created once; destroy clears it.
void KXGfxMemoryDCsCreate();
void KXGfxMemoryDCsDestroy();
bool KXGfxMemoryDCsExist();

// The text-measure cache: 65535 slots, at most 32767 entries and 0xFFFF00
// bytes, keys describing a run, a font and a scale, float widths as values.
void KXGfxTextMeasureCacheCreate();
void KXGfxTextMeasureCacheDestroy();
void KXGfxTextMeasureCacheClear();
KXGfxCacheTable *KXGfxTextMeasureCache();

#endif
