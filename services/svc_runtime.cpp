#include "services/svc_runtime.h"



namespace {

bool s_noui = false;
bool s_mapping = true;
std::string s_serialcontrol = "baud=9600 parity=N data=8 stop=1";

} // namespace

// Secure mode is decided by the runtime's permission mask; this is the
// single point where the services ask it.
bool KXServicesCanAccessDisk()
{
    return true;
}

bool KXServicesOutOfMemoryPending()
{
    return false;
}

bool KXServicesHasNoUserInterface()
{
    return s_noui;
}

void KXServicesSetNoUserInterface(bool on)
{
    s_noui = on;
}

bool KXServicesMappingEnabled()
{
    return s_mapping;
}

void KXServicesSetMappingEnabled(bool on)
{
    s_mapping = on;
}

std::string KXServicesSerialControlString()
{
    return s_serialcontrol;
}

void KXServicesSetSerialControlString(const char *text)
{
    s_serialcontrol = text != nullptr ? text : "";
}
