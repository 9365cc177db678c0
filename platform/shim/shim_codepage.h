// Conversion between the text of a code page and UTF-16 (little-endian), in
// place of the system's multi-byte and wide-character conversion calls.
#ifndef KX_PLATFORM_SHIM_CODEPAGE_H
#define KX_PLATFORM_SHIM_CODEPAGE_H

#include <cstddef>
#include <cstdint>

// Each answers the byte count of its output; with a null output it only
// counts, and with one it stops before what would not fit. To UTF-16, a
// byte sequence with no character is dropped and an incomplete character
// at the end left out. From UTF-16, each unit with no form in the code
// page becomes the code page's default character "?" (a surrogate pair
// gives two, a lone surrogate one) and an odd last byte is ignored. The
// native code page 1252 converts through the engine's fixed table. An
// unknown code page converts nothing.
size_t KXCodePageToUnicode(uint32_t codepage, const char *text, size_t length, uint16_t *out, size_t outsize);
size_t KXCodePageFromUnicode(uint32_t codepage, const uint16_t *text, size_t bytes, char *out, size_t outsize);

#endif
