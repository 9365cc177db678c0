/*
 * Tests conversions between UTF-8, UTF-16, Windows-1252, Mac Roman and other code pages, together
 * with the path and folder functions. Many converters work in two passes, where a call with a null
 * buffer returns the size and a second call fills it, and the tests check that both passes agree.
 * Sizes of UTF-16 data are mostly in bytes, not units. The character tables are also compared with
 * those of iconv, so a wrong entry can't hide behind a matching error in the reverse direction.
 * The folder tests run on a small tree built afresh for each test.
 */
#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_path.h"
#include "foundation/fnd_unicode.h"

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The first call only measures and the second must report the same size. The size is in bytes, so
// half of it is the number of units.
std::vector<uint16_t> Decode(const std::string &bytes)
{
    uint32_t size = KXUnicodeFromUTF8(bytes.data(), uint32_t(bytes.size()), nullptr, 0);
    std::vector<uint16_t> units(size / 2);
    EXPECT_EQ(KXUnicodeFromUTF8(bytes.data(), uint32_t(bytes.size()), units.data(), size), size);
    return units;
}

std::string Encode(const std::vector<uint16_t> &units)
{
    uint32_t bytes = uint32_t(units.size() * 2);
    uint32_t size = KXUnicodeToUTF8(units.data(), bytes, nullptr, 0);
    std::string out(size, '\0');
    EXPECT_EQ(KXUnicodeToUTF8(units.data(), bytes, &out[0], size), size);
    return out;
}

TEST(UnicodeTest, DecodesWellFormedAndDropsBadBytes)
{
    // Bad bytes are dropped without a replacement character, and decoding resumes at the next
    // usable byte: after the broken E2 82 the "a" is kept. U+1F600 shows the pair arithmetic: less
    // 0x10000 it is 0xF600, whose upper ten bits give 0xD83D and lower ten bits 0xDE00.
    struct Case {
        std::string bytes;
        std::vector<uint16_t> units;
    } cases[] = {
        {"abc", {'a', 'b', 'c'}},
        {"\xC3\xA9", {0xE9}},
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
        {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},  // U+10FFFF
        {"\x80", {}},                            // stray continuation byte
        {"a\xC3", {'a'}},                        // lead byte at the very end
        {"\xE2\x82" "a", {'a'}},                 // broken sequence
        {"\xF8\x88\x80\x80\x80", {}},            // five-byte lead
        {"x\xFFy", {'x', 'y'}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Decode(c.bytes), c.units) << c.bytes;
}

TEST(UnicodeTest, RefusesOverlongFormsSurrogatesAndValuesPastTheLastPlane)
{
    // Each of these would otherwise turn into "/", ".", NUL or a surrogate.
    const char *cases[] = {
        "\xC0\xAF",             // "/" in two bytes
        "\xE0\x80\xAF",         // "/" in three bytes
        "\xF0\x80\x80\xAF",     // "/" in four bytes
        "\xC0\xAE",             // "."
        "\xC0\x80",             // NUL
        "\xC1\xBF",             // 0x7F in two bytes
        "\xE0\x9F\xBF",         // 0x7FF in three bytes
        "\xF0\x8F\xBF\xBF",     // 0xFFFF in four bytes
        "\xED\xA0\xBD",         // encoded high surrogate
        "\xED\xBF\xBF",         // encoded low surrogate
        "\xF4\x90\x80\x80",     // 0x110000
        "\xF7\xBF\xBF\xBF",     // 0x1FFFFF
    };
    for (const char *c : cases)
        EXPECT_TRUE(Decode(c).empty()) << c;
    // A decoder that accepted the overlong form would produce "../etc" here, after any check on
    // the raw bytes had found no slash. Both bytes have to disappear.
    std::string path = std::string("..") + "\xC0\xAF" + "etc";
    EXPECT_EQ(Decode(path), (std::vector<uint16_t>{'.', '.', 'e', 't', 'c'}));
}

TEST(UnicodeTest, DecodingStopsBeforeAUnitThatDoesNotFit)
{
    // The last unit lies outside the four bytes of capacity given below and serves as a guard
    // against writes past them.
    uint16_t out[3] = {0, 0, 0x7777};
    // "a" then a pair: the pair needs 4 bytes, only 2 are left.
    EXPECT_EQ(KXUnicodeFromUTF8("a\xF0\x9F\x98\x80", 5, out, 4), 2u);
    EXPECT_EQ(out[0], 'a');
    // A pair goes in whole or not at all, so no lone high surrogate is left behind.
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 0x7777);
    EXPECT_EQ(KXUnicodeFromUTF8("ab", 2, out, 3), 2u);  // odd capacity
}

TEST(UnicodeTest, Encodes)
{
    // Lone surrogates are encoded as three bytes each, although the decoder refuses those same
    // bytes. Such text therefore does not round-trip.
    struct Case {
        std::vector<uint16_t> units;
        std::string bytes;
    } cases[] = {
        {{'a'}, "a"},
        {{0xE9}, "\xC3\xA9"},
        {{0x20AC}, "\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {{0xD83D}, "\xED\xA0\xBD"},                  // lone high surrogate
        {{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"}, // wrong order: two lone ones
        {{0xD83D, 'x'}, "\xED\xA0\xBDx"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Encode(c.units), c.bytes);
    // With four bytes of room, "a" takes one and leaves three, too few for the pair's four-byte
    // sequence, so the result stops at 1.
    uint16_t pair[] = {'a', 0xD83D, 0xDE00};
    char out[4] = {0, 0, 0, 0};
    EXPECT_EQ(KXUnicodeToUTF8(pair, 6, out, 4), 1u);  // the 4-byte sequence does not fit in 3
    // An odd byte count reads whole units only: "a" and a lone high surrogate.
    EXPECT_EQ(KXUnicodeToUTF8(pair, 5, nullptr, 0), 4u);
}

TEST(UnicodeTest, CopiesRoundTrip)
{
    uint16_t *wide = nullptr;
    // Starts at a wrong value so that a call which fails to set the count is noticed.
    uint32_t units = 99;
    ASSERT_TRUE(KXCStringToUnicode("h\xC3\xA9\xF0\x9F\x98\x80", &wide, &units));
    // The count is in units and leaves out the terminator: one for "h", one for the accented
    // letter and two for the pair. The terminator then sits at index 4.
    ASSERT_EQ(units, 4u);
    EXPECT_EQ(wide[4], 0);
    char *back = nullptr;
    ASSERT_TRUE(KXWideCStringToUTF8(wide, &back));
    EXPECT_STREQ(back, "h\xC3\xA9\xF0\x9F\x98\x80");
    KXMemoryDeallocate(back);
    // This length is in units, not bytes: 2 covers "h" and the accented letter.
    ASSERT_TRUE(KXUnicodeToCString(wide, 2, &back));
    EXPECT_STREQ(back, "h\xC3\xA9");
    KXMemoryDeallocate(back);
    KXMemoryDeallocate(wide);

    // A null source yields an allocated empty string, not a null pointer, so it still has to be
    // deallocated.
    ASSERT_TRUE(KXCStringToUnicode(nullptr, &wide, &units));
    EXPECT_EQ(units, 0u);
    EXPECT_EQ(wide[0], 0);
    KXMemoryDeallocate(wide);
}

TEST(UnicodeTest, Windows1252Conversions)
{
    struct Case {
        const char *utf8;
        const char *native;
    } cases[] = {
        {"abc", "abc"},
        {"\xE2\x82\xAC", "\x80"},            // euro sign
        {"\xC3\xA9", "\xE9"},
        {"\xC5\xA1", "\x9A"},                // s caron
        {"\xE2\x80\x9C", "\x93"},            // left double quote
    };
    for (const Case &c : cases) {
        char *out = nullptr;
        ASSERT_TRUE(KXCStringToWindows1252(c.utf8, &out));
        EXPECT_STREQ(out, c.native);
        KXMemoryDeallocate(out);
        ASSERT_TRUE(KXCStringFromWindows1252(c.native, &out));
        EXPECT_STREQ(out, c.utf8);
        KXMemoryDeallocate(out);
    }
    // Characters the code page lacks become "?", one per character.
    char *out = nullptr;
    // The character beyond the first plane becomes a single "?" here, unlike in
    // KXCharsetFromUnicode, which writes one for each half of the pair. The literals are split
    // because a hex escape would otherwise swallow the following "b" or "c".
    ASSERT_TRUE(KXCStringToWindows1252("a\xE4\xB8\x80" "b\xF0\x9F\x98\x80" "c", &out));
    EXPECT_STREQ(out, "a?b?c");
    KXMemoryDeallocate(out);
}

TEST(UnicodeTest, UnitsKeptAsBytesBecomeNative)
{
    struct Case {
        std::vector<uint16_t> units;
        size_t dropBytes;  // bytes cut off the end before converting
        std::string native;
    } cases[] = {
        {{}, 0, ""},
        {{'a', 'b', 'c'}, 0, "abc"},
        {{0x20AC, 0x00E9, 0x0161}, 0, "\x80\xE9\x9A"},  // euro, e acute, s caron
        {{'a', 0x4E00, 'b', 0xD83D}, 0, "a?b?"},          // what the page lacks
        {{'x', 'y'}, 1, "x"},                             // an odd last byte
    };
    for (const Case &c : cases) {
        // The cut is limited to the data's size, since an unsigned subtraction below zero would
        // wrap to a huge length. For 'x', 'y' with one byte dropped, three bytes remain and only
        // "x" is a whole unit.
        size_t length = c.units.size() * 2 - std::min(c.dropBytes, c.units.size() * 2);
        EXPECT_EQ(KXUnicodeBytesToNative(c.units.data(), length), c.native) << c.native;
    }
}

TEST(UnicodeTest, SystemStringsKeepTheLowByte)
{
    // The narrow form keeps the low byte alone, so 0x1E9 becomes 0xE9.
    const uint16_t wide[] = {'A', 0x1E9, 0xFF, 0};
    char *narrow = nullptr;
    ASSERT_TRUE(KXCStringFromBSTR(wide, &narrow));
    EXPECT_STREQ(narrow, "A\xE9\xFF");
    uint16_t *back = nullptr;
    ASSERT_TRUE(KXCStringToBSTR(narrow, &back));
    // Bytes above 0x7F must widen to 0x00E9 and 0x00FF; sign extension of a char would give 0xFFE9
    // instead. The fourth unit compared is the terminator.
    EXPECT_EQ((std::vector<uint16_t>(back, back + 4)), (std::vector<uint16_t>{'A', 0xE9, 0xFF, 0}));
    KXMemoryDeallocate(back);
    KXMemoryDeallocate(narrow);
    ASSERT_TRUE(KXCStringFromBSTR(nullptr, &narrow));
    EXPECT_STREQ(narrow, "");
    KXMemoryDeallocate(narrow);
}

TEST(CharsetTest, NamesAndNumbers)
{
    // Matching ignores case and accepts shortened names, but not longer ones: "uni" finds 17 while
    // "Englishman" finds nothing. An ambiguous start such as "u" settles on one entry, here 10, so
    // changing the search order can change the result. The answer 0 stands both for ANSI and for
    // an unknown name.
    struct Case {
        const char *name;
        uint32_t charset;
    } fromname[] = {
        {"chin", 3}, {"utf8", 18}, {"UTF8", 18}, {"Japanese", 2}, {"simplechinese", 13}, {"u", 10},
        {"uni", 17}, {"w", 17}, {"*", 0}, {"Klingon", 0}, {"Englishman", 0}, {"roman", 1}, {"", 0},
    };
    for (const Case &c : fromname)
        EXPECT_EQ(KXCharsetFromName(c.name), c.charset) << c.name;
    EXPECT_EQ(KXCharsetFromName(nullptr), 0u);
    EXPECT_STREQ(KXCharsetToName(0), "ANSI");
    EXPECT_STREQ(KXCharsetToName(17), "Unicode");
    EXPECT_STREQ(KXCharsetToName(13), "SimpleChinese");
    EXPECT_EQ(KXCharsetToName(19), nullptr);

    // The two directions are not inverses. Charsets 1 and 18 both map to 0, and 178, 179 and 180
    // all lead back to 5. A number without a counterpart, such as 238, falls back to 0.
    std::map<uint32_t, uint32_t> firstwindows = {{0, 0}, {2, 128}, {3, 136}, {5, 178}, {6, 177},
                                                 {12, 161}, {4, 129}, {14, 222}, {7, 204}, {13, 134},
                                                 {1, 0}, {18, 0}};
    for (const auto &pair : firstwindows)
        EXPECT_EQ(KXCharsetToWindowsCharset(pair.first), pair.second) << pair.first;
    std::map<uint32_t, uint32_t> fromwindows = {{0, 0},   {1, 0},   {128, 2}, {136, 3}, {178, 5},
                                                {179, 5}, {180, 5}, {177, 6}, {181, 6}, {161, 12},
                                                {129, 4}, {222, 14}, {204, 7}, {134, 13}, {238, 0}};
    for (const auto &pair : fromwindows)
        EXPECT_EQ(KXCharsetFromWindowsCharset(pair.first), pair.second) << pair.first;
}

TEST(CharsetTest, TextConversionByCharset)
{
    uint16_t out[8];
    uint32_t length = 0;
    // Capacity and resulting length are both in bytes, so a single unit reports 2.
    KXTextToUnicode("\xE2\x82\xAC", 3, out, sizeof out, &length, KXcharsetutf8);
    ASSERT_EQ(length, 2u);
    EXPECT_EQ(out[0], 0x20AC);
    KXTextToUnicode("\x80" "a", 2, out, sizeof out, &length, 0);  // code page 1252
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(out[0], 0x20AC);
    EXPECT_EQ(out[1], 'a');

    char text[8];
    const uint16_t euro[] = {0x20AC};
    KXTextFromUnicode(euro, 2, text, sizeof text, &length, KXcharsetutf8);
    EXPECT_EQ(std::string(text, length), "\xE2\x82\xAC");
    KXTextFromUnicode(euro, 2, text, sizeof text, &length, 0);
    EXPECT_EQ(std::string(text, length), "\x80");
    // With no buffer the call only reports the length needed.
    KXTextFromUnicode(euro, 2, nullptr, 0, &length, KXcharsetutf8);
    EXPECT_EQ(length, 3u);
}

TEST(MacRomanTest, TablesFromBothSides)
{
    // Each pair is checked both ways, with the conversion done in place on a single byte.
    struct Case {
        uint8_t native, mac;
    } pairs[] = {
        {0xE9, 0x8E}, {0xC4, 0x80}, {0x80, 0xF0}, {0xA4, 0xDB}, {0x8A, 0x01}, {0x0E, 0xAD},
        {0xFF, 0xD8}, {0xA0, 0xCA}, {0x41, 0x41}, {0x7F, 0x7F}, {0x0D, 0x0D},
    };
    for (const Case &c : pairs) {
        char b = char(c.native);
        KXTextNativeToMacRoman(&b, 1);
        EXPECT_EQ(uint8_t(b), c.mac) << int(c.native);
        KXTextMacRomanToNative(&b, 1);
        EXPECT_EQ(uint8_t(b), c.native) << int(c.native);
    }
    // Not inverses: Mac 0x16 stays 0x16, but native 0x16 is Mac 0xBA.
    char b = char(0x16);
    KXTextMacRomanToNative(&b, 1);
    EXPECT_EQ(uint8_t(b), 0x16);
    KXTextNativeToMacRoman(&b, 1);
    EXPECT_EQ(uint8_t(b), 0xBA);
    std::string text = "Caf\xE9 \x80";
    KXTextNativeToMacRoman(&text[0], uint32_t(text.size()));
    EXPECT_EQ(text, "Caf\x8E \xF0");
    // Rows 20 to 70 map to themselves both ways.
    for (int i = 0x20; i < 0x80; i++) {
        // Separate copies are needed because each conversion overwrites its argument.
        char c = char(i), d = char(i);
        KXTextNativeToMacRoman(&c, 1);
        KXTextMacRomanToNative(&d, 1);
        EXPECT_EQ(c, char(i));
        EXPECT_EQ(d, char(i));
    }
}

// The path is shortened in place, which moves the terminator but leaves the std::string's own size
// unchanged. Returning through c_str() cuts the result at the new terminator; returning text
// itself would keep the stale tail and break the comparisons.
std::string Normalized(const char *path)
{
    std::string text = path;
    KXPathNormalize(&text[0]);
    return text.c_str();
}

TEST(PathTest, Normalize)
{
    // A ".." above the root is dropped, but at the start of a relative path it is kept, since what
    // it refers to is unknown: "a/../../x" loses "a" with the first ".." and keeps the second. A
    // double slash is kept only at the very start. A final "." or ".." with no slash after it
    // stays as it is.
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a/./b", "/a/b"},
        {"/a//b", "/a/b"},
        {"/../x", "/x"},
        {"/../../x", "/x"},
        {"//server/share", "//server/share"},
        {"/a/b/../../c", "/c"},
        {"/a/b/c/../../../d", "/d"},
        {"/a/.", "/a/."},
        {"/a/..", "/a/.."},
        {"/a/./../b", "/b"},
        {"a/../b", "b"},
        {"a/b/../../c", "c"},
        {"../x", "../x"},
        {"../../x", "../../x"},
        {"../a/../x", "../x"},
        {"a/../../x", "../x"},
        {"", ""},
        {"/", "/"},
        {"plain", "plain"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Normalized(c.in), c.out) << c.in;
}

TEST(PathTest, BoundaryIsTheIdentity)
{
    // Neither direction changes separators: the backslash is an ordinary character in a name here
    // and must come through untouched.
    char path[] = "/a/b\\c";
    KXPathToNative(path);
    EXPECT_STREQ(path, "/a/b\\c");
    KXPathFromNative(path);
    EXPECT_STREQ(path, "/a/b\\c");
    uint16_t *wide = nullptr;
    ASSERT_TRUE(KXPathToWindows("/tmp/\xC3\xA9\xC0\xAF", &wide));
    char *back = nullptr;
    ASSERT_TRUE(KXPathFromWindows(wide, &back));
    EXPECT_STREQ(back, "/tmp/\xC3\xA9");  // the overlong "/" is gone
    KXMemoryDeallocate(back);
    KXMemoryDeallocate(wide);
}

// Gives each test a fresh folder holding one subfolder, one file and a symbolic link to the
// subfolder.
class FolderTest : public kxtest::ScratchFolderTest {
protected:
    FolderTest() : ScratchFolderTest("kxfoldertest", false) {}
    void SetUp() override
    {
        // The base class has to run first because m_folder is read right after it. A failed ASSERT
        // inside it only returns from that function, so the failure is checked here before
        // anything is created under the folder's path.
        ScratchFolderTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        root = m_folder;
        ASSERT_EQ(mkdir((root + "/Sub").c_str(), 0700), 0);
        Put(root + "/file.txt", "");
        ASSERT_EQ(symlink("Sub", (root + "/link").c_str()), 0);
    }
    // Returning true asks for the next entry. The untyped user pointer must be a map of exactly
    // this type.
    static bool Collect(void *user, const KXFolderEntry &entry)
    {
        (*static_cast<std::map<std::string, bool> *>(user))[entry.name] = entry.isfolder;
        return true;
    }
    static bool StopAtOnce(void *user, const KXFolderEntry &)
    {
        ++*static_cast<int *>(user);
        return false;
    }
    std::string root;
};

TEST_F(FolderTest, EnumerateListsEveryEntry)
{
    std::map<std::string, bool> seen;
    // A trailing slash must make no difference to the listing. The link counts as a folder because
    // its target is one.
    for (std::string folder : {root, root + "/"}) {
        seen.clear();
        ASSERT_TRUE(KXFolderEnumerate(folder.c_str(), Collect, &seen));
        EXPECT_EQ(seen, (std::map<std::string, bool>{
                            {".", true}, {"..", true}, {"Sub", true}, {"file.txt", false}, {"link", true}}));
    }
    int calls = 0;
    // False comes back when the callback stops the listing as well as when the folder can't be
    // read, so the result alone does not tell the two apart.
    EXPECT_FALSE(KXFolderEnumerate(root.c_str(), StopAtOnce, &calls));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(KXFolderEnumerate((root + "/missing").c_str(), Collect, &seen));
    EXPECT_FALSE(KXFolderEnumerate((root + "/file.txt").c_str(), Collect, &seen));
    EXPECT_FALSE(KXFolderEnumerate((root + "/sub").c_str(), Collect, &seen));  // case-sensitive
}

TEST_F(FolderTest, ExistsWide)
{
    // The flag names the kind asked for, and a path of the other kind counts as not existing:
    // "Sub" exists as a folder but not as a file.
    struct Case {
        std::string path;
        bool folderflag, exists;
    } cases[] = {
        {root + "/Sub", true, true},  {root + "/Sub", false, false}, {root + "/file.txt", false, true},
        {root + "/file.txt", true, false}, {root + "/missing", false, false}, {root + "/missing", true, false},
        {root + "/SUB", true, false},
    };
    for (const Case &c : cases) {
        uint16_t *wide = nullptr;
        ASSERT_TRUE(KXPathToWindows(c.path.c_str(), &wide));
        // Starting from the opposite of the expected answer makes a result that was never written
        // show up as a failure.
        bool exists = !c.exists;
        // The return value says whether the question could be answered. A missing path is still an
        // answer, so the call gives true with exists set to false.
        EXPECT_TRUE(KXPathExistsWide(wide, c.folderflag, &exists)) << c.path;
        EXPECT_EQ(exists, c.exists) << c.path;
        KXMemoryDeallocate(wide);
    }
    // A file used as a folder is another failure than "not found".
    uint16_t *wide = nullptr;
    ASSERT_TRUE(KXPathToWindows((root + "/file.txt/x").c_str(), &wide));
    bool exists = true;
    EXPECT_FALSE(KXPathExistsWide(wide, false, &exists));
    KXMemoryDeallocate(wide);
}

// The code point of one byte in a character set, as the C library's
// published tables give it; false when the set leaves the byte undefined.
bool PublishedCodePoint(const char *charset, uint8_t byte, uint32_t *code)
{
    // UTF-32LE is named with its byte order so that no byte order mark is written and one
    // character fills exactly four bytes.
    iconv_t converter = iconv_open("UTF-32LE", charset);
    if (converter == iconv_t(-1))
        return false;
    char in[1] = {char(byte)};
    unsigned char out[4] = {};
    char *from = in, *to = reinterpret_cast<char *>(out);
    size_t inleft = 1, outleft = 4;
    // Success needs both no error and a full output buffer, since a conversion that produced
    // nothing would otherwise pass as code point zero.
    bool ok = iconv(converter, &from, &inleft, &to, &outleft) != size_t(-1) && outleft == 0;
    iconv_close(converter);
    *code = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
    return ok;
}

TEST(CharsetTablesTest, NativeTableAgreesWithThePublishedWindows1252)
{
    int checked = 0;
    for (int b = 0; b < 256; b++) {
        uint32_t code;
        // Bytes the published set leaves undefined are skipped here;
        // UnassignedNativeBytesRoundTrip covers them.
        if (!PublishedCodePoint("CP1252", uint8_t(b), &code))
            continue;
        EXPECT_EQ(KXNativeByteToUnicode(uint8_t(b)), code) << b;
        uint8_t back;
        ASSERT_TRUE(KXUnicodeToNativeByte(uint16_t(code), &back)) << b;
        EXPECT_EQ(back, b);
        checked++;
    }
    // The minimum also keeps the test from passing with nothing compared, as would happen if iconv
    // did not know the character set.
    EXPECT_GE(checked, 251);  // all but the five bytes the set leaves open
}

TEST(CharsetTablesTest, MacRomanTableAgreesWithThePublishedMacintoshSet)
{
    int checked = 0;
    for (int m = 0x80; m < 256; m++) {
        uint32_t mac, native;
        uint8_t expected;
        // Only characters both sets have must land on the same character.
        // Mac 0xDB is the currency sign of the set before the euro took its
        // place, as stack files written then expect.
        if (m == 0xDB || !PublishedCodePoint("MACINTOSH", uint8_t(m), &mac) || mac > 0xFFFF ||
            !KXUnicodeToNativeByte(uint16_t(mac), &expected))
            continue;
        // Going from Mac to native, the resulting byte is looked up in the published 1252 table
        // and must name the same character. The way back starts from the byte our own native table
        // gives for that character and must return to m.
        char b = char(m);
        KXTextMacRomanToNative(&b, 1);
        ASSERT_TRUE(PublishedCodePoint("CP1252", uint8_t(b), &native)) << m;
        EXPECT_EQ(native, mac) << m;
        b = char(expected);
        KXTextNativeToMacRoman(&b, 1);
        EXPECT_EQ(uint8_t(b), m) << m;
        checked++;
    }
    EXPECT_GE(checked, 90);
}

}  // namespace

TEST(CharsetTest, Languages)
{
    // Charsets without a table entry, 15 and 99 here, report language 0 but still get the usable
    // code page 1252.
    struct Case {
        uint32_t charset, language, codepage;
    } cases[] = {
        {0, 1033, 1252}, {1, 1033, 1252}, {2, 1041, 932},  {3, 1028, 950},  {4, 1042, 949},  {5, 1025, 1256},
        {6, 1037, 1255}, {7, 1049, 1251}, {8, 1055, 1254}, {9, 1026, 1251}, {10, 1058, 1251}, {11, 1045, 1250},
        {12, 1032, 1253}, {13, 2052, 936}, {14, 1054, 874}, {17, 1024, 1252}, {15, 0, 1252},  {99, 0, 1252},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KXLanguageFromCharset(c.charset), c.language) << c.charset;
        EXPECT_EQ(KXCodePageFromCharset(c.charset), c.codepage) << c.charset;
    }
    // Charsets 0 and 1 share language 1033, so the reverse lookup depends on table order.
    EXPECT_EQ(KXCharsetFromLanguage(1033), 0u) << "the first entry with the language";
    EXPECT_EQ(KXCharsetFromLanguage(1049), 7u);
    EXPECT_EQ(KXCharsetFromLanguage(4242), 0u);
}

TEST(CharsetTest, Conversions)
{
    struct Case {
        uint32_t charset;
        std::string native;
        std::u16string wide;
    } cases[] = {
        {0, "caf\xe9 \x80", u"caf\u00e9 \u20ac"},
        {99, "\x93q\x94", u"\u201cq\u201d"},        // no table entry: the system code page 1252
        {7, "\xcf\xf0\xe8", u"\u041f\u0440\u0438"},  // Russian, 1251
        {2, "\x82\xa0", u"\u3042"},                  // Japanese, 932
        {12, "\xe1", u"\u03b1"},                     // Greek, 1253
    };
    for (const Case &c : cases) {
        uint16_t wide[32];
        size_t bytes = 0;
        // A null buffer with zero capacity asks only for the size, which must equal what the real
        // conversion writes below.
        size_t counted = KXCharsetToUnicode(c.native.data(), c.native.size(), nullptr, 0, nullptr, c.charset);
        // The size in bytes comes back twice, as the return value and through the pointer. In the
        // Japanese case two native bytes become one unit, so it can't be derived from the input
        // length.
        EXPECT_EQ(KXCharsetToUnicode(c.native.data(), c.native.size(), wide, sizeof wide, &bytes, c.charset),
                  c.wide.size() * 2)
            << c.charset;
        EXPECT_EQ(bytes, c.wide.size() * 2);
        EXPECT_EQ(counted, bytes) << "counting gives the same size";
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide), bytes / 2), c.wide) << c.charset;
        char back[32];
        size_t length = 0;
        KXCharsetFromUnicode(reinterpret_cast<const uint16_t *>(c.wide.data()), c.wide.size() * 2, back, sizeof back,
                             &length, c.charset);
        EXPECT_EQ(std::string(back, length), c.native) << c.charset;
    }
}

// UTF-16 to a code page writes "?" for each unit the page lacks, through
// the native table for 1252 and through the converter for the others.
TEST(CharsetTest, FromUnicodeWritesTheDefaultCharacter)
{
    struct Case {
        uint32_t charset;
        std::u16string wide;
        // Odd counts test that half a unit is never converted: 5 bytes of "ab" and an accented
        // letter give just "ab".
        size_t bytes;  // of wide; odd counts drop the last byte
        std::string native;
    } cases[] = {
        {0, u"a\u3042b", 6, "a?b"},
        {0, u"x\U0001F600y", 8, "x??y"},          // each half of a pair
        {0, u"\xd83dz", 4, "?z"},                 // lone high surrogate
        {0, u"\xde00", 2, "?"},                   // lone low surrogate
        {0, u"a\xd83d", 4, "a?"},                 // lone high surrogate at the end
        {0, u"\u0081\u0080\u20ac", 6, "\x81?\x80"}, // C1 kept; U+0080 is not the euro's byte
        {0, u"ab\u00e9", 5, "ab"},                // odd count: the last unit is cut
        {0, u"", 0, ""},
        {7, u"\u041fa\u00e9", 6, "\xcf" "a?"},    // Russian, 1251
        {7, u"x\U0001F600y", 8, "x??y"},
        {7, u"\xde00q", 4, "?q"},
        {7, u"a\xd83d", 4, "a?"},                 // cut short at the end
        {7, u"ab\u00e9", 5, "ab"},
        {7, u"", 0, ""},
        {2, u"\u3042\u0e01b", 6, "\x82\xa0?b"},   // Japanese, 932: a Thai letter it lacks
    };
    for (const Case &c : cases) {
        const uint16_t *units = reinterpret_cast<const uint16_t *>(c.wide.data());
        char out[16];
        size_t length = 99;
        // The length starts at 99, so the comparison of the output also proves that it was set,
        // even for empty input.
        size_t answered = KXCharsetFromUnicode(units, c.bytes, out, sizeof out, &length, c.charset);
        EXPECT_EQ(std::string(out, length), c.native) << c.charset << " " << c.bytes;
        EXPECT_EQ(answered, length);
        EXPECT_EQ(KXCharsetFromUnicode(units, c.bytes, nullptr, 0, nullptr, c.charset), c.native.size())
            << "counting gives the same size, charset " << c.charset;
    }
    // A full buffer stops the conversion; the default character counts.
    for (uint32_t charset : {0u, 7u}) {
        // Two bytes hold "a" and the "?", and "b" no longer fits. Charset 0 takes the native table
        // and 7 the converter, so both paths have to stop at the same place.
        std::u16string wide = u"a\u3042b";
        char out[2];
        size_t length = 0;
        KXCharsetFromUnicode(reinterpret_cast<const uint16_t *>(wide.data()), 6, out, sizeof out, &length, charset);
        EXPECT_EQ(std::string(out, length), "a?") << charset;
    }
}

// The five bytes Windows-1252 leaves unassigned keep their C1 code points,
// so native text survives the way to UTF-16 and back.
TEST(CharsetTest, UnassignedNativeBytesRoundTrip)
{
    const std::string native = "\x81\x8d\x8f\x90\x9d";
    uint16_t wide[8];
    // Each byte becomes one unit of the same value, so five bytes give 10. The length pointer may
    // be null when the return value is enough.
    size_t bytes = KXCharsetToUnicode(native.data(), native.size(), wide, sizeof wide, nullptr, 0);
    ASSERT_EQ(bytes, 10u);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide), 5), u"\u0081\u008d\u008f\u0090\u009d");
    char back[8];
    size_t length = KXCharsetFromUnicode(wide, bytes, back, sizeof back, nullptr, 0);
    EXPECT_EQ(std::string(back, length), native);
}

