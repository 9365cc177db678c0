#include "graphics/draw/drw_pattern.h"

#include "media/med_imagerep.h"
#include "tests/support/image_stream.h"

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

// ---- patterns over image representations ------------------------------------

namespace {

// A representation of 10 x 10 logical pixels held at densities 1 and 2: a
// lock at density 2 or more answers the 20 x 20 frame. Each frame's pixels
// are given per row from left to right.
class TwoDensityRep : public KXImageRep {
public:
    TwoDensityRep(uint32_t w, uint32_t h, std::vector<uint32_t> low, std::vector<uint32_t> high)
        : w(w), h(h), low(low), high(high)
    {
    }
    uint32_t GetType() override { return 2; }
    uint32_t GetCompression() override { return 0; }
    uint32_t GetFrameCount() override { return 1; }
    bool LockBitmapFrame(uint32_t, float, KXImageFrame **) override { return false; }
    void UnlockBitmapFrame(uint32_t, KXImageFrame *) override {}
    bool LockImageFrame(uint32_t index, float density, KXGfxImageFrame *frame) override
    {
        asked.push_back(density);
        if (index != 0 || fail)
            return false;
        bool two = density >= 2.0f;
        std::vector<uint32_t> &words = two ? high : low;
        uint32_t scale = two ? 2 : 1;
        KXGfxRaster raster = {kKXGfxRasterOpaque, w * scale, h * scale, w * scale * 4, words.data()};
        EXPECT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &frame->image));
        frame->duration = 0;
        frame->x_density = float(scale);
        frame->y_density = float(scale);
        locks++;
        return true;
    }
    void UnlockImageFrame(uint32_t, KXGfxImageFrame *frame) override
    {
        KXGfxImageRelease(frame->image);
        locks--;
    }
    bool GetGeometry(uint32_t *width, uint32_t *height) override
    {
        *width = w;
        *height = h;
        return true;
    }
    uint32_t w, h;
    std::vector<uint32_t> low, high;
    std::vector<float> asked;
    int locks = 0;
    bool fail = false;
};

void ExpectTransform(const KXGfxTransform &t, const KXGfxTransform &expected)
{
    const float got[6] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
    const float want[6] = {expected.a, expected.b, expected.c, expected.d, expected.tx, expected.ty};
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(got[i], want[i], 1e-5) << i;
}

TEST(PatternOverRep, TileSizeFromTheNaturalSize)
{
    TwoDensityRep *rep = new TwoDensityRep(10, 10, std::vector<uint32_t>(100), std::vector<uint32_t>(400));
    KXImageRep::Retain(rep);
    KXPattern *pattern = nullptr;
    ASSERT_TRUE(KXPatternCreateWithImageRep(rep, KXGfxTransformMakeRotation(45), 0, &pattern));
    EXPECT_EQ(rep->references, 2u);
    EXPECT_FALSE(KXPatternIsOpaque(pattern));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(KXPatternGetTileSize(pattern, &w, &h));
    EXPECT_EQ(w, 15u);  // 10 x sqrt(2) = 14.14, rounded up
    EXPECT_EQ(h, 15u);
    KXPatternRelease(pattern);
    EXPECT_EQ(rep->references, 1u);
    // A mirrored picture keeps its size.
    ASSERT_TRUE(KXPatternCreateWithImageRep(rep, KXGfxTransformMake(-1, 0, 0, 2, 10, 0), 0, &pattern));
    ASSERT_TRUE(KXPatternGetTileSize(pattern, &w, &h));
    EXPECT_EQ(w, 10u);
    EXPECT_EQ(h, 20u);
    KXPatternRelease(pattern);
    EXPECT_FALSE(KXPatternCreateWithImageRep(nullptr, KXGfxTransformMakeIdentity(), 0, &pattern));
    KXImageRep::Release(rep);
}

TEST(PatternOverRep, AxisAlignedPatternsDrawTheFrameAtItsDensity)
{
    TwoDensityRep *rep = new TwoDensityRep(10, 10, std::vector<uint32_t>(100, 0xFF0000FF),
                                           std::vector<uint32_t>(400, 0xFFFF0000));
    KXImageRep::Retain(rep);
    KXPattern *pattern = nullptr;
    KXGfxTransform placement = KXGfxTransformMake(1.5f, 0, 0, 1.5f, 3, 4);
    ASSERT_TRUE(KXPatternCreateWithImageRep(rep, placement, 2, &pattern));
    struct Case {
        float drawing;
        float density;
        int32_t side;
        float scale;
    };
    // The density asked is the pattern scale times the drawing scale; the
    // frame's pixels come back to image units through 1 / its density.
    const Case cases[] = {{1.0f, 1.5f, 10, 1.5f}, {2.0f, 3.0f, 20, 0.75f}, {0.5f, 0.75f, 10, 1.5f}};
    for (const Case &c : cases) {
        rep->asked.clear();
        KXGfxImage *image = nullptr;
        KXGfxTransform t;
        ASSERT_TRUE(KXPatternLockImage(pattern, KXGfxTransformMakeScale(c.drawing, c.drawing), &image, &t));
        EXPECT_EQ(rep->asked, std::vector<float>{c.density});
        EXPECT_EQ(KXGfxImageGetWidth(image), c.side);
        ExpectTransform(t, KXGfxTransformMake(c.scale, 0, 0, c.scale, 3, 4));
        EXPECT_EQ(rep->locks, 0);  // the frame is unlocked; the image stays the caller's
        KXPatternUnlockImage(pattern, image);
    }
    EXPECT_EQ(pattern->cached, nullptr);
    rep->fail = true;
    KXGfxImage *image = nullptr;
    KXGfxTransform t;
    EXPECT_FALSE(KXPatternLockImage(pattern, KXGfxTransformMakeIdentity(), &image, &t));
    EXPECT_EQ(image, nullptr);
    KXPatternRelease(pattern);
    KXImageRep::Release(rep);
}

TEST(PatternOverRep, TurnedPatternsResampleOncePerDensity)
{
    const uint32_t R = 0xFFFF0000, B = 0xFF0000FF;
    TwoDensityRep *rep = new TwoDensityRep(2, 1, {R, B}, {R, R, B, B, R, R, B, B});
    KXImageRep::Retain(rep);
    KXPattern *pattern = nullptr;
    // A quarter turn: (x, y) goes to (-y, x).
    const KXGfxTransform turn = KXGfxTransformMake(0, 1, -1, 0, 0, 0);
    ASSERT_TRUE(KXPatternCreateWithImageRep(rep, turn, 0, &pattern));
    KXGfxImage *first = nullptr, *second = nullptr, *third = nullptr;
    KXGfxTransform t;
    ASSERT_TRUE(KXPatternLockImage(pattern, KXGfxTransformMakeIdentity(), &first, &t));
    // The tile holds the turned picture: the left pixel above the right one.
    EXPECT_EQ(kxtest::GfxImageWords(first), (std::vector<uint32_t>{R, B}));
    // Drawn with its transform, tile pixel centres land where the turn puts
    // the picture's pixel centres: (0.5, 0.5) -> (-0.5, 0.5), (1.5, 0.5) ->
    // (-0.5, 1.5).
    KXGfxPoint top = KXGfxTransformPoint({0.5f, 0.5f}, t);
    KXGfxPoint bottom = KXGfxTransformPoint({0.5f, 1.5f}, t);
    EXPECT_NEAR(top.x, -0.5f, 1e-5);
    EXPECT_NEAR(top.y, 0.5f, 1e-5);
    EXPECT_NEAR(bottom.x, -0.5f, 1e-5);
    EXPECT_NEAR(bottom.y, 1.5f, 1e-5);
    ASSERT_TRUE(KXPatternLockImage(pattern, KXGfxTransformMakeIdentity(), &second, &t));
    EXPECT_EQ(first, second);  // resampled once
    ASSERT_TRUE(KXPatternLockImage(pattern, KXGfxTransformMakeScale(2, 2), &third, &t));
    EXPECT_NE(third, first);  // a denser frame is resampled again
    EXPECT_EQ(KXGfxImageGetHeight(third), 4);
    EXPECT_EQ(pattern->cached_x_density, 2.0f);
    KXGfxPoint corner = KXGfxTransformPoint({0, 0}, t);
    KXGfxPoint far = KXGfxTransformPoint({2, 4}, t);
    EXPECT_NEAR(corner.x, -1.0f, 1e-5);
    EXPECT_NEAR(corner.y, 0.0f, 1e-5);
    EXPECT_NEAR(far.x, 0.0f, 1e-5);
    EXPECT_NEAR(far.y, 2.0f, 1e-5);
    for (KXGfxImage *image : {first, second, third})
        KXPatternUnlockImage(pattern, image);
    KXPatternRelease(pattern);
    KXImageRep::Release(rep);
}

}  // namespace
