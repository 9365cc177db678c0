/*
 * Lets native code reach the script that is calling it, by finding a variable by name or by
 * running or evaluating text. Both work on the current execution context and give null or false
 * when there is none.
 */
#include "services/svc_externalcontext.h"

#include "foundation/fnd_names.h"
#include "objects/obj_object.h"
#include "script/scr_execute.h"
#include "script/scr_handler.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

KXWorkValue *KXExternalCallerContext()
{
    return KXexecutioncontexts.current;
}

KXVariable *KXExternalVariableFind(const char *text)
{
    KXWorkValue *context = KXExternalCallerContext();
    KXName *name;
    if (context == nullptr || text == nullptr || !KXNameCreate(text, &name))
        return nullptr;
    KXVariableRef *reference = nullptr;
    bool found = context->handler != nullptr && context->handler->FindVariable(name, &reference) == KXlookupfound;
    // The handler's own variables come first and hide those of the handler list. The old reference
    // is deleted before its pointer is reused.
    if (!found && context->handlerList != nullptr) {
        delete reference;
        reference = nullptr;
        found = context->handlerList->FindVariable(name, false, &reference) == KXlookupfound;
    }
    KXNameRelease(name);
    KXVariable *variable = found && reference != nullptr ? reference->Resolve(*context) : nullptr;
    delete reference;
    return variable;
}

bool KXExternalContextRun(const KXStringRef &text, bool evaluate, KXWorkValue &out)
{
    KXWorkValue *context = KXExternalCallerContext();
    if (context == nullptr || context->object == nullptr)
        return false;
    // Text compiled while a running call is selected finds that call's
    // variables, as the debugger's evaluations do.
    KXExecutionContexts &contexts = KXexecutioncontexts;
    uint16_t previous = contexts.selected;
    // Searches from the newest entry down; a count of 3 visits 2, 1, 0. If the context is not
    // found, the selection stays as it was.
    for (uint16_t i = contexts.count; i-- > 0;) {
        if (contexts.entries[i] == context) {
            contexts.selected = i;
            break;
        }
    }
    bool ok = evaluate ? context->object->EvalText(text, out) : context->object->ExecuteScriptText(text);
    contexts.selected = previous;
    return ok;
}
