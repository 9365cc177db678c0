/*
 * Finds the parts of a stack (cards, backgrounds, controls, clips, substacks) by id, name, number
 * or ordinal, and keeps its substack list, mnemonics and menu buttons. The lists are rings, walked
 * once round from their head. A general object search widens in steps: this stack, then its family
 * (the main stack and its substacks), then, through the dispatcher, the family of each main stack.
 * Card and control lookups by id try the stack's id hash first and fill it when they miss. Reading
 * a stack file or replacing the substacks can set off handlers, so those methods copy or finish
 * their data before a handler could change it.
 */
#include "foundation/fnd_objectnames.h"
#include "objects/obj_card.h"
#include "installer/ins_modehooks.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/obj_urlimages.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "foundation/fnd_random.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A whole unsigned number of the text (no sign, no fraction, no spaces).
bool WholeNumber(const char *text, uint64_t limit, uint32_t *out)
{
    // The first character is tested apart from the loop so that an empty text is refused too; the
    // loop alone would let it through as 0.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    // The sum is kept in 64 bits and checked after each digit, so with the 32-bit limits used here
    // it cannot overflow. For "4294967296" and a limit of 0xFFFFFFFF the last digit takes n one
    // past the limit and the text is refused. The output is written only once the whole text has
    // passed.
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

// Calls the routine on each object of a circular list, starting at the head, and answers the first
// one it accepts, or null after one full round or for an empty ring. The next link is read after
// the routine returns, so a routine must not unlink or destroy the object it is given. Routines
// that answer false throughout use this as a plain walk.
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
    // An empty list is refused first: count - 1 would wrap round for the last ordinal, and the
    // random pick needs something to pick from.
    if (count == 0)
        return false;
    // The numbered ordinals are taken as consecutive values. The middle rounds up the position for
    // an even count: 5 objects give index 2 and 4 objects also give index 2, the third in both
    // cases.
    if (kind >= KXchunkfirst && kind <= KXchunktenth)
        *index = kind - KXchunkfirst;
    else if (kind == KXchunklast)
        *index = count - 1;
    else if (kind == KXchunkmiddle)
        *index = count / 2;
    else if (kind == KXchunkany)
        *index = KXRandomInteger(count);
    else
        return false;
    // Catches a numbered ordinal past the end, such as index 4 in a list of 3. The index has been
    // written by then, so callers must go by the answer.
    return *index < count;
}

// Whether the text names the stack: its name, else its file name, without
// regard to case.
bool StackHasName(KXStack *stack, const KXStringRef &text)
{
    if (stack->name != nullptr && KXNameGetStringRef(stack->name).EqualsNoCase(text))
        return true;
    if (stack->fileName != nullptr) {
        KXStringRef file(stack->fileName, uint32_t(std::strlen(stack->fileName)));
        return file.EqualsNoCase(text);
    }
    return false;
}

// A positive whole number made only of digits; 0 for anything else.
uint32_t SubstackNumber(const KXStringRef &text)
{
    // The text comes with a length and need not end in a zero byte, so it is copied before the
    // digits are read. A text of "0" gives 0 like any name does, and callers then treat it as a
    // name.
    uint32_t n = 0;
    std::string digits(text.data, text.length);
    if (!WholeNumber(digits.c_str(), 0xFFFFFFFFu, &n))
        return 0;
    return n;
}

// The family of a main stack: the stack, then each substack, until the
// routine answers an object.
template <typename Routine> KXObject *FirstInFamily(KXStack *main, Routine routine)
{
    // The routine answers the object found inside a stack, while the ring walk answers the
    // substack it stopped at. The result is therefore carried out through the captured variable
    // and the walk's own answer is dropped.
    KXObject *found = routine(main);
    if (found != nullptr)
        return found;
    FirstInRing(main->substacks, [&](KXStack *substack) {
        found = routine(substack);
        return found != nullptr;
    });
    return found;
}

bool IsClipType(uint32_t type)
{
    return type == KXobjecttypeaudioclip || type == KXobjecttypevideoclip;
}

}  // namespace

// Opens the ordinal rule above to code outside this file, so that positions are chosen the same
// way everywhere it is called.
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

// Counts the objects of a type. With upTo set the count stops at that object and includes it,
// which makes the answer its 1-based number; with null, or an object that is not in the ring, the
// whole ring is counted. Types other than stacks, clips, cards and backgrounds are counted as
// controls on the current card, and give 0 without one.
uint16_t KXStack::CountObjects(uint32_t type, const KXObject *upTo)
{
    uint32_t count = 0;
    auto counter = [&](KXObject *ring, bool cardsOnly) {
        FirstInRing(ring, [&](KXObject *object) {
            // A card outside the background filter or the marked-only setting is not counted, but
            // still ends the walk when it is upTo. With cards A, B, C and B filtered out, C is
            // number 2. The test of cardsOnly comes first because the cast holds only for the card
            // ring.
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
    // Held at 65535 rather than cut to 16 bits, where 65536 objects would read as 0.
    return uint16_t(count > 0xFFFF ? 0xFFFF : count);
}

// Makes sure the stack has a card and a current card, creating one from the template if it has
// none. False means no card could be made, and callers must then not touch the card ring.
bool KXStack::EnsureCard()
{
    if (cards != nullptr) {
        if (currentCard == nullptr)
            currentCard = cards;
        return true;
    }
    // A stack on its way out gets nothing new, and the stack template is
    // no document: the stacks made from it get their cards of their own.
    if (KXtemplatecard == nullptr || this == KXtemplatestack || (state & KXstackstatebeingdestroyed) != 0)
        return false;
    // The card template makes its copy in the default stack.
    KXStack *savedDefault = KXdefaultstack;
    // The default stack is swapped only around the copy and put back before the result is tested,
    // so a failed copy leaves it as it was too.
    KXdefaultstack = this;
    KXObject *card = KXtemplatecard->Clone(true, false);
    KXdefaultstack = savedDefault;
    if (card == nullptr)
        return false;
    if (currentCard == nullptr)
        currentCard = card;
    return true;
}

// Answers a card by relation, id, number, name or ordinal. Apart from the current card, which can
// be answered whatever the filters say, only cards that pass the background filter and the
// marked-only setting are seen. May create the first card through EnsureCard.
KXCard *KXStack::GetCard(uint32_t kind, const char *text)
{
    if (!EnsureCard())
        return nullptr;
    bool markedOnly = (state & KXstackstatemarkedonly) != 0;
    auto passes = [&](KXObject *card) { return static_cast<KXCard *>(card)->Matches(backgroundFilter, markedOnly); };
    KXCard *current = static_cast<KXCard *>(currentCard != nullptr ? currentCard : cards);
    // Takes a 0-based position among the passing cards. The index drops only on a card that
    // passes: for nth(2) the passing cards see 2, 1 and 0, and the third is answered.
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
        // The walk goes past the end of the ring to its other side, so the card after the last is
        // the first. The current card itself need not pass; coming back to it means no other card
        // does, and the answer is null.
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
        // The current card is answered by its id even when the filters would hide it. While a
        // group is being edited this shortcut is off, and the card has to be in the ring and pass
        // like the others.
        if (current->id == number && editingGroup == nullptr)
            return current;
        return static_cast<KXCard *>(
            FirstInRing(cards, [&](KXObject *card) { return card->id == number && passes(card); }));
    case KXchunknumberorname:
        if (text != nullptr && std::strcmp(text, "window") == 0)
            return current;
        // A whole number is a position and does not fall back to a name, so a card named "12" is
        // not found by the text "12". A text with anything but digits, or a number past 32 bits,
        // is compared as a name.
        if (WholeNumber(text, 0xFFFFFFFFu, &number))
            return number == 0 ? nullptr : nth(number - 1);
        return static_cast<KXCard *>(FirstInRing(cards, [&](KXObject *card) {
            return passes(card) && KXObjectNameMatches(text, KXobjecttypecard, KXNameGetCString(card->name));
        }));
    default:
        // The count leaves out the filtered cards just as nth does, so the last and middle
        // ordinals refer to the same set of cards.
        if (!OrdinalIndex(kind, CountObjects(KXobjecttypecard, nullptr), &index))
            return nullptr;
        return nth(index);
    }
}

KXObject *KXStack::GetBackground(uint32_t kind, const char *text)
{
    // While a group is being edited the stack's own controls stand in savedControls, so the groups
    // are looked for there.
    KXObject *list = editingGroup != nullptr ? savedControls : controls;
    auto isGroup = [](KXObject *o) { return o->GetType() == KXobjecttypegroup; };
    // The background shown now: the one being edited, else the current
    // card's first background.
    auto shown = [&]() -> KXObject * {
        if (editingGroup != nullptr)
            return editingGroup;
        KXCard *card = static_cast<KXCard *>(currentCard);
        KXObject *first = nullptr;
        // The walk over the references is not cut short, so the test for null is what keeps the
        // first background from being replaced by a later one. Groups flagged as not being
        // backgrounds are passed over.
        if (card != nullptr)
            KXListNodeEach(card->GetRefs(), [&](KXObjectRef *ref) {
                KXControl *control = ref->GetObject();
                if (first == nullptr && control != nullptr && isGroup(control) &&
                    (control->flags & KXgroupflagnotbackground) == 0)
                    first = control;
            });
        return first;
    };
    uint32_t index, number;
    switch (kind) {
    case KXchunkthis:
        return shown();
    case KXchunknext:
    case KXchunkprevious: {
        KXObject *from = shown();
        // The neighbours are only meaningful inside this ring. A group that is not in it, for
        // example one nested in another group, would lead the walk through a different list.
        if (from == nullptr || FirstInRing(list, [&](KXObject *o) { return o == from; }) == nullptr)
            return nullptr;
        for (KXObject *o = from;;) {
            o = static_cast<KXObject *>(kind == KXchunknext ? o->Next() : o->Prev());
            if (o == from)
                return nullptr;
            if (isGroup(o))
                return o;
        }
    }
    case KXchunkid:
        if (!WholeNumber(text, 0xFFFFFFFFu, &number))
            return nullptr;
        return FirstInRing(list, [&](KXObject *o) { return isGroup(o) && o->id == number; });
    case KXchunknumberorname:
        // Numbers are positions only up to 65535 here; "70000" is compared as a name. Position 0
        // finds nothing, and the index counts down on groups alone, so other controls between them
        // do not shift it.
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
    // A hit of another type is not trusted as the answer, since the hash holds controls as well;
    // the card ring is then walked. A card found that way goes into the hash for the next lookup.
    // The filters of GetCard play no part.
    KXObject *hit = IdHashFind(cardId);
    if (hit != nullptr && hit->GetType() == KXobjecttypecard)
        return static_cast<KXCard *>(hit);
    KXObject *found = FirstInRing(cards, [&](KXObject *card) { return card->id == cardId; });
    if (found != nullptr)
        IdHashAdd(found);
    return static_cast<KXCard *>(found);
}

// Hashes every control of a ring not hashed yet (a nested one too when
// lookups descend), the first of an id winning as in a walk. A lookup that
// misses walks the ring anyway; filling the hash on the way keeps a run of
// lookups, such as resolving every card's references, linear.
void KXStack::HashControlsOf(KXObject *ring, bool descend)
{
    FirstInRing(ring, [&](KXObject *object) {
        // An object goes in before the children of its group, so a group wins over a control
        // inside it with the same id. The routine answers false for each object so that the whole
        // ring is covered.
        if (IdHashFind(object->id) == nullptr)
            IdHashAdd(object);
        if (descend && object->GetType() == KXobjecttypegroup)
            HashControlsOf(static_cast<KXGroup *>(object)->GetChildren(), true);
        return false;
    });
}

// Finds a control by id, looking into groups when descend is set. The hash is tried first; a miss
// hashes each ring before searching it. Id 0 stands for no object.
KXObject *KXStack::FindControlById(uint32_t type, uint32_t controlId, bool descend)
{
    if (controlId == 0)
        return nullptr;
    KXObject *hit = IdHashFind(controlId);
    // The general control type accepts a hit whose type value lies above that of a card, which
    // relies on the order of the type constants. A hit of an unsuitable type does not end the
    // search; the rings are walked for one that suits.
    if (hit != nullptr &&
        (hit->GetType() == type || (type == KXobjecttypecontrol && hit->GetType() > KXobjecttypecard)))
        return hit;
    KXObject *found = nullptr;
    // The ring in place now comes first, then the controls set aside while a group is edited, so
    // both can be reached by id. Outside editing the second entry is null, which both walks take
    // as an empty ring.
    for (KXObject *list : {controls, editingGroup != nullptr ? savedControls : nullptr}) {
        HashControlsOf(list, descend);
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

// Goes through the present control ring only, unlike the lookup by id, which also covers the
// controls set aside during group editing. Names are not hashed, so each call walks the ring.
KXObject *KXStack::FindControlByName(uint32_t type, const char *text)
{
    KXObject *found = nullptr;
    FirstInRing(controls, [&](KXObject *object) {
        found = static_cast<KXControl *>(object)->FindByName(type, text);
        return found != nullptr;
    });
    return found;
}

// A stack answers to its name or its file name, and to no type but the stack type.
bool KXStack::MatchesName(uint32_t type, const char *text)
{
    if (type != KXobjecttypestack)
        return false;
    return KXObjectNameMatches(text, KXobjecttypestack, KXNameGetCString(name)) ||
           (fileName != nullptr && KXObjectNameMatches(text, KXobjecttypestack, fileName));
}

KXObject *KXStack::FindClipById(uint32_t type, uint32_t clipId)
{
    if (!IsClipType(type) || clipId == 0)
        return nullptr;
    return FirstInRing(type == KXobjecttypeaudioclip ? audioClips : videoClips,
                       [&](KXObject *clip) { return clip->id == clipId; });
}

KXObject *KXStack::FindClipByName(uint32_t type, const char *text)
{
    if (!IsClipType(type))
        return nullptr;
    return FirstInRing(type == KXobjecttypeaudioclip ? audioClips : videoClips, [&](KXObject *clip) {
        return KXObjectNameMatches(text, type, KXNameGetCString(clip->name));
    });
}

KXStack *KXStack::GetMainStack()
{
    // A later main stack is owned by the home stack without being one of
    // its substacks.
    if (owner != nullptr && owner->GetType() == KXobjecttypestack && static_cast<KXStack *>(owner)->HasSubstack(this))
        return static_cast<KXStack *>(owner);
    return this;
}

// Searches this stack first, so its own object wins over one with the same id elsewhere in the
// family. The family walk then starts at the main stack and may pass this stack a second time,
// which costs time but changes nothing. Clips are looked up in their rings, other types among the
// controls.
KXObject *KXStack::FindObjectByIdInFamily(uint32_t type, uint32_t objectId)
{
    if (objectId == 0)
        return nullptr;
    auto own = [&](KXStack *stack) -> KXObject * {
        if (IsClipType(type))
            return stack->FindClipById(type, objectId);
        return stack->FindControlById(type, objectId, true);
    };
    KXObject *found = own(this);
    if (found == nullptr)
        found = FirstInFamily(GetMainStack(), own);
    return found;
}

KXObject *KXStack::FindObjectByNameInFamily(uint32_t type, const char *text)
{
    auto own = [&](KXStack *stack) -> KXObject * {
        if (IsClipType(type))
            return stack->FindClipByName(type, text);
        return stack->FindControlByName(type, text);
    };
    KXObject *found = own(this);
    if (found == nullptr)
        found = FirstInFamily(GetMainStack(), own);
    return found;
}

// Widens the family search to the main stacks through the dispatcher. The dispatcher calls back
// only the family search, so the two cannot call each other without end.
KXObject *KXStack::FindObjectById(uint32_t type, uint32_t objectId)
{
    KXObject *found = FindObjectByIdInFamily(type, objectId);
    if (found == nullptr && objectId != 0 && KXdispatcher != nullptr)
        found = KXdispatcher->FindObjectById(type, objectId);
    return found;
}

KXObject *KXStack::FindObject(uint32_t type, const char *text)
{
    uint32_t number;
    // A number is tried as an id through the whole search before the same text is tried as a name:
    // "12" gives the object with id 12 anywhere, else one named "12". This differs from GetCard,
    // where a number is a position.
    if (WholeNumber(text, 0xFFFFFFFFu, &number)) {
        KXObject *found = FindObjectById(type, number);
        if (found != nullptr)
            return found;
    }
    KXObject *found = FindObjectByNameInFamily(type, text);
    if (found == nullptr && KXdispatcher != nullptr)
        found = KXdispatcher->FindObjectByName(type, text);
    return found;
}

KXObject *KXDispatch::FindObjectById(uint32_t type, uint32_t objectId)
{
    KXObject *found = nullptr;
    FirstInRing(mainStacks, [&](KXStack *stack) {
        found = stack->FindObjectByIdInFamily(type, objectId);
        return found != nullptr;
    });
    return found;
}

KXObject *KXDispatch::FindObjectByName(uint32_t type, const char *text)
{
    // Each main stack searches its own family only: a stack's full search
    // ends here, and must not come back.
    KXObject *found = nullptr;
    FirstInRing(mainStacks, [&](KXStack *stack) {
        found = stack->FindObjectByNameInFamily(type, text);
        return found != nullptr;
    });
    // An image named by a URL is made from what the URL holds.
    if (found == nullptr && type == KXobjecttypeimage)
        found = KXURLImageFind(text);
    return found;
}

// Looks at this stack by name or file name, then at the substacks of its main stack. Called on a
// substack it does not test the main stack's own name; FindStack goes on to the dispatcher for
// that.
KXStack *KXStack::FindSubstackByName(const KXStringRef &text)
{
    if (text.length == 0)
        return nullptr;
    if (StackHasName(this, text))
        return this;
    KXStack *main = GetMainStack();
    uint32_t number = SubstackNumber(text);
    uint32_t index = 1;
    return FirstInRing(main->substacks, [&](KXStack *substack) {
        // With a number the substacks are counted from 1 and their names ignored: "2" is the
        // second substack even if another is named "2". The number 0 means the text was not a
        // usable number, and names are compared.
        return number != 0 ? index++ == number : StackHasName(substack, text);
    });
}

KXStack *KXStack::FindSubstackByAltId(uint16_t alternateId)
{
    // Stacks whose alternate id is 0 would all match a request for 0, so it is refused.
    if (alternateId == 0)
        return nullptr;
    if (altId == alternateId)
        return this;
    return FirstInRing(GetMainStack()->substacks,
                       [&](KXStack *substack) { return substack->altId == alternateId; });
}

KXStack *KXStack::FindStack(const KXStringRef &text)
{
    KXStack *found = FindSubstackByName(text);
    if (found == nullptr && KXdispatcher != nullptr)
        found = KXdispatcher->FindStack(text);
    return found;
}

KXStack *KXStack::FindStackByAltId(uint16_t alternateId)
{
    KXStack *found = FindSubstackByAltId(alternateId);
    if (found == nullptr && KXdispatcher != nullptr)
        found = KXdispatcher->FindStackByAltId(alternateId);
    return found;
}

// The window's native handle cut to 32 bits, or 0 without a window or a display.
// FindStackByWindowId refuses 0, so stacks with no window are not mistaken for a match.
uint32_t KXStack::GetWindowId() const
{
    void *shown = GetWindow();
    if (shown == nullptr || KXdisplay == nullptr)
        return 0;
    return uint32_t(KXdisplay->GetNativeWindowHandle(KXWindowRef{0, reinterpret_cast<uintptr_t>(shown)}));
}

KXStack *KXStack::FindStackByWindowId(uint32_t windowId)
{
    if (windowId == 0)
        return nullptr;
    if (GetWindowId() == windowId)
        return this;
    return FirstInRing(substacks, [&](KXStack *substack) { return substack->GetWindowId() == windowId; });
}

// Converts a point of this stack into the other stack's coordinates by way of the screen, so the
// two need not be related.
uint32_t KXStack::MapPointToStack(KXStack *other, uint32_t point) const
{
    return other->ScreenToStackPoint(StackToScreenPoint(point));
}

// Answers the path of the first entry with this name, without regard to case. The pointer leads
// into the stack's own list, so a caller that may run handlers has to copy it first.
const char *KXStack::LookupStackFile(const KXStringRef &text)
{
    for (uint16_t i = 0; i < stackFileCount; i++) {
        const char *entry = stackFiles[i].name;
        if (entry != nullptr && KXStringRef(entry, uint32_t(std::strlen(entry))).EqualsNoCase(text))
            return stackFiles[i].path;
    }
    return nullptr;
}

// Loads the file listed under a name and answers the stack of that name in it, or the file's main
// stack when none has it. Null when the name is not listed or the file cannot be read.
KXStack *KXStack::FindStackByFile(const KXStringRef &text)
{
    const char *path = LookupStackFile(text);
    if (path == nullptr || KXdispatcher == nullptr)
        return nullptr;
    // The entry's text is copied: a handler run while the file loads may
    // change the stack files.
    std::string file(path);
    KXStack *loaded = nullptr;
    // No message reaches this stack while the file is read; its state
    // before comes back whatever the reading did.
    bool wasOff = (state & KXobjectstatemessagesoff) != 0;
    SetMessagesEnabled(false);
    int status = KXdispatcher->LocateStackFile(KXStringRef(file.data(), uint32_t(file.size())), &loaded);
    // Comes before the status is tested, so that a failed read does not leave the stack without
    // messages. If they were off before, they stay off.
    SetMessagesEnabled(!wasOff);
    if (status != 0 || loaded == nullptr)
        return nullptr;
    KXStack *substack = loaded->FindSubstackByName(text);
    return substack != nullptr ? substack : loaded;
}

// Replaces the substacks by those named one per line, in the order of the lines. A present
// substack is moved over, another stack that can be found is copied in, and those left over are
// deleted. A line that fails does not stop the rest or undo the change, so false can come with a
// partly new list.
bool KXStack::SetSubstacks(const KXStringRef &text)
{
    KXStack *old = substacks;
    bool hadSome = old != nullptr;
    substacks = nullptr;
    // Copies that joined, each with the name of the main stack it came from.
    std::vector<std::pair<KXStack *, KXName *>> joined;
    std::string missing;
    bool failed = false;
    uint32_t start = 0;
    while (start < text.length) {
        uint32_t end = start;
        while (end < text.length && text.data[end] != '\n')
            end++;
        KXStringRef line(text.data + start, end - start);
        // Steps over the line break. A last line without one ends at the text's length, which
        // takes start past it and ends the loop.
        start = end + 1;
        if (line.length == 0)
            continue;
        KXStack *named = FirstInRing(old, [&](KXStack *s) { return StackHasName(s, line); });
        if (named != nullptr) {
            // Moving the stack itself, not a copy, keeps its identity and state. Taking it off the
            // old ring also keeps it from the deletion below.
            named->RemoveFrom(&old);
            named->AppendTo(&substacks);
            continue;
        }
        KXStack *found = KXdispatcher != nullptr ? KXdispatcher->FindStack(line) : nullptr;
        KXStack *copy = nullptr;
        if (found == nullptr || !KXModeCopyStack(*found, &copy) || copy == nullptr) {
            // Only the last name not found is kept for the error. A stack that was found but could
            // not be copied makes the result false without adding an error here.
            if (found == nullptr)
                missing.assign(line.data, line.length);
            else
                failed = true;
            continue;
        }
        // The name is retained because it is needed after the loop, when the source stack may have
        // changed or gone. It is released once the message has been sent.
        KXName *from = KXNameRetain(found->GetMainStack()->name);
        copy->owner = this;
        copy->AppendTo(&substacks);
        joined.emplace_back(copy, from);
    }
    // Substacks no longer named are deleted the way a script deletes a
    // stack: a handler of one of them may be running now.
    while (old != nullptr) {
        // Removing the head moves old on to the next stack, or to null after the last, which ends
        // the loop.
        KXStack *gone = old->RemoveFrom(&old);
        gone->Discard();
        gone->owner = KXdispatcher;
        gone->ScheduleDelete(false);
    }
    // The flag follows only a change between having substacks and having none. Going from two
    // substacks to three leaves it alone and does not prepare the stack again.
    if (hadSome && substacks == nullptr)
        stackState &= ~KXstackpreparedsubstacks;
    else if (!hadSome && substacks != nullptr)
        Preopen();
    // The list is whole before any handler sees it.
    for (auto &entry : joined) {
        entry.first->SendMessageText2(KXnamemainstackchanged, KXNameGetStringRef(entry.second),
                                      KXNameGetStringRef(name));
        KXNameRelease(entry.second);
    }
    if (!missing.empty()) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorsubstacksnostack, 0, 0,
                                       KXStringRef(missing.data(), uint32_t(missing.size())));
        return false;
    }
    return !failed;
}

// Runs the plain object opening and then takes one off the open count, so that preparing a stack
// for its substacks does not leave it counted as open.
void KXStack::Preopen()
{
    stackState |= KXstackpreparedsubstacks;
    KXObject::Open();
    // The link colours are resolved by the display when a window opens.
    if (openCount > 0)
        openCount--;
    KXCallEpochAdvance();
}

bool KXStack::AddMnemonic(KXObject *object, char key)
{
    // The array and count are resized through local copies, so a failed resize leaves the members
    // as they were. The limit of 65535 matters to the walks below, whose 16-bit index could not
    // reach a higher count and would not end.
    void *grown = mnemonics;
    uint32_t count = mnemonicCount;
    if (count == 0xFFFF || !KXMemoryResizeArray(count + 1, sizeof(KXMnemonic), &grown, &count))
        return false;
    mnemonics = static_cast<KXMnemonic *>(grown);
    // Stored in lower case so that FindMnemonic has to lower only the key it is given. The cast
    // keeps a negative char from reaching tolower, which is not defined for it.
    mnemonics[mnemonicCount].key = char(std::tolower(static_cast<unsigned char>(key)));
    mnemonics[mnemonicCount].object = object;
    mnemonicCount++;
    return true;
}

void KXStack::RemoveMnemonic(KXObject *object)
{
    // Closes the gaps in place: kept is never ahead of i, so no entry is overwritten before it is
    // read. Removing A from A, B, A, C leaves B, C and a count of 2. The order stays, and the
    // memory is kept for later additions.
    uint16_t kept = 0;
    for (uint16_t i = 0; i < mnemonicCount; i++)
        if (mnemonics[i].object != object)
            mnemonics[kept++] = mnemonics[i];
    mnemonicCount = kept;
}

KXObject *KXStack::FindMnemonic(char key)
{
    char lower = char(std::tolower(static_cast<unsigned char>(key)));
    // When several objects share a key, the one added first wins.
    for (uint16_t i = 0; i < mnemonicCount; i++)
        if (mnemonics[i].key == lower)
            return mnemonics[i].object;
    return nullptr;
}

// The accelerators come from this stack's current card and are added for the stack given. Removing
// them later asks the card that is current at that time, so the current card matters to both
// calls.
void KXStack::AddMenuAccelerators(KXStack *stack)
{
    if (currentCard != nullptr)
        static_cast<KXCard *>(currentCard)->AddAccelerators(stack);
}

void KXStack::RemoveMenuAccelerators(KXStack *stack)
{
    if (currentCard != nullptr)
        static_cast<KXCard *>(currentCard)->RemoveAccelerators(stack);
}

// Does not look for an earlier entry of the same button, so a button can be listed twice;
// RemoveMenuButton takes out each entry of it. The list holds plain pointers, and removing one
// does not destroy the button.
bool KXStack::AddMenuButton(KXObject *button)
{
    void *grown = menuButtons;
    uint32_t count = menuButtonCount;
    if (count == 0xFFFF || !KXMemoryResizeArray(count + 1, sizeof(KXObject *), &grown, &count))
        return false;
    menuButtons = static_cast<KXObject **>(grown);
    menuButtons[menuButtonCount++] = button;
    return true;
}

void KXStack::RemoveMenuButton(KXObject *button)
{
    uint16_t kept = 0;
    for (uint16_t i = 0; i < menuButtonCount; i++)
        if (menuButtons[i] != button)
            menuButtons[kept++] = menuButtons[i];
    menuButtonCount = kept;
}

// Answers a clip by id, number, name or ordinal. Clips have no current one, so the relative kinds
// find nothing. As with cards, a whole number is a position from 1 and is not tried as a name.
KXObject *KXStack::GetClip(uint32_t type, uint32_t kind, const char *text)
{
    if (!IsClipType(type))
        return nullptr;
    KXObject *ring = type == KXobjecttypeaudioclip ? audioClips : videoClips;
    auto nth = [&](uint32_t index) { return FirstInRing(ring, [&](KXObject *) { return index-- == 0; }); };
    uint32_t index, number;
    switch (kind) {
    case KXchunkthis:
    case KXchunknext:
    case KXchunkprevious:
        return nullptr;
    case KXchunkid:
        return WholeNumber(text, 0xFFFFFFFFu, &number) ? FindClipById(type, number) : nullptr;
    case KXchunknumberorname:
        if (WholeNumber(text, 0xFFFFFFFFu, &number))
            return number == 0 ? nullptr : nth(number - 1);
        return FindClipByName(type, text);
    default:
        if (!OrdinalIndex(kind, CountObjects(type, nullptr), &index))
            return nullptr;
        return nth(index);
    }
}

// While a group is edited the stack's cards are set aside in savedCards, so the search goes there.
// It uses neither the id hash nor the card filters.
KXCard *KXStack::FindCardByIdInView(uint32_t cardId)
{
    KXObject *ring = editingGroup != nullptr ? savedCards : cards;
    return static_cast<KXCard *>(FirstInRing(ring, [&](KXObject *card) { return card->id == cardId; }));
}

bool KXStack::IsObjectOnCard(uint32_t cardId, KXObject *object)
{
    // Card id 0 means the current card. An id that no card has gives false, as does a stack
    // without a current card.
    KXCard *card = cardId != 0 ? FindCardById(cardId) : static_cast<KXCard *>(currentCard);
    if (card == nullptr || object == nullptr)
        return false;
    // A control inside groups is shown through its outermost group.
    KXObject *shown = object;
    // For a button in group B inside group A the climb ends at A, because A's owner is not a
    // group, and the card is asked for a reference to A.
    while (shown->owner != nullptr && shown->owner->GetType() == KXobjecttypegroup)
        shown = shown->owner;
    return card->FindRef(shown) != nullptr;
}

// The alternate id is compared only when the caller asks for it; otherwise the stack answers to
// its own id alone.
bool KXStack::MatchesId(uint32_t type, uint32_t objectId, bool alternate) const
{
    if (type != KXobjecttypestack)
        return false;
    return objectId == id || (alternate && objectId == altId);
}
