// Composites a 1920x1080 source over a destination with each ink of both
// banks, next to memcpy of the same bytes and pixman's operators on the same
// pixels in the same run. Items are pixels, so the items-per-second column
// reads as pixels per second. Each ink's name carries the pixman operator
// nearest to its formula ("bank1/blendPlus~add"); pix_inkcombine_ratios.py
// runs the program and prints each ink's time over that operator's.
//
// With --side NAME [--frames N] the program instead composites N frames
// (300 by default) with that one case ("bank1/transparent",
// "pixman/over", "memcpy") and exits, so that each side can be timed as a
// whole process against the other.
#include "graphics/pixels/pix_inkcombine.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Composites `frames` frames with the case named `side`; false when there is
// no such case.
bool RunSide(const std::string &side, int frames)
{
    Frames &f = SharedFrames();
    std::vector<uint32_t> destination = f.destination;
    auto start = std::chrono::steady_clock::now();
    if (side == "memcpy") {
        for (int i = 0; i < frames; i++)
            std::memcpy(destination.data(), f.source.data(), f.source.size() * 4);
    } else if (side.compare(0, 7, "pixman/") == 0) {
        size_t i = 0;
        while (i < sizeof kOperators / sizeof kOperators[0] && side.substr(7) != kOperators[i].name)
            i++;
        if (i == sizeof kOperators / sizeof kOperators[0])
            return false;
        pixman_image_t *source =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, f.source.data(), kWidth * 4);
        pixman_image_t *target =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, destination.data(), kWidth * 4);
        for (int frame = 0; frame < frames; frame++)
            pixman_image_composite32(kOperators[i].op, source, nullptr, target, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        pixman_image_unref(source);
        pixman_image_unref(target);
    } else {
        int entry = 0;
        while (entry < 2 * kKXInkCount && side != std::string(entry < kKXInkCount ? "bank1/" : "bank2/") +
                                                      KXInkNames[entry % kKXInkCount])
            entry++;
        if (entry == 2 * kKXInkCount)
            return false;
        for (int frame = 0; frame < frames; frame++)
            KXInkCombiners[entry](destination.data(), kWidth * 4, f.source.data(), kWidth * 4, kWidth, kHeight, 255);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The checksum keeps the work from being optimised away.
    uint32_t sum = 0;
    for (uint32_t p : destination)
        sum = sum * 31 + p;
    std::printf("%s: %d frames, %.3f ms a frame, checksum %08x\n", side.c_str(), frames, seconds * 1000 / frames,
                sum);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--side") == 0) {
        int frames = argc >= 5 && std::strcmp(argv[3], "--frames") == 0 ? std::atoi(argv[4]) : 300;
        if (frames <= 0 || !RunSide(argv[2], frames)) {
            std::fprintf(stderr, "usage: %s --side NAME [--frames N], NAME as the benchmarks are named\n", argv[0]);
            return 2;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
