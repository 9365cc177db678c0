// A misbehaving owner of the CLIPBOARD selection, for the clipboard tests:
// it takes the selection, prints "owning" and then, by its mode,
//   silent   never answers anything;
//   vanish   answers TARGETS (UTF8_STRING) and exits at the request for
//            the text, without answering it;
//   huge     answers TARGETS (UTF8_STRING) and sends the text in pieces,
//            announcing 200 MiB but sending only the word "overflow";
//   slow     answers TARGETS (UTF8_STRING) and sends the 50 bytes of the
//            text in pieces of one byte, each 2 s after the last was taken.
// It runs until killed, the server goes, or (vanish) it leaves.
//
// Or a misbehaving requestor of the CLIPBOARD selection:
//   flood N  asks the owner N times for UTF8_STRING, each time on a
//            property of its own, and never takes a piece of what comes in
//            pieces (it never deletes the properties); prints "asked N"
//            once every request was answered, and waits until killed.
// Usage: selection_owner MODE [N]
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void Reply(Display *display, const XSelectionRequestEvent &request, Atom property)
{
    XSelectionEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.property = property;
    reply.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
    XFlush(display);
}

// Asks the CLIPBOARD's owner `count` times for UTF8_STRING on properties
// of its own, and never deletes them.
int Flood(Display *display, Window window, int count)
{
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (int i = 0; i < count; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "FLOOD_%d", i);
        XConvertSelection(display, clipboard, utf8, XInternAtom(display, name, False), window, CurrentTime);
    }
    XFlush(display);
    int answered = 0;
    while (answered < count) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionNotify)
            answered++;
    }
    std::printf("asked %d\n", count);
    std::fflush(stdout);
    for (;;)
        pause();
}

}  // namespace

int main(int argc, char **argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "silent" && mode != "vanish" && mode != "huge" && mode != "slow" && mode != "flood") {
        std::fprintf(stderr, "usage: selection_owner silent|vanish|huge|slow|flood N\n");
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 1;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    if (mode == "flood")
        return Flood(display, window, argc > 2 ? std::atoi(argv[2]) : 900);
    XSelectInput(display, window, PropertyChangeMask);
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom targets = XInternAtom(display, "TARGETS", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom incr = XInternAtom(display, "INCR", False);
    // A time stamp for taking the selection.
    XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    do
        XNextEvent(display, &event);
    while (event.type != PropertyNotify);
    XSetSelectionOwner(display, clipboard, window, event.xproperty.time);
    if (XGetSelectionOwner(display, clipboard) != window)
        return 1;
    std::printf("owning\n");
    std::fflush(stdout);
    Window piecesTo = None;
    Atom piecesProperty = None;
    int piecesSent = 0;
    for (;;) {
        XNextEvent(display, &event);
        if (event.type == PropertyNotify && event.xproperty.window == piecesTo &&
            event.xproperty.atom == piecesProperty && event.xproperty.state == PropertyDelete) {
            // One word, then the empty piece that ends the transfer; or
            // (slow) one byte at a time, 2 s apart.
            const char *word = piecesSent == 0 ? "overflow" : "";
            if (mode == "slow") {
                sleep(2);
                word = piecesSent < 50 ? "s" : "";
            }
            XChangeProperty(display, piecesTo, piecesProperty, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(word), int(std::strlen(word)));
            XFlush(display);
            piecesSent++;
            continue;
        }
        if (event.type != SelectionRequest || mode == "silent")
            continue;
        const XSelectionRequestEvent &request = event.xselectionrequest;
        Atom property = request.property != None ? request.property : request.target;
        if (request.target == targets) {
            Atom list[] = {targets, utf8};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(list), 2);
            Reply(display, request, property);
        } else if (request.target == utf8 && mode == "vanish") {
            XCloseDisplay(display);
            return 0;
        } else if (request.target == utf8) {
            long announced = mode == "slow" ? 50L : 200L << 20;
            XSelectInput(display, request.requestor, PropertyChangeMask);
            XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(&announced), 1);
            piecesTo = request.requestor;
            piecesProperty = property;
            piecesSent = 0;
            Reply(display, request, property);
        } else {
            Reply(display, request, None);
        }
    }
}
