#include "script/scr_execute.h"

#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "script/scr_handlerrun.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cassert>
#include <new>

uint16_t KXtrydepth = 0;
uint8_t KXhandlerpassed = 0;
KXExecutionContexts KXexecutioncontexts = {{}, 0, KXExecutionContexts::kNone, nullptr};
KXDebuggerHooks KXdebuggerhooks = {nullptr, nullptr, nullptr, nullptr};

// The debugger's report of a variable names the running handler.
static const KXName *KXRunningHandlerName(const KXHandler *handler)
{
    return handler->GetName();
}

static const bool KXhandlernameserviceinstalled = [] {
    KXvariableservices.handlerName = KXRunningHandlerName;
    return true;
}();

bool KXDebuggerTakesErrors()
{
    return KXtrydepth == 0 && KXlockerrordialogs == 0 && KXDebuggerIsActive();
}

void KXDebugStep(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // (The debugger may show the result.)
    KXPendingResultSettle();
    if (KXdebuggerhooks.step != nullptr)
        KXdebuggerhooks.step(w, line, column);
}

bool KXDebugReportError(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code)
{
    KXPendingResultSettle();
    return KXdebuggerhooks.reportError != nullptr && KXdebuggerhooks.reportError(w, line, column, code);
}

// ---- running a handler ---------------------------------------------------------

bool KXHandlerStatementRetried(KXWorkValue &w, KXStatement *s, KXName *name, int *status)
{
    // (A failure ends the runs on a caller's value that were under way:
    // what they left is the result from now on.)
    KXPendingResultSettle();
    if (KXDebuggerTakesErrors()) {
        while (KXDebugReportError(w, s->line, s->column, KXerrorhandlerstatement) &&
               KXdebuggerhooks.tracing != nullptr && KXdebuggerhooks.tracing()) {
            *status = s->Exec(w);
            if (*status == KXstatusdone)
                return true;
        }
    }
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddName(KXerrorhandlerstatement, s->line, s->column, name);
    *status = KXexitall != 0 ? KXstatusdone : KXstatuserror;
    return false;
}

namespace {

// The locals of a call that takes no row: variables of its own, in the
// state's inline array when they fit.
[[gnu::noinline]] bool KXHandlerLocalsMakeOwn(KXHandler *handler, KXRunningState &state)
{
    const uint16_t count = handler->localCount;
    assert(count > 0);
    // (The row stands for the call's own array: it is not freed with it.)
    KXVariable **row = handler->ReserveLocalRow();
    if (row != nullptr) {
        state.locals = state.localsInline = row;
        return true;
    }
    state.locals = count <= kKXInlineLocals ? state.localsInline : new (std::nothrow) KXVariable *[count];
    if (state.locals == nullptr)
        return false;
    for (uint16_t i = 0; i < count; i++)
        state.locals[i] = nullptr;
    for (uint16_t i = count; i > 0; i--) {
        state.locals[i - 1] = KXLocalVariableMake(handler->locals[i - 1]);
        if (state.locals[i - 1] == nullptr)
            return false;
    }
    return true;
}

[[gnu::noinline]] void KXHandlerLocalsFreeOwn(KXHandler *handler, KXRunningState &state)
{
    for (uint16_t i = 0; i < handler->localCount; i++)
        delete state.locals[i];
    if (state.locals != state.localsInline)
        delete[] state.locals;
}

}  // namespace

// (The usual calls take a row ready and give it back, without calls of
// their own.)
bool KXHandlerLocalsMake(KXHandler *handler, KXRunningState &state)
{
    if (KX_LIKELY(handler->LocalRowReady())) {
        state.locals = state.localsInline = handler->localRows[handler->localRowsUsed++];
        return true;
    }
    return KXHandlerLocalsMakeOwn(handler, state);
}

void KXHandlerLocalsFree(KXHandler *handler, KXRunningState &state)
{
    if (KX_LIKELY(handler->RunsOnLocalRow(state))) {
        handler->ReleaseLocalRow(state);
        return;
    }
    KXHandlerLocalsFreeOwn(handler, state);
}

// Sets a local's variable as its call starts: its initial value's text,
// or its own name marked as not yet assigned; false when memory runs out.
// The row of a level of a handler's running calls, made (its variables
// none yet) the first time the level is reached, with the rows themselves;
// null when memory runs out.
static KXVariable **KXRowOfLevel(KXVariable ***&rows, uint16_t level, uint32_t width)
{
    assert(level < KXHandler::kReadyRows);
    if (rows == nullptr) {
        rows = new (std::nothrow) KXVariable **[KXHandler::kReadyRows]();
        if (rows == nullptr)
            return nullptr;
    }
    KXVariable **row = rows[level];
    if (row == nullptr)
        row = rows[level] = new (std::nothrow) KXVariable *[width]();
    return row;
}

// A row whose variables are all made is taken: the rows from the first up
// to it are whole.
static void KXRowTaken(uint16_t *made, uint16_t *used, uint16_t level)
{
    if (*made == level)
        *made = uint16_t(level + 1);
    ++*used;
}

static bool KXLocalVariableSet(KXVariable *variable, const KXLocalDeclaration &declaration)
{
    if (declaration.initialValue != nullptr) {
        variable->flags = 0;
        return variable->AssignText(KXNameGetStringRef(declaration.initialValue));
    }
    variable->AssignNameText(variable->name);
    variable->flags = KXvariablenametext;
    return true;
}

KXVariable **KXHandler::MakeLocalRow()
{
    const uint16_t level = localRowsUsed;
    if (level >= kReadyRows || declarationMarks != nullptr || localCount == 0)
        return nullptr;
    if (localRows == nullptr)
        localRowWidth = localCount;
    // (Declarations made while a call runs are forgotten when it ends:
    // with none pending, the handler has the locals it was compiled with.)
    if (localCount != localRowWidth)
        return nullptr;
    KXVariable **row = KXRowOfLevel(localRows, level, localRowWidth);
    if (row == nullptr)
        return nullptr;
    for (uint16_t index = 0; index < localRowWidth; index++) {
        if (row[index] != nullptr)
            continue;
        // (The name is borrowed from the declaration, which the handler
        // keeps as long as its rows.)
        KXVariable *variable = new (std::nothrow) KXVariable;
        if (variable == nullptr)
            return nullptr;
        variable->name = locals[index].name;
        row[index] = variable;
        if (!KXLocalVariableSet(variable, locals[index])) {
            ResetLocalVariable(level, index);
            return nullptr;
        }
    }
    KXRowTaken(&localRowsMade, &localRowsUsed, level);
    return row;
}

bool KXHandler::ResetLocalVariable(uint16_t level, uint16_t index)
{
    KXVariable *variable = localRows[level][index];
    // (Nothing links a local, marks it otherwise or gives it a callback;
    // sanitized builds free every variable of a row given back, so that
    // stale uses are caught.)
    if (!kReadyRowsFreed && variable->next == nullptr && variable->callback == nullptr &&
        (variable->flags & ~KXvariablenametext) == 0 && KXLocalVariableSet(variable, locals[index]))
        return true;
    variable->name = nullptr;
    delete variable;
    localRows[level][index] = nullptr;
    if (localRowsMade > level)
        localRowsMade = level;
    return false;
}

void KXHandler::ResetLocalRowFrom(uint16_t level, uint16_t index)
{
    for (; index < localRowWidth; index++)
        ResetLocalVariable(level, index);
}

void KXHandler::ReleaseLocalRowDeclaredOn(KXRunningState &state, uint16_t level)
{
    for (uint16_t index = localRowWidth; index < localCount; index++)
        delete state.locals[index];
    delete[] state.locals;
    ResetLocalRowFrom(level, 0);
}

void KXHandler::ReleaseLocalRow(KXRunningState &state)
{
    assert(RunsOnLocalRow(state) && localCount >= localRowWidth);
    const uint16_t level = --localRowsUsed;
    KXVariable **row = localRows[level];
    // The locals the call declared while it ran are its own (they grew
    // its array past the row).
    if (KX_UNLIKELY(state.locals != row)) {
        ReleaseLocalRowDeclaredOn(state, level);
        return;
    }
    for (uint16_t index = 0; index < localRowWidth; index++) {
        // The usual local holds no memory (a number, its name, empty text)
        // and starts as its name or as empty: set where it lies. (Any
        // other ends the loop: the rest go the general way.)
        KXVariable *variable = row[index];
        const KXLocalDeclaration &declaration = locals[index];
        if (KX_UNLIKELY(kReadyRowsFreed || !variable->value.HoldsNoMemory() ||
                        (variable->flags & ~KXvariablenametext) != 0 ||
                        (declaration.initialValue != nullptr && declaration.initialValue->length != 0))) {
            ResetLocalRowFrom(level, index);
            return;
        }
        assert(variable->next == nullptr && variable->callback == nullptr && variable->name == declaration.name);
        const bool named = declaration.initialValue == nullptr;
        variable->value.ReplaceWithStaticText(KXNameGetStringRef(named ? declaration.name : declaration.initialValue));
        variable->flags = named ? KXvariablenametext : 0;
    }
}

void KXHandlerDeclarationsDrop(KXHandler *handler, uint16_t localCount, uint16_t constantCount)
{
    while (handler->localCount > localCount) {
        handler->localCount--;
        KXNameRelease(handler->locals[handler->localCount].name);
        if (handler->locals[handler->localCount].initialValue != nullptr)
            KXNameRelease(handler->locals[handler->localCount].initialValue);
    }
    while (handler->constantCount > constantCount) {
        handler->constantCount--;
        KXNameRelease(handler->constants[handler->constantCount].name);
        KXNameRelease(handler->constants[handler->constantCount].value);
    }
}

void KXHandler::DropDeclarationsOf(const KXRunningState &state)
{
    DeclarationMark *mark = declarationMarks;
    // (Only the innermost call declares, and it ends first.)
    if (mark == nullptr || mark->state != &state)
        return;
    declarationMarks = mark->outer;
    KXHandlerDeclarationsDrop(this, mark->localCount, mark->constantCount);
    delete mark;
}

// A local's variable: its initial value's text, or its own name marked as
// not yet assigned.
KXVariable *KXLocalVariableMake(const KXLocalDeclaration &declaration)
{
    KXVariable *variable;
    if (!KXVariableCreateWithName(declaration.name, &variable))
        return nullptr;
    if (declaration.initialValue != nullptr) {
        if (!variable->AssignText(KXNameGetStringRef(declaration.initialValue))) {
            delete variable;
            return nullptr;
        }
    } else {
        variable->AssignNameText(variable->name);
        variable->flags |= KXvariablenametext;
    }
    return variable;
}


KXVariable *KXHandler::PopSpareParameter()
{
    KXVariable *variable = spareParameters;
    if (variable != nullptr) {
        spareParameters = variable->next;
        spareParameterCount--;
        variable->next = nullptr;
    }
    return variable;
}

// The variable borrows its name, the handler's declared one or the empty
// name past the declared ones: the handler outlives its running call (a
// script is not replaced while one of its handlers runs), and the name is
// dropped again before the variable is kept or freed.
KXVariable *KXHandler::NewParameterVariable(const KXName *slotName)
{
    KXVariable *variable = PopSpareParameter();
    if (variable == nullptr) {
        variable = new (std::nothrow) KXVariable;
        if (variable == nullptr)
            return nullptr;
    }
    variable->name = const_cast<KXName *>(slotName != nullptr ? slotName : KXNameEmpty());
    return variable;
}

KXVariable *KXHandler::StoreParameterVariable(KXVariable *variable, KXWorkValue &w)
{
    if (!variable->value.Store(w)) {
        GiveBackParameterVariable(variable);
        return nullptr;
    }
    variable->NotifyChanged(w, true);
    return variable;
}

KXVariable *KXHandler::BindNumber(uint32_t slot, double number, KXWorkValue &w)
{
    KXVariable *variable = NewParameterVariable(SlotName(slot));
    if (variable == nullptr)
        return nullptr;
    variable->value.AssignNumber(number);
    variable->NotifyChanged(w, true);
    return variable;
}

KXVariable *KXHandler::BindValue(uint32_t slot, KXWorkValue &w)
{
    KXVariable *variable = NewParameterVariable(SlotName(slot));
    return variable != nullptr ? StoreParameterVariable(variable, w) : nullptr;
}

inline KXVariable *KXHandler::TakeParameterVariable(const KXName *slotName, KXParameter *actual, KXWorkValue &w)
{
    // Most calls pass numbers, and find spares from the calls before.
    if (spareParameters == nullptr || actual == nullptr || actual->GetBoundVariable() != nullptr ||
        actual->ownValue.GetKind() != KXvaluenumber)
        return MakeParameterVariable(slotName, actual, w);
    KXVariable *variable = NewParameterVariable(slotName);
    variable->value.AssignNumber(actual->ownValue.GetStoredNumber());
    variable->NotifyChanged(w, true);
    return variable;
}

KXVariable *KXHandler::MakeParameterVariable(const KXName *slotName, KXParameter *actual, KXWorkValue &w)
{
    KXVariable *variable = NewParameterVariable(slotName);
    if (variable == nullptr)
        return nullptr;
    if (actual == nullptr) {
        // A spare holds nothing, or a number.
        if (!variable->value.IsUndefined())
            variable->value.Free();
        return variable;
    }
    actual->FetchValue(w);
    return StoreParameterVariable(variable, w);
}

void KXHandler::GiveBackParameterVariable(KXVariable *variable)
{
    variable->name = nullptr;
#ifndef KX_SANITIZE
    // (Sanitized builds free every variable, so that stale uses are caught.)
    if (spareParameterCount < kSpareParameters && variable->flags == 0 && variable->callback == nullptr) {
        const uint8_t kind = variable->value.GetKind();
        if ((kind != KXvalueundefined && kind != KXvaluenumber) || !variable->value.HoldsNoMemory())
            variable->value.Free();
        variable->next = spareParameters;
        spareParameters = variable;
        spareParameterCount++;
        return;
    }
#endif
    delete variable;
}

int KXHandler::Run(KXObject *me, KXObject *holder, KXParentScriptUse *use, KXParameter *parameters,
                   KXCallFrame *frame)
{
    return KXHandlerRunInline(this, me, holder, use, parameters, frame);
}

int KXHandler::Exec(KXWorkValue &w, KXParameter *first)
{
    // Count the actual parameters; a key handler without a key
    // parameter does not bind the key.
    uint32_t actualCount = 0;
    for (KXParameter *p = first; p != nullptr; p = p->next)
        actualCount++;
    KXParameter *binding = first;
    if (keyFlag != 0 && keyParameter == 0 && binding != nullptr)
        binding = binding->next;
    uint32_t slotCount = actualCount > formalCount ? actualCount : formalCount;

    KXCallFrame frame;
    frame.slotCount = slotCount;
    frame.actualCount = actualCount;
    frame.slots = frame.inlineSlots;
    KXVariable **slots = frame.slots;
    if (slotCount > KXCallFrame::kInlineSlots) {
        slots = frame.slots = new (std::nothrow) KXVariable *[slotCount];
        if (slots == nullptr) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddName(KXerrorhandlerparameters, uint16_t(firstLine - 1), 1, name);
            return KXstatuserror;
        }
    }
    // Binding, slot by slot.
    auto byReference = [this](uint32_t i) {
        return i < formalCount && (formals[i].flags & KXparameterbyreference) != 0;
    };
    uint32_t made = 0;
    bool failed = false;
    for (; made < slotCount; made++) {
        const KXName *slotName = made < formalCount ? formals[made].name : nullptr;
        KXVariable *variable = nullptr;
        if (binding != nullptr) {
            if (byReference(made)) {
                variable = binding->GetBoundVariable();
            } else {
                variable = TakeParameterVariable(slotName, binding, w);
            }
            binding = binding->next;
        } else if (!byReference(made)) {
            variable = TakeParameterVariable(slotName, nullptr, w);
        }
        if (variable == nullptr) {
            failed = true;
            break;
        }
        slots[made] = variable;
    }
    if (failed) {
        ReleaseFrame(frame, made);
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddName(KXerrorhandlerparameters, uint16_t(firstLine - 1), 1, name);
        return KXstatuserror;
    }
    return ExecFrame(w, frame);
}

KXVariable **KXHandler::MakeReadyRow(uint32_t count, uint32_t slotCount)
{
    assert(count <= slotCount && slotCount <= KXCallFrame::kInlineSlots);
    const uint16_t level = readyRowsUsed;
    if (level >= kReadyRows)
        return nullptr;
    KXVariable **row = KXRowOfLevel(readyRows, level, KXCallFrame::kInlineSlots);
    if (row == nullptr)
        return nullptr;
    for (uint32_t slot = 0; slot < KXCallFrame::kInlineSlots; slot++) {
        KXVariable *variable = row[slot];
        if (variable == nullptr) {
            // (Named as NewParameterVariable names them, the name borrowed.)
            variable = row[slot] = new (std::nothrow) KXVariable;
            if (variable == nullptr)
                return nullptr;
            variable->name = const_cast<KXName *>(slot < formalCount ? formals[slot].name : KXNameEmpty());
        } else if (slot >= count && slot < slotCount && !variable->value.IsUndefined()) {
            variable->value.Free();
        }
    }
    KXRowTaken(&readyRowsMade, &readyRowsUsed, level);
    return row;
}

void KXHandler::ResetReadyVariable(uint16_t level, uint32_t slot)
{
    KXVariable *variable = readyRows[level][slot];
    // (Nothing marks a parameter variable or gives it a callback.)
    assert(variable->flags == 0 && variable->callback == nullptr);
    if (kReadyRowsFreed) {
        variable->name = nullptr;
        delete variable;
        readyRows[level][slot] = nullptr;
        if (readyRowsMade > level)
            readyRowsMade = level;
        return;
    }
    variable->value.Free();
}

void KXHandler::ReleaseFrame(KXCallFrame &frame, uint32_t made)
{
    if (frame.readyRow)
        return;
    for (uint32_t i = 0; i < made; i++) {
        if (i >= formalCount || (formals[i].flags & KXparameterbyreference) == 0)
            GiveBackParameterVariable(frame.slots[i]);
    }
    if (frame.slots != frame.inlineSlots)
        delete[] frame.slots;
}

int KXHandler::GetParam(uint32_t index, KXWorkValue &w)
{
    if (index == 0) {
        w.SetName(name);
        return 1;
    }
    if (index > running->parameterCount) {
        w.SetStaticString(KXemptytext);
        w.number = 0;
        w.form = KXformtextnumber;
        return 1;
    }
    KXVariable *variable = running->parameters != nullptr ? running->parameters[index - 1] : nullptr;
    if (variable == nullptr) {
        KXExecutionErrorAdd(KXerrorhandlerparameters, 0, 0);
        return 0;
    }
    variable->value.Fetch(w, false);
    return 1;
}

KXVariable *KXHandler::FindItVariable()
{
    if (running->locals == nullptr)
        return nullptr;
    for (uint16_t i = 0; i < localCount; i++) {
        if (KXNameIsEqualToCString(locals[i].name, "it"))
            return running->locals[i];
    }
    return nullptr;
}

// Appends names joined by commas; first tells whether the group has none yet.
static bool KXNameGroupAppend(KXWorkValue &w, const KXName *name, bool *first)
{
    bool ok = w.Concat(KXNameGetStringRef(name), KXdelimitercomma, *first);
    *first = false;
    return ok;
}

bool KXHandler::ListVariables(KXWorkValue &w, bool withGlobals)
{
    w.Clear();
    bool first = true;
    for (uint16_t i = 0; i < formalCount; i++) {
        if (!KXNameGroupAppend(w, formals[i].name, &first))
            return false;
    }
    if (!w.AppendNewLine())
        return false;
    first = true;
    for (uint16_t i = 0; i < localCount; i++) {
        if (!KXNameGroupAppend(w, locals[i].name, &first))
            return false;
    }
    if (!w.AppendNewLine())
        return false;
    first = true;
    if (owner != nullptr) {
        for (KXVariable *v = owner->scriptLocals; v != nullptr; v = v->next) {
            if (!KXNameGroupAppend(w, v->name, &first))
                return false;
        }
    }
    if (!withGlobals)
        return true;
    if (!w.AppendNewLine())
        return false;
    first = true;
    for (uint16_t i = 0; i < globalCount; i++) {
        if (!KXNameGroupAppend(w, globals[i]->name, &first))
            return false;
    }
    if (owner == nullptr)
        return true;
    for (uint16_t i = 0; i < owner->globalCount; i++) {
        bool declaredHere = false;
        for (uint16_t j = 0; j < globalCount && !declaredHere; j++)
            declaredHere = globals[j] == owner->globals[i];
        if (!declaredHere && !KXNameGroupAppend(w, owner->globals[i]->name, &first))
            return false;
    }
    return true;
}

bool KXHandlerList::ListVariables(KXWorkValue &w)
{
    w.Clear();
    bool first = true;
    for (KXVariable *v = scriptLocals; v != nullptr; v = v->next) {
        if (!KXNameGroupAppend(w, v->name, &first))
            return false;
    }
    return true;
}

bool KXHandlerList::ListGlobals(KXWorkValue &w)
{
    w.Clear();
    bool first = true;
    for (uint16_t i = 0; i < globalCount; i++) {
        if (!KXNameGroupAppend(w, globals[i]->name, &first))
            return false;
    }
    return true;
}
