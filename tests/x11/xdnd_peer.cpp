// Another program for the drag-and-drop tests, written straight on Xlib
// and the XDND protocol, logging one line per thing it sees.
//
//   xdnd_peer target <action> <log>
//       Shows a 200x150 window at 700,100 that takes drops: it answers
//       every position with the action (copy, move, link, or refuse),
//       fetches the first type it knows of the dropped data, whole or in
//       pieces (INCR: it logs "pieces" once the last has come), and logs
//       "drop <offered action> <type> <data>" (image data as its length and
//       first four bytes, text longer than 4 KiB as its length and its
//       first and last 16 bytes), then "finished". Runs until killed.
//   xdnd_peer source <window> <x> <y> <action> <type> <data> <log>
//       Drags into the window at the screen point: offers the data as the
//       type (text: UTF8_STRING and text/plain;charset=utf-8; files:
//       text/uri-list; image: image/png with the data a file's path)
//       proposing the action and listing copy, move and link; logs the
//       target's status ("status <accepted> <action>"), the types it asked
//       for ("request <type>") and its answer to the drop ("finished
//       <accepted> <action>"), then exits. The type text-pieces offers
//       text as text does but sends it in pieces (INCR) of 3 bytes,
//       logging "pieces <count>" once the last was taken; text-slow sends
//       it in pieces of one byte, each 2 s after the last was taken;
//       text-refused offers text as text does but answers every request
//       with no data.
//   xdnd_peer source-only ...
//       The same, listing only the action it proposes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

Display *display;
Window root;
FILE *logFile;

Atom A(const char *name) { return XInternAtom(display, name, False); }

std::string Name(Atom atom)
{
    if (atom == None)
        return "none";
    char *name = XGetAtomName(display, atom);
    std::string text = name;
    XFree(name);
    return text;
}

// "copy" for XdndActionCopy and so on.
std::string ActionWord(Atom atom)
{
    std::string name = Name(atom);
    if (name.compare(0, 10, "XdndAction") == 0) {
        std::string word = name.substr(10);
        for (char &c : word)
            c = char(tolower(c));
        return word;
    }
    return name;
}

Atom ActionAtom(const std::string &word)
{
    if (word == "move")
        return A("XdndActionMove");
    if (word == "link")
        return A("XdndActionLink");
    return A("XdndActionCopy");
}

void Log(const std::string &line)
{
    fprintf(logFile, "%s\n", line.c_str());
    fflush(logFile);
}

double Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The next event, waiting up to `seconds`; false on time-out.
bool NextEvent(XEvent *event, double seconds)
{
    double deadline = Now() + seconds;
    while (XPending(display) == 0) {
        double left = deadline - Now();
        if (left <= 0)
            return false;
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, int(left * 1000) + 1);
    }
    XNextEvent(display, event);
    return true;
}

void Send(Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    long values[5] = {l0, l1, l2, l3, l4};
    for (int i = 0; i < 5; i++)
        event.xclient.data.l[i] = values[i];
    XSendEvent(display, to, False, NoEventMask, &event);
    XFlush(display);
}

std::string Printable(const std::string &type, const std::string &data)
{
    if (data.size() > 4096)
        return std::to_string(data.size()) + ":" + data.substr(0, 16) + ".." + data.substr(data.size() - 16);
    if (type.compare(0, 6, "image/") == 0) {
        char head[32];
        snprintf(head, sizeof head, "%zu:%02x%02x%02x%02x", data.size(), data.size() > 0 ? uint8_t(data[0]) : 0,
                 data.size() > 1 ? uint8_t(data[1]) : 0, data.size() > 2 ? uint8_t(data[2]) : 0,
                 data.size() > 3 ? uint8_t(data[3]) : 0);
        return head;
    }
    std::string out;
    for (char c : data)
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

// Reads the property PEER_DATA of the window and deletes it: its bytes
// and its type.
Atom TakeProperty(Window window, std::string *data)
{
    Atom got = None;
    int format;
    unsigned long count, after;
    unsigned char *bytes = nullptr;
    XGetWindowProperty(display, window, A("PEER_DATA"), 0, 1 << 24, True, AnyPropertyType, &got, &format, &count,
                       &after, &bytes);
    data->clear();
    if (bytes != nullptr) {
        data->assign(reinterpret_cast<char *>(bytes), count);
        XFree(bytes);
    }
    return got;
}

// The pieces of a transfer whose announcement (INCR) was just taken: each
// new value of the property, until the empty one (within 10 s).
void ReadPieces(Window window, std::string *data)
{
    data->clear();
    double deadline = Now() + 10;
    XEvent event;
    while (NextEvent(&event, deadline - Now())) {
        if (event.type != PropertyNotify || event.xproperty.window != window ||
            event.xproperty.atom != A("PEER_DATA") || event.xproperty.state != PropertyNewValue)
            continue;
        std::string piece;
        TakeProperty(window, &piece);
        if (piece.empty()) {
            Log("pieces");
            return;
        }
        data->append(piece);
    }
    Log("pieces unfinished");
}

int RunTarget(const std::string &action)
{
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    attributes.background_pixel = 0x33aa55;
    attributes.event_mask = PropertyChangeMask;
    Window window = XCreateWindow(display, root, 700, 100, 200, 150, 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    Atom version = 5;
    XChangeProperty(display, window, A("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&version), 1);
    XStoreName(display, window, "xdnd peer");
    XMapRaised(display, window);
    XSync(display, False);
    Log("ready");
    Window source = None;
    std::vector<Atom> types;
    Atom offered = None;
    for (;;) {
        XEvent event;
        if (!NextEvent(&event, 60))
            return 1;
        if (event.type != ClientMessage)
            continue;
        Atom type = event.xclient.message_type;
        const long *l = event.xclient.data.l;
        if (type == A("XdndEnter")) {
            source = Window(l[0]);
            types.clear();
            if (l[1] & 1) {
                Atom got;
                int format;
                unsigned long count, after;
                unsigned char *data = nullptr;
                XGetWindowProperty(display, source, A("XdndTypeList"), 0, 64, False, XA_ATOM, &got, &format, &count,
                                   &after, &data);
                for (unsigned long i = 0; data != nullptr && i < count; i++)
                    types.push_back(reinterpret_cast<Atom *>(data)[i]);
                if (data != nullptr)
                    XFree(data);
            } else {
                for (int i = 2; i < 5; i++)
                    if (l[i] != 0)
                        types.push_back(Atom(l[i]));
            }
            std::string line = "enter";
            for (Atom t : types)
                line += " " + Name(t);
            Log(line);
        } else if (type == A("XdndPosition") && Window(l[0]) == source) {
            offered = Atom(l[4]);
            bool accept = action != "refuse";
            Send(source, A("XdndStatus"), long(window), accept ? 1 : 0, 0, 0, accept ? long(ActionAtom(action)) : 0);
        } else if (type == A("XdndLeave") && Window(l[0]) == source) {
            Log("leave");
            source = None;
        } else if (type == A("XdndDrop") && Window(l[0]) == source) {
            Atom wanted = None;
            for (const char *name : {"text/uri-list", "image/png", "UTF8_STRING"})
                for (Atom t : types)
                    if (wanted == None && t == A(name))
                        wanted = t;
            std::string data;
            if (wanted != None) {
                XConvertSelection(display, A("XdndSelection"), wanted, A("PEER_DATA"), window, Time(l[2]));
                XFlush(display);
                XEvent reply;
                double deadline = Now() + 3;
                while (NextEvent(&reply, deadline - Now()))
                    if (reply.type == SelectionNotify) {
                        Atom got = None;
                        if (reply.xselection.property != None)
                            got = TakeProperty(window, &data);
                        if (got == A("INCR"))
                            ReadPieces(window, &data);
                        break;
                    }
            }
            Log("drop " + ActionWord(offered) + " " + Name(wanted) + " " + Printable(Name(wanted), data));
            bool accept = action != "refuse";
            Send(source, A("XdndFinished"), long(window), accept ? 1 : 0, accept ? long(ActionAtom(action)) : 0, 0,
                 0);
            Log("finished");
            source = None;
        }
    }
}

int RunSource(Window target, int x, int y, const std::string &action, const std::string &kind,
              const std::string &payload, bool only)
{
    Window window = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    std::vector<Atom> types;
    std::string data = payload;
    bool pieces = kind == "text-pieces" || kind == "text-slow";
    bool slow = kind == "text-slow";
    bool refused = kind == "text-refused";
    if (kind == "text" || pieces || refused) {
        types = {A("UTF8_STRING"), A("text/plain;charset=utf-8")};
    } else if (kind == "files") {
        types = {A("text/uri-list")};
    } else {
        types = {A("image/png")};
        std::ifstream file(payload, std::ios::binary);
        std::stringstream read;
        read << file.rdbuf();
        data = read.str();
    }
    Atom actions[3] = {A("XdndActionCopy"), A("XdndActionMove"), A("XdndActionLink")};
    if (only)
        actions[0] = ActionAtom(action);
    XChangeProperty(display, window, A("XdndActionList"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(actions), only ? 1 : 3);
    XSetSelectionOwner(display, A("XdndSelection"), window, CurrentTime);
    long t[3] = {0, 0, 0};
    for (size_t i = 0; i < types.size() && i < 3; i++)
        t[i] = long(types[i]);
    Send(target, A("XdndEnter"), long(window), 5L << 24, t[0], t[1], t[2]);
    Send(target, A("XdndPosition"), long(window), 0, long(x) << 16 | y, CurrentTime, long(ActionAtom(action)));
    bool accepted = false;
    bool finished = false;
    bool dropped = false;
    // The transfer in pieces under way: where it goes and what was sent.
    Window piecesTo = None;
    Atom piecesProperty = None, piecesType = None;
    size_t piecesSent = 0;
    int piecesCount = 0;
    double deadline = Now() + 8;
    while (!finished && Now() < deadline) {
        XEvent event;
        if (!NextEvent(&event, deadline - Now()))
            break;
        if (event.type == PropertyNotify && event.xproperty.window == piecesTo &&
            event.xproperty.atom == piecesProperty && event.xproperty.state == PropertyDelete) {
            // The requestor took a piece: the next one, or the empty one
            // that ends the transfer.
            if (slow)
                sleep(2);
            size_t length = std::min(data.size() - piecesSent, size_t(slow ? 1 : 3));
            XChangeProperty(display, piecesTo, piecesProperty, piecesType, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(data.data() + piecesSent), int(length));
            XFlush(display);
            piecesSent += length;
            if (length == 0) {
                Log("pieces " + std::to_string(piecesCount));
                piecesTo = None;
            } else {
                piecesCount++;
            }
        } else if (event.type == SelectionRequest) {
            XSelectionRequestEvent &request = event.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;
            Log("request " + Name(request.target));
            // A refusing source leaves the answer without data.
            for (Atom offered : types)
                if (!refused && offered == request.target && pieces) {
                    XSelectInput(display, request.requestor, PropertyChangeMask);
                    long size = long(data.size());
                    XChangeProperty(display, request.requestor, request.property, A("INCR"), 32, PropModeReplace,
                                    reinterpret_cast<unsigned char *>(&size), 1);
                    piecesTo = request.requestor;
                    piecesProperty = request.property;
                    piecesType = request.target;
                    piecesSent = 0;
                    piecesCount = 0;
                    reply.xselection.property = request.property;
                } else if (!refused && offered == request.target) {
                    XChangeProperty(display, request.requestor, request.property, request.target, 8,
                                    PropModeReplace, reinterpret_cast<const unsigned char *>(data.data()),
                                    int(data.size()));
                    reply.xselection.property = request.property;
                }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage) {
            const long *l = event.xclient.data.l;
            if (event.xclient.message_type == A("XdndStatus") && !dropped) {
                accepted = (l[1] & 1) != 0;
                Log(std::string("status ") + (accepted ? "1 " : "0 ") + ActionWord(Atom(l[4])));
                if (accepted) {
                    Send(target, A("XdndDrop"), long(window), 0, CurrentTime, 0, 0);
                    dropped = true;
                } else {
                    Send(target, A("XdndLeave"), long(window), 0, 0, 0, 0);
                    return 0;
                }
            } else if (event.xclient.message_type == A("XdndFinished")) {
                Log(std::string("finished ") + ((l[1] & 1) != 0 ? "1 " : "0 ") + ActionWord(Atom(l[2])));
                finished = true;
            }
        }
    }
    if (!finished)
        Log("no answer");
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 1;
    root = DefaultRootWindow(display);
    std::string mode = argv[1];
    if (mode == "target" && argc == 4) {
        logFile = fopen(argv[3], "a");
        return logFile != nullptr ? RunTarget(argv[2]) : 1;
    }
    if ((mode == "source" || mode == "source-only") && argc == 9) {
        logFile = fopen(argv[8], "a");
        if (logFile == nullptr)
            return 1;
        return RunSource(Window(strtoul(argv[2], nullptr, 0)), atoi(argv[3]), atoi(argv[4]), argv[5], argv[6],
                         argv[7], mode == "source-only");
    }
    return 2;
}
