// Drawing a field: its layer, ink and opacity, the border, the text area
// (background, ruled lines, the visible paragraphs through the field's own
// line layout, grid rules, the text cursor), the shadow, the focus border,
// the embedded scrollbars and the selection handles; and the geometry the
// drawing needs: the text rectangle, the scrollbars' places and values.
#include "text/txt_field.h"

#include "controls/ctl_scrollbar.h"
#include "graphics/draw/drw_context.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "media/med_effects.h"
#include "objects/obj_properties.h"
#include "objects/obj_record.h"
#include "platform/windows/win_theme.h"
#include "text/layout/txt_fieldlines.h"
#include "text/layout/txt_keptlines.h"
#include "text/layout/txt_textdraw.h"
#include "text/model/txt_paragraph.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <new>

namespace {

// Drawing white with this ink inverts the pixels underneath, so a cursor drawn that way shows on
// light and dark backgrounds alike. DrawCursor sets kKXInkSrcCopy again after each use.
const uint8_t kInkSrcXor = 6;

// The edge is exclusive, the first column past the rectangle, and is summed in 64 bits so that a
// rectangle near the coordinate limit doesn't wrap.
int64_t Right(const KXRectangle &r)
{
    return int64_t(r.x) + r.width;
}

int64_t Bottom(const KXRectangle &r)
{
    return int64_t(r.y) + r.height;
}

// The field's own scrollbar of a kind (not a borrowed one), as a scrollbar.
KXScrollbar *OwnScrollbar(KXField *field, bool vertical)
{
    KXControl *bar = vertical ? field->GetVScrollbar() : field->GetHScrollbar();
    uint32_t borrowed = vertical ? KXfieldstatevscrollborrowed : KXfieldstatehscrollborrowed;
    // The type check is what makes the cast below valid. Callers take null as "nothing to place,
    // feed or draw", so a borrowed bar is left alone by all of them.
    if (bar == nullptr || (field->state & borrowed) != 0 || bar->GetType() != KXobjecttypescrollbar)
        return nullptr;
    return static_cast<KXScrollbar *>(bar);
}

// A dotted row one pixel high (one on, one off) from x1 to x2 within the
// visible columns [left, right), in the context's foreground.
void DrawDottedRow(KXDrawContext *context, int64_t x1, int64_t y, int64_t x2, int64_t left, int64_t right)
{
    // The dots stay in step with x1, not with the visible edge, so pieces of a row redrawn
    // separately join up. With x1 = 10 and left = 13, from starts at 13, is an odd distance from
    // x1 and moves to 14, keeping the pattern 10, 12, 14.
    int64_t from = std::max(x1, left), to = std::min(x2, right);
    if ((from - x1) % 2 != 0)
        from++;
    for (int64_t x = from; x < to; x += 2)
        context->FillRect(KXRectangleFromEdges(x, y, x + 1, y + 1), false);
}

// The part of a range of text offsets [start, end) that falls in a
// paragraph starting at offset with length bytes, when it starts there.
KXTextDrawRange RangeStartingIn(uint32_t start, uint32_t end, uint32_t offset, uint32_t length)
{
    KXTextDrawRange range;
    // Past this test end > start >= offset holds, so the unsigned subtractions below can't wrap. A
    // start right at the paragraph's end is still accepted and gives an empty range there.
    if (end <= start || start < offset || start > offset + length)
        return range;
    range.start = uint16_t(start - offset);
    // A range running into the next paragraph is cut at this one's end. With offset 10, length 5
    // and the range 12 to 30, the result is 2 to 5, and the following paragraph gets none of it.
    range.end = uint16_t(std::min(end - offset, length));
    return range;
}

// The index of the first laid-out paragraph whose band reaches below y.
size_t FirstParagraphBelow(std::vector<KXParagraphLines> &paragraphs, int64_t y)
{
    // The binary search relies on the paragraphs being ordered from top to bottom. A band excludes
    // its bottom edge: with bands 0 to 20 and 20 to 40, y = 20 gives index 1. A y below all the
    // text gives the vector's size, which ends the caller's loop at once.
    auto at = std::upper_bound(paragraphs.begin(), paragraphs.end(), y,
                               [](int64_t value, const KXParagraphLines &p) { return value < int64_t(p.top) + p.height; });
    return size_t(at - paragraphs.begin());
}

}  // namespace

// How far the field paints outside its own rectangle on each side, which is nonzero only while a
// focus border can show. Draw enlarges its effects layer by this much so that the focus border
// fits inside it.
uint16_t KXField::GetOutset()
{
    bool focused = (state & KXfieldstatefocused) != 0;
    if (focused && KXlookandfeel != KXlookandfeelwindows95 && borderWidth != 0 &&
        (extraFlags & KXobjectextranofocusborder) == 0)
        return KXfocusborderwidth;
    return 0;
}

// Works inward from the field's rectangle: border first, then shadow, then scrollbars. The
// scrollbars' current rectangles are read here, so they must have their proper thickness before
// this result is used for layout or scrolling.
KXRectangle KXField::GetTextRect()
{
    int64_t x = rect.x + borderWidth, y = rect.y + borderWidth;
    int64_t width = int64_t(rect.width) - 2 * borderWidth, height = int64_t(rect.height) - 2 * borderWidth;
    if (flags & KXfieldflagshadow) {
        // The shadow's side is given up: right and bottom, or for a
        // negative offset left and top.
        int64_t offset = std::abs(int(shadowOffset));
        // A shadow as large as the remaining area in either direction is ignored rather than
        // allowed to use up the text area.
        if (offset < width && offset < height) {
            width -= offset;
            height -= offset;
            if (shadowOffset < 0) {
                x += offset;
                y += offset;
            }
        }
    }
    KXControl *h = (flags & KXfieldflaghscrollbar) ? hScrollbar : nullptr;
    KXControl *v = (flags & KXfieldflagvscrollbar) ? vScrollbar : nullptr;
    // One pixel less than the bar's thickness is taken, because PlaceScrollbars lets the bar
    // overlap the border by one pixel. For a field at x = 0, 100 wide, with border 2 and a 16
    // pixel bar, the text covers 2 to 83 and the bar 83 to 99.
    if (h != nullptr && scrollbarWidth < height)
        height -= int64_t(h->rect.height) - 1;
    if (v != nullptr && scrollbarWidth < width)
        width -= int64_t(v->rect.width) - 1;
    return KXRectangleFromEdges(x, y, x + std::max<int64_t>(width, 0), y + std::max<int64_t>(height, 0));
}

// Shifts a tiled background by the scroll offsets so that it moves with the text. It adjusts the
// fill style already in the context, so it has to follow the SetForeground call that chose the
// background.
void KXField::SetBackPatternOrigin(KXDrawContext *context)
{
    uint16_t style;
    KXPattern *pattern;
    int16_t x, y;
    context->GetFillStyle(&style, &pattern, &x, &y);
    if (style == kKXFillTiled && pattern != nullptr)
        context->SetFillStyle(style, pattern, KXCoordinateClamp(int64_t(x) - hScroll), KXCoordinateClamp(int64_t(y) - vScroll));
}

void KXField::DrawHiliteFrame(KXDrawContext *context, const KXRectangle &frame)
{
    if ((flags & (KXfieldflaglistbehavior | KXfieldflag3dhilite)) != (KXfieldflaglistbehavior | KXfieldflag3dhilite))
        return;
    // The foreground is set again after the border, so that later drawing uses the text colour and
    // not whatever the border left behind.
    Draw3DBorder(context, frame, 0, borderWidth);
    SetForeground(context, KXslotfore, false, false);
}

// ---- scrollbars ----------------------------------------------------------------------------

void KXField::LayoutScrollbars()
{
    // Placing comes first because feeding measures the text area through GetTextRect, which
    // depends on the bars' rectangles.
    PlaceScrollbars();
    UpdateScrollbars(false);
}

void KXField::PlaceScrollbars()
{
    KXScrollbar *h = OwnScrollbar(this, false), *v = OwnScrollbar(this, true);
    if (h == nullptr && v == nullptr)
        return;
    for (KXScrollbar *bar : {h, v})
        if (bar != nullptr)
            bar->borderWidth = KXlookandfeel == KXlookandfeelwindows95 ? 0 : 2;
    uint16_t thickness = v != nullptr ? v->rect.width : h->rect.height;
    // The field adopts its bar's thickness only when both values are 16 or 20, with the vertical
    // bar deciding if there are two. A field width of 12 is kept, and the bar is then resized to
    // 12 below.
    if ((scrollbarWidth == 20 || scrollbarWidth == 16) && (thickness == 20 || thickness == 16))
        scrollbarWidth = thickness;
    // The bars sit one pixel over the inner edge of the border, which GetTextRect allows for when
    // it subtracts their thickness.
    int inset = borderWidth != 0 ? borderWidth - 1 : 0;
    int64_t left = rect.x + inset, top = rect.y + inset;
    int64_t right = Right(rect) - inset, bottom = Bottom(rect) - inset;
    if (flags & KXfieldflagshadow) {
        if (shadowOffset >= 0) {
            right -= shadowOffset;
            bottom -= shadowOffset;
        } else {
            // The offset is negative in this branch, so subtracting it moves the edges inward:
            // with -4, left and top grow by 4.
            left -= shadowOffset;
            top -= shadowOffset;
        }
    }
    int64_t size = scrollbarWidth;
    // With both bars present each stops short of the corner, sharing one pixel of edge there. At
    // size 16 the horizontal bar ends at right - 15 while the vertical one starts at right - 16.
    // The std::max calls below keep a very small field from giving a bar reversed edges.
    int64_t corner = h != nullptr && v != nullptr ? std::max<int64_t>(size - 1, 0) : 0;
    if (h != nullptr)
        h->rect = KXRectangleFromEdges(left, bottom - size, std::max(left, right - corner), bottom);
    if (v != nullptr)
        v->rect = KXRectangleFromEdges(right - size, top, right, std::max(top, bottom - corner));
}

// Measures the text afresh, so it returns early when the field has no scrollbar of its own to
// update. DrawText avoids this extra measuring by calling FeedScrollbars with the extent the field
// already holds.
void KXField::UpdateScrollbars(bool thumbOnly)
{
    if (OwnScrollbar(this, false) == nullptr && OwnScrollbar(this, true) == nullptr)
        return;
    // The text's extent alone: no lines kept.
    KXFieldLines lines(this);
    lines.BuildExtent(false);
    FeedScrollbars(lines.GetTextWidth(), lines.GetTextHeight(), thumbOnly);
}

// Turns the text's extent into scrollbar values. With thumbOnly just the stored thumb position
// changes, and the bar's size, line step and range stay as they were.
void KXField::FeedScrollbars(int32_t textWide, int32_t textHigh, bool thumbOnly)
{
    KXScrollbar *h = OwnScrollbar(this, false), *v = OwnScrollbar(this, true);
    KXRectangle text = GetTextRect();
    int32_t lineHeight = GetTextHeight();
    if (h != nullptr) {
        double range = std::max<int32_t>(0, leftMargin + textWide + rightMargin - 8);
        double size = text.width < range ? double(text.width) : range;
        // Only the value shown is clamped; hScroll itself isn't changed. With a text width of 100,
        // a range of 250 and hScroll at 300, the thumb size is 100 and its position 250. If the
        // range is 80 everything fits, so the size is 80 and the position 0.
        double position = text.width < range ? std::clamp<double>(hScroll, 0, range) : 0;
        if (thumbOnly)
            h->thumbPosition = position;
        else
            h->SetValues(position, size, lineHeight, range);
    }
    if (v != nullptr) {
        double range = std::max<int32_t>(0, topMargin + bottomMargin + textHigh - 12);
        double size = text.height < range ? double(text.height) : range;
        double position = text.height < range ? std::clamp<double>(vScroll, 0, range) : 0;
        if (thumbOnly)
            v->thumbPosition = position;
        else
            v->SetValues(position, size, lineHeight, range);
    }
}

// ---- the cursor ----------------------------------------------------------------------------

void KXField::PlaceCursor()
{
    // Works out where the text cursor belongs and moves the single cursor shared by all fields
    // there. Whenever this field can't show one it calls HideCursor, which leaves another field's
    // cursor untouched. A locked field gets no cursor unless it is a list, even under a hovering
    // drag.
    bool list = (flags & KXfieldflaglistbehavior) != 0;
    bool focused = (state & (KXfieldstatefocused | KXfieldstatedraghover)) != 0;
    if (!focused || ((flags & KXfieldflaglocktext) != 0 && !list)) {
        HideCursor();
        return;
    }
    // Only the text in view is laid out: a cursor outside it is not shown.
    KXFieldLines lines(this);
    KXRectangle text = GetTextRect();
    int32_t originX = 0, originY = 0;
    KXFieldLines::GetTextOrigin(this, &originX, &originY);
    // A drag hovering over the field shows the drop caret instead of the
    // selection's end.
    bool hovering = (state & KXfieldstatedraghover) != 0;
    uint32_t start = 0, end = 0;
    // BuildView takes its limits relative to the text origin, hence the subtraction. While a drag
    // hovers the selection isn't asked for at all, so a field without one can still show the drop
    // caret.
    if (!lines.BuildView(text.y - originY, int32_t(Bottom(text)) - originY) ||
        (!hovering && !GetSelectedRange(false, &start, &end, true))) {
        HideCursor();
        return;
    }
    if (hovering)
        end = GetDropCaretOffset();
    KXParagraphLines *paragraph = lines.FindParagraph(end);
    // A paragraph without lines is one that BuildView didn't lay out because it is out of view.
    if (paragraph == nullptr || paragraph->lines.empty()) {
        HideCursor();
        return;
    }
    int32_t x = 0, y = 0;
    lines.GetCharPoint(end, &x, &y);
    // The inner minimum stops the unsigned subtraction from wrapping when end lies before the
    // paragraph, and the outer one stops at the paragraph's length. With offset 12 and length 8,
    // end = 10 gives 0 and end = 25 gives 8.
    uint32_t index = std::min<uint32_t>(end - std::min(end, paragraph->offset), paragraph->paragraph->GetLength());
    int32_t height = lines.LineHeight(paragraph->lines[lines.FindLine(*paragraph, uint16_t(index))]);
    int grow = list && KXlookandfeel != KXlookandfeelwindows95 ? 2 : 1;
    KXRectangle caret = KXRectangleFromEdges(x, int64_t(y) - grow, int64_t(x) + 1, int64_t(y) + height + grow);
    // In a list the cursor is a box around the whole line instead of a thin bar. With the text at
    // x = 10 and 100 wide, a side of 2 gives a box from 12 to 108.
    if (list) {
        int side = KXlookandfeel == KXlookandfeelwindows95 ? 1 : 2;
        caret.x = int16_t(text.x + side);
        caret.width = KXExtentClamp(int64_t(text.width) - 2 * side);
    }
    // Cutting the caret to the text area leaves nothing of one that is scrolled out of view, and
    // the test below then hides it.
    caret = KXRectangleIntersect(caret, text);
    if (KXRectangleIsEmpty(caret) || openCount == 0) {
        HideCursor();
        return;
    }
    if (KXcursorfield == this && KXcursorshown && caret.x == KXcursorrect.x &&
        caret.y == KXcursorrect.y && caret.width == KXcursorrect.width && caret.height == KXcursorrect.height)
        return;
    // The caret leaves the place it was drawn at, in whichever field, and
    // is drawn at its new place.
    if (KXcursorfield != nullptr && KXcursorshown)
        KXcursorfield->RedrawRect(KXcursorrect);
    // These are set before the new place is redrawn because DrawText paints the cursor only for
    // the field named here, at the rectangle stored here.
    KXcursorfield = this;
    KXcursorshown = true;
    KXcursorrect = caret;
    RedrawRect(caret);
}

// Unlike PlaceCursor this asks for no focus, adds no extra height and doesn't clip, so the
// rectangle may lie outside the text area. The output is written only when the result is true.
bool KXField::GetCaretRect(uint32_t offset, KXRectangle *rect)
{
    if (openCount == 0)
        return false;
    // The text in view is laid out first; a caret outside it needs the
    // whole text.
    KXFieldLines lines(this);
    KXRectangle text = GetTextRect();
    int32_t originX = 0, originY = 0;
    KXFieldLines::GetTextOrigin(this, &originX, &originY);
    if (!lines.BuildView(text.y - originY, int32_t(Bottom(text)) - originY))
        return false;
    KXParagraphLines *paragraph = lines.FindParagraph(offset);
    if (paragraph != nullptr && paragraph->lines.empty()) {
        if (!lines.Build())
            return false;
        // The paragraph is looked up again because Build lays the text out anew, and the earlier
        // pointer may no longer be valid.
        paragraph = lines.FindParagraph(offset);
    }
    if (paragraph == nullptr || paragraph->lines.empty())
        return false;
    int32_t x = 0, y = 0;
    lines.GetCharPoint(offset, &x, &y);
    uint32_t index = std::min<uint32_t>(offset - std::min(offset, paragraph->offset), paragraph->paragraph->GetLength());
    int32_t height = lines.LineHeight(paragraph->lines[lines.FindLine(*paragraph, uint16_t(index))]);
    *rect = KXRectangleFromEdges(x, y, int64_t(x) + 1, int64_t(y) + height);
    return true;
}

// Does nothing unless this field owns the shared cursor, so any field can call it without removing
// the cursor of another.
void KXField::HideCursor()
{
    if (KXcursorfield != this)
        return;
    if (KXcursorshown)
        RedrawRect(KXcursorrect);
    KXcursorfield = nullptr;
    KXcursorshown = false;
}

// Called by DrawText after the text and within its clip, so that the inverting ink acts on the
// finished pixels.
void KXField::DrawCursor(KXDrawContext *context)
{
    const KXRectangle &caret = KXcursorrect;
    if (flags & KXfieldflaglistbehavior) {
        // No box is drawn with the Macintosh look or in a menu's list, though the shared cursor
        // still counts as shown there.
        if (caret.width == 0 || KXlookandfeel == KXlookandfeelmacintosh || (state & KXfieldstatemenulist) != 0)
            return;
        if (KXlookandfeel == KXlookandfeelwindows95) {
            // Dotted, one pixel on and one off, inverting what lies under.
            context->SetForeground(context->GetWhite());
            context->SetBackground(context->GetBlack());
            context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
            context->SetFunction(kInkSrcXor);
            // Here right and bottom name the last column and row inside the box, not the exclusive
            // edges that Right and Bottom return.
            int64_t left = caret.x, top = caret.y, right = Right(caret) - 1, bottom = Bottom(caret) - 1;
            DrawDottedRow(context, left, top, right + 1, left, right + 1);
            DrawDottedRow(context, left, bottom, right + 1, left, right + 1);
            // The columns start two below the top row and stop before the bottom row. A pixel
            // drawn twice with the inverting ink would return to its old colour, so the corners
            // must belong to the rows alone. With top 10 and bottom 20 the column dots fall on 12
            // to 18.
            for (int64_t y = top + 2; y < bottom; y += 2) {
                context->FillRect(KXRectangleFromEdges(left, y, left + 1, y + 1), false);
                context->FillRect(KXRectangleFromEdges(right, y, right + 1, y + 1), false);
            }
            context->SetFunction(kKXInkSrcCopy);
        } else {
            SetForeground(context, KXslotfore, false, false);
            context->DrawRect(caret, true);
        }
        return;
    }
    // The maximum keeps a caret of height 0 from turning into a huge unsigned height.
    KXRectangle line = {caret.x, caret.y, 1, uint16_t(std::max(0, caret.height - 1))};
    if (flags & KXfieldflagopaque) {
        context->SetFunction(kInkSrcXor);
        context->SetForeground(context->GetWhite());
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        context->FillRect(line, false);
        context->SetFunction(kKXInkSrcCopy);
    } else {
        context->SetForeground(context->GetBlack());
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        context->FillRect(line, false);
    }
}

// ---- drawing -------------------------------------------------------------------------------

KXRectangle KXField::GetShownTextRect()
{
    KXRectangle text = GetTextRect();
    // A negative inset enlarges: a field without a border paints two pixels beyond its text area
    // on all sides. GetTextRect isn't affected, so layout and scrolling stay the same.
    return (flags & KXfieldflagshowborder) != 0 ? text : KXRectangleInset(text, -2);
}

void KXField::DrawText(KXDrawContext *context, const KXRectangle &dirty)
{
    bool showBorder = (flags & KXfieldflagshowborder) != 0;
    KXRectangle text = GetTextRect();
    KXRectangle visible = KXRectangleIntersect(GetShownTextRect(), dirty);
    // Even when no text needs drawing, the scrollbars may still lie in the dirty area, so they get
    // their values from the extent held in the field.
    if (KXRectangleIsEmpty(visible))
        FeedScrollbars(textWidth, textHeightTotal, false);
    if (!KXRectangleIsEmpty(visible)) {
        context->Save();
        context->ClipToRect(visible);
        if (flags & KXfieldflagopaque) {
            bool area = showBorder && !((flags & KXfieldflagautoarm) != 0 && KXlookandfeel != KXlookandfeelwindows95);
            SetForeground(context, KXslotback, false, area);
            SetBackPatternOrigin(context);
            context->FillRect(visible, false);
        }
        int32_t originX = 0, originY = 0;
        KXFieldLines::GetTextOrigin(this, &originX, &originY);
        int32_t top = int32_t(visible.y) - originY, bottom = int32_t(Bottom(visible)) - originY;
        // The lines of the last draw serve again when nothing they were
        // laid out from changed.
        if (keptLines == nullptr)
            keptLines = new (std::nothrow) KXKeptFieldLines;
        // The temporary layout is used only when the kept one couldn't be allocated. If View
        // itself returns null, the text is left out of this draw.
        if (keptLines != nullptr) {
            if (KXFieldLines *kept = keptLines->View(this, top, bottom))
                DrawLaidOutText(context, visible, text, *kept);
        } else {
            KXFieldLines lines(this);
            if (lines.BuildView(top, bottom))
                DrawLaidOutText(context, visible, text, lines);
        }
        // The layout just made gives the scrollbars the text's extent.
        FeedScrollbars(textWidth, textHeightTotal, false);
        if (KXcursorfield == this && KXcursorshown)
            DrawCursor(context);
        context->Restore();
    }
    // The bars come after the text's Restore because they lie outside its clip, and after
    // FeedScrollbars so that they draw with current values.
    for (KXScrollbar *bar : {OwnScrollbar(this, false), OwnScrollbar(this, true)}) {
        if (bar == nullptr)
            continue;
        KXRectangle area = KXRectangleIntersect(bar->rect, dirty);
        if (KXRectangleIsEmpty(area))
            continue;
        context->Save();
        context->ClipToRect(area);
        bar->Draw(context, area, false, false);
        context->Restore();
    }
}

// Paints in layers from back to front: ruled lines, paragraphs, the grid below the text, then the
// column rules. The lines must already cover the visible area, and positions in them are relative
// to the text origin.
void KXField::DrawLaidOutText(KXDrawContext *context, const KXRectangle &visible, const KXRectangle &text,
                              KXFieldLines &lines)
{
    int32_t originX = 0, originY = 0;
    KXFieldLines::GetTextOrigin(this, &originX, &originY);
    int64_t top = visible.y, bottom = Bottom(visible);
    KXTextDrawState draw;
    draw.context = context;
    draw.field = this;
    draw.measure = &lines.GetMeasure();
    draw.first = paragraphs;
    draw.listField = (flags & KXfieldflaglistbehavior) != 0;
    draw.fieldStyle = GetTextStyle();
    draw.fixedHeight = lines.GetFixedHeight();
    draw.fixedAscent = lines.GetFixedAscent();
    draw.wrapWidth = KXFieldLines::GetWrapWidth(this);
    // A list highlights the full width of the text area, while other fields highlight from the
    // text origin across the wrap width, which moves with the text.
    draw.hiliteLeft = draw.listField ? text.x : originX;
    draw.hiliteWidth = draw.listField ? text.width : draw.wrapWidth;
    draw.areaLeft = visible.x;
    draw.areaRight = int32_t(Right(visible));
    draw.clipTop = int32_t(top);
    draw.clipBottom = int32_t(bottom);
    // Ruled lines under every fixed line, from the first one in view.
    bool resizing = (state & KXcontrolstateedges) != 0;
    if (draw.fixedHeight != 0 && ((flags & KXfieldflagshowlines) != 0 || resizing)) {
        int64_t first = int64_t(originY) + topMargin - vScroll + draw.fixedAscent;
        int64_t step = draw.fixedHeight;
        // Rounds up to the first rule at or below the top of the area. With first = 10, step = 16
        // and top = 50, (40 + 15) / 16 is 3, so y becomes 58; the rule before it, at 42, is out of
        // view.
        int64_t y = first < top ? first + (top - first + step - 1) / step * step : first;
        // As far as the text or the field's whole text area reaches, not
        // the part being drawn: each piece of a redraw rules the same row.
        int64_t right = originX + std::max<int64_t>(lines.GetTextWidth(), int64_t(GetShownTextRect().width) + 4);
        context->SetForeground(context->GetBlack());
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        for (; y < bottom; y += step)
            DrawDottedRow(context, originX, y, right, visible.x, Right(visible));
    }
    KXTextDrawSetTextColor(draw);
    uint32_t foundFrom = 0, foundTo = 0;
    if (KXfoundfield == this && foundLength != 0) {
        foundFrom = uint32_t(std::max(foundStart, 0));
        foundTo = foundFrom + foundLength;
    }
    uint32_t composedFrom = 0, composedTo = 0;
    if (KXcomposition.active && KXactivefield == this && KXcomposition.length != 0) {
        composedFrom = uint32_t(std::max(KXcomposition.start, 0));
        composedTo = composedFrom + KXcomposition.length;
    }
    // The paragraphs whose bands meet the area, from the first in view.
    std::vector<KXParagraphLines> &laid = lines.GetParagraphs();
    size_t index = FirstParagraphBelow(laid, top - originY);
    int64_t lastBottom = -1;
    int32_t lastHeight = 0;
    for (; index < laid.size(); index++) {
        const KXParagraphLines &paragraph = laid[index];
        int64_t y = int64_t(originY) + paragraph.top;
        // Leaving early keeps index below the vector's size. The grid code further down relies on
        // that to tell whether the text ended within the area.
        if (y >= bottom)
            break;
        uint32_t length = paragraph.paragraph->GetLength();
        KXParagraphDraw(draw, paragraph, originX, int32_t(y),
                        RangeStartingIn(foundFrom, foundTo, paragraph.offset, length),
                        RangeStartingIn(composedFrom, composedTo, paragraph.offset, length), index + 1 == laid.size());
        // Paragraphs of height 0 take up no room, so they don't move the point where the grid
        // below the text begins.
        if (paragraph.height != 0) {
            lastBottom = y + paragraph.height;
            lastHeight = draw.fixedHeight != 0 || paragraph.lines.empty() ? draw.fixedHeight
                                                                          : paragraph.lines.back().GetHeight();
        }
    }
    // The field's grid below the text, one rule every line height, from
    // the text's last paragraph whether or not the area showed it.
    if ((flags & KXfieldflaghgrid) && index == laid.size()) {
        // When the area lies wholly below the text, the loop above visited nothing and lastBottom
        // is still -1. Searching back for the last paragraph with a height gives the same grid
        // start for every piece of a redraw.
        for (size_t i = laid.size(); i-- > 0;) {
            const KXParagraphLines &paragraph = laid[i];
            if (paragraph.height == 0)
                continue;
            lastBottom = int64_t(originY) + paragraph.top + paragraph.height;
            lastHeight = draw.fixedHeight != 0 || paragraph.lines.empty() ? draw.fixedHeight
                                                                          : paragraph.lines.back().GetHeight();
            break;
        }
    }
    if ((flags & KXfieldflaghgrid) && index == laid.size() && lastHeight > 0) {
        SetForeground(context, KXslotborder, false, false);
        // With lastBottom = 100 and lastHeight = 20 the rules fall on 119, 139, 159. For top =
        // 150, (31 + 19) / 20 is 2, so y starts at 159. The lastHeight > 0 test above prevents a
        // division by zero and an endless loop.
        int64_t y = lastBottom - 1 + lastHeight;
        if (y < top)
            y += (top - y + lastHeight - 1) / lastHeight * lastHeight;
        for (; y < bottom; y += lastHeight)
            context->FillRect(KXRectangleFromEdges(visible.x, y, Right(visible), y + 1), false);
    }
    // The field's column rules at its tab stops.
    if (flags & KXfieldflagvgrid) {
        SetForeground(context, KXslotborder, false, false);
        uint16_t single = lines.GetMeasure().GetDefaultTabStop();
        const uint16_t *stops = tabCount != 0 ? tabs : &single;
        uint16_t count = tabCount != 0 ? tabCount : 1;
        int64_t origin = int64_t(originX) - 1, right = Right(visible);
        // Stops are expected in ascending order, as the loop ends at the first one past the right
        // edge. Each rule stands one pixel left of its stop.
        for (uint16_t i = 0; i < count && origin + stops[i] < right; i++)
            context->FillRect(KXRectangleFromEdges(origin + stops[i], top, origin + stops[i] + 1, bottom), false);
        // Past the last stop the final gap repeats: stops 50 and 120 give rules at offsets 49 and
        // 119 from originX, then 189 and 259. A single stop repeats by its own distance. If the
        // last two stops are equal or descending there is no repeat, which also keeps the loop
        // from running forever.
        int64_t interval = count > 1 ? int64_t(stops[count - 1]) - stops[count - 2] : stops[0];
        if (!(count > 1 && interval == 0) && interval > 0)
            for (int64_t x = origin + stops[count - 1] + interval; x < right; x += interval)
                context->FillRect(KXRectangleFromEdges(x, top, x + 1, bottom), false);
    }
    SetForeground(context, KXslotfore, false, false);
}

// Draws the whole field in a fixed order: border, text with its scrollbars, shadow, focus border,
// handles. An isolated draw sets no opacity or ink and opens no layer; a sprite draw skips only
// the opacity and ink.
void KXField::Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite)
{
    KXRectangle area = dirty;
    if (!isolated) {
        if (!sprite) {
            // Levels above 100 count as 100, and the result is scaled to 0 to 255, so a level of
            // 50 gives 127.
            context->SetOpacity(uint8_t(std::min<uint32_t>(blendLevel, 100) * 255 / 100));
            context->SetFunction(ink);
        }
        if (effects != nullptr && effects->mask != 0) {
            // If the effects layer can't be opened nothing is drawn and EndLayer isn't called. The
            // early return also leaves the pending layout bit set.
            if (!context->BeginLayerWithEffects(*effects, KXRectangleInset(rect, -int(GetOutset()))))
                return;
            area = KXRectangleIntersect(area, context->GetClip());
        } else {
            context->BeginLayer(DrawsInOwnGroup(sprite));
        }
    }
    // The scrollbars follow the field's rectangle; the text's extent
    // reaches them as the text is drawn.
    PlaceScrollbars();
    layoutBits &= uint8_t(~KXfieldlayoutpending);
    // The border, extended over the scrollbars.
    if ((flags & KXfieldflagshowborder) != 0 && borderWidth != 0) {
        context->Save();
        context->ClipToRect(area);
        // The frame is built outward from the text area, which has already lost the shadow and the
        // scrollbars, so the bars' thickness is added back below.
        KXRectangle frame = KXRectangleInset(GetTextRect(), -int(borderWidth));
        int extra = KXlookandfeel == KXlookandfeelwindows95 ? 0 : 1;
        if ((flags & KXfieldflagvscrollbar) && vScrollbar != nullptr)
            frame.width = KXExtentClamp(int64_t(frame.width) + scrollbarWidth - extra);
        if ((flags & KXfieldflaghscrollbar) && hScrollbar != nullptr)
            frame.height = KXExtentClamp(int64_t(frame.height) + scrollbarWidth - extra);
        // Never past the rectangle less its shadow.
        KXRectangle bounds = rect;
        if ((flags & KXfieldflagshadow) && shadowOffset != 0) {
            int offset = std::abs(int(shadowOffset));
            bounds = KXRectangleFromEdges(rect.x + (shadowOffset < 0 ? offset : 0), rect.y + (shadowOffset < 0 ? offset : 0),
                              Right(rect) - (shadowOffset > 0 ? offset : 0), Bottom(rect) - (shadowOffset > 0 ? offset : 0));
        }
        frame = KXRectangleIntersect(frame, bounds);
        // The desktop theme draws a 3-D frame of width 2: a list's frame
        // for a list field.
        uint32_t themed = (flags & KXfieldflaglistbehavior) != 0 ? KXwidgetlistframe : KXwidgetfieldframe;
        if ((flags & KXfieldflag3d) && borderWidth == 2 && KXtheme != nullptr && KXtheme->IsSupported(themed)) {
            KXWidgetInfo info{};
            GetThemeWidgetInfo(info);
            info.type = themed;
            if ((state & KXfieldstatefocused) != 0)
                info.state |= KXwidgetstatefocused;
            KXtheme->DrawWidget(context, info, frame);
        } else if (flags & KXfieldflag3d) {
            Draw3DBorder(context, frame, 2, borderWidth);
        } else {
            DrawBorder(context, frame, borderWidth);
        }
        context->Restore();
    }
    bool opaque = (flags & KXfieldflagopaque) != 0;
    // ChangeOpaque hands back the previous setting, which is restored right after the text so that
    // the shadow and focus border aren't drawn under the field's own setting.
    bool wasOpaque = opaque ? context->ChangeOpaque(true) : false;
    DrawText(context, area);
    if (opaque)
        context->ChangeOpaque(wasOpaque);
    if (flags & KXfieldflagshadow)
        DrawShadow(context, rect, shadowOffset);
    if ((state & KXfieldstatefocused) != 0 && borderWidth != 0)
        DrawFocusBorder(context, area);
    // This matches the BeginLayer calls above, which are made under the same condition. The
    // handles come after it so that the field's opacity, ink and effects don't apply to them.
    if (!isolated)
        context->EndLayer();
    if (state & KXobjectstateselected)
        DrawHandles(context);
}
