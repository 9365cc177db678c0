// Whether two objects meet on screen: first their rectangles, each mapped
// to its stack's window, then, for a threshold above 0, their pixels.
#include "objects/obj_object.h"

#include "foundation/fnd_geometry.h"
#include "objects/obj_stack.h"

namespace {

// The object's rectangle in its stack's window; as it stands without a
// stack.
KXRectangle KXObjectWindowRect(KXObject *object)
{
    KXStack *stack = object->GetStack();
    return stack != nullptr ? stack->StackRectToWindow(object->rect) : object->rect;
}

}  // namespace

bool KXObject::Intersects(KXObject *other, uint32_t threshold)
{
    if (threshold >= 256)
        return false;
    KXRectangle overlap = KXRectangleIntersect(KXObjectWindowRect(this), KXObjectWindowRect(other));
    if (overlap.width == 0 || overlap.height == 0)
        return false;
    if (threshold == 0)
        return true;
    // The pixel test needs the objects' shapes, which this build does not
    // make yet: without pixels to compare, nothing meets by its pixels.
    return false;
}
