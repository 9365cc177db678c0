/*
 * Implements byte streams over descriptors, memory ranges, large files, growing buffers and
 * callback tables behind one set of read, write, seek and tell operations. Reads take an item size
 * and a count, lower the count to the whole items delivered, and answer done, short or error.
 * Memory and windowed readers move a cursor through a range of bytes ahead of them, while the
 * descriptor stream reads directly and keeps at most one pushed-back byte. Writers collect bytes
 * in a buffer that must be flushed before the descriptor is read, moved or measured, so that file
 * order matches call order. The factory functions near the end choose the kind of stream and
 * settle who owns the descriptor and the memory.
 */
#include "services/svc_stream.h"

#include "foundation/fnd_pageblocks.h"
#include "platform/shim/shim_descriptor.h"
#include "services/svc_runtime.h"
#include "services/svc_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// These stay null until KXStandardStreamsOpen runs. KXFileStream::WriteRaw compares itself with
// the first one to recognise standard input.
KXStream *KXstdinstream = nullptr;
KXStream *KXstdoutstream = nullptr;
KXStream *KXstderrstream = nullptr;

namespace {

// Reads up to n bytes, retrying interrupted and partial reads of a file;
// the bytes read, or -1 with errno set.
ssize_t ReadFully(int fd, char *buffer, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, buffer + done, n - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Bytes that have already arrived are handed over in place of the error, so the caller
            // sees a short read and not a failure.
            if (done > 0)
                return ssize_t(done);
            return -1;
        }
        if (got == 0)
            break;
        done += size_t(got);
    }
    return ssize_t(done);
}

// Reads are refused while the interpreter has an out-of-memory error
// pending.
bool ReadRefused()
{
    return KXServicesOutOfMemoryPending();
}

// Ends a read of *count items of which `done` bytes arrived: the count is
// lowered to whole items, and a short read marks the end.
int FinishRead(KXStream *stream, size_t itemsize, uint32_t *count, size_t done, size_t wanted)
{
    *count = uint32_t(done / itemsize);
    // The count is set before this test, so it is right for short reads too. With 4-byte items, 18
    // of 40 wanted bytes give a count of 4 and a short status; the two odd bytes lie in the
    // caller's buffer but are not counted. The item size must not be zero, since it is the
    // divisor.
    if (done < wanted) {
        stream->flags |= KX_STREAM_AT_END;
        return KX_STREAM_SHORT;
    }
    // A complete read clears an end mark left by an earlier one, for instance when the file has
    // grown in the meantime.
    stream->flags &= uint16_t(~KX_STREAM_AT_END);
    return KX_STREAM_DONE;
}

} // namespace

// ---- files, pipes and devices ---------------------------------------------------

KXFileStream::KXFileStream(int handle) : handle(handle)
{
}

// Writes out what is pending before the buffer and the descriptor go. A failure of this last flush
// reaches nobody, so a caller who needs the result must call Flush first. The buffer goes back the
// way it was obtained, and a descriptor that is not owned stays open.
KXFileStream::~KXFileStream()
{
    Flush();
    if (pendingInPageBlock)
        KXPageBlockRelease(pending, pendingCapacity);
    else
        delete[] pending;
    if (owned && handle >= 0)
        close(handle);
}

int KXFileStream::ReadRaw(char *buffer, size_t itemsize, uint32_t *count)
{
    if (ReadRefused())
        return KX_STREAM_ERROR;
    // Pending writes belong before the position the read starts from. Reading first would take the
    // wrong bytes and later put the pending ones in the wrong place.
    if (Flush() != KX_STREAM_DONE) {
        *count = 0;
        return KX_STREAM_ERROR;
    }
    if (handle < 0) {
        KXErrnoSet(EBADF);
        *count = 0;
        return KX_STREAM_ERROR;
    }
    if (pipe)
        return ReadPipe(buffer, itemsize, count);
    return ReadFile(buffer, itemsize, count);
}

// Delivers the look-ahead byte first; answers how many bytes it put.
size_t KXFileStream::TakeLookahead(char *buffer, size_t wanted)
{
    // The look-ahead is wider than a byte, so that a negative value can mean none while 0 to 255
    // are all valid bytes. A read of zero bytes leaves it in place.
    if (lookahead < 0 || wanted == 0)
        return 0;
    buffer[0] = char(uint8_t(lookahead));
    lookahead = -1;
    return 1;
}

int KXFileStream::ReadFile(char *buffer, size_t itemsize, uint32_t *count)
{
    size_t wanted = itemsize * *count;
    size_t done = TakeLookahead(buffer, wanted);
    // When the pushed-back byte was all that was wanted, the remaining length is zero and the
    // descriptor is not touched.
    ssize_t got = ReadFully(handle, buffer + done, wanted - done);
    if (got < 0) {
        KXErrnoSet(errno);
        *count = uint32_t(done / itemsize);
        return KX_STREAM_ERROR;
    }
    return FinishRead(this, itemsize, count, done + size_t(got), wanted);
}

// A pipe read never blocks: it takes whole items of what is available.
int KXFileStream::ReadPipe(char *buffer, size_t itemsize, uint32_t *count)
{
    int available = 0;
    // Asks how many bytes are waiting, so that the reads below can be limited to them.
    if (ioctl(handle, FIONREAD, &available) != 0) {
        KXErrnoSet(errno);
        *count = 0;
        return KX_STREAM_ERROR;
    }
    size_t held = lookahead >= 0 ? 1 : 0;
    if (available == 0) {
        // Nothing waiting: either the writer is still there, or it is gone.
        struct pollfd ready = {handle, POLLIN, 0};
        // A descriptor that reports itself readable or hung up while no bytes were counted is
        // taken as the end. The zero timeout keeps the question from waiting. A pushed-back byte
        // holds the end back, because there is still something to deliver.
        if (held == 0 && poll(&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP)) != 0) {
            *count = 0;
            flags |= KX_STREAM_AT_END;
            return KX_STREAM_SHORT;
        }
    }
    // The pushed-back byte counts towards the items. With one byte held, 6 available and 4-byte
    // items, 7 / 4 gives one item, and the other 3 bytes stay in the pipe for a later read.
    size_t items = (held + size_t(available)) / itemsize;
    if (items > *count)
        items = *count;
    // Too few bytes for one item is no end: the answer is done with a count of zero, and the
    // pushed-back byte and the waiting bytes are left untouched. Callers must tell this from the
    // short status, which means that the writer is gone.
    if (items == 0) {
        *count = 0;
        return KX_STREAM_DONE;
    }
    size_t wanted = items * itemsize;
    size_t done = TakeLookahead(buffer, wanted);
    while (done < wanted) {
        ssize_t got = read(handle, buffer + done, wanted - done);
        // The signed result is tested before errno, which means something only after a failed
        // call.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            *count = uint32_t(done / itemsize);
            if (got == 0) {
                flags |= KX_STREAM_AT_END;
                return KX_STREAM_SHORT;
            }
            KXErrnoSet(errno);
            return KX_STREAM_ERROR;
        }
        done += size_t(got);
    }
    *count = uint32_t(items);
    return KX_STREAM_DONE;
}

// Whether writes collect in the buffer: regular files the stream owns and
// may write.
bool KXFileStream::Buffers()
{
    // A negative value means not yet asked. The answer is worked out once, at the first write, and
    // then kept, so the owned, pipe and serial marks must have their final values before anything
    // is written.
    if (regularFile < 0) {
        struct stat status;
        int mode = fcntl(handle, F_GETFL);
        regularFile = owned && !pipe && !serial && mode >= 0 && (mode & O_ACCMODE) != O_RDONLY &&
                              fstat(handle, &status) == 0 && S_ISREG(status.st_mode)
                          ? 1
                          : 0;
    }
    return regularFile == 1;
}

int KXFileStream::WriteRaw(const char *bytes, size_t n)
{
    // Writes to standard input are dropped and reported as successful.
    if (this == KXstdinstream)
        return KX_STREAM_DONE;
    if (handle < 0)
        return KX_STREAM_ERROR;
    flags |= KX_STREAM_WRITTEN;
    // Only writes smaller than the whole buffer are collected. Larger ones go straight to the
    // descriptor further down, which saves a copy.
    if (Buffers() && n < pendingCapacity) {
        // Flushing first keeps a small write in one piece. If the capacity were 4096, with 4000
        // bytes pending and 200 to add, the 4000 would go out and the 200 would start the buffer
        // again.
        if (pendingLength + n > pendingCapacity) {
            if (Flush() != KX_STREAM_DONE)
                return KX_STREAM_ERROR;
            // A full first buffer: a page block follows, when it can be had.
            if (!pendingInPageBlock) {
                // The flush has just emptied the buffer, so the old one can be replaced without
                // copying anything. If no page block is to be had, the first buffer stays in use
                // and the change is tried again at the next overflow.
                char *larger = static_cast<char *>(KXPageBlockAcquire(kLargestWriteBufferSize));
                if (larger != nullptr) {
                    delete[] pending;
                    pending = larger;
                    pendingCapacity = kLargestWriteBufferSize;
                    pendingInPageBlock = true;
                }
            }
        }
        // The first buffer is made only when something is to be collected, so streams that are
        // just read never allocate one.
        if (pending == nullptr) {
            pending = new (std::nothrow) char[pendingCapacity];
            if (pending == nullptr)
                return KX_STREAM_ERROR;
        }
        std::memcpy(pending + pendingLength, bytes, n);
        pendingLength += n;
        return KX_STREAM_DONE;
    }
    // Earlier small writes must reach the descriptor before this one, or the bytes would change
    // order.
    if (Flush() != KX_STREAM_DONE)
        return KX_STREAM_ERROR;
    if (!KXDescriptorWriteAll(handle, bytes, n, WriteTimeout())) {
        KXErrnoSet(errno);
        return KX_STREAM_ERROR;
    }
    return KX_STREAM_DONE;
}

int KXFileStream::Flush()
{
    if (pendingLength == 0)
        return KX_STREAM_DONE;
    // The length is kept aside because the member is cleared before the write, whose outcome must
    // not bring the bytes back.
    size_t n = pendingLength;
    // What could not be written is dropped: the failure is reported once.
    pendingLength = 0;
    if (!KXDescriptorWriteAll(handle, pending, n, WriteTimeout())) {
        KXErrnoSet(errno);
        return KX_STREAM_ERROR;
    }
    return KX_STREAM_DONE;
}

int KXFileStream::Seek(int64_t offset, int whence)
{
    // The flush moves the descriptor past the pending bytes, so a relative seek then counts from
    // where the caller believes the position is.
    if (handle < 0 || Flush() != KX_STREAM_DONE)
        return KX_STREAM_ERROR;
    if (lseek(handle, off_t(offset), whence) < 0) {
        KXErrnoSet(errno);
        return KX_STREAM_ERROR;
    }
    // A position set by hand discards the pushed-back byte and the end mark.
    lookahead = -1;
    flags &= uint16_t(~KX_STREAM_AT_END);
    flags |= KX_STREAM_REPOSITIONED;
    return KX_STREAM_DONE;
}

int KXFileStream::SeekRelative(int64_t offset)
{
    // The file position is one past a pushed-back byte.
    if (lookahead >= 0)
        offset -= 1;
    // With the descriptor at 10 and a byte pushed back, the caller stands at 9. A step of 2
    // becomes a step of 1 and lands on 11, which is 9 + 2.
    return Seek(offset, SEEK_CUR);
}

int KXFileStream::SeekAbsolute(int64_t offset)
{
    return Seek(offset, SEEK_SET);
}

int KXFileStream::SeekFromEnd(int64_t offset)
{
    return Seek(offset, SEEK_END);
}

int64_t KXFileStream::Tell()
{
    // Descriptors that cannot seek, such as pipes, answer 0 here. Otherwise a descriptor at 100
    // with 20 pending bytes tells 120, without a flush.
    off_t position = lseek(handle, 0, SEEK_CUR);
    if (position < 0)
        return 0;
    // A pushed-back byte has not been read as far as the caller is concerned;
    // bytes waiting in the write buffer have been written.
    return int64_t(position) - (lookahead >= 0 ? 1 : 0) + int64_t(pendingLength);
}

uint64_t KXFileStream::GetSize()
{
    // The size comes from the file system, which does not know of pending bytes until they are
    // written.
    if (Flush() != KX_STREAM_DONE)
        return 0;
    struct stat status;
    if (fstat(handle, &status) != 0)
        return 0;
    return uint64_t(status.st_size);
}

bool KXFileStream::HasKnownEnd()
{
    struct stat status;
    return !pipe && !serial && handle >= 0 && fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
}

bool KXFileStream::AtEnd()
{
    // The end is known only after a read has run into it: reading exactly the last byte of a file
    // leaves the mark clear, and the next read sets it.
    return (flags & KX_STREAM_AT_END) != 0;
}

int KXFileStream::UngetByte(uint8_t byte)
{
    // There is room for one byte, so a second push-back without a read or seek between them fails.
    if (lookahead >= 0 || Flush() != KX_STREAM_DONE)
        return KX_STREAM_ERROR;
    lookahead = byte;
    // With a byte to deliver again, the stream is no longer at its end.
    flags &= uint16_t(~KX_STREAM_AT_END);
    return KX_STREAM_DONE;
}

int KXFileStream::SyncPosition()
{
    if (handle < 0 || Flush() != KX_STREAM_DONE)
        return KX_STREAM_ERROR;
    off_t position = lseek(handle, 0, SEEK_CUR);
    // Seeking to the present position moves nothing. What the call achieves is the flush, and a
    // failure when the descriptor cannot seek.
    if (position < 0 || lseek(handle, position, SEEK_SET) < 0) {
        KXErrnoSet(errno);
        return KX_STREAM_ERROR;
    }
    return KX_STREAM_DONE;
}

int KXFileStream::Truncate()
{
    if (handle < 0 || Flush() != KX_STREAM_DONE)
        return KX_STREAM_ERROR;
    // The position is taken after the flush, so bytes that were pending lie before the cut and are
    // kept.
    off_t position = lseek(handle, 0, SEEK_CUR);
    if (position < 0 || ftruncate(handle, position) != 0) {
        KXErrnoSet(errno);
        return KX_STREAM_ERROR;
    }
    return KX_STREAM_DONE;
}

// ---- memory ranges and mapped files ---------------------------------------------

KXMemoryStream::KXMemoryStream(const char *data, uint32_t size)
    : base(data), length(data != nullptr ? size : 0)
{
    // The window over the bytes ahead is the stream's own position.
    readCursor = data;
    // A null range becomes an empty one, whatever size was given with it, so both ends of the
    // window are null.
    readLimit = data != nullptr ? data + length : nullptr;
}

int KXMemoryStream::ReadRaw(char *buffer, size_t itemsize, uint32_t *count)
{
    if (ReadRefused())
        return KX_STREAM_ERROR;
    // A cursor past the end counts as nothing remaining, since the subtraction would otherwise
    // wrap to a huge size.
    size_t remaining = readCursor <= base + length ? size_t(base + length - readCursor) : 0;
    int status = KX_STREAM_DONE;
    uint64_t wanted = uint64_t(itemsize) * *count;
    // Records are read a value at a time: the common sizes are copied
    // without a library call.
    if (wanted <= remaining && wanted <= 4) {
        // The constant sizes let the compiler turn the copy into plain moves. The default case
        // takes lengths 0 and 3.
        switch (wanted) {
        case 1:
            buffer[0] = readCursor[0];
            break;
        case 2:
            std::memcpy(buffer, readCursor, 2);
            break;
        case 4:
            std::memcpy(buffer, readCursor, 4);
            break;
        default:
            std::memcpy(buffer, readCursor, size_t(wanted));
            break;
        }
        readCursor += wanted;
        return KX_STREAM_DONE;
    }
    // Unlike a file read, a short read here leaves the odd bytes unread. With 10 bytes remaining
    // and three 4-byte items wanted, the count becomes 2, the cursor moves by 8, and 2 bytes stay
    // ahead of it.
    if (remaining < wanted) {
        *count = uint32_t(remaining / itemsize);
        status = KX_STREAM_SHORT;
    }
    // Uses the count as lowered above, so the copy cannot pass the end of the range.
    size_t bytes = itemsize * *count;
    if (bytes > 0)
        std::memcpy(buffer, readCursor, bytes);
    readCursor += bytes;
    return status;
}

// All seeks end here and always succeed, because the target is clamped to the range: in 100 bytes,
// a seek to 150 lands on 100 and one to -5 on 0. The offset just past the last byte is a valid
// position.
int KXMemoryStream::MoveTo(int64_t offset)
{
    if (offset < 0)
        offset = 0;
    if (offset > int64_t(length))
        offset = length;
    readCursor = base + offset;
    flags |= KX_STREAM_REPOSITIONED;
    return KX_STREAM_DONE;
}

int KXMemoryStream::SeekRelative(int64_t offset)
{
    return MoveTo(int64_t(readCursor - base) + offset);
}

int KXMemoryStream::SeekAbsolute(int64_t offset)
{
    return MoveTo(offset);
}

int KXMemoryStream::SeekFromEnd(int64_t offset)
{
    return MoveTo(int64_t(length) + offset);
}

int64_t KXMemoryStream::Tell()
{
    return int64_t(readCursor - base);
}

uint64_t KXMemoryStream::GetSize()
{
    return length;
}

bool KXMemoryStream::HasKnownEnd()
{
    return true;
}

bool KXMemoryStream::AtEnd()
{
    return readCursor >= base + length;
}

// Moves the cursor without leaving the repositioned mark that MoveTo sets, by putting the flags
// back afterwards. The pointer should come from this stream's own range, as it is turned into an
// offset from the base and then clamped.
void KXMemoryStream::SetPosition(const char *position)
{
    uint16_t kept = flags;
    MoveTo(int64_t(position - base));
    flags = kept;
}

KXMappedStream::KXMappedStream(void *view, uint32_t size, Holder kind, size_t block)
    : KXMemoryStream(static_cast<const char *>(view), size), holder(kind), blockSize(block)
{
}

// The stream owns its bytes, and the holder says how they were obtained. A page block must go back
// with the rounded size it was acquired with, which can exceed the length of the data.
KXMappedStream::~KXMappedStream()
{
    char *bytes = const_cast<char *>(base);
    switch (holder) {
    case kPageBlock:
        KXPageBlockRelease(bytes, blockSize);
        break;
    case kHeapBlock:
        delete[] bytes;
        break;
    }
}

// ---- large files read through a window -------------------------------------------

KXWindowedFileStream::KXWindowedFileStream(int handle, uint64_t size, char *window, size_t windowSize)
    : handle(handle), size(size), window(window), windowSize(windowSize)
{
    // An empty window at the start: the first read fills it.
    readCursor = readLimit = window;
}

// Both the window and the descriptor belong to the stream, which is why CreateWindowed gives it a
// duplicate.
KXWindowedFileStream::~KXWindowedFileStream()
{
    KXPageBlockRelease(window, windowSize);
    close(handle);
}

bool KXWindowedFileStream::Fill()
{
    // The position must be read before the cursor is reset, because Tell adds the cursor's
    // distance into the window to the window's start. With the window at 0 and the cursor 65536
    // bytes in, the new window starts at 65536.
    windowStart = uint64_t(Tell());
    // The window is emptied before any reading, so after a failed read it holds no stale bytes and
    // the position is still right.
    readCursor = readLimit = window;
    // The file as it was when opened: bytes it has gained since are not read.
    size_t fill = size_t(std::min<uint64_t>(windowSize, size - std::min(size, windowStart)));
    size_t got = 0;
    while (got < fill) {
        // Reading at a given offset leaves the file position alone, which a duplicated descriptor
        // shares with the one the caller kept.
        ssize_t n = pread(handle, window + got, fill - got, off_t(windowStart + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // The file has become shorter than it was when opened; the window keeps what was found.
        if (n == 0)
            break;
        got += size_t(n);
    }
    readLimit = window + got;
    return true;
}

int KXWindowedFileStream::ReadRaw(char *buffer, size_t itemsize, uint32_t *count)
{
    if (ReadRefused())
        return KX_STREAM_ERROR;
    size_t wanted = itemsize * *count;
    size_t done = 0;
    while (done < wanted) {
        if (readCursor == readLimit) {
            // An empty window where the position is.
            windowStart = uint64_t(Tell());
            readCursor = readLimit = window;
            // What is left of a long read goes straight to the caller.
            if (wanted - done >= windowSize) {
                uint64_t left = size - std::min(size, windowStart);
                ssize_t n = pread(handle, buffer + done, size_t(std::min<uint64_t>(wanted - done, left)),
                                  off_t(windowStart));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return KX_STREAM_ERROR;
                if (n == 0)
                    break;
                // The window is empty here, so its start alone is the stream's position and has to
                // advance with the bytes read.
                windowStart += uint64_t(n);
                done += size_t(n);
                continue;
            }
            if (!Fill())
                return KX_STREAM_ERROR;
            // A fill that brings nothing means the end of the file, and the loop would not finish
            // without this test.
            if (readCursor == readLimit)
                break;
        }
        size_t step = std::min(wanted - done, size_t(readLimit - readCursor));
        std::memcpy(buffer + done, readCursor, step);
        readCursor += step;
        done += step;
    }
    return FinishRead(this, itemsize, count, done, wanted);
}

int KXWindowedFileStream::SeekAbsolute(int64_t offset)
{
    // Clamped to the file, as a reader over memory does.
    uint64_t target = offset < 0 ? 0 : std::min(uint64_t(offset), size);
    flags |= KX_STREAM_REPOSITIONED;
    // The window's end counts as inside: the cursor then meets the limit, and the next read fills
    // a new window from there.
    if (target >= windowStart && target - windowStart <= uint64_t(readLimit - window)) {
        readCursor = window + (target - windowStart);
        return KX_STREAM_DONE;
    }
    // Nothing is read yet. The empty window only records the position, so several seeks in a row
    // cost no file access.
    windowStart = target;
    readCursor = readLimit = window;
    return KX_STREAM_DONE;
}

int KXWindowedFileStream::SeekRelative(int64_t offset)
{
    // A step inside the window (a byte pushed back, a field skipped) moves
    // the cursor alone.
    size_t behind = size_t(readCursor - window), ahead = size_t(readLimit - readCursor);
    // Each direction is compared with its own side of the cursor. With 5 bytes behind and 20
    // ahead, steps from -5 to 20 stay in the window, while a step of 21 goes through SeekAbsolute.
    if (offset < 0 ? uint64_t(-offset) <= behind : uint64_t(offset) <= ahead) {
        readCursor += offset;
        flags |= KX_STREAM_REPOSITIONED;
        return KX_STREAM_DONE;
    }
    return SeekAbsolute(Tell() + offset);
}

int KXWindowedFileStream::SeekFromEnd(int64_t offset)
{
    return SeekAbsolute(int64_t(size) + offset);
}

int64_t KXWindowedFileStream::Tell()
{
    return int64_t(windowStart + uint64_t(readCursor - window));
}

uint64_t KXWindowedFileStream::GetSize()
{
    return size;
}

bool KXWindowedFileStream::HasKnownEnd()
{
    return true;
}

bool KXWindowedFileStream::AtEnd()
{
    // The answer comes from the position, so it is true as soon as the last byte has been read,
    // without a further short read.
    return uint64_t(Tell()) >= size;
}

// ---- the growable writer ----------------------------------------------------------

KXMemoryWriterStream::~KXMemoryWriterStream()
{
    KXMemoryDeallocate(data);
}

int KXMemoryWriterStream::ReadRaw(char *buffer, size_t itemsize, uint32_t *count)
{
    (void)buffer;
    (void)itemsize;
    (void)count;
    return KX_STREAM_ERROR;
}

int KXMemoryWriterStream::WriteRaw(const char *bytes, size_t n)
{
    if (n > 0)
        flags |= KX_STREAM_WRITTEN;
    // The append works on the data pointer and the length through their addresses, so pointers
    // into the buffer taken earlier may no longer hold after a write.
    return KXBufferAppend(&data, &length, bytes, 1, n);
}

int KXMemoryWriterStream::SeekRelative(int64_t offset)
{
    // The position is fixed at the end of the data. The seeks succeed only where they would not
    // move it; bytes further back are changed through Patch.
    return offset == 0 ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

int KXMemoryWriterStream::SeekAbsolute(int64_t offset)
{
    return offset == int64_t(length) ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

int KXMemoryWriterStream::SeekFromEnd(int64_t offset)
{
    return offset == 0 ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

int64_t KXMemoryWriterStream::Tell()
{
    return length;
}

uint64_t KXMemoryWriterStream::GetSize()
{
    return length;
}

bool KXMemoryWriterStream::AtEnd()
{
    return true;
}

int KXMemoryWriterStream::Patch(uint32_t offset, const void *bytes, uint32_t count)
{
    // Comparing with the space after the offset avoids a sum that could overflow 32 bits. A patch
    // can replace bytes but not lengthen the data.
    if (offset > length || count > length - offset)
        return KX_STREAM_ERROR;
    std::memcpy(data + offset, bytes, count);
    return KX_STREAM_DONE;
}

// Hands the buffer to the caller, who then owns it, trimmed to the length in use where that is
// possible. If the trimming fails, the larger block is handed over as it is.
void KXMemoryWriterStream::TakeData(char **bytes, uint32_t *size)
{
    void *shrunk;
    if (data != nullptr && KXMemoryReallocate(data, length, &shrunk))
        data = static_cast<char *>(shrunk);
    *bytes = data;
    *size = length;
    // Forgetting the buffer keeps the destructor from freeing what the caller now holds, and
    // leaves an empty writer.
    data = nullptr;
    length = 0;
}

// ---- the file writer ----------------------------------------------------------------

KXFileWriterStream::KXFileWriterStream(int handle) : handle(handle) {}

// Releases the buffer alone: nothing is written out and the descriptor is not closed, so bytes
// still waiting must be flushed before this.
KXFileWriterStream::~KXFileWriterStream()
{
    if (buffer != nullptr)
        KXPageBlockRelease(buffer, kBufferSize);
}

int KXFileWriterStream::ReadRaw(char *, size_t, uint32_t *)
{
    return KX_STREAM_ERROR;
}

// Records the first failure only, with a general input/output error when errno holds none. From
// then on writes, flushes and patches are refused, and with both cursors cleared there is no
// window left to append to.
int KXFileWriterStream::Fail()
{
    if (!failed)
        KXErrnoSet(errno != 0 ? errno : EIO);
    failed = true;
    writeCursor = writeLimit = nullptr;
    return KX_STREAM_ERROR;
}

bool KXFileWriterStream::Drain()
{
    size_t used = Used();
    if (used > 0 && !KXDescriptorWriteAll(handle, buffer, used))
        return false;
    written += used;
    writeCursor = buffer;
    // The window shrinks near the 32-bit limit on the total length: with 100 bytes left to that
    // limit it is 100 bytes long, so appending within the window cannot pass it.
    writeLimit = buffer + std::min<uint64_t>(kBufferSize, UINT32_MAX - written);
    return true;
}

int KXFileWriterStream::WriteRaw(const char *bytes, size_t n)
{
    if (failed)
        return KX_STREAM_ERROR;
    // A write that would pass the limit is refused whole, before any of its bytes are taken. The
    // bytes in the buffer count along with those already written.
    if (n > UINT32_MAX - (written + Used())) {
        errno = EFBIG;
        return Fail();
    }
    if (n == 0)
        return KX_STREAM_DONE;
    flags |= KX_STREAM_WRITTEN;
    if (buffer == nullptr) {
        buffer = static_cast<char *>(KXPageBlockAcquire(kBufferSize));
        if (buffer == nullptr) {
            errno = ENOMEM;
            return Fail();
        }
        writeCursor = buffer;
        writeLimit = buffer + std::min<uint64_t>(kBufferSize, UINT32_MAX - written);
    }
    // Fills the buffer, writing it out each time it is full.
    while (!AppendToWindow(bytes, n)) {
        // Takes what fits and writes the full buffer out. With room for 100 bytes and 250 to
        // write, 100 go in, the buffer is drained, and the remaining 150 are tried again.
        size_t step = size_t(writeLimit - writeCursor);
        AppendToWindow(bytes, step);
        bytes += step;
        n -= step;
        if (!Drain())
            return Fail();
    }
    return KX_STREAM_DONE;
}

int KXFileWriterStream::SeekRelative(int64_t offset)
{
    return offset == 0 ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

int KXFileWriterStream::SeekAbsolute(int64_t offset)
{
    // The sign is tested before the conversion, which would turn a negative offset into a very
    // large one.
    return offset >= 0 && uint64_t(offset) == written + Used() ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

int KXFileWriterStream::SeekFromEnd(int64_t offset)
{
    return offset == 0 ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

int64_t KXFileWriterStream::Tell()
{
    return int64_t(written + Used());
}

uint64_t KXFileWriterStream::GetSize()
{
    return written + Used();
}

bool KXFileWriterStream::AtEnd()
{
    return true;
}

int KXFileWriterStream::Flush()
{
    if (failed)
        return KX_STREAM_ERROR;
    return Drain() ? KX_STREAM_DONE : Fail();
}

// Rewrites bytes already accepted, wherever they are now. Offsets count from the start of the
// stream and serve as file offsets as well, so the descriptor must have started at the beginning
// of its file. With 1000 bytes written and 50 in the buffer, 8 bytes at offset 996 become 4
// written to the file and 4 copied to the start of the buffer.
int KXFileWriterStream::Patch(uint32_t offset, const void *bytes, uint32_t count)
{
    uint64_t length = written + Used();
    if (failed || offset > length || count > length - offset)
        return KX_STREAM_ERROR;
    const char *from = static_cast<const char *>(bytes);
    // The part already in the file, then the part still in the buffer.
    while (count > 0 && offset < written) {
        size_t step = size_t(std::min<uint64_t>(count, written - offset));
        // Writing at a given offset does not move the file position, so the next drain still
        // continues at the end.
        ssize_t put = pwrite(handle, from, step, off_t(offset));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return Fail();
        from += put;
        offset += uint32_t(put);
        count -= uint32_t(put);
    }
    if (count > 0)
        std::memcpy(buffer + (offset - written), from, count);
    return KX_STREAM_DONE;
}

// ---- callback tables ------------------------------------------------------------------

KXCallbackStream::KXCallbackStream(const KXStreamCallbacks *table, void *user) : callbacks(table), user(user)
{
}

int KXCallbackStream::ReadRaw(char *buffer, size_t itemsize, uint32_t *count)
{
    if (ReadRefused() || callbacks == nullptr || callbacks->read == nullptr)
        return KX_STREAM_ERROR;
    uint64_t wanted = uint64_t(itemsize) * *count;
    // The callback takes and reports 32-bit lengths, so a larger request is refused instead of
    // being cut.
    if (wanted > UINT32_MAX)
        return KX_STREAM_ERROR;
    uint32_t got = 0;
    int status = callbacks->read(user, buffer, uint32_t(wanted), &got);
    if (status != KX_STREAM_DONE && status != KX_STREAM_SHORT)
        return KX_STREAM_ERROR;
    // A callback that claims more than was asked for is held to the request, so the count never
    // exceeds what the caller's buffer was meant for.
    if (got > wanted)
        got = uint32_t(wanted);
    // The bytes decide the outcome: a callback that answers done but delivers too little still
    // gives a short read and the end mark.
    return FinishRead(this, itemsize, count, got, size_t(wanted));
}

int KXCallbackStream::SeekRelative(int64_t offset)
{
    if (callbacks == nullptr || callbacks->seekrelative == nullptr)
        return KX_STREAM_ERROR;
    return callbacks->seekrelative(user, offset);
}

int KXCallbackStream::SeekAbsolute(int64_t offset)
{
    if (callbacks == nullptr || callbacks->seekabsolute == nullptr)
        return KX_STREAM_ERROR;
    return callbacks->seekabsolute(user, offset);
}

int KXCallbackStream::SeekFromEnd(int64_t offset)
{
    (void)offset;
    return KX_STREAM_DONE;
}

int64_t KXCallbackStream::Tell()
{
    if (callbacks == nullptr || callbacks->tell == nullptr)
        return 0;
    return callbacks->tell(user);
}

bool KXCallbackStream::AtEnd()
{
    return false;
}

namespace {

// A windowed reader over its own copy of the descriptor (the caller keeps
// and closes the one it gave); null when there is no descriptor or window
// to be had.
KXStream *CreateWindowed(int handle, size_t size)
{
    // The duplicate has its own lifetime, so the caller may close the original while the stream
    // goes on reading. It is not inherited by programs the process starts.
    int own = fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    void *window = KXPageBlockAcquire(KXpageblocksize);
    KXStream *stream = nullptr;
    if (window != nullptr)
        stream = new (std::nothrow) KXWindowedFileStream(own, size, static_cast<char *>(window), KXpageblocksize);
    if (stream != nullptr)
        return stream;
    // The stream takes over the window and the descriptor only once it exists, so on failure both
    // are given back here.
    if (window != nullptr)
        KXPageBlockRelease(window, KXpageblocksize);
    close(own);
    return nullptr;
}

}  // namespace

// ---- making streams ---------------------------------------------------------------------

KXStream *KXStreamCreateFile(int handle)
{
    KXFileStream *stream = new (std::nothrow) KXFileStream(handle);
    if (stream == nullptr)
        return nullptr;
    struct stat status;
    // Sockets are treated as pipes: their reads take only what is waiting, and their writes are
    // not buffered.
    if (handle >= 0 && fstat(handle, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        stream->pipe = true;
    return stream;
}

// Gives a reader over a regular file, or null when it is empty, too long for a 32-bit length, or
// cannot be read whole. Up to the window threshold the contents are copied into memory; beyond it
// they are read piece by piece. Either way the caller keeps its descriptor.
KXStream *KXStreamCreateMapped(int handle)
{
    struct stat status;
    if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode))
        return nullptr;
    if (status.st_size <= 0 || uint64_t(status.st_size) > UINT32_MAX)
        return nullptr;
    size_t size = size_t(status.st_size);
    if (uint64_t(size) > KXWindowedFileStream::kWindowedAbove)
        return CreateWindowed(handle, size);
    // Small files take a heap block, larger ones a page block.
    bool paged = size >= KXpageblocksize / 2;
    // If the page block size were 65536, a file of 32768 bytes would take a page block and one of
    // 32767 a heap block. The rounded size is kept because the release needs it.
    size_t blockSize = paged ? KXPageBlockRound(size) : size;
    void *block = paged ? KXPageBlockAcquire(blockSize) : new (std::nothrow) char[size];
    if (block == nullptr)
        return nullptr;
    size_t got = 0;
    while (got < size) {
        // Reads from the start of the file, wherever the descriptor's own position is.
        ssize_t n = pread(handle, static_cast<char *>(block) + got, size - got, off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    KXStream *stream = nullptr;
    KXMappedStream::Holder holder = paged ? KXMappedStream::kPageBlock : KXMappedStream::kHeapBlock;
    // Only a complete copy becomes a stream. A read error, or a file that shrank meanwhile, leaves
    // it null, and the block is then released below.
    if (got == size)
        stream = new (std::nothrow) KXMappedStream(block, uint32_t(size), holder, blockSize);
    if (stream == nullptr && paged)
        KXPageBlockRelease(block, blockSize);
    else if (stream == nullptr)
        delete[] static_cast<char *>(block);
    return stream;
}

void KXStandardStreamsOpen()
{
    // Opening again does nothing while the first stream exists. Otherwise the three pointers would
    // be overwritten and their streams lost.
    if (KXstdinstream != nullptr)
        return;
    KXStream **streams[] = {&KXstdinstream, &KXstdoutstream, &KXstderrstream};
    // Clearing the owned mark also turns write buffering off, so output to these streams goes out
    // at once, even when it is redirected to a file.
    for (int fd = 0; fd < 3; fd++) {
        *streams[fd] = KXStreamCreateFile(fd);
        // The descriptors belong to the process and stay open.
        if (*streams[fd] != nullptr)
            static_cast<KXFileStream *>(*streams[fd])->owned = false;
    }
}

void KXStandardStreamsClose()
{
    KXStreamClose(&KXstdinstream);
    KXStreamClose(&KXstdoutstream);
    KXStreamClose(&KXstderrstream);
}

// The bytes are not copied: they must outlive the stream and stay where they are.
KXStream *KXStreamOpenMemory(const KXStringRef &bytes)
{
    return new (std::nothrow) KXMemoryStream(bytes.data, bytes.length);
}

KXStream *KXStreamCreateMemoryWriter()
{
    return new (std::nothrow) KXMemoryWriterStream;
}

KXStream *KXStreamCreateFileWriter(int handle)
{
    return new (std::nothrow) KXFileWriterStream(handle);
}

KXStream *KXStreamCreateCallbacks(const KXStreamCallbacks *table, void *user)
{
    return new (std::nothrow) KXCallbackStream(table, user);
}

// Closes the stream in either case, and hands over its bytes only if it is a growable writer. Any
// other kind leaves a null pointer, a zero length and an error. On success the caller owns the
// bytes.
int KXStreamCloseTakeData(KXStream **stream, char **bytes, uint32_t *length)
{
    *bytes = nullptr;
    *length = 0;
    KXMemoryWriterStream *writer = dynamic_cast<KXMemoryWriterStream *>(*stream);
    if (writer != nullptr)
        writer->TakeData(bytes, length);
    // Noted before the close, after which the writer must not be used.
    bool taken = writer != nullptr;
    KXStreamClose(stream);
    return taken ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

bool KXStreamIsMemoryWriter(KXStream *stream)
{
    return dynamic_cast<KXMemoryWriterStream *>(stream) != nullptr;
}

uint32_t KXStreamGetMemoryLength(KXStream *stream)
{
    KXMemoryWriterStream *writer = dynamic_cast<KXMemoryWriterStream *>(stream);
    // Other streams answer with their size cut to 32 bits.
    return writer != nullptr ? writer->GetLength() : uint32_t(KXStreamGetSize(stream));
}

bool KXStreamGetPatchableLength(KXStream *stream, uint32_t *length)
{
    KXPatchableWriter *writer = dynamic_cast<KXPatchableWriter *>(stream);
    if (writer == nullptr)
        return false;
    *length = writer->GetLength();
    return true;
}

int KXStreamPatchBytes(KXStream *stream, uint32_t offset, const void *bytes, uint32_t count)
{
    KXPatchableWriter *writer = dynamic_cast<KXPatchableWriter *>(stream);
    // A null stream, or one of another kind, fails the cast and gives an error.
    return writer != nullptr ? writer->Patch(offset, bytes, count) : KX_STREAM_ERROR;
}

void KXStreamSetMemoryPosition(KXStream *stream, const char *position)
{
    KXMemoryStream *memory = dynamic_cast<KXMemoryStream *>(stream);
    if (memory != nullptr)
        memory->SetPosition(position);
}

// Lets a caller read the bytes ahead in place, without a copy. It refuses in the same
// out-of-memory state in which ordinary reads do, so this way round ReadRaw follows the same rule.
// The position does not move; a caller that uses bytes sets it afterwards with
// KXStreamSetMemoryPosition.
bool KXStreamGetMemoryWindow(KXStream *stream, const char **at, uint64_t *left)
{
    KXMemoryStream *memory = dynamic_cast<KXMemoryStream *>(stream);
    if (memory == nullptr || ReadRefused())
        return false;
    *at = memory->GetCursor();
    *left = memory->GetLeft();
    return true;
}
