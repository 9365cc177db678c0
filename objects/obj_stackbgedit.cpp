// Background editing: the controls of one group are edited as if they
// were the card's own. The stack's cards and controls are set aside; the
// group's children become the stack's controls, shown on a card made for
// the purpose, which carries the id of the card editing began on. Controls
// made meanwhile join that card, and all of them go back into the group
// when editing stops.
#include "objects/obj_stack.h"

#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// The script of the card made for editing; changes to it are not kept.
const char kEditingCardScript[] =
    "This is not the card script, and all changes to this script\n"
    "will be discarded when you stop editing this background.";

}  // namespace

void KXStack::StartEditing(KXObject *object)
{
    if (object == nullptr || object->GetType() != KXobjecttypegroup || !KXStackIsShown(this))
        return;
    if (editingGroup != nullptr)
        StopEditing();
    KXGroup *group = static_cast<KXGroup *>(object);
    KXCard *current = static_cast<KXCard *>(currentCard);
    KXCard *editing = new (std::nothrow) KXCard;
    if (editing == nullptr || current == nullptr) {
        delete editing;
        return;
    }
    current->Close();
    if (KXdisplay != nullptr)
        KXdisplay->CancelMessage(current, nullptr);
    savedCards = cards;
    savedControls = controls;
    KXObject *control = savedControls;
    if (control != nullptr) {
        do {
            IdHashAdd(control);
            control = static_cast<KXObject *>(control->Next());
        } while (control != savedControls);
    }
    controls = group->children;
    group->children = nullptr;
    editingGroup = group;
    editing->id = current->id;
    editing->owner = this;
    cards = nullptr;
    editing->AppendTo(&cards);
    currentCard = editing;
    editing->SetScript(KXStringRef(kEditingCardScript, uint32_t(std::strlen(kEditingCardScript))));
    // Placed on the card, they belong to it: its references find them.
    KXListNodeEach(controls, [&](KXObject *child) {
        child->owner = editing;
        editing->AddControl(static_cast<KXControl *>(child));
    });
    editing->Open();
    UpdateCardRect();
    // A card of its own shows now: the window is drawn again whole.
    AddUpdateAll();
}

void KXStack::StopEditing()
{
    if (editingGroup == nullptr)
        return;
    KXGroup *group = static_cast<KXGroup *>(editingGroup);
    KXCard *editing = static_cast<KXCard *>(currentCard);
    editing->Close();
    // The controls go back in the card's layer order, bottom first; one
    // that the card no longer shows still belongs to the group.
    std::vector<KXControl *> edited;
    KXListNodeEach(editing->GetRefs(), [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control != nullptr)
            edited.push_back(control);
    });
    for (KXControl *control : edited)
        editing->RemoveControl(control, true);
    while (controls != nullptr) {
        KXControl *control = static_cast<KXControl *>(controls);
        if (std::find(edited.begin(), edited.end(), control) == edited.end())
            edited.push_back(control);
        control->RemoveFrom(&controls);
    }
    for (KXControl *control : edited)
        group->AddControl(control);
    group->ComputeBounds();
    uint32_t cardId = editing->id;
    cards = savedCards;
    controls = savedControls;
    savedCards = savedControls = nullptr;
    editingGroup = nullptr;
    KXCard *remembered = FindCardByIdInView(cardId);
    // The id named the editing card meanwhile.
    if (remembered != nullptr && IdHashFind(cardId) == editing)
        IdHashAdd(remembered);
    currentCard = remembered != nullptr ? remembered : cards;
    editing->owner = this;
    editing->ScheduleDelete(false);
    if (currentCard != nullptr)
        currentCard->Open();
    UpdateCardRect();
    AddUpdateAll();
}
