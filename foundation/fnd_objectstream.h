// Buffered big-endian object streams and the tagged record header.
//
// Objects read and write the extended parts of their records through these.
// An input stream covers one section of known length, so a reader can skip
// whatever it does not understand. Every tagged record begins with a header:
//  - normal form, for a tag below 256 and a body below 0x800000 bytes: one
//    32-bit word, length << 8 | tag (bit 31 clear);
//  - extended form otherwise: W1 = bit 31 | length bits 0-22 << 8 | tag bits
//    0-7, then W2 = length bits 23-30 << 24 | tag bits 8-31.
// Values are big-endian whatever the host. Every operation answers a stream
// status: KX_STREAM_DONE, KX_STREAM_ERROR (memory exhaustion too) or
// KX_STREAM_SHORT (the section ended early).
#ifndef KX_FOUNDATION_OBJECTSTREAM_H
#define KX_FOUNDATION_OBJECTSTREAM_H

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_stream.h"

#include <cstdint>
#include <cstring>
#include <string>

class KXObjectInputStream {
public:
    static const uint32_t kBufferSize = 16384;

    // Reads at most sectionlength bytes of the stream, which it does not own.
    KXObjectInputStream(KXStream *stream, uint64_t sectionlength);
    virtual ~KXObjectInputStream();
    KXObjectInputStream(const KXObjectInputStream &) = delete;
    KXObjectInputStream &operator=(const KXObjectInputStream &) = delete;

    // Takes the next bytes of the section into the buffer.
    virtual int Refill();

    // n bytes into the destination, or skipped when it is null.
    int Read(void *destination, uint64_t n)
    {
        if (n <= end - cursor) {
            if (destination != nullptr && n != 0)
                std::memcpy(destination, buffer + cursor, size_t(n));
            cursor += uint32_t(n);
            taken += n;
            return KX_STREAM_DONE;
        }
        return ReadAcross(destination, n);
    }
    int ReadUInt8(uint8_t *value) { return Read(value, 1); }
    int ReadUInt16(uint16_t *value);
    int ReadInt16(int16_t *value);
    int ReadUInt32(uint32_t *value)
    {
        uint8_t b[4];
        int status = Read(b, 4);
        if (status == KX_STREAM_DONE)
            *value = KXReadBE32(b);
        return status;
    }
    int ReadUInt64(uint64_t *value);
    int ReadFloat32(float *value);
    int ReadFloat64(double *value);
    int ReadColor(KXColor *color);
    // Bytes up to and including the next NUL, as a new string (release
    // with KXMemoryDeallocate); the empty string gives null. KX_STREAM_SHORT
    // and no string when the section ends first.
    int ReadCString(char **text);
    // The same text into a string the caller keeps from one read to the
    // next (empty for the empty text).
    int ReadCStringInto(std::string *text);
    // The same text as a view: into the buffer (valid until the next read)
    // when its NUL is already there, else collected in spill.
    int ReadCStringView(KXStringRef *text, std::string *spill);
    // The empty string gives the empty name; the caller owns a reference.
    int ReadName(KXName **name);
    // A record header; the header size is 4 or 8.
    int ReadTag(uint32_t *tag, uint32_t *length, uint32_t *headersize);
    // Marks the start of the body of the record whose header was just read.
    void BeginRecord();
    // Skips what is left of a body of that length; KX_STREAM_ERROR when
    // more was read.
    int SkipToRecordEnd(uint32_t length);
    // Consumes the rest of the section, so the stream stands at its end.
    int SkipAll();
    // The bytes of the section not read yet.
    uint64_t Left() const { return remaining + (end - cursor); }

private:
    // Read when the buffer does not hold all n bytes.
    int ReadAcross(void *destination, uint64_t n);

    KXStream *stream;
    // Offsets in the section: where the current body began and how many
    // bytes the readers have taken so far. Absolute, so bodies longer than
    // the buffer are measured right.
    uint64_t recordstart = 0;
    uint64_t taken = 0;
    char *buffer = nullptr;
    uint32_t cursor = 0;
    uint32_t end = 0;
    uint64_t remaining;
};

class KXObjectOutputStream {
public:
    static const uint32_t kBufferSize = 16384;

    // Writes to the stream, which it does not own.
    explicit KXObjectOutputStream(KXStream *stream);
    // Frees the buffer without writing it: the owner flushes.
    virtual ~KXObjectOutputStream();
    KXObjectOutputStream(const KXObjectOutputStream &) = delete;
    KXObjectOutputStream &operator=(const KXObjectOutputStream &) = delete;

    // Writes the buffered bytes to the stream and empties the buffer.
    virtual int Flush();

    int Write(const void *bytes, uint64_t n)
    {
        if (buffer != nullptr && n <= kBufferSize - used) {
            if (n != 0)
                std::memcpy(buffer + used, bytes, size_t(n));
            used += uint32_t(n);
            return KX_STREAM_DONE;
        }
        return WriteAcross(bytes, n);
    }
    int WriteUInt8(uint8_t value) { return Write(&value, 1); }
    int WriteUInt16(uint16_t value);
    int WriteUInt32(uint32_t value)
    {
        uint8_t b[4];
        KXWriteBE32(b, value);
        return Write(b, 4);
    }
    int WriteUInt64(uint64_t value);
    int WriteFloat32(float value);
    int WriteFloat64(double value);
    int WriteColor(const KXColor &color);
    // A null string is written as the empty one: a single NUL.
    int WriteCString(const char *text);
    int WriteName(const KXName *name);
    // A record header for a tag and a body length (below 2^31), in the
    // shortest form that holds them.
    int WriteTag(uint32_t tag, uint32_t length);

private:
    // Write when the buffer has no room for all n bytes.
    int WriteAcross(const void *bytes, uint64_t n);

    KXStream *stream;
    char *buffer;
    uint32_t used = 0;
};

#endif
