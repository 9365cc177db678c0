/*
 * Keeps the last pointer position and the last press, each as a stack and a point in that stack's
 * coordinates. Window points are converted when stored and converted back when read. KXDispatch
 * sends moves, presses and releases to the menu owner while there is one, and otherwise to the
 * given stack. The text functions read the same stored points to find a field and a position in
 * it.
 */
#include "objects/obj_mousestate.h"

#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_dragdrop.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/obj_tooltip.h"
#include "objects/runtime/rt_globals.h"
#include "text/txt_field.h"

int16_t KXmousex = 0;
int16_t KXmousey = 0;
uint16_t KXmousebuttons = 0;
int16_t KXclickx = 0;
int16_t KXclicky = 0;
KXStack *KXclickstack = nullptr;
uint16_t KXdoubleclickinterval = 250;
uint16_t KXdoubleclickdelta = 4;
KXObject *KXdragsource = nullptr;
uint8_t KXselectgroupedcontrols = 0;

namespace {

// A window point in the stack's coordinates (unchanged without a stack).
void KXWindowPointToStack(KXStack *stack, int16_t *x, int16_t *y)
{
    if (stack == nullptr)
        return;
    uint32_t point = stack->WindowToStackPoint(KXPointPack(*x, *y));
    *x = KXPointPackedX(point);
    *y = KXPointPackedY(point);
}

void KXStackPointToWindow(KXStack *stack, int16_t *x, int16_t *y)
{
    if (stack == nullptr)
        return;
    uint32_t point = stack->StackToWindowPoint(KXPointPack(*x, *y));
    *x = KXPointPackedX(point);
    *y = KXPointPackedY(point);
}

}  // namespace

// The conversion uses the stack passed in, not the one still stored. Stack and point must change
// together, because KXMouseStateGet converts the point back through the stored stack.
void KXMouseStateSet(KXStack *stack, int16_t x, int16_t y)
{
    KXWindowPointToStack(stack, &x, &y);
    KXmousestack = stack;
    KXmousex = x;
    KXmousey = y;
}

KXStack *KXMouseStateGet(int16_t *x, int16_t *y)
{
    *x = KXmousex;
    *y = KXmousey;
    // Mapped at the time of the call, so the answer follows the stack's present window mapping.
    KXStackPointToWindow(KXmousestack, x, y);
    return KXmousestack;
}

void KXClickStateSet(KXStack *stack, int16_t x, int16_t y)
{
    KXWindowPointToStack(stack, &x, &y);
    KXclickstack = stack;
    KXclickx = x;
    KXclicky = y;
}

KXStack *KXClickStateGet(int16_t *x, int16_t *y)
{
    *x = KXclickx;
    *y = KXclicky;
    KXStackPointToWindow(KXclickstack, x, y);
    return KXclickstack;
}

// Reached from the KXObject destructor through DetachFromRuntime. The two tests here compare
// addresses alone, so they work on a partly destroyed object.
void KXMouseStateForget(KXObject *object)
{
    if (static_cast<KXObject *>(KXclickstack) == object)
        KXclickstack = nullptr;
    if (KXdragsource == object)
        KXdragsource = nullptr;
    KXDragStateForget(object);
    if (KXtooltip != nullptr)
        KXtooltip->ForgetTarget(object);
}

bool KXDispatch::MouseMove(KXStack *stack, int16_t x, int16_t y)
{
    // This comes before the menu test, so a menu owner also gets the point in stack coordinates.
    if (stack != nullptr) {
        KXWindowPointToStack(stack, &x, &y);
    }
    if (menuOwner != nullptr)
        return menuOwner->MouseMove(x, y);
    return stack != nullptr && stack->MouseMove(x, y);
}

bool KXDispatch::MouseDown(KXStack *stack, uint16_t button)
{
    // While a menu owner is set it takes the press, and the drag state is left as it was.
    if (menuOwner != nullptr)
        return menuOwner->MouseDown(button);
    // A press starts a fresh drag state, except during the engine's own drag.
    if (internalDrag == 0)
        KXDragStateReset();
    return stack != nullptr && stack->MouseDown(button);
}

bool KXDispatch::MouseUp(KXStack *stack, uint16_t button)
{
    if (menuOwner != nullptr)
        return menuOwner->MouseUp(button);
    return stack != nullptr && stack->MouseUp(button);
}

uint16_t KXToolInEffect(KXObject *object)
{
    KXStack *stack = object->GetStack();
    return stack != nullptr ? uint16_t(stack->GetTool(object)) : uint16_t(KXtoolbrowse);
}

namespace {

// What each click and mouse text function reads at its point.
struct KXTextAtFunction {
    uint32_t code;
    // True reads at the last press, false at the pointer.
    bool atClick;
    uint8_t form;
};
// Codes pair up by form: 25 and 127 both name a chunk, 25 at the last press and 127 at the
// pointer.
const KXTextAtFunction kTextAtFunctions[] = {
    {23, true, KXField::KXfieldatchar},    {24, true, KXField::KXfieldatcharchunk},
    {25, true, KXField::KXfieldatchunk},   {28, true, KXField::KXfieldatline},
    {31, true, KXField::KXfieldattext},    {125, false, KXField::KXfieldatchar},
    {126, false, KXField::KXfieldatcharchunk}, {127, false, KXField::KXfieldatchunk},
    {132, false, KXField::KXfieldatline},  {135, false, KXField::KXfieldattext},
};

const KXTextAtFunction *KXTextAtFunctionEntry(uint32_t code)
{
    for (const KXTextAtFunction &entry : kTextAtFunctions)
        if (entry.code == code)
            return &entry;
    return nullptr;
}

}  // namespace

bool KXIsTextAtFunction(uint32_t code)
{
    return KXTextAtFunctionEntry(code) != nullptr;
}

// For a known code the point and form are written even when the answer is null for want of a
// field; an unknown code leaves them untouched.
KXField *KXTextAtFunctionFind(uint32_t code, int32_t *x, int32_t *y, uint8_t *form)
{
    const KXTextAtFunction *entry = KXTextAtFunctionEntry(code);
    if (entry == nullptr)
        return nullptr;
    *form = entry->form;
    if (entry->atClick) {
        *x = KXclickx;
        *y = KXclicky;
        return KXclickfield;
    }
    *x = KXmousex;
    *y = KXmousey;
    // The field under the pointer is the mouse focus of the current card. A focus of another type
    // gives null.
    KXCard *card = KXmousestack != nullptr ? static_cast<KXCard *>(KXmousestack->currentCard) : nullptr;
    KXControl *control = card != nullptr ? card->GetMouseFocus() : nullptr;
    return control != nullptr && control->GetType() == KXobjecttypefield ? static_cast<KXField *>(control) : nullptr;
}
