// Typed values on byte streams: big-endian integers, host-order floats,
// colours, the compact unsigned integer, length-prefixed strings and names,
// and line reads, over the byte stream of fnd_bytestream.h.
//
// Every operation answers a stream status (fnd_bytestream.h):
// KX_STREAM_DONE, KX_STREAM_ERROR (memory exhaustion too) or KX_STREAM_SHORT
// (the data ended early). The first status other than KX_STREAM_DONE is
// passed up and what was already written stays written.
#ifndef KX_FOUNDATION_STREAM_H
#define KX_FOUNDATION_STREAM_H

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_color.h"
#include "foundation/fnd_bytestream.h"

#include <cstddef>
#include <cstdint>

// Set when the host is little-endian: stream values are then byte-reversed
// between stream and host order.
inline constexpr bool KXswapbytes = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
// While set, strings read with conversion are translated from Mac Roman to
// native text.
extern uint8_t KXreadmacroman;

// Raw access.
int KXStreamRead(void *buffer, size_t itemsize, uint32_t *count, KXStream *stream);
int KXStreamWrite(const void *buffer, size_t itemsize, size_t count, KXStream *stream);

// Integers are big-endian in the stream. Readers fill the caller's place,
// swapped to host order unless the status is KX_STREAM_ERROR.
// These are inline: a value the stream's window has room for (or holds)
// goes without a call, which is where the many small values of a stack
// file go; the out-of-line path below takes the rest.
inline uint16_t KXStreamOrder16(uint16_t v)
{
    return KXswapbytes ? __builtin_bswap16(v) : v;
}

inline uint32_t KXStreamOrder32(uint32_t v)
{
    return KXswapbytes ? __builtin_bswap32(v) : v;
}

// The out-of-line paths of the inline readers and writers: n bytes of one
// value through the stream's raw read or write.
int KXStreamReadValueRaw(void *value, size_t n, KXStream *stream);
int KXStreamWriteValueRaw(const void *value, size_t n, KXStream *stream);

template <typename T> inline int KXStreamWriteValue(T value, KXStream *stream)
{
    if (stream != nullptr && stream->AppendToWindow(&value, sizeof value))
        return KX_STREAM_DONE;
    return KXStreamWriteValueRaw(&value, sizeof value, stream);
}

// Host-order bytes of one value; the caller swaps them unless the status
// is KX_STREAM_ERROR.
template <typename T> inline int KXStreamReadValue(T *value, KXStream *stream)
{
    if (stream != nullptr && stream->TakeFromWindow(value, sizeof *value))
        return KX_STREAM_DONE;
    return KXStreamReadValueRaw(value, sizeof *value, stream);
}

inline int KXStreamReadUInt32(uint32_t *value, KXStream *stream)
{
    int status = KXStreamReadValue(value, stream);
    if (status != KX_STREAM_ERROR)
        *value = KXStreamOrder32(*value);
    return status;
}

inline int KXStreamReadInt32(int32_t *value, KXStream *stream)
{
    return KXStreamReadUInt32(reinterpret_cast<uint32_t *>(value), stream);
}

inline int KXStreamReadUInt16(uint16_t *value, KXStream *stream)
{
    int status = KXStreamReadValue(value, stream);
    if (status != KX_STREAM_ERROR)
        *value = KXStreamOrder16(*value);
    return status;
}

inline int KXStreamReadInt16(int16_t *value, KXStream *stream)
{
    return KXStreamReadUInt16(reinterpret_cast<uint16_t *>(value), stream);
}

inline int KXStreamReadUInt8(uint8_t *value, KXStream *stream)
{
    return KXStreamReadValue(value, stream);
}

inline int KXStreamReadInt8(int8_t *value, KXStream *stream)
{
    return KXStreamReadValue(value, stream);
}

inline int KXStreamWriteUInt32(uint32_t value, KXStream *stream)
{
    return KXStreamWriteValue(KXStreamOrder32(value), stream);
}

inline int KXStreamWriteInt32(int32_t value, KXStream *stream)
{
    return KXStreamWriteUInt32(uint32_t(value), stream);
}

inline int KXStreamWriteUInt16(uint16_t value, KXStream *stream)
{
    return KXStreamWriteValue(KXStreamOrder16(value), stream);
}

inline int KXStreamWriteInt16(int16_t value, KXStream *stream)
{
    return KXStreamWriteUInt16(uint16_t(value), stream);
}

inline int KXStreamWriteUInt8(uint8_t value, KXStream *stream)
{
    return KXStreamWriteValue(value, stream);
}

inline int KXStreamWriteInt8(int8_t value, KXStream *stream)
{
    return KXStreamWriteValue(value, stream);
}

// Floating-point values travel in host order.
int KXStreamReadDouble(double *value, KXStream *stream);
inline int KXStreamWriteDouble(double value, KXStream *stream)
{
    return KXStreamWriteValue(value, stream);
}
int KXStreamReadFloat(float *value, KXStream *stream);
inline int KXStreamWriteFloat(float value, KXStream *stream)
{
    return KXStreamWriteValue(value, stream);
}
// Three big-endian 16-bit channels: red, green, blue.
int KXStreamReadColor(KXColor *color, KXStream *stream);
int KXStreamWriteColor(const KXColor &color, KXStream *stream);
// One big-endian word for values up to 0x3FFF; otherwise two words, the
// first with its top bit set, holding bits 0-14 and then bits 15-30.
// Values of 2^31 and above cannot be written (KX_STREAM_ERROR).
int KXStreamReadCompactUInt(uint32_t *value, KXStream *stream);
int KXStreamWriteCompactUInt(uint32_t value, KXStream *stream);
// n bytes as one item: KX_STREAM_ERROR unless all of them arrived.
int KXStreamReadExact(void *buffer, uint32_t n, KXStream *stream);
// Reverses a 32-bit value in place while KXswapbytes is set; answers it.
uint32_t KXByteOrderSwap32(uint32_t *value);

// Length-prefixed strings: a length of 1, 2 or 4 bytes (big-endian); 0 is
// the absent string; otherwise that many bytes follow, the last of them a
// NUL when the terminator flag is set. A string read is a new block
// (release with KXMemoryDeallocate) that always ends in a NUL in memory,
// whatever the stream holds; its length does not count the NUL. A length
// larger than the stream can still deliver is KX_STREAM_SHORT before
// anything big is allocated.
int KXStreamReadString(char **text, uint32_t *length, KXStream *stream, uint8_t lengthsize, bool terminator,
                       bool convert);
// As KXStreamReadString, but a short text that the stream's read window
// holds whole goes into a shared slab (fnd_textslab.h) instead of a block
// of its own; *inslab says which kind the text is, and so how it is
// released.
int KXStreamReadStringShared(char **text, uint32_t *length, bool *inslab, KXStream *stream, uint8_t lengthsize,
                             bool terminator, bool convert);
// As KXStreamReadString, into a block the caller keeps from one string to
// the next so that reading many strings allocates only when one is longer
// than any before: *block (null at first) has *capacity bytes and is
// replaced when it must grow. The text ends in a NUL in the block; an
// absent string has length 0. The caller releases the block with
// KXMemoryDeallocate.
int KXStreamReadStringInto(char **block, uint32_t *capacity, uint32_t *length, KXStream *stream,
                           uint8_t lengthsize, bool terminator, bool convert);
// The text up to its first NUL; an empty one is the absent string (null),
// as KXStreamWriteCString writes both alike.
int KXStreamReadCString(char **text, KXStream *stream, uint8_t lengthsize);
int KXStreamReadCStringUnconverted(char **text, uint32_t *length, KXStream *stream, uint8_t lengthsize);
// With the unicode flag the text is UTF-16, its units swapped to host
// order; the block then ends in two NUL bytes.
int KXStreamReadUnicodeString(char **text, uint32_t *length, KXStream *stream, bool unicode, uint8_t lengthsize);
// An absent string gives the empty name; the caller owns one reference.
int KXStreamReadName(KXName **name, KXStream *stream, uint8_t lengthsize);
// Writes nothing and answers KX_STREAM_ERROR when the length does not fit
// the prefix or the prefix size is not 1, 2 or 4: a string is never cut
// short.
int KXStreamWriteString(const KXStringRef &text, KXStream *stream, uint8_t lengthsize, bool terminator);
int KXStreamWriteCString(const char *text, KXStream *stream, uint8_t lengthsize);
int KXStreamWriteUnicodeString(const char *bytes, uint32_t length, KXStream *stream, bool unicode,
                               uint8_t lengthsize);
// The empty name is written as the absent string.
int KXStreamWriteName(const KXName *name, KXStream *stream, uint8_t lengthsize);

// Reads at most n - 1 characters of one line into a buffer of n bytes,
// line feed included (leading line feeds stay in front), and ends it with a
// NUL; the stream is left just after the line feed. Without a line feed in
// the bytes read, the last byte read is consumed and replaced by the NUL.
// KX_STREAM_DONE when a line was read, KX_STREAM_SHORT with nothing written
// when no byte is left, KX_STREAM_ERROR on a read error or when the buffer
// has no room.
int KXStreamReadLine(char *buffer, uint32_t n, KXStream *stream);

#endif
