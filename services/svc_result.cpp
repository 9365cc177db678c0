/*
 * Moves text between std::string and the interpreter's values; while KXresult is null, the
 * functions for the result do nothing or answer an empty string.
 */
#include "services/svc_result.h"

#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cstdint>

void KXServicesResultSet(const char *text)
{
    if (KXresult == nullptr)
        return;
    KXStringRef message;
    message.SetCString(text);
    KXresult->SetStaticText(message);
}

void KXServicesResultSetCopy(const std::string &text)
{
    if (KXresult != nullptr)
        KXresult->AssignText(KXStringRef(text.data(), uint32_t(text.size())));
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

std::string KXServicesValueText(KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    // The std::string constructor must not be given a null pointer, so an empty literal stands in
    // for null data.
    return std::string(text.data != nullptr ? text.data : "", text.length);
}

bool KXServicesValueSet(KXWorkValue &value, const std::string &text)
{
    // Value lengths are 32 bits wide, so without this check the cast below would cut a longer
    // text.
    if (text.size() > UINT32_MAX) {
        value.Clear();
        return false;
    }
    value.CopyText(text.data(), uint32_t(text.size()));
    return true;
}
