/*
 * Checks how text becomes integers, doubles and flags, how doubles become text, and how fractions,
 * extended floats and running statistics are computed. Most tests walk a table whose rows pair an
 * input with its expected result, and a trace or message names the row that failed. Outputs are
 * often preset to a value no row expects, so a call that reports success without writing is
 * noticed. Formatting is also compared with printf over random values, through a helper that frees
 * the buffer the formatter allocates. The locale test changes process-wide state and must put it
 * back.
 */
#include "foundation/fnd_number.h"


#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

namespace {

// A literal passed here becomes a temporary string that lives until the end of the full
// expression, so Ref(...) belongs inside the call that reads it, not in a variable.
KXStringRef Ref(const std::string &s)
{
    return KXStringRef(s.data(), uint32_t(s.size()));
}

// ---- integer scanner ---------------------------------------------------------

struct IntegerCase {
    const char *text;
    // With ',' the scanner also skips one comma and the blanks around it, so "12 , 3" leaves "3".
    // With 0 just the blanks are skipped, and "12 x" leaves "x".
    char delimiter;
    // If set, a fraction is rounded with halves away from zero, so -12.5 gives -13. If not, a
    // fraction passes only when its digits are zeros: 12.000 is 12, but 12.5 fails.
    bool rounding;
    // If set, a leading 0 means octal, so "010" is 8 instead of 10. "09" is not octal and still
    // reads as decimal 9.
    bool octals;
    bool ok;
    int32_t value;
    // Must not be null in a row with ok set, since it is then compared with a std::string.
    const char *rest; // what the cursor leaves on success
};

// The range is checked after sign and rounding: "-0x80000000" passes while "0x80000000" fails, and
// "2147483647.5" fails because it would round up to 2147483648. Hex digits give a magnitude, not a
// bit pattern, so "0xFFFFFFFF" is out of range rather than -1.
const IntegerCase kIntegerCases[] = {
    {" 12 ", 0, false, false, true, 12, ""},
    {"12 , 3", ',', false, false, true, 12, "3"},
    {"12,3", ',', false, false, true, 12, "3"},
    {"12 x", 0, false, false, true, 12, "x"},
    {"+7", 0, false, false, true, 7, ""},
    {"-7", 0, false, false, true, -7, ""},
    {"0x1F", 0, false, false, true, 31, ""},
    {"0xab", 0, false, false, true, 171, ""},
    {"0x", 0, false, false, false, 0, nullptr},
    {"0xAG", 0, false, false, false, 0, nullptr},
    {"010", 0, false, false, true, 10, ""},
    {"010", 0, false, true, true, 8, ""},
    {"017", 0, false, true, true, 15, ""},
    {"09", 0, false, true, true, 9, ""},
    {"0", 0, false, true, true, 0, ""},
    // Every in-range value passes, every other one fails.
    {"2147483599", 0, false, false, true, 2147483599, ""},
    {"2147483640", 0, false, false, true, 2147483640, ""},
    {"2147483647", 0, false, false, true, 2147483647, ""},
    {"2147483648", 0, false, false, false, 0, nullptr},
    {"-2147483648", 0, false, false, true, std::numeric_limits<int32_t>::min(), ""},
    {"-2147483649", 0, false, false, false, 0, nullptr},
    {"99999999999999999999", 0, false, false, false, 0, nullptr},
    {"017777777777", 0, false, true, true, 2147483647, ""},
    {"020000000000", 0, false, true, false, 0, nullptr},
    {"0x7FFFFFFF", 0, false, false, true, 2147483647, ""},
    {"0x7fffffff", 0, false, false, true, 2147483647, ""},
    {"0x80000000", 0, false, false, false, 0, nullptr},
    {"-0x80000000", 0, false, false, true, std::numeric_limits<int32_t>::min(), ""},
    {"0xFFFFFFFF", 0, false, false, false, 0, nullptr},
    {"0x100000000", 0, false, false, false, 0, nullptr},
    // Fractions.
    {"12.7", 0, true, false, true, 13, ""},
    {"12.4", 0, true, false, true, 12, ""},
    {"-12.5", 0, true, false, true, -13, ""},
    {"12.5,3", ',', true, false, true, 13, "3"},
    {"12.000", 0, false, false, true, 12, ""},
    {"12.5", 0, false, false, false, 0, nullptr},
    {"2147483647.5", 0, true, false, false, 0, nullptr},
    {"2147483647.4", 0, true, false, true, 2147483647, ""},
    {"5.", 0, false, false, true, 5, ""},
    {".", 0, false, false, false, 0, nullptr},
    {"-.", 0, false, false, false, 0, nullptr},
    {".0", 0, false, false, true, 0, ""},
    // Nothing, blanks, a bare sign, garbage.
    {"", 0, false, false, false, 0, nullptr},
    {"   ", 0, false, false, false, 0, nullptr},
    {"-", 0, false, false, false, 0, nullptr},
    {"12abc", 0, false, false, false, 0, nullptr},
    {"1e3", 0, false, false, false, 0, nullptr},
};

TEST(NumberParseInteger, Table)
{
    for (const IntegerCase &c : kIntegerCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        // The cursor points into this copy, which therefore has to outlive the call and the check
        // of the rest.
        std::string text = c.text;
        KXTextCursor cursor = {text.data(), uint32_t(text.size())};
        int32_t value = 12345;
        bool ok = KXNumberParseInteger(cursor, c.delimiter, c.rounding, c.octals, &value);
        ASSERT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(value, c.value);
            // The scanner moves the caller's cursor, so what is left in it shows how much was
            // consumed.
            EXPECT_EQ(std::string(cursor.pointer, cursor.length), c.rest);
        }
    }
}

// Every value around the 32-bit limits, in decimal, octal and hex.
TEST(NumberParseInteger, AcceptsExactlyTheThirtyTwoBitRange)
{
    // Both sides of each limit are covered, plus 2147483600, which lies near the point where one
    // more decimal digit may or may not still fit.
    const int64_t edges[] = {2147483600LL, 2147483647LL, 2147483648LL, -2147483648LL, -2147483649LL};
    for (int64_t edge : edges) {
        // The arithmetic is done in 64 bits so that values beyond the 32-bit limits, and the
        // negation below, cannot overflow.
        for (int64_t v = edge - 60; v <= edge + 60; v++) {
            bool in_range = v >= INT32_MIN && v <= INT32_MAX;
            const char *sign = v < 0 ? "-" : "";
            // The magnitude is printed apart from the sign because "-0x80000000" is the form the
            // scanner reads; printing a negative value with %llX would give its 64-bit two's
            // complement.
            uint64_t magnitude = uint64_t(v < 0 ? -v : v);
            char texts[3][40];
            std::snprintf(texts[0], sizeof texts[0], "%s%llu", sign, (unsigned long long)magnitude);
            std::snprintf(texts[1], sizeof texts[1], "%s0x%llX", sign, (unsigned long long)magnitude);
            // The extra 0 in front marks the text as octal, and form 2 is the one parsed with
            // octals on. Hex needs no such switch.
            std::snprintf(texts[2], sizeof texts[2], "%s0%llo", sign, (unsigned long long)magnitude);
            for (int form = 0; form < 3; form++) {
                SCOPED_TRACE(texts[form]);
                KXTextCursor cursor = {texts[form], uint32_t(std::strlen(texts[form]))};
                int32_t value = 0;
                bool ok = KXNumberParseInteger(cursor, 0, false, form == 2, &value);
                ASSERT_EQ(ok, in_range);
                if (ok) {
                    EXPECT_EQ(value, v);
                }
            }
        }
    }
}

// ---- text to double ------------------------------------------------------------

struct DoubleCase {
    const char *text;
    bool octals;
    bool number;
    // Read only when number is set; a text that is not a number has no expected value.
    double value;
};

// Unlike the integer scanner this accepts values above 2147483647, in hex as well. Overflow and
// underflow are treated differently: "1e400" is no number, while "1e-400" is one and reads as 0.
// The words for infinity and not-a-number are refused, though the C library's strtod would take
// them.
const DoubleCase kDoubleCases[] = {
    {"12", false, true, 12},
    {" 12 ", false, true, 12},
    {"\t12\r\n", false, true, 12},
    {"-2.5", false, true, -2.5},
    {"1.5 ", false, true, 1.5},
    {"+.5", false, true, 0.5},
    {"5.", false, true, 5},
    {"1e3", false, true, 1000},
    {"1E-2", false, true, 0.01},
    {"2.5e+1", false, true, 25},
    {"0x1F", false, true, 31},
    {"010", false, true, 10},
    {"010", true, true, 8},
    {"0.5", true, true, 0.5},
    {"2147483647", false, true, 2147483647.0},
    {"2147483648", false, true, 2147483648.0},
    {"0xFFFFFFFF", false, true, 4294967295.0},
    {"1e3x", false, false, 0},
    {"1.5x", false, false, 0},
    {"12 abc", false, false, 0},
    {".", false, false, 0},
    {"", false, false, 0},
    {"   ", false, false, 0},
    {"abc", false, false, 0},
    {"0x", false, false, 0},
    {"0xg", false, false, 0},
    {"1+2", false, false, 0},
    {"-+5", false, false, 0},
    {"inf", false, false, 0},
    {"-infinity", false, false, 0},
    {"nan", false, false, 0},
    {"1e400", false, false, 0},
    {"-1e400", false, false, 0},
    {"1.8e308", false, false, 0},
    {"1.7e308", false, true, 1.7e308},
    {"1e-400", false, true, 0},
};

TEST(TextToDouble, Table)
{
    for (const DoubleCase &c : kDoubleCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        double value = -1;
        bool number = KXTextToDouble(Ref(c.text), c.octals, &value);
        ASSERT_EQ(number, c.number);
        if (number) {
            // The comparison is exact, so "1E-2" must give the very double that the literal 0.01
            // does.
            EXPECT_EQ(value, c.value);
        }
    }
}

// Only the first 383 bytes are converted, but all that follows must be blank
// for the text to be a number.
TEST(TextToDouble, LongTexts)
{
    double value = 0;
    std::string padded = "1.5" + std::string(400, ' ');
    // The text is 403 bytes long, but the number lies within the first 383 and the remainder is
    // blank.
    EXPECT_TRUE(KXTextToDouble(Ref(padded), false, &value));
    EXPECT_EQ(value, 1.5);
    EXPECT_FALSE(KXTextToDouble(Ref(padded + "x"), false, &value));
    std::string leading = std::string(390, ' ') + "1.5";
    // The number starts at byte 390, beyond the converted part, which is therefore blank and holds
    // no number.
    EXPECT_FALSE(KXTextToDouble(Ref(leading), false, &value));
    std::string digits = "1." + std::string(500, '5');
    // Here the cut falls inside the digits. The ones after it are not blank, so the text is
    // refused instead of being read with fewer decimals.
    EXPECT_FALSE(KXTextToDouble(Ref(digits), false, &value));
}

TEST(TextToDouble, DoesNotReadPastTheText)
{
    // The bytes after the counted text must not be taken as digits.
    const char text[] = "1.25999";
    double value = 0;
    // Counting four bytes gives "1.25"; reading on to the terminator would give 1.25999.
    EXPECT_TRUE(KXTextToDouble(KXStringRef(text, 4), false, &value));
    EXPECT_EQ(value, 1.25);
    EXPECT_TRUE(KXTextToDouble(KXStringRef(text, 1), false, &value));
    EXPECT_EQ(value, 1);
}

TEST(TextScanDouble, AdvancesPastNumberBlanksAndOneDelimiter)
{
    std::string text = "1.5 ,12, -3e2,,x";
    // The same cursor runs through all the calls below, each one starting where the last stopped.
    KXTextCursor cursor = {text.data(), uint32_t(text.size())};
    double value = 0;
    ASSERT_TRUE(KXTextScanDouble(cursor, ',', false, &value));
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(std::string(cursor.pointer, cursor.length), "12, -3e2,,x");
    ASSERT_TRUE(KXTextScanDouble(cursor, ',', false, &value));
    EXPECT_EQ(value, 12);
    EXPECT_EQ(std::string(cursor.pointer, cursor.length), "-3e2,,x");
    ASSERT_TRUE(KXTextScanDouble(cursor, ',', false, &value));
    EXPECT_EQ(value, -300);
    // Just one comma is taken, so the second one still marks an empty field for the next call.
    EXPECT_EQ(std::string(cursor.pointer, cursor.length), ",x");
    // An empty field before the delimiter reads as 0.
    ASSERT_TRUE(KXTextScanDouble(cursor, ',', false, &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(std::string(cursor.pointer, cursor.length), "x");
    // No digits and no delimiter come before the x, so this is a failure and not an empty field.
    EXPECT_FALSE(KXTextScanDouble(cursor, ',', false, &value));
}

// ---- whole-text integers ------------------------------------------------------

TEST(TextToIntegers, SixteenAndThirtyTwoBits)
{
    int16_t i16 = 0;
    uint16_t u16 = 0;
    int32_t i32 = 0;
    uint32_t u32 = 0;
    // The 16-bit forms round a fraction, with halves away from zero, whereas the 32-bit forms
    // below refuse one that is not zero.
    EXPECT_TRUE(KXTextToInt16(Ref("12.7"), &i16));
    EXPECT_EQ(i16, 13);
    EXPECT_TRUE(KXTextToInt16(Ref("-12.5"), &i16));
    EXPECT_EQ(i16, -13);
    EXPECT_TRUE(KXTextToInt16(Ref("70000"), &i16));
    // A value too large for 16 bits is cut to its low bits and still counts as success: 70000 -
    // 65536 = 4464.
    EXPECT_EQ(i16, int16_t(70000 - 65536));
    EXPECT_TRUE(KXTextToInt16(Ref("010"), &i16));
    // A leading zero does not mean octal in these conversions.
    EXPECT_EQ(i16, 10);
    EXPECT_FALSE(KXTextToInt16(Ref("12x"), &i16));
    EXPECT_TRUE(KXTextToUInt16(Ref("65535"), &u16));
    EXPECT_EQ(u16, 65535);
    EXPECT_TRUE(KXTextToUInt16(Ref(" 3.5 "), &u16));
    EXPECT_EQ(u16, 4);

    EXPECT_TRUE(KXTextToInt32(Ref("12.000"), &i32));
    EXPECT_EQ(i32, 12);
    EXPECT_FALSE(KXTextToInt32(Ref("12.5"), &i32));
    EXPECT_FALSE(KXTextToInt32(Ref(""), &i32));
    EXPECT_TRUE(KXTextToInt32(Ref("-2147483648"), &i32));
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(KXTextToUInt32(Ref("-1"), &u32));
    // A negative text is accepted for the unsigned type and gives the two's complement bits, so -1
    // becomes 0xFFFFFFFF.
    EXPECT_EQ(u32, 0xFFFFFFFFu);
    EXPECT_TRUE(KXTextToUInt32(Ref("0x10"), &u32));
    EXPECT_EQ(u32, 16u);
}

struct PairCase {
    const char *text;
    // The whole text must be used up, so "3,4,5" and "3,4 x" fail here but pass the scan, which
    // ignores what follows the second number.
    bool whole; // KXTextToInt16Pair
    bool scan;  // KXTextScanInt16Pair
    int16_t a, b;
};

TEST(TextToIntegers, Pairs)
{
    // An empty first field reads as 0 because a comma ends it, so ",4" gives 0 and 4. An empty
    // second field has no delimiter after it, and "3," fails.
    const PairCase cases[] = {
        {"3,4", true, true, 3, 4},
        {" 3 , -4 ", true, true, 3, -4},
        {"3.6,4.4", true, true, 4, 4},
        {"3,4,5", false, true, 3, 4},
        {"3,4 x", false, true, 3, 4},
        {"3 4", false, false, 0, 0},
        {"3,", false, false, 0, 0},
        {",4", true, true, 0, 4},
        {"a,b", false, false, 0, 0},
    };
    for (const PairCase &c : cases) {
        SCOPED_TRACE(c.text);
        int16_t a = 99, b = 99;
        ASSERT_EQ(KXTextToInt16Pair(Ref(c.text), &a, &b), c.whole);
        if (c.whole) {
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
        }
        // Set again so that the second function cannot pass on values the first one left behind.
        a = b = 99;
        ASSERT_EQ(KXTextScanInt16Pair(Ref(c.text), &a, &b), c.scan);
        if (c.scan) {
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
        }
    }
}

TEST(TextToIntegers, Int32Pairs)
{
    // Both numbers must be whole and within 32 bits, with a comma between them and nothing but
    // blanks after them.
    struct Case {
        const char *text;
        bool ok;
        int32_t a, b;
    } cases[] = {
        {"612,792", true, 612, 792},
        {" -3 , 70000 ", true, -3, 70000},
        {"2147483647,-2147483648", true, INT32_MAX, INT32_MIN},
        {"2147483648,1", false, 0, 0},
        {"1.5,2", false, 0, 0},
        {"1,2,3", false, 0, 0},
        {"1 2", false, 0, 0},
        {"1,", false, 0, 0},
        {"1", false, 0, 0},
        {"a,2", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t a = 99, b = 99;
        ASSERT_EQ(KXTextToInt32Pair(Ref(c.text), &a, &b), c.ok);
        if (c.ok) {
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
        } else {
            // A failed call leaves both outputs as they were, even for "1,2,3", where two good
            // numbers come before the surplus is met. The results may thus be stored only once the
            // whole text has been accepted.
            EXPECT_EQ(a, 99);
            EXPECT_EQ(b, 99);
        }
    }
}

TEST(TextToIntegers, QuadsAndRectangleEdges)
{
    int32_t a, b, c, d;
    ASSERT_TRUE(KXTextToInt32Quad(Ref("1, 2,3 ,-4"), &a, &b, &c, &d));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(d, -4);
    // Too few numbers, too many, a blank in place of a comma and a fraction each make the whole
    // text fail.
    EXPECT_FALSE(KXTextToInt32Quad(Ref("1,2,3"), &a, &b, &c, &d));
    EXPECT_FALSE(KXTextToInt32Quad(Ref("1,2,3,4,5"), &a, &b, &c, &d));
    EXPECT_FALSE(KXTextToInt32Quad(Ref("1,2,3 4"), &a, &b, &c, &d));
    EXPECT_FALSE(KXTextToInt32Quad(Ref("1,2,3,4.5"), &a, &b, &c, &d));

    int16_t left, top, right, bottom;
    ASSERT_TRUE(KXTextToRectangleEdges(Ref("10,20,300,-40"), &left, &top, &right, &bottom));
    EXPECT_EQ(left, 10);
    EXPECT_EQ(top, 20);
    EXPECT_EQ(right, 300);
    // The edges are handed over as written and not put in order: this bottom of -40 lies below the
    // top of 20 in value.
    EXPECT_EQ(bottom, -40);
    EXPECT_FALSE(KXTextToRectangleEdges(Ref("10,20,300"), &left, &top, &right, &bottom));
}

TEST(TextToBool, WordsAndFlags)
{
    bool value = false;
    EXPECT_TRUE(KXTextToBool(Ref("TRUE"), &value));
    EXPECT_TRUE(value);
    EXPECT_TRUE(KXTextToBool(Ref("False"), &value));
    EXPECT_FALSE(value);
    // Case does not matter but blanks do: unlike the number conversions, this one does not skip a
    // trailing space.
    EXPECT_FALSE(KXTextToBool(Ref("true "), &value));
    EXPECT_FALSE(KXTextToBool(Ref("tru"), &value));
    EXPECT_FALSE(KXTextToBool(Ref("yes"), &value));

    // Bit 0x10 is outside all the masks used below and has to survive each call.
    uint32_t flags = 0x10;
    bool changed = true;
    EXPECT_TRUE(KXTextToFlag(Ref("true"), &flags, 0x3, &changed));
    // "true" sets all bits of the mask: 0x10 | 0x3 = 0x13.
    EXPECT_EQ(flags, 0x13u);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(KXTextToFlag(Ref("TRUE"), &flags, 0x3, &changed));
    EXPECT_EQ(flags, 0x13u);
    // The bits were already set, so the call succeeds but reports no change.
    EXPECT_FALSE(changed);
    EXPECT_TRUE(KXTextToFlag(Ref("false"), &flags, 0x1, &changed));
    // "false" clears just the bits of the mask: 0x13 without 0x1 is 0x12.
    EXPECT_EQ(flags, 0x12u);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(KXTextToFlag(Ref("maybe"), &flags, 0x2, &changed));
    EXPECT_EQ(flags, 0x12u);
    // The previous call left this true, so a refused text must write false here while leaving the
    // flags alone.
    EXPECT_FALSE(changed);

    EXPECT_STREQ(KXUpDownText(true), "down");
    EXPECT_STREQ(KXUpDownText(false), "up");
}

// ---- formatting --------------------------------------------------------------

std::string Format(double x, uint16_t width, uint16_t maximum, uint16_t required)
{
    // Starting with no buffer makes the formatter allocate one, which then belongs to the caller
    // and is freed below with delete[].
    char *buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t length = KXNumberFormat(&buffer, &capacity, x, width, maximum, required);
    EXPECT_GE(capacity, KXnumberbuffersize);
    // The length leaves out the terminator, so it has to stay below the capacity.
    EXPECT_LT(length, capacity);
    EXPECT_EQ(buffer[length], 0);
    std::string text(buffer, length);
    delete[] buffer;
    return text;
}

struct FormatCase {
    double x;
    // Turned into width, maximum and required decimals by KXNumberFormatParse, so each row tests
    // the parser together with the formatter.
    const char *picture;
    const char *text;
};

TEST(NumberFormat, Table)
{
    // The width counts the sign, the point and the optional decimals before trimming. With
    // "0.######" it is 8, which "2.500000" already fills, so trimming to "2.5" leaves no padding
    // zeros. With "000.00" it is 6, so -5.5 gets one zero and 5.5 gets two. 1.005 and 2.675 are
    // stored slightly below the written value and so round down.
    const FormatCase cases[] = {
        {2.5, "0.######", "2.5"},
        {2.5, "0.00", "2.50"},
        {1, "0.######", "1"},
        {0, "0.######", "0"},
        {-2.5, "0.######", "-2.5"},
        {123.456, "0.######", "123.456"},
        {0.1 + 0.2, "0.######", "0.3"},
        {1.0 / 3, "0.######", "0.333333"},
        {2.0 / 3, "0.######", "0.666667"},
        {1e20, "0.######", "100000000000000000000"},
        // Tiny and rounded-away negative values print without sign.
        {-1e-16, "0.######", "0"},
        {-0.0000001, "0.######", "0"},
        {-0.0, "0.######", "0"},
        {-0.4, "0", "0"},
        {-0.0001, "0.0#", "0.0"},
        {-0.0001, "0.000", "0.000"},
        {-0.001, "0.000", "-0.001"},
        // Required decimals are kept, optional ones trimmed.
        {1.5, "0.00##", "1.50"},
        {1.23456, "0.00##", "1.2346"},
        {1.2, "0.0", "1.2"},
        {1, "0.0", "1.0"},
        // Width pads with zeros after the sign.
        {5.5, "000.00", "005.50"},
        {-5.5, "000.00", "-05.50"},
        {7, "000", "007"},
        {1234, "00", "1234"},
        // Ties go as printf takes them in the "C" locale (to even on
        // exactly representable halves).
        {2.5, "0", "2"},
        {3.5, "0", "4"},
        {0.5, "0", "0"},
        {-2.5, "0", "-2"},
        {0.125, "0.00", "0.12"},
        {0.375, "0.00", "0.38"},
        {1.005, "0.00", "1.00"},
        {2.675, "0.00", "2.67"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " of " + std::to_string(c.x));
        uint16_t width, maximum, required;
        KXNumberFormatParse(Ref(c.picture), &width, &maximum, &required);
        EXPECT_EQ(Format(c.x, width, maximum, required), c.text);
    }
}

TEST(NumberFormat, NonFiniteValues)
{
    // Infinity is padded with blanks instead of zeros, up to the width of 8. In the next check the
    // width is too small to matter and the sign is kept.
    EXPECT_EQ(Format(std::numeric_limits<double>::infinity(), 8, 6, 0), "     inf");
    EXPECT_EQ(Format(-std::numeric_limits<double>::infinity(), 1, 6, 0), "-inf");
}

TEST(NumberFormat, BufferIsReplacedAndGrown)
{
    char *buffer = new char[16];
    // This is below the smallest capacity the formatter works with, so the buffer is replaced even
    // though "42" would fit.
    uint32_t capacity = 16;
    uint32_t length = KXNumberFormat(&buffer, &capacity, 42, 8, 6, 0);
    EXPECT_EQ(capacity, KXnumberbuffersize);
    EXPECT_EQ(std::string(buffer, length), "42");

    // A large buffer is kept as it is.
    char *kept = buffer;
    length = KXNumberFormat(&buffer, &capacity, 7, 8, 6, 0);
    // Equal pointers show that nothing was allocated anew.
    EXPECT_EQ(buffer, kept);

    // A wide field, many decimals and the largest value are printed whole.
    length = KXNumberFormat(&buffer, &capacity, 1.5, 1000, 0, 0);
    EXPECT_EQ(length, 1000u);
    // 1.5 without decimals is a tie that goes to the even 2, and 999 zeros fill the rest of the
    // width.
    EXPECT_EQ(std::string(buffer, length), std::string(999, '0') + "2");
    length = KXNumberFormat(&buffer, &capacity, 1.0 / 3, 0, 600, 600);
    // One digit, the point and 600 decimals, all of them required and so not trimmed.
    EXPECT_EQ(length, 602u);
    EXPECT_EQ(std::string(buffer, 7), "0.33333");
    length = KXNumberFormat(&buffer, &capacity, std::numeric_limits<double>::max(), 8, 65535, 0);
    // The largest double has 309 digits before the point. Its 65535 optional decimals are all
    // zeros and are trimmed together with the point.
    EXPECT_EQ(length, 309u);
    EXPECT_EQ(std::string(buffer, 6), "179769");
    length = KXNumberFormat(&buffer, &capacity, -std::numeric_limits<double>::max(), 65535, 65535, 65535);
    // Digits, sign, point and required decimals make 65846 characters, more than the width, so no
    // padding is added.
    EXPECT_EQ(length, 309u + 1 + 1 + 65535);
    EXPECT_LT(length, capacity);
    delete[] buffer;
}

// The formatter prints as printf("%0*.*f") does in the "C" locale.
TEST(NumberFormat, MatchesPrintf)
{
    // The fixed seed makes a failure repeatable with the same standard library.
    std::mt19937_64 random(12345);
    std::uniform_int_distribution<int> exponent(-20, 25);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> precision(0, 17);
    std::uniform_int_distribution<int> width(0, 30);
    // The longest text is about 46 characters: a magnitude below 1e26, a sign, a point and 17
    // decimals.
    char expected[512];
    for (int i = 0; i < 20000; i++) {
        double x = mantissa(random) * std::pow(10.0, exponent(random));
        if (i % 4 == 0)
            x = std::round(x * 8) / 8; // exact halves and quarters: ties
        int p = precision(random), w = width(random);
        // Negative values this close to zero are not compared, since with many decimals printf can
        // still show them with a sign and nonzero digits.
        if (x < 0 && x >= -2.220446049250313e-15)
            continue;
        std::snprintf(expected, sizeof expected, "%0*.*f", w, p, x);
        std::string want = expected;
        // printf keeps the sign of a value that rounds to zero, and the formatter drops it without
        // padding again. For width 8 and three decimals "-000.000" becomes "000.000", one
        // character short of the width.
        if (want[0] == '-' && want.find_first_not_of("0.", 1) == std::string::npos)
            want.erase(0, 1);
        // With maximum and required decimals equal, nothing is trimmed and the text can be
        // compared with printf directly.
        ASSERT_EQ(Format(x, uint16_t(w), uint16_t(p), uint16_t(p)), want) << "x=" << x << " p=" << p;
    }
}

// Whole numbers without required decimals, the case the formatter writes
// without the general conversion, against printf with its zeros trimmed.
TEST(NumberFormat, WholeNumbersMatchTrimmedPrintf)
{
    std::mt19937_64 random(777);
    std::uniform_int_distribution<int> digits(0, 16);
    std::uniform_int_distribution<int> precision(0, 17);
    std::uniform_int_distribution<int> width(0, 30);
    char expected[512];
    for (int i = 0; i < 20000; i++) {
        // Values go up to 1e16, past the 15 digits that KXNumberFormatInteger takes, so both the
        // short way and the general conversion are run. Negative fractions are cut to -0.0, which
        // has to print as 0.
        double x = std::trunc(std::uniform_real_distribution<double>(-1, 1)(random) * std::pow(10.0, digits(random)));
        int p = precision(random), w = width(random);
        std::snprintf(expected, sizeof expected, "%0*.*f", w, p, x);
        std::string want = expected;
        // Without decimals there is no point to stop at, and the loop would turn "100" into "1".
        if (p > 0) {
            while (want.back() == '0')
                want.pop_back();
            // The point goes once its decimals are gone. Padding zeros in front stay, so "05.00"
            // becomes "05".
            if (want.back() == '.')
                want.pop_back();
        }
        if (want[0] == '-' && want.find_first_not_of("0.", 1) == std::string::npos)
            want.erase(0, 1);
        ASSERT_EQ(Format(x, uint16_t(w), uint16_t(p), 0), want) << "x=" << x << " p=" << p << " w=" << w;
    }
}

TEST(NumberFormatInteger, TakesOnlyWhatNeedsNoPaddingOrDecimals)
{
    struct Case {
        double x;
        uint16_t width, maximum, required;
        // A row with text needs a width no larger than the number with all its decimals: 5 with
        // two decimals is "5.00", so width 4 is taken and width 5 is not. Values from 1e15 up, in
        // either sign, are left to the general conversion too.
        const char *text;  // null: left to the general conversion
    } cases[] = {
        {42, 8, 6, 0, "42"},
        {-42, 8, 6, 0, "-42"},
        {0, 8, 6, 0, "0"},
        {-0.0, 8, 6, 0, "0"},
        {999999999999999, 8, 6, 0, "999999999999999"},
        {-999999999999999, 0, 0, 0, "-999999999999999"},
        {1e15, 8, 6, 0, nullptr},
        {-1e15, 8, 6, 0, nullptr},
        {2.5, 8, 6, 0, nullptr},
        {1e-300, 8, 6, 0, nullptr},
        {std::nan(""), 8, 6, 0, nullptr},
        {std::numeric_limits<double>::infinity(), 8, 6, 0, nullptr},
        {7, 3, 0, 0, nullptr},   // "007"
        {7, 1, 0, 0, "7"},
        {5, 5, 2, 0, nullptr},   // "05.00" trims to "05"
        {5, 4, 2, 0, "5"},
        {1, 8, 6, 1, nullptr},   // "1.0"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " width " + std::to_string(c.width));
        char out[KXnumberintegersize];
        // The fill shows whether a refused call has written to the start of the buffer.
        std::memset(out, 'x', sizeof out);
        uint32_t length = KXNumberFormatInteger(out, c.x, c.width, c.maximum, c.required);
        if (c.text == nullptr) {
            // Zero is a clear refusal, because any number that is taken prints at least one digit.
            EXPECT_EQ(length, 0u);
            EXPECT_EQ(out[0], 'x');
            continue;
        }
        ASSERT_EQ(length, std::strlen(c.text));
        EXPECT_STREQ(out, c.text);
        // The complete formatter must give the same text, whichever way it goes.
        EXPECT_EQ(Format(c.x, c.width, c.maximum, c.required), c.text);
    }
}

TEST(NumberFormat, IgnoresTheProcessLocale)
{
    // Systems spell the same locale differently, and any one with a decimal comma will do.
    const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"};
    const char *chosen = nullptr;
    for (const char *name : names) {
        // A failed call leaves the locale as it was; the first that succeeds puts it into effect,
        // so the loop must stop there.
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Under such a locale plain printf would write "2,5".
    EXPECT_EQ(Format(2.5, 8, 6, 0), "2.5");
    double value = 0;
    bool number = KXTextToDouble(Ref("1.25"), false, &value);
    // Put back before the parsed result is checked, so that later tests in this process do not run
    // with a decimal comma.
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(number);
    EXPECT_EQ(value, 1.25);
}

TEST(NumberTrimZeros, Steps)
{
    char text[32];
    std::strcpy(text, "2.500000");
    // The text is shortened in place and terminated again, and the new length is returned. The
    // arguments after the text are its length, then maximum and required decimals.
    EXPECT_EQ(KXNumberTrimZeros(text, 8, 6, 0), 3u);
    EXPECT_STREQ(text, "2.5");
    std::strcpy(text, "2.000000");
    EXPECT_EQ(KXNumberTrimZeros(text, 8, 6, 0), 1u);
    EXPECT_STREQ(text, "2");
    std::strcpy(text, "2.000000");
    // Three of the six decimals are required, so trimming stops at "2.000" and keeps the point.
    EXPECT_EQ(KXNumberTrimZeros(text, 8, 6, 3), 5u);
    EXPECT_STREQ(text, "2.000");
    std::strcpy(text, "100");
    EXPECT_EQ(KXNumberTrimZeros(text, 3, 0, 0), 3u);
    std::strcpy(text, "100");
    // The text has no point although two decimals are allowed. Its zeros belong to the whole
    // number and must stay.
    EXPECT_EQ(KXNumberTrimZeros(text, 3, 2, 0), 3u);
}

struct PictureCase {
    const char *picture;
    uint16_t width, maximum, required;
    // The picture rebuilt from the three numbers, which need not be the one parsed: "0.0#0" comes
    // back as "00.0#".
    const char *back;
};

TEST(NumberFormatParse, PicturesAndBack)
{
    // The width is the length of the picture, except that a point with no decimals after it does
    // not count, so "0." has width 1. A zero after the first '#' adds nothing to the decimals:
    // "0.0#0" has width 5, two decimals and one required.
    const PictureCase cases[] = {
        {"0.00##", 6, 4, 2, "0.00##"},
        {"000", 3, 0, 0, "000"},
        {"0.######", 8, 6, 0, "0.######"},
        {"00.00", 5, 2, 2, "00.00"},
        {".##", 3, 2, 0, ".##"},
        {"0.", 1, 0, 0, "0"},
        {"", 0, 0, 0, ""},
        {"0.0#0", 5, 2, 1, "00.0#"},
    };
    for (const PictureCase &c : cases) {
        SCOPED_TRACE(c.picture);
        KXNumberFormatRecord format;
        KXNumberFormatParse(Ref(c.picture), &format);
        EXPECT_EQ(format.width, c.width);
        EXPECT_EQ(format.maximumDecimals, c.maximum);
        EXPECT_EQ(format.requiredDecimals, c.required);
        std::string back;
        // The digits before the point follow from the width: 6 less four decimals and the point
        // leaves one zero in "0.00##".
        KXNumberFormatToText(format.width, format.maximumDecimals, format.requiredDecimals, &back);
        EXPECT_EQ(back, c.back);
    }
}

TEST(NumberFormatParse, LongPictureStaysWithinTheFields)
{
    std::string picture = "0." + std::string(70000, '#');
    KXNumberFormatRecord format;
    KXNumberFormatParse(Ref(picture), &format);
    // The picture has 70002 characters. The fields stop at their largest value instead of
    // wrapping, which would give a width of 4466.
    EXPECT_EQ(format.width, 65535);
    EXPECT_EQ(format.maximumDecimals, 65535);
    EXPECT_EQ(format.requiredDecimals, 0);
}

// ---- helpers -------------------------------------------------------------------

TEST(NumberHelpers, Wrap)
{
    // The result runs from 1 to b rather than from 0 to b - 1, so 3 wrap 3 is 3 and 7 wrap 3 is (7
    // - 1) % 3 + 1 = 1. It takes its sign from a, the sign of b is ignored, and 0 stays 0.
    struct {
        double a, b, result;
    } cases[] = {{7, 3, 1}, {3, 3, 3}, {1, 3, 1}, {4, -3, 1}, {-1, 3, -1}, {-4, 3, -1}, {-3, 3, -3}, {0, 3, 0}};
    for (auto &c : cases)
        EXPECT_EQ(KXNumberWrap(c.a, c.b), c.result) << c.a << " wrap " << c.b;
}

TEST(NumberHelpers, Fractions)
{
    EXPECT_EQ(KXWordToFraction(0), 0.0);
    EXPECT_EQ(KXWordToFraction(65535), 1.0);
    // 0.5 * 65535 is 32767.5, which is truncated.
    EXPECT_EQ(KXFractionToWord(0.5), 32767);
    EXPECT_EQ(KXFractionToWord(1.0), 65535);
    // Values outside 0 to 1 are held at the nearer end, and NaN gives 0.
    EXPECT_EQ(KXFractionToWord(2.0), 65535);
    EXPECT_EQ(KXFractionToWord(-1.0), 0);
    EXPECT_EQ(KXFractionToWord(std::nan("")), 0);
    // 65535 is 255 * 257, so the steps hit both ends of the range. The counter is wider than 16
    // bits because a uint16_t could never exceed 65535 and end the loop.
    for (uint32_t w = 0; w <= 65535; w += 257)
        EXPECT_EQ(KXFractionToWord(KXWordToFraction(uint16_t(w))), w);
}

// A stored 32-bit fixed-point word is read as word / unit; writing the
// value read must give the same word (truncating the product alone would
// lose one wherever the division rounded down), and a value set by a
// script is still truncated.
TEST(NumberHelpers, LongFractionsGiveBackTheWordTheyWereReadFrom)
{
    // With this unit the value 10.0 stands for the largest 32-bit word.
    const double rateUnit = 2147483647.0 / 10.0;
    for (double unit : {65535.0, rateUnit, 1000.0}) {
        int failures = 0;
        auto check = [&](int64_t word) {
            double value = double(word) / unit;
            // At most five mismatches are reported per unit, which keeps a broken conversion from
            // printing hundreds of thousands of lines.
            if (KXFractionToLong(value, unit) != word && ++failures <= 5)
                ADD_FAILURE() << "word " << word << " unit " << unit << " gave " << KXFractionToLong(value, unit);
        };
        for (int64_t word = -70000; word <= 70000; word++)
            check(word);
        // The counter has to be 64 bits wide, since an int32_t could not pass the last word and
        // end the loop.
        for (int64_t word = 2147483647 - 70000; word <= 2147483647; word++) {
            check(word);
            // Mirrors the word to the negative end: 2147483647 becomes -2147483648.
            check(-word - 1);
        }
    }
    struct Case {
        double value;
        double unit;
        // Truncated toward zero and held within 32 bits: with rateUnit 1.0 gives 214748364.7 and
        // so 214748364, while 25.0 exceeds the range and gives 2147483647. NaN gives 0.
        int32_t word;
    } cases[] = {
        {1.0, rateUnit, 214748364},  {-2.0, rateUnit, -429496729}, {0.5, 65535.0, 32767},
        {-0.5, 65535.0, -32767},     {2.5, 1000.0, 2500},          {0.0015, 1000.0, 1},
        {25.0, rateUnit, 2147483647}, {-1e6, 65535.0, -2147483647 - 1}, {std::nan(""), 65535.0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KXFractionToLong(c.value, c.unit), c.word) << c.value << " x " << c.unit;
}

TEST(NumberHelpers, ExtendedFloat)
{
    struct {
        // Big-endian 80-bit extended format: a sign bit, a 15-bit exponent biased by 16383, and a
        // 64-bit mantissa with an explicit leading one. In the first row 0x400E - 16383 = 15, and
        // the mantissa's top 16 bits, 0xAC44, are 44100, giving 44100 / 2^15 * 2^15. The row with
        // 0x08 sets mantissa bit 27, which is worth 2^(27 - 63) = 2^-36.
        uint8_t bytes[10];
        double value;
    } cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, -44100.0},
        {{0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0}, 8000.0},
        {{0x3F, 0xFF, 0x80, 0x00, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0x3F, 0xFF, 0xC0, 0x00, 0, 0, 0, 0, 0, 0}, 1.5},
        {{0x3F, 0xFF, 0x80, 0x00, 0, 0, 0x08, 0, 0, 0}, 1.0 + std::ldexp(1.0, -36)},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, std::numeric_limits<double>::infinity()},
        {{0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, -std::numeric_limits<double>::infinity()},
    };
    for (auto &c : cases)
        EXPECT_EQ(KXExtendedFloatDecode(c.bytes), c.value);
}

// ---- statistics ----------------------------------------------------------------

struct MedianRecord {
    const char *text;
    // The one field the test reads back after the median step.
    double number;
    void *item;
};

// Runs one pass of a statistics function over the values.
void Accumulate(int code, const std::vector<double> &values, double p, uint32_t *count, double *running,
                MedianRecord *median = nullptr)
{
    *count = 0;
    *running = 0;
    // Count and running total carry the state from one value to the next. No closing step follows,
    // so the tests see raw sums and not finished averages or deviations.
    for (double x : values)
        KXStatisticsAccumulate(code, count, running, x, p, median);
}

TEST(Statistics, Steps)
{
    const std::vector<double> values = {2, 4, 4, 4, 5, 5, 7, 9};
    uint32_t count;
    double running;

    Accumulate(KXstatisticscount, values, 0, &count, &running);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(running, 0);
    Accumulate(KXstatisticsaverage, values, 0, &count, &running);
    EXPECT_EQ(count, 8u);
    // The plain sum of the values; dividing by the count of 8 would give the mean of 5 used as p
    // in the next checks.
    EXPECT_EQ(running, 40);
    Accumulate(KXstatisticsavgdeviation, values, 5, &count, &running);
    EXPECT_EQ(count, 8u);
    // Sum of the distances from p = 5: 3 + 1 + 1 + 1 + 0 + 0 + 2 + 4.
    EXPECT_EQ(running, 12);
    for (int code : {155, 156, 194, 195}) {
        Accumulate(code, values, 5, &count, &running);
        EXPECT_EQ(count, 8u) << code;
        // Sum of the squared distances from 5: 9 + 1 + 1 + 1 + 0 + 0 + 4 + 16. All four codes
        // accumulate the same way.
        EXPECT_EQ(running, 32) << code;
    }
    Accumulate(KXstatisticssum, values, 0, &count, &running);
    // A sum needs no count, and the step leaves it at zero.
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(running, 40);
    Accumulate(KXstatisticsharmonicmean, {1, 2, 4}, 0, &count, &running);
    EXPECT_EQ(count, 3u);
    // Sum of the reciprocals: 1 + 0.5 + 0.25.
    EXPECT_EQ(running, 1.75);
    // Here p is the number of values: the product of their cube roots is the cube root of 27. The
    // roots are rounded, hence the tolerance below.
    Accumulate(KXstatisticsgeometricmean, {1, 3, 9}, 3, &count, &running);
    EXPECT_EQ(count, 3u);
    EXPECT_NEAR(running, 3, 1e-12);
    Accumulate(KXstatisticsmax, {-3, -1, -2}, 0, &count, &running);
    EXPECT_EQ(count, 3u);
    // With negative values alone the starting 0 would win if it were compared, so the first value
    // has to replace it. The minimum of positive values below checks the same from the other side.
    EXPECT_EQ(running, -1);
    Accumulate(KXstatisticsmin, {3, 1, 2}, 0, &count, &running);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(running, 1);
    // An unknown code changes neither the count nor the running value.
    Accumulate(999, values, 0, &count, &running);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(running, 0);

    // The median step stores each value at the index given by the count, so the array needs one
    // record per value. The values stay in the order they came, and the running total is not used.
    MedianRecord records[3] = {};
    Accumulate(KXstatisticsmedian, {7, -2, 3.5}, 0, &count, &running, records);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(records[0].number, 7);
    EXPECT_EQ(records[1].number, -2);
    EXPECT_EQ(records[2].number, 3.5);
}

} // namespace
