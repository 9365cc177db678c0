// Drawing the image object: its ink, opacity and layer, the current frame
// of the chosen representation handed to the drawing context through the
// display transform at the density the context shows it at, and the box
// drawn for a picture that cannot be read.
#include "media/med_image.h"

#include "graphics/draw/drw_context.h"
#include "graphics/draw/drw_pattern.h"
#include "graphics/library/gfx_context.h"
#include "media/med_imagerep.h"
#include "media/med_mutablerep.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_display.h"

#include <algorithm>

namespace {

// Two paths lead to the same frame drawing. Draw handles the control in its place: it sets ink and
// opacity, opens a layer if one is needed, works out which part of the picture meets the dirty
// area, then adds borders and, outside the layer, the editing marks. DrawPlain, reached through
// DrawCentered and DrawIcon, moves the control's rectangle for a moment and asks for the frame
// alone. Both end in DrawFrame, which reads the shared rect, transform and current frame, so these
// must be right before it is called.
KXGfxTransform ToGfxTransform(const KXImageTransform &t)
{
    return KXGfxTransformMake(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// The context's own mapping to device pixels; the identity when it cannot
// be had.
KXGfxTransform DeviceTransform(KXDrawContext *context)
{
    KXGfxContext *library = nullptr;
    // A successful lock is paired with the unlock below, and the transform is read in between,
    // while the library context is held.
    if (!context->LockGraphics(&library) || library == nullptr)
        return KXGfxTransformMakeIdentity();
    KXGfxTransform device = KXGfxContextGetTransform(library);
    context->UnlockGraphics(library);
    return device;
}

// The image's own flags: show its border; the object's extra flag that
// suppresses the focus frame.
const uint32_t kImageShowBorder = 0x20;
const uint8_t kNoFocusBorder = 0x04;

}  // namespace

void KXImage::DrawMissing(KXDrawContext *context, const KXRectangle &area)
{
    // The display's background is preferred; the context's own serves only when there is no
    // display.
    KXColor background = KXdisplay != nullptr ? KXdisplay->GetBackground() : context->GetBackgroundColor();
    SetForeground(context, KXslotfore, false, false);
    context->SetBackground(background);
    context->SetFillStyle(kKXFillOpaqueStippled, nullptr, 0, 0);
    context->FillRect(area, false);
    context->SetBackground(background);
    // Going back to a solid fill keeps the stipple from carrying over into whatever is drawn next.
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
}

// Maps the source area (sx, sy, sw, sh), counted from the picture's top-left corner, to the
// destination (dx, dy, dw, dh). Ink, opacity and layers are the caller's business. A bitmap may be
// replaced for this one drawing by ChooseDrawRep, so the locals drawn, drawnTransformed and
// drawnTransform are used from there on and the members stay unchanged.
void KXImage::DrawFrame(KXDrawContext *context, int16_t sx, int16_t sy, uint16_t sw, uint16_t sh, int16_t dx,
                        int16_t dy, uint16_t dw, uint16_t dh)
{
    if (rep == nullptr) {
        // Without a representation the box appears only if a file name is set; an image with
        // neither draws nothing.
        if (fileName != nullptr)
            DrawMissing(context, rect);
        return;
    }
    if (rep->GetType() == KXimagerepvector) {
        const KXVectorImageRep *vector = static_cast<const KXVectorImageRep *>(rep);
        // The whole picture is placed so that its point (sx, sy) falls on (dx, dy): with sx 10 and
        // dx 110 its left edge lies at 100.
        KXRectangle placement = {int16_t(dx - sx), int16_t(dy - sy), rect.width, rect.height};
        context->DrawPicture(vector->bytes, vector->size, false, placement, KXRectangle{dx, dy, dw, dh});
        return;
    }
    // A crop drag keeps the transform of the size it began with.
    if (!cropDragging)
        RecomputeTransform();
    bool printing = context->GetType() == kKXDrawContextRecording;
    KXImageRep *drawn = rep;
    bool drawnTransformed = transformed != 0;
    KXImageTransform drawnTransform = transform;
    // A recording context and a crop drag both keep the image's own representation and transform.
    // Otherwise a false result ends the drawing here, before a frame is locked or an animation
    // started.
    if (!printing && !cropDragging && !ChooseDrawRep(&drawn, &drawnTransformed, &drawnTransform))
        return;
    KXGfxTransform t = drawnTransformed ? ToGfxTransform(drawnTransform) : KXGfxTransformMakeIdentity();
    // A change of size goes into the transform: 32 source units drawn 64 wide give a factor of 2.
    // The zero checks prevent a division by zero, and the flag must be set or the description
    // would not announce the transform.
    if ((dw != sw || dh != sh) && sw != 0 && sh != 0) {
        t = KXGfxTransformScale(t, float(dw) / float(sw), float(dh) / float(sh));
        drawnTransformed = true;
    }
    float density = 1.0f;
    if (!printing) {
        // The density takes in the device mapping and, where there is one, the picture's own
        // transform, so an enlarged picture can ask for a denser frame. Recording stays at 1.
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
        // An x of -32768 marks that no centre rectangle is set; flag 2 tells the context that the
        // centre field is filled in.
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
        // The duration is taken out before the frame is given back. If the lock failed it stays 0,
        // and that is what StartPendingAnimation receives.
        duration = frame.duration;
        drawn->UnlockImageFrame(index, &frame);
    }
    StartPendingAnimation(duration);
}

bool KXImage::DrawsFocusBorder() const
{
    return (state & KXobjectstatefocused) != 0 && (extraFlags & kNoFocusBorder) == 0;
}

// With isolated set, the caller is responsible for ink, opacity and layers, and the selection,
// marching outline and handles are left out. With sprite set, ink and opacity are left as they
// are, but a layer may still be opened.
void KXImage::Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite)
{
    bool layered = false;
    KXRectangle area = dirty;
    bool border = (flags & kImageShowBorder) != 0;
    if (!isolated) {
        if (!sprite) {
            context->SetFunction(ink);
            // The blend level is a percentage turned into 0 to 255: 100 gives 255 and 50 gives
            // 127.
            context->SetOpacity(uint8_t(uint32_t(blendLevel) * 255 / 100));
        }
        bool vector = rep != nullptr && rep->GetType() == KXimagerepvector;
        if (effects != nullptr && effects->mask != 0) {
            if (!context->BeginLayerWithEffects(*effects, rect))
                return;
            // The effects layer has a clip of its own, which replaces the dirty area for the rest
            // of the drawing.
            area = context->GetClip();
            layered = true;
        } else if (vector || border || DrawsFocusBorder() || DrawsInOwnGroup(sprite)) {
            // Picture, border and focus frame are gathered in one layer so that ink and opacity
            // act on the finished group and not on each overlapping part.
            context->BeginLayer(false);
            layered = true;
        }
    }
    // During a crop drag the picture is shown unscaled.
    KXRectangle shown = rect;
    int16_t shownX = 0, shownY = 0;
    if (cropDragging && (rect.width != savedSourceWidth || rect.height != savedSourceHeight))
        GetUnscaledSourceRect(&shown, &shownX, &shownY);
    KXRectangle drawn = KXRectangleIntersect(area, shown);
    if (!KXRectangleIsEmpty(drawn)) {
        // The offset into the picture is the distance from its shown corner plus what the crop
        // cuts off: drawn.x 120, shown.x 100 and shownX 0 give 20. Source and destination sizes
        // are equal here, so DrawFrame adds no scaling.
        int16_t sx = int16_t(drawn.x - shown.x + shownX), sy = int16_t(drawn.y - shown.y + shownY);
        DrawFrame(context, sx, sy, drawn.width, drawn.height, drawn.x, drawn.y, drawn.width, drawn.height);
    }
    if (border) {
        if ((flags & KXcontrolflag3d) != 0)
            Draw3DBorder(context, rect, 0, borderWidth);
        else
            DrawBorder(context, rect, borderWidth);
    }
    if (DrawsFocusBorder())
        DrawFocusBorder(context, area);
    // An isolated drawing opened no layer, so it can leave before EndLayer.
    if (isolated)
        return;
    // The layer closes before the editing marks are drawn, which keeps the object's effects off
    // them.
    if (layered)
        context->EndLayer();
    if (KXMutableImageRep *painting = GetMutableRep())
        painting->DrawSelection(context);
    if (IsMagnified())
        DrawMarchingAnts(context);
    if ((state & KXobjectstateselected) != 0)
        DrawHandles(context);
}

void KXImage::DrawMarchingAnts(KXDrawContext *context)
{
    // Eight nested outlines in the band of 8 pixels around the area, each
    // one pixel further in, four dark and four light, turned on by the
    // outline's phase. They stay off the area itself, which the magnifier
    // shows as it is.
    const int kOutlines = 8;
    // The magnified area is relative to the image, hence the offset by rect; the negative inset
    // grows it by 8 pixels on each side.
    KXRectangle outline = KXRectangleInset(KXRectangleOffset(KXmagnifyarea, rect.x, rect.y), -kOutlines);
    uint16_t width, style, cap, join;
    context->GetLineAttributes(&width, &style, &cap, &join);
    context->SetLineAttributes(0, 0, cap, join);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    for (int i = 0; i < kOutlines && !KXRectangleIsEmpty(outline); i++) {
        // In phase 0 outlines 0 to 3 are dark and 4 to 7 light; in phase 1 outlines 0 to 2 and 7
        // are dark, so the pattern moves one step outwards.
        bool dark = (i + KXmagnifyphase) % kOutlines < kOutlines / 2;
        context->SetForeground(dark ? context->GetBlack() : context->GetWhite());
        context->DrawRect(outline, true);
        outline = KXRectangleInset(outline, 1);
    }
    context->SetLineAttributes(width, style, cap, join);
}

void KXImage::DrawPlain(KXDrawContext *context, int16_t x, int16_t y, uint16_t width, uint16_t height)
{
    uint8_t oldInk = context->GetFunction(), oldOpacity = context->GetOpacity();
    // The frame is drawn as the control would draw it at (x, y), scaled to
    // the size asked for.
    KXRectangle own = rect;
    // DrawFrame reads rect itself for the missing box and for placing a vector picture, so passing
    // x and y alone would not be enough. The original rectangle must be put back afterwards.
    rect.x = x;
    rect.y = y;
    context->SetFunction(ink);
    context->SetOpacity(uint8_t(uint32_t(blendLevel) * 255 / 100));
    DrawFrame(context, 0, 0, own.width, own.height, x, y, width, height);
    rect = own;
    context->SetFunction(oldInk);
    context->SetOpacity(oldOpacity);
}

void KXImage::DrawCentered(KXDrawContext *context, int16_t x, int16_t y, bool)
{
    DrawPlain(context, KXCoordinateClamp(x - rect.width / 2), KXCoordinateClamp(y - rect.height / 2), rect.width,
              rect.height);
}

void KXImage::DrawIcon(KXDrawContext *context, KXPoint origin, KXPoint size, uint8_t gravity)
{
    // A gravity outside the known range draws nothing.
    if (gravity < KXicongravityleft || gravity > KXicongravityresizeaspectfill)
        return;
    int32_t w = rect.width, h = rect.height, x, y, dw = w, dh = h;
    switch (gravity) {
    case KXicongravitytop:
    case KXicongravitybottom:
    case KXicongravitycenter:
        // Half the free space goes on each side: origin 10, size 100 and width 30 give 50 + 10 -
        // 15 = 45.
        x = size.x / 2 + origin.x - w / 2;
        break;
    case KXicongravityright:
    case KXicongravitytopright:
    case KXicongravitybottomright:
        x = origin.x + size.x - w;
        break;
    case KXicongravityresize:
    case KXicongravityresizeaspect:
    case KXicongravityresizeaspectfill:
        x = origin.x;
        dw = size.x;
        break;
    default:
        x = origin.x;
        break;
    }
    // The vertical axis is settled separately from the same gravity, so a corner gravity meets a
    // far edge case in one switch, in both or in neither.
    switch (gravity) {
    case KXicongravityleft:
    case KXicongravityright:
    case KXicongravitycenter:
        y = size.y / 2 + origin.y - h / 2;
        break;
    case KXicongravitybottom:
    case KXicongravitybottomleft:
    case KXicongravitybottomright:
        y = origin.y + size.y - h;
        break;
    case KXicongravityresize:
    case KXicongravityresizeaspect:
    case KXicongravityresizeaspectfill:
        y = origin.y;
        dh = size.y;
        break;
    default:
        y = origin.y;
        break;
    }
    // Stops an empty image, or a stretch into an empty or negative area, before the sizes are
    // narrowed to 16 unsigned bits.
    if (dw <= 0 || dh <= 0)
        return;
    DrawPlain(context, KXCoordinateClamp(x), KXCoordinateClamp(y), uint16_t(std::min(dw, 65535)),
              uint16_t(std::min(dh, 65535)));
}
