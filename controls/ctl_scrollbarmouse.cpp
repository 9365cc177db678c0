// The scrollbar under the pointer: where its thumb stands, which part a
// press lands on, the clamped move that reports new values, dragging the
// thumb, the middle button's jump and the repeat of a held arrow or track
// press, which runs off the display's timers.
#include "controls/ctl_scrollbar.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_theme.h"
#include "script/scr_node.h"

#include <algorithm>
#include <cmath>

// Turns pointer presses, drags and timer ticks into values, using one mapping between the value
// range and pixels along the bar. MouseDown sorts a press into a mode kept in KXscrollmode, or
// arms the control for a drag that MouseMove follows from KXscrolldragstart. Held presses go
// through HandleTimer, which sets the next tick and lets RepeatStep move the thumb until the mode
// is back at none. These paths end in MoveThumb, which clamps the value, stores it, redraws, sends
// the message and lets the owner scroll. The mode and drag start are globals shared by all
// scrollbars, so they describe one press at a time, and MouseUp has to clear the mode or the
// repeat goes on.
uint16_t KXscrollmode = KXscrollmodenone;
double KXscrolldragstart = 0;
// Zero gives a thumb of fixed length; otherwise its length shows thumbSize as a share of the
// range.
uint8_t KXproportionalthumbs = 1;
// Wait between the first step of a held press and the second; KXrepeatrate spaces the later ones.
uint16_t KXrepeatdelay = 250;
uint16_t KXrepeatrate = 50;

namespace {

// The thumb of a scale, and the thumb of a scrollbar without proportional
// thumbs, along the bar.
const int32_t kScaleThumb = 30;
const int32_t kFixedThumb = 17;
const int32_t kMinimumThumb = 8;

// A rectangle seen along one axis: the position and length along it, the
// position and thickness across it.
struct KXAxisRect {
    int32_t at, length, across, thickness;
};

// Lets the same arithmetic serve both directions. A vertical bar at x 5, y 10, 20 wide and 200
// high becomes at 10, length 200, across 5, thickness 20.
KXAxisRect KXAxisOf(const KXRectangle &r, bool horizontal)
{
    if (horizontal)
        return KXAxisRect{r.x, r.width, r.y, r.height};
    return KXAxisRect{r.y, r.height, r.x, r.width};
}

int16_t KXClamp16(int64_t v)
{
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

// Inverse of KXAxisOf, narrowing back to the rectangle's 16-bit fields. A length or thickness that
// came out negative becomes 0 instead of wrapping to a huge unsigned one.
KXRectangle KXRectOfAxis(const KXAxisRect &a, bool horizontal)
{
    uint16_t length = uint16_t(std::clamp<int32_t>(a.length, 0, 65535));
    uint16_t thickness = uint16_t(std::clamp<int32_t>(a.thickness, 0, 65535));
    if (horizontal)
        return KXRectangle{KXClamp16(a.at), KXClamp16(a.across), length, thickness};
    return KXRectangle{KXClamp16(a.across), KXClamp16(a.at), thickness, length};
}

// A double truncated toward zero and held far outside any 16-bit
// coordinate, but close enough to zero that a few of them added to a
// coordinate stay within 32 bits.
int32_t KXTruncate(double v)
{
    const double limit = double(1 << 28);
    // Converting NaN or an infinity to an integer is undefined, and std::clamp would let NaN
    // through, so these count as no offset.
    if (!std::isfinite(v))
        return 0;
    return int32_t(std::trunc(std::clamp(v, -limit, limit)));
}

// True when the status says that no handler kept the message, which is when MoveThumb tries its
// fallback.
bool KXPassedOn(int status)
{
    return status == KXstatuspass || status == KXstatusnothandled || status == KXstatusnohandler;
}

}  // namespace

// Besides the disabled flag, a plain scrollbar outside the Motif look is inactive when its thumb
// covers the whole range, as with size 100 on 0 to 100, since there is nowhere to scroll. Scales
// and progress bars are exempt because their thumb size plays no part in the position.
bool KXScrollbar::IsInactive() const
{
    if ((flags & KXobjectflagdisabled) != 0)
        return true;
    return KXlookandfeel != KXlookandfeelmotif && !IsScale() && !IsProgress() &&
           thumbSize == std::fabs(endValue - startValue);
}

// Sets the fields raw: nothing is clamped, redrawn or reported here. A page step becomes as large
// as the thumb, and the range starts at 0 again.
void KXScrollbar::SetValues(double position, double size, double line, double end)
{
    thumbPosition = position;
    thumbSize = size;
    pageIncrement = size;
    lineIncrement = line;
    startValue = 0;
    endValue = end;
}

void KXScrollbar::ResetRange()
{
    startValue = 0;
    endValue = 65535;
    flags &= ~KXscrollbarflagcustomrange;
    // The texts are owned here, so the pointers are cleared after freeing to keep a later free or
    // read off released memory.
    KXCStringFree(startText);
    KXCStringFree(endText);
    startText = nullptr;
    endText = nullptr;
}

// Stores a value without clamping it or sending a message, unlike MoveThumb; an equal value does
// not even redraw.
void KXScrollbar::SetThumbPosition(double value)
{
    if (value == thumbPosition)
        return;
    thumbPosition = value;
    Redraw();
}

void KXScrollbar::SetBorderWidth(uint16_t width)
{
    // The control grows outward across the bar by the change in border, so the space inside keeps
    // its size. Going from 0 to 2 on a horizontal bar 20 high moves y up by 2 and makes the height
    // 24; a narrower border gives a negative grow and shrinks it.
    int32_t grow = int32_t(width) - borderWidth;
    borderWidth = width;
    KXRectangle r = rect;
    if (IsHorizontal()) {
        r.y = KXClamp16(int64_t(r.y) - grow);
        r.height = uint16_t(std::clamp<int32_t>(int32_t(r.height) + 2 * grow, 0, 65535));
    } else {
        r.x = KXClamp16(int64_t(r.x) - grow);
        r.width = uint16_t(std::clamp<int32_t>(int32_t(r.width) + 2 * grow, 0, 65535));
    }
    SetRect(r);
}

void KXScrollbar::Redraw()
{
    // An embedded scrollbar is drawn through its owner, so the owner is asked to repaint this
    // area.
    if (embedded && ownerControl != nullptr)
        ownerControl->RedrawRect(rect);
    else
        KXControl::Redraw();
}

bool KXScrollbar::ThemeTracksHover() const
{
    // The order matters: the theme pointer must be tested before the calls through it.
    return KXtheme != nullptr && KXtheme->IsSupported(GetThemeWidgetType()) && KXtheme->GetBehavior(0);
}

// Leaves out the room for the value label; labelThickness is the thickness the bar itself keeps. A
// vertical bar keeps its left side, a horizontal Motif bar its bottom: y 10, height 50 and
// labelThickness 20 give y 40, height 20. Other horizontal bars keep the full rectangle.
KXRectangle KXScrollbar::GetBarRect() const
{
    KXRectangle bar = rect;
    if ((flags & KXscrollbarflagshowvalue) == 0 || labelThickness == 0)
        return bar;
    if (!IsHorizontal())
        bar.width = std::min(bar.width, labelThickness);
    else if (KXlookandfeel == KXlookandfeelmotif) {
        uint16_t keep = std::min(bar.height, labelThickness);
        bar.y = KXClamp16(int64_t(bar.y) + bar.height - keep);
        bar.height = keep;
    }
    return bar;
}

// Works for the value passed in, not for thumbPosition, so MouseMove can ask where the thumb would
// stand at either end of the range. Pixel offsets are computed from the distance to startValue
// divided by the signed range, which makes descending ranges work too.
KXRectangle KXScrollbar::GetThumbRect(double value) const
{
    bool horizontal = IsHorizontal();
    KXRectangle barRect = GetBarRect();
    if ((flags & KXscrollbarflagshowborder) != 0 &&
        (KXlookandfeel == KXlookandfeelmotif || !IsScale() || !horizontal))
        barRect = KXRectangleInset(barRect, KXlookandfeel == KXlookandfeelmacintosh ? 1 : borderWidth);
    KXAxisRect bar = KXAxisOf(barRect, horizontal);
    KXAxisRect control = KXAxisOf(rect, horizontal);
    double range = endValue - startValue;
    double magnitude = std::fabs(range);
    KXAxisRect thumb{bar.at, 0, bar.across, bar.thickness};
    int32_t arrow = bar.thickness;
    if (IsScale()) {
        int32_t length = kScaleThumb;
        if (horizontal && KXlookandfeel == KXlookandfeelmacintosh) {
            bar.at += 7;
            bar.length -= 11;
            length = 15;
            thumb.thickness = 16;
        } else if (horizontal && KXlookandfeel != KXlookandfeelmotif) {
            // Shrinks the thumb with thin bars: a thickness of 20 gives a length of 20 * 11 / 26 =
            // 8 and a thumb thickness of 14.
            length = bar.thickness < 26 ? bar.thickness * 11 / 26 : 11;
            thumb.thickness = std::min(bar.thickness, 26) - 6;
        }
        thumb.length = length;
        thumb.at = bar.at;
        // An empty range would divide by zero, so the thumb then stays at the start.
        if (range != 0)
            thumb.at += KXTruncate((bar.length - length) * (value - startValue) / range);
        return KXRectOfAxis(thumb, horizontal);
    }
    // With no thumb size, or a control too short for two arrows and a thumb, the result has length
    // 0 and sits just after the first arrow.
    if (thumbSize == 0 || control.length <= 3 * control.thickness) {
        thumb.at = bar.at + arrow;
        return KXRectOfAxis(thumb, horizontal);
    }
    if (KXproportionalthumbs == 0) {
        thumb.length = kFixedThumb;
        thumb.at = bar.at + arrow;
        // The value can travel only the range less the thumb size. For 0 to 100 with size 20, r is
        // 80, so value 80 puts the fixed thumb flush against the far arrow.
        double r = range >= 0 ? range - thumbSize : range + thumbSize;
        if (r != 0)
            thumb.at += KXTruncate((value - startValue) * (bar.length - 2 * arrow - kFixedThumb) / r);
        return KXRectOfAxis(thumb, horizontal);
    }
    // The extra pixel makes up for truncation. With a bar at 0, length 200, thickness 16, range 0
    // to 100 and size 20, track is 169; value 80 gives at 16 + 135 = 151 and length 33, ending at
    // 184, right where the far arrow begins.
    int32_t track = bar.length - 2 * arrow + 1;
    thumb.at = bar.at + arrow;
    if (range == 0 || thumbSize == magnitude) {
        thumb.length = track - 1;
        return KXRectOfAxis(thumb, horizontal);
    }
    thumb.at += KXTruncate((value - startValue) * track / range);
    thumb.length = KXTruncate(track * thumbSize / magnitude);
    int32_t minimum = KXlookandfeel == KXlookandfeelmacintosh ? arrow : kMinimumThumb;
    if (thumb.length < minimum) {
        // A thumb raised to the minimum would run into the far arrow, so it is pulled back in
        // proportion to how far along it is. On the same bar with size 2, the length 3 becomes 8;
        // at value 98 the start moves from 181 back by 5 to 176, which ends at 184 again, while at
        // value 0 it does not move.
        thumb.at -= KXTruncate((minimum - thumb.length) * (value + thumbSize - startValue) / magnitude);
        thumb.at = std::max(thumb.at, bar.at + arrow);
        thumb.length = minimum;
    }
    return KXRectOfAxis(thumb, horizontal);
}

// Keeps the whole thumb inside the range, whichever way the range runs. With size 20, asking for
// 95 on 0 to 100 gives 80, and asking for 5 on 100 to 0 gives 20. An oversized thumbSize is cut
// down for good, not just for this move.
void KXScrollbar::MoveThumb(double value, KXName *message)
{
    double magnitude = std::fabs(endValue - startValue);
    if (thumbSize > magnitude)
        thumbSize = magnitude;
    // Scales and progress bars may reach endValue itself, so the thumb size is not held back from
    // the end.
    double size = IsScale() || IsProgress() ? 0 : thumbSize;
    double clamped = value;
    if (endValue > startValue) {
        if (clamped < startValue)
            clamped = startValue;
        else if (clamped + size > endValue)
            clamped = endValue - size;
    } else {
        if (clamped > startValue)
            clamped = startValue;
        else if (clamped - size < endValue)
            clamped = endValue + size;
    }
    bool changed = clamped != thumbPosition;
    thumbPosition = clamped;
    // Comes before the early returns below, so a change to a closed or hidden scrollbar is still
    // recorded.
    if (changed && (changeFlags & KXobjectchangetracked) != 0) {
        changeFlags |= KXobjectchanged;
        KXobjectschanged = 1;
    }
    // Arrow presses still send their message at the end of the range, so a handler can act on them
    // there; other moves that change nothing end here.
    if (!changed && KXscrollmode != KXscrollmodelinedec && KXscrollmode != KXscrollmodelineinc)
        return;
    if (openCount == 0 || !IsShown())
        return;
    if (changed)
        Redraw();
    char *buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t length = KXNumberFormat(&buffer, &capacity, thumbPosition, formatWidth, formatMaxDecimals,
                                     formatMinDecimals);
    KXStringRef text{buffer, length};
    int status = SendMessageText1(message, text);
    // A script that handles only the drag message thus still hears of line, page and end moves.
    // The drag message itself is not sent twice.
    if (KXPassedOn(status) && message != KXnamescrollbardrag)
        SendMessageText1(KXnamescrollbardrag, text);
    // text points into this buffer, so it can be freed only after both messages have been sent.
    delete[] buffer;
    if (ownerControl != nullptr)
        ownerControl->ScrollFromScrollbars();
}

// ---- the pointer ---------------------------------------------------------------------

bool KXScrollbar::MouseDown(uint16_t button)
{
    bool taken;
    // When this returns false the press is already settled, and taken holds the answer to give.
    if (!OwnPressStart(button, &taken))
        return taken;
    if (KXlookandfeel != KXlookandfeelmacintosh && (flags & KXobjectflagtraversal) != 0 &&
        (state & KXobjectstatefocused) == 0) {
        KXStack *stack = GetStack();
        if (stack != nullptr)
            stack->FocusControl(this);
    }
    bool horizontal = IsHorizontal();
    KXAxisRect bar = KXAxisOf(GetBarRect(), horizontal);
    int32_t arrow = IsScale() ? 0 : bar.thickness - 1;
    int32_t mouse = horizontal ? pointerX : pointerY;
    if (button == 2) {
        // A handler that finishes with the done status replaces the jump; with the left button the
        // status is not looked at.
        if (SendMessageInt1(KXnamemousedown, 2) == KXstatusdone)
            return true;
        // The middle button jumps the thumb's middle to the pointer.
        state |= KXscrollbarstatearmed;
        // base shifts by half the thumb so that its middle lands on the pointer. With a bar at 0,
        // length 200, thickness 16, range 0 to 100 and size 20, a press at 100 gives -10 + 85 *
        // 100 / 170 = 40, and the thumb covers 40 to 60.
        double base = startValue;
        int32_t margin = arrow;
        if (IsScale())
            margin = 15;
        else if (KXproportionalthumbs == 0)
            margin = 8;
        else
            base += endValue > startValue ? -thumbSize / 2 : thumbSize / 2;
        int32_t span = bar.length - 2 * margin;
        double value = base + double(mouse - bar.at - margin) * (endValue - startValue) / (span != 0 ? span : 1);
        MoveThumb(value, KXnamescrollbardrag);
        // Taken after the clamp, so a drag that follows starts from where the thumb really went.
        KXscrolldragstart = thumbPosition;
        return true;
    }
    if (button != 1) {
        if (button == 3)
            SendMessageInt1(KXnamemousedown, 3);
        return true;
    }
    uint16_t tool = KXToolInEffect(this);
    if (tool == KXtoolhelp)
        return true;
    if (tool == KXtoolpointer || tool == KXtoolscrollbar) {
        // Selecting on a press belongs to the pointer tool's editing.
        SendMessageInt1(KXnamemousedown, 1);
        return true;
    }
    if (tool != KXtoolbrowse)
        return false;
    SendMessageInt1(KXnamemousedown, 1);
    // A progress bar only shows its value: the press is taken, nothing
    // moves.
    if (IsProgress())
        return true;
    int32_t track = bar.length - 2 * arrow > 0 ? bar.length - 2 * arrow : 1;
    KXscrolldragstart = double(mouse - arrow - bar.at) * std::fabs(endValue - startValue) / track;
    bool shift = (KXmodifiers & KXkeymodifiershift) != 0;
    // Sorts the press by its place along the bar. With length 200 and thickness 16, arrow is 15:
    // offsets 0 to 14 are the first arrow and 185 to 199 the second. Scales have arrow 0, so their
    // whole length is track and thumb. Shift turns an arrow into a jump to that end, which does
    // not repeat.
    if (mouse < bar.at + arrow) {
        KXscrollmode = shift ? KXscrollmodebeginning : KXscrollmodelinedec;
    } else if (mouse >= bar.at + bar.length - arrow) {
        KXscrollmode = shift ? KXscrollmodeend : KXscrollmodelineinc;
    } else {
        KXAxisRect thumb = KXAxisOf(GetThumbRect(thumbPosition), horizontal);
        if (mouse < thumb.at)
            KXscrollmode = KXscrollmodepagedec;
        else if (mouse >= thumb.at + thumb.length)
            KXscrollmode = KXscrollmodepageinc;
        else
            KXscrollmode = KXscrollmodenone;
    }
    switch (KXscrollmode) {
    case KXscrollmodebeginning:
        MoveThumb(startValue, KXnamescrollbarbeginning);
        break;
    case KXscrollmodeend:
        MoveThumb(endValue, KXnamescrollbarend);
        break;
    case KXscrollmodenone:
        state |= KXscrollbarstatearmed;
        KXscrolldragstart = thumbPosition;
        // The pressed thumb shows in the looks that draw it so.
        if (KXtheme != nullptr) {
            Redraw();
        } else if (KXlookandfeel == KXlookandfeelmacintosh) {
            // SetThumbPosition ignores an equal value, so the position is nudged first; the call
            // then restores it and redraws.
            thumbPosition -= 1;
            SetThumbPosition(KXscrolldragstart);
        }
        break;
    default:
        // Calling the timer handler directly makes the first step at once and starts the repeat
        // with the longer delay.
        HandleTimer(KXnameinternal, nullptr);
        break;
    }
    return true;
}

bool KXScrollbar::MouseMove(int16_t x, int16_t y)
{
    if (!IsShown() || (IsInactive() && KXToolInEffect(this) == KXtoolbrowse))
        return false;
    // Without an armed thumb, a move can only change which themed part is highlighted, and redraws
    // just when that part changes.
    if ((state & KXscrollbarstatearmed) == 0) {
        bool dragging = KXdispatcher != nullptr && KXdispatcher->IsDragTarget();
        if (!dragging && ThemeTracksHover() && KXRectangleContainsPoint(rect, x, y) &&
            (state & (KXcontrolstatepressed | KXobjectstateselected)) == 0) {
            KXWidgetInfo info;
            GetThemeWidgetInfo(info);
            uint8_t part = uint8_t(KXtheme->HitTestWidget(info, x, y, rect));
            if (part != hoverPart) {
                hoverPart = part;
                Redraw();
            }
        }
        return KXControl::MouseMove(x, y);
    }
    if (endValue == startValue)
        return KXControl::MouseMove(x, y);
    bool horizontal = IsHorizontal();
    double magnitude = std::fabs(endValue - startValue);
    double size = IsScale() ? 0 : std::min(thumbSize, magnitude);
    bool ascending = startValue < endValue;
    KXAxisRect t0 = KXAxisOf(GetThumbRect(KXscrolldragstart), horizontal);
    KXAxisRect ts = KXAxisOf(GetThumbRect(startValue), horizontal);
    KXAxisRect te = KXAxisOf(GetThumbRect(ascending ? endValue - size : endValue + size), horizontal);
    // The distance is taken from pointerX or pointerY and applied to the thumb as it stood at
    // KXscrolldragstart, so rounding does not build up from move to move.
    int32_t d = horizontal ? x - pointerX : y - pointerY;
    int32_t travel = (te.at + te.length - ts.at) - t0.length;
    if (travel == 0)
        travel = 1;
    // Follows the thumb's middle, held between its places at the two ends. With travel 135, range
    // 0 to 100, size 20 and a drag from value 0, moving 27 pixels gives 80 * 27 / 135 = 16. A
    // pointer beyond either end pins the value there.
    int32_t q = ts.at + t0.length / 2;
    int32_t p = std::max(d + t0.at + t0.length / 2, q);
    double moved = (magnitude - size) * double(std::min(p, q + travel) - q) / travel;
    MoveThumb(ascending ? startValue + moved : startValue - moved, KXnamescrollbardrag);
    return true;
}

void KXScrollbar::HandleTimer(KXName *message, KXParameter *parameters)
{
    if (message == KXnameinternal3)
        return;
    if (message != KXnameinternal && message != KXnameinternal2) {
        KXControl::HandleTimer(message, parameters);
        return;
    }
    // The control still counts as pressed though no button is down, so the release is carried out
    // here; otherwise the repeat would keep running.
    if ((state & KXcontrolstatepressed) != 0 && KXmousebuttons == 0) {
        MouseUp(1);
        return;
    }
    // This is how a repeat ends: a tick already set still arrives, finds no mode and sets no
    // other.
    if (KXscrollmode == KXscrollmodenone)
        return;
    if (KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameinternal2, message == KXnameinternal ? KXrepeatdelay : KXrepeatrate);
    RepeatStep(message);
    // The cast holds only for owners that are controls, hence the test for cards and stacks.
    if (owner != nullptr && owner->GetType() != KXobjecttypecard && owner->GetType() != KXobjecttypestack)
        static_cast<KXControl *>(owner)->ScrollFromScrollbars();
}

void KXScrollbar::RepeatStep(KXName *)
{
    bool horizontal = IsHorizontal();
    int32_t mouse = horizontal ? pointerX : pointerY;
    // Paging keeps one line of the previous page in view: a page of 20 with lines of 2 moves by
    // 18. Scales move by the full page.
    double page = IsScale() ? pageIncrement : pageIncrement - lineIncrement;
    switch (KXscrollmode) {
    case KXscrollmodelinedec:
        MoveThumb(thumbPosition - lineIncrement, KXnamescrollbarlinedec);
        break;
    case KXscrollmodelineinc:
        MoveThumb(thumbPosition + lineIncrement, KXnamescrollbarlineinc);
        break;
    case KXscrollmodepagedec: {
        MoveThumb(thumbPosition - page, KXnamescrollbarpagedec);
        KXAxisRect thumb = KXAxisOf(GetThumbRect(thumbPosition), horizontal);
        // Stops paging once the thumb has passed the pointer entirely; the page-up case below
        // mirrors it for the other direction.
        if (thumb.at + thumb.length < mouse)
            KXscrollmode = KXscrollmodenone;
        break;
    }
    case KXscrollmodepageinc: {
        MoveThumb(thumbPosition + page, KXnamescrollbarpageinc);
        KXAxisRect thumb = KXAxisOf(GetThumbRect(thumbPosition), horizontal);
        if (thumb.at > mouse)
            KXscrollmode = KXscrollmodenone;
        break;
    }
    default:
        break;
    }
}

void KXScrollbar::MouseLeave()
{
    // Part 0 stands for no highlighted part, so a redraw is needed only if one was set.
    if (hoverPart != 0 && ThemeTracksHover()) {
        hoverPart = 0;
        Redraw();
    }
    KXControl::MouseLeave();
}

bool KXScrollbar::MouseUp(uint16_t button)
{
    bool taken;
    // Same contract as OwnPressStart in MouseDown: false means taken is the final answer.
    if (!OwnReleaseStart(button, &taken))
        return taken;
    bool outside = !KXRectangleContainsPoint(rect, pointerX, pointerY);
    if (button == 2 || button == 3) {
        if (button == 2)
            state &= ~KXscrollbarstatearmed;
        SendMessageInt1(outside ? KXnamemouserelease : KXnamemouseup, button);
        return true;
    }
    if (button != 1)
        return true;
    uint16_t tool = KXToolInEffect(this);
    if (tool == KXtoolbrowse) {
        // An armed thumb means a drag ends; otherwise clearing the mode stops the repeat. Either
        // way the state is reset before the script hears of the release.
        if ((state & KXscrollbarstatearmed) != 0) {
            state &= ~KXscrollbarstatearmed;
            if (KXtheme != nullptr || KXlookandfeel == KXlookandfeelmacintosh)
                Redraw();
        } else {
            // Remembered before the reset, because a released arrow has to be redrawn even without
            // a theme.
            uint16_t was = KXscrollmode;
            KXscrollmode = KXscrollmodenone;
            if (KXtheme != nullptr || was == KXscrollmodelinedec || was == KXscrollmodelineinc)
                Redraw();
        }
        SendMessageInt1(outside ? KXnamemouserelease : KXnamemouseup, 1);
        return true;
    }
    if (tool == KXtoolhelp)
        return true;
    if (tool == KXtoolpointer || tool == KXtoolscrollbar) {
        SendMessageInt1(KXnamemouseup, 1);
        return true;
    }
    return false;
}

// In browse mode the second press of a quick pair counts as a plain press, so fast clicks on an
// arrow each move the thumb. DoubleUp must match it, or the mode and armed state would outlive the
// release.
bool KXScrollbar::DoubleDown(uint16_t button)
{
    if (button == 1 && KXToolInEffect(this) == KXtoolbrowse)
        return MouseDown(1);
    return KXControl::DoubleDown(button);
}

bool KXScrollbar::DoubleUp(uint16_t button)
{
    if (button == 1 && KXToolInEffect(this) == KXtoolbrowse)
        return MouseUp(1);
    return KXControl::DoubleUp(button);
}
