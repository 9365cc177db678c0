/*
 * Turns objects into self-contained byte blocks and back again. When writing, a KXObjectWriter
 * collects records in one memory stream: KXObjectWriteRecord appends to it, and
 * KXObjectWriterFinish hands over the bytes and ends the writer. When reading, KXObjectDeserialize
 * walks the records, checks each head, and passes the body through ReadRecordBody to
 * KXObjectReadRecord, which builds the object. Both directions work through global state (the font
 * table, the file version, the save origin, the character-set flag), so each record puts that
 * state back or clears it before returning.
 */
#include "objects/obj_objectblock.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_bytestream.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_stream.h"
#include "media/med_clip.h"
#include "media/med_imagedata.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "services/svc_stream.h"
#include "text/formats/txt_styledtext.h"
#include "text/txt_fonttable.h"

#include <cstring>
#include <new>

namespace {

const char kMagicCurrent[] = "SABR5500";
const char kMagicLegacy[] = "SABR2700";
// Leaves out the terminating null of the magic strings, so only their 8 characters are written and
// compared.
const uint32_t kMagicSize = 8;
// The magic and the length word.
const uint32_t kRecordHead = kMagicSize + 4;

// One section: character set, font table, the object (a card with its
// controls), the end byte.
int WriteSection(KXStream *stream, KXObject *object, uint32_t part)
{
    // The reader turns a nonzero byte here into KXreadmacroman, so 0 marks the text as not being
    // in that character set.
    int status = KXStreamWriteUInt8(0, stream);
    if (status == KX_STREAM_DONE && !KXFontTableBuild(object, part))
        status = KX_STREAM_ERROR;
    if (status == KX_STREAM_DONE)
        status = KXFontTableWrite(stream);
    if (status == KX_STREAM_DONE)
        status = object->Save(stream, part, false);
    // Controls must come before the end byte, because ReadObject loads them straight after the
    // card and only then is the end byte checked.
    if (status == KX_STREAM_DONE && object->GetType() == KXobjecttypecard)
        status = static_cast<KXCard *>(object)->SaveControls(stream, part);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt8(KXrecordtagend, stream);
    return status;
}

// A new object for a record's tag, or null for a tag no block holds.
KXObject *CreateForTag(uint8_t tag)
{
    // Stack tags don't reach this switch, since KXObjectReadRecord sends them to
    // KXStackFileReadStack. A null result, whether from an unknown tag or exhausted memory,
    // becomes KX_STREAM_ERROR in ReadObject.
    switch (tag) {
    case KXrecordtagcard:
        return new (std::nothrow) KXCard;
    case KXrecordtagaudioclip:
    case KXrecordtagvideoclip:
        return KXClipCreateForTag(tag);
    case KXrecordtagstyledtext:
        return new (std::nothrow) KXStyledText;
    default:
        return KXControlCreateForTag(tag);
    }
}

// Reads the object record of the tag (not a stack).
int ReadObject(KXStream *stream, const char *version, uint8_t tag, KXStack *target, KXObject **object)
{
    KXObject *made = CreateForTag(tag);
    if (made == nullptr)
        return KX_STREAM_ERROR;
    // While it loads, the object belongs to the target stack as a stack's
    // own records do; it has no owner until it is pasted.
    made->owner = target;
    int status = made->Load(stream, version);
    if (status == KX_STREAM_DONE && tag == KXrecordtagcard)
        status = static_cast<KXCard *>(made)->LoadControls(stream, version);
    // Cleared before the status test, so a half-loaded object is also detached from the target
    // when it is deleted.
    made->owner = nullptr;
    if (status != KX_STREAM_DONE) {
        delete made;
        return status;
    }
    *object = made;
    return KX_STREAM_DONE;
}

// Reads one record's body (one section, or two for the legacy form).
bool ReadRecordBody(const uint8_t *body, uint32_t length, bool legacy, KXStack *target, KXObject **object)
{
    KXStream *stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(body), length));
    if (stream == nullptr)
        return false;
    KXObject *first = nullptr;
    bool ok = KXObjectReadRecord(stream, legacy ? "2.7" : "5.5", target, &first);
    if (ok && legacy) {
        // The same object in the current format follows; when it reads
        // whole, it is the better copy.
        KXObject *second = nullptr;
        // The stream now stands just past the first section, so this call reads the second one.
        // Its failure isn't an error: the object from the older format is kept and the record
        // still counts as read.
        if (KXObjectReadRecord(stream, "5.5", target, &second)) {
            delete first;
            first = second;
        }
    }
    KXStreamClose(&stream);
    *object = ok ? first : nullptr;
    return ok;
}

// Destroys every object of a ring.
void RingDelete(KXObject **ring)
{
    // RemoveFrom unlinks the object and updates the ring pointer, which turns null after the last
    // one and ends the loop.
    while (*ring != nullptr)
        delete (*ring)->RemoveFrom(ring);
}

}  // namespace

KXObjectWriter *KXObjectWriterCreate(bool legacy)
{
    KXObjectWriter *writer = new (std::nothrow) KXObjectWriter;
    if (writer == nullptr)
        return nullptr;
    writer->stream = KXStreamCreateMemoryWriter();
    if (writer->stream == nullptr) {
        delete writer;
        return nullptr;
    }
    writer->failed = 0;
    writer->legacy = legacy ? 1 : 0;
    return writer;
}

void KXObjectWriteRecord(KXObjectWriter *writer, KXObject *object, uint32_t part)
{
    // The encoding is steered by globals rather than arguments, so the caller's values are kept
    // here and restored at the end, even when a step fails.
    uint32_t savedVersion = KXstackfileversion;
    KXPoint savedOrigin = KXsaveorigin;
    KXstackfileversion = writer->legacy ? 2700 : 5500;
    KXsaveorigin = KXPoint{0, 0};
    KXStream *stream = writer->stream;
    uint32_t start = KXStreamGetMemoryLength(stream);
    int status = KXStreamWrite(writer->legacy ? kMagicLegacy : kMagicCurrent, 1, kMagicSize, stream);
    // Placeholder for the length, which is unknown until the sections are written; it is patched
    // below.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt32(0, stream);
    if (status == KX_STREAM_DONE)
        status = WriteSection(stream, object, part);
    if (status == KX_STREAM_DONE && writer->legacy) {
        // Only the version changes between the two calls. The older form must come first, because
        // ReadRecordBody reads the sections as 2.7 and then 5.5.
        KXstackfileversion = 5500;
        status = WriteSection(stream, object, part);
    }
    if (status == KX_STREAM_DONE) {
        // Counts the body only, without the 12-byte head. For a record starting at 100 in a stream
        // now 160 long, this gives 160 - 112 = 48, stored at offset 108.
        uint32_t length = KXStreamGetMemoryLength(stream) - (start + kRecordHead);
        uint8_t word[4];
        KXWriteBE32(word, length);
        status = KXStreamPatchBytes(stream, start + kMagicSize, word, 4);
    }
    // The flag is never reset, and the bytes of the broken record stay in the stream, so one
    // failure spoils the whole block.
    if (status != KX_STREAM_DONE)
        writer->failed = 1;
    KXFontTableClear();
    KXstackfileversion = savedVersion;
    KXsaveorigin = savedOrigin;
}

KXSharedBytes *KXObjectWriterFinish(KXObjectWriter *writer)
{
    char *bytes = nullptr;
    uint32_t length = 0;
    int status = KXStreamCloseTakeData(&writer->stream, &bytes, &length);
    delete writer;
    if (status != KX_STREAM_DONE || length == 0) {
        KXMemoryDeallocate(bytes);
        return nullptr;
    }
    return KXSharedBytesCreateAdopting(reinterpret_cast<uint8_t *>(bytes), length);
}

KXSharedBytes *KXObjectSerialize(KXObject *object, uint32_t part)
{
    KXObjectWriter *writer = KXObjectWriterCreate(false);
    if (writer == nullptr)
        return nullptr;
    KXObjectWriteRecord(writer, object, part);
    // Must be read before KXObjectWriterFinish, which deletes the writer.
    bool failed = writer->failed != 0;
    KXSharedBytes *bytes = KXObjectWriterFinish(writer);
    if (failed) {
        KXSharedBytesRelease(bytes);
        return nullptr;
    }
    return bytes;
}

bool KXObjectReadRecord(KXStream *stream, const char *version, KXStack *target, KXObject **object)
{
    *object = nullptr;
    uint8_t charset;
    uint8_t tag;
    int status = KXStreamReadUInt8(&charset, stream);
    uint8_t savedMacRoman = KXreadmacroman;
    KXreadmacroman = charset != 0 ? 1 : 0;
    KXFontTableClear();
    if (status == KX_STREAM_DONE)
        status = KXFontTableRead(stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt8(&tag, stream);
    KXObject *made = nullptr;
    if (status == KX_STREAM_DONE) {
        if (tag == KXrecordtagstack) {
            // The stack reader takes the end byte as the end of its
            // substacks.
            KXStack *stack = nullptr;
            status = KXStackFileReadStack(stream, version, &stack);
            made = stack;
        } else {
            status = ReadObject(stream, version, tag, target, &made);
            uint8_t end;
            // The end byte confirms that the loader consumed exactly its record; a different value
            // fails the section, and the finished object is deleted below.
            if (status == KX_STREAM_DONE)
                status = KXStreamReadUInt8(&end, stream);
            if (status == KX_STREAM_DONE && end != KXrecordtagend)
                status = KX_STREAM_ERROR;
        }
    }
    KXFontTableClear();
    KXreadmacroman = savedMacRoman;
    if (status != KX_STREAM_DONE) {
        delete made;
        return false;
    }
    // Per-card contents written for "this card" (id 0) belong to the card
    // the objects are pasted onto.
    uint32_t type = made->GetType();
    // Only types from group to field carry per-card contents to move; cards, for instance, are
    // left as loaded.
    if (type >= KXobjecttypegroup && type <= KXobjecttypefield && target != nullptr &&
        target->currentCard != nullptr)
        KXCardContentMove(static_cast<KXControl *>(made), 0, target->currentCard->id);
    *object = made;
    return true;
}

KXObject *KXObjectDeserialize(const uint8_t *bytes, uint32_t length, KXStack *target)
{
    KXObject *ring = nullptr;
    uint32_t at = 0;
    while (at < length) {
        uint32_t left = length - at;
        const uint8_t *record = bytes + at;
        // At least one body byte must follow the head. This also keeps the magic and length reads
        // inside the buffer and stops the subtraction below from wrapping: 12 bytes left are
        // refused, 13 allow a body of 1.
        if (left <= kRecordHead) {
            RingDelete(&ring);
            return nullptr;
        }
        bool current = std::memcmp(record, kMagicCurrent, kMagicSize) == 0;
        bool legacy = std::memcmp(record, kMagicLegacy, kMagicSize) == 0;
        uint32_t size = KXReadBE32(record + 8);
        KXObject *object = nullptr;
        // The size is compared with what remains, not added to the position, so a huge value can't
        // overflow. With 60 bytes left, 48 passes and 49 fails.
        if ((!current && !legacy) || size > left - kRecordHead ||
            !ReadRecordBody(record + kRecordHead, size, legacy, target, &object)) {
            RingDelete(&ring);
            return nullptr;
        }
        object->AppendTo(&ring);
        at += kRecordHead + size;
    }
    return ring;
}
