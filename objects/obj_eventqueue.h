// The queue of input events a window system posts and the display's wait
// delivers one at a time, and the click counter (double and triple clicks
// by time and distance).
#ifndef KX_OBJECTS_EVENTQUEUE_H
#define KX_OBJECTS_EVENTQUEUE_H

#include <cstdint>
#include <functional>

class KXStack;

enum KXEventKind : uint32_t {
    KXeventcallback = 0,
    KXeventquit = 1,
    KXeventsuspend = 2,
    KXeventresume = 3,
    KXeventmousefocus = 7,
    KXeventmousepress = 8,
    KXeventmousewheel = 9,
    KXeventmousemove = 10,
    KXeventkeyfocus = 11,
    KXeventkeypress = 12,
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
};

// The click state the counter keeps besides the pointer's.
extern uint32_t KXlastclicktime;
extern uint16_t KXclickcount;
extern bool KXtripleclick;
extern uint32_t KXeventtime;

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
