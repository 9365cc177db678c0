// The keys of a scrollbar with the focus: each moves the thumb within the
// range and sends its value message with the new position, then "mouseUp".
// A script on the scrollbar logs the messages. Then the part a theme
// shows under the pointer, a new border width, and the redraw a moved
// thumb asks for.
#include "controls/ctl_scrollbar.h"
#include "graphics/library/gfx_region.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_screen.h"
#include "objects/obj_stacklist.h"
#include "platform/windows/win_theme.h"
#include "tests/support/control_draw.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *const kLogScript =
    "on scrollbarLineInc v\n  global gLog\n  put \"lineInc:\" & v & \",\" after gLog\nend scrollbarLineInc\n"
    "on scrollbarLineDec v\n  global gLog\n  put \"lineDec:\" & v & \",\" after gLog\nend scrollbarLineDec\n"
    "on scrollbarPageInc v\n  global gLog\n  put \"pageInc:\" & v & \",\" after gLog\nend scrollbarPageInc\n"
    "on scrollbarPageDec v\n  global gLog\n  put \"pageDec:\" & v & \",\" after gLog\nend scrollbarPageDec\n"
    "on scrollbarBeginning v\n  global gLog\n  put \"beginning:\" & v & \",\" after gLog\nend scrollbarBeginning\n"
    "on scrollbarEnd v\n  global gLog\n  put \"end:\" & v & \",\" after gLog\nend scrollbarEnd\n"
    "on mouseUp b\n  global gLog\n  put \"up:\" & b & \",\" after gLog\nend mouseUp\n";

class ScrollbarKeys : public kxtest::ControlDrawTest {};

TEST_F(ScrollbarKeys, KeysMoveTheThumbWithTheirMessages)
{
    KXScrollbar *bar = Place(new KXScrollbar, KXRectangle{10, 10, 200, 20});
    ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(bar, kLogScript));
    bar->startValue = 0;
    bar->endValue = 100;
    bar->thumbSize = 10;
    bar->lineIncrement = 5;
    bar->pageIncrement = 30;
    bar->thumbPosition = 50;
    struct Case {
        uint32_t key;
        const char *log;
        double position;
    };
    const Case cases[] = {
        {KXkeyright, "lineInc:55,up:1,", 55},
        {KXkeydown, "lineInc:60,up:1,", 60},
        {KXkeyleft, "lineDec:55,up:1,", 55},
        {KXkeyup, "lineDec:50,up:1,", 50},
        {0xFF56, "pageInc:80,up:1,", 80},
        // The thumb stops where it reaches the end of the range.
        {0xFF56, "pageInc:90,up:1,", 90},
        {0xFF55, "pageDec:60,up:1,", 60},
        {0xFF50, "beginning:0,up:1,", 0},
        // At the beginning the thumb stays and sends no value message.
        {KXkeyup, "up:1,", 0},
        {0xFF57, "end:90,up:1,", 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << " from " << bar->thumbPosition);
        EXPECT_TRUE(bar->KeyDown("", c.key));
        std::string text = kxtest::VariableText(log);
        log->Clear();
        EXPECT_EQ(text, c.log);
        EXPECT_DOUBLE_EQ(bar->thumbPosition, c.position);
    }
    EXPECT_FALSE(bar->KeyDown("a", 'a'));
}

// A theme that draws scrollbars and follows the pointer: the 20 pixels at
// each end are the arrows, the rest the thumb.
class HoverTheme : public KXTheme {
public:
    bool IsSupported(uint32_t) override { return true; }
    bool GetBehavior(uint32_t code) override { return code == 0 && tracks; }
    uint32_t HitTestWidget(const KXWidgetInfo &, int32_t x, int32_t, const KXRectangle &r) override
    {
        if (x < r.x + 20)
            return KXwidgetpartstartarrow;
        if (x >= r.x + r.width - 20)
            return KXwidgetpartendarrow;
        return KXwidgetpartthumb;
    }
    bool tracks = true;
};

TEST_F(ScrollbarKeys, TheHoverPartFollowsThePointerUnderATheme)
{
    KXScrollbar *bar = Place(new KXScrollbar, KXRectangle{10, 10, 200, 20});
    HoverTheme theme;
    KXtheme = &theme;
    struct Case {
        int16_t x;
        uint32_t extraState;
        bool tracks;
        uint8_t hover;
    };
    const Case cases[] = {
        {15, 0, true, KXwidgetpartstartarrow},
        {100, 0, true, KXwidgetpartthumb},
        {205, 0, true, KXwidgetpartendarrow},
        // Outside the rectangle the part stays.
        {250, 0, true, KXwidgetpartendarrow},
        // Pressed or selected, the part stays.
        {15, KXcontrolstatepressed, true, KXwidgetpartendarrow},
        {15, KXobjectstateselected, true, KXwidgetpartendarrow},
        // A theme that does not follow the pointer leaves it.
        {100, 0, false, KXwidgetpartendarrow},
        {100, 0, true, KXwidgetpartthumb},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " state " << c.extraState);
        theme.tracks = c.tracks;
        bar->state |= c.extraState;
        bar->MouseMove(c.x, 20);
        bar->state &= ~c.extraState;
        EXPECT_EQ(bar->hoverPart, c.hover);
    }
    // The theme's description carries it.
    KXWidgetInfo info;
    bar->GetThemeWidgetInfo(info);
    EXPECT_NE(info.state & 0x40u, 0u);
    bar->MouseLeave();
    EXPECT_EQ(bar->hoverPart, 0);
    bar->GetThemeWidgetInfo(info);
    EXPECT_EQ(info.state & 0x40u, 0u);
    KXtheme = nullptr;
    bar->MouseMove(15, 20);
    EXPECT_EQ(bar->hoverPart, 0);
}

TEST_F(ScrollbarKeys, ANewBorderWidthKeepsTheInnerThickness)
{
    struct Case {
        KXRectangle from;
        uint16_t width;
        KXRectangle to;
    };
    const Case cases[] = {
        {{10, 10, 200, 20}, 4, {10, 8, 200, 24}},
        {{10, 10, 200, 20}, 0, {10, 12, 200, 16}},
        {{10, 10, 20, 200}, 5, {7, 10, 26, 200}},
        {{10, 10, 20, 200}, 2, {10, 10, 20, 200}},
    };
    for (const Case &c : cases) {
        KXScrollbar *bar = Place(new KXScrollbar, c.from);
        bar->borderWidth = 2;
        bar->SetBorderWidth(c.width);
        EXPECT_EQ(bar->borderWidth, c.width);
        EXPECT_EQ(bar->rect.x, c.to.x);
        EXPECT_EQ(bar->rect.y, c.to.y);
        EXPECT_EQ(bar->rect.width, c.to.width);
        EXPECT_EQ(bar->rect.height, c.to.height);
    }
}

// A thumb moved shows: its scrollbar is marked in the update region of
// its open stack; a scrollbar of a field is marked through the field.
TEST_F(ScrollbarKeys, AMovedThumbAsksToBeDrawn)
{
    stack->rect = KXRectangle{100, 100, 300, 200};
    stack->flags |= KXobjectflagvisible;
    ASSERT_EQ(stack->OpenAs(stack->rect, KXstackmodetoplevel, nullptr, 0, 0), 1);
    KXScrollbar *bar = Place(new KXScrollbar, KXRectangle{10, 30, 200, 20});
    KXredrawsuspended++;
    auto marked = [this]() {
        const KXGfxIntBounds *b =
            stack->view.updateRegion != nullptr && !KXGfxRegionIsEmpty(stack->view.updateRegion)
                ? KXGfxRegionGetBounds(stack->view.updateRegion)
                : nullptr;
        std::string text = b == nullptr ? "none"
                                        : std::to_string(b->left) + "," + std::to_string(b->top) + "," +
                                              std::to_string(b->right) + "," + std::to_string(b->bottom);
        if (stack->view.updateRegion != nullptr)
            KXGfxRegionSetEmpty(stack->view.updateRegion);
        return text;
    };
    marked();
    bar->MoveThumb(1000, nullptr);
    EXPECT_EQ(marked(), "10,30,210,50");
    // Nothing moved, nothing to draw.
    bar->MoveThumb(1000, nullptr);
    EXPECT_EQ(marked(), "none");
    bar->SetThumbPosition(2000);
    EXPECT_EQ(marked(), "10,30,210,50");
    EXPECT_EQ(bar->thumbPosition, 2000);
    bar->SetThumbPosition(2000);
    EXPECT_EQ(marked(), "none");
    KXredrawsuspended--;
    stack->Close();
}

}  // namespace
