#include "platform/shim/shim_x11clipboard.h"

#include "platform/shim/shim_clock.h"
#include "platform/shim/shim_window.h"
#include "platform/shim/shim_x11targets.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// For the hook that hears of the connection closing; it defines min and
// max as macros, which the standard library's functions cannot share.
#include <X11/Xlibint.h>
#undef min
#undef max

#include <algorithm>
#include <cassert>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <utility>

namespace {

const KXShimClipboardItem *FindItem(const std::vector<KXShimClipboardItem> &items, uint32_t format)
{
    for (const KXShimClipboardItem &item : items)
        if (item.format == format)
            return &item;
    return nullptr;
}

// Pieces of data larger than this go in pieces.
const size_t kChunk = 256 * 1024;
// A transfer in pieces the requestor stopped taking is dropped after this.
const double kOutgoingLife = 10.0;
// How often the owner is looked for while waiting for it.
const double kOwnerCheck = 0.1;

enum AtomIndex {
    kClipboard, kPrimary, kTargets, kTimestamp, kIncr, kProperty, kTimeProperty, kAtomCount
};

// The data of a target as sent to requestors: made once and shared by
// every transfer that sends it.
typedef std::shared_ptr<const std::string> SharedData;

// A transfer in pieces the engine sends, oldest first in the list.
struct Outgoing {
    Window requestor;
    Atom property;
    Atom type;
    SharedData bytes;
    size_t sent;
    double touched;
};

// How a read from another program ended (shim_x11clipboard.h).
typedef KXShimSelectionReadStatus ReadStatus;
const ReadStatus kRead = KXshimselectionread;
const ReadStatus kRefused = KXshimselectionrefused;
const ReadStatus kFailed = KXshimselectionfailed;

class X11Selections;

class X11Clipboard : public KXShimClipboard {
public:
    X11Clipboard(X11Selections *owner, Atom selection) : m_owner(owner), m_selection(selection) {}
    bool Open() override;
    bool Empty() override;
    bool SetData(uint32_t format, const std::string &bytes) override;
    bool Close() override;
    bool IsOwner() override;
    void Release() override;
    bool EnumFormats(std::vector<uint32_t> *formats) override;
    bool GetData(uint32_t format, std::string *bytes) override;

    Atom Selection() const { return m_selection; }
    bool Owned() const { return m_owned; }
    Time OwnedSince() const { return m_time; }
    const std::vector<KXShimClipboardItem> &Items() const { return m_items; }
    void Lose()
    {
        m_owned = false;
        m_items.clear();
        m_rendered.clear();
    }
    // The data of a target made for a transfer that still sends it, with
    // its type; false when none is.
    bool FindRendered(Atom target, SharedData *data, Atom *type)
    {
        auto found = m_rendered.find(target);
        if (found == m_rendered.end())
            return false;
        *data = found->second.data.lock();
        *type = found->second.type;
        if (*data == nullptr)
            m_rendered.erase(found);
        return *data != nullptr;
    }
    void KeepRendered(Atom target, const SharedData &data, Atom type)
    {
        // Entries whose transfers are over go first.
        for (auto it = m_rendered.begin(); it != m_rendered.end();)
            it = it->second.data.expired() ? m_rendered.erase(it) : std::next(it);
        m_rendered[target] = Rendered{data, type};
    }

private:
    // The targets the current owner offers: asked for afresh when `ask`,
    // else those last asked for while that owner still owns the
    // selection. (A window's number is used again by later programs, so a
    // list is only kept for the reads that follow one listing.)
    bool OwnerTargets(bool ask, std::vector<std::string> **targets);

    X11Selections *m_owner;
    Atom m_selection;
    bool m_open = false;
    std::vector<KXShimClipboardItem> m_pending;
    bool m_owned = false;
    Time m_time = CurrentTime;
    std::vector<KXShimClipboardItem> m_items;
    Window m_targets_owner = None;
    std::vector<std::string> m_targets;
    // The data made of each target for the transfers in pieces sending it
    // (held by them only).
    struct Rendered {
        std::weak_ptr<const std::string> data;
        Atom type;
    };
    std::map<Atom, Rendered> m_rendered;
};

class X11Selections {
public:
    X11Selections(KXShimWindowSystem *system, Display *display) : m_system(system), m_display(display)
    {
        const char *names[kAtomCount] = {"CLIPBOARD", "PRIMARY", "TARGETS", "TIMESTAMP", "INCR",
                                         "KX_SELECTION", "KX_SELECTION_TIME"};
        XInternAtoms(display, const_cast<char **>(names), kAtomCount, False, m_atoms);
        Window root = DefaultRootWindow(display);
        XSetWindowAttributes attributes;
        std::memset(&attributes, 0, sizeof attributes);
        attributes.event_mask = PropertyChangeMask;
        m_window = XCreateWindow(display, root, -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                                 &attributes);
        long most = XExtendedMaxRequestSize(display);
        if (most == 0)
            most = XMaxRequestSize(display);
        // A piece must fit one request with room for its header.
        m_chunk = std::min<size_t>(kChunk, size_t(most) * 4 - 1024);
        m_clipboards[KXshimselectionclipboard] = new X11Clipboard(this, m_atoms[kClipboard]);
        m_clipboards[KXshimselectionprimary] = new X11Clipboard(this, m_atoms[kPrimary]);
    }
    ~X11Selections()
    {
        delete m_clipboards[0];
        delete m_clipboards[1];
    }

    Display *GetDisplay() const { return m_display; }
    Window GetWindow() const { return m_window; }
    bool Connected() const { return m_system->IsConnected() && m_window != None; }
    Atom GetAtom(AtomIndex index) const { return m_atoms[index]; }
    X11Clipboard *Get(KXShimSelection which) { return m_clipboards[which]; }

    Atom Intern(const std::string &name);
    // The name of an atom asked for by another program; empty when it has none.
    std::string Name(Atom atom);
    // The server's time now, as the time stamp of a property change.
    bool ServerTime(Time *time);
    // The bytes of a target of the selection from its owner (`owner`),
    // whole or in pieces, with their type and format, asked with the time
    // stamp; refused, or failed when the bytes are too many, come too
    // slowly, or the owner does not answer or goes.
    ReadStatus Receive(Atom selection, Window owner, Atom target, Time time, std::string *bytes, Atom *type,
                       int *format);

    // Puts the data on the requestor's property as the type: whole, or in
    // pieces when larger than one piece (true then: the transfer holds the
    // data until it ends).
    bool Send(Window requestor, Atom property, Atom type, const SharedData &data);

    // Whether an event is for the selections.
    bool Takes(const XEvent &event) const;
    void Handle(XEvent &event);

private:
    typedef std::function<bool(const XEvent &)> Wanted;
    // Waits for an event `wanted` takes, serving the selections meanwhile;
    // false after the time-out (or at `until`, when that comes first), on a
    // lost connection, or when the owner of the selection is no longer
    // `owner` (None: not watched).
    bool WaitFor(const Wanted &wanted, XEvent *event, Atom selection, Window owner, double until = 0.0);
    // A property of our window (deleted when `remove`): format-8 bytes as
    // they are, 16- and 32-bit items as little-endian words. False when it
    // is missing, longer than `limit` bytes or changes while read.
    bool ReadProperty(Atom property, bool remove, uint32_t limit, std::string *bytes, Atom *type, int *format);
    ReadStatus ReceiveInPieces(Atom selection, Window owner, uint32_t announced, double deadline,
                               std::string *bytes, Atom *type);
    // Events of earlier transfers still waiting for our window.
    void DropStale();
    void Serve(const XSelectionRequestEvent &request);
    // Puts the target's data on the requestor's property; false when the
    // selection cannot give it.
    bool Answer(X11Clipboard *clipboard, Window requestor, Atom target, Atom property);
    // Makes room for a new transfer of `size` bytes to the requestor's
    // property, dropping the oldest transfers beyond the limits.
    void Admit(Window requestor, Atom property, size_t size);
    // Ends the transfer at `index`; the requestor's window is no longer
    // watched when it was its last.
    void Drop(size_t index);
    void Continue(Window window, Atom property);
    void Expire();
    static Bool IsForSelections(Display *, XEvent *event, XPointer self);

    KXShimWindowSystem *m_system;
    Display *m_display;
    Window m_window = None;
    Atom m_atoms[kAtomCount];
    size_t m_chunk = kChunk;
    X11Clipboard *m_clipboards[2];
    std::vector<Outgoing> m_outgoing;
    std::map<std::string, Atom> m_interned;
    std::map<Atom, std::string> m_names;
};

X11Selections *s_selections = nullptr;

// The connection closes: its windows and selections are gone with it.
int ConnectionClosed(Display *display, XExtCodes *)
{
    if (s_selections != nullptr && s_selections->GetDisplay() == display) {
        delete s_selections;
        s_selections = nullptr;
    }
    return 0;
}

Atom X11Selections::Intern(const std::string &name)
{
    auto found = m_interned.find(name);
    if (found != m_interned.end())
        return found->second;
    Atom atom = XInternAtom(m_display, name.c_str(), False);
    m_interned[name] = atom;
    return atom;
}

std::string X11Selections::Name(Atom atom)
{
    auto found = m_names.find(atom);
    if (found != m_names.end())
        return found->second;
    char *name = XGetAtomName(m_display, atom);
    std::string text = name != nullptr ? name : "";
    if (name != nullptr)
        XFree(name);
    if (m_names.size() > 256)
        m_names.clear();
    m_names[atom] = text;
    return text;
}

Bool X11Selections::IsForSelections(Display *, XEvent *event, XPointer self)
{
    return reinterpret_cast<X11Selections *>(self)->Takes(*event) ? True : False;
}

bool X11Selections::Takes(const XEvent &event) const
{
    switch (event.type) {
    case SelectionRequest:
        return event.xselectionrequest.owner == m_window;
    case SelectionClear:
        return event.xselectionclear.window == m_window;
    case SelectionNotify:
        return event.xselection.requestor == m_window;
    case PropertyNotify:
        if (event.xproperty.window == m_window)
            return true;
        for (const Outgoing &transfer : m_outgoing)
            if (transfer.requestor == event.xproperty.window)
                return true;
        return false;
    default:
        return false;
    }
}

void X11Selections::Handle(XEvent &event)
{
    switch (event.type) {
    case SelectionRequest:
        Serve(event.xselectionrequest);
        break;
    case SelectionClear:
        for (X11Clipboard *clipboard : m_clipboards)
            if (clipboard->Selection() == event.xselectionclear.selection)
                clipboard->Lose();
        break;
    case PropertyNotify:
        if (event.xproperty.state == PropertyDelete && event.xproperty.window != m_window)
            Continue(event.xproperty.window, event.xproperty.atom);
        break;
    default:
        // Answers to transfers given up, and our own property changes.
        break;
    }
    Expire();
}

bool X11Selections::WaitFor(const Wanted &wanted, XEvent *event, Atom selection, Window owner, double until)
{
    double deadline = KXShimClockSeconds() + KXshimclipboardtimeout;
    if (until > 0.0)
        deadline = std::min(deadline, until);
    double check = KXShimClockSeconds() + kOwnerCheck;
    while (Connected()) {
        // The owner is asked before the queue is looked at: its answer
        // comes behind events that then wait in the queue, not unseen
        // while the connection is watched.
        if (owner != None && KXShimClockSeconds() >= check) {
            if (XGetSelectionOwner(m_display, selection) != owner)
                return false;
            check = KXShimClockSeconds() + kOwnerCheck;
        }
        while (XCheckIfEvent(m_display, event, IsForSelections, reinterpret_cast<XPointer>(this))) {
            if (wanted(*event))
                return true;
            Handle(*event);
        }
        double now = KXShimClockSeconds();
        if (now >= deadline || !Connected())
            return false;
        double wake = std::min(deadline, owner != None ? check : deadline);
        pollfd descriptor = {ConnectionNumber(m_display), POLLIN, 0};
        poll(&descriptor, 1, std::max(1, int((wake - now) * 1000.0)));
    }
    return false;
}

bool X11Selections::ServerTime(Time *time)
{
    Window window = m_window;
    Atom property = m_atoms[kTimeProperty];
    XChangeProperty(m_display, window, property, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    if (!WaitFor(
            [window, property](const XEvent &e) {
                return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property;
            },
            &event, None, None))
        return false;
    *time = event.xproperty.time;
    return true;
}

bool X11Selections::ReadProperty(Atom property, bool remove, uint32_t limit, std::string *bytes, Atom *type,
                                 int *format)
{
    unsigned char *data = nullptr;
    unsigned long count = 0, after = 0;
    if (XGetWindowProperty(m_display, m_window, property, 0, 0, False, AnyPropertyType, type, format, &count, &after,
                           &data) != Success)
        return false;
    if (data != nullptr)
        XFree(data);
    if (*type == None || after > limit)
        return false;
    data = nullptr;
    if (XGetWindowProperty(m_display, m_window, property, 0, long((after + 3) / 4), remove ? True : False,
                           AnyPropertyType, type, format, &count, &after, &data) != Success)
        return false;
    bytes->clear();
    bool whole = after == 0 && (data != nullptr || count == 0);
    if (whole && data != nullptr) {
        if (*format == 8) {
            bytes->assign(reinterpret_cast<const char *>(data), count);
        } else if (*format == 16) {
            const short *items = reinterpret_cast<const short *>(data);
            for (unsigned long i = 0; i < count; i++) {
                bytes->push_back(char(items[i] & 0xFF));
                bytes->push_back(char((items[i] >> 8) & 0xFF));
            }
        } else if (*format == 32) {
            // Xlib hands 32-bit items out as longs.
            const long *items = reinterpret_cast<const long *>(data);
            for (unsigned long i = 0; i < count; i++)
                KXShimPutU32(*bytes, uint32_t(items[i]));
        } else {
            whole = false;
        }
    }
    if (data != nullptr)
        XFree(data);
    // The owner may have replaced the property between the two reads: what
    // came is refused when it is longer than was allowed.
    return whole && bytes->size() <= limit;
}

void X11Selections::DropStale()
{
    XEvent event;
    while (XCheckIfEvent(m_display, &event, IsForSelections, reinterpret_cast<XPointer>(this))) {
        bool stale = (event.type == SelectionNotify) ||
                     (event.type == PropertyNotify && event.xproperty.window == m_window);
        if (!stale)
            Handle(event);
    }
}

ReadStatus X11Selections::Receive(Atom selection, Window owner, Atom target, Time time, std::string *bytes,
                                 Atom *type, int *format)
{
    if (!Connected() || owner == None || target == None)
        return kFailed;
    double deadline = KXShimClockSeconds() + KXshimselectiondeadline;
    DropStale();
    Window window = m_window;
    Atom property = m_atoms[kProperty];
    XDeleteProperty(m_display, window, property);
    XConvertSelection(m_display, selection, target, property, window, time);
    XEvent event;
    if (!WaitFor(
            [window, selection](const XEvent &e) {
                return e.type == SelectionNotify && e.xselection.requestor == window &&
                       e.xselection.selection == selection;
            },
            &event, selection, owner, deadline))
        return kFailed;
    if (event.xselection.property != property || event.xselection.target != target)
        return kRefused;
    // Reading the property deletes it, which also asks for the first
    // piece when the owner sends in pieces.
    if (!ReadProperty(property, true, KXshimclipboardmaxbytes, bytes, type, format))
        return kFailed;
    if (*type != m_atoms[kIncr])
        return kRead;
    // The announcement is the least size to expect; some owners leave it
    // empty.
    uint32_t announced = *format == 32 && bytes->size() >= 4 ? KXShimGetU32(*bytes, 0) : 0;
    if (announced > KXshimclipboardmaxbytes)
        return kFailed;
    *format = 8;
    return ReceiveInPieces(selection, owner, announced, deadline, bytes, type);
}

ReadStatus X11Selections::ReceiveInPieces(Atom selection, Window owner, uint32_t announced, double deadline,
                                          std::string *bytes, Atom *type)
{
    Window window = m_window;
    Atom property = m_atoms[kProperty];
    bytes->clear();
    // The announced size is only a lower bound; each piece is checked
    // against what is left of the maximum before it is taken.
    bytes->reserve(announced);
    double start = KXShimClockSeconds();
    for (;;) {
        // The next piece must come before the transfer's deadline, and
        // soon enough to keep the least rate over the whole transfer.
        double rate_due = start + std::max(KXshimselectionrategrace, double(bytes->size()) / KXshimselectionminrate);
        XEvent event;
        if (!WaitFor(
                [window, property](const XEvent &e) {
                    return e.type == PropertyNotify && e.xproperty.window == window &&
                           e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
                },
                &event, selection, owner, std::min(deadline, rate_due)))
            return kFailed;
        std::string piece;
        int format = 0;
        assert(bytes->size() <= KXshimclipboardmaxbytes && "pieces read past the transfer's limit");
        if (!ReadProperty(property, true, uint32_t(KXshimclipboardmaxbytes - bytes->size()), &piece, type, &format))
            return kFailed;
        if (piece.empty())
            return kRead;
        if (format != 8)
            return kFailed;
        bytes->append(piece);
    }
}

void X11Selections::Serve(const XSelectionRequestEvent &request)
{
    XSelectionEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.type = SelectionNotify;
    reply.display = m_display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;
    // Old programs name no property: the target's name serves.
    Atom property = request.property != None ? request.property : request.target;
    for (X11Clipboard *clipboard : m_clipboards) {
        if (clipboard->Selection() != request.selection || !clipboard->Owned())
            continue;
        if (request.time != CurrentTime && request.time < clipboard->OwnedSince())
            continue;
        if (Answer(clipboard, request.requestor, request.target, property))
            reply.property = property;
    }
    XSendEvent(m_display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent *>(&reply));
    XFlush(m_display);
}

bool X11Selections::Answer(X11Clipboard *clipboard, Window requestor, Atom target, Atom property)
{
    if (target == m_atoms[kTargets]) {
        std::vector<std::string> names;
        KXShimTargetsOfFormats(clipboard->Items(), &names);
        std::vector<long> atoms = {long(m_atoms[kTargets]), long(m_atoms[kTimestamp])};
        for (const std::string &name : names)
            atoms.push_back(long(Intern(name)));
        XChangeProperty(m_display, requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(atoms.data()), int(atoms.size()));
        return true;
    }
    if (target == m_atoms[kTimestamp]) {
        long time = long(clipboard->OwnedSince());
        XChangeProperty(m_display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&time), 1);
        return true;
    }
    SharedData data;
    Atom type_atom = None;
    if (!clipboard->FindRendered(target, &data, &type_atom)) {
        std::string name = Name(target);
        std::string bytes, type;
        if (name.empty() || !KXShimTargetRender(clipboard->Items(), name, &bytes, &type))
            return false;
        type_atom = Intern(type);
        data = std::make_shared<const std::string>(std::move(bytes));
    }
    if (Send(requestor, property, type_atom, data))
        clipboard->KeepRendered(target, data, type_atom);
    return true;
}

bool X11Selections::Send(Window requestor, Atom property, Atom type, const SharedData &data)
{
    if (data->size() > m_chunk) {
        // In pieces: the requestor deletes the property for each next one.
        Admit(requestor, property, data->size());
        XSelectInput(m_display, requestor, PropertyChangeMask);
        long size = long(data->size());
        XChangeProperty(m_display, requestor, property, m_atoms[kIncr], 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(&size), 1);
        m_outgoing.push_back(Outgoing{requestor, property, type, data, 0, KXShimClockSeconds()});
        return true;
    }
    XChangeProperty(m_display, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(data->data()), int(data->size()));
    return false;
}

void X11Selections::Admit(Window requestor, Atom property, size_t size)
{
    // A transfer to the same property replaces the one before it.
    for (size_t i = 0; i < m_outgoing.size(); i++)
        if (m_outgoing[i].requestor == requestor && m_outgoing[i].property == property) {
            Drop(i);
            break;
        }
    for (;;) {
        uint32_t count = 0;
        uint64_t bytes = size;
        size_t oldest = m_outgoing.size();
        for (size_t i = 0; i < m_outgoing.size(); i++) {
            if (m_outgoing[i].requestor != requestor)
                continue;
            count++;
            bytes += m_outgoing[i].bytes->size();
            oldest = std::min(oldest, i);
        }
        if (oldest == m_outgoing.size() ||
            (count < KXshimselectionmostperrequestor && bytes <= KXshimselectionmostrequestorbytes))
            break;
        Drop(oldest);
    }
    while (m_outgoing.size() >= KXshimselectionmostpending)
        Drop(0);
}

void X11Selections::Drop(size_t index)
{
    assert(index < m_outgoing.size());
    Window requestor = m_outgoing[index].requestor;
    m_outgoing.erase(m_outgoing.begin() + long(index));
    for (const Outgoing &other : m_outgoing)
        if (other.requestor == requestor)
            return;
    XSelectInput(m_display, requestor, NoEventMask);
}

void X11Selections::Continue(Window window, Atom property)
{
    for (size_t i = 0; i < m_outgoing.size(); i++) {
        Outgoing &transfer = m_outgoing[i];
        if (transfer.requestor != window || transfer.property != property)
            continue;
        const std::string &bytes = *transfer.bytes;
        assert(transfer.sent <= bytes.size() && "a transfer sent more than its bytes");
        size_t length = std::min(m_chunk, bytes.size() - transfer.sent);
        XChangeProperty(m_display, window, property, transfer.type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(bytes.data() + transfer.sent), int(length));
        transfer.sent += length;
        transfer.touched = KXShimClockSeconds();
        // The empty piece ends the transfer.
        if (length == 0)
            Drop(i);
        XFlush(m_display);
        return;
    }
}

void X11Selections::Expire()
{
    double now = KXShimClockSeconds();
    for (size_t i = m_outgoing.size(); i-- > 0;)
        if (now - m_outgoing[i].touched > kOutgoingLife)
            Drop(i);
}

// ---- one selection as the clipboard ---------------------------------------------------------

bool X11Clipboard::Open()
{
    if (m_open)
        return false;
    m_open = true;
    m_pending.clear();
    return true;
}

bool X11Clipboard::Empty()
{
    if (!m_open)
        return false;
    m_pending.clear();
    return true;
}

bool X11Clipboard::SetData(uint32_t format, const std::string &bytes)
{
    if (!m_open || format == 0)
        return false;
    for (KXShimClipboardItem &item : m_pending)
        if (item.format == format) {
            item.bytes = bytes;
            return true;
        }
    m_pending.push_back(KXShimClipboardItem{format, bytes});
    return true;
}

bool X11Clipboard::Close()
{
    if (!m_open)
        return false;
    m_open = false;
    std::vector<KXShimClipboardItem> items;
    items.swap(m_pending);
    Time time = CurrentTime;
    if (!m_owner->Connected() || !m_owner->ServerTime(&time))
        return false;
    Display *display = m_owner->GetDisplay();
    XSetSelectionOwner(display, m_selection, m_owner->GetWindow(), time);
    if (XGetSelectionOwner(display, m_selection) != m_owner->GetWindow()) {
        Lose();
        return false;
    }
    m_items.swap(items);
    m_rendered.clear();
    m_time = time;
    m_owned = true;
    return true;
}

bool X11Clipboard::IsOwner()
{
    if (!m_owned || !m_owner->Connected())
        return false;
    // Another program may have taken it while its notice still waits.
    if (XGetSelectionOwner(m_owner->GetDisplay(), m_selection) != m_owner->GetWindow())
        Lose();
    return m_owned;
}

void X11Clipboard::Release()
{
    if (!IsOwner())
        return;
    XSetSelectionOwner(m_owner->GetDisplay(), m_selection, None, m_time);
    XFlush(m_owner->GetDisplay());
    Lose();
}

bool X11Clipboard::OwnerTargets(bool ask, std::vector<std::string> **targets)
{
    if (!m_owner->Connected())
        return false;
    Display *display = m_owner->GetDisplay();
    Window owner = XGetSelectionOwner(display, m_selection);
    if (owner == None)
        return false;
    if (ask || owner != m_targets_owner) {
        m_targets_owner = None;
        m_targets.clear();
        std::string bytes;
        Atom type = None;
        int format = 0;
        if (m_owner->Receive(m_selection, owner, m_owner->GetAtom(kTargets), CurrentTime, &bytes, &type, &format) !=
                kRead ||
            format != 32)
            return false;
        size_t count = std::min<size_t>(bytes.size() / 4, KXshimclipboardmaxtargets);
        std::vector<Atom> atoms;
        for (size_t i = 0; i < count; i++) {
            Atom atom = KXShimGetU32(bytes, 4 * i);
            if (atom != None)
                atoms.push_back(atom);
        }
        std::vector<char *> names(atoms.size(), nullptr);
        if (!atoms.empty() && XGetAtomNames(display, atoms.data(), int(atoms.size()), names.data()) == 0) {
            for (char *name : names)
                if (name != nullptr)
                    XFree(name);
            return false;
        }
        for (char *name : names) {
            if (name == nullptr)
                continue;
            m_targets.emplace_back(name);
            XFree(name);
        }
        m_targets_owner = owner;
    }
    *targets = &m_targets;
    return true;
}

bool X11Clipboard::EnumFormats(std::vector<uint32_t> *formats)
{
    formats->clear();
    if (IsOwner()) {
        for (const KXShimClipboardItem &item : m_items)
            formats->push_back(item.format);
        return true;
    }
    std::vector<std::string> *targets = nullptr;
    if (!OwnerTargets(true, &targets))
        return false;
    KXShimFormatsOfTargets(*targets, formats);
    return true;
}

bool X11Clipboard::GetData(uint32_t format, std::string *bytes)
{
    if (IsOwner()) {
        const KXShimClipboardItem *item = FindItem(m_items, format);
        if (item == nullptr)
            return false;
        *bytes = item->bytes;
        return true;
    }
    std::vector<std::string> *targets = nullptr;
    if (!OwnerTargets(false, &targets))
        return false;
    std::vector<std::string> candidates;
    KXShimTargetsForFormat(format, *targets, &candidates);
    Window owner = m_targets_owner;
    for (const std::string &target : candidates) {
        std::string received;
        Atom type = None;
        int kind = 0;
        ReadStatus status = m_owner->Receive(m_selection, owner, m_owner->Intern(target), CurrentTime, &received,
                                             &type, &kind);
        // An owner that failed one read is not asked for the others.
        if (status == kFailed)
            return false;
        if (status != kRead || kind != 8)
            continue;
        if (KXShimFormatFromTarget(format, target, received, bytes))
            return true;
    }
    return false;
}

}  // namespace

namespace {

// The selections of the X window system's connection, made on first use;
// null for any other window system or a lost connection.
X11Selections *SelectionsOf(KXShimWindowSystem *system)
{
    Display *display = system != nullptr ? KXShimX11WindowsDisplay(system) : nullptr;
    if (display == nullptr || !system->IsConnected())
        return nullptr;
    if (s_selections == nullptr) {
        XExtCodes *codes = XAddExtension(display);
        if (codes == nullptr)
            return nullptr;
        XESetCloseDisplay(display, codes->extension, ConnectionClosed);
        s_selections = new X11Selections(system, display);
    }
    // One connection at a time: the engine has one display.
    if (s_selections->GetDisplay() != display || !s_selections->Connected())
        return nullptr;
    return s_selections;
}

}  // namespace

KXShimClipboard *KXShimX11ClipboardGet(KXShimWindowSystem *system, KXShimSelection selection)
{
    X11Selections *selections = SelectionsOf(system);
    return selections != nullptr ? selections->Get(selection) : nullptr;
}

KXShimSelectionReadStatus KXShimX11SelectionRead(KXShimWindowSystem *system, const std::string &selection,
                                                 const std::string &target, unsigned long time, std::string *bytes,
                                                 std::string *type, int *format)
{
    bytes->clear();
    type->clear();
    *format = 0;
    X11Selections *selections = SelectionsOf(system);
    if (selections == nullptr || selection.empty() || target.empty())
        return kFailed;
    Atom selection_atom = selections->Intern(selection);
    Window owner = XGetSelectionOwner(selections->GetDisplay(), selection_atom);
    if (owner == None)
        return kFailed;
    Atom type_atom = None;
    ReadStatus status =
        selections->Receive(selection_atom, owner, selections->Intern(target), Time(time), bytes, &type_atom, format);
    if (status != kRead) {
        bytes->clear();
        return status;
    }
    *type = selections->Name(type_atom);
    return kRead;
}

bool KXShimX11SelectionSend(KXShimWindowSystem *system, unsigned long requestor, unsigned long property,
                            unsigned long type, std::string bytes)
{
    X11Selections *selections = SelectionsOf(system);
    if (selections == nullptr)
        return false;
    SharedData data = std::make_shared<const std::string>(std::move(bytes));
    selections->Send(Window(requestor), Atom(property), Atom(type), data);
    return true;
}

bool KXShimX11SelectionEvent(_XDisplay *display, _XEvent *event)
{
    if (s_selections == nullptr || s_selections->GetDisplay() != display || !s_selections->Takes(*event))
        return false;
    s_selections->Handle(*event);
    return true;
}
