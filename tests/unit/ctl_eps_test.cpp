// The EPS control's stack-file record: PostScript, prolog, scales, box and
// pages; old files without pages; scales beyond the field; cut records.
#include "controls/ctl_eps.h"

#include "objects/obj_stack.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Buffer;
using kxtest::LoadRecord;
using kxtest::SaveBytes;
using kxtest::VersionOf;

class SmallControlTest : public kxtest::RecordFixture {};

kxtest::Eps FullEps()
{
    kxtest::Eps e;
    e.r.id = 31;
    e.r.name = "drawing.eps";
    e.r.flags = 0x800 | 0x8000 | 0x10000;
    e.r.width = 400;
    e.r.height = 300;
    e.postScript = std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%Page: 1 1\n", 60) + '\0';
    e.prolog = "/inch {72 mul} def";
    e.xScale = 98302;  // 1.5
    e.yScale = 13107;  // 0.2
    e.angle = -45;
    e.xOffset = 10;
    e.yOffset = -20;
    e.xExtent = 100;
    e.yExtent = 50;
    e.currentPage = 2;
    e.pageOffsets = {47, 300, 9000};
    return e;
}

TEST_F(SmallControlTest, NewEpsHasItsDefaults)
{
    KXEPS eps;
    EXPECT_EQ(eps.GetType(), uint32_t(KXobjecttypeeps));
    EXPECT_STREQ(eps.GetTypeName(), "EPS");
    EXPECT_EQ(eps.xScale, 0.5);
    EXPECT_EQ(eps.xExtent, 612);
    EXPECT_EQ(eps.yExtent, 792);
    EXPECT_NE(eps.flags & KXepsflagretainpostscript, 0u);
    // 612 x 0.5 / 0.75 points, and the border on both sides (showBorder is
    // on in a new control).
    ASSERT_NE(eps.flags & 0x20u, 0u);
    EXPECT_EQ(eps.rect.width, 408 + 2 * eps.borderWidth);
    EXPECT_EQ(eps.rect.height, 528 + 2 * eps.borderWidth);
}

TEST_F(SmallControlTest, EpsLoadsAndSavesToTheSameBytes)
{
    for (uint32_t format : {2700u, 5500u}) {
        SCOPED_TRACE(format);
        KXstackfileversion = format;
        Buffer bytes = kxtest::EpsRecord(FullEps(), format);
        Buffer input = bytes;
        input.push_back(0);
        KXEPS eps;
        size_t consumed = 0;
        ASSERT_EQ(LoadRecord(eps, input, VersionOf(format), &consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(eps.size, 61u);
        EXPECT_EQ(std::memcmp(eps.postScript, "%!PS-Adobe", 10), 0);
        EXPECT_STREQ(eps.prolog, "/inch {72 mul} def");
        EXPECT_NEAR(eps.xScale, 1.5, 1e-4);
        EXPECT_NEAR(eps.yScale, 0.2, 1e-4);
        EXPECT_EQ(eps.angle, -45);
        EXPECT_EQ(eps.xOffset, 10);
        EXPECT_EQ(eps.yOffset, -20);
        EXPECT_EQ(eps.xExtent, 100);
        EXPECT_EQ(eps.yExtent, 50);
        EXPECT_EQ(eps.currentPage, 2);
        ASSERT_EQ(eps.pageCount, 3);
        EXPECT_EQ(eps.pageOffsets[2], 9000u);
        EXPECT_EQ(SaveBytes(eps, 0), bytes);
        KXControl *copy = eps.Clone(false, 0, false);
        ASSERT_NE(copy, nullptr);
        kxtest::Eps expected = FullEps();
        expected.r.id = copy->id;
        EXPECT_EQ(SaveBytes(*copy, 0), kxtest::EpsRecord(expected, format));
        delete copy;
    }
}

TEST_F(SmallControlTest, EpsOldFilesAndLimits)
{
    // Up to "1.3" there are no page fields; one scale serves both axes
    // without scaleIndependently.
    kxtest::Eps e = FullEps();
    e.r.flags &= ~0x10000u;
    e.pages = false;
    Buffer input = kxtest::EpsRecord(e, 2400);
    input.push_back(0);
    KXEPS old;
    size_t consumed = 0;
    ASSERT_EQ(LoadRecord(old, input, "1.3", &consumed), 0);
    EXPECT_EQ(consumed, input.size() - 1);
    EXPECT_EQ(old.yScale, old.xScale);
    EXPECT_EQ(old.pageCount, 0);
    // A size larger than the record holds fails without reading on.
    kxtest::Eps big;
    big.postScript = "x";
    Buffer bytes = kxtest::EpsRecord(big, 5500);
    // The size word follows the common record: make it claim 2^31 bytes.
    size_t sizeAt = kxtest::CommonRecord(big.r, 5500).size() + 1;
    bytes[sizeAt] = 0x80;
    KXEPS eps;
    EXPECT_NE(LoadRecord(eps, bytes, "5.5"), 0);
    // A scale beyond the 32-bit field is written as the largest it holds.
    KXEPS huge;
    huge.xScale = 1e9;
    Buffer saved = SaveBytes(huge, 0);
    KXEPS back;
    saved.push_back(0);
    ASSERT_EQ(LoadRecord(back, saved, "5.5"), 0);
    EXPECT_NEAR(back.xScale, 2147483647.0 / 65535.0, 1e-6);
}

TEST_F(SmallControlTest, EpsTruncatedRecordsFail)
{
    Buffer bytes = kxtest::EpsRecord(FullEps(), 5500);
    bytes.push_back(0);
    for (size_t n = 1; n < bytes.size(); n++) {
        Buffer cut(bytes.begin(), bytes.begin() + long(n));
        KXEPS eps;
        EXPECT_NE(LoadRecord(eps, cut, "5.5"), 0) << n;
    }
}

}  // namespace
