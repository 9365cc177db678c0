// Throughput of the engine's sockets: 100 MB sent over a loopback TCP
// connection between two engine sockets, the receiver reading by count
// with a message for each piece, against python3 sockets doing the same in
// the same run. Read the ratio, not the times.
#include "foundation/fnd_names.h"
#include "objects/obj_deletion.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_socket.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// 104,857,600 bytes in pieces of 65,536 make exactly 1600 pieces. The total must stay a multiple
// of the piece: the writer counts whole pieces, and EngineRun accepts only an exact match.
const uint64_t kTotal = 100ull << 20;
const uint32_t kPiece = 64u << 10;

// Drives both ends from the messages they get.
class Pump : public KXObject {
public:
    const char *GetTypeName() const override { return "button"; }
    // The transfer runs entirely from these messages. "accepted" starts the first read,
    // "connected" queues the first writes, and then each "sent" or "got" asks for the next piece
    // until the total is reached.
    void HandleTimer(KXName *message, KXParameter *parameters) override
    {
        if (KXNameIsEqualTo(message, accepted, true)) {
            KXWorkValue name;
            // The first parameter is the name of the new connection's socket, which the lookup
            // turns into an index into the socket table.
            parameters->FetchValue(name);
            uint16_t index;
            std::string text(name.GetText().data, name.GetText().length);
            if (KXSocketLookup(text.c_str(), &index))
                server = KXsockets[index];
            Read();
        } else if (KXNameIsEqualTo(message, connected, true)) {
            // A few writes stay queued, as a script writing ahead would keep.
            for (int i = 0; i < 16; i++)
                Write();
        } else if (KXNameIsEqualTo(message, sent, true)) {
            // One write is queued for each one finished, so no more than the 16 started on
            // connecting are outstanding: 16 * 65,536 bytes, or 1 MiB.
            Write();
        } else if (KXNameIsEqualTo(message, got, true)) {
            KXWorkValue data;
            // The data is the second parameter of this message, hence the step to `next`.
            parameters->next->FetchValue(data);
            received += data.GetText().length;
            if (received < kTotal)
                Read();
        }
    }
    // `written` counts bytes handed to the socket, not bytes delivered. Once it reaches the total,
    // further "sent" messages do nothing and the queue drains.
    void Write()
    {
        if (written >= kTotal)
            return;
        written += kPiece;
        KXSocketWrite(piece.data(), kPiece, client, this, sent);
    }
    // Only one read is outstanding at a time, because the next is asked for when "got" arrives for
    // the last one.
    void Read()
    {
        KXWorkValue value(this, nullptr, nullptr);
        KXSocketRead(server, value, kPiece, nullptr, got);
    }

    KXName *accepted = nullptr;
    KXName *connected = nullptr;
    KXName *sent = nullptr;
    KXName *got = nullptr;
    KXSocket *client = nullptr;
    KXSocket *server = nullptr;
    std::string piece = std::string(kPiece, 'x');
    uint64_t written = 0;
    uint64_t received = 0;
};

// Binding to port 0 makes the system pick an unused port, and getsockname reads back which one.
// The probe is closed so that the engine's listener can bind the same number.
uint16_t FreePort()
{
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    bind(probe, reinterpret_cast<struct sockaddr *>(&address), sizeof(address));
    getsockname(probe, reinterpret_cast<struct sockaddr *>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// Seconds the engine takes; negative when the transfer did not finish.
double EngineRun()
{
    Pump pump;
    KXNameCreate("accepted", &pump.accepted);
    KXNameCreate("connected", &pump.connected);
    KXNameCreate("sent", &pump.sent);
    KXNameCreate("got", &pump.got);
    uint16_t port = FreePort();
    // The listener has to exist before the client opens, or there would be nothing to connect to.
    // The clock starts between the two, so connecting is part of the time, as it is in the python
    // script.
    KXSocket *listener = KXSocketListen(port, &pump, pump.accepted, false, false);
    std::string name = "127.0.0.1:" + std::to_string(port);
    auto start = std::chrono::steady_clock::now();
    pump.client = KXSocketOpen(name.c_str(), false, &pump, pump.connected, false, false, nullptr);
    if (listener == nullptr || pump.client == nullptr || !KXSocketTableAppend(listener) ||
        !KXSocketTableAppend(pump.client))
        return -1.0;
    // HandleTimer advances `received` while Wait dispatches messages. The cap on rounds ends the
    // loop if the transfer stalls.
    for (int rounds = 0; pump.received < kTotal && rounds < 10000000; rounds++)
        KXdisplay->Wait(1.0, true, true);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bool done = pump.received == kTotal;
    // The sockets were given pointers to the pump and its message names, so they are shut down
    // before the names are released and the pump goes out of scope. The time was taken earlier, so
    // teardown isn't counted.
    KXSocketsShutdown();
    KXNameRelease(pump.accepted);
    KXNameRelease(pump.connected);
    KXNameRelease(pump.sent);
    KXNameRelease(pump.got);
    return done ? seconds : -1.0;
}

// The same transfer in python3: a writer thread and a reader reading
// pieces of the same size by count.
const char kPython[] = R"(
import socket, threading, time
TOTAL = 100 << 20
PIECE = 64 << 10
server = socket.socket(); server.bind(("127.0.0.1", 0)); server.listen(1)
port = server.getsockname()[1]
def write():
    c = socket.create_connection(("127.0.0.1", port))
    piece = b"x" * PIECE
    for _ in range(TOTAL // PIECE):
        c.sendall(piece)
    c.close()
start = time.perf_counter()
t = threading.Thread(target=write); t.start()
conn, _ = server.accept()
received = 0
buffer = bytearray(PIECE)
while received < TOTAL:
    view = memoryview(buffer); got = 0
    while got < PIECE:
        n = conn.recv_into(view[got:], PIECE - got)
        if n == 0: break
        got += n
    if got < PIECE: break
    received += got
t.join()
print(time.perf_counter() - start if received == TOTAL else -1)
)";

double PythonRun()
{
    // The script is passed to the shell inside single quotes, so its text must not contain a
    // single quote.
    FILE *pipe = popen(("python3 -c '" + std::string(kPython) + "'").c_str(), "r");
    if (pipe == nullptr)
        return -1.0;
    double seconds = -1.0;
    // No number is read when python3 is absent or stops with an error. That ends up as -1, the
    // value the script prints for a short transfer.
    if (std::fscanf(pipe, "%lf", &seconds) != 1)
        seconds = -1.0;
    pclose(pipe);
    return seconds;
}

}  // namespace

int main()
{
    // The checks short-circuit, so each table is set up only if those before it succeeded. The end
    // of main tears them down in reverse order.
    if (!KXNameTableInitialize() || !KXNamesInitialize() || !KXErrorListsCreate() || !KXResultVariablesCreate() ||
        !KXDeletionPoolInitialize())
        return 1;
    KXdisplay = new KXDisplay;
    for (int run = 0; run < 5; run++) {
        double engine = EngineRun();
        double python = PythonRun();
        if (engine < 0 || python < 0) {
            std::printf("run %d: a transfer did not finish (engine %.3f, python %.3f)\n", run, engine, python);
            return 1;
        }
        // The rate divides 100 by the seconds, so 0.05 s prints as 2000 MB/s. A last figure below
        // 1 means the engine took less time than python3.
        std::printf("run %d: engine %.3f s (%.0f MB/s), python3 %.3f s (%.0f MB/s), engine/python time %.2f\n", run,
                    engine, 100.0 / engine, python, 100.0 / python, engine / python);
    }
    delete KXdisplay;
    KXdisplay = nullptr;
    KXDeletionPoolFinalize();
    KXResultVariablesDestroy();
    KXErrorListsDestroy();
    KXNamesFinalize();
    KXNameTableFinalize();
    return 0;
}
