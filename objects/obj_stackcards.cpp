// Marking, sorting and searching the cards of a stack.
#include "objects/obj_stack.h"

#include "commands/cmd_dates.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_number.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_objectref.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "script/scr_sort.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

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

// ---- find -------------------------------------------------------------------------------

namespace {

// The pieces of a search text: its blank-separated words for the word
// modes (normal, words, characters), else the whole text.
uint32_t KXFindPieces(const KXStringRef &text, uint16_t mode, KXStringRef *pieces, uint32_t capacity)
{
    if (mode != 1 && mode != 3 && mode != 4) {
        pieces[0] = text;
        return text.length > 0 ? 1 : 0;
    }
    uint32_t count = 0;
    uint32_t i = 0;
    while (i < text.length && count < capacity) {
        while (i < text.length && KXNativeCharIsSpace(text.data[i]))
            i++;
        uint32_t start = i;
        while (i < text.length && !KXNativeCharIsSpace(text.data[i]))
            i++;
        if (i > start)
            pieces[count++] = KXStringRef(text.data + start, i - start);
    }
    return count;
}

// The most words a search looks for together.
const uint32_t KXfindmaximumpieces = 64;

// Calls f for each field of a group's children, nested groups included,
// unless the group is not searched.
template <typename Function>
bool KXGroupEachField(KXGroup *group, Function f)
{
    if ((group->flags & KXgroupflagdontsearch) != 0 || group->children == nullptr)
        return true;
    KXControl *child = group->children;
    do {
        if (child->GetType() == KXobjecttypefield && !f(static_cast<KXField *>(child)))
            return false;
        if (child->GetType() == KXobjecttypegroup && !KXGroupEachField(static_cast<KXGroup *>(child), f))
            return false;
        child = static_cast<KXControl *>(child->Next());
    } while (child != group->children);
    return true;
}

// Calls f for each field of the card in field-number order until it
// answers false.
template <typename Function>
void KXCardEachField(KXCard *card, Function f)
{
    KXObjectRef *refs = card->GetRefs();
    if (refs == nullptr)
        return;
    KXObjectRef *ref = refs;
    do {
        KXControl *control = ref->GetObject();
        if (control != nullptr) {
            if (control->GetType() == KXobjecttypefield && !f(static_cast<KXField *>(control)))
                return;
            if (control->GetType() == KXobjecttypegroup && !KXGroupEachField(static_cast<KXGroup *>(control), f))
                return;
        }
        ref = static_cast<KXObjectRef *>(ref->Next());
    } while (ref != refs);
}

// Where a find goes on from: the field that shows the previous hit and the
// offset just after it; no field when the last find left no found text.
struct KXFindResume {
    KXField *field = nullptr;
    uint32_t offset = 0;
};

// Which part of a card a search covers, in field order: the whole card; from
// the resume point to the end (the card a find starts on); or from the
// start up to where that search began (the same card, once every other card
// was searched), so each hit is met once per round of the cards.
enum class KXFindSpan { whole, afterResume, beforeResume };

// Searches the card's fields (only one when given) for the piece over the
// span; with setFound the hit becomes the found text. A resume field that
// is not on the card leaves the whole card to search.
bool KXCardSearchPiece(KXCard *card, KXWorkValue &value, uint16_t mode, const KXStringRef &piece, KXField *only,
                       bool setFound, const KXFindResume &resume, KXFindSpan span)
{
    bool found = false;
    bool seen = false;
    auto search = [&](KXField *field, uint32_t from, uint32_t before) {
        found = field->FindTextBetween(value, card->id, mode, piece, from, before, setFound);
        return !found;
    };
    auto each = [&](KXField *field) {
        if (span == KXFindSpan::whole)
            return search(field, 0, UINT32_MAX);
        if (field == resume.field) {
            seen = true;
            if (span == KXFindSpan::afterResume)
                return search(field, resume.offset, UINT32_MAX);
            // The fields after it were searched when the round began.
            search(field, 0, resume.offset);
            return false;
        }
        // Going on after the resume point passes the fields before it.
        if (span == KXFindSpan::afterResume && !seen)
            return true;
        return search(field, 0, UINT32_MAX);
    };
    if (only != nullptr)
        each(only);
    else
        KXCardEachField(card, each);
    if (!found && !seen && span == KXFindSpan::afterResume)
        return KXCardSearchPiece(card, value, mode, piece, only, setFound, resume, KXFindSpan::whole);
    return found;
}

// Whether the text is found on the card: the first piece over the span,
// setting the found text (setFound); every other piece anywhere on the
// card.
bool KXCardSearch(KXCard *card, KXWorkValue &value, uint16_t mode, const KXStringRef *pieces, uint32_t count,
                  KXField *only, bool setFound, const KXFindResume &resume, KXFindSpan span)
{
    if ((card->flags & KXcardflagdontsearch) != 0 || count == 0)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        if (!KXCardSearchPiece(card, value, mode, pieces[i], only, setFound && i == 0, resume,
                               i == 0 ? span : KXFindSpan::whole))
            return false;
    }
    return true;
}

void KXFindResultSet(const char *text)
{
    if (KXresult == nullptr)
        return;
    if (text == nullptr)
        KXresult->Clear();
    else
        KXresult->SetStaticText(KXStringRef(text, uint32_t(strlen(text))));
}

// Goes to the card of a hit with the card messages; leaving the old card
// removes found text, so the hit is shown again on arrival.
void KXFindGoToHit(KXStack *stack, KXCard *card)
{
    KXField *found = KXfoundfield;
    int32_t start = found != nullptr ? found->foundStart : 0;
    uint16_t length = found != nullptr ? found->foundLength : 0;
    stack->GoToCard(card, true, false);
    if (found != nullptr && stack->currentCard == card && KXfoundfield == nullptr) {
        found->foundStart = start;
        found->foundLength = length;
        KXfoundfield = found;
    }
}

// An open stack scrolls the found text into sight.
void KXFindShowHit(KXStack *stack)
{
    if (KXfoundfield != nullptr && stack->openCount != 0)
        KXfoundfield->ScrollToFound();
}

}  // namespace

int KXStack::FindText(KXWorkValue &value, uint16_t mode, const KXStringRef &text, KXField *field)
{
    KXStringRef pieces[KXfindmaximumpieces];
    uint32_t count = KXFindPieces(text, mode, pieces, KXfindmaximumpieces);
    if (count == 0) {
        KXFindResultSet(nullptr);
        return 1;
    }
    KXObject *start = currentCard;
    if (start == nullptr) {
        KXFindResultSet("not found");
        return 1;
    }
    KXFindResume resume;
    if (KXfoundfield != nullptr) {
        resume.field = KXfoundfield;
        resume.offset = uint32_t(KXfoundfield->foundStart) + KXfoundfield->foundLength;
    }
    KXObject *card = start;
    bool first = true;
    do {
        // The current card moves without card messages while searching.
        currentCard = card;
        KXFindSpan span = !first ? KXFindSpan::whole
                          : resume.field != nullptr ? KXFindSpan::afterResume
                                                    : KXFindSpan::whole;
        if (KXCardSearch(static_cast<KXCard *>(card), value, mode, pieces, count, field, true, resume, span)) {
            currentCard = start;
            if (card != start)
                KXFindGoToHit(this, static_cast<KXCard *>(card));
            KXFindShowHit(this);
            KXFindResultSet(nullptr);
            return 1;
        }
        if (first && KXfoundfield != nullptr)
            KXfoundfield->ClearFound();
        first = false;
        card = static_cast<KXObject *>(card->Next());
    } while (card != start);
    currentCard = start;
    // Round to the starting card again: what lies before the previous hit.
    if (resume.field != nullptr && KXCardSearch(static_cast<KXCard *>(start), value, mode, pieces, count, field,
                                                true, resume, KXFindSpan::beforeResume)) {
        KXFindShowHit(this);
        KXFindResultSet(nullptr);
        return 1;
    }
    KXFindResultSet("not found");
    return 1;
}

int KXStack::MarkCardsByFind(KXWorkValue &value, uint16_t mode, const KXStringRef &text, KXField *field, bool mark)
{
    KXStringRef pieces[KXfindmaximumpieces];
    uint32_t count = KXFindPieces(text, mode, pieces, KXfindmaximumpieces);
    if (KXfoundfield != nullptr)
        KXfoundfield->ClearFound();
    KXObject *start = currentCard;
    if (start == nullptr || count == 0)
        return 1;
    KXObject *card = start;
    do {
        currentCard = card;
        if (KXCardSearch(static_cast<KXCard *>(card), value, mode, pieces, count, field, false, KXFindResume(),
                         KXFindSpan::whole))
            static_cast<KXCard *>(card)->SetMark(mark);
        card = static_cast<KXObject *>(card->Next());
    } while (card != start);
    currentCard = start;
    return 1;
}
