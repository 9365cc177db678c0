// What an effect puts on a stack's window: its frames go onto the stack
// view's surface, which a window system shows when the window is flushed,
// and the window's opacity is kept beside the stack.
#include "objects/obj_stacksurface.h"

#include "foundation/fnd_memoryfailure.h"
#include "graphics/library/gfx_image.h"
#include "media/med_bitmap.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_stack.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_surface.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <unordered_map>

namespace {

// The alpha last given to each stack's window; the pixels themselves are
// the stack view's surface.
std::unordered_map<const KXStack *, uint8_t> &Opacities()
{
    static std::unordered_map<const KXStack *, uint8_t> opacities;
    return opacities;
}

}  // namespace

bool KXStackSurfaceIsAvailable(const KXStack *stack)
{
    return stack != nullptr && KXStackIsShown(stack);
}

bool KXStackSurfacePresent(KXStack *stack, KXGfxImage *image, int32_t x, int32_t y)
{
    KXGfxRaster from;
    if (!KXStackSurfaceIsAvailable(stack) || !KXGfxImageGetRaster(image, &from) || from.format == kKXGfxRasterAlpha)
        return false;
    KXWindowSurface *surface = stack->GetWindowSurface();
    KXGfxRaster to;
    KXGfxIntRect locked;
    if (surface == nullptr ||
        !surface->LockPixels(KXGfxIntRect{x, y, int32_t(from.width), int32_t(from.height)}, &to, &locked))
        return surface != nullptr;
    assert(locked.x >= x && locked.y >= y);
    for (uint32_t row = 0; row < to.height; row++) {
        const uint8_t *source = static_cast<const uint8_t *>(from.pixels) + size_t(locked.y - y + row) * from.stride +
                                size_t(locked.x - x) * 4;
        uint32_t *target = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(to.pixels) + size_t(row) * to.stride);
        for (uint32_t column = 0; column < to.width; column++) {
            uint32_t word;
            std::memcpy(&word, source + column * 4, 4);
            // An opaque image's alpha byte means nothing.
            target[column] = from.format == kKXGfxRasterOpaque ? word | 0xFF000000u : word;
        }
    }
    surface->UnlockPixels(locked, to);
    // A window system shows the area once the window is flushed.
    if (KXdisplay != nullptr)
        KXdisplay->SurfacePainted(stack, locked.x, locked.y, locked.width, locked.height);
    return true;
}

void KXStackSurfaceFlush(KXStack *stack)
{
    if (KXdisplay != nullptr && stack != nullptr && stack->window != nullptr)
        KXdisplay->Flush(KXWindowRef{0, reinterpret_cast<uintptr_t>(stack->window)});
}

void KXStackSurfaceSetAlpha(KXStack *stack, uint8_t alpha)
{
    assert(stack != nullptr);
    KXMemoryTry([&] { Opacities()[stack] = alpha; });
    if (KXdisplay != nullptr)
        KXdisplay->SetStackOpacity(stack, alpha);
}

uint8_t KXStackSurfaceGetAlpha(const KXStack *stack)
{
    auto found = Opacities().find(stack);
    return found != Opacities().end() ? found->second : 255;
}

namespace {

// The stack's own opacity in percent (its blend level field holds the
// opacity: 100 opaque).
uint8_t StackOpacity(const KXStack *stack)
{
    return uint8_t(std::min<uint32_t>(stack->blendLevel, 100));
}

}  // namespace

void KXStackSurfaceApplyOpacity(KXStack *stack)
{
    stack->windowBlendLevel = StackOpacity(stack);
    KXStackSurfaceSetAlpha(stack, uint8_t(uint32_t(stack->windowBlendLevel) * 255 / 100));
}

bool KXStackSurfaceOpacityChanged(const KXStack *stack)
{
    return stack->windowBlendLevel != StackOpacity(stack);
}

bool KXStackSurfaceGetRaster(const KXStack *stack, KXGfxRaster *raster)
{
    const KXWindowSurface *surface = stack->PeekWindowSurface();
    const KXBitmap *pixels = surface != nullptr ? surface->GetPixels() : nullptr;
    if (pixels == nullptr)
        return false;
    *raster = KXGfxRaster{kKXGfxRasterOpaque, pixels->width, pixels->height, pixels->stride, pixels->pixels};
    return true;
}

void KXStackSurfaceDrop(const KXStack *stack)
{
    Opacities().erase(stack);
}
