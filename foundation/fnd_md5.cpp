/*
 * Computes MD5 digests of input that may arrive in pieces. KXMD5Init sets the starting state,
 * KXMD5Update counts the bits and hands full 64-byte blocks to KXMD5Transform, and KXMD5Final
 * sends the padding and the length down the same path before writing the state out. The bit count
 * also tells how full the context's buffer is, so the two must change together.
 */
#include "foundation/fnd_md5.h"

#include "foundation/fnd_byteorder.h"

#include <cstring>

namespace {

// Needs n from 1 to 31, as a shift by 32 is undefined; kShifts holds 4 to 23.
inline uint32_t KXMD5Rotate(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Takes each bit from y where x has a 1 and from z where x has a 0.
inline uint32_t KXMD5F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t KXMD5G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t KXMD5H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t KXMD5I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// The shift amounts of each round's four steps.
const int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// T[i] = floor(2^32 * |sin(i + 1)|).
const uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

inline void KXMD5WriteWord(uint8_t *p, uint32_t x)
{
    p[0] = uint8_t(x);
    p[1] = uint8_t(x >> 8);
    p[2] = uint8_t(x >> 16);
    p[3] = uint8_t(x >> 24);
}

}  // namespace

void KXMD5Init(KXMD5Context *context)
{
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    memset(context->buffer, 0, sizeof(context->buffer));
}

void KXMD5Transform(const uint8_t *block, KXMD5Context *context)
{
    // Words are read byte by byte, little-endian: no alignment and no host
    // byte order matter.
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = KXReadLE32(block + 4 * i);
    uint32_t a = context->state[0];
    uint32_t b = context->state[1];
    uint32_t c = context->state[2];
    uint32_t d = context->state[3];
    for (int i = 0; i < 64; i++) {
        int round = i / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0:
            f = KXMD5F(b, c, d);
            k = i;
            break;
        case 1:
            f = KXMD5G(b, c, d);
            // Each round reads the sixteen words in another order: i = 17 gives 86 % 16 = 6 here,
            // i = 33 gives 8 in the next round and i = 49 gives 7 in the last.
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = KXMD5H(b, c, d);
            k = (3 * i + 5) % 16;
            break;
        default:
            f = KXMD5I(b, c, d);
            k = (7 * i) % 16;
            break;
        }
        uint32_t next = b + KXMD5Rotate(a + f + x[k] + kSines[i], kShifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The result is added to the state the block started from, modulo 2^32, which chains every
    // block to those before it.
    context->state[0] += a;
    context->state[1] += b;
    context->state[2] += c;
    context->state[3] += d;
}

void KXMD5Update(KXMD5Context *context, const void *bytes, int64_t length)
{
    if (length <= 0)
        return;
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    // The low word is enough for the fill level, since a block is 512 bits.
    uint32_t used = (context->count[0] >> 3) & 63;
    // Both words are joined so that a carry out of the low one reaches the high one.
    uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + (uint64_t(length) << 3);
    context->count[0] = uint32_t(bits);
    context->count[1] = uint32_t(bits >> 32);
    uint64_t n = uint64_t(length);
    if (used > 0) {
        uint32_t room = 64 - used;
        // Too little for a block: the bytes wait in the buffer, and the count raised above tells
        // the next call where to go on.
        if (n < room) {
            memcpy(context->buffer + used, in, size_t(n));
            return;
        }
        memcpy(context->buffer + used, in, room);
        KXMD5Transform(context->buffer, context);
        in += room;
        n -= room;
    }
    while (n >= 64) {
        KXMD5Transform(in, context);
        in += 64;
        n -= 64;
    }
    // The buffer is empty at this point, so the remaining 0 to 63 bytes start at its front.
    memcpy(context->buffer, in, size_t(n));
}

void KXMD5Final(KXMD5Context *context, uint8_t out[16])
{
    uint8_t length[8];
    // The length is taken before padding, because KXMD5Update counts the padding too.
    KXMD5WriteWord(length, context->count[0]);
    KXMD5WriteWord(length + 4, context->count[1]);
    // A 1 bit, zeros up to 56 bytes modulo 64, then the bit count.
    static const uint8_t padding[64] = {0x80};
    uint32_t used = (context->count[0] >> 3) & 63;
    // With 3 bytes used this gives 53; with 60 used the length no longer fits, so 60 bytes run on
    // into a second block. The result is 1 to 64, within the padding array.
    uint32_t padLength = used < 56 ? 56 - used : 120 - used;
    KXMD5Update(context, padding, padLength);
    KXMD5Update(context, length, 8);
    for (int i = 0; i < 4; i++)
        KXMD5WriteWord(out + 4 * i, context->state[i]);
    memset(context, 0, sizeof(*context));
}

void KXMD5Snapshot(const KXMD5Context *context, uint8_t out[16])
{
    KXMD5Context copy = *context;
    KXMD5Final(&copy, out);
}

void KXMD5Digest(const void *bytes, int64_t length, uint8_t out[16])
{
    KXMD5Context context;
    KXMD5Init(&context);
    KXMD5Update(&context, bytes, length);
    KXMD5Final(&context, out);
}
