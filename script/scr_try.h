// Structured error handling: "try" runs a statement list, hands a failure
// to its "catch" list with the error text in a variable, then runs its
// "finally" list; "throw" fails with a text of the script's choosing.
#ifndef KX_SCRIPT_TRY_H
#define KX_SCRIPT_TRY_H

#include "script/scr_node.h"

#include <cstdint>

// Statement codes.
const int16_t KXstatementthrow = 118;
const int16_t KXstatementtry = 121;

// Parse errors.
enum : uint16_t {
    KXerrortrycatch = 219,     // "catch" without a valid new name, or twice
    KXerrorthrowvalue = 419,
    KXerrortrystatement = 425,
    KXerrortrytokenizer = 426,
    KXerrortrytoken = 427,
    KXerrortryline = 428,
};
// Execution errors.
enum : uint16_t {
    KXerrorthrowevaluate = 592,
    KXerrortry = 603,
};

class KXTry : public KXStatement {
public:
    ~KXTry() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override;

    KXStatement *tryList = nullptr;
    KXStatement *catchList = nullptr;
    KXStatement *finallyList = nullptr;
    KXVariableRef *catchVariable = nullptr;

private:
    int ParseCatch(KXTokenizer &t);
    // The failure text into the catch variable.
    void Catch(KXWorkValue &w);
};

class KXThrow : public KXStatement {
public:
    ~KXThrow() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override { return 0; }

    KXExpression *value = nullptr;
};

#endif
