// binaryEncode packs values into bytes by a format of letters, each
// optionally followed by a count or "*"; binaryDecode unpacks bytes into
// variables by the same letters.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "script/scr_call.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

enum : int16_t {
    kFunctionBinaryDecode = 15,
    kFunctionBinaryEncode = 16,
};

enum : uint16_t {
    kParseDecode = 28,
    kParseEncode = 29,
    kErrorDecodeVariable = 45,
    kErrorDecodeLetter = 46,
    kErrorDecodeData = 47,
    kErrorDecodeFormat = 48,
    kErrorEncodeValue = 49,
    kErrorEncodeMissing = 50,
    kErrorEncodeFormat = 51,
};

// One item of a format: its letter and count; all for "*".
struct KXBinaryItem {
    // With "*" the count stays 1 and all decides; number letters then handle a single value.
    char letter;
    bool all;
    uint32_t count;
};

// Reads the item at *position; false at the end of the format. A count too
// large for 32 bits is held at the largest.
bool ItemRead(const KXStringRef &format, uint32_t *position, KXBinaryItem *item)
{
    uint32_t i = *position;
    if (i >= format.length)
        return false;
    // Any byte is accepted as a letter here, a blank or a digit too; the Eval methods decide which
    // letters they know.
    item->letter = format.data[i++];
    item->all = false;
    item->count = 1;
    if (i < format.length && format.data[i] == '*') {
        item->all = true;
        i++;
    } else if (i < format.length && format.data[i] >= '0' && format.data[i] <= '9') {
        uint64_t count = 0;
        while (i < format.length && format.data[i] >= '0' && format.data[i] <= '9') {
            // Limiting the count after each digit also keeps the 64-bit sum from overflowing,
            // however many digits follow: "99999999999" ends as 4294967295.
            count = count * 10 + uint64_t(format.data[i++] - '0');
            if (count > UINT32_MAX)
                count = UINT32_MAX;
        }
        item->count = uint32_t(count);
    }
    *position = i;
    return true;
}

// The byte width of a number letter, 0 for any other letter.
uint32_t NumberWidth(char letter)
{
    // The width 0 also serves both Eval methods as the test for an unknown letter.
    switch (letter) {
    case 'c': case 'C': return 1;
    case 's': case 'S': case 'n': case 'm': return 2;
    case 'i': case 'I': case 'N': case 'M': case 'f': return 4;
    case 'd': return 8;
    default: return 0;
    }
}

// For c, s and i the capital is the unsigned form. For n and m the case gives the size instead: n
// and N are signed, m and M unsigned.
bool IsSigned(char letter)
{
    return letter == 'c' || letter == 's' || letter == 'n' || letter == 'i' || letter == 'N';
}

// The other whole-number letters are little-endian on every machine, as the bytes are made by
// shifts; f and d are copied in the machine's own order.
bool IsBigEndian(char letter)
{
    return letter == 'n' || letter == 'm' || letter == 'N' || letter == 'M';
}

// The low 32 bits of a whole number of any size (NaN and infinities 0).
uint32_t LowBits32(double whole)
{
    if (!std::isfinite(whole))
        return 0;
    // fmod keeps the sign of its operand, so a negative remainder is moved up by 2^32, which gives
    // the two's complement bits: -1 becomes 4294967295, all bits set.
    double m = std::fmod(whole, 4294967296.0);
    if (m < 0)
        m += 4294967296.0;
    return uint32_t(m);
}

// The bytes of one number value in the letter's width and byte order.
void NumberPack(char letter, double x, uint8_t *out)
{
    // The caller provides room for the widest letter, 8 bytes.
    uint32_t width = NumberWidth(letter);
    if (letter == 'f') {
        float f = float(x);
        memcpy(out, &f, 4);
        return;
    }
    if (letter == 'd') {
        memcpy(out, &x, 8);
        return;
    }
    double whole;
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. Negative numbers become 0 for
    // unsigned letters. Numbers too large for the width are not refused but lose their high bits,
    // so 300 packed as "c" is stored as 44.
    if (IsSigned(letter))
        whole = x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
    else
        whole = x < 0 ? 0 : std::floor(x + 0.5);
    // The whole-number letters are at most 4 bytes wide.
    uint32_t bits = LowBits32(whole);
    for (uint32_t i = 0; i < width && i < sizeof bits; i++) {
        // The value 258 becomes the bytes 1, 2 with "n" and 2, 1 with "s".
        uint32_t shift = IsBigEndian(letter) ? 8 * (width - 1 - i) : 8 * i;
        out[i] = uint8_t(bits >> shift);
    }
}

// The number stored in width bytes by the letter.
double NumberUnpack(char letter, const uint8_t *in)
{
    uint32_t width = NumberWidth(letter);
    if (letter == 'f') {
        float f;
        // Copied rather than read through a cast pointer, because the value may start at any byte
        // of the data.
        memcpy(&f, in, 4);
        return f;
    }
    if (letter == 'd') {
        double d;
        memcpy(&d, in, 8);
        return d;
    }
    uint32_t bits = 0;
    for (uint32_t i = 0; i < width; i++) {
        uint32_t shift = IsBigEndian(letter) ? 8 * (width - 1 - i) : 8 * i;
        bits |= uint32_t(in[i]) << shift;
    }
    if (!IsSigned(letter))
        return bits;
    // Sign-extend from the top bit of the width.
    uint32_t top = 1u << (8 * width - 1);
    // Flipping the top bit and subtracting its weight extends the sign: the byte 0xFE gives 0x7E,
    // 126, and less 128 that is -2. At 4 bytes the subtraction could overflow, so the bits are
    // converted directly.
    return width == 4 ? double(int32_t(bits)) : double(int32_t(bits ^ top) - int32_t(top));
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that IsHexDigit accepts; anything else would be computed as if it were a
// capital letter.
uint8_t HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    return uint8_t(c - 'A' + 10);
}

// ---- binaryEncode ------------------------------------------------------------

class KXBinaryEncode : public KXListFunction {
public:
    int Parse(KXTokenizer &t, bool) override { return ParseList(t, 1, kParseEncode, false); }
    int Eval(KXWorkValue &w) override;

private:
    // The next value argument into value (error 50 when none is left or it
    // fails).
    bool TakeValue(KXParameter **next, KXWorkValue &value);
    // Appends the bits or hex digits of the text.
    bool AppendBits(KXWorkValue &w, const KXBinaryItem &item, const KXStringRef &text);
    bool AppendDigits(KXWorkValue &w, const KXBinaryItem &item, const KXStringRef &text);
};

bool KXBinaryEncode::TakeValue(KXParameter **next, KXWorkValue &value)
{
    // The position in the argument list moves on only after the value was evaluated successfully.
    if (*next == nullptr || (*next)->Eval(value) != 1) {
        KXFunctionFail(*this, kErrorEncodeMissing);
        return false;
    }
    *next = (*next)->next;
    return true;
}

bool KXBinaryEncode::AppendBits(KXWorkValue &w, const KXBinaryItem &item, const KXStringRef &text)
{
    uint32_t n = item.all ? text.length : item.count;
    // Eight digits fill a byte and a partial byte counts as a whole one. The sum is made in 64
    // bits since a count near the 32-bit limit would wrap round to a size of 0.
    uint32_t size = uint32_t((uint64_t(n) + 7) / 8);
    if (size == 0)
        return true;
    // The bytes start as zeros, so only the "1" digits need work, and a text shorter than the
    // count is filled up with 0 bits.
    uint8_t *out = reinterpret_cast<uint8_t *>(w.AppendFill(0, size));
    if (out == nullptr)
        return KXFunctionFail(*this, kErrorEncodeValue);
    // Digits beyond the count are ignored and not checked.
    uint32_t used = n < text.length ? n : text.length;
    for (uint32_t i = 0; i < used; i++) {
        char c = text.data[i];
        if (c != '0' && c != '1')
            return KXFunctionFailText(*this, kErrorEncodeValue, text);
        // "B" fills each byte from the top bit and "b" from the lowest: "101" gives 0xA0 with "B*"
        // and 0x05 with "b*".
        if (c == '1')
            out[i / 8] |= uint8_t(item.letter == 'B' ? 0x80 >> (i % 8) : 1 << (i % 8));
    }
    return true;
}

bool KXBinaryEncode::AppendDigits(KXWorkValue &w, const KXBinaryItem &item, const KXStringRef &text)
{
    uint32_t n = item.all ? text.length : item.count;
    // An odd last digit takes a byte of its own, whose other half stays 0.
    uint32_t size = uint32_t((uint64_t(n) + 1) / 2);
    if (size == 0)
        return true;
    uint8_t *out = reinterpret_cast<uint8_t *>(w.AppendFill(0, size));
    if (out == nullptr)
        return KXFunctionFail(*this, kErrorEncodeValue);
    uint32_t used = n < text.length ? n : text.length;
    for (uint32_t i = 0; i < used; i++) {
        char c = text.data[i];
        if (!IsHexDigit(c))
            return KXFunctionFailText(*this, kErrorEncodeValue, text);
        // "H" puts the first digit of each pair in the high half and "h" in the low half: "abc"
        // gives AB C0 with "H*" and BA 0C with "h*".
        bool high = (i % 2 == 0) == (item.letter == 'H');
        out[i / 2] |= uint8_t(high ? HexValue(c) << 4 : HexValue(c));
    }
    return true;
}

int KXBinaryEncode::Eval(KXWorkValue &w)
{
    if (parameters == nullptr || parameters->Eval(w) != 1)
        return KXFunctionFail(*this, kErrorEncodeFormat);
    // The format needs its own copy because w, which holds it after the evaluation, is cleared and
    // then collects the output.
    KXWorkValue format(w);
    KXStringRef text = w.GetText();
    if (!format.CopyText(text.data, text.length))
        return KXFunctionFail(*this, kErrorEncodeFormat);
    w.Clear();
    KXWorkValue value(w);
    value.Clear();
    KXParameter *next = parameters->next;
    uint32_t position = 0;
    KXBinaryItem item;
    while (ItemRead(format.text, &position, &item)) {
        // A zero count writes nothing but still uses up its argument, which is passed over without
        // being evaluated.
        if (!item.all && item.count == 0 && item.letter != '@') {
            if (next != nullptr)
                next = next->next;
            continue;
        }
        if (!TakeValue(&next, value))
            return 0;
        // These bytes belong to value and serve only until the next argument is taken into it.
        KXStringRef bytes = value.GetText();
        switch (item.letter) {
        case 'a':
        case 'A': {
            // The count is a field width: "a5" pads "abc" with two zero bytes, "A5" with two
            // spaces, and a longer text is cut. A bare "a" means a count of 1 and so writes just
            // one byte.
            uint32_t n = item.all ? bytes.length : item.count;
            uint32_t copied = n < bytes.length ? n : bytes.length;
            if ((copied != 0 && !w.AppendBytes(bytes.data, copied)) ||
                (n > copied && w.AppendFill(item.letter == 'a' ? '\0' : ' ', n - copied) == nullptr))
                return KXFunctionFail(*this, kErrorEncodeValue);
            break;
        }
        case 'b':
        case 'B':
            if (!AppendBits(w, item, bytes))
                return 0;
            break;
        case 'h':
        case 'H':
            if (!AppendDigits(w, item, bytes))
                return 0;
            break;
        case 'x': {
            // "x" writes zero bytes but still takes an argument; the argument's length matters
            // only for "x*".
            uint32_t n = item.all ? bytes.length : item.count;
            if (n != 0 && w.AppendFill(0, n) == nullptr)
                return KXFunctionFail(*this, kErrorEncodeValue);
            break;
        }
        default: {
            if (NumberWidth(item.letter) == 0)
                return KXFunctionFail(*this, kErrorEncodeValue);
            uint32_t values = item.all ? 1 : item.count;
            for (uint32_t i = 0; i < values; i++) {
                // The argument for the first number was taken before the switch, so "i3" takes two
                // more here, three in all.
                if (i > 0 && !TakeValue(&next, value))
                    return 0;
                double x;
                if (!KXFunctionNumberGet(value, &x))
                    return KXFunctionFailText(*this, kErrorEncodeValue, value.GetText());
                uint8_t packed[8];
                NumberPack(item.letter, x, packed);
                if (!w.AppendBytes(reinterpret_cast<const char *>(packed), NumberWidth(item.letter)))
                    return KXFunctionFail(*this, kErrorEncodeValue);
            }
            break;
        }
        }
    }
    return 1;
}

// ---- binaryDecode ------------------------------------------------------------

class KXBinaryDecode : public KXListFunction {
public:
    int Parse(KXTokenizer &t, bool) override { return ParseList(t, 1, kParseDecode, false); }
    int Eval(KXWorkValue &w) override;

private:
    // The container of the variable parameter, or the error.
    bool TakeVariable(KXParameter *parameter, KXWorkValue &w, uint16_t code, KXVariable **variable,
                      KXVariableValue **container);
    // Stores the text or number in result into the container.
    bool Store(KXVariable *variable, KXVariableValue *container, KXWorkValue &result);
    // The text of count bits or hex digits read from the data.
    void BitsRead(const uint8_t *data, const KXBinaryItem &item, uint32_t count, KXWorkValue &result);
};

bool KXBinaryDecode::TakeVariable(KXParameter *parameter, KXWorkValue &w, uint16_t code, KXVariable **variable,
                                  KXVariableValue **container)
{
    if (KXFunctionContainerGet(parameter, w, variable, container))
        return true;
    KXFunctionFail(*this, code);
    return false;
}

bool KXBinaryDecode::Store(KXVariable *variable, KXVariableValue *container, KXWorkValue &result)
{
    if (KXFunctionContainerStore(variable, container, result))
        return true;
    KXFunctionFail(*this, kErrorDecodeData);
    return false;
}

void KXBinaryDecode::BitsRead(const uint8_t *data, const KXBinaryItem &item, uint32_t count, KXWorkValue &result)
{
    char *out = result.Reserve(count);
    if (out == nullptr) {
        result.Clear();
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        switch (item.letter) {
        // "b" reads each byte from its lowest bit and "B" from its highest, mirroring AppendBits.
        case 'b': out[i] = (data[i / 8] >> (i % 8) & 1) ? '1' : '0'; break;
        case 'B': out[i] = (data[i / 8] << (i % 8) & 0x80) ? '1' : '0'; break;
        // For the byte 0x1F "h" gives "f1", low half first, and "H" gives "1f". The caller makes
        // sure that count does not run past the data.
        case 'h': out[i] = "0123456789abcdef"[i % 2 == 0 ? data[i / 2] & 15 : data[i / 2] >> 4]; break;
        default: out[i] = "0123456789abcdef"[i % 2 == 0 ? data[i / 2] >> 4 : data[i / 2] & 15]; break;
        }
    }
    result.SetStaticText(out, count);
}

int KXBinaryDecode::Eval(KXWorkValue &w)
{
    if (parameters == nullptr || parameters->Eval(w) != 1)
        return KXFunctionFail(*this, kErrorDecodeFormat);
    // The format is copied out of w because w is used again as work space when the variables are
    // looked up.
    KXWorkValue format(w);
    KXStringRef formatText = w.GetText();
    if (!format.CopyText(formatText.data, formatText.length))
        return KXFunctionFail(*this, kErrorDecodeFormat);
    w.Clear();
    KXWorkValue data(w);
    data.Clear();
    if (parameters->next == nullptr || parameters->next->Eval(data) != 1)
        return KXFunctionFail(*this, kErrorDecodeData);
    KXStringRef dataText = data.GetText();
    // The data gets its own copy before any variable is written, as bytes points into it
    // throughout the loop.
    if (!data.CopyText(dataText.data, dataText.length))
        return KXFunctionFail(*this, kErrorDecodeData);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(data.text.data);
    uint32_t length = data.text.length;
    KXWorkValue result(w);
    result.Clear();
    KXParameter *next = parameters->next->next;
    uint32_t position = 0;
    uint32_t stored = 0;
    uint32_t formatPosition = 0;
    KXBinaryItem item;
    // Decoding stops quietly when the data is used up, even if format items are left; their
    // variables are emptied after the loop.
    while (position < length && ItemRead(format.text, &formatPosition, &item)) {
        // A zero count reads no bytes and takes no variable.
        if (!item.all && item.count == 0 && item.letter != '@')
            continue;
        uint32_t left = length - position;
        if (item.letter == 'x') {
            // Skipping stops at the end of the data, so position never passes length and the
            // subtraction above cannot wrap.
            position = item.all || item.count > left ? length : position + item.count;
            // A skipped stretch uses up a parameter if there is one, but leaves that variable's
            // content alone.
            if (next != nullptr)
                next = next->next;
            continue;
        }
        KXVariable *variable;
        KXVariableValue *container;
        if (!TakeVariable(next, w, kErrorDecodeVariable, &variable, &container))
            return 0;
        switch (item.letter) {
        case 'a':
        case 'A': {
            uint32_t n = item.all ? left : item.count;
            // With fewer bytes left than asked for, nothing is stored and position stays: for
            // three bytes and "a5a2" the first variable keeps its content and the second receives
            // the first two bytes.
            if (n > left)
                break;
            uint32_t kept = n;
            // "A" drops trailing zero bytes and spaces from what is stored, undoing the padding of
            // binaryEncode; position still moves by the full field.
            if (item.letter == 'A')
                while (kept > 0 && (bytes[position + kept - 1] == 0 || bytes[position + kept - 1] == ' '))
                    kept--;
            result.SetStaticText(reinterpret_cast<const char *>(bytes + position), kept);
            if (!Store(variable, container, result))
                return 0;
            stored++;
            position += n;
            break;
        }
        case 'b':
        case 'B':
        case 'h':
        case 'H': {
            bool bits = item.letter == 'b' || item.letter == 'B';
            // Each byte holds 8 bits or 2 hex digits; the product is made in 64 bits because it
            // can exceed 32.
            uint64_t most = uint64_t(left) * (bits ? 8 : 2);
            uint64_t n = item.all ? most : item.count;
            if (n > most)
                break;
            BitsRead(bytes + position, item, uint32_t(n), result);
            if (!Store(variable, container, result))
                return 0;
            stored++;
            // A partly read byte counts as used, so after "b3" the next item starts at the
            // following byte.
            position += uint32_t(bits ? (n + 7) / 8 : (n + 1) / 2);
            break;
        }
        default: {
            uint32_t width = NumberWidth(item.letter);
            if (width == 0)
                return KXFunctionFail(*this, kErrorDecodeLetter);
            uint32_t values = item.all ? 1 : item.count;
            for (uint32_t i = 0; i < values; i++) {
                if (i > 0) {
                    // The variable for the first number was taken before the switch; each further
                    // number moves on to the next parameter.
                    next = next->next;
                    if (!TakeVariable(next, w, kErrorDecodeData, &variable, &container))
                        return 0;
                }
                if (length - position < width) {
                    // A value cut short empties its variable and ends the
                    // decoding.
                    result.Clear();
                    // The emptied variable is not counted: six bytes decoded with "i2" store one
                    // number, empty the second variable and give the result 1.
                    if (!Store(variable, container, result))
                        return 0;
                    position = length;
                    break;
                }
                double x = NumberUnpack(item.letter, bytes + position);
                // This leaves the whole-number letters, whose values a double holds exactly, so
                // the conversions back to 32 bits lose nothing.
                if (width <= 4 && item.letter != 'f') {
                    if (IsSigned(item.letter))
                        result.SetInteger(int32_t(x));
                    else
                        result.SetUnsigned(uint32_t(x));
                } else {
                    result.SetNumber(x);
                }
                if (!Store(variable, container, result))
                    return 0;
                stored++;
                position += width;
            }
            break;
        }
        }
        // Steps past the last variable this item used, also when the data was too short for it.
        next = next->next;
    }
    // Every variable after the last one taken is emptied.
    for (; next != nullptr; next = next->next) {
        KXVariable *variable;
        KXVariableValue *container;
        if (!TakeVariable(next, w, kErrorDecodeData, &variable, &container))
            return 0;
        result.Clear();
        if (!Store(variable, container, result))
            return 0;
    }
    // The result is the number of values stored, without skipped stretches and emptied variables.
    w.SetUnsigned(stored);
    return 1;
}

}  // namespace

KXExpression *KXBinaryFunctionCreate(int16_t code)
{
    if (code == kFunctionBinaryEncode)
        return new (std::nothrow) KXBinaryEncode;
    if (code == kFunctionBinaryDecode)
        return new (std::nothrow) KXBinaryDecode;
    // Null also results when memory runs out, so it does not by itself mean an unknown code.
    return nullptr;
}
