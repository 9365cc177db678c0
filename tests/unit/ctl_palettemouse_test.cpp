// A click of the browse tool on a colour palette picks the colour of the
// cell under it (the cell's place asked of the palette's own grid) and
// sends "mouseDown" and "mouseUp"; selectedColor reads the pick back.
#include "controls/ctl_palette.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_tool.h"
#include "script/scr_workvalue.h"
#include "tests/support/control_draw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Drives a palette through its stack's mouse handling, as a user's click would. The script given
// to the palette appends its messages to a global log, while the pick itself is read from the
// stored pixel and from the selectedColor property. A test must move the pointer before pressing,
// and empty the log between clicks if it compares the log afresh.
const char *const kLogScript =
    "on mouseDown b\n  global gLog\n  put \"down:\" & b & \",\" after gLog\nend mouseDown\n"
    "on mouseUp b\n  global gLog\n  put \"up:\" & b & \",\" after gLog\nend mouseUp\n";

class PaletteMouse : public kxtest::ControlDrawTest {
protected:
    // The base fixture must run first, because the stack used here comes from it. The open count
    // is raised by hand, so TearDown sets it back to 0 before the base fixture cleans up.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ControlDrawTest::SetUp());
        KXcurrenttool = KXtoolbrowse;
        stack->rect = KXRectangle{0, 0, 300, 300};
        stack->openCount = 1;
        stack->flags |= KXstackflagvisible;
        palette = Place(new KXColorPalette, KXRectangle{20, 20, 160, 160});
        ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(palette, kLogScript));
    }
    void TearDown() override
    {
        KXmousebuttons = 0;
        stack->openCount = 0;
        kxtest::ControlDrawTest::TearDown();
    }
    // A press and release of the left button at a point.
    void Click(int16_t x, int16_t y)
    {
        // The global pointer and button state is updated ahead of the matching stack call: the
        // button bit is set before the press and cleared before the release.
        KXmousex = x;
        KXmousey = y;
        stack->MouseMove(x, y);
        KXmousebuttons = 1;
        stack->MouseDown(1);
        KXmousebuttons = 0;
        stack->MouseUp(1);
    }
    KXColorPalette *palette = nullptr;
};

TEST_F(PaletteMouse, AClickPicksTheColourOfTheCellUnderIt)
{
    uint16_t depth = KXdisplay->GetDepth();
    // Index 255 exists only in the 16 x 16 grid, so this list relies on a display depth that gives
    // 256 cells.
    for (uint32_t index : {0u, 1u, 17u, 128u, 255u}) {
        SCOPED_TRACE(index);
        KXRectangle cell = palette->GetCellRect(index, depth);
        ASSERT_GT(cell.width, 0);
        Click(int16_t(cell.x + cell.width / 2), int16_t(cell.y + cell.height / 2));
        KXColor expected;
        KXDisplay::GetPaletteColor(index, expected);
        // The palette entry must be resolved to a pixel before it can be compared with the stored
        // selection.
        KXDisplay::ResolveColorPixel(expected);
        EXPECT_EQ(palette->selectedPixel, expected.pixel);
        EXPECT_EQ(kxtest::VariableText(log), "down:1,up:1,");
        log->Clear();
        KXWorkValue value;
        ASSERT_EQ(palette->GetProp(0, KXpalettepropertyselectedcolor, value, false), 1);
        KXStringRef text = value.GetText();
        char rgb[32];
        std::snprintf(rgb, sizeof rgb, "%u,%u,%u", unsigned(expected.red >> 8), unsigned(expected.green >> 8),
                      unsigned(expected.blue >> 8));
        EXPECT_EQ(std::string(text.data, text.length), rgb);
    }
}

TEST_F(PaletteMouse, TheRightButtonPicksNothing)
{
    KXRectangle cell = palette->GetCellRect(40, KXdisplay->GetDepth());
    KXmousex = int16_t(cell.x + 1);
    KXmousey = int16_t(cell.y + 1);
    stack->MouseMove(KXmousex, KXmousey);
    // Button 3 is bit 2 of the mask, 1 << (3 - 1) = 4.
    KXmousebuttons = 4;
    stack->MouseDown(3);
    KXmousebuttons = 0;
    stack->MouseUp(3);
    // Zero is the value of a palette with no pick yet; the messages are still sent.
    EXPECT_EQ(palette->selectedPixel, 0u);
    EXPECT_EQ(kxtest::VariableText(log), "down:3,up:3,");
}

}  // namespace
