// The colour palette's and the magnifier's records: the common record, the
// palette's custom property sets, and the palette's colour not kept.
#include "controls/ctl_palette.h"

#include "objects/obj_stack.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kxtest::Buffer;
using kxtest::LoadRecord;
using kxtest::SaveBytes;
using kxtest::VersionOf;

class SmallControlTest : public kxtest::RecordFixture {};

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
