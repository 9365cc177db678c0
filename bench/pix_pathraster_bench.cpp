// The engine's software path rasteriser against the graphics library: both
// fill the same 10,000 random antialiased quadrilaterals over 1920x1080. Our
// sink writes each run's alpha into an 8-bit mask; the library paints white
// into ARGB pixels. Read the ratio within one run.
#include "graphics/draw/drw_vectorpath.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_path.h"
#include "graphics/pixels/pix_pathraster.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

const int kWidth = 1920, kHeight = 1080, kPaths = 10000;

// The list is built on the first call and kept for the whole process. The generator has a fixed
// seed, so both benchmarks fill the same shapes, and so does every later run.
const std::vector<KXVectorPath *> &Paths()
{
    static std::vector<KXVectorPath *> paths = [] {
        std::mt19937 random(141);
        // Coordinates are pixels times 256. An origin lies at most at 1820 * 256 across and a
        // corner adds at most 100 * 256, so x ends at 1920 * 256 and no shape leaves the frame.
        std::uniform_int_distribution<int32_t> px(0, (kWidth - 100) * 256), py(0, (kHeight - 100) * 256),
            size(4 * 256, 100 * 256);
        std::vector<KXVectorPath *> list;
        const uint8_t commands[] = {1, 2, 2, 2, 5, 0};
        for (int i = 0; i < kPaths; i++) {
            int32_t x = px(random), y = py(random);
            int32_t points[8];
            for (int k = 0; k < 4; k++) {
                points[2 * k] = x + size(random);
                points[2 * k + 1] = y + size(random);
            }
            list.push_back(KXVectorPathCreateFromData(commands, 6, points, 4));
        }
        return list;
    }();
    return paths;
}

// The callbacks get a KXSpanSink pointer and cast it back to MaskSink, so `sink` must stay the
// first member.
struct MaskSink {
    KXSpanSink sink;
    std::vector<uint8_t> mask;
    int32_t row = 0;
    MaskSink() : mask(size_t(kWidth) * kHeight)
    {
        sink.begin_rows = [](KXSpanSink *s, int32_t top) { reinterpret_cast<MaskSink *>(s)->row = top; };
        sink.skip_rows = [](KXSpanSink *s, int32_t n) { reinterpret_cast<MaskSink *>(s)->row += n; };
        // The run covers start up to but not including end. In row 2, a run from 10 to 14 sets
        // bytes 3850 to 3853. A zero alpha leaves the mask as it was.
        sink.fill_run = [](KXSpanSink *s, int32_t start, int32_t end, uint8_t alpha) {
            MaskSink *m = reinterpret_cast<MaskSink *>(s);
            if (alpha != 0)
                std::memset(&m->mask[size_t(m->row) * kWidth + size_t(start)], alpha, size_t(end - start));
        };
        sink.blit_span = nullptr;
        sink.end_rows = [](KXSpanSink *) {};
    }
};

void Rasteriser(benchmark::State &state)
{
    MaskSink sink;
    const KXGfxIntRect clip = {0, 0, kWidth, kHeight};
    for (auto _ : state)
        for (KXVectorPath *path : Paths())
            KXRasteriserFill(path->commands, path->points, &sink.sink, clip, false);
    state.SetItemsProcessed(int64_t(state.iterations()) * kPaths);
}

void Library(benchmark::State &state)
{
    // The blend mode table is created before the context and released after it, so it exists for
    // the context's whole life.
    KXGfxBlendModeTableCreate();
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    KXGfxContext *context = nullptr;
    KXGfxContextCreateWithPixels(kWidth, kHeight, kWidth * 4, pixels.data(), true, &context);
    KXGfxContextSetFillRGBAColor(context, 1, 1, 1, 1);
    KXGfxContextSetShouldAntialias(context, true);
    // Paths are converted before the timed loop, so only the filling is measured. Each converted
    // path is owned here and released after the loop.
    std::vector<KXGfxPath *> converted;
    for (KXVectorPath *path : Paths())
        converted.push_back(KXVectorPathToGfxPath(path));
    for (auto _ : state)
        for (KXGfxPath *path : converted)
            KXGfxContextFillPath(context, path);
    for (KXGfxPath *path : converted)
        KXGfxPathRelease(path);
    KXGfxContextRelease(context);
    KXGfxBlendModeTableRelease();
    state.SetItemsProcessed(int64_t(state.iterations()) * kPaths);
}

BENCHMARK(Rasteriser)->Unit(benchmark::kMillisecond);
BENCHMARK(Library)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
