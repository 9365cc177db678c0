// Drawing a group: its ink, opacity and layer, an opaque group's
// background, the children clipped to the area they show through, the
// attached scrollbars, the frame with its title, and the selection handles.
#include "objects/obj_group.h"

#include "foundation/fnd_names.h"
#include "foundation/fnd_objectnames.h"
#include "graphics/draw/drw_context.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "platform/windows/win_theme.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cstring>

namespace {

// Where the title box starts right of the border, and the room round the
// title's text.
const int kTitleIndent = 6, kTitlePadding = 4, kTitleTextInset = 2;
// The bevel style of a plain group's 3D border.
const uint16_t kGroupBevel = 2;

// Draws each child bottom first, clipped to the area.
void DrawChildren(KXControl *children, KXDrawContext *context, const KXRectangle &area)
{
    if (KXRectangleIsEmpty(area))
        return;
    KXControl *child = children;
    if (child == nullptr)
        return;
    do {
        child->DrawClipped(context, area);
        child = static_cast<KXControl *>(child->Next());
    } while (child != children);
}

// Draws an attached scrollbar where it meets the area.
void DrawScrollbar(KXControl *bar, KXDrawContext *context, const KXRectangle &area)
{
    if (bar == nullptr || bar->openCount == 0)
        return;
    KXRectangle part = KXRectangleIntersect(area, bar->rect);
    if (KXRectangleIsEmpty(part))
        return;
    context->Save();
    context->ClipToRect(part);
    bar->Draw(context, part, false, false);
    context->Restore();
}

// The open outline of the frame rectangle inset by `inset`, from the right
// end of the title gap round to its left end.
void StrokeGappedOutline(KXDrawContext *context, const KXRectangle &frame, int inset, int gapLeft, int gapRight)
{
    int left = frame.x + inset, top = frame.y + inset;
    int right = frame.x + int(frame.width) - 1 - inset, bottom = frame.y + int(frame.height) - 1 - inset;
    if (right <= left || bottom <= top)
        return;
    gapLeft = std::max(gapLeft, left);
    gapRight = std::min(gapRight, right);
    KXPoint points[6] = {{int16_t(gapRight), int16_t(top)},  {int16_t(right), int16_t(top)},
                         {int16_t(right), int16_t(bottom)},  {int16_t(left), int16_t(bottom)},
                         {int16_t(left), int16_t(top)},      {int16_t(gapLeft), int16_t(top)}};
    if (gapRight < gapLeft) {
        // No room for the gap: the whole outline.
        context->DrawLines(points + 1, 4, true);
        return;
    }
    context->DrawLines(points, 6, false);
}

}  // namespace

bool KXGroup::GetTitle(const char **text, uint32_t *length, bool *unicode)
{
    if ((flags & KXgroupflagshowname) == 0)
        return false;
    if ((flags & KXgroupflaglabel) != 0 && label != nullptr && labelLength != 0) {
        *text = label;
        *length = labelLength;
        *unicode = (fontFlags & KXobjectfontunicodemark) != 0;
        return true;
    }
    const char *own = KXNameGetCString(name);
    if (own == nullptr || *own == '\0')
        return false;
    *text = own;
    *length = uint32_t(std::strlen(own));
    *unicode = false;
    return true;
}

bool KXGroup::IsStackMenubar()
{
    KXStack *stack = GetStack();
    return stack != nullptr && stack->menubar != nullptr && KXNameGetCString(stack->menubar)[0] != '\0' &&
           HasName(stack->menubar);
}

void KXGroup::Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite)
{
    KXRectangle area = dirty;
    if (!isolated) {
        if (!sprite) {
            context->SetOpacity(uint8_t(uint32_t(blendLevel) * 255 / 100));
            context->SetFunction(ink);
        }
        if (effects != nullptr && effects->mask != 0) {
            if (!context->BeginLayerWithEffects(*effects, rect))
                return;
            area = context->GetClip();
        } else {
            context->BeginLayer((ink != kKXInkSrcCopy && !sprite) || DrawsInOwnGroup(sprite));
        }
    }
    bool opaque = (flags & KXgroupflagopaque) != 0;
    bool wasOpaque = false;
    if (KXtheme != nullptr && IsStackMenubar() &&
        KXtheme->DrawFocusPart(context, area, rect, KXmenubar == this)) {
        // The desktop's menu bar is the background: the back colour is not
        // filled.
        opaque = false;
    } else if (opaque) {
        // The back colour fills the group (a themed group box draws its
        // frame only).
        SetForeground(context, KXslotback, false, false);
        context->FillRect(sprite ? area : rect, false);
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        wasOpaque = context->ChangeOpaque(true);
    }
    DrawChildren(children, context, sprite ? area : KXRectangleIntersect(area, GetContentRect()));
    if (opaque)
        context->ChangeOpaque(wasOpaque);
    KXRectangle inside = KXRectangleIntersect(area, rect);
    DrawScrollbar(horizontalScrollbar, context, inside);
    DrawScrollbar(verticalScrollbar, context, inside);
    context->SetOpacity(255);
    context->SetFunction(kKXInkSrcCopy);
    DrawFrame(context, area);
    if (!isolated) {
        context->EndLayer();
        if ((state & KXobjectstateselected) != 0)
            DrawHandles(context);
    }
}

void KXGroup::DrawFrame(KXDrawContext *context, const KXRectangle &)
{
    bool border = (flags & KXgroupflagshowborder) != 0;
    bool threeD = (flags & KXcontrolflag3d) != 0;
    const char *title;
    uint32_t length;
    bool unicode;
    bool titled = GetTitle(&title, &length, &unicode) && font != nullptr;
    if (border && threeD && borderWidth == 2 && KXtheme != nullptr && KXtheme->IsSupported(KXwidgetgroupbox)) {
        // The desktop theme's group box, its line left open where the
        // title stands, as the plain frame does.
        KXWidgetInfo info{};
        GetThemeWidgetInfo(info);
        info.type = KXwidgetgroupbox;
        KXRectangle frame = rect, gap;
        int32_t ascent = titled ? KXFontGetAscent(font) : 0;
        if (titled) {
            int32_t textWidth = KXFontMeasureText(font, title, length, unicode, KXGfxTransformMakeIdentity());
            int32_t boxX = rect.x + borderWidth + kTitleIndent, boxY = rect.y + borderWidth / 2 - 2;
            int32_t drop = std::min<int32_t>(ascent / 2, rect.height);
            frame = KXRectangleClamped(rect.x, rect.y + drop, rect.width, int32_t(rect.height) - drop);
            gap = KXRectangleClamped(boxX - 1, rect.y, textWidth + kTitlePadding + 1,
                                     boxY + ascent + KXFontGetDescent(font) - rect.y);
            info.extraKind = KXwidgetvalueexclude;
            info.extraData = &gap;
        }
        KXtheme->DrawWidget(context, info, frame);
        if (titled) {
            SetForeground(context, KXslotfore, false, false);
            context->DrawText(float(rect.x + borderWidth + kTitleIndent + kTitleTextInset),
                              int16_t(rect.y + borderWidth / 2 - 2 + ascent), title,
                              uint16_t(std::min<uint32_t>(length, 0xFFFF)), font, false, unicode);
        }
        return;
    }
    if (!titled) {
        if (!border)
            return;
        if (threeD)
            Draw3DBorder(context, rect, kGroupBevel, borderWidth);
        else
            DrawBorder(context, rect, borderWidth);
        return;
    }
    int32_t ascent = KXFontGetAscent(font);
    int32_t textWidth = KXFontMeasureText(font, title, length, unicode, KXGfxTransformMakeIdentity());
    int boxX = rect.x + borderWidth + kTitleIndent;
    int boxY = rect.y + borderWidth / 2 - 2;
    int boxWidth = textWidth + kTitlePadding;
    if (border) {
        // The frame's top line runs through the middle of the title.
        int drop = std::min<int>(ascent / 2, rect.height);
        KXRectangle frame = {rect.x, int16_t(rect.y + drop), rect.width, uint16_t(rect.height - drop)};
        // The line stops one pixel short of the title box on each side.
        int gapLeft = boxX - 1, gapRight = boxX + boxWidth;
        uint16_t oldWidth, style, cap, join;
        context->GetLineAttributes(&oldWidth, &style, &cap, &join);
        context->SetLineAttributes(0, 0, cap, join);
        int passes = borderWidth / 2;
        if (threeD && passes == 0) {
            // Too thin for an etched line: the outline's top-left half in
            // the bottom colour, its bottom-right half in the top colour.
            int right = frame.x + int(frame.width) - 1, bottom = frame.y + int(frame.height) - 1;
            KXPoint lit[3] = {{int16_t(gapLeft), frame.y}, {frame.x, frame.y}, {frame.x, int16_t(bottom)}};
            KXPoint shaded[4] = {{int16_t(gapRight), frame.y}, {int16_t(right), frame.y},
                                 {int16_t(right), int16_t(bottom)}, {frame.x, int16_t(bottom)}};
            SetForeground(context, KXslotbottom, false, false);
            context->DrawLines(lit, 3, false);
            SetForeground(context, KXslottop, false, false);
            context->DrawLines(shaded, 4, false);
        }
        for (int pass = 0; pass < passes; pass++) {
            if (threeD) {
                SetForeground(context, KXslotbottom, false, false);
                StrokeGappedOutline(context, frame, 2 * pass, gapLeft, gapRight);
                SetForeground(context, KXslottop, false, false);
                StrokeGappedOutline(context, frame, 2 * pass + 1, gapLeft, gapRight);
            } else {
                SetForeground(context, KXslotborder, false, false);
                StrokeGappedOutline(context, frame, pass, gapLeft, gapRight);
            }
        }
        context->SetLineAttributes(oldWidth, style, cap, join);
    }
    SetForeground(context, KXslotfore, false, false);
    context->DrawText(float(boxX + kTitleTextInset), int16_t(boxY + ascent), title, uint16_t(std::min<uint32_t>(length, 0xFFFF)),
                      font, false, unicode);
}
