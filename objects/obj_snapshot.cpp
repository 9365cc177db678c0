// Pictures of objects drawn through the same drawing as their window: the
// card with its controls, or one control with or without its effects, at a
// scale and optionally at a size, opened for the while when closed.
#include "objects/obj_snapshot.h"

#include "graphics/draw/drw_snapshotcontext.h"
#include "graphics/library/gfx_context.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "media/med_bitmap.h"
#include "media/med_effects.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_drawopen.h"
#include "objects/obj_stack.h"

#include <cmath>
#include <vector>

namespace {

// The rectangle a snapshot of the object covers: a card's area (the card
// area of its stack), a control's rectangle with its outset and, with
// effects, the room its effects take.
KXRectangle SourceRect(KXCard *card, KXControl *control, bool effects)
{
    if (card != nullptr) {
        if (card->GetStack() != nullptr)
            return card->GetStack()->GetCardRect();
        return KXRectangle{0, 0, card->rect.width, card->rect.height};
    }
    return effects ? control->GetEffectiveRect() : KXRectangleInset(control->rect, -int(control->GetOutset()));
}

// Draws the object into the snapshot's context over the source rectangle.
void DrawObject(KXDrawContext &context, KXCard *card, KXControl *control, const KXRectangle &source, bool effects)
{
    context.ClipToRect(source);
    if (card != nullptr) {
        card->Draw(&context, source);
        return;
    }
    context.SetOpacity(uint8_t(uint32_t(control->blendLevel) * 255 / 100));
    context.SetFunction(kKXInkBlendSrcOver);
    bool layered = effects && control->effects != nullptr && control->effects->mask != 0 &&
                   context.BeginLayerWithEffects(*control->effects, control->rect);
    control->Draw(&context, layered ? context.GetClip() : source, true, false);
    if (layered)
        context.EndLayer();
}

}  // namespace

bool KXSnapshotSizeIsValid(uint64_t width, uint64_t height)
{
    return width != 0 && height != 0 && width <= KXsnapshotmaxside && height <= KXsnapshotmaxside &&
           KXBitmapSizeIsValid(uint32_t(width), uint32_t(height), nullptr);
}

KXBitmap *KXObjectTakeSnapshot(KXObject *object, const KXRectangle *area, const KXPoint *size, float scale,
                               bool effects, KXSnapshotStatus *status)
{
    KXSnapshotStatus ignored;
    if (status == nullptr)
        status = &ignored;
    status->result = KXsnapshotnothing;
    status->width = status->height = 0;
    if (object == nullptr || !(scale > 0) || !std::isfinite(scale))
        return nullptr;
    // A stack shows its current card.
    if (object->GetType() == KXobjecttypestack)
        object = static_cast<KXStack *>(object)->currentCard;
    if (object == nullptr)
        return nullptr;
    KXCard *card = object->GetType() == KXobjecttypecard ? static_cast<KXCard *>(object) : nullptr;
    KXControl *control = card == nullptr ? dynamic_cast<KXControl *>(object) : nullptr;
    if (card == nullptr && control == nullptr)
        return nullptr;
    KXRectangle source = SourceRect(card, control, effects);
    if (area != nullptr)
        source = KXRectangleIntersect(source, *area);
    if (KXRectangleIsEmpty(source))
        return nullptr;
    if (size != nullptr && (size->x <= 0 || size->y <= 0))
        return nullptr;
    double shownWidth = size != nullptr ? size->x : source.width;
    double shownHeight = size != nullptr ? size->y : source.height;
    double wantedWidth = std::ceil(shownWidth * scale), wantedHeight = std::ceil(shownHeight * scale);
    status->width = wantedWidth < 1e18 ? uint64_t(wantedWidth) : UINT64_MAX;
    status->height = wantedHeight < 1e18 ? uint64_t(wantedHeight) : UINT64_MAX;
    if (!KXSnapshotSizeIsValid(status->width, status->height)) {
        status->result = KXsnapshottoolarge;
        return nullptr;
    }
    status->result = KXsnapshotnomemory;
    KXBitmap *bitmap;
    if (!KXBitmapCreate(uint32_t(status->width), uint32_t(status->height), &bitmap))
        return nullptr;
    KXBitmapClear(bitmap);
    KXGfxContext *library = nullptr;
    if (!KXGfxContextCreateWithPixels(bitmap->width, bitmap->height, bitmap->stride, bitmap->pixels, true,
                                      &library)) {
        KXBitmapDestroy(bitmap);
        return nullptr;
    }
    KXGfxContextScale(library, scale, scale);
    if (size != nullptr)
        KXGfxContextScale(library, float(shownWidth / source.width), float(shownHeight / source.height));
    KXGfxContextTranslate(library, -float(source.x), -float(source.y));
    {
        KXOpenedForDrawing opened(object);
        KXGfxSnapshotDrawContext context(library);
        DrawObject(context, card, control, source, effects);
    }
    // A drawing step that ran out of memory leaves the context invalid (and
    // draws nothing more): the picture would lack parts, so there is none.
    bool drawn = KXGfxContextIsValid(library);
    KXGfxContextRelease(library);
    if (!drawn) {
        KXBitmapDestroy(bitmap);
        return nullptr;
    }
    KXBitmapCheckTransparency(bitmap);
    status->result = KXsnapshotdone;
    return bitmap;
}
