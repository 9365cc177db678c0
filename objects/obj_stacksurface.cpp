// The stand-in for a stack's window without a window system: a block of
// device pixels per stack, kept beside the stack and let go with it.
#include "objects/obj_stacksurface.h"

#include "graphics/library/gfx_image.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_stack.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

namespace {

// What a window shows before anything was drawn on it.
const uint32_t kBlankPixel = 0xFFFFFFFFu;

struct KXStackSurface {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;  // width x height words, row by row
    uint8_t alpha = 255;
};

std::unordered_map<const KXStack *, KXStackSurface> &Surfaces()
{
    static std::unordered_map<const KXStack *, KXStackSurface> surfaces;
    return surfaces;
}

// The size of the stack's window in device pixels.
void WindowDeviceSize(const KXStack *stack, uint32_t *width, uint32_t *height)
{
    KXRectangle window = stack->GetStackRect();
    if (window.width == 0 || window.height == 0)
        window = stack->rect;
    float scale = stack->GetPixelScale() > 0 ? stack->GetPixelScale() : 1.0f;
    *width = uint32_t(std::ceil(window.width * scale));
    *height = uint32_t(std::ceil(window.height * scale));
}

// The stack's surface at the size of its window; its pixels start over
// when the window's size changed. Null when memory runs out or the size
// is out of range.
KXStackSurface *SurfaceFor(const KXStack *stack)
{
    uint32_t width, height;
    WindowDeviceSize(stack, &width, &height);
    if (width == 0 || height == 0 || width > kKXGfxMaximumDimension || height > kKXGfxMaximumDimension)
        return nullptr;
    KXStackSurface *surface;
    try {
        surface = &Surfaces()[stack];
        if (surface->width != width || surface->height != height) {
            surface->pixels.assign(size_t(width) * height, kBlankPixel);
            surface->width = width;
            surface->height = height;
        }
    } catch (const std::bad_alloc &) {
        Surfaces().erase(stack);
        return nullptr;
    }
    return surface;
}

}  // namespace

bool KXStackSurfaceIsAvailable(const KXStack *stack)
{
    return stack != nullptr && KXStackIsShown(stack);
}

bool KXStackSurfacePresent(KXStack *stack, KXGfxImage *image, int32_t x, int32_t y)
{
    KXGfxRaster raster;
    if (!KXStackSurfaceIsAvailable(stack) || !KXGfxImageGetRaster(image, &raster) || raster.format == kKXGfxRasterAlpha)
        return false;
    KXStackSurface *surface = SurfaceFor(stack);
    if (surface == nullptr)
        return false;
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(int64_t(x) + raster.width, surface->width);
    int64_t bottom = std::min<int64_t>(int64_t(y) + raster.height, surface->height);
    for (int64_t row = top; row < bottom; row++) {
        const uint8_t *from = static_cast<const uint8_t *>(raster.pixels) + size_t(row - y) * raster.stride +
                              size_t(left - x) * 4;
        uint32_t *to = surface->pixels.data() + size_t(row) * surface->width + size_t(left);
        for (int64_t column = 0; column < right - left; column++) {
            uint32_t word;
            std::memcpy(&word, from + column * 4, 4);
            // An opaque image's alpha byte means nothing.
            to[column] = raster.format == kKXGfxRasterOpaque ? word | 0xFF000000u : word;
        }
    }
    return true;
}

void KXStackSurfaceSetAlpha(KXStack *stack, uint8_t alpha)
{
    if (KXStackSurface *surface = KXStackSurfaceIsAvailable(stack) ? SurfaceFor(stack) : nullptr)
        surface->alpha = alpha;
}

uint8_t KXStackSurfaceGetAlpha(const KXStack *stack)
{
    auto found = Surfaces().find(stack);
    return found != Surfaces().end() ? found->second.alpha : 255;
}

bool KXStackSurfaceGetRaster(const KXStack *stack, KXGfxRaster *raster)
{
    auto found = Surfaces().find(stack);
    if (found == Surfaces().end() || found->second.pixels.empty())
        return false;
    KXStackSurface &surface = found->second;
    *raster = KXGfxRaster{kKXGfxRasterOpaque, surface.width, surface.height, surface.width * 4,
                          surface.pixels.data()};
    return true;
}

void KXStackSurfaceDrop(const KXStack *stack)
{
    Surfaces().erase(stack);
}
