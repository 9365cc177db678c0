#include "foundation/fnd_objectnames.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "services/svc_random.h"

#include <cstdlib>
#include <cstring>

namespace {

// A whole unsigned number of the text (no sign, no fraction, no spaces).
bool WholeNumber(const char *text, uint64_t limit, uint32_t *out)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    uint64_t n = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + uint64_t(*p - '0');
        if (n > limit)
            return false;
    }
    *out = uint32_t(n);
    return true;
}

template <typename T, typename Routine> T *FirstInRing(T *head, Routine routine)
{
    if (head == nullptr)
        return nullptr;
    T *object = head;
    do {
        if (routine(object))
            return object;
        object = static_cast<T *>(object->Next());
    } while (object != head);
    return nullptr;
}

// A position in 0 .. count - 1 for an ordinal; false when there is none.
bool OrdinalIndex(uint32_t kind, uint32_t count, uint32_t *index)
{
    if (count == 0)
        return false;
    if (kind >= KXchunkfirst && kind <= KXchunktenth)
        *index = kind - KXchunkfirst;
    else if (kind == KXchunklast)
        *index = count - 1;
    else if (kind == KXchunkmiddle)
        *index = count / 2;
    else if (kind == KXchunkany) {
        uint32_t random;
        if (!KXPlatformRandomBytes(&random, sizeof random))
            return false;
        *index = random % count;
    } else
        return false;
    return *index < count;
}

}  // namespace

bool KXChunkOrdinalIndex(uint32_t kind, uint32_t count, uint32_t *index)
{
    return OrdinalIndex(kind, count, index);
}

bool KXChunkWholeNumber(const char *text, uint64_t limit, uint32_t *out)
{
    return WholeNumber(text, limit, out);
}

void KXStack::IdHashAdd(KXObject *object)
{
    KXIdHashInsert(&idHash, object);
}

KXObject *KXStack::IdHashFind(uint32_t objectId)
{
    return KXIdHashFind(&idHash, objectId);
}

uint16_t KXStack::CountObjects(uint32_t type, const KXObject *upTo)
{
    uint32_t count = 0;
    auto counter = [&](KXObject *ring, bool cardsOnly) {
        FirstInRing(ring, [&](KXObject *object) {
            if (cardsOnly && !static_cast<KXCard *>(object)->Matches(
                                 backgroundFilter, (state & KXstackstatemarkedonly) != 0))
                return object == upTo;
            count++;
            return object == upTo;
        });
    };
    switch (type) {
    case KXobjecttypestack:
        counter(substacks, false);
        break;
    case KXobjecttypeaudioclip:
        counter(audioClips, false);
        break;
    case KXobjecttypevideoclip:
        counter(videoClips, false);
        break;
    case KXobjecttypecard:
        counter(cards, true);
        break;
    case KXobjecttypebackground:
        FirstInRing(controls, [&](KXObject *object) {
            if (object->GetType() == KXobjecttypegroup)
                count++;
            return object == upTo;
        });
        break;
    default:
        if (currentCard != nullptr) {
            uint16_t n = 0;
            static_cast<KXCard *>(currentCard)->CountControls(type, KXscopenone, upTo, n, false);
            count = n;
        }
        break;
    }
    return uint16_t(count > 0xFFFF ? 0xFFFF : count);
}

KXCard *KXStack::GetCard(uint32_t kind, const char *text)
{
    if (cards == nullptr)
        return nullptr;
    bool markedOnly = (state & KXstackstatemarkedonly) != 0;
    auto passes = [&](KXObject *card) { return static_cast<KXCard *>(card)->Matches(backgroundFilter, markedOnly); };
    KXCard *current = static_cast<KXCard *>(currentCard != nullptr ? currentCard : cards);
    auto nth = [&](uint32_t index) -> KXCard * {
        return static_cast<KXCard *>(FirstInRing(cards, [&](KXObject *card) {
            if (!passes(card))
                return false;
            return index-- == 0;
        }));
    };
    uint32_t index, number;
    switch (kind) {
    case KXchunkthis:
        return current;
    case KXchunknext:
    case KXchunkprevious:
        for (KXObject *card = current;;) {
            card = static_cast<KXObject *>(kind == KXchunknext ? card->Next() : card->Prev());
            if (card == current)
                return nullptr;
            if (passes(card))
                return static_cast<KXCard *>(card);
        }
    case KXchunkid:
        if (!WholeNumber(text, 0xFFFFFFFFu, &number))
            return nullptr;
        if (current->id == number && editingGroup == nullptr)
            return current;
        return static_cast<KXCard *>(
            FirstInRing(cards, [&](KXObject *card) { return card->id == number && passes(card); }));
    case KXchunknumberorname:
        if (text != nullptr && std::strcmp(text, "window") == 0)
            return current;
        if (WholeNumber(text, 0xFFFFFFFFu, &number))
            return number == 0 ? nullptr : nth(number - 1);
        return static_cast<KXCard *>(FirstInRing(cards, [&](KXObject *card) {
            return passes(card) && KXObjectNameMatches(text, KXobjecttypecard, KXNameGetCString(card->name));
        }));
    default:
        if (!OrdinalIndex(kind, CountObjects(KXobjecttypecard, nullptr), &index))
            return nullptr;
        return nth(index);
    }
}

KXObject *KXStack::GetBackground(uint32_t kind, const char *text)
{
    KXObject *list = editingGroup != nullptr ? savedControls : controls;
    auto isGroup = [](KXObject *o) { return o->GetType() == KXobjecttypegroup; };
    uint32_t index, number;
    switch (kind) {
    case KXchunkid:
        if (!WholeNumber(text, 0xFFFFFFFFu, &number))
            return nullptr;
        return FirstInRing(list, [&](KXObject *o) { return isGroup(o) && o->id == number; });
    case KXchunknumberorname:
        if (WholeNumber(text, 0xFFFF, &number)) {
            if (number == 0)
                return nullptr;
            index = number - 1;
            return FirstInRing(list, [&](KXObject *o) { return isGroup(o) && index-- == 0; });
        }
        return FirstInRing(list, [&](KXObject *o) {
            return isGroup(o) && KXObjectNameMatches(text, KXobjecttypegroup, KXNameGetCString(o->name));
        });
    default:
        if (!OrdinalIndex(kind, CountObjects(KXobjecttypebackground, nullptr), &index))
            return nullptr;
        return FirstInRing(list, [&](KXObject *o) { return isGroup(o) && index-- == 0; });
    }
}

KXCard *KXStack::FindCardById(uint32_t cardId)
{
    if (cardId == 0)
        return nullptr;
    KXObject *hit = IdHashFind(cardId);
    if (hit != nullptr && hit->GetType() == KXobjecttypecard)
        return static_cast<KXCard *>(hit);
    KXObject *found = FirstInRing(cards, [&](KXObject *card) { return card->id == cardId; });
    if (found != nullptr)
        IdHashAdd(found);
    return static_cast<KXCard *>(found);
}

KXObject *KXStack::FindControlById(uint32_t type, uint32_t controlId, bool descend)
{
    if (controlId == 0)
        return nullptr;
    KXObject *hit = IdHashFind(controlId);
    if (hit != nullptr &&
        (hit->GetType() == type || (type == KXobjecttypecontrol && hit->GetType() > KXobjecttypecard)))
        return hit;
    KXObject *found = nullptr;
    for (KXObject *list : {controls, editingGroup != nullptr ? savedControls : nullptr}) {
        FirstInRing(list, [&](KXObject *object) {
            KXControl *control = static_cast<KXControl *>(object);
            if (descend && control->GetType() == KXobjecttypegroup)
                found = static_cast<KXGroup *>(control)->FindControlById(type, controlId);
            else
                found = control->FindById(type, controlId, false);
            return found != nullptr;
        });
        if (found != nullptr)
            break;
    }
    if (found != nullptr)
        IdHashAdd(found);
    return found;
}

KXObject *KXStack::FindControlByName(uint32_t type, const char *text)
{
    KXObject *found = nullptr;
    FirstInRing(controls, [&](KXObject *object) {
        found = static_cast<KXControl *>(object)->FindByName(type, text);
        return found != nullptr;
    });
    return found;
}

bool KXStack::MatchesName(uint32_t type, const char *text)
{
    if (type != KXobjecttypestack)
        return false;
    return KXObjectNameMatches(text, KXobjecttypestack, KXNameGetCString(name)) ||
           (fileName != nullptr && KXObjectNameMatches(text, KXobjecttypestack, fileName));
}
