#include "services/svc_stream.h"

#include "services/svc_runtime.h"
#include "services/svc_system.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

KXStream *KXstdinstream = nullptr;
KXStream *KXstdoutstream = nullptr;
KXStream *KXstderrstream = nullptr;

namespace {

bool IsMemoryKind(const KXStream *stream)
{
    return (stream->flags & KX_STREAM_MEMORY) != 0;
}

bool IsCallbackKind(const KXStream *stream)
{
    return (stream->flags & KX_STREAM_CALLBACKS) != 0;
}

bool IsGrowable(const KXStream *stream)
{
    return (stream->flags & KX_STREAM_GROWABLE) != 0;
}

// Memory readers and mapped files read from base .. base + length.
bool HasView(const KXStream *stream)
{
    return !IsCallbackKind(stream) && stream->base != nullptr;
}

void *CallbackUser(const KXStream *stream)
{
    return stream->base;
}

// Moves a memory cursor to base + offset, clamped to the data.
void SetCursorClamped(KXStream *stream, int64_t offset)
{
    if (offset < 0)
        offset = 0;
    if (offset > int64_t(stream->length))
        offset = stream->length;
    stream->cursor = stream->base + offset;
}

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

// Writes all bytes; a serial port gives up when it accepts nothing for two
// seconds. False with errno set when not everything was written.
bool WriteFully(const KXStream *stream, const char *buffer, size_t n)
{
    size_t done = 0;
    while (done < n) {
        if (stream->serial) {
            struct pollfd ready = {stream->handle, POLLOUT, 0};
            int polled = poll(&ready, 1, 2000);
            if (polled == 0) {
                errno = ETIMEDOUT;
                return false;
            }
            if (polled < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
        }
        ssize_t put = write(stream->handle, buffer + done, n - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(put);
    }
    return true;
}

int ReadCallbacks(char *buffer, size_t itemsize, uint32_t *count, KXStream *stream)
{
    if (stream->callbacks == nullptr || stream->callbacks->read == nullptr)
        return 2;
    uint64_t wanted = uint64_t(itemsize) * *count;
    if (wanted > UINT32_MAX)
        return 2;
    uint32_t got = 0;
    int status = stream->callbacks->read(CallbackUser(stream), buffer, uint32_t(wanted), &got);
    if (status != 0 && status != 3)
        return 2;
    if (got > wanted)
        got = uint32_t(wanted);
    *count = uint32_t(got / itemsize);
    if (got < wanted) {
        stream->flags |= KX_STREAM_AT_END;
        return 3;
    }
    stream->flags &= uint16_t(~KX_STREAM_AT_END);
    return 0;
}

int ReadMemory(char *buffer, size_t itemsize, uint32_t *count, KXStream *stream)
{
    size_t remaining = size_t(stream->base + stream->length - stream->cursor);
    if (stream->cursor > stream->base + stream->length)
        remaining = 0;
    int status = 0;
    uint64_t wanted = uint64_t(itemsize) * *count;
    if (remaining < wanted) {
        *count = uint32_t(remaining / itemsize);
        status = 3;
    }
    size_t bytes = itemsize * *count;
    if (bytes > 0)
        std::memcpy(buffer, stream->cursor, bytes);
    stream->cursor += bytes;
    return status;
}

// Delivers the look-ahead byte first; answers how many bytes it put.
size_t TakeLookahead(char *buffer, size_t wanted, KXStream *stream)
{
    if (stream->lookahead < 0 || wanted == 0)
        return 0;
    buffer[0] = char(uint8_t(stream->lookahead));
    stream->lookahead = -1;
    return 1;
}

int ReadFile(char *buffer, size_t itemsize, uint32_t *count, KXStream *stream)
{
    size_t wanted = itemsize * *count;
    size_t done = TakeLookahead(buffer, wanted, stream);
    ssize_t got = ReadFully(stream->handle, buffer + done, wanted - done);
    if (got < 0) {
        KXErrnoSet(errno);
        *count = uint32_t(done / itemsize);
        return 2;
    }
    done += size_t(got);
    *count = uint32_t(done / itemsize);
    if (done < wanted) {
        stream->flags |= KX_STREAM_AT_END;
        return 3;
    }
    stream->flags &= uint16_t(~KX_STREAM_AT_END);
    return 0;
}

// A pipe read never blocks: it takes whole items of what is available.
int ReadPipe(char *buffer, size_t itemsize, uint32_t *count, KXStream *stream)
{
    int available = 0;
    if (ioctl(stream->handle, FIONREAD, &available) != 0) {
        KXErrnoSet(errno);
        *count = 0;
        return 2;
    }
    size_t held = stream->lookahead >= 0 ? 1 : 0;
    if (available == 0) {
        // Nothing waiting: either the writer is still there, or it is gone.
        struct pollfd ready = {stream->handle, POLLIN, 0};
        if (held == 0 && poll(&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP)) != 0) {
            *count = 0;
            stream->flags |= KX_STREAM_AT_END;
            return 3;
        }
    }
    size_t items = (held + size_t(available)) / itemsize;
    if (items > *count)
        items = *count;
    if (items == 0) {
        *count = 0;
        return 0;
    }
    size_t wanted = items * itemsize;
    size_t done = TakeLookahead(buffer, wanted, stream);
    while (done < wanted) {
        ssize_t got = read(stream->handle, buffer + done, wanted - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            *count = uint32_t(done / itemsize);
            if (got == 0) {
                stream->flags |= KX_STREAM_AT_END;
                return 3;
            }
            KXErrnoSet(errno);
            return 2;
        }
        done += size_t(got);
    }
    *count = uint32_t(items);
    return 0;
}

KXStream *NewStream()
{
    return new (std::nothrow) KXStream;
}

} // namespace

KXStream *KXStreamCreateFile(int handle)
{
    KXStream *stream = NewStream();
    if (stream == nullptr)
        return nullptr;
    stream->handle = handle;
    struct stat status;
    if (handle >= 0 && fstat(handle, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        stream->pipe = 1;
    return stream;
}

void KXStandardStreamsOpen()
{
    if (KXstdinstream != nullptr)
        return;
    KXstdinstream = KXStreamCreateFile(STDIN_FILENO);
    KXstdoutstream = KXStreamCreateFile(STDOUT_FILENO);
    KXstderrstream = KXStreamCreateFile(STDERR_FILENO);
}

void KXStandardStreamsClose()
{
    // The descriptors stay open: they belong to the process.
    delete KXstdinstream;
    delete KXstdoutstream;
    delete KXstderrstream;
    KXstdinstream = KXstdoutstream = KXstderrstream = nullptr;
}

KXStream *KXStreamOpenMemory(const KXStringRef &bytes)
{
    KXStream *stream = NewStream();
    if (stream == nullptr)
        return nullptr;
    stream->base = const_cast<char *>(bytes.data);
    stream->length = bytes.data != nullptr ? bytes.length : 0;
    stream->cursor = stream->base;
    stream->flags = KX_STREAM_MEMORY;
    return stream;
}

KXStream *KXStreamCreateMemoryWriter()
{
    KXStream *stream = NewStream();
    if (stream == nullptr)
        return nullptr;
    stream->flags = KX_STREAM_MEMORY | KX_STREAM_GROWABLE;
    return stream;
}

KXStream *KXStreamCreateCallbacks(const KXStreamCallbacks *table, void *user)
{
    KXStream *stream = NewStream();
    if (stream == nullptr)
        return nullptr;
    stream->base = static_cast<char *>(user);
    stream->callbacks = table;
    stream->flags = KX_STREAM_MEMORY | KX_STREAM_CALLBACKS;
    return stream;
}

int KXStreamClose(KXStream **stream)
{
    KXStream *s = *stream;
    if (s == nullptr)
        return 0;
    if (s->mapped)
        munmap(s->base, s->length);
    if (IsGrowable(s))
        KXMemoryDeallocate(s->base);
    if (!IsMemoryKind(s) && s->handle >= 0)
        close(s->handle);
    delete s;
    *stream = nullptr;
    return 0;
}

int KXStreamCloseTakeData(KXStream **stream, char **bytes, uint32_t *length)
{
    KXStream *s = *stream;
    *bytes = nullptr;
    *length = 0;
    if (s == nullptr)
        return 2;
    if (!IsGrowable(s)) {
        KXStreamClose(stream);
        return 2;
    }
    char *data = s->base;
    uint32_t size = s->length;
    void *shrunk;
    if (data != nullptr && KXMemoryReallocate(data, size, &shrunk))
        data = static_cast<char *>(shrunk);
    *bytes = data;
    *length = size;
    delete s;
    *stream = nullptr;
    return 0;
}

uint64_t KXStreamGetSize(KXStream *stream)
{
    if (stream == nullptr || IsCallbackKind(stream))
        return 0;
    if (IsMemoryKind(stream) || stream->mapped)
        return stream->length;
    struct stat status;
    if (fstat(stream->handle, &status) != 0)
        return 0;
    return uint64_t(status.st_size);
}

bool KXStreamIsMemoryWriter(KXStream *stream)
{
    return stream != nullptr && (stream->flags & (KX_STREAM_MEMORY | KX_STREAM_GROWABLE)) != 0;
}

uint32_t KXStreamGetMemoryLength(KXStream *stream)
{
    return stream != nullptr ? stream->length : 0;
}

int KXStreamPatchBytes(KXStream *stream, uint32_t offset, const void *bytes, uint32_t count)
{
    if (stream == nullptr || !IsGrowable(stream))
        return 2;
    if (offset > stream->length || count > stream->length - offset)
        return 2;
    std::memcpy(stream->base + offset, bytes, count);
    return 0;
}

bool KXStreamAtEnd(KXStream *stream)
{
    if (stream == nullptr)
        return true;
    if (HasView(stream))
        return stream->cursor >= stream->base + stream->length;
    if (IsCallbackKind(stream))
        return false;
    return (stream->flags & KX_STREAM_AT_END) != 0;
}

int KXStreamReadRaw(void *buffer, size_t itemsize, uint32_t *count, KXStream *stream)
{
    if (KXServicesOutOfMemoryPending() || buffer == nullptr || stream == nullptr || IsGrowable(stream))
        return 2;
    if (*count == 0 || itemsize == 0)
        return 0;
    if (uint64_t(itemsize) * *count > SIZE_MAX / 2)
        return 2;
    char *bytes = static_cast<char *>(buffer);
    if (IsCallbackKind(stream))
        return ReadCallbacks(bytes, itemsize, count, stream);
    if (HasView(stream) || IsMemoryKind(stream))
        return ReadMemory(bytes, itemsize, count, stream);
    if (stream->handle < 0) {
        KXErrnoSet(EBADF);
        *count = 0;
        return 2;
    }
    if (stream->pipe)
        return ReadPipe(bytes, itemsize, count, stream);
    return ReadFile(bytes, itemsize, count, stream);
}

int KXStreamWriteRaw(const void *buffer, size_t itemsize, size_t count, KXStream *stream)
{
    if (stream == nullptr)
        return 2;
    if (stream == KXstdinstream)
        return 0;
    if (IsGrowable(stream)) {
        if (count > 0 && itemsize > 0)
            stream->flags |= KX_STREAM_WRITTEN;
        return KXBufferAppend(&stream->base, &stream->length, buffer, itemsize, count);
    }
    if (IsMemoryKind(stream) || stream->mapped || stream->handle < 0)
        return 2;
    if (itemsize != 0 && count > SIZE_MAX / itemsize)
        return 2;
    stream->flags |= KX_STREAM_WRITTEN;
    if (!WriteFully(stream, static_cast<const char *>(buffer), itemsize * count)) {
        KXErrnoSet(errno);
        return 2;
    }
    return 0;
}

namespace {

int SeekFile(KXStream *stream, int64_t offset, int whence)
{
    if (stream->handle < 0)
        return 2;
    if (lseek(stream->handle, off_t(offset), whence) < 0) {
        KXErrnoSet(errno);
        return 2;
    }
    // A position set by hand discards the pushed-back byte and the end mark.
    stream->lookahead = -1;
    stream->flags &= uint16_t(~KX_STREAM_AT_END);
    stream->flags |= KX_STREAM_REPOSITIONED;
    return 0;
}

} // namespace

int KXStreamSeekRelative(KXStream *stream, int64_t offset)
{
    if (stream == nullptr)
        return 2;
    if (IsCallbackKind(stream)) {
        if (stream->callbacks == nullptr || stream->callbacks->seekrelative == nullptr)
            return 2;
        return stream->callbacks->seekrelative(CallbackUser(stream), offset);
    }
    if (HasView(stream) || IsMemoryKind(stream)) {
        SetCursorClamped(stream, int64_t(stream->cursor - stream->base) + offset);
        stream->flags |= KX_STREAM_REPOSITIONED;
        return 0;
    }
    // The file position is one past a pushed-back byte.
    if (stream->lookahead >= 0)
        offset -= 1;
    return SeekFile(stream, offset, SEEK_CUR);
}

int KXStreamSeekAbsolute(KXStream *stream, int64_t offset)
{
    if (stream == nullptr)
        return 2;
    if (IsCallbackKind(stream)) {
        if (stream->callbacks == nullptr || stream->callbacks->seekabsolute == nullptr)
            return 2;
        return stream->callbacks->seekabsolute(CallbackUser(stream), offset);
    }
    if (HasView(stream) || IsMemoryKind(stream)) {
        SetCursorClamped(stream, offset);
        stream->flags |= KX_STREAM_REPOSITIONED;
        return 0;
    }
    return SeekFile(stream, offset, SEEK_SET);
}

int KXStreamSeekFromEnd(KXStream *stream, int64_t offset)
{
    if (stream == nullptr)
        return 2;
    if (IsCallbackKind(stream))
        return 0;
    if (HasView(stream) || IsMemoryKind(stream)) {
        SetCursorClamped(stream, int64_t(stream->length) + offset);
        stream->flags |= KX_STREAM_REPOSITIONED;
        return 0;
    }
    return SeekFile(stream, offset, SEEK_END);
}

int64_t KXStreamTell(KXStream *stream)
{
    if (stream == nullptr)
        return 0;
    if (IsCallbackKind(stream)) {
        if (stream->callbacks == nullptr || stream->callbacks->tell == nullptr)
            return 0;
        return stream->callbacks->tell(CallbackUser(stream));
    }
    if (HasView(stream) || IsMemoryKind(stream))
        return int64_t(stream->cursor - stream->base);
    off_t position = lseek(stream->handle, 0, SEEK_CUR);
    if (position < 0)
        return 0;
    // A pushed-back byte has not been read as far as the caller is concerned.
    return int64_t(position) - (stream->lookahead >= 0 ? 1 : 0);
}

void KXStreamSetMemoryPosition(KXStream *stream, const char *position)
{
    if (stream == nullptr || !HasView(stream))
        return;
    SetCursorClamped(stream, int64_t(position - stream->base));
}

int KXStreamUngetByte(uint8_t byte, KXStream *stream)
{
    if (stream == nullptr)
        return 2;
    if (HasView(stream) || IsCallbackKind(stream) || IsMemoryKind(stream))
        return KXStreamSeekRelative(stream, -1);
    if (stream->lookahead >= 0)
        return 2;
    stream->lookahead = byte;
    stream->flags &= uint16_t(~KX_STREAM_AT_END);
    return 0;
}

int KXStreamSyncPosition(KXStream *stream)
{
    if (stream == nullptr || stream->handle < 0 || IsMemoryKind(stream))
        return 2;
    off_t position = lseek(stream->handle, 0, SEEK_CUR);
    if (position < 0 || lseek(stream->handle, position, SEEK_SET) < 0) {
        KXErrnoSet(errno);
        return 2;
    }
    return 0;
}

int KXStreamTruncate(KXStream *stream)
{
    if (stream == nullptr || stream->handle < 0 || IsMemoryKind(stream) || stream->mapped)
        return 2;
    off_t position = lseek(stream->handle, 0, SEEK_CUR);
    if (position < 0 || ftruncate(stream->handle, position) != 0) {
        KXErrnoSet(errno);
        return 2;
    }
    return 0;
}
