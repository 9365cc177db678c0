/*
 * Orders two working values for the comparison operators, answering -1, 0, 1 or
 * KXcompareunordered. An operator node hands its evaluated left value to CompareAfterLeft, which
 * tries a numeric shortcut, then protects the left value, evaluates the right operand and calls
 * KXWorkValueCompare. That function tries arrays first if asked, then numbers, then text, and
 * array elements come back through it recursively. Number tests cache their result in the value
 * itself, so both values must be modifiable.
 */
#include "script/scr_compare.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <cerrno>
#include <cmath>
#include <cstring>

bool KXWorkValueIsNumeric(KXWorkValue &value, double *number)
{
    switch (value.form) {
    case KXformnumber:
        *number = value.number;
        return true;
    case KXformtextnumber:
        // An unset variable holds empty text and 0: it is still empty.
        if (value.text.length == 0)
            return false;
        *number = value.number;
        return true;
    case KXformtext:
        // Text that is no number, or out of range, stays text.
        if (!KXTextIsNumeric(value.text, value.convertOctals != 0, number))
            return false;
        // The number and the form change together, so a later test takes the KXformtextnumber case
        // without parsing again; the text itself stays as it was.
        value.number = *number;
        value.form = KXformtextnumber;
        return true;
    default:
        return false;
    }
}

bool KXTextIsNumeric(const KXStringRef &text, bool convertOctals, double *number)
{
    KXTextCursor cursor = {text.data, text.length};
    KXTextSkipSpace(cursor);
    if (cursor.length == 0)
        return false;
    // Text starting with a letter, such as "inf" or "nan", is turned away here, whatever the
    // converter would accept.
    char first = *cursor.pointer;
    if (!((first >= '0' && first <= '9') || first == '+' || first == '-' || first == '.'))
        return false;
    // Library calls set errno but do not reset it, so a stale ERANGE would make a good number read
    // as text.
    errno = 0;
    double x;
    if (!KXTextToDouble(text, convertOctals, &x) || errno == ERANGE)
        return false;
    *number = x;
    return true;
}

int16_t KXNumberCompareClose(double a, double b)
{
    // Besides being quick, this settles equal infinities, whose difference would be a NaN, and two
    // zeros, which would divide 0 by 0.
    if (a == b)
        return 0;
    // The smaller magnitude, a NaN giving way to the other (as fmin does).
    double fa = std::fabs(a);
    double fb = std::fabs(b);
    double m = std::isnan(fa) ? fb : (std::isnan(fb) || fa < fb ? fa : fb);
    double d = std::fabs(a - b);
    // Near zero the difference itself is tested: 0 and 1e-15 are equal, while 0 and 1e-14 give d /
    // m infinite and so differ. Elsewhere it is relative: 1e6 and 1e6 + 1e-9 give about 1e-15,
    // hence equal.
    if ((m < KXcomparetolerance && d < KXcomparetolerance) || d / m < KXcomparetolerance)
        return 0;
    // With a NaN on either side each test above fails and a > b is false, so the answer is -1.
    return a > b ? 1 : -1;
}

// Byte order over the common part, then length.
static int16_t KXTextCompare(const KXStringRef &a, const KXStringRef &b, bool caseSensitive)
{
    uint32_t n = a.length < b.length ? a.length : b.length;
    int c = 0;
    // Empty text may have a null pointer, which memcmp must not be given even for zero bytes.
    if (n != 0)
        c = caseSensitive ? memcmp(a.data, b.data, n) : KXTextCompareNoCase(a.data, b.data, n);
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (a.length == b.length)
        return 0;
    // "ab" against "abc" ties over two bytes, and 2 < 3 gives -1.
    return a.length < b.length ? -1 : 1;
}

// More elements is greater; with equal counts the elements of the left
// array are compared with those of the same key in the right one.
static int16_t KXArrayCompare(KXVariableValue *left, KXVariableValue *right, const KXWorkValue &settings)
{
    KXHashArray *a = left->GetArray();
    KXHashArray *b = right->GetArray();
    if (a == nullptr || b == nullptr)
        return KXcompareunordered;
    if (a->count != b->count)
        return a->count > b->count ? 1 : -1;
    // The case setting governs how keys are matched as well as how element texts compare.
    bool exact = settings.caseSensitive != 0;
    for (KXArrayElement *e = a->NextElement(nullptr); e != nullptr; e = a->NextElement(e)) {
        KXArrayElement *f = b->LookupElement(e->GetKey(), exact, false);
        if (f == nullptr)
            return KXcompareunordered;
        KXWorkValue x(settings);
        KXWorkValue y(settings);
        e->value.Fetch(x, false);
        f->value.Fetch(y, false);
        // Nested arrays follow the same rule, and the first answer other than 0,
        // KXcompareunordered included, becomes the answer for the whole array.
        int16_t c = KXWorkValueCompare(x, y, settings, true);
        if (c != 0)
            return c;
    }
    return 0;
}

int16_t KXWorkValueCompare(KXWorkValue &left, KXWorkValue &right, const KXWorkValue &settings, bool arrays)
{
    if (arrays) {
        bool l = left.form == KXformarray && left.array != nullptr;
        bool r = right.form == KXformarray && right.array != nullptr;
        if (l && r)
            return KXArrayCompare(left.array, right.array, settings);
        if (l)
            return -1;
        if (r)
            return 1;
    }
    double a;
    double b;
    // Both sides must be numeric: "10" against "9" gives 1, but "10" against "x" falls through to
    // text and gives -1.
    if (KXWorkValueIsNumeric(left, &a) && KXWorkValueIsNumeric(right, &b))
        return KXNumberCompare(a, b);
    KXStringRef x = left.GetText();
    KXStringRef y = right.GetText();
    return KXTextCompare(x, y, settings.caseSensitive != 0);
}

// Whether evaluating the node leaves every other value's storage alone.
static bool KXNodeIsPlain(KXExpression *node)
{
    if (node == nullptr)
        return true;
    if (node->GetNodeKind() == KXExpression::kNodeLiteral)
        return true;
    KXVariableRef *ref = node->GetVariableRef();
    return ref != nullptr && ref->GetIndexCount() == 0;
}

void KXWorkValueKeepAcross(KXWorkValue &value, KXExpression *next)
{
    bool borrowed;
    if (value.form == KXformarray)
        borrowed = value.array != nullptr && !value.arrayOwned;
    else if (value.form == KXformtext || value.form == KXformtextnumber)
        borrowed = value.text.length != 0 && !value.OwnsText();
    else
        borrowed = false;
    // The copy is made only when needed, so comparing a long text with a literal does not
    // duplicate it.
    if (borrowed && !KXNodeIsPlain(next))
        value.Detach();
}

// Returns 1 with *comparison set, or 0 with an error recorded at this node's position and
// *comparison untouched.
int KXExpression::CompareAfterLeft(KXWorkValue &w, int leftStatus, int16_t *comparison, bool arrays)
{
    if (leftStatus != 1) {
        KXExecutionErrorAdd(KXerrorcompareleft, line, column);
        return 0;
    }
    // Two numbers compare as numbers, whatever the arrays setting.
    double a;
    double b;
    // If the peek succeeds but the left value is no number, the right operand is still evaluated
    // in full below.
    if (w.form != KXformarray && right != nullptr && right->PeekNumber(w, &b) && KXWorkValueIsNumeric(w, &a)) {
        *comparison = KXNumberCompare(a, b);
        return 1;
    }
    // This must come before Eval: the right operand may run code that changes the variable whose
    // text or array w borrows.
    KXWorkValueKeepAcross(w, right);
    KXWorkValue r(w);
    if (right == nullptr || right->Eval(r) != 1) {
        KXExecutionErrorAdd(KXerrorcompareright, line, column);
        return 0;
    }
    *comparison = KXWorkValueCompare(w, r, w, arrays);
    return 1;
}
