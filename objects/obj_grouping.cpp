// Grouping and ungrouping controls, the groups that ungrouping emptied
// (kept for the next grouping), and compacting a stack.
#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"

#include <cstdio>
#include <vector>

// Turns a run of sibling controls into one group and dissolves a group back into its children.
// Grouping takes the controls off their card or parent group, strings them into a ring and hands
// that ring to a group object, which then moves to the layer where the lowest of them lay.
// Ungrouping sets the children down one by one in front of the group and parks the emptied group
// on KXungroupedgroups, owned by its stack. The next grouping takes the head of that list before
// it turns to cloning the template, so the list has to be purged when a stack's groups must go.
KXGroup *KXungroupedgroups = nullptr;

namespace {

// Execution errors of grouping the selection.
const uint16_t kErrorGroupShared = 723;
const uint16_t kErrorGroupOwners = 782;

}  // namespace

// Gives the holder's controls in ring order, lowest layer first. A card is read through its
// references, a group through its children, and a holder of another type gives an empty vector.
// Both lists are rings, so a walk ends when it is back at its first node.
std::vector<KXObject *> KXGroupHolderLayers(KXObject *holder)
{
    std::vector<KXObject *> layers;
    if (holder->GetType() == KXobjecttypecard) {
        KXObjectRef *refs = static_cast<KXCard *>(holder)->GetRefs();
        KXObjectRef *ref = refs;
        if (ref != nullptr) {
            do {
                KXObject *control = ref->GetObject();
                // A reference without an object is left out, so an index in the result need not be
                // the position of the reference on the card.
                if (control != nullptr)
                    layers.push_back(control);
                ref = static_cast<KXObjectRef *>(ref->Next());
            } while (ref != refs);
        }
    } else if (holder->GetType() == KXobjecttypegroup) {
        KXControl *children = static_cast<KXGroup *>(holder)->GetChildren();
        KXControl *child = children;
        if (child != nullptr) {
            do {
                layers.push_back(child);
                child = static_cast<KXControl *>(child->Next());
            } while (child != children);
        }
    }
    return layers;
}

namespace {

// Compares addresses, not ids, as controls about to be grouped may still share an id.
bool KXListed(KXControl *const *controls, uint32_t count, const KXObject *object)
{
    for (uint32_t i = 0; i < count; i++)
        if (controls[i] == object)
            return true;
    return false;
}

// Takes the control off its owner: a card drops its reference (closing it
// when open) and the stack its entry; a group its child.
void KXTakeOffOwner(KXControl *control, KXObject *holder)
{
    if (holder->GetType() == KXobjecttypegroup) {
        static_cast<KXGroup *>(holder)->RemoveControl(control, true);
        return;
    }
    // A holder that is not a group is taken for a card without a check. GroupSelected lets no
    // other type through.
    KXCard *card = static_cast<KXCard *>(holder);
    card->RemoveControl(control, true);
    KXStack *stack = card->GetStack();
    if (stack != nullptr)
        stack->RemoveStackControl(control);
}

}  // namespace

// Deletes the kept groups that the given stack owns, or the whole list when the stack is null.
void KXUngroupedGroupsFree(const KXObject *stack)
{
    // Groups of other stacks are gathered on a second list. Put back on the first one, they would
    // keep the loop from ending, since it runs until that list is empty. Appending keeps their
    // order.
    KXGroup *kept = nullptr;
    while (KXungroupedgroups != nullptr) {
        KXGroup *group = KXungroupedgroups->RemoveFrom(&KXungroupedgroups);
        if (stack == nullptr || group->owner == stack)
            delete group;
        else
            group->AppendTo(&kept);
    }
    KXungroupedgroups = kept;
}

bool KXGroup::TakeControls(KXControl *ring, KXObject *holder, KXObject *before)
{
    KXStack *stack = holder->GetStack();
    if (stack == nullptr)
        return false;
    // An id counts within one stack. A kept group that returns to its own stack keeps its id, one
    // from another stack starts again at 0. The test has to come before the owner changes, because
    // the old owner tells which stack the group belonged to.
    if (GetStack() != stack)
        id = 0;
    owner = holder;
    children = ring;
    KXControl *child = children;
    if (child != nullptr) {
        do {
            child->owner = this;
            child->ResetLayerCache();
            child = static_cast<KXControl *>(child->Next());
        } while (child != children);
    }
    // The children must have their new owner and the group its ring by now, as the group's size is
    // fitted to them.
    FitToContents(true);
    if (!AttachNew(KXattachkeep, false))
        return false;
    // Without a control to go before, the group stays in the layer AttachNew gave it.
    if (before != nullptr)
        holder->RelayerControl(this, before);
    return true;
}

KXGroup *KXGroupControls(KXControl *const *controls, uint32_t count, KXObject *holder)
{
    if (count == 0)
        return nullptr;
    // The group takes the place of the lowest control: before the first
    // control above it that stays outside.
    std::vector<KXObject *> layers = KXGroupHolderLayers(holder);
    KXObject *before = nullptr;
    // The size of the vector stands for "not found": it lets the first loop run until the first
    // hit, and keeps the second from starting when there was none. With layers A B C D and B and D
    // grouped, lowest is 1, before becomes C, and the card ends up as A, group, C.
    size_t lowest = layers.size();
    for (size_t i = 0; i < layers.size() && lowest == layers.size(); i++)
        if (KXListed(controls, count, layers[i]))
            lowest = i;
    for (size_t i = lowest; i < layers.size() && before == nullptr; i++)
        if (!KXListed(controls, count, layers[i]))
            before = layers[i];
    KXGroup *group = KXungroupedgroups;
    // Ungroup puts its group at the head and this takes the head, so grouping right after
    // ungrouping brings back the same object with its properties.
    if (group != nullptr)
        group->RemoveFrom(&KXungroupedgroups);
    else if (KXtemplategroup != nullptr)
        group = static_cast<KXGroup *>(KXtemplategroup->Clone(false, KXattachkeep, false));
    if (group == nullptr)
        return nullptr;
    KXControl *ring = nullptr;
    for (uint32_t i = 0; i < count; i++) {
        // The control must leave its owner's lists before it can be linked into the new ring. The
        // ring follows the order of the array, which therefore has to run from the lowest layer
        // up.
        KXTakeOffOwner(controls[i], holder);
        controls[i]->AppendTo(&ring);
    }
    if (!group->TakeControls(ring, holder, before)) {
        // Not placed: the controls go back where they were, on top.
        while (group->children != nullptr) {
            KXControl *control = group->children->RemoveFrom(&group->children);
            control->owner = holder;
            holder->InsertControl(control, nullptr);
        }
        delete group;
        return nullptr;
    }
    return group;
}

// False comes with an execution error added. A selection that holds nothing to group, or a
// grouping that fails, still returns true with KXresult cleared.
bool KXSelectionList::GroupSelected(uint16_t line, uint16_t column)
{
    if (KXresult != nullptr)
        KXresult->Clear();
    KXObject *first = GetFirst();
    if (first == nullptr || first->GetType() < KXobjecttypegroup || first->GetType() > KXobjecttypefield)
        return true;
    KXObject *holder = first->owner;
    std::vector<KXControl *> controls;
    for (KXObject *object = first; object != nullptr; object = GetNext()) {
        // The shared test comes first, so a shared group that also has another owner reports the
        // first error, not the second.
        if (object->GetType() == KXobjecttypegroup && (object->flags & KXgroupflagshared) != 0) {
            KXExecutionErrorAdd(kErrorGroupShared, line, column);
            return false;
        }
        if (object->owner != holder || object->GetType() < KXobjecttypegroup) {
            KXExecutionErrorAdd(kErrorGroupOwners, line, column);
            return false;
        }
    }
    if (holder == nullptr ||
        (holder->GetType() != KXobjecttypecard && holder->GetType() != KXobjecttypegroup))
        return true;
    SortByLayer();
    // The sorted controls are copied out before DeselectAll, which empties the list they are read
    // from.
    for (KXObject *object = GetFirst(); object != nullptr; object = GetNext())
        controls.push_back(static_cast<KXControl *>(object));
    DeselectAll();
    KXGroup *group = KXGroupControls(controls.data(), uint32_t(controls.size()), holder);
    if (group == nullptr)
        return true;
    Add(group, true);
    return true;
}

bool KXStack::Ungroup(KXGroup *group)
{
    // The selection goes even when the call then fails because the current card has no reference
    // to the group.
    KXselection.Clear(false);
    KXCard *card = static_cast<KXCard *>(currentCard);
    if (card == nullptr || card->FindRef(group) == nullptr)
        return false;
    KXControl *firstChild = nullptr;
    bool groupWasFirst = controls == group;
    // The first child is taken until none is left. Each goes directly before the group, so
    // children a b c pass through "a G", "a b G" and "a b c G" and keep their order.
    while (group->children != nullptr) {
        KXControl *child = group->children;
        group->RemoveControl(child, true);
        // Another control answering to the child's id means a duplicate. Such a child, like one
        // with id 0, gets a fresh id before it is put on the card, so that the reference is made
        // with the final id.
        KXObject *same = FindControlById(KXobjecttypecontrol, child->id, true);
        if (child->id == 0 || (same != nullptr && same != child)) {
            if (child->id != 0)
                std::fprintf(stderr, "ERROR: found duplicate id %u\n", unsigned(child->id));
            child->id = NewId();
        }
        // In the group's place on the card and in the stack's list.
        card->InsertControl(child, group);
        RemoveStackControl(child);
        child->InsertBefore(group);
        if (firstChild == nullptr)
            firstChild = child;
        if (card->openCount != 0)
            child->Open();
        child->ResetLayerCache();
        KXselection.Add(child, false);
    }
    // The group marked the place for its children, so it leaves the card and the stack's list
    // after the last of them is in.
    card->RemoveControl(group, true);
    RemoveStackControl(group);
    // In a ring, what is inserted before the head counts as last. If the group was the head, its
    // first child has to become the head, or the children would move to the top of the list.
    if (groupWasFirst && firstChild != nullptr)
        controls = firstChild;
    IdHashForget(group);
    // The stack as owner is what KXUngroupedGroupsFree matches and what TakeControls compares to
    // decide whether the id may stay.
    group->owner = this;
    group->PrependTo(&KXungroupedgroups);
    return true;
}

void KXStack::Compact()
{
    StopEditing();
    KXObject *control = controls;
    if (control != nullptr) {
        do {
            static_cast<KXControl *>(control)->PruneCardContent();
            control = static_cast<KXObject *>(control->Next());
        } while (control != controls);
    }
    KXStack *substack = substacks;
    if (substack != nullptr) {
        do {
            // Recursion reaches substacks at any depth, and each ends its own editing first.
            substack->Compact();
            substack = static_cast<KXStack *>(substack->Next());
        } while (substack != substacks);
    }
}
