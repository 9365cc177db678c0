// Numeric and statistical functions: elementary functions of one number,
// two financial formulas, rounding, random whole numbers and the
// statistics over lists of numbers.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "foundation/fnd_number.h"
#include "foundation/fnd_random.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_hasharray.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <new>

namespace {

// Turns a numeric function code into an expression node that parses its own arguments and computes
// its own value. The factory at the end picks the node class; Parse then records the position and
// fills the argument slots, and Eval works through the one work value it is given: an argument is
// evaluated into it, read out as a double, and the result is finally written over it. Parse and
// Eval return 1 on success and 0 after a failure. The list functions first gather their numbers
// into a block and then reduce them; the matrix functions keep their arrays inside work values
// until the product or transpose is built.
enum : uint16_t {
    kErrorListValue = 220,  // a parameter of a list function is no number
    kErrorListItem = 222,   // an item of a list text is no number
};

// Adds a parse error at the function word.
int ParseFail(const KXExpression &node, uint16_t code)
{
    // Without an error list the message is dropped, but the parse still fails, since the 0 below
    // does not depend on it. Callers return that 0 directly as their own result.
    if (KXparseerrors != nullptr)
        KXparseerrors->Add(code, node.line, node.column);
    return 0;
}

// The number of an argument: evaluated, text converted; false (with the
// error) for an array or a text that is no number.
bool NumberTake(const KXExpression &node, KXExpression *argument, KXWorkValue &w, uint16_t code, double *x)
{
    // A failed evaluation returns at once because the call was already given the code to report.
    // The number test below takes no code, so its failure has to be reported here.
    if (!KXFunctionArgumentEval(node, argument, w, code))
        return false;
    if (KXFunctionNumberGet(w, x))
        return true;
    KXFunctionFail(node, code);
    return false;
}

// ---- functions of one number -------------------------------------------------

typedef double (*KXNumberFunction)(double);

// Done in one step because exp(x) - 1 loses small arguments: for 1e-17, exp gives exactly 1 and
// the subtraction 0, while expm1 gives 1e-17. Ln1 uses log1p for the same reason.
double Exp1(double x) { return std::expm1(x); }
double Exp2(double x) { return std::exp2(x); }
double Exp10(double x) { return std::pow(10.0, x); }
double Ln1(double x) { return std::log1p(x); }
// Changes the base by dividing two natural logarithms, so the last digit may differ from an exact
// power's whole number. Zero gives minus infinity and a negative number NaN, which the finite
// check in KXOneNumberFunction::Eval turns into an error.
double Log2(double x) { return std::log(x) / std::log(2.0); }
double Log10(double x) { return std::log(x) / std::log(10.0); }

// A function of one number computed by the C library: the first error when
// the argument is no number, the second when the library reports an error
// or the result is not a finite number.
class KXOneNumberFunction : public KXArgumentFunction {
public:
    // The three codes are plain numbers of one type, so a swapped pair still compiles. The order
    // is parse error, argument error, result error.
    KXOneNumberFunction(uint16_t parseCode, uint16_t numberCode, uint16_t resultCode, KXNumberFunction compute)
        : parseCode(parseCode), numberCode(numberCode), resultCode(resultCode), compute(compute)
    {
    }
    int Parse(KXTokenizer &t, bool article) override
    {
        // Must come before the arguments are parsed: ParseFail reports at the node's line and
        // column, which should be those of the function word.
        RecordPosition(t);
        return ParseOneArgument(t, &first, article) == 1 ? 1 : ParseFail(*this, parseCode);
    }
    int Eval(KXWorkValue &w) override
    {
        double x;
        if (!NumberTake(*this, first, w, numberCode, &x))
            return 0;
        // C library functions set errno on some errors but do not reset it on success, so a value
        // left by earlier code would otherwise fail a good result.
        errno = 0;
        double y = compute(x);
        // Either sign of trouble is enough, as a library need not set errno for every bad result.
        // The square root of -1 is NaN and ends in error 555; the logarithm of 0 is minus infinity
        // and ends in error 287; exp of 1000 overflows to infinity and ends in error 196.
        if (resultCode != 0 && (errno != 0 || !std::isfinite(y)))
            return KXFunctionFail(*this, resultCode);
        w.SetNumber(y);
        return 1;
    }

private:
    uint16_t parseCode;
    uint16_t numberCode;
    uint16_t resultCode;  // 0: the result is not checked
    KXNumberFunction compute;
};

// Gives each function a class with a constructor that takes no arguments, so the factory can
// create it by name alone while the codes stay in the table below.
#define KX_ONE_NUMBER_FUNCTION(name, parseCode, numberCode, resultCode, compute)                                    \
    class name : public KXOneNumberFunction {                                                                      \
    public:                                                                                                        \
        name() : KXOneNumberFunction(parseCode, numberCode, resultCode, compute) {}                                \
    };

// The standard math functions are overloaded for several types. These wrappers have one signature
// each, which fits KXNumberFunction without a cast.
double Trunc(double x) { return std::trunc(x); }
double Abs(double x) { return std::fabs(x); }
double Acos(double x) { return std::acos(x); }
double Asin(double x) { return std::asin(x); }
double Atan(double x) { return std::atan(x); }
double Cos(double x) { return std::cos(x); }
double Sin(double x) { return std::sin(x); }
double Tan(double x) { return std::tan(x); }
double Sqrt(double x) { return std::sqrt(x); }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }

// The same number 3 serves as the parse error and as the argument error; they go to different
// reporters, ParseFail and KXFunctionFail. The 0 switches the result check off, as it does for
// KXTrunc, so an infinite argument comes back as an infinite result.
KX_ONE_NUMBER_FUNCTION(KXAbs, 3, 3, 0, Abs)
KX_ONE_NUMBER_FUNCTION(KXAcos, 5, 6, 7, Acos)
KX_ONE_NUMBER_FUNCTION(KXAsin, 18, 26, 27, Asin)
KX_ONE_NUMBER_FUNCTION(KXAtan, 23, 34, 35, Atan)
KX_ONE_NUMBER_FUNCTION(KXCos, 64, 129, 130, Cos)
KX_ONE_NUMBER_FUNCTION(KXExp, 120, 195, 196, Exp)
KX_ONE_NUMBER_FUNCTION(KXExp1, 100, 184, 185, Exp1)
KX_ONE_NUMBER_FUNCTION(KXExp10, 99, 182, 183, Exp10)
KX_ONE_NUMBER_FUNCTION(KXExp2, 101, 186, 187, Exp2)
KX_ONE_NUMBER_FUNCTION(KXLn, 215, 286, 287, Ln)
KX_ONE_NUMBER_FUNCTION(KXLn1, 214, 284, 285, Ln1)
KX_ONE_NUMBER_FUNCTION(KXLog10, 224, 291, 292, Log10)
KX_ONE_NUMBER_FUNCTION(KXLog2, 225, 293, 294, Log2)
KX_ONE_NUMBER_FUNCTION(KXSin, 382, 548, 549, Sin)
KX_ONE_NUMBER_FUNCTION(KXSqrt, 387, 554, 555, Sqrt)
KX_ONE_NUMBER_FUNCTION(KXTan, 415, 588, 589, Tan)
KX_ONE_NUMBER_FUNCTION(KXTrunc, 424, 602, 0, Trunc)

// ---- functions of two numbers ------------------------------------------------

// "atan2(y, x)".
class KXAtan2 : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        return ParseTwoArguments(t, &first, &second) == 1 ? 1 : ParseFail(*this, 22);
    }
    int Eval(KXWorkValue &w) override
    {
        double y;
        double x;
        // The first number is copied into y before the second argument is evaluated, because both
        // use w and the second evaluation overwrites it. The order also fixes the meaning: the
        // first argument is y, the second x.
        if (!NumberTake(*this, first, w, 31, &y) || !NumberTake(*this, second, w, 32, &x))
            return 0;
        errno = 0;
        double r = std::atan2(y, x);
        if (errno != 0 || !std::isfinite(r))
            return KXFunctionFail(*this, 33);
        w.SetNumber(r);
        return 1;
    }
};

// "annuity(rate, periods)" and "compound(rate, periods)": the result is not
// range-checked.
class KXFinancialFunction : public KXArgumentFunction {
public:
    // The rate comes first in the script's argument list and in this constructor, yet its code is
    // the higher of the two in both subclasses: 19 and 18 for annuity, 113 and 112 for compound.
    KXFinancialFunction(uint16_t parseCode, uint16_t rateCode, uint16_t periodsCode, bool annuity)
        : parseCode(parseCode), rateCode(rateCode), periodsCode(periodsCode), annuity(annuity)
    {
    }
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        return ParseTwoArguments(t, &first, &second) == 1 ? 1 : ParseFail(*this, parseCode);
    }
    int Eval(KXWorkValue &w) override
    {
        double rate;
        double periods;
        if (!NumberTake(*this, first, w, rateCode, &rate) || !NumberTake(*this, second, w, periodsCode, &periods))
            return 0;
        // With a rate of 0.1 and 2 periods, annuity gives (1 - 1/1.21) / 0.1, about 1.7355, and
        // compound gives 1.1 squared, 1.21. The rate is a fraction, not a percentage.
        if (annuity)
            w.SetNumber((1 - std::pow(1 + rate, -periods)) / rate);
        else
            w.SetNumber(std::pow(1 + rate, periods));
        return 1;
    }

private:
    uint16_t parseCode;
    uint16_t rateCode;
    uint16_t periodsCode;
    bool annuity;
};

class KXAnnuity : public KXFinancialFunction {
public:
    KXAnnuity() : KXFinancialFunction(10, 19, 18, true) {}
};

class KXCompound : public KXFinancialFunction {
public:
    KXCompound() : KXFinancialFunction(55, 113, 112, false) {}
};

// ---- rounding ----------------------------------------------------------------

// The scale of "places": the double just above 10 raised to them, so that
// 1.005 rounds to 2 places as 1.01.
const double kRoundingBase = 10.000000000000002;

// "round(x [, places])" (halves away from zero) and "statround(x [,
// places])" (halves to the even neighbour).
class KXRoundingFunction : public KXArgumentFunction {
public:
    // The flag changes only the treatment of halves. Both functions share the parse error 354 and
    // the execution error 516, the latter for either argument.
    explicit KXRoundingFunction(bool even) : even(even) {}
    int Parse(KXTokenizer &t, bool article) override
    {
        RecordPosition(t);
        return ParseOneOrTwoArguments(t, &first, &second, article) == 1 ? 1 : ParseFail(*this, 354);
    }
    int Eval(KXWorkValue &w) override
    {
        double x;
        double places = 0;
        if (!NumberTake(*this, first, w, 516, &x))
            return 0;
        if (second != nullptr && !NumberTake(*this, second, w, 516, &places))
            return 0;
        // Without places the scale is exactly 1, so x is neither multiplied up nor disturbed.
        // Negative places round to the left of the point: for 1234 and -2 the scale is about 0.01,
        // y about 12.34, rounded 12, and the division gives about 1200.
        double scale = second != nullptr ? std::pow(kRoundingBase, places) : 1;
        double y = x * scale;
        double rounded;
        if (!even) {
            // The sign decides the direction, so that halves move away from zero on both sides:
            // 2.5 becomes floor(3.0) = 3 and -2.5 becomes ceil(-3.0) = -3. Using floor alone would
            // turn -2.5 into -2.
            rounded = y < 0 ? std::ceil(y - 0.5) : std::floor(y + 0.5);
        } else if (y >= 0) {
            // After adding a half, f is a whole odd number just when y was a half whose upper
            // neighbour is odd; one is then taken off. For 2.5, f is 3 and the result 2; for 3.5,
            // f is 4 and stays 4; for 2.6, f is 3.1, its remainder is 1.1 and floor gives 3.
            double f = y + 0.5;
            rounded = std::fmod(f, 2) == 1 ? f - 1 : std::floor(f);
        } else {
            // Mirrors the positive case. fmod keeps the sign of its first operand, hence the test
            // against -1: for -2.5, f is -3 and the result -2; for -3.5, f is -4 and stays -4.
            double f = y - 0.5;
            rounded = std::fmod(f, 2) == -1 ? f + 1 : std::ceil(f);
        }
        w.SetNumber(rounded / scale);
        return 1;
    }

private:
    bool even;
};

class KXRound : public KXRoundingFunction {
public:
    KXRound() : KXRoundingFunction(false) {}
};

class KXStatRound : public KXRoundingFunction {
public:
    KXStatRound() : KXRoundingFunction(true) {}
};

// "random(n)": a whole number from 1 to n rounded.
class KXRandom : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override
    {
        RecordPosition(t);
        return ParseOneArgument(t, &first, article) == 1 ? 1 : ParseFail(*this, 304);
    }
    int Eval(KXWorkValue &w) override
    {
        double n;
        if (!NumberTake(*this, first, w, 469, &n))
            return 0;
        // The limit is rounded first, so 2.5 allows 1 to 3, while 0.4 becomes 0 and is refused
        // below.
        double m = std::floor(n + 0.5);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // as well. The limit must stay below 2 to the power 32.
        if (!(m >= 1 && m < 4294967296.0))
            return KXFunctionFail(*this, 469);
        // Relies on KXRandomNext giving at least 0 and less than 1: with m = 6, a draw of 0 gives
        // 1 and a draw of 0.99 gives floor(5.94) + 1 = 6.
        w.SetNumber(std::floor(KXRandomNext() * m) + 1);
        return 1;
    }
};

// ---- statistics --------------------------------------------------------------

// The numbers a statistics function runs over, in a growing nothrow block.
class KXNumberList {
public:
    // The list owns its block and has no copy operations of its own, so pass it by reference: a
    // copied list would delete the same block a second time.
    ~KXNumberList() { delete[] values; }
    bool Add(double x)
    {
        if (count == capacity) {
            // Capacity starts at 16 and doubles, so that a long list is copied only a few times.
            uint32_t grown = capacity < 16 ? 16 : capacity * 2;
            // Doubling 2 to the power 31 wraps to 0 in 32 bits. The comparison catches that before
            // a block too small for the values is allocated.
            if (grown <= capacity)
                return false;
            double *block = new (std::nothrow) double[grown];
            if (block == nullptr)
                return false;
            for (uint32_t i = 0; i < count; i++)
                block[i] = values[i];
            // The old block is released only after the new one exists and holds the copied values,
            // so a failed Add leaves the list as it was.
            delete[] values;
            values = block;
            capacity = grown;
        }
        values[count++] = x;
        return true;
    }

    double *values = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

// One statistics function over a list of parameters: the values are the
// parameters' numbers, or the elements of one array, or the items of one
// comma-separated text.
class KXStatisticsFunction : public KXListFunction {
public:
    KXStatisticsFunction(int code, uint16_t parseCode, uint16_t evalCode)
        : code(code), parseCode(parseCode), evalCode(evalCode)
    {
    }
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        return ParseParameterList(t, &parameters) == 1 ? 1 : ParseFail(*this, parseCode);
    }
    int Eval(KXWorkValue &w) override
    {
        KXNumberList list;
        // Where Collect has already named the offending value, the function's own evalCode is
        // reported after it.
        if (!Collect(w, list))
            return KXFunctionFail(*this, evalCode);
        double result;
        if (!Compute(list, &result))
            return KXFunctionFail(*this, evalCode);
        w.SetNumber(result);
        return 1;
    }

private:
    bool Collect(KXWorkValue &w, KXNumberList &list);
    bool CollectItems(const KXStringRef &text, KXNumberList &list);
    // The function's result over the values: false when it is no finite
    // number (a sample variance of one value, a harmonic mean over 0).
    bool Compute(KXNumberList &list, double *result);

    int code;
    uint16_t parseCode;
    uint16_t evalCode;
};

bool KXStatisticsFunction::Collect(KXWorkValue &w, KXNumberList &list)
{
    // No parameters leave the list empty, which Compute answers with 0.
    if (parameters == nullptr)
        return true;
    // With two or more parameters, each must itself be a number. A comma-separated text or an
    // array is spread into its values only when it is the sole parameter.
    if (parameters->next != nullptr) {
        for (KXParameter *p = parameters; p != nullptr; p = p->next) {
            double x;
            if (p->Eval(w) != 1)
                return false;
            if (!KXFunctionNumberGet(w, &x)) {
                KXFunctionFailText(*this, kErrorListValue, w.GetText());
                return false;
            }
            if (!list.Add(x))
                return false;
        }
        return true;
    }
    if (parameters->Eval(w) != 1)
        return false;
    // A single plain number also takes this route: its text is a list of one item.
    if (!w.IsArray())
        return CollectItems(w.GetText(), list);
    // An array value without a table behind it counts as an empty list, not as an error.
    const KXHashArray *array = w.array != nullptr ? w.array->GetArray() : nullptr;
    if (array == nullptr)
        return true;
    for (KXArrayElement *e = array->NextElement(nullptr); e != nullptr; e = array->NextElement(e)) {
        double x;
        // Elements are not searched recursively: an array inside the array fails, as does text
        // that is no number.
        if (e->value.IsArray() || !e->value.GetNumber(w, &x)) {
            KXFunctionFailText(*this, kErrorListValue, e->value.GetText());
            return false;
        }
        if (!list.Add(x))
            return false;
    }
    return true;
}

bool KXStatisticsFunction::CollectItems(const KXStringRef &text, KXNumberList &list)
{
    uint32_t start = 0;
    for (;;) {
        uint32_t end = start;
        while (end < text.length && text.data[end] != ',')
            end++;
        uint32_t first = start;
        uint32_t last = end;
        // The cast keeps bytes above 127 from reaching isspace as negative values, for which its
        // behaviour is undefined.
        while (first < last && isspace(uint8_t(text.data[first])))
            first++;
        while (last > first && isspace(uint8_t(text.data[last - 1])))
            last--;
        KXStringRef item(text.data + first, last - first);
        double x = 0;
        // A blank item skips the conversion and counts as the 0 set above: "1,,3" gives 1, 0 and
        // 3, and a trailing comma adds one more 0. An empty text is therefore a list of one 0,
        // unlike a call without parameters.
        if (item.length != 0 && !KXTextToDouble(item, false, &x)) {
            KXFunctionFailText(*this, kErrorListItem, item);
            return false;
        }
        if (!list.Add(x))
            return false;
        // Tested after the item is stored, so the last one, which has no comma behind it, is kept.
        // When the text ends in a comma, start becomes the length and one more pass adds the blank
        // item.
        if (end >= text.length)
            return true;
        start = end + 1;
    }
}

bool KXStatisticsFunction::Compute(KXNumberList &list, double *result)
{
    uint32_t n = list.count;
    // Every statistics function gives 0 for an empty list. Returning here also keeps the divisions
    // by n away from zero and n - 1 from wrapping round.
    if (n == 0) {
        *result = 0;
        return true;
    }
    if (code == KXstatisticsmedian) {
        // Sorts a copy in records, so the list keeps its own order.
        KXSortRecord *records = new (std::nothrow) KXSortRecord[n];
        if (records == nullptr)
            return false;
        for (uint32_t i = 0; i < n; i++)
            records[i].keyNumber = list.values[i];
        bool sorted = KXSortRecords(records, n, KXsortascending, KXsortnumeric);
        // For an even count the two middle records are averaged: 3, 1, 2, 10 sort to 1, 2, 3, 10,
        // and records 1 and 2 give 2.5. For an odd count such as 5, record 2 is the middle.
        double middle = n % 2 != 0 ? records[n / 2].keyNumber
                                   : (records[n / 2 - 1].keyNumber + records[n / 2].keyNumber) / 2;
        // Released before the sort's outcome is looked at, so success and failure share one
        // delete. The middle was copied out beforehand and is used only if the sort succeeded.
        delete[] records;
        *result = middle;
        return sorted && std::isfinite(middle);
    }
    // A first pass gives the mean the deviations need.
    double p = 0;
    // Every function that measures distance from the mean must be listed here; one left out would
    // run its steps with p at 0.
    if (code == KXstatisticsavgdeviation || code == KXstatisticspopvariance || code == KXstatisticspopstddev ||
        code == KXstatisticsvariance || code == KXstatisticsstddev) {
        double sum = 0;
        for (uint32_t i = 0; i < n; i++)
            sum += list.values[i];
        p = sum / n;
    } else if (code == KXstatisticsgeometricmean) {
        // Here p carries the number of values instead of a mean. The switch below does no more
        // work for this function, so the steps must deliver the finished result.
        p = n;
    }
    // The running state of the second pass: both variables start at zero and are handed by address
    // to each step, together with the same p.
    uint32_t counted = 0;
    double a = 0;
    for (uint32_t i = 0; i < n; i++)
        KXStatisticsStep(code, &counted, &a, list.values[i], p);
    // Turns the accumulated a into the result. With a at 32 over 8 values, the population variance
    // is 4 and its standard deviation 2, while the sample variance divides by 7 and gives about
    // 4.571.
    switch (code) {
    case KXstatisticsaverage:
    case KXstatisticsavgdeviation:
    case KXstatisticspopvariance:
        *result = a / n;
        break;
    case KXstatisticspopstddev:
        *result = std::sqrt(a / n);
        break;
    // For one value the divisor is 0, so the quotient is infinite or NaN and the check at the end
    // reports failure instead of a number.
    case KXstatisticsvariance:
        *result = a / (n - 1);
        break;
    case KXstatisticsstddev:
        *result = std::sqrt(a / (n - 1));
        break;
    // The count is divided by a, the reverse of the average: 3 values with a at 1.75 give about
    // 1.714. With a at 0 the quotient is not finite and the function fails.
    case KXstatisticsharmonicmean:
        *result = n / a;
        break;
    default:
        *result = a;
        break;
    }
    // One check serves all the cases above, covering overflow in the sums as well as divisions by
    // zero.
    return std::isfinite(*result);
}

// The first code selects the calculation in Compute, the other two are the errors for parsing and
// evaluation. The constructor takes no arguments, as the factory requires.
#define KX_STATISTICS_FUNCTION(name, code, parseCode, evalCode)                                                     \
    class name : public KXStatisticsFunction {                                                                     \
    public:                                                                                                        \
        name() : KXStatisticsFunction(code, parseCode, evalCode) {}                                                \
    };

KX_STATISTICS_FUNCTION(KXAverage, KXstatisticsaverage, 24, 36)
KX_STATISTICS_FUNCTION(KXAverageDeviation, KXstatisticsavgdeviation, 525, 790)
KX_STATISTICS_FUNCTION(KXGeometricMean, KXstatisticsgeometricmean, 526, 791)
KX_STATISTICS_FUNCTION(KXHarmonicMean, KXstatisticsharmonicmean, 527, 792)
KX_STATISTICS_FUNCTION(KXMax, KXstatisticsmax, 239, 306)
KX_STATISTICS_FUNCTION(KXMedian, KXstatisticsmedian, 243, 309)
KX_STATISTICS_FUNCTION(KXMin, KXstatisticsmin, 245, 316)
KX_STATISTICS_FUNCTION(KXPopulationStandardDeviation, KXstatisticspopstddev, 528, 793)
KX_STATISTICS_FUNCTION(KXPopulationVariance, KXstatisticspopvariance, 529, 794)
KX_STATISTICS_FUNCTION(KXStandardDeviation, KXstatisticsstddev, 400, 574)
KX_STATISTICS_FUNCTION(KXVariance, KXstatisticsvariance, 530, 795)
KX_STATISTICS_FUNCTION(KXSum, KXstatisticssum, 408, 584)


// ---- matrices ----------------------------------------------------------------

// The array a value holds, made the value's own; null for any other value.
KXVariableValue *ArrayTake(KXWorkValue &w)
{
    if (!w.IsArray())
        return nullptr;
    // The pointer returned still belongs to w, so callers must not delete it and must not replace
    // w's value while they use it.
    w.OwnArray();
    return w.array;
}

// Makes the new array value the result; false when it is not there.
bool ArrayResult(KXWorkValue &w, KXVariableValue *result)
{
    if (result == nullptr)
        return false;
    // From here on w holds the array, which is why the callers delete a result only on the paths
    // that do not reach this point.
    w.SetArray(result, true);
    return true;
}

// "transpose(array)": rows and columns exchanged; any other value gives
// empty.
class KXTranspose : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, 423); }
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, first, w, 600))
            return 0;
        KXVariableValue *source = ArrayTake(w);
        if (source == nullptr) {
            w.Clear();
            return 1;
        }
        KXVariableValue *result = new (std::nothrow) KXVariableValue;
        // The source lives in w, so the transpose is built in a separate value and w is replaced
        // only afterwards. On failure w keeps the source, and deleting a null result does nothing.
        if (result == nullptr || !result->Transpose(*source)) {
            delete result;
            return KXFunctionFail(*this, 601);
        }
        return ArrayResult(w, result) ? 1 : KXFunctionFail(*this, 601);
    }
};

// "matrixmultiply(left, right)": the product of two arrays; two empty
// values give empty.
class KXMatrixMultiply : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool) override { return ParseTwo(t, 238); }
    int Eval(KXWorkValue &w) override
    {
        // A second work value lets both operands exist at once; evaluating the right one into w
        // would overwrite the left. It must live until the product is built, since b points into
        // it.
        KXWorkValue right(w);
        right.Clear();
        if (!KXFunctionArgumentEval(*this, first, w, 304) || !KXFunctionArgumentEval(*this, second, right, 304))
            return 0;
        KXVariableValue *a = ArrayTake(w);
        KXVariableValue *b = ArrayTake(right);
        // Something that is neither an array nor empty is a wrong argument, error 304. The null
        // tests come first, so the text is asked for only when the value is no array.
        if ((a == nullptr && w.GetText().length != 0) || (b == nullptr && right.GetText().length != 0))
            return KXFunctionFail(*this, 304);
        if (a == nullptr && b == nullptr) {
            w.Clear();
            return 1;
        }
        // One array with one empty value passes the argument test above but has no product, so it
        // gets the calculation error 305, as does a product that cannot be formed.
        if (a == nullptr || b == nullptr)
            return KXFunctionFail(*this, 305);
        KXVariableValue *result = new (std::nothrow) KXVariableValue;
        if (result == nullptr || !result->MatrixMultiply(w, *a, *b)) {
            delete result;
            return KXFunctionFail(*this, 305);
        }
        return ArrayResult(w, result) ? 1 : KXFunctionFail(*this, 305);
    }
};

}  // namespace

// Each call gives a new node, which the caller takes over. Null means either a code not handled
// here or a failed allocation, and the caller cannot tell which.
KXExpression *KXNumericFunctionCreate(int16_t code)
{
    switch (code) {
    case 1: return new (std::nothrow) KXAbs;
    case 2: return new (std::nothrow) KXAcos;
    case 5: return new (std::nothrow) KXAnnuity;
    case 6: return new (std::nothrow) KXAverage;
    case 7: return new (std::nothrow) KXAsin;
    case 8: return new (std::nothrow) KXAtan;
    case 9: return new (std::nothrow) KXAtan2;
    case 10: return new (std::nothrow) KXAverageDeviation;
    case 37: return new (std::nothrow) KXCompound;
    case 42: return new (std::nothrow) KXCos;
    case 58: return new (std::nothrow) KXExp;
    case 59: return new (std::nothrow) KXExp1;
    case 60: return new (std::nothrow) KXExp10;
    case 61: return new (std::nothrow) KXExp2;
    case 80: return new (std::nothrow) KXGeometricMean;
    case 83: return new (std::nothrow) KXHarmonicMean;
    case 100: return new (std::nothrow) KXLn;
    case 101: return new (std::nothrow) KXLn1;
    case 104: return new (std::nothrow) KXLog10;
    case 105: return new (std::nothrow) KXLog2;
    case 112: return new (std::nothrow) KXMatrixMultiply;
    case 113: return new (std::nothrow) KXMax;
    case 117: return new (std::nothrow) KXMedian;
    case 122: return new (std::nothrow) KXMin;
    case 155: return new (std::nothrow) KXPopulationStandardDeviation;
    case 156: return new (std::nothrow) KXPopulationVariance;
    case 163: return new (std::nothrow) KXRandom;
    case 168: return new (std::nothrow) KXRound;
    case 193: return new (std::nothrow) KXSin;
    case 194: return new (std::nothrow) KXStandardDeviation;
    case 195: return new (std::nothrow) KXVariance;
    case 198: return new (std::nothrow) KXSqrt;
    case 201: return new (std::nothrow) KXStatRound;
    case 202: return new (std::nothrow) KXSum;
    case 205: return new (std::nothrow) KXTan;
    case 226: return new (std::nothrow) KXTranspose;
    case 227: return new (std::nothrow) KXTrunc;
    default: return nullptr;
    }
}
