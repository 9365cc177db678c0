#include "foundation/fnd_stream.h"

#include "foundation/fnd_textslab.h"
#include "foundation/fnd_unicode.h"

#include <cassert>
#include <cstring>
#include <utility>

uint8_t KXreadmacroman = 0;

namespace {

// Text of unknown-size streams is read in pieces of this size, so a wrong
// length costs no more memory than the data that actually arrives.
const uint32_t kReadPiece = 65536;
// The longest block read straight from a stream's window (see ReadBlock).
const uint32_t kWindowBlock = 4096;

// Reads n bytes into a new block of n + extra bytes; the extra bytes are
// zeroed. KX_STREAM_SHORT (and nothing allocated) when the stream is known
// to hold fewer than n bytes.
int ReadBlock(KXStream *stream, uint32_t n, uint32_t extra, char **out)
{
    // A short block the stream's read window holds whole (the texts and
    // records of a stack file read from memory): one copy, without asking
    // the stream where it ends. The block is had before the window is
    // asked, so only a length that small may take this way. (Taking no
    // bytes answers whether the stream offers a window at all.)
    char none;
    if (stream != nullptr && n <= kWindowBlock && stream->TakeFromWindow(&none, 0)) {
        void *block;
        if (!KXMemoryAllocate(size_t(n) + extra, &block))
            return KX_STREAM_ERROR;
        char *data = static_cast<char *>(block);
        if (stream->TakeFromWindow(data, n)) {
            std::memset(data + n, 0, extra);
            *out = data;
            return KX_STREAM_DONE;
        }
        KXMemoryDeallocate(data);
    }
    uint64_t left;
    bool known = KXStreamGetRemaining(stream, &left);
    if (known && n > left)
        return KX_STREAM_SHORT;
    uint64_t capacity = known ? n : (n < kReadPiece ? n : kReadPiece);
    void *block;
    if (!KXMemoryAllocate(size_t(capacity) + extra, &block))
        return KX_STREAM_ERROR;
    char *data = static_cast<char *>(block);
    uint64_t got = 0;
    while (got < n) {
        if (got == capacity) {
            capacity = capacity * 2 < n ? capacity * 2 : n;
            void *grown;
            if (!KXMemoryReallocate(data, size_t(capacity) + extra, &grown)) {
                KXMemoryDeallocate(data);
                return KX_STREAM_ERROR;
            }
            data = static_cast<char *>(grown);
        }
        uint32_t count = uint32_t(capacity - got);
        uint32_t asked = count;
        int status = KXStreamRead(data + got, 1, &count, stream);
        if (status != KX_STREAM_DONE || count != asked) {
            KXMemoryDeallocate(data);
            return status != KX_STREAM_DONE ? status : KX_STREAM_SHORT;
        }
        got += count;
    }
    std::memset(data + n, 0, extra);
    *out = data;
    return KX_STREAM_DONE;
}

// Reads the length prefix; a size other than 1, 2 or 4 reads nothing and
// gives length 0 with KX_STREAM_DONE.
int ReadLength(KXStream *stream, uint8_t lengthsize, uint32_t *length)
{
    *length = 0;
    int status = KX_STREAM_DONE;
    if (lengthsize == 1) {
        uint8_t v;
        status = KXStreamReadUInt8(&v, stream);
        if (status == KX_STREAM_DONE)
            *length = v;
    } else if (lengthsize == 2) {
        uint16_t v;
        status = KXStreamReadUInt16(&v, stream);
        if (status == KX_STREAM_DONE)
            *length = v;
    } else if (lengthsize == 4) {
        status = KXStreamReadUInt32(length, stream);
        if (status != KX_STREAM_DONE)
            *length = 0;
    }
    return status;
}

// The string reader behind every form: wide strings get one more zero byte
// so that they end in a whole NUL unit.
// The stored NUL is read with the text and then overwritten, so the block
// ends in a NUL whatever the stream held there.
void EndStringBlock(char *data, uint32_t total, bool terminator, bool convert, char **text, uint32_t *length)
{
    uint32_t n = terminator ? total - 1 : total;
    data[n] = '\0';
    if (KXreadmacroman != 0 && convert)
        KXTextMacRomanToNative(data, n);
    *text = data;
    *length = n;
}

// The text of a string whose length prefix gave total (not 0).
int ReadStringBody(char **text, uint32_t *length, KXStream *stream, uint32_t total, bool terminator, bool convert,
                   uint32_t extra)
{
    char *data;
    int status = ReadBlock(stream, total, terminator ? extra : extra + 1, &data);
    if (status != KX_STREAM_DONE)
        return status;
    EndStringBlock(data, total, terminator, convert, text, length);
    return KX_STREAM_DONE;
}

// Reads a string's length prefix; an empty string is answered here (no
// text, length 0), so the caller reads a body only when *total is not 0.
int ReadStringLength(KXStream *stream, uint8_t lengthsize, uint32_t *total, char **text, uint32_t *length)
{
    int status = ReadLength(stream, lengthsize, total);
    if (status == KX_STREAM_DONE && *total == 0) {
        *text = nullptr;
        *length = 0;
    }
    return status;
}

int ReadStringBlock(char **text, uint32_t *length, KXStream *stream, uint8_t lengthsize, bool terminator,
                    bool convert, uint32_t extra)
{
    uint32_t total;
    int status = ReadStringLength(stream, lengthsize, &total, text, length);
    if (status != KX_STREAM_DONE || total == 0)
        return status;
    return ReadStringBody(text, length, stream, total, terminator, convert, extra);
}

}  // namespace

int KXStreamRead(void *buffer, size_t itemsize, uint32_t *count, KXStream *stream)
{
    return KXStreamReadRaw(buffer, itemsize, count, stream);
}

int KXStreamWrite(const void *buffer, size_t itemsize, size_t count, KXStream *stream)
{
    return KXStreamWriteRaw(buffer, itemsize, count, stream);
}

// ---- typed values ----------------------------------------------------------

int KXStreamReadValueRaw(void *value, size_t n, KXStream *stream)
{
    uint32_t count = 1;
    return KXStreamRead(value, n, &count, stream);
}

int KXStreamWriteValueRaw(const void *value, size_t n, KXStream *stream)
{
    return KXStreamWrite(value, n, 1, stream);
}

int KXStreamReadDouble(double *value, KXStream *stream)
{
    uint32_t count = 1;
    return KXStreamRead(value, sizeof *value, &count, stream);
}

int KXStreamReadFloat(float *value, KXStream *stream)
{
    uint32_t count = 1;
    return KXStreamRead(value, sizeof *value, &count, stream);
}

int KXStreamReadColor(KXColor *color, KXStream *stream)
{
    int status = KXStreamReadUInt16(&color->red, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt16(&color->green, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt16(&color->blue, stream);
    return status;
}

int KXStreamWriteColor(const KXColor &color, KXStream *stream)
{
    int status = KXStreamWriteUInt16(color.red, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(color.green, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(color.blue, stream);
    return status;
}

int KXStreamReadCompactUInt(uint32_t *value, KXStream *stream)
{
    uint16_t first;
    int status = KXStreamReadUInt16(&first, stream);
    if (status != KX_STREAM_DONE)
        return status;
    if ((first & 0x8000) == 0) {
        *value = first;
        return KX_STREAM_DONE;
    }
    uint16_t second;
    status = KXStreamReadUInt16(&second, stream);
    if (status != KX_STREAM_DONE)
        return status;
    *value = (uint32_t(second) << 15) | (first & 0x7FFF);
    return KX_STREAM_DONE;
}

int KXStreamWriteCompactUInt(uint32_t value, KXStream *stream)
{
    if (value <= 0x3FFF)
        return KXStreamWriteUInt16(uint16_t(value), stream);
    if (value >= 0x80000000u)
        return KX_STREAM_ERROR;
    int status = KXStreamWriteUInt16(uint16_t((value & 0xFFFF) | 0x8000), stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(uint16_t(value >> 15), stream);
    return status;
}

int KXStreamReadExact(void *buffer, uint32_t n, KXStream *stream)
{
    if (n == 0)
        return KX_STREAM_DONE;
    uint32_t count = 1;
    int status = KXStreamRead(buffer, n, &count, stream);
    return (status == KX_STREAM_DONE && count == 1) ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

uint32_t KXByteOrderSwap32(uint32_t *value)
{
    *value = KXStreamOrder32(*value);
    return *value;
}

// ---- strings -----------------------------------------------------------------

int KXStreamReadString(char **text, uint32_t *length, KXStream *stream, uint8_t lengthsize, bool terminator,
                       bool convert)
{
    return ReadStringBlock(text, length, stream, lengthsize, terminator, convert, 0);
}

int KXStreamReadStringShared(char **text, uint32_t *length, bool *inslab, KXStream *stream, uint8_t lengthsize,
                             bool terminator, bool convert)
{
    *inslab = false;
    uint32_t total;
    int status = ReadStringLength(stream, lengthsize, &total, text, length);
    if (status != KX_STREAM_DONE || total == 0)
        return status;
    uint32_t size = terminator ? total : total + 1;
    // Only a text the window holds whole: the slab takes no text it might
    // then fail to fill.
    if (stream == nullptr || size > KXtextslablongest || stream->readCursor == nullptr ||
        size_t(stream->readLimit - stream->readCursor) < total)
        return ReadStringBody(text, length, stream, total, terminator, convert, 0);
    void *block;
    if (!KXTextSlabAllocate(size, &block))
        return KX_STREAM_ERROR;
    bool taken = stream->TakeFromWindow(block, total);
    assert(taken);
    (void)taken;
    EndStringBlock(static_cast<char *>(block), total, terminator, convert, text, length);
    *inslab = true;
    return KX_STREAM_DONE;
}

int KXStreamReadStringInto(char **block, uint32_t *capacity, uint32_t *length, KXStream *stream,
                           uint8_t lengthsize, bool terminator, bool convert)
{
    *length = 0;
    uint32_t total;
    int status = ReadLength(stream, lengthsize, &total);
    if (status != KX_STREAM_DONE || total == 0) {
        if (*block != nullptr)
            (*block)[0] = '\0';
        return status;
    }
    uint64_t left;
    bool known = KXStreamGetRemaining(stream, &left);
    if (known && total > left)
        return KX_STREAM_SHORT;
    if (*block != nullptr && *capacity > total) {
        uint32_t count = total;
        status = KXStreamRead(*block, 1, &count, stream);
        if (status != KX_STREAM_DONE || count != total)
            return status != KX_STREAM_DONE ? status : KX_STREAM_SHORT;
    } else {
        // A longer string than before: a new block, read in pieces when
        // the stream does not know what it still holds.
        char *data;
        status = ReadBlock(stream, total, 1, &data);
        if (status != KX_STREAM_DONE)
            return status;
        if (*block != nullptr)
            KXMemoryDeallocate(*block);
        *block = data;
        *capacity = total + 1;
    }
    uint32_t n = terminator ? total - 1 : total;
    (*block)[n] = '\0';
    if (KXreadmacroman != 0 && convert)
        KXTextMacRomanToNative(*block, n);
    *length = n;
    return KX_STREAM_DONE;
}

int KXStreamReadCString(char **text, KXStream *stream, uint8_t lengthsize)
{
    uint32_t length;
    int status = KXStreamReadString(text, &length, stream, lengthsize, true, true);
    // A text that ends at its first byte is the absent string, as the
    // writers store it.
    if (status == KX_STREAM_DONE && *text != nullptr && (*text)[0] == '\0') {
        KXMemoryDeallocate(*text);
        *text = nullptr;
    }
    return status;
}

int KXStreamReadCStringUnconverted(char **text, uint32_t *length, KXStream *stream, uint8_t lengthsize)
{
    uint8_t saved = KXreadmacroman;
    KXreadmacroman = 0;
    int status = KXStreamReadString(text, length, stream, lengthsize, true, true);
    KXreadmacroman = saved;
    return status;
}

int KXStreamReadUnicodeString(char **text, uint32_t *length, KXStream *stream, bool unicode, uint8_t lengthsize)
{
    int status = ReadStringBlock(text, length, stream, lengthsize, true, !unicode, unicode ? 1 : 0);
    if (status != KX_STREAM_DONE || !unicode || *text == nullptr)
        return status;
    uint16_t *units = reinterpret_cast<uint16_t *>(*text);
    for (uint32_t i = 0; i < *length / 2; i++) {
        uint16_t unit;
        std::memcpy(&unit, units + i, 2);
        unit = KXStreamOrder16(unit);
        std::memcpy(units + i, &unit, 2);
    }
    return KX_STREAM_DONE;
}

int KXStreamReadName(KXName **name, KXStream *stream, uint8_t lengthsize)
{
    uint32_t total;
    int status = ReadLength(stream, lengthsize, &total);
    if (status != KX_STREAM_DONE)
        return status;
    // Names are short: most are read into this buffer and interned from
    // there, without a block of their own.
    char local[256];
    char *text = local;
    if (total > sizeof local) {
        status = ReadBlock(stream, total, 0, &text);
        if (status != KX_STREAM_DONE)
            return status;
    } else if (total != 0) {
        uint64_t left;
        if (KXStreamGetRemaining(stream, &left) && total > left)
            return KX_STREAM_SHORT;
        uint32_t count = total;
        status = KXStreamRead(local, 1, &count, stream);
        if (status != KX_STREAM_DONE || count != total)
            return status != KX_STREAM_DONE ? status : KX_STREAM_SHORT;
    }
    // The stored NUL is overwritten, as for every string read.
    uint32_t length = total != 0 ? total - 1 : 0;
    text[length] = '\0';
    if (KXreadmacroman != 0)
        KXTextMacRomanToNative(text, length);
    bool made = KXNameCreateWithChars(text, length, name);
    if (text != local)
        KXMemoryDeallocate(text);
    return made ? KX_STREAM_DONE : KX_STREAM_ERROR;
}

namespace {

// Writes a whole string record (prefix, text, NUL) into the stream's write
// window when it has room for all of it and the length fits the prefix:
// true when done, false when nothing was written.
bool WriteStringToWindow(const KXStringRef &text, uint64_t total, KXStream *stream, uint8_t lengthsize,
                         bool terminator)
{
    if (stream == nullptr || (lengthsize != 1 && lengthsize != 2 && lengthsize != 4) ||
        total >> (8 * lengthsize) != 0)
        return false;
    char *room = stream->ClaimWindow(lengthsize + size_t(total));
    if (room == nullptr)
        return false;
    if (lengthsize == 1) {
        room[0] = char(total);
    } else if (lengthsize == 2) {
        uint16_t prefix = KXStreamOrder16(uint16_t(total));
        std::memcpy(room, &prefix, 2);
    } else {
        uint32_t prefix = KXStreamOrder32(uint32_t(total));
        std::memcpy(room, &prefix, 4);
    }
    if (total != 0) {
        std::memcpy(room + lengthsize, text.data, text.length);
        if (terminator)
            room[lengthsize + text.length] = '\0';
    }
    return true;
}

}  // namespace

int KXStreamWriteString(const KXStringRef &text, KXStream *stream, uint8_t lengthsize, bool terminator)
{
    uint64_t total = text.length == 0 ? 0 : uint64_t(text.length) + (terminator ? 1 : 0);
    if (WriteStringToWindow(text, total, stream, lengthsize, terminator))
        return KX_STREAM_DONE;
    int status;
    if (lengthsize == 1 && total <= 0xFF)
        status = KXStreamWriteUInt8(uint8_t(total), stream);
    else if (lengthsize == 2 && total <= 0xFFFF)
        status = KXStreamWriteUInt16(uint16_t(total), stream);
    else if (lengthsize == 4 && total <= 0xFFFFFFFFu)
        status = KXStreamWriteUInt32(uint32_t(total), stream);
    else
        return KX_STREAM_ERROR;  // would be cut short, or no such prefix
    if (status != KX_STREAM_DONE || total == 0)
        return status;
    status = KXStreamWrite(text.data, 1, text.length, stream);
    if (status == KX_STREAM_DONE && terminator)
        status = KXStreamWriteUInt8(0, stream);
    return status;
}

int KXStreamWriteCString(const char *text, KXStream *stream, uint8_t lengthsize)
{
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > 0xFFFFFFFFu)
        return KX_STREAM_ERROR;
    return KXStreamWriteString(KXStringRef(text, uint32_t(n)), stream, lengthsize, true);
}

int KXStreamWriteUnicodeString(const char *bytes, uint32_t length, KXStream *stream, bool unicode,
                               uint8_t lengthsize)
{
    if (!unicode || !KXswapbytes || length < 2)
        return KXStreamWriteString(KXStringRef(bytes, length), stream, lengthsize, true);
    // The units go out big-endian; the caller's text is left as it was.
    char *copy;
    void *block;
    if (!KXMemoryAllocate(length, &block))
        return KX_STREAM_ERROR;
    copy = static_cast<char *>(block);
    std::memcpy(copy, bytes, length);
    for (uint32_t i = 0; i + 1 < length; i += 2)
        std::swap(copy[i], copy[i + 1]);
    int status = KXStreamWriteString(KXStringRef(copy, length), stream, lengthsize, true);
    KXMemoryDeallocate(copy);
    return status;
}

int KXStreamWriteName(const KXName *name, KXStream *stream, uint8_t lengthsize)
{
    return KXStreamWriteString(KXNameGetStringRef(name), stream, lengthsize, true);
}

// ---- lines ----------------------------------------------------------

int KXStreamReadLine(char *buffer, uint32_t n, KXStream *stream)
{
    if (n == 0)
        return KX_STREAM_ERROR;
    uint32_t got = n;
    int status = KXStreamRead(buffer, 1, &got, stream);
    if (status == KX_STREAM_ERROR)
        return KX_STREAM_ERROR;
    if (got == 0)
        return KX_STREAM_SHORT;
    uint32_t last = got - 1;
    buffer[last] = '\0';
    uint32_t start = 0;
    while (start < last && buffer[start] == '\n')
        start++;
    const void *feed = std::memchr(buffer + start, '\n', last - start);
    if (feed == nullptr)
        return KX_STREAM_DONE;
    uint32_t end = uint32_t(static_cast<const char *>(feed) - buffer) + 1;
    buffer[end] = '\0';
    if (end < got && KXStreamSeekRelative(stream, -int64_t(got - end)) != KX_STREAM_DONE)
        return KX_STREAM_ERROR;
    return KX_STREAM_DONE;
}
