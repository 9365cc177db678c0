// The window system of an X server: the connection, its windows, and
// the other roles of the class (shim_x11windows.h) in order.
#include "platform/shim/shim_x11windows.h"

#include "platform/shim/shim_lazylibrary.h"
#include "platform/shim/shim_window.h"
#include "platform/shim/shim_spawn.h"
#include "platform/shim/shim_x11clipboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cassert>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <poll.h>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <time.h>
#include <vector>

// Set by the error handlers; Xlib's handlers have no user data.
int KXx11errors = 0;
bool KXx11lost = false;

namespace {

const int32_t kX11MaxSide = 32767;

int KXX11ErrorHandler(Display *, XErrorEvent *)
{
    KXx11errors++;
    return 0;
}

int KXX11IOErrorHandler(Display *)
{
    KXx11lost = true;
    return 0;
}

// Returning from here (instead of exiting) leaves the connection marked
// dead; every later Xlib call on it returns at once.
void KXX11IOErrorExit(Display *, void *)
{
    KXx11lost = true;
}

int32_t KXX11ClampSide(int32_t side)
{
    return std::max<int32_t>(1, std::min<int32_t>(side, kX11MaxSide));
}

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

KXShimX11Windows::KXShimX11Windows(Display *display) : m_display(display)
{
    m_screen = DefaultScreen(display);
    m_root = RootWindow(display, m_screen);
    m_visual = DefaultVisual(display, m_screen);
    m_depth = DefaultDepth(display, m_screen);
    const char *names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",
                           "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                           "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_OPACITY",
                           "_MOTIF_WM_HINTS", "_NET_WORKAREA", "WM_STATE", "_NET_WM_WINDOW_TYPE_DESKTOP",
                           "_NET_WM_STATE_BELOW", "_NET_WM_PID", "_NET_WM_STATE_FULLSCREEN"};
    static_assert(sizeof(names) / sizeof(names[0]) == kAtomCount, "one name per atom");
    XInternAtoms(display, const_cast<char **>(names), kAtomCount, False, m_atoms);
    int ignored;
    m_has_randr = XRRQueryExtension(display, &m_randr_event, &ignored) != 0;
    if (m_has_randr)
        XRRSelectInput(display, m_root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    m_has_shape = XShapeQueryExtension(display, &ignored, &ignored) != 0;
    FindTranslucentVisual();
    WatchCompositor();
    m_compositing = HasCompositor();
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    TakeInputMethod();
    BuildKeyTable();
    m_start = Now();
}

KXShimX11Windows::~KXShimX11Windows()
{
    for (auto &entry : m_cursors)
        if (!KXx11lost && entry.second != None)
            XFreeCursor(m_display, entry.second);
    std::vector<uintptr_t> windows;
    for (auto &entry : m_windows)
        windows.push_back(entry.first);
    for (uintptr_t window : windows)
        DestroyWindow(window);
    if (m_im != nullptr && !KXx11lost)
        XCloseIM(m_im);
    WatchForInputMethod(false);
    ReleaseShared();
    if (m_gc != nullptr)
        XFreeGC(m_display, m_gc);
    if (m_argb_gc != nullptr)
        XFreeGC(m_display, m_argb_gc);
    if (m_argb_colormap != None && !KXx11lost)
        XFreeColormap(m_display, m_argb_colormap);
    XCloseDisplay(m_display);
}

const char *KXShimX11Windows::GetName() const
{
    return "x11";
}

Display *KXShimX11Windows::GetDisplay() const
{
    return m_display;
}

bool KXShimX11Windows::IsConnected() const
{
    return !KXx11lost;
}

uintptr_t KXShimX11Windows::CreateWindow(const KXShimRect &rect, const KXShimWindowStyle &style, const char *title)
{
    if (KXx11lost)
        return 0;
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    attributes.override_redirect = style.popup ? True : False;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | ExposureMask |
                            StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
    unsigned long mask = CWBackPixmap | CWBitGravity | CWOverrideRedirect | CWEventMask;
    int depth = CopyFromParent;
    Visual *visual = CopyFromParent;
    // A translucent window takes the 32-bit visual, with a colormap and
    // a border of its own (the root's are of another depth).
    bool translucent = style.translucent && m_argb_visual != nullptr;
    if (translucent) {
        depth = 32;
        visual = m_argb_visual;
        attributes.colormap = m_argb_colormap;
        attributes.border_pixel = 0;
        mask |= CWColormap | CWBorderPixel;
    }
    Window window = XCreateWindow(m_display, m_root, rect.x, rect.y, unsigned(KXX11ClampSide(rect.width)),
                                  unsigned(KXX11ClampSide(rect.height)), 0, depth, InputOutput, visual, mask,
                                  &attributes);
    if (window == None)
        return 0;
    KXX11Window record;
    record.translucent = translucent;
    record.rect = KXShimRect{rect.x, rect.y, KXX11ClampSide(rect.width), KXX11ClampSide(rect.height)};
    record.style = style;
    m_windows[window] = record;
    XSetWMProtocols(m_display, window, &m_atoms[kWMDeleteWindow], 1);
    XClassHint hint{const_cast<char *>("kxengine"), const_cast<char *>("KXEngine")};
    XSetClassHint(m_display, window, &hint);
    CreateInputContext(window, &m_windows[window]);
    ApplyStyle(window, style);
    SetPlacementHints(window, m_windows[window].rect);
    SetTitle(window, title);
    return uintptr_t(window);
}

void KXShimX11Windows::DestroyWindow(uintptr_t window)
{
    if (Forget(window) && !KXx11lost)
        XDestroyWindow(m_display, Window(window));
}

void KXShimX11Windows::ShowWindow(uintptr_t window, bool activate)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost)
        return;
    record->shown = true;
    record->iconic = false;
    XMapRaised(m_display, Window(window));
    if (activate && !record->style.popup && !record->style.backdrop)
        m_focus_on_map = window;
    XFlush(m_display);
}

void KXShimX11Windows::HideWindow(uintptr_t window)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost)
        return;
    record->shown = false;
    XWithdrawWindow(m_display, Window(window), m_screen);
    XFlush(m_display);
}

void KXShimX11Windows::RaiseWindow(uintptr_t window)
{
    if (Find(window) != nullptr && !KXx11lost)
        XRaiseWindow(m_display, Window(window));
}

void KXShimX11Windows::RestackWindows(const uintptr_t *windows, size_t count)
{
    if (KXx11lost)
        return;
    std::vector<Window> known;
    for (size_t i = 0; i < count; i++)
        if (Find(windows[i]) != nullptr)
            known.push_back(Window(windows[i]));
    if (known.size() > 1)
        XRestackWindows(m_display, known.data(), int(known.size()));
    XFlush(m_display);
}

void KXShimX11Windows::IconifyWindow(uintptr_t window)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost || record->iconic)
        return;
    XIconifyWindow(m_display, Window(window), m_screen);
    // Without a window manager nothing answers the request: the window
    // is unmapped and the engine told at once.
    record->iconic = true;
    Post(window, KXWM_SIZE, KXSIZE_MINIMIZED, 0);
    XFlush(m_display);
}

void KXShimX11Windows::RestoreWindow(uintptr_t window)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost || !record->iconic)
        return;
    record->iconic = false;
    XMapRaised(m_display, Window(window));
    Post(window, KXWM_SIZE, KXSIZE_RESTORED, KXShimPointParam(record->rect.width, record->rect.height));
    XFlush(m_display);
}

void KXShimX11Windows::MoveWindow(uintptr_t window, const KXShimRect &rect)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost)
        return;
    KXShimRect clamped{std::max(-kX11MaxSide, std::min(rect.x, kX11MaxSide)),
                       std::max(-kX11MaxSide, std::min(rect.y, kX11MaxSide)), KXX11ClampSide(rect.width),
                       KXX11ClampSide(rect.height)};
    record->rect = clamped;
    SetPlacementHints(window, clamped);
    record->configured = NextRequest(m_display);
    XMoveResizeWindow(m_display, Window(window), clamped.x, clamped.y, unsigned(clamped.width),
                      unsigned(clamped.height));
}

bool KXShimX11Windows::GetWindowRect(uintptr_t window, KXShimRect *rect)
{
    KXX11Window *record = Find(window);
    if (record == nullptr)
        return false;
    *rect = record->rect;
    return true;
}

bool KXShimX11Windows::IsWindowVisible(uintptr_t window)
{
    KXX11Window *record = Find(window);
    return record != nullptr && record->shown && !record->iconic;
}

bool KXShimX11Windows::IsWindowIconic(uintptr_t window)
{
    KXX11Window *record = Find(window);
    return record != nullptr && record->iconic;
}

void KXShimX11Windows::SetTitle(uintptr_t window, const char *title)
{
    if (Find(window) == nullptr || KXx11lost)
        return;
    const char *text = title != nullptr ? title : "";
    XChangeProperty(m_display, Window(window), m_atoms[kNetWMName], m_atoms[kUTF8String], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(text), int(std::strlen(text)));
    XStoreName(m_display, Window(window), text);
}

void KXShimX11Windows::SetStyle(uintptr_t window, const KXShimWindowStyle &style)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost)
        return;
    record->style = style;
    XSetWindowAttributes attributes;
    attributes.override_redirect = style.popup ? True : False;
    XChangeWindowAttributes(m_display, Window(window), CWOverrideRedirect, &attributes);
    ApplyStyle(window, style);
    SetPlacementHints(window, record->rect);
}

void KXShimX11Windows::SetSizeLimits(uintptr_t window, int32_t min_width, int32_t min_height, int32_t max_width,
                                     int32_t max_height)
{
    KXX11Window *record = Find(window);
    if (record == nullptr)
        return;
    m_limits[window] = KXShimRect{min_width, min_height, max_width, max_height};
    SetPlacementHints(window, record->rect);
}

void KXShimX11Windows::SetOpacity(uintptr_t window, uint8_t opacity)
{
    if (Find(window) == nullptr || KXx11lost)
        return;
    if (opacity == 255) {
        XDeleteProperty(m_display, Window(window), m_atoms[kNetWMWindowOpacity]);
        return;
    }
    unsigned long value = uint32_t(opacity) * 0x01010101u;
    XChangeProperty(m_display, Window(window), m_atoms[kNetWMWindowOpacity], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&value), 1);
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

void KXShimX11Windows::Flush()
{
    if (!KXx11lost)
        XFlush(m_display);
}

bool KXShimX11Windows::PeekMessage(KXShimMessage *message, bool remove)
{
    if (m_queue.empty())
        ReadEvents();
    if (m_queue.empty())
        return false;
    *message = m_queue.front();
    if (remove)
        m_queue.pop_front();
    return true;
}

bool KXShimX11Windows::WaitMessage(int wake_descriptor, double seconds)
{
    if (!m_queue.empty())
        return true;
    // ReadEvents ends with nothing in Xlib's queue nor unread on the
    // connection (XPending): the sleep below cannot leave an event
    // behind.
    ReadEvents();
    if (!m_queue.empty() || KXx11lost)
        return !m_queue.empty();
    assert(XEventsQueued(m_display, QueuedAlready) == 0);
    struct pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {wake_descriptor, POLLIN, 0}};
    double ms = seconds <= 0.0 ? 0.0 : seconds * 1000.0 + 0.999;
    int timeout = ms > 2.0e9 ? 2000000000 : int(ms);
    if (poll(fds, wake_descriptor >= 0 ? 2 : 1, timeout) > 0 && (fds[0].revents & (POLLIN | POLLHUP)) != 0)
        ReadEvents();
    return !m_queue.empty();
}

uint32_t KXShimX11Windows::GetTickCount()
{
    return uint32_t(Now() - m_start);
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

uint32_t KXShimX11Windows::GetDepth()
{
    return uint32_t(m_depth);
}

uint32_t KXShimX11Windows::GetVisualClass()
{
    return uint32_t(m_visual->c_class);
}

const char *KXShimX11Windows::GetVendor()
{
    return ServerVendor(m_display);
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

uint64_t KXShimX11Windows::Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

bool KXShimX11Windows::Forget(uintptr_t window)
{
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return false;
    if (it->second.ic != nullptr && !KXx11lost)
        XDestroyIC(it->second.ic);
    m_windows.erase(it);
    for (auto q = m_queue.begin(); q != m_queue.end();)
        q = q->window == window ? m_queue.erase(q) : q + 1;
    if (m_focus == window)
        m_focus = 0;
    if (m_focus_on_map == window)
        m_focus_on_map = 0;
    return true;
}

KXX11Window *KXShimX11Windows::Find(uintptr_t window)
{
    auto it = m_windows.find(window);
    return it != m_windows.end() ? &it->second : nullptr;
}

unsigned KXShimX11Windows::PointerMask()
{
    Window root, child;
    int root_x, root_y, window_x, window_y;
    unsigned mask = 0;
    XQueryPointer(m_display, m_root, &root, &child, &root_x, &root_y, &window_x, &window_y, &mask);
    return mask;
}

void KXShimX11Windows::ApplyStyle(uintptr_t window, const KXShimWindowStyle &style)
{
    // Decorations and what the frame offers through the Motif hints
    // most window managers read: flags, functions, decorations.
    long hints[5] = {2, 0, style.decorated ? 1 : 0, 0, 0};
    if (style.custom_frame)
        CustomFrameHints(style, hints);
    XChangeProperty(m_display, Window(window), m_atoms[kMotifWMHints], m_atoms[kMotifWMHints], 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(hints), 5);
    Atom type = style.backdrop  ? m_atoms[kNetWMWindowTypeDesktop]
                : style.popup   ? m_atoms[kNetWMWindowTypePopupMenu]
                : style.utility ? m_atoms[kNetWMWindowTypeUtility]
                : style.dialog  ? m_atoms[kNetWMWindowTypeDialog]
                                : m_atoms[kNetWMWindowTypeNormal];
    XChangeProperty(m_display, Window(window), m_atoms[kNetWMWindowType], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&type), 1);
    // The states a window manager gives the window when it is mapped: a
    // full-screen window covers its monitor (without a window manager
    // the window is made that size and has no frame anyway).
    Atom states[2];
    int count = 0;
    if (style.topmost || style.backdrop)
        states[count++] = m_atoms[style.backdrop ? kNetWMStateBelow : kNetWMStateAbove];
    if (style.fullscreen)
        states[count++] = m_atoms[kNetWMStateFullscreen];
    if (count != 0)
        XChangeProperty(m_display, Window(window), m_atoms[kNetWMState], XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(states), count);
    else
        XDeleteProperty(m_display, Window(window), m_atoms[kNetWMState]);
}

void KXShimX11Windows::CustomFrameHints(const KXShimWindowStyle &style, long hints[5])
{
    enum : long {
        kHintsFunctions = 1, kHintsDecorations = 2,
        kFunctionResize = 2, kFunctionMove = 4, kFunctionMinimize = 8, kFunctionMaximize = 0x10,
        kFunctionClose = 0x20,
        kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 0x10, kDecorMinimize = 0x20,
        kDecorMaximize = 0x40,
    };
    long functions = 0, decorations = 0;
    bool title = style.decorated && (style.frame & KXshimframetitle) != 0;
    if (title) {
        functions |= kFunctionMove;
        decorations |= kDecorBorder | kDecorTitle;
    }
    if (style.resizable) {
        functions |= kFunctionResize;
        decorations |= kDecorBorder | kDecorResize;
    }
    if (title && (style.frame & KXshimframemenu) != 0)
        decorations |= kDecorMenu;
    if (title && (style.frame & KXshimframeminimize) != 0) {
        functions |= kFunctionMinimize;
        decorations |= kDecorMinimize;
    }
    if (title && (style.frame & KXshimframemaximize) != 0) {
        functions |= kFunctionMaximize;
        decorations |= kDecorMaximize;
    }
    if ((style.frame & KXshimframeclose) != 0)
        functions |= kFunctionClose;
    hints[0] = kHintsFunctions | kHintsDecorations;
    hints[1] = functions;
    hints[2] = decorations;
    hints[3] = hints[4] = 0;
}

void KXShimX11Windows::SetPlacementHints(uintptr_t window, const KXShimRect &rect)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost)
        return;
    XSizeHints *hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    hints->flags = USPosition | USSize | PPosition | PSize;
    hints->x = rect.x;
    hints->y = rect.y;
    hints->width = rect.width;
    hints->height = rect.height;
    auto limits = m_limits.find(window);
    if (!record->style.resizable) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = rect.width;
        hints->min_height = hints->max_height = rect.height;
    } else if (limits != m_limits.end()) {
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = std::max(limits->second.x, 1);
        hints->min_height = std::max(limits->second.y, 1);
        hints->max_width = limits->second.width > 0 ? limits->second.width : kX11MaxSide;
        hints->max_height = limits->second.height > 0 ? limits->second.height : kX11MaxSide;
    }
    XSetWMNormalHints(m_display, Window(window), hints);
    XFree(hints);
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

void KXShimX11Windows::Post(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam, uint32_t time)
{
    m_queue.push_back(KXShimMessage{window, message, wparam, lparam, time != 0 ? time : GetTickCount(),
                                    m_state, 0, 0, 0, 0});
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

void KXShimX11Windows::ReadEvents()
{
    if (KXx11lost)
        return;
    while (!KXx11lost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        // The clipboard's requests and transfers, then the layers over the
        // connection (drag and drop, the status icon), then the input method.
        if (!KXShimX11SelectionEvent(m_display, &event) && !OfferToHooks(&event) &&
            !XFilterEvent(&event, None))
            Translate(event);
        // Before the queue is looked at again: taking the input method
        // reads events.
        if (m_im_changed && !KXx11lost)
            RetakeInputMethod();
    }
}

bool KXShimX11Windows::OfferToHooks(XEvent *event)
{
    for (size_t i = 0; i < m_hooks.size(); i++) {
        KXShimMessage message{};
        if (!m_hooks[i].first(m_hooks[i].second, event, &message))
            continue;
        if (message.message != 0)
            m_queue.push_back(message);
        return true;
    }
    return false;
}

void *KXShimX11Windows::GetConnection()
{
    return m_display;
}

bool KXShimX11Windows::AddEventHook(EventHook hook, void *data)
{
    m_hooks.emplace_back(hook, data);
    return true;
}

void KXShimX11Windows::RemoveEventHook(EventHook hook, void *data)
{
    for (auto it = m_hooks.begin(); it != m_hooks.end(); ++it)
        if (it->first == hook && it->second == data) {
            m_hooks.erase(it);
            return;
        }
}

void KXShimX11Windows::ReadConnection(double seconds)
{
    if (KXx11lost)
        return;
    if (XPending(m_display) == 0 && seconds > 0.0) {
        struct pollfd fd = {ConnectionNumber(m_display), POLLIN, 0};
        poll(&fd, 1, int(seconds * 1000.0 + 0.999));
    }
    ReadEvents();
}

void KXShimX11Windows::Translate(XEvent &event)
{
    if (TranslateExtensionEvent(event))
        return;
    uintptr_t window = uintptr_t(event.xany.window);
    KXX11Window *record = Find(window);
    if (record == nullptr)
        return;
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        m_state = Modifiers(event.xkey.state);
        TranslateKey(window, record, event.xkey);
        break;
    case ButtonPress:
    case ButtonRelease:
        m_state = Modifiers(event.xbutton.state);
        TranslateButton(window, event.xbutton);
        break;
    case MotionNotify:
        TranslateMotion(window, event);
        break;
    case EnterNotify:
        if (event.xcrossing.mode == NotifyNormal)
            Post(window, KXWM_MOUSEMOVE, 0, KXShimPointParam(event.xcrossing.x, event.xcrossing.y));
        break;
    case LeaveNotify:
        if (event.xcrossing.mode == NotifyNormal && event.xcrossing.detail != NotifyInferior)
            Post(window, KXWM_MOUSELEAVE, 0, 0);
        break;
    case FocusIn:
        TranslateFocusIn(window, record, event.xfocus);
        break;
    case FocusOut:
        TranslateFocusOut(window, record, event.xfocus);
        break;
    case Expose: {
        KXShimMessage paint{window, KXWM_PAINT, 0, 0, GetTickCount(), m_state, event.xexpose.x, event.xexpose.y,
                            event.xexpose.width, event.xexpose.height};
        m_queue.push_back(paint);
        break;
    }
    case ConfigureNotify:
        TranslateConfigure(window, record, event.xconfigure);
        break;
    case MapNotify:
    case UnmapNotify:
        TranslateMapping(window, record, event.type == MapNotify);
        break;
    case DestroyNotify:
        // Destroyed by another program: the window is gone already.
        if (event.xdestroywindow.window == Window(window) && Forget(window))
            Post(window, KXWM_DESTROY, 0, 0);
        break;
    case ClientMessage:
        if (event.xclient.message_type == m_atoms[kWMProtocols] &&
            Atom(event.xclient.data.l[0]) == m_atoms[kWMDeleteWindow])
            Post(window, KXWM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

bool KXShimX11Windows::TranslateExtensionEvent(XEvent &event)
{
    if (m_has_randr && (event.type == m_randr_event + RRScreenChangeNotify ||
                        event.type == m_randr_event + RRNotify)) {
        XRRUpdateConfiguration(&event);
        Post(0, KXWM_DISPLAYCHANGE, 0, 0);
        return true;
    }
    if (m_has_xfixes && event.type == m_xfixes_event + XFixesSelectionNotify) {
        const XFixesSelectionNotifyEvent &notify = reinterpret_cast<const XFixesSelectionNotifyEvent &>(event);
        bool compositing = notify.subtype == XFixesSetSelectionOwnerNotify && notify.owner != None;
        if (notify.selection == m_compositor_selection && compositing != m_compositing) {
            m_compositing = compositing;
            Post(0, KXWM_COMPOSITIONCHANGED, compositing ? 1 : 0, 0);
        }
        return true;
    }
    return false;
}

void KXShimX11Windows::TranslateMotion(uintptr_t window, XEvent &event)
{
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

void KXShimX11Windows::TranslateFocusIn(uintptr_t window, KXX11Window *record, const XFocusChangeEvent &event)
{
    if (event.mode == NotifyGrab || event.detail == NotifyPointer || m_focus == window)
        return;
    m_focus = window;
    if (record->ic != nullptr)
        XSetICFocus(record->ic);
    if (!m_active) {
        m_active = true;
        Post(0, KXWM_ACTIVATEAPP, 1, 0);
    }
    Post(window, KXWM_SETFOCUS, 0, 0);
}

void KXShimX11Windows::TranslateFocusOut(uintptr_t window, KXX11Window *record, const XFocusChangeEvent &event)
{
    if (event.mode == NotifyGrab || event.detail == NotifyPointer || event.detail == NotifyInferior ||
        m_focus != window)
        return;
    m_focus = 0;
    if (record->ic != nullptr)
        XUnsetICFocus(record->ic);
    Post(window, KXWM_KILLFOCUS, 0, 0);
    // The application is left when the focus went to none of its
    // windows (another program's, or the desktop).
    if (m_active && !FocusIsOurs()) {
        m_active = false;
        Post(0, KXWM_ACTIVATEAPP, 0, 0);
    }
}

void KXShimX11Windows::TranslateMapping(uintptr_t window, KXX11Window *record, bool mapped)
{
    record->mapped = mapped;
    if (!mapped) {
        if (record->shown && !record->iconic && IsIconicState(window)) {
            record->iconic = true;
            Post(window, KXWM_SIZE, KXSIZE_MINIMIZED, 0);
        }
        return;
    }
    if (record->iconic) {
        record->iconic = false;
        Post(window, KXWM_SIZE, KXSIZE_RESTORED, KXShimPointParam(record->rect.width, record->rect.height));
    }
    if (m_focus_on_map == window) {
        m_focus_on_map = 0;
        XSetInputFocus(m_display, Window(window), RevertToParent, CurrentTime);
    }
}

bool KXShimX11Windows::FocusIsOurs()
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return false;
    if (Find(uintptr_t(focus)) != nullptr)
        return true;
    const int kLevels = 8;
    for (int level = 0; level < kLevels && focus != None; level++) {
        if (WindowProcess(focus) == long(getpid()))
            return true;
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (focus == m_root || !XQueryTree(m_display, focus, &root, &parent, &children, &count))
            break;
        if (children != nullptr)
            XFree(children);
        focus = parent;
    }
    return false;
}

bool KXShimX11Windows::FirstLongOf(Window window, Atom property, Atom type, long *value)
{
    Atom actual;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(m_display, window, property, 0, 1, False, type, &actual, &format, &count, &after,
                           &data) != Success || data == nullptr)
        return false;
    bool found = format == 32 && count >= 1;
    if (found)
        *value = reinterpret_cast<const long *>(data)[0];
    XFree(data);
    return found;
}

long KXShimX11Windows::WindowProcess(Window window)
{
    long pid = -1;
    return FirstLongOf(window, m_atoms[kNetWMPid], XA_CARDINAL, &pid) ? pid : -1;
}

bool KXShimX11Windows::IsIconicState(uintptr_t window)
{
    long state = 0;
    return FirstLongOf(Window(window), m_atoms[kWMState], m_atoms[kWMState], &state) && state == IconicState;
}

void KXShimX11Windows::TranslateConfigure(uintptr_t window, KXX11Window *record, const XConfigureEvent &event)
{
    if (event.serial < record->configured)
        return;
    int32_t x = event.x, y = event.y;
    if (!event.send_event) {
        // Real events are relative to the parent (a window manager's
        // frame): the content's place on the screen is asked for.
        Window child;
        int root_x = 0, root_y = 0;
        if (XTranslateCoordinates(m_display, Window(window), m_root, 0, 0, &root_x, &root_y, &child)) {
            x = root_x;
            y = root_y;
        }
    }
    KXShimRect before = record->rect;
    record->rect = KXShimRect{x, y, event.width, event.height};
    if (before.x != x || before.y != y)
        Post(window, KXWM_MOVE, 0, KXShimPointParam(x, y));
    if (before.width != event.width || before.height != event.height)
        Post(window, KXWM_SIZE, KXSIZE_RESTORED, KXShimPointParam(event.width, event.height));
}

void KXShimX11Windows::TranslateKey(uintptr_t window, KXX11Window *record, XKeyEvent &event)
{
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

KXShimWindowSystem *KXShimX11WindowsCreate(const char *display_name)
{
    if (display_name == nullptr || display_name[0] == '\0') {
        const char *environment = getenv("DISPLAY");
        if (environment == nullptr || environment[0] == '\0')
            return nullptr;
    }
    if (!KXLazyLibrariesLoad("x11"))
        return nullptr;
    XSetErrorHandler(KXX11ErrorHandler);
    XSetIOErrorHandler(KXX11IOErrorHandler);
    // A write to a server that went away must reach the I/O error handler,
    // which ends the engine normally, not end it by the broken pipe's signal.
    KXBrokenPipeSignalIgnore();
    KXx11lost = false;
    Display *display = XOpenDisplay(display_name != nullptr && display_name[0] != '\0' ? display_name : nullptr);
    if (display == nullptr)
        return nullptr;
    XSetIOErrorExitHandler(display, KXX11IOErrorExit, nullptr);
    return new KXShimX11Windows(display);
}

Display *KXShimX11WindowsDisplay(KXShimWindowSystem *system)
{
    KXShimX11Windows *windows = dynamic_cast<KXShimX11Windows *>(system);
    return windows != nullptr && !KXx11lost ? windows->GetDisplay() : nullptr;
}
