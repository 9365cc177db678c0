/*
 * Lets scripts call handlers in a loaded native library, and lets that library call back into the
 * engine through a table of C functions. Prepare must come before listing or calling handlers,
 * since it reads the library's description and counts its handler table; Initialize hands over the
 * callback table. Handle turns script parameters into variable handles, runs one handler and moves
 * its outcome into KXresult or the error list. A handle is the address of a KXVariableValue, lying
 * either in engine storage or in a Record, and s_records tells the two apart. Conversions without
 * explicit options follow the calling script's settings through Context.
 */
#include "services/svc_describeexternal.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"
#include "foundation/fnd_names.h"
#include "objects/obj_chunkobject.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_externalcontext.h"
#include "services/svc_notify.h"
#include "services/svc_system.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// A handler array without its end entry is cut here rather than read past.
constexpr uint32_t kHandlersMaximum = 65536;
// Ten times the spacing of doubles at 1, and an absolute margin. 3.0000000000000004 is off by
// about 4.4e-16 and passes as 3. From 16 upwards neighbouring doubles lie further apart than this
// margin, so there only exact whole numbers pass.
constexpr double kIntegerTolerance = 2.220446049250313e-15;
// PropertyId accepts a keyword entry only if it has this type; a word that is some other kind of
// keyword is then handled as a custom property name.
constexpr uint32_t kPropertyKeywordType = 22;
// Property ids from here up go through SetArrayProp and GetArrayProp, which take a key; lower ids
// go through SetProp and GetProp.
constexpr uint32_t kFirstArrayProperty = 642;
// ObjectUpdate casts an object to KXControl when its type number is at least this, so the value
// must stay in step with the numbering of object types.
constexpr uint32_t kFirstControlType = 47;

// ---- variable records ---------------------------------------------------------------

enum : uint8_t {
    // Flag bits for Record. Retain and release act only on kExternal records; a kTransient one is
    // freed by Handle when the call that made it ends, whatever the library did with its count.
    kTransient = 1,
    kExternal = 2,
};

// A value made by the interface: transient ones for one handler call,
// external ones made by the library and counted. The value comes first, so
// the record's address is its handle.
struct Record {
    // Must remain the first member, and Record must gain no virtual functions: RecordOf casts the
    // address of this value straight back to the record.
    KXVariableValue value;
    uint8_t flags = 0;
    // Starts at 1 for the creator. VariableRelease frees an external record when this reaches 0;
    // for transient records the count is not consulted.
    uint32_t references = 0;
};

// Every record alive, so that a handle can be told from engine storage.
std::unordered_set<const void *> s_records;

KXVariableValue *Value(KXExternalVariableRef handle)
{
    // Works for records and engine variables alike, because both kinds of handle are plain
    // addresses of a KXVariableValue. Nothing is checked here, so callers test for null first.
    return reinterpret_cast<KXVariableValue *>(handle);
}

KXExternalVariableRef HandleOf(KXVariableValue *value)
{
    return reinterpret_cast<KXExternalVariableRef>(value);
}

Record *RecordOf(KXExternalVariableRef handle)
{
    // Null means the handle refers to engine storage, such as a script variable, an array element
    // or KXresult. The lookup compares addresses only and does not read through the handle, so the
    // cast below happens only for addresses known to be records.
    if (s_records.count(handle) == 0)
        return nullptr;
    return reinterpret_cast<Record *>(handle);
}

Record *RecordMake(uint8_t flags)
{
    Record *record = new (std::nothrow) Record;
    if (record == nullptr)
        return nullptr;
    // The set can need memory to grow. If that fails the record is deleted again, because a record
    // missing from s_records would be taken for engine storage and could not be released.
    if (!KXMemoryTry([&] { s_records.insert(record); })) {
        delete record;
        return nullptr;
    }
    record->flags = flags;
    record->references = 1;
    return record;
}

void RecordFree(Record *record)
{
    // Leaves the set first, so that s_records holds only addresses of live records; a later
    // allocation may reuse this address for something else.
    s_records.erase(record);
    delete record;
}

// ---- options ----------------------------------------------------------------------------

// Conversions follow the caller's settings; without a calling script, the
// defaults.
KXWorkValue &Context()
{
    // One shared default value serves all calls made while no script is calling. Callers that want
    // to write to a working value copy this one, as NumberText and ContextEvaluate do.
    static KXWorkValue defaults;
    KXWorkValue *caller = KXExternalCallerContext();
    return caller != nullptr ? *caller : defaults;
}

uint32_t TypeOf(uint32_t options)
{
    // The low four bits of the options select the value type; the higher bits carry number format
    // (26 and 27), octal (28 and 29) and case (30 and 31) choices.
    return options & 0x0F;
}

bool OctalsOf(uint32_t options)
{
    // 0 follows the calling script, 1 turns octal reading on, and 2 or 3 turn it off. For example
    // options 0x10000000 shifted right by 28 give 1, so "010" is read as 8.
    switch ((options >> 28) & 3) {
    case 0:
        return Context().convertOctals != 0;
    case 1:
        return true;
    default:
        return false;
    }
}

// 0 case-sensitive, 1 caseless, -1 an invalid choice.
int CaseOf(uint32_t options)
{
    // The answer is turned round from the stored setting: a caseSensitive caller gives 0. Options
    // 0x80000000 shifted right by 30 give 2 and so 1, caseless; 0xC0000000 gives 3, which is
    // refused with -1.
    switch ((options >> 30) & 3) {
    case 0:
        return Context().caseSensitive != 0 ? 0 : 1;
    case 1:
        return 0;
    case 2:
        return 1;
    default:
        return -1;
    }
}

std::string NumberText(double number, uint32_t options)
{
    // Indexed by the two format bits. Entry 0 is null because choice 0 is handled by a working
    // value instead and returns before the table is used; 0x0C000000 shifted right by 26 gives 3,
    // which is "%0.16g".
    const char *formats[] = {nullptr, "%f", "%e", "%0.16g"};
    uint32_t choice = (options >> 26) & 3;
    if (choice == 0) {
        // A copy of the context, so the number is formatted under the caller's settings without
        // overwriting the caller's own working value. The text is copied into the string before
        // this local value goes away.
        KXWorkValue value(Context());
        value.SetNumber(number);
        KXStringRef text = value.GetText();
        return std::string(text.data, text.length);
    }
    // The longest output is "%f" of the largest double: a sign, 309 digits, the point and 6
    // decimals, 317 characters, which fits with room to spare.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, formats[choice], number);
    return buffer;
}

// ---- conversion rules -------------------------------------------------------------------

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int BooleanRule(const KXStringRef &text, uint8_t *out)
{
    // The length is compared first, so "truest" is not accepted for its first four letters and a
    // shorter text is not read past its end. Blanks around the word are not skipped, unlike in the
    // number rules.
    if (text.length == 4 && KXCStringIsEqualPrefixCaseless(text.data, "true", 4)) {
        *out = 1;
        return KX_ERROR_NONE;
    }
    if (text.length == 5 && KXCStringIsEqualPrefixCaseless(text.data, "false", 5)) {
        *out = 0;
        return KX_ERROR_NONE;
    }
    return KX_ERROR_NOT_A_BOOLEAN;
}

// Reads the text as an integer magnitude and sign.
int IntegerScan(const KXStringRef &text, bool octals, bool *negative, uint64_t *magnitude)
{
    const char *p = text.data, *end = text.data + text.length;
    while (p < end && IsBlank(*p))
        p++;
    if (p == end)
        return KX_ERROR_NOT_A_NUMBER;
    *negative = false;
    // The sign is taken before the base is chosen, so " -0x1F " scans as negative with magnitude
    // 31. A sign with nothing after it is not a number.
    if (*p == '+' || *p == '-')
        *negative = *p++ == '-';
    if (p == end)
        return KX_ERROR_NOT_A_NUMBER;
    uint64_t value = 0;
    bool digits = false, overflow = false;
    // Adds one digit. The overflow flag stays set once the value passes 32 bits, so even a text
    // long enough to wrap the 64-bit value is still reported. Scanning goes on, because a
    // malformed tail takes precedence over overflow.
    auto add = [&](unsigned base, unsigned digit) {
        value = value * base + digit;
        digits = true;
        if (value > 0xFFFFFFFFull)
            overflow = true;
    };
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        while (p < end && std::isxdigit(static_cast<unsigned char>(*p))) {
            char c = *p++;
            // Setting bit 0x20 turns an upper-case letter into lower case: 'F' becomes 'f', which
            // is 5 after 'a', giving 15. A bare "0x" adds no digit and is refused at the end.
            add(16, unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10));
        }
    } else if (octals && *p == '0') {
        p++;
        // The leading zero is itself a digit, so "0" alone is valid. With "08" the loop stops at
        // the 8, the end is not reached, and the text is not a number.
        digits = true;
        while (p < end && *p >= '0' && *p <= '7')
            add(8, unsigned(*p++ - '0'));
    } else {
        while (p < end && *p >= '0' && *p <= '9')
            add(10, unsigned(*p++ - '0'));
        // A fraction is allowed if it is all zeros: "12.00" gives 12, while "12.50" fails at the 5
        // as not an integer. "5." and ".0" are accepted because one side of the point has digits;
        // "." alone is not a number.
        if (p < end && *p == '.') {
            p++;
            bool fraction = false;
            while (p < end && *p >= '0' && *p <= '9') {
                if (*p++ != '0')
                    return KX_ERROR_NOT_AN_INTEGER;
                fraction = true;
            }
            if (!digits && !fraction)
                return KX_ERROR_NOT_A_NUMBER;
            digits = true;
        }
    }
    while (p < end && IsBlank(*p))
        p++;
    // Whatever follows the number and its trailing blanks makes the whole text invalid, so "12
    // apples" does not read as 12.
    if (!digits || p != end)
        return KX_ERROR_NOT_A_NUMBER;
    if (overflow)
        return KX_ERROR_NUMERIC_OVERFLOW;
    *magnitude = value;
    return KX_ERROR_NONE;
}

// Range checks of a signed (type 2) or unsigned (type 3) result.
int IntegerRange(bool negative, uint64_t magnitude, uint32_t type, void *out)
{
    if (type == KX_VALUE_INTEGER) {
        // The negative side reaches one further: "-2147483648" has magnitude 2147483648 and is
        // accepted, while the same digits without the sign overflow. The negation below is done in
        // 64 bits so that this magnitude can be negated at all.
        if ((negative && magnitude > 2147483648ull) || (!negative && magnitude > 2147483647ull))
            return KX_ERROR_NUMERIC_OVERFLOW;
        *static_cast<int32_t *>(out) = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
        return KX_ERROR_NONE;
    }
    if (negative && magnitude != 0)
        return KX_ERROR_NUMERIC_OVERFLOW;
    if (negative)
        return KX_ERROR_NUMERIC_OVERFLOW;
    *static_cast<uint32_t *>(out) = uint32_t(magnitude);
    return KX_ERROR_NONE;
}

int IntegerRule(const KXStringRef &text, bool octals, uint32_t type, void *out)
{
    bool negative;
    uint64_t magnitude;
    int error = IntegerScan(text, octals, &negative, &magnitude);
    return error != KX_ERROR_NONE ? error : IntegerRange(negative, magnitude, type, out);
}

int RealToInteger(double number, uint32_t type, void *out)
{
    // Infinity and NaN are stopped here, before floor and the cast to an integer, which have no
    // meaningful integer result for them.
    if (!std::isfinite(number))
        return KX_ERROR_NUMERIC_OVERFLOW;
    bool negative = number < 0;
    double magnitude = std::fabs(number);
    double whole = std::floor(magnitude);
    double fraction = magnitude - whole;
    // Splits the magnitude into whole and fraction and accepts a fraction close to 0 or to 1.
    // 2.9999999999999996 has fraction 0.9999999999999996, within the margin of 1, so whole goes
    // from 2 to 3; 2.5 is near neither and is not an integer.
    if (fraction >= kIntegerTolerance) {
        if (1.0 - fraction > kIntegerTolerance)
            return KX_ERROR_NOT_AN_INTEGER;
        whole += 1.0;
    }
    // Checked while still a double, since casting a double beyond the range of uint64_t is
    // undefined. The narrower limits of a signed result are left to IntegerRange.
    if (whole > 4294967295.0)
        return KX_ERROR_NUMERIC_OVERFLOW;
    return IntegerRange(negative, uint64_t(whole), type, out);
}

int RealRule(const KXStringRef &text, bool octals, double *out)
{
    const char *p = text.data, *end = text.data + text.length;
    while (p < end && IsBlank(*p))
        p++;
    const char *digits = p;
    if (digits < end && (*digits == '+' || *digits == '-'))
        digits++;
    bool hex = end - digits >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
    // Hex and octal forms are handed to IntegerScan from the start of the text, sign and blanks
    // included, so they share its 32-bit limit: "0x1FFFFFFFF" is an overflow here, although a
    // double could hold it. A lone "0" takes the decimal path.
    if (hex || (octals && digits < end && *digits == '0' && end - digits > 1)) {
        bool negative;
        uint64_t magnitude;
        int error = IntegerScan(text, octals, &negative, &magnitude);
        if (error != KX_ERROR_NONE)
            return error;
        *out = negative ? -double(magnitude) : double(magnitude);
        return KX_ERROR_NONE;
    }
    // strtod needs a terminated string and the text carries only a length, hence the copy. At most
    // 383 characters are kept, and anything beyond them is not looked at.
    std::string copy(p, size_t(end - p) < 383 ? size_t(end - p) : 383);
    if (copy.empty())
        return KX_ERROR_NOT_A_NUMBER;
    // Only decimal forms: the C reader would also take hex, inf and nan.
    for (char c : copy)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' ||
              c == '-' || IsBlank(c)))
            return KX_ERROR_NOT_A_NUMBER;
    char *stop;
    double value = std::strtod(copy.c_str(), &stop);
    // The character check lets through texts such as "e" or "+-", for which strtod consumes
    // nothing and leaves stop at the start. Text left after the number and its blanks is refused
    // too, so "1 2" fails while "1e5 " gives 100000.
    if (stop == copy.c_str())
        return KX_ERROR_NOT_A_NUMBER;
    while (*stop != '\0' && IsBlank(*stop))
        stop++;
    if (*stop != '\0')
        return KX_ERROR_NOT_A_NUMBER;
    *out = value;
    return KX_ERROR_NONE;
}

// The text of a typed key or appended value: every type but a real.
int TypedText(uint32_t options, void *pointer, std::string *text, bool allowreal)
{
    // For a variable, pointer is the address of a handle, not the handle. The text is copied out,
    // so it remains valid if the source is changed afterwards, even when a variable is appended to
    // itself. A source with neither text nor number, such as an array, gives empty text.
    switch (TypeOf(options)) {
    case KX_VALUE_VARIABLE: {
        KXVariableValue *other = Value(*static_cast<KXExternalVariableRef *>(pointer));
        if (other == nullptr)
            return KX_ERROR_NO_VARIABLE;
        if (other->HasText()) {
            KXStringRef t = other->GetText();
            text->assign(t.data, t.length);
        } else if (other->HasNumber()) {
            *text = NumberText(other->GetStoredNumber(), options);
        } else {
            text->clear();
        }
        return KX_ERROR_NONE;
    }
    case KX_VALUE_BOOLEAN:
        *text = *static_cast<uint8_t *>(pointer) != 0 ? "true" : "false";
        return KX_ERROR_NONE;
    case KX_VALUE_INTEGER:
        *text = std::to_string(*static_cast<int32_t *>(pointer));
        return KX_ERROR_NONE;
    case KX_VALUE_CARDINAL:
        *text = std::to_string(*static_cast<uint32_t *>(pointer));
        return KX_ERROR_NONE;
    case KX_VALUE_REAL:
        // Lookup and remove keys allow a real; appending does not and answers that there is no
        // such type.
        if (!allowreal)
            return KX_ERROR_NO_SUCH_TYPE;
        *text = NumberText(*static_cast<double *>(pointer), options);
        return KX_ERROR_NONE;
    case KX_VALUE_STRING: {
        const KXExternalCounted *counted = static_cast<const KXExternalCounted *>(pointer);
        // A null buffer is only acceptable with length 0, since the length is applied to the empty
        // literal as well.
        text->assign(counted->buffer != nullptr ? counted->buffer : "", counted->length);
        return KX_ERROR_NONE;
    }
    case KX_VALUE_CSTRING: {
        const char *cstring = *static_cast<const char *const *>(pointer);
        *text = cstring != nullptr ? cstring : "";
        return KX_ERROR_NONE;
    }
    default:
        return KX_ERROR_NO_SUCH_TYPE;
    }
}

// Makes the value text: a number formatted by the options, undefined empty.
int MakeText(KXVariableValue *value, uint32_t options)
{
    // Arrays are refused rather than replaced, so an append or edit cannot destroy their elements.
    // A number becomes text in the requested format: 5 with format choice 1 turns into "5.000000",
    // and appended text goes after that.
    if (value->IsArray())
        return KX_ERROR_DST_NOT_A_STRING;
    if (value->IsUndefined()) {
        value->Clear();
        return KX_ERROR_NONE;
    }
    if (!value->HasText()) {
        std::string text = NumberText(value->GetStoredNumber(), options);
        if (!value->AssignText(KXStringRef(text.data(), uint32_t(text.size()))))
            return KX_ERROR_OUT_OF_MEMORY;
    }
    return KX_ERROR_NONE;
}

// The checks most callbacks start with: a variable handle, then an output
// or value pointer.
int Checked(const void *variable, const void *pointer)
{
    if (variable == nullptr)
        return KX_ERROR_NO_VARIABLE;
    return pointer == nullptr ? KX_ERROR_NO_VALUE : KX_ERROR_NONE;
}

// ---- callbacks: variables ---------------------------------------------------------------

int VariableCreate(KXExternalVariableRef *out)
{
    if (out == nullptr)
        return KX_ERROR_NO_VALUE;
    // The record starts with one reference that belongs to the library, which gives it back with
    // VariableRelease.
    Record *record = RecordMake(kExternal);
    if (record == nullptr)
        return KX_ERROR_OUT_OF_MEMORY;
    *out = HandleOf(&record->value);
    return KX_ERROR_NONE;
}

int VariableRetain(KXExternalVariableRef variable)
{
    if (variable == nullptr)
        return KX_ERROR_NO_VARIABLE;
    // Handles to engine storage and transient records are accepted but not counted, so retaining
    // one does not lengthen its life. To keep such a value the library has to store it in a
    // variable of its own.
    Record *record = RecordOf(variable);
    if (record != nullptr && (record->flags & kExternal) != 0)
        record->references++;
    return KX_ERROR_NONE;
}

int VariableRelease(KXExternalVariableRef variable)
{
    if (variable == nullptr)
        return KX_ERROR_NO_VARIABLE;
    Record *record = RecordOf(variable);
    // The && chain decrements only external records, and the one whose count drops to 0 is freed
    // at once. Its handle must not be used afterwards: RecordOf would no longer know it and Value
    // would still dereference it.
    if (record != nullptr && (record->flags & kExternal) != 0 && --record->references == 0)
        RecordFree(record);
    return KX_ERROR_NONE;
}

int VariableQuery(KXExternalVariableRef variable, uint32_t selector, void *out)
{
    if (int error = Checked(variable, out))
        return error;
    KXVariableValue *value = Value(variable);
    Record *record = RecordOf(variable);
    // The selector also fixes the width written: one byte for the yes or no answers, 32 bits for
    // the kind (3) and the reference count (4). The count is 0 for variables that are not external
    // records.
    switch (selector) {
    case 1:
        *static_cast<uint8_t *>(out) = record != nullptr && (record->flags & kExternal) != 0;
        return KX_ERROR_NONE;
    case 2:
        *static_cast<uint8_t *>(out) = record != nullptr && (record->flags & kTransient) != 0;
        return KX_ERROR_NONE;
    case 3:
        *static_cast<uint32_t *>(out) = value->GetKind();
        return KX_ERROR_NONE;
    case 4:
        *static_cast<uint32_t *>(out) = record != nullptr && (record->flags & kExternal) != 0 ? record->references : 0;
        return KX_ERROR_NONE;
    case 5:
        *static_cast<uint8_t *>(out) = value->IsEmpty() || value->IsArray();
        return KX_ERROR_NONE;
    case 6:
        *static_cast<uint8_t *>(out) = value->IsArray() && value->GetArray()->IsSequence();
        return KX_ERROR_NONE;
    case 7:
        *static_cast<uint8_t *>(out) = value->IsEmpty();
        return KX_ERROR_NONE;
    default:
        return KX_ERROR_INVALID_VARIABLE_QUERY;
    }
}

int VariableClear(KXExternalVariableRef variable)
{
    if (variable == nullptr)
        return KX_ERROR_NO_VARIABLE;
    Value(variable)->Free();
    return KX_ERROR_NONE;
}

int VariableExchange(KXExternalVariableRef variable, KXExternalVariableRef other)
{
    if (variable == nullptr || other == nullptr)
        return KX_ERROR_NO_VARIABLE;
    Value(variable)->Exchange(*Value(other));
    return KX_ERROR_NONE;
}

int VariableStore(KXExternalVariableRef variable, uint32_t options, void *pointer)
{
    if (int error = Checked(variable, pointer))
        return error;
    KXVariableValue *value = Value(variable);
    switch (TypeOf(options)) {
    case KX_VALUE_VARIABLE: {
        // Here pointer is itself the handle, while VariableFetch and TypedText read the handle
        // through the pointer. Storing a variable into itself returns early and leaves it
        // unchanged.
        KXVariableValue *other = Value(static_cast<KXExternalVariableRef>(pointer));
        if (other == value)
            return KX_ERROR_NONE;
        return value->Assign(*other) ? KX_ERROR_NONE : KX_ERROR_OUT_OF_MEMORY;
    }
    case KX_VALUE_BOOLEAN:
        value->AssignStaticText(*static_cast<uint8_t *>(pointer) != 0 ? KXtruetext : KXfalsetext);
        return KX_ERROR_NONE;
    case KX_VALUE_INTEGER:
        value->AssignNumber(*static_cast<int32_t *>(pointer));
        return KX_ERROR_NONE;
    case KX_VALUE_CARDINAL:
        value->AssignNumber(*static_cast<uint32_t *>(pointer));
        return KX_ERROR_NONE;
    case KX_VALUE_REAL:
        value->AssignNumber(*static_cast<double *>(pointer));
        return KX_ERROR_NONE;
    case KX_VALUE_STRING:
    case KX_VALUE_CSTRING: {
        // The text is copied before the assignment, so a library may store back a pointer it
        // fetched from this same variable. The result of TypedText needs no check because these
        // two types cannot fail there.
        std::string text;
        TypedText(options, pointer, &text, false);
        return value->AssignText(KXStringRef(text.data(), uint32_t(text.size()))) ? KX_ERROR_NONE
                                                                                 : KX_ERROR_OUT_OF_MEMORY;
    }
    default:
        return KX_ERROR_NO_SUCH_TYPE;
    }
}

// The text rule of fetch types 5 and 6.
int FetchText(KXVariableValue *value, uint32_t options, void *out)
{
    if (value->IsUndefined() || value->IsArray())
        return KX_ERROR_NOT_A_STRING;
    if (!value->HasText()) {
        // The number is read before the assignment and stored again with the text, so the variable
        // keeps its numeric value while its text becomes available to point to.
        double number = value->GetStoredNumber();
        std::string text = NumberText(number, options);
        if (!value->AssignTextAndNumber(KXStringRef(text.data(), uint32_t(text.size())), number))
            return KX_ERROR_OUT_OF_MEMORY;
    }
    KXStringRef text = value->GetText();
    if (TypeOf(options) == KX_VALUE_STRING) {
        KXExternalCounted *counted = static_cast<KXExternalCounted *>(out);
        // The caller gets a pointer into the variable's own storage, not a copy, so it holds only
        // until the variable changes or is freed. The length must be used, as no terminator is
        // promised for this type.
        counted->buffer = text.data;
        counted->length = text.length;
        return KX_ERROR_NONE;
    }
    // A C string ends at its first null byte, so text with one inside would be silently cut; it is
    // refused and remains fetchable as a counted string.
    if (text.length > 0 && std::memchr(text.data, '\0', text.length) != nullptr)
        return KX_ERROR_NOT_A_C_STRING;
    // Adding the terminator may need more memory and so may move the text, which is why GetText is
    // called again for the pointer handed out.
    if (!value->TerminateText())
        return KX_ERROR_OUT_OF_MEMORY;
    *static_cast<const char **>(out) = value->GetText().data;
    return KX_ERROR_NONE;
}

int VariableFetch(KXExternalVariableRef variable, uint32_t options, void *out)
{
    if (int error = Checked(variable, out))
        return error;
    KXVariableValue *value = Value(variable);
    uint32_t type = TypeOf(options);
    switch (type) {
    case KX_VALUE_VARIABLE: {
        // Copies into a variable the library already holds: out is the address of that handle and
        // is not changed. Fetching a variable into itself does nothing.
        KXVariableValue *target = Value(*static_cast<KXExternalVariableRef *>(out));
        if (target == nullptr)
            return KX_ERROR_NO_VARIABLE;
        if (target == value)
            return KX_ERROR_NONE;
        return target->Assign(*value) ? KX_ERROR_NONE : KX_ERROR_OUT_OF_MEMORY;
    }
    case KX_VALUE_BOOLEAN:
        // Only the words true and false count as booleans, so a value that holds just a number,
        // even 1 or 0, is not one.
        if (!value->HasText())
            return KX_ERROR_NOT_A_BOOLEAN;
        return BooleanRule(value->GetText(), static_cast<uint8_t *>(out));
    case KX_VALUE_INTEGER:
    case KX_VALUE_CARDINAL:
        // A stored number wins over text when the value has both, which avoids parsing again; the
        // octal option therefore matters only for values without a number.
        if (value->HasNumber())
            return RealToInteger(value->GetStoredNumber(), type, out);
        if (value->HasText())
            return IntegerRule(value->GetText(), OctalsOf(options), type, out);
        return KX_ERROR_NOT_A_NUMBER;
    case KX_VALUE_REAL:
        if (value->HasNumber()) {
            *static_cast<double *>(out) = value->GetStoredNumber();
            return KX_ERROR_NONE;
        }
        if (value->HasText())
            return RealRule(value->GetText(), OctalsOf(options), static_cast<double *>(out));
        return KX_ERROR_NOT_A_NUMBER;
    case KX_VALUE_STRING:
    case KX_VALUE_CSTRING:
        return FetchText(value, options, out);
    default:
        return KX_ERROR_NO_SUCH_TYPE;
    }
}

int VariableAppend(KXExternalVariableRef variable, uint32_t options, void *pointer)
{
    if (int error = Checked(variable, pointer))
        return error;
    KXVariableValue *value = Value(variable);
    // The destination becomes text before the appended value is read, so it stays converted even
    // if the type of that value is then refused.
    int error = MakeText(value, options);
    if (error != KX_ERROR_NONE)
        return error;
    std::string text;
    error = TypedText(options, pointer, &text, false);
    if (error != KX_ERROR_NONE)
        return error;
    return value->AppendString(KXStringRef(text.data(), uint32_t(text.size()))) ? KX_ERROR_NONE
                                                                               : KX_ERROR_OUT_OF_MEMORY;
}

int VariablePrepend(KXExternalVariableRef, uint32_t, void *)
{
    // Takes its place in the interface table but does no work; the variable is left untouched.
    return KX_ERROR_NOT_IMPLEMENTED;
}

int VariableEdit(KXExternalVariableRef variable, uint32_t options, uint32_t length, void **buffer,
                 uint32_t *textlength)
{
    if (variable == nullptr)
        return KX_ERROR_NO_VARIABLE;
    // Editing takes two calls. The first passes both buffer and textlength and gets writable
    // bytes; the second passes neither and gives the final length to commit. Passing just one of
    // the two fits neither step.
    if ((buffer == nullptr) != (textlength == nullptr))
        return KX_ERROR_NO_BUFFER;
    KXVariableValue *value = Value(variable);
    if (buffer != nullptr) {
        int error = MakeText(value, options);
        if (error != KX_ERROR_NONE)
            return error;
        char *bytes;
        // The bytes belong to the variable, so the library must finish writing and commit before
        // anything else changes that variable.
        if (!value->ReserveText(length, &bytes, textlength))
            return KX_ERROR_OUT_OF_MEMORY;
        *buffer = bytes;
        return KX_ERROR_NONE;
    }
    if (!value->HasText())
        return KX_ERROR_DST_NOT_A_STRING;
    return value->CommitText(length) ? KX_ERROR_NONE : KX_ERROR_INVALID_EDIT;
}

int VariableCountKeys(KXExternalVariableRef variable, uint32_t *count)
{
    if (int error = Checked(variable, count))
        return error;
    KXVariableValue *value = Value(variable);
    // An empty variable counts as an array with no keys, as it does in iteration and removal; any
    // other plain value is an error.
    if (value->IsArray()) {
        *count = value->GetArray()->count;
        return KX_ERROR_NONE;
    }
    if (value->IsEmpty()) {
        *count = 0;
        return KX_ERROR_NONE;
    }
    return KX_ERROR_NOT_AN_ARRAY;
}

// A key as the options ask for it.
int KeyConvert(const KXArrayElement *element, uint32_t options, void *out)
{
    KXStringRef key = element->GetKey();
    switch (TypeOf(options)) {
    case KX_VALUE_VARIABLE: {
        KXVariableValue *target = Value(*static_cast<KXExternalVariableRef *>(out));
        if (target == nullptr)
            return KX_ERROR_NO_VARIABLE;
        return target->AssignText(key) ? KX_ERROR_NONE : KX_ERROR_OUT_OF_MEMORY;
    }
    case KX_VALUE_BOOLEAN:
        return BooleanRule(key, static_cast<uint8_t *>(out));
    case KX_VALUE_INTEGER:
    case KX_VALUE_CARDINAL:
        return IntegerRule(key, OctalsOf(options), TypeOf(options), out);
    case KX_VALUE_REAL:
        return RealRule(key, OctalsOf(options), static_cast<double *>(out));
    case KX_VALUE_STRING: {
        KXExternalCounted *counted = static_cast<KXExternalCounted *>(out);
        // Counted and C string keys point into the array element itself and last only as long as
        // it does; the other types are converted into the caller's storage.
        counted->buffer = key.data;
        counted->length = key.length;
        return KX_ERROR_NONE;
    }
    case KX_VALUE_CSTRING:
        *static_cast<const char **>(out) = element->key;
        return KX_ERROR_NONE;
    default:
        return KX_ERROR_NO_SUCH_TYPE;
    }
}

int VariableIterateKeys(KXExternalVariableRef variable, void **iterator, uint32_t options, void *key,
                        KXExternalVariableRef *element)
{
    if (variable == nullptr)
        return KX_ERROR_NO_VARIABLE;
    if (iterator == nullptr)
        return KX_ERROR_NO_ITERATOR;
    KXVariableValue *value = Value(variable);
    // An empty variable ends the iteration straight away with a null iterator, so a library's loop
    // needs no special case for it.
    if (!value->IsArray()) {
        *iterator = nullptr;
        return value->IsEmpty() ? KX_ERROR_NONE : KX_ERROR_NOT_AN_ARRAY;
    }
    // With neither output given the call only confirms that the variable is an array, and the
    // iterator does not move. A key cannot be asked for without the element.
    if (key == nullptr && element == nullptr)
        return KX_ERROR_NONE;
    if (key != nullptr && element == nullptr)
        return KX_ERROR_NO_VALUE;
    // The iterator is the element returned last, so that element must stay in the array until the
    // next call. Null comes back after the last element and ends the loop.
    KXArrayElement *next = value->GetArray()->NextElement(static_cast<KXArrayElement *>(*iterator));
    *iterator = next;
    if (next == nullptr)
        return KX_ERROR_NONE;
    *element = HandleOf(&next->value);
    // The iterator and element are already set when the key is converted, so a key that does not
    // fit the type, such as "abc" as an integer, gives an error but the iteration can go on from
    // there.
    return key != nullptr ? KeyConvert(next, options, key) : KX_ERROR_NONE;
}

// The key of the lookup and remove callbacks, and whether it is caseless.
int KeyRead(uint32_t options, void *key, std::string *text, bool *exact)
{
    if (key == nullptr)
        return KX_ERROR_NO_VALUE;
    // The case choice is checked before the key is read. exact becomes true when upper and lower
    // case must match, the reverse of what CaseOf returns.
    int sensitivity = CaseOf(options);
    if (sensitivity < 0)
        return KX_ERROR_INVALID_CASE_SENSITIVE_OPTION;
    *exact = sensitivity == 0;
    return TypedText(options, key, text, true);
}

int VariableLookupKey(KXExternalVariableRef variable, uint32_t options, void *key, uint8_t create,
                      KXExternalVariableRef *element)
{
    if (int error = Checked(variable, element))
        return error;
    std::string text;
    bool exact;
    int error = KeyRead(options, key, &text, &exact);
    if (error != KX_ERROR_NONE)
        return error;
    KXVariableValue *value = Value(variable);
    *element = nullptr;
    // An absent key is no error without create: the element is null and the code is KX_ERROR_NONE.
    // With create an empty variable is first made an array, but a variable holding text or a
    // number is never overwritten.
    if (!value->IsArray()) {
        if (!value->IsEmpty())
            return KX_ERROR_NOT_AN_ARRAY;
        if (create == 0)
            return KX_ERROR_NONE;
        if (!value->MakeArray(KXHashArray::kDefaultBuckets))
            return KX_ERROR_OUT_OF_MEMORY;
    }
    KXArrayElement *found = value->GetArray()->LookupElement(KXStringRef(text.data(), uint32_t(text.size())), exact,
                                                             create != 0);
    // With create set the lookup adds a missing key, so finding nothing can then only mean that
    // the element could not be made.
    if (found == nullptr)
        return create != 0 ? KX_ERROR_OUT_OF_MEMORY : KX_ERROR_NONE;
    *element = HandleOf(&found->value);
    return KX_ERROR_NONE;
}

int VariableRemoveKey(KXExternalVariableRef variable, uint32_t options, void *key)
{
    if (variable == nullptr)
        return KX_ERROR_NO_VARIABLE;
    std::string text;
    bool exact;
    int error = KeyRead(options, key, &text, &exact);
    if (error != KX_ERROR_NONE)
        return error;
    KXVariableValue *value = Value(variable);
    if (!value->IsArray())
        return value->IsEmpty() ? KX_ERROR_NONE : KX_ERROR_NOT_AN_ARRAY;
    KXArrayElement *found = value->GetArray()->LookupElement(KXStringRef(text.data(), uint32_t(text.size())), exact,
                                                             false);
    // Removing a key that is not there succeeds, so libraries need not look it up first. Handles
    // and iterators that point to the removed element must not be used again.
    if (found != nullptr)
        value->RemoveElementRecord(found);
    return KX_ERROR_NONE;
}

// ---- callbacks: objects -----------------------------------------------------------------

KXObjectHandle *ObjectOf(KXExternalObjectRef object)
{
    return reinterpret_cast<KXObjectHandle *>(object);
}

// A new retained handle to the object.
int HandleOut(KXObject *object, void *out)
{
    // The library owns the handle it receives and gives it back with ObjectRelease.
    KXObjectHandle *handle = object->GetHandle();
    if (handle == nullptr)
        return KX_ERROR_OUT_OF_MEMORY;
    *static_cast<KXExternalObjectRef *>(out) = reinterpret_cast<KXExternalObjectRef>(handle);
    return KX_ERROR_NONE;
}

int ObjectResolve(const char *reference, KXExternalObjectRef *out)
{
    if (reference == nullptr)
        return KX_ERROR_NO_OBJECT_REFERENCE;
    if (out == nullptr)
        return KX_ERROR_NONE;
    KXStringRef text;
    text.SetCString(reference);
    KXTokenizer t(text);
    KXChunk *chunk = new (std::nothrow) KXChunk(false);
    if (chunk == nullptr)
        return KX_ERROR_OUT_OF_MEMORY;
    // The reference must take the whole text; it is read and resolved
    // without reporting errors.
    KXerrorsuppression++;
    uint8_t kind;
    // The error starts as malformed and changes only when the chunk parses and no token follows
    // it. A reference with words left over thus stays malformed, while a well-formed one to a
    // missing object becomes KX_ERROR_NO_SUCH_OBJECT.
    int error = KX_ERROR_MALFORMED_OBJECT_REFERENCE;
    KXObject *object = nullptr;
    if (chunk->Parse(t, false) == 1 && t.Next(&kind) != KXtokenread) {
        uint32_t part;
        error = KXChunkObjectResolve(*chunk, Context(), &object, &part, false) == 1 && object != nullptr
                    ? KX_ERROR_NONE
                    : KX_ERROR_NO_SUCH_OBJECT;
    }
    // Every path from the increment arrives here, which keeps the counter balanced; a return in
    // between would leave errors suppressed for the rest of the run.
    KXerrorsuppression--;
    delete chunk;
    if (error != KX_ERROR_NONE)
        return error;
    return HandleOut(object, out);
}

int ObjectExists(KXExternalObjectRef object, uint8_t *out)
{
    if (object == nullptr)
        return KX_ERROR_NO_OBJECT;
    if (out == nullptr)
        return KX_ERROR_NO_VALUE;
    *out = ObjectOf(object)->Exists() ? 1 : 0;
    return KX_ERROR_NONE;
}

int ObjectRetain(KXExternalObjectRef object)
{
    if (object == nullptr)
        return KX_ERROR_NO_OBJECT;
    ObjectOf(object)->Retain();
    return KX_ERROR_NONE;
}

int ObjectRelease(KXExternalObjectRef object)
{
    if (object == nullptr)
        return KX_ERROR_NO_OBJECT;
    ObjectOf(object)->Release();
    return KX_ERROR_NONE;
}

// A parameter chain holding copies of the values; false when memory runs out.
bool ParametersMake(KXExternalVariableRef *values, uint32_t count, std::vector<KXParameter> *chain)
{
    // The vector gets its full size at once because the parameters are linked by address: growing
    // it later would move them and leave each next pointer dangling. A null entry in values leaves
    // its parameter at the default value.
    if (!KXMemoryTry([&] { *chain = std::vector<KXParameter>(count); }))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        KXParameter &p = (*chain)[i];
        p.next = i + 1 < count ? &(*chain)[i + 1] : nullptr;
        if (values[i] != nullptr && !p.ownValue.Assign(*Value(values[i])))
            return false;
    }
    return true;
}

int ObjectDispatch(KXExternalObjectRef object, uint32_t kind, const char *message, KXExternalVariableRef *parameters,
                   uint32_t count, uint32_t *status)
{
    if (object == nullptr)
        return KX_ERROR_NO_OBJECT;
    if (message == nullptr)
        return KX_ERROR_NO_MESSAGE;
    if (parameters == nullptr && count != 0)
        return KX_ERROR_NO_PARAMETERS;
    // An object handle can outlast its object. Get answers null in that case, so the object is
    // looked up again on each call instead of being kept.
    KXObject *target = ObjectOf(object)->Get();
    if (target == nullptr)
        return KX_ERROR_OBJECT_DOES_NOT_EXIST;
    std::vector<KXParameter> chain;
    KXName *name;
    if (!ParametersMake(parameters, count, &chain) || !KXNameCreate(message, &name))
        return KX_ERROR_OUT_OF_MEMORY;
    uint8_t call = kind == 0 ? KXcallcommand : KXcallfunction;
    KXStack *defaultstack = KXdefaultstack;
    KXObject *previoustarget = KXtarget;
    // The message runs with the target's stack as default stack and the object as KXtarget. Both
    // were saved above and are restored after the handlers, so the calling script carries on in
    // its own context.
    if (target->GetStack() != nullptr)
        KXdefaultstack = target->GetStack();
    KXtarget = target;
    // Indexing an empty vector is undefined, so a message without parameters passes null.
    KXParameter *first = count > 0 ? &chain[0] : nullptr;
    int result = KXFrontScriptsHandle(call, name, first);
    // Front scripts see the message first, and the object gets it only if they pass it or do not
    // handle it. A front script that finishes, fails or exits ends the dispatch there.
    if (result == KXstatuspass || result == KXstatusnothandled)
        result = target->HandleMessage(call, name, first, target);
    KXtarget = previoustarget;
    KXdefaultstack = defaultstack;
    KXNameRelease(name);
    if (status != nullptr) {
        // The outcome of the script goes into status, not the return code: 0 done, 1 not handled,
        // 2 passed, 3 error, 4 done while KXexitall is set. A script error still returns
        // KX_ERROR_NONE, and any other result leaves status unwritten.
        switch (result) {
        case KXstatusdone:
        case KXstatusexithandler:
            *status = KXexitall != 0 ? 4 : 0;
            break;
        case KXstatuspass:
            *status = 2;
            break;
        case KXstatusnothandled:
        case KXstatusnohandler:
            *status = 1;
            break;
        case KXstatuserror:
            *status = 3;
            break;
        default:
            break;
        }
    }
    return KX_ERROR_NONE;
}

int WaitRun(void *, uint32_t options)
{
    // Bit 0 of the options is passed to the display's wait, and WaitBreak interrupts it. Without a
    // display both return success at once, so a library must not take the return as proof that
    // time has passed.
    if (KXdisplay != nullptr)
        KXdisplay->Wait(60.0, (options & 1) != 0, true);
    return KX_ERROR_NONE;
}

int WaitBreak()
{
    if (KXdisplay != nullptr)
        KXdisplay->InterruptWait();
    return KX_ERROR_NONE;
}

// A property's keyword id; 0 when the name is no property keyword.
uint32_t PropertyId(const char *property)
{
    // The name is lowered before the keyword search, so property names match in any case. 0 is
    // free to mean not found because PropertyRun treats it as a custom property.
    std::string lower(property);
    for (char &c : lower)
        c = KXCharToLower(c);
    const KXKeywordEntry *entry = KXKeywordFind(KXrowfactor, lower.c_str());
    return entry != nullptr && entry->type == kPropertyKeywordType ? entry->code : 0;
}

// Gets or sets a property through a working value in the object's context.
int PropertyRun(KXExternalObjectRef object, const char *property, const char *key, KXExternalVariableRef variable,
                bool set)
{
    if (object == nullptr)
        return KX_ERROR_NO_OBJECT;
    if (property == nullptr)
        return KX_ERROR_NO_OBJECT_PROPERTY;
    if (variable == nullptr)
        return KX_ERROR_NO_OBJECT_PROPERTY_VALUE;
    KXObject *target = ObjectOf(object)->Get();
    if (target == nullptr)
        return KX_ERROR_OBJECT_DOES_NOT_EXIST;
    KXWorkValue value(target, nullptr, nullptr);
    // When setting, the value is read before names are made or the object is touched; when
    // getting, the variable is written only after success, so a failed get leaves it as it was.
    if (set)
        Value(variable)->Fetch(value, true);
    uint32_t id = PropertyId(property);
    KXName *first = nullptr, *second = nullptr;
    int status;
    if (id == 0) {
        // A custom property: with a key, the name is the set.
        if (!KXNameCreate(property, &first) || (key != nullptr && !KXNameCreate(key, &second))) {
            // The key's name is tried only after the first name was made, so first may need
            // releasing here while second is still null.
            if (first != nullptr)
                KXNameRelease(first);
            return KX_ERROR_OUT_OF_MEMORY;
        }
        // Property "colors" with key "sky" addresses the property "sky" in the set "colors".
        // Without a key, "colors" is the property itself, in whichever set the object has current.
        const KXName *setname = key != nullptr ? first : target->GetCustomPropertySet();
        const KXName *propertyname = key != nullptr ? second : first;
        status = set ? target->SetCustomProperty(value, setname, propertyname)
                     : target->GetCustomProperty(value, setname, propertyname);
    } else if (id < kFirstArrayProperty) {
        // These properties take no key, so one that is passed is ignored.
        status = set ? target->SetProp(0, id, value) : target->GetProp(0, id, value, false);
    } else {
        if (key != nullptr && !KXNameCreate(key, &second))
            return KX_ERROR_OUT_OF_MEMORY;
        status = set ? target->SetArrayProp(0, id, value, second) : target->GetArrayProp(0, id, value, second, false);
    }
    if (first != nullptr)
        KXNameRelease(first);
    if (second != nullptr)
        KXNameRelease(second);
    if (status == KXstatuserror)
        return KX_ERROR_FAILED;
    if (status == 6)
        return KX_ERROR_EXITED;
    if (!set && !Value(variable)->Store(value))
        return KX_ERROR_OUT_OF_MEMORY;
    return KX_ERROR_NONE;
}

int ObjectGet(KXExternalObjectRef object, uint32_t, const char *property, const char *key, KXExternalVariableRef out)
{
    return PropertyRun(object, property, key, out, false);
}

int ObjectSet(KXExternalObjectRef object, uint32_t, const char *property, const char *key,
              KXExternalVariableRef value)
{
    return PropertyRun(object, property, key, value, true);
}

int InterfaceQuery(uint32_t selector, void *out)
{
    if (selector != 2)
        return KX_ERROR_INVALID_INTERFACE_QUERY;
    if (out == nullptr)
        return KX_ERROR_NO_VALUE;
    // The engine draws at the pixel scale of the screen.
    *static_cast<double *>(out) = 1.0;
    return KX_ERROR_NONE;
}

int ObjectUpdate(KXExternalObjectRef object, uint32_t options, const int32_t *rectangle)
{
    if (object == nullptr)
        return KX_ERROR_NO_OBJECT;
    KXObject *target = ObjectOf(object)->Get();
    if (target == nullptr)
        return KX_ERROR_OBJECT_DOES_NOT_EXIST;
    // Only controls redraw themselves; stacks, cards and clips are left alone.
    if (target->GetType() < kFirstControlType)
        return KX_ERROR_NONE;
    KXControl *control = static_cast<KXControl *>(target);
    // Without bit 0 the whole control is redrawn and the rectangle is not looked at; with it the
    // rectangle is required.
    if ((options & 1) == 0) {
        control->Redraw();
        return KX_ERROR_NONE;
    }
    if (rectangle == nullptr)
        return KX_ERROR_NO_VALUE;
    // {left, top, right, bottom} from the control's top-left corner, cut to
    // the card's coordinate range; an empty rectangle marks nothing.
    auto coordinate = [](int64_t value) { return int16_t(std::min<int64_t>(std::max<int64_t>(value, INT16_MIN), INT16_MAX)); };
    // The sum is made in 64 bits so it cannot overflow, then cut: a control at x 32000 with left
    // 1000 gives 33000, which becomes 32767. After the cut a width is at most 65535, so it fits
    // the unsigned 16-bit fields below.
    int16_t left = coordinate(int64_t(control->rect.x) + rectangle[0]);
    int16_t top = coordinate(int64_t(control->rect.y) + rectangle[1]);
    int16_t right = coordinate(int64_t(control->rect.x) + rectangle[2]);
    int16_t bottom = coordinate(int64_t(control->rect.y) + rectangle[3]);
    if (right > left && bottom > top)
        control->RedrawRect(KXRectangle{left, top, uint16_t(right - left), uint16_t(bottom - top)});
    return KX_ERROR_NONE;
}

// ---- callbacks: the calling script ------------------------------------------------------

int ContextQuery(uint32_t selector, void *out)
{
    if (out == nullptr)
        return KX_ERROR_NO_VALUE;
    KXWorkValue *context = KXExternalCallerContext();
    // The selector decides what is written through out: cases 1, 2, 12 and 13 give object handles
    // the library must release, 3 and 4 give variable handles, 5, 6 and 14 write one byte, and 8
    // to 11 write 32 bits.
    switch (selector) {
    case 1:
        if (context == nullptr || context->object == nullptr)
            return KX_ERROR_OUT_OF_MEMORY;
        return HandleOut(context->object, out);
    case 2:
        if (KXtarget == nullptr)
            return KX_ERROR_OUT_OF_MEMORY;
        return HandleOut(KXtarget, out);
    case 3:
        // This handle points into engine storage and is not a Record, so retaining it has no
        // effect and its contents change whenever the engine sets the result.
        if (KXresult == nullptr)
            return KX_ERROR_OUT_OF_MEMORY;
        *static_cast<KXExternalVariableRef *>(out) = HandleOf(&KXresult->value);
        return KX_ERROR_NONE;
    case 4: {
        // A null variable is a normal answer here, given when no handler is calling or the handler
        // has no such variable.
        KXVariable *it = context != nullptr && context->handler != nullptr ? context->handler->FindItVariable() : nullptr;
        *static_cast<KXExternalVariableRef *>(out) = it != nullptr ? HandleOf(&it->value) : nullptr;
        return KX_ERROR_NONE;
    }
    case 5:
        *static_cast<uint8_t *>(out) = Context().caseSensitive;
        return KX_ERROR_NONE;
    case 6:
        *static_cast<uint8_t *>(out) = Context().convertOctals;
        return KX_ERROR_NONE;
    case 14:
        *static_cast<uint8_t *>(out) = Context().wholeMatches;
        return KX_ERROR_NONE;
    // Going through uint8_t keeps delimiters above 127 positive where char is signed: byte 0xFF is
    // reported as 255 rather than -1.
    case 8:
        *static_cast<int32_t *>(out) = uint8_t(Context().itemDelimiter);
        return KX_ERROR_NONE;
    case 9:
        *static_cast<int32_t *>(out) = uint8_t(Context().lineDelimiter);
        return KX_ERROR_NONE;
    case 10:
        *static_cast<int32_t *>(out) = uint8_t(Context().columnDelimiter);
        return KX_ERROR_NONE;
    case 11:
        *static_cast<int32_t *>(out) = uint8_t(Context().rowDelimiter);
        return KX_ERROR_NONE;
    case 12:
    case 13: {
        if (KXdefaultstack == nullptr)
            return KX_ERROR_NO_DEFAULT_STACK;
        KXObject *object = selector == 12 ? static_cast<KXObject *>(KXdefaultstack) : KXdefaultstack->currentCard;
        if (object == nullptr)
            return KX_ERROR_OUT_OF_MEMORY;
        return HandleOut(object, out);
    }
    default:
        return KX_ERROR_INVALID_CONTEXT_QUERY;
    }
}

int ContextEvaluate(const char *expression, uint32_t, void *, uint32_t, KXExternalVariableRef result)
{
    if (expression == nullptr || result == nullptr)
        return KX_ERROR_NO_VALUE;
    // Runs on a copy of the calling script's context, so its settings apply but its own working
    // value is not overwritten. The result variable is written only if the evaluation succeeds.
    KXWorkValue value(Context());
    KXStringRef text;
    text.SetCString(expression);
    if (!KXExternalContextRun(text, true, value))
        return KX_ERROR_FAILED;
    return Value(result)->Store(value) ? KX_ERROR_NONE : KX_ERROR_OUT_OF_MEMORY;
}

int ContextExecute(const char *statements, uint32_t, void *, uint32_t)
{
    if (statements == nullptr)
        return KX_ERROR_NO_VALUE;
    KXWorkValue value(Context());
    KXStringRef text;
    text.SetCString(statements);
    // Differs from ContextEvaluate by the false flag, which runs the text as statements; the
    // working value is then dropped, as there is no result to hand back.
    return KXExternalContextRun(text, false, value) ? KX_ERROR_NONE : KX_ERROR_FAILED;
}

int RunOnMainThread(void *callback, void *context, uint32_t flags)
{
    if (callback == nullptr)
        return KX_ERROR_NO_VALUE;
    // With either of these bits the callback runs right here on the calling thread and has
    // finished when the function returns. They cannot be combined with other flags: 0x10 runs,
    // 0x11 is refused.
    if ((flags & 0x30) != 0) {
        if ((flags & ~0x30u) != 0)
            return KX_ERROR_NOT_IMPLEMENTED;
        reinterpret_cast<KXExternalThreadCallback>(callback)(context);
        return KX_ERROR_NONE;
    }
    // Waiting is the default and bit 0 turns it off; bit 2 asks for immediate delivery. Flags 0
    // would wait without being immediate and is refused, 4 waits, and 1 posts and returns without
    // waiting.
    bool wait = (flags & 1) == 0;
    bool immediate = (flags & 4) != 0;
    if (wait && !immediate)
        return KX_ERROR_NOT_IMPLEMENTED;
    // Bit 1 states which signature the library's callback has. The pointer arrives untyped, so the
    // flag must match the real function or it would be called with the wrong arguments.
    bool ok = (flags & 2) != 0
                  ? KXNotifyPost(reinterpret_cast<KXNotifyCancellableCallback>(callback), context, wait, !immediate)
                  : KXNotifyPost(reinterpret_cast<KXNotifyCallback>(callback), context, wait, !immediate);
    return ok ? KX_ERROR_NONE : KX_ERROR_OUT_OF_MEMORY;
}

} // namespace

// Libraries reach these functions by position, so the order must match KXExternalInterface
// exactly. VariableRetain and VariableRelease, among others, share a signature, so swapping them
// would compile without complaint. Note that the remove entry stands before the lookup entry.
const KXExternalInterface KXexternalinterface = {
    5,
    RunOnMainThread,
    ContextQuery,
    VariableCreate,
    VariableRetain,
    VariableRelease,
    VariableQuery,
    VariableClear,
    VariableExchange,
    VariableStore,
    VariableFetch,
    VariableAppend,
    VariablePrepend,
    VariableEdit,
    VariableCountKeys,
    VariableIterateKeys,
    VariableRemoveKey,
    VariableLookupKey,
    ObjectResolve,
    ObjectExists,
    ObjectRetain,
    ObjectRelease,
    ObjectDispatch,
    WaitRun,
    WaitBreak,
    ObjectGet,
    ObjectSet,
    InterfaceQuery,
    ObjectUpdate,
    ContextEvaluate,
    ContextExecute,
    nullptr,
};

// ---- the external ---------------------------------------------------------------------------

bool KXDescribeExternal::Prepare()
{
    // A library without this symbol, or one that answers null, is not usable as this kind of
    // external. The description is kept by pointer, not copied, so it must stay in place while the
    // external is in use.
    auto describe = reinterpret_cast<KXExternalDescribeFunction>(KXLibraryGetSymbol(library, "KXExternalDescribe"));
    description = describe != nullptr ? describe() : nullptr;
    if (description == nullptr)
        return false;
    // The table ends at the first entry of kind 0, which is not counted; two handlers and an end
    // entry give 2. A description without a table has no handlers, and the other methods check
    // their index against this count.
    handlercount = 0;
    while (description->handlers != nullptr && handlercount < kHandlersMaximum &&
           description->handlers[handlercount].kind != 0)
        handlercount++;
    return true;
}

bool KXDescribeExternal::Initialize()
{
    auto initialize =
        reinterpret_cast<KXExternalInitializeFunction>(KXLibraryGetSymbol(library, "KXExternalInitialize"));
    // The symbol is optional, and a library without it counts as initialized. Where it exists, a
    // zero answer means failure. The table passed is static, so the library may keep the pointer.
    return initialize == nullptr || initialize(&KXexternalinterface) != 0;
}

void KXDescribeExternal::Finalize()
{
    auto finalize = reinterpret_cast<KXExternalFinalizeFunction>(KXLibraryGetSymbol(library, "KXExternalFinalize"));
    if (finalize != nullptr)
        finalize();
}

const char *KXDescribeExternal::GetName() const
{
    return description != nullptr && description->name != nullptr ? description->name : "";
}

uint8_t KXDescribeExternal::GetHandlerType(uint32_t index) const
{
    if (index >= handlercount)
        return 0;
    // Index 0 up to handlercount minus 1 is valid and anything else gives 0. Each kind other than
    // a command is reported as a function, whereas Handle accepts a function only if its kind is
    // exactly KX_EXTERNAL_FUNCTION.
    return description->handlers[index].kind == KX_EXTERNAL_COMMAND ? KXexternalcommand : KXexternalfunction;
}

bool KXDescribeExternal::ListHandlers(bool (*callback)(void *, uint8_t, const char *, uint32_t), void *user)
{
    for (uint32_t i = 0; i < handlercount; i++) {
        const KXExternalHandlerEntry &entry = description->handlers[i];
        // An entry without a name is skipped but keeps its place, so the index reported for later
        // entries is still their position in the table, which is what Handle expects back.
        if (entry.name == nullptr)
            continue;
        // The callback can stop the listing by answering false, which is passed on to the caller.
        if (!callback(user, GetHandlerType(i), entry.name, i))
            return false;
    }
    return true;
}

int KXDescribeExternal::Handle(KXObject *, uint8_t kind, uint32_t index, KXParameter *parameters)
{
    if (index >= handlercount)
        return KXstatusnothandled;
    const KXExternalHandlerEntry &entry = description->handlers[index];
    // The kind of the call must agree with the table, so a command cannot be run as a function
    // with the same index; the message then counts as not handled and no error is raised.
    uint32_t wanted = kind == KXexternalfunction ? KX_EXTERNAL_FUNCTION : KX_EXTERNAL_COMMAND;
    if (entry.kind != wanted || entry.handler == nullptr)
        return KXstatusnothandled;
    // A parameter bound to a variable passes the variable itself; any other
    // goes as a transient copy.
    std::vector<KXExternalVariableRef> handles;
    // Kept apart from handles, which also holds bound variables: those belong to the script and
    // must not be freed here. Since they are passed directly, what the handler writes to them is
    // seen by the calling script.
    std::vector<Record *> transients;
    bool ok = true;
    for (KXParameter *p = parameters; p != nullptr && ok; p = p->next) {
        if (p->GetBoundVariable() != nullptr) {
            handles.push_back(HandleOf(&p->GetBoundVariable()->value));
            continue;
        }
        Record *record = RecordMake(kTransient);
        ok = record != nullptr && record->value.Assign(p->ownValue);
        // Remembered even if the copy failed, so the cleanup below frees it too. The loop then
        // stops, no result record is made, and the handler is not called.
        if (record != nullptr)
            transients.push_back(record);
        if (ok)
            handles.push_back(HandleOf(&record->value));
    }
    Record *result = ok ? RecordMake(kTransient) : nullptr;
    int status = KXstatuserror;
    if (result != nullptr) {
        result->value.Clear();
        bool done = entry.handler(handles.data(), uint32_t(handles.size()), HandleOf(&result->value)) != 0;
        if (done) {
            // The exchange moves the result without copying it, and the previous KXresult value
            // ends up in the transient record, where it is freed with it. On failure KXresult
            // keeps its old value.
            if (KXresult != nullptr)
                KXresult->value.Exchange(result->value);
            status = KXstatusdone;
        } else {
            // After a failure the handler's result is taken as its error message; if it holds no
            // text, an empty one is added, so the failure is still recorded.
            KXExternalHandlerErrorAdd(result->value.HasText() ? result->value.GetText() : KXStringRef("", 0));
        }
        RecordFree(result);
    }
    // Transient handles end here, after the handler has returned, so a library may not keep one
    // for a later call.
    for (Record *record : transients)
        RecordFree(record);
    return status;
}
