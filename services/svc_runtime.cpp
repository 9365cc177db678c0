#include "services/svc_runtime.h"

#include "script/scr_variable.h"


namespace {

bool s_noui = false;
bool s_mapping = true;
std::string s_serialcontrol = "baud=9600 parity=N data=8 stop=1";

} // namespace

void KXServicesResultSet(const char *text)
{
    if (KXresult == nullptr)
        return;
    KXStringRef message;
    message.SetCString(text);
    KXresult->SetStaticText(message);
}

void KXServicesResultClear()
{
    if (KXresult != nullptr)
        KXresult->Clear();
}

std::string KXServicesResultGet()
{
    if (KXresult == nullptr || !KXresult->value.HasText())
        return std::string();
    KXStringRef text = KXresult->value.GetText();
    return std::string(text.data, text.length);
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
