// The selection list, and what selecting and deselecting does to a control.
#include "objects/obj_selection.h"

#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_object.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

// Keeps the objects selected for editing as a ring of nodes, where building a node selects its
// object and deleting the node deselects it. Selecting, replacing, clearing, deleting and
// duplicating go through that ring, and a cursor into it serves GetFirst and GetNext. A drag runs
// from StartDrag through MoveTo steps to RecordMoveUndo, sharing the start and current points.
// Clearing the selection or deleting it also empties the undo list. The lock stops clearing and
// replacing, but not adding or removing a single object.
KXSelectionList KXselection;

namespace {

// Selected-object state bits a drag uses: the selection is being moved, a
// press is held in the object.
enum : uint32_t {
    kStateMoving = 0x80,
    kStatePressed = 0x20,
};

// Stacks, clips, backgrounds and cards are selected alone.
bool KXSelectsAlone(const KXObject *object)
{
    return object->GetType() < KXobjecttypegroup;
}

// The layer of a control on a card, as the layer property counts it.
uint16_t KXSelectionLayerOf(KXObject *object, KXCard *card)
{
    uint16_t count = 0;
    // Without a card the layer is 0, so in SortByLayer all objects tie and keep their order.
    if (card != nullptr)
        card->CountControls(KXobjecttypecontrol, KXscopenone, object, count, false);
    return count;
}

}  // namespace

// ---- nodes ----------------------------------------------------------------------------

KXSelectionNode::KXSelectionNode(KXObject *selected) : object(selected)
{
    object->Select();
}

// The object is null once ForgetObject, Free or a successful deletion has cleared it; then the
// object is not touched here.
KXSelectionNode::~KXSelectionNode()
{
    if (object != nullptr)
        object->Deselect();
}

// ---- the list -------------------------------------------------------------------------

KXSelectionNode *KXSelectionList::Find(const KXObject *object) const
{
    KXSelectionNode *found = nullptr;
    // The callback cannot stop the walk, so the test on found keeps the first match.
    KXListNodeEach(nodes, [&](KXSelectionNode *node) {
        if (found == nullptr && node->object == object)
            found = node;
    });
    return found;
}

KXObject *KXSelectionList::GetFirst()
{
    cursor = nodes;
    return nodes != nullptr ? nodes->object : nullptr;
}

KXObject *KXSelectionList::GetNext()
{
    // Once the end was reached, or the node under the cursor was unlinked, this answers null until
    // GetFirst is called again.
    if (cursor == nullptr)
        return nullptr;
    cursor = static_cast<KXSelectionNode *>(cursor->Next());
    // The nodes form a ring, so coming back to the head is the end. With A and B selected,
    // GetFirst gives A, then GetNext gives B and then null.
    if (cursor == nodes) {
        cursor = nullptr;
        return nullptr;
    }
    return cursor->object;
}

uint32_t KXSelectionList::Count() const
{
    uint32_t count = 0;
    KXListNodeEach(nodes, [&](KXSelectionNode *) { count++; });
    return count;
}

bool KXSelectionList::IsSelected(const KXObject *object) const
{
    return Find(object) != nullptr;
}

// Deletes every node; *last is the object of the last one to go.
void KXSelectionList::DeleteAllNodes(KXObject **last)
{
    cursor = nullptr;
    while (nodes != nullptr) {
        // Nodes go from the tail to the head, and only the first one taken is stored, so *last
        // becomes the object at the end of the list. The caller has to pass it in as null.
        KXSelectionNode *node = static_cast<KXSelectionNode *>(nodes->Prev())->RemoveFrom(&nodes);
        if (last != nullptr && *last == nullptr)
            *last = node->object;
        delete node;
    }
}

void KXSelectionList::Add(KXObject *object, bool message)
{
    // While locked nothing is thrown out: the new object simply joins the ring.
    if (nodes != nullptr && locked == 0) {
        KXObject *first = nodes->object;
        // One object that selects alone, old or new, is enough to drop the rest: selecting a card
        // while two buttons are selected deselects both buttons.
        if (first->GetStack() != object->GetStack() || KXSelectsAlone(first) || KXSelectsAlone(object)) {
            DeleteAllNodes(nullptr);
            KXundolist.Clear();
        }
    }
    if (KXactivefield != nullptr)
        KXactivefield->ClearSelection(true, true);
    // An object is in the selection once.
    if (Find(object) == nullptr) {
        // The constructor already selects the object, before the node is in the ring. When there
        // is no memory the object stays out, no message goes, and a selection dropped above does
        // not come back.
        KXSelectionNode *node = new (std::nothrow) KXSelectionNode(object);
        if (node == nullptr)
            return;
        node->AppendTo(&nodes);
    }
    // The message goes out even when the object was in the selection already.
    if (message)
        object->SendMessage(KXnameselectedobjectchanged, nullptr, true, false, false);
}

// The node leaves the ring but its object stays selected; the caller now owns the node and must
// delete it.
KXSelectionNode *KXSelectionList::Unlink(const KXObject *object)
{
    KXSelectionNode *node = Find(object);
    if (node == nullptr)
        return nullptr;
    // A cursor left on this node would point at freed memory once the caller deletes it; clearing
    // it ends a running GetNext walk.
    if (cursor == node)
        cursor = nullptr;
    node->RemoveFrom(&nodes);
    return node;
}

void KXSelectionList::Remove(KXObject *object, bool message)
{
    KXSelectionNode *node = Unlink(object);
    if (node == nullptr)
        return;
    if (message)
        object->SendMessage(KXnameselectedobjectchanged, nullptr, true, false, false);
    delete node;
}

void KXSelectionList::Clear(bool message)
{
    if (locked != 0)
        return;
    // Must start as null, since DeleteAllNodes stores an object only while this is empty.
    KXObject *last = nullptr;
    DeleteAllNodes(&last);
    KXundolist.Clear();
    if (message && last != nullptr)
        last->SendMessage(KXnameselectedobjectchanged, nullptr, true, false, false);
}

void KXSelectionList::DeselectAll()
{
    if (locked != 0)
        return;
    DeleteAllNodes(nullptr);
    KXundolist.Clear();
}

void KXSelectionList::Replace(KXObject *object)
{
    // Tested here because Add works under the lock and would append the object to the selection
    // instead of replacing it.
    if (locked != 0)
        return;
    DeselectAll();
    Add(object, true);
}

// The head is what GetFirst answers and the object whose position MoveTo snaps to the grid.
void KXSelectionList::BringToFront(KXObject *object)
{
    KXSelectionNode *node = Find(object);
    if (node != nullptr)
        node->MoveToFront(&nodes);
}

void KXSelectionList::SortByLayer()
{
    if (nodes == nullptr)
        return;
    KXCard *card = nodes->object->GetCard(0);
    std::vector<std::pair<uint16_t, KXSelectionNode *>> order;
    KXListNodeEach(nodes, [&](KXSelectionNode *node) {
        order.emplace_back(KXSelectionLayerOf(node->object, card), node);
    });
    // A stable sort keeps objects with equal layers in the order they had.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // The ring is emptied completely before it is built again; meanwhile only the vector holds the
    // nodes. Layers 5, 2, 9 come back as 2, 5, 9.
    for (auto &entry : order)
        entry.second->RemoveFrom(&nodes);
    for (auto &entry : order)
        entry.second->AppendTo(&nodes);
}

void KXSelectionList::StartDrag(int16_t x, int16_t y, bool duplicateOnDrag)
{
    if (nodes == nullptr)
        return;
    // The start point stays for the whole drag while the current point follows it; their
    // difference becomes the undo offset.
    startX = currentX = x;
    startY = currentY = y;
    duplicate = duplicateOnDrag ? 1 : 0;
}

void KXSelectionList::MoveTo(int16_t x, int16_t y)
{
    if (nodes == nullptr)
        return;
    int16_t dx = int16_t(x - currentX), dy = int16_t(y - currentY);
    KXObject *first = nodes->object;
    // Only the first object is snapped to the grid; the others take the same shift, so the
    // distances between them hold.
    int16_t left = int16_t(first->rect.x + dx), top = int16_t(first->rect.y + dy);
    KXGridSnap(left);
    KXGridSnap(top);
    // Copies are made at the first step that really shifts the object, so a press without movement
    // makes none. The flag is cleared first, which makes the MoveTo call below a plain move.
    if (duplicate != 0 && (left != first->rect.x || top != first->rect.y)) {
        duplicate = 0;
        KXObject *copy = Duplicate(first);
        if (copy != nullptr) {
            // The copy of a locked object must be free to follow the drag.
            copy->flags &= ~KXcontrolflaglockloc;
            KXCard *card = copy->GetCard(0);
            if (card != nullptr)
                card->SetMouseFocus(copy);
            // The press and the drag pass from the original to its copy, together with the mouse
            // focus.
            first->state &= ~(kStateMoving | kStatePressed);
            copy->state |= kStateMoving | kStatePressed;
            // The selection now holds the copies, so the step is worked out again from the new
            // first object.
            MoveTo(x, y);
            return;
        }
    }
    // The shift after snapping, not the raw pointer distance.
    dx = int16_t(left - first->rect.x);
    dy = int16_t(top - first->rect.y);
    KXListNodeEach(nodes, [&](KXSelectionNode *node) {
        KXObject *object = node->object;
        if ((object->flags & KXcontrolflaglockloc) != 0)
            return;
        KXRectangle moved = object->rect;
        moved.x = int16_t(moved.x + dx);
        moved.y = int16_t(moved.y + dy);
        // A control shows at its new place at once.
        KXControl *control = dynamic_cast<KXControl *>(object);
        if (control != nullptr)
            control->SetRectRedraw(moved);
        else
            object->SetRect(moved);
        object->ResizeParent();
    });
    // The current point advances by the snapped shift, so small movements add up. With a grid
    // rounding to tens, an object at 100 and the current point at 50, a pointer at 53 moves
    // nothing and leaves 50; a pointer at 56 moves the object to 110 and the point to 60.
    currentX = int16_t(currentX + dx);
    currentY = int16_t(currentY + dy);
}

bool KXSelectionList::RecordMoveUndo()
{
    if (nodes == nullptr || (currentX == startX && currentY == startY))
        return false;
    KXundolist.Clear();
    // A drag from 50 to a current point of 60 gives an offset of 10, with the snapping already in
    // it.
    int32_t offset = KXUndoPackOffset(int16_t(currentX - startX), int16_t(currentY - startY));
    KXListNodeEach(nodes, [&](KXSelectionNode *node) {
        KXUndoRecord *record = KXUndoRecordCreate(KXundomove);
        if (record == nullptr)
            return;
        record->first = offset;
        KXundolist.Add(node->object, record);
    });
    return true;
}

bool KXSelectionList::DeleteSelected()
{
    // The undo list is emptied even when nothing is selected.
    KXundolist.Clear();
    if (nodes == nullptr)
        return false;
    cursor = nullptr;
    KXStack *stack = nodes->object->GetStack();
    // The stack may itself be among the deleted objects, so it is held by a handle and asked
    // whether it still exists before the message is sent.
    KXObjectHandle *stackHandle = stack != nullptr ? stack->GetHandle() : nullptr;
    // Each object's layer is taken once those before it are gone, so the
    // deletions are undone last first: every object then goes back to a
    // layer that exists again.
    std::vector<std::pair<KXObject *, KXUndoRecord *>> deleted;
    while (nodes != nullptr) {
        KXSelectionNode *node = nodes->RemoveFrom(&nodes);
        KXObject *object = node->object;
        uint16_t layer = 0;
        // Stacks, cards and the other types up to card have no layer and record 0.
        if (object->GetType() > KXobjecttypecard)
            layer = KXSelectionLayerOf(object, object->GetCard(0));
        if (object->Delete()) {
            KXUndoRecord *record = KXUndoRecordCreate(KXundodeleted);
            if (record != nullptr) {
                record->first = layer;
                deleted.emplace_back(object, record);
            } else {
                // Without a record no undo could bring the object back, so it is scheduled to go
                // for good.
                object->ScheduleDelete(false);
            }
            // The deleted object keeps its selected look for an undo.
            node->object = nullptr;
        }
        delete node;
    }
    // Take controls on layers 2 and 3, selected in that order. The first is recorded at 2; the
    // second has then moved down and is recorded at 2 as well. Putting back the second and then
    // the first restores 3 and 2.
    for (auto entry = deleted.rbegin(); entry != deleted.rend(); ++entry)
        KXundolist.Add(entry->first, entry->second);
    if (stackHandle != nullptr) {
        if (stackHandle->Exists())
            stackHandle->Get()->SendMessage(KXnameselectedobjectchanged, nullptr, true, false, false);
        stackHandle->Release();
    }
    return true;
}

KXObject *KXSelectionList::Duplicate(KXObject *object)
{
    // Sorted first so that the copies are made in the layer order of their originals.
    SortByLayer();
    std::vector<KXObjectHandle *> handles;
    KXObjectHandle *wanted = nullptr;
    // Handles outlast the nodes, which DeselectAll deletes, and show when a source has gone in the
    // meantime.
    KXListNodeEach(nodes, [&](KXSelectionNode *node) {
        KXObjectHandle *handle = node->object->GetHandle();
        if (handle != nullptr)
            handles.push_back(handle);
    });
    DeselectAll();
    for (KXObjectHandle *handle : handles) {
        KXObject *source = handle->Get();
        if (source == nullptr || source->GetType() <= KXobjecttypecard)
            continue;
        KXControl *copy = KXControlCloneAttached(static_cast<KXControl *>(source), KXattachkeep, false);
        if (copy == nullptr)
            continue;
        source->Deselect();
        // Added without a message; a single one goes out at the end, to the copy of the wanted
        // object.
        Add(copy, false);
        if (source == object) {
            if (wanted != nullptr)
                wanted->Release();
            wanted = copy->GetHandle();
        }
    }
    for (KXObjectHandle *handle : handles)
        handle->Release();
    KXObject *answer = nullptr;
    if (wanted != nullptr) {
        answer = wanted->Get();
        if (answer != nullptr)
            answer->SendMessage(KXnameselectedobjectchanged, nullptr, true, false, false);
        // Read again because a handler of the message may have deleted the copy.
        answer = wanted->Get();
        wanted->Release();
    }
    return answer;
}

void KXSelectionList::ListProperty(KXWorkValue &value)
{
    std::string text;
    KXWorkValue id(value);
    KXListNodeEach(nodes, [&](KXSelectionNode *node) {
        // An object that cannot give its long id is left out, without an empty line in its place.
        if (node->object->GetProp(0, KXpropertylongid, id, false) != 1)
            return;
        KXStringRef part = id.GetText();
        if (!text.empty())
            text += '\n';
        text.append(part.data, part.length);
    });
    value.CopyText(text.data(), uint32_t(text.size()));
}

void KXSelectionList::Free()
{
    cursor = nullptr;
    while (nodes != nullptr) {
        // The object is cleared before the delete so that the node does not call Deselect on an
        // object that may be gone.
        KXSelectionNode *node = nodes->RemoveFrom(&nodes);
        node->object = nullptr;
        delete node;
    }
}

void KXSelectionList::ForgetObject(KXObject *object)
{
    KXSelectionNode *node = Unlink(object);
    if (node == nullptr)
        return;
    node->object = nullptr;
    delete node;
}

// ---- what selecting does to a control --------------------------------------------------

// The handles show and go at once: the control is redrawn either way.
void KXControl::Select()
{
    state |= KXobjectstateselected;
    // A selected control gives up the keyboard focus.
    KeyFocusOut();
    layerChange |= KXlayerchanged;
    Redraw();
}

void KXControl::Deselect()
{
    // Nothing is redrawn for a control that was not selected.
    if ((state & KXobjectstateselected) == 0)
        return;
    layerChange |= KXlayerchanged;
    // The moving state ends with the selection, and the bits go before the redraw so that it shows
    // the control without handles.
    state &= ~uint32_t(0x4 | KXobjectstateselected | kStateMoving | 0xf00);
    Redraw();
}
