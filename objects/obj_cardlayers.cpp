// A card's frame in its stack's tile cache: its border and marquee in
// front, one layer per control from the top down (scenery for static
// controls, a sprite for those that move or scroll on their own), then its
// background. Each layer draws through one adapter that sets the tile's
// context for stack coordinates.
#include "objects/obj_card.h"

#include "foundation/fnd_listnode.h"
#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_tilecache.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_layerhandles.h"
#include "objects/obj_objectref.h"
#include "objects/obj_stack.h"

#include <cassert>
#include <cmath>

namespace {

typedef void (*KXLayerDrawFunction)(KXObject *object, KXDrawContext *context, const KXRectangle &r);

// Draws a layer into a tile raster: the context takes the stack's device
// transform (only its scale for a sprite, whose tiles lie in its own
// space), and the raster's area goes back to stack coordinates.
bool KXLayerRenderAdapter(KXObject *object, KXGfxContext *context, const KXGfxIntRect &area,
                          KXLayerDrawFunction draw, bool sprite)
{
    KXStack *stack = object->GetStack();
    if (stack == nullptr)
        return false;
    KXGfxTransform t = stack->GetDeviceTransform();
    if (sprite)
        t.tx = t.ty = 0;
    KXGfxTransform back = KXGfxTransformInvert(t);
    KXGfxRect r = KXGfxTransformRect(
        KXGfxRect{float(area.x), float(area.y), float(area.width), float(area.height)}, back);
    KXRectangle dirty = KXRectangleFromEdges(int64_t(std::floor(r.x)), int64_t(std::floor(r.y)),
                                             int64_t(std::ceil(r.x + r.width)), int64_t(std::ceil(r.y + r.height)));
    // Under a scaling view the whole units round a tile out past the
    // edge of what the view shows; nothing is drawn there, as when the
    // stack is drawn directly.
    if (!sprite) {
        dirty = KXRectangleIntersect(dirty, stack->GetVisibleCardRect());
        if (KXRectangleIsEmpty(dirty))
            return true;
    }
    KXGfxContextSave(context);
    KXGfxContextConcatTransform(context, t);
    {
        KXGfxDrawContext drawing(context);
        draw(object, &drawing, dirty);
    }
    KXGfxContextRestore(context);
    // A drawing that failed leaves the context unusable: the tile cache then
    // keeps none of the frame's tiles rather than tiles missing this layer.
    return KXGfxContextIsValid(context);
}

void DrawSceneryControl(KXObject *object, KXDrawContext *context, const KXRectangle &r)
{
    static_cast<KXControl *>(object)->DrawClipped(context, r);
}

// A sprite draws in its own space: its layer rectangle's top-left at 0, 0.
void DrawSpriteControl(KXObject *object, KXDrawContext *context, const KXRectangle &r)
{
    auto *control = static_cast<KXControl *>(object);
    KXRectangle origin = control->GetLayerRect();
    KXRectangle moved = KXRectangleFromEdges(int64_t(r.x) + origin.x, int64_t(r.y) + origin.y,
                                             int64_t(r.x) + origin.x + r.width, int64_t(r.y) + origin.y + r.height);
    KXRectangle part = KXRectangleIntersect(moved, origin);
    if (KXRectangleIsEmpty(part))
        return;
    context->Save();
    context->SetOrigin(origin.x, origin.y);
    context->ClipToRect(part);
    context->SetFunction(kKXInkSrcCopy);
    context->SetOpacity(255);
    KXdrawingsprite++;
    control->Draw(context, part, false, true);
    KXdrawingsprite--;
    context->Restore();
    KXcontroldrawcount++;
}

void DrawCardBackground(KXObject *object, KXDrawContext *context, const KXRectangle &r)
{
    context->SetFunction(kKXInkSrcCopy);
    context->SetOpacity(255);
    static_cast<KXCard *>(object)->DrawBackground(context, r);
}

void DrawCardFront(KXObject *object, KXDrawContext *context, const KXRectangle &r)
{
    auto *card = static_cast<KXCard *>(object);
    context->SetFunction(kKXInkSrcCopy);
    context->SetOpacity(255);
    card->DrawBorder(context, r);
    if (card->IsDraggingMarquee())
        card->DrawMarquee(context);
}

bool SceneryLayer(void *user, KXGfxContext *context, const KXGfxIntRect &area)
{
    return KXLayerRenderAdapter(static_cast<KXObject *>(user), context, area, DrawSceneryControl, false);
}

bool SpriteLayer(void *user, KXGfxContext *context, const KXGfxIntRect &area)
{
    return KXLayerRenderAdapter(static_cast<KXObject *>(user), context, area, DrawSpriteControl, true);
}

bool BackgroundLayer(void *user, KXGfxContext *context, const KXGfxIntRect &area)
{
    return KXLayerRenderAdapter(static_cast<KXObject *>(user), context, area, DrawCardBackground, false);
}

bool FrontLayer(void *user, KXGfxContext *context, const KXGfxIntRect &area)
{
    return KXLayerRenderAdapter(static_cast<KXObject *>(user), context, area, DrawCardFront, false);
}

// The edit marks of a control whose sprite is blended, plainly, as the
// control drawn directly puts them over itself.
void DrawControlMarks(KXObject *object, KXDrawContext *context, const KXRectangle &r)
{
    context->Save();
    context->ClipToRect(r);
    context->SetFunction(kKXInkSrcCopy);
    context->SetOpacity(255);
    static_cast<KXControl *>(object)->DrawEditMarks(context);
    context->Restore();
}

bool MarksLayer(void *user, KXGfxContext *context, const KXGfxIntRect &area)
{
    return KXLayerRenderAdapter(static_cast<KXObject *>(user), context, area, DrawControlMarks, false);
}

// Takes the control's marks layer out of the cached tiles that hold it.
void DropMarksLayer(KXTileCache *cache, KXStack *stack, KXControl *control)
{
    if (control->marksLayerId != 0)
        KXTileCacheInvalidateSceneryLayer(cache, control->marksLayerId,
                                          stack->GetTileCacheRect(stack->GetVisibleCardRect()));
    control->marksLayerId = 0;
}

// The marks of a control whose sprite the compositor blends: scenery just
// in front of the sprite, so that they show over it and under the controls
// above it (whose runs the sprite closes with the marks at their back).
void RecordMarks(KXTileCache *cache, KXStack *stack, KXControl *control, const KXRectangle &visible)
{
    if (!KXControlHasBlendedLayer(control) || !control->IsShownForRedraw() || !control->HasEditMarks()) {
        DropMarksLayer(cache, stack, control);
        return;
    }
    KXGfxIntRect shown = stack->GetTileCacheRect(KXRectangleIntersect(control->GetEffectiveRect(), visible));
    KXTileCacheLayer marks{control->marksLayerId, shown, false, shown, 255, kKXInkBlendSrcOver, MarksLayer, control};
    KXTileCacheRenderScenery(cache, marks);
    control->marksLayerId = marks.id;
}

// Records one control of the card: its layer mode settled, as a sprite or
// as scenery, keeping the id the cache gives it for the next frame.
void RecordControl(KXTileCache *cache, KXStack *stack, KXControl *control, const KXRectangle &visible, bool flushed)
{
    if (flushed)
        control->ResetLayerCache();
    bool wasSprite = control->IsSpriteLayer();
    control->ComputeLayerMode(true);
    bool sprite = control->IsSpriteLayer();
    RecordMarks(cache, stack, control, visible);
    KXTileCacheLayer layer{};
    layer.id = control->layerId;
    layer.opacity = uint32_t(control->blendLevel) * 255 / 100;
    layer.ink = control->ink < kKXInkCount ? control->ink : uint32_t(kKXInkSrcCopy);
    layer.opaque = (control->layerCache & KXlayercacheopaque) != 0;
    layer.user = control;
    KXRectangle bounds{0, 0, 0, 0}, clip{0, 0, 0, 0};
    if (control->IsShownForRedraw()) {
        clip = KXRectangleIntersect(control->GetEffectiveRect(), visible);
        bounds = control->IsScrollingLayer() ? control->GetLayerRect() : control->GetEffectiveRect();
    }
    layer.bounds = stack->GetTileCacheRect(bounds);
    layer.clip = stack->GetTileCacheRect(clip);
    if (sprite) {
        if (control->IsScrollingLayer())
            static_cast<KXGroup *>(control)->KeepLayerOnContent(wasSprite);
        if (!wasSprite && layer.id != 0) {
            KXTileCacheInvalidateSceneryLayer(cache, layer.id, layer.bounds);
            layer.id = 0;
        }
        layer.draw = SpriteLayer;
        KXTileCacheRenderSprite(cache, layer);
    } else {
        if (wasSprite && layer.id != 0) {
            KXTileCacheReleaseSprite(cache, layer.id);
            layer.id = 0;
        }
        layer.bounds = KXGfxIntRectOverlap(layer.bounds, layer.clip);
        layer.draw = SceneryLayer;
        KXTileCacheRenderScenery(cache, layer);
    }
    control->layerId = layer.id;
}

// Scenery layers keep last frame's ids, which grow from the front to the
// back: a control that changes places is told to the cache and starts
// again without an id. A control out of that order was moved without it,
// and what is cached under it shows the old order: it goes.
bool DropReorderedScenery(KXTileCache *cache, KXStack *stack, KXObjectRef *refs, uint32_t frontId)
{
    bool reordered = false;
    uint32_t last = frontId;
    KXObjectRef *ref = static_cast<KXObjectRef *>(refs->Prev());
    while (true) {
        KXControl *control = ref->GetObject();
        if (control != nullptr && control->layerId != 0 && !control->IsSpriteLayer()) {
            if (control->layerId <= last) {
                KXTileCacheInvalidateScenery(cache, stack->GetTileCacheRect(control->GetShownRect()));
                reordered = true;
            } else {
                last = control->layerId;
            }
        }
        if (ref == refs)
            break;
        ref = static_cast<KXObjectRef *>(ref->Prev());
    }
    return reordered;
}

// Whether the control is recorded as scenery in the next frame as far as
// is known now: a control whose mode waits to be worked out counts as
// scenery, which invalidates what a sprite would not need.
bool WillBeScenery(const KXControl *control)
{
    return !control->IsSpriteLayer() || (control->layerChange & KXlayerchanged) != 0;
}

// The area a control covers on an open card, whether or not it is open
// itself yet (one just placed opens after).
KXRectangle KXLayerArea(KXControl *control)
{
    return control->IsVisible() || KXshowinvisibles != 0 ? control->GetEffectiveRect() : KXRectangle{0, 0, 0, 0};
}

}  // namespace

void KXCard::RenderTileCacheLayers(KXTileCache *cache)
{
    KXStack *stack = GetStack();
    if (stack == nullptr)
        return;
    bool flushed = KXTileCacheIsFlushed(cache);
    if (flushed)
        backgroundLayerId = marqueeLayerId = 0;
    // What the view shows of the stack, which a scaled full-screen view
    // may show more or less of than the card's rectangle.
    KXRectangle visible = stack->GetVisibleCardRect();
    KXGfxIntRect whole = stack->GetTileCacheRect(visible);
    bool front = GetBorderWidth() != 0 || IsDraggingMarquee();
    KXTileCacheLayer marquee{marqueeLayerId, front ? whole : KXGfxIntRect{0, 0, 0, 0}, false, whole, 255,
                             kKXInkBlendSrcOver, FrontLayer, this};
    KXTileCacheRenderScenery(cache, marquee);
    marqueeLayerId = marquee.id;
    if (refs != nullptr && !flushed) {
        // Every change of order reaches LayerInserted and LayerRemoved.
        bool reordered = DropReorderedScenery(cache, stack, refs, marqueeLayerId);
        assert(!reordered);
        (void)reordered;
    }
    if (refs != nullptr) {
        // The ring holds the bottom layer first: the top one is its last.
        KXObjectRef *ref = static_cast<KXObjectRef *>(refs->Prev());
        while (true) {
            KXControl *control = ref->GetObject();
            if (control != nullptr)
                RecordControl(cache, stack, control, visible, flushed);
            if (ref == refs)
                break;
            ref = static_cast<KXObjectRef *>(ref->Prev());
        }
    }
    KXTileCacheLayer background{backgroundLayerId, whole, true, whole, 255, kKXInkBlendSrcOver, BackgroundLayer,
                                this};
    KXTileCacheRenderScenery(cache, background);
    backgroundLayerId = background.id;
}

// ---- edit marks over blended sprites -------------------------------------------------

int KXdrawingsprite = 0;

void KXControlInvalidateMarksLayer(KXControl *control, const KXRectangle &r)
{
    KXStack *stack = control->GetStack();
    KXTileCache *cache = stack != nullptr ? stack->GetTileCache() : nullptr;
    if (cache != nullptr && control->marksLayerId != 0 && !KXRectangleIsEmpty(r))
        KXTileCacheInvalidateSceneryLayer(cache, control->marksLayerId, stack->GetTileCacheRect(r));
}

// ---- changes of layering ------------------------------------------------------------------

void KXCard::InvalidateUnrecordedLayer(KXControl *control, const KXRectangle &r)
{
    KXStack *stack = GetStack();
    KXTileCache *cache = stack != nullptr ? stack->GetTileCache() : nullptr;
    if (cache == nullptr || KXRectangleIsEmpty(r) || !WillBeScenery(control))
        return;
    KXObjectRef *ref = FindRef(control);
    if (ref == nullptr) {
        KXTileCacheInvalidateScenery(cache, stack->GetTileCacheRect(r));
        return;
    }
    // The nearest recorded scenery layer behind the control, else the
    // card's background: the control now lies just in front of that id,
    // and the runs that cross into it from the layers in front (which
    // have lower ids) lack the control.
    uint32_t behind = 0;
    for (KXObjectRef *below = ref; behind == 0 && below != refs;) {
        below = static_cast<KXObjectRef *>(below->Prev());
        KXControl *other = below->GetObject();
        if (other != nullptr && other->layerId != 0 && !other->IsSpriteLayer())
            behind = other->layerId;
    }
    if (behind == 0)
        behind = backgroundLayerId;
    // Runs that begin or end with the control itself have no old id there
    // and match no cached tile.
    if (behind != 0)
        KXTileCacheInvalidateSceneryBelow(cache, behind, stack->GetTileCacheRect(r));
}

void KXCard::LayerInserted(KXObjectRef *ref)
{
    KXControl *control = ref->GetObject();
    KXStack *stack = GetStack();
    if (control == nullptr || openCount == 0 || stack == nullptr)
        return;
    KXRectangle area = KXLayerArea(control);
    if (!KXRectangleIsEmpty(area))
        stack->InvalidateRect(area);
    if (stack->GetTileCache() == nullptr)
        return;
    control->ResetLayerCache();
    control->ComputeLayerMode(true);
    InvalidateUnrecordedLayer(control, area);
}

void KXCard::LayerRemoved(KXControl *control)
{
    KXStack *stack = GetStack();
    if (openCount == 0 || stack == nullptr)
        return;
    KXRectangle area = control->openCount != 0 ? control->GetShownRect() : KXLayerArea(control);
    if (!KXRectangleIsEmpty(area))
        stack->InvalidateRect(area);
    KXTileCache *cache = stack->GetTileCache();
    if (cache == nullptr)
        return;
    if (control->layerId != 0) {
        if (control->IsSpriteLayer())
            KXTileCacheUpdateSprite(cache, control->layerId);
        else
            KXTileCacheInvalidateSceneryLayer(cache, control->layerId, stack->GetTileCacheRect(area));
    }
    DropMarksLayer(cache, stack, control);
    control->ResetLayerCache();
}
