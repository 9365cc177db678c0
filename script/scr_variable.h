// Named variables and the references that read and write them.
//
// A KXVariable is a handler's parameter or local, a script local, a global,
// or one of the engine's own variables (the result variables, the
// message-box variable, the "$" variables of the command line and of the
// environment). A KXVariableRef names a variable in compiled script,
// optionally followed by bracketed indexes into its array; reading,
// writing, appending to and deleting variables and elements all go through
// it. After every store the variable's side effects run: "$NAME" globals
// update the process environment, the message-box variable shows its value,
// and watched variables are reported to the debugger.
#ifndef KX_SCRIPT_VARIABLE_H
#define KX_SCRIPT_VARIABLE_H

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "script/scr_node.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <cstddef>
#include <cstdint>
#include <new>

class KXExpression;
class KXTokenizer;
class KXVariable;

// Flag bits of a variable.
enum : uint8_t {
    KXvariablemessagebox = 0x01,   // every store is shown in the message box
    KXvariableenvironment = 0x02,  // the name begins with "$"
    KXvariableglobal = 0x04,       // on the global list
    KXvariabledeferred = 0x08,     // the value comes from a callback on first use
    KXvariablenametext = 0x10,     // the value is still the variable's own name text
};

// Produces the value of a callback variable on its first use; answers a
// status (1 done).
typedef int (*KXVariableCallback)(void *userData, KXVariable *variable);

class KXVariable {
public:
    KXVariable();
    ~KXVariable();
    KXVariable(const KXVariable &) = delete;
    KXVariable &operator=(const KXVariable &) = delete;

    // Every handler call makes and frees a variable per parameter and
    // local: freed blocks are kept (a bounded number) for the next ones.
    static void *operator new(size_t size);
    static void *operator new(size_t size, const std::nothrow_t &) noexcept;
    static void operator delete(void *block) noexcept;

    const KXName *GetName() const { return name; }
    KXVariable *GetNext() const { return next; }
    uint8_t GetFlags() const { return flags; }
    bool IsGlobal() const { return (flags & KXvariableglobal) != 0; }
    bool IsEnvironment() const { return (flags & KXvariableenvironment) != 0; }
    bool HasText() const { return value.HasText(); }
    bool IsEmpty() const { return value.IsEmpty(); }
    // Marks the variable as the message-box variable.
    void SetMessageBox() { flags |= KXvariablemessagebox; }

    // A new reference node naming this variable.
    class KXVariableRef *NewRef();

    // Stores the working value, then runs the side effects (NotifyChanged).
    bool Store(KXWorkValue &w, bool checkWatches);
    // The same, except that text in w's own buffer moves into the variable
    // instead of being copied, and w is left empty: for a working value
    // whose value is done with (a handler's returned value).
    bool StoreTaking(KXWorkValue &w, bool checkWatches);
    // Points the value at text the caller keeps alive (a fixed message);
    // empty text makes it undefined. No side effects.
    void SetStaticText(const KXStringRef &text);
    // Copies text into the value. No side effects (start-up fills the
    // environment variables this way).
    bool AssignText(const KXStringRef &text);
    // Points the value at a name's text without copying (the name must
    // outlive the value). No side effects.
    void AssignNameText(const KXName *text);
    // Makes the value undefined; a "$NAME" variable also removes NAME from
    // the process environment ("$1" or "$#" never touch it).
    void Unset();
    // Frees the value and leaves it undefined, with no environment update
    // and no notification (to empty the result variable).
    void Clear();
    // Forgets a value that still is the variable's own name text.
    void DropNameValue();
    // Side effects of a store: environment or message box, then watches.
    // Most stores have none (a plain variable while no watch is set): that
    // is found here, inline.
    void NotifyChanged(KXWorkValue &w, bool checkWatches);
    // Whether a store has no side effects (NotifyChanged would do nothing).
    bool StoreIsQuiet(bool checkWatches) const;
    // The same with watches checked, told without a call: false also when
    // only a call could tell.
    bool StoreIsSurelyQuiet() const;
    // The side effects themselves.
    void NotifySideEffects(KXWorkValue &w, bool checkWatches);
    // Runs the callback of a callback variable once; answers its status
    // (1 when there is nothing to run).
    int RunCallback();

    KXName *name;  // retained; compared ignoring case
    KXVariable *next;
    KXVariableValue value;
    uint8_t flags;
    KXVariableCallback callback;
    void *userData;
};

// Moves text that lies at the start of w's own buffer into value, leaving
// w borrowing it; false (nothing changed) for any other value, which the
// caller then stores as usual.
bool KXValueTakeText(KXVariableValue &value, KXWorkValue &w);

// ---- creation (each answers false, freeing what it made, when memory or
// the name cannot be had)
bool KXVariableCreate(KXVariable **out);
bool KXVariableCreateNamed(const char *name, KXVariable **out);
bool KXVariableCreateWithName(KXName *name, KXVariable **out);
bool KXVariableCreateCopy(const KXVariable *other, KXVariable **out);
bool KXVariableCreateDeferred(const char *name, KXVariableCallback callback, void *userData,
                              KXVariable **out);

// ---- globals
// Head of the global variables (new ones are pushed at the head).
extern KXVariable *KXglobalvariables;
// Finds the global of that name (ignoring case) or creates it; a name that
// begins with "$" makes an environment variable.
bool KXVariableEnsureGlobal(KXName *name, KXVariable **out);
bool KXVariableEnsureGlobalByText(const char *name, KXVariable **out);
// Null when no global has the name.
KXVariable *KXVariableFindGlobal(const KXName *name);
KXVariable *KXVariableFindGlobalByText(const char *name);
// Unlinks a global and frees it (the process environment is not touched).
void KXVariableDeleteGlobal(KXVariable *variable);
// Frees every global (shutdown).
void KXVariableDeleteAllGlobals();

// The result variables: "KXresult" (the result of commands and function
// handlers), "KXurlresult" (what a "getURL" handler fetched) and
// "KXdialogdata" (the request and answer of dialog stacks). Not on the
// global list. Made by KXResultVariablesCreate at start-up.
extern KXVariable *KXresult;
extern KXVariable *KXurlresult;
extern KXVariable *KXdialogdata;
bool KXResultVariablesCreate();

// What the result variable holds once the runs on a caller's working value
// have stored their values (see KXWorkValue::sharedRun). Such a run starts
// by marking the result empty and its return of a number keeps the number
// here (and in the working value its caller reads): the variable itself is
// brought up to date by KXPendingResultSettle wherever anything else could
// look at it (the end of the outermost such run, a run that does not
// share, an error, the debugger, deferred work).
enum : uint8_t { KXpendingnone = 0, KXpendingempty = 1, KXpendingnumber = 2 };
struct KXPendingResult {
    uint8_t state;
    double number;
};
extern KXPendingResult KXpendingresult;
// Stores the pending value into the result variable, as a handler's start
// or its return would have; nothing pends afterwards.
void KXPendingResultStore();
inline void KXPendingResultSettle()
{
    if (KX_UNLIKELY(KXpendingresult.state != KXpendingnone))
        KXPendingResultStore();
}
void KXResultVariablesDestroy();

// ---- what a variable needs of the components built on it. Each entry may
// be null, and then its step is skipped: the running handler's name, the
// debugger's watch list and report, evaluating a watch condition, the
// message box, the script locals of parent-script uses and of compiled
// handlers, and evaluating and deleting index expressions.
struct KXWatchView {
    KXObject *object;          // null: any object
    const KXName *handler;     // null: any handler
    const KXName *variable;
    KXStringRef condition;     // empty: report every store
};

struct KXVariableServices {
    const KXName *(*handlerName)(const KXHandler *handler);
    uint16_t (*watchCount)();
    void (*watchGet)(uint16_t index, KXWatchView *watch);
    void (*variableChanged)(KXWorkValue &w, const KXName *variable);
    // Evaluates script text in w's context; the result is left in w.
    bool (*evaluateText)(KXWorkValue &w, const KXStringRef &text);
    void (*messageBoxPut)(KXWorkValue &w);
    KXVariable *(*parentScriptVariable)(KXParentScriptUse *use, uint16_t index);
    // Entry index of a handler's parameters (parameters set) or locals, or
    // of a handler list's script locals.
    KXVariable *(*containerVariable)(void *container, bool parameters, uint16_t index);
    // An index expression's value into w: 1 done, 0 failed.
    int (*evaluateExpression)(KXExpression *expression, KXWorkValue &w);
    void (*deleteExpression)(KXExpression *expression);
    // The number of watches, read where it lies: every store asks whether
    // there is any.
    const uint16_t *watchCounter;
};
extern KXVariableServices KXvariableservices;

inline bool KXVariable::StoreIsQuiet(bool checkWatches) const
{
    const KXVariableServices &s = KXvariableservices;
    return (flags & (KXvariableenvironment | KXvariablemessagebox)) == 0 &&
           (!checkWatches || (s.watchCounter != nullptr ? *s.watchCounter == 0
                                                        : (s.watchCount == nullptr || s.watchCount() == 0)));
}

inline bool KXVariable::StoreIsSurelyQuiet() const
{
    const KXVariableServices &s = KXvariableservices;
    return (flags & (KXvariableenvironment | KXvariablemessagebox)) == 0 &&
           (s.watchCounter != nullptr ? *s.watchCounter == 0 : s.watchCount == nullptr);
}

inline void KXVariable::NotifyChanged(KXWorkValue &w, bool checkWatches)
{
    if (!StoreIsQuiet(checkWatches))
        NotifySideEffects(w, checkWatches);
}

// Flag bits of a reference.
enum : uint8_t {
    KXrefparameter = 0x01,     // index selects the handler's parameters
    KXrefparentscript = 0x02,  // a script local of a parent script
    KXrefplain = 0x04,         // neither message-box nor environment variable
    KXrefslots = 0x08,         // the container is a KXVariableContainer
};

// Where variable references by index find their variable: a handler's
// running parameters or locals, or a handler list's script locals. A
// container that keeps its running variables in arrays shows them here,
// where a reference reads them without a call; the others (and a handler
// that is not running) leave them null and answer GetContainerVariable.
// The variables of a handler's running call, kept by the call on its own
// stack: a nested call of the same handler then puts its own in place,
// and the outer one's back, by one pointer.
struct KXRunningState {
    KXVariable **parameters;
    KXVariable **locals;
    uint32_t parameterCount;
    // The actual parameters of the call (a call binds every parameter it
    // is given, so this is not limited to the 16 bits of the declared
    // ones).
    uint32_t actualCount;
    // The call's own array of local variables when they fit in it (locals
    // then points there and is not freed on its own).
    KXVariable **localsInline;
};
// What a container shows while no call of it runs: no variables. Never
// written.
extern KXRunningState KXnorunningstate;

class KXVariableContainer {
public:
    virtual ~KXVariableContainer() {}
    virtual KXVariable *GetContainerVariable(bool parameters, uint16_t index) = 0;

    KXRunningState *running = &KXnorunningstate;
    uint16_t localCount = 0;  // the entries of running->locals
};

// Parse errors of index parsing.
enum : uint16_t {
    KXerrorbadindexexpression = 442,
    KXerrormissingbracket = 443,
};

class KXVariableRef : public KXExpression {
public:
    // A reference fixed to one variable (globals and the engine's own).
    explicit KXVariableRef(KXVariable *variable);
    // A reference to entry index of a handler's or handler list's array.
    KXVariableRef(void *container, uint16_t index, uint8_t flags);
    virtual ~KXVariableRef();
    KXVariableRef(const KXVariableRef &) = delete;
    KXVariableRef &operator=(const KXVariableRef &) = delete;

    // Adds one bracketed index (the reference takes it); false when 255
    // are already present.
    bool AddIndex(KXExpression *expression);
    // Told by the parser, which knows the kinds of expressions: the index
    // just added is this variable reference. A reference whose only index
    // it is may then find its element by that variable's number (see
    // ResolveIntegerElement).
    void NoteIndexReference(const KXVariableRef *reference);
    uint8_t GetIndexCount() const { return indexCount; }

    // The variable itself: a parent-script use's copy, the fixed variable,
    // or the container's entry.
    KXVariable *Resolve(KXWorkValue &w) const;
    // The variable of a reference without indexes when it is had in a few
    // steps and no call (a fixed variable, or a running handler's
    // parameter or local); null: use Resolve.
    KXVariable *ResolveQuick() const;
    // Whether ResolveQuick finds a running handler's parameter, which
    // ResolveParameter then finds without asking how.
    bool IsQuickParameter() const { return quickForm == kQuickParameter; }
    // Whether ResolveQuick finds a local of the handler holding the
    // reference (as container).
    bool IsQuickLocalOf(const KXVariableContainer *handler) const
    {
        return quickForm == kQuickLocal && container == handler;
    }
    KXVariable *ResolveParameter() const;
    // The value holding the element named by the indexes (created with
    // add) and that element (null when missing). False after error 620,
    // which is also what creating an element does when the array would
    // hold more than KXarraymaximumdepth levels, counting the depth of an
    // array about to be stored there (extraDepth).
    bool ResolveElement(KXWorkValue &w, bool add, KXVariable **variable, KXVariableValue **container,
                        KXArrayElement **element, uint32_t extraDepth = 0) const;
    // ResolveElement for one index that is a variable holding a plain
    // number whose key is that whole number written plainly, found by the
    // number without its text; with add only for a variable holding an
    // array already. 1 done (the element null when missing), 0 failed
    // (memory), -1 when the general way must run.
    int ResolveIntegerElement(KXWorkValue &w, bool add, KXVariable **variable, KXArrayElement **element) const;

    // The value into w: borrowed without indexes; a missing element is
    // empty text. 1 done, 0 failed.
    int Eval(KXWorkValue &w) override;
    // Eval of any value, through the variable's fetch.
    int EvalFetch(KXWorkValue &w);
    // The variable and the value to update (elements created when missing).
    int EvalContainer(KXWorkValue &w, KXVariable **variable, KXVariableValue **value) override;
    // The variable, or null when there are indexes.
    KXVariable *GetVariable() override;
    KXVariableRef *GetVariableRef() override { return this; }
    NodeKind GetNodeKind() const override { return kNodeVariable; }
    // A variable without indexes that holds a number.
    bool PeekNumber(KXWorkValue &w, double *out) override
    {
        if (indexCount != 0)
            return false;
        KXVariable *v = Resolve(w);
        // Empty text with a number (an unset variable's value) compares as
        // text: not peeked.
        if (v == nullptr || !v->value.HasNumber() || (v->value.HasText() && v->value.GetTextLength() == 0))
            return false;
        *out = v->value.GetStoredNumber();
        return true;
    }
    bool IsSame(const KXVariableRef *other) const;

    // Stores (or appends) w into the variable or element, then the side
    // effects with watches. 1 done, 0 failed.
    int Set(KXWorkValue &w, bool append);
    // The same, inline for a variable without indexes: a number is stored
    // and text appended where it lies without further calls.
    int SetDirect(KXWorkValue &w, bool append);
    // Deletes the element, or unsets the variable without indexes.
    int Clear(KXWorkValue &w);
    // These use the fixed variable or the container's entry directly.
    void ClearValue();
    void SetText(const KXStringRef &text);
    void ReleaseNameValue();

protected:
    KXVariable *DirectVariable() const;
    // The container's entry when the container has no running arrays.
    KXVariable *ContainerVariable() const;

    KXVariable *variable;
    void *container;
    KXExpression **indexExpressions;  // indexCount entries
    uint16_t index;
    uint8_t indexCount;
    uint8_t flags;

private:
    // How ResolveQuick finds the variable, fixed by the constructor and
    // AddIndex: not at all (indexes or a parent script's local), the fixed
    // variable, or a running handler's parameter or local.
    enum : uint8_t { kQuickNone, kQuickFixed, kQuickParameter, kQuickLocal };
    void LearnQuickForm();
    uint8_t quickForm = kQuickNone;
    // The only index, when it is a reference ResolveQuick finds (see
    // ResolveIntegerElement); else null.
    const KXVariableRef *integerIndex = nullptr;
};

inline KXVariable *KXVariableRef::DirectVariable() const
{
    if (variable != nullptr)
        return variable;
    if (flags & KXrefslots) {
        const KXVariableContainer *c = static_cast<const KXVariableContainer *>(container);
        const KXRunningState *r = c->running;
        if (flags & KXrefparameter) {
            if (r->parameters != nullptr)
                return index < r->parameterCount ? r->parameters[index] : nullptr;
        } else if (r->locals != nullptr) {
            return index < c->localCount ? r->locals[index] : nullptr;
        }
    }
    return ContainerVariable();
}

inline KXVariable *KXVariableRef::ResolveParameter() const
{
    // (While no call runs the count is 0: a running call is asked only
    // for its count.)
    const KXRunningState *r = static_cast<const KXVariableContainer *>(container)->running;
    return index < r->parameterCount ? r->parameters[index] : nullptr;
}

inline KXVariable *KXVariableRef::ResolveQuick() const
{
    // (The parameter's read is written out as in ResolveParameter: the
    // compiler then lays out the other forms' reads as before.)
    if (quickForm == kQuickParameter) {
        const KXRunningState *r = static_cast<const KXVariableContainer *>(container)->running;
        return index < r->parameterCount ? r->parameters[index] : nullptr;
    }
    // A handler's local (a loop's counter and total) before a fixed
    // variable.
    if (quickForm == kQuickLocal) {
        const KXVariableContainer *c = static_cast<const KXVariableContainer *>(container);
        const KXRunningState *r = c->running;
        return r->locals != nullptr && index < c->localCount ? r->locals[index] : nullptr;
    }
    if (quickForm == kQuickFixed)
        return variable;
    return nullptr;
}

inline KXVariable *KXVariableRef::Resolve(KXWorkValue &w) const
{
    if ((flags & KXrefparentscript) && w.parentScriptUse != nullptr &&
        KXvariableservices.parentScriptVariable != nullptr)
        return KXvariableservices.parentScriptVariable(w.parentScriptUse, index);
    return DirectVariable();
}

inline int KXVariableRef::SetDirect(KXWorkValue &w, bool append)
{
    KXVariable *v = indexCount == 0 ? Resolve(w) : nullptr;
    if (v == nullptr)
        return Set(w, append);
    bool stored = true;
    if (append) {
        stored = ((w.form == KXformtext || w.form == KXformtextnumber) && v->value.AppendInPlace(w.text)) ||
                 v->value.AppendText(w);
    } else if (w.form == KXformnumber) {
        v->value.AssignNumber(w.number);
    } else {
        stored = v->value.Store(w);
    }
    v->NotifyChanged(w, true);
    return stored ? 1 : 0;
}

// A reference to a callback variable: the first evaluation runs the
// callback, whose status other than 1 is answered at once.
class KXDeferredVariableRef : public KXVariableRef {
public:
    explicit KXDeferredVariableRef(KXVariable *variable) : KXVariableRef(variable) {}
    int Eval(KXWorkValue &w) override;
    int EvalContainer(KXWorkValue &w, KXVariable **variable, KXVariableValue **value) override;
    KXVariable *GetVariable() override;
    // The callback must run first: never read past it.
    bool PeekNumber(KXWorkValue &, double *) override { return false; }
    NodeKind GetNodeKind() const override { return kNodeOther; }
};

#endif
