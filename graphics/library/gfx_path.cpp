/*
 * Builds vector outlines as two parallel lists, verbs and the points they use, held in a
 * reference-counted path. Building calls pass through Guard, mostly by way of Build, so errors are
 * not returned but collect in the path's valid flag, which the caller can test once at the end.
 * Arcs, ellipses and rounded corners are turned into cubics on entry, so only move, line, quad,
 * cubic and close verbs are written here. A path is mutable from creation until a copy operation
 * freezes it, and frozen paths are shared by reference instead of being duplicated.
 */
#include "graphics/library/gfx_path.h"

#include "foundation/fnd_memoryfailure.h"
#include "graphics/library/gfx_refcount.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Steps 1 and 2 of every building operation: nothing on a missing or
// invalid path, and an immutable path becomes invalid.
bool Guard(KXGfxPath *path)
{
    if (path == nullptr || !path->valid)
        return false;
    if (!path->mutable_) {
        path->valid = 0;
        return false;
    }
    return true;
}

// Runs a building step; running out of memory makes the path invalid.
template <typename Step> void Build(KXGfxPath *path, Step step)
{
    if (!Guard(path))
        return;
    // A step that runs out of memory may leave its geometry half added; clearing the flag keeps
    // later building steps, and appends from this path, off it.
    if (!KXMemoryTry([&] { step(path->geometry); })) {
        path->valid = 0;
    }
}

// The lists carry no counts, so each verb must come with its exact number of points: one for move
// and line, two for quad, three for cubic, none for close. A mismatch would shift the points of
// every verb after it.
void Add(KXGfxPathGeometry &g, KXGfxPathVerb verb, std::initializer_list<KXGfxPoint> points)
{
    g.verbs.push_back(verb);
    g.points.insert(g.points.end(), points);
}

// Whether the last subpath is open (a current point to join to).
bool HasOpenSubpath(const KXGfxPathGeometry &g)
{
    // A lone move already counts as open; an empty path does not.
    return !g.verbs.empty() && g.verbs.back() != kKXGfxPathClose;
}

// The angle is the ellipse's parameter, which equals the direction seen from the centre only on
// the axes or when rx equals ry. With y growing downwards, increasing angles run clockwise.
KXGfxPoint EllipsePoint(float cx, float cy, float rx, float ry, double angle)
{
    return {float(cx + rx * std::cos(angle)), float(cy + ry * std::sin(angle))};
}

// Appends cubic pieces of at most 90 degrees for the arc from start
// sweeping by sweep (radians), starting from the arc's first point.
void AddArcCubics(KXGfxPathGeometry &g, float cx, float cy, float rx, float ry, double start, double sweep)
{
    // The small deduction keeps rounding from adding a piece at exact quarter turns: a full turn
    // gives 4, while 100 degrees gives 2 pieces of 50. The minimum of 1 avoids dividing by zero
    // for a minute sweep.
    int pieces = std::max(1, int(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-9)));
    double step = sweep / pieces;
    // Handle length for a unit circle, about 0.5523 for a quarter turn. It takes the sign of the
    // step, so the handles also point the right way on a backward sweep.
    double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < pieces; i++) {
        double a = start + step * i, b = a + step;
        double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        // The handles lie along the tangents at a and b. The start point is not written, so the
        // caller must already have made it the current point.
        Add(g, kKXGfxPathCubic,
            {{float(cx + rx * (ca - k * sa)), float(cy + ry * (sa + k * ca))},
             {float(cx + rx * (cb + k * sb)), float(cy + ry * (sb - k * cb))},
             EllipsePoint(cx, cy, rx, ry, b)});
    }
}

// The arc as the library's arc operations make it: none for a zero sweep or
// an ellipse without area; a whole closed ellipse for 360 degrees or more.
// `join` joins an open subpath with a line instead of starting a new one.
void AddArcGeometry(KXGfxPathGeometry &g, float cx, float cy, float width, float height, float start_degrees,
                    float end_degrees, bool join)
{
    // The difference is used as it stands, without wrapping: 350 to 10 sweeps 340 degrees
    // backwards, not 20 forwards.
    double sweep_degrees = double(end_degrees) - start_degrees;
    if (sweep_degrees == 0 || width == 0 || height == 0)
        return;
    float rx = width * 0.5f, ry = height * 0.5f;
    double start = start_degrees * M_PI / 180.0;
    bool whole = std::fabs(sweep_degrees) >= 360.0;
    // Longer sweeps are cut to one turn in the same direction, so 0 to 450 draws the ellipse once.
    double sweep = whole ? (sweep_degrees > 0 ? 2 * M_PI : -2 * M_PI) : sweep_degrees * M_PI / 180.0;
    KXGfxPoint first = EllipsePoint(cx, cy, rx, ry, start);
    // A whole ellipse starts its own subpath even when joining is asked for; otherwise its close
    // would run back to the start of the earlier outline.
    if (join && HasOpenSubpath(g) && !whole)
        Add(g, kKXGfxPathLine, {first});
    else
        Add(g, kKXGfxPathMove, {first});
    AddArcCubics(g, cx, cy, rx, ry, start, sweep);
    if (whole)
        Add(g, kKXGfxPathClose, {});
}

void AddPoints(KXGfxPath *path, const KXGfxPoint *points, uint32_t count, bool close)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        if (count == 0)
            return;
        // With the input copied, growing the path's lists cannot disturb it, even if the points
        // lie in the path itself.
        std::vector<KXGfxPoint> copy(points, points + count);
        Add(g, kKXGfxPathMove, {copy[0]});
        for (uint32_t i = 1; i < count; i++)
            Add(g, kKXGfxPathLine, {copy[i]});
        if (close)
            Add(g, kKXGfxPathClose, {});
    });
}

} // namespace

bool KXGfxPathCreate(KXGfxPath **out)
{
    KXGfxPath *path = new (std::nothrow) KXGfxPath;
    if (path == nullptr) {
        *out = nullptr;
        return false;
    }
    path->valid = 1;
    path->mutable_ = 1;
    // This one reference belongs to the caller, who gives it up with KXGfxPathRelease.
    path->references = 1;
    *out = path;
    return true;
}

KXGfxPath *KXGfxPathRetain(KXGfxPath *path)
{
    return KXGfxReferenceAdd(path);
}

void KXGfxPathRelease(KXGfxPath *path)
{
    if (KXGfxReferenceDrop(path))
        delete path;
}

bool KXGfxPathIsValid(const KXGfxPath *path)
{
    return path != nullptr && path->valid;
}

bool KXGfxPathIsMutable(const KXGfxPath *path)
{
    return path->mutable_ != 0;
}

// A new path with the source's geometry, frozen or not; the out value is
// left alone when it cannot be made or the source is invalid.
static void NewCopy(KXGfxPath *path, bool freeze, KXGfxPath **out)
{
    KXGfxPath *copy;
    if (!KXGfxPathCreate(&copy))
        return;
    KXGfxPathAppendPath(copy, path);
    // One test covers both failures: appending marks the copy invalid for an invalid source as
    // well as for lack of memory.
    if (!copy->valid) {
        KXGfxPathRelease(copy);
        return;
    }
    // Freezing has to follow the append, since Guard would turn an already immutable copy invalid.
    if (freeze)
        copy->mutable_ = 0;
    *out = copy;
}

void KXGfxPathCopy(KXGfxPath *path, KXGfxPath **out)
{
    if (!path->mutable_) {
        *out = KXGfxPathRetain(path);
        return;
    }
    NewCopy(path, true, out);
}

void KXGfxPathCopyAndRelease(KXGfxPath *path, KXGfxPath **out)
{
    // The caller's reference simply passes to the out value, so the count stays as it is.
    if (!path->mutable_) {
        *out = path;
        return;
    }
    // With no other holder, nobody can notice the freeze, and the geometry need not be copied.
    if (path->references == 1) {
        path->mutable_ = 0;
        *out = path;
        return;
    }
    // Other holders may still be building this path, so it stays mutable and a frozen copy is
    // handed out. The caller's reference is dropped whether or not the copy succeeds.
    KXGfxPathCopy(path, out);
    KXGfxPathRelease(path);
}

void KXGfxPathMutableCopy(KXGfxPath *path, KXGfxPath **out)
{
    NewCopy(path, false, out);
}

void KXGfxPathMutableCopyAndRelease(KXGfxPath *path, KXGfxPath **out)
{
    KXGfxPath *copy = nullptr;
    KXGfxPathMutableCopy(path, &copy);
    // NewCopy leaves its out value alone on failure, so null means no copy; the caller then still
    // owns its reference to the source.
    if (copy == nullptr)
        return;
    *out = copy;
    KXGfxPathRelease(path);
}

void KXGfxPathMoveTo(KXGfxPath *path, float x, float y)
{
    Build(path, [&](KXGfxPathGeometry &g) { Add(g, kKXGfxPathMove, {{x, y}}); });
}

void KXGfxPathLineTo(KXGfxPath *path, float x, float y)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        // Only a wholly empty path gets this implied start at the origin; after a close, the line
        // is added without a move.
        if (g.verbs.empty())
            Add(g, kKXGfxPathMove, {{0, 0}});
        Add(g, kKXGfxPathLine, {{x, y}});
    });
}

void KXGfxPathQuadraticTo(KXGfxPath *path, float x1, float y1, float x, float y)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        if (g.verbs.empty())
            Add(g, kKXGfxPathMove, {{0, 0}});
        Add(g, kKXGfxPathQuad, {{x1, y1}, {x, y}});
    });
}

void KXGfxPathCubicTo(KXGfxPath *path, float x1, float y1, float x2, float y2, float x, float y)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        if (g.verbs.empty())
            Add(g, kKXGfxPathMove, {{0, 0}});
        Add(g, kKXGfxPathCubic, {{x1, y1}, {x2, y2}, {x, y}});
    });
}

void KXGfxPathCloseSubpath(KXGfxPath *path)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        if (HasOpenSubpath(g))
            Add(g, kKXGfxPathClose, {});
    });
}

void KXGfxPathAddLine(KXGfxPath *path, float x1, float y1, float x2, float y2)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        Add(g, kKXGfxPathMove, {{x1, y1}});
        Add(g, kKXGfxPathLine, {{x2, y2}});
    });
}

void KXGfxPathAddRectangle(KXGfxPath *path, float x, float y, float width, float height)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        Add(g, kKXGfxPathMove, {{x, y}});
        // Negative sizes are kept as given, which reverses the direction of the outline when just
        // one of them is negative.
        Add(g, kKXGfxPathLine, {{x + width, y}});
        Add(g, kKXGfxPathLine, {{x + width, y + height}});
        Add(g, kKXGfxPathLine, {{x, y + height}});
        Add(g, kKXGfxPathClose, {});
    });
}

void KXGfxPathAddRoundedRectangle(KXGfxPath *path, float x, float y, float width, float height, float x_radius,
                                  float y_radius)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        if (x_radius < 0 || y_radius < 0)
            return;
        // A radius stops at half its side: width 10 with x_radius 8 gives 5, and the top and
        // bottom lines shrink to zero length.
        float rx = std::min(x_radius, std::fabs(width) * 0.5f), ry = std::min(y_radius, std::fabs(height) * 0.5f);
        if (rx == 0 || ry == 0) {
            Add(g, kKXGfxPathMove, {{x, y}});
            Add(g, kKXGfxPathLine, {{x + width, y}});
            Add(g, kKXGfxPathLine, {{x + width, y + height}});
            Add(g, kKXGfxPathLine, {{x, y + height}});
            Add(g, kKXGfxPathClose, {});
            return;
        }
        // The corner angles below assume left is less than right and top less than bottom, so
        // negative sizes are turned round first.
        float left = std::min(x, x + width), right = std::max(x, x + width);
        float top = std::min(y, y + height), bottom = std::max(y, y + height);
        // Clockwise from the end of the top-left corner.
        Add(g, kKXGfxPathMove, {{left + rx, top}});
        Add(g, kKXGfxPathLine, {{right - rx, top}});
        // Each quarter arc begins where the preceding line ended, as AddArcCubics requires; here
        // -90 degrees is the top of the corner's ellipse.
        AddArcCubics(g, right - rx, top + ry, rx, ry, -M_PI / 2, M_PI / 2);
        Add(g, kKXGfxPathLine, {{right, bottom - ry}});
        AddArcCubics(g, right - rx, bottom - ry, rx, ry, 0, M_PI / 2);
        Add(g, kKXGfxPathLine, {{left + rx, bottom}});
        AddArcCubics(g, left + rx, bottom - ry, rx, ry, M_PI / 2, M_PI / 2);
        Add(g, kKXGfxPathLine, {{left, top + ry}});
        AddArcCubics(g, left + rx, top + ry, rx, ry, M_PI, M_PI / 2);
        Add(g, kKXGfxPathClose, {});
    });
}

void KXGfxPathAddEllipse(KXGfxPath *path, float x, float y, float width, float height)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        float rx = width * 0.5f, ry = height * 0.5f;
        float cx = x + rx, cy = y + ry;
        // This is the point at angle 0, where the arc begins: a box at 0,0 of 10 by 20 has its
        // centre at 5,10 and starts at 10,10.
        Add(g, kKXGfxPathMove, {{cx + rx, cy}});
        AddArcCubics(g, cx, cy, rx, ry, 0, 2 * M_PI);
        Add(g, kKXGfxPathClose, {});
    });
}

// Here cx and cy are the centre, unlike the corner taken by KXGfxPathAddEllipse. Angles are in
// degrees, and the unnamed parameter has no effect.
void KXGfxPathAddArc(KXGfxPath *path, float cx, float cy, float width, float height, float, float start, float end)
{
    Build(path, [&](KXGfxPathGeometry &g) { AddArcGeometry(g, cx, cy, width, height, start, end, false); });
}

void KXGfxPathAddSegment(KXGfxPath *path, float cx, float cy, float width, float height, float, float start,
                         float end)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        // With no open subpath the close draws the chord. With one, a line first leads to the arc,
        // and the close returns to that subpath's start.
        AddArcGeometry(g, cx, cy, width, height, start, end, true);
        if (HasOpenSubpath(g))
            Add(g, kKXGfxPathClose, {});
    });
}

void KXGfxPathAddSector(KXGfxPath *path, float cx, float cy, float width, float height, float, float start,
                        float end)
{
    Build(path, [&](KXGfxPathGeometry &g) {
        // The move to the centre opens a subpath, so the join draws the first radius and the close
        // draws the second. For a full turn the ellipse stands alone, without radii.
        Add(g, kKXGfxPathMove, {{cx, cy}});
        AddArcGeometry(g, cx, cy, width, height, start, end, true);
        if (HasOpenSubpath(g))
            Add(g, kKXGfxPathClose, {});
    });
}

void KXGfxPathAddPolygon(KXGfxPath *path, const KXGfxPoint *points, uint32_t count)
{
    AddPoints(path, points, count, true);
}

void KXGfxPathAddPolyline(KXGfxPath *path, const KXGfxPoint *points, uint32_t count)
{
    AddPoints(path, points, count, false);
}

void KXGfxPathAppendPath(KXGfxPath *path, const KXGfxPath *other)
{
    // The target is checked before the source, so an immutable target becomes invalid whatever the
    // source is.
    if (!Guard(path))
        return;
    if (!KXGfxPathIsValid(other)) {
        path->valid = 0;
        return;
    }
    Build(path, [&](KXGfxPathGeometry &g) {
        // Copies first: appending a path to itself reads what it writes.
        KXGfxPathGeometry add = other->geometry;
        g.verbs.insert(g.verbs.end(), add.verbs.begin(), add.verbs.end());
        g.points.insert(g.points.end(), add.points.begin(), add.points.end());
    });
}

bool KXGfxPathStroke(const KXGfxPath *, KXGfxPath **)
{
    return false;
}

bool KXGfxPathFlatten(const KXGfxPath *, float, KXGfxPath **)
{
    return false;
}

bool KXGfxPathConvert(const KXGfxPath *, KXGfxPath **)
{
    return false;
}

void KXGfxPathAddUnsupported(KXGfxPath *path, float, float, float, float, float, float, float)
{
    // No geometry is added, but an immutable path still becomes invalid, as with other building
    // calls.
    Guard(path);
}

bool KXGfxPathGetBounds(const KXGfxPath *path, KXGfxRect *bounds)
{
    // The box is taken over control points as well as end points, so it can be larger than the
    // curve: a quad from 0,0 through 5,10 to 10,0 gives height 10, though the curve reaches only
    // 5. Without points, the out value is left alone.
    if (path == nullptr || path->geometry.points.empty())
        return false;
    float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const KXGfxPoint &p : path->geometry.points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    *bounds = {left, top, right - left, bottom - top};
    return true;
}
