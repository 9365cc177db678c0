// The colour palette's and the magnifier's records: the common record, the
// palette's custom property sets, and the palette's colour not kept.
#include "controls/ctl_palette.h"

#include "foundation/fnd_stream.h"
#include "objects/obj_deletion.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "tests/support/stackfile_builder.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Buffer = std::vector<uint8_t>;

Buffer SaveBytes(KXObject &object, uint32_t part, int *status = nullptr)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    int result = object.Save(stream, part, false);
    if (status != nullptr)
        *status = result;
    else
        EXPECT_EQ(result, 0);
    char *bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    Buffer out(bytes, bytes + length);
    KXMemoryDeallocate(bytes);
    return out;
}

// Reads a record after its tag byte; consumed tells how far the reader got.
int LoadRecord(KXObject &object, const Buffer &bytes, const char *version, size_t *consumed = nullptr)
{
    EXPECT_FALSE(bytes.empty());
    KXStream *stream = KXStreamOpenMemory(
        KXStringRef(reinterpret_cast<const char *>(bytes.data()) + 1, uint32_t(bytes.size() - 1)));
    int status = object.Load(stream, version);
    if (consumed != nullptr)
        *consumed = size_t(KXStreamTell(stream)) + 1;
    KXStreamClose(&stream);
    return status;
}

class SmallControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        KXstackfileversion = 5500;
        KXsaveorigin = KXPoint{0, 0};
        KXFontTableInitialize();
    }
    void TearDown() override
    {
        KXFontTableFinalize();
        KXDeletionPoolFinalize();
        KXErrorListsDestroy();
        KXNameTableFinalize();
        KXstackfileversion = 5500;
    }
};

const char *VersionOf(uint32_t format)
{
    return format >= 5500 ? "5.5" : format >= 2700 ? "2.7" : "2.4";
}

TEST_F(SmallControlTest, PaletteAndMagnifierRoundTrip)
{
    kxtest::Record r;
    r.id = 88;
    r.name = "colours";
    r.flags = 0x800 | 0x20;
    r.left = 3;
    r.top = 4;
    r.width = 160;
    r.height = 160;
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        SCOPED_TRACE(format);
        KXstackfileversion = format;
        Buffer bytes = kxtest::PaletteRecord(r, format);
        Buffer input = bytes;
        input.push_back(0);
        KXColorPalette palette;
        size_t consumed = 0;
        ASSERT_EQ(LoadRecord(palette, input, VersionOf(format), &consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(palette.rect.width, 160);
        EXPECT_EQ(SaveBytes(palette, 0), bytes);
        palette.selectedPixel = 0xFF102030;
        KXControl *copy = palette.Clone(false, 0, false);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(static_cast<KXColorPalette *>(copy)->selectedPixel, 0u);
        delete copy;

        bytes = kxtest::MagnifierRecord(r, format);
        KXMagnifier magnifier;
        // No custom property sets follow a magnifier: the record ends the
        // stream without complaint.
        ASSERT_EQ(LoadRecord(magnifier, bytes, VersionOf(format), &consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(magnifier.GetType(), uint32_t(KXobjecttypemagnifier));
        EXPECT_FALSE(magnifier.FocusNext());
        EXPECT_EQ(SaveBytes(magnifier, 0), bytes);
    }
}

TEST_F(SmallControlTest, PaletteTruncatedRecordsFail)
{
    kxtest::Record r;
    r.id = 5;
    r.name = "p";
    Buffer bytes = kxtest::PaletteRecord(r, 5500);
    bytes.push_back(0);
    for (size_t n = 1; n < bytes.size(); n++) {
        Buffer cut(bytes.begin(), bytes.begin() + long(n));
        KXColorPalette palette;
        EXPECT_NE(LoadRecord(palette, cut, "5.5"), 0) << n;
    }
}

}  // namespace
