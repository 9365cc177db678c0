// SHA-1 against the third vector of FIPS 180-1 (a million "a", fed in
// pieces that cross block ends), and the text form of identifiers both
// ways.
#include "commands/cmd_digest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Two lower-case digits for each byte, leading zero kept, so the result is always twice as long as
// the input. The buffer's third character is for the terminator.
std::string Hex(const uint8_t *bytes, size_t n)
{
    std::string out;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// The digest must not depend on how the input is cut. SHA-1 works on blocks of 64 bytes: pieces of
// 63 drift across block ends, pieces of 64 match them, and 997 bytes span 15 blocks with 37 bytes
// over.
TEST(Sha1Test, MillionAInPieces)
{
    const std::string piece(997, 'a');
    for (size_t step : {size_t(1), size_t(63), size_t(64), size_t(997)}) {
        KXSHA1Context context;
        KXSHA1Init(&context);
        size_t left = 1000000;
        while (left > 0) {
            // The last piece may be shorter: after 1003 pieces of 997, 9 bytes remain.
            size_t n = step < left ? step : left;
            KXSHA1Update(&context, piece.data(), n);
            left -= n;
        }
        uint8_t digest[20];
        KXSHA1Final(&context, digest);
        EXPECT_EQ(Hex(digest, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f") << "pieces of " << step;
    }
}

TEST(UuidTest, TextFormRoundTrip)
{
    const char *text = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
    KXUuidFields fields;
    ASSERT_TRUE(KXUuidParse(text, 36, &fields));
    EXPECT_EQ(fields.timeLow, 0x6ba7b810u);
    EXPECT_EQ(fields.timeMid, 0x9dad);
    EXPECT_EQ(fields.timeHiAndVersion, 0x11d1);
    EXPECT_EQ(fields.clockSeqHiAndReserved, 0x80);
    EXPECT_EQ(fields.clockSeqLow, 0xb4);
    uint8_t bytes[16];
    // Multi-byte fields are written with the highest byte first, so the bytes read like the text
    // without its hyphens.
    KXUuidToBytes(fields, bytes);
    EXPECT_EQ(Hex(bytes, 16), "6ba7b8109dad11d180b400c04fd430c8");
    char out[KXuuidtextlength + 1];
    KXUuidFormat(fields, out);
    EXPECT_STREQ(out, text);
}

TEST(UuidTest, RandomHasVersionAndVariant)
{
    // Random digits could fit by chance, so one identifier would prove little.
    for (int i = 0; i < 100; i++) {
        KXUuidFields fields;
        ASSERT_TRUE(KXUuidGenerateRandom(&fields));
        char out[KXuuidtextlength + 1];
        KXUuidFormat(fields, out);
        EXPECT_EQ(out[14], '4');
        // Character 19 holds the variant: its top two bits are 10, which leaves 8, 9, a or b.
        EXPECT_NE(std::string("89ab").find(out[19]), std::string::npos) << out;
    }
}

}  // namespace
