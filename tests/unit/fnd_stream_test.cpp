/*
 * Exercises the stream layer's typed reads and writes against byte strings spelled out by hand.
 * Most tests write through Writer, take the bytes and compare them, then read them or hand-made
 * records back through Reader. Records that lie about their length or stop early go through
 * memory, file and callback streams, since each of these learns of the end differently. Status 0
 * is success and 3 means the bytes ended before the value or line was there; 2 marks refused
 * requests and also a short exact read. Text the readers hand out belongs to the caller and is
 * freed in each test.
 */
#include "foundation/fnd_stream.h"

#include "foundation/fnd_names.h"
#include "foundation/fnd_textslab.h"
#include "services/svc_stream.h"

#include "tests/support/callback_source.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A growable writer; Take closes it and answers its bytes.
struct Writer {
    // Take hands this pointer's address to the closing call, and the destructor closes only what
    // is still non-null. A Writer therefore yields its bytes once and cannot be written to
    // afterwards.
    KXStream *stream = KXStreamCreateMemoryWriter();
    std::string Take()
    {
        char *bytes = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
        // The block may be null when nothing was written. Constructing a std::string from a null
        // pointer is not allowed, so an empty literal stands in and the length of 0 gives "".
        std::string out(bytes != nullptr ? bytes : "", length);
        KXMemoryDeallocate(bytes);
        return out;
    }
    ~Writer()
    {
        if (stream != nullptr)
            KXStreamClose(&stream);
    }
};

// A reader over a copy of some bytes.
struct Reader {
    // The stream is opened over this copy and not over the argument, so the bytes last as long as
    // the Reader. The destructor's body closes the stream before this member is destroyed.
    std::string bytes;
    KXStream *stream;
    explicit Reader(std::string data) : bytes(std::move(data))
    {
        stream = KXStreamOpenMemory(KXStringRef(bytes.data(), uint32_t(bytes.size())));
    }
    ~Reader() { KXStreamClose(&stream); }
    int64_t Position() { return KXStreamTell(stream); }
};

// A callback stream whose size nobody knows in advance.
using kxtest::Source;
using kxtest::SourceRead;
using kxtest::SourceSeekRelative;
using kxtest::SourceTell;

// The third slot is left null. Streams made from this table are used where a stored length cannot
// be checked against a known size, so the reader has to find the end by running into it.
const KXStreamCallbacks kSourceTable = {SourceRead, SourceTell, nullptr, SourceSeekRelative};

TEST(StreamValueTest, IntegersAreBigEndian)
{
    Writer w;
    ASSERT_EQ(KXStreamWriteUInt32(0x01020304, w.stream), 0);
    ASSERT_EQ(KXStreamWriteInt32(-2, w.stream), 0);
    ASSERT_EQ(KXStreamWriteUInt16(0xA1B2, w.stream), 0);
    ASSERT_EQ(KXStreamWriteInt16(-3, w.stream), 0);
    ASSERT_EQ(KXStreamWriteUInt8(0x7F, w.stream), 0);
    ASSERT_EQ(KXStreamWriteInt8(-1, w.stream), 0);
    // The pixel value 0xDEAD must not turn up in the output. A color takes 6 bytes, three 16-bit
    // components, which brings the total to 4+4+2+2+1+1+6 = 20.
    ASSERT_EQ(KXStreamWriteColor(KXColor{0xDEAD, 0x1122, 0x3344, 0x5566}, w.stream), 0);
    std::string bytes = w.Take();
    EXPECT_EQ(bytes, std::string("\x01\x02\x03\x04\xFF\xFF\xFF\xFE\xA1\xB2\xFF\xFD\x7F\xFF\x11\x22\x33\x44\x55\x66", 20));

    Reader r(bytes);
    uint32_t u32;
    int32_t i32;
    uint16_t u16;
    int16_t i16;
    uint8_t u8;
    int8_t i8;
    // The pixel starts as 7 so that the check below can tell a field left alone from one
    // overwritten with zero.
    KXColor color{7, 0, 0, 0};
    EXPECT_EQ(KXStreamReadUInt32(&u32, r.stream), 0);
    EXPECT_EQ(KXStreamReadInt32(&i32, r.stream), 0);
    EXPECT_EQ(KXStreamReadUInt16(&u16, r.stream), 0);
    EXPECT_EQ(KXStreamReadInt16(&i16, r.stream), 0);
    EXPECT_EQ(KXStreamReadUInt8(&u8, r.stream), 0);
    EXPECT_EQ(KXStreamReadInt8(&i8, r.stream), 0);
    EXPECT_EQ(KXStreamReadColor(&color, r.stream), 0);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(u16, 0xA1B2);
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(u8, 0x7F);
    EXPECT_EQ(i8, -1);
    EXPECT_EQ(color.pixel, 7u) << "the pixel is not stored";
    EXPECT_EQ(color.red, 0x1122);
    EXPECT_EQ(color.green, 0x3344);
    EXPECT_EQ(color.blue, 0x5566);
    // All 20 bytes have been consumed by now, so even a single byte more reports the end.
    EXPECT_EQ(KXStreamReadUInt8(&u8, r.stream), 3);
}

// Unlike the integers, a double and a float are stored as their raw memory, 8 and 4 bytes, so the
// expected text is built from the variables themselves and not from a literal.
TEST(StreamValueTest, FloatsTravelInHostOrder)
{
    Writer w;
    ASSERT_EQ(KXStreamWriteDouble(1.5, w.stream), 0);
    ASSERT_EQ(KXStreamWriteFloat(-0.25f, w.stream), 0);
    std::string bytes = w.Take();
    double d = 1.5;
    float f = -0.25f;
    EXPECT_EQ(bytes, std::string(reinterpret_cast<char *>(&d), 8) + std::string(reinterpret_cast<char *>(&f), 4));
    Reader r(bytes);
    double d2 = 0;
    float f2 = 0;
    EXPECT_EQ(KXStreamReadDouble(&d2, r.stream), 0);
    EXPECT_EQ(KXStreamReadFloat(&f2, r.stream), 0);
    EXPECT_EQ(d2, 1.5);
    EXPECT_EQ(f2, -0.25f);
}

TEST(StreamValueTest, TruncatedValuesGiveStatus3)
{
    struct Case {
        const char *bytes;
        size_t n;
        // Selects the reader by its width in bits; 0 stands for a color. The color case holds 4 of
        // the 6 bytes needed, so the read fails after two whole components.
        int which;
    } cases[] = {{"\x01\x02\x03", 3, 32}, {"\x01", 1, 16}, {"", 0, 8}, {"\x00\x01\x00\x02", 4, 0}};
    for (const Case &c : cases) {
        Reader r(std::string(c.bytes, c.n));
        uint32_t u32;
        uint16_t u16;
        uint8_t u8;
        KXColor color;
        int status = c.which == 32 ? KXStreamReadUInt32(&u32, r.stream)
                     : c.which == 16 ? KXStreamReadUInt16(&u16, r.stream)
                     : c.which == 8  ? KXStreamReadUInt8(&u8, r.stream)
                                     : KXStreamReadColor(&color, r.stream);
        EXPECT_EQ(status, 3) << c.which;
    }
}

// Values up to 0x3FFF take one big-endian 16-bit word. Larger ones take two: the first has its top
// bit set as a flag and carries the low 15 bits, the second carries the value shifted right by 15.
// For 0x12345 the words are 0x2345 | 0x8000 = 0xA345 and 0x12345 >> 15 = 2. Bit 15 of the value
// gives way to the flag and travels as the lowest bit of the second word, as 0x8000 shows.
TEST(StreamValueTest, CompactUnsignedIntegers)
{
    struct Case {
        uint32_t value;
        std::string bytes;
    } cases[] = {
        {0, std::string("\x00\x00", 2)},
        {0x3FFF, "\x3F\xFF"},
        {0x4000, std::string("\xC0\x00\x00\x00", 4)},
        {0x7FFF, std::string("\xFF\xFF\x00\x00", 4)},
        {0x8000, std::string("\x80\x00\x00\x01", 4)},
        {0x12345, std::string("\xA3\x45\x00\x02", 4)},
        {0x7FFFFFFF, "\xFF\xFF\xFF\xFF"},
    };
    for (const Case &c : cases) {
        Writer w;
        ASSERT_EQ(KXStreamWriteCompactUInt(c.value, w.stream), 0);
        std::string bytes = w.Take();
        EXPECT_EQ(bytes, c.bytes) << c.value;
        Reader r(bytes);
        uint32_t back = 0;
        EXPECT_EQ(KXStreamReadCompactUInt(&back, r.stream), 0);
        EXPECT_EQ(back, c.value);
    }
    Writer w;
    // The two words hold 15 + 16 = 31 bits, so 0x80000000 has no encoding. It is refused before a
    // single byte is put out.
    EXPECT_EQ(KXStreamWriteCompactUInt(0x80000000u, w.stream), 2);
    EXPECT_EQ(w.Take(), "");
    // The first word, 0x8001, carries the flag and promises a second word, of which only one byte
    // is there.
    Reader r(std::string("\x80\x01\x00", 3));
    uint32_t value;
    EXPECT_EQ(KXStreamReadCompactUInt(&value, r.stream), 3);
}

TEST(StreamValueTest, ExactReadsAndSwaps)
{
    Reader r("abcdef");
    char buffer[8] = {};
    EXPECT_EQ(KXStreamReadExact(buffer, 4, r.stream), 0);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // Only "ef" is left for a request of 4. An exact read answers this with 2, where the typed
    // readers answer 3.
    EXPECT_EQ(KXStreamReadExact(buffer, 4, r.stream), 2);
    uint32_t word = 0x01020304;
    // The swap works in place and does something only where KXswapbytes is set, so one call serves
    // for both directions on either kind of host.
    EXPECT_EQ(KXByteOrderSwap32(&word), KXswapbytes ? 0x04030201u : 0x01020304u);
}

// Writes one string with a prefix of the given size in bytes and returns everything that reached
// the stream. A refused write is tested by passing its status as expect and comparing the result
// with "".
std::string WriteString(const std::string &text, uint8_t size, bool terminator, int expect = 0)
{
    Writer w;
    EXPECT_EQ(KXStreamWriteString(KXStringRef(text.data(), uint32_t(text.size())), w.stream, size, terminator),
              expect);
    return w.Take();
}

// The prefix counts the terminator, so "abc" is stored with 4 when it has one and 3 when not.
// Empty text is a prefix of 0 with nothing after it, even when a terminator is asked for. The last
// two cases fill a one-byte prefix exactly: 254 + 1 and 255 + 0 both give 0xFF.
TEST(StreamStringTest, PrefixedFormsCountTheNul)
{
    struct Case {
        std::string text;
        uint8_t size;
        bool terminator;
        // Literals are split after the prefix because a hex escape takes in every hex digit that
        // follows: "\x04abc" would be read as one escape and not as four characters.
        std::string bytes;
    } cases[] = {
        {"abc", 1, true, std::string("\x04" "abc\0", 5)},
        {"abc", 1, false, "\x03" "abc"},
        {"abc", 2, true, std::string("\x00\x04" "abc\0", 6)},
        {"abc", 4, true, std::string("\x00\x00\x00\x04" "abc\0", 8)},
        {"", 1, true, std::string("\x00", 1)},
        {"", 2, true, std::string("\x00\x00", 2)},
        {"", 4, false, std::string("\x00\x00\x00\x00", 4)},
        {std::string(254, 'x'), 1, true, "\xFF" + std::string(254, 'x') + std::string(1, '\0')},
        {std::string(255, 'x'), 1, false, "\xFF" + std::string(255, 'x')},
    };
    for (const Case &c : cases) {
        std::string bytes = WriteString(c.text, c.size, c.terminator);
        EXPECT_EQ(bytes, c.bytes) << c.text.size() << "/" << int(c.size);
        Reader r(bytes);
        // An impossible address and a length of 99 go in, so a null result for empty text has to
        // come from the reader and not from the initial value.
        char *text = reinterpret_cast<char *>(1);
        uint32_t length = 99;
        ASSERT_EQ(KXStreamReadString(&text, &length, r.stream, c.size, c.terminator, true), 0);
        if (c.text.empty()) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text, length), c.text);
            // The NUL is there in the block even in the cases whose stored form has no terminator.
            EXPECT_EQ(text[length], '\0');
        }
        EXPECT_EQ(r.Position(), int64_t(bytes.size()));
        KXMemoryDeallocate(text);
    }
}

// A C string is its text up to the first NUL. The writers store the empty
// text as the absent string, so a stored text that is empty up to its NUL
// reads as absent too: what is read writes back to the same bytes.
TEST(StreamStringTest, EmptyCStringsReadAsAbsent)
{
    struct Case {
        std::string bytes;
        const char *text;  // null: absent
    } cases[] = {
        {std::string("\x00\x00", 2), nullptr},
        {std::string("\x00\x01\x00", 3), nullptr},
        {std::string("\x00\x01Z", 3), nullptr},
        {std::string("\x00\x04\x00" "ab\x00", 6), nullptr},
        {std::string("\x00\x02" "a\x00", 4), "a"},
        {std::string("\x00\x04" "a\x00" "b\x00", 6), "a"},
    };
    for (const Case &c : cases) {
        Reader r(c.bytes);
        char *text = reinterpret_cast<char *>(1);
        ASSERT_EQ(KXStreamReadCString(&text, r.stream, 2), 0) << c.bytes.size();
        // The whole record is consumed even where the text stops earlier: "a", NUL, "b", NUL
        // yields "a" but leaves the position at 6, ready for the next record.
        EXPECT_EQ(r.Position(), int64_t(c.bytes.size()));
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr) << c.bytes.size();
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
        }
        // The comparison goes through a second read and not through the bytes, because a record
        // such as 00 01 'Z' has lost its last byte once it is read as absent. What has to survive
        // is whether there is a text and what it says.
        Writer w;
        ASSERT_EQ(KXStreamWriteCString(text, w.stream, 2), 0);
        std::string again = w.Take();
        Reader back(again);
        char *reread = nullptr;
        ASSERT_EQ(KXStreamReadCString(&reread, back.stream, 2), 0);
        EXPECT_EQ(reread == nullptr, text == nullptr);
        if (reread != nullptr && text != nullptr) {
            EXPECT_STREQ(reread, text);
        }
        KXMemoryDeallocate(text);
        KXMemoryDeallocate(reread);
    }
}

// The limit applies to the length with its terminator: 255 + 1 = 256 exceeds one byte and 65535 +
// 1 = 65536 exceeds two. Without the terminator 65535 just fits, giving 2 + 65535 = 65537 bytes.
// An empty result shows that not even the prefix was written.
TEST(StreamStringTest, TooLongForItsPrefixFailsInsteadOfCutting)
{
    EXPECT_EQ(WriteString(std::string(300, 'x'), 1, true, 2), "");
    EXPECT_EQ(WriteString(std::string(255, 'x'), 1, true, 2), "");
    EXPECT_EQ(WriteString(std::string(65535, 'x'), 2, true, 2), "");
    EXPECT_EQ(WriteString(std::string(65535, 'x'), 2, false).size(), 65537u);
    EXPECT_EQ(WriteString("abc", 3, true, 2), "") << "no such prefix size";
}

TEST(StreamStringTest, ReadStringsEndInNulWhateverTheStreamHolds)
{
    // The stored terminator is "X", and the unterminated form has none.
    Reader r1(std::string("\x04" "abcX", 5));
    char *text;
    uint32_t length;
    // The last stored byte is consumed as the terminator whatever its value, and a NUL takes its
    // place in the result. The reported length leaves it out, hence 3 for a stored 4.
    ASSERT_EQ(KXStreamReadString(&text, &length, r1.stream, 1, true, true), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_STREQ(text, "abc");
    KXMemoryDeallocate(text);
    Reader r2("\x03" "abc");
    ASSERT_EQ(KXStreamReadString(&text, &length, r2.stream, 1, false, true), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_STREQ(text, "abc");
    KXMemoryDeallocate(text);
    // A length of 1 with the terminator is the empty, present string.
    Reader r3(std::string("\x01Z", 2));
    ASSERT_EQ(KXStreamReadString(&text, &length, r3.stream, 1, true, true), 0);
    // Here a stored length of 1 stays distinct from a stored 0, which gives null.
    // KXStreamReadCString reads both as null.
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(length, 0u);
    KXMemoryDeallocate(text);
}

// A stored length must not be believed until that many bytes are known to be there. The cases
// include 0x7FFFFFF0, which is still positive as a signed 32-bit number, and prefixes that are
// themselves cut short. In every case the caller's pointer has to stay as it was.
TEST(StreamStringTest, BadLengthsAreBoundedByWhatRemains)
{
    struct Case {
        std::string bytes;
        uint8_t size;
        int status;
    } cases[] = {
        {"\x0A" "abcde", 1, 3},                            // says 10, holds 5
        {std::string("\xFF\xFF\xFF\xFF" "abc", 7), 4, 3}, // says 4 GB
        {std::string("\x7F\xFF\xFF\xF0", 4), 4, 3},
        {std::string("\x00", 1), 2, 3},                     // the length itself is cut
        {"", 1, 3},
    };
    for (const Case &c : cases) {
        Reader r(c.bytes);
        char *text = reinterpret_cast<char *>(1);
        uint32_t length = 99;
        EXPECT_EQ(KXStreamReadString(&text, &length, r.stream, c.size, true, true), c.status);
        EXPECT_EQ(text, reinterpret_cast<char *>(1)) << "no text on failure";
    }
    // A stream of unknown size: the length says 4 GB, 3 bytes come.
    Source source{std::string("\xFF\xFF\xFF\xFF" "abc", 7)};
    // The callbacks are given the address of source, so it has to outlive the stream. Its contents
    // are replaced further down only once this stream has been closed.
    KXStream *stream = KXStreamCreateCallbacks(&kSourceTable, &source);
    char *text = nullptr;
    uint32_t length;
    EXPECT_EQ(KXStreamReadString(&text, &length, stream, 4, true, true), 3);
    EXPECT_EQ(text, nullptr);
    KXStreamClose(&stream);
    // ...and a long, honest string of unknown size reads whole.
    std::string big(200000, 'q');
    // The prefix 0x00030D41 is 200001: 200000 characters and the NUL.
    source = Source{std::string("\x00\x03\x0D\x41", 4) + big + std::string(1, '\0')};
    stream = KXStreamCreateCallbacks(&kSourceTable, &source);
    ASSERT_EQ(KXStreamReadString(&text, &length, stream, 4, true, true), 0);
    EXPECT_EQ(length, 200000u);
    EXPECT_EQ(std::string(text, length), big);
    EXPECT_EQ(text[length], '\0');
    KXMemoryDeallocate(text);
    KXStreamClose(&stream);
}

// Strings read one after another into a block kept between them: the
// block grows only for a longer string, every text ends in a NUL, and bad
// lengths fail as they do for a new block.
TEST(StreamStringTest, StringsReadIntoAKeptBlock)
{
    std::string big(200000, 'q');
    // Six records lie back to back: "abc" with X as its terminator, an absent string, "z", a
    // present but empty string, "longer!!", and one that says 3 but holds 2. Their sizes are
    // 5+1+3+2 = 11 bytes, then 10, then 3.
    Reader r(std::string("\x04" "abcX" "\x00" "\x02" "zY" "\x01" "Z", 11) + std::string("\x09" "longer!!\0", 10) +
             std::string("\x03" "ab", 3));
    char *block = nullptr;
    uint32_t capacity = 0, length = 99;
    ASSERT_EQ(KXStreamReadStringInto(&block, &capacity, &length, r.stream, 1, true, true), 0);
    // Copies length + 1 bytes so that the NUL behind the text is compared as well.
    EXPECT_EQ(std::string(block, length + 1), std::string("abc\0", 4));
    char *first = block;
    uint32_t firstCapacity = capacity;
    ASSERT_EQ(KXStreamReadStringInto(&block, &capacity, &length, r.stream, 1, true, true), 0);
    EXPECT_EQ(length, 0u) << "absent";
    // An absent string leaves the block in place and makes it read as "", where KXStreamReadString
    // would hand back null. Only here do absent and empty look the same to the caller.
    EXPECT_EQ(block[0], '\0');
    ASSERT_EQ(KXStreamReadStringInto(&block, &capacity, &length, r.stream, 1, true, true), 0);
    EXPECT_STREQ(block, "z");
    ASSERT_EQ(KXStreamReadStringInto(&block, &capacity, &length, r.stream, 1, true, true), 0);
    EXPECT_EQ(length, 0u) << "present and empty";
    EXPECT_EQ(block, first) << "no new block for shorter strings";
    EXPECT_EQ(capacity, firstCapacity);
    ASSERT_EQ(KXStreamReadStringInto(&block, &capacity, &length, r.stream, 1, true, true), 0);
    EXPECT_STREQ(block, "longer!!");
    // "longer!!" needs 8 characters and a NUL. The block's address may change with this call, so
    // the pointer saved in first is not used after it.
    EXPECT_GE(capacity, 9u);
    // Says 3, holds 2: nothing is read.
    EXPECT_EQ(KXStreamReadStringInto(&block, &capacity, &length, r.stream, 1, false, true), 3);
    // The block remains the caller's after a failed read and is still to be freed.
    KXMemoryDeallocate(block);

    // A stream of unknown size: a lying length ends early, an honest one
    // reads whole.
    Source source{std::string("\xFF\xFF\xFF\xFF" "abc", 7)};
    KXStream *stream = KXStreamCreateCallbacks(&kSourceTable, &source);
    // Starts again without a block. Whatever the failing call below leaves in block and capacity
    // is passed on to the next read, and one deallocation at the end covers both.
    block = nullptr;
    capacity = 0;
    EXPECT_EQ(KXStreamReadStringInto(&block, &capacity, &length, stream, 4, true, true), 3);
    KXStreamClose(&stream);
    // This time the prefix is 0x00030D40, exactly 200000, because the string is stored without a
    // terminator. The NUL checked afterwards is the reader's own.
    source = Source{std::string("\x00\x03\x0D\x40", 4) + big};
    stream = KXStreamCreateCallbacks(&kSourceTable, &source);
    ASSERT_EQ(KXStreamReadStringInto(&block, &capacity, &length, stream, 4, false, false), 0);
    EXPECT_EQ(length, 200000u);
    EXPECT_EQ(std::string(block, length), big);
    EXPECT_EQ(block[length], '\0');
    KXMemoryDeallocate(block);
    KXStreamClose(&stream);
}

// Conversion depends on the global KXreadmacroman, so the test saves it first and puts it back
// last. The byte 0x8E is e-acute in Mac Roman and becomes 0xE9, its Latin-1 code. With the flag
// still at 1, the unconverted reader and a false last argument to KXStreamReadString each keep the
// raw byte.
TEST(StreamStringTest, MacRomanConversion)
{
    std::string bytes("\x02\x8E\x00", 3);
    uint8_t saved = KXreadmacroman;
    KXreadmacroman = 1;
    Reader r1(bytes);
    char *text;
    ASSERT_EQ(KXStreamReadCString(&text, r1.stream, 1), 0);
    EXPECT_STREQ(text, "\xE9");
    KXMemoryDeallocate(text);
    Reader r2(bytes);
    uint32_t length;
    ASSERT_EQ(KXStreamReadCStringUnconverted(&text, &length, r2.stream, 1), 0);
    EXPECT_STREQ(text, "\x8E");
    KXMemoryDeallocate(text);
    EXPECT_EQ(KXreadmacroman, 1) << "restored after the call";
    Reader r3(std::string("\x01\x8E", 2));
    ASSERT_EQ(KXStreamReadString(&text, &length, r3.stream, 1, false, false), 0);
    EXPECT_STREQ(text, "\x8E") << "conversion off";
    KXMemoryDeallocate(text);
    KXreadmacroman = 0;
    Reader r4(bytes);
    ASSERT_EQ(KXStreamReadCString(&text, r4.stream, 1), 0);
    EXPECT_STREQ(text, "\x8E");
    KXMemoryDeallocate(text);
    KXreadmacroman = saved;
}

TEST(StreamStringTest, UnicodeStringsAreBigEndianUnits)
{
    const uint16_t units[] = {0x20AC, 'a'};
    Writer w;
    // The length is given in bytes: 4 for two units. The prefix then reads 5, since the stored
    // terminator is a single zero byte and not a whole unit.
    ASSERT_EQ(KXStreamWriteUnicodeString(reinterpret_cast<const char *>(units), 4, w.stream, true, 2), 0);
    // On a little-endian host the stored bytes are in the opposite order from memory, so the swap
    // must not be done in the caller's own array.
    EXPECT_EQ(units[0], 0x20AC) << "the caller's text is unchanged";
    std::string bytes = w.Take();
    EXPECT_EQ(bytes, std::string("\x00\x05\x20\xAC\x00\x61\x00", 7));
    Reader r(bytes);
    char *text;
    uint32_t length;
    ASSERT_EQ(KXStreamReadUnicodeString(&text, &length, r.stream, true, 2), 0);
    ASSERT_EQ(length, 4u);
    // Room for the two units and the NUL unit after them, 6 bytes in all. Copying avoids reading
    // 16-bit units through a char pointer.
    uint16_t back[3];
    std::memcpy(back, text, 6);
    EXPECT_EQ(back[0], 0x20AC);
    EXPECT_EQ(back[1], 'a');
    EXPECT_EQ(back[2], 0) << "ends in a whole NUL unit";
    KXMemoryDeallocate(text);
}

// The name table has to exist before a name is created or read, and each test gets a fresh one.
// Names are released before TearDown takes the table away.
class StreamNameTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KXNameTableInitialize()); }
    void TearDown() override { KXNameTableFinalize(); }
};

TEST_F(StreamNameTest, NamesRoundTripAndTheEmptyNameIsAbsent)
{
    KXName *name;
    ASSERT_TRUE(KXNameCreate("mouseUp", &name));
    Writer w;
    ASSERT_EQ(KXStreamWriteName(name, w.stream, 2), 0);
    ASSERT_EQ(KXStreamWriteName(KXNameEmpty(), w.stream, 2), 0);
    std::string bytes = w.Take();
    // "mouseUp" is stored as 7 + 1 = 8 with its NUL. The empty name is just the zero prefix,
    // making 2 + 8 + 2 = 12 bytes.
    EXPECT_EQ(bytes, std::string("\x00\x08mouseUp\x00\x00\x00", 12));
    Reader r(bytes);
    KXName *first = nullptr, *second = nullptr;
    ASSERT_EQ(KXStreamReadName(&first, r.stream, 2), 0);
    ASSERT_EQ(KXStreamReadName(&second, r.stream, 2), 0);
    EXPECT_TRUE(KXNameIsEqualTo(first, name, false));
    EXPECT_TRUE(KXNameIsEmpty(second));
    KXName *third = nullptr;
    EXPECT_EQ(KXStreamReadName(&third, r.stream, 2), 3);
    KXNameRelease(first);
    KXNameRelease(second);
    KXNameRelease(name);
}

// Names of every length a reader may keep on hand or not, each stored with
// its NUL; a name cut short by the end of the bytes is refused.
TEST_F(StreamNameTest, NamesOfAnyLengthAndTruncatedNames)
{
    // The stored lengths are one greater, so they cross from one prefix byte to two here: 254
    // gives 00 FF and 255 gives 01 00.
    for (uint32_t length : {1u, 254u, 255u, 256u, 257u, 1000u}) {
        std::string text(length, 'a');
        // A different last letter makes a name that lost its final character, or took one too few,
        // compare unequal.
        text[length - 1] = 'Z';
        std::string bytes;
        bytes += char((length + 1) >> 8);
        bytes += char((length + 1) & 0xFF);
        bytes += text;
        bytes += '\0';
        Reader r(bytes);
        KXName *name = nullptr;
        ASSERT_EQ(KXStreamReadName(&name, r.stream, 2), 0) << length;
        EXPECT_EQ(std::string(KXNameGetCString(name)), text) << length;
        EXPECT_EQ(KXNameGetStringRef(name).length, length);
        KXNameRelease(name);
        // Dropping two bytes removes the NUL and the last letter. A missing terminator alone would
        // leave the text complete; this cut reaches into the name itself.
        Reader cut(bytes.substr(0, bytes.size() - 2));
        name = nullptr;
        EXPECT_EQ(KXStreamReadName(&name, cut.stream, 2), 3) << length;
        EXPECT_EQ(name, nullptr);
    }
}

// A line ends at a line feed, a full buffer or the end of the stream. The buffer takes 8 bytes
// with its NUL, so "second line" comes out in two pieces and the "l" between them is lost. The
// line feed that opens "\nthird" does not end a line, as it stands before any other character.
TEST(StreamLineTest, LinesAndTheirEnds)
{
    Reader r("first\nsecond line\n\nthird");
    char buffer[8];
    struct Step {
        int status;
        const char *line;
        int64_t position;
    } steps[] = {
        {0, "first\n", 6},
        {0, "second ", 14},  // no line feed in 8 bytes: 7 characters kept, the 8th consumed
        {0, "ine\n", 18},
        {0, "\nthir", 24},   // a short read at the end: its last byte becomes the NUL
        {3, nullptr, 24},
    };
    for (const Step &s : steps) {
        // The fill shows on the last step that a read at the end leaves all 8 bytes alone.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(KXStreamReadLine(buffer, sizeof buffer, r.stream), s.status);
        if (s.line != nullptr)
            EXPECT_STREQ(buffer, s.line);
        else
            EXPECT_EQ(std::string(buffer, 8), "########") << "nothing written";
        EXPECT_EQ(r.Position(), s.position);
    }
}

// Line feeds before the first other character belong to the line, and only the one after "ab" ends
// it. The position of 5 leaves "cd" for the next call.
TEST(StreamLineTest, LeadingLineFeedsStayInFront)
{
    Reader r("\n\nab\ncd");
    char buffer[8];
    EXPECT_EQ(KXStreamReadLine(buffer, sizeof buffer, r.stream), 0);
    EXPECT_STREQ(buffer, "\n\nab\n");
    EXPECT_EQ(r.Position(), 5);
}

TEST(StreamLineTest, EmptyStreamWritesNothing)
{
    // Three char arrays have no padding between them, so the 12 bytes can be compared as one run
    // and a write on either side of line would show.
    struct Guarded {
        char before[4];
        char line[4];
        char after[4];
    } g;
    std::memset(&g, '#', sizeof g);
    Reader r("");
    EXPECT_EQ(KXStreamReadLine(g.line, sizeof g.line, r.stream), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(&g), sizeof g), std::string(12, '#'));
    Reader r2("x");
    // A buffer of 0 bytes cannot hold even the NUL and is refused; with 1 byte the call succeeds
    // and stores the NUL alone.
    EXPECT_EQ(KXStreamReadLine(g.line, 0, r2.stream), 2);
    EXPECT_EQ(KXStreamReadLine(g.line, 1, r2.stream), 0);
    EXPECT_EQ(g.line[0], '\0');
    EXPECT_EQ(g.before[3], '#');
}

TEST(StreamFileTest, StringsFromAFileAreBounded)
{
    std::string folder = kxtest::ScratchFolderMake("kxstreamtest");
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "/strings";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The prefix says 0x1000, or 4096, and only 5 characters follow it. The file is rewound before
    // reading because the write left its offset at the end.
    const char bytes[] = "\x00\x00\x10\x00" "short";
    ASSERT_EQ(write(fd, bytes, 9), 9);
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    KXStream *stream = KXStreamCreateFile(fd);
    char *text = nullptr;
    uint32_t length;
    EXPECT_EQ(KXStreamReadString(&text, &length, stream, 4, true, true), 3);
    EXPECT_EQ(text, nullptr);
    KXStreamClose(&stream);
    kxtest::ScratchFolderRemove(folder);
}

// Typed values and strings written through a file writer, whose window
// takes them without a call until it is full, give the bytes of the stack
// format spelled out here, value after value across every refill of the
// window; so do those the memory writer takes through the stream itself.
TEST(StreamFileTest, WritesThroughTheWriteWindowGiveTheFormatsBytes)
{
    std::string folder = kxtest::ScratchFolderMake("kxstreamwindow");
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "/written";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    KXStream *file = KXStreamCreateFileWriter(fd);
    ASSERT_NE(file, nullptr);
    Writer memory;
    std::string expected;
    // Appends the low n bytes of v, highest first: big(0xA345, 2) adds A3 45. It builds the
    // expected bytes without any stream code, so a mistake shared by both writers would still
    // show.
    auto big = [&](uint64_t v, int n) {
        for (int i = n - 1; i >= 0; i--)
            expected += char(v >> (8 * i));
    };
    uint32_t state = 99;
    // A fixed seed gives the same values on every run. The shift drops the low bits, which repeat
    // quickly in a generator of this kind, and leaves numbers of at most 24 bits.
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int failures = 0;
    // Sends one value to the file and to the memory stream. Failures are only counted, and checked
    // once after the loop. The cases must append the same value to expected, or everything after
    // it shifts.
    auto both = [&](auto write) {
        if (write(file) != KX_STREAM_DONE || write(memory.stream) != KX_STREAM_DONE)
            failures++;
    };
    while (expected.size() < 5 * 65536) {
        uint32_t v = next();
        // Remainders 6, 7 and 8 all reach the default case, so about a third of the values are
        // strings.
        switch (next() % 9) {
        case 0:
            both([&](KXStream *s) { return KXStreamWriteUInt8(uint8_t(v), s); });
            big(uint8_t(v), 1);
            break;
        case 1:
            both([&](KXStream *s) { return KXStreamWriteInt16(int16_t(v), s); });
            big(uint16_t(v), 2);
            break;
        case 2:
            // v has no more than 24 bits, so the multiplication is what brings the top byte of the
            // word into play.
            both([&](KXStream *s) { return KXStreamWriteUInt32(v * 2654435761u, s); });
            big(v * 2654435761u, 4);
            break;
        case 3: {
            KXColor color{uint16_t(v), uint16_t(v >> 3), uint16_t(v * 7), 0};
            both([&](KXStream *s) { return KXStreamWriteColor(color, s); });
            big(color.red, 2);
            big(color.green, 2);
            big(color.blue, 2);
            break;
        }
        case 4: {
            double d = double(v) / 3;
            both([&](KXStream *s) { return KXStreamWriteDouble(d, s); });
            expected.append(reinterpret_cast<const char *>(&d), 8);
            break;
        }
        case 5: {
            // Every third value is masked to 14 bits to make the one-word form common; nearly all
            // others need two words.
            uint32_t c = v % 3 == 0 ? v & 0x3FFF : v & 0x7FFFFFFF;
            both([&](KXStream *s) { return KXStreamWriteCompactUInt(c, s); });
            if (c <= 0x3FFF) {
                big(c, 2);
            } else {
                big((c & 0xFFFF) | 0x8000, 2);
                big(c >> 15, 2);
            }
            break;
        }
        default: {
            // Strings of every prefix size, empty ones and ones longer than
            // a window.
            const uint8_t sizes[] = {1, 2, 4};
            uint8_t size = sizes[v % 3];
            bool terminator = (v & 8) != 0;
            // The remainder taken below stays under longest, so the longest text plus its NUL
            // still fits: 253 + 1 in a one-byte prefix, 65533 + 1 in a two-byte one. No write in
            // this loop may be refused. Texts near 70000 occur only with a four-byte prefix.
            uint32_t longest = size == 1 ? 254 : (v % 17 == 0 ? 70000 : 3000);
            if (size == 2 && longest > 65534)
                longest = 65534;
            std::string text(v % 11 == 0 ? 0 : next() % longest, 'a');
            // The letters start at an offset that depends on v, so text written to the wrong place
            // or taken from an earlier string would not match.
            for (size_t i = 0; i < text.size(); i++)
                text[i] = char('a' + (i + v) % 26);
            both([&](KXStream *s) {
                return KXStreamWriteString(KXStringRef(text.data(), uint32_t(text.size())), s, size, terminator);
            });
            // An empty text counts as 0 even with a terminator, and then nothing follows the
            // prefix.
            uint64_t total = text.empty() ? 0 : text.size() + (terminator ? 1 : 0);
            big(total, size);
            if (total != 0)
                expected += text + (terminator ? std::string(1, '\0') : std::string());
            break;
        }
        }
    }
    EXPECT_EQ(failures, 0);
    // Closing has to put out what the window still holds, so the file is read only after this. The
    // descriptor stays open, which the rewind and the final close depend on.
    EXPECT_EQ(KXStreamClose(&file), KX_STREAM_DONE);
    std::string written;
    char buffer[65536];
    ssize_t n;
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        written.append(buffer, size_t(n));
    close(fd);
    // Comparing inside EXPECT_TRUE reports the two sizes on a mismatch and not two strings of more
    // than 320,000 bytes.
    EXPECT_TRUE(written == expected) << written.size() << " bytes written, " << expected.size() << " expected";
    EXPECT_TRUE(memory.Take() == expected);
    kxtest::ScratchFolderRemove(folder);
}

// A string that does not fit its prefix is refused whole, window or not:
// nothing of it reaches the file.
TEST(StreamFileTest, AStringTooLongForItsPrefixLeavesTheWindowAsItWas)
{
    std::string folder = kxtest::ScratchFolderMake("kxstreamwindow");
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "/refused";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    KXStream *file = KXStreamCreateFileWriter(fd);
    // One byte goes in first so that the refusals meet a window already in use. The later position
    // and file size of 1 + 1 + 255 = 257 count this byte, one prefix, and 254 characters with
    // their NUL, and nothing from the three refused strings.
    ASSERT_EQ(KXStreamWriteUInt8(7, file), KX_STREAM_DONE);
    std::string text(300, 'x');
    EXPECT_EQ(KXStreamWriteString(KXStringRef(text.data(), 300), file, 1, true), KX_STREAM_ERROR);
    EXPECT_EQ(KXStreamWriteString(KXStringRef(text.data(), 255), file, 1, true), KX_STREAM_ERROR);
    EXPECT_EQ(KXStreamWriteString(KXStringRef(text.data(), 3), file, 3, true), KX_STREAM_ERROR);
    EXPECT_EQ(KXStreamWriteString(KXStringRef(text.data(), 254), file, 1, true), KX_STREAM_DONE);
    EXPECT_EQ(KXStreamTell(file), 1 + 1 + 255);
    EXPECT_EQ(KXStreamClose(&file), KX_STREAM_DONE);
    struct stat status;
    ASSERT_EQ(fstat(fd, &status), 0);
    EXPECT_EQ(status.st_size, 1 + 1 + 255);
    close(fd);
    kxtest::ScratchFolderRemove(folder);
}

// Texts read for sharing: a short one the window holds goes into a slab,
// any other into a block of its own, both ending in a NUL with the
// position after the record; a short record that ends early reads as
// such without taking anything.
TEST(StreamStringTest, SharedReadsTakeShortTextsIntoASlab)
{
    struct Case {
        std::string bytes;
        bool fromFile;  // read through a stream that offers no window
        int status;
        // Null for an absent string, for a failed read, and for the long record, whose text is
        // rebuilt below. That record's prefix 0x1001 is 4096 characters and a NUL.
        const char *text;
        bool inslab;
    } cases[] = {
        {std::string("\x00\x04" "abc\0", 6), false, 0, "abc", true},
        {std::string("\x00\x04" "abcZ", 6), false, 0, "abc", true},
        {std::string("\x00\x00", 2), false, 0, nullptr, false},
        {std::string("\x00\x04" "ab", 4), false, 3, nullptr, false},
        {std::string("\x00\x04" "abc\0", 6), true, 0, "abc", false},
        {std::string("\x10\x01") + std::string(4096, 'q') + std::string(1, '\0'), false, 0, nullptr, false},
    };
    std::string folder = kxtest::ScratchFolderMake("kxstreamshared");
    ASSERT_FALSE(folder.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.size());
        KXStream *stream;
        int fd = -1;
        if (c.fromFile) {
            std::string path = folder + "/shared";
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
            ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
            stream = KXStreamCreateFile(fd);
        } else {
            stream = KXStreamOpenMemory(KXStringRef(c.bytes.data(), uint32_t(c.bytes.size())));
        }
        char *text = nullptr;
        uint32_t length = 99;
        // Starts as the opposite of what is expected, so a read that never sets the flag fails the
        // check.
        bool inslab = !c.inslab;
        int status = KXStreamReadStringShared(&text, &length, &inslab, stream, 2, true, false);
        EXPECT_EQ(status, c.status);
        if (status == 0) {
            EXPECT_EQ(inslab, c.inslab);
            EXPECT_EQ(KXStreamTell(stream), int64_t(c.bytes.size()));
            // The long record is recognized by its size, 2 + 4096 + 1 = 4099 bytes. The only other
            // successful case without a text is the absent string, which compares as "".
            std::string want = c.text != nullptr ? c.text : c.bytes.size() > 4096 ? std::string(4096, 'q') : "";
            EXPECT_EQ(text != nullptr ? std::string(text, length) : std::string(), want);
            if (text != nullptr) {
                EXPECT_EQ(text[length], '\0');
            }
        }
        // The flag decides who takes the text back: slab text goes to the slab and a block of its
        // own to the general deallocator. A null text, from an absent string or a failed read,
        // takes the second path.
        if (text != nullptr && inslab)
            KXTextSlabRelease(text);
        else
            KXMemoryDeallocate(text);
        KXStreamClose(&stream);
        if (fd >= 0)
            close(fd);
    }
    // Runs after the loop, when every text taken from a slab has been released.
    KXTextSlabFinish();
    kxtest::ScratchFolderRemove(folder);
}

}  // namespace
