// A press on a line of a list field, line by line: which lines stay
// hilited with each of multipleHilites, noncontiguousHilites and
// toggleHilites and the shift and control keys, what the hilitedLines
// property reads after it, and the "selectionChanged" each press sends.
#include "objects/obj_card.h"
#include "objects/obj_keys.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"
#include "text/txt_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class FieldList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        home = new KXObject;
        stack = new KXStack;
        stack->SetName("lists");
        stack->owner = home;
        card = kxtest::MakeCard(stack, 1);
        stack->currentCard = card;
        field = kxtest::PlaceControl(new KXField, 20, "f", stack, KXRectangle{10, 10, 200, 100});
        stack->AddControl(field);
        kxtest::ShowOnCard(card, field);
        card->Open();
        ASSERT_NE(field->openCount, 0u);
        const std::string text = "one\ntwo\nthree\nfour";
        ASSERT_TRUE(field->SetText(0, KXStringRef(text.data(), uint32_t(text.size()))));
        kxtest::GiveScript(card, "on selectionChanged\n  global gLog\n  put \"changed,\" after gLog\n"
                                 "end selectionChanged\n");
    }
    void TearDown() override
    {
        KXactivefield = nullptr;
        delete stack;
        delete home;
        kxtest::ScriptRuntimeStop();
    }
    std::string Hilited()
    {
        KXWorkValue value;
        field->GetHilitedLines(value);
        KXStringRef text = value.GetText();
        return std::string(text.data, text.length);
    }
    void SetHilited(const char *lines)
    {
        ASSERT_EQ(field->SetHilitedLinesText(KXStringRef(lines, uint32_t(strlen(lines)))), 1);
        ASSERT_EQ(Hilited(), lines);
    }
    std::string TakeLog()
    {
        std::string text = kxtest::VariableText(log);
        KXWorkValue empty;
        log->Store(empty, false);
        return text;
    }

    KXVariable *log = nullptr;
    KXObject *home = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    KXField *field = nullptr;
};

const uint32_t kMultiple = KXfieldflagmultiplehilites;
const uint32_t kNoncontiguous = KXfieldflagnoncontiguoushilites;
const uint32_t kToggle = KXfieldflagtogglehilites;
const uint16_t kShift = KXkeymodifiershift;
const uint16_t kControl = KXkeymodifiercontrol;

TEST_F(FieldList, EachPressLeavesTheLinesItsModesAllow)
{
    struct Case {
        uint32_t modes;
        const char *before;  // hilited lines, the first of them the cursor line
        uint32_t line;
        uint16_t modifiers;
        const char *after;
    };
    const Case cases[] = {
        // A plain press hilites its line alone.
        {0, "", 2, 0, "2"},
        {0, "1", 3, 0, "3"},
        {kMultiple, "1,2", 3, 0, "3"},
        {0, "2", 9, 0, "4"},
        // Shift extends from the cursor line only with multipleHilites.
        {kMultiple, "1", 3, kShift, "1,2,3"},
        {kMultiple, "3", 1, kShift, "1,2,3"},
        {0, "1", 3, kShift, "3"},
        // Control adds or removes a line with noncontiguousHilites.
        {kMultiple | kNoncontiguous, "1", 3, kControl, "1,3"},
        {kMultiple | kNoncontiguous, "1,3", 3, kControl, "1"},
        {kNoncontiguous, "1", 3, kControl, "3"},
        {kMultiple, "1", 3, kControl, "3"},
        // toggleHilites: a press on a hilited line takes its hilite away.
        {kToggle, "2", 2, 0, ""},
        {kToggle, "2", 3, 0, "3"},
        {kToggle | kMultiple, "2", 3, 0, "2,3"},
        {kToggle | kMultiple, "2,3", 3, 0, "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "modes " << std::hex << c.modes << std::dec << ", " << c.before
                                        << ", line " << c.line << " with " << c.modifiers);
        field->flags &= ~(kMultiple | kNoncontiguous | kToggle);
        field->flags |= KXfieldflaglistbehavior | c.modes;
        SetHilited(c.before);
        TakeLog();
        EXPECT_TRUE(field->ClickListLine(c.line, c.modifiers));
        EXPECT_EQ(Hilited(), c.after);
        EXPECT_EQ(TakeLog(), "changed,");
    }
}

TEST_F(FieldList, ShiftPressesMoveTheEndOfOneRangeFromItsAnchor)
{
    field->flags |= KXfieldflaglistbehavior | kMultiple | kNoncontiguous;
    // Each press in turn, and the lines hilited after it.
    const struct {
        uint32_t line;
        uint16_t modifiers;
        const char *after;
    } presses[] = {
        {2, 0, "2"},
        {4, kShift, "2,3,4"},
        {3, kShift, "2,3"},
        {1, kShift, "1,2"},
        // A line added with control keeps its hilite while shift moves a
        // new range from it.
        {4, kControl, "1,2,4"},
        {3, kShift, "1,2,3,4"},
        {4, kShift, "1,2,4"},
    };
    for (const auto &press : presses) {
        SCOPED_TRACE(testing::Message() << "line " << press.line << " with " << press.modifiers);
        EXPECT_TRUE(field->ClickListLine(press.line, press.modifiers));
        EXPECT_EQ(Hilited(), press.after);
    }
}

TEST_F(FieldList, PressesNeedAnOpenListWithAutoHilite)
{
    EXPECT_FALSE(field->ClickListLine(2, 0));
    EXPECT_EQ(TakeLog(), "");
    field->flags |= KXfieldflaglistbehavior | KXfieldflagnoautohilite;
    SetHilited("1");
    EXPECT_FALSE(field->ClickListLine(2, 0));
    EXPECT_EQ(Hilited(), "1");
    EXPECT_EQ(TakeLog(), "");
    // A field that is no list answers no hilited lines, whatever its
    // paragraphs hold.
    field->flags &= ~KXfieldflaglistbehavior;
    EXPECT_EQ(Hilited(), "");
}

}  // namespace
