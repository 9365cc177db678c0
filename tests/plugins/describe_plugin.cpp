// A plug-in of the newer interface: handlers that work on variable
// handles through the interface record.
#include "services/svc_externalinterface.h"

#include <string>

namespace {

const KXExternalInterface *s_engine = nullptr;
int s_initializations = 0;
int s_finalizations = 0;

bool SetText(KXExternalVariableRef variable, const std::string &text)
{
    const char *pointer = text.c_str();
    return s_engine->VariableStore(variable, KX_VALUE_CSTRING, &pointer) == KX_ERROR_NONE;
}

// dDouble(n): twice the integer n; fails with the fetch's result code.
uint8_t Double(KXExternalVariableRef *parameters, uint32_t count, KXExternalVariableRef result)
{
    int32_t n = 0;
    int error = count > 0 ? s_engine->VariableFetch(parameters[0], KX_VALUE_INTEGER, &n) : KX_ERROR_NO_VALUE;
    if (error != KX_ERROR_NONE) {
        SetText(result, "error " + std::to_string(error));
        return 0;
    }
    int32_t doubled = n * 2;
    s_engine->VariableStore(result, KX_VALUE_INTEGER, &doubled);
    return 1;
}

// dAppend var, text: appends the text to the variable passed by name.
uint8_t Append(KXExternalVariableRef *parameters, uint32_t count, KXExternalVariableRef result)
{
    if (count < 2)
        return 0;
    KXExternalCounted text = {nullptr, 0};
    s_engine->VariableFetch(parameters[1], KX_VALUE_STRING, &text);
    s_engine->VariableAppend(parameters[0], KX_VALUE_STRING, &text);
    return SetText(result, "appended") ? 1 : 0;
}

// dKeys(array): "count:key=value,..." in the array's order.
uint8_t Keys(KXExternalVariableRef *parameters, uint32_t count, KXExternalVariableRef result)
{
    uint32_t keys = 0;
    if (count < 1 || s_engine->VariableCountKeys(parameters[0], &keys) != KX_ERROR_NONE)
        return 0;
    std::string text = std::to_string(keys) + ":";
    void *iterator = nullptr;
    const char *key = nullptr;
    KXExternalVariableRef element = nullptr;
    for (;;) {
        if (s_engine->VariableIterateKeys(parameters[0], &iterator, KX_VALUE_CSTRING, &key, &element) != KX_ERROR_NONE ||
            iterator == nullptr)
            break;
        const char *value = nullptr;
        s_engine->VariableFetch(element, KX_VALUE_CSTRING, &value);
        text += std::string(key) + "=" + (value != nullptr ? value : "?") + ",";
    }
    return SetText(result, text) ? 1 : 0;
}

// dMake(): an array built in an external variable, copied to the result.
uint8_t Make(KXExternalVariableRef *, uint32_t, KXExternalVariableRef result)
{
    KXExternalVariableRef made = nullptr;
    if (s_engine->VariableCreate(&made) != KX_ERROR_NONE)
        return 0;
    const char *names[] = {"alpha", "beta"};
    for (int i = 0; i < 2; i++) {
        KXExternalVariableRef element = nullptr;
        s_engine->VariableLookupKey(made, KX_VALUE_CSTRING, &names[i], 1, &element);
        int32_t number = (i + 1) * 10;
        s_engine->VariableStore(element, KX_VALUE_INTEGER, &number);
    }
    s_engine->VariableStore(result, KX_VALUE_VARIABLE, made);
    s_engine->VariableRelease(made);
    return 1;
}

// dEval(expression): the expression evaluated in the calling handler.
uint8_t Evaluate(KXExternalVariableRef *parameters, uint32_t count, KXExternalVariableRef result)
{
    const char *expression = nullptr;
    if (count < 1 || s_engine->VariableFetch(parameters[0], KX_VALUE_CSTRING, &expression) != KX_ERROR_NONE)
        return 0;
    return s_engine->ContextEvaluate(expression, 0, nullptr, 0, result) == KX_ERROR_NONE ? 1 : 0;
}

// dFail: fails with a message.
uint8_t Fail(KXExternalVariableRef *, uint32_t, KXExternalVariableRef result)
{
    SetText(result, "describe failed");
    return 0;
}

// dCounts(): "initializations,finalizations".
uint8_t Counts(KXExternalVariableRef *, uint32_t, KXExternalVariableRef result)
{
    return SetText(result, std::to_string(s_initializations) + "," + std::to_string(s_finalizations)) ? 1 : 0;
}

const KXExternalHandlerEntry s_handlers[] = {
    {KX_EXTERNAL_FUNCTION, "dDouble", Double},
    {KX_EXTERNAL_COMMAND, "dAppend", Append},
    {KX_EXTERNAL_FUNCTION, "dKeys", Keys},
    {KX_EXTERNAL_FUNCTION, "dMake", Make},
    {KX_EXTERNAL_FUNCTION, "dEval", Evaluate},
    {KX_EXTERNAL_COMMAND, "dFail", Fail},
    {KX_EXTERNAL_FUNCTION, "dCounts", Counts},
    // Already provided by the other plug-in when that one loads first.
    {KX_EXTERNAL_COMMAND, "XGREET", Fail},
    {0, nullptr, nullptr},
};

const KXExternalDescription s_description = {0, 0, "describetest", s_handlers};

} // namespace

extern "C" {

__attribute__((visibility("default"))) const KXExternalDescription *KXExternalDescribe()
{
    return &s_description;
}

__attribute__((visibility("default"))) uint8_t KXExternalInitialize(const KXExternalInterface *engine)
{
    s_engine = engine;
    s_initializations++;
    return engine->version == 5 ? 1 : 0;
}

__attribute__((visibility("default"))) void KXExternalFinalize()
{
    s_finalizations++;
}
}
