// The commands that rearrange objects without making or destroying them:
// relayer, group, ungroup, place, remove (a background from a card, a
// script from the front or back scripts), the flag commands disable,
// enable, hilite and unhilite, and compact.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "commands/cmd_objectdelete.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_group.h"
#include "objects/obj_message.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_properties.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_node.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <new>
#include <vector>

namespace {

// Statement codes of the keywords.
enum : int16_t {
    kStatementCompact = 16,
    kStatementDisable = 27,
    kStatementEnable = 36,
    kStatementGroup = 48,
    kStatementHilite = 50,
    kStatementPlace = 74,
    kStatementRelayer = 88,
    kStatementRemove = 90,
    kStatementUngroup = 125,
    kStatementUnhilite = 126,
};

// The property the hilite commands set (disabled has its name).
const uint32_t kPropertyHilite = 463;

// Parse and execution errors.
enum : uint16_t {
    kErrorCompactObject = 53,
    kErrorFlagTargets = 79,
    kErrorCompactResolve = 110,
    kErrorCompactNotStack = 111,
    kErrorGroupResolve = 238,
    kErrorPlaceGroupParse = 272,
    kErrorPlaceCardParse = 273,
    kErrorRemoveObject = 315,
    kErrorRemoveFrom = 316,
    kErrorRemoveRing = 317,
    kErrorPlaceOnCard = 386,
    kErrorPlaceGroup = 387,
    kErrorPlaceCard = 388,
    kErrorPlaceNotGroup = 389,
    kErrorPlaceNotCard = 390,
    kErrorRemoveResolve = 483,
    kErrorRemoveNotGroup = 484,
    kErrorRemoveNotCard = 485,
    kErrorRelayerControlParse = 519,
    kErrorRelayerFrontBack = 520,
    kErrorRelayerTarget = 521,
    kErrorUngroupResolve = 606,
    kErrorUngroupNotGroup = 607,
    kErrorRemoveNested = 721,
    kErrorGroupShared = 723,
    kErrorRelayerNotContainer = 767,
    kErrorRelayerNoTarget = 768,
    kErrorRelayerNoControl = 769,
    kErrorRelayerNotControl = 770,
    kErrorRelayerOtherCard = 771,
    kErrorRelayerLayerNumber = 772,
    kErrorRelayerLayerEval = 773,
    kErrorRelayerNotSibling = 774,
    kErrorRelayerIntoItself = 775,
    kErrorRelayerGone = 776,
    kErrorGroupOwners = 782,
    kErrorGroupNotOnCard = 796,
};

// Returning the error status lets a caller record the error and leave in one statement. The
// position is that of the whole statement, not of the operand that failed, so the code alone tells
// which operand was at fault.
int Fail(uint16_t code, const KXStatement &statement)
{
    KXExecutionErrorAdd(code, statement.line, statement.column);
    return KXstatuserror;
}

// The test relies on the numeric order of the type constants: anything above KXobjecttypecontrol
// up to and including KXobjecttypefield passes, and a group is named separately. A control type
// numbered outside that range would be refused by relayer and group.
bool IsControl(const KXObject *object)
{
    uint32_t type = object->GetType();
    return type == KXobjecttypegroup || (type > KXobjecttypecontrol && type <= KXobjecttypefield);
}

// The object a reference names and the card its resolution went through
// (the current card of the object's stack when it named none).
KXObject *ResolveWithCard(KXChunk *reference, KXWorkValue &w, KXCard **card)
{
    KXObject *object = nullptr;
    uint32_t part = 0;
    // A failure returns before the card is written, so the caller has to give it a value first:
    // Exec starts with null, FindTarget with the card of the control being moved.
    if (reference == nullptr || reference->ResolveObject(w, &object, &part, true) != 1 || object == nullptr)
        return nullptr;
    KXStack *stack = object->GetStack();
    *card = nullptr;
    // A nonzero part is taken as the id of the card the reference went through. An object without
    // a stack is still returned, but with a null card, so callers must test the card as well as
    // the object.
    if (stack != nullptr)
        *card = part != 0 ? stack->FindCardById(part) : static_cast<KXCard *>(stack->currentCard);
    return object;
}

// What holds a control shown on the card: its group, else the card.
KXObject *HolderOn(KXCard *card, KXObject *control)
{
    // Only the immediate owner is looked at. A group shared between cards can be owned by the
    // stack, and for that one too the answer is the card asked about, which is why the owner can't
    // simply be returned.
    if (control->owner != nullptr && control->owner->GetType() == KXobjecttypegroup)
        return control->owner;
    return card;
}

// Whether the card shows the object: the card itself, or a control whose
// outermost group (or itself) the card refers to.
bool ShownOn(KXCard *card, KXObject *object)
{
    if (object == card)
        return true;
    KXObject *top = object;
    // For a field in group B that lies in group A, the climb ends at A, and the card is asked
    // about A. The inner objects themselves are never looked up on the card.
    while (top->owner != nullptr && top->owner->GetType() == KXobjecttypegroup)
        top = top->owner;
    return card->FindRef(top) != nullptr;
}

// The control of the holder (a card or a group) that lies just above the
// one given, or its bottom one; null when there is none.
KXObject *LayerAbove(KXObject *holder, KXObject *control)
{
    // The list runs from the bottom up. With layers A, B, C the layer above B is C, above C it is
    // null, and a null control gives A. Callers use null as "no control above", that is, the top
    // of the holder. Writing the bound as i + 1 < size keeps an empty list from wrapping round to
    // a huge index.
    std::vector<KXObject *> layers = KXGroupHolderLayers(holder);
    if (control == nullptr)
        return layers.empty() ? nullptr : layers.front();
    for (size_t i = 0; i + 1 < layers.size(); i++)
        if (layers[i] == control)
            return layers[i + 1];
    return nullptr;
}

// Parses one object reference with errors suppressed; null (the tokenizer
// put back) when none parses.
KXChunk *TryObject(KXTokenizer &t)
{
    // The copy remembers where the tokenizer stood, so a statement without an object loses no
    // words to the attempt. The suppression is a counter, not a switch, so the increment and
    // decrement must stay paired on every path for nested attempts to work.
    KXTokenizer mark(t);
    KXerrorsuppression++;
    KXChunk *reference = nullptr;
    int parsed = KXCommandObjectParse(t, &reference, kErrorUngroupResolve);
    KXerrorsuppression--;
    if (parsed != 1) {
        t.CopyPosition(mark);
        return nullptr;
    }
    return reference;
}

// ---- relayer ---------------------------------------------------------------------------

// Relation of the new layer to the target, and the kind of target.
enum : uint8_t {
    kRelationNone = 0,
    kRelationBefore = 1,
    kRelationAfter = 2,
    kRelationFront = 3,
    kRelationBack = 4,
};
// The kind is kept in the low three bits of the mode, so its values must stay at 7 or below; the
// relations above have four bits and so reach 15 at most.
enum : uint8_t {
    kTargetLayer = 1,
    kTargetObject = 2,
    kTargetOwner = 3,
};

// Parse reduces the wording to a kind of target and a relation; Exec turns these into a holder and
// the control that is to lie just above the moved one. Every wording then ends in one of two ways:
// a reorder within the same holder, or MoveAcross when the holder changes.
class KXRelayer : public KXStatement {
public:
    ~KXRelayer() override
    {
        delete control;
        delete layer;
        delete target;
    }
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // Target kind in bits 0-2, relation in bits 3-6.
    uint16_t mode = 0;
    KXChunk *control = nullptr;
    // Set only for a layer target, just as the target reference is set only for an object target.
    // An owner target leaves both null, since the owner is worked out from the moved control at
    // run time.
    KXExpression *layer = nullptr;
    KXChunk *target = nullptr;

private:
    uint8_t Kind() const { return uint8_t(mode & 7); }
    uint8_t Relation() const { return uint8_t((mode >> 3) & 15); }
    // The target and the card it lies on; 0 after the error.
    int FindTarget(KXWorkValue &w, KXObject *moved, KXCard *card, KXObject **found, KXCard **onCard);
    // Moves the control to another holder with the card's pointer and
    // focus handed over around the move.
    int MoveAcross(KXCard *card, KXControl *moved, KXObject *from, KXObject *to, KXObject *before);
};

int KXRelayer::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXCommandObjectParse(t, &control, kErrorRelayerControlParse) != 1)
        return 0;
    // The order matters: indexes 0 and 1 are the relations beside a target, and index 2, "to",
    // leads on to "front" or "back". With none of these words the relation stays kRelationNone,
    // which Exec treats like "before".
    static const char *const relations[] = {"before", "after", "to", nullptr};
    uint16_t which = 0;
    uint8_t relation = kRelationNone;
    int r = KXCommandTextSkipAny(t, relations, &which);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && which < 2) {
        relation = which == 0 ? kRelationBefore : kRelationAfter;
    } else if (r == KXwordfound) {
        static const char *const ends[] = {"front", "back", nullptr};
        r = KXCommandTextSkipAny(t, ends, &which);
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound) {
            KXParseErrorAdd(t, kErrorRelayerFrontBack);
            return 0;
        }
        relation = which == 0 ? kRelationFront : kRelationBack;
        // An end needs a container, so "of" is required after "front" or "back", while "before"
        // and "after" go straight to the target.
        r = KXCommandTextSkip(t, "of");
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound) {
            KXParseErrorAdd(t, kErrorRelayerTarget);
            return 0;
        }
    }
    uint8_t kind;
    // The single words "layer" and "owner" are tried before the general object reference, which
    // would otherwise be handed them as the start of an object.
    r = KXCommandTextSkip(t, "layer");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        kind = kTargetLayer;
        if (t.ParseExpression(false, true, &layer) != 1) {
            KXParseErrorAdd(t, kErrorRelayerTarget);
            return 0;
        }
    } else {
        r = KXCommandTextSkip(t, "owner");
        if (r == KXwordfailed)
            return 0;
        if (r == KXwordfound) {
            kind = kTargetOwner;
        } else {
            kind = kTargetObject;
            if (KXCommandObjectParse(t, &target, kErrorRelayerTarget) != 1)
                return 0;
        }
    }
    // For "before layer 2" the kind is 1 and the relation 1, giving 1 | (1 << 3) = 9; Kind() reads
    // 9 & 7 = 1 and Relation() reads 9 >> 3 = 1. For "to back of owner" it is 3 | (4 << 3) = 35,
    // read back as 3 and 4.
    mode = uint16_t(kind | (relation << 3));
    return 1;
}

int KXRelayer::FindTarget(KXWorkValue &w, KXObject *moved, KXCard *card, KXObject **found, KXCard **onCard)
{
    *onCard = card;
    switch (Kind()) {
    case kTargetLayer: {
        if (layer->Eval(w) != 1)
            return Fail(kErrorRelayerLayerEval, *this);
        if (!KXCommandToNumber(w))
            return Fail(kErrorRelayerLayerNumber, *this);
        // Layers count from 1 on the moved control's card. The test for n >= 1 must come before
        // the cast, because -1 as an unsigned number would be 4294967295. A number the card has no
        // layer for ends in the same error as zero or a negative one.
        int32_t n = w.GetRoundedInt32();
        *found = n >= 1 ? card->GetRefAt(uint32_t(n)) : nullptr;
        if (*found == nullptr)
            return Fail(kErrorRelayerNoTarget, *this);
        return 1;
    }
    case kTargetObject:
        *found = ResolveWithCard(target, w, onCard);
        if (*found == nullptr)
            return Fail(kErrorRelayerNoTarget, *this);
        return 1;
    default:
        *found = HolderOn(card, moved);
        return 1;
    }
}

int KXRelayer::Exec(KXWorkValue &w)
{
    KXCard *card = nullptr;
    KXObject *object = ResolveWithCard(control, w, &card);
    if (object == nullptr || card == nullptr)
        return Fail(kErrorRelayerNoControl, *this);
    KXObject *found = nullptr;
    KXCard *targetCard = nullptr;
    // The target is resolved before the object is known to be a control, so when both are wrong
    // the error reported is the target's.
    if (FindTarget(w, object, card, &found, &targetCard) != 1)
        return KXstatuserror;
    if (!IsControl(object))
        return Fail(kErrorRelayerNotControl, *this);
    uint8_t relation = Relation();
    bool toEnd = relation == kRelationFront || relation == kRelationBack;
    uint32_t targetType = found->GetType();
    // Front and back are places inside something, so the target must be a card or a group. The
    // other relations are places next to something, so there the target must itself be a control.
    if (toEnd && targetType != KXobjecttypecard && targetType != KXobjecttypegroup)
        return Fail(kErrorRelayerNotContainer, *this);
    // Beside a card or a stack there is no layer to take.
    if (!toEnd && !IsControl(found))
        return Fail(kErrorRelayerNotSibling, *this);
    // A move stays on one card: both objects must belong to the same stack, have been reached
    // through the same card and be shown on it. Without this the holder worked out below could
    // belong to a card that doesn't show the control.
    if (found->GetStack() != object->GetStack() || targetCard != card || !ShownOn(card, object) ||
        !ShownOn(card, found))
        return Fail(kErrorRelayerOtherCard, *this);
    KXControl *moved = static_cast<KXControl *>(object);
    // For an end the target is the holder itself; otherwise the holder is whatever contains the
    // target. Moving beside a control inside a group therefore puts the moved control into that
    // group.
    KXObject *holder = toEnd ? found : HolderOn(card, found);
    KXObject *before;
    // In a holder with A, B, C from the bottom up, "back" gives A, "front" gives null, "after B"
    // gives C, "after C" gives null and "before B" gives B. The moved control goes just below the
    // one chosen, or on top for null.
    if (relation == kRelationBack)
        before = LayerAbove(holder, nullptr);
    else if (relation == kRelationFront)
        before = nullptr;
    else if (relation == kRelationAfter)
        before = LayerAbove(holder, found);
    else
        before = found;
    // A group cannot go into itself or into a group inside it.
    for (KXObject *up = holder; up != nullptr && up != card; up = up->owner) {
        // The climb starts at the holder itself, so a group placed at its own front or back is
        // refused too. It stops at the card, or at the first owner that isn't a group, as with a
        // group owned by the stack.
        if (up == moved)
            return Fail(kErrorRelayerIntoItself, *this);
        if (up->GetType() != KXobjecttypegroup)
            break;
    }
    KXObject *from = HolderOn(card, moved);
    if (from != holder)
        return MoveAcross(card, moved, from, holder, before);
    // Within one holder only the order changes and the control keeps its owner, so the pointer and
    // the focus need no hand-over, unlike in MoveAcross.
    holder->RelayerControl(moved, before);
    moved->ResetLayerCache();
    KXStack *stack = card->GetStack();
    // The new order may put a different control under a pointer that hasn't moved. Sending the
    // card the current position again lets it find out, and this is needed only where the moved
    // control covers that point on an open card.
    if (card->openCount != 0 && KXmousestack == stack && KXRectangleContainsPoint(moved->rect, KXmousex, KXmousey))
        card->MouseMove(KXmousex, KXmousey);
    return KXstatusdone;
}

int KXRelayer::MoveAcross(KXCard *card, KXControl *moved, KXObject *from, KXObject *to, KXObject *before)
{
    KXStack *stack = card->GetStack();
    // Pointer and focus are handed over only if this card is the one its stack is showing. On any
    // other card the move is made without leave or focus messages.
    bool shown = card->openCount != 0 && stack != nullptr && stack->currentCard == card;
    bool hadMouse = shown && KXmousestack == stack;
    bool hadFocus = shown && (stack->state & KXstackstateactive) != 0;
    // The card remembers its focus by reference, which the move replaces:
    // a control that had the focus is given it back by name.
    bool movedHadFocus = hadFocus && card->GetKeyboardFocus() == moved;
    // Handles are taken before any message goes out, because scripts run by the messages can
    // delete the objects and leave the plain pointers dangling. The third stays null when the
    // control goes to the top.
    KXObjectHandle *handles[3] = {moved->GetHandle(), to->GetHandle(), before != nullptr ? before->GetHandle() : nullptr};
    if (hadMouse)
        card->MouseLeave();
    if (hadFocus)
        card->KeyFocusOut();
    // The messages of the hand-over may have deleted or moved any of them.
    bool present = handles[0] != nullptr && handles[0]->Exists() && handles[1] != nullptr && handles[1]->Exists() &&
                   (before == nullptr || (handles[2] != nullptr && handles[2]->Exists())) &&
                   HolderOn(card, moved) == from && ShownOn(card, to) &&
                   (before == nullptr || HolderOn(card, before) == to);
    int status = KXstatusdone;
    // The checks above run from left to right, so existence is settled before a pointer is
    // followed. They also confirm that the control still has the same holder and that the
    // destination still holds the one it is to lie below; otherwise the places worked out in Exec
    // no longer apply and nothing is moved.
    if (present) {
        from->RemoveControl(moved);
        // A group also keeps a record of its child that has to be cleared, and this must happen
        // before the control is inserted into its new holder. A card has no such step here.
        if (from->GetType() == KXobjecttypegroup)
            static_cast<KXGroup *>(from)->ForgetChild(moved);
        to->InsertControl(moved, before);
        moved->ResetLayerCache();
    } else {
        status = Fail(kErrorRelayerGone, *this);
    }
    // Reached after a refused move as well, since the focus was already taken from the card. The
    // moved control is named only if it is still present; in all other cases the card restores the
    // focus by itself.
    if (movedHadFocus && present)
        card->FocusControl(moved);
    else if (hadFocus)
        card->KeyFocusIn();
    if (hadMouse)
        card->MouseMove(KXmousex, KXmousey);
    // Each handle taken above is given back once, after its last use and on both outcomes.
    for (KXObjectHandle *handle : handles)
        if (handle != nullptr)
            handle->Release();
    return status;
}

// ---- group and ungroup -----------------------------------------------------------------

class KXGroupCommand : public KXStatement {
public:
    ~KXGroupCommand() override { KXStatementTargetsDelete(&targets); }
    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        // Targets are optional: an empty list is a valid statement and makes Exec group the
        // current selection.
        KXStatementTargetsTry(t, false, &targets);
        return 1;
    }
    int Exec(KXWorkValue &w) override;

    std::vector<KXChunk *> targets;
};

int KXGroupCommand::Exec(KXWorkValue &w)
{
    if (targets.empty())
        return KXselection.GroupSelected(line, column) ? int(KXstatusdone) : int(KXstatuserror);
    std::vector<KXControl *> controls;
    KXCard *holder = nullptr;
    for (KXChunk *reference : targets) {
        KXObject *object = KXCommandObjectResolve(reference, w);
        if (object == nullptr)
            return Fail(kErrorGroupResolve, *this);
        KXStack *stack = object->GetStack();
        KXCard *card = nullptr;
        if (IsControl(object) && stack != nullptr) {
            // A control owned directly by a card is grouped there. For any other owner the stack's
            // current card is tried, and the control counts only if that card refers to it, so a
            // control nested in a group can't be pulled out this way.
            KXObject *owner = object->owner;
            card = owner != nullptr && owner->GetType() == KXobjecttypecard ? static_cast<KXCard *>(owner)
                                                                            : static_cast<KXCard *>(stack->currentCard);
            if (card == nullptr || card->FindRef(object) == nullptr)
                card = nullptr;
        }
        if (card == nullptr)
            return Fail(kErrorGroupNotOnCard, *this);
        if (object->GetType() == KXobjecttypegroup && (object->flags & KXgroupflagshared) != 0)
            return Fail(kErrorGroupShared, *this);
        // The first target fixes the card; a later one on a different card fails the statement
        // before anything has been grouped.
        if (holder != nullptr && card != holder)
            return Fail(kErrorGroupOwners, *this);
        holder = card;
        // Named twice, grouped once.
        bool listed = false;
        for (KXControl *control : controls)
            listed = listed || control == object;
        if (!listed)
            controls.push_back(static_cast<KXControl *>(object));
    }
    if (KXGroupControls(controls.data(), uint32_t(controls.size()), holder) == nullptr)
        return Fail(kErrorGroupResolve, *this);
    return KXstatusdone;
}

// The object is optional. TryObject leaves it null when none parses, and Exec then falls back to
// the first selected object; either way it has to be a group that belongs to a stack.
class KXUngroup : public KXStatement {
public:
    ~KXUngroup() override { delete object; }
    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        object = TryObject(t);
        return 1;
    }
    int Exec(KXWorkValue &w) override
    {
        KXObject *group;
        if (object != nullptr) {
            group = KXCommandObjectResolve(object, w);
            if (group == nullptr)
                return Fail(kErrorUngroupResolve, *this);
        } else {
            group = KXselection.GetFirst();
        }
        if (group == nullptr || group->GetType() != KXobjecttypegroup || group->GetStack() == nullptr)
            return Fail(kErrorUngroupNotGroup, *this);
        group->GetStack()->Ungroup(static_cast<KXGroup *>(group));
        return KXstatusdone;
    }

    KXChunk *object = nullptr;
};

// ---- place and remove ------------------------------------------------------------------

class KXPlace : public KXStatement {
public:
    ~KXPlace() override
    {
        delete group;
        delete card;
    }
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXChunk *group = nullptr;
    KXChunk *card = nullptr;
};

int KXPlace::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXCommandObjectParse(t, &group, kErrorPlaceGroupParse) != 1)
        return 0;
    static const char *const prepositions[] = {"after", "as", "at", "before", "into", "onto", "by", "aligned",
                                               nullptr};
    int r;
    // Any run of these words is skipped, including none at all, so "onto card 2" and a bare "card
    // 2" parse alike. The words don't affect where the group goes.
    while ((r = KXCommandTextSkipAny(t, prepositions, nullptr)) == KXwordfound) {
    }
    if (r == KXwordfailed)
        return 0;
    return KXCommandObjectParse(t, &card, kErrorPlaceCardParse);
}

int KXPlace::Exec(KXWorkValue &w)
{
    KXObject *found = KXCommandObjectResolve(group, w);
    if (found == nullptr)
        return Fail(kErrorPlaceGroup, *this);
    // An owner that is a card or the stack means an outermost group. A group inside another group
    // is refused, because it can be shown only through the group around it.
    if (found->GetType() != KXobjecttypegroup || found->owner == nullptr ||
        (found->owner->GetType() != KXobjecttypecard && found->owner->GetType() != KXobjecttypestack))
        return Fail(kErrorPlaceNotGroup, *this);
    KXObject *onto = KXCommandObjectResolve(card, w);
    if (onto == nullptr)
        return Fail(kErrorPlaceCard, *this);
    if (onto->GetType() != KXobjecttypecard || onto->GetStack() != found->GetStack())
        return Fail(kErrorPlaceNotCard, *this);
    KXCard *target = static_cast<KXCard *>(onto);
    if (target->Matches(found->id, false))
        return Fail(kErrorPlaceOnCard, *this);
    KXGroup *background = static_cast<KXGroup *>(found);
    // This test must come before the shared flag is set below. A group shared for the first time
    // is marked as not being a background; one already shared keeps whatever marking it has.
    if ((background->flags & KXgroupflagshared) == 0)
        background->flags |= KXgroupflagnotbackground;
    background->flags |= KXgroupflagshared;
    if (target->AddControl(background) == nullptr)
        return Fail(kErrorPlaceCard, *this);
    background->ResetLayerCache();
    return KXstatusdone;
}

// What a remove names.
enum : uint8_t {
    kRemoveGroup = 0,
    kRemoveScript = 1,
    kRemoveAll = 2,
};

// Three forms share the class: a group taken off a card, one object's script taken from a ring,
// and a whole ring emptied. The form stays kRemoveGroup unless Parse meets "script" or "all", and
// only the group form fills in the card.
class KXRemove : public KXStatement {
public:
    ~KXRemove() override
    {
        delete object;
        delete card;
    }
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXChunk *object = nullptr;
    KXChunk *card = nullptr;
    uint8_t form = kRemoveGroup;
    // 0 the back scripts, 1 the front scripts.
    uint8_t front = 0;

private:
    int ParseRing(KXTokenizer &t);
    int ExecGroup(KXWorkValue &w);
};

// "from" "front" | "back".
int KXRemove::ParseRing(KXTokenizer &t)
{
    int r = KXCommandTextSkip(t, "from");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, kErrorRemoveFrom);
        return 0;
    }
    // The index of the word found is stored as the field's value, so "back" must stay at 0 and
    // "front" at 1.
    static const char *const rings[] = {"back", "front", nullptr};
    uint16_t which;
    r = KXCommandTextSkipAny(t, rings, &which);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, kErrorRemoveRing);
        return 0;
    }
    front = uint8_t(which);
    return 1;
}

int KXRemove::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXCommandTextSkip(t, "the") == KXwordfailed)
        return 0;
    int r = KXCommandTextSkip(t, "script");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        form = kRemoveScript;
        static const char *const ofWords[] = {"of", "on", nullptr};
        if (KXCommandTextSkipAny(t, ofWords, nullptr) == KXwordfailed)
            return 0;
        if (KXCommandObjectParse(t, &object, kErrorRemoveObject) != 1)
            return 0;
        return ParseRing(t);
    }
    r = KXCommandTextSkip(t, "all");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        form = kRemoveAll;
        // "remove all scripts from ...": the word after "all" is skipped.
        uint8_t kind;
        if (t.Next(&kind) == KXtokenerror)
            return 0;
        return ParseRing(t);
    }
    if (KXCommandObjectParse(t, &object, kErrorRemoveObject) != 1)
        return 0;
    while ((r = KXCommandTextSkip(t, "from")) == KXwordfound) {
    }
    if (r == KXwordfailed)
        return 0;
    return KXCommandObjectParse(t, &card, kErrorRemoveObject);
}

int KXRemove::Exec(KXWorkValue &w)
{
    KXInsertedScript *ring = front != 0 ? KXfrontscripts : KXbackscripts;
    if (form == kRemoveAll) {
        KXInsertedScript *entry = ring;
        if (entry != nullptr) {
            // The ring is circular, so the walk ends on returning to its first entry; the do loop
            // is needed because start and end are the same. Entries are only marked here and stay
            // linked, which keeps Next() valid throughout the walk.
            do {
                entry->removed = 1;
                entry = static_cast<KXInsertedScript *>(entry->Next());
            } while (entry != ring);
        }
        return KXstatusdone;
    }
    if (form == kRemoveGroup)
        return ExecGroup(w);
    KXObject *target = KXCommandObjectResolve(object, w);
    if (target == nullptr)
        return Fail(kErrorRemoveResolve, *this);
    KXInsertedScriptsMarkRemoved(target, ring);
    return KXstatusdone;
}

// Takes a background group off a card; it stays in the stack, shared.
int KXRemove::ExecGroup(KXWorkValue &w)
{
    KXObject *found = KXCommandObjectResolve(object, w);
    if (found == nullptr)
        return Fail(kErrorRemoveResolve, *this);
    if (found->GetType() != KXobjecttypegroup)
        return Fail(kErrorRemoveNotGroup, *this);
    // A card refers to outermost groups only, so a nested group has no place of its own on the
    // card from which it could be taken.
    if (found->owner != nullptr && found->owner->GetType() == KXobjecttypegroup)
        return Fail(kErrorRemoveNested, *this);
    KXObject *from = KXCommandObjectResolve(card, w);
    if (from == nullptr)
        return Fail(kErrorRemoveResolve, *this);
    if (from->GetType() != KXobjecttypecard)
        return Fail(kErrorRemoveNotCard, *this);
    static_cast<KXCard *>(from)->RemoveControl(found, true);
    // With the flag set, a later place leaves the group's background marking alone, and the group
    // command refuses the group as shared.
    found->flags |= KXgroupflagshared;
    return KXstatusdone;
}

// ---- disable, enable, hilite, unhilite ------------------------------------------------

class KXEnable : public KXStatement {
public:
    // One class serves all four commands; they differ only in the property and the value. Enable,
    // for example, sets the disabled property to false.
    KXEnable(uint32_t p, bool v) : property(p), value(v) {}
    ~KXEnable() override { KXStatementTargetsDelete(&targets); }
    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        bool failed;
        // A tokenizer failure adds no further error here; a statement that simply ends is reported
        // as lacking targets.
        if (!KXCommandTokenFollows(t, &failed)) {
            if (!failed)
                KXParseErrorAdd(t, kErrorFlagTargets);
            return 0;
        }
        if (KXStatementTargetsParse(t, false, &targets) != 1) {
            KXParseErrorAdd(t, kErrorFlagTargets);
            return 0;
        }
        return 1;
    }
    int Exec(KXWorkValue &w) override
    {
        // Targets are set in the order written, and the first failure ends the statement. Those
        // before it keep their new value: if the second of three fails, the first is changed and
        // the third untouched.
        for (KXChunk *target : targets)
            if (target->SetBooleanProperty(w, property, value) != 1)
                return KXstatuserror;
        return KXstatusdone;
    }

    std::vector<KXChunk *> targets;
    uint32_t property;
    bool value;
};

// ---- compact ---------------------------------------------------------------------------

class KXCompact : public KXStatement {
public:
    ~KXCompact() override { delete object; }
    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        return KXCommandObjectParse(t, &object, kErrorCompactObject);
    }
    int Exec(KXWorkValue &w) override
    {
        KXObject *found = KXCommandObjectResolve(object, w);
        if (found == nullptr)
            return Fail(kErrorCompactResolve, *this);
        if (found->GetType() != KXobjecttypestack)
            return Fail(kErrorCompactNotStack, *this);
        static_cast<KXStack *>(found)->Compact();
        return KXstatusdone;
    }

    KXChunk *object = nullptr;
};

}  // namespace

// Null means either that the code belongs to none of these commands or that memory ran out, since
// the allocations don't throw. The caller owns the statement, whose destructor frees the parsed
// references.
KXStatement *KXLayerCommandCreate(int16_t code)
{
    switch (code) {
    case kStatementRelayer:
        return new (std::nothrow) KXRelayer;
    case kStatementGroup:
        return new (std::nothrow) KXGroupCommand;
    case kStatementUngroup:
        return new (std::nothrow) KXUngroup;
    case kStatementPlace:
        return new (std::nothrow) KXPlace;
    case kStatementRemove:
        return new (std::nothrow) KXRemove;
    case kStatementDisable:
        return new (std::nothrow) KXEnable(KXpropertydisabled, true);
    case kStatementEnable:
        return new (std::nothrow) KXEnable(KXpropertydisabled, false);
    case kStatementHilite:
        return new (std::nothrow) KXEnable(kPropertyHilite, true);
    case kStatementUnhilite:
        return new (std::nothrow) KXEnable(kPropertyHilite, false);
    case kStatementCompact:
        return new (std::nothrow) KXCompact;
    default:
        return nullptr;
    }
}
