/*
 * Runs the engine's secure sockets against a real TLS server in the same process. Each test sets
 * the trusted certificates, starts a TlsPeer on its own thread, opens a socket to its port and
 * waits for the messages that report an answer, an error or a close. The trust setting is a
 * global, so it has to be in place before a socket is opened and is cleared after each test. The
 * peer serves one connection and then ends, so a test that connects again makes a new peer. What
 * the peer recorded is read after joining its thread.
 */
#include "services/svc_security.h"
#include "services/svc_socket.h"

#include "foundation/fnd_memory.h"

#include "tests/support/scratch_folder.h"
#include "tests/support/socket_engine.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using kxtest::RawBound;
using kxtest::RawReadable;

// A TLS server on the loopback, run by the test with the library linked
// into it: it accepts one connection, reads a line and answers "pong".
class TlsPeer {
public:
    TlsPeer(const std::string &certificate, const std::string &key)
    {
        // When binding fails no thread is started and the listener stays negative, which tests
        // check before connecting.
        listener = RawBound(SOCK_STREAM, &port);
        if (listener < 0)
            return;
        // The paths are captured by value: callers pass temporaries that are gone while the thread
        // still runs.
        thread = std::thread([this, certificate, key] { Serve(certificate, key); });
    }
    ~TlsPeer()
    {
        // Serve uses the listener until it returns, so the thread is joined before the descriptor
        // is closed. Destroying a std::thread that is still joinable would also terminate the
        // process.
        if (thread.joinable())
            thread.join();
        if (listener >= 0)
            close(listener);
    }
    void Join()
    {
        // After one join the thread is no longer joinable, so the destructor's own check skips a
        // second join.
        if (thread.joinable())
            thread.join();
    }

    uint16_t port = 0;
    int listener = -1;
    // The serving thread writes this and the received text without a lock, so a test reads them
    // after Join.
    bool handshake = false;
    std::string received;

private:
    void Serve(const std::string &certificate, const std::string &key)
    {
        // accept could block with no client coming, and the destructor's join with it, so it is
        // reached only once the listener is reported readable.
        if (!RawReadable(listener))
            return;
        int connection = accept(listener, nullptr, nullptr);
        if (connection < 0)
            return;
        // A client that stops speaking fails the handshake or the read
        // within the bound instead of holding the test.
        struct timeval bound = {10, 0};
        // Set before the handshake so that SSL_accept's own reads and writes are bounded too. The
        // ten seconds apply to each wait on the socket, not to the whole exchange.
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof(bound));
        setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
        SSL_CTX *context = SSL_CTX_new(TLS_server_method());
        SSL *ssl = nullptr;
        // If the certificate or key cannot be loaded, ssl stays null and handshake false; the
        // connection is then just closed, and the client sees it end.
        if (context != nullptr && SSL_CTX_use_certificate_file(context, certificate.c_str(), SSL_FILETYPE_PEM) == 1 &&
            SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) == 1) {
            ssl = SSL_new(context);
            SSL_set_fd(ssl, connection);
            handshake = SSL_accept(ssl) == 1;
        }
        if (handshake) {
            char buffer[256];
            // One line may arrive in several records, so pieces are appended until a newline shows
            // up. A close, an error or the receive timeout gives got <= 0 and ends the loop.
            while (received.find('\n') == std::string::npos) {
                int got = SSL_read(ssl, buffer, sizeof(buffer));
                if (got <= 0)
                    break;
                received.append(buffer, size_t(got));
            }
            SSL_write(ssl, "pong\n", 5);
            // Sends the TLS close notice, which lets the client tell an orderly end from a cut
            // connection; PingPong relies on it when it expects a close without an error.
            SSL_shutdown(ssl);
        }
        if (ssl != nullptr)
            SSL_free(ssl);
        if (context != nullptr)
            SSL_CTX_free(context);
        // SSL_set_fd does not hand over ownership of the descriptor, so SSL_free leaves it open
        // and it is closed here.
        close(connection);
    }

    std::thread thread;
};

class SSLTest : public kxtest::SocketEngineTest {
protected:
    void SetUp() override
    {
        SocketEngineTest::SetUp();
        // The peer runs on a thread of this process with the same library:
        // the engine loads and sets the library up before any peer starts,
        // never while a peer's handshake is under way.
        ASSERT_TRUE(KXSSLInitialize());
        folder = kxtest::ScratchFolderMake("kxssl");
        ASSERT_FALSE(folder.empty());
        ASSERT_TRUE(MakeCertificate("server", "/CN=localhost", "DNS:localhost,IP:127.0.0.1"));
    }
    void TearDown() override
    {
        // The list is global: left set, it would make the server's certificate trusted in the test
        // that expects it to be refused. The pointer is nulled so that the freed text is not used
        // or freed again.
        KXCStringFree(KXsslcertificates);
        KXsslcertificates = nullptr;
        SocketEngineTest::TearDown();
        kxtest::ScratchFolderRemove(folder);
    }
    // A self-signed certificate and its key, made by the openssl tool.
    bool MakeCertificate(const std::string &name, const std::string &subject, const std::string &alternatives)
    {
        // The -nodes option leaves the key unencrypted, so the peer loads it without a passphrase.
        // The arguments stand in single quotes for the shell and must not contain one themselves.
        // The result is name.key and name.pem in the scratch folder.
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj '" + subject +
                              "' -addext 'subjectAltName=" + alternatives + "' -keyout '" + Path(name + ".key") +
                              "' -out '" + Path(name + ".pem") + "' 2>/dev/null";
        // A missing openssl tool also gives a nonzero status, so SetUp fails there rather than in
        // a later handshake.
        return std::system(command.c_str()) == 0;
    }
    std::string Path(const std::string &name) const { return folder + "/" + name; }
    // Stores a copy that TearDown frees. To change the trust within one test, free the old value
    // first, as the folder test does. An entry may name a certificate file or a folder.
    void Trust(const std::string &lines) { ASSERT_TRUE(KXCStringClone(lines.c_str(), &KXsslcertificates)); }

    // Opens a secure connection to the peer with a message; the socket.
    KXSocket *OpenSecure(const TlsPeer &peer, bool verify, const char *host)
    {
        std::string name = "localhost:" + std::to_string(peer.port);
        KXSocket *socket = KXSocketOpen(name.c_str(), false, b, Name("connected"), true, verify, host);
        // Expectations are used because a fatal assertion cannot return from a function with a
        // result; callers therefore check the returned socket for null.
        EXPECT_NE(socket, nullptr) << Result();
        if (socket != nullptr) {
            EXPECT_TRUE(KXSocketTableAppend(socket));
        }
        return socket;
    }
    // Sends "ping" and reads the answer, both with messages.
    void PingPong(KXSocket *socket)
    {
        // A fatal assertion in here leaves only this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop their own test as well.
        std::string ping = "ping\n";
        KXSocketWrite(ping.data(), uint32_t(ping.size()), socket, b, Name("sent"));
        KXWorkValue value(b, nullptr, nullptr);
        KXSocketRead(socket, value, 0, "\n", Name("answer"));
        // Waiting for either message lets a failure end the wait at once. With the error ruled out
        // next, the answer must exist when it is read below.
        ASSERT_TRUE(WaitFor([&] { return b->Find("answer") != nullptr || b->Find("socketError") != nullptr; }));
        ASSERT_EQ(b->Find("socketError"), nullptr) << b->Find("socketError")->parameters[1];
        EXPECT_EQ(b->Find("answer")->parameters[1], "pong\n");
        EXPECT_NE(b->Find("sent"), nullptr);
        // The peer's orderly close ends the socket without an error.
        ASSERT_TRUE(WaitFor([&] { return b->Find("socketClosed") != nullptr || b->Find("socketError") != nullptr; }));
        EXPECT_EQ(b->Find("socketError"), nullptr);
    }

    std::string folder;
};

TEST_F(SSLTest, AVerifiedExchangeWithATrustedCertificate)
{
    // The certificate is self-signed, so trusting it directly completes the chain. No host is
    // given, so the name opened, localhost, is the one it must carry.
    Trust(Path("server.pem"));
    TlsPeer peer(Path("server.pem"), Path("server.key"));
    ASSERT_GE(peer.listener, 0);
    KXSocket *socket = OpenSecure(peer, true, nullptr);
    ASSERT_NE(socket, nullptr);
    ASSERT_NO_FATAL_FAILURE(PingPong(socket));
    peer.Join();
    EXPECT_TRUE(peer.handshake);
    EXPECT_EQ(peer.received, "ping\n");
}

// A read asked for while the socket's name still resolves (a slow
// resolver, a loaded machine) waits for the connection: the handshake, and
// the check of the host's name, run once there is one, never skipped.
TEST_F(SSLTest, AReadAskedForWhileTheNameResolvesWaitsForTheConnection)
{
    Trust(Path("server.pem"));
    const struct {
        const char *host;    // the name the certificate must carry
        const char *answer;  // "pong\n", or the error reported
    } cases[] = {{nullptr, "pong\n"}, {"wrong.example", "application verification failure"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host != nullptr ? c.host : "the name opened");
        // Messages of the case before would otherwise satisfy the waits of this one.
        b->delivered.clear();
        TlsPeer peer(Path("server.pem"), Path("server.key"));
        ASSERT_GE(peer.listener, 0);
        KXSocket *socket = OpenSecure(peer, true, c.host);
        ASSERT_NE(socket, nullptr);
        // The resolver's answer arrives through the wait; the sockets are
        // polled here before it can.
        ASSERT_EQ(socket->resolution, uint32_t(kKXSocketResolving));
        KXWorkValue value(b, nullptr, nullptr);
        KXSocketRead(socket, value, 0, "\n", Name("answer"));
        KXSocketsWaitAndPoll(0.0);
        // The early poll must leave the socket open although it has a read pending and no
        // connection yet.
        ASSERT_NE(socket->handle, 0) << (socket->error != nullptr ? socket->error : "closed without a reason");
        std::string ping = "ping\n";
        KXSocketWrite(ping.data(), uint32_t(ping.size()), socket, b, Name("sent"));
        // The close is waited for too, so a socket that ends silently is reported as "closed" in
        // the comparison instead of running out the wait.
        ASSERT_TRUE(WaitFor([&] {
            return b->Find("answer") != nullptr || b->Find("socketError") != nullptr ||
                   b->Find("socketClosed") != nullptr;
        }));
        const kxtest::Delivered *error = b->Find("socketError");
        std::string got = error != nullptr ? error->parameters[1]
                          : b->Find("answer") != nullptr ? b->Find("answer")->parameters[1]
                                                          : "closed";
        EXPECT_EQ(got, c.answer);
        // The socket ends before the next case begins.
        ASSERT_TRUE(WaitFor([&] { return b->Find("socketClosed") != nullptr || b->Find("socketError") != nullptr; }));
        peer.Join();
    }
}

TEST_F(SSLTest, AFolderOfCertificatesIsTrustedToo)
{
    // The reported text names the path without its newline, which separates entries.
    Trust("/no/such/file\n");
    TlsPeer refused(Path("server.pem"), Path("server.key"));
    KXSocket *socket = OpenSecure(refused, true, nullptr);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(WaitFor([&] { return b->Find("socketError") != nullptr; }));
    EXPECT_EQ(b->Find("socketError")->parameters[1], "Error loading CA file and/or directory /no/such/file");
    refused.Join();

    b->delivered.clear();
    KXCStringFree(KXsslcertificates);
    KXsslcertificates = nullptr;
    // OpenSSL's own folder lookup expects files named by subject hash. This folder holds plain
    // names such as server.pem, so the exchange succeeds only if certificates are found without
    // hash links.
    Trust(folder);
    TlsPeer peer(Path("server.pem"), Path("server.key"));
    socket = OpenSecure(peer, true, nullptr);
    ASSERT_NE(socket, nullptr);
    ASSERT_NO_FATAL_FAILURE(PingPong(socket));
}

TEST_F(SSLTest, AWrongHostNameIsRefused)
{
    // The chain is trusted here, so the host name is the only reason left to refuse. The given
    // host replaces localhost in the check.
    Trust(Path("server.pem"));
    TlsPeer peer(Path("server.pem"), Path("server.key"));
    KXSocket *socket = OpenSecure(peer, true, "wrong.example");
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(WaitFor([&] { return b->Find("socketError") != nullptr; }));
    EXPECT_EQ(b->Find("socketError")->parameters[1], "application verification failure");
    peer.Join();
}

TEST_F(SSLTest, AnUntrustedCertificateIsRefusedWithItsReport)
{
    // Nothing is trusted in this test. The certificate is its own issuer, hence the same name
    // twice in the report, and OpenSSL's error 18 stands for a self-signed certificate at depth
    // zero.
    TlsPeer peer(Path("server.pem"), Path("server.key"));
    KXSocket *socket = OpenSecure(peer, true, nullptr);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(WaitFor([&] { return b->Find("socketError") != nullptr; }));
    std::string report = b->Find("socketError")->parameters[1];
    // rfind with position 0 can match only at the start, so this is a prefix test; the wording
    // after the error number is left open.
    EXPECT_EQ(report.rfind("-Error with certificate at depth: 0  issuer   = /CN=localhost  subject  = /CN=localhost"
                           "  err 18:",
                           0),
              0u)
        << report;
    EXPECT_EQ(report.back(), '\n');
    peer.Join();
}

TEST_F(SSLTest, WithoutVerificationAnyCertificateServes)
{
    TlsPeer peer(Path("server.pem"), Path("server.key"));
    KXSocket *socket = OpenSecure(peer, false, nullptr);
    ASSERT_NE(socket, nullptr);
    ASSERT_NO_FATAL_FAILURE(PingPong(socket));
}

TEST_F(SSLTest, SecuringAnOpenConnectionMakesTheEngineTheClient)
{
    Trust(Path("server.pem"));
    TlsPeer peer(Path("server.pem"), Path("server.key"));
    std::string name = "localhost:" + std::to_string(peer.port);
    KXSocket *socket = KXSocketOpen(name.c_str(), false, b, Name("connected"), false, false, nullptr);
    ASSERT_NE(socket, nullptr) << Result();
    ASSERT_TRUE(KXSocketTableAppend(socket));
    // The plain connection has to stand before it is secured. The peer is already waiting in
    // SSL_accept, so the exchange works only if the engine speaks first, as a TLS client does.
    ASSERT_TRUE(WaitFor([&] { return b->Find("connected") != nullptr; }));
    socket->RequestSecure(true, nullptr);
    EXPECT_TRUE(socket->secure);
    ASSERT_NO_FATAL_FAILURE(PingPong(socket));
    peer.Join();
    EXPECT_EQ(peer.received, "ping\n");
}

struct HostCase {
    const char *host;
    bool accepted;
};

TEST_F(SSLTest, WildcardsStandForOneWholeLabel)
{
    ASSERT_TRUE(MakeCertificate("wild", "/CN=ignored.example", "DNS:*.test.example"));
    Trust(Path("wild.pem"));
    // The star covers exactly one label, without regard to case: "a" fits, "a.b" is two and the
    // bare domain has none. The last name equals the certificate's common name, which does not
    // count once alternative DNS names are present.
    const HostCase cases[] = {
        {"a.test.example", true},
        {"A.TEST.EXAMPLE", true},
        {"a.b.test.example", false},
        {"test.example", false},
        {"ignored.example", false},
    };
    for (const HostCase &c : cases) {
        b->delivered.clear();
        TlsPeer peer(Path("wild.pem"), Path("wild.key"));
        // The connection still goes to localhost; the case's host is only the name checked against
        // the certificate, so these names need not resolve.
        KXSocket *socket = OpenSecure(peer, true, c.host);
        ASSERT_NE(socket, nullptr);
        if (c.accepted) {
            ASSERT_NO_FATAL_FAILURE(PingPong(socket)) << c.host;
        } else {
            ASSERT_TRUE(WaitFor([&] { return b->Find("socketError") != nullptr; })) << c.host;
            EXPECT_EQ(b->Find("socketError")->parameters[1], "application verification failure") << c.host;
        }
        peer.Join();
        KXSocketsShutdown();
    }
}

}  // namespace
