// A graphic drawing itself: its fill, its stroke with dashes, caps, joins
// and arrow heads, the markers on a polygon's points, the label and the
// border, with the graphic's ink, opacity, gradients and bitmap effects.
#include "controls/ctl_graphic.h"

#include "controls/ctl_graphiceditor.h"
#include "foundation/fnd_geometry.h"
#include "foundation/fnd_textcodec.h"
#include "graphics/draw/drw_context.h"
#include "graphics/draw/drw_vectorpath.h"
#include "objects/obj_layerhandles.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_names.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

namespace {

// Drawing-context line styles, caps, joins and qualities.
enum : uint16_t { kLineSolid = 0, kLineDashed = 1 };
// Caps 1 to 3 fit in the two low bits, so the arrow values 4 and 8 can be combined with any of
// them: StrokeOpenShape turns a round cap with both arrows into 2 | 4 | 8 = 14.
enum : uint16_t { kCapButt = 1, kCapRound = 2, kCapStartArrow = 4, kCapEndArrow = 8 };
// The numbers match what GetJoinStyle returns, so StrokeOpenShape hands its result to the context
// unconverted.
enum : uint16_t { kJoinRound = 0, kJoinMiter = 1, kJoinBevel = 2 };
enum : uint8_t { kQualityAliased = 0, kQualityAntialiased = 1 };
// Label alignment (bits 9-10 of the flags word).
enum : uint32_t { kAlignCentre = 1, kAlignRight = 2 };

// The arrow length: how far an arrow head reaches past its line's end.
uint16_t ArrowLength(uint16_t lineSize, uint16_t arrowSize)
{
    // With line size 4 and arrow size 5 this is (4 * 13 >> 3) + 5 + 2 = 6 + 7 = 13.
    return uint16_t(((uint32_t(lineSize) * (uint32_t(arrowSize) + 8)) >> 3) + arrowSize + 2);
}

// A coordinate truncated toward zero and held within 16 bits, so that a
// head near the edge of the coordinate space does not wrap to the far side.
int16_t Coordinate(double v)
{
    double t = std::trunc(v);
    // The lower bound is -32767, not -32768, so that a clamped x can never equal KXgraphicbreak
    // and split a polyline: -40000.7 becomes -32767.
    return int16_t(std::min(32767.0, std::max(-32767.0, t)));
}

bool SamePoint(const KXPoint &a, const KXPoint &b)
{
    return a.x == b.x && a.y == b.y;
}

// Hands each polyline of a list with breaks to the callback as (first
// point, count); empty runs are skipped.
template <typename F> void ForEachPolyline(const KXPoint *list, uint16_t count, F run)
{
    // The indices are 32 bits wide because the loop runs up to and including count; a 16-bit index
    // could not pass a count of 65535 and would never end.
    uint32_t start = 0;
    for (uint32_t i = 0; i <= count; i++) {
        // The step at i == count ends the last run, which needs no break after it, and the bounds
        // test comes first so that list[count] is not read. The list A, B, break, C gives the runs
        // (A, 2) and (C, 1).
        if (i < count && !KXPointIsBreak(list[i]))
            continue;
        if (i > start)
            run(list + start, uint16_t(i - start));
        start = i + 1;
    }
}

// Whether all points of a run share one x or one y (a run that encloses no
// area).
bool IsFlat(const KXPoint *run, uint16_t count)
{
    // Both flags start true and fall at the first point that differs from run[0], so a single
    // point counts as flat, while a slanted line does not.
    bool sameX = true, sameY = true;
    for (uint16_t i = 1; i < count; i++) {
        sameX = sameX && run[i].x == run[0].x;
        sameY = sameY && run[i].y == run[0].y;
    }
    return sameX || sameY;
}

// Whether the rectangle moved by the point meets the area, in wide
// arithmetic so that nothing wraps.
bool Meets(const KXRectangle &r, const KXPoint &by, const KXRectangle &area)
{
    int32_t left = int32_t(r.x) + by.x, top = int32_t(r.y) + by.y;
    // The comparisons are strict, so rectangles that only touch do not meet: one from x 0 with
    // width 10 misses an area that starts at x 10.
    return left < int32_t(area.x) + area.width && int32_t(area.x) < left + int32_t(r.width) &&
           top < int32_t(area.y) + area.height && int32_t(area.y) < top + int32_t(r.height);
}

}  // namespace

// A label that is present but empty still wins over the name. The label is copied by its length in
// bytes, not up to a zero, since UTF-16 text holds zero bytes. The name is reported as native
// whatever the font flags say.
void KXGraphic::GetLabelText(std::string &text, bool *utf16) const
{
    *utf16 = false;
    if (label != nullptr) {
        text.assign(label, labelLength);
        *utf16 = (fontFlags & KXobjectfontunicodemark) != 0;
        return;
    }
    const char *shown = name != nullptr ? KXNameGetCString(name) : nullptr;
    text.assign(shown != nullptr ? shown : "");
}

// The head is built from the direction of the line, turned by 0 and by 135 degrees either way.
// From (0, 0) to a tip at (100, 0) with length 13, the corners are (113, 0), (90, 9) and (90, -9)
// after truncation.
void KXGraphic::DrawArrow(KXDrawContext *context, KXPoint from, KXPoint tip) const
{
    // Two equal points give no direction to aim the head along.
    if (arrowSize == 0 || SamePoint(from, tip))
        return;
    const double pi = std::acos(-1.0);
    double theta = std::atan2(double(tip.y) - from.y, double(tip.x) - from.x);
    double length = ArrowLength(lineSize, arrowSize);
    KXPoint head[3];
    const double turns[3] = {0, 3 * pi / 4, -3 * pi / 4};
    for (int i = 0; i < 3; i++)
        head[i] = KXPoint{Coordinate(tip.x + length * std::cos(theta + turns[i])),
                          Coordinate(tip.y + length * std::sin(theta + turns[i]))};
    context->FillPolygon(head, 3);
}

// Runs whose points all coincide need their own treatment, because they have no direction or
// length. Aliased drawing shows a single point whatever the cap; antialiased drawing lets the cap
// decide.
void KXGraphic::StrokePolylines(KXDrawContext *context, const KXPoint *list, uint16_t count) const
{
    bool antialiased = (flags & KXgraphicflagantialiased) != 0;
    ForEachPolyline(list, count, [&](const KXPoint *run, uint16_t n) {
        // Reading run[0] needs no check, since ForEachPolyline never hands over an empty run.
        bool allSame = std::all_of(run, run + n, [&](const KXPoint &p) { return SamePoint(p, run[0]); });
        if (antialiased && allSame) {
            // A point with butt caps has no extent; other caps show a dot.
            if (GetCapStyle() != 1)
                context->DrawLines(run, 1, false);
            return;
        }
        if (n == 1) {
            context->DrawLines(run, 1, false);
            return;
        }
        // The last argument is true when the run ends where it began, as a polygon's runs do after
        // ClosePolylines.
        context->DrawLines(run, n, SamePoint(run[0], run[n - 1]));
    });
}

void KXGraphic::FillPolylines(KXDrawContext *context, const KXPoint *list, uint16_t count) const
{
    uint8_t rule = GetFillRule();
    // With a fill rule and antialiasing the whole list becomes one path, so that overlapping
    // polylines act on each other under the rule, for example as holes. Otherwise each polyline is
    // filled by itself and the rule has no effect.
    if (rule != 0 && (flags & KXgraphicflagantialiased) != 0) {
        KXVectorPath *path = KXVectorPathCreatePolygons(list, count, true);
        // Without memory for the path the fill is left out.
        if (path == nullptr)
            return;
        context->FillPath(path, rule == 2);
        KXVectorPathRelease(path);
        return;
    }
    ForEachPolyline(list, count, [&](const KXPoint *run, uint16_t n) {
        // Fewer than three points, or points all on one horizontal or vertical line, enclose no
        // area.
        if (n > 2 && !IsFlat(run, n))
            context->FillPolygon(run, n);
    });
}

// A cached outline is returned without comparing it to the rectangle passed in, so whatever
// changes the rectangle, the number of sides or the line size has to drop the cache first.
bool KXGraphic::EnsureOutlineCache(const KXRectangle &drawing)
{
    if (polySides == 0)
        return false;
    if (outline != nullptr && outlineCount != 0)
        return true;
    KXPoint *made = new (std::nothrow) KXPoint[size_t(polySides) + 1];
    if (made == nullptr)
        return false;
    // Insetting by half the line size keeps the stroke, which is centred on the outline, within
    // the drawing rectangle: a line size of 5 insets by 2.
    ComputeRegularPoints(lineSize != 0 ? KXRectangleInset(drawing, lineSize >> 1) : drawing, made);
    // The count is kept in 16 bits: with the most sides there are, the
    // last vertex gives way to the closing copy of the first.
    uint16_t count = uint16_t(std::min<uint32_t>(uint32_t(polySides) + 1, 0xFFFF));
    // For 6 sides this rewrites the seventh point with the value it already has. For 65535 sides
    // 65536 points are allocated but only 65535 counted, and the last counted one becomes the
    // closing point.
    made[count - 1] = made[0];
    // The old array goes only once the new one is ready, so a failed allocation leaves the fields
    // as they were.
    delete[] outline;
    outline = made;
    outlineCount = count;
    return true;
}

// The gradient and line size set here are put back before returning, so that neither carries over
// into the drawing that follows. A line style has no case of its own and gets no fill.
void KXGraphic::DrawFill(KXDrawContext *context, const KXRectangle &drawing, bool regular)
{
    SetForeground(context, KXslotback, false, false);
    context->SetGradientFill(fillGradient);
    // With a stroke the fill stops at the stroke's middle.
    bool inside = lineSize != 0;
    if (inside)
        context->SetLineAttributes(lineSize, kLineSolid, kCapButt, kJoinBevel);
    switch (GetStyle()) {
    case KXgraphicstylerectangle:
        context->FillRect(drawing, inside);
        break;
    case KXgraphicstyleroundrect:
        context->FillRoundRect(drawing, roundRadius, inside);
        break;
    case KXgraphicstyleoval:
        context->FillArc(drawing, startAngle, arcAngle, inside);
        break;
    case KXgraphicstyleregular:
        // The flag is false when the outline could not be made; the outline pointer must not be
        // used then.
        if (regular)
            context->FillPolygon(outline, outlineCount);
        break;
    case KXgraphicstylepolygon:
    case KXgraphicstylecurve:
        FillPolylines(context, points, pointCount);
        break;
    default:
        break;
    }
    if (inside)
        context->SetLineAttributes(0, kLineSolid, kCapButt, kJoinBevel);
    context->SetGradientFill(nullptr);
}

// Colour, gradient and dashes are set first, since every style shares them; each case then chooses
// its own caps and joins. Only polygons, curves and lines use the graphic's own cap, join and
// miter limit.
void KXGraphic::DrawStroke(KXDrawContext *context, const KXRectangle &drawing, bool regular)
{
    SetForeground(context, KXslotfore, false, false);
    context->SetGradientFill(strokeGradient);
    uint16_t line = kLineSolid;
    // The flag alone is not enough: without a dash list the stroke stays solid.
    if ((flags & KXgraphicflagdashes) != 0 && dashes != nullptr && dashCount != 0) {
        context->SetDashes(0, dashes, dashCount);
        line = kLineDashed;
    }
    switch (GetStyle()) {
    case KXgraphicstylerectangle:
        context->SetLineAttributes(lineSize, line, kCapButt, kJoinMiter);
        context->SetMiterLimit(10.0);
        context->DrawRect(drawing, true);
        break;
    case KXgraphicstyleroundrect:
        context->SetLineAttributes(lineSize, line, kCapButt, kJoinBevel);
        context->DrawRoundRect(drawing, roundRadius, true);
        break;
    case KXgraphicstyleoval:
        context->SetLineAttributes(lineSize, line, kCapButt, kJoinBevel);
        // A filled partial oval is outlined as a segment, to match its filled shape, while an
        // unfilled one shows only the arc. An arc angle of 90 takes the first branch when filled;
        // 360 always takes the second.
        if ((flags & KXgraphicflagfilled) != 0 && arcAngle != 360)
            context->DrawSegment(drawing, startAngle, arcAngle, true);
        else
            context->DrawArc(drawing, startAngle, arcAngle, true);
        break;
    case KXgraphicstyleregular:
        context->SetLineAttributes(lineSize, line, kCapButt, kJoinRound);
        if (regular)
            context->DrawLines(outline, outlineCount, true);
        break;
    case KXgraphicstylepolygon:
    case KXgraphicstylecurve:
    case KXgraphicstyleline:
        StrokeOpenShape(context, line);
        break;
    default:
        break;
    }
    context->SetGradientFill(nullptr);
}

// This runs while DrawStroke's colour and gradient are still set, so the arrow heads are filled
// with the same paint as the line.
void KXGraphic::StrokeOpenShape(KXDrawContext *context, uint16_t line)
{
    bool startArrow = (flags & KXgraphicflagstartarrow) != 0, endArrow = (flags & KXgraphicflagendarrow) != 0;
    uint16_t cap = GetCapStyle();
    // Aliased lines with an arrow get a plain butt cap and no arrow bits, so a round or square cap
    // does not show around the head.
    if ((startArrow || endArrow) && (flags & KXgraphicflagantialiased) == 0)
        cap = kCapButt;
    else
        cap = uint16_t(cap | (startArrow ? kCapStartArrow : 0) | (endArrow ? kCapEndArrow : 0));
    uint8_t join = GetJoinStyle();
    context->SetLineAttributes(lineSize, line, cap, join);
    if (join == kJoinMiter)
        context->SetMiterLimit(miterLimit);
    StrokePolylines(context, points, pointCount);
    // Each arrow takes its direction from the neighbouring point, so at least two points are
    // needed. The start arrow runs from points[1] to points[0] and so points outward, away from
    // the line.
    if (pointCount < 2)
        return;
    if (startArrow)
        DrawArrow(context, points[1], points[0]);
    if (endArrow)
        DrawArrow(context, points[pointCount - 2], points[pointCount - 1]);
}

// Marker points are offsets from a polygon point: the same small shape is moved to each point in
// turn and drawn there. Without a line size and without filling there would be nothing to see, so
// that case returns early too.
void KXGraphic::DrawMarkers(KXDrawContext *context, const KXRectangle &area)
{
    bool markersFilled = (flags & KXgraphicflagmarkersfilled) != 0;
    if ((flags & KXgraphicflagmarkers) == 0 || GetStyle() != KXgraphicstylepolygon || points == nullptr ||
        pointCount == 0 || markerPoints == nullptr || markerCount == 0 || (markerLineSize == 0 && !markersFilled))
        return;
    // Without memory for the moved copy the markers are left out.
    std::unique_ptr<KXPoint[]> placed(new (std::nothrow) KXPoint[markerCount]);
    if (placed == nullptr)
        return;
    // These bounds are relative to a polygon point and are widened for the stroke by half its size
    // plus 2: a marker line size of 4 adds 4 on each side.
    KXRectangle marks;
    if (!GetPointsBounds(markerPoints, markerCount, &marks))
        return;
    // A marker is left out where it cannot meet the area being drawn.
    marks = KXRectangleInset(marks, -((markerLineSize >> 1) + 2));
    SetForeground(context, KXslothilite, false, false);
    context->SetLineAttributes(markerLineSize, kLineSolid, kCapRound, kJoinRound);
    for (uint16_t i = 0; i < pointCount; i++) {
        const KXPoint &at = points[i];
        if (KXPointIsBreak(at) || !Meets(marks, at, area))
            continue;
        for (uint16_t m = 0; m < markerCount; m++) {
            const KXPoint &mark = markerPoints[m];
            // Breaks are copied unmoved: adding an offset of 100 would turn -32768 into -32668, an
            // ordinary point that joins two polylines.
            placed[m] = KXPointIsBreak(mark) ? mark
                                             : KXPoint{Coordinate(double(mark.x) + at.x),
                                                       Coordinate(double(mark.y) + at.y)};
        }
        if (markersFilled) {
            // The fill borrows the border colour, and the highlight colour is set again afterwards
            // for this marker's stroke and for the next marker.
            SetForeground(context, KXslotborder, false, false);
            FillPolylines(context, placed.get(), markerCount);
            SetForeground(context, KXslothilite, false, false);
        }
        if (markerLineSize != 0)
            StrokePolylines(context, placed.get(), markerCount);
    }
}

// Here y is the baseline. The underline runs one unit below it and the strikeout half the ascent
// above it: with y 50 and ascent 12 they lie at 51 and 44.
void KXGraphic::DrawLabelLine(KXDrawContext *context, float x, int16_t y, int32_t width, const char *text,
                              uint16_t length, bool utf16, uint16_t style)
{
    context->DrawText(x, y, text, length, font, false, utf16);
    int16_t left = Coordinate(x), right = Coordinate(double(x) + width);
    if ((style & KXtextstyleunderline) != 0)
        context->DrawLine(left, int16_t(y + 1), right, int16_t(y + 1));
    if ((style & KXtextstylestrikeout) != 0) {
        int16_t middle = int16_t(y - KXFontGetAscent(font) / 2);
        context->DrawLine(left, middle, right, middle);
    }
}

void KXGraphic::DrawLabel(KXDrawContext *context, const KXRectangle &drawing)
{
    std::string text;
    bool utf16;
    GetLabelText(text, &utf16);
    if (text.empty() || font == nullptr)
        return;
    KXLineRange *lines = nullptr;
    uint16_t lineCount = 0;
    // The line ranges are used together with the text's buffer, so the string has to stay
    // unchanged until the last line is drawn. The array belongs to this method and is freed on
    // both ways out.
    if (!KXTextSplitLines(text.data(), uint32_t(text.size()), &lines, &lineCount, utf16) || lineCount == 0) {
        delete[] lines;
        return;
    }
    // Underlines and strikeouts are thin solid lines whatever the stroke.
    context->SetLineAttributes(0, kLineSolid, kCapButt, kJoinBevel);
    SetForeground(context, KXslotfore, false, false);
    int32_t lineHeight = GetTextHeight();
    uint16_t style = GetTextStyle();
    int32_t ascent = KXFontGetAscent(font), descent = KXFontGetDescent(font);
    // The centre lies midway between the margins, not the edges: x 10, width 100 and margins 4 and
    // 8 give 44 + 4 + 10 = 58.
    int32_t centreX = ((int32_t(drawing.width) - leftMargin - rightMargin) >> 1) + leftMargin + drawing.x;
    int32_t centreY = ((int32_t(drawing.height) - topMargin - bottomMargin) >> 1) + topMargin + drawing.y;
    // A single line is centred by its ascent alone, leaving out the descent. With centreY 50,
    // ascent 12 and line height 16, one line has its baseline at 50 + 12 - 6 = 56, and three lines
    // start at 50 + 12 - 24 = 38.
    int32_t textHeight = lineCount == 1 ? ascent : lineHeight * lineCount;
    int32_t baseline = centreY + ascent - textHeight / 2;
    int32_t leftX = drawing.x + borderWidth + leftMargin - 2;
    uint32_t align = (flags & KXtextalignmask) >> 9;
    KXStack *stack = GetStack();
    KXGfxTransform device = stack != nullptr ? stack->GetDeviceTransform() : KXGfxTransformMakeIdentity();
    bool embossed = (flags & KXobjectflagdisabled) != 0 && KXlookandfeel != KXlookandfeelmotif;
    int32_t x = leftX, width = 0;
    for (uint16_t i = 0; i < lineCount; i++) {
        const KXLineRange &line = lines[i];
        // A UTF-16 line's length counts two-byte units, while measuring and drawing take bytes.
        uint32_t bytes = utf16 ? uint32_t(line.length) * 2 : line.length;
        uint16_t length = uint16_t(std::min<uint32_t>(bytes, 0xFFFF));
        width = KXFontMeasureText(font, line.start, length, utf16, device);
        if (align == kAlignCentre)
            x = centreX - width / 2;
        else if (align == kAlignRight)
            x = drawing.x + drawing.width - borderWidth - width - rightMargin + 2;
        else
            x = leftX;
        int16_t y = Coordinate(baseline);
        if (embossed) {
            // Each line of a disabled label: its shadow in the text colour,
            // then the line in the bottom colour.
            SetForeground(context, KXslotfore, false, false);
            // The shadow goes one unit right and down and is drawn first, so that the line itself
            // lies over it.
            DrawLabelLine(context, float(x + 1), int16_t(y + 1), width, line.start, length, utf16, style);
            SetForeground(context, KXslotbottom, false, false);
        }
        DrawLabelLine(context, float(x), y, width, line.start, length, utf16, style);
        baseline += lineHeight;
    }
    if ((state & KXobjectstatefocused) != 0) {
        // After the loop, x and width still hold the last line's values and baseline is one line
        // height too far. For a single line, subtracting the line height and the ascent gives its
        // top: 72 - 16 - 12 = 44. Several lines share a frame 3 units inside the drawing
        // rectangle.
        KXRectangle frame = KXRectangleInset(drawing, 3);
        if (lineCount == 1)
            frame = KXRectangle{Coordinate(x - 1), Coordinate(baseline - lineHeight - ascent),
                                uint16_t(std::max(0, std::min(width + 2, 0xFFFF))),
                                uint16_t(std::max(0, std::min(ascent + descent, 0xFFFF)))};
        static const uint8_t dots[2] = {1, 1};
        context->SetLineAttributes(0, kLineDashed, kCapButt, kJoinBevel);
        context->SetDashes(0, dots, 2);
        context->DrawRect(frame, false);
        // The dotted style is taken back so that later drawing is solid again.
        context->SetLineAttributes(0, kLineSolid, kCapButt, kJoinBevel);
    }
    delete[] lines;
}

void KXGraphic::Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite)
{
    bool antialiased = (flags & KXgraphicflagantialiased) != 0;
    context->SetQuality(antialiased ? kQualityAntialiased : kQualityAliased);
    // What can be seen of the drawing: within an effects layer, the
    // layer's clip.
    KXRectangle area = dirty;
    if (!isolated) {
        if (!sprite) {
            // The blend level is a percentage held to 100 and scaled to 255: 50 gives 127. A
            // sprite skips this and the ink.
            context->SetOpacity(uint8_t(uint32_t(std::min<uint8_t>(blendLevel, 100)) * 255 / 100));
            context->SetFunction(ink);
        }
        if (effects != nullptr && effects->mask != 0) {
            // When the effects layer cannot be started, nothing is drawn and EndLayer must not be
            // called; only the quality is put back.
            if (!context->BeginLayerWithEffects(*effects, rect)) {
                context->SetQuality(kQualityAliased);
                return;
            }
            area = context->GetClip();
        } else {
            // A group of its own is asked for with any stroke gradient, but with a fill gradient
            // only when the context is a recording one.
            bool printing = context->GetType() == kKXDrawContextRecording;
            context->BeginLayer((printing && fillGradient != nullptr) || strokeGradient != nullptr ||
                                DrawsInOwnGroup(sprite));
        }
    }
    // The Motif look frames a focused graphic outside its rectangle.
    if (KXlookandfeel == KXlookandfeelmotif && (state & KXobjectstatefocused) != 0)
        DrawFocusBorder(context, area);
    KXRectangle drawing = rect;
    if ((flags & KXgraphicflagshowborder) != 0)
        drawing = KXRectangleInset(drawing, borderWidth);
    uint8_t style = GetStyle();
    // The outline is made before the fill because fill and stroke both use it, and it is measured
    // from the rectangle already reduced by the border.
    bool regular = style == KXgraphicstyleregular && EnsureOutlineCache(drawing);
    bool filled = (flags & KXgraphicflagfilled) != 0;
    if (filled)
        DrawFill(context, drawing, regular);
    if (lineSize != 0)
        DrawStroke(context, drawing, regular);
    DrawMarkers(context, area);
    if ((flags & KXgraphicflagshowname) != 0)
        DrawLabel(context, drawing);
    // The stroke and markers leave their own line settings behind, and the border must not inherit
    // their width, dashes or antialiasing.
    context->SetLineAttributes(0, kLineSolid, kCapButt, kJoinBevel);
    context->SetQuality(kQualityAliased);
    if ((flags & KXgraphicflagshowborder) != 0) {
        if ((flags & KXcontrolflag3d) != 0)
            Draw3DBorder(context, rect, 0, borderWidth);
        else
            DrawBorder(context, rect, borderWidth);
    }
    // An isolated drawing began no layer, so it ends none and shows no handles. Otherwise the
    // handles come after the layer has ended, which keeps them out of its effects.
    if (!isolated) {
        context->EndLayer();
        DrawEditMarks(context);
    }
    context->SetQuality(kQualityAliased);
}

void KXGraphic::DrawEditMarks(KXDrawContext *context)
{
    KXControl::DrawEditMarks(context);
    if (editor != nullptr && !KXControlDrawsMarksApart(this))
        editor->DrawHandles(context);
}

// An open editor counts by itself, even when the base class has no marks to show.
bool KXGraphic::HasEditMarks() const
{
    return KXControl::HasEditMarks() || editor != nullptr;
}
