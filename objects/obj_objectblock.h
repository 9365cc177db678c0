// Object blocks: objects copied to the clipboard, dragged or duplicated
// travel as a sequence of records in the stack-file encoding, each record
// the 8-byte magic ("SABR5500", or "SABR2700" holding the object twice,
// once in each format), a 32-bit big-endian length and one or two
// sections (character-set byte, font table, the object's record, for a
// card its own controls, the byte 0).
#ifndef KX_OBJECTS_OBJECTBLOCK_H
#define KX_OBJECTS_OBJECTBLOCK_H

#include <cstdint>

class KXField;
class KXObject;
class KXStack;
class KXStream;
struct KXSharedBytes;

// A block being written.
struct KXObjectWriter {
    KXStream *stream;  // a growable memory writer
    uint8_t failed;    // set when any record failed to write
    uint8_t legacy;    // write "SABR2700" records
};

// Null when memory runs out.
KXObjectWriter *KXObjectWriterCreate(bool legacy);
// Appends one record for the object; part is the card whose per-card
// contents go with it. A failure sets the writer's failed flag.
void KXObjectWriteRecord(KXObjectWriter *writer, KXObject *object, uint32_t part);
// Takes the bytes and frees the writer; null when nothing was written.
// Whether every record was written is the caller's test (failed) before.
KXSharedBytes *KXObjectWriterFinish(KXObjectWriter *writer);
// One record in the "SABR5500" form.
KXSharedBytes *KXObjectSerialize(KXObject *object, uint32_t part);

// The objects of a block, made for the target stack, as a ring in block
// order; null when the block is empty or any record fails (nothing of it
// is left over then).
KXObject *KXObjectDeserialize(const uint8_t *bytes, uint32_t length, KXStack *target);
// Reads one section: character-set byte, font table, one object record
// (for a card its controls too), the end byte 0. False, with nothing made,
// when any of it fails.
bool KXObjectReadRecord(KXStream *stream, const char *version, KXStack *target, KXObject **object);

// ---- the clipboard (objects/obj_paste.cpp)
// One object to copy, with the card whose per-card contents go with it.
struct KXObjectCopySource {
    KXObject *object;
    uint32_t part;
};
// Publishes the objects on the clipboard as one block of "SABR2700"
// records, and a lone image's picture beside it. False when a record, a
// store or the publishing failed; nothing is stored when a record failed.
bool KXClipboardStoreObjects(const KXObjectCopySource *sources, uint32_t count);
// Publishes copies of the characters [start, end) of the field's text on
// a card as styled text; false when they cannot be copied or stored.
bool KXClipboardStoreFieldText(KXField *field, uint32_t part, uint32_t start, uint32_t end);
// The picture of an image as file bytes (its stored PNG, GIF or JPEG
// data), or null when it keeps none.
KXSharedBytes *KXImageGetClipboardData(KXObject *image);

#endif
