// The card history lists: the recent cards, filled as stacks change their
// current card, and the pushed cards of the push and pop commands. Each is
// a ring of entries around a current position: new entries go in front of
// it and become it, so the next link leads to older entries and the
// previous link to newer ones.
#ifndef KX_OBJECTS_CARDLIST_H
#define KX_OBJECTS_CARDLIST_H

#include "foundation/fnd_listnode.h"

#include <cstdint>

class KXCard;
class KXStack;
class KXWorkValue;

// One entry: a visited or pushed card.
class KXCardListEntry : public KXListNode {
public:
    explicit KXCardListEntry(KXCard *c) : card(c) {}
    KXCard *card;
};

class KXCardList {
public:
    // Entries kept after a trim.
    static const uint16_t kKeep = 32;

    KXCardList() = default;
    ~KXCardList();
    KXCardList(const KXCardList &) = delete;
    KXCardList &operator=(const KXCardList &) = delete;

    // Records a visit: nothing when the card is already current or, for the
    // recent cards, while lockrecent is set. Trims when the count was above
    // the limit.
    void Add(KXCard *card);
    // Drops the oldest entries until the limit remains.
    void Trim();
    void RemoveCard(const KXCard *card);
    void RemoveStack(const KXStack *stack);
    // The card n entries away without moving: toward newer entries when n
    // is above 0, else |n| toward older ones. Null when empty.
    KXCard *Peek(int32_t n) const;
    // Moves the current position n entries (toward newer ones when n is
    // above 0, else |n| toward older ones, round the ring) and shows its
    // card. False when the list is empty.
    bool Go(int16_t n);
    // Moves the current position to the oldest entry (first) or to the
    // newest, and shows its card. False when the list is empty.
    bool GoEnd(bool first);
    // Puts the card in front of the current position; no trimming.
    bool Push(KXCard *card);
    // Takes the current entry's card; with none, the current card of the
    // first main stack.
    KXCard *Pop();
    // The property of each entry's card (of every stack, or only of the
    // one given), current position first, one per line. Trims first.
    bool List(uint32_t property, KXStack *stack, KXWorkValue &value);
    bool ListNames(KXStack *stack, KXWorkValue &value);
    bool ListIds(KXStack *stack, KXWorkValue &value);
    void Clear();
    uint16_t GetCount() const { return count; }

private:
    void RemoveEntry(KXCardListEntry *entry);
    // Shows the card of the current position in its stack's own style.
    bool ShowCurrent();

    KXCardListEntry *current = nullptr;
    KXCardListEntry *anchor = nullptr;   // the oldest entry
    uint16_t count = 0;
};

// Opens the stack as going to one of its cards opens it, in its own style,
// unless it is open already; the card it opens on joins the recent cards.
void KXStackOpenOwnStyle(KXStack *stack);
// Whether the stack is shown: open in a window, or opened by the engine
// without one (no user interface).
bool KXStackIsShown(const KXStack *stack);
// Whether the stack is shown as a toplevel stack, whose visited cards are
// recorded as recent.
bool KXStackIsToplevel(const KXStack *stack);
// Whether the stack is shown as an editable toplevel stack (opened
// without a window system, unless opened not editable).
bool KXStackIsEditable(const KXStack *stack);

extern KXCardList KXrecentcards;
extern KXCardList KXpushedcards;

#endif
