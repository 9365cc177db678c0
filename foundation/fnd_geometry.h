// Integer geometry shared by the whole engine: screen rectangles and
// points, point lists with breaks and their text form, hit tests against
// polylines and polygons, the outlines of rounded rectangles, ovals and arcs,
// and snapping to the editing grid.
#ifndef KX_FOUNDATION_GEOMETRY_H
#define KX_FOUNDATION_GEOMETRY_H

#include "foundation/fnd_memory.h"

#include <cstdint>
#include <string>


// A screen rectangle; it covers x .. x + width - 1 and y .. y + height - 1
// and is empty when its width or height is 0.
struct KXRectangle {
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
};

// A point. In a point list, a point whose x is -32768 separates one
// polyline from the next (a break).
struct KXPoint {
    int16_t x;
    int16_t y;
};

const int16_t KXpointbreak = -32768;

inline bool KXPointIsBreak(const KXPoint &p)
{
    return p.x == KXpointbreak;
}

// Packed points: x in the low 16 bits, y in the high 16 bits, both signed.
uint32_t KXPointPack(int16_t x, int16_t y);
// Each coordinate rounded to the nearest whole pixel; NaN becomes 0 and
// values beyond the 16-bit range are clamped to it.
uint32_t KXPointPackRounded(double x, double y);
int16_t KXPointPackedX(uint32_t packed);
int16_t KXPointPackedY(uint32_t packed);
// A double rounded and clamped to a 16-bit coordinate (NaN: 0).
int16_t KXCoordinateFromDouble(double v);
// Wide integer arithmetic brought into the 16-bit fields: a coordinate
// clamped to -32768..32767, an extent to 0..65535.
int16_t KXCoordinateClamp(int64_t v);
uint16_t KXExtentClamp(int64_t v);
KXPoint KXPointClamped(int64_t x, int64_t y);

// The editing grid: the "grid" and "gridsize" global properties.
extern uint8_t KXgrid;
extern uint16_t KXgridsize;

// ---- rectangles ---------------------------------------------------------------

KXRectangle KXRectangleMake(int16_t x, int16_t y, uint16_t width, uint16_t height);
bool KXRectangleIsEmpty(const KXRectangle &r);
bool KXRectanglesEqual(const KXRectangle &a, const KXRectangle &b);
bool KXRectangleContainsPoint(const KXRectangle &r, int x, int y);
// Whether a lies wholly within b (edges may touch).
bool KXRectangleContainsRectangle(const KXRectangle &a, const KXRectangle &b);
// A rectangle from wide origin and size, or from its edges (right and
// bottom exclusive), brought into the 16-bit fields; a negative size is 0.
KXRectangle KXRectangleClamped(int64_t x, int64_t y, int64_t width, int64_t height);
KXRectangle KXRectangleFromEdges(int64_t left, int64_t top, int64_t right, int64_t bottom);
// The rectangle spanned by two inclusive corner points.
KXRectangle KXRectangleFromCorners(int x1, int y1, int x2, int y2);
// A rectangle of the given size centred on r.
KXRectangle KXRectangleCenterSize(const KXRectangle &r, uint16_t width, uint16_t height);
// Moves r (keeping its size) into the area; the left and top edges win when
// r is larger than the area.
KXRectangle KXRectangleMoveInto(const KXRectangle &r, int x, int y, int width, int height);
// Clips r to the area, axis by axis.
KXRectangle KXRectangleClipTo(const KXRectangle &r, int x, int y, int width, int height);
KXRectangle KXRectangleIntersect(const KXRectangle &a, const KXRectangle &b);
KXRectangle KXRectangleUnion(const KXRectangle &a, const KXRectangle &b);
// Shrinks by n on every side (grows for a negative n).
KXRectangle KXRectangleInset(const KXRectangle &r, int n);
// Multiplies every field by a positive factor, divides by a negative one.
KXRectangle KXRectangleScale(const KXRectangle &r, int factor);
KXRectangle KXRectangleOffset(const KXRectangle &r, int dx, int dy);

// ---- point lists --------------------------------------------------------------

// Moves every point but the breaks.
void KXPointsOffset(KXPoint *points, uint16_t count, int dx, int dy);

// One line "x,y" per point, an empty line for a break.
void KXPointsToText(const KXPoint *points, uint16_t count, std::string *text);

// Reads lines of "x,y" into *points (a plain-family new[] array of *count
// points, replaced) and *count. An unreadable line or an empty line gives a
// break point and makes the result false. At most 65535 points are kept;
// a longer text is cut there and the result is false.
bool KXTextToPoints(const KXStringRef &text, KXPoint **points, uint16_t *count);

// Whether (x, y) lies within about tolerance / 2 of the polyline.
bool KXPolygonHitTest(const KXPoint *points, uint16_t count, int x, int y, int tolerance);

// Whether (x, y) lies inside the polygon (even-odd; the list is not closed
// implicitly).
bool KXPolygonContainsPoint(const KXPoint *points, uint16_t count, int x, int y);

// The closed outline of a rounded rectangle, an oval or an arc of an oval
// with corner radius radius, start angle start and arc angle arc in whole
// degrees. *points (plain-family new[]) is replaced by a block of 361
// points; *count receives the number stored (at most 360).
void KXArcPoints(KXPoint **points, uint16_t *count, const KXRectangle &r, uint16_t radius, int start,
                 int arc);

// Snaps a coordinate to the grid when the grid is on; returns it.
int16_t KXGridSnap(int16_t &coordinate);

#endif
