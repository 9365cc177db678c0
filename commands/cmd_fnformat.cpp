// The format function: a text built from a template and values in the
// manner of the C library's printf, with C-style backslash escapes in the
// template.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "script/scr_call.h"
#include "script/scr_workvalue.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

enum : uint16_t {
    kFormatParseError = 140,
    kFormatError = 218,
    kFunctionFormat = 70,
};

// The longest C conversion specification built: "%", five flags each
// repeated at most once into it, two numbers and two letters fit easily.
const size_t kSpecificationSize = 64;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// The byte of the escape that starts after the backslash at *position;
// moves *position past the escape. A backslash at the very end of the
// template stands for nothing: answers -1.
int EscapeRead(const char *s, uint32_t length, uint32_t *position)
{
    uint32_t i = *position;
    if (i >= length)
        return -1;
    char c = s[i++];
    int byte = 0;
    switch (c) {
    case '"': byte = 0x22; break;
    case '\'': byte = 0x27; break;
    case '?': byte = 0x3F; break;
    case '\\': byte = 0x5C; break;
    case 'a': byte = 0x07; break;
    case 'b': byte = 0x08; break;
    case 'f': byte = 0x0C; break;
    case 'n': byte = 0x0A; break;
    case 'r': byte = 0x0D; break;
    case 't': byte = 0x09; break;
    case 'v': byte = 0x0B; break;
    case 'x':
        if (i < length && IsHexDigit(s[i])) {
            byte = HexValue(s[i++]);
            if (i < length && IsHexDigit(s[i]))
                byte = byte * 16 + HexValue(s[i++]);
        } else if (i < length) {
            i++;  // not a digit: passed over
        }
        break;
    default:
        if (c >= '0' && c <= '9') {
            byte = c - '0';
            for (int n = 1; n < 3 && i < length && s[i] >= '0' && s[i] <= '9'; n++)
                byte = byte * 8 + (s[i++] - '0');
            byte &= 0xFF;
        }
        break;
    }
    *position = i;
    return byte;
}

// "format": the template, then the values its conversions take in order.
class KXFormat : public KXListFunction {
public:
    int Parse(KXTokenizer &t, bool) override { return ParseList(t, 1, kFormatParseError, true); }
    int Eval(KXWorkValue &w) override;

private:
    // The next value into value: false (with error 218) when none is left
    // or it does not evaluate.
    bool TakeValue(KXParameter **next, KXWorkValue &value);
    // One conversion starting after its "%"; appends its text to w.
    bool Convert(const char *s, uint32_t length, uint32_t *position, KXParameter **next, KXWorkValue &w);
};

bool KXFormat::TakeValue(KXParameter **next, KXWorkValue &value)
{
    if (*next == nullptr || (*next)->Eval(value) != 1) {
        KXFunctionFail(*this, kFormatError);
        return false;
    }
    *next = (*next)->next;
    return true;
}

// Reads decimal digits as a number; -1 when it is larger than the C
// library can take as a width or a precision.
int64_t DigitsRead(const char *s, uint32_t length, uint32_t *position)
{
    int64_t n = 0;
    while (*position < length && s[*position] >= '0' && s[*position] <= '9') {
        if (n >= 0)
            n = n * 10 + (s[*position] - '0');
        if (n > INT_MAX)
            n = -1;
        (*position)++;
    }
    return n;
}

// Prints one C conversion of one argument into w, as much of it as comes
// before its first NUL byte; the length is measured first, so a width or a
// precision of any size prints in full.
template <typename T> bool PrintAppend(KXWorkValue &w, const char *specification, T argument)
{
    int n = snprintf(nullptr, 0, specification, argument);
    if (n < 0)
        return false;
    char *block = new (std::nothrow) char[size_t(n) + 1];
    if (block == nullptr)
        return false;
    snprintf(block, size_t(n) + 1, specification, argument);
    bool appended = w.AppendBytes(block, uint32_t(strnlen(block, size_t(n))));
    delete[] block;
    return appended;
}

bool KXFormat::Convert(const char *s, uint32_t length, uint32_t *position, KXParameter **next, KXWorkValue &w)
{
    char specification[kSpecificationSize];
    size_t used = 0;
    specification[used++] = '%';
    uint32_t i = *position;
    // Flags: repeats say nothing more, so each is written once.
    while (i < length && strchr("-#0 +", s[i]) != nullptr && s[i] != '\0') {
        if (memchr(specification, s[i], used) == nullptr)
            specification[used++] = s[i];
        i++;
    }
    KXWorkValue value(w);
    value.Clear();
    int64_t width = 0;
    if (i < length && s[i] == '*') {
        i++;
        int32_t n;
        if (!TakeValue(next, value) || !value.RequireInt32(line, column, kFormatError, &n))
            return false;
        width = n;
    } else {
        width = DigitsRead(s, length, &i);
        if (width < 0)
            return KXFunctionFail(*this, kFormatError);
    }
    if (width != 0)
        used += size_t(snprintf(specification + used, kSpecificationSize - used, "%" PRId64, width));
    if (i < length && s[i] == '.') {
        specification[used++] = '.';
        i++;
        int64_t precision = 0;
        if (i < length && s[i] == '*') {
            i++;
            uint32_t n;
            if (!TakeValue(next, value) || !value.RequireUint32(line, column, kFormatError, &n))
                return false;
            // The C library reads the precision as an int.
            if (n > uint32_t(INT_MAX))
                return KXFunctionFail(*this, kFormatError);
            precision = n;
        } else {
            precision = DigitsRead(s, length, &i);
            if (precision < 0)
                return KXFunctionFail(*this, kFormatError);
        }
        if (precision != 0)
            used += size_t(snprintf(specification + used, kSpecificationSize - used, "%" PRId64, precision));
    }
    bool narrow = false;
    if (i < length && (s[i] == 'h' || s[i] == 'l')) {
        narrow = s[i] == 'h';
        if (narrow)
            specification[used++] = 'h';
        i++;
    }
    if (i >= length) {
        *position = i;
        return KXFunctionFail(*this, kFormatError);
    }
    char letter = s[i++];
    *position = i;
    specification[used++] = letter == 'i' ? 'd' : letter;
    specification[used] = '\0';
    switch (letter) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c': {
        int32_t n;
        if (!TakeValue(next, value) || !value.RequireInt32(line, column, kFormatError, &n))
            return false;
        if (narrow)
            n = int16_t(n);
        if (!PrintAppend(w, specification, int(n)))
            return KXFunctionFail(*this, kFormatError);
        return true;
    }
    case 'e': case 'E': case 'f': case 'g': case 'G': {
        double x;
        if (!TakeValue(next, value))
            return false;
        if (!KXFunctionNumberGet(value, &x))
            return KXFunctionFailText(*this, kFormatError, value.GetText());
        if (!PrintAppend(w, specification, x))
            return KXFunctionFail(*this, kFormatError);
        return true;
    }
    case 's': {
        if (!TakeValue(next, value))
            return false;
        value.GetText();
        const char *text = value.GetCString();
        if (text == nullptr || !PrintAppend(w, specification, text))
            return KXFunctionFail(*this, kFormatError);
        return true;
    }
    default:
        return KXFunctionFail(*this, kFormatError);
    }
}

int KXFormat::Eval(KXWorkValue &w)
{
    if (parameters == nullptr || parameters->Eval(w) != 1)
        return KXFunctionFail(*this, kFormatError);
    KXWorkValue pattern(w);
    KXStringRef text = w.GetText();
    if (!pattern.CopyText(text.data, text.length))
        return KXFunctionFail(*this, kFormatError);
    w.Clear();
    const char *s = pattern.text.data;
    uint32_t length = pattern.text.length;
    KXParameter *next = parameters->next;
    uint32_t i = 0;
    while (i < length) {
        if (s[i] == '\\') {
            i++;
            int byte = EscapeRead(s, length, &i);
            if (byte >= 0 && !w.AppendChar(char(byte)))
                return KXFunctionFail(*this, kFormatError);
        } else if (s[i] == '%') {
            i++;
            if (i < length && s[i] == '%') {
                i++;
                if (!w.AppendChar('%'))
                    return KXFunctionFail(*this, kFormatError);
            } else if (!Convert(s, length, &i, &next, w)) {
                return 0;
            }
        } else {
            uint32_t start = i;
            while (i < length && s[i] != '%' && s[i] != '\\')
                i++;
            if (!w.AppendBytes(s + start, i - start))
                return KXFunctionFail(*this, kFormatError);
        }
    }
    return 1;
}

}  // namespace

KXExpression *KXFormatFunctionCreate(int16_t code)
{
    if (code == kFunctionFormat)
        return new (std::nothrow) KXFormat;
    return nullptr;
}
