// Regions: sets of integer device pixels made of rectangles, held in pixman
// regions (update areas, dirty areas of the tile cache, clip areas).
#ifndef KX_GRAPHICS_LIBRARY_REGION_H
#define KX_GRAPHICS_LIBRARY_REGION_H

#include "graphics/library/gfx_foundation.h"

struct KXGfxRegion;

typedef bool (*KXGfxRegionCallback)(void *user_data, const KXGfxIntRect &rect);

bool KXGfxRegionCreate(KXGfxRegion **out);
void KXGfxRegionDestroy(KXGfxRegion *region);
bool KXGfxRegionCopy(const KXGfxRegion *region, KXGfxRegion **out);
bool KXGfxRegionAssign(KXGfxRegion *region, const KXGfxRegion *other);
bool KXGfxRegionSetEmpty(KXGfxRegion *region);
bool KXGfxRegionSetRect(KXGfxRegion *region, const KXGfxIntRect &rect);
bool KXGfxRegionAddRect(KXGfxRegion *region, const KXGfxIntRect &rect);
bool KXGfxRegionAddRegion(KXGfxRegion *region, const KXGfxRegion *other);
bool KXGfxRegionIntersectRect(KXGfxRegion *region, const KXGfxIntRect &rect);
bool KXGfxRegionIntersectRegion(KXGfxRegion *region, const KXGfxRegion *other);
bool KXGfxRegionOffset(KXGfxRegion *region, int32_t dx, int32_t dy);
bool KXGfxRegionIsEmpty(const KXGfxRegion *region);
// The region's bounds, at the head of the region; none for no region.
const KXGfxIntBounds *KXGfxRegionGetBounds(const KXGfxRegion *region);
KXGfxIntRect KXGfxIntRectFromBounds(const KXGfxIntBounds *bounds);
// Visits the rectangles top to bottom, left to right within a band,
// stopping at the first false; answers the last answer (true when none).
bool KXGfxRegionIterate(const KXGfxRegion *region, KXGfxRegionCallback callback, void *user_data);
// A new region covering the region mapped through the transform: pixels
// whose centres lie inside the turned outline, or the rounded-out images of
// the rectangles when the transform keeps axes.
bool KXGfxRegionTransform(const KXGfxRegion *region, const KXGfxTransform &transform, KXGfxRegion **out);

#endif
