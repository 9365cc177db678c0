// Messages to objects: how a send is stopped by the locks, offered to the
// front scripts, then to the object's own handlers and its behaviors, and
// then travels up the owner chain to the home object; how an object
// compiles its script on demand and runs a handler with the object as me;
// how a failed send is reported to the user through "errorDialog"; and the
// rings of inserted front and back scripts.
//
// Statuses on the way: 10 (not handled) and 8 (passed) let the message go
// on to the next station, and once a station passed a later 10 still
// answers 8; any other status ends the walk and is the send's result.
//
// What the home object and the stacks supply: the home object overrides
// KXObject::HandleMessage to offer the message to the library stacks, then
// to the back scripts (KXBackScriptsHandle), then to its plug-ins, and it
// calls KXObject::ReportMessageHandled for "messageNotHandled"; cards and
// stacks override HandleMessage for their own stations; the stack says
// which tool is in effect for an object.
#ifndef KX_OBJECTS_MESSAGE_H
#define KX_OBJECTS_MESSAGE_H

#include "foundation/fnd_listnode.h"
#include "foundation/fnd_names.h"

#include <cstdint>

class KXObject;
class KXParameter;
class KXStack;

// Execution errors of sending messages.
enum : uint16_t {
    KXerrorrecursionlimit = 2,  // the handler call is too deep
    KXerrorhandlerfailed = 353, // a handler failed (text: the object's long id)
};
// Adds the record of a failed handler: error 353 with the long id of the
// object whose script holds it.
void KXHandlerFailureAdd(KXObject *holder);
// Parse error added with the long id of an object whose script does not
// compile.
enum : uint16_t { KXerrorscriptobject = 1 };

// Bits of scriptFlags.
enum : uint8_t {
    KXscripthandlesidle = 0x01,
    KXscripthandlesmousewithin = 0x02,
    KXscripthandlesmousestilldown = 0x04,
    KXscriptfailed = 0x08,
    KXscripthandlesopencontrol = 0x10,
    KXscripthandlespreopencontrol = 0x20,
    KXscripthandlesresizecontrol = 0x40,
    KXscripthandlesclosecontrol = 0x80,
};


// ---- globals of the message path --------------------------------------------

// The object the message being handled was sent to; saved and restored
// around every send.
extern KXObject *KXtarget;
// The window of the stack the debugger stopped in: a send to an object of
// that stack runs only the front scripts.
extern void *KXdebugwindow;
// While set, every handler run sends "messageHandled" and a message nobody
// handled sends "messageNotHandled".
extern uint8_t KXmessagemessages;

// ---- inserted front and back scripts ----------------------------------------------

// One object inserted into the front or back scripts. Removing it only
// marks the entry, so that a ring is never changed while a message walks
// it; KXInsertedScriptsPurge deletes the marked entries later.
class KXInsertedScript : public KXListNode {
public:
    explicit KXInsertedScript(KXObject *o) : object(o), removed(0) {}
    KXObject *object;
    uint8_t removed;
};

extern KXInsertedScript *KXfrontscripts;
extern KXInsertedScript *KXbackscripts;

// Inserts the object at the head of the ring (an object already inserted
// and not removed stays where it is). False when memory runs out.
bool KXInsertedScriptsInsert(KXObject *object, KXInsertedScript **ring);
// Marks the first entry holding the object as removed; false when none.
bool KXInsertedScriptsMarkRemoved(KXObject *object, KXInsertedScript *ring);
// Deletes every entry marked removed, back scripts first.
void KXInsertedScriptsPurge();
// Deletes every entry (shutdown).
void KXInsertedScriptsFree();
// Offers a message to the front scripts: 10 when none is inserted or none
// handled it, 8 when one passed it, else the first other answer.
int KXFrontScriptsHandle(uint8_t kind, KXName *message, KXParameter *parameters);
// The same over the back scripts, for the home object's station.
int KXBackScriptsHandle(uint8_t kind, KXName *message, KXParameter *parameters);


// Whether the script answers the message: a non-private command handler,
// or a before or after handler of the name.
class KXHandlerList;
bool KXHandlerListHasMessage(KXName *message, KXHandlerList *list);

// When the engine stops: the script error reports still queued for their
// "errorDialog" messages are delivered, so that without a user interface
// those no handler answers still reach standard error.
void KXErrorReportsDeliverQueued();

// The word of a handler kind (0-7) in "messageHandled" reports.
const char *KXHandlerKindWord(uint8_t kind);

#endif
