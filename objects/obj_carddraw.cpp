// Drawing a card into a drawing context: its background, then each of its
// controls clipped to the area asked for, then its border.
#include "objects/obj_card.h"

#include "foundation/fnd_listnode.h"
#include "graphics/draw/drw_context.h"
#include "graphics/draw/drw_pattern.h"
#include "graphics/library/gfx_tilecache.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "media/med_effects.h"
#include "objects/obj_control.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"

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
    KXcontroldrawcount++;
}

uint64_t KXcontroldrawcount = 0;

namespace {

// The native frame's width and its outermost shade.
const uint16_t kNativeFrameWidth = 3;
const KXColor kNativeFrameDark = {0xFF707070u, 112 * 257, 112 * 257, 112 * 257, 7};

// The back colour (true) or pattern in effect for the object.
bool BackInEffect(KXObject *object, bool area, KXDrawContext *context, KXColor *color, KXPattern **pattern,
                  int16_t *x, int16_t *y)
{
    return object->GetEffectiveColor(KXslotback, false, area, color, pattern, x, y, context, object);
}

// Whether a pattern lets through what lies under it.
bool IsSeeThrough(bool isColor, const KXPattern *pattern)
{
    return !isColor && pattern != nullptr && !KXPatternIsOpaque(pattern);
}

// Fills the area with a colour, or a pattern laid from its origin (a
// pattern that cannot be had stipples).
void Paint(KXDrawContext *context, const KXRectangle &area, bool isColor, const KXColor &color,
           KXPattern *pattern, int16_t x, int16_t y)
{
    if (isColor) {
        context->SetForeground(color);
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    } else if (pattern != nullptr) {
        context->SetFillStyle(kKXFillTiled, pattern, x, y);
    } else {
        context->SetFillStyle(kKXFillStippled, nullptr, 0, 0);
    }
    context->FillRect(area, false);
}

// One open polyline of three points relative to the origin.
void DrawCorner(KXDrawContext *context, const KXColor &color, int16_t ox, int16_t oy, const int16_t xy[6])
{
    KXPoint points[3];
    for (int i = 0; i < 3; i++)
        points[i] = KXPoint{int16_t(ox + xy[2 * i]), int16_t(oy + xy[2 * i + 1])};
    context->SetForeground(color);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    context->DrawLines(points, 3, false);
}

}  // namespace

void KXCard::Draw(KXDrawContext *context, const KXRectangle &dirty)
{
    // There is no theme to draw the background here: the card paints it.
    DrawBackground(context, dirty);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control != nullptr)
            control->DrawClipped(context, dirty);
    });
    context->SetOpacity(255);
    context->SetFunction(kKXInkSrcCopy);
    DrawBorder(context, dirty);
    if (IsDraggingMarquee())
        DrawMarquee(context);
}

void KXCard::DrawMarquee(KXDrawContext *context)
{
    if (KXRectangleIsEmpty(KXmarquee))
        return;
    // The context has no dashes that paint their gaps: white under the
    // whole outline, then the black dashes over it.
    const uint16_t kSolid = 0, kDashed = 1, kButtCap = 1, kBevelJoin = 2;
    const uint8_t dashes[2] = {4, 4};
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    context->SetLineAttributes(0, kSolid, kButtCap, kBevelJoin);
    context->SetForeground(context->GetWhite());
    context->DrawRect(KXmarquee, true);
    context->SetDashes(0, dashes, 2);
    context->SetLineAttributes(0, kDashed, kButtCap, kBevelJoin);
    context->SetForeground(context->GetBlack());
    context->SetBackground(context->GetWhite());
    context->DrawRect(KXmarquee, true);
    context->SetLineAttributes(0, kSolid, kButtCap, kBevelJoin);
    context->SetBackground(context->GetBackgroundColor());
}

void KXCard::RedrawMarquee(const KXRectangle &old, const KXRectangle &now)
{
    KXStack *stack = GetStack();
    if (stack == nullptr)
        return;
    KXTileCache *cache = stack->GetTileCache();
    for (const KXRectangle &r : {old, now}) {
        if (KXRectangleIsEmpty(r))
            continue;
        // The outline lies on the rectangle's edges: a strip along each.
        int32_t right = int32_t(r.x) + r.width, bottom = int32_t(r.y) + r.height;
        const KXRectangle strips[4] = {
            KXRectangleClamped(int64_t(r.x) - 1, int64_t(r.y) - 1, int64_t(r.width) + 2, 3),
            KXRectangleClamped(int64_t(r.x) - 1, int64_t(bottom) - 2, int64_t(r.width) + 2, 3),
            KXRectangleClamped(int64_t(r.x) - 1, int64_t(r.y) - 1, 3, int64_t(r.height) + 2),
            KXRectangleClamped(int64_t(right) - 2, int64_t(r.y) - 1, 3, int64_t(r.height) + 2),
        };
        for (const KXRectangle &strip : strips) {
            if (cache != nullptr) {
                KXGfxIntRect device = stack->GetTileCacheRect(strip);
                if (marqueeLayerId != 0)
                    KXTileCacheInvalidateSceneryLayer(cache, marqueeLayerId, device);
                else
                    KXTileCacheInvalidateScenery(cache, device);
            }
            stack->InvalidateRect(strip);
        }
    }
}

void KXCard::DrawBackground(KXDrawContext *context, const KXRectangle &dirty)
{
    KXStack *stack = GetStack();
    uint32_t mode = stack != nullptr ? stack->GetMode() : 0;
    // In the Windows 95 look the background of an option or combo box menu
    // takes the light form of the back colour.
    bool area = KXlookandfeel == KXlookandfeelwindows95 &&
                (mode == KXstackmodeoption || mode == KXstackmodecombobox);
    KXColor color;
    KXPattern *pattern;
    int16_t x, y;
    bool isColor = BackInEffect(this, area, context, &color, &pattern, &x, &y);
    if (IsSeeThrough(isColor, pattern) && stack != nullptr) {
        KXColor under;
        KXPattern *underPattern;
        int16_t ux, uy;
        bool underIsColor = BackInEffect(stack, area, context, &under, &underPattern, &ux, &uy);
        if (IsSeeThrough(underIsColor, underPattern))
            Paint(context, dirty, true, context->GetBlack(), nullptr, 0, 0);
        Paint(context, dirty, underIsColor, under, underPattern, ux, uy);
    }
    Paint(context, dirty, isColor, color, pattern, x, y);
}

uint16_t KXCard::GetBorderWidth()
{
    if ((flags & KXcardflagshowborder) == 0)
        return 0;
    KXStack *stack = GetStack();
    uint32_t mode = stack != nullptr ? stack->GetMode() : 0;
    // Pulldown, popup, option and cascade menus wear the native frame in the
    // Macintosh look.
    if (KXlookandfeel == KXlookandfeelmacintosh && KXStackModeIsMenu(mode) && mode != KXstackmodecombobox)
        return kNativeFrameWidth;
    return borderWidth;
}

void KXCard::DrawBorder(KXDrawContext *context, const KXRectangle &dirty)
{
    uint16_t width = GetBorderWidth();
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
    if ((flags & KXcardflagthreed) != 0) {
        Draw3DBorder(context, rect, 0, borderWidth);
    } else if (width == kNativeFrameWidth) {
        // A plain frame short of the right and bottom edges, lit from the
        // top left and shaded twice at the bottom right.
        KXRectangle frame = {rect.x, rect.y, uint16_t(rect.width - 1), uint16_t(rect.height - 1)};
        DrawBorder(context, frame, borderWidth);
        int16_t w = int16_t(rect.width), h = int16_t(rect.height);
        const int16_t lit[6] = {1, int16_t(h - 3), 1, 1, int16_t(w - 3), 1};
        const int16_t shade[6] = {2, int16_t(h - 3), int16_t(w - 3), int16_t(h - 3), int16_t(w - 3), 2};
        const int16_t dark[6] = {2, int16_t(h - 1), int16_t(w - 1), int16_t(h - 1), int16_t(w - 1), 2};
        DrawCorner(context, context->GetWhite(), rect.x, rect.y, lit);
        DrawCorner(context, context->GetGray(), rect.x, rect.y, shade);
        DrawCorner(context, kNativeFrameDark, rect.x, rect.y, dark);
    } else {
        DrawBorder(context, rect, width);
    }
    context->Restore();
}
