// Bitmap rotation, flipped copies and opaque bounds: quarter turns checked
// pixel by pixel against positions worked out by hand, the sampled rest of
// a rotation against a one-pixel case worked out by hand, and the trimmed
// bounds over small masks.
#include "media/med_rotate.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct BitmapDeleter {
    void operator()(KXBitmap *bitmap) const { KXBitmapDestroy(bitmap); }
};
using Bitmap = std::unique_ptr<KXBitmap, BitmapDeleter>;

// A bitmap of the given rows (top to bottom).
Bitmap Make(uint32_t width, uint32_t height, const std::vector<uint32_t> &pixels)
{
    KXBitmap *made = nullptr;
    EXPECT_TRUE(KXBitmapCreate(width, height, &made));
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            KXBitmapSetPixel(made, int32_t(x), int32_t(y), pixels[y * width + x]);
    KXBitmapCheckTransparency(made);
    return Bitmap(made);
}

std::vector<uint32_t> Pixels(const KXBitmap *bitmap)
{
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < bitmap->height; y++)
        for (uint32_t x = 0; x < bitmap->width; x++)
            out.push_back(KXBitmapGetPixel(bitmap, int32_t(x), int32_t(y)));
    return out;
}

// Six distinct opaque pixels, named by their place:
//   A B C
//   D E F
const uint32_t A = 0xFF0000A0, B = 0xFF0000B0, C = 0xFF0000C0, D = 0xFF0000D0, E = 0xFF0000E0, F = 0xFF0000F0;

struct TurnCase {
    double degrees;
    uint32_t width, height;
    std::vector<uint32_t> pixels;
};

TEST(BitmapRotate, QuarterTurnsMoveEveryPixel)
{
    // Counter-clockwise on screen: a quarter turn brings the right column
    // to the top row.
    const TurnCase cases[] = {
        {0, 3, 2, {A, B, C, D, E, F}},
        {90, 2, 3, {C, F, B, E, A, D}},
        {180, 3, 2, {F, E, D, C, B, A}},
        {270, 2, 3, {D, A, E, B, F, C}},
        {-0.0, 3, 2, {A, B, C, D, E, F}},
    };
    Bitmap source = Make(3, 2, {A, B, C, D, E, F});
    for (const TurnCase &c : cases) {
        for (bool smooth : {false, true}) {
            KXBitmap *rotated = nullptr;
            ASSERT_TRUE(KXBitmapRotate(source.get(), c.degrees, smooth, 0, &rotated)) << c.degrees;
            Bitmap owned(rotated);
            EXPECT_EQ(rotated->width, c.width) << c.degrees;
            EXPECT_EQ(rotated->height, c.height) << c.degrees;
            EXPECT_EQ(Pixels(rotated), c.pixels) << c.degrees << (smooth ? " smooth" : " nearest");
        }
    }
}

TEST(BitmapRotate, FullTurnSampledNearestIsTheSource)
{
    // Above 315 degrees there is no quarter turn: 360 is sampled whole, and
    // the nearest source point of every output pixel is the pixel itself.
    Bitmap source = Make(3, 2, {A, B, C, D, E, F});
    KXBitmap *rotated = nullptr;
    ASSERT_TRUE(KXBitmapRotate(source.get(), 360, false, 0, &rotated));
    Bitmap owned(rotated);
    EXPECT_EQ(Pixels(rotated), (std::vector<uint32_t>{A, B, C, D, E, F}));
}

TEST(BitmapRotate, QuarterTurnKeepsTransparencyFlags)
{
    Bitmap source = Make(2, 1, {0x80FFFFFF, 0xFF000000});
    ASSERT_TRUE(source->has_transparency && source->has_partial_alpha);
    KXBitmap *rotated = nullptr;
    ASSERT_TRUE(KXBitmapRotate(source.get(), 90, false, 0, &rotated));
    Bitmap owned(rotated);
    EXPECT_TRUE(rotated->has_transparency);
    EXPECT_TRUE(rotated->has_partial_alpha);
}

// One white pixel turned by 30 degrees: a 2 x 2 output. The sine and
// cosine in 1/256 truncate to s = 127 (the sine of 30 degrees comes out a
// hair below one half) and c = 221, so output pixel (x, y) samples source
// point (128 + (x - 1) x 221 - (y - 1) x 127, 128 + (x - 1) x 127 +
// (y - 1) x 221): only (1, 1) lands inside, at (128, 128), the middle of
// the pixel. Smooth sampling blends half of it with the background twice
// (255 -> 127 -> 63); pixel (0, 0) samples (34, -220), a point just above
// the source: 255 x 36 / 255 = 36 from the rows, then 36 x 221 / 255 = 31.
TEST(BitmapRotate, SampledRestByHand)
{
    Bitmap source = Make(1, 1, {0xFFFFFFFF});
    KXBitmap *nearest = nullptr;
    ASSERT_TRUE(KXBitmapRotateNearest(source.get(), 30, 0, &nearest));
    Bitmap ownedNearest(nearest);
    EXPECT_EQ(Pixels(nearest), (std::vector<uint32_t>{0, 0, 0, 0xFFFFFFFF}));
    KXBitmap *smooth = nullptr;
    ASSERT_TRUE(KXBitmapRotateSmooth(source.get(), 30, 0, &smooth));
    Bitmap ownedSmooth(smooth);
    ASSERT_EQ(smooth->width, 2u);
    ASSERT_EQ(smooth->height, 2u);
    EXPECT_EQ(KXBitmapGetPixel(smooth, 1, 1), 0x3F3F3F3Fu);
    EXPECT_EQ(KXBitmapGetPixel(smooth, 0, 0), 0x1F1F1F1Fu);
    EXPECT_TRUE(smooth->has_transparency);
    EXPECT_TRUE(smooth->has_partial_alpha);
}

TEST(BitmapRotate, RestAfterQuarterTurnIsSampledOnTheTurnedBitmap)
{
    // 100 degrees: a quarter turn (3 x 2 becomes 2 x 3), then 10 degrees
    // sampled: ceil(2 cos 10 + 3 sin 10) = 3 by ceil(3 cos 10 + 2 sin 10) = 4.
    Bitmap source = Make(3, 2, {A, B, C, D, E, F});
    KXBitmap *rotated = nullptr;
    ASSERT_TRUE(KXBitmapRotate(source.get(), 100, false, 0x12345678, &rotated));
    Bitmap owned(rotated);
    EXPECT_EQ(rotated->width, 3u);
    EXPECT_EQ(rotated->height, 4u);
    // Every output pixel is a source pixel or the background.
    for (uint32_t p : Pixels(rotated))
        EXPECT_TRUE(p == 0x12345678 || (p >= A && p <= F && (p & 0xF) == 0)) << std::hex << p;
}

TEST(BitmapFlip, CopiesMirrorAndKeepFlags)
{
    Bitmap source = Make(3, 2, {A, B, C, D, E, 0x40000000});
    KXBitmap *horizontal = nullptr, *vertical = nullptr;
    ASSERT_TRUE(KXBitmapFlipHorizontal(source.get(), &horizontal));
    ASSERT_TRUE(KXBitmapFlipVertical(source.get(), &vertical));
    Bitmap h(horizontal), v(vertical);
    EXPECT_EQ(Pixels(horizontal), (std::vector<uint32_t>{C, B, A, 0x40000000, E, D}));
    EXPECT_EQ(Pixels(vertical), (std::vector<uint32_t>{D, E, 0x40000000, A, B, C}));
    EXPECT_EQ(Pixels(source.get()), (std::vector<uint32_t>{A, B, C, D, E, 0x40000000}));
    for (const KXBitmap *b : {horizontal, vertical}) {
        EXPECT_TRUE(b->has_transparency);
        EXPECT_TRUE(b->has_partial_alpha);
    }
}

struct BoundsCase {
    const char *name;
    std::vector<uint32_t> pixels;  // 4 x 3
    uint8_t threshold;
    KXRectangle expected;
};

TEST(BitmapOpaqueBounds, TrimsRowsAndColumnsAtOrBelowTheThreshold)
{
    const uint32_t o = 0xFF000000, t = 0, h = 0x80000000;
    const BoundsCase cases[] = {
        {"opaque", {o, o, o, o, o, o, o, o, o, o, o, o}, 0, {0, 0, 4, 3}},
        {"clear", {t, t, t, t, t, t, t, t, t, t, t, t}, 0, {0, 0, 0, 0}},
        {"one pixel", {t, t, t, t, t, t, o, t, t, t, t, t}, 0, {2, 1, 1, 1}},
        {"corners", {o, t, t, t, t, t, t, t, t, t, t, o}, 0, {0, 0, 4, 3}},
        {"diagonal", {t, t, t, t, t, o, t, t, t, t, o, t}, 0, {1, 1, 2, 2}},
        {"half alpha above", {t, h, t, t, t, t, t, t, t, t, t, t}, 127, {1, 0, 1, 1}},
        {"half alpha at", {t, h, t, t, t, t, t, t, t, t, t, t}, 128, {0, 0, 0, 0}},
    };
    for (const BoundsCase &c : cases) {
        Bitmap bitmap = Make(4, 3, c.pixels);
        KXRectangle r = KXBitmapFindOpaqueBounds(bitmap.get(), c.threshold);
        EXPECT_EQ(r.x, c.expected.x) << c.name;
        EXPECT_EQ(r.y, c.expected.y) << c.name;
        EXPECT_EQ(r.width, c.expected.width) << c.name;
        EXPECT_EQ(r.height, c.expected.height) << c.name;
    }
}

}  // namespace
