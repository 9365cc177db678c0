// Text and data conversion functions: number bases, single characters and
// their codes, base64 and URL encoding, Mac Roman, UTF-16 in a language's
// encoding, case, length and number tests, gzip members and the encoded
// form of arrays. Most evaluate one argument and transform it in place.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"
#include "commands/cmd_textcodec.h"
#include "script/scr_textcodec.h"

#include "foundation/fnd_number.h"
#include "foundation/fnd_unicode.h"
#include "script/scr_chunk.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <zlib.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Function codes of this family.
enum : int16_t {
    // A code added here also needs a case in KXConversionFunctionCreate, which answers nullptr for
    // codes it does not list.
    kFunctionBaseConvert = 12,
    kFunctionBase64Decode = 13,
    kFunctionBase64Encode = 14,
    kFunctionByteToNum = 20,
    kFunctionCharToNum = 21,
    kFunctionCompress = 38,
    kFunctionDecompress = 45,
    kFunctionExtents = 62,
    kFunctionIsNumber = 92,
    kFunctionIsoToMac = 93,
    kFunctionLength = 97,
    kFunctionMacToIso = 107,
    kFunctionNumToChar = 139,
    kFunctionNumToByte = 140,
    kFunctionToLower = 223,
    kFunctionToUpper = 224,
    kFunctionUniDecode = 228,
    kFunctionUniEncode = 229,
    kFunctionUrlDecode = 230,
    kFunctionUrlEncode = 231,
    kFunctionArrayEncode = 244,
    kFunctionArrayDecode = 245,
};

// Parse and execution errors.
enum : uint16_t {
    kErrorBaseTarget = 39,
    // Used when the number does not evaluate, does not fit 64 bits, or its result cannot be
    // stored; an empty number or a bad digit gives kErrorBaseDigit instead.
    kErrorBaseNumber = 40,
    kErrorBaseSource = 41,
    kErrorBaseDigit = 42,
    kErrorCompress = 114,
    kErrorCompressFailed = 115,
    kErrorDecompress = 140,
    kErrorDecompressHeader = 141,
    kErrorDecompressData = 142,
    // Shared by KXUniDecode and KXUniEncode. The other parse codes stand as plain numbers in the
    // constructors or Parse calls.
    kParseUniCode = 432,
    kErrorUniDecodeLanguage = 608,
    kErrorUniDecodeText = 609,
    kErrorUniEncodeLanguage = 610,
    kErrorUniEncodeText = 611,
};

// A function of one argument that changes the argument's value into its
// result: the parse and evaluation errors and the change are the class's.
class KXOneValueFunction : public KXArgumentFunction {
public:
    KXOneValueFunction(uint16_t parseCode, uint16_t evalCode) : parseCode(parseCode), evalCode(evalCode) {}
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, parseCode); }
    // Argument and result share w: the argument is evaluated into it and Transform overwrites it.
    // When the argument fails, Transform does not run, so a Transform may rely on w holding an
    // evaluated value.
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, first, w, evalCode))
            return 0;
        return Transform(w);
    }

protected:
    // The result from the argument's value in w: 1, or 0 with an error.
    virtual int Transform(KXWorkValue &w) = 0;

    uint16_t parseCode;
    // Reported when the argument does not evaluate, and reused by many of the Transforms for their
    // own failures. Classes that tell the two apart pass a different code to KXFunctionFail.
    uint16_t evalCode;
};

// ---- base64 and URL encoding ------------------------------------------------

class KXBase64DecodeFunction : public KXOneValueFunction {
public:
    // The first number is the parse error, the second the evaluation error; the constructors below
    // keep this order.
    KXBase64DecodeFunction() : KXOneValueFunction(25, 37) {}
    int Transform(KXWorkValue &w) override { return KXBase64Decode(w) ? 1 : KXFunctionFail(*this, evalCode); }
};

class KXBase64EncodeFunction : public KXOneValueFunction {
public:
    KXBase64EncodeFunction() : KXOneValueFunction(26, 38) {}
    int Transform(KXWorkValue &w) override { return KXBase64Encode(w) ? 1 : KXFunctionFail(*this, evalCode); }
};

class KXUrlDecode : public KXOneValueFunction {
public:
    KXUrlDecode() : KXOneValueFunction(437, 614) {}
    int Transform(KXWorkValue &w) override { return KXURLDecode(w) ? 1 : KXFunctionFail(*this, evalCode); }
};

class KXUrlEncode : public KXOneValueFunction {
public:
    KXUrlEncode() : KXOneValueFunction(438, 615) {}
    int Transform(KXWorkValue &w) override { return KXURLEncode(w) ? 1 : KXFunctionFail(*this, evalCode); }
};

// ---- characters and their codes ----------------------------------------------

// The low 16 bits of a whole number, also for numbers beyond any integer
// type (NaN gives 0).
uint32_t LowBits16(double whole)
{
    // Infinity gives 0 as well. The test must come first, because fmod of an infinity is NaN and
    // converting NaN to an integer is undefined.
    if (std::isnan(whole) || std::isinf(whole))
        return 0;
    // fmod keeps the sign of its first operand, so a negative remainder is moved up into 0 to
    // 65535: 65537 gives 1, and -1 gives -1 + 65536 = 65535.
    double m = std::fmod(whole, 65536.0);
    if (m < 0)
        m += 65536.0;
    return uint32_t(m) & 0xFFFF;
}

class KXByteToNum : public KXOneValueFunction {
public:
    KXByteToNum() : KXOneValueFunction(475, 667) {}
    int Transform(KXWorkValue &w) override
    {
        KXStringRef text = w.GetText();
        // Exactly one byte is required: an array, an empty text or a longer one is an error,
        // whereas KXCharToNum clears w for an empty text and ignores what follows the first
        // character.
        if (w.IsArray() || text.length != 1)
            return KXFunctionFail(*this, evalCode);
        // The cast keeps bytes above 127 positive where char is signed: byte E9 gives 233, not
        // -23.
        w.SetInteger(uint8_t(text.data[0]));
        return 1;
    }
};

class KXCharToNum : public KXOneValueFunction {
public:
    KXCharToNum() : KXOneValueFunction(31, 59) {}
    int Transform(KXWorkValue &w) override
    {
        KXStringRef text = w.GetText();
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text.data);
        // A text too short to hold one character, which in Unicode means fewer than two bytes,
        // gives an empty result and no error.
        if (text.length == 0 || (w.useUnicode && text.length < 2))
            w.Clear();
        else if (w.useUnicode)
            w.SetInteger(bytes[0] | bytes[1] << 8);
        else
            w.SetInteger(bytes[0]);
        return 1;
    }
};

class KXNumToByte : public KXOneValueFunction {
public:
    KXNumToByte() : KXOneValueFunction(474, 668) {}
    int Transform(KXWorkValue &w) override
    {
        double x;
        if (!KXFunctionNumberGet(w, &x))
            return KXFunctionFail(*this, evalCode);
        // Negatives give 0, the rest rounds half up.
        uint32_t code = x < 0 ? 0 : LowBits16(std::floor(x + 0.5));
        // Only the low 8 bits count, so 256 gives byte 0 and 257.4 rounds to 257 and gives byte 1.
        // The result is one byte even when w.useUnicode is set, unlike KXNumToChar.
        if (!w.SetChar(char(code & 0xFF)))
            return KXFunctionFail(*this, evalCode);
        return 1;
    }
};

class KXNumToChar : public KXOneValueFunction {
public:
    KXNumToChar() : KXOneValueFunction(257, 341) {}
    int Transform(KXWorkValue &w) override
    {
        double x;
        if (!KXFunctionNumberGet(w, &x))
            return KXFunctionFail(*this, evalCode);
        // Rounded half away from zero.
        uint32_t code = LowBits16(x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5));
        // Outside Unicode the code wraps at 256: 300 gives byte 44, and -1 becomes 65535 and gives
        // byte 255.
        if (!w.useUnicode) {
            if (!w.SetChar(char(code & 0xFF)))
                return KXFunctionFail(*this, evalCode);
            return 1;
        }
        // One UTF-16 unit, low byte first: 300 is 0x012C and gives bytes 2C 01. LowBits16 keeps
        // the code within 16 bits, so two bytes hold it whole.
        char unit[2] = {char(code & 0xFF), char(code >> 8)};
        if (!w.CopyText(unit, 2))
            return KXFunctionFail(*this, evalCode);
        return 1;
    }
};

// ---- case, length, tests and character sets ---------------------------------

class KXToLower : public KXOneValueFunction {
public:
    KXToLower() : KXOneValueFunction(420, 597) {}
    int Transform(KXWorkValue &w) override
    {
        w.ToLower();
        return 1;
    }
};

class KXToUpper : public KXOneValueFunction {
public:
    KXToUpper() : KXOneValueFunction(422, 599) {}
    int Transform(KXWorkValue &w) override
    {
        w.ToUpper();
        return 1;
    }
};

class KXLength : public KXOneValueFunction {
public:
    KXLength() : KXOneValueFunction(213, 281) {}
    // Overrides Eval and not just Transform, because the shortcut must be tried before the
    // argument is evaluated into w.
    int Eval(KXWorkValue &w) override
    {
        // A line or item of a variable ("the length of line k of v") is
        // measured where the variable's line index finds it, without
        // taking its text.
        if (!argumentLearnt) {
            // The cast gives null for an argument that is not a chunk, and such arguments take the
            // ordinary path every time.
            chunkArgument = dynamic_cast<KXChunk *>(first);
            argumentLearnt = true;
        }
        uint32_t length;
        // A false answer is no error here: evaluation falls through to the base class, which
        // evaluates the argument and measures its text.
        if (chunkArgument != nullptr && chunkArgument->IndexedLength(w, &length)) {
            w.SetUnsigned(length);
            return 1;
        }
        return KXOneValueFunction::Eval(w);
    }
    int Transform(KXWorkValue &w) override
    {
        // Counts bytes, not characters: a text of three UTF-16 units measures 6.
        w.SetUnsigned(w.GetText().length);
        return 1;
    }

private:
    // The argument when it is a chunk, found at the first evaluation (the
    // tree does not change once built).
    KXChunk *chunkArgument = nullptr;
    // Kept apart from the pointer because a null chunkArgument is a valid finding. Without this
    // flag the cast would be repeated at each evaluation of an argument that is not a chunk.
    bool argumentLearnt = false;
};

class KXIsNumber : public KXOneValueFunction {
public:
    KXIsNumber() : KXOneValueFunction(207, 273) {}
    int Transform(KXWorkValue &w) override
    {
        double x;
        // An array is answered false without looking at its text. The parsed number in x is
        // dropped, as only the success of the conversion matters, and text that is no number gives
        // false and not an error.
        bool number = !w.IsArray() && KXTextToDouble(w.GetText(), false, &x);
        w.SetBoolean(number);
        return 1;
    }
};

// Translates the value's bytes in place between Windows-1252 and Mac Roman.
class KXMacRomanFunction : public KXOneValueFunction {
public:
    KXMacRomanFunction(uint16_t parseCode, uint16_t evalCode, bool toMac)
        : KXOneValueFunction(parseCode, evalCode), toMac(toMac)
    {
    }
    int Transform(KXWorkValue &w) override
    {
        KXStringRef text = w.GetText();
        // The text is first copied into w.buffer, because the translation writes over the bytes
        // where they lie. It handles the buffer by its length and leaves that length unchanged.
        if (!w.CopyText(text.data, text.length))
            return KXFunctionFail(*this, evalCode);
        if (toMac)
            KXTextNativeToMacRoman(w.buffer, w.text.length);
        else
            KXTextMacRomanToNative(w.buffer, w.text.length);
        return 1;
    }

private:
    // True translates from the native set to Mac Roman, false the other way; the two subclasses
    // differ only in this and their error codes.
    bool toMac;
};

class KXIsoToMac : public KXMacRomanFunction {
public:
    KXIsoToMac() : KXMacRomanFunction(208, 274, true) {}
};

class KXMacToIso : public KXMacRomanFunction {
public:
    KXMacToIso() : KXMacRomanFunction(227, 296, false) {}
};

class KXExtents : public KXOneValueFunction {
public:
    KXExtents() : KXOneValueFunction(121, 197) {}
    int Transform(KXWorkValue &w) override
    {
        // A value that is no array, or an array value with nothing in it to list, gives an empty
        // result and no error.
        if (!w.IsArray() || w.array == nullptr || w.array->GetArray() == nullptr) {
            w.Clear();
            return 1;
        }
        // The listing replaces the array the value may own: list into a
        // copy of the context first.
        KXWorkValue list(w);
        // Drops the value that came along with the copy, so that the listing starts from empty.
        list.Clear();
        if (!w.array->GetArray()->ListExtents(list))
            return KXFunctionFail(*this, evalCode);
        KXStringRef text = list.GetText();
        // The text still belongs to list, which goes away at the return, so w needs its own copy.
        if (!w.CopyText(text.data, text.length))
            return KXFunctionFail(*this, evalCode);
        return 1;
    }
};

// The charset a language name selects: the evaluated name in w, or 0
// without a name. False when the name does not evaluate.
bool LanguageCharsetGet(const KXExpression &node, KXExpression *language, KXWorkValue &w, uint16_t code,
                        uint32_t *charset)
{
    *charset = KXcharsetansi;
    // Without a language argument w is left untouched and the default charset already stored above
    // stands.
    if (language == nullptr)
        return true;
    // The error is reported for the calling function's node and under its code, so decoding and
    // encoding keep separate language errors.
    if (!KXFunctionArgumentEval(node, language, w, code))
        return false;
    w.GetText();
    const char *name = w.GetCString();
    if (name == nullptr)
        return KXFunctionFail(node, code);
    *charset = KXCharsetFromName(name);
    return true;
}

class KXUniDecode : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOneOrTwo(t, article, kParseUniCode); }
    int Eval(KXWorkValue &w) override
    {
        uint32_t charset;
        // The language, the second argument, is evaluated before the text because both use w: the
        // charset is taken out as a number, and then the text may replace the name.
        if (!LanguageCharsetGet(*this, second, w, kErrorUniDecodeLanguage, &charset))
            return 0;
        if (!KXFunctionArgumentEval(*this, first, w, kErrorUniDecodeText))
            return 0;
        KXStringRef text = w.GetText();
        // The text is UTF-16 code units; an odd last byte is no unit.
        uint32_t units = text.length / 2;
        // The bytes are copied into a uint16_t array since a char pointer need not be aligned for
        // 16-bit reads. Five bytes give two units, and the extra element keeps the allocation from
        // being empty when there are none.
        uint16_t *source = new (std::nothrow) uint16_t[units + 1];
        if (source == nullptr)
            return KXFunctionFail(*this, kErrorUniDecodeText);
        memcpy(source, text.data, size_t(units) * 2);
        uint32_t size = 0;
        // The first call has no output buffer and only measures; the second, with the same source
        // and charset, fills a buffer of that size.
        KXTextFromUnicode(source, units * 2, nullptr, 0, &size, charset);
        char *out = new (std::nothrow) char[size + 1];
        if (out == nullptr) {
            delete[] source;
            return KXFunctionFail(*this, kErrorUniDecodeText);
        }
        uint32_t written = 0;
        KXTextFromUnicode(source, units * 2, out, size, &written, charset);
        delete[] source;
        // w takes over the buffer, so out must not be deleted here.
        w.AdoptBuffer(out, written);
        return 1;
    }
};

class KXUniEncode : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOneOrTwo(t, article, kParseUniCode); }
    int Eval(KXWorkValue &w) override
    {
        uint32_t charset;
        // The same order as in KXUniDecode: language first, then the text, which has to be what w
        // holds when the conversion starts.
        if (!LanguageCharsetGet(*this, second, w, kErrorUniEncodeLanguage, &charset))
            return 0;
        if (!KXFunctionArgumentEval(*this, first, w, kErrorUniEncodeText))
            return 0;
        KXStringRef text = w.GetText();
        uint32_t size = 0;
        KXTextToUnicode(text.data, text.length, nullptr, 0, &size, charset);
        // Sizes are in bytes while the array counts units: 6 bytes need 3 units, and one more is
        // allocated, so that an empty text still gets a buffer.
        uint16_t *out = new (std::nothrow) uint16_t[size / 2 + 1];
        if (out == nullptr)
            return KXFunctionFail(*this, kErrorUniEncodeText);
        uint32_t written = 0;
        KXTextToUnicode(text.data, text.length, out, size, &written, charset);
        // Converting is finished before w is overwritten, since text may point into w. The result
        // is copied, not adopted, so out is deleted whether or not the copy succeeds.
        bool copied = w.CopyText(reinterpret_cast<const char *>(out), written);
        delete[] out;
        return copied ? 1 : KXFunctionFail(*this, kErrorUniEncodeText);
    }
};

// ---- number bases ------------------------------------------------------------

// A base of 2 to 36 from w: the number rounded half up; false otherwise.
bool BaseGet(KXWorkValue &w, uint32_t *base)
{
    double x;
    // The range is tested before rounding, so 1.9 and 36.4 are refused while 2.5 becomes 3.
    // Written as a negated test, it also refuses NaN. Callers rely on 2 to 36: it rules out
    // division by zero and keeps digits inside the 36-character table.
    if (!KXFunctionNumberGet(w, &x) || !(x >= 2 && x <= 36))
        return false;
    *base = uint32_t(std::floor(x + 0.5));
    return true;
}

// "baseconvert(number, source base, target base)". The number is read into
// 64 bits; one that does not fit is refused rather than wrapped.
class KXBaseConvert : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool) override { return ParseThree(t, 27); }
    int Eval(KXWorkValue &w) override
    {
        uint32_t target;
        uint32_t source;
        // The arguments are evaluated last to first. All three go through w, and each base is
        // taken out as a number before the next evaluation, which leaves the number's text in w
        // for the digit loop.
        if (!KXFunctionArgumentEval(*this, third, w, kErrorBaseTarget))
            return 0;
        if (!BaseGet(w, &target))
            return KXFunctionFail(*this, kErrorBaseTarget);
        if (!KXFunctionArgumentEval(*this, second, w, kErrorBaseSource))
            return 0;
        if (!BaseGet(w, &source))
            return KXFunctionFail(*this, kErrorBaseSource);
        if (!KXFunctionArgumentEval(*this, first, w, kErrorBaseNumber))
            return 0;
        KXStringRef text = w.GetText();
        if (text.length == 0)
            return KXFunctionFail(*this, kErrorBaseDigit);
        uint32_t i = 0;
        bool negative = false;
        if (text.data[0] == '+' || text.data[0] == '-') {
            negative = text.data[0] == '-';
            i = 1;
        }
        uint64_t value = 0;
        for (; i < text.length; i++) {
            // The cast to uint8_t is needed because toupper is undefined for negative values other
            // than EOF. Upper-casing makes "ff" and "FF" equal.
            int c = toupper(uint8_t(text.data[i]));
            uint32_t digit;
            if (c >= '0' && c <= '9')
                digit = uint32_t(c - '0');
            else if (c >= 'A')
                digit = uint32_t(c - 'A' + 10);
            else
                return KXFunctionFailText(*this, kErrorBaseDigit, text);
            // This also stops characters beyond Z, which the branch above turns into 36 or more:
            // '[' gives 36, and no source base is larger than that.
            if (digit >= source)
                return KXFunctionFailText(*this, kErrorBaseDigit, text);
            // Tests for overflow before it happens, by dividing instead of multiplying. In base 10
            // with value 1844674407370955161, a digit 5 gives a limit of 1844674407370955161 and
            // passes, while a digit 6 lowers the limit to 1844674407370955160 and is refused.
            if (value > (UINT64_MAX - digit) / source)
                return KXFunctionFailText(*this, kErrorBaseNumber, text);
            value = value * source + digit;
        }
        // The longest result is 64 binary digits and a sign, 65 characters.
        char digits[72];
        size_t n = sizeof digits;
        // Digits come out lowest first, so the array is filled from its end. Testing after the
        // first step makes a value of zero print "0". For "-1010" from base 2 to 16, value 10
        // gives "A" and the sign makes it "-A".
        do {
            digits[--n] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % target];
            value /= target;
        } while (value != 0);
        if (negative)
            digits[--n] = '-';
        if (!w.CopyText(digits + n, uint32_t(sizeof digits - n)))
            return KXFunctionFail(*this, kErrorBaseNumber);
        return 1;
    }
};

// ---- gzip members ------------------------------------------------------------

// "compress": the bytes as one gzip member with no name, comment or extra
// field.
class KXCompress : public KXOneValueFunction {
public:
    KXCompress() : KXOneValueFunction(54, kErrorCompress) {}
    int Transform(KXWorkValue &w) override
    {
        KXStringRef text = w.GetText();
        char *out = nullptr;
        uint32_t length = 0;
        // Has its own error, so that a failed compression can be told from an argument that did
        // not evaluate, which gives kErrorCompress.
        if (!KXGzipCompress(reinterpret_cast<const uint8_t *>(text.data), text.length, &out, &length))
            return KXFunctionFail(*this, kErrorCompressFailed);
        // text may point into w and must not be used once w has taken the new buffer.
        w.AdoptBuffer(out, length);
        return 1;
    }
};

// "decompress": the data of a gzip member. The output grows while it is
// inflated (the size the trailer records is checked, never trusted for an
// allocation), and the data's CRC and size must match the trailer.
class KXDecompress : public KXOneValueFunction {
public:
    KXDecompress() : KXOneValueFunction(74, kErrorDecompress) {}
    int Transform(KXWorkValue &w) override
    {
        KXStringRef text = w.GetText();
        char *out = nullptr;
        uint32_t length = 0;
        int status = KXGzipDecompress(reinterpret_cast<const uint8_t *>(text.data), text.length, &out, &length);
        // A bad header has its own error; each other status apart from KXgzipdone is reported as
        // bad data.
        if (status == KXgzipbadheader)
            return KXFunctionFail(*this, kErrorDecompressHeader);
        if (status != KXgzipdone)
            return KXFunctionFail(*this, kErrorDecompressData);
        w.AdoptBuffer(out, length);
        return 1;
    }
};

// ---- arrays ------------------------------------------------------------------

class KXArrayDecode : public KXOneValueFunction {
public:
    KXArrayDecode() : KXOneValueFunction(476, 671) {}
    int Transform(KXWorkValue &w) override
    {
        // Allocated on the heap because w keeps it on success; the two other ways out after this
        // must delete it.
        KXVariableValue *value = new (std::nothrow) KXVariableValue;
        if (value == nullptr)
            return KXFunctionFail(*this, 672);
        if (!value->Decode(w.GetText())) {
            delete value;
            return KXFunctionFail(*this, 672);
        }
        // Data that decodes to something other than an array gives an empty result, not an error.
        if (!value->IsArray()) {
            delete value;
            w.Clear();
            return 1;
        }
        // Passing true hands the value over to w, hence no delete on this path.
        w.SetArray(value, true);
        return 1;
    }
};

class KXArrayEncode : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOneOrTwo(t, article, 477); }
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, first, w, 669))
            return 0;
        // Stands in when the argument is no array, so such a value is encoded as an empty one and
        // not refused. It is declared at this level because value may point to it until Encode
        // returns.
        KXVariableValue empty;
        empty.Clear();
        const KXVariableValue *value = &empty;
        if (w.IsArray() && w.array != nullptr)
            value = w.array;
        char *bytes = nullptr;
        uint32_t length = 0;
        if (!value->Encode(&bytes, &length))
            return KXFunctionFail(*this, 670);
        bool copied = w.CopyText(bytes, length);
        // The encoded bytes are released through KXMemoryDeallocate, not delete[], and before the
        // result is checked, so that a failed copy frees them too.
        KXMemoryDeallocate(bytes);
        return copied ? 1 : KXFunctionFail(*this, 670);
    }
};

}  // namespace

KXExpression *KXConversionFunctionCreate(int16_t code)
{
    // Each call makes a new node. A null result means either a code outside this family or a
    // failed allocation, and the caller cannot tell which from the pointer.
    switch (code) {
    case kFunctionBaseConvert: return new (std::nothrow) KXBaseConvert;
    case kFunctionBase64Decode: return new (std::nothrow) KXBase64DecodeFunction;
    case kFunctionBase64Encode: return new (std::nothrow) KXBase64EncodeFunction;
    case kFunctionByteToNum: return new (std::nothrow) KXByteToNum;
    case kFunctionCharToNum: return new (std::nothrow) KXCharToNum;
    case kFunctionCompress: return new (std::nothrow) KXCompress;
    case kFunctionDecompress: return new (std::nothrow) KXDecompress;
    case kFunctionExtents: return new (std::nothrow) KXExtents;
    case kFunctionIsNumber: return new (std::nothrow) KXIsNumber;
    case kFunctionIsoToMac: return new (std::nothrow) KXIsoToMac;
    case kFunctionLength: return new (std::nothrow) KXLength;
    case kFunctionMacToIso: return new (std::nothrow) KXMacToIso;
    case kFunctionNumToChar: return new (std::nothrow) KXNumToChar;
    case kFunctionNumToByte: return new (std::nothrow) KXNumToByte;
    case kFunctionToLower: return new (std::nothrow) KXToLower;
    case kFunctionToUpper: return new (std::nothrow) KXToUpper;
    case kFunctionUniDecode: return new (std::nothrow) KXUniDecode;
    case kFunctionUniEncode: return new (std::nothrow) KXUniEncode;
    case kFunctionUrlDecode: return new (std::nothrow) KXUrlDecode;
    case kFunctionUrlEncode: return new (std::nothrow) KXUrlEncode;
    case kFunctionArrayEncode: return new (std::nothrow) KXArrayEncode;
    case kFunctionArrayDecode: return new (std::nothrow) KXArrayDecode;
    default: return nullptr;
    }
}
