// gzip members (RFC 1952) over zlib's raw deflate, for the compress and
// decompress functions.
#ifndef KX_COMMANDS_TEXTCODEC_H
#define KX_COMMANDS_TEXTCODEC_H

#include <cstdint>

// Answers of KXGzipDecompress.
enum : int {
    KXgzipdone = 0,
    KXgzipbadheader = 1,  // not a gzip member, or a header that runs past the data
    KXgzipbaddata = 2,    // the data does not inflate, is cut short, or fails its CRC or size
    KXgzipnomemory = 3,
};

// The bytes as one gzip member: a 10-byte header without name, comment or
// extra field, raw deflate data, the CRC-32 and the length. *out is a new[]
// block. False when deflating fails or memory runs out.
bool KXGzipCompress(const uint8_t *bytes, uint32_t length, char **out, uint32_t *outlength);
// The data of a gzip member into a new[] block (*out, null for empty data).
int KXGzipDecompress(const uint8_t *bytes, uint32_t length, char **out, uint32_t *outlength);

#endif
