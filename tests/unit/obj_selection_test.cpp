// The selection list and the undo list over a stack built in C++ whose
// first card is open: selecting, deleting, moving and undoing, what the
// select statement and the selection functions make of them, field text
// selections, and objects that go away while either list holds them.
#include "controls/ctl_button.h"
#include "foundation/fnd_memory.h"
#include "objects/obj_card.h"
#include "objects/obj_chunkobject.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_parentscript.h"
#include "script/scr_workvalue.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_cardcontent.h"
#include "text/txt_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Left and top first, then the size: a control placed with it has rect.x 20 and rect.y 20.
const KXRectangle kRect{20, 20, 30, 20};

// Stack "main" (id counter 100) with cards 1 and 2; card 1 (current, open)
// shows buttons a (20), b (21) and c (22) and field f (23); card 2 shows
// button d (24). The stack's script logs the messages the lists send.
class Selection : public ::testing::Test {
protected:
    // Ends with the first card open and its four controls in a known layer order. Button d is left
    // on a card that is never opened, which the test of closed objects relies on.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        display = new KXDisplay;
        KXdisplay = display;
        KXChunkObjectServicesInstall();
        stack = MakeStack("main");
        // A stack compiles its script only when something owns it.
        home = MakeStack("home");
        stack->owner = home;
        for (uint32_t i = 1; i <= 2; i++)
            cards.push_back(kxtest::MakeCard(stack, i));
        const char *names[] = {"a", "b", "c"};
        for (uint32_t i = 0; i < 3; i++) {
            // The lefts are 20, 60 and 100, so the buttons leave gaps of 10. The cast is needed
            // because braces do not allow narrowing from a computed int.
            KXRectangle r{int16_t(20 + 40 * i), 20, 30, 20};
            buttons.push_back(kxtest::MakeButton(20 + i, names[i], stack, r));
        }
        field = kxtest::PlaceControl(new KXField, 23, "f", stack, KXRectangle{10, 100, 200, 100});
        d = kxtest::MakeButton(24, "d", stack, kRect);
        // The casts give the initializer list one element type. The order matters: each control
        // lands above the one before, which makes the ids "20,21,22,23" from the bottom and gives
        // button a layer 1 and button c layer 3.
        for (KXControl *c : {static_cast<KXControl *>(buttons[0]), static_cast<KXControl *>(buttons[1]),
                             static_cast<KXControl *>(buttons[2]), static_cast<KXControl *>(field)}) {
            stack->AddControl(c);
            kxtest::ShowOnCard(cards[0], c);
        }
        stack->AddControl(d);
        kxtest::ShowOnCard(cards[1], d);
        stack->currentCard = cards[0];
        KXdefaultstack = stack;
        // Opening the card opens its controls, which is needed before they can be selected. It
        // follows the choice of the current card.
        cards[0]->Open();
        // The handlers stand in the stack because a message sent to a control travels up to it.
        // Each appends its kind and the name of the target, so "sel:a,undo:c," shows both the
        // order and the receivers.
        GiveScript(stack, "on selectedObjectChanged\n  global gLog\n  put \"sel:\" & the short name of the target "
                          "& \",\" after gLog\nend selectedObjectChanged\n"
                          "on undoChanged\n  global gLog\n  put \"undo:\" & the short name of the target & \",\" "
                          "after gLog\nend undoChanged\n");
    }
    void TearDown() override
    {
        // Both lists are globals that point at objects of the stacks, so they are emptied before
        // the stacks are deleted. Freeing the undo list can hand deleted objects to the deletion
        // pool, so the pool is drained next, also while the stacks still exist.
        KXselection.Free();
        KXundolist.Free();
        KXDeletionPoolDrain();
        // A test that has deleted its stack must have set the member to null. The second stack is
        // null unless a test made one.
        delete stack;
        delete other;
        delete home;
        delete display;
        KXdisplay = nullptr;
        KXdefaultstack = nullptr;
        // The drag tests set the grid to 0, and as a global it would carry over into later tests.
        KXgrid = 1;
        kxtest::ScriptRuntimeStop();
        KXParentScriptTableFree();
    }

    static KXStack *MakeStack(const char *name)
    {
        KXStack *made = new KXStack;
        made->SetName(name);
        // New objects take their ids from this counter, and the ids written by hand in these tests
        // end at 30, so a copy made by a drag cannot collide with them.
        made->id = 100;
        made->mode = KXstackmodetoplevel;
        return made;
    }
    static void GiveScript(KXObject *object, const std::string &script)
    {
        // The old script is freed and the pointer cleared before cloning, so a failed clone leaves
        // no pointer to freed memory. An assertion that fails here returns from this helper alone,
        // not from its caller.
        KXMemoryDeleteArray(object->script);
        object->script = nullptr;
        ASSERT_TRUE(KXCStringClone(script.c_str(), &object->script));
        object->flags |= KXobjectflagscript;
        ASSERT_TRUE(object->ParseScript(false, true));
    }
    // The short names of the selected objects, in order.
    static std::string Selected()
    {
        std::string out;
        // The list keeps its own place between GetFirst and GetNext, so nothing in the loop may
        // start another walk over the selection.
        for (KXObject *o = KXselection.GetFirst(); o != nullptr; o = KXselection.GetNext())
            out += (out.empty() ? "" : ",") + std::string(KXNameGetCString(o->GetName()));
        return out;
    }
    // The ids the current card shows, bottom first.
    std::string Refs()
    {
        std::string out;
        // Reads the card's references and not the stack's controls, so a deleted or restored
        // control shows up here at once and in its layer.
        KXListNodeEach(cards[0]->refs, [&](KXObjectRef *ref) {
            out += (out.empty() ? "" : ",") + std::to_string(ref->GetId());
        });
        return out;
    }
    std::string TakeLog()
    {
        // Reading also empties the log, so each call returns what was sent since the last one.
        // Tests call it once before the step they check to drop earlier messages.
        std::string text = kxtest::VariableText(log);
        KXWorkValue empty;
        log->Store(empty, false);
        return text;
    }
    // Runs script text in the stack's context; true when it ran through.
    bool Run(const std::string &text)
    {
        // Starts each run with an empty error list, so records left by a script that was meant to
        // fail are not mixed with those of the next.
        KXexecutionerrors->Clear();
        return stack->ExecuteScriptText(KXStringRef(text.data(), uint32_t(text.size())));
    }
    std::string Eval(const std::string &expression)
    {
        KXWorkValue w(stack, nullptr, nullptr);
        // Not fatal, as this function returns a value: a failed evaluation is reported and the
        // caller still gets whatever text there is.
        EXPECT_TRUE(stack->EvalText(KXStringRef(expression.data(), uint32_t(expression.size())), w));
        KXStringRef t = w.GetText();
        return std::string(t.data, t.length);
    }
    // Gives the field's displayed text, one paragraph per line.
    void SetFieldText(const std::vector<std::string> &lines)
    {
        KXParagraph *ring = nullptr;
        for (const std::string &line : lines) {
            KXParagraph *p = new KXParagraph;
            p->SetParent(field);
            uint8_t *bytes = nullptr;
            // An empty line goes to SetText as a null pointer with length 0, with no allocation.
            // For other lines the copied block is handed to the paragraph and not freed here.
            if (!line.empty()) {
                void *block = nullptr;
                ASSERT_TRUE(KXMemoryAllocate(line.size(), &block));
                bytes = static_cast<uint8_t *>(block);
                std::memcpy(bytes, line.data(), line.size());
            }
            ASSERT_TRUE(p->SetText(bytes, uint16_t(line.size()), false));
            // The first paragraph starts the ring and the rest join at its end, so ring keeps
            // pointing at the first line.
            p->AppendTo(&ring);
        }
        // The open field shows its record's paragraphs.
        ASSERT_NE(field->contentList, nullptr);
        // The record and the field must refer to the same ring, or the open field would show other
        // text than its record holds. The cursor paragraph is reset because it could still refer
        // to a paragraph of the text before.
        field->contentList->SetParagraphs(ring);
        field->paragraphs = field->topParagraph = ring;
        field->cursorParagraph = nullptr;
    }

    KXVariable *log = nullptr;
    KXDisplay *display = nullptr;
    KXStack *stack = nullptr;
    KXStack *other = nullptr;
    KXStack *home = nullptr;
    std::vector<KXCard *> cards;
    // Borrowed from the stack, which owns them once they are added. A test that has a button
    // destroyed sets its slot to null.
    std::vector<KXButton *> buttons;
    KXField *field = nullptr;
    KXButton *d = nullptr;
};

TEST_F(Selection, ControlsOfOneStackJoinAndOtherObjectsReplace)
{
    struct Step {
        const char *script;
        const char *selected;
    };
    const Step steps[] = {
        {"select button \"a\"", "a"},
        {"select button \"b\"", "b"},                     // a first target replaces
        {"select button \"a\" and button \"c\"", "a,c"},  // later targets join
        {"select this card", ""},                          // a card stands alone
        {"select button \"b\"", "b"},
        {"select empty", ""},
    };
    // The steps run on one selection in turn, so each starts from the result of the one before:
    // "b" after "a" shows replacing, and the card step starts from "a,c".
    for (const Step &step : steps) {
        ASSERT_TRUE(Run(step.script)) << step.script;
        std::string expected = step.selected;
        // The table leaves this entry empty because the card's name comes from the helper that
        // made it. The real name is filled in here.
        if (std::string(step.script) == "select this card")
            expected = KXNameGetCString(cards[0]->GetName());
        EXPECT_EQ(Selected(), expected) << step.script;
    }
    // Through the list itself: a control of another stack replaces, the
    // same object is never listed twice.
    KXselection.Add(buttons[0], false);
    // The selection is empty after the last step, so adding a twice and b once must give "a,b".
    KXselection.Add(buttons[0], false);
    KXselection.Add(buttons[1], false);
    EXPECT_EQ(Selected(), "a,b");
    other = MakeStack("other");
    KXButton *elsewhere = kxtest::MakeButton(30, "x", other, kRect);
    other->AddControl(elsewhere);
    KXselection.Add(elsewhere, false);
    EXPECT_EQ(Selected(), "x");
    // The state bit of each object has to follow the list: the newcomer gains it and the replaced
    // button loses it.
    EXPECT_TRUE(elsewhere->GetState(KXobjectstateselected));
    EXPECT_FALSE(buttons[0]->GetState(KXobjectstateselected));
    KXselection.DeselectAll();
}

TEST_F(Selection, SelectStatementSendsOneMessagePerTargetAndListsLongIds)
{
    // Drops anything logged so far, so the next comparison sees the select statement alone.
    TakeLog();
    ASSERT_TRUE(Run("select button \"a\" and button \"b\""));
    EXPECT_EQ(TakeLog(), "sel:a,sel:b,");
    EXPECT_EQ(Eval("the selectedObject"),
              "button id 20 of card id 1 of stack \"main\"\nbutton id 21 of card id 1 of stack \"main\"");
    EXPECT_EQ(Eval("the selected of button \"a\""), "true");
    ASSERT_TRUE(Run("select empty"));
    // Two buttons are deselected but a single message goes out, to b, the last one selected.
    EXPECT_EQ(TakeLog(), "sel:b,");
    EXPECT_EQ(Eval("the selected of button \"a\""), "false");
    EXPECT_EQ(Eval("the selectedObject"), "");
}

TEST_F(Selection, ClosedObjectsCannotBeSelected)
{
    // (The script tests check the error codes.)
    ASSERT_TRUE(Run("select button \"a\""));
    // Button d is shown on card 2, which is not open. The statement fails before it replaces
    // anything, so the earlier selection of a stays.
    EXPECT_FALSE(Run("select button \"d\" of card 2"));
    EXPECT_EQ(Selected(), "a");
    EXPECT_FALSE(d->GetState(KXobjectstateselected));
}

TEST_F(Selection, DeletingTheSelectionIsUndoneAndRedone)
{
    ASSERT_TRUE(Run("select button \"a\" and button \"b\" and button \"c\""));
    TakeLog();
    // The log expected next has one undoChanged message per deleted button and then one
    // selectedObjectChanged, which goes to the stack because no control is left selected.
    ASSERT_TRUE(Run("delete"));
    // Restored last deleted first, each at the layer it was deleted from.
    EXPECT_EQ(TakeLog(), "undo:c,undo:b,undo:a,sel:main,");
    EXPECT_EQ(Refs(), "23");
    // One record per button, yet a single undo brings back all three, so the records of one
    // deletion are undone as a group.
    EXPECT_EQ(KXundolist.Count(), 3u);
    EXPECT_EQ(KXselection.Count(), 0u);
    // Undo puts all three back at their layers, selected.
    ASSERT_TRUE(Run("undo"));
    EXPECT_EQ(Refs(), "20,21,22,23");
    EXPECT_EQ(Selected(), "c,b,a");
    // Two answers joined as text: layer 1 for a and layer 3 for c make "13".
    EXPECT_EQ(Eval("the layer of button \"a\"") + Eval("the layer of button \"c\""), "13");
    for (KXButton *b : buttons)
        EXPECT_EQ(b->owner, cards[0]);
    // A second undo deletes them again, a third restores them again.
    ASSERT_TRUE(Run("undo"));
    EXPECT_EQ(Refs(), "23");
    EXPECT_EQ(KXselection.Count(), 0u);
    ASSERT_TRUE(Run("undo"));
    EXPECT_EQ(Refs(), "20,21,22,23");
    // Undoing does not use up the records. It turns them round, so the next undo does the opposite
    // and the count stays at 3.
    EXPECT_EQ(KXundolist.Count(), 3u);
}

TEST_F(Selection, ClearingTheUndoListDeletesTheDeletedObjectsForGood)
{
    // A handle may outlive its object, so it can still be asked whether the button exists after
    // the pointer has become useless. It has to be released afterwards.
    KXObjectHandle *handle = buttons[1]->GetHandle();
    ASSERT_NE(handle, nullptr);
    KXselection.Add(buttons[1], false);
    // Later counts are compared with this one, so objects already waiting in the pool do not
    // matter.
    uint32_t pending = KXDeletionPoolPendingCount();
    ASSERT_TRUE(KXselection.DeleteSelected());
    // Deleted, but held by the undo list until it lets go.
    EXPECT_EQ(KXDeletionPoolPendingCount(), pending);
    // This is the step that gives up the button: it moves to the pool, which raises the count by
    // one, and the drain then destroys it.
    KXundolist.Clear();
    EXPECT_EQ(KXDeletionPoolPendingCount(), pending + 1);
    KXDeletionPoolDrain();
    EXPECT_FALSE(handle->Exists());
    handle->Release();
    buttons[1] = nullptr;
}

TEST_F(Selection, RefusedDeletionsRecordNothing)
{
    stack->flags |= KXstackflagcantmodify;
    KXselection.Add(buttons[0], false);
    KXselection.Add(buttons[1], false);
    // The call answers true although nothing was deleted, so the undo count and the card's
    // references have to show the refusal.
    EXPECT_TRUE(KXselection.DeleteSelected());
    EXPECT_EQ(KXundolist.Count(), 0u);
    EXPECT_EQ(Refs(), "20,21,22,23");
    stack->flags &= ~KXstackflagcantmodify;
}

TEST_F(Selection, UndoWithNothingRecordedAnswersFalseAndSendsNothing)
{
    TakeLog();
    // The list itself answers false, while the script statement below still runs through without
    // an error and sends no message.
    EXPECT_FALSE(KXundolist.Undo());
    ASSERT_TRUE(Run("undo"));
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(Selection, DragsMoveTheUnlockedControlsAndAreUndone)
{
    // With the grid off, positions follow the pointer exactly, so the odd distances below are not
    // rounded.
    KXgrid = 0;
    buttons[2]->flags |= KXcontrolflaglockloc;
    KXselection.Add(buttons[0], false);
    KXselection.Add(buttons[2], false);
    KXselection.StartDrag(100, 100, false);
    // A drag that never moves records nothing.
    EXPECT_FALSE(KXselection.RecordMoveUndo());
    // The total distance counts, not the steps: from 100,100 to 110,103 is +10 and +3, which takes
    // button a from 20,20 to 30,23. The first step goes up by 2 and must leave no trace.
    KXselection.MoveTo(105, 98);
    KXselection.MoveTo(110, 103);
    EXPECT_EQ(buttons[0]->rect.x, 30);
    EXPECT_EQ(buttons[0]->rect.y, 23);
    EXPECT_EQ(buttons[2]->rect.x, 100);  // lockLoc: stays
    TakeLog();
    EXPECT_TRUE(KXselection.RecordMoveUndo());
    // The locked button is part of the record too, although it did not move, so both names are
    // logged.
    EXPECT_EQ(TakeLog(), "undo:a,undo:c,");
    EXPECT_TRUE(KXundolist.Undo());
    EXPECT_EQ(buttons[0]->rect.x, 20);
    EXPECT_EQ(buttons[0]->rect.y, 20);
    // The second undo repeats the move: the record swaps the stored position with the current one
    // each time.
    EXPECT_TRUE(KXundolist.Undo());
    EXPECT_EQ(buttons[0]->rect.x, 30);
    EXPECT_EQ(buttons[0]->rect.y, 23);
    EXPECT_EQ(buttons[2]->rect.x, 100);
}

TEST_F(Selection, ADuplicatingDragMovesCopiesOnlyOnceItMoves)
{
    KXgrid = 0;
    KXselection.Add(buttons[0], false);
    KXselection.StartDrag(50, 50, true);
    // The pointer is where the drag began, so no copy may be made yet and the card still shows
    // four controls.
    KXselection.MoveTo(50, 50);
    EXPECT_EQ(Refs(), "20,21,22,23");
    KXselection.MoveTo(60, 55);
    // The copy is made, selected and moved; the original stays.
    EXPECT_EQ(buttons[0]->rect.x, 20);
    // The selection now holds the copy in place of the original. It moved by +10 and +5, from
    // 20,20 to 30,25.
    KXObject *copy = KXselection.GetFirst();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, buttons[0]);
    EXPECT_EQ(KXselection.Count(), 1u);
    EXPECT_EQ(copy->rect.x, 30);
    EXPECT_EQ(copy->rect.y, 25);
    EXPECT_FALSE(buttons[0]->GetState(KXobjectstateselected));
    // The copy lies on top of the others. Its id is read from the object because the stack chose
    // it.
    EXPECT_EQ(Refs(), "20,21,22,23," + std::to_string(copy->id));
}

TEST_F(Selection, ObjectsThatGoAwayLeaveBothLists)
{
    // A selected button deleted by name, then destroyed.
    ASSERT_TRUE(Run("select button \"a\" and button \"b\""));
    // Deleting by name bypasses the selection, which must drop the button itself. The statement
    // adds no undo record, as the count of 2 further down shows.
    ASSERT_TRUE(Run("delete button \"a\""));
    EXPECT_EQ(Selected(), "b");
    // The button is destroyed here, so the slot is cleared on the next line to leave no dangling
    // pointer behind.
    KXDeletionPoolDrain();
    buttons[0] = nullptr;
    // A deleted button held by the undo list when its stack goes.
    KXselection.Add(buttons[2], false);
    ASSERT_TRUE(KXselection.DeleteSelected());
    ASSERT_EQ(KXundolist.Count(), 2u);  // b and c
    // The undo list still holds b and c at this point. Deleting their stack has to remove these
    // records, or a later undo would touch freed objects. The members are then cleared so that
    // TearDown does not delete the stack again.
    delete stack;
    stack = nullptr;
    KXdefaultstack = nullptr;
    EXPECT_EQ(KXundolist.Count(), 0u);
    EXPECT_EQ(KXselection.Count(), 0u);
    KXDeletionPoolDrain();
}

TEST_F(Selection, FieldRangesAndTheirChunks)
{
    SetFieldText({"hello world", "line two", "three"});
    struct Case {
        uint32_t start, end;
        const char *chunk, *line, *text;
    };
    // Offsets count from 0 and exclude the end, while chunks count from 1 and include it: 2 to 5
    // is "char 3 to 5". Each return takes one offset, so the lines start at 0, 12 and 21, and 6 to
    // 15 covers "world", the return and "lin". An empty range at 12 reads "char 13 to 12", its end
    // one before its start.
    const Case cases[] = {
        {2, 5, "char 3 to 5 of field 1", "line 1 of field 1", "llo"},
        {6, 15, "char 7 to 15 of field 1", "line 1 to 2 of field 1", "world\nlin"},
        {12, 12, "char 13 to 12 of field 1", "line 2 of field 1", ""},
        {12, 20, "char 13 to 20 of field 1", "line 2 of field 1", "line two"},
        {21, 26, "char 22 to 26 of field 1", "line 3 of field 1", "three"},
    };
    for (const Case &c : cases) {
        field->SelectRange(c.start, c.end, true, true);
        EXPECT_EQ(KXactivefield, field);
        EXPECT_EQ(Eval("the selectedChunk"), c.chunk) << c.start;
        EXPECT_EQ(Eval("the selectedLine"), c.line) << c.start;
        EXPECT_EQ(Eval("the selectedText of field \"f\""), c.text) << c.start;
        EXPECT_EQ(Eval("the selectedField"), "field 1");
    }
    // Each paragraph counts its characters and one more: 12 + 9 + 6 = 27. The last offset, 26, is
    // the end of the text.
    EXPECT_EQ(field->CountTextOffsets(), 27u);
    ASSERT_TRUE(Run("select empty"));
    // The statement ends a text selection as well as an object selection, so the field functions
    // answer empty afterwards.
    EXPECT_EQ(KXactivefield, nullptr);
    EXPECT_EQ(Eval("the selectedChunk"), "");
    EXPECT_EQ(Eval("the selectedField"), "");
}

TEST_F(Selection, SelectingTextOfAFieldWholeAndCollapsed)
{
    SetFieldText({"ab", "cd"});
    struct Case {
        const char *script, *chunk;
    };
    // The text is five offsets long with its return, so the whole is "char 1 to 5". After the text
    // the caret is at offset 5, which reads "char 6 to 5", and before it at 0, which reads "char 1
    // to 0".
    const Case cases[] = {
        {"select text of field \"f\"", "char 1 to 5 of field 1"},
        {"select after text of field \"f\"", "char 6 to 5 of field 1"},
        {"select before text of field \"f\"", "char 1 to 0 of field 1"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(Run(c.script)) << c.script;
        EXPECT_EQ(Eval("the selectedChunk"), c.chunk) << c.script;
    }
    // Selecting the field as an object ends its text selection.
    ASSERT_TRUE(Run("select field \"f\""));
    // Selected text and selected objects exclude each other: the field is now in the object list
    // and is no longer the active field.
    EXPECT_EQ(KXactivefield, nullptr);
    EXPECT_EQ(Selected(), "f");
    // Other objects have no text to select.
    EXPECT_FALSE(Run("select after this card"));
    EXPECT_EQ(Selected(), "f");
}

// The displayed text of the field, paragraphs joined by returns.
std::string FieldText(KXField *field)
{
    KXWorkValue value;
    EXPECT_TRUE(field->ExportText(0, value));
    KXStringRef t = value.GetText();
    return std::string(t.data, t.length);
}

TEST_F(Selection, TypingIsOneRecordUndoneAndRedone)
{
    SetFieldText({"abc", "def"});
    struct Case {
        uint32_t start, end;
        std::vector<std::string> typed;
        const char *after;
        uint32_t records;
    };
    // Offsets 0 to 5 cover "abc", the return and "d", so typing Q joins the paragraphs into "Qef".
    // Offsets 3 to 4 are the return alone: "1" replaces it, then the typed return splits the line
    // again. Offset 7 is the end of the text. However many pieces are typed, one record results.
    const Case cases[] = {
        {1, 1, {"x", "y", "z"}, "axyzbc\ndef", 1},
        {0, 5, {"Q"}, "Qef", 1},
        {3, 4, {"1", "\n"}, "abc1\ndef", 1},
        {7, 7, {"!"}, "abc\ndef!", 1},
    };
    for (const Case &c : cases) {
        SetFieldText({"abc", "def"});
        // An emptied list makes the count cover this row alone and keeps its typing from joining
        // an earlier record.
        KXundolist.Clear();
        field->SelectRange(c.start, c.end, true, true);
        for (const std::string &text : c.typed)
            field->TypeText(KXStringRef(text.data(), uint32_t(text.size())));
        EXPECT_EQ(FieldText(field), c.after) << c.start;
        EXPECT_EQ(KXundolist.Count(), c.records) << c.start;
        ASSERT_TRUE(KXundolist.Undo());
        EXPECT_EQ(FieldText(field), "abc\ndef") << c.start;
        // The second undo acts as a redo and must give the typed text again in full, not just its
        // last piece.
        ASSERT_TRUE(KXundolist.Undo());
        EXPECT_EQ(FieldText(field), c.after) << c.start;
    }
}

TEST_F(Selection, PastedAndDroppedParagraphsAreUndoneAndRedone)
{
    SetFieldText({"one two", "three"});
    // Paste "A\nB" over "two".
    SetFieldText({"A", "B"});
    // The field is used as a workshop: it is given "A" and "B", and offsets 0 to 3 are copied out
    // as separate paragraphs. The copy stays valid when the field's text is replaced on the next
    // lines.
    KXParagraph *ring = field->CopyRangeParagraphs(0, 0, 3);
    ASSERT_NE(ring, nullptr);
    SetFieldText({"one two", "three"});
    // Offsets 4 to 7 are "two". The first pasted paragraph joins the text before them, and B stays
    // a paragraph of its own ahead of "three".
    field->SelectRange(4, 7, true, true);
    field->PasteParagraphs(ring, true);
    EXPECT_EQ(FieldText(field), "one A\nB\nthree");
    ASSERT_TRUE(KXundolist.Undo());
    EXPECT_EQ(FieldText(field), "one two\nthree");
    ASSERT_TRUE(KXundolist.Undo());
    EXPECT_EQ(FieldText(field), "one A\nB\nthree");

    // Drag "one " to after "three".
    SetFieldText({"one two", "three"});
    KXundolist.Clear();
    field->SelectRange(0, 4, true, true);
    ring = field->CopyRangeParagraphs(0, 0, 4);
    ASSERT_NE(ring, nullptr);
    // The drop offset counts in the text before the dragged part is taken out: 7 + 1 + 5 = 13 is
    // its end. The selected "one " is removed from the front and put in there, and one undo
    // reverses both.
    field->DropParagraphs(ring, 13);
    EXPECT_EQ(FieldText(field), "two\nthreeone ");
    ASSERT_TRUE(KXundolist.Undo());
    EXPECT_EQ(FieldText(field), "one two\nthree");
    ASSERT_TRUE(KXundolist.Undo());
    EXPECT_EQ(FieldText(field), "two\nthreeone ");

    // A locked field takes nothing and records nothing.
    SetFieldText({"x"});
    KXundolist.Clear();
    field->flags |= KXfieldflaglocktext;
    // Copying still works while the field is locked, so there is something to paste and the
    // refusal comes from the paste itself.
    ring = field->CopyRangeParagraphs(0, 0, 1);
    field->PasteParagraphs(ring, true);
    EXPECT_EQ(FieldText(field), "x");
    EXPECT_EQ(KXundolist.Count(), 0u);
    field->flags &= ~KXfieldflaglocktext;

    // A range deleted with its record, kept beside what the list holds.
    SetFieldText({"keep this"});
    KXundolist.Clear();
    // An empty range is refused with false, so callers can tell that nothing was deleted. The next
    // call removes offsets 4 to 9, which are " this", and undo must bring them back.
    EXPECT_FALSE(field->DeleteRangeWithUndo(2, 2));
    EXPECT_TRUE(field->DeleteRangeWithUndo(4, 9));
    EXPECT_EQ(FieldText(field), "keep");
    ASSERT_TRUE(KXundolist.Undo());
    EXPECT_EQ(FieldText(field), "keep this");
}

}  // namespace
