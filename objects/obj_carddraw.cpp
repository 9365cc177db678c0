// Drawing a card into a drawing context: its background, then each of its
// controls clipped to the area asked for.
#include "objects/obj_card.h"

#include "foundation/fnd_listnode.h"
#include "graphics/draw/drw_context.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "media/med_effects.h"
#include "objects/obj_control.h"
#include "objects/obj_properties.h"

KXRectangle KXControl::GetEffectiveRect()
{
    KXRectangle grown = KXRectangleInset(rect, -int(GetOutset()));
    return KXBitmapEffectsComputeRect(effects, grown);
}

void KXControl::DrawClipped(KXDrawContext *context, const KXRectangle &dirty)
{
    if (openCount == 0 || ((flags & KXobjectflagvisible) == 0 && KXshowinvisibles == 0))
        return;
    KXRectangle area = KXRectangleIntersect(dirty, GetEffectiveRect());
    if (KXRectangleIsEmpty(area))
        return;
    context->Save();
    context->SetOpacity(255);
    context->SetFunction(kKXInkSrcCopy);
    context->ClipToRect(area);
    Draw(context, area, false, false);
    context->Restore();
}

void KXCard::Draw(KXDrawContext *context, const KXRectangle &dirty)
{
    // There is no theme to draw the background here: the card paints its
    // own back colour.
    context->SetForeground(GetEffectiveColorRecord(KXslotback));
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    context->FillRect(dirty, false);
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control != nullptr)
            control->DrawClipped(context, dirty);
    });
    context->SetOpacity(255);
    context->SetFunction(kKXInkSrcCopy);
}
