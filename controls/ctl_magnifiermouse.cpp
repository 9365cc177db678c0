// The magnifier's pointer: every move, press and release goes to the
// magnified image, which paints through the view; the first move since the
// pointer came in shows the paint tool's cursor of the image's stack.
#include "controls/ctl_palette.h"

#include "media/med_image.h"
#include "objects/obj_stack.h"

bool KXMagnifier::MouseMove(int16_t x, int16_t y)
{
    if (KXmagnifiedimage == nullptr)
        return false;
    if (cursorSet == 0) {
        KXStack *imageStack = KXmagnifiedimage->GetStack();
        KXStack *own = GetStack();
        if (imageStack != nullptr && own != nullptr)
            own->SetCursor(imageStack->GetToolCursor(), true);
        cursorSet = 1;
    }
    return KXmagnifiedimage->MagnifierMouseMove(x, y);
}

bool KXMagnifier::MouseDown(uint16_t button)
{
    return KXmagnifiedimage != nullptr && KXmagnifiedimage->MagnifierMouseDown(button);
}

bool KXMagnifier::MouseUp(uint16_t button)
{
    return KXmagnifiedimage != nullptr && KXmagnifiedimage->MagnifierMouseUp(button);
}

bool KXMagnifier::DoubleDown(uint16_t button)
{
    return KXmagnifiedimage != nullptr && KXmagnifiedimage->MagnifierDoubleDown(button);
}

bool KXMagnifier::DoubleUp(uint16_t button)
{
    return KXmagnifiedimage != nullptr && KXmagnifiedimage->MagnifierDoubleUp(button);
}
