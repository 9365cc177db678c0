#include "graphics/library/gfx_contextpaint.h"

#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/library/gfx_canvas.h"
#include "graphics/library/gfx_layer.h"
#include "graphics/library/gfx_region.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "graphics/pixels/pix_inkpixel.h"
#include "tests/support/gfx_pixels.h"
#include "tests/support/ink_reference.h"
#include "tests/support/ink_vector_width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

class GfxPaintTest : public KXPixelContextTest {
protected:
    void SetUp() override { Make(32, 32, 0); }
    void FillRect(float x, float y, float width, float height)
    {
        KXGfxContextAddRectangle(context, x, y, width, height);
        ASSERT_TRUE(KXGfxContextFill(context));
    }
    void SetFill(uint32_t argb)
    {
        KXGfxContextSetFillRGBAColor(context, ((argb >> 16) & 0xFF) / 255.0f + 0.001f,
                                     ((argb >> 8) & 0xFF) / 255.0f + 0.001f, (argb & 0xFF) / 255.0f + 0.001f,
                                     (argb >> 24) / 255.0f + 0.001f);
        ASSERT_EQ(context->state->fill_color, argb);
    }
    double AlphaSum() const
    {
        double sum = 0;
        for (uint32_t p : pixels)
            sum += (p >> 24) / 255.0;
        return sum;
    }
};

uint32_t Channel(uint32_t p, int shift)
{
    return (p >> shift) & 0xFF;
}

void ExpectNear(uint32_t got, uint32_t expected, int tolerance, const char *what)
{
    KXExpectPixelNear(got, expected, tolerance, what);
}

TEST_F(GfxPaintTest, AxisAlignedFillIsExact)
{
    SetFill(0xFF204080u);
    FillRect(3, 4, 10, 5);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool inside = x >= 3 && x < 13 && y >= 4 && y < 9;
            ASSERT_EQ(At(x, y), inside ? 0xFF204080u : 0u) << x << "," << y;
        }
    // Translucent colour: premultiplied within rounding.
    Make(8, 8, 0);
    SetFill(0x80FF8000u);
    FillRect(0, 0, 8, 8);
    ExpectNear(At(3, 3), 0x80804000u, 1, "translucent");
}

TEST_F(GfxPaintTest, CircleCoverageMatchesItsArea)
{
    Make(64, 64, 0);
    KXGfxContextSetShouldAntialias(context, true);
    KXGfxContextAddEllipse(context, 7.3f, 5.1f, 50, 50);
    ASSERT_TRUE(KXGfxContextFill(context));
    double area = M_PI * 25 * 25;
    EXPECT_NEAR(AlphaSum(), area, area * 0.005);
    // Some pixels are partly covered: antialiasing is on.
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p >> 24) != 0 && (p >> 24) != 255; }));
}

TEST_F(GfxPaintTest, FillRuleAndPathLifecycle)
{
    // Two nested squares drawn the same way round.
    KXGfxContextSetFillRule(context, 1);
    KXGfxContextAddRectangle(context, 0, 0, 20, 20);
    KXGfxContextAddRectangle(context, 5, 5, 10, 10);
    ASSERT_TRUE(KXGfxContextFill(context));
    EXPECT_EQ(At(2, 2), 0xFF000000u);
    EXPECT_EQ(At(10, 10), 0u);
    EXPECT_EQ(context->path, nullptr);

    EXPECT_FALSE(KXGfxContextFill(context));  // no path open
    EXPECT_TRUE(KXGfxContextIsValid(context));
    KXGfxContextBeginPath(context);
    EXPECT_TRUE(KXGfxContextIsValid(context));
    KXGfxContextBeginPath(context);
    EXPECT_FALSE(KXGfxContextIsValid(context));
    std::vector<uint32_t> before = pixels;
    KXGfxContextAddRectangle(context, 0, 0, 32, 32);
    EXPECT_FALSE(KXGfxContextFill(context));
    EXPECT_EQ(pixels, before);
}

TEST_F(GfxPaintTest, StippleDrawsEveryOtherPixel)
{
    KXGfxContextSetFillPaintStyle(context, 1);
    FillRect(4, 6, 10, 8);
    for (int y = 6; y < 14; y++)
        for (int x = 4; x < 14; x++)
            ASSERT_EQ(At(x, y), ((x - 4) + (y - 6)) % 2 == 1 ? 0xFF000000u : 0u) << x << "," << y;
    EXPECT_EQ(At(3, 6), 0u);
}

// A stipple keeps to its shape whatever clip it is drawn under: a window
// redrawn piece by piece shows it without a seam where the pieces meet.
TEST_F(GfxPaintTest, StippleDrawnInPiecesMeetsWithoutASeam)
{
    struct Piece {
        float x, y, width, height;
    };
    const std::vector<std::vector<Piece>> splits = {
        {{0, 0, 32, 10}, {0, 10, 32, 22}},              // an upper and a lower part
        {{0, 0, 8, 32}, {8, 0, 24, 32}},                // a left and a right part
        {{0, 0, 9, 11}, {9, 0, 23, 11}, {0, 11, 32, 21}},  // three parts at odd corners
    };
    KXGfxContextSetFillPaintStyle(context, 1);
    FillRect(5, 7, 17, 13);
    std::vector<uint32_t> whole = pixels;
    for (size_t i = 0; i < splits.size(); i++) {
        SCOPED_TRACE(i);
        std::fill(pixels.begin(), pixels.end(), 0u);
        for (const Piece &piece : splits[i]) {
            KXGfxContextSave(context);
            KXGfxContextClipToRect(context, piece.x, piece.y, piece.width, piece.height);
            FillRect(5, 7, 17, 13);
            KXGfxContextRestore(context);
        }
        EXPECT_EQ(pixels, whole);
    }
    KXGfxContextSetFillPaintStyle(context, 0);
}

// An antialiased fill and stroke drawn under different clips, as a window
// is redrawn piece by piece, give the pixels they give drawn whole.
TEST_F(GfxPaintTest, AnAntialiasedShapeDrawnInPiecesMeetsWithoutASeam)
{
    struct Piece {
        float x, y, width, height;
    };
    const std::vector<std::vector<Piece>> splits = {
        {{0, 0, 64, 27}, {0, 27, 64, 37}},                 // across
        {{0, 0, 27, 64}, {27, 0, 37, 64}},                 // down
        {{0, 0, 13, 40}, {13, 0, 51, 40}, {0, 40, 64, 24}},  // three parts
    };
    Make(64, 64, 0xFFFFFFFFu);
    auto draw = [&]() {
        KXGfxContextSetShouldAntialias(context, true);
        SetFill(0xFF8040C0u);
        KXGfxPoint points[3] = {{2, 2}, {60, 17}, {31, 61}};
        KXGfxContextAddPolygon(context, points, 3);
        ASSERT_TRUE(KXGfxContextFill(context));
        KXGfxContextSetStrokeWidth(context, 2);
        KXGfxContextSetStrokeRGBAColor(context, 0, 0, 0, 1);
        KXGfxContextAddPolygon(context, points, 3);
        ASSERT_TRUE(KXGfxContextStroke(context));
    };
    draw();
    std::vector<uint32_t> whole = pixels;
    for (size_t i = 0; i < splits.size(); i++) {
        SCOPED_TRACE(i);
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        for (const Piece &piece : splits[i]) {
            KXGfxContextSave(context);
            KXGfxContextClipToRect(context, piece.x, piece.y, piece.width, piece.height);
            draw();
            KXGfxContextRestore(context);
        }
        size_t differing = 0;
        for (size_t p = 0; p < pixels.size(); p++)
            differing += pixels[p] != whole[p];
        EXPECT_EQ(differing, 0u);
    }
}

// Antialiased shapes drawn through a clip of whole pixels, one rectangle
// or several (the cells of a tile, a dirty region), give inside the clip
// exactly the pixels they give drawn with no clip, and leave the rest alone.
TEST_F(GfxPaintTest, AnAntialiasedShapeThroughAClipOfWholePixelsMatchesItDrawnWhole)
{
    const std::vector<std::vector<KXGfxIntRect>> clips = {
        {{0, 0, 64, 29}},                                        // one rectangle across the shapes
        {{0, 0, 32, 32}, {32, 0, 32, 32}, {0, 32, 32, 32}, {32, 32, 32, 32}},  // four cells
        {{5, 3, 20, 30}, {25, 11, 30, 40}, {0, 51, 64, 9}},       // a ragged region
    };
    struct Shape {
        const char *name;
        uint32_t color;
        bool stroke;
        float width;
    };
    const Shape shapes[] = {
        {"opaque fill", 0xFF8040C0u, false, 0},
        {"translucent fill", 0x80206090u, false, 0},
        {"thin stroke", 0xFF000000u, true, 1},
        {"wide translucent stroke", 0xC0C03010u, true, 3.5f},
    };
    Make(64, 64, 0xFFF0E0D0u);
    auto draw = [&](const Shape &shape) {
        KXGfxContextSetShouldAntialias(context, true);
        KXGfxPoint points[4] = {{2.3f, 2.6f}, {60.2f, 17.7f}, {45.5f, 58.1f}, {9.9f, 49.4f}};
        KXGfxContextAddPolygon(context, points, 4);
        KXGfxContextAddEllipse(context, 20.4f, 14.2f, 27.3f, 31.7f);
        uint32_t c = shape.color;
        float r = ((c >> 16) & 0xFF) / 255.0f, g = ((c >> 8) & 0xFF) / 255.0f, b = (c & 0xFF) / 255.0f,
              a = (c >> 24) / 255.0f;
        if (shape.stroke) {
            KXGfxContextSetStrokeWidth(context, shape.width);
            KXGfxContextSetStrokeRGBAColor(context, r, g, b, a);
            ASSERT_TRUE(KXGfxContextStroke(context));
        } else {
            KXGfxContextSetFillRGBAColor(context, r, g, b, a);
            ASSERT_TRUE(KXGfxContextFill(context));
        }
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::fill(pixels.begin(), pixels.end(), 0xFFF0E0D0u);
        draw(shape);
        const std::vector<uint32_t> whole = pixels;
        for (size_t i = 0; i < clips.size(); i++) {
            SCOPED_TRACE(i);
            std::fill(pixels.begin(), pixels.end(), 0xFFF0E0D0u);
            KXGfxRegion *region = nullptr;
            ASSERT_TRUE(KXGfxRegionCreate(&region));
            for (const KXGfxIntRect &r : clips[i])
                ASSERT_TRUE(KXGfxRegionAddRect(region, r));
            KXGfxContextSave(context);
            KXGfxContextClipToRegion(context, region);
            draw(shape);
            KXGfxContextRestore(context);
            KXGfxRegionDestroy(region);
            size_t wrong = 0, drawn = 0;
            for (int y = 0; y < 64; y++)
                for (int x = 0; x < 64; x++) {
                    bool inside = std::any_of(clips[i].begin(), clips[i].end(), [&](const KXGfxIntRect &r) {
                        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                    });
                    uint32_t expected = inside ? whole[size_t(y) * 64 + x] : 0xFFF0E0D0u;
                    wrong += At(x, y) != expected;
                    drawn += inside && expected != 0xFFF0E0D0u;
                }
            EXPECT_EQ(wrong, 0u);
            EXPECT_GT(drawn, 100u);  // the clip keeps much of the shapes
        }
    }
}

// Generated strokes and fills (lines at any angle, some running far out,
// ellipses, rounded rectangles and polygons; hairlines, whole and
// fractional widths, dashed or not, smoothed or not, in opaque and
// translucent colours) under a scale and a translation by fractions of a
// pixel, drawn under a clip of one rectangle of whole pixels, give inside
// it exactly the pixels they give drawn with no clip, and leave the rest
// alone: a window redrawn through the rectangles of its update region
// meets itself drawn whole. The rectangles cut the shapes across and
// down, reach the canvas's sides or hold the shapes whole.
TEST_F(GfxPaintTest, ShapesUnderARectangleOfWholePixelsMatchThemDrawnWithNoClip)
{
    const uint32_t kBackground = 0xFFF0E0D0u;
    const int kWidth = 80, kHeight = 64;
    Make(kWidth, kHeight, kBackground);
    uint32_t seed = 20261217u;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto uniform = [&](float low, float high) { return low + (high - low) * float(next() % 65536) / 65536.0f; };
    const char *kinds[] = {"line", "long line", "ellipse", "rounded rectangle", "polygon"};
    size_t inked = 0;  // clips that keep some of the shape
    for (int i = 0; i < 150; i++) {
        int kind = int(next() % 5);
        bool stroke = kind <= 1 || next() % 2 == 0;
        bool antialias = next() % 4 != 0;
        bool dashed = stroke && next() % 3 == 0;
        float width = next() % 4 == 0 ? 0.0f : next() % 3 == 0 ? 1.0f : uniform(0.3f, 7);
        int cap = int(next() % 3), join = int(next() % 3);
        float sx = uniform(0.7f, 1.6f), sy = next() % 2 ? sx : uniform(0.7f, 1.6f);
        float tx = uniform(-0.5f, 0.5f), ty = uniform(-0.5f, 0.5f);
        float red = uniform(0, 1), green = uniform(0, 1), blue = uniform(0, 1);
        float alpha = next() % 2 ? 1.0f : uniform(0.2f, 0.95f);
        float cx = uniform(5, 60), cy = uniform(5, 50), angle = uniform(0, 6.2832f);
        float length = kind == 1 ? 20000 : uniform(10, 70);
        KXGfxPoint corners[5];
        for (KXGfxPoint &c : corners)
            c = {uniform(-8, 80), uniform(-8, 66)};
        uint32_t corner_count = 3 + next() % 3;
        float bw = uniform(8, 60), bh = uniform(8, 50), radius = uniform(2, 15);
        auto draw = [&]() {
            KXGfxContextSave(context);
            KXGfxContextTranslate(context, tx, ty);
            KXGfxContextScale(context, sx, sy);
            KXGfxContextSetShouldAntialias(context, antialias);
            const float dashes[2] = {5.5f, 3};
            KXGfxContextSetStrokeDashes(context, 0.75f, dashed ? dashes : nullptr, dashed ? 2 : 0);
            KXGfxContextSetStrokeWidth(context, width);
            KXGfxContextSetStrokeCapStyle(context, cap);
            KXGfxContextSetStrokeJoinStyle(context, join);
            float dx = std::cos(angle) * length / 2, dy = std::sin(angle) * length / 2;
            switch (kind) {
            case 0:
            case 1: KXGfxContextAddLine(context, cx - dx, cy - dy, cx + dx, cy + dy); break;
            case 2: KXGfxContextAddEllipse(context, cx - bw / 2, cy - bh / 2, bw, bh); break;
            case 3: KXGfxContextAddRoundedRectangle(context, cx - bw / 2, cy - bh / 2, bw, bh, radius, radius); break;
            default: KXGfxContextAddPolygon(context, corners, corner_count); break;
            }
            if (stroke) {
                KXGfxContextSetStrokeRGBAColor(context, red, green, blue, alpha);
                EXPECT_TRUE(KXGfxContextStroke(context));
            } else {
                KXGfxContextSetFillRGBAColor(context, red, green, blue, alpha);
                EXPECT_TRUE(KXGfxContextFill(context));
            }
            KXGfxContextRestore(context);
        };
        std::fill(pixels.begin(), pixels.end(), kBackground);
        draw();
        const std::vector<uint32_t> whole = pixels;
        for (int c = 0; c < 5; c++) {
            // Clips that cut across, cut down, reach a side of the canvas,
            // may hold the whole shape, and (the last) a rectangle that
            // Cairo keeps as several boxes, cut from a region of bands (as
            // a tile raster's region of cells cut to a control).
            int left = c == 2 ? 0 : int(next() % 60), top = c == 0 ? 0 : int(next() % 50);
            int right = c == 1 ? kWidth : left + 1 + int(next() % uint32_t(kWidth - left));
            int bottom = c == 0 ? kHeight : top + 1 + int(next() % uint32_t(kHeight - top));
            if (c == 3)
                left = 0, top = 0, right = kWidth, bottom = kHeight;
            if (c == 4)
                left = std::max(left, 1);
            int third = (bottom - top) / 3;
            SCOPED_TRACE(std::string(kinds[kind]) + (stroke ? " stroke" : " fill") + " #" + std::to_string(i) +
                         " width " + std::to_string(width) + (antialias ? " smoothed" : "") +
                         (dashed ? " dashed" : "") + " clip " + std::to_string(left) + "," + std::to_string(top) +
                         "," + std::to_string(right) + "," + std::to_string(bottom));
            std::fill(pixels.begin(), pixels.end(), kBackground);
            KXGfxContextSave(context);
            if (c == 4 && third > 0) {
                // Three bands, the middle one reaching further left.
                KXGfxRegion *bands = nullptr;
                ASSERT_TRUE(KXGfxRegionCreate(&bands));
                ASSERT_TRUE(KXGfxRegionAddRect(bands, KXGfxIntRect{left, 0, kWidth - left, top + third}));
                ASSERT_TRUE(KXGfxRegionAddRect(bands, KXGfxIntRect{0, top + third, kWidth, third}));
                ASSERT_TRUE(KXGfxRegionAddRect(bands, KXGfxIntRect{left, top + 2 * third, kWidth - left,
                                                                   kHeight - top - 2 * third}));
                KXGfxContextClipToRegion(context, bands);
                KXGfxRegionDestroy(bands);
            }
            KXGfxContextClipToRect(context, float(left), float(top), float(right - left), float(bottom - top));
            draw();
            KXGfxContextRestore(context);
            size_t wrong = 0, drawn = 0;
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++) {
                    bool inside = x >= left && x < right && y >= top && y < bottom;
                    wrong += At(x, y) != (inside ? whole[size_t(y) * kWidth + x] : kBackground);
                    drawn += inside && At(x, y) != kBackground;
                }
            EXPECT_EQ(wrong, 0u);
            inked += drawn > 0;
        }
    }
    EXPECT_GT(inked, 400u);
}

// A control's clip cut from a region of bands (a tile raster's cells of
// several widths) leaves one rectangle that Cairo keeps as several boxes,
// and cuts a path at the edges between them: a smoothed polygon drawn
// under it gives the pixels it gives under the control's clip alone.
TEST_F(GfxPaintTest, AShapeUnderARectangleCutFromARegionOfBandsMatchesItDrawnWhole)
{
    Make(224, 256, 0xFFF0E8E0u);
    auto draw = [&](bool bands) {
        std::fill(pixels.begin(), pixels.end(), 0xFFF0E8E0u);
        KXGfxContextSave(context);
        if (bands) {
            KXGfxRegion *region = nullptr;
            ASSERT_TRUE(KXGfxRegionCreate(&region));
            ASSERT_TRUE(KXGfxRegionAddRect(region, KXGfxIntRect{32, 0, 192, 96}));
            ASSERT_TRUE(KXGfxRegionAddRect(region, KXGfxIntRect{0, 96, 224, 64}));
            ASSERT_TRUE(KXGfxRegionAddRect(region, KXGfxIntRect{32, 160, 192, 96}));
            KXGfxContextClipToRegion(context, region);
            KXGfxRegionDestroy(region);
        }
        KXGfxContextClipToRect(context, 38, 6, 164, 198);
        KXGfxContextSetShouldAntialias(context, true);
        KXGfxContextSetStrokeWidth(context, 2);
        KXGfxContextSetStrokeJoinStyle(context, 1);
        KXGfxContextSetStrokeCapStyle(context, 1);
        const KXGfxPoint corners[3] = {{40.5f, 8.5f}, {200.5f, 72.5f}, {120.5f, 202.5f}};
        KXGfxContextAddPolygon(context, corners, 3);
        SetFill(0xFF8040C0u);
        ASSERT_TRUE(KXGfxContextFill(context));
        KXGfxContextAddPolygon(context, corners, 3);
        KXGfxContextSetStrokeRGBAColor(context, 0, 0, 0, 1);
        ASSERT_TRUE(KXGfxContextStroke(context));
        KXGfxContextRestore(context);
    };
    draw(false);
    const std::vector<uint32_t> whole = pixels;
    draw(true);
    size_t differing = 0;
    for (size_t p = 0; p < pixels.size(); p++)
        differing += pixels[p] != whole[p];
    EXPECT_EQ(differing, 0u);
}

// The clip counts as the one box Cairo keeps only while every clip since
// it was last replaced is an upright rectangle of whole device pixels:
// shapes are then drawn under it as it stands, without clipping again.
TEST_F(GfxPaintTest, TheClipIsOneBoxOnlyWhileEveryClipIsARectangleOfWholePixels)
{
    struct Case {
        const char *what;
        std::function<void(KXGfxContext *)> clip;
        bool one;
        KXGfxIntBounds box;
    };
    auto bands = [](KXGfxContext *c) {
        KXGfxRegion *region = nullptr;
        ASSERT_TRUE(KXGfxRegionCreate(&region));
        ASSERT_TRUE(KXGfxRegionAddRect(region, KXGfxIntRect{32, 0, 192, 96}));
        ASSERT_TRUE(KXGfxRegionAddRect(region, KXGfxIntRect{0, 96, 224, 64}));
        KXGfxContextClipToRegion(c, region);
        KXGfxRegionDestroy(region);
    };
    const Case cases[] = {
        {"nothing clips", [](KXGfxContext *) {}, false, {}},
        {"one rectangle", [](KXGfxContext *c) { KXGfxContextClipToRect(c, 10, 10, 50, 40); }, true, {10, 10, 60, 50}},
        {"two rectangles",
         [](KXGfxContext *c) {
             KXGfxContextClipToRect(c, 10, 10, 50, 40);
             KXGfxContextClipToRect(c, 20, 5, 100, 20);
         },
         true,
         {20, 10, 60, 25}},
        {"a region of bands", bands, false, {}},
        {"a rectangle within a region of bands",
         [&](KXGfxContext *c) {
             bands(c);
             KXGfxContextClipToRect(c, 38, 6, 164, 198);
         },
         false,
         {}},
        {"a rectangle replacing a region",
         [&](KXGfxContext *c) {
             bands(c);
             KXGfxContextSetClipToRect(c, 4, 4, 20, 20);
         },
         true,
         {4, 4, 24, 24}},
        {"part of a pixel", [](KXGfxContext *c) { KXGfxContextClipToRect(c, 10.5f, 10, 20, 20); }, false, {}},
        {"moved by the transform",
         [](KXGfxContext *c) {
             KXGfxContextTranslate(c, 3, 4);
             KXGfxContextClipToRect(c, 10, 10, 5, 5);
         },
         true,
         {13, 14, 18, 19}},
        {"turned by the transform",
         [](KXGfxContext *c) {
             KXGfxContextRotate(c, 30);
             KXGfxContextClipToRect(c, 10, 10, 50, 50);
         },
         false,
         {}},
        {"undone by a restore",
         [](KXGfxContext *c) {
             KXGfxContextSave(c);
             KXGfxContextClipToRect(c, 10, 10, 50, 40);
             KXGfxContextRestore(c);
         },
         false,
         {}},
    };
    for (const Case &test : cases) {
        Make(224, 256, 0);
        test.clip(context);
        KXGfxIntBounds box = {-1, -1, -1, -1};
        bool one = KXGfxCanvasClipIsOneBox(context->layer->canvas, &box);
        EXPECT_EQ(one, test.one) << test.what;
        if (one && test.one) {
            EXPECT_TRUE(box.left == test.box.left && box.top == test.box.top && box.right == test.box.right &&
                        box.bottom == test.box.bottom)
                << test.what << ": " << box.left << "," << box.top << "," << box.right << "," << box.bottom;
        }
    }
}

// An unsmoothed stroke whose edges pass through pixel centres (a line one
// pixel wide on whole coordinates, or a hairline) gives the same pixels
// drawn in pieces as drawn whole.
TEST_F(GfxPaintTest, AStrokeThroughPixelCentresDrawnInPiecesMeetsWithoutASeam)
{
    Make(64, 64, 0xFFFFFFFFu);
    auto draw = [&]() {
        KXGfxContextSetShouldAntialias(context, false);
        KXGfxContextSetStrokeRGBAColor(context, 0, 0, 0, 1);
        const float dashes[2] = {4, 4};
        for (int dashed = 0; dashed < 2; dashed++) {
            // A dashed one starts its dashes where the path starts.
            KXGfxContextSetStrokeDashes(context, 0, dashed ? dashes : nullptr, dashed ? 2 : 0);
            for (float width : {1.0f, 0.0f, 3.0f}) {
                KXGfxContextSetStrokeWidth(context, width);
                KXGfxContextAddRectangle(context, 5 + width * 9 + dashed, 6 + width * 7 + dashed * 2, 40, 37);
                ASSERT_TRUE(KXGfxContextStroke(context));
            }
        }
        KXGfxContextSetStrokeDashes(context, 0, nullptr, 0);
    };
    draw();
    std::vector<uint32_t> whole = pixels;
    for (float cut : {20.0f, 23.0f, 44.0f, 45.0f}) {
        SCOPED_TRACE(cut);
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        for (int side = 0; side < 2; side++) {
            KXGfxContextSave(context);
            KXGfxContextClipToRect(context, side ? cut : 0, 0, side ? 64 - cut : cut, 64);
            draw();
            KXGfxContextRestore(context);
        }
        size_t differing = 0;
        for (size_t p = 0; p < pixels.size(); p++)
            differing += pixels[p] != whole[p];
        EXPECT_EQ(differing, 0u);
    }
}

// An unsmoothed fill whose edges pass through pixel centres gives the same
// pixels drawn in pieces as drawn whole.
TEST_F(GfxPaintTest, AnUnsmoothedFillThroughPixelCentresDrawnInPiecesMeetsWithoutASeam)
{
    Make(32, 32, 0xFFFFFFFFu);
    auto draw = [&]() {
        KXGfxContextSetShouldAntialias(context, false);
        SetFill(0xFF000000u);
        KXGfxPoint mark[6] = {{4.5f, 14.5f}, {9.5f, 19.5f}, {21.5f, 5.5f}, {21.5f, 8.5f}, {9.5f, 22.5f}, {4.5f, 17.5f}};
        KXGfxContextAddPolygon(context, mark, 6);
        ASSERT_TRUE(KXGfxContextFill(context));
    };
    draw();
    std::vector<uint32_t> whole = pixels;
    for (float cut = 5; cut < 22; cut += 1) {
        SCOPED_TRACE(cut);
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        for (int side = 0; side < 2; side++) {
            KXGfxContextSave(context);
            KXGfxContextClipToRect(context, side ? cut : 0, 0, side ? 32 - cut : cut, 32);
            draw();
            KXGfxContextRestore(context);
        }
        size_t differing = 0;
        for (size_t p = 0; p < pixels.size(); p++)
            differing += pixels[p] != whole[p];
        EXPECT_EQ(differing, 0u);
    }
}

// A stipple drawn through a moved context lands where the move puts it, on
// the canvas and over a blend, as a tile of a window is drawn.
TEST_F(GfxPaintTest, StippleFollowsTheContextsTransform)
{
    for (int32_t blend : {-1, 12}) {
        SCOPED_TRACE(blend);
        std::fill(pixels.begin(), pixels.end(), 0u);
        KXGfxContextSave(context);
        if (blend >= 0)
            KXGfxContextSetBlendMode(context, blend);
        KXGfxContextTranslate(context, -6, -2);
        KXGfxContextSetFillPaintStyle(context, 1);
        FillRect(10, 8, 10, 8);
        KXGfxContextSetFillPaintStyle(context, 0);
        KXGfxContextRestore(context);
        for (int y = 6; y < 14; y++)
            for (int x = 4; x < 14; x++)
                ASSERT_EQ(At(x, y), ((x - 4) + (y - 6)) % 2 == 1 ? 0xFF000000u : 0u) << x << "," << y;
        EXPECT_EQ(At(14, 6), 0u);
        EXPECT_EQ(At(20, 14), 0u);
    }
}

// A stippled colour on a varied background: its pixels are the colour laid
// over the background exactly as a plain fill lays it, the others untouched.
TEST_F(GfxPaintTest, StippleLaysTheColourOverLikeAPlainFill)
{
    for (uint32_t colour : {0xFF3366CCu, 0x80FF8000u, 0x40204060u}) {
        SCOPED_TRACE(colour);
        std::vector<uint32_t> background(size_t(w) * h);
        for (int i = 0; i < w * h; i++) {
            uint32_t a = uint32_t(64 + i % 192);
            background[size_t(i)] = a << 24 | (a * (i % 7) / 7) << 16 | (a * (i % 5) / 5) << 8 | (a * (i % 3) / 3);
        }
        pixels = background;
        SetFill(colour);
        FillRect(0, 0, float(w), float(h));
        std::vector<uint32_t> plain = pixels;
        pixels = background;
        KXGfxContextSetFillPaintStyle(context, 1);
        FillRect(4, 6, 10, 8);
        KXGfxContextSetFillPaintStyle(context, 0);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                bool inside = x >= 4 && x < 14 && y >= 6 && y < 14 && ((x - 4) + (y - 6)) % 2 == 1;
                size_t i = size_t(y) * w + x;
                ASSERT_EQ(pixels[i], inside ? plain[i] : background[i]) << x << "," << y;
            }
    }
}

// A stipple over whole pixels (filled without antialiasing) puts on the
// same pixels as one over the same rectangle filled with antialiasing, which
// covers them wholly too: under clips that cut into the rectangle, through
// moved contexts, on rectangles of odd and even corners, each pixel whose
// offsets from the corner of the part drawn add up to an odd number.
TEST_F(GfxPaintTest, StippleAtWholePixelsMatchesTheAntialiasedOne)
{
    const struct Case {
        float x, y, width, height;
        float clip[4];  // none when the width is 0
        float dx, dy;
    } cases[] = {
        {4, 6, 10, 8, {0, 0, 0, 0}, 0, 0},   {5, 7, 9, 9, {0, 0, 0, 0}, 0, 0},
        {4, 6, 10, 8, {7, 9, 20, 20}, 0, 0}, {4, 6, 10, 8, {6, 9, 5, 3}, 0, 0},
        {3, 2, 25, 27, {8, 3, 9, 30}, 0, 0}, {10, 8, 10, 8, {0, 0, 0, 0}, -6, -3},
        {10, 8, 10, 8, {11, 9, 20, 20}, -5, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " clip " + std::to_string(c.clip[0]) + "," +
                     std::to_string(c.clip[1]) + " moved " + std::to_string(c.dx) + "," + std::to_string(c.dy));
        std::vector<uint32_t> results[2];
        for (int antialias = 0; antialias < 2; antialias++) {
            for (int i = 0; i < w * h; i++)
                pixels[size_t(i)] = 0xFF000000u | uint32_t(i * 0x010305);
            KXGfxContextSave(context);
            KXGfxContextTranslate(context, c.dx, c.dy);
            if (c.clip[2] != 0)
                KXGfxContextClipToRect(context, c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
            KXGfxContextSetShouldAntialias(context, antialias != 0);
            SetFill(0xFF3366CCu);
            KXGfxContextSetFillPaintStyle(context, 1);
            FillRect(c.x, c.y, c.width, c.height);
            KXGfxContextSetFillPaintStyle(context, 0);
            KXGfxContextRestore(context);
            results[antialias] = pixels;
        }
        ASSERT_EQ(results[0], results[1]);
        // Something was drawn, and not everything.
        int drawn = 0;
        for (int i = 0; i < w * h; i++)
            drawn += results[0][size_t(i)] == 0xFF3366CCu;
        EXPECT_GT(drawn, 0);
        EXPECT_LT(drawn, w * h / 2);
    }
}

TEST_F(GfxPaintTest, StrokeWidths)
{
    // Width 1 without antialiasing: exactly one row.
    KXGfxContextSetStrokeWidth(context, 1);
    KXGfxContextAddLine(context, 2, 10.5f, 22, 10.5f);
    ASSERT_TRUE(KXGfxContextStroke(context));
    int rows = 0;
    for (int y = 0; y < h; y++)
        rows += At(10, y) == 0xFF000000u;
    EXPECT_EQ(rows, 1);
    EXPECT_NEAR(AlphaSum(), 20, 0.01);
    // With antialiasing a line on a pixel boundary covers two rows by half.
    Make(32, 32, 0);
    KXGfxContextSetStrokeWidth(context, 1);
    KXGfxContextSetShouldAntialias(context, true);
    KXGfxContextAddLine(context, 2, 10, 22, 10);
    ASSERT_TRUE(KXGfxContextStroke(context));
    EXPECT_NEAR((At(10, 9) >> 24) / 255.0, 0.5, 0.06);
    EXPECT_NEAR((At(10, 10) >> 24) / 255.0, 0.5, 0.06);
    EXPECT_EQ(At(10, 8), 0u);
    // Width 0 is a one-pixel hairline whatever the scale.
    Make(32, 32, 0);
    KXGfxContextScale(context, 4, 4);
    KXGfxContextAddLine(context, 0.5f, 2.625f, 5.5f, 2.625f);
    ASSERT_TRUE(KXGfxContextStroke(context));
    EXPECT_NEAR(AlphaSum(), 20, 0.01);
}

TEST_F(GfxPaintTest, DashesAndOddDashCounts)
{
    float lengths[2] = {2, 3};
    KXGfxContextSetStrokeWidth(context, 1);
    KXGfxContextSetStrokeDashes(context, 0, lengths, 2);
    KXGfxContextAddLine(context, 0, 4.5f, 20, 4.5f);
    ASSERT_TRUE(KXGfxContextStroke(context));
    for (int x = 0; x < 20; x++)
        EXPECT_EQ(At(x, 4), x % 5 < 2 ? 0xFF000000u : 0u) << x;
    float odd[3] = {1, 2, 3};
    KXGfxContextSetStrokeDashes(context, 0, odd, 3);
    KXGfxContextAddLine(context, 0, 8.5f, 20, 8.5f);
    EXPECT_FALSE(KXGfxContextStroke(context));
    EXPECT_FALSE(KXGfxContextIsValid(context));
}

TEST_F(GfxPaintTest, ClipAndTransformCombine)
{
    KXGfxContextClipToRect(context, 4, 4, 10, 10);
    KXGfxContextTranslate(context, 8, 8);
    KXGfxContextScale(context, 2, 2);
    FillRect(0, 0, 5, 5);  // device 8..18, clipped to 4..14
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool inside = x >= 8 && x < 14 && y >= 8 && y < 14;
            ASSERT_EQ(At(x, y), inside ? 0xFF000000u : 0u) << x << "," << y;
        }
    // A turned clip without antialiasing keeps the pixels whose centres lie
    // inside it.
    Make(32, 32, 0);
    KXGfxContextRotate(context, 45);
    KXGfxContextClipToRect(context, 10, -5, 10, 10);
    KXGfxContextResetTransform(context);
    FillRect(0, 0, 32, 32);
    KXGfxTransform back = KXGfxTransformInvert(KXGfxTransformMakeRotation(45));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            KXGfxPoint p = KXGfxTransformPoint({x + 0.5f, y + 0.5f}, back);
            double margin = std::min(std::min(p.x - 10, 20 - p.x), std::min(p.y + 5, 5 - p.y));
            if (std::fabs(margin) > 0.01) {
                ASSERT_EQ(At(x, y), margin > 0 ? 0xFF000000u : 0u) << x << "," << y;
            }
        }
    // With antialiasing its coverage adds up to its area.
    Make(32, 32, 0);
    KXGfxContextSetShouldAntialias(context, true);
    KXGfxContextRotate(context, 45);
    KXGfxContextClipToRect(context, 10, -5, 10, 10);
    KXGfxContextResetTransform(context);
    FillRect(0, 0, 32, 32);
    EXPECT_NEAR(AlphaSum(), 100, 0.5);
}

// Separable blend functions of the published compositing formulas, on
// unpremultiplied channels in 0..1.
double Blend(int mode, double s, double d)
{
    switch (mode) {
    case 14: return s + d - s * d;
    case 15: return d <= 0.5 ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    case 16: return std::min(s, d);
    case 17: return std::max(s, d);
    case 21: return s <= 0.5 ? 2 * s * d : 1 - 2 * (1 - s) * (1 - d);
    case 22: return std::fabs(s - d);
    case 23: return s + d - 2 * s * d;
    }
    return s;
}

// The premultiplied result of mode on one channel (alpha when `alpha`).
double Composite(int mode, double s, double sa, double d, double da, bool alpha)
{
    switch (mode) {
    case 0: return 0;
    case 3: return s * da;
    case 4: return s * (1 - da);
    case 5: return s * da + d * (1 - sa);
    case 6: return d + s * (1 - da);
    case 7: return d * sa;
    case 8: return d * (1 - sa);
    case 9: return d * sa + s * (1 - da);
    case 10: return s * (1 - da) + d * (1 - sa);
    case 12: return std::min(1.0, s + d);
    }
    if (alpha)
        return sa + da - sa * da;
    double su = sa == 0 ? 0 : s / sa, du = da == 0 ? 0 : d / da;
    return (1 - sa) * d + (1 - da) * s + sa * da * Blend(mode, su, du);
}

uint32_t Expected(int mode, uint32_t s, uint32_t d)
{
    double sa = (s >> 24) / 255.0, da = (d >> 24) / 255.0;
    uint32_t result = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        double v = Composite(mode, Channel(s, shift) / 255.0, sa, Channel(d, shift) / 255.0, da, shift == 24);
        result |= uint32_t(std::lround(std::min(1.0, std::max(0.0, v)) * 255)) << shift;
    }
    return result;
}

// The modes of the compositing standard's formulas. Colour dodge (18),
// colour burn (19) and soft light (20) are the engine's inks of those names
// instead, whose formulas are others (EveryInkDrawsItsOwnFormula).
TEST_F(GfxPaintTest, CairoMappedBlendModesFollowTheirFormulas)
{
    // Straight source colours and premultiplied destinations.
    const uint32_t sources[] = {0xFF3366CCu, 0x80FF8000u, 0xFFFFFFFFu, 0x40204060u, 0xFF000000u};
    const uint32_t destinations[] = {0xFF808080u, 0x80402010u, 0xFFC02040u, 0x00000000u, 0xFF10F0A0u};
    for (int mode : {0, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16, 17, 21, 22, 23}) {
        for (uint32_t s : sources) {
            for (uint32_t d : destinations) {
                Make(8, 8, d);
                SetFill(s);
                KXGfxContextSetBlendMode(context, mode);
                FillRect(2, 2, 4, 4);
                uint32_t a = s >> 24;
                uint32_t premultiplied = a << 24 | uint32_t(std::lround(Channel(s, 16) * a / 255.0)) << 16 |
                                         uint32_t(std::lround(Channel(s, 8) * a / 255.0)) << 8 |
                                         uint32_t(std::lround(Channel(s, 0) * a / 255.0));
                char what[64];
                snprintf(what, sizeof what, "mode %d", mode);
                ExpectNear(At(3, 3), Expected(mode, premultiplied, d), 2, what);
                // Outside the shape nothing changes, whatever the operator.
                ASSERT_EQ(At(0, 0), d) << what;
                ASSERT_EQ(At(7, 7), d) << what;
            }
        }
    }
}

TEST_F(GfxPaintTest, LegacyBlendsComputeTheInkArithmetic)
{
    struct Case {
        int mode;
        uint32_t destination, source, expected;
    } cases[] = {
        {34, 0xFF70B404u, 0xFF123456u, 0xFF628052u},  // srcXor
        {43, 0x80402010u, 0x80000000u, 0xBF605048u},  // set
        {44, 0xFF204060u, 0xFF6040A0u, 0xFF404080u},  // blend
        {45, 0xFFC08040u, 0xFF80FF10u, 0xFFFFFF50u},  // addpin
        {50, 0xFF646464u, 0xFF323232u, 0xFFCECECEu},  // subOver
        {13, 0xFF808080u, 0xFF808080u, 0xFF404040u},  // blendMultiply
        {52, 0xFF808080u, 0xFF102030u, 0xFF102030u},  // blendSrc
        {53, 0xFF808080u, 0xFF102030u, 0xFF808080u},  // blendDst
    };
    for (const Case &c : cases) {
        Make(8, 8, c.destination);
        SetFill(c.source);
        KXGfxContextSetBlendMode(context, c.mode);
        FillRect(1, 1, 6, 6);
        EXPECT_EQ(At(4, 4), c.expected) << "mode " << c.mode;
        EXPECT_EQ(At(0, 0), c.destination) << "mode " << c.mode;
    }
    // Antialiased edges weight the ink's result by the coverage.
    Make(8, 8, 0xFF70B404u);
    SetFill(0xFF123456u);
    KXGfxContextSetBlendMode(context, 34);
    KXGfxContextSetShouldAntialias(context, true);
    FillRect(1, 1, 2.5f, 6);
    ExpectNear(At(3, 3), 0xFF699A2Bu, 1, "half-covered srcXor");
}

// The ink a legacy blend-mode number composites with: 28..43 inks 0..15,
// 44..51 inks 18..25, 52 and 53 "blendSrc" and "blendDst", 13
// "blendMultiply".
int InkOfLegacyNumber(int mode)
{
    return mode == 13 ? 39 : mode <= 43 ? mode - 28 : mode <= 51 ? mode - 26 : mode - 25;
}

// Every legacy number reaches the ink it names: 28..43 inks 0..15, 44..51
// inks 18..25, 52 and 53 "blendSrc" and "blendDst", 13 "blendMultiply"
// (the inks themselves are checked against published values elsewhere).
TEST_F(GfxPaintTest, EveryLegacyNumberReachesItsInk)
{
    const uint32_t sources[] = {0xFF123456u, 0x80402000u, 0xFFFFFFFFu};
    const uint32_t destinations[] = {0xFF70B404u, 0x80102030u, 0xFF000000u};
    for (int mode = 13; mode <= 53; mode++) {
        if (mode > 13 && mode < 28)
            continue;
        int ink = InkOfLegacyNumber(mode);
        KXInkPixelFunction function = KXInkPixelFunctions[ink <= 15 ? ink : ink - 2];
        for (uint32_t s : sources)
            for (uint32_t d : destinations) {
                Make(4, 4, d);
                SetFill(s);
                KXGfxContextSetBlendMode(context, mode);
                FillRect(1, 1, 2, 2);
                // The fill colour reaches the ink premultiplied.
                uint32_t a = s >> 24;
                uint32_t premultiplied = a << 24 | KXDivideBy255(((s >> 16) & 0xFF) * a) << 16 |
                                         KXDivideBy255(((s >> 8) & 0xFF) * a) << 8 | KXDivideBy255((s & 0xFF) * a);
                ASSERT_EQ(At(1, 1), function(d, premultiplied)) << "mode " << mode << std::hex << " " << s << " " << d;
                ASSERT_EQ(At(0, 0), d);
            }
    }
}

// Random premultiplied pixels, a quarter of them opaque and some nearly
// transparent, with the colourless words a "transparent" key meets.
std::vector<uint32_t> RandomPremultipliedPixels(std::mt19937 &random, size_t count, bool opaque)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < count; i++) {
        uint32_t a = opaque || random() % 4 == 0 ? 255 : random() % 8 == 0 ? 1 + random() % 3 : random() % 256;
        uint32_t p = a << 24;
        for (int shift = 0; shift < 24; shift += 8)
            p |= (a == 0 ? 0 : uint32_t(random() % (a + 1))) << shift;
        out.push_back(random() % 16 == 0 ? p & 0xFF000000u : p);
    }
    return out;
}

// A picture of random premultiplied pixels (not all opaque), its pixels
// kept for the expected values; no image when it cannot be made.
struct RandomPicture {
    std::vector<uint32_t> pixels;
    std::unique_ptr<KXGfxImage, void (*)(KXGfxImage *)> image{nullptr, KXGfxImageRelease};
    RandomPicture(std::mt19937 &random, int width, int height)
        : pixels(RandomPremultipliedPixels(random, size_t(width) * height, false))
    {
        KXGfxRaster raster = {1, uint32_t(width), uint32_t(height), uint32_t(width * 4), pixels.data()};
        KXGfxImage *made = nullptr;
        if (KXGfxImageCreateWithRasterCopy(raster, &made))
            image.reset(made);
    }
};

// A picture, a layer or a gradient drawn below full opacity with an ink
// other than source over mixes the ink's result with what was there by
// the opacity, in one rounding, as the window's compositor blends a layer
// of those pixels with that ink and opacity: word for word what the
// compositor's combiners store at every vector width (the combiners for
// opaque destinations over an opaque card, the general ones over pixels
// of any alpha). Faded first, the picture's unpremultiplied colours move
// by a rounding step, which a bitwise ink turns into a large difference
// and an operator into a level or two.
TEST_F(GfxPaintTest, AnInkMixesAFadedSourceAsTheCompositorBlendsALayer)
{
    const int width = 61, height = 13;
    std::mt19937 random(73);
    RandomPicture source(random, width, height);
    ASSERT_NE(source.image, nullptr);
    KXGfxImage *image = source.image.get();
    const KXGfxRect whole = {0, 0, float(width), float(height)};
    float offsets[2] = {0, 1};
    uint32_t colors[2] = {0xFF20E040u, 0x60C01080u};
    // Each source drawn over the whole buffer at an opacity: pictures and
    // layers take the context's opacity, a fill the alpha of its colour.
    const struct {
        const char *name;
        std::function<bool(KXGfxContext *, uint32_t)> draw;
    } sources[] = {
        {"picture",
         [&](KXGfxContext *c, uint32_t opacity) {
             KXGfxContextSetOpacity(c, float(opacity) / 255.0f);
             return KXGfxContextDrawImage(c, image, whole, 0);
         }},
        {"layer",
         [&](KXGfxContext *c, uint32_t opacity) {
             KXGfxContextSetOpacity(c, float(opacity) / 255.0f);
             KXGfxContextBeginLayer(c, false);
             bool ok = KXGfxContextDrawImage(c, image, whole, 0);
             KXGfxContextEndLayer(c);
             return ok && KXGfxContextIsValid(c);
         }},
        {"gradient",
         [&](KXGfxContext *c, uint32_t opacity) {
             KXGfxContextSetFillRGBAColor(c, 0, 0, 0, float(opacity) / 255.0f + 0.001f);
             KXGfxContextSetFillGradient(c, 0, offsets, colors, 2, false, false, 1, {float(width), 0, 0, 7, 0, 0},
                                         0);
             KXGfxContextAddRectangle(c, 0, 0, float(width), float(height));
             return c->state->fill_color >> 24 == opacity && KXGfxContextFill(c);
         }},
    };
    // Every legacy number but 31, "srcCopy" (source over, which the
    // compositor fades before laying it over; the engine draws that ink
    // with the library's own source over), and the numbers of the other
    // inks: all of them over opaque pixels and over pixels of any alpha.
    struct InkCase {
        int mode, ink;
        bool over_any_destination;
    };
    std::vector<InkCase> cases;
    for (int mode = 13; mode <= 53; mode++)
        if ((mode == 13 || mode >= 28) && mode != 31)
            cases.push_back({mode, InkOfLegacyNumber(mode), true});
    for (const InkCase &c : std::initializer_list<InkCase>{
             {0, 26, true},  {6, 30, true},  {7, 32, true},  {4, 33, true},  {8, 34, true},  {5, 35, true},
             {9, 36, true},  {10, 37, true}, {12, 38, true}, {14, 40, true}, {15, 41, true}, {16, 42, true},
             {17, 43, true}, {18, 44, true}, {19, 45, true}, {20, 47, true}, {21, 46, true}, {22, 48, true},
             {23, 49, true}})
        cases.push_back(c);
    std::vector<uint32_t> destinations[2] = {RandomPremultipliedPixels(random, size_t(width) * height, true),
                                             RandomPremultipliedPixels(random, size_t(width) * height, false)};
    for (const auto &source : sources) {
        // The source's own pixels: drawn at full opacity with "blendSrc".
        Make(width, height, 0);
        KXGfxContextSetBlendMode(context, 52);
        ASSERT_TRUE(source.draw(context, 255)) << source.name;
        const std::vector<uint32_t> own = pixels;
        std::vector<uint32_t> kinds = own;
        std::sort(kinds.begin(), kinds.end());
        ASSERT_GT(std::unique(kinds.begin(), kinds.end()) - kinds.begin(), width / 2) << source.name;
        for (const InkCase &c : cases) {
            int mode = c.mode, ink = c.ink;
            for (uint32_t opacity : {1u, 64u, 128u, 191u, 254u}) {
                for (int bank = c.over_any_destination ? 0 : 1; bank < 2; bank++) {
                    const std::vector<uint32_t> &under = destinations[bank == 0 ? 1 : 0];
                    Make(width, height, 0);
                    std::copy(under.begin(), under.end(), pixels.begin());
                    KXGfxContextSetBlendMode(context, mode);
                    ASSERT_TRUE(source.draw(context, opacity)) << source.name;
                    for (const KXInkVectorLoop &loop : kKXInkVectorLoops) {
                        if (!VectorWidth::Granted(loop.width, loop.extended))
                            continue;
                        VectorWidth scope(loop.width, loop.extended);
                        std::vector<uint32_t> want = under;
                        KXInkCombiners[bank * kKXInkCount + ink](want.data(), width * 4, own.data(), width * 4,
                                                                  uint32_t(width), uint32_t(height), opacity);
                        for (size_t i = 0; i < want.size(); i++)
                            ASSERT_EQ(pixels[i], want[i])
                                << source.name << " " << KXInkNames[ink] << " opacity " << opacity << " bank "
                                << bank + 1 << " width " << loop.width << (loop.extended ? " extended" : "")
                                << " pixel " << i << std::hex << " D " << under[i] << " S " << own[i];
                    }
                }
            }
        }
    }
}

// Every ink drawn through the graphics library, with the blend mode the
// drawing context gives it, leaves word for word what the ink's formula
// gives, written out channel by channel: over opaque pixels and over
// pixels of any alpha, at full strength and faded. The window's
// compositor blends a layer with the same formula, so an ink means one
// thing on the card and in the window. Cairo's own colour dodge, colour
// burn and soft light are other formulas (up to 128 levels apart), and its
// atop and xor round their two products apart (a level apart over
// translucent pixels).
TEST_F(GfxPaintTest, EveryInkDrawsItsOwnFormula)
{
    const int width = 61, height = 13;
    std::mt19937 random(44);
    RandomPicture source(random, width, height);
    ASSERT_NE(source.image, nullptr);
    const std::vector<uint32_t> &picture = source.pixels;
    KXGfxImage *image = source.image.get();
    const KXGfxRect whole = {0, 0, float(width), float(height)};
    std::vector<uint32_t> destinations[2] = {RandomPremultipliedPixels(random, size_t(width) * height, true),
                                             RandomPremultipliedPixels(random, size_t(width) * height, false)};
    for (int ink = 0; ink < kKXInkCount; ink++) {
        // "srcBic" and "notSrcBic" draw as source over.
        int as = ink == 16 || ink == 17 ? 29 : ink;
        for (const std::vector<uint32_t> &under : destinations)
            for (uint32_t opacity : {255u, 128u}) {
                Make(width, height, 0);
                std::copy(under.begin(), under.end(), pixels.begin());
                KXGfxContextSetBlendMode(context, KXDrawContextMapInk(uint8_t(ink)));
                KXGfxContextSetOpacity(context, float(opacity) / 255.0f);
                ASSERT_TRUE(KXGfxContextDrawImage(context, image, whole, 0));
                for (size_t i = 0; i < pixels.size(); i++)
                    ASSERT_EQ(pixels[i], inkref::ReferenceBank1(as, under[i], picture[i], int(opacity)))
                        << KXInkNames[ink] << " opacity " << opacity << " pixel " << i << std::hex << " D "
                        << under[i] << " S " << picture[i];
            }
    }
}

TEST_F(GfxPaintTest, GradientFill)
{
    Make(64, 8, 0);
    float offsets[2] = {0, 1};
    uint32_t colors[2] = {0xFF000000u, 0xFFFFFFFFu};
    KXGfxContextSetFillGradient(context, 0, offsets, colors, 2, false, false, 1, {63, 0, 0, 63, 0, 0}, 0);
    FillRect(0, 0, 64, 8);
    // u = 32768 * 2 / 63 per column... computed as the fixed-point rasteriser
    // does: du/dx = -65535 * 63 / -3969, row u from the pixel centre.
    int32_t du = int32_t(-65535LL * 63 / -3969);
    for (int x = 0; x < 64; x++) {
        int32_t u = du / 2 + du * x;
        uint32_t g = u >= 65535 ? 255 : (uint32_t(u) * (0xFF000000u / 65535)) >> 24;
        ASSERT_EQ(At(x, 4), 0xFF000000u | g << 16 | g << 8 | g) << x;
    }
    // The colour's alpha scales the shader's output.
    Make(64, 8, 0);
    KXGfxContextSetFillGradient(context, 0, offsets, colors, 2, false, false, 1, {63, 0, 0, 63, 0, 0}, 0);
    context->state->fill_color = 0x80000000u;
    FillRect(0, 0, 64, 8);
    ExpectNear(At(63, 0), 0x80808080u, 1, "half-alpha gradient");
}

TEST_F(GfxPaintTest, PatternFill)
{
    uint32_t tile[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    KXGfxRaster raster = {1, 2, 2, 8, tile};
    KXGfxImage *image;
    ASSERT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    KXGfxContextSetFillPaintStyle(context, 1);  // ignored while a pattern is set
    KXGfxContextSetFillPattern(context, image, KXGfxTransformMakeTranslation(1, 0), 0);
    KXGfxImageRelease(image);
    FillRect(0, 0, 8, 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(At(x, y), tile[(y % 2) * 2 + ((x + 1) % 2)]) << x << "," << y;
}

// A scaled image and a scaled pattern give the same pixels drawn in pieces
// as drawn whole, at each quality.
TEST_F(GfxPaintTest, ScaledImagesDrawnInPiecesMeetWithoutASeam)
{
    std::vector<uint32_t> source(12 * 8);
    for (size_t i = 0; i < source.size(); i++)
        source[i] = 0xFF000000u | uint32_t(i * 37 % 256) << 16 | uint32_t(i * 11 % 256) << 8 | uint32_t(255 - i * 3 % 256);
    KXGfxRaster raster = {1, 12, 8, 48, source.data()};
    KXGfxImage *image;
    ASSERT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    Make(64, 64, 0xFFFFFFFFu);
    for (int32_t quality : {0, 1, 2, 3}) {
        auto draw = [&]() {
            ASSERT_TRUE(KXGfxContextDrawImage(context, image, {3, 4, 45.5f, 55}, quality));
            KXGfxContextSetFillPattern(context, image, KXGfxTransformMakeScale(1.7f, 2.3f), quality);
            FillRect(49, 2, 14, 60);
            KXGfxContextSetFillRGBAColor(context, 0, 0, 0, 1);
        };
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        draw();
        std::vector<uint32_t> whole = pixels;
        for (float cut : {17.0f, 30.0f, 41.0f}) {
            SCOPED_TRACE(testing::Message() << "quality " << quality << ", cut at " << cut);
            std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
            for (int piece = 0; piece < 4; piece++) {
                KXGfxContextSave(context);
                float x = piece % 2 ? cut : 0, y = piece / 2 ? cut + 3 : 0;
                KXGfxContextClipToRect(context, x, y, piece % 2 ? 64 - cut : cut, piece / 2 ? 61 - cut : cut + 3);
                draw();
                KXGfxContextRestore(context);
            }
            size_t differing = 0;
            for (size_t p = 0; p < pixels.size(); p++)
                differing += pixels[p] != whole[p];
            EXPECT_EQ(differing, 0u);
        }
    }
    KXGfxImageRelease(image);
}

TEST_F(GfxPaintTest, Images)
{
    std::vector<uint32_t> source(16);
    for (int i = 0; i < 16; i++)
        source[i] = 0xFF000000u | uint32_t(i * 16) << 16 | uint32_t(255 - i * 16);
    KXGfxRaster raster = {1, 4, 4, 16, source.data()};
    KXGfxImage *image;
    ASSERT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    // At its own size under a translation: copied without filtering,
    // whatever the quality.
    KXGfxContextTranslate(context, 0.25f, 0);
    ASSERT_TRUE(KXGfxContextDrawImage(context, image, {5, 6, 4, 4}, 3));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            ASSERT_EQ(At(5 + x, 6 + y), source[size_t(y) * 4 + x]) << x << "," << y;
    // Scaled by 2 at quality 0: each pixel doubled.
    Make(16, 16, 0);
    ASSERT_TRUE(KXGfxContextDrawImage(context, image, {0, 0, 8, 8}, 0));
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++)
            ASSERT_EQ(At(x, y), source[size_t(y / 2) * 4 + x / 2]);
    // Opacity 0.5 composites at alpha 127 over white.
    Make(8, 8, 0xFFFFFFFFu);
    KXGfxContextSetOpacity(context, 0.5f);
    ASSERT_TRUE(KXGfxContextDrawImage(context, image, {0, 0, 4, 4}, 0));
    uint32_t s = source[5];
    uint32_t expected = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8)
        expected |= uint32_t(std::lround((Channel(s, shift) * 127 + 255 * (255 - 127)) / 255.0)) << shift;
    ExpectNear(At(1, 1), expected, 1, "opacity");
    // A sub-image picks its pixels.
    Make(8, 8, 0);
    ASSERT_TRUE(KXGfxContextDrawSubImage(context, image, {1, 2, 2, 1}, {0, 0, 2, 1}, 0));
    EXPECT_EQ(At(0, 0), source[9]);
    EXPECT_EQ(At(1, 0), source[10]);
    EXPECT_EQ(At(2, 0), 0u);
    // An invalid image answers false and leaves the context valid; an
    // invalid context draws nothing.
    image->valid = 0;
    EXPECT_FALSE(KXGfxContextDrawImage(context, image, {0, 0, 4, 4}, 0));
    EXPECT_TRUE(KXGfxContextIsValid(context));
    image->valid = 1;
    context->valid = 0;
    Make(8, 8, 0);
    context->valid = 0;
    EXPECT_FALSE(KXGfxContextDrawImage(context, image, {0, 0, 4, 4}, 0));
    EXPECT_EQ(At(0, 0), 0u);
    KXGfxImageRelease(image);
}

// An image drawn at part opacity covers exactly the pixels the same draw
// covers opaque, each the opaque pixel scaled by the opacity, under
// translations, scales, fractional destinations, a clip and a rotation.
TEST_F(GfxPaintTest, FadedImagesCoverWhatOpaqueImagesCover)
{
    std::vector<uint32_t> source(36);
    for (int i = 0; i < 36; i++)
        source[i] = 0xFF000000u | uint32_t(i * 7) << 16 | uint32_t(i % 6 * 40) << 8 | uint32_t(255 - i * 5);
    KXGfxRaster raster = {1, 6, 6, 24, source.data()};
    KXGfxImage *image;
    ASSERT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    struct Case {
        const char *name;
        float dx, dy, scale, degrees;
        KXGfxRect destination;
        int32_t quality;
        bool clip;
    } cases[] = {
        {"in place", 0, 0, 1, 0, {2, 3, 6, 6}, 0, false},
        {"translated by a fraction", 0.4f, 0.6f, 1, 0, {2, 3, 6, 6}, 1, false},
        {"fractional destination", 0, 0, 1, 0, {1.3f, 2.7f, 7.4f, 5.2f}, 1, false},
        {"scaled context", 1, 2, 1.5f, 0, {1, 1, 6, 6}, 0, false},
        {"clipped", 0, 0, 1, 0, {0, 0, 12, 12}, 1, true},
        {"rotated", 10, 2, 1, 30, {0, 0, 8, 8}, 2, false},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> drawn[2];
        for (int faded = 0; faded < 2; faded++) {
            Make(24, 24, 0);
            KXGfxContextTranslate(context, c.dx, c.dy);
            KXGfxContextScale(context, c.scale, c.scale);
            KXGfxContextRotate(context, c.degrees);
            if (c.clip)
                KXGfxContextClipToRect(context, 3, 2, 5, 7);
            KXGfxContextSetOpacity(context, faded ? 0.5f : 1.0f);
            EXPECT_TRUE(KXGfxContextDrawImage(context, image, c.destination, c.quality)) << c.name;
            drawn[faded] = pixels;
        }
        int covered = 0;
        for (size_t i = 0; i < pixels.size(); i++) {
            uint32_t opaque = drawn[0][i], faded = drawn[1][i];
            // An antialiased edge's faintest pixels may fade to nothing.
            if (opaque == 0 || (opaque >> 24) >= 4) {
                EXPECT_EQ(opaque == 0, faded == 0) << c.name << " pixel " << i;
            }
            covered += opaque != 0;
            uint32_t expected = 0;
            for (int shift = 0; shift <= 24; shift += 8)
                expected |= uint32_t(std::lround(Channel(opaque, shift) * 127 / 255.0)) << shift;
            KXExpectPixelNear(faded, expected, 1, c.name);
        }
        EXPECT_GT(covered, 20) << c.name;
    }
    KXGfxImageRelease(image);
}

TEST_F(GfxPaintTest, AlphaImagesTakeTheFillPaint)
{
    uint8_t alphas[8] = {255, 0, 128, 0, 0, 255, 0, 0};  // 2x2, stride 4
    KXGfxRaster raster = {3, 2, 2, 4, alphas};
    KXGfxImage *image;
    ASSERT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    SetFill(0xFF00FF00u);
    ASSERT_TRUE(KXGfxContextDrawImage(context, image, {4, 4, 2, 2}, 0));
    EXPECT_EQ(At(4, 4), 0xFF00FF00u);
    EXPECT_EQ(At(5, 4), 0u);
    EXPECT_EQ(At(5, 5), 0xFF00FF00u);
    KXGfxImageRelease(image);
    // Rasters are wrapped without copying premultiplied pixels.
    uint32_t straight[1] = {0x80FF0000u};
    KXGfxRaster r = {2, 1, 1, 4, straight};
    ASSERT_TRUE(KXGfxContextDrawRaster(context, r, {0, 0, 1, 1}, 0));
    ExpectNear(At(0, 0), 0x80800000u, 1, "straight raster");
}

TEST_F(GfxPaintTest, ClipToPathConsumesThePath)
{
    KXGfxContextClipToPath(context);  // no path: nothing happens
    EXPECT_EQ(KXGfxContextGetDeviceClipBounds(context).width, 32);
    KXGfxPoint triangle[3] = {{0, 0}, {16, 0}, {0, 16}};
    KXGfxContextAddPolygon(context, triangle, 3);
    KXGfxContextClipToPath(context);
    EXPECT_EQ(context->path, nullptr);
    FillRect(0, 0, 32, 32);
    EXPECT_EQ(At(2, 2), 0xFF000000u);
    EXPECT_EQ(At(12, 12), 0u);
    EXPECT_EQ(At(20, 2), 0u);
}

TEST_F(GfxPaintTest, LegacyBlendWithAGradientSource)
{
    Make(64, 4, 0xFF102030u);
    float offsets[2] = {0, 1};
    uint32_t colors[2] = {0xFF000000u, 0xFFFFFFFFu};
    KXGfxContextSetBlendMode(context, 52);  // blendSrc: the shader's pixels as they are
    KXGfxContextSetFillGradient(context, 0, offsets, colors, 2, false, false, 1, {63, 0, 0, 63, 0, 0}, 0);
    FillRect(0, 0, 32, 4);
    int32_t du = int32_t(-65535LL * 63 / -3969);
    for (int x = 0; x < 32; x++) {
        uint32_t g = (uint32_t(du / 2 + du * x) * (0xFF000000u / 65535)) >> 24;
        ASSERT_EQ(At(x, 1), 0xFF000000u | g << 16 | g << 8 | g) << x;
    }
    EXPECT_EQ(At(40, 1), 0xFF102030u);
}

TEST_F(GfxPaintTest, NinePartImageKeepsItsCorners)
{
    std::vector<uint32_t> source(16);
    for (int i = 0; i < 16; i++)
        source[i] = 0xFF000000u | uint32_t(i + 1);
    KXGfxRaster raster = {1, 4, 4, 16, source.data()};
    KXGfxImage *image;
    ASSERT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    ASSERT_TRUE(KXGfxContextDrawImageNine(context, image, {1, 1, 2, 2}, {0, 0, 10, 8}, 0));
    EXPECT_EQ(At(0, 0), source[0]);
    EXPECT_EQ(At(9, 0), source[3]);
    EXPECT_EQ(At(0, 7), source[12]);
    EXPECT_EQ(At(9, 7), source[15]);
    for (int x = 1; x < 9; x++)
        EXPECT_EQ(At(x, 0) & 0xFF, x < 5 ? 2u : 3u) << x;  // the top edge stretched
    EXPECT_EQ(At(10, 0), 0u);
    KXGfxImageRelease(image);
}

TEST_F(GfxPaintTest, CopyImageSharesThePixels)
{
    KXGfxImage *image = nullptr;
    ASSERT_TRUE(KXGfxContextCopyImage(context, &image));
    FillRect(0, 0, 1, 1);
    uint32_t v;
    ASSERT_TRUE(KXGfxImageGetPixel(image, 0, 0, &v));
    EXPECT_EQ(v, 0xFF000000u);
    KXGfxImageRelease(image);
}

// A clip of two rectangles (an L) whose bounding box holds a triangle that
// neither rectangle meets: filling it draws nothing, succeeds, and leaves
// the context fit for what is drawn after (a tile raster clipped to its
// cells draws every later layer through it), for either ink and edge.
TEST_F(GfxPaintTest, AShapeInTheClipsBoundsButOutsideTheClipDrawsNothing)
{
    for (int ink : {int(kKXInkSrcCopy), int(kKXInkBlendSrcOver)})
        for (bool antialias : {false, true}) {
            SCOPED_TRACE(std::to_string(ink) + (antialias ? " antialiased" : ""));
            Make(32, 32, 0);
            KXGfxRegion *region = nullptr;
            ASSERT_TRUE(KXGfxRegionCreate(&region));
            ASSERT_TRUE(KXGfxRegionAddRect(region, KXGfxIntRect{16, 0, 16, 8}));
            ASSERT_TRUE(KXGfxRegionAddRect(region, KXGfxIntRect{0, 8, 32, 24}));
            KXGfxContextClipToRegion(context, region);
            KXGfxRegionDestroy(region);
            KXGfxContextClipToRect(context, 0, 2, 20, 28);
            KXGfxContextSetBlendMode(context, KXDrawContextMapInk(uint8_t(ink)));
            KXGfxContextSetShouldAntialias(context, antialias);
            KXGfxContextSetFillRGBAColor(context, 1, 0, 0, 1);
            const KXGfxPoint triangle[3] = {{2.25f, 2.25f}, {10.25f, 2.25f}, {6.25f, 6.25f}};
            KXGfxContextBeginPath(context);
            KXGfxContextAddPolygon(context, triangle, 3);
            EXPECT_TRUE(KXGfxContextFill(context));
            EXPECT_TRUE(KXGfxContextIsValid(context));
            for (uint32_t p : pixels)
                ASSERT_EQ(p, 0u);
            // What follows still draws, inside the clip.
            FillRect(2, 10, 4, 4);
            EXPECT_EQ(At(3, 11), 0xFFFF0000u);
        }
}

} // namespace

// Upright rectangles of whole pixels in an opaque colour, solid or
// stippled, drawn under a clip of one rectangle (as every control is
// drawn), take the pixels the same drawing takes with no clip, cut to the
// clip: the part of the shape the clip keeps, each pixel of it wholly, and
// for a stipple every other pixel counted from the shape's own corner,
// whatever the clip. Shapes of every other kind are in the table too: the
// rectangles that meet (under the even-odd rule their overlap stays
// empty), more rectangles than a bevel has, a colour let through in part,
// a move by part of a pixel, and edges smoothed.
TEST_F(GfxPaintTest, RectanglesOfWholePixelsUnderAClipMatchThemDrawnWholeAndCut)
{
    struct Box {
        float x, y, width, height;
    };
    struct Case {
        const char *what;
        std::vector<Box> boxes;
        Box clip;
        float dx, dy;  // the context's move
        int style;     // 1: stippled
        uint32_t colour;
        int rule;  // 1: even-odd
        bool antialias;
    };
    // A bevel's eight one-pixel strips round a 20 x 14 box at (6, 5).
    const std::vector<Box> bevel = {{6, 5, 20, 1},  {6, 6, 1, 13},  {7, 6, 18, 1},  {7, 7, 1, 11},
                                    {7, 18, 19, 1}, {25, 6, 1, 12}, {8, 17, 17, 1}, {24, 7, 1, 10}};
    std::vector<Box> many;
    for (int i = 0; i < 20; i++)
        many.push_back({float(2 + (i % 10) * 3), float(3 + (i / 10) * 9), 2, 7});
    const Case cases[] = {
        {"a face inside the clip", {{4, 6, 12, 9}}, {2, 3, 30, 25}, 0, 0, 0, 0xFF3060C0u, 0, false},
        {"a face cut on all sides", {{4, 6, 30, 20}}, {7, 9, 11, 8}, 0, 0, 0, 0xFF3060C0u, 0, false},
        {"a bevel cut on two sides", bevel, {10, 0, 30, 10}, 0, 0, 0, 0xFF808080u, 0, false},
        {"a bevel moved by whole pixels", bevel, {3, 2, 30, 25}, 5, -3, 0, 0xFF102030u, 0, false},
        {"boxes drawn the other way round", {{16, 6, -12, 9}, {30, 20, -5, -6}}, {5, 7, 30, 20}, 0, 0, 0,
         0xFF20A040u, 0, false},
        {"a stippled track", {{5, 7, 17, 13}}, {1, 1, 38, 28}, 0, 0, 1, 0xFF808080u, 0, false},
        {"a stippled track cut at an odd corner", {{5, 7, 17, 13}}, {8, 10, 9, 5}, 0, 0, 1, 0xFF808080u, 0, false},
        {"a stipple over two boxes, moved", {{9, 4, 6, 5}, {3, 12, 5, 9}}, {4, 5, 30, 14}, 1, 2, 1, 0xFF4080C0u,
         0, false},
        {"a clip that keeps none of it", {{4, 6, 12, 9}}, {20, 20, 10, 5}, 0, 0, 0, 0xFF3060C0u, 0, false},
        {"an empty clip", {{4, 6, 12, 9}}, {8, 8, 0, 0}, 0, 0, 1, 0xFF3060C0u, 0, false},
        {"rectangles that meet, even-odd", {{4, 4, 12, 10}, {10, 8, 12, 10}}, {2, 2, 30, 22}, 0, 0, 0, 0xFFC04020u,
         1, false},
        {"more rectangles than a bevel", many, {4, 1, 20, 20}, 0, 0, 1, 0xFF000000u, 0, false},
        {"a colour let through in part", {{4, 6, 12, 9}}, {6, 2, 30, 25}, 0, 0, 0, 0x80C04020u, 0, false},
        {"a move by part of a pixel", {{4, 6, 12, 9}}, {6, 2, 30, 25}, 0.75f, 0.25f, 0, 0xFFC04020u, 0, false},
        {"smoothed edges", {{4.5f, 6, 12, 9.25f}}, {6, 2, 30, 25}, 0, 0, 0, 0xFFC04020u, 0, true},
    };
    const int kWidth = 40, kHeight = 30;
    // A background of varied pixels, so that a pixel written where none
    // should be shows.
    std::vector<uint32_t> background(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < background.size(); i++)
        background[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto draw = [&](bool clipped) {
            Make(kWidth, kHeight, 0);
            pixels = background;
            KXGfxContextSetShouldAntialias(context, c.antialias);
            KXGfxContextSetFillRule(context, c.rule);
            KXGfxContextSetFillPaintStyle(context, c.style);
            KXGfxContextSetFillRGBAColor(context, ((c.colour >> 16) & 0xFF) / 255.0f, ((c.colour >> 8) & 0xFF) / 255.0f,
                                         (c.colour & 0xFF) / 255.0f, (c.colour >> 24) / 255.0f);
            if (clipped)
                KXGfxContextClipToRect(context, c.clip.x, c.clip.y, c.clip.width, c.clip.height);
            KXGfxContextTranslate(context, c.dx, c.dy);
            for (const Box &b : c.boxes)
                KXGfxContextAddRectangle(context, b.x, b.y, b.width, b.height);
            EXPECT_TRUE(KXGfxContextFill(context));
        };
        draw(false);
        EXPECT_NE(pixels, background);  // the case draws something
        std::vector<uint32_t> expected = pixels;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                if (!(x >= c.clip.x && x < c.clip.x + c.clip.width && y >= c.clip.y && y < c.clip.y + c.clip.height))
                    expected[size_t(y) * kWidth + x] = background[size_t(y) * kWidth + x];
        draw(true);
        size_t wrong = 0;
        for (size_t i = 0; i < pixels.size(); i++)
            if (pixels[i] != expected[i] && wrong++ < 3)
                ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << std::hex << " is " << pixels[i]
                              << ", drawn whole and cut " << expected[i];
        EXPECT_EQ(wrong, 0u);
    }
}
