// Cards and controls joining and leaving a stack: the card ring with the
// current card, and what a deleted control must leave behind on cards and
// in the id hash.
#include "objects/obj_stack.h"

#include "objects/obj_card.h"
#include "objects/obj_group.h"

namespace {

// Moves every open of one card to another, without messages.
void KXCardHandOverOpens(KXCard *from, KXCard *to)
{
    uint32_t opens = from->openCount;
    while (from->openCount > 0)
        from->Close();
    for (uint32_t i = 0; to != nullptr && i < opens; i++)
        to->Open();
}

// Whether the node lies in the ring.
bool KXRingHolds(KXObject *ring, const KXObject *node)
{
    bool found = false;
    KXListNodeEach(ring, [&](KXObject *each) { found = found || each == node; });
    return found;
}

}  // namespace

void KXStack::IdHashForget(KXObject *object)
{
    KXIdHashRemove(&idHash, object);
    if (object->GetType() != KXobjecttypegroup)
        return;
    KXControl *children = static_cast<KXGroup *>(object)->GetChildren();
    KXControl *child = children;
    if (child == nullptr)
        return;
    do {
        IdHashForget(child);
        child = static_cast<KXControl *>(child->Next());
    } while (child != children);
}

void KXStack::ForgetControl(KXObject *control)
{
    for (KXObject *ring : {cards, savedCards})
        KXListNodeEach(ring, [control](KXObject *card) { static_cast<KXCard *>(card)->DropRefsTo(control); });
    IdHashForget(control);
}

void KXStack::RemoveCard(KXCard *card)
{
    KXObject **ring = &cards;
    if (editingGroup != nullptr && KXRingHolds(savedCards, card))
        ring = &savedCards;
    if (!KXRingHolds(*ring, card))
        return;
    KXCard *next = nullptr;
    if (card->Next() != card)
        next = static_cast<KXCard *>(card->Next() != *ring ? card->Next() : card->Prev());
    card->RemoveFrom(ring);
    if (currentCard == card) {
        currentCard = next;
        KXCardHandOverOpens(card, next);
    }
}

void KXStack::InsertCard(KXCard *card)
{
    card->owner = this;
    KXCard *current = static_cast<KXCard *>(currentCard);
    if (current == nullptr || cards == nullptr) {
        card->AppendTo(&cards);
    } else if (current->Next() == cards) {
        card->AppendTo(&cards);
    } else {
        card->InsertBefore(current->Next());
    }
    currentCard = card;
    if (current != nullptr)
        KXCardHandOverOpens(current, card);
}
