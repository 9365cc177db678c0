// What every control's drawing shares: the room a focus border takes
// outside the control, the focus border itself, the face of an arrow button
// (scrollbars, menu buttons, combo boxes), the state a theme would draw
// the control in, and the layer mode the redraw code gives the control.
#include "objects/obj_control.h"

#include "controls/ctl_button.h"
#include "graphics/draw/drw_context.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "media/med_effects.h"
#include "media/med_image.h"
#include "media/med_imagedata.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_record.h"
#include "platform/windows/win_widgetinfo.h"
#include "text/txt_field.h"

#include <algorithm>

namespace {

// Line joins and the miter limit of the focus frame.
const uint16_t kJoinMiter = 1;
const double kFocusMiterLimit = 2.0;
// The press of a mouse button inside the control (state bit).
const uint32_t kStatePressed = 0x20;
// The layer cache byte: the layer is drawn as a sprite, the layer is opaque.
const uint8_t kLayerCacheSprite = KXlayercachesprite, kLayerCacheOpaque = KXlayercacheopaque;
// Flags that keep a group, field or button from covering what lies under it
// (border, shadow, scrollbars and the like).
const uint32_t kGroupUncovering = 0xC40020, kGroupScrollUnbounded = 0x30000000;
const uint32_t kFieldUncovering = 0xC000A0;
const uint32_t kButtonUncovering = 0xA00400A0, kButtonOpaqueFlag = 0x20000;
const uint32_t kImageBorderFlag = 0x20;

// Whether the focus border of the object is switched off.
bool FocusBorderSuppressed(const KXObject *object)
{
    return (object->extraFlags & KXobjectextranofocusborder) != 0;
}

// The five points of a closed triangle pointing in the direction, with its
// base `base` pixels long and its apex `height` pixels from the base; (x, y)
// is the top-left of the box it sits in.
void TrianglePoints(int x, int y, int base, int height, uint8_t direction, KXPoint out[5])
{
    int half = base / 2;
    KXPoint a, b, c;
    switch (direction) {
    case 0:  // up
        a = {int16_t(x), int16_t(y + height)};
        b = {int16_t(x + half), int16_t(y)};
        c = {int16_t(x + base), int16_t(y + height)};
        break;
    case 1:  // down
        a = {int16_t(x), int16_t(y)};
        b = {int16_t(x + half), int16_t(y + height)};
        c = {int16_t(x + base), int16_t(y)};
        break;
    case 2:  // left
        a = {int16_t(x + height), int16_t(y)};
        b = {int16_t(x), int16_t(y + half)};
        c = {int16_t(x + height), int16_t(y + base)};
        break;
    default:  // right
        a = {int16_t(x), int16_t(y)};
        b = {int16_t(x + height), int16_t(y + half)};
        c = {int16_t(x), int16_t(y + base)};
        break;
    }
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = a;
    out[4] = b;
}

// The line attributes of a context, kept while a helper strokes with its
// own and given back when it is done.
class KXKeptLine {
public:
    explicit KXKeptLine(KXDrawContext *context) : context(context), limit(context->GetMiterLimit())
    {
        context->GetLineAttributes(&width, &style, &cap, &join);
    }
    ~KXKeptLine()
    {
        context->SetLineAttributes(width, style, cap, join);
        context->SetMiterLimit(limit);
    }
    KXKeptLine(const KXKeptLine &) = delete;
    KXKeptLine &operator=(const KXKeptLine &) = delete;

    uint16_t style = 0, cap = 0, join = 0;

private:
    KXDrawContext *context;
    double limit;
    uint16_t width = 0;
};

}  // namespace

uint16_t KXControl::GetOutset()
{
    if ((state & KXobjectstatefocused) != 0 && KXlookandfeel == KXlookandfeelmotif && !FocusBorderSuppressed(this))
        return KXfocusborderwidth;
    return 0;
}

void KXControl::DrawFocusBorder(KXDrawContext *context, const KXRectangle &)
{
    if (KXlookandfeel == KXlookandfeelwindows95 || FocusBorderSuppressed(this))
        return;
    // No theme is loaded to offer the frame to: the control strokes it.
    KXRectangle frame = KXRectangleInset(rect, -int(KXfocusborderwidth));
    if (KXlookandfeel == KXlookandfeelmacintosh)
        frame = KXRectangleInset(frame, 1);
    KXKeptLine kept(context);
    SetForeground(context, KXslotfocus, false, false);
    context->SetLineAttributes(KXfocusborderwidth, kept.style, kept.cap, kJoinMiter);
    context->SetMiterLimit(kFocusMiterLimit);
    context->DrawRect(frame, true);
}

void KXControl::DrawArrow(KXDrawContext *context, int16_t x, int16_t y, uint16_t size, uint8_t direction,
                          bool pressed, bool drawBackground)
{
    if (size == 0 || direction > 3)
        return;
    // A scrollbar that belongs to a field takes the field's colours.
    KXObject *colours = this;
    if (GetType() == KXobjecttypescrollbar && owner != nullptr && owner->GetType() == KXobjecttypefield)
        colours = owner;
    KXRectangle square = {x, y, size, size};
    bool opaque = (flags & KXobjectflagopaque) != 0;
    KXKeptLine kept(context);
    context->SetLineAttributes(0, 0, kept.cap, kept.join);
    if (KXlookandfeel == KXlookandfeelmotif) {
        DrawMotifArrow(context, colours, square, direction, pressed, drawBackground);
        return;
    }
    if (drawBackground) {
        bool hilite = opaque && pressed && KXlookandfeel == KXlookandfeelmacintosh;
        colours->SetForeground(context, hilite ? KXslothilite : KXslotback, false, false);
        context->FillRect(square, false);
    }
    // The triangle, centred in the square and shifted up and left by one
    // pixel (not while pressed in the Windows look).
    bool macintosh = KXlookandfeel == KXlookandfeelmacintosh;
    int box = macintosh ? size + 2 : size;
    int base = macintosh ? box / 2 - 1 : int(size) / 2 - 2;
    if (base > 0) {
        int height = base / 2 + (base & 1);
        int shift = pressed && KXlookandfeel == KXlookandfeelwindows95 ? 0 : 1;
        bool vertical = direction <= 1;
        int across = vertical ? base : height, along = vertical ? height : base;
        int left = x + (int(size) - across) / 2 - shift, top = y + (int(size) - along) / 2 - shift;
        KXPoint points[5];
        TrianglePoints(left, top, base, height, direction, points);
        if (!opaque)
            colours->SetForeground(context, KXslotfore, false, false);
        else if (pressed && macintosh && !drawBackground)
            colours->SetForeground(context, KXslotback, false, false);
        else {
            bool disabled = (flags & KXobjectflagdisabled) != 0;
            context->SetForeground(disabled ? context->GetGray() : context->GetBlack());
            context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        }
        context->FillPolygon(points, 3);
        context->DrawLines(points, 5, true);
    }
    if (!drawBackground)
        return;
    if (macintosh)
        colours->Draw3DBorder(context, KXRectangleInset(square, 2), pressed ? 2 : 0, 1);
    else if (pressed)
        colours->DrawBorder(context, square, 1);
    else
        colours->Draw3DBorder(context, square, 0, 2);
}

void KXControl::DrawMotifArrow(KXDrawContext *context, KXObject *colours, const KXRectangle &square,
                               uint8_t direction, bool pressed, bool drawBackground)
{
    if (drawBackground) {
        colours->SetForeground(context, KXslotback, false, false);
        context->FillRect(square, false);
    }
    KXRectangle inner = KXRectangleInset(square, 1);
    int side = std::min(inner.width, inner.height);
    if (side < 2)
        return;
    // The triangle fills the inner square, its apex on the far edge.
    int base = side - 1, height = side - 1;
    KXPoint points[5];
    TrianglePoints(inner.x, inner.y, base, height, direction, points);
    colours->SetForeground(context, KXslotback, false, false);
    context->FillPolygon(points, 3);
    bool threeD = (flags & KXcontrolflag3d) != 0;
    uint16_t lit = threeD ? KXslottop : KXslotborder, shade = threeD ? KXslotbottom : KXslotborder;
    if (pressed)
        std::swap(lit, shade);
    for (int pass = 0; pass < 2 && base - 4 * pass > 0; pass++) {
        int inset = pass;
        KXPoint p[5];
        TrianglePoints(inner.x + inset, inner.y + inset, base - 2 * inset, height - 2 * inset, direction, p);
        // An edge facing up or left takes the light, the others the shade.
        int cx = p[0].x + p[1].x + p[2].x, cy = p[0].y + p[1].y + p[2].y;
        for (int e = 0; e < 3; e++) {
            const KXPoint &from = p[e], &to = p[e + 1];
            int facing = 3 * (from.x + to.x) - 2 * cx + 3 * (from.y + to.y) - 2 * cy;
            colours->SetForeground(context, facing < 0 ? lit : shade, false, false);
            KXPoint edge[2] = {from, to};
            context->DrawLines(edge, 2, false);
        }
    }
}

void KXControl::GetThemeWidgetInfo(KXWidgetInfo &info)
{
    info.flags = 0;
    info.part = 0;
    info.extraKind = 0;
    info.extraData = nullptr;
    info.control = this;
    if ((flags & KXobjectflagdisabled) != 0)
        info.state = KXwidgetstatedisabled;
    else if ((state & kStatePressed) != 0 && (state & KXobjectstateselected) == 0 &&
             KXRectangleContainsPoint(rect, pointerX, pointerY))
        info.state = KXwidgetstatepressed;
    else
        info.state = 0;
}

namespace {

// Whether the control hides what lies under it completely (its layer can
// be drawn without what is below).
bool IsCovering(KXControl *control)
{
    if (control->effects != nullptr || (control->state & KXobjectstateselected) != 0)
        return false;
    uint32_t f = control->flags;
    bool focusOff = FocusBorderSuppressed(control);
    switch (control->GetType()) {
    case KXobjecttypegroup:
        if ((f & kGroupUncovering) != 0)
            return false;
        if ((f & KXgroupflagopaque) != 0) {
            uint16_t position;
            return control->FindColor(KXslotback, &position) && (f & kGroupScrollUnbounded) == 0;
        }
        return true;
    case KXobjecttypebutton:
        return (f & kButtonOpaqueFlag) != 0 && (f & kButtonUncovering) == 0 && focusOff;
    case KXobjecttypeimage:
        return static_cast<KXImage *>(control)->GetCompression() != KXcompressionvector &&
               (f & kImageBorderFlag) == 0 && focusOff;
    case KXobjecttypefield:
        return (f & kFieldUncovering) == 0 && focusOff;
    default:
        return false;
    }
}

// Whether the control paints every pixel of its rectangle.
bool IsOpaqueLayer(KXControl *control)
{
    if (!KXBitmapEffectsStayInside(control->effects))
        return false;
    uint32_t f = control->flags;
    switch (control->GetType()) {
    case KXobjecttypegroup:
        return (f & KXgroupflagopaque) != 0 && (f & kGroupUncovering) == 0;
    case KXobjecttypefield:
        return (f & KXobjectflagopaque) != 0 && (f & kFieldUncovering) == 0 && FocusBorderSuppressed(control);
    default:
        return false;
    }
}

}  // namespace

bool KXControl::DrawsInOwnGroup(bool sprite) const
{
    uint32_t mode = layerMode & KXlayermodemask;
    return !sprite && (mode == KXlayermodedynamic || mode == KXlayermodescrolling);
}

uint8_t KXControl::ComputeLayerMode(bool commit)
{
    const uint32_t effectiveShift = 3;
    if ((layerChange & KXlayerchanged) == 0)
        return uint8_t((layerMode >> effectiveShift) & KXlayermodemask);
    if (layerId == 0) {
        layerMode &= KXlayermodemask;
        layerCache = 0;
    }
    bool opaque = IsOpaqueLayer(this);
    bool covering = IsCovering(this);
    bool group = GetType() == KXobjecttypegroup;
    uint8_t effective;
    switch (layerMode & KXlayermodemask) {
    case KXlayermodestatic:
        effective = ink == kKXInkSrcCopy || ink == kKXInkBlendSrcOver ? KXlayermodestatic : KXlayermodedynamic;
        break;
    case KXlayermodedynamic:
        effective = KXlayermodedynamic;
        break;
    case KXlayermodescrolling:
        effective = group && covering ? KXlayermodescrolling : KXlayermodedynamic;
        break;
    case KXlayermodecontainer:
        effective = group && covering && !opaque ? KXlayermodecontainer : KXlayermodestatic;
        break;
    default:
        effective = commit ? KXlayermodedynamic : KXlayermodestatic;
        break;
    }
    if (commit) {
        bool sprite = effective == KXlayermodedynamic || effective == KXlayermodescrolling;
        layerMode = (layerMode & KXlayermodemask) | (uint32_t(effective) << effectiveShift);
        layerCache = uint8_t((sprite ? kLayerCacheSprite : 0) | (opaque ? kLayerCacheOpaque : 0));
        layerChange &= uint8_t(~KXlayerchanged);
    }
    return uint8_t((layerMode >> effectiveShift) & KXlayermodemask);
}
