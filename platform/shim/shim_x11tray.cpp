// The status icon over the system tray protocol and XEmbed: one icon
// window, its picture the window's background (the server repaints it),
// docked by a client message to the owner of the tray selection.
#include "platform/shim/shim_x11tray.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

const long kKXTrayRequestDock = 0;
const long kKXXembedMapped = 1;
// The icon window's size before a tray sizes it.
const int32_t kKXTrayIconSide = 24;
// The largest picture taken.
const int32_t kKXTrayMaxSide = 1024;

enum { kTrayOpcode, kManager, kXembedInfo, kNetWMName, kUtf8String, kAtomCount };

}  // namespace

class KXShimX11Tray {
public:
    KXShimX11Tray(KXShimWindowSystem *system, Display *display) : system(system), display(display)
    {
        root = DefaultRootWindow(display);
        char name[64];
        std::snprintf(name, sizeof name, "_NET_SYSTEM_TRAY_S%d", DefaultScreen(display));
        selection = XInternAtom(display, name, False);
        const char *names[] = {"_NET_SYSTEM_TRAY_OPCODE", "MANAGER", "_XEMBED_INFO", "_NET_WM_NAME", "UTF8_STRING"};
        static_assert(sizeof names / sizeof names[0] == kAtomCount, "one name per atom");
        XInternAtoms(display, const_cast<char **>(names), kAtomCount, False, atoms);
        // A tray that starts later announces itself to the root window.
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, root, &attributes))
            XSelectInput(display, root, attributes.your_event_mask | StructureNotifyMask);
        system->AddEventHook(&KXShimX11Tray::Hook, this);
    }

    ~KXShimX11Tray()
    {
        system->RemoveEventHook(&KXShimX11Tray::Hook, this);
        Remove();
    }

    static bool Hook(void *data, void *event, KXShimMessage *message)
    {
        return static_cast<KXShimX11Tray *>(data)->Take(*static_cast<XEvent *>(event), message);
    }

    bool Show(const uint32_t *pixels, int32_t width, int32_t height, const char *tip);
    void Remove();
    // Makes the icon window (not yet named, painted or docked).
    bool CreateIcon();
    // The icon window was destroyed with the tray that held it (a tray
    // that is killed takes the windows it embedded with it): the icon is
    // made again, so that it docks in the next tray.
    void IconDestroyed();
    bool Take(XEvent &event, KXShimMessage *message);
    // Asks the tray that runs now to take the icon.
    void Dock();
    // Paints the picture scaled to the window's size as its background.
    void Paint();

    KXShimWindowSystem *system;
    Display *display;
    Window root;
    Atom selection;
    Atom atoms[kAtomCount];
    Window icon = None;
    Window manager = None;   // the tray holding the icon
    bool docked = false;
    int32_t side_x = kKXTrayIconSide, side_y = kKXTrayIconSide;
    std::string name;        // the tip the icon window is named with
    bool named = false;
    std::vector<uint32_t> picture;
    int32_t picture_width = 0, picture_height = 0;
    // The last press, for double clicks.
    unsigned last_button = 0;
    Time last_press = 0;
};

bool KXShimX11Tray::Show(const uint32_t *pixels, int32_t width, int32_t height, const char *tip)
{
    if (pixels == nullptr || width <= 0 || height <= 0 || width > kKXTrayMaxSide || height > kKXTrayMaxSide)
        return false;
    picture.assign(pixels, pixels + size_t(width) * size_t(height));
    picture_width = width;
    picture_height = height;
    if (icon == None && !CreateIcon())
        return false;
    std::string text = tip != nullptr ? tip : "";
    if (text != name || !named) {
        name = text;
        named = true;
        XChangeProperty(display, icon, atoms[kNetWMName], atoms[kUtf8String], 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
        XStoreName(display, icon, text.c_str());
    }
    Paint();
    if (!docked)
        Dock();
    XFlush(display);
    return docked;
}

bool KXShimX11Tray::CreateIcon()
{
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    attributes.event_mask = ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    icon = XCreateWindow(display, root, 0, 0, unsigned(side_x), unsigned(side_y), 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWEventMask, &attributes);
    if (icon == None)
        return false;
    long info[2] = {0, kKXXembedMapped};
    XChangeProperty(display, icon, atoms[kXembedInfo], atoms[kXembedInfo], 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(info), 2);
    XClassHint hint{const_cast<char *>("kxengine"), const_cast<char *>("KXEngine")};
    XSetClassHint(display, icon, &hint);
    named = false;
    return true;
}

void KXShimX11Tray::IconDestroyed()
{
    icon = None;
    manager = None;
    docked = false;
    side_x = side_y = kKXTrayIconSide;
    if (picture.empty())
        return;
    // The same picture and tip on a new window, docked in the tray that
    // runs now or waiting for the next one.
    std::vector<uint32_t> kept;
    kept.swap(picture);
    std::string tip = name;
    Show(kept.data(), picture_width, picture_height, tip.c_str());
}

void KXShimX11Tray::Remove()
{
    if (icon == None)
        return;
    if (system->IsConnected()) {
        XDestroyWindow(display, icon);
        XFlush(display);
    }
    icon = None;
    docked = false;
    named = false;
    manager = None;
    picture.clear();
}

void KXShimX11Tray::Dock()
{
    XGrabServer(display);
    Window owner = XGetSelectionOwner(display, selection);
    if (owner != None)
        XSelectInput(display, owner, StructureNotifyMask);
    XUngrabServer(display);
    if (owner == None)
        return;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = owner;
    event.xclient.message_type = atoms[kTrayOpcode];
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = kKXTrayRequestDock;
    event.xclient.data.l[2] = long(icon);
    XSendEvent(display, owner, False, NoEventMask, &event);
    XFlush(display);
    manager = owner;
    docked = true;
}

void KXShimX11Tray::Paint()
{
    int screen = DefaultScreen(display);
    Visual *visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    if (icon == None || picture.empty() || visual->c_class != TrueColor || visual->red_mask != 0xFF0000 ||
        (depth != 24 && depth != 32))
        return;
    // Scaled to the window, over a neutral grey where the picture is
    // transparent.
    std::vector<uint32_t> shown(size_t(side_x) * size_t(side_y));
    for (int32_t y = 0; y < side_y; y++)
        for (int32_t x = 0; x < side_x; x++) {
            uint32_t pixel = picture[size_t(y * picture_height / side_y) * size_t(picture_width) +
                                     size_t(x * picture_width / side_x)];
            uint32_t alpha = pixel >> 24, grey = 0xC0;
            auto blend = [alpha, grey](uint32_t channel) { return (channel * alpha + grey * (255 - alpha)) / 255; };
            shown[size_t(y) * size_t(side_x) + size_t(x)] =
                blend((pixel >> 16) & 0xFF) << 16 | blend((pixel >> 8) & 0xFF) << 8 | blend(pixel & 0xFF);
        }
    Pixmap pixmap = XCreatePixmap(display, icon, unsigned(side_x), unsigned(side_y), unsigned(depth));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XImage *image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char *>(shown.data()),
                                 unsigned(side_x), unsigned(side_y), 32, side_x * 4);
    if (image != nullptr) {
        XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, unsigned(side_x), unsigned(side_y));
        image->data = nullptr;
        XDestroyImage(image);
    }
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, icon, pixmap);
    XFreePixmap(display, pixmap);
    XClearWindow(display, icon);
}

bool KXShimX11Tray::Take(XEvent &event, KXShimMessage *message)
{
    if (icon == None)
        return false;
    Window window = event.xany.window;
    switch (event.type) {
    case ClientMessage:
        // A tray started: the icon that waits docks there.
        if (window == root && event.xclient.message_type == atoms[kManager] &&
            Atom(event.xclient.data.l[1]) == selection) {
            if (!docked)
                Dock();
            return true;
        }
        return false;
    case DestroyNotify:
        if (window == manager && event.xdestroywindow.window == manager) {
            // The tray went away: the icon waits for the next one, back on
            // the root window as XEmbed leaves it.
            manager = None;
            docked = false;
            return true;
        }
        if (event.xdestroywindow.window == icon) {
            IconDestroyed();
            return true;
        }
        return window == icon;
    case ConfigureNotify:
        if (window != icon)
            return false;
        if (event.xconfigure.width != side_x || event.xconfigure.height != side_y) {
            side_x = std::max(1, std::min(event.xconfigure.width, kKXTrayMaxSide));
            side_y = std::max(1, std::min(event.xconfigure.height, kKXTrayMaxSide));
            Paint();
        }
        return true;
    case ButtonPress:
    case ButtonRelease: {
        if (window != icon)
            return false;
        unsigned button = event.xbutton.button;
        uint32_t base = 0;
        if (button == Button1)
            base = KXWM_LBUTTONDOWN;
        else if (button == Button3)
            base = KXWM_RBUTTONDOWN;
        else if (button == Button2)
            base = KXWM_MBUTTONDOWN;
        if (base == 0)
            return true;
        // DOWN, UP and DBLCLK follow each other in the message numbers.
        uint32_t mouse = base + 1;
        if (event.type == ButtonPress) {
            bool second = button == last_button && event.xbutton.time - last_press < system->GetDoubleClickTime();
            mouse = second ? base + 2 : base;
            last_button = second ? 0 : button;
            last_press = event.xbutton.time;
        }
        message->window = uintptr_t(icon);
        message->message = KXWM_STATUSICON;
        message->lparam = int64_t(mouse);
        message->time = uint32_t(event.xbutton.time);
        message->x = event.xbutton.x_root;
        message->y = event.xbutton.y_root;
        return true;
    }
    default:
        return window == icon;
    }
}

KXShimX11Tray *KXShimX11TrayCreate(KXShimWindowSystem *system)
{
    Display *display = system != nullptr ? static_cast<Display *>(system->GetConnection()) : nullptr;
    if (display == nullptr)
        return nullptr;
    return new (std::nothrow) KXShimX11Tray(system, display);
}

void KXShimX11TrayFree(KXShimX11Tray *tray)
{
    delete tray;
}

bool KXShimX11TrayShow(KXShimX11Tray *tray, const uint32_t *pixels, int32_t width, int32_t height, const char *tip)
{
    return tray != nullptr && tray->system->IsConnected() && tray->Show(pixels, width, height, tip);
}

void KXShimX11TrayRemove(KXShimX11Tray *tray)
{
    if (tray != nullptr)
        tray->Remove();
}

bool KXShimX11TrayIsDocked(KXShimX11Tray *tray)
{
    return tray != nullptr && tray->docked;
}
