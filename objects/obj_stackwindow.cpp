// Opening a stack in a window mode with its messages, placing it against
// a reference, running the loop of a modal stack until it closes, closing
// it with its messages, and the window title.
//
// Without a window system a stack has no window: the open-stack list keeps
// the mode it opened in, and the modal loop runs the engine's pending
// messages and timers until the stack closes. With one, the display makes
// the stack's window once its opening messages ran and takes it away as
// the stack closes.
#include "objects/obj_stack.h"

#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_effectplay.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_screen.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_stacksurface.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The longest single wait of a modal loop, in seconds.
const double kKXModalWaitSeconds = 10.0;

// Drawer edges (the placement hint a drawer opens with).
enum : uint32_t {
    kKXDrawerRight = 5,
    kKXDrawerTop = 7,
    kKXDrawerBottom = 8,
};

// The stacks whose modal loop is running, innermost last.
std::vector<const KXStack *> KXmodalloops;

bool KXModeIsModal(uint32_t mode)
{
    return mode == KXstackmodemodal || mode == KXstackmodesheet;
}

// Whether anything can still arrive that may close a modal stack: pending
// messages and timers, or sockets. Without a window system nothing else
// can; a modal stack nothing can close stays open and the script goes on.
bool KXModalLoopCanWait()
{
    return KXdisplay != nullptr && (KXdisplay->GetPendingMessageCount() != 0 || KXsocketcount != 0 ||
                                    KXdisplay->HasWindowSystem());
}

// Sends the opening messages of one phase (preparing or arriving) to the
// card; false when one failed or the card stopped being current.
bool KXStackSendOpening(KXStack *stack, KXCard *card, bool preparing)
{
    auto stays = [&] { return stack->currentCard == card; };
    KXName *stackMessage = preparing ? KXnamepreopenstack : KXnameopenstack;
    KXName *cardMessage = preparing ? KXnamepreopencard : KXnameopencard;
    bool going = card->SendMessage(stackMessage, nullptr, true, false, false) != KXstatuserror && stays();
    going = going && card->SendOpenBackgrounds(preparing, nullptr) && stays();
    going = going && card->SendMessage(cardMessage, nullptr, true, false, false) != KXstatuserror && stays();
    return going && card->SendOpenGroups(preparing) && stays();
}

// Limits one extent of the stack to the parent's.
void KXStackLimitTo(uint16_t &extent, uint16_t limit)
{
    if (limit != 0 && extent > limit)
        extent = limit;
}

// The space kept free between a menu and the edges of the working area.
const int32_t kKXMenuMargin = 8;

// The working area of the display holding the centre of the rectangle
// (screen coordinates): the display whose whole screen holds it, else the
// nearest. False without a display, or when its area is too small to keep
// the margins (a display without a screen to speak of).
bool KXStackWorkArea(const KXRectangle &r, KXRectangle *area)
{
    const KXDisplayInfo *displays = nullptr;
    uint32_t count = KXdisplay != nullptr ? KXdisplay->GetCachedDisplays(&displays, false) : 0;
    if (count == 0 || displays == nullptr)
        return false;
    int64_t cx = int64_t(r.x) + r.width / 2, cy = int64_t(r.y) + r.height / 2;
    uint32_t chosen = 0;
    uint64_t nearest = UINT64_MAX;
    for (uint32_t i = 0; i < count; i++) {
        const KXRectangle &whole = displays[i].viewport;
        int64_t dx = int64_t(whole.x) + whole.width / 2 - cx, dy = int64_t(whole.y) + whole.height / 2 - cy;
        uint64_t distance = uint64_t(dx * dx + dy * dy);
        if (KXRectangleContainsPoint(whole, int16_t(cx), int16_t(cy))) {
            chosen = i;
            break;
        }
        if (distance < nearest) {
            nearest = distance;
            chosen = i;
        }
    }
    *area = displays[chosen].workarea;
    return area->width > 2 * kKXMenuMargin && area->height > 2 * kKXMenuMargin;
}

int32_t KXBottom(const KXRectangle &r) { return int32_t(r.y) + r.height; }
int32_t KXRight(const KXRectangle &r) { return int32_t(r.x) + r.width; }

// Whether the menu modes below the reference place and fit like a pulldown
// menu (an option menu does in the Windows 95 look).
bool KXModeOpensBelow(uint32_t mode)
{
    return mode == KXstackmodepulldown || mode == KXstackmodecombobox || mode == KXstackmodetooltip ||
           (mode == KXstackmodeoption && KXlookandfeel == KXlookandfeelwindows95);
}

// The pointer on the screen: the last place in the stack under the mouse,
// else where the display has it.
uint32_t KXStackPointerOnScreen()
{
    if (KXmousestack != nullptr)
        return KXmousestack->StackToScreenPoint(KXPointPack(KXmousex, KXmousey));
    int16_t x = 0, y = 0;
    if (KXdisplay != nullptr)
        KXdisplay->GetMouseLoc(&x, &y);
    return KXPointPack(x, y);
}

}  // namespace

// ---- placing ------------------------------------------------------------------------------

// Places the stack by its mode against the reference rectangle.
static void KXStackPlace(KXStack *stack, const KXRectangle &reference, uint32_t mode, KXObject *parent,
                         uint32_t edge)
{
    switch (mode) {
    case KXstackmodemodal:
    case KXstackmodesheet:
    case KXstackmodehighest:
        stack->AlignRect(reference, 3, 8);
        break;
    case KXstackmodepulldown:
    case KXstackmodeoption:
    case KXstackmodecombobox:
    case KXstackmodetooltip:
        if (mode == KXstackmodeoption && !KXModeOpensBelow(mode)) {
            // An option menu puts its current item over the middle of the
            // reference (the offset set before opening).
            KXRectangle at = {reference.x, int16_t(int32_t(reference.y) + reference.height / 2 -
                                                   stack->GetMenuHistoryOffset()),
                              0, 0};
            stack->AlignRect(at, 2, 7);
            break;
        }
        stack->AlignRect(reference, 2, 10);
        {
            // Below when there is room, else above when there is room there.
            KXRectangle area;
            if (KXStackWorkArea(reference, &area) &&
                KXBottom(stack->rect) > KXBottom(area) - kKXMenuMargin &&
                int32_t(reference.y) - stack->rect.height > int32_t(area.y) + kKXMenuMargin)
                stack->AlignRect(reference, 2, 6);
        }
        break;
    case KXstackmodepopup:
        if (edge == 1) {
            stack->rect = reference;
        } else {
            uint32_t pointer = KXStackPointerOnScreen();
            stack->AlignRect(KXRectangle{KXPointPackedX(pointer), KXPointPackedY(pointer), 1, 1}, 2, 7);
        }
        break;
    case KXstackmodecascade: {
        KXRectangle r = reference;
        r.x = int16_t(r.x - 4);
        r.y = int16_t(r.y - 4);
        stack->AlignRect(r, 5, 7);
        break;
    }
    case KXstackmodedrawer: {
        // Where the window system shows menus of its own it places drawers.
        if (parent == nullptr || KXnativemenus != 0)
            break;
        KXRectangle r = reference;
        if (edge == kKXDrawerTop || edge == kKXDrawerBottom)
            KXStackLimitTo(stack->rect.width, parent->rect.width);
        else
            KXStackLimitTo(stack->rect.height, parent->rect.height);
        if (edge == kKXDrawerRight) {
            r.width = uint16_t(r.width + 18);
            stack->AlignRect(r, 5, 8);
        } else if (edge == kKXDrawerTop) {
            r.y = int16_t(r.y - 25);
            stack->AlignRect(r, 3, 6);
        } else if (edge == kKXDrawerBottom) {
            r.height = uint16_t(r.height + 25);
            stack->AlignRect(r, 3, 10);
        } else {
            r.x = int16_t(r.x - 18);
            stack->AlignRect(r, 1, 8);
        }
        break;
    }
    default:
        // Documents, modeless stacks and palettes stay where they are.
        break;
    }
}

// A built menu has no owner to take a font from: its items draw in the
// font of the button they were measured with.
static void KXStackAdoptMenuFont(KXStack *stack)
{
    if ((stack->kindBits & KXstackkindmenu) != 0 && stack->font == nullptr && stack->menuOwnerButton != nullptr &&
        stack->menuOwnerButton->font != nullptr)
        stack->font = KXFontRetain(stack->menuOwnerButton->font);
}

// Fits a menu inside the working area of its display, keeping a margin:
// pushed inside from the edges, and cut to what the area holds (a cut menu
// scrolls), beside its reference where it can be. A menu stack remembers
// its whole height and keeps the height it is given.
static void KXStackFitMenu(KXStack *stack, const KXRectangle &reference, uint32_t mode)
{
    bool menu = (stack->kindBits & KXstackkindmenu) != 0;
    if (menu && stack->menuHeight == 0)
        stack->menuHeight = stack->rect.height;
    KXRectangle area;
    KXRectangle &r = stack->rect;
    if (!KXStackWorkArea(r, &area)) {
        if (menu)
            stack->minHeight = stack->maxHeight = r.height;
        return;
    }
    const int32_t top = int32_t(area.y) + kKXMenuMargin, bottom = KXBottom(area) - kKXMenuMargin;
    const int32_t left = int32_t(area.x) + kKXMenuMargin, right = KXRight(area) - kKXMenuMargin;
    if (r.y < top)
        r.y = int16_t(top);
    bool cut = false;
    if (KXBottom(r) > bottom) {
        cut = true;
        if (int32_t(r.height) > bottom - top) {
            r.y = int16_t(top);
            r.height = uint16_t(bottom - top);
        } else {
            r.y = int16_t(bottom - r.height);
        }
    }
    int16_t placedX = r.x;
    if (r.x < left)
        r.x = int16_t(left);
    if (KXRight(r) > right)
        r.x = int16_t(right - r.width);
    bool high = int32_t(reference.y) < int32_t(area.y) + area.height / 2;
    if (cut && mode != KXstackmodepopup) {
        if (high) {
            // From below the reference down to where it was cut.
            int32_t end = KXBottom(r);
            r.y = int16_t(KXBottom(reference));
            r.height = uint16_t(std::max<int32_t>(1, end - r.y));
        } else {
            // From above the reference up to where it was cut.
            int32_t y = int32_t(reference.y) - r.height;
            if (y < top) {
                y = top;
                r.height = uint16_t(std::max<int32_t>(1, int32_t(reference.y) - top));
            }
            r.y = int16_t(y);
        }
    }
    if (menu)
        stack->minHeight = stack->maxHeight = r.height;
    if (mode == KXstackmodecascade) {
        if (r.x != placedX) {
            // A submenu with no room on the right opens on the left.
            int16_t y = r.y;
            KXRectangle moved = reference;
            moved.x = int16_t(moved.x + 4);
            moved.y = int16_t(moved.y - 4);
            stack->AlignRect(moved, 1, 7);
            r.y = y;
        }
        if (cut)
            r.y = high ? int16_t(reference.y - 2) : int16_t(r.y + reference.height + 2);
    }
}

// Ties a sheet or drawer to its parent, else to the default stack it was
// opened over, and settles which windows it disables.
static void KXStackAttach(KXStack *stack, uint32_t mode, KXStack *parent)
{
    if (mode == KXstackmodesheet || mode == KXstackmodedrawer) {
        KXStack *owner = parent;
        if (owner == nullptr && KXdefaultstack != stack && KXstacklist.Contains(KXdefaultstack))
            owner = KXdefaultstack;
        if (owner != nullptr) {
            KXstacklist.SetSheetParent(stack, owner);
            KXstacklist.BringToFront(stack);
        }
    }
    KXstacklist.UpdateWindowLayering(nullptr, false);
}

// Brings the geometry of an opening stack up to date, marked as the
// opening's own update while it runs.
static void KXStackUpdateOpeningGeometry(KXStack *stack)
{
    stack->state |= KXstackstateopengeometry;
    stack->UpdateWindowGeometry();
    stack->state &= ~KXstackstateopengeometry;
}

// ---- opening ------------------------------------------------------------------------------

int KXStack::OpenAs(const KXRectangle &reference, uint32_t mode, KXObject *parent, uint32_t edge,
                    uint32_t alignment)
{
    if ((state & (KXstackstatebeingdestroyed | KXstackstateclosing | KXstackstateopening)) != 0)
        return 1;
    // A stack opened again is no longer to be destroyed, nor is its main
    // stack, which must outlive its open substacks.
    KXclosingstacks.Remove(this);
    KXclosingstacks.Remove(GetMainStack());
    mode = KXStackResolveOpenMode(this, mode);
    KXStack *parentStack = parent != nullptr ? parent->GetStack() : nullptr;
    if (parentStack == this)
        parentStack = nullptr;
    bool listed = KXstacklist.Contains(this);
    if (listed && mode == KXstacklist.GetMode(this) && parentStack == nullptr) {
        // Shown already: an iconified window is restored, any other
        // raised; documents and dialogs take the keyboard focus. While the
        // screen is locked the window comes forward in the redraw pass.
        bool deferred = false;
        if (IsIconic()) {
            if (window != nullptr && KXdisplay != nullptr)
                KXdisplay->UniconifyWindow(KXWindowRef{0, reinterpret_cast<uintptr_t>(window)});
            SetIconicFlag(false);
            KXstacklist.BringToFront(this);
        } else if (window != nullptr && KXScreenIsLocked()) {
            state |= KXstackstateredrawpending;
            KXScreenRequestRedraw();
            KXstacklist.BringToFront(this);
            deferred = true;
        } else {
            RaiseWindow();
        }
        KXstacklist.UpdateWindowLayering(nullptr, false);
        if (KXdisplay != nullptr && !deferred)
            KXdisplay->NotifyStackOpened(this);
        if ((flags & KXstackflagdynamicpaths) != 0) {
            KXpathobject = currentCard;
            KXCallEpochAdvance();
        }
        return 1;
    }
    uint8_t keptLockMessages = KXlockmessages;
    if (listed) {
        // Another mode or a new parent: closed without its messages, then
        // opened again in the new mode as silently.
        KXlockmessages = 1;
        Close();
        if (KXstacklist.Contains(this)) {
            KXstacklist.Add(this, mode);
            KXStackAttach(this, mode, parentStack);
            LoadExternals();
            if (KXdisplay != nullptr)
                KXdisplay->NotifyStackOpened(this);
            KXlockmessages = keptLockMessages;
            return 1;
        }
    }
    placementHints[0] = edge;
    placementHints[1] = alignment;
    RequestWindowRect(rect);
    KXObject::Open();
    KXStackAdoptMenuFont(this);
    KXStackPlace(this, reference, mode, parentStack, edge);
    RequestWindowRect(rect);
    if (mode == KXstackmodetoplevel || mode == KXstackmodetoplevellocked)
        KXstaticdefaultstack = this;
    // A stack without cards gets its first one; one that cannot (the stack
    // template) opens without a card.
    if (!EnsureCard())
        currentCard = nullptr;
    if (KXlockscreen < UINT16_MAX)
        KXlockscreen++;
    KXstacklist.Add(this, mode);
    KXStackAttach(this, mode, parentStack);
    // The externals the stack names answer from its opening messages on.
    LoadExternals();
    KXCard *card = static_cast<KXCard *>(currentCard);
    if (card != nullptr) {
        // A stack opened as an object already holds its current card open
        // (going to a card hands that open over).
        if (card->openCount == 0)
            card->Open();
        UpdateCardRect();
    }
    // The window shows the whole stack once it is drawn.
    AddUpdateAll();
    // A stack that did not place itself comes onto the screen, leaving room
    // for a title bar unless its decorations have none.
    if (KXdisplay != nullptr && (flags & KXstackflagformatforprinting) == 0 &&
        (state & KXstackstateselfmoved) == 0) {
        bool untitled = (flags & KXstackflagdecorations) != 0 && (decorations & 0x1) == 0;
        KXRectangle wanted = rect;
        KXdisplay->ConstrainWindowRect(&wanted, !untitled, mode);
        if (wanted.x != rect.x || wanted.y != rect.y) {
            rect.x = wanted.x;
            rect.y = wanted.y;
            RequestWindowRect(rect);
        }
    }
    KXLockState saved;
    KXLockStateSave(saved);
    if (mode >= KXstackmodemodeless) {
        KXLockStateReset(false);
        KXlockscreen = saved.lockscreen;
        KXlockmessages = saved.lockmessages;
    }
    int answer = 1;
    if (card != nullptr) {
        state |= KXstackstateopening;
        if (!KXStackSendOpening(this, card, true) && currentCard == card) {
            // A preparing message failed: the stack shows as it is, without
            // the arriving messages.
            UpdateWindowGeometry();
            state &= ~(KXstackstateactive | KXstackstateopening);
            answer = 0;
        }
    }
    // Menus fit the screen once their preparing messages settled them.
    if (answer == 1 && (mode == KXstackmodepulldown || mode == KXstackmodepopup || mode == KXstackmodecascade ||
                        (mode == KXstackmodeoption && !KXModeOpensBelow(mode)))) {
        KXStackFitMenu(this, reference, mode);
        RequestWindowRect(rect);
        if (currentCard != nullptr)
            UpdateCardRect();
    }
    if (answer == 1)
        KXStackUpdateOpeningGeometry(this);
    if (KXlockscreen != 0)
        KXlockscreen--;
    if (answer == 1 && card != nullptr && currentCard == card) {
        if ((mode == KXstackmodetoplevel || mode == KXstackmodetoplevellocked) &&
            (stackState & KXstacknoteditable) == 0)
            KXrecentcards.Add(card);
        UpdateWindowTitle();
    }
    if (answer == 1 && card != nullptr) {
        KXCard *arriving = static_cast<KXCard *>(currentCard);
        bool went = arriving == nullptr || KXStackSendOpening(this, arriving, false);
        state &= ~KXstackstateopening;
        if (!went && currentCard == arriving)
            answer = 0;
    }
    // The window shows once the opening messages ran; placed by the
    // stack's own script, it is given the stack's rectangle once more.
    if (KXstacklist.Contains(this) && KXdisplay != nullptr) {
        KXdisplay->NotifyStackOpened(this);
        if ((state & KXstackstateselfmoved) != 0)
            KXStackUpdateOpeningGeometry(this);
    }
    if (answer == 1 && KXModeIsModal(mode) && std::find(KXmodalloops.begin(), KXmodalloops.end(), this) ==
                                                 KXmodalloops.end()) {
        // The script that opened a modal stack goes on once it has closed.
        // The stack may be deleted meanwhile: only its place in the list
        // is asked after each wait.
        const KXStack *self = this;
        KXmodalloops.push_back(self);
        while (KXquitting == 0 && KXstacklist.Contains(self) && KXModeIsModal(KXstacklist.GetMode(self)) &&
               !KXRecursionLimitReached()) {
            KXLockStateReset(false);
            if ((KXpendingwork & kKXPendingRedraw) != 0)
                KXDeferredWorkRun(kKXPendingRedraw);
            KXdisplay->DeliverSignals();
            if (!KXModalLoopCanWait())
                break;
            KXdisplay->Wait(kKXModalWaitSeconds, true, true);
        }
        KXmodalloops.erase(std::find(KXmodalloops.begin(), KXmodalloops.end(), self));
    }
    if (mode >= KXstackmodemodeless)
        KXLockStateRestore(saved);
    KXlockmessages = keptLockMessages;
    return answer;
}

void KXStack::Open()
{
    OpenAs(rect, KXstackmodeownstyle, nullptr, 0, 0);
}

// ---- closing ------------------------------------------------------------------------------

void KXStack::Close()
{
    RestoreMenuHeight();
    // A stack without a place in the open-stack list was only opened as
    // an object (its ids and colours): that open is counted down.
    if (!KXstacklist.Contains(this)) {
        KXObject::Close();
        return;
    }
    if ((state & KXstackstateclosing) != 0) {
        // Closed again from one of its own close messages.
        state &= ~KXstackstateclosing;
        return;
    }
    if (editingGroup != nullptr)
        StopEditing();
    state |= KXstackstateclosing;
    KXCard *card = static_cast<KXCard *>(currentCard);
    if (card != nullptr) {
        card->SendCloseGroups();
        card->SendMessage(KXnameclosecard, nullptr, true, false, false);
        card->SendCloseBackgrounds(nullptr);
        card->SendMessage(KXnameclosestack, nullptr, true, false, false);
    }
    state &= ~(KXstackstatesuspended | KXstackstateiconic);
    if (currentCard != nullptr)
        currentCard->Close();
    if (KXmousestack == this) {
        KXmousestack = nullptr;
        KXtextcursorholds = 0;
    }
    if (KXclickstack == this)
        KXclickstack = nullptr;
    if (KXactivestack == this)
        KXactivestack = nullptr;
    if (KXdisplay != nullptr)
        KXdisplay->NotifyStackClosed(this);
    // The externals go with the window; opening again loads them anew.
    UnloadExternals();
    KXstacklist.Remove(this);
    KXstacklist.UpdateWindowLayering(nullptr, false);
    KXEffectSnapshotRelease(this);
    KXStackSurfaceDrop(this);
    KXObject::Close();
    state &= ~(KXstackstateactive | KXstackstateclosing | KXstackstateopengeometry);
}

void KXStack::DestroyIfUnused()
{
    KXStack *main = GetMainStack();
    if ((main->flags & KXstackflagdestroystack) == 0 || KXstacklist.Contains(main) || KXdispatcher == nullptr ||
        !KXdispatcher->IsMainStack(main) || KXdispatcher->GetStacks() == main)
        return;
    KXStack *substack = main->substacks;
    if (substack != nullptr) {
        do {
            if (KXstacklist.Contains(substack))
                return;
            substack = static_cast<KXStack *>(substack->Next());
        } while (substack != main->substacks);
    }
    KXclosingstacks.Remove(main);
    KXclosingstacks.Add(main, KXstackmodeclosed);
}

void KXStack::TakeWindowFrom(KXStack *other)
{
    if (other == nullptr || other == this)
        return;
    if (KXCard *shown = static_cast<KXCard *>(other->currentCard)) {
        shown->SendCloseGroups();
        shown->SendMessage(KXnameclosecard, nullptr, true, false, false);
        shown->SendCloseBackgrounds(nullptr);
        shown->SendMessage(KXnameclosestack, nullptr, true, false, false);
    }
    if (KXdisplay != nullptr)
        KXdisplay->TransferWindow(other, this);
    const uint32_t windowFlags = KXstackflagdecorations | KXstackflagresizable;
    flags = (flags & ~windowFlags) | (other->flags & windowFlags);
    decorations = other->decorations;
    minWidth = other->minWidth;
    minHeight = other->minHeight;
    maxWidth = other->maxWidth;
    maxHeight = other->maxHeight;
    // The go command tells the stack of its new size once its card shows.
    if (other->rect.x != rect.x || other->rect.y != rect.y)
        state |= KXstackstateselfmoved;
    KXObject::SetRect(other->rect);
    RequestWindowRect(rect);
    if (KXmousestack == other)
        KXmousestack = this;
}

void KXDispatch::WindowCloseRequest(KXStack *stack)
{
    // A window disabled behind a modal stack cannot be closed.
    if (stack == nullptr || !KXstacklist.Contains(stack) || (stack->stackState & KXstackblockedbymodal) != 0)
        return;
    int answer = KXstatusnothandled;
    if (stack->currentCard != nullptr)
        answer = stack->currentCard->SendMessage(KXnameclosestackrequest, nullptr, true, false, false);
    if (answer != KXstatusnothandled && answer != KXstatuspass)
        return;
    if (!KXstacklist.Contains(stack))
        return;
    stack->KeyFocusOut();
    stack->Close();
    stack->DestroyIfUnused();
}

// ---- the window title ---------------------------------------------------------------------

void KXStack::UpdateWindowTitle()
{
    if (!KXstacklist.Contains(this) || name == nullptr || KXNameIsEmpty(name))
        return;
    std::string base = title != nullptr ? std::string(title) : std::string(KXNameGetCString(name));
    std::string text = base;
    char number[16];
    uint32_t mode = KXstacklist.GetMode(this);
    uint16_t cardCount = CountObjects(KXobjecttypecard, nullptr);
    snprintf(number, sizeof number, "%u", unsigned(CountObjects(KXobjecttypecard, currentCard)));
    if (editingGroup != nullptr) {
        text = base + " (background \"" + KXNameGetCString(editingGroup->name) + "\")";
    } else if (title != nullptr) {
        // A title of its own is shown as it stands.
    } else if (mode == KXstackmodetoplevel) {
        text = cardCount <= 1 ? base + " *" : base + " (" + number + ") *";
    } else if (mode == KXstackmodetoplevellocked && cardCount > 1) {
        text = base + " (" + number + ")";
    }
    if (windowTitle == nullptr || text != windowTitle) {
        char *copy;
        if (KXCStringClone(text.c_str(), &copy)) {
            KXCStringFree(windowTitle);
            windowTitle = copy;
        }
    }
    state &= ~KXstackstatetitlechanged;
}
