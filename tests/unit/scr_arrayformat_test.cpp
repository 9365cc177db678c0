/*
 * Pins down two byte layouts of script arrays and what happens to damaged input. The stored form
 * goes through Save and Load: a big-endian count followed by flat records of key and text. The
 * encoded form goes through Encode and Decode: kind bytes, record lengths and nested arrays, each
 * closed by a zero byte. Values are built with Element, which makes an array where there was none,
 * and inspected with Find and Walk. Expected bytes come from Hex literals or the kxtest record
 * builders, so a layout change has to reach both.
 */
#include "script/scr_arrayformat.h"

#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "script/scr_hasharray.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"

#include "tests/support/array_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// The length is passed explicitly, so keys and texts with zero bytes inside, such as the two bytes
// 00 FF, arrive whole. Many callers pass a temporary string, which lives until the end of the full
// expression; a reference to such a temporary must not be kept longer than that.
KXStringRef Ref(const std::string &s)
{
    return KXStringRef(s.data(), uint32_t(s.size()));
}

std::string Text(const KXStringRef &r)
{
    return std::string(r.data, r.length);
}

using kxtest::ElementRecord;
using kxtest::EncodedArray;
using kxtest::StoredRecord;
using kxtest::U16;
using kxtest::U32;

// Turns spaced hex pairs into bytes. One sscanf call skips white space, reads up to two digits and
// reports through %n how many characters it used, so "01 6B" advances by 2 and then by 3. At the
// end of the string nothing is converted and the loop stops.
Bytes Hex(const char *hex)
{
    Bytes out;
    unsigned value;
    int used;
    while (sscanf(hex, " %2x%n", &value, &used) == 1) {
        out.push_back(char(value));
        hex += used;
    }
    return out;
}

// What SaveArray writes.
Bytes Save(KXVariableValue &value, int *status = nullptr)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    // SaveArray needs a value it can change: a number in the array is turned into text on the way
    // out, which NumberIsWrittenAsTextAndKeepsIt checks.
    int s = value.SaveArray(stream);
    if (status != nullptr)
        *status = s;
    char *bytes;
    uint32_t length;
    // Closing the writer hands its buffer over to the caller, who has to free it with
    // KXMemoryDeallocate once the bytes are copied.
    EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    // A null buffer is replaced by an empty literal so that no null pointer reaches the string
    // constructor.
    Bytes out(bytes != nullptr ? bytes : "", length);
    KXMemoryDeallocate(bytes);
    return out;
}

// Returns 0 when the records promised by the count were read and 3 when the data ran out first.
// Without merge the old elements are dropped; with it they stay, and loaded keys overwrite equal
// ones. The stream is closed before returning, while the caller's bytes are still alive.
int Load(KXVariableValue &value, const Bytes &bytes, bool merge = false)
{
    KXStream *stream = KXStreamOpenMemory(Ref(bytes));
    int status = value.LoadArray(stream, merge);
    KXStreamClose(&stream);
    return status;
}

// Unlike Save, this takes a const value and covers scalars as well as arrays, so the result starts
// with a kind byte. The buffer belongs to the caller and is freed after copying.
Bytes Encode(const KXVariableValue &value)
{
    char *bytes;
    uint32_t length;
    EXPECT_TRUE(value.Encode(&bytes, &length));
    Bytes out(bytes != nullptr ? bytes : "", length);
    KXMemoryDeallocate(bytes);
    return out;
}

KXWorkValue &Context()
{
    static KXWorkValue context;
    return context;
}

// Works on an undefined value too, which becomes an array by gaining its first element. Nested
// arrays are built by passing the returned element back in, as in Element(*Element(v, "deep"),
// "x"). A new element stays undefined until something is assigned to it.
KXVariableValue *Element(KXVariableValue &array, const std::string &key)
{
    return array.EnsureElement(Context(), Ref(key));
}

// Looks a key up with its exact case and without creating it, so "abc" and "ABC" can be told apart
// and a missing key gives null. The cast is there because LookupElement is not a const method,
// although nothing is added here.
const KXVariableValue *Find(const KXVariableValue &array, const std::string &key)
{
    const KXHashArray *a = array.GetArray();
    if (a == nullptr)
        return nullptr;
    KXArrayElement *e = const_cast<KXHashArray *>(a)->LookupElement(Ref(key), true, false);
    return e != nullptr ? &e->value : nullptr;
}

// Counts elements by walking the chains: the count field must agree.
uint32_t Walk(const KXHashArray &a)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < a.bucketCount; i++)
        for (KXArrayElement *e = a.buckets[i]; e != nullptr; e = e->next)
            n++;
    return n;
}

// ---- the stored form --------------------------------------------------------------

TEST(StoredArray, EmptyArrayAndNonArrayStoreAsZeroCount)
{
    KXVariableValue empty;
    ASSERT_TRUE(empty.MakeArray(8));
    EXPECT_EQ(Save(empty), U32(0));
    KXVariableValue text;
    text.AssignText(Ref("hello"));
    EXPECT_EQ(Save(text), U32(0));
    KXVariableValue undefined;
    EXPECT_EQ(Save(undefined), U32(0));
}

TEST(StoredArray, NumberIsWrittenAsTextAndKeepsIt)
{
    KXVariableValue v;
    Element(v, "a")->AssignNumber(2.5);
    // Read as count 1, key length 2 counting the closing NUL, "a" and NUL, text length 3 in two
    // bytes, then "2.5". The checks below look at the source value: saving leaves it with both the
    // text and the number.
    EXPECT_EQ(Save(v), Hex("00 00 00 01 02 61 00 00 03 32 2E 35"));
    const KXVariableValue *a = Find(v, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetKind(), KXvaluetextnumber);
    EXPECT_EQ(Text(a->GetText()), "2.5");
    EXPECT_EQ(a->GetStoredNumber(), 2.5);
}

TEST(StoredArray, RecordsOfSingleElements)
{
    struct Case {
        const char *name;
        std::string key;
        int kind;  // 0 undefined, 1 text
        // The binary text case below gives its length of 2 explicitly, because a string made from
        // the bare literal would end at the leading zero byte.
        std::string text;
        // The key length is one byte and counts the NUL, so 254 key bytes fill it up to 255 and a
        // key of 300 is cut to 254. An undefined value and an empty text share one record, and
        // both therefore load as empty text.
        Bytes expected;
    } cases[] = {
        {"empty key", "", 1, "x", U32(1) + Hex("01 00 00 01 78")},
        {"undefined value", "k", 0, "", U32(1) + Hex("02 6B 00 00 00")},
        {"empty text", "k", 1, "", U32(1) + Hex("02 6B 00 00 00")},
        {"binary text", "k", 1, std::string("\0\xff", 2), U32(1) + Hex("02 6B 00 00 02 00 FF")},
        {"254-byte key", std::string(254, 'q'), 1, "v", U32(1) + StoredRecord(std::string(254, 'q'), "v")},
        {"300-byte key cut", std::string(300, 'q'), 1, "v", U32(1) + StoredRecord(std::string(254, 'q'), "v")},
    };
    for (const Case &c : cases) {
        KXVariableValue v;
        KXVariableValue *e = Element(v, c.key);
        // With kind 0 nothing is assigned, which leaves the element as Element made it: present
        // but undefined.
        if (c.kind == 1)
            e->AssignText(Ref(c.text));
        EXPECT_EQ(Save(v), c.expected) << c.name;
    }
}

TEST(StoredArray, LongTextWidensEveryLength)
{
    KXVariableValue v;
    // 70000 is above 65535, the largest length two bytes can hold. The array then sets 0x40000000
    // in its count word, turning 2 into 0x40000002, and the short text "ab" gets a 4-byte length
    // as well.
    std::string big(70000, 'z');
    Element(v, "big")->AssignText(Ref(big));
    Element(v, "s")->AssignText(Ref("ab"));
    Bytes saved = Save(v);
    ASSERT_GE(saved.size(), 4u);
    EXPECT_EQ(saved.substr(0, 4), U32(0x40000002));
    // Both records carry 4-byte lengths, whatever the bucket order.
    Bytes recBig = Hex("04 62 69 67 00") + U32(70000) + big;
    Bytes recSmall = Hex("02 73 00") + U32(2) + "ab";
    EXPECT_TRUE(saved == U32(0x40000002) + recBig + recSmall || saved == U32(0x40000002) + recSmall + recBig);

    KXVariableValue back;
    EXPECT_EQ(Load(back, saved), 0);
    ASSERT_TRUE(back.IsArray());
    EXPECT_EQ(back.GetArray()->count, 2u);
    EXPECT_EQ(Text(Find(back, "big")->GetText()), big);
    EXPECT_EQ(Text(Find(back, "s")->GetText()), "ab");
}

// The count written is that of the flat records, 1 here, although the array holds two elements.
// The nested-only encoded form differs: there the count covers the elements that were left out
// too.
TEST(StoredArray, NestedArraysAreLeftOutOfTheStoredForm)
{
    KXVariableValue v;
    Element(v, "flat")->AssignText(Ref("1"));
    Element(*Element(v, "deep"), "x")->AssignText(Ref("2"));
    EXPECT_EQ(Save(v), U32(1) + StoredRecord("flat", "1"));
}

TEST(StoredArray, LoadReadsHandBuiltRecords)
{
    Bytes bytes = U32(3) + StoredRecord("name", "Ann") + StoredRecord("", "blank key") + StoredRecord("e", "");
    KXVariableValue v;
    ASSERT_EQ(Load(v, bytes), 0);
    ASSERT_TRUE(v.IsArray());
    const KXHashArray *a = v.GetArray();
    EXPECT_EQ(a->count, 3u);
    EXPECT_EQ(Walk(*a), 3u);
    // keyBytes counts the closing NUL of every key: 5 for "name", 1 for the empty key and 2 for
    // "e".
    EXPECT_EQ(a->keyBytes, 5u + 1u + 2u);
    EXPECT_EQ(Text(Find(v, "name")->GetText()), "Ann");
    EXPECT_EQ(Find(v, "name")->GetKind(), KXvaluetext);
    EXPECT_EQ(Text(Find(v, "")->GetText()), "blank key");
    EXPECT_EQ(Find(v, "e")->GetKind(), KXvaluetext);
    EXPECT_EQ(Find(v, "e")->GetText().length, 0u);
}

TEST(StoredArray, RoundTripKeepsKeysThatDifferOnlyInCase)
{
    KXVariableValue v;
    Element(v, "abc")->AssignText(Ref("lower"));
    // The lookup is told to respect case and to create what is missing, which puts "ABC" beside
    // "abc" instead of finding it. With the 40 numbered keys that makes 42 elements.
    v.GetArray()->LookupElement(Ref("ABC"), true, true)->value.AssignText(Ref("upper"));
    ASSERT_EQ(v.GetArray()->count, 2u);
    for (int i = 0; i < 40; i++)
        Element(v, std::to_string(i))->AssignNumber(i * 0.5);
    KXVariableValue back;
    ASSERT_EQ(Load(back, Save(v)), 0);
    ASSERT_TRUE(back.IsArray());
    EXPECT_EQ(back.GetArray()->count, 42u);
    EXPECT_EQ(Text(Find(back, "abc")->GetText()), "lower");
    EXPECT_EQ(Text(Find(back, "ABC")->GetText()), "upper");
    EXPECT_EQ(Text(Find(back, "7")->GetText()), "3.5");
}

TEST(StoredArray, DuplicateKeysKeepTheLastValueAndATrueCount)
{
    // The header promises three records but two of them share a key. The later text replaces the
    // earlier one in place, so count, chains and keyBytes agree on two elements: 2 bytes for "k"
    // and 6 for "other".
    Bytes bytes = U32(3) + StoredRecord("k", "first") + StoredRecord("other", "o") + StoredRecord("k", "last");
    KXVariableValue v;
    ASSERT_EQ(Load(v, bytes), 0);
    EXPECT_EQ(v.GetArray()->count, 2u);
    EXPECT_EQ(Walk(*v.GetArray()), 2u);
    EXPECT_EQ(v.GetArray()->keyBytes, 2u + 6u);
    EXPECT_EQ(Text(Find(v, "k")->GetText()), "last");
    // Merging replaces an existing key instead of shadowing it.
    EXPECT_EQ(Load(v, U32(2) + StoredRecord("k", "merged") + StoredRecord("new", "n"), true), 0);
    EXPECT_EQ(v.GetArray()->count, 3u);
    EXPECT_EQ(Walk(*v.GetArray()), 3u);
    EXPECT_EQ(Text(Find(v, "k")->GetText()), "merged");
    EXPECT_EQ(Text(Find(v, "other")->GetText()), "o");
}

TEST(StoredArray, LoadWithoutMergeReplacesAndEmptyGivesUndefined)
{
    KXVariableValue v;
    Element(v, "old")->AssignText(Ref("x"));
    ASSERT_EQ(Load(v, U32(1) + StoredRecord("n", "1")), 0);
    EXPECT_EQ(v.GetArray()->count, 1u);
    EXPECT_EQ(Find(v, "old"), nullptr);
    // A count of zero yields an undefined value rather than an empty array, so an empty array does
    // not survive a save and a load.
    ASSERT_EQ(Load(v, U32(0)), 0);
    EXPECT_TRUE(v.IsUndefined());
}

// The elements read before the data ran out are kept, and count must match them, not the header.
// With 0xFFFFFFFF the wide-length flag is set: after the key "a" three bytes remain where a 4-byte
// length is due, so no element is completed.
TEST(StoredArray, CountPromisingMoreThanThereIsCountsWhatWasRead)
{
    struct Case {
        const char *name;
        Bytes bytes;
        int status;
        uint32_t count;
    } cases[] = {
        {"five promised, two there", U32(5) + StoredRecord("a", "1") + StoredRecord("b", "2"), 3, 2},
        {"largest count, one record", U32(0x3FFFFFFF) + StoredRecord("a", "1"), 3, 1},
        {"largest count with flags", U32(0xFFFFFFFF) + StoredRecord("a", "1"), 3, 0},
        {"huge 4-byte text length", U32(0x40000001) + Hex("02 61 00 FF FF FF FF") + "abc", 3, 0},
        {"text length past the end", U32(1) + Hex("02 61 00 00 10") + "abc", 3, 0},
        {"key length past the end", U32(1) + Hex("FF 61 62"), 3, 0},
    };
    for (const Case &c : cases) {
        KXVariableValue v;
        EXPECT_EQ(Load(v, c.bytes), c.status) << c.name;
        // A failed load may leave no array behind, which counts here as zero elements.
        uint32_t n = v.IsArray() ? v.GetArray()->count : 0;
        EXPECT_EQ(n, c.count) << c.name;
        if (v.IsArray()) {
            EXPECT_EQ(Walk(*v.GetArray()), n) << c.name;
        }
    }
}

TEST(StoredArray, TruncationAtEveryByteFailsAsShortData)
{
    // The whole is 30 bytes: 4 for the count and 12, 4 and 10 for the records. A cut at a record
    // boundary, such as 16, still reports short data because the count promises more records.
    Bytes full = U32(3) + StoredRecord("one", "first") + StoredRecord("", "") + StoredRecord("three", "3");
    for (size_t n = 0; n < full.size(); n++) {
        KXVariableValue v;
        EXPECT_EQ(Load(v, full.substr(0, n)), 3) << n;
        if (v.IsArray()) {
            EXPECT_EQ(Walk(*v.GetArray()), v.GetArray()->count) << n;
        }
    }
    KXVariableValue v;
    EXPECT_EQ(Load(v, full), 0);
    EXPECT_EQ(v.GetArray()->count, 3u);
}

// ---- the encoded form -------------------------------------------------------------

TEST(EncodedValue, ScalarsEncodeByteExact)
{
    struct Case {
        const char *name;
        int setup;
        Bytes expected;
    } cases[] = {
        {"undefined", 0, Hex("01")},
        {"empty text", 1, Hex("02")},
        {"text", 2, Hex("03 00 00 00 02 68 69")},
        {"number 1", 3, Hex("04 3F F0 00 00 00 00 00 00")},
        {"text and number", 4, Hex("04 C0 04 00 00 00 00 00 00")},
        {"empty text and number 0", 5, Hex("01")},
        {"empty array", 6, Hex("05 00 00 00 00 00")},
    };
    for (const Case &c : cases) {
        KXVariableValue v;
        switch (c.setup) {
        case 1: v.Clear(); break;
        case 2: v.AssignText(Ref("hi")); break;
        case 3: v.AssignNumber(1); break;
        case 4: v.AssignTextAndNumber(Ref("-2.5"), -2.5); break;
        case 5: v.AssignTextAndNumber(Ref(""), 0); break;
        case 6: v.MakeArray(8); break;
        default: break;
        }
        EXPECT_EQ(Encode(v), c.expected) << c.name;
    }
}

TEST(EncodedValue, ArrayElementRecordsByteExact)
{
    KXVariableValue v;
    Element(v, "b");
    // Read as kind 5, count 1, then the element: kind 1, record length 6, "b" and NUL, and last
    // the zero byte that ends the array. The record length covers its own four bytes and the key,
    // but not the kind byte.
    EXPECT_EQ(Encode(v), Hex("05 00 00 00 01 01 00 00 00 06 62 00 00"));

    struct Case {
        const char *name;
        int setup;
        // Element kinds are numbered apart from those of whole values: a number is 3 in an element
        // but 4 on its own, and an empty text is kind 2 followed by a zero length. The two
        // numberings must not be mixed up.
        Bytes record;
    } cases[] = {
        {"text", 1, ElementRecord(2, "k", U32(3) + "abc")},
        {"empty text", 2, ElementRecord(2, "k", U32(0))},
        {"number", 3, ElementRecord(3, "k", Hex("40 00 00 00 00 00 00 00"))},
        {"text and number", 4, ElementRecord(3, "k", Hex("40 00 00 00 00 00 00 00"))},
        {"empty text and number 0", 5, ElementRecord(1, "k", "")},
        {"nested", 6, ElementRecord(5, "k", EncodedArray(1, {ElementRecord(2, "i", U32(1) + "x")}))},
    };
    for (const Case &c : cases) {
        KXVariableValue a;
        KXVariableValue *e = Element(a, "k");
        switch (c.setup) {
        case 1: e->AssignText(Ref("abc")); break;
        case 2: e->Clear(); break;
        case 3: e->AssignNumber(2); break;
        case 4: e->AssignTextAndNumber(Ref("2"), 2); break;
        case 5: e->AssignTextAndNumber(Ref(""), 0); break;
        case 6: Element(*e, "i")->AssignText(Ref("x")); break;
        default: break;
        }
        Bytes expected = Hex("05") + EncodedArray(1, {c.record});
        EXPECT_EQ(Encode(a), expected) << c.name;
        // The sizes agree with what is written.
        EXPECT_EQ(a.GetArray()->EncodedSize(false), expected.size() - 1) << c.name;
        KXArrayElement *element = a.GetArray()->LookupElement(Ref("k"), true, false);
        EXPECT_EQ(KXHashArray::ElementEncodedSize(element), c.record.size()) << c.name;
    }
}

TEST(EncodedValue, NestedOnlySizeAndWrite)
{
    KXVariableValue v;
    Element(v, "flat")->AssignText(Ref("1"));
    EXPECT_FALSE(v.GetArray()->HasNestedArrays());
    // Without nested arrays the nested-only size is 0, not the 5 bytes that an empty count and
    // terminator would take.
    EXPECT_EQ(v.GetArray()->EncodedSize(true), 0u);
    Element(*Element(v, "n"), "x")->AssignNumber(1);
    EXPECT_TRUE(v.GetArray()->HasNestedArrays());
    Bytes nested = ElementRecord(5, "n", EncodedArray(1, {ElementRecord(3, "x", Hex("3F F0 00 00 00 00 00 00"))}));
    // The 5 extra bytes are the count and the terminator. The inner number record takes 15 bytes,
    // its array 20 and the record for "n" 27, which gives 32 in total.
    EXPECT_EQ(v.GetArray()->EncodedSize(true), nested.size() + 5);

    KXStream *stream = KXStreamCreateMemoryWriter();
    {
        // The output object is flushed and goes out of scope before the stream below it is closed
        // and its buffer taken.
        KXObjectOutputStream out(stream);
        EXPECT_EQ(v.GetArray()->WriteElements(out, true, 0), 0);
        EXPECT_EQ(out.Flush(), 0);
    }
    char *bytes;
    uint32_t length;
    ASSERT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    // The count is that of all elements, the records those of arrays.
    EXPECT_EQ(Bytes(bytes, length), EncodedArray(2, {nested}));
    KXMemoryDeallocate(bytes);
}

TEST(EncodedValue, DecodeScalars)
{
    // One value is decoded into again and again, so each successful call also has to replace what
    // the call before it left, whatever its kind.
    KXVariableValue v;
    ASSERT_TRUE(v.Decode(Ref(Hex("02"))));
    EXPECT_EQ(v.GetKind(), KXvaluetext);
    EXPECT_EQ(v.GetText().length, 0u);
    ASSERT_TRUE(v.Decode(Ref(Hex("04 3F F0 00 00 00 00 00 00"))));
    EXPECT_EQ(v.GetKind(), KXvaluenumber);
    EXPECT_EQ(v.GetStoredNumber(), 1.0);
    ASSERT_TRUE(v.Decode(Ref(Hex("03 00 00 00 03 00 61 FF"))));
    EXPECT_EQ(Text(v.GetText()), std::string("\0a\xff", 3));
    ASSERT_TRUE(v.Decode(Ref(Hex("01"))));
    EXPECT_TRUE(v.IsUndefined());
    // An encoded empty array decodes to undefined, just as a stored count of zero loads as
    // undefined.
    ASSERT_TRUE(v.Decode(Ref(Hex("05 00 00 00 00 00"))));
    EXPECT_TRUE(v.IsUndefined());
}

// Decoding is all or nothing, unlike loading the stored form, which keeps what it has read. An
// unknown kind is fatal for a whole value, while inside an array it can be skipped if its record
// length covers at least the length field and the key and stays within the data.
TEST(EncodedValue, BadInputFailsAndLeavesTheValueAlone)
{
    struct Case {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"no bytes", ""},
        {"kind 0", Hex("00")},
        {"kind 9", Hex("09")},
        {"kind 6", Hex("06 00")},
        {"text length past the end", Hex("03 00 00 00 05 61")},
        {"huge text length", Hex("03 FF FF FF FF 61 62")},
        {"short number", Hex("04 3F F0")},
        {"count with bit 31", Hex("05 80 00 00 00 00")},
        {"array without terminator", Hex("05") + U32(1) + ElementRecord(1, "a", "")},
        {"huge element text length", Hex("05") + U32(1) + Hex("02 00 00 00 0A 61 00 FF FF FF F0 7A")},
        {"unknown kind, record length below the key", Hex("05") + U32(1) + Hex("07 00 00 00 03 61 62 63 00 00")},
        {"unknown kind, record length 0", Hex("05") + U32(1) + Hex("07 00 00 00 00 00 00")},
        {"unknown kind, payload past the end", Hex("05") + U32(1) + Hex("07 7F FF FF FF 61 00 00")},
        {"key without NUL", Hex("05") + U32(1) + Hex("01 00 00 00 06 61 62")},
    };
    for (const Case &c : cases) {
        KXVariableValue v;
        v.AssignText(Ref("kept"));
        EXPECT_FALSE(v.Decode(Ref(c.bytes))) << c.name;
        EXPECT_EQ(v.GetKind(), KXvaluetext) << c.name;
        EXPECT_EQ(Text(v.GetText()), "kept") << c.name;
    }
}

TEST(EncodedValue, UnknownElementKindIsSkippedByItsRecordLength)
{
    // Kind 9 is unknown, so its eight payload bytes are passed over by the record length. The key
    // is still entered, with an undefined value, and the record for "c" after it is read
    // correctly.
    Bytes bytes = Hex("05") + EncodedArray(3, {ElementRecord(2, "a", U32(1) + "1"), ElementRecord(9, "odd", "payload!"),
                                               ElementRecord(3, "c", Hex("40 08 00 00 00 00 00 00"))});
    KXVariableValue v;
    ASSERT_TRUE(v.Decode(Ref(bytes)));
    ASSERT_TRUE(v.IsArray());
    EXPECT_EQ(v.GetArray()->count, 3u);
    EXPECT_TRUE(Find(v, "odd")->IsUndefined());
    EXPECT_EQ(Text(Find(v, "a")->GetText()), "1");
    EXPECT_EQ(Find(v, "c")->GetStoredNumber(), 3.0);
    // Kind 4 reads as a number as well.
    ASSERT_TRUE(v.Decode(Ref(Hex("05") + EncodedArray(1, {ElementRecord(4, "n", Hex("40 00 00 00 00 00 00 00"))}))));
    EXPECT_EQ(Find(v, "n")->GetKind(), KXvaluenumber);
}

// Reading runs up to the zero terminator, so a count of 0 still yields the one record present.
// 0x7FFFFFFF is the largest count without bit 31, which would be rejected. For duplicate keys the
// last value wins and the element is counted once.
TEST(EncodedValue, CountsAreOnlyAHint)
{
    struct Case {
        const char *name;
        uint32_t count;
        std::vector<Bytes> records;
        uint32_t expected;
        std::string kValue;
    } cases[] = {
        {"huge count, two records", 0x7FFFFFFF, {ElementRecord(1, "a", ""), ElementRecord(1, "b", "")}, 2, ""},
        {"zero count, one record", 0, {ElementRecord(2, "k", U32(1) + "z")}, 1, "z"},
        {"duplicate keys", 3,
         {ElementRecord(2, "k", U32(1) + "1"), ElementRecord(2, "x", U32(0)), ElementRecord(2, "k", U32(1) + "2")}, 2,
         "2"},
    };
    for (const Case &c : cases) {
        KXVariableValue v;
        ASSERT_TRUE(v.Decode(Ref(Hex("05") + EncodedArray(c.count, c.records)))) << c.name;
        ASSERT_TRUE(v.IsArray()) << c.name;
        EXPECT_EQ(v.GetArray()->count, c.expected) << c.name;
        EXPECT_EQ(Walk(*v.GetArray()), c.expected) << c.name;
        // An empty kValue means that the case does not check the element "k".
        if (!c.kValue.empty()) {
            EXPECT_EQ(Text(Find(v, "k")->GetText()), c.kValue) << c.name;
        }
    }
}

// An encoded value of arrays nested levels deep, the innermost holding
// one text.
Bytes Nested(uint32_t levels)
{
    // Built from the inside out: Nested(1) is one array holding "t", and each further level wraps
    // the result in an array with the single key "n". The kind byte for the whole value is added
    // once, at the end.
    Bytes inner = EncodedArray(1, {ElementRecord(2, "t", U32(1) + "x")});
    for (uint32_t i = 1; i < levels; i++)
        inner = EncodedArray(1, {ElementRecord(5, "n", inner)});
    return Hex("05") + inner;
}

TEST(EncodedValue, NestingHasALimit)
{
    KXVariableValue v;
    ASSERT_TRUE(v.Decode(Ref(Nested(KXarraymaximumnesting))));
    // The same depth encodes back to the same bytes.
    EXPECT_EQ(Encode(v), Nested(KXarraymaximumnesting));
    EXPECT_FALSE(v.Decode(Ref(Nested(KXarraymaximumnesting + 1))));
    // Far deeper: the reader stops at the limit, not at the end of the stack.
    Bytes deepBytes = Hex("05");
    for (int i = 0; i < 100000; i++)
        deepBytes += U32(1) + Hex("05 00 00 00 00 6E 00");
    EXPECT_FALSE(v.Decode(Ref(deepBytes)));
    // A value nested deeper than can be read back is not written either.
    KXVariableValue deep;
    KXVariableValue *at = &deep;
    // The loop runs once more than the limit and each pass turns the current value into an array,
    // so the nesting is one level too deep, like Nested(KXarraymaximumnesting + 1).
    for (uint32_t i = 0; i <= KXarraymaximumnesting; i++)
        at = Element(*at, "n");
    at->AssignText(Ref("x"));
    char *bytes = nullptr;
    uint32_t length = 0;
    EXPECT_FALSE(deep.Encode(&bytes, &length));
    EXPECT_EQ(bytes, nullptr);
}

TEST(EncodedValue, TruncationAtEveryByteFails)
{
    KXVariableValue v;
    Element(v, "text")->AssignText(Ref("abc"));
    Element(v, "num")->AssignNumber(-7.25);
    Element(v, "undef");
    Element(*Element(v, "nest"), "inner")->AssignText(Ref("deep"));
    Bytes full = Encode(v);
    // Even a cut just before the final terminator must fail, and the number already in the target
    // must survive it.
    for (size_t n = 0; n < full.size(); n++) {
        KXVariableValue w;
        w.AssignNumber(5);
        EXPECT_FALSE(w.Decode(Ref(full.substr(0, n)))) << n;
        EXPECT_EQ(w.GetKind(), KXvaluenumber) << n;
    }
}

TEST(EncodedValue, RoundTripKeepsKindsAndNesting)
{
    KXVariableValue v;
    Element(v, "text")->AssignText(Ref(std::string("a\0b", 3)));
    Element(v, "num")->AssignNumber(1e300);
    Element(v, "empty")->Clear();
    Element(v, "undef");
    v.GetArray()->LookupElement(Ref("Text"), true, true)->value.AssignText(Ref("case"));
    KXVariableValue *nest = Element(v, "nest");
    for (int i = 1; i <= 20; i++)
        Element(*nest, std::to_string(i))->AssignNumber(i);
    Bytes bytes = Encode(v);
    KXVariableValue back;
    ASSERT_TRUE(back.Decode(Ref(bytes)));
    EXPECT_EQ(back.GetArray()->count, 6u);
    EXPECT_EQ(Text(Find(back, "text")->GetText()), std::string("a\0b", 3));
    EXPECT_EQ(Find(back, "num")->GetStoredNumber(), 1e300);
    EXPECT_EQ(Find(back, "empty")->GetKind(), KXvaluetext);
    EXPECT_TRUE(Find(back, "undef")->IsUndefined());
    EXPECT_EQ(Text(Find(back, "Text")->GetText()), "case");
    const KXVariableValue *n = Find(back, "nest");
    ASSERT_TRUE(n->IsArray());
    EXPECT_EQ(n->GetArray()->count, 20u);
    // Integer keys read back are tracked as a sequence again.
    EXPECT_TRUE(const_cast<KXHashArray *>(n->GetArray())->IsSequence());
    // Sizes are compared instead of bytes because records follow bucket order, which may differ
    // between the two arrays.
    EXPECT_EQ(Encode(back).size(), bytes.size());
}

TEST(EncodedValue, ReadArrayMergesIntoWhatIsThere)
{
    KXVariableValue v;
    Element(v, "keep")->AssignText(Ref("k"));
    Element(v, "swap")->AssignText(Ref("old"));
    // ReadArray starts at the count, so these bytes carry no leading kind byte. Of the two
    // records, "swap" overwrites an existing element and "add" creates one, which with "keep"
    // makes three.
    Bytes bytes = EncodedArray(2, {ElementRecord(2, "swap", U32(3) + "new"), ElementRecord(1, "add", "")});
    KXStream *stream = KXStreamOpenMemory(Ref(bytes));
    {
        KXObjectInputStream in(stream, bytes.size());
        EXPECT_EQ(v.ReadArray(in, true, 1), 0);
    }
    KXStreamClose(&stream);
    EXPECT_EQ(v.GetArray()->count, 3u);
    EXPECT_EQ(Walk(*v.GetArray()), 3u);
    EXPECT_EQ(Text(Find(v, "swap")->GetText()), "new");
    EXPECT_EQ(Text(Find(v, "keep")->GetText()), "k");
}

}  // namespace
