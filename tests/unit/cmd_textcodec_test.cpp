// gzip members against the gzip program: what the engine writes must read
// back with "gzip -dc", what gzip writes (with and without a stored name)
// must read back here, and damaged members must fail without reading past
// their bytes.
#include "commands/cmd_textcodec.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A temporary folder removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() : path(kxtest::ScratchFolderMake("kxgzip")) {}
    ~TempFolder() { kxtest::ScratchFolderRemove(path); }
    static int Run(const std::string &command) { return system(command.c_str()); }
    std::string path;
};

void WriteFile(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    fclose(f);
}

std::string ReadFile(const std::string &path)
{
    std::string bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr)
        return bytes;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        bytes.append(block, n);
    fclose(f);
    return bytes;
}

// Inputs of several shapes: empty, one byte, text, bytes of every value,
// something that does not compress, and a long run that compresses a lot.
std::vector<std::string> Inputs()
{
    std::vector<std::string> inputs = {"", "a", "hello hello hello hello\n"};
    std::string all;
    for (int i = 0; i < 256; i++)
        all += char(i);
    inputs.push_back(all);
    std::string noise;
    uint32_t x = 12345;
    for (int i = 0; i < 200000; i++) {
        x = x * 1103515245 + 12345;
        noise += char(x >> 24);
    }
    inputs.push_back(noise);
    inputs.push_back(std::string(5000000, 'z'));
    return inputs;
}

std::string Compress(const std::string &input)
{
    char *out = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(KXGzipCompress(reinterpret_cast<const uint8_t *>(input.data()), uint32_t(input.size()), &out, &length));
    std::string member(out, length);
    delete[] out;
    return member;
}

int Decompress(const std::string &member, std::string *data)
{
    char *out = nullptr;
    uint32_t length = 0;
    int status = KXGzipDecompress(reinterpret_cast<const uint8_t *>(member.data()), uint32_t(member.size()), &out,
                                  &length);
    if (status == KXgzipdone)
        data->assign(out != nullptr ? out : "", length);
    delete[] out;
    return status;
}

TEST(GzipTest, OwnMembersReadBackWithGzip)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    for (const std::string &input : Inputs()) {
        std::string member = Compress(input);
        // The header is fixed: no name, comment or extra field.
        ASSERT_GE(member.size(), 18u);
        EXPECT_EQ(member.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
        WriteFile(folder.path + "/in.gz", member);
        ASSERT_EQ(TempFolder::Run("gzip -dc '" + folder.path + "/in.gz' > '" + folder.path + "/out'"), 0);
        EXPECT_EQ(ReadFile(folder.path + "/out"), input) << "input of " << input.size() << " bytes";
    }
}

TEST(GzipTest, EmptyInputIsTwentyBytes)
{
    std::string member = Compress("");
    EXPECT_EQ(member.size(), 20u);
    std::string data = "x";
    EXPECT_EQ(Decompress(member, &data), KXgzipdone);
    EXPECT_EQ(data, "");
}

TEST(GzipTest, GzipMembersReadBack)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // "-n" stores no name; without it gzip stores the file's name (a
    // header field to pass over); "-9" and "-1" vary the deflate blocks.
    const char *commands[] = {"gzip -n -c", "gzip -c", "gzip -9 -c", "gzip -1 -n -c"};
    for (const std::string &input : Inputs()) {
        WriteFile(folder.path + "/data", input);
        for (const char *command : commands) {
            std::string run = std::string(command) + " '" + folder.path + "/data' > '" + folder.path + "/data.gz'";
            ASSERT_EQ(TempFolder::Run(run), 0);
            std::string member = ReadFile(folder.path + "/data.gz");
            std::string data;
            ASSERT_EQ(Decompress(member, &data), KXgzipdone) << command << ", " << input.size() << " bytes";
            EXPECT_EQ(data, input) << command;
        }
    }
}

TEST(GzipTest, EveryTruncationFails)
{
    std::string member = Compress("a text that is long enough to make several deflate codes, text text text");
    for (size_t n = 0; n < member.size(); n++) {
        std::string data;
        int status = Decompress(member.substr(0, n), &data);
        EXPECT_NE(status, KXgzipdone) << "cut to " << n << " bytes";
        EXPECT_TRUE(status == KXgzipbadheader || status == KXgzipbaddata) << n;
    }
}

TEST(GzipTest, DamagedMembersFail)
{
    const std::string input = "the quick brown fox jumps over the lazy dog";
    const std::string good = Compress(input);
    struct Case {
        const char *what;
        std::string member;
        int status;
    };
    std::string crc = good;
    crc[crc.size() - 8] ^= 1;
    std::string size = good;
    size[size.size() - 4] ^= 1;
    std::string bigSize = good;
    bigSize.replace(bigSize.size() - 4, 4, "\xff\xff\xff\x7f", 4);
    std::string trailing = good;
    trailing.insert(good.size() - 8, "xyz");
    std::string magic = good;
    magic[1] = 0;
    std::string method = good;
    method[2] = 7;
    std::string flags = good;
    flags[3] = 0x20;
    // Optional fields that run past the end of the text.
    std::string extra = good.substr(0, 10) + std::string("\xff\xff", 2) + "ab";
    extra[3] = 0x04;
    std::string name = good.substr(0, 10) + "name without an end";
    name[3] = 0x08;
    std::string comment = good.substr(0, 10) + "comment";
    comment[3] = 0x10;
    std::string check = good.substr(0, 11);
    check[3] = 0x02;
    std::string data = good;
    data[12] ^= 0x55;
    std::vector<Case> cases = {
        {"crc", crc, KXgzipbaddata},           {"size", size, KXgzipbaddata},
        {"huge size", bigSize, KXgzipbaddata}, {"bytes before the trailer", trailing, KXgzipbaddata},
        {"magic", magic, KXgzipbadheader},     {"method", method, KXgzipbadheader},
        {"flags", flags, KXgzipbadheader},     {"extra field", extra, KXgzipbadheader},
        {"name", name, KXgzipbadheader},       {"comment", comment, KXgzipbadheader},
        {"header check", check, KXgzipbadheader},
    };
    for (const Case &c : cases) {
        std::string out;
        EXPECT_EQ(Decompress(c.member, &out), c.status) << c.what;
    }
    std::string out;
    EXPECT_NE(Decompress(data, &out), KXgzipdone);
    // A member whose fields are all present and bounded reads.
    std::string fields = good.substr(0, 10) + std::string("\x03\x00xyz", 5) + "name" + '\0' + "note" + '\0' + "cc" +
                         good.substr(10);
    fields[3] = 0x04 | 0x08 | 0x10 | 0x02;
    EXPECT_EQ(Decompress(fields, &out), KXgzipdone);
    EXPECT_EQ(out, input);
}

}  // namespace
