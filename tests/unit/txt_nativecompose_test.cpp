#include "text/model/txt_nativecompose.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every native letter made of a base letter and one accent, as the code
// page and the character database give them (written out here from the
// code page's chart, not from the table under test).
TEST(NativeCompose, PairsOfTheNativeLetters)
{
    struct Case {
        uint32_t base, mark;
        int byte;  // -1: no native letter
    } const cases[] = {
        {'A', 0x300, 0xC0}, {'A', 0x301, 0xC1}, {'A', 0x302, 0xC2}, {'A', 0x303, 0xC3}, {'A', 0x308, 0xC4},
        {'A', 0x30A, 0xC5}, {'C', 0x327, 0xC7}, {'E', 0x300, 0xC8}, {'e', 0x301, 0xE9}, {'I', 0x308, 0xCF},
        {'N', 0x303, 0xD1}, {'O', 0x303, 0xD5}, {'U', 0x308, 0xDC}, {'Y', 0x301, 0xDD}, {'y', 0x301, 0xFD},
        {'y', 0x308, 0xFF}, {'Y', 0x308, 0x9F}, {'S', 0x30C, 0x8A}, {'s', 0x30C, 0x9A}, {'Z', 0x30C, 0x8E},
        {'z', 0x30C, 0x9E}, {'c', 0x327, 0xE7}, {'a', 0x30A, 0xE5}, {'o', 0x302, 0xF4},
        // No such native letter.
        {'N', 0x301, -1}, {'y', 0x300, -1}, {'C', 0x30C, -1}, {'e', 0x303, -1}, {'A', 0x327, -1},
        {'1', 0x301, -1}, {0xE9, 0x308, -1}, {'e', 0x1301, -1}, {0x10065, 0x301, -1},
    };
    for (const Case &c : cases) {
        uint8_t byte = 0;
        bool found = KXUnicodeComposeNative(c.base, c.mark, &byte);
        EXPECT_EQ(found, c.byte >= 0) << std::hex << c.base << "+" << c.mark;
        if (found && c.byte >= 0) {
            EXPECT_EQ(byte, c.byte) << std::hex << c.base << "+" << c.mark;
        }
    }
    // The table holds the 58 letters, sorted, each byte once.
    ASSERT_EQ(KXcomposepaircount, 58u);
    std::vector<bool> seen(256, false);
    for (uint32_t i = 0; i < KXcomposepaircount; i++) {
        if (i > 0) {
            EXPECT_LT(KXcomposepairs[i - 1] & 0xFFFFFF, KXcomposepairs[i] & 0xFFFFFF);
        }
        uint8_t byte = uint8_t(KXcomposepairs[i] >> 24);
        EXPECT_FALSE(seen[byte]) << int(byte);
        seen[byte] = true;
    }
}

TEST(NativeCompose, CombiningCharacters)
{
    const struct {
        uint32_t code;
        bool combining;
    } cases[] = {{0x2FF, false}, {0x300, true},    {0x34E, true},   {0x34F, false},  {0x350, true},
                 {0x36F, true},  {0x370, false},   {0x483, true},   {0x487, false},  {0x5BF, true},
                 {0x5C0, false}, {0x1D244, true},  {0x1D245, false}, {'e', false},   {0xFE23, true}};
    for (const auto &c : cases)
        EXPECT_EQ(KXUnicodeIsCombining(c.code), c.combining) << std::hex << c.code;
}

std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

// Stretches of text: each character (a base and its marks) converts or
// not, and a stretch ends where that changes.
TEST(NativeCompose, ScanningStretches)
{
    const struct {
        std::u16string text;
        uint32_t units;
        bool native;
        std::string bytes;
    } cases[] = {
        {Units({'e', 0x301}), 2, true, "\xE9"},
        {Units({'x', 'e', 0x301, 0x141, 'y'}), 3, true, "x\xE9"},
        {Units({0x141, 0x142, 'e'}), 2, false, ""},
        {Units({0x141, 'e', 0x301}), 1, false, ""},
        // A mark after a letter that makes no native letter keeps the two
        // together outside the native set.
        {Units({'N', 0x301, 'a'}), 2, false, ""},
        {Units({'e', 0x301, 0x308, 'a'}), 3, false, ""},
        {Units({0x20AC, 0xE9, 'a'}), 3, true, "\x80\xE9" "a"},
        {Units({0xD83D, 0xDE00, 'a'}), 2, false, ""},
        {Units({'S', 0x30C, 'z', 0x30C}), 4, true, "\x8A\x9E"},
    };
    for (const auto &c : cases) {
        std::string bytes;
        bool native = !c.native;
        const uint16_t *units = reinterpret_cast<const uint16_t *>(c.text.data());
        EXPECT_EQ(KXUnicodeScanNativeRun(units, uint32_t(c.text.size()), &bytes, &native), c.units);
        EXPECT_EQ(native, c.native);
        EXPECT_EQ(bytes, c.bytes);
    }
    std::string none;
    bool native = true;
    EXPECT_EQ(KXUnicodeScanNativeRun(nullptr, 0, &none, &native), 0u);
}

}  // namespace
