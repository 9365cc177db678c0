/*
 * Finds a card's controls by id, number, name or ordinal, and counts them. GetChild does most of
 * the work: it walks the ring of references from the bottom layer up, drops top-level controls
 * that fail PassesScope, and lets each remaining one search itself and whatever it holds.
 * CountControls walks the same ring with the same filter, which is what makes a count and an index
 * agree. Both start from refs as PurgeRefs leaves it when the card is not open.
 */
#include "controls/ctl_button.h"
#include "foundation/fnd_objectnames.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "script/scr_workvalue.h"

#include <string>

namespace {

// The control of this card's top layer that holds the object, or null
// when the object is not on the card.
KXControl *TopLevelHolder(KXObject *object, const KXCard *card)
{
    // The climb looks for the ancestor owned directly by this card. An object on another card
    // climbs past that card to the stack and gives null, which sends GetChild on to its full walk.
    for (KXObject *up = object; up != nullptr && up->owner != nullptr; up = up->owner) {
        if (up->owner == card)
            return static_cast<KXControl *>(up);
        if (up->owner->GetType() == KXobjecttypestack)
            return nullptr;
    }
    return nullptr;
}

}  // namespace

// When groups themselves are asked for, a group passes in every scope; for other types its flag
// decides for all it holds. A control that is no group passes the card scope whatever its flag,
// and the background scope only with the flag set.
bool KXCard::PassesScope(const KXControl *control, uint32_t type, uint32_t scope) const
{
    bool group = control->GetType() == KXobjecttypegroup;
    bool ownBit = (control->flags & KXgroupflagnotbackground) != 0;
    if (group && type == KXobjecttypegroup)
        return true;
    switch (scope) {
    case KXscopebackground:
        return group ? !ownBit : ownBit;
    case KXscopecard:
        return group ? ownBit : true;
    default:
        return true;
    }
}

// Under HyperCard addressing "field" means a background field and any
// other type a card control; the number of one object counts among the
// controls of its own kind, card or background, which it is always one of.
uint32_t KXCard::HcScopeOf(const KXObject *object, uint32_t type) const
{
    const KXObject *top = object;
    while (top != nullptr && top->owner != nullptr && top->owner != this)
        top = top->owner;
    // An object that is null or not on this card has no top-level control to judge by, so the type
    // alone decides.
    if (top == nullptr || top->owner != this)
        return type == KXobjecttypefield ? KXscopebackground : KXscopecard;
    const KXControl *control = static_cast<const KXControl *>(top);
    // Background is tried first because a flagged control that is no group passes both scopes.
    return PassesScope(control, type, KXscopebackground) ? KXscopebackground : KXscopecard;
}

bool KXCard::CountControls(uint32_t type, uint32_t scope, const KXObject *stop, uint16_t &count, bool addressing)
{
    KXStack *stack = GetStack();
    // GetChild passes addressing as false: it has settled the scope already and has no object to
    // derive one from.
    if (addressing && scope == KXscopenone && stack != nullptr && stack->IsHcAddressing() &&
        type != KXobjecttypecontrol && type != KXobjecttypemenubutton)
        scope = HcScopeOf(stop, type);
    count = 0;
    if (openCount == 0)
        PurgeRefs();
    bool reached = false;
    if (refs != nullptr) {
        KXObjectRef *ref = refs;
        do {
            KXControl *control = ref->GetObject();
            // count is shared by all top-level controls and runs on from one to the next; the walk
            // ends at the control that reports having reached stop.
            if (control != nullptr && PassesScope(control, type, scope))
                reached = control->CountUpTo(type, stop, count);
            ref = static_cast<KXObjectRef *>(ref->Next());
        } while (!reached && ref != refs);
    }
    if (openCount == 0)
        ClearCachedObjects();
    return reached;
}

KXControl *KXCard::GetRefAt(uint32_t n)
{
    if (n < 1 || n > 0xFFFF || refs == nullptr)
        return nullptr;
    // Numbers start at 1 and the search index at 0, so n = 1 asks for index 0. The index is shared
    // by the whole walk instead of starting afresh in each control.
    uint16_t remaining = uint16_t(n - 1);
    KXObjectRef *ref = refs;
    do {
        KXControl *control = ref->GetObject();
        KXControl *found = control != nullptr ? control->FindByNumber(KXobjecttypecontrol, remaining) : nullptr;
        if (found != nullptr)
            return found;
        ref = static_cast<KXObjectRef *>(ref->Next());
    } while (ref != refs);
    return nullptr;
}

KXControl *KXCard::GetChild(uint32_t kind, const char *text, uint32_t type, uint32_t scope)
{
    // Relies on the order of the type values: those up to the card are not controls.
    if (type <= KXobjecttypecard)
        return nullptr;
    if (openCount == 0)
        PurgeRefs();
    if (refs == nullptr)
        return nullptr;
    KXStack *stack = GetStack();
    if (scope == KXscopenone && stack != nullptr && stack->IsHcAddressing() && type != KXobjecttypecontrol &&
        type != KXobjecttypemenubutton)
        scope = type == KXobjecttypefield ? KXscopebackground : KXscopecard;

    // Asks each top-level control passing the filter, bottom first.
    auto walk = [&](auto ask) -> KXControl * {
        KXObjectRef *ref = refs;
        do {
            KXControl *control = ref->GetObject();
            if (control != nullptr && PassesScope(control, type, scope)) {
                // Makes the owner chain of a control that is not open lead to this card, the link
                // TopLevelHolder climbs by.
                if (control->openCount == 0)
                    control->owner = this;
                KXControl *found = ask(control);
                if (found != nullptr)
                    return found;
            }
            ref = static_cast<KXObjectRef *>(ref->Next());
        } while (ref != refs);
        return nullptr;
    };
    auto byIndex = [&](uint32_t index) -> KXControl * {
        if (index > 0xFFFF)
            return nullptr;
        uint16_t remaining = uint16_t(index);
        return walk([&](KXControl *control) { return control->FindByNumber(type, remaining); });
    };

    uint32_t index, number;
    if (kind == KXchunkid) {
        if (!KXChunkWholeNumber(text, 0xFFFFFFFFu, &number) || stack == nullptr)
            return nullptr;
        // The id table belongs to the stack, so a hit may be of another type or on another card;
        // it counts only after both checks. Otherwise the walk searches this card, and what it
        // finds is added to the table for the next lookup.
        KXObject *hit = stack->IdHashFind(number);
        if (hit != nullptr && (hit->GetType() == type || (type == KXobjecttypecontrol &&
                                                          hit->GetType() > KXobjecttypecard))) {
            // The filter applies to the top-level control holding the hit,
            // as the walk below applies it.
            KXControl *holder = TopLevelHolder(hit, this);
            if (holder != nullptr && PassesScope(holder, type, scope))
                return static_cast<KXControl *>(hit);
        }
        KXControl *found = walk([&](KXControl *control) { return control->FindById(type, number, true); });
        if (found != nullptr)
            stack->IdHashAdd(found);
        return found;
    }
    if (kind == KXchunknumberorname) {
        // A whole number is taken as a position, so "3" asks for index 2 and "0" for nothing;
        // other text is taken as a name.
        if (KXChunkWholeNumber(text, 0xFFFF, &number))
            return number == 0 ? nullptr : byIndex(number - 1);
        return walk([&](KXControl *control) { return control->FindByName(type, text); });
    }
    uint16_t count = 0;
    // Counted with the same type and scope that byIndex walks with, so the index worked out from
    // the count fits that walk.
    CountControls(type, scope, nullptr, count, false);
    if (!KXChunkOrdinalIndex(kind, count, &index))
        return nullptr;
    return byIndex(index);
}

KXCard *KXCard::FindByName(uint32_t type, const char *text)
{
    if (type == KXobjecttypecard && KXObjectNameMatches(text, KXobjecttypecard, KXNameGetCString(name)))
        return this;
    return nullptr;
}

KXCard *KXCard::FindById(uint32_t type, uint32_t wanted, bool alt)
{
    // The test against 0 keeps a wanted id of 0 from matching a card whose altId is not set.
    if (type == KXobjecttypecard && (id == wanted || (alt && altId != 0 && altId == wanted)))
        return this;
    return nullptr;
}

void KXCard::GetSelectedButton(uint16_t family, bool background, KXWorkValue &value)
{
    value.Clear();
    uint32_t scope = background ? KXscopebackground : KXscopecard;
    // Tries button 1, 2, 3 and so on until a number has no button. The number counts all buttons
    // in the scope, not just the family: if only the third belongs to it and is hilited, the
    // result is "card button 3". With no match the value stays empty.
    for (uint32_t number = 1; number <= 0xFFFF; number++) {
        std::string text = std::to_string(number);
        KXControl *control = GetChild(KXchunknumberorname, text.c_str(), KXobjecttypebutton, scope);
        if (control == nullptr)
            return;
        KXButton *button = static_cast<KXButton *>(control);
        // The hilite is asked for by this card's id, and a button that has none for the card is
        // passed over.
        uint8_t hilite = KXhilitefalse;
        if (button->family != family || !button->FindHilite(id, &hilite) || hilite != KXhilitetrue)
            continue;
        value.Format("%s button %u", background ? "bkgnd" : "card", unsigned(number));
        return;
    }
}
