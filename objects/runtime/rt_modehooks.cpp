/*
 * Carries out the mode-dependent part of three groups of statements: "put" without a container,
 * the server properties and the URL commands. Output goes through a private copy of the text into
 * the global "msg" and then notifies that variable. The server properties keep no state, so their
 * getters never reflect what a setter was given. The URL functions differ only in message name,
 * parameter order and two flags, and all go through KXModeSendUrlMessage, which lifts
 * KXlockmessages during the send when asked.
 */
#include "objects/runtime/rt_modehooks.h"

#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_call.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <string>

bool KXModePutOutput(KXWorkValue &w, uint8_t kind, const KXStringRef &text)
{
    // The range test relies on the four message-box kinds being numbered 1 to 4 without a gap.
    // Kind 5, for example, is refused here with w left untouched.
    if (kind < KXoutputmessageinto || kind > KXoutputmessage)
        return false;
    KXVariable *message = KXVariableFindGlobalByText("msg");
    if (message == nullptr)
        return false;
    // The text may lie in the variable itself ("put msg after msg").
    std::string copy(text.data, text.length);
    w.CopyText(copy.data(), uint32_t(copy.size()));
    bool stored;
    // Kinds 1 and 4 both fall through to Store and replace the old text. With "b" in the variable,
    // putting "a" with kind 3 gives "ab".
    if (kind == KXoutputmessageafter)
        stored = message->value.AppendText(w);
    else if (kind == KXoutputmessagebefore)
        stored = message->value.PrependText(w);
    else
        stored = message->value.Store(w);
    // Runs even when the store failed; the failure reaches the caller only through the returned
    // value.
    message->NotifyChanged(w, true);
    return stored;
}

uint32_t KXModeGetErrorMode()
{
    return 0;
}

void KXModeSetErrorMode(uint32_t)
{
}

uint32_t KXModeGetOutputTextEncoding()
{
    return 1;
}

void KXModeSetOutputTextEncoding(uint32_t)
{
}

uint32_t KXModeGetOutputLineEndings()
{
    return 2;
}

void KXModeSetOutputLineEndings(uint32_t)
{
}

void KXModeGetSessionSavePath(KXWorkValue &w)
{
    w.Clear();
}

bool KXModeSetSessionSavePath(const KXStringRef &)
{
    return true;
}

uint32_t KXModeGetSessionLifetime()
{
    return 0;
}

bool KXModeSetSessionLifetime(uint32_t)
{
    return true;
}

void KXModeGetSessionCookieName(KXWorkValue &w)
{
    w.Clear();
}

bool KXModeSetSessionCookieName(const KXStringRef &)
{
    return true;
}

void KXModeGetSessionId(KXWorkValue &w)
{
    w.Clear();
}

bool KXModeSetSessionId(const KXStringRef &)
{
    return true;
}

// Sends the message with the texts as parameters (values, never script
// text); unlocked: delivered even while messages are locked.
static int KXModeSendUrlMessage(KXObject *object, KXName *message, const KXStringRef *texts, int count,
                                bool asUser, bool unlocked)
{
    if (object == nullptr)
        return KXstatusnothandled;
    KXParameter *first = KXParametersFromTexts(texts, count);
    // A null chain means failure only when there were texts to pass; with a count of 0 it is
    // simply an empty parameter list.
    if (first == nullptr && count > 0)
        return KXstatuserror;
    // The old value is saved rather than assumed, so a send made while messages were already
    // unlocked leaves them unlocked.
    uint8_t locked = KXlockmessages;
    if (unlocked)
        KXlockmessages = 0;
    int status = object->SendMessage(message, first, asUser, false, false);
    if (unlocked)
        KXlockmessages = locked;
    // The chain still belongs to this function after the send and is freed whatever the status
    // was.
    KXParameter::DeleteChain(first);
    return status;
}

int KXModeGetUrl(KXObject *object, const KXStringRef &url)
{
    const KXStringRef texts[] = {url};
    return KXModeSendUrlMessage(object, KXnamegeturl, texts, 1, true, true);
}

int KXModePutUrl(KXObject *object, const KXStringRef &data, const KXStringRef &url)
{
    // This is the order in which the handler receives its parameters: the data first, then the
    // URL.
    const KXStringRef texts[] = {data, url};
    return KXModeSendUrlMessage(object, KXnameputurl, texts, 2, false, true);
}

int KXModePostUrl(KXObject *object, const KXStringRef &data, const KXStringRef &url)
{
    const KXStringRef texts[] = {data, url};
    return KXModeSendUrlMessage(object, KXnameposturl, texts, 2, false, false);
}

int KXModeLoadUrl(KXObject *object, const KXStringRef &url, const KXStringRef &message)
{
    const KXStringRef texts[] = {url, message};
    return KXModeSendUrlMessage(object, KXnameloadurl, texts, 2, true, false);
}

int KXModeUnloadUrl(KXObject *object, const KXStringRef &url)
{
    const KXStringRef texts[] = {url};
    return KXModeSendUrlMessage(object, KXnameunloadurl, texts, 1, false, false);
}

int KXModeDeleteUrl(KXObject *object, const KXStringRef &url)
{
    const KXStringRef texts[] = {url};
    return KXModeSendUrlMessage(object, KXnamedeleteurl, texts, 1, false, true);
}

bool KXModeGetEngineFolder(KXWorkValue &w, bool engine)
{
    if (!engine || KXcommandname == nullptr) {
        w.Clear();
        return false;
    }
    const char *slash = strrchr(KXcommandname, '/');
    // A bare program name such as "engine" has no folder part: the answer is empty but still true.
    // "/opt/kx/engine" gives "/opt/kx", without the final slash.
    if (slash == nullptr) {
        w.Clear();
        return true;
    }
    w.CopyText(KXcommandname, uint32_t(slash - KXcommandname));
    return true;
}
