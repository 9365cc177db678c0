// Arbitrary bytes played as a picture stored as a Windows metafile: the
// engine's own checks (what is playable, an enhanced metafile's size from
// its bounds), then the metafile module and the libraries behind it
// (placeable metafiles and enhanced ones), drawn onto a small canvas the
// way a picture draws on a card and the clipboard reads one. Every answer
// is success or failure; the canvas around the destination stays as it
// was.
#include "graphics/library/gfx_context.h"
#include "platform/windows/win_metafile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const uint32_t kCanvasWidth = 64, kCanvasHeight = 48;
// The marker the canvas is filled with: what lies outside the
// destination must keep it.
const uint32_t kMarker = 0xFF102030u;

// Plays the bytes into a destination of the size on a fresh canvas.
void Play(const uint8_t *data, size_t size, uint16_t width, uint16_t height)
{
    std::vector<uint32_t> pixels(size_t(kCanvasWidth) * kCanvasHeight, kMarker);
    KXGfxContext *context = nullptr;
    if (!KXGfxContextCreateWithPixels(kCanvasWidth, kCanvasHeight, 4 * kCanvasWidth, pixels.data(), true, &context))
        abort();
    const int16_t left = 2, top = 3;
    KXMetafileDraw(context, data, size, KXRectangleClamped(left, top, width, height));
    KXGfxContextRelease(context);
    for (uint32_t y = 0; y < kCanvasHeight; y++)
        for (uint32_t x = 0; x < kCanvasWidth; x++) {
            bool inside = x >= uint32_t(left) && x < uint32_t(left) + width && y >= uint32_t(top) &&
                          y < uint32_t(top) + height;
            if (!inside && pixels[size_t(y) * kCanvasWidth + x] != kMarker)
                abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x100000)
        return 0;
    bool playable = KXMetafileIsPlayable(data, size);
    uint32_t width = 0, height = 0;
    if (KXMetafileEnhancedSize(data, size, &width, &height)) {
        if (!playable || width == 0 || height == 0 || width > 8192 || height > 8192)
            abort();
        // Its own size, as the clipboard plays it, when that fits the
        // canvas.
        if (width <= kCanvasWidth - 2 && height <= kCanvasHeight - 3)
            Play(data, size, uint16_t(width), uint16_t(height));
    }
    if (playable)
        Play(data, size, 40, 30);
    return 0;
}
