// Scrolling a field: hScroll and vScroll held between 0 and what the text
// needs beyond the area it shows, the scroll by script, by the field's
// scrollbars and by the wheel, each move told with "scrollbarDrag".
#include "text/txt_field.h"

#include "controls/ctl_scrollbar.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_keys.h"
#include "objects/runtime/rt_names.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"

#include <algorithm>

namespace {

// The wheel's key actions: up and down, right and left.
enum : uint8_t {
    kActionWheelUp = 44,
    kActionWheelDown = 45,
    kActionWheelRight = 46,
    kActionWheelLeft = 47,
};

}  // namespace

KXRectangle KXField::GetScrollArea()
{
    KXRectangle area = GetTextRect();
    int32_t width = area.width, height = area.height;
    int32_t x = area.x, y = area.y;
    if (borderWidth == 0) {
        width -= 1;
        height -= 1;
    } else if (borderWidth > 1 && (flags & KXfieldflagshowborder) == 0) {
        x -= 2;
        y -= 2;
        width += (flags & KXfieldflagvscrollbar) != 0 ? 2 : 4;
        height += (flags & KXfieldflaghscrollbar) != 0 ? 2 : 4;
    }
    return KXRectangle{int16_t(x), int16_t(y), uint16_t(std::max(width, 0)), uint16_t(std::max(height, 0))};
}

void KXField::GetScrollLimits(int32_t *hLimit, int32_t *vLimit)
{
    if (hLimit != nullptr)
        *hLimit = 0;
    *vLimit = 0;
    KXFieldLines lines(this);
    // The text's extent alone: no lines kept. The sideways limit needs the
    // width of every line, also of those a long text keeps out of view.
    if (!lines.BuildExtent(hLimit != nullptr))
        return;
    KXRectangle area = GetScrollArea();
    if (hLimit != nullptr)
        *hLimit = std::max<int32_t>(0, leftMargin + lines.GetTextWidth() + rightMargin - 4 - int32_t(area.width));
    *vLimit = std::max<int32_t>(0, topMargin + bottomMargin + lines.GetTextHeight() - 12 - int32_t(area.height));
}

bool KXField::ScrollBy(bool vertical, int32_t delta)
{
    int32_t hLimit = 0, vLimit = 0;
    GetScrollLimits(vertical ? nullptr : &hLimit, &vLimit);
    int32_t &scroll = vertical ? vScroll : hScroll;
    int64_t wanted = int64_t(scroll) + delta;
    int32_t clamped = int32_t(std::clamp<int64_t>(wanted, 0, vertical ? vLimit : hLimit));
    if (clamped == scroll)
        return false;
    HideCursor();
    if (vertical) {
        int32_t moved = clamped - scroll;
        topY -= moved;
        cursorY -= moved;
        selectionStartY -= moved;
    }
    scroll = clamped;
    UpdateScrollbars(true);
    PlaceCursor();
    RedrawScrolled();
    SendMessageInt1(KXnamescrollbardrag, scroll);
    return true;
}

void KXField::RedrawScrolled()
{
    if (openCount == 0)
        return;
    // The text may show past the scroll area.
    RedrawRect(KXRectangleUnion(GetScrollArea(), GetShownTextRect()));
    const uint32_t borrowed[2] = {KXfieldstatehscrollborrowed, KXfieldstatevscrollborrowed};
    KXControl *bars[2] = {hScrollbar, vScrollbar};
    for (int i = 0; i < 2; i++) {
        if (bars[i] == nullptr)
            continue;
        // A scrollbar of the field's own is drawn with it; a borrowed one
        // is a control of its own.
        if ((state & borrowed[i]) != 0)
            bars[i]->Redraw();
        else
            RedrawRect(bars[i]->rect);
    }
}

void KXField::ScrollFromScrollbars()
{
    KXControl *h = (flags & KXfieldflaghscrollbar) != 0 ? hScrollbar : nullptr;
    KXControl *v = (flags & KXfieldflagvscrollbar) != 0 ? vScrollbar : nullptr;
    for (KXControl *bar : {h, v}) {
        if (bar == nullptr || bar->GetType() != KXobjecttypescrollbar)
            continue;
        double position = static_cast<KXScrollbar *>(bar)->thumbPosition;
        bool vertical = bar == v;
        ScrollBy(vertical, int32_t(position) - (vertical ? vScroll : hScroll));
    }
}

void KXField::ScrollToFound()
{
    if (openCount == 0 || KXfoundfield != this)
        return;
    HideCursor();
    KXFieldLines lines(this);
    if (!lines.Build())
        return;
    // The middle of the found text, kept in the paragraph its start is in.
    uint32_t start = uint32_t(foundStart);
    uint32_t middle = start + foundLength / 2u;
    KXParagraphLines *holder = lines.FindParagraph(start);
    if (holder != nullptr && holder->paragraph != nullptr)
        middle = std::min<uint32_t>(middle, holder->offset + holder->paragraph->GetLength());
    int32_t x = 0, y = 0;
    lines.GetCharPoint(middle, &x, &y);
    KXRectangle text = GetTextRect();
    if (y < text.y || y > int32_t(text.y) + int32_t(text.height))
        ScrollBy(true, y - (int32_t(text.y) + int32_t(text.height) / 2));
    Redraw();
}

bool KXField::WheelScroll(uint8_t action)
{
    bool shift = (KXmodifiers & KXkeymodifiershift) != 0;
    bool upDown = action == kActionWheelUp || action == kActionWheelDown;
    // A vertical wheel needs the vertical scrollbar, a horizontal one the
    // horizontal scrollbar; shift turns the move the other way.
    if ((flags & (upDown ? KXfieldflagvscrollbar : KXfieldflaghscrollbar)) == 0)
        return false;
    bool vertical = upDown != shift;
    int32_t content = vertical ? KXFieldLines::GetContentHeight(this) : KXFieldLines::GetContentWidth(this);
    int32_t step = content * 15 / 100;
    bool back = action == kActionWheelUp || action == kActionWheelLeft;
    ScrollBy(vertical, back ? -step : step);
    return true;
}

void KXField::ScrollOffsetIntoView(uint32_t offset, bool sideways)
{
    KXFieldLines lines(this);
    if (!lines.Build())
        return;
    KXParagraphLines *paragraph = lines.FindParagraph(offset);
    if (paragraph == nullptr || paragraph->paragraph == nullptr || paragraph->lines.empty())
        return;
    int32_t x = 0, y = 0;
    lines.GetCharPoint(offset, &x, &y);
    uint32_t index = std::min<uint32_t>(offset - std::min(offset, paragraph->offset), paragraph->paragraph->GetLength());
    int32_t height = lines.LineHeight(paragraph->lines[lines.FindLine(*paragraph, uint16_t(index))]);
    KXRectangle text = GetTextRect();
    int32_t top = text.y, bottom = int32_t(text.y) + int32_t(text.height);
    // A caret on the first line shows the text from its very top, one on
    // the last line the text down to its very end.
    int32_t firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    lines.GetCharPoint(0, &firstX, &firstY);
    lines.GetCharPoint(CountTextOffsets(), &lastX, &lastY);
    if (y == firstY && firstY != lastY)
        ScrollBy(true, -vScroll);
    else if (y == lastY && firstY != lastY)
        ScrollBy(true, INT32_MAX / 2);
    else if (y < top)
        ScrollBy(true, y - top);
    else if (y + height > bottom)
        ScrollBy(true, y + height - bottom);
    if (!sideways)
        return;
    int32_t left = int32_t(text.x) + leftMargin - 2, right = int32_t(text.x) + int32_t(text.width);
    if (x < left)
        ScrollBy(false, x - left);
    else if (x + 1 > right)
        ScrollBy(false, x + 1 - right);
    else if (hScroll != 0)
        ScrollBy(false, 0);  // back to what a text grown narrower needs
}
