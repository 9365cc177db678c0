// The hooks through which the running mode changes what some statements
// do. This engine runs in the desktop mode: "put" without a container
// writes to the message box, and the server output kinds are refused.
#ifndef KX_OBJECTS_RUNTIME_MODEHOOKS_H
#define KX_OBJECTS_RUNTIME_MODEHOOKS_H

#include "foundation/fnd_memory.h"

#include <cstdint>

class KXWorkValue;

// Output kinds of "put" without a container.
enum : uint8_t {
    KXoutputmessageinto = 1,
    KXoutputmessageafter = 2,
    KXoutputmessagebefore = 3,
    KXoutputmessage = 4,
    KXoutputmessageunicode = 5,
    KXoutputbinary = 6,
    KXoutputheader = 7,
    KXoutputnewheader = 8,
    KXoutputcontent = 9,
    KXoutputcontentunicode = 10,
    KXoutputmarkup = 11,
    KXoutputmarkupunicode = 12,
};

// Sets w to the text and stores it into, after or before the message-box
// variable "msg", which then shows it. False for every other kind, and
// when the store fails.
bool KXModePutOutput(KXWorkValue &w, uint8_t kind, const KXStringRef &text);

// Global properties of the server kind that this mode answers with
// constants: "errormode" 0 (shown empty), "outputtextencoding" 1 (shown
// "windows-1252"), "outputlineendings" 2 (shown "crlf"); setting them
// does nothing. The session properties read empty (the lifetime 0), and
// setting them succeeds and changes nothing.
uint32_t KXModeGetErrorMode();
void KXModeSetErrorMode(uint32_t mode);
uint32_t KXModeGetOutputTextEncoding();
void KXModeSetOutputTextEncoding(uint32_t encoding);
uint32_t KXModeGetOutputLineEndings();
void KXModeSetOutputLineEndings(uint32_t endings);
void KXModeGetSessionSavePath(KXWorkValue &w);
bool KXModeSetSessionSavePath(const KXStringRef &path);
uint32_t KXModeGetSessionLifetime();
bool KXModeSetSessionLifetime(uint32_t seconds);
void KXModeGetSessionCookieName(KXWorkValue &w);
bool KXModeSetSessionCookieName(const KXStringRef &name);
void KXModeGetSessionId(KXWorkValue &w);
bool KXModeSetSessionId(const KXStringRef &id);

// URL requests this mode hands to scripts: each sends its message to the
// object with the texts as parameters and answers the send's status; the
// handler leaves its answer in the result variable. "getURL" and "loadURL"
// are sent as if by the user (the object's stack the default stack, the
// object the target); "getURL", "putURL" and "deleteURL" arrive even
// while messages are locked.
class KXObject;
int KXModeGetUrl(KXObject *object, const KXStringRef &url);
int KXModePutUrl(KXObject *object, const KXStringRef &data, const KXStringRef &url);
int KXModePostUrl(KXObject *object, const KXStringRef &data, const KXStringRef &url);
int KXModeLoadUrl(KXObject *object, const KXStringRef &url, const KXStringRef &message);
int KXModeUnloadUrl(KXObject *object, const KXStringRef &url);
int KXModeDeleteUrl(KXObject *object, const KXStringRef &url);

// The engine folder: the program's path before its last "/". Only the
// engine's own folder is known (engine set); otherwise w is empty, false.
bool KXModeGetEngineFolder(KXWorkValue &w, bool engine);

#endif
