// The MD5 digest against the test suite of RFC 1321 (appendix A.5), and
// against the system's md5sum for inputs that cross block boundaries.
#include "foundation/fnd_md5.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each pass writes two digits and a terminator at 2 * i, and the next pass overwrites that
// terminator. The last one, for i = 15, lands on text[32], the final element of the buffer.
std::string Hex(const uint8_t digest[16])
{
    char text[33];
    for (int i = 0; i < 16; i++)
        snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::string Digest(const std::string &bytes)
{
    uint8_t out[16];
    KXMD5Digest(bytes.data(), int64_t(bytes.size()), out);
    return Hex(out);
}

TEST(MD5, RFC1321TestSuite)
{
    struct {
        const char *input;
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
    for (auto &c : cases)
        EXPECT_EQ(Digest(c.input), c.digest) << c.input;
}

// Lengths around the padding boundaries (55, 56, 63, 64, 65 bytes) and a
// long input; expected digests from md5sum.
std::string Md5sum(const std::string &bytes)
{
    // An empty result stands for any failure to make the folder, open the file or run the tool;
    // the caller asserts a length of 32 before comparing.
    std::string folder = kxtest::ScratchFolderMake("kxmd5");
    if (folder.empty())
        return "";
    std::string path = folder + "/bytes";
    FILE *f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        kxtest::ScratchFolderRemove(folder);
        return "";
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    // The quotes keep a path with blanks as one shell argument.
    std::string command = "md5sum '" + path + "'";
    FILE *p = popen(command.c_str(), "r");
    char line[128] = {0};
    if (p == nullptr || fgets(line, sizeof(line), p) == nullptr)
        line[0] = '\0';
    if (p != nullptr)
        pclose(p);
    kxtest::ScratchFolderRemove(folder);
    // md5sum prints the 32 hex digits ahead of the file name. substr clamps, so an empty line
    // gives an empty string.
    return std::string(line).substr(0, 32);
}

TEST(MD5, BlockBoundariesAgreeWithMd5sum)
{
    // Padding adds at least nine bytes, one marker and an eight-byte length. 55 + 9 = 64 just
    // fills a block and 56 needs a second; 119 + 9 = 128 and 120 repeat this one block later.
    for (size_t n : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 100000u}) {
        std::string bytes(n, '\0');
        // Neighbouring 64-byte blocks differ, since 64 * 131 is 192 modulo 256, so a block skipped
        // or hashed twice changes the digest.
        for (size_t i = 0; i < n; i++)
            bytes[i] = char((i * 131 + 7) & 0xff);
        std::string expected = Md5sum(bytes);
        ASSERT_EQ(expected.size(), 32u);
        EXPECT_EQ(Digest(bytes), expected) << n;
    }
}

TEST(MD5, PiecewiseUpdatesAndUnalignedBlocks)
{
    std::string text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    // One byte at a time, and odd pieces from an unaligned start.
    KXMD5Context context;
    KXMD5Init(&context);
    for (char c : text)
        KXMD5Update(&context, &c, 1);
    uint8_t out[16];
    KXMD5Final(&context, out);
    EXPECT_EQ(Hex(out), "57edf4a22be3c955ac49da2e2107b67a");
    // The spare byte in front puts the text at an odd address.
    std::vector<char> shifted(text.size() + 1);
    memcpy(shifted.data() + 1, text.data(), text.size());
    KXMD5Init(&context);
    KXMD5Update(&context, shifted.data() + 1, 3);
    // A zero or negative length must add nothing. The pieces then come to 3 + 77 = 80 bytes, the
    // whole text, and the digest must equal the one above.
    KXMD5Update(&context, shifted.data() + 4, 0);
    KXMD5Update(&context, shifted.data() + 4, -5);
    KXMD5Update(&context, shifted.data() + 4, int64_t(text.size() - 3));
    KXMD5Final(&context, out);
    EXPECT_EQ(Hex(out), "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(MD5, SnapshotLeavesTheDigestGoingOn)
{
    KXMD5Context context;
    KXMD5Init(&context);
    KXMD5Update(&context, "abc", 3);
    uint8_t out[16];
    KXMD5Snapshot(&context, out);
    EXPECT_EQ(Hex(out), "900150983cd24fb0d6963f7d28e17f72");
    // The copy is taken after the snapshot and finished after the original, so state shared
    // between the two would spoil the last digest.
    KXMD5Context copy = context;
    KXMD5Update(&context, "defghijklmnopqrstuvwxyz", 23);
    KXMD5Final(&context, out);
    EXPECT_EQ(Hex(out), "c3fcd3d76192e4007dfb496cca67e13b");
    // A copy is an independent digest in progress.
    KXMD5Final(&copy, out);
    EXPECT_EQ(Hex(out), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
