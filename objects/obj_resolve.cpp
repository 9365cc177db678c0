/*
 * Turns an object reference into one object plus the id of the card it is seen through.
 * KXObjectReferenceResolve builds a KXResolveWalk for each call, and Run narrows the search
 * through stack, background, card, groups and controls. Each step reads the stack, card or
 * container that earlier steps left in the walk's fields, so their order matters, and a step that
 * returns 0 ends the walk. Special words are looked up beforehand by KXObjectSpecialFind or
 * KXObjectOwnerFind, and their result arrives inside the reference as the starting point. Card
 * lookups also pass filters through fields of the stack itself, which have to be cleared again
 * before the walk goes on.
 */
#include "objects/obj_resolve.h"
#include "objects/obj_stacklist.h"

#include "controls/ctl_button.h"
#include "controls/ctl_buttonmenu.h"
#include "foundation/fnd_memory.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_keys.h"
#include "objects/obj_message.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "text/txt_field.h"

#include <cstring>

namespace {

// Function codes of the functions that name an object.
enum : uint32_t {
    // These codes are compared with the plain uint32_t that callers pass as functionCode, so the
    // compiler cannot notice if the two sides stop agreeing.
    kFunctionClickCharChunk = 24,
    kFunctionClickChunk = 25,
    kFunctionClickField = 26,
    kFunctionClickLine = 28,
    kFunctionClickText = 31,
    kFunctionFocusedObject = 65,
    kFunctionFoundChunk = 71,
    kFunctionFoundField = 72,
    kFunctionFoundLine = 73,
    kFunctionFoundText = 75,
    kFunctionMouseCharChunk = 126,
    kFunctionMouseChunk = 127,
    kFunctionMouseControl = 130,
    kFunctionMouseLine = 132,
    kFunctionMouseText = 135,
    kFunctionSelectedChunk = 181,
    kFunctionSelectedField = 182,
    kFunctionSelectedLine = 184,
    kFunctionSelectedText = 186,
};

// Where a failed lookup reports, at the reference's position.
struct KXResolveErrors {
    uint16_t line;
    uint16_t column;
    // Returns 0 in every case, so a walk step can add its error and report failure in one return
    // statement. Without an error list the lookup still fails, but nothing is recorded.
    int Fail(uint16_t code) const
    {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->Add(code, line, column);
        return 0;
    }
    int FailText(uint16_t code, const char *text) const
    {
        if (KXexecutionerrors != nullptr) {
            // A null text is reported as an empty one, because strlen must not be given null.
            const char *t = text != nullptr ? text : "";
            KXexecutionerrors->AddText(code, line, column, KXStringRef(t, uint32_t(std::strlen(t))));
        }
        return 0;
    }
};

// Relies on "this" and the ordinals being one unbroken run of chunk kinds, 10 to 25. By id (27),
// by number or name (28) and "recent" (9) fall outside it, so "recent" needs its own test in
// CardLevel.
bool KXIsOrdinalKind(uint32_t kind)
{
    return kind >= KXchunkthis && kind <= KXchunkany;
}

// The forms a level may take: "this", an ordinal, by id or by expression.
bool KXIsLevelKind(uint32_t kind)
{
    return KXIsOrdinalKind(kind) || kind == KXchunkid || kind == KXchunknumberorname;
}

// Does not look at the level's kind: a level by number or name whose text is a whole number passes
// too, so callers that want ids only must test for KXchunkid themselves. The number may be read
// only after a true answer.
bool KXLevelNumber(const KXObjectLevel &level, uint32_t *number)
{
    return level.text != nullptr && KXChunkWholeNumber(level.text, 0xFFFFFFFFu, number);
}

// The text a level passes to the lookups: empty for ordinals.
const char *KXLevelText(const KXObjectLevel &level)
{
    return level.text != nullptr && !KXIsOrdinalKind(level.kind) ? level.text : "";
}

// Accepts groups as well as controls, since a group may stand among the control levels and contain
// the next one. Clips, at 42 and 43, lie below the group type and are refused.
bool KXIsControlType(uint32_t type)
{
    return type >= KXobjecttypegroup && type != KXobjecttypebackground;
}

// The control under the mouse on the current card of the mouse stack.
KXObject *KXMouseControlFind()
{
    KXCard *card = KXmousestack != nullptr ? static_cast<KXCard *>(KXmousestack->currentCard) : nullptr;
    if (card == nullptr || card->mouseRef == nullptr)
        return nullptr;
    return card->mouseRef->GetObject();
}

// The control holding the keyboard focus on the default stack's current
// card, else that card.
KXObject *KXFocusedObjectFind()
{
    KXCard *card = KXdefaultstack != nullptr ? static_cast<KXCard *>(KXdefaultstack->currentCard) : nullptr;
    if (card == nullptr)
        return nullptr;
    // The card is the answer both when nothing holds the focus and when the focus reference no
    // longer leads to an object.
    KXObject *focused = card->focusRef != nullptr ? card->focusRef->GetObject() : nullptr;
    return focused != nullptr ? focused : card;
}

// Sets mouseMissing only for the mouse functions and never clears it, so the caller must start it
// at false. Found, click and selected functions answer straight from globals, which may be null.
KXObject *KXFunctionObjectFind(uint32_t code, bool *mouseMissing)
{
    switch (code) {
    case kFunctionFocusedObject:
        return KXFocusedObjectFind();
    case kFunctionFoundChunk:
    case kFunctionFoundField:
    case kFunctionFoundLine:
    case kFunctionFoundText:
        return KXfoundfield;
    case kFunctionMouseControl:
        *mouseMissing = KXmousestack == nullptr;
        return KXMouseControlFind();
    case kFunctionMouseCharChunk:
    case kFunctionMouseChunk:
    case kFunctionMouseLine:
    case kFunctionMouseText: {
        // The text functions name text of the field under the pointer only.
        *mouseMissing = KXmousestack == nullptr;
        // The call has to have these outputs, but only the field it returns matters here; position
        // and form are dropped.
        int32_t x, y;
        uint8_t form;
        return KXTextAtFunctionFind(code, &x, &y, &form);
    }
    case kFunctionClickCharChunk:
    case kFunctionClickChunk:
    case kFunctionClickField:
    case kFunctionClickLine:
    case kFunctionClickText:
        return KXclickfield;
    case kFunctionSelectedChunk:
    case kFunctionSelectedField:
    case kFunctionSelectedLine:
    case kFunctionSelectedText:
        return KXactivefield;
    default:
        // The drag source and destination and the image being edited are
        // kept by the user-interface state, which has none yet.
        return nullptr;
    }
}

// The state of one walk over a reference's levels.
class KXResolveWalk {
public:
    KXResolveWalk(const KXObjectReference &r, uint16_t line, uint16_t column) : ref(r), errors{line, column} {}
    int Run(KXObject **object, uint32_t *partId);

private:
    int FromSpecial(KXObject **object, uint32_t *partId);
    int StackLevels();
    int Clip(KXObject **object);
    int CardLevel();
    int GroupLevels();
    int ControlLevels(KXObject **object);
    KXControl *LookUp(const KXObjectLevel &level, uint32_t type, bool groupLevel);
    void EndFilters();

    // Held by reference, not copied: the reference and the level arrays it points to must outlive
    // the walk.
    const KXObjectReference &ref;
    KXResolveErrors errors;
    KXStack *stack = nullptr;
    // Set only by a background level. It filters the card lookup, is searched itself when there is
    // no card, and is the answer when nothing follows it.
    KXObject *background = nullptr;
    KXCard *card = nullptr;
    // Once set, this group takes precedence over card and background in LookUp, so each further
    // level is searched inside the group found before it.
    KXGroup *container = nullptr;
    bool cardGiven = false;     // by a level or a special object
    // The current card was taken because the reference named none; ControlLevels may then look
    // beyond that card for ids.
    bool implicitCard = false;
    // Ids may be searched through the whole stack. LookUp turns this off at the first level that
    // is not by id.
    bool acrossStack = false;
};

// Returns 1 with the object set, or 0. The order of the tests decides what a short reference
// means: with no card, group or control level the stack or background itself is the answer, and
// only after that is a current card chosen.
int KXResolveWalk::Run(KXObject **object, uint32_t *partId)
{
    stack = ref.startStack != nullptr ? ref.startStack : KXdefaultstack;
    if (ref.special != KXspecialnone) {
        int status = FromSpecial(object, partId);
        // 2 means that the special object was only the starting point and further levels follow; 0
        // and 1 are final.
        if (status != 2)
            return status;
    }
    if (ref.stackCount > 0 && StackLevels() == 0)
        return 0;
    // Tested only after the stack levels, because a reference that names its stack can be resolved
    // through the dispatcher even when there is no default stack.
    if (stack == nullptr)
        return errors.Fail(KXerrorrefnostack);
    // Clips are looked up in the stack, not on a card, so this branch runs before a card is chosen
    // and partId stays 0. Inside a group the walk does not come here.
    if (ref.controlCount > 0 && ref.groupCount == 0 && container == nullptr &&
        (ref.controls[0].type == KXobjecttypeaudioclip || ref.controls[0].type == KXobjecttypevideoclip))
        return Clip(object);
    if (ref.background != nullptr) {
        const KXObjectLevel &level = *ref.background;
        if (!KXIsLevelKind(level.kind))
            return errors.Fail(KXerrorrefbackground);
        background = stack->GetBackground(level.kind, KXLevelText(level));
        if (background == nullptr)
            return errors.Fail(KXerrorrefgroupnotfound);
    }
    // Tells whether anything is to be found inside the card, background or group, as opposed to
    // that object being the answer.
    bool inner = ref.groupCount > 0 || ref.controlCount > 0;
    if (ref.card == nullptr && !inner && !cardGiven && container == nullptr) {
        *object = background != nullptr ? background : static_cast<KXObject *>(stack);
        *partId = 0;
        return 1;
    }
    if (CardLevel() == 0)
        return 0;
    // Written before the groups and controls are searched, so a later failure can leave the card's
    // id here. Callers should read partId only after a result of 1.
    if (card != nullptr)
        *partId = card->id;
    // A background without a card is enough when a group or control is to be found in it. This
    // test also guarantees LookUp that a container, card or background exists.
    if (container == nullptr && card == nullptr && (background == nullptr || !inner))
        return errors.Fail(KXerrorrefnocard);
    if (!inner) {
        *object = container != nullptr ? static_cast<KXObject *>(container) : static_cast<KXObject *>(card);
        return 1;
    }
    // For example, button id 1005 of a named stack, with no card level, may be found on any card
    // of it; naming the card as well limits the search to that card.
    acrossStack = ref.stackCount > 0 && ref.card == nullptr;
    if (GroupLevels() == 0)
        return 0;
    if (ref.controlCount == 0) {
        *object = container;
        return 1;
    }
    return ControlLevels(object);
}

// 2 when the walk goes on from what the special object gave.
int KXResolveWalk::FromSpecial(KXObject **object, uint32_t *partId)
{
    KXObject *given = ref.specialObject;
    if (given == nullptr)
        return errors.Fail(KXerrorrefnospecial);
    uint32_t type = given->GetType();
    if (type == KXobjecttypestack) {
        stack = static_cast<KXStack *>(given);
    } else if (type == KXobjecttypecard) {
        card = static_cast<KXCard *>(given);
        // Keeps CardLevel from replacing this card with the stack's current one.
        cardGiven = true;
        stack = card->GetStack();
    } else if (type == KXobjecttypegroup) {
        container = static_cast<KXGroup *>(given);
        stack = given->GetStack();
        card = given->GetCard(ref.partId);
        // Set even when the group has no card to be seen through: the walk then goes on inside the
        // group and does not fall back on the current card.
        cardGiven = true;
    } else {
        // A control or clip is the answer at once, seen through the card
        // asked for or its stack's current card; an object outside any
        // stack (a template) through the default stack's when it has one,
        // else through none.
        KXCard *through = given->GetCard(ref.partId);
        if (through == nullptr && given->owner != nullptr)
            return 0;
        *object = given;
        *partId = through != nullptr ? through->id : 0;
        return 1;
    }
    // Without further levels the special object is itself the answer; with them it only sets where
    // the walk starts.
    bool levels = ref.stackCount > 0 || ref.background != nullptr || ref.card != nullptr || ref.groupCount > 0 ||
                  ref.controlCount > 0;
    if (!levels) {
        *object = given;
        *partId = card != nullptr ? card->id : 0;
        return 1;
    }
    return 2;
}

// Finds the outer stack, then an optional second level among its substacks. Only "this", id and
// number or name are accepted, so an ordinal such as "first" fails with KXerrorrefstack. The
// member stack changes only after a successful lookup, because the search itself starts from its
// old value.
int KXResolveWalk::StackLevels()
{
    const KXObjectLevel &outer = ref.stacks[0];
    uint32_t number;
    KXStack *found = nullptr;
    KXStringRef text(KXLevelText(outer), uint32_t(std::strlen(KXLevelText(outer))));
    switch (outer.kind) {
    case KXchunkthis:
        found = stack;
        break;
    case KXchunkid:
        // The limit is tested before the cast to 16 bits: an id of 70000 would otherwise wrap to
        // 4464 and could name a different stack.
        if (KXLevelNumber(outer, &number) && number <= 0xFFFF)
            found = stack != nullptr ? stack->FindStackByAltId(uint16_t(number))
                                     : (KXdispatcher != nullptr ? KXdispatcher->FindStackByAltId(uint16_t(number))
                                                                : nullptr);
        break;
    case KXchunknumberorname:
        found = stack != nullptr ? stack->FindStack(text)
                                 : (KXdispatcher != nullptr ? KXdispatcher->FindStack(text) : nullptr);
        break;
    default:
        return errors.Fail(KXerrorrefstack);
    }
    if (found == nullptr)
        return errors.Fail(KXerrorrefnostack);
    // The second level is searched from this stack, so the assignment has to come before it.
    stack = found;
    if (ref.stackCount < 2)
        return 1;
    const KXObjectLevel &second = ref.stacks[1];
    KXStringRef secondText(KXLevelText(second), uint32_t(std::strlen(KXLevelText(second))));
    switch (second.kind) {
    case KXchunkthis:
        found = stack;
        break;
    case KXchunkid:
        found = KXLevelNumber(second, &number) && number <= 0xFFFF ? stack->FindSubstackByAltId(uint16_t(number))
                                                                    : nullptr;
        break;
    case KXchunknumberorname:
        found = stack->FindSubstackByName(secondText);
        break;
    default:
        return errors.Fail(KXerrorrefstack);
    }
    if (found == nullptr)
        return errors.Fail(KXerrorrefnostack);
    stack = found;
    return 1;
}

// Uses only the first control level. GetClip is asked first; FindObject is a second try for levels
// with a text, since an ordinal would give it only an empty string.
int KXResolveWalk::Clip(KXObject **object)
{
    const KXObjectLevel &level = ref.controls[0];
    if (!KXIsLevelKind(level.kind))
        return errors.Fail(KXerrorrefcontrol);
    const char *text = KXLevelText(level);
    KXObject *clip = stack->GetClip(level.type, level.kind, text);
    if (clip == nullptr && !KXIsOrdinalKind(level.kind))
        clip = stack->FindObject(level.type, text);
    // Clips being played are found by name once players exist.
    if (clip == nullptr)
        return errors.FailText(KXerrorrefnocontrol, text);
    *object = clip;
    return 1;
}

// The filters live in the stack and not in the walk, so any left set would narrow later card
// lookups made by others. Each way out of CardLevel passes through here.
void KXResolveWalk::EndFilters()
{
    stack->state &= ~KXstackstatemarkedonly;
    stack->backgroundFilter = 0;
}

// Leaves card null, without an error, when a background is given but no card level: Run then
// decides whether the background alone is enough. A card or group from a special object is
// likewise kept if no card level replaces it.
int KXResolveWalk::CardLevel()
{
    // Has to be set before GetCard, which takes no background argument and can learn of it only
    // through the stack.
    if (background != nullptr)
        stack->backgroundFilter = background->id;
    if (ref.card != nullptr) {
        const KXObjectLevel &level = *ref.card;
        if (level.kind == KXchunkrecent) {
            // The recent-card list keeps no cards yet: no recent card.
            card = nullptr;
        } else if (KXIsLevelKind(level.kind)) {
            if (ref.marked)
                stack->state |= KXstackstatemarkedonly;
            card = stack->GetCard(level.kind, KXLevelText(level));
        } else {
            EndFilters();
            return errors.Fail(KXerrorrefcard);
        }
    } else if (background == nullptr && !cardGiven) {
        // Reached only when neither a background nor a special object has settled the card, so the
        // current card stands in for the missing level.
        card = stack->GetCard(KXchunkthis, nullptr);
        implicitCard = true;
    }
    EndFilters();
    return 1;
}

// A group (groupLevel) or control by a level: in the group being walked,
// else on the card (by id across the stack while that is allowed), else
// in the background.
KXControl *KXResolveWalk::LookUp(const KXObjectLevel &level, uint32_t type, bool groupLevel)
{
    const char *text = KXLevelText(level);
    KXControl *found;
    uint32_t number;
    if (container != nullptr) {
        found = container->GetChild(level.kind, text, type);
    } else if (card != nullptr) {
        // The scope word goes along only here; searches inside a group or background do not use
        // it.
        found = card->GetChild(level.kind, text, type, level.qualifier);
        bool byNumber = acrossStack && KXLevelNumber(level, &number);
        // For a group the card's own answer wins, and the stack is searched only when the card has
        // none. The kind is not tested, so a group level with the text "12" by number or name is
        // also tried as id 12.
        if (groupLevel && found == nullptr && byNumber)
            found = static_cast<KXControl *>(stack->FindControlById(type, number, true));
        else if (!groupLevel && byNumber && level.kind == KXchunkid)
            found = static_cast<KXControl *>(stack->FindControlById(type, number, true));
    } else {
        // The cast relies on the background found by the stack being a group.
        found = static_cast<KXGroup *>(background)->GetChild(level.kind, text, type);
    }
    // After a level by name, number or ordinal, a later id is meant inside what was found, not
    // anywhere in the stack.
    if (level.kind != KXchunkid)
        acrossStack = false;
    return found;
}

// Walks from the outermost group inwards, each one found becoming the container for the next. With
// no group levels the container is left as it was.
int KXResolveWalk::GroupLevels()
{
    for (uint32_t i = 0; i < ref.groupCount; i++) {
        const KXObjectLevel &level = ref.groups[i];
        if (!KXIsLevelKind(level.kind))
            return errors.Fail(KXerrorrefbackground);
        KXControl *group = LookUp(level, KXobjecttypegroup, true);
        if (group == nullptr || group->GetType() != KXobjecttypegroup)
            return errors.Fail(KXerrorrefgroupnotfound);
        container = static_cast<KXGroup *>(group);
    }
    return 1;
}

// Every level but the last must be a group, which becomes the container of the next; the last one
// is the answer. Run calls this only with at least one level, so a result of 1 always comes with
// an object.
int KXResolveWalk::ControlLevels(KXObject **object)
{
    for (uint32_t i = 0; i < ref.controlCount; i++) {
        const KXObjectLevel &level = ref.controls[i];
        uint32_t type = level.type;
        if (type == KXobjecttypemenubutton) {
            // A menu is a button of the menu bar in use, else of the
            // default menu bar.
            KXGroup *menubar = KXKeysGetMenubar();
            if (menubar == nullptr)
                return errors.FailText(KXerrorrefnocontrol, KXLevelText(level));
            // Replaces any container reached so far, so a menu is searched in the menu bar
            // whatever levels stand before it.
            container = menubar;
            type = KXobjecttypebutton;
        }
        if (!KXIsLevelKind(level.kind) || !KXIsControlType(type))
            return errors.Fail(KXerrorrefcontrol);
        KXControl *control = LookUp(level, type, false);
        uint32_t number;
        // Last try for references that named no card: if the first control level is by id, a level
        // whose text is a whole number is searched through the stack. The order of the tests
        // matters, as number is set only by KXLevelNumber.
        if (control == nullptr && implicitCard && ref.controls[0].kind == KXchunkid &&
            KXLevelNumber(level, &number))
            control = static_cast<KXControl *>(stack->FindControlById(type, number, false));
        if (control == nullptr)
            return errors.FailText(KXerrorrefnocontrol, KXLevelText(level));
        if (i + 1 < ref.controlCount) {
            if (control->GetType() != KXobjecttypegroup)
                return errors.Fail(KXerrorrefgroupnotfound);
            container = static_cast<KXGroup *>(control);
            continue;
        }
        *object = control;
    }
    return 1;
}

}  // namespace

// Templates are a range of words, each passed on as its own kind; the other words are matched
// singly. "owner" is not handled here and ends as an error, because it needs an inner object:
// KXObjectOwnerFind serves it.
bool KXObjectSpecialFind(uint32_t special, uint32_t functionCode, KXObject *me, KXObject *thisMe,
                         KXObject **object, uint16_t line, uint16_t column)
{
    KXObject *found = nullptr;
    bool mouseMissing = false;
    if (special >= KXspecialtemplatefirst && special <= KXspecialtemplatelast) {
        found = KXTemplateForKind(special);
    } else {
        switch (special) {
        case KXspecialme:
            // Falls back on the object that parsed the reference when no handler's object is
            // given; "this me" has no such fallback.
            found = me != nullptr ? me : thisMe;
            break;
        case KXspecialthisme:
            found = thisMe;
            break;
        case KXspecialtarget:
            found = KXtarget;
            break;
        case KXspecialmousestack:
            found = KXmousestack;
            break;
        case KXspecialclickstack:
            found = KXclickstack;
            break;
        case KXspecialfunction:
            found = KXFunctionObjectFind(functionCode, &mouseMissing);
            break;
        case KXspecialtopstack:
            found = KXtopstack;
            break;
        case KXspecialselectedobject:
            found = KXselection.GetFirst();
            break;
        case KXspecialmenubutton:
            found = KXmenuroot;
            break;
        default:
            break;
        }
    }
    *object = found;
    // A mouse function fails when there is no mouse stack, even if the lookup gave an object.
    if (found != nullptr && !mouseMissing)
        return true;
    *object = nullptr;
    return KXResolveErrors{line, column}.Fail(KXerrorrefnospecial) != 0;
}

// A main stack is refused before its owner field is looked at, so whatever that field holds is not
// handed out; a substack gets its owner like any other object.
bool KXObjectOwnerFind(KXObject *inner, KXObject **owner, uint16_t line, uint16_t column)
{
    *owner = nullptr;
    bool mainStack = inner->GetType() == KXobjecttypestack && KXdispatcher != nullptr &&
                     KXdispatcher->IsMainStack(static_cast<KXStack *>(inner));
    if (mainStack || inner->owner == nullptr)
        return KXResolveErrors{line, column}.Fail(KXerrorrefnospecial) != 0;
    *owner = inner->owner;
    return true;
}

int KXObjectReferenceResolve(const KXObjectReference &reference, KXObject **object, uint32_t *partId,
                             uint16_t line, uint16_t column)
{
    *object = nullptr;
    *partId = 0;
    // A reference with a special object but no levels is still walked, since the object itself may
    // be the answer; only one with neither is turned away.
    bool levels = reference.stackCount > 0 || reference.background != nullptr || reference.card != nullptr ||
                  reference.groupCount > 0 || reference.controlCount > 0;
    if (reference.special == KXspecialnone && !levels)
        return 0;
    KXResolveWalk walk(reference, line, column);
    int status = walk.Run(object, partId);
    // Callers can rely on a null object after every failure, whatever the walk had reached.
    if (status == 0)
        *object = nullptr;
    return status;
}
