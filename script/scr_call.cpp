#include "script/scr_call.h"

#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_expression.h"
#include "script/scr_factory.h"
#include "script/scr_handler.h"
#include "script/scr_handlerrun.h"
#include "script/scr_keywords.h"
#include "script/scr_operators.h"
#include "script/scr_parentscript.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cassert>
#include <new>

// ---- parameters ------------------------------------------------------------------

KXParameter::KXParameter() : line(0), column(0), expression(nullptr), next(nullptr), boundVariable(nullptr)
{
}

KXParameter::~KXParameter()
{
    delete expression;
}

void KXParameter::DeleteChain(KXParameter *first)
{
    while (first != nullptr) {
        KXParameter *following = first->next;
        delete first;
        first = following;
    }
}

KXParameter *KXParametersFromTexts(const KXStringRef *texts, int count)
{
    KXParameter *first = nullptr;
    KXParameter **link = &first;
    for (int i = 0; i < count; i++) {
        KXParameter *p = new (std::nothrow) KXParameter;
        if (p == nullptr || !p->SetText(texts[i])) {
            delete p;
            KXParameter::DeleteChain(first);
            return nullptr;
        }
        *link = p;
        link = &p->next;
    }
    return first;
}

int KXParameter::Parse(KXTokenizer &t)
{
    line = t.GetLine();
    column = t.GetNodeColumn();
    if (t.ParseExpression(false, false, &expression) != 1) {
        KXParseErrorAdd(t, KXerrorbadparametervalue);
        return 0;
    }
    return 1;
}

int KXParameter::Eval(KXWorkValue &w)
{
    if (ownValue.IsUndefined() && expression != nullptr) {
        if (expression->Eval(w) != 1) {
            KXExecutionErrorAdd(KXerrorparameterevaluation, line, column);
            return 0;
        }
        return 1;
    }
    if (ownValue.IsUndefined())
        w.SetStaticString(KXemptytext);
    else
        ownValue.Fetch(w, false);
    return 1;
}

int KXParameter::EvalContainer(KXWorkValue &w, KXVariable **variable, KXVariableValue **value)
{
    return expression != nullptr ? expression->EvalContainer(w, variable, value) : 0;
}

KXVariable *KXParameter::GetVariable()
{
    return expression != nullptr ? expression->GetVariable() : nullptr;
}

void KXParameter::FetchValue(KXWorkValue &w)
{
    if (boundVariable != nullptr)
        boundVariable->value.Fetch(w, false);
    else
        ownValue.Fetch(w, false);
}

bool KXParameter::SetValue(KXWorkValue &w)
{
    // The value is always copied: a text borrowed from a variable or an
    // element could be freed by the evaluation of a later parameter or by
    // the called handler before the call has bound it.
    boundVariable = nullptr;
    if (w.form == KXformempty) {
        ownValue.Free();
        return true;
    }
    return ownValue.Store(w);
}

// Makes w's value the stored value: text in w's own buffer moves (w is
// left empty), anything else is stored; empty leaves nothing.
static bool KXValueTakeFrom(KXVariableValue &value, KXWorkValue &w)
{
    // (Numbers, the most passed, go straight on.)
    if (w.form == KXformtext && KXValueTakeText(value, w)) {
        w.SetStaticString(KXemptytext);
        return true;
    }
    if (w.form == KXformempty) {
        value.Free();
        return true;
    }
    return value.Store(w);
}

bool KXParameter::TakeValue(KXWorkValue &w)
{
    boundVariable = nullptr;
    return KXValueTakeFrom(ownValue, w);
}

bool KXParameter::SetText(const KXStringRef &text)
{
    boundVariable = nullptr;
    return ownValue.AssignText(text);
}

// ---- parameter lists ---------------------------------------------------------------

int KXExpression::ParseParameterList(KXTokenizer &t, KXParameter **first)
{
    RecordPosition(t);
    *first = nullptr;
    KXParameter **tail = first;
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread || kind != KXclassopenparen) {
        if (r == KXtokenread)
            t.Backup();
        KXParseErrorAdd(t, KXerrormissingopenparen);
        return 0;
    }
    r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread && kind == KXclasscloseparen)
        return 1;
    if (r == KXtokenread)
        t.Backup();
    for (;;) {
        KXParameter *parameter = new (std::nothrow) KXParameter;
        if (parameter == nullptr || parameter->Parse(t) != 1) {
            delete parameter;
            KXParseErrorAdd(t, KXerrorbadargument);
            return 0;
        }
        *tail = parameter;
        tail = &parameter->next;
        r = KXTokenRequire(t, &kind, KXerrortoomanyarguments);
        if (r != KXtokenread)
            return 0;
        if (kind == KXclasscloseparen)
            return 1;
        if (kind != KXclasscomma) {
            KXParseErrorAdd(t, KXerrorbadargumentseparator);
            return 0;
        }
        // A ")" right after a comma: one more, empty, parameter.
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r == KXtokenread && kind == KXclasscloseparen) {
            KXParameter *empty = new (std::nothrow) KXParameter;
            if (empty == nullptr) {
                KXParseErrorAdd(t, KXerrorbadargument);
                return 0;
            }
            empty->line = t.GetLine();
            empty->column = t.GetNodeColumn();
            *tail = empty;
            return 1;
        }
        if (r == KXtokenread)
            t.Backup();
    }
}

// Whether "else" (a structure word of the command row) comes next; it is
// left unread.
static int KXElseFollows(KXTokenizer &t, bool *follows)
{
    *follows = false;
    int r = t.SkipKeyword(KXrowcommand, KXtypeelse, 0);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread) {
        t.Backup();
        *follows = true;
    }
    return 1;
}

int KXStatement::ParseParameters(KXTokenizer &t, KXParameter **first)
{
    *first = nullptr;
    KXParameter **tail = first;
    bool afterComma = false;
    for (;;) {
        bool isElse;
        if (KXElseFollows(t, &isElse) != 1)
            return 0;
        if (isElse)
            return 1;
        uint8_t kind;
        int r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread) {
            if (afterComma) {
                KXParseErrorAdd(t, KXerrorbadcommandparameter);
                return 0;
            }
            return 1;
        }
        t.Backup();
        KXParameter *parameter = new (std::nothrow) KXParameter;
        if (parameter == nullptr || parameter->Parse(t) != 1) {
            delete parameter;
            KXParseErrorAdd(t, KXerrorbadcommandparameter);
            return 0;
        }
        *tail = parameter;
        tail = &parameter->next;
        if (KXElseFollows(t, &isElse) != 1)
            return 0;
        if (isElse)
            return 1;
        r = t.Next(&kind);
        if (r == KXtokenerror) {
            KXParseErrorAdd(t, KXerrorcommandtoken);
            return 0;
        }
        if (r != KXtokenread)
            return 1;
        if (kind != KXclasscomma) {
            KXParseErrorAdd(t, KXerrorbadcommandseparator);
            return 0;
        }
        afterComma = true;
    }
}

// ---- calls -----------------------------------------------------------------------------

// Actual parameters of one call kept on the stack; more go to the heap.
static const uint16_t kInlineActuals = 6;

namespace {

// The errors of a parameter that fails to evaluate.
uint16_t KXCallParameterError(bool isCommand)
{
    return isCommand ? KXerrorcommandparameter : KXerrorfunctionparameter;
}

// After a parameter failed to evaluate: while the debugger takes errors
// it may have it evaluated again. False after the error is added.
[[gnu::noinline]] bool KXCallEvaluateAgain(KXWorkValue &w, KXParameter *p, bool isCommand, uint16_t line,
                                           uint16_t column)
{
    for (;;) {
        if (KXDebuggerTakesErrors() && KXDebugReportError(w, line, column, KXCallParameterError(isCommand))) {
            if (p->Eval(w) == 1)
                return true;
            continue;
        }
        KXExecutionErrorAdd(KXCallParameterError(isCommand), line, column);
        return false;
    }
}

// Evaluates a parameter as the script wrote it into w: such a parameter
// never holds a value of its own, so its expression (none: empty) gives
// the value. False after the error is added.
inline bool KXCallEvaluateWritten(KXWorkValue &w, KXParameter *p, bool isCommand, const uint16_t &line,
                                  const uint16_t &column)
{
    assert(p->ownValue.IsUndefined());
    KXExpression *expression = p->expression;
    if (KX_UNLIKELY(expression == nullptr)) {
        w.SetStaticString(KXemptytext);
        return true;
    }
    if (KX_LIKELY(expression->Eval(w) == 1))
        return true;
    KXExecutionErrorAdd(KXerrorparameterevaluation, p->line, p->column);
    return KXCallEvaluateAgain(w, p, isCommand, line, column);
}

// Evaluates one parameter into w. False after the error is added.
inline bool KXCallEvaluate(KXWorkValue &w, KXParameter *p, bool isCommand, const uint16_t &line,
                           const uint16_t &column)
{
    return KX_LIKELY(p->Eval(w) == 1) || KXCallEvaluateAgain(w, p, isCommand, line, column);
}

// What a call sent as a message answers: a command no handler took, or
// that failed or passed, is an error naming it; exit ends it as done. A
// function that a front script passed and nothing else took answers pass.
int KXCallMessageStatus(int status, bool isCommand, bool passedFront, const KXCallSite &site, uint16_t line,
                        uint16_t column)
{
    if (isCommand) {
        if (status == KXstatuserror || status == KXstatuspass || status == KXstatusnothandled ||
            status == KXstatusnohandler) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddName(KXerrornocommand, line, column, site.name);
            return KXstatuserror;
        }
        return status == KXstatusexithandler ? KXstatusdone : status;
    }
    return status == KXstatusnothandled && passedFront ? KXstatuspass : status;
}

// What a call of a private handler answers: failing or passing fails the
// call, naming it, with the target as the failed object; exit ends it as
// done.
int KXCallPrivateStatus(int status, bool isCommand, const KXCallSite &site, KXObject *target, uint16_t line,
                        uint16_t column)
{
    if (status == KXstatuserror || status == KXstatuspass) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddName(isCommand ? KXerrornocommand : KXerrornofunction, line, column, site.name);
        if (KXerrorobject == nullptr)
            KXerrorobject = target;
        return KXstatuserror;
    }
    return status == KXstatusexithandler ? KXstatusdone : status;
}

// Runs a call whose parameters are evaluated: the private handler, or the
// message along the path.
[[gnu::noinline]] int KXCallDispatch(KXWorkValue &w, uint8_t kind, KXCallSite &site, KXParameter *parameters, uint16_t line,
                   uint16_t column, bool *passedFront)
{
    KXName *name = site.name;
    const bool isCommand = kind == KXcallcommand;
    KXObject *running = w.object;
    KXParentScriptUse *use = w.parentScriptUse;
    KXObject *holder = use != nullptr && use->GetObject() != nullptr ? use->GetObject() : running;
    // The call's context is the one the debugger sees.
    KXWorkValue *previous = KXexecutioncontexts.current;
    bool pushed = KXexecutioncontexts.Push(w, line);
    int status;
    KXHandler *handler = site.handler;
    if (handler != nullptr) {
        // A private handler of the same script runs directly.
        KXObject *target = isCommand ? running : site.object;
        if (holder != running && target == holder)
            target = running;
        if (target == nullptr)
            status = KXstatusnothandled;
        else if (holder != running)
            status = target->ExecuteParentScriptHandler(handler, parameters, use);
        else
            status = target->ExecuteHandler(handler, parameters);
        status = KXCallPrivateStatus(status, isCommand, site, target, line, column);
    } else {
        // Otherwise the call is a message along the path.
        status = KXfrontscripts != nullptr ? KXFrontScriptsHandle(kind, name, parameters) : KXstatusnothandled;
        uint8_t dynamicPath = KXdynamicpathactive;
        KXdynamicpathactive = KXpathobject != nullptr ? 1 : 0;
        if (status == KXstatuspass || status == KXstatusnothandled) {
            *passedFront = status == KXstatuspass;
            status = running != nullptr ? running->HandleCall(kind, name, parameters, &site.route) : KXstatusnothandled;
        }
        KXdynamicpathactive = dynamicPath;
        status = KXCallMessageStatus(status, isCommand, *passedFront, site, line, column);
    }
    KXexecutioncontexts.Pop(pushed, previous);
    return status;
}

// ---- calls that bind the handler's frame themselves

// The most arguments (and formal parameters) such a call has.
const uint32_t kFrameArguments = KXCallFrame::kInlineSlots;

// A chain of actual parameters positioned as the call's parameters, each
// given its value by fill(i, actual), which answers false when memory runs
// out; false, and no chain, then.
template <typename Fill>
bool KXCallChainBuild(KXParameter *parameters, KXParameter **first, Fill fill)
{
    *first = nullptr;
    KXParameter **link = first;
    uint32_t i = 0;
    for (KXParameter *p = parameters; p != nullptr; p = p->next, i++) {
        KXParameter *actual = new (std::nothrow) KXParameter;
        bool ok = actual != nullptr;
        if (ok) {
            actual->line = p->line;
            actual->column = p->column;
            ok = fill(i, actual);
        }
        if (!ok) {
            delete actual;
            KXParameter::DeleteChain(*first);
            *first = nullptr;
            return false;
        }
        *link = actual;
        link = &actual->next;
    }
    return true;
}

// The evaluated arguments of a call that binds the frame itself: a
// variable passed itself, a number, or another value (held in a value of
// its own, made only for such an argument). They are also the values as
// sent, for the rest of the path when the handler passes.
struct KXCallArguments {
    enum : uint8_t { kVariable, kNumber, kValue };
    uint32_t count = 0;
    uint8_t kinds[kFrameArguments];
    KXVariable *variables[kFrameArguments];
    double numbers[kFrameArguments];
    alignas(KXVariableValue) unsigned char storage[kFrameArguments * sizeof(KXVariableValue)];

    KXCallArguments() = default;
    KXCallArguments(const KXCallArguments &) = delete;
    KXCallArguments &operator=(const KXCallArguments &) = delete;
    ~KXCallArguments()
    {
        for (uint32_t i = 0; i < count; i++) {
            if (kinds[i] == kValue)
                Value(i)->~KXVariableValue();
        }
    }
    KXVariableValue *Value(uint32_t i) { return reinterpret_cast<KXVariableValue *>(storage) + i; }

    // Evaluates the call's parameters in turn; false after an error.
    bool Evaluate(KXWorkValue &w, KXParameter *parameters, bool isCommand, uint16_t line, uint16_t column)
    {
        for (KXParameter *p = parameters; p != nullptr; p = p->next) {
            const uint32_t i = count;
            KXVariable *variable = p->GetVariable();
            if (variable != nullptr) {
                kinds[i] = kVariable;
                variables[i] = variable;
                count++;
                continue;
            }
            if (!KXCallEvaluate(w, p, isCommand, line, column))
                return false;
            if (w.form == KXformnumber) {
                kinds[i] = kNumber;
                numbers[i] = w.number;
                count++;
                continue;
            }
            new (Value(i)) KXVariableValue;
            kinds[i] = kValue;
            count++;
            if (!KXValueTakeFrom(*Value(i), w)) {
                KXExecutionErrorAdd(KXCallParameterError(isCommand), line, column);
                return false;
            }
        }
        return true;
    }

    // The parameter variable of argument i for the handler's slot i. A
    // value passes through a working value of its own: the call's would
    // be left borrowing from these arguments once they are gone.
    KXVariable *Bind(KXHandler *handler, uint32_t i, KXWorkValue &w)
    {
        if (i >= count)
            return handler->BindEmpty(i, w);
        if (kinds[i] == kNumber)
            return handler->BindNumber(i, numbers[i], w);
        KXWorkValue value(w);
        if (kinds[i] == kVariable)
            variables[i]->value.Fetch(value, false);
        else
            Value(i)->Fetch(value, false);
        return handler->BindValue(i, value);
    }

    // The arguments as a chain of actual parameters positioned as the
    // call's, for the message path; false when memory runs out.
    bool MakeChain(KXParameter *parameters, KXParameter **first)
    {
        return KXCallChainBuild(parameters, first, [this](uint32_t i, KXParameter *actual) {
            if (kinds[i] == kVariable)
                actual->SetBoundVariable(variables[i]);
            else if (kinds[i] == kNumber)
                actual->ownValue.AssignNumber(numbers[i]);
            else
                return actual->ownValue.Copy(*Value(i));
            return true;
        });
    }
};

// Whether variables are watched: a watch names the handler that binds a
// parameter, so the binding must happen in the called handler's context.
bool KXCallVariablesWatched()
{
    const KXVariableServices &s = KXvariableservices;
    if (s.watchCounter != nullptr)
        return *s.watchCounter != 0;
    return s.watchCount != nullptr && s.watchCount() != 0;
}

// Whether the call may bind its handler's frame from its arguments: the
// private handler of the running object's own script, or the handler its
// route names while no behavior or front script can come first; no
// message reports run, no variable is watched, and the handler takes
// every parameter by value. The handler, or null.
KXHandler *KXCallFrameHandler(KXWorkValue &w, uint8_t kind, const KXCallSite &site, uint32_t count)
{
    if (w.parentScriptUse != nullptr || w.object == nullptr || KXmessagemessages != 0 || count > kFrameArguments ||
        KXCallVariablesWatched())
        return nullptr;
    KXHandler *handler = site.handler;
    if (handler != nullptr) {
        // (A function call runs the private handler for the object whose
        // script holds the call.)
        if (kind != KXcallcommand && site.object != w.object)
            return nullptr;
    } else {
        if (KXfrontscripts != nullptr)
            return nullptr;
        handler = w.object->GetRoutedHandler(site.route);
    }
    if (handler == nullptr || !handler->BindsByValueOnly() || handler->GetParameterCount() > kFrameArguments)
        return nullptr;
    return handler;
}

// The same call run on a frame bound straight from its evaluated
// arguments, without actual parameters; answers as KXCallRun. When the
// arguments changed what decides the route, or a handler on the route
// passes, the values as sent go on the ordinary way.
[[gnu::noinline]] int KXCallRunOnFrame(KXWorkValue &w, uint8_t kind, KXCallSite &site, KXHandler *handler, uint32_t count,
                    uint16_t line, uint16_t column, bool *passedFront)
{
    const bool isCommand = kind == KXcallcommand;
    const uint64_t runs = KXhandlerruns;
    KXCallArguments arguments;
    if (!arguments.Evaluate(w, site.parameters, isCommand, line, column))
        return KXstatuserror;
    // Only a script run, or a handler changed, by the arguments can have
    // changed the route.
    const bool routeHolds = KXhandlerruns == runs ||
                            KXCallFrameHandler(w, kind, site, count) == handler;
    KXCallFrame frame;
    frame.slots = frame.inlineSlots;
    frame.actualCount = count;
    frame.slotCount = count > handler->GetParameterCount() ? count : handler->GetParameterCount();
    uint32_t made = 0;
    if (routeHolds) {
        for (; made < frame.slotCount; made++) {
            frame.slots[made] = arguments.Bind(handler, made, w);
            if (frame.slots[made] == nullptr)
                break;
        }
        if (made < frame.slotCount)
            handler->ReleaseFrame(frame, made);
    }
    if (made < frame.slotCount) {
        KXParameter *sent;
        if (!arguments.MakeChain(site.parameters, &sent)) {
            KXExecutionErrorAdd(KXCallParameterError(isCommand), line, column);
            return KXstatuserror;
        }
        int status = KXCallDispatch(w, kind, site, sent, line, column, passedFront);
        KXParameter::DeleteChain(sent);
        return status;
    }
    KXObject *running = w.object;
    KXWorkValue *previous = KXexecutioncontexts.current;
    bool pushed = KXexecutioncontexts.Push(w, line);
    int status;
    if (site.handler != nullptr) {
        status = running->ExecuteHandlerOnFrame(handler, frame);
        status = KXCallPrivateStatus(status, isCommand, site, running, line, column);
        KXexecutioncontexts.Pop(pushed, previous);
        return status;
    }
    uint8_t dynamicPath = KXdynamicpathactive;
    KXdynamicpathactive = 0;
    status = running->ExecuteHandlerOnFrame(handler, frame);
    if (status != KXstatusdone) {
        KXParameter *sent = nullptr;
        const bool goesOn =
            status == KXstatuspass || status == KXstatusnothandled || status == KXstatusnohandler;
        if (goesOn && !arguments.MakeChain(site.parameters, &sent)) {
            KXExecutionErrorAdd(KXCallParameterError(isCommand), line, column);
            status = KXstatuserror;
        }
        status = running->HandleCallAfterOwn(kind, site.name, sent, status);
        KXParameter::DeleteChain(sent);
    }
    KXdynamicpathactive = dynamicPath;
    status = KXCallMessageStatus(status, isCommand, false, site, line, column);
    KXexecutioncontexts.Pop(pushed, previous);
    return status;
}

// The arguments of a call bound into a ready row of its handler, as a
// chain of actual parameters positioned as the call's, for the message
// path: a variable passed itself is bound again, any other argument is
// the row's value. False when memory runs out.
bool KXCallRowChain(KXParameter *parameters, KXVariable **row, KXVariable *const *passed, uint32_t passedMask,
                    KXParameter **first)
{
    return KXCallChainBuild(parameters, first, [=](uint32_t i, KXParameter *actual) {
        if ((passedMask & (1u << i)) == 0)
            return actual->ownValue.Copy(row[i]->value);
        actual->SetBoundVariable(passed[i]);
        return true;
    });
}

// The handler of a call that may also evaluate its arguments straight into
// a ready row of the handler KXCallFrameHandler would choose, or null: the
// caller runs in the same script (which then cannot be freed while the
// arguments are evaluated), and a handler reached by its route never
// passes (its values as sent would be lost to a pass that changed its
// parameters first). Every condition asked in turn; the handler found is
// kept in the site with the call epoch it holds for.
[[gnu::noinline]] KXHandler *KXCallReadyHandlerFind(const KXWorkValue &w, uint8_t kind, KXCallSite &site)
{
    KXObject *running = w.object;
    const KXHandler *caller = w.handler;
    if (caller == nullptr || caller->depth == 0 || w.parentScriptUse != nullptr || running == nullptr ||
        KXmessagemessages != 0 || site.argumentCount > kFrameArguments || KXCallVariablesWatched())
        return nullptr;
    KXHandler *handler = site.handler;
    if (handler != nullptr) {
        // (A function call runs the private handler for the object whose
        // script holds the call.)
        if (kind != KXcallcommand && site.object != running)
            return nullptr;
    } else {
        if (KXfrontscripts != nullptr)
            return nullptr;
        handler = running->GetRoutedHandler(site.route);
        if (handler == nullptr)
            return nullptr;
    }
    // (A private handler never passes: its pass does not compile.)
    if (!handler->TakesReadyRows() || caller->owner != handler->owner)
        return nullptr;
    // (Watches counted only by a function of the debugger's are asked at
    // every call.)
    const KXVariableServices &s = KXvariableservices;
    if (s.watchCounter != nullptr || s.watchCount == nullptr) {
        site.readyEpoch = KXcallepoch;
        site.readyObject = running;
        site.readyCaller = caller;
        site.readyHandler = handler;
        site.readyShares = handler == caller && handler->SharesCallerValue() ? 1 : 0;
    }
    return handler;
}

// KXCallReadyHandlerFind, answered from the site while the call epoch, the
// running object and the calling handler are those it found the handler
// for. The epoch follows what decides whether the object takes routed
// calls (its script, its behavior, a card's opening, the dynamic path);
// what it does not follow is asked again: the behavior in use, message
// reports, whether the caller still runs and whether the object still has
// an owner.
// (KXCallReadyHeld asks the site alone: null when it must be found again.)
inline bool KXCallReadyHeld(const KXWorkValue &w, const KXCallSite &site)
{
    KXObject *running = w.object;
    const KXHandler *caller = w.handler;
    return site.readyEpoch == KXcallepoch && site.readyObject == running && site.readyCaller == caller &&
           w.parentScriptUse == nullptr && KXmessagemessages == 0 && caller->depth != 0 && running->owner != nullptr;
}

inline KXHandler *KXCallReadyHandler(const KXWorkValue &w, uint8_t kind, KXCallSite &site)
{
    if (KX_LIKELY(KXCallReadyHeld(w, site)))
        return site.readyHandler;
    return KXCallReadyHandlerFind(w, kind, site);
}

// The call run on a ready row of the handler; answers as KXCallRun. The
// arguments go straight into the row's variables (a variable passed itself
// is read once every argument is evaluated); when the arguments changed
// what decides the route, the values go on the ordinary way.
// With kShared, the handler runs on the caller's working value without a
// context of its own (see KXHandlerSharesCallerValue).
template <bool kShared>
[[gnu::always_inline]] inline int KXCallRunReady(KXWorkValue &w, uint8_t kind, KXCallSite &site,
                                                 KXHandler *handler, const uint16_t &line,
                                                 const uint16_t &column)
{
    const uint32_t count = site.argumentCount;
    const bool isCommand = kind == KXcallcommand;
    const uint32_t formalCount = handler->GetParameterCount();
    const uint32_t slotCount = count > formalCount ? count : formalCount;
    KXVariable **row = handler->ReserveReadyRow(count, slotCount);
    // (The ready path never asks the front scripts: where it leaves for
    // another way, that way starts with the front scripts not passed.)
    if (KX_UNLIKELY(row == nullptr)) {
        bool passedFront = false;
        return KXCallRunOnFrame(w, kind, site, handler, count, line, column, &passedFront);
    }
    KXVariable *passed[kFrameArguments];
    uint32_t passedMask = 0;
    uint32_t i = 0;
    KXParameter *p = site.parameters;
    // A call whose every argument is a parameter plus a constant ("n - 1")
    // reads them without evaluating anything: no script runs, so the
    // route cannot change while they are read.
    if (KX_LIKELY((site.flags & 2) != 0)) {
        for (; p != nullptr; p = p->next, i++) {
            double number;
            if (!static_cast<const KXArithmeticOperator *>(p->expression)->ReadParameterAddend(&number))
                break;
            row[i]->value.ReplacePlainNumber(number);
        }
    }
    // (Read once the quick arguments are: they run no script.)
    const uint64_t runs = KXhandlerruns;
    const bool evaluates = p != nullptr;
    for (; p != nullptr; p = p->next, i++) {
        KXVariable *variable = (site.variableArguments & (1u << i)) != 0 ? p->GetVariable() : nullptr;
        if (variable != nullptr) {
            passed[i] = variable;
            passedMask |= 1u << i;
            continue;
        }
        // ("n - 1" of a parameter holding a number is read without a call.)
        double number;
        if ((site.arithmeticArguments & (1u << i)) != 0 &&
            static_cast<const KXArithmeticOperator *>(p->expression)->ReadParameterAddend(&number)) {
            w.SetNumber(number);
            row[i]->value.ReplacePlainNumber(number);
            continue;
        }
        if (KX_UNLIKELY(!KXCallEvaluateWritten(w, p, isCommand, line, column))) {
            handler->ReleaseReadyRow(row, slotCount);
            return KXstatuserror;
        }
        KXVariableValue &value = row[i]->value;
        if (w.form == KXformnumber) {
            value.ReplacePlainNumber(w.number);
        } else if (!KXValueTakeFrom(value, w)) {
            handler->ReleaseReadyRow(row, slotCount);
            KXExecutionErrorAdd(KXCallParameterError(isCommand), line, column);
            return KXstatuserror;
        }
    }
    for (i = 0; passedMask != 0 && passedMask >> i != 0; i++) {
        if ((passedMask & (1u << i)) == 0)
            continue;
        KXWorkValue value(w);
        passed[i]->value.Fetch(value, false);
        if (!row[i]->value.Store(value)) {
            handler->ReleaseReadyRow(row, slotCount);
            KXExecutionErrorAdd(KXCallParameterError(isCommand), line, column);
            return KXstatuserror;
        }
    }
    // Only a script run, or a handler changed, by the arguments can have
    // changed the route.
    if (evaluates && KX_UNLIKELY(KXhandlerruns != runs) && KXCallReadyHandler(w, kind, site) != handler) {
        KXParameter *sent;
        const bool made = KXCallRowChain(site.parameters, row, passed, passedMask, &sent);
        handler->ReleaseReadyRow(row, slotCount);
        if (!made) {
            KXExecutionErrorAdd(KXCallParameterError(isCommand), line, column);
            return KXstatuserror;
        }
        bool passedFront = false;
        int status = KXCallDispatch(w, kind, site, sent, line, column, &passedFront);
        KXParameter::DeleteChain(sent);
        return status;
    }
    KXCallFrame frame;
    frame.slots = row;
    frame.slotCount = slotCount;
    frame.actualCount = count;
    frame.readyRow = true;
    KXObject *running = w.object;
    KXWorkValue *previous = nullptr;
    bool pushed = false;
    if constexpr (!kShared) {
        previous = KXexecutioncontexts.current;
        pushed = KXexecutioncontexts.Push(w, line);
    }
    // A handler that runs on its caller's value writes none of its
    // parameters (only its locals): a row the call filled with plain
    // numbers alone holds nothing to free after its run.
    const bool rowOfNumbers = kShared && !evaluates;
    int status;
    if (site.handler != nullptr) {
        status = KXHandlerRunInline<kShared>(handler, running, running, nullptr, nullptr, &frame, true, &w);
        handler->ReleaseReadyRow(row, slotCount, rowOfNumbers);
        status = KXCallPrivateStatus(status, isCommand, site, running, line, column);
        if constexpr (!kShared)
            KXexecutioncontexts.Pop(pushed, previous);
        return status;
    }
    uint8_t dynamicPath = KXdynamicpathactive;
    KXdynamicpathactive = 0;
    status = KXHandlerRunInline<kShared>(handler, running, running, nullptr, nullptr, &frame, true, &w);
    if (KX_UNLIKELY(status != KXstatusdone)) {
        // (Only a pass compiled while the handler ran sends on values
        // that the handler may have changed.)
        KXParameter *sent = nullptr;
        const bool goesOn =
            status == KXstatuspass || status == KXstatusnothandled || status == KXstatusnohandler;
        if (goesOn && !KXCallRowChain(site.parameters, row, passed, passedMask, &sent)) {
            KXExecutionErrorAdd(KXCallParameterError(isCommand), line, column);
            status = KXstatuserror;
        }
        handler->ReleaseReadyRow(row, slotCount);
        status = running->HandleCallAfterOwn(kind, site.name, sent, status);
        KXParameter::DeleteChain(sent);
    } else {
        handler->ReleaseReadyRow(row, slotCount, rowOfNumbers);
    }
    KXdynamicpathactive = dynamicPath;
    status = KXCallMessageStatus(status, isCommand, false, site, line, column);
    if constexpr (!kShared)
        KXexecutioncontexts.Pop(pushed, previous);
    return status;
}

// What the call learns on its first run: the private handler that answers
// it (only a private one is cached), its argument count, which of its
// arguments may name a variable and whether all are arithmetic operators.
[[gnu::noinline]] void KXCallSiteLearn(KXCallSite &site, uint8_t kind, KXObject *holder)
{
    site.flags |= 1;
    KXHandler *found = holder != nullptr ? holder->FindHandler(kind, site.name) : nullptr;
    if (found != nullptr && found->IsPrivate())
        site.handler = found;
    site.argumentCount = 0;
    site.variableArguments = 0;
    site.arithmeticArguments = 0;
    for (KXParameter *p = site.parameters; p != nullptr; p = p->next, site.argumentCount++) {
        if (site.argumentCount < 8 && dynamic_cast<KXVariableRef *>(p->expression) != nullptr)
            site.variableArguments |= uint8_t(1u << site.argumentCount);
        if (site.argumentCount < 8 && p->expression != nullptr &&
            p->expression->GetNodeKind() == KXExpression::kNodeArithmetic)
            site.arithmeticArguments |= uint8_t(1u << site.argumentCount);
    }
    if (site.argumentCount > 0 && site.argumentCount <= 8 &&
        site.arithmeticArguments == (1u << site.argumentCount) - 1)
        site.flags |= 2;
}

// The call run with actual parameters of its own; answers as KXCallRun.
[[gnu::noinline]] int KXCallRunActuals(KXWorkValue &w, uint8_t kind, KXCallSite &site, uint32_t count,
                                       uint16_t line, uint16_t column, bool *passedFront)
{
    const bool isCommand = kind == KXcallcommand;
    KXParameter *parameters = site.parameters;
    // Parameters: a variable passes itself, anything else its value.
    // The values of this call are held in actual parameters of its own, so
    // that a call reached again while its parameters are evaluated (a
    // recursive call in a later parameter) cannot overwrite them or leave
    // them bound to the variables of a call that has ended.
    // Only as many actuals as the call has are made, each as its turn
    // comes: a short call does not pay for building and freeing the whole
    // inline row.
    alignas(KXParameter) unsigned char inlineStorage[kInlineActuals * sizeof(KXParameter)];
    KXParameter *inlineActuals = reinterpret_cast<KXParameter *>(inlineStorage);
    KXParameter *actuals = inlineActuals;
    if (count > kInlineActuals) {
        actuals = new (std::nothrow) KXParameter[count];
        if (actuals == nullptr) {
            KXExecutionErrorAdd(KXCallParameterError(isCommand), line, column);
            return KXstatuserror;
        }
    }
    struct Release {
        KXParameter *actuals;
        KXParameter *inlineActuals;
        uint32_t built;
        ~Release()
        {
            if (actuals != inlineActuals) {
                delete[] actuals;
                return;
            }
            for (uint32_t i = 0; i < built; i++)
                inlineActuals[i].~KXParameter();
        }
    } release = {actuals, inlineActuals, 0};
    KXParameter *actual = actuals;
    for (KXParameter *p = parameters; p != nullptr; p = p->next, actual++) {
        if (actuals == inlineActuals) {
            new (actual) KXParameter;
            release.built++;
        }
        actual->line = p->line;
        actual->column = p->column;
        actual->next = p->next != nullptr ? actual + 1 : nullptr;
        KXVariable *variable = p->GetVariable();
        if (variable != nullptr) {
            actual->SetBoundVariable(variable);
            continue;
        }
        if (!KXCallEvaluate(w, p, isCommand, line, column))
            return KXstatuserror;
        // The working value is evaluated anew for every parameter: its text
        // moves.
        if (!actual->TakeValue(w)) {
            KXExecutionErrorAdd(KXCallParameterError(isCommand), line, column);
            return KXstatuserror;
        }
    }
    return KXCallDispatch(w, kind, site, count > 0 ? actuals : nullptr, line, column, passedFront);
}

}  // namespace

namespace {

// KXCallRun, inline in the function call, which every expression with a
// call runs. (The node's line and column come by reference, here and in
// the inline steps: read where a push or an error needs them, they are not
// kept aside for the whole call.)
[[gnu::always_inline]] inline int KXCallRunInline(KXWorkValue &w, uint8_t kind, KXCallSite &site,
                                                  const uint16_t &line, const uint16_t &column,
                                                  bool *passedFront)
{
    // The user may interrupt a running script at every call.
    if (KXAbortKeyPressed()) {
        KXExecutionErrorAdd(KXerrorinterrupted, line, column);
        return KXstatuserror;
    }
    if (KX_UNLIKELY((site.flags & 1) == 0)) {
        // Code of a behavior finds the private handlers of the behavior's
        // script.
        KXParentScriptUse *use = w.parentScriptUse;
        KXCallSiteLearn(site, kind, use != nullptr && use->GetObject() != nullptr ? use->GetObject() : w.object);
    }
    if (kind != KXcallcommand)
        KXexitall = 0;
    const uint32_t count = site.argumentCount;
    KXHandler *ready = KXCallReadyHandler(w, kind, site);
    if (KX_LIKELY(ready != nullptr))
        return KXCallRunReady<false>(w, kind, site, ready, line, column);
    *passedFront = false;
    KXHandler *framed = KXCallFrameHandler(w, kind, site, count);
    if (framed != nullptr)
        return KXCallRunOnFrame(w, kind, site, framed, count, line, column, passedFront);
    return KXCallRunActuals(w, kind, site, count, line, column, passedFront);
}

}  // namespace

int KXCallRun(KXWorkValue &w, uint8_t kind, KXCallSite &site, uint16_t line, uint16_t column, bool *passedFront)
{
    // (The inline form sets it only on the ways that ask the front scripts.)
    *passedFront = false;
    return KXCallRunInline(w, kind, site, line, column, passedFront);
}

namespace {

// Whether a call of the running handler from its own body may run it on
// the caller's working value (see KXHandlerSharesCallerValue): the site
// last found it ready, and its ready handler is that to run. Nothing of
// such a run can see the debugger's view of it: while the debugger may
// step, every call has its own. (Asked before anything else of the call:
// it only reads, and the shared run then does the rest in the same order.)
inline bool KXCallSharesCallerValue(const KXWorkValue &w, const KXCallSite &site)
{
    // (The site's caller is the running handler while it holds: a site
    // that shares is its own handler's.)
    const bool shares = site.readyShares != 0 && KXdebuggerawake == 0 && KXCallReadyHeld(w, site);
    assert(!shares || site.readyHandler == w.handler);
    return KX_LIKELY(shares);
}

// KXCallRun of a call that KXCallSharesCallerValue lets run its handler: the same
// steps, with the handler on the caller's working value. Kept apart from
// the inline call of every expression, whose frame it does not need.
[[gnu::always_inline]] inline int KXCallRunSharedInline(KXWorkValue &w, uint8_t kind, KXCallSite &site,
                                                        KXHandler *handler, const uint16_t &line,
                                                        const uint16_t &column)
{
    if (KXAbortKeyPressed()) {
        KXExecutionErrorAdd(KXerrorinterrupted, line, column);
        return KXstatuserror;
    }
    if (kind != KXcallcommand)
        KXexitall = 0;
    return KXCallRunReady<true>(w, kind, site, handler, line, column);
}

// The first run on a working value marks it as run on, and once it ends
// stores what the runs below left pending. (Past the handler's ready rows
// the call runs on a frame and a value of its own, and nothing pends: the
// deepest calls of a long recursion then take no more stack for this step.)
template <typename Run>
inline int KXCallSharedFirst(KXWorkValue &w, const KXHandler *handler, Run run)
{
    if (KX_UNLIKELY(handler->readyRowsUsed >= KXHandler::kReadyRows))
        return run();
    w.sharedRun = 1;
    const int status = run();
    w.sharedRun = 0;
    KXPendingResultSettle();
    return status;
}

}  // namespace

KXCommandCall::KXCommandCall(KXName *n)
    : site{n != nullptr ? KXNameRetain(n) : nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr, 0, 0}, 0, 0, 0, 0}
{
}

KXCommandCall::~KXCommandCall()
{
    KXParameter::DeleteChain(site.parameters);
    if (site.name != nullptr)
        KXNameRelease(site.name);
}

int KXCommandCall::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (site.name == nullptr) {
        KXName *word = t.GetTokenName();
        if (word == nullptr) {
            KXParseErrorAdd(t, KXerrorbadcommandcall);
            return 0;
        }
        site.name = KXNameRetain(word);
    }
    if (ParseParameters(t, &site.parameters) != 1) {
        KXParseErrorAdd(t, KXerrorbadcommandcall);
        return 0;
    }
    return 1;
}

int KXCommandCall::Exec(KXWorkValue &w)
{
    if (KXCallSharesCallerValue(w, site))
        return w.sharedRun != 0 ? ExecShared(w, site.readyHandler) : ExecSharedFirst(w, site.readyHandler);
    bool passedFront;
    return KXCallRun(w, KXcallcommand, site, line, column, &passedFront);
}

int KXCommandCall::ExecShared(KXWorkValue &w, KXHandler *handler)
{
    return KXCallRunSharedInline(w, KXcallcommand, site, handler, line, column);
}

int KXCommandCall::ExecSharedFirst(KXWorkValue &w, KXHandler *handler)
{
    return KXCallSharedFirst(w, handler, [&] { return ExecShared(w, handler); });
}

KXFunctionCall::KXFunctionCall(KXName *n) : site{KXNameRetain(n), nullptr, nullptr, nullptr, {nullptr, nullptr, 0, 0}, 0, 0, 0, 0}
{
}

KXFunctionCall::~KXFunctionCall()
{
    KXParameter::DeleteChain(site.parameters);
    KXNameRelease(site.name);
}

int KXFunctionCall::Parse(KXTokenizer &t, bool article)
{
    site.object = t.GetObject();
    RecordPosition(t);
    if (article) {
        // "the foo" without a list stays a call without parameters.
        int r = t.SkipKeyword(KXrowfactor, KXtypeopenparenthesis, 0);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread) {
            KXParseErrorAdd(t, KXerrorbadparameterlist);
            return 1;
        }
        t.Backup();
    }
    if (ParseParameterList(t, &site.parameters) != 1) {
        KXParseErrorAdd(t, KXerrorbadparameterlist);
        return 0;
    }
    return 1;
}

size_t KXFunctionCall::GetArgumentCount() const
{
    size_t n = 0;
    for (KXParameter *p = site.parameters; p != nullptr; p = p->next)
        n++;
    return n;
}

KXExpression *KXFunctionCall::GetArgument(size_t i) const
{
    KXParameter *p = site.parameters;
    while (p != nullptr && i > 0) {
        p = p->next;
        i--;
    }
    return p != nullptr ? p->expression : nullptr;
}

int KXFunctionCall::Eval(KXWorkValue &w)
{
    if (KXCallSharesCallerValue(w, site))
        return w.sharedRun != 0 ? EvalShared(w, site.readyHandler) : EvalSharedFirst(w, site.readyHandler);
    return EvalOwn(w);
}

int KXFunctionCall::EvalShared(KXWorkValue &w, KXHandler *handler)
{
    const int status = KXCallRunSharedInline(w, KXcallfunction, site, handler, line, column);
    // (A number the handler returned, still pending, is in w already.)
    if (KX_LIKELY(status == KXstatusdone) && KXpendingresult.state == KXpendingnumber)
        return 1;
    KXPendingResultSettle();
    return Finish(w, status);
}

int KXFunctionCall::EvalSharedFirst(KXWorkValue &w, KXHandler *handler)
{
    return KXCallSharedFirst(w, handler, [&] { return EvalShared(w, handler); });
}

int KXFunctionCall::EvalOwn(KXWorkValue &w)
{
    bool passedFront;
    return Finish(w, KXCallRunInline(w, KXcallfunction, site, line, column, &passedFront));
}

inline int KXFunctionCall::Finish(KXWorkValue &w, int status)
{
    if (KX_LIKELY(status == KXstatusdone || status == KXstatusexithandler || status == KXstatuspass)) {
        // The value comes back through the result variable, made the
        // working value's own (a number without a call).
        if (KXresult != nullptr && KXresult->value.GetKind() == KXvaluenumber)
            w.SetNumber(KXresult->value.GetStoredNumber());
        else if (KXresult != nullptr)
            KXresult->value.Fetch(w, true);
        else
            w.SetStaticString(KXemptytext);
        return 1;
    }
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddName(KXerrornofunction, line, column, site.name);
    return 0;
}
