/*
 * Connects a script debugger to the statement runner and the variable store through hook tables
 * filled in during static initialisation. The runner's hooks lead to the step and failure
 * functions, which check the trace state and the breakpoint table; a variable change arrives
 * through a separate service. These paths describe the stop as text parameters and meet in
 * KXDebugSendAndWait, which sends a message to the running object and holds the script until
 * KXtracereturn is set. The trace variables carry the debugger's answer back: go on, keep tracing
 * or abort. Breakpoints and watches are each replaced as a whole table, built aside and swapped in
 * once complete.
 */
#include "script/scr_debug.h"

#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_chunk.h"
#include "script/scr_tokenizer.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_handler.h"
#include "script/scr_parentscript.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// While this is set, KXDebugSendAndWait arms tracing again after each stop that ends without an
// abort, and takes the debug window from this object instead of the running one.
KXObject *KXtracestack = nullptr;
// A count of execution contexts: an armed trace stops only at a statement run with exactly that
// many. With 2 here and 3 contexts active, statements pass until the count is back at 2.
uint16_t KXtraceuntil = KXtraceuntilnone;
uint8_t KXtracearmed = 0;
// KXDebugSendAndWait sets this to 0 before its message and waits for as long as it stays 0; a
// nonzero value lets the script go on.
uint8_t KXtracereturn = 1;
// Read once the wait ends: nonzero turns into KXexitall = 1, which makes the statement lists stop,
// and tracing is not armed again.
uint8_t KXtraceabort = 0;
// Nonzero while a failure is being reported, so that a failure inside the debugger's own handlers
// does not start a second report.
uint8_t KXdebugreporting = 0;

namespace {

// The entry owns text but not object. A removed entry keeps its place in the table with object
// null, so indexes held by a running loop stay valid.
struct KXBreakpoint {
    KXObject *object;  // null: removed
    uint32_t line;
    char *text;        // KXCString; null for none
};

// The entry owns condition and one reference to each name it holds, all given back by
// KXWatchesFree; object is only pointed at, so KXDebugForgetObject must drop the entry before the
// object goes.
struct KXWatch {
    KXObject *object;  // null: any
    KXName *handler;   // null: any
    KXName *variable;
    char *condition;   // KXCString, possibly empty
};

// The tables hold at most this many entries: their counts are 16 bits.
const uint32_t kTableMaximum = 65535;

// Both tables are arrays from new[], or null with a count of 0. Pointer and count must change
// together.
KXBreakpoint *KXbreakpoints = nullptr;
uint16_t KXbreakpointcount = 0;
KXWatch *KXwatches = nullptr;
uint16_t KXwatchcount = 0;

// Also takes the null table with count 0 that stands for no breakpoints, as delete[] of null does
// nothing.
void KXBreakpointsFree(KXBreakpoint *table, uint16_t count)
{
    for (uint16_t i = 0; i < count; i++)
        KXCStringFree(table[i].text);
    delete[] table;
}

// Frees the names and conditions of the entries, and the table with table.
void KXWatchesFree(KXWatch *table, uint16_t count, bool whole = true)
{
    for (uint16_t i = 0; i < count; i++) {
        if (table[i].handler != nullptr)
            KXNameRelease(table[i].handler);
        if (table[i].variable != nullptr)
            KXNameRelease(table[i].variable);
        KXCStringFree(table[i].condition);
    }
    // KXDebugForgetObject passes whole as false to release one entry in the middle of the array,
    // where delete[] would be given a pointer that new[] never returned.
    if (whole)
        delete[] table;
}

// Calls f(line) for every line of the text; lines end at a line feed.
template <typename F> void KXLinesEach(const KXStringRef &text, F f)
{
    // Empty lines inside the text are passed on, but a final line feed opens no further line:
    // "a\n\nb" gives "a", "" and "b", while "a\n" gives just "a". f cannot stop the walk, so
    // callers that are finished return early from the remaining calls.
    uint32_t start = 0;
    while (start < text.length) {
        const char *lf = static_cast<const char *>(memchr(text.data + start, '\n', text.length - start));
        uint32_t end = lf != nullptr ? uint32_t(lf - text.data) : text.length;
        f(KXStringRef(text.data + start, end - start));
        start = end + 1;
    }
}

// The object named by a piece of text, resolved in w's context.
KXObject *KXObjectFromText(KXWorkValue &w, const KXStringRef &text)
{
    // The text goes into a separate value made from w, so that w keeps its own text for the
    // caller.
    KXWorkValue reference(w);
    if (!reference.CopyText(text.data, text.length))
        return nullptr;
    return KXDebugResolveObject(reference);
}

// The object whose script runs for w: the behavior in use, else w's object.
KXObject *KXRunningScriptObject(const KXWorkValue &w)
{
    if (w.parentScriptUse != nullptr && w.parentScriptUse->GetObject() != nullptr)
        return w.parentScriptUse->GetObject();
    return w.object;
}

// A name of the text, or null (also for empty text).
KXName *KXNameFromText(const KXStringRef &text)
{
    if (text.length == 0)
        return nullptr;
    // KXNameCreate takes a C string, while the reference is not terminated; the copy supplies the
    // ending zero. The caller must release the name returned.
    std::string s(text.data, text.length);
    KXName *name;
    return KXNameCreate(s.c_str(), &name) ? name : nullptr;
}

// The object a reference names, through the chunk expression's parser and
// the object model.
KXObject *KXChunkReferenceResolve(KXWorkValue &w)
{
    KXTokenizer t(w);
    KXChunk chunk(false);
    if (chunk.Parse(t, false) != 1)
        return nullptr;
    uint8_t kind;
    // The reference must use up the whole text: anything left after the chunk rejects it, instead
    // of resolving just the leading part.
    if (t.NextSkippingLines(&kind) != KXtokenendofscript)
        return nullptr;
    KXObject *object = nullptr;
    uint32_t part;
    if (chunk.ResolveObject(w, &object, &part, true) != 1)
        return nullptr;
    return object;
}

// ---- the hooks the statement runner and the variables call

bool KXDebugActive()
{
    // Entries cleared for an object still count in KXbreakpointcount, so the live ones are counted
    // before answering. Code that arms tracing or adds breakpoints must call KXDebuggerWake, since
    // a false answer here puts the debugger to sleep.
    if (KXtracearmed != 0 || KXtracestack != nullptr || (KXbreakpointcount != 0 && KXDebugBreakpointCount() > 0))
        return true;
    // Asked again only once something wakes the debugger.
    KXdebuggerawake = 0;
    return false;
}

bool KXDebugTracing()
{
    return KXtracearmed != 0;
}

uint16_t KXWatchCountGet()
{
    return KXwatchcount;
}

void KXWatchViewGet(uint16_t index, KXWatchView *view)
{
    // The index is not checked: it must be below the current watch count.
    const KXWatch &watch = KXwatches[index];
    view->object = watch.object;
    view->handler = watch.handler;
    view->variable = watch.variable;
    view->condition.SetCString(watch.condition != nullptr ? watch.condition : "");
}

// The expression is evaluated in w's context from a separate value, whose resulting text then
// replaces w's. On false that copy has not been made.
bool KXWatchConditionEval(KXWorkValue &w, const KXStringRef &text)
{
    KXWorkValue source(w);
    if (!source.CopyText(text.data, text.length))
        return false;
    if (w.EvalText(source) != 1)
        return false;
    w.CopyString(source.GetText());
    return true;
}

// The initialiser is run for its side effects, which register the hooks without a call from
// elsewhere. The debugger starts awake, so the first check reaches KXDebugActive, which lets it
// sleep if nothing is set. The variable store receives the address of KXwatchcount, so a change to
// the count is visible there at once.
const bool KXdebuggerinstalled = [] {
    KXdebuggerhooks.active = KXDebugActive;
    KXdebuggerhooks.tracing = KXDebugTracing;
    KXdebuggerhooks.step = KXDebugStepAt;
    KXdebuggerhooks.reportError = KXDebugReportFailure;
    KXDebuggerWake();
    KXvariableservices.watchCount = KXWatchCountGet;
    KXvariableservices.watchCounter = &KXwatchcount;
    KXCallEpochAdvance();
    KXvariableservices.watchGet = KXWatchViewGet;
    KXvariableservices.variableChanged = KXDebugVariableChanged;
    KXvariableservices.evaluateText = KXWatchConditionEval;
    return true;
}();

}  // namespace

// Can be pointed at another resolver; with null, KXDebugResolveObject finds no object at all.
KXObject *(*KXdebugobjectresolver)(KXWorkValue &w) = KXChunkReferenceResolve;

KXObject *KXDebugResolveObject(KXWorkValue &w)
{
    if (KXdebugobjectresolver == nullptr)
        return nullptr;
    // A reference that fails to resolve is an ordinary outcome here, so errors are suppressed
    // during the attempt. The counter is raised and lowered, not set, so that an outer suppression
    // survives.
    KXerrorsuppression++;
    KXObject *object = KXdebugobjectresolver(w);
    KXerrorsuppression--;
    return object;
}

// ---- stepping and interrupting ---------------------------------------------

void KXDebugStepAt(KXWorkValue &w, uint16_t line, uint16_t column)
{
    const KXName *handler = w.handler != nullptr ? w.handler->GetName() : nullptr;
    // Statements of a handler named "message" are neither traced nor stopped at breakpoints.
    if (handler != nullptr && KXNameIsEqualToCString(handler, "message"))
        return;
    if (KXtracearmed != 0 &&
        (KXtraceuntil == KXtraceuntilnone || KXtraceuntil == KXexecutioncontexts.count)) {
        // Reset before the interrupt, so that a new limit set by the debugger during the wait is
        // still there for the next statement.
        KXtraceuntil = KXtraceuntilnone;
        KXDebugInterrupt(w, KXnametrace, line, column, 0, nullptr);
        // A breakpoint on this same statement is left out, or the script would stop twice in one
        // place. When the trace is armed but the context count does not match, breakpoints are
        // still tried below.
        return;
    }
    KXObject *running = KXRunningScriptObject(w);
    // The table may change while the debugger runs: index it afresh.
    for (uint16_t i = 0; i < KXbreakpointcount; i++) {
        // A match needs both the line and the object whose script is running, which may be a
        // behavior's object and not w's own. Two entries for the same place stop the script twice.
        if (KXbreakpoints[i].object == nullptr || KXbreakpoints[i].line != line || KXbreakpoints[i].object != running)
            continue;
        // The entry may go while the debugger runs: its text is copied.
        bool hasText = KXbreakpoints[i].text != nullptr;
        std::string copy(hasText ? KXbreakpoints[i].text : "");
        KXStringRef held(copy.data(), uint32_t(copy.size()));
        KXDebugInterrupt(w, KXnametracebreak, line, column, 0, hasText ? &held : nullptr);
    }
}

// Stops unconditionally, whatever the trace state and the breakpoint table say, and sends the same
// message as a breakpoint without a note.
void KXDebugBreak(KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXDebugInterrupt(w, KXnametracebreak, line, column, 0, nullptr);
}

// True tells the caller that the debugger took the failure. False is answered only during another
// report, and leaves the failure to the caller's own error handling.
bool KXDebugReportFailure(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code)
{
    if (KXdebugreporting != 0)
        return false;
    KXdebugreporting = 1;
    KXDebugInterrupt(w, KXnametraceerror, line, column, code, nullptr);
    // The handlers unwinding after the report add no more errors; the
    // main loop's reset lowers this again.
    KXerrorsuppression++;
    KXdebugreporting = 0;
    return true;
}

// Pushes no context and sends no parameters, but it still waits for KXtracereturn like the other
// stops.
void KXDebugTraceDone(KXWorkValue &w)
{
    KXDebugSendAndWait(w, KXnametracedone, nullptr);
}

void KXDebugVariableChanged(KXWorkValue &w, const KXName *variable)
{
    KXExecutionContexts &contexts = KXexecutioncontexts;
    KXWorkValue *previous = contexts.current;
    bool pushed = contexts.Push(w, w.debugLine);
    std::string lineText = std::to_string(w.debugLine);
    KXStringRef texts[3] = {KXStringRef(lineText.data(), uint32_t(lineText.size())),
                            KXNameGetStringRef(variable), w.GetText()};
    KXParameter *parameters = KXParametersFromTexts(texts, 3);
    KXDebugSendAndWait(w, KXnameupdatevariable, parameters);
    KXParameter::DeleteChain(parameters);
    contexts.Pop(pushed, previous);
}

void KXDebugInterrupt(KXWorkValue &w, KXName *message, uint16_t line, uint16_t column, uint16_t error,
                      const KXStringRef *text)
{
    KXExecutionContexts &contexts = KXexecutioncontexts;
    KXWorkValue *previous = contexts.current;
    bool pushed = contexts.Push(w, line);

    const KXName *handler = w.handler != nullptr ? w.handler->GetName() : nullptr;
    std::string lineText = std::to_string(line), columnText = std::to_string(column);
    KXStringRef texts[4] = {handler != nullptr ? KXNameGetStringRef(handler) : KXemptytext,
                            KXStringRef(lineText.data(), uint32_t(lineText.size())),
                            KXStringRef(columnText.data(), uint32_t(columnText.size())), KXemptytext};
    int count = 3;
    std::string errors;
    if (error != 0) {
        KXExecutionErrorAdd(error, line, column);
        KXWorkValue id(w);
        id.Clear();
        if (w.object != nullptr)
            w.object->GetProp(0, KXpropertylongid, id, false);
        if (KXexecutionerrors != nullptr) {
            // Code 353 is added after the error itself and carries the long id of w's object. The
            // whole list is then copied into errors, because scripts run during the wait can
            // change the list while the parameters are in use.
            KXexecutionerrors->AddText(353, line, column, id.GetText());
            KXStringRef all = KXexecutionerrors->GetText();
            errors.assign(all.data, all.length);
        }
        texts[3] = KXStringRef(errors.data(), uint32_t(errors.size()));
        count = 4;
    } else if (text != nullptr) {
        texts[3] = *text;
        count = 4;
    }
    KXParameter *parameters = KXParametersFromTexts(texts, count);
    KXDebugSendAndWait(w, message, parameters);
    KXParameter::DeleteChain(parameters);
    // The failure has been handed over by now, so the list is emptied; errors added to it during
    // the wait go too.
    if (error != 0 && KXexecutionerrors != nullptr)
        KXexecutionerrors->Clear();
    // Must match the Push above, with the result and the previous context taken there, so that the
    // script resumes in the context it had.
    contexts.Pop(pushed, previous);
}

// Runs the debugger in the middle of a script. Script state that its handlers could disturb
// (locks, result variable, recursion check, KXexitall) is saved first and put back before
// returning. Without an object to receive the message, nothing is sent and the script goes on.
void KXDebugSendAndWait(KXWorkValue &w, KXName *message, KXParameter *parameters)
{
    if (w.object == nullptr)
        return;
    uint8_t exitAll = KXexitall;
    KXLockState state;
    KXLockStateSave(state);
    KXLockStateReset(false);
    // Disarmed first, because the debugger's handlers are run statement by statement too and would
    // otherwise trace themselves.
    KXtracearmed = 0;
    KXObject *windowOf = KXtracestack != nullptr ? KXtracestack : w.object;
    KXdebugwindow = windowOf->GetStackWindow();

    // The debugger's handlers leave their results aside from the script's.
    KXVariable *result = KXresult;
    KXName *resultName;
    KXVariable *debugResult = nullptr;
    // If the name or the variable cannot be made, KXresult stays as it is and debugResult stays
    // null, which the delete at the end accepts.
    if (KXNameCreate("KXdebugresult", &resultName)) {
        if (KXVariableCreateWithName(resultName, &debugResult))
            KXresult = debugResult;
        KXNameRelease(resultName);
    }
    uint8_t recursionCheck = KXrecursioncheck;
    KXrecursioncheck = 0;
    // Cleared before the message and not after it: a handler may let the script go on while the
    // message is still running, and then the wait loop is not entered.
    KXtracereturn = 0;
    KXtraceabort = 0;

    int status = w.object->SendMessage(message, parameters, true, false, false);
    // With any other status there is no wait, and tracing stays disarmed even when KXtracestack is
    // set.
    if (status == KXstatusdone) {
        KXrecursioncheck = recursionCheck;
        // The debugger's interface runs inside this wait until it lets the
        // script go on; a quitting engine ends the wait too.
        while (KXtracereturn == 0 && KXdisplay != nullptr) {
            // Done again at each turn, so that locks left by handlers that ran during the previous
            // wait do not carry over into the next.
            KXLockStateReset(false);
            if (KXdisplay->Wait(10.0, true, true))
                break;
        }
        if (KXtracetarget == nullptr)
            KXtracetarget = w.object;
        if (KXtraceabort != 0) {
            KXtraceabort = 0;
            exitAll = 1;
        } else if (KXtracestack != nullptr) {
            KXtracearmed = 1;
            KXDebuggerWake();
        }
    }
    // Needed for the statuses that skipped the block above, where the check is still off.
    KXrecursioncheck = recursionCheck;
    KXdebugwindow = nullptr;
    KXresult = result;
    delete debugResult;
    KXLockStateRestore(state);
    // Restores the value found on entry, or 1 after an abort; a value left by the debugger's own
    // handlers is dropped.
    KXexitall = exitAll;
}

// ---- breakpoints -----------------------------------------------------------

uint16_t KXDebugBreakpointCount()
{
    // Counts live entries only: a table of three with one cleared answers 2, although
    // KXbreakpointcount is still 3.
    uint16_t live = 0;
    for (uint16_t i = 0; i < KXbreakpointcount; i++)
        if (KXbreakpoints[i].object != nullptr)
            live++;
    return live;
}

// Reads lines of the form reference,line or reference,line,note. Lines without a comma, a line
// number or an object that resolves are skipped; running out of memory answers false and leaves
// the old table in force.
bool KXDebugSetBreakpoints(KXWorkValue &w)
{
    KXStringRef text = w.GetText();
    // The lines are read from a copy, so they stay valid whatever resolving the references does to
    // w.
    std::string all(text.data, text.length);
    KXStringRef lines(all.data(), uint32_t(all.size()));
    uint32_t capacity = 0;
    KXLinesEach(lines, [&](const KXStringRef &) { capacity++; });
    if (capacity > kTableMaximum)
        capacity = kTableMaximum;
    // At least one entry is allocated, so empty text gives a real table with count 0, which
    // removes the old breakpoints. The cap on capacity keeps the 16-bit count from wrapping.
    KXBreakpoint *table = new (std::nothrow) KXBreakpoint[capacity > 0 ? capacity : 1];
    if (table == nullptr)
        return false;
    uint16_t count = 0;
    bool ok = true;
    KXLinesEach(lines, [&](const KXStringRef &line) {
        if (!ok || count >= capacity)
            return;
        // The reference ends at the first comma outside double quotes.
        uint32_t comma = 0;
        bool quoted = false;
        while (comma < line.length && (quoted || line.data[comma] != ',')) {
            if (line.data[comma] == '"')
                quoted = !quoted;
            comma++;
        }
        if (comma >= line.length)
            return;
        std::string rest(line.data + comma + 1, line.length - comma - 1);
        char *end;
        // For button "a,b",12,x > 3 the scan stops at the comma after the closing quote, strtoul
        // reads 12 and the note becomes x > 3. Text without digits gives 0 and the line is
        // skipped.
        unsigned long number = strtoul(rest.c_str(), &end, 10);
        if (number == 0 || number > UINT32_MAX)
            return;
        KXObject *object = KXObjectFromText(w, KXStringRef(line.data, comma));
        if (object == nullptr)
            return;
        char *note = nullptr;
        const char *after = strchr(end, ',');
        if (after != nullptr && !KXCStringClone(after + 1, &note)) {
            ok = false;
            return;
        }
        table[count++] = {object, uint32_t(number), note};
    });
    if (!ok) {
        KXBreakpointsFree(table, count);
        return false;
    }
    KXBreakpointsFree(KXbreakpoints, KXbreakpointcount);
    KXbreakpoints = table;
    KXbreakpointcount = count;
    KXDebuggerWake();
    return true;
}

// Null clears the whole table. For one object the entries are only marked, not moved, because
// KXDebugStepAt may be walking the table by index while the debugger calls this.
void KXDebugClearBreakpoints(KXObject *object)
{
    if (object == nullptr) {
        KXBreakpointsFree(KXbreakpoints, KXbreakpointcount);
        KXbreakpoints = nullptr;
        KXbreakpointcount = 0;
        return;
    }
    for (uint16_t i = 0; i < KXbreakpointcount; i++)
        if (KXbreakpoints[i].object == object)
            KXbreakpoints[i].object = nullptr;
}

// Must run while object is still a distinct address, before it is deleted. It must not be null:
// null would clear all breakpoints and drop the watches that apply to any object.
void KXDebugForgetObject(KXObject *object)
{
    KXDebugClearBreakpoints(object);
    if (KXtracestack == object)
        KXtracestack = nullptr;
    // Kept entries move down over the dropped ones in place; kept never passes i, so no entry is
    // overwritten before it is read. The table therefore has no gaps, which KXDebugListWatches
    // relies on.
    uint16_t kept = 0;
    for (uint16_t i = 0; i < KXwatchcount; i++) {
        if (KXwatches[i].object == object)
            KXWatchesFree(&KXwatches[i], 1, false);
        else
            KXwatches[kept++] = KXwatches[i];
    }
    KXwatchcount = kept;
    KXCallEpochAdvance();
}

// Writes the line format that KXDebugSetBreakpoints reads, leaving out removed entries.
void KXDebugListBreakpoints(KXWorkValue &w)
{
    w.Clear();
    // A flag is used instead of i == 0, since entry 0 may have been removed; the first line
    // written must be the one marked as first.
    bool first = true;
    for (uint16_t i = 0; i < KXbreakpointcount; i++) {
        const KXBreakpoint &b = KXbreakpoints[i];
        if (b.object == nullptr)
            continue;
        KXWorkValue id(w);
        id.Clear();
        b.object->GetProp(0, KXpropertylongid, id, false);
        std::string line(id.GetText().data, id.GetText().length);
        line += "," + std::to_string(b.line);
        if (b.text != nullptr)
            line += std::string(",") + b.text;
        w.ConcatBytes(line.data(), uint32_t(line.size()), KXdelimiterlinefeed, first);
        first = false;
    }
}

// ---- watches ------------------------------------------------------------------

bool KXDebugSetWatches(KXWorkValue &w)
{
    KXStringRef text = w.GetText();
    std::string all(text.data, text.length);
    KXStringRef lines(all.data(), uint32_t(all.size()));
    uint32_t capacity = 0;
    KXLinesEach(lines, [&](const KXStringRef &) { capacity++; });
    if (capacity > kTableMaximum)
        capacity = kTableMaximum;
    KXWatch *table = new (std::nothrow) KXWatch[capacity > 0 ? capacity : 1];
    if (table == nullptr)
        return false;
    uint16_t count = 0;
    bool ok = true;
    KXLinesEach(lines, [&](const KXStringRef &line) {
        if (!ok || count >= capacity)
            return;
        // Cut at the last three commas: the reference may hold commas.
        int32_t commas[3];
        int found = 0;
        // Scanning from the end gives commas[0] before the condition, commas[1] before the
        // variable and commas[2] before the handler. A condition must therefore hold no comma, or
        // the fields shift.
        for (int32_t i = int32_t(line.length) - 1; i >= 0 && found < 3; i--)
            if (line.data[i] == ',')
                commas[found++] = i;
        if (found < 3)
            return;
        KXStringRef reference(line.data, uint32_t(commas[2]));
        KXStringRef handlerText(line.data + commas[2] + 1, uint32_t(commas[1] - commas[2] - 1));
        KXStringRef variableText(line.data + commas[1] + 1, uint32_t(commas[0] - commas[1] - 1));
        std::string condition(line.data + commas[0] + 1, line.length - uint32_t(commas[0]) - 1);
        KXObject *object = nullptr;
        if (reference.length > 0) {
            object = KXObjectFromText(w, reference);
            if (object == nullptr)
                return;
        } else if (handlerText.length > 0) {
            return;  // a handler without its object names nothing
        }
        KXWatch watch = {object, KXNameFromText(handlerText), KXNameFromText(variableText), nullptr};
        // A null handler name is valid when its text is empty, meaning any handler, but a watch
        // needs a variable. Names already made are released here, as the entry never reaches the
        // table that would own them.
        if ((handlerText.length > 0 && watch.handler == nullptr) || watch.variable == nullptr ||
            !KXCStringClone(condition.c_str(), &watch.condition)) {
            if (watch.handler != nullptr)
                KXNameRelease(watch.handler);
            if (watch.variable != nullptr)
                KXNameRelease(watch.variable);
            ok = variableText.length == 0;  // an empty name is skipped; anything else ran out of memory
            return;
        }
        table[count++] = watch;
    });
    if (!ok) {
        KXWatchesFree(table, count);
        return false;
    }
    KXWatchesFree(KXwatches, KXwatchcount);
    KXwatches = table;
    KXwatchcount = count;
    // A call that found its handler ready binds its parameters outside
    // the handler's context, where a watch would not see them.
    KXCallEpochAdvance();
    return true;
}

// The pointer and count are reset before the epoch advances, so calls that prepare themselves
// again already see that there are no watches.
void KXDebugClearWatches()
{
    KXWatchesFree(KXwatches, KXwatchcount);
    KXwatches = nullptr;
    KXwatchcount = 0;
    KXCallEpochAdvance();
}

// Empty fields keep their commas, so a watch on total alone is listed as ,,total, and can be read
// back by KXDebugSetWatches.
void KXDebugListWatches(KXWorkValue &w)
{
    w.Clear();
    for (uint16_t i = 0; i < KXwatchcount; i++) {
        const KXWatch &watch = KXwatches[i];
        std::string line;
        if (watch.object != nullptr) {
            KXWorkValue id(w);
            id.Clear();
            watch.object->GetProp(0, KXpropertylongid, id, false);
            line.assign(id.GetText().data, id.GetText().length);
        }
        line += ",";
        if (watch.handler != nullptr)
            line += KXNameGetCString(watch.handler);
        line += ",";
        line += KXNameGetCString(watch.variable);
        line += ",";
        if (watch.condition != nullptr)
            line += watch.condition;
        w.ConcatBytes(line.data(), uint32_t(line.size()), KXdelimiterlinefeed, i == 0);
    }
}
