#include "objects/obj_snapshot.h"

#include "graphics/draw/drw_gfxcontext.h"
#include "media/med_bitmap.h"
#include "media/med_loader.h"
#include "media/med_scale.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_stack.h"

namespace {

// Scales the picture to the size asked for; the original is freed.
KXBitmap *ScaleSnapshot(KXBitmap *bitmap, const KXPoint &size)
{
    if (size.x <= 0 || size.y <= 0) {
        KXBitmapDestroy(bitmap);
        return nullptr;
    }
    if (uint32_t(size.x) == bitmap->width && uint32_t(size.y) == bitmap->height)
        return bitmap;
    KXImageFrame scaled = {nullptr, 0, 1.0f, 1.0f};
    bool ok = KXBitmapScale(bitmap, uint32_t(size.x), uint32_t(size.y), 2, &scaled);
    KXBitmapDestroy(bitmap);
    return ok ? scaled.bitmap : nullptr;
}

}  // namespace

KXBitmap *KXObjectTakeSnapshot(KXObject *object, const KXRectangle *area, const KXPoint *size, bool effects)
{
    if (object == nullptr)
        return nullptr;
    if (object->GetType() == KXobjecttypestack)
        object = static_cast<KXStack *>(object)->currentCard;
    if (object == nullptr)
        return nullptr;
    KXCard *card = object->GetType() == KXobjecttypecard ? static_cast<KXCard *>(object) : nullptr;
    KXControl *control = card == nullptr ? dynamic_cast<KXControl *>(object) : nullptr;
    if (card == nullptr && control == nullptr)
        return nullptr;
    KXRectangle shot;
    if (area != nullptr)
        shot = *area;
    else if (card != nullptr && card->GetStack() != nullptr)
        shot = card->GetStack()->GetCardRect();
    else if (card != nullptr)
        shot = KXRectangle{0, 0, card->rect.width, card->rect.height};
    else
        shot = effects ? control->GetEffectiveRect() : KXRectangleInset(control->rect, -int(control->GetOutset()));
    if (KXRectangleIsEmpty(shot))
        return nullptr;
    KXBitmap *bitmap;
    if (!KXBitmapCreate(shot.width, shot.height, &bitmap))
        return nullptr;
    KXBitmapClear(bitmap);
    {
        KXGfxDrawContext context(bitmap->width, bitmap->height, bitmap->stride, bitmap->pixels, true);
        if (context.GetLibraryContext() == nullptr) {
            KXBitmapDestroy(bitmap);
            return nullptr;
        }
        context.SetOrigin(shot.x, shot.y);
        if (card != nullptr) {
            card->Draw(&context, shot);
        } else {
            context.Save();
            context.ClipToRect(shot);
            control->Draw(&context, shot, !effects, false);
            context.Restore();
        }
    }
    KXBitmapCheckTransparency(bitmap);
    return size != nullptr ? ScaleSnapshot(bitmap, *size) : bitmap;
}
