// Vector paths: the drawing layer's compact outline, a run of command bytes
// and a run of fixed-point points (256 units per pixel) in one
// reference-counted block, with the builders engine code uses for lines,
// polygons, rectangles, rounded rectangles, arcs and sectors.
//
// Builders from integer pixel coordinates store ((2c + h) << 7), h being the
// half-pixel flag that moves a point onto its pixel's centre; builders that
// compute coordinates work in doubled pixels and store trunc(value) << 7.
#ifndef KX_GRAPHICS_DRAW_VECTORPATH_H
#define KX_GRAPHICS_DRAW_VECTORPATH_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

enum KXVectorPathCommand : uint8_t {
    kKXVectorPathEnd = 0,
    kKXVectorPathMoveTo = 1,    // one point
    kKXVectorPathLineTo = 2,    // one point
    kKXVectorPathCubicTo = 3,   // first control, second control, end
    kKXVectorPathQuadTo = 4,    // control, end
    kKXVectorPathClose = 5,     // no point
};

// The header of a path block; the command area (ending in a 0 byte) and the
// points (x, y as signed 32-bit pairs) follow it in the same block.
struct KXVectorPath {
    uint32_t references;
    uint8_t *commands;
    int32_t *points;
};

struct KXGfxPath;

void KXVectorPathRelease(KXVectorPath *path);
void KXVectorPathRetain(KXVectorPath *path);
// Command count with the terminating 0 (an empty path gives 1) and the
// number of points the commands consume.
void KXVectorPathGetSize(const KXVectorPath *path, uint32_t *commands, uint32_t *points);
// Room for the commands (plus a terminator) and the points, uninitialised
// but for a 0 terminator at the start.
KXVectorPath *KXVectorPathCreateWithSize(uint32_t commands, uint32_t points);
// Copies command bytes (terminator included in the count) and points (two
// coordinates each).
KXVectorPath *KXVectorPathCreateFromData(const uint8_t *commands, uint32_t command_count, const int32_t *points,
                                         uint32_t point_count);
// The allocation of the cached builders: reuses the block in the slot while
// only the slot holds it, else makes a new one; the result carries a
// reference for the caller.
KXVectorPath *KXVectorPathAllocate(KXVectorPath **slot, uint32_t commands, uint32_t points);

KXVectorPath *KXVectorPathCreateEmpty();
KXVectorPath *KXVectorPathCreateLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, bool half);
KXVectorPath *KXVectorPathCreateDot(int16_t x, int16_t y);
KXVectorPath *KXVectorPathCreatePolyline(const KXPoint *points, uint32_t count, bool half);
KXVectorPath *KXVectorPathCreatePolygon(const KXPoint *points, uint32_t count, bool half);
// Points with x = -32768 separate subpaths; only the last is closed.
KXVectorPath *KXVectorPathCreatePolygons(const KXPoint *points, uint32_t count, bool half);
// count segments of four coordinates each: x1, y1, x2, y2.
KXVectorPath *KXVectorPathCreateSegments(const int16_t *coordinates, uint32_t count, bool half);
KXVectorPath *KXVectorPathCreateRectangle(const KXRectangle &rect, bool half);
KXVectorPath *KXVectorPathCreateRoundedRectangle(const KXRectangle &rect, uint16_t radius, bool half);
// Angles in degrees counter-clockwise on screen from the positive x axis.
KXVectorPath *KXVectorPathCreateArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool half);
KXVectorPath *KXVectorPathCreateSector(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool half);

// One piece of an elliptical arc (at most 90 degrees) as one cubic; centre
// and radii in doubled pixels, angles in whole degrees. Both cursors move.
void KXVectorPathAppendArc(int32_t **points, uint8_t **commands, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                           int32_t start, int32_t end, bool with_move);

// The cubic of one arc piece (at most 90 degrees) in doubled pixels: start,
// first control, second control, end, before truncation.
struct KXArcPiece {
    double x[4], y[4];
};
KXArcPiece KXArcPieceCompute(int32_t cx, int32_t cy, int32_t rx, int32_t ry, int32_t start, int32_t end);
// The control offset of a quarter circle of radius r: r * 36195 / 65536,
// truncated (36195/65536 approximates 4/3 tan 22.5 degrees).
inline int32_t KXQuarterControl(int32_t r) { return int32_t(int64_t(r) * 36195 / 65536); }
// Splits a sweep (cut to 360) from a start angle (taken modulo 360) into
// pieces that break at multiples of 90 degrees: piece(start, end, first).
template <typename Piece> void KXArcForEachPiece(uint16_t start, uint16_t sweep, Piece piece)
{
    int32_t remaining = sweep > 360 ? 360 : sweep;
    int32_t angle = start % 360;
    for (bool first = true; remaining > 0; first = false) {
        int32_t step = 90 - angle % 90 < remaining ? 90 - angle % 90 : remaining;
        piece(angle, angle + step, first);
        angle += step;
        remaining -= step;
    }
}

// A graphics-library path of the same outline, each coordinate v read as
// (v >> 7) * 0.5; none when the library cannot make one.
KXGfxPath *KXVectorPathToGfxPath(const KXVectorPath *path);

#endif
