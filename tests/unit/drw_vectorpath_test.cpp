/*
 * Builds vector paths from lines, rectangles, polygons, arcs and raw data, and compares their
 * command bytes and points with values worked out by hand. Points are fixed-point, 256 units to a
 * pixel, and the command bytes are 1 move, 2 line, 3 cubic, 4 quadratic, 5 close and 0 end.
 * Commands and Doubled flatten a path into a string and a list of half pixels, so one comparison
 * covers a whole outline. The flag that many builders take last moves coordinates by half a pixel
 * and takes one pixel off a shape's extent.
 */
#include "graphics/draw/drw_vectorpath.h"

#include "graphics/library/gfx_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The end command is kept in the result, so "120" reads move, line, end. The path must hold a 0
// command, as that is the loop's only stop.
std::string Commands(const KXVectorPath *path)
{
    std::string s;
    for (const uint8_t *c = path->commands;; c++) {
        s += char('0' + *c);
        if (*c == 0)
            return s;
    }
}

// The stored points in doubled pixels (value / 128).
std::vector<int32_t> Doubled(const KXVectorPath *path)
{
    uint32_t commands, points;
    KXVectorPathGetSize(path, &commands, &points);
    std::vector<int32_t> out;
    // KXVectorPathGetSize counts points as x, y pairs, hence twice as many values.
    for (uint32_t i = 0; i < 2 * points; i++)
        out.push_back(path->points[i] / 128);
    return out;
}

// Owns one path and releases it at the end of the scope, also when a failed ASSERT leaves the test
// early.
struct Held {
    KXVectorPath *path;
    explicit Held(KXVectorPath *p) : path(p) {}
    ~Held() { KXVectorPathRelease(path); }
};

// An empty path still has its end command, so it counts one command and no points. The 1x1 rounded
// rectangle is empty because the half-pixel flag takes its width from 1 to 0.
TEST(VectorPath, EmptyCases)
{
    const KXRectangle flat = {5, 5, 0, 10};
    for (KXVectorPath *p : {KXVectorPathCreateRectangle(flat, false), KXVectorPathCreateArc({0, 0, 10, 10}, 0, 0, false),
                            KXVectorPathCreateRoundedRectangle({0, 0, 1, 1}, 4, true), KXVectorPathCreateEmpty()}) {
        Held h(p);
        EXPECT_EQ(Commands(p), "0");
        uint32_t c, n;
        KXVectorPathGetSize(p, &c, &n);
        EXPECT_EQ(c, 1u);
        EXPECT_EQ(n, 0u);
    }
}

TEST(VectorPath, LineDotAndRectangle)
{
    Held line(KXVectorPathCreateLine(1, 2, 10, -3, true));
    EXPECT_EQ(Commands(line.path), "120");
    EXPECT_EQ(line.path->points[0], (2 * 1 + 1) << 7);
    EXPECT_EQ(line.path->points[3], (2 * -3 + 1) * 128);

    // A dot is a line two units long across the pixel's centre: for x = 3 the centre is 3 * 256 +
    // 128 = 896, and the ends are 895 and 897.
    Held dot(KXVectorPathCreateDot(3, 4));
    EXPECT_EQ(Commands(dot.path), "120");
    EXPECT_EQ(std::vector<int32_t>(dot.path->points, dot.path->points + 4),
              (std::vector<int32_t>{256 * 3 + 127, 256 * 4 + 128, 256 * 3 + 129, 256 * 4 + 128}));

    Held rect(KXVectorPathCreateRectangle({1, 2, 3, 4}, false));
    EXPECT_EQ(Commands(rect.path), "122250");
    EXPECT_EQ(Doubled(rect.path), (std::vector<int32_t>{2, 4, 8, 4, 8, 12, 2, 12}));

    // A 1x1 rectangle with the half-pixel flag collapses onto the centre.
    Held unit(KXVectorPathCreateRectangle({7, 7, 1, 1}, true));
    EXPECT_EQ(Doubled(unit.path), (std::vector<int32_t>{15, 15, 15, 15, 15, 15, 15, 15}));
}

TEST(VectorPath, PolylinesPolygonsAndSegments)
{
    const KXPoint points[] = {{0, 0}, {10, 0}, {KXpointbreak, 0}, {KXpointbreak, 0}, {5, 5}, {6, 7}};
    // The two breaks in a row start just one new figure, and the single close comes after the last
    // one. A break is recognised here although its y is 0.
    Held polygons(KXVectorPathCreatePolygons(points, 6, false));
    EXPECT_EQ(Commands(polygons.path), "121250");
    EXPECT_EQ(Doubled(polygons.path), (std::vector<int32_t>{0, 0, 20, 0, 10, 10, 12, 14}));

    Held polyline(KXVectorPathCreatePolyline(points, 2, true));
    EXPECT_EQ(Commands(polyline.path), "120");
    Held polygon(KXVectorPathCreatePolygon(points, 2, false));
    EXPECT_EQ(Commands(polygon.path), "1250");

    const int16_t segments[] = {0, 0, 4, 4, -1, -2, -3, -4};
    Held segs(KXVectorPathCreateSegments(segments, 2, true));
    EXPECT_EQ(Commands(segs.path), "12120");
    // With the flag each coordinate v becomes 2v + 1 half pixels, negative ones too: -4 gives -7.
    EXPECT_EQ(Doubled(segs.path), (std::vector<int32_t>{1, 1, 9, 9, -1, -3, -5, -7}));
}

TEST(VectorPath, RoundedRectangleOffsets)
{
    // Radius 2 on 40x20: corners of 4 doubled units, control offsets 2.
    Held r(KXVectorPathCreateRoundedRectangle({0, 0, 40, 20}, 2, false));
    EXPECT_EQ(Commands(r.path), "1323232350");
    std::vector<int32_t> d = Doubled(r.path);
    // One move, four cubics of three points and three lines make 16 points, or 32 values. The
    // outline starts on the top edge at 80 - 4 = 76 and turns the top right corner first.
    ASSERT_EQ(d.size(), 32u);
    EXPECT_EQ(std::vector<int32_t>(d.begin(), d.begin() + 8), (std::vector<int32_t>{76, 0, 78, 0, 80, 2, 80, 4}));

    // Radius 30: rx = 40 and ry = 20, elliptical corners meeting mid-side.
    Held big(KXVectorPathCreateRoundedRectangle({0, 0, 40, 20}, 30, false));
    std::vector<int32_t> b = Doubled(big.path);
    EXPECT_EQ(b[0], 80 - 40);
    EXPECT_EQ(b[7], 20);
    Held bighalf(KXVectorPathCreateRoundedRectangle({0, 0, 40, 20}, 30, true));
    std::vector<int32_t> bh = Doubled(bighalf.path);
    EXPECT_EQ(bh[0], 1 + 78 - 39);  // right - rx with rx = 39
    EXPECT_EQ(bh[7], 1 + 19);       // top + ry with ry = 19

    // Radius 1 on 1x1 without the flag: offsets 0, so the plain rectangle.
    Held tiny(KXVectorPathCreateRoundedRectangle({0, 0, 1, 1}, 1, false));
    EXPECT_EQ(Commands(tiny.path), "122250");
    Held small(KXVectorPathCreateRoundedRectangle({0, 0, 2, 2}, 1, false));
    EXPECT_EQ(Commands(small.path), "1323232350");
    EXPECT_EQ(Doubled(small.path)[2], 4 - 2 + 1);  // right - rx + kx with kx = 1
}

TEST(VectorPath, ArcsAndSectors)
{
    Held full(KXVectorPathCreateArc({0, 0, 100, 50}, 45, 400, false));
    // A sweep past a full turn closes the outline, while the 45-degree arc further down stays
    // open.
    EXPECT_EQ(Commands(full.path), "13333350");  // five pieces, closed

    Held sector(KXVectorPathCreateSector({0, 0, 100, 100}, 0, 90, false));
    EXPECT_EQ(Commands(sector.path), "13250");
    std::vector<int32_t> d = Doubled(sector.path);
    ASSERT_EQ(d.size(), 10u);
    // Start at angle 0 on the right, end at 90 on top, last point the centre.
    EXPECT_EQ(std::vector<int32_t>(d.begin(), d.begin() + 2), (std::vector<int32_t>{200, 100}));
    // The control offset in integer arithmetic: 3619500 / 65536 gives 55, so the controls are
    // (200, 45) and (155, 0).
    int32_t k = 100 * 36195 / 65536;
    EXPECT_EQ(std::vector<int32_t>(d.begin() + 2, d.end()),
              (std::vector<int32_t>{200, 100 - k, 100 + k, 0, 100, 0, 100, 100}));

    // A 45-degree piece uses the tangent rule.
    Held piece(KXVectorPathCreateArc({0, 0, 100, 100}, 0, 45, true));
    EXPECT_EQ(Commands(piece.path), "130");
    std::vector<int32_t> p = Doubled(piece.path);
    // The flag leaves a radius of 99 around 100. The tangent is of a quarter of the sweep, 11.25
    // degrees, so kk is about 26.26 and the first control's y is 100 - 26 = 74.
    double kk = std::tan(45 * M_PI / 720) * 4 / 3 * 99;
    double e = 45 * M_PI / 180;
    EXPECT_EQ(p[0], 100 + 99);
    EXPECT_EQ(p[3], int32_t(std::trunc(100 - std::trunc(kk))));
    EXPECT_EQ(p[6], int32_t(std::trunc(100 + 99 * std::cos(e))));
    // Truncation shows here: 100 - 70.004 is 29.996, stored as 29.
    EXPECT_EQ(p[7], int32_t(std::trunc(100 - 99 * std::sin(e))));
}

// The first path must keep its points while the second is built, so the two need separate blocks.
// The paths are released by hand because both must be given up before the third is made.
TEST(VectorPath, CachedBuildersHandOutIndependentPaths)
{
    KXVectorPath *first = KXVectorPathCreateRectangle({0, 0, 10, 10}, false);
    KXVectorPath *second = KXVectorPathCreateRectangle({5, 5, 10, 10}, false);
    EXPECT_NE(first, second);
    EXPECT_EQ(Doubled(first)[0], 0);
    EXPECT_EQ(Doubled(second)[0], 10);
    KXVectorPathRelease(first);
    KXVectorPathRelease(second);
    // Only the cache holds the last block now: the next call reuses it.
    KXVectorPath *third = KXVectorPathCreateRectangle({1, 1, 2, 2}, false);
    EXPECT_EQ(third, second);
    KXVectorPathRelease(third);
}

TEST(VectorPath, CreateFromDataAndConversion)
{
    // Command 9 has no meaning to the conversion: it yields no verb and uses up no point, so the
    // line after it still gets the last pair, (640, -256), which is 2.5, -1.
    const uint8_t commands[] = {1, 3, 4, 9, 2, 5, 0};
    const int32_t points[] = {256, 512, 0, 0, 128, 128, 256, 256, -384, 0, 1024, 1024, 640, -256};
    Held path(KXVectorPathCreateFromData(commands, 7, points, 7));
    uint32_t c, n;
    KXVectorPathGetSize(path.path, &c, &n);
    EXPECT_EQ(c, 7u);
    EXPECT_EQ(n, 7u);
    KXGfxPath *gfx = KXVectorPathToGfxPath(path.path);
    ASSERT_NE(gfx, nullptr);
    const std::vector<KXGfxPathVerb> verbs = {kKXGfxPathMove, kKXGfxPathCubic, kKXGfxPathQuad, kKXGfxPathLine,
                                              kKXGfxPathClose};
    EXPECT_EQ(gfx->geometry.verbs, verbs);
    ASSERT_EQ(gfx->geometry.points.size(), 7u);
    EXPECT_FLOAT_EQ(gfx->geometry.points[0].x, 1.0f);
    EXPECT_FLOAT_EQ(gfx->geometry.points[0].y, 2.0f);
    EXPECT_FLOAT_EQ(gfx->geometry.points[2].x, 0.5f);
    EXPECT_FLOAT_EQ(gfx->geometry.points[4].x, -1.5f);
    EXPECT_FLOAT_EQ(gfx->geometry.points[6].x, 2.5f);
    EXPECT_FLOAT_EQ(gfx->geometry.points[6].y, -1.0f);
    KXGfxPathRelease(gfx);
}

} // namespace
