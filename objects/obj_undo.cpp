// The undo list, and the control's own reading of its undo records.
#include "objects/obj_undo.h"

#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_object.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "text/model/txt_paragraph.h"

#include <new>

KXUndoList KXundolist;

KXUndoRecord *KXUndoRecordCreate(uint32_t kind)
{
    KXUndoRecord *record = new (std::nothrow) KXUndoRecord{kind, 0, 0, 0, 0, nullptr};
    return record;
}

int32_t KXUndoPackOffset(int16_t dx, int16_t dy)
{
    return int32_t(uint32_t(uint16_t(dx)) | (uint32_t(uint16_t(dy)) << 16));
}

void KXUndoUnpackOffset(int32_t packed, int16_t *dx, int16_t *dy)
{
    *dx = int16_t(uint16_t(uint32_t(packed) & 0xFFFF));
    *dy = int16_t(uint16_t(uint32_t(packed) >> 16));
}

namespace {

void KXUndoRecordFree(KXUndoRecord *record)
{
    if (record == nullptr)
        return;
    KXParagraphRingDelete(record->paragraphs);
    delete record;
}

// Whether the owner chain of the object passes through the other.
bool KXObjectIsInside(const KXObject *object, const KXObject *other)
{
    for (const KXObject *up = object->owner; up != nullptr; up = up->owner)
        if (up == other)
            return true;
    return false;
}

}  // namespace

// ---- entries --------------------------------------------------------------------------

KXUndoEntry::~KXUndoEntry()
{
    if (object != nullptr && record != nullptr) {
        object->FreeUndo(record);
        // Until now the deletion could be taken back; from here it stands.
        if (record->kind == KXundodeleted)
            object->ScheduleDelete(false);
    }
    KXUndoRecordFree(record);
}

void KXUndoEntry::Perform()
{
    if (object != nullptr && record != nullptr)
        object->Undo(record);
}

// ---- the list -------------------------------------------------------------------------

void KXUndoList::Add(KXObject *object, KXUndoRecord *record)
{
    KXUndoEntry *entry = new (std::nothrow) KXUndoEntry(object, record);
    if (entry == nullptr) {
        // Without its entry the operation cannot be undone; the object
        // still frees what the record holds.
        object->FreeUndo(record);
        if (record->kind == KXundodeleted)
            object->ScheduleDelete(false);
        KXUndoRecordFree(record);
        return;
    }
    entry->AppendTo(&entries);
    object->SendMessage(KXnameundochanged, nullptr, true, false, false);
}

void KXUndoList::Clear()
{
    while (entries != nullptr) {
        KXUndoEntry *entry = entries->RemoveFrom(&entries);
        delete entry;
    }
}

void KXUndoList::Remove(KXObject *object)
{
    KXUndoEntry *found = nullptr;
    KXListNodeEach(entries, [&](KXUndoEntry *entry) {
        if (found == nullptr && entry->object == object)
            found = entry;
    });
    if (found != nullptr) {
        found->RemoveFrom(&entries);
        delete found;
    }
}

KXObject *KXUndoList::GetObject() const
{
    return entries != nullptr ? entries->object : nullptr;
}

KXUndoRecord *KXUndoList::GetRecord() const
{
    return entries != nullptr ? entries->record : nullptr;
}

uint32_t KXUndoList::Count() const
{
    uint32_t count = 0;
    KXListNodeEach(entries, [&](KXUndoEntry *) { count++; });
    return count;
}

bool KXUndoList::Undo()
{
    if (entries == nullptr)
        return false;
    // The entries leave the list while they run, so an undo that edits
    // (and clears the list) cannot pull one out from under this loop.
    KXUndoEntry *pending = entries;
    entries = nullptr;
    KXUndoEntry *done = nullptr;
    while (pending != nullptr) {
        KXUndoEntry *entry = pending->RemoveFrom(&pending);
        entry->Perform();
        entry->PrependTo(&done);
    }
    // Anything recorded while undoing describes a newer operation than the
    // one just reversed: the reversed list stands.
    Clear();
    entries = done;
    return true;
}

void KXUndoList::ForgetObject(KXObject *object)
{
    KXListNodeEach(entries, [&](KXUndoEntry *entry) {
        if (entry->object == object) {
            // The object is being destroyed: nothing may call it now.
            entry->RemoveFrom(&entries);
            entry->object = nullptr;
            delete entry;
        } else if (KXObjectIsInside(entry->object, object)) {
            entry->RemoveFrom(&entries);
            // A deleted object this one still owned goes with it; its
            // owner pointer must not outlive the owner.
            if (entry->record != nullptr && entry->record->kind == KXundodeleted)
                entry->object->owner = nullptr;
            delete entry;
        }
    });
}

// ---- the control's records ------------------------------------------------------------

namespace {

// Puts a deleted control back on the current card of its stack at the
// layer it had, selected.
void KXControlReinsert(KXControl *control, uint32_t layer)
{
    KXStack *stack = control->GetStack();
    KXCard *card = stack != nullptr ? static_cast<KXCard *>(stack->currentCard) : nullptr;
    if (card == nullptr)
        return;
    control->owner = card;
    stack->AddControl(control);
    if (card->AddControl(control) == nullptr) {
        stack->RemoveStackControl(control);
        control->owner = stack;
        return;
    }
    uint8_t grouped = KXrelayergroupedcontrols;
    KXrelayergroupedcontrols = 1;
    card->RelayerTo(control, layer);
    KXrelayergroupedcontrols = grouped;
    uint8_t locked = KXlockmessages;
    KXlockmessages = 1;
    KXselection.Add(control, false);
    KXlockmessages = locked;
    if (KXdisplay != nullptr)
        KXdisplay->AddMessageWithParams(control, KXnameselectedobjectchanged, nullptr, nullptr);
}

}  // namespace

void KXControl::Undo(KXUndoRecord *record)
{
    switch (record->kind) {
    case KXundomove: {
        if ((flags & KXcontrolflaglockloc) != 0)
            return;
        int16_t dx, dy;
        KXUndoUnpackOffset(record->first, &dx, &dy);
        KXRectangle moved = rect;
        moved.x = int16_t(moved.x - dx);
        moved.y = int16_t(moved.y - dy);
        record->first = KXUndoPackOffset(int16_t(-dx), int16_t(-dy));
        SetRect(moved);
        ResizeParent();
        return;
    }
    case KXundoresize: {
        KXRectangle before = rect;
        KXRectangle recorded = rect;
        recorded.x = int16_t(record->first & 0xFFFF);
        recorded.y = int16_t(uint32_t(record->first) >> 16);
        recorded.width = uint16_t(record->second & 0xFFFF);
        recorded.height = uint16_t(uint32_t(record->second) >> 16);
        record->first = int32_t(uint32_t(uint16_t(before.x)) | (uint32_t(uint16_t(before.y)) << 16));
        record->second = int32_t(uint32_t(before.width) | (uint32_t(before.height) << 16));
        SetRect(recorded);
        ResizeParent();
        return;
    }
    case KXundodeleted:
        KXControlReinsert(this, uint32_t(record->first));
        record->kind = KXundoreinserted;
        return;
    case KXundoreinserted:
        // Deleted again; the entry keeps it until the list lets it go.
        if (Delete()) {
            KXselection.Remove(this, false);
            record->kind = KXundodeleted;
        }
        return;
    default:
        KXObject::Undo(record);
        return;
    }
}
