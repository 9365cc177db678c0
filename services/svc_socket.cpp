/*
 * Runs non-blocking IPv4 sockets, stream and datagram, from the table KXsockets, which a poll loop
 * walks. KXSocketOpen and KXSocketListen return a socket that is not yet in the table, while
 * Accept and KXSocketDatagramPeer append theirs. UpdateEvents turns a socket's state into a poll
 * mask, KXSocketsWaitAndPoll waits on those masks, and KXSocketHandleEvents passes the outcome on
 * to accepting, handshaking, reading and writing. An ending has two stages: Close gives up the
 * descriptor and sets handle to 0, and KXSocketsCheckTimeouts later destroys the record once no
 * command waits on it and its received bytes are gone.
 */
#include "services/svc_socket.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_notify.h"
#include "services/svc_resolve.h"
#include "services/svc_result.h"
#include "services/svc_system.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// The first KXsocketcount entries are valid. An append replaces the whole array and a removal
// shifts the later entries down, so neither a pointer into it nor an index may be kept across such
// a call.
KXSocket **KXsockets = nullptr;
// In seconds, added to KXTimeNow() to make a deadline and added again each time a deadline passes.
double KXsockettimeout = 10.0;
// A local address to bind before an outgoing connect; null or empty leaves the choice to the
// system.
char *KXdefaultnetworkinterface = nullptr;
bool KXallowdatagrambroadcasts = false;
char *KXsslcertificates = nullptr;

// The last serial given out. The constructor adds one first, so the first socket gets 1, and a
// serial, unlike a memory address, is not taken over by a later socket.
static uint64_t s_socket_serial = 0;

bool KXSocketsStartup()
{
    static bool started = false;
    if (!started) {
        // A write to a connection the peer has closed is an error to report,
        // never a signal that ends the engine.
        if (signal(SIGPIPE, SIG_IGN) == SIG_ERR) {
            KXServicesResultSet("can't find a usable winsock.dll");
            return false;
        }
        started = true;
    }
    // Cleared on each successful call, not just the first: KXSocketOpen later tests whether the
    // result is empty to see if the resolver left a reason of its own.
    KXServicesResultClear();
    return true;
}

// ---- the record -----------------------------------------------------------------------

KXSocketReadRequest::~KXSocketReadRequest()
{
    KXCStringFree(delimiter);
    if (message != nullptr)
        KXNameRelease(message);
}

KXSocketWriteRequest::~KXSocketWriteRequest()
{
    delete[] owned;
    if (message != nullptr)
        KXNameRelease(message);
}

KXSocket::KXSocket()
{
    serial = ++s_socket_serial;
}

// Close runs here as well, so a socket deleted while still open gives back its descriptor, and a
// datagram listener or peer undoes its link to the other side. Requests held by a waiting command
// outlive the socket, marked removed.
KXSocket::~KXSocket()
{
    KXCStringFree(name);
    if (message != nullptr)
        KXNameRelease(message);
    CancelReads();
    Close();
    delete[] received;
    KXCStringFree(error);
    KXCStringFree(verify_host);
}

void KXSocket::SetError(const char *text)
{
    char *copy;
    // The copy is made before the old text is freed, so a failed copy keeps the earlier error, and
    // text may even be the current error itself.
    if (!KXCStringClone(text, &copy))
        return;
    KXCStringFree(error);
    error = copy;
}

// The "Error %d ..." texts with the system's error number.
static void KXSocketSetErrorNumber(KXSocket *socket, const char *format, int number)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, number);
    socket->SetError(text);
}

// Sends a message whose one parameter is the socket's name. It quietly does nothing without a
// target, a display or a message name, or when the parameters can't be built.
void KXSocket::PostToTarget(KXName *name_to_send)
{
    if (target == nullptr || KXdisplay == nullptr || name_to_send == nullptr)
        return;
    KXStringRef text;
    text.SetCString(name);
    KXParameter *parameters = KXParametersFromTexts(&text, 1);
    if (parameters != nullptr)
        KXdisplay->AddPendingMessage(target, name_to_send, KXTimeNow(), parameters);
}

// Drops n bytes from the front by moving the start, not the data: with start 0 and length 100,
// dropping 30 gives start 30 and length 70. Dropping everything, or more than there is, rewinds
// the start to 0 so the whole block is free again.
void KXSocket::BufferDrop(uint32_t n)
{
    if (n >= received_length) {
        received_start = 0;
        received_length = 0;
        return;
    }
    received_start += n;
    received_length -= n;
}

// Makes room for n more bytes behind the received ones. Say the capacity is 8192, the start 6000
// and the length 1000. For n = 1500 the 2500 bytes needed don't fit behind the start but do fit
// the block, so the data slides to the front. For n = 8000 the 9000 needed don't fit at all; 9000
// + 4096 is below twice the capacity, so a block of 16384 is made. On failure the buffer is
// unchanged.
bool KXSocket::BufferReserve(uint32_t n)
{
    // Summed in 64 bits so that a huge n is caught by the limit below instead of wrapping round to
    // a small number.
    uint64_t needed = uint64_t(received_length) + n;
    if (needed > UINT32_MAX)
        return false;
    if (received_start + needed <= received_capacity)
        return true;
    if (needed <= received_capacity) {
        std::memmove(received, received + received_start, received_length);
        received_start = 0;
        return true;
    }
    // Grows geometrically, so taking in a long stream copies it a bounded
    // number of times.
    uint64_t capacity = needed + 4096;
    if (capacity < uint64_t(received_capacity) * 2)
        capacity = uint64_t(received_capacity) * 2;
    if (capacity > UINT32_MAX)
        capacity = UINT32_MAX;
    char *block = new (std::nothrow) char[capacity];
    if (block == nullptr)
        return false;
    if (received_length != 0)
        std::memcpy(block, received + received_start, received_length);
    delete[] received;
    received = block;
    received_start = 0;
    received_capacity = uint32_t(capacity);
    return true;
}

// ---- events -----------------------------------------------------------------------------

void KXSocket::SelectEvents(bool read, bool write)
{
    // The end of the connection is always of interest, and the connection
    // itself while it is being made.
    short wanted = POLLRDHUP;
    if (!connected && !listening)
        wanted |= POLLOUT;
    if (read)
        wanted |= POLLIN;
    if (write)
        wanted |= POLLOUT;
    // Only recorded here; the next KXSocketsWaitAndPoll builds its poll list from it.
    events = wanted;
}

// Must run after any change to the request lists, the flags or the connection state, as the poll
// loop sees nothing but the resulting mask.
void KXSocket::UpdateEvents()
{
    if (handle == 0)
        return;
    // A listening stream socket is never "connected", yet it keeps watching
    // for the next connection after each one it takes.
    if (listening) {
        SelectEvents(true, false);
        return;
    }
    if (!connected) {
        // A stream connect in progress reports its end by becoming writable, so there is nothing
        // to read for yet.
        SelectEvents(false, true);
        return;
    }
    // A connected stream socket is watched for input only while a read request exists; until then
    // the bytes wait in the system, which in turn slows the sender down. Datagram sockets are
    // always read, and shared peers don't read for themselves since the handle is their
    // listener's.
    bool read = !closing && ((reads != nullptr && !shared) || listening || datagram);
    bool write = writes != nullptr;
    // While the handshake runs the socket waits for what SSL asked for; a
    // handshake not yet begun starts once the socket is writable. A read
    // that SSL made wait for the socket to be writable (or a write for it
    // to be readable) is retried on that event, and the waiting direction
    // is not watched meanwhile.
    if (secure && (ssl_flags & kKXSSLHandshakeDue) != 0) {
        read = (ssl_flags & kKXSSLWantsRead) != 0;
        write = (ssl_flags & kKXSSLWantsWrite) != 0;
        if (!read && !write)
            write = true;
    } else if (secure && (ssl_flags & kKXSSLReadWaits) != 0) {
        // Watching for input here would make poll return at once over and over, because the unread
        // bytes stay there until SSL has been able to write.
        read = false;
        write = write || (ssl_flags & kKXSSLWantsWrite) != 0;
    } else if (secure && (ssl_flags & kKXSSLWriteWaits) != 0) {
        write = false;
        read = read || (ssl_flags & kKXSSLWantsRead) != 0;
    }
    SelectEvents(read, write);
}

// ---- opening ------------------------------------------------------------------------------

// A new non-blocking socket; 0 with the result set on failure.
static int KXSocketCreateHandle(bool datagram)
{
    int handle = socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (handle < 0) {
        KXErrnoSet(errno);
        KXServicesResultSet("can't create socket");
        return 0;
    }
    // Descriptor 0 stands for "closed" in the record; never hand it out.
    if (handle == 0) {
        // Duplicates to the lowest free descriptor from 1 up. The non-blocking mode belongs to the
        // open socket and carries over, but close-on-exec belongs to the descriptor and has to be
        // asked for again.
        int moved = fcntl(handle, F_DUPFD_CLOEXEC, 1);
        close(handle);
        if (moved < 0) {
            KXErrnoSet(errno);
            KXServicesResultSet("can't create socket");
            return 0;
        }
        handle = moved;
    }
    return handle;
}

// Starts the connection and returns without waiting for it. On every failure after the handle
// check the socket is closed with its reason in error, yet the record still exists and stays the
// caller's or the table's to destroy.
bool KXSocket::Connect(const struct sockaddr_in &address)
{
    // Ends the resolving state first, since the poll loop passes over sockets that are still
    // resolving.
    resolution = kKXSocketConnecting;
    if (handle == 0)
        return false;
    if (KXdefaultnetworkinterface != nullptr && KXdefaultnetworkinterface[0] != '\0') {
        struct sockaddr_in local;
        if (!KXSocketAddressParseSync(KXdefaultnetworkinterface, &local)) {
            SetError("can't resolve network interface");
            NotifyClosed();
            return false;
        }
        // Port 0 fixes just the local address and lets the system pick a free port.
        local.sin_port = 0;
        if (bind(handle, reinterpret_cast<struct sockaddr *>(&local), sizeof(local)) != 0) {
            KXErrnoSet(errno);
            SetError("can't bind to network interface address");
            NotifyClosed();
            return false;
        }
    }
    UpdateEvents();
    // EINPROGRESS is the normal answer of a non-blocking stream connect, whose outcome arrives
    // later through poll. A datagram connect only sets the peer and is done at once.
    if (connect(handle, reinterpret_cast<const struct sockaddr *>(&address), sizeof(address)) != 0 &&
        errno != EINPROGRESS && errno != EAGAIN) {
        KXErrnoSet(errno);
        SetError("can't connect to host");
        NotifyClosed();
        return false;
    }
    return true;
}

// The fields an opened and a listening socket set alike.
static void KXSocketFill(KXSocket *socket, int handle, KXObject *target, KXName *message, bool datagram, bool secure)
{
    socket->handle = handle;
    socket->target = target;
    if (message != nullptr)
        socket->message = KXNameRetain(message);
    // A datagram socket has no connection to wait for and counts as connected from the start, so
    // the connection deadline does not apply to it.
    socket->datagram = socket->connected = datagram ? 1 : 0;
    socket->secure = secure ? 1 : 0;
    // Runs from the opening, so the time spent resolving the name counts against it too.
    socket->deadline = KXTimeNow() + KXsockettimeout;
}

// The socket of a serial number, or null once it is gone.
static KXSocket *KXSocketFindSerial(uint64_t serial)
{
    for (uint16_t i = 0; i < KXsocketcount; i++)
        if (KXsockets[i]->serial == serial)
            return KXsockets[i];
    return nullptr;
}

// The answer of a background resolution for an open with a message.
static bool KXSocketResolved(void *user, bool success, bool, const struct sockaddr *address, socklen_t)
{
    // The ticket carries the serial and not a pointer: the socket may have been destroyed before
    // the answer comes, and then the search simply finds nothing.
    KXSocket *socket = KXSocketFindSerial(reinterpret_cast<uintptr_t>(user));
    if (socket == nullptr)
        return false;
    if (socket->closing) {
        // KXSocketsCheckTimeouts keeps a closed socket for as long as it is resolving, so leaving
        // that state is what allows the record to be removed.
        socket->resolution = kKXSocketResolvedAfterClose;
        return false;
    }
    if (success && address != nullptr && address->sa_family == AF_INET) {
        // Only the host address is taken from the answer; the port in remote stays as it is.
        socket->remote.sin_addr = reinterpret_cast<const struct sockaddr_in *>(address)->sin_addr;
        socket->Connect(socket->remote);
        return false;
    }
    socket->resolution = kKXSocketResolveFailed;
    socket->SetError("can't resolve hostname");
    socket->NotifyClosed();
    return false;
}

// Works in two ways. Without a message the name is resolved before a socket is made, the connect
// starts at once, and a failure gives null with the result set. With a message the name is
// resolved in the background and the socket is returned before it connects; the caller has to
// append it to the table, the only place where KXSocketResolved looks for it.
KXSocket *KXSocketOpen(const char *name, bool datagram, KXObject *target, KXName *message, bool secure,
                       bool verify, const char *host)
{
    if (!KXSocketsStartup())
        return nullptr;
    struct sockaddr_in address;
    if (message == nullptr) {
        if (!KXSocketAddressParseSync(name, &address)) {
            if (KXServicesResultGet().empty())
                KXServicesResultSet("can't resolve hostname");
            return nullptr;
        }
        // Linux takes a connect to the all-zero address as one to the local machine, so it is
        // refused as unresolved.
        if (address.sin_addr.s_addr == 0) {
            KXServicesResultSet("can't resolve hostname");
            return nullptr;
        }
    }
    int handle = KXSocketCreateHandle(datagram);
    if (handle == 0)
        return nullptr;
    KXSocket *socket = new (std::nothrow) KXSocket;
    if (socket == nullptr || !KXCStringClone(name, &socket->name)) {
        // The socket does not own the descriptor until KXSocketFill, so both are released
        // separately here.
        delete socket;
        close(handle);
        KXServicesResultSet("can't create socket");
        return nullptr;
    }
    KXSocketFill(socket, handle, target, message, datagram, secure);
    socket->UpdateEvents();
    if (secure) {
        // Only marks the handshake; it begins from the poll loop once the connection is writable.
        socket->ssl_flags |= kKXSSLHandshakeDue;
        socket->verify = verify ? 1 : 0;
        if (verify && host != nullptr && host[0] != '\0')
            KXCStringClone(host, &socket->verify_host);
    }
    if (message == nullptr) {
        if (!socket->Connect(address)) {
            // Copied because error belongs to the socket, which is deleted on the next line.
            std::string reason = socket->error != nullptr ? socket->error : "can't connect to host";
            delete socket;
            KXServicesResultSetCopy(reason);
            return nullptr;
        }
        return socket;
    }
    socket->resolution = kKXSocketResolving;
    void *ticket = reinterpret_cast<void *>(uintptr_t(socket->serial));
    // The address goes into the socket's own field and not a local variable, as the answer is used
    // after this function has returned.
    if (!KXSocketAddressParse(name, &socket->remote, KXSocketResolved, ticket)) {
        // The descriptor has belonged to the socket since KXSocketFill, so deleting the socket
        // closes it as well.
        delete socket;
        if (KXServicesResultGet().empty())
            KXServicesResultSet("can't resolve hostname");
        return nullptr;
    }
    return socket;
}

KXSocket *KXSocketListen(uint16_t port, KXObject *target, KXName *message, bool datagram, bool secure)
{
    if (!KXSocketsStartup())
        return nullptr;
    int handle = KXSocketCreateHandle(datagram);
    if (handle == 0)
        return nullptr;
    int on = 1;
    struct sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Stays null until the last steps of the chain below, so the delete in the failure branch is
    // harmless whichever step failed.
    KXSocket *socket = nullptr;
    // The longest name is "65535", five digits and the NUL.
    char name[8];
    socklen_t length = sizeof(address);
    // Named by the port it listens on: for port 0 the one the system chose,
    // so that every listener has a name of its own.
    if (setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
        bind(handle, reinterpret_cast<struct sockaddr *>(&address), sizeof(address)) != 0 ||
        getsockname(handle, reinterpret_cast<struct sockaddr *>(&address), &length) != 0 ||
        std::snprintf(name, sizeof(name), "%u", unsigned(ntohs(address.sin_port))) <= 0 ||
        (!datagram && listen(handle, SOMAXCONN) != 0) || (socket = new (std::nothrow) KXSocket) == nullptr ||
        !KXCStringClone(name, &socket->name)) {
        // Read first, because the delete and the close that follow may change errno.
        int number = errno;
        KXErrnoSet(number);
        delete socket;
        close(handle);
        char text[64];
        std::snprintf(text, sizeof(text), "Error %d on socket", number);
        KXServicesResultSetCopy(text);
        return nullptr;
    }
    KXSocketFill(socket, handle, target, message, datagram, secure);
    // Has to be set before the events are chosen: a stream socket that is neither connected nor
    // listening would also be watched for writing.
    socket->listening = 1;
    socket->SelectEvents(true, false);
    return socket;
}

// Takes ownership only when it returns true; on failure the table is unchanged and the socket
// remains the caller's to delete. The count is 16 bits wide, which limits the table to 65535
// sockets.
bool KXSocketTableAppend(KXSocket *socket)
{
    if (KXsocketcount == UINT16_MAX)
        return false;
    KXSocket **table = new (std::nothrow) KXSocket *[KXsocketcount + 1];
    if (table == nullptr)
        return false;
    if (KXsocketcount != 0)
        std::memcpy(table, KXsockets, KXsocketcount * sizeof(KXSocket *));
    table[KXsocketcount] = socket;
    delete[] KXsockets;
    KXsockets = table;
    KXsocketcount++;
    return true;
}

// Notes that a datagram came from peer_name: a known peer of this listener has its time renewed,
// an unknown one gets a record of its own. If another socket already has that name, nothing is
// made or renewed.
void KXSocketDatagramPeer(KXSocket *listener, const char *peer_name)
{
    for (uint16_t i = 0; i < KXsocketcount; i++) {
        KXSocket *socket = KXsockets[i];
        if (std::strcmp(socket->name, peer_name) == 0) {
            if (socket->listener == listener)
                socket->heard = KXTimeNow();
            return;
        }
    }
    if (listener->peer_count >= kKXDatagramPeerLimit)
        return;
    KXSocket *peer = new (std::nothrow) KXSocket;
    // The append comes last, so a peer deleted in the failure branch is never in the table, and
    // having no handle or listener yet it disturbs neither.
    if (peer == nullptr || !KXCStringClone(peer_name, &peer->name) || !KXSocketTableAppend(peer)) {
        delete peer;
        return;
    }
    peer->target = listener->target;
    // shared tells Close to leave the descriptor open and the poll loop to pass over this socket;
    // the listener's own entry covers the handle.
    peer->datagram = peer->connected = peer->shared = 1;
    peer->handle = listener->handle;
    peer->listener = listener;
    peer->heard = KXTimeNow();
    listener->peer_count++;
}

// Whether a socket of that exact name is in the table.
static bool KXSocketNameTaken(const char *name)
{
    for (uint16_t i = 0; i < KXsocketcount; i++)
        if (std::strcmp(KXsockets[i]->name, name) == 0)
            return true;
    return false;
}

// Takes one connection per call. If more are queued, the listener is still readable and the next
// poll reports it again.
void KXSocket::Accept()
{
    struct sockaddr_in peer;
    socklen_t length = sizeof(peer);
    int accepted = accept4(handle, reinterpret_cast<struct sockaddr *>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted < 0)
        return;
    if (accepted == 0) {
        int moved = fcntl(accepted, F_DUPFD_CLOEXEC, 1);
        close(accepted);
        if (moved < 0)
            return;
        accepted = moved;
    }
    KXSocket *connection = new (std::nothrow) KXSocket;
    if (connection == nullptr) {
        close(accepted);
        return;
    }
    // Named after the peer's address and a number no open socket has: the
    // descriptor, moved past names still held by closed sockets.
    char address[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &peer.sin_addr, address, sizeof(address)) == nullptr)
        std::strcpy(address, "0.0.0.0");
    char text[64];
    // With descriptor 9 the numbers tried are 9, 65545, 131081 and so on. The loop ends because
    // the table holds a limited number of names.
    for (uint64_t number = uint64_t(accepted);; number += 65536) {
        std::snprintf(text, sizeof(text), "%s:%llu", address, static_cast<unsigned long long>(number));
        if (!KXSocketNameTaken(text))
            break;
    }
    if (!KXCStringClone(text, &connection->name) || !KXSocketTableAppend(connection)) {
        close(accepted);
        delete connection;
        return;
    }
    // Set only after the append succeeded; earlier, the failure branch would have closed the
    // descriptor twice, by hand and through the destructor.
    connection->handle = accepted;
    connection->target = target;
    connection->connected = 1;
    connection->deadline = KXTimeNow() + KXsockettimeout;
    connection->UpdateEvents();
    if (message != nullptr && target != nullptr && KXdisplay != nullptr) {
        KXStringRef texts[2];
        // The new connection's name comes first, then the listener's.
        texts[0].SetCString(connection->name);
        texts[1].SetCString(name);
        KXParameter *parameters = KXParametersFromTexts(texts, 2);
        if (parameters != nullptr)
            KXdisplay->AddPendingMessage(target, message, KXTimeNow(), parameters);
    }
    activity = 1;
}

// ---- closing ------------------------------------------------------------------------------

void KXSocket::RequestClose()
{
    CancelReads();
    // What was received and not read goes with the socket, so it leaves the
    // table instead of holding its name.
    BufferDrop(received_length);
    if (writes == nullptr)
        Close();
    closing = 1;
}

void KXSocket::RequestSecure(bool verify_peer, const char *host)
{
    // A second request changes nothing, not even the verification settings of the first.
    if (secure)
        return;
    // The handshake is not run here; UpdateEvents below makes the socket wait for writability, and
    // the poll loop starts it.
    ssl_flags |= kKXSSLHandshakeDue;
    secure = 1;
    verify = verify_peer ? 1 : 0;
    if (verify_peer && host != nullptr && host[0] != '\0') {
        KXCStringFree(verify_host);
        verify_host = nullptr;
        KXCStringClone(host, &verify_host);
    }
    UpdateEvents();
}

// Takes every request off a list; those a waiting command holds are only
// marked removed, the others deleted.
template <typename T> static void KXSocketRequestsDrop(T **list, KXObject *only)
{
    T *request = *list;
    while (request != nullptr) {
        // The list is circular, so the last request's Next is the head again. The successor is
        // read before the request can be deleted, and against the present head, which moves on as
        // requests are removed.
        T *next = request->Next() != *list ? static_cast<T *>(request->Next()) : nullptr;
        // A null object drops every request. Otherwise only those reporting to that object go, and
        // the ones held by a waiting command stay on the list.
        if (only == nullptr || (request->target == only && !request->held)) {
            request->RemoveFrom(list);
            if (request->held)
                request->removed = true;
            else
                delete request;
        }
        request = next;
    }
}

// Can be called repeatedly, since a handle of 0 ends it early. Read requests and received bytes
// are left alone, so data that arrived before the end can still be read.
void KXSocket::Close()
{
    KXSocketRequestsDrop(&writes, nullptr);
    if (handle == 0)
        return;
    if (!shared) {
        // Comes before the close because the SSL shutdown needs the descriptor.
        SSLShutdown();
        close(handle);
        // The peers of a listening datagram socket share its handle.
        if (datagram && listening) {
            for (uint16_t i = 0; i < KXsocketcount; i++) {
                if (KXsockets[i]->listener == this) {
                    // With the listener link and the handle cleared, a later Close of the peer
                    // returns early and neither closes the descriptor again nor lowers a count.
                    KXsockets[i]->listener = nullptr;
                    KXsockets[i]->handle = 0;
                }
            }
            peer_count = 0;
        }
    } else if (listener != nullptr) {
        listener->peer_count--;
        listener = nullptr;
    }
    handle = 0;
}

// Closes the socket and tells the target why: an error goes out with the name and the text, a
// plain end only when no received bytes are left to read. When a command is waiting on the socket,
// no message is sent.
void KXSocket::NotifyClosed()
{
    Close();
    if (waiting)
        return;
    if (error != nullptr) {
        if (target != nullptr && KXdisplay != nullptr) {
            KXStringRef texts[2];
            texts[0].SetCString(name);
            texts[1].SetCString(error);
            KXParameter *parameters = KXParametersFromTexts(texts, 2);
            if (parameters != nullptr)
                KXdisplay->AddPendingMessage(target, KXnamesocketerror, KXTimeNow(), parameters);
        }
    } else if (received_length == 0) {
        PostToTarget(KXnamesocketclosed);
    }
    activity = 1;
}

void KXSocket::CancelReads()
{
    KXSocketRequestsDrop(&reads, nullptr);
}

// ---- the table over time -----------------------------------------------------------------

// Removes the socket at index i from the table and destroys it.
static void KXSocketTableRemove(uint16_t i)
{
    KXSocket *socket = KXsockets[i];
    // With 5 sockets and i = 1, the 3 behind it move down one place. The entry leaves the table
    // before the delete, so the destructor's walk over the table doesn't meet the dying socket.
    std::memmove(KXsockets + i, KXsockets + i + 1, (KXsocketcount - i - 1) * sizeof(KXSocket *));
    KXsocketcount--;
    delete socket;
}

// Removes finished sockets, reports expired deadlines and returns the time of the next check, at
// most 60 seconds away. With now = 100 and a timeout of 10, a read due at 98 is reported and moved
// to 110, and 110 is returned if nothing is due sooner. The table may shift, so indexes taken
// earlier are void.
double KXSocketsCheckTimeouts(double now)
{
    double next = now + 60.0;
    for (uint16_t i = 0; i < KXsocketcount;) {
        KXSocket *socket = KXsockets[i];
        // A datagram peer nobody has heard from for a long time goes.
        if (socket->shared && !socket->waiting && socket->handle != 0 && socket->reads == nullptr &&
            socket->writes == nullptr && now - socket->heard > kKXDatagramPeerLifetime)
            socket->Close();
        if (!socket->waiting && socket->handle == 0 && socket->received_length == 0 &&
            socket->resolution != kKXSocketResolving) {
            // The index is not advanced, because the next socket has just moved into this slot.
            KXSocketTableRemove(i);
            continue;
        }
        if (!socket->waiting && !socket->listening) {
            // Only the request at the head of each list is checked. Expiry closes nothing: the
            // deadlines are renewed and the timeout message is sent again after each further
            // period.
            bool expired = (!socket->connected && socket->deadline < now) ||
                           (socket->writes != nullptr && socket->writes->deadline < now) ||
                           (socket->reads != nullptr && socket->reads->deadline < now);
            if (expired) {
                if (!socket->connected)
                    socket->deadline = now + KXsockettimeout;
                if (socket->reads != nullptr)
                    socket->reads->deadline = now + KXsockettimeout;
                if (socket->writes != nullptr)
                    socket->writes->deadline = now + KXsockettimeout;
                socket->PostToTarget(KXnamesockettimeout);
            }
        }
        // A command waiting on the socket watches its own deadline.
        if (socket->waiting) {
            i++;
            continue;
        }
        if (socket->reads != nullptr && socket->reads->deadline < next)
            next = socket->reads->deadline;
        if (socket->writes != nullptr && socket->writes->deadline < next)
            next = socket->writes->deadline;
        if (!socket->connected && socket->handle != 0 && socket->deadline < next)
            next = socket->deadline;
        i++;
    }
    return next;
}

bool KXSocketLookup(const char *name, uint16_t *index)
{
    // Clears out finished sockets first, so a name whose connection is over and fully read is not
    // found. The index given back holds only until the table changes.
    KXSocketsCheckTimeouts(KXTimeNow());
    for (uint16_t i = 0; i < KXsocketcount; i++) {
        if (std::strcmp(KXsockets[i]->name, name) == 0) {
            *index = i;
            return true;
        }
    }
    return false;
}

void KXSocketsCloseForObject(KXObject *object)
{
    // Every object deleted comes through here: without sockets there is
    // nothing to check, and no need to read the clock.
    if (KXsocketcount == 0)
        return;
    KXSocketsCheckTimeouts(KXTimeNow());
    for (uint16_t i = 0; i < KXsocketcount; i++) {
        KXSocket *socket = KXsockets[i];
        // Requests that would report to the object are dropped with it.
        KXSocketRequestsDrop(&socket->reads, object);
        KXSocketRequestsDrop(&socket->writes, object);
        if (socket->target == object) {
            // Cleared before NotifyClosed, so no message is addressed to an object that is going
            // away. Dropping the received bytes lets the next timeout check remove the record;
            // nothing leaves the table during this loop.
            socket->target = nullptr;
            socket->BufferDrop(socket->received_length);
            socket->NotifyClosed();
        }
    }
}

void KXSocketsShutdown()
{
    // Removing from the end leaves no later entries to shift.
    while (KXsocketcount != 0)
        KXSocketTableRemove(uint16_t(KXsocketcount - 1));
    delete[] KXsockets;
    KXsockets = nullptr;
}

// ---- waiting and polling ------------------------------------------------------------------

// Moves a due or running handshake on; false when it failed, which closes
// the socket with the reason.
static bool KXSocketHandshakeStep(KXSocket *socket)
{
    if (!socket->secure || socket->handle == 0 || (socket->ssl_flags & kKXSSLHandshakeDue) == 0)
        return true;
    if (socket->SSLConnect())
        return true;
    char *text = socket->SSLErrorText();
    // SetError keeps its own copy, so the SSL text is freed right after. The socket itself stays
    // in the table, closed.
    socket->SetError(text != nullptr ? text : "SSL handshake failed");
    KXCStringFree(text);
    socket->NotifyClosed();
    return false;
}

// Handles what the poll reported for one socket.
static void KXSocketHandleEvents(KXSocket *socket, short reported)
{
    if ((reported & (POLLERR | POLLNVAL)) != 0) {
        int number = 0;
        socklen_t length = sizeof(number);
        // Fetches the pending error of the socket, for instance why a connect was refused.
        if (getsockopt(socket->handle, SOL_SOCKET, SO_ERROR, &number, &length) != 0)
            number = errno;
        KXSocketSetErrorNumber(socket, "Error %d on socket", number);
        socket->NotifyClosed();
        return;
    }
    // A failed connect also reports POLLERR and was handled above, so being writable here means
    // the connection stands.
    if (!socket->connected && (reported & POLLOUT) != 0) {
        socket->ProcessWrites();
        if (!KXSocketHandshakeStep(socket))
            return;
        socket->ReadAvailable();
        socket->UpdateEvents();
        return;
    }
    // A handshake in progress moves on whenever the network does.
    if ((reported & (POLLIN | POLLOUT)) != 0 && !KXSocketHandshakeStep(socket))
        return;
    // SSL may need the other direction to finish a read or a write.
    if (socket->secure && (socket->ssl_flags & kKXSSLReadWaits) != 0 && (reported & POLLOUT) != 0)
        socket->ReadAvailable();
    if (socket->secure && (socket->ssl_flags & kKXSSLWriteWaits) != 0 && (reported & POLLIN) != 0)
        socket->ProcessWrites();
    // The handle is checked again before each step, as the one before may have closed the socket.
    if ((reported & POLLIN) != 0 && socket->handle != 0) {
        if (socket->listening && !socket->datagram)
            socket->Accept();
        else
            socket->ReadAvailable();
    }
    if ((reported & POLLOUT) != 0 && socket->handle != 0) {
        socket->ProcessWrites();
        socket->UpdateEvents();
    }
    if ((reported & (POLLRDHUP | POLLHUP)) != 0 && socket->handle != 0) {
        // Reads once more before reporting the end, so bytes the peer sent just before closing are
        // not lost.
        socket->ReadAvailable();
        if (socket->handle != 0 && !socket->secure)
            socket->NotifyClosed();
    }
    socket->UpdateEvents();
}

bool KXSocketsWaitAndPoll(double seconds)
{
    bool happened = false;
    for (uint16_t i = 0; i < KXsocketcount; i++) {
        // These sockets are read without waiting for an event, and having done so makes the poll
        // below return at once.
        if (KXsockets[i]->check_reads) {
            KXsockets[i]->ReadAvailable();
            happened = true;
        }
    }
    std::vector<struct pollfd> descriptors;
    std::vector<uint16_t> owners;
    descriptors.reserve(KXsocketcount + 1u);
    owners.reserve(KXsocketcount + 1u);
    // Slot 0 is the wake-up descriptor; its owner entry is a mere placeholder that keeps both
    // lists in step, and the loop over the results starts at 1.
    descriptors.push_back({KXNotifyWakeDescriptor(), POLLIN, 0});
    owners.push_back(0);
    for (uint16_t i = 0; i < KXsocketcount; i++) {
        KXSocket *socket = KXsockets[i];
        // Something happened since the last round, such as an accept or a close, so this round
        // must report it and not sleep. The flag is used up here.
        if (socket->activity) {
            socket->activity = 0;
            happened = true;
        }
        // A socket whose name still resolves has no connection to watch yet.
        bool resolving = socket->resolution != kKXSocketResolveNone && socket->resolution != kKXSocketConnecting;
        if (socket->handle == 0 || socket->shared || socket->events == 0 || resolving)
            continue;
        descriptors.push_back({socket->handle, socket->events, 0});
        owners.push_back(i);
    }
    // Rounded up, so a wait of 0.0004 seconds becomes 1 ms; cut down to 0 it would make a caller
    // with a short wait spin.
    double ms = happened ? 0.0 : std::ceil(seconds * 1000.0);
    int timeout = ms > 2147483647.0 ? 2147483647 : int(ms);
    // Without a wake-up there is nothing to wait on in its slot.
    if (descriptors[0].fd < 0)
        descriptors[0].events = 0;
    int ready = poll(descriptors.data(), descriptors.size(), timeout);
    if (ready <= 0)
        return happened;
    if ((descriptors[0].revents & POLLIN) != 0)
        happened = true;
    for (size_t k = 1; k < descriptors.size(); k++) {
        if (descriptors[k].revents == 0)
            continue;
        // Sockets only join the table during this loop, so indexes hold;
        // one closed meanwhile no longer has the descriptor.
        KXSocket *socket = KXsockets[owners[k]];
        if (socket->handle != descriptors[k].fd)
            continue;
        KXSocketHandleEvents(socket, descriptors[k].revents);
        happened = true;
    }
    return happened;
}

// ---- addresses and lists --------------------------------------------------------------------

// Numeric text of the address a socket call answers.
static bool KXSocketAddressInto(KXWorkValue &value, KXSocket *socket, bool peer)
{
    // Large enough for any address family. A closed socket or a failed lookup gives an empty value
    // and still true; false is returned only when copying the text fails.
    struct sockaddr_storage address;
    socklen_t length = sizeof(address);
    struct sockaddr *where = reinterpret_cast<struct sockaddr *>(&address);
    int status = socket->handle == 0 ? -1 : peer ? getpeername(socket->handle, where, &length)
                                                 : getsockname(socket->handle, where, &length);
    char *text = nullptr;
    if (status != 0 || !KXAddressToText(where, length, false, &text)) {
        value.Clear();
        return true;
    }
    bool copied = value.CopyCString(text);
    KXCStringFree(text);
    return copied;
}

bool KXSocketLocalAddress(KXWorkValue &value, KXSocket *socket)
{
    return KXSocketAddressInto(value, socket, false);
}

bool KXSocketPeerAddress(KXWorkValue &value, KXSocket *socket)
{
    return KXSocketAddressInto(value, socket, true);
}

// Gives 0 for a closed socket or when the system can't tell.
uint16_t KXSocketLocalPort(KXSocket *socket)
{
    struct sockaddr_in address;
    socklen_t length = sizeof(address);
    if (socket->handle == 0 || getsockname(socket->handle, reinterpret_cast<struct sockaddr *>(&address), &length) != 0 ||
        address.sin_family != AF_INET)
        return 0;
    return ntohs(address.sin_port);
}

void KXSocketsListOpen(KXWorkValue &value)
{
    KXSocketsCheckTimeouts(KXTimeNow());
    value.Clear();
    // A flag and not the index decides on the separator, since the sockets at the start of the
    // table may be skipped as closing.
    bool first = true;
    for (uint16_t i = 0; i < KXsocketcount; i++) {
        if (KXsockets[i]->closing)
            continue;
        if (!first)
            value.AppendNewLine();
        first = false;
        value.AppendCString(KXsockets[i]->name);
    }
}
