// The undo list: how to reverse the last editing operation (moving or
// deleting selected objects, text edits in fields). Each entry pairs an
// object with a record that only the object's class interprets; undoing
// performs every entry and reverses their order, so undoing again redoes.
//
// An entry of a deleted object owns that object: the deletion stays
// reversible until the entry goes, and then the object is deleted for good.
#ifndef KX_OBJECTS_UNDO_H
#define KX_OBJECTS_UNDO_H

#include "foundation/fnd_listnode.h"

#include <cstdint>

class KXObject;
class KXParagraph;

// Kinds of undo records.
enum : uint32_t {
    KXundomove = 0,         // first: s16 dx, s16 dy
    KXundoresize = 1,       // the rectangle before: x, y in first, width, height in second
    KXundodeleted = 2,      // first: the layer the object had
    KXundoreinserted = 3,   // a deletion undone; first: the layer
    KXundotextdeleted = 4,  // first: start, paragraphs: the text
    KXundotextreinserted = 5,
    KXundotexttyped = 6,    // first: start, length: the typed length
    KXundotextmoved = 7,    // first: drop start, second: taken from, length
};

struct KXUndoRecord {
    uint32_t kind;
    int32_t first;
    int32_t second;
    int32_t third;
    uint32_t length;
    KXParagraph *paragraphs;  // owned (text kinds)
};

// A record of the kind with every value 0; null when memory runs out.
KXUndoRecord *KXUndoRecordCreate(uint32_t kind);
// Packs and unpacks the movement of a kind-0 record.
int32_t KXUndoPackOffset(int16_t dx, int16_t dy);
void KXUndoUnpackOffset(int32_t packed, int16_t *dx, int16_t *dy);

class KXUndoEntry : public KXListNode {
public:
    KXUndoEntry(KXObject *object, KXUndoRecord *record) : object(object), record(record) {}
    // The object frees what its record holds; a deleted object is deleted
    // for good; the record goes.
    ~KXUndoEntry() override;
    // Reverses (or re-does) the operation through the object's class.
    void Perform();

    KXObject *object;
    KXUndoRecord *record;
};

class KXUndoList {
public:
    // Appends an entry owning the record and sends "undoChanged" to the
    // object.
    void Add(KXObject *object, KXUndoRecord *record);
    // Deletes every entry.
    void Clear();
    // The same at shutdown.
    void Free() { Clear(); }
    // Deletes the first entry of that object, if any.
    void Remove(KXObject *object);
    // The object and record of the first entry; null when empty.
    KXObject *GetObject() const;
    KXUndoRecord *GetRecord() const;
    // Performs every entry and reverses the list; false when empty.
    bool Undo();
    uint32_t Count() const;
    // The object goes away: entries of it are dropped without asking it
    // anything, and entries of objects it owns (a deleted control whose
    // stack goes) are deleted with them.
    void ForgetObject(KXObject *object);

private:
    KXUndoEntry *entries = nullptr;
};

extern KXUndoList KXundolist;

#endif
