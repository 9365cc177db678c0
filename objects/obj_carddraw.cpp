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
    // own back colour or pattern.
    SetForeground(context, KXslotback, false, false);
    context->FillRect(dirty, false);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control != nullptr)
            control->DrawClipped(context, dirty);
    });
    context->SetOpacity(255);
    context->SetFunction(kKXInkSrcCopy);
    DrawCardBorder(context, dirty);
}

void KXCard::DrawCardBorder(KXDrawContext *context, const KXRectangle &dirty)
{
    uint16_t width = (flags & KXcardflagshowborder) != 0 ? borderWidth : 0;
    if (width == 0 || context->GetType() == kKXDrawContextRecording)
        return;
    // Nothing to do when the dirty area misses the border band.
    KXRectangle inner = {int16_t(rect.x + width), int16_t(rect.y + width),
                         uint16_t(rect.width > 2 * width ? rect.width - 2 * width : 0),
                         uint16_t(rect.height > 2 * width ? rect.height - 2 * width : 0)};
    if (dirty.x >= inner.x && dirty.y >= inner.y && dirty.x + dirty.width <= inner.x + inner.width &&
        dirty.y + dirty.height <= inner.y + inner.height)
        return;
    context->Save();
    context->ClipToRect(dirty);
    if ((flags & KXcardflagthreed) != 0)
        Draw3DBorder(context, rect, 0, width);
    else
        DrawBorder(context, rect, width);
    context->Restore();
}
