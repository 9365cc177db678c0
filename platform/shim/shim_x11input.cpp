// The keyboard and the pointer of an X server: key events as the engine's
// virtual keys and characters, buttons and the wheel as mouse messages,
// the state of keys and buttons asked at any time, the focus, grabs, the
// pointer's place and the bell.
#include "platform/shim/shim_x11windows.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cassert>
#include <vector>

namespace {

// The virtual key of an unshifted key symbol; 0 for none.
uint32_t KXX11VirtualKey(KeySym sym, bool *extended)
{
    *extended = false;
    if (sym >= XK_a && sym <= XK_z)
        return KXVK_A + uint32_t(sym - XK_a);
    if (sym >= XK_A && sym <= XK_Z)
        return KXVK_A + uint32_t(sym - XK_A);
    if (sym >= XK_0 && sym <= XK_9)
        return KXVK_0 + uint32_t(sym - XK_0);
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return KXVK_NUMPAD0 + uint32_t(sym - XK_KP_0);
    if (sym >= XK_F1 && sym <= XK_F24)
        return KXVK_F1 + uint32_t(sym - XK_F1);
    switch (sym) {
    case XK_BackSpace: return KXVK_BACK;
    case XK_Tab: case XK_ISO_Left_Tab: return KXVK_TAB;
    case XK_Clear: case XK_KP_Begin: return KXVK_CLEAR;
    case XK_Return: return KXVK_RETURN;
    case XK_KP_Enter: *extended = true; return KXVK_RETURN;
    case XK_Shift_L: case XK_Shift_R: return KXVK_SHIFT;
    case XK_Control_L: case XK_Control_R: return KXVK_CONTROL;
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return KXVK_MENU;
    case XK_Pause: case XK_Break: return KXVK_PAUSE;
    case XK_Caps_Lock: return KXVK_CAPITAL;
    case XK_Escape: return KXVK_ESCAPE;
    case XK_space: return KXVK_SPACE;
    case XK_Prior: case XK_KP_Prior: return KXVK_PRIOR;
    case XK_Next: case XK_KP_Next: return KXVK_NEXT;
    case XK_End: case XK_KP_End: return KXVK_END;
    case XK_Home: case XK_KP_Home: return KXVK_HOME;
    case XK_Left: case XK_KP_Left: return KXVK_LEFT;
    case XK_Up: case XK_KP_Up: return KXVK_UP;
    case XK_Right: case XK_KP_Right: return KXVK_RIGHT;
    case XK_Down: case XK_KP_Down: return KXVK_DOWN;
    case XK_Select: return KXVK_SELECT;
    case XK_Print: return KXVK_SNAPSHOT;
    case XK_Execute: return KXVK_EXECUTE;
    case XK_Insert: case XK_KP_Insert: return KXVK_INSERT;
    case XK_Delete: case XK_KP_Delete: return KXVK_DELETE;
    case XK_Help: return KXVK_HELP;
    case XK_Super_L: return KXVK_LWIN;
    case XK_Super_R: return KXVK_RWIN;
    case XK_Menu: return KXVK_APPS;
    case XK_KP_Multiply: return KXVK_MULTIPLY;
    case XK_KP_Add: return KXVK_ADD;
    case XK_KP_Separator: return KXVK_SEPARATOR;
    case XK_KP_Subtract: return KXVK_SUBTRACT;
    case XK_KP_Decimal: return KXVK_DECIMAL;
    case XK_KP_Divide: return KXVK_DIVIDE;
    case XK_Num_Lock: return KXVK_NUMLOCK;
    case XK_Scroll_Lock: return KXVK_SCROLL;
    case XK_semicolon: case XK_colon: return KXVK_OEM_1;
    case XK_equal: case XK_plus: return KXVK_OEM_PLUS;
    case XK_comma: case XK_less: return KXVK_OEM_COMMA;
    case XK_minus: case XK_underscore: return KXVK_OEM_MINUS;
    case XK_period: case XK_greater: return KXVK_OEM_PERIOD;
    case XK_slash: case XK_question: return KXVK_OEM_2;
    case XK_grave: case XK_asciitilde: return KXVK_OEM_3;
    case XK_bracketleft: case XK_braceleft: return KXVK_OEM_4;
    case XK_backslash: case XK_bar: return KXVK_OEM_5;
    case XK_bracketright: case XK_braceright: return KXVK_OEM_6;
    case XK_apostrophe: case XK_quotedbl: return KXVK_OEM_7;
    default: return 0;
    }
}

}  // namespace

// UTF-8 text to UTF-16 units; malformed bytes are skipped.
void KXX11Utf16(const char *text, int length, std::vector<uint16_t> *units)
{
    for (int i = 0; i < length;) {
        uint8_t lead = uint8_t(text[i]);
        uint32_t code;
        int extra;
        if (lead < 0x80) { code = lead; extra = 0; }
        else if ((lead & 0xE0) == 0xC0) { code = lead & 0x1F; extra = 1; }
        else if ((lead & 0xF0) == 0xE0) { code = lead & 0x0F; extra = 2; }
        else if ((lead & 0xF8) == 0xF0) { code = lead & 0x07; extra = 3; }
        else { i++; continue; }
        bool good = i + extra < length;
        for (int k = 1; good && k <= extra; k++) {
            uint8_t next = uint8_t(text[i + k]);
            good = (next & 0xC0) == 0x80;
            code = code << 6 | (next & 0x3F);
        }
        i += good ? extra + 1 : 1;
        if (!good)
            continue;
        if (code >= 0x10000) {
            code -= 0x10000;
            units->push_back(uint16_t(0xD800 + (code >> 10)));
            units->push_back(uint16_t(0xDC00 + (code & 0x3FF)));
        } else {
            units->push_back(uint16_t(code));
        }
    }
}

void KXShimX11Windows::SetFocus(uintptr_t window)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost)
        return;
    if (!record->mapped) {
        m_focus_on_map = window;
        return;
    }
    XSetInputFocus(m_display, Window(window), RevertToParent, CurrentTime);
}

uintptr_t KXShimX11Windows::GetFocus()
{
    return m_focus;
}

void KXShimX11Windows::GrabPointer(uintptr_t window)
{
    if (Find(window) == nullptr || KXx11lost)
        return;
    // A window not on screen cannot take the grab; the pointer then
    // stays with the window under it.
    XGrabPointer(m_display, Window(window), False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                 GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    XFlush(m_display);
}

void KXShimX11Windows::UngrabPointer()
{
    if (KXx11lost)
        return;
    XUngrabPointer(m_display, CurrentTime);
    XFlush(m_display);
}

void KXShimX11Windows::GrabKeyboard(uintptr_t window)
{
    if (Find(window) == nullptr || KXx11lost)
        return;
    XGrabKeyboard(m_display, Window(window), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XFlush(m_display);
}

void KXShimX11Windows::UngrabKeyboard()
{
    if (KXx11lost)
        return;
    XUngrabKeyboard(m_display, CurrentTime);
    XFlush(m_display);
}

uint16_t KXShimX11Windows::GetAsyncKeyState(uint32_t key)
{
    if (KXx11lost)
        return 0;
    if (key == KXVK_LBUTTON || key == KXVK_MBUTTON || key == KXVK_RBUTTON) {
        unsigned mask = PointerMask();
        unsigned bit = key == KXVK_LBUTTON ? Button1Mask : key == KXVK_MBUTTON ? Button2Mask : Button3Mask;
        return (mask & bit) != 0 ? 0x8000 : 0;
    }
    if (key >= 256 || m_keycodes[key].empty())
        return 0;
    char keys[32];
    XQueryKeymap(m_display, keys);
    for (KeyCode code : m_keycodes[key])
        if ((keys[code / 8] & (1 << (code % 8))) != 0)
            return 0x8000;
    return 0;
}

bool KXShimX11Windows::IsKeyToggled(uint32_t key)
{
    if (key != KXVK_CAPITAL || KXx11lost)
        return false;
    unsigned state = 0;
    XkbGetIndicatorState(m_display, XkbUseCoreKbd, &state);
    return (state & 1) != 0;
}

void KXShimX11Windows::GetPointer(int32_t *x, int32_t *y)
{
    *x = *y = 0;
    if (KXx11lost)
        return;
    Window root, child;
    int root_x, root_y, window_x, window_y;
    unsigned mask;
    if (XQueryPointer(m_display, m_root, &root, &child, &root_x, &root_y, &window_x, &window_y, &mask)) {
        *x = root_x;
        *y = root_y;
    }
}

void KXShimX11Windows::SetPointer(int32_t x, int32_t y)
{
    if (!KXx11lost)
        XWarpPointer(m_display, None, m_root, 0, 0, 0, 0, x, y);
}

uint32_t KXShimX11Windows::GetDoubleClickTime()
{
    return 250;
}

void KXShimX11Windows::Beep(int32_t percent)
{
    if (!KXx11lost)
        XBell(m_display, std::max(-100, std::min(percent, 100)));
}

bool KXShimX11Windows::GetBell(KXShimBell *bell)
{
    if (KXx11lost)
        return false;
    XKeyboardState state;
    XGetKeyboardControl(m_display, &state);
    *bell = KXShimBell{int32_t(state.bell_pitch), int32_t(state.bell_duration), state.bell_percent};
    return true;
}

bool KXShimX11Windows::SetBell(const KXShimBell &bell)
{
    if (KXx11lost)
        return false;
    XKeyboardControl control;
    // The server takes -1 as its own default; anything else must be
    // within its ranges.
    control.bell_pitch = std::max(0, std::min(bell.pitch, 32767));
    control.bell_duration = std::max(0, std::min(bell.duration, 32767));
    control.bell_percent = std::max(0, std::min(bell.percent, 100));
    int errors = KXx11errors;
    XChangeKeyboardControl(m_display, KBBellPitch | KBBellDuration | KBBellPercent, &control);
    XSync(m_display, False);
    return errors == KXx11errors && !KXx11lost;
}

unsigned KXShimX11Windows::PointerMask()
{
    Window root, child;
    int root_x, root_y, window_x, window_y;
    unsigned mask = 0;
    XQueryPointer(m_display, m_root, &root, &child, &root_x, &root_y, &window_x, &window_y, &mask);
    return mask;
}

void KXShimX11Windows::BuildKeyTable()
{
    int low = 0, high = 0;
    XDisplayKeycodes(m_display, &low, &high);
    for (int code = low; code <= high; code++) {
        KeySym sym = XkbKeycodeToKeysym(m_display, KeyCode(code), 0, 0);
        bool extended;
        uint32_t key = KXX11VirtualKey(sym, &extended);
        if (key != 0 && key < 256)
            m_keycodes[key].push_back(KeyCode(code));
    }
}

uint16_t KXShimX11Windows::Modifiers(unsigned state)
{
    return uint16_t(((state & ShiftMask) != 0 ? KXkeymodifiershift : 0) |
                    ((state & ControlMask) != 0 ? KXkeymodifiercontrol : 0) |
                    ((state & Mod1Mask) != 0 ? KXkeymodifieroption : 0) |
                    ((state & LockMask) != 0 ? KXkeymodifiercapslock : 0));
}

uint32_t KXShimX11Windows::EventTime(Time time)
{
    return time != CurrentTime ? uint32_t(time) : GetTickCount();
}

void KXShimX11Windows::TranslateMotion(uintptr_t window, XEvent &event)
{
    assert(event.type == MotionNotify);
    XEvent later;
    while (XEventsQueued(m_display, QueuedAlready) > 0) {
        XPeekEvent(m_display, &later);
        if (later.type != MotionNotify || later.xmotion.window != event.xmotion.window)
            break;
        XNextEvent(m_display, &event);
    }
    m_state = Modifiers(event.xmotion.state);
    Post(window, KXWM_MOUSEMOVE, 0, KXShimPointParam(event.xmotion.x, event.xmotion.y),
         EventTime(event.xmotion.time));
}

void KXShimX11Windows::TranslateKey(uintptr_t window, KXX11Window *record, XKeyEvent &event)
{
    assert(record != nullptr && record == Find(window));
    assert(event.type == KeyPress || event.type == KeyRelease);
    bool down = event.type == KeyPress;
    KeySym sym = XLookupKeysym(&event, 0);
    bool extended = false;
    uint32_t key = KXX11VirtualKey(sym, &extended);
    bool alt = (event.state & Mod1Mask) != 0;
    uint32_t time = EventTime(event.time);
    bool was = key < 256 && m_down[key];
    if (key < 256)
        m_down[key] = down;
    int64_t lparam = 1 | (extended ? uint32_t(KXKEY_EXTENDED) : 0u) | (was ? uint32_t(KXKEY_WASDOWN) : 0u) |
                     (down ? 0u : uint32_t(KXKEY_WASDOWN | KXKEY_RELEASED));
    if (!down) {
        if (key != 0)
            Post(window, alt ? KXWM_SYSKEYUP : KXWM_KEYUP, key, lparam, time);
        return;
    }
    char text[64];
    KeySym looked = NoSymbol;
    int length;
    std::vector<uint16_t> units;
    if (record->ic != nullptr) {
        Status status;
        length = Xutf8LookupString(record->ic, &event, text, sizeof text - 1, &looked, &status);
        std::vector<char> longer;
        if (status == XBufferOverflow && length > 0) {
            longer.resize(size_t(length) + 1);
            length = Xutf8LookupString(record->ic, &event, longer.data(), length, &looked, &status);
        }
        if (status != XLookupChars && status != XLookupBoth)
            length = 0;
        KXX11Utf16(longer.empty() ? text : longer.data(), std::max(length, 0), &units);
        // Text the input method finished (it comes without a key) is
        // handed over as the result of its composition.
        if (event.keycode == 0 && record->composesInPlace) {
            if (!units.empty()) {
                record->result = units;
                Post(window, KXWM_IME_COMPOSITION, 0, KXGCS_RESULTSTR);
            }
            return;
        }
    } else {
        length = XLookupString(&event, text, sizeof text - 1, &looked, nullptr);
        // Latin-1 bytes are their own UTF-16 units.
        for (int i = 0; i < length; i++)
            units.push_back(uint8_t(text[i]));
    }
    if (key != 0)
        Post(window, alt ? KXWM_SYSKEYDOWN : KXWM_KEYDOWN, key, lparam, time);
    for (uint16_t unit : units)
        Post(window, alt ? KXWM_SYSCHAR : KXWM_CHAR, unit, lparam, time);
}

void KXShimX11Windows::TranslateButton(uintptr_t window, const XButtonEvent &event)
{
    assert(event.type == ButtonPress || event.type == ButtonRelease);
    bool down = event.type == ButtonPress;
    uint32_t time = EventTime(event.time);
    int64_t point = KXShimPointParam(event.x, event.y);
    switch (event.button) {
    case Button1: Post(window, down ? KXWM_LBUTTONDOWN : KXWM_LBUTTONUP, 0, point, time); break;
    case Button2: Post(window, down ? KXWM_MBUTTONDOWN : KXWM_MBUTTONUP, 0, point, time); break;
    case Button3: Post(window, down ? KXWM_RBUTTONDOWN : KXWM_RBUTTONUP, 0, point, time); break;
    case Button4:
    case Button5:
    case 6:
    case 7: {
        if (!down)
            break;
        // Up and left are positive steps; the wheel message's point is
        // on the screen.
        int32_t delta = event.button == Button4 || event.button == 6 ? KXWHEEL_DELTA : -KXWHEEL_DELTA;
        uint32_t message = event.button <= Button5 ? KXWM_MOUSEWHEEL : KXWM_MOUSEHWHEEL;
        Post(window, message, uint64_t(uint16_t(int16_t(delta))) << 16,
             KXShimPointParam(event.x_root, event.y_root), time);
        break;
    }
    default:
        break;
    }
}
