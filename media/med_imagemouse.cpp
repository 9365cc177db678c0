// The image under the pointer. With the browse, help, image and pointer
// tools it follows the pointer as any control; presses and releases send
// "mouseDown", "mouseUp" and "mouseRelease". Under a paint tool the first
// press puts the image into painting mode and every event goes to the
// painting representation, which runs the tool.
#include "media/med_image.h"

#include "media/med_mutablerep.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_names.h"

namespace {

// Tools under which the image behaves as any control.
bool KXImageFollowsAsControl(uint16_t tool)
{
    return tool == KXtoolbrowse || tool == KXtoolhelp || tool == KXtoolimage || tool == KXtoolpointer;
}

// Tools that make or edit other kinds of controls: the image ignores moves.
bool KXImageIgnoresMoves(uint16_t tool)
{
    return tool == KXtoolbutton || tool == KXtooldropper || tool == KXtoolfield || tool == KXtoolgraphic ||
           tool == KXtoolscrollbar || tool == KXtoolplayer || tool == KXtoolbrowser;
}

// Tools that paint into the image.
bool KXImagePaints(uint16_t tool)
{
    return tool == KXtoolbrush || tool == KXtoolbucket || tool == KXtooleraser || tool == KXtoolpencil ||
           tool == KXtoolselect || tool == KXtoolspray || KXToolPaintsShape(tool);
}

}  // namespace

bool KXImage::MouseMove(int16_t x, int16_t y)
{
    uint16_t tool = KXToolInEffect(this);
    if (!IsShown() || ((flags & KXobjectflagdisabled) != 0 && tool == KXtoolbrowse))
        return false;
    pointerX = x;
    pointerY = y;
    if (ContinueAreaDrag(x, y))
        return true;
    if (KXMutableImageRep *painting = GetMutableRep()) {
        painting->SetOrigin(rect);
        if (painting->MouseMove(x, y))
            return true;
    }
    if (KXImageFollowsAsControl(tool))
        return KXControl::MouseMove(x, y);
    if (KXImageIgnoresMoves(tool))
        return false;
    bool inside = KXRectangleContainsPoint(rect, x, y);
    if (fileName == nullptr && inside)
        SendMessageInt2(KXnamemousemove, x, y);
    // The image under the pointer takes it, and keeps it while pressed:
    // an image elsewhere on the card must not take the strokes meant for
    // another.
    return inside || (state & KXcontrolstatepressed) != 0;
}

bool KXImage::MouseDown(uint16_t button)
{
    uint16_t tool = KXToolInEffect(this);
    bool editing = tool == KXtoolimage || tool == KXtoolpointer;
    if (editing && button == 1 && (state & KXcontrolstatepressed) == 0) {
        // Editing the control works on the stored picture, unmagnified.
        if (IsMagnified())
            EndMagnify(true);
        Recompress();
    }
    bool taken;
    if (!OwnPressStart(button, &taken)) {
        // A resize handle taken with Control held crops instead of scaling.
        if (taken && editing && button == 1 && (state & KXcontrolstateedges) != 0 &&
            (KXmodifiers & KXkeymodifiercontrol) != 0)
            BeginCropDrag();
        return taken;
    }
    if (button == 2) {
        SendMessageInt1(KXnamemousedown, 2);
        return true;
    }
    if (tool == KXtoolhelp)
        return true;
    if (KXImagePaints(tool)) {
        if (BeginAreaDrag())
            return true;
        bool magnifies = tool == KXtoolbrush || tool == KXtooleraser || tool == KXtoolpencil || tool == KXtoolspray;
        if (magnifies && (KXmodifiers & KXkeymodifiercontrol) != 0) {
            if (IsMagnified())
                EndMagnify(true);
            else
                BeginMagnify(int16_t(pointerX - rect.x), int16_t(pointerY - rect.y));
            return true;
        }
        KXMutableImageRep *painting = GetMutableRep();
        if (painting != nullptr) {
            painting->SetOrigin(rect);
            if (painting->MouseDown(button))
                return true;
        }
        BeginPaint(button);
        return true;
    }
    // Selecting the image on a press belongs to the pointer tool's editing.
    if ((editing && button == 3) || tool == KXtoolbrowse)
        SendMessageInt1(KXnamemousedown, button);
    return true;
}

bool KXImage::MouseUp(uint16_t button)
{
    // The crop comes before the resize ends: it reads the dragged edge.
    if (button == 1 && cropDragging)
        EndCropDrag();
    bool taken;
    if (!OwnReleaseStart(button, &taken))
        return taken;
    KXmagnifyareadrag = false;
    if (KXMutableImageRep *painting = GetMutableRep()) {
        if (painting->MouseUp())
            return true;
    }
    uint16_t tool = KXToolInEffect(this);
    bool missed = !HitTestRect(KXRectangleMake(pointerX, pointerY, 1, 1));
    if (tool == KXtoolbrowse || ((tool == KXtoolimage || tool == KXtoolpointer) && button == 1))
        SendMessageInt1(missed ? KXnamemouserelease : KXnamemouseup, button);
    else if (tool == KXtoolimage || tool == KXtoolpointer)
        SendMessageInt1(KXnamemouseup, button);
    return true;
}
