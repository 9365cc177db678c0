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

#endif
