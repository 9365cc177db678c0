// The expression parser's own nodes: literals, numbers as written, constants
// and the comma operator. The parser itself is KXTokenizer::ParseExpression
// with its two tree helpers AttachOperand and InsertOperator: one
// left-to-right pass that hangs operands under the current operator and
// inserts each operator by comparing its precedence with the nodes above.
//
// Precedence, tightest first: 14 operands and closed groups; 13 unary
// operators; 12 "^" (grouping to the right); 11 "*" "/" div mod wrap;
// 10 "+" "-"; 9 "&" "&&" and the comma; 8 comparisons, contains, begins
// with, ends with; 7 "<>" "=" is; 6 bitand; 5 bitxor; 4 bitor; 3 and; 2 or;
// 1 an open parenthesis. Equal levels group to the left except 12.
#ifndef KX_SCRIPT_EXPRESSION_H
#define KX_SCRIPT_EXPRESSION_H

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "script/scr_node.h"

#include <cstdint>
#include <vector>

// Parse errors of the expression parser.
enum : uint16_t {
    KXerrorbadchunk = 109,
    KXerrorbadfunction = 110,
    KXerrorexpectedoperand = 112,
    KXerrorunaryafteroperand = 113,
    KXerrornoexpression = 114,
    KXerrornoleftoperand = 115,
    KXerrorunclosedparenthesis = 116,
    KXerrorbadfactor = 117,
    KXerrorbadliteral = 118,
    KXerrorbadafterparenthesis = 119,
    KXerrorbadparameterlist = 143,
};

// The deepest nesting of parentheses one expression may hold; one more is
// reported as a parenthesis error, so the depth count never wraps.
const uint16_t KXmaximumparenthesisdepth = 1024;
enum : uint16_t { KXerrorparenthesisdepth = KXerrorunclosedparenthesis };
// The deepest nesting of expressions inside one another (arguments,
// indexes, parameter lists), which the parser follows by recursion; one
// more is the same error as too many parentheses.
const uint16_t KXmaximumexpressionnesting = 256;
// The deepest nesting of operators inside one another's right operand
// within one expression (unary operators on one another, "not not ...",
// and operators of rising precedence), which evaluation follows by
// recursion; one more is again the parenthesis error. Left-grouped chains
// ("1+1+1...") do not nest and are not limited.
const uint16_t KXmaximumoperatornesting = 1024;

// Execution errors of the comma operator.
enum : uint16_t {
    KXerrorcommaleft = 275,
    KXerrorcommaright = 276,
};

// Parses the bracketed index expressions that may follow a variable's name
// into ref: 1 (also where none follow), or 0 with a parse error added.
int KXVariableIndexesParse(KXTokenizer &t, KXVariableRef *ref);

// Reads "[<expression>" when an opening bracket comes next: 1 with the
// expression in *index, 1 with *index null when no bracket follows, or 0
// with badExpression added. The caller reads the closing bracket.
int KXIndexExpressionParse(KXTokenizer &t, KXExpression **index, uint16_t badExpression);

// The explicitVariables property: while set, words that would become new
// variables or unquoted literals are parse errors.
extern uint8_t KXexplicitvars;

// A quoted string, an unquoted word, a script constant or an empty operand:
// evaluates to the name's text.
class KXLiteral : public KXExpression {
public:
    // Takes a reference to the name.
    explicit KXLiteral(KXName *name);
    ~KXLiteral() override;
    int Eval(KXWorkValue &w) override;
    NodeKind GetNodeKind() const override { return kNodeLiteral; }
    const KXName *GetName() const { return name; }

private:
    KXName *name;
};

// A number as written: evaluates to the written text and its value at once,
// so "1.50" keeps its text while computing as 1.5.
class KXNumberLiteral : public KXExpression {
public:
    // Takes a reference to the name.
    KXNumberLiteral(KXName *name, double value);
    ~KXNumberLiteral() override;
    int Eval(KXWorkValue &w) override;
    bool PeekNumber(KXWorkValue &w, double *out) override;
    NodeKind GetNodeKind() const override { return kNodeLiteral; }
    const KXName *GetName() const { return name; }
    double GetValue() const { return value; }

private:
    KXName *name;
    double value;
};

// A built-in constant: its text, and its number unless it has none.
class KXConstantValue : public KXExpression {
public:
    KXConstantValue(const KXStringRef &text, double number);
    int Eval(KXWorkValue &w) override;
    NodeKind GetNodeKind() const override { return kNodeLiteral; }
    const KXStringRef &GetText() const { return text; }
    double GetNumber() const { return number; }

private:
    KXStringRef text;  // static text of the constant table
    double number;
};

// Two values joined by a comma into one text.
class KXCommaOperator : public KXExpression {
public:
    KXCommaOperator();
    int Eval(KXWorkValue &w) override;
    bool ContinuesChain() const override { return true; }
    int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right) override;
};

// A call of a function handler by name: "name(arguments)" or "the name".
// Calling handlers is not part of this build: evaluating it fails with an
// execution error record.
class KXPendingFunctionCall : public KXExpression {
public:
    // Takes a reference to the name.
    explicit KXPendingFunctionCall(KXName *name);
    ~KXPendingFunctionCall() override;
    // Reads the bracketed parameter list; without one the call stays with
    // no parameters (a parse error is recorded).
    int Parse(KXTokenizer &t, bool article) override;
    int Eval(KXWorkValue &w) override;
    const KXName *GetName() const { return name; }
    size_t GetArgumentCount() const { return arguments.size(); }
    KXExpression *GetArgument(size_t i) const { return arguments[i]; }

private:
    KXName *name;
    std::vector<KXExpression *> arguments;
};

#endif
