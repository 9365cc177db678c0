// The engine's byte stream: the record every kind of stream shares and its
// primitive operations (raw read and write, seeks, position, size, the
// one-byte push-back, closing). The kinds themselves (files, pipes and
// devices, memory ranges, mapped files, growable buffers, callback tables)
// are made by the system services; the typed readers and writers are built
// on the free functions below.
//
// Every operation answers one of the status values below (KX_STREAM_DONE,
// KX_STREAM_ERROR, KX_STREAM_SHORT). Their numbers are fixed: stack-file
// code and callers keep them.
#ifndef KX_FOUNDATION_BYTESTREAM_H
#define KX_FOUNDATION_BYTESTREAM_H

#include <cstddef>
#include <cstdint>

// Bits of KXStream::flags.
enum : uint16_t {
    KX_STREAM_WRITTEN = 1,      // written to
    KX_STREAM_REPOSITIONED = 2, // moved by a seek
    KX_STREAM_AT_END = 4,       // a read reached the end
};

// Status values of the stream operations.
enum : int {
    KX_STREAM_DONE = 0,   // done
    KX_STREAM_ERROR = 2,  // error, memory exhaustion too
    KX_STREAM_SHORT = 3,  // short read: fewer items than asked (the count says
                          // how many), or the data ended early
};

class KXStream {
public:
    // Releasing a stream releases what its kind holds (a handle, a mapped
    // view, a buffer).
    virtual ~KXStream() = default;

    // Reads up to *count items of itemsize bytes (both non-zero, the total
    // within memory); on a short read the count is lowered to the whole
    // items delivered.
    virtual int ReadRaw(char *buffer, size_t itemsize, uint32_t *count) = 0;
    // Writes n bytes; kinds that cannot be written answer KX_STREAM_ERROR.
    virtual int WriteRaw(const char *bytes, size_t n);
    virtual int SeekRelative(int64_t offset) = 0;
    virtual int SeekAbsolute(int64_t offset) = 0;
    virtual int SeekFromEnd(int64_t offset) = 0;
    virtual int64_t Tell() = 0;
    // The size of the data, 0 when the kind does not know it.
    virtual uint64_t GetSize();
    // Whether GetSize is where the data ends (memory and regular files);
    // pipes, devices and callback streams do not know what is still to come.
    virtual bool HasKnownEnd();
    virtual bool AtEnd() = 0;
    // Pushes one byte back so that the next read delivers it first; by
    // default a step back of one byte.
    virtual int UngetByte(uint8_t byte);
    // Reads the position of an open file and sets it again; cuts a file at
    // its position. Other kinds answer KX_STREAM_ERROR.
    virtual int SyncPosition();
    virtual int Truncate();
    // Hands bytes a kind holds back for writing to where they go;
    // KX_STREAM_ERROR when they could not all be written.
    virtual int Flush();

    // Appends n bytes to the window a writer offers, when they fit: true
    // when done, false when the caller must go through WriteRaw.
    bool AppendToWindow(const void *bytes, size_t n)
    {
        char *room = ClaimWindow(n);
        if (room == nullptr)
            return false;
        __builtin_memcpy(room, bytes, n);
        return true;
    }

    // The next n bytes of the window a writer offers, which the caller
    // fills at once: the cursor is moved past them. Null (nothing claimed)
    // when the window has not that much room.
    char *ClaimWindow(size_t n)
    {
        if (writeCursor == nullptr || size_t(writeLimit - writeCursor) < n)
            return nullptr;
        char *room = writeCursor;
        writeCursor += n;
        return room;
    }

    // Takes n bytes from the window a reader offers, when they are all
    // there: true when done, false when the caller must go through ReadRaw.
    bool TakeFromWindow(void *bytes, size_t n)
    {
        if (readCursor == nullptr || size_t(readLimit - readCursor) < n)
            return false;
        __builtin_memcpy(bytes, readCursor, n);
        readCursor += n;
        return true;
    }

    uint16_t flags = 0;
    // The window of the bytes ahead a reader over memory offers (both null
    // when it offers none): the typed readers of single values take theirs
    // from it without a call, which is where the small reads of a stack
    // file go. Such a read needs no memory, so it goes on where a read of
    // a block is refused once memory ran out. The kind that offers one
    // keeps its position there.
    const char *readCursor = nullptr;
    const char *readLimit = nullptr;
    // The window of its buffer a writer may offer (both null when it
    // offers none): bytes up to the limit are appended at the cursor without
    // a call, which is where the small writes of a stack file go. The kind
    // that offers one keeps the two in step with its own count.
    char *writeCursor = nullptr;
    char *writeLimit = nullptr;
};

// The free forms of the operations; each answers KX_STREAM_ERROR for a
// missing stream (Tell and GetSize 0, AtEnd true, Close KX_STREAM_DONE).
int KXStreamReadRaw(void *buffer, size_t itemsize, uint32_t *count, KXStream *stream);
int KXStreamWriteRaw(const void *buffer, size_t itemsize, size_t count, KXStream *stream);
int KXStreamSeekRelative(KXStream *stream, int64_t offset);
int KXStreamSeekAbsolute(KXStream *stream, int64_t offset);
int KXStreamSeekFromEnd(KXStream *stream, int64_t offset);
int64_t KXStreamTell(KXStream *stream);
uint64_t KXStreamGetSize(KXStream *stream);
bool KXStreamAtEnd(KXStream *stream);
int KXStreamUngetByte(uint8_t byte, KXStream *stream);
int KXStreamSyncPosition(KXStream *stream);
int KXStreamTruncate(KXStream *stream);
// The bytes left before the end of the stream, when its kind knows its end.
bool KXStreamGetRemaining(KXStream *stream, uint64_t *left);
int KXStreamFlush(KXStream *stream);
// Closes the stream, frees it and sets the caller's pointer to null;
// KX_STREAM_ERROR when bytes held back for writing could not be written.
int KXStreamClose(KXStream **stream);

#endif
