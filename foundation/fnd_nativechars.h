// The native character set: Windows-1252, through fixed 256-entry tables.
// Script semantics never follow the process locale, so case folding and
// character classes of native text come from here, never from <cctype>.
#ifndef KX_FOUNDATION_NATIVECHARS_H
#define KX_FOUNDATION_NATIVECHARS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// Character class bits of a native byte.
enum KXNativeCharClass : uint8_t {
    KXnativeupper = 0x01,    // an upper-case letter
    KXnativelower = 0x02,    // a lower-case letter
    KXnativealpha = 0x04,    // any letter, with or without case
    KXnativedigit = 0x08,    // 0 to 9
    KXnativespace = 0x10,    // tab, line feed, vertical tab, form feed, return, space, no-break space
    KXnativepunct = 0x20,    // punctuation and symbols
    KXnativecontrol = 0x40,  // control characters and the unassigned bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D
    KXnativehexdigit = 0x80, // 0-9, a-f, A-F
};

extern const std::array<uint8_t, 256> KXnativelowertable;
extern const std::array<uint8_t, 256> KXnativeuppertable;
extern const std::array<uint8_t, 256> KXnativeclasstable;
// UTF-16 code unit of every native byte (0x80-0x9F through the Windows-1252
// table; the unassigned bytes map to the same C1 code point).
extern const std::array<uint16_t, 256> KXnativeunicodetable;

inline uint8_t KXNativeCharToLower(uint8_t c) { return KXnativelowertable[c]; }
inline uint8_t KXNativeCharToUpper(uint8_t c) { return KXnativeuppertable[c]; }
inline char KXNativeCharToLower(char c) { return char(KXnativelowertable[uint8_t(c)]); }
inline char KXNativeCharToUpper(char c) { return char(KXnativeuppertable[uint8_t(c)]); }
inline bool KXNativeCharIs(char c, uint8_t classes) { return (KXnativeclasstable[uint8_t(c)] & classes) != 0; }
inline bool KXNativeCharIsAlpha(char c) { return KXNativeCharIs(c, KXnativealpha); }
inline bool KXNativeCharIsUpper(char c) { return KXNativeCharIs(c, KXnativeupper); }
inline bool KXNativeCharIsLower(char c) { return KXNativeCharIs(c, KXnativelower); }
inline bool KXNativeCharIsDigit(char c) { return KXNativeCharIs(c, KXnativedigit); }
inline bool KXNativeCharIsAlnum(char c) { return KXNativeCharIs(c, KXnativealpha | KXnativedigit); }
inline bool KXNativeCharIsSpace(char c) { return KXNativeCharIs(c, KXnativespace); }
inline bool KXNativeCharIsPunct(char c) { return KXNativeCharIs(c, KXnativepunct); }
inline bool KXNativeCharIsControl(char c) { return KXNativeCharIs(c, KXnativecontrol); }
inline bool KXNativeCharIsHexDigit(char c) { return KXNativeCharIs(c, KXnativehexdigit); }
// The value of a hex digit (either case); -1 for any other byte.
inline int KXNativeCharHexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The UTF-16 code unit of a native byte.
inline uint16_t KXNativeByteToUnicode(uint8_t c) { return KXnativeunicodetable[c]; }
// The native byte of a UTF-16 code unit; false when Windows-1252 has none.
bool KXUnicodeToNativeByte(uint16_t unit, uint8_t *byte);
// Native bytes of UTF-16 units kept as bytes in host order: "?" for a unit
// the code page lacks; an odd last byte is left out.
std::string KXUnicodeBytesToNative(const void *bytes, size_t length);

#endif
