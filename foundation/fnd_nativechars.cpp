// Windows-1252 tables. They are built at compile time from the few rules
// below, so every table is a fixed constant of the program.
#include "foundation/fnd_nativechars.h"

#include <cstring>

namespace {

// Code points of the bytes 0x80-0x9F; the five unassigned bytes keep their
// own C1 code point.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// 0xD7 is the multiplication sign, which sits among the accented capitals; 0x9F is a capital whose
// partner, 0xFF, lies far from it.
constexpr bool IsUpperByte(unsigned c)
{
    return (c >= 'A' && c <= 'Z') || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F ||
           (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

// 0x83, 0xB5 and 0xDF count as lower case although no upper-case byte maps to them, so UpperOf
// returns them unchanged. 0xF7 is the division sign.
constexpr bool IsLowerByte(unsigned c)
{
    return (c >= 'a' && c <= 'z') || c == 0x83 || c == 0x9A || c == 0x9C || c == 0x9E || c == 0xB5 ||
           (c >= 0xDF && c != 0xF7);
}

constexpr bool IsControlByte(unsigned c)
{
    return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

constexpr bool IsSpaceByte(unsigned c)
{
    return (c >= 9 && c <= 13) || c == ' ' || c == 0xA0;
}

// The lower-case partner of an upper-case byte (the byte itself otherwise).
constexpr unsigned LowerOf(unsigned c)
{
    if (!IsUpperByte(c))
        return c;
    // Neither offset below fits this one: 0x9F + 0x20 would give 0xBF, a punctuation mark.
    if (c == 0x9F)
        return 0xFF;
    if (c >= 0x8A && c <= 0x8E)
        return c + 0x10;
    return c + 0x20;
}

constexpr unsigned UpperOf(unsigned c)
{
    // Searches for the capital that LowerOf sends here, so the two directions cannot disagree:
    // 0xFF finds 0x9F. A byte without such a capital is its own upper case.
    for (unsigned u = 0; u < 256; u++) {
        if (IsUpperByte(u) && LowerOf(u) == c)
            return u;
    }
    return c;
}

constexpr std::array<uint8_t, 256> BuildLower()
{
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; c++)
        t[c] = uint8_t(LowerOf(c));
    return t;
}

constexpr std::array<uint8_t, 256> BuildUpper()
{
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; c++)
        t[c] = uint8_t(UpperOf(c));
    return t;
}

constexpr std::array<uint8_t, 256> BuildClasses()
{
    std::array<uint8_t, 256> t{};
    for (unsigned c = 0; c < 256; c++) {
        uint8_t bits = 0;
        if (IsUpperByte(c))
            bits |= KXnativeupper | KXnativealpha;
        if (IsLowerByte(c))
            bits |= KXnativelower | KXnativealpha;
        if (c == 0xAA || c == 0xBA)  // feminine and masculine ordinals: letters without case
            bits |= KXnativealpha;
        if (c >= '0' && c <= '9')
            bits |= KXnativedigit | KXnativehexdigit;
        if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
            bits |= KXnativehexdigit;
        if (IsSpaceByte(c))
            bits |= KXnativespace;
        if (IsControlByte(c))
            bits |= KXnativecontrol;
        // Punctuation is what no other rule claimed, so this test comes last. Classes may overlap:
        // a tab is both space and control, and 'a' is lower, alpha and hex digit.
        if (bits == 0)
            bits = KXnativepunct;
        t[c] = bits;
    }
    return t;
}

constexpr std::array<uint16_t, 256> BuildUnicode()
{
    std::array<uint16_t, 256> t{};
    for (unsigned c = 0; c < 256; c++)
        t[c] = (c >= 0x80 && c < 0xA0) ? kHighControls[c - 0x80] : uint16_t(c);
    return t;
}

}  // namespace

// Constant-initialised: the tables exist before any code runs.
const std::array<uint8_t, 256> KXnativelowertable = BuildLower();
// The header's extern declarations give these const objects external linkage; without them each
// would be private to this file.
const std::array<uint8_t, 256> KXnativeuppertable = BuildUpper();
const std::array<uint8_t, 256> KXnativeclasstable = BuildClasses();
const std::array<uint16_t, 256> KXnativeunicodetable = BuildUnicode();

bool KXUnicodeToNativeByte(uint16_t unit, uint8_t *byte)
{
    // Outside 0x80-0x9F a unit below 0x100 is its own byte. Inside that range the table decides:
    // 0x81 maps to itself, while 0x80 has no entry and fails, leaving *byte untouched.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
        *byte = uint8_t(unit);
        return true;
    }
    for (unsigned i = 0; i < 32; i++) {
        if (kHighControls[i] == unit) {
            *byte = uint8_t(0x80 + i);
            return true;
        }
    }
    return false;
}

std::string KXUnicodeBytesToNative(const void *bytes, size_t length)
{
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    std::string native;
    native.reserve(length / 2);
    for (size_t i = 0; i + 1 < length; i += 2) {
        uint16_t unit;
        // Copied rather than read through a 16-bit pointer, as the bytes need not be aligned for
        // one.
        memcpy(&unit, p + i, 2);
        uint8_t byte;
        native += KXUnicodeToNativeByte(unit, &byte) ? char(byte) : '?';
    }
    return native;
}
