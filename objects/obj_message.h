// Messages to objects: how a message finds and runs the handlers of an
// object's script and travels up the owner chain, how an object compiles
// its script on demand, and how a handler is run with the object as me.
//
// This is the part of the message path that calls between handlers need:
// the object's own handlers, then its owner chain. Front scripts answer
// "not handled" while none can be inserted; behaviors, the home object's
// library stacks and back scripts, locks and error reports join this file
// as those parts arrive.
#ifndef KX_OBJECTS_MESSAGE_H
#define KX_OBJECTS_MESSAGE_H

#include "foundation/fnd_names.h"

#include <cstdint>

class KXParameter;

// Execution errors of sending messages.
enum : uint16_t {
    KXerrorrecursionlimit = 2,  // the handler call is too deep
    KXerrorhandlerfailed = 353, // a handler failed (text: the object's long id)
};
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

// Offers a message to the front scripts: 10 when none is inserted or none
// handled it, 8 when one passed it, else the first other answer.
int KXFrontScriptsHandle(uint8_t kind, KXName *message, KXParameter *parameters);

#endif
