// Composites a 1920x1080 source over a destination with each ink of both
// banks, next to memcpy of the same bytes in the same run. Items are pixels,
// so the items-per-second column reads as pixels per second.
#include "graphics/pixels/pix_inkcombine.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const uint32_t kWidth = 1920, kHeight = 1080;

struct Frames {
    std::vector<uint32_t> source, destination;
    Frames() : source(kWidth * kHeight), destination(kWidth * kHeight)
    {
        std::mt19937 random(1);
        for (uint32_t &p : source) {
            uint32_t a = random() % 256;
            p = a << 24 | (random() % (a + 1)) << 16 | (random() % (a + 1)) << 8 | (random() % (a + 1));
        }
        for (uint32_t &p : destination)
            p = 0xFF000000u | (random() & 0xFFFFFF);
    }
};

Frames &SharedFrames()
{
    static Frames frames;
    return frames;
}

void Memcpy(benchmark::State &state)
{
    Frames &f = SharedFrames();
    for (auto _ : state) {
        std::memcpy(f.destination.data(), f.source.data(), f.source.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

void Combine(benchmark::State &state)
{
    Frames &f = SharedFrames();
    KXInkCombiner combiner = KXInkCombiners[state.range(0)];
    std::vector<uint32_t> destination = f.destination;
    for (auto _ : state) {
        combiner(destination.data(), kWidth * 4, f.source.data(), kWidth * 4, kWidth, kHeight, 255);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

int RegisterAll()
{
    benchmark::RegisterBenchmark("memcpy", Memcpy)->Unit(benchmark::kMillisecond);
    for (int entry = 0; entry < 2 * kKXInkCount; entry++) {
        std::string name = std::string(entry < kKXInkCount ? "bank1/" : "bank2/") + KXInkNames[entry % kKXInkCount];
        benchmark::RegisterBenchmark(name.c_str(), Combine)->Arg(entry)->Unit(benchmark::kMillisecond);
    }
    return 0;
}
const int registered = RegisterAll();

} // namespace

BENCHMARK_MAIN();
