/*
 * Works out the sizes of a stack and its card, picks the mouse cursor, and converts points and
 * rectangles between stack, window, device and screen coordinates. The conversions share one
 * chain: scroll and base view make the view transform, to which the pixel scale is added for the
 * device or the window origin for the screen, and the way back inverts the same transform. For the
 * cursor, the tool in force suggests a shape, a count of text holds shared by the stacks can alter
 * it, and a busy or script cursor overrides both.
 */
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_tool.h"
#include "installer/ins_modehooks.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"

#include <algorithm>
#include <cmath>

uint16_t KXtextcursorholds = 0;
// Zero means that no default is set, and the browse tools then show the hand.
uint32_t KXdefaultcursor = 0;

namespace {

// Takes 64 bits so that a sum cannot wrap before it is limited: 65000 + 1000 gives 65535, and a
// negative sum gives 0.
uint16_t ClampSize(int64_t v)
{
    return uint16_t(std::min<int64_t>(std::max<int64_t>(v, 0), 65535));
}

}  // namespace

// The card is taller than the stack by the scroll distance. With a height of 400 and a scroll of
// 22 it is 422 high, and moving it up by 22 brings rows 22 to 422 into view.
KXRectangle KXStack::GetCardRect() const
{
    return KXRectangle{0, 0, rect.width, ClampSize(int64_t(rect.height) + verticalScroll)};
}

// The card holds its own copy of the rectangle, so this must follow a change of the stack's size
// or scroll.
void KXStack::UpdateCardRect()
{
    if (currentCard != nullptr)
        currentCard->rect = GetCardRect();
}

KXRectangle KXStack::ClampToMaxSize(const KXRectangle &r) const
{
    if ((flags & KXstackflagresizable) == 0)
        return r;
    KXRectangle clamped = r;
    clamped.width = std::min(clamped.width, maxWidth);
    clamped.height = std::min(clamped.height, maxHeight);
    return clamped;
}

// The width is in the low 16 bits and the height in the high ones. With a maximum of 640 by 480
// and smaller minimums, 800 by 500 (0x01F40320) becomes 0x01E00280. The minimum is applied last,
// so it wins if the limits cross.
uint32_t KXStack::ConstrainSize(uint32_t packed) const
{
    uint16_t width = uint16_t(packed & 0xFFFF);
    uint16_t height = uint16_t(packed >> 16);
    width = std::max(minWidth, std::min(maxWidth, width));
    height = std::max(minHeight, std::min(maxHeight, height));
    return uint32_t(width) | uint32_t(height) << 16;
}

// The order of the tests matters: help holds in any mode, then a stack that is not top-level gets
// browse whatever the tool. The pointer stays only over a selectable object, so null gives browse.
uint32_t KXStack::GetTool(KXObject *object)
{
    if (KXcurrenttool == KXtoolhelp)
        return KXtoolhelp;
    // Without a window system a stack keeps the mode it opened in on the
    // open-stack list.
    if (KXstacklist.GetMode(this) != KXstackmodetoplevel)
        return KXtoolbrowse;
    if (KXcurrenttool == KXtoolpointer)
        return object != nullptr && object->IsSelectable(false) ? KXtoolpointer : KXtoolbrowse;
    return KXcurrenttool;
}

uint32_t KXStack::GetToolCursor()
{
    // A stack showing a magnifier first keeps the paint tool's own cursor.
    uint32_t tool = controls != nullptr && controls->GetType() == KXobjecttypemagnifier ? KXcurrenttool
                                                                                         : GetTool(this);
    switch (tool) {
    case KXtoolpointer:
        return KXcursorarrow;
    case KXtoolbrush:
        return KXcursorbrush;
    case KXtoolspray:
        return KXcursorspray;
    case KXtooleraser:
        return KXcursoreraser;
    case KXtoolbucket:
        return KXcursorbucket;
    case KXtoolpencil:
        return KXcursorpencil;
    case KXtooldropper:
        return KXcursordropper;
    case KXtoolhelp:
        return KXcursorhelp;
    case KXtoolbrowse:
    case KXtoolbrowser:
        if (KXtextcursorholds != 0)
            return pointerOverSelection ? KXcursorarrow : KXcursoribeam;
        return KXdefaultcursor != 0 ? KXdefaultcursor : KXcursorhand;
    default:
        return KXcursorplus;
    }
}

void KXStack::SetCursor(uint32_t number, bool force)
{
    if (window == nullptr && KXModeHasWindows())
        return;
    // Busy beats script, and both beat the number passed in. The substitution comes before the
    // comparison below, so that one is made with the cursor that will really show.
    if (KXbusycursor != 0)
        number = KXcursorwatch;
    else if (KXscriptcursor != 0)
        number = KXscriptcursor;
    if (number == cursorNumber && !force)
        return;
    // The window shows the stack's cursor; until it has one the stack
    // keeps the number for it.
    cursorNumber = number;
    if (window != nullptr && KXdisplay != nullptr)
        KXdisplay->SetCursor(KXWindowRef{0, reinterpret_cast<uintptr_t>(window)}, KXCursor{0, number});
}

void KXStack::ResetCursor(bool force)
{
    SetCursor(GetToolCursor(), force);
}

void KXStack::HoldCursor()
{
    if (openCount == 0)
        return;
    // Raised before the reset, because GetToolCursor reads the count.
    KXtextcursorholds++;
    ResetCursor(false);
}

void KXStack::UpdateCursor()
{
    if (openCount == 0)
        return;
    // Stopping at zero keeps an unmatched call from wrapping the count to 65535, which would leave
    // the text cursor on.
    if (KXtextcursorholds != 0)
        KXtextcursorholds--;
    ResetCursor(false);
}

void KXStack::ForgetStandardCursor()
{
    // Relies on the standard cursors being numbered between arrow and help. With the number
    // cleared, the next SetCursor for one of them no longer stops at the "unchanged" test.
    if (cursorNumber >= KXcursorarrow && cursorNumber <= KXcursorhelp)
        cursorNumber = 0;
}

// ---- transforms between stack, window, device and screen ------------------------------------

KXGfxTransform KXStack::GetScrollTransform() const
{
    return KXGfxTransformMakeTranslation(0.0f, -float(verticalScroll));
}

KXGfxTransform KXStack::GetViewTransform() const
{
    return KXGfxTransformConcat(GetBaseViewTransform(), GetScrollTransform());
}

KXGfxTransform KXStack::GetDeviceTransform() const
{
    return KXGfxTransformConcat(KXGfxTransformMakeScale(view.pixelScale, view.pixelScale), GetViewTransform());
}

float KXStack::GetDeviceScale() const
{
    KXGfxTransform t = GetDeviceTransform();
    return std::max(std::fabs(t.a), std::fabs(t.d));
}

KXGfxTransform KXStack::GetStackToScreenTransform() const
{
    return KXGfxTransformConcat(GetWindowOriginTransform(), GetViewTransform());
}

uint32_t KXStack::WindowToStackPoint(uint32_t point) const
{
    return KXPointTransform(point, KXGfxTransformInvert(GetViewTransform()));
}

uint32_t KXStack::StackToWindowPoint(uint32_t point) const
{
    return KXPointTransform(point, GetViewTransform());
}

uint32_t KXStack::ScreenToStackPoint(uint32_t point) const
{
    return KXPointTransform(point, KXGfxTransformInvert(GetStackToScreenTransform()));
}

uint32_t KXStack::StackToScreenPoint(uint32_t point) const
{
    return KXPointTransform(point, GetStackToScreenTransform());
}

KXRectangle KXStack::StackRectToWindow(const KXRectangle &r) const
{
    return KXRectangleTransform(r, GetViewTransform());
}

KXRectangle KXStack::WindowRectToStack(const KXRectangle &r) const
{
    return KXRectangleTransform(r, KXGfxTransformInvert(GetViewTransform()));
}

KXRectangle KXStack::ScaleRect(const KXRectangle &r, float factor)
{
    return KXRectangleTransform(r, KXGfxTransformMakeScale(factor, factor));
}

KXRectangle KXStack::GetVisibleCardRect() const
{
    // Undoes the scroll alone: with a scroll of 22, a view that starts at 0 shows the card from 22
    // down.
    return KXRectangleTransform(GetViewRect(), KXGfxTransformInvert(GetScrollTransform()));
}

KXRectangle KXStack::GetContentRect()
{
    void *shown = GetWindow();
    KXRectangle content;
    if (shown == nullptr || KXdisplay == nullptr ||
        !KXdisplay->GetWindowGeometry(KXWindowRef{0, reinterpret_cast<uintptr_t>(shown)}, &content))
        return rect;
    // Only the base view is undone, so the scroll is not part of the result, just as it is not
    // part of the fallback rect.
    return KXRectangleTransform(content, KXGfxTransformInvert(GetBaseViewTransform()));
}
