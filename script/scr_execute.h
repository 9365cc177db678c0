// Running compiled handlers: the state that every running handler and
// compound statement shares. KXHandler::Exec (defined with this component)
// binds a call's parameters, makes its locals, runs its statements and turns
// their status codes into the handler's own; this header holds the globals
// it and the statement lists read: the count of running "try" statements,
// the pass flag, the stack of running calls' working values that the
// debugger inspects, and the debugger's two entry points.
#ifndef KX_SCRIPT_EXECUTE_H
#define KX_SCRIPT_EXECUTE_H

#include "foundation/fnd_memory.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "script/scr_node.h"
#include "script/scr_workvalue.h"

#include <cstdint>

// Execution errors of running handlers.
enum : uint16_t {
    KXerrorhandlerstatement = 241,  // a statement of the handler failed
    KXerrorhandlerparameters = 242, // binding the parameters failed
};

// The number of "try" statements being executed. While it is not 0,
// failing statements are not reported to the debugger and message sending
// queues no error report.
extern uint16_t KXtrydepth;
// Set when a handler ends with pass.
extern uint8_t KXhandlerpassed;

// The working values of the running handler calls, innermost last. Calls
// push while they run; when the stack is full nothing is pushed and
// execution goes on.
struct KXExecutionContexts {
    static const uint16_t kMaximum = 100;
    KXWorkValue *entries[kMaximum];
    uint16_t count;
    // The context the debugger selected, or kNone; variable lookup while
    // compiling consults it.
    uint16_t selected;
    static const uint16_t kNone = 65535;
    KXWorkValue *current;

    // Pushes w (when there is room) with its debug line set; answers
    // whether it was pushed. current becomes w either way.
    bool Push(KXWorkValue &w, uint16_t line)
    {
        current = &w;
        if (count >= kMaximum)
            return false;
        w.debugLine = line;
        entries[count++] = &w;
        return true;
    }
    // Undoes a Push: pops when it pushed (nothing else changes the count,
    // so there is one to pop then), and makes previous current.
    void Pop(bool pushed, KXWorkValue *previous)
    {
        count = uint16_t(count - (pushed ? 1 : 0));
        current = previous;
    }
};
extern KXExecutionContexts KXexecutioncontexts;

// The debugger's entry points. A debugger installs them; while they are
// null, or while it reports that neither tracing nor breakpoints are on,
// the debugger is inactive and statements run without stepping.
struct KXDebuggerHooks {
    // Whether trace mode is on or at least one breakpoint is set.
    bool (*active)();
    // Whether trace mode is on (a failed statement is run again while the
    // error report answers true and tracing goes on).
    bool (*tracing)();
    // Called before each statement.
    void (*step)(KXWorkValue &w, uint16_t line, uint16_t column);
    // Tells the debugger a statement failed; true: run it again.
    bool (*reportError)(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code);
};
extern KXDebuggerHooks KXdebuggerhooks;

// Raised by whatever may turn the debugger on (trace armed, a trace stack
// or breakpoints set, hooks installed); while it is 0 the statements run
// without asking the hooks, at the cost of one test each. The debugger
// lowers it when it finds nothing to do.
inline uint8_t &KXdebuggerawake = KXattention.debuggerAwake;
inline void KXDebuggerWake()
{
    KXdebuggerawake = 1;
}

// Whether the debugger is active (asked before every statement).
inline bool KXDebuggerIsActive()
{
    return KX_UNLIKELY(KXdebuggerawake != 0) && KXdebuggerhooks.active != nullptr && KXdebuggerhooks.active();
}
// Whether a failure at this point goes to the debugger: it is active and
// neither a try statement runs nor error dialogs are locked.
bool KXDebuggerTakesErrors();
void KXDebugStep(KXWorkValue &w, uint16_t line, uint16_t column);
// False when no debugger is installed.
bool KXDebugReportError(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code);

// Runs one statement of a list: the debugger steps to it first and deferred
// work runs after it. False, with *status untouched, when the script is
// abandoned at the step. Inline: every statement of every list passes here.
inline bool KXStatementStep(KXWorkValue &w, KXStatement *s, int *status)
{
    if (KXDebuggerIsActive()) {
        KXDebugStep(w, s->line, s->column);
        if (KXexitall != 0)
            return false;
    }
    w.debugLine = s->line;
    *status = s->Exec(w);
    if (KX_UNLIKELY(KXpendingwork != 0))
        KXDeferredWorkRun(UINT32_MAX);
    return true;
}

#endif
