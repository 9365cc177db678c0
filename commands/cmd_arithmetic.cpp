/*
 * Runs the commands that change a variable in place: arithmetic with a number or array, combining
 * and splitting at delimiters, and intersecting or uniting arrays. Parse of each statement stores
 * the operand expressions it has read as fields, and Exec relies on them, so it may run only after
 * Parse has returned 1. Exec evaluates the operand or delimiter into the working value, resolves
 * the destination through a copy of it, changes the stored value directly and then notifies the
 * variable. Arithmetic can also target a chunk, which is read, computed and written back instead.
 * The factory at the end chooses the class and its mode from a statement code.
 */
#include "commands/cmd_arithmetic.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_hasharray.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The error codes of each operation, in the order of KXArithmeticOperation.
const KXArithmeticErrors kErrors[4] = {
    {6, 7, 8, 10, 9, 8, 12, 12, 11, 0, 0},
    {404, 405, 406, 579, 578, 577, 581, 581, 580, 0, 0},
    {252, 253, 254, 334, 333, 332, 336, 333, 335, 337, 0},
    {80, 81, 82, 149, 148, 147, 151, 148, 150, 152, 153},
};

// A destination operand: a variable or an element of one (a chunk of a
// variable is not one). Answers 1, or 0 with code added.
int KXVariableOperandParse(KXTokenizer &t, KXVariableRef **out, uint16_t code)
{
    KXExpression *node = nullptr;
    // The parsed node must be the reference itself: an expression whose GetVariableRef gives null
    // or some other node is deleted and refused. On success ownership passes to the caller through
    // *out.
    if (t.ParseExpression(true, false, &node) != 1 || node == nullptr || node->GetVariableRef() != node) {
        delete node;
        KXParseErrorAdd(t, code);
        return 0;
    }
    *out = node->GetVariableRef();
    return 1;
}

// Whether an operand is a plain reference to the same variable.
bool KXSameVariable(KXExpression *operand, KXVariableRef *destination)
{
    // An operand that yields no reference gives false, and so does a null destination, which is
    // the case when arithmetic writes to a chunk.
    KXVariableRef *ref = operand != nullptr ? operand->GetVariableRef() : nullptr;
    return ref != nullptr && destination != nullptr && ref->IsSame(destination);
}

// The operator codes of the array services, in the order of
// KXArithmeticOperation.
const int kOperatorCodes[4] = {10, 11, 6, 7};

}  // namespace

bool KXArithmeticApply(KXArithmeticOperation operation, double left, double right, double *out)
{
    // The destination's present value is the left side and the operand the right, so dividing 10
    // by 4 passes left 10 and right 4 for 2.5, and subtracting 3 from 10 gives 7.
    return KXArithmeticOperate(left, right, kOperatorCodes[operation], out);
}

// ---- add, subtract, multiply, divide -----------------------------------------

KXArithmetic::KXArithmetic(KXArithmeticOperation o) : operation(o)
{
}

KXArithmetic::~KXArithmetic()
{
    // Parse can stop halfway and leave what it has already stored to be freed here. At least one
    // of destination and container is null, which delete accepts.
    delete operand;
    delete destination;
    delete container;
}

int KXArithmetic::Fail(uint16_t code)
{
    KXExecutionErrorAdd(code, line, column);
    return KXstatuserror;
}

int KXArithmetic::ParseDestination(KXTokenizer &t)
{
    // The destination is read as a chunk first, because a chunk and a plain variable cannot be
    // told apart until it has been parsed. After success exactly one of destination and container
    // is set, and Exec branches on that.
    KXChunk *chunk = new (std::nothrow) KXChunk(true);
    if (chunk == nullptr)
        return 0;
    if (chunk->Parse(t, false) != 1) {
        delete chunk;
        KXParseErrorAdd(t, kErrors[operation].parseDestination);
        return 0;
    }
    // A container that is just a variable (or an element) is that variable.
    if (chunk->IsPlainVariable()) {
        // TakeVariable has to come before the delete, since the reference must outlive the chunk
        // that held it.
        destination = chunk->TakeVariable();
        delete chunk;
        if (destination == nullptr) {
            KXParseErrorAdd(t, kErrors[operation].parseDestination);
            return 0;
        }
        return 1;
    }
    container = chunk;
    return 1;
}

int KXArithmetic::ExecContainer(KXWorkValue &w)
{
    const KXArithmeticErrors &errors = kErrors[operation];
    if (w.IsArray())
        return Fail(errors.intoScalar);
    // The amount is saved first, then current starts as a copy of w and is cleared, so that
    // reading the chunk does not mix with the operand. With a chunk holding 12 and an amount of 3
    // for add, current becomes 12, the result 15, and 15 is written back over the same chunk.
    double amount = w.number;
    KXWorkValue current(w);
    current.Clear();
    if (container->Eval(current) != 1 || !KXCommandToNumber(current))
        return Fail(errors.containerNumber);
    double result;
    // An operation whose overflow code is 0 has no result check: its result is stored even when
    // KXArithmeticApply returns false. That relies on the result being filled in either way.
    if (!KXArithmeticApply(operation, current.number, amount, &result) && errors.overflow != 0) {
        if (operation == KXarithmeticdivide && amount == 0.0)
            return Fail(errors.divideByZero);
        return Fail(errors.overflow);
    }
    current.SetNumber(result);
    if (container->Set(current, 7) != 1)
        return Fail(errors.store);
    return KXstatusdone;
}

int KXArithmetic::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    const KXArithmeticErrors &errors = kErrors[operation];
    // Add and subtract name the value first ("add 3 to x"), multiply and divide the destination
    // first ("multiply x by 3"). The two branches on valueFirst read the same two fields in
    // opposite order around the preposition, so Exec need not know which form was used.
    bool valueFirst = operation == KXarithmeticadd || operation == KXarithmeticsubtract;
    if (!valueFirst && ParseDestination(t) != 1)
        return 0;
    if (valueFirst && t.ParseExpression(false, true, &operand) != 1) {
        KXParseErrorAdd(t, errors.parseOperand);
        return 0;
    }
    int r;
    if (operation == KXarithmeticadd)
        r = t.SkipKeyword(KXrowfactor, KXtypeto, 0);
    else if (operation == KXarithmeticsubtract)
        r = t.SkipKeyword(KXrowfactor, KXtypefrom, 0);
    else
        r = t.SkipKeyword(KXrowfactor, KXtypepreposition, 0);
    if (r == KXtokenerror) {
        KXParseErrorAdd(t, errors.parsePreposition);
        return 0;
    }
    if (valueFirst) {
        if (ParseDestination(t) != 1)
            return 0;
    } else if (t.ParseExpression(false, true, &operand) != 1) {
        KXParseErrorAdd(t, errors.parseOperand);
        return 0;
    }
    // This can be worked out only once both sides are parsed, whichever came first.
    sameVariable = KXSameVariable(operand, destination);
    return 1;
}

int KXArithmetic::Exec(KXWorkValue &w)
{
    const KXArithmeticErrors &errors = kErrors[operation];
    // A number read without evaluating into a variable that holds a
    // number: no working value is made. Anything else, and a result the
    // checks refuse, takes the general way, which reports it.
    if (container == nullptr) {
        KXVariable *quick = destination->ResolveQuick();
        double amount, result;
        // With x holding 10, "divide x by 4" stores 2.5 here. Nothing is written until every test
        // has passed, and after a refusal the operand is evaluated again below, so PeekNumber must
        // have no side effects. A destination holding text or an array fails the kind test and
        // falls through.
        if (quick != nullptr && quick->value.GetKind() == KXvaluenumber && operand->PeekNumber(w, &amount) &&
            (KXArithmeticApply(operation, quick->value.GetStoredNumber(), amount, &result) || errors.overflow == 0)) {
            quick->value.AssignNumber(result);
            quick->NotifyChanged(w, true);
            return KXstatusdone;
        }
    }
    if (operand->Eval(w) != 1)
        return Fail(errors.operand);
    // An array operand is left unconverted, because it may still be applied to an array
    // destination; the scalar cases refuse it later.
    if (!w.IsArray() && !KXCommandToNumber(w))
        return Fail(errors.operand);
    // For "add x to x" the operand and the destination are one variable, so w is detached before
    // that variable is modified; otherwise the operand could change while it is being applied.
    if (sameVariable)
        w.Detach();
    if (container != nullptr)
        return ExecContainer(w);
    // The operand must survive in w until the arithmetic is done, so the destination is resolved
    // with a separate working value.
    KXWorkValue context(w);
    KXVariable *variable;
    KXVariableValue *value;
    if (destination->EvalContainer(context, &variable, &value) != 1)
        return Fail(errors.destination);
    bool checked = errors.overflow != 0;
    // An array destination accepts either a number or an array as operand, while a scalar
    // destination accepts only a number. This test therefore has to precede the one that refuses
    // an array in w.
    if (value->IsArray()) {
        // Element by element, with the errors of a result that is no
        // finite number before the command's own.
        if (!value->ApplyArithmetic(w, w, kOperatorCodes[operation]))
            return Fail(errors.array);
        variable->NotifyChanged(w, true);
        return KXstatusdone;
    }
    if (w.IsArray())
        return Fail(errors.intoScalar);
    double current;
    if (!value->GetNumber(w, &current))
        return Fail(errors.destination);
    double result;
    // Infinity and not-a-number are refused alike where results are checked.
    if (!KXArithmeticApply(operation, current, w.number, &result) && checked) {
        // A zero divisor is singled out before the general overflow error, so dividing 5 by 0
        // reports divideByZero, while a result too large for a double reports overflow.
        if (operation == KXarithmeticdivide && w.number == 0.0)
            return Fail(errors.divideByZero);
        return Fail(errors.overflow);
    }
    value->AssignNumber(result);
    variable->NotifyChanged(w, true);
    return KXstatusdone;
}

// ---- combine and split ----------------------------------------------------------

KXCombine::KXCombine(bool s) : split(s)
{
}

KXCombine::~KXCombine()
{
    delete variable;
    delete primary;
    delete secondary;
}

int KXCombine::Fail()
{
    KXExecutionErrorAdd(KXerrorcombineexec, line, column);
    return KXstatuserror;
}

int KXCombine::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXVariableOperandParse(t, &variable, KXerrorcombinevariable) != 1)
        return 0;
    static const char *const prepositions[] = {"with", "by", "using", "library", nullptr};
    int r = KXCommandTextSkipAny(t, prepositions, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, KXerrorcombinepreposition);
        return 0;
    }
    static const char *const delimiterWords[] = {"row", "column", "line", "item", nullptr};
    // This table runs parallel to delimiterWords and must keep its order: "line" is found at index
    // 2, which gives kLine.
    static const uint8_t delimiterModes[] = {kRow, kColumn, kLine, kItem};
    uint16_t which = 0;
    r = KXCommandTextSkipAny(t, delimiterWords, &which);
    if (r == KXwordfound) {
        mode = delimiterModes[which];
    } else if (r == KXwordfailed) {
        return 0;
    } else {
        // With an expression as delimiter, mode keeps its initial value. Exec evaluates primary
        // for any mode other than the four named ones, so that initial value must differ from
        // them.
        if (t.ParseExpression(true, false, &primary) != 1) {
            KXParseErrorAdd(t, KXerrorcombinedelimiter);
            return 0;
        }
        // The word "and" is read as a binary operator, so it is requested under that type. Any
        // other operator belongs to what follows and is put back with Backup.
        r = t.SkipKeyword(KXrowfactor, KXtypebinaryoperator, 0);
        if (r == KXtokenerror)
            return 0;
        if (r == KXtokenread) {
            if (std::strcmp(t.GetTokenBuffer(), "and") != 0) {
                t.Backup();
            } else if (t.ParseExpression(true, false, &secondary) != 1) {
                KXParseErrorAdd(t, KXerrorcombinedelimiter);
                return 0;
            }
        }
    }
    r = KXCommandTextSkip(t, "as");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        // A set takes a single delimiter, so "as set" after two delimiters is refused, as is "as"
        // without "set".
        if (secondary != nullptr || KXCommandTextSkip(t, "set") != KXwordfound) {
            KXParseErrorAdd(t, KXerrorcombineasset);
            return 0;
        }
        asSet = true;
    }
    return 1;
}

// The one-character delimiter of an operand; false when it is not exactly
// one character or does not evaluate.
static bool KXDelimiterEval(KXExpression *expression, KXWorkValue &w, char *out)
{
    std::string text;
    // The size is counted in bytes, so an empty text, a longer one and a character encoded in
    // several bytes are all refused.
    if (!KXCommandEvalText(expression, w, &text) || text.size() != 1)
        return false;
    *out = text[0];
    return true;
}

int KXCombine::Exec(KXWorkValue &w)
{
    char first = 0;
    // A second delimiter of 0 tells Split and Combine that none was given; it stays 0 for the row,
    // line and item modes.
    char second = 0;
    switch (mode) {
    case kRow:
        first = w.rowDelimiter;
        break;
    case kLine:
        first = w.lineDelimiter;
        break;
    case kItem:
        first = w.itemDelimiter;
        break;
    case kColumn:
        break;
    default:
        if (!KXDelimiterEval(primary, w, &first))
            return Fail();
        if (secondary != nullptr && !KXDelimiterEval(secondary, w, &second))
            return Fail();
        break;
    }
    // Resolving the destination works on a copy, leaving w as the context for the split or combine
    // that follows.
    KXWorkValue context(w);
    KXVariable *target;
    KXVariableValue *value;
    if (variable->EvalContainer(context, &target, &value) != 1)
        return Fail();
    bool done;
    // By column, cells are cut at the column delimiter and rows at the row
    // delimiter.
    if (mode == kColumn)
        done = split ? value->SplitByColumn(w, w.columnDelimiter, w.rowDelimiter)
                     : value->CombineByColumn(w, w.columnDelimiter, w.rowDelimiter);
    else if (asSet)
        done = split ? value->SplitAsSet(w, first) : value->CombineAsSet(first);
    else
        done = split ? value->Split(w, first, second) : value->Combine(w, first, second);
    if (!done)
        return Fail();
    // The notice is sent only after success; a failed split or combine returns before it.
    target->NotifyChanged(w, true);
    return KXstatusdone;
}

// ---- intersect and union ----------------------------------------------------------

KXIntersect::KXIntersect(bool i) : intersect(i)
{
}

KXIntersect::~KXIntersect()
{
    delete variable;
    delete source;
}

int KXIntersect::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXVariableOperandParse(t, &variable, KXerrorcombinevariable) != 1)
        return 0;
    static const char *const prepositions[] = {"with", "by", nullptr};
    if (KXCommandTextSkipAny(t, prepositions, nullptr) == KXwordfailed) {
        KXParseErrorAdd(t, KXerrorcombinepreposition);
        return 0;
    }
    if (t.ParseExpression(true, false, &source) != 1) {
        KXParseErrorAdd(t, KXerrorcombinedelimiter);
        return 0;
    }
    int r = KXCommandTextSkip(t, "recursively");
    if (r == KXwordfailed)
        return 0;
    recursively = r == KXwordfound;
    sameVariable = KXSameVariable(source, variable);
    return 1;
}

// Keeps the elements of the array whose keys are in the source; with
// recursion, arrays on both sides are intersected in turn.
static void KXArrayIntersect(const KXWorkValue &context, KXHashArray &array, KXHashArray &source, bool recursively)
{
    // Keys are matched with the script's current case setting, so whether "A" meets "a" depends on
    // caseSensitive. With keys x and y in the array and y and z in the source, only y remains,
    // with the array's own value.
    bool exact = context.caseSensitive != 0;
    std::vector<KXArrayElement *> drop;
    for (KXArrayElement *e = array.NextElement(nullptr); e != nullptr; e = array.NextElement(e)) {
        KXArrayElement *s = source.LookupElement(e->GetKey(), exact, false);
        if (s == nullptr)
            drop.push_back(e);
        else if (recursively && e->value.IsArray() && s->value.IsArray())
            KXArrayIntersect(context, *e->value.GetArray(), *s->value.GetArray(), true);
    }
    // Removal waits until the walk is over, because NextElement continues from the current element
    // and needs it to be still in the array.
    for (KXArrayElement *e : drop)
        array.RemoveElement(e);
}

// Copies in the source elements whose keys the array lacks; with
// recursion, arrays on both sides are united in turn.
static bool KXArrayUnion(const KXWorkValue &context, KXHashArray &array, KXHashArray &source, bool recursively)
{
    bool exact = context.caseSensitive != 0;
    for (KXArrayElement *s = source.NextElement(nullptr); s != nullptr; s = source.NextElement(s)) {
        KXArrayElement *e = array.LookupElement(s->GetKey(), exact, false);
        // A key present on both sides keeps the array's value; the source's value is not copied
        // over it. Only two nested arrays are merged further, and only with recursion.
        if (e != nullptr) {
            if (recursively && e->value.IsArray() && s->value.IsArray() &&
                !KXArrayUnion(context, *e->value.GetArray(), *s->value.GetArray(), true))
                return false;
            continue;
        }
        // The second lookup passes true to create the missing element, which then receives the
        // source's value. A failure here stops the walk, and elements copied earlier stay in the
        // array.
        e = array.LookupElement(s->GetKey(), exact, true);
        if (e == nullptr || !e->value.Assign(s->value))
            return false;
    }
    return true;
}

int KXIntersect::Exec(KXWorkValue &w)
{
    if (source->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorcombineexec, line, column);
        return KXstatuserror;
    }
    // Detaching comes before the destination is resolved and changed, so that the source is not
    // altered while it is being walked.
    if (sameVariable)
        w.Detach();
    KXWorkValue context(w);
    KXVariable *target;
    KXVariableValue *value;
    if (variable->EvalContainer(context, &target, &value) != 1) {
        KXExecutionErrorAdd(KXerrorcombineexec, line, column);
        return KXstatuserror;
    }
    KXVariableValue *from = w.IsArray() ? w.array : nullptr;
    // A value intersected or united with itself keeps all its elements, so there is nothing to do
    // and no change notice is sent. It also keeps the helpers from walking and changing one array
    // at once.
    if (from == value)
        return KXstatusdone;
    bool done = true;
    if (intersect) {
        // A side that is not an array has no keys in common with anything, so the intersection is
        // empty and the destination is cleared, even if it held plain text.
        if (from == nullptr || !value->IsArray())
            value->Clear();
        else
            KXArrayIntersect(w, *value->GetArray(), *from->GetArray(), recursively);
    } else if (from != nullptr) {
        // With no elements to preserve, the destination takes the whole source, and a plain text
        // in it is replaced. A source that is not an array skips this branch and leaves the
        // destination's value as it was.
        if (!value->IsArray() || value->GetArray()->count == 0)
            done = value->Assign(*from);
        else
            done = KXArrayUnion(w, *value->GetArray(), *from->GetArray(), recursively);
    }
    if (!done) {
        KXExecutionErrorAdd(KXerrorcombineexec, line, column);
        return KXstatuserror;
    }
    target->NotifyChanged(w, true);
    return KXstatusdone;
}

// ---- the family's factory ----------------------------------------------------------

KXStatement *KXArithmeticCommandCreate(int16_t code)
{
    // The flag selects the behaviour of a shared class: true means split for KXCombine and
    // intersect for KXIntersect. Null is returned both for a code outside this family and for a
    // failed allocation, so a caller cannot tell the two apart by the result.
    switch (code) {
    case KXstatementadd:
        return new (std::nothrow) KXArithmetic(KXarithmeticadd);
    case KXstatementsubtract:
        return new (std::nothrow) KXArithmetic(KXarithmeticsubtract);
    case KXstatementmultiply:
        return new (std::nothrow) KXArithmetic(KXarithmeticmultiply);
    case KXstatementdivide:
        return new (std::nothrow) KXArithmetic(KXarithmeticdivide);
    case KXstatementcombine:
        return new (std::nothrow) KXCombine(false);
    case KXstatementsplit:
        return new (std::nothrow) KXCombine(true);
    case KXstatementintersect:
        return new (std::nothrow) KXIntersect(true);
    case KXstatementunion:
        return new (std::nothrow) KXIntersect(false);
    default:
        return nullptr;
    }
}
