// The connection to an X server and the windows of the window system:
// made with the engine's styles (decorations, frame parts, window types
// and states for the window manager), shown, hidden, placed and
// destroyed; and the connection's error handlers.
#include "platform/shim/shim_x11windows.h"

#include "platform/shim/shim_clock.h"
#include "platform/shim/shim_lazylibrary.h"
#include "platform/shim/shim_spawn.h"
#include "platform/shim/shim_x11clipboard.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

// Set by the error handlers; Xlib's handlers have no user data.
int KXx11errors = 0;
// Set when the connection dies, and tested by the methods below before they send requests. The
// flag is shared by the whole process, and KXShimX11WindowsCreate clears it before it opens a
// connection.
bool KXx11lost = false;

namespace {

// The X protocol carries window positions as signed 16-bit numbers, so 32767 is the largest
// coordinate. It also stands for "no upper limit" in the size hints.
const int32_t kX11MaxSide = 32767;

// Xlib's default handler ends the process on a protocol error; returning from this one lets the
// engine carry on. Requests are buffered, so an error may arrive long after the call that caused
// it.
int KXX11ErrorHandler(Display *, XErrorEvent *)
{
    KXx11errors++;
    return 0;
}

// When this returns, Xlib goes on to the display's exit handler, which is KXX11IOErrorExit once
// KXShimX11WindowsCreate has installed it.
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

// The server refuses a window with a side of zero, so 0 or less becomes 1, and 40000 becomes
// 32767.
int32_t KXX11ClampSide(int32_t side)
{
    return std::max<int32_t>(1, std::min<int32_t>(side, kX11MaxSide));
}

}  // namespace

// Takes over the open display, which the destructor closes. The atoms are interned first, so the
// steps after that can use m_atoms.
KXShimX11Windows::KXShimX11Windows(Display *display) : m_display(display)
{
    assert(display != nullptr);
    m_screen = DefaultScreen(display);
    m_root = RootWindow(display, m_screen);
    m_visual = DefaultVisual(display, m_screen);
    m_depth = DefaultDepth(display, m_screen);
    // The order must match the atom enumeration, because m_atoms is indexed by it. The assertion
    // below compares only the counts, so a swapped pair would still compile.
    const char *names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME", "UTF8_STRING",
                           "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                           "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                           "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_OPACITY",
                           "_MOTIF_WM_HINTS", "_NET_WORKAREA", "WM_STATE", "_NET_WM_WINDOW_TYPE_DESKTOP",
                           "_NET_WM_STATE_BELOW", "_NET_WM_PID", "_NET_WM_STATE_FULLSCREEN"};
    static_assert(sizeof(names) / sizeof(names[0]) == kAtomCount, "one name per atom");
    // False makes the server create the names it does not know yet, so an atom exists even when no
    // window manager has used it.
    XInternAtoms(display, const_cast<char **>(names), kAtomCount, False, m_atoms);
    int ignored;
    // RandR's events are numbered from a base the server picks, which is kept in m_randr_event to
    // recognise them later.
    m_has_randr = XRRQueryExtension(display, &m_randr_event, &ignored) != 0;
    if (m_has_randr)
        XRRSelectInput(display, m_root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    m_has_shape = XShapeQueryExtension(display, &ignored, &ignored) != 0;
    FindTranslucentVisual();
    WatchCompositor();
    m_compositing = HasCompositor();
    Bool supported = False;
    // With this a held key sends repeated presses without a release before each one. The answer in
    // `supported` is not looked at, so a server without the feature goes on sending release and
    // press pairs.
    XkbSetDetectableAutoRepeat(display, True, &supported);
    TakeInputMethod();
    BuildKeyTable();
    m_start = KXShimClockMilliseconds();
}

// Tears down in order of dependence: the windows with their input contexts go before the input
// method, and the display goes last because the other calls need it.
KXShimX11Windows::~KXShimX11Windows()
{
    for (auto &entry : m_cursors)
        if (!KXx11lost && entry.second != None)
            XFreeCursor(m_display, entry.second);
    // The handles are copied first because DestroyWindow erases entries from m_windows, which
    // would break a loop running over the map itself.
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

// Makes the window unmapped; ShowWindow puts it on the screen. The sides are clamped, and 0 is
// returned when the connection is lost or no window is made.
uintptr_t KXShimX11Windows::CreateWindow(const KXShimRect &rect, const KXShimWindowStyle &style, const char *title)
{
    if (KXx11lost)
        return 0;
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    // With no background the server does not clear exposed areas before the engine draws them. The
    // gravity below keeps the old contents at the top left when the size changes, instead of
    // discarding them.
    attributes.background_pixmap = None;
    attributes.bit_gravity = NorthWestGravity;
    // The window manager leaves an override-redirect window alone: it gets no frame and is not
    // placed, as a popup needs.
    attributes.override_redirect = style.popup ? True : False;
    attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | ExposureMask |
                            StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
    // The server takes only the attributes whose bits are set here, so a new field above needs its
    // bit as well.
    unsigned long mask = CWBackPixmap | CWBitGravity | CWOverrideRedirect | CWEventMask;
    int depth = CopyFromParent;
    Visual *visual = CopyFromParent;
    // A translucent window takes the 32-bit visual, with a colormap and
    // a border of its own (the root's are of another depth).
    bool translucent = style.translucent && m_argb_visual != nullptr;
    // Without a 32-bit visual the window is made with its parent's depth and visual. The record
    // then keeps what was obtained, while its style keeps what was asked for.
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
    // The record must be in the map before the calls below: SetPlacementHints asserts that it is
    // there, and SetTitle does nothing without it.
    m_windows[window] = record;
    // A window that lists WM_DELETE_WINDOW is sent a message when the user closes it; otherwise
    // the window manager may cut the whole connection.
    XSetWMProtocols(m_display, window, &m_atoms[kWMDeleteWindow], 1);
    XClassHint hint{const_cast<char *>("kxengine"), const_cast<char *>("KXEngine")};
    XSetClassHint(m_display, window, &hint);
    CreateInputContext(window, &m_windows[window]);
    ApplyStyle(window, style);
    SetPlacementHints(window, m_windows[window].rect);
    SetTitle(window, title);
    return uintptr_t(window);
}

// Forget runs first and answers whether the handle was known, so a second call for the same window
// does nothing. After a lost connection the record still goes, but no request is sent.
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
    // The server refuses focus for a window that is not yet viewable, so the wish is only noted
    // here. Popups and backdrops do not ask for it.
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
    // Withdrawing unmaps the window and also sends the root window a notice, so that the window
    // manager lets go of it even when it was iconic and already unmapped.
    XWithdrawWindow(m_display, Window(window), m_screen);
    XFlush(m_display);
}

void KXShimX11Windows::RaiseWindow(uintptr_t window)
{
    if (Find(window) != nullptr && !KXx11lost)
        XRaiseWindow(m_display, Window(window));
}

// The array runs from top to bottom: the first window keeps its place and the others go below it
// in turn. Unknown handles are skipped, and fewer than two known windows leave nothing to order.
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
    // The flag is set before this, so another call returns early and the engine gets one message
    // for each change to the iconic state.
    Post(window, KXWM_SIZE, KXSIZE_MINIMIZED, 0);
    XFlush(m_display);
}

void KXShimX11Windows::RestoreWindow(uintptr_t window)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost || !record->iconic)
        return;
    record->iconic = false;
    // Mapping is how a client asks a window manager to bring a window back from the iconic state.
    // The message after it carries the recorded size, which iconifying did not change.
    XMapRaised(m_display, Window(window));
    Post(window, KXWM_SIZE, KXSIZE_RESTORED, KXShimPointParam(record->rect.width, record->rect.height));
    XFlush(m_display);
}

void KXShimX11Windows::MoveWindow(uintptr_t window, const KXShimRect &rect)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost)
        return;
    // Positions are held to -32767..32767 and sides to 1..32767: x = -40000 becomes -32767, and a
    // width of 0 becomes 1.
    KXShimRect clamped{std::max(-kX11MaxSide, std::min(rect.x, kX11MaxSide)),
                       std::max(-kX11MaxSide, std::min(rect.y, kX11MaxSide)), KXX11ClampSide(rect.width),
                       KXX11ClampSide(rect.height)};
    // Recorded at once, so GetWindowRect gives the new place without waiting for the server's
    // event.
    record->rect = clamped;
    // A window that is not resizable has its current size as both minimum and maximum, so the
    // hints must change first or a window manager could hold it to the old size.
    SetPlacementHints(window, clamped);
    // This is the serial of the request sent next, so no other Xlib request may come between the
    // two lines. Events with a smaller serial were made before the server handled this move.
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

// Answers from the record without asking the server; a window that is shown but iconic does not
// count as visible.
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
    // Window managers that follow the newer convention read this UTF-8 name; XStoreName below sets
    // the older WM_NAME for the rest. A null title becomes an empty one.
    XChangeProperty(m_display, Window(window), m_atoms[kNetWMName], m_atoms[kUTF8String], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(text), int(std::strlen(text)));
    XStoreName(m_display, Window(window), text);
}

void KXShimX11Windows::SetStyle(uintptr_t window, const KXShimWindowStyle &style)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || KXx11lost)
        return;
    // A window's visual is fixed when it is created, so a changed translucent style is stored here
    // but leaves record->translucent as it was.
    record->style = style;
    XSetWindowAttributes attributes;
    attributes.override_redirect = style.popup ? True : False;
    XChangeWindowAttributes(m_display, Window(window), CWOverrideRedirect, &attributes);
    ApplyStyle(window, style);
    // The minimum and maximum sizes depend on whether the style is resizable, so they are worked
    // out again.
    SetPlacementHints(window, record->rect);
}

void KXShimX11Windows::SetSizeLimits(uintptr_t window, int32_t min_width, int32_t min_height, int32_t max_width,
                                     int32_t max_height)
{
    KXX11Window *record = Find(window);
    if (record == nullptr)
        return;
    // The rectangle is only a holder here: x and y are the minimum sides, width and height the
    // maximum. SetPlacementHints reads them for resizable windows only.
    m_limits[window] = KXShimRect{min_width, min_height, max_width, max_height};
    SetPlacementHints(window, record->rect);
}

void KXShimX11Windows::SetOpacity(uintptr_t window, uint8_t opacity)
{
    if (Find(window) == nullptr || KXx11lost)
        return;
    // A window without the property is opaque, so full opacity removes it.
    if (opacity == 255) {
        XDeleteProperty(m_display, Window(window), m_atoms[kNetWMWindowOpacity]);
        return;
    }
    // Repeats the byte four times to spread 0..255 over the 32-bit range: 128 (0x80) gives
    // 0x80808080. The variable is a long because Xlib reads 32-bit property items as longs.
    unsigned long value = uint32_t(opacity) * 0x01010101u;
    XChangeProperty(m_display, Window(window), m_atoms[kNetWMWindowOpacity], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&value), 1);
}

void KXShimX11Windows::Flush()
{
    if (!KXx11lost)
        XFlush(m_display);
}

// Milliseconds since the constructor ran, cut to 32 bits. They wrap after about 49.7 days, so
// compare two ticks by their unsigned difference.
uint32_t KXShimX11Windows::GetTickCount()
{
    return uint32_t(KXShimClockMilliseconds() - m_start);
}

uint32_t KXShimX11Windows::GetDepth()
{
    return uint32_t(m_depth);
}

uint32_t KXShimX11Windows::GetVisualClass()
{
    return uint32_t(m_visual->c_class);
}

// The string belongs to the display: do not free it or use it after the connection is closed.
const char *KXShimX11Windows::GetVendor()
{
    return ServerVendor(m_display);
}

// Drops what this object holds for the window, without destroying the window on the server.
// Answers false for an unknown handle.
bool KXShimX11Windows::Forget(uintptr_t window)
{
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return false;
    if (it->second.ic != nullptr && !KXx11lost)
        XDestroyIC(it->second.ic);
    m_windows.erase(it);
    // Messages still waiting for the window are removed, so the engine is not handed one for a
    // handle that is gone.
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

void KXShimX11Windows::ApplyStyle(uintptr_t window, const KXShimWindowStyle &style)
{
    // Decorations and what the frame offers through the Motif hints
    // most window managers read: flags, functions, decorations.
    long hints[5] = {2, 0, style.decorated ? 1 : 0, 0, 0};
    // The default hints mark only the decorations as given; a custom frame replaces them with both
    // functions and decorations.
    if (style.custom_frame)
        CustomFrameHints(style, hints);
    XChangeProperty(m_display, Window(window), m_atoms[kMotifWMHints], m_atoms[kMotifWMHints], 32,
                    PropModeReplace, reinterpret_cast<unsigned char *>(hints), 5);
    // The first match wins when a style sets several flags: a utility window that is also a dialog
    // gets the utility type.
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
    // Two places are enough: topmost and backdrop share one, where backdrop wins, and full screen
    // takes the other.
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

// Turns the style's frame parts into Motif bits. A decorated window with title and minimize, not
// resizable and without close, gets functions 4 + 8 = 12 and decorations 2 + 8 + 0x20 = 42.
void KXShimX11Windows::CustomFrameHints(const KXShimWindowStyle &style, long hints[5])
{
    // In both Motif sets the value 1 means "all", and turns the other bits into exceptions. It is
    // left out here, so the bits list what is wanted.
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
    // Resizing does not depend on the title, so a window without one can still have a sizing
    // border. Closing, further down, is likewise allowed without a title.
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
    // With both flags set, a zero in either field means "none" and not "unspecified".
    hints[0] = kHintsFunctions | kHintsDecorations;
    hints[1] = functions;
    hints[2] = decorations;
    hints[3] = hints[4] = 0;
}

void KXShimX11Windows::SetPlacementHints(uintptr_t window, const KXShimRect &rect)
{
    // Only for a window of ours: its callers have found its record.
    KXX11Window *record = Find(window);
    assert(record != nullptr);
    if (KXx11lost)
        return;
    XSizeHints *hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    // The US flags claim that the user chose the position and size, which window managers tend to
    // respect more than the program's own choice in the P flags.
    hints->flags = USPosition | USSize | PPosition | PSize;
    hints->x = rect.x;
    hints->y = rect.y;
    hints->width = rect.width;
    hints->height = rect.height;
    auto limits = m_limits.find(window);
    if (!record->style.resizable) {
        // Equal minimum and maximum sides are how a window manager is told that the size is fixed.
        hints->flags |= PMinSize | PMaxSize;
        hints->min_width = hints->max_width = rect.width;
        hints->min_height = hints->max_height = rect.height;
    } else if (limits != m_limits.end()) {
        hints->flags |= PMinSize | PMaxSize;
        // A minimum below 1 is raised to 1, and a maximum of 0 or less means no limit: limits of
        // 640, 480, 0, 0 give at least 640 by 480 and at most 32767 each way.
        hints->min_width = std::max(limits->second.x, 1);
        hints->min_height = std::max(limits->second.y, 1);
        hints->max_width = limits->second.width > 0 ? limits->second.width : kX11MaxSide;
        hints->max_height = limits->second.height > 0 ? limits->second.height : kX11MaxSide;
    }
    XSetWMNormalHints(m_display, Window(window), hints);
    XFree(hints);
}

void *KXShimX11Windows::GetConnection()
{
    return m_display;
}

// Reads the first 32-bit item of a property, and leaves *value alone when it answers false.
bool KXShimX11Windows::FirstLongOf(Window window, Atom property, Atom type, long *value)
{
    Atom actual;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(m_display, window, property, 0, 1, False, type, &actual, &format, &count, &after,
                           &data) != Success || data == nullptr)
        return false;
    // For a property of another type the server reports its real format but returns no items, so
    // the count must be tested too.
    bool found = format == 32 && count >= 1;
    if (found)
        *value = reinterpret_cast<const long *>(data)[0];
    XFree(data);
    return found;
}

// The process id is what the window's own client wrote there; -1 when the property is absent or of
// another type.
long KXShimX11Windows::WindowProcess(Window window)
{
    long pid = -1;
    return FirstLongOf(window, m_atoms[kNetWMPid], XA_CARDINAL, &pid) ? pid : -1;
}

// Asks the server for the state the window manager wrote, unlike IsWindowIconic, which reads the
// record. The type of WM_STATE is WM_STATE itself, so the atom is passed twice.
bool KXShimX11Windows::IsIconicState(uintptr_t window)
{
    long state = 0;
    return FirstLongOf(Window(window), m_atoms[kWMState], m_atoms[kWMState], &state) && state == IconicState;
}

// Answers null when no display is named, the libraries do not load or the server cannot be
// reached. The caller gets an object that owns the connection.
KXShimWindowSystem *KXShimX11WindowsCreate(const char *display_name)
{
    if (display_name == nullptr || display_name[0] == '\0') {
        const char *environment = getenv("DISPLAY");
        if (environment == nullptr || environment[0] == '\0')
            return nullptr;
    }
    if (!KXLazyLibrariesLoad("x11"))
        return nullptr;
    // These two handlers are process-wide and are set before the connection opens, so they already
    // cover errors while it is being made.
    XSetErrorHandler(KXX11ErrorHandler);
    XSetIOErrorHandler(KXX11IOErrorHandler);
    // A write to a server that went away must reach the I/O error handler,
    // which ends the engine normally, not end it by the broken pipe's signal.
    KXBrokenPipeSignalIgnore();
    // Left over from an earlier connection, the flag would make the new object's methods do
    // nothing.
    KXx11lost = false;
    Display *display = XOpenDisplay(display_name != nullptr && display_name[0] != '\0' ? display_name : nullptr);
    if (display == nullptr)
        return nullptr;
    // This handler belongs to one display, so it can only be set after opening. Without it Xlib
    // would end the process once the I/O error handler returned.
    XSetIOErrorExitHandler(display, KXX11IOErrorExit, nullptr);
    return new KXShimX11Windows(display);
}

// The cast gives null for a null pointer or another kind of window system, and a lost connection
// also gives null, so callers need only one test.
Display *KXShimX11WindowsDisplay(KXShimWindowSystem *system)
{
    KXShimX11Windows *windows = dynamic_cast<KXShimX11Windows *>(system);
    return windows != nullptr && !KXx11lost ? windows->GetDisplay() : nullptr;
}
