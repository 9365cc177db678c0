// Drawing one laid-out paragraph of a field: its background colour, each
// line that meets the clip with the selection hilite under it, the list
// label before the first line, the found box and the composition
// underline, then the border bands, the horizontal grid rule and the
// column rules of a grid paragraph.
#include "text/layout/txt_textdraw.h"

#include "graphics/draw/drw_context.h"
#include "objects/obj_control.h"
#include "objects/obj_properties.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <string>

namespace {

// Items of this style belong to a list but show no label; the value equals KXliststylemax.
const uint32_t kListSkip = 9;

// Rectangles hold 16-bit coordinates, and converting a double outside that range is undefined, so
// it is limited first: 40000 becomes 32767. The fraction is cut toward zero, which is why callers
// with fractional x values round them beforehand.
int16_t Clamp16(double value)
{
    return int16_t(std::clamp<double>(value, INT16_MIN, INT16_MAX));
}

// A right edge left of the left edge gives a size of 0, which draws nothing, instead of a negative
// value forced into an unsigned type.
uint16_t ClampSize(double value)
{
    return uint16_t(std::clamp<double>(value, 0, UINT16_MAX));
}

KXRectangle MakeRect(double left, double top, double right, double bottom)
{
    return KXRectangle{Clamp16(left), Clamp16(top), ClampSize(right - left), ClampSize(bottom - top)};
}

// Leaves its colour and solid fill set in the context, so its callers follow it with
// KXTextDrawSetTextColor before more text is drawn.
void FillWith(KXDrawContext *context, const KXColor &color, const KXRectangle &rect)
{
    context->SetForeground(color);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    context->FillRect(rect, false);
}

// Tells whether the paragraph itself sets the attribute; a value inherited from the field does not
// count.
bool Sets(const KXParagraph *paragraph, uint32_t flag)
{
    return paragraph->GetAttributes() != nullptr && (paragraph->GetAttributes()->flags & flag) != 0;
}

// Where a paragraph's lines and background lie.
struct Frame {
    KXParagraph::Box text, border;
    // The background rectangle: the text box grown by the padding. What lies between it and the
    // border box is the border that DrawBorderAndRules fills.
    int32_t bgLeft, bgTop, bgRight, bgBottom;
    int32_t padding;  // the paragraph's own, above and below
};

// The line's part of a range: its left and right x, and whether the range
// starts and ends on it; false when the range misses the line.
bool RangeOnLine(KXTextDrawState &state, const KXLayoutLine &line, float lineX, KXTextDrawRange range, float *left,
                 float *right, bool *starts, bool *ends)
{
    if (range.IsEmpty() || range.start >= line.GetEnd() || range.end <= line.GetStart())
        return false;
    *starts = range.start >= line.GetStart();
    *ends = range.end <= line.GetEnd();
    *left = lineX + (*starts ? line.GetCharX(*state.measure, range.start) : 0);
    *right = lineX + (*ends ? line.GetCharX(*state.measure, range.end) : float(line.GetWidth()));
    return true;
}

// The hilite of the selection over one line, and the inset strips of a
// selection that runs in from before or on past the paragraph.
void DrawSelectionHilite(KXTextDrawState &state, const KXParagraphLines &lines, const Frame &frame, size_t index,
                         float lineX, int32_t lineTop, int32_t lineHeight, KXTextDrawRange range, bool fromBefore,
                         bool toAfter, bool last)
{
    KXParagraph *paragraph = lines.paragraph;
    const KXLayoutLine &line = lines.lines[index];
    bool firstLine = index == 0, lastLine = index + 1 == lines.lines.size();
    bool touches = range.start < line.GetEnd() && range.end > line.GetStart();
    if (line.GetStart() == line.GetEnd())
        touches = range.start <= line.GetStart() && range.end >= line.GetEnd() && !range.IsEmpty();
    // A range without characters here still shows when the selection passes over the paragraph's
    // start or end, as it does across an empty paragraph.
    if (!touches && !(fromBefore && firstLine) && !(toAfter && lastLine))
        return;
    bool firstParagraph = paragraph == state.first;
    double areaLeft = state.hiliteLeft, areaRight = double(state.hiliteLeft) + state.hiliteWidth;
    double left, right;
    // A hilite continuing from earlier text starts at the edge of the hilite area, not at the
    // text. The exception is the first line of the ring's first paragraph outside a list field:
    // there it starts at the line's x, as nothing selected lies before it.
    if ((fromBefore && (!firstLine || state.listField || !firstParagraph)) || range.start < line.GetStart())
        left = areaLeft;
    else
        left = lineX + (range.start > line.GetStart() ? line.GetCharX(*state.measure, range.start) : 0);
    // Mirrors the left side: the hilite runs to the area's edge where the selection goes on,
    // except on the last line of the last paragraph outside a list field, where it stops at the
    // character.
    if ((toAfter && (!lastLine || state.listField || !last)) || range.end > line.GetEnd())
        right = areaRight;
    else
        right = lineX + line.GetCharX(*state.measure, range.end);
    int32_t top = lineTop, bottom = lineTop + lineHeight;
    // The lines themselves do not include the padding, so the first and last line extend the
    // hilite over it; otherwise unselected bands would show between selected paragraphs.
    if (firstLine)
        top -= frame.padding;
    if (lastLine)
        bottom += frame.padding;
    if (paragraph->GetHGrid() && paragraph->GetTopBorderWidth(state.first) == 0)
        top += 1;
    KXField *field = state.field;
    field->SetForeground(state.context, KXslothilite, false, false);
    field->SetBackPatternOrigin(state.context);
    // Both edges are rounded down, so a part less than a pixel wide may vanish, and an x of 12.6
    // is pixel 12 whether it ends one stretch or begins the next.
    if (std::floor(right) > std::floor(left))
        state.context->FillRect(MakeRect(std::floor(left), top, std::floor(right), bottom), false);
    // The strips of the insets above the first and below the last line.
    int32_t paragraphTop = frame.border.top, paragraphBottom = frame.border.top + frame.border.height;
    if (fromBefore && firstLine && lineTop - frame.padding > paragraphTop)
        state.context->FillRect(MakeRect(areaLeft, paragraphTop, areaRight, lineTop - frame.padding), false);
    if (toAfter && lastLine && paragraphBottom > lineTop + lineHeight + frame.padding)
        state.context->FillRect(MakeRect(areaLeft, lineTop + lineHeight + frame.padding, areaRight, paragraphBottom),
                                false);
    // The hilite colour is still the foreground, and the label and the line's text are drawn next.
    KXTextDrawSetTextColor(state);
    if (state.listField && std::floor(right) > std::floor(left))
        field->DrawHiliteFrame(state.context, MakeRect(std::floor(left), top, std::floor(right), bottom));
}

// A box around the found text: closed where it starts and ends on the
// line, open toward the lines it continues on.
void DrawFoundBox(KXTextDrawState &state, const KXLayoutLine &line, float lineX, int32_t lineTop, int32_t lineHeight,
                  KXTextDrawRange range)
{
    float left, right;
    bool starts, ends;
    if (!RangeOnLine(state, line, lineX, range, &left, &right, &starts, &ends))
        return;
    // Rounds outward so the box encloses the glyphs, and keeps it at least one pixel wide for text
    // without any width.
    int32_t l = int32_t(std::floor(left)), r = int32_t(std::ceil(right));
    if (r <= l)
        r = l + 1;
    KXDrawContext *context = state.context;
    KXTextDrawSetTextColor(state);
    context->FillRect(MakeRect(l, lineTop, r, lineTop + 1), false);
    context->FillRect(MakeRect(l, lineTop + lineHeight - 1, r, lineTop + lineHeight), false);
    // A match that wraps over two lines gets its left side on the first and its right side on the
    // second, with top and bottom edges on both.
    if (starts)
        context->FillRect(MakeRect(l, lineTop, l + 1, lineTop + lineHeight), false);
    if (ends)
        context->FillRect(MakeRect(r - 1, lineTop, r, lineTop + lineHeight), false);
}

// The grey line under composed text on its line's bottom row.
void DrawCompositionUnderline(KXTextDrawState &state, const KXLayoutLine &line, float lineX, int32_t lineTop,
                              int32_t lineHeight, KXTextDrawRange range)
{
    float left, right;
    bool starts, ends;
    if (!RangeOnLine(state, line, lineX, range, &left, &right, &starts, &ends))
        return;
    FillWith(state.context, state.context->GetGray(),
             MakeRect(std::floor(left), lineTop + lineHeight - 1, std::ceil(right), lineTop + lineHeight));
    KXTextDrawSetTextColor(state);
}

// The bullet or number of a list paragraph before its first line.
void DrawListLabel(KXTextDrawState &state, KXParagraph *paragraph, float lineX, int32_t baseline, bool selected)
{
    uint32_t style = paragraph->GetListStyle();
    KXField *field = state.field;
    // The label uses the field's font, not that of the paragraph's first run, and falls back to
    // the default font. With neither, no label is drawn.
    KXFont *font = field->font != nullptr ? field->font : state.measure->DefaultFont();
    if (font == nullptr)
        return;
    // A hilited label takes the background colour. In the Macintosh look it does so only if the
    // hilite and text colours are equal, since the label would then disappear in the hilite.
    if (selected && (KXlookandfeel != KXlookandfeelmacintosh ||
                     field->GetColorPixel(KXslothilite) == field->GetColorPixel(KXslotfore)))
        field->SetForeground(state.context, KXslotback, false, true);
    float x = lineX - float(paragraph->GetLabelIndent());
    int16_t y = Clamp16(baseline);
    // Styles 1 to 3 are a single UTF-16 character, passed as its two bytes. The others are native
    // text that GetListLabel builds, counting back as far as the ring's first paragraph.
    if (style >= 1 && style <= 3) {
        uint16_t bullet = KXListBulletChar(style, true);
        state.context->DrawText(x, y, reinterpret_cast<const char *>(&bullet), 2, font, false, true);
    } else {
        std::string label = paragraph->GetListLabel(state.first);
        state.context->DrawText(x, y, label.data(), uint16_t(std::min<size_t>(label.size(), UINT16_MAX)), font,
                                false, false);
    }
    KXTextDrawSetTextColor(state);
}

// Vertical rules at the tab stops over [top, bottom) from origin: after
// the last stop the last interval repeats up to right, unless the last two
// stops are equal (fixed columns).
void DrawColumnRules(KXTextDrawState &state, KXParagraph *paragraph, int32_t origin, int32_t top, int32_t bottom)
{
    uint16_t count = 0;
    bool columns = false;
    const uint16_t *stops = paragraph->GetEffectiveTabStops(&count, &columns);
    uint16_t single = 0;
    // Without tab stops the default stop acts as a single one, and its distance repeats across the
    // field.
    if (stops == nullptr || count == 0) {
        single = state.measure->GetDefaultTabStop();
        stops = &single;
        count = 1;
    }
    for (uint16_t i = 0; i < count && origin + stops[i] < state.areaRight; i++)
        state.context->FillRect(MakeRect(origin + stops[i], top, origin + stops[i] + 1, bottom), false);
    if (count > 1 && stops[count - 1] == stops[count - 2])
        return;
    // With an origin of 10, stops at 50 and 120 give rules at 60 and 130, and then every 70
    // pixels: 200, 270 and so on. A single stop at 40 gives 50, 90, 130.
    int32_t interval = count > 1 ? stops[count - 1] - stops[count - 2] : stops[0];
    // A step of zero or less would never reach the right edge and the loop below would not end.
    if (interval <= 0)
        return;
    for (int32_t x = origin + stops[count - 1] + interval; x < state.areaRight; x += interval)
        state.context->FillRect(MakeRect(x, top, x + 1, bottom), false);
}

// The border bands, the field's horizontal grid rule and the column rules.
void DrawBorderAndRules(KXTextDrawState &state, const KXParagraphLines &lines, const Frame &frame)
{
    KXParagraph *paragraph = lines.paragraph;
    KXDrawContext *context = state.context;
    const KXParagraph::Box &border = frame.border;
    int32_t borderRight = border.left + border.width, borderBottom = border.top + border.height;
    bool hGrid = paragraph->GetHGrid(), vGrid = paragraph->GetVGrid();
    // When the border box equals the background there is no border, and without a grid there is
    // nothing to draw.
    bool coincide = border.left == frame.bgLeft && border.top == frame.bgTop && borderRight == frame.bgRight &&
                    borderBottom == frame.bgBottom;
    if (coincide && !hGrid && !vGrid)
        return;
    if (Sets(paragraph, KXparattrbordercolor)) {
        context->SetForeground(KXColorFromPixel(paragraph->GetAttributes()->borderColor));
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    } else {
        state.field->SetForeground(context, KXslotborder, false, false);
    }
    bool fieldHGrid = (state.field->flags & KXfieldflaghgrid) != 0;
    // The paragraph draws bands around itself if it sets its own grid or border width, or if the
    // field has no horizontal grid. Otherwise the field's grid applies, which is a rule over the
    // whole field width instead of the paragraph's box.
    if (Sets(paragraph, KXparattrhgrid) || !fieldHGrid || Sets(paragraph, KXparattrborderwidth)) {
        int32_t topHeight = frame.bgTop - border.top;
        // A grid shows even where the border has no width, so the top band is at least one pixel
        // high.
        if (hGrid)
            topHeight = std::max(topHeight, 1);
        if (topHeight > 0)
            context->FillRect(MakeRect(border.left, border.top, borderRight, border.top + topHeight), false);
        // The side bands cover only the height of the background, because the top and bottom bands
        // run the full width and include the corners.
        if (frame.bgLeft > border.left)
            context->FillRect(MakeRect(border.left, frame.bgTop, frame.bgLeft, frame.bgBottom), false);
        if (borderRight > frame.bgRight)
            context->FillRect(MakeRect(frame.bgRight, frame.bgTop, borderRight, frame.bgBottom), false);
        int32_t bottomHeight = borderBottom - frame.bgBottom;
        // If the next paragraph shares this border, no extra row is forced here, or the grid line
        // between the two would be doubled.
        if (hGrid && !paragraph->SharesBottomBorder(state.first))
            bottomHeight = std::max(bottomHeight, 1);
        if (bottomHeight > 0)
            context->FillRect(MakeRect(border.left, borderBottom - bottomHeight, borderRight, borderBottom), false);
    } else {
        // The field's own grid: one rule across the field on the
        // paragraph's last row.
        context->FillRect(MakeRect(state.areaLeft, borderBottom - 1, state.areaRight, borderBottom), false);
    }
    if (vGrid) {
        // The rules move with the first line: what its x has beyond the left inset is added to the
        // background's left edge, less one pixel. A line x of 25, an inset of 10 and an edge at
        // 100 give an origin of 114.
        int32_t offset = int32_t(lines.lineX.empty() ? 0 : lines.lineX[0]) - paragraph->GetLeftInset();
        DrawColumnRules(state, paragraph, offset + frame.bgLeft - 1, frame.bgTop, frame.bgBottom);
    }
}

}  // namespace

// Turns the stored selection into a range within the text. With length 12, start 4 and the bit for
// running on past the end, the range is 4-12. Indexes beyond the text are cut to its length.
bool KXParagraphGetDrawSelection(const KXParagraph *paragraph, KXTextDrawRange *range, bool *fromBefore,
                                 bool *toAfter)
{
    uint16_t length = paragraph->GetLength();
    *fromBefore = (paragraph->stateBits & KXparagraphselectedfromstart) != 0;
    *toAfter = (paragraph->stateBits & KXparagraphselectedtoend) != 0;
    uint16_t start = paragraph->selectionStart, end = paragraph->selectionEnd;
    range->start = *fromBefore || start == KXparagraphnoindex ? 0 : std::min(start, length);
    range->end = *toAfter || end == KXparagraphnoindex ? length : std::min(end, length);
    // A selection that runs through counts even with an empty range, so that an empty paragraph
    // between two selected ones is hilited. One lying wholly inside the paragraph needs both
    // indexes and at least one byte.
    if (*fromBefore || *toAfter)
        return true;
    return start != KXparagraphnoindex && end != KXparagraphnoindex && range->end > range->start;
}

void KXParagraphDraw(KXTextDrawState &state, const KXParagraphLines &lines, int32_t x, int32_t y,
                     KXTextDrawRange found, KXTextDrawRange composition, bool last)
{
    KXParagraph *paragraph = lines.paragraph;
    // This return comes before Save, which needs its Restore on every path that follows.
    if (lines.lines.empty() || paragraph->IsHidden())
        return;
    KXDrawContext *context = state.context;
    context->Save();
    Frame frame;
    paragraph->GetBoxRects(x, y, state.wrapWidth, lines.width, lines.height, &frame.text, &frame.border,
                           state.first);
    // The sides use the padding in force, which may be the field's, while above and below only the
    // paragraph's own padding counts.
    int32_t sidePadding = paragraph->GetEffectivePadding();
    frame.padding = paragraph->GetAttributes() != nullptr ? paragraph->GetAttributes()->padding : 0;
    frame.bgLeft = frame.text.left - sidePadding;
    frame.bgRight = frame.text.left + frame.text.width + sidePadding;
    frame.bgTop = frame.text.top - frame.padding;
    frame.bgBottom = frame.text.top + frame.text.height + frame.padding;
    if (Sets(paragraph, KXparattrbackcolor))
        FillWith(context, KXColorFromPixel(paragraph->GetAttributes()->backgroundColor),
                 MakeRect(frame.bgLeft, frame.bgTop, frame.bgRight, frame.bgBottom));
    KXTextDrawSetTextColor(state);
    KXTextDrawRange selection;
    bool fromBefore = false, toAfter = false;
    bool selected = KXParagraphGetDrawSelection(paragraph, &selection, &fromBefore, &toAfter);
    // The list flag can be set with style 0, for instance in a loaded record, so both are tested.
    bool list = Sets(paragraph, KXparattrlist) && paragraph->GetListStyle() != 0 &&
                paragraph->GetListStyle() != kListSkip;
    int32_t top = frame.text.top;
    assert(lines.lineX.size() == lines.lines.size() && "the lines and their x differ in number");
    for (size_t i = 0; i < lines.lines.size(); i++) {
        const KXLayoutLine &line = lines.lines[i];
        // A fixed line height replaces each line's own height and ascent together, keeping the
        // baselines evenly spaced.
        int32_t height = state.fixedHeight != 0 ? state.fixedHeight : line.GetHeight();
        int32_t ascent = state.fixedHeight != 0 ? state.fixedAscent : line.GetAscent();
        if (top + height > state.clipTop && top < state.clipBottom) {
            float lineX = float(x) + lines.lineX[i];
            // The baseline is the last row of the ascent: with the top at 100 and an ascent of 11
            // it is 110.
            int32_t baseline = top + ascent - 1;
            if (selected)
                DrawSelectionHilite(state, lines, frame, i, lineX, top, height, selection, fromBefore, toAfter,
                                    last);
            // The label stands left of the line's start. The hilite reaches it when the selection
            // comes in from an earlier paragraph, and only then is it drawn as selected.
            if (i == 0 && list)
                DrawListLabel(state, paragraph, lineX, baseline, fromBefore && paragraph != state.first);
            // The text comes after the hilite, which would otherwise cover it, and before the
            // found box and the underline, which lie on top.
            KXLayoutLineDraw(state, line, lineX, baseline, selected ? selection : KXTextDrawRange{});
            if (!found.IsEmpty())
                DrawFoundBox(state, line, lineX, top, height, found);
            if (!composition.IsEmpty())
                DrawCompositionUnderline(state, line, lineX, top, height, composition);
        }
        // Lines outside the clip are not drawn but still take their height, so this stays outside
        // the test.
        top += height;
    }
    context->Restore();
    // Borders and rules come last, so that neither the background nor the hilite paints over them.
    DrawBorderAndRules(state, lines, frame);
    KXTextDrawSetTextColor(state);
}
