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

}  // namespace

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

void KXShimX11Windows::Post(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam, uint32_t time)
{
    m_queue.push_back(KXShimMessage{window, message, wparam, lparam, time != 0 ? time : GetTickCount(),
                                    m_state, 0, 0, 0, 0});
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
