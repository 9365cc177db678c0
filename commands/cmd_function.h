// What the built-in function nodes share: the parse of the functions that
// take no argument, bases that own the argument expressions or the
// parameter list of a function, and the evaluation of one argument with the
// function's own error.
//
// A function is written as "the" and its word, optionally with "of" and one
// operand, or as its word and a bracketed argument list; each class picks
// its form through the parse routines of the expression base. Arguments are
// evaluated into the working value that then receives the result, so a
// function keeps a private copy of an earlier argument before it evaluates
// the next one.
#ifndef KX_COMMANDS_FUNCTION_H
#define KX_COMMANDS_FUNCTION_H

#include "foundation/fnd_memory.h"
#include "script/scr_node.h"

#include <cstdint>

class KXChunk;
class KXParameter;
class KXVariable;
class KXVariableValue;
class KXTokenizer;
class KXWorkValue;

// Parse error of a function without arguments given some.
enum : uint16_t { KXerrorfunctionarguments = 141 };

// The parse of a function that takes no argument: "the X" or "X()"; error
// 141 after those of the argument list otherwise.
int KXNoArgumentFunctionParse(KXExpression &node, KXTokenizer &t, bool article);

// The parse of the selection functions: "the X", "the X of object",
// "X()" or "X(object)"; *object stays null without one (cmd_fnselection).
int KXSelectionFunctionParse(KXExpression &node, KXTokenizer &t, bool article, KXChunk **object);
// Parses an object reference into *object; adds code at the current token
// when none parses (cmd_fnselection).
int KXFunctionObjectParse(KXTokenizer &t, KXChunk **object, uint16_t code);
// Reads the next token, which must be a comma (or, for the second form, a
// closing parenthesis); adds code otherwise (cmd_fnselection).
int KXFunctionCommaRequire(KXTokenizer &t, uint16_t code);
int KXFunctionCloseRequire(KXTokenizer &t, uint16_t code);
// Reads "(" or adds 124 (cmd_fnselection).
int KXFunctionOpenRequire(KXTokenizer &t);
// Evaluates an argument into w: 1, or 0 with the execution error code added
// at the function word (nothing when code is 0).
int KXFunctionArgumentEval(const KXExpression &node, KXExpression *argument, KXWorkValue &w, uint16_t code);

// The number w holds: text is converted (empty text is 0); false for an
// array or a text that is no number.
bool KXFunctionNumberGet(KXWorkValue &w, double *out);

// The container a parameter names for an update (an index is evaluated
// into a scratch copy of w's context): false when there is no parameter or
// it names no variable.
bool KXFunctionContainerGet(KXParameter *parameter, KXWorkValue &w, KXVariable **variable,
                            KXVariableValue **container);
// Stores value into the container and runs the variable's side effects;
// false when memory runs out.
bool KXFunctionContainerStore(KXVariable *variable, KXVariableValue *container, KXWorkValue &value);

// Adds an execution error at the function word; answers 0 for the caller
// to return.
int KXFunctionFail(const KXExpression &node, uint16_t code);
// The same with the offending text.
int KXFunctionFailText(const KXExpression &node, uint16_t code, const KXStringRef &text);

// A function whose arguments are up to three expressions.
class KXArgumentFunction : public KXExpression {
public:
    ~KXArgumentFunction() override;

protected:
    // Parses with one of the forms; on failure adds the function's code at
    // the current token.
    int ParseOne(KXTokenizer &t, bool article, uint16_t code);
    int ParseOneOrTwo(KXTokenizer &t, bool article, uint16_t code);
    int ParseTwo(KXTokenizer &t, uint16_t code);
    // Two or three bracketed arguments, of which three are required.
    int ParseThree(KXTokenizer &t, uint16_t code);
    // The shared end of every form: the code added when the form failed.
    int Parsed(KXTokenizer &t, int parsed, uint16_t code);

    KXExpression *first = nullptr;
    KXExpression *second = nullptr;
    KXExpression *third = nullptr;
};

// A function of the list form: a bracketed list of any number of
// parameters.
class KXListFunction : public KXExpression {
public:
    ~KXListFunction() override;

protected:
    // Parses the list; fewer than minimum parameters adds code at the
    // function word. With escapes a backslash inside a quoted literal takes
    // the next character along while the list is read.
    int ParseList(KXTokenizer &t, uint16_t minimum, uint16_t code, bool escapes);
    // The parameter at index (from 0), or null.
    KXParameter *GetParameter(uint32_t index) const;

    KXParameter *parameters = nullptr;
};

#endif
