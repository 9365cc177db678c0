// Network functions: the addresses of open sockets, host names and their
// addresses, the DNS servers, the open sockets, the proxy a proxy script
// chooses for a URL, and the URL questions that scripts answer through the
// messages "getCachedURLs" and "getURLStatus".
#include "commands/cmd_catalogue.h"

#include "commands/cmd_common.h"
#include "commands/cmd_function.h"
#include "commands/cmd_proxyscript.h"
#include "foundation/fnd_names.h"
#include "installer/ins_modehooks.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "objects/runtime/rt_security.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_resolve.h"
#include "services/svc_result.h"
#include "services/svc_scripthost.h"
#include "services/svc_socket.h"
#include "services/svc_system.h"

#include <cstring>
#include <new>
#include <string>

namespace {

enum : int16_t {
    kFunctionCachedUrls = 18,
    kFunctionDnsServers = 49,
    kFunctionHostAddress = 86,
    kFunctionHostAddressToName = 87,
    kFunctionHostName = 88,
    kFunctionHostNameToAddress = 89,
    kFunctionOpenSockets = 145,
    kFunctionPeerAddress = 149,
    kFunctionUrlStatus = 232,
    kFunctionHttpProxyForUrl = 243,
};

// Parse and execution errors.
enum : uint16_t {
    kParseProxyForUrl = 9,
    kParseHostAddress = 180,
    kParseHostAddressToName = 181,
    kParseHostNameToAddress = 183,
    kParsePeerAddress = 271,
    kParseUrlStatus = 439,
    kErrorHostAddress = 247,
    kErrorHostAddressToName = 248,
    kErrorHostNameToAddress = 250,
    kErrorHostNameMessage = 367,
    kErrorPeerAddress = 385,
    kErrorUrlStatus = 616,
};

// Whether a script may reach the network: secure mode allows it, or the
// mode allows it regardless.
bool KXNetworkAllowed()
{
    return KXSecurityCanAccessNetwork() || KXModeIsNetworkAllowed();
}

// Sends a URL question to the object whose handler runs and answers what
// the handler leaves in the result (the earlier result when none takes it).
int KXURLQuestionAsk(KXWorkValue &w, KXName *message, const KXStringRef *argument)
{
    if (w.object != nullptr) {
        // Sent quietly: the handler's answer stays in the result.
        KXParameter *parameters = argument != nullptr ? KXParametersFromTexts(argument, 1) : nullptr;
        KXStack *defaultStack = KXdefaultstack;
        if (argument == nullptr || parameters != nullptr)
            w.object->SendMessage(message, parameters, true, true, false);
        KXdefaultstack = defaultStack;
        KXParameter::DeleteChain(parameters);
    }
    w.Clear();
    if (KXresult != nullptr)
        KXresult->value.Fetch(w, true);
    return 1;
}

// hostAddress(socket) and peerAddress(socket): the local or remote address
// and port of an open socket.
class KXSocketAddress : public KXArgumentFunction {
public:
    explicit KXSocketAddress(bool p) : peer(p) {}
    int Parse(KXTokenizer &t, bool article) override
    {
        return ParseOne(t, article, peer ? kParsePeerAddress : kParseHostAddress);
    }
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, first, w, peer ? kErrorPeerAddress : kErrorHostAddress))
            return 0;
        std::string name = KXServicesValueText(w);
        uint16_t index;
        if (!KXSocketLookup(name.c_str(), &index)) {
            w.SetStaticCString("not an open socket");
            return 1;
        }
        uint16_t error = peer ? kErrorPeerAddress : kErrorHostAddress;
        if (peer)
            return KXSocketPeerAddress(w, KXsockets[index]) ? 1 : KXFunctionFail(*this, error);
        if (!KXSocketLocalAddress(w, KXsockets[index]))
            return KXFunctionFail(*this, error);
        std::string address = KXServicesValueText(w);
        if (!address.empty())
            KXServicesValueSet(w, address + ":" + std::to_string(KXSocketLocalPort(KXsockets[index])));
        return 1;
    }

private:
    bool peer;
};

// The functions without arguments: hostName, dnsServers, openSockets and
// cachedURLs.
class KXNetworkNoArgument : public KXExpression {
public:
    explicit KXNetworkNoArgument(int16_t c) : code(c) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        switch (code) {
        case kFunctionHostName:
            return KXHostNameGet(w) ? 1 : 0;
        case kFunctionDnsServers:
            if (!KXSecurityCheckNetwork(line, column))
                return 0;
            KXDNSServerList(w);
            return 1;
        case kFunctionOpenSockets:
            KXSocketsCheckTimeouts(KXTimeNow());
            KXSocketsListOpen(w);
            return 1;
        default:
            return KXURLQuestionAsk(w, KXnamegetcachedurls, nullptr);
        }
    }

private:
    int16_t code;
};

// urlStatus(url): asked of the scripts through "getURLStatus".
class KXUrlStatus : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, kParseUrlStatus); }
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, first, w, kErrorUrlStatus))
            return 0;
        std::string url = KXServicesValueText(w);
        KXStringRef text(url.data(), uint32_t(url.size()));
        return KXURLQuestionAsk(w, KXnamegeturlstatus, &text);
    }
};

// hostAddressToName(address): the host names of an address.
class KXHostAddressToNameFunction : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, kParseHostAddressToName); }
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, first, w, kErrorHostAddressToName))
            return 0;
        if (!KXNetworkAllowed())
            return KXFunctionFail(*this, KXerrorsecuritynetwork);
        return KXHostAddressToName(w) ? 1 : KXFunctionFail(*this, kErrorHostAddressToName);
    }
};

// hostNameToAddress(name [, message]): the addresses of a host name, or
// later through the message.
class KXHostNameToAddressFunction : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override
    {
        return ParseOneOrTwo(t, article, kParseHostNameToAddress);
    }
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, first, w, kErrorHostNameToAddress))
            return 0;
        KXName *message = nullptr;
        if (second != nullptr) {
            KXWorkValue separate(w);
            if (!KXCommandEvalName(second, separate, &message))
                return KXFunctionFail(*this, kErrorHostNameMessage);
        }
        if (!KXNetworkAllowed()) {
            if (message != nullptr)
                KXNameRelease(message);
            return KXFunctionFail(*this, KXerrorsecuritynetwork);
        }
        KXHostNameToAddress(w, message);
        if (message != nullptr)
            KXNameRelease(message);
        return 1;
    }
};

// The proxy script's environment, kept between calls.
KXScriptEnvironment *s_proxy_environment = nullptr;

// The proxy script's "__dnsResolve(host)": the host's first IPv4 address.
char *KXProxyDnsResolve(const char **arguments, unsigned count)
{
    return count == 1 && KXNetworkAllowed() ? KXAddressToDottedText(arguments[0]) : nullptr;
}

// The proxy script's "__myIpAddress()": this machine's active address.
char *KXProxyMyIpAddress(const char **, unsigned count)
{
    return count == 0 ? KXNetworkInterfacesList() : nullptr;
}

// Replaces the kept environment with one that has run the script; none
// when the script is empty or anything fails.
void KXProxyEnvironmentLoad(const std::string &script)
{
    if (s_proxy_environment != nullptr) {
        s_proxy_environment->Release();
        s_proxy_environment = nullptr;
    }
    // The proxy script is code in another language: it runs only where
    // secure mode allows that.
    if (script.empty() || KXdisplay == nullptr || !KXSecurityCanDoAlternate())
        return;
    KXScriptEnvironment *environment = KXdisplay->CreateScriptEnvironment("javascript");
    if (environment == nullptr)
        return;
    // The functions a proxy script may call run first; the script may
    // still replace any of them with its own.
    char *support = nullptr;
    char *answer = nullptr;
    if (!environment->DefineFunction("__dnsResolve", KXProxyDnsResolve) ||
        !environment->DefineFunction("__myIpAddress", KXProxyMyIpAddress) ||
        (support = environment->Run(KXproxyscriptsupport)) == nullptr ||
        (answer = environment->Run(script.c_str())) == nullptr) {
        KXCStringFree(support);
        environment->Release();
        return;
    }
    KXCStringFree(support);
    KXCStringFree(answer);
    s_proxy_environment = environment;
}

// httpProxyForURL(url, host [, script]): what the proxy script's
// "__FindProxyForURL" answers for the URL and host; empty without one.
class KXHttpProxyForUrl : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        return Parsed(t, ParseTwoOrThreeArguments(t, &first, &second, &third), kParseProxyForUrl);
    }
    int Eval(KXWorkValue &w) override
    {
        std::string url, host, script;
        bool evaluated = KXCommandEvalText(first, w, &url) && KXCommandEvalText(second, w, &host) &&
                         (third == nullptr || KXCommandEvalText(third, w, &script));
        w.Clear();
        if (!evaluated)
            return 0;
        if (third != nullptr)
            KXProxyEnvironmentLoad(script);
        if (s_proxy_environment == nullptr)
            return 1;
        const char *arguments[2] = {url.c_str(), host.c_str()};
        char *answer = s_proxy_environment->Call("__FindProxyForURL", arguments, 2);
        if (answer != nullptr) {
            bool copied = w.CopyCString(answer);
            KXCStringFree(answer);
            if (!copied)
                return 0;
        }
        return 1;
    }
};

}  // namespace

KXExpression *KXNetworkFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionHostAddress:
        return new (std::nothrow) KXSocketAddress(false);
    case kFunctionPeerAddress:
        return new (std::nothrow) KXSocketAddress(true);
    case kFunctionHostName:
    case kFunctionDnsServers:
    case kFunctionOpenSockets:
    case kFunctionCachedUrls:
        return new (std::nothrow) KXNetworkNoArgument(code);
    case kFunctionUrlStatus:
        return new (std::nothrow) KXUrlStatus;
    case kFunctionHostAddressToName:
        return new (std::nothrow) KXHostAddressToNameFunction;
    case kFunctionHostNameToAddress:
        return new (std::nothrow) KXHostNameToAddressFunction;
    case kFunctionHttpProxyForUrl:
        return new (std::nothrow) KXHttpProxyForUrl;
    default:
        return nullptr;
    }
}
