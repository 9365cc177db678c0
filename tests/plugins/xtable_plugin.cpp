// A plug-in of the older interface: handlers that use the engine's
// callbacks for variables, arrays, globals and evaluation.
#include "services/svc_externalinterface.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

KXXtableCallback *s_engine = nullptr;
KXXtableFree s_enginefree = nullptr;
int s_version = 0;
int s_shutdowns = 0;

char *Copy(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void *Call(int slot, const void *a, const void *b, const void *c, int *status)
{
    return s_engine[slot](const_cast<void *>(a), const_cast<void *>(b), const_cast<void *>(c), status);
}

// Takes a string the engine handed out, freeing it with the engine's free.
std::string Take(void *text)
{
    std::string copy = text != nullptr ? static_cast<char *>(text) : "<null>";
    if (text != nullptr)
        s_enginefree(text);
    return copy;
}

void Finish(char **result, int *pass, int *error, const std::string &text)
{
    *result = Copy(text);
    *pass = 0;
    *error = 0;
}

// xGreet name: the result "hello " name.
void Greet(char **arguments, int count, char **result, int *pass, int *error)
{
    Finish(result, pass, error, std::string("hello ") + (count > 0 ? arguments[0] : "nobody"));
}

// xJoin(a, b, ...): the arguments joined with "+" and the interface version.
void Join(char **arguments, int count, char **result, int *pass, int *error)
{
    std::string text = std::to_string(s_version) + ":";
    for (int i = 0; i < count; i++)
        text += (i > 0 ? "+" : "") + std::string(arguments[i]);
    Finish(result, pass, error, text);
}

// xFail: an error whose text is the result.
void Fail(char **, int, char **result, int *pass, int *error)
{
    *result = Copy("xtable failed");
    *pass = 0;
    *error = 1;
}

// xPass: leaves a result and lets the message go on.
void Pass(char **, int, char **result, int *pass, int *error)
{
    *result = Copy("passed on");
    *pass = 1;
    *error = 0;
}

// xUpper(variableName): the variable's text in capitals, written back.
void Upper(char **arguments, int count, char **result, int *pass, int *error)
{
    int status = 1;
    std::string text = count > 0 ? Take(Call(KX_XTABLE_GET_VARIABLE, arguments[0], nullptr, nullptr, &status)) : "";
    if (status != 0) {
        Finish(result, pass, error, "no variable");
        return;
    }
    for (char &c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    Call(KX_XTABLE_SET_VARIABLE, arguments[0], text.c_str(), nullptr, &status);
    Finish(result, pass, error, status == 0 ? "upper" : "not set");
}

// xElement variableName, key: the element's bytes; sets element "seen".
void Element(char **arguments, int count, char **result, int *pass, int *error)
{
    if (count < 2) {
        Finish(result, pass, error, "usage");
        return;
    }
    KXXtableBytes bytes = {nullptr, 0};
    int status = 1;
    Call(KX_XTABLE_GET_VARIABLE_ELEMENT, arguments[0], arguments[1], &bytes, &status);
    std::string text = status == 0 ? std::string(bytes.pointer, bytes.length) : "<missing>";
    KXXtableBytes seen = {"yes\0!", 5};
    Call(KX_XTABLE_SET_VARIABLE_ELEMENT, arguments[0], "seen", &seen, &status);
    Finish(result, pass, error, text);
}

// xArray(variableName): reads the array (count first, then one element
// fewer) and writes back an array of two values numbered 1 and 2.
void Array(char **arguments, int count, char **result, int *pass, int *error)
{
    if (count < 1) {
        Finish(result, pass, error, "usage");
        return;
    }
    KXXtableArray record = {0, nullptr, nullptr};
    int status = 1;
    Call(KX_XTABLE_GET_ARRAY, arguments[0], nullptr, &record, &status);
    std::string text = std::to_string(record.count);
    if (record.count > 1) {
        record.count -= 1;
        record.keys = static_cast<char **>(std::calloc(record.count, sizeof(char *)));
        record.values = static_cast<KXXtableBytes *>(std::calloc(record.count, sizeof(KXXtableBytes)));
        Call(KX_XTABLE_GET_ARRAY, arguments[0], nullptr, &record, &status);
        text += "/" + std::to_string(record.count);
        for (uint32_t i = 0; i < record.count; i++)
            text += std::string(" ") + record.keys[i] + "=" + std::string(record.values[i].pointer, record.values[i].length);
        std::free(record.keys);
        std::free(record.values);
    }
    KXXtableBytes values[2] = {{"first", 5}, {"second", 6}};
    KXXtableArray fresh = {2, values, nullptr};
    Call(KX_XTABLE_SET_ARRAY, arguments[0], nullptr, &fresh, &status);
    Finish(result, pass, error, text);
}

// xEval expression: the expression's value in the caller's context.
void Evaluate(char **arguments, int count, char **result, int *pass, int *error)
{
    int status = 1;
    std::string text = count > 0 ? Take(Call(KX_XTABLE_EVALUATE, arguments[0], nullptr, nullptr, &status)) : "";
    Finish(result, pass, error, std::to_string(status) + ":" + text);
}

// xGlobal name, value: sets the global and reads it back.
void Global(char **arguments, int count, char **result, int *pass, int *error)
{
    int status = 1;
    if (count >= 2)
        Call(KX_XTABLE_SET_GLOBAL, arguments[0], arguments[1], nullptr, &status);
    std::string text = count >= 1 ? Take(Call(KX_XTABLE_GET_GLOBAL, arguments[0], nullptr, nullptr, &status)) : "";
    Finish(result, pass, error, text);
}

// xField(field, scope, byId): "status:text" of the field on the card.
void Field(char **arguments, int count, char **result, int *pass, int *error)
{
    if (count < 2) {
        Finish(result, pass, error, "usage");
        return;
    }
    bool byid = count > 2 && std::strcmp(arguments[2], "id") == 0;
    int status = -1;
    std::string text = Take(Call(byid ? KX_XTABLE_GET_FIELD_BY_ID : KX_XTABLE_GET_FIELD_BY_NAME, arguments[0],
                                 arguments[1], nullptr, &status));
    Finish(result, pass, error, std::to_string(status) + ":" + text);
}

// xSetField field, scope, text, byId: the status of setting the field's text.
void SetField(char **arguments, int count, char **result, int *pass, int *error)
{
    if (count < 3) {
        Finish(result, pass, error, "usage");
        return;
    }
    bool byid = count > 3 && std::strcmp(arguments[3], "id") == 0;
    int status = -1;
    Call(byid ? KX_XTABLE_SET_FIELD_BY_ID : KX_XTABLE_SET_FIELD_BY_NAME, arguments[0], arguments[1], arguments[2],
         &status);
    Finish(result, pass, error, std::to_string(status));
}

// xShowImage(image, scope, slot): the status of showing the image through
// slot 14 ("name") or 16 (anything else).
void ShowImage(char **arguments, int count, char **result, int *pass, int *error)
{
    if (count < 3) {
        Finish(result, pass, error, "usage");
        return;
    }
    int slot = std::strcmp(arguments[2], "name") == 0 ? KX_XTABLE_SHOW_IMAGE_BY_NAME : KX_XTABLE_SHOW_IMAGE_BY_ID;
    int status = -1;
    Call(slot, arguments[0], arguments[1], nullptr, &status);
    Finish(result, pass, error, std::to_string(status));
}

// The idle function: counts its calls into the global gIdleTicks.
int s_idleticks = 0;
void Idle()
{
    std::string text = std::to_string(++s_idleticks);
    int status = 1;
    Call(KX_XTABLE_SET_GLOBAL, "gIdleTicks", text.c_str(), nullptr, &status);
}

// xStartIdle milliseconds: sets the idle rate and the idle function.
void StartIdle(char **arguments, int count, char **result, int *pass, int *error)
{
    uintptr_t rate = count > 0 ? uintptr_t(std::strtoul(arguments[0], nullptr, 10)) : 200;
    s_engine[KX_XTABLE_SET_IDLE_RATE](reinterpret_cast<void *>(rate), nullptr, nullptr, nullptr);
    s_engine[KX_XTABLE_SET_IDLE_FUNCTION](reinterpret_cast<void *>(Idle), nullptr, nullptr, nullptr);
    Finish(result, pass, error, "idling");
}

// xMapRect(window, left, top, width, height, "screen" or "stack"):
// "status:left,top,width,height" mapped through slot 26 or 27.
void MapRect(char **arguments, int count, char **result, int *pass, int *error)
{
    if (count < 6) {
        Finish(result, pass, error, "usage");
        return;
    }
    void *window = reinterpret_cast<void *>(uintptr_t(std::strtoull(arguments[0], nullptr, 10)));
    int32_t rectangle[4];
    for (int i = 0; i < 4; i++)
        rectangle[i] = int32_t(std::strtol(arguments[1 + i], nullptr, 10));
    int slot = std::strcmp(arguments[5], "screen") == 0 ? KX_XTABLE_STACK_TO_SCREEN : KX_XTABLE_SCREEN_TO_STACK;
    int status = -1;
    Call(slot, window, rectangle, nullptr, &status);
    Finish(result, pass, error,
           std::to_string(status) + ":" + std::to_string(rectangle[0]) + "," + std::to_string(rectangle[1]) + "," +
               std::to_string(rectangle[2]) + "," + std::to_string(rectangle[3]));
}

// xMissingBytes(variableName): the statuses of storing counted bytes that
// are not there, as an element (slot 20) and as an array (slot 22).
void MissingBytes(char **arguments, int count, char **result, int *pass, int *error)
{
    if (count < 1) {
        Finish(result, pass, error, "usage");
        return;
    }
    KXXtableBytes missing = {nullptr, 5};
    int element = -1, array = -1;
    Call(KX_XTABLE_SET_VARIABLE_ELEMENT, arguments[0], "k", &missing, &element);
    KXXtableBytes values[2] = {{"kept", 4}, {nullptr, 3}};
    KXXtableArray record = {2, values, nullptr};
    Call(KX_XTABLE_SET_ARRAY, arguments[0], nullptr, &record, &array);
    Finish(result, pass, error, std::to_string(element) + "," + std::to_string(array));
}

KXXtableRecord s_handlers[] = {
    {"xGreet", "C", nullptr, Greet, nullptr},
    {"xJoin", "F", nullptr, Join, nullptr},
    {"xFail", "C", nullptr, Fail, nullptr},
    {"xPass", "C", nullptr, Pass, nullptr},
    {"xUpper", "F", nullptr, Upper, nullptr},
    {"xElement", "F", nullptr, Element, nullptr},
    {"xArray", "F", nullptr, Array, nullptr},
    {"xEval", "F", nullptr, Evaluate, nullptr},
    {"xGlobal", "F", nullptr, Global, nullptr},
    {"xField", "F", nullptr, Field, nullptr},
    {"xSetField", "C", nullptr, SetField, nullptr},
    {"xShowImage", "F", nullptr, ShowImage, nullptr},
    {"xStartIdle", "C", nullptr, StartIdle, nullptr},
    {"xMapRect", "F", nullptr, MapRect, nullptr},
    {"xMissingBytes", "F", nullptr, MissingBytes, nullptr},
    {"xShutdowns", "F", nullptr,
     [](char **, int, char **result, int *pass, int *error) { Finish(result, pass, error, std::to_string(s_shutdowns)); },
     nullptr},
    {"", "", nullptr, nullptr, nullptr},
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) void setExternalInterfaceVersion(int version)
{
    s_version = version;
}

__attribute__((visibility("default"))) void getXtable(KXXtableCallback *callbacks, KXXtableFree enginefree,
                                                     const char **name, KXXtableRecord **handlers,
                                                     KXXtableFree *libraryfree)
{
    s_engine = callbacks;
    s_enginefree = enginefree;
    *name = "xtabletest";
    *handlers = s_handlers;
    *libraryfree = std::free;
}

__attribute__((visibility("default"))) void shutdownXtable()
{
    s_shutdowns++;
}
}
