/*
 * Builds paths through the library's calls and checks the recorded verbs, written as a string of
 * letters, together with the points. The first cases follow a path's life: freezing, copying,
 * reference counts and the invalid state that spreads by appending. The later ones check which
 * segments the shape calls add and measure curves against the true ellipse. A test owns the paths
 * it creates and releases each reference once, except where an AndRelease call has already
 * consumed it.
 */
#include "graphics/library/gfx_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

std::string Verbs(const KXGfxPath *path)
{
    std::string s;
    // The verb's value indexes the letters, so the enum must keep the order move, line, quad,
    // cubic, close.
    for (KXGfxPathVerb v : path->geometry.verbs)
        s += "MLQCZ"[v];
    return s;
}

// The caller owns the one reference returned. EXPECT is used because ASSERT cannot stand in a
// function that returns a value.
KXGfxPath *NewPath()
{
    KXGfxPath *path = nullptr;
    EXPECT_TRUE(KXGfxPathCreate(&path));
    return path;
}

// Every cubic point of the path lies on the ellipse within the approximation.
void ExpectOnEllipse(const KXGfxPath *path, float cx, float cy, float rx, float ry, size_t from_point)
{
    // Verbs and points sit in separate arrays, so the walk keeps its own index into the points.
    // Cubics starting before from_point are passed over but still counted.
    const auto &g = path->geometry;
    size_t point = 0;
    KXGfxPoint current = {0, 0};
    for (KXGfxPathVerb v : g.verbs) {
        if (v == kKXGfxPathCubic && point >= from_point) {
            // A cubic stores two control points and its end; its start is the last point of the
            // verb before it.
            KXGfxPoint p0 = current, p1 = g.points[point], p2 = g.points[point + 1], p3 = g.points[point + 2];
            // 0.125 is exact in binary, so t reaches 1.0 and both ends are sampled.
            for (double t = 0; t <= 1.0; t += 0.125) {
                double u = 1 - t;
                double x = u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x;
                double y = u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y;
                // Dividing by the radii turns the ellipse into a unit circle, where each sample
                // should lie at distance 1.
                double e = std::hypot((x - cx) / rx, (y - cy) / ry);
                EXPECT_NEAR(e, 1.0, 1e-3);
            }
        }
        // A close takes no points and leaves the current point as it is.
        int n = v == kKXGfxPathMove || v == kKXGfxPathLine ? 1 : v == kKXGfxPathQuad ? 2 : v == kKXGfxPathCubic ? 3 : 0;
        point += n;
        if (n != 0)
            current = g.points[point - 1];
    }
}

TEST(GfxPath, ImmutablePathBecomesInvalidForGood)
{
    KXGfxPath *path = NewPath();
    KXGfxPathMoveTo(path, 1, 2);
    KXGfxPathLineTo(path, 3, 4);
    KXGfxPath *frozen = nullptr;
    KXGfxPathCopyAndRelease(path, &frozen);
    EXPECT_EQ(frozen, path);  // count 1: frozen in place
    EXPECT_FALSE(KXGfxPathIsMutable(frozen));
    // Editing a frozen path adds nothing and marks it invalid; the move below does not make it
    // valid again.
    KXGfxPathLineTo(frozen, 5, 6);
    EXPECT_FALSE(KXGfxPathIsValid(frozen));
    EXPECT_EQ(Verbs(frozen), "ML");
    KXGfxPathMoveTo(frozen, 0, 0);
    EXPECT_EQ(Verbs(frozen), "ML");
    KXGfxPathRelease(frozen);
}

TEST(GfxPath, CopiesShareFrozenPaths)
{
    KXGfxPath *path = NewPath();
    KXGfxPathAddRectangle(path, 0, 0, 10, 10);
    KXGfxPath *copy = nullptr;
    // Copying a mutable path gives a separate frozen one, while copying a frozen path just adds a
    // reference to it.
    KXGfxPathCopy(path, &copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, path);
    EXPECT_FALSE(KXGfxPathIsMutable(copy));
    EXPECT_EQ(Verbs(copy), "MLLLZ");
    KXGfxPath *again = nullptr;
    KXGfxPathCopy(copy, &again);
    EXPECT_EQ(again, copy);
    EXPECT_EQ(copy->references, 2u);
    KXGfxPathRelease(again);
    KXGfxPathRelease(copy);

    // A shared mutable path is copied, and the caller's reference dropped.
    KXGfxPathRetain(path);
    KXGfxPath *frozen = nullptr;
    KXGfxPathCopyAndRelease(path, &frozen);
    EXPECT_NE(frozen, path);
    // One of the two references was consumed, so path can still be used below.
    EXPECT_EQ(path->references, 1u);
    KXGfxPathRelease(frozen);

    KXGfxPath *mutable_copy = nullptr;
    KXGfxPathMutableCopy(path, &mutable_copy);
    ASSERT_NE(mutable_copy, nullptr);
    EXPECT_TRUE(KXGfxPathIsMutable(mutable_copy));
    KXGfxPathRelease(mutable_copy);
    KXGfxPathMutableCopyAndRelease(path, &mutable_copy);  // consumes path
    EXPECT_EQ(Verbs(mutable_copy), "MLLLZ");
    KXGfxPathRelease(mutable_copy);
}

TEST(GfxPath, AppendingAnInvalidPathInvalidates)
{
    KXGfxPath *a = NewPath(), *b = NewPath();
    KXGfxPathMoveTo(a, 0, 0);
    // Set by hand to get an invalid path without freezing one first.
    b->valid = 0;
    KXGfxPathAppendPath(a, b);
    EXPECT_FALSE(KXGfxPathIsValid(a));
    KXGfxPath *c = NewPath();
    KXGfxPathAppendPath(c, nullptr);
    EXPECT_FALSE(KXGfxPathIsValid(c));
    KXGfxPath *copy = nullptr;
    KXGfxPathCopy(a, &copy);  // copying an invalid mutable path gives nothing
    EXPECT_EQ(copy, nullptr);
    KXGfxPathRelease(a);
    KXGfxPathRelease(b);
    KXGfxPathRelease(c);
    // A null path is accepted by these calls and counts as invalid.
    KXGfxPathMoveTo(nullptr, 1, 1);
    KXGfxPathRelease(nullptr);
    EXPECT_FALSE(KXGfxPathIsValid(nullptr));
}

TEST(GfxPath, Polygons)
{
    KXGfxPath *path = NewPath();
    KXGfxPoint one[1] = {{3, 4}};
    // Zero points add nothing and leave the path valid, while a single point still gives a closed
    // subpath.
    KXGfxPathAddPolygon(path, one, 0);
    EXPECT_EQ(Verbs(path), "");
    EXPECT_TRUE(KXGfxPathIsValid(path));
    KXGfxPathAddPolygon(path, one, 1);
    EXPECT_EQ(Verbs(path), "MZ");
    KXGfxPoint three[3] = {{0, 0}, {1, 0}, {1, 1}};
    // Unlike the polygon, a polyline is left open, so no close follows.
    KXGfxPathAddPolyline(path, three, 3);
    EXPECT_EQ(Verbs(path), "MZMLL");
    KXGfxPathRelease(path);
}

TEST(GfxPath, Arcs)
{
    KXGfxPath *path = NewPath();
    // The sizes are full extents, so 20 by 10 means radii 10 and 5. A full turn takes four cubics
    // and is closed.
    KXGfxPathAddArc(path, 50, 40, 20, 10, 0, 0, 360);
    EXPECT_EQ(Verbs(path), "MCCCCZ");
    ExpectOnEllipse(path, 50, 40, 10, 5, 0);
    KXGfxPathRelease(path);

    path = NewPath();
    // From 30 to 90 degrees is less than a quarter turn, so one cubic is enough, and the arc stays
    // open.
    KXGfxPathAddArc(path, 0, 0, 20, 20, 0, 30, 90);
    EXPECT_EQ(Verbs(path), "MC");
    EXPECT_NEAR(path->geometry.points[0].x, 10 * std::cos(M_PI / 6), 1e-4);
    EXPECT_NEAR(path->geometry.points[0].y, 10 * std::sin(M_PI / 6), 1e-4);  // clockwise on y-down
    EXPECT_NEAR(path->geometry.points.back().x, 0, 1e-4);
    EXPECT_NEAR(path->geometry.points.back().y, 10, 1e-4);
    ExpectOnEllipse(path, 0, 0, 10, 10, 0);
    KXGfxPathAddArc(path, 0, 0, 20, 20, 0, 45, 45);  // zero sweep
    KXGfxPathAddArc(path, 0, 0, 0, 20, 0, 0, 90);    // no area
    EXPECT_EQ(Verbs(path), "MC");
    KXGfxPathRelease(path);

    path = NewPath();
    // A sector starts at the centre (5, 5), runs out to the arc's start at (10, 5), follows the
    // arc and closes.
    KXGfxPathAddSector(path, 5, 5, 10, 10, 0, 0, 90);
    EXPECT_EQ(Verbs(path), "MLCZ");
    EXPECT_EQ(path->geometry.points[0].x, 5);
    EXPECT_NEAR(path->geometry.points[1].x, 10, 1e-5);
    KXGfxPathRelease(path);

    path = NewPath();
    // A segment leaves out the centre, so its close draws the chord. The half turn runs backwards
    // and takes two cubics.
    KXGfxPathAddSegment(path, 5, 5, 10, 10, 0, 0, -180);
    EXPECT_EQ(Verbs(path), "MCCZ");
    ExpectOnEllipse(path, 5, 5, 5, 5, 0);
    KXGfxPathRelease(path);
}

TEST(GfxPath, EllipseAndRoundedRectangle)
{
    KXGfxPath *path = NewPath();
    // The ellipse is given by its box: 40 by 20 at (10, 20) has centre (30, 30) and radii 20 and
    // 10.
    KXGfxPathAddEllipse(path, 10, 20, 40, 20);
    EXPECT_EQ(Verbs(path), "MCCCCZ");
    ExpectOnEllipse(path, 30, 30, 20, 10, 0);
    KXGfxPathAddRoundedRectangle(path, 0, 0, 10, 10, -1, 2);  // negative radius adds nothing
    EXPECT_EQ(Verbs(path), "MCCCCZ");
    KXGfxPathRelease(path);
    path = NewPath();
    KXGfxPathAddRoundedRectangle(path, 0, 0, 20, 10, 4, 3);
    // After the move come four pairs of an edge and a corner curve, then the close.
    EXPECT_EQ(Verbs(path), "MLCLCLCLCZ");
    KXGfxRect bounds;
    ASSERT_TRUE(KXGfxPathGetBounds(path, &bounds));
    EXPECT_FLOAT_EQ(bounds.width, 20);
    EXPECT_FLOAT_EQ(bounds.height, 10);
    KXGfxPathRelease(path);
}

} // namespace
