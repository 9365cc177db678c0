// Object shapes and the masks made from them: the base shape of an object,
// the bounds of a shape, drawing an object off screen into a mask, and the
// alpha tests over masks.
#include "objects/obj_shape.h"

#include "media/med_bitmap.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_object.h"
#include "objects/obj_snapshot.h"
#include "objects/obj_stack.h"

#include <algorithm>
#include <cmath>

namespace {

// Describes what area an object's pixels cover and turns that into an alpha mask for comparing
// objects pixel by pixel. GetShape answers a filled rectangle for cards and stacks, and by default
// a shape that has to be drawn. KXShapeRasterize makes the mask, either borrowing the shape's
// bitmap or drawing the object into a new one; KXShapeTestRect and KXMaskRowToBits then test its
// alpha, and KXShapeMaskRelease ends its use. A scale of 0 counts as 1, which also keeps the
// division in KXShapeGetBounds valid.
float EffectiveScale(float scale)
{
    return scale == 0.0f ? 1.0f : scale;
}

uint32_t AlphaOf(uint32_t pixel)
{
    // Alpha is the top byte: 0x80FF0000 gives 0x80.
    return pixel >> 24;
}

}  // namespace

// Without a shape of its own an object must be drawn to be known.
bool KXObject::GetShape(KXShape &shape)
{
    shape = KXShapeMake(KXshapedrawn, rect);
    return true;
}

void KXObject::ReleaseShape(KXShape &)
{
}

KXShape KXShapeMake(uint32_t kind, const KXRectangle &rect)
{
    // Everything not set below stays zero: no bitmap, nothing lent, and a scale that reads as 1.
    KXShape shape = {};
    shape.kind = kind;
    shape.rect = rect;
    if (kind == KXshapefilled)
        shape.filled = rect;
    return shape;
}

KXRectangle KXShapeGetBounds(const KXShape &shape)
{
    switch (shape.kind) {
    case KXshapefilled:
        return KXRectangleIntersect(shape.rect, shape.filled);
    case KXshapemask: {
        if (shape.bitmap == nullptr)
            return KXRectangle{0, 0, 0, 0};
        float scale = EffectiveScale(shape.scale);
        // Mask pixels become stack units, rounded up so that a partly covered unit counts: 101
        // pixels at scale 2 give 51. The limit below keeps the result within the 16-bit width and
        // height.
        double width = std::ceil(double(shape.bitmap->width) / scale);
        double height = std::ceil(double(shape.bitmap->height) / scale);
        KXRectangle covered = {shape.originX, shape.originY, uint16_t(std::min(width, 65535.0)),
                               uint16_t(std::min(height, 65535.0))};
        return KXRectangleIntersect(covered, shape.rect);
    }
    case KXshapedrawn:
        return shape.rect;
    default:
        return KXRectangle{0, 0, 0, 0};
    }
}

bool KXShapeRasterize(const KXShape &shape, KXObject *object, const KXRectangle &area, KXShapeMask *mask)
{
    *mask = KXShapeMask{nullptr, 1.0f, 0, 0, nullptr};
    if (shape.kind == KXshapemask) {
        // The bitmap is only borrowed: owned stays null, so KXShapeMaskRelease leaves it to the
        // shape that lent it.
        mask->bitmap = shape.bitmap;
        mask->scale = EffectiveScale(shape.scale);
        mask->x = shape.originX;
        mask->y = shape.originY;
        return shape.bitmap != nullptr;
    }
    KXRectangle cut = KXRectangleIntersect(area, object->rect);
    if (KXRectangleIsEmpty(cut))
        return false;
    // A closed object is opened for the draw and closed again.
    bool opened = object->openCount == 0;
    if (opened)
        object->Open();
    // Drawn with effects at one pixel per stack unit, which is why the mask gets scale 1 and the
    // corner of the cut as its origin.
    KXBitmap *bitmap = KXObjectTakeSnapshot(object, &cut, nullptr, 1.0f, true, nullptr);
    if (opened)
        object->Close();
    if (bitmap == nullptr)
        return false;
    *mask = KXShapeMask{bitmap, 1.0f, cut.x, cut.y, bitmap};
    return true;
}

void KXShapeMaskRelease(KXShapeMask &mask)
{
    // Only a bitmap made by rasterizing is freed. With the pointers cleared, later tests on this
    // mask find nothing.
    KXBitmapDestroy(mask.owned);
    mask.owned = nullptr;
    mask.bitmap = nullptr;
}

bool KXShapeTestRect(const KXShapeMask &mask, const KXRectangle &rect, uint32_t threshold)
{
    if (mask.bitmap == nullptr)
        return false;
    double scale = mask.scale;
    // The rectangle in mask pixels, widened to whole pixels.
    double left = std::floor(rect.x * scale), top = std::floor(rect.y * scale);
    // At scale 1.5 a rectangle at 1 with width 1 spans 1.5 to 3 and is widened to pixels 1 and 2.
    double right = std::ceil((rect.x + rect.width) * scale), bottom = std::ceil((rect.y + rect.height) * scale);
    double maskLeft = std::floor(mask.x * scale), maskTop = std::floor(mask.y * scale);
    // Shifts to the mask's own pixels and cuts to the bitmap. With the mask at 10, scale 2, a
    // rectangle at 12 of width 3 covers columns 4 to 9. Without overlap the loops do not run.
    left = std::max(left, maskLeft) - maskLeft;
    top = std::max(top, maskTop) - maskTop;
    right = std::min(right - maskLeft, double(mask.bitmap->width));
    bottom = std::min(bottom - maskTop, double(mask.bitmap->height));
    for (int64_t y = int64_t(top); y < int64_t(bottom); y++) {
        const uint32_t *row = KXBitmapRow(mask.bitmap, uint32_t(y));
        for (int64_t x = int64_t(left); x < int64_t(right); x++)
            if (AlphaOf(row[x]) >= threshold)
                return true;
    }
    return false;
}

void KXMaskRowToBits(uint32_t threshold, const KXShapeMask &mask, int32_t row, float startX, float step,
                     uint32_t count, uint8_t *bits)
{
    // The buffer must hold count bits rounded up to whole bytes: 10 samples take 2. Clearing it
    // first lets skipped samples stay 0.
    std::fill(bits, bits + (count + 7) / 8, uint8_t(0));
    if (mask.bitmap == nullptr || row < 0 || uint32_t(row) >= mask.bitmap->height)
        return;
    const uint32_t *pixels = KXBitmapRow(mask.bitmap, uint32_t(row));
    float x = startX;
    for (uint32_t k = 0; k < count; k++, x += step) {
        float column = std::floor(x);
        // Checked while still a float, since a negative column must not reach the unsigned
        // conversion.
        if (column < 0.0f || column >= float(mask.bitmap->width))
            continue;
        if (AlphaOf(pixels[uint32_t(column)]) >= threshold)
            bits[k / 8] |= uint8_t(0x80u >> (k % 8));
    }
}

bool KXCard::GetShape(KXShape &shape)
{
    // The whole card counts as filled, whatever its controls show.
    shape = KXShapeMake(KXshapefilled, rect);
    return true;
}

void KXCard::ReleaseShape(KXShape &)
{
}

// A stack's shape is its window: its rectangle at the window's origin.
bool KXStack::GetShape(KXShape &shape)
{
    // Only the size is kept: a stack at 300,200 of 640 by 480 gives 0,0,640,480.
    shape = KXShapeMake(KXshapefilled, KXRectangle{0, 0, rect.width, rect.height});
    return true;
}
