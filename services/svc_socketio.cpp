// Reading and writing on script sockets: the pending requests, taking in
// what the network delivers, completing reads by count or delimiter,
// sending pending writes, and the waiting read and write commands.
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
#include "services/svc_result.h"
#include "services/svc_security.h"
#include "services/svc_system.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <openssl/ssl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// The engine's error numbers that mean "try again later".
static const int kKXWouldBlock = EAGAIN;
static const int kKXCertificateLookup = 4;

// Most bytes one secure read takes.
static const uint32_t kKXSecureReadSize = 65536;

// Most bytes a count read reserves ahead of the data.
static const uint32_t kKXReadReserveLimit = 16u << 20;

static void KXSocketErrorNumber(KXSocket *socket, const char *format, int number)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, number);
    socket->SetError(text);
}

// Queues a message with texts to an object.
static void KXSocketPost(KXObject *target, KXName *message, const KXStringRef *texts, int count)
{
    if (target == nullptr || message == nullptr || KXdisplay == nullptr)
        return;
    KXParameter *parameters = KXParametersFromTexts(texts, count);
    if (parameters != nullptr)
        KXdisplay->AddPendingMessage(target, message, KXTimeNow(), parameters);
}

// ---- the primitives ------------------------------------------------------------------------

// One SSL read or write. Each direction first clears its own waiting flag;
// a due handshake runs first, and the call then answers "try again". The
// direction that needs the other one first (a write waiting for the peer to
// speak, a read that must write) holds the other back until it is done.
long KXSocket::SSLTransfer(char *buffer, uint32_t length, bool writing)
{
    const uint16_t own = writing ? kKXSSLWriteWaits : kKXSSLReadWaits;
    const uint16_t other = writing ? kKXSSLReadWaits : kKXSSLWriteWaits;
    ssl_flags &= ~own;
    // The handshake waits for a connection to speak on: a socket whose name
    // still resolves has none yet.
    if ((ssl_flags & kKXSSLHandshakeDue) != 0 && resolution == kKXSocketResolving) {
        KXErrnoSet(kKXWouldBlock);
        return -1;
    }
    if ((ssl_flags & kKXSSLHandshakeDue) != 0) {
        if (SSLConnect())
            KXErrnoSet(kKXWouldBlock);
        else if (writing || KXErrnoGet() == 0)
            KXErrnoSet(writing ? 32 : SSL_ERROR_SSL);
        return -1;
    }
    if ((ssl_flags & other) != 0) {
        KXErrnoSet(kKXWouldBlock);
        return -1;
    }
    if (ssl == nullptr)
        return 0;
    // Nothing passes before a handshake that ended well, checks and all: one
    // that failed is never finished by a later read or write.
    if ((ssl_flags & kKXSSLHandshakeDone) == 0) {
        KXErrnoSet(writing ? 32 : SSL_ERROR_SSL);
        return -1;
    }
    ssl_flags &= ~(kKXSSLWantsRead | kKXSSLWantsWrite);
    // Errors left from earlier calls must not be taken for this call's.
    KXsecurity.ERR_clear_error();
    int size = int(length > INT32_MAX ? INT32_MAX : length);
    int result = writing ? KXsecurity.SSL_write(ssl, buffer, size) : KXsecurity.SSL_read(ssl, buffer, size);
    if (result > 0)
        return result;
    int code = KXsecurity.SSL_get_error(ssl, result);
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
        // A read with nothing to read yet, or a write waiting for room,
        // simply waits for its own event.
        int crossed = writing ? SSL_ERROR_WANT_READ : SSL_ERROR_WANT_WRITE;
        if (code == crossed)
            ssl_flags |= own | (writing ? kKXSSLWantsRead : kKXSSLWantsWrite);
        UpdateEvents();
        KXErrnoSet(kKXWouldBlock);
        return -1;
    }
    // The peer's close_notify is an orderly end, not an error.
    if (!writing && code == SSL_ERROR_ZERO_RETURN) {
        KXErrnoSet(0);
        return 0;
    }
    KXErrnoSet(writing ? 32 : code);
    return -1;
}

long KXSocket::Send(const char *bytes, uint32_t length, bool through_ssl)
{
    if (through_ssl)
        return SSLTransfer(const_cast<char *>(bytes), length, true);
    ssize_t sent = send(handle, bytes, length, MSG_NOSIGNAL);
    if (sent < 0)
        KXErrnoSet(errno);
    return long(sent);
}

long KXSocket::Receive(char *buffer, uint32_t size, bool through_ssl)
{
    if (through_ssl)
        return SSLTransfer(buffer, size, false);
    ssize_t received_now = recv(handle, buffer, size, 0);
    if (received_now < 0)
        KXErrnoSet(errno);
    return long(received_now);
}

// ---- reading ------------------------------------------------------------------------------

// A datagram: the message of the socket hears it; a listening socket keeps
// a peer socket for each sender, up to its limit.
static void KXSocketReadDatagram(KXSocket *socket)
{
    int waiting_bytes = 0;
    if (ioctl(socket->handle, FIONREAD, &waiting_bytes) != 0 || waiting_bytes < 0)
        waiting_bytes = 0;
    uint32_t size = uint32_t(waiting_bytes) + 1;
    char *bytes = new (std::nothrow) char[size];
    if (bytes == nullptr) {
        socket->SetError("Out of memory");
        socket->NotifyClosed();
        return;
    }
    struct sockaddr_in peer;
    socklen_t length = sizeof(peer);
    ssize_t got = recvfrom(socket->handle, bytes, size, 0, reinterpret_cast<struct sockaddr *>(&peer), &length);
    if (got < 0) {
        int number = errno;
        delete[] bytes;
        if (number == EAGAIN || number == EWOULDBLOCK)
            return;
        KXErrnoSet(number);
        KXSocketErrorNumber(socket, "Error %d on socket", number);
        socket->NotifyClosed();
        return;
    }
    if (socket->message != nullptr) {
        char address[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &peer.sin_addr, address, sizeof(address)) == nullptr)
            std::strcpy(address, "0.0.0.0");
        char peer_name[64];
        std::snprintf(peer_name, sizeof(peer_name), "%s:%d", address, int(ntohs(peer.sin_port)));
        if (socket->listening)
            KXSocketDatagramPeer(socket, peer_name);
        KXStringRef texts[3];
        texts[0].SetCString(peer_name);
        texts[1] = KXStringRef(bytes, uint32_t(got));
        texts[2].SetCString(socket->name);
        KXSocketPost(socket->target, socket->message, texts, 3);
    }
    delete[] bytes;
    socket->check_reads = 0;
    socket->activity = 1;
}

void KXSocket::ReadAvailable()
{
    if (datagram && handle != 0) {
        KXSocketReadDatagram(this);
        return;
    }
    if (listening && handle != 0) {
        Accept();
        activity = 1;
        return;
    }
    if (handle != 0) {
        uint32_t size = kKXSecureReadSize;
        if (!secure) {
            int waiting_bytes = 0;
            if (ioctl(handle, FIONREAD, &waiting_bytes) != 0 || waiting_bytes <= 0)
                waiting_bytes = 1;
            size = uint32_t(waiting_bytes);
        }
        if (!BufferReserve(size)) {
            SetError("Out of memory");
            NotifyClosed();
            return;
        }
        KXErrnoSet(0);
        long got = Receive(received + received_start + received_length, size, secure != 0);
        if (got > 0) {
            received_length += uint32_t(got);
            if (reads != nullptr)
                reads->deadline = KXTimeNow() + KXsockettimeout;
        } else {
            int number = KXErrnoGet();
            bool later = check_reads || number == kKXWouldBlock || number == EWOULDBLOCK || number == ENOTCONN ||
                         number == kKXCertificateLookup;
            if (!later) {
                if (!secure && got < 0) {
                    KXSocketErrorNumber(this, "Error %d reading socket", number);
                    NotifyClosed();
                    return;
                }
                if (secure && number != 0) {
                    char *text = SSLErrorText();
                    if (text != nullptr)
                        SetError(text);
                    KXCStringFree(text);
                    NotifyClosed();
                    return;
                }
                // The peer has closed in order: the reads waiting for more
                // complete with what there is, and "socketClosed" follows
                // once nothing is left buffered.
                bool buffered = received_length != 0;
                Close();
                CompleteReads();
                if (!buffered)
                    NotifyClosed();
                activity = 1;
                return;
            }
        }
    }
    check_reads = 0;
    CompleteReads();
}

bool KXSocket::CheckRead(uint32_t *size, bool *eof)
{
    KXSocketReadRequest *request = reads;
    *eof = false;
    if (request == nullptr)
        return false;
    bool closed = handle == 0 && error == nullptr;
    const char *delimiter = request->delimiter;
    if (delimiter != nullptr && delimiter[0] == '\0') {
        *size = received_length;
        *eof = handle == 0;
        return true;
    }
    if (delimiter != nullptr && delimiter[0] != 4) {
        // A read "for 3 lines" waits for the third delimiter; "until" and
        // a count of 0 or 1 for the first.
        size_t length = std::strlen(delimiter);
        uint32_t wanted = request->size > 1 ? request->size : 1;
        const char *end = Buffered();
        uint32_t found = 0;
        while (found < wanted) {
            size_t left = received_length - size_t(end - Buffered());
            const void *match = left >= length ? memmem(end, left, delimiter, length) : nullptr;
            if (match == nullptr)
                break;
            end = static_cast<const char *>(match) + length;
            found++;
        }
        if (found == wanted) {
            *size = uint32_t(end - Buffered());
            return true;
        }
    }
    if (delimiter != nullptr) {
        if (!closed)
            return false;
        *size = received_length;
        *eof = true;
        return true;
    }
    uint32_t count = request->size;
    if (count > 0 && received_length >= count) {
        *size = count;
        return true;
    }
    if (count == 0) {
        if (received_length == 0)
            return false;
        *size = received_length;
        *eof = handle == 0;
        return true;
    }
    if (!closed)
        return false;
    *size = received_length;
    *eof = true;
    return true;
}

// How many bytes a completed read delivers: for a read until a single line
// feed, a carriage return at the end of the bytes goes.
static uint32_t KXReadLength(const char *delimiter, const char *bytes, uint32_t size)
{
    if (delimiter != nullptr && std::strcmp(delimiter, "\n") == 0 && size > 0 && bytes[size - 1] == '\r')
        return size - 1;
    return size;
}

void KXSocket::CompleteReads()
{
    if (waiting)
        return;
    uint32_t size;
    bool eof;
    while (reads != nullptr && CheckRead(&size, &eof)) {
        KXSocketReadRequest *request = reads;
        KXStringRef texts[2];
        texts[0].SetCString(name);
        texts[1] = KXStringRef(Buffered(), KXReadLength(request->delimiter, Buffered(), size));
        KXSocketPost(request->target, request->message, texts, 2);
        BufferDrop(size);
        delete request->RemoveFrom(&reads);
        // The read that empties a closed socket's buffer is the last news
        // before the close; reads completing empty after it add nothing.
        if (size != 0 && received_length == 0 && handle == 0)
            PostToTarget(KXnamesocketclosed);
        activity = 1;
    }
}

// ---- writing -------------------------------------------------------------------------------

void KXSocket::ProcessWrites()
{
    if (!connected) {
        if (message != nullptr) {
            PostToTarget(message);
            KXNameRelease(message);
            message = nullptr;
        }
        connected = 1;
    }
    while (writes != nullptr) {
        KXSocketWriteRequest *request = writes;
        long sent_now = request->sent < request->length
                            ? Send(request->data + request->sent, request->length - request->sent, request->secure)
                            : 0;
        if (sent_now < 0) {
            int number = KXErrnoGet();
            if (number == kKXWouldBlock || number == EWOULDBLOCK || number == ENOTCONN)
                break;
            if (request->secure) {
                char *text = SSLErrorText();
                SetError(text != nullptr ? text : "Error 32 on socket");
                KXCStringFree(text);
            } else {
                KXSocketErrorNumber(this, "Error %d on socket", number);
            }
            NotifyClosed();
            break;
        }
        request->sent += uint32_t(sent_now);
        request->deadline = KXTimeNow() + KXsockettimeout;
        if (request->sent < request->length || request->message == nullptr)
            break;
        writes->RemoveFrom(&writes);
        KXObject *saved = target;
        target = request->target;
        PostToTarget(request->message);
        target = saved;
        activity = 1;
        delete request;
    }
    if (closing && writes == nullptr && handle != 0) {
        uint8_t was = waiting;
        waiting = 1;
        NotifyClosed();
        waiting = was;
    }
}

// ---- the waiting commands ---------------------------------------------------------------------

// Waits once more for the socket; false when the wait was interrupted.
static bool KXSocketWaitRound(double seconds)
{
    // Audio being played is serviced here once audio playback exists.
    return !KXdisplay->Wait(seconds, true, true);
}

// Ends a waiting command: its request leaves the socket (closing may have
// taken it off already), the socket is no longer waited on, and the
// outcome becomes the result (empty on success).
template <typename Request>
static void KXSocketWaitEnd(KXSocket *socket, Request *request, Request **list, const std::string &outcome)
{
    if (!request->removed)
        request->RemoveFrom(list);
    delete request;
    socket->waiting = 0;
    socket->UpdateEvents();
    if (outcome.empty())
        KXServicesResultClear();
    else
        KXServicesResultSetCopy(outcome);
}

void KXSocketRead(KXSocket *socket, KXWorkValue &value, uint32_t count, const char *delimiter, KXName *message)
{
    KXObject *object = value.object;
    value.Clear();
    if (socket->datagram) {
        socket->target = object;
        KXName *previous = socket->message;
        socket->message = message != nullptr ? KXNameRetain(message) : nullptr;
        if (previous != nullptr)
            KXNameRelease(previous);
        return;
    }
    if (socket->listening) {
        KXServicesResultSet("can't read from this socket");
        return;
    }
    KXSocketReadRequest *request = new (std::nothrow) KXSocketReadRequest;
    if (request == nullptr || (delimiter != nullptr && !KXCStringClone(delimiter, &request->delimiter))) {
        delete request;
        KXServicesResultSet("Out of memory");
        return;
    }
    request->size = count;
    request->deadline = KXTimeNow() + KXsockettimeout;
    request->target = object;
    request->held = message == nullptr;
    if (message != nullptr)
        request->message = KXNameRetain(message);
    request->AppendTo(&socket->reads);
    socket->UpdateEvents();
    if (delimiter == nullptr && count != 0)
        socket->BufferReserve(count < kKXReadReserveLimit ? count : kKXReadReserveLimit);
    if (message != nullptr) {
        // The socket's buffer is looked at on the next round of the wait.
        socket->check_reads = 1;
        KXNotifyWakeMain();
        socket->CompleteReads();
        KXServicesResultClear();
        return;
    }
    socket->waiting = 1;
    socket->ReadAvailable();
    std::string outcome;
    bool eof = false;
    for (;;) {
        if (!KXSocketWaitRound(0.0)) {
            outcome = "interrupted";
            break;
        }
        uint32_t size;
        if (socket->reads == request && socket->CheckRead(&size, &eof)) {
            value.CopyText(socket->Buffered(), KXReadLength(delimiter, socket->Buffered(), size));
            socket->BufferDrop(size);
            if (eof)
                outcome = "eof";
            break;
        }
        if (socket->error != nullptr) {
            outcome = socket->error;
            break;
        }
        if (socket->handle == 0) {
            outcome = "eof";
            break;
        }
        if (request->deadline < KXTimeNow()) {
            outcome = "timeout";
            break;
        }
        if (!KXSocketWaitRound(0.25)) {
            outcome = "interrupted";
            break;
        }
    }
    KXSocketWaitEnd(socket, request, &socket->reads, outcome);
}

// The address and port of a datagram peer's name ("address:port").
static bool KXDatagramPeerAddress(const char *name, struct sockaddr_in *address)
{
    std::string text = name;
    size_t colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    std::memset(address, 0, sizeof(*address));
    address->sin_family = AF_INET;
    address->sin_port = htons(uint16_t(std::atoi(text.c_str() + colon + 1)));
    return inet_pton(AF_INET, text.substr(0, colon).c_str(), &address->sin_addr) == 1;
}

// A datagram write goes out at once.
static void KXSocketWriteDatagram(const char *data, uint32_t length, KXSocket *socket, KXObject *target,
                                  KXName *message)
{
    int broadcast = KXallowdatagrambroadcasts ? 1 : 0;
    setsockopt(socket->handle, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof(broadcast));
    ssize_t sent = -1;
    struct sockaddr_in peer;
    if (socket->handle == 0)
        sent = -1;
    else if (socket->shared)
        sent = KXDatagramPeerAddress(socket->name, &peer)
                   ? sendto(socket->handle, data, length, MSG_NOSIGNAL, reinterpret_cast<struct sockaddr *>(&peer),
                            sizeof(peer))
                   : -1;
    else
        sent = send(socket->handle, data, length, MSG_NOSIGNAL);
    if (sent < 0) {
        KXErrnoSet(errno);
        KXServicesResultSet("error sending datagram");
        return;
    }
    if (message != nullptr) {
        KXStringRef text;
        text.SetCString(socket->name);
        KXSocketPost(target, message, &text, 1);
    }
}

void KXSocketWrite(const char *data, uint32_t length, KXSocket *socket, KXObject *target, KXName *message)
{
    if (socket->datagram) {
        KXSocketWriteDatagram(data, length, socket, target, message);
        return;
    }
    KXSocketWriteRequest *request = new (std::nothrow) KXSocketWriteRequest;
    if (request == nullptr) {
        KXServicesResultSet("Out of memory");
        return;
    }
    if (message != nullptr) {
        request->owned = new (std::nothrow) char[length > 0 ? length : 1];
        if (request->owned == nullptr) {
            delete request;
            KXServicesResultSet("Out of memory");
            return;
        }
        std::memcpy(request->owned, data, length);
        request->data = request->owned;
        request->message = KXNameRetain(message);
    } else {
        request->data = data;
    }
    request->length = length;
    request->target = target;
    request->held = message == nullptr;
    request->secure = socket->secure != 0;
    request->deadline = KXTimeNow() + KXsockettimeout;
    request->AppendTo(&socket->writes);
    socket->UpdateEvents();
    if (message != nullptr) {
        if (socket->connected)
            socket->ProcessWrites();
        socket->UpdateEvents();
        return;
    }
    socket->waiting = 1;
    if (socket->connected && socket->handle != 0)
        socket->ProcessWrites();
    std::string outcome;
    for (;;) {
        if (socket->error != nullptr) {
            outcome = socket->error;
            break;
        }
        if (socket->handle == 0) {
            outcome = "socket closed";
            break;
        }
        if (request->deadline < KXTimeNow()) {
            outcome = "timeout";
            break;
        }
        if (socket->writes == request && request->sent == request->length)
            break;
        socket->UpdateEvents();
        if (!KXSocketWaitRound(0.25)) {
            outcome = "interrupted";
            break;
        }
    }
    KXSocketWaitEnd(socket, request, &socket->writes, outcome);
}
