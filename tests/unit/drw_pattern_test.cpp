#include "graphics/draw/drw_pattern.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

KXPattern *RasterPattern(uint32_t width, uint32_t height, uint32_t pixel, float scale)
{
    std::vector<uint32_t> pixels(width * height, pixel);
    KXGfxRaster raster = {pixel >> 24 == 255 ? uint32_t(kKXGfxRasterOpaque) : uint32_t(kKXGfxRasterPremultiplied),
                          width, height, width * 4, pixels.data()};
    KXPattern *pattern = nullptr;
    EXPECT_TRUE(KXPatternCreateWithRaster(raster, scale, 2, &pattern));
    return pattern;
}

TEST(Pattern, RasterPatternLocksItsCopy)
{
    KXPattern *pattern = RasterPattern(3, 2, 0xFF102030, 2.0f);
    ASSERT_NE(pattern, nullptr);
    EXPECT_TRUE(KXPatternIsOpaque(pattern));
    uint32_t w = 0, h = 0, q = 0;
    EXPECT_TRUE(KXPatternGetTileSize(pattern, &w, &h));
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(h, 4u);
    EXPECT_TRUE(KXPatternGetResizeQuality(pattern, &q));
    EXPECT_EQ(q, 2u);
    KXGfxImage *image = nullptr;
    KXGfxTransform t;
    ASSERT_TRUE(KXPatternLockImage(pattern, KXGfxTransformMakeScale(3, 3), &image, &t));
    EXPECT_EQ(KXGfxImageGetWidth(image), 3);
    EXPECT_FLOAT_EQ(t.a, 2.0f);
    uint32_t value = 0;
    EXPECT_TRUE(KXGfxImageGetPixel(image, 2, 1, &value));
    EXPECT_EQ(value, 0xFF102030u);
    // The lock holds its own reference: the pattern may go first.
    KXPatternRelease(pattern);
    EXPECT_EQ(KXGfxImageGetHeight(image), 2);
    KXGfxImageRelease(image);

    EXPECT_FALSE(KXPatternIsOpaque(nullptr));
    EXPECT_FALSE(KXPatternGetTileSize(nullptr, &w, &h));
    EXPECT_FALSE(KXPatternLockImage(nullptr, KXGfxTransformMakeIdentity(), &image, &t));
    EXPECT_EQ(image, nullptr);
}

TEST(Pattern, RotatedTileSizeRoundsUp)
{
    KXPattern *pattern = RasterPattern(10, 10, 0x80404040, 1.0f);
    ASSERT_NE(pattern, nullptr);
    EXPECT_FALSE(KXPatternIsOpaque(pattern));
    pattern->transform = KXGfxTransformMakeRotation(45);
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(KXPatternGetTileSize(pattern, &w, &h));
    EXPECT_EQ(w, 15u);
    EXPECT_EQ(h, 15u);
    KXPatternRelease(pattern);
}

// Stand-ins for image objects: an id names the image of the same number.
int gMade = 0;
KXImage *FakeImages[3] = {reinterpret_cast<KXImage *>(0x1000), reinterpret_cast<KXImage *>(0x2000), nullptr};
KXImage *Resolve(KXObject *, uint32_t id) { return id < 3 ? FakeImages[id] : nullptr; }
bool Create(KXImage *, KXPattern **out)
{
    gMade++;
    *out = RasterPattern(2, 2, 0xFFFFFFFF, 1.0f);
    return *out != nullptr;
}

TEST(PatternCache, SharedPerImageAndFreedWithItsLastUser)
{
    ASSERT_TRUE(KXPatternCacheOpen());
    KXPatternImageHooks saved = KXpatternimagehooks;
    KXpatternimagehooks = {Resolve, Create};
    gMade = 0;

    KXPattern *a = KXpatterncache->Acquire(0, nullptr);
    KXPattern *b = KXpatterncache->Acquire(0, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(gMade, 1);
    KXPattern *other = KXpatterncache->Acquire(1, nullptr);
    EXPECT_NE(other, a);
    EXPECT_EQ(KXpatterncache->Acquire(2, nullptr), nullptr);  // names no image

    // A pattern the cache does not hold stays in its slot.
    KXPattern *foreign = RasterPattern(1, 1, 0, 1.0f);
    KXPattern *slot = foreign;
    KXpatterncache->Release(&slot);
    EXPECT_EQ(slot, foreign);
    KXPatternRelease(foreign);

    KXPattern *shared = KXPatternRetain(a);  // watch the shared pattern's count
    KXpatterncache->Release(&b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(shared->references, 2u);  // the entry's and ours
    KXpatterncache->Release(&a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(shared->references, 1u);  // the entry went and released it
    KXPatternRelease(shared);
    // The entry went with its last user: acquiring again makes a new pattern.
    KXPattern *again = KXpatterncache->Acquire(0, nullptr);
    EXPECT_EQ(gMade, 3);
    KXpatterncache->Release(&again);

    KXpatternimagehooks = saved;
    KXPatternCacheClose();  // drops the entry still held for image 1
    EXPECT_EQ(KXpatterncache, nullptr);
}

} // namespace
