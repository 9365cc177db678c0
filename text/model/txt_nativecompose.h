// UTF-16 text as native (Windows-1252) bytes, character by character: a
// character is a base character with the combining marks after it, so a
// letter followed by a combining accent that together make a native
// letter (e and U+0301 make é) is that letter's one byte.
#ifndef KX_TEXT_MODEL_NATIVECOMPOSE_H
#define KX_TEXT_MODEL_NATIVECOMPOSE_H

#include <cstdint>
#include <string>

// The table of the letters made of a base letter and one combining mark
// (generated from the Unicode character database, see
// tools/unicode/gen_composepairs.py): base << 16 | mark in the low 24
// bits, the native byte in the high 8, sorted by the low 24 bits.
extern const uint32_t KXcomposepairs[];
extern const uint32_t KXcomposepaircount;

// The native byte of a base letter followed by a combining mark; false
// when the pair makes no native letter.
bool KXUnicodeComposeNative(uint32_t base, uint32_t mark, uint8_t *byte);
// Whether a code point combines with the character before it (a non-zero
// canonical combining class).
bool KXUnicodeIsCombining(uint32_t code);
// One character of UTF-16 units (its base and its marks) as one native
// byte; false when the native set has no such character.
bool KXUnicodeClusterToNative(const uint16_t *cluster, uint32_t length, uint8_t *byte);
// The leading stretch of the units in which either every character
// converts to a native byte (*native true, the bytes appended to bytes)
// or none does (*native false, nothing appended): answers how many units
// it covers, at least one unless count is 0.
uint32_t KXUnicodeScanNativeRun(const uint16_t *units, uint32_t count, std::string *bytes, bool *native);
// The text offsets UTF-16 units take once a field stores them: one for
// each character the native set has, two for each unit of the others.
uint32_t KXUnicodeTextOffsets(const uint16_t *units, uint32_t count);

#endif
