/*
 * Tests the text conversions: Base64, URL encoding, chunk lookup, line splitting, appending and
 * URL recognition. The helpers at the top follow the order the encoders need, which is to ask for
 * the size, allocate exactly that much and then encode; the decoders get a buffer as long as their
 * input and return the length used. Fixed vectors pin the exact output, and random round trips
 * with fixed seeds cover the lengths in between.
 */
#include "foundation/fnd_textcodec.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Encode64(const std::string &in)
{
    uint32_t size;
    EXPECT_TRUE(KXBase64EncodedSize(uint32_t(in.size()), &size));
    std::string out(size, '?');
    KXBase64EncodeTo(KXStringRef(in.data(), uint32_t(in.size())), &out[0]);
    return out;
}

// Decoding never needs more room than its input, since four characters give at most three bytes.
// The returned count, not the buffer size, marks the end of the result.
std::string Decode64(const std::string &in)
{
    std::string out(in.size(), '?');
    uint32_t n = KXBase64DecodeTo(KXStringRef(in.data(), uint32_t(in.size())), &out[0]);
    EXPECT_LE(n, in.size());
    return out.substr(0, n);
}

std::string EncodeURL(const std::string &in)
{
    // Unlike the Base64 size, this one depends on the bytes themselves: a letter takes one
    // character, an escaped byte three and a line feed six.
    uint32_t size;
    EXPECT_TRUE(KXURLEncodedSize(KXStringRef(in.data(), uint32_t(in.size())), &size));
    std::string out(size, '?');
    KXURLEncodeTo(KXStringRef(in.data(), uint32_t(in.size())), &out[0]);
    return out;
}

// Decodes a heap copy of exactly the input's length, so a read past the
// end is caught by the address sanitizer.
std::string DecodeURL(const std::string &in)
{
    std::vector<char> exact(in.begin(), in.end());
    std::string out(in.size(), '?');
    uint32_t n = KXURLDecodeTo(KXStringRef(exact.data(), uint32_t(exact.size())), &out[0]);
    EXPECT_LE(n, in.size());
    return out.substr(0, n);
}

uint32_t Offset(const std::string &needle, const std::string &container, bool whole, char selector,
                bool caseless = false)
{
    // The delimiter follows the selector: a line feed for lines and a comma otherwise. Word
    // lookups receive the comma too, though the expected results show words parted by spaces.
    return KXTextChunkOffset(KXStringRef(needle.data(), uint32_t(needle.size())),
                             KXStringRef(container.data(), uint32_t(container.size())), caseless, whole, selector,
                             selector == KXoffsetlines ? '\n' : ',');
}

}  // namespace

// RFC 4648, section 10.
TEST(TextCodec, Base64MatchesTheStandardVectors)
{
    const struct {
        const char *plain;
        const char *encoded;
    } cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Encode64(c.plain), c.encoded) << c.plain;
        EXPECT_EQ(Decode64(c.encoded), c.plain) << c.encoded;
    }
}

TEST(TextCodec, Base64BreaksLinesAfterSeventyTwoCharacters)
{
    // 54 bytes make 18 groups of four characters, exactly one full line. The line feed comes as
    // soon as the line is full, even with nothing after it, hence 73.
    std::string in(54, 'x');
    std::string out = Encode64(in);
    ASSERT_EQ(out.size(), 73u);
    EXPECT_EQ(out[72], '\n');
    std::string longer = Encode64(std::string(200, '\xA5'));
    // 200 bytes: 268 characters, line feeds after 72, 144 and 216.
    ASSERT_EQ(longer.size(), 268u + 3u);
    // Each earlier line feed shifts the next by one, so they stand at 72, 72 + 73 and 72 + 146.
    EXPECT_EQ(longer[72], '\n');
    EXPECT_EQ(longer[145], '\n');
    EXPECT_EQ(longer[218], '\n');
    EXPECT_EQ(Decode64(longer), std::string(200, '\xA5'));
}

TEST(TextCodec, Base64DecodingPassesOverForeignCharactersAndStopsAtPadding)
{
    // An unfinished group yields the whole bytes it holds: "YWJ" carries 18 bits and gives two
    // bytes, while "Y" carries six and gives none. Characters after padding are ignored, so
    // "YW==YWJj" is just "a".
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"YWI=", "ab"}, {"YW==", "a"},  {"YW J j", "abc"}, {"Y", ""},
        {"YW==YWJj", "a"}, {"Y\nW\nJ\nj\n", "abc"}, {"YWJj!!", "abc"}, {"YWJ", "ab"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Decode64(c.in), c.out) << c.in;
    // A NUL pads the rest of its group.
    EXPECT_EQ(Decode64(std::string("YWJj\0YWJj", 9)), "abc");
}

TEST(TextCodec, Base64RoundTripsRandomBytes)
{
    std::mt19937 random(7);
    // Running through consecutive lengths covers each remainder modulo three, and the longer
    // inputs cross several line breaks.
    for (int length = 0; length < 300; length++) {
        std::string in;
        for (int i = 0; i < length; i++)
            in += char(random());
        EXPECT_EQ(Decode64(Encode64(in)), in) << length;
    }
}

TEST(TextCodec, URLEncodingKeepsUnreservedBytesAndEscapesTheRest)
{
    // A line feed is written as the pair %0D%0A and a space as "+". The input is a std::string so
    // that the last case can hold a zero byte.
    const struct {
        std::string in;
        const char *out;
    } cases[] = {
        {"a b\nc", "a+b%0D%0Ac"},
        {"AZaz09*-._", "AZaz09*-._"},
        // Reserved characters of RFC 3986 are percent-encoded, in upper case.
        {":/?#[]@", "%3A%2F%3F%23%5B%5D%40"},
        {"!$&'()+,;=", "%21%24%26%27%28%29%2B%2C%3B%3D"},
        {"~%", "%7E%25"},
        {std::string("\0\xFF", 2), "%00%FF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EncodeURL(c.in), c.out) << c.in;
}

TEST(TextCodec, URLDecodingNeverReadsPastTheEnd)
{
    // Missing or invalid hex digits count as zero: "%2" at the end becomes 0x20, a space, and
    // "%zz" becomes one NUL. A raw CR or CR LF turns into a line feed, but an escaped %0D
    // vanishes, which folds %0D%0A back into one line feed.
    const struct {
        const char *in;
        std::string out;
    } cases[] = {
        {"a+b%0D%0Ac", "a b\nc"},
        {"%41%2", "A "},
        {"%4", "@"},
        {"%", std::string("\0", 1)},
        {"%zz", std::string("\0", 1)},
        {"%2d%2D", "--"},
        {"a\r\nb\rc", "a\nb\nc"},
        {"%0D", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeURL(c.in), c.out) << c.in;
}

TEST(TextCodec, URLEncodingRoundTripsTextWithoutCarriageReturns)
{
    std::mt19937 random(11);
    for (int length = 0; length < 200; length++) {
        std::string in;
        for (int i = 0; i < length; i++) {
            // An escaped carriage return decodes to nothing, so it could not survive the round
            // trip and is swapped for a letter.
            char c = char(random());
            in += c == '\r' ? 'r' : c;
        }
        std::string encoded = EncodeURL(in);
        for (char c : encoded)
            EXPECT_TRUE(isalnum(uint8_t(c)) || strchr("*-._+%", c) != nullptr) << int(c);
        EXPECT_EQ(DecodeURL(encoded), in);
    }
}

TEST(TextCodec, ChunkOffsetsOfWordsLinesAndItems)
{
    // Offsets count from 1, and 0 means not found. With whole set the chunk must equal the needle,
    // so "b" in "abc b" is word 2; without it, containing the needle is enough and word 1 matches.
    // A quoted phrase counts as a single word.
    EXPECT_EQ(Offset("b", "a b", false, KXoffsetwords), 2u);
    EXPECT_EQ(Offset("b", "abc b", true, KXoffsetwords), 2u);
    EXPECT_EQ(Offset("b", "abc b", false, KXoffsetwords), 1u);
    EXPECT_EQ(Offset("z", "abc b", false, KXoffsetwords), 0u);
    EXPECT_EQ(Offset("\"b c\"", "a \"b c\" d", true, KXoffsetwords), 2u);
    EXPECT_EQ(Offset("B", "a b", true, KXoffsetwords, true), 2u);
    EXPECT_EQ(Offset("B", "a b", true, KXoffsetwords, false), 0u);
    EXPECT_EQ(Offset("x", "a\nbx\nx", false, KXoffsetlines), 2u);
    EXPECT_EQ(Offset("x", "a\nbx\nx", true, KXoffsetlines), 3u);
    EXPECT_EQ(Offset("x", "a\nbx\nxy", true, KXoffsetlines), 0u);
    EXPECT_EQ(Offset("c", "a,b,c", false, KXoffsetitems), 3u);
    EXPECT_EQ(Offset("b", "ab,cb,b", true, KXoffsetitems), 3u);
    EXPECT_EQ(Offset("b", "a,b,", true, KXoffsetitems), 2u);
    EXPECT_EQ(Offset("q", "", false, KXoffsetitems), 0u);
}

TEST(TextCodec, SplitLinesGivesOneRangePerLine)
{
    KXLineRange *list = nullptr;
    uint16_t count = 0;
    const char text[] = "a\nbb\nccc\n";
    ASSERT_TRUE(KXTextSplitLines(text, 9, &list, &count, false));
    // The closing line feed ends the third line and does not open an empty fourth one.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::string(list[0].start, list[0].length), "a");
    EXPECT_EQ(std::string(list[1].start, list[1].length), "bb");
    EXPECT_EQ(std::string(list[2].start, list[2].length), "ccc");
    // Empty text that is not null still has one empty line, whereas null text has none and leaves
    // a null list. The array from the call before goes back in through &list; only the last one is
    // deleted here.
    ASSERT_TRUE(KXTextSplitLines(text, 0, &list, &count, false));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list[0].length, 0);
    ASSERT_TRUE(KXTextSplitLines(nullptr, 0, &list, &count, false));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list, nullptr);
    // Wide text: 16-bit units, an odd last byte dropped.
    const uint16_t wide[] = {'a', '\n', 'b', 'c'};
    // Nine bytes hold four whole units. The length counts units, although start is a char pointer.
    ASSERT_TRUE(KXTextSplitLines(reinterpret_cast<const char *>(wide), 9, &list, &count, true));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[1].length, 2);
    EXPECT_EQ(list[1].start, reinterpret_cast<const char *>(wide + 2));
    delete[] list;
}

TEST(TextCodec, SplitLinesNeverHoldsMoreLinesThanItsCount)
{
    // 70,000 lines: the count stays within 16 bits and the list holds
    // exactly that many ranges (the sanitizer checks the writes).
    std::string text;
    for (int i = 0; i < 70000; i++)
        text += "x\n";
    KXLineRange *list = nullptr;
    uint16_t count = 0;
    ASSERT_TRUE(KXTextSplitLines(text.data(), uint32_t(text.size()), &list, &count, false));
    EXPECT_EQ(count, 65535);
    // Lines here are two bytes each, so line n starts at 2n. The last entry still describes its
    // own line rather than one past the limit.
    EXPECT_EQ(list[65534].start, text.data() + 2 * 65534);
    // A line longer than 16 bits reports its length modulo 65536.
    std::string longLine(70000, 'y');
    ASSERT_TRUE(KXTextSplitLines(longLine.data(), uint32_t(longLine.size()), &list, &count, false));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list[0].length, 70000 % 65536);
    delete[] list;
}

TEST(TextCodec, AppendLineAndItem)
{
    char *s = nullptr;
    // The flag marks the first piece, which gets no separator in front. Starting from a null
    // pointer is allowed.
    ASSERT_TRUE(KXStringAppendLine(&s, "one", true));
    ASSERT_TRUE(KXStringAppendLine(&s, "two", false));
    ASSERT_TRUE(KXStringAppendItem(&s, "three", false));
    EXPECT_STREQ(s, "one\ntwo,three");
    delete[] s;
}

TEST(TextCodec, WhatLooksLikeAURL)
{
    // A colon is not required, but when there is one, text must follow it and at least two
    // characters must precede it, so "ab:c" passes and "a:b" does not. The part before it starts
    // with an ASCII letter and may contain "-", "." and "+".
    const struct {
        const char *text;
        bool url;
    } cases[] = {
        {"http://example.com/a", true}, {"a b:c", false}, {"ab:c", true}, {"a:", false}, {"a:b", false},
        {"abc:", false},  {"abc", true},   {"1abc:x", false}, {"", false}, {"a", false},
        {"x-y.z+w:q", true}, {"file:", false}, {"\xE9t\xE9:x", false}, {"ab\xE9:x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KXTextIsURL(KXStringRef(c.text, uint32_t(strlen(c.text)))), c.url) << c.text;
}
