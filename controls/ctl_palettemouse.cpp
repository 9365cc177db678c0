// The colour palette under the pointer: a press of the browse tool picks
// the colour of the cell under it, the pointer tool selects the palette.
#include "controls/ctl_palette.h"

#include "objects/obj_mousestate.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"

bool KXColorPalette::MouseMove(int16_t x, int16_t y)
{
    if (!IsShown())
        return false;
    if ((state & (KXcontrolstatemoving | KXcontrolstateedges)) != 0)
        return KXControl::MouseMove(x, y);
    // The position is stored even when the pointer is outside, because MouseDown gets no
    // coordinates and picks the cell from pointerX and pointerY.
    pointerX = x;
    pointerY = y;
    bool inside = x >= rect.x && y >= rect.y && x < rect.x + int32_t(rect.width) && y < rect.y + int32_t(rect.height);
    // Outside the rectangle the palette still answers true while a press is held.
    if (!inside)
        return (state & KXcontrolstatepressed) != 0;
    uint16_t tool = KXToolInEffect(this);
    return tool == KXtoolbrowse || tool == KXtoolpointer;
}

bool KXColorPalette::MouseDown(uint16_t button)
{
    if ((state & KXcontrolstatepressed) != 0)
        return false;
    // Set before the button is looked at, so that MouseUp accepts the release of buttons 2 and 3
    // as well. While it is set, a second press is refused.
    state |= KXcontrolstatepressed;
    if (button != 1) {
        if (button == 2 || button == 3)
            SendMessageInt1(KXnamemousedown, button);
        return true;
    }
    uint16_t tool = KXToolInEffect(this);
    if (tool == KXtoolpointer) {
        SelectOnMouseDown(true);
        return true;
    }
    if (tool != KXtoolbrowse)
        return false;
    uint16_t depth = KXdisplay != nullptr ? KXdisplay->GetDepth() : 32;
    // The colour is picked before the message goes out, so a "mouseDown" handler already finds the
    // new one.
    SelectIndex(GetCellAt(pointerX, pointerY, depth));
    // The frame moves to the cells of the new colour.
    Redraw();
    SendMessageInt1(KXnamemousedown, 1);
    return true;
}

bool KXColorPalette::MouseUp(uint16_t button)
{
    if ((state & KXcontrolstatepressed) == 0)
        return false;
    // Cleared before the message is sent, so a "mouseUp" handler no longer sees the palette as
    // pressed.
    state &= ~KXcontrolstatepressed;
    if (button == 1) {
        // The tool is asked for again at the release, so it may differ from the one at the press.
        uint16_t tool = KXToolInEffect(this);
        if (tool == KXtoolbrowse)
            SendMessageInt1(KXnamemouseup, 1);
        else if (tool == KXtoolpointer)
            EndPointerDrag(true, false);
        else
            return false;
    } else if (button == 2 || button == 3) {
        SendMessageInt1(KXnamemouseup, button);
    }
    return true;
}
