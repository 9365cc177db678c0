// A stack's window: the close box asks the card first and closes the
// stack unless a handler keeps it; a window behind a modal stack cannot be
// closed; the window title follows the mode, the cards and background
// editing.
#include "objects/obj_dispatch.h"
#include "objects/obj_stacklist.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Opens, closes and retitles a stack without a real user, and reads back what its handlers did.
// The handlers append words to the global gLog, so the text TakeLog returns shows which messages
// ran and in what order. MakeStack drops the previous stack and builds a new one under the same
// home object, which gives each row of a table a fresh start. Stacks enter KXstacklist when opened
// and must be out of it before they are deleted, which DropStack sees to even when a test ends
// early.
class StackWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        home = new KXObject;
        MakeStack(3);
    }
    void TearDown() override
    {
        // The stack goes before home, which it points to as its owner.
        DropStack();
        delete home;
        kxtest::ScriptRuntimeStop();
    }
    // A fresh stack named Notes with n cards, the first one current.
    void MakeStack(uint32_t n)
    {
        DropStack();
        stack = new KXStack;
        stack->SetName("Notes");
        stack->owner = home;
        // Ids run from 1 while the array runs from 0, so card 1 is cards[0]. n may be at most 3,
        // the size of the array; entries past n keep what an earlier call put there and do not
        // belong to this stack.
        for (uint32_t id = 1; id <= n; id++)
            cards[id - 1] = kxtest::MakeCard(stack, id);
        stack->currentCard = cards[0];
    }
    void DropStack()
    {
        if (stack == nullptr)
            return;
        // Deleting a stack that is still listed would leave a dangling pointer in the list.
        KXstacklist.Remove(stack);
        delete stack;
        stack = nullptr;
    }
    std::string TakeLog()
    {
        std::string text = kxtest::VariableText(log);
        // Emptied on reading, so that the next call returns only what was logged since.
        log->Clear();
        return text;
    }

    KXVariable *log = nullptr;
    KXObject *home = nullptr;
    KXStack *stack = nullptr;
    KXCard *cards[3] = {};
};

// Added to the card script of every row, so that "closed," in the log means closeStack was sent.
const char *const kCloseStackLog = "on closeStack\n  global gLog\n  put \"closed,\" after gLog\nend closeStack\n";

TEST_F(StackWindow, TheCloseBoxClosesUnlessAHandlerKeepsTheStack)
{
    // Without a handler, or with one that passes the message on, the stack closes; a handler that
    // does not pass it keeps the stack open. In the blocked row the handler would pass, yet the
    // log stays empty: the card is not even asked.
    struct Case {
        const char *script;   // the card's closeStackRequest handler
        bool blocked;         // the window is disabled behind a modal stack
        bool stays;
        const char *log;
    } cases[] = {
        {"", false, false, "closed,"},
        {"on closeStackRequest\n  global gLog\n  put \"asked,\" after gLog\n  pass closeStackRequest\nend "
         "closeStackRequest\n",
         false, false, "asked,closed,"},
        {"on closeStackRequest\n  global gLog\n  put \"asked,\" after gLog\nend closeStackRequest\n", false, true,
         "asked,"},
        {"on closeStackRequest\n  global gLog\n  put \"asked,\" after gLog\n  pass closeStackRequest\nend "
         "closeStackRequest\n",
         true, true, ""},
    };
    KXDispatch dispatch;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        MakeStack(1);
        ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(cards[0], std::string(c.script) + kCloseStackLog));
        ASSERT_EQ(stack->OpenAs(stack->rect, KXstackmodetoplevel, nullptr, 0, 0), 1);
        ASSERT_TRUE(KXstacklist.Contains(stack));
        if (c.blocked)
            stack->stackState |= KXstackblockedbymodal;
        // Throws away anything logged while opening, so that the check below sees the close
        // request alone.
        TakeLog();
        dispatch.WindowCloseRequest(stack);
        EXPECT_EQ(KXstacklist.Contains(stack), c.stays);
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(stack->openCount, c.stays ? 1u : 0u);
        EXPECT_EQ(cards[0]->openCount, c.stays ? 1u : 0u);
        stack->stackState &= ~KXstackblockedbymodal;
        // Closes the stacks that stayed open; for the others this is a second Close, which must
        // leave them out of the list.
        stack->Close();
        EXPECT_FALSE(KXstacklist.Contains(stack));
    }
}

TEST_F(StackWindow, ACloseStackHandlerThatClosesAgainClosesOnce)
{
    ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(
        cards[0], "on closeStack\n  global gLog\n  put \"closed,\" after gLog\n  close this stack\nend closeStack\n"
                  "on closeCard\n  global gLog\n  put \"card,\" after gLog\nend closeCard\n"));
    ASSERT_EQ(stack->OpenAs(stack->rect, KXstackmodepalette, nullptr, 0, 0), 1);
    stack->Close();
    // The script's own close runs inside the first Close, yet each message appears once, the
    // card's before the stack's.
    EXPECT_EQ(TakeLog(), "card,closed,");
    EXPECT_FALSE(KXstacklist.Contains(stack));
    EXPECT_EQ(stack->openCount, 0u);
    // The closing bit has to be down again once the outer Close returns.
    EXPECT_EQ(stack->state & KXstackstateclosing, 0u);
}

TEST_F(StackWindow, TheTitleFollowsTheModeAndTheCards)
{
    // Without a title property the text is the name, the current card's number in brackets when
    // there are several cards, and " *" in the top-level mode: card 2 of 3 gives "Notes (2) *".
    // The locked mode drops the star, a palette shows the bare name, and a title property replaces
    // the whole text.
    struct Case {
        uint32_t mode;
        uint32_t cardCount;
        uint32_t current;  // from 1
        const char *title; // the title property, or null
        const char *expected;
    } cases[] = {
        {KXstackmodetoplevel, 1, 1, nullptr, "Notes *"},
        {KXstackmodetoplevel, 3, 2, nullptr, "Notes (2) *"},
        {KXstackmodetoplevel, 3, 3, "Mine", "Mine"},
        {KXstackmodetoplevellocked, 3, 2, nullptr, "Notes (2)"},
        {KXstackmodetoplevellocked, 1, 1, nullptr, "Notes"},
        {KXstackmodepalette, 3, 2, nullptr, "Notes"},
        {KXstackmodemodeless, 2, 1, "Tools", "Tools"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        MakeStack(c.cardCount);
        if (c.title != nullptr) {
            ASSERT_TRUE(KXCStringClone(c.title, &stack->title));
        }
        // Set before opening, so that the title made by OpenAs already counts from this card.
        stack->currentCard = cards[c.current - 1];
        stack->OpenAs(stack->rect, c.mode, nullptr, 0, 0);
        ASSERT_NE(stack->windowTitle, nullptr);
        EXPECT_STREQ(stack->windowTitle, c.expected);
        stack->Close();
    }
}

TEST_F(StackWindow, TheTitleNamesTheBackgroundBeingEdited)
{
    KXGroup *group = kxtest::MakeGroup(50, "Bar", stack, KXRectangle{0, 0, 10, 10});
    stack->AddControl(group);
    ASSERT_EQ(stack->OpenAs(stack->rect, KXstackmodetoplevel, nullptr, 0, 0), 1);
    stack->editingGroup = group;
    // Assigning editingGroup directly does not refresh the title, so the update is asked for by
    // hand.
    stack->UpdateWindowTitle();
    EXPECT_STREQ(stack->windowTitle, "Notes (background \"Bar\")");
    stack->editingGroup = nullptr;
    stack->UpdateWindowTitle();
    // The card number and the star return: SetUp made three cards with the first one current.
    EXPECT_STREQ(stack->windowTitle, "Notes (1) *");
    stack->Close();
}

}  // namespace
