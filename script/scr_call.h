// Calls of script handlers. A line that begins with a word that is no
// command word ("foo 1, x") is a KXCommandCall; a word followed by a
// bracketed list in an expression ("foo(1, x)", also "the foo") is a
// KXFunctionCall. Both hold a chain of KXParameter nodes, evaluate them when
// they run (a parameter that names a variable passes the variable itself),
// and either run a private handler of the same script directly or send the
// call as a message along the message path. A function's value comes back
// through the result variable.
#ifndef KX_SCRIPT_CALL_H
#define KX_SCRIPT_CALL_H

#include "foundation/fnd_names.h"
#include "script/scr_node.h"
#include "script/scr_variablevalue.h"

#include <cstdint>

class KXHandler;
class KXObject;
class KXTokenizer;
class KXVariable;
class KXWorkValue;

// Parse errors of parameter lists and calls.
enum : uint16_t {
    KXerrorbadparametervalue = 265,  // a parameter expression does not parse
    KXerrorbadcommandparameter = 394,
    KXerrorbadcommandcall = 395,
    KXerrorbadcommandseparator = 396,
    KXerrorcommandtoken = 399,
};
// Execution errors of calls.
enum : uint16_t {
    KXerrorfunctionparameter = 220,
    KXerrorinterrupted = 240,
    KXerrorparameterevaluation = 380,
    KXerrorcommandparameter = 572,
};

// One actual parameter; parameters form a singly linked chain that its
// owner deletes.
class KXParameter {
public:
    KXParameter();
    ~KXParameter();
    KXParameter(const KXParameter &) = delete;
    KXParameter &operator=(const KXParameter &) = delete;

    // One expression (no commas); 1, or 0 after parse error 265.
    int Parse(KXTokenizer &t);
    // The value into w: the expression's when there is no own value,
    // else the own value (borrowed). 1, or 0 after execution error 380.
    int Eval(KXWorkValue &w);
    int EvalContainer(KXWorkValue &w, KXVariable **variable, KXVariableValue **value);
    // The variable the expression names, or null.
    KXVariable *GetVariable();
    // The bound variable's value, else the own value, into w.
    void FetchValue(KXWorkValue &w);
    KXVariable *GetBoundVariable() const { return boundVariable; }
    void SetBoundVariable(KXVariable *variable) { boundVariable = variable; }
    // Makes w's value the own value (a copy) and forgets a bound variable.
    bool SetValue(KXWorkValue &w);
    // The same, except that text in w's own buffer moves instead of being
    // copied, and w is left empty.
    bool TakeValue(KXWorkValue &w);
    // Forgets the own value.
    void ClearValue() { ownValue.Free(); }
    // A parameter holding a copy of the text (messages built by the engine).
    bool SetText(const KXStringRef &text);

    // Deletes the whole chain that begins with first.
    static void DeleteChain(KXParameter *first);

    uint16_t line;
    uint16_t column;
    KXExpression *expression;  // owned; null for an empty parameter
    KXParameter *next;
    KXVariable *boundVariable; // not owned; set while a call runs
    KXVariableValue ownValue;
};

// A chain of parameters holding copies of the texts (messages built by the
// engine); null when one could not be made (all freed again).
KXParameter *KXParametersFromTexts(const KXStringRef *texts, int count);

// What a call learnt of its route along the message path: the handler of
// the running object's own script that answers it (null: none does), as
// long as the object and the handler generation are the same, and whether
// the object is a card (which never changes, and is then not asked again).
struct KXCallRoute {
    KXObject *object;
    KXHandler *handler;
    uint64_t generation;
    uint8_t card;
};

// What a call node keeps of its call between runs: the name, the private
// handler found on the first run (bit 0 of flags: looked up; bit 1: every
// argument is an arithmetic operator), the object whose script holds a
// function call, the parameters and the route.
struct KXCallSite {
    KXName *name;
    KXHandler *handler;
    KXObject *object;
    KXParameter *parameters;
    KXCallRoute route;
    uint8_t flags;
    // Learnt on the first run with the handler: the number of parameters,
    // and a bit for each of the first eight whose expression may name a
    // variable (the others are always evaluated), and one for each of them
    // that is an arithmetic operator (which may read a parameter plus a
    // constant without a call).
    uint8_t variableArguments;
    uint8_t arithmeticArguments = 0;
    uint32_t argumentCount;
    // The handler the call last found ready to take its arguments, with
    // what it was found for: the call epoch, the running object and the
    // calling handler.
    uint64_t readyEpoch = 0;
    KXObject *readyObject = nullptr;
    const KXHandler *readyCaller = nullptr;
    KXHandler *readyHandler = nullptr;
    // Whether that handler is its caller and runs on its caller's working
    // value when it calls itself (see KXHandlerSharesCallerValue): the
    // call then tests one byte for both.
    uint8_t readyShares = 0;
};

// The statement code that makes a command call (the word names no command).
const int16_t KXstatementcommandcall = 0;

// The kinds of a call sent as a message.
enum : uint8_t {
    KXcallcommand = 1,
    KXcallfunction = 2,
};

class KXCommandCall : public KXStatement {
public:
    // Takes a reference to the name; without one, Parse names the call
    // after the current token (the word that began the line).
    explicit KXCommandCall(KXName *name = nullptr);
    ~KXCommandCall() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    const KXName *GetName() const { return site.name; }
    KXParameter *GetParameters() const { return site.parameters; }

private:
    // Exec of a call of the running handler that runs on the caller's
    // working value; the first such call on the value sets it up for its
    // runs, and stores the result they left pending once it ends.
    [[gnu::noinline]] int ExecShared(KXWorkValue &w, KXHandler *handler);
    [[gnu::noinline]] int ExecSharedFirst(KXWorkValue &w, KXHandler *handler);

    KXCallSite site;  // (no object: a command runs on the running one)
};

class KXFunctionCall : public KXExpression {
public:
    // Takes a reference to the name.
    explicit KXFunctionCall(KXName *name);
    ~KXFunctionCall() override;
    // "(" parameters ")"; after "the" a missing list records parse error
    // 143 and the call stays without parameters.
    int Parse(KXTokenizer &t, bool article) override;
    int Eval(KXWorkValue &w) override;

    const KXName *GetName() const { return site.name; }
    KXParameter *GetParameters() const { return site.parameters; }
    size_t GetArgumentCount() const;
    // The expression of the i-th parameter (null when empty).
    KXExpression *GetArgument(size_t i) const;

private:
    // Eval of a call of the running handler that runs on the caller's
    // working value (the first such call on the value as ExecSharedFirst
    // of a command), and of any other call.
    [[gnu::noinline]] int EvalShared(KXWorkValue &w, KXHandler *handler);
    [[gnu::noinline]] int EvalSharedFirst(KXWorkValue &w, KXHandler *handler);
    [[gnu::noinline]] int EvalOwn(KXWorkValue &w);
    // The call's value from the result variable once it answered status:
    // 1, or 0 with the error added.
    int Finish(KXWorkValue &w, int status);

    KXCallSite site;
};

// Runs one call: evaluates the parameters, then runs the private handler
// or sends the message. Shared by both call nodes; answers the status
// before the call node maps it.
int KXCallRun(KXWorkValue &w, uint8_t kind, KXCallSite &site, uint16_t line, uint16_t column, bool *passedFront);

#endif
