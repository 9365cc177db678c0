// The operator nodes of expression trees: grouping, logic, bit operations,
// arithmetic (element by element on arrays), concatenation, substring
// tests, comparisons, "is" in all its forms and "there is".
//
// Every operator evaluates its operands into the caller's working value and
// into a temporary copy of it (same context and settings, no storage of its
// own), and leaves its result in the caller's value: booleans as the shared
// texts "true" and "false", arithmetic as a number only (no text, no
// allocation), arrays as a new array owned by the value. Operators of two
// operands hold them as left and right; unary ones hold theirs as right.
// A failure adds execution errors at the node's position, innermost first.
#ifndef KX_SCRIPT_OPERATORS_H
#define KX_SCRIPT_OPERATORS_H

#include "foundation/fnd_memory.h"
#include "script/scr_compare.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"

#include <cstdint>

class KXChunk;
class KXTokenizer;
class KXVariableRef;
class KXWorkValue;

// Operator codes (the codes of the operator words of the factor row).
enum KXOperatorCode : int16_t {
    KXoperatorcodegrouping = 1,
    KXoperatorcodenot = 2,
    KXoperatorcodebitnot = 3,
    KXoperatorcodepower = 4,
    KXoperatorcodethereis = 5,
    KXoperatorcodetimes = 6,
    KXoperatorcodeover = 7,
    KXoperatorcodediv = 8,
    KXoperatorcodemod = 9,
    KXoperatorcodeplus = 10,
    KXoperatorcodeminus = 11,
    KXoperatorcodeconcat = 12,
    KXoperatorcodeconcatspace = 13,
    KXoperatorcodelessthan = 14,
    KXoperatorcodelessthanorequal = 15,
    KXoperatorcodegreaterthanorequal = 16,
    KXoperatorcodegreaterthan = 17,
    KXoperatorcodecontains = 18,
    KXoperatorcodenotequal = 19,
    KXoperatorcodeequal = 20,
    KXoperatorcodeis = 21,
    KXoperatorcodebitand = 22,
    KXoperatorcodebitxor = 23,
    KXoperatorcodebitor = 24,
    KXoperatorcodeand = 25,
    KXoperatorcodeor = 26,
    KXoperatorcodewrap = 27,
    KXoperatorcodebeginswith = 28,
    KXoperatorcodeendswith = 29,
};

// Parse errors of the operators that read words of their own.
enum : uint16_t {
    KXerrorisamongchunk = 203,   // "is among" without a plural chunk word or "keys"
    KXerrorisatype = 204,        // "is a" without a type word; "ascii" without "string"
    KXerrorisnothing = 205,      // "is" at the end of the expression
    KXerrorisbadword = 206,      // a type word where none may stand
    KXerrorthereisfactor = 416,  // "there is a file" without its operand
    KXerrorthereisis = 417,      // "there" without "is"
    KXerrorthereisobject = 418,  // "there is" without an object
    KXerrorwithmissing = 473,    // "begins" or "ends" without "with"
};

// Execution errors of evaluation.
enum : uint16_t {
    KXerrorarrayzero = 153,        // an array element divided by zero
    KXerrorarrayoverflow = 303,    // an array element result out of range
    KXerrorisoperand = 268,        // "is": the first operand
    KXerrorisother = 269,          // "is": the second operand
    KXerrorisequal = 270,          // "is" / "is not"
    KXerrorisnotpoint = 271,       // "is within": the left is no point
    KXerrorisnotrectangle = 272,   // "is within": the right is no rectangle
    KXerrorthereisoperand = 591,   // "there is": the operand
    KXerrorsecuredisk = 679,       // secure mode forbids the disk
    KXerrorsecureprocess = 681,    // secure mode forbids processes
};

// The base of the operator nodes: the operator code and its precedence.
class KXOperator : public KXExpression {
public:
    explicit KXOperator(int16_t code);
    int16_t GetCode() const { return code; }

protected:
    // Adds an execution error at the node's position; answers 0.
    int Fail(uint16_t error) const;
    int FailText(uint16_t error, const KXStringRef &text) const;

    int16_t code;
};

// How an operator reads one operand as a number without evaluating it,
// learnt at the operator's first evaluation (the tree does not change once
// built): arithmetic and comparison of plain numbers then make no text and
// no temporary value.
struct KXNumberOperand {
    enum Shape : uint8_t {
        kShapeUnknown = 0,
        kShapeMissing,     // none (unary plus and minus): 0
        kShapeConstant,    // a number as written or a built-in constant's number
        kShapeVariable,    // a variable without indexes
        kShapeArithmetic,  // an arithmetic operator, read through its own operands
        kShapeOther,       // evaluated in full
    };
    // Learns the shape of the operand (brackets taken off).
    void Learn(KXExpression *operand);

    uint8_t shape = kShapeUnknown;
    double constant = 0;
    KXExpression *node = nullptr;  // the operand without its brackets
};

// A plain variable's value that holds text or nothing, read as arithmetic
// reads it: empty as 0, text when it reads as a number with w's
// convertOctals; false leaves the variable to the full evaluation (and its
// error).
bool KXValueArithmeticRead(const KXVariableValue &value, KXWorkValue &w, double *out);
// The same as a comparison reads it: text by the comparison's rule; empty
// is no number.
bool KXValueComparisonRead(const KXVariableValue &value, KXWorkValue &w, double *out);

// KXVariableNumberRead past its common case: the variable found the full
// way when the quick way (v) found none, and a value that is not a plain
// number. Out of line, so that the inline read keeps only that case.
template <bool Comparing>
__attribute__((noinline)) bool KXVariableNumberReadRest(const KXVariableRef *ref, const KXVariable *v,
                                                        KXWorkValue &w, double *out)
{
    if (v == nullptr)
        v = ref->Resolve(w);
    if (v == nullptr)
        return false;
    const uint8_t kind = v->value.GetKind();
    // An unset variable (empty text with 0) is no number to a comparison.
    if (kind == KXvaluenumber || (kind == KXvaluetextnumber && (!Comparing || v->value.GetText().length != 0))) {
        *out = v->value.GetStoredNumber();
        return true;
    }
    return Comparing ? KXValueComparisonRead(v->value, w, out) : KXValueArithmeticRead(v->value, w, out);
}

// The number of a variable reference without indexes as arithmetic (or,
// when comparing, a comparison) reads it, without a working value; false:
// evaluate the reference in full. Inline: a handler's local or parameter,
// or a fixed variable, holding a plain number is read in a few steps.
template <bool Comparing> inline bool KXVariableNumberRead(const KXVariableRef *ref, KXWorkValue &w, double *out)
{
    const KXVariable *v = ref->ResolveQuick();
    if (KX_LIKELY(v != nullptr && v->value.GetKind() == KXvaluenumber)) {
        *out = v->value.GetStoredNumber();
        return true;
    }
    return KXVariableNumberReadRest<Comparing>(ref, v, w, out);
}

// The number comparison of an operator's two operands when both read as
// numbers without evaluation ("n < 2"); shared by the comparison operators
// and "is".
class KXNumberComparer {
public:
    // True with the comparison (as KXNumberCompare answers it) when both
    // operands hold numbers now; false: compare them in full. A variable
    // compared with a constant is read here, inline.
    bool Compare(KXExpression *node, KXWorkValue &w, int16_t *comparison)
    {
        if (misses != 0) {
            misses--;
            return false;
        }
        if (variableConstant) {
            double a;
            if (KXVariableNumberRead<true>(static_cast<const KXVariableRef *>(left.node), w, &a)) {
                *comparison = KXNumberCompare(a, right.constant);
                return true;
            }
        } else if (read(*this, node, w, comparison)) {
            return true;
        }
        misses = kRest;
        return false;
    }

private:
    // Compare for the shapes of the operands, chosen when they are learnt
    // (at the first comparison).
    typedef bool (*ReadFunction)(KXNumberComparer &c, KXExpression *node, KXWorkValue &w, int16_t *comparison);
    static bool ReadFirst(KXNumberComparer &c, KXExpression *node, KXWorkValue &w, int16_t *comparison);
    static bool ReadNever(KXNumberComparer &c, KXExpression *node, KXWorkValue &w, int16_t *comparison);
    template <int LeftShape, int RightShape>
    static bool ReadShaped(KXNumberComparer &c, KXExpression *node, KXWorkValue &w, int16_t *comparison);
    // Comparisons run in full after operands that did not both read as
    // numbers, before they are read again.
    static const uint8_t kRest = 16;

    ReadFunction read = ReadFirst;
    uint8_t misses = 0;
    // Whether the operands are a variable without indexes and a constant,
    // in that order.
    bool variableConstant = false;
    KXNumberOperand left;
    KXNumberOperand right;
};

// The comparison of numbers that makes a condition ("if n < 2"): "=", "<>",
// "<", "<=", ">", ">=", "is" or "is not" of two operands, brackets taken
// off, tested without a working value while its operands read as numbers.
class KXNumberCondition {
public:
    // Finds the comparison in the condition; without one Test always
    // answers false.
    void Learn(KXExpression *condition);
    // True with the condition's truth when both operands read as numbers
    // now; false: evaluate the condition in full.
    bool Test(KXWorkValue &w, bool *truth)
    {
        int16_t c;
        if (TestQuick(truth))
            return true;
        if (comparer == nullptr || !comparer->Compare(node, w, &c))
            return false;
        *truth = Holds(c);
        return true;
    }
    // The same for a variable holding a number compared with a constant,
    // without a working value; false: use Test.
    bool TestQuick(bool *truth) const
    {
        const int c = CompareQuick();
        if (c == kNoQuick)
            return false;
        *truth = Holds(int16_t(c));
        return true;
    }
    // What CompareQuick answers when the comparison is not had that way.
    static const int kNoQuick = 2;
    // A variable holding a number compared with the constant, without a
    // working value: -1, 0 or 1 as KXNumberCompare answers, else kNoQuick
    // (use Test).
    int CompareQuick() const
    {
        double a;
        return CompareQuickRead(&a);
    }
    // CompareQuick that also tells the number it read (*read, set when
    // the answer is not kNoQuick).
    int CompareQuickRead(double *read) const
    {
        const KXVariable *v = parameter ? variable->ResolveParameter()
                                        : variable != nullptr ? variable->ResolveQuick() : nullptr;
        if (v == nullptr || v->value.GetKind() != KXvaluenumber)
            return kNoQuick;
        const double a = v->value.GetStoredNumber();
        *read = a;
        if (a < clearlyBelow)
            return -1;
        if (a > clearlyAbove)
            return 1;
        return KXNumberCompare(a, constant);
    }
    // Whether the condition holds for a comparison that answered c (-1, 0
    // or 1).
    bool HoldsFor(int c) const { return Holds(int16_t(c)); }
    // The handler's parameter compared with the constant, or null.
    const KXVariableRef *GetParameter() const { return parameter ? variable : nullptr; }

private:
    bool Holds(int16_t c) const { return ((holds >> (c + 1)) & 1) != 0; }

    KXNumberComparer *comparer = nullptr;
    KXExpression *node = nullptr;
    // A variable compared with a constant ("n < 2"), read here first.
    const KXVariableRef *variable = nullptr;
    // Whether that variable is a running handler's parameter.
    bool parameter = false;
    double constant = 0;
    // Numbers below the first or above the second are that far from the
    // constant that no tolerance makes them equal to it: compared without
    // the full rule (a NaN passes neither test).
    double clearlyBelow = 0;
    double clearlyAbove = 0;
    // Which answers of the comparison make the condition true: bit 0 when
    // below, bit 1 when equal, bit 2 when above.
    uint8_t holds = 0;
};

// Whether an operator code has a node class.
bool KXOperatorHasClass(int16_t code);
// A fresh node for an operator code with its precedence set; null when out
// of memory or for a code without a class.
KXExpression *KXOperatorNodeCreate(int16_t code);

// "(": the grouped expression.
class KXGrouping : public KXOperator {
public:
    KXGrouping() : KXOperator(KXoperatorcodegrouping) {}
    int Eval(KXWorkValue &w) override;
    bool PeekNumber(KXWorkValue &w, double *out) override;
    NodeKind GetNodeKind() const override { return kNodeGrouping; }
    int EvalCondition(KXWorkValue &w, bool *truth) override;
};

class KXNot : public KXOperator {
public:
    KXNot() : KXOperator(KXoperatorcodenot) {}
    int Eval(KXWorkValue &w) override;
};

// "and" and "or" evaluate their right operand only when it decides.
class KXAnd : public KXOperator {
public:
    KXAnd() : KXOperator(KXoperatorcodeand) {}
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
};

class KXOr : public KXOperator {
public:
    KXOr() : KXOperator(KXoperatorcodeor) {}
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
};

class KXBitNot : public KXOperator {
public:
    KXBitNot() : KXOperator(KXoperatorcodebitnot) {}
    int Eval(KXWorkValue &w) override;
};

// bitand, bitor and bitxor on operands rounded to unsigned 32 bits.
class KXBitOperator : public KXOperator {
public:
    explicit KXBitOperator(int16_t code) : KXOperator(code) {}
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
};

class KXBitAnd : public KXBitOperator {
public:
    KXBitAnd() : KXBitOperator(KXoperatorcodebitand) {}
};

class KXBitOr : public KXBitOperator {
public:
    KXBitOr() : KXBitOperator(KXoperatorcodebitor) {}
};

class KXBitXor : public KXBitOperator {
public:
    KXBitXor() : KXBitOperator(KXoperatorcodebitxor) {}
};

// The execution errors of one arithmetic operator.
struct KXOperatorErrors;

// "^", "+", "-", "*", "/", div, mod and wrap: numbers, and for all but "^"
// arrays element by element.
class KXArithmeticOperator : public KXOperator {
public:
    explicit KXArithmeticOperator(int16_t code) : KXOperator(code) {}
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
    // PeekValue from the top.
    bool PeekNumber(KXWorkValue &w, double *out) override;
    NodeKind GetNodeKind() const override { return kNodeArithmetic; }

    // Whether Eval runs as EvalOperandSum ("f(x) + g(y)"), known once
    // the operands are learnt (at the first evaluation).
    bool IsOperandSum() const { return evalStep == EvalOperandSum; }
    // EvalOperandSum, inline for a caller that runs such a sum itself.
    int SumOperands(KXWorkValue &w);
    // The value of a running handler's parameter plus or minus a constant
    // ("n - 1"), once learnt to run as EvalParameterAddend, while the
    // parameter holds a number: had without a call, as that step has it.
    // False, nothing read: evaluate the operator.
    bool ReadParameterAddend(double *out) const
    {
        if (evalStep != EvalParameterAddend)
            return false;
        const KXVariable *v = static_cast<const KXVariableRef *>(leftOperand.node)->ResolveParameter();
        if (KX_UNLIKELY(v == nullptr || v->value.GetKind() != KXvaluenumber))
            return false;
        *out = v->value.GetStoredNumber() + addend;
        return true;
    }

    // The operator's value when its operands read as numbers without
    // evaluation and it raises no error; depth counts the operators above.
    bool PeekValue(KXWorkValue &w, double *out, int depth) { return peek(this, w, out, depth); }

private:
    // PeekValue for the shapes of the operands, chosen when they are
    // learnt (at the first evaluation).
    typedef bool (*PeekFunction)(KXArithmeticOperator *node, KXWorkValue &w, double *out, int depth);
    static bool PeekFirst(KXArithmeticOperator *node, KXWorkValue &w, double *out, int depth);
    static bool PeekNever(KXArithmeticOperator *node, KXWorkValue &w, double *out, int depth);
    template <int LeftShape, int RightShape>
    static bool PeekShaped(KXArithmeticOperator *node, KXWorkValue &w, double *out, int depth);
    // The same for one operator code (plus, minus, times or mod), which is then
    // applied without asking the code.
    template <int LeftShape, int RightShape, int Code>
    static bool PeekShapedCode(KXArithmeticOperator *node, KXWorkValue &w, double *out, int depth);
    void LearnOperands();
    // a o b into w once both operands are numbers, with the operator's
    // errors of a division by zero and of a result out of range.
    int Compute(KXWorkValue &w, double a, double b, uint16_t zeroError, uint16_t mathError) const;
    // EvalAfterLeft once the left operand is an array.
    int ArrayAfterLeft(KXWorkValue &w, const KXOperatorErrors &errors);
    // Eval where only the left operand may read as a number.
    int EvalRightOnly(KXWorkValue &w);
    // Eval where the left operand must be evaluated and continues no chain
    // ("f(x) + g(y)"): two numbers need no further conversion.
    int EvalOperands(KXWorkValue &w);
    // EvalOperands once the right operand answered rightStatus into w
    // after the left number a, for all but a sum of two numbers.
    int OperandsAfterRight(KXWorkValue &w, double a, int rightStatus);
    // EvalAfterLeft once the left number is a and the right operand has
    // been evaluated into w.
    int AfterRight(KXWorkValue &w, double a, const KXOperatorErrors &errors);

    // How Eval runs, learnt with the operands: one of the steps below,
    // called through the pointer (one jump, whatever the shape).
    typedef int (*EvalFunction)(KXArithmeticOperator *node, KXWorkValue &w);
    // Not learnt yet: learns, then runs the step learnt.
    static int EvalLearn(KXArithmeticOperator *node, KXWorkValue &w);
    // Peek, else the chain.
    static int EvalPeek(KXArithmeticOperator *node, KXWorkValue &w);
    template <typename Peek> static int EvalPeekWith(KXArithmeticOperator *node, KXWorkValue &w, Peek peek);
    // EvalPeek with the peek of plus, minus, times or mod and of the
    // operands' shapes made here, without a call through the pointer.
    template <int LeftShape, int RightShape, int Code>
    static int EvalShapedCode(KXArithmeticOperator *node, KXWorkValue &w);
    // EvalShapedCode for an operator code and the operands' shapes
    // (counted from the constant's).
    static EvalFunction EvalCodedStep(int16_t code, int left, int right);
    template <int Code> static EvalFunction EvalCodedStepOf(int left, int right);
    // Eval after a failed or skipped peek.
    __attribute__((noinline)) int EvalUnpeeked(KXWorkValue &w);
    // "n * 2": the variable read inline, else the chain.
    static int EvalVariableConstant(KXArithmeticOperator *node, KXWorkValue &w);
    // "n - 1": the same, a variable holding a number first.
    static int EvalVariableAddend(KXArithmeticOperator *node, KXWorkValue &w);
    // The same for a running handler's parameter ("fib(n - 1)").
    static int EvalParameterAddend(KXArithmeticOperator *node, KXWorkValue &w);
    // EvalRightOnly ("total + f(x)").
    static int EvalRightOnlyStep(KXArithmeticOperator *node, KXWorkValue &w);
    // EvalOperands.
    static int EvalOperandsStep(KXArithmeticOperator *node, KXWorkValue &w);
    // EvalOperands of "+" whose right operand must be evaluated too
    // ("f(x) + g(y)"), without asking the operator and the operand's shape.
    static int EvalOperandSum(KXArithmeticOperator *node, KXWorkValue &w);
    EvalFunction evalStep = EvalLearn;
    // The constant that "+" adds, or the negated one that "-" subtracts.
    double addend = 0;

    PeekFunction peek = PeekFirst;
    // Evaluations left to run in full before peeking is tried again, after
    // a peek found an operand that is no plain number.
    uint8_t peekMisses = 0;
    // Whether the left operand may read as a number while the right one
    // must be evaluated.
    bool readsLeft = false;
    // Whether peek is one of the PeekShapedCode (set with it).
    bool codedPeek = false;
    KXNumberOperand leftOperand;
    KXNumberOperand rightOperand;
};

inline int KXArithmeticOperator::SumOperands(KXWorkValue &w)
{
    const int leftStatus = left->Eval(w);
    if (KX_UNLIKELY(leftStatus != 1 || w.form != KXformnumber))
        return KXArithmeticOperator::EvalAfterLeft(w, leftStatus == 1 ? 1 : 0, nullptr);
    const double a = w.number;
    const int rightStatus = right->Eval(w);
    if (KX_LIKELY(rightStatus == 1 && w.form == KXformnumber)) {
        w.SetNumber(a + w.number);
        return 1;
    }
    return OperandsAfterRight(w, a, rightStatus);
}

class KXPower : public KXArithmeticOperator {
public:
    KXPower() : KXArithmeticOperator(KXoperatorcodepower) {}
};

class KXPlus : public KXArithmeticOperator {
public:
    KXPlus() : KXArithmeticOperator(KXoperatorcodeplus) {}
};

class KXMinus : public KXArithmeticOperator {
public:
    KXMinus() : KXArithmeticOperator(KXoperatorcodeminus) {}
};

class KXTimes : public KXArithmeticOperator {
public:
    KXTimes() : KXArithmeticOperator(KXoperatorcodetimes) {}
};

class KXOver : public KXArithmeticOperator {
public:
    KXOver() : KXArithmeticOperator(KXoperatorcodeover) {}
};

class KXDiv : public KXArithmeticOperator {
public:
    KXDiv() : KXArithmeticOperator(KXoperatorcodediv) {}
};

class KXMod : public KXArithmeticOperator {
public:
    KXMod() : KXArithmeticOperator(KXoperatorcodemod) {}
};

class KXWrap : public KXArithmeticOperator {
public:
    KXWrap() : KXArithmeticOperator(KXoperatorcodewrap) {}
};

// "&" and "&&".
class KXConcat : public KXOperator {
public:
    KXConcat() : KXOperator(KXoperatorcodeconcat) {}
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    NodeKind GetNodeKind() const override { return kNodeConcat; }
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
};

class KXConcatSpace : public KXOperator {
public:
    KXConcatSpace() : KXOperator(KXoperatorcodeconcatspace) {}
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    NodeKind GetNodeKind() const override { return kNodeConcatSpace; }
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
};

// "put x & y ... into x" appends to x in place, so that text built up in a
// loop is not copied whole each round. The variable at the start of a chain
// of "&" and "&&" whose other operands can change no variable (so that x
// is the same before and after them); null for any other node.
KXVariableRef *KXConcatChainHead(KXExpression *node);
// Evaluates such a chain as if its first operand were empty, into w (with
// w's context): the value whose text the chain adds after its first
// operand. 1, or 0 with the execution errors the whole chain would add.
int KXConcatChainEvalTail(KXExpression *node, KXWorkValue &w);

class KXContains : public KXOperator {
public:
    KXContains() : KXOperator(KXoperatorcodecontains) {}
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    bool RightFirst() const override { return true; }
    int EvalRight(KXWorkValue &r) override;
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
};

// "begins with" and "ends with": the right operand is the prefix or suffix.
class KXBeginsWith : public KXOperator {
public:
    KXBeginsWith() : KXOperator(KXoperatorcodebeginswith) {}
    int Parse(KXTokenizer &t, bool article) override;
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    bool RightFirst() const override { return true; }
    int EvalRight(KXWorkValue &r) override;
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
};

class KXEndsWith : public KXOperator {
public:
    KXEndsWith() : KXOperator(KXoperatorcodeendswith) {}
    int Parse(KXTokenizer &t, bool article) override;
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    bool RightFirst() const override { return true; }
    int EvalRight(KXWorkValue &r) override;
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
};

// "=", "<>", "<", "<=", ">", ">=" over KXWorkValueCompare.
class KXComparison : public KXOperator {
public:
    explicit KXComparison(int16_t code) : KXOperator(code) {}
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
    int EvalCondition(KXWorkValue &w, bool *truth) override;

private:
    friend class KXNumberCondition;
    KXNumberComparer numbers;
};

class KXEqual : public KXComparison {
public:
    KXEqual() : KXComparison(KXoperatorcodeequal) {}
};

class KXNotEqual : public KXComparison {
public:
    KXNotEqual() : KXComparison(KXoperatorcodenotequal) {}
};

class KXLessThan : public KXComparison {
public:
    KXLessThan() : KXComparison(KXoperatorcodelessthan) {}
};

class KXLessThanOrEqual : public KXComparison {
public:
    KXLessThanOrEqual() : KXComparison(KXoperatorcodelessthanorequal) {}
};

class KXGreaterThan : public KXComparison {
public:
    KXGreaterThan() : KXComparison(KXoperatorcodegreaterthan) {}
};

class KXGreaterThanOrEqual : public KXComparison {
public:
    KXGreaterThanOrEqual() : KXComparison(KXoperatorcodegreaterthanorequal) {}
};

// Forms of "is"; each negated form is the next number.
enum : int32_t {
    KXisamong = 1,
    KXisnotamong = 2,
    KXisequal = 3,
    KXisin = 4,
    KXisnotequal = 5,
    KXisnotin = 6,
    KXiswithin = 7,
    KXisnotwithin = 8,
    KXisamongdragdata = 9,
    KXisnotamongdragdata = 10,
    KXisamongclipboarddata = 11,
    KXisnotamongclipboarddata = 12,
};

// Types of "is a".
enum : uint16_t {
    KXistypenone = 0,
    KXistypecolor = 2,
    KXistypedate = 3,
    KXistypeinteger = 4,
    KXistypeboolean = 5,
    KXistypenumber = 6,
    KXistypepoint = 7,
    KXistyperect = 8,
    KXistypearray = 9,
    KXistypeascii = 10,
};

// The chunk code of "is among the keys of".
const uint16_t KXisamongkeys = 66;

class KXIs : public KXOperator {
public:
    KXIs() : KXOperator(KXoperatorcodeis) {}
    int Parse(KXTokenizer &t, bool article) override;
    int Eval(KXWorkValue &w) override;
    // Every form but the type tests ("is a number"), which have no left
    // operand, and the transfer-channel tests of one operand.
    bool ContinuesChain() const override { return type == KXistypenone && left != nullptr; }
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
    int EvalCondition(KXWorkValue &w, bool *truth) override;
    int32_t GetForm() const { return form; }
    uint16_t GetType() const { return type; }
    uint16_t GetAmongCode() const { return amongCode; }

private:
    int ParseAmong(KXTokenizer &t, bool negated);
    // "is" and "is not" of two operands that read as numbers now: true
    // with the result.
    bool CompareNumbers(KXWorkValue &w, bool *result);
    int EvalType(KXWorkValue &w);
    // With the first operand in w: the second (when there is one) into a
    // copy of it, and the membership test.
    int EvalMembership(KXWorkValue &w, KXExpression *second);

    friend class KXNumberCondition;
    int32_t form = KXisequal;
    uint16_t type = KXistypenone;
    uint16_t amongCode = 0;
    KXNumberComparer numbers;
};

// Kinds of "there is a".
enum : uint16_t {
    KXthereisobject = 0,
    KXthereisfolder = 1,
    KXthereisfile = 2,
    KXthereisprocess = 3,
    KXthereisurl = 4,
};

class KXThereIs : public KXOperator {
public:
    KXThereIs() : KXOperator(KXoperatorcodethereis) {}
    ~KXThereIs() override;
    int Parse(KXTokenizer &t, bool article) override;
    int Eval(KXWorkValue &w) override;
    int32_t GetForm() const { return form; }
    uint16_t GetKind() const { return kind; }

private:
    int32_t form = KXisequal;
    KXChunk *object = nullptr;  // owned: the object to look for
    uint16_t kind = KXthereisobject;
};

#endif
