// The pointer's shape over a field: in the browse tool the text of an
// unlocked field shows the text cursor (the field holds the stack's browse
// cursor on it while the pointer is over its text rectangle), and the
// selected text of the active field shows the arrow, saying that a press
// there drags the text. The stack remembers whether the pointer is over
// selected text, so that its cursor applied again stays the arrow.
#include "text/txt_field.h"

#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "text/layout/txt_fieldlines.h"

void KXField::TrackPointerShape(int32_t x, int32_t y, bool taken)
{
    bool overText = taken && openCount != 0 && (flags & KXfieldflaglocktext) == 0 &&
                    KXRectangleContainsPoint(GetTextRect(), x, y);
    if (!overText) {
        ReleaseTextCursor();
        return;
    }
    KXStack *stack = GetStack();
    if (stack == nullptr)
        return;
    if ((state & KXfieldstatecursorshown) == 0) {
        state |= KXfieldstatecursorshown;
        stack->HoldCursor();
    }
    // A hovering drag shows where its text would go, with the text cursor.
    if ((state & KXfieldstatedraghover) != 0) {
        if (stack->pointerOverSelection) {
            stack->pointerOverSelection = false;
            stack->ResetCursor(false);
        }
        return;
    }
    UpdateMouseCursor();
}

bool KXField::IsOverSelection(int32_t x, int32_t y)
{
    uint32_t start = 0, end = 0;
    KXRectangle text = GetTextRect();
    if (KXactivefield != this || (flags & KXfieldflaglistbehavior) != 0 || !KXRectangleContainsPoint(text, x, y) ||
        !GetSelectedRange(false, &start, &end, false) || start >= end)
        return false;
    // The character under the point, as a drop would find it; only the
    // text in view is laid out, as the pointer moves often.
    int32_t originX = 0, originY = 0;
    KXFieldLines::GetTextOrigin(this, &originX, &originY);
    KXFieldLines lines(this);
    uint32_t charStart = 0, charEnd = 0;
    return lines.BuildView(text.y - originY, int32_t(text.y) + text.height - originY) &&
           lines.LocateCharAtPoint(x, y, false, false, true, false, &charStart, &charEnd) && charStart >= start &&
           charEnd <= end;
}

void KXField::UpdateMouseCursor()
{
    KXStack *stack = GetStack();
    if (stack == nullptr)
        return;
    bool over = IsOverSelection(KXmousex, KXmousey);
    stack->pointerOverSelection = over;
    stack->SetCursor(over ? KXcursorarrow : KXcursoribeam, false);
}

void KXField::ReleaseTextCursor()
{
    if ((state & KXfieldstatecursorshown) == 0)
        return;
    state &= ~KXfieldstatecursorshown;
    KXStack *stack = GetStack();
    if (stack == nullptr)
        return;
    stack->pointerOverSelection = false;
    stack->UpdateCursor();
}
