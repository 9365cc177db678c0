/*
 * Keeps an id and the control it names in step. GetObject searches the owner's stack by id and
 * caches only a hit, so a failed lookup is tried again on the next call. SetId and Load drop the
 * cached pointer, while SetObject fills in both. The owner card has to be set before a lookup can
 * succeed.
 */
#include "objects/obj_objectref.h"

#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_stack.h"

KXObjectRef::KXObjectRef() : id(0), object(nullptr), owner(nullptr)
{
}

KXControl *KXObjectRef::GetObject()
{
    if (object != nullptr)
        return object;
    // A control not yet opened has id 0: that id names nothing.
    if (id == 0 || owner == nullptr)
        return nullptr;
    KXStack *stack = owner->GetStack();
    if (stack == nullptr)
        return nullptr;
    KXObject *found = stack->FindControlById(KXobjecttypecontrol, id, false);
    // Cards refer only to controls of the stack's own control list, never
    // to a control inside a group.
    if (found == nullptr || found->owner == nullptr ||
        (found->owner->GetType() != KXobjecttypestack && found->owner->GetType() != KXobjecttypecard))
        return nullptr;
    object = static_cast<KXControl *>(found);
    return object;
}

void KXObjectRef::SetObject(KXControl *control)
{
    object = control;
    id = control != nullptr ? control->id : 0;
}

void KXObjectRef::SetId(uint32_t newId)
{
    id = newId;
    object = nullptr;
}

int KXObjectRef::Load(KXStream *stream)
{
    object = nullptr;
    return KXStreamReadUInt32(&id, stream);
}

int KXObjectRef::Save(KXStream *stream)
{
    // The tag goes first because Load expects it to be consumed already; the id is written only
    // when the tag went out, and the first failing status is returned.
    int status = KXStreamWriteUInt8(KXrecordtagobjectref, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt32(id, stream);
    return status;
}

bool KXObjectRef::Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor)
{
    KXControl *control = GetObject();
    if (control == nullptr)
        return true;
    return control->Visit(mode, part, visitor);
}
