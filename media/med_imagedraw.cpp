// Drawing the image object: its ink, opacity and layer, the current frame
// of the chosen representation handed to the drawing context through the
// display transform at the density the context shows it at, and the box
// drawn for a picture that cannot be read.
#include "media/med_image.h"

#include "graphics/draw/drw_context.h"
#include "graphics/draw/drw_pattern.h"
#include "graphics/library/gfx_context.h"
#include "media/med_imagerep.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_display.h"

#include <algorithm>

namespace {

KXGfxTransform ToGfxTransform(const KXImageTransform &t)
{
    return KXGfxTransformMake(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// The context's own mapping to device pixels; the identity when it cannot
// be had.
KXGfxTransform DeviceTransform(KXDrawContext *context)
{
    KXGfxContext *library = nullptr;
    if (!context->LockGraphics(&library) || library == nullptr)
        return KXGfxTransformMakeIdentity();
    KXGfxTransform device = KXGfxContextGetTransform(library);
    context->UnlockGraphics(library);
    return device;
}

}  // namespace

void KXImage::DrawMissing(KXDrawContext *context, const KXRectangle &area)
{
    KXColor background = KXdisplay != nullptr ? KXdisplay->GetBackground() : context->GetBackgroundColor();
    SetForeground(context, KXslotfore, false, false);
    context->SetBackground(background);
    context->SetFillStyle(kKXFillOpaqueStippled, nullptr, 0, 0);
    context->FillRect(area, false);
    context->SetBackground(background);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
}

void KXImage::DrawFrame(KXDrawContext *context, int16_t sx, int16_t sy, uint16_t sw, uint16_t sh, int16_t dx,
                        int16_t dy, uint16_t dw, uint16_t dh)
{
    if (rep == nullptr) {
        if (fileName != nullptr)
            DrawMissing(context, rect);
        return;
    }
    if (rep->GetType() == KXimagerepvector) {
        const KXVectorImageRep *vector = static_cast<const KXVectorImageRep *>(rep);
        KXRectangle placement = {int16_t(dx - sx), int16_t(dy - sy), rect.width, rect.height};
        context->DrawPicture(vector->bytes, vector->size, false, placement, KXRectangle{dx, dy, dw, dh});
        return;
    }
    RecomputeTransform();
    bool printing = context->GetType() == kKXDrawContextRecording;
    KXImageRep *drawn = rep;
    bool drawnTransformed = transformed != 0;
    KXImageTransform drawnTransform = transform;
    if (!printing && !ChooseDrawRep(&drawn, &drawnTransformed, &drawnTransform))
        return;
    KXGfxTransform t = drawnTransformed ? ToGfxTransform(drawnTransform) : KXGfxTransformMakeIdentity();
    if ((dw != sw || dh != sh) && sw != 0 && sh != 0) {
        t = KXGfxTransformScale(t, float(dw) / float(sw), float(dh) / float(sh));
        drawnTransformed = true;
    }
    float density = 1.0f;
    if (!printing) {
        KXGfxTransform device = DeviceTransform(context);
        density = KXTransformMaxScale(drawnTransformed ? KXGfxTransformConcat(device, t) : device);
    }
    uint32_t index = uint32_t(std::max<int16_t>(currentFrame, 0));
    KXGfxImageFrame frame;
    uint32_t duration = 0;
    if (!drawn->LockImageFrame(index, density, &frame)) {
        DrawMissing(context, KXRectangle{dx, dy, dw, dh});
    } else {
        KXImageDescription description = {};
        description.flags = drawnTransformed ? 1 : 0;
        description.transform = t;
        if (centreRect.x != -32768) {
            description.flags |= 2;
            description.centre = KXGfxRect{float(centreRect.x), float(centreRect.y), float(centreRect.width),
                                           float(centreRect.height)};
        }
        description.filter_quality = KXImageQualityToFilter(resizeQuality);
        description.x_scale = frame.x_density;
        description.y_scale = frame.y_density;
        description.image = frame.image;
        context->DrawImage(description, sx, sy, sw, sh, dx, dy);
        duration = frame.duration;
        drawn->UnlockImageFrame(index, &frame);
    }
    StartPendingAnimation(duration);
}

void KXImage::Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite)
{
    bool layered = false;
    KXRectangle area = dirty;
    if (!isolated) {
        if (!sprite) {
            context->SetFunction(ink);
            context->SetOpacity(uint8_t(uint32_t(blendLevel) * 255 / 100));
        }
        bool vector = rep != nullptr && rep->GetType() == KXimagerepvector;
        if (effects != nullptr && effects->mask != 0) {
            if (!context->BeginLayerWithEffects(*effects, rect))
                return;
            area = context->GetClip();
            layered = true;
        } else if (vector) {
            context->BeginLayer(false);
            layered = true;
        }
    }
    KXRectangle drawn = KXRectangleIntersect(area, rect);
    if (!KXRectangleIsEmpty(drawn)) {
        int16_t sx = int16_t(drawn.x - rect.x), sy = int16_t(drawn.y - rect.y);
        DrawFrame(context, sx, sy, drawn.width, drawn.height, drawn.x, drawn.y, drawn.width, drawn.height);
    }
    if (layered)
        context->EndLayer();
}
