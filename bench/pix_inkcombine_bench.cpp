// Composites a 1920x1080 source over a destination with each ink of both
// banks, next to memcpy of the same bytes and pixman's operators on the same
// pixels in the same run. Items are pixels, so the items-per-second column
// reads as pixels per second. Each ink's name carries the pixman operator
// nearest to its formula ("bank1/blendPlus~add"); pix_inkcombine_ratios.py
// runs the program and prints each ink's time over that operator's.
#include "graphics/pixels/pix_inkcombine.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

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
    // Into a copy: the shared destination keeps its opaque pixels for the
    // runs that follow.
    std::vector<uint32_t> destination = f.destination;
    for (auto _ : state) {
        std::memcpy(destination.data(), f.source.data(), f.source.size() * 4);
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

// pixman's operators, by the names the inks are matched with.
struct PixmanOperator {
    const char *name;
    pixman_op_t op;
};
const PixmanOperator kOperators[] = {
    {"src", PIXMAN_OP_SRC},           {"over", PIXMAN_OP_OVER},         {"add", PIXMAN_OP_ADD},
    {"clear", PIXMAN_OP_CLEAR},       {"over_reverse", PIXMAN_OP_OVER_REVERSE},
    {"in", PIXMAN_OP_IN},             {"in_reverse", PIXMAN_OP_IN_REVERSE},
    {"out", PIXMAN_OP_OUT},           {"out_reverse", PIXMAN_OP_OUT_REVERSE},
    {"atop", PIXMAN_OP_ATOP},         {"atop_reverse", PIXMAN_OP_ATOP_REVERSE},
    {"xor", PIXMAN_OP_XOR},           {"multiply", PIXMAN_OP_MULTIPLY}, {"screen", PIXMAN_OP_SCREEN},
    {"overlay", PIXMAN_OP_OVERLAY},   {"darken", PIXMAN_OP_DARKEN},     {"lighten", PIXMAN_OP_LIGHTEN},
    {"color_dodge", PIXMAN_OP_COLOR_DODGE}, {"color_burn", PIXMAN_OP_COLOR_BURN},
    {"hard_light", PIXMAN_OP_HARD_LIGHT},   {"soft_light", PIXMAN_OP_SOFT_LIGHT},
    {"difference", PIXMAN_OP_DIFFERENCE},   {"exclusion", PIXMAN_OP_EXCLUSION},
};

// The pixman operator nearest to each ink's formula: the same operator
// where the ink's formula is one of pixman's, else source over for the
// inks that mix the source in by its alpha.
const char *const kNearest[kKXInkCount] = {
    "over", "over", "over", "over", "over", "over", "over", "over", "over", "over",
    "over", "over", "over", "over", "over", "over", "over", "over", "over", "over",
    "over", "over", "over", "over", "over", "over", "clear", "src", "src", "over",
    "over_reverse", "in", "in_reverse", "out", "out_reverse", "atop", "atop_reverse", "xor", "add", "multiply",
    "screen", "overlay", "darken", "lighten", "color_dodge", "color_burn", "hard_light", "soft_light",
    "difference", "exclusion",
};

void Pixman(benchmark::State &state)
{
    Frames &f = SharedFrames();
    std::vector<uint32_t> destination = f.destination;
    pixman_image_t *source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, f.source.data(), kWidth * 4);
    pixman_image_t *target =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, destination.data(), kWidth * 4);
    pixman_op_t op = kOperators[state.range(0)].op;
    for (auto _ : state) {
        pixman_image_composite32(op, source, nullptr, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(source);
    pixman_image_unref(target);
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}

int RegisterAll()
{
    benchmark::RegisterBenchmark("memcpy", Memcpy)->Unit(benchmark::kMillisecond);
    for (size_t i = 0; i < sizeof kOperators / sizeof kOperators[0]; i++)
        benchmark::RegisterBenchmark((std::string("pixman/") + kOperators[i].name).c_str(), Pixman)
            ->Arg(int64_t(i))
            ->Unit(benchmark::kMillisecond);
    for (int entry = 0; entry < 2 * kKXInkCount; entry++) {
        std::string name = std::string(entry < kKXInkCount ? "bank1/" : "bank2/") + KXInkNames[entry % kKXInkCount] +
                           "~" + kNearest[entry % kKXInkCount];
        benchmark::RegisterBenchmark(name.c_str(), Combine)->Arg(entry)->Unit(benchmark::kMillisecond);
    }
    return 0;
}
const int registered = RegisterAll();

} // namespace

BENCHMARK_MAIN();
