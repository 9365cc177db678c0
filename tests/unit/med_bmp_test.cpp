#include "media/med_bmp.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kxtest::Bytes;
using kxtest::Pixels;

void Put16(Bytes &b, uint32_t v)
{
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}

void Put32(Bytes &b, uint32_t v)
{
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// A BMP file written from the format: file header, an info header of the
// given size, masks, palette (b, g, r, 0 quads) and pixel bytes.
struct Bmp {
    uint32_t header_size = 40;
    int32_t width = 1, height = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t colors_used = 0;
    uint16_t hot_x = 0, hot_y = 0;
    std::vector<uint32_t> masks;       // in the header (52+) or after a 40-byte one
    std::vector<uint32_t> palette;     // 0x00RRGGBB
    Bytes gap;                         // bytes between palette and pixels
    bool honest_offset = true;
    Bytes pixels;

    Bytes File(bool with_file_header = true) const
    {
        Bytes info;
        Put32(info, header_size);
        Put32(info, uint32_t(width));
        Put32(info, uint32_t(height));
        Put16(info, 1);
        Put16(info, bits);
        Put32(info, compression);
        Put32(info, uint32_t(pixels.size()));
        Put32(info, 0), Put32(info, 0);
        Put32(info, colors_used);
        Put32(info, 0);
        for (uint32_t m : masks)
            Put32(info, m);
        while (info.size() < header_size)
            info.push_back(0);
        Bytes pal;
        for (uint32_t c : palette)
            Put32(pal, c);
        Bytes b;
        if (with_file_header) {
            b = {'B', 'M'};
            uint32_t offset = uint32_t(14 + info.size() + pal.size() + gap.size());
            Put32(b, uint32_t(offset + pixels.size()));
            Put16(b, hot_x), Put16(b, hot_y);
            Put32(b, honest_offset ? offset : 0);
        }
        b.insert(b.end(), info.begin(), info.end());
        b.insert(b.end(), pal.begin(), pal.end());
        b.insert(b.end(), gap.begin(), gap.end());
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
};

TEST(BmpReadTest, DepthsAndForms)
{
    struct Case {
        const char *what;
        Bmp bmp;
        std::vector<uint32_t> words;
        bool transparent;
    };
    Bmp b16;
    b16.width = 3, b16.bits = 16, b16.pixels = {0xFF, 0x7F, 0x1F, 0x00, 0x00, 0x7C, 0, 0};
    Bmp b24;
    b24.width = 2, b24.height = 2, b24.pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    Bmp b32;
    b32.width = 2, b32.bits = 32, b32.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    Bmp b32a;
    b32a.header_size = 124, b32a.width = 2, b32a.bits = 32, b32a.compression = 3;
    b32a.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    b32a.pixels = {1, 2, 3, 0x80, 4, 5, 6, 0xFF};
    Bmp bf40;
    bf40.width = 1, bf40.bits = 16, bf40.compression = 3, bf40.masks = {0xF800, 0x07E0, 0x001F};
    bf40.pixels = {0x00, 0xF8, 0, 0};  // 565 pure red
    Bmp topdown;
    topdown.width = 1, topdown.height = -2, topdown.pixels = {1, 1, 1, 0, 2, 2, 2, 0};
    Bmp p1;
    p1.width = 10, p1.bits = 1, p1.palette = {0x000000, 0xFFFFFF}, p1.pixels = {0xA5, 0x40, 0, 0};
    Bmp p4;
    p4.width = 3, p4.bits = 4, p4.colors_used = 3, p4.palette = {0x102030, 0x405060, 0x708090};
    p4.pixels = {0x21, 0x30, 0, 0};  // indexes 2, 1, 3 (past the colours used)
    Bmp p8;
    p8.width = 2, p8.bits = 8, p8.colors_used = 2, p8.palette = {0x112233, 0x445566}, p8.pixels = {1, 200, 0, 0};
    Bmp p2;
    p2.width = 4, p2.bits = 2, p2.palette = {0x000001, 0x000002, 0x000003, 0x000004}, p2.pixels = {0x1B, 0, 0, 0};
    Bmp gap;
    gap.width = 1, gap.bits = 24, gap.gap = {9, 9, 9, 9, 9, 9}, gap.pixels = {7, 8, 9, 0};
    std::vector<Case> cases = {
        {"16-bit BI_RGB reads as 5-5-5", b16, {0xFFFFFFFF, 0xFF0000FF, 0xFFFF0000}, false},
        {"24-bit rows are bottom-up and padded", b24, {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}, false},
        {"32-bit BI_RGB ignores the fourth byte", b32, {0xFF030201, 0xFF060504}, false},
        {"32-bit bit fields with alpha", b32a, {0x80030201, 0xFF060504}, true},
        {"masks after a 40-byte header", bf40, {0xFFFF0000}, false},
        {"negative height is top-down", topdown, {0xFF010101, 0xFF020202}, false},
        {"1-bit most significant bit first", p1,
         {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF,
          0xFF000000, 0xFFFFFFFF},
         false},
        {"2-bit", p2, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004}, false},
        {"4-bit index past the colours used", p4, {0xFF708090, 0xFF405060, 0}, false},
        {"8-bit index 200 with two colours", p8, {0xFF445566, 0}, false},
        {"the pixel offset skips a gap", gap, {0xFF090807}, false},
    };
    for (const Case &c : cases) {
        Pixels pixels;
        KXBitmap flags{};
        ASSERT_TRUE(kxtest::EngineDecode(c.bmp.File(), &pixels, &flags)) << c.what;
        EXPECT_EQ(pixels.width, uint32_t(c.bmp.width)) << c.what;
        EXPECT_EQ(pixels.words, c.words) << c.what;
        EXPECT_EQ(bool(flags.has_transparency), c.transparent) << c.what;
    }
}

TEST(BmpReadTest, HotSpotFromTheReservedWords)
{
    Bmp bmp;
    bmp.hot_x = 3, bmp.hot_y = 7, bmp.pixels = {0, 0, 0, 0};
    Bytes file = bmp.File();
    KXStream *stream = kxtest::OpenBytes(file);
    KXImageLoader *loader;
    ASSERT_TRUE(KXImageLoader::Create(stream, &loader));
    int32_t x = 0, y = 0;
    ASSERT_TRUE(loader->GetHotSpot(&x, &y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 7);
    delete loader;
    KXStreamClose(&stream);
}

TEST(BmpReadTest, RunLengthData)
{
    Bmp rle8;
    rle8.width = 4, rle8.height = 2, rle8.bits = 8, rle8.compression = 1, rle8.colors_used = 6;
    for (uint32_t i = 0; i < 6; i++)
        rle8.palette.push_back(i * 0x111111);
    rle8.pixels = {0x02, 0x05, 0x00, 0x00, 0x00, 0x01};
    Pixels pixels;
    ASSERT_TRUE(kxtest::EngineDecode(rle8.File(), &pixels));
    EXPECT_EQ(pixels.words, (std::vector<uint32_t>{0, 0, 0, 0, 0xFF555555, 0xFF555555, 0, 0}));
    // A delta, an absolute run padded to even length, and a run past the row.
    rle8.pixels = {0x00, 0x02, 0x01, 0x01, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x09, 0x04, 0x00, 0x01};
    ASSERT_TRUE(kxtest::EngineDecode(rle8.File(), &pixels));
    EXPECT_EQ(pixels.words, (std::vector<uint32_t>{0, 0xFF111111, 0xFF222222, 0xFF333333, 0, 0, 0, 0}));
    // RLE4: high nibble first, in runs and absolute runs.
    Bmp rle4 = rle8;
    rle4.bits = 4, rle4.compression = 2;
    rle4.pixels = {0x03, 0x12, 0x00, 0x00, 0x00, 0x03, 0x34, 0x50, 0x00, 0x01};
    ASSERT_TRUE(kxtest::EngineDecode(rle4.File(), &pixels));
    EXPECT_EQ(pixels.words, (std::vector<uint32_t>{0xFF333333, 0xFF444444, 0xFF555555, 0, 0xFF111111, 0xFF222222,
                                                   0xFF111111, 0}));
    // Data that ends before the end-of-bitmap code fails.
    rle8.pixels = {0x02, 0x05};
    EXPECT_FALSE(kxtest::EngineDecode(rle8.File(), &pixels));
}

TEST(BmpReadTest, BadHeadersFail)
{
    struct Case {
        const char *what;
        Bmp bmp;
    };
    Bmp base;
    base.width = 1, base.pixels = {0, 0, 0, 0};
    std::vector<Case> cases;
    Bmp b = base;
    b.header_size = 44, cases.push_back({"header size 44", b});
    b = base, b.bits = 7, cases.push_back({"depth 7", b});
    b = base, b.width = 0, cases.push_back({"width 0", b});
    b = base, b.width = -3, cases.push_back({"negative width", b});
    b = base, b.compression = 4, cases.push_back({"JPEG inside", b});
    b = base, b.bits = 8, b.compression = 2, cases.push_back({"RLE4 at 8 bits", b});
    b = base, b.bits = 4, b.colors_used = 17, cases.push_back({"17 colours at 4 bits", b});
    b = base, b.height = INT32_MIN, cases.push_back({"smallest height", b});
    b = base, b.width = 100000, b.height = 100000, cases.push_back({"past the pixel cap", b});
    b = base, b.width = 1000, b.height = 1000, cases.push_back({"rows past the end of data", b});
    for (const Case &c : cases) {
        Pixels pixels;
        EXPECT_FALSE(kxtest::EngineDecode(c.bmp.File(), &pixels)) << c.what;
    }
}

TEST(BmpReadTest, BareDib)
{
    Bmp bmp;
    bmp.width = 2, bmp.pixels = {1, 2, 3, 4, 5, 6, 0, 0};
    Bytes dib = bmp.File(false);
    KXStream *stream = kxtest::OpenBytes(dib);
    KXBitmap *bitmap = nullptr;
    ASSERT_TRUE(KXDibDecodeBitmap(stream, &bitmap));
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 1, 0), 0xFF060504u);
    KXBitmapDestroy(bitmap);
    KXStreamClose(&stream);
}

// Writes with the engine and reads the header fields back from the bytes.
Bytes EngineWrite(const std::vector<uint32_t> &words, uint32_t width, uint32_t height)
{
    KXBitmap *bitmap = kxtest::MakeBitmap(width, height, words);
    KXStream *stream = KXStreamCreateMemoryWriter();
    uint32_t written = 0;
    EXPECT_TRUE(KXImageExportBmp(bitmap, stream, &written));
    KXBitmapDestroy(bitmap);
    Bytes out = kxtest::TakeWritten(&stream);
    EXPECT_EQ(written, out.size());
    return out;
}

uint32_t Le32(const Bytes &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(BmpWriteTest, PaletteAndTruecolourFiles)
{
    std::vector<uint32_t> three = {0xFF102030, 0xFF405060, 0xFF708090, 0xFF102030, 0xFF405060, 0xFF102030};
    Bytes file = EngineWrite(three, 3, 2);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(Le32(file, 10), 66u);          // 54 + 3 palette entries
    EXPECT_EQ(file[28], 4);                  // 4 bits per pixel
    EXPECT_EQ(Le32(file, 46), 3u);
    EXPECT_EQ(Le32(file, 54), 0x00102030u);  // b, g, r, 0
    // Bottom row first: indexes 0, 1, 0 packed high nibble first.
    EXPECT_EQ(file[66], 0x01);
    EXPECT_EQ(file[67], 0x00);
    EXPECT_EQ(file.size(), 66u + 4 * 2);
    Pixels back;
    ASSERT_TRUE(kxtest::EngineDecode(file, &back));
    EXPECT_EQ(back.words, three);

    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 300; i++)
        many.push_back(0xFF000000 | i * 0x10307);
    file = EngineWrite(many, 30, 10);
    EXPECT_EQ(Le32(file, 10), 54u);
    EXPECT_EQ(file[28], 24);
    EXPECT_EQ(file.size(), 54u + 92 * 10);   // rows of 90 bytes padded to 92
    // The bottom row's first pixel is the last row's: b, g, r.
    uint32_t p = many[270];
    EXPECT_EQ(file[54], uint8_t(p));
    EXPECT_EQ(file[55], uint8_t(p >> 8));
    EXPECT_EQ(file[56], uint8_t(p >> 16));
    ASSERT_TRUE(kxtest::EngineDecode(file, &back));
    EXPECT_EQ(back.words, many);

    std::vector<uint32_t> two = {0xFF000000, 0xFFFFFFFF};
    file = EngineWrite(two, 2, 1);
    EXPECT_EQ(file[28], 1);
    EXPECT_EQ(file[62], 0x40);
}

}  // namespace
