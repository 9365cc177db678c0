// The two bases of compiled script: statements (one per command line of a
// handler, chained by next) and expressions (operands, operators, function
// calls, properties and chunks, built into trees by the expression parser).
// Every execution step answers one of the shared status codes below.
#ifndef KX_SCRIPT_NODE_H
#define KX_SCRIPT_NODE_H

#include "platform/shim/shim_window.h"

#include <cstdint>

class KXExpression;
class KXTokenizer;
class KXWorkValue;
class KXVariable;
class KXVariableRef;
class KXVariableValue;

// Status codes of statements, handlers and message sending.
enum KXStatus : int {
    KXstatuserror = 0,         // an execution error was added; the caller stops
    KXstatusdone = 1,          // go on with the next statement
    KXstatusnextrepeat = 2,    // next iteration of the innermost loop
    KXstatusexitrepeat = 3,    // leave the innermost loop
    KXstatusexithandler = 4,   // leave the running handler
    KXstatusexitswitch = 5,    // leave the innermost switch
    KXstatusreturn = 7,        // leave the handler with a result
    KXstatuspass = 8,          // let the message go on along the path
    KXstatuspasstotop = 9,     // as pass, past every remaining object
    KXstatusnothandled = 10,   // no handler took the message
    KXstatusnohandler = 11,    // a handler lookup found nothing (treated as not handled)
};

// Precedence of every operand, and of a closed parenthesised group.
const int32_t KXprecedenceoperand = 14;

// Parse errors of the shared parsing helpers.
enum : uint16_t {
    KXerrorbadargument = 122,
    KXerrormissingof = 123,
    KXerrormissingopenparen = 124,
    KXerrortoomanyarguments = 125,
    KXerrorbadargumentseparator = 126,
    KXerrorbadtargetlist = 391,
    KXerrorbadtimeclause = 392,
    KXerrornotmodifierkey = 393,
    KXerrorbadmodifierseparator = 396,
    KXerrornomodifierkey = 397,
    KXerrorbadtargetseparator = 398,
};

// Units of a time clause: the function codes of the unit words.
enum : uint16_t {
    KXunitmilliseconds = 121,
    KXunitseconds = 179,
    KXunitticks = 221,
};

// How reading a bracketed argument list ended.
enum : int {
    KXargumentlistread = 0,     // ")" closed the list
    KXargumentlistnoopen,       // no "(" (nothing was read)
    KXargumentlistbadargument,  // an argument did not parse
    KXargumentlistbadseparator, // neither "," nor ")" after an argument
    KXargumentlistunclosed,     // the line ended, or no more arguments fit
    KXargumentlisttokenerror,   // the tokenizer failed (and reported it)
};

// Takes the arguments of a bracketed list as they are parsed.
class KXArgumentKeeper {
public:
    virtual ~KXArgumentKeeper() = default;
    // Keeps the argument; answers whether another one fits.
    virtual bool Keep(KXExpression *argument) = 0;
};

// Reads "(", arguments separated by "," and ")", handing each argument to
// the keeper (one that does not parse is deleted); answers how it ended.
int KXArgumentListRead(KXTokenizer &t, KXArgumentKeeper &keeper);

class KXExpression;
class KXParameter;

// Adds a parse error at the tokenizer's position with the token's text.
void KXParseErrorAdd(const KXTokenizer &t, uint16_t code);

// Reads the next token, which must be there: KXtokenread, or KXtokenerror
// on a tokenizer error or, with code added, when the line or the script
// ends first.
int KXTokenRequire(KXTokenizer &t, uint8_t *kind, uint16_t code);

// Reads the next token, which must be of class kind: KXtokenread, or
// KXtokenerror on a tokenizer error or, with code added, when another
// token or none comes.
int KXTokenRequireClass(KXTokenizer &t, uint8_t kind, uint16_t code);

// Passes over the rest of the line: 1, or 0 with code added when the line
// cannot be passed over.
int KXLineSkip(KXTokenizer &t, uint16_t code);

// Whether the current word may not name a new variable, constant or
// parameter: a factor keyword or a constant.
bool KXWordIsReserved(KXTokenizer &t);

class KXStatement {
public:
    KXStatement();
    virtual ~KXStatement();
    KXStatement(const KXStatement &) = delete;
    KXStatement &operator=(const KXStatement &) = delete;

    // Reads the statement from the tokenizer, positioned after its command
    // word; the default records the position. 1 or 0 (parse error added).
    virtual int Parse(KXTokenizer &t);
    // Runs the statement and answers a status code. The base class is the
    // node of a command without a class of its own: it cannot run.
    virtual int Exec(KXWorkValue &w);
    // The number of simple statements this node stands for.
    virtual uint32_t CountStatements();

    void RecordPosition(const KXTokenizer &t);

    static uint32_t CountList(KXStatement *first);
    static void DeleteList(KXStatement *first);
    // The handler's (or, at script level, the script's) variable "it",
    // created empty when missing.
    static int GetItVariable(KXTokenizer &t, KXVariableRef **out);
    // One or more modifier-key words separated by commas, as a bit set.
    int ParseModifierKeys(KXTokenizer &t, uint16_t *keys);
    // An optional "in <expression> [unit]"; *expression stays null without one.
    int ParseTimeClause(KXTokenizer &t, KXExpression **expression, uint16_t *unit);
    // An optional unit word (milliseconds, seconds or ticks, with their
    // short forms) into *unit; other tokens are given back. 1, or 0 on a
    // tokenizer error.
    int ParseTimeUnit(KXTokenizer &t, uint16_t *unit);
    // Parameters without brackets, separated by commas, up to the end of
    // the line or "else" (defined with the call nodes).
    int ParseParameters(KXTokenizer &t, KXParameter **first);

    uint16_t line;
    uint16_t column;
    KXStatement *next;
};

class KXExpression {
public:
    KXExpression();
    // Deletes the two operands.
    virtual ~KXExpression();
    KXExpression(const KXExpression &) = delete;
    KXExpression &operator=(const KXExpression &) = delete;

    // Reads the node; article tells that "the" came before its keyword.
    // The default records the position and answers 1.
    virtual int Parse(KXTokenizer &t, bool article);
    // The node's value into w: 1, or 0 on failure. The default fails.
    virtual int Eval(KXWorkValue &w);
    // For nodes that name a container changed in place; default 0.
    virtual int EvalContainer(KXWorkValue &w, KXVariable **variable, KXVariableValue **value);
    // The variable a plain variable reference (no index) stands for; null
    // for every other node.
    virtual KXVariable *GetVariable();
    // The variable reference the node is or acts on (a chunk of a variable
    // answers its variable's); null for every other node.
    virtual KXVariableRef *GetVariableRef();
    // The node's value as a number when it can be had without a working
    // value and without side effects, and the value is one that both
    // arithmetic and comparison read as that number (a number literal, a
    // variable holding a number); false: evaluate the node as usual.
    // Arithmetic and comparison read their right operands through it
    // first.
    virtual bool PeekNumber(KXWorkValue &w, double *out);
    // What the node is, for the few places that treat literals, plain
    // variable references and joins specially (cheaper than asking the
    // type at every evaluation).
    enum NodeKind : uint8_t {
        kNodeOther = 0,
        kNodeLiteral,       // a literal, number literal or built-in constant
        kNodeVariable,      // a variable reference without a callback
        kNodeConcat,        // "&"
        kNodeConcatSpace,   // "&&"
        kNodeArithmetic,    // "+", "-", "*" and the other arithmetic operators
        kNodeGrouping,      // "(" expression ")"
    };
    virtual NodeKind GetNodeKind() const { return kNodeOther; }
    // The node's value as a condition: 1 with *truth telling whether it is
    // "true" (ignoring case), or 0 on failure. Comparisons of numbers
    // answer without making the text "true" or "false" (w is then left as
    // it was); the default evaluates into w (defined with the operators).
    virtual int EvalCondition(KXWorkValue &w, bool *truth);

    void RecordPosition(const KXTokenizer &t);
    // With the left operand evaluated into w (left as for EvalAfterLeft),
    // evaluates the right one into a copy of it and compares them (defined
    // with the value comparison).
    int CompareAfterLeft(KXWorkValue &w, int left, int16_t *comparison, bool arrays);

    // ---- chains of binary operators
    // Operators of two operands whose left operand is evaluated into the
    // caller's value before their own step continue a chain: a left-grouped
    // chain of them ("1 + 1 + 1 ...", as long as a line allows) is run by
    // KXExpressionChainEval down the left operands and back up, without
    // recursion on the machine stack.
    virtual bool ContinuesChain() const { return false; }
    // A chain operator that evaluates its right operand before its left one
    // does it in EvalRight (into a copy of the caller's value) on the way
    // down the chain.
    virtual bool RightFirst() const { return false; }
    virtual int EvalRight(KXWorkValue &r);
    // The operator's step once its left operand has run into w: left is 1
    // when it did, 0 when it failed (only the operator's error is added),
    // -1 when there is none. right holds what EvalRight made, if anything.
    virtual int EvalAfterLeft(KXWorkValue &w, int left, KXWorkValue *right);

    // The most arguments a bracketed list may hold.
    static const uint16_t kMaximumArguments = 7;

    // "(" arguments separated by "," ")": up to kMaximumArguments.
    int ParseArgumentList(KXTokenizer &t, KXExpression **arguments, uint16_t *count);
    static void DeleteArguments(KXExpression **arguments, uint16_t count);
    // Fixed-count forms: a count that does not fit deletes what was parsed
    // and answers 0 without a further error.
    int ParseNoArguments(KXTokenizer &t);
    int ParseTwoArguments(KXTokenizer &t, KXExpression **a, KXExpression **b);
    int ParseTwoOrThreeArguments(KXTokenizer &t, KXExpression **a, KXExpression **b, KXExpression **c);
    int ParseThreeArguments(KXTokenizer &t, KXExpression **a, KXExpression **b, KXExpression **c);
    int ParseFourOrFiveArguments(KXTokenizer &t, KXExpression **outs);
    int ParseSixArguments(KXTokenizer &t, KXExpression **outs);
    // From minimum to outputCount arguments; outputs past the parsed count
    // are set to null.
    int ParseArguments(KXTokenizer &t, uint16_t minimum, uint16_t outputCount, KXExpression **outs);
    // Forms that also accept "the": "the f [of <expression>]" or "f([x])".
    int ParseOptionalArgument(KXTokenizer &t, KXExpression **out, bool article);
    // "the f of <factor>" or "f(x)".
    int ParseOneArgument(KXTokenizer &t, KXExpression **out, bool article);
    // "the f of <factor>" or "f(x[, y])".
    int ParseOneOrTwoArguments(KXTokenizer &t, KXExpression **a, KXExpression **b, bool article);
    // "(" parameters separated by "," ")"; a ")" right after a comma adds
    // an empty parameter (defined with the call nodes).
    int ParseParameterList(KXTokenizer &t, KXParameter **first);

    uint16_t line;
    uint16_t column;
    int32_t precedence;
    // What KXExpressionChainEval learnt of the chain that starts here the
    // first time it ran (the tree does not change once built): 0 not yet,
    // else one of its shapes, and the chain's length when it fits.
    uint8_t chainShape;
    uint16_t chainLength;
    KXExpression *parent;  // while the tree is built; not owned
    KXExpression *left;    // owned
    KXExpression *right;   // owned
};

// Runs the chain of operators that starts at top (which continues one) into
// w: 1, or 0 with each operator's error added, innermost first.
int KXExpressionChainEval(KXExpression *top, KXWorkValue &w);

#endif
