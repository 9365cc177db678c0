/*
 * Checks rectangle arithmetic, point lists and their text form, hit tests, arc outlines and grid
 * snapping against tables of worked results. Rectangles and point lists are mostly turned into
 * short strings by Show, so that a failure prints the whole value. Functions that produce point
 * lists take a pointer and a count, which say what array the caller already has and come back
 * describing the result; the tests free that array with delete[]. The grid settings are globals,
 * so the test that changes them puts them back.
 */
#include "foundation/fnd_geometry.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace {

// A literal passed here becomes a temporary string, which lives until the end of the full
// expression and so through the call that uses the reference.
KXStringRef Ref(const std::string &s)
{
    return KXStringRef(s.data(), uint32_t(s.size()));
}

// Lets the tables use plain ints. The casts wrap silently, so x and y must fit in 16 signed bits
// and the sizes in 16 unsigned ones; a width of -1 would turn into 65535.
KXRectangle R(int x, int y, int w, int h)
{
    return KXRectangleMake(int16_t(x), int16_t(y), uint16_t(w), uint16_t(h));
}

std::string Show(const KXRectangle &r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// Breaks show as "|" and points are parted by one space; a count of 0 gives an empty string
// without touching the pointer.
std::string Show(const KXPoint *points, uint32_t count)
{
    std::string s;
    for (uint32_t i = 0; i < count; i++) {
        if (i != 0)
            s += " ";
        s += KXPointIsBreak(points[i]) ? std::string("|") :
                                          std::to_string(points[i].x) + "," + std::to_string(points[i].y);
    }
    return s;
}

const KXPoint kBreak = {KXpointbreak, KXpointbreak};

// ---- rectangles ---------------------------------------------------------------

TEST(Rectangle, Operations)
{
    // An empty operand of an intersection comes back as it is, while a union ignores it.
    // Rectangles that lie apart give a zero size at the larger left and top, here 20,20. Sizes
    // stop at 0 instead of wrapping: insetting a width of 3 by 2 would give -1.
    struct {
        const char *what;
        // Computed while the table is built, so every operation has run before the first
        // comparison.
        KXRectangle got;
        // Written as x,y,width,height. Corners are both inclusive, so x from 2 to 5 makes a width
        // of 4. Centring rounds down: (10 - 5) / 2 gives 2, and (10 - 13) / 2 gives -2. A negative
        // scale divides and drops the fraction, so a width of 7 at -2 becomes 3.
        const char *want;
    } cases[] = {
        {"intersect apart", KXRectangleIntersect(R(0, 0, 10, 10), R(20, 20, 5, 5)), "20,20,0,0"},
        {"intersect overlap", KXRectangleIntersect(R(0, 0, 10, 10), R(5, -5, 10, 10)), "5,0,5,5"},
        {"intersect empty first", KXRectangleIntersect(R(1, 2, 0, 5), R(0, 0, 9, 9)), "1,2,0,5"},
        {"intersect empty second", KXRectangleIntersect(R(0, 0, 9, 9), R(3, 4, 5, 0)), "3,4,5,0"},
        {"union empty", KXRectangleUnion(R(0, 0, 0, 0), R(5, 5, 2, 2)), "5,5,2,2"},
        {"union empty second", KXRectangleUnion(R(5, 5, 2, 2), R(-9, -9, 3, 0)), "5,5,2,2"},
        {"union", KXRectangleUnion(R(0, 0, 2, 2), R(5, -5, 2, 2)), "0,-5,7,7"},
        {"inset 2", KXRectangleInset(R(0, 0, 3, 3), 2), "2,2,0,0"},
        {"inset -1", KXRectangleInset(R(0, 0, 3, 3), -1), "-1,-1,5,5"},
        {"inset 2 of 10", KXRectangleInset(R(0, 0, 10, 8), 2), "2,2,6,4"},
        {"move into right", KXRectangleMoveInto(R(90, 0, 20, 10), 0, 0, 100, 100), "80,0,20,10"},
        {"move into wide", KXRectangleMoveInto(R(0, 0, 200, 10), 0, 0, 100, 100), "0,0,200,10"},
        {"move into top left", KXRectangleMoveInto(R(-5, -7, 10, 10), 0, 0, 100, 100), "0,0,10,10"},
        {"move into bottom", KXRectangleMoveInto(R(10, 95, 10, 10), 0, 0, 100, 100), "10,90,10,10"},
        {"from corners", KXRectangleFromCorners(5, 5, 2, 8), "2,5,4,4"},
        {"from one corner", KXRectangleFromCorners(3, 3, 3, 3), "3,3,1,1"},
        {"centre", KXRectangleCenterSize(R(0, 0, 10, 10), 4, 4), "3,3,4,4"},
        {"centre odd", KXRectangleCenterSize(R(0, 0, 10, 10), 5, 5), "2,2,5,5"},
        {"centre larger", KXRectangleCenterSize(R(0, 0, 10, 10), 13, 13), "-2,-2,13,13"},
        {"clip left", KXRectangleClipTo(R(-5, 0, 10, 10), 0, 0, 100, 100), "0,0,5,10"},
        {"clip right", KXRectangleClipTo(R(95, 0, 10, 10), 0, 0, 100, 100), "95,0,5,10"},
        {"clip both", KXRectangleClipTo(R(-5, -5, 200, 200), 0, 0, 100, 50), "0,0,100,50"},
        {"clip far left", KXRectangleClipTo(R(-50, 0, 10, 10), 0, 0, 100, 100), "0,0,0,10"},
        {"clip far right", KXRectangleClipTo(R(150, 0, 10, 10), 0, 0, 100, 100), "150,0,0,10"},
        {"clip inside", KXRectangleClipTo(R(10, 10, 10, 10), 0, 0, 100, 100), "10,10,10,10"},
        {"scale up", KXRectangleScale(R(2, -4, 6, 8), 2), "4,-8,12,16"},
        {"scale down", KXRectangleScale(R(2, -6, 7, 8), -2), "1,-3,3,4"},
        {"offset", KXRectangleOffset(R(2, 4, 6, 8), -3, 5), "-1,9,6,8"},
    };
    for (auto &c : cases)
        EXPECT_EQ(Show(c.got), c.want) << c.what;
}

// Right and bottom edges are exclusive for points: with a width of 10, x = 9 is inside and 10 is
// not. For two rectangles the inner one comes first and may share edges, so 2 + 8 = 10 fits and 2
// + 9 = 11 does not.
TEST(Rectangle, Containment)
{
    KXRectangle r = R(0, 0, 10, 10);
    EXPECT_TRUE(KXRectangleContainsPoint(r, 0, 0));
    EXPECT_TRUE(KXRectangleContainsPoint(r, 9, 9));
    EXPECT_FALSE(KXRectangleContainsPoint(r, 10, 5));
    EXPECT_FALSE(KXRectangleContainsPoint(r, 5, -1));
    EXPECT_FALSE(KXRectangleContainsPoint(R(0, 0, 0, 10), 0, 0));
    EXPECT_TRUE(KXRectangleContainsRectangle(r, r));
    EXPECT_TRUE(KXRectangleContainsRectangle(R(2, 2, 8, 8), r));
    EXPECT_FALSE(KXRectangleContainsRectangle(R(2, 2, 9, 8), r));
    EXPECT_FALSE(KXRectangleContainsRectangle(R(-1, 0, 5, 5), r));
    EXPECT_TRUE(KXRectangleIsEmpty(R(5, 5, 0, 3)));
    EXPECT_FALSE(KXRectangleIsEmpty(R(5, 5, 1, 1)));
}

// Any int argument is safe (the sanitizer build traps on overflow).
TEST(Rectangle, ExtremeArguments)
{
    const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
    KXRectangle r = R(10, 10, 20, 20);
    EXPECT_EQ(KXRectangleInset(r, big).width, 0);
    // A negative inset grows the rectangle: 20 plus twice 2^31 is far beyond the field and stops
    // at 65535.
    EXPECT_EQ(KXRectangleInset(r, small).width, 65535);
    EXPECT_EQ(Show(KXRectangleScale(r, small)), "0,0,0,0");
    // No result is compared for this call and the next; they only have to finish without
    // overflowing.
    KXRectangleScale(r, big);
    KXRectangleOffset(r, big, small);
    EXPECT_EQ(KXRectangleFromCorners(small, 0, big, 0).width, 65535);
    EXPECT_EQ(KXRectangleMoveInto(r, big, big, big, big).width, 20);
    // The area runs from -2^30 over 2^31 - 1 units, so it ends near 2^30 and holds the whole
    // rectangle.
    EXPECT_EQ(KXRectangleClipTo(r, small / 2, small / 2, big, big).width, 20);
    // Starting at -2^31, the same extent ends at -1, left of the rectangle, so nothing remains.
    EXPECT_EQ(KXRectangleClipTo(r, small, small, big, big).width, 0);
    EXPECT_FALSE(KXRectangleContainsPoint(r, big, small));
    KXPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    EXPECT_FALSE(KXPolygonContainsPoint(square, 5, small, 5));
    EXPECT_FALSE(KXPolygonContainsPoint(square, 5, big, big));
    EXPECT_FALSE(KXPolygonHitTest(square, 5, big, small, 8));
    // Half of this tolerance squared is close to 2^60, which does not fit in an int.
    EXPECT_TRUE(KXPolygonHitTest(square, 5, 10, 10, big));
    KXPointsOffset(square, 5, big, small);
}

// ---- point lists -------------------------------------------------------------

TEST(Rectangle, WideArithmeticBroughtIntoTheFields)
{
    // Coordinates are limited to -32768..32767 and extents to 0..65535, so 32768 is cut as a
    // coordinate but passes as an extent, and negative extents become 0.
    const int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t value;
        int16_t coordinate;
        uint16_t extent;
    } cases[] = {
        {0, 0, 0},           {-1, -1, 0},          {32767, 32767, 32767}, {32768, 32767, 32768},
        {65535, 32767, 65535}, {65536, 32767, 65535}, {-32768, -32768, 0}, {-32769, -32768, 0},
        {kMin, -32768, 0},   {kMax, 32767, 65535},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KXCoordinateClamp(c.value), c.coordinate) << c.value;
        EXPECT_EQ(KXExtentClamp(c.value), c.extent) << c.value;
    }
    // Each field is limited on its own: moving x from -40000 to -32768 does not shorten the width
    // by the difference.
    KXRectangle r = KXRectangleClamped(-40000, 10, 70000, -5);
    EXPECT_EQ(r.x, -32768);
    EXPECT_EQ(r.y, 10);
    EXPECT_EQ(r.width, 65535);
    EXPECT_EQ(r.height, 0);
    // The arguments are left, top, right and bottom. Right before left gives 2 - 5 = -3, hence
    // width 0; the height of 100000 stops at 65535.
    r = KXRectangleFromEdges(5, 7, 2, 100007);
    EXPECT_EQ(r.x, 5);
    EXPECT_EQ(r.y, 7);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 65535);
    KXPoint p = KXPointClamped(kMax, -7);
    EXPECT_EQ(p.x, 32767);
    EXPECT_EQ(p.y, -7);
}

// A shifted break would turn into an ordinary far-off point and join the two runs, so it must keep
// its exact value.
TEST(Points, OffsetLeavesBreaks)
{
    KXPoint points[] = {{1, 2}, kBreak, {-3, 4}};
    KXPointsOffset(points, 3, 10, -1);
    EXPECT_EQ(Show(points, 3), "11,1 | 7,3");
}

// Points are parted by newlines with none at the end, and a break becomes an empty line. The old
// text is replaced, also when there are no points.
TEST(Points, ToText)
{
    KXPoint points[] = {{10, 20}, {30, 40}, kBreak, {50, -60}};
    std::string text = "old";
    KXPointsToText(points, 4, &text);
    EXPECT_EQ(text, "10,20\n30,40\n\n50,-60");
    KXPointsToText(points, 0, &text);
    EXPECT_EQ(text, "");
}

struct TextPointsCase {
    const char *text;
    // False does not mean that nothing was read: the points are delivered either way, with breaks
    // where reading failed.
    bool ok;
    const char *points;
};

// Fractions are rounded, so 1.6,2.4 gives 2,2, and one line may hold several points. A line of
// words between points is passed over, but a text without any number gives a break and false.
// Values beyond 16 bits wrap without failing: 70000 - 65536 = 4464. A trailing newline adds no
// point.
TEST(Points, FromText)
{
    const TextPointsCase cases[] = {
        {"", true, ""},
        {"10,20\n30,40\n\n50,60", false, "10,20 30,40 | 50,60"},
        {"1,2\n3,4\n", true, "1,2 3,4"},
        {" -5 , +7 \n", true, "-5,7"},
        {"1.6,2.4", true, "2,2"},
        {"1,2,3,4", true, "1,2 3,4"},
        {"1,2\nno digits here\n3,4", true, "1,2 3,4"},
        {"abc", false, "|"},
        {"1,2\n7\n", false, "1,2 |"},
        {"70000,-70000", true, "4464,-4464"},
        {"99999999999,1", false, "| |"},
    };
    for (const TextPointsCase &c : cases) {
        SCOPED_TRACE(c.text);
        // A null pointer with count 0 means there is no array yet, so the call has to allocate one
        // for the points.
        KXPoint *points = nullptr;
        uint16_t count = 0;
        EXPECT_EQ(KXTextToPoints(Ref(c.text), &points, &count), c.ok);
        EXPECT_EQ(Show(points, count), c.points);
        delete[] points;
    }
}

TEST(Points, RoundTrip)
{
    // -32767 is the lowest coordinate that is not the break value, so it must survive as a point.
    KXPoint points[] = {{-32767, 32767}, {0, 0}, {123, -456}, kBreak, {7, 8}};
    std::string text;
    KXPointsToText(points, 5, &text);
    KXPoint *back = nullptr;
    uint16_t count = 0;
    // The empty line of the break makes the result false, and the break
    // comes back.
    EXPECT_FALSE(KXTextToPoints(Ref(text), &back, &count));
    EXPECT_EQ(Show(back, count), Show(points, 5));
    delete[] back;
}

TEST(Points, FromTextReusesALargeEnoughArray)
{
    // The array has to come from new[], since the second call may free it. On entry count says how
    // many points fit, on return how many were read.
    KXPoint *points = new KXPoint[10];
    KXPoint *original = points;
    uint16_t count = 10;
    EXPECT_TRUE(KXTextToPoints(Ref("1,1\n2,2\n3,3"), &points, &count));
    EXPECT_EQ(points, original);
    EXPECT_EQ(count, 3);
    // A smaller one is replaced (the old block is freed).
    count = 1;
    // The block still has room for ten, but count now claims one, and the function goes by count.
    // From here on the earlier address must not be used.
    EXPECT_TRUE(KXTextToPoints(Ref("1,1\n2,2\n3,3"), &points, &count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(Show(points, count), "1,1 2,2 3,3");
    delete[] points;
}

// A point list holds at most 65535 points: a longer text is cut there and
// reported, never written past the array.
TEST(Points, FromTextStopsAtTheCountLimit)
{
    std::string text;
    for (int i = 0; i < 70000; i++)
        text += std::to_string(i % 1000) + "," + std::to_string(i % 7) + "\n";
    KXPoint *points = nullptr;
    uint16_t count = 0;
    EXPECT_FALSE(KXTextToPoints(Ref(text), &points, &count));
    EXPECT_EQ(count, 65535);
    EXPECT_EQ(points[65534].x, 65534 % 1000);
    EXPECT_EQ(points[65534].y, 65534 % 7);
    delete[] points;

    // Exactly 65535 points fit.
    text.clear();
    for (int i = 0; i < 65535; i++)
        text += "1,2\n";
    points = nullptr;
    count = 0;
    // The newline after the last point must not count as the start of another one, or this would
    // exceed the limit.
    EXPECT_TRUE(KXTextToPoints(Ref(text), &points, &count));
    EXPECT_EQ(count, 65535);
    delete[] points;
}

// ---- hit tests ---------------------------------------------------------------------

TEST(PolygonHitTest, DistanceToSegments)
{
    // A point hits when its squared distance is strictly below (tolerance / 2)^2 + 16. Beyond the
    // ends the distance is to the end point: (-4, -3) gives 16 + 9 = 25 and hits, while (-4, -4)
    // gives exactly 32 and misses.
    KXPoint line[] = {{0, 0}, {100, 0}};
    struct {
        int x, y, tolerance;
        bool hit;
    } cases[] = {
        // (8 / 2)^2 + 16 = 32
        {50, 5, 8, true},
        {50, 6, 8, false},
        {50, -5, 8, true},
        {-5, 0, 8, true},
        {-4, -3, 8, true},
        {-4, -4, 8, false},
        {-6, 0, 8, false},
        {105, 0, 8, true},
        {106, 0, 8, false},
        // 0 / 2 squared + 16 = 16, strictly below
        {50, 3, 0, true},
        {50, 4, 0, false},
        // The tolerance is halved with truncation: 9 / 2 = 4, limit 32.
        {50, 5, 9, true},
        {50, 6, 9, false},
        // (20 / 2)^2 + 16 = 116
        {50, 10, 20, true},
        {50, 11, 20, false},
    };
    for (auto &c : cases)
        EXPECT_EQ(KXPolygonHitTest(line, 2, c.x, c.y, c.tolerance), c.hit)
            << c.x << "," << c.y << " tolerance " << c.tolerance;

    // A segment of zero length acts as a point: (12, 12) is at 4 + 4 = 8, below 32, and (14, 14)
    // is at exactly 32.
    KXPoint dot[] = {{10, 10}, {10, 10}};
    EXPECT_TRUE(KXPolygonHitTest(dot, 2, 12, 12, 8));
    EXPECT_FALSE(KXPolygonHitTest(dot, 2, 14, 14, 8));
    // One point makes no segment, so even a test right on it misses.
    EXPECT_FALSE(KXPolygonHitTest(line, 1, 0, 0, 8));
    EXPECT_FALSE(KXPolygonHitTest(line, 0, 0, 0, 8));

    // Later segments count too.
    KXPoint corner[] = {{0, 0}, {100, 0}, {100, 100}};
    EXPECT_TRUE(KXPolygonHitTest(corner, 3, 102, 60, 4));
    // The list is not closed: a segment from (100, 100) back to (0, 0) would run straight through
    // (50, 50).
    EXPECT_FALSE(KXPolygonHitTest(corner, 3, 50, 50, 4));
}

TEST(PolygonHitTest, NoSegmentLeadsToABreak)
{
    KXPoint lines[] = {{100, 0}, kBreak, {0, 100}, {0, 200}};
    // (-100, -199) lies on the line from (100, 0) to (-32768, -32768).
    EXPECT_FALSE(KXPolygonHitTest(lines, 4, -100, -199, 8));
    // After the break a new run starts at (0, 100), and its segment is 2 away from this point.
    EXPECT_TRUE(KXPolygonHitTest(lines, 4, 2, 150, 8));
}

// The outlines repeat their first point at the end to close themselves. At y = 15 the triangle
// spans x from 7.5 to 12.5, so 1 and 18 are outside although they lie within its bounding box.
TEST(PolygonContainsPoint, EvenOdd)
{
    KXPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    KXPoint triangle[] = {{0, 0}, {20, 0}, {10, 20}, {0, 0}};
    struct {
        const KXPoint *points;
        uint16_t count;
        int x, y;
        bool inside;
    } cases[] = {
        {square, 5, 5, 5, true},   {square, 5, 15, 5, false}, {square, 5, -5, 5, false},
        {square, 5, 5, -1, false}, {square, 5, 5, 11, false}, {triangle, 4, 10, 5, true},
        {triangle, 4, 1, 15, false}, {triangle, 4, 18, 15, false}, {square, 1, 5, 5, false},
    };
    for (auto &c : cases)
        EXPECT_EQ(KXPolygonContainsPoint(c.points, c.count, c.x, c.y), c.inside) << c.x << "," << c.y;
    // The points are as they were.
    EXPECT_EQ(Show(square, 5), "0,0 10,0 10,10 0,10 0,0");
}

// Points far from the tested point must not wrap when moved relative to it.
TEST(PolygonContainsPoint, FarCoordinates)
{
    // Seen from x = -20000 the corner at 15000 is 35000 away; in 16 bits that would wrap to -30536
    // and the edges would seem to surround the point.
    KXPoint far[] = {{10000, 0}, {15000, 0}, {15000, 100}, {10000, 100}, {10000, 0}};
    EXPECT_FALSE(KXPolygonContainsPoint(far, 5, -20000, 50));
    EXPECT_TRUE(KXPolygonContainsPoint(far, 5, 12000, 50));
    KXPoint wide[] = {{-30000, -30000}, {30000, -30000}, {30000, 30000}, {-30000, 30000}, {-30000, -30000}};
    EXPECT_TRUE(KXPolygonContainsPoint(wide, 5, 29999, 29999));
    EXPECT_TRUE(KXPolygonContainsPoint(wide, 5, -29999, 0));
    EXPECT_FALSE(KXPolygonContainsPoint(wide, 5, 30001, 0));
}

// ---- outlines ----------------------------------------------------------------------

bool Contains(const KXPoint *points, uint16_t count, int x, int y)
{
    for (uint16_t i = 0; i < count; i++)
        if (points[i].x == x && points[i].y == y)
            return true;
    return false;
}

// Angle 0 is on the right and angles run counter-clockwise, so 90 degrees is at the top. A size of
// 101 covers pixels 0 to 100, which puts the centre at 50.
TEST(ArcPoints, FullOval)
{
    KXPoint *points = new KXPoint[3]; // replaced
    uint16_t count = 3;
    KXArcPoints(&points, &count, R(0, 0, 101, 101), 50, 0, 360);
    ASSERT_GT(count, 100);
    EXPECT_LE(count, 360);
    EXPECT_EQ(points[0].x, 100);
    EXPECT_EQ(points[0].y, 50);
    EXPECT_TRUE(Contains(points, count, 50, 0));
    EXPECT_TRUE(Contains(points, count, 0, 50));
    EXPECT_TRUE(Contains(points, count, 50, 100));
    for (uint16_t i = 0; i < count; i++) {
        EXPECT_TRUE(KXRectangleContainsPoint(R(0, 0, 101, 101), points[i].x, points[i].y));
        if (i != 0) {
            EXPECT_FALSE(points[i].x == points[i - 1].x && points[i].y == points[i - 1].y) << i;
        }
        // Every point lies close to the circle of radius 50 around (50, 50).
        int dx = points[i].x - 50, dy = points[i].y - 50;
        // The bound allows one pixel of rounding: 51 squared is 2601, which is 2500 + 101.
        EXPECT_NEAR(dx * dx + dy * dy, 2500, 101) << i;
    }
    delete[] points;
}

// With both angles 0 the function returns the whole rounded outline, not an empty arc. It starts
// at angle 0 of the top right corner, at y = 20 + 10 = 30, and the last column is 10 + 100 - 1 =
// 109.
TEST(ArcPoints, RoundedRectangle)
{
    KXPoint *points = nullptr;
    uint16_t count = 0;
    KXArcPoints(&points, &count, R(10, 20, 100, 50), 10, 0, 0);
    ASSERT_GT(count, 4);
    EXPECT_EQ(points[0].x, 109);
    EXPECT_EQ(points[0].y, 30);
    int minx = 1000, maxx = -1000, miny = 1000, maxy = -1000;
    for (uint16_t i = 0; i < count; i++) {
        minx = std::min<int>(minx, points[i].x);
        maxx = std::max<int>(maxx, points[i].x);
        miny = std::min<int>(miny, points[i].y);
        maxy = std::max<int>(maxy, points[i].y);
    }
    EXPECT_EQ(minx, 10);
    EXPECT_EQ(maxx, 109);
    EXPECT_EQ(miny, 20);
    EXPECT_EQ(maxy, 69);
    // Straight edges join the corner arcs.
    EXPECT_TRUE(Contains(points, count, 100, 20));
    EXPECT_TRUE(Contains(points, count, 20, 20));
    EXPECT_TRUE(Contains(points, count, 10, 30));
    EXPECT_TRUE(Contains(points, count, 10, 59));
    delete[] points;
}

TEST(ArcPoints, Arcs)
{
    KXPoint *points = nullptr;
    uint16_t count = 0;
    // A quarter from 0 to 90 degrees, then the apex.
    KXArcPoints(&points, &count, R(0, 0, 101, 101), 50, 0, 90);
    // The checks below index back from the end, so the list must be known to be long enough first.
    ASSERT_GE(count, 3);
    EXPECT_EQ(points[0].x, 100);
    EXPECT_EQ(points[0].y, 50);
    EXPECT_EQ(points[count - 1].x, 50);
    EXPECT_EQ(points[count - 1].y, 50);
    EXPECT_EQ(points[count - 2].x, 50);
    EXPECT_EQ(points[count - 2].y, 0);
    for (uint16_t i = 0; i < count; i++) {
        EXPECT_GE(points[i].x, 50);
        EXPECT_LE(points[i].y, 50);
    }

    // 270 to 450 degrees: the right half (the apex in the middle of the list).
    KXArcPoints(&points, &count, R(0, 0, 101, 101), 50, 270, 180);
    // The list starts at angle 0 although the arc starts at 270, because the sweep runs on past
    // 360.
    EXPECT_EQ(points[0].x, 100);
    EXPECT_EQ(points[0].y, 50);
    EXPECT_TRUE(Contains(points, count, 50, 50));
    EXPECT_TRUE(Contains(points, count, 50, 100));
    EXPECT_FALSE(Contains(points, count, 0, 50));

    // An empty rectangle gives points but no fault.
    KXArcPoints(&points, &count, R(5, 5, 0, 0), 20, 0, 360);
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 360);
    delete[] points;
}

// ---- grid ------------------------------------------------------------------------------

TEST(GridSnap, Table)
{
    // Saved for the end of the test. The checks on 1 and 4 expect the initial settings, so any
    // other test that changes them has to restore them too.
    uint8_t grid = KXgrid;
    uint16_t size = KXgridsize;
    EXPECT_EQ(grid, 1);
    EXPECT_EQ(size, 4);
    // Half the grid size is added and the quotient truncated towards zero: 6 gives 8 / 4 = 2, so
    // 8, but -3 gives -1 / 4 = 0. If the multiple would pass 32767 the one below is used: 32600 on
    // 1000 becomes 32000, not 33000. With the grid off, or a size of 0 or 1, the value stays.
    struct {
        uint8_t on;
        uint16_t size;
        int16_t in, out;
    } cases[] = {
        {1, 4, 5, 4},  {1, 4, 6, 8},     {1, 4, -3, 0},         {1, 4, 2, 4},         {1, 4, -6, -4},
        {1, 4, 0, 0},  {1, 10, 14, 10},  {1, 10, 15, 20},       {0, 4, 5, 5},         {1, 0, 5, 5},
        {1, 1, 7, 7},  {1, 4, 32767, 32764}, {1, 4, -32768, -32764}, {1, 1000, 32600, 32000},
    };
    for (auto &c : cases) {
        KXgrid = c.on;
        KXgridsize = c.size;
        int16_t v = c.in;
        // KXGridSnap changes its argument in place as well as returning the result, so v needs to
        // be a variable and is checked again below.
        EXPECT_EQ(KXGridSnap(v), c.out) << c.in << " on " << c.size;
        EXPECT_EQ(v, c.out);
    }
    // A failed EXPECT does not leave the test, so this restore is still reached after a mismatch
    // in the table.
    KXgrid = grid;
    KXgridsize = size;
}

} // namespace
