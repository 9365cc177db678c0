// The MD5 message digest (RFC 1321): initial state, padding, length
// encoding and compression exactly as published. Used by the md5Digest
// function, name-based UUIDs, the capsule checksum (through snapshots, so
// digesting goes on) and the single-instance file names.
#ifndef KX_FOUNDATION_MD5_H
#define KX_FOUNDATION_MD5_H

#include <cstdint>

// A digest in progress; a plain value, so copying it copies the digest.
struct KXMD5Context {
    uint32_t count[2];   // bits digested so far, low word first
    uint32_t state[4];   // A, B, C, D
    uint8_t buffer[64];  // the block being filled
};

void KXMD5Init(KXMD5Context *context);
// Adds bytes; a length of 0 or below does nothing.
void KXMD5Update(KXMD5Context *context, const void *bytes, int64_t length);
// Pads, appends the bit count and writes A, B, C, D little-endian. The
// context is spent afterwards.
void KXMD5Final(KXMD5Context *context, uint8_t out[16]);
// The digest of the bytes so far, computed on a copy; the context goes on.
void KXMD5Snapshot(const KXMD5Context *context, uint8_t out[16]);
void KXMD5Digest(const void *bytes, int64_t length, uint8_t out[16]);
// Compresses one 64-byte block (any alignment, any host byte order).
void KXMD5Transform(const uint8_t *block, KXMD5Context *context);

#endif
