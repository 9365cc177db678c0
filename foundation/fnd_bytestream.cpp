/*
 * Supplies the answers a stream kind inherits for operations it does not override, and the free
 * functions that callers use in place of the virtual calls. The free functions deal with a missing
 * stream first and then forward to the kind. Block writes try the stream's window and fall back to
 * WriteRaw when the bytes do not fit, while block reads go straight to ReadRaw.
 */
#include "foundation/fnd_bytestream.h"

int KXStream::WriteRaw(const char *bytes, size_t n)
{
    (void)bytes;
    (void)n;
    return KX_STREAM_ERROR;
}

uint64_t KXStream::GetSize()
{
    return 0;
}

bool KXStream::HasKnownEnd()
{
    return false;
}

// The byte itself is ignored: the next read delivers what the data holds at that place. A kind
// that cannot step back has to override this.
int KXStream::UngetByte(uint8_t byte)
{
    (void)byte;
    return SeekRelative(-1);
}

int KXStream::SyncPosition()
{
    return KX_STREAM_ERROR;
}

int KXStream::Truncate()
{
    return KX_STREAM_ERROR;
}

int KXStream::Flush()
{
    return KX_STREAM_DONE;
}

// The count must not be null, as it is read without a test. A request for nothing is done at once
// and leaves the count as it is.
int KXStreamReadRaw(void *buffer, size_t itemsize, uint32_t *count, KXStream *stream)
{
    if (buffer == nullptr || stream == nullptr)
        return KX_STREAM_ERROR;
    if (*count == 0 || itemsize == 0)
        return KX_STREAM_DONE;
    if (uint64_t(itemsize) * *count > SIZE_MAX / 2)
        return KX_STREAM_ERROR;
    return stream->ReadRaw(static_cast<char *>(buffer), itemsize, count);
}

int KXStreamWriteRaw(const void *buffer, size_t itemsize, size_t count, KXStream *stream)
{
    if (stream == nullptr)
        return KX_STREAM_ERROR;
    // Dividing the limit avoids forming a product that could wrap to a small size; the zero test
    // guards the division.
    if (itemsize != 0 && count > SIZE_MAX / itemsize)
        return KX_STREAM_ERROR;
    if (stream->AppendToWindow(buffer, itemsize * count))
        return KX_STREAM_DONE;
    return stream->WriteRaw(static_cast<const char *>(buffer), itemsize * count);
}

int KXStreamSeekRelative(KXStream *stream, int64_t offset)
{
    return stream != nullptr ? stream->SeekRelative(offset) : KX_STREAM_ERROR;
}

int KXStreamSeekAbsolute(KXStream *stream, int64_t offset)
{
    return stream != nullptr ? stream->SeekAbsolute(offset) : KX_STREAM_ERROR;
}

int KXStreamSeekFromEnd(KXStream *stream, int64_t offset)
{
    return stream != nullptr ? stream->SeekFromEnd(offset) : KX_STREAM_ERROR;
}

int64_t KXStreamTell(KXStream *stream)
{
    return stream != nullptr ? stream->Tell() : 0;
}

uint64_t KXStreamGetSize(KXStream *stream)
{
    return stream != nullptr ? stream->GetSize() : 0;
}

bool KXStreamAtEnd(KXStream *stream)
{
    return stream != nullptr ? stream->AtEnd() : true;
}

int KXStreamUngetByte(uint8_t byte, KXStream *stream)
{
    return stream != nullptr ? stream->UngetByte(byte) : KX_STREAM_ERROR;
}

int KXStreamSyncPosition(KXStream *stream)
{
    return stream != nullptr ? stream->SyncPosition() : KX_STREAM_ERROR;
}

int KXStreamTruncate(KXStream *stream)
{
    return stream != nullptr ? stream->Truncate() : KX_STREAM_ERROR;
}

// When the answer is false, *left has not been written.
bool KXStreamGetRemaining(KXStream *stream, uint64_t *left)
{
    if (stream == nullptr || !stream->HasKnownEnd())
        return false;
    uint64_t size = stream->GetSize();
    // A position past the end, or a negative one, counts as nothing left; a plain subtraction
    // would wrap to a huge number.
    int64_t position = stream->Tell();
    *left = (position >= 0 && uint64_t(position) < size) ? size - uint64_t(position) : 0;
    return true;
}

int KXStreamFlush(KXStream *stream)
{
    return stream != nullptr ? stream->Flush() : KX_STREAM_ERROR;
}

int KXStreamClose(KXStream **stream)
{
    // The flush comes first because deleting the stream yields no status. The stream is gone even
    // when the flush fails, so the caller cannot try again.
    int status = *stream != nullptr ? (*stream)->Flush() : KX_STREAM_DONE;
    delete *stream;
    *stream = nullptr;
    return status;
}
