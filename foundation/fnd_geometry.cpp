// Rectangles, points, point lists, outlines and the editing grid.
#include "foundation/fnd_geometry.h"

#include "foundation/fnd_number.h"
#include "foundation/fnd_random.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>

// KXGridSnap reads both: a zero in either turns snapping off.
uint8_t KXgrid = 1;
uint16_t KXgridsize = 4;

namespace {

// Point counts are handed back as uint16_t, so a longer list could not be described.
const uint32_t kmaxpoints = 0xFFFF;
// KXArcPoints divides its products with the angle table by this, so a table entry of 32767 stands
// for 1.
const int kangleunit = 32767;

int16_t Clamp16(int v)
{
    return int16_t(std::min(std::max(v, -32768), 32767));
}

// A negative size becomes 0, an empty extent, instead of wrapping to a large unsigned one.
uint16_t ClampSize(int64_t v)
{
    return uint16_t(std::min<int64_t>(std::max<int64_t>(v, 0), 65535));
}

// The low 16 bits of a coordinate, computed without overflow.
int16_t Low16(int64_t v)
{
    // Unlike Clamp16 this wraps: 32770 becomes -32766.
    return int16_t(uint16_t(uint64_t(v)));
}

// Floor of a / 2 for any sign.
int HalfDown(int a)
{
    // Plain division rounds toward zero, so -3 / 2 would give -1; here -3 gives -(4 / 2) = -2.
    return a >= 0 ? a / 2 : -((-a + 1) / 2);
}

// One axis of KXRectangleClipTo.
void ClipAxis(int16_t *position, uint16_t *size, int64_t area, int64_t area_size)
{
    int64_t x = *position, width = *size;
    int64_t right = x + width;
    int64_t area_right = area + area_size;
    int64_t nx = x, nwidth = width;
    // Cuts what lies before the area: position -10 and size 30 against an area from 0 become 0 and
    // 20. An extent wholly before the area ends with size 0 at the area's start.
    if (x < area) {
        nx = area;
        nwidth = (area - x > width) ? 0 : width - (area - x);
    }
    // Measured from nx, so it replaces the size found above when both sides stick out: -10 with
    // size 200 against 0 to 100 becomes 0 with size 100. An extent starting past the area keeps
    // its position and gets size 0.
    if (right > area_right)
        nwidth = (x > area_right) ? 0 : area_right - nx;
    *position = Low16(nx);
    *size = ClampSize(nwidth);
}

// Appends a point, growing the array geometrically; the caller's array is
// its first block, of *capacity points.
bool AppendPoint(KXPoint **points, uint32_t *capacity, uint32_t *used, KXPoint p)
{
    // A full list is the one case answered with false; the array and its count are then unchanged.
    if (*used >= kmaxpoints)
        return false;
    if (*used == *capacity) {
        // Growth runs 16, 32, 64 and so on from an empty array, with the last step cut to 65535.
        uint32_t grown = std::min<uint32_t>(std::max<uint32_t>(*capacity * 2, 16), kmaxpoints);
        KXPoint *block = new KXPoint[grown];
        // With nothing used the old array may be null, which memcpy must not be given.
        if (*used != 0)
            std::memcpy(block, *points, *used * sizeof(KXPoint));
        // The old block is released with delete[], so an array passed in must come from new[] or
        // be null.
        delete[] *points;
        *points = block;
        *capacity = grown;
    }
    (*points)[(*used)++] = p;
    return true;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// ---- rectangles ---------------------------------------------------------------

KXRectangle KXRectangleMake(int16_t x, int16_t y, uint16_t width, uint16_t height)
{
    return KXRectangle{x, y, width, height};
}

bool KXRectangleIsEmpty(const KXRectangle &r)
{
    return r.width == 0 || r.height == 0;
}

bool KXRectangleContainsPoint(const KXRectangle &r, int x, int y)
{
    // The right and bottom edges are outside: x 10 with width 5 holds 10 to 14, and an empty
    // rectangle holds no point. The sums are made in int because they can pass the 16-bit range.
    return x >= r.x && x < r.x + int(r.width) && y >= r.y && y < r.y + int(r.height);
}

bool KXRectanglesEqual(const KXRectangle &a, const KXRectangle &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// True when a lies within b, shared edges included; mind the order of the arguments. An empty a
// gets no special treatment and is judged by its position.
bool KXRectangleContainsRectangle(const KXRectangle &a, const KXRectangle &b)
{
    return a.x >= b.x && a.y >= b.y && a.x + int(a.width) <= b.x + int(b.width) &&
           a.y + int(a.height) <= b.y + int(b.height);
}

// Both corners belong to the rectangle, hence the + 1: x from 3 to 7 gives width 5, and equal
// corners give one pixel. The corners may come in either order. KXRectangleFromEdges differs in
// leaving its right and bottom edges out.
KXRectangle KXRectangleFromCorners(int x1, int y1, int x2, int y2)
{
    KXRectangle r;
    r.x = Clamp16(std::min(x1, x2));
    r.y = Clamp16(std::min(y1, y2));
    r.width = ClampSize(std::llabs(int64_t(x2) - x1) + 1);
    r.height = ClampSize(std::llabs(int64_t(y2) - y1) + 1);
    return r;
}

// A size larger than r overhangs it on both sides: width 10 over width 5 starts at r.x - 3, since
// HalfDown(-5) is -3.
KXRectangle KXRectangleCenterSize(const KXRectangle &r, uint16_t width, uint16_t height)
{
    KXRectangle c;
    c.x = int16_t(r.x + HalfDown(int(r.width) - int(width)));
    c.y = int16_t(r.y + HalfDown(int(r.height) - int(height)));
    c.width = width;
    c.height = height;
    return c;
}

KXRectangle KXRectangleMoveInto(const KXRectangle &r, int x, int y, int width, int height)
{
    KXRectangle m = r;
    int64_t nx = r.x, ny = r.y;
    // The far edge is corrected first and the near edge last, so a rectangle too large for the
    // area lines up with its left and top. Width 50 in an area from 0 to 30 first moves to -20,
    // then back to 0.
    if (nx + r.width > int64_t(x) + width)
        nx = int64_t(x) + width - r.width;
    if (nx < x)
        nx = x;
    if (ny + r.height > int64_t(y) + height)
        ny = int64_t(y) + height - r.height;
    if (ny < y)
        ny = y;
    m.x = Low16(nx);
    m.y = Low16(ny);
    return m;
}

KXRectangle KXRectangleClipTo(const KXRectangle &r, int x, int y, int width, int height)
{
    KXRectangle c = r;
    ClipAxis(&c.x, &c.width, x, width);
    ClipAxis(&c.y, &c.height, y, height);
    return c;
}

// An empty argument is returned as it is, position included. Rectangles that do not meet give a
// size of 0 on the axis where they are apart.
KXRectangle KXRectangleIntersect(const KXRectangle &a, const KXRectangle &b)
{
    if (KXRectangleIsEmpty(a))
        return a;
    if (KXRectangleIsEmpty(b))
        return b;
    KXRectangle r;
    int x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    int right = std::min(a.x + int(a.width), b.x + int(b.width));
    int bottom = std::min(a.y + int(a.height), b.y + int(b.height));
    r.x = int16_t(x);
    r.y = int16_t(y);
    r.width = uint16_t(right > x ? right - x : 0);
    r.height = uint16_t(bottom > y ? bottom - y : 0);
    return r;
}

// An empty rectangle adds nothing; otherwise its position alone would stretch the result. Two
// distant rectangles can span more than 65535, so the size is clamped.
KXRectangle KXRectangleUnion(const KXRectangle &a, const KXRectangle &b)
{
    if (KXRectangleIsEmpty(a))
        return b;
    if (KXRectangleIsEmpty(b))
        return a;
    int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    int right = std::max(a.x + int(a.width), b.x + int(b.width));
    int bottom = std::max(a.y + int(a.height), b.y + int(b.height));
    return KXRectangle{int16_t(x), int16_t(y), ClampSize(right - x), ClampSize(bottom - y)};
}

// Both sides move by n, so the size changes by twice that; a negative n enlarges. Width 10 with n
// = 6 ends at width 0, while the position still moves by 6.
KXRectangle KXRectangleInset(const KXRectangle &r, int n)
{
    KXRectangle i;
    i.x = Low16(int64_t(r.x) + n);
    i.y = Low16(int64_t(r.y) + n);
    i.width = ClampSize(int64_t(r.width) - 2 * int64_t(n));
    i.height = ClampSize(int64_t(r.height) - 2 * int64_t(n));
    return i;
}

// A positive factor multiplies, a negative one divides by its magnitude and 0 changes nothing.
// Factor -2 turns x -3 and width 7 into -1 and 3, as division drops the fraction. Products beyond
// 16 bits wrap.
KXRectangle KXRectangleScale(const KXRectangle &r, int factor)
{
    KXRectangle s = r;
    if (factor > 0) {
        s.x = Low16(int64_t(r.x) * factor);
        s.y = Low16(int64_t(r.y) * factor);
        s.width = uint16_t(Low16(int64_t(r.width) * factor));
        s.height = uint16_t(Low16(int64_t(r.height) * factor));
    } else if (factor < 0) {
        int64_t d = -int64_t(factor);
        s.x = int16_t(r.x / d);
        s.y = int16_t(r.y / d);
        s.width = uint16_t(r.width / d);
        s.height = uint16_t(r.height / d);
    }
    return s;
}

KXRectangle KXRectangleOffset(const KXRectangle &r, int dx, int dy)
{
    return KXRectangle{Low16(int64_t(r.x) + dx), Low16(int64_t(r.y) + dy), r.width, r.height};
}

// ---- point lists ----------------------------------------------------------------

void KXPointsOffset(KXPoint *points, uint16_t count, int dx, int dy)
{
    for (uint32_t i = 0; i < count; i++) {
        // A break is recognised by its coordinates, so shifting it would turn it into an ordinary
        // point.
        if (KXPointIsBreak(points[i]))
            continue;
        points[i].x = Low16(int64_t(points[i].x) + dx);
        points[i].y = Low16(int64_t(points[i].y) + dy);
    }
}

// A break becomes an empty line: (1,2), a break and (3,4) give "1,2", a blank line and "3,4". The
// longest pair, "-32768,-32768", takes 13 characters and fits the buffer with its terminator.
void KXPointsToText(const KXPoint *points, uint16_t count, std::string *text)
{
    text->clear();
    char line[16];
    for (uint32_t i = 0; i < count; i++) {
        if (i != 0)
            text->push_back('\n');
        if (KXPointIsBreak(points[i]))
            continue;
        int n = std::snprintf(line, sizeof line, "%d,%d", points[i].x, points[i].y);
        text->append(line, size_t(n));
    }
}

// On entry *count is the capacity of *points, on return the number of points used; the array may
// have been replaced by a larger one, which the caller then owns. A bad pair is kept as a break
// and makes the answer false, but reading goes on.
bool KXTextToPoints(const KXStringRef &text, KXPoint **points, uint16_t *count)
{
    KXTextCursor cursor = {text.data, text.length};
    uint32_t capacity = *count;
    uint32_t used = 0;
    bool ok = true;
    const KXPoint breakpoint = {KXpointbreak, KXpointbreak};
    while (cursor.length != 0) {
        const char *before = cursor.pointer;
        int32_t x = 0, y = 0;
        bool have_x = KXNumberParseInteger(cursor, ',', true, false, &x);
        bool have_y = KXNumberParseInteger(cursor, ',', true, false, &y);
        // Skips separators and stray characters up to something that can start a number, so the
        // next pass begins there.
        while (cursor.length != 0 && !IsDigit(*cursor.pointer) && *cursor.pointer != '-' &&
               *cursor.pointer != '+') {
            cursor.pointer++;
            cursor.length--;
        }
        // Every pass uses at least one byte; this keeps the loop finite
        // whatever the input.
        if (cursor.pointer == before) {
            cursor.pointer++;
            cursor.length--;
        }
        KXPoint p = breakpoint;
        if (have_x && have_y) {
            // Keeps the low 16 bits: 70000 becomes 4464.
            p.x = int16_t(uint16_t(uint32_t(x)));
            p.y = int16_t(uint16_t(uint32_t(y)));
        } else {
            ok = false;
        }
        // A point list holds at most 65535 points: the rest is dropped.
        if (!AppendPoint(points, &capacity, &used, p)) {
            ok = false;
            break;
        }
        // A blank line just passed adds a break to the list. It also turns the answer false,
        // although the points around it are kept.
        if (cursor.pointer - text.data >= 2 && cursor.pointer[-1] == '\n' && cursor.pointer[-2] == '\n') {
            ok = false;
            if (!AppendPoint(points, &capacity, &used, breakpoint))
                break;
        }
    }
    *count = uint16_t(used);
    return ok;
}

// Looks for a segment close to (x, y). The outline is not closed here: the edge from the last
// point to the first counts only if the list repeats the first point. A single point has no
// segment and is not hit.
bool KXPolygonHitTest(const KXPoint *points, uint16_t count, int x, int y, int tolerance)
{
    int64_t half = tolerance / 2;
    // Compared with squared distances, which saves a root. Tolerance 10 gives 5 * 5 + 16 = 41, a
    // reach of about 6.4; tolerance 0 still reaches just under 4.
    int64_t limit = half * half + 16;
    for (uint32_t i = 0; i + 1 < count; i++) {
        const KXPoint &p = points[i];
        const KXPoint &q = points[i + 1];
        // No segment joins a polyline to a break.
        if (KXPointIsBreak(p) || KXPointIsBreak(q))
            continue;
        int64_t dx = q.x - p.x, dy = q.y - p.y;
        int64_t length2 = dx * dx + dy * dy;
        int64_t nx = p.x, ny = p.y;
        // Two equal points have no direction and would divide by zero, so the nearest point stays
        // p.
        if (length2 != 0) {
            // t tells how far along the segment the nearest point lies, with values outside 0 to 1
            // held to an end. For (0,0) to (10,0) and the point (4,3), t is 0.4, the nearest point
            // (4,0) and the squared distance 9.
            double t = double((int64_t(x) - p.x) * dx + (int64_t(y) - p.y) * dy) / double(length2);
            if (t >= 1) {
                nx = q.x;
                ny = q.y;
            } else if (t > 0) {
                nx = int64_t(p.x + t * double(dx));
                ny = int64_t(p.y + t * double(dy));
            }
        }
        int64_t ex = int64_t(x) - nx, ey = int64_t(y) - ny;
        if (ex * ex + ey * ey < limit)
            return true;
    }
    return false;
}

// Even-odd test: counts the edges that cross a ray going right from (x, y), and an odd count means
// inside. As in KXPolygonHitTest, the closing edge must be in the list.
bool KXPolygonContainsPoint(const KXPoint *points, uint16_t count, int x, int y)
{
    if (count < 2)
        return false;
    // Coordinates relative to (x, y), wide enough that no point wraps; a
    // break keeps its coordinates. A tested point beyond the 16-bit plane
    // stands where the plane's edge would give the same answer.
    x = std::min(std::max(x, -65536), 65536);
    y = std::min(std::max(y, -65536), 65536);
    auto shifted = [&](const KXPoint &p, int64_t *sx, int64_t *sy) {
        if (KXPointIsBreak(p)) {
            *sx = p.x;
            *sy = p.y;
        } else {
            *sx = p.x - x;
            *sy = p.y - y;
        }
    };
    uint32_t crossings = 0;
    for (uint32_t i = 0; i + 1 < count; i++) {
        int64_t px, py, qx, qy;
        shifted(points[i], &px, &py);
        shifted(points[i + 1], &qx, &qy);
        // An edge with both ends on one side of the ray's line cannot cross it. Zero belongs to
        // one side, so a vertex on the line is not counted twice by an edge passing through it,
        // and the division below has a non-zero divisor.
        if ((py >= 0) == (qy >= 0))
            continue;
        if (px > 0 && qx > 0) {
            crossings++;
        } else if (px <= 0 && qx < 0) {
            continue;
        } else {
            // Where the edge meets the ray's line. From (-2,-4) to (6,4), relative to the point,
            // it is -2 + 32 / 8 = 2, so the crossing counts. Below 1 it does not.
            int64_t cx = px - (qx - px) * py / (qy - py);
            if (cx >= 1)
                crossings++;
        }
    }
    return (crossings & 1) != 0;
}

// Replaces the caller's array, which must come from new[] or be null, with a rounded outline taken
// in steps of one degree. The caller owns the new array.
void KXArcPoints(KXPoint **points, uint16_t *count, const KXRectangle &r, uint16_t radius, int start, int arc)
{
    delete[] *points;
    *points = new KXPoint[361];
    const KXAngleEntry *table = KXAngleTableGet();

    // Held to half the rectangle, so that opposite corners do not overlap when the radius is
    // large.
    int rx = std::min(int(radius), (int(r.width) - 1) / 2);
    int ry = std::min(int(radius), (int(r.height) - 1) / 2);
    if (rx < 0)
        rx = 0;
    if (ry < 0)
        ry = 0;
    // Above 0, the arc runs past degree 360 and this is where it ends: start 300 with arc 120
    // gives 60, leaving out 61 to 299. At 0 the whole outline is drawn.
    int end = arc != 0 ? start + arc - 360 : 0;
    int left = r.x, top = r.y;
    int right = r.x + int(r.width) - 1, bottom = r.y + int(r.height) - 1;

    uint32_t n = 0;
    for (int i = 0; i < 360; i++) {
        bool outside = (end > 0 && end < i && i < start) || (end < 0 && (i < start || i > start + arc));
        int px, py;
        if (outside) {
            // Degrees outside the arc share this one point, and the duplicate test below folds a
            // run of them into a single entry. The arc is thereby joined to it as a wedge.
            px = left + rx;
            py = top + ry;
        } else {
            int m = i % 90, k = 90 - m, j = m + 1;
            // The quarters go round the corners: top right, top left, bottom left, bottom right.
            // Indexes k and j run from 1 to 90 in opposite directions, so the table must reach
            // entry 90.
            switch (i / 90) {
            case 0:
                px = right - rx + table[k].sine * rx / kangleunit;
                py = top + table[k].cosine * ry / kangleunit;
                break;
            case 1:
                px = left + rx - table[j].sine * rx / kangleunit;
                py = top + table[j].cosine * ry / kangleunit;
                break;
            case 2:
                px = left + rx - table[k].sine * rx / kangleunit;
                py = bottom - table[k].cosine * ry / kangleunit;
                break;
            default:
                px = right - rx + table[j].sine * rx / kangleunit;
                py = bottom - table[j].cosine * ry / kangleunit;
                break;
            }
        }
        KXPoint p = {int16_t(px), int16_t(py)};
        if (n != 0 && (*points)[n - 1].x == p.x && (*points)[n - 1].y == p.y)
            continue;
        (*points)[n++] = p;
    }
    *count = uint16_t(n);
}

// Changes the caller's coordinate and returns the same value.
int16_t KXGridSnap(int16_t &coordinate)
{
    // A grid size of 0 has nothing to snap to.
    if (KXgrid == 0 || KXgridsize == 0)
        return coordinate;
    int g = KXgridsize;
    // Adding half a step before the division rounds: on a grid of 4, 9 becomes 8 and 10 becomes
    // 12.
    int snapped = g * ((coordinate + g / 2) / g);
    // The nearest multiple may lie past the 16-bit range: take the one
    // inside it.
    if (snapped > 32767)
        snapped -= g;
    if (snapped < -32768)
        snapped += g;
    coordinate = int16_t(snapped);
    return coordinate;
}

// ---- packed points ----------------------------------------------------------------

uint32_t KXPointPack(int16_t x, int16_t y)
{
    // The step through uint16_t stops the sign of a negative x from spilling into y: (-1, 2) packs
    // as 0x0002FFFF.
    return uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16;
}

// Rounds halves upward, so 2.5 gives 3 and -2.5 gives -2. NaN and values out of range are settled
// before the cast, whose result would be undefined for them.
int16_t KXCoordinateFromDouble(double v)
{
    if (v != v)
        return 0;
    double rounded = std::floor(v + 0.5);
    if (rounded <= -32768.0)
        return -32768;
    if (rounded >= 32767.0)
        return 32767;
    return int16_t(rounded);
}

int16_t KXCoordinateClamp(int64_t v)
{
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

uint16_t KXExtentClamp(int64_t v)
{
    return uint16_t(std::clamp<int64_t>(v, 0, UINT16_MAX));
}

KXPoint KXPointClamped(int64_t x, int64_t y)
{
    return KXPoint{KXCoordinateClamp(x), KXCoordinateClamp(y)};
}

KXRectangle KXRectangleClamped(int64_t x, int64_t y, int64_t width, int64_t height)
{
    return KXRectangle{KXCoordinateClamp(x), KXCoordinateClamp(y), KXExtentClamp(width), KXExtentClamp(height)};
}

// The right and bottom edges are not part of the rectangle: 10 to 15 gives width 5. Edges in
// reverse order give size 0.
KXRectangle KXRectangleFromEdges(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    return KXRectangleClamped(left, top, right - left, bottom - top);
}

uint32_t KXPointPackRounded(double x, double y)
{
    return KXPointPack(KXCoordinateFromDouble(x), KXCoordinateFromDouble(y));
}

int16_t KXPointPackedX(uint32_t packed)
{
    // The cast to a signed type brings a negative coordinate back: 0xFFFF reads as -1.
    return int16_t(uint16_t(packed & 0xFFFF));
}

int16_t KXPointPackedY(uint32_t packed)
{
    return int16_t(uint16_t(packed >> 16));
}
