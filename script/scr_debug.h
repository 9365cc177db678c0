// The engine's side of a script debugger. The engine has no debugger user
// interface: a debugger is a stack whose scripts handle the messages sent
// from here ("trace", "traceBreak", "traceError", "traceDone",
// "updateVariable"), travelling the message path of the object whose
// script runs, and steer the engine through global properties. This holds
// the breakpoint and watch tables, the trace state, the step taken before
// statements, and the wait until the debugger lets the script go on.
#ifndef KX_SCRIPT_DEBUG_H
#define KX_SCRIPT_DEBUG_H

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"

#include <cstdint>

class KXObject;
class KXWorkValue;
class KXParameter;

// ---- trace state, set through the trace properties
extern KXObject *KXtracestack;    // the traceStack property's stack, or null
extern uint16_t KXtraceuntil;     // 65535, or the context depth to stop at
extern uint8_t KXtracearmed;      // trace the next statement
extern uint8_t KXtracereturn;     // set by the debugger to let the script go on
extern uint8_t KXtraceabort;      // set by the debugger to abandon the script
extern uint8_t KXdebugreporting;  // an error report is being made

const uint16_t KXtraceuntilnone = 65535;

// Before each statement while the debugger is active: traces or stops at
// breakpoints of the line.
void KXDebugStepAt(KXWorkValue &w, uint16_t line, uint16_t column);
// Sends "traceBreak" at once (the breakpoint command).
void KXDebugBreak(KXWorkValue &w, uint16_t line, uint16_t column);
// Reports a failed statement with "traceError"; false while a report is
// already being made.
bool KXDebugReportFailure(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code);
// Sends "traceDone" to w's object.
void KXDebugTraceDone(KXWorkValue &w);
// A watched variable was stored: "updateVariable" with the context's line,
// the variable's name and the value (which w holds).
void KXDebugVariableChanged(KXWorkValue &w, const KXName *variable);
// Pushes the context, sends message m with the running handler's name,
// line, column and, for an error code, the error list (else text, when
// given), and waits for the debugger.
void KXDebugInterrupt(KXWorkValue &w, KXName *message, uint16_t line, uint16_t column, uint16_t error,
                      const KXStringRef *text);
// Sends m with the parameters and, when a handler took it, waits until the
// debugger sets traceReturn.
void KXDebugSendAndWait(KXWorkValue &w, KXName *message, KXParameter *parameters);

// ---- breakpoints: "object reference,line[,text]" a line
bool KXDebugSetBreakpoints(KXWorkValue &w);
// The breakpoints of one object (the records stay, with no object), or
// with null all of them.
void KXDebugClearBreakpoints(KXObject *object);
void KXDebugListBreakpoints(KXWorkValue &w);
// An object goes away: its breakpoints are cleared, its watches dropped and
// the trace stack forgotten when it was that object.
void KXDebugForgetObject(KXObject *object);
uint16_t KXDebugBreakpointCount();

// ---- watches: "object reference,handler,variable,condition" a line
bool KXDebugSetWatches(KXWorkValue &w);
void KXDebugClearWatches();
void KXDebugListWatches(KXWorkValue &w);

// The object named by the value's text, or null; errors are not recorded.
// The resolver parses the text as an object chunk; tests may put their own.
KXObject *KXDebugResolveObject(KXWorkValue &w);
extern KXObject *(*KXdebugobjectresolver)(KXWorkValue &w);

#endif
