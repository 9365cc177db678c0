#include "commands/cmd_textcodec.h"

#include "foundation/fnd_byteorder.h"
#include <zlib.h>

#include <cstring>
#include <new>

// ---- gzip members ------------------------------------------------------------

namespace {

const uint8_t kGzipHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0x03};

enum : uint8_t {
    kGzipHeaderChecksum = 0x02,
    kGzipExtra = 0x04,
    kGzipName = 0x08,
    kGzipComment = 0x10,
    kGzipFlagsLimit = 0x20,
};

void PutLittle32(uint8_t *out, uint32_t x)
{
    out[0] = uint8_t(x);
    out[1] = uint8_t(x >> 8);
    out[2] = uint8_t(x >> 16);
    out[3] = uint8_t(x >> 24);
}

// Passes over a zero-terminated header field: false when it has no end
// within the text.
bool SkipTerminated(const uint8_t *bytes, uint32_t length, uint32_t *position)
{
    const void *zero = memchr(bytes + *position, 0, length - *position);
    if (zero == nullptr)
        return false;
    *position = uint32_t(static_cast<const uint8_t *>(zero) - bytes) + 1;
    return true;
}

// The offset of the deflate data after the header, every optional field
// bounded by the text; false when a field runs past it.
bool GzipDataStart(const uint8_t *bytes, uint32_t length, uint32_t *start)
{
    uint8_t flags = bytes[3];
    uint32_t position = 10;
    if (flags & kGzipExtra) {
        if (length - position < 2)
            return false;
        uint32_t extra = uint32_t(bytes[position]) | uint32_t(bytes[position + 1]) << 8;
        position += 2;
        if (extra > length - position)
            return false;
        position += extra;
    }
    if ((flags & kGzipName) && !SkipTerminated(bytes, length, &position))
        return false;
    if ((flags & kGzipComment) && !SkipTerminated(bytes, length, &position))
        return false;
    if (flags & kGzipHeaderChecksum) {
        if (length - position < 2)
            return false;
        position += 2;
    }
    *start = position;
    return true;
}

// Grows a new[] block to at least need bytes (doubling); false when that is
// more than a value can hold or memory runs out (the block is kept).
bool GrowBlock(char **block, uint32_t *capacity, uint32_t used, uint64_t need)
{
    if (need > UINT32_MAX)
        return false;
    uint64_t size = uint64_t(*capacity) * 2;
    if (size < need)
        size = need;
    if (size > UINT32_MAX)
        size = UINT32_MAX;
    char *grown = new (std::nothrow) char[size];
    if (grown == nullptr)
        return false;
    if (used != 0)
        memcpy(grown, *block, used);
    delete[] *block;
    *block = grown;
    *capacity = uint32_t(size);
    return true;
}

// Inflates raw deflate data that must end exactly at the end of the input
// into a block grown as it fills.
int RawInflate(const uint8_t *data, uint32_t length, char **out, uint32_t *outlength)
{
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return KXgzipnomemory;
    // A first guess bounded by the input, never by what the trailer says.
    uint32_t capacity = length < 0x1000000 ? length * 4 + 256 : 0x4000000;
    char *block = new (std::nothrow) char[capacity];
    if (block == nullptr) {
        inflateEnd(&stream);
        return KXgzipnomemory;
    }
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = length;
    uint32_t used = 0;
    int status = KXgzipbaddata;
    for (;;) {
        if (used == capacity && !GrowBlock(&block, &capacity, used, uint64_t(used) + 1)) {
            status = KXgzipnomemory;
            break;
        }
        stream.next_out = reinterpret_cast<Bytef *>(block + used);
        stream.avail_out = capacity - used;
        int r = inflate(&stream, Z_NO_FLUSH);
        used = capacity - stream.avail_out;
        if (r == Z_STREAM_END) {
            // Nothing may lie between the data's end and the trailer.
            status = stream.avail_in == 0 ? KXgzipdone : KXgzipbaddata;
            break;
        }
        if (r == Z_OK)
            continue;
        if (r == Z_BUF_ERROR && stream.avail_out == 0)
            continue;
        // A stream cut short, or data that is no deflate stream.
        break;
    }
    inflateEnd(&stream);
    if (status != KXgzipdone) {
        delete[] block;
        return status;
    }
    *out = block;
    *outlength = used;
    return KXgzipdone;
}

}  // namespace

bool KXGzipCompress(const uint8_t *bytes, uint32_t length, char **out, uint32_t *outlength)
{
    z_stream stream;
    memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    uint64_t size = uint64_t(deflateBound(&stream, length)) + sizeof kGzipHeader + 8;
    char *block = size <= UINT32_MAX ? new (std::nothrow) char[size] : nullptr;
    if (block == nullptr) {
        deflateEnd(&stream);
        return false;
    }
    memcpy(block, kGzipHeader, sizeof kGzipHeader);
    stream.next_in = const_cast<Bytef *>(bytes);
    stream.avail_in = length;
    stream.next_out = reinterpret_cast<Bytef *>(block + sizeof kGzipHeader);
    stream.avail_out = uInt(size - sizeof kGzipHeader - 8);
    int r = deflate(&stream, Z_FINISH);
    uLong produced = stream.total_out;
    if (deflateEnd(&stream) != Z_OK || r != Z_STREAM_END) {
        delete[] block;
        return false;
    }
    uint8_t *trailer = reinterpret_cast<uint8_t *>(block) + sizeof kGzipHeader + produced;
    PutLittle32(trailer, uint32_t(crc32(0, bytes, length)));
    PutLittle32(trailer + 4, length);
    *out = block;
    *outlength = uint32_t(sizeof kGzipHeader + produced + 8);
    return true;
}

int KXGzipDecompress(const uint8_t *bytes, uint32_t length, char **out, uint32_t *outlength)
{
    *out = nullptr;
    *outlength = 0;
    if (length < 10 || bytes[0] != 0x1F || bytes[1] != 0x8B || bytes[2] != 0x08 || bytes[3] >= kGzipFlagsLimit)
        return KXgzipbadheader;
    uint32_t start;
    if (!GzipDataStart(bytes, length, &start))
        return KXgzipbadheader;
    // The data, then the trailer: a text without room for both is cut short.
    if (length - start < 8)
        return KXgzipbaddata;
    uint32_t end = length - 8;
    uint32_t crc = KXReadLE32(bytes + end);
    uint32_t size = KXReadLE32(bytes + end + 4);
    char *block = nullptr;
    uint32_t used = 0;
    int status = RawInflate(bytes + start, end - start, &block, &used);
    if (status != KXgzipdone)
        return status;
    if (used != size || uint32_t(crc32(0, reinterpret_cast<const Bytef *>(block), used)) != crc) {
        delete[] block;
        return KXgzipbaddata;
    }
    if (used == 0) {
        delete[] block;
        block = nullptr;
    }
    *out = block;
    *outlength = used;
    return KXgzipdone;
}
