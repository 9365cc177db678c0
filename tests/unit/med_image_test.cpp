// The image control's record: encoded, file-referenced and run-length data,
// colours held aside in the extended block, centre rectangle, legacy inks,
// and cut or over-long records.
#include "media/med_image.h"

#include "objects/obj_stack.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kxtest::Buffer;
using kxtest::LoadRecord;
using kxtest::SaveBytes;
using kxtest::VersionOf;

class SmallControlTest : public kxtest::RecordFixture {};

kxtest::Image PngImage()
{
    kxtest::Image i;
    i.r.id = 71;
    i.r.name = "logo.png";
    i.r.flags = 0x800 | KXcompressionpng | 0x100000 | 0x200000 | 0x1000000 | 0x4000000;
    i.r.left = 12;
    i.r.top = 14;
    i.r.width = 64;
    i.r.height = 48;
    i.repeat = 3;
    i.data = true;
    i.bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "not decoded at load";
    i.hotX = 7;
    i.hotY = -2;
    i.angle = 90;
    i.resizeQuality = 2;
    i.held = true;
    i.heldMask = 0x0101;  // foreground colour and foreground pattern
    i.heldColours = {{0xFFFF, 0, 0, "red"}};
    i.heldPatterns = {1234};
    i.centre = true;
    i.cx = 4;
    i.cy = 5;
    i.cw = 30;
    i.ch = 20;
    return i;
}

// Reads a record as a file holds it (a byte follows it) and checks the
// reader took exactly the record's bytes.
testing::AssertionResult LoadWholeRecord(KXImage &image, const Buffer &bytes, uint32_t format)
{
    Buffer input = bytes;
    input.push_back(0);
    size_t consumed = 0;
    int status = LoadRecord(image, input, VersionOf(format), &consumed);
    if (status != 0)
        return testing::AssertionFailure() << "status " << status;
    if (consumed != bytes.size())
        return testing::AssertionFailure() << "read " << consumed << " of " << bytes.size() << " bytes";
    return testing::AssertionSuccess();
}

TEST_F(SmallControlTest, NewImageHasItsDefaults)
{
    KXImage image;
    EXPECT_EQ(image.GetType(), uint32_t(KXobjecttypeimage));
    EXPECT_EQ(image.hotSpotX, 1);
    EXPECT_EQ(image.hotSpotY, 1);
    EXPECT_EQ(image.centreRect.x, -32768);
    EXPECT_EQ(image.centreRect.width, 65535);
    EXPECT_EQ(image.flags & (0x20u | KXobjectflagtraversal), 0u);
    // No data and no file: the record goes from the control record to the
    // hot spot, and reads back without data.
    Buffer saved = SaveBytes(image, 0);
    kxtest::Image expected;
    expected.r.flags = image.flags;
    expected.r.left = image.rect.x;
    expected.r.top = image.rect.y;
    expected.r.width = image.rect.width;
    expected.r.height = image.rect.height;
    EXPECT_EQ(saved, kxtest::ImageRecord(expected, 5500));
    saved.push_back(0);
    KXImage back;
    ASSERT_EQ(LoadRecord(back, saved, "5.5"), 0);
    EXPECT_EQ(back.stored, nullptr);
}

TEST_F(SmallControlTest, EncodedImageLoadsAndSavesToTheSameBytes)
{
    for (uint32_t format : {2700u, 5500u}) {
        SCOPED_TRACE(format);
        KXstackfileversion = format;
        Buffer bytes = kxtest::ImageRecord(PngImage(), format);
        KXImage image;
        ASSERT_TRUE(LoadWholeRecord(image, bytes, format));
        ASSERT_NE(image.stored, nullptr);
        EXPECT_EQ(image.GetCompression(), uint32_t(KXcompressionpng));
        EXPECT_EQ(image.stored->size, 27u);
        EXPECT_EQ(image.repeatValue, 3);
        EXPECT_EQ(image.hotSpotX, 7);
        EXPECT_EQ(image.hotSpotY, -2);
        EXPECT_EQ(image.angle, 90);
        EXPECT_EQ(image.resizeQuality, 2);
        EXPECT_EQ(image.centreRect.x, 4);
        EXPECT_EQ(image.centreRect.height, 20);
        // The held colours are the object's own again.
        ASSERT_EQ(image.colorCount, 1);
        EXPECT_EQ(image.colors[0].red, 0xFFFF);
        EXPECT_STREQ(image.colorNames[0], "red");
        ASSERT_EQ(image.patternCount, 1);
        EXPECT_EQ(image.patterns[0].id, 1234u);
        EXPECT_EQ(image.colorMask, 0x0101);
        EXPECT_EQ(SaveBytes(image, 0), bytes);
        KXControl *copy = image.Clone(false, 0, false);
        ASSERT_NE(copy, nullptr);
        kxtest::Image expected = PngImage();
        expected.r.id = copy->id;
        EXPECT_EQ(SaveBytes(*copy, 0), kxtest::ImageRecord(expected, format));
        delete copy;
    }
}

// Data of a kind the engine does not know leaves the image without a
// picture. Its flags then claim no data either (no kind, no table-less
// run-length data, no legacy palette), so the record written has no data
// section and reads back; the bits that say nothing without data stay.
TEST_F(SmallControlTest, DataOfAnUnknownKindIsDroppedWithItsFlags)
{
    const uint32_t dataBits = 0x460000 | 0x8000 | 0x80000;
    for (uint32_t bits : {0x420000u, 0x440000u | 0x8000u, 0x460000u | 0x80000u | 0x100000u,
                          0x460000u | 0x8000u | 0x800000u | 0x4000000u}) {
        SCOPED_TRACE(bits);
        kxtest::Image i;
        i.r.id = 33;
        i.r.flags = 0x800 | bits;
        i.r.width = 16;
        i.r.height = 8;
        i.data = true;
        i.bytes = "bytes of no kind known";
        i.mask = "mask";
        i.repeat = 2;
        i.naturalWidth = 20;
        i.naturalHeight = 10;
        i.angle = 45;
        KXImage image;
        ASSERT_TRUE(LoadWholeRecord(image, kxtest::ImageRecord(i, 5500), 5500));
        EXPECT_EQ(image.stored, nullptr);
        EXPECT_EQ(image.flags & dataBits, 0u);
        kxtest::Image none = i;
        none.r.flags = i.r.flags & ~dataBits;
        none.data = false;
        none.mask.clear();
        Buffer saved = SaveBytes(image, 0);
        EXPECT_EQ(saved, kxtest::ImageRecord(none, 5500));
        KXImage back;
        ASSERT_TRUE(LoadWholeRecord(back, saved, 5500));
        EXPECT_EQ(SaveBytes(back, 0), saved);
    }
}

TEST_F(SmallControlTest, FileAndRunLengthImages)
{
    kxtest::Image file;
    file.r.flags = 0x800 | 0x10000;
    file.fileName = "pictures/photo.jpg";
    Buffer bytes = kxtest::ImageRecord(file, 5500);
    Buffer input = bytes;
    input.push_back(0);
    KXImage referenced;
    ASSERT_EQ(LoadRecord(referenced, input, "5.5"), 0);
    EXPECT_STREQ(referenced.fileName, "pictures/photo.jpg");
    EXPECT_EQ(referenced.stored, nullptr);
    EXPECT_EQ(SaveBytes(referenced, 0), bytes);

    // Two colours in planes, a mask and a natural size of their own.
    kxtest::Image rle;
    rle.r.flags = 0x800 | 0x800000;
    rle.r.colorMask = 0x03;
    rle.r.colours = {{0, 0, 0, ""}, {0xFFFF, 0xFFFF, 0xFFFF, ""}};
    rle.r.width = 20;
    rle.r.height = 10;
    rle.planes = {"abc", "defg"};
    rle.mask = "mm";
    rle.naturalWidth = 16;
    rle.naturalHeight = 8;
    rle.held = true;  // no colours of its own: an empty set held aside
    bytes = kxtest::ImageRecord(rle, 5500);
    input = bytes;
    input.push_back(0);
    KXImage image;
    ASSERT_EQ(LoadRecord(image, input, "5.5"), 0);
    ASSERT_NE(image.stored, nullptr);
    EXPECT_EQ(image.GetCompression(), uint32_t(KXcompressionrle));
    ASSERT_EQ(image.stored->color_count, 2u);
    EXPECT_EQ(image.stored->colors[1].green, 0xFFFF);
    EXPECT_EQ(image.stored->plane_sizes[1], 4u);
    EXPECT_EQ(image.stored->mask_size, 2u);
    EXPECT_EQ(image.stored->width, 16u);
    EXPECT_EQ(image.colorCount, 0);  // the palette was the data's, not the object's
    EXPECT_EQ(SaveBytes(image, 0), bytes);
}

// A run-length palette of n grey colours as the control record holds it:
// one mask bit per colour up to seven, and the full count.
kxtest::Image PaletteImage(uint32_t n)
{
    kxtest::Image rle;
    rle.r.id = 90;
    rle.r.flags = 0x800;
    rle.r.colorMask = uint16_t((1u << std::min(n, 7u)) - 1);
    for (uint32_t i = 0; i < n; i++)
        rle.r.colours.push_back({uint16_t(i * 0x1111), uint16_t(i * 0x0101), uint16_t(0xFFFF - i), ""});
    rle.r.width = 8;
    rle.r.height = 4;
    if (n <= 8) {
        for (uint32_t i = 0; i < n; i++)
            rle.planes.push_back(std::string(i + 1, char('a' + i)));
    } else {
        rle.data = true;
        rle.bytes = "run-length rows";
    }
    rle.held = true;  // no colours of its own: an empty set held aside
    return rle;
}

TEST_F(SmallControlTest, PalettesOfMoreThanSevenColours)
{
    for (uint32_t format : {2700u, 5500u}) {
        for (uint32_t n : {7u, 8u, 12u, 256u}) {
            SCOPED_TRACE(testing::Message() << format << " with " << n << " colours");
            KXstackfileversion = format;
            Buffer bytes = kxtest::ImageRecord(PaletteImage(n), format);
            KXImage image;
            ASSERT_TRUE(LoadWholeRecord(image, bytes, format));
            ASSERT_NE(image.stored, nullptr);
            EXPECT_EQ(image.GetCompression(), uint32_t(KXcompressionrle));
            ASSERT_EQ(image.stored->color_count, n);
            ASSERT_NE(image.stored->colors, nullptr);
            for (uint32_t i = 0; i < n; i++) {
                EXPECT_EQ(image.stored->colors[i].red, uint16_t(i * 0x1111)) << i;
                EXPECT_EQ(image.stored->colors[i].blue, uint16_t(0xFFFF - i)) << i;
            }
            EXPECT_EQ(image.stored->planes != nullptr, n <= 8);
            // The palette was the data's; the object's own colours are none.
            EXPECT_EQ(image.colorCount, 0);
            EXPECT_EQ(image.colorMask, 0);
            EXPECT_EQ(SaveBytes(image, 0), bytes);
        }
    }
}

// Colour blocks that are not a palette, or that claim more colours than
// the record holds, fail without reading past the record.
TEST_F(SmallControlTest, PaletteClaimsFail)
{
    struct Case {
        const char *what;
        uint16_t mask;
        int count;
        int status;
    };
    const Case cases[] = {
        {"count above the slots but not above seven", 0x001F, 6, 2},
        {"eight slot bits for nine colours", 0x00FF, 9, 2},
        {"palette mask with patterns", 0x017F, 9, 2},
        {"count beyond the record's bytes", 0x007F, 2000, 3},
        {"largest count", 0x007F, 0xFFFF, 3},
    };
    for (const Case &c : cases) {
        kxtest::Image i = PaletteImage(9);
        i.r.colorMask = c.mask;
        i.r.colourCountOverride = c.count;
        Buffer input = kxtest::ImageRecord(i, 5500);
        input.push_back(0);
        KXImage image;
        EXPECT_EQ(LoadRecord(image, input, "5.5"), c.status) << c.what;
    }
}

TEST_F(SmallControlTest, LegacyBlendInk)
{
    kxtest::Image old;
    old.r.flags = 0x800;
    old.r.patternFeatures = 0x0400;
    old.r.ink = 0xC6;
    Buffer input = kxtest::ImageRecord(old, 2400);
    input.push_back(0);
    KXImage image;
    ASSERT_EQ(LoadRecord(image, input, "2.4"), 0);
    EXPECT_EQ(image.ink, 29);
    EXPECT_EQ(image.blendLevel, 30);
    KXstackfileversion = 2400;
    EXPECT_EQ(SaveBytes(image, 0), Buffer(input.begin(), input.end() - 1));
    image.blendLevel = 50;
    old.r.ink = 18;
    EXPECT_EQ(SaveBytes(image, 0), kxtest::ImageRecord(old, 2400));
    EXPECT_EQ(image.ink, 29);
}

TEST_F(SmallControlTest, ImageClaimsAndCutRecordsFail)
{
    kxtest::Image i = PngImage();
    Buffer bytes = kxtest::ImageRecord(i, 5500);
    // The data size claims more than the record holds.
    size_t sizeAt = bytes.size() - (4 + 27 + 4 + 2 + 2 + 2);
    bytes[sizeAt] = 0x40;
    KXImage claimed;
    EXPECT_NE(LoadRecord(claimed, bytes, "5.5"), 0);
    bytes = kxtest::ImageRecord(i, 5500);
    bytes.push_back(0);
    for (size_t n = 1; n < bytes.size(); n++) {
        Buffer cut(bytes.begin(), bytes.begin() + long(n));
        KXImage image;
        EXPECT_NE(LoadRecord(image, cut, "5.5"), 0) << n;
    }
}

}  // namespace
