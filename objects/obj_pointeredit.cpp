// Editing controls with the pointer tool: the selection handles, selecting
// on a press, resizing by a handle (grid, aspect and square locks, turning
// over past the opposite edge, about the centre), creating a control by
// dragging it out, the end of a drag with its message, and the grab
// command's following of the pointer.
#include "objects/obj_control.h"

#include "controls/ctl_button.h"
#include "controls/ctl_graphic.h"
#include "controls/ctl_scrollbar.h"
#include "foundation/fnd_color.h"
#include "graphics/draw/drw_context.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "media/med_image.h"
#include "media/med_player.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_keys.h"
#include "objects/obj_layerhandles.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/obj_tool.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_node.h"
#include "text/txt_field.h"

#include <algorithm>

// Turns presses, moves and releases into edits of a control, with the bits in its state saying
// which edit is under way. A press sets edge bits when it hits a handle and the moving bit
// otherwise; each move acts on those bits, and the release clears them and sends the matching
// message. Creating a control is a resize from its bottom right handle. The drag offsets and the
// starting aspect are shared by all controls, so they serve one drag at a time.
uint16_t KXhandlesize = 8;
// While nonzero, a resize moves the opposite edge as well, so that the centre stays put.
uint8_t KXcentered = 0;
KXColor KXselectionhandlecolor = {0, 0, 0, 0, 0};
uint8_t KXselectionmode = KXselectionintersect;

namespace {

// For a resize the distance between the pointer and the dragged edge, for
// a grab the pointer's offset from the control's origin.
int16_t KXdragoffsetx = 0;
int16_t KXdragoffsety = 0;
// Height over width when the resize began.
double KXresizeaspect = 1.0;

// Bits of the change byte: resized (set while the handle is dragged and
// again at its end).
const uint8_t kChangeResizing = 0x04;
const uint8_t kChangeResized = 0x08;
// The look in which option is the copy modifier.

bool KXButtonIsDown()
{
    return KXmousebuttons != 0;
}

// Notes a change in the control's change byte when it tracks changes.
void KXControlNoteChange(KXControl *control, uint8_t bit)
{
    // Untracked controls leave both their own byte and the global flag alone.
    if ((control->changeFlags & KXobjectchangetracked) == 0)
        return;
    control->changeFlags |= bit;
    KXobjectschanged = 1;
}

// The edge bits of the handle square under the point, last square first,
// with the drag offsets that handle gives; 0 when none.
uint32_t KXHandleAt(KXControl *control, int16_t x, int16_t y, int16_t *offsetX, int16_t *offsetY)
{
    KXRectangle handles[8];
    control->GetHandleRects(handles);
    const KXRectangle &r = control->rect;
    // Squares can overlap on a tiny control; going backwards lets the bottom right one win, so the
    // control can still be pulled larger.
    for (int i = 7; i >= 0; i--) {
        if (!KXRectangleContainsPoint(handles[i], x, y))
            continue;
        uint32_t bits = 0;
        // The indexes follow GetHandleRects, row by row without the centre: 0 1 2, then 3 4, then
        // 5 6 7. Changing that order breaks this mapping.
        bool topRow = i <= 2, bottomRow = i >= 5;
        bool leftColumn = i == 0 || i == 3 || i == 5, rightColumn = i == 2 || i == 4 || i == 7;
        // Offsets are measured inward from the edge, and KXDragEdge takes them out again, so the
        // edge does not jump on the first move. With x 10 and width 100, a press at 107 on the
        // right gives 3, and 107 + 3 is 110 again. An axis that the handle does not move keeps its
        // old offset.
        if (topRow) {
            bits |= KXcontrolstatetop;
            *offsetY = int16_t(y - r.y);
        } else if (bottomRow) {
            bits |= KXcontrolstatebottom;
            *offsetY = int16_t(int32_t(r.y) + r.height - y);
        }
        if (leftColumn) {
            bits |= KXcontrolstateleft;
            *offsetX = int16_t(x - r.x);
        } else if (rightColumn) {
            bits |= KXcontrolstateright;
            *offsetX = int16_t(int32_t(r.x) + r.width - x);
        }
        return bits;
    }
    return 0;
}

// The copy modifier of a duplicating drag.
uint16_t KXCopyModifier()
{
    return KXlookandfeel == KXlookandfeelmacintosh ? KXkeymodifieroption : KXkeymodifiercontrol;
}

// Saturates instead of wrapping: 40000 becomes 32767, not a negative coordinate.
int16_t KXClamp16(int32_t value)
{
    return int16_t(std::max<int32_t>(-32768, std::min<int32_t>(32767, value)));
}

// One axis of a resize step: the near edge (left or top) or the far edge
// (right or bottom) follows the pointer, grid-snapped, keeping the minimum
// size.
void KXDragEdge(int16_t pointer, int16_t offset, bool nearEdge, bool farEdge, int32_t *start, int32_t *size)
{
    const int32_t m = KXminimumsize;
    // With neither flag set the axis is left as it is, as for the width when the top middle handle
    // is dragged.
    if (nearEdge) {
        int16_t edge = KXClamp16(int32_t(pointer) - offset);
        KXGridSnap(edge);
        // The far end stays fixed. With start 10 and size 100, a pointer far beyond 110 leaves
        // start at 110 - m and size at m.
        int32_t end = *start + *size;
        *start = std::min<int32_t>(edge, end - m);
        *size = end - *start;
    } else if (farEdge) {
        // Here the start stays fixed and the size alone changes.
        int16_t edge = KXClamp16(int32_t(pointer) + offset);
        KXGridSnap(edge);
        *size = std::max<int32_t>(edge - *start, m);
    }
}

// The template a control tool copies; null for other tools.
KXControl *KXToolTemplate(uint16_t tool)
{
    switch (tool) {
    case KXtoolbutton:
        return KXtemplatebutton;
    case KXtoolfield:
        return KXtemplatefield;
    case KXtoolgraphic:
        return KXtemplategraphic;
    case KXtoolimage:
        return KXtemplateimage;
    case KXtoolscrollbar:
        return KXtemplatescrollbar;
    case KXtoolplayer:
        return KXtemplateplayer;
    default:
        return nullptr;
    }
}

}  // namespace

void KXControl::GetHandleRects(KXRectangle handles[8])
{
    int32_t size = KXhandlesize;
    // Handles shrink to a third of the shorter side, but not below 3 pixels: at the default size
    // of 8, a side of 18 gives 6 and a side of 6 gives 3.
    int32_t third = std::min<int32_t>(rect.width, rect.height) / 3;
    if (third < size)
        size = std::max<int32_t>(third, 3);
    // Near edge, middle and far edge; the outer squares lie flush inside the rectangle, not across
    // its border.
    int32_t columns[3] = {rect.x, rect.x + (int32_t(rect.width) - size) / 2, rect.x + int32_t(rect.width) - size};
    int32_t rows[3] = {rect.y, rect.y + (int32_t(rect.height) - size) / 2, rect.y + int32_t(rect.height) - size};
    int n = 0;
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            if (row != 1 || column != 1)
                handles[n++] = KXRectangleMake(KXClamp16(columns[column]), KXClamp16(rows[row]), uint16_t(size),
                                               uint16_t(size));
}

bool KXControlHasBlendedLayer(const KXControl *control)
{
    // Applies to a sprite layer owned directly by a card; a control inside a group gives false.
    if (control->owner == nullptr || control->owner->GetType() != KXobjecttypecard || !control->IsSpriteLayer())
        return false;
    return (control->ink != kKXInkSrcCopy && control->ink != kKXInkBlendSrcOver) || control->blendLevel != 100;
}

bool KXControlDrawsMarksApart(const KXControl *control)
{
    // While this holds, DrawHandles leaves the handles out of the sprite's drawing.
    return KXdrawingsprite != 0 && KXControlHasBlendedLayer(control);
}

void KXControl::DrawEditMarks(KXDrawContext *context)
{
    if ((state & KXobjectstateselected) != 0)
        DrawHandles(context);
}

bool KXControl::HasEditMarks() const
{
    return (state & KXobjectstateselected) != 0;
}

void KXControl::DrawHandles(KXDrawContext *context)
{
    if (KXselectionredraw != 0 || KXControlDrawsMarksApart(this))
        return;
    KXRectangle handles[8];
    GetHandleRects(handles);
    // Opacity and ink are set afresh so that the control's own blending does not carry over to its
    // handles.
    context->SetOpacity(255);
    context->SetFunction(kKXInkSrcCopy);
    // Stippled handles show a control that cannot be moved; HitHandle refuses to grab those.
    context->SetFillStyle(CanMove() ? kKXFillSolid : kKXFillStippled, nullptr, 0, 0);
    context->SetForeground(KXselectionhandlecolor);
    context->FillRects(handles, 8);
    // Puts the solid fill back so that later drawing in this context is not stippled.
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
}

uint32_t KXControl::HitHandle()
{
    // Returning 0 here rules out resizing too, since a resize starts from these edge bits. A hit
    // also stores the shared drag offsets.
    if (!CanMove())
        return 0;
    return KXHandleAt(this, pointerX, pointerY, &KXdragoffsetx, &KXdragoffsety);
}

void KXControl::SelectOnMouseDown(bool startDrag)
{
    // The script sees the press first. If it handles the message without an exit to top level, the
    // press is its own and the selection stays as it was.
    int status = SendMessageInt1(KXnamemousedown, 1);
    if (status == KXstatusdone && KXexitall == 0)
        return;
    KXexitall = 0;
    KXStack *stack = GetStack();
    if (stack != nullptr)
        stack->FocusControl(nullptr);
    KeyFocusOut();
    // Handles are tested before the selection changes, and the edge bits go straight into the
    // state, where the move and release code looks for them.
    uint32_t edges = HitHandle();
    state |= edges;
    bool shift = (KXmodifiers & KXkeymodifiershift) != 0;
    if (!KXselection.IsSelected(this)) {
        if (shift)
            KXselection.Add(this, true);
        else
            KXselection.Replace(this);
    } else if (shift && edges == 0) {
        // Shift on a selected control takes it out of the selection, but shift on a handle does
        // not, because there it means a resize with the shape kept.
        KXselection.Remove(this, true);
        return;
    } else {
        KXselection.BringToFront(this);
    }
    // The button may have come up while the message ran. Without this a drag would start with no
    // release left to end it.
    if (!KXButtonIsDown()) {
        state &= ~(KXcontrolstatecreating | KXcontrolstatemoving | KXcontrolstateedges);
    } else if (startDrag) {
        if ((state & KXcontrolstateedges) != 0) {
            // Earlier undo steps are dropped; this resize becomes the one that can be undone.
            KXundolist.Clear();
            KXUndoRecord *record = KXUndoRecordCreate(KXundoresize);
            if (record != nullptr) {
                // Packs x into the low and y into the high 16 bits. Going through uint16_t keeps a
                // negative x from spilling into y: x -1 and y 2 give 0x0002FFFF.
                record->first = int32_t(uint32_t(uint16_t(rect.x)) | (uint32_t(uint16_t(rect.y)) << 16));
                record->second = int32_t(uint32_t(rect.width) | (uint32_t(rect.height) << 16));
                KXundolist.Add(this, record);
            }
            KXresizeaspect = rect.width != 0 ? double(rect.height) / double(rect.width) : 1.0;
        } else {
            state |= KXcontrolstatemoving;
            // The copy modifier must be down alone; with shift added the drag moves the originals.
            bool duplicate =
                (KXmodifiers & (KXkeymodifiershift | KXkeymodifiercontrol | KXkeymodifieroption)) == KXCopyModifier();
            KXselection.StartDrag(pointerX, pointerY, duplicate);
        }
    }
    if ((state & KXcontrolstateedges) != 0)
        KXControlNoteChange(this, kChangeResizing);
}

void KXControl::DragResize(int16_t x, int16_t y)
{
    const int32_t m = KXminimumsize;
    // Works on 32-bit copies, so steps in between may leave the 16-bit range; the rectangle is set
    // once, at the end.
    int32_t left = rect.x, top = rect.y, width = rect.width, height = rect.height;
    pointerX = x;
    pointerY = y;
    // A pointer that went past the opposite edge turns the drag over to
    // that edge; the new edge then follows the pointer in the same step,
    // as it would in the next one, so one long move ends where many short
    // ones do.
    for (int pass = 0; pass < 2; pass++) {
        // Kept for the centred case, which needs to know which edge this pass moved and how far.
        const int32_t oldLeft = left, oldTop = top, oldWidth = width, oldHeight = height;
        KXDragEdge(x, KXdragoffsetx, (state & KXcontrolstateleft) != 0, (state & KXcontrolstateright) != 0, &left,
                   &width);
        KXDragEdge(y, KXdragoffsety, (state & KXcontrolstatetop) != 0, (state & KXcontrolstatebottom) != 0, &top,
                   &height);
        // Shift wins when option is down as well.
        if ((KXmodifiers & KXkeymodifiershift) != 0) {
            // The shape the resize began with is kept.
            double r = KXresizeaspect;
            // The side that is too long for the starting shape is cut. With r 0.5, a drag to 100
            // by 80 gives 100 by 50, and one to 100 by 40 gives 80 by 40.
            if (r > 0 && width > 0 && r < double(height) / double(width)) {
                int32_t kept = int32_t(width * r);
                // When the top is dragged it takes up the cut, so the bottom edge stays still.
                if ((state & KXcontrolstatetop) != 0)
                    top += height - kept;
                height = kept;
            } else if (r > 0) {
                int32_t kept = int32_t(height / r);
                if ((state & KXcontrolstateleft) != 0)
                    left += width - kept;
                width = kept;
            }
        } else if ((KXmodifiers & KXkeymodifieroption) != 0) {
            // The shorter side sets the square: 100 by 60 becomes 60 by 60, with the corner
            // opposite the dragged one held in place.
            int32_t side = std::min(width, height);
            if ((state & KXcontrolstateleft) != 0)
                left += width - side;
            if ((state & KXcontrolstatetop) != 0)
                top += height - side;
            width = height = side;
        }
        bool turned = false;
        // Turning is limited to the first pass, so the loop ends after the second at the latest.
        if (pass == 0) {
            if ((state & KXcontrolstateright) != 0 && x < left) {
                state = (state & ~KXcontrolstateright) | KXcontrolstateleft;
                // The first pass left the width at the minimum m, so this makes the old left edge
                // the fixed right end. With left 100, offset 0, no grid and no modifiers, a
                // pointer at 60 gives left 100 - m here, then left 60 and width 40 in the second
                // pass.
                left -= m;
                FlipHorizontal();
                turned = true;
            } else if ((state & KXcontrolstateleft) != 0 && x > left + width) {
                state = (state & ~KXcontrolstateleft) | KXcontrolstateright;
                // The mirror case: left stood at the right end less m, so adding m makes the old
                // right edge the new fixed left edge.
                left += m;
                FlipHorizontal();
                turned = true;
            }
            // Tested apart from the horizontal turn, so one move across the corner turns both
            // axes.
            if ((state & KXcontrolstatebottom) != 0 && y < top) {
                state = (state & ~KXcontrolstatebottom) | KXcontrolstatetop;
                top -= m;
                FlipVertical();
                turned = true;
            } else if ((state & KXcontrolstatetop) != 0 && y > top + height) {
                state = (state & ~KXcontrolstatetop) | KXcontrolstatebottom;
                top += m;
                FlipVertical();
                turned = true;
            }
        }
        if (KXcentered != 0) {
            // The opposite edge moves as far the other way.
            if (left == oldLeft) {
                // An unmoved left means the right edge moved. Left 100 and width 50 dragged to
                // width 60 become left 90 and width 70, with the centre still at 125.
                int32_t grown = width - oldWidth;
                left -= grown;
                width += grown;
            } else {
                // The left edge moved and the right one was held, so the right now grows by the
                // same amount.
                width += oldLeft - left;
            }
            if (top == oldTop) {
                int32_t grown = height - oldHeight;
                top -= grown;
                height += grown;
            } else {
                height += oldTop - top;
            }
            // Shrinking from both sides takes off twice the step, which can fall below the minimum
            // that KXDragEdge kept.
            width = std::max<int32_t>(width, m);
            height = std::max<int32_t>(height, m);
        }
        if (!turned)
            break;
    }
    KXRectangle resized = KXRectangleMake(KXClamp16(left), KXClamp16(top), uint16_t(std::clamp<int32_t>(width, 0, 65535)),
                                          uint16_t(std::clamp<int32_t>(height, 0, 65535)));
    // The control shows its new size at once, where it was and where it is.
    SetRectRedraw(resized);
    ResizeParent();
}

void KXControl::BeginCreate(int16_t x, int16_t y)
{
    int16_t left = x, top = y;
    KXGridSnap(left);
    KXGridSnap(top);
    const int32_t m = KXminimumsize;
    SetRect(KXRectangleMake(left, top, uint16_t(m), uint16_t(m)));
    // Puts the pointer on the last pixel inside the bottom right corner, so that HitHandle finds
    // that handle and sets the right and bottom edge bits with offsets of 1.
    pointerX = KXClamp16(int32_t(left) + m - 1);
    pointerY = KXClamp16(int32_t(top) + m - 1);
    // The pressed bit is set by hand because MouseDown is not part of this path, and MouseUp
    // ignores a control that is not pressed.
    state |= KXcontrolstatecreating | KXcontrolstatepressed;
    SelectOnMouseDown(false);
    // The real pointer position replaces the made-up one and gives the first dragged size.
    MouseMove(x, y);
}

void KXControl::EndPointerDrag(bool sendMouseUp, bool release)
{
    // The branches below need the old bits, while the messages must find a control that is no
    // longer being dragged.
    uint32_t was = state;
    state &= ~(KXcontrolstatecreating | KXcontrolstatemoving | KXcontrolstateedges);
    if ((was & KXcontrolstatemoving) != 0) {
        if (KXselection.RecordMoveUndo())
            SendMessage(KXnamemovecontrol, nullptr, true, false, false);
    } else if ((was & KXcontrolstatecreating) != 0) {
        // A control being created also carries edge bits, so this test must come before the resize
        // one; otherwise it would report a resize and not a new control.
        SendNewMessage();
    } else if ((was & KXcontrolstateedges) != 0) {
        SendMessage(KXnameresizecontrol, nullptr, true, false, false);
    }
    Redraw();
    if (sendMouseUp)
        SendMessageInt1(release ? KXnamemouserelease : KXnamemouseup, 1);
    if ((was & KXcontrolstateedges) != 0)
        KXControlNoteChange(this, kChangeResized);
}

bool KXControl::Grab()
{
    if ((state & KXcontrolstatepressed) == 0)
        return false;
    state |= KXcontrolstategrabbed;
    // The distance from the origin is kept, so the control does not jump under the pointer;
    // PointerEditMove subtracts it again.
    KXdragoffsetx = int16_t(pointerX - rect.x);
    KXdragoffsety = int16_t(pointerY - rect.y);
    return true;
}

void KXControl::SendMouseUp(uint16_t button)
{
    state &= ~KXcontrolstategrabbed;
    Redraw();
    SendMessageInt1(KXnamemouseup, button);
}

bool KXControl::IsPointerEditing(uint16_t button)
{
    // An edit under way counts whatever the tool or button, so changing the tool in the middle of
    // a drag does not cut it off from its moves and release.
    if ((state & (KXcontrolstategrabbed | KXcontrolstatecreating | KXcontrolstatemoving | KXcontrolstateedges)) != 0)
        return true;
    uint16_t tool = KXToolInEffect(this);
    return button == 1 && (tool == KXtoolpointer || KXToolMakesControls(tool));
}

// True means that the caller goes on with its own press handling and the pressed bit is now set.
// False means the press is settled and *taken holds the answer; on true *taken is not written.
bool KXControl::OwnPressStart(uint16_t button, bool *taken)
{
    // The qualified call bypasses virtual dispatch, so an override that calls this function is not
    // entered again.
    if ((state & KXobjectstatemenuup) == 0 && IsPointerEditing(button))
        *taken = KXControl::MouseDown(button);
    else if ((state & KXcontrolstatepressed) != 0)
        *taken = false;
    else if ((state & KXobjectstatemenuup) != 0)
        *taken = KXObject::MouseDown(button);
    else {
        state |= KXcontrolstatepressed;
        return true;
    }
    return false;
}

// The counterpart for the release: true clears the pressed bit and leaves the rest to the caller,
// and a release without a press gives *taken false.
bool KXControl::OwnReleaseStart(uint16_t button, bool *taken)
{
    if ((state & KXobjectstatemenuup) == 0 && IsPointerEditing(button))
        *taken = KXControl::MouseUp(button);
    else if ((state & KXcontrolstatepressed) == 0)
        *taken = false;
    else if ((state & KXobjectstatemenuup) != 0)
        *taken = KXObject::MouseUp(button);
    else {
        state &= ~KXcontrolstatepressed;
        return true;
    }
    return false;
}

bool KXControl::MouseDown(uint16_t button)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseDown(button);
    uint16_t tool = KXToolInEffect(this);
    if (tool != KXtoolpointer && !KXToolMakesControls(tool))
        return KXObject::MouseDown(button);
    // A second press before the release is refused, so it cannot restart a drag.
    if ((state & KXcontrolstatepressed) != 0)
        return false;
    state |= KXcontrolstatepressed;
    // Other buttons send their message but neither select nor drag.
    if (button != 1)
        SendMessageInt1(KXnamemousedown, button);
    else
        SelectOnMouseDown(true);
    return true;
}

bool KXControl::MouseUp(uint16_t button)
{
    if ((state & KXobjectstatemenuup) != 0)
        return KXObject::MouseUp(button);
    // A grab is handled before the tool is looked at, since it can run under any tool.
    if ((state & KXcontrolstategrabbed) != 0) {
        state &= ~KXcontrolstatepressed;
        SendMouseUp(button);
        return true;
    }
    uint16_t tool = KXToolInEffect(this);
    // A drag already begun is finished here even if the tool has changed since.
    bool editing = (state & (KXcontrolstatecreating | KXcontrolstatemoving | KXcontrolstateedges)) != 0;
    if (!editing && tool != KXtoolpointer && !KXToolMakesControls(tool))
        return KXObject::MouseUp(button);
    if ((state & KXcontrolstatepressed) == 0)
        return false;
    state &= ~KXcontrolstatepressed;
    // Button 1 reports a mouse up wherever the pointer is; for other buttons a release outside the
    // rectangle is sent as a mouse release.
    if (button == 1)
        EndPointerDrag(true, false);
    else
        SendMessageInt1(KXRectangleContainsPoint(rect, pointerX, pointerY) ? KXnamemouseup : KXnamemouserelease,
                        button);
    return true;
}

bool KXControl::PointerEditMove(int16_t x, int16_t y)
{
    if ((state & KXcontrolstategrabbed) != 0) {
        int32_t left = int32_t(x) - KXdragoffsetx, top = int32_t(y) - KXdragoffsety;
        pointerX = x;
        pointerY = y;
        // A move that leaves the origin as it was skips the redraw and the parent's resize, though
        // the move message is still sent.
        if (left != rect.x || top != rect.y) {
            KXRectangle moved = rect;
            moved.x = KXClamp16(left);
            moved.y = KXClamp16(top);
            SetRectRedraw(moved);
            ResizeParent();
        }
    } else if ((state & KXcontrolstatemoving) != 0) {
        pointerX = x;
        pointerY = y;
        // Moves the whole selection, not just this control.
        KXselection.MoveTo(x, y);
        KXControlNoteChange(this, KXobjectchanged);
    } else if ((state & KXcontrolstateedges) != 0) {
        DragResize(x, y);
        KXControlNoteChange(this, KXobjectchanged);
    } else {
        return false;
    }
    // Sent after the edit, so a handler sees the new position. False above means no edit is under
    // way and nothing was sent.
    SendMessageInt2(KXnamemousemove, x, y);
    return true;
}

bool KXControl::OnSelectionHandle(int16_t x, int16_t y)
{
    if ((state & KXobjectstateselected) == 0 || !KXRectangleContainsPoint(rect, x, y))
        return false;
    // Local offsets, so that merely asking does not overwrite those of a running drag.
    int16_t offsetX = 0, offsetY = 0;
    return KXHandleAt(this, x, y, &offsetX, &offsetY) != 0;
}

KXControl *KXControlCreateForTool(uint16_t tool, KXCard *card)
{
    KXControl *source = KXToolTemplate(tool);
    KXStack *stack = card->GetStack();
    if (source == nullptr || stack == nullptr)
        return nullptr;
    KXObject *wasOwner = source->owner;
    // The template belongs to the card just for the cloning and gets its own owner back even when
    // no copy was made.
    source->owner = card;
    KXControl *made = source->Clone(false, KXattachkeep, false);
    source->owner = wasOwner;
    if (made == nullptr)
        return nullptr;
    made->owner = card;
    // The copy needs its own id before it is entered in the stack and on the card.
    made->id = stack->NewId();
    stack->AddControl(made);
    if (card->AddControl(made) == nullptr) {
        // The stack must let go of the control before it is deleted, or it would keep a dangling
        // pointer.
        stack->RemoveStackControl(made);
        delete made;
        return nullptr;
    }
    return made;
}
