/*
 * Drives stream and datagram sockets over the loopback address, with the engine at one end and
 * either the engine or a raw system socket at the other. Without a message name a call waits and
 * leaves any error in the shared result; with one it returns early and the answer is delivered to
 * an object, a or b, which records it. Those answers need WaitFor or a display wait to dispatch
 * them. New sockets have to be put in the socket table by the caller, and KXSocketsCheckTimeouts
 * later sweeps out the closed ones.
 */
#include "services/svc_socket.h"

#include "objects/runtime/rt_globals.h"
#include "script/scr_variable.h"
#include "services/svc_clock.h"

#include "tests/support/socket_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

using kxtest::RawBound;
using kxtest::RawReadable;
using kxtest::RawReadToEnd;
using kxtest::RawSendAll;
using kxtest::SocketEngineTest;

class SocketTest : public SocketEngineTest {
protected:
    // A connection opened without a message, and the test's end of it.
    KXSocket *OpenPair(int *peer)
    {
        uint16_t port = 0;
        int listener = RawBound(SOCK_STREAM, &port);
        EXPECT_GE(listener, 0);
        std::string name = "127.0.0.1:" + std::to_string(port);
        // No message, so the open waits until it is connected. The system completes the connection
        // from the listener's backlog, so one thread can do this before it calls accept.
        KXSocket *socket = KXSocketOpen(name.c_str(), false, b, nullptr, false, false, nullptr);
        EXPECT_NE(socket, nullptr) << Result();
        // The expectation above does not stop the function, and a fatal assertion is not allowed
        // in one that returns a value, so null is handled by hand.
        if (socket == nullptr) {
            close(listener);
            return nullptr;
        }
        EXPECT_TRUE(KXSocketTableAppend(socket));
        // Waits until the connection can be taken, so that accept does not block.
        EXPECT_TRUE(RawReadable(listener));
        *peer = accept(listener, nullptr, nullptr);
        // Closing the listener does not touch the accepted connection. The caller closes the peer.
        close(listener);
        return socket;
    }
    // Reads from a socket and waits, as the read command does without a
    // message; the data read.
    std::string WaitingRead(KXSocket *socket, uint32_t count, const char *delimiter)
    {
        KXWorkValue value(b, nullptr, nullptr);
        KXSocketRead(socket, value, count, delimiter, nullptr);
        return KXServicesValueText(value);
    }
};

TEST_F(SocketTest, ServerAndClientTalkWithMessages)
{
    uint16_t port = kxtest::FreePort();
    ASSERT_NE(port, 0);
    KXSocket *listener = KXSocketListen(port, a, Name("newConnection"), false, false);
    ASSERT_NE(listener, nullptr) << Result();
    ASSERT_TRUE(KXSocketTableAppend(listener));
    // A listener is named by its port alone.
    EXPECT_STREQ(listener->name, std::to_string(port).c_str());

    std::string name = "127.0.0.1:" + std::to_string(port) + "|first";
    KXSocket *client = KXSocketOpen(name.c_str(), false, b, Name("connected"), false, false, nullptr);
    ASSERT_NE(client, nullptr) << Result();
    ASSERT_TRUE(KXSocketTableAppend(client));
    // Either side may hear first, so the wait is for both.
    ASSERT_TRUE(WaitFor([&] { return a->Find("newConnection") && b->Find("connected"); }));
    EXPECT_EQ(b->Find("connected")->parameters[0], name);
    // A copy, because the object goes on recording messages while these parameters are still
    // needed.
    const kxtest::Delivered accepted_copy = *a->Find("newConnection");
    const kxtest::Delivered *accepted = &accepted_copy;
    ASSERT_EQ(accepted->parameters.size(), 2u);
    EXPECT_EQ(accepted->parameters[1], std::to_string(port));
    // The system picks the client's port, so only the address part is known beforehand.
    EXPECT_EQ(accepted->parameters[0].rfind("127.0.0.1:", 0), 0u);
    KXSocket *server = Socket(accepted->parameters[0]);
    ASSERT_NE(server, nullptr);

    // The client writes; the server reads a line, then a count.
    std::string payload = "hello\r\nworld!";
    KXSocketWrite(payload.data(), uint32_t(payload.size()), client, b, Name("sent"));
    KXWorkValue line(a, nullptr, nullptr);
    // The two reads queue on the socket and are served in order from one stream of 13 bytes: the
    // line takes the 7 of "hello\r\n" and the count takes the remaining 6.
    KXSocketRead(server, line, 0, "\n", Name("gotLine"));
    KXWorkValue count(a, nullptr, nullptr);
    KXSocketRead(server, count, 6, nullptr, Name("gotCount"));
    ASSERT_TRUE(WaitFor([&] { return a->Find("gotLine") && a->Find("gotCount") && b->Find("sent"); }));
    EXPECT_EQ(a->Find("gotLine")->parameters[1], "hello\r\n");
    EXPECT_EQ(a->Find("gotCount")->parameters[1], "world!");
    EXPECT_EQ(a->Find("gotCount")->parameters[0], accepted->parameters[0]);
    EXPECT_EQ(b->Find("sent")->parameters[0], name);

    // And the other way, waiting.
    std::string answer = "OK 42\n";
    // Without a message the write waits, and an empty result afterwards means it succeeded.
    KXSocketWrite(answer.data(), uint32_t(answer.size()), server, a, nullptr);
    EXPECT_EQ(Result(), "");
    EXPECT_EQ(WaitingRead(client, 0, "\n"), "OK 42\n");
    EXPECT_EQ(Result(), "");

    // The client closes: the server hears socketClosed.
    client->RequestClose();
    KXWorkValue rest(a, nullptr, nullptr);
    // Ten bytes will never come, so this read is still open when the end of the stream arrives.
    KXSocketRead(server, rest, 10, nullptr, Name("gotRest"));
    ASSERT_TRUE(WaitFor([&] { return a->Find("socketClosed") != nullptr; }));
    EXPECT_EQ(a->Find("socketClosed")->parameters[0], accepted->parameters[0]);
    // The side that asked for the close is not told about it.
    EXPECT_EQ(b->Count("socketClosed"), 0u);
}

TEST_F(SocketTest, ReadsUntilALineFeedKeepOrDropTheCarriageReturn)
{
    int peer = -1;
    KXSocket *socket = OpenPair(&peer);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(RawSendAll(peer, "abc\r\n"));
    // With the line feed found, both it and the carriage return are part of what is read.
    EXPECT_EQ(WaitingRead(socket, 0, "\n"), "abc\r\n");
    EXPECT_EQ(Result(), "");
    // A line cut short by the peer's close: what came, and "eof".
    ASSERT_TRUE(RawSendAll(peer, "abc\r"));
    close(peer);
    // No line feed followed, so the trailing carriage return is dropped from what came.
    EXPECT_EQ(WaitingRead(socket, 0, "\n"), "abc");
    EXPECT_EQ(Result(), "eof");
}

TEST_F(SocketTest, CountReadsAndEmptyDelimiters)
{
    int peer = -1;
    KXSocket *socket = OpenPair(&peer);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(RawSendAll(peer, "0123456789"));
    // All 10 bytes may arrive at once; the read takes 4 and the others stay in the socket's buffer
    // for the next read.
    EXPECT_EQ(WaitingRead(socket, 4, nullptr), "0123");
    // A read of 0 bytes takes what is buffered.
    EXPECT_EQ(WaitingRead(socket, 0, nullptr), "456789");
    // A count the peer never completes: what came, and "eof".
    ASSERT_TRUE(RawSendAll(peer, "xy"));
    close(peer);
    EXPECT_EQ(WaitingRead(socket, 5, nullptr), "xy");
    EXPECT_EQ(Result(), "eof");
}

TEST_F(SocketTest, AReadWithAMessageOnBufferedBytesAnswersAtTheNextDispatch)
{
    int peer = -1;
    KXSocket *socket = OpenPair(&peer);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(RawSendAll(peer, "one two "));
    EXPECT_EQ(WaitingRead(socket, 4, nullptr), "one ");
    // The rest is already in the socket's buffer, so the system will not report the handle
    // readable again and the next read has to finish without that.
    ASSERT_EQ(socket->BufferedLength(), 4u);
    KXWorkValue value(a, nullptr, nullptr);
    KXSocketRead(socket, value, 0, " ", Name("gotWord"));
    // The message must not be sent from inside KXSocketRead, even though the data is there.
    EXPECT_EQ(a->Count("gotWord"), 0u);
    // A wait of no length gives the queue one chance to run.
    display->Wait(0.0, true, false);
    ASSERT_EQ(a->Count("gotWord"), 1u);
    EXPECT_EQ(a->Find("gotWord")->parameters[1], "two ");
    close(peer);
}

TEST_F(SocketTest, WaitingReadsTimeOutAndMessageReadsGetSocketTimeout)
{
    int peer = -1;
    KXSocket *socket = OpenPair(&peer);
    ASSERT_NE(socket, nullptr);
    // Applies to both reads below and keeps the test short.
    KXsockettimeout = 0.2;
    EXPECT_EQ(WaitingRead(socket, 10, nullptr), "");
    EXPECT_EQ(Result(), "timeout");

    KXWorkValue value(a, nullptr, nullptr);
    KXSocketRead(socket, value, 10, nullptr, Name("gotTen"));
    // The timeout goes to b, which opened the socket, and not to a, which reads. It leaves the
    // message read in place, so the read can still finish below.
    ASSERT_TRUE(WaitFor([&] { return b->Count("socketTimeout") >= 2; }));
    EXPECT_EQ(b->Find("socketTimeout")->parameters[0], socket->name);
    EXPECT_EQ(a->Count("gotTen"), 0u);
    // Data arriving in time still completes the read.
    ASSERT_TRUE(RawSendAll(peer, "0123456789"));
    ASSERT_TRUE(WaitFor([&] { return a->Find("gotTen") != nullptr; }));
    EXPECT_EQ(a->Find("gotTen")->parameters[1], "0123456789");
    close(peer);
}

TEST_F(SocketTest, ClosingWithWritesPendingSendsThemFirstAndTellsNobody)
{
    int peer = -1;
    KXSocket *socket = OpenPair(&peer);
    ASSERT_NE(socket, nullptr);
    // More than the kernel's buffers hold, so the write is still pending
    // when the close is asked for.
    std::string big(8u << 20, 'x');
    // Marks the start of each 4096-byte block with a letter from a to z in turn, so that lost or
    // swapped blocks show in the comparison.
    for (size_t i = 0; i < big.size(); i += 4096)
        big[i] = char('a' + (i / 4096) % 26);
    KXSocketWrite(big.data(), uint32_t(big.size()), socket, b, Name("sent"));
    // Makes sure the case is the intended one: part of the data is still unsent.
    ASSERT_NE(socket->writes, nullptr);
    socket->RequestClose();
    std::string received;
    // The peer has to be drained while the main thread dispatches; on one thread the two would
    // wait for each other once the buffers were full. The reader ends when the engine's side
    // closes.
    std::thread reader([&] { received = RawReadToEnd(peer); });
    // Once everything is sent the socket closes and the sweep removes it.
    bool ended = WaitFor([&] { return KXsocketcount == 0 && b->Find("sent") != nullptr; });
    // Joined before the assertion, because leaving the test with a running thread object would end
    // the program, and before the received data is read.
    reader.join();
    close(peer);
    ASSERT_TRUE(ended);
    EXPECT_EQ(received.size(), big.size());
    // Compared as a plain truth value so that a failure does not print 8 megabytes twice.
    EXPECT_TRUE(received == big);
    EXPECT_EQ(b->Count("sent"), 1u);
    EXPECT_EQ(b->Count("socketClosed"), 0u);
}

TEST_F(SocketTest, WritingAfterThePeerClosedEndsWithSocketClosed)
{
    int peer = -1;
    KXSocket *socket = OpenPair(&peer);
    ASSERT_NE(socket, nullptr);
    // Unread bytes keep the closed socket in the table.
    ASSERT_TRUE(RawSendAll(peer, "bye"));
    close(peer);
    // The handle goes to 0 once the peer's close is noticed, while the socket object lives on with
    // its 3 unread bytes.
    ASSERT_TRUE(WaitFor([&] { return socket->handle == 0; }));
    // The message is held back as long as there is something left to read.
    EXPECT_EQ(b->Count("socketClosed"), 0u);
    std::string data = "late";
    KXSocketWrite(data.data(), uint32_t(data.size()), socket, b, nullptr);
    EXPECT_EQ(Result(), "socket closed");
    // Reading what was left ends with socketClosed.
    KXWorkValue value(b, nullptr, nullptr);
    KXSocketRead(socket, value, 0, nullptr, Name("gotRest"));
    ASSERT_TRUE(WaitFor([&] { return b->Find("socketClosed") != nullptr; }));
    // The data is delivered before socketClosed, so it is already recorded when the wait above
    // ends.
    EXPECT_EQ(b->Find("gotRest")->parameters[1], "bye");
}

TEST_F(SocketTest, DatagramsMakeOnePeerPerSenderAndGoBack)
{
    uint16_t port = kxtest::FreePort(SOCK_DGRAM);
    KXSocket *listener = KXSocketListen(port, a, Name("gotDatagram"), true, false);
    ASSERT_NE(listener, nullptr) << Result();
    ASSERT_TRUE(KXSocketTableAppend(listener));

    uint16_t sender_port = 0;
    // Bound to a port the test knows, because the peer socket is named after the sender's address
    // and port.
    int sender = RawBound(SOCK_DGRAM, &sender_port);
    ASSERT_GE(sender, 0);
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const char *text : {"first", "second"})
        ASSERT_EQ(sendto(sender, text, std::strlen(text), 0, reinterpret_cast<struct sockaddr *>(&to), sizeof(to)),
                  ssize_t(std::strlen(text)));
    ASSERT_TRUE(WaitFor([&] { return a->Count("gotDatagram") == 2; }));
    std::string peer_name = "127.0.0.1:" + std::to_string(sender_port);
    EXPECT_EQ(a->delivered[0].parameters[0], peer_name);
    EXPECT_EQ(a->delivered[0].parameters[1], "first");
    EXPECT_EQ(a->delivered[0].parameters[2], std::to_string(port));
    EXPECT_EQ(a->delivered[1].parameters[1], "second");
    // The listener and one peer: the second datagram reused the peer made for the first.
    EXPECT_EQ(KXsocketcount, 2);
    KXSocket *peer = Socket(peer_name);
    ASSERT_NE(peer, nullptr);
    EXPECT_TRUE(peer->shared);

    // Writing to the peer's socket answers the sender.
    std::string reply = "pong";
    KXSocketWrite(reply.data(), uint32_t(reply.size()), peer, a, Name("replied"));
    EXPECT_EQ(Result(), "");
    ASSERT_TRUE(RawReadable(sender));
    char buffer[16];
    ASSERT_EQ(recv(sender, buffer, sizeof(buffer), 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");
    ASSERT_TRUE(WaitFor([&] { return a->Find("replied") != nullptr; }));

    // A peer not heard from for its lifetime goes; the listener stays.
    KXSocketsCheckTimeouts(KXTimeNow() + kKXDatagramPeerLifetime / 2);
    EXPECT_EQ(KXsocketcount, 2);
    KXSocketsCheckTimeouts(KXTimeNow() + kKXDatagramPeerLifetime + 1);
    KXSocketsCheckTimeouts(KXTimeNow());
    EXPECT_EQ(KXsocketcount, 1);
    // The listener keeps its own count of peers, which has to go down along with the table.
    EXPECT_EQ(listener->peer_count, 0u);
    // The same sender is unknown again after its peer has gone, so this datagram makes a new one
    // and the table is back at 2.
    ASSERT_EQ(sendto(sender, "third", 5, 0, reinterpret_cast<struct sockaddr *>(&to), sizeof(to)), 5);
    ASSERT_TRUE(WaitFor([&] { return a->Count("gotDatagram") == 3; }));
    EXPECT_EQ(KXsocketcount, 2);

    // Closing the listener takes its peers along.
    listener->RequestClose();
    KXSocketsCheckTimeouts(KXTimeNow());
    EXPECT_EQ(KXsocketcount, 0);
    close(sender);
}

TEST_F(SocketTest, AnOpenedDatagramSocketSendsAndHearsItsPeer)
{
    uint16_t port = 0;
    int peer = RawBound(SOCK_DGRAM, &port);
    ASSERT_GE(peer, 0);
    std::string name = "127.0.0.1:" + std::to_string(port);
    KXSocket *socket = KXSocketOpen(name.c_str(), true, b, nullptr, false, false, nullptr);
    ASSERT_NE(socket, nullptr) << Result();
    ASSERT_TRUE(KXSocketTableAppend(socket));
    std::string data = "ping";
    KXSocketWrite(data.data(), uint32_t(data.size()), socket, b, nullptr);
    EXPECT_EQ(Result(), "");
    ASSERT_TRUE(RawReadable(peer));
    char buffer[16];
    struct sockaddr_in from;
    // Holds the size of the buffer going in and the size of the address coming out, and is used
    // again for the reply.
    socklen_t length = sizeof(from);
    ASSERT_EQ(recvfrom(peer, buffer, sizeof(buffer), 0, reinterpret_cast<struct sockaddr *>(&from), &length), 4);
    // A read on a datagram socket only names the message for what comes.
    KXWorkValue value(a, nullptr, nullptr);
    // Has to come before the reply is sent, so that the datagram finds a message to go out with.
    KXSocketRead(socket, value, 0, nullptr, Name("heard"));
    ASSERT_EQ(sendto(peer, "back", 4, 0, reinterpret_cast<struct sockaddr *>(&from), length), 4);
    ASSERT_TRUE(WaitFor([&] { return a->Find("heard") != nullptr; }));
    EXPECT_EQ(a->Find("heard")->parameters[1], "back");
    EXPECT_EQ(a->Find("heard")->parameters[2], name);
    close(peer);
}

TEST_F(SocketTest, OpenFailuresLeaveTheirTexts)
{
    struct Case {
        const char *name;
        const char *result;
    };
    // These fail inside the call, which returns null and leaves the text in the result. In ":80"
    // there is no host before the colon.
    const Case cases[] = {
        {"127.0.0.1:65536", "not a valid port"},
        {"127.0.0.1:nosuchservice", "not a valid port"},
        {":80", "can't resolve hostname"},
    };
    for (const Case &c : cases) {
        // Two cases expect the same text, so one left over from the case before would hide a
        // missing error.
        KXresult->Clear();
        EXPECT_EQ(KXSocketOpen(c.name, false, b, nullptr, false, false, nullptr), nullptr) << c.name;
        EXPECT_EQ(Result(), c.result) << c.name;
    }
    // A name that cannot resolve in the background ends in socketError.
    KXSocket *socket = KXSocketOpen("|x", false, b, Name("connected"), false, false, nullptr);
    // With a message the host is looked up after the call has returned, so the failure cannot show
    // as a null socket.
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(KXSocketTableAppend(socket));
    ASSERT_TRUE(WaitFor([&] { return b->Find("socketError") != nullptr; }));
    EXPECT_EQ(b->Find("socketError")->parameters[1], "can't resolve hostname");
}

TEST_F(SocketTest, ARefusedConnectionIsASocketError)
{
    // A port nobody listens on, so the connection is refused.
    uint16_t port = kxtest::FreePort();
    std::string name = "127.0.0.1:" + std::to_string(port);
    KXSocket *socket = KXSocketOpen(name.c_str(), false, b, Name("connected"), false, false, nullptr);
    ASSERT_NE(socket, nullptr);
    ASSERT_TRUE(KXSocketTableAppend(socket));
    ASSERT_TRUE(WaitFor([&] { return b->Find("socketError") != nullptr; }));
    EXPECT_EQ(b->Find("socketError")->parameters[0], name);
    EXPECT_EQ(b->Count("connected"), 0u);
    // 111 is ECONNREFUSED on Linux; other systems number it differently.
    EXPECT_EQ(b->Find("socketError")->parameters[1], "Error 111 on socket");
}

TEST_F(SocketTest, ADeletedObjectHearsNothingMoreFromItsSockets)
{
    int peer = -1;
    KXSocket *socket = OpenPair(&peer);
    ASSERT_NE(socket, nullptr);
    KXWorkValue value(b, nullptr, nullptr);
    // Leaves a read open for b, which the close below has to discard.
    KXSocketRead(socket, value, 3, nullptr, Name("gotThree"));
    // Closes the handle and drops the open reads at once, but the socket stays in the table until
    // the next sweep.
    KXSocketsCloseForObject(b);
    EXPECT_EQ(socket->handle, 0);
    EXPECT_EQ(socket->reads, nullptr);
    // Lets anything still queued be delivered, so that the empty record means something.
    display->Wait(0.0, true, false);
    EXPECT_TRUE(b->delivered.empty());
    KXSocketsCheckTimeouts(KXTimeNow());
    EXPECT_EQ(KXsocketcount, 0);
    close(peer);
}

TEST_F(SocketTest, OpenSocketsListsThoseNotClosing)
{
    uint16_t port = kxtest::FreePort();
    KXSocket *listener = KXSocketListen(port, a, Name("newConnection"), false, false);
    ASSERT_NE(listener, nullptr);
    ASSERT_TRUE(KXSocketTableAppend(listener));
    int peer = -1;
    KXSocket *socket = OpenPair(&peer);
    ASSERT_NE(socket, nullptr);
    KXWorkValue list;
    KXSocketsListOpen(list);
    // One name to a line, in the order they were added to the table, with no line feed at the end.
    EXPECT_EQ(KXServicesValueText(list), std::to_string(port) + "\n" + socket->name);
    KXSocketLocalAddress(list, socket);
    EXPECT_EQ(KXServicesValueText(list), "127.0.0.1");
    KXSocketPeerAddress(list, socket);
    EXPECT_EQ(KXServicesValueText(list), "127.0.0.1");
    listener->RequestClose();
    KXSocketsListOpen(list);
    // Asking for the close is enough to leave the list; no sweep has run in between.
    EXPECT_EQ(KXServicesValueText(list), socket->name);
    close(peer);
}

}  // namespace
