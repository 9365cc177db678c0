// How a changed control asks to be drawn again: the areas it covered and
// covers are marked in its stack's update region (and dropped from the
// stack's tile cache), cut to the groups it lies in. Nothing draws here;
// the main loop's redraw pass paints what is marked.
#include "objects/obj_control.h"

#include "graphics/library/gfx_tilecache.h"
#include "media/med_effects.h"
#include "objects/obj_card.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_group.h"
#include "objects/obj_layerhandles.h"
#include "objects/obj_properties.h"
#include "objects/obj_screen.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"

void KXControl::Open()
{
    KXObject::Open();
    if (openCount == 1)
        Redraw();
}

bool KXControl::IsShownForRedraw()
{
    return openCount != 0 && (IsVisible() || KXshowinvisibles != 0);
}

KXRectangle KXControl::GetShownRect()
{
    return IsShownForRedraw() ? GetEffectiveRect() : KXRectangle{0, 0, 0, 0};
}

void KXControl::Redraw()
{
    if (!IsShownForRedraw())
        return;
    InvalidateRect(GetEffectiveRect(), true);
}

void KXControl::RedrawRect(const KXRectangle &r)
{
    if (!IsShownForRedraw())
        return;
    InvalidateRect(KXBitmapEffectsComputeRect(effects, r), true);
}

void KXControl::RedrawFromEffectiveRect(const KXRectangle &old)
{
    if (openCount == 0)
        return;
    UpdateLayerRect(old, true, true);
}

void KXControl::SetRectRedraw(const KXRectangle &r)
{
    KXRectangle before = GetShownRect(), old = rect;
    SetRect(r);
    if (openCount == 0)
        return;
    // A scrolling layer's tiles stay valid when only its place changes.
    bool resized = (old.width != rect.width || old.height != rect.height) && !IsScrollingLayer();
    UpdateLayerRect(before, resized, true);
}

bool KXControl::IsScrollingLayer() const
{
    const uint32_t effectiveShift = 3;
    return GetType() == KXobjecttypegroup &&
           ((layerMode >> effectiveShift) & KXlayermodemask) == KXlayermodescrolling;
}

KXRectangle KXControl::GetLayerRect()
{
    if (!IsScrollingLayer())
        return GetEffectiveRect();
    KXGroup *group = static_cast<KXGroup *>(this);
    if ((flags & KXgroupflagopaque) != 0)
        return KXRectangleUnion(group->bounds, rect);
    return group->bounds;
}

namespace {

// The rectangle (card coordinates) taken relative to a layer's origin, in
// the device pixels of the layer's own space.
KXGfxIntRect InLayerSpace(KXStack *stack, const KXRectangle &r, const KXRectangle &origin)
{
    KXGfxIntRect device = stack->GetTileCacheRect(r);
    KXGfxIntRect corner = stack->GetTileCacheRect(KXRectangle{origin.x, origin.y, 1, 1});
    return KXGfxIntRect{device.x - corner.x, device.y - corner.y, device.width, device.height};
}

// A control on a card that no frame has recorded yet: its card knows
// which cached runs it lies between. One owned by something else marks
// everything cached under it.
void InvalidateUnrecorded(KXControl *control, const KXRectangle &r)
{
    KXStack *stack = control->GetStack();
    if (stack == nullptr || stack->GetTileCache() == nullptr || KXRectangleIsEmpty(r))
        return;
    if (control->owner != nullptr && control->owner->GetType() == KXobjecttypecard)
        static_cast<KXCard *>(control->owner)->InvalidateUnrecordedLayer(control, r);
    else
        KXTileCacheInvalidateScenery(stack->GetTileCache(), stack->GetTileCacheRect(r));
}

}  // namespace

void KXControl::InvalidateInScrollingLayer(const KXRectangle &r, bool alsoStack)
{
    KXStack *stack = GetStack();
    if (stack == nullptr || KXRectangleIsEmpty(r))
        return;
    if (stack->GetTileCache() != nullptr && layerId != 0)
        KXTileCacheUpdateSpriteRect(stack->GetTileCache(), layerId, InLayerSpace(stack, r, GetLayerRect()));
    if (alsoStack) {
        KXRectangle shown = KXRectangleIntersect(r, GetEffectiveRect());
        if (!KXRectangleIsEmpty(shown))
            stack->InvalidateRect(shown);
    }
}

void KXControl::InvalidateRect(const KXRectangle &area, bool alsoStack)
{
    KXRectangle r = area;
    KXControl *top = this;
    while (top->owner != nullptr && top->owner->GetType() == KXobjecttypegroup) {
        KXGroup *group = static_cast<KXGroup *>(top->owner);
        if (group->IsScrollingLayer()) {
            group->InvalidateInScrollingLayer(r, alsoStack);
            return;
        }
        // What lies in a group shows only inside it, and its effects
        // spread what changed.
        r = KXBitmapEffectsComputeRect(group->effects, KXRectangleIntersect(r, group->rect));
        top = group;
    }
    if (KXRectangleIsEmpty(r))
        return;
    KXStack *stack = GetStack();
    if (stack == nullptr)
        return;
    KXTileCache *cache = stack->GetTileCache();
    if (cache != nullptr) {
        if (top->layerId == 0) {
            // A layer no frame has recorded yet: the runs of the layers it
            // lies between were drawn without it.
            InvalidateUnrecorded(top, r);
        } else if (top->IsSpriteLayer()) {
            KXTileCacheUpdateSpriteRect(cache, top->layerId, InLayerSpace(stack, r, top->GetLayerRect()));
        } else {
            KXTileCacheInvalidateSceneryLayer(cache, top->layerId, stack->GetTileCacheRect(r));
        }
        KXControlInvalidateMarksLayer(top, r);
    }
    if (alsoStack)
        stack->InvalidateRect(r);
}

void KXControl::UpdateLayerRect(const KXRectangle &old, bool resized, bool alsoStack)
{
    KXRectangle now = GetShownRect();
    if (KXRectanglesEqual(old, now)) {
        if (!resized)
            return;
        if (IsScrollingLayer())
            InvalidateInScrollingLayer(GetLayerRect(), alsoStack);
        else
            InvalidateRect(now, alsoStack);
        return;
    }
    KXStack *stack = GetStack();
    KXTileCache *cache = stack != nullptr ? stack->GetTileCache() : nullptr;
    if (cache != nullptr && owner != nullptr && owner->GetType() == KXobjecttypecard) {
        if (alsoStack) {
            stack->InvalidateRect(old);
            stack->InvalidateRect(now);
        }
        KXGfxIntRect before = stack->GetTileCacheRect(old), after = stack->GetTileCacheRect(now);
        KXControlInvalidateMarksLayer(this, old);
        KXControlInvalidateMarksLayer(this, now);
        if (layerId == 0) {
            InvalidateUnrecorded(this, old);
            InvalidateUnrecorded(this, now);
        } else if (!IsSpriteLayer()) {
            KXTileCacheInvalidateSceneryLayer(cache, layerId, before);
            KXTileCacheInvalidateSceneryLayer(cache, layerId, after);
        } else if (resized) {
            // A sprite that only moved keeps its tiles: they move with it.
            KXTileCacheUpdateSprite(cache, layerId);
        }
        return;
    }
    InvalidateRect(old, alsoStack);
    InvalidateRect(now, alsoStack);
}

void KXGroup::ScrollLayer(int32_t dx, int32_t dy)
{
    KXStack *stack = GetStack();
    if (openCount == 0 || layerId == 0 || !IsScrollingLayer() || stack == nullptr ||
        stack->GetTileCache() == nullptr || (dx == 0 && dy == 0))
        return;
    KXGfxIntRect origin = stack->GetTileCacheRect(KXRectangle{0, 0, 1, 1});
    KXGfxIntRect moved = stack->GetTileCacheRect(KXRectangle{int16_t(dx), int16_t(dy), 1, 1});
    KXTileCacheScrollSprite(stack->GetTileCache(), layerId, origin.x - moved.x, origin.y - moved.y);
}

void KXGroup::KeepLayerOnContent(bool hasTiles)
{
    KXRectangle layerRect = GetLayerRect();
    int32_t shiftX = int32_t(layerRect.x) - bounds.x, shiftY = int32_t(layerRect.y) - bounds.y;
    if (hasTiles)
        ScrollLayer(shiftX - layerShiftX, shiftY - layerShiftY);
    layerShiftX = shiftX;
    layerShiftY = shiftY;
}

void KXGroup::RedrawScrolled()
{
    if (!IsShownForRedraw())
        return;
    KXStack *stack = GetStack();
    if (IsScrollingLayer() && layerId != 0 && stack != nullptr && stack->GetTileCache() != nullptr) {
        // The content's tiles move with it; only the window is marked.
        stack->InvalidateRect(GetEffectiveRect());
        return;
    }
    InvalidateRect(GetEffectiveRect(), true);
}

// ---- changes of any object ------------------------------------------------------------------

namespace {

// The control the object is, or null for a card, a stack or anything else.
KXControl *AsControl(KXObject *object)
{
    switch (object->GetType()) {
    case KXobjecttypecard:
    case KXobjecttypestack:
        return nullptr;
    default:
        return dynamic_cast<KXControl *>(object);
    }
}

// Whether setting the property can change where a control is, and nothing
// else of it.
bool IsPlacement(uint32_t property)
{
    switch (property) {
    case KXpropertybottom:
    case KXpropertybottomleft:
    case KXpropertybottomright:
    case KXpropertyleft:
    case KXpropertylocation:
    case KXpropertyrect:
    case KXpropertyright:
    case KXpropertytop:
    case KXpropertytopleft:
    case KXpropertytopright:
        return true;
    default:
        return false;
    }
}

}  // namespace

KXObjectChange::KXObjectChange(KXObject *object, uint32_t property)
    : object(object), before{0, 0, 0, 0}, beforeRect{0, 0, 0, 0}, property(property)
{
    KXControl *control = object != nullptr ? AsControl(object) : nullptr;
    if (control != nullptr) {
        before = control->GetShownRect();
        beforeRect = control->rect;
    }
}

KXObjectChange::~KXObjectChange()
{
    if (object == nullptr)
        return;
    KXControl *control = AsControl(object);
    if (control != nullptr) {
        bool sameRect = KXRectanglesEqual(beforeRect, control->rect);
        if (control->GetType() == KXobjecttypegroup && sameRect &&
            (property == KXpropertyhscroll || property == KXpropertyvscroll)) {
            static_cast<KXGroup *>(control)->RedrawScrolled();
            return;
        }
        if (IsPlacement(property) && control->openCount != 0) {
            bool resized = beforeRect.width != control->rect.width || beforeRect.height != control->rect.height;
            control->UpdateLayerRect(before, resized, true);
            return;
        }
        control->RedrawFromEffectiveRect(before);
        return;
    }
    KXStack *stack = object->GetStack();
    if (stack == nullptr)
        return;
    // A card changes how its stack looks only while it shows.
    if (object->GetType() == KXobjecttypecard && stack->currentCard != object)
        return;
    if (object->GetType() == KXobjecttypecard || object->GetType() == KXobjecttypestack)
        stack->AddUpdateAll();
}
