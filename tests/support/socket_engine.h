// Test-side set-up for the network services: the engine pieces messages
// need, a display whose wait runs the sockets and the notification queue,
// targets that record the messages delivered to them, waiting on those
// messages (never on the clock), and plain POSIX peers on the loopback.
#ifndef KX_TESTS_SUPPORT_SOCKET_ENGINE_H
#define KX_TESTS_SUPPORT_SOCKET_ENGINE_H

#include "foundation/fnd_names.h"
#include "objects/obj_object.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"
#include "services/svc_socket.h"

#include "tests/support/script_runtime.h"

#include <arpa/inet.h>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kxtest {

// One delivered message: its name and parameters.
struct Delivered {
    std::string name;
    std::vector<std::string> parameters;
};

// An object that records every message the display delivers to it.
class RecordingTarget : public KXObject {
public:
    const char *GetTypeName() const override { return "button"; }
    void HandleTimer(KXName *message, KXParameter *parameters) override
    {
        Delivered entry;
        entry.name = KXNameGetCString(message);
        for (KXParameter *p = parameters; p != nullptr; p = p->next) {
            KXWorkValue value;
            p->FetchValue(value);
            KXStringRef text = value.GetText();
            entry.parameters.emplace_back(text.data != nullptr ? text.data : "", text.length);
        }
        delivered.push_back(entry);
    }
    // The first delivered message of that name, or null.
    const Delivered *Find(const std::string &name) const
    {
        for (const Delivered &entry : delivered)
            if (entry.name == name)
                return &entry;
        return nullptr;
    }
    size_t Count(const std::string &name) const
    {
        size_t count = 0;
        for (const Delivered &entry : delivered)
            count += entry.name == name ? 1 : 0;
        return count;
    }
    std::vector<Delivered> delivered;
};

class SocketEngineTest : public ::testing::Test, protected NameMaker {
protected:
    void SetUp() override
    {
        KXVariable *log = nullptr;
        ASSERT_NO_FATAL_FAILURE(ScriptRuntimeStart(&log));
        display = new KXDisplay;
        KXdisplay = display;
        a = new RecordingTarget;
        b = new RecordingTarget;
        KXsockettimeout = 10.0;
    }
    void TearDown() override
    {
        KXSocketsShutdown();
        delete a;
        delete b;
        ReleaseNames();
        delete display;
        KXdisplay = nullptr;
        KXsockettimeout = 10.0;
        ScriptRuntimeStop();
    }

    // Runs the engine's wait until the condition holds; each round returns
    // as soon as anything happens. False when it never did.
    bool WaitFor(const std::function<bool()> &condition, int rounds = 200)
    {
        for (int i = 0; i < rounds; i++) {
            if (condition())
                return true;
            display->Wait(0.5, true, true);
        }
        return condition();
    }
    static std::string Result()
    {
        KXStringRef text = KXresult->value.GetText();
        return std::string(text.data != nullptr ? text.data : "", text.length);
    }
    // A socket of the table by name, or null.
    static KXSocket *Socket(const std::string &name)
    {
        uint16_t index;
        return KXSocketLookup(name.c_str(), &index) ? KXsockets[index] : nullptr;
    }

    KXDisplay *display = nullptr;
    RecordingTarget *a = nullptr;
    RecordingTarget *b = nullptr;
};

// A port of the loopback that was free a moment ago.
inline uint16_t FreePort(int type = SOCK_STREAM)
{
    int probe = socket(AF_INET, type, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (probe < 0 || bind(probe, reinterpret_cast<struct sockaddr *>(&address), sizeof(address)) != 0 ||
        getsockname(probe, reinterpret_cast<struct sockaddr *>(&address), &length) != 0) {
        if (probe >= 0)
            close(probe);
        return 0;
    }
    close(probe);
    return ntohs(address.sin_port);
}

// A plain socket bound to the loopback (port 0: any); -1 on failure. A
// stream socket listens.
inline int RawBound(int type, uint16_t *port)
{
    int handle = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(*port);
    socklen_t length = sizeof(address);
    if (handle < 0 || bind(handle, reinterpret_cast<struct sockaddr *>(&address), sizeof(address)) != 0 ||
        (type == SOCK_STREAM && listen(handle, 4) != 0) ||
        getsockname(handle, reinterpret_cast<struct sockaddr *>(&address), &length) != 0) {
        if (handle >= 0)
            close(handle);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return handle;
}

// Waits up to 10 s for a descriptor to become readable.
inline bool RawReadable(int handle)
{
    struct pollfd entry = {handle, POLLIN, 0};
    return poll(&entry, 1, 10000) == 1;
}

// Sends every byte on a plain stream socket.
inline bool RawSendAll(int handle, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t sent = send(handle, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += size_t(sent);
    }
    return true;
}

// Reads a plain stream socket until the peer closes (or 10 s pass without
// data); everything read.
inline std::string RawReadToEnd(int handle)
{
    std::string all;
    char buffer[65536];
    while (RawReadable(handle)) {
        ssize_t got = recv(handle, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        all.append(buffer, size_t(got));
    }
    return all;
}

}  // namespace kxtest

#endif
