/*
 * Keeps two rings of cards, each with a current position, an anchor and a count. Push adds in
 * front of the position, and Add wraps it with filters and trimming; Go and GoEnd move the
 * position and hand over to ShowCurrent, which brings the card up in its stack. Every removal goes
 * through RemoveEntry, which keeps position, anchor and count in step. Entries hold bare card
 * pointers, so a card has to leave both rings before it is freed.
 */
#include "objects/obj_cardlist.h"

#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"

KXCardList KXrecentcards;
KXCardList KXpushedcards;

KXCardList::~KXCardList()
{
    Clear();
}

void KXCardList::RemoveEntry(KXCardListEntry *entry)
{
    KXCardListEntry *next = static_cast<KXCardListEntry *>(entry->Next());
    // A ring of one links to itself, so next equals entry and the position becomes null. Position
    // and anchor are moved before the delete, since either may point at the node being freed.
    if (entry == current)
        current = next != entry ? next : nullptr;
    // A dropped anchor gives way to the current position.
    if (entry == anchor)
        anchor = current;
    delete entry;   // unlinks it from the ring
    count--;
}

void KXCardList::Add(KXCard *card)
{
    if (card == nullptr || (current != nullptr && current->card == card))
        return;
    if (this == &KXrecentcards && KXlockrecent != 0)
        return;
    uint16_t before = count;
    if (!Push(card))
        return;
    // The test uses the count before the push: a push onto 32 entries leaves 33, and the next one
    // makes 34 and cuts back to 32.
    if (before > kKeep)
        Trim();
}

void KXCardList::Trim()
{
    while (count > kKeep && current != nullptr)
        RemoveEntry(static_cast<KXCardListEntry *>(current->Prev()));
}

void KXCardList::RemoveCard(const KXCard *card)
{
    while (current != nullptr) {
        KXCardListEntry *found = nullptr;
        // The walk cannot be stopped early, so found keeps the first match. Removal waits until
        // the walk is over, and the search then repeats because a card can be listed more than
        // once.
        KXListNodeEach(current, [&](KXCardListEntry *e) {
            if (found == nullptr && e->card == card)
                found = e;
        });
        if (found == nullptr)
            return;
        RemoveEntry(found);
    }
}

void KXCardList::RemoveStack(const KXStack *stack)
{
    while (current != nullptr) {
        KXCardListEntry *found = nullptr;
        KXListNodeEach(current, [&](KXCardListEntry *e) {
            if (found == nullptr && e->card->GetStack() == stack)
                found = e;
        });
        if (found == nullptr)
            return;
        RemoveEntry(found);
    }
}

KXCard *KXCardList::Peek(int32_t n) const
{
    if (current == nullptr)
        return nullptr;
    const KXListNode *node = current;
    // At most one of the two loops runs, and both wrap: in a ring of three, -4 lands on the same
    // entry as -1.
    for (int32_t i = 0; i < n; i++)
        node = node->Prev();
    for (int32_t i = n; i < 0; i++)
        node = node->Next();
    return static_cast<const KXCardListEntry *>(node)->card;
}

bool KXCardList::Push(KXCard *card)
{
    // count has 16 bits; one more entry would wrap it to 0.
    if (count == UINT16_MAX)
        return false;
    KXCardListEntry *entry = new KXCardListEntry(card);
    entry->PrependTo(&current);
    if (anchor == nullptr)
        anchor = entry;
    count++;
    return true;
}

bool KXCardList::ShowCurrent()
{
    KXCard *card = current->card;
    KXStack *stack = card->GetStack();
    if (stack == nullptr)
        return false;
    // A stack in the old card-stack style gives way to the one gone to.
    if (stack != KXdefaultstack && KXdefaultstack != nullptr && KXdefaultstack->IsHcStack())
        KXdefaultstack->Close();
    stack->GoToCard(card, false, false);
    KXStackOpenOwnStyle(stack);
    KXdefaultstack = stack;
    return true;
}

bool KXCardList::Go(int16_t n)
{
    if (current == nullptr)
        return false;
    for (int32_t i = 0; i < n; i++)
        current = static_cast<KXCardListEntry *>(current->Prev());
    for (int32_t i = n; i < 0; i++)
        current = static_cast<KXCardListEntry *>(current->Next());
    return ShowCurrent();
}

bool KXCardList::GoEnd(bool first)
{
    if (current == nullptr)
        return false;
    // Following the ring from the oldest entry leads round to the newest.
    current = first ? anchor : static_cast<KXCardListEntry *>(anchor->Next());
    return ShowCurrent();
}

KXCard *KXCardList::Pop()
{
    if (current == nullptr) {
        KXStack *home = KXdispatcher != nullptr ? KXdispatcher->GetStacks() : nullptr;
        return home != nullptr ? static_cast<KXCard *>(home->currentCard) : nullptr;
    }
    KXCard *card = current->card;
    // The next older entry becomes current, so cards pushed as A, B, C pop as C, B, A.
    RemoveEntry(current);
    return card;
}

bool KXCardList::List(uint32_t property, KXStack *stack, KXWorkValue &value)
{
    Trim();
    value.Clear();
    bool first = true;
    bool ok = true;
    KXListNodeEach(current, [&](KXCardListEntry *e) {
        if (!ok || (stack != nullptr && e->card->GetStack() != stack))
            return;
        KXWorkValue item(value.object, value.handlerList, value.handler);
        if (e->card->GetProp(0, property, item, false) != 1)
            return;
        // A failed append turns the rest of the walk into a no-op. Entries without a readable
        // property are left out and do not use up first.
        ok = value.Concat(item.GetText(), KXdelimiterlinefeed, first);
        first = false;
    });
    return ok;
}

bool KXCardList::ListNames(KXStack *stack, KXWorkValue &value)
{
    return List(KXpropertyshortname, stack, value);
}

bool KXCardList::ListIds(KXStack *stack, KXWorkValue &value)
{
    return List(KXpropertylongid, stack, value);
}

void KXCardList::Clear()
{
    while (current != nullptr)
        RemoveEntry(current);
    anchor = nullptr;
}
