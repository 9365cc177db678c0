// The scrollbar's stack-file record: values scaled into 16 bits by the
// range, custom ranges with their texts and number format, descending
// ranges, older files and cut records.
#include "controls/ctl_scrollbar.h"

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

class ScrollbarTest : public kxtest::RecordFixture {};

// Raw fields as the file holds them: the four values are 16-bit shares of the range, 0 to 65535,
// while the texts carry the range's real ends. The round-trip test calls this again to build the
// bytes it expects from a clone.
kxtest::Scrollbar CustomScrollbar()
{
    kxtest::Scrollbar s;
    s.r.id = 77;
    s.r.name = "Volume";
    s.r.flags = 0x800 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 1;
    s.r.width = 200;
    s.r.height = 24;
    // 65535 / 5 = 13107 exactly, so the loaded position comes out as a whole number.
    s.position = 13107;  // a fifth of the way
    s.size = 6553;
    s.line = 655;
    s.page = 32767;
    s.startText = "100";
    s.endText = "-100";  // descending
    s.formatWidth = 3;
    s.formatMax = 2;
    s.formatMin = 1;
    return s;
}

TEST_F(ScrollbarTest, NewScrollbarHasItsDefaults)
{
    KXScrollbar bar;
    EXPECT_EQ(bar.rect.width, 20);
    EXPECT_EQ(bar.rect.height, 20);
    EXPECT_NE(bar.flags & KXobjectflagtraversal, 0u);
    EXPECT_EQ(bar.thumbSize, 8192);
    EXPECT_EQ(bar.lineIncrement, 512);
    EXPECT_EQ(bar.endValue, 65535);
}

TEST_F(ScrollbarTest, CustomRangeLoadsScaledAndSavesToTheSameBytes)
{
    for (uint32_t format : {2700u, 5500u}) {
        SCOPED_TRACE(format);
        KXstackfileversion = format;
        Buffer bytes = kxtest::ScrollbarRecord(CustomScrollbar(), format);
        Buffer input = bytes;
        // One byte beyond the record: the load must succeed with it there and still report only
        // the record's own bytes as consumed.
        input.push_back(0);
        KXScrollbar bar;
        size_t consumed = 0;
        ASSERT_EQ(LoadRecord(bar, input, format >= 5500 ? "5.5" : "2.7", &consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(bar.startValue, 100);
        EXPECT_EQ(bar.endValue, -100);
        EXPECT_STREQ(bar.startText, "100");
        EXPECT_STREQ(bar.endText, "-100");
        // The position runs from the start towards the end: 100 + 13107 / 65535 * (-100 - 100) =
        // 60.
        EXPECT_NEAR(bar.thumbPosition, 60, 1e-9);
        // Sizes and increments scale by the range's magnitude, 200, so they stay positive in a
        // descending range; here about 19.998.
        EXPECT_NEAR(bar.thumbSize, 6553 * 200 / 65535.0, 1e-9);
        EXPECT_GT(bar.lineIncrement, 0);
        EXPECT_NEAR(bar.pageIncrement, 32767 * 200 / 65535.0, 1e-9);
        EXPECT_EQ(bar.formatWidth, 3);
        EXPECT_EQ(bar.formatMaxDecimals, 2);
        EXPECT_EQ(bar.formatMinDecimals, 1);
        // Saving must undo the scaling to the exact integer: (60 - 100) / -200 * 65535 gives 13107
        // again.
        EXPECT_EQ(SaveBytes(bar, 0), bytes);
        KXControl *copy = bar.Clone(false, 0, false);
        ASSERT_NE(copy, nullptr);
        kxtest::Scrollbar expected = CustomScrollbar();
        // The clone's id may differ from 77, so it is taken over and the comparison covers all the
        // other bytes.
        expected.r.id = copy->id;
        EXPECT_EQ(SaveBytes(*copy, 0), kxtest::ScrollbarRecord(expected, format));
        delete copy;
    }
}

TEST_F(ScrollbarTest, ValuesOutsideTheFieldAreClampedOnSave)
{
    KXScrollbar bar;
    // Without this bit the four values would not be written and the last eight bytes would belong
    // to the common record.
    bar.flags |= KXscrollbarflagvaluesset;
    bar.thumbPosition = -5;
    bar.thumbSize = 1e9;
    bar.lineIncrement = 10;
    bar.pageIncrement = 70000;
    Buffer saved = SaveBytes(bar, 0);
    // Position, size, line and page, two bytes each, high byte first: -5 becomes 0, 1e9 and 70000
    // become 65535, and 10 is kept.
    Buffer tail(saved.end() - 8, saved.end());
    EXPECT_EQ(tail, Buffer({0, 0, 0xFF, 0xFF, 0, 10, 0xFF, 0xFF}));
}

TEST_F(ScrollbarTest, ValuesWithoutCustomRangeAndOldFiles)
{
    kxtest::Scrollbar s;
    // No custom range here, so the stored 300 is loaded unscaled.
    s.r.flags = 0x800 | 0x2000 | 0x4000;
    s.r.left = 10;
    s.r.top = 10;
    s.r.width = 20;
    s.r.height = 100;
    s.position = 300;
    Buffer input = kxtest::ScrollbarRecord(s, 2400);
    input.push_back(0);
    KXScrollbar bar;
    ASSERT_EQ(LoadRecord(bar, input, "2.4"), 0);
    EXPECT_EQ(bar.thumbPosition, 300);
    EXPECT_EQ(bar.rect.x, 10);
    KXScrollbar old;
    // The same bytes read as version 2.0 give a rectangle drawn in by the focus border on each
    // side, hence twice its width off the height.
    ASSERT_EQ(LoadRecord(old, input, "2.0"), 0);
    EXPECT_EQ(old.rect.x, 10 + KXfocusborderwidth);
    EXPECT_EQ(old.rect.height, 100 - 2 * KXfocusborderwidth);
    // Without the values-set bit nothing follows the common record.
    s.r.flags = 0x800;
    input = kxtest::ScrollbarRecord(s, 5500);
    size_t consumed = 0;
    input.push_back(0);
    KXScrollbar plain;
    ASSERT_EQ(LoadRecord(plain, input, "5.5", &consumed), 0);
    EXPECT_EQ(consumed, input.size() - 1);
    // With no values in the record, the constructor's default stays.
    EXPECT_EQ(plain.thumbSize, 8192);
}

TEST_F(ScrollbarTest, TruncatedRecordsFail)
{
    Buffer bytes = kxtest::ScrollbarRecord(CustomScrollbar(), 5500);
    bytes.push_back(0);
    // The longest cut is the whole record without the extra byte, and that must fail too.
    for (size_t n = 1; n < bytes.size(); n++) {
        Buffer cut(bytes.begin(), bytes.begin() + long(n));
        KXScrollbar bar;
        EXPECT_NE(LoadRecord(bar, cut, "5.5"), 0) << n;
    }
}

}  // namespace
