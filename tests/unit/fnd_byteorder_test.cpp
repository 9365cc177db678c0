// The byte-order fields: each fixed-width reader agrees with the sized one,
// a big-endian field is the little-endian one with its bytes reversed, and
// what the big-endian writers store reads back unchanged, over generated
// values of every width.
#include "foundation/fnd_byteorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Values that set the top and bottom bit of every byte in turn, plus a
// pseudo-random spread, masked to `size` bytes.
std::vector<uint64_t> Values(size_t size)
{
    uint64_t mask = size == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * size)) - 1;
    std::vector<uint64_t> values = {0, mask, 0x0102030405060708u & mask, 0x8070605040302010u & mask};
    for (size_t bit = 0; bit < 8 * size; bit++)
        values.push_back(uint64_t(1) << bit);
    uint64_t seed = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 64; i++) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        values.push_back(seed & mask);
    }
    return values;
}

TEST(ByteOrder, BigEndianFieldsPutTheHighByteFirst)
{
    const uint8_t bytes[8] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    struct Case {
        size_t size;
        uint64_t big, little;
    };
    const Case cases[] = {
        {1, 0x12, 0x12},
        {2, 0x1234, 0x3412},
        {3, 0x123456, 0x563412},
        {4, 0x12345678, 0x78563412},
        {8, 0x123456789ABCDEF0u, 0xF0DEBC9A78563412u},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KXReadBE(bytes, c.size), c.big) << c.size;
        EXPECT_EQ(KXReadLE(bytes, c.size), c.little) << c.size;
    }
    EXPECT_EQ(KXReadBE16(bytes), 0x1234u);
    EXPECT_EQ(KXReadBE32(bytes), 0x12345678u);
    EXPECT_EQ(KXReadBE64(bytes), 0x123456789ABCDEF0u);
}

TEST(ByteOrder, BigEndianWritesReadBackInBothOrders)
{
    for (size_t size = 1; size <= 8; size++) {
        for (uint64_t value : Values(size)) {
            uint8_t field[10] = {0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA};
            std::fill(field + 1, field + 9, 0x55);
            KXWriteBE(field + 1, value, size);
            EXPECT_EQ(KXReadBE(field + 1, size), value) << size;
            // The writer keeps to its field.
            EXPECT_EQ(field[0], 0xAA);
            for (size_t i = size + 1; i < 10; i++)
                EXPECT_EQ(field[i], i == 9 ? 0xAA : 0x55) << size;
            std::reverse(field + 1, field + 1 + size);
            EXPECT_EQ(KXReadLE(field + 1, size), value) << size;
        }
    }
}

TEST(ByteOrder, FixedWidthsAgreeWithTheSizedForms)
{
    for (uint64_t value : Values(8)) {
        uint8_t field[8];
        KXWriteBE(field, value, 8);
        EXPECT_EQ(KXReadBE64(field), value);
        EXPECT_EQ(KXReadLE64(field), KXReadLE(field, 8));
        EXPECT_EQ(KXReadBE32(field), KXReadBE(field, 4));
        EXPECT_EQ(KXReadBE16(field), KXReadBE(field, 2));
        EXPECT_EQ(KXReadLE32(field), KXReadLE(field, 4));
        EXPECT_EQ(KXReadLE16(field), KXReadLE(field, 2));

        uint8_t narrow[4];
        KXWriteBE32(narrow, uint32_t(value));
        EXPECT_EQ(KXReadBE32(narrow), uint32_t(value));
        KXWriteBE16(narrow, uint32_t(value));
        EXPECT_EQ(KXReadBE16(narrow), uint32_t(value & 0xFFFF));
    }
}

}  // namespace
