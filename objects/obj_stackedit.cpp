// Cards and controls joining and leaving a stack: the card ring with the
// current card, and what a deleted control must leave behind on cards and
// in the id hash.
#include "objects/obj_stack.h"

#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/obj_objectref.h"
#include "media/med_clip.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_errorlist.h"

#include <new>

namespace {

// Moves every open of one card to another, without messages.
void KXCardHandOverOpens(KXCard *from, KXCard *to)
{
    // The count must be taken first, since the loop below brings it to zero. With no card to hand
    // over to, the opens are simply closed.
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

// Groups are followed down to their innermost children, so this has to run while the children are
// still attached.
void KXStack::IdHashForget(KXObject *object)
{
    KXIdHashRemove(&idHash, object);
    if (object->GetType() != KXobjecttypegroup)
        return;
    KXControl *children = static_cast<KXGroup *>(object)->GetChildren();
    KXControl *child = children;
    if (child == nullptr)
        return;
    // Siblings form a ring with no null at the end; the walk stops on coming back to the first
    // child.
    do {
        IdHashForget(child);
        child = static_cast<KXControl *>(child->Next());
    } while (child != children);
}

bool KXStack::ChangeObjectId(KXObject *object, uint32_t newId)
{
    if (IsEditingBackground()) {
        KXExecutionErrorAdd(KXerrorobjectideditinggroup, 0, 0);
        return false;
    }
    // The stack's id is the highest one given out, so a larger number needs no search. With id at
    // 1010, asking for 1200 raises it to 1200, while 1005 must be looked up among controls and
    // cards.
    if (newId > id) {
        id = newId;
    } else if (FindControlById(KXobjecttypecontrol, newId, true) != nullptr || FindCardById(newId) != nullptr) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddNumber(KXerrorobjectidtaken, 0, 0, newId);
        return false;
    }
    uint32_t oldId = object->id;
    if (object->GetType() == KXobjecttypecard) {
        // The contents every control keeps for the card follow it.
        KXListNodeEach(static_cast<KXCard *>(object)->GetRefs(), [&](KXObjectRef *ref) {
            KXControl *control = ref->GetObject();
            if (control != nullptr)
                KXCardContentMove(control, oldId, newId);
        });
    } else if (object->owner != nullptr && object->owner->GetType() == KXobjecttypecard) {
        // A group shows on many cards: every card that refers to it by id
        // follows, or the cards would lose it once saved.
        for (KXObject *ring : {cards, savedCards})
            KXListNodeEach(ring, [&](KXObject *card) { static_cast<KXCard *>(card)->ReplaceId(oldId, newId); });
    }
    // The object's own id field is not written here; on true the caller still has the new id to
    // store. The hash entry is removed while the object carries its old id.
    KXIdHashRemove(&idHash, object);
    return true;
}

void KXStack::ForgetControl(KXObject *control)
{
    // While a group is being edited the stack's ordinary cards can be in savedCards, so both rings
    // are searched for references.
    for (KXObject *ring : {cards, savedCards})
        KXListNodeEach(ring, [control](KXObject *card) { static_cast<KXCard *>(card)->DropRefsTo(control); });
    IdHashForget(control);
}

// Takes the card out of its ring and finds a successor if it was the current one. The card object
// is not freed here, so it stays with the caller.
void KXStack::DeleteCard(KXCard *card)
{
    KXObject **ring = &cards;
    if (editingGroup != nullptr && KXRingHolds(savedCards, card))
        ring = &savedCards;
    if (!KXRingHolds(*ring, card))
        return;
    // The successor has to be found before the card is unlinked. It is the next card, or the
    // previous one when the next would wrap to the head: in A, B, C, deleting B gives C and
    // deleting C gives B. A lone card has none.
    KXCard *next = nullptr;
    if (card->Next() != card)
        next = static_cast<KXCard *>(card->Next() != *ring ? card->Next() : card->Prev());
    card->RemoveFrom(ring);
    if (next == nullptr && ring == &cards && KXtemplatecard != nullptr) {
        // A stack always shows a card.
        next = new (std::nothrow) KXCard(*KXtemplatecard);
        if (next != nullptr) {
            next->id = NewId();
            next->owner = this;
            next->rect = GetCardRect();
            next->AppendTo(&cards);
        }
    }
    // The current card is switched before the opens move, so the closing and opening already run
    // with the new one in place.
    if (currentCard == card) {
        currentCard = next;
        KXCardHandOverOpens(card, next);
    }
}

// Puts the card directly after the current one and makes it current. The message goes out last,
// when ring, current card and opens all agree.
void KXStack::InsertCard(KXCard *card)
{
    card->owner = this;
    KXCard *current = static_cast<KXCard *>(currentCard);
    if (current == nullptr || cards == nullptr) {
        // A current card whose Next is the ring's head is the last card, so the new one goes to
        // the end.
        card->AppendTo(&cards);
    } else if (current->Next() == cards) {
        card->AppendTo(&cards);
    } else {
        card->InsertBefore(current->Next());
    }
    currentCard = card;
    if (current != nullptr)
        KXCardHandOverOpens(current, card);
    card->SendMessage(KXnamenewcard, nullptr, true, false, false);
}

// The position counts from 1 in the ring as it is without the card. In A, B, C, D, moving A to 3
// leaves B, C, D; the third is D, and A goes before it, giving B, C, A, D.
void KXStack::MoveCard(KXCard *card, uint32_t position)
{
    if (!KXRingHolds(cards, card) || card->Next() == card)
        return;
    card->RemoveFrom(&cards);
    KXObject *before = nullptr;
    uint32_t n = 1;
    KXListNodeEach(cards, [&](KXObject *each) {
        if (before == nullptr && n++ == position)
            before = each;
    });
    // Position 0 and any position past the end match no card, and both put the card last.
    if (before == nullptr)
        card->AppendTo(&cards);
    else if (before == cards)
        card->PrependTo(&cards);
    else
        card->InsertBefore(before);
}

bool KXStack::CopyObjectsFrom(const KXStack &source)
{
    // One failed copy does not stop the rest: it clears this flag and is skipped, so on false the
    // stack holds those objects that could be copied.
    bool complete = true;
    // Every copy keeps its source's id and belongs to this stack.
    auto adopt = [&](KXObject *copy, const KXObject *original, KXObject **ring) {
        if (copy == nullptr) {
            complete = false;
            return;
        }
        copy->id = original->id;
        copy->owner = this;
        copy->AppendTo(ring);
    };
    KXListNodeEach(source.controls, [&](KXObject *object) {
        KXControl *control = static_cast<KXControl *>(object);
        KXControl *copy;
        if (control->GetType() == KXobjecttypegroup) {
            KXGroup *group = new (std::nothrow) KXGroup(*static_cast<KXGroup *>(control), true);
            // A group that was only partly copied is deleted and turned into null, which adopt
            // then counts as a failure. The clips below are treated alike.
            if (group != nullptr && !group->IsComplete()) {
                delete group;
                group = nullptr;
            }
            copy = group;
        } else {
            copy = control->Clone(false, 0, false);
        }
        adopt(copy, control, &controls);
    });
    KXListNodeEach(source.cards, [&](KXObject *object) {
        KXCard *card = new (std::nothrow) KXCard(*static_cast<KXCard *>(object));
        adopt(card, object, &cards);
    });
    // The current card becomes the first copied card, whichever one was current in the source.
    currentCard = cards;
    KXListNodeEach(source.audioClips, [&](KXObject *object) {
        KXAudioClip *clip = new (std::nothrow) KXAudioClip(*static_cast<KXAudioClip *>(object));
        if (clip != nullptr && !clip->IsComplete()) {
            delete clip;
            clip = nullptr;
        }
        adopt(clip, object, &audioClips);
    });
    KXListNodeEach(source.videoClips, [&](KXObject *object) {
        KXVideoClip *clip = new (std::nothrow) KXVideoClip(*static_cast<KXVideoClip *>(object));
        if (clip != nullptr && !clip->IsComplete()) {
            delete clip;
            clip = nullptr;
        }
        adopt(clip, object, &videoClips);
    });
    return complete;
}
