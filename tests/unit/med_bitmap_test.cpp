#include "media/med_bitmap.h"

#include "graphics/library/gfx_image.h"
#include "media/med_jpeg.h"
#include "media/med_loader.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kxtest::MakeBitmap;

TEST(BitmapTest, EmptyBitmapCreatesCopiesAndConverts)
{
    KXBitmap *bitmap;
    ASSERT_TRUE(KXBitmapCreate(0, 0, &bitmap));
    EXPECT_EQ(bitmap->stride, 0u);
    KXBitmap *copy;
    ASSERT_TRUE(KXBitmapCopy(bitmap, &copy));
    KXBitmapCheckTransparency(copy);
    EXPECT_FALSE(copy->has_transparency);
    EXPECT_FALSE(copy->has_partial_alpha);
    KXIndexedBitmap *indexed;
    ASSERT_TRUE(KXBitmapToIndexedExact(bitmap, false, &indexed));
    EXPECT_EQ(indexed->color_count, 0u);
    KXIndexedBitmapDestroy(indexed);
    KXBitmapDestroy(copy);
    KXBitmapDestroy(bitmap);
}

TEST(BitmapTest, SizesPastThePixelCapOrStrideFail)
{
    KXBitmap *bitmap = nullptr;
    EXPECT_FALSE(KXBitmapCreate(0xFFFFFFFFu, 0xFFFFFFFFu, &bitmap));
    EXPECT_FALSE(KXBitmapCreate(0x40000000u, 1, &bitmap));
    uint64_t saved = KXbitmapmaxpixels;
    KXbitmapmaxpixels = 100;
    EXPECT_FALSE(KXBitmapCreate(11, 10, &bitmap));
    EXPECT_FALSE(KXBitmapCreate(0, 101, &bitmap));
    EXPECT_FALSE(KXBitmapCreate(101, 0, &bitmap));
    EXPECT_TRUE(KXBitmapCreate(10, 10, &bitmap));
    KXBitmapDestroy(bitmap);
    KXbitmapmaxpixels = saved;
}

TEST(BitmapTest, LargeBitmapsAreWholeWritableAndFreeLikeSmallOnes)
{
    // Sizes on both sides of where large pixel buffers are placed apart,
    // one of them not a whole number of 2 MB: every pixel is written and
    // read back, the bitmap is copied, turned sideways (which swaps its
    // buffer) and handed to an image, and every buffer is freed (the
    // sanitizers see any overrun or mismatched free).
    const uint32_t sizes[][2] = {{1024, 1023}, {1024, 1024}, {1024, 1025}, {1000, 1601}, {32767, 33}};
    for (const auto &size : sizes) {
        KXBitmap *bitmap = nullptr;
        ASSERT_TRUE(KXBitmapCreate(size[0], size[1], &bitmap));
        for (uint32_t y = 0; y < bitmap->height; y++) {
            uint32_t *row = KXBitmapRow(bitmap, y);
            for (uint32_t x = 0; x < bitmap->width; x++)
                row[x] = 0xFF000000u | (x * 7919u + y * 104729u);
        }
        KXBitmap *copy = nullptr;
        ASSERT_TRUE(KXBitmapCopy(bitmap, &copy));
        uint32_t last_x = size[0] - 1, last_y = size[1] - 1;
        EXPECT_EQ(KXBitmapRow(copy, last_y)[last_x], 0xFF000000u | (last_x * 7919u + last_y * 104729u));
        ASSERT_TRUE(KXBitmapApplyExifOrientation(copy, 6));
        EXPECT_EQ(copy->width, size[1]);
        KXBitmapDestroy(copy);
        KXImageFrame frame = {bitmap, 0, 1.0f, 1.0f};
        KXGfxImage *image = nullptr;
        ASSERT_TRUE(KXBitmapConvertToGfxImage(&frame, false, &image));
        uint32_t v = 0;
        ASSERT_TRUE(KXGfxImageGetPixel(image, int32_t(last_x), int32_t(last_y), &v));
        EXPECT_EQ(v, 0xFF000000u | (last_x * 7919u + last_y * 104729u));
        KXGfxImageRelease(image);
    }
}

TEST(BitmapTest, TransparencyFlags)
{
    struct Case {
        std::vector<uint32_t> words;
        bool transparency;
        bool partial;
    } cases[] = {
        {{0xFF000000, 0xFFFFFFFF}, false, false},
        {{0xFF000000, 0x00000000}, true, false},
        {{0x00FFFFFF, 0x80FF0000}, true, true},
        {{0x80FF0000, 0x00000000}, true, true},
    };
    for (const Case &c : cases) {
        KXBitmap *bitmap = MakeBitmap(2, 1, c.words);
        bool partial = false;
        EXPECT_EQ(KXBitmapGetTransparency(bitmap, &partial), c.transparency);
        EXPECT_EQ(partial, c.partial);
        KXBitmapDestroy(bitmap);
    }
    bool partial = true;
    EXPECT_FALSE(KXBitmapGetTransparency(nullptr, &partial));
    EXPECT_TRUE(partial);
}

TEST(BitmapTest, PremultiplyRoundTrip)
{
    EXPECT_EQ(KXPixelPremultiply(0x80FF0000), 0x80800000u);
    EXPECT_EQ(KXPixelUnpremultiply(0x80800000), 0x80FF0000u);
    EXPECT_EQ(KXPixelPremultiply(0x00FFFFFF), 0u);
    EXPECT_EQ(KXPixelUnpremultiply(0x00FFFFFF), 0u);
    EXPECT_EQ(KXPixelPremultiply(0xFF123456), 0xFF123456u);
    // Exact rounding of c * a / 255 for every channel value and alpha.
    for (uint32_t a = 1; a < 255; a += 7) {
        for (uint32_t c = 0; c < 256; c += 5) {
            uint32_t p = KXPixelPremultiply(a << 24 | c << 16 | c << 8 | c);
            uint32_t expected = (c * a + 127) / 255;
            ASSERT_EQ((p >> 16) & 0xFF, expected) << a << " " << c;
            ASSERT_EQ((p >> 8) & 0xFF, expected);
            ASSERT_EQ(p & 0xFF, expected);
        }
    }
    KXBitmap *opaque = MakeBitmap(1, 1, {0x80FF0000});
    opaque->has_transparency = 0;  // an opaque holder: nothing to do
    KXBitmapPremultiply(opaque);
    EXPECT_EQ(KXBitmapGetPixel(opaque, 0, 0), 0x80FF0000u);
    KXBitmapDestroy(opaque);
}

TEST(BitmapTest, GetPixelOutside)
{
    KXBitmap *bitmap = MakeBitmap(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 1, 1), 4u);
    EXPECT_EQ(KXBitmapGetPixel(bitmap, -1, 0), 0u);
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 2, 0), 0u);
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 0, 2), 0u);
    EXPECT_EQ(KXBitmapGetPixel(nullptr, 0, 0), 0u);
    KXBitmapDestroy(bitmap);
}

TEST(BitmapTest, BlitClipsBothSides)
{
    KXBitmap *source = MakeBitmap(3, 2, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006});
    KXBitmap *destination = MakeBitmap(2, 2, {0xFF0000AA, 0xFF0000AA, 0xFF0000AA, 0xFF0000AA});
    // A negative destination does not move the source origin.
    KXBitmapBlit(source, destination, 0, 0, -5, 0, 3, 2);
    EXPECT_EQ(KXBitmapGetPixel(destination, 0, 0), 0xFF000001u);
    EXPECT_EQ(KXBitmapGetPixel(destination, 1, 1), 0xFF000005u);
    // Source clipped at its right edge, destination at its bottom.
    KXBitmapBlit(source, destination, 2, 0, 0, 1, 5, 5);
    EXPECT_EQ(KXBitmapGetPixel(destination, 0, 1), 0xFF000003u);
    EXPECT_EQ(KXBitmapGetPixel(destination, 1, 1), 0xFF000005u);
    // Nothing at all when the block is off the destination.
    KXBitmapBlit(source, destination, 0, 0, 7, 7, 3, 2);
    KXBitmapBlit(source, destination, 0, 0, 0, 0, -3, 2);
    EXPECT_EQ(KXBitmapGetPixel(destination, 0, 0), 0xFF000001u);
    KXBitmapDestroy(source);
    KXBitmapDestroy(destination);
}

TEST(BitmapTest, CopyRectAndClear)
{
    KXBitmap *source = MakeBitmap(3, 2, {0xFF000001, 0x00000000, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006});
    KXBitmap *copy;
    ASSERT_TRUE(KXBitmapCopyRect(source, KXRectangleMake(1, 0, 2, 2), &copy));
    EXPECT_EQ(copy->width, 2u);
    EXPECT_EQ(KXBitmapGetPixel(copy, 0, 1), 0xFF000005u);
    EXPECT_TRUE(copy->has_transparency);
    KXBitmapClearRect(copy, KXRectangleMake(1, 1, 1, 1));
    EXPECT_EQ(KXBitmapGetPixel(copy, 1, 1), 0u);
    EXPECT_EQ(KXBitmapGetPixel(copy, 0, 1), 0xFF000005u);
    KXBitmapFill(copy, 0xFF112233);
    EXPECT_EQ(KXBitmapGetPixel(copy, 1, 1), 0xFF112233u);
    KXBitmapClear(copy);
    EXPECT_EQ(KXBitmapGetPixel(copy, 0, 0), 0u);
    EXPECT_TRUE(copy->has_transparency);
    KXBitmapDestroy(copy);
    KXBitmapDestroy(source);
}

TEST(BitmapTest, ExtractMask)
{
    std::vector<uint32_t> words(10 * 2, 0xFF000000);
    words[1] = 0x10000000;
    words[9] = 0x00000000;
    words[10] = 0x7F000000;
    KXBitmap *bitmap = MakeBitmap(10, 2, words);
    uint8_t mask[2][3];
    std::memset(mask, 0xEE, sizeof mask);
    KXBitmapExtractMask(bitmap, &mask[0][0], 3, 0x7F);
    EXPECT_EQ(mask[0][0], 0xBF);
    EXPECT_EQ(mask[0][1], 0x80);
    EXPECT_EQ(mask[0][2], 0xEE);  // beyond the last pixel's byte: untouched
    EXPECT_EQ(mask[1][0], 0x7F);
    EXPECT_EQ(mask[1][1], 0xC0);
    KXBitmapDestroy(bitmap);
}

TEST(BitmapTest, ExactIndexedConversion)
{
    // 256 opaque colours convert; one transparent pixel more does not.
    std::vector<uint32_t> words(257);
    for (uint32_t i = 0; i < 256; i++)
        words[i] = 0xFF000000 | i * 0x010101;
    words[256] = 0xFF000000;
    KXBitmap *bitmap = MakeBitmap(257, 1, words);
    KXIndexedBitmap *indexed;
    ASSERT_TRUE(KXBitmapToIndexedExact(bitmap, false, &indexed));
    EXPECT_EQ(indexed->color_count, 256u);
    EXPECT_EQ(indexed->pixels[256], 0);
    EXPECT_EQ(indexed->colors[5].red, 5 * 257);
    KXBitmap *back;
    ASSERT_TRUE(KXIndexedBitmapToBitmap(indexed, &back));
    EXPECT_EQ(0, std::memcmp(back->pixels, bitmap->pixels, 257 * 4));
    KXBitmapDestroy(back);
    KXIndexedBitmapDestroy(indexed);
    KXBitmapSetPixel(bitmap, 256, 0, 0);
    EXPECT_FALSE(KXBitmapToIndexedExact(bitmap, false, &indexed));
    // With transparent-to-zero the transparent pixel takes index 0.
    ASSERT_TRUE(KXBitmapToIndexedExact(bitmap, true, &indexed));
    EXPECT_EQ(indexed->pixels[256], 0);
    KXIndexedBitmapDestroy(indexed);
    KXBitmapDestroy(bitmap);

    KXBitmap *partial = MakeBitmap(2, 1, {0xFF000000, 0x80000000});
    EXPECT_FALSE(KXBitmapToIndexedExact(partial, false, &indexed));
    KXBitmapDestroy(partial);
}

TEST(BitmapTest, IndexedExpansionWithTransparentEntry)
{
    KXIndexedBitmap *indexed;
    ASSERT_TRUE(KXIndexedBitmapCreate(2, 1, &indexed));
    indexed->colors[0] = KXColorFromPixel(0xFF102030);
    indexed->color_count = 1;
    ASSERT_TRUE(KXIndexedBitmapAddTransparentIndex(indexed));
    EXPECT_EQ(indexed->transparent_index, 1u);
    EXPECT_EQ(indexed->color_count, 2u);
    EXPECT_EQ(indexed->colors[1].pixel, 0x00FFFFFFu);
    KXBitmap *bitmap;
    ASSERT_TRUE(KXIndexedBitmapToBitmap(indexed, &bitmap));
    EXPECT_FALSE(bitmap->has_transparency);
    KXBitmapDestroy(bitmap);
    indexed->pixels[1] = 1;
    ASSERT_TRUE(KXIndexedBitmapToBitmap(indexed, &bitmap));
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 0, 0), 0xFF102030u);
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 1, 0), 0u);
    EXPECT_TRUE(bitmap->has_transparency);
    EXPECT_FALSE(bitmap->has_partial_alpha);
    KXBitmapDestroy(bitmap);
    indexed->color_count = 256;
    indexed->transparent_index = KXnotransparentindex;
    EXPECT_FALSE(KXIndexedBitmapAddTransparentIndex(indexed));
    KXIndexedBitmapDestroy(indexed);
}

}  // namespace

namespace {

TEST(BitmapRasterTest, DescribeRasterByTransparencyAndForm)
{
    KXBitmap *opaque = MakeBitmap(3, 1, {0xFF000000, 0xFF102030, 0xFFFFFFFF});
    KXBitmap *clear = MakeBitmap(3, 1, {0xFF000000, 0x00000000, 0xFFFFFFFF});
    struct Case {
        KXBitmap *bitmap;
        bool premultiplied;
        uint32_t format;
    };
    const Case cases[] = {{opaque, false, kKXGfxRasterOpaque},
                          {opaque, true, kKXGfxRasterOpaque},
                          {clear, false, kKXGfxRasterStraight},
                          {clear, true, kKXGfxRasterPremultiplied}};
    for (const Case &c : cases) {
        KXGfxRaster raster;
        KXBitmapDescribeRaster(&raster, c.bitmap, c.premultiplied);
        EXPECT_EQ(raster.format, c.format);
        EXPECT_EQ(raster.width, 3u);
        EXPECT_EQ(raster.height, 1u);
        EXPECT_EQ(raster.stride, 12u);
        EXPECT_EQ(raster.pixels, c.bitmap->pixels);
    }
    KXBitmapDestroy(opaque);
    KXBitmapDestroy(clear);
}

TEST(BitmapRasterTest, RecordOverARaster)
{
    uint32_t pixels[6] = {};
    for (uint32_t format : {0u, 1u, 2u}) {
        KXGfxRaster raster = {format, 2, 2, 12, pixels};
        KXBitmap record = {};
        KXBitmapFromRaster(&record, raster);
        EXPECT_EQ(record.width, 2u);
        EXPECT_EQ(record.height, 2u);
        EXPECT_EQ(record.stride, 12u);
        EXPECT_EQ(record.pixels, reinterpret_cast<uint8_t *>(pixels));
        EXPECT_EQ(record.has_transparency != 0, format != 0);
        EXPECT_EQ(record.has_partial_alpha != 0, format != 0);
    }
}

TEST(BitmapRasterTest, ConvertingHandsThePixelsToAnImage)
{
    // Straight pixels are premultiplied on the way in: red 255 at alpha 128
    // is 128 (255 x 128 / 255), 0x40 at alpha 0xC0 is 0x30.
    struct Case {
        std::vector<uint32_t> words;
        bool premultiplied;
        std::vector<uint32_t> expected;
        bool opaque;
    };
    const Case cases[] = {
        {{0x80FF0000, 0xC0404040, 0xFF00FF00}, false, {0x80800000, 0xC0303030, 0xFF00FF00}, false},
        {{0x80800000, 0x00000000, 0xFF00FF00}, true, {0x80800000, 0x00000000, 0xFF00FF00}, false},
        {{0xFF123456, 0xFF000000, 0xFFFFFFFF}, false, {0xFF123456, 0xFF000000, 0xFFFFFFFF}, true},
    };
    for (const Case &c : cases) {
        KXImageFrame frame = {MakeBitmap(3, 1, c.words), 0, 1.0f, 1.0f};
        uint8_t *pixels = frame.bitmap->pixels;
        KXGfxImage *image = nullptr;
        ASSERT_TRUE(KXBitmapConvertToGfxImage(&frame, c.premultiplied, &image));
        EXPECT_EQ(frame.bitmap, nullptr);
        EXPECT_EQ(KXGfxImageIsOpaque(image), c.opaque);
        KXGfxRaster raster;
        ASSERT_TRUE(KXGfxImageGetRaster(image, &raster));
        EXPECT_EQ(raster.pixels, pixels);  // adopted, not copied
        for (uint32_t x = 0; x < 3; x++) {
            uint32_t v = 0;
            ASSERT_TRUE(KXGfxImageGetPixel(image, int32_t(x), 0, &v));
            EXPECT_EQ(v, c.expected[x]) << x;
        }
        KXGfxImageRelease(image);
    }
    KXImageFrame empty = {nullptr, 0, 1.0f, 1.0f};
    KXGfxImage *image = nullptr;
    EXPECT_FALSE(KXBitmapConvertToGfxImage(&empty, false, &image));
    // A bitmap the library cannot take stays with the frame.
    KXImageFrame wide = {nullptr, 0, 1.0f, 1.0f};
    ASSERT_TRUE(KXBitmapCreate(40000, 1, &wide.bitmap));
    EXPECT_FALSE(KXBitmapConvertToGfxImage(&wide, false, &image));
    EXPECT_NE(wide.bitmap, nullptr);
    KXBitmapDestroy(wide.bitmap);
}

}  // namespace
