// Cards being copied, pasted and deleted, controls moved between layers of
// a card, and the open and close messages of a card's own groups.
#include "objects/obj_card.h"

#include "controls/ctl_button.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_message.h"
#include "objects/obj_properties.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_node.h"
#include "text/txt_cardcontent.h"
#include "text/txt_field.h"

#include <new>

// Copies, deletes, pastes and relayers cards by working through a card's ring of references, whose
// objects may be missing. Delete leaves KXcardstatekeeprefs set and the card's contents in
// savedContents; Clone reads that flag to hand the old ids to the copy, while Paste clears it and
// gives out new ids. RelayerTo takes one control out and puts it back in the card's ring or among
// a group's children, and KXrelayergroupedcontrols decides whether it may move controls into or
// out of groups. The open and close messages recurse through nested groups until a script fails.
uint8_t KXrelayergroupedcontrols = 0;

namespace {

bool IsSharedGroup(const KXObject *control)
{
    return control != nullptr && control->GetType() == KXobjecttypegroup &&
           (control->flags & KXgroupflagshared) != 0;
}

}  // namespace

// Relabels the record a field or button keeps for one card so that it belongs to another. Paste
// calls it with 0 and the new card id: if that id is 1010, a record filed under 0 is then filed
// under 1010. A group only passes the call down to its children.
void KXCardContentMove(KXControl *control, uint32_t from, uint32_t to)
{
    // Either class maps a card id to the shared record when it shares it.
    KXCardContent *record = nullptr;
    switch (control->GetType()) {
    case KXobjecttypefield: {
        KXField *field = static_cast<KXField *>(control);
        // A control that already has a record for the new card keeps it. Relabelling the old one
        // as well would leave two records under one card id.
        if (field->GetCardContent(to, false) == nullptr)
            record = field->GetCardContent(from, false);
        break;
    }
    case KXobjecttypebutton: {
        KXButton *button = static_cast<KXButton *>(control);
        if (button->GetCardContent(to, false) == nullptr)
            record = button->GetCardContent(from, false);
        break;
    }
    case KXobjecttypegroup:
        KXListNodeEach(static_cast<KXGroup *>(control)->GetChildren(),
                       [&](KXControl *child) { KXCardContentMove(child, from, to); });
        return;
    default:
        break;
    }
    if (record != nullptr)
        record->SetCardId(to);
}

namespace {

// Gives the control and every control inside it a new id of the stack.
void KXRenewIds(KXControl *control, KXStack *stack)
{
    control->id = stack->NewId();
    if (control->GetType() == KXobjecttypegroup)
        KXListNodeEach(static_cast<KXGroup *>(control)->GetChildren(),
                       [&](KXControl *child) { KXRenewIds(child, stack); });
}

uint32_t KXRingLength(KXObjectRef *refs)
{
    uint32_t n = 0;
    KXListNodeEach(refs, [&](KXObjectRef *) { n++; });
    return n;
}

}  // namespace

// ---- deleting ----------------------------------------------------------------------------

bool KXCard::IsAnyControlInUse()
{
    bool running = false;
    // The callback cannot end the walk, so once running is true the test short-circuits and the
    // remaining controls are not asked.
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        running = running || (control != nullptr && control->IsInUse());
    });
    return running;
}

void KXCard::DropRefsTo(const KXObject *control)
{
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        // IsBound is tested first so that an unbound reference is not asked for its object in this
        // comparison. Otherwise the ids decide, but 0 does not count as a match: Clone sets a
        // moved control's id to 0, so 0 does not identify one control.
        if ((ref->IsBound() && ref->GetObject() == control) || (control->id != 0 && ref->GetId() == control->id))
            DeleteRef(ref);
    });
}

bool KXCard::Delete()
{
    // Refuses first, then tells the scripts, then detaches the card. The first check comes before
    // any message, so a card refused there has run no close or delete handler.
    KXStack *stack = owner != nullptr && owner->GetType() == KXobjecttypestack ? static_cast<KXStack *>(owner)
                                                                                 : nullptr;
    if (stack == nullptr || handlerDepth != 0 || stack->IsCantModify() || stack->IsEditingBackground() ||
        (flags & KXcardflagcantdelete) != 0 || IsAnyControlInUse())
        return KXPropertyFailPlain(KXerrorobjectcantdelete);
    KXselection.Remove(this, false);
    SendCloseGroups();
    SendMessage(KXnameclosecard, nullptr, true, false, false);
    SendMessage(KXnamedeletecard, nullptr, true, false, false);
    KXundolist.Clear();
    // The handlers may have deleted the card or started one of its own.
    if (owner != stack || handlerDepth != 0 || IsAnyControlInUse())
        return KXPropertyFailPlain(KXerrorobjectcantdelete);
    // Messages are off only while the stack lets go of the card. KXcardstatekeeprefs stays set
    // afterwards, because Clone takes it to mean that the card is being moved and may pass on its
    // ids.
    state |= KXobjectstatemessagesoff | KXcardstatekeeprefs;
    stack->DeleteCard(this);
    state &= ~KXobjectstatemessagesoff;
    // Emptied before the walk below fills it, so that it ends up with the records of this deletion
    // alone.
    KXCardContentRingDelete(&savedContents);
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control == nullptr) {
            // Its contents could not be kept in step with the others.
            DeleteRef(ref);
            return;
        }
        if (!IsSharedGroup(control)) {
            // It goes with the card: nothing may find it by id meanwhile.
            stack->RemoveStackControl(control);
            stack->IdHashForget(control);
            control->owner = this;
        } else if (control->openCount == 0 || control->owner == this) {
            // A shared group outlives the card, so it must not be left owned by it. One that is
            // open under another owner keeps that owner.
            control->owner = stack;
        }
        // The card keeps what its controls showed on it, so that it comes
        // back whole.
        KXCardContent *taken = control->TakeCardContent(id, false);
        // Each pass unlinks the head of taken, which RemoveFrom updates, and appends it to
        // savedContents. The records keep their order and the loop ends when the ring is empty.
        while (taken != nullptr)
            taken->RemoveFrom(&taken)->AppendTo(&savedContents);
    });
    return KXObject::Delete();
}

// ---- copying and pasting -----------------------------------------------------------------

KXCard *KXCard::Clone(bool insert, bool copyControls)
{
    // With copyControls the controls are cloned, and the copy is either inserted at once or left
    // outside the stack's cards for Paste. With insert alone the copy gets only references to the
    // current card's backgrounds. Null means that the copy could not be allocated in full.
    PurgeRefs();
    KXCard *copy = new (std::nothrow) KXCard(*this);
    if (copy == nullptr)
        return nullptr;
    // A shorter ring shows that a reference was not copied. The walk below steps through both
    // rings side by side and relies on their having the same length.
    if (KXRingLength(copy->refs) != KXRingLength(refs)) {
        delete copy;
        return nullptr;
    }
    KXStack *source = GetStack();
    KXStack *target = KXdefaultstack != nullptr ? KXdefaultstack : source;
    copy->owner = target;
    bool moving = (state & KXcardstatekeeprefs) != 0;
    bool sameStack = source == target;
    if (copyControls && target != nullptr) {
        if (!insert)
            copy->state |= KXcardstatekeeprefs;
        KXCardContent *contents = CopyContents();
        KXObjectRef *made = copy->refs;
        KXListNodeEach(refs, [&](KXObjectRef *ref) {
            KXObjectRef *mine = made;
            // Advanced before any of the returns below, so the rings stay in step, and before
            // DeleteRef can take mine out of the ring.
            made = static_cast<KXObjectRef *>(made->Next());
            KXControl *control = ref->GetObject();
            if (control == nullptr)
                return;
            // Within one stack both cards refer to the same shared group. Only a copy into another
            // stack needs a clone of it.
            if (IsSharedGroup(control) && sameStack) {
                mine->SetObject(control);
                return;
            }
            KXControl *clone = control->Clone(false, 0, false);
            if (clone == nullptr) {
                copy->DeleteRef(mine);
                return;
            }
            if (!sameStack)
                clone->owner = copy;
            // Reached only when the stacks differ. The group joins the target stack even if the
            // card is not inserted yet, so Paste finds it there by id and leaves it alone.
            if (IsSharedGroup(control)) {
                KXRenewIds(clone, target);
                target->AddControl(clone);
            } else if (insert) {
                if (moving && control->id != 0) {
                    clone->id = control->id;
                    // The id is handed over, not duplicated: a control with id 1005 passes 1005 to
                    // its clone and is left with 0, so the two do not share an id.
                    control->id = 0;
                    if (clone->GetType() == KXobjecttypegroup)
                        static_cast<KXGroup *>(clone)->AssignMissingIds();
                } else {
                    KXRenewIds(clone, target);
                }
                target->AddControl(clone);
            }
            mine->SetObject(clone);
        });
        if (insert) {
            if (moving && id != 0) {
                copy->id = id;
                id = 0;
            } else {
                copy->id = target->NewId();
            }
            target->InsertCard(copy);
            copy->state &= ~KXcardstatekeeprefs;
            copy->PutContents(&contents, !sameStack);
            // The copies keep no records of the cards their sources showed.
            KXListNodeEach(copy->refs, [&](KXObjectRef *ref) {
                KXControl *control = ref->GetObject();
                // A shared group of the same stack is the original and not a copy, so its records
                // of other cards must stay.
                if (control != nullptr && !(IsSharedGroup(control) && sameStack))
                    control->PruneCardContent();
            });
        } else {
            // The contents wait here until Paste has given the card an id and inserted it.
            copy->savedContents = contents;
        }
    } else if (insert && target != nullptr) {
        // A new card shows the backgrounds of the current card.
        while (copy->refs != nullptr)
            copy->DeleteRef(copy->refs);
        KXCard *current = static_cast<KXCard *>(target->currentCard);
        if (current != nullptr)
            KXListNodeEach(current->refs, [&](KXObjectRef *ref) {
                KXControl *control = ref->GetObject();
                if (control == nullptr || control->GetType() != KXobjecttypegroup ||
                    (control->flags & KXgroupflagnotbackground) != 0)
                    return;
                KXObjectRef *made = new (std::nothrow) KXObjectRef;
                if (made == nullptr)
                    return;
                made->SetOwner(copy);
                // Only the id is set, so the new reference names the group without being bound to
                // it here.
                made->SetId(control->id);
                made->AppendTo(&copy->refs);
            });
        copy->id = target->NewId();
        target->InsertCard(copy);
    }
    // A moving card keeps its cached objects: Delete took its own controls out of the id hash, so
    // they could not be looked up again by id.
    if (openCount == 0 && !moving)
        ClearCachedObjects();
    return copy;
}

void KXCard::Paste()
{
    KXStack *stack = KXdefaultstack;
    if (stack == nullptr || stack->IsCantModify())
        return;
    // The new id must be set before the walk, which files the controls' contents under it.
    id = stack->NewId();
    owner = stack;
    state &= ~(KXcardstatekeeprefs | KXcardstateownsshared);
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control == nullptr) {
            DeleteRef(ref);
            return;
        }
        // A background of this stack that a copy refers to stays as it is.
        if (control->id != 0 && stack->FindControlById(KXobjecttypecontrol, control->id, false) == control) {
            ref->SetObject(control);
            return;
        }
        KXCardContentMove(control, 0, id);
        KXRenewIds(control, stack);
        control->owner = this;
        stack->AddControl(control);
        ref->SetObject(control);
    });
    stack->InsertCard(this);
    if (savedContents != nullptr)
        PutContents(&savedContents, false);
}

// ---- relayering ---------------------------------------------------------------------------

bool KXCard::RelayerTo(KXControl *control, uint32_t layer)
{
    // Layers count from 1. The control is taken out before its new neighbour is looked up, so the
    // layer asked for is its place in the finished order. False means that the card is closed, the
    // control is not on it or may not be moved, or no reference could be allocated.
    if (openCount == 0 || control->owner == nullptr)
        return false;
    KXObject *top = control;
    while (top->owner != nullptr && top->owner->GetType() == KXobjecttypegroup)
        top = top->owner;
    KXGroup *group =
        control->owner->GetType() == KXobjecttypegroup ? static_cast<KXGroup *>(control->owner) : nullptr;
    if ((group != nullptr && KXrelayergroupedcontrols == 0) || FindRef(top) == nullptr)
        return false;
    KXStack *stack = GetStack();
    // The focus references move with the control to its new reference.
    KXObjectRef *old = group == nullptr ? FindRef(control) : nullptr;
    // Noted now because these comparisons need the old reference, which does not survive the
    // removal below.
    bool wasFocus = old != nullptr && focusRef == old;
    bool wasPrevious = old != nullptr && previousFocusRef == old;
    bool wasMouse = old != nullptr && mouseRef == old;
    // Kept open while it is taken out, so that it is never closed for good.
    uint32_t opens = control->openCount;
    control->Open();
    if (group == nullptr) {
        RemoveControl(control, false);
        if (stack != nullptr)
            stack->RemoveStackControl(control);
    } else {
        group->RemoveControl(control, false);
    }
    // With plain controls A, B, C, D, moving A to layer 3 leaves B, C, D. Layer 2 is then C, and
    // placing A after it gives B, C, A, D.
    KXControl *found = layer > 1 ? GetRefAt(layer - 1) : nullptr;
    KXGroup *holder = found != nullptr && found->owner != nullptr && found->owner->GetType() == KXobjecttypegroup
                          ? static_cast<KXGroup *>(found->owner)
                          : nullptr;
    KXObjectRef *made = nullptr;
    if (KXrelayergroupedcontrols != 0 && found != nullptr &&
        (found->GetType() == KXobjecttypegroup || holder != nullptr)) {
        // A group found takes the control as its first child; a control found inside a group gets
        // it as its next sibling. No card reference is made, so made stays null.
        if (found->GetType() == KXobjecttypegroup) {
            holder = static_cast<KXGroup *>(found);
            control->PrependTo(&holder->children);
        } else {
            control->InsertAfter(found);
        }
        control->owner = holder;
        control->ResetLayerCache();
        holder->FitToContents(false);
    } else {
        made = new (std::nothrow) KXObjectRef;
        if (made == nullptr) {
            while (control->openCount > opens)
                control->Close();
            return false;
        }
        made->SetOwner(this);
        made->SetObject(control);
        control->owner = this;
        if (stack != nullptr)
            stack->AddControl(control);
        if (found != nullptr && holder != nullptr) {
            // Not regrouping: the new place is beside the top-level group
            // holding the control found.
            KXObject *outer = found;
            while (outer->owner != nullptr && outer->owner->GetType() == KXobjecttypegroup)
                outer = outer->owner;
            KXObjectRef *outerRef = FindRef(outer);
            KXObjectRef *following = outerRef != nullptr && outerRef->Next() != refs
                                         ? static_cast<KXObjectRef *>(outerRef->Next())
                                         : nullptr;
            uint16_t followingLayer = 0;
            if (following != nullptr)
                CountControls(KXobjecttypecontrol, KXscopenone, following->GetObject(), followingLayer, false);
            // If following is at layer 4, a request for layer 3 uses the group's own place and a
            // request for layer 4 uses that of following.
            if (outerRef == nullptr || following == nullptr || layer < followingLayer)
                PlaceRef(made, outerRef);
            else
                PlaceRef(made, following);
        } else if (found != nullptr) {
            KXObjectRef *foundRef = FindRef(found);
            // The ring is circular, so after the last reference Next gives refs, the bottom one.
            // Null is passed instead, to keep the control from landing at the bottom.
            PlaceRef(made, foundRef != nullptr && foundRef->Next() != refs
                               ? static_cast<KXObjectRef *>(foundRef->Next())
                               : nullptr);
        } else if (layer > 1) {
            // No control was found below the layer asked for, so the control goes on top; layers 0
            // and 1 put it at the bottom.
            made->AppendTo(&refs);
        } else {
            made->PrependTo(&refs);
        }
    }
    // LayerInserted redraws the control's area and drops cached tiles that lack it. It needs a
    // card reference, which a control put into a group does not have.
    if (made != nullptr)
        LayerInserted(made);
    if (wasFocus)
        focusRef = made;
    if (wasPrevious)
        previousFocusRef = made;
    if (wasMouse) {
        // A control that went into a group has no reference of its own, so this becomes null and
        // the pressed state is cleared with it.
        mouseRef = made;
        if (made == nullptr)
            mouseDown = 0;
    }
    // Skipped when the control only changed places within its group, which must go on remembering
    // it.
    if (group != nullptr && control->owner != group)
        group->ForgetChild(control);
    while (control->openCount > opens)
        control->Close();
    return true;
}

// ---- messages to the card's own groups ------------------------------------------------

bool KXCard::SendCloseGroups()
{
    if (refs == nullptr)
        return true;
    // Goes from the top layer down, the reverse of SendOpenGroups. Each group's nested groups are
    // closed before the group itself, and the first error ends the round.
    KXObjectRef *ref = static_cast<KXObjectRef *>(refs->Prev());
    for (;;) {
        KXControl *control = ref->GetObject();
        if (control != nullptr && control->GetType() == KXobjecttypegroup &&
            (control->flags & KXgroupflagnotbackground) != 0) {
            KXGroup *group = static_cast<KXGroup *>(control);
            if (!group->SendCloseControls() ||
                group->SendIfHandled(KXscripthandlesclosecontrol, KXnameclosecontrol) == KXstatuserror)
                return false;
        }
        // Tested after the group is handled, so that the bottom reference gets its turn too.
        if (ref == refs)
            return true;
        ref = static_cast<KXObjectRef *>(ref->Prev());
    }
}

bool KXCard::SendOpenGroups(bool preOpen)
{
    bool going = true;
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (!going || control == nullptr || control->GetType() != KXobjecttypegroup ||
            (control->flags & KXgroupflagnotbackground) == 0)
            return;
        KXGroup *group = static_cast<KXGroup *>(control);
        // The outer group hears the message before those inside it. After a failure going stays
        // false and the rest of the walk does nothing.
        going = group->SendOpenControl(preOpen) && group->SendOpenControls(preOpen);
    });
    return going;
}

// ---- open and close messages of nested groups ------------------------------------------

bool KXGroup::SendOpenControl(bool preOpen)
{
    int status = preOpen ? SendIfHandled(KXscripthandlespreopencontrol, KXnamepreopencontrol)
                         : SendIfHandled(KXscripthandlesopencontrol, KXnameopencontrol);
    // Only an error counts as failure; any other status lets the round go on.
    return status != KXstatuserror;
}

bool KXGroup::SendOpenControls(bool preOpen)
{
    bool going = true;
    KXListNodeEach(children, [&](KXControl *child) {
        if (!going || child->GetType() != KXobjecttypegroup)
            return;
        KXGroup *group = static_cast<KXGroup *>(child);
        going = group->SendOpenControl(preOpen) && group->SendOpenControls(preOpen);
    });
    return going;
}

bool KXGroup::SendCloseControls()
{
    bool going = true;
    KXListNodeEach(children, [&](KXControl *child) {
        if (!going || child->GetType() != KXobjecttypegroup)
            return;
        KXGroup *group = static_cast<KXGroup *>(child);
        // Nested groups close before their parent, the reverse of opening, though siblings go in
        // list order both ways.
        going = group->SendCloseControls() &&
                group->SendIfHandled(KXscripthandlesclosecontrol, KXnameclosecontrol) != KXstatuserror;
    });
    return going;
}
