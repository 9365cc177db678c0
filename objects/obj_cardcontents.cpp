// What a card keeps of its controls when it leaves its stack: the
// per-card contents (field text, button hilites) it saves when deleted or
// copied and hands back when it returns, and the single-card records in
// which a card travels with its own controls.
#include "objects/obj_card.h"

#include <vector>

#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "text/txt_cardcontent.h"

#include <functional>
#include <new>

namespace {

// Appends every record of the ring to *out, emptying the ring.
void KXCardContentRingJoin(KXCardContent **ring, KXCardContent **out)
{
    while (*ring != nullptr)
        (*ring)->RemoveFrom(ring)->AppendTo(out);
}

}  // namespace

void KXControlPutCardContent(KXControl *control, KXCardContent **records, uint32_t cardId)
{
    if (*records == nullptr)
        return;
    uint32_t type = control->GetType();
    if ((type == KXobjecttypefield && (*records)->IsValue()) ||
        (type == KXobjecttypebutton && !(*records)->IsValue())) {
        KXCardContentRingDelete(records);
        return;
    }
    control->PutCardContent(records, cardId);
}

KXCardContent *KXCard::CopyContents()
{
    KXCardContent *out = nullptr;
    if (savedContents != nullptr) {
        if (!KXCardContentRingCopy(savedContents, &out)) {
            KXCardContentRingDelete(&out);
            return nullptr;
        }
        return out;
    }
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control == nullptr)
            return;
        KXCardContent *taken = control->TakeCardContent(id, true);
        KXCardContentRingJoin(&taken, &out);
    });
    return out;
}

void KXCard::PutContents(KXCardContent **records, bool collapse)
{
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control == nullptr)
            return;
        KXControlPutCardContent(control, records, id);
        if (collapse)
            control->CollapseCardContent();
    });
    KXCardContentRingDelete(records);
}

// ---- accelerators ----------------------------------------------------------------------

void KXCard::EachResolvedControl(const std::function<void(KXControl *)> &routine)
{
    // A card at rest keeps no resolved references afterwards.
    bool resting = openCount == 0 && (state & KXcardstatekeeprefs) == 0;
    if (resting)
        PurgeRefs();
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control != nullptr)
            routine(control);
    });
    if (resting)
        ClearCachedObjects();
}

void KXCard::AddAccelerators(KXStack *stack)
{
    EachResolvedControl([&](KXControl *control) { control->AddAccelerators(stack); });
}

void KXCard::RemoveAccelerators(KXStack *stack)
{
    EachResolvedControl([&](KXControl *control) { control->RemoveAccelerators(stack); });
}

// ---- single-card records ----------------------------------------------------------------

int KXCard::SaveControls(KXStream *stream, uint32_t part)
{
    int status = KX_STREAM_DONE;
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        if (status != KX_STREAM_DONE)
            return;
        KXControl *control = ref->GetObject();
        // A reference that names no control would misalign the reader.
        status = control != nullptr ? control->Save(stream, part, false) : KX_STREAM_ERROR;
    });
    return status;
}

int KXCard::LoadControls(KXStream *stream, const char *version)
{
    // The card owns what it reads until it is pasted.
    state |= KXcardstatekeeprefs;
    int status = KX_STREAM_DONE;
    std::vector<KXObjectRef *> bound;
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        if (status != KX_STREAM_DONE)
            return;
        uint8_t tag;
        status = KXStreamReadUInt8(&tag, stream);
        if (status != KX_STREAM_DONE)
            return;
        KXControl *control = KXControlCreateForTag(tag);
        if (control == nullptr) {
            status = KX_STREAM_ERROR;
            return;
        }
        control->owner = this;
        status = control->Load(stream, version);
        if (status != KX_STREAM_DONE) {
            delete control;
            return;
        }
        ref->SetObject(control);
        bound.push_back(ref);
    });
    if (status == KX_STREAM_DONE) {
        state |= KXcardstateownsshared;
        return KX_STREAM_DONE;
    }
    // What was read belongs to nobody yet, shared groups included (the
    // card's destructor leaves those to their stack): it goes with the
    // failure. References left unread must not resolve to some stack's
    // controls, which the card would then take for its own.
    for (KXObjectRef *ref : bound) {
        KXControl *control = ref->GetObject();
        DeleteRef(ref);
        delete control;
    }
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        if (!ref->IsBound())
            DeleteRef(ref);
    });
    return status;
}
