// The open-stack list without a window system: which stacks a modal or a
// sheet disables, how palettes come forward when a document is activated,
// where a stack lands when it comes to the front, and the top stack.
#include "objects/obj_stacklist.h"
#include "objects/obj_stack.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

class StackList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        ASSERT_TRUE(KXstacklist.IsEmpty());
        KXraisepalettes = 1;
    }
    void TearDown() override
    {
        for (auto &named : stacks) {
            KXstacklist.Remove(named.second);
            delete named.second;
        }
        KXraisepalettes = 1;
        kxtest::ScriptRuntimeStop();
    }
    KXStack *Stack(const std::string &name)
    {
        KXStack *&stack = stacks[name];
        if (stack == nullptr) {
            stack = new KXStack;
            stack->SetName(name.c_str());
        }
        return stack;
    }
    // Opens the stacks in turn: "name:mode" or "name:6>parent" for a sheet.
    void Open(const std::vector<std::string> &openings)
    {
        for (const std::string &opening : openings) {
            size_t colon = opening.find(':');
            size_t arrow = opening.find('>');
            KXStack *stack = Stack(opening.substr(0, colon));
            KXstacklist.Add(stack, uint32_t(std::stoul(opening.substr(colon + 1, arrow))));
            if (arrow != std::string::npos) {
                KXstacklist.SetSheetParent(stack, Stack(opening.substr(arrow + 1)));
                KXstacklist.BringToFront(stack);
            }
        }
    }
    // The names front to back, blocked stacks marked with "*".
    std::string Order() const
    {
        std::string text;
        for (uint32_t i = 0; i < KXstacklist.GetCount(); i++) {
            KXStack *stack = KXstacklist.GetAt(i);
            text += std::string(i == 0 ? "" : " ") + stack->GetName()->text;
            if ((stack->stackState & KXstackblockedbymodal) != 0)
                text += "*";
        }
        return text;
    }
    std::string Top() const { return KXtopstack != nullptr ? std::string(KXtopstack->GetName()->text) : "-"; }

    KXVariable *log = nullptr;
    std::map<std::string, KXStack *> stacks;
};

struct LayeringCase {
    std::vector<std::string> openings;
    std::vector<std::string> hidden;
    const char *layered;  // the order with the blocked stacks after layering
};

TEST_F(StackList, ModalsBlockEveryStackBehindAndSheetsOnlyTheirOwn)
{
    const LayeringCase cases[] = {
        {{"a:1", "b:1"}, {}, "b a"},
        {{"a:1", "m:5"}, {}, "m a*"},
        {{"a:1", "p:4", "m:5"}, {}, "m p* a*"},
        {{"a:1", "b:1", "s:6>a"}, {}, "s b a*"},
        {{"a:1", "b:1", "s:6>b"}, {}, "s b* a"},
        // A sheet of a sheet reaches the stack the chain ends at.
        {{"a:1", "b:1", "s:6>a", "t:6>s"}, {}, "t s* b a*"},
        // A sheet attached to a modal dialog counts as modal: it comes in
        // front of the dialog and blocks it.
        {{"a:1", "m:5", "s:6>m"}, {}, "s m* a*"},
        // Hidden stacks neither block nor are blocked.
        {{"a:1", "m:5"}, {"m"}, "m a"},
        {{"a:1", "m:5"}, {"a"}, "m a"},
        {{"a:3", "l:3", "p:4"}, {}, "p l a"},
    };
    for (const LayeringCase &c : cases) {
        Open(c.openings);
        for (const std::string &name : c.hidden)
            Stack(name)->flags &= ~KXobjectflagvisible;
        KXstacklist.UpdateWindowLayering(nullptr, false);
        EXPECT_EQ(Order(), c.layered) << c.openings.size() << " stacks, first " << c.openings[0];
        TearDown();
        stacks.clear();
        SetUp();
    }
}

TEST_F(StackList, AStackGoingAwayIsSkippedAsABlocker)
{
    Open({"a:1", "m:5"});
    KXstacklist.UpdateWindowLayering(Stack("m"), true);
    EXPECT_EQ(Order(), "m a");
    KXstacklist.UpdateWindowLayering(Stack("m"), false);
    EXPECT_EQ(Order(), "m a*");
    // Leaving the list clears the mark.
    KXstacklist.Remove(Stack("a"));
    EXPECT_EQ(Stack("a")->stackState & KXstackblockedbymodal, 0u);
}

struct RaiseCase {
    std::vector<std::string> openings;
    const char *activated;  // null: none
    const char *raised;     // the order after raising
    const char *answer;     // the stack answered, "-" for none
};

TEST_F(StackList, PalettesComeForwardInTheirOrderWhenADocumentIsActivated)
{
    const RaiseCase cases[] = {
        // Palettes opened while raising was off stand behind documents.
        {{"p1:4", "p2:4", "d1:1", "d2:1"}, "d2", "p2 p1 d2 d1", "p1"},
        {{"d1:1", "p1:4"}, "d1", "p1 d1", "p1"},
        {{"p2:4", "d1:1", "p1:4"}, "d1", "p1 p2 d1", "p2"},
        {{"p1:4", "d1:1", "l1:3"}, nullptr, "p1 l1 d1", "p1"},
        {{"p1:4", "d1:1", "d2:1"}, "d1", "p1 d2 d1", "p1"},
        {{"d1:1", "d2:1"}, "d1", "d2 d1", "-"},
        // A palette activated itself raises nothing.
        {{"p1:4", "d1:1", "p2:4"}, "p2", "-", "-"},
    };
    for (const RaiseCase &c : cases) {
        KXraisepalettes = 0;
        Open(c.openings);
        std::string before = Order();
        KXraisepalettes = 1;
        KXStack *answer = KXstacklist.RaisePalettes(c.activated != nullptr ? Stack(c.activated) : nullptr);
        std::string expected = std::string(c.raised) == "-" ? before : c.raised;
        EXPECT_EQ(Order(), expected) << before;
        EXPECT_EQ(answer != nullptr ? std::string(answer->GetName()->text) : "-", c.answer) << before;
        TearDown();
        stacks.clear();
        SetUp();
    }
}

TEST_F(StackList, NothingIsRaisedWhileRaisingIsOff)
{
    KXraisepalettes = 0;
    Open({"p1:4", "d1:1"});
    EXPECT_EQ(KXstacklist.RaisePalettes(Stack("d1")), nullptr);
    EXPECT_EQ(Order(), "d1 p1");
}

TEST_F(StackList, ALockedListKeepsItsOrder)
{
    Open({"a:1", "b:1"});
    KXstacklist.locked = true;
    KXstacklist.BringToFront(Stack("a"));
    KXstacklist.locked = false;
    EXPECT_EQ(Order(), "b a");
    KXstacklist.BringToFront(Stack("a"));
    EXPECT_EQ(Order(), "a b");
}

TEST_F(StackList, TheTopStackIsTheFrontStackOfTheLowestModeAndNoneWhenEmpty)
{
    Open({"m:5", "p:4"});
    EXPECT_EQ(Top(), "p");
    Open({"l:3"});
    EXPECT_EQ(Top(), "l");
    Open({"d:2"});
    EXPECT_EQ(Top(), "d");
    for (const char *name : {"d", "l", "p", "m"})
        KXstacklist.Remove(Stack(name));
    EXPECT_EQ(Top(), "-");
    EXPECT_TRUE(KXstacklist.changed);
}

TEST_F(StackList, NthCountsFromOneAndAnswersNoMenuStack)
{
    Open({"a:1", "b:1", "menu:8"});
    ASSERT_EQ(Order(), "menu b a");
    EXPECT_EQ(KXstacklist.GetNth(0), nullptr);
    EXPECT_EQ(KXstacklist.GetNth(1), nullptr);
    EXPECT_EQ(KXstacklist.GetNth(2), Stack("b"));
    EXPECT_EQ(KXstacklist.GetNth(3), Stack("a"));
    EXPECT_EQ(KXstacklist.GetNth(4), nullptr);
    KXstacklist.Remove(Stack("menu"));
    EXPECT_EQ(KXstacklist.GetNth(0), Stack("b"));
    EXPECT_EQ(KXstacklist.GetNth(1), Stack("b"));
}

TEST_F(StackList, ADeletedStackLeavesTheList)
{
    KXStack *gone = new KXStack;
    gone->SetName("gone");
    KXstacklist.Add(gone, 1);
    ASSERT_TRUE(KXstacklist.Contains(gone));
    delete gone;
    EXPECT_TRUE(KXstacklist.IsEmpty());
    EXPECT_EQ(KXtopstack, nullptr);
}

}  // namespace

namespace {

// The option-menu offset: the middle of the menu stack's button of the
// item's number on its current card, else the default.
TEST(MenuHistoryOffset, TheMiddleOfTheNumberedButtonElseTheDefault)
{
    KXVariable *log = nullptr;
    ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
    {
        KXStack menu;
        menu.SetName("menu");
        KXCard *card = kxtest::MakeCard(&menu, 1);
        menu.currentCard = card;
        const KXRectangle rects[] = {{0, 0, 100, 20}, {0, 20, 100, 21}, {5, -40, 100, 7}};
        for (uint32_t i = 0; i < 3; i++) {
            KXButton *button = kxtest::MakeButton(10 + i, ("item" + std::to_string(i + 1)).c_str(), &menu, rects[i]);
            menu.AddControl(button);
            kxtest::ShowOnCard(card, button);
        }
        const struct {
            uint32_t item;
            int32_t fallback;
            int32_t expected;
        } cases[] = {
            {1, 99, 10}, {2, 99, 30}, {3, 99, -37}, {4, 99, 99}, {0, -5, -5},
        };
        for (const auto &c : cases) {
            menu.SetMenuHistoryOffset(c.item, c.fallback);
            EXPECT_EQ(menu.GetMenuHistoryOffset(), c.expected) << "item " << c.item;
        }
        menu.currentCard = nullptr;
        menu.SetMenuHistoryOffset(1, 7);
        EXPECT_EQ(menu.GetMenuHistoryOffset(), 7);
        menu.currentCard = card;
    }
    kxtest::ScriptRuntimeStop();
}

}  // namespace
