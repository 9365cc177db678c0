/*
 * Checks rectangle and transform arithmetic, colour packing and the numbering of blend modes
 * against results worked out by hand. The geometry and colour tests call plain functions and share
 * nothing. The blend mode test depends on state outside itself: lookups give null until the table
 * is created and again after it is released, so it must run with no table in place and must
 * release the one it makes. The last two tests need no table, since they ask for an index directly
 * or build the mode objects on the stack.
 */
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_legacyblend.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A mismatch is reported at the lines in here, not at the caller's, so the printed values are what
// tell one case from another.
void ExpectIntRect(KXGfxIntRect r, int x, int y, int w, int h)
{
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

TEST(GfxFoundation, RectIntegerBounds)
{
    // An empty rectangle collapses to all zeros, origin included. Otherwise the near edge is
    // floored and the far edge raised: x -1.5 with width 3 spans -1.5 to 1.5, which becomes -2 to
    // 2, a width of 4.
    ExpectIntRect(KXGfxRectIntegerBounds({0.5f, 0.5f, 0, 10}), 0, 0, 0, 0);
    ExpectIntRect(KXGfxRectIntegerBounds({0.5f, 0.5f, 1, 1}), 0, 0, 2, 2);
    ExpectIntRect(KXGfxRectIntegerBounds({-1.5f, 2.0f, 3, 1}), -2, 2, 4, 1);
    // The edge form does not collapse an empty rectangle: the zero width at 0.5 still gives 0 to
    // 1, and the bottom is 10.5 raised to 11.
    KXGfxIntBounds b = KXGfxRectToIntBounds({0.5f, 0.5f, 0, 10});
    EXPECT_EQ(b.left, 0);
    EXPECT_EQ(b.right, 1);
    EXPECT_EQ(b.bottom, 11);
}

TEST(GfxFoundation, IntersectionsNeverNegative)
{
    // Each axis is clamped on its own. Across, the larger left edge is 20 and the smaller right
    // edge 10, so the width stops at 0 while x stays 20; down, 5 to 10 still gives a height of 5.
    ExpectIntRect(KXGfxIntRectIntersect({0, 0, 10, 10}, {20, 5, 5, 5}), 20, 5, 0, 5);
    ExpectIntRect(KXGfxIntRectIntersect({0, 0, 10, 10}, {5, 5, 10, 10}), 5, 5, 5, 5);
    // Edges near the 32-bit limits do not wrap.
    ExpectIntRect(KXGfxIntRectIntersect({2147483000, 0, 2000, 10}, {2147483100, 0, 100, 10}), 2147483100, 0, 100, 10);
    KXGfxRect r = KXGfxRectIntersect({0, 0, 1, 1}, {2, 2, 1, 1});
    EXPECT_EQ(r.width, 0.0f);
    EXPECT_EQ(r.height, 0.0f);
}

TEST(GfxFoundation, Transforms)
{
    // The second argument of the concatenation acts first: (1, 1) is scaled to (2, 2) and then
    // moved to (12, 2). The other order would give (22, 2).
    KXGfxTransform t = KXGfxTransformConcat(KXGfxTransformMakeTranslation(10, 0), KXGfxTransformMakeScale(2, 2));
    KXGfxPoint p = KXGfxTransformPoint({1, 1}, t);
    EXPECT_FLOAT_EQ(p.x, 12);
    EXPECT_FLOAT_EQ(p.y, 2);

    // Scale applied after the existing translation.
    KXGfxTransform u = KXGfxTransformScale(KXGfxTransformMakeTranslation(1, 2), 3, 3);
    p = KXGfxTransformPoint({0, 0}, u);
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.y, 6);

    // A mirroring scale keeps the negative width, so callers can get a rectangle whose x is its
    // right edge. The quarter turn below gives the box around the turned corners instead, with x
    // from -20 to 0 and y from 0 to 10.
    KXGfxRect r = KXGfxTransformRect({1, 2, 10, 20}, KXGfxTransformMakeScale(-1, 1));
    EXPECT_FLOAT_EQ(r.x, -1);
    EXPECT_FLOAT_EQ(r.width, -10);

    r = KXGfxTransformRect({0, 0, 10, 20}, KXGfxTransformMakeRotation(90));
    EXPECT_NEAR(r.x, -20, 1e-4);
    EXPECT_NEAR(r.y, 0, 1e-4);
    EXPECT_NEAR(r.width, 20, 1e-4);
    EXPECT_NEAR(r.height, 10, 1e-4);

    // A positive angle turns clockwise on a y-down screen: +x goes to +y.
    p = KXGfxTransformVector({1, 0}, KXGfxTransformMakeRotation(90));
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);

    // The determinant is 2 * 3 - 1 * -1 = 7, so an inverse exists. The translation gets a wider
    // tolerance than the other terms because rounding errors are multiplied by the offsets 5 and
    // 7.
    KXGfxTransform m = {2, 1, -1, 3, 5, 7};
    KXGfxTransform back = KXGfxTransformConcat(KXGfxTransformInvert(m), m);
    EXPECT_NEAR(back.a, 1, 1e-6);
    EXPECT_NEAR(back.b, 0, 1e-6);
    EXPECT_NEAR(back.c, 0, 1e-6);
    EXPECT_NEAR(back.d, 1, 1e-6);
    EXPECT_NEAR(back.tx, 0, 1e-5);
    EXPECT_NEAR(back.ty, 0, 1e-5);
    EXPECT_TRUE(KXGfxTransformIsIdentity(KXGfxTransformMakeIdentity()));
    EXPECT_FALSE(KXGfxTransformIsIdentity(m));
    EXPECT_TRUE(KXGfxTransformHasSkew(m));

    // The map scales by 2 across and 0.5 down, so the far corner (3, 5) of the source must land on
    // the far corner (14, 22) of the target.
    KXGfxTransform map = KXGfxTransformMapRect({1, 1, 2, 4}, {10, 20, 4, 2});
    p = KXGfxTransformPoint({3, 5}, map);
    EXPECT_FLOAT_EQ(p.x, 14);
    EXPECT_FLOAT_EQ(p.y, 22);

    // The scaled edges are 1.5 and 4.5, widened outwards to 1 and 5.
    ExpectIntRect(KXGfxIntRectTransform({1, 1, 2, 2}, KXGfxTransformMakeScale(1.5f, 1.5f)), 1, 1, 4, 4);
}

TEST(GfxFoundation, ColorPackingTruncates)
{
    // 0.5 * 255 is 127.5 and packs as 0x7F; rounding to nearest would give 0x80. Likewise 0.999
    // gives 254.7, packed as 0xFE.
    EXPECT_EQ(KXGfxColorFromRGBA(1, 0.5f, 0, 1), 0xFFFF7F00u);
    EXPECT_EQ(KXGfxColorFromRGBA(0.999f, 0.2f, 0.1f, 0.5f), 0x7FFE3319u);
}

TEST(GfxFoundation, BlendModeTable)
{
    EXPECT_EQ(KXGfxBlendModeGet(12), nullptr);  // no table yet
    ASSERT_TRUE(KXGfxBlendModeTableCreate());
    EXPECT_EQ(KXGfxBlendModeGet(54), nullptr);
    EXPECT_EQ(KXGfxBlendModeGet(-1), nullptr);
    // These numbers lie inside the table's range but have no mode, so a caller must expect null
    // even for a number from 0 to 53.
    for (int n : {1, 2, 11, 24, 25, 26, 27})
        EXPECT_EQ(KXGfxBlendModeGet(n), nullptr) << n;

    struct Row {
        int number;
        cairo_operator_t op;
    } rows[] = {{0, CAIRO_OPERATOR_CLEAR},       {3, CAIRO_OPERATOR_IN},         {4, CAIRO_OPERATOR_OUT},
                {6, CAIRO_OPERATOR_DEST_OVER},   {7, CAIRO_OPERATOR_DEST_IN},    {8, CAIRO_OPERATOR_DEST_OUT},
                {12, CAIRO_OPERATOR_ADD},        {14, CAIRO_OPERATOR_SCREEN},    {15, CAIRO_OPERATOR_OVERLAY},
                {16, CAIRO_OPERATOR_DARKEN},     {17, CAIRO_OPERATOR_LIGHTEN},   {21, CAIRO_OPERATOR_HARD_LIGHT},
                {22, CAIRO_OPERATOR_DIFFERENCE}, {23, CAIRO_OPERATOR_EXCLUSION}};
    for (const Row &row : rows) {
        KXGfxBlendMode *mode = KXGfxBlendModeGet(row.number);
        ASSERT_NE(mode, nullptr) << row.number;
        int op = -1;
        EXPECT_TRUE(mode->LibraryOperator(&op));
        EXPECT_EQ(op, int(row.op)) << row.number;
        mode->Release();
    }
    // 13 and 28..53 are legacy objects, one distinct object per number.
    KXGfxBlendMode *previous = nullptr;
    for (int n = 28; n <= 53; n++) {
        KXGfxBlendMode *mode = KXGfxBlendModeGet(n);
        ASSERT_NE(mode, nullptr);
        int op;
        EXPECT_FALSE(mode->LibraryOperator(&op));
        EXPECT_NE(mode, previous);
        // One reference belongs to the table and one to the caller, which is why every successful
        // lookup here is paired with a Release.
        EXPECT_EQ(mode->RetainCount(), 2u);
        previous = mode;
        mode->Release();
    }
    // 13 and the modes whose library operator is not the ink of that name
    // reach the ink's function: multiply, source atop, destination atop,
    // xor, colour dodge, colour burn and soft light.
    struct Legacy {
        int number;
        uint32_t index;
    } legacy[] = {{13, 37}, {5, 33}, {9, 34}, {10, 35}, {18, 42}, {19, 43}, {20, 45}};
    for (const Legacy &row : legacy) {
        KXGfxBlendMode *mode = KXGfxBlendModeGet(row.number);
        ASSERT_NE(mode, nullptr) << row.number;
        int op;
        EXPECT_FALSE(mode->LibraryOperator(&op)) << row.number;
        // The cast is only valid for modes that report no library operator, which the line before
        // checks.
        EXPECT_EQ(static_cast<KXGfxLegacyBlendMode *>(mode)->FunctionIndex(), row.index) << row.number;
        mode->Release();
    }
    KXGfxBlendModeTableRelease();
    EXPECT_EQ(KXGfxBlendModeGet(13), nullptr);
}

// Numbers 28 to 51 map to the number less 28, but 52 and 53 give 25 and 26 because index 24 is
// taken by mode 0. Numbers without a function, in range or not, share index 27. The order is not
// regular: 20 gives 45 and 21 gives 44.
TEST(GfxLegacyBlend, IndexTable)
{
    struct Row {
        int number;
        uint32_t index;
    } rows[] = {{28, 0},  {43, 15}, {44, 16}, {51, 23}, {52, 25}, {53, 26}, {0, 24},  {3, 29},  {4, 31},
                {5, 33},  {6, 28},  {7, 30},  {8, 32},  {9, 34},  {10, 35}, {12, 36}, {13, 37}, {14, 38},
                {19, 43}, {20, 45}, {21, 44}, {22, 46}, {23, 47}, {1, 27},  {2, 27},  {11, 27}, {24, 27},
                {27, 27}, {54, 27}, {1000, 27}};
    for (const Row &row : rows)
        EXPECT_EQ(KXGfxLegacyBlendModeIndex(row.number), row.index) << row.number;
}

TEST(GfxLegacyBlend, XferPassesDestinationFirst)
{
    KXGfxLegacyBlendMode src(52), dst(53), srcxor(34);
    EXPECT_EQ(src.Xfer(0x80402010u, 0xFF00FF00u), 0x80402010u);
    EXPECT_EQ(dst.Xfer(0x80402010u, 0xFF00FF00u), 0xFF00FF00u);
    // The colour bytes are exclusive-ored, 0x12 with 0x70 giving 0x62, but alpha ends as 0xFF
    // where the same operation would give 0.
    EXPECT_EQ(srcxor.Xfer(0xFF123456u, 0xFF70B404u), 0xFF628052u);
}

} // namespace
