/*
 * Exports small bitmaps and checks what comes out, against literal bytes or by decoding it again.
 * Written lends a writer a memory stream and hands back the bytes and the reported count; the raw
 * and packed-index tests go through it. The later tests open their own streams to check palettes,
 * the mask and the choice of writer by format code. The last one compresses under several values
 * of the global KXpaintcompression, which it has to put back.
 */
#include "media/med_export.h"
#include "media/med_rawexport.h"
#include "media/med_rle.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kxtest::MakeBitmap;
using kxtest::Words;

using kxtest::Bytes;
using kxtest::Pixels;

// Runs a writer into a memory stream: its bytes, or false.
template <typename Write> bool Written(Write write, Bytes *bytes, uint32_t *count = nullptr)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    uint32_t n = 0;
    bool ok = write(stream, &n);
    *bytes = kxtest::TakeWritten(&stream);
    // The bytes are handed back even after a failure, so a test can check that nothing was
    // written. The count is compared only on success.
    if (ok) {
        EXPECT_EQ(n, bytes->size());
    }
    if (count != nullptr)
        *count = n;
    return ok;
}

TEST(RawExportTest, ChannelOrders)
{
    // Four different bytes, so each channel order gives its own output. As alpha, red, green,
    // blue, code 18 keeps the order and 21 reverses the colours and puts alpha last.
    KXBitmap *pixel = MakeBitmap(1, 1, {0x80102030});
    const struct {
        uint32_t code;
        Bytes bytes;
    } cases[] = {{18, {0x80, 0x10, 0x20, 0x30}}, {19, {0x80, 0x30, 0x20, 0x10}},
                 {20, {0x10, 0x20, 0x30, 0x80}}, {21, {0x30, 0x20, 0x10, 0x80}}};
    for (const auto &c : cases) {
        Bytes out;
        ASSERT_TRUE(Written([&](KXStream *s, uint32_t *n) { return KXImageExportRaw(pixel, s, c.code, n); }, &out));
        EXPECT_EQ(out, c.bytes) << c.code;
    }
    KXBitmapDestroy(pixel);
    // No rows is a success with no bytes, not a failure.
    KXBitmap *empty = MakeBitmap(3, 0, {});
    Bytes out;
    uint32_t count = 99;
    ASSERT_TRUE(Written([&](KXStream *s, uint32_t *n) { return KXImageExportRaw(empty, s, 18, n); }, &out, &count));
    EXPECT_EQ(count, 0u);
    KXBitmapDestroy(empty);
}

TEST(RawExportTest, PackedIndexes)
{
    const uint32_t a = 0xFF000001, b = 0xFF000002, c = 0xFF000003;
    // Indexes go by first appearance, so the row is 0 1 2 0 2. Three colours need two bits each,
    // packed from the top bit down, and the last byte is filled with zeros.
    KXBitmap *three = MakeBitmap(5, 1, {a, b, c, a, c});
    Bytes out;
    ASSERT_TRUE(Written([&](KXStream *s, uint32_t *n) { return KXImageExportPackedIndexed(three, s, n); }, &out));
    EXPECT_EQ(out, (Bytes{0x18, 0x80}));  // 00 01 10 00 | 10
    KXBitmapDestroy(three);
    // Two colours need one bit each: eight pixels make 01010101, or 0x55, and the ninth starts a
    // new byte.
    KXBitmap *two = MakeBitmap(9, 1, {a, b, a, b, a, b, a, b, b});
    ASSERT_TRUE(Written([&](KXStream *s, uint32_t *n) { return KXImageExportPackedIndexed(two, s, n); }, &out));
    EXPECT_EQ(out, (Bytes{0x55, 0x80}));
    KXBitmapDestroy(two);
    // 300 colours are more than a one-byte index can number; the export must fail before it writes
    // anything.
    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 300; i++)
        many.push_back(0xFF000000 | i);
    KXBitmap *rich = MakeBitmap(300, 1, many);
    EXPECT_FALSE(Written([&](KXStream *s, uint32_t *n) { return KXImageExportPackedIndexed(rich, s, n); }, &out));
    EXPECT_TRUE(out.empty());
    KXBitmapDestroy(rich);
}

TEST(ExportTest, PaletteExportKeepsTransparencyOnlyWhereTheFormatCan)
{
    std::vector<uint32_t> words;
    // The first pixel of each row is transparent and the others opaque, so words 0 and 1 show one
    // of each. The factor stays below 256 in each channel, as 63 * 4 is 252.
    for (uint32_t i = 0; i < 64; i++)
        words.push_back(i % 8 == 0 ? 0 : 0xFF000000 | (i * 0x040404));
    KXBitmap *bitmap = MakeBitmap(8, 8, words);
    KXPaletteSettings palette = {2, nullptr, 16};
    for (uint32_t code : {uint32_t(KXexportgif), uint32_t(KXexportbmp)}) {
        KXStream *stream = KXStreamCreateMemoryWriter();
        ASSERT_TRUE(KXImageExportAs(bitmap, code, &palette, false, nullptr, stream, nullptr));
        Bytes file = kxtest::TakeWritten(&stream);
        Pixels back;
        ASSERT_TRUE(kxtest::EngineDecode(file, &back));
        EXPECT_EQ(back.words[0] >> 24, code == KXexportgif ? 0u : 255u) << code;
        EXPECT_EQ(back.words[1] >> 24, 255u);
    }
    KXBitmapDestroy(bitmap);
}

TEST(ExportTest, DispatchAndMask)
{
    KXBitmap *bitmap = MakeBitmap(2, 1, {0xFF102030, 0x00000000});
    KXStream *stream = KXStreamCreateMemoryWriter();
    KXStream *mask = KXStreamCreateMemoryWriter();
    // Code 99 gives a colour PPM. The mask has a bit set for the opaque first pixel only, hence
    // 0x80.
    ASSERT_TRUE(KXImageExportAs(bitmap, 99, nullptr, false, nullptr, stream, mask));
    Bytes ppm = kxtest::TakeWritten(&stream);
    Bytes pbm = kxtest::TakeWritten(&mask);
    EXPECT_EQ(ppm[1], '6');
    EXPECT_EQ(pbm, (Bytes{'P', '4', '\n', '2', ' ', '1', '\n', 0x80}));
    for (uint32_t code : {5u, 7u, 27u, 18u}) {
        stream = KXStreamCreateMemoryWriter();
        uint32_t written = 0;
        EXPECT_TRUE(KXImageExportBitmap(bitmap, code, false, nullptr, stream, &written)) << code;
        // The reported count must match the stream for raw and encoded formats alike.
        EXPECT_EQ(kxtest::TakeWritten(&stream).size(), written);
    }
    EXPECT_TRUE(KXImageExportFormatIsRaw(26));
    EXPECT_FALSE(KXImageExportFormatIsRaw(27));
    KXBitmapDestroy(bitmap);
}

TEST(ExportTest, CompressionBySetting)
{
    KXBitmap *opaque = MakeBitmap(2, 2, {0xFF000000, 0xFFFFFFFF, 0xFF00FF00, 0xFF000000});
    KXBitmap *partial = MakeBitmap(2, 2, {0xFF000000, 0x80FFFFFF, 0xFF00FF00, 0xFF000000});
    // The setting is global, so it is saved here and restored after the loop for the tests that
    // follow.
    uint16_t saved = KXpaintcompression;
    // Setting 6 gives run-length data for the opaque bitmap but PNG once a pixel is half
    // transparent, here 0x80.
    struct Case {
        uint16_t setting;
        KXBitmap *bitmap;
        uint32_t kind;
    } cases[] = {{6, opaque, KXcompressionrle}, {6, partial, KXcompressionpng}, {7, opaque, KXcompressionpng},
                 {5, opaque, KXcompressionjpeg}, {4, opaque, KXcompressiongif}};
    for (const Case &c : cases) {
        KXpaintcompression = c.setting;
        KXCompressedImage *record = nullptr;
        ASSERT_TRUE(KXImageCompressBitmap(c.bitmap, false, &record)) << c.setting;
        EXPECT_EQ(record->kind, c.kind) << c.setting;
        // Run-length data goes through its own decoder; the other kinds hold complete image files
        // that the engine can read.
        if (c.kind != KXcompressionrle) {
            Pixels back;
            ASSERT_TRUE(kxtest::EngineDecode(Bytes(record->data, record->data + record->size), &back));
            EXPECT_EQ(back.width, 2u);
        } else {
            KXImageFrame frame = {};
            ASSERT_TRUE(KXImageDecompressRle(record, &frame));
            // Column 0 of row 1 is the third word, so a slip in the row order would show.
            EXPECT_EQ(KXBitmapGetPixel(frame.bitmap, 0, 1), 0xFF00FF00u);
            KXBitmapDestroy(frame.bitmap);
        }
        KXCompressedImageDestroy(record);
    }
    KXpaintcompression = saved;
    KXBitmapDestroy(opaque);
    KXBitmapDestroy(partial);
}

}  // namespace
