/*
 * Renders a tiny graphics image into bitmaps and compares size, pixels and alpha flags exactly.
 * Each test builds a 2 x 1 premultiplied image, renders it through a transform or to a given size,
 * and releases it at the end. Rendering at twice the size repeats pixels without blending, which
 * makes exact comparison possible. The second test covers input that must be refused.
 */
#include "media/med_imagerender.h"

#include "graphics/library/gfx_image.h"
#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

const uint32_t R = 0xFFFF0000, B = 0xFF0000FF;

KXGfxImage *TwoPixels(std::vector<uint32_t> &words)
{
    // The row length is 8 bytes, two pixels of four. The image copies the raster, so it does not
    // depend on the vector afterwards.
    KXGfxRaster raster = {kKXGfxRasterPremultiplied, 2, 1, 8, words.data()};
    KXGfxImage *image = nullptr;
    EXPECT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    return image;
}

TEST(ImageRenderTest, ScaledFlippedAndFittedWithNearestPixels)
{
    // The second pixel is half transparent red, already premultiplied: red 0x80 under alpha 0x80.
    std::vector<uint32_t> words = {R, 0x80800000};
    KXGfxImage *image = TwoPixels(words);
    struct Case {
        KXGfxTransform transform;
        bool sized;
        uint32_t size[2];
        uint32_t width, height;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {KXGfxTransformMakeScale(2, 2), false, {0, 0}, 4, 2,
         {R, R, 0x80800000, 0x80800000, R, R, 0x80800000, 0x80800000}},
        // A mirror placed back at the origin.
        {KXGfxTransformMake(-1, 0, 0, 1, 2, 0), false, {0, 0}, 2, 1, {0x80800000, R}},
        // The identity fitted to a given size of 4 x 1.
        {KXGfxTransformMakeIdentity(), true, {4, 1}, 4, 1, {R, R, 0x80800000, 0x80800000}},
    };
    for (const Case &c : cases) {
        KXBitmap *bitmap = nullptr;
        ASSERT_TRUE(KXGfxImageRenderToBitmap(image, c.transform, 0, c.sized ? c.size : nullptr, &bitmap)) << c.width;
        EXPECT_EQ(bitmap->width, c.width);
        EXPECT_EQ(bitmap->height, c.height);
        EXPECT_EQ(kxtest::Words(bitmap), c.expected);
        EXPECT_TRUE(bitmap->has_transparency);
        EXPECT_TRUE(bitmap->has_partial_alpha);
        KXBitmapDestroy(bitmap);
    }
    KXGfxImageRelease(image);
}

TEST(ImageRenderTest, UnsoundSizesFail)
{
    std::vector<uint32_t> words = {R, B};
    KXGfxImage *image = TwoPixels(words);
    const float inf = std::numeric_limits<float>::infinity();
    // The finite scale asks for 2 x 40000 = 80000 pixels across. A refusal must leave the bitmap
    // pointer null.
    const KXGfxTransform bad[] = {KXGfxTransformMakeScale(inf, 1), KXGfxTransformMakeScale(NAN, 1),
                                  KXGfxTransformMakeScale(40000, 1)};
    for (const KXGfxTransform &t : bad) {
        KXBitmap *bitmap = nullptr;
        EXPECT_FALSE(KXGfxImageRenderToBitmap(image, t, 0, nullptr, &bitmap));
        EXPECT_EQ(bitmap, nullptr);
    }
    KXBitmap *bitmap = nullptr;
    EXPECT_FALSE(KXGfxImageRenderToBitmap(nullptr, KXGfxTransformMakeIdentity(), 0, nullptr, &bitmap));
    const uint32_t huge[2] = {40000, 1};
    EXPECT_FALSE(KXGfxImageRenderToBitmap(image, KXGfxTransformMakeIdentity(), 0, huge, &bitmap));
    KXGfxImageRelease(image);
}

}  // namespace
