// Menu stacks taller than the screen leaves them: the pointer resting at
// the top or bottom edge scrolls the items, tab traversal scrolls the
// focused item into view, bands with arrows show that more items lie
// beyond an edge, and closing gives the menu its full height back. Also
// the menu bar group in use, recomputed when a stack becomes active.
#include "objects/obj_stack.h"

#include "controls/ctl_button.h"
#include "graphics/draw/drw_context.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_theme.h"

#include <algorithm>
#include <cassert>

namespace {

// The pixels a cut menu keeps hidden below its window.
int32_t KXMenuRestBelow(const KXStack *stack)
{
    return int32_t(stack->menuScroll) + int32_t(stack->menuHeight) - int32_t(stack->rect.height);
}

// What one scroll step moves: the height of the stack's first control.
int32_t KXMenuScrollStep(const KXStack *stack)
{
    return stack->controls != nullptr ? int32_t(stack->controls->rect.height) : 0;
}

bool KXMenuScrollsUp(uint8_t scrollState)
{
    return scrollState == KXmenuscrollup || scrollState == KXmenuscrollupfast;
}

// The scroll state the pointer at (x, y) asks for: the top zone of a
// scrolled menu, the bottom zone of one with items below, else none.
uint8_t KXMenuScrollZone(KXStack *stack, int16_t x, int16_t y)
{
    // Beside the menu (over a submenu, say) only the item holding the
    // pointer without an open submenu keeps the zones.
    KXControl *focus = static_cast<KXCard *>(stack->currentCard)->GetMouseFocus();
    if (x >= int32_t(stack->rect.width) && (focus == nullptr || (focus->state & KXbuttonstatemenuopen) != 0))
        return KXmenuscrollnone;
    int32_t height = stack->rect.height;
    if (stack->menuScroll < 0 && y < int32_t(KXmenuscrolltopzone))
        return y < 0 ? KXmenuscrollupfast : KXmenuscrollup;
    if (KXMenuRestBelow(stack) > 0 && y > height - int32_t(KXmenuscrollband))
        return y > height ? KXmenuscrolldownfast : KXmenuscrolldown;
    return KXmenuscrollnone;
}

// The border of the arrow bands: a native theme's menus have thin edges.
uint16_t KXMenuBandBorder()
{
    return KXtheme != nullptr ? 1 : 2;
}

// A band across the menu with a triangle 10 pixels wide and 9 high at its
// centre, pointing up or down.
void KXMenuDrawBand(KXCard *card, KXDrawContext *context, const KXRectangle &band, bool up)
{
    uint16_t border = KXMenuBandBorder();
    card->Draw3DBorder(context, band, 0, border);
    KXRectangle inside = {int16_t(band.x + border), int16_t(band.y + border),
                          uint16_t(std::max(int32_t(band.width) - 2 * border, 0)),
                          uint16_t(std::max(int32_t(band.height) - 2 * border, 0))};
    card->SetForeground(context, KXslotback, false, false);
    context->FillRect(inside, false);
    int16_t centre = int16_t(band.x + band.width / 2);
    int16_t top = int16_t(band.y + (band.height - 9) / 2);
    int16_t bottom = int16_t(top + 9);
    KXPoint triangle[3];
    if (up) {
        triangle[0] = {int16_t(centre - 5), bottom};
        triangle[1] = {int16_t(centre + 5), bottom};
        triangle[2] = {centre, top};
    } else {
        triangle[0] = {int16_t(centre - 5), top};
        triangle[1] = {int16_t(centre + 5), top};
        triangle[2] = {centre, bottom};
    }
    card->SetForeground(context, KXslotfore, false, false);
    context->FillPolygon(triangle, 3);
}

}  // namespace

bool KXStack::IsMenuCut() const
{
    return (kindBits & KXstackkindmenu) != 0 && menuHeight != 0 && (rect.height != menuHeight || menuScroll != 0);
}

void KXStack::ScrollMenu(int32_t amount, bool redraw)
{
    if (amount == 0)
        return;
    KXObject *control = controls;
    if (control != nullptr) {
        do {
            KXControl *item = static_cast<KXControl *>(control);
            KXControlMoveTo(item, item->rect.x, int32_t(item->rect.y) + amount);
            control = static_cast<KXObject *>(control->Next());
        } while (control != controls);
    }
    menuScroll = int16_t(int32_t(menuScroll) + amount);
    assert(menuScroll <= 0);
    if (redraw)
        RedrawAll();
}

void KXStack::StepMenuScroll()
{
    if (menuScrollState == KXmenuscrollnone)
        return;
    int32_t step = KXMenuScrollStep(this);
    if (openCount == 0 || !IsMenuCut() || step <= 0) {
        menuScrollState = KXmenuscrollnone;
        return;
    }
    if (KXMenuScrollsUp(menuScrollState)) {
        int32_t above = -int32_t(menuScroll);
        if (above <= step)
            menuScrollState = KXmenuscrollnone;
        ScrollMenu(std::min(step, above), true);
    } else {
        int32_t below = std::max(KXMenuRestBelow(this), 0);
        if (below <= step)
            menuScrollState = KXmenuscrollnone;
        ScrollMenu(-std::min(step, below), true);
    }
    if (menuScrollState == KXmenuscrollnone || KXdisplay == nullptr)
        return;
    bool fast = menuScrollState == KXmenuscrollupfast || menuScrollState == KXmenuscrolldownfast;
    KXdisplay->AddTimer(this, KXnameinternal, fast ? KXmenuscrollfastms : KXmenuscrollslowms);
}

bool KXStack::MenuScrollMouseMove(int16_t x, int16_t y)
{
    if (!IsMenuCut() || currentCard == nullptr)
        return false;
    uint8_t before = menuScrollState;
    menuScrollState = KXMenuScrollZone(this, x, y);
    if (menuScrollState == KXmenuscrollnone) {
        if (before != KXmenuscrollnone && KXdisplay != nullptr)
            KXdisplay->CancelMessage(this, KXnameinternal);
        return false;
    }
    if (before == KXmenuscrollnone)
        HandleTimer(KXnameinternal, nullptr);
    return true;
}

void KXStack::ScrollFocusIntoView()
{
    if (!IsMenuCut() || currentCard == nullptr)
        return;
    KXControl *focused = static_cast<KXCard *>(currentCard)->GetFocusedControl();
    if (focused == nullptr)
        return;
    int32_t top = focused->rect.y;
    int32_t bottom = top + int32_t(focused->rect.height);
    int32_t height = rect.height;
    int32_t below = KXMenuRestBelow(this);
    int32_t band = KXmenuscrollband;
    // The bands cover the edges while more items lie beyond them.
    if (below > 0 && bottom > height - band) {
        ScrollMenu(-std::min(bottom - (height - band), below), true);
        return;
    }
    if (menuScroll < 0 && top < band)
        ScrollMenu(std::min(band - top, -int32_t(menuScroll)), true);
}

void KXStack::DrawMenuScrollArrows(KXDrawContext *context, const KXRectangle &r)
{
    KXCard *card = static_cast<KXCard *>(currentCard);
    if (card == nullptr || !IsMenuCut())
        return;
    uint16_t band = uint16_t(std::min<uint32_t>(KXmenuscrollband, rect.height));
    if (menuScroll < 0) {
        KXRectangle top = {0, 0, rect.width, band};
        if (!KXRectangleIsEmpty(KXRectangleIntersect(top, r)))
            KXMenuDrawBand(card, context, top, true);
    }
    if (KXMenuRestBelow(this) > 0) {
        KXRectangle bottom = {0, int16_t(rect.height - band), rect.width, band};
        if (!KXRectangleIsEmpty(KXRectangleIntersect(bottom, r)))
            KXMenuDrawBand(card, context, bottom, false);
    }
}

void KXStack::RestoreMenuHeight()
{
    if (openCount == 0)
        return;
    if (menuScrollState != KXmenuscrollnone && KXdisplay != nullptr)
        KXdisplay->CancelMessage(this, KXnameinternal);
    menuScrollState = KXmenuscrollnone;
    if (!IsMenuCut())
        return;
    if (KXlockscreen < UINT16_MAX)
        KXlockscreen++;
    ScrollMenu(-int32_t(menuScroll), false);
    rect.height = minHeight = maxHeight = menuHeight;
    UpdateCardRect();
    if (KXlockscreen > 0)
        KXlockscreen--;
}

void KXStack::HandleTimer(KXName *message, KXParameter *parameters)
{
    if (message == KXnameinternal) {
        StepMenuScroll();
        return;
    }
    KXObject::HandleTimer(message, parameters);
}

void KXStack::UpdateMenuBar()
{
    if (!IsOpenForEvents() || (state & KXstackstateactive) == 0)
        return;
    KXGroup *group = nullptr;
    const char *name = menubar != nullptr ? KXNameGetCString(menubar) : nullptr;
    bool editing = (state & KXstackstateeditmenus) != 0;
    uint32_t windowMode = GetMode();
    bool editedHere = editing && windowMode < KXstackmodepulldown && windowMode != KXstackmodepalette;
    if (name != nullptr && name[0] != '\0' && !editedHere && !(editing && GetTool(this) != KXtoolbrowse)) {
        KXObject *found = FindObject(KXobjecttypegroup, name);
        if (found != nullptr && found->GetType() == KXobjecttypegroup)
            group = static_cast<KXGroup *>(found);
    }
    if (KXmenubar != group && KXtheme != nullptr) {
        // The desktop's menu bar looks apart in use and out of use.
        if (KXmenubar != nullptr)
            KXmenubar->Redraw();
        if (group != nullptr)
            group->Redraw();
    }
    KXmenubar = group;
    // While menus are locked the display builds them once they are
    // released.
    if (KXdisplay != nullptr && KXlockmenus == 0)
        KXdisplay->UpdateMenubar();
}
