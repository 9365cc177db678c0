// Graphics paths: reference-counted, built while mutable and shared once
// frozen; the first failed operation makes a path invalid for good.
#ifndef KX_GRAPHICS_LIBRARY_PATH_H
#define KX_GRAPHICS_LIBRARY_PATH_H

#include "graphics/library/gfx_foundation.h"

#include <cstdint>
#include <vector>

enum KXGfxPathVerb : uint8_t {
    kKXGfxPathMove,   // one point
    kKXGfxPathLine,   // one point
    kKXGfxPathQuad,   // control point, end point
    kKXGfxPathCubic,  // two control points, end point
    kKXGfxPathClose,  // no point
};

// The geometry: verbs with their points in order.
struct KXGfxPathGeometry {
    std::vector<KXGfxPathVerb> verbs;
    std::vector<KXGfxPoint> points;
};

struct KXGfxPath {
    KXGfxPathGeometry geometry;
    uint8_t valid;
    uint8_t mutable_;
    uint32_t references;
};

bool KXGfxPathCreate(KXGfxPath **out);
KXGfxPath *KXGfxPathRetain(KXGfxPath *path);
void KXGfxPathRelease(KXGfxPath *path);
bool KXGfxPathIsValid(const KXGfxPath *path);
bool KXGfxPathIsMutable(const KXGfxPath *path);

void KXGfxPathCopy(KXGfxPath *path, KXGfxPath **out);
void KXGfxPathCopyAndRelease(KXGfxPath *path, KXGfxPath **out);
void KXGfxPathMutableCopy(KXGfxPath *path, KXGfxPath **out);
void KXGfxPathMutableCopyAndRelease(KXGfxPath *path, KXGfxPath **out);

void KXGfxPathMoveTo(KXGfxPath *path, float x, float y);
void KXGfxPathLineTo(KXGfxPath *path, float x, float y);
void KXGfxPathQuadraticTo(KXGfxPath *path, float x1, float y1, float x, float y);
void KXGfxPathCubicTo(KXGfxPath *path, float x1, float y1, float x2, float y2, float x, float y);
void KXGfxPathCloseSubpath(KXGfxPath *path);
void KXGfxPathAddLine(KXGfxPath *path, float x1, float y1, float x2, float y2);
void KXGfxPathAddRectangle(KXGfxPath *path, float x, float y, float width, float height);
void KXGfxPathAddRoundedRectangle(KXGfxPath *path, float x, float y, float width, float height, float x_radius,
                                  float y_radius);
void KXGfxPathAddEllipse(KXGfxPath *path, float x, float y, float width, float height);
// Angles in degrees, 0 along +x, positive sweeps clockwise on a y-down
// device; the ellipse is centred on (centre x, centre y).
void KXGfxPathAddArc(KXGfxPath *path, float cx, float cy, float width, float height, float reserved, float start,
                     float end);
void KXGfxPathAddSegment(KXGfxPath *path, float cx, float cy, float width, float height, float reserved,
                         float start, float end);
void KXGfxPathAddSector(KXGfxPath *path, float cx, float cy, float width, float height, float reserved,
                        float start, float end);
void KXGfxPathAddPolygon(KXGfxPath *path, const KXGfxPoint *points, uint32_t count);
void KXGfxPathAddPolyline(KXGfxPath *path, const KXGfxPoint *points, uint32_t count);
void KXGfxPathAppendPath(KXGfxPath *path, const KXGfxPath *other);

// The conversions the library does not offer: they produce no path.
bool KXGfxPathStroke(const KXGfxPath *path, KXGfxPath **out);
bool KXGfxPathFlatten(const KXGfxPath *path, float flatness, KXGfxPath **out);
bool KXGfxPathConvert(const KXGfxPath *path, KXGfxPath **out);
// The seven-argument building step that adds nothing (guard only).
void KXGfxPathAddUnsupported(KXGfxPath *path, float, float, float, float, float, float, float);

// Device-space bounds of all points (control points included); false for
// a path without points.
bool KXGfxPathGetBounds(const KXGfxPath *path, KXGfxRect *bounds);

#endif
