// The engine's side of the cross-fade benchmark: dissolve frames of a
// 640x480 area, each drawn onto a 640x480 surface from the starting and
// target images as a playing effect draws them (the starting image whole,
// then the target at the frame's share). Prints "work best-ms" lines (the
// best time of a frame over the rounds) for run_bench.sh, which sets them
// beside Pillow's Image.blend of the same two pictures.
// Usage: gfx_visualeffect_bench ROUNDS
#include "graphics/gfx_visualeffect.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const uint32_t kWidth = 640, kHeight = 480;
const uint32_t kFrames = 50;  // frames per round, at shares 1/51 .. 50/51

// The two pictures: opaque position-coded gradients, the same the
// reference builds.
KXGfxImage *MakePicture(bool target)
{
    std::vector<uint32_t> words(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < kWidth; x++) {
            uint32_t r = target ? 224 : 32, g = (target ? x * 3 + 11 : x) & 0xFF, b = (target ? 255 - y : y) & 0xFF;
            words[size_t(y) * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    KXGfxRaster raster{kKXGfxRasterOpaque, kWidth, kHeight, kWidth * 4, words.data()};
    KXGfxImage *image = nullptr;
    if (!KXGfxImageCreateWithRasterCopy(raster, &image))
        return nullptr;
    return image;
}

// Milliseconds per frame over one round of kFrames frames.
double Round(KXGfxContext *surface, KXGfxImage *start, KXGfxImage *target)
{
    auto begin = std::chrono::steady_clock::now();
    for (uint32_t i = 1; i <= kFrames; i++) {
        KXEffectStep step{start, target, KXeffectdissolve, 0, KXRectangle{0, 0, kWidth, kHeight}, i, kFrames + 1};
        KXEffectRenderStep(surface, step);
    }
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - begin;
    return spent.count() / kFrames;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = std::max(1, argc > 1 ? std::atoi(argv[1]) : 1);
    KXGfxBlendModeTableCreate();
    KXGfxImage *start = MakePicture(false), *target = MakePicture(true);
    KXGfxContext *surface = nullptr;
    if (start == nullptr || target == nullptr || !KXGfxContextCreate(kWidth, kHeight, false, &surface)) {
        std::fprintf(stderr, "could not set up the pictures\n");
        return 1;
    }
    Round(surface, start, target);  // warm-up
    double best = 1e30;
    for (int i = 0; i < rounds; i++)
        best = std::min(best, Round(surface, start, target));
    if (!KXGfxContextIsValid(surface)) {
        std::fprintf(stderr, "the surface failed\n");
        return 1;
    }
    std::printf("dissolve-frame %.3f\n", best);
    KXGfxContextRelease(surface);
    KXGfxImageRelease(start);
    KXGfxImageRelease(target);
    KXGfxBlendModeTableRelease();
    return 0;
}
