// The MD5 message digest of RFC 1321 over a running context: initialise,
// feed bytes in any pieces, then take the digest at the end or as a
// snapshot while the context goes on.
#ifndef KX_FOUNDATION_MD5_H
#define KX_FOUNDATION_MD5_H

#include <cstddef>
#include <cstdint>

struct KXMD5Context {
    uint32_t state[4];
    uint64_t count;        // bytes fed so far
    uint8_t buffer[64];    // the partial block (count % 64 bytes of it)
};

void KXMD5Init(KXMD5Context *context);
void KXMD5Update(KXMD5Context *context, const void *bytes, size_t length);
// Pads and writes the 16-byte digest; the context is used up.
void KXMD5Final(KXMD5Context *context, uint8_t digest[16]);
// The digest of everything fed so far, worked out on a copy: the running
// context goes on unchanged.
void KXMD5Snapshot(const KXMD5Context *context, uint8_t digest[16]);

#endif
