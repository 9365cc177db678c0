/*
 * Runs image import on small files built in memory and checks which result comes back: a record
 * that keeps the file's own bytes, or a decoded bitmap. Import opens the streams, calls the
 * importer and closes them again, so the tests look at results only after the streams are gone.
 * Imported owns those results until the end of its scope.
 */
#include "media/med_import.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kxtest::Bytes;

Bytes Text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The hot spot starts at 1, 1 so that a test can tell an import that left it alone from one that
// wrote 0. The destructor frees whatever was stored, so use a new object for each import and do
// not copy it.
struct Imported {
    bool ok = false;
    int32_t hot_x = 1, hot_y = 1;
    char *name = nullptr;
    KXCompressedImage *record = nullptr;
    KXBitmap *bitmap = nullptr;
    ~Imported()
    {
        KXCStringFree(name);
        KXCompressedImageDestroy(record);
        KXBitmapDestroy(bitmap);
    }
};

void Import(const Bytes &file, const Bytes *mask, Imported *out)
{
    KXStream *stream = kxtest::OpenBytes(file);
    KXStream *mask_stream = mask != nullptr ? kxtest::OpenBytes(*mask) : nullptr;
    out->ok = KXImageImportFromStream(stream, mask_stream, &out->hot_x, &out->hot_y, &out->name, &out->record,
                                      &out->bitmap);
    KXStreamClose(&stream);
    if (mask_stream != nullptr)
        KXStreamClose(&mask_stream);
}

TEST(ImportTest, StoredFormatsKeepTheirBytes)
{
    kxtest::PngSpec spec;
    spec.samples = {1, 2, 3, 4};
    Bytes png = kxtest::PngWrite(spec);
    Imported imported;
    Import(png, nullptr, &imported);
    ASSERT_TRUE(imported.ok);
    ASSERT_NE(imported.record, nullptr);
    EXPECT_EQ(imported.record->kind, uint32_t(KXcompressionpng));
    EXPECT_EQ(Bytes(imported.record->data, imported.record->data + imported.record->size), png);
    EXPECT_EQ(imported.bitmap, nullptr);
    EXPECT_EQ(imported.hot_x, 1);  // untouched

    Bytes wmf(44, 0);
    wmf[0] = 0xD7, wmf[1] = 0xCD, wmf[2] = 0xC6, wmf[3] = 0x9A;
    // Little-endian fields of the placeable header: right edge 1440, bottom edge 720, 1440 units
    // per inch. At 72 points per inch this gives 1440 / 1440 x 72 = 72 wide and 720 / 1440 x 72 =
    // 36 high.
    wmf[10] = 0xA0, wmf[11] = 0x05, wmf[12] = 0xD0, wmf[13] = 0x02, wmf[14] = 0xA0, wmf[15] = 0x05;
    Imported vector;
    Import(wmf, nullptr, &vector);
    ASSERT_TRUE(vector.ok);
    EXPECT_EQ(vector.record->kind, uint32_t(KXcompressionvector));
    EXPECT_EQ(vector.record->width, 72u);
    EXPECT_EQ(vector.record->height, 36u);
    EXPECT_EQ(vector.record->size, 44u);
}

TEST(ImportTest, OtherFormatsDecodeWithHotSpotNameAndMask)
{
    Imported xbm;
    Import(Text("#define cur_width 2\n#define cur_height 1\nstatic char cur_bits[] = {\n0x01 };\n"), nullptr, &xbm);
    ASSERT_TRUE(xbm.ok);
    EXPECT_STREQ(xbm.name, "cur");
    EXPECT_EQ(xbm.hot_x, 1);
    // The text defines no hot spot; 1, 0 equals half of 2 x 1 rounded down. Only y differs from
    // its preset, so this line shows the write.
    EXPECT_EQ(xbm.hot_y, 0);
    EXPECT_EQ(KXBitmapGetPixel(xbm.bitmap, 0, 0), 0xFFFFFFFFu);

    Bytes ppm = Text("P6 2 1 255 ");
    ppm.insert(ppm.end(), {1, 2, 3, 4, 5, 6});
    Bytes mask = Text("P1 2 1 0 1");  // white then black: the second pixel is hidden
    Imported masked;
    Import(ppm, &mask, &masked);
    ASSERT_TRUE(masked.ok);
    EXPECT_EQ(KXBitmapGetPixel(masked.bitmap, 0, 0), 0xFF010203u);
    EXPECT_EQ(KXBitmapGetPixel(masked.bitmap, 1, 0), 0x00040506u);
    EXPECT_TRUE(masked.bitmap->has_transparency);

    // A mask 3 pixels wide over an image 2 wide must fail the whole import.
    Bytes wrong = Text("P1 3 1 0 1 0");
    Imported failed;
    Import(ppm, &wrong, &failed);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.bitmap, nullptr);

    Imported unknown;
    Import(Text("nothing an image loader knows"), nullptr, &unknown);
    EXPECT_FALSE(unknown.ok);
}

TEST(ImportTest, LoadFromMemory)
{
    kxtest::GifSpec gif;
    gif.width = 2, gif.height = 1, gif.global_palette = {9, 8, 7, 6, 5, 4};
    kxtest::GifFrame frame;
    frame.width = 2, frame.indexes = {1, 0};
    gif.frames = {frame, frame};
    Bytes bytes = kxtest::GifWrite(gif);
    KXImageFrame *frames = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(KXImageLoadFromMemory(bytes.data(), bytes.size(), &frames, &count));
    EXPECT_EQ(count, 2u);
    // Index 1 picks the second palette entry: 6, 5, 4.
    EXPECT_EQ(KXBitmapGetPixel(frames[1].bitmap, 0, 0), 0xFF060504u);
    KXImageFramesDestroy(frames, count);
    // Five bytes cannot hold the six-byte GIF signature.
    EXPECT_FALSE(KXImageLoadFromMemory(bytes.data(), 5, &frames, &count));
}

}  // namespace
