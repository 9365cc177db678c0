// Factories that turn a keyword code into a fresh, unparsed node: statements
// for command codes, expressions for built-in function codes and for
// operator codes. Callers look the word up, make the node here and call its
// Parse.
#ifndef KX_SCRIPT_FACTORY_H
#define KX_SCRIPT_FACTORY_H

#include "script/scr_node.h"

#include <cstdint>

// Statement code of a handler word met inside a handler.
const int16_t KXstatementhandlerstart = 104;
// Statement code of the literal text of a server page.
const int16_t KXstatementliteraltext = 34;
// Operator code of an open parenthesis.
const int16_t KXoperatorgrouping = 1;

// Parse error of a function word without a class used otherwise than as
// "the word" or "word()".
enum : uint16_t { KXerrorundefinedfunction = 141 };
// Execution errors of nodes that cannot run: a function or a command
// that nothing answers.
enum : uint16_t {
    KXerrornofunction = 219,
    KXerrornocommand = 573,
};

KXStatement *KXStatementCreate(int16_t code);
KXExpression *KXFunctionCreate(int16_t code);
// With its operator precedence set.
KXExpression *KXOperatorCreate(int16_t code);

// Hooks of the running mode for codes without a class of their own; null
// (the default) makes nothing.
extern KXStatement *(*KXModeCreateStatement)(int16_t code);
extern KXExpression *(*KXModeCreateFunction)(int16_t code);

// The binding strength of an operator code (14, an operand's, for codes
// that are no operator).
int32_t KXOperatorGetPrecedence(int16_t code);

// An operator whose evaluation this build does not have: it takes its
// place in the tree by its precedence and fails when evaluated.
class KXUndefinedOperator : public KXExpression {
public:
    explicit KXUndefinedOperator(int16_t code);
    // Reads the second word of "there is", "begins with" and "ends with".
    int Parse(KXTokenizer &t, bool article) override;
    // Fails with an execution error record.
    int Eval(KXWorkValue &w) override;
    int16_t GetCode() const { return code; }

private:
    int16_t code;
};

// A function word without a class (the template words): "the word" or
// "word()" parse, but it cannot be evaluated.
class KXUndefinedFunction : public KXExpression {
public:
    int Parse(KXTokenizer &t, bool article) override;
    // Fails without an error record of its own: the statement that asked
    // for the value reports the failure.
    int Eval(KXWorkValue &w) override;
};

// A handler word inside a handler: never parses.
class KXHandlerStart : public KXStatement {
public:
    int Parse(KXTokenizer &t) override;
};

#endif
