// Script sockets: the socket record, the table of open sockets, opening,
// listening, accepting and connecting, the network events, reading and
// writing, closing, time-outs and the messages scripts get about a socket
// ("socketError", "socketClosed", "socketTimeout" and the connection,
// accept, read and write messages they name).
//
// Sockets are non-blocking. The display's wait sleeps in one poll over the
// notification queue's wake-up and every socket descriptor
// (KXSocketsWaitAndPoll); what the poll reports is handled there, on the
// main thread, and turns into pending messages for the scripts. Nothing
// else touches a socket.
#ifndef KX_SERVICES_SOCKET_H
#define KX_SERVICES_SOCKET_H

#include "foundation/fnd_listnode.h"

#include <cstdint>
#include <netinet/in.h>

class KXObject;
class KXWorkValue;
struct KXName;
struct ssl_st;
struct ssl_ctx_st;

// A pending read: a byte count (delimiter null) or a delimiter.
class KXSocketReadRequest : public KXListNode {
public:
    ~KXSocketReadRequest() override;

    uint32_t size = 0;          // bytes wanted, or with a delimiter how many
    char *delimiter = nullptr;  // owned
    double deadline = 0.0;      // pushed forward whenever data arrives
    KXObject *target = nullptr;
    KXName *message = nullptr;  // retained; null for a waiting read
    // A waiting command owns the request: closing only takes it off the
    // socket's list and marks it removed.
    bool held = false;
    bool removed = false;
};

// A pending write of a stream socket.
class KXSocketWriteRequest : public KXListNode {
public:
    ~KXSocketWriteRequest() override;

    KXName *message = nullptr;  // retained; null for a waiting write
    KXObject *target = nullptr;
    const char *data = nullptr; // owned when a message is given
    char *owned = nullptr;
    uint32_t length = 0;
    uint32_t sent = 0;
    double deadline = 0.0;      // renewed after every partial send
    bool secure = false;
    bool held = false;          // as for reads
    bool removed = false;
};

// Resolution states of a socket opened with a message.
enum : uint32_t {
    kKXSocketResolveNone = 0,
    kKXSocketResolving = 1,
    kKXSocketConnecting = 2,
    kKXSocketResolvedAfterClose = 3,
    kKXSocketResolveFailed = 4,
};

// SSL flag bits.
enum : uint16_t {
    kKXSSLHandshakeDone = 2,
    kKXSSLHandshakeDue = 4,
    kKXSSLReadWaits = 8,
    kKXSSLWriteWaits = 16,
    // What SSL last asked the network for, while it waits.
    kKXSSLWantsRead = 32,
    kKXSSLWantsWrite = 64,
};

class KXSocket {
public:
    KXSocket();
    ~KXSocket();

    // The script asked for the close: pending reads are cancelled, and the
    // handle closes at once unless writes are pending (they are sent first).
    void RequestClose();
    // Switches a connection to SSL: a handshake becomes due.
    void RequestSecure(bool verify, const char *host);

    bool Connect(const struct sockaddr_in &address);
    // Takes a connection waiting on a listening stream socket.
    void Accept();
    // Closes the handle (SSL first) and drops pending writes.
    void Close();
    // Closes and tells the target: "socketError" with the error text, or
    // "socketClosed" once no received data is left; nothing while waiting.
    void NotifyClosed();
    // Chooses the poll interest from the socket's state.
    void UpdateEvents();
    void SelectEvents(bool read, bool write);

    // Takes in what arrived.
    void ReadAvailable();
    // Whether the head read can complete now: its size, and whether the
    // result must become "eof".
    bool CheckRead(uint32_t *size, bool *eof);
    void CompleteReads();
    void ProcessWrites();
    void CancelReads();
    // The primitives, through SSL when the socket is secure: bytes moved,
    // 0 for an orderly end, -1 with the engine's error number set.
    long Send(const char *bytes, uint32_t length, bool secure);
    long Receive(char *buffer, uint32_t size, bool secure);
    // One read or write through SSL.
    long SSLTransfer(char *buffer, uint32_t length, bool writing);

    // SSL (the security layer): prepare the context, run the client
    // handshake, end SSL when closing, the last failure's text.
    bool SSLPrepare();
    bool SSLConnect();
    void SSLShutdown();
    // A new text (KXCStringFree) or null.
    char *SSLErrorText();

    // The error text (copied).
    void SetError(const char *text);
    // Queues a message to the socket's target with its name.
    void PostToTarget(KXName *message);
    // The received bytes not yet delivered.
    const char *Buffered() const { return received + received_start; }
    uint32_t BufferedLength() const { return received_length; }
    // Drops n delivered bytes from the front of the buffer.
    void BufferDrop(uint32_t n);
    // Room for n more bytes; false when memory runs out.
    bool BufferReserve(uint32_t n);

    char *name = nullptr;
    uint8_t closing = 0;
    uint8_t waiting = 0;
    uint8_t datagram = 0;
    uint8_t listening = 0;
    uint8_t check_reads = 0;
    uint8_t activity = 0;
    uint8_t connected = 0;
    uint8_t shared = 0;
    uint32_t resolution = kKXSocketResolveNone;
    KXObject *target = nullptr;
    KXName *message = nullptr;
    KXSocketReadRequest *reads = nullptr;
    KXSocketWriteRequest *writes = nullptr;
    char *received = nullptr;
    uint32_t received_start = 0;
    uint32_t received_length = 0;
    uint32_t received_capacity = 0;
    char *error = nullptr;
    double deadline = 0.0;
    int handle = 0;               // 0 once closed
    char *verify_host = nullptr;
    uint16_t ssl_flags = 0;
    uint8_t verify = 0;
    uint8_t secure = 0;
    struct ssl_st *ssl = nullptr;
    struct ssl_ctx_st *ssl_context = nullptr;
    // The poll interest chosen by SelectEvents.
    short events = 0;
    // Where a socket opened with a message connects once its name resolves,
    // and the number that tells sockets apart while that runs.
    struct sockaddr_in remote = {};
    uint64_t serial = 0;
    // A datagram peer: the listener whose handle it shares, when it last
    // heard from the peer, and how many peers a listener keeps.
    KXSocket *listener = nullptr;
    double heard = 0.0;
    uint32_t peer_count = 0;

    KXSocket(const KXSocket &) = delete;
    KXSocket &operator=(const KXSocket &) = delete;
};

// The table of open sockets; the count is the runtime's KXsocketcount.
extern KXSocket **KXsockets;

// Settings (global properties): the time-out in seconds (10 by default),
// the address outgoing connections bind to (none), whether datagrams may be
// broadcast, and the trusted certificates (lines of files or folders;
// empty: the system's trusted store).
extern double KXsockettimeout;
extern char *KXdefaultnetworkinterface;
extern bool KXallowdatagrambroadcasts;
extern char *KXsslcertificates;

// Most peer sockets a listening datagram socket keeps, and how long a peer
// stays after it was last heard from.
const uint32_t kKXDatagramPeerLimit = 256;
const double kKXDatagramPeerLifetime = 300.0;

// Once per process: the layer's start-up (broken pipes become errors, not
// signals). False with "can't find a usable winsock.dll" when it fails.
bool KXSocketsStartup();

// Opens a connection or a datagram socket by name. Without a message the
// name resolves and the connection starts before it returns; with one, the
// name resolves in the background and the message follows the connection.
// Null with the reason in the result.
KXSocket *KXSocketOpen(const char *name, bool datagram, KXObject *target, KXName *message, bool secure,
                       bool verify, const char *host);
// A listening socket on every address of the port (0: one the system
// picks), named by that port. Null with the reason in
// the result.
KXSocket *KXSocketListen(uint16_t port, KXObject *target, KXName *message, bool datagram, bool secure);
// The peer socket of a listening datagram socket for a sender's name, made
// when there is none and the listener keeps fewer than its limit.
void KXSocketDatagramPeer(KXSocket *listener, const char *peer_name);
// Appends a socket to the table; false when it is full or memory runs out.
bool KXSocketTableAppend(KXSocket *socket);
// Runs the time-out sweep, then finds the first socket of that exact name.
bool KXSocketLookup(const char *name, uint16_t *index);
// Handles socket time-outs and removes dead sockets; answers when the
// next read or write deadline falls, at most now + 60 s.
double KXSocketsCheckTimeouts(double now);
// An object is being deleted: its sockets close without telling it, and
// requests that would tell it are dropped.
void KXSocketsCloseForObject(KXObject *object);
// The display's sleep: up to `seconds` on the wake-up and the sockets,
// then the socket events. True when anything happened.
bool KXSocketsWaitAndPoll(double seconds);
// At shutdown: every socket is destroyed.
void KXSocketsShutdown();

// Reads from a socket into the value (see the read command): without a
// message waits and leaves the data in the value with the outcome in the
// result; with one, the message follows with (socket name, data). A
// datagram socket only records the value's object and the message.
void KXSocketRead(KXSocket *socket, KXWorkValue &value, uint32_t count, const char *delimiter, KXName *message);
// Writes to a socket (see the write command); without a message waits for
// the bytes to be sent.
void KXSocketWrite(const char *data, uint32_t length, KXSocket *socket, KXObject *target, KXName *message);

// The local and peer address of a socket as numeric text; false when
// memory runs out.
bool KXSocketLocalAddress(KXWorkValue &value, KXSocket *socket);
bool KXSocketPeerAddress(KXWorkValue &value, KXSocket *socket);
// The local port of a socket; 0 when it has none.
uint16_t KXSocketLocalPort(KXSocket *socket);
// The names of the sockets not being closed, one per line.
void KXSocketsListOpen(KXWorkValue &value);

#endif
