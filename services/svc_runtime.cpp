/*
 * Gives access to the runtime's globals, turning its numeric flags into bool and back, and
 * replacing the serial control text with a fresh copy.
 */
#include "services/svc_runtime.h"

#include "foundation/fnd_memory.h"
#include "objects/runtime/rt_globals.h"

bool KXServicesCanAccessDisk()
{
    return (KXsecuremode & kKXSecureDisk) == 0;
}

bool KXServicesOutOfMemoryPending()
{
    return KXmemoryexhausted != 0;
}

bool KXServicesHasNoUserInterface()
{
    return KXnoui != 0;
}

void KXServicesSetNoUserInterface(bool on)
{
    KXnoui = on ? 1 : 0;
}

bool KXServicesMappingEnabled()
{
    return KXmmapfiles != 0;
}

void KXServicesSetMappingEnabled(bool on)
{
    KXmmapfiles = on ? 1 : 0;
}

std::string KXServicesSerialControlString()
{
    // Until start-up makes the property's text, the default settings apply.
    return KXserialcontrolstring != nullptr ? KXserialcontrolstring : "baud=9600 parity=N data=8 stop=1";
}

void KXServicesSetSerialControlString(const char *text)
{
    char *copy;
    // Cloning before freeing keeps the old setting when the clone fails, and lets text point at
    // the current string itself. Null is stored as empty text.
    if (!KXCStringClone(text != nullptr ? text : "", &copy))
        return;
    KXCStringFree(KXserialcontrolstring);
    KXserialcontrolstring = copy;
}
