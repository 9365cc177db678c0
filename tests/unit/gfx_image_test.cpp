/*
 * Checks how images take in rasters, who owns the pixels afterwards and which descriptions are
 * refused. The ways of creating one differ in ownership: a copy is independent of the caller, a
 * reference reads the caller's memory, and an adopted block is freed by the image. Each test reads
 * back through the pixel and raster getters, then drops its reference. Buffers passed without a
 * copy must outlive the image.
 */
#include "graphics/library/gfx_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The values are filled in by position, so they must stay in the order of the fields of
// KXGfxRaster.
KXGfxRaster Raster(uint32_t format, uint32_t w, uint32_t h, uint32_t stride, void *pixels)
{
    return {format, w, h, stride, pixels};
}

// Format 2 is converted to format 1, which needs new pixels, so both modes tried must leave the
// caller's buffer untouched. Red 255 at alpha 128 becomes 128, and a pixel with alpha 0 loses its
// colour altogether.
TEST(GfxImage, StraightAlphaIsPremultipliedAndNeverReferenced)
{
    std::vector<uint32_t> pixels = {0x80FF0000u, 0xFF102030u, 0x00FFFFFFu, 0x40FF8001u};
    for (int mode : {0, 2}) {
        KXGfxImage *image = nullptr;
        ASSERT_TRUE(KXGfxImageCreateWithRaster(Raster(2, 2, 2, 8, pixels.data()), mode, &image));
        uint32_t v = 0;
        ASSERT_TRUE(KXGfxImageGetPixel(image, 0, 0, &v));
        EXPECT_EQ(v, 0x80800000u);
        ASSERT_TRUE(KXGfxImageGetPixel(image, 1, 0, &v));
        EXPECT_EQ(v, 0xFF102030u);
        ASSERT_TRUE(KXGfxImageGetPixel(image, 0, 1, &v));
        EXPECT_EQ(v, 0u);
        // Each channel round(c * a / 255): 255*64/255 = 64, 128*64/255 = 32.1, 1*64/255 = 0.25.
        ASSERT_TRUE(KXGfxImageGetPixel(image, 1, 1, &v));
        EXPECT_EQ(v, 0x40402000u);
        KXGfxRaster r;
        ASSERT_TRUE(KXGfxImageGetRaster(image, &r));
        EXPECT_EQ(r.format, 1u);
        EXPECT_NE(r.pixels, pixels.data());
        EXPECT_EQ(pixels[0], 0x80FF0000u);
        KXGfxImageRelease(image);
    }
}

TEST(GfxImage, ReferenceSharesTheCallersPixels)
{
    std::vector<uint32_t> pixels(6, 0xFF00FF00u);
    KXGfxImage *image = nullptr;
    ASSERT_TRUE(KXGfxImageCreateWithRasterNoCopy(Raster(0, 2, 3, 8, pixels.data()), &image));
    // Written after the image exists: index 5 is row 2 * 2 pixels + column 1, so the read at (1,
    // 2) sees the new value only if the memory is shared.
    pixels[5] = 0xFF0000FFu;
    uint32_t v;
    ASSERT_TRUE(KXGfxImageGetPixel(image, 1, 2, &v));
    EXPECT_EQ(v, 0xFF0000FFu);
    EXPECT_TRUE(KXGfxImageIsOpaque(image));
    EXPECT_FALSE(KXGfxImageHasPartialAlpha(image));
    // Valid columns are 0 and 1 and valid rows 0 to 2, so these are the first positions outside on
    // three sides.
    EXPECT_FALSE(KXGfxImageGetPixel(image, -1, 0, &v));
    EXPECT_FALSE(KXGfxImageGetPixel(image, 2, 0, &v));
    EXPECT_FALSE(KXGfxImageGetPixel(image, 0, 3, &v));
    KXGfxRaster r;
    ASSERT_TRUE(KXGfxImageGetRaster(image, &r));
    EXPECT_EQ(r.format, 0u);
    EXPECT_EQ(KXGfxImageGetWidth(image), 2);
    EXPECT_EQ(KXGfxImageGetHeight(image), 3);
    KXGfxImageRelease(image);  // must not free the vector's memory
}

TEST(GfxImage, CopyIsIndependentAndRowsFollowTheStride)
{
    // Stride of 3 pixels for a 2-pixel-wide raster.
    std::vector<uint32_t> pixels = {1, 2, 99, 3, 4, 99};
    KXGfxImage *image = nullptr;
    ASSERT_TRUE(KXGfxImageCreateWithRasterCopy(Raster(1, 2, 2, 12, pixels.data()), &image));
    // A stride of 12 bytes is 3 pixels, so index 3 starts the second row. The image still reads 3
    // there, not 77, because it has its own copy, and the 99s are padding that must not show up as
    // pixels.
    pixels[3] = 77;
    uint32_t v;
    ASSERT_TRUE(KXGfxImageGetPixel(image, 0, 1, &v));
    EXPECT_EQ(v, 3u);
    ASSERT_TRUE(KXGfxImageGetPixel(image, 1, 1, &v));
    EXPECT_EQ(v, 4u);
    KXGfxImageRelease(image);
}

TEST(GfxImage, AdoptedBlockIsFreedWithTheLastReference)
{
    // The block must come from malloc and is not freed here, because the image takes it over.
    // After the retain and first release one reference is left, so the alpha scan still reads live
    // memory.
    uint32_t *block = static_cast<uint32_t *>(std::malloc(16));
    for (int i = 0; i < 4; i++)
        block[i] = 0x80808080u;
    KXGfxImage *image = nullptr;
    ASSERT_TRUE(KXGfxImageCreateWithRasterAndRelease(Raster(1, 2, 2, 8, block), &image));
    KXGfxImageRetain(image);
    KXGfxImageRelease(image);
    EXPECT_TRUE(KXGfxImageHasPartialAlpha(image));
    KXGfxImageRelease(image);  // LeakSanitizer reports the block if this does not free it
}

TEST(GfxImage, AlphaImages)
{
    uint8_t alphas[8] = {0, 255, 0, 0, 10, 20, 0, 0};  // stride 4 for width 2
    KXGfxImage *image = nullptr;
    ASSERT_TRUE(KXGfxImageCreateWithRasterCopy(Raster(3, 2, 2, 4, alphas), &image));
    uint32_t v;
    ASSERT_TRUE(KXGfxImageGetPixel(image, 1, 1, &v));
    // Found at 1 * 4 + 1 = index 5. An alpha image returns the bare byte, not a value shifted into
    // the alpha position.
    EXPECT_EQ(v, 20u);
    EXPECT_TRUE(KXGfxImageHasPartialAlpha(image));
    KXGfxRaster r;
    ASSERT_TRUE(KXGfxImageGetRaster(image, &r));
    EXPECT_EQ(r.format, 3u);
    KXGfxImageRelease(image);
}

TEST(GfxImage, MisdescribedRastersAreRefused)
{
    uint32_t pixels[4] = {};
    KXGfxImage *image = nullptr;
    EXPECT_FALSE(KXGfxImageCreateWithRasterCopy(Raster(4, 1, 1, 4, pixels), &image));       // format
    EXPECT_FALSE(KXGfxImageCreateWithRasterCopy(Raster(1, 2, 1, 4, pixels), &image));       // stride < row
    EXPECT_FALSE(KXGfxImageCreateWithRasterCopy(Raster(1, 1, 1, 4, nullptr), &image));      // no pixels
    EXPECT_FALSE(KXGfxImageCreateWithRasterCopy(Raster(1, 1, 1, 6, pixels), &image));       // odd stride
    // The stride is exactly 40000 * 4, so the width alone is the reason for refusal.
    EXPECT_FALSE(KXGfxImageCreateWithRasterCopy(Raster(1, 40000, 1, 160000, pixels), &image));  // too wide
    EXPECT_EQ(image, nullptr);
    EXPECT_FALSE(KXGfxImageIsValid(nullptr));
    // Nonzero to begin with, so the zero below shows that the size is written even for a null
    // image.
    float w = 1, h = 1;
    KXGfxImageGetSize(nullptr, &w, &h);
    EXPECT_EQ(w, 0.0f);
    EXPECT_FALSE(KXGfxImageHasPartialAlpha(nullptr));
}

TEST(GfxImage, PartialAlphaScan)
{
    std::vector<uint32_t> pixels = {0xFF000000u, 0x00000000u, 0xFFFFFFFFu, 0x00000000u};
    KXGfxImage *image = nullptr;
    ASSERT_TRUE(KXGfxImageCreateWithRasterNoCopy(Raster(1, 2, 2, 8, pixels.data()), &image));
    // Fully clear and fully opaque pixels do not count as partial. Changing one shared pixel to
    // alpha 1 must then turn the answer, so the result of an earlier scan cannot simply be kept.
    EXPECT_FALSE(KXGfxImageHasPartialAlpha(image));
    pixels[3] = 0x01000000u;
    EXPECT_TRUE(KXGfxImageHasPartialAlpha(image));
    KXGfxImageRelease(image);
}

} // namespace
