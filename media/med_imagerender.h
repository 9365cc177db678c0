// Rendering a graphics-library image through a transform into a new
// engine bitmap (premultiplied pixels), for resampled pattern tiles and
// bitmap locks of transformed images.
#ifndef KX_MEDIA_IMAGERENDER_H
#define KX_MEDIA_IMAGERENDER_H

#include "graphics/library/gfx_foundation.h"
#include "media/med_bitmap.h"

#include <cstdint>

// The bounds of a rectangle mapped through a transform, with sides of 0 or
// more also for mirroring transforms.
KXGfxRect KXGfxTransformBounds(KXGfxRect rect, const KXGfxTransform &transform);

// Draws the image's rectangle through the transform into a cleared bitmap
// of the transformed bounds' size (or of the given size, the transform then
// followed by the scale that fits the bounds to it). The bounds are not
// moved to the origin. False for a size that is not finite or that the
// library cannot draw, or when memory runs out.
bool KXGfxImageRenderToBitmap(KXGfxImage *image, const KXGfxTransform &transform, int32_t quality,
                              const uint32_t *size, KXBitmap **bitmap);

#endif
