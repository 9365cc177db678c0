// The working value register.
#include "script/scr_workvalue.h"

#include "foundation/fnd_geometry.h"
#include "foundation/fnd_memoryfailure.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_stream.h"
#include "script/scr_errorlist.h"
#include "script/scr_variablevalue.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// Holds a value as text, a number, both or an array, and converts between these on demand. The
// form field says which of text, number and array counts. The text may be borrowed, or lie in
// buffer, a new[] block the value owns, and after Substring it may start in the middle of that
// block. Setters fill the buffer and set form, getters go through GetText, which formats a number
// when needed, and in-place edits call MakeOwn first so that borrowed bytes are not written to. A
// setter or edit may reuse or free the buffer, so text references taken earlier can end there.
const KXStringRef KXemptytext("", 0);
const KXStringRef KXtruetext("true", 4);
const KXStringRef KXfalsetext("false", 5);
// Gives empty text a real address, so that text.data need not be null when there is no buffer.
const char KXnotext[1] = {0};

namespace {


// Smallest multiple of 256 strictly above n, or 0 when it passes 32 bits.
uint32_t GrowthSize(uint64_t n)
{
    // Adding 1 after the division keeps the result strictly above n: 255 gives 256, but 256 gives
    // 512. From n = 4294967040 on the size would be 4294967296 or more, which does not fit and
    // becomes 0.
    uint64_t size = (n / 256 + 1) * 256;
    return size > UINT32_MAX ? 0 : uint32_t(size);
}

// x rounded half away from zero, truncated to 64 bits; values outside the
// 64-bit range (and NaN) give the integer-indefinite value, as the
// processor's own conversion does.
int64_t RoundToInt64(double x)
{
    // The half moves the value away from zero and the cast then truncates: 2.5 becomes 3.0 and
    // gives 3, -2.5 becomes -3.0 and gives -3.
    double r = x < 0 ? x - 0.5 : x + 0.5;
    // The test is negated so that NaN, which fails both comparisons, takes this return too;
    // casting it or an out-of-range value would be undefined.
    if (!(r > -9223372036854775808.0 && r < 9223372036854775808.0))
        return INT64_MIN;
    return int64_t(r);
}

// Kinds outside 0 to 5 give a zero byte, as do kinds 0 and 3; kind 2 gives a comma.
char DelimiterByte(int kind)
{
    static const char bytes[6] = {0, ' ', ',', 0, '\n', '\t'};
    return kind >= 0 && kind < 6 ? bytes[kind] : 0;
}

// The range is half open: the address just behind the block is not inside, and a null block
// contains nothing.
bool LiesIn(const char *p, const char *block, uint32_t size)
{
    return block != nullptr && p >= block && p < block + size;
}

// ---- encodings (UTF-16 is little-endian, as exchanged with the system)

void PutUnit(std::string &out, uint32_t unit)
{
    // Low byte first: unit 0x20AC is stored as AC 20.
    out.push_back(char(unit & 0xFF));
    out.push_back(char(unit >> 8));
}

void NativeToUnicodeBytes(const KXStringRef &in, std::string &out)
{
    // Each native byte becomes exactly one two-byte unit, so this reservation is the final size.
    out.reserve(size_t(in.length) * 2);
    for (uint32_t i = 0; i < in.length; i++)
        PutUnit(out, KXNativeByteToUnicode(uint8_t(in.data[i])));
}

void UnicodeToNativeBytes(const KXStringRef &in, std::string &out)
{
    out.reserve(in.length / 2);
    // The test on i + 1 drops an odd last byte instead of reading past the end.
    for (uint32_t i = 0; i + 1 < in.length; i += 2) {
        uint16_t unit = uint16_t(uint8_t(in.data[i]) | (uint8_t(in.data[i + 1]) << 8));
        uint8_t byte;
        // A unit without a native byte becomes '?', so the conversion can lose text;
        // TryUnicodeToNative finds that out by converting back.
        out.push_back(KXUnicodeToNativeByte(unit, &byte) ? char(byte) : '?');
    }
}

// Decodes one UTF-8 sequence; malformed, overlong and surrogate forms give
// U+FFFD and consume one byte.
uint32_t DecodeUtf8(const uint8_t *p, uint32_t n, uint32_t *used)
{
    *used = 1;
    uint8_t b = p[0];
    if (b < 0x80)
        return b;
    uint32_t need;
    uint32_t cp;
    uint32_t minimum;
    // The top bits of the lead byte tell how many continuation bytes follow. minimum is the
    // smallest code point that really needs that many, for the overlong test below.
    if ((b & 0xE0) == 0xC0) {
        need = 1, cp = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        need = 2, cp = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        need = 3, cp = b & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte without a lead (0x80 to 0xBF), or a byte from 0xF8 up, which starts
        // no sequence.
        return 0xFFFD;
    }
    // The lead and need more bytes must fit in n, or the loop would read past the input: a
    // three-byte lead with n = 2 has need = 2 and stops here.
    if (need >= n)
        return 0xFFFD;
    for (uint32_t i = 1; i <= need; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0xFFFD;
        // Each continuation byte adds six bits: E2 82 AC starts at 0x2, goes to 0x82 and ends at
        // 0x20AC.
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // C0 80, for example, decodes to 0, which is below its minimum of 0x80 and so refused.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0xFFFD;
    *used = need + 1;
    return cp;
}

void Utf8ToUnicodeBytes(const KXStringRef &in, std::string &out)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(in.data);
    uint32_t i = 0;
    while (i < in.length) {
        uint32_t used;
        uint32_t cp = DecodeUtf8(p + i, in.length - i, &used);
        // used is at least 1 even for malformed bytes, so the loop always moves on.
        i += used;
        if (cp >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // whose upper bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
            cp -= 0x10000;
            PutUnit(out, 0xD800 + (cp >> 10));
            PutUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            PutUnit(out, cp);
        }
    }
}

// Writes one to four bytes by the size of cp, with six bits in each byte after the first: 0x20AC
// becomes E2 82 AC. Surrogates are not checked here; the caller replaces lone ones beforehand.
void PutUtf8(std::string &out, uint32_t cp)
{
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

void UnicodeToUtf8Bytes(const KXStringRef &in, std::string &out)
{
    // Rounds down, so an odd last byte is ignored.
    uint32_t units = in.length / 2;
    auto unitAt = [&](uint32_t i) {
        return uint32_t(uint8_t(in.data[2 * i]) | (uint8_t(in.data[2 * i + 1]) << 8));
    };
    for (uint32_t i = 0; i < units; i++) {
        uint32_t u = unitAt(i);
        // A high half counts only with a low half right behind it: D83D DE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600, and the extra i++ skips the low half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && unitAt(i + 1) >= 0xDC00 && unitAt(i + 1) <= 0xDFFF) {
            PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
            i++;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A lone surrogate has no valid UTF-8 form, so the replacement character stands in for
            // it.
            PutUtf8(out, 0xFFFD);
        } else {
            PutUtf8(out, u);
        }
    }
}

}  // namespace

// Rounds half away from zero; NaN and values that do not fit give INT32_MIN.
int32_t KXRoundToInt32(double x)
{
    double r = x < 0 ? x - 0.5 : x + 0.5;
    // The lower bound reaches one below INT32_MIN because -2147483648 becomes -2147483648.5 above
    // and must still pass; the cast truncates it back.
    if (!(r > -2147483649.0 && r < 2147483648.0))
        return INT32_MIN;
    return int32_t(r);
}

// ---- construction ----------------------------------------------------------

KXWorkValue::KXWorkValue()
{
    SetDefaults();
}

// Deletes the array only when this value owns it; a borrowed one is merely forgotten. form is left
// alone, so the caller has to set it.
void KXWorkValue::FreeArray()
{
    if (arrayOwned && array != nullptr)
        delete array;
    array = nullptr;
    arrayOwned = 0;
}

// ---- buffers ----------------------------------------------------------------

char *KXWorkValue::NewBlock(uint32_t n, uint32_t *size)
{
    // The size is strictly above n, so a new block has at least one spare byte, enough for a NUL.
    // On failure the answer is null and the size 0.
    uint32_t s = GrowthSize(n);
    char *block = s != 0 ? new (std::nothrow) char[s] : nullptr;
    *size = block != nullptr ? s : 0;
    return block;
}

// Makes room for at least n bytes that the caller will write. Nothing is carried over into a new
// block.
char *KXWorkValue::Reserve(uint32_t n)
{
    if (buffer != nullptr && bufferSize >= n)
        return buffer;
    // Text inside the old block would be left pointing at freed memory, so it becomes empty before
    // the delete.
    if (OwnsText())
        text = KXStringRef(KXnotext, 0);
    delete[] buffer;
    buffer = NewBlock(n, &bufferSize);
    return buffer;
}

// A new block gets fallback bytes, so fallback must be at least minimum. text is not adjusted and
// may still point into the freed block, so the caller must set it before anything reads it.
char *KXWorkValue::ReserveFixed(uint32_t minimum, uint32_t fallback)
{
    if (buffer != nullptr && bufferSize >= minimum)
        return buffer;
    delete[] buffer;
    buffer = new char[fallback];
    bufferSize = fallback;
    return buffer;
}

// True also for text that starts in the middle of the buffer, as Substring leaves it.
bool KXWorkValue::OwnsText() const
{
    return LiesIn(text.data, buffer, bufferSize);
}

// Brings the text to the start of the buffer with extra free bytes behind it, leaving length and
// form as they are. False, with nothing changed, when memory runs out or the sum passes 32 bits.
bool KXWorkValue::MakeOwn(uint32_t extra)
{
    // Added in 64 bits so that a long text plus extra cannot wrap to a small size.
    uint64_t needed = uint64_t(text.length) + extra;
    if (text.data == buffer && buffer != nullptr && bufferSize >= needed)
        return true;
    // The text lies further inside the buffer: slide it to the front. The two ranges can overlap,
    // hence memmove.
    if (OwnsText() && bufferSize >= needed) {
        memmove(buffer, text.data, text.length);
    } else {
        uint32_t size;
        char *block = needed <= UINT32_MAX ? NewBlock(uint32_t(needed), &size) : nullptr;
        if (block == nullptr)
            return false;
        if (text.length != 0)
            memcpy(block, text.data, text.length);
        // Freed only after the copy, because the text may have been lying in the old buffer.
        delete[] buffer;
        buffer = block;
        bufferSize = size;
    }
    text.data = buffer;
    return true;
}

// ---- text setters ----------------------------------------------------------

bool KXWorkValue::CopyText(const char *bytes, uint32_t length)
{
    // memmove, because bytes may be a part of this same buffer.
    if (buffer != nullptr && bufferSize >= length) {
        if (length != 0)
            memmove(buffer, bytes, length);
    } else {
        uint32_t size;
        char *block = NewBlock(length, &size);
        if (block == nullptr)
            return false;
        if (length != 0)
            memcpy(block, bytes, length);
        // As in MakeOwn, the old buffer goes last, since bytes may point into it.
        delete[] buffer;
        buffer = block;
        bufferSize = size;
    }
    text = KXStringRef(buffer, length);
    form = KXformtext;
    return true;
}

// A null pointer gives empty text.
bool KXWorkValue::CopyCString(const char *s)
{
    return CopyText(s, s != nullptr ? uint32_t(strlen(s)) : 0);
}

bool KXWorkValue::SetChar(char c)
{
    return CopyText(&c, 1);
}

// Formats into separate memory first, so an argument may point at this value's own text without
// being overwritten while it is read.
bool KXWorkValue::Format(const char *format, ...)
{
    char small[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return false;
    std::string large;
    const char *formatted = small;
    // n does not count the NUL, so a result of 256 characters no longer fits the 256 bytes. The
    // first pass used up the argument list, so the second has to start it again.
    if (size_t(n) >= sizeof small) {
        large.resize(size_t(n) + 1);
        va_start(args, format);
        vsnprintf(&large[0], large.size(), format, args);
        va_end(args);
        formatted = large.data();
    }
    if (bufferSize < uint32_t(n) + 1) {
        uint32_t size = GrowthSize(uint64_t(n) + 1);
        char *block = size != 0 ? new (std::nothrow) char[size] : nullptr;
        if (block == nullptr)
            return false;
        delete[] buffer;
        buffer = block;
        bufferSize = size;
    }
    // The NUL is copied as well but stays outside the text's length.
    memcpy(buffer, formatted, size_t(n) + 1);
    text = KXStringRef(buffer, uint32_t(n));
    form = KXformtext;
    return true;
}

void KXWorkValue::SetStaticCString(const char *s)
{
    SetStaticText(s, s != nullptr ? uint32_t(strlen(s)) : 0);
}

// For bytes written straight into the buffer: they must end in a NUL, which decides the length.
void KXWorkValue::SetFromBuffer()
{
    SetStaticText(buffer, buffer != nullptr ? uint32_t(strlen(buffer)) : 0);
}

// ---- numbers ---------------------------------------------------------------

void KXWorkValue::SetInteger(int32_t x)
{
    // The longest result, -2147483648, takes 11 characters and a NUL, within the 16 asked for.
    char *out = ReserveFixed(16, 256);
    text = KXStringRef(out, uint32_t(snprintf(out, 16, "%d", int(x))));
    number = x;
    form = KXformtextnumber;
}

void KXWorkValue::SetUnsigned(uint32_t x)
{
    char *out = ReserveFixed(16, 256);
    uint32_t length;
    // One or two digits, the usual length or count, written straight
    // (choosing between them by selection, not by branch: lengths read in
    // a loop go either way at random).
    if (x < 100) {
        // For 42, two is 1, tens 4 and ones 2: the first byte is '0' + 2 + (4 - 2) = '4', the
        // second '2', the length 2. For 7 both bytes become '7' and the length 1 hides the second.
        // When tens is below ones the unsigned difference wraps, and the sum wraps back.
        const uint32_t two = x >= 10 ? 1 : 0;
        const uint32_t tens = x / 10;
        const uint32_t ones = x % 10;
        // The first digit is the tens with two digits, else the ones.
        out[0] = char('0' + ones + two * (tens - ones));
        out[1] = char('0' + ones);
        length = 1 + two;
    } else {
        // to_chars writes no NUL, so the length comes from the end pointer.
        std::to_chars_result written = std::to_chars(out, out + 16, x);
        assert(written.ec == std::errc());
        length = uint32_t(written.ptr - out);
    }
    text = KXStringRef(out, length);
    number = x;
    form = KXformtextnumber;
}

void KXWorkValue::SetInt64(int64_t x)
{
    char *out = ReserveFixed(32, 256);
    std::to_chars_result written = std::to_chars(out, out + 32, x);
    assert(written.ec == std::errc());
    text = KXStringRef(out, uint32_t(written.ptr - out));
    // A double is exact only up to 2^53: 9007199254740993 keeps all its digits in the text while
    // number becomes 9007199254740992.
    number = double(x);
    form = KXformtextnumber;
}

void KXWorkValue::SetUint64(uint64_t x)
{
    char *out = ReserveFixed(32, 256);
    text = KXStringRef(out, uint32_t(snprintf(out, 32, "%llu", static_cast<unsigned long long>(x))));
    number = double(x);
    form = KXformtextnumber;
}

void KXWorkValue::SetFixed(double x, uint16_t width, uint16_t decimals, uint16_t minimumDecimals)
{
    // A measuring pass that writes nothing: n is the length without the NUL.
    int n = snprintf(nullptr, 0, "%0*.*f", int(width), int(decimals), x);
    if (n < 0)
        n = 0;
    char *out = ReserveFixed(384, 512);
    if (uint32_t(n) + 1 > bufferSize) {
        delete[] buffer;
        buffer = NewBlock(uint32_t(n) + 1, &bufferSize);
        out = buffer;
    }
    snprintf(out, bufferSize, "%0*.*f", int(width), int(decimals), x);
    uint32_t length = uint32_t(n);
    // Without decimals the trailing zeros belong to the whole number, as in 100, and must stay.
    if (decimals != 0)
        length = KXNumberTrimZeros(out, length, decimals, minimumDecimals);
    text = KXStringRef(out, length);
    // number keeps the full value although the text is rounded: 2.345 with one decimal has the
    // text 2.3 and the number 2.345.
    number = x;
    form = KXformtextnumber;
}

// ---- geometry and colours ----------------------------------------------------

void KXWorkValue::SetPoint(int16_t x, int16_t y)
{
    // The longest result, -32768,-32768, takes 13 characters and a NUL.
    char *out = ReserveFixed(18, 256);
    text = KXStringRef(out, uint32_t(snprintf(out, 18, "%d,%d", int(x), int(y))));
    form = KXformtext;
}

void KXWorkValue::SetRect(const KXRectangle &r)
{
    // The text holds edges, not sizes: x 10, y 20, width 30 and height 40 give 10,20,40,60.
    SetRectangle(r.x, r.y, int32_t(r.x) + r.width, int32_t(r.y) + r.height);
}

void KXWorkValue::SetRect32(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The right and bottom edges wrap at 32 bits as the stored fields do.
    SetRectangle(x, y, int32_t(uint32_t(x) + uint32_t(width)), int32_t(uint32_t(y) + uint32_t(height)));
}

void KXWorkValue::SetRectangle(int32_t a, int32_t b, int32_t c, int32_t d)
{
    // Four numbers of up to 11 characters, three commas and a NUL make 48 bytes at most.
    char *out = ReserveFixed(68, 256);
    text = KXStringRef(out, uint32_t(snprintf(out, 68, "%d,%d,%d,%d", int(a), int(b), int(c), int(d))));
    form = KXformtext;
}

void KXWorkValue::SetRGB(uint8_t red, uint8_t green, uint8_t blue)
{
    char *out = ReserveFixed(27, 256);
    text = KXStringRef(out, uint32_t(snprintf(out, 27, "%u,%u,%u", unsigned(red), unsigned(green), unsigned(blue))));
    form = KXformtext;
}

// ---- conversions -------------------------------------------------------------

bool KXWorkValue::NumberToText()
{
    // This marker value has no text; form stays as it was and the caller gets false.
    if (number == KXnonumber)
        return false;
    // Buffer and size go in by address because the formatter may replace the block, so text has to
    // be pointed at buffer again afterwards.
    uint32_t length = KXNumberFormat(&buffer, &bufferSize, number, numberFormatWidth, numberFormatMaxDecimals,
                                     numberFormatMinDecimals);
    text = KXStringRef(buffer, length);
    form = KXformtextnumber;
    return true;
}

bool KXWorkValue::TextToNumber()
{
    // Empty text counts as 0 and stays empty text.
    if (text.length == 0) {
        number = 0;
        form = KXformtextnumber;
        return true;
    }
    double x;
    // On failure the text, number and form are unchanged, so ParseForRequire can still report the
    // text.
    if (!KXTextToDouble(text, convertOctals != 0, &x))
        return false;
    number = x;
    form = KXformtextnumber;
    return true;
}

bool KXWorkValue::EnsureText()
{
    if (form == KXformnumber)
        return NumberToText();
    // The empty form answers true without any conversion; only an array is refused.
    return form != KXformarray;
}

bool KXWorkValue::EnsureNumber()
{
    if (form == KXformtext)
        return TextToNumber();
    return form != KXformarray;
}

// Formats a number once: form then says that text and number are both present, so the next call
// answers the stored text. The empty form and arrays give empty text and keep their form.
KXStringRef KXWorkValue::GetText()
{
    if (form == KXformnumber)
        NumberToText();
    else if (form == KXformempty || form == KXformarray)
        return KXStringRef(KXnotext, 0);
    return text;
}

// Moves borrowed or mid-buffer text to the start of the own buffer. No NUL is added; GetCString
// does that.
const char *KXWorkValue::GrabText()
{
    GetText();
    if (form == KXformempty || form == KXformarray)
        return KXnotext;
    if (text.data != buffer || buffer == nullptr)
        MakeOwn(0);
    return text.data;
}

// A number or an array counts as not empty, and nothing is converted to find out.
bool KXWorkValue::IsEmpty() const
{
    if (form == KXformempty)
        return true;
    if (form == KXformtext || form == KXformtextnumber)
        return text.length == 0;
    return false;
}

const char *KXWorkValue::GetCString()
{
    GetText();
    if (form == KXformempty || form == KXformarray) {
        text = KXStringRef(KXnotext, 0);
        form = KXformtext;
    }
    // The extra byte is for the NUL, which stays outside the length. A NUL within the text ends
    // the C string early for the reader.
    if (!MakeOwn(1))
        return nullptr;
    buffer[text.length] = 0;
    return buffer;
}

KXName *KXWorkValue::ToName()
{
    KXStringRef t = GetText();
    KXName *name = nullptr;
    if (!KXNameCreateWithChars(t.data, t.length, &name))
        return nullptr;
    return name;
}

// Reads number as it stands, so the value must have been converted before (EnsureNumber).
uint32_t KXWorkValue::GetRoundedUint32() const
{
    if (number < 0)
        return 0;
    // Keeps the low 32 bits: 4294967296 gives 0.
    return uint32_t(RoundToInt64(number));
}

int32_t KXWorkValue::GetRoundedInt32() const
{
    return KXRoundToInt32(number);
}

uint16_t KXWorkValue::GetRoundedUint16() const
{
    if (number < 0)
        return 0;
    // Keeps the low 16 bits: 65535.5 rounds to 65536 and gives 0.
    return uint16_t(RoundToInt64(number));
}

// ---- validating getters -------------------------------------------------------

bool KXWorkValue::ParseForRequire(uint16_t line, uint16_t column, uint16_t code)
{
    // Only plain text is parsed; the other forms pass without a check.
    if (form != KXformtext || TextToNumber())
        return true;
    if (KXexecutionerrors != nullptr) {
        // Two entries for one failure: first the general one, then the caller's own code, both
        // with the text at fault.
        KXexecutionerrors->AddText(KXerrornotanumber, line, column, text);
        KXexecutionerrors->AddText(code, line, column, text);
    }
    return false;
}

void KXWorkValue::StoreNumber(double n, double *out)
{
    *out = n;
}

void KXWorkValue::StoreNumber(double n, int32_t *out)
{
    *out = KXRoundToInt32(n);
}

// Unlike GetRoundedUint16 this has no test for negative numbers: -1 is stored as 65535.
void KXWorkValue::StoreNumber(double n, uint16_t *out)
{
    *out = uint16_t(RoundToInt64(n));
}

void KXWorkValue::StoreNumber(double n, uint32_t *out)
{
    *out = uint32_t(RoundToInt64(n));
}

// Writes *out only on success; otherwise it reports the caller's code, provided there is an error
// list.
bool KXWorkValue::RequireBoolean(uint16_t line, uint16_t column, uint16_t code, uint8_t *out)
{
    if (form == KXformempty)
        SetStaticText(KXnotext, 0);
    KXStringRef t = GetText();
    bool value;
    if (!KXTextToBool(t, &value)) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(code, line, column, t);
        return false;
    }
    *out = value ? 1 : 0;
    return true;
}

// ---- local properties -----------------------------------------------------------

bool KXWorkValue::SetDelimiter(char *delimiter, uint16_t line, uint16_t column)
{
    KXStringRef t = GetText();
    // Exactly one byte is accepted, so empty text is refused too and the delimiter keeps its old
    // value.
    if (t.length != 1) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorbaddelimiter, line, column, t);
        return false;
    }
    *delimiter = t.data[0];
    return true;
}

bool KXWorkValue::SetItemDelimiter(uint16_t line, uint16_t column)
{
    return SetDelimiter(&itemDelimiter, line, column);
}

bool KXWorkValue::SetColumnDelimiter(uint16_t line, uint16_t column)
{
    return SetDelimiter(&columnDelimiter, line, column);
}

bool KXWorkValue::SetLineDelimiter(uint16_t line, uint16_t column)
{
    return SetDelimiter(&lineDelimiter, line, column);
}

bool KXWorkValue::SetRowDelimiter(uint16_t line, uint16_t column)
{
    return SetDelimiter(&rowDelimiter, line, column);
}

void KXWorkValue::SetNumberFormat()
{
    // The three fields steer later formatting only; a number that already has its text keeps it.
    KXNumberFormatParse(GetText(), &numberFormatWidth, &numberFormatMaxDecimals, &numberFormatMinDecimals);
}

// ---- appending ----------------------------------------------------------------

bool KXWorkValue::Concat(const KXStringRef &t, int kind, bool first)
{
    // The empty form and arrays count as empty text here, so the result is just the piece, with a
    // delimiter in front unless first is set.
    if (form == KXformnumber)
        NumberToText();
    else if (form == KXformempty || form == KXformarray)
        text = KXStringRef(KXnotext, 0);
    // A piece taken from this value's own buffer must survive the moves.
    std::string saved;
    KXStringRef piece = t;
    if (t.length != 0 && LiesIn(t.data, buffer, bufferSize)) {
        saved.assign(t.data, t.length);
        piece = KXStringRef(saved.data(), t.length);
    }
    uint32_t delimiter = (!first && kind != KXdelimiternone) ? 1 : 0;
    // "a,b" and the piece "c" with kind 2 need 3 + 1 + 1 = 5 bytes and give "a,b,c".
    uint64_t total = uint64_t(text.length) + piece.length + delimiter;
    if (total > UINT32_MAX)
        return false;
    if (bufferSize < total || buffer == nullptr) {
        uint32_t size = GrowthSize(total);
        char *block = size != 0 ? new (std::nothrow) char[size] : nullptr;
        if (block == nullptr)
            return false;
        if (text.length != 0)
            memcpy(block, text.data, text.length);
        delete[] buffer;
        buffer = block;
        bufferSize = size;
    } else if (text.data != buffer && text.length != 0) {
        // Borrowed or mid-buffer text moves to the front before anything is written behind it. The
        // piece is not harmed, as it lies outside the buffer or in saved.
        memmove(buffer, text.data, text.length);
    }
    uint32_t length = text.length;
    if (delimiter)
        buffer[length++] = DelimiterByte(kind);
    if (piece.length != 0)
        memcpy(buffer + length, piece.data, piece.length);
    text = KXStringRef(buffer, uint32_t(total));
    // The longer text no longer matches the old number.
    form = KXformtext;
    return true;
}

bool KXWorkValue::ConcatValue(KXWorkValue &other, int kind, bool first)
{
    // Formats a whole number on the stack, so that other is not changed and needs no buffer. A
    // length of 0 means this way did not apply, and GetText formats it in other instead.
    if (other.form == KXformnumber) {
        char digits[KXnumberintegersize];
        const uint32_t n = KXNumberFormatInteger(digits, other.number, other.numberFormatWidth,
                                                 other.numberFormatMaxDecimals, other.numberFormatMinDecimals);
        if (n != 0)
            return Concat(KXStringRef(digits, n), kind, first);
    }
    return Concat(other.GetText(), kind, first);
}

bool KXWorkValue::ConcatCString(const char *s, int kind, bool first)
{
    return Concat(KXStringRef(s != nullptr ? s : KXnotext, s != nullptr ? uint32_t(strlen(s)) : 0), kind, first);
}

bool KXWorkValue::ConcatInteger(int32_t x, int kind, bool first)
{
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%d", int(x));
    return Concat(KXStringRef(digits, uint32_t(n)), kind, first);
}

bool KXWorkValue::ConcatUnsigned(uint32_t x, int kind, bool first)
{
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%u", unsigned(x));
    return Concat(KXStringRef(digits, uint32_t(n)), kind, first);
}

bool KXWorkValue::ConcatReal(double x, int kind, bool first)
{
    // Formatted in a block of its own, by this value's number format, since the own buffer may
    // hold the text being added to.
    char *block = nullptr;
    uint32_t capacity = 0;
    uint32_t length = KXNumberFormat(&block, &capacity, x, numberFormatWidth, numberFormatMaxDecimals,
                                     numberFormatMinDecimals);
    bool done = block != nullptr && Concat(KXStringRef(block, length), kind, first);
    delete[] block;
    return done;
}

bool KXWorkValue::AppendFormat(const char *format, ...)
{
    char small[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0)
        return false;
    // Strictly less, because the NUL needs a byte too; a longer result is formatted again in a
    // block of the exact size.
    if (size_t(n) < sizeof small)
        return Concat(KXStringRef(small, uint32_t(n)), KXdelimiternone, true);
    char *block = new (std::nothrow) char[size_t(n) + 1];
    if (block == nullptr)
        return false;
    va_start(args, format);
    vsnprintf(block, size_t(n) + 1, format, args);
    va_end(args);
    bool done = Concat(KXStringRef(block, uint32_t(n)), KXdelimiternone, true);
    delete[] block;
    return done;
}

// ---- text editing --------------------------------------------------------------

void KXWorkValue::Substring(uint32_t start, uint32_t end)
{
    GetText();
    // end is limited to the length first, then start to end, so a reversed range gives empty text.
    // On "abcdefg", 2 and 5 give "cde"; 6 and 4 give nothing.
    if (end > text.length)
        end = text.length;
    if (start > end)
        start = end;
    // No byte moves: the text may now start in the middle of the buffer, or still lie in borrowed
    // memory.
    text = KXStringRef(text.data + start, end - start);
    form = KXformtext;
}

void KXWorkValue::DropPrefix(uint32_t n)
{
    GetText();
    // An n past the length leaves empty text.
    Substring(n, text.length);
}

bool KXWorkValue::Replace(uint32_t start, uint32_t end, const KXStringRef &n)
{
    GetText();
    if (form == KXformempty || form == KXformarray)
        text = KXStringRef(KXnotext, 0);
    if (end > text.length)
        end = text.length;
    if (start > end)
        start = end;
    // Replacing bytes 0 to 5 of "hello world" by "bye" needs 11 + 3 - 5 = 9 bytes.
    uint64_t total64 = uint64_t(text.length) + n.length - (end - start);
    if (total64 > UINT32_MAX)
        return false;
    uint32_t total = uint32_t(total64);
    // The buffer may be filled in place only when neither source starts within the bytes to be
    // written, or the first move could destroy what the next one reads. The last two tests cover a
    // total of 0, for which LiesIn finds nothing.
    bool clash = LiesIn(text.data, buffer, total) || LiesIn(n.data, buffer, total) ||
                 (text.length != 0 && text.data == buffer) || (n.length != 0 && n.data == buffer);
    if (buffer != nullptr && bufferSize >= total && !clash) {
        memmove(buffer, text.data, start);
        memmove(buffer + start, n.data, n.length);
        memmove(buffer + start + n.length, text.data + end, text.length - end);
    } else {
        uint32_t size;
        char *block = NewBlock(total, &size);
        if (block == nullptr)
            return false;
        memcpy(block, text.data, start);
        if (n.length != 0)
            memcpy(block + start, n.data, n.length);
        memcpy(block + start + n.length, text.data + end, text.length - end);
        // Both sources may lie in the old buffer, so it is freed only after all three parts are
        // copied.
        delete[] buffer;
        buffer = block;
        bufferSize = size;
    }
    text = KXStringRef(buffer, total);
    form = KXformtext;
    return true;
}

char *KXWorkValue::AppendFill(char byte, uint32_t count)
{
    GetText();
    if (form == KXformempty || form == KXformarray)
        text = KXStringRef(KXnotext, 0);
    uint64_t total = uint64_t(text.length) + count;
    if (total > UINT32_MAX || !MakeOwn(count))
        return nullptr;
    // The answer points at the first filled byte, so the caller can overwrite the fill; it holds
    // until the buffer is replaced.
    char *first = buffer + text.length;
    memset(first, byte, count);
    text.length = uint32_t(total);
    return first;
}

bool KXWorkValue::InsertFill(uint32_t offset, char byte, uint32_t count)
{
    GetText();
    if (form == KXformempty || form == KXformarray)
        text = KXStringRef(KXnotext, 0);
    if (offset > text.length)
        offset = text.length;
    uint64_t total = uint64_t(text.length) + count;
    if (total > UINT32_MAX || !MakeOwn(count))
        return false;
    // The tail moves up first, overlapping itself: "abcd" with offset 2 and three spaces becomes
    // "ab", the spaces, then "cd".
    memmove(buffer + offset + count, buffer + offset, text.length - offset);
    memset(buffer + offset, byte, count);
    text.length = uint32_t(total);
    form = KXformtext;
    return true;
}

void KXWorkValue::ReplaceChar(char from, char to)
{
    GetText();
    // Borrowed bytes must not be changed, so the text moves to the own buffer first; without
    // memory it stays as it was.
    if (!MakeOwn(0))
        return;
    for (uint32_t i = 0; i < text.length; i++) {
        if (buffer[i] == from)
            buffer[i] = to;
    }
    form = KXformtext;
}

void KXWorkValue::ToLower()
{
    GetText();
    if (!MakeOwn(0))
        return;
    // Works byte by byte, so the length does not change.
    for (uint32_t i = 0; i < text.length; i++)
        buffer[i] = KXNativeCharToLower(buffer[i]);
    form = KXformtext;
}

void KXWorkValue::ToUpper()
{
    GetText();
    if (!MakeOwn(0))
        return;
    for (uint32_t i = 0; i < text.length; i++)
        buffer[i] = KXNativeCharToUpper(buffer[i]);
    form = KXformtext;
}

void KXWorkValue::NormalizeLineEndings()
{
    GetText();
    if (form == KXformempty || form == KXformarray || !MakeOwn(0))
        return;
    // out never passes i, so the text can be rewritten in place. CR LF and a lone CR both become
    // one LF, and a NUL becomes a space: "a\r\nb\rc" shrinks from 6 to 5 bytes as "a\nb\nc".
    uint32_t out = 0;
    for (uint32_t i = 0; i < text.length; i++) {
        char c = buffer[i];
        if (c == '\r') {
            if (i + 1 < text.length && buffer[i + 1] == '\n')
                i++;
            c = '\n';
        } else if (c == 0) {
            c = ' ';
        }
        buffer[out++] = c;
    }
    text.length = out;
    form = KXformtext;
}

void KXWorkValue::ExpandLineEndings()
{
    GetText();
    if (form == KXformempty || form == KXformarray || text.length == 0)
        return;
    uint32_t feeds = 0;
    // Counting first gives the exact size: "a\nb" with one line feed needs 4 bytes. Text without
    // line feeds is left untouched, even when borrowed.
    for (uint32_t i = 0; i < text.length; i++)
        feeds += text.data[i] == '\n';
    if (feeds == 0)
        return;
    uint64_t total = uint64_t(text.length) + feeds;
    if (total > UINT32_MAX)
        return;
    char *block = new (std::nothrow) char[total];
    if (block == nullptr)
        return;
    uint32_t out = 0;
    for (uint32_t i = 0; i < text.length; i++) {
        // Each line feed gets a CR, even one that already follows a CR, so the text should hold
        // plain line feeds beforehand.
        if (text.data[i] == '\n')
            block[out++] = '\r';
        block[out++] = text.data[i];
    }
    delete[] buffer;
    buffer = block;
    // The block is full to its last byte, so a later GetCString has to move the text to a larger
    // one.
    bufferSize = uint32_t(total);
    text = KXStringRef(buffer, uint32_t(total));
    form = KXformtext;
}

// Cuts the ties to borrowed memory: an array is copied and text moved to the own buffer, while a
// number or the empty form borrows nothing.
void KXWorkValue::Detach()
{
    if (form == KXformarray) {
        OwnArray();
        return;
    }
    if (form == KXformnumber || form == KXformempty)
        return;
    if (text.data != buffer || buffer == nullptr)
        MakeOwn(0);
}

void KXWorkValue::OwnArray()
{
    if (form != KXformarray || arrayOwned || array == nullptr)
        return;
    KXVariableValue *copy = new (std::nothrow) KXVariableValue();
    if (copy != nullptr && !copy->Copy(*array)) {
        delete copy;
        copy = nullptr;
    }
    // The borrowed array is not deleted, as it belongs to someone else. A failed copy leaves null
    // here.
    array = copy;
    arrayOwned = 1;
}

// Takes over a block that must come from new[], since it is later released with delete[]. It must
// not be the current buffer, which is freed first. The block counts as full, with no spare byte
// assumed behind length.
void KXWorkValue::AdoptBuffer(char *block, uint32_t length)
{
    delete[] buffer;
    FreeArray();
    buffer = block;
    bufferSize = length;
    text = KXStringRef(block != nullptr ? block : KXnotext, length);
    form = KXformtext;
}

void KXWorkValue::Clear()
{
    FreeArray();
    // The buffer is kept for reuse; only the length drops to 0.
    text = KXStringRef(buffer != nullptr ? buffer : KXnotext, 0);
    form = KXformtext;
}

void KXWorkValue::SetArray(KXVariableValue *value, bool owned)
{
    // Frees an array owned so far, so value must not be that same array.
    Clear();
    array = value;
    arrayOwned = owned ? 1 : 0;
    form = KXformarray;
}

// ---- encodings -------------------------------------------------------------------

namespace {

// One step of a conversion: between native or UTF-8 (native clear) and
// UTF-16 (toUnicode set: to UTF-16).
void ConvertBytes(const KXStringRef &from, bool native, bool toUnicode, std::string &out)
{
    if (native)
        toUnicode ? NativeToUnicodeBytes(from, out) : UnicodeToNativeBytes(from, out);
    else
        toUnicode ? Utf8ToUnicodeBytes(from, out) : UnicodeToUtf8Bytes(from, out);
}

// Converts through UTF-16, from native text to UTF-8 (fromNative set) or
// back; false when memory runs out.
bool ConvertThroughUnicode(const KXStringRef &from, bool fromNative, std::string &out)
{
    std::string unicode;
    return KXMemoryTry([&] {
        // The first step always goes to UTF-16; the second leaves it for the encoding that was not
        // the source.
        ConvertBytes(from, fromNative, true, unicode);
        ConvertBytes(KXStringRef(unicode.data(), uint32_t(unicode.size())), !fromNative, false, out);
    });
}

}  // namespace

bool KXWorkValue::TakeConverted(const char *bytes, size_t length)
{
    if (length > UINT32_MAX)
        return false;
    // CopyText sets the form to text, so the form from before is put back: a value with both text
    // and number keeps both.
    uint32_t kept = form;
    if (!CopyText(bytes, uint32_t(length)))
        return false;
    form = kept;
    return true;
}

bool KXWorkValue::ConvertEncoding(bool native, bool toUnicode)
{
    // t may lie in this value's buffer; the result is built in a separate string, so the source
    // stays whole until the conversion is done.
    KXStringRef t = GetText();
    std::string out;
    return KXMemoryTry([&] { ConvertBytes(t, native, toUnicode, out); }) && TakeConverted(out.data(), out.size());
}

bool KXWorkValue::Utf8ToNative()
{
    std::string out;
    return ConvertThroughUnicode(GetText(), false, out) && TakeConverted(out.data(), out.size());
}

bool KXWorkValue::NativeToUtf8()
{
    std::string out;
    return ConvertThroughUnicode(GetText(), true, out) && TakeConverted(out.data(), out.size());
}

// Does nothing when the text already has the wanted form.
bool KXWorkValue::ConvertUnicodeForm(bool isUnicode, bool wantUnicode)
{
    if (isUnicode == wantUnicode)
        return true;
    return wantUnicode ? NativeToUnicode() : UnicodeToNative();
}

bool KXWorkValue::TryUnicodeToNative()
{
    if (form == KXformempty)
        return true;
    KXStringRef t = GetText();
    if (t.length == 0)
        return true;
    std::string native;
    std::string back;
    if (!KXMemoryTry([&] {
            UnicodeToNativeBytes(t, native);
            NativeToUnicodeBytes(KXStringRef(native.data(), uint32_t(native.size())), back);
        }))
        return false;
    // Converts only when nothing is lost: a unit replaced by '?' comes back as a different unit,
    // and an odd last byte makes the sizes differ. The value's text is unchanged on false.
    if (back.size() != t.length || memcmp(back.data(), t.data, t.length) != 0)
        return false;
    return CopyText(native.data(), uint32_t(native.size()));
}

// ---- text of foundation records --------------------------------------------

void KXPointsToText(const KXPoint *points, uint16_t count, KXWorkValue &value)
{
    // The overload that writes to a std::string does the formatting; the value then takes a copy,
    // since the string ends with this function.
    std::string text;
    KXPointsToText(points, count, &text);
    value.CopyText(text.data(), uint32_t(text.size()));
}

void KXNumberFormatToText(KXWorkValue &value, uint16_t width, uint16_t maximumDecimals,
                          uint16_t requiredDecimals)
{
    std::string picture;
    KXNumberFormatToText(width, maximumDecimals, requiredDecimals, &picture);
    value.CopyText(picture.data(), uint32_t(picture.size()));
}

int KXStreamReadRest(KXStream *stream, KXWorkValue *value)
{
    uint64_t size = KXStreamGetSize(stream);
    int64_t position = KXStreamTell(stream);
    // An unknown (negative) position, or one at or past the end, leaves nothing to read and gives
    // empty text.
    uint64_t left = (position >= 0 && uint64_t(position) < size) ? size - uint64_t(position) : 0;
    // Text lengths are 32 bits, so a longer rest is refused before any memory is taken.
    if (left > 0xFFFFFFFFu)
        return KX_STREAM_ERROR;
    void *block;
    if (!KXMemoryAllocate(size_t(left), &block))
        return KX_STREAM_ERROR;
    uint32_t count = uint32_t(left);
    // count is passed by address, and what the read leaves in it becomes the length of the text.
    int status = left > 0 ? KXStreamRead(block, 1, &count, stream) : KX_STREAM_DONE;
    if (status == KX_STREAM_ERROR)
        count = 0;
    bool copied = value->CopyText(static_cast<const char *>(block), count);
    KXMemoryDeallocate(block);
    return copied ? KX_STREAM_DONE : KX_STREAM_ERROR;
}
