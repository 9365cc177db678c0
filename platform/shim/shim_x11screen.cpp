// The monitors of an X server and the screen's area: RandR's monitors
// (Xinerama's heads where RandR sees one screen) with the working area the
// window manager gives, the pixels shown on the screen, the window at a
// point, a rectangle the user drags out on the screen, and whether a
// compositing manager runs.
#include "platform/shim/shim_x11windows.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// The events of the root window that tracking the screen's area takes.
const long kKXTrackMask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;

// Grabs the pointer (with the cursor) or the keyboard for the root window.
// Another client may hold either for a moment (a menu closing): each is
// asked for again for up to a second.
bool KXX11GrabForTracking(Display *display, Window root, Cursor cursor, bool pointer)
{
    for (int tries = 0; tries < 50 && !KXx11lost; tries++) {
        int status = pointer ? XGrabPointer(display, root, False, kKXTrackMask, GrabModeAsync, GrabModeAsync, None,
                                            cursor, CurrentTime)
                             : XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (status == GrabSuccess)
            return true;
        if (status != AlreadyGrabbed && status != GrabFrozen)
            return false;
        usleep(20000);
    }
    return false;
}

// Takes the next of the grab's own events, waiting up to a tenth of a
// second for one; false when none came. The windows' events wait in the
// queue for the engine.
bool KXX11NextTrackEvent(Display *display, Window root, XEvent *event)
{
    if (XCheckWindowEvent(display, root, kKXTrackMask | KeyPressMask, event))
        return true;
    XFlush(display);
    struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
    poll(&fd, 1, 100);
    if ((fd.revents & (POLLHUP | POLLERR)) != 0)
        XNoOp(display);  // lets Xlib find the connection gone
    return false;
}

// The band the user drags out on the root window: where the button went
// down and the rectangle drawn last.
struct KXX11Band {
    Display *display = nullptr;
    Window root = None;
    GC gc = nullptr;
    bool down = false;
    int32_t start_x = 0, start_y = 0;
    KXShimRect shown{0, 0, 0, 0};
};

void KXX11BandDraw(const KXX11Band &band)
{
    const KXShimRect &r = band.shown;
    XDrawRectangle(band.display, band.root, band.gc, r.x, r.y, unsigned(std::max(r.width - 1, 0)),
                   unsigned(std::max(r.height - 1, 0)));
}

// The rectangle from where the button went down to the point; both
// corners belong to it.
KXShimRect KXX11BandSpan(const KXX11Band &band, int32_t x, int32_t y)
{
    return KXShimRect{std::min(band.start_x, x), std::min(band.start_y, y), std::abs(x - band.start_x) + 1,
                      std::abs(y - band.start_y) + 1};
}

enum KXX11TrackStep { kKXTrackGoing, kKXTrackDone, kKXTrackCancelled };

// One event of the tracking: Escape cancels it, the left button pressed
// starts the band, moves stretch it, and the release ends it with the
// area spanned (empty when too small to be meant).
KXX11TrackStep KXX11TrackEvent(KXX11Band *band, XEvent &event, KXShimRect *area)
{
    switch (event.type) {
    case KeyPress:
        if (XLookupKeysym(&event.xkey, 0) != XK_Escape)
            return kKXTrackGoing;
        if (band->down)
            KXX11BandDraw(*band);
        return kKXTrackCancelled;
    case ButtonPress:
        if (event.xbutton.button != Button1 || band->down)
            return kKXTrackGoing;
        band->down = true;
        band->start_x = event.xbutton.x_root;
        band->start_y = event.xbutton.y_root;
        band->shown = KXShimRect{band->start_x, band->start_y, 1, 1};
        KXX11BandDraw(*band);
        return kKXTrackGoing;
    case MotionNotify:
        if (!band->down)
            return kKXTrackGoing;
        while (XCheckWindowEvent(band->display, band->root, PointerMotionMask, &event)) {
        }
        KXX11BandDraw(*band);
        band->shown = KXX11BandSpan(*band, event.xmotion.x_root, event.xmotion.y_root);
        KXX11BandDraw(*band);
        return kKXTrackGoing;
    case ButtonRelease:
        if (event.xbutton.button != Button1 || !band->down)
            return kKXTrackGoing;
        KXX11BandDraw(*band);
        *area = KXX11BandSpan(*band, event.xbutton.x_root, event.xbutton.y_root);
        if (area->width < 4 && area->height < 4)
            area->width = area->height = 0;
        return kKXTrackDone;
    default:
        return kKXTrackGoing;
    }
}

}  // namespace

void KXShimX11Windows::GetScreenSize(int32_t *width, int32_t *height, int32_t *width_mm, int32_t *height_mm)
{
    *width = DisplayWidth(m_display, m_screen);
    *height = DisplayHeight(m_display, m_screen);
    *width_mm = DisplayWidthMM(m_display, m_screen);
    *height_mm = DisplayHeightMM(m_display, m_screen);
}

uint32_t KXShimX11Windows::ListMonitors(KXShimMonitor *out, uint32_t max)
{
    if (KXx11lost || max == 0)
        return 0;
    KXShimRect work{0, 0, 0, 0};
    bool has_work = WorkArea(&work);
    uint32_t count = 0;
    if (m_has_randr) {
        int listed = 0;
        XRRMonitorInfo *monitors = XRRGetMonitors(m_display, m_root, True, &listed);
        // The primary monitor first, the others in the server's order.
        for (int pass = 0; pass < 2 && monitors != nullptr; pass++)
            for (int i = 0; i < listed && count < max; i++) {
                if ((monitors[i].primary != 0) != (pass == 0))
                    continue;
                KXShimMonitor &monitor = out[count++];
                monitor.viewport = KXShimRect{monitors[i].x, monitors[i].y, monitors[i].width,
                                              monitors[i].height};
                monitor.workarea = has_work ? Intersect(monitor.viewport, work) : monitor.viewport;
                monitor.width_mm = uint32_t(std::max(monitors[i].mwidth, 0));
                monitor.height_mm = uint32_t(std::max(monitors[i].mheight, 0));
            }
        if (monitors != nullptr)
            XRRFreeMonitors(monitors);
    }
    // Where RandR sees one screen, Xinerama may know of several heads
    // (a server of several screens joined into one).
    if (count <= 1) {
        KXShimMonitor heads[16];
        uint32_t found = ListHeads(heads, std::min<uint32_t>(max, 16), has_work ? &work : nullptr);
        if (found > count) {
            std::copy(heads, heads + found, out);
            count = found;
        }
    }
    if (count == 0) {
        int32_t width, height, width_mm, height_mm;
        GetScreenSize(&width, &height, &width_mm, &height_mm);
        out[0].viewport = KXShimRect{0, 0, width, height};
        out[0].workarea = has_work ? Intersect(out[0].viewport, work) : out[0].viewport;
        out[0].width_mm = uint32_t(width_mm);
        out[0].height_mm = uint32_t(height_mm);
        count = 1;
    }
    return count;
}

uint32_t KXShimX11Windows::ListHeads(KXShimMonitor *out, uint32_t max, const KXShimRect *work)
{
    int ignored;
    if (!XineramaQueryExtension(m_display, &ignored, &ignored) || !XineramaIsActive(m_display))
        return 0;
    int listed = 0;
    XineramaScreenInfo *heads = XineramaQueryScreens(m_display, &listed);
    if (heads == nullptr)
        return 0;
    // The millimetres of the whole screen, shared out by width.
    int32_t width, height, width_mm, height_mm;
    GetScreenSize(&width, &height, &width_mm, &height_mm);
    uint32_t count = 0;
    for (int i = 0; i < listed && count < max; i++) {
        KXShimMonitor &monitor = out[count++];
        monitor.viewport = KXShimRect{heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height};
        monitor.workarea = work != nullptr ? Intersect(monitor.viewport, *work) : monitor.viewport;
        monitor.width_mm = width > 0 ? uint32_t(int64_t(width_mm) * heads[i].width / width) : 0;
        monitor.height_mm = height > 0 ? uint32_t(int64_t(height_mm) * heads[i].height / height) : 0;
    }
    XFree(heads);
    return count;
}

bool KXShimX11Windows::WorkArea(KXShimRect *area)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(m_display, m_root, m_atoms[kNetWorkarea], 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success || data == nullptr) {
        return false;
    }
    bool found = format == 32 && count >= 4;
    if (found) {
        const long *values = reinterpret_cast<const long *>(data);
        *area = KXShimRect{int32_t(values[0]), int32_t(values[1]), int32_t(values[2]), int32_t(values[3])};
    }
    XFree(data);
    return found;
}

KXShimRect KXShimX11Windows::Intersect(const KXShimRect &a, const KXShimRect &b)
{
    int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    int32_t right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top)
        return a;
    return KXShimRect{left, top, right - left, bottom - top};
}

bool KXShimX11Windows::ReadScreen(const KXShimRect &area, uint32_t *pixels)
{
    int32_t width = DisplayWidth(m_display, m_screen), height = DisplayHeight(m_display, m_screen);
    if (KXx11lost || !IsDirectRGB() || area.width <= 0 || area.height <= 0 || area.x < 0 || area.y < 0 ||
        area.x + area.width > width || area.y + area.height > height)
        return false;
    // The root window's image holds every window shown over it.
    XImage *image = XGetImage(m_display, m_root, area.x, area.y, unsigned(area.width), unsigned(area.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    CopyImage(image, area.width, area.height, pixels);
    XDestroyImage(image);
    return true;
}

bool KXShimX11Windows::GetScreenArea(uintptr_t window, KXShimRect *rect)
{
    if (KXx11lost || window == 0)
        return false;
    int errors = KXx11errors;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(m_display, Window(window), &attributes) || errors != KXx11errors ||
        attributes.map_state != IsViewable)
        return false;
    Window child;
    int x = 0, y = 0;
    if (!XTranslateCoordinates(m_display, Window(window), m_root, 0, 0, &x, &y, &child))
        return false;
    *rect = KXShimRect{x, y, attributes.width, attributes.height};
    return true;
}

uintptr_t KXShimX11Windows::GetWindowAtPoint(int32_t x, int32_t y)
{
    if (KXx11lost)
        return 0;
    Window child = None;
    int ignored_x, ignored_y;
    if (!XTranslateCoordinates(m_display, m_root, m_root, x, y, &ignored_x, &ignored_y, &child) ||
        child == None)
        return 0;
    // A window manager's frame holds the program's window: the one
    // that carries WM_STATE.
    Window client = FindClient(child, 4);
    return uintptr_t(client != None ? client : child);
}

Window KXShimX11Windows::FindClient(Window window, int levels)
{
    long state = 0;
    if (FirstLongOf(window, m_atoms[kWMState], m_atoms[kWMState], &state))
        return window;
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (levels <= 0 || !XQueryTree(m_display, window, &root, &parent, &children, &count))
        return None;
    Window found = None;
    for (unsigned i = count; i > 0 && found == None; i--)
        found = FindClient(children[i - 1], levels - 1);
    if (children != nullptr)
        XFree(children);
    return found;
}

// The band is drawn on the root window over every window, inverting
// what is there, so that drawing it twice takes it away.
bool KXShimX11Windows::TrackScreenArea(KXShimRect *area)
{
    *area = KXShimRect{0, 0, 0, 0};
    if (KXx11lost)
        return false;
    Cursor cross = LoadCursor(KXIDC_CROSS);
    if (!KXX11GrabForTracking(m_display, m_root, cross, true))
        return false;
    if (!KXX11GrabForTracking(m_display, m_root, cross, false)) {
        XUngrabPointer(m_display, CurrentTime);
        return false;
    }
    XGCValues values;
    values.function = GXinvert;
    values.subwindow_mode = IncludeInferiors;
    values.plane_mask = AllPlanes;
    KXX11Band band;
    band.display = m_display;
    band.root = m_root;
    band.gc = XCreateGC(m_display, m_root, GCFunction | GCSubwindowMode | GCPlaneMask, &values);
    KXX11TrackStep step = kKXTrackGoing;
    while (step == kKXTrackGoing && !KXx11lost) {
        XEvent event;
        if (KXX11NextTrackEvent(m_display, m_root, &event))
            step = KXX11TrackEvent(&band, event, area);
    }
    if (!KXx11lost) {
        XFreeGC(m_display, band.gc);
        XUngrabKeyboard(m_display, CurrentTime);
        XUngrabPointer(m_display, CurrentTime);
        XSync(m_display, False);
    }
    return step == kKXTrackDone && !KXx11lost;
}

bool KXShimX11Windows::HasCompositor()
{
    return !KXx11lost && XGetSelectionOwner(m_display, m_compositor_selection) != None;
}

void KXShimX11Windows::WatchCompositor()
{
    std::string name = "_NET_WM_CM_S" + std::to_string(m_screen);
    m_compositor_selection = XInternAtom(m_display, name.c_str(), False);
    int error;
    m_has_xfixes = XFixesQueryExtension(m_display, &m_xfixes_event, &error) != 0;
    if (m_has_xfixes)
        XFixesSelectSelectionInput(m_display, m_root, m_compositor_selection,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
}
