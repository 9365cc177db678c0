// Where menu stacks open: against the reference by their window mode (below
// a pulldown, flipped above when there is no room below, at the pointer for
// a popup, with the current item over an option button, beside a submenu's
// item), and fitted into the working area of their display with a margin
// of 8 pixels, a menu too long for it cut to the room there is while it
// remembers its whole height.
#include "objects/obj_control.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "platform/windows/win_display.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A display with one monitor: the screen 800 by 600, a panel taking its
// top 30 and bottom 20 pixels.
class MonitorDisplay : public KXDisplay {
public:
    bool CanCacheDisplays() override { return false; }
    bool GetDisplays(bool, KXDisplayInfo **out, uint32_t *count) override
    {
        if (monitors.empty())
            return false;
        *out = monitors.data();
        *count = uint32_t(monitors.size());
        return true;
    }
    std::vector<KXDisplayInfo> monitors{KXDisplayInfo{0, {0, 0, 800, 600}, {0, 30, 800, 550}, 1.0f}};
};

class MenuPlacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        display = new MonitorDisplay;
        KXdisplay = display;
        home = new KXObject;
        keptLook = KXlookandfeel;
    }
    void TearDown() override
    {
        DropMenu();
        KXlookandfeel = keptLook;
        KXdisplay = nullptr;
        delete display;
        delete home;
        kxtest::ScriptRuntimeStop();
    }
    // A fresh menu stack of one card, width by height.
    void MakeMenu(uint16_t width, uint16_t height)
    {
        DropMenu();
        menu = new KXStack;
        menu->SetName("Menu");
        menu->owner = home;
        menu->currentCard = kxtest::MakeCard(menu, 1);
        menu->kindBits |= KXstackkindmenu;
        menu->rect = KXRectangle{0, 0, width, height};
        menu->minHeight = menu->maxHeight = height;
    }
    void DropMenu()
    {
        if (menu == nullptr)
            return;
        if (KXstacklist.Contains(menu))
            menu->Close();
        KXstacklist.Remove(menu);
        delete menu;
        menu = nullptr;
    }

    KXVariable *log = nullptr;
    MonitorDisplay *display = nullptr;
    KXObject *home = nullptr;
    KXStack *menu = nullptr;
    uint16_t keptLook = 0;
};

TEST_F(MenuPlacement, EachModePlacesAgainstItsReferenceAndFitsTheWorkingArea)
{
    // Working area 0,30 to 800,580: a menu keeps to 8,38 .. 792,572.
    struct Case {
        const char *what;
        uint32_t mode;
        uint32_t hint;
        KXRectangle reference;
        uint16_t width, height;
        int16_t pointerX, pointerY;  // the display's pointer (no stack under it)
        uint16_t look;
        KXRectangle expected;
        uint16_t fullHeight;
    } cases[] = {
        {"pulldown below", 7, 0, {100, 100, 80, 20}, 100, 200, 0, 0, 2, {100, 120, 100, 200}, 200},
        {"pulldown above at the bottom", 7, 0, {100, 450, 80, 20}, 100, 200, 0, 0, 2, {100, 250, 100, 200}, 200},
        {"pulldown cut below a high button", 7, 0, {100, 100, 80, 20}, 100, 600, 0, 0, 2, {100, 120, 100, 452}, 600},
        {"pulldown cut above a low button", 7, 0, {100, 400, 80, 20}, 100, 500, 0, 0, 2, {100, 38, 100, 362}, 500},
        {"pulldown pushed in from the right", 7, 0, {750, 100, 40, 20}, 100, 200, 0, 0, 2, {692, 120, 100, 200}, 200},
        {"popup at the pointer", 8, 0, {0, 0, 1, 1}, 100, 200, 300, 200, 2, {300, 200, 100, 200}, 200},
        {"popup taller than the area", 8, 0, {0, 0, 1, 1}, 100, 700, 300, 200, 2, {300, 38, 100, 534}, 700},
        {"popup pushed in from the corner", 8, 0, {0, 0, 1, 1}, 100, 200, 780, 560, 2, {692, 372, 100, 200}, 200},
        {"popup pushed in from the top left", 8, 0, {0, 0, 1, 1}, 100, 200, -50, 0, 2, {8, 38, 100, 200}, 200},
        {"popup at its reference", 8, 1, {50, 60, 120, 90}, 100, 200, 300, 200, 2, {50, 60, 120, 90}, 90},
        {"option over the button", 9, 0, {200, 300, 100, 20}, 100, 60, 0, 0, 2, {200, 280, 100, 60}, 60},
        {"option in the Windows 95 look", 9, 0, {100, 450, 80, 20}, 100, 200, 0, 0, 5, {100, 250, 100, 200}, 0},
        {"submenu beside its item", 10, 0, {300, 100, 120, 20}, 100, 100, 0, 0, 2, {416, 96, 100, 100}, 100},
        {"submenu on the left at the edge", 10, 0, {700, 100, 120, 20}, 100, 100, 0, 0, 2, {604, 96, 100, 100}, 100},
        {"combo box list above at the bottom", 11, 0, {100, 450, 80, 20}, 100, 200, 0, 0, 2, {100, 250, 100, 200}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MakeMenu(c.width, c.height);
        KXlookandfeel = c.look;
        // The option menu's current item lies 30 pixels down the menu.
        menu->SetMenuHistoryOffset(0, 30);
        display->SetMouseLoc(c.pointerX, c.pointerY);
        KXmousestack = nullptr;
        ASSERT_EQ(menu->OpenAs(c.reference, c.mode, nullptr, c.hint, 0), 1);
        EXPECT_EQ(KXstacklist.GetMode(menu), c.mode);
        const KXRectangle &r = menu->rect;
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
        EXPECT_EQ(menu->menuHeight, c.fullHeight);
        if (c.fullHeight != 0) {
            EXPECT_EQ(menu->minHeight, r.height);
            EXPECT_EQ(menu->maxHeight, r.height);
        }
        menu->Close();
    }
}

TEST_F(MenuPlacement, ADisplayTooSmallForTheMarginsLeavesTheMenuWhereItWasPlaced)
{
    // The display without a window system has a screen of one pixel.
    display->monitors.clear();
    MakeMenu(100, 700);
    ASSERT_EQ(menu->OpenAs(KXRectangle{100, 450, 80, 20}, KXstackmodepulldown, nullptr, 0, 0), 1);
    EXPECT_EQ(menu->rect.y, 470);
    EXPECT_EQ(menu->rect.height, 700);
    EXPECT_EQ(menu->menuHeight, 700);
}

TEST_F(MenuPlacement, AMenuOpenedAgainKeepsTheWholeHeightItRemembered)
{
    MakeMenu(100, 700);
    display->SetMouseLoc(300, 200);
    ASSERT_EQ(menu->OpenAs(KXRectangle{0, 0, 1, 1}, KXstackmodepopup, nullptr, 0, 0), 1);
    EXPECT_EQ(menu->rect.height, 534);
    menu->Close();
    EXPECT_FALSE(KXstacklist.Contains(menu));
    ASSERT_EQ(menu->OpenAs(KXRectangle{0, 0, 1, 1}, KXstackmodepopup, nullptr, 0, 0), 1);
    EXPECT_EQ(menu->menuHeight, 700);
    EXPECT_EQ(menu->rect.y, 38);
}

}  // namespace
