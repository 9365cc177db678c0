// The scrollbar drawn in its three styles in the current look (Motif,
// Macintosh, Windows 95): the track, the arrows of the scrollbar style,
// the thumb, a scale's ticks or value label, a progress bar's fill and the
// border; and the thickness of the bar beside a scale's value label.
#include "controls/ctl_drawparts.h"
#include "controls/ctl_scrollbar.h"

#include "foundation/fnd_number.h"
#include "graphics/draw/drw_context.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_textextent.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_theme.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Each 16-bit channel repeats its byte.
#define KX_RAMP(r, g, b) KXColor{0, (r) * 257u, (g) * 257u, (b) * 257u, 0}
// The drawing code picks these entries by number, so their order matters: the progress fill, for
// one, counts from 5 down to 1. Multiplying by 257 turns 0xCC into 0xCCCC and 0xFF into 0xFFFF,
// the full 16-bit range.
const KXColor KXmacintoshcolors[7] = {
    KX_RAMP(0x70, 0x70, 0x70), KX_RAMP(0xCC, 0xCC, 0xFF), KX_RAMP(0x99, 0x99, 0xFF), KX_RAMP(0x66, 0x66, 0xCC),
    KX_RAMP(0x33, 0x33, 0x99), KX_RAMP(0x00, 0x00, 0x55), KX_RAMP(0xE8, 0xE8, 0xE8),
};
#undef KX_RAMP

namespace {

// Orientation bits: 1 horizontal, 0 vertical.
const uint32_t kHorizontalBits = 1;
// The Windows 95 track's stipple: grey on white.
const uint16_t kTrackFill = kKXFillOpaqueStippled;
// A scale's value label is as wide as at least this many digits when the
// range has no end text.
const uint16_t kLabelDigitsWithoutEnd = 5;
// A Windows 95 scale thumb is sized for a bar this high.
const int32_t kWindowsScaleHeight = 26;
// The Macintosh scale's tick layout takes the thumb this wide.
const int32_t kMacintoshTickThumb = 27;

// A rectangle in signed 64-bit numbers. Sums and differences such as i.h - 2 * i.w - 2 may go
// negative or leave the coordinate range, and are clamped only when they are handed to a drawing
// call.
struct Box {
    int64_t x, y, w, h;
};

Box BoxOf(const KXRectangle &r)
{
    return Box{r.x, r.y, r.width, r.height};
}

void Ramp(KXDrawContext *context, int k)
{
    // A k outside 0 to 6 takes the nearest end of the ramp, so the index stays within the array.
    KXDrawSetColor(context, KXmacintoshcolors[std::clamp(k, 0, 6)]);
}

// A double truncated toward zero into a wide integer; not a number and
// the infinities give 0.
int64_t Truncate(double value)
{
    if (!std::isfinite(value))
        return 0;
    // The limit of 1e15 keeps the conversion to int64_t defined and leaves room to add coordinates
    // afterwards.
    return int64_t(std::trunc(std::clamp(value, -1e15, 1e15)));
}

// The part of a progress bar from `at` to `at + length` along it: from
// the left of a horizontal bar, from the bottom of a vertical one.
KXRectangle ProgressSpan(const KXRectangle &progress, bool horizontal, int64_t at, int64_t length)
{
    if (horizontal)
        return KXRectangleClamped(int64_t(progress.x) + at, progress.y, length, progress.height);
    // For a bar at y 10 with height 100, a span from 0 with length 30 starts at 10 + 100 - 0 - 30
    // = 80 and ends at the bar's bottom, 110.
    return KXRectangleClamped(progress.x, int64_t(progress.y) + progress.height - at - length, progress.width,
                              length);
}

// The value's text as the number format gives it; false when memory runs
// out. The caller frees *text with delete[].
bool FormatValue(double value, uint16_t width, uint16_t maximum, uint16_t minimum, char **text, uint32_t *length)
{
    *text = nullptr;
    uint32_t capacity = 0;
    *length = KXNumberFormat(text, &capacity, value, width, maximum, minimum);
    return *text != nullptr;
}

}  // namespace

KXObject *KXScrollbar::InFieldOwner() const
{
    // The owner is tested for null before its type is asked. A scrollbar embedded in a group gets
    // null here as well, and then uses its own colours.
    if (!embedded || ownerControl == nullptr || ownerControl->GetType() != KXobjecttypefield)
        return nullptr;
    return ownerControl->owner;
}

void KXScrollbar::Open()
{
    KXControl::Open();
    UpdateLabelWidth();
}

void KXScrollbar::SetRect(const KXRectangle &rectangle)
{
    // The base class takes the new rectangle first, since UpdateLabelWidth measures from rect.
    KXControl::SetRect(rectangle);
    UpdateLabelWidth();
}

// Leaves its result in labelThickness. It depends on the rectangle, the font, the number format
// and the range texts, so it goes stale when one of them changes without a new call.
void KXScrollbar::UpdateLabelWidth()
{
    bool horizontal = IsHorizontal();
    if ((flags & KXscrollbarflagshowvalue) == 0) {
        labelThickness = horizontal ? rect.height : rect.width;
        return;
    }
    if (horizontal) {
        int32_t thickness = rect.height;
        // Motif draws the value at the top of a horizontal scale, so the text's height is taken
        // off the bar. The other looks keep the full height.
        if (KXlookandfeel == KXlookandfeelmotif)
            thickness -= GetTextHeight();
        labelThickness = KXExtentClamp(thickness);
        return;
    }
    // The label has to fit the widest text expected: the format width, the start text or the end
    // text, whichever is longest, and at least one digit.
    size_t digits = std::max<uint16_t>(formatWidth, 1);
    if (startText != nullptr)
        digits = std::max(digits, std::strlen(startText));
    if (endText != nullptr)
        digits = std::max(digits, std::strlen(endText));
    else
        digits = std::max<size_t>(digits, kLabelDigitsWithoutEnd);
    int64_t zero = KXObjectMeasureTextExtent(this, KXStringRef("0", 1), false).width;
    // The digit count is capped at 65535 and a negative measure counts as 0, which keeps the
    // product small enough for the squares below.
    int64_t c = int64_t(std::min<size_t>(digits, UINT16_MAX)) * std::max<int64_t>(zero, 0);
    int64_t w = rect.width;
    // Returns before the division by w.
    if (w == 0) {
        labelThickness = 0;
        return;
    }
    // With w = 100 and a label c = 40, the space between them is (100 - 40) * 40 / 100 = 24, and
    // the bar gets 100 - 24 - 40 = 36.
    labelThickness = KXExtentClamp(w - (w - c) * c / w - c);
}

// The values every theme description of a scrollbar points to: start,
// thumb position, end, thumb size, page and line increments.
double KXScrollbarWidgetValues[6];

// The style is tested first, so the size matters only for a plain scrollbar.
uint16_t KXScrollbar::GetThemeWidgetType() const
{
    if (IsProgress())
        return KXwidgetprogress;
    if (IsScale())
        return KXwidgetslider;
    int32_t w = rect.width, h = rect.height;
    // A vertical bar less than three times as high as wide counts as small: at 20 x 50 the
    // quotient is 2, at 20 x 60 it is 3 and the bar is a full one. The test for w == 0 comes
    // before the division.
    if ((IsHorizontal() && h < 10) || (w < h && (w == 0 || h / w < 3)) || w < 10)
        return KXwidgetspin;
    return KXwidgetscrollbar;
}

// Expects info.type to be set on entry, because the state, part and flags are filled in around it.
void KXScrollbar::GetThemeWidgetInfo(KXWidgetInfo &info)
{
    // The type is kept across the base class call, which may write its own into the record.
    uint32_t type = info.type;
    KXControl::GetThemeWidgetInfo(info);
    info.type = type;
    bool selected = (state & KXobjectstateselected) != 0;
    // Replaces whatever state the base class set. Starting from the disabled state also keeps an
    // inactive scrollbar from being shown as pressed.
    info.state = IsInactive() ? uint32_t(KXwidgetstatedisabled) : 0u;
    if (info.state == 0 && (state & KXcontrolstatepressed) != 0 && !selected) {
        // The part the press is on: an arrow, the track on either side or
        // the thumb.
        info.state |= KXwidgetstatepressed | KXwidgetstatemouseover;
        switch (KXscrollmode) {
        case KXscrollmodelinedec:
            info.part = KXwidgetpartstartarrow;
            break;
        case KXscrollmodelineinc:
            info.part = KXwidgetpartendarrow;
            break;
        case KXscrollmodepagedec:
            info.part = KXwidgetparttrackbefore;
            break;
        case KXscrollmodepageinc:
            info.part = KXwidgetparttrackafter;
            break;
        // A press in no mode, as when the thumb is dragged, and the jumps to the beginning or end
        // show on the thumb.
        default:
            info.part = KXwidgetpartthumb;
            break;
        }
    }
    // Else the part the pointer is over, as the theme last found it.
    if ((info.state & KXwidgetstatepressed) == 0 && hoverPart != 0) {
        // A pressed part goes before the hover part, so the pointer may leave the arrow it pressed
        // without the highlight moving.
        info.part = hoverPart;
        info.state |= KXwidgetstatemouseover;
    }
    // Added whether or not a press is under way, but not while the scrollbar is selected.
    if (hoverPart != 0 && !selected)
        info.state |= KXwidgetstateextra;
    if ((state & KXobjectstatefocused) != 0)
        info.state |= KXwidgetstatefocused;
    info.flags = ((flags & KXscrollbarflagshowvalue) != 0 ? 0x2000 : 0) |
                 (rect.width < rect.height ? uint32_t(KXwidgetflagvertical) : 0u);
    // This overwrites the values of the scrollbar described before, so a description must be used
    // before the next one is made. The page step comes before the line step.
    KXScrollbarWidgetValues[0] = startValue;
    KXScrollbarWidgetValues[1] = thumbPosition;
    KXScrollbarWidgetValues[2] = endValue;
    KXScrollbarWidgetValues[3] = thumbSize;
    KXScrollbarWidgetValues[4] = pageIncrement;
    KXScrollbarWidgetValues[5] = lineIncrement;
    info.extraKind = KXwidgetvaluescroll;
    info.extraData = KXScrollbarWidgetValues;
}

void KXScrollbar::Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite)
{
    // The orientation bits are derived from the rectangle at each drawing, before the early
    // return, so they follow a change of shape. Load reads these bits for records of old versions.
    flags = (flags & ~uint32_t(KXscrollbarflagorientation)) | (IsHorizontal() ? kHorizontalBits : 0);
    if (!KXControlBeginDraw(this, context, isolated, sprite))
        return;
    // The desktop theme draws the whole bar where it can; the value label
    // is still the scrollbar's.
    uint16_t type = GetThemeWidgetType();
    // The theme gets the whole rectangle, not the bar without its label, and the drawing of track,
    // arrows, thumb and frame below is skipped.
    if (KXtheme != nullptr && KXtheme->IsSupported(type)) {
        KXWidgetInfo info{};
        info.type = type;
        GetThemeWidgetInfo(info);
        KXtheme->DrawWidget(context, info, rect);
        if ((flags & KXscrollbarflagshowvalue) != 0)
            DrawValueLabel(context, GetThumbRect(thumbPosition));
        // This exit needs its own KXControlEndDraw to match the begin above.
        KXControlEndDraw(this, context, isolated);
        return;
    }
    uint16_t look = KXlookandfeel;
    bool active = !IsInactive();
    KXRectangle bar = GetBarRect();
    if (look == KXlookandfeelmotif && (state & KXobjectstatefocused) != 0)
        DrawFocusBorder(context, dirty);
    // Everything inside the border is laid out in this rectangle. The inset matches the frame
    // DrawFrame adds at the end: one pixel in the Macintosh look, borderWidth elsewhere.
    KXRectangle inner = KXRectangleInset(bar, look == KXlookandfeelmacintosh ? 1 : borderWidth);
    DrawTrack(context, inner, active);
    if (!IsScale() && !IsProgress())
        DrawArrows(context, inner, active);
    if (IsProgress()) {
        // The fill's share of the bar's length: a horizontal bar fills from
        // the left, a vertical one from the bottom.
        KXRectangle progress = KXRectangleInset(inner, 1);
        int64_t length = IsHorizontal() ? progress.width : progress.height;
        // For a descending range both this and the distance from the start are negative, so the
        // share stays positive. A range of zero leaves the fill empty.
        double range = endValue - startValue;
        int64_t filled = 0;
        if (range != 0) {
            // The fill stays within the bar whatever the value.
            filled = std::clamp<int64_t>(Truncate(double(length) * (thumbPosition - startValue) / range), 0, length);
        }
        // The shaded Macintosh fill exists for horizontal bars only; a vertical one gets the
        // blocks in this look too.
        if (IsHorizontal() && look == KXlookandfeelmacintosh)
            DrawMacintoshProgress(context, progress, int32_t(progress.x + filled));
        else
            DrawProgressBlocks(context, progress, filled);
    } else {
        KXRectangle thumb = GetThumbRect(thumbPosition);
        // These two scales draw their own inactive state, so they are called either way. The other
        // thumbs are left out when the scrollbar is inactive.
        if (IsScale() && IsHorizontal() && look != KXlookandfeelmotif) {
            if (look == KXlookandfeelmacintosh)
                DrawMacintoshScale(context, inner, thumb);
            else
                DrawWindowsScale(context, inner, thumb);
        } else if (active) {
            DrawThumb(context, thumb);
        }
    }
    // Comes last, so that the frame lies over anything the parts drew along the edge of the bar.
    if ((flags & KXscrollbarflagshowborder) != 0)
        DrawFrame(context, bar, active);
    KXControlEndDraw(this, context, isolated);
}

// The track inside the border: the light grey of an inactive Macintosh
// scrollbar, the stippled Windows 95 track, else the shadow colour with
// the Macintosh scrollbar's parting lines and sunken well.
void KXScrollbar::DrawTrack(KXDrawContext *context, const KXRectangle &inner, bool active)
{
    uint16_t look = KXlookandfeel;
    bool scrollbarStyle = !IsScale() && !IsProgress();
    bool vertical = !IsHorizontal();
    Box i = BoxOf(inner);
    if (look == KXlookandfeelmacintosh && !active && !IsScale()) {
        Ramp(context, 6);
        context->FillRect(inner, false);
        return;
    }
    if (look == KXlookandfeelwindows95 && scrollbarStyle) {
        context->SetForeground(context->GetGray());
        context->SetBackground(context->GetWhite());
        context->SetFillStyle(kTrackFill, nullptr, 0, 0);
        context->FillRect(inner, false);
        // The background and the solid fill are put back because the arrows, thumb and frame use
        // the same context next.
        context->SetBackground(context->GetBackgroundColor());
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        return;
    }
    bool opaque = (flags & KXobjectflagopaque) != 0;
    // A bar that is not opaque lets what is behind it show through. The condition also leaves out
    // a horizontal scale outside Motif, which draws a narrow channel of its own instead of a
    // filled track.
    if (active && opaque &&
        (look == KXlookandfeelmotif || IsProgress() || vertical ||
         (look == KXlookandfeelmacintosh && scrollbarStyle))) {
        SetForeground(context, KXslotshadow, false, false);
        context->FillRect(inner, false);
    }
    if (look != KXlookandfeelmacintosh || !scrollbarStyle)
        return;
    KXDrawSetColor(context, context->GetBlack());
    if (vertical) {
        // Each arrow takes a square as long as the bar is thick. For an inner rectangle 18 wide
        // and 200 high from 0, the lines lie at 18 and 181 and the well between them starts at 19
        // and is 162 high.
        KXDrawLine(context, i.x, i.y + i.w, i.x + i.w, i.y + i.w);
        KXDrawLine(context, i.x, i.y + i.h - i.w - 1, i.x + i.w, i.y + i.h - i.w - 1);
        Draw3DBorder(context, KXRectangleClamped(i.x, i.y + i.w + 1, i.w, i.h - 2 * i.w - 2), 2, 1);
    } else {
        KXDrawLine(context, i.x + i.h, i.y, i.x + i.h, i.y + i.h);
        KXDrawLine(context, i.x + i.w - i.h - 1, i.y, i.x + i.w - i.h - 1, i.y + i.h);
        Draw3DBorder(context, KXRectangleClamped(i.x + i.h + 1, i.y, i.w - 2 * i.h - 2, i.h), 2, 1);
    }
}

// The two arrow buttons of the scrollbar style, pressed while the press
// under way steps toward them; flat ones (an inactive Macintosh
// scrollbar) are parted from the track by grey lines.
void KXScrollbar::DrawArrows(KXDrawContext *context, const KXRectangle &inner, bool active)
{
    bool face = !(KXlookandfeel == KXlookandfeelmacintosh && !active);
    bool pressed = (state & KXcontrolstatepressed) != 0;
    // The mode is shared by all scrollbars, so it is read only together with this scrollbar's own
    // pressed bit. Page steps leave both arrows up.
    bool decrement = pressed && KXscrollmode == KXscrollmodelinedec;
    bool increment = pressed && KXscrollmode == KXscrollmodelineinc;
    Box i = BoxOf(inner);
    bool vertical = !IsHorizontal();
    if (vertical) {
        DrawArrow(context, KXCoordinateClamp(i.x), KXCoordinateClamp(i.y), KXExtentClamp(i.w), KXarrowup, decrement, face);
        // The box of the second arrow is a square that ends at the far end of the bar, so its
        // start is the length less the thickness.
        DrawArrow(context, KXCoordinateClamp(i.x), KXCoordinateClamp(i.y + i.h - i.w), KXExtentClamp(i.w), KXarrowdown,
                           increment, face);
    } else {
        DrawArrow(context, KXCoordinateClamp(i.x), KXCoordinateClamp(i.y), KXExtentClamp(i.h), KXarrowleft, decrement, face);
        DrawArrow(context, KXCoordinateClamp(i.x + i.w - i.h), KXCoordinateClamp(i.y), KXExtentClamp(i.h), KXarrowright,
                           increment, face);
    }
    if (face)
        return;
    KXDrawSetColor(context, context->GetGray());
    if (vertical) {
        KXDrawLine(context, i.x, i.y + i.w, i.x + i.w, i.y + i.w);
        KXDrawLine(context, i.x, i.y + i.h - i.w, i.x + i.w, i.y + i.h - i.w);
    } else {
        KXDrawLine(context, i.x + i.h, i.y, i.x + i.h, i.y + i.h);
        KXDrawLine(context, i.x + i.w - i.h, i.y, i.x + i.w - i.h, i.y + i.h);
    }
}

// The thumb of an active scrollbar or of a vertical (or Motif) scale:
// filled, bevelled or gripped, a scale's groove across its middle, then
// the value label.
void KXScrollbar::DrawThumb(KXDrawContext *context, KXRectangle thumb)
{
    uint16_t look = KXlookandfeel;
    bool opaque = (flags & KXobjectflagopaque) != 0;
    bool armed = (state & KXscrollbarstatearmed) != 0;
    // A thumb without width or height is not drawn, but its value label below still is.
    if (thumb.width != 0 && thumb.height != 0) {
        if (look == KXlookandfeelmotif || !opaque)
            SetForeground(context, KXslotback, false, false);
        else if (look == KXlookandfeelmacintosh)
            Ramp(context, armed ? 3 : 2);
        else if (InFieldOwner() != nullptr)
            InFieldOwner()->SetForeground(context, KXslotback, false, false);
        else
            SetForeground(context, KXslotback, false, false);
        context->FillRect(thumb, false);
        // At one bit of depth the thumb stays a plain filled rectangle without bevel or grip.
        if (context->GetDepth() != 1) {
            if (look == KXlookandfeelmacintosh && !IsScale())
                DrawMacintoshThumbGrip(context, thumb);
            else if ((flags & KXcontrolflag3d) != 0)
                Draw3DBorder(context, thumb, 1, 2);
            else
                DrawBorder(context, thumb, 2);
        }
        // Steps inside the two-pixel bevel. The groove below and the value label are both placed
        // by this smaller rectangle.
        thumb = KXRectangleInset(thumb, 2);
        Box t = BoxOf(thumb);
        if (IsScale() && !IsHorizontal()) {
            // The groove is a pair of one-pixel lines side by side in the top and bottom colours,
            // which makes it look cut into the thumb. For a thumb from y 10 with height 16 they
            // lie at 18 and 17.
            int64_t m = t.y + t.h / 2;
            SetForeground(context, KXslottop, false, false);
            KXDrawLine(context, t.x - 1, m, t.x + t.w, m);
            SetForeground(context, KXslotbottom, false, false);
            KXDrawLine(context, t.x - 1, m - 1, t.x + t.w, m - 1);
        } else if (IsScale()) {
            int64_t c = t.x + t.w / 2;
            SetForeground(context, KXslottop, false, false);
            KXDrawLine(context, c, t.y - 1, c, t.y + t.h);
            SetForeground(context, KXslotbottom, false, false);
            KXDrawLine(context, c - 1, t.y - 1, c - 1, t.y + t.h);
        }
    }
    if ((flags & KXscrollbarflagshowvalue) != 0)
        DrawValueLabel(context, thumb);
}

// The border around the bar: the Macintosh progress bar's well, none for
// a horizontal scale outside Motif, else sunken or plain.
void KXScrollbar::DrawFrame(KXDrawContext *context, const KXRectangle &bar, bool active)
{
    uint16_t look = KXlookandfeel;
    Box b = BoxOf(bar);
    // The points are pairs of x and y, and the count passed on is that of the points, not of the
    // numbers. A closed outline repeats its first point.
    if (look == KXlookandfeelmacintosh && IsProgress()) {
        if (!active) {
            SetForeground(context, KXslottop, false, false);
            const int64_t outer[] = {b.x, b.y, b.x, b.y + b.h - 1, b.x + b.w - 1, b.y + b.h - 1, b.x + b.w - 1, b.y,
                                     b.x, b.y};
            KXDrawPolyline(context, outer, 5);
            SetForeground(context, KXslotfore, false, false);
            const int64_t inner[] = {b.x + 1,     b.y + 1,     b.x + 1,     b.y + b.h - 2, b.x + b.w - 2,
                                     b.y + b.h - 2, b.x + b.w - 2, b.y + 1, b.x + 1,       b.y + 1};
            KXDrawPolyline(context, inner, 5);
            return;
        }
        // Works from the outside in: a dark line along the left and top, a light one along the
        // bottom and right, then a black outline one pixel further in. The light line comes second
        // and so takes the corners it shares with the dark one.
        Ramp(context, 0);
        const int64_t lit[] = {b.x, b.y + b.h, b.x, b.y, b.x + b.w - 1, b.y};
        KXDrawPolyline(context, lit, 3);
        SetForeground(context, KXslottop, false, false);
        const int64_t shade[] = {b.x, b.y + b.h - 1, b.x + b.w - 1, b.y + b.h - 1, b.x + b.w - 1, b.y};
        KXDrawPolyline(context, shade, 3);
        KXDrawSetColor(context, context->GetBlack());
        const int64_t well[] = {b.x + 1,     b.y + 1,     b.x + 1,     b.y + b.h - 2, b.x + b.w - 2,
                                b.y + b.h - 2, b.x + b.w - 2, b.y + 1, b.x + 1,       b.y + 1};
        KXDrawPolyline(context, well, 5);
        return;
    }
    bool horizontalScale = IsScale() && IsHorizontal();
    if (look == KXlookandfeelmacintosh) {
        // Always one pixel wide, whatever borderWidth says, to agree with the inset Draw uses for
        // this look.
        if (!horizontalScale)
            DrawBorder(context, bar, 1);
        return;
    }
    // The Windows 95 horizontal scale shows its channel and thumb without a box around them.
    if (look == KXlookandfeelwindows95 && horizontalScale)
        return;
    if ((flags & KXcontrolflag3d) != 0)
        Draw3DBorder(context, bar, 2, borderWidth);
    else
        DrawBorder(context, bar, borderWidth);
}

// A pattern in the hilite slot gives one unbroken fill, while a colour gives separate blocks. Both
// run from the left or from the bottom through ProgressSpan.
void KXScrollbar::DrawProgressBlocks(KXDrawContext *context, KXRectangle progress, int64_t filled)
{
    bool horizontal = IsHorizontal();
    uint16_t position;
    // position only receives the slot found; the answer itself decides here.
    if (FindPattern(KXslothilite, &position)) {
        SetForeground(context, KXslothilite, false, false);
        context->FillRect(ProgressSpan(progress, horizontal, 0, filled), false);
        return;
    }
    if (FindColor(KXslothilite, &position))
        SetForeground(context, KXslothilite, false, false);
    else
        KXDrawSetColor(context, KXhilitecolor);
    // Whole blocks two pixels apart, two thirds of the bar's thickness
    // long; the last may reach past the fill's end but not past the bar.
    int64_t block = 2 * int64_t(horizontal ? progress.height : progress.width) / 3;
    // A bar one pixel thick gives 2 * 1 / 3 = 0, so there is no block to draw.
    if (block <= 0)
        return;
    // With a thickness of 18 a block is 12 long and the next starts 14 further on. A fill of 30
    // draws blocks at 0, 14 and 28, the last reaching 40 unless the bar ends first.
    for (int64_t at = 0; at < filled; at += block + 2)
        context->FillRect(KXRectangleIntersect(ProgressSpan(progress, horizontal, at, block), progress), false);
}

// Draws the end line of the fill, the shading of the empty part to its right, and then the fill
// itself as nested outlines with highlights over them. The later steps paint over the earlier
// ones, so their order counts.
void KXScrollbar::DrawMacintoshProgress(KXDrawContext *context, KXRectangle progress, int32_t fillEnd)
{
    bool active = !IsInactive();
    int64_t wide = progress.width;
    // Draw passed in the bar less one pixel on each side, and this takes that pixel back at the
    // left, top and bottom. The right edge e comes out equal to fillEnd.
    Box r{int64_t(progress.x) - 1, int64_t(progress.y) - 1, int64_t(fillEnd) - progress.x + 1,
          int64_t(progress.height) + 2};
    int64_t e = r.x + r.w;
    if (!active) {
        Ramp(context, 2);
        context->FillRect(KXRectangleClamped(r.x, r.y, r.w, r.h), false);
        SetForeground(context, KXslotfore, false, false);
    } else {
        KXDrawSetColor(context, context->GetBlack());
    }
    KXDrawLine(context, e, r.y, e, r.y + r.h);
    // An empty fill has r.w = 1, just the line at its end. An inactive bar stays flat, so neither
    // gets the shading below.
    if (!active || r.w < 2)
        return;
    Ramp(context, 0);
    KXDrawLine(context, e + 1, r.y, e + 1, r.y + r.h);
    KXDrawSetColor(context, context->GetGray());
    // The grey lines run along the left and top of the empty part and the light ones along its
    // bottom and right, so that it looks sunken.
    const int64_t grey[] = {e + 2, r.y + r.h, e + 2, r.y + 1, r.x + wide + 1, r.y + 1};
    KXDrawPolyline(context, grey, 3);
    SetForeground(context, KXslottop, false, false);
    const int64_t top[] = {e + 3, r.y + r.h - 2, r.x + wide, r.y + r.h - 2, r.x + wide, r.y + 1};
    KXDrawPolyline(context, top, 3);
    // Outlines lightening from ramp 5 at the edge to ramp 1 in the middle;
    // a bar too low for a ramp keeps the darkest.
    int64_t m = r.h / 2 - 1;
    KXRectangle ring = KXRectangleClamped(r.x, r.y, r.w, r.h);
    // Each pass shrinks the ring by one pixel on every side until nothing is left, which fills the
    // whole rectangle.
    for (int64_t k = 0; ring.width != 0 && ring.height != 0; k++) {
        // For a height of 18, m is 8: rings 0 and 1 take entry 5, ring 2 takes 5 - 10 / 8 = 4,
        // ring 4 takes 3, and from ring 7 on it is 1. The test of m keeps a low bar from dividing
        // by zero.
        Ramp(context, m > 0 ? int(std::max<int64_t>(5 - 5 * k / m, 1)) : 5);
        context->DrawRect(ring, true);
        ring = KXRectangleInset(ring, 1);
    }
    // The highlights grow with the bar: each band is an eighth of the height, 2 pixels at a height
    // of 18 and none below 8.
    int64_t c = r.h / 8;
    Ramp(context, 3);
    for (int64_t x = r.x + 1; x <= r.x + c; x++)
        KXDrawLine(context, x, r.y, x, r.y + r.h);
    Ramp(context, 2);
    for (int64_t x = r.x + c + 1; x <= r.x + 2 * c; x++)
        KXDrawLine(context, x, r.y + m / 3, x, r.y + r.h - m / 2);
    // The gloss line starts and ends m pixels in from the ends, so a fill shorter than it is high
    // has no room for it.
    if (r.w < r.h)
        return;
    SetForeground(context, KXslottop, false, false);
    // With a height of 18 the gloss covers the rows 9 and 10 from the top, just below the middle.
    for (int64_t y = r.y + m + 1; y <= r.y + m + c; y++)
        KXDrawLine(context, r.x + m, y, r.x + r.w - m, y);
    // Then c short columns, going left from the start of the gloss, round off its end.
    for (int64_t x = r.x + m; x > r.x + m - c; x--)
        KXDrawLine(context, x, r.y + m + c + 1, x, r.y + m);
}

void KXScrollbar::DrawMacintoshThumbGrip(KXDrawContext *context, const KXRectangle &thumb)
{
    bool armed = (state & KXscrollbarstatearmed) != 0;
    // Dragging moves each of the three shades one ramp entry darker, so the grip keeps its
    // contrast.
    int light = armed ? 2 : 1, mid = armed ? 4 : 3, dark = armed ? 5 : 4;
    Box t = BoxOf(thumb);
    int64_t x2 = t.x + t.w - 1, y2 = t.y + t.h - 1;
    bool vertical = !IsHorizontal();
    if (vertical ? t.h <= 4 : t.h <= 6)
        return;
    // Ridges across the thumb: all but the last laid out are drawn, lit,
    // then again a pixel right and down in the dark colour.
    int64_t n = vertical ? std::min<int64_t>(t.h - 4, 10) : std::min<int64_t>(t.w - 6, 10);
    // A vertical thumb 30 high has n = 10, so 5 ridges are laid out and 4 drawn, at 11, 13, 15 and
    // 17 from its top. As n never exceeds 10, the array's five segments are enough.
    int64_t ridges = std::max<int64_t>(n / 2, 0);
    int64_t drawn = ridges >= 2 ? ridges - 1 : 0;
    int16_t segments[4 * 5];
    for (int64_t k = 0; k < drawn; k++) {
        int16_t *s = segments + 4 * k;
        if (vertical) {
            int64_t y = t.y + (t.h - n) / 2 + 1 + 2 * k;
            s[0] = KXCoordinateClamp(t.x + t.w / 4), s[1] = KXCoordinateClamp(y);
            s[2] = KXCoordinateClamp(x2 - t.w / 4 - 1), s[3] = KXCoordinateClamp(y);
        } else {
            int64_t x = t.x + (t.w - n) / 2 + 1 + 2 * k;
            s[0] = KXCoordinateClamp(x), s[1] = KXCoordinateClamp(t.y + t.h / 4);
            s[2] = KXCoordinateClamp(x), s[3] = KXCoordinateClamp(y2 - t.h / 4 - 1);
        }
    }
    if (drawn != 0) {
        Ramp(context, light);
        context->DrawSegments(segments, uint16_t(drawn));
        // The array is shifted in place, so the light ridges must be drawn before this. Ridges lie
        // two pixels apart, and the dark copies fall into the gaps between them.
        for (int64_t i = 0; i < 4 * drawn; i++)
            segments[i] = KXCoordinateClamp(int64_t(segments[i]) + 1);
        Ramp(context, dark);
        context->DrawSegments(segments, uint16_t(drawn));
    }
    KXDrawSetColor(context, context->GetBlack());
    int64_t a, b, c, d;
    // Black lines close the two ends that face the track. The corners a, b, c and d then enclose
    // what lies between them, for the bevel below.
    if (vertical) {
        KXDrawLine(context, t.x, t.y, x2, t.y);
        KXDrawLine(context, t.x, y2, x2, y2);
        a = t.x, b = t.y + 1, c = x2, d = y2 - 1;
    } else {
        KXDrawLine(context, t.x, t.y, t.x, y2);
        KXDrawLine(context, x2, t.y, x2, y2);
        a = t.x + 1, b = t.y, c = x2 - 1, d = y2;
    }
    Ramp(context, light);
    const int64_t lit[] = {a, d, a, b, c, b};
    KXDrawPolyline(context, lit, 3);
    Ramp(context, mid);
    // Starts one pixel in from the left and ends one below the top, so that it leaves the light
    // line's corners alone.
    const int64_t shade[] = {a + 1, d, c, d, c, b + 1};
    KXDrawPolyline(context, shade, 3);
}

void KXScrollbar::DrawWindowsScale(KXDrawContext *context, const KXRectangle &inner, const KXRectangle &thumb)
{
    Box c = BoxOf(rect);
    Box t = BoxOf(thumb);
    bool active = !IsInactive();
    // Bars lower than 26 shrink the channel's offset in proportion: an inner height of 13 gives
    // 0.5.
    double k = inner.height < kWindowsScaleHeight ? inner.height / double(kWindowsScaleHeight) : 1.0;
    int64_t offset = Truncate(c.h * 0.25 * k);
    // At a rectangle 20 high and an inner height of 13 the offset is 20 * 0.25 * 0.5 = 2.5, cut to
    // 2, and the channel starts 3 down. At 40 high with k = 1 it would be 11, and the limit makes
    // it 8.
    int64_t y0 = c.y + std::min<int64_t>(offset + 1, 8);
    // The channel the thumb runs in.
    KXDrawSetColor(context, context->GetGray());
    KXDrawLine(context, c.x, y0, c.x + c.w, y0);
    KXDrawSetColor(context, context->GetBlack());
    KXDrawLine(context, c.x, y0 + 1, c.x + c.w, y0 + 1);
    SetForeground(context, KXslottop, false, false);
    KXDrawLine(context, c.x, y0 + 2, c.x + c.w, y0 + 2);
    KXDrawLine(context, c.x, y0 + 3, c.x + c.w, y0 + 3);
    // The thumb: a pointer with its tip at the bottom.
    int64_t h2 = t.w / 2;
    // The sides turn inward half a thumb's width above the bottom, which gives slopes of 45
    // degrees. A thumb 11 wide and 21 high turns at 15 and comes to its point at 5 across.
    int64_t yb = t.y + t.h - h2 - 1;
    int64_t tipX = t.x + h2, tipY = t.y + t.h - 2;
    // The active face takes the shadow colour and the inactive one the back colour, the only sign
    // of the state in this drawing.
    SetForeground(context, active ? KXslotshadow : KXslotback, false, false);
    const int64_t face[] = {t.x + 2, t.y + 2, t.x + t.w - 2, t.y + 2, t.x + t.w - 2, yb, tipX, tipY,
                            t.x + 2, yb,      t.x + 2,       t.y + 2};
    KXDrawFillPolygon(context, face, 6);
    SetForeground(context, KXslotback, false, false);
    // Four outlines follow, the inner light and grey ones first and then the outer black and light
    // ones. Where two of them share a corner the later colour stays.
    const int64_t back[] = {t.x + t.w - 2, t.y + 1, t.x + 1, t.y + 1, t.x + 1, yb, t.x + h2 - 1, t.y + t.h - 3};
    KXDrawPolyline(context, back, 4);
    KXDrawSetColor(context, context->GetGray());
    const int64_t grey[] = {t.x + t.w - 2, t.y + 1, t.x + t.w - 2, yb, t.x + h2, t.y + t.h - 2};
    KXDrawPolyline(context, grey, 3);
    KXDrawSetColor(context, context->GetBlack());
    const int64_t black[] = {t.x + t.w - 1, t.y, t.x + t.w - 1, yb, t.x + h2, t.y + t.h - 1};
    KXDrawPolyline(context, black, 3);
    SetForeground(context, KXslottop, false, false);
    const int64_t top[] = {t.x + t.w - 2, t.y, t.x, t.y, t.x, yb, t.x + h2 - 1, t.y + t.h - 2};
    KXDrawPolyline(context, top, 4);
    // The label and the ticks use the same space below the thumb, so a scale shows one or the
    // other.
    if ((flags & KXscrollbarflagshowvalue) != 0)
        DrawValueLabel(context, thumb);
    else
        DrawScaleTicks(context, thumb);
}

void KXScrollbar::DrawMacintoshScale(KXDrawContext *context, const KXRectangle &inner, const KXRectangle &thumb)
{
    bool active = !IsInactive();
    bool armed = (state & KXscrollbarstatearmed) != 0;
    Box c = BoxOf(rect);
    // The groove is three pixels high at a fixed distance from the top, so a taller scale gets
    // more room below it, not a thicker groove.
    Box g{int64_t(inner.x) + 2, int64_t(inner.y) + 4, int64_t(inner.width) - 2, 3};
    // Only the horizontal position comes from the thumb rectangle. The knob has a fixed shape, 15
    // pixels wide from X to X + 14 and reaching from Y - 1 down to Y + 14.
    int64_t X = thumb.x, Y = inner.y;
    SetForeground(context, KXslotshadow, false, false);
    context->FillRect(KXRectangleClamped(g.x, g.y, g.w, g.h), false);
    KXDrawSetColor(context, active ? context->GetBlack() : context->GetGray());
    // An outline whose corners are cut by one pixel, which makes the ends of the groove look
    // round.
    const int64_t groove[] = {g.x + 1,     g.y,     g.x + 1,     g.y + 2,     g.x + 2,     g.y + 3,
                              g.x + g.w - 2, g.y + 3, g.x + g.w - 1, g.y + 2, g.x + g.w - 1, g.y,
                              g.x + g.w - 2, g.y - 1, g.x + 2,     g.y - 1};
    KXDrawPolyline(context, groove, 8);
    if (active) {
        SetForeground(context, KXslottop, false, false);
        // Light below and to the right of the groove, and grey above and to the left, make it look
        // sunken. An inactive scale leaves out both.
        const int64_t lit[] = {g.x + 1,     g.y + 3,     g.x + 2,     g.y + 4, g.x + g.w - 1, g.y + 4, g.x + g.w - 1,
                               g.y + 3,     g.x + g.w,   g.y + 3,     g.x + g.w, g.y,     g.x + g.w - 1, g.y - 1};
        KXDrawPolyline(context, lit, 7);
        KXDrawSetColor(context, context->GetGray());
        const int64_t shade[] = {g.x + g.w - 2, g.y - 2, c.x + 5, g.y - 2, c.x + 4, g.y - 2,
                                 c.x + 4,       g.y - 1, c.x + 3, g.y - 1, c.x + 3, g.y + 2};
        KXDrawPolyline(context, shade, 6);
    }
    const int64_t knob[] = {X,      Y + 2,  X,      Y,      X + 1, Y - 1,  X + 13, Y - 1,  X + 14, Y,     X + 14,
                            Y + 8,  X + 8,  Y + 14, X + 6,  Y + 14, X + 1, Y + 9,  X,      Y + 8,  X,     Y + 2};
    if (active)
        Ramp(context, armed ? 3 : 2);
    else
        SetForeground(context, KXslotback, false, false);
    // The polygon is filled first and outlined after, with the same eleven points, the last of
    // which repeats the first.
    KXDrawFillPolygon(context, knob, 11);
    KXDrawSetColor(context, active ? context->GetBlack() : context->GetGray());
    KXDrawPolyline(context, knob, 11);
    if (active) {
        Ramp(context, 1);
        const int64_t lit[] = {X + 1, Y + 8, X + 1, Y, X + 13, Y};
        KXDrawPolyline(context, lit, 3);
        Ramp(context, 3);
        KXDrawLine(context, X + 13, Y, X + 13, Y + 8);
        const int64_t shade[] = {X + 13, Y + 8, X + 8, Y + 13, X + 6, Y + 13, X + 2, Y + 9};
        KXDrawPolyline(context, shade, 4);
        Ramp(context, armed ? 2 : 1);
        // The grip is three light lines, each with a dark one a pixel to its right and a pixel
        // lower. Both colours go one entry darker during a drag.
        for (int64_t x : {X + 4, X + 6, X + 8})
            KXDrawLine(context, x, Y + 2, x, Y + 7);
        Ramp(context, armed ? 5 : 4);
        for (int64_t x : {X + 5, X + 7, X + 9})
            KXDrawLine(context, x, Y + 3, x, Y + 8);
    }
    if ((flags & KXscrollbarflagshowvalue) != 0)
        DrawValueLabel(context, thumb);
    else
        DrawScaleTicks(context, thumb);
}

// Puts a tick under the thumb's middle at each end of its travel and spreads the others evenly
// between them. The thumb is a copy, because its width is replaced for the Macintosh look.
void KXScrollbar::DrawScaleTicks(KXDrawContext *context, KXRectangle thumb)
{
    KXDrawSetColor(context, context->GetBlack());
    Box c = BoxOf(rect);
    int64_t a = c.x;
    if (KXlookandfeel == KXlookandfeelmacintosh) {
        thumb.width = kMacintoshTickThumb;
        a = c.x + 1;
    }
    int64_t b = thumb.width;
    // The steps of a page between the ticks, as a 16-bit count.
    double step = std::fabs(pageIncrement - lineIncrement);
    // With the constructor's values the step is 8192 - 512 = 7680, and 65535 / 7680 gives 8 inner
    // ticks. Equal page and line steps give none.
    double steps = step != 0 ? std::trunc(std::fabs(endValue - startValue) / step) : 0;
    // Counts below 2 to the power of 32 keep their low 16 bits, so 65536 becomes 0 and draws no
    // inner ticks. Larger or infinite counts give 0 as well, since converting them would be
    // undefined.
    uint16_t n = std::isfinite(steps) && steps < 4294967296.0 ? uint16_t(uint32_t(steps)) : 0;
    int64_t y = int64_t(thumb.y) + thumb.height + 2;
    if (n != 0 && n != UINT16_MAX) {
        for (int64_t k = 1; k <= n; k++) {
            // For a scale 200 wide from 0, a thumb of 20 and n = 8, the first tick lies at 10 +
            // 181 / 9 = 30 and the last at 170. Multiplying before dividing keeps the rounding
            // from adding up.
            int64_t x = a + b / 2 + k * (c.w - b + 1) / (int64_t(n) + 1);
            KXDrawLine(context, x, y, x, y + 3);
        }
    }
    // The two end ticks are one pixel longer than the inner ones. In the example above they lie at
    // 10 and 190.
    KXDrawLine(context, a + b / 2, y, a + b / 2, y + 4);
    KXDrawLine(context, a - b / 2 + c.w, y, a - b / 2 + c.w, y + 4);
}

void KXScrollbar::DrawValueLabel(KXDrawContext *context, const KXRectangle &thumb)
{
    // Remembers whether the font was opened here, so that only then is it released at the end and
    // a font that was already open stays so.
    bool opened = font == nullptr;
    if (opened)
        OpenFont();
    if (font == nullptr)
        return;
    int64_t ascent = KXFontGetAscent(font), descent = KXFontGetDescent(font);
    Box c = BoxOf(rect);
    Box t = BoxOf(thumb);
    char *text = nullptr;
    uint32_t length = 0;
    // The label needs more height beside the thumb than the font's ascent. The size is tested
    // first, so no text is allocated when there is no room.
    if (c.h - t.h > ascent && FormatValue(thumbPosition, formatWidth, formatMaxDecimals, formatMinDecimals, &text,
                                          &length)) {
        uint16_t shown = uint16_t(std::min<uint32_t>(length, UINT16_MAX));
        KXStack *stack = GetStack();
        KXGfxTransform transform = stack != nullptr ? stack->GetDeviceTransform() : KXGfxTransformMakeIdentity();
        // The width is measured through the stack's device transform, or the identity when the
        // scrollbar has no stack.
        int64_t w = KXFontMeasureText(font, text, shown, false, transform);
        int64_t x, y;
        if (IsHorizontal()) {
            // Centres the text on the thumb and rounds down for negative differences too: a thumb
            // of 10 and a text of 15 give -3, where plain division would give -2.
            x = t.x + (t.w - w >= 0 ? (t.w - w) / 2 : -((w - t.w + 1) / 2));
            // The left limit is applied before the right one, so a text wider than the rectangle
            // ends at its right edge and runs out at the left.
            x = std::max(x, c.x);
            if (x + w > c.x + c.w)
                x = c.x + c.w - w;
            // y is the baseline: Motif puts the text against the top edge, the other looks against
            // the bottom.
            y = KXlookandfeel == KXlookandfeelmotif ? c.y + ascent : c.y + c.h - descent;
        } else {
            // Beside a vertical thumb the text is centred in the room up to the rectangle's right
            // edge, with the same rounding down when there is too little.
            int64_t room = c.w - t.w - w;
            x = t.x + t.w + (room >= 0 ? room / 2 : -((-room + 1) / 2));
            // A thumb 20 high and an ascent of 12 put the baseline 16 below the thumb's top, so
            // the digits fill 4 to 16, centred on the thumb.
            int64_t middle = t.h + ascent;
            y = t.y + (middle >= 0 ? middle / 2 : -((-middle + 1) / 2));
        }
        SetForeground(context, KXslotfore, false, false);
        context->DrawText(float(KXCoordinateClamp(x)), KXCoordinateClamp(y), text, shown, font, false, false);
    }
    // Also reached when nothing was formatted; text is then null and delete[] does nothing.
    delete[] text;
    if (opened)
        ReleaseFont();
}
