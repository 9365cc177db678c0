// Byte codecs of the conversion functions: base64 and URL encoding of a
// working value in place, and gzip members (RFC 1952) over zlib's raw
// deflate.
#ifndef KX_COMMANDS_TEXTCODEC_H
#define KX_COMMANDS_TEXTCODEC_H

#include <cstdint>

class KXWorkValue;

// Base64 with the standard alphabet: "=" fills the last group of four and
// a line feed follows every 72 output characters (also after a last line
// of exactly 72). False when memory runs out.
bool KXValueBase64Encode(KXWorkValue &value);
// Decodes base64 text, passing over bytes outside the alphabet and ending
// with the group that holds the first "=".
bool KXValueBase64Decode(KXWorkValue &value);
// Letters, digits and "*-._" stand for themselves, space becomes "+", line
// feed "%0D%0A" and every other byte "%" and two upper-case hex digits.
bool KXValueURLEncode(KXWorkValue &value);
// "+" becomes a space and "%" with two hex digits a byte (a decoded return
// is dropped); a literal return becomes a line feed, swallowing a line feed
// right after it. Never reads past the text.
bool KXValueURLDecode(KXWorkValue &value);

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
