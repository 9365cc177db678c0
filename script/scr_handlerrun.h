// Running a handler's statements on a bound frame, and the run of a
// handler around it (recursion limit, running depth, working value). Kept
// inline here so that a call that binds its handler's frame itself runs
// the handler without further calls; the handler execution component
// defines the out-of-line forms with them.
#ifndef KX_SCRIPT_HANDLERRUN_H
#define KX_SCRIPT_HANDLERRUN_H

#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cassert>
#include <new>

// Kept inline: every call that binds its own frame asks it.
inline KXHandler *KXObject::GetRoutedHandler(const KXCallRoute &route)
{
    if (route.object != this || route.generation != KXhandlergeneration || route.handler == nullptr ||
        handlers == nullptr || !TakesRoutedCalls(route.card != 0))
        return nullptr;
    return route.handler;
}

// The locals of a running call kept on the stack; more go to the heap.
const uint16_t kKXInlineLocals = 4;

// A local's variable: its initial value's text, or its own name marked as
// not yet assigned; null when memory runs out.
KXVariable *KXLocalVariableMake(const KXLocalDeclaration &declaration);

// After a statement of the handler failed (or a loop's next or exit came
// outside a loop): while the debugger takes errors it may run the
// statement again; true when that ended done. Otherwise the error is
// added, naming the handler, and *status is what the handler answers.
bool KXHandlerStatementRetried(KXWorkValue &w, KXStatement *s, KXName *name, int *status);

// Makes the locals of a call starting on state, from the last declaration
// to the first, in the state's inline array when they fit; false when
// memory runs out (the locals made are freed with KXHandlerLocalsFree).
bool KXHandlerLocalsMake(KXHandler *handler, KXRunningState &state);
// Frees the locals of a call that ends, and their array unless inline.
void KXHandlerLocalsFree(KXHandler *handler, KXRunningState &state);

// Forgets the local and constant declarations made while a call of the
// handler ran, down to the counts it had declared before.
void KXHandlerDeclarationsDrop(KXHandler *handler, uint16_t localCount, uint16_t constantCount);

// Counts one more running handler of the object; false when the count
// already stays at its top.
inline bool KXHandlerDepthRaise(KXObject *object)
{
    const uint8_t depth = object->handlerDepth;
    if (KX_LIKELY(depth < 254)) {
        object->handlerDepth = uint8_t(depth + 1);
        return true;
    }
    if (depth == 254)
        object->handlerDepth = 255;
    KXfreescriptsonclose = 0;
    return depth == 254;
}

template <bool kBare>
[[gnu::always_inline]] inline void KXHandler::EndFrameRun(KXCallFrame &frame, bool readyRow, KXRunningState &state,
                                                         KXRunningState *outer)
{
    if (!readyRow)
        ReleaseFrame(frame, frame.slotCount);
    if (state.locals != nullptr)
        KXHandlerLocalsFree(this, state);
    if constexpr (kBare) {
        assert(declarationMarks == nullptr);
    } else {
        if (KX_UNLIKELY(declarationMarks != nullptr))
            DropDeclarationsOf(state);
    }
    running = outer;
}

template <bool kBare>
[[gnu::always_inline]] inline int KXHandler::ExecFrame(KXWorkValue &w, KXCallFrame &frame)
{
    KXhandlerruns++;
    // The call's variables are its own; an outer call of the same handler
    // (recursion) gets its back at the end.
    KXVariable *inlineLocals[kKXInlineLocals];
    KXRunningState state = {frame.slots, nullptr, frame.slotCount, frame.actualCount, inlineLocals};
    KXRunningState *const outer = running;
    running = &state;
    const bool readyRow = frame.readyRow;

    // The result variable carries function values back: clear it. (A
    // run on its caller's value marks it empty until it is looked at; a
    // run of its own starts with nothing pending.)
    // (A run on its caller's value leaves the count of the handler's
    // runs as its caller's raised it: only whether it is 0 is asked.)
    int status = KXstatusdone;
    if constexpr (kBare)
        assert(depth != 0);
    else
        depth++;
    if constexpr (kBare) {
        assert(w.sharedRun != 0);
        KXpendingresult.state = KXpendingempty;
    } else {
        KXpendingresult.state = KXpendingnone;
        if (KXresult != nullptr)
            KXresult->value.FreeInline();
    }

    // Locals, from the last declaration to the first (no script runs
    // while they are made). (Without locals the call never uses its
    // inline array: a local declared while it runs gets an array of its
    // own.)
    if (KX_UNLIKELY(localCount > 0) && KX_UNLIKELY(!KXHandlerLocalsMake(this, state))) {
        if constexpr (kBare)
            KXPendingResultSettle();
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddName(KXerrorhandlerstatement, firstLine, 1, name);
        status = KXstatuserror;
    } else {
        // The statements. While the attention word stays down no debugger
        // steps, no deferred work waits and no exit to the top is asked:
        // the statements then run with one test after each. Once it is
        // raised, the rest of the call asks each part in turn.
        bool attended = KXAttentionRaised();
        KXStatement *s = statements;
        if (KX_UNLIKELY(attended)) {
            if (KXDebuggerIsActive() && statements != nullptr)
                KXDebugStep(w, statements->line, statements->column);
            if (KXexitall != 0)
                s = nullptr;
        }
        for (; s != nullptr; s = s->next) {
            if (KX_LIKELY(!attended)) {
                // (KXStatementStep without its tests: the debugger is not
                // awake before the statement.)
                w.debugLine = s->line;
                status = s->Exec(w);
                if (KX_UNLIKELY(KXAttentionRaised())) {
                    attended = true;
                    if (KXpendingwork != 0)
                        KXDeferredWorkRun(UINT32_MAX);
                }
            } else if (!KXStatementStep(w, s, &status)) {
                break;
            }
            // (A function's return, the most common ending, is told first.)
            if (status == KXstatusreturn) {
                status = KXstatusdone;
                break;
            }
            if (status == KXstatusdone) {
                if (KX_UNLIKELY(attended) && KXexitall != 0)
                    break;
                continue;
            }
            if (status == KXstatusexithandler || status == KXstatusexitswitch) {
                status = KXstatusdone;
                if constexpr (kBare)
                    KXPendingResultSettle();
                break;
            }
            if (KX_UNLIKELY(status == KXstatuserror || status == KXstatusnextrepeat || status == KXstatusexitrepeat)) {
                // (Through a copy: the status itself then stays in a
                // register for the statements that run without a fault.)
                int retried = status;
                const bool again = KXHandlerStatementRetried(w, s, name, &retried);
                status = retried;
                // (The debugger may have run: the rest asks every part.)
                attended = true;
                if (again && KXexitall == 0)
                    continue;
                break;
            }
            if constexpr (kBare)
                KXPendingResultSettle();
            break;  // pass, pass to the top and the rest end the handler as they are
        }
        // Only a run on its caller's value that ended by its own return
        // leaves the value it returned pending: its caller finds it in the
        // working value. Any other ending answers what the result variable
        // holds.
        if constexpr (kBare) {
            if (s == nullptr || KX_UNLIKELY(attended))
                KXPendingResultSettle();
        }
        if (KX_UNLIKELY(attended)) {
            if (KXexitall != 0 && status != KXstatuserror)
                status = KXstatusdone;
            // The debugger sees the handler's last line before it returns.
            if (KXexitall == 0 && KXDebuggerIsActive())
                KXDebugStep(w, lastLine, 1);
        }
    }
    if constexpr (!kBare)
        depth--;

    // Free the call's variables and what was declared while it ran. (The
    // usual ending is written out apart: the caller's tests of the status
    // then fold away on its way.)
    if (KX_LIKELY(status == KXstatusdone)) {
        EndFrameRun<kBare>(frame, readyRow, state, outer);
        return KXstatusdone;
    }
    EndFrameRun<kBare>(frame, readyRow, state, outer);
    if (status == KXstatuspass)
        KXhandlerpassed = 1;
    return status;
}

// The end of a handler's run that answered status: the running depths
// raised for it lowered, and a failure added for the object holding it.
[[gnu::always_inline]] inline int KXHandlerRunEnd(int status, KXObject *me, KXObject *other, KXObject *holder,
                                                  bool raisedMe, bool raisedOther)
{
    // (The usual ending told apart, as the run's own.)
    if (KX_LIKELY(status == KXstatusdone)) {
        if (raisedMe)
            me->handlerDepth--;
        if (raisedOther)
            other->handlerDepth--;
        return KXstatusdone;
    }
    if (KX_UNLIKELY(status == KXstatuserror))
        KXHandlerFailureAdd(holder);
    if (raisedMe)
        me->handlerDepth--;
    if (raisedOther)
        other->handlerDepth--;
    return status;
}

// The body of KXHandler::Run; reportsOff: the caller knows that message
// reports are off (it asked, and no script has run since). With kShared,
// the handler runs on the frame on callerValue (its caller's working
// value, of the same handler and object) instead of a value of its own;
// the caller's debug line is kept.
template <bool kShared = false>
[[gnu::always_inline]] inline int KXHandlerRunInline(KXHandler *handler, KXObject *me, KXObject *holder,
                                                     KXParentScriptUse *use, KXParameter *parameters,
                                                     KXCallFrame *frame, bool reportsOff = false,
                                                     KXWorkValue *callerValue = nullptr)
{
    if (KXRecursionLimitReached()) {
        // (A ready row is given back by the call that reserved it.)
        if (frame != nullptr && !frame->readyRow)
            handler->ReleaseFrame(*frame, frame->slotCount);
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->Add(KXerrorrecursionlimit, 0, 0);
        KXerrorobject = me;
        return KXstatuserror;
    }
    if (KX_UNLIKELY(!reportsOff && KXmessagemessages != 0))
        me->ReportMessageHandled(handler->GetKind(), handler->GetName(), true);
    // The depth counts up to 255 and stays there for deeper calls, which
    // then leave it alone: it never wraps to 0 while handlers run, so the
    // compiled script is never freed under a running handler. (Only
    // whether it is 0 is ever asked: a run on its caller's value, of the
    // caller's own object, leaves it as the caller's run raised it.)
    if constexpr (kShared) {
        assert(frame != nullptr && callerValue->handler == handler && callerValue->object == me && holder == me &&
               use == nullptr && callerValue->parentScriptUse == nullptr && me->handlerDepth != 0);
        const uint16_t debugLine = callerValue->debugLine;
        const int status = handler->ExecFrame<true>(*callerValue, *frame);
        callerValue->debugLine = debugLine;
        return KXHandlerRunEnd(status, me, nullptr, holder, false, false);
    } else {
        KXObject *other = holder != me ? holder : nullptr;
        const bool raisedMe = KXHandlerDepthRaise(me);
        const bool raisedOther = other != nullptr && KXHandlerDepthRaise(other);
        (void)callerValue;
        KXWorkValue w(me, holder->handlers, handler);
        w.parentScriptUse = use;
        const int status = frame != nullptr ? handler->ExecFrame(w, *frame) : handler->Exec(w, parameters);
        return KXHandlerRunEnd(status, me, other, holder, raisedMe, raisedOther);
    }
}

#endif
