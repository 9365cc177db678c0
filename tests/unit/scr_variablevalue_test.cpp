/*
 * Exercises KXVariableValue, the stored form of a script variable, through its conversions, edits,
 * array elements and ownership of text blocks. Values travel between variables by way of a
 * KXWorkValue, which carries the value itself and also the settings that steer an operation, such
 * as number format, octal parsing and case sensitivity. A fetched work value may borrow the
 * variable's own buffer or array, so many tests feed a variable its own contents while that
 * storage is being replaced. The insertion tests compare each result with std::string, including
 * text left with an open gap between two edits.
 */
#include "script/scr_variablevalue.h"

#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

using kxtest::Ref;
using kxtest::Str;

// A fatal failure in SetUp keeps the test body from running, but TearDown still runs.
// KXErrorListsDestroy can therefore be called after a KXErrorListsCreate that reported failure.
class VariableValue : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KXErrorListsCreate()); }
    void TearDown() override { KXErrorListsDestroy(); }
};

// A value that was never assigned arrives with both forms filled in, empty text and zero, so the
// receiver needs no conversion to use it either way.
TEST_F(VariableValue, FreshValueFetchesAsEmptyTextAndZero)
{
    KXVariableValue v;
    EXPECT_TRUE(v.IsEmpty());
    KXWorkValue w;
    v.Fetch(w, false);
    EXPECT_EQ(w.form, KXformtextnumber);
    EXPECT_EQ(w.number, 0);
    EXPECT_EQ(Str(w), "");
}

// The kind of the stored value follows the form of the work value: text is stored as text, a plain
// number as a number, and an integer as both because SetInteger fills in the text at once.
TEST_F(VariableValue, StoreAndFetchEachForm)
{
    KXVariableValue v;
    KXWorkValue w;
    w.SetStaticString(Ref("abc"));
    ASSERT_TRUE(v.Store(w));
    EXPECT_EQ(v.GetKind(), KXvaluetext);
    // The work value only points at static text, so Store has to make its own copy. Different
    // addresses prove that it did.
    EXPECT_NE(v.GetText().data, w.text.data);  // copied
    w.SetNumber(4.5);
    ASSERT_TRUE(v.Store(w));
    EXPECT_EQ(v.GetKind(), KXvaluenumber);
    KXWorkValue out;
    v.Fetch(out, false);
    EXPECT_EQ(out.form, KXformnumber);  // not formatted until needed
    EXPECT_EQ(Str(out), "4.5");
    w.SetInteger(7);
    ASSERT_TRUE(v.Store(w));
    EXPECT_EQ(v.GetKind(), KXvaluetextnumber);
    // Passing true asks for text that the receiver owns, so out stays valid when v is changed
    // afterwards. With false, as above, out may point into v.
    v.Fetch(out, true);
    EXPECT_TRUE(out.OwnsText());
    EXPECT_EQ(out.number, 7);
    // Storing a work value that was never set takes the variable back to undefined, rather than to
    // a defined empty text.
    KXWorkValue empty;
    ASSERT_TRUE(v.Store(empty));
    EXPECT_TRUE(v.IsUndefined());
}

// GetNumber parses the text anew under the work value's octal setting: "010" gives 10 by default
// and 8 with convertOctals. Surrounding spaces are accepted and empty text counts as 0, while
// "twelve" makes the call return false.
TEST_F(VariableValue, GetNumberCases)
{
    struct Case {
        const char *text;
        bool octals;
        bool ok;
        double number;
    } cases[] = {
        {" 12 ", false, true, 12}, {"0x1F", false, true, 31}, {"010", false, true, 10},
        {"010", true, true, 8},    {"", false, true, 0},      {"twelve", false, false, 0},
    };
    for (const Case &c : cases) {
        KXVariableValue v;
        KXWorkValue w;
        w.convertOctals = c.octals;
        v.AssignText(Ref(c.text));
        // Starting at -1 shows that GetNumber really wrote the result in the rows that expect 0.
        double x = -1;
        EXPECT_EQ(v.GetNumber(w, &x), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(x, c.number) << c.text;
        }
        EXPECT_EQ(v.GetKind(), KXvaluetext);  // the text is never replaced
    }
}

// The width counts the decimal point: 2 with two fixed decimals is "2.00", four characters, and a
// width of 5 pads it with one zero to "02.00". The number is kept beside the new text.
TEST_F(VariableValue, EnsureTextFormatsInWorkValueFormat)
{
    KXVariableValue v;
    KXWorkValue w;
    w.numberFormatWidth = 5;
    w.numberFormatMaxDecimals = 2;
    w.numberFormatMinDecimals = 2;
    v.AssignNumber(2);
    ASSERT_TRUE(v.EnsureText(w));
    EXPECT_EQ(v.GetKind(), KXvaluetextnumber);
    EXPECT_EQ(Str(v), "02.00");
    EXPECT_GE(v.GetBufferSize(), 384u);
    // After Free there is no number left to format, so EnsureText yields plain text and not the
    // combined kind.
    v.Free();
    v.EnsureText(w);
    EXPECT_EQ(v.GetKind(), KXvaluetext);
}

// Follows the capacity rule through its cases. Text that fits stays at its address, the first own
// buffer is the needed size rounded up to 16, and a buffer that has to grow again gets twice the
// rounded size.
TEST_F(VariableValue, InsertionCapacities)
{
    KXVariableValue v;
    std::string twelve(12, 'a');
    char *buffer;
    uint32_t length;
    ASSERT_TRUE(v.AssignText(KXStringRef(twelve.data(), 12)));
    // The reserve keeps the 12 bytes already there and reports them in length. The append then
    // needs 22 of the 32 bytes, so neither capacity nor address may change.
    ASSERT_TRUE(v.ReserveText(32, &buffer, &length));
    EXPECT_EQ(length, 12u);
    const char *before = v.GetText().data;
    ASSERT_TRUE(v.AppendString(Ref("0123456789")));
    EXPECT_EQ(v.GetBufferSize(), 32u);  // fits in place
    EXPECT_EQ(v.GetText().data, before);
    EXPECT_EQ(Str(v), twelve + "0123456789");

    KXVariableValue borrowed;
    // Static text is borrowed and has no buffer of its own, so the first append must copy all 12
    // bytes before adding to them. Writing in place would change the caller's string.
    borrowed.AssignStaticText(KXStringRef(twelve.data(), 12));
    ASSERT_TRUE(borrowed.AppendString(Ref("0123456789")));
    EXPECT_EQ(borrowed.GetBufferSize(), 32u);  // next multiple of 16 above 22
    ASSERT_TRUE(borrowed.AppendString(Ref("0123456789abcdefghij")));
    EXPECT_EQ(borrowed.GetBufferSize(), 96u);  // 48 for 42 bytes, doubled
    ASSERT_TRUE(borrowed.PrependString(Ref(">")));
    EXPECT_EQ(Str(borrowed), ">" + twelve + "01234567890123456789abcdefghij");
}

// The needed size is first rounded up to a multiple of 16, and the spare room is added to that.
// For 300000 bytes plus one, 300001 rounds to 300016 and the fixed step makes 562156. Doubling
// stops at the step so that middling texts don't waste memory, and the half share keeps the number
// of copies low for very large ones.
TEST_F(VariableValue, LargeTextsGrowByAShareOfTheirSize)
{
    // {text length, capacity after one more byte}: the step of 262140 bytes
    // up to twice that step, then half the needed size.
    const struct {
        uint32_t length;
        uint32_t capacity;
    } cases[] = {
        {100000, 200032},   // 100016 doubled
        {300000, 562156},   // 300016 + 262140
        {524270, 786412},   // 524272 + 262140: the last fixed step
        {600000, 900024},   // 600016 + 300008
        {4000000, 6000024}, // 4000016 + 2000008
    };
    for (const auto &c : cases) {
        KXVariableValue v;
        std::string text(c.length, 'a');
        ASSERT_TRUE(v.AssignText(KXStringRef(text.data(), c.length)));
        ASSERT_TRUE(v.AppendString(Ref("b")));
        EXPECT_EQ(v.GetBufferSize(), c.capacity) << c.length;
        EXPECT_EQ(v.GetText().length, c.length + 1);
        EXPECT_EQ(v.GetText().data[c.length], 'b');
    }
}

TEST_F(VariableValue, AppendOwnTextAndWorkValues)
{
    KXVariableValue v;
    v.AssignText(Ref("ab"));
    KXWorkValue w;
    v.Fetch(w, false);  // w borrows v's own buffer
    // Appending needs a larger buffer while the source still points into the old one. The old
    // bytes must stay readable until they have been copied, or the second "ab" would come from
    // freed memory.
    ASSERT_TRUE(v.AppendText(w));
    EXPECT_EQ(Str(v), "abab");
    w.SetNumber(1.5);
    ASSERT_TRUE(v.PrependText(w));
    EXPECT_EQ(Str(v), "1.5abab");
    KXVariableValue n;
    n.AssignNumber(3);
    w.SetStaticString(Ref("x"));
    // Appending to a number first turns it into text, so 3 and "x" give "3x".
    ASSERT_TRUE(n.AppendText(w));
    EXPECT_EQ(Str(n), "3x");
    KXVariableValue arrayTarget;
    arrayTarget.MakeArray(8);
    // An array has no text to keep. Appending to it discards the array and starts from empty text.
    ASSERT_TRUE(arrayTarget.AppendText(w));
    EXPECT_EQ(Str(arrayTarget), "x");
}

// The terminating zero lies beyond the counted length, so the length stays 2 and the number kept
// beside the text is still valid.
TEST_F(VariableValue, TerminateTextKeepsLength)
{
    KXVariableValue v;
    v.AssignStaticTextAndNumber(Ref("42"), 42);
    ASSERT_TRUE(v.TerminateText());
    EXPECT_EQ(v.GetText().length, 2u);
    EXPECT_EQ(v.GetText().data[2], 0);
    EXPECT_EQ(v.GetKind(), KXvaluetextnumber);
    // The value counts as a number here although its text is already filled in. GetText can return
    // "12.5" without formatting, but the kind reports only the number.
    ASSERT_TRUE(v.AssignNumberWithText("12.5", 12.5));
    EXPECT_EQ(v.GetKind(), KXvaluenumber);
    EXPECT_STREQ(v.GetText().data, "12.5");
}

// ReserveText hands out the buffer to write into and CommitText then fixes the length. Committing
// also trims the capacity from at least 10 to exactly 5, which is why a later commit of 6 bytes
// has to be refused.
TEST_F(VariableValue, CommitText)
{
    KXVariableValue v;
    char *buffer;
    uint32_t length;
    ASSERT_TRUE(v.ReserveText(10, &buffer, &length));
    EXPECT_EQ(length, 0u);
    memcpy(buffer, "hello", 5);
    ASSERT_TRUE(v.CommitText(5));
    EXPECT_EQ(Str(v), "hello");
    EXPECT_EQ(v.GetBufferSize(), 5u);
    EXPECT_FALSE(v.CommitText(6));
}

TEST_F(VariableValue, StoringAnArrayIntoItselfAndFromItsElement)
{
    KXVariableValue a;
    KXWorkValue w;
    a.EnsureIndexElement(1)->MakeArray(8);
    a.GetArray()->LookupIndex(1, false)->value.EnsureIndexElement(7)->AssignText(Ref("deep"));
    a.EnsureIndexElement(2)->AssignText(Ref("two"));
    a.Fetch(w, false);
    // The work value borrows the very array that is being replaced. Freeing the old array before
    // reading the source would lose both elements.
    ASSERT_TRUE(a.Store(w));  // A = A
    EXPECT_EQ(a.GetArray()->count, 2u);

    a.GetArray()->LookupIndex(1, false)->value.Fetch(w, false);  // borrowed A[1]
    // Here the source is an element inside the array that the assignment discards. Its contents
    // have to be brought out before the outer array goes; afterwards index 7 is found at the top
    // level.
    ASSERT_TRUE(a.Store(w));  // A = A[1]
    ASSERT_TRUE(a.IsArray());
    EXPECT_EQ(a.GetArray()->count, 1u);
    KXArrayElement *e = a.GetArray()->LookupIndex(7, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Str(e->value), "deep");
}

// The copy must share no elements with its source: removing "k" from a leaves "v" readable in b.
// Removing the last element also turns a from an array into empty text.
TEST_F(VariableValue, CopyIsDeep)
{
    KXVariableValue a;
    KXWorkValue w;
    w.SetStaticString(Ref("v"));
    a.StoreElement(w, Ref("k"));
    KXVariableValue b;
    ASSERT_TRUE(b.Copy(a));
    a.RemoveElement(w, Ref("k"));
    ASSERT_TRUE(b.IsArray());
    KXWorkValue out;
    b.FetchElement(out, Ref("k"), false);
    EXPECT_EQ(Str(out), "v");
    EXPECT_EQ(a.GetKind(), KXvaluetext);  // the last element removed
    EXPECT_TRUE(a.IsEmpty());
}

// Creating an element turns a text value into an array and releases its text. A key or a value
// that points into that text must therefore be copied before the conversion.
TEST_F(VariableValue, KeyInsideOwnTextSurvivesTheChangeToAnArray)
{
    KXVariableValue v;
    v.AssignText(Ref("alpha"));
    KXStringRef slice(v.GetText().data + 1, 3);  // "lph"
    KXWorkValue w;
    KXArrayElement *e = nullptr;
    ASSERT_TRUE(v.LookupElement(w, slice, true, &e));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(e->key), "lph");

    KXVariableValue t;
    t.AssignText(Ref("text"));
    KXWorkValue own;
    t.Fetch(own, false);  // borrows t's text, freed when t becomes an array
    ASSERT_TRUE(t.StoreElement(own, Ref("1")));
    KXWorkValue out;
    t.FetchElement(out, Ref("1"), false);
    EXPECT_EQ(Str(out), "text");
}

// Whether keys match by case is decided by the work value passed to each call, not by the array.
// The single element "Key" is found as "KEY" by default and missed when caseSensitive is set.
TEST_F(VariableValue, ElementAccessFollowsCaseSensitivity)
{
    KXVariableValue v;
    KXWorkValue caseless;
    KXWorkValue exact;
    exact.caseSensitive = 1;
    KXWorkValue value;
    value.SetStaticString(Ref("1"));
    v.StoreElement(value, Ref("Key"));
    EXPECT_TRUE(v.HasKey(caseless, Ref("KEY")));
    EXPECT_FALSE(v.HasKey(exact, Ref("KEY")));
    KXWorkValue out;
    EXPECT_FALSE(v.FetchElementIfPresent(exact, Ref("key"), false));
    out.SetStaticString(Ref("untouched"));
    // A miss here returns false and leaves the receiver as it was, whereas FetchElement on the
    // same missing key overwrites it with empty text and zero.
    EXPECT_FALSE(v.FetchElementIfPresent(out, Ref("missing"), false));
    EXPECT_EQ(Str(out), "untouched");
    v.FetchElement(out, Ref("missing"), false);
    EXPECT_EQ(out.form, KXformtextnumber);
    EXPECT_EQ(Str(out), "");
    // The default setting ignores case, so "key" finds the existing "Key" and "1" becomes "11". No
    // second element is made.
    v.AppendElementText(value, Ref("key"));
    v.FetchElement(caseless, Ref("KEY"), false);
    EXPECT_EQ(Str(caseless), "11");
    KXVariableValue text;
    text.AssignText(Ref("t"));
    text.RemoveElement(caseless, Ref("t"));  // a non-array is left alone
    EXPECT_EQ(Str(text), "t");
}

// The two values have different kinds, so the swap has to carry kind and contents together.
TEST_F(VariableValue, ExchangeSwapsKindsAndContents)
{
    KXVariableValue a, b;
    a.AssignText(Ref("x"));
    b.MakeArray(8);
    a.Exchange(b);
    EXPECT_TRUE(a.IsArray());
    EXPECT_EQ(Str(b), "x");
}

TEST_F(VariableValue, GrownTextIsFreedAsItWasAllocated)
{
    // Text grown at its end lives in a block of the realloc family: every
    // way of replacing, handing over or freeing the block must free it that
    // way (the sanitizer build checks each).
    auto grow = [](KXVariableValue &v) {
        ASSERT_TRUE(v.AssignText(Ref("abc")));
        for (int i = 0; i < 2000; i++)
            ASSERT_TRUE(v.AppendString(Ref("0123456789")));
        // Three bytes plus 2000 appends of ten make 20003, the length that the blocks below count
        // from.
        ASSERT_EQ(v.GetText().length, 20003u);
    };
    {
        KXVariableValue v, other;
        grow(v);
        ASSERT_TRUE(other.MakeArray(8));
        // After the swap the grown block belongs to other. The following append reallocates or
        // extends it there, so the knowledge of how it was allocated must have moved along with
        // the pointer.
        v.Exchange(other);
        EXPECT_TRUE(v.IsArray());
        EXPECT_EQ(other.GetText().length, 20003u);
        ASSERT_TRUE(other.AppendString(Ref("!")));
        EXPECT_EQ(other.GetText().data[20003], '!');
    }
    {
        KXVariableValue v;
        grow(v);
        ASSERT_TRUE(v.AssignTextAndNumber(Ref("12"), 12));
        KXWorkValue w;
        ASSERT_TRUE(v.EnsureText(w));
        EXPECT_EQ(Str(v), "12");
    }
    {
        KXVariableValue v;
        grow(v);
        char *buffer;
        uint32_t length;
        ASSERT_TRUE(v.ReserveText(40000, &buffer, &length));
        EXPECT_EQ(length, 20003u);
        ASSERT_TRUE(v.CommitText(5));
        EXPECT_EQ(Str(v), "abc01");
    }
    {
        KXVariableValue v;
        grow(v);
        // Inserting at the front cannot simply extend the block at its end, so this takes a
        // different path from the appends that grew it.
        ASSERT_TRUE(v.PrependString(Ref(">")));
        EXPECT_EQ(v.GetText().length, 20004u);
        EXPECT_EQ(Str(v).substr(0, 5), ">abc0");
    }
    {
        KXVariableValue v;
        grow(v);
        v.AssignNumber(1);
        EXPECT_TRUE(v.HasNumber());
    }
    {
        KXVariableValue v;
        grow(v);
        // The block comes from new[] and is not deleted by the test, so the value takes it over.
        // The value must release its old grown block one way and this one the other.
        char *block = new char[5];
        memcpy(block, "taken", 5);
        v.AdoptBuffer(block, 5);
        EXPECT_EQ(Str(v), "taken");
    }
}

TEST_F(VariableValue, AssignTextFromOwnArrayKey)
{
    KXVariableValue v;
    v.EnsureIndexElement(5);
    KXArrayElement *e = v.GetArray()->LookupIndex(5, false);
    ASSERT_TRUE(v.AssignText(e->GetKey()));  // the key lives in the array being freed
    EXPECT_EQ(Str(v), "5");
}

// An offset past the end means the end, so offset 99 in "abcdef" acts as 6. The model needs the
// same limit spelled out with std::min, because std::string::insert throws for a position beyond
// the size.
TEST_F(VariableValue, InsertionsInPlaceAndRegrownMatchPlainStrings)
{
    // Each row inserts into text that first fits in place (the buffer is
    // reserved large), then into text that must grow; std::string is the
    // oracle for both.
    struct Row {
        const char *start;
        const char *inserted;
        uint32_t offset;
    } const rows[] = {
        {"abcdef", "X", 6},      {"abcdef", "X", 0},    {"abcdef", "X", 3},     {"abcdef", "XYZ", 6},
        {"abcdef", "XYZ", 2},    {"abcdef", "", 3},     {"abcdef", "X", 99},    {"", "X", 0},
        {"a", "0123456789", 1},  {"ab", "\n", 1},
    };
    for (const Row &row : rows) {
        std::string expected = row.start;
        expected.insert(std::min<size_t>(row.offset, expected.size()), row.inserted);
        for (bool roomy : {true, false}) {
            KXVariableValue v;
            ASSERT_TRUE(v.AssignText(Ref(row.start)));
            if (roomy) {
                char *buffer;
                uint32_t length;
                ASSERT_TRUE(v.ReserveText(64, &buffer, &length));
            }
            ASSERT_TRUE(v.InsertString(Ref(row.inserted), row.offset));
            EXPECT_EQ(Str(v), expected) << row.start << " + " << row.inserted << " at " << row.offset
                                        << (roomy ? " in place" : " regrown");
            EXPECT_EQ(v.GetKind(), KXvaluetext);
        }
    }
    // Text taken from the value itself, inserted a byte at a time.
    KXVariableValue own;
    ASSERT_TRUE(own.AssignText(Ref("xyz")));
    for (uint32_t i = 0; i < 3; i++) {
        // The text is fetched again each round because an insertion may move the buffer. The
        // rounds add "x", "y" and "z" at the current end.
        KXStringRef text = own.GetText();
        ASSERT_TRUE(own.InsertString(KXStringRef(text.data + i, 1), text.length));
    }
    EXPECT_EQ(Str(own), "xyzxyz");
}

// The second offset counts in the text as it stands after the first insertion. In the first row
// "abcdef" becomes "abXcdef", and offset 4 then puts the Y before the d. The rows place the second
// insertion behind, before and exactly at the first one, and beyond the end.
TEST_F(VariableValue, InsertionsAtTheGapMatchPlainStrings)
{
    // Each row makes a text, opens the gap with a first insertion and
    // inserts again; what every reader sees is std::string's result.
    struct Row {
        const char *start;
        uint32_t firstOffset;
        const char *first;
        uint32_t secondOffset;
        const char *second;
    } const rows[] = {
        {"abcdef", 2, "X", 4, "Y"},      {"abcdef", 4, "X", 1, "Y"},    {"abcdef", 3, "XY", 3, "Z"},
        {"abcdef", 3, "", 5, "Z"},       {"abcdef", 0, "X", 0, ""},     {"abcdef", 6, "X", 99, "Y"},
        {"abcdef", 99, "X", 2, "Y"},     {"", 0, "X", 1, "Y"},          {"a\nb\nc", 1, ",1", 5, ",2"},
        {"abcdef", 1, "0123456789012345678901234567890123456789", 45, "!"},
    };
    for (const Row &row : rows) {
        std::string expected = row.start;
        expected.insert(std::min<size_t>(row.firstOffset, expected.size()), row.first);
        expected.insert(std::min<size_t>(row.secondOffset, expected.size()), row.second);
        KXVariableValue v;
        ASSERT_TRUE(v.AssignText(Ref(row.start)));
        ASSERT_TRUE(v.InsertAtGap(Ref(row.first), row.firstOffset));
        uint64_t before = v.GetGeneration();
        ASSERT_TRUE(v.InsertAtGap(Ref(row.second), row.secondOffset));
        // The generation must change on every insertion, even in the row whose second text is
        // empty, so nobody may use it as proof that the bytes differ.
        EXPECT_NE(v.GetGeneration(), before);
        EXPECT_EQ(v.GetKind(), KXvaluetext);
        EXPECT_EQ(v.GetText().length, expected.size());
        KXWorkValue w;
        v.Fetch(w, true);
        EXPECT_EQ(Str(w), expected) << row.start << " + " << row.first << " + " << row.second;
        // Closing the gap keeps the generation: the text says the same.
        before = v.GetGeneration();
        EXPECT_EQ(Str(v), expected);
        EXPECT_EQ(v.GetGeneration(), before);
    }
}

TEST_F(VariableValue, InsertionAtTheGapOfItsOwnTextOrANumber)
{
    // New text that lies in the buffer itself.
    KXVariableValue own;
    ASSERT_TRUE(own.AssignText(Ref("abcdef")));
    ASSERT_TRUE(own.InsertAtGap(Ref("-"), 3));
    KXStringRef text = own.GetText();
    // The two bytes "ab" lie in the buffer being edited. Moving the gap from behind the dash to
    // offset 5 must not disturb them before they are copied.
    ASSERT_TRUE(own.InsertAtGap(KXStringRef(text.data, 2), 5));
    EXPECT_EQ(Str(own), "abc-dabef");
    // A number becomes text as InsertString makes it.
    KXVariableValue n;
    KXWorkValue context;
    n.AssignNumber(1234);
    ASSERT_TRUE(n.EnsureText(context));
    // The value holds both 1234 and its text, and inserting "0" at 2 makes the text "12034". The
    // old number must be dropped, or GetNumber would still answer 1234.
    ASSERT_TRUE(n.InsertAtGap(Ref("0"), 2));
    EXPECT_EQ(n.GetKind(), KXvaluetext);
    double number = 0;
    ASSERT_TRUE(n.GetNumber(context, &number));
    EXPECT_EQ(number, 12034);
}

// Twelve of the forty choices read the value or change it by another route, and the other
// twenty-eight insert at the gap. Runs of insertions are thus long enough to leave a gap open when
// something else comes along. The fixed seed makes a failing step come back in the next run.
TEST_F(VariableValue, RandomInsertionsAtTheGapAgainstEveryReader)
{
    // A long run of insertions at nearby offsets, broken at random by
    // every other way of reading or changing the value; std::string keeps
    // the same text the plain way.
    std::mt19937 random(20261216);
    // The argument must not be zero, so calls that choose an offset pass length + 1, which also
    // makes the end itself a possible result.
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    KXVariableValue v, other;
    ASSERT_TRUE(v.AssignText(Ref("start\ntext\n")));
    std::string model = "start\ntext\n";
    std::string otherModel;
    uint32_t offset = 3;
    int views = 0;
    for (int step = 0; step < 20000; step++) {
        uint32_t length = uint32_t(model.size());
        // Mostly a little further on, sometimes back, now and then anywhere.
        uint32_t r = pick(100);
        if (r < 5)
            offset = pick(length + 1);
        else if (r < 20)
            offset = offset > 3 ? offset - pick(4) : 0;
        else
            offset = std::min(length, offset + pick(12));
        std::string inserted(pick(5), char('a' + pick(26)));
        if (pick(3) == 0)
            inserted += '\n';
        switch (pick(40)) {
        case 0: {
            KXWorkValue w;
            v.Fetch(w, false);
            ASSERT_EQ(Str(w), model) << "step " << step;
            break;
        }
        case 1:
            ASSERT_TRUE(v.AppendString(Ref("+")));
            model += "+";
            break;
        case 2: {
            KXWorkValue w;
            w.SetStaticString(Ref("~~"));
            ASSERT_TRUE(v.AppendText(w));
            model += "~~";
            break;
        }
        case 3:
            ASSERT_TRUE(v.PrependString(Ref("<")));
            model.insert(0, "<");
            break;
        case 4:
            ASSERT_TRUE(v.InsertString(Ref(inserted.c_str()), offset));
            // The offset can lie past the end here, since an earlier step may have shortened or
            // exchanged the text. The value limits it by itself, the model does so through
            // std::min.
            model.insert(std::min<size_t>(offset, model.size()), inserted);
            break;
        case 5:
            ASSERT_TRUE(other.Copy(v));
            otherModel = model;
            break;
        case 6:
            v.Exchange(other);
            std::swap(model, otherModel);
            break;
        case 7: {
            ASSERT_TRUE(v.TerminateText());
            KXStringRef t = v.GetText();
            ASSERT_EQ(std::string(t.data, t.length), model);
            ASSERT_EQ(t.data[t.length], 0);
            break;
        }
        case 8: {
            // The value's own text, shortened, put back into it.
            KXStringRef t = v.GetText();
            uint32_t cut = pick(t.length + 1);
            // The source is a suffix of the buffer that is being assigned to, so it may overlap
            // its destination.
            ASSERT_TRUE(v.AssignText(KXStringRef(t.data + cut, t.length - cut)));
            model.erase(0, cut);
            break;
        }
        case 9: {
            char *buffer;
            uint32_t n;
            ASSERT_TRUE(v.ReserveText(length + 8, &buffer, &n));
            ASSERT_EQ(std::string(buffer, n), model);
            ASSERT_TRUE(v.CommitText(n));
            break;
        }
        case 10: {
            // A reader of the view from some offset sees the text there.
            uint32_t from = pick(length + 1);
            // The view reports the full length but is compared only from the requested offset
            // onward. Nothing is asserted about the bytes before it, and a caller should not rely
            // on them.
            KXStringRef view = v.GetTextFrom(from);
            ASSERT_EQ(view.length, length);
            ASSERT_EQ(std::string(view.data + from, length - from), model.substr(from)) << "step " << step;
            views++;
            break;
        }
        case 11:
            ASSERT_EQ(v.IsEmpty(), model.empty());
            break;
        default:
            ASSERT_TRUE(v.InsertAtGap(Ref(inserted.c_str()), offset));
            model.insert(std::min<size_t>(offset, model.size()), inserted);
            break;
        }
        if (model.size() > 200000) {
            ASSERT_TRUE(v.AssignText(Ref("again\n")));
            model = "again\n";
        }
    }
    // Guards the test itself: about one step in forty takes a view, so a count this low would mean
    // that the branch had hardly been tried.
    EXPECT_GT(views, 100);
    EXPECT_EQ(Str(v), model);
    EXPECT_EQ(Str(other), otherModel);
}

// The element still has its gap open when the array is copied, so the copy must join the parts on
// both sides. The second offset, 5, already counts the two bytes of ",1" and falls at the end of
// the second line.
TEST_F(VariableValue, ElementWithAGapIsCopiedWhole)
{
    KXVariableValue a;
    KXWorkValue context;
    KXVariableValue *element = a.EnsureElement(context, Ref("k"));
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(element->AssignText(Ref("a\nb\nc")));
    ASSERT_TRUE(element->InsertAtGap(Ref(",1"), 1));
    ASSERT_TRUE(element->InsertAtGap(Ref(",2"), 5));
    KXVariableValue copy;
    ASSERT_TRUE(copy.Copy(a));
    ASSERT_NE(copy.GetArray(), nullptr);
    KXArrayElement *e = copy.GetArray()->LookupElement(Ref("k"), true, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Str(e->value), "a,1\nb,2\nc");
}

}  // namespace
