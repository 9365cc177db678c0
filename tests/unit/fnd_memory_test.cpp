/*
 * Exercises memory allocation, C strings, counted strings, text search, growing buffers and linked
 * lists by calling each helper directly and comparing results and output arguments. The tests
 * share no mutable state, so they can run in any order. Failures are provoked with sizes that
 * cannot be allocated or that overflow, after which the old pointers and counts are checked and
 * used again. Text search is checked twice, against a table of chosen cases and against a plain
 * byte-by-byte search over generated texts.
 */
#include "foundation/fnd_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// More than any allocator will hand out.
const size_t kHuge = SIZE_MAX / 4;

// Copies the pieces and then frees the array, so the caller must not use or free it afterwards.
// Each piece must be non-null, because it is turned into a std::string.
std::vector<std::string> Pieces(char **pieces, uint32_t count)
{
    std::vector<std::string> out(pieces, pieces + count);
    KXCStringArrayFree(pieces, count);
    return out;
}

TEST(MemoryTest, ReportingFamilyLeavesOutputUntouchedOnFailure)
{
    // This address is only compared, never dereferenced; a failing call that stored anything, even
    // null, would change it.
    void *sentinel = reinterpret_cast<void *>(0x1234);
    void *out = sentinel;
    EXPECT_FALSE(KXMemoryAllocate(kHuge, &out));
    EXPECT_EQ(out, sentinel);
    EXPECT_FALSE(KXMemoryNew(kHuge, &out));
    EXPECT_EQ(out, sentinel);
    EXPECT_FALSE(KXMemoryNewArray(kHuge, 16, &out));  // count * size overflows
    EXPECT_EQ(out, sentinel);

    void *block;
    // The count of 4 takes in the terminator, which the string comparison below relies on.
    ASSERT_TRUE(KXMemoryAllocateCopy("abc", 4, &block));
    void *kept = block;
    // The same variable is both input and output. Had the failing call stored null there, the only
    // handle to the live block would be gone; instead it stays valid and is freed once below.
    EXPECT_FALSE(KXMemoryReallocate(block, kHuge, &block));
    EXPECT_EQ(block, kept);
    EXPECT_STREQ(static_cast<char *>(block), "abc");
    KXMemoryDeallocate(block);
}

TEST(MemoryTest, ResizeArrayZeroesGrowthAndKeepsStateOnFailure)
{
    uint32_t *array;
    // The count must match the allocation, because the resize takes it as the old size and stores
    // the new one in it. Growing from 2 to 5 keeps elements 0 and 1 and zeroes 2 to 4.
    uint32_t count = 2;
    ASSERT_TRUE(KXMemoryNewArray<uint32_t>(2, &array));
    array[0] = 7;
    array[1] = 8;
    ASSERT_TRUE(KXMemoryResizeArray<uint32_t>(5, &array, &count));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(array[0], 7u);
    EXPECT_EQ(array[1], 8u);
    for (int i = 2; i < 5; i++)
        EXPECT_EQ(array[i], 0u);

    uint32_t *before = array;
    // The untyped form needs a void pointer to write through. A copy serves, and the array is
    // resized again below, so the failed call must have left the block alive.
    void *raw = array;
    EXPECT_FALSE(KXMemoryResizeArray(UINT32_MAX, kHuge, &raw, &count));
    EXPECT_EQ(raw, before);
    EXPECT_EQ(count, 5u);

    ASSERT_TRUE(KXMemoryResizeArray<uint32_t>(1, &array, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(array[0], 7u);
    KXMemoryDeleteArray(array);
}

TEST(MemoryTest, PlainFamilyAnswersNullOnFailure)
{
    EXPECT_EQ(KXCStringDuplicateChars("x", SIZE_MAX), nullptr);
    void *array = KXMemoryDuplicate("ab", 2);
    ASSERT_NE(array, nullptr);
    // kHuge * 8 does not fit in size_t. The next call resizes the same block, so this failure must
    // neither free nor replace it.
    EXPECT_FALSE(KXArrayResize(&array, 2, kHuge, 8));
    ASSERT_TRUE(KXArrayResize(&array, 2, 4, 1));
    EXPECT_EQ(std::string(static_cast<char *>(array), 2), "ab");
    delete[] static_cast<char *>(array);
    EXPECT_EQ(KXCStringDuplicate(nullptr), nullptr);
}

TEST(MemoryTest, SplitJoinAndCommandLine)
{
    // A text with n separators gives n + 1 pieces, empty ones included: two commas in "a,,b" give
    // three, and an empty text gives one empty piece.
    struct Case {
        const char *text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a,,b", {"a", "", "b"}},
        {"", {""}},
        {"abc", {"abc"}},
        {",", {"", ""}},
    };
    for (const Case &c : cases) {
        char **pieces;
        uint32_t count;
        ASSERT_TRUE(KXCStringSplit(c.text, ',', &pieces, &count));
        EXPECT_EQ(Pieces(pieces, count), c.pieces) << c.text;
    }
    char **pieces;
    uint32_t count;
    // A null text succeeds with no pieces, unlike the empty text above, which has one.
    ASSERT_TRUE(KXCStringSplit(nullptr, ',', &pieces, &count));
    EXPECT_EQ(count, 0u);
    KXCStringArrayFree(pieces, count);

    // A null part counts as empty but keeps its separators, so the join gives "x", "/", "/", "z".
    char *parts[] = {const_cast<char *>("x"), nullptr, const_cast<char *>("z")};
    char *joined;
    ASSERT_TRUE(KXCStringJoin(parts, 3, '/', &joined));
    EXPECT_STREQ(joined, "x//z");
    KXCStringFree(joined);

    // Runs of blanks separate tokens and make no empty ones. Quotes protect the blanks inside them
    // and stay in the token; an unclosed quote runs to the end of the line.
    struct LineCase {
        const char *line;
        std::vector<std::string> tokens;
    } lines[] = {
        {"  a  b ", {"a", "b"}},
        {"\"a b\" c", {"\"a b\"", "c"}},
        {"x \"open", {"x", "\"open"}},
        {"", {}},
    };
    for (const LineCase &c : lines) {
        ASSERT_TRUE(KXCommandLineSplit(c.line, &pieces, &count));
        EXPECT_EQ(Pieces(pieces, count), c.tokens) << c.line;
    }
}

TEST(MemoryTest, StringSearchesAndComparisons)
{
    size_t index;
    // Matches may overlap: "aa" occurs in "aaa" at 0 and at 1, and the last one counts.
    ASSERT_TRUE(KXCStringLastIndexOf("aaa", "aa", &index));
    EXPECT_EQ(index, 1u);
    ASSERT_TRUE(KXCStringFirstIndexOf("xaab", "ab", &index));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(KXCStringFirstIndexOfChar(nullptr, 'a', &index));
    EXPECT_FALSE(KXCStringLastIndexOf("abc", "d", &index));

    EXPECT_TRUE(KXCStringEqual(nullptr, nullptr));
    EXPECT_FALSE(KXCStringEqual("a", nullptr));
    EXPECT_TRUE(KXCStringEqualNoCase("HeLLo", "hello"));
    // Only A-Z fold: a Windows-1252 capital stays distinct.
    EXPECT_FALSE(KXCStringEqualNoCase("\xC0", "\xE0"));
    // As a signed char 0xE0 is -32 and would sort before "a".
    EXPECT_LT(KXCStringCompare("a", "\xE0"), 0);  // unsigned order
    EXPECT_TRUE(KXCStringBeginsWithCaseless("Hello", "HE"));
    EXPECT_FALSE(KXCStringBeginsWith("He", "Hello"));
    EXPECT_TRUE(KXCStringEndsWithCaseless("file.TXT", ".txt"));

    uint32_t value;
    // 4294967295 is the largest 32-bit value. One more must be refused rather than wrap to 0, as
    // must an empty text and trailing letters.
    EXPECT_TRUE(KXCStringToUInt32("4294967295", &value));
    EXPECT_EQ(value, 4294967295u);
    EXPECT_FALSE(KXCStringToUInt32("4294967296", &value));
    EXPECT_FALSE(KXCStringToUInt32("", &value));
    EXPECT_FALSE(KXCStringToUInt32("12a", &value));
}

TEST(MemoryTest, CountedStrings)
{
    KXStringRef empty;
    const char *text = "";
    // An empty text keeps its own pointer, so it can be told from a null reference.
    empty.SetCString(text);
    EXPECT_EQ(empty.length, 0u);
    EXPECT_EQ(empty.data, text);

    KXStringRef abc("abc", 3), abcd("ABCD", 4), upper("ABC", 3);
    EXPECT_FALSE(abc.EqualsNoCase(abcd));
    EXPECT_TRUE(abc.EqualsNoCase(upper));
    EXPECT_FALSE(abc.EqualsExact(upper));

    KXStringRef before, rest;
    KXStringRef pair("key=value", 9);
    ASSERT_TRUE(KXStringRefSplitAt(pair, '=', &before, &rest));
    EXPECT_EQ(std::string(before.data, before.length), "key");
    EXPECT_EQ(std::string(rest.data, rest.length), "value");
    // With no separator the split still succeeds: the whole text goes to the first part, and the
    // rest has null data, which marks it as absent rather than empty.
    KXStringRef key("key", 3);
    ASSERT_TRUE(KXStringRefSplitAt(key, '=', &before, &rest));
    EXPECT_EQ(std::string(before.data, before.length), "key");
    EXPECT_EQ(rest.length, 0u);
    EXPECT_EQ(rest.data, nullptr);

    uint32_t offset;
    EXPECT_TRUE(KXTextFind(KXStringRef("Hello World", 11), KXStringRef("WORLD", 5), true, &offset));
    EXPECT_EQ(offset, 6u);
    EXPECT_FALSE(KXTextFind(KXStringRef("Hello World", 11), KXStringRef("WORLD", 5), false, &offset));
    EXPECT_FALSE(KXTextFind(KXStringRef("ab", 2), KXStringRef("abc", 3), false, &offset));
    // An empty needle is not found, rather than found at 0; the reference search below follows the
    // same rule.
    EXPECT_FALSE(KXTextFind(KXStringRef("ab", 2), KXStringRef(), false, &offset));
}

// Case-blind search folds ASCII letters only: bytes that differ from a
// letter or from each other by the case bit alone stay apart.
TEST(MemoryTest, TextFindFoldsLettersOnly)
{
    // "@" (0x40) and "`" (0x60) differ only in bit 0x20, as "B" and "b" do. So "`b" must miss
    // "xx@B" but match "xx`B" at 2, which a search that masks that bit in every byte would get
    // wrong.
    struct Case {
        const char *text;
        const char *needle;
        bool caseless;
        int64_t offset;  // -1: not found
    } cases[] = {
        {"xx@B", "`b", true, -1},
        {"xx`B", "`b", true, 2},
        {"[A{a", "{A", true, 2},
        {"a[b", "A{B", true, -1},
        {"\xC1x\xE1X", "\xE1x", true, 2},
        {"\xC1x\xE1X", "\xE1x", false, -1},
        {"x1aB1AB", "1ab", true, 1},
        {"x1aB1AB", "1AB", false, 4},
        {"zzzzzzzzZ", "Z", true, 0},
        {"zzzzzzzzZ", "Z", false, 8},
        {"abcabd", "ABD", true, 3},
        {"12.3.4", ".4", true, 4},
        {"12.3.4", ".4", false, 4},
        {"abc", "c", true, 2},
        {"abc", "abcd", true, -1},
    };
    for (const Case &c : cases) {
        uint32_t offset = 99;
        bool found = KXTextFind(KXStringRef(c.text, uint32_t(strlen(c.text))),
                                KXStringRef(c.needle, uint32_t(strlen(c.needle))), c.caseless, &offset);
        EXPECT_EQ(found, c.offset >= 0) << c.text << " / " << c.needle;
        // The check above does not stop the test, so a wrong hit can get this far and must not be
        // compared with -1.
        if (found && c.offset >= 0) {
            EXPECT_EQ(int64_t(offset), c.offset) << c.text << " / " << c.needle;
        }
    }
}

// The first position where the needle matches, each byte folded alone: the
// plain definition the search must keep whatever way it scans.
int64_t TextFindByDefinition(const std::string &text, const std::string &needle, bool caseless)
{
    if (needle.empty() || needle.size() > text.size())
        return -1;
    // Adding to the position avoids the unsigned wrap that size() minus size() could give.
    for (size_t at = 0; at + needle.size() <= text.size(); at++) {
        size_t i = 0;
        while (i < needle.size() && (caseless ? KXCharToLower(text[at + i]) == KXCharToLower(needle[i])
                                              : text[at + i] == needle[i]))
            i++;
        if (i == needle.size())
            return int64_t(at);
    }
    return -1;
}

TEST(MemoryTest, TextFindAgreesWithTheDefinitionAtEveryPlace)
{
    // Texts of every length around the sizes searched in blocks, with the
    // needle's bytes (in both cases, and bytes one bit away from them)
    // at every place, the end included.
    const char alphabet[] = {'t', 'T', 'h', 'H', 'e', 'x', '@', '`', 'T' ^ 0x20 ^ 0x40, '\xE9', '\xC9', '.'};
    // The long run of h cannot fit in the shorter texts, which covers needles longer than the
    // text.
    const char *needles[] = {"the", "th", "TH", "t", "e.", "@`", "\xE9t", "thex", "hhhhhhhhhhhhhhhhhhh"};
    // The fixed seed makes the same texts on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    int64_t checked = 0;
    for (size_t length = 0; length <= 70; length++) {
        for (int round = 0; round < 40; round++) {
            std::string text(length, ' ');
            for (char &c : text) {
                seed = seed * 1103515245u + 12345u;
                // The low bits of this kind of generator repeat after short periods, so the higher
                // bits pick the letter.
                c = alphabet[(seed >> 16) % sizeof alphabet];
            }
            for (const char *n : needles) {
                const std::string needle(n);
                for (bool caseless : {true, false}) {
                    uint32_t offset = 0;
                    const bool found = KXTextFind(KXStringRef(text.data(), uint32_t(text.size())),
                                                  KXStringRef(needle.data(), uint32_t(needle.size())), caseless,
                                                  &offset);
                    const int64_t expected = TextFindByDefinition(text, needle, caseless);
                    ASSERT_EQ(found, expected >= 0) << "[" << text << "] / " << needle << " " << caseless;
                    if (found) {
                        ASSERT_EQ(int64_t(offset), expected) << "[" << text << "] / " << needle << " " << caseless;
                    }
                    checked++;
                }
            }
        }
    }
    // 71 lengths * 40 rounds * 9 needles * 2 modes make 51120 checks; the bound catches loops cut
    // short by a later edit.
    EXPECT_GT(checked, 50000);
}

TEST(MemoryTest, TextCopyLowerFoldsCapitalsOnly)
{
    // Every byte value, at every place of texts around the block size.
    for (uint32_t length = 0; length <= 40; length++) {
        for (int first = 0; first < 256; first += 7) {
            std::string text(length, ' ');
            // With first = 7 the bytes run 7, 44, 81 ("Q"), 118 ("v"), 155, so capitals stand
            // beside bytes that must not change.
            for (uint32_t i = 0; i < length; i++)
                text[i] = char((first + 37 * i) & 0xFF);
            // The extra "#" is a guard: a terminator or a whole block written past the length
            // would overwrite it.
            std::string folded(length + 1, '#');
            KXTextCopyLower(KXStringRef(text.data(), length), &folded[0]);
            for (uint32_t i = 0; i < length; i++)
                ASSERT_EQ(folded[i], KXCharToLower(text[i])) << "byte " << int(uint8_t(text[i])) << " at " << i;
            EXPECT_EQ(folded[length], '#');
        }
    }
}

TEST(MemoryTest, TextCursor)
{
    const char text[] = " \t\r\nxy,z";
    // The four blanks leave "xy,z". A successful search stops on the comma itself, leaving ",z"
    // with length 2, while a failed one leaves the cursor as it was.
    KXTextCursor cursor = {text, 8};
    KXTextSkipSpace(cursor);
    EXPECT_EQ(cursor.pointer, text + 4);
    EXPECT_EQ(cursor.length, 4u);
    ASSERT_TRUE(KXTextFindChar(cursor, ',', false));
    EXPECT_EQ(cursor.length, 2u);
    KXTextCursor missing = {text, 8};
    EXPECT_FALSE(KXTextFindChar(missing, ';', false));
    EXPECT_EQ(missing.pointer, text);
    EXPECT_EQ(missing.length, 8u);

    // These are two-byte units, low byte first, but lengths still count bytes: the comma starts at
    // byte 2, so 4 of the 6 remain.
    const char wide[] = {'a', 0, ',', 0, 'b', 0};
    KXTextCursor units = {wide, 6};
    ASSERT_TRUE(KXTextFindChar(units, ',', true));
    EXPECT_EQ(units.pointer, wide + 2);
    EXPECT_EQ(units.length, 4u);
    EXPECT_TRUE(KXTextBeginsWithChar(wide, 'a', true));
}

TEST(MemoryTest, BufferGrowsByItsImpliedCapacity)
{
    // The append call below gets only a pointer and a length, so the allocated size has to follow
    // from the length alone. These cases pin both sides of each step.
    struct Case {
        size_t length, capacity;
    } cases[] = {{0, 0}, {1, 4096}, {4096, 4096}, {4097, 8192}, {65536, 65536}, {65537, 131072}};
    for (const Case &c : cases)
        EXPECT_EQ(KXBufferCapacity(c.length), c.capacity) << c.length;

    char *data = nullptr;
    uint32_t length = 0;
    std::vector<char> chunk(65536, 'x');
    // This fills the implied capacity of 65536 exactly, so the single byte that follows must make
    // the buffer grow.
    ASSERT_EQ(KXBufferAppend(&data, &length, chunk.data(), 1, chunk.size()), 0);
    ASSERT_EQ(KXBufferAppend(&data, &length, "y", 1, 1), 0);
    EXPECT_EQ(length, 65537u);
    EXPECT_EQ(data[65536], 'y');
    EXPECT_EQ(KXBufferAppend(&data, &length, "z", SIZE_MAX, 2), 2);  // size overflows
    EXPECT_EQ(length, 65537u);
    KXMemoryDeallocate(data);
}

TEST(MemoryTest, FormatAndAppend)
{
    char *text = nullptr;
    // Appending to a null string starts a new one.
    ASSERT_TRUE(KXCStringAppend(&text, "a"));
    ASSERT_TRUE(KXCStringAppendFormat(&text, "%d-%s", 42, "b"));
    EXPECT_STREQ(text, "a42-b");
    KXCStringFree(text);
    ASSERT_TRUE(KXCStringFormat(&text, "%05.1f", 2.25));
    // 2.25 is exact in binary and lies midway between 2.2 and 2.3; the tie goes to the even digit,
    // and zeros pad the result to five characters.
    EXPECT_STREQ(text, "002.2");
    KXCStringFree(text);
}

// The link must stay the first member, because the test casts a link pointer straight back to its
// Item.
struct Item {
    KXListLink link;
    int value;
};

TEST(MemoryTest, SinglyLinkedList)
{
    Item a{{nullptr}, 1}, b{{nullptr}, 2}, c{{nullptr}, 3};
    KXListLink *list = nullptr;
    // The list goes from a, b to c, a, b, and then to c, b once the middle item is removed, so the
    // pops give 3 and 2. The items live on the stack, so popping only unlinks them.
    KXListAppend(&list, &a.link);
    KXListAppend(&list, &b.link);
    KXListPushFront(&list, &c.link);
    KXListRemove(&list, &a.link);
    EXPECT_EQ(reinterpret_cast<Item *>(KXListPopFront(&list))->value, 3);
    EXPECT_EQ(reinterpret_cast<Item *>(KXListPopFront(&list))->value, 2);
    EXPECT_EQ(list, nullptr);
}

} // namespace
