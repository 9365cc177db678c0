#include "objects/runtime/rt_modehooks.h"

#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <string>

bool KXModePutOutput(KXWorkValue &w, uint8_t kind, const KXStringRef &text)
{
    if (kind < KXoutputmessageinto || kind > KXoutputmessage)
        return false;
    KXVariable *message = KXVariableFindGlobalByText("msg");
    if (message == nullptr)
        return false;
    // The text may lie in the variable itself ("put msg after msg").
    std::string copy(text.data, text.length);
    w.CopyText(copy.data(), uint32_t(copy.size()));
    bool stored;
    if (kind == KXoutputmessageafter)
        stored = message->value.AppendText(w);
    else if (kind == KXoutputmessagebefore)
        stored = message->value.PrependText(w);
    else
        stored = message->value.Store(w);
    message->NotifyChanged(w, true);
    return stored;
}
