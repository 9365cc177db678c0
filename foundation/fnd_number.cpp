// Number scanning and formatting.
#include "foundation/fnd_number.h"

#include "foundation/fnd_byteorder.h"

#include <cassert>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

namespace {

// The longest stretch of text handed to the decimal conversion.
const uint32_t kdecimalwindow = KXnumberbuffersize - 1;

// Values in [-5 * 2^-51, 0) print as 0.
const double knegativezero = -2.220446049250313e-15;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    char l = KXCharToLower(c);
    return IsDigit(c) || (l >= 'a' && l <= 'f');
}

void SkipSpace(KXTextCursor &cursor)
{
    while (cursor.length != 0 && KXCharIsSpace(*cursor.pointer)) {
        cursor.pointer++;
        cursor.length--;
    }
}

void Advance(KXTextCursor &cursor, uint32_t n)
{
    assert(n <= cursor.length);
    cursor.pointer += n;
    cursor.length -= n;
}

// The "C" locale, so that the decimal point never follows the process
// locale.
locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // The "C" locale is built into the C library and cannot be missing.
    assert(c != static_cast<locale_t>(0));
    return c;
}

// Adds a digit to a magnitude, refusing to pass limit.
bool AddDigit(uint32_t *magnitude, uint32_t base, uint32_t digit, uint32_t limit)
{
    // Testing by division avoids overflow. With limit 2147483647 and base 10, a magnitude of
    // 214748364 takes a 7, since 2147483640 / 10 is 214748364, but refuses an 8, since 2147483639
    // / 10 is 214748363.
    if (*magnitude > (limit - digit) / base)
        return false;
    *magnitude = *magnitude * base + digit;
    return true;
}

// Reads a double with the C library's decimal conversion from at most
// kdecimalwindow bytes at the cursor (blanks skipped first). On success
// *used is the count of bytes used from the cursor and *rest_blank tells
// whether only blanks follow up to the end of the text.
bool ConvertDecimal(const KXTextCursor &at, double *value, uint32_t *used, bool *rest_blank)
{
    KXTextCursor cursor = at;
    if (cursor.length == 0)
        return false;
    SkipSpace(cursor);
    uint32_t skipped = at.length - cursor.length;
    if (cursor.length == 0 || skipped >= kdecimalwindow)
        return false;
    uint32_t n = cursor.length;
    if (n > kdecimalwindow - skipped)
        n = kdecimalwindow - skipped;
    const char *p = cursor.pointer;
    // Without this, strtod_l would read the 0 of "0x" or "0xg" and stop, giving a number. With a
    // hex digit after the x, it reads a hexadecimal value.
    if (n >= 2 && (p[1] == 'x' || p[1] == 'X') && (n < 3 || !IsHexDigit(p[2])))
        return false;
    if (n >= 2 && (p[1] == '+' || p[1] == '-'))
        return false;
    // The library would also read "inf", "nan" and "infinity" as numbers;
    // a script word is never a number.
    uint32_t first = (p[0] == '+' || p[0] == '-') ? 1 : 0;
    if (first >= n || !(IsDigit(p[first]) || p[first] == '.'))
        return false;

    // The text carries no NUL of its own, so it is copied; n is at most kdecimalwindow, which
    // leaves one byte for the terminator.
    char buffer[KXnumberbuffersize];
    std::memcpy(buffer, p, n);
    buffer[n] = 0;
    char *end = nullptr;
    double x = strtod_l(buffer, &end, CLocale());
    // A text too large for a double would read as infinity: no number.
    if (end == buffer || !std::isfinite(x))
        return false;
    uint32_t consumed = uint32_t(end - buffer);
    // The rest runs to the end of the text, not of the window, so digits cut off by the window
    // make rest_blank false.
    KXTextCursor rest = {p + consumed, cursor.length - consumed};
    SkipSpace(rest);
    *value = x;
    *used = skipped + consumed;
    *rest_blank = rest.length == 0;
    return true;
}

// Scans a whole text as an integer of 32 bits.
bool WholeInteger(const KXStringRef &text, bool rounding, int32_t *value)
{
    KXTextCursor cursor = {text.data, text.length};
    int32_t v;
    // The parser stops after the number and its trailing blanks, so a length left over means extra
    // text: "12 a" is refused.
    if (!KXNumberParseInteger(cursor, 0, rounding, false, &v) || cursor.length != 0)
        return false;
    *value = v;
    return true;
}

// Scans one comma-terminated integer of a list: the comma must be there.
bool ListInteger(KXTextCursor &cursor, bool rounding, int32_t *value)
{
    const char *start = cursor.pointer;
    if (!KXNumberParseInteger(cursor, ',', rounding, false, value))
        return false;
    // The parser also accepts a number that ends at a blank or at the end of the text, so the
    // bytes it consumed are searched for the comma: "12,34" used up "12," and passes, "12 34" used
    // up "12 " and fails.
    return std::memchr(start, ',', size_t(cursor.pointer - start)) != nullptr;
}

} // namespace

// ---- scanning ----------------------------------------------------------------

bool KXNumberParseInteger(KXTextCursor &cursor, char delimiter, bool rounding, bool convertOctals,
                          int32_t *value)
{
    // The cursor moves as the text is read, also when the result is false; a caller that wants to
    // try another reading must keep a copy. *value is written only on success.
    if (cursor.length == 0)
        return false;
    SkipSpace(cursor);
    if (cursor.length == 0)
        return false;
    bool negative = false;
    if (*cursor.pointer == '-' || *cursor.pointer == '+') {
        negative = *cursor.pointer == '-';
        Advance(cursor, 1);
    }
    uint32_t remaining_after_sign = cursor.length;
    if (remaining_after_sign == 0)
        return false;

    uint32_t base = 10;
    if (*cursor.pointer == '0') {
        // More than two bytes are needed so that something follows the prefix; "0x" alone fails at
        // the x. "0x1F" gives 31, and "017" gives 15 with convertOctals and 17 without.
        if (cursor.length > 2 && (cursor.pointer[1] == 'x' || cursor.pointer[1] == 'X')) {
            Advance(cursor, 2);
            base = 16;
        } else if (convertOctals) {
            Advance(cursor, 1);
            base = 8;
        }
    }

    // The magnitude may reach 2^31 only for a negative value.
    const uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    uint32_t magnitude = 0;
    while (cursor.length != 0) {
        char c = *cursor.pointer;
        if (IsDigit(c)) {
            // Base 8 takes 8 and 9 as well, as it always has.
            if (!AddDigit(&magnitude, base, uint32_t(c - '0'), limit))
                return false;
            Advance(cursor, 1);
        } else if (KXCharIsSpace(c)) {
            SkipSpace(cursor);
            if (cursor.length != 0 && delimiter != 0 && *cursor.pointer == delimiter)
                Advance(cursor, 1);
            break;
        } else if (delimiter != 0 && c == delimiter) {
            Advance(cursor, 1);
            break;
        } else if (c == '.') {
            if (remaining_after_sign == 1)
                return false;
            Advance(cursor, 1);
            if (rounding) {
                // Only the first decimal counts, and it rounds away from zero, as the sign is
                // applied later: "2.5" gives 3, "-2.5" gives -3, "2.49" gives 2. Rounding can fail
                // at the limit, as with "2147483647.5".
                if (cursor.length != 0 && static_cast<signed char>(*cursor.pointer) > '4' &&
                    !AddDigit(&magnitude, 1, 1, limit))
                    return false;
                while (cursor.length != 0 && IsDigit(*cursor.pointer))
                    Advance(cursor, 1);
            } else {
                // Without rounding only zero decimals pass: "3.00" is 3, while "3.10" fails and a
                // caller reading doubles turns to ConvertDecimal.
                while (cursor.length != 0 && *cursor.pointer == '0')
                    Advance(cursor, 1);
            }
            if (cursor.length != 0) {
                char next = *cursor.pointer;
                if (!((delimiter != 0 && next == delimiter) || KXCharIsSpace(next)))
                    return false;
                Advance(cursor, 1);
            }
            break;
        } else {
            char l = KXCharToLower(c);
            // Letters count as digits in base 16 alone; the e of "1e3" fails here and is left to
            // the decimal conversion.
            if (base != 16 || l < 'a' || l > 'f')
                return false;
            if (!AddDigit(&magnitude, 16, uint32_t(l - 'a' + 10), limit))
                return false;
            Advance(cursor, 1);
        }
    }

    // Two's complement of the magnitude: exact for 2^31 as well.
    *value = negative ? int32_t(0u - magnitude) : int32_t(magnitude);
    SkipSpace(cursor);
    return true;
}

bool KXTextToDouble(const KXStringRef &text, bool convertOctals, double *value)
{
    // Up to nine plain decimal digits (a loop counter, a line of numbers)
    // are read at once; a leading zero is octal when convertOctals is set.
    if (text.length != 0 && text.length <= 9 && !(convertOctals && text.data[0] == '0' && text.length > 1)) {
        uint32_t digits = 0;
        uint32_t i = 0;
        for (; i < text.length; i++) {
            // Bytes below '0' wrap to huge values, so one comparison rejects both sides of the
            // digits.
            uint32_t d = uint32_t(uint8_t(text.data[i])) - '0';
            if (d > 9)
                break;
            digits = digits * 10 + d;
        }
        if (i == text.length) {
            *value = digits;
            return true;
        }
    }
    KXTextCursor cursor = {text.data, text.length};
    int32_t integer;
    if (KXNumberParseInteger(cursor, 0, false, convertOctals, &integer)) {
        *value = integer;
        // An integer followed by other text is no number, and the decimal conversion is not tried.
        // "3000000000" does not get here: it passes the 32-bit limit, so the integer scan fails
        // and it is read as a decimal.
        return cursor.length == 0;
    }
    KXTextCursor whole = {text.data, text.length};
    uint32_t used;
    bool rest_blank;
    if (!ConvertDecimal(whole, value, &used, &rest_blank))
        return false;
    return rest_blank;
}

bool KXTextScanDouble(KXTextCursor &cursor, char delimiter, bool convertOctals, double *value)
{
    // Works on a copy, so that a failed integer attempt leaves the cursor at the start for the
    // decimal conversion. If that fails too, the cursor has not moved.
    KXTextCursor attempt = cursor;
    int32_t integer;
    if (KXNumberParseInteger(attempt, delimiter, false, convertOctals, &integer)) {
        cursor = attempt;
        *value = integer;
        return true;
    }
    uint32_t used;
    bool rest_blank;
    if (!ConvertDecimal(cursor, value, &used, &rest_blank))
        return false;
    // The count includes the leading blanks, as the cursor still stands before them. With a comma
    // as delimiter, "2.5 , 7" leaves " 7".
    Advance(cursor, used);
    SkipSpace(cursor);
    if (cursor.length != 0 && delimiter != 0 && *cursor.pointer == delimiter)
        Advance(cursor, 1);
    return true;
}

// Fractions are rounded, then the low 16 bits are kept instead of checking the range: 70000 gives
// 4464 and 40000 gives -25536.
bool KXTextToInt16(const KXStringRef &text, int16_t *value)
{
    int32_t v;
    if (!WholeInteger(text, true, &v))
        return false;
    *value = int16_t(uint16_t(uint32_t(v)));
    return true;
}

bool KXTextToUInt16(const KXStringRef &text, uint16_t *value)
{
    int32_t v;
    if (!WholeInteger(text, true, &v))
        return false;
    *value = uint16_t(uint32_t(v));
    return true;
}

bool KXTextToInt32(const KXStringRef &text, int32_t *value)
{
    return WholeInteger(text, false, value);
}

// The text is read as a signed integer, so "-1" gives 4294967295 and a text above 2147483647 is
// refused.
bool KXTextToUInt32(const KXStringRef &text, uint32_t *value)
{
    int32_t v;
    if (!WholeInteger(text, false, &v))
        return false;
    *value = uint32_t(v);
    return true;
}

bool KXTextToInt16Pair(const KXStringRef &text, int16_t *a, int16_t *b)
{
    KXTextCursor cursor = {text.data, text.length};
    int32_t first, second;
    if (!ListInteger(cursor, true, &first))
        return false;
    // The second number must reach the end of the text, blanks aside. The outputs are written
    // after both have been read, so a failure leaves them as they were.
    if (!KXNumberParseInteger(cursor, 0, true, false, &second) || cursor.length != 0)
        return false;
    *a = int16_t(uint16_t(uint32_t(first)));
    *b = int16_t(uint16_t(uint32_t(second)));
    return true;
}

bool KXTextScanInt16Pair(const KXStringRef &text, int16_t *a, int16_t *b)
{
    KXTextCursor cursor = {text.data, text.length};
    int32_t first, second;
    if (!ListInteger(cursor, true, &first))
        return false;
    // Unlike in KXTextToInt16Pair, further items are ignored: "1,2,3" gives 1 and 2.
    if (!KXNumberParseInteger(cursor, ',', true, false, &second))
        return false;
    *a = int16_t(uint16_t(uint32_t(first)));
    *b = int16_t(uint16_t(uint32_t(second)));
    return true;
}

bool KXTextToInt32Pair(const KXStringRef &text, int32_t *a, int32_t *b)
{
    KXTextCursor cursor = {text.data, text.length};
    int32_t first, second;
    if (!ListInteger(cursor, false, &first))
        return false;
    if (!KXNumberParseInteger(cursor, 0, false, false, &second) || cursor.length != 0)
        return false;
    *a = first;
    *b = second;
    return true;
}

bool KXTextToInt32Quad(const KXStringRef &text, int32_t *a, int32_t *b, int32_t *c, int32_t *d)
{
    KXTextCursor cursor = {text.data, text.length};
    int32_t v[4];
    for (int i = 0; i < 3; i++)
        if (!ListInteger(cursor, false, &v[i]))
            return false;
    // The first three need their comma and the last must end the text, so "1,2,3" and "1,2,3,4,5"
    // both fail.
    if (!KXNumberParseInteger(cursor, 0, false, false, &v[3]) || cursor.length != 0)
        return false;
    *a = v[0];
    *b = v[1];
    *c = v[2];
    *d = v[3];
    return true;
}

bool KXTextToRectangleEdges(const KXStringRef &text, int16_t *left, int16_t *top, int16_t *right,
                            int16_t *bottom)
{
    int32_t v[4];
    if (!KXTextToInt32Quad(text, &v[0], &v[1], &v[2], &v[3]))
        return false;
    *left = int16_t(uint16_t(uint32_t(v[0])));
    *top = int16_t(uint16_t(uint32_t(v[1])));
    *right = int16_t(uint16_t(uint32_t(v[2])));
    *bottom = int16_t(uint16_t(uint32_t(v[3])));
    return true;
}

bool KXTextToBool(const KXStringRef &text, bool *value)
{
    if (text.length == 4 && KXTextCompareNoCase(text.data, "true", 4) == 0) {
        *value = true;
        return true;
    }
    if (text.length == 5 && KXTextCompareNoCase(text.data, "false", 5) == 0) {
        *value = false;
        return true;
    }
    return false;
}

bool KXTextToFlag(const KXStringRef &text, uint32_t *flags, uint32_t mask, bool *changed)
{
    bool on;
    *changed = false;
    if (!KXTextToBool(text, &on))
        return false;
    // The whole word is compared with its old value, so *changed tells whether at least one bit of
    // the mask flipped. A text that is no bool leaves *flags alone and *changed false.
    uint32_t updated = on ? (*flags | mask) : (*flags & ~mask);
    *changed = updated != *flags;
    *flags = updated;
    return true;
}

const char *KXUpDownText(bool down)
{
    return down ? "down" : "up";
}

// ---- formatting --------------------------------------------------------------

uint32_t KXNumberTrimZeros(char *text, uint32_t length, uint16_t precision, uint16_t requiredDecimals)
{
    if (precision == 0)
        return length;
    const char *point = static_cast<const char *>(std::memchr(text, '.', length));
    if (point == nullptr)
        return length;
    // "2.500" has three decimals; with none required it is cut to "2.5". "3.00" loses both zeros
    // and then the bare point, giving "3".
    uint32_t decimals = length - uint32_t(point - text) - 1;
    bool removed = false;
    while (decimals > requiredDecimals && text[length - 1] == '0') {
        length--;
        decimals--;
        removed = true;
    }
    if (removed && decimals == 0)
        length--;
    text[length] = 0;
    return length;
}

uint32_t KXNumberFormatInteger(char *out, double x, uint16_t width, uint16_t maximumDecimals,
                               uint16_t requiredDecimals)
{
    // Required decimals would stay behind the point; larger magnitudes are
    // left to the general conversion.
    if (requiredDecimals != 0 || !(x > -1e15 && x < 1e15))
        return 0;
    // The range test above also turns away NaN and makes this cast defined. Returning 0 means the
    // caller must use the general conversion; it cannot be a real length, as zero itself prints
    // one digit.
    int64_t n = int64_t(x);
    if (double(n) != x)
        return 0;
    // Digits from the end, two at a time.
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[KXnumberintegersize];
    char *end = digits + sizeof digits;
    char *p = end;
    uint64_t u = n < 0 ? uint64_t(-n) : uint64_t(n);
    while (u >= 100) {
        uint32_t pair = uint32_t(u % 100) * 2;
        u /= 100;
        *--p = pairs[pair + 1];
        *--p = pairs[pair];
    }
    if (u >= 10) {
        *--p = pairs[u * 2 + 1];
        *--p = pairs[u * 2];
    } else {
        *--p = char('0' + u);
    }
    uint32_t count = uint32_t(end - p);
    uint32_t sign = n < 0 ? 1 : 0;
    // "%0*.*f" pads when the printed text, decimals included, is narrower
    // than the width; the decimals, all zeros, are then trimmed away.
    uint32_t printed = sign + count + (maximumDecimals > 0 ? 1u + maximumDecimals : 0u);
    // With two decimals, 7 would print as "7.00", four characters: widths up to 4 need no padding
    // and give "7", while width 5 gives "07" and is left to the general path.
    if (printed < width)
        return 0;
    uint32_t length = 0;
    if (sign != 0)
        out[length++] = '-';
    std::memcpy(out + length, p, count);
    length += count;
    out[length] = 0;
    return length;
}

uint32_t KXNumberFormat(char **buffer, uint32_t *capacity, double x, uint16_t width,
                        uint16_t maximumDecimals, uint16_t requiredDecimals)
{
    // The caller owns a new[] array that this may free and replace, so pointers into the old text
    // go stale. Its contents are not carried over.
    if (*buffer == nullptr || *capacity < KXnumberbuffersize) {
        delete[] *buffer;
        *buffer = new char[KXnumberbuffersize];
        *capacity = KXnumberbuffersize;
    }
    if (x < 0 && x >= knegativezero)
        x = 0;

    // Room for a sign, 309 integer digits, the point, the decimals and the
    // NUL, or for the total width and the NUL.
    uint32_t needed = 1 + 309 + 1 + uint32_t(maximumDecimals) + 1;
    if (uint32_t(width) + 1 > needed)
        needed = uint32_t(width) + 1;
    if (*capacity < needed) {
        delete[] *buffer;
        *buffer = new char[needed];
        *capacity = needed;
    }
    char *text = *buffer;

    uint32_t length = KXNumberFormatInteger(text, x, width, maximumDecimals, requiredDecimals);
    if (length != 0)
        return length;
    if (!std::isfinite(x)) {
        int n = std::snprintf(text, *capacity, "%0*.*f", int(width), int(maximumDecimals), x);
        assert(n >= 0 && uint32_t(n) < *capacity);
        length = uint32_t(n);
    } else {
        // The standard conversion with a precision prints exactly as printf
        // does in the "C" locale, ties included, whatever the process locale.
        std::to_chars_result r =
            std::to_chars(text, text + *capacity - 1, x, std::chars_format::fixed, int(maximumDecimals));
        assert(r.ec == std::errc());
        length = uint32_t(r.ptr - text);
        if (length < width) {
            // "%0*f": zeros between the sign and the digits.
            uint32_t sign = text[0] == '-' ? 1 : 0;
            uint32_t pad = width - length;
            // "-2.5" at width 6 has a pad of 2: the three bytes after the sign move up by two and
            // zeros fill the gap, giving "-002.5". The ranges may overlap, hence memmove.
            std::memmove(text + sign + pad, text + sign, length - sign);
            std::memset(text + sign, '0', pad);
            length = width;
        }
        text[length] = 0;
    }

    // Trimming follows padding, so the width counts the zeros that are removed: 7.5 at width 6
    // with three decimals is "07.500" and ends as "07.5".
    length = KXNumberTrimZeros(text, length, maximumDecimals, requiredDecimals);

    // A value such as -0.001 at two decimals has been rounded to "-0", so its sign is dropped.
    // Moving length bytes from the second one on brings the NUL along.
    if (length > 1 && text[0] == '-' && std::strspn(text + 1, "0.") == length - 1) {
        std::memmove(text, text + 1, length);
        length--;
    }
    return length;
}

uint32_t KXNumberFormat(char **buffer, uint32_t *capacity, double x, const KXNumberFormatRecord &format)
{
    return KXNumberFormat(buffer, capacity, x, format.width, format.maximumDecimals,
                          format.requiredDecimals);
}

void KXNumberFormatParse(const KXStringRef &picture, uint16_t *width, uint16_t *maximumDecimals,
                         uint16_t *requiredDecimals)
{
    const uint32_t fieldmax = 0xFFFF;
    uint32_t length = picture.length;
    uint32_t required = 0, maximum = 0;
    const char *point =
        length != 0 ? static_cast<const char *>(std::memchr(picture.data, '.', length)) : nullptr;
    if (point != nullptr) {
        uint32_t at = uint32_t(point - picture.data);
        // A point at the end adds no decimals and is not counted in the width: "0." has width 1.
        if (at == length - 1)
            length--;
        uint32_t i = at + 1;
        // "00.0##" gives width 6, one required decimal and three at most. Characters after the
        // point count as required until the first #; what follows the run of # counts only towards
        // the width.
        while (i < picture.length && picture.data[i] != '#') {
            required++;
            i++;
        }
        maximum = required;
        while (i < picture.length && picture.data[i] == '#') {
            maximum++;
            i++;
        }
    }
    // The fields are 16 bits wide: a longer picture keeps the largest
    // format they can hold.
    *width = uint16_t(length > fieldmax ? fieldmax : length);
    *maximumDecimals = uint16_t(maximum > fieldmax ? fieldmax : maximum);
    *requiredDecimals = uint16_t(required > fieldmax ? fieldmax : required);
}

void KXNumberFormatParse(const KXStringRef &picture, KXNumberFormatRecord *format)
{
    KXNumberFormatParse(picture, &format->width, &format->maximumDecimals, &format->requiredDecimals);
}

void KXNumberFormatToText(uint16_t width, uint16_t maximumDecimals, uint16_t requiredDecimals,
                          std::string *picture)
{
    picture->clear();
    if (maximumDecimals == 0) {
        picture->append(width, '0');
        return;
    }
    // The reverse of KXNumberFormatParse: width 6, three decimals and one required give 6 - 3 - 1
    // = 2 leading zeros and "00.0##". Signed arithmetic lets a width smaller than the decimals
    // give no leading zeros.
    int leading = int(width) - int(maximumDecimals) - 1;
    if (leading > 0)
        picture->append(size_t(leading), '0');
    picture->push_back('.');
    uint16_t required = requiredDecimals > maximumDecimals ? maximumDecimals : requiredDecimals;
    picture->append(required, '0');
    picture->append(size_t(maximumDecimals - required), '#');
}

// ---- helpers -------------------------------------------------------------------

double KXNumberWrap(double a, double b)
{
    // Counts from 1, ignoring the sign of b: with b = 5, 5 stays 5, 6 becomes 1, 7 becomes 2, and
    // zero stays zero, as fmod keeps the sign of -1. Negative values mirror this, -7 giving -2. A
    // b of 0 gives NaN.
    double m = std::fabs(b);
    if (a >= 0)
        return std::fmod(a - 1, m) + 1;
    return -(std::fmod(-a - 1, m) + 1);
}

double KXWordToFraction(uint16_t word)
{
    return word / 65535.0;
}

uint16_t KXFractionToWord(double fraction)
{
    double scaled = fraction * 65535.0;
    // Written so that NaN also ends here. The two limits keep the cast in range, and a fraction in
    // between is truncated: 0.5 scales to 32767.5 and gives 32767.
    if (!(scaled > 0))
        return 0;
    if (scaled >= 65535.0)
        return 65535;
    return uint16_t(scaled);
}

double KXExtendedFloatDecode(const uint8_t bytes[10])
{
    bool negative = (bytes[0] & 0x80) != 0;
    // A 10-byte big-endian extended float: sign, 15 exponent bits biased by 16383, and a 64-bit
    // mantissa with its integer bit on top. The halves are scaled apart, by 16383 + 31 and 16383 +
    // 63: exponent 16383 with hi 0x80000000 and lo 0 gives 2^31 * 2^-31 = 1.
    int exponent = int(KXReadBE16(bytes) & 0x7FFF);
    uint32_t hi = KXReadBE32(bytes + 2);
    uint32_t lo = KXReadBE32(bytes + 6);
    double result;
    if (exponent == 0 && hi == 0 && lo == 0)
        result = 0;
    else if (exponent == 0x7FFF)
        result = std::numeric_limits<double>::infinity();
    else
        result = std::ldexp(double(hi), exponent - 16414) + std::ldexp(double(lo), exponent - 16446);
    return negative ? -result : result;
}

void KXStatisticsStep(int code, uint32_t *count, double *running, double x, double p)
{
    // Folds one value into the running figure; *count is the number of values before this one, so
    // 0 marks the first. For some codes the figure is a partial result, such as a sum of
    // reciprocals or of squared deviations, not yet the mean or variance.
    switch (code) {
    case KXstatisticscount:
        break;
    case KXstatisticsaverage:
        *running += x;
        break;
    case KXstatisticsavgdeviation:
        *running += std::fabs(x - p);
        break;
    case KXstatisticsgeometricmean:
        // Here p serves as the number of values: a product of p-th roots is built up, so 2 and 8
        // with p = 2 give 4.
        if (*count == 0)
            *running = 1;
        *running *= std::pow(x, 1 / p);
        break;
    case KXstatisticsharmonicmean:
        *running += 1 / x;
        break;
    case KXstatisticsmax:
        if (*count == 0 || x > *running)
            *running = x;
        break;
    case KXstatisticsmin:
        if (*count == 0 || x < *running)
            *running = x;
        break;
    case KXstatisticspopstddev:
    case KXstatisticspopvariance:
    case KXstatisticsstddev:
    case KXstatisticsvariance:
        *running += (x - p) * (x - p);
        break;
    case KXstatisticssum:
        // The sum keeps no count.
        *running += x;
        return;
    default:
        return;
    }
    (*count)++;
}

int32_t KXFractionToLong(double value, double unit)
{
    double scaled = std::trunc(value * unit);
    // True only for NaN, which has to be caught before the cast, as the comparisons below let it
    // through.
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return 2147483647;
    if (scaled <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    // The next word away from zero, when the value is what it reads as:
    // truncated, a value read and written again would lose one each time.
    double away = value < 0 ? scaled - 1 : scaled + 1;
    // 0.29 with unit 100 scales to 28.999999999999996 and is cut to 28; 28 / 100 is not 0.29 but
    // 29 / 100 is, so 29 is kept. After the clamps above, one step away still fits 32 bits.
    if (scaled / unit != value && away / unit == value)
        scaled = away;
    return int32_t(scaled);
}
