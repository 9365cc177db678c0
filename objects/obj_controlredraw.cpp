// How a changed control asks to be drawn again: the areas it covered and
// covers are marked in its stack's update region (and dropped from the
// stack's tile cache), cut to the groups it lies in. Nothing draws here;
// the main loop's redraw pass paints what is marked.
#include "objects/obj_control.h"

#include "media/med_effects.h"
#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/obj_screen.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"

namespace {

bool RectanglesEqual(const KXRectangle &a, const KXRectangle &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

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

void KXControl::InvalidateRect(const KXRectangle &area, bool alsoStack)
{
    KXRectangle r = area;
    KXObject *top = this;
    while (top->owner != nullptr && top->owner->GetType() == KXobjecttypegroup) {
        KXGroup *group = static_cast<KXGroup *>(top->owner);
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
    stack->InvalidateTileCacheRect(r);
    if (alsoStack)
        stack->InvalidateRect(r);
}

void KXControl::UpdateLayerRect(const KXRectangle &old, bool resized, bool alsoStack)
{
    KXRectangle now = GetShownRect();
    if (RectanglesEqual(old, now)) {
        if (resized)
            InvalidateRect(now, alsoStack);
        return;
    }
    InvalidateRect(old, alsoStack);
    InvalidateRect(now, alsoStack);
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

}  // namespace

KXObjectChange::KXObjectChange(KXObject *object) : object(object), before{0, 0, 0, 0}
{
    KXControl *control = object != nullptr ? AsControl(object) : nullptr;
    if (control != nullptr)
        before = control->GetShownRect();
}

KXObjectChange::~KXObjectChange()
{
    if (object == nullptr)
        return;
    KXControl *control = AsControl(object);
    if (control != nullptr) {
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
