// Marking and sorting the cards of a stack.
#include "objects/obj_stack.h"

#include "commands/cmd_dates.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "objects/obj_card.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_sort.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <new>

namespace {

// The key of cards that have none: first in ascending order.
const double KXcardnokey = -1.7976931348623157e308;

// Evaluates an expression on the current card with errors not recorded;
// false when it fails.
bool KXCardEvaluate(KXExpression *expression, KXWorkValue &value)
{
    KXerrorsuppression++;
    int result = expression->Eval(value);
    KXerrorsuppression--;
    return result == 1;
}

// The key of the current card into *piece; false when memory runs out.
bool KXCardKey(KXWorkValue &value, int32_t kind, KXExpression *key, bool evaluate, KXSortRecord *piece)
{
    piece->keyNumber = KXcardnokey;
    bool ok = evaluate && KXCardEvaluate(key, value);
    if (!ok)
        value.Clear();
    if (ok && kind == KXsortnumeric) {
        if (value.EnsureNumber())
            piece->keyNumber = value.number;
    } else if (ok && kind == KXsortdatetime) {
        double seconds;
        value.Detach();
        if (KXDateToSeconds(value, &seconds))
            piece->keyNumber = seconds;
    }
    bool needsText = ok && (kind == KXsorttext || kind == KXsortinternational);
    KXStringRef text = needsText ? value.GetText() : KXStringRef("", 0);
    char *copy = new (std::nothrow) char[size_t(text.length) + 1];
    if (copy == nullptr)
        return false;
    if (value.caseSensitive)
        memcpy(copy, text.data, text.length);
    else
        KXTextCopyLower(text, copy);
    copy[text.length] = '\0';
    piece->keyText = copy;
    return true;
}

}  // namespace

int KXStack::MarkCards(KXWorkValue &value, KXExpression *condition, bool mark)
{
    if (cards == nullptr)
        return 1;
    KXObject *card = cards;
    if (condition == nullptr) {
        do {
            static_cast<KXCard *>(card)->SetMark(mark);
            card = static_cast<KXObject *>(card->Next());
        } while (card != cards);
        return 1;
    }
    KXObject *before = currentCard;
    do {
        currentCard = card;
        if (KXCardEvaluate(condition, value) && value.GetText().EqualsNoCase(KXtruetext))
            static_cast<KXCard *>(card)->SetMark(mark);
        card = static_cast<KXObject *>(card->Next());
    } while (card != cards);
    currentCard = before;
    return 1;
}

int KXStack::SortCards(KXWorkValue &value, int32_t direction, int32_t kind, KXExpression *key, bool markedOnly)
{
    if (key == nullptr)
        return 0;
    if (cards == nullptr || currentCard == nullptr)
        return 1;
    uint32_t count = 0;
    KXObject *card = currentCard;
    do {
        count++;
        card = static_cast<KXObject *>(card->Next());
    } while (card != currentCard);
    KXSortRecord *pieces = new (std::nothrow) KXSortRecord[count];
    KXObject **ring = new (std::nothrow) KXObject *[count];
    if (pieces == nullptr || ring == nullptr) {
        delete[] pieces;
        delete[] ring;
        return 0;
    }
    KXStack *defaultStack = KXdefaultstack;
    KXdefaultstack = this;
    // From the current card on, each card is current while its key is read.
    uint32_t made = 0;
    bool ok = true;
    card = currentCard;
    for (; made < count && ok; made++) {
        ring[made] = card;
        currentCard = card;
        bool evaluate = !markedOnly || (card->flags & KXcardflagmark) != 0;
        pieces[made].item.index = made;
        pieces[made].keyText = nullptr;
        ok = KXCardKey(value, kind, key, evaluate, &pieces[made]);
        card = static_cast<KXObject *>(card->Next());
    }
    currentCard = ring[0];
    ok = ok && KXSortRecords(pieces, count, uint16_t(direction), uint16_t(kind));
    if (ok) {
        // The ring is rebuilt in the sorted order; the first card shows.
        for (uint32_t i = 0; i < count; i++)
            ring[i]->RemoveFrom(&cards);
        for (uint32_t i = 0; i < count; i++)
            ring[pieces[i].item.index]->AppendTo(&cards);
        currentCard = cards;
    }
    for (uint32_t i = 0; i < made; i++)
        delete[] pieces[i].keyText;
    delete[] pieces;
    delete[] ring;
    KXdefaultstack = defaultStack;
    return ok ? 1 : 0;
}
