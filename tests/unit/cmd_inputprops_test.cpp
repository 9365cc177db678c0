// The cursor settings as the stack windows show them: the stack under the
// pointer (else the default stack) takes the cursor the settings now call
// for; raiseWindows is passed on to the display; navigationArrows decides
// whether the arrow keys go through the cards.
#include "commands/cmd_globalprops.h"
#include "commands/cmd_inputprops.h"
#include "objects/obj_keys.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Property codes of the settings under test.
enum : uint32_t {
    kCursor = 20,
    kDefaultCursor = 21,
    kNavigationArrows = 63,
    kRaiseWindows = 192,
};

// Counts the calls only. EnableRaiseWindows takes no argument, so the value of the setting has to
// be read back as a property.
class RaiseCountingDisplay : public KXDisplay {
public:
    void EnableRaiseWindows() override { raises++; }
    int raises = 0;
};

class InputProps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        display = new RaiseCountingDisplay;
        KXdisplay = display;
        // The window only has to be a non-null address, so each stack points at an int of the
        // fixture.
        for (int i = 0; i < 2; i++) {
            stacks[i] = new KXStack;
            // A stack shows a cursor only in a window of its own.
            stacks[i]->window = &windows[i];
        }
        stacks[0]->SetName("default");
        stacks[1]->SetName("under");
        KXdefaultstack = stacks[0];
        // With no stack under the pointer, the cursor settings act on the default stack.
        KXmousestack = nullptr;
    }
    void TearDown() override
    {
        // These settings are globals that outlive the fixture, so they are put back for the next
        // test.
        KXscriptcursor = 0;
        KXdefaultcursor = 0;
        KXraisewindows = 0;
        KXnavigationarrows = 1;
        KXmousestack = nullptr;
        KXdefaultstack = nullptr;
        // The window is taken away before the delete, so the stack's destructor never meets the
        // address of a plain int. The globals that point to the stacks are already null by then.
        for (KXStack *stack : stacks) {
            stack->window = nullptr;
            delete stack;
        }
        KXdisplay = nullptr;
        delete display;
        kxtest::ScriptRuntimeStop();
    }
    int Set(uint32_t code, const char *value)
    {
        KXWorkValue w;
        EXPECT_TRUE(w.CopyCString(value));
        // The status goes back unchecked, so that tests can also try values that are refused.
        return KXGlobalPropertySet(code, w, 1, 1);
    }
    std::string Get(uint32_t code)
    {
        KXWorkValue w;
        EXPECT_EQ(KXGlobalPropertyGet(code, false, w, 1, 1), KXglobalpropdone);
        KXStringRef text = w.GetText();
        // Copied out by length, since the text reference comes from the local w, which ends with
        // this call.
        return std::string(text.data, text.length);
    }

    KXVariable *log = nullptr;
    RaiseCountingDisplay *display = nullptr;
    KXStack *stacks[2] = {nullptr, nullptr};
    int windows[2] = {0, 0};
};

TEST_F(InputProps, TheDefaultStackShowsTheCursorTheSettingsCallFor)
{
    // The browse cursor is the default cursor when one is set, else the
    // hand (8); a script cursor wins over it.
    struct Step {
        uint32_t code;
        const char *value;
        uint32_t shown;
    };
    // The steps build on each other. Default 13 shows 13; cursor 9 wins; cursor 0 gives way to 13
    // again; default 0 leaves the hand, 8. Cursor 28 is shown as it is, but 29 is accepted and
    // shown as 1. Default 7 then stays hidden behind the script cursor until cursor 0 brings it
    // out.
    const Step steps[] = {
        {kDefaultCursor, "13", 13}, {kCursor, "9", 9},         {kCursor, "0", 13},
        {kDefaultCursor, "0", 8},   {kCursor, "28", 28},       {kCursor, "29", 1},
        {kDefaultCursor, "7", 1},   {kCursor, "none", 1},      {kCursor, "0", 7},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << step.code << " " << step.value);
        int status = Set(step.code, step.value);
        if (std::string(step.value) == "none") {
            // Not a number: refused, and nothing changes.
            EXPECT_EQ(status, KXglobalpropfailed);
        } else {
            EXPECT_EQ(status, KXglobalpropdone);
        }
        EXPECT_EQ(stacks[0]->GetCursorNumber(), step.shown);
        // The other stack is neither the default nor under the pointer, so no step may touch it.
        EXPECT_EQ(stacks[1]->GetCursorNumber(), 0u);
    }
}

TEST_F(InputProps, TheBusyCursorShownIsTheFrameTheCursorReads)
{
    // The frames 16 to 23 are eight, so nine rounds would catch a frame that moves on by one each
    // time and runs past the end.
    for (int i = 0; i < 9; i++) {
        ASSERT_EQ(Set(kCursor, "6"), KXglobalpropdone);
        // Reading the property after setting 6 gives the number of the frame, not 6, and it must
        // be the one the stack already shows.
        uint32_t frame = uint32_t(std::stoul(Get(kCursor)));
        EXPECT_GE(frame, 16u);
        EXPECT_LE(frame, 23u);
        EXPECT_EQ(stacks[0]->GetCursorNumber(), frame);
    }
}

TEST_F(InputProps, TheStackUnderThePointerTakesTheCursorFirst)
{
    KXmousestack = stacks[1];
    ASSERT_EQ(Set(kCursor, "15"), KXglobalpropdone);
    EXPECT_EQ(stacks[1]->GetCursorNumber(), 15u);
    EXPECT_EQ(stacks[0]->GetCursorNumber(), 0u);
    KXmousestack = nullptr;
    ASSERT_EQ(Set(kCursor, "12"), KXglobalpropdone);
    EXPECT_EQ(stacks[0]->GetCursorNumber(), 12u);
    // The stack the pointer has left keeps its 15: a new setting reaches one stack, not both.
    EXPECT_EQ(stacks[1]->GetCursorNumber(), 15u);
}

TEST_F(InputProps, RaiseWindowsIsPassedToTheDisplay)
{
    ASSERT_EQ(Set(kRaiseWindows, "true"), KXglobalpropdone);
    EXPECT_EQ(display->raises, 1);
    EXPECT_EQ(Get(kRaiseWindows), "true");
    // A value that is no boolean is refused before the display hears of it: the count and the
    // setting stay as they were.
    EXPECT_EQ(Set(kRaiseWindows, "maybe"), KXglobalpropfailed);
    EXPECT_EQ(display->raises, 1);
    EXPECT_EQ(Get(kRaiseWindows), "true");
    ASSERT_EQ(Set(kRaiseWindows, "false"), KXglobalpropdone);
    // Switching off calls the display as well, so the count rises with each accepted value, not
    // just with "true".
    EXPECT_EQ(display->raises, 2);
    EXPECT_EQ(Get(kRaiseWindows), "false");
}

TEST_F(InputProps, NavigationArrowsLetTheArrowKeysGoThroughTheCards)
{
    KXStack *stack = stacks[0];
    KXCard *first = kxtest::MakeCard(stack, 1);
    KXCard *second = kxtest::MakeCard(stack, 2);
    // The fields are set by hand to make the stack count as an open top-level one without opening
    // it.
    stack->currentCard = first;
    stack->mode = KXstackmodetoplevel;
    stack->openCount = 1;
    ASSERT_EQ(Set(kNavigationArrows, "false"), KXglobalpropdone);
    // False means the stack did not use the key, and the card stays. Once the setting is on, right
    // goes from the first card to the second and left goes back.
    EXPECT_FALSE(stack->KeyDown("", KXkeyright));
    EXPECT_EQ(stack->currentCard, first);
    ASSERT_EQ(Set(kNavigationArrows, "true"), KXglobalpropdone);
    EXPECT_TRUE(stack->KeyDown("", KXkeyright));
    EXPECT_EQ(stack->currentCard, second);
    EXPECT_TRUE(stack->KeyDown("", KXkeyleft));
    EXPECT_EQ(stack->currentCard, first);
    // Takes back the count set by hand before TearDown deletes the stack.
    stack->openCount = 0;
}

}  // namespace
