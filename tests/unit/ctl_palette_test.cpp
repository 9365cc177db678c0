// The colour palette's and the magnifier's records: the common record, the
// palette's custom property sets, and the palette's colour not kept.
#include "controls/ctl_palette.h"

#include "objects/obj_stack.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kxtest::Buffer;
using kxtest::LoadRecord;
using kxtest::SaveBytes;
using kxtest::VersionOf;

// Checks the palette and magnifier controls directly, with no stack or mouse events. Hand-built
// records are loaded and saved again, and the bytes must come back unchanged; cut-off palette
// records must be refused. The grid tests then tie three static or geometric answers together: the
// screen depth fixes the rows and columns, these split the rectangle into cells, and a point maps
// back to its cell. The last test follows a selected colour through the property text, the stored
// pixel and a picked cell.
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
        // The format is set globally before the record is built or saved, and the loader gets the
        // same version, so the saved bytes can be compared with the built ones.
        KXstackfileversion = format;
        Buffer bytes = kxtest::PaletteRecord(r, format);
        Buffer input = bytes;
        // A palette's load needs this zero after the record, yet the consumed count is expected to
        // leave it out.
        input.push_back(0);
        KXColorPalette palette;
        size_t consumed = 0;
        ASSERT_EQ(LoadRecord(palette, input, VersionOf(format), &consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(palette.rect.width, 160);
        EXPECT_EQ(SaveBytes(palette, 0), bytes);
        // Set only after the save comparison. The clone must start with 0 again, since the
        // selection belongs to the one palette and is not copied.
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
    // The longest cut, bytes.size() - 1, holds the whole record and lacks just the closing zero;
    // it must fail too. An empty stream is not tried.
    for (size_t n = 1; n < bytes.size(); n++) {
        Buffer cut(bytes.begin(), bytes.begin() + long(n));
        KXColorPalette palette;
        EXPECT_NE(LoadRecord(palette, cut, "5.5"), 0) << n;
    }
}

// ---- the palette's grid and its selected colour

TEST_F(SmallControlTest, PaletteGridSizesFollowTheScreenDepth)
{
    struct Case {
        // Up to depth 8 the grid has 2^depth cells, for example 8 x 8 = 64 at depth 6. Depths 32
        // and 0 both get the 256-cell grid.
        uint16_t depth, rows, columns;
    } cases[] = {{1, 1, 2}, {2, 2, 2}, {4, 4, 4}, {6, 8, 8}, {8, 16, 16}, {32, 16, 16}, {0, 16, 16}};
    for (const Case &c : cases) {
        uint16_t rows = 0, columns = 0;
        KXColorPalette::GetGridSize(c.depth, &rows, &columns);
        EXPECT_EQ(rows, c.rows) << c.depth;
        EXPECT_EQ(columns, c.columns) << c.depth;
    }
}

TEST_F(SmallControlTest, PaletteCellsAndTheCellUnderAPoint)
{
    KXColorPalette palette;
    palette.flags &= ~KXpaletteflagshowborder;
    palette.rect = KXRectangle{100, 50, 160, 160};
    // Sixteen cells of ten pixels each way at 32 bits.
    KXRectangle cell = palette.GetCellRect(35, 32);
    // Index 35 is 2 * 16 + 3, so x is 100 + 3 * 10 and y is 50 + 2 * 10.
    EXPECT_EQ(cell.x, 130);
    EXPECT_EQ(cell.y, 70);
    EXPECT_EQ(cell.width, 10);
    EXPECT_EQ(cell.height, 10);
    // Row 2, column 3 by a point anywhere in that cell.
    EXPECT_EQ(palette.GetCellAt(135, 75, 32), 35u);
    EXPECT_EQ(palette.GetCellAt(130, 70, 32), 35u);
    EXPECT_EQ(palette.GetCellAt(139, 79, 32), 35u);
    EXPECT_EQ(palette.GetCellAt(259, 209, 32), 255u);
    EXPECT_EQ(palette.GetCellAt(100, 50, 32), 0u);
    // Every point of every cell maps back to that cell.
    for (uint32_t index = 0; index < 256; index += 17) {
        KXRectangle r = palette.GetCellRect(index, 32);
        EXPECT_EQ(palette.GetCellAt(r.x, r.y, 32), index);
        EXPECT_EQ(palette.GetCellAt(int16_t(r.x + r.width - 1), int16_t(r.y + r.height - 1), 32), index);
    }
    // Uneven sizes: cells cover the rectangle without gaps, 4 x 4 at depth 4.
    palette.rect = KXRectangle{0, 0, 10, 7};
    // Ten pixels do not divide evenly by four columns, nor seven by four rows, so cell sizes must
    // differ; their areas still have to add up to 10 * 7 = 70.
    uint32_t area = 0;
    for (uint32_t index = 0; index < 16; index++) {
        KXRectangle r = palette.GetCellRect(index, 4);
        area += uint32_t(r.width) * r.height;
    }
    EXPECT_EQ(area, 70u);
    // The border is left out of the cells.
    palette.flags |= KXpaletteflagshowborder;
    palette.borderWidth = 2;
    palette.rect = KXRectangle{0, 0, 164, 164};
    // Two pixels of border on both sides leave 164 - 4 = 160, which is again ten per cell,
    // starting at 2.
    cell = palette.GetCellRect(0, 32);
    EXPECT_EQ(cell.x, 2);
    EXPECT_EQ(cell.width, 10);
}

TEST_F(SmallControlTest, SelectedColorReadsAndSets)
{
    KXColorPalette palette;
    auto get = [&palette]() {
        KXWorkValue value;
        EXPECT_EQ(palette.GetProp(0, KXpalettepropertyselectedcolor, value, false), 1);
        KXStringRef text = value.GetText();
        return std::string(text.data, text.length);
    };
    auto set = [&palette](const char *text) {
        // Old errors are dropped first, so that the text read after a refused colour comes from
        // that attempt alone.
        KXexecutionerrors->Clear();
        KXWorkValue value;
        EXPECT_TRUE(value.CopyCString(text));
        return palette.SetProp(0, KXpalettepropertyselectedcolor, value);
    };
    EXPECT_EQ(get(), "0,0,0");
    ASSERT_EQ(set("10,20,30"), 1);
    EXPECT_EQ(get(), "10,20,30");
    // The components 10, 20 and 30 are 0A, 14 and 1E in hex, below a top byte of FF.
    EXPECT_EQ(palette.selectedPixel, 0xFF0A141Eu);
    EXPECT_EQ(set("not a colour"), 0);
    KXStringRef errors = KXexecutionerrors->GetText();
    // atoi stops at the first character that is not a digit, so only the number leading the error
    // text is compared.
    EXPECT_EQ(std::atoi(std::string(errors.data, errors.length).c_str()), 109);
    EXPECT_EQ(get(), "10,20,30");
    // Picking a cell selects the default palette's entry.
    palette.SelectIndex(35);
    KXColor entry;
    KXDisplay::GetPaletteColor(35, entry);
    char expected[32];
    // The shift keeps the high byte of a component: 0xFFFF would read as 255.
    std::snprintf(expected, sizeof expected, "%u,%u,%u", entry.red >> 8, entry.green >> 8, entry.blue >> 8);
    EXPECT_EQ(get(), expected);
}

}  // namespace
