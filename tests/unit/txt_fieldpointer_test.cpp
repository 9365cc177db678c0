// The pointer's shape over fields, as the window of the in-memory window
// system shows it: the text cursor over an unlocked field's text, the
// arrow over its selected text (after moves, at the end of a mouse
// selection and after a drop), the browse tool's hand over a locked field
// and away from the fields; the stack's cursor applied again keeps the
// shape, and a field that closes under the pointer lets it go.
#include "foundation/fnd_memory.h"
#include "media/med_imagedata.h"
#include "objects/obj_dragdrop.h"
#include "objects/obj_mousestate.h"
#include "platform/shim/shim_memwindows.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_windowdisplay.h"
#include "tests/support/engine_stack.h"
#include "tests/support/memory_display.h"
#include "text/layout/txt_fieldlines.h"
#include "text/txt_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *const kScript = "on makeFields\n"
                            "  create card\n"
                            "  create field \"t\"\n"
                            "  set the rect of field \"t\" to 10,10,200,40\n"
                            "  create field \"locked\"\n"
                            "  set the rect of field \"locked\" to 10,100,200,130\n"
                            "  set the lockText of field \"locked\" to true\n"
                            "  put \"hello world\" into field \"t\"\n"
                            "  put \"hello world\" into field \"locked\"\n"
                            "  go stack \"enginetest\"\n"
                            "  go to last card\n"
                            "end makeFields\n"
                            "on selectHello\n"
                            "  select char 1 to 5 of field \"t\"\n"
                            "end selectHello\n"
                            "on leaveCard\n"
                            "  create card\n"
                            "end leaveCard\n";

// Where the pointer goes, and the cursor the window shows then.
enum Where { kOverT, kOverLocked, kAway };

class FieldPointer : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(kxtest::InstallMemoryDisplay(&system, &memory, &display));
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("makeFields"));
        t = static_cast<KXField *>(KXdispatcher->FindObjectByName(KXobjecttypefield, "t"));
        locked = static_cast<KXField *>(KXdispatcher->FindObjectByName(KXobjecttypefield, "locked"));
        ASSERT_NE(t, nullptr);
        ASSERT_NE(locked, nullptr);
        window = reinterpret_cast<uintptr_t>(stack->window);
        ASSERT_NE(window, 0u);
    }
    uint32_t Shown() { return KXShimMemoryGetCursor(memory, window); }
    // The pointer moves onto the left part of a character of a field, where
    // the field's layout puts it.
    void PointerOnChar(KXField *field, uint32_t offset)
    {
        KXFieldLines lines(field);
        ASSERT_TRUE(lines.Build());
        int32_t x = 0, y = 0;
        lines.GetCharPoint(offset, &x, &y);
        PointerTo(int16_t(x + 1), int16_t(y + 4));
    }
    std::string Selected()
    {
        uint32_t start = 0, end = 0;
        if (!t->GetSelectedRange(false, &start, &end, false))
            return "none";
        return std::to_string(start) + "-" + std::to_string(end);
    }

    KXShimWindowSystem *system = nullptr;
    KXShimMemoryWindows *memory = nullptr;
    KXWindowDisplay *display = nullptr;
    uintptr_t window = 0;
    KXField *t = nullptr;
    KXField *locked = nullptr;
};

TEST_F(FieldPointer, TheArrowShowsOverTheSelectionAndTheTextCursorOverOtherText)
{
    ASSERT_NO_FATAL_FAILURE(Call("selectHello"));
    ASSERT_EQ(Selected(), "0-5");
    EXPECT_EQ(Shown(), uint32_t(KXIDC_HAND));
    const struct {
        const char *what;
        Where where;
        uint32_t offset;  // the character under the pointer
        uint32_t shown;
        uint16_t holds;   // the text-cursor holds meanwhile
    } cases[] = {
        {"on the selection", kOverT, 2, KXIDC_ARROW, 1},
        {"on text after it", kOverT, 8, KXIDC_IBEAM, 1},
        {"on its first character", kOverT, 0, KXIDC_ARROW, 1},
        {"on the blank after it", kOverT, 5, KXIDC_IBEAM, 1},
        {"on its last character", kOverT, 4, KXIDC_ARROW, 1},
        {"away from the fields", kAway, 0, KXIDC_HAND, 0},
        {"on a locked field's text", kOverLocked, 2, KXIDC_HAND, 0},
        {"back on unselected text", kOverT, 7, KXIDC_IBEAM, 1},
        {"from there onto the locked field", kOverLocked, 7, KXIDC_HAND, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.where == kAway)
            PointerTo(150, 70);
        else
            ASSERT_NO_FATAL_FAILURE(PointerOnChar(c.where == kOverT ? t : locked, c.offset));
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(KXtextcursorholds, c.holds);
        // The stack's cursor applied again stays what the pointer shows.
        stack->ResetCursor(true);
        EXPECT_EQ(Shown(), c.shown);
    }
    // A field that closes under the pointer gives the text cursor up.
    ASSERT_NO_FATAL_FAILURE(PointerOnChar(t, 8));
    ASSERT_EQ(KXtextcursorholds, 1);
    ASSERT_NO_FATAL_FAILURE(Call("leaveCard"));
    EXPECT_EQ(t->openCount, 0u);
    EXPECT_EQ(KXtextcursorholds, 0);
    EXPECT_EQ(Shown(), uint32_t(KXIDC_HAND));
}

// A mouse selection ends with the shape of what lies under the pointer:
// the text cursor beside the selection, the arrow on it.
TEST_F(FieldPointer, AMouseSelectionEndsShowingWhetherThePointerIsOnIt)
{
    const struct {
        uint32_t from, to;  // pressed on, released on (one double click)
        bool twice;
        const char *selected;
        uint32_t shown;
    } cases[] = {
        {0, 4, false, "0-4", KXIDC_IBEAM},   // released on the character after it
        {8, 2, false, "2-8", KXIDC_ARROW},   // dragged back: released on its first
        {8, 8, true, "6-11", KXIDC_ARROW},   // the word double-clicked
        {3, 3, false, "3-3", KXIDC_IBEAM},   // a click leaves only a caret
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << (c.twice ? " twice" : ""));
        ASSERT_NO_FATAL_FAILURE(PointerOnChar(t, c.from));
        KXmousebuttons = 1;
        KXdispatcher->WindowMouseDown(stack, 1);
        ASSERT_NO_FATAL_FAILURE(PointerOnChar(t, c.to));
        KXmousebuttons = 0;
        KXdispatcher->WindowMouseUp(stack, 1);
        if (c.twice) {
            KXmousebuttons = 1;
            stack->DoubleDown(1);
            KXmousebuttons = 0;
            stack->DoubleUp(1);
        }
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(Shown(), c.shown);
        // Away from the field the browse tool's hand comes back.
        PointerTo(150, 70);
        EXPECT_EQ(Shown(), uint32_t(KXIDC_HAND));
        EXPECT_EQ(KXtextcursorholds, 0);
    }
}

// Text another program drops on the field is selected where it went: the
// pointer resting on it shows the arrow at once, and the text cursor when
// it moves off it.
TEST_F(FieldPointer, TextDroppedUnderThePointerShowsTheArrow)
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
    // Over "world": the drop goes before its first character.
    ASSERT_NO_FATAL_FAILURE(PointerOnChar(t, 6));
    ASSERT_NE(t->state & KXfieldstatedraghover, 0u);
    EXPECT_EQ(Shown(), uint32_t(KXIDC_IBEAM));
    KXdispatcher->Drop(stack);
    KXWorkValue w;
    ASSERT_TRUE(t->ExportText(0, w));
    EXPECT_EQ(std::string(w.GetText().data, w.GetText().length), "hello outsideworld");
    EXPECT_EQ(Selected(), "6-13");
    EXPECT_EQ(Shown(), uint32_t(KXIDC_ARROW));
    ASSERT_NO_FATAL_FAILURE(PointerOnChar(t, 2));
    EXPECT_EQ(Shown(), uint32_t(KXIDC_IBEAM));
    PointerTo(150, 70);
    EXPECT_EQ(Shown(), uint32_t(KXIDC_HAND));
    EXPECT_EQ(KXtextcursorholds, 0);
}

}  // namespace
