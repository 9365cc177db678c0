#include "services/svc_result.h"

#include "script/scr_variable.h"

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
