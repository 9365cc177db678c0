// The path from "this area of the stack changed" to new pixels in its
// window: the update region in window coordinates, the flush run by the
// main loop's redraw pass, and the painting of the window's surface,
// directly or through the tile cache.
#include "objects/obj_stack.h"

#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_region.h"
#include "graphics/library/gfx_tilecache.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "media/med_bitmap.h"
#include "media/med_player.h"
#include "objects/obj_card.h"
#include "objects/obj_screen.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_stacksurface.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_surface.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

KXGfxIntRect ToIntRect(const KXRectangle &r)
{
    return KXGfxIntRect{r.x, r.y, r.width, r.height};
}

// The window rectangle (whole window units) that covers a device area.
KXRectangle DeviceToWindow(const KXGfxIntRect &r, float scale)
{
    // Edges round outward so that no device pixel of the area is left out. At scale 1.5, a device
    // area with x 1 and width 1 spans 0.67 to 1.33 window units and becomes the window span 0 to
    // 2.
    double left = std::floor(r.x / double(scale));
    double top = std::floor(r.y / double(scale));
    double right = std::ceil((double(r.x) + r.width) / scale);
    double bottom = std::ceil((double(r.y) + r.height) / scale);
    return KXRectangleFromEdges(int64_t(left), int64_t(top), int64_t(right), int64_t(bottom));
}

// Paints one rectangle of a surface by drawing the stack into it.
struct KXSurfacePainter {
    KXStack *stack;
    KXWindowSurface *surface;
    bool failed;
};

// Callback for KXGfxRegionIterate in RedrawSurface: user is the KXSurfacePainter, and area is one
// rectangle of the region in device pixels.
bool PaintRect(void *user, const KXGfxIntRect &area)
{
    auto *painter = static_cast<KXSurfacePainter *>(user);
    KXGfxIntRect locked;
    KXGfxContext *context = painter->surface->LockGraphics(area, &locked);
    if (context == nullptr) {
        painter->failed = true;
        return true;
    }
    float scale = painter->stack->GetPixelScale();
    // RenderView works in window units, so the pixel scale goes onto the context first and its
    // drawing lands on device pixels.
    KXGfxContextScale(context, scale, scale);
    // The area to draw comes from locked, the rectangle the surface really handed out, not from
    // the one asked for.
    painter->stack->RenderView(context, DeviceToWindow(locked, scale));
    painter->surface->UnlockGraphics(context, locked);
    return true;
}

}  // namespace

uint32_t KXStack::GetDeviceWidth() const
{
    // Rounds up so that a partly covered last pixel still belongs to the surface: a width of 101
    // at pixel scale 1.25 is 126.25 and gives 127.
    return uint32_t(std::ceil(view.stackRect.width * double(view.pixelScale)));
}

uint32_t KXStack::GetDeviceHeight() const
{
    return uint32_t(std::ceil(view.stackRect.height * double(view.pixelScale)));
}

// ---- the update region ----------------------------------------------------------------------

void KXStack::InvalidateRect(const KXRectangle &r)
{
    // Open stacks, and menus while they are up, are on screen.
    bool open = KXstacklist.Contains(this) || ((kindBits & KXstackkindmenu) != 0 && openCount != 0);
    // A closed or hidden stack, or one without a card, records nothing here. UpdateView and
    // SetStackRect go through AddUpdateAll instead, whose first rectangle does not depend on this
    // test.
    if (!open || (flags & KXobjectflagvisible) == 0 || currentCard == nullptr)
        return;
    // The order matters: viewRect is in stack coordinates after scrolling but before the view
    // transform. So the rectangle is scrolled, cut to what the view shows, and only then turned
    // into window coordinates.
    KXRectangle shown = KXRectangleIntersect(KXRectangleTransform(r, GetScrollTransform()), view.viewRect);
    if (KXRectangleIsEmpty(shown))
        return;
    AddUpdateRect(KXRectangleTransform(shown, GetBaseViewTransform()));
}

void KXStack::AddUpdateRect(const KXRectangle &r)
{
    // Here r is in window coordinates with the origin at the window's top left. In a 400 by 300
    // window, {390, -10, 50, 50} is cut to {390, 0, 10, 40}.
    KXRectangle cut = KXRectangleIntersect(r, KXRectangle{0, 0, view.stackRect.width, view.stackRect.height});
    if (KXRectangleIsEmpty(cut))
        return;
    // The region is made on first use and again after ClearUpdateRegion.
    if (view.updateRegion == nullptr && !KXGfxRegionCreate(&view.updateRegion))
        return;
    if (!KXGfxRegionAddRect(view.updateRegion, ToIntRect(cut)))
        return;
    // Set only once the region holds the rectangle, since FlushPendingUpdates paints from that
    // region.
    view.updatePending = true;
    KXScreenRequestRedraw();
}

void KXStack::AddUpdateAll()
{
    // Covers the whole window, including parts the card's rectangle does not reach. RedrawAll then
    // drops the cached tiles as well.
    AddUpdateRect(KXRectangle{0, 0, view.stackRect.width, view.stackRect.height});
    RedrawAll();
}

void KXStack::RedrawAll()
{
    // The tiles go first, otherwise the next redraw could composite old pixels from the cache.
    FlushTileCache();
    if (currentCard != nullptr)
        InvalidateRect(currentCard->rect);
}

void KXStack::ClearUpdateRegion()
{
    KXGfxRegionDestroy(view.updateRegion);
    // A null pointer makes the next AddUpdateRect create a new region.
    view.updateRegion = nullptr;
    view.updatePending = false;
}

// ---- flushing -------------------------------------------------------------------------------

void KXStack::SyncWindow()
{
    if ((state & KXstackstatetitlechanged) != 0)
        UpdateWindowTitle();
    // Without a window the applied level stays different from the stack's, so the opacity is still
    // applied by a later pass that finds a window.
    if (window != nullptr && KXStackSurfaceOpacityChanged(this))
        KXStackSurfaceApplyOpacity(this);
    FlushPendingUpdates();
}

void KXStack::FlushPendingUpdates()
{
    // SetStackRect leaves this flag when a shown window's rectangle changes while the screen is
    // held. Marking an update as well carries the flush past the test below.
    if (view.reshapePending) {
        // The window takes the stack rectangle; its whole content shows.
        ApplyPendingReshape();
        view.updatePending = true;
    }
    if (!view.updatePending)
        return;
    view.updatePending = false;
    if (view.updateRegion != nullptr) {
        RedrawWindow(view.updateRegion);
        // Emptied rather than destroyed, so the next AddUpdateRect can add to the same region.
        KXGfxRegionSetEmpty(view.updateRegion);
    }
}

void KXStack::RedrawWindow(const KXGfxRegion *region)
{
    // This must be worked out before GetWindowSurface, which creates or resizes the surface and
    // would hide the difference.
    bool fresh = view.surface == nullptr || view.surface->GetWidth() != GetDeviceWidth() ||
                 view.surface->GetHeight() != GetDeviceHeight();
    KXWindowSurface *surface = GetWindowSurface();
    if (surface == nullptr)
        return;
    KXGfxRegion *device = nullptr;
    if (fresh) {
        // New pixels hold nothing yet: all of them are painted.
        if (!KXGfxRegionCreate(&device) ||
            !KXGfxRegionSetRect(device, KXGfxIntRect{0, 0, int32_t(surface->GetWidth()),
                                                     int32_t(surface->GetHeight())})) {
            KXGfxRegionDestroy(device);
            return;
        }
    } else if (!KXGfxRegionTransform(region, KXGfxTransformMakeScale(view.pixelScale, view.pixelScale),
                                     &device)) {
        return;
    }
    // From here on the region is in device pixels. At pixel scale 2, the window rectangle {10, 10,
    // 5, 5} has become {20, 20, 10, 10}.
    RedrawSurface(device);
    const KXGfxIntBounds *bounds = KXGfxRegionGetBounds(device);
    if (KXdisplay != nullptr && bounds != nullptr) {
        // The display gets one rectangle around everything painted, which may include untouched
        // pixels between separate areas.
        KXGfxIntRect painted = KXGfxIntRectFromBounds(bounds);
        KXdisplay->SurfacePainted(this, painted.x, painted.y, painted.width, painted.height);
    }
    KXGfxRegionDestroy(device);
}

KXWindowSurface *KXStack::GetWindowSurface()
{
    // At least one pixel each way, so a stack with an empty rectangle still asks for a valid
    // surface size.
    uint32_t width = std::max<uint32_t>(GetDeviceWidth(), 1);
    uint32_t height = std::max<uint32_t>(GetDeviceHeight(), 1);
    if (view.surface == nullptr) {
        view.surface = new (std::nothrow) KXWindowSurface;
        if (view.surface == nullptr)
            return nullptr;
    }
    // A failed resize drops the surface only if it has no pixels left. Otherwise the surface is
    // returned as it is, perhaps in another size than the stack's, so callers must use its own
    // width and height.
    if (!view.surface->Resize(width, height) && view.surface->GetPixels() == nullptr) {
        delete view.surface;
        view.surface = nullptr;
    }
    return view.surface;
}

// ---- painting -------------------------------------------------------------------------------

void KXStack::RedrawSurface(const KXGfxRegion *region)
{
    KXWindowSurface *surface = GetWindowSurface();
    if (surface == nullptr || region == nullptr || KXGfxRegionIsEmpty(region))
        return;
    // Summed in 64 bits, as the product of two device extents can pass 32 bits.
    uint64_t area = 0;
    KXGfxRegionIterate(
        region,
        [](void *user, const KXGfxIntRect &r) {
            *static_cast<uint64_t *>(user) += uint64_t(r.width) * uint64_t(r.height);
            return true;
        },
        &area);
    surface->NotePainted(area);
    // Through the tile cache while it can hold the area, else drawn.
    if (view.tileCache != nullptr && !KXPlayerShowsTemporaryOn(this) && RenderTileCacheFrame() &&
        KXTileCacheComposite(view.tileCache, surface, region))
        return;
    // Reached without a tile cache, while a temporary movie shows on the stack, or when the cache
    // could not deliver the frame. Each rectangle is then drawn through Render, which also draws
    // those movies.
    KXSurfacePainter painter{this, surface, false};
    KXGfxRegionIterate(region, PaintRect, &painter);
}

void KXStack::RenderView(KXGfxContext *context, const KXRectangle &windowRect)
{
    KXGfxTransform transform = GetViewTransform();
    // Back from window to stack coordinates, the units in which the card draws and the clip below
    // is set.
    KXRectangle r = KXRectangleTransform(windowRect, KXGfxTransformInvert(transform));
    KXGfxContextSave(context);
    // Added to the pixel scale the caller already put on the context, so stack units go to window
    // units and then to device pixels.
    KXGfxContextConcatTransform(context, transform);
    if (IsEffectiveFullscreen()) {
        // Black where the area reaches past what the view shows.
        KXRectangle shown = GetVisibleCardRect();
        if (!KXRectangleContainsRectangle(r, shown)) {
            KXGfxContextSetFillRGBAColor(context, 0, 0, 0, 1);
            KXGfxContextBeginPath(context);
            KXGfxContextAddRectangle(context, float(r.x), float(r.y), float(r.width), float(r.height));
            KXGfxContextFill(context);
        }
        r = KXRectangleIntersect(r, shown);
    }
    KXGfxContextClipToRect(context, float(r.x), float(r.y), float(r.width), float(r.height));
    {
        // The inner block ends this object's life before the context is restored, so it never
        // outlives the state it was made in.
        KXGfxDrawContext drawing(context);
        Render(&drawing, r);
    }
    KXGfxContextRestore(context);
}

void KXStack::Render(KXDrawContext *context, const KXRectangle &r)
{
    // The card starts from plain copying at full opacity, whatever the context was set to before.
    context->SetFunction(kKXInkSrcCopy);
    context->SetOpacity(255);
    if (currentCard != nullptr) {
        // The order is the stacking order: card, then temporary movies, then menu scroll arrows on
        // top. Without a card nothing is drawn.
        static_cast<KXCard *>(currentCard)->Draw(context, r);
        // The movies the play command shows over the card.
        KXPlayerDrawTemporary(this, context, r);
        DrawMenuScrollArrows(context, r);
    }
}

KXBitmap *KXStack::RenderToBitmap()
{
    uint32_t width = std::max<uint32_t>(GetDeviceWidth(), 1);
    uint32_t height = std::max<uint32_t>(GetDeviceHeight(), 1);
    KXBitmap *bitmap;
    if (!KXBitmapSizeIsValid(width, height, nullptr) || !KXBitmapCreate(width, height, &bitmap))
        return nullptr;
    // Opaque black, which remains wherever the stack draws nothing.
    KXBitmapFill(bitmap, 0xFF000000u);
    KXGfxContext *context = nullptr;
    if (!KXGfxContextCreateWithPixels(width, height, bitmap->stride, bitmap->pixels, false, &context)) {
        KXBitmapDestroy(bitmap);
        return nullptr;
    }
    // The same scale as the window's, so the bitmap matches the window in device pixels. It is
    // drawn afresh, without the surface or the tile cache.
    KXGfxContextScale(context, view.pixelScale, view.pixelScale);
    RenderView(context, DeviceToWindow(KXGfxIntRect{0, 0, int32_t(width), int32_t(height)}, view.pixelScale));
    KXGfxContextRelease(context);
    // The caller owns the bitmap and must destroy it.
    return bitmap;
}

bool KXStack::PutBitmapOnSurface(const KXBitmap *bitmap, int32_t x, int32_t y)
{
    KXWindowSurface *surface = GetWindowSurface();
    if (surface == nullptr || bitmap == nullptr)
        return false;
    KXGfxRaster raster;
    KXGfxIntRect locked;
    // The locked area may be smaller than the bitmap, so the source start moves by the part cut
    // off. With x at -10 and the lock starting at 0, copying begins 10 pixels, or 40 bytes, into
    // each row.
    if (!surface->LockPixels(KXGfxIntRect{x, y, int32_t(bitmap->width), int32_t(bitmap->height)}, &raster,
                             &locked))
        return false;
    // Opaque pixels over the window's opaque pixels: the surface takes them.
    KXInkCombiners[kKXInkCount + kKXInkSrcCopy](raster.pixels, int32_t(raster.stride),
                                                bitmap->pixels + size_t(locked.y - y) * bitmap->stride +
                                                    size_t(locked.x - x) * 4,
                                                int32_t(bitmap->stride), raster.width, raster.height, 255);
    // Only the surface changes: unlike RedrawWindow, this does not report the painted area to the
    // display.
    surface->UnlockPixels(locked, raster);
    return true;
}
