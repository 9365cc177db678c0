/*
 * Does the arithmetic the library shares: clipping and rounding rectangles, building and applying
 * affine transforms, packing colours and handing out reference-counted blend objects. The
 * rectangle and transform functions work on their arguments alone. The blend part keeps the one
 * piece of changing state, a table that library start builds from a constant list and library stop
 * releases. Lookups before the start or after the stop find no table and return null, which is
 * also the answer for source over. The table is read without a lock, so start and stop must not
 * run beside lookups.
 */
#include "graphics/library/gfx_foundation.h"

#include "graphics/library/gfx_legacyblend.h"
#include "graphics/library/gfx_text.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <new>

// ---- library --------------------------------------------------------------

void KXGfxLibraryInitialize()
{
    KXGfxMemoryDCsCreate();
    KXGfxTextMeasureCacheCreate();
    KXGfxBlendModeTableCreate();
}

void KXGfxLibraryFinalize()
{
    KXGfxMemoryDCsDestroy();
    KXGfxTextMeasureCacheDestroy();
    // Only the table's own references are dropped, so a blend object somebody still holds lives on
    // until its holder releases it.
    KXGfxBlendModeTableRelease();
}

// ---- rectangles -----------------------------------------------------------

KXGfxRect KXGfxRectIntersect(KXGfxRect r1, KXGfxRect r2)
{
    KXGfxRect r;
    r.x = std::max(r1.x, r2.x);
    r.y = std::max(r1.y, r2.y);
    // The clamp keeps disjoint rectangles from giving negative extents, while the origin stays the
    // larger of the two: x 0, width 10 against x 20, width 5 gives x 20 and width max(0, 10 - 20)
    // = 0.
    r.width = std::max(0.0f, std::min(r1.x + r1.width, r2.x + r2.width) - r.x);
    r.height = std::max(0.0f, std::min(r1.y + r1.height, r2.y + r2.height) - r.y);
    return r;
}

// Rounds outwards so that partly touched pixels are covered: x 0.5 with width 1 has its right edge
// at 1.5 and becomes x 0, width 2.
KXGfxIntRect KXGfxRectIntegerBounds(KXGfxRect r)
{
    KXGfxIntRect result;
    result.x = int32_t(std::floor(r.x));
    result.y = int32_t(std::floor(r.y));
    // Rounding outwards would turn x 0.5, width 0 into one whole pixel, so a rectangle without
    // area is answered before that, with its floored origin.
    if (r.width == 0.0f || r.height == 0.0f) {
        result.width = result.height = 0;
        return result;
    }
    float right = r.x + r.width;
    float bottom = r.y + r.height;
    result.width = int32_t(std::ceil(right)) - result.x;
    result.height = int32_t(std::ceil(bottom)) - result.y;
    return result;
}

// Rounds outwards too, but with no case for an empty rectangle: x 0.5 with width 0 gives left 0
// and right 1.
KXGfxIntBounds KXGfxRectToIntBounds(KXGfxRect r)
{
    float right = r.x + r.width;
    float bottom = r.y + r.height;
    return {int32_t(std::floor(r.x)), int32_t(std::floor(r.y)), int32_t(std::ceil(right)),
            int32_t(std::ceil(bottom))};
}

KXGfxIntRect KXGfxIntRectIntersect(KXGfxIntRect r1, KXGfxIntRect r2)
{
    // 64-bit edges: no sum of an origin and an extent can wrap.
    int64_t x = std::max(r1.x, r2.x), y = std::max(r1.y, r2.y);
    int64_t right = std::min(int64_t(r1.x) + r1.width, int64_t(r2.x) + r2.width);
    int64_t bottom = std::min(int64_t(r1.y) + r1.height, int64_t(r2.y) + r2.height);
    // The extents fit 32 bits again, because the nearer right edge less the further left edge is
    // no larger than either width.
    return {int32_t(x), int32_t(y), int32_t(std::max<int64_t>(0, right - x)),
            int32_t(std::max<int64_t>(0, bottom - y))};
}

KXGfxIntRect KXGfxIntRectOverlap(KXGfxIntRect r1, KXGfxIntRect r2)
{
    KXGfxIntRect r = KXGfxIntRectIntersect(r1, r2);
    // An empty intersection still carries a position; zeros replace it here. Rectangles that only
    // share an edge have extent 0 and count as not overlapping.
    return r.width > 0 && r.height > 0 ? r : KXGfxIntRect{0, 0, 0, 0};
}

// Goes through floats, so coordinates beyond 2^24 can lose their lowest bits. The result is the
// whole-pixel box around the transformed rectangle.
KXGfxIntRect KXGfxIntRectTransform(KXGfxIntRect r, const KXGfxTransform &t)
{
    KXGfxRect f = {float(r.x), float(r.y), float(uint32_t(r.width)), float(uint32_t(r.height))};
    return KXGfxRectIntegerBounds(KXGfxTransformRect(f, t));
}

KXGfxRect KXGfxRectFromIntBounds(const KXGfxIntBounds *b)
{
    if (b == nullptr)
        return {0, 0, 0, 0};
    return {float(b->left), float(b->top), float(b->right - b->left), float(b->bottom - b->top)};
}

KXGfxIntBounds KXGfxIntBoundsSet(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return {left, top, right, bottom};
}

// An empty box is not left out, its edges count like others: {0, 0, 0, 0} with {10, 10, 20, 20}
// gives {0, 0, 20, 20}.
KXGfxIntBounds KXGfxIntBoundsUnion(KXGfxIntBounds a, KXGfxIntBounds b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Boxes that do not meet come out with crossed edges, not as zeros: {0, 0, 10, 10} with {20, 0,
// 30, 10} gives left 20 and right 10. Test left < right and top < bottom before using the result
// as an area.
KXGfxIntBounds KXGfxIntBoundsIntersect(KXGfxIntBounds a, KXGfxIntBounds b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

KXGfxIntBounds KXGfxIntBoundsOffset(KXGfxIntBounds b, int32_t dx, int32_t dy)
{
    return {b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
}

// Negative amounts shrink the box, and shrinking by more than half its size crosses the edges.
KXGfxIntBounds KXGfxIntBoundsOutset(KXGfxIntBounds b, int32_t dx, int32_t dy)
{
    return {b.left - dx, b.top - dy, b.right + dx, b.bottom + dy};
}

// ---- transforms -----------------------------------------------------------

KXGfxTransform KXGfxTransformMake(float a, float b, float c, float d, float tx, float ty)
{
    return {a, b, c, d, tx, ty};
}

KXGfxTransform KXGfxTransformMakeIdentity()
{
    return {1, 0, 0, 1, 0, 0};
}

KXGfxTransform KXGfxTransformMakeTranslation(float dx, float dy)
{
    return {1, 0, 0, 1, dx, dy};
}

KXGfxTransform KXGfxTransformMakeScale(float sx, float sy)
{
    return {sx, 0, 0, sy, 0, 0};
}

// The point (1, 0) goes to (cos, sin), so positive angles turn clockwise where y points down. The
// float sine of 180 degrees is not exactly 0, so even a half turn counts as skewed in
// KXGfxTransformHasSkew.
KXGfxTransform KXGfxTransformMakeRotation(float degrees)
{
    float theta = degrees * float(M_PI) / 180.0f;
    float c = std::cos(theta), s = std::sin(theta);
    return {c, s, -s, c, 0, 0};
}

KXGfxTransform KXGfxTransformConcat(const KXGfxTransform &m1, const KXGfxTransform &m2)
{
    // The columns of m2 pass through m1's linear part and m1's offset is added last. With m1
    // doubling and m2 moving by 3, tx is 2 * 3 + 0 = 6; with the two swapped it is 3.
    return {m1.a * m2.a + m1.c * m2.b,         m1.b * m2.a + m1.d * m2.b,
            m1.a * m2.c + m1.c * m2.d,         m1.b * m2.c + m1.d * m2.d,
            m1.a * m2.tx + m1.c * m2.ty + m1.tx, m1.b * m2.tx + m1.d * m2.ty + m1.ty};
}

KXGfxTransform KXGfxTransformRotate(const KXGfxTransform &t, float degrees)
{
    return KXGfxTransformConcat(KXGfxTransformMakeRotation(degrees), t);
}

// The move happens after t, in t's output space: a t that scales by 2 is still moved by dx, not by
// 2 * dx.
KXGfxTransform KXGfxTransformTranslate(const KXGfxTransform &t, float dx, float dy)
{
    return KXGfxTransformConcat(KXGfxTransformMakeTranslation(dx, dy), t);
}

// Scales what t puts out, its offset included: a tx of 10 scaled by 2 becomes 20.
KXGfxTransform KXGfxTransformScale(const KXGfxTransform &t, float sx, float sy)
{
    return KXGfxTransformConcat(KXGfxTransformMakeScale(sx, sy), t);
}

KXGfxTransform KXGfxTransformInvert(const KXGfxTransform &t)
{
    // The determinant must not be 0, or the divisions give infinities or NaN. For a scale of 2
    // with tx 6 it is 4, and the inverse has a = 2 / 4 = 0.5 and tx = (0 - 2 * 6) / 4 = -3.
    float det = t.a * t.d - t.b * t.c;
    return {t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det,
            (t.b * t.tx - t.a * t.ty) / det};
}

KXGfxPoint KXGfxTransformPoint(KXGfxPoint p, const KXGfxTransform &t)
{
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

KXGfxPoint KXGfxTransformVector(KXGfxPoint v, const KXGfxTransform &t)
{
    return {t.a * v.x + t.c * v.y, t.b * v.x + t.d * v.y};
}

KXGfxRect KXGfxTransformRect(KXGfxRect r, const KXGfxTransform &t)
{
    // A turned or slanted rectangle is no longer upright, so the upright box around its four
    // corners is returned, which can be larger than the shape itself.
    if (t.b != 0.0f || t.c != 0.0f) {
        KXGfxPoint corners[4] = {{r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height},
                                 {r.x + r.width, r.y + r.height}};
        float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        for (KXGfxPoint p : corners) {
            KXGfxPoint q = KXGfxTransformPoint(p, t);
            left = std::min(left, q.x);
            right = std::max(right, q.x);
            top = std::min(top, q.y);
            bottom = std::max(bottom, q.y);
        }
        return {left, top, right - left, bottom - top};
    }
    // A negative scale gives a negative width or height here, unlike the corner branch; callers
    // that need positive extents pass the result to KXGfxRectStandardize.
    return {t.a * r.x + t.tx, t.d * r.y + t.ty, t.a * r.width, t.d * r.height};
}

KXGfxTransform KXGfxTransformMapRect(KXGfxRect src, KXGfxRect dst)
{
    // The source must have non-zero extents. Mapping x 10, width 20 onto x 0, width 40 gives a = 2
    // and tx = 0 - 2 * 10 = -20, so that 10 lands on 0.
    float a = dst.width / src.width, d = dst.height / src.height;
    return {a, 0, 0, d, dst.x - a * src.x, dst.y - d * src.y};
}

bool KXGfxTransformHasSkew(const KXGfxTransform &t)
{
    // Compared exactly, with no tolerance: a rounding remainder in b or c is enough to count as
    // skew.
    return t.b != 0.0f || t.c != 0.0f;
}

bool KXGfxTransformIsRectilinear(const KXGfxTransform &t)
{
    return !KXGfxTransformHasSkew(t);
}

bool KXGfxTransformIsIdentity(const KXGfxTransform &t)
{
    return t.a == 1.0f && t.b == 0.0f && t.c == 0.0f && t.d == 1.0f && t.tx == 0.0f && t.ty == 0.0f;
}

// ---- colours --------------------------------------------------------------

uint32_t KXGfxColorFromRGBA(float red, float green, float blue, float alpha)
{
    // The step through a signed integer gives negative values a defined result. Values above 1
    // wrap instead of saturating: 1.01 becomes 257 and then 1, so clamp beforehand where that
    // matters.
    auto channel = [](float v) { return uint32_t(int32_t(v * 255.0f)) & 0xFF; };
    return channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

// ---- blend modes ----------------------------------------------------------

KXGfxBlendMode::KXGfxBlendMode() : m_references(1) {}

KXGfxBlendMode::~KXGfxBlendMode() = default;

void KXGfxBlendMode::Retain()
{
    m_references.fetch_add(1);
}

void KXGfxBlendMode::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference
    // and the object must not be touched afterwards.
    if (m_references.fetch_sub(1) == 1)
        delete this;
}

// Modes that Cairo composites itself inherit this, which passes the source through and ignores the
// destination.
uint32_t KXGfxBlendMode::Xfer(uint32_t source, uint32_t) const
{
    return source;
}

namespace {

// One of Cairo's operators, of the same definition as the blend number.
class KXGfxOperatorBlendMode : public KXGfxBlendMode {
public:
    explicit KXGfxOperatorBlendMode(cairo_operator_t op) : m_operator(op) {}
    // The operator travels as a plain int because the public header keeps Cairo's types out; op
    // must point to a valid int.
    bool LibraryOperator(int *op) const override
    {
        *op = int(m_operator);
        return true;
    }

private:
    cairo_operator_t m_operator;
};

// Decides what a table slot receives: nothing for source over, an operator object, or a legacy
// object made from the number itself.
enum BlendEntryKind { kSourceOver, kOperator, kLegacy };

struct BlendEntry {
    BlendEntryKind kind;
    // Read only for kOperator entries; in the others it just fills the field.
    cairo_operator_t op;
};

// The meaning of every blend-mode number. Cairo's operators follow the same
// Porter-Duff and separable-blend definitions as the modes they stand for;
// 20 is soft light and 21 hard light. The legacy numbers (13, 28..53)
// composite through the engine's per-pixel ink arithmetic, and so do the
// modes whose Cairo operator gives other values than the ink of the same
// name, which the window's compositor blends layers with: source atop,
// destination atop and xor (Cairo rounds their two products apart, the
// ink rounds their sum once), colour dodge, colour burn and soft light
// (Cairo's formulas are other ones altogether). One ink then shows the
// same pixels drawn straight onto the card and blended from a layer.
const BlendEntry kBlendEntries[kKXGfxBlendModeCount] = {
    {kOperator, CAIRO_OPERATOR_CLEAR},      // 0 clear
    {kSourceOver, CAIRO_OPERATOR_OVER},     // 1
    {kSourceOver, CAIRO_OPERATOR_OVER},     // 2 source over, the default
    {kOperator, CAIRO_OPERATOR_IN},         // 3 source in
    {kOperator, CAIRO_OPERATOR_OUT},        // 4 source out
    {kLegacy, CAIRO_OPERATOR_OVER},         // 5 the engine's source atop
    {kOperator, CAIRO_OPERATOR_DEST_OVER},  // 6 destination over
    {kOperator, CAIRO_OPERATOR_DEST_IN},    // 7 destination in
    {kOperator, CAIRO_OPERATOR_DEST_OUT},   // 8 destination out
    {kLegacy, CAIRO_OPERATOR_OVER},         // 9 the engine's destination atop
    {kLegacy, CAIRO_OPERATOR_OVER},         // 10 the engine's xor
    {kSourceOver, CAIRO_OPERATOR_OVER},     // 11
    {kOperator, CAIRO_OPERATOR_ADD},        // 12 plus (saturating)
    {kLegacy, CAIRO_OPERATOR_OVER},         // 13 the engine's multiply
    {kOperator, CAIRO_OPERATOR_SCREEN},     // 14 screen
    {kOperator, CAIRO_OPERATOR_OVERLAY},    // 15 overlay
    {kOperator, CAIRO_OPERATOR_DARKEN},     // 16 darken
    {kOperator, CAIRO_OPERATOR_LIGHTEN},    // 17 lighten
    {kLegacy, CAIRO_OPERATOR_OVER},         // 18 the engine's colour dodge
    {kLegacy, CAIRO_OPERATOR_OVER},         // 19 the engine's colour burn
    {kLegacy, CAIRO_OPERATOR_OVER},         // 20 the engine's soft light
    {kOperator, CAIRO_OPERATOR_HARD_LIGHT}, // 21 hard light
    {kOperator, CAIRO_OPERATOR_DIFFERENCE}, // 22 difference
    {kOperator, CAIRO_OPERATOR_EXCLUSION},  // 23 exclusion
    {kSourceOver, CAIRO_OPERATOR_OVER},     // 24
    {kSourceOver, CAIRO_OPERATOR_OVER},     // 25
    {kSourceOver, CAIRO_OPERATOR_OVER},     // 26
    {kSourceOver, CAIRO_OPERATOR_OVER},     // 27
    // 28..53: the engine's inks.
    {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER},
    {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER},
    {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER},
    {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER},
    {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER},
    {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER},
    {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER},
    {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER},
    {kLegacy, CAIRO_OPERATOR_OVER}, {kLegacy, CAIRO_OPERATOR_OVER},
};

// Each filled slot owns one reference; a null slot reads as source over.
KXGfxBlendMode **gBlendModeTable = nullptr;

} // namespace

bool KXGfxBlendModeTableCreate()
{
    if (gBlendModeTable != nullptr)
        return true;
    // The empty parentheses zero the slots, so source over entries stay null without being
    // written, and so does a slot whose object cannot be allocated.
    gBlendModeTable = new (std::nothrow) KXGfxBlendMode *[kKXGfxBlendModeCount]();
    if (gBlendModeTable == nullptr)
        return false;
    for (int32_t number = 0; number < kKXGfxBlendModeCount; number++) {
        const BlendEntry &entry = kBlendEntries[number];
        if (entry.kind == kOperator)
            gBlendModeTable[number] = new (std::nothrow) KXGfxOperatorBlendMode(entry.op);
        else if (entry.kind == kLegacy)
            gBlendModeTable[number] = KXGfxLegacyBlendModeCreate(number);
    }
    return true;
}

void KXGfxBlendModeTableRelease()
{
    if (gBlendModeTable == nullptr)
        return;
    for (int32_t number = 0; number < kKXGfxBlendModeCount; number++)
        if (gBlendModeTable[number] != nullptr)
            gBlendModeTable[number]->Release();
    delete[] gBlendModeTable;
    // Cleared so that a second release does nothing and a later create builds a new table.
    gBlendModeTable = nullptr;
}

KXGfxBlendMode *KXGfxBlendModeGet(int32_t number)
{
    // Negative numbers are outside the table too.
    if (gBlendModeTable == nullptr || number < 0 || number >= kKXGfxBlendModeCount)
        return nullptr;
    KXGfxBlendMode *mode = gBlendModeTable[number];
    // The caller gets a reference of its own and must release it; the table's reference stays with
    // the table.
    if (mode != nullptr)
        mode->Retain();
    return mode;
}
