/*
 * Checks the engine's PNG decoder and encoder, each against test code for the opposite direction.
 * For reading, PngWrite turns a PngSpec of raw samples into a file, and EngineDecode returns ARGB
 * words and the transparency flags. For writing, EngineWrite sends words through KXImageExportPng
 * into a memory stream, and PngRead reports the pixels with the colour type, palette and density
 * found. With the engine on one side only, a mistake it made both ways cannot cancel itself out.
 */
#include "media/med_png.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kxtest::Argb;
using kxtest::Bytes;
using kxtest::Pixels;
using kxtest::PngSpec;

TEST(PngReadTest, RgbaEightBitsExact)
{
    PngSpec spec;
    spec.width = 3, spec.height = 2, spec.color_type = 6;
    // Samples run red, green, blue, alpha, while Argb takes alpha first. The pixel 1, 2, 3, 4 must
    // keep its colour under an alpha of 4, which shows that colours are not multiplied by alpha.
    spec.samples = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 1, 2, 3, 4, 200, 100, 50, 255, 9, 9, 9, 9};
    Pixels pixels;
    KXBitmap flags;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &pixels, &flags));
    std::vector<uint32_t> expected = {Argb(255, 255, 0, 0), Argb(128, 0, 255, 0), Argb(0, 0, 0, 255),
                                      Argb(4, 1, 2, 3),     Argb(255, 200, 100, 50), Argb(9, 9, 9, 9)};
    EXPECT_EQ(pixels.words, expected);
    EXPECT_TRUE(flags.has_transparency);
    EXPECT_TRUE(flags.has_partial_alpha);
}

TEST(PngReadTest, SixteenBitRgbaKeepsHighBytes)
{
    PngSpec spec;
    spec.width = 2, spec.height = 1, spec.color_type = 6, spec.bit_depth = 16;
    // Each sample is two bytes, high byte first. The 0xFF00 in the second pixel tells the methods
    // apart: its high byte is 0xFF, while scaling 65280 / 257 with rounding would give 0xFE.
    spec.samples = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0x00, 0x80, 0x80, 0x40, 0x00};
    Pixels pixels;
    KXBitmap flags;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &pixels, &flags));
    EXPECT_EQ(pixels.words, (std::vector<uint32_t>{Argb(0xFF, 0x12, 0x56, 0x9A), Argb(0x40, 0x00, 0xFF, 0x80)}));
    EXPECT_TRUE(flags.has_transparency);
    EXPECT_TRUE(flags.has_partial_alpha);
}

TEST(PngReadTest, OneBitGreyIsOpaqueBlackAndWhite)
{
    PngSpec spec;
    spec.width = 10, spec.height = 1, spec.color_type = 0, spec.bit_depth = 1;
    // The leftmost pixel is the highest bit. Ten pixels need two bytes, and the low six bits of
    // the second are padding that must not turn into pixels.
    spec.samples = {0xA5, 0x80};  // 1010 0101 10
    Pixels pixels;
    KXBitmap flags;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &pixels, &flags));
    const int bits[10] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 0};
    for (int x = 0; x < 10; x++)
        EXPECT_EQ(pixels.words[size_t(x)], bits[x] ? 0xFFFFFFFFu : 0xFF000000u) << x;
    EXPECT_FALSE(flags.has_transparency);
}

TEST(PngReadTest, PaletteWithTransparencyChunk)
{
    PngSpec spec;
    spec.width = 3, spec.height = 1, spec.color_type = 3, spec.bit_depth = 8;
    spec.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    // Two alphas serve three palette entries; an entry without one is opaque, so the third pixel
    // gets 255. Alpha 0 counts as transparency but not as partial alpha.
    spec.trns_alpha = {255, 0};
    spec.samples = {0, 1, 2};
    Pixels pixels;
    KXBitmap flags;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &pixels, &flags));
    EXPECT_EQ(pixels.words, (std::vector<uint32_t>{Argb(255, 10, 20, 30), Argb(0, 40, 50, 60), Argb(255, 70, 80, 90)}));
    EXPECT_TRUE(flags.has_transparency);
    EXPECT_FALSE(flags.has_partial_alpha);
}

TEST(PngReadTest, PalettePartialAlphaSetsBothFlags)
{
    PngSpec spec;
    spec.width = 2, spec.height = 1, spec.color_type = 3, spec.bit_depth = 8;
    spec.palette = {10, 20, 30, 40, 50, 60};
    spec.trns_alpha = {128};
    spec.samples = {0, 1};
    Pixels pixels;
    KXBitmap flags;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &pixels, &flags));
    EXPECT_EQ(pixels.words, (std::vector<uint32_t>{Argb(128, 10, 20, 30), Argb(255, 40, 50, 60)}));
    EXPECT_TRUE(flags.has_transparency);
    EXPECT_TRUE(flags.has_partial_alpha);
}

TEST(PngReadTest, InterlacedMatchesItsPlainTwin)
{
    PngSpec spec;
    // Neither 13 nor 9 is a multiple of 8, so the interlacing passes end in incomplete blocks at
    // the right and bottom edges.
    spec.width = 13, spec.height = 9, spec.color_type = 2;
    for (uint32_t i = 0; i < spec.width * spec.height; i++)
        spec.samples.insert(spec.samples.end(), {uint8_t(i * 7), uint8_t(i * 13), uint8_t(i * 29)});
    Pixels plain, interlaced;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &plain));
    spec.interlaced = true;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &interlaced));
    EXPECT_EQ(plain.words, interlaced.words);
    // Comparing the twins would not notice the same error in both, so one pixel is checked by
    // value. Word 14 is row 1, column 1, and its blue is 406 - 256 = 150.
    EXPECT_EQ(plain.words[14], Argb(255, 14 * 7, 14 * 13, uint8_t(14 * 29)));
}

TEST(PngReadTest, LinearGammaBrightensMidTones)
{
    PngSpec spec;
    spec.width = 1, spec.height = 1, spec.color_type = 2;
    spec.samples = {128, 128, 128};
    Pixels pixels;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &pixels));
    EXPECT_EQ(pixels.words[0], Argb(255, 128, 128, 128));  // the default file gamma needs no change
    spec.gamma = 1.0;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &pixels));
    uint32_t red = (pixels.words[0] >> 16) & 0xFF;
    // 255 * 0.7297 is about 186, up from 128; the margin of 2 allows for rounding.
    EXPECT_NEAR(double(red), 255.0 * 0.7297, 2.0);  // 0.502 ^ (1 / 2.2)
}

TEST(PngReadTest, DamagedFilesFail)
{
    PngSpec spec;
    spec.width = 4, spec.height = 4, spec.color_type = 2;
    spec.samples.assign(4 * 4 * 3, 77);
    Bytes good = kxtest::PngWrite(spec);
    Pixels pixels;
    // The undamaged file has to decode first, so that the failures below come from the damage
    // alone.
    ASSERT_TRUE(kxtest::EngineDecode(good, &pixels));
    Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    EXPECT_FALSE(kxtest::EngineDecode(truncated, &pixels));
    Bytes damaged = good;
    damaged[20] ^= 0x40;  // inside the header chunk: its CRC no longer matches
    EXPECT_FALSE(kxtest::EngineDecode(damaged, &pixels));
    Bytes signature = good;
    signature[5] = 'x';   // sniffs as PNG, the library refuses it
    EXPECT_FALSE(kxtest::EngineDecode(signature, &pixels));
}

// Writes a bitmap with the engine and reads it back with libpng.
Bytes EngineWrite(const std::vector<uint32_t> &words, uint32_t width, uint32_t height,
                  const KXImageExportSettings *settings = nullptr)
{
    KXBitmap *bitmap = kxtest::MakeBitmap(width, height, words);
    KXStream *stream = KXStreamCreateMemoryWriter();
    uint32_t written = 0;
    EXPECT_TRUE(KXImageExportPng(bitmap, settings, stream, &written));
    KXBitmapDestroy(bitmap);
    Bytes out = kxtest::TakeWritten(&stream);
    EXPECT_EQ(written, out.size());
    return out;
}

TEST(PngWriteTest, PaletteWhenExactElseTruecolour)
{
    std::vector<uint32_t> words;
    // Red is i itself, so the 200 colours are distinct and still fit a palette of 256.
    for (uint32_t i = 0; i < 200; i++)
        words.push_back(Argb(255, i, 255 - i, i / 2));
    Pixels read;
    ASSERT_TRUE(kxtest::PngRead(EngineWrite(words, 20, 10), &read));
    EXPECT_EQ(read.color_type, 3);
    EXPECT_EQ(read.palette_size, 200u);
    EXPECT_FALSE(read.has_trns);
    EXPECT_EQ(read.words, words);

    // Two more words make 202, hence the size 101 by 2. A fully transparent pixel still fits the
    // palette, at the cost of its colour: 0 is read back as transparent white.
    words.push_back(0);
    words.push_back(Argb(255, 1, 2, 3));
    ASSERT_TRUE(kxtest::PngRead(EngineWrite(words, 101, 2), &read));
    EXPECT_EQ(read.color_type, 3);
    EXPECT_TRUE(read.has_trns);
    EXPECT_EQ(read.words[200], 0x00FFFFFFu);  // the transparent entry is white
    EXPECT_EQ(read.words[201], Argb(255, 1, 2, 3));

    // One pixel of partial alpha is enough to leave the palette for truecolour with alpha, though
    // there are still only 202 colours.
    words[201] = Argb(128, 1, 2, 3);
    ASSERT_TRUE(kxtest::PngRead(EngineWrite(words, 101, 2), &read));
    EXPECT_EQ(read.color_type, 6);
    EXPECT_EQ(read.words[201], Argb(128, 1, 2, 3));
    EXPECT_EQ(read.words[7], words[7]);
}

TEST(PngWriteTest, OpaqueTruecolourDropsTheFiller)
{
    std::vector<uint32_t> words;
    // Red and green repeat after 256 steps, so blue, i >> 8, keeps the 300 colours distinct and
    // over the palette's limit.
    for (uint32_t i = 0; i < 300; i++)
        words.push_back(Argb(255, i & 0xFF, (i * 3) & 0xFF, i >> 8));
    Pixels read;
    ASSERT_TRUE(kxtest::PngRead(EngineWrite(words, 30, 10), &read));
    EXPECT_EQ(read.color_type, 2);
    EXPECT_EQ(read.words, words);
}

TEST(PngWriteTest, Density)
{
    struct Case {
        uint32_t flags;
        double density;
        bool phys;
        uint32_t per_metre;
    } cases[] = {{1, 72.0, true, 2834}, {1, 0.0, false, 0}, {0, 72.0, false, 0}, {1, 300.0, true, 11811}};
    for (const Case &c : cases) {
        KXImageExportSettings settings = {c.flags, c.density};
        Pixels read;
        ASSERT_TRUE(kxtest::PngRead(EngineWrite({Argb(255, 1, 1, 1)}, 1, 1, &settings), &read));
        EXPECT_EQ(read.has_phys, c.phys) << c.density;
        EXPECT_EQ(read.phys_x, c.per_metre);
        EXPECT_EQ(read.phys_y, c.per_metre);
    }
}

TEST(PngWriteTest, WriteFailureIsReported)
{
    KXBitmap *bitmap;
    ASSERT_TRUE(KXBitmapCreate(2, 2, &bitmap));
    KXBitmapFill(bitmap, 0xFF00FF00);
    Bytes none;
    KXStream *reader = kxtest::OpenBytes(none);  // a read-only stream refuses writes
    uint32_t written = 0;
    // A failed export leaves bitmap and stream with the caller, who releases both below.
    EXPECT_FALSE(KXImageExportPng(bitmap, nullptr, reader, &written));
    KXStreamClose(&reader);
    KXBitmapDestroy(bitmap);
}

}  // namespace
