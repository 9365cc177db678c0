// The platform half of the engine's byte stream: the stream record, its
// constructors over files, memory and callbacks, and the raw read, write,
// seek, tell and close operations that the foundation's buffered readers and
// writers are built on.
//
// Status values of the raw operations: 0 done, 2 error, 3 short read (fewer
// items than asked; the count says how many).
#ifndef KX_SERVICES_STREAM_H
#define KX_SERVICES_STREAM_H

#include "foundation/fnd_memory.h"

#include <cstddef>
#include <cstdint>

// The operations of a callback stream; a missing entry makes its operation
// fail with status 2.
struct KXStreamCallbacks {
    int (*read)(void *user, void *buffer, uint32_t count, uint32_t *got);
    int64_t (*tell)(void *user);
    int (*seekabsolute)(void *user, int64_t offset);
    int (*seekrelative)(void *user, int64_t offset);
};

enum : uint16_t {
    KX_STREAM_WRITTEN = 1,      // written to
    KX_STREAM_REPOSITIONED = 2, // moved by a seek
    KX_STREAM_AT_END = 4,       // end reached
    KX_STREAM_MEMORY = 8,
    KX_STREAM_GROWABLE = 16,    // growable memory writer
    KX_STREAM_CALLBACKS = 32,
};

struct KXStream {
    // The file, pipe or device; -1 for memory and callback streams.
    int handle = -1;
    // First byte of a memory stream's data (a borrowed range, a growable
    // buffer or a mapped view); for a callback stream the user data.
    char *base = nullptr;
    // Bytes of data from base.
    uint32_t length = 0;
    // Next byte to read of a memory stream, between base and base + length.
    char *cursor = nullptr;
    // The view at base is a mapped file.
    bool mapped = false;
    // One byte pushed back on a file or pipe stream (0-255), -1 when none.
    int32_t lookahead = -1;
    // The handle is a pipe or socket: reads take only what is available.
    uint8_t pipe = 0;
    // The handle is a serial port: writes give up after two seconds.
    uint8_t serial = 0;
    uint16_t flags = 0;
    // The operations of a callback stream.
    const KXStreamCallbacks *callbacks = nullptr;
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
// A reader over bytes it does not own.
KXStream *KXStreamOpenMemory(const KXStringRef &bytes);
KXStream *KXStreamCreateMemoryWriter();
KXStream *KXStreamCreateCallbacks(const KXStreamCallbacks *table, void *user);

// Closes the stream (unmapping a mapped view, closing the handle of a file
// kind), frees it and sets the caller's pointer to null; 0.
int KXStreamClose(KXStream **stream);
// For a growable writer: hands out its buffer shrunk to the length (release
// with KXMemoryDeallocate) and the length, status 0. For any other stream:
// null and 0, status 2, the stream closed all the same.
int KXStreamCloseTakeData(KXStream **stream, char **bytes, uint32_t *length);

uint64_t KXStreamGetSize(KXStream *stream);
bool KXStreamIsMemoryWriter(KXStream *stream);
uint32_t KXStreamGetMemoryLength(KXStream *stream);
// Copies bytes into a growable writer's buffer at an offset within it.
int KXStreamPatchBytes(KXStream *stream, uint32_t offset, const void *bytes, uint32_t count);
bool KXStreamAtEnd(KXStream *stream);

int KXStreamReadRaw(void *buffer, size_t itemsize, uint32_t *count, KXStream *stream);
int KXStreamWriteRaw(const void *buffer, size_t itemsize, size_t count, KXStream *stream);

int KXStreamSeekRelative(KXStream *stream, int64_t offset);
int KXStreamSeekAbsolute(KXStream *stream, int64_t offset);
int KXStreamSeekFromEnd(KXStream *stream, int64_t offset);
int64_t KXStreamTell(KXStream *stream);
// Sets a memory stream's cursor to an address, clamped to its data.
void KXStreamSetMemoryPosition(KXStream *stream, const char *position);
int KXStreamUngetByte(uint8_t byte, KXStream *stream);
// Reads the file position and sets it again to the same place.
int KXStreamSyncPosition(KXStream *stream);
// Cuts a file at its current position.
int KXStreamTruncate(KXStream *stream);

#endif
