// Dragging a field's selected text with the pointer routes of a stack's
// window: moved or copied to another field or within the field, the
// handlers of "dragDrop" and "dragEnd" keeping the default back, repeated
// drag moves to one point, and a drag that leaves the window before the
// release. The expected texts are worked out from the texts and ranges
// the cases start from.
#include "objects/obj_accelerators.h"
#include "objects/obj_dragdrop.h"
#include "foundation/fnd_memory.h"
#include "media/med_imagedata.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "platform/shim/shim_memwindows.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_windowdisplay.h"
#include "platform/windows/win_dragdrop.h"
#include "tests/support/drag_source.h"
#include "tests/support/engine_stack.h"
#include "tests/support/memory_display.h"
#include "text/layout/txt_fieldlines.h"
#include "text/txt_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char *const kScript =
    "on makeFields\n"
    "  global gLog\n"
    "  create card\n"
    "  create field \"a\"\n"
    "  set the rect of field \"a\" to 10,10,200,40\n"
    "  create field \"b\"\n"
    "  set the rect of field \"b\" to 10,100,200,160\n"
    "  go stack \"enginetest\"\n"
    "  go to last card\n"
    "end makeFields\n"
    "on fillFields\n"
    "  global gTextA, gTextB, gFrom, gTo\n"
    "  put gTextA into field \"a\"\n"
    "  put gTextB into field \"b\"\n"
    "  select char gFrom to gTo of field \"a\"\n"
    "end fillFields\n"
    "function tgt\n"
    "  return the short name of the target\n"
    "end tgt\n"
    "on dragStart\n  global gLog\n  put \"start:\" & tgt() & \",\" after gLog\n  pass dragStart\nend dragStart\n"
    "on dragEnter\n  global gLog\n  put \"enter:\" & tgt() & \",\" after gLog\n  pass dragEnter\nend dragEnter\n"
    "on dragLeave\n  global gLog\n  put \"leave:\" & tgt() & \",\" after gLog\nend dragLeave\n"
    "on dragMove x, y\n"
    "  global gLog, gAction\n"
    "  put \"move:\" & tgt() & \",\" after gLog\n"
    "  if gAction is not empty then set the dragAction to gAction\n"
    "end dragMove\n"
    "on dragDrop\n"
    "  global gLog, gDropPass, gDropRead, gRead\n"
    "  put \"drop:\" & tgt() & \":\" & the dragAction & \",\" after gLog\n"
    "  if gDropRead then\n"
    "    put the dragData[\"text\"] & \"|\" & (the result is \"format not available\") into gRead\n"
    "  end if\n"
    "  if gDropPass then pass dragDrop\n"
    "end dragDrop\n"
    "on dragEnd\n"
    "  global gLog, gEndPass\n"
    "  put \"end:\" & tgt() & \":\" & the dragAction & \",\" after gLog\n"
    "  if gEndPass then pass dragEnd\n"
    "end dragEnd\n";

class FieldDrag : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("makeFields"));
        a = static_cast<KXField *>(KXdispatcher->FindObjectByName(KXobjecttypefield, "a"));
        b = static_cast<KXField *>(KXdispatcher->FindObjectByName(KXobjecttypefield, "b"));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
    }
    // Fills the fields and selects characters from to to (from 1) of a.
    void Fill(const std::string &textA, const std::string &textB, int from, int to)
    {
        SetGlobal("gTextA", textA);
        SetGlobal("gTextB", textB);
        SetGlobal("gFrom", std::to_string(from));
        SetGlobal("gTo", std::to_string(to));
        ASSERT_NO_FATAL_FAILURE(Call("fillFields"));
    }
    // A press on a's selected text (its first character, where the field's
    // layout puts it), moved through the points and released. The first
    // point lies in a, away from its text, so that it always starts the
    // drag.
    void DragSelection(std::initializer_list<std::pair<int16_t, int16_t>> path)
    {
        SetGlobal("gLog", "");
        uint32_t start = 0, end = 0;
        ASSERT_TRUE(a->GetSelectedRange(false, &start, &end, false));
        KXFieldLines lines(a);
        ASSERT_TRUE(lines.Build());
        int32_t x = 0, y = 0;
        lines.GetCharPoint(start, &x, &y);
        PointerTo(int16_t(x + 2), int16_t(y + 3));
        KXmousebuttons = 1;
        KXdispatcher->WindowMouseDown(stack, 1);
        // The press landed on the selected text.
        EXPECT_NE(a->state & KXfieldstatepressonselection, 0u);
        for (const auto &point : path)
            PointerTo(point.first, point.second);
        KXmousebuttons = 0;
        KXdispatcher->WindowMouseUp(stack, 1);
    }
    std::string FieldText(const char *name)
    {
        KXField *field = static_cast<KXField *>(KXdispatcher->FindObjectByName(KXobjecttypefield, name));
        KXWorkValue w;
        EXPECT_TRUE(field->ExportText(0, w));
        KXStringRef text = w.GetText();
        return std::string(text.data, text.length);
    }
    KXField *a = nullptr;
    KXField *b = nullptr;
};

TEST_F(FieldDrag, SelectedTextGoesToAnotherFieldAndLeavesOnAMove)
{
    struct Case {
        const char *action;  // set by "dragMove" ("": the field's own copy)
        bool dropPasses;
        bool endPasses;
    };
    const Case cases[] = {
        {"", true, true},
        {"move", true, true},
        {"move", true, false},
        {"move", false, true},
        {"copy", false, false},
        {"link", true, true},
    };
    const std::string textA = "hello world", textB = "xyz";
    const int from = 7, to = 11;  // "world"
    const std::string dragged = textA.substr(from - 1, to - from + 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "action '" << c.action << "' drop " << c.dropPasses << " end "
                                        << c.endPasses);
        ASSERT_NO_FATAL_FAILURE(Fill(textA, textB, from, to));
        SetGlobal("gAction", c.action);
        SetGlobal("gDropPass", c.dropPasses ? "true" : "false");
        SetGlobal("gEndPass", c.endPasses ? "true" : "false");
        DragSelection({{150, 35}, {195, 130}});
        // Left to itself, a field takes the engine's own drag of text that
        // may move as a move.
        std::string action = *c.action != 0 ? c.action : "move";
        // A field takes the text after its last character unless its
        // "dragDrop" handler keeps it; the source loses it on a move unless
        // its "dragEnd" handler keeps it.
        std::string expectB = c.dropPasses ? textB + dragged : textB;
        std::string expectA = textA;
        if (action == "move" && c.endPasses)
            expectA = textA.substr(0, from - 1) + textA.substr(to);
        EXPECT_EQ(FieldText("b"), expectB);
        EXPECT_EQ(FieldText("a"), expectA);
        EXPECT_EQ(Global("gLog"), "start:a,enter:a,move:a,leave:a,enter:b,move:b,drop:b:" + action + ",end:a:" +
                                      action + ",");
        EXPECT_EQ(KXdragsource, nullptr);
        EXPECT_EQ(KXdragtarget, nullptr);
        EXPECT_FALSE(KXdispatcher->IsInternalDrag());
        EXPECT_EQ(b->state & KXfieldstatedraghover, 0u);
    }
}

TEST_F(FieldDrag, TextDroppedInItsOwnFieldMovesOrIsCopiedThere)
{
    // Dropped at the field's left edge the text goes before the first
    // character, at its right edge after the last; dropped on the selection
    // itself nothing changes.
    struct Case {
        const char *action;
        int from, to;
        bool atStart;
    };
    const Case cases[] = {
        {"move", 1, 5, false}, {"copy", 1, 5, false}, {"move", 3, 3, false}, {"copy", 7, 9, false},
        {"move", 7, 11, true}, {"copy", 7, 11, true}, {"move", 1, 5, true},  {"copy", 1, 1, true},
    };
    const std::string text = "hello world";
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.from << " to " << c.to << (c.atStart ? " at the start"
                                                                                               : " at the end"));
        ASSERT_NO_FATAL_FAILURE(Fill(text, "", c.from, c.to));
        SetGlobal("gAction", c.action);
        SetGlobal("gDropPass", "true");
        SetGlobal("gEndPass", "true");
        DragSelection({{150, 35}, {c.atStart ? int16_t(11) : int16_t(195), 30}});
        std::string dragged = text.substr(c.from - 1, c.to - c.from + 1);
        std::string rest = text.substr(0, c.from - 1) + text.substr(c.to);
        bool onItself = c.atStart && c.from == 1;
        bool move = std::string(c.action) == "move";
        std::string expected;
        if (onItself)
            expected = text;
        else if (c.atStart)
            expected = dragged + (move ? rest : text);
        else
            expected = (move ? rest : text) + dragged;
        EXPECT_EQ(FieldText("a"), expected);
        // Within one field the text is placed by the field itself, and the
        // source hears "dragEnd" only when the drop fell on the selection.
        std::string log = std::string("start:a,enter:a,move:a,move:a,drop:a:") + c.action + ",";
        if (onItself)
            log += std::string("end:a:") + c.action + ",";
        EXPECT_EQ(Global("gLog"), log);
    }
}

TEST_F(FieldDrag, RepeatedMovesToOnePointWithTheSameKeysAreMadeOnce)
{
    ASSERT_NO_FATAL_FAILURE(Fill("hello world", "xyz", 1, 5));
    SetGlobal("gAction", "");
    SetGlobal("gDropPass", "false");
    SetGlobal("gEndPass", "false");
    PointerTo(20, 20);
    KXmousebuttons = 1;
    KXdispatcher->WindowMouseDown(stack, 1);
    a->state |= KXfieldstatepressonselection;
    PointerTo(30, 20);
    ASSERT_TRUE(KXdispatcher->IsInternalDrag());
    SetGlobal("gLog", "");
    PointerTo(50, 130);
    EXPECT_EQ(Global("gLog"), "leave:a,enter:b,move:b,");
    // From there, each step either reaches the field as a move or not.
    struct Step {
        int16_t x, y;
        uint16_t modifiers;
        bool moves;
    };
    const Step steps[] = {
        {50, 130, 0, false}, {50, 130, 1, true}, {50, 130, 1, false}, {51, 130, 1, true},
        {51, 130, 0, true},  {51, 130, 0, false}, {50, 130, 0, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << step.x << "," << step.y << " keys " << step.modifiers);
        SetGlobal("gLog", "");
        KXmodifiers = step.modifiers;
        PointerTo(step.x, step.y);
        EXPECT_EQ(Global("gLog"), step.moves ? "move:b," : "");
    }
    KXmodifiers = 0;
    KXmousebuttons = 0;
    KXdispatcher->WindowMouseUp(stack, 1);
    a->state &= ~uint32_t(KXfieldstatepressonselection);
}

TEST_F(FieldDrag, ADragLeavingTheWindowBeforeTheReleaseDropsNothing)
{
    ASSERT_NO_FATAL_FAILURE(Fill("hello world", "xyz", 7, 11));
    SetGlobal("gAction", "move");
    SetGlobal("gDropPass", "true");
    SetGlobal("gEndPass", "true");
    DragSelection({{150, 35}, {195, 130}, {-20, -20}});
    EXPECT_EQ(FieldText("a"), "hello world");
    EXPECT_EQ(FieldText("b"), "xyz");
    EXPECT_EQ(Global("gLog"), "start:a,enter:a,move:a,leave:a,enter:b,move:b,leave:b,end:a:none,");
    EXPECT_EQ(b->state & KXfieldstatedraghover, 0u);
    EXPECT_FALSE(KXdispatcher->IsDragTarget());
}

// The text offset where a caret in b stands at a card point, from b's own
// layout: the point lies on the character at the offset.
struct CaretCase {
    const char *what;
    uint32_t offset;  // of the character the point lies on
};

TEST_F(FieldDrag, TheDropCaretStandsWhereTheTextWouldGoAndLeavesWithTheDrag)
{
    const std::string textB = "alpha beta\ngamma delta\nepsilon";
    const CaretCase cases[] = {
        {"first character", 0}, {"inside line 1", 6}, {"start of line 2", 11}, {"inside line 2", 17},
        {"inside line 3", 26},
    };
    for (const CaretCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Fill("hello world", textB, 7, 11));
        SetGlobal("gAction", "copy");
        SetGlobal("gDropPass", "true");
        SetGlobal("gEndPass", "true");
        KXFieldLines lines(b);
        ASSERT_TRUE(lines.Build());
        int32_t x = 0, y = 0;
        lines.GetCharPoint(c.offset, &x, &y);
        KXParagraphLines *paragraph = lines.FindParagraph(c.offset);
        ASSERT_NE(paragraph, nullptr);
        int32_t height = lines.LineHeight(paragraph->lines[0]);
        // Press on a's selection, drag it onto the character in b and stay.
        uint32_t start = 0, end = 0;
        ASSERT_TRUE(a->GetSelectedRange(false, &start, &end, false));
        KXFieldLines linesA(a);
        ASSERT_TRUE(linesA.Build());
        int32_t ax = 0, ay = 0;
        linesA.GetCharPoint(start, &ax, &ay);
        PointerTo(int16_t(ax + 2), int16_t(ay + 3));
        KXmousebuttons = 1;
        KXdispatcher->WindowMouseDown(stack, 1);
        PointerTo(150, 35);
        PointerTo(int16_t(x + 1), int16_t(y + height / 2));
        // The caret is b's, at the character's left, across its line.
        EXPECT_NE(b->state & KXfieldstatedraghover, 0u);
        EXPECT_EQ(KXcursorfield, b);
        EXPECT_TRUE(KXcursorshown);
        EXPECT_EQ(KXcursorrect.x, x);
        EXPECT_LE(KXcursorrect.y, y + 1);
        EXPECT_GE(int32_t(KXcursorrect.y) + KXcursorrect.height, y + height - 1);
        // Back over a (the source), then out of the window: b shows no caret.
        PointerTo(150, 35);
        EXPECT_EQ(b->state & KXfieldstatedraghover, 0u);
        EXPECT_NE(KXcursorfield, b);
        PointerTo(int16_t(x + 1), int16_t(y + height / 2));
        EXPECT_EQ(KXcursorfield, b);
        KXmousebuttons = 0;
        KXdispatcher->WindowMouseUp(stack, 1);
        // The text went in where the caret stood, and the caret went.
        std::string expected = textB;
        expected.insert(c.offset, "world");
        EXPECT_EQ(FieldText("b"), expected);
        EXPECT_EQ(b->state & KXfieldstatedraghover, 0u);
    }
}

// Text another program drags over a field: the field takes it as a move
// only with the alt key held and when the other program allows moving;
// the engine's own rule for control does not apply.
TEST_F(FieldDrag, AnotherProgramsDragMovesOnlyWithAltWhenMovingIsAllowed)
{
    struct Case {
        uint16_t keys;
        uint8_t allowed;
        uint8_t expected;
    };
    const uint8_t copy = KXdragactioncopy, move = KXdragactionmove;
    const Case cases[] = {
        {0, copy | move, copy},
        {KXkeymodifiercontrol, copy | move, copy},
        {KXkeymodifieroption, copy | move, move},
        {KXkeymodifieroption | KXkeymodifiercontrol, copy | move, move},
        {KXkeymodifieroption, copy, copy},
        {0, move, copy},
        {KXkeymodifieroption, move, move},
    };
    const std::string text = "outside";
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "keys " << c.keys << " allowed " << int(c.allowed));
        ASSERT_NO_FATAL_FAILURE(Fill("hello world", "xyz", 1, 1));
        SetGlobal("gAction", "");
        SetGlobal("gDropPass", "true");
        SetGlobal("gEndPass", "true");
        KXLocalPasteboard *offered = KXLocalPasteboard::Create();
        ASSERT_NE(offered, nullptr);
        void *copied = nullptr;
        ASSERT_TRUE(KXMemoryAllocateCopy(text.data(), text.size() + 1, &copied));
        KXSharedBytes *bytes = KXSharedBytesCreateAdopting(static_cast<uint8_t *>(copied), uint32_t(text.size()));
        ASSERT_TRUE(offered->Store(KXtransfertext, bytes));
        KXSharedBytesRelease(bytes);
        ASSERT_FALSE(KXdispatcher->IsInternalDrag());
        KXdragincomingactions = c.allowed;
        KXmodifiers = c.keys;
        KXdispatcher->DragEnter(stack, offered);
        offered->Release();
        uint32_t point = stack->StackToWindowPoint(KXPointPack(195, 130));
        EXPECT_EQ(KXdispatcher->DragMove(stack, KXPointPackedX(point), KXPointPackedY(point)), c.expected);
        EXPECT_EQ(KXcursorfield, b);
        EXPECT_EQ(KXdispatcher->Drop(stack), c.expected);
        KXmodifiers = 0;
        EXPECT_EQ(FieldText("b"), "xyz" + text);
        EXPECT_EQ(b->state & KXfieldstatedraghover, 0u);
        // The pointer goes on between the fields, leaving b.
        PointerTo(150, 70);
    }
    KXdragincomingactions = KXdragactioncopy;
}

// Another program's drag comes in over the field the pointer already
// rests on (an X server tells of no leave when another program's drag takes
// the pointer): the field still hears "dragEnter" and takes the drop; and a
// drag that ends where nothing takes it is refused, whatever the drag
// before it did.
TEST_F(FieldDrag, AnotherProgramsDragEntersTheFieldThePointerRestsOn)
{
    const std::string text = "/tmp/a.txt";
    auto offer = [&text]() {
        KXLocalPasteboard *offered = KXLocalPasteboard::Create();
        void *copied = nullptr;
        EXPECT_TRUE(KXMemoryAllocateCopy(text.data(), text.size() + 1, &copied));
        KXSharedBytes *bytes = KXSharedBytesCreateAdopting(static_cast<uint8_t *>(copied), uint32_t(text.size()));
        EXPECT_TRUE(offered->Store(KXtransferfiles, bytes));
        KXSharedBytesRelease(bytes);
        return offered;
    };
    auto dropAt = [&](int16_t x, int16_t y, uint32_t *moved) {
        KXLocalPasteboard *offered = offer();
        KXdispatcher->DragEnter(stack, offered);
        offered->Release();
        uint32_t point = stack->StackToWindowPoint(KXPointPack(x, y));
        *moved = KXdispatcher->DragMove(stack, KXPointPackedX(point), KXPointPackedY(point));
        return KXdispatcher->Drop(stack);
    };
    ASSERT_NO_FATAL_FAILURE(Fill("hello world", "xyz", 1, 1));
    SetGlobal("gAction", "");
    SetGlobal("gDropPass", "true");
    SetGlobal("gEndPass", "true");
    // The pointer rests on b's text before the drag comes.
    PointerTo(195, 130);
    SetGlobal("gLog", "");
    uint32_t moved = 0;
    EXPECT_EQ(dropAt(195, 130, &moved), KXdragactioncopy);
    EXPECT_EQ(moved, KXdragactioncopy);
    EXPECT_EQ(Global("gLog"), "enter:b,move:b,drop:b:copy,");
    EXPECT_EQ(FieldText("b"), "xyz" + text);
    // Between the fields nothing takes the drop: the copy of the drag
    // before is not this drag's answer.
    SetGlobal("gLog", "");
    EXPECT_EQ(dropAt(150, 70, &moved), KXdragactionnone);
    EXPECT_EQ(moved, KXdragactionnone);
    EXPECT_EQ(Global("gLog").find("drop:"), std::string::npos) << Global("gLog");
    EXPECT_EQ(FieldText("b"), "xyz" + text);
}

// Another program's drag whose data its source does not deliver (gone, or
// too slow): the drop is refused, whether the field reads the data or the
// "dragDrop" handler does, and nothing is pasted; a drop whose data gives
// the field nothing is refused too. The handler hears "dragDrop", and its
// read of the data answers empty with "format not available".
TEST_F(FieldDrag, AnotherProgramsDropThatTakesNothingIsRefused)
{
    struct Case {
        const char *name;
        const char *type;
        const char *bytes;  // null: the source delivers nothing
        bool handled;       // the "dragDrop" handler takes the drop itself
        uint8_t expected;
        std::string text;   // field b afterwards
        std::string read;   // what the handler read, and whether it was told
                            // the data is not available
    };
    const uint8_t copy = KXdragactioncopy, none = KXdragactionnone;
    const Case cases[] = {
        {"text delivered, the field takes it", "UTF8_STRING", "outside", false, copy, "xyzoutside", ""},
        {"text delivered, the handler takes it", "UTF8_STRING", "outside", true, copy, "xyz", "outside|false"},
        {"text not delivered to the field", "UTF8_STRING", nullptr, false, none, "xyz", ""},
        {"text not delivered to the handler", "UTF8_STRING", nullptr, true, none, "xyz", "|true"},
        {"a file list naming no local file", "text/uri-list", "http://example.com/a\r\n", false, none, "xyz", ""},
        {"a file list delivered", "text/uri-list", "file:///tmp/a\r\n", false, copy, "xyz/tmp/a", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Fill("hello world", "xyz", 1, 1));
        SetGlobal("gAction", "");
        SetGlobal("gDropPass", c.handled ? "false" : "true");
        SetGlobal("gDropRead", c.handled ? "true" : "false");
        SetGlobal("gRead", "");
        SetGlobal("gEndPass", "true");
        SetGlobal("gLog", "");
        kxtest::DragSource source;
        if (c.bytes != nullptr)
            source.Offer(c.type, c.bytes);
        else
            source.OfferUndelivered(c.type);
        KXPasteboard *offered = KXDragPasteboardCreate(&source);
        ASSERT_NE(offered, nullptr);
        KXdispatcher->DragEnter(stack, offered);
        offered->Release();
        uint32_t point = stack->StackToWindowPoint(KXPointPack(195, 130));
        EXPECT_EQ(KXdispatcher->DragMove(stack, KXPointPackedX(point), KXPointPackedY(point)), copy);
        EXPECT_EQ(KXdispatcher->Drop(stack), c.expected);
        EXPECT_EQ(KXdragaction, c.expected);
        EXPECT_EQ(Global("gLog"), "enter:b,move:b,drop:b:copy,");
        EXPECT_EQ(Global("gRead"), c.read);
        EXPECT_EQ(FieldText("b"), c.text);
        EXPECT_EQ(b->state & KXfieldstatedraghover, 0u);
        // The drag let go of its data.
        EXPECT_EQ(source.references, 0);
        PointerTo(150, 70);
    }
    SetGlobal("gDropRead", "false");
}

// The same fields in a window of the in-memory window system, which records
// the cursor the window shows.
class FieldDragWindow : public FieldDrag {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(kxtest::InstallMemoryDisplay(&system, &memory, &display));
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("makeFields"));
        a = static_cast<KXField *>(KXdispatcher->FindObjectByName(KXobjecttypefield, "a"));
        b = static_cast<KXField *>(KXdispatcher->FindObjectByName(KXobjecttypefield, "b"));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        window = reinterpret_cast<uintptr_t>(stack->window);
        ASSERT_NE(window, 0u);
    }
    uint32_t Shown() { return KXShimMemoryGetCursor(memory, window); }
    // Another program's text enters the window and moves over b's text.
    void HoverOverB()
    {
        KXLocalPasteboard *offered = KXLocalPasteboard::Create();
        ASSERT_NE(offered, nullptr);
        const std::string text = "outside";
        void *copied = nullptr;
        ASSERT_TRUE(KXMemoryAllocateCopy(text.data(), text.size() + 1, &copied));
        KXSharedBytes *bytes = KXSharedBytesCreateAdopting(static_cast<uint8_t *>(copied), uint32_t(text.size()));
        ASSERT_TRUE(offered->Store(KXtransfertext, bytes));
        KXSharedBytesRelease(bytes);
        KXdispatcher->DragEnter(stack, offered);
        offered->Release();
        uint32_t point = stack->StackToWindowPoint(KXPointPack(150, 130));
        KXdispatcher->DragMove(stack, KXPointPackedX(point), KXPointPackedY(point));
        ASSERT_NE(b->state & KXfieldstatedraghover, 0u);
        ASSERT_EQ(KXcursorfield, b);
    }

    KXShimWindowSystem *system = nullptr;
    KXShimMemoryWindows *memory = nullptr;
    KXWindowDisplay *display = nullptr;
    uintptr_t window = 0;
};

// A drag over a field's text shows the text cursor; leaving the field
// gives the pointer the browse tool's cursor back, while after a drop or a
// double click released there the pointer still over the field's text
// keeps the text cursor until it leaves. The drop caret goes each time.
TEST_F(FieldDragWindow, TheToolsCursorComesBackWhenTheDragLeavesTheField)
{
    enum class End { leave, drop, doubleUp };
    const struct {
        const char *what;
        End end;
    } cases[] = {{"leaving", End::leave}, {"dropping", End::drop}, {"double-up", End::doubleUp}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Fill("hello world", "xyz", 1, 1));
        SetGlobal("gAction", "");
        SetGlobal("gDropPass", "true");
        EXPECT_EQ(Shown(), uint32_t(KXIDC_HAND));
        ASSERT_NO_FATAL_FAILURE(HoverOverB());
        EXPECT_EQ(Shown(), uint32_t(KXIDC_IBEAM));
        switch (c.end) {
        case End::leave:
            PointerTo(150, 70);
            KXdispatcher->DragLeave(stack);
            break;
        case End::drop:
            KXdispatcher->Drop(stack);
            EXPECT_EQ(FieldText("b"), "xyzoutside");
            break;
        case End::doubleUp:
            EXPECT_TRUE(b->DoubleUp(1));
            break;
        }
        uint32_t overText = c.end == End::leave ? uint32_t(KXIDC_HAND) : uint32_t(KXIDC_IBEAM);
        EXPECT_EQ(Shown(), overText);
        EXPECT_EQ(b->state & KXfieldstatedraghover, 0u);
        // The drop caret is gone; a field the drop focused shows its own.
        EXPECT_TRUE(KXcursorfield != b || (b->state & KXfieldstatefocused) != 0);
        if (c.end == End::doubleUp) {
            // The drag itself ends with the release.
            KXdispatcher->Drop(stack);
            EXPECT_EQ(Shown(), overText);
        }
        PointerTo(150, 70);
        EXPECT_EQ(Shown(), uint32_t(KXIDC_HAND));
    }
}

}  // namespace
