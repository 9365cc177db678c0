// Pointer events through a stack, its card, groups and buttons: double
// clicks, a held button following the pointer, leaving while pressed, the
// start of a drag, the pointer tool on a group and its child, the "idle"
// timer of the control under the pointer, and which control answers for a
// point. A script on the stack logs every message with its parameters and
// the short name of its target.
#include "controls/ctl_button.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_selection.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_names.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *const kLogScript =
    "function tgt\n"
    "  return the short name of the target\n"
    "end tgt\n"
    "on mouseDown p\n  global gLog\n  put \"down:\" & p & \":\" & tgt() & \",\" after gLog\n  pass mouseDown\nend mouseDown\n"
    "on mouseUp p\n  global gLog\n  put \"up:\" & p & \":\" & tgt() & \",\" after gLog\nend mouseUp\n"
    "on mouseRelease p\n  global gLog\n  put \"release:\" & p & \":\" & tgt() & \",\" after gLog\nend mouseRelease\n"
    "on mouseDoubleDown p\n  global gLog\n  put \"ddown:\" & p & \":\" & tgt() & \",\" after gLog\nend mouseDoubleDown\n"
    "on mouseDoubleUp p\n  global gLog\n  put \"dup:\" & p & \":\" & tgt() & \",\" after gLog\nend mouseDoubleUp\n"
    "on mouseEnter\n  global gLog\n  put \"enter:\" & tgt() & \",\" after gLog\nend mouseEnter\n"
    "on mouseLeave\n  global gLog\n  put \"leave:\" & tgt() & \",\" after gLog\nend mouseLeave\n"
    "on mouseMove x, y\n  global gLog\n  put \"move:\" & x & \"/\" & y & \":\" & tgt() & \",\" after gLog\nend mouseMove\n"
    "on dragStart\n  global gLog\n  put \"drag:\" & tgt() & \",\" after gLog\nend dragStart\n"
    "on objectSelectionStarted\n  global gLog\n  put \"started,\" after gLog\nend objectSelectionStarted\n"
    "on objectSelectionEnded\n  global gLog\n  put \"ended,\" after gLog\nend objectSelectionEnded\n"
    "on mouseStillDown\n  global gLog\n  put \"still:\" & tgt() & \",\" after gLog\nend mouseStillDown\n";

class Pointer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXcurrenttool = KXtoolbrowse;
        KXmousebuttons = 0;
        KXmodifiers = 0;
        // The pointer tool reaches into groups in these cases.
        KXselectgroupedcontrols = 1;
        home = new KXObject;
        stack = new KXStack;
        stack->SetName("s");
        stack->owner = home;
        stack->rect = KXRectangle{0, 0, 400, 300};
        stack->mode = KXstackmodetoplevel;
        card = kxtest::MakeCard(stack, 1);
        stack->currentCard = card;
        ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(stack, kLogScript));
        // b1 (10,10 50x30) under b2 (40,20 50x30); group g (200..) holding
        // inner (200,200 40x40).
        b1 = Loose(kxtest::MakeButton(10, "b1", stack, KXRectangle{10, 10, 50, 30}));
        b2 = Loose(kxtest::MakeButton(11, "b2", stack, KXRectangle{40, 20, 50, 30}));
        group = Loose(kxtest::MakeGroup(12, "g", stack, KXRectangle{200, 200, 40, 40}));
        inner = kxtest::MakeButton(13, "inner", group, KXRectangle{200, 200, 40, 40});
    }
    void TearDown() override
    {
        KXselection.Clear(false);
        KXcurrenttool = KXtoolbrowse;
        KXmousebuttons = 0;
        KXshowinvisibles = 0;
        KXselectgroupedcontrols = 0;
        delete stack;
        delete home;
        kxtest::ScriptRuntimeStop();
    }
    template <typename T> T *Loose(T *control)
    {
        stack->AddControl(control);
        kxtest::ShowOnCard(card, control);
        return control;
    }
    std::string TakeLog()
    {
        std::string text = kxtest::VariableText(log);
        log->Clear();
        return text;
    }
    // The pointer moves to the point and the button goes down.
    void Press(int16_t x, int16_t y, uint16_t button)
    {
        KXmousex = x;
        KXmousey = y;
        stack->MouseMove(x, y);
        KXmousebuttons = uint16_t(1u << (button - 1));
        stack->MouseDown(button);
    }
    void Release(uint16_t button)
    {
        KXmousebuttons = 0;
        stack->MouseUp(button);
    }
    bool Hilited(KXButton *button)
    {
        uint8_t hilite = KXhilitefalse;
        return button->FindHilite(card->id, &hilite) && hilite == KXhilitetrue;
    }
    KXVariable *log = nullptr;
    KXObject *home = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    KXButton *b1 = nullptr;
    KXButton *b2 = nullptr;
    KXGroup *group = nullptr;
    KXButton *inner = nullptr;
};

TEST_F(Pointer, DoubleClicksReachTheControlUnderThePointerOrTheCard)
{
    struct Case {
        int16_t x, y;
        uint16_t button;
        const char *log;
    };
    const Case cases[] = {
        {20, 15, 1, "enter:b1,move:20/15:b1,ddown:1:b1,dup:1:b1,"},
        // b2 lies over b1 where they meet.
        {45, 25, 1, "enter:b2,move:45/25:b2,ddown:1:b2,dup:1:b2,"},
        {20, 15, 3, "enter:b1,move:20/15:b1,ddown:3:b1,dup:3:b1,"},
        {210, 210, 1, "enter:inner,move:210/210:inner,ddown:1:inner,dup:1:inner,"},
        {300, 100, 1, "move:300/100:card id 1,ddown:1:card id 1,dup:1:card id 1,"},
        {300, 100, 2, "move:300/100:card id 1,ddown:2:card id 1,dup:2:card id 1,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " button " << c.button);
        stack->MouseMove(c.x, c.y);
        KXmousebuttons = uint16_t(1u << (c.button - 1));
        EXPECT_TRUE(stack->DoubleDown(c.button));
        KXmousebuttons = 0;
        stack->DoubleUp(c.button);
        EXPECT_EQ(TakeLog(), c.log);
        // The pointer leaves the stack before the next case.
        stack->MouseLeave();
        TakeLog();
        EXPECT_EQ(KXmousecontrol, nullptr);
    }
}

TEST_F(Pointer, AHeldPushButtonsHiliteFollowsThePointerAndAReleaseOutsideIsAMouseRelease)
{
    b1->flags |= KXbuttonflagautohilite;
    Press(20, 15, 1);
    EXPECT_TRUE(Hilited(b1));
    EXPECT_EQ(TakeLog(), "enter:b1,move:20/15:b1,down:1:b1,");
    // Held, the button keeps the pointer even outside it.
    stack->MouseMove(300, 100);
    EXPECT_FALSE(Hilited(b1));
    EXPECT_EQ(KXmousecontrol, b1);
    stack->MouseMove(25, 20);
    EXPECT_TRUE(Hilited(b1));
    stack->MouseMove(300, 110);
    EXPECT_EQ(TakeLog(), "move:300/100:b1,move:25/20:b1,move:300/110:b1,");
    Release(1);
    EXPECT_FALSE(Hilited(b1));
    EXPECT_EQ(TakeLog(), "release:1:b1,");
    // Released inside it is a mouseUp, and the button comes back up.
    Press(20, 15, 1);
    TakeLog();
    Release(1);
    EXPECT_FALSE(Hilited(b1));
    EXPECT_EQ(TakeLog(), "up:1:b1,");
}

TEST_F(Pointer, CheckBoxesAndRadioButtonsChangeOnTheReleaseInside)
{
    b1->flags = (b1->flags & ~KXbuttonflagstylemask) | KXbuttonstylecheckbox | KXbuttonflagautohilite;
    inner->flags = (inner->flags & ~KXbuttonflagstylemask) | KXbuttonstyleradio | KXbuttonflagautohilite;
    KXButton *other = kxtest::MakeButton(14, "other", group, KXRectangle{220, 220, 20, 20});
    other->flags = (other->flags & ~KXbuttonflagstylemask) | KXbuttonstyleradio | KXbuttonflagautohilite;
    group->flags |= KXgroupflagradio;
    ASSERT_TRUE(other->SetHilite(card->id, KXhilitetrue));
    const bool checkSteps[] = {true, false, true};
    for (bool expected : checkSteps) {
        Press(20, 15, 1);
        // Pressed, the check box does not change yet.
        EXPECT_EQ(Hilited(b1), !expected);
        Release(1);
        EXPECT_EQ(Hilited(b1), expected);
    }
    // Released outside, nothing changes.
    Press(20, 15, 1);
    stack->MouseMove(300, 100);
    Release(1);
    EXPECT_TRUE(Hilited(b1));
    TakeLog();
    // The radio button pressed in the group takes the hilite from the other.
    Press(205, 205, 1);
    Release(1);
    EXPECT_TRUE(Hilited(inner));
    EXPECT_FALSE(Hilited(other));
    EXPECT_EQ(TakeLog(), "leave:b1,enter:inner,move:205/205:inner,down:1:inner,up:1:inner,");
}

TEST_F(Pointer, AControlLeftWhilePressedGetsALastMoveAndAMouseRelease)
{
    Press(20, 15, 1);
    TakeLog();
    // The card keeps the press: leaving the stack is the card's own
    // "mouseLeave".
    stack->MouseLeave();
    EXPECT_EQ(TakeLog(), "leave:card id 1,");
    b1->MouseLeave();
    EXPECT_EQ(TakeLog(), "move:20/15:b1,release::b1,");
    EXPECT_EQ(b1->pointerX, 9);
    EXPECT_EQ(b1->pointerY, 9);
    // Not pressed, it is a plain "mouseLeave".
    KXmousebuttons = 0;
    stack->MouseMove(20, 15);
    TakeLog();
    b1->MouseLeave();
    EXPECT_EQ(TakeLog(), "leave:b1,");
    EXPECT_EQ(KXmousecontrol, nullptr);
}

TEST_F(Pointer, ADragStartsFromWhatThePressWentTo)
{
    // No press held: no drag.
    stack->MouseMove(300, 100);
    stack->StartDrag();
    EXPECT_EQ(KXdragsource, nullptr);
    TakeLog();
    struct Case {
        int16_t x, y;
        KXObject *source;
        const char *log;
    };
    const Case cases[] = {
        {300, 100, card, "drag:card id 1,"},
        {20, 15, b1, "drag:b1,"},
        {210, 210, inner, "drag:inner,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        KXdragsource = nullptr;
        Press(c.x, c.y, 1);
        TakeLog();
        stack->StartDrag();
        EXPECT_EQ(KXdragsource, c.source);
        EXPECT_EQ(TakeLog(), c.log);
        Release(1);
        stack->MouseLeave();
        TakeLog();
    }
    // The pointer tool drags no objects this way.
    KXcurrenttool = KXtoolpointer;
    KXdragsource = nullptr;
    Press(300, 100, 1);
    TakeLog();
    stack->StartDrag();
    EXPECT_EQ(KXdragsource, nullptr);
}

TEST_F(Pointer, ThePointerToolPressesAGroupChildOrTheWholeGroup)
{
    KXcurrenttool = KXtoolpointer;
    Press(210, 210, 1);
    EXPECT_TRUE(KXselection.IsSelected(inner));
    EXPECT_FALSE(KXselection.IsSelected(group));
    // The pointer tool sends "mouseMove" to what lies under the pointer,
    // the group included.
    EXPECT_EQ(TakeLog(), "move:210/210:g,move:210/210:inner,enter:inner,move:210/210:inner,down:1:inner,");
    Release(1);
    stack->MouseLeave();
    KXselection.Clear(false);
    TakeLog();
    // With the group's own selectGroupedControls off the group is pressed.
    group->flags |= KXgroupflagnotselectgrouped;
    Press(210, 210, 1);
    EXPECT_TRUE(KXselection.IsSelected(group));
    EXPECT_FALSE(KXselection.IsSelected(inner));
    EXPECT_NE(TakeLog().find("down:1:g,"), std::string::npos);
    Release(1);
    EXPECT_NE(TakeLog().find("up:1:g,"), std::string::npos);
    stack->MouseLeave();
    KXselection.Clear(false);
    // A "mouseDown" handler that does not pass keeps the selection as it is.
    ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(group, "on mouseDown\nend mouseDown\n"));
    Press(210, 210, 1);
    EXPECT_FALSE(KXselection.IsSelected(group));
    EXPECT_EQ(KXselection.Count(), 0u);
}

TEST_F(Pointer, IdleSendsMouseWithinOnlyWhileThePointerIsInTheControl)
{
    ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(
        b1, "on mouseWithin\n  global gLog\n  put \"within,\" after gLog\nend mouseWithin\n"));
    card->Open();
    stack->MouseMove(20, 15);
    TakeLog();
    b1->HandleTimer(KXnameidle, nullptr);
    EXPECT_EQ(TakeLog(), "within,");
    stack->MouseMove(300, 100);
    TakeLog();
    b1->HandleTimer(KXnameidle, nullptr);
    EXPECT_EQ(TakeLog(), "");
    // A control that is not open gets nothing.
    card->Close();
    stack->MouseMove(20, 15);
    TakeLog();
    b1->HandleTimer(KXnameidle, nullptr);
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(Pointer, AMarqueeSelectsWhatItMeetsWhileItIsDragged)
{
    KXcurrenttool = KXtoolpointer;
    Press(5, 5, 1);
    EXPECT_EQ(TakeLog(), "move:5/5:card id 1,down:1:card id 1,");
    // Each step: the far corner, then b1 (10,10 50x30), b2 (40,20 50x30)
    // and inner (200,200 40x40) selected or not.
    struct Step {
        int16_t x, y;
        bool b1, b2, inner;
    };
    const Step steps[] = {
        {8, 8, false, false, false},     {10, 10, true, false, false}, {39, 40, true, false, false},
        {40, 20, true, true, false},     {9, 100, false, false, false}, {205, 205, true, true, true},
        {100, 15, true, false, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << step.x << "," << step.y);
        stack->MouseMove(step.x, step.y);
        EXPECT_EQ(KXselection.IsSelected(b1), step.b1);
        EXPECT_EQ(KXselection.IsSelected(b2), step.b2);
        EXPECT_EQ(KXselection.IsSelected(inner), step.inner);
    }
    // "objectSelectionStarted" comes with the first change only.
    std::string log = TakeLog();
    EXPECT_NE(log.find("move:8/8:card id 1,started,move:10/10:card id 1,"), std::string::npos);
    EXPECT_EQ(log.find("started,"), log.rfind("started,"));
    Release(1);
    EXPECT_EQ(TakeLog(), "ended,up:1:card id 1,");
}

TEST_F(Pointer, APressHeldOnTheCardSendsMouseStillDownOnIdle)
{
    card->Open();
    Press(300, 100, 1);
    TakeLog();
    card->HandleTimer(KXnameidle, nullptr);
    EXPECT_EQ(TakeLog(), "still:card id 1,");
    Release(1);
    TakeLog();
    card->HandleTimer(KXnameidle, nullptr);
    EXPECT_EQ(TakeLog(), "");
    card->Close();
}

TEST_F(Pointer, TheControlAtAPointIsTheTopMostShownAndEnabledOne)
{
    struct Case {
        int16_t x, y;
        uint32_t hide, disable;  // ids
        bool showInvisibles;
        uint32_t tool;
        const char *name;  // null: the card
    };
    const Case cases[] = {
        {45, 25, 0, 0, false, KXtoolbrowse, "b2"},
        {15, 15, 0, 0, false, KXtoolbrowse, "b1"},
        {45, 25, 11, 0, false, KXtoolbrowse, "b1"},
        {45, 25, 11, 0, true, KXtoolbrowse, "b2"},
        {45, 25, 0, 11, false, KXtoolbrowse, "b1"},
        {45, 25, 0, 11, false, KXtoolpointer, "b2"},
        {210, 210, 0, 0, false, KXtoolbrowse, "inner"},
        // A hidden or disabled group hides its children.
        {210, 210, 12, 0, false, KXtoolbrowse, nullptr},
        {210, 210, 0, 12, false, KXtoolbrowse, nullptr},
        {300, 100, 0, 0, false, KXtoolbrowse, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " hide " << c.hide << " disable " << c.disable);
        for (KXControl *control : {static_cast<KXControl *>(b1), static_cast<KXControl *>(b2),
                                   static_cast<KXControl *>(group)}) {
            control->SetFlag(KXobjectflagvisible, control->id != c.hide);
            control->SetFlag(KXobjectflagdisabled, control->id == c.disable);
        }
        KXshowinvisibles = c.showInvisibles ? 1 : 0;
        KXcurrenttool = c.tool;
        KXObject *found = card->FindControlAt(c.x, c.y);
        if (c.name == nullptr)
            EXPECT_EQ(found, card);
        else
            EXPECT_STREQ(KXNameGetCString(found->GetName()), c.name);
    }
}

}  // namespace
