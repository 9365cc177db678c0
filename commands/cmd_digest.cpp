/*
 * Computes SHA-1 digests and makes, prints and parses 16-byte identifiers. A digest goes through
 * one context: Init, then Update as often as needed, then Final; Update compresses the buffer each
 * time it holds 64 bytes, and Final pads by calling Update itself. A name-based identifier hashes
 * the 16 network-order bytes of its namespace followed by the name. Hashed and random bytes alike
 * then go through one function that lays out the fields and stamps the version and variant.
 */
#include "commands/cmd_digest.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_md5.h"
#include "foundation/fnd_nativechars.h"
#include "services/svc_urlaccess.h"

#include <cstdio>
#include <cstring>

// ---- SHA-1 -------------------------------------------------------------------

namespace {

// Rotates left. n must be 1 to 31, because n = 0 would shift a 32-bit value by 32, which is
// undefined; the calls here use 1, 5 and 30.
uint32_t Rotate(uint32_t x, int n)
{
    return x << n | x >> (32 - n);
}

}  // namespace

void KXSHA1Init(KXSHA1Context *context)
{
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
    context->count[0] = 0;
    context->count[1] = 0;
}

void KXSHA1Transform(uint32_t state[5], const uint8_t block[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; i++)
        w[i] = KXReadBE32(block + 4 * i);
    // Each later word mixes four earlier ones, so the 16 block words must be loaded first; at i =
    // 16 the farthest one read is w[0].
    for (int i = 16; i < 80; i++)
        w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f;
        uint32_t k;
        if (i < 20) {
            // Takes the bit of c where b has a 1 and the bit of d where it has a 0.
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            // Majority: a bit is set when at least two of b, c and d have it.
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Must come before the shifting below, which overwrites e and a. The shifting runs from e
        // back to a so that each variable still gets its neighbour's old value.
        uint32_t t = Rotate(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rotate(b, 30);
        b = a;
        a = t;
    }
    // Adding to the old state, instead of replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void KXSHA1Update(KXSHA1Context *context, const void *bytes, size_t count)
{
    const uint8_t *in = static_cast<const uint8_t *>(bytes);
    // Bytes waiting in the buffer, worked out from the bit count: after 70 bytes, 560 >> 3 is 70
    // and 70 & 63 is 6. It must be read before the count is advanced.
    uint32_t used = (context->count[0] >> 3) & 63;
    uint64_t bits = (uint64_t(context->count[1]) << 32 | context->count[0]) + uint64_t(count) * 8;
    context->count[0] = uint32_t(bits);
    context->count[1] = uint32_t(bits >> 32);
    while (count > 0) {
        // Copies what fits in the block. With 60 bytes waiting and 10 given, 4 complete the block,
        // it is compressed, and the other 6 start the next.
        size_t n = 64 - used < count ? 64 - used : count;
        memcpy(context->buffer + used, in, n);
        used += uint32_t(n);
        in += n;
        count -= n;
        if (used == 64) {
            KXSHA1Transform(context->state, context->buffer);
            used = 0;
        }
    }
}

void KXSHA1Final(KXSHA1Context *context, uint8_t out[20])
{
    uint8_t length[8];
    // The length is saved first, because the Update call that adds the padding also advances the
    // count.
    KXWriteBE32(length, context->count[1]);
    KXWriteBE32(length + 4, context->count[0]);
    static const uint8_t padding[64] = {0x80};
    uint32_t used = (context->count[0] >> 3) & 63;
    // Pads to 56 bytes modulo 64, leaving 8 for the length. With 3 used it adds 53; with 60 used
    // it adds 60, reaching 120 and so a second block. The amount runs from 1 to 64, never more
    // than the array holds.
    KXSHA1Update(context, padding, used < 56 ? 56 - used : 120 - used);
    KXSHA1Update(context, length, 8);
    for (int i = 0; i < 5; i++)
        KXWriteBE32(out + 4 * i, context->state[i]);
}

// ---- UUIDs -------------------------------------------------------------------

namespace {

// Fields from the first 16 bytes of a digest or of random bytes, read in
// network order, then the version and the variant.
void FieldsFromBytes(const uint8_t *d, int version, KXUuidFields *out)
{
    out->timeLow = KXReadBE32(d);
    out->timeMid = uint16_t(KXReadBE16(d + 4));
    // The version replaces the top four bits: 0xABCD with version 4 becomes 0x4BCD.
    out->timeHiAndVersion = uint16_t(KXReadBE16(d + 6) & 0x0FFF) | uint16_t(version << 12);
    // Forces the top two bits to 10, so 0xFF becomes 0xBF and 0x00 becomes 0x80.
    out->clockSeqHiAndReserved = uint8_t((d[8] & 0x3F) | 0x80);
    out->clockSeqLow = d[9];
    memcpy(out->node, d + 10, 6);
}

// The value of count hex digits at text.
uint32_t HexRead(const char *text, int count)
{
    // Nothing is checked here: a character that is no digit has a negative value, which would
    // spoil the bits already read. The parser therefore tests the whole text first.
    uint32_t value = 0;
    for (int i = 0; i < count; i++)
        value = value << 4 | uint32_t(KXNativeCharHexValue(text[i]));
    return value;
}

}  // namespace

bool KXUuidGenerateRandom(KXUuidFields *out)
{
    uint8_t bytes[16];
    if (!KXRandomBytes(bytes, sizeof bytes))
        return false;
    FieldsFromBytes(bytes, 4, out);
    return true;
}

void KXUuidGenerateMD5(const KXUuidFields &space, const void *name, size_t length, KXUuidFields *out)
{
    uint8_t bytes[16];
    KXUuidToBytes(space, bytes);
    KXMD5Context context;
    KXMD5Init(&context);
    KXMD5Update(&context, bytes, sizeof bytes);
    KXMD5Update(&context, name, int64_t(length));
    uint8_t digest[16];
    KXMD5Final(&context, digest);
    FieldsFromBytes(digest, 3, out);
}

void KXUuidGenerateSHA1(const KXUuidFields &space, const void *name, size_t length, KXUuidFields *out)
{
    uint8_t bytes[16];
    KXUuidToBytes(space, bytes);
    KXSHA1Context context;
    KXSHA1Init(&context);
    KXSHA1Update(&context, bytes, sizeof bytes);
    KXSHA1Update(&context, name, length);
    uint8_t digest[20];
    KXSHA1Final(&context, digest);
    // Only the first 16 of the 20 digest bytes are used.
    FieldsFromBytes(digest, 5, out);
}

void KXUuidFormat(const KXUuidFields &f, char out[KXuuidtextlength + 1])
{
    snprintf(out, KXuuidtextlength + 1, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
             static_cast<unsigned long>(f.timeLow), unsigned(f.timeMid), unsigned(f.timeHiAndVersion),
             unsigned(f.clockSeqHiAndReserved), unsigned(f.clockSeqLow), unsigned(f.node[0]), unsigned(f.node[1]),
             unsigned(f.node[2]), unsigned(f.node[3]), unsigned(f.node[4]), unsigned(f.node[5]));
}

bool KXUuidParse(const char *text, size_t length, KXUuidFields *out)
{
    if (length != KXuuidtextlength)
        return false;
    for (size_t i = 0; i < length; i++) {
        bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The whole text is tested before any field is written, so a refused text leaves out as it
        // was. Version and variant are not tested.
        if (hyphen ? text[i] != '-' : KXNativeCharHexValue(text[i]) < 0)
            return false;
    }
    out->timeLow = HexRead(text, 8);
    out->timeMid = uint16_t(HexRead(text + 9, 4));
    out->timeHiAndVersion = uint16_t(HexRead(text + 14, 4));
    // Four digits hold two one-byte fields: "80ab" gives 0x80 and then 0xAB.
    uint32_t clock = HexRead(text + 19, 4);
    out->clockSeqHiAndReserved = uint8_t(clock >> 8);
    out->clockSeqLow = uint8_t(clock);
    for (int i = 0; i < 6; i++)
        out->node[i] = uint8_t(HexRead(text + 24 + 2 * i, 2));
    return true;
}

void KXUuidToBytes(const KXUuidFields &f, uint8_t out[16])
{
    KXWriteBE32(out, f.timeLow);
    KXWriteBE16(out + 4, f.timeMid);
    KXWriteBE16(out + 6, f.timeHiAndVersion);
    out[8] = f.clockSeqHiAndReserved;
    out[9] = f.clockSeqLow;
    memcpy(out + 10, f.node, 6);
}
