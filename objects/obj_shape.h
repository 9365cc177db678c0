// Object shapes: what an object tells about its pixels when it is compared
// with another object by its pixels (the intersect function), and the
// masks made from them. A shape is nothing, a filled rectangle, a bitmap
// whose alpha is the mask, or an object that must be drawn to be known.
#ifndef KX_OBJECTS_SHAPE_H
#define KX_OBJECTS_SHAPE_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

struct KXBitmap;
class KXObject;

enum KXShapeKind : uint32_t {
    KXshapenone = 0,    // nothing to test
    KXshapefilled = 1,  // the pixels fill `filled` completely
    KXshapemask = 2,    // the bitmap's alpha is the mask
    KXshapedrawn = 3,   // the object must be drawn to find its pixels
};

struct KXShape {
    uint32_t kind;
    KXRectangle rect;    // stack coordinates
    KXRectangle filled;  // kind 1
    // Kind 2: the bitmap (lent by the object until ReleaseShape), where its
    // top-left lies in stack coordinates, and its pixels per stack unit (0
    // means 1).
    int16_t originX;
    int16_t originY;
    KXBitmap *bitmap;
    float scale;
    // What the object that lent the bitmap needs to take it back.
    void *lent;
    uint32_t lentIndex;
};

// A shape ready for comparing pixels: a bitmap whose alpha is tested, its
// pixels per stack unit and where its top-left lies in stack coordinates;
// `owned` is the bitmap to free afterwards, or none when the shape lent it.
struct KXShapeMask {
    KXBitmap *bitmap;
    float scale;
    int16_t x;
    int16_t y;
    KXBitmap *owned;
};

// An empty shape of the kind over the rectangle.
KXShape KXShapeMake(uint32_t kind, const KXRectangle &rect);
// The part of stack space the shape can cover.
KXRectangle KXShapeGetBounds(const KXShape &shape);
// The shape as a mask over the area (stack coordinates): a mask shape as it
// stands, anything else drawn into a new bitmap over the area cut by the
// object's rectangle. False when no bitmap could be made.
bool KXShapeRasterize(const KXShape &shape, KXObject *object, const KXRectangle &area, KXShapeMask *mask);
// Frees what rasterizing made.
void KXShapeMaskRelease(KXShapeMask &mask);
// Whether some pixel of the mask inside the rectangle (stack coordinates,
// widened to whole mask pixels) has an alpha at or above the threshold.
bool KXShapeTestRect(const KXShapeMask &mask, const KXRectangle &rect, uint32_t threshold);
// Samples count pixels of a mask row, at floor(startX), then every step
// further, into bits (most significant first): 1 where the alpha is at or
// above the threshold. Samples outside the bitmap are clear.
void KXMaskRowToBits(uint32_t threshold, const KXShapeMask &mask, int32_t row, float startX, float step,
                     uint32_t count, uint8_t *bits);

#endif
