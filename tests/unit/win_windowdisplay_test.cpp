// The display over the in-memory window system: a stack opened in a window
// receives the input injected into it as its handlers see it, with the
// click counter, the abort key, the deferred ring of a wait that does not
// dispatch, and the window's close, iconify and reshape requests.
#include "platform/windows/win_windowdisplay.h"

#include "objects/obj_card.h"
#include "objects/obj_eventqueue.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_screen.h"
#include "objects/obj_stacklist.h"
#include "platform/shim/shim_memwindows.h"
#include "platform/windows/win_keytranslate.h"
#include "media/med_bitmap.h"
#include "text/txt_field.h"
#include "objects/obj_accelerators.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_runtime.h"

#include "tests/support/engine_stack.h"
#include "tests/support/memory_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char *kScript =
    "global gLog, gClick, gKeep\n"
    "on note p\n put p & return after gLog\nend note\n"
    "on mouseDown b\n note \"mouseDown\" && b\nend mouseDown\n"
    "on mouseUp b\n note \"mouseUp\" && b\nend mouseUp\n"
    "on mouseDoubleDown b\n note \"mouseDoubleDown\" && b\nend mouseDoubleDown\n"
    "on mouseDoubleUp b\n note \"mouseDoubleUp\" && b\nend mouseDoubleUp\n"
    "on rawKeyDown k\n note \"rawKeyDown\" && k\n pass rawKeyDown\nend rawKeyDown\n"
    "on keyUp k\n note \"keyUp\" && k\nend keyUp\n"
    "on moveStack x,y\n note \"moveStack\" && x & comma & y\nend moveStack\n"
    "on resizeStack w,h,ow,oh\n note \"resizeStack\" && w & comma & h & comma & ow & comma & oh\nend resizeStack\n"
    "on iconifyStack\n note \"iconifyStack\"\nend iconifyStack\n"
    "on uniconifyStack\n note \"uniconifyStack\"\nend uniconifyStack\n"
    "on closeStackRequest\n note \"closeStackRequest\"\n if gKeep then exit closeStackRequest\n"
    " pass closeStackRequest\nend closeStackRequest\n"
    "on clickCheck\n put the mouseClick into gClick\nend clickCheck\n"
    "on openIt\n create card\n set the rect of this stack to 100,100,300,250\n go stack \"enginetest\"\nend openIt\n"
    "on closeIt\n close stack \"enginetest\"\nend closeIt\n"
    "on goBack\n go stack \"enginetest\"\nend goBack\n"
    "on placeFar\n set the rect of stack \"enginetest\" to 900,700,1100,850\nend placeFar\n"
    "on suspend\n note \"suspend\"\nend suspend\n"
    "on resume\n note \"resume\"\nend resume\n"
    "on mouseDownInBackdrop b\n note \"mouseDownInBackdrop\" && b\nend mouseDownInBackdrop\n"
    "on mouseUpInBackdrop b\n note \"mouseUpInBackdrop\" && b\nend mouseUpInBackdrop\n"
    "on setBackdrop\n global gBack\n set the backdrop to gBack\nend setBackdrop\n"
    "on hideIt\n set the hideBackdrop to true\nend hideIt\n"
    "on menuPick p\n note \"menuPick\" && p\nend menuPick\n"
    "on makeButton\n create button \"b\"\nend makeButton\n"
    "on dropButton\n delete button \"b\"\nend dropButton\n"
    "on makeField\n create field \"f\"\n put \"12\" into field \"f\"\n select after text of field \"f\"\nend makeField\n"
    "on readField\n global gText\n put uniDecode(the unicodeText of field \"f\", \"UTF8\") into gText\nend readField\n"
    "on swapIn\n set the rect of stack \"other\" to 200,150,450,350\n close stack \"enginetest\"\n"
    " go stack \"enginetest\" in window \"other\"\nend swapIn\n"
    "on swapInById\n set the rect of stack \"other\" to 200,150,450,350\n close stack \"enginetest\"\n"
    " go stack \"enginetest\" in window (the windowId of stack \"other\")\nend swapInById\n"
    "on swapInByNoId\n go stack \"enginetest\" in window 999999\nend swapInByNoId\n"
    "on pointerTool\n choose pointer tool\nend pointerTool\n"
    "on browseTool\n choose browse tool\nend browseTool\n"
    "on openOther\n create stack \"other\"\n set the rect of stack \"other\" to 200,150,400,300\n"
    " go stack \"other\"\n set the defaultStack to \"enginetest\"\nend openOther\n"
    "on changeIt\n global gProp, gValue\n"
    " do \"set the\" && gProp && \"of this stack to\" && quote & gValue & quote\nend changeIt\n"
    "on placeAt\n global gRect\n set the rect of this stack to gRect\nend placeAt\n"
    "on preOpenStack\n global gGrow\n if gGrow is not empty then set the rect of this stack to gGrow\n"
    "end preOpenStack\n"
    "on goNext\n go next card\nend goNext\n"
    "on makeCard\n create card\nend makeCard\n"
    "on makeImage\n global gImage\n create image \"i\"\n set the rect of image \"i\" to 10,10,14,13\n"
    " put empty into tData\n repeat with i = 1 to 12\n"
    "  put numToChar(255) & numToChar(i * 20) & numToChar(255 - i * 20) & numToChar(i) after tData\n"
    " end repeat\n set the imageData of image \"i\" to tData\n"
    " put the id of image \"i\" into gImage\nend makeImage\n";

class WindowDisplayTest : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(kxtest::InstallMemoryDisplay(&system, &memory, &display));
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("openIt"));
        window = reinterpret_cast<uintptr_t>(stack->window);
        ASSERT_TRUE(KXstacklist.Contains(stack));
        ASSERT_NE(window, 0u);
        KXShimMemorySetTime(memory, 10000);
        Pump();
        SetGlobal("gLog", "");
    }
    // Runs dispatching waits until nothing more happens.
    void Pump()
    {
        for (int i = 0; i < 50; i++)
            display->Wait(0.0, true, false);
    }
    void SetBackdrop(const char *backdrop)
    {
        SetGlobal("gBack", backdrop);
        ASSERT_NO_FATAL_FAILURE(Call("setBackdrop"));
    }
    std::string TakeLog()
    {
        std::string log = Global("gLog");
        SetGlobal("gLog", "");
        return log;
    }
    // A press and release at a screen point, at the time given.
    void Click(int32_t button, int32_t x, int32_t y, uint32_t time)
    {
        KXShimMemorySetTime(memory, time);
        KXShimMemoryInjectButton(memory, button, true, x, y);
        KXShimMemoryInjectButton(memory, button, false, x, y);
    }

    KXShimWindowSystem *system = nullptr;
    KXShimMemoryWindows *memory = nullptr;
    KXWindowDisplay *display = nullptr;
    uintptr_t window = 0;
};

TEST_F(WindowDisplayTest, TheWindowTakesTheStacksPlaceAndTitle)
{
    KXShimRect rect;
    ASSERT_TRUE(system->GetWindowRect(window, &rect));
    EXPECT_EQ(rect.x, 100);
    EXPECT_EQ(rect.y, 100);
    EXPECT_EQ(rect.width, 200);
    EXPECT_EQ(rect.height, 150);
    EXPECT_TRUE(system->IsWindowVisible(window));
    EXPECT_STREQ(KXShimMemoryGetTitle(memory, window), "enginetest *");
    EXPECT_EQ(display->FindStackByWindow(window), stack);
}

// The click counter: a press counts as a second click when it follows the
// last release within the interval and the delta; a third is a plain press
// that marks a triple click.
TEST_F(WindowDisplayTest, ClickCountingByTimeAndDistance)
{
    struct Case {
        const char *name;
        uint32_t gap;      // milliseconds from the first release to the second press
        int32_t dx, dy;    // the second click's distance from the first
        const char *log;
    } cases[] = {
        {"within both", 249, 3, 3, "mouseDown 1\nmouseUp 1\nmouseDoubleDown 1\nmouseDoubleUp 1\n"},
        {"at the interval", 250, 0, 0, "mouseDown 1\nmouseUp 1\nmouseDown 1\nmouseUp 1\n"},
        {"at the delta across", 10, 4, 0, "mouseDown 1\nmouseUp 1\nmouseDown 1\nmouseUp 1\n"},
        {"at the delta down", 10, 0, 4, "mouseDown 1\nmouseUp 1\nmouseDown 1\nmouseUp 1\n"},
    };
    uint32_t time = 20000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Click(1, 150, 150, time);
        Click(1, 150 + c.dx, 150 + c.dy, time + c.gap);
        Pump();
        EXPECT_EQ(TakeLog(), c.log);
        time += 10000;
    }
    Click(1, 150, 150, time);
    Click(1, 150, 150, time + 100);
    Click(1, 150, 150, time + 200);
    Pump();
    EXPECT_EQ(TakeLog(), "mouseDown 1\nmouseUp 1\nmouseDoubleDown 1\nmouseDoubleUp 1\nmouseDown 1\nmouseUp 1\n");
    EXPECT_TRUE(KXtripleclick);
}

// Presses of different buttons never make a double click together.
TEST_F(WindowDisplayTest, AnotherButtonIsNoDoubleClick)
{
    Click(1, 150, 150, 90000);
    Click(3, 150, 150, 90050);
    Pump();
    EXPECT_EQ(TakeLog(), "mouseDown 1\nmouseUp 1\nmouseDown 3\nmouseUp 3\n");
}

TEST_F(WindowDisplayTest, ButtonsOneToThree)
{
    for (int32_t button = 1; button <= 3; button++) {
        Click(button, 120 + button * 20, 120, 30000 + uint32_t(button) * 1000);
        Pump();
        std::string b = std::to_string(button);
        EXPECT_EQ(TakeLog(), "mouseDown " + b + "\nmouseUp " + b + "\n");
    }
}

// Keys through the key table: the shift state picks the shifted code;
// Caps Lock shifts the digits too; a key's release comes with its key-up.
TEST_F(WindowDisplayTest, KeysReachTheStackWithTheirCodes)
{
    Click(1, 150, 150, 40000);  // the window takes the focus
    Pump();
    TakeLog();
    KXShimMemoryInjectKey(memory, 'A', true, 'a');
    KXShimMemoryInjectKey(memory, 'A', false, 0);
    KXShimMemoryInjectKey(memory, KXVK_SHIFT, true, 0);
    KXShimMemoryInjectKey(memory, '1', true, '!');
    KXShimMemoryInjectKey(memory, '1', false, 0);
    KXShimMemoryInjectKey(memory, KXVK_SHIFT, false, 0);
    KXShimMemoryInjectKey(memory, KXVK_F1, true, 0);
    Pump();
    EXPECT_EQ(TakeLog(), "rawKeyDown 97\nkeyUp a\nrawKeyDown 65505\nrawKeyDown 33\nkeyUp !\nrawKeyDown 65470\n");
}

TEST(KeyTranslate, TableRows)
{
    struct Case {
        uint32_t key;
        bool shifted;
        uint32_t code;
    } cases[] = {
        {'1', false, '1'}, {'1', true, '!'}, {'A', false, 'a'}, {'A', true, 'A'}, {0xBA, false, ';'},
        {0xBA, true, ':'}, {0xDE, true, '"'}, {0x60, false, 0xFFB0}, {0x60, true, 0xFF9E},
        {0x70, false, 0xFFBE}, {0x87, false, 0xFFD5}, {0x0C, true, 0xFFB5}, {0x2E, false, 0xFFFF},
        {0x25, false, 0xFF51}, {0x28, false, 0xFF54}, {0x07, false, 0}, {0xE5, false, 0xE5},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KXKeyTableCode(c.key, c.shifted), c.code) << c.key << (c.shifted ? " shifted" : "");
    KXmodifiers = KXkeymodifiercapslock;
    EXPECT_EQ(KXKeyTranslate('1', 1, false), uint32_t('!'));
    KXmodifiers = 0;
    EXPECT_EQ(KXKeyTranslate(KXVK_RETURN, 1 | KXKEY_EXTENDED, false), 0xFF8Du);
}

// The AltGr chord as the window system sends it (the left Control, then
// the right Alt as an extended key with Alt down) makes the next key type
// its own code with control and option dropped; the same modifiers held
// any other way stay.
TEST(KeyTranslate, TheAltGrChordDropsControlAndOption)
{
    const int64_t control = 0x001D0001, alt = 0x21380001;
    const struct {
        const char *what;
        std::vector<int64_t> presses;  // the modifier keys' lParams, in order
        uint16_t after;                // the modifiers left for the next key
    } cases[] = {
        {"the chord", {control, alt}, 0},
        {"Alt first", {alt, control}, kKXKeyModifiersAltGr},
        {"Alt not extended", {control, 0x20380001}, kKXKeyModifiersAltGr},
        {"Alt without Alt down", {control, 0x01380001}, kKXKeyModifiersAltGr},
        {"Control alone", {control}, kKXKeyModifiersAltGr},
    };
    for (const auto &c : cases) {
        // A plain key first leaves the detector at rest.
        KXmodifiers = 0;
        KXKeyTranslate('A', 1, false);
        for (int64_t press : c.presses) {
            KXmodifiers = kKXKeyModifiersAltGr;
            KXKeyTranslate(press == control ? KXVK_CONTROL : KXVK_MENU, press, false);
        }
        KXmodifiers = kKXKeyModifiersAltGr;
        EXPECT_EQ(KXKeyTranslate('Q', 0x00100001, false), uint32_t('q')) << c.what;
        EXPECT_EQ(KXmodifiers, c.after) << c.what;
    }
    KXmodifiers = 0;
    KXKeyTranslate('A', 1, false);
}

// A wait that does not dispatch keeps input for later; mouseClick takes a
// whole click from what was kept; flushing drops the kind asked for.
TEST_F(WindowDisplayTest, DeferredInputClickAndFlush)
{
    Click(1, 150, 150, 50000);
    display->Wait(0.0, false, false);
    display->Wait(0.0, false, false);
    EXPECT_EQ(TakeLog(), "");
    EXPECT_GE(display->GetDeferredCount(), 2u);
    ASSERT_NO_FATAL_FAILURE(Call("clickCheck"));
    EXPECT_EQ(Global("gClick"), "true");
    ASSERT_NO_FATAL_FAILURE(Call("clickCheck"));
    EXPECT_EQ(Global("gClick"), "false");

    Click(3, 160, 150, 60000);
    display->FlushEvents(1);  // mouseDown
    Pump();
    EXPECT_EQ(TakeLog(), "mouseUp 3\n");
    Click(1, 170, 150, 70000);
    display->FlushEvents(0);
    Pump();
    EXPECT_EQ(TakeLog(), "");
}

// Control-period asks to stop the running script: the abort key check
// answers true once, and the key itself is not delivered.
TEST_F(WindowDisplayTest, ControlPeriodIsTheAbortKey)
{
    Click(1, 150, 150, 80000);
    Pump();
    TakeLog();
    KXShimMemoryInjectKey(memory, KXVK_CONTROL, true, 0);
    KXShimMemoryInjectKey(memory, KXVK_OEM_PERIOD, true, 0);
    KXShimMemoryInjectKey(memory, KXVK_OEM_PERIOD, false, 0);
    KXShimMemoryInjectKey(memory, KXVK_CONTROL, false, 0);
    // The check looks only once the abort tick was raised (it runs only
    // with a user interface).
    KXServicesSetNoUserInterface(false);
    while (!KXAbortCheckIsRaised()) {
        KXAbortTimerSet(0.001);
        display->Wait(0.002, false, false);
    }
    KXAbortTimerSet(0);
    KXServicesSetNoUserInterface(true);
    EXPECT_TRUE(display->CheckAbortKey());
    EXPECT_FALSE(display->CheckAbortKey());
    Pump();
    EXPECT_EQ(TakeLog(), "");
}

// The window manager's requests: close (a handler may keep the stack
// open), iconify and restore, move and resize.
TEST_F(WindowDisplayTest, WindowRequests)
{
    SetGlobal("gKeep", "true");
    KXShimMemoryInjectClose(memory, window);
    Pump();
    EXPECT_EQ(TakeLog(), "closeStackRequest\n");
    EXPECT_TRUE(KXstacklist.Contains(stack));

    system->IconifyWindow(window);
    Pump();
    EXPECT_TRUE(stack->IsIconic());
    system->RestoreWindow(window);
    Pump();
    EXPECT_FALSE(stack->IsIconic());
    EXPECT_EQ(TakeLog(), "iconifyStack\nuniconifyStack\n");

    KXShimMemoryInjectReshape(memory, window, KXShimRect{40, 50, 200, 150});
    Pump();
    EXPECT_EQ(TakeLog(), "moveStack 40,50\n");
    KXShimMemoryInjectReshape(memory, window, KXShimRect{40, 50, 260, 180});
    Pump();
    EXPECT_EQ(TakeLog(), "resizeStack 260,180,200,150\n");
    EXPECT_EQ(stack->rect.width, 260);
    // The strip the window grew by shows the card.
    uint32_t corner = 0;
    ASSERT_TRUE(system->GetPixels(window, 258, 178, 1, 1, &corner));
    EXPECT_EQ(corner, 0xFFC0C0C0u);

    // A report on the window read after the script set the stack's rect but
    // before the window was sent it is old news: the stack keeps the
    // script's rect and the window goes there.
    TakeLog();
    stack->SetRect(KXRectangle{70, 80, 300, 200});
    EXPECT_EQ(TakeLog(), "resizeStack 300,200,260,180\n");
    KXShimMemoryInjectReshape(memory, window, KXShimRect{45, 55, 240, 170});
    Pump();
    EXPECT_EQ(TakeLog(), "");
    EXPECT_TRUE(KXRectanglesEqual(stack->rect, KXRectangle{70, 80, 300, 200}));
    KXShimRect placed{};
    ASSERT_TRUE(system->GetWindowRect(window, &placed));
    EXPECT_EQ(placed.x, 70);
    EXPECT_EQ(placed.y, 80);
    EXPECT_EQ(placed.width, 300);
    EXPECT_EQ(placed.height, 200);

    SetGlobal("gKeep", "false");
    KXShimMemoryInjectClose(memory, window);
    Pump();
    EXPECT_EQ(TakeLog(), "closeStackRequest\n");
    EXPECT_FALSE(KXstacklist.Contains(stack));
    EXPECT_EQ(stack->window, nullptr);
    KXShimRect gone;
    EXPECT_FALSE(system->GetWindowRect(window, &gone));
}

// What the window shows is the stack's card, again once a handler the
// engine ran changed it.
TEST_F(WindowDisplayTest, TheWindowShowsTheCard)
{
    uint32_t before = 0;
    ASSERT_TRUE(system->GetPixels(window, 100, 70, 1, 1, &before));
    EXPECT_EQ(before, 0xFFC0C0C0u);
    ASSERT_NO_FATAL_FAILURE(GiveScript(std::string(kScript) +
                                       "on paint\n set the backgroundColor of this stack to \"#204080\"\nend paint\n"
                                       "on later\n send \"paint\" to me in 0 milliseconds\nend later\n"));
    ASSERT_NO_FATAL_FAILURE(Call("later"));
    Pump();
    uint32_t pixel = 0;
    ASSERT_TRUE(system->GetPixels(window, 100, 70, 1, 1, &pixel));
    EXPECT_EQ(pixel, 0xFF204080u);
}

// The focus going to another program's window suspends the application
// and its coming back resumes it, once each; while a wait does not
// dispatch, the change waits too.
TEST_F(WindowDisplayTest, SuspendAndResumeWithTheFocus)
{
    Click(1, 150, 150, 100000);
    Pump();
    TakeLog();
    KXShimMemoryInjectForeignFocus(memory);
    display->Wait(0.0, false, false);
    EXPECT_EQ(TakeLog(), "");
    Pump();
    EXPECT_EQ(TakeLog(), "suspend\n");
    EXPECT_FALSE(display->IsApplicationActive());
    KXShimMemoryInjectForeignFocus(memory);
    Pump();
    EXPECT_EQ(TakeLog(), "");
    Click(1, 150, 150, 101000);
    Pump();
    EXPECT_EQ(TakeLog(), "resume\nmouseDown 1\nmouseUp 1\n");
    EXPECT_TRUE(display->IsApplicationActive());
}

// A window activated by the user comes in front of the other stack
// windows and its stack to the front of the open stacks.
TEST_F(WindowDisplayTest, AnActivatedWindowComesToTheFront)
{
    ASSERT_NO_FATAL_FAILURE(Call("openOther"));
    Pump();
    KXStack *other = KXstacklist.GetAt(0);
    ASSERT_NE(other, stack);
    uintptr_t otherWindow = reinterpret_cast<uintptr_t>(other->window);
    ASSERT_NE(otherWindow, 0u);
    // Where the two overlap the newer one is in front.
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 250, 200), otherWindow);
    Click(1, 120, 120, 110000);  // on the part of the first that shows
    Pump();
    EXPECT_EQ(KXstacklist.GetAt(0), stack);
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 250, 200), window);
    Click(1, 390, 290, 111000);
    Pump();
    EXPECT_EQ(KXstacklist.GetAt(0), other);
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 250, 200), otherWindow);
    // Closing the window that has the focus hands it to the one left.
    ASSERT_EQ(system->GetFocus(), otherWindow);
    TakeLog();
    KXShimMemoryInjectClose(memory, otherWindow);
    Pump();
    EXPECT_FALSE(KXstacklist.Contains(other));
    EXPECT_EQ(system->GetFocus(), window);
    EXPECT_TRUE(display->IsApplicationActive());
}

// The backdrop covers the screen behind the stack windows in its colour;
// clicks on it reach the default stack with the button (1 left, 2 the
// others); hideBackdrop hides it while another program is active.
TEST_F(WindowDisplayTest, TheBackdropBehindTheWindows)
{
    EXPECT_EQ(display->GetBackdropWindow(), 0u);
    ASSERT_NO_FATAL_FAILURE(SetBackdrop("#FF0000"));
    Pump();
    uintptr_t backdrop = display->GetBackdropWindow();
    ASSERT_NE(backdrop, 0u);
    KXShimRect rect;
    ASSERT_TRUE(system->GetWindowRect(backdrop, &rect));
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.width, 1024);
    EXPECT_EQ(rect.height, 766);  // the panel's 2 pixels left free
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 10, 10), backdrop);
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 150, 150), window);
    uint32_t pixel = 0;
    ASSERT_TRUE(system->GetPixels(backdrop, 10, 10, 1, 1, &pixel));
    EXPECT_EQ(pixel, 0xFFFF0000u);
    ASSERT_NO_FATAL_FAILURE(SetBackdrop("#00FF00"));
    ASSERT_TRUE(system->GetPixels(backdrop, 10, 10, 1, 1, &pixel));
    EXPECT_EQ(pixel, 0xFF00FF00u);

    struct Case {
        int32_t button;
        const char *log;
    } cases[] = {
        {1, "mouseDownInBackdrop 1\nmouseUpInBackdrop 1\n"},
        {3, "mouseDownInBackdrop 2\nmouseUpInBackdrop 2\n"},
        {2, "mouseDownInBackdrop 2\nmouseUpInBackdrop 2\n"},
    };
    uint32_t time = 120000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        Click(c.button, 700, 600, time += 1000);
        Pump();
        EXPECT_EQ(TakeLog(), c.log);
    }
    // A window opened later still stands in front of it.
    ASSERT_NO_FATAL_FAILURE(Call("openOther"));
    Pump();
    EXPECT_NE(KXShimMemoryWindowAt(memory, 390, 290), backdrop);
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 700, 600), backdrop);

    ASSERT_NO_FATAL_FAILURE(Call("hideIt"));
    KXShimMemoryInjectForeignFocus(memory);
    Pump();
    EXPECT_FALSE(system->IsWindowVisible(backdrop));
    Click(1, 150, 150, time += 1000);
    Pump();
    EXPECT_TRUE(system->IsWindowVisible(backdrop));
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 700, 600), backdrop);
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 150, 150), window);
    TakeLog();

    ASSERT_NO_FATAL_FAILURE(SetBackdrop("none"));
    EXPECT_FALSE(system->IsWindowVisible(backdrop));
    Click(1, 700, 600, time += 1000);
    Pump();
    EXPECT_EQ(TakeLog(), "");
}

// The window shows the cursor of the stack's tool, and follows the tool.
TEST_F(WindowDisplayTest, TheWindowShowsTheToolsCursor)
{
    EXPECT_EQ(KXShimMemoryGetCursor(memory, window), uint32_t(KXIDC_HAND));
    ASSERT_NO_FATAL_FAILURE(Call("pointerTool"));
    EXPECT_EQ(KXShimMemoryGetCursor(memory, window), uint32_t(KXIDC_ARROW));
    ASSERT_NO_FATAL_FAILURE(Call("browseTool"));
    EXPECT_EQ(KXShimMemoryGetCursor(memory, window), uint32_t(KXIDC_HAND));
}

// Going to an iconified stack restores its window; going to one behind
// another raises it.
TEST_F(WindowDisplayTest, GoingToAShownStackRestoresOrRaisesIt)
{
    system->IconifyWindow(window);
    Pump();
    ASSERT_TRUE(stack->IsIconic());
    TakeLog();
    ASSERT_NO_FATAL_FAILURE(Call("goBack"));
    Pump();
    EXPECT_FALSE(system->IsWindowIconic(window));
    EXPECT_FALSE(stack->IsIconic());
    EXPECT_EQ(KXiconiccount, 0u);

    ASSERT_NO_FATAL_FAILURE(Call("openOther"));
    Pump();
    ASSERT_NE(KXShimMemoryWindowAt(memory, 250, 200), window);
    ASSERT_NO_FATAL_FAILURE(Call("goBack"));
    Pump();
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 250, 200), window);
    EXPECT_EQ(KXstacklist.GetAt(0), stack);
    EXPECT_EQ(system->GetFocus(), window);
}

// A window another program destroyed closes its stack as a close nobody
// refused does, without asking (nothing could keep the window); while a
// wait does not dispatch, the closing waits for one that does. Going to
// the stack again opens it in a new window that shows the card.
TEST_F(WindowDisplayTest, AWindowDestroyedFromOutsideClosesItsStack)
{
    ASSERT_NO_FATAL_FAILURE(GiveScript(std::string(kScript) + "on closeStack\n note \"closeStack\"\nend closeStack\n"));
    TakeLog();
    KXShimMemoryInjectDestroy(memory, window);
    display->Wait(0.0, false, false);
    EXPECT_EQ(TakeLog(), "");
    EXPECT_TRUE(KXstacklist.Contains(stack));
    Pump();
    EXPECT_EQ(TakeLog(), "closeStack\n");
    EXPECT_FALSE(KXstacklist.Contains(stack));
    EXPECT_EQ(stack->window, nullptr);

    ASSERT_NO_FATAL_FAILURE(Call("goBack"));
    Pump();
    uintptr_t again = reinterpret_cast<uintptr_t>(stack->window);
    ASSERT_NE(again, 0u);
    EXPECT_NE(again, window);
    EXPECT_TRUE(KXstacklist.Contains(stack));
    EXPECT_TRUE(system->IsWindowVisible(again));
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 150, 150), again);
    uint32_t pixel = 0;
    ASSERT_TRUE(system->GetPixels(again, 100, 70, 1, 1, &pixel));
    EXPECT_EQ(pixel, 0xFFC0C0C0u);
}

// cantModify on an open document stack: set, the stack shows as not
// editable (mode 2, no edit mark in its title) and background editing
// stops; cleared, it is editable again. A stack that may not be edited
// refuses to be made modifiable (error 564) and keeps the bit.
TEST_F(WindowDisplayTest, CantModifyChangesTheModeOfAnOpenStack)
{
    ASSERT_NO_FATAL_FAILURE(GiveScript(std::string(kScript) +
                                       "on editBg\n create group \"g\"\n set the editBackground to true\nend editBg\n"
                                       "on refuseIt\n global gErr\n try\n  set the cantModify of this stack to false\n"
                                       " catch tError\n  put item 1 of line 1 of tError into gErr\n end try\nend refuseIt\n"));
    ASSERT_EQ(KXstacklist.GetMode(stack), uint32_t(KXstackmodetoplevel));
    const std::string editable = KXShimMemoryGetTitle(memory, window);
    ASSERT_EQ(editable.substr(editable.size() - 2), " *");
    const std::string locked = editable.substr(0, editable.size() - 2);
    ASSERT_NO_FATAL_FAILURE(Call("editBg"));
    ASSERT_TRUE(stack->IsEditingBackground());

    // value set | mode | title
    struct Case {
        const char *value;
        uint32_t mode;
        std::string title;
    };
    const Case cases[] = {
        {"true", KXstackmodetoplevellocked, locked},
        {"true", KXstackmodetoplevellocked, locked},
        {"false", KXstackmodetoplevel, editable},
        {"true", KXstackmodetoplevellocked, locked},
    };
    for (const Case &c : cases) {
        SetGlobal("gProp", "cantModify");
        SetGlobal("gValue", c.value);
        ASSERT_NO_FATAL_FAILURE(Call("changeIt"));
        Pump();
        EXPECT_EQ(stack->IsCantModify(), std::string(c.value) == "true");
        EXPECT_EQ(KXstacklist.GetMode(stack), c.mode) << c.value;
        EXPECT_EQ(stack->GetMode(), c.mode) << c.value;
        EXPECT_EQ(KXShimMemoryGetTitle(memory, window), c.title) << c.value;
        EXPECT_FALSE(stack->IsEditingBackground());
    }

    stack->stackState |= KXstacknoteditable;
    SetGlobal("gErr", "");
    ASSERT_NO_FATAL_FAILURE(Call("refuseIt"));
    EXPECT_EQ(Global("gErr"), "564");
    EXPECT_TRUE(stack->IsCantModify());
    EXPECT_EQ(KXstacklist.GetMode(stack), uint32_t(KXstackmodetoplevellocked));
    stack->stackState &= ~KXstacknoteditable;
}

// Queued events for an object reach it while it exists; those for a
// deleted object are dropped.
TEST_F(WindowDisplayTest, QueuedMouseDownAndMenuPick)
{
    ASSERT_NO_FATAL_FAILURE(Call("makeButton"));
    KXCard *card = static_cast<KXCard *>(stack->currentCard);
    KXObject *button = card->GetRefAt(0) != nullptr ? card->GetRefAt(0) : card->GetRefAt(1);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(KXEventQueuePostMouseDown(button));
    ASSERT_TRUE(KXEventQueuePostMenuPick(button, "Two"));
    Pump();
    EXPECT_EQ(TakeLog(), "mouseDown \nmenuPick Two\n");
    ASSERT_TRUE(KXEventQueuePostMenuPick(button, "Three"));
    ASSERT_NO_FATAL_FAILURE(Call("dropButton"));
    Pump();
    EXPECT_EQ(TakeLog(), "");
    EXPECT_TRUE(KXEventQueueIsEmpty());
}

// A scale change replaces the one queued before it for the same stack;
// flushing a stack drops its scale changes and text but keeps the events
// for objects.
TEST_F(WindowDisplayTest, QueuedScaleChangesAndFlushing)
{
    ASSERT_TRUE(KXEventQueuePostScaleChange(stack, 2.0f));
    ASSERT_TRUE(KXEventQueuePostScaleChange(stack, 1.5f));
    int scales = 0;
    KXEventQueueFilter([&](const KXEvent &event) {
        scales += event.kind == KXeventscalechange ? 1 : 0;
        return true;
    });
    EXPECT_EQ(scales, 1);
    Pump();
    EXPECT_FLOAT_EQ(stack->GetPixelScale(), 1.5f);

    const uint16_t text[] = {'x'};
    ASSERT_TRUE(KXEventQueuePostScaleChange(stack, 3.0f));
    ASSERT_TRUE(KXEventQueuePostTextInput(stack, false, 0, text, 1));
    ASSERT_TRUE(KXEventQueuePostMenuPick(stack, "Kept"));
    KXEventQueueFlushStack(stack);
    Pump();
    EXPECT_EQ(TakeLog(), "menuPick Kept\n");
    EXPECT_FLOAT_EQ(stack->GetPixelScale(), 1.5f);
}

// Text from the input method: a composition replaces what it composed so
// far, finished text ends it; a character beyond the basic plane typed as
// two units arrives whole.
TEST_F(WindowDisplayTest, TextInputIntoTheActiveField)
{
    ASSERT_NO_FATAL_FAILURE(Call("makeField"));
    ASSERT_NE(KXactivefield, nullptr);
    const uint16_t ab[] = {'a', 'b'}, abc[] = {'a', 'b', 'c'}, done[] = {'Z'};
    ASSERT_TRUE(KXEventQueuePostTextInput(stack, true, 0, ab, 2));
    Pump();
    EXPECT_TRUE(KXcomposition.active);
    EXPECT_EQ(KXcomposition.length, 2u);
    ASSERT_TRUE(KXEventQueuePostTextInput(stack, true, 0, abc, 3));
    Pump();
    ASSERT_NO_FATAL_FAILURE(Call("readField"));
    EXPECT_EQ(Global("gText"), "12abc");
    ASSERT_TRUE(KXEventQueuePostTextInput(stack, false, 0, done, 1));
    Pump();
    EXPECT_FALSE(KXcomposition.active);
    ASSERT_NO_FATAL_FAILURE(Call("readField"));
    EXPECT_EQ(Global("gText"), "12Z");

    // The field keeps the focus of the window: the keys go to it.
    system->SetFocus(window);
    Pump();
    KXShimMemoryInjectKey(memory, 0, true, 0xD83D);
    KXShimMemoryInjectKey(memory, 0, true, 0xDE00);
    Pump();
    ASSERT_NO_FATAL_FAILURE(Call("readField"));
    EXPECT_EQ(Global("gText"), "12Z\xF0\x9F\x98\x80");
}

// A stack gone to in another stack's window is shown in that window, in
// its place and size (with resizeStack), and the other stack closes.
TEST_F(WindowDisplayTest, GoingToAStackInAnotherStacksWindow)
{
    ASSERT_NO_FATAL_FAILURE(Call("openOther"));
    Pump();
    KXStack *other = KXstacklist.GetAt(0);
    ASSERT_NE(other, stack);
    TakeLog();
    uintptr_t reused = reinterpret_cast<uintptr_t>(other->window);
    ASSERT_NO_FATAL_FAILURE(Call("swapIn"));
    Pump();
    EXPECT_EQ(TakeLog(), "resizeStack 250,200,200,150\n");
    EXPECT_FALSE(KXstacklist.Contains(other));
    ASSERT_TRUE(KXstacklist.Contains(stack));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stack->window), reused);
    KXShimRect rect;
    ASSERT_TRUE(system->GetWindowRect(reused, &rect));
    EXPECT_EQ(rect.x, 200);
    EXPECT_EQ(rect.y, 150);
    EXPECT_EQ(rect.width, 250);
    EXPECT_EQ(rect.height, 200);
    EXPECT_TRUE(system->IsWindowVisible(reused));
    EXPECT_STREQ(KXShimMemoryGetTitle(memory, reused), "enginetest *");
    EXPECT_EQ(display->FindStackByWindow(reused), stack);
    EXPECT_FALSE(system->GetWindowRect(window, &rect));  // its own window went
}

// The home object finds a stack by the id of its window, and "go ... in
// window" takes such an id: the stack takes over that stack's window. An
// id no window has is refused with error 229.
TEST_F(WindowDisplayTest, GoingToAStackInTheWindowOfAnId)
{
    ASSERT_NO_FATAL_FAILURE(Call("openOther"));
    Pump();
    KXStack *other = KXstacklist.GetAt(0);
    ASSERT_NE(other, stack);
    uint32_t id = other->GetWindowId();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(KXdispatcher->FindStackByWindowId(id), other);
    EXPECT_EQ(KXdispatcher->FindStackByWindowId(stack->GetWindowId()), stack);
    EXPECT_EQ(KXdispatcher->FindStackByWindowId(0), nullptr);
    EXPECT_EQ(KXdispatcher->FindStackByWindowId(999999), nullptr);
    KXexecutionerrors->Clear();
    KXName *name = nullptr;
    ASSERT_TRUE(KXNameCreate("swapInByNoId", &name));
    EXPECT_EQ(stack->SendMessage(name, nullptr, true, true, false), KXstatuserror);
    KXNameRelease(name);
    EXPECT_NE(Text(KXexecutionerrors).find("229,"), std::string::npos) << Text(KXexecutionerrors);
    uintptr_t reused = reinterpret_cast<uintptr_t>(other->window);
    TakeLog();
    ASSERT_NO_FATAL_FAILURE(Call("swapInById"));
    Pump();
    EXPECT_FALSE(KXstacklist.Contains(other));
    ASSERT_TRUE(KXstacklist.Contains(stack));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stack->window), reused);
    EXPECT_EQ(KXdispatcher->FindStackByWindowId(stack->GetWindowId()), stack);
}

// Monitors as the window system lists them, the primary one first.
TEST_F(WindowDisplayTest, Monitors)
{
    KXShimMonitor monitors[2] = {{{0, 0, 800, 600}, {0, 30, 800, 570}, 0, 0},
                                 {{800, 0, 1024, 768}, {800, 0, 1024, 768}, 0, 0}};
    KXShimMemorySetMonitors(memory, monitors, 2);
    const KXDisplayInfo *displays = nullptr;
    ASSERT_EQ(display->GetCachedDisplays(&displays, false), 2u);
    EXPECT_EQ(displays[0].viewport.width, 800);
    EXPECT_EQ(displays[0].workarea.y, 30);
    EXPECT_EQ(displays[1].viewport.x, 800);
}

}  // namespace

namespace {

std::string RectangleText(const KXRectangle &r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// Pictures of the screen: a green window of 200 by 100 at (600, 400) over
// the stack's window, pictures of a rectangle (partly off the 1024 by 768
// screen), of a rectangle scaled, of the window, of a part of it, and of
// the window at a point; only what lies on the screen is taken.
TEST_F(WindowDisplayTest, SnapshotsReadWhatTheScreenShows)
{
    const uint32_t kGreen = 0xFF10C020u;
    uintptr_t green = system->CreateWindow(KXShimRect{600, 400, 200, 100}, KXShimWindowStyle{}, "green");
    std::vector<uint32_t> pixels(200 * 100, kGreen);
    ASSERT_TRUE(system->PutPixels(green, 0, 0, 200, 100, pixels.data(), 200 * 4));
    system->ShowWindow(green, false);
    const int16_t kNone = -32768;
    struct Case {
        const char *name;
        KXRectangle given;
        uintptr_t window;
        uint32_t size;
        KXRectangle taken;   // the rectangle answered
        uint32_t width, height;
        int32_t x, y;        // a pixel of the picture that shows the green window
    } cases[] = {
        {"a rectangle", {590, 390, 40, 30}, 0, 0, {590, 390, 40, 30}, 40, 30, 15, 15},
        {"partly off the screen", {1000, 450, 100, 400}, 0, 0, {1000, 450, 24, 318}, 24, 318, -1, -1},
        {"scaled", {600, 400, 200, 100}, 0, 50u << 16 | 20u, {600, 400, 200, 100}, 50, 20, 25, 10},
        {"the window", {kNone, kNone, 0, 0}, green, 0, {600, 400, 200, 100}, 200, 100, 0, 0},
        {"a part of the window", {10, 20, 30, 40}, green, 0, {610, 420, 30, 40}, 30, 40, 29, 39},
        {"the window at a point", {700, 450, 0, 0}, 0, 0, {600, 400, 200, 100}, 200, 100, 199, 99},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KXRectangle r = c.given;
        KXBitmap *shot = display->Snapshot(&r, KXWindowRef{0, c.window}, c.size);
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(RectangleText(r), RectangleText(c.taken));
        EXPECT_EQ(shot->width, c.width);
        EXPECT_EQ(shot->height, c.height);
        if (c.x >= 0) {
            EXPECT_EQ(KXBitmapGetPixel(shot, uint32_t(c.x), uint32_t(c.y)), kGreen);
        }
        KXBitmapDestroy(shot);
    }
    // Off every screen, over no window, and a drag the window system
    // cannot run: no picture.
    KXRectangle off = {2000, 2000, 10, 10}, nothing = {5, 5, 0, 0}, drag = {kNone, kNone, 0, 0};
    EXPECT_EQ(display->Snapshot(&off, KXWindowRef{0, 0}, 0), nullptr);
    EXPECT_EQ(RectangleText(off), "2000,2000,0,0");
    EXPECT_EQ(display->Snapshot(&nothing, KXWindowRef{0, 0}, 0), nullptr);
    EXPECT_EQ(display->Snapshot(&drag, KXWindowRef{0, 0}, 0), nullptr);
    // The colour under a point is the screen's.
    KXColor color{};
    display->ReadScreenPixelColor(0, 650, 450, &color);
    EXPECT_EQ(color.red >> 8, 0x10);
    EXPECT_EQ(color.green >> 8, 0xC0);
    EXPECT_EQ(color.blue >> 8, 0x20);
    // With the id of the stack's window (at 100, 100) the point is the
    // window's; an id of no window reads black.
    color = KXColor{};
    display->ReadScreenPixelColor(stack->GetWindowId(), 550, 350, &color);
    EXPECT_EQ(color.pixel & 0xFFFFFFu, kGreen & 0xFFFFFFu);
    EXPECT_EQ(color.green >> 8, 0xC0);
    display->ReadScreenPixelColor(999999, 550, 350, &color);
    EXPECT_EQ(color.pixel & 0xFFFFFFu, 0u);
    system->DestroyWindow(green);
}

// The beep's settings: 440 Hz for 100 ms at 100 at first; -1 asks for
// the longest tone.
TEST_F(WindowDisplayTest, BeepSettings)
{
    struct Case {
        uint32_t property;
        int32_t set;        // 0: only read
        const char *read;
    } cases[] = {
        {36, 0, "100"}, {37, 0, "440"},  {38, 0, "100"},   {37, 880, "880"},
        {38, 250, "250"}, {37, -1, "1440"}, {38, -1, "1000"}, {36, 20, "100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.property) + " " + std::to_string(c.set));
        KXWorkValue value;
        if (c.set != 0) {
            value.SetInteger(c.set);
            display->SetBeepProperty(c.property, value);
        }
        display->GetBeepProperty(c.property, value);
        EXPECT_EQ(std::string(value.GetCString()), c.read);
    }
}

}  // namespace

namespace {

// A queued press and its release over the window make a whole click; a
// second press is no release and completes nothing. Other stacks' events
// and those after the click stay queued.
TEST_F(WindowDisplayTest, TakeClickFromTheQueue)
{
    KXEventQueuePostMousePress(stack, 1, 0, KXeventpressed, 0);
    KXEventQueuePostMousePress(stack, 2, 0, KXeventpressed, 0);
    EXPECT_FALSE(KXEventQueueTakeClick(1));
    KXEventQueueFilter([](const KXEvent &) { return false; });

    KXEventQueuePostMouseMove(stack, 1, 0, 30, 40);
    KXEventQueuePostMousePress(stack, 2, 0, KXeventpressed, 0);
    KXEventQueuePostMousePress(stack, 3, 0, KXeventreleased, 0);
    KXEventQueuePostKeyPress(stack, 0, 'a', 'a');
    EXPECT_FALSE(KXEventQueueTakeClick(3));
    EXPECT_TRUE(KXEventQueueTakeClick(1));
    EXPECT_FALSE(KXEventQueueIsEmpty());  // the key press stays
    EXPECT_FALSE(KXEventQueueTakeClick(0));
    KXEventQueueFilter([](const KXEvent &) { return false; });
}

}  // namespace

namespace {

// Keeping windows on screen, on two monitors side by side whose working
// areas leave out a 30-pixel panel at the top of the first.
TEST_F(WindowDisplayTest, RectanglesAreKeptOnScreen)
{
    KXShimMonitor monitors[2] = {{{0, 0, 1024, 768}, {0, 30, 1024, 738}, 300, 200},
                                 {{1024, 0, 800, 600}, {1024, 0, 800, 600}, 300, 200}};
    KXShimMemorySetMonitors(memory, monitors, 2);
    struct Case {
        const char *name;
        KXRectangle given;
        bool title;
        uint32_t mode;
        int16_t x, y;
    } cases[] = {
        {"inside stays", {100, 100, 200, 150}, true, 1, 100, 100},
        {"above the area, with title room", {100, -20, 200, 40}, true, 1, 100, 46},
        {"above the area, without", {100, -20, 200, 40}, false, 5, 100, 30},
        {"left of the screen", {-50, 100, 200, 150}, true, 3, 0, 100},
        {"past the bottom right of the second", {1700, 550, 200, 150}, true, 5, 1624, 450},
        {"taller than the area keeps its top", {10, 500, 100, 900}, false, 1, 10, 30},
        {"off every screen goes to the nearest", {3000, 100, 100, 100}, true, 1, 1724, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KXRectangle r = c.given;
        display->ConstrainWindowRect(&r, c.title, c.mode);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.width, c.given.width);
        EXPECT_EQ(r.height, c.given.height);
    }
    // A bounding rectangle set by script bounds document windows only.
    KXwindowboundingrect = KXRectangle{200, 200, 400, 300};
    KXRectangle document = {0, 0, 100, 100}, modal = {0, 0, 100, 100};
    display->ConstrainWindowRect(&document, false, 1);
    display->ConstrainWindowRect(&modal, false, 5);
    KXwindowboundingrect = KXRectangle{0, 0, 0, 0};
    EXPECT_EQ(document.x, 200);
    EXPECT_EQ(document.y, 200);
    EXPECT_EQ(modal.x, 0);
    EXPECT_EQ(modal.y, 30);
}

// Opening a stack brings it onto the screen unless it placed itself.
TEST_F(WindowDisplayTest, OpeningKeepsTheStackOnScreen)
{
    ASSERT_NO_FATAL_FAILURE(Call("closeIt"));
    stack->rect.x = 900;
    stack->rect.y = 700;
    stack->state &= ~uint32_t(KXstackstateselfmoved);
    ASSERT_NO_FATAL_FAILURE(Call("goBack"));
    EXPECT_EQ(stack->rect.x, 1024 - 200);
    EXPECT_EQ(stack->rect.y, 768 - 150);
    KXShimRect rect;
    ASSERT_TRUE(system->GetWindowRect(reinterpret_cast<uintptr_t>(stack->window), &rect));
    EXPECT_EQ(rect.x, 1024 - 200);
    EXPECT_EQ(rect.y, 768 - 150);
    // Placed by its own script, it stays where it was put.
    ASSERT_NO_FATAL_FAILURE(Call("closeIt"));
    ASSERT_NO_FATAL_FAILURE(Call("placeFar"));
    ASSERT_NO_FATAL_FAILURE(Call("goBack"));
    EXPECT_EQ(stack->rect.x, 900);
}

}  // namespace

namespace {

// A stack rectangle changed while the screen is locked moves the window
// only once the screen is unlocked and the update shows.
TEST_F(WindowDisplayTest, TheWindowMovesWhenTheLockedScreenShows)
{
    KXScreenLock();
    stack->SetRect(KXRectangle{160, 120, 240, 170});
    Pump();
    KXShimRect rect;
    ASSERT_TRUE(system->GetWindowRect(window, &rect));
    EXPECT_EQ(rect.x, 100);
    EXPECT_EQ(rect.y, 100);
    EXPECT_EQ(rect.width, 200);
    EXPECT_EQ(rect.height, 150);
    KXScreenUnlock();
    Pump();
    ASSERT_TRUE(system->GetWindowRect(window, &rect));
    EXPECT_EQ(rect.x, 160);
    EXPECT_EQ(rect.y, 120);
    EXPECT_EQ(rect.width, 240);
    EXPECT_EQ(rect.height, 170);
}

}  // namespace

namespace {

// A rectangle set by script, with the screen locked and not: the stack
// takes it and says so at once, once; its window takes it (at once, or
// when the screen shows), painted whole, without a second resizeStack when
// the window reports its new size.
TEST_F(WindowDisplayTest, ARectSetByScriptReachesTheWindowOnce)
{
    struct Case {
        bool locked;
        const char *rect;
        int32_t x, y, width, height;
        const char *log;
    } cases[] = {
        {true, "160,120,400,290", 160, 120, 240, 170, "resizeStack 240,170,200,150\n"},
        {false, "150,110,430,310", 150, 110, 280, 200, "resizeStack 280,200,240,170\n"},
        {true, "170,130,450,330", 170, 130, 280, 200, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rect);
        KXShimRect before;
        ASSERT_TRUE(system->GetWindowRect(window, &before));
        if (c.locked)
            KXScreenLock();
        SetGlobal("gRect", c.rect);
        ASSERT_NO_FATAL_FAILURE(Call("placeAt"));
        EXPECT_EQ(TakeLog(), c.log);
        KXShimRect rect;
        if (c.locked) {
            EXPECT_NE(stack->state & KXstackstateredrawpending, 0u);
            Pump();
            ASSERT_TRUE(system->GetWindowRect(window, &rect));
            EXPECT_EQ(rect.x, before.x);
            EXPECT_EQ(rect.width, before.width);
            KXScreenUnlock();
        }
        Pump();
        EXPECT_EQ(stack->state & KXstackstateredrawpending, 0u);
        ASSERT_TRUE(system->GetWindowRect(window, &rect));
        EXPECT_EQ(rect.x, c.x);
        EXPECT_EQ(rect.y, c.y);
        EXPECT_EQ(rect.width, c.width);
        EXPECT_EQ(rect.height, c.height);
        // The far corner, new to a grown window, shows the card too.
        uint32_t pixel = 0;
        ASSERT_TRUE(system->GetPixels(window, c.width - 2, c.height - 2, 1, 1, &pixel));
        EXPECT_EQ(pixel, 0xFFC0C0C0u);
        // The window manager confirming the same place tells nothing new.
        KXShimMemoryInjectReshape(memory, window, rect);
        Pump();
        EXPECT_EQ(TakeLog(), "");
        EXPECT_EQ(stack->rect.width, c.width);
    }
}

// New size limits on an open stack: one it no longer fits is brought
// within them, told once, and its window follows and takes the limits;
// limits it fits tell nothing.
TEST_F(WindowDisplayTest, NewSizeLimitsBringTheStackAndItsWindowWithinThem)
{
    struct Case {
        const char *property, *value;
        int32_t width, height;
        const char *log;
    } cases[] = {
        {"minWidth", "260", 260, 150, "resizeStack 260,150,200,150\n"},
        {"minHeight", "100", 260, 150, ""},
        {"maxHeight", "120", 260, 120, "resizeStack 260,120,260,150\n"},
        {"minHeight", "200", 260, 200, "resizeStack 260,200,260,120\n"},
        {"maxWidth", "400", 260, 200, ""},
    };
    KXShimRect before;
    ASSERT_TRUE(system->GetWindowRect(window, &before));
    ASSERT_EQ(before.width, 200);
    ASSERT_EQ(before.height, 150);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + c.value);
        SetGlobal("gProp", c.property);
        SetGlobal("gValue", c.value);
        ASSERT_NO_FATAL_FAILURE(Call("changeIt"));
        Pump();
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(stack->rect.width, c.width);
        EXPECT_EQ(stack->rect.height, c.height);
        EXPECT_EQ(stack->currentCard->rect.width, c.width);
        KXShimRect rect;
        ASSERT_TRUE(system->GetWindowRect(window, &rect));
        EXPECT_EQ(rect.x, before.x);
        EXPECT_EQ(rect.y, before.y);
        EXPECT_EQ(rect.width, c.width);
        EXPECT_EQ(rect.height, c.height);
        KXShimWindowStyle style;
        KXShimRect limits;
        ASSERT_TRUE(KXShimMemoryGetLooks(memory, window, &style, &limits));
        EXPECT_EQ(limits.x, stack->minWidth);
        EXPECT_EQ(limits.y, stack->minHeight);
        EXPECT_EQ(limits.width, stack->maxWidth);
        EXPECT_EQ(limits.height, stack->maxHeight);
    }
}

// A stack sized by its own preOpenStack handler hears of it once, and its
// window opens at that size.
TEST_F(WindowDisplayTest, AStackSizedWhileOpeningOpensAtThatSize)
{
    ASSERT_NO_FATAL_FAILURE(Call("closeIt"));
    SetGlobal("gGrow", "100,100,400,300");
    TakeLog();
    ASSERT_NO_FATAL_FAILURE(Call("goBack"));
    Pump();
    SetGlobal("gGrow", "");
    EXPECT_EQ(TakeLog(), "resizeStack 300,200,200,150\n");
    KXShimRect rect;
    ASSERT_TRUE(system->GetWindowRect(reinterpret_cast<uintptr_t>(stack->window), &rect));
    EXPECT_EQ(rect.x, 100);
    EXPECT_EQ(rect.y, 100);
    EXPECT_EQ(rect.width, 300);
    EXPECT_EQ(rect.height, 200);
    EXPECT_EQ(stack->currentCard->rect.width, 300);
    EXPECT_EQ(stack->state & KXstackstateopengeometry, 0u);
}

// Going to another card brings the window of a scrolled stack up to date
// with the stack's rectangle (here changed behind the view's back); an
// unscrolled stack's window is left as it is.
TEST_F(WindowDisplayTest, AScrolledStackGoingToACardTakesItsRectangle)
{
    ASSERT_NO_FATAL_FAILURE(Call("makeCard"));
    struct Case {
        int32_t scroll;
        int32_t windowWidth;
        const char *log;
    } cases[] = {
        {0, 200, ""},
        {20, 260, "resizeStack 260,170,200,150\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scroll);
        SetGlobal("gRect", "100,100,300,250");
        ASSERT_NO_FATAL_FAILURE(Call("placeAt"));
        Pump();
        stack->verticalScroll = c.scroll;
        stack->rect.width = 260;
        TakeLog();
        ASSERT_NO_FATAL_FAILURE(Call("goNext"));
        Pump();
        EXPECT_EQ(TakeLog(), c.log);
        KXShimRect rect;
        ASSERT_TRUE(system->GetWindowRect(window, &rect));
        EXPECT_EQ(rect.width, c.windowWidth);
        stack->verticalScroll = 0;
    }
}

// A stack gone to while the screen is locked comes to the front of the
// open stacks at once and its window in front when the screen shows.
TEST_F(WindowDisplayTest, AStackGoneToUnderALockComesForwardOnUnlock)
{
    ASSERT_NO_FATAL_FAILURE(Call("openOther"));
    Pump();
    KXStack *other = KXstacklist.GetAt(0);
    uintptr_t otherWindow = reinterpret_cast<uintptr_t>(other->window);
    ASSERT_EQ(KXShimMemoryWindowAt(memory, 250, 200), otherWindow);
    KXScreenLock();
    ASSERT_NO_FATAL_FAILURE(Call("goBack"));
    Pump();
    EXPECT_EQ(KXstacklist.GetAt(0), stack);
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 250, 200), otherWindow);
    KXScreenUnlock();
    Pump();
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 250, 200), window);
    EXPECT_EQ(system->GetFocus(), window);
    EXPECT_EQ(stack->state & KXstackstateredrawpending, 0u);
}

class RecreateTest : public WindowDisplayTest {
protected:
    void Change(const char *property, const char *value)
    {
        SetGlobal("gProp", property);
        SetGlobal("gValue", value);
        ASSERT_NO_FATAL_FAILURE(Call("changeIt"));
        Pump();
    }
    void PlaceAt(const char *rect)
    {
        SetGlobal("gRect", rect);
        ASSERT_NO_FATAL_FAILURE(Call("placeAt"));
        Pump();
    }
    uintptr_t Window() const { return reinterpret_cast<uintptr_t>(stack->window); }
    KXShimWindowStyle Style()
    {
        KXShimWindowStyle style{};
        KXShimRect limits{};
        EXPECT_TRUE(KXShimMemoryGetLooks(memory, Window(), &style, &limits));
        return style;
    }
    KXShimRect Rect()
    {
        KXShimRect rect{0, 0, 0, 0};
        EXPECT_TRUE(system->GetWindowRect(Window(), &rect));
        return rect;
    }
};

std::string RectText(const KXShimRect &r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

std::string RectText(const KXRectangle &r)
{
    return RectText(KXShimRect{r.x, r.y, r.width, r.height});
}

// The properties a window takes only when it is made: the window is made
// again (or kept), in the mode the style gives, in the stack's place, with
// the title for that mode, the decorations and the size limits, shown as
// the stack is.
TEST_F(RecreateTest, PropertiesThatMakeTheWindowAgain)
{
    ASSERT_TRUE(Style().resizable);
    ASSERT_TRUE(Style().decorated);
    struct Case {
        const char *property;
        const char *value;
        bool remade;
        uint32_t mode;
        const char *title;
        bool decorated, resizable, utility, dialog, topmost;
    } cases[] = {
        {"style", "palette", true, 4, "enginetest", true, true, true, false, true},
        {"style", "modeless", true, 3, "enginetest", true, true, false, true, false},
        {"style", "toplevel", true, 1, "enginetest *", true, true, false, false, false},
        {"resizable", "false", true, 1, "enginetest *", true, false, false, false, false},
        {"resizable", "true", true, 1, "enginetest *", true, true, false, false, false},
        {"resizable", "true", false, 1, "enginetest *", true, true, false, false, false},
        {"decorations", "title,close", true, 1, "enginetest *", true, true, false, false, false},
        {"decorations", "16", true, 1, "enginetest *", false, true, true, false, false},
        {"decorations", "system", true, 1, "enginetest *", false, true, true, false, true},
        {"decorations", "title,system", true, 1, "enginetest *", true, true, false, false, true},
        {"decorations", "default", true, 1, "enginetest *", true, true, false, false, false},
        {"decorations", "default", false, 1, "enginetest *", true, true, false, false, false},
        {"closeBox", "false", true, 1, "enginetest *", true, true, false, false, false},
        {"draggable", "true", true, 1, "enginetest *", true, true, false, false, false},
        {"minWidth", "120", false, 1, "enginetest *", true, true, false, false, false},
        {"windowShape", "5", true, 1, "enginetest *", false, true, true, false, false},
        {"windowShape", "6", false, 1, "enginetest *", false, true, true, false, false},
        {"title", "Hello", false, 1, "Hello", false, true, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.property) + " " + c.value);
        uintptr_t before = Window();
        uint32_t idBefore = stack->GetWindowId();
        ASSERT_NO_FATAL_FAILURE(Change(c.property, c.value));
        ASSERT_NE(Window(), 0u);
        EXPECT_EQ(Window() != before, c.remade);
        EXPECT_EQ(stack->GetWindowId() != idBefore, c.remade);
        KXShimRect gone;
        EXPECT_EQ(system->GetWindowRect(before, &gone), !c.remade);  // the old window went
        EXPECT_EQ(KXstacklist.GetMode(stack), c.mode);
        EXPECT_STREQ(KXShimMemoryGetTitle(memory, Window()), c.title);
        KXShimWindowStyle style{};
        KXShimRect limits{};
        ASSERT_TRUE(KXShimMemoryGetLooks(memory, Window(), &style, &limits));
        EXPECT_EQ(style.decorated, c.decorated);
        EXPECT_EQ(style.resizable, c.resizable);
        EXPECT_EQ(style.utility, c.utility);
        EXPECT_EQ(style.dialog, c.dialog);
        EXPECT_EQ(style.topmost, c.topmost);
        EXPECT_FALSE(style.fullscreen);
        EXPECT_EQ(RectText(limits), RectText(KXShimRect{stack->minWidth, stack->minHeight, stack->maxWidth,
                                                        stack->maxHeight}));
        EXPECT_EQ(RectText(Rect()), "100,100,200,150");
        EXPECT_EQ(RectText(stack->rect), "100,100,200,150");
        EXPECT_TRUE(system->IsWindowVisible(Window()));
        EXPECT_EQ(display->FindStackByWindow(Window()), stack);
    }
    EXPECT_EQ(stack->minWidth, 120);
    // The new window shows the card and takes the clicks.
    ASSERT_NO_FATAL_FAILURE(Change("windowShape", "0"));
    EXPECT_EQ(KXShimMemoryWindowAt(memory, 150, 150), Window());
    TakeLog();
    Click(1, 150, 150, 200000);
    Pump();
    EXPECT_EQ(TakeLog(), "mouseDown 1\nmouseUp 1\n");
}

// A hidden stack's new window stays hidden; a document that may not be
// edited stays one when its style becomes toplevel again.
TEST_F(RecreateTest, HiddenAndLockedStacksKeepTheirState)
{
    ASSERT_NO_FATAL_FAILURE(Change("cantModify", "true"));
    ASSERT_NO_FATAL_FAILURE(Change("style", "palette"));
    ASSERT_NO_FATAL_FAILURE(Change("style", "toplevel"));
    EXPECT_EQ(KXstacklist.GetMode(stack), 2u);
    EXPECT_STREQ(KXShimMemoryGetTitle(memory, Window()), "enginetest");
    stack->flags &= ~uint32_t(KXobjectflagvisible);
    ASSERT_NO_FATAL_FAILURE(Change("style", "modeless"));
    EXPECT_FALSE(system->IsWindowVisible(Window()));
    EXPECT_EQ(KXstacklist.GetMode(stack), 3u);
}

// A hidden stack whose rectangle was set under a locked screen: its window
// takes the rectangle when the screen shows, and stays hidden.
TEST_F(RecreateTest, AHiddenStacksWindowFollowsItsRectangleHidden)
{
    stack->flags &= ~uint32_t(KXobjectflagvisible);
    ASSERT_NO_FATAL_FAILURE(Change("style", "modeless"));
    ASSERT_FALSE(system->IsWindowVisible(Window()));
    KXScreenLock();
    SetGlobal("gRect", "150,110,430,310");
    ASSERT_NO_FATAL_FAILURE(Call("placeAt"));
    KXScreenUnlock();
    Pump();
    EXPECT_EQ(RectText(Rect()), "150,110,280,200");
    EXPECT_FALSE(system->IsWindowVisible(Window()));
}

// Full screen: the window covers the monitor the stack is on, without a
// frame; the stack takes the monitor's size (keeps its own where the mode
// scales the view, is centred where it does not); leaving full screen
// gives the window and the stack their rectangle back.
TEST_F(RecreateTest, FullscreenCoversTheMonitorAndComesBack)
{
    KXShimMonitor monitors[2] = {{{0, 0, 800, 600}, {0, 0, 800, 600}, 0, 0},
                                 {{800, 0, 1024, 768}, {800, 0, 1024, 768}, 0, 0}};
    KXShimMemorySetMonitors(memory, monitors, 2);
    struct Case {
        const char *name;
        const char *rect;
        const char *mode;
        const char *window;    // the window in full screen
        const char *stacked;   // the stack's rectangle in full screen
        const char *log;       // on entering and on leaving
    } cases[] = {
        {"first monitor", "100,100,300,250", "", "0,0,800,600", "0,0,800,600",
         "resizeStack 800,600,200,150\nresizeStack 200,150,800,600\n"},
        {"second monitor", "900,100,1100,250", "", "800,0,1024,768", "800,0,1024,768",
         "resizeStack 1024,768,200,150\nresizeStack 200,150,1024,768\n"},
        {"letterbox keeps the stack's size", "900,100,1100,200", "letterbox", "800,0,1024,768",
         "900,100,200,100", ""},
        {"noScale centres it", "100,100,300,250", "noScale", "0,0,800,600", "300,225,200,150", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(PlaceAt(c.rect));
        ASSERT_NO_FATAL_FAILURE(Change("fullscreenMode", c.mode));
        KXShimRect before = Rect();
        KXRectangle stackBefore = stack->rect;
        uintptr_t windowed = Window();
        TakeLog();
        ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "true"));
        EXPECT_NE(Window(), windowed);
        EXPECT_EQ(RectText(Rect()), c.window);
        EXPECT_EQ(RectText(stack->rect), c.stacked);
        EXPECT_TRUE(Style().fullscreen);
        EXPECT_FALSE(Style().decorated);
        EXPECT_TRUE(system->IsWindowVisible(Window()));
        ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "false"));
        EXPECT_EQ(RectText(Rect()), RectText(before));
        EXPECT_EQ(RectText(stack->rect), RectText(stackBefore));
        EXPECT_FALSE(Style().fullscreen);
        EXPECT_TRUE(Style().decorated);
        EXPECT_EQ(TakeLog(), c.log);
    }
}

// In the letterbox mode the stack fills the monitor's width and black
// bars fill the rest.
TEST_F(RecreateTest, FullscreenLetterboxShowsBars)
{
    ASSERT_NO_FATAL_FAILURE(PlaceAt("100,100,300,200"));
    uint32_t card = 0;
    ASSERT_TRUE(system->GetPixels(Window(), 100, 50, 1, 1, &card));
    ASSERT_NE(card, 0xFF000000u);
    ASSERT_NO_FATAL_FAILURE(Change("fullscreenMode", "letterbox"));
    ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "true"));
    ASSERT_EQ(RectText(Rect()), "0,0,1024,768");
    // 200 by 100 scaled by 5.12: 1024 by 512, 128 pixels from the top.
    struct Point {
        int32_t x, y;
        bool bar;
    } points[] = {{600, 5, true},    {1000, 120, true}, {512, 140, false},
                  {512, 384, false}, {10, 630, false},  {512, 650, true}};
    for (const Point &p : points) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        uint32_t pixel = 0;
        ASSERT_TRUE(system->GetPixels(Window(), p.x, p.y, 1, 1, &pixel));
        EXPECT_EQ(pixel, p.bar ? 0xFF000000u : card);
    }
}

// The backdrop in full-screen mode shows its image in the lower-left
// corner, 32 pixels in, over its colour; for the property alone it shows
// the colour only.
TEST_F(RecreateTest, TheBackdropsImageInFullScreenMode)
{
    ASSERT_NO_FATAL_FAILURE(Call("makeImage"));
    uint32_t image = uint32_t(std::stoul(Global("gImage")));
    KXColor blue{0, 0, 0, 0xFFFF, 7};
    display->ConfigureBackdrop(blue, 0, image);
    const uint32_t colour = 0xFF0000FFu;
    uintptr_t backdrop = 0;
    struct Case {
        uint32_t reason;
        bool image;
    } cases[] = {{0, false}, {1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        display->EnableBackdrop(c.reason);
        backdrop = display->GetBackdropWindow();
        ASSERT_NE(backdrop, 0u);
        KXShimRect rect;
        ASSERT_TRUE(system->GetWindowRect(backdrop, &rect));
        // The image's 4 by 3 pixels and a pixel round them on each side.
        int32_t left = 32, top = rect.height - 3 - 32;
        for (int32_t y = -1; y <= 3; y++) {
            for (int32_t x = -1; x <= 4; x++) {
                uint32_t pixel = 0;
                ASSERT_TRUE(system->GetPixels(backdrop, left + x, top + y, 1, 1, &pixel));
                bool inside = x >= 0 && x < 4 && y >= 0 && y < 3;
                uint32_t i = uint32_t(y * 4 + x + 1);
                uint32_t own = 0xFF000000u | (i * 20) << 16 | (255 - i * 20) << 8 | i;
                EXPECT_EQ(pixel, inside && c.image ? own : colour) << x << "," << y;
            }
        }
        display->DisableBackdrop(c.reason);
    }
    EXPECT_FALSE(system->IsWindowVisible(backdrop));
}

}  // namespace
