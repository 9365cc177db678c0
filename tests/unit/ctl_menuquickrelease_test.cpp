// An option menu or combo box opened by a press stays open when the
// button comes up soon after (the user clicked: the next click picks an
// item), and closes on a later release (the user pressed, dragged and let
// go). "Soon" is the time between the press and the release as the input
// carried them, not how long the engine took over them: a busy engine must
// not turn a click into a press-and-drag. The engine clock runs by hand
// here, so a slow engine is a clock moved on while it works.
#include "controls/ctl_button.h"
#include "objects/obj_eventqueue.h"
#include "objects/obj_mousestate.h"
#include "platform/windows/win_display.h"
#include "services/svc_clock.h"
#include "tests/support/engine_stack.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *const kScript =
    "on makeMenus\n"
    "  create card\n"
    "  create button \"option\"\n"
    "  set the rect of button \"option\" to 10,10,160,34\n"
    "  create button \"combo\"\n"
    "  set the rect of button \"combo\" to 10,200,160,224\n"
    "  go stack \"enginetest\"\n"
    "  go to last card\n"
    "  set the style of button \"option\" to \"menu\"\n"
    "  set the menuMode of button \"option\" to \"option\"\n"
    "  set the style of button \"combo\" to \"menu\"\n"
    "  set the menuMode of button \"combo\" to \"combobox\"\n"
    "  repeat for each word tName in \"option combo\"\n"
    "    set the text of button tName to \"one\" & cr & \"two\" & cr & \"three\"\n"
    "  end repeat\n"
    "end makeMenus\n"
    "on act\n"
    "  global gDo\n"
    "  do gDo\n"
    "end act\n"
    "on menuPick p\n"
    "  global gLog\n"
    "  put \"pick:\" & p & \";\" after gLog\n"
    "end menuPick\n";

class MenuQuickRelease : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        KXClockSetManual(&clock);
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("makeMenus"));
        SetGlobal("gLog", "");
    }
    void TearDown() override
    {
        KXEventQueueFinalize();
        KXmousebuttons = 0;
        EngineStackTest::TearDown();
        KXClockSetManual(nullptr);
    }
    KXButton *Button(const char *name)
    {
        return static_cast<KXButton *>(stack->FindControlByName(KXobjecttypebutton, name));
    }
    // Input as the window layer hands it over: the pointer over the point
    // of the stack, then the left button going down or up at the time given
    // (milliseconds), each event dispatched at once.
    void Press(int16_t x, int16_t y, uint32_t time, bool down)
    {
        uint32_t point = stack->StackToWindowPoint(KXPointPack(x, y));
        ASSERT_TRUE(KXEventQueuePostMouseFocus(stack, time, true));
        ASSERT_TRUE(KXEventQueuePostMouseMove(stack, time, 0, KXPointPackedX(point), KXPointPackedY(point)));
        ASSERT_TRUE(KXEventQueuePostMousePress(stack, time, 0, down ? KXeventpressed : KXeventreleased, 0));
        KXmousebuttons = down ? 1 : 0;
        while (KXEventQueueDispatchNext()) {
        }
    }

    double clock = 5000.0;
};

// Moves the engine clock on at every round of a wait: an engine slowed by
// other work while `click at` holds the button.
void SlowRound(void *user)
{
    *static_cast<double *>(user) += 0.5;
}

// The release's distance from the press in event time decides, whatever
// time the engine spent between them.
TEST_F(MenuQuickRelease, AReleaseCountsAsQuickByTheInputsTimesNotTheEngines)
{
    const struct {
        const char *button;
        int16_t y;               // a point on the button
        uint32_t held;           // milliseconds between press and release
        double busy;             // seconds the engine spent between them
        bool open;               // the menu open after the release
    } cases[] = {
        {"option", 20, 100, 0.6, true},  {"option", 20, 400, 0.0, false},
        {"combo", 210, 100, 0.6, true},  {"combo", 210, 400, 0.0, false},
        {"option", 20, 249, 0.0, true},  {"combo", 210, 250, 0.0, false},
    };
    uint32_t time = 100000;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " held " + std::to_string(c.held) + " busy " + std::to_string(c.busy));
        KXButton *button = Button(c.button);
        ASSERT_NE(button, nullptr);
        time += 10000;
        ASSERT_NO_FATAL_FAILURE(Press(150, c.y, time, true));
        ASSERT_TRUE(button->IsMenuOpen());
        clock += c.busy;
        ASSERT_NO_FATAL_FAILURE(Press(150, c.y, time + c.held, false));
        EXPECT_EQ(button->IsMenuOpen(), c.open);
        if (button->IsMenuOpen())
            button->CloseMenu(false, true);
    }
}

// `click at` gives its press and its release their own times, the hold
// apart: a combo box it opens on a busy engine stays open, and the next
// click picks the line under it.
TEST_F(MenuQuickRelease, ClickAtOnABusyEngineOpensTheListAndTheNextClickPicks)
{
    KXWaitCallback *node = nullptr;
    ASSERT_TRUE(KXdisplay->AddWaitCallback(SlowRound, &clock, &node));
    KXButton *combo = Button("combo");
    ASSERT_NE(combo, nullptr);
    SetGlobal("gDo", "click at 150,210");
    ASSERT_NO_FATAL_FAILURE(Call("act"));
    EXPECT_TRUE(combo->IsMenuOpen());
    // The middle of the list's second line; the list opens a pixel below
    // the button, a line as high as the button's text.
    SetGlobal("gDo", "put the effective textHeight of button \"combo\" into tLine\n"
                     "click at 20, 224 + 1 + tLine + tLine div 2");
    ASSERT_NO_FATAL_FAILURE(Call("act"));
    KXdisplay->RemoveWaitCallback(node);
    EXPECT_FALSE(combo->IsMenuOpen());
    EXPECT_EQ(Global("gLog"), "pick:two;");
}

}  // namespace
