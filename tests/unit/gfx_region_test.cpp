/*
 * Checks integer regions by spreading them out into sets of pixels and comparing these with sets
 * worked out by simple loops. Collect gathers a region's rectangles, Rects wraps it and Pixels
 * expands the result, so a comparison does not depend on how a region splits its area. Random
 * rectangles test union, intersection and offset; fixed cases cover empty and null regions, early
 * stops and transforms. The library's set operations change their first region in place, so the
 * order of steps in a test matters.
 */
#include "graphics/library/gfx_region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// Pixels as (x, y) pairs, each named by its top left corner.
typedef std::set<std::pair<int, int>> PixelSet;

bool Collect(void *user, const KXGfxIntRect &r)
{
    auto *rects = static_cast<std::vector<KXGfxIntRect> *>(user);
    rects->push_back(r);
    // True asks for the next rectangle, so an iteration with this callback runs to the end.
    return true;
}

std::vector<KXGfxIntRect> Rects(const KXGfxRegion *region)
{
    std::vector<KXGfxIntRect> rects;
    EXPECT_TRUE(KXGfxRegionIterate(region, Collect, &rects));
    return rects;
}

PixelSet Pixels(const KXGfxRegion *region)
{
    PixelSet set;
    // Inserting a pixel twice fails the test, so every use of this helper also checks that the
    // region's rectangles are disjoint.
    for (const KXGfxIntRect &r : Rects(region))
        for (int y = r.y; y < r.y + r.height; y++)
            for (int x = r.x; x < r.x + r.width; x++)
                EXPECT_TRUE(set.insert({x, y}).second) << "rectangles overlap";
    return set;
}

PixelSet RectPixels(const KXGfxIntRect &r)
{
    PixelSet set;
    // Right and bottom edges are exclusive, and a width or height of 0 gives no pixels.
    for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++)
            set.insert({x, y});
    return set;
}

// Set arithmetic against a brute-force bitmap of the same rectangles.
TEST(GfxRegion, SetArithmeticMatchesBruteForce)
{
    // A fixed seed repeats the same rectangles on each run, so a failure can be reproduced.
    std::mt19937 random(1234);
    // Negative positions and zero extents are included, so some of the added rectangles may be
    // empty.
    std::uniform_int_distribution<int> coordinate(-8, 40), extent(0, 20);
    for (int round = 0; round < 50; round++) {
        KXGfxRegion *a, *b;
        ASSERT_TRUE(KXGfxRegionCreate(&a));
        ASSERT_TRUE(KXGfxRegionCreate(&b));
        PixelSet pa, pb;
        for (int i = 0; i < 6; i++) {
            KXGfxIntRect r = {coordinate(random), coordinate(random), extent(random), extent(random)};
            KXGfxRegionAddRect(a, r);
            PixelSet add = RectPixels(r);
            pa.insert(add.begin(), add.end());
            KXGfxIntRect s = {coordinate(random), coordinate(random), extent(random), extent(random)};
            KXGfxRegionAddRect(b, s);
            add = RectPixels(s);
            pb.insert(add.begin(), add.end());
        }
        // Stops here if the plain union is wrong, since the later comparisons build on it.
        ASSERT_EQ(Pixels(a), pa);
        KXGfxRegion *u;
        // The union goes into a copy because a is still needed unchanged for the intersection
        // below.
        ASSERT_TRUE(KXGfxRegionCopy(a, &u));
        KXGfxRegionAddRegion(u, b);
        PixelSet expected = pa;
        expected.insert(pb.begin(), pb.end());
        EXPECT_EQ(Pixels(u), expected);

        KXGfxRegionIntersectRegion(a, b);
        expected.clear();
        for (auto p : pa)
            if (pb.count(p))
                expected.insert(p);
        EXPECT_EQ(Pixels(a), expected);

        KXGfxIntRect window = {5, 5, 17, 9};
        KXGfxRegionIntersectRect(u, window);
        PixelSet clipped;
        for (auto p : Pixels(u))
            clipped.insert(p);
        for (auto p : clipped)
            EXPECT_TRUE(RectPixels(window).count(p));

        // Moved last, because the steps above need b in its original place.
        KXGfxRegionOffset(b, 3, -2);
        PixelSet moved;
        for (auto p : pb)
            moved.insert({p.first + 3, p.second - 2});
        EXPECT_EQ(Pixels(b), moved);
        KXGfxRegionDestroy(a);
        KXGfxRegionDestroy(b);
        KXGfxRegionDestroy(u);
    }
}

TEST(GfxRegion, EmptyAndNone)
{
    KXGfxRegion *r;
    ASSERT_TRUE(KXGfxRegionCreate(&r));
    EXPECT_TRUE(KXGfxRegionIsEmpty(r));
    EXPECT_TRUE(KXGfxRegionIsEmpty(nullptr));
    // An empty region's bounds come out as zeros.
    KXGfxIntRect b = KXGfxIntRectFromBounds(KXGfxRegionGetBounds(r));
    EXPECT_EQ(b.x, 0);
    EXPECT_EQ(b.width, 0);
    int calls = 0;
    // With nothing to visit the callback is not called, and the iteration still counts as
    // complete.
    EXPECT_TRUE(KXGfxRegionIterate(r, [](void *n, const KXGfxIntRect &) { ++*static_cast<int *>(n); return true; },
                                   &calls));
    EXPECT_EQ(calls, 0);
    // A null region on either side is reported by returning false.
    EXPECT_FALSE(KXGfxRegionAddRect(nullptr, {0, 0, 1, 1}));
    EXPECT_FALSE(KXGfxRegionAddRegion(r, nullptr));
    KXGfxRegionSetRect(r, {2, 3, 4, 5});
    b = KXGfxIntRectFromBounds(KXGfxRegionGetBounds(r));
    EXPECT_EQ(b.x, 2);
    EXPECT_EQ(b.y, 3);
    EXPECT_EQ(b.width, 4);
    EXPECT_EQ(b.height, 5);
    // Setting replaces the old contents, so a rectangle of zero width empties the region.
    KXGfxRegionSetRect(r, {2, 3, 0, 5});
    EXPECT_TRUE(KXGfxRegionIsEmpty(r));
    KXGfxRegionDestroy(r);
    KXGfxRegionDestroy(nullptr);
}

TEST(GfxRegion, IterationStopsAtFirstFalse)
{
    KXGfxRegion *r;
    ASSERT_TRUE(KXGfxRegionCreate(&r));
    KXGfxRegionAddRect(r, {0, 0, 2, 2});
    KXGfxRegionAddRect(r, {10, 10, 2, 2});
    int calls = 0;
    // The callback's false ends the iteration after the first of two rectangles and becomes the
    // result of the call.
    EXPECT_FALSE(KXGfxRegionIterate(
        r, [](void *n, const KXGfxIntRect &) { ++*static_cast<int *>(n); return false; }, &calls));
    EXPECT_EQ(calls, 1);
    // Band order: top to bottom.
    std::vector<KXGfxIntRect> rects = Rects(r);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0].y, 0);
    EXPECT_EQ(rects[1].y, 10);
    KXGfxRegionDestroy(r);
}

TEST(GfxRegion, TransformScales)
{
    KXGfxRegion *r, *t;
    ASSERT_TRUE(KXGfxRegionCreate(&r));
    KXGfxRegionAddRect(r, {1, 2, 3, 4});
    ASSERT_TRUE(KXGfxRegionTransform(r, KXGfxTransformMakeScale(2, 2), &t));
    EXPECT_EQ(Pixels(t), RectPixels({2, 4, 6, 8}));
    KXGfxRegionDestroy(t);

    // Two touching rectangles under 1.5: their rounded-out images leave no gap.
    KXGfxRegionSetRect(r, {0, 0, 3, 2});
    KXGfxRegionAddRect(r, {3, 0, 3, 3});
    ASSERT_TRUE(KXGfxRegionTransform(r, KXGfxTransformMakeScale(1.5f, 1.5f), &t));
    // The right edge 3 * 1.5 = 4.5 is rounded out to 5, and the bottom 2 * 1.5 is exactly 3.
    PixelSet expected = RectPixels({0, 0, 5, 3});
    // The left edge 4.5 is rounded down to 4 and the right one is 6 * 1.5 = 9, giving width 5; the
    // bottom 4.5 goes to 5. Both images hold column 4, which the result must cover only once.
    PixelSet right = RectPixels({4, 0, 5, 5});
    expected.insert(right.begin(), right.end());
    EXPECT_EQ(Pixels(t), expected);
    KXGfxRegionDestroy(t);
    KXGfxRegionDestroy(r);
}

TEST(GfxRegion, TransformRotatesByPixelCentres)
{
    KXGfxRegion *r, *t;
    ASSERT_TRUE(KXGfxRegionCreate(&r));
    KXGfxRegionAddRect(r, {0, 0, 10, 10});
    KXGfxTransform turn = KXGfxTransformMakeRotation(45);
    ASSERT_TRUE(KXGfxRegionTransform(r, turn, &t));
    // Brute force: a pixel belongs when its centre, turned back, lies in the square.
    KXGfxTransform back = KXGfxTransformInvert(turn);
    PixelSet expected;
    // The turned square has a diagonal of about 14.1, spanning x from -7.1 to 7.1 and y from 0 to
    // 14.1, so these loops enclose it.
    for (int y = -2; y < 16; y++)
        for (int x = -10; x < 10; x++) {
            KXGfxPoint p = KXGfxTransformPoint({x + 0.5f, y + 0.5f}, back);
            // Centres within 1e-3 of an edge are left out, because rounding may put them on either
            // side.
            if (p.x > 1e-3 && p.x < 10 - 1e-3 && p.y > 1e-3 && p.y < 10 - 1e-3)
                expected.insert({x, y});
        }
    PixelSet got = Pixels(t);
    // The region may hold a few more pixels than expected, namely those left out at the edges, but
    // none of the expected ones may be absent.
    EXPECT_GE(got.size(), expected.size());
    for (auto p : expected)
        EXPECT_TRUE(got.count(p)) << p.first << "," << p.second;
    // Area within a pixel row's worth of 100.
    EXPECT_NEAR(double(got.size()), 100.0, 8.0);
    KXGfxRegionDestroy(t);
    KXGfxRegionDestroy(r);
}

} // namespace
