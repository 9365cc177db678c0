// An image drawn as a button's icon: its current frame at its own size
// centred on a point, or placed in a rectangle by an icon gravity, with the
// image's own ink and blend level.
#include "media/med_image.h"

#include "graphics/draw/drw_context.h"

#include <algorithm>

namespace {

// Icon gravity codes.
enum : int8_t {
    kGravityLeft = 1,
    kGravityTop = 2,
    kGravityRight = 3,
    kGravityBottom = 4,
    kGravityTopLeft = 5,
    kGravityTopRight = 6,
    kGravityBottomLeft = 7,
    kGravityBottomRight = 8,
    kGravityCenter = 9,
    kGravityResize = 10,
    kGravityResizeAspectFill = 12,
};

// A coordinate brought into the 16-bit range.
int16_t Clamp16(int32_t v)
{
    return int16_t(std::max<int32_t>(-32768, std::min<int32_t>(32767, v)));
}

uint16_t ClampSize(int32_t v)
{
    return uint16_t(std::max<int32_t>(0, std::min<int32_t>(65535, v)));
}

// Where one axis of the icon goes: (start, extent) from the rectangle's
// start and extent, the icon's extent and whether the gravity centres,
// aligns the far edge or stretches along it.
void PlaceAxis(int32_t start, int32_t extent, int32_t icon, bool centre, bool far, bool stretch, int32_t *at,
               int32_t *size)
{
    *size = icon;
    if (stretch) {
        *at = start;
        *size = extent;
    } else if (centre) {
        *at = extent / 2 + start - icon / 2;
    } else if (far) {
        *at = start + extent - icon;
    } else {
        *at = start;
    }
}

}  // namespace

// The image draws as an icon with its own ink and opacity; what it shows
// around its frame (border, selection, magnified outline) is not part of
// an icon, and DrawFrame draws none of it.
void KXImage::DrawCentered(KXDrawContext *context, int16_t x, int16_t y, bool)
{
    uint8_t oldInk = context->GetFunction(), oldOpacity = context->GetOpacity();
    context->SetFunction(ink);
    context->SetOpacity(uint8_t(uint32_t(std::min<uint8_t>(blendLevel, 100)) * 255 / 100));
    int32_t left = int32_t(x) - rect.width / 2, top = int32_t(y) - rect.height / 2;
    DrawFrame(context, 0, 0, rect.width, rect.height, Clamp16(left), Clamp16(top), rect.width, rect.height);
    context->SetFunction(oldInk);
    context->SetOpacity(oldOpacity);
}

void KXImage::DrawIcon(KXDrawContext *context, KXPoint origin, KXPoint size, int8_t gravity)
{
    if (gravity < kGravityLeft || gravity > kGravityResizeAspectFill || rect.width == 0 || rect.height == 0)
        return;
    bool stretch = gravity >= kGravityResize;
    bool centreX = gravity == kGravityTop || gravity == kGravityBottom || gravity == kGravityCenter;
    bool rightX = gravity == kGravityRight || gravity == kGravityTopRight || gravity == kGravityBottomRight;
    bool centreY = gravity == kGravityLeft || gravity == kGravityRight || gravity == kGravityCenter;
    bool bottomY = gravity == kGravityBottom || gravity == kGravityBottomLeft || gravity == kGravityBottomRight;
    int32_t x, y, w, h;
    PlaceAxis(origin.x, std::max<int32_t>(size.x, 0), rect.width, centreX, rightX, stretch, &x, &w);
    PlaceAxis(origin.y, std::max<int32_t>(size.y, 0), rect.height, centreY, bottomY, stretch, &y, &h);
    if (w <= 0 || h <= 0)
        return;
    uint8_t oldInk = context->GetFunction(), oldOpacity = context->GetOpacity();
    context->SetFunction(ink);
    context->SetOpacity(uint8_t(uint32_t(std::min<uint8_t>(blendLevel, 100)) * 255 / 100));
    DrawFrame(context, 0, 0, rect.width, rect.height, Clamp16(x), Clamp16(y), ClampSize(w), ClampSize(h));
    context->SetFunction(oldInk);
    context->SetOpacity(oldOpacity);
}
