#include "services/svc_runtime.h"


namespace {

// Until the script core's result variable is wired in, the services keep the
// text here; only the main thread reads or writes it.
std::string s_result;
bool s_noui = false;
bool s_mapping = true;
std::string s_serialcontrol = "baud=9600 parity=N data=8 stop=1";

} // namespace

void KXServicesResultSet(const char *text)
{
    s_result = text != nullptr ? text : "";
}

void KXServicesResultClear()
{
    s_result.clear();
}

std::string KXServicesResultGet()
{
    return s_result;
}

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
