/*
 * Manages a card as a ring of references to its controls, ordered from the bottom layer to the
 * top. A reference carries a control's id and can cache a pointer to it; apart from cards marked
 * to keep their references, the pointers are dropped on closing and stale references are purged on
 * opening. Opening, closing, layout, fonts and visits pass through the ring to the controls.
 * Messages go to the card itself first, then down through its background groups, and last to its
 * owner.
 */
#include "objects/obj_card.h"

#include "objects/obj_cardlist.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/obj_visitor.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_node.h"
#include "text/txt_cardcontent.h"

#include <new>

namespace {

// Calls the routine for each reference, bottom first; the routine may
// delete the reference it is given.
template <typename Routine> void EachRef(KXObjectRef *head, Routine routine)
{
    // An empty ring has no head to ask for its last reference.
    if (head == nullptr)
        return;
    KXObjectRef *ref = head;
    // The ring has no natural end, and the head may be deleted on the way, so the walk stops at
    // the reference that was last when it began. References appended during the walk are not
    // visited.
    KXObjectRef *last = static_cast<KXObjectRef *>(head->Prev());
    for (;;) {
        // The neighbour and the end test are taken before the call, since the reference may be
        // gone after it. The routine must not delete any other reference: the next or last one
        // would leave a dangling pointer here.
        KXObjectRef *next = static_cast<KXObjectRef *>(ref->Next());
        bool wasLast = ref == last;
        routine(ref);
        if (wasLast)
            break;
        ref = next;
    }
}

bool IsBackgroundGroup(const KXControl *control)
{
    // The flag says the opposite of the question: a group counts as background unless it is set.
    return control != nullptr && control->GetType() == KXobjecttypegroup &&
           (control->flags & KXgroupflagnotbackground) == 0;
}

bool IsSharedGroup(const KXControl *control)
{
    return control != nullptr && control->GetType() == KXobjecttypegroup &&
           (control->flags & KXgroupflagshared) != 0;
}

}  // namespace

KXCard::KXCard()
    : refs(nullptr), focusRef(nullptr), previousFocusRef(nullptr), mouseRef(nullptr), defaultButton(nullptr),
      declaredDefaultButton(nullptr), mouseDown(0), savedContents(nullptr), backgroundLayerId(0),
      marqueeLayerId(0), notice(0)
{
    flags &= ~KXcardflagshowborder;
}

KXCard::KXCard(const KXCard &source)
    : KXObject(source), refs(nullptr), focusRef(nullptr), previousFocusRef(nullptr), mouseRef(nullptr),
      defaultButton(nullptr), declaredDefaultButton(nullptr), mouseDown(0), savedContents(nullptr),
      backgroundLayerId(0), marqueeLayerId(0), notice(0)
{
    // Shared groups the copy refers to are the source's or its stack's.
    state &= ~KXcardstateownsshared;
    // The ids are copied but not the pointers, in the same layer order. Focus, mouse state and
    // saved contents start empty.
    EachRef(source.refs, [this](KXObjectRef *ref) {
        KXObjectRef *made = new (std::nothrow) KXObjectRef;
        if (made == nullptr)
            return;
        made->SetOwner(this);
        made->SetId(ref->GetId());
        made->AppendTo(&refs);
    });
}

KXCard::~KXCard()
{
    // One Close undoes one Open, so a card opened more than once needs several. The loop relies on
    // KXObject::Close lowering the count.
    while (openCount > 0)
        Close();
    KXrecentcards.RemoveCard(this);
    KXpushedcards.RemoveCard(this);
    // This state means the references hold the card's own controls. Without it the references are
    // deleted and the controls are left alone.
    bool ownsControls = (state & KXcardstatekeeprefs) != 0;
    bool ownsShared = (state & KXcardstateownsshared) != 0;
    while (refs != nullptr) {
        KXObjectRef *ref = refs->RemoveFrom(&refs);
        // A card being moved owns its controls, shared groups excepted
        // unless it was read and never pasted.
        if (ownsControls) {
            KXControl *control = ref->GetObject();
            if (control != nullptr && (ownsShared || !IsSharedGroup(control)))
                delete control;
        }
        delete ref;
    }
    focusRef = previousFocusRef = mouseRef = nullptr;
    KXCardContentRingDelete(&savedContents);
}

uint32_t KXCard::GetType() const
{
    return KXobjecttypecard;
}

const char *KXCard::GetTypeName() const
{
    return "card";
}

// ---- the record -------------------------------------------------------------------------

int KXCard::Save(KXStream *stream, uint32_t part, bool)
{
    // Load does not read this tag itself; it starts with the object fields. The rest must stay in
    // the order Load expects: object fields, custom property sets, references.
    int status = KXStreamWriteUInt8(KXrecordtagcard, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // Older readers expect an opaque card drawn with ink 3; the card keeps
    // its own flags and ink.
    uint32_t savedFlags = flags;
    uint8_t savedInk = ink;
    if (KXstackfileversion < 2700) {
        flags |= KXcardflagopaque;
        ink = 3;
    }
    status = KXObject::Save(stream, part, false);
    // Put back before the status is looked at, so a failed write does not leave the card changed
    // either.
    flags = savedFlags;
    ink = savedInk;
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    if (status == KX_STREAM_DONE && refs != nullptr) {
        KXObjectRef *ref = refs;
        // The test follows the step because the ring leads back to its head, which must be written
        // once.
        do {
            status = ref->Save(stream);
            ref = static_cast<KXObjectRef *>(ref->Next());
        } while (status == KX_STREAM_DONE && ref != refs);
    }
    return status;
}

int KXCard::SaveExtended(KXObjectOutputStream &stream, uint32_t part)
{
    return SaveNoExtension(stream, part);
}

int KXCard::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    if (status != KX_STREAM_DONE)
        return status;
    if (KXVersionCompare(version, "2.7") < 0) {
        flags |= KXcardflagopaque;
        ink = 3;
    }
    rect.y = 0;
    status = LoadCustomPropertySets(stream);
    if (status != KX_STREAM_DONE)
        return status;
    for (;;) {
        uint8_t tag;
        status = KXStreamReadUInt8(&tag, stream);
        if (status != KX_STREAM_DONE)
            return status;
        // The record has no count of references. The first byte that is not their tag ends them
        // and goes back to the stream for whatever reads next.
        if (tag != KXrecordtagobjectref)
            return KXStreamUngetByte(tag, stream);
        KXObjectRef *ref = new (std::nothrow) KXObjectRef;
        if (ref == nullptr)
            return KX_STREAM_ERROR;
        status = ref->Load(stream);
        if (status != KX_STREAM_DONE) {
            // Not yet in the ring, so it is deleted here; those already linked stay with the card.
            delete ref;
            return status;
        }
        ref->SetOwner(this);
        ref->AppendTo(&refs);
    }
}

int KXCard::LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length)
{
    return LoadNoExtension(stream, version, length);
}

// ---- references -----------------------------------------------------------------------

void KXCard::ForgetRef(KXObjectRef *ref)
{
    // The card holds up to three plain pointers into the ring. They have to be cleared before a
    // reference is deleted, and a lost mouse reference also ends its pressed button state.
    if (focusRef == ref)
        focusRef = nullptr;
    if (previousFocusRef == ref)
        previousFocusRef = nullptr;
    if (mouseRef == ref) {
        mouseRef = nullptr;
        mouseDown = 0;
    }
}

void KXCard::DeleteRef(KXObjectRef *ref)
{
    ForgetRef(ref);
    ref->RemoveFrom(&refs);
    delete ref;
}

void KXCard::ClearCachedObjects()
{
    // Here the pointers are the card's hold on controls it owns, and clearing them would lose
    // those.
    if ((state & KXcardstatekeeprefs) != 0)
        return;
    EachRef(refs, [](KXObjectRef *ref) { ref->ClearObject(); });
}

void KXCard::PurgeRefs()
{
    if ((state & KXcardstatekeeprefs) != 0)
        return;
    EachRef(refs, [this](KXObjectRef *ref) {
        // Clearing first keeps a stale cached pointer from answering the question whether the
        // control still exists. Deleting is allowed here because it is the reference the walk has
        // just handed over.
        ref->ClearObject();
        if (ref->GetObject() == nullptr)
            DeleteRef(ref);
    });
}

KXObjectRef *KXCard::FindRef(const KXObject *control)
{
    KXObjectRef *found = nullptr;
    EachRef(refs, [&](KXObjectRef *ref) {
        // The lowest reference wins if a control should appear twice; once it is found the rest
        // are passed over without a lookup.
        if (found == nullptr && ref->GetObject() == control)
            found = ref;
    });
    return found;
}

bool KXCard::HasControlId(uint32_t controlId) const
{
    bool found = false;
    // Compares ids alone, so no control has to be looked up.
    EachRef(refs, [&](KXObjectRef *ref) { found = found || ref->GetId() == controlId; });
    return found;
}

void KXCard::ReplaceId(uint32_t oldId, uint32_t newId)
{
    EachRef(refs, [&](KXObjectRef *ref) {
        if (ref->GetId() == oldId)
            ref->SetId(newId);
    });
}

bool KXCard::Matches(uint32_t groupId, bool markedOnly) const
{
    if (markedOnly && (flags & KXcardflagmark) == 0)
        return false;
    // Group 0 stands for any: Matches(0, true) accepts every marked card.
    return groupId == 0 || HasControlId(groupId);
}

void KXCard::ForgetFocusOf(KXObject *control)
{
    KXObjectRef *ref = FindRef(control);
    if (ref != nullptr)
        ForgetRef(ref);
}

KXObjectRef *KXCard::AddControl(KXControl *control)
{
    KXObjectRef *ref = new (std::nothrow) KXObjectRef;
    if (ref == nullptr)
        return nullptr;
    ref->SetOwner(this);
    // An open card takes over and opens the control at once. On a closed card the owner stays as
    // it is until Open sets it.
    if (openCount != 0) {
        control->owner = this;
        control->Open();
    }
    ref->SetObject(control);
    ref->AppendTo(&refs);
    LayerInserted(ref);
    return ref;
}

bool KXCard::RemoveControl(KXObject *control, bool forget)
{
    KXObjectRef *ref = FindRef(control);
    if (ref == nullptr)
        return false;
    if (forget)
        ForgetFocusOf(control);
    // Done while the reference still exists, since the control is reached through it.
    if (KXControl *layer = ref->GetObject())
        LayerRemoved(layer);
    DeleteRef(ref);
    // The control is not deleted. On an open card it is closed and its owner becomes the stack
    // again.
    if (openCount != 0) {
        control->Close();
        control->owner = GetStack();
    }
    return true;
}

// Unlike AddControl this also enters the control in the card's stack, sets the owner even on a
// closed card, and does not open the control.
void KXCard::InsertControl(KXObject *control, KXObject *before)
{
    KXObjectRef *ref = new (std::nothrow) KXObjectRef;
    if (ref == nullptr)
        return;
    ref->SetOwner(this);
    ref->SetObject(static_cast<KXControl *>(control));
    control->owner = this;
    KXStack *stack = GetStack();
    if (stack != nullptr)
        stack->AddControl(control);
    PlaceRef(ref, before != nullptr ? FindRef(before) : nullptr);
    LayerInserted(ref);
}

void KXCard::PlaceRef(KXObjectRef *ref, KXObjectRef *other)
{
    // Without a neighbour the reference goes on top. Going below the lowest one has to move the
    // head pointer, which InsertBefore is not given and so cannot change.
    if (other == nullptr)
        ref->AppendTo(&refs);
    else if (other == refs)
        ref->PrependTo(&refs);
    else
        ref->InsertBefore(other);
}

// Unlike RemoveControl this neither closes the control nor changes its owner, and it tells the
// stack even when the card has no reference to it.
void KXCard::RemoveChild(KXObject *control)
{
    KXObjectRef *ref = FindRef(control);
    if (ref != nullptr) {
        if (KXControl *layer = ref->GetObject())
            LayerRemoved(layer);
        DeleteRef(ref);
    }
    KXStack *stack = GetStack();
    if (stack != nullptr)
        stack->RemoveStackControl(control);
}

void KXCard::RelayerControl(KXObject *control, KXObject *before)
{
    // The neighbour would be the reference that is taken out of the ring below, leaving no place
    // to insert at.
    if (control == before)
        return;
    KXObjectRef *ref = FindRef(control);
    if (ref == nullptr)
        return;
    // A neighbour that is not on this card gives null, and the control goes on top. With A, B, C
    // from the bottom, moving C before A finds A at the head and gives C, A, B.
    KXObjectRef *other = before != nullptr ? FindRef(before) : nullptr;
    LayerRemoved(static_cast<KXControl *>(control));
    ref->RemoveFrom(&refs);
    PlaceRef(ref, other);
    LayerInserted(ref);
}

// ---- life cycle --------------------------------------------------------------------------

void KXCard::Open()
{
    // Has to come first, so that the walks below do not meet references whose controls are gone.
    PurgeRefs();
    uint32_t before = id;
    KXObject::Open();
    if (before == 0 && id != 0) {
        // The card takes its first id as it first opens: what its fields and
        // buttons were given while it had none stays theirs on this card.
        EachRef(refs, [this](KXObjectRef *ref) {
            KXControl *control = ref->GetObject();
            if (control != nullptr)
                KXCardContentMove(control, 0, id);
        });
    }
    EachRef(refs, [this](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control == nullptr)
            return;
        control->owner = this;
        // A group shared with a card open before keeps that card's font
        // until it takes this one's.
        bool shared = control->openCount != 0;
        // Opening changes the count, which is why it was read before this call.
        control->Open();
        if (shared && control->RecomputeFonts(font))
            control->Relayout();
    });
    // Taken after the controls have opened, so a default button set during their opening is the
    // one recorded.
    declaredDefaultButton = defaultButton;
    mouseDown = 0;
    focusRef = previousFocusRef = mouseRef = nullptr;
}

void KXCard::Close()
{
    // Closing a closed card does nothing, so the controls are not closed more often than they were
    // opened.
    if (openCount == 0)
        return;
    KXObject::Close();
    EachRef(refs, [](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control != nullptr)
            control->Close();
    });
    // Comes after the controls are closed. From here on they are found by id again, unless the
    // card keeps its references.
    ClearCachedObjects();
    defaultButton = declaredDefaultButton = nullptr;
}

void KXCard::ScheduleDelete(bool asPartOfOwner)
{
    KXObject::ScheduleDelete(asPartOfOwner);
    EachRef(refs, [](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        // Other cards may still use a shared group, so it outlives this card.
        if (control != nullptr && !IsSharedGroup(control))
            control->ScheduleDelete(true);
    });
}

void KXCard::Relayout()
{
    EachRef(refs, [](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control != nullptr)
            control->Relayout();
    });
}

bool KXCard::RecomputeFonts(KXFont *parentFont)
{
    // When the card's own font stays the same, the controls are not asked at all.
    if (!KXObject::RecomputeFonts(parentFont))
        return false;
    bool changed = false;
    EachRef(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control != nullptr && control->openCount != 0 && control->RecomputeFonts(font))
            changed = true;
    });
    // Tells whether an open control changed, not whether the card did.
    return changed;
}

bool KXCard::Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor)
{
    // A visit of one card's contents passes over the others.
    if (part != 0 && part != id)
        return true;
    if (mode == KXvisitpreorder && !visitor->OnCard(this))
        return false;
    bool going = true;
    EachRef(refs, [&](KXObjectRef *ref) {
        // The walk cannot be broken off, so a refusal is remembered and the remaining references
        // are passed over.
        if (going)
            going = ref->Visit(mode, part, visitor);
    });
    // In the other modes the card follows its controls, and is left out if one of them stopped the
    // visit.
    if (going && mode != KXvisitpreorder)
        going = visitor->OnCard(this);
    return going;
}

// ---- the message path -----------------------------------------------------------------

int KXCard::HandleMessage(uint8_t kind, KXName *message, KXParameter *parameters, KXObject *passing)
{
    // A closed card may have references whose controls have since gone; an open one was purged as
    // it opened.
    if (openCount == 0)
        PurgeRefs();
    int status = KXObject::HandleMessage(kind, message, parameters, nullptr);
    // Without a passing object the message ends at the card's own handler; neither groups nor
    // owner see it.
    if (passing != nullptr && (status == KXstatuspass || status == KXstatusnothandled) && refs != nullptr) {
        // The background groups get it next, top layer first.
        bool passed = false;
        bool stopped = false;
        // The reference before the head is the top one, and the walk goes down to the head, which
        // is tested after its turn so that it is asked too.
        KXObjectRef *ref = static_cast<KXObjectRef *>(refs->Prev());
        for (;;) {
            KXControl *control = ref->GetObject();
            // The group the message came from is not asked a second time.
            if (control != passing && IsBackgroundGroup(control)) {
                // Naming the base class bypasses the group's own override, so this runs just the
                // common object handling.
                int answer = control->KXObject::HandleMessage(kind, message, parameters, nullptr);
                if (answer == KXstatuspass) {
                    passed = true;
                } else if (answer != KXstatusnothandled) {
                    // Any answer but pass or not handled is final: the lower groups are skipped,
                    // and the status also keeps the owner from being asked.
                    status = answer;
                    stopped = true;
                    break;
                }
            }
            if (ref == refs)
                break;
            ref = static_cast<KXObjectRef *>(ref->Prev());
        }
        if (openCount == 0)
            ClearCachedObjects();
        // If the card did not handle the message but a group passed it on, the result is pass.
        if (!stopped && passed)
            status = KXstatuspass;
    }
    if (passing != nullptr && (status == KXstatuspass || status == KXstatusnothandled) && owner != nullptr) {
        int answer = owner->HandleMessage(kind, message, parameters, this);
        // An owner that does not handle the message does not erase an earlier pass, so the caller
        // can still tell that a handler ran.
        status = status == KXstatuspass && answer == KXstatusnothandled ? KXstatuspass : answer;
    }
    // The first object to report the error is kept as the message path unwinds.
    if (status == KXstatuserror && KXerrorobject == nullptr)
        KXerrorobject = this;
    return status;
}
