/*
 * Keeps a window system entirely in memory, so that windows, focus, input and drawing work without
 * a display. Every window owns a pixel buffer, and a back-to-front list of ids decides what covers
 * what when the screen is read or a point is looked up. Requests from the program and injected
 * input both change this state and put messages in one queue, which PeekMessage hands out in
 * order. Time does not run by itself: each message carries the clock value last set. The free
 * functions at the end give callers the injection and inspection calls that the window system
 * interface does not have.
 */
#include "platform/shim/shim_memwindows.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unistd.h>
#include <poll.h>
#include <vector>

namespace {

// The largest side a window may have.
const int32_t kMemoryMaxSide = 32767;

// The state of one window. A new record is 0 by 0 with no pixels, and MoveWindow is what gives it
// both a size and a buffer; the two must change together because pixels are indexed with
// rect.width as the row length.
struct KXMemoryWindow {
    KXShimRect rect{0, 0, 0, 0};
    KXShimWindowStyle style{};
    std::string title;
    std::vector<uint32_t> pixels;  // rect.width * rect.height, row by row
    bool visible = false;
    bool iconic = false;
    uint8_t opacity = 255;
    uint32_t cursor = KXIDC_ARROW;
    // Only recorded here and reported by Looks; MoveWindow does not apply them.
    KXShimRect limits{0, 0, 0, 0};  // min width, min height, max width, max height
};

// Keeps a side from 1 to kMemoryMaxSide, so a window owns at least one pixel: 0 becomes 1 and
// 40000 becomes 32767.
int32_t KXMemoryClampSide(int32_t side)
{
    return std::max<int32_t>(1, std::min<int32_t>(side, kMemoryMaxSide));
}

}  // namespace

// A cursor made from pixels.
struct KXMemoryCursor {
    // The hot spot lies inside the image, since CreateCursor refuses others.
    int32_t width, height, hot_x, hot_y;
    // width * height pixels, row by row without padding.
    std::vector<uint32_t> pixels;
};

class KXShimMemoryWindows : public KXShimWindowSystem {
public:
    KXShimMemoryWindows(int32_t width, int32_t height)
    {
        m_width = std::max<int32_t>(width, 1);
        m_height = std::max<int32_t>(height, 1);
        // One monitor covers the whole screen until SetMonitors replaces the list.
        m_monitors.push_back(KXShimMonitor{{0, 0, m_width, m_height}, {0, 0, m_width, m_height}, 0, 0});
    }

    const char *GetName() const override { return "memory"; }
    bool IsConnected() const override { return true; }

    // Creates the window hidden. It is not in m_order yet, so it is neither drawn nor hit until it
    // is shown, raised or restacked.
    uintptr_t CreateWindow(const KXShimRect &rect, const KXShimWindowStyle &style, const char *title) override
    {
        KXMemoryWindow window;
        window.style = style;
        window.title = title != nullptr ? title : "";
        // Ids start at 0x101 and are not reused, which leaves 0 free to mean no window.
        uintptr_t id = ++m_last_id;
        m_windows[id] = window;
        // The stored record is still 0 by 0 and sides are clamped to 1 or more, so this call sees
        // a change of size and allocates the white pixels.
        MoveWindow(id, rect);
        return id;
    }

    // Forgets the window and posts nothing about it. Focus is cleared directly rather than through
    // SetFocus, so no KXWM_KILLFOCUS is queued for an id that no longer exists.
    void DestroyWindow(uintptr_t window) override
    {
        m_windows.erase(window);
        m_order.erase(std::remove(m_order.begin(), m_order.end(), window), m_order.end());
        if (m_focus == window)
            m_focus = 0;
        if (m_grab == window)
            m_grab = 0;
        if (m_key_grab == window)
            m_key_grab = 0;
        // Messages for a window that is gone are dropped.
        for (auto it = m_queue.begin(); it != m_queue.end();)
            it = it->window == window ? m_queue.erase(it) : it + 1;
    }

    void ShowWindow(uintptr_t window, bool activate) override
    {
        KXMemoryWindow *record = Find(window);
        if (record == nullptr)
            return;
        // Remembered before the flag is set, because only a window that was hidden gets a paint
        // message for its whole area.
        bool was = record->visible;
        record->visible = true;
        record->iconic = false;
        ToFront(window);
        if (!was)
            Post(window, KXWM_PAINT, 0, 0, 0, 0, record->rect.width, record->rect.height);
        // Popups come to the front without taking the focus from the window they belong over.
        if (activate && !record->style.popup)
            SetFocus(window);
    }

    void HideWindow(uintptr_t window) override
    {
        KXMemoryWindow *record = Find(window);
        if (record == nullptr)
            return;
        // The id keeps its place in m_order; readers of that list skip windows that are not
        // visible.
        record->visible = false;
        if (m_focus == window)
            SetFocus(0);
    }

    void RaiseWindow(uintptr_t window) override { ToFront(window); }

    // Also enters a window that was never shown into the order, though it stays hidden.
    void RestackWindows(const uintptr_t *windows, size_t count) override
    {
        if (count == 0 || Find(windows[0]) == nullptr)
            return;
        // Takes the followers out first, so that the index of windows[0] found below stays right
        // while they are put back.
        for (size_t i = 1; i < count; i++)
            m_order.erase(std::remove(m_order.begin(), m_order.end(), windows[i]), m_order.end());
        auto first = std::find(m_order.begin(), m_order.end(), windows[0]);
        if (first == m_order.end())
            return;
        // Each insertion at this same index goes behind the one before it, so the list reads front
        // to back. With the order C, A, X, B from the back and the list A, B, C, removal leaves A,
        // X; inserting B gives B, A, X and inserting C gives C, B, A, X.
        size_t at = size_t(first - m_order.begin());
        for (size_t i = 1; i < count; i++)
            if (Find(windows[i]) != nullptr && windows[i] != windows[0])
                m_order.insert(m_order.begin() + long(at), windows[i]);
    }

    // Posts KXSIZE_MINIMIZED once; a second call finds the flag set and does nothing. The
    // rectangle and pixels are kept for RestoreWindow.
    void IconifyWindow(uintptr_t window) override
    {
        KXMemoryWindow *record = Find(window);
        if (record == nullptr || record->iconic)
            return;
        record->iconic = true;
        Post(window, KXWM_SIZE, KXSIZE_MINIMIZED, 0);
    }

    void RestoreWindow(uintptr_t window) override
    {
        KXMemoryWindow *record = Find(window);
        if (record == nullptr || !record->iconic)
            return;
        record->iconic = false;
        // The size is sent again, before the paint message, because the minimised message carried
        // none.
        Post(window, KXWM_SIZE, KXSIZE_RESTORED, KXShimPointParam(record->rect.width, record->rect.height));
        Post(window, KXWM_PAINT, 0, 0, 0, 0, record->rect.width, record->rect.height);
    }

    // Sets the place and size without posting anything; Reshape adds the messages when the change
    // comes from outside. Only the sides are clamped, so a window may lie partly or wholly off the
    // screen.
    void MoveWindow(uintptr_t window, const KXShimRect &rect) override
    {
        KXMemoryWindow *record = Find(window);
        if (record == nullptr)
            return;
        KXShimRect clamped{rect.x, rect.y, KXMemoryClampSide(rect.width), KXMemoryClampSide(rect.height)};
        // A changed width alters where every row starts, so the buffer is rebuilt rather than
        // resized. Going from 4 by 2 to 3 by 3 copies three columns of two rows and leaves the
        // third row white.
        if (clamped.width != record->rect.width || clamped.height != record->rect.height) {
            // The pixels are kept where they overlap the new size.
            std::vector<uint32_t> pixels(size_t(clamped.width) * size_t(clamped.height), 0xFFFFFFFFu);
            for (int32_t y = 0; y < std::min(clamped.height, record->rect.height); y++)
                for (int32_t x = 0; x < std::min(clamped.width, record->rect.width); x++)
                    pixels[size_t(y) * clamped.width + x] = record->pixels[size_t(y) * record->rect.width + x];
            record->pixels.swap(pixels);
        }
        // Set last, because the copy above still needs the old width to index the old pixels.
        record->rect = clamped;
    }

    bool GetWindowRect(uintptr_t window, KXShimRect *rect) override
    {
        KXMemoryWindow *record = Find(window);
        if (record == nullptr)
            return false;
        *rect = record->rect;
        return true;
    }

    bool IsWindowVisible(uintptr_t window) override
    {
        KXMemoryWindow *record = Find(window);
        // An iconic window keeps its visible flag, so both flags are needed to tell whether it can
        // be seen.
        return record != nullptr && record->visible && !record->iconic;
    }

    bool IsWindowIconic(uintptr_t window) override
    {
        KXMemoryWindow *record = Find(window);
        return record != nullptr && record->iconic;
    }

    void SetTitle(uintptr_t window, const char *title) override
    {
        if (KXMemoryWindow *record = Find(window))
            record->title = title != nullptr ? title : "";
    }

    void SetStyle(uintptr_t window, const KXShimWindowStyle &style) override
    {
        if (KXMemoryWindow *record = Find(window))
            record->style = style;
    }

    void SetSizeLimits(uintptr_t window, int32_t min_width, int32_t min_height, int32_t max_width,
                       int32_t max_height) override
    {
        if (KXMemoryWindow *record = Find(window))
            record->limits = KXShimRect{min_width, min_height, max_width, max_height};
    }
    void SetShape(uintptr_t, const uint8_t *, int32_t, int32_t) override {}

    void SetOpacity(uintptr_t window, uint8_t opacity) override
    {
        if (KXMemoryWindow *record = Find(window))
            record->opacity = opacity;
    }

    // Moves the focus and queues the messages in a fixed order: KXWM_KILLFOCUS to the old window,
    // KXWM_ACTIVATEAPP if the application was inactive, then KXWM_SETFOCUS to the new one. Asking
    // for the window that already has the focus posts nothing.
    void SetFocus(uintptr_t window) override
    {
        if (window == m_focus)
            return;
        if (m_focus != 0)
            Post(m_focus, KXWM_KILLFOCUS, window, 0);
        // An unknown id counts as no focus, so the old window still loses it.
        m_focus = Find(window) != nullptr ? window : 0;
        if (m_focus != 0 && !m_active) {
            // Focus coming back from another program activates the application.
            m_active = true;
            Post(0, KXWM_ACTIVATEAPP, 1, 0);
        }
        if (m_focus != 0)
            Post(m_focus, KXWM_SETFOCUS, 0, 0);
    }

    // Acts as if another program took the focus. SetFocus(0) alone leaves the application active;
    // this also clears m_active, so the next window to be focused posts the activation again.
    void ForeignFocus()
    {
        SetFocus(0);
        if (m_active) {
            m_active = false;
            // Window 0 marks a message for the application rather than for one window.
            Post(0, KXWM_ACTIVATEAPP, 0, 0);
        }
    }

    uintptr_t GetFocus() override { return m_focus; }

    // While set, the grab wins over the captured window and the window under the pointer in Move
    // and Button. An unknown id leaves an earlier grab in place.
    void GrabPointer(uintptr_t window) override
    {
        if (Find(window) != nullptr)
            m_grab = window;
    }

    void UngrabPointer() override { m_grab = 0; }

    void GrabKeyboard(uintptr_t window) override
    {
        if (Find(window) != nullptr)
            m_key_grab = window;
    }

    void UngrabKeyboard() override { m_key_grab = 0; }

    void SetCursor(uintptr_t window, uint32_t cursor) override
    {
        if (KXMemoryWindow *record = Find(window))
            record->cursor = cursor;
    }

    // Copies the image and returns its number, or 0 when it is refused. Sides run from 1 to 256,
    // and in a 16 by 16 image the hot spot may be 0 to 15 each way.
    uint32_t CreateCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hot_x,
                          int32_t hot_y) override
    {
        if (pixels == nullptr || width < 1 || height < 1 || width > 256 || height > 256 || hot_x < 0 ||
            hot_y < 0 || hot_x >= width || hot_y >= height)
            return 0;
        KXMemoryCursor &cursor = m_cursor_images[m_next_cursor];
        cursor.width = width;
        cursor.height = height;
        cursor.hot_x = hot_x;
        cursor.hot_y = hot_y;
        cursor.pixels.assign(pixels, pixels + size_t(width) * size_t(height));
        // Numbers only go up, so one that was freed is not handed out for the next image.
        return m_next_cursor++;
    }

    void FreeCursor(uint32_t cursor) override { m_cursor_images.erase(cursor); }

    // Copies a block into the window, clipped to its edges. The stride is in bytes, which is why
    // rows are found through a byte pointer.
    bool PutPixels(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t *pixels,
                   size_t stride) override
    {
        KXMemoryWindow *record = Find(window);
        if (record == nullptr)
            return false;
        // Starts at the first row that falls inside the window: with y at -3, rows 0 to 2 are
        // skipped and row 3 lands in window row 0. Columns are clipped in the same way.
        for (int32_t row = std::max(0, -y); row < height && y + row < record->rect.height; row++) {
            const uint32_t *from = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) +
                                                                      size_t(row) * stride);
            // The top byte is forced to 0xFF, so stored pixels are opaque whatever the source held
            // there.
            for (int32_t column = std::max(0, -x); column < width && x + column < record->rect.width; column++)
                record->pixels[size_t(y + row) * record->rect.width + (x + column)] = from[column] | 0xFF000000u;
        }
        return true;
    }

    // Unlike PutPixels this does not clip: a block that reaches outside the window fails as a
    // whole and leaves the output alone. Rows are written tightly, width pixels apart.
    bool GetPixels(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t *pixels) override
    {
        KXMemoryWindow *record = Find(window);
        if (record == nullptr || x < 0 || y < 0 || width < 0 || height < 0 || x + width > record->rect.width ||
            y + height > record->rect.height)
            return false;
        for (int32_t row = 0; row < height; row++)
            std::memcpy(pixels + size_t(row) * width, &record->pixels[size_t(y + row) * record->rect.width + x],
                        size_t(width) * 4);
        return true;
    }

    void Flush() override {}

    bool PeekMessage(KXShimMessage *message, bool remove) override
    {
        if (m_queue.empty())
            return false;
        *message = m_queue.front();
        if (remove)
            m_queue.pop_front();
        return true;
    }

    // Returns at once when a message is queued. Otherwise it can wait only on the descriptor, and
    // waking up does not itself add a message, so the result says whether the queue holds anything
    // and not whether the descriptor fired.
    bool WaitMessage(int wake_descriptor, double seconds) override
    {
        if (!m_queue.empty())
            return true;
        if (wake_descriptor >= 0) {
            struct pollfd wake = {wake_descriptor, POLLIN, 0};
            // Rounds up to milliseconds so that a short wait does not turn into a busy loop:
            // 0.0005 s gives int(1.499), which is 1. Long waits are capped at 2000000000 ms, which
            // still fits an int.
            int timeout = seconds <= 0.0 ? 0 : seconds > 2.0e6 ? 2000000000 : int(seconds * 1000.0 + 0.999);
            poll(&wake, 1, timeout);
        }
        return !m_queue.empty();
    }

    uint32_t GetTickCount() override { return m_time; }

    uint16_t GetAsyncKeyState(uint32_t key) override { return key < 256 && m_keys[key] ? 0x8000 : 0; }
    bool IsKeyToggled(uint32_t key) override { return key == KXVK_CAPITAL && m_caps_lock; }
    void GetPointer(int32_t *x, int32_t *y) override
    {
        *x = m_pointer_x;
        *y = m_pointer_y;
    }
    // Places the pointer without any message. A later Move to the same point then finds nothing
    // changed and posts nothing either.
    void SetPointer(int32_t x, int32_t y) override
    {
        m_pointer_x = x;
        m_pointer_y = y;
    }
    uint32_t GetDoubleClickTime() override { return 250; }

    // The millimetres come from 25.4 to the inch, kept in integers: 1920 pixels give 1920 * 254 /
    // 960 = 508.
    void GetScreenSize(int32_t *width, int32_t *height, int32_t *width_mm, int32_t *height_mm) override
    {
        *width = m_width;
        *height = m_height;
        // 96 pixels to the inch.
        *width_mm = m_width * 254 / 960;
        *height_mm = m_height * 254 / 960;
    }

    // Writes at most max entries and returns how many were written, not how many exist.
    uint32_t ListMonitors(KXShimMonitor *out, uint32_t max) override
    {
        uint32_t count = std::min<uint32_t>(max, uint32_t(m_monitors.size()));
        std::copy(m_monitors.begin(), m_monitors.begin() + count, out);
        return count;
    }

    uint32_t GetDepth() override { return 24; }
    // Pixels are direct 8-bit red, green and blue without a colour map.
    uint32_t GetVisualClass() override { return 4; }
    const char *GetVendor() override { return "memory"; }
    void Beep(int32_t) override { m_beeps++; }

    // The screen: black, with the shown windows over it from the back to
    // the front.
    bool ReadScreen(const KXShimRect &area, uint32_t *pixels) override
    {
        // The area must lie wholly on the screen; nothing is written otherwise.
        if (area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 || area.x + area.width > m_width ||
            area.y + area.height > m_height)
            return false;
        std::fill(pixels, pixels + size_t(area.width) * area.height, 0xFF000000u);
        // Later windows overwrite earlier ones, so the frontmost ends up on top. Opacity is not
        // blended in.
        for (uintptr_t id : m_order) {
            const KXMemoryWindow *record = Find(id);
            if (record == nullptr || !record->visible || record->iconic)
                continue;
            const KXShimRect &r = record->rect;
            // Intersects the window with the area in screen coordinates. When they do not meet,
            // left is not below right or top is not below bottom, and the loops do not run.
            int32_t left = std::max(r.x, area.x), right = std::min(r.x + r.width, area.x + area.width);
            int32_t top = std::max(r.y, area.y), bottom = std::min(r.y + r.height, area.y + area.height);
            for (int32_t y = top; y < bottom; y++)
                for (int32_t x = left; x < right; x++)
                    pixels[size_t(y - area.y) * area.width + (x - area.x)] =
                        record->pixels[size_t(y - r.y) * r.width + (x - r.x)];
        }
        return true;
    }

    bool GetScreenArea(uintptr_t window, KXShimRect *rect) override
    {
        const KXMemoryWindow *record = Find(window);
        if (record == nullptr || !record->visible || record->iconic)
            return false;
        *rect = record->rect;
        return true;
    }

    uintptr_t GetWindowAtPoint(int32_t x, int32_t y) override { return WindowAt(x, y); }

    // ---- injection
    void Key(uint32_t key, bool down, uint32_t character)
    {
        if (key >= 256)
            return;
        bool was = m_keys[key];
        m_keys[key] = down;
        // Only the first press toggles; repeats arrive with was set and would otherwise flip the
        // lock back and forth.
        if (key == KXVK_CAPITAL && down && !was)
            m_caps_lock = !m_caps_lock;
        uintptr_t target = m_key_grab != 0 ? m_key_grab : m_focus;
        if (target == 0)
            return;
        // Read after the key state was updated, so pressing KXVK_MENU itself is already a system
        // key, while releasing it is an ordinary KXWM_KEYUP.
        bool alt = m_keys[KXVK_MENU];
        // The low bits hold a repeat count of 1. A press has KXKEY_WASDOWN only when it repeats,
        // and a release has both flags.
        int64_t lparam = 1 | (was ? uint32_t(KXKEY_WASDOWN) : 0u) | (down ? 0u : uint32_t(KXKEY_WASDOWN | KXKEY_RELEASED));
        uint32_t message = down ? (alt ? KXWM_SYSKEYDOWN : KXWM_KEYDOWN) : (alt ? KXWM_SYSKEYUP : KXWM_KEYUP);
        Post(target, message, key, lparam);
        // The character follows its key press in the queue and is never sent for a release.
        if (down && character != 0)
            Post(target, alt ? KXWM_SYSCHAR : KXWM_CHAR, character, lparam);
    }

    // Presses or releases button 1, 2 or 3 (left, middle, right) at a screen point. The window
    // that took the press keeps getting the mouse until no button is down, so a drag that leaves
    // it still ends there.
    void Button(int32_t button, bool down, int32_t x, int32_t y)
    {
        static const uint32_t kDown[3] = {KXWM_LBUTTONDOWN, KXWM_MBUTTONDOWN, KXWM_RBUTTONDOWN};
        static const uint32_t kVirtual[3] = {KXVK_LBUTTON, KXVK_MBUTTON, KXVK_RBUTTON};
        if (button < 1 || button > 3)
            return;
        // Goes first so that the window sees the pointer arrive before the button changes.
        Move(x, y);
        m_keys[kVirtual[button - 1]] = down;
        // Chosen before the capture is cleared below, so the last release still reaches the window
        // that was pressed.
        uintptr_t target = m_grab != 0 ? m_grab : m_capture != 0 ? m_capture : WindowAt(x, y);
        if (down) {
            m_capture = target;
            // Popups and backdrops are clicked without taking the focus.
            if (target != 0 && !m_windows[target].style.popup && !m_windows[target].style.backdrop)
                SetFocus(target);
        } else if ((GetAsyncKeyState(KXVK_LBUTTON) | GetAsyncKeyState(KXVK_MBUTTON) |
                    GetAsyncKeyState(KXVK_RBUTTON)) == 0) {
            // Released only when the last of the three buttons is up; letting go of one of two
            // keeps the capture.
            m_capture = 0;
        }
        if (target == 0)
            return;
        const KXShimRect &rect = m_windows[target].rect;
        // An up message is numbered one after its down message. The point is relative to the
        // window: a click at 110, 70 in a window at 100, 50 is sent as 10, 20.
        Post(target, kDown[button - 1] + (down ? 0 : 1), 0, KXShimPointParam(x - rect.x, y - rect.y));
    }

    // Moves the pointer and tells the window concerned. The target follows the same order as in
    // Button: grab, capture, then the window under the point.
    void Move(int32_t x, int32_t y)
    {
        if (x == m_pointer_x && y == m_pointer_y)
            return;
        m_pointer_x = x;
        m_pointer_y = y;
        uintptr_t target = m_grab != 0 ? m_grab : m_capture != 0 ? m_capture : WindowAt(x, y);
        // The window that got the last move is told the pointer left, unless it has been destroyed
        // since. During a capture the target stays the same, so this waits for the first move
        // after the release.
        if (m_under != 0 && m_under != target && Find(m_under) != nullptr)
            Post(m_under, KXWM_MOUSELEAVE, 0, 0);
        m_under = target;
        if (target == 0)
            return;
        const KXShimRect &rect = m_windows[target].rect;
        Post(target, KXWM_MOUSEMOVE, 0, KXShimPointParam(x - rect.x, y - rect.y));
    }

    // Turns the wheel over the window at the point; grab and capture play no part in choosing it.
    void Wheel(int32_t x, int32_t y, int32_t notches, bool horizontal)
    {
        Move(x, y);
        uintptr_t target = WindowAt(x, y);
        // The signed distance sits in bits 16 to 31. The casts through uint16_t stop a negative
        // turn from spreading its sign into the bits above. The point stays in screen coordinates,
        // unlike that of moves and buttons.
        if (target != 0)
            Post(target, horizontal ? KXWM_MOUSEHWHEEL : KXWM_MOUSEWHEEL,
                 uint64_t(uint32_t(uint16_t(int16_t(notches * KXWHEEL_DELTA)))) << 16, KXShimPointParam(x, y));
    }

    // Only asks: the window stays until the program destroys it.
    void Close(uintptr_t window)
    {
        if (Find(window) != nullptr)
            Post(window, KXWM_CLOSE, 0, 0);
    }

    void DestroyFromOutside(uintptr_t window)
    {
        if (Find(window) == nullptr)
            return;
        // Must come before the post, because DestroyWindow drops all queued messages of the window
        // and would take KXWM_DESTROY with them.
        DestroyWindow(window);
        Post(window, KXWM_DESTROY, 0, 0);
    }

    // Moves or resizes a window as a user would and reports what really changed, in the order
    // move, size, paint.
    void Reshape(uintptr_t window, const KXShimRect &rect)
    {
        KXMemoryWindow *record = Find(window);
        if (record == nullptr)
            return;
        // A copy, since MoveWindow overwrites the record. Comparing it with the stored result
        // rather than the request accounts for clamping: asking for width 0 on a window 1 wide
        // posts no size message.
        KXShimRect before = record->rect;
        MoveWindow(window, rect);
        if (before.x != record->rect.x || before.y != record->rect.y)
            Post(window, KXWM_MOVE, 0, KXShimPointParam(record->rect.x, record->rect.y));
        if (before.width != record->rect.width || before.height != record->rect.height) {
            Post(window, KXWM_SIZE, KXSIZE_RESTORED, KXShimPointParam(record->rect.width, record->rect.height));
            Post(window, KXWM_PAINT, 0, 0, 0, 0, record->rect.width, record->rect.height);
        }
    }

    // Sets the clock that GetTickCount returns and Post stamps on messages; those already queued
    // keep their time.
    void SetTime(uint32_t time) { m_time = time; }
    void SetMonitors(const KXShimMonitor *monitors, uint32_t count)
    {
        // A count outside 1 to 16 keeps the current list, which therefore never becomes empty. The
        // screen size is not changed by a new list.
        if (count == 0 || count > 16)
            return;
        m_monitors.assign(monitors, monitors + count);
    }
    uint32_t Cursor(uintptr_t window)
    {
        KXMemoryWindow *record = Find(window);
        return record != nullptr ? record->cursor : 0;
    }
    // The pointer leads into m_cursor_images and holds until that cursor is freed.
    const KXMemoryCursor *CursorImage(uint32_t cursor) const
    {
        auto it = m_cursor_images.find(cursor);
        return it != m_cursor_images.end() ? &it->second : nullptr;
    }
    uint32_t CursorImageCount() const { return uint32_t(m_cursor_images.size()); }
    // The text belongs to the window and holds until its title changes or it is destroyed; null
    // means there is no such window.
    const char *Title(uintptr_t window)
    {
        KXMemoryWindow *record = Find(window);
        return record != nullptr ? record->title.c_str() : nullptr;
    }
    bool Looks(uintptr_t window, KXShimWindowStyle *style, KXShimRect *limits)
    {
        KXMemoryWindow *record = Find(window);
        if (record == nullptr)
            return false;
        *style = record->style;
        *limits = record->limits;
        return true;
    }

    // The frontmost shown window at the screen point, 0 for none.
    uintptr_t WindowAt(int32_t x, int32_t y)
    {
        // Walks from the front. The right and bottom edges are outside: a window at x 100 with
        // width 50 covers 100 to 149.
        for (auto it = m_order.rbegin(); it != m_order.rend(); ++it) {
            KXMemoryWindow *record = Find(*it);
            if (record != nullptr && record->visible && !record->iconic && x >= record->rect.x &&
                y >= record->rect.y && x < record->rect.x + record->rect.width &&
                y < record->rect.y + record->rect.height)
                return *it;
        }
        return 0;
    }

private:
    // Looks an id up, null when it is unknown, which includes 0. The pointer survives the creation
    // of other windows, as map entries do not move, but not the destruction of its own.
    KXMemoryWindow *Find(uintptr_t window)
    {
        auto it = m_windows.find(window);
        return it != m_windows.end() ? &it->second : nullptr;
    }

    void ToFront(uintptr_t window)
    {
        if (Find(window) == nullptr)
            return;
        // Removing the id before adding it keeps each window in the order at most once.
        m_order.erase(std::remove(m_order.begin(), m_order.end(), window), m_order.end());
        m_order.push_back(window);
    }

    // Queues a message stamped with the clock and with the modifier keys as they are now, so
    // changes made before it is read do not alter it. The last four values are the area to paint
    // and stay 0 for other messages.
    void Post(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam, int32_t x = 0, int32_t y = 0,
              int32_t width = 0, int32_t height = 0)
    {
        uint16_t modifiers =
            uint16_t((m_keys[KXVK_SHIFT] ? KXkeymodifiershift : 0) | (m_keys[KXVK_CONTROL] ? KXkeymodifiercontrol : 0) |
                     (m_keys[KXVK_MENU] ? KXkeymodifieroption : 0) | (m_caps_lock ? KXkeymodifiercapslock : 0));
        m_queue.push_back(KXShimMessage{window, message, wparam, lparam, m_time, modifiers, x, y, width, height});
    }

    int32_t m_width, m_height;
    std::vector<KXShimMonitor> m_monitors;
    std::map<uintptr_t, KXMemoryWindow> m_windows;
    // Hidden and iconic windows stay listed, so whoever walks it must check both flags.
    std::vector<uintptr_t> m_order;  // back to front
    std::deque<KXShimMessage> m_queue;
    uintptr_t m_last_id = 0x100;
    uintptr_t m_focus = 0;
    // The window that took a button press, 0 when none is held or the press hit no window.
    uintptr_t m_capture = 0;
    uintptr_t m_grab = 0; // the window that has the pointer grabbed, 0 for none
    uintptr_t m_key_grab = 0; // the window that has the keyboard grabbed, 0 for none
    std::map<uint32_t, KXMemoryCursor> m_cursor_images;
    uint32_t m_next_cursor = KXIDC_FIRSTIMAGE;
    // The window the last move went to, kept so that it can be told when the pointer leaves.
    uintptr_t m_under = 0;
    // Indexed by virtual key, mouse buttons included, so GetAsyncKeyState answers for both.
    bool m_keys[256] = {};
    bool m_caps_lock = false;
    bool m_active = true;  // one of ours has the focus, not another program
    int32_t m_pointer_x = 0, m_pointer_y = 0;
    uint32_t m_time = 1000;
    uint32_t m_beeps = 0;
};

// Allocated with new; whoever receives it has to delete it.
KXShimWindowSystem *KXShimMemoryWindowsCreate(int32_t width, int32_t height)
{
    return new KXShimMemoryWindows(width, height);
}

// Recognises the memory system by its name, which has to stay unique to it because the cast that
// follows checks nothing. Any other system, or null, gives null.
KXShimMemoryWindows *KXShimMemoryWindowsOf(KXShimWindowSystem *system)
{
    return system != nullptr && std::strcmp(system->GetName(), "memory") == 0
               ? static_cast<KXShimMemoryWindows *>(system)
               : nullptr;
}

// This and the functions below pass straight on to the object and use it without a null check, so
// a result of KXShimMemoryWindowsOf has to be tested first.
void KXShimMemoryInjectKey(KXShimMemoryWindows *system, uint32_t key, bool down, uint32_t character)
{
    system->Key(key, down, character);
}
void KXShimMemoryInjectButton(KXShimMemoryWindows *system, int32_t button, bool down, int32_t x, int32_t y)
{
    system->Button(button, down, x, y);
}
void KXShimMemoryInjectMove(KXShimMemoryWindows *system, int32_t x, int32_t y) { system->Move(x, y); }
void KXShimMemoryInjectWheel(KXShimMemoryWindows *system, int32_t x, int32_t y, int32_t notches, bool horizontal)
{
    system->Wheel(x, y, notches, horizontal);
}
void KXShimMemoryInjectClose(KXShimMemoryWindows *system, uintptr_t window) { system->Close(window); }
void KXShimMemoryInjectDestroy(KXShimMemoryWindows *system, uintptr_t window) { system->DestroyFromOutside(window); }
void KXShimMemoryInjectForeignFocus(KXShimMemoryWindows *system) { system->ForeignFocus(); }
uintptr_t KXShimMemoryWindowAt(KXShimMemoryWindows *system, int32_t x, int32_t y) { return system->WindowAt(x, y); }
void KXShimMemoryInjectReshape(KXShimMemoryWindows *system, uintptr_t window, const KXShimRect &rect)
{
    system->Reshape(window, rect);
}
void KXShimMemorySetTime(KXShimMemoryWindows *system, uint32_t milliseconds) { system->SetTime(milliseconds); }
void KXShimMemorySetMonitors(KXShimMemoryWindows *system, const KXShimMonitor *monitors, uint32_t count)
{
    system->SetMonitors(monitors, count);
}
uint32_t KXShimMemoryGetCursor(KXShimMemoryWindows *system, uintptr_t window) { return system->Cursor(window); }
const char *KXShimMemoryGetTitle(KXShimMemoryWindows *system, uintptr_t window) { return system->Title(window); }
// Leaves the outputs untouched when the cursor is unknown. The pixels are not copied: they stay
// owned by the system and hold until the cursor is freed.
bool KXShimMemoryGetCursorImage(KXShimMemoryWindows *system, uint32_t cursor, int32_t *width, int32_t *height,
                                int32_t *hot_x, int32_t *hot_y, const uint32_t **pixels)
{
    const KXMemoryCursor *found = system->CursorImage(cursor);
    if (found == nullptr)
        return false;
    *width = found->width;
    *height = found->height;
    *hot_x = found->hot_x;
    *hot_y = found->hot_y;
    *pixels = found->pixels.data();
    return true;
}
uint32_t KXShimMemoryCursorImageCount(KXShimMemoryWindows *system) { return system->CursorImageCount(); }
bool KXShimMemoryGetLooks(KXShimMemoryWindows *system, uintptr_t window, KXShimWindowStyle *style, KXShimRect *limits)
{
    return system->Looks(window, style, limits);
}
