// The keyboard side of a group: which child holds the focus, moving it
// among the children, and tab groups, which are one tab stop whose
// children the arrow keys go round.
#include "objects/obj_group.h"

#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_keys.h"
#include "objects/obj_stack.h"

namespace {

// The neighbour in the walking direction, or null once the ring has been run to its end. For
// children A B C, going forward ends after C and going backward after A. A walk begun at B going
// forward visits B and C and does not wrap round to A.
KXControl *KXGroupChildAfter(KXControl *children, KXControl *child, bool forward)
{
    KXControl *next = static_cast<KXControl *>(forward ? child->Next() : child->Prev());
    KXControl *end = forward ? children : static_cast<KXControl *>(children->Prev());
    return next == end ? nullptr : next;
}

}  // namespace

void KXGroup::KeyFocusIn()
{
    if ((state & KXobjectstatefocused) != 0)
        return;
    // With nothing focused, FocusNext merely records the child it finds in rememberedChild, and
    // the lines below give it the focus. When no child will have it, the card passes the focus on
    // to its next control.
    if (rememberedChild == nullptr && !FocusNext(true)) {
        KXStack *stack = GetStack();
        if (stack != nullptr && stack->currentCard != nullptr)
            stack->currentCard->FocusNext(false);
        return;
    }
    // A child found from the start is only remembered: it takes the focus
    // here as a remembered one does.
    if (rememberedChild == nullptr || (state & KXobjectstatefocused) != 0)
        return;
    focusedChild = rememberedChild;
    // The bit is set before the child is told, so a nested call to this method returns at once.
    state |= KXobjectstatefocused;
    focusedChild->KeyFocusIn();
}

void KXGroup::KeyFocusOut()
{
    KXControl *child = focusedChild;
    // Cleared before the child hears of it: if the child's handling moves the focus to a sibling,
    // focusedChild is set again afterwards, and the group then stays focused.
    focusedChild = nullptr;
    if (child != nullptr) {
        child->KeyFocusOut();
        if (focusedChild != nullptr)
            return;
    }
    state &= ~KXobjectstatefocused;
    if (child != nullptr)
        rememberedChild = child;
}

namespace {

// The walk of both directions: the first child from the focused one (or
// from the end the direction starts at) that takes the focus gets it.
bool KXGroupMoveFocus(KXGroup *group, bool fromStart, bool forward)
{
    // A focused tab group refuses, which makes it a single tab stop: the next move leaves it.
    // KeyDown takes the focused bit off for a moment to get past this test.
    if (((group->state & KXobjectstatefocused) != 0 && (group->flags & KXgroupflagtabgroup) != 0) ||
        (group->flags & KXobjectflagtraversal) == 0 ||
        ((group->flags & KXobjectflagvisible) == 0 && KXshowinvisibles == 0))
        return false;
    // While a child handles a key or a mouse release, keyChild pins the focus to it.
    if (group->keyChild != nullptr) {
        group->focusedChild = group->keyChild;
        return true;
    }
    KXControl *children = group->children;
    if (children == nullptr)
        return false;
    // The walk starts at the focused child itself, not its neighbour, so a nested group can first
    // move the focus among its own children. That is the case where child equals old below.
    KXControl *child = !fromStart && group->focusedChild != nullptr
                           ? group->focusedChild
                           : (forward ? children : static_cast<KXControl *>(children->Prev()));
    for (; child != nullptr; child = KXGroupChildAfter(children, child, forward)) {
        if (!(forward ? child->FocusNext(fromStart) : child->FocusPrevious(fromStart)))
            continue;
        KXControl *old = group->focusedChild;
        if (old == nullptr) {
            group->rememberedChild = child;
            return true;
        }
        if (child == old)
            return true;
        old->KeyFocusOut();
        // Losing the focus may have made the old child's handling choose another one. That choice
        // stands.
        if (group->focusedChild != old)
            return true;
        group->focusedChild = child;
        child->KeyFocusIn();
        if (forward)
            group->state |= KXobjectstatefocused;
        return true;
    }
    // No child took the focus, so the focused one gives it up, and false tells the caller to look
    // beyond this group.
    if ((group->state & KXobjectstatefocused) != 0 && group->focusedChild != nullptr)
        group->focusedChild->KeyFocusOut();
    return false;
}

}  // namespace

bool KXGroup::FocusNext(bool fromStart)
{
    return KXGroupMoveFocus(this, fromStart, true);
}

bool KXGroup::FocusPrevious(bool fromStart)
{
    return KXGroupMoveFocus(this, fromStart, false);
}

// The child that takes the focus for the object becomes the remembered one. If none does, the
// group lets go of its focus.
bool KXGroup::TakeFocusFor(KXObject *object)
{
    KXControl *child = children;
    for (; child != nullptr; child = KXGroupChildAfter(children, child, true))
        if (child->TakeFocusFor(object)) {
            rememberedChild = child;
            return true;
        }
    KeyFocusOut();
    return false;
}

bool KXGroup::KeyDown(const char *text, uint32_t key)
{
    // After KeyFocusOut the last child is still remembered, so a key can reach it before the group
    // is focused again.
    if (focusedChild == nullptr)
        focusedChild = rememberedChild;
    if (focusedChild == nullptr)
        return false;
    if ((flags & KXgroupflagtabgroup) == 0)
        return focusedChild->KeyDown(text, key);
    KXStack *stack = GetStack();
    if (key == KXkeytab) {
        if (stack != nullptr) {
            if ((KXmodifiers & KXkeymodifiershift) != 0)
                stack->FocusPrevious(false);
            else
                stack->FocusNext(false);
        }
        return true;
    }
    if (KXKeyIsArrow(key)) {
        bool forward = key == KXkeyright || key == KXkeydown;
        // Without its focused bit the tab group lets the focus move. At the end of the ring the
        // second call starts over, so Right on the last of A B C goes to A and Left on A goes to
        // C. The bit is set again afterwards.
        state &= ~KXobjectstatefocused;
        if (!(forward ? FocusNext(false) : FocusPrevious(false)))
            forward ? FocusNext(true) : FocusPrevious(true);
        state |= KXobjectstatefocused;
        return true;
    }
    keyChild = focusedChild;
    bool handled = keyChild->KeyDown(text, key);
    // keyChild is tested again because handling the key may have cleared it.
    if (handled && keyChild != nullptr)
        RadioHilite(ResolveCardId(0), keyChild);
    keyChild = nullptr;
    return handled;
}

bool KXGroup::KeyUp(const char *text, uint32_t key)
{
    return focusedChild != nullptr && focusedChild->KeyUp(text, key);
}
