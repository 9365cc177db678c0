// The engine's view of the pointer: the stack under it and the last
// position in that stack, the buttons held, the place of the last press,
// and the routing of pointer events to a stack (what a window would
// deliver, and what the click command imitates).
#ifndef KX_OBJECTS_MOUSESTATE_H
#define KX_OBJECTS_MOUSESTATE_H

#include <cstdint>

class KXField;
class KXObject;
class KXStack;

// The last pointer position, in the coordinates of KXmousestack.
extern int16_t KXmousex;
extern int16_t KXmousey;
// The buttons held: bit n - 1 for button n.
extern uint16_t KXmousebuttons;
// Where and on which stack the last press was.
extern int16_t KXclickx;
extern int16_t KXclicky;
extern KXStack *KXclickstack;
// How close in time (milliseconds) and place (pixels, each way) a press
// must follow the last one to count as a double click.
extern uint16_t KXdoubleclickinterval;   // 250 until set
extern uint16_t KXdoubleclickdelta;      // 4 until set
// The press under way is the third of three quick presses at one place
// (a text selection then grows by lines).
extern bool KXtripleclick;
// When set, the pointer tool selects the controls inside groups whose own
// selectGroupedControls is on; off until set.
extern uint8_t KXselectgroupedcontrols;
// The object that answered "dragStart" for the drag under way, or null.
extern KXObject *KXdragsource;

// Bits of a card's state word and of a control's state word used while the
// pointer is tracked.
enum : uint32_t {
    KXcardstatepointerinside = 0x8000,
    KXcontrolstatepressed = 0x20,
    KXcontrolstategrabbed = 0x40000000,
};

// The tool in effect for an object (browse while it has no stack).
uint16_t KXToolInEffect(KXObject *object);

// Makes the stack the one under the pointer at a point in its window's
// coordinates, kept in stack coordinates (unchanged without a stack).
void KXMouseStateSet(KXStack *stack, int16_t x, int16_t y);
// The stack under the pointer and the point mapped back to its window.
KXStack *KXMouseStateGet(int16_t *x, int16_t *y);
// The same for the last press.
void KXClickStateSet(KXStack *stack, int16_t x, int16_t y);
KXStack *KXClickStateGet(int16_t *x, int16_t *y);
// Forgets a stack or an object going away wherever the pointer state
// names it.
void KXMouseStateForget(KXObject *object);

// The click and mouse text functions (clickChar ... mouseText): the field
// the function reads (the clicked field, or the field under the pointer),
// the point it reads at, and the form of text it names there (a
// KXField::KXfieldat value). Null when the code is not one of them or
// there is no such field.
bool KXIsTextAtFunction(uint32_t code);
KXField *KXTextAtFunctionFind(uint32_t code, int32_t *x, int32_t *y, uint8_t *form);

#endif
