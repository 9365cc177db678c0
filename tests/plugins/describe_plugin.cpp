// A plug-in of the newer interface: handlers that work on variable
// handles through the interface record.
#include "services/svc_externalinterface.h"

#include <atomic>
#include <string>
#include <thread>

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

// dObjects(): the default stack through a handle: whether it exists, its
// name, a custom property set and read back, and the status of a message
// dispatched to it.
uint8_t Objects(KXExternalVariableRef *, uint32_t, KXExternalVariableRef result)
{
    KXExternalObjectRef stack = nullptr;
    if (s_engine->ContextQuery(12, &stack) != KX_ERROR_NONE)
        return 0;
    uint8_t exists = 0;
    s_engine->ObjectExists(stack, &exists);
    KXExternalVariableRef value = nullptr;
    s_engine->VariableCreate(&value);
    std::string text = std::to_string(exists);
    if (s_engine->ObjectGet(stack, 0, "name", nullptr, value) == KX_ERROR_NONE) {
        const char *name = nullptr;
        s_engine->VariableFetch(value, KX_VALUE_CSTRING, &name);
        text += std::string(":") + (name != nullptr ? name : "?");
    }
    SetText(value, "custom value");
    int set = s_engine->ObjectSet(stack, 0, "cPlugin", nullptr, value);
    s_engine->VariableClear(value);
    int get = s_engine->ObjectGet(stack, 0, "cPlugin", nullptr, value);
    const char *custom = nullptr;
    s_engine->VariableFetch(value, KX_VALUE_CSTRING, &custom);
    text += ":" + std::to_string(set) + std::to_string(get) + (custom != nullptr ? custom : "?");
    SetText(value, "dispatched");
    uint32_t status = 99;
    int dispatched = s_engine->ObjectDispatch(stack, 0, "log", &value, 1, &status);
    uint32_t missing = 99;
    s_engine->ObjectDispatch(stack, 0, "noSuchMessage", nullptr, 0, &missing);
    text += ":" + std::to_string(dispatched) + "/" + std::to_string(status) + "/" + std::to_string(missing);
    s_engine->VariableRelease(value);
    s_engine->ObjectRelease(stack);
    return SetText(result, text) ? 1 : 0;
}

std::atomic<int> s_posted{0};
std::thread::id s_mainthread;
std::atomic<bool> s_wrongthread{false};

void Posted(void *)
{
    if (std::this_thread::get_id() != s_mainthread)
        s_wrongthread = true;
    s_posted++;
}

// dThread(): a worker posts twice to the main thread, once without waiting
// and once waiting; the handler runs the event loop until both have run.
uint8_t Thread(KXExternalVariableRef *, uint32_t, KXExternalVariableRef result)
{
    s_posted = 0;
    s_mainthread = std::this_thread::get_id();
    std::atomic<int> answers[2] = {{-1}, {-1}};
    std::thread worker([&answers]() {
        answers[0] = s_engine->RunOnMainThread(reinterpret_cast<void *>(Posted), nullptr, 1 | 4);
        answers[1] = s_engine->RunOnMainThread(reinterpret_cast<void *>(Posted), nullptr, 4);
    });
    while (s_posted < 2)
        s_engine->WaitRun(nullptr, 1);
    worker.join();
    std::string text = std::to_string(answers[0]) + "," + std::to_string(answers[1]) + "," +
                       std::to_string(s_posted) + (s_wrongthread ? ",wrong thread" : "");
    return SetText(result, text) ? 1 : 0;
}

// dUpdate(reference[, left, top, right, bottom]): "resolve/update" result
// codes of resolving the reference and updating the object (the whole of
// it, or the rectangle when given).
uint8_t Update(KXExternalVariableRef *parameters, uint32_t count, KXExternalVariableRef result)
{
    const char *reference = nullptr;
    if (count < 1 || s_engine->VariableFetch(parameters[0], KX_VALUE_CSTRING, &reference) != KX_ERROR_NONE)
        return 0;
    KXExternalObjectRef object = nullptr;
    int resolved = s_engine->ObjectResolve(reference, &object);
    int32_t rectangle[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < 4 && i + 1 < count; i++)
        s_engine->VariableFetch(parameters[i + 1], KX_VALUE_INTEGER, &rectangle[i]);
    int updated = -1;
    if (object != nullptr) {
        updated = s_engine->ObjectUpdate(object, count > 4 ? 1 : 0, rectangle);
        s_engine->ObjectRelease(object);
    }
    return SetText(result, std::to_string(resolved) + "/" + std::to_string(updated)) ? 1 : 0;
}

const KXExternalHandlerEntry s_handlers[] = {
    {KX_EXTERNAL_FUNCTION, "dUpdate", Update},
    {KX_EXTERNAL_FUNCTION, "dObjects", Objects},
    {KX_EXTERNAL_FUNCTION, "dThread", Thread},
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
