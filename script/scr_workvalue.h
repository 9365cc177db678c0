// The interpreter's working value register, and the context of one
// evaluation. Every expression evaluates into one, every command reads its
// operands from one, and every service that hands text or numbers back to
// scripts writes into one. Besides the value it carries the running object,
// parent-script use, handler list and handler, and the handler's local
// properties that shape conversions: numberFormat, centuryCutoff,
// convertOctals, caseSensitive, wholeMatches, useSystemDate, useUnicode and
// the four chunk delimiters.
//
// The value is empty, text, a number, text and number, or an array. Text may
// be owned (in the own buffer) or borrowed (a variable's text, a name, a
// constant); anything that modifies text first makes it own. A number is
// formatted only when its text is asked for; text is parsed only when its
// number is asked for, and a value that holds both is never converted again.
#ifndef KX_SCRIPT_WORKVALUE_H
#define KX_SCRIPT_WORKVALUE_H

#include "foundation/fnd_color.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"

#include <cstdint>

class KXObject;
class KXParentScriptUse;
class KXHandlerList;
class KXHandler;
class KXVariableValue;
struct KXRectangle;
struct KXPoint;
class KXStream;

// Forms of a working value.
enum KXValueForm : uint32_t {
    KXformempty = 0,
    KXformtext = 1,
    KXformnumber = 2,
    KXformtextnumber = 3,
    KXformarray = 4,
};

// Delimiters written between appended pieces.
enum KXDelimiterKind {
    KXdelimiternone = 0,
    KXdelimiterspace = 1,
    KXdelimitercomma = 2,
    KXdelimiternul = 3,
    KXdelimiterlinefeed = 4,
    KXdelimitertab = 5,
};

// Shared constant texts that values point at without copying.
// KXnotext: the one empty text a value without text points at.
extern const char KXnotext[1];
extern const KXStringRef KXemptytext;
extern const KXStringRef KXtruetext;
extern const KXStringRef KXfalsetext;

// The number that stands for "no number" (literals whose source had none).
const double KXnonumber = 1.7976931348623157e308;

// Execution errors raised by this register.
enum : uint16_t {
    KXerrorbadindex = 620,
    KXerrorbaddelimiter = 621,
    KXerrornotanumber = 622,
};

class KXWorkValue {
public:
    KXWorkValue();
    KXWorkValue(KXObject *object, KXHandlerList *handlerList, KXHandler *handler);
    // Same context, settings and value, but no buffer and no array: its
    // text borrows the other value's storage until set or detached. Made
    // for every operand of every operator: kept inline.
    explicit KXWorkValue(const KXWorkValue &other)
    {
        CopyFields(other);
        sharedRun = 0;
        buffer = nullptr;
        bufferSize = 0;
        array = nullptr;
        arrayOwned = 0;
        if (form == KXformarray) {
            form = KXformempty;
            text = KXStringRef(KXnotext, 0);
        }
    }
    ~KXWorkValue()
    {
        if (buffer != nullptr)
            delete[] buffer;
        if (array != nullptr)
            FreeArray();
    }
    KXWorkValue &operator=(const KXWorkValue &) = delete;

    // Copies every field, buffer and array pointers included; the caller
    // then clears what must not be shared.
    void CopyFields(const KXWorkValue &other)
    {
        object = other.object;
        parentScriptUse = other.parentScriptUse;
        handlerList = other.handlerList;
        handler = other.handler;
        array = other.array;
        buffer = other.buffer;
        bufferSize = other.bufferSize;
        text = other.text;
        number = other.number;
        form = other.form;
        numberFormatWidth = other.numberFormatWidth;
        numberFormatMaxDecimals = other.numberFormatMaxDecimals;
        numberFormatMinDecimals = other.numberFormatMinDecimals;
        centuryCutoff = other.centuryCutoff;
        debugLine = other.debugLine;
        convertOctals = other.convertOctals;
        caseSensitive = other.caseSensitive;
        wholeMatches = other.wholeMatches;
        useSystemDate = other.useSystemDate;
        useUnicode = other.useUnicode;
        arrayOwned = other.arrayOwned;
        itemDelimiter = other.itemDelimiter;
        columnDelimiter = other.columnDelimiter;
        lineDelimiter = other.lineDelimiter;
        rowDelimiter = other.rowDelimiter;
    }

    // ---- text setters that copy (form text)
    // False, and the value unchanged, when memory runs out.
    bool CopyText(const char *bytes, uint32_t length);
    bool CopyBytes(const void *bytes, uint32_t length) { return CopyText(static_cast<const char *>(bytes), length); }
    bool CopyString(const KXStringRef &text) { return CopyText(text.data, text.length); }
    [[nodiscard]] bool CopyCString(const char *s);
    [[nodiscard]] bool AssignCString(const char *s) { return CopyCString(s); }
    [[nodiscard]] bool SetChar(char c);
    bool Format(const char *format, ...) KX_PRINTF_FORMAT(2, 3);

    // ---- text setters that point without copying (form text)
    void SetStaticText(const char *bytes, uint32_t length)
    {
        text = KXStringRef(length != 0 ? bytes : KXnotext, length);
        form = KXformtext;
    }
    void SetStaticString(const KXStringRef &text) { SetStaticText(text.data, text.length); }
    void SetStaticCString(const char *s);
    void SetName(const KXName *name) { SetStaticText(name->text, name->length); }
    void SetBoolean(bool value) { SetStaticString(value ? KXtruetext : KXfalsetext); }
    // The NUL-terminated contents of the own buffer.
    void SetFromBuffer();

    // ---- numbers
    // A plain number: formatted only when its text is needed.
    void SetNumber(double x)
    {
        number = x;
        form = KXformnumber;
    }
    // Number and its text at once (form text and number).
    void SetInteger(int32_t x);
    void SetUnsigned(uint32_t x);
    void SetInt64(int64_t x);
    void SetUint64(uint64_t x);
    // "%0*.*f" of width and decimals, trailing zeros trimmed down to the
    // minimum decimals when decimals is not 0.
    void SetFixed(double x, uint16_t width, uint16_t decimals, uint16_t minimumDecimals);

    // ---- geometry and colour text (form text)
    void SetPoint(int16_t x, int16_t y);
    // "left,top,right,bottom" of {x, y, width, height}.
    void SetRect(const KXRectangle &rectangle);
    void SetRect32(int32_t x, int32_t y, int32_t width, int32_t height);
    void SetRectangle(int32_t a, int32_t b, int32_t c, int32_t d);
    void SetRGB(uint8_t red, uint8_t green, uint8_t blue);
    void SetPackedRGB(uint32_t rgb) { SetRGB(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)); }
    // A colour given by 16-bit channels shows their high bytes.
    void SetColorRGB(uint16_t red, uint16_t green, uint16_t blue)
    {
        SetRGB(uint8_t(red >> 8), uint8_t(green >> 8), uint8_t(blue >> 8));
    }
    // A colour's name (copied) when it has one, else its channels; false
    // when memory runs out.
    [[nodiscard]] bool SetColor(const KXColor &color, const char *name)
    {
        if (name != nullptr)
            return CopyCString(name);
        SetColorRGB(color.red, color.green, color.blue);
        return true;
    }

    // ---- conversions and queries
    // Formats the number into the own buffer (form text and number); false
    // for the "no number" value.
    bool NumberToText();
    // Parses the text with convertOctals (empty text is 0); false and the
    // form unchanged when it is no number.
    bool TextToNumber();
    bool EnsureText();
    bool EnsureNumber();
    // The text, formatting a number-only value first.
    KXStringRef GetText();
    // As GetText, with the text made own; answers its first byte.
    const char *GrabText();
    bool IsEmpty() const;
    bool IsArray() const { return form == KXformarray; }
    // The own buffer with at least n bytes (old contents not kept when it
    // grows); the caller writes into it and sets the text.
    char *Reserve(uint32_t n);
    bool OwnsText() const;
    // The text made own and followed by a NUL (not counted in the length).
    const char *GetCString();
    // A retained name for the text (null when memory runs out).
    KXName *ToName();
    uint32_t GetRoundedUint32() const;
    int32_t GetRoundedInt32() const;
    uint16_t GetRoundedUint16() const;

    // ---- validating getters: a failure adds execution errors at the
    // node's position with the offending text and answers false.
    // The number as is; rounded half away from zero and truncated to 32
    // bits; rounded through 64 bits and cut to 16 or 32 bits.
    bool RequireReal(uint16_t line, uint16_t column, uint16_t code, double *out)
    {
        return RequireNumber(line, column, code, out);
    }
    bool RequireInt32(uint16_t line, uint16_t column, uint16_t code, int32_t *out)
    {
        return RequireNumber(line, column, code, out);
    }
    bool RequireUint16(uint16_t line, uint16_t column, uint16_t code, uint16_t *out)
    {
        return RequireNumber(line, column, code, out);
    }
    bool RequireUint32(uint16_t line, uint16_t column, uint16_t code, uint32_t *out)
    {
        return RequireNumber(line, column, code, out);
    }
    bool RequireBoolean(uint16_t line, uint16_t column, uint16_t code, uint8_t *out);

    // ---- local properties set from the value's own text
    bool SetItemDelimiter(uint16_t line, uint16_t column);
    bool SetColumnDelimiter(uint16_t line, uint16_t column);
    bool SetLineDelimiter(uint16_t line, uint16_t column);
    bool SetRowDelimiter(uint16_t line, uint16_t column);
    void SetNumberFormat();

    // ---- appending
    // The one append primitive: t after the delimiter of kind (none when
    // first is set). False (value unchanged) when memory runs out.
    bool Concat(const KXStringRef &t, int kind, bool first);
    bool ConcatString(const KXStringRef &t, int kind, bool first) { return Concat(t, kind, first); }
    // Concat of another value's text; a whole number is written straight
    // behind this text, without a text buffer of its own in the other value.
    bool ConcatValue(KXWorkValue &other, int kind, bool first);
    bool ConcatBytes(const char *bytes, uint32_t length, int kind, bool first)
    {
        return Concat(KXStringRef(bytes, length), kind, first);
    }
    bool ConcatCString(const char *s, int kind, bool first);
    bool ConcatName(const KXName *name, int kind, bool first)
    {
        return Concat(KXStringRef(name->text, name->length), kind, first);
    }
    bool ConcatInteger(int32_t x, int kind, bool first);
    bool ConcatUnsigned(uint32_t x, int kind, bool first);
    bool ConcatReal(double x, int kind, bool first);
    bool AppendString(const KXStringRef &t) { return Concat(t, KXdelimiternone, true); }
    bool AppendBytes(const char *bytes, uint32_t length) { return Concat(KXStringRef(bytes, length), 0, true); }
    bool AppendCString(const char *s) { return ConcatCString(s, KXdelimiternone, true); }
    bool AppendChar(char c) { return Concat(KXStringRef(&c, 1), KXdelimiternone, true); }
    bool AppendInteger(int32_t x) { return ConcatInteger(x, KXdelimiternone, true); }
    bool AppendUnsigned(uint32_t x) { return ConcatUnsigned(x, KXdelimiternone, true); }
    bool AppendNewLine() { return AppendChar('\n'); }
    bool AppendFormat(const char *format, ...) KX_PRINTF_FORMAT(2, 3);

    // ---- text editing (form text unless stated)
    // Narrows the text to [start, end) without copying.
    void Substring(uint32_t start, uint32_t end);
    void DropPrefix(uint32_t n);
    // Replaces [start, end) by n; n may lie in this value's own text.
    bool Replace(uint32_t start, uint32_t end, const KXStringRef &n);
    // Appends count copies of a byte; answers the first of them. The form
    // is not changed.
    char *AppendFill(char byte, uint32_t count);
    bool InsertFill(uint32_t offset, char byte, uint32_t count);
    void ReplaceChar(char from, char to);
    // Case conversion through the fixed Windows-1252 tables.
    void ToLower();
    void ToUpper();
    // CR LF and lone CR become LF, NUL becomes a space.
    void NormalizeLineEndings();
    // A CR before every LF.
    void ExpandLineEndings();
    // Makes the value independent of storage it does not own.
    void Detach();
    // Replaces a borrowed array by an owned deep copy.
    void OwnArray();
    // Takes a new[] block of length bytes as buffer and text.
    void AdoptBuffer(char *block, uint32_t length);
    // Empty text (not form empty); an owned array is freed.
    void Clear();
    void SetEmpty() { Clear(); }
    // Holds a stored array value, owned or borrowed (form array).
    void SetArray(KXVariableValue *value, bool owned);

    // ---- encodings: native text is Windows-1252
    // Converts the text between native or UTF-8 (native clear) and UTF-16
    // (toUnicode set: to UTF-16). The form is not changed. False, and the
    // value unchanged, when memory runs out.
    [[nodiscard]] bool ConvertEncoding(bool native, bool toUnicode);
    [[nodiscard]] bool NativeToUnicode() { return ConvertEncoding(true, true); }
    [[nodiscard]] bool UnicodeToNative() { return ConvertEncoding(true, false); }
    [[nodiscard]] bool Utf8ToNative();
    [[nodiscard]] bool NativeToUtf8();
    [[nodiscard]] bool ConvertUnicodeForm(bool isUnicode, bool wantUnicode);
    // Takes UTF-16 text as native only when it round-trips unchanged.
    bool TryUnicodeToNative();

    // ---- script text held in a value (defined with running text)
    // Evaluates the source's text as one expression in this value's
    // context, leaving the result in the source; this value's text is then
    // made its own. 1 done, 0 failed (the parser keeps its errors).
    int EvalText(KXWorkValue &source);
    // A reference to the variable of that name in the running handler, or
    // in the handler list without one; false when there is none.
    bool FindVariable(KXName *name, class KXVariableRef **out);

    // ---- fields
    KXObject *object;
    KXParentScriptUse *parentScriptUse;
    KXHandlerList *handlerList;
    KXHandler *handler;
    KXVariableValue *array;
    char *buffer;  // new[] block
    uint32_t bufferSize;
    KXStringRef text;
    double number;
    uint32_t form;
    uint16_t numberFormatWidth;
    uint16_t numberFormatMaxDecimals;
    uint16_t numberFormatMinDecimals;
    uint16_t centuryCutoff;
    uint16_t debugLine;
    uint8_t convertOctals;
    uint8_t caseSensitive;
    uint8_t wholeMatches;
    uint8_t useSystemDate;
    uint8_t useUnicode;
    uint8_t arrayOwned;
    // Set while a handler runs on this value as its caller's (a call of a
    // handler from its own body; see KXHandlerSharesCallerValue): a number
    // it returns stays here and in KXpendingresult instead of going to the
    // result variable. Never copied.
    uint8_t sharedRun;
    char itemDelimiter;
    char columnDelimiter;
    char lineDelimiter;
    char rowDelimiter;

private:
    void SetDefaults();
    // Takes converted text in place of the value's, keeping the form;
    // false, and the value unchanged, when memory runs out.
    bool TakeConverted(const char *bytes, size_t length);
    void FreeArray();
    // A new[] block of the growth rule for n bytes, or null.
    static char *NewBlock(uint32_t n, uint32_t *size);
    // Own buffer of at least minimum bytes, else a block of fallback.
    char *ReserveFixed(uint32_t minimum, uint32_t fallback);
    // Moves the text into the own buffer, keeping it; false on no memory.
    bool MakeOwn(uint32_t extra);
    bool SetDelimiter(char *delimiter, uint16_t line, uint16_t column);
    bool ParseForRequire(uint16_t line, uint16_t column, uint16_t code);
    // The validating getters of numbers: the value parsed (or the errors
    // added) once, then handed out in the caller's type.
    template <typename T> bool RequireNumber(uint16_t line, uint16_t column, uint16_t code, T *out)
    {
        if (!ParseForRequire(line, column, code))
            return false;
        StoreNumber(number, out);
        return true;
    }
    static void StoreNumber(double n, double *out);
    static void StoreNumber(double n, int32_t *out);
    static void StoreNumber(double n, uint16_t *out);
    static void StoreNumber(double n, uint32_t *out);
};

// The defaults of a new value; kept inline, as the constructor with a
// context that every handler run makes.
inline void KXWorkValue::SetDefaults()
{
    object = nullptr;
    parentScriptUse = nullptr;
    handlerList = nullptr;
    handler = nullptr;
    array = nullptr;
    buffer = nullptr;
    bufferSize = 0;
    text = KXStringRef(KXnotext, 0);
    number = 0;
    form = KXformempty;
    numberFormatWidth = 8;
    numberFormatMaxDecimals = 6;
    numberFormatMinDecimals = 0;
    centuryCutoff = 35;
    debugLine = 0;
    convertOctals = 0;
    caseSensitive = 0;
    wholeMatches = 0;
    useSystemDate = 0;
    useUnicode = 0;
    arrayOwned = 0;
    sharedRun = 0;
    itemDelimiter = ',';
    columnDelimiter = '\t';
    lineDelimiter = '\n';
    rowDelimiter = '\n';
}

inline KXWorkValue::KXWorkValue(KXObject *o, KXHandlerList *list, KXHandler *h)
{
    SetDefaults();
    object = o;
    handlerList = list;
    handler = h;
}

// Rounds half away from zero and truncates.
int32_t KXRoundToInt32(double x);

// The point list as text, one line "x,y" per point and an empty line for a
// break.
void KXPointsToText(const KXPoint *points, uint16_t count, KXWorkValue &value);
// The number-format picture of the three fields, such as "0.00##".
void KXNumberFormatToText(KXWorkValue &value, uint16_t width, uint16_t maximumDecimals,
                          uint16_t requiredDecimals);
// Everything from the stream's position to its end, as the value's text;
// KX_STREAM_DONE, or KX_STREAM_ERROR when memory runs out.
int KXStreamReadRest(KXStream *stream, KXWorkValue *value);

#endif
