/*
 * Reads and writes object data in big-endian form through a fixed-size buffer over a KXStream. On
 * input, Refill is the one place that takes bytes from the stream, and it never asks for more than
 * the section has left, while taken counts the bytes handed out so that records can be measured.
 * On output, bytes gather in the buffer and reach the stream through Flush. Methods return a
 * stream status, and compound reads and writes stop at the first one that is not KX_STREAM_DONE.
 */
#include "foundation/fnd_objectstream.h"

#include <cstring>
#include <new>
#include <string>

// ---- input -----------------------------------------------------------------

KXObjectInputStream::KXObjectInputStream(KXStream *s, uint64_t sectionlength) : stream(s), remaining(sectionlength)
{
}

KXObjectInputStream::~KXObjectInputStream()
{
    delete[] buffer;
}

// Adds stream bytes behind the unread ones. An exhausted section gives KX_STREAM_SHORT even when
// unread bytes are still buffered, so the callers here come only once cursor has reached end.
int KXObjectInputStream::Refill()
{
    if (remaining == 0)
        return KX_STREAM_SHORT;
    if (buffer == nullptr) {
        buffer = new (std::nothrow) char[kBufferSize];
        if (buffer == nullptr)
            return KX_STREAM_ERROR;
    }
    // Unread bytes move to the front to make room behind them; the regions may overlap, hence
    // memmove. Any pointer into the buffer is stale after this.
    std::memmove(buffer, buffer + cursor, end - cursor);
    end -= cursor;
    cursor = 0;
    uint32_t room = kBufferSize - end;
    uint32_t want = remaining < room ? uint32_t(remaining) : room;
    if (want == 0)
        return KX_STREAM_DONE;  // the buffer is full of unread bytes
    uint32_t count = 1;
    int status = KXStreamRead(buffer + end, want, &count, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // Both counts change only after a successful read, so a failed one leaves the buffered bytes
    // and the section's remainder as they were.
    end += want;
    remaining -= want;
    return KX_STREAM_DONE;
}

int KXObjectInputStream::ReadAcross(void *destination, uint64_t n)
{
    char *to = static_cast<char *>(destination);
    while (n > 0) {
        if (cursor == end) {
            int status = Refill();
            if (status != KX_STREAM_DONE)
                return status;
        }
        uint32_t piece = end - cursor;
        if (piece > n)
            piece = uint32_t(n);
        // A null destination discards the bytes but still counts them in taken, which is how
        // SkipToRecordEnd passes over data.
        if (to != nullptr) {
            std::memcpy(to, buffer + cursor, piece);
            to += piece;
        }
        cursor += piece;
        taken += piece;
        n -= piece;
    }
    return KX_STREAM_DONE;
}

int KXObjectInputStream::ReadUInt16(uint16_t *value)
{
    uint8_t b[2];
    int status = Read(b, 2);
    if (status == KX_STREAM_DONE)
        *value = uint16_t(KXReadBE16(b));
    return status;
}

int KXObjectInputStream::ReadInt16(int16_t *value)
{
    uint16_t v;
    int status = ReadUInt16(&v);
    if (status == KX_STREAM_DONE)
        *value = int16_t(v);
    return status;
}

int KXObjectInputStream::ReadUInt64(uint64_t *value)
{
    uint32_t high, low;
    int status = ReadUInt32(&high);
    if (status == KX_STREAM_DONE)
        status = ReadUInt32(&low);
    if (status == KX_STREAM_DONE)
        *value = (uint64_t(high) << 32) | low;
    return status;
}

int KXObjectInputStream::ReadFloat32(float *value)
{
    uint32_t bits;
    int status = ReadUInt32(&bits);
    if (status == KX_STREAM_DONE)
        std::memcpy(value, &bits, 4);
    return status;
}

int KXObjectInputStream::ReadFloat64(double *value)
{
    uint64_t bits;
    int status = ReadUInt64(&bits);
    if (status == KX_STREAM_DONE)
        std::memcpy(value, &bits, 8);
    return status;
}

int KXObjectInputStream::ReadColor(KXColor *color)
{
    int status = ReadUInt16(&color->red);
    if (status == KX_STREAM_DONE)
        status = ReadUInt16(&color->green);
    if (status == KX_STREAM_DONE)
        status = ReadUInt16(&color->blue);
    return status;
}

// Collects pieces until the NUL, so a string may span several refills. The terminator is consumed
// and counted but not stored. If the section ends first, the status is KX_STREAM_SHORT and text
// keeps the part read so far.
int KXObjectInputStream::ReadCStringInto(std::string *text)
{
    text->clear();
    for (;;) {
        if (cursor == end) {
            int status = Refill();
            if (status != KX_STREAM_DONE)
                return status;
        }
        const void *nul = std::memchr(buffer + cursor, '\0', end - cursor);
        uint32_t piece = nul != nullptr ? uint32_t(static_cast<const char *>(nul) - (buffer + cursor)) : end - cursor;
        text->append(buffer + cursor, piece);
        cursor += piece;
        taken += piece;
        if (nul != nullptr) {
            cursor++;
            taken++;
            return KX_STREAM_DONE;
        }
    }
}

// Avoids collecting the string when its terminator is already buffered. Otherwise the text is
// gathered in spill, which must then outlive *text and stay unchanged.
int KXObjectInputStream::ReadCStringView(KXStringRef *text, std::string *spill)
{
    const void *nul = cursor < end ? std::memchr(buffer + cursor, '\0', end - cursor) : nullptr;
    if (nul == nullptr) {
        int status = ReadCStringInto(spill);
        if (status == KX_STREAM_DONE)
            *text = KXStringRef(spill->data(), uint32_t(spill->size()));
        return status;
    }
    // The text points into the buffer here, so it must be used before a later read refills it. The
    // extra 1 steps over the NUL.
    uint32_t piece = uint32_t(static_cast<const char *>(nul) - (buffer + cursor));
    *text = KXStringRef(buffer + cursor, piece);
    cursor += piece + 1;
    taken += piece + 1;
    return KX_STREAM_DONE;
}

// An empty string comes back as null without an allocation. Otherwise the caller owns the block
// and releases it with KXMemoryDeallocate, as ReadName does.
int KXObjectInputStream::ReadCString(char **text)
{
    std::string collected;
    int status = ReadCStringInto(&collected);
    if (status != KX_STREAM_DONE)
        return status;
    if (collected.empty()) {
        *text = nullptr;
        return KX_STREAM_DONE;
    }
    void *block;
    if (!KXMemoryAllocateCopy(collected.c_str(), collected.size() + 1, &block))
        return KX_STREAM_ERROR;
    *text = static_cast<char *>(block);
    return KX_STREAM_DONE;
}

int KXObjectInputStream::ReadName(KXName **name)
{
    char *text;
    int status = ReadCString(&text);
    if (status != KX_STREAM_DONE)
        return status;
    bool made = KXNameCreate(text != nullptr ? text : "", name);
    KXMemoryDeallocate(text);
    return made ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

// Reads a record header of one or two words. With the top bit clear, one word holds an 8-bit tag
// below a 23-bit length: 0x00000A05 is tag 5, length 10.
int KXObjectInputStream::ReadTag(uint32_t *tag, uint32_t *length, uint32_t *headersize)
{
    uint32_t first;
    int status = ReadUInt32(&first);
    if (status != KX_STREAM_DONE)
        return status;
    if ((first & 0x80000000u) == 0) {
        *tag = first & 0xFF;
        *length = first >> 8;
        *headersize = 4;
        return KX_STREAM_DONE;
    }
    // The second word carries the tag's upper 24 bits and, in its top byte, length bits 23 to 30.
    // Words 0x80000A34 and 0x00000012 give tag 0x1234, length 10.
    uint32_t second;
    status = ReadUInt32(&second);
    if (status != KX_STREAM_DONE)
        return status;
    *tag = (first & 0xFF) | (second << 8);
    *length = ((first >> 8) & 0x7FFFFF) | ((second >> 24) << 23);
    *headersize = 8;
    return KX_STREAM_DONE;
}

// Marks where SkipToRecordEnd measures from, so it must be called at the point where the record's
// length starts counting. There is one mark, so a nested record would replace the outer one.
void KXObjectInputStream::BeginRecord()
{
    recordstart = taken;
}

// Skips what the record's reader left unread: with length 20 and 12 bytes used, 8 are passed over.
// Having read beyond the length is an error.
int KXObjectInputStream::SkipToRecordEnd(uint32_t length)
{
    uint64_t used = taken - recordstart;
    if (used > length)
        return KX_STREAM_ERROR;
    return Read(nullptr, length - used);
}

// Drains the section by reading it through, which leaves the stream just after its last byte.
int KXObjectInputStream::SkipAll()
{
    taken += end - cursor;
    cursor = end;
    while (remaining > 0) {
        int status = Refill();
        if (status != KX_STREAM_DONE)
            return status;
        taken += end - cursor;
        cursor = end;
    }
    return KX_STREAM_DONE;
}

// ---- output ----------------------------------------------------------------

KXObjectOutputStream::KXObjectOutputStream(KXStream *s) : stream(s), buffer(new (std::nothrow) char[kBufferSize])
{
}

// Does not flush. Flush must be called, and its status checked, before destruction, or the bytes
// still buffered are lost.
KXObjectOutputStream::~KXObjectOutputStream()
{
    delete[] buffer;
}

int KXObjectOutputStream::Flush()
{
    if (used == 0)
        return KX_STREAM_DONE;
    int status = KXStreamWrite(buffer, 1, used, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // Reset only after success, so a failed write keeps the bytes pending.
    used = 0;
    return KX_STREAM_DONE;
}

int KXObjectOutputStream::WriteAcross(const void *bytes, uint64_t n)
{
    if (buffer == nullptr)
        return KX_STREAM_ERROR;
    const char *from = static_cast<const char *>(bytes);
    while (n > 0) {
        // A full buffer is flushed only when more bytes arrive, so it can stay pending after a
        // successful write.
        if (used == kBufferSize) {
            int status = Flush();
            if (status != KX_STREAM_DONE)
                return status;
        }
        uint32_t piece = kBufferSize - used;
        if (piece > n)
            piece = uint32_t(n);
        std::memcpy(buffer + used, from, piece);
        used += piece;
        from += piece;
        n -= piece;
    }
    return KX_STREAM_DONE;
}

int KXObjectOutputStream::WriteUInt16(uint16_t value)
{
    uint8_t b[2];
    KXWriteBE16(b, value);
    return Write(b, 2);
}

int KXObjectOutputStream::WriteUInt64(uint64_t value)
{
    int status = WriteUInt32(uint32_t(value >> 32));
    if (status == KX_STREAM_DONE)
        status = WriteUInt32(uint32_t(value));
    return status;
}

int KXObjectOutputStream::WriteFloat32(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return WriteUInt32(bits);
}

int KXObjectOutputStream::WriteFloat64(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    return WriteUInt64(bits);
}

int KXObjectOutputStream::WriteColor(const KXColor &color)
{
    int status = WriteUInt16(color.red);
    if (status == KX_STREAM_DONE)
        status = WriteUInt16(color.green);
    if (status == KX_STREAM_DONE)
        status = WriteUInt16(color.blue);
    return status;
}

// Null is written as a lone NUL, the form ReadCString turns back into null.
int KXObjectOutputStream::WriteCString(const char *text)
{
    if (text == nullptr)
        text = "";
    return Write(text, std::strlen(text) + 1);
}

int KXObjectOutputStream::WriteName(const KXName *name)
{
    return WriteCString(KXNameGetCString(name));
}

int KXObjectOutputStream::WriteTag(uint32_t tag, uint32_t length)
{
    // The two-word form has 31 bits for the length, 23 in the first word and 8 in the second.
    if (length >= 0x80000000u)
        return KX_STREAM_ERROR;
    if (tag < 256 && length < 0x800000)
        return WriteUInt32((length << 8) | tag);
    // Tag 5 with length 0x800000 is one too long for the short form and becomes 0x80000005,
    // 0x01000000; ReadTag shifts that top byte back to bit 23.
    int status = WriteUInt32(0x80000000u | ((length & 0x7FFFFF) << 8) | (tag & 0xFF));
    if (status == KX_STREAM_DONE)
        status = WriteUInt32(((length >> 23) & 0xFF) << 24 | (tag >> 8));
    return status;
}
