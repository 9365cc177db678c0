// The queue of input events a window system posts and the display's wait
// delivers one at a time, and the click counter (double and triple clicks
// by time and distance).
#ifndef KX_OBJECTS_EVENTQUEUE_H
#define KX_OBJECTS_EVENTQUEUE_H

#include <cstdint>
#include <functional>

class KXObject;
class KXObjectHandle;
class KXStack;

enum KXEventKind : uint32_t {
    KXeventcallback = 0,
    KXeventquit = 1,
    KXeventsuspend = 2,
    KXeventresume = 3,
    KXeventmousedown = 4,
    KXeventmenupick = 5,
    KXeventscalechange = 6,
    KXeventmousefocus = 7,
    KXeventmousepress = 8,
    KXeventmousewheel = 9,
    KXeventmousemove = 10,
    KXeventkeyfocus = 11,
    KXeventkeypress = 12,
    KXeventtextinput = 13,
};

// Button states of a press event.
enum : uint32_t {
    KXeventreleased = 0,
    KXeventpressed = 1,
    KXeventreleasedelsewhere = 2,
};

struct KXEvent {
    KXEvent *next;
    uint32_t kind;
    uint32_t time;
    KXStack *stack;
    uint16_t modifiers;
    uint32_t state;       // press: pressed, released or released elsewhere; focus: entered or focused
    uint32_t button;      // press: the button number from 0
    int32_t x, y;         // move: window coordinates; wheel: horizontal and vertical steps
    uint32_t key;         // key press: the key code
    uint32_t character;   // key press: the character (0 for none)
    void (*function)(void *data, bool performed);
    void *data;
    KXObjectHandle *object;  // mouse down and menu pick: the object, retained
    char *text;              // menu pick: the item's text (owned)
    float scale;             // scale change: the new pixel scale
    uint16_t *units;         // text input: the UTF-16 units (owned), `count` of them
    uint32_t count;          // text input: with the composition flag in `state`
    int32_t offset;          // text input: where in the composition the text replaces
};

// The click state the counter keeps besides the pointer's.
extern uint32_t KXlastclicktime;
extern uint16_t KXclickcount;
extern bool KXtripleclick;
extern uint32_t KXeventtime;

// The event time (milliseconds, wrapping) of input the engine makes itself
// at `seconds` of the engine clock: only differences between such times
// mean anything.
uint32_t KXEventTimeAt(double seconds);

// Posting: each answers false (posting nothing) when memory runs out, and
// wakes a running wait.
bool KXEventQueuePostCallback(void (*function)(void *data, bool performed), void *data);
bool KXEventQueuePostQuit();
bool KXEventQueuePostSuspend();
bool KXEventQueuePostResume();
bool KXEventQueuePostMouseFocus(KXStack *stack, uint32_t time, bool entered);
bool KXEventQueuePostMousePress(KXStack *stack, uint32_t time, uint16_t modifiers, uint32_t state,
                                uint32_t button);
bool KXEventQueuePostMouseWheel(KXStack *stack, uint32_t time, uint16_t modifiers, int32_t horizontal,
                                int32_t vertical);
// A move replaces a move of the same stack that is the last mouse event
// queued for it.
bool KXEventQueuePostMouseMove(KXStack *stack, uint32_t time, uint16_t modifiers, int32_t x, int32_t y);
bool KXEventQueuePostKeyFocus(KXStack *stack, bool focused);
bool KXEventQueuePostKeyPress(KXStack *stack, uint16_t modifiers, uint32_t key, uint32_t character);
// "mouseDown" with an empty parameter, and "menuPick" with the text, sent
// to the object when it still exists by then.
bool KXEventQueuePostMouseDown(KXObject *object);
bool KXEventQueuePostMenuPick(KXObject *object, const char *text);
// A new pixel scale for the stack; replaces the last scale change queued
// for the same stack.
bool KXEventQueuePostScaleChange(KXStack *stack, float scale);
// Text from the input method for the active field: a composition still
// under way (composing) or finished text, replacing the composition from
// `offset` (UTF-16 units) on.
bool KXEventQueuePostTextInput(KXStack *stack, bool composing, int32_t offset, const uint16_t *units,
                               uint32_t count);

// Performs the first event; false when the queue is empty.
bool KXEventQueueDispatchNext();
// Removes every event aimed at the stack.
void KXEventQueueFlushStack(KXStack *stack);
// Takes a whole click (a press of the button, 0 for any, and a later
// release of it) from the queue: true when there was one.
bool KXEventQueueTakeClick(uint16_t button);
// Keeps the events the predicate answers true for, in order.
void KXEventQueueFilter(const std::function<bool(const KXEvent &)> &keep);
// Frees every event (callbacks told they were not performed).
void KXEventQueueFinalize();
bool KXEventQueueIsEmpty();

#endif
