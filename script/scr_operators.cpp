/*
 * Builds the nodes for the script language's operators and evaluates them. KXOperatorNodeCreate
 * makes a node from its code, the node's Parse reads any words that belong to the operator, and
 * Eval leaves the result in a work value, answering 1 for success and 0 once an error has been
 * added. Arithmetic and comparisons first try to read their operands as plain numbers without
 * evaluating them; the node learns once which reader fits its operands, so the tree below it must
 * be complete by then. When that quick read declines, evaluation goes through
 * KXExpressionChainEval and the operator's EvalAfterLeft, which receives the left value in w, and
 * this slower path is where errors are worked out and reported. The nodes share the execution
 * error list, the error suppression counter and the secure mode flags.
 */
#include "script/scr_operators.h"

#include "commands/cmd_dates.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_transfer.h"
#include "script/scr_chunk.h"
#include "script/scr_compare.h"
#include "script/scr_errorlist.h"
#include "script/scr_factory.h"
#include "script/scr_keywords.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_process.h"

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The remainder of whole numbers (of magnitude below 2^53) exactly as
// fmod gives it, sign of zero included, in integer arithmetic; false for
// any other operands.
static inline bool KXWholeNumberRemainder(double a, double b, double *out)
{
    // Within 32 bits the division is several times quicker (the least
    // number stays out: its quotient by -1 does not fit).
    const double limit32 = 2147483648.0;
    // The open bounds keep the conversions to int32_t defined. A NaN or an infinity fails them,
    // falls through to the wider test below and is turned away there.
    if (a > -limit32 && a < limit32 && b > -limit32 && b < limit32) {
        const int32_t ia = int32_t(a);
        const int32_t ib = int32_t(b);
        // A fraction does not survive the trip through the integer (2.5 becomes 2), so the
        // comparison weeds it out. A zero divisor must leave here because integer division by zero
        // is undefined; the caller then deals with it as a division error.
        if (double(ia) != a || double(ib) != b || ib == 0)
            return false;
        // Integer % takes the sign of the dividend just as fmod does: -7 by 3 gives -1. An integer
        // cannot hold a negative zero, so for -6 by 3 the sign is put back with copysign and the
        // result is -0.0.
        const int32_t m = ia % ib;
        *out = m == 0 ? std::copysign(0.0, a) : double(m);
        return true;
    }
    // This is 2^53: below it a double holds whole numbers exactly, so the step to int64_t and back
    // loses nothing.
    const double limit = 9007199254740992.0;
    if (!(a > -limit && a < limit && b > -limit && b < limit) || b == 0)
        return false;
    int64_t ia = int64_t(a);
    int64_t ib = int64_t(b);
    if (double(ia) != a || double(ib) != b)
        return false;
    const int64_t m = ia % ib;
    *out = m == 0 ? std::copysign(0.0, a) : double(m);
    return true;
}

// The errors of one arithmetic operator: left and right operand, array
// arithmetic, an array on the right where none may be, division by zero,
// and a result out of range. 0 where the operator has no such case.
struct KXOperatorErrors {
    uint16_t left;
    uint16_t right;
    // Also serves as the switch for array arithmetic: where it is 0, as for power, an array on the
    // left is treated like any value that is no number and reported with the left error.
    uint16_t array;
    // Nonzero refuses an array on the right. Plus and times have 0 here and take one, the others
    // that work on arrays do not.
    uint16_t rightArray;
    // Where this is 0, Compute reports the math error even if the right operand is 0.
    uint16_t zero;
    uint16_t math;
};

namespace {

// Keyword codes read by the operators' own parsers.
const uint32_t kFunctionWithin = 239;
const uint32_t kFunctionKeys = 95;
// ParseAmong does not keep this one as a membership by pieces: being among the chars is turned
// into the plain "is in" text search.
const uint16_t kChunkChars = 64;
const uint16_t kChunkLines = 60;
const uint16_t kChunkItems = 61;
const uint16_t kChunkWords = 62;
const uint16_t kChunkTokens = 63;
// The code of "with" in the keyword row of "repeat", borrowed by "begins with" and "ends with".
const uint16_t kRepeatWith = 7;
const uint16_t kIsArticle = 0;
const uint16_t kIsAmong = 1;

// Execution errors of the operators, by operator.
enum : uint16_t {
    kErrorGrouping = 239,
    kErrorNot = 339,
    kErrorAndLeft = 14,
    kErrorAndRight = 15,
    kErrorOrLeft = 370,
    kErrorOrRight = 371,
    kErrorBitNot = 340,
    kErrorConcatLeft = 118,
    kErrorConcatRight = 119,
    kErrorConcatSpaceLeft = 116,
    kErrorConcatSpaceRight = 117,
    kErrorContainsLeft = 120,
    kErrorContainsRight = 121,
    // The right side of "begins with" and "ends with" is evaluated before the left, so its error
    // is the first of the two that can arise.
    kErrorAffixRight = 648,
    kErrorAffixLeft = 649,
};

// Whether a value's text is "true", ignoring case. A number never is, so
// it is not formatted to find out.
bool KXTextIsTrue(const KXWorkValue &v)
{
    // Empty and array values stop here too, so a condition on one of them is false and not an
    // error.
    if (v.form != KXformtext && v.form != KXformtextnumber)
        return false;
    return v.text.EqualsNoCase(KXtruetext);
}

// The value as a number without the comparison's stricter rule: what "is
// a number" and the arithmetic accept.
bool KXValueToNumber(KXWorkValue &v, double *out)
{
    // A text is converted on demand and must read as a number in full view of TextToNumber; an
    // empty value counts as 0; the forms left over, arrays among them, are no numbers. On false,
    // out is not written.
    switch (v.form) {
    case KXformnumber:
    case KXformtextnumber:
        *out = v.number;
        return true;
    case KXformtext:
        if (!v.TextToNumber())
            return false;
        *out = v.number;
        return true;
    case KXformempty:
        *out = 0;
        return true;
    default:
        return false;
    }
}

// A bit operand: negative counts as 0, the rest is rounded half up into
// an unsigned 32-bit integer (larger values stop at its largest).
uint32_t KXBitOperand(double x)
{
    // Written as a negated test so that NaN, which fails every comparison, also ends as 0 and does
    // not reach the integer conversion.
    if (!(x > 0))
        return 0;
    if (x >= 4294967295.0)
        return UINT32_MAX;
    // The sum cannot pass the 32-bit range, since x is below 4294967295 here: 4294967294.6 becomes
    // 4294967295.1 and is cut to 4294967295. An operand of 2.5 becomes 3.
    return uint32_t(x + 0.5);
}

// Whether an array element holds a number for element arithmetic.
bool KXElementNumber(const KXVariableValue &value, const KXWorkValue &context, double *out)
{
    // An element that is itself an array is not descended into; it makes the whole operation fail.
    if (value.IsArray())
        return false;
    return value.GetNumber(context, out);
}

// Counts every code but times, plus and minus as a division, power included. That does no harm as
// power has no array error in its table and therefore does not get as far as element arithmetic.
bool KXIsDivideCode(int16_t code)
{
    return code != KXoperatorcodetimes && code != KXoperatorcodeplus && code != KXoperatorcodeminus;
}

// One element step of array arithmetic: target o operand into the element.
// A division by zero is error 153, any other result out of range or
// reported by the math library 303 (both without position).
bool KXElementArithmetic(KXVariableValue &element, double x, double y, int16_t code)
{
    // Library functions set errno but do not clear it, so a value left from an earlier call would
    // otherwise pass for an error of this step.
    errno = 0;
    double r = 0;
    bool bad = false;
    if (KXIsDivideCode(code) && y == 0) {
        bad = true;
    } else {
        switch (code) {
        case KXoperatorcodetimes:
            r = x * y;
            break;
        case KXoperatorcodeplus:
            r = x + y;
            break;
        case KXoperatorcodeminus:
            r = x - y;
            break;
        case KXoperatorcodediv:
        case KXoperatorcodemod:
        case KXoperatorcodewrap: {
            // The quotient is tested even for mod and wrap, which do not need it for their result.
            // 1e300 mod 1e-300 is thus an error, because the quotient overflows to infinity.
            // KXArithmeticApply follows the same rule for plain numbers.
            double q = x / y;
            if (std::isinf(q)) {
                bad = true;
                break;
            }
            if (code == KXoperatorcodediv)
                r = std::trunc(q);
            else if (code == KXoperatorcodemod)
                r = std::fmod(x, y);
            else
                r = KXNumberWrap(x, y);
            break;
        }
        default:
            r = x / y;
            break;
        }
    }
    if (bad || std::isinf(r) || errno != 0) {
        // The position is 0 because no node is known here; the operator that called adds its own
        // array error, with its line and column, on top.
        KXExecutionErrorAdd(y == 0 ? KXerrorarrayzero : KXerrorarrayoverflow, 0, 0);
        return false;
    }
    // Written only after the checks, so a failing element keeps its old value. Elements handled
    // before it have already changed, which is why callers work on an array the script's variables
    // do not hold.
    element.AssignNumber(r);
    return true;
}

// Element-wise arithmetic: every element of target combined with the
// number operand, or, with an array operand, every element of the operand
// with the target element of the same key (ignoring case). False when an
// element is missing or no number (nothing added), or after 153 or 303.
bool KXArrayArithmetic(KXVariableValue *target, const KXWorkValue &context, KXVariableValue *operandArray,
                       double operand, int16_t code)
{
    KXHashArray *array = target->GetArray();
    if (array == nullptr)
        return false;
    if (operandArray != nullptr) {
        KXHashArray *source = operandArray->GetArray();
        if (source == nullptr)
            return false;
        // The walk follows the operand's keys, not the target's: a key found only in the target
        // keeps its value, while one found only in the operand fails the operation. {a:1, b:2}
        // plus {a:10} gives {a:11, b:2}; plus {c:1} fails.
        for (KXArrayElement *e = source->NextElement(nullptr); e != nullptr; e = source->NextElement(e)) {
            KXArrayElement *t = array->LookupElement(e->GetKey(), false, false);
            double x;
            double y;
            if (t == nullptr || !KXElementNumber(t->value, context, &x) || !KXElementNumber(e->value, context, &y))
                return false;
            if (!KXElementArithmetic(t->value, x, y, code))
                return false;
        }
        return true;
    }
    for (KXArrayElement *e = array->NextElement(nullptr); e != nullptr; e = array->NextElement(e)) {
        double x;
        if (!KXElementNumber(e->value, context, &x))
            return false;
        // The element stands on the left of the operator. AfterRight also comes here with the
        // number on the left ("2 + array"), which is correct only because it does so for plus and
        // times, where the order of the operands does not matter.
        if (!KXElementArithmetic(e->value, x, operand, code))
            return false;
    }
    return true;
}

// Picks the error row of an operator, with the fields in the order of KXOperatorErrors. For "over"
// that reads: left 375, right 376, array 374, array on the right 377, division by zero 379, out of
// range 378. A code without a case gets the row of power, so a new arithmetic operator needs its
// own.
const KXOperatorErrors &KXArithmeticErrorsOf(int16_t code)
{
    static const KXOperatorErrors power = {400, 401, 0, 0, 0, 402};
    static const KXOperatorErrors plus = {394, 395, 8, 0, 0, 396};
    static const KXOperatorErrors minus = {312, 313, 311, 314, 0, 315};
    static const KXOperatorErrors times = {594, 595, 593, 0, 0, 596};
    static const KXOperatorErrors over = {375, 376, 374, 377, 379, 378};
    static const KXOperatorErrors div = {155, 156, 154, 157, 159, 158};
    static const KXOperatorErrors mod = {318, 319, 317, 320, 322, 321};
    static const KXOperatorErrors wrap = {643, 644, 642, 645, 647, 646};
    switch (code) {
    case KXoperatorcodeplus:
        return plus;
    case KXoperatorcodeminus:
        return minus;
    case KXoperatorcodetimes:
        return times;
    case KXoperatorcodeover:
        return over;
    case KXoperatorcodediv:
        return div;
    case KXoperatorcodemod:
        return mod;
    case KXoperatorcodewrap:
        return wrap;
    default:
        return power;
    }
}

// Case as the value's caseSensitive setting says.
bool KXTextEqual(const char *a, const char *b, uint32_t n, bool caseSensitive)
{
    // Two empty pieces are equal without looking at the pointers, which memcmp would require to be
    // valid even for a length of 0.
    if (n == 0)
        return true;
    return caseSensitive ? memcmp(a, b, n) == 0 : KXTextCompareNoCase(a, b, n) == 0;
}

// Whether the needle is one whole word of the container. A word that
// begins with a double quote runs to the next one (included) or to a line
// feed; any other runs to the next blank.
bool KXWordMember(const KXStringRef &needle, const KXStringRef &container, bool caseSensitive)
{
    // Walks the container word by word and compares lengths before text. In say "hello there" now
    // the second word includes its quotes, so "hello there" with them is a member while hello
    // alone is not. An empty needle matches nothing, since a word has at least one character.
    const char *p = container.data;
    const char *end = container.data + container.length;
    for (;;) {
        while (p < end && KXCharIsSpace(*p))
            p++;
        if (p == end)
            return false;
        const char *start = p;
        if (*p == '"') {
            p++;
            while (p < end && *p != '"' && *p != '\n')
                p++;
            if (p < end && *p == '"')
                p++;
        } else {
            while (p < end && !KXCharIsSpace(*p))
                p++;
        }
        uint32_t length = uint32_t(p - start);
        if (length == needle.length && KXTextEqual(start, needle.data, length, caseSensitive))
            return true;
    }
}

// Whether the needle is one whole line or item of the container: a match
// that starts the container or follows a delimiter, and ends it or is
// followed by one.
bool KXDelimitedMember(const KXStringRef &needle, const KXStringRef &container, char delimiter,
                       bool caseSensitive)
{
    // Expects a needle that is not empty; EvalMembership sends empty ones to KXHasEmptyPiece. The
    // needle may itself contain delimiters, and it then matches a run of neighbouring pieces.
    uint32_t from = 0;
    while (from < container.length) {
        uint32_t offset;
        KXStringRef rest(container.data + from, container.length - from);
        if (!KXTextFind(rest, needle, !caseSensitive, &offset))
            return false;
        uint32_t at = from + offset;
        uint32_t after = at + needle.length;
        bool starts = at == 0 || container.data[at - 1] == delimiter;
        // The length test comes first so that the character after the match is not read past the
        // container's end.
        bool ends = after == container.length || container.data[after] == delimiter;
        if (starts && ends)
            return true;
        // Moves on by one character, not by the needle's length, because matches can overlap. For
        // "a,a" in "ba,a,a" the match at 1 fails, as it follows the "b"; the good one at 3
        // overlaps it and would be skipped by a jump to 4.
        from = at + 1;
    }
    return false;
}

// Whether the text holds an empty piece between the delimiters: it begins
// or ends with one, or has two in a row.
bool KXHasEmptyPiece(const KXStringRef &text, char delimiter)
{
    // A text without any characters has no pieces at all here, so it does not count as holding an
    // empty one, while "," and "a,,b" do.
    if (text.length == 0)
        return false;
    if (text.data[0] == delimiter || text.data[text.length - 1] == delimiter)
        return true;
    for (uint32_t i = 1; i < text.length; i++) {
        if (text.data[i] == delimiter && text.data[i - 1] == delimiter)
            return true;
    }
    return false;
}

// Whether the next token is the word w (consumed then); any other token is
// backed up. KXtokenerror passes through as -1.
int KXNextWordIs(KXTokenizer &t, const char *word)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return -1;
    // No token was read, so there is none to back up.
    if (r != KXtokenread)
        return 0;
    if (kind == KXclassword && strcmp(t.GetTokenBuffer(), word) == 0)
        return 1;
    t.Backup();
    return 0;
}

}  // namespace

// ---- base and factory --------------------------------------------------------

KXOperator::KXOperator(int16_t c) : code(c)
{
    // Kept in the node and not looked up at each use, because KXIs::Parse gives the node another
    // precedence once it has seen "in".
    precedence = KXOperatorGetPrecedence(c);
}

// Adds the error at the node's own position and returns 0, so that an evaluator can end with it.
// Operators further out add theirs when they see the 0, which leaves a trail in the list from the
// innermost cause outwards.
int KXOperator::Fail(uint16_t error) const
{
    KXExecutionErrorAdd(error, line, column);
    return 0;
}

// Like Fail, but records the offending text with the error. The text must still be intact at this
// call, so it comes before anything overwrites the work value it was taken from.
int KXOperator::FailText(uint16_t error, const KXStringRef &text) const
{
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(error, line, column, text);
    return 0;
}

// Rests on the operator codes lying in one run from grouping to "ends with". A code added between
// them counts as having a class and needs its case in KXOperatorNodeCreate, which would answer
// null for it.
bool KXOperatorHasClass(int16_t code)
{
    return code >= KXoperatorcodegrouping && code <= KXoperatorcodeendswith;
}

// Null means either that the code has no node class or that memory ran out; KXOperatorHasClass
// tells the two apart beforehand.
KXExpression *KXOperatorNodeCreate(int16_t code)
{
    switch (code) {
    case KXoperatorcodegrouping:
        return new (std::nothrow) KXGrouping;
    case KXoperatorcodenot:
        return new (std::nothrow) KXNot;
    case KXoperatorcodebitnot:
        return new (std::nothrow) KXBitNot;
    case KXoperatorcodepower:
        return new (std::nothrow) KXPower;
    case KXoperatorcodethereis:
        return new (std::nothrow) KXThereIs;
    case KXoperatorcodetimes:
        return new (std::nothrow) KXTimes;
    case KXoperatorcodeover:
        return new (std::nothrow) KXOver;
    case KXoperatorcodediv:
        return new (std::nothrow) KXDiv;
    case KXoperatorcodemod:
        return new (std::nothrow) KXMod;
    case KXoperatorcodeplus:
        return new (std::nothrow) KXPlus;
    case KXoperatorcodeminus:
        return new (std::nothrow) KXMinus;
    case KXoperatorcodeconcat:
        return new (std::nothrow) KXConcat;
    case KXoperatorcodeconcatspace:
        return new (std::nothrow) KXConcatSpace;
    case KXoperatorcodelessthan:
        return new (std::nothrow) KXLessThan;
    case KXoperatorcodelessthanorequal:
        return new (std::nothrow) KXLessThanOrEqual;
    case KXoperatorcodegreaterthanorequal:
        return new (std::nothrow) KXGreaterThanOrEqual;
    case KXoperatorcodegreaterthan:
        return new (std::nothrow) KXGreaterThan;
    case KXoperatorcodecontains:
        return new (std::nothrow) KXContains;
    case KXoperatorcodenotequal:
        return new (std::nothrow) KXNotEqual;
    case KXoperatorcodeequal:
        return new (std::nothrow) KXEqual;
    case KXoperatorcodeis:
        return new (std::nothrow) KXIs;
    case KXoperatorcodebitand:
        return new (std::nothrow) KXBitAnd;
    case KXoperatorcodebitxor:
        return new (std::nothrow) KXBitXor;
    case KXoperatorcodebitor:
        return new (std::nothrow) KXBitOr;
    case KXoperatorcodeand:
        return new (std::nothrow) KXAnd;
    case KXoperatorcodeor:
        return new (std::nothrow) KXOr;
    case KXoperatorcodewrap:
        return new (std::nothrow) KXWrap;
    case KXoperatorcodebeginswith:
        return new (std::nothrow) KXBeginsWith;
    case KXoperatorcodeendswith:
        return new (std::nothrow) KXEndsWith;
    default:
        return nullptr;
    }
}

// ---- grouping and logic --------------------------------------------------------

int KXExpression::EvalCondition(KXWorkValue &w, bool *truth)
{
    // The general way for nodes without a quicker one: evaluate in full, then look at the text.
    // Whatever is not "true" is false, a number such as 1 included. On failure truth is left as it
    // was.
    if (Eval(w) != 1)
        return 0;
    *truth = KXTextIsTrue(w);
    return 1;
}

// Brackets add an error only when they are empty; a failure inside them has been reported by the
// expression that failed and is just passed on.
int KXGrouping::Eval(KXWorkValue &w)
{
    if (right == nullptr)
        return Fail(kErrorGrouping);
    return right->Eval(w);
}

// Forwarded and not left to the general version, so that a comparison in brackets can still answer
// without building a boolean value.
int KXGrouping::EvalCondition(KXWorkValue &w, bool *truth)
{
    if (right == nullptr)
        return Fail(kErrorGrouping);
    return right->EvalCondition(w, truth);
}

// False is no error here, empty brackets included: the caller falls back on Eval, which does the
// reporting.
bool KXGrouping::PeekNumber(KXWorkValue &w, double *out)
{
    return right != nullptr && right->PeekNumber(w, out);
}

int KXNot::Eval(KXWorkValue &w)
{
    if (right == nullptr || right->Eval(w) != 1)
        return Fail(kErrorNot);
    // Anything that is not "true" turns into true, so "not 5" is true and not an error.
    w.SetBoolean(!KXTextIsTrue(w));
    return 1;
}

// Eval leaves the walk down the left operands to KXExpressionChainEval, so a long chain does not
// nest calls, and the operator's own work sits in EvalAfterLeft. The other chained operators
// follow the same split.
int KXAnd::Eval(KXWorkValue &w)
{
    return KXExpressionChainEval(this, w);
}

int KXAnd::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *)
{
    if (leftStatus != 1)
        return Fail(kErrorAndLeft);
    // A left side that is not true settles the result, so the right one is not evaluated: its
    // calls do not run and its errors do not arise. Scripts can rely on that to guard the right
    // side.
    if (!KXTextIsTrue(w)) {
        w.SetBoolean(false);
        return 1;
    }
    if (right == nullptr || right->Eval(w) != 1)
        return Fail(kErrorAndRight);
    // Replaces whatever the right side left, such as a number, by a proper boolean.
    w.SetBoolean(KXTextIsTrue(w));
    return 1;
}

int KXOr::Eval(KXWorkValue &w)
{
    return KXExpressionChainEval(this, w);
}

int KXOr::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *)
{
    if (leftStatus != 1)
        return Fail(kErrorOrLeft);
    // The mirror of "and": a true left side settles it and the right one is not run.
    if (KXTextIsTrue(w)) {
        w.SetBoolean(true);
        return 1;
    }
    if (right == nullptr || right->Eval(w) != 1)
        return Fail(kErrorOrRight);
    w.SetBoolean(KXTextIsTrue(w));
    return 1;
}

// ---- bit operations --------------------------------------------------------------

int KXBitNot::Eval(KXWorkValue &w)
{
    if (right == nullptr || right->Eval(w) != 1)
        return Fail(kErrorBitNot);
    double x;
    if (!KXValueToNumber(w, &x))
        return FailText(kErrorBitNot, w.GetText());
    // The complement is taken in 32 bits: 5 gives 4294967290, and a negative operand counts as 0
    // and gives 4294967295.
    w.SetNumber(double(~KXBitOperand(x)));
    return 1;
}

int KXBitOperator::Eval(KXWorkValue &w)
{
    return KXExpressionChainEval(this, w);
}

int KXBitOperator::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *)
{
    // These defaults are the errors of "bitAnd"; the two branches below replace them for the other
    // operators that share this step.
    uint16_t leftError = 16;
    uint16_t rightError = 17;
    if (code == KXoperatorcodebitor) {
        leftError = 372;
        rightError = 373;
    } else if (code == KXoperatorcodebitxor) {
        leftError = 630;
        rightError = 631;
    }
    double a;
    if (leftStatus != 1)
        return Fail(leftError);
    if (!KXValueToNumber(w, &a))
        return FailText(leftError, w.GetText());
    // The right operand goes into a work value of its own; w is written again only with the
    // finished result.
    KXWorkValue t(w);
    double b;
    if (right == nullptr || right->Eval(t) != 1)
        return Fail(rightError);
    if (!KXValueToNumber(t, &b))
        return FailText(rightError, t.GetText());
    // The operands are rounded before the bits are combined: 6.5 bitAnd 3 works on 7 and 3 and
    // gives 3.
    uint32_t x = KXBitOperand(a);
    uint32_t y = KXBitOperand(b);
    uint32_t r;
    if (code == KXoperatorcodebitand)
        r = x & y;
    else if (code == KXoperatorcodebitor)
        r = x | y;
    else
        r = x ^ y;
    w.SetNumber(double(r));
    return 1;
}

// ---- arithmetic -------------------------------------------------------------------

namespace {

// How deep a peek descends through operators before it leaves the
// expression to the full evaluation (which needs no machine stack for long
// chains).
const int kPeekDepth = 24;
// Full evaluations made after a failed peek before peeking again.
const uint8_t kPeekRest = 16;

// a o b for an arithmetic operator code; false where the operator reports
// an error instead (a division by zero, a result out of range, a math error
// of the library).
inline bool KXArithmeticApply(int16_t code, double a, double b, double *out)
{
    // The one place that defines what each arithmetic operator computes and when it refuses. It
    // reports nothing itself, so quick readers can try it freely and Compute can turn a refusal
    // into the right error. PeekShapedCode, EvalVariableAddend, EvalParameterAddend and
    // EvalOperands hold shortcuts for some operators and have to stay in step with it.
    double r;
    switch (code) {
    case KXoperatorcodeplus:
        r = a + b;
        break;
    case KXoperatorcodeminus:
        r = a - b;
        break;
    case KXoperatorcodetimes:
        r = a * b;
        if (std::isinf(r))
            return false;
        break;
    case KXoperatorcodepower:
        // pow reports a domain or range error through errno, for example for a negative base with
        // a fractional exponent, so it is cleared first to drop what an earlier call left.
        errno = 0;
        r = std::pow(a, b);
        if (errno != 0)
            return false;
        break;
    default: {
        // Covers over, div, mod and wrap together; a negative zero equals 0 and is caught as well.
        if (b == 0)
            return false;
        // Whole numbers need no fmod, nor the quotient: with a divisor of
        // at least 1 it is never out of range.
        if (code == KXoperatorcodemod && KXWholeNumberRemainder(a, b, &r))
            break;
        double q = a / b;
        if (std::isinf(q))
            return false;
        // Truncation goes towards zero: -7 div 2 has the quotient -3.5 and gives -3. That fits
        // mod, which gives -1 for the same operands, since -3 * 2 - 1 is -7.
        if (code == KXoperatorcodeover) {
            r = q;
        } else if (code == KXoperatorcodediv) {
            r = std::trunc(q);
        } else {
            errno = 0;
            r = code == KXoperatorcodemod ? std::fmod(a, b) : KXNumberWrap(a, b);
            if (errno != 0)
                return false;
        }
        break;
    }
    }
    *out = r;
    return true;
}

// One operand of the shape learnt for it, read as arithmetic (or, when
// comparing, a comparison) reads it, without evaluating it; false:
// evaluate in full. depth counts the operators above.
template <int Shape, bool Comparing>
inline bool KXOperandRead(const KXNumberOperand &o, KXWorkValue &w, double *out, int depth)
{
    // The shape is a template argument, so the choice is made at compile time and each reader
    // contains just one of these branches. The casts below depend on KXNumberOperand::Learn having
    // set shape and node together.
    if constexpr (Shape == KXNumberOperand::kShapeConstant) {
        *out = o.constant;
        return true;
    } else if constexpr (Shape == KXNumberOperand::kShapeVariable) {
        return KXVariableNumberRead<Comparing>(static_cast<KXVariableRef *>(o.node), w, out);
    } else {
        // At the depth limit the read gives up and the peek as a whole fails with it. The
        // expression is then evaluated in full, which is slower but gives the same value.
        return depth < kPeekDepth && static_cast<KXArithmeticOperator *>(o.node)->PeekValue(w, out, depth + 1);
    }
}

// Whether an operand's shape is one the shaped reads take: a constant, a
// variable or an arithmetic operator.
inline bool KXShapeReadable(uint8_t shape)
{
    // Needs constant, variable and arithmetic to be consecutive shape values. The tables of
    // readers are indexed by the shape less kShapeConstant, so this test is also their bounds
    // check.
    return shape >= KXNumberOperand::kShapeConstant && shape <= KXNumberOperand::kShapeArithmetic;
}

// An operand of any shape read as arithmetic reads it, without evaluating
// it; false: evaluate in full.
inline bool KXOperandReadAny(const KXNumberOperand &o, KXWorkValue &w, double *out)
{
    // Chooses the reader at run time, for places where only one operand is read. The depth starts
    // again at 0, as the operand is the top of a new peek.
    switch (o.shape) {
    case KXNumberOperand::kShapeConstant:
        return KXOperandRead<KXNumberOperand::kShapeConstant, false>(o, w, out, 0);
    case KXNumberOperand::kShapeVariable:
        return KXOperandRead<KXNumberOperand::kShapeVariable, false>(o, w, out, 0);
    case KXNumberOperand::kShapeArithmetic:
        return KXOperandRead<KXNumberOperand::kShapeArithmetic, false>(o, w, out, 0);
    default:
        return false;
    }
}

}  // namespace

bool KXValueArithmeticRead(const KXVariableValue &value, KXWorkValue &w, double *out)
{
    // An undefined value and an empty text are 0, as an empty work value is in KXValueToNumber.
    // Kinds not listed are declined, not reported.
    switch (value.GetKind()) {
    case KXvalueundefined:
        *out = 0;
        return true;
    case KXvaluetext: {
        KXStringRef text = value.GetText();
        if (text.length == 0) {
            *out = 0;
            return true;
        }
        // The octal setting is taken from the work value at each read, so a text with a leading
        // zero follows the setting in force at that moment.
        return KXTextToDouble(text, w.convertOctals != 0, out);
    }
    default:
        return false;
    }
}

bool KXValueComparisonRead(const KXVariableValue &value, KXWorkValue &w, double *out)
{
    // Stricter than the arithmetic reader: an undefined value is declined here where arithmetic
    // takes it as 0, so that such an operand goes through the full comparison.
    return value.GetKind() == KXvaluetext && KXTextIsNumeric(value.GetText(), w.convertOctals != 0, out);
}

// Sorts an operand by how it can be read later without evaluation. node then points to the
// expression inside any brackets and is merely borrowed from the tree; shape says which class it
// may be cast to. Empty brackets are kept as they are, so that evaluating them still reports their
// error.
void KXNumberOperand::Learn(KXExpression *operand)
{
    // Brackets only pass their expression on.
    while (operand != nullptr && operand->GetNodeKind() == KXExpression::kNodeGrouping && operand->right != nullptr)
        operand = operand->right;
    node = operand;
    // The cautious default: whatever is not recognised below is evaluated in full.
    shape = kShapeOther;
    if (operand == nullptr) {
        shape = kShapeMissing;
        return;
    }
    switch (operand->GetNodeKind()) {
    case KXExpression::kNodeVariable:
        // A variable with indexes keeps the default shape, because its indexes are expressions
        // that would have to be evaluated first.
        if (static_cast<KXVariableRef *>(operand)->GetIndexCount() == 0)
            shape = kShapeVariable;
        break;
    case KXExpression::kNodeArithmetic:
        shape = kShapeArithmetic;
        break;
    case KXExpression::kNodeLiteral:
        // Quoted texts stay out: they read as numbers only with the
        // convertOctals setting of the moment.
        if (const KXNumberLiteral *number = dynamic_cast<const KXNumberLiteral *>(operand)) {
            constant = number->GetValue();
            shape = kShapeConstant;
        } else if (const KXConstantValue *value = dynamic_cast<const KXConstantValue *>(operand)) {
            // A named constant qualifies only if it has a number as well as a text; one with an
            // empty text has to be evaluated.
            if (value->GetNumber() != KXnonumber && value->GetText().length != 0) {
                constant = value->GetNumber();
                shape = kShapeConstant;
            }
        }
        break;
    default:
        break;
    }
}

// Reads both operands by the rules of comparison and sets comparison to the outcome: below, at or
// above 0. If either declines, comparison is left unset and the caller must evaluate in full.
template <int LeftShape, int RightShape>
bool KXNumberComparer::ReadShaped(KXNumberComparer &c, KXExpression *, KXWorkValue &w, int16_t *comparison)
{
    double a;
    double b;
    if (!KXOperandRead<LeftShape, true>(c.left, w, &a, 0) || !KXOperandRead<RightShape, true>(c.right, w, &b, 0))
        return false;
    *comparison = KXNumberCompare(a, b);
    return true;
}

// Stands in for operands that can never be read this way, so the caller needs no separate test
// before calling through c.read.
bool KXNumberComparer::ReadNever(KXNumberComparer &, KXExpression *, KXWorkValue &, int16_t *)
{
    return false;
}

// Learns both operands, stores the matching reader in c.read so that later comparisons go straight
// to it, and then does the present comparison with that reader. Nothing is learnt again
// afterwards: a later change of the node's operands would go unseen.
bool KXNumberComparer::ReadFirst(KXNumberComparer &c, KXExpression *node, KXWorkValue &w, int16_t *comparison)
{
    const int C = KXNumberOperand::kShapeConstant;
    const int V = KXNumberOperand::kShapeVariable;
    const int A = KXNumberOperand::kShapeArithmetic;
    static const ReadFunction shaped[3][3] = {
        {ReadShaped<C, C>, ReadShaped<C, V>, ReadShaped<C, A>},
        {ReadShaped<V, C>, ReadShaped<V, V>, ReadShaped<V, A>},
        {ReadShaped<A, C>, ReadShaped<A, V>, ReadShaped<A, A>},
    };
    c.left.Learn(node->left);
    c.right.Learn(node->right);
    if (KXShapeReadable(c.left.shape) && KXShapeReadable(c.right.shape))
        c.read = shaped[c.left.shape - C][c.right.shape - C];
    else
        c.read = ReadNever;
    c.variableConstant = c.left.shape == V && c.right.shape == C;
    return c.read(c, node, w, comparison);
}

// The general peek, used for operators without a version of their own below. A false may come from
// an operand or from the arithmetic, such as a zero divisor; nothing is reported, as the full
// evaluation repeats the work and finds the error again.
template <int LeftShape, int RightShape>
bool KXArithmeticOperator::PeekShaped(KXArithmeticOperator *node, KXWorkValue &w, double *out, int depth)
{
    double a;
    double b;
    return KXOperandRead<LeftShape, false>(node->leftOperand, w, &a, depth) &&
           KXOperandRead<RightShape, false>(node->rightOperand, w, &b, depth) &&
           KXArithmeticApply(node->code, a, b, out);
}

// The peek with the operator fixed at compile time too. It must agree with KXArithmeticApply for
// the same code, since which of the two runs depends on the shape of the expression and must not
// show in the result.
template <int LeftShape, int RightShape, int Code>
bool KXArithmeticOperator::PeekShapedCode(KXArithmeticOperator *node, KXWorkValue &w, double *out, int depth)
{
    static_assert(Code == KXoperatorcodeplus || Code == KXoperatorcodeminus || Code == KXoperatorcodetimes ||
                      Code == KXoperatorcodemod,
                  "an operator without errors of its own but overflow, or mod");
    double a;
    double b;
    if (!KXOperandRead<LeftShape, false>(node->leftOperand, w, &a, depth) ||
        !KXOperandRead<RightShape, false>(node->rightOperand, w, &b, depth))
        return false;
    // The template was chosen from node->code in LearnOperands; the code must not change after
    // that.
    assert(node->code == Code);
    if constexpr (Code == KXoperatorcodeplus) {
        *out = a + b;
    } else if constexpr (Code == KXoperatorcodeminus) {
        *out = a - b;
    } else if constexpr (Code == KXoperatorcodetimes) {
        const double r = a * b;
        if (std::isinf(r))
            return false;
        *out = r;
    } else {
        // Whole numbers, the common case, without asking the code; the
        // rest (and a division by zero) as every operator has them.
        if (!KXWholeNumberRemainder(a, b, out))
            return KXArithmeticApply(Code, a, b, out);
    }
    return true;
}

bool KXArithmeticOperator::PeekNever(KXArithmeticOperator *, KXWorkValue &, double *, int)
{
    return false;
}

// LearnOperands replaces node->peek in both of its branches, so the second line calls the function
// just chosen and does not come back here.
bool KXArithmeticOperator::PeekFirst(KXArithmeticOperator *node, KXWorkValue &w, double *out, int depth)
{
    node->LearnOperands();
    return node->peek(node, w, out, depth);
}

// Chooses once per node how it will run: peek for reading its value without evaluation, evalStep
// for Eval. It needs the final left and right operands. The tables have the left shape as row and
// the right one as column, in the order constant, variable, arithmetic.
void KXArithmeticOperator::LearnOperands()
{
    const int C = KXNumberOperand::kShapeConstant;
    const int V = KXNumberOperand::kShapeVariable;
    const int A = KXNumberOperand::kShapeArithmetic;
    static const PeekFunction shaped[3][3] = {
        {PeekShaped<C, C>, PeekShaped<C, V>, PeekShaped<C, A>},
        {PeekShaped<V, C>, PeekShaped<V, V>, PeekShaped<V, A>},
        {PeekShaped<A, C>, PeekShaped<A, V>, PeekShaped<A, A>},
    };
    // The two sides differ when missing: a missing left becomes the constant 0 just below, while a
    // missing right keeps its shape, is not readable and ends as an error during evaluation.
    leftOperand.Learn(left);
    rightOperand.Learn(right);
    // A missing left operand (unary plus and minus) counts as 0.
    if (leftOperand.shape == KXNumberOperand::kShapeMissing) {
        leftOperand.shape = KXNumberOperand::kShapeConstant;
        leftOperand.constant = 0;
    }
    // The same for the codes of plus, minus, times and mod.
    static const PeekFunction coded[4][3][3] = {
        {{PeekShapedCode<C, C, KXoperatorcodeplus>, PeekShapedCode<C, V, KXoperatorcodeplus>,
          PeekShapedCode<C, A, KXoperatorcodeplus>},
         {PeekShapedCode<V, C, KXoperatorcodeplus>, PeekShapedCode<V, V, KXoperatorcodeplus>,
          PeekShapedCode<V, A, KXoperatorcodeplus>},
         {PeekShapedCode<A, C, KXoperatorcodeplus>, PeekShapedCode<A, V, KXoperatorcodeplus>,
          PeekShapedCode<A, A, KXoperatorcodeplus>}},
        {{PeekShapedCode<C, C, KXoperatorcodeminus>, PeekShapedCode<C, V, KXoperatorcodeminus>,
          PeekShapedCode<C, A, KXoperatorcodeminus>},
         {PeekShapedCode<V, C, KXoperatorcodeminus>, PeekShapedCode<V, V, KXoperatorcodeminus>,
          PeekShapedCode<V, A, KXoperatorcodeminus>},
         {PeekShapedCode<A, C, KXoperatorcodeminus>, PeekShapedCode<A, V, KXoperatorcodeminus>,
          PeekShapedCode<A, A, KXoperatorcodeminus>}},
        {{PeekShapedCode<C, C, KXoperatorcodetimes>, PeekShapedCode<C, V, KXoperatorcodetimes>,
          PeekShapedCode<C, A, KXoperatorcodetimes>},
         {PeekShapedCode<V, C, KXoperatorcodetimes>, PeekShapedCode<V, V, KXoperatorcodetimes>,
          PeekShapedCode<V, A, KXoperatorcodetimes>},
         {PeekShapedCode<A, C, KXoperatorcodetimes>, PeekShapedCode<A, V, KXoperatorcodetimes>,
          PeekShapedCode<A, A, KXoperatorcodetimes>}},
        {{PeekShapedCode<C, C, KXoperatorcodemod>, PeekShapedCode<C, V, KXoperatorcodemod>,
          PeekShapedCode<C, A, KXoperatorcodemod>},
         {PeekShapedCode<V, C, KXoperatorcodemod>, PeekShapedCode<V, V, KXoperatorcodemod>,
          PeekShapedCode<V, A, KXoperatorcodemod>},
         {PeekShapedCode<A, C, KXoperatorcodemod>, PeekShapedCode<A, V, KXoperatorcodemod>,
          PeekShapedCode<A, A, KXoperatorcodemod>}},
    };
    if (KXShapeReadable(leftOperand.shape) && KXShapeReadable(rightOperand.shape)) {
        // The row numbers must follow the order in which the operators stand in the table above;
        // -1 sends the remaining operators to the general peek.
        const int codeRow = code == KXoperatorcodeplus    ? 0
                            : code == KXoperatorcodeminus ? 1
                            : code == KXoperatorcodetimes ? 2
                            : code == KXoperatorcodemod   ? 3
                                                          : -1;
        peek = codeRow >= 0 ? coded[codeRow][leftOperand.shape - C][rightOperand.shape - C]
                            : shaped[leftOperand.shape - C][rightOperand.shape - C];
        codedPeek = codeRow >= 0;
    } else {
        peek = PeekNever;
    }
    // Marks expressions such as "total + a[i]", where the left side can be read directly and the
    // right one has to be evaluated.
    readsLeft = KXShapeReadable(leftOperand.shape) && !KXShapeReadable(rightOperand.shape);
    const bool variableConstant = leftOperand.shape == V && rightOperand.shape == C;
    if (variableConstant && (code == KXoperatorcodeplus || code == KXoperatorcodeminus)) {
        // A difference is kept as a sum with the negated constant, so "x - 3" adds -3 and plus and
        // minus share one step. Which step depends on whether the variable is a quick parameter,
        // decided here and not at each run.
        evalStep = static_cast<const KXVariableRef *>(leftOperand.node)->IsQuickParameter() ? EvalParameterAddend
                                                                                           : EvalVariableAddend;
        addend = code == KXoperatorcodeplus ? rightOperand.constant : -rightOperand.constant;
    } else if (variableConstant) {
        evalStep = EvalVariableConstant;
    } else if (leftOperand.shape == KXNumberOperand::kShapeOther && left != nullptr && !left->ContinuesChain()) {
        // The left operand is not itself a link of a chain, so it can be evaluated directly
        // without nesting calls for long chains. This goes before the peeks because a left side of
        // this shape makes them fail anyway.
        evalStep = code == KXoperatorcodeplus && rightOperand.shape == KXNumberOperand::kShapeOther ? EvalOperandSum
                                                                                                   : EvalOperandsStep;
    } else if (readsLeft) {
        // The right operand never reads as a number: no peek is tried.
        evalStep = EvalRightOnlyStep;
    } else if (codedPeek) {
        evalStep = EvalCodedStep(code, leftOperand.shape - C, rightOperand.shape - C);
    } else {
        evalStep = EvalPeek;
    }
}

// Holds one table of steps per operator. left and right are table indexes, that is shapes already
// reduced by kShapeConstant.
template <int Code>
KXArithmeticOperator::EvalFunction KXArithmeticOperator::EvalCodedStepOf(int left, int right)
{
    const int C = KXNumberOperand::kShapeConstant;
    const int V = KXNumberOperand::kShapeVariable;
    const int A = KXNumberOperand::kShapeArithmetic;
    static const EvalFunction steps[3][3] = {
        {EvalShapedCode<C, C, Code>, EvalShapedCode<C, V, Code>, EvalShapedCode<C, A, Code>},
        {EvalShapedCode<V, C, Code>, EvalShapedCode<V, V, Code>, EvalShapedCode<V, A, Code>},
        {EvalShapedCode<A, C, Code>, EvalShapedCode<A, V, Code>, EvalShapedCode<A, A, Code>},
    };
    return steps[left][right];
}

// Turns the operator's run-time code into a template argument. Only plus, minus, times and mod
// come here, as codedPeek is set for no other.
KXArithmeticOperator::EvalFunction KXArithmeticOperator::EvalCodedStep(int16_t code, int left, int right)
{
    switch (code) {
    case KXoperatorcodeplus:
        return EvalCodedStepOf<KXoperatorcodeplus>(left, right);
    case KXoperatorcodeminus:
        return EvalCodedStepOf<KXoperatorcodeminus>(left, right);
    case KXoperatorcodetimes:
        return EvalCodedStepOf<KXoperatorcodetimes>(left, right);
    default:
        assert(code == KXoperatorcodemod);
        return EvalCodedStepOf<KXoperatorcodemod>(left, right);
    }
}

// Just the step that was chosen for this node, so an evaluation does not test the operands' shapes
// again.
int KXArithmeticOperator::Eval(KXWorkValue &w)
{
    return evalStep(this, w);
}

// LearnOperands sets evalStep on each of its paths, so the second call runs the chosen step and
// not this function again.
int KXArithmeticOperator::EvalLearn(KXArithmeticOperator *node, KXWorkValue &w)
{
    node->LearnOperands();
    return node->evalStep(node, w);
}

// The peek, unless it missed lately, else the chain: Peek is the node's
// peek function or one made for its operator and shapes.
template <typename Peek>
inline int KXArithmeticOperator::EvalPeekWith(KXArithmeticOperator *node, KXWorkValue &w, Peek peek)
{
    // A failed peek is wasted work on top of the full evaluation, so after a miss the next 16
    // evaluations skip it and count down; the 17th tries again. An operand that changes from text
    // to number is therefore picked up after a while, and the result is the same either way.
    if (KX_LIKELY(node->peekMisses == 0)) {
        double r;
        if (peek(node, w, &r, 0)) {
            w.SetNumber(r);
            return 1;
        }
        node->peekMisses = kPeekRest;
    } else {
        node->peekMisses--;
    }
    return node->EvalUnpeeked(w);
}

int KXArithmeticOperator::EvalPeek(KXArithmeticOperator *node, KXWorkValue &w)
{
    return EvalPeekWith(node, w, node->peek);
}

// Hands over the peek as a constant and not through node->peek, which lets the compiler build it
// into the step.
template <int LeftShape, int RightShape, int Code>
int KXArithmeticOperator::EvalShapedCode(KXArithmeticOperator *node, KXWorkValue &w)
{
    return EvalPeekWith(node, w, PeekShapedCode<LeftShape, RightShape, Code>);
}

int KXArithmeticOperator::EvalUnpeeked(KXWorkValue &w)
{
    return readsLeft ? EvalRightOnly(w) : KXExpressionChainEval(this, w);
}

int KXArithmeticOperator::EvalVariableAddend(KXArithmeticOperator *node, KXWorkValue &w)
{
    // The shortest path: the variable resolves at once and already holds a number. A text such as
    // "5", or a variable that does not resolve here, takes the slower step, which also converts.
    const KXVariable *v = static_cast<const KXVariableRef *>(node->leftOperand.node)->ResolveQuick();
    if (v != nullptr && v->value.GetKind() == KXvaluenumber) {
        w.SetNumber(v->value.GetStoredNumber() + node->addend);
        return 1;
    }
    return EvalVariableConstant(node, w);
}

// The same as EvalVariableAddend for a quick parameter, which has its own way to be resolved.
// LearnOperands has checked IsQuickParameter before choosing this step.
int KXArithmeticOperator::EvalParameterAddend(KXArithmeticOperator *node, KXWorkValue &w)
{
    const KXVariable *v = static_cast<const KXVariableRef *>(node->leftOperand.node)->ResolveParameter();
    if (KX_LIKELY(v != nullptr && v->value.GetKind() == KXvaluenumber)) {
        w.SetNumber(v->value.GetStoredNumber() + node->addend);
        return 1;
    }
    return EvalVariableConstant(node, w);
}

// Works with the operator's code and the constant as written, not with addend, whose sign is
// already turned for minus. If the variable does not read as a number or the arithmetic refuses,
// the chain evaluates everything again and reports what is wrong.
int __attribute__((noinline)) KXArithmeticOperator::EvalVariableConstant(KXArithmeticOperator *node, KXWorkValue &w)
{
    double a;
    double r;
    if (KXVariableNumberRead<false>(static_cast<const KXVariableRef *>(node->leftOperand.node), w, &a) &&
        KXArithmeticApply(node->code, a, node->rightOperand.constant, &r)) {
        w.SetNumber(r);
        return 1;
    }
    return KXExpressionChainEval(node, w);
}

// evalStep holds plain functions that take the node as an argument; this and the next one only
// wrap a method in that form.
int KXArithmeticOperator::EvalRightOnlyStep(KXArithmeticOperator *node, KXWorkValue &w)
{
    return node->EvalRightOnly(w);
}

int KXArithmeticOperator::EvalOperandsStep(KXArithmeticOperator *node, KXWorkValue &w)
{
    return node->EvalOperands(w);
}

int KXArithmeticOperator::EvalOperandSum(KXArithmeticOperator *node, KXWorkValue &w)
{
    return node->SumOperands(w);
}

int KXArithmeticOperator::EvalRightOnly(KXWorkValue &w)
{
    // A left operand that reads as a number needs no evaluation before the
    // right one runs ("total + a[i]").
    double a;
    // The left value is taken before the right operand runs, so a call on the right that changes
    // the variable does not alter this sum. If it cannot be read now, because it holds an array
    // for instance, the chain takes over.
    if (!KXOperandReadAny(leftOperand, w, &a))
        return KXExpressionChainEval(this, w);
    // With the left value in w and status 1, EvalAfterLeft finds no right operand and reports the
    // operator's right error, so the case is not spelled out twice.
    if (KX_UNLIKELY(right == nullptr)) {
        w.SetNumber(a);
        return KXArithmeticOperator::EvalAfterLeft(w, 1, nullptr);
    }
    // The right operand cannot read as a number either (else the peek
    // would have run): it is evaluated into w, and a number it leaves
    // there (with or without its text) needs no further conversion.
    assert(!KXShapeReadable(rightOperand.shape));
    const int rightStatus = right->Eval(w);
    double r;
    if (KX_LIKELY(rightStatus == 1 && (w.form == KXformnumber || w.form == KXformtextnumber) &&
                  KXArithmeticApply(code, a, w.number, &r))) {
        w.SetNumber(r);
        return 1;
    }
    return OperandsAfterRight(w, a, rightStatus);
}

int KXArithmeticOperator::EvalOperands(KXWorkValue &w)
{
    // LearnOperands picks this step only for a left operand that exists, so there is no null test.
    const int leftStatus = left->Eval(w);
    // The status is reduced to 1 or 0 because EvalAfterLeft reads a negative one as a missing left
    // operand and would go on with 0 in place of reporting the failure.
    if (leftStatus != 1 || w.form != KXformnumber || rightOperand.shape != KXNumberOperand::kShapeOther)
        return EvalAfterLeft(w, leftStatus == 1 ? 1 : 0, nullptr);
    // Saved first, because the right operand is evaluated into the same work value. Its shape
    // being kShapeOther also means that right is not null.
    const double a = w.number;
    const int rightStatus = right->Eval(w);
    // A sum of two numbers needs nothing more ("f(x) + g(y)").
    if (rightStatus == 1 && w.form == KXformnumber && code == KXoperatorcodeplus) {
        w.SetNumber(a + w.number);
        return 1;
    }
    return OperandsAfterRight(w, a, rightStatus);
}

int __attribute__((noinline)) KXArithmeticOperator::OperandsAfterRight(KXWorkValue &w, double a, int rightStatus)
{
    // Sorts out what the quick steps could not finish. Only a plain number is tried again here; an
    // array, a text or a refused operation goes on to AfterRight, which converts the value or
    // finds the error.
    if (rightStatus != 1)
        return Fail(KXArithmeticErrorsOf(code).right);
    double r;
    if (w.form == KXformnumber && KXArithmeticApply(code, a, w.number, &r)) {
        w.SetNumber(r);
        return 1;
    }
    return AfterRight(w, a, KXArithmeticErrorsOf(code));
}

// The entry for callers outside the operators: a new peek, so the depth starts at 0.
bool KXArithmeticOperator::PeekNumber(KXWorkValue &w, double *out)
{
    return PeekValue(w, out, 0);
}

int KXArithmeticOperator::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *)
{
    // A chain can bring a node here before its own Eval has run. The operands are learnt now,
    // because the shape of the right one is used further down.
    if (peek == PeekFirst)
        LearnOperands();
    const KXOperatorErrors &errors = KXArithmeticErrorsOf(code);
    bool arrays = errors.array != 0;

    // The left operand; a missing one (unary plus and minus) counts as 0.
    double a = 0;
    // The status has three cases: negative for no left operand, which leaves a at 0 so that "-x"
    // is 0 - x; 0 for one that failed; 1 for a value in w.
    if (leftStatus >= 0) {
        if (leftStatus != 1)
            return Fail(errors.left);
        // Must come before the conversion to a number, which refuses arrays. Power has no array
        // error and lets the array run into that refusal.
        if (w.form == KXformarray && arrays)
            return ArrayAfterLeft(w, errors);
        if (!KXValueToNumber(w, &a))
            return FailText(errors.left, w.GetText());
    }

    // The left value is no longer needed once it is a number: the right
    // operand is evaluated into w itself.
    double b = 0;
    // A constant, a plain variable or simple arithmetic on the right is read on the spot; the
    // evaluation below is for the rest. A left array has returned before this, so w is free to be
    // overwritten.
    if (KXOperandReadAny(rightOperand, w, &b))
        return Compute(w, a, b, errors.zero, errors.math);
    if (right == nullptr || right->Eval(w) != 1)
        return Fail(errors.right);
    return AfterRight(w, a, errors);
}

int KXArithmeticOperator::AfterRight(KXWorkValue &w, double a, const KXOperatorErrors &errors)
{
    double b;
    // Reached with a number on the left and an array on the right. Minus and the divisions refuse
    // that with an error of their own; in "2 * array" each element is multiplied by 2.
    if (w.form == KXformarray && errors.array != 0 && w.array != nullptr) {
        if (errors.rightArray != 0)
            return Fail(errors.rightArray);
        // Only sums and products take an array on the right; the number
        // on the left is applied to a copy of it.
        KXVariableValue *target;
        // If w owns the array, as with the result of another operation, it is taken over and not
        // copied. w must let go of it completely, or the array would be freed twice.
        if (w.arrayOwned) {
            target = w.array;
            w.array = nullptr;
            w.arrayOwned = 0;
            w.form = KXformempty;
        } else {
            // Someone else owns the array, so the work is done on a copy and their elements stay
            // untouched. If the copy fails, the delete covers both cases, as deleting null does
            // nothing.
            target = new (std::nothrow) KXVariableValue();
            if (target == nullptr || !target->Copy(*w.array)) {
                delete target;
                return Fail(errors.array);
            }
        }
        if (!KXArrayArithmetic(target, w, nullptr, a, code)) {
            delete target;
            return Fail(errors.array);
        }
        // Passes the ownership on to w; on the error path above target still belonged to this
        // function and was deleted there.
        w.SetArray(target, true);
        return 1;
    }
    if (!KXValueToNumber(w, &b))
        return FailText(errors.right, w.GetText());
    return Compute(w, a, b, errors.zero, errors.math);
}

int KXArithmeticOperator::ArrayAfterLeft(KXWorkValue &w, const KXOperatorErrors &errors)
{
    // The result is a changed copy: never the variable's own array.
    w.OwnArray();
    // Taking ownership can fail and leave no array, which counts as an array error of the
    // operator.
    if (w.array == nullptr)
        return Fail(errors.array);
    // The right side needs its own work value because w goes on holding the left array, which is
    // changed in place and is the result.
    KXWorkValue t(w);
    if (right == nullptr || right->Eval(t) != 1)
        return Fail(errors.right);
    double b = 0;
    bool rightArray = false;
    if (t.form == KXformarray && t.array != nullptr) {
        if (errors.rightArray != 0)
            return Fail(errors.rightArray);
        rightArray = true;
    } else if (!KXValueToNumber(t, &b)) {
        return FailText(errors.right, t.GetText());
    }
    // Combines by key if the right side is an array, otherwise applies b to every element. On
    // success w already holds the changed array, so nothing is set afterwards.
    if (!KXArrayArithmetic(w.array, w, rightArray ? t.array : nullptr, b, code))
        return Fail(errors.array);
    return 1;
}

int KXArithmeticOperator::Compute(KXWorkValue &w, double a, double b, uint16_t zeroError, uint16_t mathError) const
{
    double r;
    // Chooses between the two errors after a refusal. For "over", 5 over 0 gives 379 and 1e300
    // over 1e-300 gives 378. An operator without a zero error falls back to its math error, so 0
    // is not reported as an error number.
    if (!KXArithmeticApply(code, a, b, &r))
        return Fail(b == 0 && zeroError != 0 ? zeroError : mathError);
    w.SetNumber(r);
    return 1;
}

// ---- text ------------------------------------------------------------------------

// "&" and "&&" once the left value is in w: the right's text appended.
static int KXConcatAfterLeft(KXExpression *node, KXWorkValue &w, int leftStatus, bool space, uint16_t leftError,
                             uint16_t rightError)
{
    if (leftStatus != 1) {
        KXExecutionErrorAdd(leftError, node->line, node->column);
        return 0;
    }
    // An array has no text to join, so on the left it counts as empty and is not an error.
    if (w.form == KXformarray)
        w.Clear();
    // Has to happen before the right operand is evaluated: w still holds the left value while that
    // operand may run script code that changes variables.
    KXWorkValueKeepAcross(w, node->right);
    KXWorkValue t(w);
    // "&&" joins with a space and "&" with nothing: "a" && "b" is "a b". A missing operand, a
    // failed one and a failed join all end in the right error.
    if (node->right == nullptr || node->right->Eval(t) != 1 ||
        !w.ConcatValue(t, space ? KXdelimiterspace : KXdelimiternone, !space)) {
        KXExecutionErrorAdd(rightError, node->line, node->column);
        return 0;
    }
    return 1;
}

int KXConcat::Eval(KXWorkValue &w)
{
    return KXExpressionChainEval(this, w);
}

int KXConcat::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *)
{
    return KXConcatAfterLeft(this, w, leftStatus, false, kErrorConcatLeft, kErrorConcatRight);
}

int KXConcatSpace::Eval(KXWorkValue &w)
{
    return KXExpressionChainEval(this, w);
}

int KXConcatSpace::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *)
{
    return KXConcatAfterLeft(this, w, leftStatus, true, kErrorConcatSpaceLeft, kErrorConcatSpaceRight);
}

// Whether evaluating the node can change no variable: literals, constants,
// plain variables and operators over them. Calls, properties, indexes and
// variables with callbacks may run code, and "there is" reads the disk.
static bool KXNodeChangesNothing(KXExpression *top)
{
    // Keeps its own list of nodes still to visit, so a very long expression does not deepen the
    // machine stack.
    std::vector<KXExpression *> pending(1, top);
    while (!pending.empty()) {
        KXExpression *node = pending.back();
        pending.pop_back();
        if (node == nullptr)
            continue;
        const KXExpression::NodeKind kind = node->GetNodeKind();
        if (kind == KXExpression::kNodeLiteral)
            continue;
        if (kind == KXExpression::kNodeVariable) {
            if (static_cast<KXVariableRef *>(node)->GetIndexCount() != 0)
                return false;
            continue;
        }
        KXOperator *op = dynamic_cast<KXOperator *>(node);
        // An operator changes nothing if its operands do not, so both are queued; a missing one is
        // null and skipped above. Every node that is not known to be harmless gives false, so new
        // node kinds are excluded until they are added here.
        if (op == nullptr || op->GetCode() == KXoperatorcodethereis)
            return false;
        pending.push_back(node->left);
        pending.push_back(node->right);
    }
    return true;
}

static bool KXIsConcatNode(const KXExpression *node)
{
    // Accepts null so that loops down the left side can end on it.
    if (node == nullptr)
        return false;
    const KXExpression::NodeKind kind = node->GetNodeKind();
    return kind == KXExpression::kNodeConcat || kind == KXExpression::kNodeConcatSpace;
}

KXVariableRef *KXConcatChainHead(KXExpression *node)
{
    // For "x & a & b" follows the left operands down to x and returns it if it is a plain
    // variable. Each right operand passed on the way must be unable to change a variable, because
    // the rest of the chain can then be joined apart from x by KXConcatChainEvalTail. Null means
    // the expression must be evaluated the ordinary way.
    if (!KXIsConcatNode(node))
        return nullptr;
    for (; KXIsConcatNode(node); node = node->left) {
        if (!KXNodeChangesNothing(node->right))
            return nullptr;
    }
    if (node == nullptr || node->GetNodeKind() != KXExpression::kNodeVariable)
        return nullptr;
    KXVariableRef *head = static_cast<KXVariableRef *>(node);
    return head->GetIndexCount() == 0 ? head : nullptr;
}

// A chain of more than one operator, or of "&&": its pieces joined in w.
// Kept apart so that the one-operator case runs without its frame.
static int __attribute__((noinline)) KXConcatChainEvalLong(KXExpression *top, KXWorkValue &w)
{
    // Collected from the outside in, so chain[0] is the top operator and the last entry is the one
    // next to the head.
    std::vector<KXExpression *> chain;
    for (KXExpression *node = top; KXIsConcatNode(node); node = node->left)
        chain.push_back(node);
    // Starts empty because the head's own text is not part of the result: for "x & a && b" this
    // yields "a b".
    w.SetStaticString(KXemptytext);
    // From the innermost operator outwards, as the chain itself runs.
    for (size_t i = chain.size(); i-- > 0;) {
        KXExpression *node = chain[i];
        bool space = node->GetNodeKind() == KXExpression::kNodeConcatSpace;
        KXWorkValue t(w);
        if (node->right == nullptr || node->right->Eval(t) != 1 ||
            !w.ConcatValue(t, space ? KXdelimiterspace : KXdelimiternone, !space)) {
            // The failing operator's right operand, then the left operand
            // of each operator around it.
            KXExecutionErrorAdd(space ? kErrorConcatSpaceRight : kErrorConcatRight, node->line, node->column);
            // Leaves the same trail as the ordinary chain. If a fails in "x & a & b", the inner
            // operator adds its right error, then the outer one its left error, because the inner
            // result was its left operand.
            for (size_t j = i; j-- > 0;) {
                bool outerSpace = chain[j]->GetNodeKind() == KXExpression::kNodeConcatSpace;
                KXExecutionErrorAdd(outerSpace ? kErrorConcatSpaceLeft : kErrorConcatLeft, chain[j]->line,
                                    chain[j]->column);
            }
            return 0;
        }
    }
    return 1;
}

int KXConcatChainEvalTail(KXExpression *top, KXWorkValue &w)
{
    // "x & y": the tail is y's value itself.
    if (top->GetNodeKind() != KXExpression::kNodeConcat || KXIsConcatNode(top->left))
        return KXConcatChainEvalLong(top, w);
    // Evaluated straight into w without joining it to an empty text, so a number stays a number.
    if (top->right == nullptr || top->right->Eval(w) != 1) {
        KXExecutionErrorAdd(kErrorConcatRight, top->line, top->column);
        return 0;
    }
    return 1;
}

int KXContains::Eval(KXWorkValue &w)
{
    return KXExpressionChainEval(this, w);
}

int KXContains::EvalRight(KXWorkValue &t)
{
    // "contains" evaluates its right side first, the text to look for. The value has to last while
    // the left side is evaluated, hence the call after it.
    if (right == nullptr || right->Eval(t) != 1)
        return Fail(kErrorContainsRight);
    KXWorkValueKeepAcross(t, left);
    return 1;
}

int KXContains::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *saved)
{
    // saved is the value that EvalRight filled; without it there is nothing to search for, and
    // that is reported like a failed left side.
    if (leftStatus != 1 || saved == nullptr)
        return Fail(kErrorContainsLeft);
    KXWorkValue &t = *saved;
    // Both refer to the text inside the work values, so the search has to be finished before w
    // receives the boolean.
    KXStringRef needle = t.GetText();
    KXStringRef text = w.GetText();
    uint32_t offset;
    w.SetBoolean(KXTextFind(text, needle, w.caseSensitive == 0, &offset));
    return 1;
}

// "begins with" and "ends with" evaluate the right (prefix or suffix)
// first, into t.
static int KXAffixRight(KXOperator *node, KXWorkValue &t)
{
    if (node->right == nullptr || node->right->Eval(t) != 1) {
        KXExecutionErrorAdd(kErrorAffixRight, node->line, node->column);
        return 0;
    }
    KXWorkValueKeepAcross(t, node->left);
    return 1;
}

// Their step once the left value is in w as well.
static int KXAffixAfterLeft(KXOperator *node, KXWorkValue &w, int leftStatus, KXWorkValue *saved, bool atEnd)
{
    if (leftStatus != 1 || saved == nullptr) {
        KXExecutionErrorAdd(kErrorAffixLeft, node->line, node->column);
        return 0;
    }
    KXWorkValue &t = *saved;
    KXStringRef affix = t.GetText();
    KXStringRef text = w.GetText();
    bool result = false;
    // An affix longer than the text cannot match, and the test keeps the subtraction below from
    // wrapping around. An empty affix matches any text. For "report.txt" ending with ".txt" the
    // comparison starts at 10 - 4 = 6.
    if (text.length >= affix.length) {
        const char *at = atEnd ? text.data + (text.length - affix.length) : text.data;
        result = KXTextEqual(at, affix.data, affix.length, w.caseSensitive != 0);
    }
    w.SetBoolean(result);
    return 1;
}

// The word "with" after "begins" or "ends".
static int KXWithParse(KXTokenizer &t)
{
    // A token error ends the parse without a further message; the error for a missing "with" is
    // added only when some other word, or none, stands there.
    int r = t.SkipKeyword(KXrowrepeat, KXtypeplain, kRepeatWith);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorwithmissing);
        return 0;
    }
    return 1;
}

int KXBeginsWith::Parse(KXTokenizer &t, bool)
{
    RecordPosition(t);
    return KXWithParse(t);
}

int KXBeginsWith::Eval(KXWorkValue &w)
{
    return KXExpressionChainEval(this, w);
}

int KXBeginsWith::EvalRight(KXWorkValue &t)
{
    return KXAffixRight(this, t);
}

int KXBeginsWith::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *saved)
{
    return KXAffixAfterLeft(this, w, leftStatus, saved, false);
}

int KXEndsWith::Parse(KXTokenizer &t, bool)
{
    RecordPosition(t);
    return KXWithParse(t);
}

int KXEndsWith::Eval(KXWorkValue &w)
{
    return KXExpressionChainEval(this, w);
}

int KXEndsWith::EvalRight(KXWorkValue &t)
{
    return KXAffixRight(this, t);
}

int KXEndsWith::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *saved)
{
    return KXAffixAfterLeft(this, w, leftStatus, saved, true);
}

// ---- comparisons ------------------------------------------------------------------

// Whether comparison c (of KXNumberCompare or the text comparison) makes
// the operator of code true.
static bool KXComparisonHolds(int16_t code, int16_t c)
{
    // Works on the sign of c alone, so it serves number and text comparisons alike. A code without
    // a case is taken as "greater than or equal".
    switch (code) {
    case KXoperatorcodeequal:
        return c == 0;
    case KXoperatorcodenotequal:
        return c != 0;
    case KXoperatorcodelessthan:
        return c < 0;
    case KXoperatorcodelessthanorequal:
        return c <= 0;
    case KXoperatorcodegreaterthan:
        return c > 0;
    default:
        return c >= 0;
    }
}

void KXNumberCondition::Learn(KXExpression *condition)
{
    // Prepares a condition for repeated tests as numbers. comparer stays null unless the condition
    // is a comparison, or a plain "is" or "is not", with both operands; callers must check it
    // before using the other fields.
    comparer = nullptr;
    while (condition != nullptr && condition->GetNodeKind() == KXExpression::kNodeGrouping)
        condition = condition->right;
    if (condition == nullptr || condition->left == nullptr || condition->right == nullptr)
        return;
    int16_t code;
    if (KXComparison *comparison = dynamic_cast<KXComparison *>(condition)) {
        code = comparison->GetCode();
        comparer = &comparison->numbers;
    } else if (KXIs *is = dynamic_cast<KXIs *>(condition)) {
        // The other uses of "is", such as type tests and membership, share the class but do not
        // compare two numbers.
        if (is->type != KXistypenone || (is->form != KXisequal && is->form != KXisnotequal))
            return;
        code = is->form == KXisequal ? KXoperatorcodeequal : KXoperatorcodenotequal;
        comparer = &is->numbers;
    } else {
        return;
    }
    node = condition;
    // Stores the operator as three bits, for less (1), equal (2) and greater (4), so a result can
    // be looked up without a switch. "<=" gives 1 + 2 = 3 and "not equal" gives 1 + 4 = 5.
    holds = uint8_t((KXComparisonHolds(code, -1) ? 1 : 0) | (KXComparisonHolds(code, 0) ? 2 : 0) |
                    (KXComparisonHolds(code, 1) ? 4 : 0));
    KXNumberOperand a;
    KXNumberOperand b;
    a.Learn(condition->left);
    b.Learn(condition->right);
    // For a variable against a constant, bounds are worked out in advance: a value outside them is
    // less or greater beyond doubt, and only one between them needs the full rule with its
    // tolerance.
    if (a.shape == KXNumberOperand::kShapeVariable && b.shape == KXNumberOperand::kShapeConstant) {
        variable = static_cast<const KXVariableRef *>(a.node);
        parameter = variable->IsQuickParameter();
        constant = b.constant;
        // Twice the margins KXNumberCompare asks for, which leaves room
        // for the rounding of the difference; an infinite constant makes
        // NaN bounds, and every test then takes the full rule.
        const double margin = 4 * KXcomparetolerance * std::fabs(constant) + 2 * KXcomparetolerance;
        // With a constant of 10 the margin is 42 times the tolerance: 4 * 10 + 2.
        clearlyBelow = constant - margin;
        clearlyAbove = constant + margin;
    }
}

int KXComparison::Eval(KXWorkValue &w)
{
    int16_t c;
    // Compares without evaluating if both sides read as numbers. A false says nothing about the
    // result; it only means that the chain has to evaluate both sides.
    if (numbers.Compare(this, w, &c)) {
        w.SetBoolean(KXComparisonHolds(code, c));
        return 1;
    }
    return KXExpressionChainEval(this, w);
}

int KXComparison::EvalCondition(KXWorkValue &w, bool *truth)
{
    int16_t c;
    // Answers directly, without turning the result into a value and reading it back as text.
    if (numbers.Compare(this, w, &c)) {
        *truth = KXComparisonHolds(code, c);
        return 1;
    }
    return KXExpression::EvalCondition(w, truth);
}

int KXComparison::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *)
{
    uint16_t error;
    bool arrays = false;
    // Each operator has one error for whatever goes wrong with its operands. Only the two tests
    // for equality ask for arrays to be compared, as arrays have no order.
    switch (code) {
    case KXoperatorcodeequal:
        error = 181;
        arrays = true;
        break;
    case KXoperatorcodenotequal:
        error = 338;
        arrays = true;
        break;
    case KXoperatorcodelessthan:
        error = 283;
        break;
    case KXoperatorcodelessthanorequal:
        error = 282;
        break;
    case KXoperatorcodegreaterthan:
        error = 235;
        break;
    default:
        error = 234;
        break;
    }
    int16_t c;
    if (CompareAfterLeft(w, leftStatus, &c, arrays) != 1)
        return Fail(error);
    w.SetBoolean(KXComparisonHolds(code, c));
    return 1;
}

// ---- is ------------------------------------------------------------------------------

int KXIs::Parse(KXTokenizer &t, bool)
{
    // Reads what follows "is" to find out which test is meant. The result 1 leaves the right
    // operand to be parsed by the caller; 5 says that the operator is complete and no operand
    // follows.
    RecordPosition(t);
    uint8_t kind;
    int r = KXTokenRequire(t, &kind, KXerrorisnothing);
    if (r != KXtokenread)
        return 0;
    bool negated = false;
    if (kind == KXclassword && strcmp(t.GetTokenBuffer(), "not") == 0) {
        negated = true;
        // Set before the next word is known, so that a plain "is not x" is already right when that
        // word is backed up below.
        form = KXisnotequal;
        r = KXTokenRequire(t, &kind, KXerrorisnothing);
        if (r != KXtokenread)
            return 0;
    }
    // A number, a quoted text or the like is the start of the right operand, so it is given back
    // and the node stays a plain comparison.
    if (kind != KXclassword) {
        t.Backup();
        return 1;
    }
    const KXKeywordEntry *entry;
    if (t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound) {
        if (entry->type == KXtypein) {
            // "in" also changes the precedence given by the constructor, which "within" keeps. It
            // must be set here, as this is the first point where "in" is known.
            form = negated ? KXisnotin : KXisin;
            precedence = 8;
            return 1;
        }
        if (entry->type == KXtypefunction && entry->code == kFunctionWithin) {
            form = negated ? KXisnotwithin : KXiswithin;
            return 1;
        }
    }
    // Not a word of this operator, so it begins the right operand and is given back.
    if (t.LookupKeyword(KXrowisa, &entry) != KXlookupfound) {
        t.Backup();
        return 1;
    }
    if (entry->code == kIsAmong)
        return ParseAmong(t, negated);
    if (entry->code != kIsArticle) {
        KXParseErrorAdd(t, KXerrorisbadword);
        return 0;
    }
    // "a" or "an" and a type word: the operand is the value on the left.
    r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    // The same keyword row also holds the article and "among"; the codes of the types begin at
    // KXistypecolor, so the last test rejects a word such as "among" after "a".
    if (r != KXtokenread || kind != KXclassword || t.LookupKeyword(KXrowisa, &entry) != KXlookupfound ||
        entry->code < KXistypecolor) {
        KXParseErrorAdd(t, KXerrorisatype);
        return 0;
    }
    type = uint16_t(entry->code);
    // This type has two words: "ascii" must be followed by "string".
    if (type == KXistypeascii) {
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        const KXKeywordEntry *word;
        if (r != KXtokenread || kind != KXclassword || t.LookupKeyword(KXrowmodifier, &word) != KXlookupfound ||
            strcmp(word->name, "string") != 0) {
            KXParseErrorAdd(t, KXerrorisatype);
            return 0;
        }
    }
    // No operand follows "is a number": EvalType finds the tested value in right.
    return 5;
}

int KXIs::ParseAmong(KXTokenizer &t, bool negated)
{
    // "the" may be left out, as may "of" further down: their absence is not an error, only a token
    // error ends the parse.
    if (t.SkipKeyword(KXrowfactor, KXtypethe, 0) == KXtokenerror)
        return 0;
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    const KXKeywordEntry *entry = nullptr;
    if (r != KXtokenread || kind != KXclassword || t.LookupKeyword(KXrowfactor, &entry) != KXlookupfound) {
        KXParseErrorAdd(t, KXerrorisamongchunk);
        return 0;
    }
    bool keys = false;
    if (entry->type == KXtypeplural) {
        amongCode = uint16_t(entry->code);
        // A text can be found among single characters or as part of the whole, so this one becomes
        // an ordinary text search and amongCode plays no part in the evaluation.
        if (amongCode == kChunkChars)
            form = negated ? KXisnotin : KXisin;
        else
            form = negated ? KXisnotamong : KXisamong;
    } else if (entry->type == KXtypefunction && entry->code == kFunctionKeys) {
        amongCode = KXisamongkeys;
        form = negated ? KXisnotamong : KXisamong;
        keys = true;
    } else {
        KXParseErrorAdd(t, KXerrorisamongchunk);
        return 0;
    }
    if (t.SkipKeyword(KXrowfactor, KXtypeof, 0) == KXtokenerror)
        return 0;
    if (!keys)
        return 1;
    // "the dragdata" and "the clipboarddata" are tested by the transfer
    // channels, not as arrays; anything else after "the" is the operand.
    KXTokenizer before(t);
    // A copy of the tokenizer marks the place, since two tokens may have to be given back here,
    // "the" and the word after it.
    int the = KXNextWordIs(t, "the");
    if (the < 0)
        return 0;
    if (the == 1) {
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r == KXtokenread && kind == KXclassword) {
            if (strcmp(t.GetTokenBuffer(), "dragdata") == 0) {
                // The word just read was the container itself, so no operand follows; the tested
                // type name ends up in right, as Eval expects.
                form = negated ? KXisnotamongdragdata : KXisamongdragdata;
                return 5;
            }
            if (strcmp(t.GetTokenBuffer(), "clipboarddata") == 0) {
                form = negated ? KXisnotamongclipboarddata : KXisamongclipboarddata;
                return 5;
            }
        }
        // Some other expression begins with "the", so reading goes back to before it and the
        // operand is parsed whole.
        t.CopyPosition(before);
    }
    return 1;
}

int KXIs::Eval(KXWorkValue &w)
{
    // The order matters: a type test has its value in right and must not be taken for a
    // comparison, and the quick number comparison goes before the chain because it saves
    // evaluating the operands.
    if (type != KXistypenone)
        return EvalType(w);
    bool result;
    if (CompareNumbers(w, &result)) {
        w.SetBoolean(result);
        return 1;
    }
    if (ContinuesChain())
        return KXExpressionChainEval(this, w);
    // The forms of one operand (the transfer channels) hold it on the right.
    if (form == KXisequal || form == KXisnotequal)
        return EvalAfterLeft(w, -1, nullptr);
    // The value to test is already the first operand and there is no second, so EvalMembership
    // gets null for it.
    if (right == nullptr || right->Eval(w) != 1)
        return Fail(KXerrorisoperand);
    return EvalMembership(w, nullptr);
}

int KXIs::EvalCondition(KXWorkValue &w, bool *truth)
{
    if (CompareNumbers(w, truth))
        return 1;
    return KXExpression::EvalCondition(w, truth);
}

bool KXIs::CompareNumbers(KXWorkValue &w, bool *result)
{
    int16_t c;
    // The type is tested again because EvalCondition comes here without checking it. The left
    // operand can be missing, and the comparer needs both.
    if (type != KXistypenone || (form != KXisequal && form != KXisnotequal) || left == nullptr ||
        !numbers.Compare(this, w, &c))
        return false;
    *result = (c == 0) == (form == KXisequal);
    return true;
}

int KXIs::EvalAfterLeft(KXWorkValue &w, int leftStatus, KXWorkValue *)
{
    // A left status of -1, passed by Eval, tells the comparison that there is no left operand.
    if (form == KXisequal || form == KXisnotequal) {
        int16_t c;
        if (CompareAfterLeft(w, leftStatus, &c, true) != 1)
            return Fail(KXerrorisequal);
        // Both sides are truth values: under "is not", a difference gives false == false and so
        // true, while equal operands give true == false and so false.
        w.SetBoolean((c == 0) == (form == KXisequal));
        return 1;
    }
    if (leftStatus != 1)
        return Fail(KXerrorisoperand);
    // For "x is in y" w holds x; y is still unevaluated and goes along as an expression.
    return EvalMembership(w, right);
}

int KXIs::EvalType(KXWorkValue &w)
{
    if (right == nullptr || right->Eval(w) != 1)
        return Fail(KXerrorisoperand);
    bool result = false;
    if (type == KXistypearray) {
        // An empty value is of no type, so empty is not a number here although arithmetic counts
        // it as 0. Arrays are excluded as well, except by the array test above.
        result = w.form == KXformarray;
    } else if (w.form != KXformarray && !w.IsEmpty()) {
        double x;
        switch (type) {
        case KXistypecolor: {
            KXColor color;
            result = KXDisplay::ParseColor(w.GetText(), color, nullptr);
            break;
        }
        case KXistypedate: {
            // Any form the date conversion reads.
            KXDateTime record;
            result = KXDateParse(w, KXdatekindauto, 0, &record);
            break;
        }
        case KXistypeinteger:
            // Tests the value, not the way it is written, so "3.0" is an integer and "4.5" is not.
            result = KXValueToNumber(w, &x) && x == std::floor(x);
            break;
        case KXistypeboolean: {
            KXStringRef text = w.GetText();
            result = text.EqualsNoCase(KXtruetext) || text.EqualsNoCase(KXfalsetext);
            break;
        }
        case KXistypenumber:
            result = KXValueToNumber(w, &x);
            break;
        case KXistypepoint: {
            int16_t h;
            int16_t v;
            result = KXTextToInt16Pair(w.GetText(), &h, &v);
            break;
        }
        case KXistyperect: {
            int16_t l, tp, r, b;
            result = KXTextToRectangleEdges(w.GetText(), &l, &tp, &r, &b);
            break;
        }
        default: {
            KXStringRef text = w.GetText();
            // The remaining type is the ASCII string: the answer is true until a byte of 128 or
            // above turns up. A type code added without a case of its own would land here.
            result = true;
            for (uint32_t i = 0; i < text.length; i++) {
                if (uint8_t(text.data[i]) >= 128) {
                    result = false;
                    break;
                }
            }
            break;
        }
        }
    }
    // "is not a ..." was parsed by setting the form, so the result is turned round once at the end
    // and each test above can answer the plain question.
    w.SetBoolean(form == KXisnotequal ? !result : result);
    return 1;
}

int KXIs::EvalMembership(KXWorkValue &w, KXExpression *second)
{
    // w holds the first operand across the evaluation of the second, which may run script code;
    // this must therefore come before it.
    KXWorkValueKeepAcross(w, second);
    KXWorkValue t(w);
    if (second != nullptr && second->Eval(t) != 1)
        return Fail(KXerrorisother);
    bool caseSensitive = w.caseSensitive != 0;
    bool result = false;
    switch (form) {
    case KXisamong:
    case KXisnotamong: {
        if (amongCode == KXisamongkeys) {
            // Only an array has keys; with any other second operand the answer is false and not an
            // error.
            result = t.form == KXformarray && t.array != nullptr && t.array->HasKey(w, w.GetText());
            break;
        }
        KXStringRef container = t.GetText();
        KXStringRef needle = w.GetText();
        if (amongCode == kChunkTokens) {
            // Splits the container with the script's own tokenizer, so that tokens are the same as
            // in a script. The comparison ignores case whatever the caseSensitive setting says.
            KXTokenizer reader(t);
            // Data, not script: an unclosed quote ends the reading quietly.
            KXerrorsuppression++;
            uint8_t kind;
            while (reader.NextSkippingLines(&kind) == KXtokenread) {
                if (reader.GetTokenText().EqualsNoCase(needle)) {
                    result = true;
                    break;
                }
            }
            // The suppression is a counter and must be lowered once for each raise. The break
            // above leaves only the reading loop, so this line is reached on both ways; a return
            // inside the loop would leave errors suppressed.
            KXerrorsuppression--;
        } else if (amongCode == kChunkWords) {
            result = KXWordMember(needle, container, caseSensitive);
        } else {
            char delimiter = amongCode == kChunkLines ? w.lineDelimiter : w.itemDelimiter;
            // An empty needle asks whether the container has an empty line or item. It is kept
            // from KXDelimitedMember, which expects a needle with text.
            if (needle.length == 0 && (amongCode == kChunkLines || amongCode == kChunkItems))
                result = KXHasEmptyPiece(container, delimiter);
            else if (needle.length != 0)
                result = KXDelimitedMember(needle, container, delimiter, caseSensitive);
        }
        break;
    }
    case KXisin:
    case KXisnotin: {
        KXStringRef container = t.GetText();
        KXStringRef needle = w.GetText();
        uint32_t offset;
        result = KXTextFind(container, needle, !caseSensitive, &offset);
        break;
    }
    case KXiswithin:
    case KXisnotwithin: {
        int16_t x;
        int16_t y;
        if (!KXTextToInt16Pair(w.GetText(), &x, &y))
            return FailText(KXerrorisnotpoint, w.GetText());
        int16_t l, tp, r, b;
        if (!KXTextToRectangleEdges(t.GetText(), &l, &tp, &r, &b))
            return FailText(KXerrorisnotrectangle, t.GetText());
        // The left and top edges belong to the rectangle, the right and bottom ones do not: in
        // 0,0,10,10 the point 0,0 lies within and 10,5 does not.
        result = x >= l && x < r && y >= tp && y < b;
        break;
    }
    case KXisamongdragdata:
    case KXisnotamongdragdata:
    case KXisamongclipboarddata:
    case KXisnotamongclipboarddata: {
        // The operand names a transfer type; the channel says whether it
        // offers that type or one that converts to it.
        bool drag = form == KXisamongdragdata || form == KXisnotamongdragdata;
        KXTransferData *channel = drag ? static_cast<KXTransferData *>(KXdragdata) : KXclipboarddata;
        KXStringRef text = w.GetText();
        // The text is given by pointer and length, so it is copied into a string to get the
        // terminating zero. The temporary lives until the end of this statement, which is long
        // enough for the call.
        uint32_t transferType = KXTransferTypeFromString(std::string(text.data, text.length).c_str());
        result = channel != nullptr && transferType != KXtransfernone && channel->Contains(transferType, true);
        break;
    }
    default:
        return FailText(KXerrorisoperand, w.GetText());
    }
    // The cases above answer the positive question for both forms of a pair. A new negative form
    // must be added to this list as well, or it would answer like its positive twin.
    bool negated = form == KXisnotamong || form == KXisnotin || form == KXisnotwithin ||
                   form == KXisnotamongdragdata || form == KXisnotamongclipboarddata;
    w.SetBoolean(negated ? !result : result);
    return 1;
}

// ---- there is --------------------------------------------------------------------------

KXThereIs::~KXThereIs()
{
    // The parsed object reference belongs to this node. Parse resets the pointer after deleting a
    // failed one, so it is not deleted twice.
    delete object;
}

int KXThereIs::Parse(KXTokenizer &t, bool)
{
    // Reads "is", an optional "not" or "no", an optional article, and then either a kind such as a
    // file with its name, or an object reference. Afterwards exactly one of right and object is
    // set, and Eval decides by that.
    RecordPosition(t);
    int is = KXNextWordIs(t, "is");
    if (is < 0)
        return 0;
    if (is == 0) {
        KXParseErrorAdd(t, KXerrorthereisis);
        return 0;
    }
    // "no" is the same operator as "not": "there is no file f".
    int negated = KXNextWordIs(t, "not");
    if (negated == 0)
        negated = KXNextWordIs(t, "no");
    // One test covers both calls: after an error in the first, the second is not made and the -1
    // is still there.
    if (negated < 0)
        return 0;
    if (negated == 1)
        form = KXisnotequal;
    uint8_t token;
    int r = t.Next(&token);
    if (r == KXtokenerror)
        return 0;
    const KXKeywordEntry *entry;
    if (r == KXtokenread && token == KXclassword && t.LookupKeyword(KXrowisa, &entry) == KXlookupfound)
        r = t.Next(&token);
    // Checks the first read and also the second one that follows an article.
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorthereisobject);
        return 0;
    }
    if (token == KXclassword && t.LookupKeyword(KXrowthereis, &entry) == KXlookupfound) {
        kind = uint16_t(entry->code);
        // The name is parsed here and not by the caller, hence the 5 below. A failed parse may
        // leave part of a tree behind, which is deleted, and the pointer is cleared so that Eval
        // and the destructor do not meet it.
        if (t.ParseExpression(true, false, &right) != 1) {
            delete right;
            right = nullptr;
            KXParseErrorAdd(t, KXerrorthereisfactor);
            return 0;
        }
        return 5;
    }
    // An object: only a chunk expression names one.
    bool chunk = token == KXclassword && t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound &&
                 entry->type == KXtypechunk;
    // The word belongs to the object reference, whose own parser has to see it from the start.
    t.Backup();
    if (chunk)
        object = new (std::nothrow) KXChunk(false);
    // A word that begins no chunk and a failed allocation both arrive with a null object and get
    // the same error; the delete is harmless then.
    if (object == nullptr || object->Parse(t, false) != 1) {
        delete object;
        object = nullptr;
        KXParseErrorAdd(t, KXerrorthereisobject);
        return 0;
    }
    return 5;
}

int KXThereIs::Eval(KXWorkValue &w)
{
    bool found;
    if (object != nullptr) {
        // A reference that names nothing is an answer here, not an error.
        KXObject *named = nullptr;
        uint32_t part = 0;
        // Keeps the failed lookup from filling the error list. The counter goes down again right
        // after the call, with no way out in between.
        KXerrorsuppression++;
        found = object->ResolveObject(w, &named, &part, true) == 1 && named != nullptr;
        KXerrorsuppression--;
        w.SetBoolean(form == KXisnotequal ? !found : found);
        return 1;
    }
    if (right == nullptr || right->Eval(w) != 1)
        return Fail(KXerrorthereisoperand);
    // path points into w, so w must not be changed until the lookup is done; the boolean is stored
    // last.
    const char *path = w.GetCString();
    if (path == nullptr)
        return Fail(KXerrorthereisoperand);
    if (kind == KXthereisprocess) {
        // In secure mode the question is refused with an error and not answered with false, which
        // a script would read as "there is none". The disk lookup below has its own flag.
        if ((KXsecuremode & kKXSecureProcess) != 0)
            return Fail(KXerrorsecureprocess);
        uint16_t index;
        found = KXProcessLookup(path, &index);
    } else {
        if ((KXsecuremode & kKXSecureDisk) != 0)
            return Fail(KXerrorsecuredisk);
        // The second argument asks for a file; each kind that is neither a process nor a file gets
        // here with false.
        found = KXPathExists(path, kind == KXthereisfile);
    }
    w.SetBoolean(form == KXisnotequal ? !found : found);
    return 1;
}
