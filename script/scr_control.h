// The statements that steer execution inside a handler: "if", "switch" with
// "case", "default" and "break", "exit", "next repeat", "pass", "return",
// the declarations "global", "local" and "constant", the literal text of
// server pages, and the rules that every compound statement ("if",
// "switch", "repeat", "try") follows to parse and run its statement lists.
#ifndef KX_SCRIPT_CONTROL_H
#define KX_SCRIPT_CONTROL_H

#include "foundation/fnd_memory.h"
#include "script/scr_execute.h"
#include "script/scr_node.h"
#include "script/scr_operators.h"

#include <cstdint>
#include <vector>

class KXTokenizer;
class KXWorkValue;
class KXExpression;
class KXVariableRef;
class KXReturn;
struct KXKeywordEntry;

// Statement codes of the words these classes stand for.
enum : int16_t {
    KXstatementbreak = 7,
    KXstatementconstant = 17,
    KXstatementexit = 38,
    KXstatementglobal = 45,
    KXstatementif = 51,
    KXstatementlocal = 60,
    KXstatementnext = 68,
    KXstatementpass = 72,
    KXstatementrepeat = 92,
    KXstatementreturn = 99,
    KXstatementswitch = 117,
};

// Parse errors.
enum : uint16_t {
    KXerrorconstantvalue = 56,
    KXerrorconstantnoequals = 57,
    KXerrorexittarget = 97,
    KXerrorexitnothingafterto = 98,
    KXerrorglobalname = 148,
    KXerrorifcondition = 184,
    KXerrorifskipline = 185,
    KXerrorifstatement = 186,
    KXerroriftoken = 187,
    KXerrorifnotstatement = 188,
    KXerrorifbeforethen = 189,
    KXerrorifstructure = 190,
    KXerrorlocalvalue = 218,
    KXerrorlocalname = 219,
    KXerrorlocaldeclared = 220,
    KXerrornextnothing = 255,
    KXerrornextnotrepeat = 256,
    KXerrorpassname = 269,
    KXerrorreturnvalue = 351,
    KXerrordeclarationseparator = 399,
    KXerrorswitchcase = 409,
    KXerrorswitchvalue = 410,
    KXerrorswitchstatement = 411,
    KXerrorswitchtoken = 412,
    KXerrorswitchnotstatement = 413,
    KXerrorswitchstructure = 414,
    KXerrorpassprivate = 472,
};

// Execution errors.
enum : uint16_t {
    KXerrorifconditionvalue = 252,
    KXerrorifbody = 253,
    KXerrorreturnexec = 511,
    KXerrorswitchvalueexec = 585,
    KXerrorswitchcaseexec = 586,
    KXerrorswitchbody = 587,
};

// ---- statement lists -----------------------------------------------------------

// The deepest nesting of compound statements ("if", "switch", "repeat",
// "try", an "else if" counting as one more) inside a handler; a statement
// one deeper fails to parse with the error of the list it stands in.
const uint16_t KXmaximumblocknesting = 1024;

// Makes the node for the current token where a statement is due: literal
// text, a command word (entry: its command-row entry) or a call of a command
// handler (entry null). Null when memory runs out.
KXStatement *KXStatementForToken(uint8_t kind, const KXKeywordEntry *entry);

// Makes and parses the statement for the current token (as
// KXStatementForToken) and appends it at *tail. Answers 1, or 0 with the
// node deleted and code added.
int KXStatementAppend(KXTokenizer &t, uint8_t kind, const KXKeywordEntry *entry, KXStatement ***tail,
                      uint16_t code);

// Reads the word after "end" that closes a compound statement: 1 when it is
// the word given in lower case; 0 on a tokenizer error, or with code added
// when the word is missing or another.
int KXEndWordParse(KXTokenizer &t, const char *word, uint16_t code);

// The status a compound statement answers after a failure it reported (or
// left to the debugger): the script being abandoned is not an error.
int KXFailureStatus();

// Whether the debugger is tracing the script statement by statement.
bool KXDebuggerTracing();

// Runs a failed statement again for as long as the debugger takes the
// failure (code at the statement's place) and asks for a retry; answers the
// last status, still 0 when the debugger does not take failures.
int KXStatementRetry(KXWorkValue &w, KXStatement *s, int status, uint16_t code);

// A statement of a list failed (status 0): true when the debugger took the
// failure and the statement ran again successfully, so the list goes on;
// otherwise false with the status the list answers (0 after adding the
// list's error code at its line and column, or 1 when the script is being
// abandoned).
bool KXStatementListRecover(KXWorkValue &w, KXStatement *s, uint16_t errorCode, uint16_t line, uint16_t column,
                            int *status);

// Runs a chain of statements with the rules every compound statement shares:
// the debugger steps before each statement, deferred work runs after it,
// and a failure (status 0) that the debugger does not take adds the
// compound statement's error code at its own line and column. Answers 1 at
// the end of the list or when the script is being abandoned (KXexitall), 0
// on failure, and any other status unchanged for the caller to interpret.
// Inline: loops run it at every turn.
inline int KXStatementListExec(KXWorkValue &w, KXStatement *first, uint16_t errorCode, uint16_t line,
                               uint16_t column)
{
    for (KXStatement *s = first; s != nullptr; s = s->next) {
        int status;
        if (!KXStatementStep(w, s, &status))
            return KXstatusdone;
        if (status == KXstatusdone) {
            if (KXexitall != 0)
                return KXstatusdone;
            continue;
        }
        if (status != KXstatuserror)
            return status;
        if (!KXStatementListRecover(w, s, errorCode, line, column, &status))
            return status;
    }
    return KXstatusdone;
}

// The debugger's part in a failed evaluation of a compound statement: true
// when the debugger took the failure and asks for the evaluation to run
// again; otherwise false, and the caller reports its own error.
bool KXEvaluationRetry(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code);

// Evaluates an expression with the debugger rule: on failure, either the
// debugger asks for a retry or error code is added at (line, column). With
// numeric, the value must also hold a number or text that reads as one.
bool KXEvaluate(KXExpression *expression, KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code,
                bool numeric);

// Whether a value reads as "true" (any letter case); a number-only value is
// given its text first.
bool KXValueIsTrue(KXWorkValue &w);

// ---- the statements -------------------------------------------------------------

class KXIf : public KXStatement {
public:
    ~KXIf() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override;

    KXExpression *condition = nullptr;
    KXStatement *thenList = nullptr;
    KXStatement *elseList = nullptr;
    // The condition as a comparison of numbers, when it is one.
    KXNumberCondition numberCondition;

private:
    // Reads the condition and the branches (Parse, before the branch of
    // each comparison is learnt).
    int ParseParts(KXTokenizer &t);
    // Exec once the condition's truth is not had inline.
    int ExecEvaluated(KXWorkValue &w);
    // Runs the branch taken.
    int ExecBranch(KXWorkValue &w, KXStatement *list);
    // ExecBranch of a branch that is the lone "return" r.
    int ExecReturn(KXWorkValue &w, const KXReturn *r);
    // ExecReturn when r returns the parameter compared, which holds number.
    int ExecReturnCompared(KXWorkValue &w, const KXReturn *r, double number);
    // ExecBranch through the statement list's loop.
    int ExecList(KXWorkValue &w, KXStatement *list);
    // The rest of running a branch of one statement s once it answered
    // status: deferred work, and the debugger's part in a failure.
    int ExecAfterOne(KXWorkValue &w, KXStatement *s, int status);

    // The branch taken when the number comparison answers -1, 0 or 1
    // (indexed by the answer + 1), learnt once the branches are read.
    KXStatement *branchOf[3] = {nullptr, nullptr, nullptr};
    // The same branch when it is a lone "return", tried first without a
    // call (KXReturn::ExecQuick); else null.
    const KXReturn *returnOf[3] = {nullptr, nullptr, nullptr};
    // Whether each of those returns the parameter that the condition
    // compares ("if n < 2 then return n"), whose number it then has.
    bool returnsCompared[3] = {false, false, false};
};

class KXSwitch : public KXStatement {
public:
    ~KXSwitch() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override;

    static const uint16_t kNoDefault = 0xFFFF;

    KXExpression *value = nullptr;
    std::vector<KXExpression *> cases;
    KXStatement *statements = nullptr;
    std::vector<uint16_t> caseStarts;
    uint16_t defaultStart = kNoDefault;
    uint16_t caseCount = 0;
    // Whether evaluating a case may run script that changes variables (a
    // function call, a chunk), so that the switch value must not keep
    // borrowing a variable's text while the cases are tried.
    bool volatileCases = false;
};

// Forms of "exit": they are also the statuses it answers.
enum : uint8_t {
    KXexitrepeat = 3,
    KXexithandler = 4,
    KXexitswitch = 5,
    KXexittop = 6,
};

class KXExit : public KXStatement {
public:
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override { return 0; }

    uint8_t form = KXexithandler;
};

class KXNext : public KXStatement {
public:
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override { return 0; }
};

class KXBreak : public KXStatement {
public:
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override { return 0; }
};

class KXPass : public KXStatement {
public:
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override { return 0; }

    uint8_t toTop = 0;
};

class KXReturn : public KXStatement {
public:
    ~KXReturn() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override { return 0; }

    // "return n" of a parameter holding a number, while storing it in the
    // result variable frees nothing and runs no side effects: done here,
    // without a call. False, nothing changed, for Exec to run in full.
    bool ExecQuick(KXWorkValue &w) const;
    // The store of ExecQuick once the parameter's number is had.
    bool StoreQuick(KXWorkValue &w, double number) const;

    KXExpression *value = nullptr;
    // The value when it names a handler's parameter ("return n"), read
    // inline while it holds a number.
    const KXVariableRef *valueParameter = nullptr;
    // The same when there is no with-part: ExecQuick may run.
    const KXVariableRef *quickParameter = nullptr;
    KXExpression *withValue = nullptr;
    KXVariableRef *withUrl = nullptr;
    // Set by Parse when there is a with-value or with-URL part.
    uint8_t hasWith = 0;

private:
    int ParseParts(KXTokenizer &t);
    // Exec once ExecQuick declined.
    int ExecFull(KXWorkValue &w);
    // The value evaluated into w: its store into the result, then the
    // with-part.
    int ExecStore(KXWorkValue &w);
    // Adds the statement's execution error; answers the error status.
    int Fail();

    // How Exec runs, learnt by Parse: ExecQuick first for a parameter
    // without a with-part, ExecValue for another value without one,
    // ExecFull for the rest.
    typedef int (*ExecFunction)(KXReturn *r, KXWorkValue &w);
    static int ExecQuickStep(KXReturn *r, KXWorkValue &w);
    // Exec of a value that is no parameter, without a with-part.
    static int ExecValue(KXReturn *r, KXWorkValue &w);
    // ExecValue of a sum ("return f(n - 1) + f(n - 2)"): once the sum is
    // learnt to run as two evaluated operands, it runs here.
    static int ExecSum(KXReturn *r, KXWorkValue &w);
    // ExecValue once the value is in w.
    int StoreValue(KXWorkValue &w);
    static int ExecFullStep(KXReturn *r, KXWorkValue &w);
    ExecFunction execStep = ExecFullStep;
};

inline bool KXReturn::ExecQuick(KXWorkValue &w) const
{
    const KXVariable *p = quickParameter != nullptr ? quickParameter->ResolveParameter() : nullptr;
    return p != nullptr && p->value.GetKind() == KXvaluenumber && StoreQuick(w, p->value.GetStoredNumber());
}

inline bool KXReturn::StoreQuick(KXWorkValue &w, double number) const
{
    if (w.sharedRun != 0) {
        KXpendingresult.number = number;
        KXpendingresult.state = KXpendingnumber;
        w.SetNumber(number);
        return true;
    }
    KXVariable *result = KXresult;
    if (KX_UNLIKELY(result == nullptr || !result->value.HoldsPlainNumber() || !result->StoreIsSurelyQuiet()))
        return false;
    result->value.ReplacePlainNumber(number);
    w.SetNumber(number);
    return true;
}

class KXGlobal : public KXStatement {
public:
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override { return 0; }
};

class KXLocal : public KXStatement {
public:
    explicit KXLocal(bool isConstant) : constant(isConstant ? 1 : 0) {}
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;
    uint32_t CountStatements() override { return 0; }

    uint8_t constant;

private:
    int ParseDeclaration(KXTokenizer &t);
};

class KXLiteralText : public KXStatement {
public:
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXStringRef text;
};

#endif
