/*
 * Keeps sets of device pixels as pixman 32-bit regions behind an opaque handle, and edits,
 * combines, visits and maps them. Rectangles given as position and size go through RectBox first,
 * so empty ones and edges past the 32-bit range are settled in one place before pixman sees them.
 * The editing functions change the region passed in and answer false when a region is missing.
 * Copying and transforming build a new region, which the caller must destroy.
 */
#include "graphics/library/gfx_region.h"

#include "graphics/library/gfx_internal.h"

#include <pixman.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <vector>

struct KXGfxRegion {
    pixman_region32_t pixels;
};

// KXGfxRegionGetBounds hands out pixman's extents box through a cast. The size alone is compared
// here, so the order left, top, right, bottom must match x1, y1, x2, y2 as well.
static_assert(sizeof(pixman_box32_t) == sizeof(KXGfxIntBounds), "a region's bounds read as KXGfxIntBounds");

namespace {

// A rectangle as a pixman box with 64-bit edges clamped to the 32-bit range;
// none for an empty rectangle.
bool RectBox(const KXGfxIntRect &r, pixman_box32_t *box)
{
    // A negative size counts as empty too. The box stays unwritten then, so callers must look at
    // the answer before using it.
    if (r.width <= 0 || r.height <= 0)
        return false;
    box->x1 = r.x;
    box->y1 = r.y;
    // With x = 2147483000 and width 1000 the edge would be 2147484000; it is cut to 2147483647,
    // leaving 647 columns instead of an overflow.
    box->x2 = int32_t(std::min<int64_t>(int64_t(r.x) + r.width, INT32_MAX));
    box->y2 = int32_t(std::min<int64_t>(int64_t(r.y) + r.height, INT32_MAX));
    return true;
}

// Adds to *spans, row by row, the pixels whose centres lie inside the
// convex quadrilateral.
void RasteriseQuad(const KXGfxPoint quad[4], int32_t top, int32_t bottom, std::vector<pixman_box32_t> *spans)
{
    for (int32_t y = top; y < bottom; y++) {
        double cy = y + 0.5;
        double left = INFINITY, right = -INFINITY;
        for (int i = 0; i < 4; i++) {
            KXGfxPoint p = quad[i], q = quad[(i + 1) % 4];
            // One end counts when it lies on the centre line and the other must lie strictly
            // beyond it, so a corner on the line is not taken twice. Horizontal edges fail both
            // tests, which keeps the division below from dividing by zero.
            if ((p.y <= cy && q.y > cy) || (q.y <= cy && p.y > cy)) {
                double x = p.x + (cy - p.y) * (q.x - p.x) / (q.y - p.y);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        // A row that no edge crosses still has left at plus and right at minus infinity and drops
        // out here, before the conversion to integers.
        if (!(left < right))
            continue;
        // With left 2.3 and right 5.7 this gives 2 and 6, so pixels 2 to 5, whose centres run from
        // 2.5 to 5.5. A centre exactly on the left edge is in, one on the right edge is out, so
        // adjoining shapes share no pixel.
        int32_t x1 = int32_t(std::ceil(left - 0.5));
        int32_t x2 = int32_t(std::ceil(right - 0.5));
        if (x1 < x2)
            spans->push_back({x1, y, x2, y + 1});
    }
}

} // namespace

// Turns negative sizes round without moving the area: x 10 with width -4 becomes x 6 with width 4.
KXGfxRect KXGfxRectStandardize(KXGfxRect r)
{
    if (r.width < 0) {
        r.x += r.width;
        r.width = -r.width;
    }
    if (r.height < 0) {
        r.y += r.height;
        r.height = -r.height;
    }
    return r;
}

pixman_region32_t *KXGfxRegionPixels(KXGfxRegion *region)
{
    return &region->pixels;
}

const pixman_region32_t *KXGfxRegionPixels(const KXGfxRegion *region)
{
    return &region->pixels;
}

bool KXGfxRegionCreate(KXGfxRegion **out)
{
    KXGfxRegion *region = new (std::nothrow) KXGfxRegion;
    if (region == nullptr)
        return false;
    pixman_region32_init(&region->pixels);
    *out = region;
    return true;
}

void KXGfxRegionDestroy(KXGfxRegion *region)
{
    if (region == nullptr)
        return;
    // Frees the boxes pixman may have allocated for the region; deleting the struct alone would
    // leak them.
    pixman_region32_fini(&region->pixels);
    delete region;
}

bool KXGfxRegionCopy(const KXGfxRegion *region, KXGfxRegion **out)
{
    if (region == nullptr)
        return false;
    KXGfxRegion *copy;
    if (!KXGfxRegionCreate(&copy))
        return false;
    // Pixman may need memory for the boxes. On failure the half-made copy is destroyed and *out
    // stays untouched.
    if (!pixman_region32_copy(&copy->pixels, &region->pixels)) {
        KXGfxRegionDestroy(copy);
        return false;
    }
    *out = copy;
    return true;
}

bool KXGfxRegionAssign(KXGfxRegion *region, const KXGfxRegion *other)
{
    if (region == nullptr || other == nullptr)
        return false;
    if (region != other)
        pixman_region32_copy(&region->pixels, &other->pixels);
    return true;
}

bool KXGfxRegionSetEmpty(KXGfxRegion *region)
{
    if (region == nullptr)
        return false;
    pixman_region32_clear(&region->pixels);
    return true;
}

bool KXGfxRegionSetRect(KXGfxRegion *region, const KXGfxIntRect &rect)
{
    if (region == nullptr)
        return false;
    pixman_box32_t box;
    // Both initialisers below overwrite the struct without freeing what it held, so the old boxes
    // go first. Each branch must then initialise again, or the region would be unusable.
    pixman_region32_fini(&region->pixels);
    if (RectBox(rect, &box))
        pixman_region32_init_rect(&region->pixels, box.x1, box.y1, uint32_t(box.x2 - box.x1),
                                  uint32_t(box.y2 - box.y1));
    else
        pixman_region32_init(&region->pixels);
    return true;
}

bool KXGfxRegionAddRect(KXGfxRegion *region, const KXGfxIntRect &rect)
{
    if (region == nullptr)
        return false;
    pixman_box32_t box;
    // Adding an empty rectangle changes nothing and still succeeds.
    if (RectBox(rect, &box))
        pixman_region32_union_rect(&region->pixels, &region->pixels, box.x1, box.y1, uint32_t(box.x2 - box.x1),
                                   uint32_t(box.y2 - box.y1));
    return true;
}

bool KXGfxRegionAddRegion(KXGfxRegion *region, const KXGfxRegion *other)
{
    if (region == nullptr || other == nullptr)
        return false;
    pixman_region32_union(&region->pixels, &region->pixels, const_cast<pixman_region32_t *>(&other->pixels));
    return true;
}

bool KXGfxRegionIntersectRect(KXGfxRegion *region, const KXGfxIntRect &rect)
{
    if (region == nullptr)
        return false;
    pixman_box32_t box;
    // Unlike in a union, an empty rectangle matters here: nothing can overlap it, so the region is
    // emptied.
    if (RectBox(rect, &box))
        pixman_region32_intersect_rect(&region->pixels, &region->pixels, box.x1, box.y1,
                                       uint32_t(box.x2 - box.x1), uint32_t(box.y2 - box.y1));
    else
        pixman_region32_clear(&region->pixels);
    return true;
}

bool KXGfxRegionIntersectRegion(KXGfxRegion *region, const KXGfxRegion *other)
{
    if (region == nullptr || other == nullptr)
        return false;
    pixman_region32_intersect(&region->pixels, &region->pixels, const_cast<pixman_region32_t *>(&other->pixels));
    return true;
}

bool KXGfxRegionOffset(KXGfxRegion *region, int32_t dx, int32_t dy)
{
    if (region == nullptr)
        return false;
    pixman_region32_translate(&region->pixels, dx, dy);
    return true;
}

bool KXGfxRegionIsEmpty(const KXGfxRegion *region)
{
    return region == nullptr || !pixman_region32_not_empty(const_cast<pixman_region32_t *>(&region->pixels));
}

const KXGfxIntBounds *KXGfxRegionGetBounds(const KXGfxRegion *region)
{
    if (region == nullptr)
        return nullptr;
    // The pointer leads into the region itself: it follows later edits and dies with the region.
    return reinterpret_cast<const KXGfxIntBounds *>(&region->pixels.extents);
}

KXGfxIntRect KXGfxIntRectFromBounds(const KXGfxIntBounds *bounds)
{
    if (bounds == nullptr)
        return {0, 0, 0, 0};
    return {bounds->left, bounds->top, bounds->right - bounds->left, bounds->bottom - bounds->top};
}

bool KXGfxRegionIterate(const KXGfxRegion *region, KXGfxRegionCallback callback, void *user_data)
{
    if (region == nullptr)
        return false;
    int count = 0;
    // The boxes belong to the region, so the callback must not change the region while it is being
    // visited.
    const pixman_box32_t *boxes =
        pixman_region32_rectangles(const_cast<pixman_region32_t *>(&region->pixels), &count);
    bool answer = true;
    for (int i = 0; i < count && answer; i++) {
        KXGfxIntRect r = {boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1};
        answer = callback(user_data, r);
    }
    return answer;
}

bool KXGfxRegionTransform(const KXGfxRegion *region, const KXGfxTransform &transform, KXGfxRegion **out)
{
    if (region == nullptr)
        return false;
    KXGfxRegion *result;
    if (!KXGfxRegionCreate(&result))
        return false;
    int count = 0;
    const pixman_box32_t *boxes =
        pixman_region32_rectangles(const_cast<pixman_region32_t *>(&region->pixels), &count);
    if (KXGfxTransformHasSkew(transform)) {
        std::vector<pixman_box32_t> spans;
        for (int i = 0; i < count; i++) {
            const pixman_box32_t &b = boxes[i];
            // The corners go round the outline, because RasteriseQuad takes neighbouring entries
            // as edges.
            KXGfxPoint quad[4] = {{float(b.x1), float(b.y1)}, {float(b.x2), float(b.y1)},
                                  {float(b.x2), float(b.y2)}, {float(b.x1), float(b.y2)}};
            float top = INFINITY, bottom = -INFINITY;
            for (KXGfxPoint &p : quad) {
                p = KXGfxTransformPoint(p, transform);
                top = std::min(top, p.y);
                bottom = std::max(bottom, p.y);
            }
            // A quadrilateral from 1.2 to 3.6 is scanned over rows 1 to 3; the centre test then
            // decides which of them count.
            RasteriseQuad(quad, int32_t(std::floor(top)), int32_t(std::ceil(bottom)), &spans);
        }
        // Turned neighbours can yield touching or overlapping spans; the union merges them.
        for (const pixman_box32_t &span : spans)
            pixman_region32_union_rect(&result->pixels, &result->pixels, span.x1, span.y1,
                                       uint32_t(span.x2 - span.x1), 1);
    } else {
        // Mapped neighbours may overlap once they are rounded to whole pixels, which the union in
        // KXGfxRegionAddRect absorbs.
        for (int i = 0; i < count; i++) {
            KXGfxIntRect r = {boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1};
            KXGfxRegionAddRect(result, KXGfxIntRectTransform(r, transform));
        }
    }
    *out = result;
    return true;
}
