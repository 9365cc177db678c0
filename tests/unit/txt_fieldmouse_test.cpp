// Double and triple clicks in a field, which no script command makes: the
// second press of a double click selects the word under the pointer (or a
// blank alone), the third press of a triple click the whole line with its
// break, and the selection drawn shows its hilite where the field's own
// layout puts the characters. Points come from the field's layout.
#include "commands/cmd_inputprops.h"
#include "foundation/fnd_memory.h"
#include "graphics/library/gfx_region.h"
#include "media/med_imagedata.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_screen.h"
#include "objects/obj_tool.h"
#include "platform/windows/win_transfer.h"
#include "services/svc_clock.h"
#include "script/scr_errorlist.h"
#include "tests/support/script_text.h"
#include "tests/support/control_draw.h"
#include "text/layout/txt_fieldlines.h"
#include "text/txt_field.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *const kText = "alpha beta gamma\ndelta epsilon";

class FieldMouse : public kxtest::ControlDrawTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ControlDrawTest::SetUp());
        KXcurrenttool = KXtoolbrowse;
        KXmodifiers = 0;
        KXtripleclick = false;
        stack->rect = KXRectangle{0, 0, 300, 120};
        stack->openCount = 1;
        stack->flags |= KXstackflagvisible;
        field = Place(new KXField, KXRectangle{10, 10, 280, 100});
        field->flags |= KXobjectflagtraversal;
        ASSERT_TRUE(field->SetText(0, KXStringRef(kText, uint32_t(std::strlen(kText)))));
    }
    void TearDown() override
    {
        KXtripleclick = false;
        KXmousebuttons = 0;
        stack->openCount = 0;
        kxtest::ControlDrawTest::TearDown();
    }
    // A point inside the character at a text offset, from the layout.
    void PointOf(uint32_t offset, int16_t *x, int16_t *y)
    {
        KXFieldLines lines(field);
        ASSERT_TRUE(lines.Build());
        int32_t cx = 0, cy = 0;
        lines.GetCharPoint(offset, &cx, &cy);
        *x = int16_t(cx + 1);
        *y = int16_t(cy + 3);
    }
    void Press(int16_t x, int16_t y, bool twice)
    {
        KXmousex = x;
        KXmousey = y;
        stack->MouseMove(x, y);
        KXmousebuttons = 1;
        if (twice)
            stack->DoubleDown(1);
        else
            stack->MouseDown(1);
        KXmousebuttons = 0;
        if (twice)
            stack->DoubleUp(1);
        else
            stack->MouseUp(1);
    }
    // The band of the paragraphs from the one holding text offset from to
    // the one holding to, across the text rectangle.
    KXRectangle Band(uint32_t from, uint32_t to)
    {
        KXFieldLines lines(field);
        EXPECT_TRUE(lines.Build());
        KXParagraphLines *first = lines.FindParagraph(from);
        KXParagraphLines *last = lines.FindParagraph(to);
        EXPECT_TRUE(first != nullptr && last != nullptr);
        if (first == nullptr || last == nullptr)
            return KXRectangle{0, 0, 0, 0};
        int32_t ox = 0, oy = 0;
        KXFieldLines::GetTextOrigin(field, &ox, &oy);
        KXRectangle text = field->GetTextRect();
        return KXRectangleIntersect(KXRectangleFromEdges(text.x, oy + first->top, text.x + text.width,
                                                         oy + last->top + last->height),
                                    text);
    }
    // The first text offset of a line (from 0).
    uint32_t LineStart(uint32_t line)
    {
        KXFieldLines lines(field);
        EXPECT_TRUE(lines.Build());
        EXPECT_LT(line, lines.GetParagraphs().size());
        return line < lines.GetParagraphs().size() ? lines.GetParagraphs()[line].offset : 0;
    }
    // A tall field of 30 short lines on a stack opened in its own window
    // (which takes the update region); redraws are held back.
    void OpenLongField()
    {
        stack->rect = KXRectangle{0, 0, 300, 420};
        field->rect = KXRectangle{10, 10, 280, 400};
        std::string text;
        for (int i = 0; i < 30; i++)
            text += "line " + std::to_string(i) + "\n";
        ASSERT_TRUE(field->SetText(0, KXStringRef(text.data(), uint32_t(text.size()))));
        stack->openCount = 0;
        stack->flags |= KXobjectflagvisible;
        ASSERT_EQ(stack->OpenAs(stack->rect, KXstackmodetoplevel, nullptr, 0, 0), 1);
        KXredrawsuspended++;
    }
    void CloseLongField()
    {
        KXredrawsuspended--;
        stack->Close();
        stack->openCount = 1;
    }
    // The rectangles of the update region, which is emptied.
    std::vector<KXRectangle> TakeMarked()
    {
        std::vector<KXRectangle> rects;
        KXGfxRegion *region = stack->view.updateRegion;
        if (region == nullptr)
            return rects;
        KXGfxRegionIterate(
            region,
            [](void *user, const KXGfxIntRect &r) {
                static_cast<std::vector<KXRectangle> *>(user)->push_back(
                    KXRectangleFromEdges(r.x, r.y, int64_t(r.x) + r.width, int64_t(r.y) + r.height));
                return true;
            },
            &rects);
        KXGfxRegionSetEmpty(region);
        return rects;
    }
    // The pointer moves with the button held onto a character.
    void DragTo(uint32_t offset)
    {
        int16_t x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(PointOf(offset, &x, &y));
        KXmousex = x;
        KXmousey = y;
        stack->MouseMove(x, y);
    }
    std::string Selected()
    {
        uint32_t start = 0, end = 0;
        if (!field->GetSelectedRange(false, &start, &end, false))
            return "none";
        return std::to_string(start) + "-" + std::to_string(end);
    }
    KXField *field = nullptr;
};

TEST_F(FieldMouse, ADoubleClickSelectsTheWordAndATripleClickTheLine)
{
    struct Case {
        uint32_t offset;   // the character pressed
        const char *word;  // the selection after the double click
        const char *line;  // and after the triple click
    };
    const Case cases[] = {
        {6, "6-10", "0-17"},    // "beta"
        {8, "6-10", "0-17"},    // inside it
        {5, "5-6", "0-17"},     // the blank before it: the blank alone
        {0, "0-5", "0-17"},     // "alpha" at the start
        {20, "17-22", "17-30"}, // "delta"; the last line has no break
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        int16_t x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(PointOf(c.offset, &x, &y));
        Press(x, y, false);
        EXPECT_EQ(Selected(), std::to_string(c.offset) + "-" + std::to_string(c.offset));
        Press(x, y, true);
        EXPECT_EQ(Selected(), c.word);
        KXtripleclick = true;
        Press(x, y, false);
        KXtripleclick = false;
        EXPECT_EQ(Selected(), c.line);
    }
}

TEST_F(FieldMouse, ALockedFieldSelectsNoWordOnADoubleClick)
{
    field->flags |= KXfieldflaglocktext;
    int16_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(PointOf(7, &x, &y));
    Press(x, y, false);
    std::string single = Selected();
    Press(x, y, true);
    EXPECT_EQ(Selected(), single);
}

TEST_F(FieldMouse, TheSelectedWordShowsItsHilite)
{
    int16_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(PointOf(7, &x, &y));
    Press(x, y, false);
    Press(x, y, true);
    ASSERT_EQ(Selected(), "6-10");
    const std::vector<uint32_t> &drawn = DrawCard(300, 120);
    WritePng("field_double_click_word");
    // Across the word's band the hilite colour differs from the field's
    // ground beside the word; compare a column inside the word with one
    // right of the line's text.
    KXFieldLines lines(field);
    ASSERT_TRUE(lines.Build());
    float left = 0, right = 0;
    ASSERT_TRUE(lines.GetRangeExtent(6, 10, &left, &right));
    int32_t ox = 0, oy = 0;
    KXFieldLines::GetTextOrigin(field, &ox, &oy);
    int mid = int(ox + (left + right) / 2);
    int row = y;
    uint32_t inWord = 0, outside = 0;
    int hiliteRows = 0;
    for (int dy = -3; dy <= 3; dy++) {
        inWord = drawn[size_t(row + dy) * 300 + size_t(mid)];
        outside = drawn[size_t(row + dy) * 300 + 250];
        // Text strokes may cross the column; a row of hilite differs from
        // the ground outside.
        if (inWord != outside)
            hiliteRows++;
    }
    EXPECT_GE(hiliteRows, 5);
}

TEST_F(FieldMouse, AClickShowsTheCaretWhereTheLayoutPutsIt)
{
    int16_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(PointOf(11, &x, &y));
    Press(x, y, false);
    ASSERT_EQ(Selected(), "11-11");
    const std::vector<uint32_t> &drawn = DrawCard(300, 120);
    WritePng("field_click_caret");
    // The caret stands at the left edge of "gamma"; the column just left
    // of the glyph is the caret's on most rows of the line.
    KXFieldLines lines(field);
    ASSERT_TRUE(lines.Build());
    int32_t cx = 0, cy = 0;
    lines.GetCharPoint(11, &cx, &cy);
    int dark = 0;
    for (int row = cy + 2; row < cy + 12; row++)
        for (int dx = -1; dx <= 0; dx++) {
            uint32_t pixel = drawn[size_t(row) * 300 + size_t(cx + dx)];
            if ((pixel & 0xFF) < 0x40 && ((pixel >> 8) & 0xFF) < 0x40 && ((pixel >> 16) & 0xFF) < 0x40) {
                dark++;
                break;
            }
        }
    EXPECT_GE(dark, 8);
}

TEST_F(FieldMouse, TheWheelScrollsByAPartOfTheContentOnlyWithItsScrollbar)
{
    std::string text;
    for (int i = 1; i <= 40; i++)
        text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(field->SetText(0, KXStringRef(text.data(), uint32_t(text.size()))));
    const uint32_t kWheelDown = 0xFF1C, kWheelUp = 0xFF1D;
    field->KeyDown("", kWheelDown);
    EXPECT_EQ(field->vScroll, 0) << "no vertical scrollbar";
    field->flags |= KXfieldflagvscrollbar;
    int32_t step = KXFieldLines::GetContentHeight(field) * 15 / 100;
    ASSERT_GT(step, 0);
    field->KeyDown("", kWheelDown);
    EXPECT_EQ(field->vScroll, step);
    field->KeyDown("", kWheelDown);
    EXPECT_EQ(field->vScroll, 2 * step);
    // Shift turns the wheel sideways, where the narrow text cannot move.
    KXmodifiers = KXkeymodifiershift;
    field->KeyDown("", kWheelDown);
    KXmodifiers = 0;
    EXPECT_EQ(field->vScroll, 2 * step);
    EXPECT_EQ(field->hScroll, 0);
    for (int i = 0; i < 5; i++)
        field->KeyDown("", kWheelUp);
    EXPECT_EQ(field->vScroll, 0);
    // Far down the scroll stops where the last line shows.
    for (int i = 0; i < 100; i++)
        field->KeyDown("", kWheelDown);
    int32_t hLimit = 0, vLimit = 0;
    field->GetScrollLimits(&hLimit, &vLimit);
    EXPECT_GT(vLimit, 0);
    EXPECT_EQ(field->vScroll, vLimit);
}


// A display whose window-system selection holds a text, as another program
// offers it.
class SelectionDisplay : public KXDisplay {
public:
    std::string offered;
    KXPasteboard *GetSelection() override
    {
        if (offered.empty())
            return nullptr;
        KXLocalPasteboard *pasteboard = KXLocalPasteboard::Create();
        void *copy = nullptr;
        if (pasteboard == nullptr || !KXMemoryAllocateCopy(offered.data(), offered.size() + 1, &copy))
            return pasteboard;
        KXSharedBytes *bytes = KXSharedBytesCreateAdopting(static_cast<uint8_t *>(copy), uint32_t(offered.size()));
        pasteboard->Store(KXtransfertext, bytes);
        KXSharedBytesRelease(bytes);
        return pasteboard;
    }
};

// The middle button pastes the selection's text where it is released, as
// typed text: a short text goes through "keyDown" one character at a time
// (a character a handler takes stays out); a locked field, or a selection
// without text, gets "mouseUp" with 2 instead.
TEST_F(FieldMouse, TheMiddleButtonPastesTheSelectionWhereItIsReleased)
{
    SelectionDisplay selection;
    // The fixture's display comes back however the test ends.
    struct Restore {
        KXDisplay *display;
        bool channels;
        ~Restore()
        {
            if (channels)
                KXTransferChannelsFree();
            KXdisplay = display;
        }
    } restore{display, KXselectiondata == nullptr};
    KXdisplay = &selection;
    if (restore.channels) {
        ASSERT_TRUE(KXTransferChannelsCreate());
    }
    const char *script = "on keyDown k\n  if k is \"Q\" then exit keyDown\n  pass keyDown\nend keyDown\n"
                         "on mouseUp b\n  global gLog\n  put \"up\" && b after gLog\nend mouseUp\n";
    ASSERT_TRUE(KXCStringClone(script, &field->script));
    ASSERT_TRUE(field->ParseScript(false, true)) << kxtest::Str(*KXparseerrors);
    struct Case {
        const char *offered;  // the selection's text
        uint32_t at;          // the character released over
        bool locked;
        std::string text;     // the field's first line afterwards
        uint32_t caret;       // where the cursor is left
        const char *log;
    };
    const std::string longer(40, 'z');
    const Case cases[] = {
        {"XY", 6, false, "alpha XYbeta gamma", 8, ""},
        {"aQb", 0, false, "abalpha beta gamma", 2, ""},
        {longer.c_str(), 15, false, "alpha beta gamm" + longer + "a", 55, ""},
        {"", 6, false, "alpha beta gamma", UINT32_MAX, "up 2"},
        {"XY", 6, true, "alpha beta gamma", UINT32_MAX, "up 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offered);
        ASSERT_TRUE(field->SetText(0, KXStringRef(kText, uint32_t(std::strlen(kText)))));
        field->ClearSelection(true, false);
        field->flags = c.locked ? field->flags | KXfieldflaglocktext : field->flags & ~KXfieldflaglocktext;
        selection.offered = c.offered;
        log->value.AssignText(KXStringRef("", 0));
        int16_t x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(PointOf(c.at, &x, &y));
        KXmousex = x;
        KXmousey = y;
        stack->MouseMove(x, y);
        KXmousebuttons = 2;
        stack->MouseDown(2);
        KXmousebuttons = 0;
        stack->MouseUp(2);
        KXWorkValue text;
        ASSERT_TRUE(field->ExportText(0, text));
        std::string all(text.GetText().data, text.GetText().length);
        EXPECT_EQ(all.substr(0, all.find('\n')), c.text);
        uint32_t start = 0, end = 0;
        if (c.caret == UINT32_MAX) {
            EXPECT_FALSE(field->GetSelectedRange(false, &start, &end, false));
        } else {
            ASSERT_TRUE(field->GetSelectedRange(false, &start, &end, false));
            EXPECT_EQ(start, c.caret);
            EXPECT_EQ(end, c.caret);
        }
        EXPECT_EQ(kxtest::VariableText(log), c.log);
    }
}


// The focused field's text cursor blinks on its timer: each time it is due
// the cursor goes or comes back, and the timer comes again; with the focus
// gone nothing more is due.
TEST_F(FieldMouse, TheCursorBlinksWhileTheFieldHasTheFocus)
{
    int16_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(PointOf(3, &x, &y));
    Press(x, y, false);
    ASSERT_EQ(Selected(), "3-3");
    ASSERT_EQ(KXcursorfield, field);
    EXPECT_TRUE(KXcursorshown);
    double now = KXTimeNow() + 1.0;
    for (bool shown : {false, true, false}) {
        double next = now + 100;
        ASSERT_TRUE(display->HandlePendingMessages(&now, &next, true));
        EXPECT_EQ(KXcursorfield == field && KXcursorshown, shown);
        now += 1.0;
    }
    field->KeyFocusOut();
    double next = now + 100;
    EXPECT_FALSE(display->HandlePendingMessages(&now, &next, true));
}

// The blink's pace is the blinkRate global property: the focus starts the
// timer that far ahead, and each blink, which shows or hides the cursor,
// schedules the next one as far again; a rate below 2 blinks every
// millisecond. With the focus gone no blink is pending.
TEST_F(FieldMouse, TheCursorBlinksAtTheBlinkRate)
{
    const uint16_t saved = KXblinkrate;
    struct Restore {
        uint16_t rate;
        ~Restore() { KXblinkrate = rate; }
    } restore{saved};
    ASSERT_TRUE(KXCStringClone("on setBlink r\n  set the blinkRate to r\nend setBlink\n", &field->script));
    ASSERT_TRUE(field->ParseScript(false, true)) << kxtest::Str(*KXparseerrors);
    KXName *setBlink = nullptr;
    ASSERT_TRUE(KXNameCreate("setBlink", &setBlink));
    struct Release {
        KXName *name;
        ~Release() { KXNameRelease(name); }
    } release{setBlink};
    struct Case {
        const char *set;  // what the script sets, nullptr for the default
        double seconds;   // between blinks
    };
    const Case cases[] = {{nullptr, 0.600}, {"250", 0.250}, {"1500", 1.500}, {"0", 0.001}};
    // The due time of the field's pending blink; a failure when there is not
    // exactly one.
    auto blinkDue = [this](double *due) {
        int found = 0;
        for (uint32_t i = 0; i < display->GetPendingMessageCount(); i++) {
            const KXPendingMessage &entry = display->GetPendingMessage(i);
            if (entry.target == field && KXNameIsEqualTo(entry.name, KXnameinternal, true)) {
                *due = entry.due;
                found++;
            }
        }
        ASSERT_EQ(found, 1);
    };
    const double slack = 1e-6;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set == nullptr ? "default" : c.set);
        if (c.set != nullptr) {
            ASSERT_EQ(field->SendMessageText1(setBlink, kxtest::Ref(c.set)), KXstatusdone);
        }
        double before = KXTimeNow();
        field->KeyFocusIn();
        double after = KXTimeNow();
        field->SelectRange(3, 3, false, true);
        ASSERT_EQ(Selected(), "3-3");
        ASSERT_EQ(KXcursorfield, field);
        EXPECT_TRUE(KXcursorshown);
        double due = 0;
        ASSERT_NO_FATAL_FAILURE(blinkDue(&due));
        EXPECT_GE(due, before + c.seconds - slack);
        EXPECT_LE(due, after + c.seconds + slack);
        for (bool shown : {false, true, false}) {
            // Not a moment early, then once it is due.
            double now = due - 0.0005, next = now + 100;
            if (c.seconds > 0.01) {
                EXPECT_FALSE(display->HandlePendingMessages(&now, &next, true));
            }
            now = due;
            next = now + 100;
            before = KXTimeNow();
            ASSERT_TRUE(display->HandlePendingMessages(&now, &next, true));
            after = KXTimeNow();
            EXPECT_EQ(KXcursorfield == field && KXcursorshown, shown);
            ASSERT_NO_FATAL_FAILURE(blinkDue(&due));
            EXPECT_GE(due, before + c.seconds - slack);
            EXPECT_LE(due, after + c.seconds + slack);
        }
        field->KeyFocusOut();
        EXPECT_FALSE(KXcursorfield == field && KXcursorshown);
        double now = due + 10, next = now + 100;
        EXPECT_FALSE(display->HandlePendingMessages(&now, &next, true));
        EXPECT_EQ(display->GetPendingMessageCount(), 0u);
    }
}

// What a selection change does shows on the screen: the hilite marks the
// field for redraw when it comes and when it goes, and the caret marks the
// places it leaves and comes to, and the place it leaves with the focus.
TEST_F(FieldMouse, TheSelectionAndTheCaretAskToBeDrawn)
{
    stack->openCount = 0;
    stack->flags |= KXobjectflagvisible;
    ASSERT_EQ(stack->OpenAs(stack->rect, KXstackmodetoplevel, nullptr, 0, 0), 1);
    KXredrawsuspended++;
    auto marked = [this]() {
        const KXGfxIntBounds *b =
            stack->view.updateRegion != nullptr && !KXGfxRegionIsEmpty(stack->view.updateRegion)
                ? KXGfxRegionGetBounds(stack->view.updateRegion)
                : nullptr;
        std::string text = b == nullptr ? "none"
                                        : std::to_string(b->left) + "," + std::to_string(b->top) + "," +
                                              std::to_string(b->right) + "," + std::to_string(b->bottom);
        if (stack->view.updateRegion != nullptr)
            KXGfxRegionSetEmpty(stack->view.updateRegion);
        return text;
    };
    auto edges = [](const KXRectangle &r) {
        return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.x + r.width) + "," +
               std::to_string(r.y + r.height);
    };
    int16_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(PointOf(3, &x, &y));
    Press(x, y, false);
    ASSERT_EQ(Selected(), "3-3");
    ASSERT_EQ(KXcursorfield, field);
    KXRectangle first = KXcursorrect;
    marked();
    // The caret moved: its old place and its new one.
    field->SelectRange(12, 12, false, true);
    KXRectangle second = KXcursorrect;
    ASSERT_NE(first.x, second.x);
    KXRectangle both = {first.x, std::min(first.y, second.y), uint16_t(second.x + second.width - first.x),
                        uint16_t(std::max(first.y + first.height, second.y + second.height) -
                                 std::min(first.y, second.y))};
    EXPECT_EQ(marked(), edges(both));
    // A hilite comes and changes: the field is drawn again each time.
    const uint32_t ranges[][2] = {{2, 9}, {4, 9}};
    for (const auto &range : ranges) {
        field->SelectRange(range[0], range[1], false, true);
        EXPECT_EQ(marked(), edges(field->rect)) << range[0] << "-" << range[1];
    }
    // It goes: the line it lay on is drawn again, and the caret's places.
    KXRectangle before = KXcursorrect;
    field->SelectRange(4, 4, false, true);
    ASSERT_EQ(Selected(), "4-4");
    EXPECT_EQ(marked(), edges(KXRectangleUnion(Band(0, 0), KXRectangleUnion(before, KXcursorrect))));
    // The focus gone, the caret leaves its place.
    KXRectangle last = KXcursorrect;
    field->KeyFocusOut();
    EXPECT_NE(KXcursorfield, field);
    EXPECT_EQ(marked(), edges(last));
    KXredrawsuspended--;
    stack->Close();
    stack->openCount = 1;
}

}  // namespace

// While the button is held with the pointer below a long field, the field
// scrolls on its timer and the selection's end follows into the new lines;
// the release stops it.
TEST_F(FieldMouse, ASelectionDraggedBelowTheFieldScrollsItOnATimer)
{
    std::string text;
    for (int i = 0; i < 40; i++)
        text += "line " + std::to_string(i) + "\n";
    ASSERT_TRUE(field->SetText(0, KXStringRef(text.data(), uint32_t(text.size()))));
    int16_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(PointOf(3, &x, &y));
    KXmousex = x;
    KXmousey = y;
    stack->MouseMove(x, y);
    KXmousebuttons = 1;
    stack->MouseDown(1);
    ASSERT_EQ(Selected(), "3-3");
    // Only the auto-scroll timer is watched here.
    KXdisplay->CancelMessage(field, KXnameinternal);
    KXRectangle area = field->GetTextRect();
    KXmousey = int16_t(area.y + area.height + 10);
    int32_t lastScroll = field->vScroll;
    uint32_t lastEnd = 3;
    double now = KXTimeNow() + 1.0;
    for (int tick = 0; tick < 3; tick++) {
        SCOPED_TRACE(tick);
        double next = now + 100;
        ASSERT_TRUE(display->HandlePendingMessages(&now, &next, true));
        EXPECT_GT(field->vScroll, lastScroll);
        uint32_t start = 0, end = 0;
        ASSERT_TRUE(field->GetSelectedRange(false, &start, &end, false));
        EXPECT_EQ(start, 3u);
        EXPECT_GT(end, lastEnd);
        // The end of the selection shows in the text rectangle.
        KXFieldLines lines(field);
        ASSERT_TRUE(lines.Build());
        int32_t cx = 0, cy = 0;
        lines.GetCharPoint(end, &cx, &cy);
        EXPECT_GE(cy, area.y);
        EXPECT_LT(cy, area.y + area.height);
        lastScroll = field->vScroll;
        lastEnd = end;
        now += 1.0;
    }
    KXmousebuttons = 0;
    stack->MouseUp(1);
    double next = now + 100;
    EXPECT_FALSE(display->HandlePendingMessages(&now, &next, true));
    EXPECT_EQ(field->vScroll, lastScroll);
}

namespace {

bool Contains(const KXRectangle &outer, const KXRectangle &inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// Whether every pixel of the rectangle lies in one of the rectangles.
bool Covers(const std::vector<KXRectangle> &rects, const KXRectangle &r)
{
    for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++) {
            bool inside = false;
            for (const KXRectangle &one : rects)
                inside = inside || KXRectangleContainsPoint(one, x, y);
            if (!inside)
                return false;
        }
    return true;
}

std::string Edges(const KXRectangle &r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.x + r.width) + "," +
           std::to_string(r.y + r.height);
}

}  // namespace

// While a selection follows the pointer in a long field only the band of
// lines from the selection's old moving end to its new one asks to be
// drawn again (with the caret's old and new places), in either direction
// and across the anchor.
TEST_F(FieldMouse, ADragRedrawsOnlyTheLinesBetweenTheOldAndTheNewEnd)
{
    ASSERT_NO_FATAL_FAILURE(OpenLongField());
    int16_t x = 0, y = 0;
    uint32_t anchor = LineStart(3) + 2;
    ASSERT_NO_FATAL_FAILURE(PointOf(anchor, &x, &y));
    KXmousex = x;
    KXmousey = y;
    stack->MouseMove(x, y);
    KXmousebuttons = 1;
    stack->MouseDown(1);
    ASSERT_EQ(Selected(), std::to_string(anchor) + "-" + std::to_string(anchor));
    TakeMarked();
    const struct {
        uint32_t line;         // dragged to the third character of this line
        uint32_t first, last;  // the lines drawn again
        bool none;             // the pointer did not move: nothing is drawn
    } cases[] = {{6, 3, 6, false}, {9, 6, 9, false}, {4, 4, 9, false}, {1, 1, 4, false}, {1, 1, 1, true}};
    KXRectangle text = field->GetTextRect();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        KXRectangle caretBefore = KXcursorrect;
        ASSERT_NO_FATAL_FAILURE(DragTo(LineStart(c.line) + 2));
        uint32_t end = LineStart(c.line) + 2;
        EXPECT_EQ(Selected(), std::to_string(std::min(anchor, end)) + "-" + std::to_string(std::max(anchor, end)));
        ASSERT_EQ(KXcursorfield, field);
        std::vector<KXRectangle> marked = TakeMarked();
        if (c.none) {
            EXPECT_TRUE(marked.empty());
            continue;
        }
        ASSERT_FALSE(marked.empty());
        KXRectangle bounds = marked[0];
        for (const KXRectangle &r : marked)
            bounds = KXRectangleUnion(bounds, r);
        KXRectangle band = Band(LineStart(c.first), LineStart(c.last));
        KXRectangle allowed = KXRectangleUnion(band, KXRectangleUnion(caretBefore, KXcursorrect));
        EXPECT_TRUE(Covers(marked, band)) << Edges(bounds) << " misses some of the band " << Edges(band);
        EXPECT_TRUE(Contains(allowed, bounds)) << Edges(bounds) << " beyond " << Edges(allowed);
        EXPECT_LT(bounds.height, text.height / 2);
    }
    KXmousebuttons = 0;
    stack->MouseUp(1);
    CloseLongField();
}

// What the window shows after a drag, drawn again only inside the region
// the drag marked over the drawing from before it, is what a fresh drawing
// of the whole card shows; every pixel that changed lies in the region.
TEST_F(FieldMouse, ADragRedrawnOnlyWhereItMarkedEqualsAWholeDrawing)
{
    ASSERT_NO_FATAL_FAILURE(OpenLongField());
    int16_t x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(PointOf(LineStart(5) + 2, &x, &y));
    KXmousex = x;
    KXmousey = y;
    stack->MouseMove(x, y);
    KXmousebuttons = 1;
    stack->MouseDown(1);
    ASSERT_NO_FATAL_FAILURE(DragTo(LineStart(8) + 3));
    const std::vector<uint32_t> before = DrawCard(300, 420);
    WritePng("field_drag_before");
    TakeMarked();
    for (uint32_t line : {12u, 10u, 2u})
        ASSERT_NO_FATAL_FAILURE(DragTo(LineStart(line) + 1));
    std::vector<KXRectangle> marked = TakeMarked();
    ASSERT_FALSE(marked.empty());
    const std::vector<uint32_t> whole = DrawCard(300, 420);
    WritePng("field_drag_whole");
    std::copy(before.begin(), before.end(), pixels.begin());
    for (const KXRectangle &r : marked) {
        KXGfxContextSave(context);
        KXGfxContextClipToRect(context, float(r.x), float(r.y), float(r.width), float(r.height));
        card->Draw(dc, r);
        KXGfxContextRestore(context);
    }
    WritePng("field_drag_partial");
    auto inMarked = [&marked](int px, int py) {
        for (const KXRectangle &r : marked)
            if (KXRectangleContainsPoint(r, px, py))
                return true;
        return false;
    };
    long differ = 0, changedOutside = 0, changed = 0;
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++) {
            size_t i = size_t(py) * size_t(w) + size_t(px);
            differ += pixels[i] != whole[i];
            changed += before[i] != whole[i];
            changedOutside += before[i] != whole[i] && !inMarked(px, py);
        }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(changedOutside, 0);
    // The drag changed what shows.
    EXPECT_GT(changed, 500);
    KXmousebuttons = 0;
    stack->MouseUp(1);
    CloseLongField();
}

// Clearing a selection the pointer made, with the field keeping the focus,
// leaves the caret at the point it was drawn at (the selection's end), over
// one paragraph or several, dragged down or up; the text at that point
// comes from the field's layout.
TEST_F(FieldMouse, ClearingASelectionLeavesTheCaretWhereItWasDrawn)
{
    const struct {
        uint32_t from, to;  // the characters pressed and released over
    } cases[] = {{2, 20}, {25, 3}, {12, 29}, {2, 9}, {20, 18}, {7, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to));
        int16_t x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(PointOf(c.from, &x, &y));
        KXmousex = x;
        KXmousey = y;
        stack->MouseMove(x, y);
        KXmousebuttons = 1;
        stack->MouseDown(1);
        ASSERT_NO_FATAL_FAILURE(DragTo(c.to));
        KXmousebuttons = 0;
        stack->MouseUp(1);
        uint32_t start = std::min(c.from, c.to), end = std::max(c.from, c.to);
        ASSERT_EQ(Selected(), std::to_string(start) + "-" + std::to_string(end));
        ASSERT_EQ(KXcursorfield, field);
        KXRectangle drawn = KXcursorrect;
        KXFieldLines lines(field);
        ASSERT_TRUE(lines.Build());
        int32_t cx = 0, cy = 0;
        lines.GetCharPoint(end, &cx, &cy);
        uint32_t at = lines.GetCaretAt(cx, cy);
        field->ClearSelection(false, false);
        EXPECT_EQ(Selected(), std::to_string(at) + "-" + std::to_string(at));
        field->PlaceCursor();
        ASSERT_EQ(KXcursorfield, field);
        EXPECT_EQ(Edges(KXcursorrect), Edges(drawn));
    }
}
