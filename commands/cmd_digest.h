// SHA-1 (FIPS 180-1) and universally unique identifiers (RFC 4122): random
// ones (version 4) and name-based ones over MD5 (version 3) or SHA-1
// (version 5), their text form and the parsing of that form.
#ifndef KX_COMMANDS_DIGEST_H
#define KX_COMMANDS_DIGEST_H

#include <cstddef>
#include <cstdint>

// A SHA-1 digest in progress.
struct KXSHA1Context {
    uint32_t state[5];
    uint32_t count[2];  // message length in bits, low word first
    uint8_t buffer[64];
};

void KXSHA1Init(KXSHA1Context *context);
void KXSHA1Update(KXSHA1Context *context, const void *bytes, size_t count);
// Pads, appends the bit length and writes the digest big-endian.
void KXSHA1Final(KXSHA1Context *context, uint8_t out[20]);
// Compresses one 64-byte block.
void KXSHA1Transform(uint32_t state[5], const uint8_t block[64]);

// An identifier in host form (the field names of RFC 4122).
struct KXUuidFields {
    uint32_t timeLow;
    uint16_t timeMid;
    uint16_t timeHiAndVersion;
    uint8_t clockSeqHiAndReserved;
    uint8_t clockSeqLow;
    uint8_t node[6];
};

// Length of the text form, without a NUL.
const size_t KXuuidtextlength = 36;

// Version 4 from 16 cryptographically random bytes; false when they cannot
// be had.
bool KXUuidGenerateRandom(KXUuidFields *out);
// Versions 3 (MD5) and 5 (SHA-1) of a name in a namespace.
void KXUuidGenerateMD5(const KXUuidFields &space, const void *name, size_t length, KXUuidFields *out);
void KXUuidGenerateSHA1(const KXUuidFields &space, const void *name, size_t length, KXUuidFields *out);
// The 36 lower-case characters of the text form and a NUL.
void KXUuidFormat(const KXUuidFields &fields, char out[KXuuidtextlength + 1]);
// The inverse of the text form: exactly 36 characters, hyphens at 8, 13,
// 18 and 23, hexadecimal digits of either case elsewhere.
bool KXUuidParse(const char *text, size_t length, KXUuidFields *out);
// The 16 bytes in network order.
void KXUuidToBytes(const KXUuidFields &fields, uint8_t out[16]);

#endif
