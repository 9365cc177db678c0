// A system tray for the status icon tests, written straight on Xlib: it
// owns _NET_SYSTEM_TRAY_S0, announces itself to the root window, and
// embeds each icon that asks to dock in its 64x64 window at 1000,0 (the
// icon at the window's corner, 32x32), logging "ready", "dock <icon
// name> <picture>" (the picture: the icon's centre pixel as rrggbb, once
// the icon has painted itself), "name <icon name>" when the name changes
// and "gone" when the icon window is destroyed. Runs until killed.
//   tray_host <log>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

Display *display;
FILE *logFile;

Atom A(const char *name) { return XInternAtom(display, name, False); }

void Log(const std::string &line)
{
    fprintf(logFile, "%s\n", line.c_str());
    fflush(logFile);
}

std::string IconName(Window icon)
{
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, icon, A("_NET_WM_NAME"), 0, 1024, False, A("UTF8_STRING"), &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        name.assign(reinterpret_cast<char *>(data), count);
        XFree(data);
    }
    return name;
}

std::string CentrePixel(Window icon)
{
    XSync(display, False);
    usleep(100000);
    XImage *image = XGetImage(display, icon, 16, 16, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return "none";
    char text[16];
    snprintf(text, sizeof text, "%06lx", XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return text;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2 || (display = XOpenDisplay(nullptr)) == nullptr)
        return 2;
    logFile = fopen(argv[1], "a");
    if (logFile == nullptr)
        return 1;
    Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixel = 0x202020;
    attributes.event_mask = SubstructureNotifyMask;
    Window host = XCreateWindow(display, root, 1000, 0, 64, 64, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, host);
    Atom selection = A("_NET_SYSTEM_TRAY_S0");
    XSetSelectionOwner(display, selection, host, CurrentTime);
    XEvent manager;
    memset(&manager, 0, sizeof manager);
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = A("MANAGER");
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = long(selection);
    manager.xclient.data.l[2] = long(host);
    XSendEvent(display, root, False, StructureNotifyMask, &manager);
    XSync(display, False);
    Log("ready");
    Window icon = None;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == A("_NET_SYSTEM_TRAY_OPCODE") &&
            event.xclient.data.l[1] == 0) {
            icon = Window(event.xclient.data.l[2]);
            XSelectInput(display, icon, PropertyChangeMask | StructureNotifyMask);
            XReparentWindow(display, icon, host, 0, 0);
            XResizeWindow(display, icon, 32, 32);
            XMapWindow(display, icon);
            Log("dock " + IconName(icon) + " " + CentrePixel(icon));
        } else if (event.type == PropertyNotify && event.xproperty.window == icon &&
                   event.xproperty.atom == A("_NET_WM_NAME")) {
            Log("name " + IconName(icon));
        } else if (event.type == DestroyNotify && event.xdestroywindow.window == icon) {
            Log("gone");
            icon = None;
        }
    }
}
