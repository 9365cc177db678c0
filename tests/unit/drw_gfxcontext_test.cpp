/*
 * Checks a drawing context by painting into a small pixel buffer in memory and comparing single
 * pixels or the whole buffer with expected words. The expectations come from three places: literal
 * values, a per-ink reference formula, and the same figure drawn with plain Cairo calls. Tests on
 * the fixture build a context of a given size and fill, set state such as quality, foreground and
 * line attributes, draw, and then read the pixels back. Building another context starts the next
 * case on fresh pixels, so a result needed later has to be copied first. The remaining tests need
 * no fixture: they check the mapping of ink and effect numbers, and the rounding of the difference
 * ink.
 */
#include "graphics/draw/drw_gfxcontext.h"

#include "graphics/draw/drw_gradientfill.h"
#include "graphics/draw/drw_pattern.h"
#include "graphics/draw/drw_vectorpath.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "graphics/pixels/pix_inkpixel.h"
#include "tests/support/draw_pixels.h"
#include "tests/support/gfx_pixels.h"
#include "tests/support/ink_reference.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Channels hold 16 bits and the tests read them back as 8. Both 0xFFFF here and 0xFF00 in the
// green below are expected as 0xFF, so the low byte makes no difference to the expected pixels.
const KXColor kRed = {0, 0xFFFF, 0, 0};
const KXColor kGreen = {0, 0, 0xFF00, 0};

// A reference drawn with plain Cairo calls over pixels all `fill`.
std::vector<uint32_t> CairoReference(int w, int h, uint32_t fill, const std::function<void(cairo_t *)> &draw)
{
    // The vector owns the memory and the Cairo surface merely borrows it, so the surface has to be
    // done with before the vector is returned.
    std::vector<uint32_t> pixels(size_t(w) * h, fill);
    cairo_surface_t *surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels.data()),
                                                                   CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t *cr = cairo_create(surface);
    draw(cr);
    // The order matters: the cairo_t holds a reference to the surface, and finishing the surface
    // completes pending drawing and ends its use of the borrowed pixels.
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return pixels;
}

class DrawContextTest : public KXDrawPixelTest {
protected:
    void ExpectNear(const std::vector<uint32_t> &expected, int tolerance, const char *what)
    {
        // The loop below indexes both vectors by one counter, so a size mismatch has to stop here.
        // A fatal assertion leaves this helper but not the calling test.
        ASSERT_EQ(expected.size(), pixels.size());
        for (size_t i = 0; i < pixels.size(); i++)
            KXExpectPixelNear(pixels[i], expected[i], tolerance, what);
    }
};

TEST(DrawContextMapping, InksToBlendNumbers)
{
    // These inks share blend number 2. Ink 29 is an exception to the offset its neighbours follow,
    // and 50 and 200 show that numbers past the last ink fall back to 2 as well.
    for (uint8_t ink : {3, 16, 17, 29, 50, 200})
        EXPECT_EQ(KXDrawContextMapInk(ink), 2) << int(ink);
    // The checked values follow offsets. Inks 0 and 15 add 28, giving 28 and 43; inks 18 and 25
    // add 26, giving 44 and 51, which closes the gap left by 16 and 17. From 26 on the offset is
    // minus 26, so 39 gives 13 and 45 gives 19.
    EXPECT_EQ(KXDrawContextMapInk(0), 28);
    EXPECT_EQ(KXDrawContextMapInk(15), 43);
    EXPECT_EQ(KXDrawContextMapInk(18), 44);
    EXPECT_EQ(KXDrawContextMapInk(25), 51);
    EXPECT_EQ(KXDrawContextMapInk(26), 0);
    EXPECT_EQ(KXDrawContextMapInk(39), 13);
    // Inks 46 and 47 break the run: minus 26 would give 20 and 21, but the two results are
    // swapped.
    EXPECT_EQ(KXDrawContextMapInk(45), 19);
    EXPECT_EQ(KXDrawContextMapInk(46), 21);
    EXPECT_EQ(KXDrawContextMapInk(47), 20);
    // Effect blend 0 is the plain case and maps to 2. The other values checked add 12, so 6 gives
    // 18 and 15 gives 27.
    EXPECT_EQ(KXDrawContextMapEffectBlend(0), 2);
    EXPECT_EQ(KXDrawContextMapEffectBlend(6), 18);
    EXPECT_EQ(KXDrawContextMapEffectBlend(8), 20);
    EXPECT_EQ(KXDrawContextMapEffectBlend(15), 27);
}

TEST(DrawContextMapping, BitmapEffects)
{
    KXBitmapEffects e = {};
    // Bit 0 of the mask switches on the drop shadow and bit 3 the inner glow, as the presence
    // flags expected below show.
    e.mask = 1 | 8;
    // Drop shadow: blend 2 (screen), size 10, spread 255, angle 90, distance 5, knock-out.
    e.effects[KXeffectdropshadow] = {0x80000000u, 2u | 10u << 7 | 255u << 15 | 90u << 23, 5, 1};
    e.effects[KXeffectinnerglow] = {0xFFFFFF00u, 0x80000000u, 0, 0};
    KXGfxLayerEffects out = KXDrawContextMapEffects(e);
    EXPECT_EQ(out.presence, KXGfxLayerEffects::kDropShadow | KXGfxLayerEffects::kInnerGlow);
    // Blend 2 from the packed word plus 12.
    EXPECT_EQ(out.drop_shadow.blend, 14);
    EXPECT_FLOAT_EQ(out.drop_shadow.size, 10.0f);
    // The packed spread runs from 0 to 255 and comes out as a fraction, so 255 becomes 1.0.
    EXPECT_FLOAT_EQ(out.drop_shadow.spread, 1.0f);
    // An angle of 90 with distance 5 puts the whole offset on y, pointing down. The float
    // comparison with zero allows practically no residue, so a cosine of 90 degrees that leaves
    // something like 1e-7 would fail here.
    EXPECT_FLOAT_EQ(out.drop_shadow.x_offset, 0.0f);
    EXPECT_FLOAT_EQ(out.drop_shadow.y_offset, 5.0f);
    EXPECT_EQ(out.drop_shadow.flags, 1);
    EXPECT_EQ(out.inner_glow.flags, 0);  // bit 31 set: from the centre
    EXPECT_EQ(out.inner_glow.color, 0xFFFFFF00u);
}

TEST_F(DrawContextTest, OnePixelLineAtEachInk)
{
    const uint32_t destination = 0xC0304860u;  // translucent, premultiplied
    for (int ink = 0; ink < 50; ink++) {
        // A fresh context per ink restores the destination pixel; otherwise an ink would blend
        // with the result of the one before it.
        MakeDC(12, 3, destination);
        dc->SetQuality(0);
        dc->SetForeground(kGreen);
        dc->SetFunction(uint8_t(ink));
        dc->DrawLine(1, 1, 10, 1);
        // Inks 16 and 17 draw as source over; the rest by their formula.
        int as = (ink == 16 || ink == 17) ? 3 : ink;
        // The foreground is opaque green, so the source word is 0xFF00FF00. Pixel (5, 1) lies well
        // inside the line from 1 to 10, which keeps the treatment of its ends out of the
        // comparison.
        uint32_t want = inkref::Reference(as, destination, 0xFF00FF00u);
        KXExpectPixelNear(At(5, 1), want, 1, KXDrawContextMapInk(uint8_t(ink)) >= 28 ? "legacy ink" : "operator ink");
        // The pixel comparison does not name the ink, so the loop adds the number and stops at the
        // first ink that fails.
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "ink " << ink;
            return;
        }
    }
}

TEST_F(DrawContextTest, LinesAndRectanglesSitOnPixelCentres)
{
    MakeDC(14, 14, 0);
    dc->SetQuality(0);
    dc->SetForeground(kRed);
    dc->DrawLine(0, 0, 10, 0);
    dc->DrawRect({0, 2, 10, 10}, false);
    ExpectNear(CairoReference(14, 14, 0,
                              [](cairo_t *cr) {
                                  // Matches quality 0 on the context. With no partial coverage on
                                  // either side the comparison can demand a tolerance of 0.
                                  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
                                  cairo_set_source_rgb(cr, 1, 0, 0);
                                  cairo_set_line_width(cr, 1);
                                  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
                                  cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL);
                                  // Integer coordinates move by half a pixel, so a stroke of width
                                  // 1 centred on y = 0.5 has its edges at 0 and 1 and fills one
                                  // row exactly.
                                  cairo_move_to(cr, 0.5, 0.5);
                                  cairo_line_to(cr, 10.5, 0.5);
                                  cairo_stroke(cr);
                                  // A 10 x 10 rectangle is stroked as 9 x 9 from the first pixel
                                  // centre. The line then covers columns 0 to 9 and rows 2 to 11,
                                  // the outermost pixels of the rectangle.
                                  cairo_rectangle(cr, 0.5, 2.5, 9, 9);
                                  cairo_stroke(cr);
                              }),
               0, "hairlines");

    // Width 4 inside the rectangle strokes (2, 2, 6, 6).
    MakeDC(12, 12, 0);
    dc->SetQuality(1);
    dc->SetForeground(kRed);
    dc->SetLineAttributes(4, 0, 1, 1);
    dc->SetMiterLimit(10);
    // The centre line moves in by half the width on each side: 0 + 2 = 2 and 10 - 4 = 6. The outer
    // edge of the stroke then lies at 0 and 10, on the rectangle itself.
    dc->DrawRect({0, 0, 10, 10}, true);
    ExpectNear(CairoReference(12, 12, 0,
                              [](cairo_t *cr) {
                                  cairo_set_source_rgb(cr, 1, 0, 0);
                                  cairo_set_line_width(cr, 4);
                                  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
                                  // A right-angled corner has a miter ratio of about 1.41, far
                                  // below 10, so the corners stay square and are not bevelled.
                                  cairo_set_miter_limit(cr, 10);
                                  cairo_rectangle(cr, 2, 2, 6, 6);
                                  cairo_stroke(cr);
                              }),
               1, "inside stroke");
}

TEST_F(DrawContextTest, RoundedCornersFollowTheQuarterCurves)
{
    MakeDC(24, 16, 0);
    dc->SetQuality(1);
    dc->SetForeground(kRed);
    // The corner argument 12 is a diameter, which is why the reference uses a radius of 6. At a
    // height of 12 the two corners on a side meet at y = 8, so the straight sides have no length.
    dc->FillRoundRect({2, 2, 20, 12}, 12, false);
    // The same outline from the quarter-circle constant, in half pixels.
    ExpectNear(CairoReference(24, 16, 0,
                              [](cairo_t *cr) {
                                  cairo_set_source_rgb(cr, 1, 0, 0);
                                  double l = 2, t = 2, r = 22, b = 14, rad = 6;
                                  // The control distance is cut to a whole number of half pixels:
                                  // 12 * 36195 / 65536 is about 6.63, truncated to 6, which gives
                                  // 3 pixels. Without the truncation it would be about 3.31 and
                                  // the curve would bulge slightly further.
                                  double k = std::trunc(12 * 36195.0 / 65536) / 2;
                                  cairo_move_to(cr, r - rad, t);
                                  cairo_curve_to(cr, r - rad + k, t, r, t + rad - k, r, t + rad);
                                  cairo_line_to(cr, r, b - rad);
                                  cairo_curve_to(cr, r, b - rad + k, r - rad + k, b, r - rad, b);
                                  cairo_line_to(cr, l + rad, b);
                                  cairo_curve_to(cr, l + rad - k, b, l, b - rad + k, l, b - rad);
                                  cairo_line_to(cr, l, t + rad);
                                  cairo_curve_to(cr, l, t + rad - k, l + rad - k, t, l + rad, t);
                                  cairo_close_path(cr);
                                  cairo_fill(cr);
                              }),
               1, "round rect");
    EXPECT_EQ(At(2, 2), 0u);          // the corner pixel is outside the curve
    EXPECT_EQ(At(12, 8), 0xFFFF0000u);  // the middle is filled
}

TEST_F(DrawContextTest, ClippedDrawingStaysInside)
{
    MakeDC(10, 10, 0xFF000000u);
    dc->Save();
    dc->ClipToRect({2, 3, 4, 4});
    dc->SetForeground(kRed);
    dc->FillRect({0, 0, 10, 10}, false);
    KXRectangle clip = dc->GetClip();
    EXPECT_EQ(clip.x, 2);
    EXPECT_EQ(clip.width, 4);
    // Besides ending the clipped drawing, this brings back the full clip. The width of 10 expected
    // further down depends on it; with the clip still in force it would be 4.
    dc->Restore();
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) {
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
            EXPECT_EQ(At(x, y), inside ? 0xFFFF0000u : 0xFF000000u) << x << "," << y;
        }
    // User point (3, 1) is now device pixel (0, 0): the clip answers in user space.
    dc->SetOrigin(3, 1);
    clip = dc->GetClip();
    EXPECT_EQ(clip.x, 3);
    EXPECT_EQ(clip.y, 1);
    EXPECT_EQ(clip.width, 10);
}

TEST_F(DrawContextTest, OpacityThroughALayerCompositesOnce)
{
    MakeDC(10, 4, 0xFF0000FFu);
    dc->SetForeground(kRed);
    dc->SetOpacity(128);
    // The opacity has to act on the layer as a whole. The rectangles cover columns 0 to 5 and 3 to
    // 8, so if each fill applied 128 by itself, columns 3 to 5 would come out redder than the
    // rest.
    dc->BeginLayer(false);
    dc->FillRect({0, 0, 6, 4}, false);
    dc->FillRect({3, 0, 6, 4}, false);
    dc->EndLayer();
    // Red at 128 over blue, once, where the rectangles overlap too.
    uint32_t scaled = 0x80800000u;  // R(0xFFFF0000 * 128)
    // By the source-over rule the result is near 0xFF80007F: red 0x80 from the source, and 127 of
    // the blue 255 left over.
    uint32_t want = inkref::Reference(29, 0xFF0000FFu, scaled);
    KXExpectPixelNear(At(1, 1), want, 1, "single");
    KXExpectPixelNear(At(4, 1), want, 1, "overlap");
    EXPECT_EQ(At(9, 1), 0xFF0000FFu);
}

TEST_F(DrawContextTest, DotsArcsAndEvenOddPaths)
{
    MakeDC(8, 8, 0);
    dc->SetQuality(0);
    dc->SetForeground(kRed);
    dc->SetLineAttributes(0, 0, 2, 0);
    const KXPoint dot = {3, 4};
    // Width 0 still marks one whole pixel for a single point, and the neighbours on both sides
    // must stay empty.
    dc->DrawLines(&dot, 1, false);
    EXPECT_EQ(At(3, 4), 0xFFFF0000u);
    EXPECT_EQ(At(2, 4), 0u);
    EXPECT_EQ(At(4, 4), 0u);
    uint16_t width, style, cap, join;
    dc->GetLineAttributes(&width, &style, &cap, &join);
    EXPECT_EQ(cap, 2);

    MakeDC(8, 8, 0);
    dc->SetForeground(kRed);
    // The last number is a sweep and not an end angle: a sweep of 0 paints nothing from any start,
    // neither as an outline nor as a pie.
    dc->DrawArc({0, 0, 8, 8}, 0, 0, false);
    dc->FillArc({0, 0, 8, 8}, 90, 0, false);
    for (uint32_t p : pixels)
        EXPECT_EQ(p, 0u);

    MakeDC(12, 12, 0);
    dc->SetQuality(0);
    dc->SetForeground(kRed);
    // The break entry separates the two contours and counts as a point, hence 9 for two squares of
    // four. Both squares turn the same way, so the winding number inside the inner one is 2.
    const KXPoint squares[] = {{1, 1}, {11, 1}, {11, 11}, {1, 11}, {KXpointbreak, 0}, {4, 4}, {8, 4}, {8, 8}, {4, 8}};
    KXVectorPath *path = KXVectorPathCreatePolygons(squares, 9, false);
    // The even-odd fill must come first, because both fills share the same pixels. It leaves the
    // inner square empty, and the second fill, by the nonzero rule, then has a hole to close.
    dc->FillPath(path, true);
    EXPECT_EQ(At(2, 2), 0xFFFF0000u);
    EXPECT_EQ(At(6, 6), 0u);
    dc->FillPath(path, false);
    EXPECT_EQ(At(6, 6), 0xFFFF0000u);
    KXVectorPathRelease(path);
}

TEST_F(DrawContextTest, TiledPatternStartsAtItsOrigin)
{
    // A 2x2 pattern: red, green / green, red.
    uint32_t tile[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u, 0xFFFF0000u};
    KXGfxRaster raster = {kKXGfxRasterOpaque, 2, 2, 8, tile};
    KXPattern *pattern = nullptr;
    ASSERT_TRUE(KXPatternCreateWithRaster(raster, 1.0f, 0, &pattern));
    MakeDC(6, 6, 0);
    dc->SetFillStyle(kKXFillTiled, pattern, 1, 0);
    KXPatternRelease(pattern);  // the context keeps its own reference
    dc->FillRect({0, 0, 6, 6}, false);
    // With the origin at x = 1 the tile's first column lands on odd columns. Pixel (1, 0) reads
    // tile[0], red, and pixel (0, 0) reads tile[1], green.
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(At(x, y), tile[((y & 1) * 2) + ((x + 1) & 1)]) << x << "," << y;
    uint16_t style;
    KXPattern *held;
    int16_t ox, oy;
    dc->GetFillStyle(&style, &held, &ox, &oy);
    EXPECT_EQ(style, 1);
    EXPECT_NE(held, nullptr);
    EXPECT_EQ(ox, 1);

    // Style 1 without a pattern paints like style 0.
    dc->SetFillStyle(kKXFillTiled, nullptr, 0, 0);
    dc->SetForeground(kRed);
    dc->FillRect({0, 0, 6, 6}, false);
    EXPECT_EQ(At(1, 0), 0xFFFF0000u);
}

TEST_F(DrawContextTest, DashesOfZeroStillDash)
{
    MakeDC(20, 3, 0);
    dc->SetQuality(0);
    dc->SetForeground(kRed);
    // The first length is 0. The test does not fix where the dashes fall, just that the row ends
    // up with at least one painted and one unpainted pixel.
    const uint8_t dashes[] = {0, 3};
    dc->SetDashes(0, dashes, 2);
    dc->SetLineAttributes(1, 1, 3, 1);
    dc->DrawLine(0, 1, 19, 1);
    int painted = 0;
    for (int x = 0; x < 20; x++)
        painted += At(x, 1) != 0 ? 1 : 0;
    EXPECT_GT(painted, 0);
    EXPECT_LT(painted, 20);
}

// A 4x4 image: a red border one pixel wide around a green centre.
KXGfxImage *BorderedImage()
{
    static uint32_t pixels[16];
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            pixels[y * 4 + x] = (x == 0 || y == 0 || x == 3 || y == 3) ? 0xFFFF0000u : 0xFF00FF00u;
    KXGfxRaster raster = {kKXGfxRasterOpaque, 4, 4, 16, pixels};
    KXGfxImage *image = nullptr;
    // A fatal assertion cannot be used in a function that returns a value, so a failure is
    // recorded here and the null image is returned. The caller releases the image.
    EXPECT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    return image;
}

TEST_F(DrawContextTest, ImagesPartsAndNineParts)
{
    KXImageDescription d = {};
    d.image = BorderedImage();
    // The part from (1, 1), 2x2, lands at (5, 5): only that part is shown.
    MakeDC(10, 10, 0);
    // The part taken is exactly the green centre, so sampling one pixel too far in any direction
    // would bring in red.
    dc->DrawImage(d, 1, 1, 2, 2, 5, 5);
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++)
            EXPECT_EQ(At(x, y), (x >= 5 && x < 7 && y >= 5 && y < 7) ? 0xFF00FF00u : 0u) << x << "," << y;

    // Nine parts stretched to 8x8: the corners keep one pixel of border.
    MakeDC(10, 10, 0);
    // The transform is supplied with flags 1 in the tile test below, and here 3 goes with both a
    // transform and a centre rectangle.
    d.flags = 3;
    d.transform = {2, 0, 0, 2, 0, 0};
    // The centre is 2 x 2 inside the 4 x 4 picture, leaving a border of 1. At scale 2 the total is
    // 8, so the border stays 1 and the centre grows to 6: red at pixels 1 and 8, green from 2 to
    // 7.
    d.centre = {1, 1, 2, 2};
    dc->DrawImage(d, 0, 0, 4, 4, 1, 1);
    EXPECT_EQ(At(1, 1), 0xFFFF0000u);
    EXPECT_EQ(At(2, 2), 0xFF00FF00u);
    EXPECT_EQ(At(8, 8), 0xFFFF0000u);
    EXPECT_EQ(At(7, 7), 0xFF00FF00u);
    EXPECT_EQ(At(8, 4), 0xFFFF0000u);
    EXPECT_EQ(At(9, 9), 0u);
    KXGfxImageRelease(d.image);
}

// A picture scaled to a control's rectangle and drawn into the tiles of a
// window's layer, each tile a context of its own whose origin is the
// tile's corner and each drawing only the part of the control inside the
// tile, shows in every tile the pixels the window drawn whole shows there.
// The picture's rows and columns each have a colour of their own, so a
// tile that samples a row or a column beside the one the whole drawing
// samples shows a different colour.
TEST_F(DrawContextTest, AScaledPictureDrawnTileByTileMatchesItDrawnWhole)
{
    const uint32_t iw = 120, ih = 80;
    std::vector<uint32_t> picture(size_t(iw) * ih);
    // The channels stay within a byte without masking: x * 2 reaches 238 and 255 - y * 3 falls no
    // lower than 18. Since 9 is odd, y * 9 modulo 256 does not repeat within 80 rows.
    for (uint32_t y = 0; y < ih; y++)
        for (uint32_t x = 0; x < iw; x++)
            picture[size_t(y) * iw + x] = 0xFF000000u | (y * 9 % 256) << 16 | (x * 2) << 8 | (255 - y * 3);
    KXGfxRaster raster = {kKXGfxRasterOpaque, iw, ih, iw * 4, picture.data()};
    KXGfxImage *image = nullptr;
    ASSERT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    std::unique_ptr<KXGfxImage, void (*)(KXGfxImage *)> hold(image, KXGfxImageRelease);
    const int width = 400, height = 320, tile = 32;
    struct Rect {
        int x, y, w, h;
    };
    std::vector<Rect> rects = {{347, 107, 86, 8}, {13, 250, 70, 51}, {150, 33, 187, 13}, {0, 0, 37, 290}};
    // A picture shrunk ten times in height and by 86/120 in width at every
    // place along a row and a column of tiles.
    for (int k = 0; k < 2 * tile; k++) {
        rects.push_back({200 + k, 107, 86, 8});
        rects.push_back({41, 90 + k, 86, 8});
    }
    for (int32_t quality : {0, 1}) {
        for (const Rect &r : rects) {
            KXImageDescription d = {};
            d.image = image;
            d.flags = 1;
            d.transform = KXGfxTransformMakeScale(float(r.w) / float(iw), float(r.h) / float(ih));
            d.filter_quality = uint32_t(quality);
            MakeDC(width, height, 0);
            dc->DrawImage(d, 0, 0, uint16_t(r.w), uint16_t(r.h), int16_t(r.x), int16_t(r.y));
            // A copy is needed because the tiles below replace the fixture's pixels.
            const std::vector<uint32_t> whole = pixels;
            int differing = 0, compared = 0;
            // The integer division rounds down to a tile boundary: x = 347 starts at tile 320.
            // Columns are also cut at the window's width, since that rectangle runs to 433 in a
            // window of 400; no rectangle passes the bottom edge.
            for (int ty = r.y / tile * tile; ty < r.y + r.h; ty += tile)
                for (int tx = r.x / tile * tile; tx < std::min(r.x + r.w, width); tx += tile) {
                    MakeDC(tile, tile, 0);
                    // Moves the window point (tx, ty) to the tile's pixel (0, 0), so the drawing
                    // call can keep using window coordinates.
                    KXGfxContextTranslate(context, -float(tx), -float(ty));
                    int left = std::max(tx, r.x), top = std::max(ty, r.y);
                    int right = std::min(tx + tile, r.x + r.w), bottom = std::min(ty + tile, r.y + r.h);
                    // The part is given in scaled pixels relative to the control, not in the
                    // picture's own pixels. For the control at 347 and the tile at 352, the part
                    // starts at 352 - 347 = 5 and is 32 wide.
                    dc->DrawImage(d, int16_t(left - r.x), int16_t(top - r.y), uint16_t(right - left),
                                  uint16_t(bottom - top), int16_t(left), int16_t(top));
                    for (int y = top; y < bottom; y++)
                        for (int x = left; x < std::min(right, width); x++) {
                            compared++;
                            uint32_t got = At(x - tx, y - ty), want = whole[size_t(y) * width + x];
                            // The counter advances on mismatches alone, so at most three are
                            // described per rectangle while the total stays complete.
                            if (got != want && differing++ < 3)
                                ADD_FAILURE() << "quality " << quality << " rect " << r.x << "," << r.y << " "
                                              << r.w << "x" << r.h << " tile " << tx << "," << ty << " pixel "
                                              << x << "," << y << std::hex << " got " << got << " want " << want;
                        }
                }
            EXPECT_EQ(differing, 0) << "quality " << quality << " rect " << r.x << "," << r.y;
            // Guards against loops that compare nothing. The rectangle cut by the window still has
            // 53 of its 86 columns, and 53 * 8 = 424 exceeds half its area, 344.
            EXPECT_GT(compared, r.w * r.h / 2);
        }
    }
}

TEST_F(DrawContextTest, GradientFillPaintsAlongItsAxis)
{
    KXGradientStop stops[2] = {{0, 0xFF000000u, 0xFF000000u, 0xFF000000u / 65535}, {65535, 0xFFFFFFFFu, 0xFFFFFFFFu, 0}};
    KXGradientFill g = {};
    g.flags = 3;
    g.repeat = 1;
    g.stopCount = 2;
    g.origin = {0, 0};
    g.primary = {16, 0};
    g.secondary = {0, 16};
    g.ramp = stops;
    MakeDC(16, 2, 0);
    dc->SetGradientFill(&g);
    dc->FillRect({0, 0, 16, 2}, false);
    for (int x = 1; x < 16; x++)
        EXPECT_GE(At(x, 0) & 0xFF, At(x - 1, 0) & 0xFF) << x;
    // Pixel centres sample the 16-pixel axis at (x + 0.5) / 16. The first comes to about 8 and the
    // last to about 247, well clear of the limits 32 and 208.
    EXPECT_LT(At(0, 0) & 0xFF, 0x20u);
    EXPECT_GT(At(15, 0) & 0xFF, 0xD0u);
    // A gradient of kind 0 or without stops changes nothing.
    g.flags = 0;
    dc->SetForeground(kRed);
    dc->SetGradientFill(&g);
    dc->FillRect({0, 0, 16, 2}, false);
    // The ramp is grey throughout, so pure red can come only from the solid foreground.
    EXPECT_EQ(At(8, 1), 0xFFFF0000u);
}

TEST_F(DrawContextTest, LayerWithEffectsAnswersTrue)
{
    MakeDC(20, 20, 0);
    KXBitmapEffects e = {};
    e.mask = 1;
    // By the packing used in the mapping test this is size 8, with blend, spread and angle all 0.
    // The distance is 3.
    e.effects[KXeffectdropshadow] = {0xFF000000u, 8u << 7, 3, 0};
    EXPECT_TRUE(dc->BeginLayerWithEffects(e, {4, 4, 8, 8}));
    dc->SetForeground(kRed);
    dc->FillRect({4, 4, 8, 8}, false);
    // Closing the layer puts the square and its shadow on the pixels, so the checks have to follow
    // it. The square covers 4 to 11, which leaves (13, 13) to the shadow alone.
    dc->EndLayer();
    EXPECT_EQ(At(6, 6), 0xFFFF0000u);
    EXPECT_NE(At(13, 13) >> 24, 0u);  // the shadow below and right of the square
    EXPECT_EQ(dc->GetType(), 0u);
    EXPECT_EQ(dc->GetDepth(), 32u);
    EXPECT_EQ(dc->GetClipRegion(), nullptr);
}

TEST_F(DrawContextTest, FractionalTransformKeepsAntialiasing)
{
    Make(8, 8, 0);
    // The scale has to be on the graphics context before the drawing context is built over it,
    // which is why this test does not use MakeDC.
    KXGfxContextScale(context, 1.5f, 1.5f);
    dc = new KXGfxDrawContext(context);
    dc->SetQuality(0);  // asks for aliased drawing: refused under a scale of 1.5
    dc->SetForeground(kRed);
    dc->FillRect({0, 0, 3, 3}, false);  // device 0 .. 4.5
    EXPECT_EQ(At(3, 3), 0xFFFF0000u);
    // The edge at 4.5 covers half of column 4, so its alpha should lie near 128. Aliased drawing
    // would give 0 or 255.
    uint32_t edge = At(4, 1) >> 24;
    EXPECT_GT(edge, 0u);
    EXPECT_LT(edge, 255u);
}

TEST_F(DrawContextTest, ArcsAndPiesFollowTheEllipse)
{
    MakeDC(24, 16, 0);
    dc->SetQuality(1);
    dc->SetForeground(kRed);
    dc->FillArc({2, 2, 20, 12}, 10, 360, false);
    // The outline runs through half-pixel points, so compare the covered
    // area with the ellipse's and the pixels far inside and outside.
    double covered = 0;
    for (uint32_t p : pixels)
        covered += (p >> 24) / 255.0;
    // Summed alpha over 255 is the covered area in pixels. The radii are 10 and 6, so the target
    // is about 188.5 with a margin of about 5.7.
    EXPECT_NEAR(covered, M_PI * 10 * 6, M_PI * 10 * 6 * 0.03);
    EXPECT_EQ(At(12, 8), 0xFFFF0000u);
    EXPECT_EQ(At(3, 8), 0xFFFF0000u);
    EXPECT_EQ(At(3, 3), 0u);
    EXPECT_EQ(At(21, 13), 0u);

    // A quarter pie from 0 to 90 degrees lies in the upper right quadrant.
    MakeDC(20, 20, 0);
    dc->SetForeground(kRed);
    // Angles run anticlockwise on the screen from the positive x axis, although y grows downwards.
    // The centre is (10, 10), so one pixel in each quadrant settles the direction.
    dc->FillArc({0, 0, 20, 20}, 0, 90, false);
    EXPECT_EQ(At(13, 6), 0xFFFF0000u);
    EXPECT_EQ(At(6, 6), 0u);
    EXPECT_EQ(At(13, 13), 0u);
    EXPECT_EQ(At(6, 13), 0u);
}

// The blendDifference ink is drawn onto the card by the graphics library's
// own difference operator, and composited from a layer of its own by the
// ink's combiner: on every premultiplied source channel under every alpha,
// over opaque destination channels and translucent ones, the ink's pixel
// function and the combiner for opaque destinations store what the
// operator stores.
TEST(DrawContextInks, DifferenceInkRoundsAsTheLibrarysOperator)
{
    std::vector<uint32_t> source, destination;
    // Going through each alpha with every channel value up to it gives 32896 valid premultiplied
    // pairs, and five destinations for each make 164480 pixels.
    for (uint32_t sa = 0; sa < 256; sa++)
        for (uint32_t sc = 0; sc <= sa; sc++)
            for (uint32_t da : {255u, 255u, 255u, 200u, 31u}) {
                // The remainder by da + 1 keeps the destination channel at or below its alpha, as
                // premultiplied pixels require.
                uint32_t dc = (sc * 7 + sa * 3 + da) % (da + 1);
                source.push_back(sa << 24 | sc << 16 | (sa - sc) << 8 | sc / 2);
                destination.push_back(da << 24 | dc << 16 | (da - dc) << 8 | (dc * 3) % (da + 1));
            }
    // Rounds up to whole rows: 164480 / 512 is 321.25, so 322 rows. The tail is padded with
    // transparent source over opaque black.
    const int width = 512, height = int((source.size() + width - 1) / width);
    source.resize(size_t(width) * height, 0);
    destination.resize(size_t(width) * height, 0xFF000000u);
    std::vector<uint32_t> drawn = destination;
    cairo_surface_t *from = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(source.data()),
                                                                CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_surface_t *to = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(drawn.data()),
                                                              CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t *cr = cairo_create(to);
    cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE);
    cairo_set_source_surface(cr, from, 0, 0);
    cairo_paint(cr);
    // Cairo keeps the first error in the context, so one check after painting covers the calls
    // before it.
    EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
    cairo_destroy(cr);
    // Finishing flushes the drawing into the vector, which is read directly below.
    cairo_surface_finish(to);
    cairo_surface_destroy(to);
    cairo_surface_destroy(from);
    std::vector<uint32_t> opaque = destination;
    // Runs over the whole set, translucent destinations included; the comparison below ignores its
    // results where the destination alpha is not 255.
    KXInkCombiners[kKXInkCount + 48](opaque.data(), width * 4, source.data(), width * 4, width, height, 255);
    int failures = 0;
    for (size_t i = 0; i < drawn.size(); i++) {
        uint32_t d = destination[i], s = source[i];
        uint32_t pixel = KXInkPixelBlendDifference(d, s);
        bool opaque_destination = d >> 24 == 255;
        if ((pixel != drawn[i] || (opaque_destination && opaque[i] != drawn[i])) && failures++ < 5)
            ADD_FAILURE() << std::hex << "D " << d << " S " << s << " library " << drawn[i] << " pixel function "
                          << pixel << " combiner " << opaque[i];
    }
}

} // namespace
