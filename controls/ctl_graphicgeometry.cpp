// How a graphic's points relate to its rectangle: the room the stroke,
// arrows and markers take around the points, refitting the rectangle to
// them, closing the polylines of a polygon, the outlines of the computed
// styles, and the cap, join and fill-rule bits.
#include "controls/ctl_graphic.h"

#include <cmath>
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
