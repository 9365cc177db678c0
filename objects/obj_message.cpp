#include "objects/obj_message.h"

#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <new>

int KXFrontScriptsHandle(uint8_t, KXName *, KXParameter *)
{
    // No object can be inserted into the front scripts yet.
    return KXstatusnothandled;
}

// Combines the answers of two stations: once one passed, a later "not
// handled" still answers pass.
static int KXStatusAfterPass(int before, int after)
{
    return before == KXstatuspass && after == KXstatusnothandled ? KXstatuspass : after;
}

int KXObject::HandleMessage(uint8_t kind, KXName *message, KXParameter *parameters, KXObject *passing)
{
    int status = HandleOwnMessage(kind, message, parameters);
    if (passing != nullptr && (status == KXstatuspass || status == KXstatusnothandled) && owner != nullptr)
        status = KXStatusAfterPass(status, owner->HandleMessage(kind, message, parameters, this));
    if (status == KXstatuserror && KXerrorobject == nullptr)
        KXerrorobject = this;
    return status;
}

int KXObject::HandleOwnMessage(uint8_t kind, KXName *message, KXParameter *parameters)
{
    ParseScript(true, false);
    if (handlers == nullptr)
        return KXstatusnothandled;
    KXHandler *handler;
    if (handlers->FindHandler(kind, message, &handler) != 1 || handler->IsPrivate())
        return KXstatusnothandled;
    return ExecuteHandler(handler, parameters);
}

int KXObject::ExecuteHandler(KXHandler *handler, KXParameter *parameters)
{
    if (KXRecursionLimitReached()) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->Add(KXerrorrecursionlimit, 0, 0);
        KXerrorobject = this;
        return KXstatuserror;
    }
    // The depth counts up to 255 and stays there for deeper calls, which
    // then leave it alone: it never wraps to 0 while handlers run, so the
    // object is never taken for idle.
    bool counted = handlerDepth < 255;
    if (counted)
        handlerDepth++;
    if (handlerDepth == 255)
        KXfreescriptsonclose = 0;
    KXWorkValue w(this, handlers, handler);
    int status = handler->Exec(w, parameters);
    if (status == KXstatuserror && KXexecutionerrors != nullptr) {
        KXWorkValue id(this, handlers, handler);
        if (GetNameProperty(KXpropertylongid, id, 0))
            KXexecutionerrors->AddText(KXerrorhandlerfailed, 0, 0, id.GetText());
        else
            KXexecutionerrors->Add(KXerrorhandlerfailed, 0, 0);
    }
    if (counted)
        handlerDepth--;
    return status;
}

// Whether the script answers the message: a non-private command handler,
// or a before or after handler of the name.
static bool KXHandlerListHasMessage(KXName *message, KXHandlerList *list)
{
    KXHandler *handler;
    if (list->FindHandler(KXhandlermessage, message, &handler) == 1 && !handler->IsPrivate())
        return true;
    return list->FindHandler(KXhandlerbefore, message, &handler) == 1 ||
           list->FindHandler(KXhandlerafter, message, &handler) == 1;
}

bool KXObject::ParseScript(bool report, bool force)
{
    if (!force && (scriptFlags & KXscriptfailed) != 0)
        return false;
    if (script == nullptr || owner == nullptr) {
        scriptFlags = 0;
        return true;
    }
    if (!force && handlers != nullptr)
        return true;
    scriptFlags = 0;
    delete handlers;
    handlers = new (std::nothrow) KXHandlerList;
    if (handlers == nullptr || !handlers->Parse(this, script)) {
        scriptFlags = KXscriptfailed;
        if (report && KXparseerrors != nullptr) {
            KXWorkValue id;
            if (GetNameProperty(KXpropertylongid, id, 0))
                KXparseerrors->AddText(KXerrorscriptobject, 0, 0, id.GetText());
            // The report goes out as "scriptParsingError" once sending does.
            KXparseerrors->Clear();
        }
        delete handlers;
        handlers = nullptr;
        return false;
    }
    struct {
        KXName *name;
        uint8_t bit;
    } const watched[] = {
        {KXnameidle, KXscripthandlesidle},
        {KXnamemousewithin, KXscripthandlesmousewithin},
        {KXnamemousestilldown, KXscripthandlesmousestilldown},
        {KXnamepreopencontrol, KXscripthandlespreopencontrol},
        {KXnameopencontrol, KXscripthandlesopencontrol},
        {KXnameclosecontrol, KXscripthandlesclosecontrol},
        {KXnameresizecontrol, KXscripthandlesresizecontrol},
    };
    for (const auto &entry : watched) {
        if (entry.name != nullptr && KXHandlerListHasMessage(entry.name, handlers))
            scriptFlags |= entry.bit;
    }
    return true;
}

KXHandler *KXObject::FindHandler(uint8_t kind, const KXName *message)
{
    ParseScript(false, false);
    KXHandler *handler;
    if (handlers == nullptr || handlers->FindHandler(kind, message, &handler) != 1)
        return nullptr;
    return handler;
}

bool KXObject::HasHandler(uint8_t kind, const KXName *message)
{
    return FindHandler(kind, message) != nullptr;
}

void KXObject::HandleTimer(KXName *message, KXParameter *parameters)
{
    // "idle" reaches only an open object whose script answers it.
    if (message == KXnameidle && (openCount == 0 || (scriptFlags & KXscripthandlesidle) == 0))
        return;
    KXhandlerpassed = 0;
    if (KXlockmessages != 0 || KXexitall != 0 || GetState(KXobjectstatemessagesoff) || owner == nullptr)
        return;
    int status = KXFrontScriptsHandle(KXcallcommand, message, parameters);
    if (status == KXstatuspass || status == KXstatusnothandled)
        status = KXStatusAfterPass(status, HandleMessage(KXcallcommand, message, parameters, this));
    // A message that no handler answered ends here: it is never run as a
    // statement made of its name and parameters, which would let whoever
    // queued it run any command.
    (void)status;
}
