// Editing controls with the pointer tool, driven through the stack's
// pointer events: the handle squares, selecting with and without shift,
// moving the selection (with the grid, and not a control whose place is
// locked), resizing by each handle (minimum size, turning over, the shape
// and square locks, about the centre), the messages at the end of a drag
// and undoing them, the grab command's following of the pointer, and a
// control made by dragging with a control tool. The expected rectangles
// are worked out by hand from the pointer's path.
#include "controls/ctl_button.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_control.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_selection.h"
#include "objects/obj_templates.h"
#include "objects/obj_tool.h"
#include "objects/obj_undo.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

const char *const kLogScript =
    "function tgt\n"
    "  return the short name of the target\n"
    "end tgt\n"
    "on mouseDown p\n  global gLog\n  put \"down:\" & p & \":\" & tgt() & \",\" after gLog\n  pass mouseDown\nend mouseDown\n"
    "on mouseUp p\n  global gLog\n  put \"up:\" & p & \":\" & tgt() & \",\" after gLog\nend mouseUp\n"
    "on mouseRelease p\n  global gLog\n  put \"release:\" & p & \":\" & tgt() & \",\" after gLog\nend mouseRelease\n"
    "on moveControl\n  global gLog\n  put \"moved:\" & tgt() & \",\" after gLog\nend moveControl\n"
    "on resizeControl\n  global gLog\n  put \"resized:\" & tgt() & \",\" after gLog\nend resizeControl\n"
    "on newButton\n  global gLog\n  put \"new:button,\" after gLog\nend newButton\n";

struct Rect {
    int x, y, w, h;
};

bool operator==(const Rect &a, const KXRectangle &b)
{
    return a.x == b.x && a.y == b.y && a.w == b.width && a.h == b.height;
}

std::string Show(const KXRectangle &r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

class PointerEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXcurrenttool = KXtoolpointer;
        KXmousebuttons = 0;
        KXmodifiers = 0;
        KXgrid = 0;
        KXcentered = 0;
        home = new KXObject;
        stack = new KXStack;
        stack->SetName("s");
        stack->owner = home;
        stack->rect = KXRectangle{0, 0, 400, 300};
        stack->mode = KXstackmodetoplevel;
        card = kxtest::MakeCard(stack, 1);
        stack->currentCard = card;
        ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(stack, kLogScript));
        // b1 at 100,100 100x50 and b2 out of its way at 250,20 60x30.
        b1 = Loose(kxtest::MakeButton(10, "b1", stack, KXRectangle{100, 100, 100, 50}));
        b2 = Loose(kxtest::MakeButton(11, "b2", stack, KXRectangle{250, 20, 60, 30}));
    }
    void TearDown() override
    {
        KXselection.Clear(false);
        KXundolist.Clear();
        KXcurrenttool = KXtoolbrowse;
        KXmousebuttons = 0;
        KXmodifiers = 0;
        KXgrid = 0;
        KXcentered = 0;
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
    void Press(int16_t x, int16_t y)
    {
        KXmousex = x;
        KXmousey = y;
        stack->MouseMove(x, y);
        KXmousebuttons = 1;
        stack->MouseDown(1);
    }
    void Move(int16_t x, int16_t y)
    {
        KXmousex = x;
        KXmousey = y;
        stack->MouseMove(x, y);
    }
    void Release()
    {
        KXmousebuttons = 0;
        stack->MouseUp(1);
    }
    // A whole drag from one point to another, leaving the card after it.
    void Drag(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
    {
        Press(x0, y0);
        Move(x1, y1);
        Release();
        stack->MouseLeave();
    }
    KXVariable *log = nullptr;
    KXObject *home = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    KXButton *b1 = nullptr;
    KXButton *b2 = nullptr;
};

TEST_F(PointerEdit, HandleSquaresShrinkOnSmallControlsAndComeInReadingOrder)
{
    struct Case {
        KXRectangle rect;
        Rect handles[8];
    };
    const Case cases[] = {
        // Side 8: columns 100, 146, 192; rows 100, 121, 142.
        {{100, 100, 100, 50},
         {{100, 100, 8, 8}, {146, 100, 8, 8}, {192, 100, 8, 8}, {100, 121, 8, 8}, {192, 121, 8, 8},
          {100, 142, 8, 8}, {146, 142, 8, 8}, {192, 142, 8, 8}}},
        // A third of 20 is 6.
        {{0, 0, 20, 40},
         {{0, 0, 6, 6}, {7, 0, 6, 6}, {14, 0, 6, 6}, {0, 17, 6, 6}, {14, 17, 6, 6}, {0, 34, 6, 6}, {7, 34, 6, 6},
          {14, 34, 6, 6}}},
        // A third of 6 is 2, but never below 3.
        {{10, 10, 6, 6},
         {{10, 10, 3, 3}, {11, 10, 3, 3}, {13, 10, 3, 3}, {10, 11, 3, 3}, {13, 11, 3, 3}, {10, 13, 3, 3},
          {11, 13, 3, 3}, {13, 13, 3, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(Show(c.rect));
        b1->rect = c.rect;
        KXRectangle handles[8];
        b1->GetHandleRects(handles);
        for (int i = 0; i < 8; i++)
            EXPECT_TRUE(c.handles[i] == handles[i]) << "handle " << i << ": " << Show(handles[i]);
    }
}

TEST_F(PointerEdit, APressOnAHandleResizesByThatHandleAndEndsWithResizeControl)
{
    // From 100,100 100x50, pressed inside each handle and moved by 10,6.
    struct Case {
        int16_t x, y;
        Rect after;
    };
    const Case cases[] = {
        {103, 102, {110, 106, 90, 44}},  {150, 103, {100, 106, 100, 44}}, {195, 103, {100, 106, 110, 44}},
        {103, 125, {110, 100, 90, 50}},  {195, 125, {100, 100, 110, 50}}, {103, 145, {110, 100, 90, 56}},
        {150, 145, {100, 100, 100, 56}}, {195, 145, {100, 100, 110, 56}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "handle at " << c.x << "," << c.y);
        b1->rect = KXRectangle{100, 100, 100, 50};
        KXselection.Clear(false);
        Drag(c.x, c.y, int16_t(c.x + 10), int16_t(c.y + 6));
        EXPECT_TRUE(c.after == b1->rect) << Show(b1->rect);
        EXPECT_TRUE(KXselection.IsSelected(b1));
        std::string messages = TakeLog();
        EXPECT_NE(messages.find("down:1:b1,"), std::string::npos) << messages;
        EXPECT_NE(messages.find("resized:b1,up:1:b1,"), std::string::npos) << messages;
        EXPECT_EQ(messages.find("moved:"), std::string::npos) << messages;
        // One undo puts the rectangle back, the next one redoes it.
        ASSERT_TRUE(KXundolist.Undo());
        EXPECT_TRUE((Rect{100, 100, 100, 50}) == b1->rect) << Show(b1->rect);
        ASSERT_TRUE(KXundolist.Undo());
        EXPECT_TRUE(c.after == b1->rect) << Show(b1->rect);
    }
}

TEST_F(PointerEdit, AResizeKeepsTheMinimumSizeAndTurnsOverPastTheOppositeEdge)
{
    // The right handle pressed 5 inside the right edge.
    Press(195, 125);
    Move(101, 125);
    EXPECT_TRUE((Rect{100, 100, 8, 50}) == b1->rect) << Show(b1->rect);
    Move(99, 125);
    // Past the left edge: the control keeps the minimum width on the other
    // side of its old left edge, which is now its right edge.
    EXPECT_TRUE((Rect{92, 100, 8, 50}) == b1->rect) << Show(b1->rect);
    Move(50, 125);
    EXPECT_TRUE((Rect{45, 100, 55, 50}) == b1->rect) << Show(b1->rect);
    Release();
    // Past it in one move: the left edge follows the pointer in that move.
    b1->rect = KXRectangle{100, 100, 100, 50};
    stack->MouseLeave();
    Press(195, 125);
    Move(60, 125);
    EXPECT_TRUE((Rect{55, 100, 45, 50}) == b1->rect) << Show(b1->rect);
    Release();
    // The left handle pressed 3 inside, pushed past the right edge.
    b1->rect = KXRectangle{100, 100, 100, 50};
    stack->MouseLeave();
    Press(103, 125);
    Move(250, 125);
    EXPECT_TRUE((Rect{200, 100, 53, 50}) == b1->rect) << Show(b1->rect);
    Release();
    // The bottom handle pushed above the top.
    b1->rect = KXRectangle{100, 100, 100, 50};
    stack->MouseLeave();
    Press(150, 145);
    Move(150, 90);
    EXPECT_TRUE((Rect{100, 85, 100, 15}) == b1->rect) << Show(b1->rect);
    Release();
}

// A handle dragged across the opposite edge in one move ends where the
// same drag in steps of a pixel ends, for each handle and direction.
TEST_F(PointerEdit, OneMoveAcrossTheOppositeEdgeEndsWhereSmallStepsDo)
{
    // From 100,100 100x50: a point in each handle and where it goes.
    struct Case {
        int16_t x, y, toX, toY;
    } cases[] = {
        {195, 125, 20, 125},  {103, 125, 290, 125}, {150, 145, 150, 30},  {150, 103, 150, 230},
        {195, 145, 30, 40},   {103, 103, 280, 220}, {195, 103, 60, 210},  {103, 145, 260, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " to " << c.toX << "," << c.toY);
        KXRectangle ends[2];
        for (int steps : {1, 0}) {
            b1->rect = KXRectangle{100, 100, 100, 50};
            KXselection.Clear(false);
            Press(c.x, c.y);
            if (steps == 1) {
                Move(c.toX, c.toY);
            } else {
                // A pixel at a time along the longer side.
                int n = std::max(std::abs(c.toX - c.x), std::abs(c.toY - c.y));
                for (int i = 1; i <= n; i++)
                    Move(int16_t(c.x + (c.toX - c.x) * i / n), int16_t(c.y + (c.toY - c.y) * i / n));
            }
            Release();
            stack->MouseLeave();
            ends[steps] = b1->rect;
        }
        EXPECT_EQ(Show(ends[1]), Show(ends[0]));
    }
}

TEST_F(PointerEdit, ModifiersAndTheCentredSettingShapeTheResize)
{
    struct Case {
        const char *what;
        uint16_t modifiers;
        uint8_t centered;
        int16_t x0, y0, x1, y1;
        Rect after;
    };
    const Case cases[] = {
        // Shift keeps height over width at 0.5 whichever way it is pulled.
        {"shift, wider", KXkeymodifiershift, 0, 195, 145, 245, 151, {100, 100, 112, 56}},
        {"shift, taller", KXkeymodifiershift, 0, 195, 145, 205, 195, {100, 100, 110, 55}},
        {"shift, top-left", KXkeymodifiershift, 0, 103, 102, 83, 62, {80, 90, 120, 60}},
        // Option makes a square of the smaller side, the far corner kept.
        {"option, bottom-right", KXkeymodifieroption, 0, 195, 145, 225, 171, {100, 100, 76, 76}},
        {"option, top-left", KXkeymodifieroption, 0, 103, 102, 83, 62, {110, 60, 90, 90}},
        // About the centre (150,125): each edge moves as far as the other.
        {"centred, bottom-right", 0, 1, 195, 145, 205, 151, {90, 94, 120, 62}},
        {"centred, top-left", 0, 1, 103, 102, 93, 96, {90, 94, 120, 62}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        b1->rect = KXRectangle{100, 100, 100, 50};
        KXselection.Clear(false);
        KXcentered = c.centered;
        KXmodifiers = 0;
        Press(c.x0, c.y0);
        KXmodifiers = c.modifiers;
        Move(c.x1, c.y1);
        KXmodifiers = 0;
        Release();
        stack->MouseLeave();
        EXPECT_TRUE(c.after == b1->rect) << Show(b1->rect);
    }
}

TEST_F(PointerEdit, APressInsideMovesTheSelectionOnTheGridAndEndsWithMoveControl)
{
    Drag(150, 125, 160, 131);
    EXPECT_TRUE((Rect{110, 106, 100, 50}) == b1->rect) << Show(b1->rect);
    std::string messages = TakeLog();
    EXPECT_NE(messages.find("moved:b1,up:1:b1,"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("resized:"), std::string::npos) << messages;
    ASSERT_TRUE(KXundolist.Undo());
    EXPECT_TRUE((Rect{100, 100, 100, 50}) == b1->rect) << Show(b1->rect);
    // With a grid of 10 the left and top land on it: 107 gives 110, 104
    // gives 100.
    KXgrid = 1;
    KXgridsize = 10;
    Drag(150, 125, 157, 129);
    EXPECT_TRUE((Rect{110, 100, 100, 50}) == b1->rect) << Show(b1->rect);
    // The grid snaps a dragged edge too: 208 gives 210, 157 gives 160.
    b1->rect = KXRectangle{100, 100, 100, 50};
    Drag(195, 145, 203, 152);
    EXPECT_TRUE((Rect{100, 100, 110, 60}) == b1->rect) << Show(b1->rect);
    // Two selected controls move together; a press and release at one
    // place moves nothing and sends no moveControl.
    KXgrid = 0;
    b1->rect = KXRectangle{100, 100, 100, 50};
    KXselection.Clear(false);
    Drag(150, 125, 150, 125);
    KXmodifiers = KXkeymodifiershift;
    Drag(280, 35, 280, 35);
    KXmodifiers = 0;
    TakeLog();
    EXPECT_EQ(KXselection.Count(), 2u);
    Drag(150, 125, 130, 145);
    EXPECT_TRUE((Rect{80, 120, 100, 50}) == b1->rect) << Show(b1->rect);
    EXPECT_TRUE((Rect{230, 40, 60, 30}) == b2->rect) << Show(b2->rect);
    EXPECT_NE(TakeLog().find("moved:b1,"), std::string::npos);
}

TEST_F(PointerEdit, AControlWithItsPlaceLockedIsNeitherMovedNorResized)
{
    b1->flags |= KXcontrolflaglockloc;
    Drag(150, 125, 170, 145);
    EXPECT_TRUE((Rect{100, 100, 100, 50}) == b1->rect) << Show(b1->rect);
    EXPECT_TRUE(KXselection.IsSelected(b1));
    // Its handles cannot be hit, so a press there is a move as well.
    b1->pointerX = 195;
    b1->pointerY = 145;
    EXPECT_EQ(b1->HitHandle(), 0u);
    Drag(195, 145, 215, 165);
    EXPECT_TRUE((Rect{100, 100, 100, 50}) == b1->rect) << Show(b1->rect);
    EXPECT_EQ(TakeLog().find("resized:"), std::string::npos);
}

TEST_F(PointerEdit, ShiftClicksAddAndRemoveAndAHandledMouseDownSelectsNothing)
{
    struct Step {
        int16_t x, y;
        uint16_t modifiers;
        bool b1, b2;
    };
    const Step steps[] = {
        {150, 125, 0, true, false},           {280, 35, KXkeymodifiershift, true, true},
        {150, 125, KXkeymodifiershift, false, true}, {150, 125, 0, true, false},
        {280, 35, 0, false, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << step.x << "," << step.y << " modifiers " << step.modifiers);
        KXmodifiers = step.modifiers;
        Drag(step.x, step.y, step.x, step.y);
        EXPECT_EQ(KXselection.IsSelected(b1), step.b1);
        EXPECT_EQ(KXselection.IsSelected(b2), step.b2);
    }
    KXmodifiers = 0;
    KXselection.Clear(false);
    ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(b1, "on mouseDown\nend mouseDown\n"));
    Drag(150, 125, 170, 135);
    EXPECT_FALSE(KXselection.IsSelected(b1));
    EXPECT_TRUE((Rect{100, 100, 100, 50}) == b1->rect) << Show(b1->rect);
}

TEST_F(PointerEdit, AGrabbedControlFollowsThePointerUntilTheRelease)
{
    KXcurrenttool = KXtoolbrowse;
    ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(b1, "on mouseDown\n  grab me\nend mouseDown\n"));
    Press(150, 125);
    EXPECT_NE(b1->state & KXcontrolstategrabbed, 0u);
    Move(170, 140);
    EXPECT_TRUE((Rect{120, 115, 100, 50}) == b1->rect) << Show(b1->rect);
    Move(10, 5);
    EXPECT_TRUE((Rect{-40, -20, 100, 50}) == b1->rect) << Show(b1->rect);
    TakeLog();
    Release();
    EXPECT_EQ(b1->state & KXcontrolstategrabbed, 0u);
    EXPECT_EQ(TakeLog(), "up:1:b1,");
    // After the release the pointer no longer moves it.
    Move(60, 60);
    EXPECT_TRUE((Rect{-40, -20, 100, 50}) == b1->rect) << Show(b1->rect);
    // A control that is not pressed is not grabbed.
    EXPECT_FALSE(b2->Grab());
    EXPECT_EQ(b2->state & KXcontrolstategrabbed, 0u);
}

TEST_F(PointerEdit, TheButtonToolDragsOutANewButtonFromThePress)
{
    ASSERT_TRUE(KXTemplatesCreate());
    KXcurrenttool = KXtoolbutton;
    Press(40, 200);
    // It starts at the minimum size, its bottom-right handle held.
    KXButton *made = nullptr;
    KXObjectRef *top = static_cast<KXObjectRef *>(card->refs->Prev());
    ASSERT_NE(top->GetObject(), nullptr);
    ASSERT_EQ(top->GetObject()->GetType(), uint32_t(KXobjecttypebutton));
    made = static_cast<KXButton *>(top->GetObject());
    EXPECT_NE(made, b1);
    EXPECT_NE(made, b2);
    EXPECT_TRUE((Rect{40, 200, 8, 8}) == made->rect) << Show(made->rect);
    EXPECT_TRUE(KXselection.IsSelected(made));
    EXPECT_EQ(TakeLog().find("new:"), std::string::npos);
    Move(120, 260);
    EXPECT_TRUE((Rect{40, 200, 81, 61}) == made->rect) << Show(made->rect);
    Release();
    std::string messages = TakeLog();
    EXPECT_NE(messages.find("new:button,up:1:"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("resized:"), std::string::npos) << messages;
    EXPECT_NE(made->id, 0u);
    EXPECT_EQ(stack->FindControlById(KXobjecttypecontrol, made->id, false), made);
    KXselection.Clear(false);
    KXTemplatesDestroy();
}

}  // namespace
