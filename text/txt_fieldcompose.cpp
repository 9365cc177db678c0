// Input-method composition in the field with the focus: the text the
// input method is composing stands in the field at the caret, underlined,
// and is replaced by each new state of the composition until the input
// method finishes it (the finished text is then typed as any text is) or
// drops it.
#include "text/txt_field.h"

#include "objects/obj_stack.h"
#include "platform/windows/win_display.h"

#include <algorithm>

void KXField::BeginComposition()
{
    if (KXcomposition.active)
        return;
    uint32_t start = 0, end = 0;
    if (!GetSelectedRange(false, &start, &end, true))
        start = 0;
    KXcomposition = KXFieldComposition{true, int32_t(start), 0, 0};
}

void KXField::SetCompositionCursor(uint32_t offset)
{
    KXcomposition.cursor = offset;
}

void KXField::DeleteComposition()
{
    if (!KXcomposition.active || KXcomposition.length == 0) {
        KXcomposition.cursor = 0;
        return;
    }
    uint32_t start = uint32_t(std::max(KXcomposition.start, 0));
    uint32_t end = start + KXcomposition.length;
    KXcomposition.length = 0;
    KXcomposition.cursor = 0;
    if (paragraphs != nullptr && ReplaceText(0, CharOfOffset(start), CharOfOffset(end), KXStringRef("", 0), true))
        SelectRange(start, start, false, true);
    state |= KXfieldstatechanged;
}

bool KXField::GetCompositionCursorRect(KXRectangle *rect, int32_t offset)
{
    if (!KXcomposition.active)
        return false;
    if (KXcomposition.length == 0) {
        uint32_t start = 0, end = 0;
        return GetSelectedRange(false, &start, &end, true) && GetCaretRect(end, rect);
    }
    uint32_t at = offset < 0 ? KXcomposition.cursor : uint32_t(offset);
    if (at > KXcomposition.length)
        return false;
    return GetCaretRect(uint32_t(std::max(KXcomposition.start, 0)) + at, rect);
}

void KXField::EndComposition(bool removeText, bool tellPlatform)
{
    if (!KXcomposition.active)
        return;
    if (tellPlatform && KXdisplay != nullptr) {
        KXStack *stack = GetStack();
        KXdisplay->CancelComposition(
            KXWindowRef{0, reinterpret_cast<uintptr_t>(stack != nullptr ? stack->window : nullptr)});
    }
    if (KXcomposition.active && removeText) {
        HideCursor();
        DeleteComposition();
        PlaceCursor();
    }
    bool redraw = KXcomposition.length != 0;
    KXcomposition = KXFieldComposition{false, 0, 0, 0};
    // The underline goes with the composition.
    if (redraw)
        Redraw();
}
