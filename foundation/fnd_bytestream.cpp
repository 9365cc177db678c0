#include "foundation/fnd_bytestream.h"

int KXStream::WriteRaw(const char *bytes, size_t n)
{
    (void)bytes;
    (void)n;
    return 2;
}

uint64_t KXStream::GetSize()
{
    return 0;
}

bool KXStream::HasKnownEnd()
{
    return false;
}

int KXStream::UngetByte(uint8_t byte)
{
    (void)byte;
    return SeekRelative(-1);
}

int KXStream::SyncPosition()
{
    return 2;
}

int KXStream::Truncate()
{
    return 2;
}

int KXStream::Flush()
{
    return 0;
}

int KXStreamReadRaw(void *buffer, size_t itemsize, uint32_t *count, KXStream *stream)
{
    if (buffer == nullptr || stream == nullptr)
        return 2;
    if (*count == 0 || itemsize == 0)
        return 0;
    if (uint64_t(itemsize) * *count > SIZE_MAX / 2)
        return 2;
    return stream->ReadRaw(static_cast<char *>(buffer), itemsize, count);
}

int KXStreamWriteRaw(const void *buffer, size_t itemsize, size_t count, KXStream *stream)
{
    if (stream == nullptr)
        return 2;
    if (itemsize != 0 && count > SIZE_MAX / itemsize)
        return 2;
    return stream->WriteRaw(static_cast<const char *>(buffer), itemsize * count);
}

int KXStreamSeekRelative(KXStream *stream, int64_t offset)
{
    return stream != nullptr ? stream->SeekRelative(offset) : 2;
}

int KXStreamSeekAbsolute(KXStream *stream, int64_t offset)
{
    return stream != nullptr ? stream->SeekAbsolute(offset) : 2;
}

int KXStreamSeekFromEnd(KXStream *stream, int64_t offset)
{
    return stream != nullptr ? stream->SeekFromEnd(offset) : 2;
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
    return stream != nullptr ? stream->UngetByte(byte) : 2;
}

int KXStreamSyncPosition(KXStream *stream)
{
    return stream != nullptr ? stream->SyncPosition() : 2;
}

int KXStreamTruncate(KXStream *stream)
{
    return stream != nullptr ? stream->Truncate() : 2;
}

bool KXStreamGetRemaining(KXStream *stream, uint64_t *left)
{
    if (stream == nullptr || !stream->HasKnownEnd())
        return false;
    uint64_t size = stream->GetSize();
    int64_t position = stream->Tell();
    *left = (position >= 0 && uint64_t(position) < size) ? size - uint64_t(position) : 0;
    return true;
}

int KXStreamFlush(KXStream *stream)
{
    return stream != nullptr ? stream->Flush() : 2;
}

int KXStreamClose(KXStream **stream)
{
    int status = *stream != nullptr ? (*stream)->Flush() : 0;
    delete *stream;
    *stream = nullptr;
    return status;
}
