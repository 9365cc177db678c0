// The graphics library's shared values: rectangles, transforms, colour
// packing, the numbering of blend modes with the table of blend objects that
// gives each number its meaning, and the library's start and stop.
//
// The library is a set of free functions over Cairo and pixman; no header of
// the library exposes their types, so only graphics/library includes them.
#ifndef KX_GRAPHICS_LIBRARY_FOUNDATION_H
#define KX_GRAPHICS_LIBRARY_FOUNDATION_H

#include <atomic>
#include <cstdint>

struct KXGfxRect {
    float x, y, width, height;
};

struct KXGfxIntRect {
    int32_t x, y, width, height;
};

// Right and bottom are exclusive; the layout of a pixman box, so the bounds
// at the head of a region read directly as these.
struct KXGfxIntBounds {
    int32_t left, top, right, bottom;
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct KXGfxTransform {
    float a, b, c, d, tx, ty;
};

struct KXGfxPoint {
    float x, y;
};

// ---- library --------------------------------------------------------------

void KXGfxLibraryInitialize();
void KXGfxLibraryFinalize();

// ---- rectangles -----------------------------------------------------------

KXGfxRect KXGfxRectIntersect(KXGfxRect r1, KXGfxRect r2);
// The same area with non-negative extents.
KXGfxRect KXGfxRectStandardize(KXGfxRect r);
KXGfxIntRect KXGfxRectIntegerBounds(KXGfxRect r);
KXGfxIntBounds KXGfxRectToIntBounds(KXGfxRect r);
KXGfxIntRect KXGfxIntRectIntersect(KXGfxIntRect r1, KXGfxIntRect r2);
// The intersection, or the all-zero rectangle when the two do not overlap.
KXGfxIntRect KXGfxIntRectOverlap(KXGfxIntRect r1, KXGfxIntRect r2);
KXGfxIntRect KXGfxIntRectTransform(KXGfxIntRect r, const KXGfxTransform &t);
KXGfxRect KXGfxRectFromIntBounds(const KXGfxIntBounds *b);
KXGfxIntBounds KXGfxIntBoundsSet(int32_t left, int32_t top, int32_t right, int32_t bottom);
KXGfxIntBounds KXGfxIntBoundsUnion(KXGfxIntBounds a, KXGfxIntBounds b);
KXGfxIntBounds KXGfxIntBoundsIntersect(KXGfxIntBounds a, KXGfxIntBounds b);
KXGfxIntBounds KXGfxIntBoundsOffset(KXGfxIntBounds b, int32_t dx, int32_t dy);
KXGfxIntBounds KXGfxIntBoundsOutset(KXGfxIntBounds b, int32_t dx, int32_t dy);

// ---- transforms -----------------------------------------------------------

KXGfxTransform KXGfxTransformMake(float a, float b, float c, float d, float tx, float ty);
KXGfxTransform KXGfxTransformMakeIdentity();
KXGfxTransform KXGfxTransformMakeTranslation(float dx, float dy);
KXGfxTransform KXGfxTransformMakeScale(float sx, float sy);
KXGfxTransform KXGfxTransformMakeRotation(float degrees);
// The transform that applies m2 first, then m1.
KXGfxTransform KXGfxTransformConcat(const KXGfxTransform &m1, const KXGfxTransform &m2);
KXGfxTransform KXGfxTransformRotate(const KXGfxTransform &t, float degrees);
KXGfxTransform KXGfxTransformTranslate(const KXGfxTransform &t, float dx, float dy);
KXGfxTransform KXGfxTransformScale(const KXGfxTransform &t, float sx, float sy);
KXGfxTransform KXGfxTransformInvert(const KXGfxTransform &t);
KXGfxPoint KXGfxTransformPoint(KXGfxPoint p, const KXGfxTransform &t);
// The linear part only: sizes and offsets into device space.
KXGfxPoint KXGfxTransformVector(KXGfxPoint v, const KXGfxTransform &t);
KXGfxRect KXGfxTransformRect(KXGfxRect r, const KXGfxTransform &t);
KXGfxTransform KXGfxTransformMapRect(KXGfxRect src, KXGfxRect dst);
bool KXGfxTransformHasSkew(const KXGfxTransform &t);
bool KXGfxTransformIsRectilinear(const KXGfxTransform &t);
bool KXGfxTransformIsIdentity(const KXGfxTransform &t);

// ---- colours --------------------------------------------------------------

// Each float 0..1 becomes trunc(value * 255), masked to 8 bits.
uint32_t KXGfxColorFromRGBA(float red, float green, float blue, float alpha);

// ---- blend modes ----------------------------------------------------------

enum { kKXGfxBlendModeCount = 54, kKXGfxBlendModeSourceOver = 2 };

// A blend object: either one of the 2D library's own compositing operators,
// or the engine's per-pixel arithmetic (legacy modes). Reference-counted
// with atomic counts; created with one reference.
class KXGfxBlendMode {
public:
    KXGfxBlendMode();
    virtual ~KXGfxBlendMode();
    KXGfxBlendMode(const KXGfxBlendMode &) = delete;
    KXGfxBlendMode &operator=(const KXGfxBlendMode &) = delete;

    void Retain();
    void Release();
    uint32_t RetainCount() const { return m_references.load(); }

    // True when the 2D library composites this mode itself; *op receives
    // its operator number.
    virtual bool LibraryOperator(int *op) const = 0;
    // The engine's per-pixel transfer of one premultiplied source pixel onto
    // one premultiplied destination pixel (legacy modes only).
    virtual uint32_t Xfer(uint32_t source, uint32_t destination) const;

private:
    std::atomic<uint32_t> m_references;
};

bool KXGfxBlendModeTableCreate();
void KXGfxBlendModeTableRelease();
// None when the table is absent, the number is above 53 or the entry is
// empty (source over); otherwise the entry with one more reference.
KXGfxBlendMode *KXGfxBlendModeGet(int32_t number);

#endif
