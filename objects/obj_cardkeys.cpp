// The keyboard side of a card: which of its controls holds the focus, tab
// traversal through them in layer order, and which object a key goes to.
#include "objects/obj_card.h"

#include "objects/obj_group.h"
#include "objects/obj_keys.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/obj_tooltip.h"
#include "objects/runtime/rt_names.h"
#include "text/txt_field.h"

namespace {

KXControl *KXRefControl(KXObjectRef *ref)
{
    return ref != nullptr ? ref->GetObject() : nullptr;
}

}  // namespace

KXControl *KXCard::GetFocusedControl()
{
    return KXRefControl(focusRef);
}

KXControl *KXCard::GetKeyboardFocus()
{
    KXControl *control = GetFocusedControl();
    while (control != nullptr && control->GetType() == KXobjecttypegroup) {
        KXControl *child = static_cast<KXGroup *>(control)->focusedChild;
        if (child == nullptr)
            break;
        control = child;
    }
    return control;
}

void KXCard::KeyFocusIn()
{
    if (previousFocusRef != nullptr && focusRef == nullptr) {
        KXControl *control = KXRefControl(previousFocusRef);
        if (control != nullptr) {
            focusRef = previousFocusRef;
            control->KeyFocusIn();
        }
    }
    if (focusRef == nullptr)
        FocusNext(true);
}

void KXCard::KeyFocusOut()
{
    if (focusRef != nullptr) {
        KXControl *control = KXRefControl(focusRef);
        previousFocusRef = focusRef;
        focusRef = nullptr;
        if (control != nullptr)
            control->KeyFocusOut();
        return;
    }
    KXKeysSend(this, KXnamefocusout);
    previousFocusRef = nullptr;
}

namespace {

// Moves the card's focus to the control of the reference (which may
// already hold it): the old control loses it first, the text selection of
// an active text field going with it. False when a handler took the old
// control's reference away meanwhile.
bool KXCardMoveFocus(KXCard *card, KXObjectRef *taking)
{
    if (taking != card->focusRef) {
        KXObjectRef *old = card->focusRef;
        card->previousFocusRef = old;
        card->focusRef = nullptr;
        KXControl *oldControl = KXRefControl(old);
        if (oldControl != nullptr) {
            if (oldControl == KXactivefield && (oldControl->flags & KXfieldflaglistbehavior) == 0)
                KXactivefield->ClearSelection(false, false);
            oldControl->KeyFocusOut();
            if (card->previousFocusRef == nullptr)
                return false;
        }
        if (card->focusRef == nullptr)
            card->focusRef = taking;
    }
    KXControl *control = KXRefControl(card->focusRef);
    if (control != nullptr)
        control->KeyFocusIn();
    return true;
}

}  // namespace

namespace {

// Tab traversal either way: from the focused control (or the bottom or top
// one), wrapping round, the first control that takes the focus gets it.
// When none does, the focused control is asked from its own start; going
// forwards the card then gets "focusIn".
bool KXCardWalkFocus(KXCard *card, bool fromStart, bool forward)
{
    if (card->openCount == 0)
        return false;
    KXObjectRef *refs = card->refs;
    if (refs == nullptr) {
        card->focusRef = card->previousFocusRef = nullptr;
        return false;
    }
    KXObjectRef *end = forward ? refs : static_cast<KXObjectRef *>(refs->Prev());
    KXObjectRef *start = !fromStart && card->focusRef != nullptr ? card->focusRef : end;
    card->defaultButton = nullptr;
    KXObjectRef *ref = start;
    do {
        KXControl *control = KXRefControl(ref);
        if (control != nullptr && (forward ? control->FocusNext(fromStart) : control->FocusPrevious(fromStart)))
            return KXCardMoveFocus(card, ref);
        ref = static_cast<KXObjectRef *>(forward ? ref->Next() : ref->Prev());
    } while (ref != start);
    KXControl *focused = card->GetFocusedControl();
    if (focused != nullptr && (forward ? focused->FocusNext(true) : focused->FocusPrevious(true)))
        return true;
    if (forward)
        KXKeysSend(card, KXnamefocusin);
    return false;
}

// The control a key goes to: the focused one in the browse tool; null for
// the card itself.
KXControl *KXCardKeyTarget(KXCard *card)
{
    KXControl *focused = card->GetFocusedControl();
    KXStack *stack = card->GetStack();
    bool browse = stack == nullptr || stack->GetTool(card) == KXtoolbrowse;
    return browse ? focused : nullptr;
}

}  // namespace

bool KXCard::FocusNext(bool fromStart)
{
    return KXCardWalkFocus(this, fromStart, true);
}

bool KXCard::FocusPrevious(bool fromStart)
{
    return KXCardWalkFocus(this, fromStart, false);
}

void KXCard::FocusControl(KXControl *control)
{
    KXControl *focused = GetFocusedControl();
    if (focused != nullptr && focused != control) {
        focusRef = nullptr;
        focused->KeyFocusOut();
    }
    if (focusRef != nullptr || refs == nullptr || control == nullptr)
        return;
    defaultButton = nullptr;
    KXObjectRef *ref = refs;
    do {
        KXControl *candidate = KXRefControl(ref);
        if (candidate != nullptr && candidate->TakeFocusFor(control)) {
            focusRef = ref;
            candidate->KeyFocusIn();
            return;
        }
        ref = static_cast<KXObjectRef *>(ref->Next());
    } while (ref != refs);
}

bool KXCard::KeyDown(const char *text, uint32_t key)
{
    if (KXtooltip != nullptr)
        KXtooltip->Cancel();
    KXControl *target = KXCardKeyTarget(this);
    return target != nullptr ? target->KeyDown(text, key) : KXObject::KeyDown(text, key);
}

bool KXCard::KeyUp(const char *text, uint32_t key)
{
    KXControl *target = KXCardKeyTarget(this);
    return target != nullptr ? target->KeyUp(text, key) : KXObject::KeyUp(text, key);
}
