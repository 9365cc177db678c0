// Painting through the graphics library against the same work done with
// plain Cairo calls, into a 1920x1080 surface: 10,000 random antialiased
// paths and 10,000 rectangles, with source over, a legacy blend and a
// gradient. Read the ratios of library to Cairo within one run.
#include "graphics/library/gfx_contextpaint.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <random>
#include <vector>

namespace {

// Times filling one fixed list of random shapes, once through the library's context and once
// through Cairo. LibraryDraw and CairoDraw take the same two choices, path or rectangle and kind
// of paint, and go through the shapes in the same order with matching colours and gradient stops.
// Each one draws into its own pixel array, which must outlive the context or surface made on it.
// The small functions at the end bind the choices so that each combination can be registered under
// its own name.
const int kWidth = 1920, kHeight = 1080, kShapes = 10000;

// The box serves as the rectangle and as the extent of the gradient; the four points are the
// start, the two control points and the end of the path's curve. The colour is held as 0xAARRGGBB.
struct Shape {
    float x, y, w, h;
    KXGfxPoint p[4];
    uint32_t color;
};

const std::vector<Shape> &Shapes()
{
    static std::vector<Shape> shapes = [] {
        std::mt19937 random(42);
        // Corners stay 100 short of the right and bottom edges and sizes go up to 100, so the
        // shapes lie within the surface and little or no work is lost to clipping.
        std::uniform_real_distribution<float> px(0, kWidth - 100), py(0, kHeight - 100), size(4, 100);
        std::uniform_int_distribution<uint32_t> color(0, 0xFFFFFF);
        std::vector<Shape> list;
        for (int i = 0; i < kShapes; i++) {
            Shape s;
            s.x = px(random);
            s.y = py(random);
            s.w = size(random);
            s.h = size(random);
            for (KXGfxPoint &p : s.p)
                p = {s.x + size(random), s.y + size(random)};
            // Alpha is forced to full, so the solid fills are opaque on both sides; both loops
            // read only the lower 24 bits.
            s.color = 0xFF000000u | color(random);
            list.push_back(s);
        }
        return list;
    }();
    return shapes;
}

// The legacy blend is handled only in LibraryDraw; CairoDraw tells just gradient from solid, which
// is why the legacy runs have no Cairo partner.
enum Paint { kSourceOver, kLegacy, kGradient };

void LibraryDraw(benchmark::State &state, bool paths, Paint paint)
{
    // Created before the context and released after it, outside the timed loop.
    KXGfxBlendModeTableCreate();
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    KXGfxContext *context = nullptr;
    KXGfxContextCreateWithPixels(kWidth, kHeight, kWidth * 4, pixels.data(), true, &context);
    KXGfxContextSetShouldAntialias(context, true);
    if (paint == kLegacy)
        KXGfxContextSetBlendMode(context, 34);
    float offsets[2] = {0, 1};
    uint32_t colors[2] = {0xFF000000u, 0xFF3080F0u};
    for (auto _ : state) {
        for (const Shape &s : Shapes()) {
            // Paint is set again for each shape, so its cost is part of the measurement. The
            // gradient is placed by the shape's own size and corner. A solid colour is split into
            // parts from 0 to 1: 0xFF336699 gives 0.2, 0.4 and 0.6.
            if (paint == kGradient)
                KXGfxContextSetFillGradient(context, 0, offsets, colors, 2, false, false, 1,
                                            {s.w, 0, 0, s.h, s.x, s.y}, 0);
            else
                KXGfxContextSetFillRGBAColor(context, ((s.color >> 16) & 0xFF) / 255.0f,
                                             ((s.color >> 8) & 0xFF) / 255.0f, (s.color & 0xFF) / 255.0f, 1);
            // The curve is followed by a line to the lower left corner of the box and then closed,
            // so the outline has one curved and two straight sides.
            if (paths) {
                KXGfxContextMoveTo(context, s.p[0].x, s.p[0].y);
                KXGfxContextCubicTo(context, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y);
                KXGfxContextLineTo(context, s.x, s.y + s.h);
                KXGfxContextCloseSubpath(context);
            } else {
                KXGfxContextAddRectangle(context, s.x, s.y, s.w, s.h);
            }
            KXGfxContextFill(context);
        }
    }
    // Checked once after the loop, so the test costs no measured time, and a context that failed
    // midway is reported as an error instead of a fast result.
    if (!KXGfxContextIsValid(context))
        state.SkipWithError("context became invalid");
    KXGfxContextRelease(context);
    KXGfxBlendModeTableRelease();
}

void CairoDraw(benchmark::State &state, bool paths, Paint paint)
{
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFFFFFFFFu);
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t *cr = cairo_create(surface);
    for (auto _ : state) {
        for (const Shape &s : Shapes()) {
            cairo_pattern_t *gradient = nullptr;
            if (paint == kGradient) {
                // Both ends have the same y, so the colour changes only from left to right across
                // the box. The stops are the same black and 0x3080F0 as in LibraryDraw.
                gradient = cairo_pattern_create_linear(s.x, s.y, s.x + s.w, s.y);
                cairo_pattern_add_color_stop_rgb(gradient, 0, 0, 0, 0);
                cairo_pattern_add_color_stop_rgb(gradient, 1, 0x30 / 255.0, 0x80 / 255.0, 0xF0 / 255.0);
                cairo_set_source(cr, gradient);
            } else {
                cairo_set_source_rgb(cr, ((s.color >> 16) & 0xFF) / 255.0, ((s.color >> 8) & 0xFF) / 255.0,
                                     (s.color & 0xFF) / 255.0);
            }
            if (paths) {
                cairo_move_to(cr, s.p[0].x, s.p[0].y);
                cairo_curve_to(cr, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y, s.p[3].x, s.p[3].y);
                cairo_line_to(cr, s.x, s.y + s.h);
                cairo_close_path(cr);
            } else {
                cairo_rectangle(cr, s.x, s.y, s.w, s.h);
            }
            cairo_fill(cr);
            // The context keeps its own reference to the pattern while it is the source, so
            // dropping this one after the fill is enough; without it one pattern a shape would be
            // leaked.
            if (gradient != nullptr)
                cairo_pattern_destroy(gradient);
        }
    }
    // The surface reads and writes the vector's memory directly, so both are released before the
    // vector goes at the end of the function.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void BM_LibraryPathsSourceOver(benchmark::State &s) { LibraryDraw(s, true, kSourceOver); }
void BM_CairoPathsSourceOver(benchmark::State &s) { CairoDraw(s, true, kSourceOver); }
void BM_LibraryRectsSourceOver(benchmark::State &s) { LibraryDraw(s, false, kSourceOver); }
void BM_CairoRectsSourceOver(benchmark::State &s) { CairoDraw(s, false, kSourceOver); }
void BM_LibraryPathsLegacyBlend(benchmark::State &s) { LibraryDraw(s, true, kLegacy); }
void BM_LibraryRectsLegacyBlend(benchmark::State &s) { LibraryDraw(s, false, kLegacy); }
void BM_LibraryPathsGradient(benchmark::State &s) { LibraryDraw(s, true, kGradient); }
void BM_CairoPathsGradient(benchmark::State &s) { CairoDraw(s, true, kGradient); }
void BM_LibraryRectsGradient(benchmark::State &s) { LibraryDraw(s, false, kGradient); }
void BM_CairoRectsGradient(benchmark::State &s) { CairoDraw(s, false, kGradient); }

// One iteration draws all 10,000 shapes, hence milliseconds: a result of 5 ms means half a
// microsecond a shape.
BENCHMARK(BM_LibraryPathsSourceOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoPathsSourceOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryRectsSourceOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoRectsSourceOver)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryPathsLegacyBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryRectsLegacyBlend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryPathsGradient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoPathsGradient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryRectsGradient)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoRectsGradient)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
