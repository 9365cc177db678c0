// The EPS control's stack-file record: PostScript, prolog, scales, box and
// pages; old files without pages; scales beyond the field; cut records.
#include "controls/ctl_eps.h"

#include "foundation/fnd_bytestream.h"
#include "services/svc_stream.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Buffer;
using kxtest::LoadRecord;
using kxtest::SaveBytes;
using kxtest::VersionOf;

// The record tests use this fixture as it is. Those that load build a record's bytes with
// kxtest::EpsRecord and read them into a fresh KXEPS through LoadRecord, whose answer 0 means the
// record was accepted.
class SmallControlTest : public kxtest::RecordFixture {};

// Sets distinct values, negative ones among them, so that a field that is dropped, swapped or read
// without its sign shows up as a wrong member or as different saved bytes.
kxtest::Eps FullEps()
{
    kxtest::Eps e;
    e.r.id = 31;
    e.r.name = "drawing.eps";
    // 0x10000 is the scaleIndependently bit: with it set the two scales below are kept apart, and
    // EpsOldFilesAndLimits clears it to get one scale for both axes.
    e.r.flags = 0x800 | 0x8000 | 0x10000;
    e.r.width = 400;
    e.r.height = 300;
    // The count of 60 ends the text after "%%Page: 1 ", and the NUL added to it makes the 61 bytes
    // that the load test expects in size.
    e.postScript = std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%Page: 1 1\n", 60) + '\0';
    e.prolog = "/inch {72 mul} def";
    // Scales are stored as the number times 65535, without the fraction: 1.5 x 65535 = 98302.5
    // becomes 98302, and 0.2 x 65535 is 13107.
    e.xScale = 98302;  // 1.5
    e.yScale = 13107;  // 0.2
    e.angle = -45;
    e.xOffset = 10;
    e.yOffset = -20;
    e.xExtent = 100;
    e.yExtent = 50;
    e.currentPage = 2;
    // 9000 lies far past the 61 bytes of text. The load test expects it back unchanged, so a load
    // must keep the stored offsets and not work them out again from the text.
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
        // Saving takes its format from this global, while loading is told the version as an
        // argument; both must name the same format for the bytes to match.
        KXstackfileversion = format;
        Buffer bytes = kxtest::EpsRecord(FullEps(), format);
        Buffer input = bytes;
        // A load needs one byte after the record but does not count it as consumed. Without this
        // byte the load fails, as the last length tried in EpsTruncatedRecordsFail shows.
        input.push_back(0);
        KXEPS eps;
        size_t consumed = 0;
        ASSERT_EQ(LoadRecord(eps, input, VersionOf(format), &consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(eps.size, 61u);
        EXPECT_EQ(std::memcmp(eps.postScript, "%!PS-Adobe", 10), 0);
        EXPECT_STREQ(eps.prolog, "/inch {72 mul} def");
        // The stored 98302 reads back as 98302 / 65535, a little under 1.5, so the scales are
        // compared with a tolerance.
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
        // The copy belongs to the test, which deletes it below.
        KXControl *copy = eps.Clone(false, 0, false);
        ASSERT_NE(copy, nullptr);
        kxtest::Eps expected = FullEps();
        // A clone has an id of its own. With that id put into the expected record, the remaining
        // bytes must be those of the source, text and page offsets included.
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
    // With this bit cleared, yScale must come out equal to xScale, whatever the source's yScale of
    // 13107 says.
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
    // Numbers are stored high byte first, so 0x80 in the first byte of the small size word adds
    // 2^31 to it.
    bytes[sizeAt] = 0x80;
    KXEPS eps;
    EXPECT_NE(LoadRecord(eps, bytes, "5.5"), 0);
    // A scale beyond the 32-bit field is written as the largest it holds.
    KXEPS huge;
    // 1e9 x 65535 is far above 2147483647, the largest signed 32-bit number. The save must stop at
    // that limit and not wrap round; read back, it is a scale of about 32768.5.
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
    // The last length tried is the whole record without the extra byte, and that must fail too.
    for (size_t n = 1; n < bytes.size(); n++) {
        Buffer cut(bytes.begin(), bytes.begin() + long(n));
        KXEPS eps;
        EXPECT_NE(LoadRecord(eps, cut, "5.5"), 0) << n;
    }
}

// ---- the PostScript read, the scales and the properties

class EpsPropertyTest : public kxtest::RecordFixture {
protected:
    // Clears the error list first, so that LastError afterwards reports this call and not an
    // earlier one. The answer is 1 when the value was taken and 0 when it was refused. The text
    // goes in as a C string, so it would end at a NUL inside it.
    int Set(KXEPS &eps, uint32_t property, const std::string &text)
    {
        KXexecutionerrors->Clear();
        KXWorkValue value;
        EXPECT_TRUE(value.CopyCString(text.c_str()));
        return eps.SetProp(0, property, value);
    }
    // The text is copied by its length into a string of its own, because the work value that
    // supplied it ends with this call.
    std::string Get(KXEPS &eps, uint32_t property)
    {
        KXWorkValue value;
        EXPECT_EQ(eps.GetProp(0, property, value, false), 1);
        KXStringRef text = value.GetText();
        return std::string(text.data, text.length);
    }
    // The list's text begins with the error number, and atoi stops at the first character that is
    // not a digit. A list with no text gives 0.
    uint16_t LastError()
    {
        KXStringRef text = KXexecutionerrors->GetText();
        return uint16_t(std::atoi(std::string(text.data, text.length).c_str()));
    }
};

TEST_F(EpsPropertyTest, ANewControlHasItsDefaults)
{
    KXEPS eps;
    // 612 x 0.5 / 0.75 and 792 x 0.5 / 0.75, and the border on both sides.
    uint16_t border = (eps.flags & KXepsflagshowborder) != 0 ? 2 * eps.borderWidth : 0;
    EXPECT_EQ(eps.rect.width, 408 + border);
    EXPECT_EQ(eps.rect.height, 528 + border);
    // The property reads as two corners, the second being offset plus extent: 0 + 612 and 0 + 792.
    EXPECT_EQ(Get(eps, KXepspropertyboundingbox), "0,0,612,792");
    EXPECT_EQ(Get(eps, KXepspropertyretainpostscript), "true");
    EXPECT_EQ(Get(eps, KXepspropertyscale), "0.5");
    EXPECT_EQ(Get(eps, KXepspropertypagecount), "1");
    EXPECT_EQ(Get(eps, KXepspropertycurrentpage), "1");
}

TEST_F(EpsPropertyTest, TheTextGivesTheBoundingBoxAndThePages)
{
    // Each row is set on a new control, so a text without a usable box leaves the default 612 x
    // 792 and not the box of the row before.
    struct Case {
        const char *name;
        std::string text;
        // Offset and extent each lose their fraction, and the extent comes from the unrounded
        // numbers. For "-5.7 2.2 30.9 40" the offsets are -5 and 2, the extents 36.6 and 37.8
        // become 36 and 37, and the far corner is 31,39.
        const char *box;
        // The number of page comments found. It stays 0 for a text with none, though the pageCount
        // property then answers 1.
        uint16_t pages;
    } cases[] = {
        {"box", "%!PS\n%%BoundingBox: 0 0 100 50\n", "0,0,100,50", 0},
        {"at end", "%!PS\n%%BoundingBox: (atend)\nx\n%%BoundingBox: 10 20 110 70\n", "10,20,110,70", 0},
        {"fractions", "%!PS\n%%BoundingBox:\t-5.7 2.2 30.9 40\n", "-5,2,31,39", 0},
        {"three numbers", "%!PS\n%%BoundingBox: 1 2 3\n", "0,0,612,792", 0},
        {"no box", "%!PS\nshowpage\n", "0,0,612,792", 0},
        {"pages", "%!PS\n%%Page: 1 1\na\n%%Page: 2 2\nb\n%%Page: 3 3\n", "0,0,612,792", 3},
        {"preview dropped", "%!PS\n%%BeginPreview: 1 1 1 1\n%%BoundingBox: 1 1 2 2\n%%EndPreview\n"
                            "%%BoundingBox: 0 0 9 9\n%%Page: 1 1\n", "0,0,9,9", 1},
        {"preview reversed", "%!PS\n%%EndPreview\n%%BoundingBox: 0 0 7 7\n%%BeginPreview: x\n", "0,0,7,7", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KXEPS eps;
        ASSERT_EQ(Set(eps, KXepspropertypostscript, c.text), 1);
        EXPECT_EQ(Get(eps, KXepspropertyboundingbox), c.box);
        EXPECT_EQ(eps.pageCount, c.pages);
        EXPECT_EQ(Get(eps, KXepspropertypagecount), std::to_string(c.pages == 0 ? 1 : c.pages));
        // Every page offset points at a page comment's "%".
        for (uint16_t i = 0; i < eps.pageCount; i++)
            EXPECT_EQ(std::strncmp(eps.postScript + eps.pageOffsets[i], "%%Page:", 7), 0);
        // The stored size counts the NUL.
        EXPECT_EQ(eps.size, std::strlen(eps.postScript) + 1);
    }
    // The preview's lines are gone from the text.
    KXEPS eps;
    // The rows are picked by position: 6 is "preview dropped" and, below, 5 is "pages". A row
    // added before them shifts both indexes.
    ASSERT_EQ(Set(eps, KXepspropertypostscript, cases[6].text), 1);
    EXPECT_STREQ(eps.postScript, "%!PS\n%%BoundingBox: 0 0 9 9\n%%Page: 1 1\n");
    // Past the page count the current page is the last page.
    ASSERT_EQ(Set(eps, KXepspropertycurrentpage, "7"), 1);
    EXPECT_EQ(Get(eps, KXepspropertycurrentpage), "1");
    KXEPS paged;
    ASSERT_EQ(Set(paged, KXepspropertypostscript, cases[5].text), 1);
    // A page number past the end is accepted, not refused: the call answers 1 and 7 becomes 3.
    ASSERT_EQ(Set(paged, KXepspropertycurrentpage, "7"), 1);
    EXPECT_EQ(Get(paged, KXepspropertycurrentpage), "3");
    ASSERT_EQ(Set(paged, KXepspropertycurrentpage, "2"), 1);
    EXPECT_EQ(Get(paged, KXepspropertycurrentpage), "2");
}

// The file is a DOS EPS header of 30 bytes, the PostScript section and then other bytes.
// ParsePostScript must cut the control's text down to the section that the header points at.
TEST_F(EpsPropertyTest, ADosEpsFileGivesItsPostScriptSection)
{
    std::string section = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 1 2 41 22\n";
    std::string file = "\xC5\xD0\xD3\xC6";
    // The header's numbers are stored low byte first, unlike those of a stack-file record.
    auto word = [&file](uint32_t v) {
        for (int i = 0; i < 4; i++)
            file += char(v >> (8 * i) & 0xFF);
    };
    // The section's start comes first and its length second. With the four opening bytes that
    // makes 12, and 18 zeros fill the header up to 30.
    word(30);
    word(uint32_t(section.size()));
    file += std::string(30 - file.size(), '\0');
    file += section;
    file += "binary preview bytes";
    KXEPS eps;
    // The text is put into the control directly, since Set would end it at the first zero byte of
    // the header. One byte more than the file is copied, to bring its NUL along.
    eps.postScript = new char[file.size() + 1];
    std::memcpy(eps.postScript, file.data(), file.size() + 1);
    // The NUL is not counted here, whereas setting the postScript property does count it.
    eps.size = uint32_t(file.size());
    ASSERT_TRUE(eps.ParsePostScript());
    EXPECT_EQ(eps.size, section.size());
    // Reading up to the NUL shows that the section is terminated and the bytes after it are gone.
    EXPECT_EQ(std::string(eps.postScript), section);
    EXPECT_EQ(Get(eps, KXepspropertyboundingbox), "1,2,41,22");
    // A header pointing past the text leaves the text alone.
    std::string bad = file;
    // Byte 8 is the low byte of the section's length. It turns 49 into 255, and 30 + 255 is past
    // the 99 bytes of the file.
    bad[8] = char(0xFF);
    KXEPS other;
    other.postScript = new char[bad.size() + 1];
    std::memcpy(other.postScript, bad.data(), bad.size() + 1);
    other.size = uint32_t(bad.size());
    ASSERT_TRUE(other.ParsePostScript());
    EXPECT_EQ(other.size, bad.size());
}

TEST_F(EpsPropertyTest, ScalesFollowTheRectangleAndTheBox)
{
    KXEPS eps;
    ASSERT_EQ(Set(eps, KXepspropertypostscript, "%!PS\n%%BoundingBox: 0 0 100 50\n"), 1);
    // Without the border the whole rectangle is there for the picture, so the sums below can use
    // its plain width and height.
    eps.flags &= ~KXepsflagshowborder;
    KXRectangle r = eps.rect;
    r.width = 408;
    r.height = 528;
    eps.SetRect(r);
    // 408 x 528 against 100 x 50: the width limits, 0.75 x 408 / 100.
    EXPECT_DOUBLE_EQ(eps.xScale, 0.75 * 408 / 100);
    r.width = 2000;
    eps.SetRect(r);
    // Wider than the box: the height limits, 0.75 x 528 / 50.
    EXPECT_DOUBLE_EQ(eps.xScale, 0.75 * 528 / 50);
    EXPECT_DOUBLE_EQ(eps.yScale, eps.xScale);
    r.width = 100;
    eps.SetRect(r);
    EXPECT_DOUBLE_EQ(eps.xScale, 0.75 * 100 / 100);
    // Setting the property works out both scales at once, without another SetRect: 0.75 across and
    // 7.92 down.
    ASSERT_EQ(Set(eps, KXepspropertyscaleindependently, "true"), 1);
    EXPECT_DOUBLE_EQ(eps.xScale, 100 * 0.75 / 100);
    EXPECT_DOUBLE_EQ(eps.yScale, 528 * 0.75 / 50);

    // xScale sets scaleIndependently and the extent, not the rectangle.
    KXEPS other;
    uint16_t width = other.rect.width;
    ASSERT_EQ(Set(other, KXepspropertyxscale, "2"), 1);
    EXPECT_NE(other.flags & KXepsflagscaleindependently, 0u);
    EXPECT_EQ(other.rect.width, width);
    // The scale sum turned round and rounded to the nearest: a width of 408 at scale 2 would give
    // 408 x 0.75 / 2 = 153.
    EXPECT_EQ(other.xExtent, uint16_t(width * 0.75 / 2 + 0.5));
    EXPECT_EQ(Get(other, KXepspropertyxscale), "2");
    ASSERT_EQ(Set(other, KXepspropertyscale, "0.25"), 1);
    EXPECT_EQ(Get(other, KXepspropertyyscale), "0.25");
    EXPECT_EQ(other.rect.width, width);

    // A box with no size is widened to 1 x 1, because the scales are found by dividing by the
    // extents.
    ASSERT_EQ(Set(other, KXepspropertyboundingbox, "5,5,5,5"), 1);
    EXPECT_EQ(other.xExtent, 1);
    EXPECT_EQ(other.yExtent, 1);
    EXPECT_EQ(Get(other, KXepspropertyboundingbox), "5,5,6,6");
}

TEST_F(EpsPropertyTest, BadValuesAddTheirErrors)
{
    KXEPS eps;
    // 352 answers a value that is not "true" or "false", 354 one that is not wholly a number, the
    // empty text included, and 356 a box without four numbers.
    struct Case {
        uint32_t property;
        const char *value;
        uint16_t error;
    } cases[] = {
        {KXepspropertyretainimage, "yes", 352},     {KXepspropertyscaleindependently, "1", 352},
        {KXepspropertyangle, "steep", 354},         {KXepspropertyxscale, "big", 354},
        {KXepspropertyxoffset, "1.5x", 354},        {KXepspropertycurrentpage, "", 354},
        {KXepspropertyboundingbox, "1,2,3", 356},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Set(eps, c.property, c.value), 0);
        EXPECT_EQ(LastError(), c.error);
    }
    // The rows share one control, so this also shows that a refused value leaves the old one in
    // place.
    EXPECT_EQ(Get(eps, KXepspropertyboundingbox), "0,0,612,792");
    EXPECT_EQ(eps.flags & KXepsflagscaleindependently, 0u);
}

TEST_F(EpsPropertyTest, ImportTakesTheWholeFileAndItsName)
{
    std::string file = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 150\n%%Page: 1 1\nshowpage\n";
    KXStream *stream = KXStreamOpenMemory(KXStringRef(file.data(), uint32_t(file.size())));
    ASSERT_NE(stream, nullptr);
    KXEPS eps;
    eps.flags &= ~KXepsflagshowborder;
    ASSERT_TRUE(eps.Import(stream, "/art/figures/chart.eps"));
    // Import leaves the stream open; closing it is up to the caller.
    KXStreamClose(&stream);
    EXPECT_EQ(eps.size, file.size());
    // The name is the part of the path after the last slash.
    EXPECT_EQ(Get(eps, KXpropertyshortname), "chart.eps");
    EXPECT_EQ(eps.pageCount, 1);
    // 300 x 0.5 / 0.75 and 150 x 0.5 / 0.75.
    EXPECT_EQ(eps.rect.width, 200);
    // An import keeps the scale of 0.5 and fits the rectangle to the box, the reverse of SetRect,
    // which keeps the box and changes the scale.
    EXPECT_EQ(eps.rect.height, 100);
}

}  // namespace
