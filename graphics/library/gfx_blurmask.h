// Alpha masks and their blur: three box passes per axis approximating a
// Gaussian, after an optional solid elliptical spread. Integer work on bytes.
#ifndef KX_GRAPHICS_LIBRARY_BLURMASK_H
#define KX_GRAPHICS_LIBRARY_BLURMASK_H

#include "graphics/library/gfx_foundation.h"

#include <cstddef>
#include <cstdint>

enum KXGfxMaskFormat : uint8_t { kKXGfxMaskBW = 0, kKXGfxMaskA8 = 1, kKXGfxMaskARGB32 = 2 };

// One byte of coverage per pixel (A8), bounds in device pixels. Images
// made here are malloc'ed and freed with KXGfxAlphaMaskFreeImage.
struct KXGfxAlphaMask {
    uint8_t *image;
    KXGfxIntBounds bounds;
    uint32_t row_bytes;
    uint8_t format;
};

// Bytes an A8 mask of the bounds needs; 0 when empty or too large.
size_t KXGfxAlphaMaskImageSize(const KXGfxIntBounds &bounds);
uint8_t *KXGfxAlphaMaskAllocImage(size_t size);
void KXGfxAlphaMaskFreeImage(uint8_t *image);

struct KXGfxAlphaMaskDescription {
    int32_t kind;  // 0 1-bit, 1 8-bit alpha, 2 32-bit
    int32_t x, y, width, height;
    void *pixels;  // malloc'ed; the mask takes them
};
bool KXGfxAlphaMaskCreate(const KXGfxAlphaMaskDescription &description, KXGfxAlphaMask **out);
void KXGfxAlphaMaskDestroy(KXGfxAlphaMask *mask);

// A new mask: the source blurred by rx, ry device pixels after a spread of
// the fractions fx, fy. A source without an image yields the bounds only.
bool KXGfxBlurMaskCreate(const KXGfxAlphaMask &source, float rx, float ry, float fx, float fy, KXGfxAlphaMask *out);
// Dilates width x height bytes into (width + 2sx) x (height + 2sy) bytes.
bool KXGfxMaskSpread(const uint8_t *source, size_t source_stride, uint8_t *destination, uint32_t sx, uint32_t sy,
                     uint32_t width, uint32_t height, uint32_t *out_width, uint32_t *out_height);
// One box pass of the radius over rows of `width` bytes; answers the output
// width (width + 2 * radius). With `transpose`, output column x of row y
// goes to x * height + y.
uint32_t KXGfxBoxBlurPass(uint32_t radius, const uint8_t *source, size_t source_stride, uint8_t *destination,
                          uint32_t width, uint32_t height, bool transpose);

#endif
