/*
 * Connects a loaded library that speaks the table-based plug-in interface to the engine's general
 * external interface. Prepare looks up the library's exports, hands it the engine's callback table
 * and takes back its name, handler records and free function; Handle then turns a script call into
 * a C call on one of those records. While a handler runs it can call back through the slots, which
 * take untyped arguments. The variable slots work in the calling script's context, whereas the
 * card, field and image slots work on the default stack's current card. Text results cross as
 * copies, freed with the function of the side that allocated them, but the element and array slots
 * lend pointers instead.
 */
#include "services/svc_xtableexternal.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_card.h"
#include "objects/obj_chunkobject.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_names.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_security.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_externalcontext.h"
#include "services/svc_system.h"
#include "text/txt_field.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kInterfaceVersion = 3;
// A table without an end record is cut here rather than read past.
constexpr uint32_t kRecordsMaximum = 65536;

// ---- strings handed to the library -------------------------------------------------

// A copy of the text the library frees with the engine's free function.
char *StringCopy(const KXStringRef &text)
{
    // A null pointer is replaced by "", so empty text still yields a real, freeable copy and a
    // null return means only that the cloning failed.
    char *copy;
    if (!KXCStringCloneSubstring(text.data != nullptr ? text.data : "", text.length, &copy))
        return nullptr;
    return copy;
}

// Prepare gives this to the library as the partner of StringCopy. The two must stay on the same
// allocator, since the library's own free may belong to a different heap.
void EngineFree(void *block)
{
    KXCStringFree(static_cast<char *>(block));
}

// The value's text in a context's number format.
char *ValueCopy(KXVariableValue &value, KXWorkValue &context)
{
    KXWorkValue text(context);
    value.Fetch(text, false);
    return StringCopy(text.GetText());
}

// The callers here pass 0 for success and 1 for failure. A library that does not want the outcome
// may pass a null pointer.
void StatusSet(int *status, int value)
{
    if (status != nullptr)
        *status = value;
}

// The argument is taken as NUL-terminated text without a null test, so each caller makes that test
// first.
const char *Text(void *argument)
{
    return static_cast<const char *>(argument);
}

// ---- slots -----------------------------------------------------------------------------

// The default stack keeps the function and calls it on each of its idle
// ticks, which start after the idle rate.
void *SetIdleFunction(void *function, void *, void *, int *)
{
    KXStack *stack = KXdefaultstack;
    if (stack == nullptr)
        return nullptr;
    stack->externalIdle = reinterpret_cast<void (*)()>(function);
    if (KXdisplay != nullptr) {
        // Any idle message already waiting is cancelled before the timer is added, so that setting
        // a function again does not leave two timers pending.
        KXdisplay->CancelMessage(stack, KXnameidle);
        KXdisplay->AddTimer(stack, KXnameidle, KXidlerate);
    }
    return nullptr;
}

void *SetIdleRate(void *milliseconds, void *, void *, int *)
{
    // The number travels in the pointer argument itself and is not read through it: an argument of
    // (void *)200 sets a rate of 200. The slot starts no timer, and like SetIdleFunction it leaves
    // the status unwritten.
    KXidlerate = uint32_t(reinterpret_cast<uintptr_t>(milliseconds));
    return nullptr;
}

// The statements run in the context of the default stack's current card,
// which is the target meanwhile.
void *SendCardMessage(void *statements, void *, void *, int *status)
{
    KXObject *card = KXdefaultstack != nullptr ? KXdefaultstack->currentCard : nullptr;
    if (card == nullptr || statements == nullptr) {
        StatusSet(status, 1);
        return nullptr;
    }
    // The old target is kept because this slot can be called while another message is being
    // handled, whose target must be back in place afterwards.
    KXObject *target = KXtarget;
    KXtarget = card;
    // The counter is raised rather than set, so that nested calls balance. No return may be added
    // between here and the matching decrement, or the suppression and the changed target would
    // outlast the call.
    KXerrorsuppression++;
    KXStringRef text;
    text.SetCString(Text(statements));
    bool ok = card->ExecuteScriptText(text);
    KXerrorsuppression--;
    KXtarget = target;
    StatusSet(status, ok ? 0 : 1);
    return nullptr;
}

void *Evaluate(void *expression, void *, void *, int *status)
{
    // The expression is evaluated for the script that called the external, so without such a
    // caller there is nothing to evaluate it in and the slot fails. The returned text belongs to
    // the library, which releases it with the engine's free function.
    KXWorkValue *context = KXExternalCallerContext();
    if (context == nullptr || expression == nullptr) {
        StatusSet(status, 1);
        return nullptr;
    }
    KXWorkValue value(*context);
    KXStringRef text;
    text.SetCString(Text(expression));
    if (!KXExternalContextRun(text, true, value)) {
        StatusSet(status, 1);
        return nullptr;
    }
    StatusSet(status, 0);
    return StringCopy(value.GetText());
}

void *GetGlobal(void *name, void *, void *, int *status)
{
    // Only a global that already exists is found; reading does not create one, whereas SetGlobal
    // does.
    KXVariable *variable = name != nullptr ? KXVariableFindGlobalByText(Text(name)) : nullptr;
    if (variable == nullptr) {
        StatusSet(status, 1);
        return nullptr;
    }
    // A fresh value rather than the caller's context, so a number is written in the format a new
    // value starts with. GetVariable uses the caller's format instead.
    KXWorkValue context;
    StatusSet(status, 0);
    return ValueCopy(variable->value, context);
}

// Stores text into a variable and runs what a change of it sets off.
bool VariableSetText(KXVariable *variable, const KXStringRef &text)
{
    // A failed assignment returns before the notification, so nothing reacts to a change that did
    // not happen. SetGlobal, SetVariable and the result handling in Handle all store through here.
    if (!variable->value.AssignText(text))
        return false;
    KXWorkValue context;
    variable->NotifyChanged(context, true);
    return true;
}

void *SetGlobal(void *name, void *value, void *, int *status)
{
    KXVariable *variable;
    KXStringRef text;
    text.SetCString(value != nullptr ? Text(value) : "");
    // The order of the tests matters: the variable pointer is uninitialised until the ensuring
    // call fills it, and only then may the text be stored. A null value argument is stored as
    // empty text.
    bool ok = name != nullptr && KXVariableEnsureGlobalByText(Text(name), &variable) && VariableSetText(variable, text);
    StatusSet(status, ok ? 0 : 1);
    return nullptr;
}

// The scope of a control lookup: "true" card controls, "false" background
// controls, any other text both.
uint32_t ScopeOf(void *scope)
{
    // The comparison is exact, so "True" counts as other text, and a null scope does too; both
    // then search card and background controls.
    const char *text = scope != nullptr ? Text(scope) : "";
    if (std::strcmp(text, "true") == 0)
        return KXscopecard;
    if (std::strcmp(text, "false") == 0)
        return KXscopebackground;
    return KXscopenone;
}

// A control of the type on the default stack's current card, by name or
// number or (byid) by decimal id; null when there is none.
KXControl *ControlFind(uint32_t type, void *text, void *scope, bool byid)
{
    KXStack *stack = KXdefaultstack;
    KXCard *card = stack != nullptr ? static_cast<KXCard *>(stack->currentCard) : nullptr;
    if (card == nullptr || text == nullptr)
        return nullptr;
    // One lookup covers names and numbers, which is why the by-name functions also fill the
    // by-number slots in the table.
    return card->GetChild(byid ? KXchunkid : KXchunknumberorname, Text(text), type, ScopeOf(scope));
}

// The field's whole text on the card, a line break between paragraphs.
void *FieldText(KXControl *control, int *status)
{
    KXWorkValue value;
    // A null control is accepted here and reported as failure, so the callers pass on the lookup's
    // outcome untested. The cast holds because they look up with the field type.
    if (control == nullptr || !static_cast<KXField *>(control)->ExportText(0, value)) {
        StatusSet(status, 1);
        return nullptr;
    }
    char *copy = StringCopy(value.GetText());
    StatusSet(status, copy != nullptr ? 0 : 1);
    return copy;
}

void *GetFieldByName(void *field, void *scope, void *, int *status)
{
    return FieldText(ControlFind(KXobjecttypefield, field, scope, false), status);
}

void *GetFieldById(void *field, void *scope, void *, int *status)
{
    return FieldText(ControlFind(KXobjecttypefield, field, scope, true), status);
}

// Replaces the field's text on the card, one paragraph per line.
void *FieldSetText(KXControl *control, void *text, int *status)
{
    // Null text empties the field rather than failing; only a missing field or a refused change is
    // reported as 1.
    KXStringRef value;
    value.SetCString(text != nullptr ? Text(text) : "");
    bool ok = control != nullptr && static_cast<KXField *>(control)->SetText(0, value);
    StatusSet(status, ok ? 0 : 1);
    return nullptr;
}

void *SetFieldByName(void *field, void *scope, void *text, int *status)
{
    return FieldSetText(ControlFind(KXobjecttypefield, field, scope, false), text, status);
}

void *SetFieldById(void *field, void *scope, void *text, int *status)
{
    return FieldSetText(ControlFind(KXobjecttypefield, field, scope, true), text, status);
}

// Redraws the image, which a library may have painted into.
void *ImageShow(KXControl *control, int *status)
{
    if (control == nullptr) {
        StatusSet(status, 1);
        return nullptr;
    }
    control->Redraw();
    StatusSet(status, 0);
    return nullptr;
}

void *ShowImageByName(void *image, void *scope, void *, int *status)
{
    return ImageShow(ControlFind(KXobjecttypeimage, image, scope, false), status);
}

// By id when the text starts with a digit, else by an object reference,
// which must name an image.
void *ShowImageById(void *image, void *scope, void *, int *status)
{
    // Text such as "1004" is looked up as an id, while text such as image "Logo" goes on to be
    // resolved as a reference. Empty text has no leading digit and takes the second path, where
    // the scope is not used.
    if (image != nullptr && *Text(image) >= '0' && *Text(image) <= '9')
        return ImageShow(ControlFind(KXobjecttypeimage, image, scope, true), status);
    KXObject *found = nullptr;
    if (image != nullptr) {
        KXStringRef text;
        text.SetCString(Text(image));
        KXObject *context = KXdefaultstack != nullptr ? KXdefaultstack->currentCard : nullptr;
        KXWorkValue value(context, nullptr, nullptr);
        found = KXChunkObjectFromText(text, value);
    }
    // A reference can name an object of another type, so the type is tested before the cast to a
    // control below; a wrong type is handled as not found.
    if (found == nullptr || found->GetType() != KXobjecttypeimage)
        found = nullptr;
    return ImageShow(static_cast<KXControl *>(found), status);
}

void *GetVariable(void *name, void *, void *, int *status)
{
    // The name is resolved among the variables of the calling script. A variable that was found is
    // taken to mean that a call is in progress, so the caller's context is then used without a
    // test.
    KXVariable *variable = name != nullptr ? KXExternalVariableFind(Text(name)) : nullptr;
    if (variable == nullptr) {
        StatusSet(status, 1);
        return nullptr;
    }
    StatusSet(status, 0);
    return ValueCopy(variable->value, *KXExternalCallerContext());
}

void *SetVariable(void *name, void *value, void *, int *status)
{
    KXVariable *variable = name != nullptr ? KXExternalVariableFind(Text(name)) : nullptr;
    KXStringRef text;
    text.SetCString(value != nullptr ? Text(value) : "");
    // A variable that is missing and a store that fails give the same status, 1.
    StatusSet(status, variable != nullptr && VariableSetText(variable, text) ? 0 : 1);
    return nullptr;
}

// The bytes of the last element (or whole value) asked for; they stay
// valid until the next such call.
std::string s_elementtext;

// A null or empty key asks for the whole value, any other for that element. The library receives a
// pointer and a length in its own record and must not free the bytes.
void *GetVariableElement(void *name, void *key, void *out, int *status)
{
    KXVariable *variable = name != nullptr ? KXExternalVariableFind(Text(name)) : nullptr;
    if (variable == nullptr || out == nullptr) {
        StatusSet(status, 1);
        return nullptr;
    }
    KXWorkValue value(*KXExternalCallerContext());
    if (key != nullptr && *Text(key) != '\0') {
        KXStringRef k;
        k.SetCString(Text(key));
        variable->value.FetchElement(value, k, false);
    } else {
        variable->value.Fetch(value, false);
    }
    KXStringRef text = value.GetText();
    // The working value ends with this call, so its text is moved to storage that outlasts it. The
    // length is kept explicitly, which lets text containing NUL bytes come through whole.
    s_elementtext.assign(text.data != nullptr ? text.data : "", text.length);
    KXXtableBytes *bytes = static_cast<KXXtableBytes *>(out);
    bytes->pointer = s_elementtext.c_str();
    bytes->length = uint32_t(s_elementtext.size());
    StatusSet(status, 0);
    return nullptr;
}

void *SetVariableElement(void *name, void *key, void *in, int *status)
{
    // The mirror of GetVariableElement: a null or empty key replaces the whole value. A null
    // pointer with length 0 is accepted as empty data.
    KXVariable *variable = name != nullptr ? KXExternalVariableFind(Text(name)) : nullptr;
    if (variable == nullptr || in == nullptr) {
        StatusSet(status, 1);
        return nullptr;
    }
    const KXXtableBytes *bytes = static_cast<const KXXtableBytes *>(in);
    // Bytes the library counts must be there.
    if (bytes->pointer == nullptr && bytes->length != 0) {
        StatusSet(status, 1);
        return nullptr;
    }
    KXWorkValue &context = *KXExternalCallerContext();
    KXWorkValue value(context);
    value.CopyText(bytes->pointer, bytes->length);
    bool ok;
    if (key != nullptr && *Text(key) != '\0') {
        KXStringRef k;
        k.SetCString(Text(key));
        ok = variable->value.StoreElement(value, k);
    } else {
        ok = variable->value.Store(value);
    }
    // Notification follows only a successful store.
    if (ok)
        variable->NotifyChanged(value, true);
    StatusSet(status, ok ? 0 : 1);
    return nullptr;
}

// Meant to be called twice: first with a count of 0 to learn how many elements there are, then
// with that count and room for the keys and, if wanted, the values.
void *GetArray(void *name, void *, void *in, int *status)
{
    KXVariable *variable = name != nullptr ? KXExternalVariableFind(Text(name)) : nullptr;
    KXXtableArray *record = static_cast<KXXtableArray *>(in);
    if (variable == nullptr || record == nullptr) {
        StatusSet(status, 1);
        return nullptr;
    }
    StatusSet(status, 0);
    KXHashArray *array = variable->value.GetArray();
    // A variable that holds no array is not an error: the status is already 0 and the record is
    // left as it was, so a count of 0 stays 0.
    if (array == nullptr)
        return nullptr;
    if (record->count == 0) {
        record->count = array->count;
        return nullptr;
    }
    // The smaller count wins and is written back. With 5 elements, room for 3 yields 3 and room
    // for 8 yields 5, so the library's buffers are not overrun.
    uint32_t count = record->count < array->count ? record->count : array->count;
    record->count = count;
    if (record->keys == nullptr) {
        StatusSet(status, 1);
        return nullptr;
    }
    KXWorkValue &context = *KXExternalCallerContext();
    // Starting from null asks for the first element. Since count is at most the array's own count,
    // the walk ends before the elements run out.
    const KXArrayElement *element = nullptr;
    for (uint32_t i = 0; i < count; i++) {
        KXArrayElement *next = array->NextElement(element);
        // The library gets the array's own key pointer, not a copy, so it must not free it or rely
        // on it once the array changes.
        record->keys[i] = next->key;
        if (record->values != nullptr) {
            // A number is given its text in the element itself.
            KXVariableValue &value = next->value;
            if (value.HasNumber() && !value.HasText())
                value.EnsureText(context);
            // The pointer handed out refers to the element's own text, so it outlives this turn of
            // the loop. An element with neither text nor number, such as a nested array, is given
            // as empty text.
            KXStringRef text = value.HasText() ? value.GetText() : KXStringRef("", 0);
            record->values[i].pointer = text.data;
            record->values[i].length = text.length;
        }
        element = next;
    }
    return nullptr;
}

void *SetArray(void *name, void *, void *in, int *status)
{
    KXVariable *variable = name != nullptr ? KXExternalVariableFind(Text(name)) : nullptr;
    const KXXtableArray *record = static_cast<const KXXtableArray *>(in);
    if (variable == nullptr || record == nullptr || (record->count > 0 && record->values == nullptr)) {
        StatusSet(status, 1);
        return nullptr;
    }
    // Every value the library counts must be there before anything changes.
    for (uint32_t i = 0; i < record->count; i++) {
        if (record->values[i].pointer == nullptr && record->values[i].length != 0) {
            StatusSet(status, 1);
            return nullptr;
        }
    }
    // The old content goes first, so that no element missing from the record survives. If a later
    // store fails, the elements stored up to then remain and the old content is not restored.
    variable->Unset();
    KXWorkValue &context = *KXExternalCallerContext();
    for (uint32_t i = 0; i < record->count; i++) {
        // Elements without a key are numbered from 1, so the first record becomes "1". This
        // applies to a missing key list and to a single null entry in one. The longest number has
        // 11 characters with its sign, which fits with the NUL.
        char number[16];
        std::snprintf(number, sizeof number, "%d", int(i + 1));
        KXStringRef key;
        key.SetCString(record->keys != nullptr && record->keys[i] != nullptr ? record->keys[i] : number);
        KXWorkValue value(context);
        value.CopyText(record->values[i].pointer, record->values[i].length);
        if (!variable->value.StoreElement(value, key)) {
            StatusSet(status, 1);
            return nullptr;
        }
        variable->NotifyChanged(value, true);
    }
    StatusSet(status, 0);
    return nullptr;
}

void *AddWaitCallback(void *function, void *user, void *out, int *status)
{
    KXWaitCallback *node = nullptr;
    // The output pointer is required because the node it receives is the handle RemoveWaitCallback
    // needs; it is written only on success.
    bool ok = KXdisplay != nullptr && function != nullptr && out != nullptr &&
              KXdisplay->AddWaitCallback(reinterpret_cast<void (*)(void *)>(function), user, &node);
    if (ok)
        *static_cast<void **>(out) = node;
    StatusSet(status, ok ? 0 : 1);
    return nullptr;
}

void *RemoveWaitCallback(void *handle, void *, void *, int *status)
{
    // The handle is used as given, so it must come from AddWaitCallback and not have been removed
    // already. A null handle is ignored and still reports success.
    if (KXdisplay != nullptr && handle != nullptr)
        KXdisplay->RemoveWaitCallback(static_cast<KXWaitCallback *>(handle));
    StatusSet(status, 0);
    return nullptr;
}

void *RunEventLoop(void *, void *, void *, int *status)
{
    if (KXdisplay != nullptr)
        KXdisplay->Wait(60.0, true, true);
    StatusSet(status, 0);
    return nullptr;
}

// The open stack whose window the native handle is; null for none.
KXStack *StackOfWindow(void *window)
{
    if (window == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < KXstacklist.GetCount(); i++) {
        KXStack *stack = KXstacklist.GetAt(i);
        if (stack != nullptr && stack->window == window)
            return stack;
    }
    return nullptr;
}

// Maps a rectangle {left, top, width, height} of 32-bit integers between
// a stack's coordinates and the screen's; values outside 16 bits are cut.
void *MapStackRectangle(void *window, void *rectangle, int *status, bool toscreen)
{
    KXStack *stack = StackOfWindow(window);
    if (stack == nullptr || rectangle == nullptr || KXdisplay == nullptr) {
        StatusSet(status, 1);
        return nullptr;
    }
    int32_t *words = static_cast<int32_t *>(rectangle);
    // The record holds 16-bit values, so a left of 70000 becomes 4464 (70000 - 65536).
    KXRectangle r{int16_t(words[0]), int16_t(words[1]), uint16_t(words[2]), uint16_t(words[3])};
    KXGfxTransform view = stack->GetViewTransform();
    // The two directions undo each other in reverse order: the view transform and then the screen
    // conversion on the way out, the screen conversion and then the inverted transform on the way
    // back. The result overwrites the library's rectangle, which is untouched on failure.
    if (toscreen)
        r = KXdisplay->LogicalToScreenRect(KXRectangleTransform(r, view));
    else
        r = KXRectangleTransform(KXdisplay->ScreenToLogicalRect(r), KXGfxTransformInvert(view));
    words[0] = r.x;
    words[1] = r.y;
    words[2] = r.width;
    words[3] = r.height;
    StatusSet(status, 0);
    return nullptr;
}

void *StackToScreen(void *window, void *rectangle, void *, int *status)
{
    return MapStackRectangle(window, rectangle, status, true);
}

void *ScreenToStack(void *window, void *rectangle, void *, int *status)
{
    return MapStackRectangle(window, rectangle, status, false);
}

void *LoadLibrary(void *name, void *out, void *, int *status)
{
    void *library = name != nullptr ? KXExternalLibraryLoad(Text(name)) : nullptr;
    // The output is written on failure too, as null, so the library does not read a stale handle.
    // LookupSymbol treats its output the same way.
    if (out != nullptr)
        *static_cast<void **>(out) = library;
    StatusSet(status, library != nullptr ? 0 : 1);
    return nullptr;
}

void *UnloadLibrary(void *library, void *, void *, int *status)
{
    // Addresses obtained from LookupSymbol must not be used once their library has been unloaded.
    if (library != nullptr)
        KXLibraryFree(library);
    StatusSet(status, 0);
    return nullptr;
}

void *LookupSymbol(void *library, void *symbol, void *out, int *status)
{
    void *address = library != nullptr && symbol != nullptr ? KXLibraryGetSymbol(library, Text(symbol)) : nullptr;
    if (out != nullptr)
        *static_cast<void **>(out) = address;
    StatusSet(status, address != nullptr ? 0 : 1);
    return nullptr;
}

// ---- the security table --------------------------------------------------------------

int CanAccessDisk(const char *)
{
    // The argument exists only to fit the callback type; the answer is the same for every path.
    return KXSecurityCanAccessDisk() ? 1 : 0;
}

// A network exception for one host is never granted in this build.
int CanAccessNetwork(const char *)
{
    return KXSecurityCanAccessNetwork() ? 1 : 0;
}

int Allowed(const char *)
{
    return 1;
}

// The library tells the checks apart by position alone, so the order of the entries is part of the
// interface.
KXXtableSecurityCallback s_security[] = {CanAccessDisk, CanAccessNetwork, Allowed};

KXXtableCallback *CallbacksMake()
{
    // The table is static because libraries may keep the pointer for as long as they are loaded,
    // and they all share this one. Slots not assigned below stay null, and filling it again for
    // another library writes the same values.
    static KXXtableCallback table[KX_XTABLE_SLOTS + 1] = {};
    table[KX_XTABLE_SET_IDLE_FUNCTION] = SetIdleFunction;
    table[KX_XTABLE_SET_IDLE_RATE] = SetIdleRate;
    table[KX_XTABLE_SEND_CARD_MESSAGE] = SendCardMessage;
    // Both sending slots run the statements on the current card.
    table[KX_XTABLE_SEND_MESSAGE] = SendCardMessage;
    table[KX_XTABLE_EVALUATE] = Evaluate;
    table[KX_XTABLE_GET_GLOBAL] = GetGlobal;
    table[KX_XTABLE_SET_GLOBAL] = SetGlobal;
    table[KX_XTABLE_GET_FIELD_BY_NAME] = GetFieldByName;
    table[KX_XTABLE_GET_FIELD_BY_NUMBER] = GetFieldByName;
    table[KX_XTABLE_GET_FIELD_BY_ID] = GetFieldById;
    table[KX_XTABLE_SET_FIELD_BY_NAME] = SetFieldByName;
    table[KX_XTABLE_SET_FIELD_BY_NUMBER] = SetFieldByName;
    table[KX_XTABLE_SET_FIELD_BY_ID] = SetFieldById;
    table[KX_XTABLE_SHOW_IMAGE_BY_NAME] = ShowImageByName;
    table[KX_XTABLE_SHOW_IMAGE_BY_NUMBER] = ShowImageByName;
    table[KX_XTABLE_SHOW_IMAGE_BY_ID] = ShowImageById;
    table[KX_XTABLE_GET_VARIABLE] = GetVariable;
    table[KX_XTABLE_SET_VARIABLE] = SetVariable;
    table[KX_XTABLE_GET_VARIABLE_ELEMENT] = GetVariableElement;
    table[KX_XTABLE_SET_VARIABLE_ELEMENT] = SetVariableElement;
    table[KX_XTABLE_GET_ARRAY] = GetArray;
    table[KX_XTABLE_SET_ARRAY] = SetArray;
    table[KX_XTABLE_ADD_WAIT_CALLBACK] = AddWaitCallback;
    table[KX_XTABLE_REMOVE_WAIT_CALLBACK] = RemoveWaitCallback;
    table[KX_XTABLE_RUN_EVENT_LOOP] = RunEventLoop;
    table[KX_XTABLE_STACK_TO_SCREEN] = StackToScreen;
    table[KX_XTABLE_SCREEN_TO_STACK] = ScreenToStack;
    table[KX_XTABLE_LOAD_LIBRARY] = LoadLibrary;
    table[KX_XTABLE_UNLOAD_LIBRARY] = UnloadLibrary;
    table[KX_XTABLE_LOOKUP_SYMBOL] = LookupSymbol;
    return table;
}

} // namespace

// ---- the external ---------------------------------------------------------------------

uint32_t KXXtableExternal::CountRecords() const
{
    // The limit is tested before the record is read, and the name pointer before its first
    // character. A null or empty name ends the table, and a missing table counts as zero records.
    uint32_t count = 0;
    while (handlers != nullptr && count < kRecordsMaximum && handlers[count].name != nullptr &&
           handlers[count].name[0] != '\0')
        count++;
    return count;
}

bool KXXtableExternal::Prepare()
{
    auto setversion = reinterpret_cast<KXXtableSetVersion>(KXLibraryGetSymbol(library, "setExternalInterfaceVersion"));
    auto get = reinterpret_cast<KXXtableGet>(KXLibraryGetSymbol(library, "getXtable"));
    auto security = reinterpret_cast<KXXtableConfigureSecurity>(KXLibraryGetSymbol(library, "configureSecurity"));
    // Without this export the library does not belong to this interface, and it is turned away
    // before any of its code is called from here. The other three exports are optional.
    if (get == nullptr)
        return false;
    // The version is announced before the tables are requested, so the library can take it into
    // account when it builds its own.
    if (setversion != nullptr)
        setversion(kInterfaceVersion);
    get(CallbacksMake(), EngineFree, &name, &handlers, &libraryfree);
    if (security != nullptr)
        security(s_security);
    shutdown = reinterpret_cast<KXXtableShutdown>(KXLibraryGetSymbol(library, "shutdownXtable"));
    // A library that left its outputs unset cannot be used.
    if (name == nullptr || handlers == nullptr || libraryfree == nullptr)
        return false;
    // Counted once and stored, since the other methods check their index against this number. The
    // name and records remain the library's memory and are valid only while it is loaded.
    handlercount = CountRecords();
    return true;
}

bool KXXtableExternal::Initialize()
{
    // Nothing is left to do, because Prepare has already exchanged the tables.
    return true;
}

void KXXtableExternal::Finalize()
{
    // This calls into the library, so it must run before the library is unloaded, which is not
    // done here.
    if (shutdown != nullptr)
        shutdown();
}

const char *KXXtableExternal::GetName() const
{
    return name;
}

uint8_t KXXtableExternal::GetHandlerType(uint32_t index) const
{
    if (index >= handlercount)
        return 0;
    // Only the first letter counts, and it must be a capital C for a command. Any other text, or a
    // null type, makes the handler a function.
    const char *type = handlers[index].type;
    return type != nullptr && type[0] == 'C' ? KXexternalcommand : KXexternalfunction;
}

bool KXXtableExternal::ListHandlers(bool (*callback)(void *, uint8_t, const char *, uint32_t), void *user)
{
    for (uint32_t i = 0; i < handlercount; i++) {
        // The record's position is passed along as the handler's index, and Handle expects that
        // same number back. A callback that returns false ends the listing.
        if (!callback(user, GetHandlerType(i), handlers[i].name, i))
            return false;
    }
    return true;
}

int KXXtableExternal::Handle(KXObject *object, uint8_t kind, uint32_t index, KXParameter *parameters)
{
    // The kind must match as well, so a command called as a function is reported as not handled
    // and the library is not entered.
    if (index >= handlercount || handlers[index].handler == nullptr || GetHandlerType(index) != kind)
        return KXstatusnothandled;
    // The arguments are the parameters' texts, numbers in the default format.
    std::vector<char *> arguments;
    // The first failed copy stops the loop; the handler is then not called, the status stays at
    // error and the copies already made are freed below.
    bool ok = true;
    for (KXParameter *p = parameters; p != nullptr && ok; p = p->next) {
        KXWorkValue value(object, nullptr, nullptr);
        p->FetchValue(value);
        char *copy = StringCopy(value.GetText());
        ok = copy != nullptr;
        if (ok)
            arguments.push_back(copy);
    }
    int status = KXstatuserror;
    if (ok) {
        // The handler sets every output; they start defined all the same.
        char *result = nullptr;
        int pass = 0, error = 0;
        // The list ends with a null entry that the count leaves out: three arguments make four
        // entries and a count of 3. It is removed after the call so that the cleanup loop sees
        // only real copies.
        arguments.push_back(nullptr);
        handlers[index].handler(arguments.data(), int(arguments.size() - 1), &result, &pass, &error);
        arguments.pop_back();
        KXStringRef text;
        text.SetCString(result != nullptr ? result : "");
        // On error the library's result text serves as the error message and the script's result
        // is left alone. Otherwise a null result clears it, while empty text is stored as a value.
        if (error != 0) {
            KXExternalHandlerErrorAdd(text);
        } else if (KXresult != nullptr) {
            if (result == nullptr)
                KXresult->Clear();
            else
                VariableSetText(KXresult, text);
        }
        // The text above still points into this block, so it is released only after use, and with
        // the library's function because the library allocated it.
        if (result != nullptr)
            libraryfree(result);
        // An error outranks a pass: with both flags set the status is error.
        status = error != 0 ? KXstatuserror : pass != 0 ? KXstatuspass : KXstatusdone;
    }
    for (char *argument : arguments)
        KXCStringFree(argument);
    return status;
}
