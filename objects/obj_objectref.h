// A card's reference to one of its controls: the control's id, read from
// the card's record, and the control itself once looked up. References are
// resolved lazily, the first time the card needs the control.
#ifndef KX_OBJECTS_OBJECTREF_H
#define KX_OBJECTS_OBJECTREF_H

#include "foundation/fnd_listnode.h"
#include "foundation/fnd_recordpool.h"
#include "foundation/fnd_stream.h"

#include <cstddef>
#include <cstdint>
#include <new>

class KXCard;
class KXControl;
class KXObjectVisitor;

class KXObjectRef : public KXListNode {
public:
    KXObjectRef();

    // A card holds one reference per control it shows, made and freed with
    // the card: they come from the record pool.
    static void *operator new(size_t size) { return KXRecordAllocateOrExit(size); }
    static void *operator new(size_t size, const std::nothrow_t &) noexcept { return KXRecordAllocate(size); }
    static void operator delete(void *ref, size_t size) noexcept { KXRecordFree(ref, size); }

    void SetOwner(KXCard *card) { owner = card; }
    KXCard *GetOwner() const { return owner; }
    // The control, looked up by id among the top-level controls of the
    // card's stack when not known yet; null when there is none.
    KXControl *GetObject();
    // Binds the reference to the control and takes its id.
    void SetObject(KXControl *control);
    // A new id; the control is looked up again.
    void SetId(uint32_t newId);
    uint32_t GetId() const { return id; }
    // Forgets the control, keeping the id.
    void ClearObject() { object = nullptr; }
    bool IsBound() const { return object != nullptr; }
    // The id after the tag 7 the card already read; tag and id.
    int Load(KXStream *stream);
    int Save(KXStream *stream);
    // Visits the control; a reference that names no control is skipped.
    bool Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor);

private:
    uint32_t id;
    KXControl *object;
    KXCard *owner;
};

#endif
