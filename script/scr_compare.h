// Comparing two working values: the rule behind "=", "<>", "<", "<=", ">",
// ">=" and "is", which other parts of the engine (switch cases, sorting of
// values) share. Two values that both read as numbers compare as numbers
// with a relative tolerance; anything else compares as text, with or
// without case as the settings value says; arrays compare element by
// element when asked.
#ifndef KX_SCRIPT_COMPARE_H
#define KX_SCRIPT_COMPARE_H

#include <cmath>
#include <cstdint>

class KXExpression;
struct KXStringRef;
class KXWorkValue;

// Execution errors of evaluating the operands of a comparison.
enum : uint16_t {
    KXerrorcompareleft = 198,
    KXerrorcompareright = 199,
};

// The answer for two arrays that cannot be compared (a key of the left one
// is missing in the right one).
const int16_t KXcompareunordered = 32767;

// The relative tolerance under which two numbers are equal.
const double KXcomparetolerance = 2.220446e-15;

// Negative when left is less, 0 when equal, positive when greater. Numbers
// are formatted, and number texts parsed, in the values themselves (each is
// converted at most once). The settings value gives caseSensitive. With
// arrays set, an array is greater than any other value and two arrays
// compare by element count, then element by element.
int16_t KXWorkValueCompare(KXWorkValue &left, KXWorkValue &right, const KXWorkValue &settings, bool arrays);

// Whether a value reads as a number in a comparison: it holds one, or its
// text (after leading blanks) begins like a number and converts without a
// range error. Empty text is no number.
bool KXWorkValueIsNumeric(KXWorkValue &value, double *number);
// The text rule of KXWorkValueIsNumeric: whether text that is not held as
// a number reads as one in a comparison, with the given convertOctals.
bool KXTextIsNumeric(const KXStringRef &text, bool convertOctals, double *number);
// KXNumberCompare for numbers that are neither equal nor clearly apart
// (close to each other, or a NaN among them).
int16_t KXNumberCompareClose(double a, double b);

// -1, 0 or 1 as a is below, equal to or above b: numbers within the
// relative tolerance of each other are equal. Inline for the common cases:
// numbers that are equal, or further apart than twice the tolerance of the
// larger one, which no rounding of the exact rule can bring within it.
inline int16_t KXNumberCompare(double a, double b)
{
    if (a == b)
        return 0;
    double d = std::fabs(a - b);
    double fa = std::fabs(a);
    double fb = std::fabs(b);
    // (A NaN makes d a NaN, which the test below never passes.)
    double larger = fa > fb ? fa : fb;
    if (d >= KXcomparetolerance && d >= 2 * KXcomparetolerance * larger)
        return a > b ? 1 : -1;
    return KXNumberCompareClose(a, b);
}

// Makes a value that borrows storage (a variable's text or array) its own
// copy when evaluating next could change that storage; values of plain
// operands (literals, constants, variables without indexes) cannot.
void KXWorkValueKeepAcross(KXWorkValue &value, KXExpression *next);

#endif
