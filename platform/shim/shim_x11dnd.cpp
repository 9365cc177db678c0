// XDND over Xlib: the target side turns the client messages of another
// program's drag into KXWM_DRAGEVENT messages for the window, handled when
// the engine handles its input, and answers the other program after the
// registered drop target has spoken; the source side runs the modal loop
// of an outgoing drag, serving the data through the XdndSelection (whole,
// or in pieces by the clipboard's sender).
#include "platform/shim/shim_x11dnd.h"

#include "platform/shim/shim_clock.h"
#include "platform/shim/shim_x11clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <map>
#include <new>
#include <utility>

namespace {

// XDND version spoken.
const long kKXXdndVersion = 5;
// The oldest version taken from another program.
const long kKXXdndOldest = 3;
// How long another program is waited for: its status answer and the end
// of its drop. (Its data is read by the selection reader, with that
// reader's limits.)
const double kKXStatusWaitSeconds = 1.0;
const double kKXFinishWaitSeconds = 5.0;
// The deepest window tree searched for the window under the pointer.
const int kKXTreeDepth = 8;

// Kinds of KXWM_DRAGEVENT messages (low byte of wparam).
enum : uint64_t { kKXDragEnter = 1, kKXDragPosition = 2, kKXDragLeave = 3, kKXDragDrop = 4 };

// Indexes into atoms. The order must match the name list in the constructor, whose static_assert
// checks the count but would not notice two swapped entries.
enum {
    kXdndAware, kXdndEnter, kXdndPosition, kXdndStatus, kXdndLeave, kXdndDrop, kXdndFinished, kXdndSelection,
    kXdndTypeList, kXdndActionList, kXdndActionCopy, kXdndActionMove, kXdndActionLink, kXdndActionAsk,
    kTargets, kAtomCount
};

// The key-state word of an X event's state.
uint32_t KXKeysOfState(unsigned state)
{
    // X numbers the middle button 2 and the right button 3, hence the crossed order. A state with
    // Button1Mask and ShiftMask set gives KXMK_LBUTTON | KXMK_SHIFT.
    return ((state & Button1Mask) != 0 ? KXMK_LBUTTON : 0u) | ((state & Button3Mask) != 0 ? KXMK_RBUTTON : 0u) |
           ((state & Button2Mask) != 0 ? KXMK_MBUTTON : 0u) | ((state & ShiftMask) != 0 ? KXMK_SHIFT : 0u) |
           ((state & ControlMask) != 0 ? KXMK_CONTROL : 0u) | ((state & Mod1Mask) != 0 ? KXMK_ALT : 0u);
}

}  // namespace

class KXShimX11IncomingData;

// Keeps two independent records: in, for a drag arriving from another program, and out, for one
// started here. Take fills them as events are read, without calling a drop target. Targets are
// called from Handle for foreign drags and from the modal loop of DoDragDrop for our own.
class KXShimX11DragDrop {
public:
    explicit KXShimX11DragDrop(KXShimWindowSystem *system, Display *display) : system(system), display(display)
    {
        root = DefaultRootWindow(display);
        const char *names[] = {"XdndAware", "XdndEnter", "XdndPosition", "XdndStatus", "XdndLeave", "XdndDrop",
                               "XdndFinished", "XdndSelection", "XdndTypeList", "XdndActionList",
                               "XdndActionCopy", "XdndActionMove", "XdndActionLink", "XdndActionAsk", "TARGETS"};
        static_assert(sizeof names / sizeof names[0] == kAtomCount, "one name per atom");
        // With False, atoms the server does not know yet are created, so later comparisons against
        // this table work even if no other program has used XDND.
        XInternAtoms(display, const_cast<char **>(names), kAtomCount, False, atoms);
        // Hooked last, because Take compares events with the atoms interned just above.
        system->AddEventHook(&KXShimX11DragDrop::Hook, this);
    }
    ~KXShimX11DragDrop();

    // Plain function for the hook list; data is the object given to AddEventHook. The destructor
    // must pass the same pair to take the hook out again.
    static bool Hook(void *data, void *event, KXShimMessage *message)
    {
        return static_cast<KXShimX11DragDrop *>(data)->Take(*static_cast<XEvent *>(event), message);
    }
    bool Take(XEvent &event, KXShimMessage *message);
    bool TakeTargetMessage(const XClientMessageEvent &event, KXShimMessage *message);
    void Handle(const KXShimMessage &message);
    KXShimDragResult DoDragDrop(Window window, KXShimDragData *data, uint32_t allowed, const KXShimDragImage *image,
                                KXShimDragIdle *idle, uint32_t *effect);
    struct Outgoing;
    // The parts of an outgoing drag: taking the selection, the pointer and
    // the keyboard (false when nothing can be offered); giving them back;
    // leaving the target under the pointer, telling it where the pointer
    // is, and finding it again after a move; the loop until the button is
    // released or Escape pressed; the drop.
    bool BeginDrag(Outgoing &drag, const KXShimDragImage *image);
    void EndDrag(Outgoing &drag);
    void LeaveTarget(Outgoing &drag);
    void PositionOverTarget(Outgoing &drag);
    void FollowPointer(Outgoing &drag);
    void RunUntilRelease(Outgoing &drag, KXShimDragIdle *idle);
    KXShimDragResult DropOnTarget(Outgoing &drag, KXShimDragIdle *idle, uint32_t *effect);
    // The bytes of one type of the drag, read from its owner as 8-bit
    // data (or how the read failed).
    KXShimSelectionReadStatus FetchSelection(Atom target, Time time, std::string *bytes);
    void AnswerRequest(const XSelectionRequestEvent &request);
    void SendClient(Window to, Atom type, long l0, long l1, long l2, long l3, long l4);
    Atom ActionAtom(uint32_t effect) const;
    uint32_t EffectOfAtom(Atom action) const;
    std::string AtomName(Atom atom);
    uint32_t CurrentKeys();
    int XdndVersionOf(Window window);
    Window FindTarget(int32_t x, int32_t y, int *version);
    Window FindTargetBelow(Window parent, int32_t x, int32_t y, int depth, int *version);

    // Borrowed, and used by the destructor, so it has to outlive this object.
    KXShimWindowSystem *system;
    Display *display;
    Window root;
    Atom atoms[kAtomCount];
    // Our windows that take drops. The target pointers are borrowed: a target must be
    // unregistered, by registering null for its window, before it is destroyed.
    std::map<Window, KXShimDropTarget *> targets;

    // The drag from another program over one of our windows.
    struct Incoming {
        // None means that no drag is recorded; Handle then ignores whatever messages are still
        // queued.
        Window source = None;
        Window window = None;
        long version = 0;
        // In the order of the names in KXShimX11IncomingData, which finds an atom by the index of
        // its name.
        std::vector<Atom> types;
        uint32_t listed = 0;      // effects the source lists
        uint32_t proposed = 0;    // the effect of its latest position
        // Timestamp for reading the selection, taken from the latest position or drop that carried
        // one.
        Time time = CurrentTime;
        int32_t x = 0, y = 0;
        // Set by Handle and not by Take, so it tells whether the drop target has been told of the
        // drag, not merely whether the message has arrived.
        bool entered = false;
        // Holds one reference. Detach has to come before that reference is released, since the
        // drop target may keep its own.
        KXShimX11IncomingData *data = nullptr;
    } in;

    // The drag the engine started.
    struct Outgoing {
        Window source = None;
        KXShimDragData *data = nullptr;
        // Parallel to names: AnswerRequest finds the requested atom here and uses its index to get
        // the name for GetData.
        std::vector<Atom> types;
        std::vector<std::string> names;
        uint32_t allowed = 0;
        // Pointer position in root window coordinates, as are the positions given to targets.
        int32_t x = 0, y = 0;
        unsigned state = 0;
        // Set by Take while the connection is read, and acted on by the loop in RunUntilRelease.
        bool moved = false, released = false, escaped = false;
        Window image = None;
        // Where the pointer sits inside the image; subtracted from the pointer position to place
        // the image window.
        int32_t image_x = 0, image_y = 0;
        // The window under the pointer that takes drops.
        Window target = None;
        // The target is one of our registered windows, so it is called directly and no XDND
        // messages are exchanged.
        bool local = false;
        long version = 0;
        bool pending = false;       // a position waits for its status
        double pending_since = 0.0;
        bool again = false;         // the pointer moved while waiting
        bool accepted = false;
        uint32_t status_effect = 0;
        bool finished = false;
        bool finished_accepted = false;
        uint32_t finished_effect = 0;
    };
    // Points at the record on DoDragDrop's stack while a drag runs and is null otherwise. Take
    // uses it to decide whether pointer and key events belong to a drag.
    Outgoing *out = nullptr;
};

// The data of another program's drag, fetched from it on demand and kept.
class KXShimX11IncomingData : public KXShimDragData {
public:
    // One name is stored per atom, even when the server gives none, so that indexes in names and
    // in.types stay equal.
    explicit KXShimX11IncomingData(KXShimX11DragDrop *dnd) : dnd(dnd)
    {
        for (Atom atom : dnd->in.types)
            names.push_back(dnd->AtomName(atom));
    }
    // The count starts at 1 for the creator, which is the reference kept in Incoming::data. It is
    // a plain integer, so holders have to stay on one thread.
    void Retain() override { references++; }
    void Release() override
    {
        assert(references > 0);
        if (--references == 0)
            delete this;
    }
    const std::vector<std::string> &GetTypes() override { return names; }
    // Looks in the kept data first, so a type read during the drag can still be had after Detach,
    // while one not read by then returns false.
    bool GetData(const std::string &type, std::string *bytes) override
    {
        auto kept = fetched.find(type);
        if (kept != fetched.end()) {
            *bytes = kept->second;
            return true;
        }
        // Only while the drag lasts, and only a type it offered.
        if (dnd == nullptr || dnd->in.data != this)
            return false;
        auto it = std::find(names.begin(), names.end(), type);
        if (it == names.end())
            return false;
        // The check of in.data above guarantees that in.types still belongs to this object and not
        // to a later drag.
        Atom atom = dnd->in.types[size_t(it - names.begin())];
        // A source that failed one read (no answer in time, too slow, too
        // much, or gone) is not asked for the other types.
        if (failed)
            return false;
        KXShimSelectionReadStatus status = dnd->FetchSelection(atom, dnd->in.time, bytes);
        // A refused read, such as data that is not 8-bit, leaves failed unset, so the other types
        // can still be tried.
        failed = status == KXshimselectionfailed;
        if (status != KXshimselectionread)
            return false;
        fetched[type] = *bytes;
        return true;
    }
    // The drag ended: nothing more is fetched.
    void Detach() { dnd = nullptr; }

private:
    // Private, so that the object can end only through Release.
    ~KXShimX11IncomingData() override = default;
    uint32_t references = 1;
    KXShimX11DragDrop *dnd;
    std::vector<std::string> names;
    std::map<std::string, std::string> fetched;
    bool failed = false;
};

// The hook goes first, so no event reaches a half-destroyed object. The data is detached because a
// drop target may still hold a reference, and its pointer back to this object would dangle.
KXShimX11DragDrop::~KXShimX11DragDrop()
{
    system->RemoveEventHook(&KXShimX11DragDrop::Hook, this);
    if (in.data != nullptr) {
        in.data->Detach();
        in.data->Release();
    }
}

std::string KXShimX11DragDrop::AtomName(Atom atom)
{
    char *name = atom != None ? XGetAtomName(display, atom) : nullptr;
    std::string text = name != nullptr ? name : "";
    // Xlib allocated the name, so it is copied into the string before being freed here.
    if (name != nullptr)
        XFree(name);
    return text;
}

Atom KXShimX11DragDrop::ActionAtom(uint32_t effect) const
{
    // Matches exactly one effect. A mask with several bits, such as copy and move together, falls
    // to None, so callers must settle on one effect first.
    switch (effect) {
    case KXDROPEFFECT_MOVE: return atoms[kXdndActionMove];
    case KXDROPEFFECT_LINK: return atoms[kXdndActionLink];
    case KXDROPEFFECT_COPY: return atoms[kXdndActionCopy];
    default: return None;
    }
}

uint32_t KXShimX11DragDrop::EffectOfAtom(Atom action) const
{
    if (action == atoms[kXdndActionCopy])
        return KXDROPEFFECT_COPY;
    if (action == atoms[kXdndActionMove])
        return KXDROPEFFECT_MOVE;
    if (action == atoms[kXdndActionLink])
        return KXDROPEFFECT_LINK;
    // XdndActionAsk and unknown actions end here too; TakeTargetMessage deals with asking before
    // it calls this.
    return KXDROPEFFECT_NONE;
}

// Asks the server for the state at this moment, since XDND messages do not carry buttons or
// modifiers. Each call costs a round trip.
uint32_t KXShimX11DragDrop::CurrentKeys()
{
    Window root_back, child;
    int root_x, root_y, x, y;
    unsigned mask = 0;
    XQueryPointer(display, root, &root_back, &child, &root_x, &root_y, &x, &y, &mask);
    return KXKeysOfState(mask);
}

void KXShimX11DragDrop::SendClient(Window to, Atom type, long l0, long l1, long l2, long l3, long l4)
{
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = to;
    event.xclient.message_type = type;
    // Format 32 makes Xlib send the five longs of data.l as 32-bit items, on 64-bit systems as
    // well.
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client has selected.
    XSendEvent(display, to, False, NoEventMask, &event);
    // Sent at once, because the caller may go on to wait for the answer.
    XFlush(display);
}

// Reads an atom list property of another program's window, at most
// `limit` atoms.
static std::vector<Atom> KXReadAtoms(Display *display, Window window, Atom property, uint32_t limit)
{
    std::vector<Atom> found;
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char *data = nullptr;
    // The length is counted in 32-bit units, so limit is also the number of atoms asked for.
    if (XGetWindowProperty(display, window, property, 0, long(limit), False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        // Format 32 data comes back as an array of C longs, the size of Atom, which is what makes
        // the cast below valid. A property of another type or format yields an empty list.
        if (type == XA_ATOM && format == 32)
            for (unsigned long i = 0; i < count && i < limit; i++)
                if (reinterpret_cast<const Atom *>(data)[i] != None)
                    found.push_back(reinterpret_cast<const Atom *>(data)[i]);
        // Freed whatever the type was, as Xlib may return a buffer even when the type does not
        // match.
        XFree(data);
    }
    return found;
}

// Returns true when the event belongs to a drag and is used up here, false to leave it to others.
// For an outgoing drag it just records what happened; message is filled through TakeTargetMessage
// alone.
bool KXShimX11DragDrop::Take(XEvent &event, KXShimMessage *message)
{
    switch (event.type) {
    case ClientMessage: {
        Atom type = event.xclient.message_type;
        // Answers to our own drag come first. Anything else falls through to the target side,
        // because the source window may itself be registered for drops.
        if (out != nullptr && event.xclient.window == out->source) {
            // The sender must be the present target, so a late status from a window the pointer
            // has already left changes nothing.
            if (type == atoms[kXdndStatus] && Window(event.xclient.data.l[0]) == out->target && !out->local) {
                out->pending = false;
                // Bit 0 says whether the target takes the drop: an answer of 3 with XdndActionMove
                // gives accepted and a move, an answer of 2 gives a refusal.
                out->accepted = (event.xclient.data.l[1] & 1) != 0;
                out->status_effect = out->accepted ? EffectOfAtom(Atom(event.xclient.data.l[4])) : 0;
                // An answer in an older version names no action: a copy.
                if (out->accepted && (out->version < 2 || out->status_effect == 0))
                    out->status_effect = KXDROPEFFECT_COPY;
                return true;
            }
            if (type == atoms[kXdndFinished] && Window(event.xclient.data.l[0]) == out->target && !out->local) {
                out->finished = true;
                // Before version 5 the message carries no result, so its arrival counts as success
                // and the effect of the last status stands in for the one performed.
                out->finished_accepted = out->version < 5 || (event.xclient.data.l[1] & 1) != 0;
                out->finished_effect = out->version >= 5 ? EffectOfAtom(Atom(event.xclient.data.l[2]))
                                                         : out->status_effect;
                return true;
            }
        }
        if (type == atoms[kXdndEnter] || type == atoms[kXdndPosition] || type == atoms[kXdndLeave] ||
            type == atoms[kXdndDrop])
            return TakeTargetMessage(event.xclient, message);
        return false;
    }
    case SelectionRequest:
        // Requests for other selections, such as the clipboard, are passed on.
        if (out != nullptr && event.xselectionrequest.selection == atoms[kXdndSelection] &&
            event.xselectionrequest.owner == out->source) {
            AnswerRequest(event.xselectionrequest);
            return true;
        }
        return false;
    case MotionNotify:
        if (out == nullptr)
            return false;
        // Just stored: several motions read in one go collapse into the last, and FollowPointer
        // then searches for the window once.
        out->x = event.xmotion.x_root;
        out->y = event.xmotion.y_root;
        out->state = event.xmotion.state;
        out->moved = true;
        return true;
    case ButtonRelease:
        if (out == nullptr)
            return false;
        if (event.xbutton.button == Button1) {
            out->x = event.xbutton.x_root;
            out->y = event.xbutton.y_root;
            // The state of a release event is the one before the release and still holds the
            // button. Clearing it lets a local drop target see the left button as up.
            out->state = event.xbutton.state & ~unsigned(Button1Mask);
            out->released = true;
        }
        // Releases of other buttons are swallowed too, but do not end the drag.
        return true;
    case ButtonPress:
    case KeyRelease:
        // Swallowed during a drag, so the windows do not react to clicks and keys meant for it.
        return out != nullptr;
    case KeyPress:
        if (out == nullptr)
            return false;
        if (XLookupKeysym(&event.xkey, 0) == XK_Escape)
            out->escaped = true;
        // moved is not set here, so a changed modifier reaches the target with the next position.
        out->state = event.xkey.state;
        return true;
    default:
        return false;
    }
}

// Turns one XDND message into a KXWM_DRAGEVENT: the kind in the low byte of wparam, the source
// window in lparam. An enter also starts a new record at once, while the drop target hears of it
// later, in Handle.
bool KXShimX11DragDrop::TakeTargetMessage(const XClientMessageEvent &event, KXShimMessage *message)
{
    Window window = event.window;
    // Not a registered window: the event is left to others.
    if (targets.find(window) == targets.end())
        return false;
    Window source = Window(event.data.l[0]);
    Atom type = event.message_type;
    message->window = uintptr_t(window);
    message->message = KXWM_DRAGEVENT;
    message->lparam = int64_t(source);
    message->time = 0;
    if (type == atoms[kXdndEnter]) {
        // The version is the top byte and bit 0 tells of more than three types: 0x05000001 is
        // version 5 with the types in a property.
        long version = (event.data.l[1] >> 24) & 0xFF;
        if (version < kKXXdndOldest)
            return true;
        // An enter can arrive without a leave for the previous drag. Its data is detached so that
        // a target still holding it cannot fetch from the new source.
        if (in.data != nullptr) {
            in.data->Detach();
            in.data->Release();
            in.data = nullptr;
        }
        in = Incoming();
        in.source = source;
        in.window = window;
        // Both sides speak the lower version: a source offering 6 is answered as 5.
        in.version = std::min(version, kKXXdndVersion);
        if ((event.data.l[1] & 1) != 0) {
            in.types = KXReadAtoms(display, source, atoms[kXdndTypeList], KXShimDragMaxTypes);
        } else {
            // Up to three types fit in the message itself; unused places hold None.
            for (int i = 2; i < 5; i++)
                if (event.data.l[i] != None)
                    in.types.push_back(Atom(event.data.l[i]));
        }
        // A source that lists no actions leaves this at 0, and Handle then relies on the proposed
        // effect.
        for (Atom action : KXReadAtoms(display, source, atoms[kXdndActionList], 16))
            in.listed |= EffectOfAtom(action);
        message->wparam = kKXDragEnter;
        return true;
    }
    // Swallowed without touching the record, for example a late leave from a source whose drag has
    // been replaced.
    if (source != in.source)
        return true;
    if (type == atoms[kXdndPosition]) {
        message->wparam = kKXDragPosition;
        // The two halves are signed 16-bit root coordinates: 0x012C00C8 is x 300, y 200, and a
        // half of 0xFFF6 is -10.
        message->x = int32_t(int16_t((event.data.l[2] >> 16) & 0xFFFF));
        message->y = int32_t(int16_t(event.data.l[2] & 0xFFFF));
        message->time = uint32_t(event.data.l[3]);
        Atom action = in.version >= 2 ? Atom(event.data.l[4]) : atoms[kXdndActionCopy];
        // Asking leaves the choice to the target among what the source lists.
        uint32_t effect = action == atoms[kXdndActionAsk] ? in.listed : EffectOfAtom(action);
        // The effect travels above the kind: effect 2 gives a wparam of 0x202, which Handle splits
        // again.
        message->wparam |= uint64_t(effect) << 8;
        return true;
    }
    if (type == atoms[kXdndLeave]) {
        message->wparam = kKXDragLeave;
        return true;
    }
    // Take passes on four message types, so what remains is the drop. It has no position; Handle
    // uses that of the last position message.
    message->wparam = kKXDragDrop;
    message->time = uint32_t(event.data.l[2]);
    return true;
}

// Runs when the engine handles its input, which may be well after Take queued the message. By then
// the record may belong to another drag.
void KXShimX11DragDrop::Handle(const KXShimMessage &message)
{
    auto found = targets.find(Window(message.window));
    // Drops messages whose window has been unregistered or whose source is no longer the recorded
    // one.
    if (found == targets.end() || Window(message.lparam) != in.source || in.source == None)
        return;
    KXShimDropTarget *target = found->second;
    uint64_t kind = message.wparam & 0xFF;
    uint32_t keys = CurrentKeys();
    // The target's handlers may close its window, which ends the drag's
    // record: the other program is answered from these.
    Window source = in.source, window = in.window;
    long version = in.version;
    switch (kind) {
    case kKXDragEnter:
        if (in.entered)
            return;
        in.entered = true;
        in.data = new (std::nothrow) KXShimX11IncomingData(this);
        if (in.data == nullptr) {
            // Without the data object the drag cannot be offered. Forgetting the source makes the
            // check at the top discard its later messages.
            in.source = None;
            return;
        }
        // An enter carries no position, so x and y are still 0 here; the first position message
        // brings the real ones.
        target->DragEnter(in.data, keys, in.x, in.y, in.listed);
        return;
    case kKXDragPosition: {
        if (!in.entered || in.data == nullptr)
            return;
        in.x = message.x;
        in.y = message.y;
        // Zero is CurrentTime in X, so the earlier timestamp is kept in that case.
        if (message.time != 0)
            in.time = Time(message.time);
        // Undoes the shift made in TakeTargetMessage and keeps the three effect bits.
        in.proposed = uint32_t(message.wparam >> 8) & 7;
        // The target should answer with a single effect, since ActionAtom turns a combination into
        // None.
        uint32_t effect = target->DragOver(keys, in.x, in.y, in.proposed | in.listed);
        // Answering "want positions" always: the engine's answer may change
        // anywhere in the window.
        SendClient(source, atoms[kXdndStatus], long(window), effect != 0 ? 3 : 2, 0, 0, long(ActionAtom(effect)));
        return;
    }
    case kKXDragLeave:
        // A target that was never told of the drag is not told of its end. The record is cleared
        // after the switch.
        if (in.entered)
            target->DragLeave();
        break;
    case kKXDragDrop: {
        if (message.time != 0)
            in.time = Time(message.time);
        uint32_t effect = KXDROPEFFECT_NONE;
        // A drop without a prior enter skips the target but is still answered, with no effect, so
        // the source does not sit waiting for its timeout.
        if (in.entered && in.data != nullptr)
            effect = target->Drop(in.data, keys, in.x, in.y, in.proposed | in.listed);
        // Version 5 added the success bit and the action performed; older sources get zeros there.
        if (version >= 5)
            SendClient(source, atoms[kXdndFinished], long(window), effect != 0 ? 1 : 0, long(ActionAtom(effect)), 0,
                       0);
        else
            SendClient(source, atoms[kXdndFinished], long(window), 0, 0, 0, 0);
        break;
    }
    default:
        return;
    }
    // The handler may have closed its window, or a new drag may have taken over the record. In
    // both cases it is no longer this drag's to clear.
    if (in.source != source)
        return;
    if (in.data != nullptr) {
        // After a drop the target may hold on to the object; it keeps what was fetched but can ask
        // the source for nothing more.
        in.data->Detach();
        in.data->Release();
    }
    in = Incoming();
}

KXShimSelectionReadStatus KXShimX11DragDrop::FetchSelection(Atom target, Time time, std::string *bytes)
{
    std::string type;
    int format = 0;
    KXShimSelectionReadStatus status =
        KXShimX11SelectionRead(system, "XdndSelection", AtomName(target), time, bytes, &type, &format);
    // Reported as refused rather than failed, so GetData goes on offering the remaining types.
    if (status == KXshimselectionread && (format != 8 || bytes->size() > KXShimDragMaxBytes))
        return KXshimselectionrefused;
    return status;
}

// Serves one request for the dragged data. It needs out to be set, which Take checks. A reply is
// sent on success and on refusal alike, or the requestor would wait for nothing.
void KXShimX11DragDrop::AnswerRequest(const XSelectionRequestEvent &request)
{
    XEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // None means refusal. It is replaced below once the data has been handed over, so each early
    // way out reports a failure.
    reply.xselection.property = None;
    // Old clients may leave the property out; the convention then is to use the target atom as the
    // property.
    Atom property = request.property != None ? request.property : request.target;
    if (request.target == atoms[kTargets]) {
        std::vector<Atom> list(1, atoms[kTargets]);
        list.insert(list.end(), out->types.begin(), out->types.end());
        XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(list.data()), int(list.size()));
        reply.xselection.property = property;
    } else {
        // The data goes as the clipboard's does: in pieces when large.
        auto it = std::find(out->types.begin(), out->types.end(), request.target);
        std::string bytes;
        // The index found among the atoms picks the name to ask for. The send is tried only after
        // GetData has delivered the bytes.
        if (it != out->types.end() && out->data->GetData(out->names[size_t(it - out->types.begin())], &bytes) &&
            KXShimX11SelectionSend(system, request.requestor, property, request.target, std::move(bytes)))
            reply.xselection.property = property;
    }
    // Sent after the property is written, because the requestor reads it on receiving this notice.
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

// Gives 0 for a window that does not announce XDND. The cap of 255 keeps a wild property value
// from turning negative as an int.
int KXShimX11DragDrop::XdndVersionOf(Window window)
{
    std::vector<Atom> version = KXReadAtoms(display, window, atoms[kXdndAware], 1);
    return version.empty() ? 0 : int(std::min<Atom>(version[0], 255));
}

// Searches depth first for the window that takes drops at a root position. The version is written
// together with the window found and left alone otherwise.
Window KXShimX11DragDrop::FindTargetBelow(Window parent, int32_t x, int32_t y, int depth, int *version)
{
    Window root_back, parent_back, *children = nullptr;
    unsigned int count = 0;
    // The root is depth 0, so children are listed for depths 0 to 8. Deeper trees give None.
    if (depth > kKXTreeDepth || !XQueryTree(display, parent, &root_back, &parent_back, &children, &count))
        return None;
    Window found = None;
    // The topmost child holding the point, skipping the drag image.
    for (unsigned int i = count; i-- > 0 && found == None;) {
        Window child = children[i];
        // The image window sits under the pointer throughout the drag and would otherwise hide
        // every real target.
        if (out != nullptr && child == out->image)
            continue;
        XWindowAttributes attributes;
        // Hidden and input-only windows cannot be what the user sees under the pointer. A window
        // that vanished since the tree was read is skipped as well.
        if (!XGetWindowAttributes(display, child, &attributes) || attributes.map_state != IsViewable ||
            attributes.c_class != InputOutput)
            continue;
        Window ignored;
        int cx, cy;
        if (!XTranslateCoordinates(display, root, child, x, y, &cx, &cy, &ignored))
            continue;
        // The border belongs to the window: with width 100 and border 2, cx from -2 to 101 is
        // inside.
        if (cx < -attributes.border_width || cy < -attributes.border_width ||
            cx >= attributes.width + attributes.border_width || cy >= attributes.height + attributes.border_width)
            continue;
        // Our own windows are known from the map, so their property need not be read from the
        // server.
        if (targets.count(child) != 0) {
            *version = int(kKXXdndVersion);
            found = child;
        } else if (int v = XdndVersionOf(child)) {
            *version = v;
            found = child;
        } else {
            // A frame of a window manager, or a window with no drops: its
            // topmost child under the point decides.
            found = FindTargetBelow(child, x, y, depth + 1, version);
            // This child covers the point but nothing in it takes drops. Going on to siblings
            // would find a window hidden beneath it.
            if (found == None)
                break;
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

Window KXShimX11DragDrop::FindTarget(int32_t x, int32_t y, int *version)
{
    *version = 0;
    return FindTargetBelow(root, x, y, 0, version);
}

namespace {

// The action a drag offers: Control and Shift choose as desktops do
// (both: link, Control: copy, Shift: move) when allowed; else a copy,
// then a move, then a link, whichever is allowed first.
uint32_t KXProposedEffect(unsigned state, uint32_t allowed)
{
    bool control = (state & ControlMask) != 0, shift = (state & ShiftMask) != 0;
    uint32_t wanted = KXDROPEFFECT_NONE;
    if (control && shift)
        wanted = KXDROPEFFECT_LINK;
    else if (control)
        wanted = KXDROPEFFECT_COPY;
    else if (shift)
        wanted = KXDROPEFFECT_MOVE;
    // A modifier asking for an effect that is not allowed is ignored: Shift with only copy allowed
    // yields copy.
    if ((wanted & allowed) != 0)
        return wanted;
    for (uint32_t effect : {KXDROPEFFECT_COPY, KXDROPEFFECT_MOVE, KXDROPEFFECT_LINK})
        if ((allowed & effect) != 0)
            return effect;
    return KXDROPEFFECT_NONE;
}

// The drag image as a window that takes no input: shaped to its opaque
// pixels, its picture the window's background.
Window KXMakeImageWindow(Display *display, Window root, const KXShimDragImage &image)
{
    // Returning None from here is not an error for the drag, which simply runs without an image.
    int screen = DefaultScreen(display);
    Visual *visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    // The pixels are copied without conversion, which needs a 0xRRGGBB visual. The size limit
    // keeps width * 4 and the pixel count, at most 16,777,216, well within range.
    if (image.width <= 0 || image.height <= 0 || image.width > 4096 || image.height > 4096 ||
        visual->c_class != TrueColor || visual->red_mask != 0xFF0000 || (depth != 24 && depth != 32))
        return None;
    int event_base, error_base;
    // Without the Shape extension the window would be a full rectangle that catches pointer input.
    if (!XShapeQueryExtension(display, &event_base, &error_base))
        return None;
    size_t count = size_t(image.width) * size_t(image.height);
    std::vector<uint32_t> opaque(count);
    // Rows of the mask are padded to whole bytes: 10 pixels take 2 bytes.
    int32_t row_bytes = (image.width + 7) / 8;
    std::vector<char> bits(size_t(row_bytes) * size_t(image.height), 0);
    for (int32_t y = 0; y < image.height; y++)
        for (int32_t x = 0; x < image.width; x++) {
            uint32_t pixel = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            opaque[size_t(y) * size_t(image.width) + size_t(x)] = pixel & 0xFFFFFF;
            // A shape has no partial opacity, so alpha 0x80 and up shows and 0x7F and below is cut
            // away. Bits run from the lowest: x 10 is bit 2 of byte 1, the order
            // XCreateBitmapFromData expects.
            if ((pixel >> 24) >= 0x80)
                bits[size_t(y) * size_t(row_bytes) + size_t(x / 8)] |= char(1 << (x % 8));
        }
    XSetWindowAttributes attributes;
    std::memset(&attributes, 0, sizeof attributes);
    // Keeps the window manager from framing, placing or focusing the image.
    attributes.override_redirect = True;
    Window window = XCreateWindow(display, root, 0, 0, unsigned(image.width), unsigned(image.height), 0,
                                  CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    if (window == None)
        return None;
    Pixmap picture = XCreatePixmap(display, window, unsigned(image.width), unsigned(image.height), unsigned(depth));
    GC gc = XCreateGC(display, picture, 0, nullptr);
    XImage *ximage = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char *>(opaque.data()),
                                  unsigned(image.width), unsigned(image.height), 32, image.width * 4);
    if (ximage != nullptr) {
        XPutImage(display, picture, gc, ximage, 0, 0, 0, 0, unsigned(image.width), unsigned(image.height));
        // XDestroyImage would free the pixel buffer, which belongs to the vector, so it is taken
        // out first.
        ximage->data = nullptr;
        XDestroyImage(ximage);
    }
    XFreeGC(display, gc);
    // As a background the picture is repainted by the server, with no expose handling during the
    // modal loop. The server keeps its contents, so the pixmap can be freed right after.
    XSetWindowBackgroundPixmap(display, window, picture);
    XFreePixmap(display, picture);
    Pixmap mask = XCreateBitmapFromData(display, window, bits.data(), unsigned(image.width), unsigned(image.height));
    if (mask != None) {
        XShapeCombineMask(display, window, ShapeBounding, 0, 0, mask, ShapeSet);
        XFreePixmap(display, mask);
    }
    // An empty input region lets pointer events through to the windows below.
    XShapeCombineRectangles(display, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    return window;
}

}  // namespace

// Returns false before anything has been claimed from the server, so DoDragDrop calls EndDrag only
// after a true result.
bool KXShimX11DragDrop::BeginDrag(Outgoing &drag, const KXShimDragImage *image)
{
    for (const std::string &name : drag.data->GetTypes()) {
        Atom atom = XInternAtom(display, name.c_str(), False);
        // Skipped in both lists, which have to stay parallel.
        if (atom == None)
            continue;
        drag.types.push_back(atom);
        drag.names.push_back(name);
    }
    if (drag.types.empty())
        return false;
    Window window = drag.source;
    // Owned before a target hears of the drag, since it may ask for data from its first message
    // on.
    XSetSelectionOwner(display, atoms[kXdndSelection], window, CurrentTime);
    // The full list is written even for three types or fewer, though the enter message points to
    // it only above that.
    XChangeProperty(display, window, atoms[kXdndTypeList], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(drag.types.data()), int(drag.types.size()));
    std::vector<Atom> actions;
    for (uint32_t effect_bit : {KXDROPEFFECT_COPY, KXDROPEFFECT_MOVE, KXDROPEFFECT_LINK})
        if ((drag.allowed & effect_bit) != 0)
            actions.push_back(ActionAtom(effect_bit));
    XChangeProperty(display, window, atoms[kXdndActionList], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(actions.data()), int(actions.size()));
    // With owner_events False, pointer events are reported to the source window wherever the
    // pointer is. The result is not checked; the polling in RunUntilRelease covers a grab that
    // failed.
    XGrabPointer(display, window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    // Brings Escape and the modifiers to the drag whichever window has the focus.
    XGrabKeyboard(display, window, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    Window root_back, child;
    int wx, wy;
    unsigned mask = 0;
    XQueryPointer(display, root, &root_back, &child, &drag.x, &drag.y, &wx, &wy, &mask);
    drag.state = mask;
    // Makes the first pass of the loop look for a target even if the pointer stays still.
    drag.moved = true;
    // A button released before the loop began ends it at once.
    drag.released = (mask & Button1Mask) == 0;
    if (image != nullptr && image->pixels != nullptr) {
        drag.image = KXMakeImageWindow(display, root, *image);
        drag.image_x = image->offset_x;
        drag.image_y = image->offset_y;
        if (drag.image != None) {
            // Placed before it is mapped, so it does not flash up in the corner of the screen.
            XMoveWindow(display, drag.image, drag.x - drag.image_x, drag.y - drag.image_y);
            XMapRaised(display, drag.image);
        }
    }
    XFlush(display);
    return true;
}

void KXShimX11DragDrop::EndDrag(Outgoing &drag)
{
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    if (drag.image != None)
        XDestroyWindow(display, drag.image);
    // Given up only if still ours; another program may have started a drag meanwhile.
    if (XGetSelectionOwner(display, atoms[kXdndSelection]) == drag.source)
        XSetSelectionOwner(display, atoms[kXdndSelection], None, CurrentTime);
    XDeleteProperty(display, drag.source, atoms[kXdndTypeList]);
    XDeleteProperty(display, drag.source, atoms[kXdndActionList]);
    XFlush(display);
}

// Ends the visit to the present target and resets what it answered, so the next target does not
// inherit an acceptance.
void KXShimX11DragDrop::LeaveTarget(Outgoing &drag)
{
    if (drag.target == None)
        return;
    if (drag.local) {
        // Looked up again, as the window may have been unregistered since the pointer entered it.
        auto it = targets.find(drag.target);
        if (it != targets.end())
            it->second->DragLeave();
    } else {
        SendClient(drag.target, atoms[kXdndLeave], long(drag.source), 0, 0, 0, 0);
    }
    drag.target = None;
    drag.local = false;
    drag.pending = drag.again = drag.accepted = false;
    drag.status_effect = 0;
}

// A local target gets the whole allowed mask and answers at once. A foreign one gets a single
// proposed action, and its answer arrives later through Take.
void KXShimX11DragDrop::PositionOverTarget(Outgoing &drag)
{
    if (drag.local) {
        auto it = targets.find(drag.target);
        uint32_t answer =
            it != targets.end() ? it->second->DragOver(KXKeysOfState(drag.state), drag.x, drag.y, drag.allowed) : 0;
        drag.accepted = answer != 0;
        drag.status_effect = answer;
        return;
    }
    // One position at a time: the next waits for the target's status.
    if (drag.pending) {
        // The position is not queued: when the answer comes, the newest one is sent instead.
        drag.again = true;
        return;
    }
    long action = long(ActionAtom(KXProposedEffect(drag.state, drag.allowed)));
    // Packs x above y, as TakeTargetMessage unpacks them: 300, 200 gives 0x012C00C8. Masking y
    // keeps a negative value from overwriting x.
    SendClient(drag.target, atoms[kXdndPosition], long(drag.source), 0, long(drag.x) << 16 | long(drag.y & 0xFFFF),
               long(CurrentTime), action);
    drag.pending = true;
    drag.again = false;
    drag.pending_since = KXShimClockSeconds();
}

void KXShimX11DragDrop::FollowPointer(Outgoing &drag)
{
    // Cleared first, so that a motion read later in the pass is not lost.
    drag.moved = false;
    if (drag.image != None) {
        XMoveWindow(display, drag.image, drag.x - drag.image_x, drag.y - drag.image_y);
        // Raised again, as menus or windows may have opened above it since.
        XRaiseWindow(display, drag.image);
    }
    int version = 0;
    Window under = FindTarget(drag.x, drag.y, &version);
    if (under != drag.target) {
        // The old target hears its leave before the new one hears its enter.
        LeaveTarget(drag);
        if (under == None || version < kKXXdndOldest)
            return;
        // Set before the enter is announced, because Take accepts answers from the current target
        // alone.
        drag.target = under;
        drag.local = targets.count(under) != 0;
        drag.version = std::min<long>(version, kKXXdndVersion);
        if (drag.local) {
            targets[under]->DragEnter(drag.data, KXKeysOfState(drag.state), drag.x, drag.y, drag.allowed);
        } else {
            long more = drag.types.size() > 3 ? 1 : 0;
            // Places beyond the last type are sent as 0, which is None.
            auto type = [&drag](size_t i) { return i < drag.types.size() ? long(drag.types[i]) : 0L; };
            // Version 5 with four types sends 0x05000001 and the first three types; the target
            // reads the rest from XdndTypeList.
            SendClient(under, atoms[kXdndEnter], long(drag.source), drag.version << 24 | more, type(0), type(1),
                       type(2));
        }
    }
    // Follows an enter at once, because the enter message has no coordinates.
    if (drag.target != None)
        PositionOverTarget(drag);
}

// Leaves when the button is released, Escape is pressed or the connection is lost; the flags in
// drag tell DropOnTarget which it was.
void KXShimX11DragDrop::RunUntilRelease(Outgoing &drag, KXShimDragIdle *idle)
{
    while (!drag.released && !drag.escaped && system->IsConnected()) {
        if (drag.moved)
            FollowPointer(drag);
        // Take runs while the connection is read and changes the flags tested here; it also serves
        // requests for the data.
        system->ReadConnection(0.05);
        if (idle != nullptr)
            idle->DragIdle();
        // A status that comes after this is still taken by Take and can turn the refusal into an
        // acceptance.
        if (drag.pending && KXShimClockSeconds() - drag.pending_since > kKXStatusWaitSeconds) {
            // No answer: the target is taken to refuse.
            drag.pending = false;
            drag.accepted = false;
        }
        // Sends the newest position that was held back while the last one was unanswered.
        if (!drag.pending && drag.again && drag.target != None && !drag.local)
            PositionOverTarget(drag);
        // Motion already noted is handled first, on the next pass.
        if (!drag.released && !drag.moved) {
            // The release may have gone elsewhere when the grab failed.
            Window root_back, child;
            int rx, ry, wx, wy;
            unsigned mask = 0;
            if (XQueryPointer(display, root, &root_back, &child, &rx, &ry, &wx, &wy, &mask) &&
                (mask & Button1Mask) == 0) {
                drag.x = rx;
                drag.y = ry;
                drag.state = mask;
                drag.released = true;
            }
        }
    }
    // A cancelled drag needs no final answer from its target.
    if (!drag.released || drag.escaped || !system->IsConnected())
        return;
    if (drag.moved)
        FollowPointer(drag);
    // The last position's answer decides whether there is a drop.
    double deadline = KXShimClockSeconds() + kKXStatusWaitSeconds;
    // One second in all, shared by an outstanding position and one held back behind it.
    while (!drag.local && drag.target != None && (drag.pending || drag.again) && KXShimClockSeconds() < deadline) {
        if (!drag.pending && drag.again)
            PositionOverTarget(drag);
        system->ReadConnection(0.05);
    }
}

KXShimDragResult KXShimX11DragDrop::DropOnTarget(Outgoing &drag, KXShimDragIdle *idle, uint32_t *effect)
{
    // A foreign target must have accepted its last position. A local one is asked through Drop
    // itself, whose return value gives the effect.
    if (!drag.released || drag.escaped || drag.target == None || !system->IsConnected() ||
        (!drag.local && (!drag.accepted || drag.pending))) {
        // The target has seen an enter, so a cancelled drag still owes it a leave.
        LeaveTarget(drag);
        return KXShimDragCancelled;
    }
    KXShimDragResult result = KXShimDragCancelled;
    if (drag.local) {
        auto it = targets.find(drag.target);
        if (it != targets.end()) {
            *effect = it->second->Drop(drag.data, KXKeysOfState(drag.state), drag.x, drag.y, drag.allowed);
            result = KXShimDragDropped;
        }
    } else {
        SendClient(drag.target, atoms[kXdndDrop], long(drag.source), 0, long(CurrentTime), 0, 0);
        double deadline = KXShimClockSeconds() + kKXFinishWaitSeconds;
        // The target fetches the data during this wait, so the selection must stay ours until it
        // ends; that is why EndDrag comes after this method.
        while (!drag.finished && KXShimClockSeconds() < deadline && system->IsConnected()) {
            system->ReadConnection(0.05);
            if (idle != nullptr)
                idle->DragIdle();
        }
        // No answer in time: the drop failed.
        if (drag.finished) {
            // An answer with the success bit clear still counts as dropped, with effect 0. The
            // mask keeps a target from reporting an effect that was not offered.
            result = KXShimDragDropped;
            *effect = drag.finished_accepted ? drag.finished_effect & drag.allowed : 0;
        }
    }
    // Cleared without LeaveTarget, because the drop itself ended the visit.
    drag.target = None;
    return result;
}

KXShimDragResult KXShimX11DragDrop::DoDragDrop(Window window, KXShimDragData *data, uint32_t allowed,
                                               const KXShimDragImage *image, KXShimDragIdle *idle, uint32_t *effect)
{
    *effect = KXDROPEFFECT_NONE;
    // One outgoing drag at a time: a second call from a handler or the idle callback while the
    // loop runs fails here.
    if (out != nullptr || allowed == 0 || data == nullptr)
        return KXShimDragFailed;
    Outgoing drag;
    drag.source = window;
    drag.data = data;
    drag.allowed = allowed & (KXDROPEFFECT_COPY | KXDROPEFFECT_MOVE | KXDROPEFFECT_LINK);
    // Held across the loop, since handlers and the idle callback run in it and may drop their own
    // references.
    data->Retain();
    // From here on Take routes pointer, key and selection events to this record.
    out = &drag;
    KXShimDragResult result = KXShimDragFailed;
    if (BeginDrag(drag, image)) {
        RunUntilRelease(drag, idle);
        result = DropOnTarget(drag, idle, effect);
        EndDrag(drag);
    }
    // Reset before drag goes out of scope, or Take would use a dead record.
    out = nullptr;
    data->Release();
    return result;
}

// Returns null without an open connection or when memory runs out; the functions below that take
// the object accept null.
KXShimX11DragDrop *KXShimX11DragDropCreate(KXShimWindowSystem *system)
{
    Display *display = system != nullptr ? static_cast<Display *>(system->GetConnection()) : nullptr;
    if (display == nullptr)
        return nullptr;
    return new (std::nothrow) KXShimX11DragDrop(system, display);
}

// Must come before the window system is destroyed, because the destructor removes its hook there.
void KXShimX11DragDropFree(KXShimX11DragDrop *dnd)
{
    delete dnd;
}

void KXShimX11DragDropRegister(KXShimX11DragDrop *dnd, uintptr_t window, KXShimDropTarget *target)
{
    if (dnd == nullptr || window == 0 || !dnd->system->IsConnected())
        return;
    // A null target unregisters the window.
    if (target == nullptr) {
        dnd->targets.erase(Window(window));
        // The drag over this window is forgotten without a DragLeave. This may happen inside one
        // of the target's own handlers, which is why Handle keeps copies of the source and
        // version.
        if (dnd->in.window == Window(window)) {
            if (dnd->in.data != nullptr) {
                dnd->in.data->Detach();
                dnd->in.data->Release();
            }
            dnd->in = KXShimX11DragDrop::Incoming();
        }
        return;
    }
    dnd->targets[Window(window)] = target;
    // An Atom is as wide as a C long, the item size Xlib expects for format 32.
    Atom version = Atom(kKXXdndVersion);
    // Other programs look for this property before they send drag messages to a window.
    XChangeProperty(dnd->display, Window(window), dnd->atoms[kXdndAware], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&version), 1);
}

void KXShimX11DragDropHandle(KXShimX11DragDrop *dnd, const KXShimMessage &message)
{
    if (dnd != nullptr)
        dnd->Handle(message);
}

KXShimDragResult KXShimX11DoDragDrop(KXShimX11DragDrop *dnd, uintptr_t window, KXShimDragData *data,
                                     uint32_t allowed, const KXShimDragImage *image, KXShimDragIdle *idle,
                                     uint32_t *effect)
{
    *effect = KXDROPEFFECT_NONE;
    // The effect has been set to none already, so the caller can read it after a failure.
    if (dnd == nullptr || window == 0 || !dnd->system->IsConnected())
        return KXShimDragFailed;
    return dnd->DoDragDrop(Window(window), data, allowed, image, idle, effect);
}
