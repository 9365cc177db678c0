// httpProxyForURL through a display that offers a script environment: the
// proxy script runs once and is kept, its two host functions answer, an
// empty script or one that fails leaves none, and secure mode can forbid
// running it.
#include "commands/cmd_proxyscript.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "services/svc_scripthost.h"

#include "tests/support/script_probe.h"
#include "tests/support/script_runtime.h"
#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

typedef char *(*HostFunction)(const char **arguments, unsigned count);

// A JavaScript engine stand-in: keeps the host functions it is given, runs
// by recording, and answers "__FindProxyForURL" through "__dnsResolve".
struct ProxyEnvironment : KXScriptEnvironment {
    void Retain() override { references++; }
    void Release() override { references--; }
    bool DefineFunction(const char *name, HostFunction handler) override
    {
        functions[name] = handler;
        return true;
    }
    char *Run(const char *script) override
    {
        runs.push_back(script);
        char *answer = nullptr;
        if (!failRun)
            KXCStringClone("", &answer);
        return answer;
    }
    char *Call(const char *function, const char **arguments, unsigned count) override
    {
        calls.push_back(std::string(function) + "(" + (count > 0 ? arguments[0] : "") + "," +
                        (count > 1 ? arguments[1] : "") + ")");
        if (functions.count("__dnsResolve") == 0 || count != 2)
            return nullptr;
        const char *host[] = {arguments[1]};
        char *address = functions["__dnsResolve"](host, 1);
        std::string answer = "PROXY " + std::string(address != nullptr ? address : "none") + ":3128; DIRECT";
        KXCStringFree(address);
        char *copy = nullptr;
        KXCStringClone(answer.c_str(), &copy);
        return copy;
    }
    int references = 1;
    bool failRun = false;
    std::map<std::string, HostFunction> functions;
    std::vector<std::string> runs;
    std::vector<std::string> calls;
};

// A display that makes the stand-in for "javascript" and counts requests.
class ProxyDisplay : public KXDisplay {
public:
    KXScriptEnvironment *CreateScriptEnvironment(const char *language) override
    {
        requests.push_back(language);
        environment.Retain();
        return &environment;
    }
    ProxyEnvironment environment;
    std::vector<std::string> requests;
};

class ProxyForUrl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        display = new ProxyDisplay;
        display->environment.references = 0;
        KXdisplay = display;
        ASSERT_NO_FATAL_FAILURE(
            probe.Start("proxyAsk", "on proxyAsk pUrl, pHost, pScript, pWithScript\n"
                                    "  global gLog\n"
                                    "  if pWithScript then put httpProxyForURL(pUrl, pHost, pScript) into gLog\n"
                                    "  else put httpProxyForURL(pUrl, pHost) into gLog\n"
                                    "end proxyAsk\n"));
    }
    void TearDown() override
    {
        // Whatever a test kept goes with an empty script.
        Ask("http://x/", "x", "", true);
        probe.Stop();
        KXdisplay = nullptr;
        delete display;
        kxtest::ScriptRuntimeStop();
    }
    // Runs the handler and answers what the function gave.
    std::string Ask(const char *url, const char *host, const char *script, bool withScript)
    {
        return probe.Ask(log, {url, host, script, withScript ? "true" : "false"});
    }

    KXVariable *log = nullptr;
    kxtest::ScriptProbe probe;
    ProxyDisplay *display = nullptr;
};

TEST_F(ProxyForUrl, ScriptRunsOnceAndAnswersThroughItsHostFunctions)
{
    const char *script = "function FindProxyForURL(url, host) { return 'DIRECT'; }";
    EXPECT_EQ(Ask("http://localhost/a", "localhost", script, true), "PROXY 127.0.0.1:3128; DIRECT");
    ASSERT_EQ(display->requests, std::vector<std::string>{"javascript"});
    // The helper functions of proxy scripts run first, then the script.
    ASSERT_EQ(display->environment.runs, (std::vector<std::string>{KXproxyscriptsupport, script}));
    EXPECT_EQ(display->environment.functions.size(), 2u);
    EXPECT_EQ(display->environment.functions.count("__myIpAddress"), 1u);
    // The kept environment answers later calls without running again.
    EXPECT_EQ(Ask("http://127.0.0.1/b", "127.0.0.1", "", false), "PROXY 127.0.0.1:3128; DIRECT");
    EXPECT_EQ(display->environment.runs.size(), 2u);
    EXPECT_EQ(display->environment.calls,
              (std::vector<std::string>{"__FindProxyForURL(http://localhost/a,localhost)",
                                        "__FindProxyForURL(http://127.0.0.1/b,127.0.0.1)"}));
    EXPECT_EQ(display->environment.references, 1);
    // "__myIpAddress" takes no arguments: with one it answers nothing.
    const char *one[] = {"x"};
    EXPECT_EQ(display->environment.functions["__myIpAddress"](one, 1), nullptr);
    EXPECT_EQ(display->environment.functions["__dnsResolve"](one, 0), nullptr);
}

TEST_F(ProxyForUrl, EmptyScriptDropsTheKeptEnvironment)
{
    EXPECT_NE(Ask("http://a/", "localhost", "script", true), "");
    EXPECT_EQ(display->environment.references, 1);
    EXPECT_EQ(Ask("http://a/", "localhost", "", true), "");
    EXPECT_EQ(display->environment.references, 0);
    EXPECT_EQ(Ask("http://a/", "localhost", "", false), "");
    EXPECT_EQ(display->environment.calls.size(), 1u);
}

TEST_F(ProxyForUrl, ScriptThatFailsLeavesNone)
{
    display->environment.failRun = true;
    EXPECT_EQ(Ask("http://a/", "localhost", "syntax error", true), "");
    EXPECT_EQ(display->environment.references, 0);
    EXPECT_EQ(Ask("http://a/", "localhost", "", false), "");
    EXPECT_TRUE(display->environment.calls.empty());
}

TEST_F(ProxyForUrl, SecureModeForbiddingOtherLanguagesRunsNoScript)
{
    uint32_t saved = KXsecuremode;
    KXsecuremode |= kKXSecureDoAlternate;
    EXPECT_EQ(Ask("http://a/", "localhost", "script", true), "");
    KXsecuremode = saved;
    EXPECT_TRUE(display->requests.empty());
    EXPECT_TRUE(display->environment.runs.empty());
}

}  // namespace
