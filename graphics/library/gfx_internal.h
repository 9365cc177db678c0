// What the files of the graphics library share among themselves about
// Cairo and pixman. Only graphics/library includes this header.
#ifndef KX_GRAPHICS_LIBRARY_INTERNAL_H
#define KX_GRAPHICS_LIBRARY_INTERNAL_H

#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"
#include "graphics/library/gfx_region.h"

#include <cairo.h>
#include <pixman.h>

pixman_region32_t *KXGfxRegionPixels(KXGfxRegion *region);
const pixman_region32_t *KXGfxRegionPixels(const KXGfxRegion *region);

#endif
