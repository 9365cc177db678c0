// The events of an X server as the engine's window messages: read from
// the connection (the clipboard's, the layers' over the connection and the
// input method's taken out first), translated and queued; the queue is
// what the engine peeks at and waits on.
#include "platform/shim/shim_x11windows.h"

#include "platform/shim/shim_x11clipboard.h"

#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <cassert>
#include <poll.h>
#include <unistd.h>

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

void KXShimX11Windows::Post(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam, uint32_t time)
{
    assert(message != 0);
    m_queue.push_back(KXShimMessage{window, message, wparam, lparam, time != 0 ? time : GetTickCount(),
                                    m_state, 0, 0, 0, 0});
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
    assert(record != nullptr && record == Find(window));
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
    assert(record != nullptr && record == Find(window));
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
    assert(record != nullptr && record == Find(window));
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

void KXShimX11Windows::TranslateConfigure(uintptr_t window, KXX11Window *record, const XConfigureEvent &event)
{
    assert(record != nullptr && record == Find(window));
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
