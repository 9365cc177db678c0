/*
 * Runs script text in another language by way of the display. The text is converted to UTF-8 in a
 * work value of its own rather than in the caller's, run, and the answer converted back into the
 * global result. Once an environment is made, each way out releases it exactly once. Without a
 * display, every language counts as not found.
 */
#include "services/svc_scripthost.h"

#include "foundation/fnd_memory.h"
#include "platform/windows/win_display.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_javascript.h"
#include "services/svc_result.h"

#include <string>

void KXScriptRunInLanguage(KXWorkValue &value, const char *language)
{
    KXScriptEnvironment *environment = KXdisplay != nullptr ? KXdisplay->CreateScriptEnvironment(language) : nullptr;
    if (environment == nullptr) {
        KXServicesResultSet("alternate language not found");
        return;
    }
    KXWorkValue script;
    KXServicesValueSet(script, KXServicesValueText(value));
    if (!script.NativeToUtf8()) {
        environment->Release();
        KXServicesResultSet("execution error");
        return;
    }
    std::string text = KXServicesValueText(script);
    char *answer = environment->Run(text.c_str());
    environment->Release();
    // Null means failure; an empty answer is a success and goes on to become the result.
    if (answer == nullptr) {
        KXServicesResultSet("execution error");
        return;
    }
    KXWorkValue result;
    KXServicesValueSet(result, answer);
    KXCStringFree(answer);
    if (!result.Utf8ToNative()) {
        KXServicesResultSet("execution error");
        return;
    }
    KXStringRef converted = result.GetText();
    if (KXresult != nullptr)
        KXresult->AssignText(converted);
}

void KXScriptLanguagesList(KXWorkValue &value)
{
    value.Clear();
    value.SetStaticCString(KXjavascriptlanguage);
}
