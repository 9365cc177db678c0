/*
 * Turns ports, host names and addresses into socket addresses and back, and checks the outcome
 * both for calls that wait and for calls that answer later. A waiting call is checked as soon as
 * it returns. An asynchronous one answers through the engine's queue, so its test runs WaitFor
 * until Collect sets done or the object has received its message. Error texts are read from the
 * shared result.
 */
#include "services/svc_resolve.h"

#include "foundation/fnd_memory.h"

#include "services/svc_notify.h"
#include "services/svc_socket.h"

#include "tests/support/socket_engine.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kxtest::SocketEngineTest;

struct PortCase {
    const char *text;
    bool valid;
    uint16_t port;
};

TEST(SocketPort, NumbersAndServiceNames)
{
    // 65535 is the largest port 16 bits hold. 4294967376 is 2^32 + 80, so a parser that kept only
    // the low 32 bits would take it for port 80. Service names match with case: "http" is known
    // and "Http" is not.
    const PortCase cases[] = {
        {"80", true, 80},        {"http", true, 80},       {"8080", true, 8080},    {"0", true, 0},
        {"65535", true, 65535},  {"65536", false, 0},      {"99999", false, 0},     {"-1", false, 0},
        {"4294967376", false, 0}, {"80.5", false, 0},      {"echo", true, 7},       {"webcache", true, 8080},
        {"swat", true, 901},     {"Http", false, 0},       {"nosuchservice", false, 0}, {"", false, 0},
    };
    for (const PortCase &c : cases) {
        // No case expects 12345, so a parse that answers true without storing a port is caught.
        uint16_t port = 12345;
        EXPECT_EQ(KXSocketPortParse(c.text, &port), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

class ResolveTest : public SocketEngineTest {};

struct NameCase {
    const char *text;
    const char *address;
    uint16_t port;
};

TEST_F(ResolveTest, SocketNamesParseToHostAndPort)
{
    // A missing port means 80. Whatever follows the bar is left out of the address, even the colon
    // in "x:y", which must not be taken for the port separator.
    const NameCase cases[] = {
        {"127.0.0.1:8080|client7", "127.0.0.1", 8080},
        {"127.0.0.1", "127.0.0.1", 80},
        {"127.0.0.1:http", "127.0.0.1", 80},
        {"127.0.0.1:https|x:y", "127.0.0.1", 443},
        {"localhost:22", "127.0.0.1", 22},
    };
    for (const NameCase &c : cases) {
        struct sockaddr_in address;
        // An assertion, because the lines below read the address and a failed parse need not have
        // filled it.
        ASSERT_TRUE(KXSocketAddressParseSync(c.text, &address)) << c.text;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
        EXPECT_STREQ(text, c.address) << c.text;
        // The port is stored in network byte order and has to be turned round before it is
        // compared.
        EXPECT_EQ(ntohs(address.sin_port), c.port) << c.text;
    }
}

TEST_F(ResolveTest, BadPortsFailWithTheirText)
{
    for (const char *text : {"127.0.0.1:70000", "127.0.0.1:nosuch", "127.0.0.1:-5"}) {
        // Without this the text left by the previous case would satisfy the check even if this one
        // set nothing.
        KXresult->Clear();
        struct sockaddr_in address;
        EXPECT_FALSE(KXSocketAddressParseSync(text, &address)) << text;
        EXPECT_EQ(Result(), "not a valid port") << text;
    }
}

// What an asynchronous answer delivered, and on which thread.
struct Answers {
    std::vector<std::string> addresses;
    // Gets one entry per callback, failures included, so its size is the number of calls.
    std::vector<bool> last;
    int failures = 0;
    // Starts true and is only ever combined with "and", so a single call on another thread leaves
    // it false for good.
    bool on_main = true;
    bool done = false;
};

// The callback given to KXHostResolveAsync, with an Answers as its user pointer. The address is
// read only on success and is taken as IPv4. The Answers is a local of the test and must outlive
// the final call, which is why the tests wait for done.
bool Collect(void *user, bool success, bool last, const struct sockaddr *address, socklen_t)
{
    Answers *answers = static_cast<Answers *>(user);
    answers->on_main = answers->on_main && KXNotifyIsMainThread();
    if (!success) {
        answers->failures++;
    } else {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<const struct sockaddr_in *>(address)->sin_addr, text, sizeof(text));
        answers->addresses.push_back(text);
    }
    answers->last.push_back(last);
    answers->done = last;
    return true;
}

TEST_F(ResolveTest, AsynchronousAnswersArriveOnTheMainThreadThroughTheQueue)
{
    Answers answers;
    ASSERT_TRUE(KXHostResolveAsync("127.0.0.1", nullptr, SOCK_STREAM, false, Collect, &answers));
    // Nothing runs before the main thread dispatches the queue.
    EXPECT_TRUE(answers.addresses.empty());
    ASSERT_TRUE(WaitFor([&] { return answers.done; }));
    EXPECT_TRUE(answers.on_main);
    ASSERT_EQ(answers.addresses.size(), 1u);
    EXPECT_EQ(answers.addresses[0], "127.0.0.1");
    EXPECT_TRUE(answers.last.back());
    EXPECT_EQ(answers.failures, 0);
}

TEST_F(ResolveTest, AFailedLookupCallsBackOnceWithFailure)
{
    Answers answers;
    // The start itself reports success; the failure of the lookup arrives through the callback.
    ASSERT_TRUE(KXHostResolveAsync("", nullptr, SOCK_STREAM, false, Collect, &answers));
    ASSERT_TRUE(WaitFor([&] { return answers.done; }));
    EXPECT_EQ(answers.failures, 1);
    // One entry means one call, and done could only be set by that call having last true.
    EXPECT_EQ(answers.last.size(), 1u);
    EXPECT_TRUE(answers.addresses.empty());
}

TEST_F(ResolveTest, HostNameToAddressWaitsOrSendsItsMessage)
{
    KXWorkValue value;
    EXPECT_TRUE(value.CopyCString("127.0.0.1:80|id"));
    // Without a message the call waits, and the value holds the address when it returns. The port
    // and the text after the bar are gone.
    KXHostNameToAddress(value, nullptr);
    EXPECT_EQ(KXServicesValueText(value), "127.0.0.1");
    EXPECT_EQ(Result(), "");

    // With a message the answer comes later, with the host as it was given.
    KXWorkValue background(a, nullptr, nullptr);
    EXPECT_TRUE(background.CopyCString("127.0.0.1:8080"));
    KXHostNameToAddress(background, Name("addressesFound"));
    // The value is emptied at once, since the address travels in the message's second parameter
    // instead.
    EXPECT_EQ(KXServicesValueText(background), "");
    ASSERT_TRUE(WaitFor([&] { return a->Find("addressesFound") != nullptr; }));
    const kxtest::Delivered *found = a->Find("addressesFound");
    ASSERT_EQ(found->parameters.size(), 2u);
    EXPECT_EQ(found->parameters[0], "127.0.0.1:8080");
    EXPECT_EQ(found->parameters[1], "127.0.0.1");

    // A failed background lookup still sends it, with no addresses.
    KXWorkValue failing(b, nullptr, nullptr);
    // Nothing stands before the bar, so there is no host to look up.
    EXPECT_TRUE(failing.CopyCString("|nothing"));
    KXHostNameToAddress(failing, Name("addressesFound"));
    ASSERT_TRUE(WaitFor([&] { return b->Find("addressesFound") != nullptr; }));
    EXPECT_EQ(b->Find("addressesFound")->parameters[0], "|nothing");
    EXPECT_EQ(b->Find("addressesFound")->parameters[1], "");
}

TEST_F(ResolveTest, AddressesTurnToNamesAndBack)
{
    KXWorkValue value;
    EXPECT_TRUE(value.CopyCString("127.0.0.1:99|tag"));
    KXHostAddressToName(value);
    EXPECT_EQ(Result(), "");
    // The name of the loopback address depends on how the machine is set up, so only its presence
    // is checked.
    EXPECT_FALSE(KXServicesValueText(value).empty());

    char *dotted = KXAddressToDottedText("localhost");
    ASSERT_NE(dotted, nullptr);
    EXPECT_STREQ(dotted, "127.0.0.1");
    // The text belongs to the caller, who frees it with KXCStringFree.
    KXCStringFree(dotted);

    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char *text = nullptr;
    ASSERT_TRUE(KXAddressToText(reinterpret_cast<struct sockaddr *>(&address), sizeof(address), false, &text));
    EXPECT_STREQ(text, "127.0.0.1");
    KXCStringFree(text);
}

TEST_F(ResolveTest, TheEngineAddressIsTheHostAndThePath)
{
    std::string address = KXAddressGet();
    KXWorkValue host;
    KXHostNameGet(host);
    EXPECT_EQ(address.substr(0, address.find(':')), KXServicesValueText(host));
    // The path part holds the name of the test program, so the check depends on the binary keeping
    // this name.
    EXPECT_NE(address.find("svc_resolve_test"), std::string::npos);
}

}  // namespace
