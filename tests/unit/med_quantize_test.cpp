/*
 * Exercises colour reduction and bitmap scaling on small pictures. One group of tests makes
 * palettes, looks up nearest entries and turns bitmaps into palette indexes, with and without
 * passing rounding errors on to neighbours. The other resizes and flips, where a constant colour
 * has to come through unchanged. Bitmaps are built from lists of words in row order and read back
 * the same way, so a result can be compared as one plain list. Results come back through pointers
 * or a frame, and a test frees one result before it reuses the variable for the next.
 */
#include "media/med_quantize.h"
#include "media/med_scale.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "foundation/fnd_memory.h"

namespace {

using kxtest::MakeBitmap;
using kxtest::Words;

// Gathers the packed words only, so the 16-bit channels of an entry are not compared here. The
// caller must pass an n no larger than the palette, since nothing else bounds the loop.
std::vector<uint32_t> PaletteWords(const KXColor *palette, uint32_t n)
{
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; i++)
        out.push_back(palette[i].pixel);
    return out;
}

TEST(QuantizeTest, WebPalette)
{
    uint32_t count = 0;
    KXColor *palette = nullptr;
    ASSERT_TRUE(KXPaletteMakeWebSafe(&count, &palette));
    EXPECT_EQ(count, 216u);
    EXPECT_EQ(palette[0].pixel, 0xFFFFFFFFu);
    EXPECT_EQ(palette[1].pixel, 0xFFFFFFCCu);
    EXPECT_EQ(palette[215].pixel, 0xFF000000u);
    // Blue varies fastest and red slowest over six levels from 255 down in steps of 51. Entry 37 =
    // 1 x 36 + 0 x 6 + 1 therefore has the second red level, 204, and the factor 257 widens it to
    // 16 bits (0xCC becomes 0xCCCC).
    EXPECT_EQ(palette[37].red, 204 * 257);
    KXMemoryDelete(palette);
}

TEST(QuantizeTest, FewColoursNeedNoCut)
{
    // 3 colours quantised to 8: ascending by r | g << 8 | b << 16, then the
    // sorted pixel list's fourth entry, then black.
    KXBitmap *bitmap = MakeBitmap(2, 2, {0xFF000010, 0xFF100000, 0xFF000010, 0xFF001000});
    KXColor *palette = nullptr;
    ASSERT_TRUE(KXBitmapQuantizeMedianCut(bitmap, 8, &palette));
    // The sorted list holds pixels, not distinct colours, so its fourth entry is the second copy
    // of 0xFF000010. That is why this colour stands twice before the black filling starts.
    EXPECT_EQ(PaletteWords(palette, 8), (std::vector<uint32_t>{0xFF100000, 0xFF001000, 0xFF000010, 0xFF000010,
                                                               0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000}));
    KXMemoryDelete(palette);
    KXBitmapDestroy(bitmap);

    KXBitmap *clear = MakeBitmap(2, 1, {0x00FFFFFF, 0x00123456});
    palette = nullptr;
    ASSERT_TRUE(KXBitmapQuantizeMedianCut(clear, 3, &palette));
    // Both pixels have alpha 0 and add no colour whatever their other bits say, so the whole
    // palette is the black filling.
    EXPECT_EQ(PaletteWords(palette, 3), (std::vector<uint32_t>(3, 0xFF000000)));
    KXMemoryDelete(palette);
    KXBitmapDestroy(clear);
}

TEST(QuantizeTest, MedianCutSplitsAndAverages)
{
    // Two colours of 1 and 3 pixels, cut into two boxes.
    KXBitmap *two = MakeBitmap(4, 1, {0xFF000000, 0xFF640000, 0xFF640000, 0xFF640000});
    KXColor *palette = nullptr;
    ASSERT_TRUE(KXBitmapQuantizeMedianCut(two, 1, &palette));
    // With one entry asked for, both colours share it, and each counts by its number of pixels. An
    // average of the two distinct colours would give 50 instead of 75 (0x4B).
    EXPECT_EQ(palette[0].pixel, 0xFF4B0000u);  // (0 + 3 x 100 + 2) / 4 = 75
    KXMemoryDelete(palette);
    palette = nullptr;
    // Four clusters of two shades each, quantised to 4: one entry per cluster.
    std::vector<uint32_t> words;
    const uint32_t centres[4] = {0xFF101010, 0xFFF01010, 0xFF10F010, 0xFF1010F0};
    // Each shade appears twice, so a cluster's mean is exactly c + 0x010101. The largest channel
    // is 0xF0 + 2, so the sum never carries into the next channel.
    for (uint32_t c : centres)
        words.insert(words.end(), {c, c + 0x020202, c, c + 0x020202});
    KXBitmap *clusters = MakeBitmap(16, 1, words);
    ASSERT_TRUE(KXBitmapQuantizeMedianCut(clusters, 4, &palette));
    // The order of the boxes is left open: each mean is searched for in the whole palette.
    std::vector<uint32_t> got = PaletteWords(palette, 4);
    for (uint32_t c : centres)
        EXPECT_NE(std::find(got.begin(), got.end(), c + 0x010101), got.end()) << std::hex << c;
    KXMemoryDelete(palette);
    KXBitmapDestroy(clusters);
    KXBitmapDestroy(two);
}

TEST(QuantizeTest, NearestColourPrefersTheLowestIndex)
{
    KXColor palette[3] = {KXColorFromPixel(0xFF000000), KXColorFromPixel(0xFFFFFFFF), KXColorFromPixel(0xFF000000)};
    // 0x80 is 128 away from black and 127 from white, while 0x7F is 127 from black and 128 from
    // white. Black stands at both 0 and 2, so the second check also settles the tie in favour of
    // the lower index.
    EXPECT_EQ(KXPaletteFindNearest(0xFF808080, palette, 3), 1u);
    EXPECT_EQ(KXPaletteFindNearest(0xFF7F7F7F, palette, 3), 0u);
    // A word with alpha 0 is matched by its colour like the others.
    EXPECT_EQ(KXPaletteFindNearest(0x00000000, palette, 3), 0u);
}

TEST(QuantizeTest, DitheringMidGrey)
{
    KXColor palette[2] = {KXColorFromPixel(0xFF000000), KXColorFromPixel(0xFFFFFFFF)};
    KXBitmap *grey = MakeBitmap(16, 16, std::vector<uint32_t>(256, 0xFF808080));
    KXIndexedBitmap *indexed;
    ASSERT_TRUE(KXBitmapDitherToPalette(grey, palette, 2, true, false, &indexed));
    // Seven sixteenths of -127 is -55.6, which is taken as -55 for the pixel to the right.
    EXPECT_EQ(indexed->pixels[0], 1);  // white first, its error -127 passes -55 on
    EXPECT_EQ(indexed->pixels[1], 0);  // 128 - 55 = 73: black
    // The indexes are only 0 and 1, so their sum counts the white pixels. Keeping the mean grey
    // needs 256 x 128 / 255, about 128 of them, and the tolerance allows for error lost at the
    // edges.
    uint32_t white = 0;
    for (uint32_t i = 0; i < 256; i++)
        white += indexed->pixels[i];
    EXPECT_NEAR(double(white), 128.0, 6.0);
    KXIndexedBitmapDestroy(indexed);
    // Without diffusion no error is carried, so each pixel is decided alone and 128 goes to white
    // each time.
    ASSERT_TRUE(KXBitmapDitherToPalette(grey, palette, 2, false, false, &indexed));
    for (uint32_t i = 0; i < 256; i++)
        ASSERT_EQ(indexed->pixels[i], 1);
    KXIndexedBitmapDestroy(indexed);
    KXBitmapDestroy(grey);
}

TEST(QuantizeTest, TransparentPixelsTakeAnAddedEntry)
{
    KXColor palette[256];
    for (uint32_t i = 0; i < 256; i++)
        palette[i] = KXColorFromPixel(0xFF000000 | i);
    KXBitmap *bitmap = MakeBitmap(2, 1, {0xFF000005, 0x00000000});
    KXIndexedBitmap *indexed;
    // Only the first two entries are offered, although the array holds 256. The added transparent
    // entry follows them at index 2 and raises the count to 3.
    ASSERT_TRUE(KXBitmapDitherToPalette(bitmap, palette, 2, true, true, &indexed));
    EXPECT_EQ(indexed->color_count, 3u);
    EXPECT_EQ(indexed->transparent_index, 2u);
    EXPECT_EQ(indexed->pixels[1], 2);
    KXIndexedBitmapDestroy(indexed);
    // A full palette of 256 has no room for one more entry, so asking for transparency answers
    // false and there is nothing to free. The same palette is accepted once no entry has to be
    // added.
    EXPECT_FALSE(KXBitmapDitherToPalette(bitmap, palette, 256, true, true, &indexed));
    ASSERT_TRUE(KXBitmapDitherToPalette(bitmap, palette, 256, false, false, &indexed));
    EXPECT_EQ(indexed->pixels[0], 5);
    KXIndexedBitmapDestroy(indexed);
    KXBitmapDestroy(bitmap);
}

TEST(QuantizeTest, AlphaDithering)
{
    KXBitmap *half = MakeBitmap(20, 20, std::vector<uint32_t>(400, 0x80123456));
    ASSERT_TRUE(KXBitmapDitherAlpha(half));
    uint32_t opaque = 0;
    // The bitmap is changed in place: alpha ends as 0 or 255, while the colour bits stay, even
    // under alpha 0. Coverage is kept on average, 400 x 128 / 255 being about 200 opaque pixels.
    for (uint32_t word : Words(half)) {
        EXPECT_TRUE((word >> 24) == 0 || (word >> 24) == 255);
        EXPECT_EQ(word & 0xFFFFFF, 0x123456u);
        opaque += (word >> 24) == 255;
    }
    EXPECT_NEAR(double(opaque), 200.0, 10.0);
    EXPECT_FALSE(half->has_partial_alpha);
    KXBitmapDestroy(half);
    KXBitmap *row = MakeBitmap(2, 1, {0x7F000000, 0x48000000});
    ASSERT_TRUE(KXBitmapDitherAlpha(row));
    // 0x7F is 127, just too low, so it becomes 0 and passes on 7/16 of 127, rounded to 56. 0x48 is
    // 72 and becomes opaque only through that share.
    EXPECT_EQ(Words(row), (std::vector<uint32_t>{0x00000000, 0xFF000000}));  // 72 + 56 = 128
    KXBitmapDestroy(row);
}

TEST(ScaleTest, NearestAndBilinear)
{
    KXBitmap *row = MakeBitmap(3, 1, {0xFF000001, 0xFF000002, 0xFF000003});
    KXImageFrame frame = {};
    ASSERT_TRUE(KXBitmapScale(row, 2, 1, 0, &frame));
    // Output column x reads source column x * 3 / 2 rounded down, giving columns 0 and 1; the
    // third is skipped.
    EXPECT_EQ(Words(frame.bitmap), (std::vector<uint32_t>{0xFF000001, 0xFF000002}));
    KXBitmapDestroy(frame.bitmap);
    KXBitmapDestroy(row);

    KXBitmap *pair = MakeBitmap(2, 1, {0xFF000000, 0xFFFFFFFF});
    ASSERT_TRUE(KXBitmapScale(pair, 4, 1, 1, &frame));
    // Output columns sample the source at 0, 0.5, 1 and 1.5. The second is the half-way mix, 127.5
    // rounded up to 0x80, and the last lies past the final pixel and repeats it.
    EXPECT_EQ(Words(frame.bitmap), (std::vector<uint32_t>{0xFF000000, 0xFF808080, 0xFFFFFFFF, 0xFFFFFFFF}));
    KXBitmapDestroy(frame.bitmap);
    KXBitmapDestroy(pair);
}

TEST(ScaleTest, CubicFilter)
{
    double scratch[16];
    const uint8_t line[2] = {0, 255};
    uint8_t out[3] = {0, 0, 0};
    KXResampleChannel(line, 2, 1, out, 3, 1, scratch);
    // The middle output lies half-way between the two inputs, so the weights are symmetric and
    // 127.5 rounds to 128.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{0, 128, 255}));
    const uint8_t flat[4] = {100, 100, 100, 100};
    uint8_t reduced[2] = {0, 0};
    KXResampleChannel(flat, 4, 1, reduced, 2, 1, scratch);
    // Equal inputs come back unchanged only if the filter weights add up to one, at the borders as
    // well.
    EXPECT_EQ(reduced[0], 100);
    EXPECT_EQ(reduced[1], 100);
    // A smooth ramp keeps its ends and grows monotonically when enlarged.
    const uint8_t ramp[4] = {0, 85, 170, 255};
    uint8_t big[8] = {};
    KXResampleChannel(ramp, 4, 1, big, 8, 1, scratch);
    EXPECT_EQ(big[0], 0);
    // A cubic filter can overshoot, and a value below 0 or above 255 that wrapped round in a byte
    // would break this order.
    for (int i = 1; i < 8; i++)
        EXPECT_GE(big[i], big[i - 1]);
}

TEST(ScaleTest, ConstantColourStaysExactAtEveryQuality)
{
    // All four channels differ and alpha is partial, so a channel mixed up with another, or scaled
    // by alpha without being restored, would show.
    KXBitmap *flat = MakeBitmap(3, 2, std::vector<uint32_t>(6, 0x80A0B0C0));
    for (uint32_t quality = 0; quality < 4; quality++) {
        KXImageFrame frame = {};
        ASSERT_TRUE(KXBitmapScale(flat, 7, 5, quality, &frame));
        for (uint32_t word : Words(frame.bitmap))
            ASSERT_EQ(word, 0x80A0B0C0u) << quality;
        KXBitmapDestroy(frame.bitmap);
    }
    KXBitmapDestroy(flat);
}

TEST(ScaleTest, EverySizeKeepsAConstantColour)
{
    // Enlarging and reducing between all small sizes, at every quality.
    for (uint32_t w = 1; w <= 7; w++) {
        for (uint32_t h = 1; h <= 5; h++) {
            KXBitmap *flat = MakeBitmap(w, h, std::vector<uint32_t>(w * h, 0xFF336699));
            for (uint32_t nw = 1; nw <= 7; nw += 2) {
                for (uint32_t nh = 1; nh <= 5; nh += 2) {
                    for (uint32_t quality = 0; quality < 4; quality++) {
                        KXImageFrame frame = {};
                        ASSERT_TRUE(KXBitmapScale(flat, nw, nh, quality, &frame));
                        for (uint32_t word : Words(frame.bitmap))
                            ASSERT_EQ(word, 0xFF336699u) << w << "x" << h << " to " << nw << "x" << nh << " q" << quality;
                        KXBitmapDestroy(frame.bitmap);
                    }
                }
            }
            KXBitmapDestroy(flat);
        }
    }
}

TEST(ScaleTest, PartialAlphaFlagAfterBlending)
{
    KXBitmap *mask = MakeBitmap(2, 1, {0xFF000000, 0x00000000});
    for (uint32_t quality = 0; quality < 4; quality++) {
        KXImageFrame frame = {};
        ASSERT_TRUE(KXBitmapScale(mask, 4, 2, quality, &frame));
        EXPECT_TRUE(frame.bitmap->has_transparency);
        // Qualities 1 and 2 mix the opaque pixel with the clear one and produce alpha in between.
        // For 0 and 3 the flag must stay clear although the picture has transparency.
        EXPECT_EQ(bool(frame.bitmap->has_partial_alpha), quality == 1 || quality == 2) << quality;
        KXBitmapDestroy(frame.bitmap);
    }
    KXBitmapDestroy(mask);
}

TEST(ScaleTest, Flip)
{
    KXBitmap *b = MakeBitmap(3, 2, {1, 2, 3, 4, 5, 6});
    // Flips work in place and build on one another: each expected list starts from the previous
    // result, and the last flip restores the original order.
    KXBitmapFlip(b, true, false);
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{3, 2, 1, 6, 5, 4}));
    KXBitmapFlip(b, true, true);  // turned by 180 degrees
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{4, 5, 6, 1, 2, 3}));
    KXBitmapFlip(b, false, true);
    EXPECT_EQ(Words(b), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
    // A null bitmap is accepted and ignored.
    KXBitmapFlip(nullptr, true, true);
    KXBitmapDestroy(b);
}

}  // namespace

namespace {

TEST(QuantizeTest, IndexedFallsBackToTheDefaultPalette)
{
    // 256 opaque colours and a transparent pixel cannot convert exactly.
    std::vector<uint32_t> words(257);
    for (uint32_t i = 0; i < 256; i++)
        words[i] = 0xFF000000 | i * 0x010101;
    words[256] = 0;
    KXBitmap *bitmap = MakeBitmap(257, 1, words);
    KXIndexedBitmap *exact = nullptr;
    // The 256 greys and the transparent entry would need 257 indexes, one more than the exact
    // conversion can give.
    ASSERT_FALSE(KXBitmapToIndexedExact(bitmap, false, &exact));
    KXIndexedBitmap *indexed = nullptr;
    ASSERT_TRUE(KXBitmapToIndexed(bitmap, false, &indexed));
    // 255 palette entries and the transparent one after them.
    EXPECT_EQ(indexed->color_count, 256u);
    EXPECT_EQ(indexed->transparent_index, 255u);
    EXPECT_EQ(indexed->pixels[256], 255);
    // The palette is the display's: pure white and black are in it, so
    // those pixels map to entries of exactly their colour.
    for (uint32_t x : {0u, 255u}) {
        const KXColor &c = indexed->colors[indexed->pixels[x]];
        EXPECT_EQ(uint32_t(c.red >> 8), x);
        EXPECT_EQ(uint32_t(c.green >> 8), x);
        EXPECT_EQ(uint32_t(c.blue >> 8), x);
    }
    // Every grey maps to its nearest entry by squared distance, computed
    // here over the palette the result holds.
    for (uint32_t x = 0; x < 256; x++) {
        // The start value lies above the largest possible distance, 3 x 255 x 255. The search ends
        // before index 255 because that entry is the transparent one.
        uint32_t best = ~0u;
        for (uint32_t i = 0; i < 255; i++) {
            const KXColor &c = indexed->colors[i];
            int dr = int(c.red >> 8) - int(x), dg = int(c.green >> 8) - int(x), db = int(c.blue >> 8) - int(x);
            best = std::min(best, uint32_t(dr * dr + dg * dg + db * db));
        }
        const KXColor &got = indexed->colors[indexed->pixels[x]];
        int dr = int(got.red >> 8) - int(x), dg = int(got.green >> 8) - int(x), db = int(got.blue >> 8) - int(x);
        // Distances are compared instead of indexes, so entries equally near are all accepted.
        EXPECT_EQ(uint32_t(dr * dr + dg * dg + db * db), best) << x;
    }
    KXIndexedBitmapDestroy(indexed);
    KXBitmapDestroy(bitmap);
}

}  // namespace
