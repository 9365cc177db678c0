// Conversion between the text of a code page and UTF-16 (little-endian), in
// place of the system's multi-byte and wide-character conversion calls.
#ifndef KX_PLATFORM_SHIM_CODEPAGE_H
#define KX_PLATFORM_SHIM_CODEPAGE_H

#include <cstddef>
#include <cstdint>

// Each answers the byte count of its output; with a null output it only
// counts. A character with no form in the target is dropped (no default
// character); an incomplete character at the end is left out. An unknown
// code page converts nothing.
size_t KXCodePageToUnicode(uint32_t codepage, const char *text, size_t length, uint16_t *out, size_t outsize);
size_t KXCodePageFromUnicode(uint32_t codepage, const uint16_t *text, size_t bytes, char *out, size_t outsize);

#endif
