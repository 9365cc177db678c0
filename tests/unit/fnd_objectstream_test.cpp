/*
 * Checks the binary object streams by writing values to memory, comparing the exact bytes and
 * reading them back. Written runs a caller's function on an output stream and returns the flushed
 * bytes; Input owns a copy of some bytes and reads them through an input stream limited to a
 * section. Later tests cover record skipping across buffer refills, the section limit, strings and
 * names. In these tests a call returns 0 on success, 3 when the data or section runs out, and 2
 * when a record length is exceeded or cannot be encoded.
 */
#include "foundation/fnd_objectstream.h"

#include "foundation/fnd_names.h"
#include "services/svc_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes written through an object output stream, flushed.
template <typename Fill> std::string Written(Fill fill)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    {
        // The inner scope destroys the output stream before the memory stream it writes to is
        // closed. The flush has to be explicit, since destruction alone writes nothing out.
        KXObjectOutputStream out(stream);
        fill(out);
        EXPECT_EQ(out.Flush(), 0);
    }
    char *bytes = nullptr;
    uint32_t length = 0;
    // Closing hands the buffer over to the caller, which copies it into the string and then frees
    // it.
    EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    std::string result(bytes != nullptr ? bytes : "", length);
    KXMemoryDeallocate(bytes);
    return result;
}

// An input stream over a copy of some bytes, limited to a section.
struct Input {
    // The memory stream is opened on this copy's data, so the string must stay unchanged and alive
    // until the stream is closed.
    std::string bytes;
    KXStream *stream;
    KXObjectInputStream *in;
    Input(std::string data, uint64_t section) : bytes(std::move(data))
    {
        stream = KXStreamOpenMemory(KXStringRef(bytes.data(), uint32_t(bytes.size())));
        in = new KXObjectInputStream(stream, section);
    }
    explicit Input(std::string data) : Input(data, data.size()) {}
    ~Input()
    {
        // The object stream goes first because it was built on the stream closed after it.
        delete in;
        KXStreamClose(&stream);
    }
};

TEST(ObjectStreamTest, ValueEncodings)
{
    std::string bytes = Written([](KXObjectOutputStream &out) {
        EXPECT_EQ(out.WriteUInt8(0xAB), 0);
        EXPECT_EQ(out.WriteUInt16(0x1234), 0);
        EXPECT_EQ(out.WriteUInt32(0x89ABCDEF), 0);
        EXPECT_EQ(out.WriteUInt64(0x0102030405060708ull), 0);
        EXPECT_EQ(out.WriteFloat32(1.0f), 0);
        EXPECT_EQ(out.WriteFloat64(-2.0), 0);
        EXPECT_EQ(out.WriteColor(KXColor{0, 0xFFFF, 0x8000, 0x0001}), 0);
        EXPECT_EQ(out.WriteCString("hi"), 0);
        EXPECT_EQ(out.WriteCString(""), 0);
        EXPECT_EQ(out.WriteCString(nullptr), 0);
    });
    // Numbers are stored high byte first: 1.0f is 3F800000 and -2.0 starts with C0. The first
    // colour field is not written, leaving six bytes for red, green and blue. The sizes add up to
    // 1+2+4+8+4+8+6 = 33, plus 3 for "hi" with its NUL and one NUL for each of the two empty
    // strings, 38 in all. The length is passed explicitly because the literal holds zero bytes.
    std::string expected("\xAB\x12\x34\x89\xAB\xCD\xEF\x01\x02\x03\x04\x05\x06\x07\x08"
                         "\x3F\x80\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x00"
                         "\xFF\xFF\x80\x00\x00\x01hi\0\0\0",
                         38);
    EXPECT_EQ(bytes, expected);

    Input input(bytes);
    uint8_t u8;
    uint16_t u16;
    int16_t i16;
    uint32_t u32;
    uint64_t u64;
    float f;
    double d;
    KXColor color;
    char *text;
    ASSERT_EQ(input.in->ReadUInt8(&u8), 0);
    ASSERT_EQ(input.in->ReadInt16(&i16), 0);
    ASSERT_EQ(input.in->ReadUInt32(&u32), 0);
    ASSERT_EQ(input.in->ReadUInt64(&u64), 0);
    ASSERT_EQ(input.in->ReadFloat32(&f), 0);
    ASSERT_EQ(input.in->ReadFloat64(&d), 0);
    ASSERT_EQ(input.in->ReadColor(&color), 0);
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(i16, 0x1234);
    EXPECT_EQ(u32, 0x89ABCDEFu);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(d, -2.0);
    EXPECT_EQ(color.red, 0xFFFF);
    EXPECT_EQ(color.green, 0x8000);
    EXPECT_EQ(color.blue, 0x0001);
    ASSERT_EQ(input.in->ReadCString(&text), 0);
    EXPECT_STREQ(text, "hi");
    KXMemoryDeallocate(text);
    for (int i = 0; i < 2; i++) {
        // A non-null marker shows that the call itself stores null, rather than leaving the
        // pointer as it was.
        text = reinterpret_cast<char *>(1);
        ASSERT_EQ(input.in->ReadCString(&text), 0);
        EXPECT_EQ(text, nullptr) << "empty and absent strings read back as null";
    }
    EXPECT_EQ(input.in->ReadUInt16(&u16), 3);
}

// A short header is one big-endian word: length in the upper bits, tag in the low byte. It serves
// tags up to 255 with lengths up to 0x7FFFFF. Otherwise the top bit is set and a second word
// follows, with length bits 23-30 in its high byte and the tag's upper 24 bits below. For tag
// 0x12345678 and length 0x40000001 the first word is 80 00 01 78 and the second 80 12 34 56, as
// 0x40000001 >> 23 is 0x80.
TEST(ObjectStreamTest, RecordHeadersInBothForms)
{
    struct Case {
        uint32_t tag, length;
        std::string bytes;
    } cases[] = {
        {5, 12, std::string("\x00\x00\x0C\x05", 4)},
        {255, 0x7FFFFF, std::string("\x7F\xFF\xFF\xFF", 4)},
        {5, 0x800000, std::string("\x80\x00\x00\x05\x01\x00\x00\x00", 8)},
        {0x1234, 3, std::string("\x80\x00\x03\x34\x00\x00\x00\x12", 8)},
        {256, 0, std::string("\x80\x00\x00\x00\x00\x00\x00\x01", 8)},
        {0xFFFFFFFF, 0x7FFFFFFF, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
        {0x12345678, 0x40000001, std::string("\x80\x00\x01\x78\x80\x12\x34\x56", 8)},
    };
    for (const Case &c : cases) {
        std::string bytes = Written([&](KXObjectOutputStream &out) { EXPECT_EQ(out.WriteTag(c.tag, c.length), 0); });
        EXPECT_EQ(bytes, c.bytes) << c.tag << "/" << c.length;
        Input input(bytes);
        uint32_t tag = 0, length = 0, size = 0;
        ASSERT_EQ(input.in->ReadTag(&tag, &length, &size), 0);
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(size, bytes.size());
    }
    // A length has 23 + 8 = 31 bits at most, so 0x80000000 is refused before any byte is written.
    std::string none = Written([](KXObjectOutputStream &out) { EXPECT_EQ(out.WriteTag(1, 0x80000000u), 2); });
    EXPECT_EQ(none, "");
    // The set top bit promises a second word, but just one of its four bytes is there.
    Input cut(std::string("\x80\x00\x00\x05\x01", 5));
    uint32_t tag, length, size;
    EXPECT_EQ(cut.in->ReadTag(&tag, &length, &size), 3);
}

TEST(ObjectStreamTest, SkipToRecordEnd)
{
    // Two records of 10-byte bodies, then a marker.
    std::string body = "0123456789";
    std::string bytes = std::string("\x00\x00\x0A\x01", 4) + body + std::string("\x00\x00\x0A\x02", 4) + body + "ZZ";
    Input input(bytes);
    uint32_t tag, length, size;
    char six[6], twelve[12];
    ASSERT_EQ(input.in->ReadTag(&tag, &length, &size), 0);
    // The skip is measured from this mark, so it must be set after the header and before any of
    // the body is read. With 6 of 10 bytes read, the skip passes over the other 4.
    input.in->BeginRecord();
    ASSERT_EQ(input.in->Read(six, 6), 0);
    EXPECT_EQ(input.in->SkipToRecordEnd(length), 0);
    ASSERT_EQ(input.in->ReadTag(&tag, &length, &size), 0);
    EXPECT_EQ(tag, 2u);
    input.in->BeginRecord();
    // The 12 bytes are the 10 of the body and the "ZZ" marker, so the read itself succeeds and the
    // overrun shows up in the skip.
    ASSERT_EQ(input.in->Read(twelve, 12), 0);  // runs 2 bytes past the body
    EXPECT_EQ(input.in->SkipToRecordEnd(length), 2);
    // An empty record at the very end of the data needs no bytes, so the skip succeeds there.
    input.in->BeginRecord();
    EXPECT_EQ(input.in->SkipToRecordEnd(0), 0);
}

TEST(ObjectStreamTest, RecordsLongerThanTheBuffer)
{
    // A 40,000-byte body read in part, then skipped: the body spans refills,
    // which move the buffer under the record start.
    const uint32_t bodylength = 40000;
    std::string body(bodylength, 'b');
    std::string bytes = Written([&](KXObjectOutputStream &out) {
        EXPECT_EQ(out.WriteUInt8(0x11), 0);
        EXPECT_EQ(out.WriteTag(7, bodylength), 0);
        EXPECT_EQ(out.Write(body.data(), body.size()), 0);
        EXPECT_EQ(out.WriteTag(8, 2), 0);
        EXPECT_EQ(out.WriteUInt16(0xBEEF), 0);
    });
    ASSERT_EQ(bytes.size(), 1 + 4 + bodylength + 4 + 2);
    // The input buffer holds 16,384 bytes and the lead byte and header take 5, so reading 16,383
    // body bytes ends just past the first refill. 0 leaves the whole body to the skip, and the
    // full length leaves nothing. Finding tag 8 afterwards proves that the skip stopped on the
    // exact byte.
    for (uint32_t readfirst : {0u, 1u, 16383u, 20000u, bodylength}) {
        Input input(bytes);
        uint8_t lead;
        uint32_t tag, length, size;
        ASSERT_EQ(input.in->ReadUInt8(&lead), 0);
        ASSERT_EQ(input.in->ReadTag(&tag, &length, &size), 0);
        ASSERT_EQ(length, bodylength);
        input.in->BeginRecord();
        // One spare byte keeps the vector non-empty when nothing is read first.
        std::vector<char> part(readfirst + 1);
        ASSERT_EQ(input.in->Read(part.data(), readfirst), 0);
        EXPECT_EQ(input.in->SkipToRecordEnd(length), 0) << readfirst;
        ASSERT_EQ(input.in->ReadTag(&tag, &length, &size), 0);
        EXPECT_EQ(tag, 8u) << readfirst;
        uint16_t value = 0;
        ASSERT_EQ(input.in->ReadUInt16(&value), 0);
        EXPECT_EQ(value, 0xBEEF);
    }
    // Reading 16,385 bytes of a 16,384-byte body is caught after refills.
    Input input(bytes);
    uint8_t lead;
    uint32_t tag, length, size;
    ASSERT_EQ(input.in->ReadUInt8(&lead), 0);
    ASSERT_EQ(input.in->ReadTag(&tag, &length, &size), 0);
    input.in->BeginRecord();
    // A null destination discards the bytes. 30,000 are consumed against a stated length of
    // 29,999, so an overrun of a single byte is reported even though refills came between the mark
    // and the skip.
    ASSERT_EQ(input.in->Read(nullptr, 30000), 0);
    EXPECT_EQ(input.in->SkipToRecordEnd(29999), 2);
}

// Counts the reads that reach a callback stream.
struct Counted {
    std::string data;
    size_t at = 0;
    std::vector<uint32_t> reads;
};

int CountedRead(void *user, void *buffer, uint32_t count, uint32_t *got)
{
    Counted *c = static_cast<Counted *>(user);
    // The count is cut to what is left, so at the end of the data the callback still returns 0 and
    // reports the shortage through the count it delivers.
    size_t n = std::min<size_t>(count, c->data.size() - c->at);
    std::memcpy(buffer, c->data.data() + c->at, n);
    c->at += n;
    *got = uint32_t(n);
    // Records the size asked for, not the size delivered, so the test can see how the reader
    // chooses its requests.
    c->reads.push_back(count);
    return 0;
}

TEST(ObjectStreamTest, SectionOf20000BytesTakesTwoRefills)
{
    Counted source;
    source.data = std::string(20000, 'x') + "beyond";
    KXStreamCallbacks table = {CountedRead, nullptr, nullptr, nullptr};
    KXStream *stream = KXStreamCreateCallbacks(&table, &source);
    {
        KXObjectInputStream in(stream, 20000);
        EXPECT_EQ(in.Read(nullptr, 20000), 0);
        // One full buffer of 16,384, then the 3,616 left in the section. A second full request
        // would have pulled in the bytes of "beyond", which belong to whoever reads the stream
        // next.
        EXPECT_EQ(source.reads, (std::vector<uint32_t>{16384, 3616}));
        uint8_t byte;
        EXPECT_EQ(in.ReadUInt8(&byte), 3) << "the section ends; the stream does not";
        EXPECT_EQ(source.at, 20000u);
    }
    KXStreamClose(&stream);
}

TEST(ObjectStreamTest, SkipAllLeavesTheStreamAtTheSectionEnd)
{
    std::string bytes = std::string(30000, 's') + "next";
    Input input(bytes, 30000);
    uint32_t word;
    ASSERT_EQ(input.in->ReadUInt32(&word), 0);
    EXPECT_EQ(input.in->SkipAll(), 0);
    // The first small read may have buffered far more than 4 bytes. After SkipAll the underlying
    // stream itself stands at 30,000, with "next" still unread.
    EXPECT_EQ(KXStreamTell(input.stream), 30000);
    EXPECT_EQ(input.in->ReadUInt32(&word), 3);
    // A section longer than the data: the stream runs short.
    Input shortinput("abc", 10);
    EXPECT_EQ(shortinput.in->SkipAll(), 3);
}

TEST(ObjectStreamTest, StringWithoutNulGivesNoString)
{
    Input input(std::string("abc\0def", 7));  // the section holds "abc", NUL, "def"
    char *text = nullptr;
    ASSERT_EQ(input.in->ReadCString(&text), 0);
    EXPECT_STREQ(text, "abc");
    KXMemoryDeallocate(text);
    text = reinterpret_cast<char *>(1);
    EXPECT_EQ(input.in->ReadCString(&text), 3);
    // On failure the caller's pointer keeps its old value, so it must not be freed after an error.
    EXPECT_EQ(text, reinterpret_cast<char *>(1));
    // A string that spans a refill.
    std::string longtext(20000, 'L');
    // The NUL is appended as a counted string because a plain "\0" literal would convert to an
    // empty string and add nothing.
    Input spanning(longtext + std::string(1, '\0'));
    ASSERT_EQ(spanning.in->ReadCString(&text), 0);
    EXPECT_EQ(std::string(text), longtext);
    KXMemoryDeallocate(text);
}

TEST(ObjectStreamTest, WritesSpanningTheBufferReachTheStream)
{
    // The letters repeat every 26 bytes, so a chunk lost or written twice shows up unless its size
    // is a multiple of 26; 16,384 leaves a remainder of 4.
    std::string big;
    for (int i = 0; i < 50000; i++)
        big.push_back(char('a' + i % 26));
    std::string bytes = Written([&](KXObjectOutputStream &out) {
        // The small first write makes the large one start with the buffer already partly filled.
        EXPECT_EQ(out.Write(big.data(), 100), 0);
        EXPECT_EQ(out.Write(big.data() + 100, big.size() - 100), 0);
    });
    EXPECT_EQ(bytes, big);
    // Without a flush nothing reaches the stream.
    KXStream *stream = KXStreamCreateMemoryWriter();
    {
        KXObjectOutputStream out(stream);
        EXPECT_EQ(out.WriteUInt32(1), 0);
    }
    // Destroying the output stream drops what it still buffers, so a writer that skips Flush loses
    // its data.
    EXPECT_EQ(KXStreamGetMemoryLength(stream), 0u);
    KXStreamClose(&stream);
}

// Names need the name table, so it is set up before the test body and taken down after it. Names
// must be released inside the body, while the table still exists.
class ObjectStreamNameTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KXNameTableInitialize()); }
    void TearDown() override { KXNameTableFinalize(); }
};

TEST_F(ObjectStreamNameTest, Names)
{
    KXName *name;
    ASSERT_TRUE(KXNameCreate("cREVGeneral", &name));
    std::string bytes = Written([&](KXObjectOutputStream &out) {
        EXPECT_EQ(out.WriteName(name), 0);
        EXPECT_EQ(out.WriteName(KXNameEmpty()), 0);
    });
    // Eleven letters and a NUL, then a lone NUL for the empty name: 13 bytes.
    EXPECT_EQ(bytes, std::string("cREVGeneral\0\0", 13));
    Input input(bytes);
    KXName *first = nullptr, *second = nullptr;
    ASSERT_EQ(input.in->ReadName(&first), 0);
    ASSERT_EQ(input.in->ReadName(&second), 0);
    EXPECT_TRUE(KXNameIsEqualTo(first, name, false));
    EXPECT_TRUE(KXNameIsEmpty(second));
    // Each successful ReadName gives the caller a name to release, apart from the one made by
    // KXNameCreate.
    KXNameRelease(first);
    KXNameRelease(second);
    KXNameRelease(name);
}

}  // namespace
