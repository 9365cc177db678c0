// Editing the text a field shows, and taking the edits back: typing over
// the selection, deleting it, pasting and dropping paragraphs, each
// recorded in the engine's undo list so that undo reverses it and a second
// undo makes it again.
//
// A field's record holds text offsets of the displayed text (each
// paragraph's bytes plus one for each break): the start, a second offset
// (where dropped text came from), a flag for a lone paragraph break, the
// length of text the edit put in, and the paragraphs it took out.
#include "text/txt_field.h"

#include "objects/obj_stack.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_names.h"
#include "text/model/txt_paragraph.h"

#include <algorithm>

namespace {

// The text offsets a ring of paragraphs covers: each paragraph's bytes,
// one for each break between them.
uint32_t KXRingOffsetCount(KXParagraph *ring)
{
    if (ring == nullptr)
        return 0;
    uint32_t count = 0;
    KXListNodeEach(ring, [&](KXParagraph *paragraph) { count += uint32_t(paragraph->GetLength()) + 1; });
    return count - 1;
}

// The record of this field that typing continues: the newest entry is the
// field's, of kind 4 or 6, and ends where the new text goes.
KXUndoRecord *KXFieldContinuedRecord(KXField *field, uint32_t at)
{
    if (KXundolist.GetObject() != field)
        return nullptr;
    KXUndoRecord *record = KXundolist.GetRecord();
    if (record == nullptr || (record->kind != KXundotextdeleted && record->kind != KXundotexttyped))
        return nullptr;
    return uint32_t(record->first) + record->length == at ? record : nullptr;
}

}  // namespace

// ---- removing and putting back ranges of the displayed text ---------------------------

namespace {

// Offsets past the text are taken as its end.
uint32_t KXFieldClampOffset(KXField *field, uint32_t offset)
{
    uint32_t count = field->CountTextOffsets();
    return offset < count ? offset : (count > 0 ? count - 1 : 0);
}

// Removes the offsets [start, end) of the displayed text; the removed
// paragraphs are handed back when asked. False when memory runs out.
bool KXFieldRemoveRange(KXField *field, uint32_t start, uint32_t end, KXParagraph **removed)
{
    uint32_t from = field->CharOfOffset(start);
    uint32_t to = field->CharOfOffset(end);
    if (removed != nullptr) {
        *removed = field->CopyRangeParagraphs(0, from, to);
        if (*removed == nullptr)
            return false;
    }
    if (from == to)
        return true;
    if (!field->ReplaceText(0, from, to, KXStringRef("", 0), true)) {
        if (removed != nullptr) {
            KXParagraphRingDelete(*removed);
            *removed = nullptr;
        }
        return false;
    }
    return true;
}

// Puts copies of the paragraphs at an offset of the displayed text.
bool KXFieldPutBack(KXField *field, uint32_t at, KXParagraph *ring)
{
    return ring == nullptr || field->InsertParagraphs(0, field->CharOfOffset(at), ring);
}

// Places the cursor, or selects a range, of the displayed text.
void KXFieldSelectOffsets(KXField *field, uint32_t start, uint32_t end)
{
    field->SelectRange(start, end, false, true);
}

}  // namespace

void KXField::SendTextChanged()
{
    state |= KXfieldstatechanged;
    if ((state & KXfieldstatesendingchanged) != 0)
        return;
    state |= KXfieldstatesendingchanged;
    SendMessage(KXnametextchanged, nullptr, true, false, false);
    state &= ~KXfieldstatesendingchanged;
}

bool KXField::DeleteSelection(bool always)
{
    uint32_t start, end;
    if (paragraphs == nullptr || !GetSelectedRange(false, &start, &end, false) || start == end)
        return always;
    KXParagraph *removed = nullptr;
    if (!KXFieldRemoveRange(this, start, end, &removed))
        return false;
    KXUndoRecord *record = KXUndoRecordCreate(KXundotextdeleted);
    KXundolist.Clear();
    if (record != nullptr) {
        record->first = int32_t(start);
        record->paragraphs = removed;
        KXundolist.Add(this, record);
    } else {
        KXParagraphRingDelete(removed);
    }
    KXFieldSelectOffsets(this, start, start);
    return true;
}

void KXField::TypeText(const KXStringRef &text, bool utf16)
{
    if (text.length == 0 || paragraphs == nullptr)
        return;
    state |= KXfieldstatechanged;
    bool composing = KXcomposition.active && KXactivefield == this;
    // What was composed so far gives way to the new text; the cursor the
    // input method gave stays for the new composition.
    uint32_t cursor = KXcomposition.cursor;
    if (composing) {
        DeleteComposition();
        KXcomposition.cursor = cursor;
    }
    DeleteSelection(false);
    uint32_t at, end;
    if (!GetSelectedRange(false, &at, &end, true))
        at = 0;
    uint32_t before = CountTextOffsets();
    uint32_t chars = CharOfOffset(at);
    if (!ReplaceText(0, chars, chars, text, true, utf16))
        return;
    uint32_t inserted = CountTextOffsets() - before;
    if (composing) {
        // The composition is what was just typed; it is neither recorded
        // for undo nor told as a change until it is finished.
        KXcomposition.start = int32_t(at);
        KXcomposition.length = inserted;
        uint32_t caret = at + std::min(KXcomposition.cursor, inserted);
        KXFieldSelectOffsets(this, caret, caret);
        return;
    }
    KXUndoRecord *record = KXFieldContinuedRecord(this, at);
    if (record != nullptr) {
        // Typing goes on where it stopped (or where a deletion left the
        // cursor): one record takes it all.
        if (record->kind == KXundotextdeleted) {
            record->kind = KXundotexttyped;
            record->length = inserted;
        } else {
            record->length += inserted;
        }
    } else {
        KXundolist.Clear();
        record = KXUndoRecordCreate(KXundotexttyped);
        if (record != nullptr) {
            record->first = int32_t(at);
            record->length = inserted;
            KXundolist.Add(this, record);
        }
    }
    KXFieldSelectOffsets(this, at + inserted, at + inserted);
    SendTextChanged();
}

void KXField::PasteParagraphs(KXParagraph *ring, bool freeAfter)
{
    KXStack *stack = GetStack();
    bool refused = (flags & KXfieldflaglocktext) != 0 || (stack != nullptr && stack->IsCantModify()) ||
                   ring == nullptr || openCount == 0 || paragraphs == nullptr;
    if (!refused) {
        KXundolist.Clear();
        DeleteSelection(false);
        uint32_t at, end;
        if (!GetSelectedRange(false, &at, &end, true))
            at = 0;
        uint32_t length = KXRingOffsetCount(ring);
        if (KXFieldPutBack(this, at, ring)) {
            KXUndoRecord *record = KXFieldContinuedRecord(this, at);
            if (record == nullptr) {
                record = KXUndoRecordCreate(KXundotexttyped);
                if (record != nullptr) {
                    record->first = int32_t(at);
                    KXundolist.Add(this, record);
                }
            }
            if (record != nullptr) {
                record->kind = KXundotexttyped;
                record->length = length;
            }
            KXFieldSelectOffsets(this, at + length, at + length);
            state |= KXfieldstatechanged;
        }
    }
    if (freeAfter)
        KXParagraphRingDelete(ring);
}

void KXField::DropParagraphs(KXParagraph *ring, uint32_t dropOffset)
{
    KXStack *stack = GetStack();
    if ((flags & KXfieldflaglocktext) != 0 || (stack != nullptr && stack->IsCantModify()) || ring == nullptr ||
        openCount == 0 || paragraphs == nullptr) {
        KXParagraphRingDelete(ring);
        return;
    }
    uint32_t start = 0, end = 0;
    bool selected = GetSelectedRange(false, &start, &end, false) && start != end;
    // The dragged text leaves first: a drop after it moves back by its
    // length.
    if (selected && start < dropOffset)
        dropOffset = dropOffset >= end ? dropOffset - (end - start) : start;
    KXundolist.Clear();
    DeleteSelection(false);
    dropOffset = std::min(dropOffset, KXFieldClampOffset(this, CountTextOffsets()));
    TakeFocusAtPointer();
    uint32_t length = KXRingOffsetCount(ring);
    if (KXFieldPutBack(this, dropOffset, ring)) {
        KXUndoRecord *record = KXundolist.GetObject() == this ? KXundolist.GetRecord() : nullptr;
        if (record == nullptr) {
            record = KXUndoRecordCreate(KXundotextmoved);
            if (record != nullptr)
                KXundolist.Add(this, record);
        }
        if (record != nullptr) {
            // The record's deleted paragraphs are the dropped text itself.
            KXParagraphRingDelete(record->paragraphs);
            record->paragraphs = nullptr;
            record->kind = KXundotextmoved;
            record->first = int32_t(dropOffset);
            record->second = int32_t(selected ? start : dropOffset);
            record->length = length;
        }
        KXFieldSelectOffsets(this, dropOffset, dropOffset + length);
        SendTextChanged();
    }
    KXParagraphRingDelete(ring);
}

bool KXField::DeleteRangeWithUndo(uint32_t start, uint32_t end)
{
    if (paragraphs == nullptr || end <= start)
        return false;
    KXParagraph *removed = nullptr;
    if (!KXFieldRemoveRange(this, start, end, &removed))
        return false;
    KXUndoRecord *record = KXUndoRecordCreate(KXundotextdeleted);
    if (record == nullptr) {
        KXParagraphRingDelete(removed);
        return true;
    }
    record->first = int32_t(start);
    record->paragraphs = removed;
    KXundolist.Add(this, record);
    return true;
}

// ---- undo --------------------------------------------------------------------------------

void KXField::Undo(KXUndoRecord *record)
{
    if (record->kind < KXundotextdeleted || record->kind > KXundotextmoved) {
        KXControl::Undo(record);
        return;
    }
    // The field shows other text now (another card, or it closed): its
    // offsets name nothing there.
    if (paragraphs == nullptr)
        return;
    uint32_t start = KXFieldClampOffset(this, uint32_t(record->first));
    switch (record->kind) {
    case KXundotextdeleted: {
        // Put the deleted text back, selected.
        uint32_t length = KXRingOffsetCount(record->paragraphs);
        if (KXFieldPutBack(this, start, record->paragraphs)) {
            record->kind = KXundotextreinserted;
            record->length = length;
            KXFieldSelectOffsets(this, start, start + length);
        }
        break;
    }
    case KXundotextreinserted: {
        uint32_t end = KXFieldClampOffset(this, start + record->length);
        if (KXFieldRemoveRange(this, start, end, nullptr)) {
            record->kind = KXundotextdeleted;
            record->length = 0;
            KXFieldSelectOffsets(this, start, start);
        }
        break;
    }
    case KXundotexttyped: {
        // The typed text goes, what it replaced comes back; the typed text
        // is kept so that the next undo types it again.
        uint32_t end = KXFieldClampOffset(this, start + record->length);
        KXParagraph *typed = nullptr;
        if (!KXFieldRemoveRange(this, start, end, &typed))
            break;
        uint32_t length = KXRingOffsetCount(record->paragraphs);
        if (record->paragraphs != nullptr && !KXFieldPutBack(this, start, record->paragraphs)) {
            KXFieldPutBack(this, start, typed);
            KXParagraphRingDelete(typed);
            break;
        }
        KXParagraphRingDelete(record->paragraphs);
        // A typed range that ends where the text does holds nothing when
        // empty.
        record->paragraphs = end > start ? typed : nullptr;
        if (end <= start)
            KXParagraphRingDelete(typed);
        record->length = length;
        KXFieldSelectOffsets(this, start, start + length);
        break;
    }
    case KXundotextmoved: {
        // The dropped text goes back where it was taken from; the two
        // offsets change places for the next undo.
        uint32_t end = KXFieldClampOffset(this, start + record->length);
        KXParagraph *moved = nullptr;
        if (!KXFieldRemoveRange(this, start, end, &moved))
            break;
        uint32_t from = KXFieldClampOffset(this, uint32_t(record->second));
        if (!KXFieldPutBack(this, from, moved))
            KXFieldPutBack(this, start, moved);
        else
            std::swap(record->first, record->second);
        KXParagraphRingDelete(moved);
        KXFieldSelectOffsets(this, uint32_t(record->first), uint32_t(record->first) + record->length);
        break;
    }
    default:
        break;
    }
    SendTextChanged();
}
