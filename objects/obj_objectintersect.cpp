// Whether two objects meet on screen: first their rectangles, each mapped
// to its stack's window, then, for a threshold above 0, their pixels,
// compared over the part of the screen both shapes cover.
#include "objects/obj_object.h"

#include "foundation/fnd_geometry.h"
#include "graphics/library/gfx_foundation.h"
#include "objects/obj_shape.h"
#include "objects/obj_stack.h"

#include <cmath>
#include <vector>

namespace {

// The object's rectangle in its stack's window; as it stands without a
// stack.
KXRectangle KXObjectWindowRect(KXObject *object)
{
    KXStack *stack = object->GetStack();
    return stack != nullptr ? stack->StackRectToWindow(object->rect) : object->rect;
}

KXGfxTransform KXObjectStackToScreen(KXObject *object)
{
    KXStack *stack = object->GetStack();
    return stack != nullptr ? stack->GetStackToScreenTransform() : KXGfxTransformMakeIdentity();
}

KXGfxRect KXGfxRectFromRectangle(const KXRectangle &r)
{
    return KXGfxRect{float(r.x), float(r.y), float(r.width), float(r.height)};
}

// The largest whole-unit rectangle inside a float rectangle.
KXRectangle KXRectFromFloatInner(const KXGfxRect &r)
{
    float left = std::ceil(r.x), top = std::ceil(r.y);
    float right = std::floor(r.x + r.width), bottom = std::floor(r.y + r.height);
    if (right <= left || bottom <= top)
        return KXRectangle{int16_t(left), int16_t(top), 0, 0};
    return KXRectangle{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}

// Both objects' shapes, released when the comparison ends.
struct KXShapePair {
    KXObject *objects[2];
    KXShape shapes[2];
    bool held[2] = {false, false};
    KXShapeMask masks[2] = {};
    ~KXShapePair()
    {
        for (int i = 0; i < 2; i++) {
            KXShapeMaskRelease(masks[i]);
            if (held[i])
                objects[i]->ReleaseShape(shapes[i]);
        }
    }
};

// Walks both masks over the same screen grid, a row of bits at a time, and
// answers whether some cell is opaque enough in both.
bool KXMasksMeet(const KXShapeMask masks[2], const KXRectangle areas[2], const KXRectangle &grid,
                 uint32_t threshold)
{
    uint32_t columns = grid.width, rows = grid.height;
    if (columns == 0 || rows == 0)
        return false;
    size_t bytes = (columns + 7) / 8;
    std::vector<uint8_t> bits[2] = {std::vector<uint8_t>(bytes), std::vector<uint8_t>(bytes)};
    float startX[2], y[2], stepX[2], stepY[2];
    for (int i = 0; i < 2; i++) {
        float scale = masks[i].scale;
        startX[i] = scale * float(areas[i].x - masks[i].x);
        y[i] = scale * float(areas[i].y - masks[i].y);
        stepX[i] = scale * float(areas[i].width) / float(columns);
        stepY[i] = scale * float(areas[i].height) / float(rows);
    }
    for (uint32_t row = 0; row < rows; row++) {
        for (int i = 0; i < 2; i++) {
            KXMaskRowToBits(threshold, masks[i], int32_t(std::floor(y[i])), startX[i], stepX[i], columns,
                            bits[i].data());
            y[i] += stepY[i];
        }
        for (size_t b = 0; b < bytes; b++)
            if ((bits[0][b] & bits[1][b]) != 0)
                return true;
    }
    return false;
}

}  // namespace

bool KXObject::Intersects(KXObject *other, uint32_t threshold)
{
    if (threshold >= 256)
        return false;
    KXRectangle overlap = KXRectangleIntersect(KXObjectWindowRect(this), KXObjectWindowRect(other));
    if (overlap.width == 0 || overlap.height == 0)
        return false;
    if (threshold == 0)
        return true;

    KXShapePair pair;
    pair.objects[0] = this;
    pair.objects[1] = other;
    KXGfxTransform toScreen[2];
    KXGfxRect bounds[2];
    for (int i = 0; i < 2; i++) {
        pair.held[i] = pair.objects[i]->GetShape(pair.shapes[i]);
        if (!pair.held[i])
            return false;
        toScreen[i] = KXObjectStackToScreen(pair.objects[i]);
        bounds[i] = KXGfxTransformRect(KXGfxRectFromRectangle(KXShapeGetBounds(pair.shapes[i])), toScreen[i]);
    }
    KXGfxRect common = KXGfxRectIntersect(bounds[0], bounds[1]);
    if (!(common.width > 0.0f) || !(common.height > 0.0f))
        return false;
    bool filled[2] = {pair.shapes[0].kind == KXshapefilled, pair.shapes[1].kind == KXshapefilled};
    if (filled[0] && filled[1])
        return true;

    KXRectangle areas[2];
    for (int i = 0; i < 2; i++) {
        areas[i] = KXRectFromFloatInner(KXGfxTransformRect(common, KXGfxTransformInvert(toScreen[i])));
        if (filled[i])
            continue;
        if (KXRectangleIsEmpty(areas[i]) ||
            !KXShapeRasterize(pair.shapes[i], pair.objects[i], areas[i], &pair.masks[i]))
            return false;
    }
    if (filled[0] || filled[1]) {
        int drawn = filled[0] ? 1 : 0;
        return KXShapeTestRect(pair.masks[drawn], areas[drawn], threshold);
    }
    return KXMasksMeet(pair.masks, areas, KXRectFromFloatInner(common), threshold);
}
