/*
 * Drives the path rasteriser with small hand-made and seeded random shapes and checks the coverage
 * it reports pixel by pixel. Commands and points in 256ths of a pixel go in, a sink of callbacks
 * writes the alphas into an 8-bit image, and the assertions read that image and the call counters.
 * The first tests expect exact values for fill rules, dashes, caps, clamping and the size of the
 * cell buffer. The later ones paint the same random path through the graphics library and compare
 * the two images within a tolerance. Tests release the paths they create.
 */
#include "graphics/pixels/pix_pathraster.h"

#include "graphics/draw/drw_vectorpath.h"
#include "tests/support/gfx_pixels.h"

#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_path.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// A sink that paints the reported alphas into an 8-bit image, counting calls.
struct AlphaSink {
    // Must stay the first member: the callbacks receive only a KXSpanSink pointer and cast it back
    // to the AlphaSink around it, which works only while both share one address.
    KXSpanSink sink;
    int32_t left = 0, top = 0, width = 0, height = 0;
    int32_t row = 0;
    int begins = 0, ends = 0, runs = 0;
    std::vector<uint8_t> image;

    AlphaSink(int32_t w, int32_t h, bool blit) : width(w), height(h), image(size_t(w) * h, 0)
    {
        sink.begin_rows = [](KXSpanSink *s, int32_t top) {
            AlphaSink *a = reinterpret_cast<AlphaSink *>(s);
            a->row = top;
            a->begins++;
        };
        // The row changes only here and in begin_rows, so runs land on the right line only if the
        // rasteriser reports its steps down through this call.
        sink.skip_rows = [](KXSpanSink *s, int32_t count) { reinterpret_cast<AlphaSink *>(s)->row += count; };
        sink.fill_run = [](KXSpanSink *s, int32_t start, int32_t end, uint8_t alpha) {
            AlphaSink *a = reinterpret_cast<AlphaSink *>(s);
            a->runs++;
            // The end is exclusive: a run from 1 to 3 sets columns 1 and 2.
            for (int32_t x = start; x < end; x++)
                a->Set(x, alpha);
        };
        sink.blit_span = [](KXSpanSink *s, int32_t start, int32_t end, const uint8_t *alphas) {
            AlphaSink *a = reinterpret_cast<AlphaSink *>(s);
            a->runs++;
            // The alphas are indexed from the start of the span, so column start reads alphas[0].
            for (int32_t x = start; x < end; x++)
                a->Set(x, alphas[x - start]);
        };
        // A null blit_span leaves fill_run as the one way to report coverage, so a test can run
        // with both values of blit and expect the same pixels.
        if (!blit)
            sink.blit_span = nullptr;
        sink.end_rows = [](KXSpanSink *s) { reinterpret_cast<AlphaSink *>(s)->ends++; };
    }
    void Set(int32_t x, uint8_t alpha)
    {
        // ASSERT_TRUE records the failure and returns before the write below, so a run outside the
        // image is never stored. It compiles only in a function returning void.
        ASSERT_TRUE(x >= 0 && x < width && row >= 0 && row < height) << x << "," << row;
        // Overwrites instead of adding: a pixel reported twice keeps the later alpha.
        image[size_t(row) * width + x] = alpha;
    }
    uint8_t At(int x, int y) const { return image[size_t(y) * width + x]; }
    KXGfxIntRect Clip() const { return {0, 0, width, height}; }
};

// Rectangles in 256ths of a pixel, as closed polygons.
std::vector<int32_t> Square(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The edge back to the first corner comes from the close command that Polygons adds. With
    // positive sizes the squares all turn the same way, so where two overlap the winding is 2, not
    // 0.
    return {x, y, x + w, y, x + w, y + h, x, y + h};
}

// Each ring is a flat list of x, y pairs. One square gives six commands (move, three lines, close,
// end) but only four points, since close and end carry none. The caller must release the returned
// path.
KXVectorPath *Polygons(const std::vector<std::vector<int32_t>> &rings)
{
    std::vector<uint8_t> commands;
    std::vector<int32_t> points;
    for (auto &ring : rings) {
        for (size_t i = 0; i < ring.size(); i += 2)
            commands.push_back(i == 0 ? kKXVectorPathMoveTo : kKXVectorPathLineTo);
        commands.push_back(kKXVectorPathClose);
        points.insert(points.end(), ring.begin(), ring.end());
    }
    commands.push_back(kKXVectorPathEnd);
    return KXVectorPathCreateFromData(commands.data(), uint32_t(commands.size()), points.data(),
                                      uint32_t(points.size() / 2));
}

void Fill(KXVectorPath *path, AlphaSink &sink, bool even_odd)
{
    EXPECT_EQ(KXRasteriserFill(path->commands, path->points, &sink.sink, sink.Clip(), even_odd), kKXRasterOK);
}

TEST(PathRaster, UnitSquareHalfSquareAndOverlaps)
{
    for (bool blit : {false, true}) {
        KXVectorPath *unit = Polygons({Square(256, 256, 256, 256)});
        AlphaSink a(4, 4, blit);
        Fill(unit, a, false);
        EXPECT_EQ(a.At(1, 1), 255);
        EXPECT_EQ(a.At(0, 1), 0);
        EXPECT_EQ(a.At(2, 1), 0);
        AlphaSink b(4, 4, blit);
        Fill(unit, b, true);
        EXPECT_EQ(b.At(1, 1), 255);
        KXVectorPathRelease(unit);

        // Spans x = 1 to 1.5 pixels, half of pixel (1, 0), which is reported as 128.
        KXVectorPath *half = Polygons({Square(256, 0, 128, 256)});
        AlphaSink c(4, 4, blit);
        Fill(half, c, false);
        EXPECT_EQ(c.At(1, 0), 128);
        KXVectorPathRelease(half);

        // The squares run from 0 to 3 and from 1 to 4 pixels. Pixel (2, 2) lies in both, so its
        // winding of 2 fills under the non-zero rule and stays empty under even-odd. Pixels (0, 0)
        // and (3, 3) lie in one square each.
        KXVectorPath *twice = Polygons({Square(0, 0, 768, 768), Square(256, 256, 768, 768)});
        AlphaSink d(5, 5, blit), e(5, 5, blit);
        Fill(twice, d, false);
        Fill(twice, e, true);
        EXPECT_EQ(d.At(2, 2), 255);
        EXPECT_EQ(e.At(2, 2), 0);
        EXPECT_EQ(e.At(0, 0), 255);
        EXPECT_EQ(e.At(3, 3), 255);
        KXVectorPathRelease(twice);
    }
}

TEST(PathRaster, ShortSubpathsAreDropped)
{
    const uint8_t commands[] = {1, 2, 1, 2, 2, 2, 5, 0};
    // The first two points are a diagonal from (0, 0) to (3, 3) pixels, the other four a unit
    // square at pixel (1, 0). Dropping the short subpath must still step over its two points, or
    // the square would be read from the wrong coordinates.
    const int32_t points[] = {0, 0, 768, 768, 256, 0, 512, 0, 512, 256, 256, 256};
    AlphaSink a(4, 4, false);
    EXPECT_EQ(KXRasteriserFill(commands, points, &a.sink, a.Clip(), false), kKXRasterOK);
    EXPECT_EQ(a.At(1, 0), 255);
    EXPECT_EQ(a.At(2, 2), 0);

    // Nothing with three points: only the row brackets are reported.
    const uint8_t line[] = {1, 2, 0};
    AlphaSink b(4, 4, false);
    EXPECT_EQ(KXRasteriserFill(line, points, &b.sink, b.Clip(), false), kKXRasterOK);
    EXPECT_EQ(b.begins, 1);
    EXPECT_EQ(b.ends, 1);
    EXPECT_EQ(b.runs, 0);
}

TEST(PathRaster, DashedLineMakesOneRingPerDash)
{
    const uint8_t commands[] = {1, 2, 0};
    const int32_t points[] = {0, 512, 20 * 256, 512};
    const uint8_t dashes[] = {4, 2};
    KXRasterStrokeStyle style = {1, 2, kKXRasterCapButt, kKXRasterJoinBevel, 4.0, 2, dashes};
    KXRasterPolygons polygons;
    ASSERT_EQ(KXRasteriserStrokePath(commands, points, style, 2 * 256, &polygons), kKXRasterOK);
    // Dashes of 4 with gaps of 2 along 20 pixels start at 0, 6, 12 and 18, hence four rings.
    ASSERT_EQ(polygons.count, 4u);
    // The last ring runs from x = 18 to 20 pixels.
    const int32_t *p = polygons.points;
    // Rings lie back to back with two integers per point, so stepping over ring k skips 2 *
    // counts[k] values.
    for (uint32_t k = 0; k + 1 < polygons.count; k++)
        p += 2 * polygons.counts[k];
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (uint32_t i = 0; i < polygons.counts[polygons.count - 1]; i++) {
        low = std::min(low, p[2 * i]);
        high = std::max(high, p[2 * i]);
    }
    // The fourth dash would reach 22 at full length but ends with the line at 20.
    EXPECT_EQ(low, 18 * 256);
    EXPECT_EQ(high, 20 * 256);
    KXRasterPolygonsFree(&polygons);

    // Only zeros would never advance: refused.
    const uint8_t zeros[] = {0, 0};
    style.dashes = zeros;
    EXPECT_EQ(KXRasteriserStrokePath(commands, points, style, 512, &polygons), kKXRasterFailed);
}

TEST(PathRaster, OpenStrokeWithoutCapFails)
{
    KXVectorPath *line = KXVectorPathCreateLine(1, 1, 10, 1, true);
    KXRasterPath *scaled = KXVectorPathScale(line, 1);
    // The scaled path stays usable after the path it was made from is released.
    KXVectorPathRelease(line);
    ASSERT_NE(scaled, nullptr);
    KXRasterStrokeStyle style = {0, 2, kKXRasterCapNone, kKXRasterJoinMiter, 4.0, 0, nullptr};
    AlphaSink a(12, 4, false);
    EXPECT_EQ(KXRasterPathStroke(scaled, &a.sink, a.Clip(), style), kKXRasterFailed);
    // The failure has to come before begin_rows, so the sink sees no half-finished drawing.
    EXPECT_EQ(a.begins, 0);
    // With both ends forced to butt caps the same stroke draws.
    style.flags = kKXRasterButtStart | kKXRasterButtEnd;
    EXPECT_EQ(KXRasterPathStroke(scaled, &a.sink, a.Clip(), style), kKXRasterOK);
    // These values put the centre line at y = 1.5: a width of 2 then covers 0.5 to 2.5, filling
    // row 1 and half of row 0.
    EXPECT_EQ(a.At(5, 1), 255);
    EXPECT_EQ(a.At(5, 0), 128);
    KXRasterPathRelease(scaled);
}

TEST(PathRaster, LargePathsGrowTheCellsAndGiveThemBack)
{
    // A zig-zag over 300 rows and 600 columns needs many more than 8192 cells.
    std::vector<int32_t> ring;
    // Each edge drops one row while crossing 600 columns, so it touches about 600 cells, and 300
    // such edges about 180,000.
    for (int i = 0; i < 300; i++) {
        ring.push_back((i % 2) * 600 * 256);
        ring.push_back(i * 256);
    }
    ring.push_back(0);
    ring.push_back(300 * 256);
    KXVectorPath *path = Polygons({ring});
    AlphaSink a(600, 301, true);
    Fill(path, a, true);
    // Growth for one large path must not last: the capacity is back at 8192 once the fill returns.
    EXPECT_EQ(KXRasterCellCapacity(), 8192u);
    uint32_t painted = 0;
    for (uint8_t v : a.image)
        painted += v != 0;
    // A loose floor: the shape averages 300 columns over 300 rows, an area of about 90,000 pixels.
    EXPECT_GT(painted, 1000u);
    KXVectorPathRelease(path);
}

TEST(PathRaster, APathBeyondTheCellBoundDrawsNothing)
{
    // A zig-zag of 300 edges, each 30,000 rows tall, covers about 9 million
    // cells, more than the buffer may ever hold (8,388,608).
    std::vector<int32_t> ring;
    for (int i = 0; i < 300; i++) {
        ring.push_back(i * 256);
        ring.push_back((i % 2) * 30000 * 256);
    }
    ring.push_back(0);
    ring.push_back(30000 * 256);
    KXVectorPath *huge = Polygons({ring});
    // Within 64 rows the edges would need only some 19,200 cells, so expecting a refusal means
    // that cells outside the clip count towards the bound too.
    AlphaSink refused(64, 64, true);
    // Fill would insist on kKXRasterOK; here the result is left open and the untouched sink shows
    // the refusal.
    KXRasteriserFill(huge->commands, huge->points, &refused.sink, refused.Clip(), false);
    EXPECT_EQ(refused.begins, 0);
    EXPECT_EQ(refused.runs, 0);
    EXPECT_EQ(KXRasterCellCapacity(), 8192u);
    KXVectorPathRelease(huge);
    // The buffer still serves the next path.
    KXVectorPath *square = Polygons({Square(0, 0, 4 * 256, 4 * 256)});
    AlphaSink after(8, 8, true);
    Fill(square, after, false);
    EXPECT_EQ(after.At(3, 3), 255);
    EXPECT_EQ(after.At(4, 4), 0);
    KXVectorPathRelease(square);
}

TEST(PathRaster, CoordinatesOutsideTheCellRangeAreClamped)
{
    // The x range is -1073741823 to 1073741824, about 4.19 million pixels each way, and the sum x
    // + w still fits in 32 bits. Vertically the shape covers rows 1 and 2, so row 0 stays empty.
    KXVectorPath *huge = Polygons({Square(-INT32_MAX / 2, 256, INT32_MAX, 512)});
    AlphaSink a(4, 4, false);
    Fill(huge, a, false);
    EXPECT_EQ(a.At(2, 1), 255);
    EXPECT_EQ(a.At(2, 0), 0);
    KXVectorPathRelease(huge);
}

// ---- against the graphics library --------------------------------------------------------

class PathRasterCrossCheck : public KXPixelContextTest {
protected:
    // The library's coverage of the path: alpha of white painted over
    // transparent pixels.
    std::vector<uint8_t> LibraryCoverage(KXVectorPath *path, bool fill, bool even_odd, float width, int32_t cap,
                                         int32_t join)
    {
        Make(kSize, kSize, 0);
        KXGfxPath *gfx = KXVectorPathToGfxPath(path);
        EXPECT_NE(gfx, nullptr);
        KXGfxContextSetFillRGBAColor(context, 1, 1, 1, 1);
        KXGfxContextSetStrokeRGBAColor(context, 1, 1, 1, 1);
        KXGfxContextSetShouldAntialias(context, true);
        KXGfxContextSetFillRule(context, even_odd ? 1 : 0);
        KXGfxContextSetStrokeWidth(context, width);
        KXGfxContextSetStrokeCapStyle(context, cap);
        KXGfxContextSetStrokeJoinStyle(context, join);
        KXGfxContextSetStrokeMiterLimit(context, 4);
        KXGfxContextBeginPath(context);
        KXGfxContextAddPath(context, gfx);
        if (fill)
            KXGfxContextFill(context);
        else
            KXGfxContextStroke(context);
        KXGfxPathRelease(gfx);
        std::vector<uint8_t> out;
        // The alpha sits in the top byte. The pixels keep their order, because ExpectAgree
        // compares both images index by index.
        for (uint32_t p : pixels)
            out.push_back(uint8_t(p >> 24));
        return out;
    }
    static const int kSize = 48;
};

// A random star-shaped ring around the canvas centre on the half-pixel grid
// that both readers see alike: vertices at increasing angles, some edges
// bent into cubics with their control points on rays between the vertices.
// Star-shaped rings never cross themselves, so every pixel's coverage is
// well defined for both rasterisers.
void AddStar(std::mt19937 &random, double low, double high, bool curves, std::vector<uint8_t> *commands,
             std::vector<int32_t> *points)
{
    // Gives 5 to 10 vertices.
    int n = 5 + int(random() % 6);
    auto at = [&](double angle) {
        double radius = low + (high - low) * double(random() % 1000) / 1000.0;
        // Rounds to half pixels around the centre (24, 24) of the 48-pixel canvas: 30.3 doubles to
        // 60.6, rounds to 61 and becomes 61 * 128 = 7808, which is 30.5 pixels.
        points->push_back(int32_t(std::lround((24 + radius * std::cos(angle)) * 2)) * 128);
        points->push_back(int32_t(std::lround((24 + radius * std::sin(angle)) * 2)) * 128);
    };
    double step = 2 * M_PI / n;
    for (int i = 0; i < n; i++) {
        double angle = i * step;
        // The first vertex has to be a move, so only later ones can end a cubic.
        if (i > 0 && curves && random() % 2 == 0) {
            commands->push_back(kKXVectorPathCubicTo);
            // Control points go in before the end point. With six vertices the step is 60 degrees,
            // so a curve ending at 120 has its controls at 80 and 100.
            at(angle - step * 2 / 3);
            at(angle - step / 3);
        } else {
            commands->push_back(i == 0 ? kKXVectorPathMoveTo : kKXVectorPathLineTo);
        }
        at(angle);
    }
    // Adds no end command, so that RandomPath can append a second ring to the same lists and end
    // them once.
    commands->push_back(kKXVectorPathClose);
}

KXVectorPath *RandomPath(std::mt19937 &random, bool curves, bool nested)
{
    std::vector<uint8_t> commands;
    std::vector<int32_t> points;
    AddStar(random, 12, 22, curves, &commands, &points);
    // The inner radius stays below 9 while straight outer edges come no nearer the centre than
    // about 12 * cos(36°) = 9.7 before rounding, so the rings do not cross. Both turn the same
    // way: even-odd leaves a hole, non-zero fills it.
    if (nested)
        AddStar(random, 3, 9, curves, &commands, &points);
    commands.push_back(kKXVectorPathEnd);
    return KXVectorPathCreateFromData(commands.data(), uint32_t(commands.size()), points.data(),
                                      uint32_t(points.size() / 2));
}

// A random open polyline for strokes, moving right at every step so that
// it never folds back over itself: where a stroke's outline overlaps itself
// the accumulated coverage of a partly covered pixel counts twice, which a
// sampling rasteriser does not do.
KXVectorPath *RandomPolyline(std::mt19937 &random)
{
    std::vector<uint8_t> commands;
    std::vector<int32_t> points;
    int n = 2 + int(random() % 4);
    int32_t x = 6, y = 24;
    for (int i = 0; i < n; i++) {
        commands.push_back(i == 0 ? kKXVectorPathMoveTo : kKXVectorPathLineTo);
        points.push_back(x * 256);
        points.push_back(y * 256);
        // With at most five points x reaches no more than 6 + 4 * 10 = 46, inside the canvas.
        x += 7 + int32_t(random() % 4);
        y = std::clamp(y + int32_t(random() % 17) - 8, 8, 40);
    }
    commands.push_back(kKXVectorPathEnd);
    return KXVectorPathCreateFromData(commands.data(), uint32_t(commands.size()), points.data(),
                                      uint32_t(points.size() / 2));
}

// Per-pixel agreement: at most `outliers` pixels beyond `tolerance`, and a
// small mean difference.
void ExpectAgree(const std::vector<uint8_t> &ours, const std::vector<uint8_t> &library, int tolerance,
                 size_t outliers, int round)
{
    double total = 0;
    size_t beyond = 0;
    for (size_t i = 0; i < ours.size(); i++) {
        int d = std::abs(int(ours[i]) - int(library[i]));
        total += d;
        beyond += d > tolerance ? 1 : 0;
    }
    EXPECT_LE(beyond, outliers) << "round " << round;
    // The mean catches small errors spread widely: two levels off on every pixel passes a
    // tolerance of 32 but fails here.
    EXPECT_LT(total / ours.size(), 1.5) << "round " << round;
}

TEST_F(PathRasterCrossCheck, FillsAgreeWithTheLibrary)
{
    // The fixed seed repeats the same shapes on every run, so a reported round can be reproduced.
    // Adding or reordering draws changes the shapes that follow.
    std::mt19937 random(141);
    for (int round = 0; round < 60; round++) {
        // Round 6, for example, is a nested star with straight edges, filled even-odd through
        // blit_span.
        KXVectorPath *path = RandomPath(random, round % 2 == 1, round % 4 >= 2);
        bool even_odd = round % 3 == 0;
        AlphaSink ours(kSize, kSize, round % 2 == 0);
        Fill(path, ours, even_odd);
        // No pixel may differ by more than 32. Width, cap and join are not used for a fill.
        ExpectAgree(ours.image, LibraryCoverage(path, true, even_odd, 0, 0, 0), 32, 0, round);
        KXVectorPathRelease(path);
    }
}

TEST_F(PathRasterCrossCheck, StrokesAgreeWithTheLibrary)
{
    std::mt19937 random(7141);
    for (int round = 0; round < 40; round++) {
        KXVectorPath *path = RandomPolyline(random);
        uint16_t width = uint16_t(2 + random() % 6);
        bool round_shape = round % 2 == 0;
        KXRasterStrokeStyle style = {0, width, uint16_t(round_shape ? kKXRasterCapRound : kKXRasterCapButt),
                                     uint16_t(round_shape ? kKXRasterJoinRound : kKXRasterJoinBevel), 4.0, 0, nullptr};
        KXRasterPath *scaled = KXVectorPathScale(path, 1);
        AlphaSink ours(kSize, kSize, true);
        EXPECT_EQ(KXRasterPathStroke(scaled, &ours.sink, ours.Clip(), style), kKXRasterOK);
        // Strokes get looser limits than fills: up to 6 of the 2304 pixels may differ by more than
        // 48.
        ExpectAgree(ours.image, LibraryCoverage(path, false, false, width, round_shape ? 1 : 0, round_shape ? 1 : 0),
                    48, 6, round);
        KXRasterPathRelease(scaled);
        KXVectorPathRelease(path);
    }
}

} // namespace
