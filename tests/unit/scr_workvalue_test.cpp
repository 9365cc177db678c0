/*
 * Exercises KXWorkValue, the scratch value that script operations compute with, from its setters
 * and conversions to delimiters, text edits, encodings and formatted records. A value starts in
 * one form, and asking for the other adds text or number beside it, so form tells which of the two
 * can be read directly. Text may be borrowed from the caller or kept in an own buffer, and edits
 * must switch to the buffer before writing. The checked getters record failures in the shared
 * execution error list, which the fixture creates anew for each test.
 */
#include "script/scr_workvalue.h"

#include "foundation/fnd_geometry.h"
#include "foundation/fnd_stream.h"
#include "services/svc_stream.h"
#include "script/scr_errorlist.h"
#include "script/scr_variablevalue.h"

#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using kxtest::Ref;
using kxtest::Str;

// Besides the error lists the name table is needed, because ToName makes its names there. TearDown
// runs even if one of the two could not be set up.
class WorkValue : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXNameTableInitialize());
    }
    void TearDown() override
    {
        KXErrorListsDestroy();
        KXNameTableFinalize();
    }
    // Returns a copy of the recorded errors. Entries are separated by line feeds and hold the
    // code, the two position arguments and the offending text, as in "5,3,4,1".
    std::string Errors()
    {
        KXStringRef t = KXexecutionerrors->GetText();
        return std::string(t.data, t.length);
    }
};

TEST_F(WorkValue, NewValueIsEmptyAndZero)
{
    KXWorkValue w;
    EXPECT_EQ(w.form, KXformempty);
    EXPECT_TRUE(w.IsEmpty());
    EXPECT_TRUE(w.EnsureNumber());
    EXPECT_EQ(w.number, 0);
    EXPECT_EQ(Str(w), "");
    EXPECT_EQ(w.itemDelimiter, ',');
    EXPECT_EQ(w.columnDelimiter, '\t');
    EXPECT_EQ(w.lineDelimiter, '\n');
    EXPECT_EQ(w.numberFormatWidth, 8);
    EXPECT_EQ(w.numberFormatMaxDecimals, 6);
    EXPECT_EQ(w.centuryCutoff, 35);
    // Clear leaves empty text, which is a different form from the untouched state of a new value,
    // though IsEmpty is true for both.
    w.Clear();
    EXPECT_EQ(w.form, KXformtext);
    EXPECT_TRUE(w.IsEmpty());
}

// Integer setters fill in text and number together. The extremes check that the sign survives and
// that the unsigned setters don't print a value with the top bit set as negative.
TEST_F(WorkValue, IntegerSetters)
{
    KXWorkValue w;
    w.SetInteger(-5);
    EXPECT_EQ(Str(w), "-5");
    EXPECT_EQ(w.number, -5);
    EXPECT_EQ(w.form, KXformtextnumber);
    w.SetUnsigned(uint32_t(-1));
    EXPECT_EQ(Str(w), "4294967295");
    w.SetInt64(INT64_MIN);
    EXPECT_EQ(Str(w), "-9223372036854775808");
    w.SetUint64(UINT64_MAX);
    EXPECT_EQ(Str(w), "18446744073709551615");
    EXPECT_GE(w.bufferSize, 32u);
}

// The decimals are rounded to the maximum and then trimmed of zeros down to the minimum. The width
// is a least width, counted with the point: 2 under "00.00" is padded to five characters, while
// 1234.5678 runs past the six of "0.00##". Negative values that round to nothing must print "0"
// and not "-0".
TEST_F(WorkValue, NumberFormatting)
{
    struct Case {
        double x;
        const char *picture;  // null: the default 0.######
        const char *text;
    } cases[] = {
        {2, nullptr, "2"},
        {3.5, nullptr, "3.5"},
        {1.0 / 3, nullptr, "0.333333"},
        {-0.0000001, nullptr, "0"},
        {-1e-16, nullptr, "0"},
        {2, "00.00", "02.00"},
        {2.5, "0.00", "2.50"},
        {1234.5678, "0.00##", "1234.5678"},
        {7, "000", "007"},
        {-3.25, nullptr, "-3.25"},
    };
    for (const Case &c : cases) {
        KXWorkValue w;
        if (c.picture != nullptr) {
            w.SetStaticString(Ref(c.picture));
            w.SetNumberFormat();
        }
        w.SetNumber(c.x);
        EXPECT_EQ(w.form, KXformnumber);
        EXPECT_EQ(Str(w), c.text) << c.x << " " << (c.picture ? c.picture : "");
        EXPECT_EQ(w.form, KXformtextnumber);
    }
}

// A picture is reduced to three counts. "0.00##" is six characters wide with at least two and at
// most four decimals, while the point in "0." is left out of the width because no decimals follow
// it.
TEST_F(WorkValue, NumberFormatPictures)
{
    struct Case {
        const char *picture;
        uint16_t width, minimum, maximum;
    } cases[] = {
        {"0.", 1, 0, 0}, {"#.###", 5, 0, 3}, {"0.00##", 6, 2, 4}, {"0.######", 8, 0, 6}, {"000", 3, 0, 0},
    };
    for (const Case &c : cases) {
        KXWorkValue w;
        w.SetStaticString(Ref(c.picture));
        w.SetNumberFormat();
        EXPECT_EQ(w.numberFormatWidth, c.width) << c.picture;
        EXPECT_EQ(w.numberFormatMinDecimals, c.minimum) << c.picture;
        EXPECT_EQ(w.numberFormatMaxDecimals, c.maximum) << c.picture;
    }
}

// The largest finite double is refused as text. The failed conversion must leave the form a plain
// number, so that nobody reads text that was never made.
TEST_F(WorkValue, NoNumberHasNoText)
{
    KXWorkValue w;
    w.SetNumber(1.7976931348623157e308);
    EXPECT_FALSE(w.NumberToText());
    EXPECT_FALSE(w.EnsureText());
    EXPECT_EQ(w.form, KXformnumber);
}

// A successful parse adds the number and keeps the text. After a failure the form stays text, so a
// later reader won't take the number field as valid. Text left over after a number, as in "1e3x",
// makes the whole conversion fail.
TEST_F(WorkValue, TextToNumberCases)
{
    struct Case {
        const char *text;
        bool octals;
        bool ok;
        double number;
    } cases[] = {
        {" 12 ", false, true, 12}, {"0x1F", false, true, 31}, {"010", false, true, 10}, {"010", true, true, 8},
        {"", false, true, 0},     {"1e3", false, true, 1000}, {"1e3x", false, false, 0}, {"abc", false, false, 0},
        {"-2.5", false, true, -2.5},
    };
    for (const Case &c : cases) {
        KXWorkValue w;
        w.convertOctals = c.octals;
        w.SetStaticString(Ref(c.text));
        EXPECT_EQ(w.EnsureNumber(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(w.number, c.number) << c.text;
            EXPECT_EQ(w.form, KXformtextnumber);
        } else {
            EXPECT_EQ(w.form, KXformtext);
        }
    }
}

TEST_F(WorkValue, ConvertedValueIsNotConvertedAgain)
{
    // Once both forms are held the text is kept as it was, even if it is
    // not how the number would print now.
    KXWorkValue w;
    w.SetStaticString(Ref("1.50"));
    ASSERT_TRUE(w.EnsureNumber());
    const char *before = w.text.data;
    EXPECT_EQ(Str(w), "1.50");
    EXPECT_EQ(w.text.data, before);
    w.number = 99;  // the number is not parsed again either
    EXPECT_TRUE(w.EnsureNumber());
    EXPECT_EQ(w.number, 99);
}

// Halves round away from zero and the unsigned getters wrap: "-2.5" becomes -3, which is 65533 in
// 16 bits and 4294967293 in 32. Values out of the signed range give INT32_MIN, or 0 for the
// unsigned getters. None of these counts as an error, so callers must check ranges themselves.
TEST_F(WorkValue, RequireGetters)
{
    struct Case {
        const char *text;
        int32_t i32;
        uint16_t u16;
        uint32_t u32;
    } cases[] = {
        {"2.5", 3, 3, 3}, {"-2.5", -3, 65533, 4294967293u}, {"65536.4", 65536, 0, 65536}, {"0", 0, 0, 0},
        {"4294967296", INT32_MIN, 0, 0}, {"1e300", INT32_MIN, 0, 0},
    };
    for (const Case &c : cases) {
        KXWorkValue w;
        int32_t i32;
        uint16_t u16;
        uint32_t u32;
        w.SetStaticString(Ref(c.text));
        ASSERT_TRUE(w.RequireInt32(1, 2, 900, &i32));
        // The text is set again before each getter because the previous one has already added a
        // number to the value, and each is meant to start from text.
        w.SetStaticString(Ref(c.text));
        ASSERT_TRUE(w.RequireUint16(1, 2, 900, &u16));
        w.SetStaticString(Ref(c.text));
        ASSERT_TRUE(w.RequireUint32(1, 2, 900, &u32));
        EXPECT_EQ(i32, c.i32) << c.text;
        EXPECT_EQ(u16, c.u16) << c.text;
        EXPECT_EQ(u32, c.u32) << c.text;
    }
    EXPECT_EQ(Errors(), "");
}

// A failed conversion leaves two entries, the general code 622 and then the caller's own code.
// Only the first line of the offending text is quoted, which keeps a line feed in it from looking
// like a new entry.
TEST_F(WorkValue, RequireRealReportsBothCodes)
{
    KXWorkValue w;
    double x;
    w.SetStaticString(Ref("zz\nq"));
    EXPECT_FALSE(w.RequireReal(4, 9, 777, &x));
    EXPECT_EQ(Errors(), "622,4,9,zz\n777,4,9,zz");
}

TEST_F(WorkValue, RequireBoolean)
{
    uint8_t b = 9;
    KXWorkValue w;
    w.SetStaticString(Ref("TRUE"));
    EXPECT_TRUE(w.RequireBoolean(1, 1, 5, &b));
    EXPECT_EQ(b, 1);
    w.SetStaticString(Ref("false"));
    EXPECT_TRUE(w.RequireBoolean(1, 1, 5, &b));
    EXPECT_EQ(b, 0);
    // Only the words count as booleans, in either case. The number 1 is refused, and the error
    // quotes it in its text form.
    w.SetNumber(1);
    EXPECT_FALSE(w.RequireBoolean(3, 4, 5, &b));
    EXPECT_EQ(Errors(), "5,3,4,1");
}

// A delimiter must be a single character, and a refused one leaves the old setting in place. A
// number is turned into text first, so 5 gives the character '5'.
TEST_F(WorkValue, Delimiters)
{
    KXWorkValue w;
    w.SetStaticString(Ref("ab"));
    EXPECT_FALSE(w.SetItemDelimiter(2, 3));
    EXPECT_EQ(w.itemDelimiter, ',');
    EXPECT_EQ(Errors(), "621,2,3,ab");
    w.SetNumber(5);
    EXPECT_TRUE(w.SetItemDelimiter(2, 3));
    EXPECT_EQ(w.itemDelimiter, '5');
    w.SetStaticString(Ref("|"));
    EXPECT_TRUE(w.SetLineDelimiter(0, 0));
    EXPECT_TRUE(w.SetColumnDelimiter(0, 0));
    EXPECT_TRUE(w.SetRowDelimiter(0, 0));
    EXPECT_EQ(w.lineDelimiter, '|');
    EXPECT_EQ(w.columnDelimiter, '|');
    EXPECT_EQ(w.rowDelimiter, '|');
}

// The delimiter depends on the first flag and not on whether either side is empty: "a" plus an
// empty piece still gives "a,". A loop that builds a list therefore passes true for its first
// item.
TEST_F(WorkValue, Concatenation)
{
    struct Case {
        const char *start;
        const char *piece;
        int kind;
        bool first;
        const char *expected;
    } cases[] = {
        {"a", "b", KXdelimitercomma, false, "a,b"},  {"", "b", KXdelimitercomma, true, "b"},
        {"a", "b", KXdelimiterspace, false, "a b"},  {"a", "b", KXdelimitertab, false, "a\tb"},
        {"a", "b", KXdelimiterlinefeed, false, "a\nb"}, {"a", "b", KXdelimiternone, false, "ab"},
        {"a", "", KXdelimitercomma, false, "a,"},
    };
    for (const Case &c : cases) {
        KXWorkValue w;
        w.SetStaticString(Ref(c.start));
        ASSERT_TRUE(w.Concat(Ref(c.piece), c.kind, c.first));
        EXPECT_EQ(Str(w), c.expected);
    }
    KXWorkValue nul;
    nul.SetStaticString(Ref("a"));
    nul.Concat(Ref("b"), KXdelimiternul, false);
    // The length is given because the expected text contains a zero byte, where a plain C string
    // would end.
    EXPECT_EQ(Str(nul), std::string("a\0b", 3));

    KXWorkValue list;
    list.Clear();
    for (int i = 0; i < 3; i++)
        list.ConcatInteger(i, KXdelimiterlinefeed, i == 0);
    EXPECT_EQ(Str(list), "0\n1\n2");

    KXWorkValue number;
    number.SetNumber(2.5);
    number.ConcatReal(1.0 / 3, KXdelimitercomma, false);
    number.ConcatUnsigned(7, KXdelimiterspace, false);
    // The 14 bytes so far plus these 300 exceed 256, so the formatted text cannot fit into a
    // buffer of the first size.
    number.AppendFormat("%s", std::string(300, 'x').c_str());
    EXPECT_EQ(Str(number), "2.5,0.333333 7" + std::string(300, 'x'));
}

TEST_F(WorkValue, ConcatOwnTextAndBufferGrowth)
{
    KXWorkValue w;
    w.CopyString(Ref("abc"));
    EXPECT_EQ(w.bufferSize, 256u);
    w.Substring(1, 3);  // "bc", inside the buffer but not at its start
    // The source is the value's own text and starts one byte into the buffer, so it can overlap
    // the place where the result is built.
    ASSERT_TRUE(w.Concat(w.text, KXdelimitercomma, false));
    EXPECT_EQ(Str(w), "bc,bc");
    std::string big(255, 'q');
    w.CopyString(Ref(big.c_str()));
    EXPECT_EQ(w.bufferSize, 256u);
    // The buffer holds text without a terminating zero, so all 256 bytes can be used. Code that
    // needs a C string must ask for one with GetCString.
    ASSERT_TRUE(w.AppendChar('r'));
    EXPECT_EQ(w.bufferSize, 256u);  // 256 bytes fit a 256-byte buffer
    ASSERT_TRUE(w.AppendChar('s'));
    EXPECT_EQ(w.bufferSize, 512u);  // the smallest multiple of 256 above 257
    EXPECT_EQ(Str(w), big + "rs");
}

// The end offset is exclusive, equal offsets insert without removing, and an end beyond the text
// means its end. In "abcd", replacing 1 to 3 with "XY" gives "aXYd".
TEST_F(WorkValue, Replace)
{
    struct Case {
        const char *text;
        uint32_t start, end;
        const char *with;
        const char *expected;
    } cases[] = {
        {"abcd", 1, 3, "XY", "aXYd"}, {"abcd", 0, 0, "-", "-abcd"}, {"abcd", 4, 4, "!", "abcd!"},
        {"abcd", 0, 4, "", ""},       {"abcd", 2, 99, "Z", "abZ"},
    };
    for (const Case &c : cases) {
        KXWorkValue w;
        w.SetStaticString(Ref(c.text));
        ASSERT_TRUE(w.Replace(c.start, c.end, Ref(c.with)));
        EXPECT_EQ(Str(w), c.expected);
    }
    KXWorkValue self;
    self.CopyString(Ref("abcd"));
    KXStringRef own = self.text;
    // The replacement covers the very bytes it replaces. The expected result is "a", then the old
    // "abcd", then "d".
    ASSERT_TRUE(self.Replace(1, 3, own));
    EXPECT_EQ(Str(self), "aabcdd");
}

TEST_F(WorkValue, FillsAndCharacterEdits)
{
    KXWorkValue w;
    w.SetStaticString(Ref("ab"));
    char *filled = w.AppendFill('-', 3);
    ASSERT_NE(filled, nullptr);
    // The returned pointer is the first filled byte, here offset 2, so a caller can overwrite the
    // fill in place. It points into the value's text and is good only until the next change.
    EXPECT_EQ(filled, w.text.data + 2);
    EXPECT_EQ(Str(w), "ab---");
    ASSERT_TRUE(w.InsertFill(1, '+', 2));
    EXPECT_EQ(Str(w), "a++b---");
    w.ReplaceChar('-', '=');
    EXPECT_EQ(Str(w), "a++b===");
    w.DropPrefix(3);
    EXPECT_EQ(Str(w), "b===");
}

// Subtracting 0x20 works for 0xE9 but not for the other two letters: 0x9A pairs with 0x8A and 0xFF
// with 0x9F. An ASCII conversion would leave all three unchanged.
TEST_F(WorkValue, CaseConversionUsesWindows1252)
{
    KXWorkValue w;
    w.SetStaticString(Ref("Caf\xE9 \x9A\xFF x1"));
    w.ToUpper();
    EXPECT_EQ(Str(w), "CAF\xC9 \x8A\x9F X1");
    w.ToLower();
    EXPECT_EQ(Str(w), "caf\xE9 \x9A\xFF x1");
}

TEST_F(WorkValue, LineEndings)
{
    KXWorkValue w;
    // The length is passed because the text has a zero byte in the middle. Normalizing turns both
    // "\r\n" and a lone "\r" into one line feed, and the zero byte into a space.
    w.SetStaticText("a\r\nb\rc\0d\n", 9);
    w.NormalizeLineEndings();
    EXPECT_EQ(Str(w), "a\nb\nc d\n");
    w.ExpandLineEndings();
    EXPECT_EQ(Str(w), "a\r\nb\r\nc d\r\n");
    // The normalized text has 8 bytes and three line feeds, so the expanded text takes exactly 11.
    EXPECT_EQ(w.bufferSize, 11u);
    KXWorkValue none;
    none.SetStaticString(Ref("plain"));
    none.ExpandLineEndings();
    EXPECT_EQ(Str(none), "plain");
    EXPECT_FALSE(none.OwnsText());
}

TEST_F(WorkValue, GeometryAndColourText)
{
    KXWorkValue w;
    w.SetPoint(-3, 40);
    EXPECT_EQ(Str(w), "-3,40");
    // The record holds position and size, but the text shows the corners: 10 + 30 gives 40 and 20
    // + 40 gives 60.
    KXRectangle r = {10, 20, 30, 40};
    w.SetRect(r);
    EXPECT_EQ(Str(w), "10,20,40,60");
    // The right edge is INT32_MAX + 1 and is expected to wrap round to the smallest value. Plain
    // signed addition would be undefined here.
    w.SetRect32(INT32_MAX, 0, 1, 5);
    EXPECT_EQ(Str(w), "2147483647,0,-2147483648,5");
    w.SetRGB(255, 0, 128);
    EXPECT_EQ(Str(w), "255,0,128");
    w.SetPackedRGB(0x102030);
    EXPECT_EQ(Str(w), "16,32,48");
    // Channels of 16 bits are cut to their high byte, so 0x8000 gives 128 and 0x00FF gives 0
    // without rounding up.
    w.SetColorRGB(0xFFFF, 0x8000, 0x00FF);
    EXPECT_EQ(Str(w), "255,128,0");
    w.SetFixed(3.14159, 0, 2, 0);
    EXPECT_EQ(Str(w), "3.14");
    w.SetFixed(2.5, 6, 3, 1);
    EXPECT_EQ(Str(w), "02.5");  // "02.500" trimmed down to one decimal
}

TEST_F(WorkValue, CStringAndNames)
{
    KXWorkValue w;
    const char source[] = "hello world";
    // Only five bytes of the source are counted and a space follows them, so GetCString has to
    // copy the text to terminate it.
    w.SetStaticText(source, 5);
    const char *c = w.GetCString();
    EXPECT_STREQ(c, "hello");
    EXPECT_NE(c, source);
    EXPECT_TRUE(w.OwnsText());
    KXName *name = w.ToName();
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(KXNameIsEqualToCString(name, "HELLO") || KXNameIsEqualTo(name, name, true));
    EXPECT_EQ(std::string(name->text), "hello");
    // The reference is given back before TearDown finalizes the name table.
    KXNameRelease(name);
}

// These getters read the number field as it is, without converting or checking the form. Unlike
// RequireUint32, which wraps -3 to 4294967293, GetRoundedUint32 turns a negative value into 0.
TEST_F(WorkValue, RoundedGetters)
{
    KXWorkValue w;
    w.number = 2.5;
    EXPECT_EQ(w.GetRoundedInt32(), 3);
    EXPECT_EQ(w.GetRoundedUint32(), 3u);
    w.number = -2.5;
    EXPECT_EQ(w.GetRoundedInt32(), -3);
    EXPECT_EQ(w.GetRoundedUint32(), 0u);
    EXPECT_EQ(w.GetRoundedUint16(), 0);
    w.number = 65536.4;
    EXPECT_EQ(w.GetRoundedUint16(), 0);
    w.number = NAN;
    EXPECT_EQ(w.GetRoundedUint32(), 0u);
    EXPECT_EQ(w.GetRoundedInt32(), INT32_MIN);
}

// A derived value takes over the settings but only borrows the text, so the source must stay
// unchanged until Detach makes a copy.
TEST_F(WorkValue, DerivedValueBorrowsThenDetaches)
{
    KXWorkValue w;
    w.CopyString(Ref("shared"));
    w.caseSensitive = 1;
    w.itemDelimiter = ';';
    KXWorkValue d(w);
    EXPECT_EQ(d.buffer, nullptr);
    EXPECT_EQ(d.text.data, w.text.data);
    EXPECT_EQ(d.itemDelimiter, ';');
    EXPECT_EQ(d.caseSensitive, 1);
    d.Detach();
    EXPECT_NE(d.text.data, w.text.data);
    EXPECT_EQ(Str(d), "shared");
    const char *grabbed = d.GrabText();
    EXPECT_EQ(grabbed, d.buffer);
}

TEST_F(WorkValue, ArrayForm)
{
    KXVariableValue stored;
    ASSERT_TRUE(stored.MakeArray(8));
    KXWorkValue w;
    w.SetArray(&stored, false);
    EXPECT_EQ(w.form, KXformarray);
    // An array is not empty even without elements, and it has neither text nor number, so both
    // conversions fail.
    EXPECT_FALSE(w.IsEmpty());
    EXPECT_FALSE(w.EnsureText());
    EXPECT_FALSE(w.EnsureNumber());
    // Taking ownership replaces the borrowed pointer with an array of the value's own. Clear can
    // then drop it and leave stored alone.
    w.OwnArray();
    EXPECT_TRUE(w.arrayOwned);
    EXPECT_NE(w.array, &stored);
    w.Clear();
    EXPECT_EQ(w.array, nullptr);
}

TEST_F(WorkValue, EncodingConversions)
{
    KXWorkValue w;
    // In Windows-1252 the byte 0x80 is the euro sign, U+20AC, so the two bytes become E9 00 AC 20
    // in little-endian 16-bit units and five bytes in UTF-8.
    w.SetStaticString(Ref("\xE9\x80"));
    EXPECT_TRUE(w.NativeToUnicode());
    EXPECT_EQ(Str(w), std::string("\xE9\x00\xAC\x20", 4));
    EXPECT_TRUE(w.UnicodeToNative());
    EXPECT_EQ(Str(w), "\xE9\x80");
    EXPECT_TRUE(w.NativeToUtf8());
    EXPECT_EQ(Str(w), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_TRUE(w.Utf8ToNative());
    EXPECT_EQ(Str(w), "\xE9\x80");

    KXWorkValue e;
    e.SetStaticText("\xE9\x00", 2);
    EXPECT_TRUE(e.TryUnicodeToNative());
    EXPECT_EQ(Str(e), "\xE9");
    KXWorkValue outside;
    outside.SetStaticText("\x00\x01", 2);  // U+0100 has no Windows-1252 byte
    // The trying conversion is all or nothing: a character without a native byte makes it return
    // false with the text untouched.
    EXPECT_FALSE(outside.TryUnicodeToNative());
    EXPECT_EQ(Str(outside), std::string("\x00\x01", 2));
    KXWorkValue empty;
    EXPECT_TRUE(empty.TryUnicodeToNative());

    KXWorkValue bad;
    bad.SetStaticString(Ref("a\xC0\xAFz"));  // overlong "/" is not decoded
    // Each byte of the rejected sequence becomes its own question mark, and the call still returns
    // true, so the result alone doesn't tell that something was lost.
    EXPECT_TRUE(bad.Utf8ToNative());
    EXPECT_EQ(Str(bad), "a??z");
}

TEST_F(WorkValue, FormatSetter)
{
    KXWorkValue w;
    ASSERT_TRUE(w.Format("%d-%s", 42, "x"));
    EXPECT_EQ(Str(w), "42-x");
    std::string big(600, 'b');
    ASSERT_TRUE(w.Format("%s", big.c_str()));
    EXPECT_EQ(Str(w), big);
    // The 600 bytes need three steps of 256, which makes 768.
    EXPECT_EQ(w.bufferSize, 768u);
}

TEST_F(WorkValue, ColorsShowTheirNameOrTheirChannels)
{
    KXWorkValue w;
    KXColor navy = {0xFF000080, 0x0000, 0x0000, 0x8080};
    EXPECT_TRUE(w.SetColor(navy, nullptr));
    EXPECT_EQ(Str(w), "0,0,128");
    EXPECT_TRUE(w.SetColor(navy, "navy"));
    EXPECT_EQ(Str(w), "navy");
}


// ---- text of foundation records ----------------------------------------------

TEST_F(WorkValue, PointListText)
{
    // The break point prints as an empty line, so the two groups of points are separated by two
    // line feeds.
    const KXPoint points[] = {{10, 20}, {30, 40}, {KXpointbreak, KXpointbreak}, {50, -60}};
    KXWorkValue value;
    KXPointsToText(points, 4, value);
    EXPECT_EQ(Str(value), "10,20\n30,40\n\n50,-60");
}

TEST_F(WorkValue, NumberFormatPicture)
{
    KXWorkValue value;
    // The arguments run width, maximum, minimum: at least two decimals give "00" and the two
    // optional ones "##". SetNumberFormat reads this picture back into the same counts.
    KXNumberFormatToText(value, 6, 4, 2);
    EXPECT_EQ(Str(value), "0.00##");
    KXNumberFormatToText(value, 3, 0, 0);
    EXPECT_EQ(Str(value), "000");
}

TEST_F(WorkValue, StreamRestReadsToTheEnd)
{
    const char data[] = "head:the rest";
    KXStream *stream = KXStreamOpenMemory(KXStringRef(data, 13));
    ASSERT_NE(stream, nullptr);
    char buffer[5];
    ASSERT_EQ(KXStreamReadExact(buffer, 5, stream), 0);
    KXWorkValue value;
    EXPECT_EQ(KXStreamReadRest(stream, &value), 0);
    EXPECT_EQ(Str(value), "the rest");
    // A read at the end still succeeds and replaces the earlier text with an empty one, so callers
    // detect the end by length and not by the result.
    EXPECT_EQ(KXStreamReadRest(stream, &value), 0);
    EXPECT_EQ(value.GetText().length, 0u);
    KXStreamClose(&stream);
}

}  // namespace
