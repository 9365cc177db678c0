/*
 * Keeps one linked list of events that the posting functions fill at the tail and
 * KXEventQueueDispatchNext empties from the head, one event a call. A dispatched event goes by its
 * kind to a handler, which updates the shared pointer, modifier and click state and then calls the
 * stack, the object of an open menu, the default stack's card, the active field or the event's own
 * object. Events own their text, units and object handle but merely point at their stack, so
 * KXEventQueueFlushStack has to run before a stack with queued events goes away.
 * KXEventQueueFilter rebuilds the list and also serves the flush and the taking of a whole click.
 */
#include "objects/obj_eventqueue.h"

#include "controls/ctl_button.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_unicode.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_node.h"
#include "text/model/txt_nativecompose.h"
#include "text/txt_field.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

// Time of the last button release; the next press measures its distance in time from here.
uint32_t KXlastclicktime = 0;
// Quick presses that came before the current one: 0 for a single click, 1 for a double, 2 for a
// triple.
uint16_t KXclickcount = 0;
bool KXtripleclick = false;
// Time of the last press, release or wheel event handled; moves and keys leave it alone.
uint32_t KXeventtime = 0;

// The product goes through 64 bits because converting a double too large for 32 bits directly is
// undefined; the narrowing then keeps the low 32 bits. So 1.5 gives 1500, and 4294968 seconds
// gives 4294968000 - 4294967296 = 704.
uint32_t KXEventTimeAt(double seconds)
{
    assert(seconds >= 0.0);
    return uint32_t(uint64_t(seconds * 1000.0));
}

namespace {

// Head and tail are null together when the queue is empty; whatever changes one must keep the
// other in step.
KXEvent *KXeventqueuehead = nullptr;
// The button of the last press, from 0.
uint32_t s_lastclickbutton = 0;
KXEvent *KXeventqueuetail = nullptr;

// Leans on the numbering in the header, where focus, press, wheel and move are 7 to 10. A kind put
// between them would count as a mouse event too.
bool KXEventIsMouse(const KXEvent &event)
{
    return event.kind >= KXeventmousefocus && event.kind <= KXeventmousemove;
}

// The stack an event aims at: none for kinds 0-5.
KXStack *KXEventStack(const KXEvent &event)
{
    // Scale change, 6, is the lowest kind posted with a stack, so a new kind without one must be
    // numbered below it.
    return event.kind >= KXeventscalechange ? event.stack : nullptr;
}

// Releases what the event owns; the stack and the callback's data are not its own. The event must
// be out of the list already, since nothing here mends the links.
void KXEventFree(KXEvent *event)
{
    if (event->object != nullptr)
        event->object->Release();
    delete[] event->text;
    delete[] event->units;
    delete event;
}

// A zeroed event at the tail of the queue; null when memory runs out.
KXEvent *KXEventAppend(uint32_t kind)
{
    // The braces null every pointer, which KXEventFree relies on, as each poster fills in just the
    // fields of its kind.
    KXEvent *event = new (std::nothrow) KXEvent{};
    if (event == nullptr)
        return nullptr;
    event->kind = kind;
    if (KXeventqueuetail != nullptr)
        KXeventqueuetail->next = event;
    else
        KXeventqueuehead = event;
    KXeventqueuetail = event;
    // Without a display there is no wait to interrupt.
    if (KXdisplay != nullptr)
        KXdisplay->InterruptWait();
    return event;
}

// The list is linked one way, so the walk starts at the head to find the event before this one. An
// event that is not queued changes nothing.
void KXEventUnlink(KXEvent *event)
{
    KXEvent *previous = nullptr;
    for (KXEvent *each = KXeventqueuehead; each != nullptr; previous = each, each = each->next) {
        if (each != event)
            continue;
        (previous != nullptr ? previous->next : KXeventqueuehead) = each->next;
        // Taking out the last event moves the tail back; with a single event, previous is null and
        // the tail becomes null along with the head.
        if (KXeventqueuetail == each)
            KXeventqueuetail = previous;
        each->next = nullptr;
        return;
    }
}

// Sends a message without parameters to the default stack's current card.
int KXEventSendToDefaultCard(KXName *message)
{
    // No stack or no card answers as a message nobody handled would, which lets KXEventQuit go
    // ahead.
    if (KXdefaultstack == nullptr || KXdefaultstack->currentCard == nullptr)
        return KXstatusnothandled;
    return KXdefaultstack->currentCard->SendMessage(message, nullptr, true, false, false);
}

// Where pointer and key events go: the object of a menu that is up, else
// the stack.
KXObject *KXEventTarget(KXStack *stack)
{
    if (KXdispatcher != nullptr && KXdispatcher->menuOwner != nullptr)
        return KXdispatcher->menuOwner;
    return stack;
}

bool KXEventMenuIsUp()
{
    return KXdispatcher != nullptr && KXdispatcher->menuOwner != nullptr;
}

// Alt with a key no stack took: the button of any open stack whose
// mnemonic it is, chosen as from the keyboard.
bool KXEventMnemonic(char key)
{
    KXObject *found = KXstacklist.FindMnemonic(key);
    // A mnemonic may belong to an object of another type, and the cast below holds for buttons
    // alone.
    if (found == nullptr || found->GetType() != KXobjecttypebutton)
        return false;
    // tolower takes values of an unsigned char, so a char above 127, negative where char is
    // signed, is converted first.
    static_cast<KXButton *>(found)->Activate(uint8_t(std::tolower(static_cast<unsigned char>(key))));
    return true;
}

// The card may refuse: quitting goes on only when the request was passed on or not handled. The
// answer to the second message is ignored, and the flags are set after it so that it still runs
// before quitting is marked.
void KXEventQuit()
{
    int answer = KXEventSendToDefaultCard(KXnameshutdownrequest);
    if (answer != KXstatuspass && answer != KXstatusnothandled)
        return;
    KXEventSendToDefaultCard(KXnameshutdown);
    KXquitting = 1;
    KXexitall = 1;
}

// Enter and leave may come in either order when the pointer crosses from stack A to stack B. If
// B's enter comes first, KXmousestack is already B, and A's late leave is ignored instead of
// clearing it.
void KXEventMouseFocus(const KXEvent &event)
{
    KXStack *stack = event.stack;
    if (event.state != 0) {
        if (KXmousestack != stack) {
            // Set before the call, so that whatever EnterWindow runs sees the new stack as the one
            // under the pointer.
            KXmousestack = stack;
            stack->EnterWindow();
        }
        if (KXObject *target = KXEventTarget(stack))
            target->MouseMove(KXmousex, KXmousey);
    } else if (KXmousestack == stack) {
        stack->MouseLeave();
        KXmousestack = nullptr;
    }
}

// Handles all three button states: first the shared button and click state, then the call to the
// target. A release keeps the count its press set, so DoubleDown is followed by DoubleUp.
void KXEventMousePress(const KXEvent &event)
{
    KXStack *stack = event.stack;
    // While a menu is up, its owner gets presses from other stacks as well; otherwise only the
    // stack under the pointer does.
    if (stack != KXmousestack && !KXEventMenuIsUp())
        return;
    // Button 0 gives 1 and button 2 gives 4; a button from 16 on has no place in the 16-bit mask
    // and leaves it unchanged.
    uint16_t bit = event.button < 16 ? uint16_t(1u << event.button) : 0;
    if (event.state == KXeventpressed) {
        KXmousebuttons |= bit;
        // Only presses of one button count together: a press of another
        // button soon after is a click of its own.
        uint32_t since = event.time - KXlastclicktime;
        // The time runs from the last release, the distance from the last press or release.
        // Unsigned subtraction survives the wrap of the clock: a release at 0xFFFFFFF0 and a press
        // at 0x10 are 32 ms apart.
        if (since < KXdoubleclickinterval && std::abs(KXmousex - KXclickx) < KXdoubleclickdelta &&
            std::abs(KXmousey - KXclicky) < KXdoubleclickdelta && event.button == s_lastclickbutton)
            KXclickcount++;
        else
            KXclickcount = 0;
        s_lastclickbutton = event.button;
    } else {
        KXmousebuttons &= uint16_t(~bit);
        KXlastclicktime = event.time;
    }
    KXeventtime = event.time;
    KXmodifiers = event.modifiers;
    // Stored after the comparison above, which needs the previous position.
    KXclickx = KXmousex;
    KXclicky = KXmousey;
    KXclickstack = KXmousestack;
    // Events count buttons from 0, the targets from 1.
    uint16_t button = uint16_t(event.button + 1);
    KXObject *target = KXEventTarget(stack);
    if (target == nullptr)
        return;
    if (event.state == KXeventpressed) {
        // True for the third quick press alone, a fourth clears it. The third press goes through
        // WindowMouseDown like a single one, so this flag is what tells them apart.
        KXtripleclick = KXclickcount == 2;
        if (KXclickcount == 1)
            target->DoubleDown(button);
        else if (KXdispatcher != nullptr)
            KXdispatcher->WindowMouseDown(stack, button);
    } else if (event.state == KXeventreleased) {
        if (KXclickcount == 1)
            target->DoubleUp(button);
        else if (KXdispatcher != nullptr)
            KXdispatcher->WindowMouseUp(stack, button);
    } else {
        KXtripleclick = false;
        // The target gets its MouseUp under the message lock. The earlier lock value is put back
        // before mouseRelease is sent, or that message would fall under the lock too.
        uint8_t locked = KXlockmessages;
        KXlockmessages = 1;
        target->MouseUp(button);
        KXclickcount = 0;
        KXlockmessages = locked;
        KXParameter parameter;
        // The number is at most 65535, five digits and the terminator, so eight bytes hold it.
        char text[8];
        std::snprintf(text, sizeof text, "%u", unsigned(button));
        KXStringRef value;
        value.SetCString(text);
        if (parameter.SetText(value))
            target->SendMessage(KXnamemouserelease, &parameter, true, false, false);
    }
}

// The control under the pointer on the stack's current card, else the
// card, else the stack.
KXObject *KXEventWheelReceiver(KXStack *stack)
{
    if (stack->currentCard == nullptr)
        return stack;
    KXObject *focus = static_cast<KXCard *>(stack->currentCard)->GetMouseFocus();
    return focus != nullptr ? focus : stack->currentCard;
}

// Turns wheel steps into key presses with empty text. Only the sign counts: a y of 3 sends one
// 0xFF1D, a y of -1 one 0xFF1C.
void KXEventMouseWheel(const KXEvent &event)
{
    KXStack *stack = event.stack;
    if (stack != KXmousestack)
        return;
    KXeventtime = event.time;
    KXmodifiers = event.modifiers;
    if (event.y != 0)
        KXEventWheelReceiver(stack)->KeyDown("", event.y > 0 ? 0xFF1D : 0xFF1C);
    // The vertical step may have run handlers, so the stack under the pointer is checked again and
    // the receiver looked up anew.
    if (event.x != 0 && KXmousestack == stack)
        KXEventWheelReceiver(stack)->KeyDown("", event.x > 0 ? 0xFF1F : 0xFF1E);
}

// Brings the character into the native set, offers the key to the target, then to the mnemonics,
// and last types a character the native set lacks straight into the active field. KeyUp follows
// whether or not the key was handled.
void KXEventKeyPress(const KXEvent &event)
{
    KXmodifiers = event.modifiers;
    KXObject *target = KXEventTarget(event.stack);
    if (target == nullptr)
        return;
    char text[2] = {0, 0};
    bool native = true;
    uint32_t c = event.character;
    // These codes are the same in Unicode and Windows-1252. The rest are converted: the euro sign,
    // 0x20AC, becomes byte 0x80.
    if (c != 0 && (c < 128 || (c >= 160 && c < 256))) {
        text[0] = char(c);
    } else if (c != 0) {
        uint16_t unit = uint16_t(c);
        char *converted = nullptr;
        // A question mark here means that the character has no native form; a typed one is 63 and
        // took the branch above.
        if (KXUnicodeToWindows1252(&unit, 1, &converted) && converted != nullptr && converted[0] != '?' &&
            converted[0] != '\0')
            text[0] = converted[0];
        else
            native = false;
        KXCStringFree(converted);
    }
    bool handled = target->KeyDown(text, event.key);
    // Mnemonics come second, so a target that handles the key keeps it.
    if (!handled && !KXEventMenuIsUp() && (KXmodifiers & KXkeymodifieroption) != 0 && text[0] != '\0')
        handled = KXEventMnemonic(text[0]);
    if (!native && !handled && KXactivefield != nullptr) {
        // A character the native set lacks is typed into the field as it is.
        uint16_t unit = uint16_t(c);
        KXactivefield->TypeText(KXStringRef(reinterpret_cast<const char *>(&unit), 2), true);
    }
    // KeyDown may have opened or closed a menu, so the target is looked up again.
    target = KXEventTarget(event.stack);
    if (target != nullptr)
        target->KeyUp(text, event.key);
}

// Sends the message (with one text parameter) to the object of the
// event when it still exists.
void KXEventSendToObject(const KXEvent &event, KXName *message, const char *text)
{
    KXObject *object = event.object != nullptr ? event.object->Get() : nullptr;
    if (object == nullptr)
        return;
    KXParameter *parameter = KXParameterWithText(text);
    object->SendMessage(message, parameter, true, false, false);
    // Sending leaves the parameter with this function, which frees it once the handlers are done.
    KXParameter::DeleteChain(parameter);
}

// Text from the input method goes to the active field: a composition
// replaces what it composed so far from the offset (in UTF-16 units) on;
// finished text does the same and ends the composition.
void KXEventTextInput(const KXEvent &event)
{
    KXField *field = KXactivefield;
    if (field == nullptr || event.count == 0)
        return;
    bool composing = event.state != 0;
    if (composing)
        field->BeginComposition();
    // What was composed before the offset stays as it is.
    uint32_t kept = std::min(uint32_t(std::max(event.offset, 0)) * 2, KXcomposition.length);
    // The composition is narrowed to the part being replaced. The fields count bytes: with start
    // 100, length 10 and an offset of 2 units, kept is 4, leaving start 104 and length 6. A
    // negative offset keeps nothing, one past the end keeps all.
    if (KXcomposition.active) {
        KXcomposition.start += int32_t(kept);
        KXcomposition.length -= kept;
    }
    if (!composing)
        field->EndComposition(true, false);
    else
        field->SetCompositionCursor(KXUnicodeTextOffsets(event.units, event.count));
    field->TypeText(KXStringRef(reinterpret_cast<const char *>(event.units), event.count * 2), true);
    // Takes the kept part back in. If the new text left start 104 and length 6, they become 100
    // and 10, and the cursor moves on by the same 4 bytes.
    if (composing) {
        KXcomposition.start -= int32_t(kept);
        KXcomposition.length += kept;
        KXcomposition.cursor += kept;
    }
}

// The caller still owns the event and frees it afterwards, so handlers may use its text and units
// only during the call.
void KXEventDispatch(KXEvent &event)
{
    switch (event.kind) {
    case KXeventcallback:
        // True tells the callback that it runs in its turn; KXEventQueueFinalize passes false.
        event.function(event.data, true);
        break;
    case KXeventquit:
        KXEventQuit();
        break;
    case KXeventsuspend:
        KXEventSendToDefaultCard(KXnamesuspend);
        break;
    case KXeventresume:
        KXEventSendToDefaultCard(KXnameresume);
        break;
    case KXeventmousedown:
        KXEventSendToObject(event, KXnamemousedown, "");
        break;
    case KXeventmenupick:
        KXEventSendToObject(event, KXnamemenupick, event.text != nullptr ? event.text : "");
        break;
    case KXeventscalechange:
        event.stack->SetPixelScale(event.scale);
        event.stack->UpdateView(false);
        event.stack->AddUpdateAll();
        break;
    case KXeventtextinput:
        KXEventTextInput(event);
        break;
    case KXeventmousefocus:
        KXEventMouseFocus(event);
        break;
    case KXeventmousepress:
        KXEventMousePress(event);
        break;
    case KXeventmousewheel:
        KXEventMouseWheel(event);
        break;
    case KXeventmousemove:
        // The same gate as for presses: a stack that is not under the pointer counts only while a
        // menu is up.
        if (event.stack != KXmousestack && !KXEventMenuIsUp())
            break;
        KXmodifiers = event.modifiers;
        if (KXdispatcher != nullptr)
            KXdispatcher->WindowMouseMove(event.stack, int16_t(event.x), int16_t(event.y));
        break;
    case KXeventkeyfocus:
        if (event.state != 0)
            event.stack->KeyFocusIn();
        else
            event.stack->KeyFocusOut();
        break;
    case KXeventkeypress:
        KXEventKeyPress(event);
        break;
    default:
        break;
    }
}

}  // namespace

bool KXEventQueuePostCallback(void (*function)(void *, bool), void *data)
{
    KXEvent *event = KXEventAppend(KXeventcallback);
    if (event == nullptr)
        return false;
    event->function = function;
    event->data = data;
    return true;
}

bool KXEventQueuePostQuit() { return KXEventAppend(KXeventquit) != nullptr; }
bool KXEventQueuePostSuspend() { return KXEventAppend(KXeventsuspend) != nullptr; }
bool KXEventQueuePostResume() { return KXEventAppend(KXeventresume) != nullptr; }

// An event holding a reference to the object's handle; null when memory
// runs out.
static KXEvent *KXEventAppendForObject(uint32_t kind, KXObject *object)
{
    // The handle comes with a reference that passes to the event and is given back in KXEventFree,
    // or below when no event could be made. A null object posts nothing.
    KXObjectHandle *handle = object != nullptr ? object->GetHandle() : nullptr;
    if (handle == nullptr)
        return nullptr;
    KXEvent *event = KXEventAppend(kind);
    if (event == nullptr) {
        handle->Release();
        return nullptr;
    }
    event->object = handle;
    return event;
}

bool KXEventQueuePostMouseDown(KXObject *object)
{
    return KXEventAppendForObject(KXeventmousedown, object) != nullptr;
}

// The text is copied before anything is queued, so a failed copy leaves the queue as it was. Null
// text becomes an empty string.
bool KXEventQueuePostMenuPick(KXObject *object, const char *text)
{
    size_t length = text != nullptr ? std::strlen(text) : 0;
    char *copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr)
        return false;
    if (length != 0)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    KXEvent *event = KXEventAppendForObject(KXeventmenupick, object);
    if (event == nullptr) {
        delete[] copy;
        return false;
    }
    event->text = copy;
    return true;
}

// The new change goes to the tail and not into the old one's place, so it takes effect after
// whatever was queued between them. Each stack thus has at most one scale change waiting.
bool KXEventQueuePostScaleChange(KXStack *stack, float scale)
{
    KXEvent *last = nullptr;
    for (KXEvent *each = KXeventqueuehead; each != nullptr; each = each->next)
        if (each->kind == KXeventscalechange && each->stack == stack)
            last = each;
    if (last != nullptr) {
        KXEventUnlink(last);
        KXEventFree(last);
    }
    KXEvent *event = KXEventAppend(KXeventscalechange);
    if (event == nullptr)
        return false;
    event->stack = stack;
    event->scale = scale;
    return true;
}

bool KXEventQueuePostTextInput(KXStack *stack, bool composing, int32_t offset, const uint16_t *units,
                               uint32_t count)
{
    uint16_t *copy = new (std::nothrow) uint16_t[count != 0 ? count : 1];
    if (copy == nullptr)
        return false;
    // With a count of 0 the units are not read, so the pointer may be null then.
    if (count != 0)
        std::memcpy(copy, units, size_t(count) * sizeof(uint16_t));
    KXEvent *event = KXEventAppend(KXeventtextinput);
    if (event == nullptr) {
        delete[] copy;
        return false;
    }
    event->stack = stack;
    event->state = composing ? 1 : 0;
    event->offset = offset;
    event->units = copy;
    event->count = count;
    return true;
}

bool KXEventQueuePostMouseFocus(KXStack *stack, uint32_t time, bool entered)
{
    KXEvent *event = KXEventAppend(KXeventmousefocus);
    if (event == nullptr)
        return false;
    event->time = time;
    event->stack = stack;
    event->state = entered ? 1 : 0;
    return true;
}

bool KXEventQueuePostMousePress(KXStack *stack, uint32_t time, uint16_t modifiers, uint32_t state,
                                uint32_t button)
{
    KXEvent *event = KXEventAppend(KXeventmousepress);
    if (event == nullptr)
        return false;
    event->time = time;
    event->stack = stack;
    event->modifiers = modifiers;
    event->state = state;
    event->button = button;
    return true;
}

bool KXEventQueuePostMouseWheel(KXStack *stack, uint32_t time, uint16_t modifiers, int32_t horizontal,
                                int32_t vertical)
{
    KXEvent *event = KXEventAppend(KXeventmousewheel);
    if (event == nullptr)
        return false;
    event->time = time;
    event->stack = stack;
    event->modifiers = modifiers;
    event->x = horizontal;
    event->y = vertical;
    return true;
}

bool KXEventQueuePostMouseMove(KXStack *stack, uint32_t time, uint16_t modifiers, int32_t x, int32_t y)
{
    // The last mouse event of the stack, when a move, gives way to this one.
    KXEvent *last = nullptr;
    // Looks for the stack's last mouse event of whatever kind, so moves do not merge across a
    // press: move, press, move, move becomes move, press, move. The move before a press must stay,
    // as KXEventQueueTakeClick reads the click's place from it. Key events between two moves do
    // not keep them apart.
    for (KXEvent *each = KXeventqueuehead; each != nullptr; each = each->next)
        if (KXEventIsMouse(*each) && each->stack == stack)
            last = each;
    if (last != nullptr && last->kind == KXeventmousemove) {
        KXEventUnlink(last);
        KXEventFree(last);
    }
    KXEvent *event = KXEventAppend(KXeventmousemove);
    if (event == nullptr)
        return false;
    event->time = time;
    event->stack = stack;
    event->modifiers = modifiers;
    event->x = x;
    event->y = y;
    return true;
}

bool KXEventQueuePostKeyFocus(KXStack *stack, bool focused)
{
    KXEvent *event = KXEventAppend(KXeventkeyfocus);
    if (event == nullptr)
        return false;
    event->stack = stack;
    event->state = focused ? 1 : 0;
    return true;
}

bool KXEventQueuePostKeyPress(KXStack *stack, uint16_t modifiers, uint32_t key, uint32_t character)
{
    KXEvent *event = KXEventAppend(KXeventkeypress);
    if (event == nullptr)
        return false;
    event->stack = stack;
    event->modifiers = modifiers;
    event->key = key;
    event->character = character;
    return true;
}

// The event leaves the list before its handler runs. A handler can therefore post, filter or
// dispatch further events without meeting this one again or freeing it.
bool KXEventQueueDispatchNext()
{
    KXEvent *event = KXeventqueuehead;
    if (event == nullptr)
        return false;
    KXEventUnlink(event);
    KXEventDispatch(*event);
    KXEventFree(event);
    return true;
}

// Detaches the whole list and links the kept events back one by one, so during the walk the queue
// holds just those kept so far. A rejected callback is freed without being called, unlike in
// KXEventQueueFinalize.
void KXEventQueueFilter(const std::function<bool(const KXEvent &)> &keep)
{
    KXEvent *event = KXeventqueuehead;
    KXeventqueuehead = KXeventqueuetail = nullptr;
    while (event != nullptr) {
        // Read first, because the event may be freed below.
        KXEvent *next = event->next;
        event->next = nullptr;
        if (keep(*event)) {
            (KXeventqueuetail != nullptr ? KXeventqueuetail->next : KXeventqueuehead) = event;
            KXeventqueuetail = event;
        } else {
            KXEventFree(event);
        }
        event = next;
    }
}

// The stack must not be null: kinds 0-5 report a null stack and would all be removed.
void KXEventQueueFlushStack(KXStack *stack)
{
    KXEventQueueFilter([stack](const KXEvent &event) {
        return KXEventStack(event) != stack;
    });
}

// Buttons count from 1 here, so event button 0 matches 1. Take a move to (5,6), a press, a key,
// the release and another move: the click is set at (5,6), the first move, the press and the
// release are removed, and the key and the last move stay.
bool KXEventQueueTakeClick(uint16_t button)
{
    const KXEvent *lastMove = nullptr;
    KXEvent *press = nullptr;
    for (KXEvent *each = KXeventqueuehead; each != nullptr; each = each->next) {
        if (press == nullptr && each->kind == KXeventmousemove)
            lastMove = each;
        if (each->kind != KXeventmousepress || (button != 0 && each->button + 1 != button))
            continue;
        if (press == nullptr) {
            if (each->state == KXeventpressed)
                press = each;
            continue;
        }
        // A release of either kind completes the click, as long as it is of the button that was
        // pressed.
        if (each->button != press->button || each->state == KXeventpressed)
            continue;
        // The release completes the click: the click is where the pointer
        // last moved before the press (unchanged when it did not).
        KXmodifiers = each->modifiers;
        if (lastMove != nullptr)
            KXClickStateSet(KXmousestack, int16_t(lastMove->x), int16_t(lastMove->y));
        KXclickstack = KXmousestack;
        const KXEvent *end = each;
        bool reached = false;
        // Drops the mouse events up to and including the release, those of other stacks too.
        // Everything behind it is kept as it is.
        KXEventQueueFilter([&](const KXEvent &event) {
            if (reached)
                return true;
            if (&event == end)
                reached = true;
            return !KXEventIsMouse(event);
        });
        // The loop cannot go on: the filter has freed the event it stands on.
        return true;
    }
    // A press still without its release is left in the queue.
    return false;
}

// Reads the head anew each round, so events that a callback posts meanwhile are cleared as well.
// Callbacks are still called, with false, so that they can let go of their data.
void KXEventQueueFinalize()
{
    while (KXEvent *event = KXeventqueuehead) {
        KXEventUnlink(event);
        if (event->kind == KXeventcallback)
            event->function(event->data, false);
        KXEventFree(event);
    }
}

bool KXEventQueueIsEmpty()
{
    return KXeventqueuehead == nullptr;
}
