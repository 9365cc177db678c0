// The objects selected for editing (the pointer tool's selection): one
// stack, card or clip alone, or controls of one stack. The list keeps them
// selected while they are in it, moves them while they are dragged (making
// copies on a duplicating drag), records how to undo moves and deletions,
// deletes them and lists them.
#ifndef KX_OBJECTS_SELECTION_H
#define KX_OBJECTS_SELECTION_H

#include "foundation/fnd_listnode.h"

#include <cstdint>

class KXObject;
class KXWorkValue;

// One selected object: making the node selects the object, deleting it
// deselects the object unless the node forgot it first.
class KXSelectionNode : public KXListNode {
public:
    explicit KXSelectionNode(KXObject *object);
    ~KXSelectionNode() override;

    KXObject *object;
};

class KXSelectionList {
public:
    // The first selected object (null when none); the cursor moves to it.
    KXObject *GetFirst();
    // The next object after the cursor, moving it; null at the end.
    KXObject *GetNext();
    uint32_t Count() const;
    bool IsSelected(const KXObject *object) const;
    // Selects the object, in place of the selection when it lies in
    // another stack or the selection is a stack, card or clip; with
    // message, "selectedObjectChanged" goes to it.
    void Add(KXObject *object, bool message);
    // Deselects the object when it is selected.
    void Remove(KXObject *object, bool message);
    // Unless locked: deselects everything and clears the undo list; with
    // message, the last object to leave gets "selectedObjectChanged".
    void Clear(bool message);
    // Clear without a message.
    void DeselectAll();
    // Unless locked: the object alone, with the message.
    void Replace(KXObject *object);
    void BringToFront(KXObject *object);
    // Orders the selection by layer on the card of the first object.
    void SortByLayer();
    void StartDrag(int16_t x, int16_t y, bool duplicate);
    // One step of a drag to the point.
    void MoveTo(int16_t x, int16_t y);
    // Records the drag so far as one undoable move; false when nothing
    // moved.
    bool RecordMoveUndo();
    // Deletes the selected objects, recording each deletion for undo;
    // false when nothing was selected.
    bool DeleteSelected();
    // Copies of the selection take its place; the copy of the object is
    // answered (null when there is none).
    KXObject *Duplicate(KXObject *object);
    // Puts the selection on the clipboard as an object block (a cut then
    // deletes what it put there); false when nothing is selected. When
    // the clipboard cannot take it, the result says so and nothing is
    // deleted (objects/obj_paste.cpp).
    bool Copy() { return CopyOrCut(false); }
    bool Cut() { return CopyOrCut(true); }
    bool CopyOrCut(bool cut);
    // Groups the selected controls (all of one owner) in layer order; the
    // new group becomes the selection. True when done or when nothing that
    // can be grouped is selected; false after error 723 or 782.
    bool GroupSelected(uint16_t line, uint16_t column);
    // The long ids of the selected objects, one per line.
    void ListProperty(KXWorkValue &value);
    // At shutdown and when an object goes away: no messages, no undo
    // list change, whatever the lock.
    void Free();
    void ForgetObject(KXObject *object);

    void SetLocked(bool on) { locked = on ? 1 : 0; }
    bool IsLocked() const { return locked != 0; }

    // ---- fields, in their fixed order
    uint32_t zero = 0;
    KXSelectionNode *nodes = nullptr;
    KXSelectionNode *cursor = nullptr;
    int16_t startX = 0, startY = 0;
    int16_t currentX = 0, currentY = 0;
    uint8_t locked = 0;
    uint8_t duplicate = 0;

private:
    KXSelectionNode *Find(const KXObject *object) const;
    // Takes the object's node out of the ring (null when not selected).
    KXSelectionNode *Unlink(const KXObject *object);
    void DeleteAllNodes(KXObject **last);
};

extern KXSelectionList KXselection;

#endif
