/*
 * Carries messages to script handlers and answers a status telling whether one took them. A send
 * saves the target, the default stack and the dynamic path, which nested sends share, asks the
 * front scripts, then climbs from the object through its owners. At a station the script is
 * compiled on demand, then the behaviors' before handlers, the object's own handler, the
 * behaviors' handlers and the after handlers get their turn. Errors gather in shared lists until a
 * report queues them as an "errorDialog" message, which comes back through the timer entry. Script
 * text is run by wrapping it in a temporary handler.
 */
#include "objects/obj_message.h"
#include "objects/obj_tool.h"

#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_handler.h"
#include "script/scr_keywords.h"
#include "script/scr_node.h"
#include "script/scr_parentscript.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// The object the running message was sent to. Whoever sets it saves the old value and puts it
// back, so a nested send does not disturb the outer one.
KXObject *KXtarget = nullptr;
// A message to an object in this window ends after the front scripts; the object's own path is not
// asked.
void *KXdebugwindow = nullptr;
// Held at 0 while ReportMessageHandled sends its own report, then put back.
uint8_t KXmessagemessages = 0;
// Head of a circular list, null when empty. An entry taken out is first only flagged and stays
// linked until a purge; the same holds for the back scripts.
KXInsertedScript *KXfrontscripts = nullptr;
KXInsertedScript *KXbackscripts = nullptr;

namespace {

// Combines the answers of two stations: once one passed, a later "not
// handled" still answers pass.
int KXStatusAfterPass(int before, int after)
{
    // "No handler" counts as "not handled" from here on. So pass then no handler gives pass, not
    // handled then pass gives pass, and pass then error gives error.
    if (after == KXstatusnohandler)
        after = KXstatusnothandled;
    return before == KXstatuspass && after == KXstatusnothandled ? KXstatuspass : after;
}

// The three statuses after which the next station is asked. Any other, an error included, ends the
// path.
bool KXStatusGoesOn(int status)
{
    return status == KXstatuspass || status == KXstatusnothandled || status == KXstatusnohandler;
}

// The idle function an external gave the object: stacks only.
static void (*ExternalIdleOf(KXObject *object))()
{
    // The type test must come first: only a stack has the field the cast reaches.
    return object->GetType() == KXobjecttypestack ? static_cast<KXStack *>(object)->externalIdle : nullptr;
}

// The tool in effect for the object; browse while no stack supplies one.
uint16_t KXToolFor(KXObject *object)
{
    // An object outside any stack is treated as if the browse tool were chosen, so the checks that
    // ask for browse still hold for it.
    KXStack *stack = object->GetStack();
    return stack != nullptr ? uint16_t(stack->GetTool(object)) : uint16_t(KXtoolbrowse);
}

// The object's long id as text; empty when it cannot be made.
std::string KXLongIdOf(KXObject *object)
{
    // GetProp answering 0 means the id could not be fetched. Callers get an empty string then and
    // must cope with it.
    KXWorkValue id;
    if (object->GetProp(0, KXpropertylongid, id, false) == 0)
        return std::string();
    // The bytes are copied because the reference points into a work value that ends with this
    // function.
    KXStringRef text = id.GetText();
    return std::string(text.data, text.length);
}

// Offers the message to the entries of a ring in ring order, skipping
// removed ones. Each entry handles it without passing to its owners.
int KXInsertedScriptsHandle(KXInsertedScript *ring, bool front, uint8_t kind, KXName *message,
                            KXParameter *parameters)
{
    // The walk below is a do loop that reads its entry before testing, so an empty ring has to be
    // answered here.
    if (ring == nullptr)
        return KXstatusnothandled;
    // Remembers a pass from any entry, since a later one may answer "not handled". Entries
    // answering pass, not handled, not handled make the ring answer pass.
    bool passed = false;
    KXInsertedScript *entry = ring;
    do {
        if (entry->removed == 0 && entry->object != nullptr) {
            // Saved anew for each entry and put back before the status is looked at, so the early
            // return leaves it as it was too. Only front scripts change it: on when there is a
            // path object, off otherwise.
            uint8_t dynamicPath = KXdynamicpathactive;
            if (front)
                KXdynamicpathactive = KXpathobject != nullptr ? 1 : 0;
            // The null last argument is what keeps HandleMessage from climbing to the entry's
            // owner.
            int status = entry->object->HandleMessage(kind, message, parameters, nullptr);
            KXdynamicpathactive = dynamicPath;
            if (!KXStatusGoesOn(status))
                return status;
            if (status == KXstatuspass)
                passed = true;
        }
        // Read only after the handler has run. That works when the handler removes a script, its
        // own included, because removal only flags the entry and its links stay good.
        entry = static_cast<KXInsertedScript *>(entry->Next());
    } while (entry != ring);
    return passed ? KXstatuspass : KXstatusnothandled;
}

// Deletes the flagged entries one at a time, searching again from the head after each, since
// unlinking may change the head and the deleted entry can't be stepped from. It ends when a whole
// round finds none or the ring is empty.
void KXInsertedScriptsPurgeRing(KXInsertedScript **ring)
{
    while (*ring != nullptr) {
        KXInsertedScript *removed = nullptr;
        KXInsertedScript *entry = *ring;
        do {
            if (entry->removed != 0) {
                removed = entry;
                break;
            }
            entry = static_cast<KXInsertedScript *>(entry->Next());
        } while (entry != *ring);
        if (removed == nullptr)
            return;
        removed->RemoveFrom(ring);
        delete removed;
    }
}

// Whether the name is a single built-in command word, the only text a
// queued message nobody answered may still run as.
bool KXMessageIsCommandWord(const KXName *message)
{
    // Gathers the name in lower case, so "Beep" is looked up as "beep". One character that is not
    // an ASCII letter or digit, such as a space or a quote, refuses the whole name.
    std::string word;
    for (uint32_t i = 0; i < message->length; i++) {
        // Taken as unsigned because isalnum is undefined for negative values, which a plain char
        // above 0x7F can have. The test below 0x80 refuses bytes that some locales count as
        // letters.
        unsigned char c = static_cast<unsigned char>(message->text[i]);
        if (!(std::isalnum(c) != 0 && c < 0x80))
            return false;
        word.push_back(char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    if (word.empty())
        return false;
    // Being in the table is not enough: the entry must also be of the command type, so other words
    // found in that row are refused.
    const KXKeywordEntry *entry = KXKeywordFind(KXrowcommand, word.c_str());
    return entry != nullptr && entry->type == KXtypecommand;
}

}  // namespace

// Adds an entry naming the object that holds the failed handler, or one without text when its long
// id can't be made. Does nothing before the error list exists.
void KXHandlerFailureAdd(KXObject *holder)
{
    if (KXexecutionerrors == nullptr)
        return;
    std::string id = KXLongIdOf(holder);
    if (!id.empty())
        KXexecutionerrors->AddText(KXerrorhandlerfailed, 0, 0, KXStringRef(id.data(), uint32_t(id.size())));
    else
        KXexecutionerrors->Add(KXerrorhandlerfailed, 0, 0);
}

// ---- inserted scripts ----------------------------------------------------------------

bool KXInsertedScriptsInsert(KXObject *object, KXInsertedScript **ring)
{
    // An object with a live entry is not added twice, and that counts as success. A flagged entry
    // is not brought back: the object gets a new one, and both stay in the ring until the purge.
    KXInsertedScript *entry = *ring;
    if (entry != nullptr) {
        do {
            if (entry->object == object && entry->removed == 0)
                return true;
            entry = static_cast<KXInsertedScript *>(entry->Next());
        } while (entry != *ring);
    }
    KXInsertedScript *made = new (std::nothrow) KXInsertedScript(object);
    if (made == nullptr)
        return false;
    made->PrependTo(ring);
    // A call that found its handler ready must now ask the front scripts.
    KXCallEpochAdvance();
    return true;
}

// Only flags the entry, because a ring walk may be standing on it; freeing is left to
// KXInsertedScriptsPurge. False means the object had no live entry in this ring.
bool KXInsertedScriptsMarkRemoved(KXObject *object, KXInsertedScript *ring)
{
    if (ring == nullptr)
        return false;
    KXInsertedScript *entry = ring;
    do {
        if (entry->object == object && entry->removed == 0) {
            entry->removed = 1;
            return true;
        }
        entry = static_cast<KXInsertedScript *>(entry->Next());
    } while (entry != ring);
    return false;
}

// Must not run while either ring is being walked: the walk reads the next link of an entry after
// its handler returns, and this deletes entries.
void KXInsertedScriptsPurge()
{
    KXInsertedScriptsPurgeRing(&KXbackscripts);
    KXInsertedScriptsPurgeRing(&KXfrontscripts);
}

// Frees the entries whether flagged or not and leaves both heads null. Like the purge, it must not
// run during a walk.
void KXInsertedScriptsFree()
{
    for (KXInsertedScript **ring : {&KXbackscripts, &KXfrontscripts}) {
        while (*ring != nullptr) {
            KXInsertedScript *entry = *ring;
            entry->RemoveFrom(ring);
            delete entry;
        }
    }
}

// As front scripts, the entries run with the dynamic path switched on when there is a path object.
int KXFrontScriptsHandle(uint8_t kind, KXName *message, KXParameter *parameters)
{
    return KXInsertedScriptsHandle(KXfrontscripts, true, kind, message, parameters);
}

// Unlike for front scripts, the dynamic path stays as the caller has it.
int KXBackScriptsHandle(uint8_t kind, KXName *message, KXParameter *parameters)
{
    return KXInsertedScriptsHandle(KXbackscripts, false, kind, message, parameters);
}

// A private message handler does not count, since a message sent from outside can't reach it.
// Before and after handlers count without that check. A null list has nothing.
bool KXHandlerListHasMessage(KXName *message, KXHandlerList *list)
{
    KXHandler *handler;
    if (list == nullptr)
        return false;
    if (list->FindHandler(KXhandlermessage, message, &handler) == 1 && !handler->IsPrivate())
        return true;
    return list->FindHandler(KXhandlerbefore, message, &handler) == 1 ||
           list->FindHandler(KXhandlerafter, message, &handler) == 1;
}

// The kind is the index, so the words must stay in the order of the handler kinds' numbers: 2
// gives "function", and 8 or more gives "undefined". The text is static and must not be freed.
const char *KXHandlerKindWord(uint8_t kind)
{
    static const char *const words[] = {"undefined", "message", "function", "getprop",
                                        "setprop",   "before",  "after",    "private"};
    return kind < 8 ? words[kind] : words[0];
}

// ---- sending ----------------------------------------------------------------------------

// Sends a message to an object along its path and restores the default
// stack, the target and the dynamic path afterwards; the caller reports
// errors. With keepChangedDefault a default stack changed by a handler
// stays.
static int KXObjectSend(KXObject *object, KXName *message, KXParameter *parameters, bool setDefault, bool quiet,
                        bool force, bool keepChangedDefault)
{
    // Locked messages, a disabled object in the browse tool and an object
    // without owner get nothing.
    if (KXlockmessages != 0 || KXexitall != 0 || object->GetState(KXobjectstatemessagesoff) ||
        object->owner == nullptr)
        return KXstatusnothandled;
    // Disabling silences an object only under the browse tool, so it can still be worked on with
    // the other tools. A quiet or forced send gets through in any case.
    if (object->GetFlag(KXobjectflagdisabled) && !quiet && !force && KXToolFor(object) == KXtoolbrowse)
        return KXstatusnothandled;
    // The display learns which window the message goes to; the object
    // becomes the default stack's and the target while it runs.
    void *window = object->GetStackWindow();
    if (KXdisplay != nullptr)
        KXdisplay->NotifyMessageTarget(KXWindowRef{0, reinterpret_cast<uintptr_t>(window)});
    KXStack *oldDefault = KXdefaultstack;
    KXObject *oldTarget = KXtarget;
    if (setDefault) {
        KXdefaultstack = object->GetStack();
        KXtarget = object;
    }
    // Taken after the default stack may have been set for this send, so that a difference at the
    // end can only come from a handler.
    KXStack *sendDefault = KXdefaultstack;
    uint8_t oldDynamicPath = KXdynamicpathactive;
    KXdynamicpathactive = 0;
    int status;
    if (KXAbortKeyPressed()) {
        // The user asked to interrupt.
        KXerrorobject = object;
        // Neither the front scripts nor the object are asked, but control still reaches the
        // restoring steps below.
        status = KXstatuserror;
    } else {
        // Front scripts first, then the object's own path (not while the
        // debugger's window is the target).
        KXAbortTimerSet(0.5);
        // Reset before any handler of this send runs, so a context selected earlier does not carry
        // over into it.
        KXexecutioncontexts.selected = KXExecutionContexts::kNone;
        status = KXFrontScriptsHandle(KXcallcommand, message, parameters);
        // Giving the object as the passing one makes the message climb to the owners. The two
        // results are combined, so a front script's pass is not lost when nobody after it handles
        // the message.
        if (KXStatusGoesOn(status) && (KXdebugwindow == nullptr || KXdebugwindow != window))
            status = KXStatusAfterPass(status, object->HandleMessage(KXcallcommand, message, parameters, object));
    }
    // Say the default was A and the send made it B. If a handler sets C, C stays when the caller
    // asked for that; if it leaves B, A comes back. Without keepChangedDefault A comes back in
    // both cases.
    if (!(keepChangedDefault && KXdefaultstack != sendDefault))
        KXdefaultstack = oldDefault;
    KXtarget = oldTarget;
    KXdynamicpathactive = oldDynamicPath;
    // Callers need to test only one value for a message nobody took.
    return status == KXstatusnohandler ? KXstatusnothandled : status;
}

int KXObject::SendMessage(KXName *message, KXParameter *parameters, bool setDefault, bool quiet, bool force)
{
    // A default stack changed by a handler outlives only a send that is both quiet and sets the
    // default; any other puts the old one back.
    int status = KXObjectSend(this, message, parameters, setDefault, quiet, force, quiet && setDefault);
    // An error nothing catches is reported, unless the caller sends quietly.
    if (status == KXstatuserror && KXerrorsuppression == 0 && KXtrydepth == 0) {
        if (!quiet)
            ReportScriptError();
        return KXstatuserror;
    }
    // Also reached by an error inside a try or under suppression, which is left for the
    // surrounding code to deal with. A send that is not quiet empties the result, so a caller that
    // needs the old one must keep it, as ReportMessageHandled does.
    if (!quiet && KXresult != nullptr)
        KXresult->Clear();
    return status;
}

// The fixed-argument forms restore the default stack whatever the
// handlers did.
static int KXObjectSendTexts(KXObject *object, KXName *message, const KXStringRef *texts, int count)
{
    // With a count of 0 a null chain is the right answer; with texts to pass it means the chain
    // could not be made, and nothing is sent.
    KXParameter *parameters = KXParametersFromTexts(texts, count);
    if (parameters == nullptr && count > 0)
        return KXstatuserror;
    KXStack *oldDefault = KXdefaultstack;
    int status = object->SendMessage(message, parameters, true, false, false);
    KXdefaultstack = oldDefault;
    // The chain belongs to this function and lives only as long as the send.
    KXParameter::DeleteChain(parameters);
    return status;
}

// The texts are passed on in argument order, here and in the longer forms. The send is not quiet,
// sets the default stack, and does not reach a disabled object under the browse tool.
int KXObject::SendMessageText1(KXName *message, const KXStringRef &a)
{
    const KXStringRef texts[] = {a};
    return KXObjectSendTexts(this, message, texts, 1);
}

int KXObject::SendMessageText2(KXName *message, const KXStringRef &a, const KXStringRef &b)
{
    const KXStringRef texts[] = {a, b};
    return KXObjectSendTexts(this, message, texts, 2);
}

int KXObject::SendMessageText3(KXName *message, const KXStringRef &a, const KXStringRef &b, const KXStringRef &c)
{
    const KXStringRef texts[] = {a, b, c};
    return KXObjectSendTexts(this, message, texts, 3);
}

int KXObject::SendMessageText4(KXName *message, const KXStringRef &a, const KXStringRef &b, const KXStringRef &c,
                               const KXStringRef &d)
{
    const KXStringRef texts[] = {a, b, c, d};
    return KXObjectSendTexts(this, message, texts, 4);
}

// The names are passed as their texts, so a handler sees ordinary strings.
int KXObject::SendMessageName1(KXName *message, const KXName *a)
{
    const KXStringRef texts[] = {KXNameGetStringRef(a)};
    return KXObjectSendTexts(this, message, texts, 1);
}

int KXObject::SendMessageName2(KXName *message, const KXName *a, const KXName *b)
{
    const KXStringRef texts[] = {KXNameGetStringRef(a), KXNameGetStringRef(b)};
    return KXObjectSendTexts(this, message, texts, 2);
}

static int KXObjectSendNumbers(KXObject *object, KXName *message, const int32_t *numbers, int count)
{
    KXParameter *first = nullptr;
    // Points at the place where the next parameter belongs: first the head, then the last one's
    // next field. The numbers 3 and 5 thus become a chain of 3, then 5, with no special case for
    // the first.
    KXParameter **link = &first;
    for (int i = 0; i < count; i++) {
        KXParameter *p = new (std::nothrow) KXParameter;
        KXWorkValue w;
        if (p != nullptr) {
            w.SetNumber(numbers[i]);
            if (!p->SetValue(w)) {
                delete p;
                p = nullptr;
            }
        }
        // Null after a failed allocation and after a failed store alike. The parameters already
        // linked are freed and nothing is sent, so no handler sees a shortened list.
        if (p == nullptr) {
            KXParameter::DeleteChain(first);
            return KXstatuserror;
        }
        *link = p;
        link = &p->next;
    }
    KXStack *oldDefault = KXdefaultstack;
    int status = object->SendMessage(message, first, true, false, false);
    KXdefaultstack = oldDefault;
    KXParameter::DeleteChain(first);
    return status;
}

int KXObject::SendMessageInt1(KXName *message, int32_t a)
{
    const int32_t numbers[] = {a};
    return KXObjectSendNumbers(this, message, numbers, 1);
}

int KXObject::SendMessageInt2(KXName *message, int32_t a, int32_t b)
{
    const int32_t numbers[] = {a, b};
    return KXObjectSendNumbers(this, message, numbers, 2);
}

int KXObject::SendMessageInt3(KXName *message, int32_t a, int32_t b, int32_t c)
{
    const int32_t numbers[] = {a, b, c};
    return KXObjectSendNumbers(this, message, numbers, 3);
}

int KXObject::SendMessageInt4(KXName *message, int32_t a, int32_t b, int32_t c, int32_t d)
{
    const int32_t numbers[] = {a, b, c, d};
    return KXObjectSendNumbers(this, message, numbers, 4);
}

int KXObject::SendIfHandled(uint8_t bit, KXName *message)
{
    // ParseScript has to come first, because compiling is what sets the flag bits. The behaviors
    // are looked through only while no handler has been found.
    bool handles = ParseScript(false, false) && (scriptFlags & bit) != 0;
    for (KXParentScriptUse *use = parentScript; use != nullptr && !handles; use = use->GetParentUse()) {
        KXObject *behavior = use->GetObject();
        if (behavior != nullptr && behavior->ParseScript(false, false) && (behavior->scriptFlags & bit) != 0)
            handles = true;
    }
    // Front scripts and owners are not asked either: with no handler in the object or its
    // behaviors, the message is not sent and counts as done.
    if (!handles)
        return KXstatusdone;
    return SendMessage(message, nullptr, true, false, false);
}

// Sends any kind of call, not just commands, without the tests of SendMessage: locked messages, a
// disabled object and the interrupt key do not stop it. Errors go back to the caller unreported,
// and the default stack and target are put back whatever the handlers did.
int KXObject::SendMessageDirect(uint8_t kind, KXName *message, KXParameter *parameters)
{
    KXStack *oldDefault = KXdefaultstack;
    KXObject *oldTarget = KXtarget;
    KXdefaultstack = GetStack();
    KXtarget = this;
    int status = KXFrontScriptsHandle(kind, message, parameters);
    if (KXStatusGoesOn(status))
        status = KXStatusAfterPass(status, HandleMessage(kind, message, parameters, this));
    KXdefaultstack = oldDefault;
    KXtarget = oldTarget;
    return status;
}

// ---- stations ----------------------------------------------------------------------------

int KXObject::HandleMessage(uint8_t kind, KXName *message, KXParameter *parameters, KXObject *passing)
{
    // One station of the path. Its owner is asked only if this one let the message go on and the
    // caller gave a passing object; the owner gets this object as its own passing one, so the
    // climb repeats until a station ends it or there is no owner.
    int status = HandleOwnMessage(kind, message, parameters);
    if (passing != nullptr && KXStatusGoesOn(status) && owner != nullptr)
        status = KXStatusAfterPass(status, owner->HandleMessage(kind, message, parameters, this));
    // The station that failed gets here before those that called it, so testing for null keeps the
    // innermost object as the one to blame.
    if (status == KXstatuserror && KXerrorobject == nullptr)
        KXerrorobject = this;
    return status;
}

namespace {

// A call whose own handler already ran by its route goes on along the
// path: the object's station then answers what the handler answered.
KXObject *KXownhandlerran = nullptr;
// Means something only while the object above it is set.
int KXownhandlerstatus = KXstatusnothandled;

}  // namespace

int KXObject::HandleCall(uint8_t kind, KXName *message, KXParameter *parameters, KXCallRoute *route)
{
    const bool card = GetType() == KXobjecttypecard;
    // Objects that can't use a route take the ordinary path, which finds the handler anew each
    // time.
    if (!TakesRoutedCalls(card))
        return HandleMessage(kind, message, parameters, this);
    // The handler pointer in the route is good only for the object and the handler generation it
    // was found at. If either differs the search is done again, since the old pointer may belong
    // to a list that was compiled anew.
    if (route->object != this || route->generation != KXhandlergeneration) {
        KXHandler *found = FindHandler(kind, message);
        route->object = this;
        route->card = card ? 1 : 0;
        // A private handler is stored as null, just like a missing one, so that both lead to the
        // ordinary path.
        route->handler = found != nullptr && !found->IsPrivate() ? found : nullptr;
        route->generation = KXhandlergeneration;
    }
    // The object may have lost its handler list, as a failed compile deletes it, so the list is
    // tested as well as the route.
    if (route->handler == nullptr || handlers == nullptr)
        return HandleMessage(kind, message, parameters, this);
    return HandleCallAfterOwn(kind, message, parameters, ExecuteHandler(route->handler, parameters));
}

// No parameter chain is given; the frame is handed over in its place.
int KXObject::ExecuteHandlerOnFrame(KXHandler *handler, KXCallFrame &frame)
{
    return handler->Run(this, this, nullptr, nullptr, &frame);
}

int KXObject::HandleCallAfterOwn(uint8_t kind, KXName *message, KXParameter *parameters, int status)
{
    // HandleMessage is started again for this object, but its own station answers the stored
    // status instead of running the handler twice. With a stored pass the owner is asked next, and
    // the call answers pass if nobody above takes it.
    if (KXStatusGoesOn(status)) {
        // The rest of the path, with this station answering the status.
        KXownhandlerran = this;
        KXownhandlerstatus = status;
        status = HandleMessage(kind, message, parameters, this);
        // Cleared here as well, so that the mark can't outlast this call.
        KXownhandlerran = nullptr;
        return status;
    }
    // HandleMessage, which normally notes the failing object, is not run on this branch.
    if (status == KXstatuserror && KXerrorobject == nullptr)
        KXerrorobject = this;
    return status;
}

int KXObject::HandleOwnMessage(uint8_t kind, KXName *message, KXParameter *parameters)
{
    // The mark is taken back before answering. If a handler further up calls this object again,
    // that call runs the handler as usual.
    if (KXownhandlerran == this) {
        KXownhandlerran = nullptr;
        return KXownhandlerstatus == KXstatusnohandler ? KXstatusnothandled : KXownhandlerstatus;
    }
    // The answer is not needed: a script that failed leaves no handler list, and the behaviors and
    // owners still get the message.
    ParseScript(true, false);
    const bool behaviors = parentScript != nullptr;
    // Before handlers exist for commands only. Just an error counts here; they can't take the
    // message away from the object's own handler.
    if (kind == KXcallcommand && behaviors) {
        if (HandleParentScriptMessage(KXhandlerbefore, message, parameters) == KXstatuserror)
            return KXstatuserror;
    }
    int status = KXstatusnothandled;
    KXHandler *handler;
    if (handlers != nullptr && handlers->FindHandler(kind, message, &handler) == 1 && !handler->IsPrivate()) {
        status = ExecuteHandler(handler, parameters);
        if (status == KXstatuserror)
            return status;
    }
    // The behaviors get the message itself only when the object has no handler for it or its
    // handler passed. If that one passed and no behavior takes it, the status stays pass.
    if (behaviors && KXStatusGoesOn(status)) {
        status = KXStatusAfterPass(status, HandleParentScriptMessage(kind, message, parameters));
        if (status == KXstatuserror)
            return status;
    }
    // Run even when the message was handled above, but not after an error, which has already
    // returned. Their status is dropped unless it is an error.
    if (kind == KXcallcommand && behaviors) {
        if (HandleParentScriptMessage(KXhandlerafter, message, parameters) == KXstatuserror)
            return KXstatuserror;
    }
    return status == KXstatusnohandler ? KXstatusnothandled : status;
}

int KXObject::HandleParentScriptMessage(uint8_t kind, KXName *message, KXParameter *parameters)
{
    // Starts with the object's own behavior and goes on to that behavior's behavior. A pass lets
    // the next one have its turn; any other answer from a handler that ran ends the walk.
    int status = KXstatusnothandled;
    // The chain was built without loops, so the walk ends.
    for (KXParentScriptUse *use = parentScript; use != nullptr; use = use->GetParentUse()) {
        KXObject *behavior = use->GetObject();
        // A behavior that is gone, does not compile or has no handlers is stepped over, and the
        // chain goes on behind it.
        if (behavior == nullptr || !behavior->ParseScript(true, false) || behavior->handlers == nullptr)
            continue;
        KXHandler *handler;
        if (behavior->handlers->FindHandler(kind, message, &handler) != 1 || handler->IsPrivate())
            continue;
        status = KXStatusAfterPass(status, ExecuteParentScriptHandler(handler, parameters, use));
        if (!KXStatusGoesOn(status))
            return status;
    }
    return status;
}

int KXObject::ExecuteHandler(KXHandler *handler, KXParameter *parameters)
{
    return handler->Run(this, this, nullptr, parameters);
}

int KXObject::ExecuteParentScriptHandler(KXHandler *handler, KXParameter *parameters, KXParentScriptUse *use)
{
    // The handler is found in the behavior's script but runs for this object, so Run gets this
    // object first and the behavior second. Without a behavior the object stands in both places.
    KXObject *behavior = use != nullptr ? use->GetObject() : nullptr;
    if (behavior == nullptr)
        return handler->Run(this, this, nullptr, parameters);
    return handler->Run(this, behavior, use, parameters);
}

// ---- compiling on demand ----------------------------------------------------------------

// An error report that no script answered has no dialog to show it when the
// engine runs without a user interface: its texts go to standard error, so a
// headless run never fails in silence.
static void KXErrorReportWriteUnanswered(KXObject *object, const KXStringRef *texts, int count)
{
    if (KXnoui == 0)
        return;
    std::string report = "script error in " + KXLongIdOf(object) + ":\n";
    for (int i = 0; i < count; i++) {
        // Empty texts are left out and the others end in exactly one added newline at most: "a"
        // followed by "b\n" is written as "a\nb\n".
        if (texts[i].length == 0)
            continue;
        report.append(texts[i].data, texts[i].length);
        if (report.back() != '\n')
            report.push_back('\n');
    }
    fwrite(report.data(), 1, report.size(), stderr);
    fflush(stderr);
}

// The same for a queued report, whose texts are its parameters.
static void KXErrorReportWriteUnanswered(KXObject *object, KXParameter *parameters)
{
    // The work values must live as long as the texts, which refer to them. Two are enough, as
    // ReportScriptError queues an execution text and a parse text.
    KXWorkValue values[2];
    KXStringRef texts[2];
    int count = 0;
    for (KXParameter *p = parameters; p != nullptr && count < 2; p = p->next, count++) {
        p->FetchValue(values[count]);
        texts[count] = values[count].GetText();
    }
    KXErrorReportWriteUnanswered(object, texts, count);
}

bool KXObject::ParseScript(bool report, bool force)
{
    // A failed script is not compiled again at each message; only a forced call tries once more.
    if (!force && (scriptFlags & KXscriptfailed) != 0)
        return false;
    // Nothing to compile counts as success, so true does not promise that there is a handler list.
    if (script == nullptr || owner == nullptr) {
        scriptFlags = 0;
        return true;
    }
    if (!force && handlers != nullptr)
        return true;
    // The timer is set again at the end if the new script still wants "idle". Without the cancel,
    // the object could end up with two idle timers running.
    if (KXdisplay != nullptr)
        KXdisplay->CancelMessage(this, KXnameidle);
    scriptFlags = 0;
    // A behavior's users keep the values of script locals declared again
    // when preserveVariables is set; otherwise their copies are made anew.
    const bool behavior = (roleFlags & KXobjectroleparentscript) != 0;
    std::vector<KXName *> oldLocals;
    if (behavior && KXpreservevars != 0 && handlers != nullptr) {
        // The names are retained because compiling in place replaces the variables that hold them;
        // they are released once the map is made.
        for (KXVariable *v = handlers->scriptLocals; v != nullptr; v = v->next)
            oldLocals.push_back(KXNameRetain(const_cast<KXName *>(v->GetName())));
    }
    // The list is compiled again in place, so that preserveVariables can
    // keep the values of its script locals.
    if (handlers == nullptr)
        handlers = new (std::nothrow) KXHandlerList;
    bool compiled = handlers != nullptr && handlers->Parse(this, script);
    if (behavior) {
        if (compiled && !oldLocals.empty()) {
            // Entry i holds the new position of old local i, or -1 if it is no longer declared.
            // Old locals a, b, c and new locals c, a give 1, -1, 0.
            std::vector<int32_t> map(oldLocals.size(), -1);
            for (size_t i = 0; i < oldLocals.size(); i++) {
                int32_t index = 0;
                for (KXVariable *v = handlers->scriptLocals; v != nullptr; v = v->next, index++) {
                    if (KXNameIsEqualTo(v->GetName(), oldLocals[i], true)) {
                        map[i] = index;
                        break;
                    }
                }
            }
            KXParentScriptRemapVariables(this, map.data(), uint16_t(oldLocals.size()));
        } else {
            KXParentScriptForgetVariables(this);
        }
    }
    for (KXName *n : oldLocals)
        KXNameRelease(n);
    if (!compiled) {
        // Must be set before the message below is sent. That message comes to this same object,
        // whose station calls ParseScript again, and the flag makes that call return at once
        // instead of failing and reporting without end.
        scriptFlags = KXscriptfailed;
        delete handlers;
        handlers = nullptr;
        if (report && KXparseerrors != nullptr) {
            std::string id = KXLongIdOf(this);
            KXparseerrors->AddText(KXerrorscriptobject, 0, 0, KXStringRef(id.data(), uint32_t(id.size())));
            KXStringRef text = KXparseerrors->GetText();
            // The text is copied before the list that holds it is cleared, and clearing before the
            // send lets scripts that run meanwhile start with an empty list.
            std::string errors(text.data, text.length);
            KXparseerrors->Clear();
            KXStringRef errorText(errors.data(), uint32_t(errors.size()));
            if (SendMessageText1(KXnamescriptparsingerror, errorText) == KXstatusnothandled)
                KXErrorReportWriteUnanswered(this, &errorText, 1);
        }
        return false;
    }
    // These bits let SendIfHandled and HandleTimer test for a handler without searching the list.
    // They describe this object's own script only, which is why SendIfHandled looks at the
    // behaviors' bits too.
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
    // Only an open object gets an idle timer. A stack with an external's idle function needs one
    // even if its script has no idle handler, hence the second branch.
    if ((scriptFlags & KXscripthandlesidle) != 0 && openCount != 0 && KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameidle, KXidlerate);
    else if (ExternalIdleOf(this) != nullptr && openCount != 0 && KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameidle, KXidlerate);
    return true;
}

// Private handlers are found too, so callers that stand for outside senders must test for them.
// The pointer belongs to the object's list and must not be kept across a new compile.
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

// Asks the object's script and then its behaviors, compiling them without reports. Front scripts
// and owners are not considered, so false does not mean that nobody on the path would answer.
bool KXObject::HasHandlerFor(KXName *message)
{
    if (ParseScript(false, false) && KXHandlerListHasMessage(message, handlers))
        return true;
    for (KXParentScriptUse *use = parentScript; use != nullptr; use = use->GetParentUse()) {
        KXObject *behavior = use->GetObject();
        if (behavior != nullptr && behavior->ParseScript(false, false) &&
            KXHandlerListHasMessage(message, behavior->handlers))
            return true;
    }
    return false;
}

// ---- reports ------------------------------------------------------------------------------

void KXObject::ReportScriptError()
{
    // A handler that failed deeper in the path has already put its object here; only when none did
    // is this one blamed.
    if (KXerrorobject == nullptr)
        KXerrorobject = this;
    KXObject *failed = KXerrorobject;
    std::string parseText;
    if (KXparseerrors != nullptr && !KXparseerrors->IsEmpty()) {
        std::string id = KXLongIdOf(failed);
        KXparseerrors->AddText(KXerrorscriptobject, 0, 0, KXStringRef(id.data(), uint32_t(id.size())));
        // Both error texts are copied, as their lists are cleared before this function ends.
        KXStringRef text = KXparseerrors->GetText();
        parseText.assign(text.data, text.length);
        KXparseerrors->Clear();
    }
    std::string executionText;
    if (KXexecutionerrors != nullptr) {
        KXStringRef text = KXexecutionerrors->GetText();
        executionText.assign(text.data, text.length);
    }
    KXObject *to = KXerrordialogtarget != nullptr ? KXerrordialogtarget : failed;
    // Queued, not sent at once, with the execution errors as first parameter and the parse errors
    // as second. Either may be empty.
    if (KXdisplay != nullptr)
        KXdisplay->AddMessageWithParams(to, KXnameerrordialog, executionText.c_str(), parseText.c_str());
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->Clear();
    // Emptied so that the next failure can name its own object.
    KXerrorobject = nullptr;
}

void KXObject::ReportMessageHandled(uint8_t kind, const KXName *message, bool handled)
{
    uint8_t messages = KXmessagemessages;
    // Switched off during the report, so that its own message does not lead to another report.
    KXmessagemessages = 0;
    // The send below empties the result when it ends, so the value that the reported message left
    // is kept aside and stored back.
    KXWorkValue kept;
    if (KXresult != nullptr)
        KXresult->value.Fetch(kept, true);
    const char *word = KXHandlerKindWord(kind);
    SendMessageText2(handled ? KXnamemessagehandled : KXnamemessagenothandled,
                     KXStringRef(word, uint32_t(strlen(word))), KXNameGetStringRef(message));
    if (KXresult != nullptr)
        KXresult->value.Store(kept);
    KXmessagemessages = messages;
}

// ---- queued messages ----------------------------------------------------------------------

void KXObject::HandleTimer(KXName *message, KXParameter *parameters)
{
    if (message == KXnameidle) {
        // "idle" reaches only an open object whose script answers it (or a
        // stack with an external's idle function, called first), under the
        // browse tool; a failure ends the cycle.
        void (*external)() = ExternalIdleOf(this);
        // Returning here also ends the idle cycle, because the timer is set again only after a
        // completed send.
        if (openCount == 0 || ((scriptFlags & KXscripthandlesidle) == 0 && external == nullptr) ||
            KXToolFor(this) != KXtoolbrowse)
            return;
        if (external != nullptr)
            external();
        // Sent quietly, so an error is not reported by the send but just below, where the cycle
        // also stops.
        int status = SendMessage(message, parameters, true, true, false);
        if (status == KXstatuserror) {
            ReportScriptError();
            return;
        }
        if (KXdisplay != nullptr)
            KXdisplay->AddTimer(this, KXnameidle, KXidlerate);
        return;
    }
    // Cleared first, so that afterwards it tells whether a handler of this message ran and passed,
    // which the status alone may not show.
    KXhandlerpassed = 0;
    // Forced, so that an object disabled since the message was queued still gets it. A default
    // stack chosen by the handler stays in effect.
    int status = KXObjectSend(this, message, parameters, true, false, true, true);
    if (status == KXstatuserror) {
        if (KXerrorsuppression != 0 || KXtrydepth != 0)
            return;
        // A failing "errorDialog" handler is not reported: that would queue another "errorDialog",
        // which could fail again and so on. Its errors are dropped.
        if (message != KXnameerrordialog)
            ReportScriptError();
        else if (KXexecutionerrors != nullptr)
            KXexecutionerrors->Clear();
        return;
    }
    // A handler that only passed the report has shown it to nobody, so that counts as unanswered
    // too.
    if (message == KXnameerrordialog && (status == KXstatusnothandled || KXhandlerpassed != 0)) {
        KXErrorReportWriteUnanswered(this, parameters);
        return;
    }
    // For other messages a pass is an answer, and nothing more is tried.
    if (status != KXstatusnothandled || KXhandlerpassed != 0)
        return;
    // A message nobody answered is never run as a statement made of its
    // name and parameters, which would let whoever queued it run any
    // command with text of their choosing. Only a bare built-in command
    // word without parameters still runs ("send "beep" to me in 1 second").
    if (parameters != nullptr || !KXMessageIsCommandWord(message))
        return;
    // If the object has a private handler of that name, the built-in command does not run in its
    // place.
    KXHandler *own = FindHandler(KXhandlermessage, message);
    if (own != nullptr && own->IsPrivate())
        return;
    ExecuteScriptText(KXNameGetStringRef(message));
}

// The index of the first queued "errorDialog" message, or the count.
static uint32_t KXQueuedErrorReport()
{
    // Searched anew for each report, because the handlers run in between may add to the queue or
    // take from it.
    uint32_t i = 0;
    while (i < KXdisplay->GetPendingMessageCount() &&
           !KXNameIsEqualTo(KXdisplay->GetPendingMessage(i).name, KXnameerrordialog, true))
        i++;
    return i;
}

void KXErrorReportsDeliverQueued()
{
    if (KXdisplay == nullptr)
        return;
    // One at a time, each left in the queue until its turn, so that an
    // object deleted meanwhile cancels its own; only those queued now, so
    // that handlers failing again cannot keep the engine from stopping.
    uint32_t left = 0;
    for (uint32_t i = 0; i < KXdisplay->GetPendingMessageCount(); i++)
        if (KXNameIsEqualTo(KXdisplay->GetPendingMessage(i).name, KXnameerrordialog, true))
            left++;
    for (; left > 0; left--) {
        uint32_t index = KXQueuedErrorReport();
        if (index == KXdisplay->GetPendingMessageCount())
            return;
        // The entry is copied before it leaves the queue. This function then owns its parameters
        // and name and releases both after delivery.
        KXPendingMessage report = KXdisplay->GetPendingMessage(index);
        KXdisplay->RemoveQueueEntry(index, false);
        // As from the queue: a quit's exit from every handler is over.
        KXLockState locks;
        KXLockStateSave(locks);
        KXLockStateReset(false);
        report.target->HandleTimer(report.name, report.parameters);
        KXLockStateRestore(locks);
        KXParameter::DeleteChain(report.parameters);
        KXNameRelease(report.name);
    }
}

// ---- script text in the object's context ---------------------------------------------------

// Compiles the text as one handler and runs it with the object as me and
// as the target; the status of the run, or 0 when it does not compile.
static int KXObjectRunText(KXObject *object, const char *handlerName, const std::string &wrapped)
{
    // The list is local, so the handler found in it lives only until this function returns.
    KXHandlerList list;
    KXerrorsuppression++;
    bool compiled = list.Parse(object, wrapped.c_str());
    KXerrorsuppression--;
    KXName *name;
    KXHandler *handler = nullptr;
    if (!compiled || !KXNameCreate(handlerName, &name)) {
        if (KXparseerrors != nullptr)
            KXparseerrors->Clear();
        return KXstatuserror;
    }
    int found = list.FindHandler(KXhandlermessage, name, &handler);
    KXNameRelease(name);
    if (found != 1)
        return KXstatuserror;
    // Tested before running, as such text can itself run more text. The error is added here since
    // no handler gets to start.
    if (KXRecursionLimitReached()) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->Add(KXerrorrecursionlimit, 0, 0);
        return KXstatuserror;
    }
    KXObject *oldTarget = KXtarget;
    KXtarget = object;
    // Error dialogs are locked during the run and put back to what they were, so nested runs keep
    // the outer setting.
    uint8_t lockDialogs = KXlockerrordialogs;
    KXlockerrordialogs = 1;
    KXWorkValue w(object, &list, handler);
    int status = handler->Exec(w, nullptr);
    KXlockerrordialogs = lockDialogs;
    KXtarget = oldTarget;
    return status;
}

bool KXObject::ExecuteScriptText(const KXStringRef &text)
{
    // The text becomes the body of a handler: "beep" turns into "on message", "beep", "end
    // message" on three lines. It may therefore hold several statements.
    std::string wrapped = "on message\n";
    wrapped.append(text.data, text.length);
    wrapped += "\nend message\n";
    if (KXObjectRunText(this, "message", wrapped) == KXstatusdone)
        return true;
    // A failure is told by the answer alone; the errors are dropped and no report is queued.
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->Clear();
    return false;
}

bool KXObject::EvalText(const KXStringRef &expression, KXWorkValue &w)
{
    // An expression such as 2 + 3 becomes the line "return 2 + 3", so its value arrives in the
    // result, from where it is fetched below.
    std::string wrapped = "on eval\nreturn ";
    wrapped.append(expression.data, expression.length);
    wrapped += "\nend eval\n";
    if (KXObjectRunText(this, "eval", wrapped) == KXstatusdone && KXresult != nullptr) {
        KXresult->value.Fetch(w, true);
        return true;
    }
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->Clear();
    static const char kError[] = "Error parsing expression\n";
    // The caller's value is filled on failure too, so the answer must be tested to tell an error
    // from a value. The length leaves out the closing zero byte.
    w.CopyText(kError, uint32_t(sizeof kError - 1));
    return false;
}

void KXObject::EditScript(const KXStringRef &position)
{
    KXWorkValue id(this, nullptr, nullptr);
    GetProp(0, KXpropertylongid, id, false);
    KXStack *stack = GetStack();
    // The message goes to the stack's current card, or to the stack when it has none, or to the
    // object itself when it is in no stack. The object to edit is named by its long id in the
    // first parameter.
    KXObject *target = stack != nullptr && stack->currentCard != nullptr ? stack->currentCard : stack;
    if (target == nullptr)
        target = this;
    // Without a position the message has one parameter only, so a handler can tell a missing
    // position from a given one.
    if (position.length == 0)
        target->SendMessageText1(KXnameeditscript, id.GetText());
    else
        target->SendMessageText2(KXnameeditscript, id.GetText(), position);
}
