// The cursors of the display over a window system: the 29 standard cursors
// the engine names by number (rebuilt from the main stacks' images by
// ResetCursors), cursors made from images, and the cursor a stack's window
// shows.
#include "platform/windows/win_windowdisplay.h"

#include "media/med_bitmap.h"
#include "media/med_image.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_globals.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace {

// The window system's cursor for each standard cursor number; KXIDC_HIDDEN
// hides the pointer. 8 is the browse tool's hand and 15 the help tool's
// question mark; 28 has no cursor of its own and hides the pointer unless
// an image takes its place.
uint32_t StandardSystemCursor(uint32_t number)
{
    switch (number) {
    case 0:
    case 28:
        return KXIDC_HIDDEN;
    case 6:
    case 14:
    case 16: case 17: case 18: case 19: case 20: case 21: case 22:
        return KXIDC_WAIT;
    case 7:
    case 13:
        return KXIDC_CROSS;
    case KXcursorhand:
        return KXIDC_HAND;
    case KXcursoribeam:
        return KXIDC_IBEAM;
    case KXcursorhelp:
        return KXIDC_HELP;
    case 26:
    case 27:
        return KXIDC_SIZEALL;
    default:
        return KXIDC_ARROW;
    }
}

// Whether the number names one of the standard cursors.
bool IsStandardCursor(uint32_t number)
{
    return number < 29;
}

}  // namespace

// ---- the home object's part ------------------------------------------------------------------

void KXDispatch::ForgetCursors()
{
    if (IsStandardCursor(KXscriptcursor))
        KXscriptcursor = 0;
    KXdefaultcursor = 0;
    // A stack whose window shows a standard cursor applies it again when
    // it next sets its cursor (0 is what a stack has before its first).
    VisitMainStacks(
        [](KXStack *stack, void *) {
            if (IsStandardCursor(stack->cursorNumber))
                stack->cursorNumber = 0;
            KXStack *sub = stack->substacks;
            if (sub != nullptr) {
                do {
                    if (IsStandardCursor(sub->cursorNumber))
                        sub->cursorNumber = 0;
                    sub = static_cast<KXStack *>(sub->Next());
                } while (sub != stack->substacks);
            }
            return true;
        },
        nullptr);
}

// ---- the display's part ----------------------------------------------------------------------

void KXWindowDisplay::ResetCursors()
{
    if (KXdispatcher != nullptr)
        KXdispatcher->ForgetCursors();
    // Cursors made from images are up to 128 pixels a side, in colour with
    // alpha on a true-colour screen.
    KXcursormaxsize = 128;
    KXcursorscolor = m_system->GetDepth() > 23;
    KXcursorsalpha = true;
    KXcursorsblackwhite = false;
    // An image that cannot become a cursor gives a record of no cursor,
    // which hides the pointer.
    for (uint32_t number = 0; number < kStandardCursors; number++) {
        FreeCursor(m_cursors[number]);
        KXObject *image = KXdispatcher != nullptr ? KXdispatcher->FindObjectById(KXobjecttypeimage, number)
                                                  : nullptr;
        if (image != nullptr && image->GetType() == KXobjecttypeimage)
            m_cursors[number] = static_cast<KXImage *>(image)->CreateCursor();
        else
            m_cursors[number] = KXCursor{1, StandardSystemCursor(number)};
    }
    m_cursors_built = true;
    // The windows show the new cursors at once.
    for (auto &entry : m_stacks)
        if (KXstacklist.Contains(entry.first))
            entry.first->ResetCursor(true);
}

void KXWindowDisplay::ReplaceStandardCursor(uint32_t number, KXCursor cursor)
{
    if (!IsStandardCursor(number)) {
        FreeCursor(cursor);
        return;
    }
    // Until the cursors are first built every number has its system cursor.
    if (!m_cursors_built) {
        for (uint32_t i = 0; i < kStandardCursors; i++)
            m_cursors[i] = KXCursor{1, StandardSystemCursor(i)};
        m_cursors_built = true;
    }
    FreeCursor(m_cursors[number]);
    m_cursors[number] = cursor;
    for (auto &entry : m_stacks)
        if (KXstacklist.Contains(entry.first) && entry.first->cursorNumber == number)
            entry.first->ResetCursor(true);
}

KXCursor KXWindowDisplay::GetStandardCursor(uint32_t number) const
{
    assert(IsStandardCursor(number));
    if (m_cursors_built)
        return m_cursors[number];
    return KXCursor{1, StandardSystemCursor(number)};
}

void KXWindowDisplay::SetCursor(KXWindowRef window, KXCursor cursor)
{
    if (cursor.kind == 0) {
        uint32_t number = uint32_t(cursor.handle);
        cursor = IsStandardCursor(number) ? GetStandardCursor(number) : KXCursor{1, KXIDC_ARROW};
    }
    uint32_t id = cursor.kind == 0 ? uint32_t(KXIDC_HIDDEN) : uint32_t(cursor.handle);
    m_system->SetCursor(window.handle, id);
}

KXCursor KXWindowDisplay::CreateCursor(KXBitmap *image, int16_t hot_x, int16_t hot_y)
{
    if (image == nullptr || image->width == 0 || image->height == 0 || image->width > 256 || image->height > 256)
        return KXCursor{0, 0};
    int32_t width = int32_t(image->width), height = int32_t(image->height);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t row = 0; row < height; row++) {
        const uint32_t *from = reinterpret_cast<const uint32_t *>(image->pixels + size_t(row) * image->stride);
        std::copy(from, from + width, pixels.begin() + size_t(row) * size_t(width));
    }
    int32_t x = std::clamp<int32_t>(hot_x, 0, width - 1), y = std::clamp<int32_t>(hot_y, 0, height - 1);
    uint32_t id = m_system->CreateCursor(pixels.data(), width, height, x, y);
    return id != 0 ? KXCursor{2, id} : KXCursor{0, 0};
}

void KXWindowDisplay::FreeCursor(KXCursor cursor)
{
    if (cursor.kind == 2)
        m_system->FreeCursor(uint32_t(cursor.handle));
}
