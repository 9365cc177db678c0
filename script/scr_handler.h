// Compiled scripts. A KXHandlerList is the compiled script of one object: its
// handlers grouped by kind, each kind's array sorted by the address of the
// handlers' name keys so that lookups compare keys by identity, plus the
// script-level declarations (script locals, globals, constants). A KXHandler
// is one handler: header (name, kind, parameters) and statement list.
#ifndef KX_SCRIPT_HANDLER_H
#define KX_SCRIPT_HANDLER_H

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "script/scr_variable.h"

#include <cassert>
#include <cstdint>

class KXObject;
class KXTokenizer;
class KXStatement;
class KXExpression;
class KXVariable;
class KXVariableRef;
class KXWorkValue;
class KXHandlerList;
class KXParameter;
class KXParentScriptUse;

// Handler kinds, the codes of the handler words.
enum KXHandlerKind : uint8_t {
    KXhandlermessage = 1,  // "on", "command"
    KXhandlerfunction = 2, // "function"
    KXhandlergetprop = 3,
    KXhandlersetprop = 4,
    KXhandlerbefore = 5,
    KXhandlerafter = 6,
    KXhandlerprivate = 7,  // the "private" prefix, before kinds 1 and 2 only
};
const int KXhandlerkindcount = 6;

// Parse errors of compiling scripts and handlers.
enum : uint16_t {
    KXerrorscripttoken = 163,
    KXerrorscriptskipline = 164,
    KXerrorbadhandler = 165,
    KXerrorbadstatement = 166,
    KXerrorwrongend = 167,
    KXerrorendinline = 168,
    KXerrorbadhandlername = 169,
    KXerrorbadparameter = 170,
    KXerrorendafterheader = 171,
    KXerrorbaddeclaration = 172,
    KXerrorendinhandler = 173,
    KXerrornothingafterend = 174,
    KXerrornohandlername = 175,
    KXerrorstructureword = 176,
    KXerrorrepeatedparameter = 493,
};

struct KXLocalDeclaration {
    KXName *name;
    KXName *initialValue;  // null: none
};

struct KXFormalParameter {
    KXName *name;
    uint8_t flags;  // KXparameterbyreference
};
enum : uint8_t { KXparameterbyreference = 0x01 };

struct KXConstantDeclaration {
    KXName *name;
    KXName *value;
};

// The parameter variables of one call, bound before its handler runs: a
// few slots inline, more on the heap.
struct KXCallFrame {
    static const uint32_t kInlineSlots = 8;
    KXVariable **slots;
    uint32_t slotCount;    // the larger of the actual and formal counts
    uint32_t actualCount;  // the actual parameters, a key included
    KXVariable *inlineSlots[kInlineSlots];
    // The slots are a ready row of the handler (see ReserveReadyRow): the
    // caller gives it back, not the handler's run.
    bool readyRow = false;
};

class KXHandler : public KXVariableContainer {
public:
    KXHandler(uint8_t kind, bool isPrivate);
    ~KXHandler() override;
    KXHandler(const KXHandler &) = delete;
    KXHandler &operator=(const KXHandler &) = delete;

    // Reads the header and body from the tokenizer, positioned after the
    // handler word; 1, or 0 after a parse error.
    int Parse(KXTokenizer &t, bool keyFlag);
    // Declares a formal parameter from the current token.
    int AddParameter(KXTokenizer &t);
    uint32_t CountStatements();

    // ---- compile-time declarations and lookups
    // The local declarations, the formal parameters, the declared globals,
    // "$" globals, then the owner's script locals: 1 or 4.
    int FindVariable(const KXName *name, KXVariableRef **out);
    // Appends a local declaration and answers a reference to it: 1, or 0
    // when memory runs out.
    int AddLocal(KXName *name, KXName *initialValue, KXVariableRef **out);
    int FindConstant(const KXName *name, KXExpression **out);
    bool AddConstant(KXName *name, KXName *value);
    bool AddGlobal(KXName *name);

    KXVariable *GetContainerVariable(bool parameters, uint16_t index) override;

    // ---- running (defined with the handler execution component)
    // Binds the actual parameters, makes the locals, runs the statements
    // and answers the handler's status: 1 done (exit, return and the end
    // of the handler), 0 failed, 8 pass, 9 pass to the top.
    int Exec(KXWorkValue &w, KXParameter *first);
    // The number of actual parameters of the running call.
    uint32_t GetParamCount() const { return running->actualCount; }
    // Index 0: the handler's name; past the bound parameters: empty text
    // and the number 0; otherwise the parameter's value. 1, or 0 after
    // execution error 242.
    int GetParam(uint32_t index, KXWorkValue &w);
    // The running call's local "it", or null.
    KXVariable *FindItVariable();
    // The parameters', the locals' and the script locals' names, each group
    // joined by commas, a line each; with globals also a line of the
    // handler's and the script's declared globals.
    bool ListVariables(KXWorkValue &w, bool withGlobals);

    const KXName *GetName() const { return name; }
    uint8_t GetKind() const { return kind; }
    bool IsPrivate() const { return isPrivate != 0; }
    KXHandlerList *GetOwner() const { return owner; }
    KXStatement *GetStatements() const { return statements; }
    uint16_t GetFirstLine() const { return firstLine; }
    uint16_t GetLastLine() const { return lastLine; }
    uint16_t GetParameterCount() const { return formalCount; }
    const KXFormalParameter &GetParameter(uint16_t i) const { return formals[i]; }
    uint16_t GetLocalCount() const { return localCount; }
    const KXLocalDeclaration &GetLocal(uint16_t i) const { return locals[i]; }
    bool HasKeyParameter() const { return keyParameter != 0; }

    KXHandlerList *owner;
    KXStatement *statements;
    // (The running call's variables and localCount are kept in the
    // container part, where references read them.)
    KXVariable **globals;
    KXLocalDeclaration *locals;
    KXFormalParameter *formals;
    KXConstantDeclaration *constants;
    uint16_t globalCount;
    uint16_t formalCount;
    uint16_t constantCount;
    uint16_t depth;
    uint16_t firstLine;
    uint16_t lastLine;
    KXName *name;
    uint8_t keyFlag;
    uint8_t keyParameter;
    uint8_t isPrivate;
    uint8_t kind;
    // By-value parameter variables of ended calls, kept for the next calls
    // (linked through next, without names); at most kSpareParameters.
    KXVariable *spareParameters;
    uint16_t spareParameterCount;
    static const uint16_t kSpareParameters = 32;

    // ---- calls that bind their own frame (defined with the handler
    // execution component)
    // Runs the statements on a frame whose parameter variables are bound
    // (by value only past a by-reference formal) and gives the variables
    // back at its end; answers as Exec. kBare: the handler runs on its
    // caller's working value and its body cannot declare while it runs
    // (see SharesCallerValue).
    template <bool kBare = false>
    int ExecFrame(KXWorkValue &w, KXCallFrame &frame);
    // Gives back the first made parameter variables of a frame that does
    // not run, and its heap slots.
    void ReleaseFrame(KXCallFrame &frame, uint32_t made);
    // The end of a run on a frame: gives back its variables (unless its
    // row is the caller's to give back) and what was declared while it
    // ran, and makes the outer run the running one again.
    template <bool kBare>
    void EndFrameRun(KXCallFrame &frame, bool readyRow, KXRunningState &state, KXRunningState *outer);
    // A by-value parameter variable for the slot holding the number, or
    // w's value; null when memory runs out.
    KXVariable *BindNumber(uint32_t slot, double number, KXWorkValue &w);
    KXVariable *BindValue(uint32_t slot, KXWorkValue &w);
    // A by-value parameter variable for the slot without a value.
    KXVariable *BindEmpty(uint32_t slot, KXWorkValue &w) { return MakeParameterVariable(SlotName(slot), nullptr, w); }
    // Whether every parameter is passed by value and no key is taken
    // apart: a call may then bind the frame itself.
    bool BindsByValueOnly() const { return referenceParameters == 0 && keyFlag == 0; }
    // The name of a parameter slot: the formal's, null past them.
    const KXName *SlotName(uint32_t slot) const { return slot < formalCount ? formals[slot].name : nullptr; }
    // Set when a formal parameter is declared by reference.
    uint8_t referenceParameters;

    // Runs the handler for the object me with the handler list of holder
    // (me itself, or the behavior whose script holds the handler) and the
    // parent-script use: binding the parameters, or on the frame the call
    // bound (taken over). Answers as Exec; refused past the recursion
    // limit. (Defined with the handler execution component.)
    int Run(KXObject *me, KXObject *holder, KXParentScriptUse *use, KXParameter *parameters,
            KXCallFrame *frame = nullptr);

    // ---- ready parameter variables (defined with the handler execution
    // component)
    // A call that binds the frame itself evaluates its arguments straight
    // into a row of parameter variables that the handler keeps between
    // calls, one row for each level of its calls being bound or running:
    // binding a number is then one store, and giving the row back frees
    // only what holds memory. Rows are made when first reached.
    static const uint16_t kReadyRows = 64;
    // The next row, with its first slotCount variables made (named for
    // their slots) and those from count on empty; null when there is none
    // (too deep, or memory runs out). A row given back holds no memory, so
    // the caller may store a number into any of its variables as is.
    KXVariable **ReserveReadyRow(uint32_t count, uint32_t slotCount)
    {
        if (KX_UNLIKELY(readyRowsUsed >= readyRowsMade))
            return MakeReadyRow(count, slotCount);
        KXVariable **row = readyRows[readyRowsUsed++];
        // (A row once made stays: the caller's test for none is left to
        // the slow way.)
        if (row == nullptr)
            __builtin_unreachable();
        // (A call with fewer values than parameters empties the rest.)
        for (uint32_t slot = count; KX_UNLIKELY(slot < slotCount); slot++) {
            if (!row[slot]->value.IsUndefined())
                row[slot]->value.Free();
        }
        return row;
    }
    // Gives back the row reserved last, whose first slotCount variables
    // are in use: what holds memory is freed, a number stays for the next
    // call to overwrite. numbersOnly: the caller knows that every one of
    // them holds a plain number or nothing (nothing to free then, unless
    // the build frees every variable of a row given back).
    void ReleaseReadyRow(KXVariable **row, uint32_t slotCount, bool numbersOnly = false)
    {
        assert(row == readyRows[readyRowsUsed - 1]);
        --readyRowsUsed;
        if (numbersOnly && !kReadyRowsFreed)
            return;
        for (uint32_t slot = 0; slot < slotCount; slot++) {
            const KXVariableValue &value = row[slot]->value;
            // (Undefined and number are the kinds without text.)
            if ((value.GetKind() | KXvaluenumber) != KXvaluenumber || !value.HoldsNoMemory() || kReadyRowsFreed)
                ResetReadyVariable(readyRowsUsed, slot);
        }
    }
    // Whether a pass statement was compiled into the handler: a call that
    // binds the frame itself may then have to send its values on.
    bool MayPass() const { return mayPass != 0; }
    void NoteMayPass()
    {
        mayPass = 1;
        readyRefused = 1;
    }
    // Whether a call may bind its arguments into a ready row: every
    // parameter by value, no key taken apart, no more parameters than a
    // frame holds, and no pass compiled in. Worked out once the header is
    // read and kept by NoteMayPass, so that a call tests one byte.
    bool TakesReadyRows() const { return readyRefused == 0; }
    uint8_t readyRefused;
    // Whether a call from the handler's own body may run it on the
    // caller's working value (see KXHandlerSharesCallerValue): learnt when
    // the handler is compiled, so that a call tests one byte.
    bool SharesCallerValue() const { return sharesCallerValue != 0; }
    uint8_t sharesCallerValue = 0;
    KXVariable ***readyRows;  // kReadyRows entries once the first is made
    uint16_t readyRowsUsed;
    uint16_t readyRowsMade;  // the rows from the first whose variables are all made
    uint8_t mayPass;
#ifdef KX_SANITIZE
    // (Sanitized builds free every variable of a row given back, so that
    // stale uses are caught.)
    static const bool kReadyRowsFreed = true;
#else
    static const bool kReadyRowsFreed = false;
#endif

    // ---- ready local variables (defined with the handler execution
    // component)
    // A call keeps its locals' variables in a row that the handler keeps
    // between calls, one row for each level of its calls running, made
    // when first reached: a row given back is set as a new call finds its
    // locals (each its initial value, or its own name not yet assigned),
    // so that taking it is a few tests. Rows are for the locals declared
    // when the handler was compiled: while any running call has declared
    // more, calls make their own variables.
    // The next row, or null (too deep, declarations made while running,
    // or memory runs out).
    KXVariable **ReserveLocalRow()
    {
        if (KX_LIKELY(LocalRowReady()))
            return localRows[localRowsUsed++];
        return MakeLocalRow();
    }
    // Whether the next row is made and fits the locals declared now.
    bool LocalRowReady() const
    {
        return localRowsUsed < localRowsMade && declarationMarks == nullptr && localCount == localRowWidth;
    }
    // Whether the locals of the call on state are the row reserved last.
    bool RunsOnLocalRow(const KXRunningState &state) const
    {
        return localRowsUsed != 0 && state.localsInline == localRows[localRowsUsed - 1];
    }
    // Gives back the row reserved last, whose call on state ends: frees
    // the locals the call declared while it ran, and sets the row's
    // variables as a new call finds them.
    void ReleaseLocalRow(KXRunningState &state);
    KXVariable ***localRows;  // kReadyRows entries once the first is made
    uint16_t localRowsUsed;
    uint16_t localRowsMade;  // the rows from the first whose variables are all made
    uint16_t localRowWidth;  // the locals of every row: those compiled

private:
    // The slow way of ReserveLocalRow: a row reached for the first time,
    // or whose variables were freed.
    KXVariable **MakeLocalRow();
    // Sets a variable of a local row as a new call finds it; false when
    // memory runs out (the variable is then freed and its row remade).
    bool ResetLocalVariable(uint16_t level, uint16_t index);
    // ResetLocalVariable for the row's variables from index on.
    [[gnu::noinline]] void ResetLocalRowFrom(uint16_t level, uint16_t index);
    // ReleaseLocalRow of a call that declared locals while it ran: frees
    // them and the array that held them with the row's, and resets the
    // row of the level.
    [[gnu::noinline]] void ReleaseLocalRowDeclaredOn(KXRunningState &state, uint16_t level);

    // The slow ways of the ready rows: a row reached for the first time,
    // or whose variables were freed; a variable of a row given back that
    // holds memory or was changed otherwise.
    KXVariable **MakeReadyRow(uint32_t count, uint32_t slotCount);
    void ResetReadyVariable(uint16_t level, uint32_t slot);

public:

    // Forgets the locals and constants the running call on state declared
    // while it ran, if it declared any.
    void DropDeclarationsOf(const KXRunningState &state);

private:
    // The counts of declarations a running call had before its first
    // local or constant declared while it ran (script text compiled at
    // run time), innermost call first: the call forgets what was declared
    // past them when it ends. Calls that declare nothing then test one
    // pointer of the handler, and their state stays as small as it was.
    struct DeclarationMark {
        const KXRunningState *state;
        DeclarationMark *outer;
        uint16_t localCount;
        uint16_t constantCount;
    };
    DeclarationMark *declarationMarks;
    // Before a local or constant is declared: the running call, if any,
    // gets its mark unless it has one; false when memory runs out.
    bool MarkDeclarationWhileRunning();
    // Makes the variable of the last local declaration for the running call.
    bool MakeRunningLocal();
    // A by-value parameter variable named name (not retained) holding the
    // actual parameter's value (empty without one); null when memory runs
    // out.
    KXVariable *TakeParameterVariable(const KXName *name, KXParameter *actual, KXWorkValue &w);
    // The same for any value, a spare or a new variable.
    KXVariable *MakeParameterVariable(const KXName *name, KXParameter *actual, KXWorkValue &w);
    // A spare parameter variable taken off the list, or null.
    KXVariable *PopSpareParameter();
    // Ends a by-value parameter variable: kept as a spare, or freed.
    void GiveBackParameterVariable(KXVariable *variable);
    // A spare or new parameter variable named for the slot; null when
    // memory runs out.
    KXVariable *NewParameterVariable(const KXName *slotName);
    // Fills the new variable from w and notifies it; null (the variable
    // given back) when memory runs out.
    KXVariable *StoreParameterVariable(KXVariable *variable, KXWorkValue &w);
};

class KXHandlerList : public KXVariableContainer {
public:
    KXHandlerList();
    ~KXHandlerList() override;
    KXHandlerList(const KXHandlerList &) = delete;
    KXHandlerList &operator=(const KXHandlerList &) = delete;

    // Compiles the whole script of the object; false after a parse error
    // (the handlers compiled before it stay, unsorted).
    bool Parse(KXObject *object, const char *text);
    void Reset();
    // 1 with the handler, or KXstatusnohandler.
    int FindHandler(uint8_t kind, const KXName *name, KXHandler **out);
    bool HasHandler(uint8_t kind, const KXName *name);
    bool AddHandler(uint8_t kind, KXHandler *handler);
    void DestroyKind(uint8_t kind);
    void SortKind(uint8_t kind);
    // One line per handler: "[P]<letter> <name> <first line> <last line>".
    bool ListHandlers(KXWorkValue &w);
    uint32_t CountStatements();

    uint32_t GetHandlerCount(uint8_t kind) const { return kinds[kind - 1].count; }
    KXHandler *GetHandler(uint8_t kind, uint32_t i) const { return kinds[kind - 1].handlers[i]; }
    KXObject *GetObject() const { return owner; }

    // ---- compile-time declarations and lookups
    int FindVariable(const KXName *name, bool skipUninitialised, KXVariableRef **out);
    int AddVariable(KXName *name, KXName *initialValue, KXVariableRef **out, bool create);
    int FindConstant(const KXName *name, KXExpression **out);
    bool AddConstant(KXName *name, KXName *value);
    bool AddGlobal(KXName *name);
    uint16_t GetGlobalCount() const { return globalCount; }
    KXVariable *GetGlobal(uint16_t i) const { return globals[i]; }
    uint16_t GetScriptLocalCount() const { return scriptLocalCount; }
    // The script locals' names, joined by commas.
    bool ListVariables(KXWorkValue &w);
    // The declared globals' names, joined by commas.
    bool ListGlobals(KXWorkValue &w);

    KXVariable *GetContainerVariable(bool parameters, uint16_t index) override;

    // The handlers of one kind: the first count of the array's slots, which
    // grow by doubling (only AppendHandler adds to it).
    struct KindArray {
        uint32_t count;
        KXHandler **handlers;
    };

    KindArray kinds[KXhandlerkindcount];
    KXObject *owner;
    KXVariable *scriptLocals;
    KXVariable **globals;
    KXConstantDeclaration *constants;
    uint16_t globalCount;
    uint16_t constantCount;
    uint16_t scriptLocalCount;
    KXName **initialValues;

private:
    // Appends without sorting (the compile sorts once at its end).
    bool AppendHandler(uint8_t kind, KXHandler *handler);
    bool ListKind(KXWorkValue &w, uint8_t kind, bool *first);
    // The previous script locals while a recompile may take them over.
    KXVariable *keptLocals;
    int SearchKind(uint8_t kind, const KXName *key, KXHandler **out);
};

// Changes whenever any handler is made or freed or any script compiled:
// what was learnt of a handler lookup holds while it stays the same.
extern uint64_t KXhandlergeneration;
// Counts the handler runs begun and the changes of the handler generation:
// while it stays the same, no script has run and no handler changed that
// could change where a call goes (one counter for a call to keep while
// its arguments are evaluated).
extern uint64_t KXhandlerruns;
// Changes with the handler generation and whenever a call could start to
// go elsewhere than the handler it found ready: a front script inserted,
// the variable watches changed, an object's behavior set or dropped, an
// object opened or closed for the last time, the dynamic path object
// changed. A call site keeps the handler it found while this stays the
// same. Starts at 1, so that a site that never found one never matches.
extern uint64_t KXcallepoch;
inline void KXCallEpochAdvance()
{
    KXcallepoch++;
}
// A handler was made or freed, or a script compiled.
inline void KXHandlerGenerationAdvance()
{
    KXhandlergeneration++;
    KXhandlerruns++;
    KXcallepoch++;
}

// The preserveVariables property: recompiling a script keeps the values of
// script locals declared again with the same names.
extern uint8_t KXpreservevars;

#endif
