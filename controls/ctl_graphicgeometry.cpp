// How a graphic's points relate to its rectangle: the room the stroke,
// arrows and markers take around the points, refitting the rectangle to
// them, closing the polylines of a polygon, the outlines of the computed
// styles, and the cap, join and fill-rule bits.
#include "controls/ctl_graphic.h"

#include "foundation/fnd_geometry.h"
#include "objects/runtime/rt_globals.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

namespace {

// The arrow length: how far an arrow head reaches past its line's end.
uint16_t KXGraphicArrowLength(uint16_t lineSize, uint16_t arrowSize)
{
    return uint16_t(((uint32_t(lineSize) * (uint32_t(arrowSize) + 8)) >> 3) + arrowSize + 2);
}

// A rectangle moved and sized by edge amounts, never below 0 wide or high.
KXRectangle KXRectangleExtend(const KXRectangle &r, int left, int top, int right, int bottom)
{
    KXRectangle out = r;
    out.x = int16_t(r.x - left);
    out.y = int16_t(r.y - top);
    int width = int(r.width) + left + right;
    int height = int(r.height) + top + bottom;
    out.width = uint16_t(width < 0 ? 0 : width > 0xFFFF ? 0xFFFF : width);
    out.height = uint16_t(height < 0 ? 0 : height > 0xFFFF ? 0xFFFF : height);
    return out;
}

}  // namespace

bool KXGraphic::GetPointsBounds(const KXPoint *list, uint16_t count, KXRectangle *bounds)
{
    int minX = 32767, minY = 32767, maxX = -32768, maxY = -32768;
    for (uint16_t i = 0; i < count; i++) {
        if (list[i].x == KXgraphicbreak)
            continue;
        minX = std::min(minX, int(list[i].x));
        minY = std::min(minY, int(list[i].y));
        maxX = std::max(maxX, int(list[i].x));
        maxY = std::max(maxY, int(list[i].y));
    }
    if (maxX < minX || maxY < minY)
        return false;
    bounds->x = int16_t(minX);
    bounds->y = int16_t(minY);
    bounds->width = uint16_t(maxX - minX);
    bounds->height = uint16_t(maxY - minY);
    return true;
}

int KXGraphic::GetStrokeMargin(bool *arrows) const
{
    uint8_t style = GetStyle();
    int d = lineSize;
    *arrows = false;
    bool polyline = style == KXgraphicstylepolygon || style == KXgraphicstylecurve;
    if (polyline && GetJoinStyle() == 1 && miterLimit > 1.0f)
        d = int(std::ceil(float(d) * miterLimit));
    if (polyline || style == KXgraphicstyleline) {
        if (GetCapStyle() == 3) {
            int s = int(std::ceil(d * 1.414213562));
            if (s >= d)
                d = s;
        }
    }
    if (polyline || style == KXgraphicstyleline || style == KXgraphicstyleregular) {
        if ((flags & (KXgraphicflagstartarrow | KXgraphicflagendarrow)) != 0) {
            *arrows = true;
            return KXGraphicArrowLength(lineSize, arrowSize);
        }
    }
    return (d >> 1) + 1;
}

KXRectangle KXGraphic::ComputeOuterRect(const KXRectangle &bounds) const
{
    if ((flags & KXgraphicflagdontresize) != 0 || lineSize == 0)
        return bounds;
    bool arrows;
    KXRectangle r = KXRectangleInset(bounds, -GetStrokeMargin(&arrows));
    if (GetStyle() != KXgraphicstylepolygon)
        return r;
    KXRectangle marks;
    if ((flags & KXgraphicflagmarkers) != 0) {
        if (GetPointsBounds(markerPoints, markerCount, &marks)) {
            int minX = marks.x, minY = marks.y;
            int maxX = minX + marks.width, maxY = minY + marks.height;
            r = KXRectangleExtend(r, minX < 0 ? -minX : 0, minY < 0 ? -minY : 0, maxX > 0 ? maxX : 0,
                                  maxY > 0 ? maxY : 0);
            r = KXRectangleInset(r, -((markerLineSize >> 1) + 1));
        }
        return r;
    }
    // A polygon without markers is never less than 8 pixels either way.
    if (r.width < 8) {
        r.x = int16_t(r.x - (8 - r.width) / 2);
        r.width = 8;
    }
    if (r.height < 8) {
        r.y = int16_t(r.y - (8 - r.height) / 2);
        r.height = 8;
    }
    return r;
}

KXRectangle KXGraphic::ComputeInnerRect(const KXRectangle &outer) const
{
    if ((flags & KXgraphicflagdontresize) != 0 || lineSize == 0)
        return outer;
    bool arrows;
    KXRectangle r = KXRectangleInset(outer, GetStrokeMargin(&arrows));
    KXRectangle marks;
    if (GetStyle() == KXgraphicstylepolygon && (flags & KXgraphicflagmarkers) != 0 &&
        GetPointsBounds(markerPoints, markerCount, &marks)) {
        int minX = marks.x, minY = marks.y;
        int maxX = minX + marks.width, maxY = minY + marks.height;
        r = KXRectangleExtend(r, minX < 0 ? minX : 0, minY < 0 ? minY : 0, maxX > 0 ? -maxX : 0,
                              maxY > 0 ? -maxY : 0);
        r = KXRectangleInset(r, (markerLineSize >> 1) + 1);
        if (r.width == 0)
            r.width = 1;
        if (r.height == 0)
            r.height = 1;
    }
    return r;
}

void KXGraphic::FitRectToPoints()
{
    uint8_t style = GetStyle();
    if ((style != KXgraphicstylepolygon && style != KXgraphicstylecurve && style != KXgraphicstyleline) ||
        (flags & KXgraphicflagdontresize) != 0)
        return;
    KXRectangle bounds;
    if (GetPointsBounds(points, pointCount, &bounds))
        rect = ComputeOuterRect(bounds);
}

bool KXGraphic::ClosePolylines(KXPoint **list, uint16_t *count)
{
    if (GetStyle() != KXgraphicstylepolygon || *count <= 1)
        return true;
    uint16_t n = *count;
    bool trailingBreak = (*list)[n - 1].x == KXgraphicbreak;
    if (trailingBreak)
        n--;
    std::vector<KXPoint> closed;
    closed.reserve(size_t(n) + 8);
    bool added = false;
    uint16_t start = 0;
    for (uint16_t i = 0; i <= n; i++) {
        if (i < n && (*list)[i].x != KXgraphicbreak) {
            closed.push_back((*list)[i]);
            continue;
        }
        // The polyline from start to i - 1 ends here.
        if (i > start) {
            const KXPoint &first = (*list)[start];
            const KXPoint &last = (*list)[i - 1];
            if (first.x != last.x || first.y != last.y) {
                closed.push_back(first);
                added = true;
            }
        }
        if (i < n)
            closed.push_back((*list)[i]);
        start = uint16_t(i + 1);
    }
    if (!added)
        return true;
    if (trailingBreak)
        closed.push_back((*list)[*count - 1]);
    // The count is kept in 16 bits: a list that would pass that stays open.
    if (closed.size() > 0xFFFF)
        return false;
    KXPoint *grown = new (std::nothrow) KXPoint[closed.size()];
    if (grown == nullptr)
        return false;
    std::copy(closed.begin(), closed.end(), grown);
    delete[] *list;
    *list = grown;
    *count = uint16_t(closed.size());
    DropRelativePoints();
    return true;
}

void KXGraphic::DropOutlineCache()
{
    delete[] outline;
    outline = nullptr;
    outlineCount = 0;
}

void KXGraphic::DropRelativePoints()
{
    delete[] relativePoints;
    relativePoints = nullptr;
}

bool KXGraphic::GetOutlinePoints(const KXRectangle &r, std::vector<KXPoint> &out) const
{
    out.clear();
    switch (GetStyle()) {
    case KXgraphicstylerectangle:
        out = {{r.x, r.y},
               {int16_t(r.x + r.width), r.y},
               {int16_t(r.x + r.width), int16_t(r.y + r.height)},
               {r.x, int16_t(r.y + r.height)}};
        return true;
    case KXgraphicstyleroundrect:
    case KXgraphicstyleoval: {
        KXPoint *arc = nullptr;
        uint16_t n = 0;
        if (GetStyle() == KXgraphicstyleroundrect)
            KXArcPoints(&arc, &n, r, roundRadius, 0, 0);
        else
            KXArcPoints(&arc, &n, r, uint16_t(std::max(r.width, r.height) / 2), startAngle, arcAngle);
        if (arc == nullptr)
            return false;
        out.assign(arc, arc + n);
        delete[] arc;
        return true;
    }
    case KXgraphicstyleregular:
        out.resize(size_t(polySides) + 1);
        ComputeRegularPoints(r, out.data());
        return true;
    default:
        return false;
    }
}

uint8_t KXGraphic::GetCapStyle() const
{
    if ((flags & KXgraphicflagroundcaps) != 0)
        return 2;
    return (flags & KXgraphicflagsquarecaps) != 0 ? 3 : 1;
}

void KXGraphic::SetCapStyle(uint8_t cap)
{
    flags &= ~(KXgraphicflagroundcaps | KXgraphicflagsquarecaps);
    if (cap == 2)
        flags |= KXgraphicflagroundcaps;
    else if (cap == 3)
        flags |= KXgraphicflagsquarecaps;
}

uint8_t KXGraphic::GetJoinStyle() const
{
    switch (flags & KXgraphicflagjoinmask) {
    case 0x10000: return 1;
    case 0x18000: return 2;
    default: return 0;
    }
}

void KXGraphic::SetJoinStyle(uint8_t join)
{
    static const uint32_t bits[] = {0x8000, 0x10000, 0x18000};
    flags = (flags & ~KXgraphicflagjoinmask) | bits[join < 3 ? join : 0];
}

uint8_t KXGraphic::GetFillRule() const
{
    switch (flags & KXgraphicflagfillrulemask) {
    case 0x20000000: return 1;
    case 0x30000000: return 2;
    default: return 0;
    }
}

void KXGraphic::SetFillRule(uint8_t rule)
{
    static const uint32_t bits[] = {0x10000000, 0x20000000, 0x30000000};
    flags = (flags & ~KXgraphicflagfillrulemask) | bits[rule < 3 ? rule : 0];
}

// ---- following the rectangle ---------------------------------------------------------------

namespace {

int16_t KXGraphicClamp16(int64_t v)
{
    return int16_t(std::min<int64_t>(std::max<int64_t>(v, INT16_MIN), INT16_MAX));
}

// A coordinate relative to a frame of the extent given, placed in another
// extent starting at base: scaled with the quotient truncated toward zero.
// A frame of no extent leaves the coordinate as it was.
int16_t KXGraphicScale(int16_t relative, uint16_t frameExtent, uint16_t newExtent, int16_t base, int16_t was)
{
    if (frameExtent == 0)
        return was;
    return KXGraphicClamp16(int64_t(newExtent) * relative / frameExtent + base);
}

// Moves a gradient's three points with a graphic that only moved, or
// rescales them from their copy relative to the frame (made from the inner
// rectangle the graphic had, when there is none yet) into the new inner
// rectangle.
void KXGradientFollowRect(KXGradientFill *gradient, bool moved, int dx, int dy, const KXRectangle &inner,
                          const KXRectangle &next)
{
    if (gradient == nullptr)
        return;
    KXPoint *three[] = {&gradient->origin, &gradient->primary, &gradient->secondary};
    if (moved) {
        for (KXPoint *p : three)
            KXPointsOffset(p, 1, dx, dy);
        return;
    }
    if (gradient->relative[0].x == KXgradientnorelative) {
        gradient->frame = inner;
        for (int i = 0; i < 3; i++)
            gradient->relative[i] = KXPoint{KXGraphicClamp16(int64_t(three[i]->x) - inner.x),
                                            KXGraphicClamp16(int64_t(three[i]->y) - inner.y)};
    }
    const KXRectangle &frame = gradient->frame;
    for (int i = 0; i < 3; i++) {
        three[i]->x = KXGraphicScale(gradient->relative[i].x, frame.width, next.width, next.x, three[i]->x);
        three[i]->y = KXGraphicScale(gradient->relative[i].y, frame.height, next.height, next.y, three[i]->y);
    }
}

// Mirrors a gradient's relative points within its frame, when it has them.
void KXGradientFlip(KXGradientFill *gradient, bool horizontal)
{
    if (gradient == nullptr || gradient->relative[0].x == KXgradientnorelative)
        return;
    for (KXPoint &p : gradient->relative) {
        if (horizontal)
            p.x = KXGraphicClamp16(int64_t(gradient->frame.width) - p.x);
        else
            p.y = KXGraphicClamp16(int64_t(gradient->frame.height) - p.y);
    }
}

}  // namespace

bool KXGraphic::TakeRelativePoints()
{
    // Taken only of points there are; whatever changes their number drops
    // the copy, so that it always has pointCount entries.
    assert(points != nullptr && pointCount != 0);
    KXPoint *copy = new (std::nothrow) KXPoint[pointCount];
    if (copy == nullptr)
        return false;
    frame = ComputeInnerRect(rect);
    for (uint16_t i = 0; i < pointCount; i++) {
        copy[i] = points[i];
        if (points[i].x != KXgraphicbreak)
            copy[i] = KXPoint{KXGraphicClamp16(int64_t(points[i].x) - frame.x),
                              KXGraphicClamp16(int64_t(points[i].y) - frame.y)};
    }
    // A line of two points that stands straight up (or lies flat) has no
    // extent to scale that way: it is given one pixel, so that it keeps
    // its direction.
    if (pointCount == 2 && copy[0].x != KXgraphicbreak && copy[1].x != KXgraphicbreak) {
        if (copy[0].x == copy[1].x && frame.width < UINT16_MAX) {
            copy[1].x = KXGraphicClamp16(int64_t(copy[1].x) + 1);
            frame.width++;
        }
        if (copy[0].y == copy[1].y && frame.height < UINT16_MAX) {
            copy[1].y = KXGraphicClamp16(int64_t(copy[1].y) + 1);
            frame.height++;
        }
    }
    delete[] relativePoints;
    relativePoints = copy;
    return true;
}

void KXGraphic::SetRect(const KXRectangle &rectangle)
{
    bool moved = rectangle.width == rect.width && rectangle.height == rect.height;
    int dx = int(rectangle.x) - rect.x, dy = int(rectangle.y) - rect.y;
    KXRectangle inner = ComputeInnerRect(rect);
    KXRectangle next = ComputeInnerRect(rectangle);
    if (points != nullptr && pointCount != 0) {
        if (moved) {
            KXPointsOffset(points, pointCount, dx, dy);
        } else if (relativePoints == nullptr && !TakeRelativePoints()) {
            // Without memory for the copy the shape cannot be scaled: it
            // keeps its size and goes along with the inner rectangle.
            KXPointsOffset(points, pointCount, int(next.x) - inner.x, int(next.y) - inner.y);
        } else {
            PlaceRelativePoints(next);
        }
    }
    KXGradientFollowRect(fillGradient, moved, dx, dy, inner, next);
    KXGradientFollowRect(strokeGradient, moved, dx, dy, inner, next);
    KXControl::SetRect(rectangle);
    DropOutlineCache();
}

void KXGraphic::PlaceRelativePoints(const KXRectangle &inner)
{
    for (uint16_t i = 0; relativePoints != nullptr && i < pointCount; i++) {
        const KXPoint &r = relativePoints[i];
        if (r.x == KXgraphicbreak) {
            points[i] = r;
            continue;
        }
        points[i].x = KXGraphicScale(r.x, frame.width, inner.width, inner.x, points[i].x);
        points[i].y = KXGraphicScale(r.y, frame.height, inner.height, inner.y, points[i].y);
    }
}

void KXGraphic::FlipHorizontal()
{
    Flip(true);
}

void KXGraphic::FlipVertical()
{
    Flip(false);
}

void KXGraphic::Flip(bool horizontal)
{
    KXRectangle inner = ComputeInnerRect(rect);
    // A resize that turns the shape over before it first changed its size
    // has no relative copy yet: it is made here.
    if (points != nullptr && pointCount != 0 && (relativePoints != nullptr || TakeRelativePoints())) {
        for (uint16_t i = 0; i < pointCount; i++) {
            KXPoint &r = relativePoints[i];
            if (r.x == KXgraphicbreak)
                continue;
            if (horizontal)
                r.x = KXGraphicClamp16(int64_t(frame.width) - r.x);
            else
                r.y = KXGraphicClamp16(int64_t(frame.height) - r.y);
        }
        PlaceRelativePoints(inner);
        DropOutlineCache();
    }
    for (KXGradientFill *gradient : {fillGradient, strokeGradient}) {
        // The same for the gradients: their copy is made where it is
        // missing, mirrored, and their points placed from it.
        KXGradientFollowRect(gradient, false, 0, 0, inner, inner);
        KXGradientFlip(gradient, horizontal);
        KXGradientFollowRect(gradient, false, 0, 0, inner, inner);
    }
}

bool KXGraphic::MovePoint(uint16_t index, int16_t x, int16_t y, bool final)
{
    if (points == nullptr || index >= pointCount)
        return false;
    if (points[index].x == x && points[index].y == y)
        return true;
    const KXRectangle before = rect;
    const KXRectangle shown = GetShownRect();
    points[index] = KXPoint{x, y};
    DropRelativePoints();
    if (!final)
        return true;
    // A polygon left open for want of memory still takes its new point.
    bool closed = (flags & KXgraphicflagfilled) == 0 || ClosePolylines(&points, &pointCount);
    FitRectToPoints();
    bool changed = rect.x != before.x || rect.y != before.y || rect.width != before.width ||
                   rect.height != before.height;
    if (changed) {
        // The fill gradient is laid out afresh over the new rectangle; the
        // stroke's keeps following it.
        if (fillGradient != nullptr)
            fillGradient->relative[0] = KXPoint{KXgradientnorelative, KXgradientnorelative};
        if (ResizeParent())
            return closed;
    }
    RedrawFromEffectiveRect(shown);
    if (openCount != 0)
        KXpendingwork |= kKXPendingRedraw;
    return closed;
}
