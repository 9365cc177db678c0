// The MD5 digest against the test suite of RFC 1321 and against the
// security library's MD5 on data fed in random pieces; snapshots leave the
// running context unchanged.
#include "foundation/fnd_md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t digest[16])
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; i++) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

std::string Digest(const std::string &text)
{
    KXMD5Context context;
    KXMD5Init(&context);
    KXMD5Update(&context, text.data(), text.size());
    uint8_t digest[16];
    KXMD5Final(&context, digest);
    return Hex(digest);
}

std::string Reference(const std::vector<uint8_t> &bytes)
{
    uint8_t digest[16];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr), 1);
    return Hex(digest);
}

TEST(MD5, SuiteOfTheStandard)
{
    const struct {
        const char *text;
        const char *digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Digest(c.text), c.digest) << "\"" << c.text << "\"";
}

TEST(MD5, PiecesAgainstTheSecurityLibrary)
{
    std::mt19937 random(17);
    // Lengths around the block and padding edges, then random ones.
    std::vector<size_t> lengths = {55, 56, 57, 63, 64, 65, 119, 120, 121, 128, 4096};
    for (int i = 0; i < 40; i++)
        lengths.push_back(random() % 20000);
    for (size_t length : lengths) {
        std::vector<uint8_t> bytes(length);
        for (auto &b : bytes)
            b = uint8_t(random());
        KXMD5Context context;
        KXMD5Init(&context);
        size_t at = 0;
        while (at < length) {
            size_t piece = std::min<size_t>(length - at, random() % 150);
            KXMD5Update(&context, bytes.data() + at, piece);
            at += piece;
        }
        uint8_t digest[16];
        KXMD5Final(&context, digest);
        EXPECT_EQ(Hex(digest), Reference(bytes)) << length;
    }
}

TEST(MD5, SnapshotLeavesTheContextRunning)
{
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i * 7);
    KXMD5Context context;
    KXMD5Init(&context);
    for (size_t cut : {size_t(0), size_t(1), size_t(64), size_t(300), size_t(1000)}) {
        KXMD5Context running;
        KXMD5Init(&running);
        KXMD5Update(&running, bytes.data(), cut);
        uint8_t snapshot[16];
        KXMD5Snapshot(&running, snapshot);
        EXPECT_EQ(Hex(snapshot), Reference(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut))) << cut;
        KXMD5Update(&running, bytes.data() + cut, bytes.size() - cut);
        uint8_t whole[16];
        KXMD5Final(&running, whole);
        EXPECT_EQ(Hex(whole), Reference(bytes)) << cut;
    }
}

}  // namespace
