// The magnifier's pointer: moves and presses in the enlarged view become
// moves and presses at the matching point of the magnified image, so that
// the paint tools paint through the view; the dropper picks the colour
// under the pointer; a press just outside the magnified area on the image
// drags the area.
#include "media/med_image.h"

#include "controls/ctl_palette.h"
#include "media/med_mutablerep.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"

#include <algorithm>

bool KXmagnifyareadrag = false;

namespace {

// The band around the magnified area that drags it, in pixels.
const int kBand = 8;

// Tools that paint through the view: the image goes into painting mode.
bool ToolPaintsThroughView(uint16_t tool)
{
    return tool == KXtoolbrush || tool == KXtoolbucket || tool == KXtoolcurve || tool == KXtooleraser ||
           tool == KXtoolpencil || tool == KXtoolpolygon || tool == KXtoolselect || tool == KXtoolspray;
}

int16_t AreaDragX = 0, AreaDragY = 0;

}  // namespace

void KXImage::RedrawMagnified(const KXRectangle &area)
{
    if (!IsMagnified() || KXmagnifiercontrol == nullptr)
        return;
    // The part of the magnified area the rectangle covers, enlarged into
    // the view's own coordinates.
    KXRectangle inView = KXRectangleOffset(area, int16_t(-rect.x - KXmagnifyarea.x), int16_t(-rect.y - KXmagnifyarea.y));
    inView = KXRectangleIntersect(inView, KXRectangle{0, 0, KXmagnifyarea.width, KXmagnifyarea.height});
    if (KXRectangleIsEmpty(inView))
        return;
    const int64_t factor = std::max<uint16_t>(KXmagnifyfactor, 1);
    const KXRectangle &view = KXmagnifiercontrol->rect;
    auto side = [](int64_t v) { return uint16_t(std::min<int64_t>(v, UINT16_MAX)); };
    auto place = [](int64_t v) { return int16_t(std::min<int64_t>(v, INT16_MAX)); };
    KXmagnifiercontrol->RedrawRect(KXRectangle{place(view.x + inView.x * factor), place(view.y + inView.y * factor),
                                               side(inView.width * factor), side(inView.height * factor)});
}

bool KXImage::MagnifierMouseMove(int16_t x, int16_t y)
{
    uint16_t factor = std::max<uint16_t>(KXmagnifyfactor, 1);
    pointerX = int16_t(x / factor + rect.x + KXmagnifyarea.x);
    pointerY = int16_t(y / factor + rect.y + KXmagnifyarea.y);
    if (KXMutableImageRep *painting = GetMutableRep()) {
        painting->SetOrigin(rect);
        if (painting->MouseMove(pointerX, pointerY))
            RedrawMagnified(rect);
    }
    return true;
}

bool KXImage::MagnifierMouseDown(uint16_t button)
{
    if ((state & KXcontrolstatepressed) != 0)
        return false;
    uint16_t tool = KXToolInEffect(this);
    if (tool == KXtooldropper) {
        // The pixel of the card under the magnifier's pointer, as the
        // dropper on the card itself reads it.
        KXStack *stack = GetStack();
        if (stack != nullptr && stack->currentCard != nullptr) {
            static_cast<KXCard *>(stack->currentCard)->PickColorAt(pointerX, pointerY);
            stack->currentCard->SendMessage(KXnamecolorchanged, nullptr, true, false, false);
        }
        return true;
    }
    if ((KXmodifiers & KXkeymodifiercontrol) != 0) {
        EndMagnify(true);
        return false;
    }
    if (ToolPaintsThroughView(tool))
        ConvertToMutable();
    if (KXMutableImageRep *painting = GetMutableRep()) {
        painting->SetOrigin(rect);
        if (painting->MouseDown(button)) {
            RedrawMagnified(rect);
            return true;
        }
    }
    state |= KXcontrolstatepressed;
    return button != 2;
}

bool KXImage::MagnifierMouseUp(uint16_t)
{
    state &= ~KXcontrolstatepressed;
    KXMutableImageRep *painting = GetMutableRep();
    bool handled = painting != nullptr && painting->MouseUp();
    if (handled)
        RedrawMagnified(rect);
    return handled;
}

bool KXImage::MagnifierDoubleDown(uint16_t button)
{
    KXMutableImageRep *painting = GetMutableRep();
    return painting != nullptr && painting->DoubleDown(button);
}

bool KXImage::MagnifierDoubleUp(uint16_t button)
{
    KXMutableImageRep *painting = GetMutableRep();
    return painting != nullptr && painting->DoubleUp(button);
}

bool KXImage::BeginAreaDrag()
{
    if (!IsMagnified())
        return false;
    int16_t x = int16_t(pointerX - rect.x), y = int16_t(pointerY - rect.y);
    KXRectangle band = KXRectangle{int16_t(KXmagnifyarea.x - kBand), int16_t(KXmagnifyarea.y - kBand),
                                   uint16_t(KXmagnifyarea.width + 2 * kBand), uint16_t(KXmagnifyarea.height + 2 * kBand)};
    if (KXRectangleContainsPoint(KXmagnifyarea, x, y) || !KXRectangleContainsPoint(band, x, y))
        return false;
    KXmagnifyareadrag = true;
    AreaDragX = pointerX;
    AreaDragY = pointerY;
    Redraw(rect);
    return true;
}

bool KXImage::ContinueAreaDrag(int16_t x, int16_t y)
{
    if (!KXmagnifyareadrag || !IsMagnified())
        return false;
    KXRectangle moved = KXRectangleOffset(KXmagnifyarea, int16_t(x - AreaDragX), int16_t(y - AreaDragY));
    KXRectangle within = KXRectangle{0, 0, rect.width, rect.height};
    KXStack *stack = GetStack();
    if (stack != nullptr) {
        KXRectangle shown = KXRectangleIntersect(rect, KXRectangle{0, 0, stack->rect.width, stack->rect.height});
        within = KXRectangle{int16_t(shown.x - rect.x), int16_t(shown.y - rect.y), shown.width, shown.height};
    }
    moved = KXRectangleMoveInto(moved, within.x, within.y, within.width, within.height);
    AreaDragX = int16_t(AreaDragX + moved.x - KXmagnifyarea.x);
    AreaDragY = int16_t(AreaDragY + moved.y - KXmagnifyarea.y);
    KXmagnifyarea = moved;
    Redraw(rect);
    return true;
}
