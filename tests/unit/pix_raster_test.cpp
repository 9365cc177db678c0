/*
 * Checks pixel, raster, region and text conversion helpers against hand-worked results. The raster
 * tests wrap small local buffers in a raster description, run one helper over them and compare the
 * pixels afterwards, so clipping, strides and rounding show up as exact values. The region and
 * text tests work on objects the library allocates, which the test itself must destroy or
 * deallocate.
 */
#include "graphics/pixels/pix_raster.h"

#include "foundation/fnd_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Divides by 255 and rounds to nearest, giving the expected channel values independently of the
// helpers: R(128 * 128) is 16384 / 255 = 64.25, so 64.
uint32_t R(uint32_t x) { return uint32_t(std::floor(x / 255.0 + 0.5)); }

TEST(PixelHelpers, Premultiply)
{
    EXPECT_EQ(KXColorPremultiply(0x80FF8040), (0x80u << 24) | (R(255 * 128) << 16) | (R(128 * 128) << 8) | R(64 * 128));
    EXPECT_EQ(KXColorPremultiply(0xFF123456), 0xFF123456u);
    EXPECT_EQ(KXColorPremultiply(0x00FFFFFF), 0u);
}

TEST(RasterHelpers, ClearRectIsClippedToTheRaster)
{
    std::vector<uint32_t> pixels(4 * 3, 0xFFFFFFFFu);
    KXGfxRaster raster = {kKXGfxRasterOpaque, 4, 3, 16, pixels.data()};
    // The rectangle is x, y, width, height: columns -2 to 1 and rows 1 to 10 clip to columns 0 to
    // 1 and rows 1 to 2.
    KXRasterClearRect(&raster, {-2, 1, 4, 10});
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(pixels[y * 4 + x], (y >= 1 && x < 2) ? 0u : 0xFFFFFFFFu) << x << "," << y;
    KXRasterClearRect(&raster, {10, 10, 5, 5});  // outside: nothing
    EXPECT_EQ(pixels[0], 0xFFFFFFFFu);
}

TEST(RasterHelpers, ApplyMaskOutsideClearsAndSetsFormat)
{
    std::vector<uint32_t> pixels(3 * 3, 0xFF804020u);
    std::vector<uint8_t> mask(2 * 2, 200);
    KXGfxRaster raster = {kKXGfxRasterOpaque, 3, 3, 12, pixels.data()};
    KXGfxRaster m = {kKXGfxRasterAlpha, 2, 2, 2, mask.data()};
    // At (5, 5) the 2x2 mask misses the 3x3 raster altogether, and pixels without mask coverage
    // become 0. The format must change even so, as the pixels are no longer opaque.
    KXRasterApplyMask(&raster, m, 5, 5);
    for (uint32_t p : pixels)
        EXPECT_EQ(p, 0u);
    EXPECT_EQ(raster.format, uint32_t(kKXGfxRasterPremultiplied));
}

TEST(RasterHelpers, ApplyMaskAtNegativeOffsetReadsFromItsInnerPart)
{
    // A 4x5 mask at (-2, -3): its column 2 and row 3 land on raster pixel
    // (0, 0); each byte is 10 * row + column.
    std::vector<uint8_t> mask(4 * 5);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 4; x++)
            mask[y * 4 + x] = uint8_t(100 + 10 * y + x);
    std::vector<uint32_t> pixels(3 * 3, 0xFFFFFFFFu);
    KXGfxRaster raster = {kKXGfxRasterOpaque, 3, 3, 12, pixels.data()};
    KXGfxRaster m = {kKXGfxRasterAlpha, 4, 5, 4, mask.data()};
    KXRasterApplyMask(&raster, m, -2, -3);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++) {
            bool inside = x < 2 && y < 2;
            // Raster pixel (0, 0) takes mask row 3, column 2, which is 100 + 30 + 2 = 132. The
            // largest mask byte, 143, still fits in 8 bits.
            uint32_t a = inside ? uint32_t(100 + 10 * (y + 3) + (x + 2)) : 0;
            uint32_t c = R(255 * a);
            EXPECT_EQ(pixels[y * 3 + x], inside ? (a << 24 | c << 16 | c << 8 | c) : 0u) << x << "," << y;
        }
}

TEST(RasterHelpers, MultiplyByAlphaMask)
{
    uint32_t pixels[4] = {0xFF804020, 0xFF804020, 0xFF804020, 0x80402010};
    uint8_t mask[4] = {128, 0, 255, 128};
    KXRasterMultiplyByAlphaMask(pixels, 16 + 3, mask, 4, 4, 1);
    EXPECT_EQ(pixels[0], 0x80402010u);
    EXPECT_EQ(pixels[1], 0u);
    EXPECT_EQ(pixels[2], 0xFF804020u);
    // The colour channels are scaled by 128 / 255, but the expected alpha is the mask's 0x80, not
    // the product 0x40 of the two alphas.
    EXPECT_EQ(pixels[3], 0x80201008u);
}

TEST(RasterHelpers, AlphaToMonoMaskAndBack)
{
    const uint8_t alphas[10] = {0, 200, 128, 129, 255, 10, 130, 250, 127, 255};
    uint32_t pixels[10];
    for (int i = 0; i < 10; i++)
        pixels[i] = uint32_t(alphas[i]) << 24;
    // Filled with ones and zeros beforehand, so that the six unused bits of the second byte must
    // be cleared too.
    uint8_t bits[2] = {0xEE, 0xEE};
    KXAlphaToMonoMask(pixels, 40, bits, 2, 10, 1, 128);
    // The leftmost pixel is the highest bit, and alpha must exceed the threshold: 128 gives 0, 129
    // gives 1, so the first eight make 01011011.
    EXPECT_EQ(bits[0], 0x5B);
    EXPECT_EQ(bits[1], 0x40);

    uint32_t colours[10];
    for (int i = 0; i < 10; i++)
        colours[i] = 0x40000000u | uint32_t(i + 1);
    const uint8_t mono[2] = {0xB0, 0xC0};
    // The second 2 skips two mask bits: pixel 0 reads bit 2 of 0xB0, and pixels 6 and 7 read the
    // top two bits of 0xC0. Set bits make the pixel opaque with its colour kept; clear bits zero
    // it whole.
    KXMonoMaskToAlpha(colours, 40, mono, 2, 2, 10, 1);
    for (int i = 0; i < 10; i++) {
        bool on = i == 0 || i == 1 || i == 6 || i == 7;
        EXPECT_EQ(colours[i], on ? (0xFF000000u | uint32_t(i + 1)) : 0u) << i;
    }
}

TEST(RasterHelpers, ExtractAlphaRowByRow)
{
    uint32_t pixels[2 * 3] = {0x10000000, 0x20000000, 0, 0x30000000, 0x40000000, 0};
    uint8_t mask[2 * 4] = {};
    // Rows are 12 bytes apart in the pixels and 4 in the mask, so the second row starts at pixel 3
    // and at mask byte 4.
    KXRasterExtractAlpha(pixels, 12, mask, 4, 2, 2);
    EXPECT_EQ(mask[0], 0x10);
    EXPECT_EQ(mask[1], 0x20);
    EXPECT_EQ(mask[4], 0x30);
    EXPECT_EQ(mask[5], 0x40);
}

bool CountRects(void *user_data, const KXRectangle *r)
{
    static_cast<std::vector<KXRectangle> *>(user_data)->push_back(*r);
    return true;
}

TEST(RegionHelpers, NoRegionAndUnion)
{
    KXRectangle none = KXRegionGetBounds(nullptr);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.width, 0);
    EXPECT_TRUE(KXRegionIsEmpty(nullptr));
    EXPECT_FALSE(KXRegionSetEmpty(nullptr));

    KXRegion *a = nullptr, *b = nullptr, *target = nullptr;
    ASSERT_TRUE(KXRegionCreate(&a) && KXRegionCreate(&b) && KXRegionCreate(&target));
    ASSERT_TRUE(KXRegionSetRect(a, {-10, -5, 10, 5}));
    ASSERT_TRUE(KXRegionIncludeRect(b, {20, 20, 4, 4}));
    ASSERT_TRUE(KXRegionUnion(target, a, b));
    KXRectangle bounds = KXRegionGetBounds(target);
    EXPECT_EQ(bounds.x, -10);
    EXPECT_EQ(bounds.y, -5);
    // From -10 to 20 + 4 = 24 is 34 wide; the gap between the two rectangles counts in the bounds,
    // though they stay separate in the list.
    EXPECT_EQ(bounds.width, 34);
    EXPECT_EQ(bounds.height, 29);
    std::vector<KXRectangle> rects;
    EXPECT_TRUE(KXRegionForEachRect(target, CountRects, &rects));
    EXPECT_EQ(rects.size(), 2u);
    // a is untouched by the union.
    EXPECT_EQ(KXRegionGetBounds(a).width, 10);

    ASSERT_TRUE(KXRegionIncludeTransformedRect(a, KXGfxTransformMakeScale(2, 2), {1, 1, 2, 2}));
    KXRectangle grown = KXRegionGetBounds(a);
    EXPECT_EQ(grown.x, -10);
    // Scaling by 2 turns {1, 1, 2, 2} into {2, 2, 4, 4}, so the right edge moves from 0 to 6 and
    // the width to 16.
    EXPECT_EQ(grown.width, 16);
    EXPECT_EQ(grown.height, 11);
    KXRegionDestroy(a);
    KXRegionDestroy(b);
    KXRegionDestroy(target);
}

TEST(TextHolders, AnsiToWideAndBack)
{
    KXWideTextHolder w = KXAnsiToWide("abc", 3);
    ASSERT_NE(w.text, nullptr);
    EXPECT_EQ(w.text[0], 'a');
    EXPECT_EQ(w.text[2], 'c');
    KXMemoryDeallocate(w.text);

    // 0x80 is the euro sign in the system code page.
    KXWideTextHolder euro = KXAnsiToWide("\x80x", -1);
    ASSERT_NE(euro.text, nullptr);
    EXPECT_EQ(euro.text[0], 0x20AC);
    // The length -1 reads up to the terminator, and the result must be terminated as well, since
    // the conversion back takes no length.
    EXPECT_EQ(euro.text[2], 0);
    KXAnsiTextHolder back = KXWideToAnsi(euro.text);
    ASSERT_NE(back.text, nullptr);
    EXPECT_STREQ(back.text, "\x80x");
    KXMemoryDeallocate(back.text);
    KXMemoryDeallocate(euro.text);

    const uint16_t cjk[] = {0x4E2D, 'a', 0};
    KXAnsiTextHolder q = KXWideToAnsi(cjk);
    // A character the code page cannot hold becomes a question mark, and the text after it still
    // converts.
    EXPECT_STREQ(q.text, "?a");
    KXMemoryDeallocate(q.text);
}

} // namespace
