// The kinds of byte stream the system services make: files, pipes and
// devices over a descriptor, memory ranges and mapped files, the growable
// memory writer and streams over a table of callbacks, with the standard
// streams of the process. The record and its primitive operations are the
// foundation's (fnd_bytestream.h).
#ifndef KX_SERVICES_STREAM_H
#define KX_SERVICES_STREAM_H

#include "foundation/fnd_bytestream.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_pageblocks.h"

#include <cstddef>
#include <cstdint>

// The operations of a callback stream, answering stream statuses; a missing
// entry makes its operation fail with KX_STREAM_ERROR.
struct KXStreamCallbacks {
    int (*read)(void *user, void *buffer, uint32_t count, uint32_t *got);
    int64_t (*tell)(void *user);
    int (*seekabsolute)(void *user, int64_t offset);
    int (*seekrelative)(void *user, int64_t offset);
};

// A file, pipe, socket or device.
class KXFileStream : public KXStream {
public:
    // Takes over the descriptor (closed with the stream while owned).
    explicit KXFileStream(int handle);
    ~KXFileStream() override;

    int ReadRaw(char *buffer, size_t itemsize, uint32_t *count) override;
    int WriteRaw(const char *bytes, size_t n) override;
    int SeekRelative(int64_t offset) override;
    int SeekAbsolute(int64_t offset) override;
    int SeekFromEnd(int64_t offset) override;
    int64_t Tell() override;
    uint64_t GetSize() override;
    bool HasKnownEnd() override;
    bool AtEnd() override;
    int UngetByte(uint8_t byte) override;
    int SyncPosition() override;
    int Truncate() override;
    int Flush() override;

    int handle;
    // Closed with the stream; the standard streams leave theirs open.
    bool owned = true;
    // One byte pushed back (0-255), -1 when none.
    int32_t lookahead = -1;
    // A pipe or socket: reads take only what is available.
    bool pipe = false;
    // A serial port: writes give up after two seconds.
    bool serial = false;

    // Writes to a regular file collect in a buffer of this size, written
    // out when it fills and before the stream reads, moves, measures or
    // closes; pipes, sockets, devices and the standard streams write at
    // once. A stream that fills its first buffer moves on to a page block
    // (fnd_pageblocks.h) of the largest size, given back for the next
    // stream when it closes: long writes make few system calls and copy
    // into pages already touched, short ones take little memory.
    static const size_t kWriteBufferSize = 65536;
    static const size_t kLargestWriteBufferSize = KXpageblocksize;

private:
    bool Buffers();
    // How long a write may wait for the other side: a serial port gives up
    // when it accepts nothing for two seconds; other kinds wait (-1).
    int WriteTimeout() const { return serial ? 2000 : -1; }
    int ReadPipe(char *buffer, size_t itemsize, uint32_t *count);
    int ReadFile(char *buffer, size_t itemsize, uint32_t *count);
    size_t TakeLookahead(char *buffer, size_t wanted);
    int Seek(int64_t offset, int whence);

    char *pending = nullptr;     // the write buffer, made on first use
    size_t pendingLength = 0;
    size_t pendingCapacity = kWriteBufferSize;
    bool pendingInPageBlock = false;
    int8_t regularFile = -1;     // unknown until the first write
};

// A reader over a range of bytes it does not own.
class KXMemoryStream : public KXStream {
public:
    KXMemoryStream(const char *data, uint32_t size);

    int ReadRaw(char *buffer, size_t itemsize, uint32_t *count) override;
    int SeekRelative(int64_t offset) override;
    int SeekAbsolute(int64_t offset) override;
    int SeekFromEnd(int64_t offset) override;
    int64_t Tell() override;
    uint64_t GetSize() override;
    bool HasKnownEnd() override;
    bool AtEnd() override;
    // Sets the cursor to an address, clamped to the data.
    void SetPosition(const char *position);
    // The bytes from the cursor to the end.
    const char *GetCursor() const { return readCursor; }
    uint64_t GetLeft() const { return readCursor <= base + length ? uint64_t(base + length - readCursor) : 0; }

protected:
    // Moves the cursor to base + offset, clamped to the data.
    int MoveTo(int64_t offset);

    const char *base;
    uint32_t length;
    // The position is the read window's cursor (readCursor), whose limit is
    // the end of the data.
};

// A read-only file held whole in memory, read into a block of the heap
// (new[]) or a page block (fnd_pageblocks.h) of blockSize bytes; the bytes
// go with the stream.
class KXMappedStream : public KXMemoryStream {
public:
    enum Holder { kHeapBlock, kPageBlock };
    KXMappedStream(void *view, uint32_t size, Holder holder, size_t blockSize = 0);
    ~KXMappedStream() override;

private:
    Holder holder;
    size_t blockSize;
};

// A read-only regular file too large to hold whole, read through a window
// of a page block (fnd_pageblocks.h) that moves along the file: a stack
// file of many megabytes is loaded without its bytes taking memory beside
// the objects made from them. Seeks inside the window move its cursor;
// others take effect at the next read, which fills the window from there.
class KXWindowedFileStream : public KXStream {
public:
    // Takes over the descriptor of a regular file of size bytes, and the
    // window (KXPageBlockAcquire) of windowSize bytes.
    KXWindowedFileStream(int handle, uint64_t size, char *window, size_t windowSize);
    ~KXWindowedFileStream() override;

    int ReadRaw(char *buffer, size_t itemsize, uint32_t *count) override;
    int SeekRelative(int64_t offset) override;
    int SeekAbsolute(int64_t offset) override;
    int SeekFromEnd(int64_t offset) override;
    int64_t Tell() override;
    uint64_t GetSize() override;
    bool HasKnownEnd() override;
    bool AtEnd() override;

    // Files larger than this are read through a window.
    static const uint64_t kWindowedAbove = 8u * 1024 * 1024;

private:
    // Fills the window with the bytes from the current position; false
    // when the file could not be read.
    bool Fill();

    int handle;
    uint64_t size;
    char *window;
    size_t windowSize;
    // The file offset of the window's first byte; the window holds
    // [window, readLimit), and the position is readCursor within it.
    uint64_t windowStart = 0;
};

// A writer that can mend bytes it has already written, such as a length
// that goes in front of a section once the section is written.
class KXPatchableWriter : public KXStream {
public:
    // Copies bytes over those written at an offset; KX_STREAM_ERROR when
    // they were not all written yet.
    virtual int Patch(uint32_t offset, const void *bytes, uint32_t count) = 0;
    // The bytes written so far.
    virtual uint32_t GetLength() const = 0;
};

// The growable memory writer: writes append to a buffer the stream owns.
class KXMemoryWriterStream : public KXPatchableWriter {
public:
    ~KXMemoryWriterStream() override;

    int ReadRaw(char *buffer, size_t itemsize, uint32_t *count) override;
    int WriteRaw(const char *bytes, size_t n) override;
    // A writer's position is always its end.
    int SeekRelative(int64_t offset) override;
    int SeekAbsolute(int64_t offset) override;
    int SeekFromEnd(int64_t offset) override;
    int64_t Tell() override;
    uint64_t GetSize() override;
    bool AtEnd() override;

    // Copies bytes over the buffer at an offset within it.
    int Patch(uint32_t offset, const void *bytes, uint32_t count) override;
    // Hands out the buffer shrunk to its length and empties the writer.
    void TakeData(char **bytes, uint32_t *size);
    uint32_t GetLength() const override { return length; }

private:
    char *data = nullptr;
    uint32_t length = 0;
};

// A writer that streams a whole file in one pass through a buffer of fixed
// size (one page block, reused from one writer to the next): the buffer
// goes to the descriptor each time it fills and at Flush and close, so
// that a file of any size takes the same memory and its bytes are copied
// once. A patch lands in the buffer while its bytes are still there, else
// in the file. The descriptor (not owned) is written from offset 0, which
// must be where it stands; like the memory writer it holds at most 4 GB.
// Once a write failed (errno in the engine's error number) every later
// write, patch and flush fails too.
class KXFileWriterStream : public KXPatchableWriter {
public:
    explicit KXFileWriterStream(int handle);
    ~KXFileWriterStream() override;

    int ReadRaw(char *buffer, size_t itemsize, uint32_t *count) override;
    int WriteRaw(const char *bytes, size_t n) override;
    // A writer's position is always its end.
    int SeekRelative(int64_t offset) override;
    int SeekAbsolute(int64_t offset) override;
    int SeekFromEnd(int64_t offset) override;
    int64_t Tell() override;
    uint64_t GetSize() override;
    bool AtEnd() override;
    int Flush() override;
    int Patch(uint32_t offset, const void *bytes, uint32_t count) override;
    uint32_t GetLength() const override { return uint32_t(written + Used()); }

    static constexpr size_t kBufferSize = KXpageblocksize;

private:
    // The bytes in the buffer: up to the write window's cursor, which the
    // small writes move on their own.
    size_t Used() const { return buffer != nullptr ? size_t(writeCursor - buffer) : 0; }
    // Writes the buffer out, empties it and opens the window on it again,
    // never past the 4 GB the writer holds.
    bool Drain();
    // Notes a failed write: the error number, no window and no more writing.
    int Fail();

    int handle;
    char *buffer = nullptr;  // made on the first write
    uint64_t written = 0;    // bytes already in the file
    bool failed = false;
};

// A stream whose read, tell and seeks go to a table of callbacks.
class KXCallbackStream : public KXStream {
public:
    KXCallbackStream(const KXStreamCallbacks *table, void *user);

    int ReadRaw(char *buffer, size_t itemsize, uint32_t *count) override;
    int SeekRelative(int64_t offset) override;
    int SeekAbsolute(int64_t offset) override;
    // The end is not known: nothing moves.
    int SeekFromEnd(int64_t offset) override;
    int64_t Tell() override;
    // Never at its end by position; a short read sets KX_STREAM_AT_END.
    bool AtEnd() override;

private:
    const KXStreamCallbacks *callbacks;
    void *user;
};

// The standard streams, made at start-up. The standard-input stream is also
// the sink: writes to it succeed and do nothing.
extern KXStream *KXstdinstream;
extern KXStream *KXstdoutstream;
extern KXStream *KXstderrstream;
void KXStandardStreamsOpen();
void KXStandardStreamsClose();

// A file stream over an open descriptor, which the stream then owns; the
// pipe flag is set for pipes and sockets.
KXStream *KXStreamCreateFile(int handle);
// A reader over the whole of a regular file, read into memory, or through
// a window (KXWindowedFileStream) when larger than
// KXWindowedFileStream::kWindowedAbove; or null (the descriptor untouched,
// and still the caller's in any case).
KXStream *KXStreamCreateMapped(int handle);
// A reader over bytes it does not own.
KXStream *KXStreamOpenMemory(const KXStringRef &bytes);
KXStream *KXStreamCreateMemoryWriter();
KXStream *KXStreamCreateCallbacks(const KXStreamCallbacks *table, void *user);

// For a growable writer: hands out its buffer shrunk to the length (release
// with KXMemoryDeallocate) and the length, KX_STREAM_DONE. For any other
// stream: null and 0, KX_STREAM_ERROR, the stream closed all the same.
int KXStreamCloseTakeData(KXStream **stream, char **bytes, uint32_t *length);

// A writer through a fixed buffer into the descriptor (not owned), which
// stands at the start of an empty file.
KXStream *KXStreamCreateFileWriter(int handle);

bool KXStreamIsMemoryWriter(KXStream *stream);
uint32_t KXStreamGetMemoryLength(KXStream *stream);
// For a writer that can mend what it wrote (the growable writer, the file
// writer): true, with the bytes written so far.
bool KXStreamGetPatchableLength(KXStream *stream, uint32_t *length);
// Copies bytes over those a patchable writer wrote at an offset.
int KXStreamPatchBytes(KXStream *stream, uint32_t offset, const void *bytes, uint32_t count);
// Sets a memory stream's cursor to an address, clamped to its data.
void KXStreamSetMemoryPosition(KXStream *stream, const char *position);
// For a reader over memory (a mapped file too): its bytes from the cursor
// to the end, for a caller to parse in place and then move the cursor
// with KXStreamSetMemoryPosition. False for other kinds, and while reads
// are refused.
bool KXStreamGetMemoryWindow(KXStream *stream, const char **at, uint64_t *left);

#endif
