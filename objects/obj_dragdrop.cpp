// Drag and drop through the home object: the pointer events of a stack's
// window (with the test that turns a press and a move into a drag), the
// start of a drag from one of the engine's objects, the drop-target side
// (entering, moving over, leaving and dropping on a stack) and the
// completion of a drop.
//
// Without a window system there is no platform drag loop: a drag the engine
// starts runs over the engine's own stacks, fed by the pointer events that
// reach the windows until the button is released. A release outside every
// stack window would hand the drop to another program, and there is none
// to take it: the drag ends with no action.
#include "objects/obj_dragdrop.h"

#include "media/med_bitmap.h"
#include "media/med_image.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_transfer.h"
#include "script/scr_node.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_field.h"

#include <cstdlib>

uint8_t KXdragaction = KXdragactionnone;
uint8_t KXallowabledragactions = KXdragactioncopy;
uint32_t KXdragimage = 0;
int16_t KXdragimageoffsetx = 0;
int16_t KXdragimageoffsety = 0;
uint8_t KXdragimageoffsetset = 0;
KXObject *KXdragtarget = nullptr;
KXField *KXdropfield = nullptr;
uint32_t KXdropindex = 0;
uint16_t KXdragdelta = 4;
uint8_t KXdragincomingactions = KXdragactioncopy;

namespace {

// The last drag point passed on to a stack and the modifiers with it.
bool s_lastDragValid = false;
int16_t s_lastDragX = 0;
int16_t s_lastDragY = 0;
uint16_t s_lastDragModifiers = 0;
// Where the button went down (stack coordinates) and whether this press
// has started a drag already.
int16_t s_pressX = 0;
int16_t s_pressY = 0;
bool s_pressHeld = false;
bool s_dragStarted = false;
// The engine's own drag loop: running, and the stack the drag is over.
bool s_ownLoop = false;
KXStack *s_dragOverStack = nullptr;

KXField *KXAsField(KXObject *object)
{
    return object != nullptr && object->GetType() == KXobjecttypefield ? static_cast<KXField *>(object) : nullptr;
}

// Whether the point of the stack's window lies in that window.
bool KXPointInStackWindow(KXStack *stack, int16_t x, int16_t y)
{
    return x >= 0 && y >= 0 && x < int32_t(stack->rect.width) && y < int32_t(stack->rect.height);
}

// The field stops showing the drop caret; the pointer's shape over it, and
// its stack's cursor, are applied again.
void KXDropCaretHide(KXField *field)
{
    field->HideDropCaret();
    field->UpdateMouseCursor();
    if (KXStack *stack = field->GetStack())
        stack->ResetCursor(true);
}

// The kind of the undo list's record when the field made it, else none.
bool KXUndoRecordOfField(KXField *field, uint32_t kind, KXUndoRecord **record)
{
    if (KXundolist.GetObject() != field || KXundolist.GetRecord() == nullptr ||
        KXundolist.GetRecord()->kind != kind)
        return false;
    *record = KXundolist.GetRecord();
    return true;
}

// Copies the dragged paragraphs (taken) into the field at the drop index,
// selecting what went in.
void KXDropPaste(KXField *field, KXParagraph *ring)
{
    if (ring == nullptr)
        return;
    // The dropped text goes in at the drop caret, and the field takes the
    // focus there.
    uint32_t at = KXdropindex;
    field->TakeFocusAtPointer();
    field->SelectRange(at, at, false, false);
    field->PasteParagraphs(ring, true);
    KXUndoRecord *record;
    if (KXUndoRecordOfField(field, KXundotexttyped, &record))
        field->SelectRange(uint32_t(record->first), uint32_t(record->first) + record->length, false, false);
}

void KXActiveFieldTextChanged()
{
    if (KXactivefield != nullptr)
        KXactivefield->SendTextChanged();
}

// Whether the pointer's hover still marks the stack or a control of its
// card.
bool KXStackHovered(KXStack *stack)
{
    if (stack == nullptr)
        return false;
    if (KXmousestack == stack)
        return true;
    KXCard *card = static_cast<KXCard *>(stack->currentCard);
    return card != nullptr && card->GetMouseRefControl() != nullptr;
}

// The drag is no longer over the stack's window.
void KXDropTargetEnd(KXDispatch *dispatcher, KXStack *stack)
{
    if (KXdragdata != nullptr)
        KXdragdata->ClearDropPasteboard();
    dispatcher->dragTarget = 0;
    if (s_dragOverStack == stack)
        s_dragOverStack = nullptr;
    s_lastDragValid = false;
}

// The end of every drag the engine started.
void KXDragRolesClear(KXDispatch *dispatcher)
{
    KXdragsource = nullptr;
    KXdragtarget = nullptr;
    KXdropfield = nullptr;
    dispatcher->internalDrag = 0;
    s_ownLoop = false;
    s_dragOverStack = nullptr;
}

// The picture of the drag image (a copy, as shown), or null when the
// drag has none or its id names no image.
KXBitmap *KXDragImageBitmap(KXObject *source)
{
    if (KXdragimage == 0)
        return nullptr;
    KXObject *from = source != nullptr ? source : static_cast<KXObject *>(KXdispatcher);
    KXObject *found = from != nullptr ? from->ResolveImageById(KXdragimage) : nullptr;
    if (found == nullptr || found->GetType() != KXobjecttypeimage)
        return nullptr;
    KXBitmap *copy = nullptr;
    return static_cast<KXImage *>(found)->CopyBitmap(&copy) ? copy : nullptr;
}

}  // namespace

void KXDragStateForget(KXObject *object)
{
    if (KXdragtarget == object) {
        KXdragtarget = nullptr;
        KXdropfield = nullptr;
    }
    if (static_cast<KXObject *>(KXdropfield) == object)
        KXdropfield = nullptr;
    if (static_cast<KXObject *>(s_dragOverStack) == object)
        s_dragOverStack = nullptr;
}

uint8_t KXDragDefaultAction(uint16_t modifiers)
{
    bool own = KXdispatcher != nullptr && KXdispatcher->IsInternalDrag();
    uint8_t allowed = own ? KXallowabledragactions : KXdragincomingactions;
    bool moving = own ? (modifiers & KXkeymodifiercontrol) == 0 : (modifiers & KXkeymodifieroption) != 0;
    return moving && (allowed & KXdragactionmove) != 0 ? KXdragactionmove : KXdragactioncopy;
}

void KXDragStateReset()
{
    KXdragimageoffsetset = 0;
    KXallowabledragactions = KXdragactioncopy;
    KXdragaction = KXdragactionnone;
    KXdragimage = 0;
    if (KXdragdata != nullptr)
        KXdragdata->ClearOutgoingPasteboard();
}

// ---- the pointer of a stack's window ---------------------------------------------------

bool KXDispatch::WindowMouseMove(KXStack *stack, int16_t x, int16_t y)
{
    if (s_ownLoop) {
        OwnDragMove(stack, x, y);
        return true;
    }
    if (stack != nullptr)
        KXMouseStateSet(stack, x, y);
    bool handled = MouseMove(stack, x, y);
    // A button held and moved far enough from where it went down starts a
    // drag, once per press.
    if (stack != nullptr && s_pressHeld && !s_dragStarted && KXmousebuttons != 0 && KXmousestack == stack &&
        (std::abs(KXmousex - s_pressX) >= KXdragdelta || std::abs(KXmousey - s_pressY) >= KXdragdelta)) {
        s_dragStarted = true;
        WindowMouseDrag(stack);
    }
    return handled;
}

bool KXDispatch::WindowMouseDown(KXStack *stack, uint16_t button)
{
    if (s_ownLoop)
        return true;
    s_pressHeld = true;
    s_dragStarted = false;
    s_pressX = KXmousex;
    s_pressY = KXmousey;
    return MouseDown(stack, button);
}

bool KXDispatch::WindowMouseUp(KXStack *stack, uint16_t button)
{
    s_pressHeld = false;
    if (s_ownLoop) {
        // The release ends the drag: a drop on the stack it is over, or on
        // no program at all outside the engine's windows.
        uint8_t action = s_dragOverStack != nullptr ? uint8_t(Drop(s_dragOverStack)) : uint8_t(KXdragactionnone);
        KXdragaction = action;
        DragDrop(true);
        if (KXdragdata != nullptr)
            KXdragdata->ClearOutgoingPasteboard();
        KXDragRolesClear(this);
        return true;
    }
    return MouseUp(stack, button);
}

void KXDispatch::WindowMouseDrag(KXStack *stack)
{
    if (internalDrag != 0)
        return;
    KXdragsource = nullptr;
    if (stack != nullptr)
        stack->StartDrag();
    KXPasteboard *outgoing = KXdragdata != nullptr ? KXdragdata->GetOutgoingPasteboard() : nullptr;
    KXObject *source = KXdragsource;
    if (outgoing == nullptr || source == nullptr) {
        if (KXdragdata != nullptr)
            KXdragdata->ClearOutgoingPasteboard();
        KXDragRolesClear(this);
        return;
    }
    internalDrag = 1;
    dragEndSent = 0;
    KXStack *sourceStack = source->GetStack();
    if (source->GetType() > KXobjecttypecard) {
        source->MouseLeave();
        if (sourceStack != nullptr && sourceStack->currentCard != nullptr)
            static_cast<KXCard *>(sourceStack->currentCard)->mouseDown = 0;
    }
    if (sourceStack != nullptr) {
        sourceStack->ResetCursor(true);
        sourceStack->MouseLeave();
    }
    if (KXdisplay != nullptr && KXdisplay->RunsDragLoop()) {
        // The window system's drag loop runs until the drop, calling the
        // drop-target side for the engine's own windows on the way.
        KXBitmap *image = KXDragImageBitmap(source);
        KXPoint offset{0, 0};
        if (image != nullptr && KXdragimageoffsetset != 0)
            offset = KXPoint{KXdragimageoffsetx, KXdragimageoffsety};
        KXdragaction = uint8_t(KXdisplay->PerformDragDrop(outgoing, KXallowabledragactions, image, offset));
        if (image != nullptr)
            KXBitmapDestroy(image);
        DragDrop(true);
        if (KXdragdata != nullptr)
            KXdragdata->ClearOutgoingPasteboard();
        KXDragRolesClear(this);
        return;
    }
    // The drag runs until the button is released; its first step is over
    // the point where it started.
    s_ownLoop = true;
    int16_t x, y;
    KXStack *under = KXMouseStateGet(&x, &y);
    OwnDragMove(under != nullptr ? under : stack, x, y);
}

void KXDispatch::OwnDragMove(KXStack *stack, int16_t x, int16_t y)
{
    KXStack *over = stack != nullptr && KXPointInStackWindow(stack, x, y) ? stack : nullptr;
    if (s_dragOverStack != nullptr && s_dragOverStack != over)
        DragLeave(s_dragOverStack);
    if (over == nullptr) {
        if (stack != nullptr)
            KXMouseStateSet(stack, x, y);
        return;
    }
    if (s_dragOverStack != over)
        DragEnter(over, nullptr);
    DragMove(over, x, y);
}

// ---- the drop-target side ------------------------------------------------------------------

void KXDispatch::DragEnter(KXStack *stack, KXPasteboard *pasteboard)
{
    if (internalDrag == 0) {
        // Another program's drag starts with nothing taken: no action and
        // no target are left over from the drag before it. The pointer
        // may still rest over one of the stack's controls (an X server
        // tells of no leave when another program's drag takes the
        // pointer): that hover ends here, so that the drag's first move
        // enters the control under it as the drag's target.
        KXdragaction = KXdragactionnone;
        KXdragtarget = nullptr;
        KXdropfield = nullptr;
        if (KXStackHovered(stack))
            stack->MouseLeave();
    }
    dragTarget = 1;
    if (internalDrag != 0 && KXdragdata != nullptr)
        pasteboard = KXdragdata->GetOutgoingPasteboard();
    if (KXdragdata != nullptr)
        KXdragdata->SetDropPasteboard(pasteboard);
    if (KXmousestack != nullptr && KXmousestack != stack)
        KXmousestack->MouseLeave();
    KXmousestack = stack;
    s_dragOverStack = stack;
    s_lastDragValid = false;
}

uint32_t KXDispatch::DragMove(KXStack *stack, int16_t x, int16_t y)
{
    KXMouseStateSet(stack, x, y);
    if (s_lastDragValid && KXmousex == s_lastDragX && KXmousey == s_lastDragY && KXmodifiers == s_lastDragModifiers)
        return KXdragaction;
    s_lastDragValid = true;
    s_lastDragX = KXmousex;
    s_lastDragY = KXmousey;
    s_lastDragModifiers = KXmodifiers;
    if (stack != nullptr)
        stack->MouseMove(KXmousex, KXmousey);
    return KXdragaction;
}

void KXDispatch::DragLeave(KXStack *stack)
{
    if (KXmousestack == stack && stack != nullptr) {
        stack->MouseLeave();
        KXmousestack = nullptr;
    }
    KXDropTargetEnd(this, stack);
}

uint32_t KXDispatch::Drop(KXStack *stack)
{
    uint8_t action = KXdragaction;
    // A drop that took nothing is refused: the program the drag came from
    // must not take it as done (and delete what it moved).
    if (action != KXdragactionnone && !DragDrop(false))
        action = KXdragactionnone;
    // However the drop went, the field under the pointer stops showing
    // where the text would have gone.
    if (KXField *field = KXAsField(KXdragtarget))
        field->HideDropCaret();
    KXmousestack = nullptr;
    KXDropTargetEnd(this, stack);
    // A drop from another program ends its drag here: its target must not
    // stand as the target of the engine's next drag (whose "dragEnd" would
    // then never be sent when it ends away from the engine).
    if (internalDrag == 0) {
        KXdragtarget = nullptr;
        KXdropfield = nullptr;
    }
    return action;
}

// ---- completing a drop -----------------------------------------------------------------------

bool KXDispatch::DragDrop(bool outside)
{
    KXObject *source = KXdragsource;
    KXObject *target = KXdragtarget;
    if (dragEndSent == 0 && source != nullptr && (target == nullptr || KXdragaction == KXdragactionnone)) {
        dragEndSent = 1;
        // Text that another program took as a move leaves its field, as a
        // move within the engine does, unless "dragEnd" is handled.
        KXField *moved = KXAsField(source);
        uint32_t start = 0, end = 0;
        if (moved != nullptr && (!outside || KXdragaction != KXdragactionmove ||
                                 (moved->state & KXfieldstatepressonselection) == 0 ||
                                 !moved->GetSelectedRange(false, &start, &end, true)))
            moved = nullptr;
        int status = source->SendMessage(KXnamedragend, nullptr, true, false, false);
        if (KXField *field = KXAsField(KXdragsource))
            KXDropCaretHide(field);
        if (moved != nullptr && status != KXstatusdone && KXAsField(KXdragsource) == moved) {
            KXlockscreen++;
            moved->DeleteRangeWithUndo(start, end);
            KXlockscreen--;
            KXActiveFieldTextChanged();
        }
        return true;
    }
    if (outside)
        return true;
    KXdropfield = KXAsField(target);
    KXdropindex = 0;
    if (KXdropfield != nullptr && (KXdropfield->state & KXfieldstatedraghover) != 0)
        KXdropindex = KXdropfield->GetDropCaretOffset();
    KXField *sourceField = KXAsField(source);
    bool sourceDragging = sourceField != nullptr && (sourceField->state & KXfieldstatepressonselection) != 0;
    KXField *targetField = KXAsField(target);
    bool targetAccepting = targetField != nullptr && (targetField->state & KXfieldstatedraghover) != 0;
    if (sourceDragging && targetAccepting && sourceField == targetField)
        return DropWithinField(sourceField);
    uint32_t start = 0, end = 0;
    if (sourceDragging)
        sourceField->GetSelectedRange(false, &start, &end, true);
    bool defaultWanted = true;
    if (target != nullptr)
        defaultWanted = target->SendMessage(KXnamedragdrop, nullptr, true, false, false) != KXstatusdone;
    bool taken = true;
    if (KXdropfield != nullptr) {
        if (targetAccepting && defaultWanted && KXdragdata != nullptr) {
            KXParagraph *ring = KXdragdata->FetchStyledParagraphs(KXdropfield);
            taken = ring != nullptr;
            KXlockscreen++;
            KXDropPaste(KXdropfield, ring);
            KXDropCaretHide(KXdropfield);
            KXlockscreen--;
            KXActiveFieldTextChanged();
        } else {
            KXDropCaretHide(KXdropfield);
        }
    }
    // Data that could not be read (read by the field or by the target's
    // handler) leaves the drop with nothing taken: no action, so nothing
    // moved leaves its source.
    if (KXdragdata != nullptr && KXdragdata->DropReadFailed())
        taken = false;
    if (!taken)
        KXdragaction = KXdragactionnone;
    bool deleteWanted = true;
    if (KXdragsource != nullptr) {
        dragEndSent = 1;
        deleteWanted = KXdragsource->SendMessage(KXnamedragend, nullptr, true, false, false) != KXstatusdone;
    }
    sourceField = KXAsField(KXdragsource);
    if (sourceDragging && sourceField != nullptr && deleteWanted && KXdragaction == KXdragactionmove) {
        KXlockscreen++;
        sourceField->DeleteRangeWithUndo(start, end);
        KXlockscreen--;
        // The source changed; the focus may have gone to the target.
        sourceField->SendTextChanged();
    }
    return taken;
}

bool KXDispatch::DropWithinField(KXField *field)
{
    uint32_t start = 0, end = 0;
    field->GetSelectedRange(false, &start, &end, true);
    if (start <= KXdropindex && KXdropindex < end) {
        // Dropped on itself: nothing moves.
        field->SendMessage(KXnamedragdrop, nullptr, true, false, false);
        field->SendMessage(KXnamedragend, nullptr, true, false, false);
        dragEndSent = 1;
        KXDropCaretHide(field);
        return true;
    }
    bool taken = true;
    if (field->SendMessage(KXnamedragdrop, nullptr, true, false, false) != KXstatusdone && KXdragdata != nullptr) {
        KXParagraph *ring = KXdragdata->FetchStyledParagraphs(field);
        taken = ring != nullptr;
        if (ring != nullptr) {
            KXlockscreen++;
            if (KXdragaction == KXdragactionmove) {
                // Moving selects the text at its new place.
                field->DropParagraphs(ring, KXdropindex);
                KXlockscreen--;
            } else {
                KXDropPaste(field, ring);
                KXlockscreen--;
                KXActiveFieldTextChanged();
            }
        }
    }
    KXDropCaretHide(field);
    if (!taken)
        KXdragaction = KXdragactionnone;
    return taken;
}
