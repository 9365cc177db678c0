// Placing new and copied controls on their card or group, pasting them,
// and deleting them with their messages.
#include "objects/obj_control.h"

#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"

#include <string>

// Brings controls into the lists of their owner and stack and takes them out again. AttachNew is
// the shared way in: Paste and KXControlCloneAttached both go through it, and it settles position,
// id and visibility before any list learns of the control, then sends the "new" message. Delete is
// the way out: its messages go first, while the control is still attached, and the list entries
// and references follow. Both need an owner to be set beforehand and refuse a control without one.
int16_t KXduplicateoffset = 32;

namespace {

// The card a control is seen on: its owner when that is a card, else the
// current card of its stack.
KXCard *KXControlHomeCard(KXControl *control)
{
    if (control->owner != nullptr && control->owner->GetType() == KXobjecttypecard)
        return static_cast<KXCard *>(control->owner);
    return control->GetCard(0);
}

// Centres the control on the card, keeping its size.
void KXCentreOnCard(KXControl *control, const KXRectangle &card)
{
    const KXRectangle &r = control->rect;
    // A control larger than the card hangs over equally on both sides: 500 wide on a card 400 wide
    // at x 0, it lands at -50.
    KXControlMoveTo(control, int32_t(card.x) + (int32_t(card.width) - int32_t(r.width)) / 2,
                    int32_t(card.y) + (int32_t(card.height) - int32_t(r.height)) / 2);
}

}  // namespace

// Through SetRect, so that what the control's class keeps in card
// coordinates (a group's children and scrollbars, a graphic's points) goes
// along.
void KXControlMoveTo(KXControl *control, int32_t x, int32_t y)
{
    KXRectangle moved = control->rect;
    moved.x = int16_t(x);
    moved.y = int16_t(y);
    // Compared after the narrowing to 16 bits, so a move that ends at the stored position costs no
    // SetRect.
    if (moved.x != control->rect.x || moved.y != control->rect.y)
        control->SetRect(moved);
}

// On false the caller still owns the control and must dispose of it; a position or id given before
// the failure stays. A control in a group enters only the group's list, any other both the stack's
// and the card's.
bool KXControl::AttachNew(uint32_t mode, bool hidden)
{
    KXStack *stack = GetStack();
    if (stack == nullptr || owner == nullptr)
        return false;
    bool inGroup = owner->GetType() == KXobjecttypegroup;
    KXCard *card = inGroup ? nullptr : KXControlHomeCard(this);
    if (!inGroup && card == nullptr)
        return false;
    // A corner of (-1, -1) marks a control that has no place yet; one with any other position
    // keeps it even in this mode.
    if (mode == KXattachcentre && rect.x == -1 && rect.y == -1) {
        KXCard *shown = card != nullptr ? card : GetCard(0);
        if (shown != nullptr)
            KXCentreOnCard(this, shown->rect);
    } else if (mode == KXattachoffset) {
        // With the offset at 32, a copy at (10, 20) goes to (42, 52) and does not hide its source.
        KXControlMoveTo(this, int32_t(rect.x) + KXduplicateoffset, int32_t(rect.y) + KXduplicateoffset);
    }
    // A non-zero id is kept, so a caller that wants a fresh one must clear it first, as Paste
    // does.
    if (id == 0) {
        id = stack->NewId();
        if (GetType() == KXobjecttypegroup)
            static_cast<KXGroup *>(this)->AssignMissingIds();
    }
    if (hidden)
        flags &= ~KXobjectflagvisible;
    if (inGroup) {
        static_cast<KXGroup *>(owner)->AddControl(this);
    } else {
        stack->AddControl(this);
        // The stack's list was filled first, so a refusal by the card has to take that entry back.
        if (card->AddControl(this) == nullptr) {
            stack->RemoveStackControl(this);
            return false;
        }
    }
    // Sent last, so that a handler finds the control with its id, place and lists complete.
    SendNewMessage();
    return true;
}

void KXControl::SendNewMessage()
{
    std::string text = std::string("new") + GetTypeName();
    KXName *message;
    // Without the name nothing is sent, not even the second message a group gets.
    if (!KXNameCreate(text.c_str(), &message))
        return;
    SendMessage(message, nullptr, true, false, false);
    KXNameRelease(message);
    if (GetType() == KXobjecttypegroup)
        SendMessage(KXnamenewbackground, nullptr, true, false, false);
}

void KXControl::SendDeleteMessage()
{
    // Types without a case here are deleted without a message.
    switch (GetType()) {
    case KXobjecttypegroup:
        SendMessage(KXnamedeletegroup, nullptr, true, false, false);
        SendMessage(KXnamedeletebackground, nullptr, true, false, false);
        break;
    case KXobjecttypebutton:
        SendMessage(KXnamedeletebutton, nullptr, true, false, false);
        break;
    case KXobjecttypescrollbar:
        SendMessage(KXnamedeletescrollbar, nullptr, true, false, false);
        break;
    case KXobjecttypeplayer:
        SendMessage(KXnamedeleteplayer, nullptr, true, false, false);
        break;
    case KXobjecttypeimage:
        SendMessage(KXnamedeleteimage, nullptr, true, false, false);
        break;
    case KXobjecttypegraphic:
        SendMessage(KXnamedeletegraphic, nullptr, true, false, false);
        break;
    case KXobjecttypeeps:
        SendMessage(KXnamedeleteeps, nullptr, true, false, false);
        break;
    case KXobjecttypefield:
        SendMessage(KXnamedeletefield, nullptr, true, false, false);
        break;
    default:
        break;
    }
}

// The conditions are tested before the messages and again after them, because handlers run in
// between. If the card or group then refuses the removal, the result is false although the
// messages have gone out.
bool KXControl::Delete()
{
    KXStack *stack = GetStack();
    if (owner == nullptr || IsInUse() || stack == nullptr || stack->IsCantModify())
        return KXPropertyFailPlain(KXerrorobjectcantdelete);
    SendDeleteMessage();
    // A delete handler may have moved the control or deleted its card.
    if (owner == nullptr || IsInUse())
        return KXPropertyFailPlain(KXerrorobjectcantdelete);
    // Fetched again, since a handler may have put the control in another stack.
    stack = GetStack();
    if (stack == nullptr)
        return KXPropertyFailPlain(KXerrorobjectcantdelete);
    if (owner->GetType() == KXobjecttypecard) {
        if (!static_cast<KXCard *>(owner)->RemoveControl(this, true))
            return false;
        stack->RemoveStackControl(this);
    } else if (owner->GetType() == KXobjecttypegroup) {
        // No stack entry to remove here: AttachNew lists a grouped control only in its group.
        if (!static_cast<KXGroup *>(owner)->RemoveControl(this, true))
            return false;
    } else {
        stack->RemoveStackControl(this);
    }
    // Other cards may show the same control (a background): none of them
    // may keep a reference that would outlive it.
    stack->ForgetControl(this);
    // Otherwise the next MouseEnter of another control would send "mouseLeave" to a deleted
    // object.
    if (KXmousecontrol == this)
        KXmousecontrol = nullptr;
    return KXObject::Delete();
}

void KXControl::Paste()
{
    KXStack *stack = KXdefaultstack;
    if (stack == nullptr || !KXStackIsEditable(stack) || stack->currentCard == nullptr)
        return;
    KXCard *card = static_cast<KXCard *>(stack->currentCard);
    owner = card;
    id = 0;
    // The centre decides: at x 380 and 60 wide it is 410, off a card 400 wide at 0, so the control
    // is centred. With its centre on the card it stays, even if part hangs over.
    int32_t cx = int32_t(rect.x) + rect.width / 2, cy = int32_t(rect.y) + rect.height / 2;
    const KXRectangle &area = card->rect;
    if (cx < area.x || cy < area.y || cx >= int32_t(area.x) + area.width || cy >= int32_t(area.y) + area.height)
        KXCentreOnCard(this, area);
    if (!AttachNew(KXattachkeep, false))
        return;
    // With the pointer tool the pasted control becomes the selection.
    if (openCount != 0 && stack->GetTool(this) == KXtoolpointer) {
        state |= KXobjectstateselected;
        KXselection.DeselectAll();
        KXselection.Add(this, true);
    }
}

// The caller receives a copy that is already attached, or null; a copy that could not be attached
// is deleted here.
KXControl *KXControlCloneAttached(KXControl *source, uint32_t mode, bool hidden)
{
    KXControl *copy = source->Clone(false, mode, hidden);
    if (copy == nullptr)
        return nullptr;
    if (!copy->AttachNew(mode, hidden)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool KXGroup::IsInUse() const
{
    if (handlerDepth != 0)
        return true;
    bool running = false;
    // The children form a ring, so the walk ends on coming back to the first, or at the first
    // child in use.
    KXControl *child = children;
    if (child != nullptr) {
        do {
            running = child->IsInUse();
            child = static_cast<KXControl *>(child->Next());
        } while (!running && child != children);
    }
    return running;
}

bool KXGroup::Delete()
{
    // Tested ahead of the shared deletion, so a protected group sends no delete messages.
    if ((flags & KXgroupflagcantdelete) != 0 || IsInUse())
        return KXPropertyFailPlain(KXerrorobjectcantdelete);
    return KXControl::Delete();
}
