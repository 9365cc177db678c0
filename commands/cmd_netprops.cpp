/*
 * Reads and writes a group of network settings for scripts, each picked by a numeric property
 * code. The getter leaves its result in the work value and the setter takes the new value from it.
 * Both switch on the code and report done, failed, or not handled when the code is not one of
 * theirs. Proxy and header texts live in the strings defined here, while the timeout,
 * certificates, default interface and broadcast flag are variables shared with the rest of the
 * program. The proxy setters store what they are given and open no connection.
 */
#include "commands/cmd_netprops.h"

#include "commands/cmd_globalprops.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_regex.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "services/svc_runtime.h"
#include "services/svc_socket.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <algorithm>
#include <cstdlib>
#include <string>

std::string KXhttpproxy;
std::string KXhttpheaders;
// The host alone tells whether a proxy is set. Setting empty text clears it but leaves the port at
// 80, which is then not shown.
std::string KXftpproxyhost;
int32_t KXftpproxyport = 0;

namespace {

enum : uint32_t {
    kSocketTimeoutInterval = 158,
    kSSLCertificates = 189,
    kDefaultNetworkInterface = 207,
    kNetworkInterfaces = 212,
    kAllowDatagramBroadcasts = 627,
    kSerialControlString = 144,
    kFtpProxy = 154,
    kHttpHeaders = 155,
    kHttpProxy = 156,
};

// The port a proxy named without one listens on.
const int32_t kProxyDefaultPort = 80;

enum : uint16_t {
    kErrorTimeoutInterval = 461,
    kErrorNetworkInterface = 742,
};

// A dotted IPv4 address standing between word boundaries somewhere in the
// text.
const char kDottedAddressPattern[] =
    "\\b(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\."
    "(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\b";

// Replaces a setting's text: none for empty text.
int KXSettingTextSet(char **setting, const KXStringRef &text, uint16_t line, uint16_t column)
{
    // The new text is cloned before the old one is freed, so a failed clone leaves the setting as
    // it was. For empty text the copy stays null, and that null is what gets stored.
    char *copy = nullptr;
    if (text.length != 0 && !KXCStringCloneSubstring(text.data, text.length, &copy)) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->Add(1, line, column);
        return KXglobalpropfailed;
    }
    KXCStringFree(*setting);
    *setting = copy;
    return KXglobalpropdone;
}

// The IPv4 addresses of the network adapters that are up, one per line.
int KXNetworkAddressesList(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // Cleared first, so that a failed adapter query gives an empty result and not an error.
    w.Clear();
    struct ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return KXglobalpropdone;
    std::string lines;
    for (struct ifaddrs *entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An adapter can be listed without an address, so the pointer is tested before its family
        // is read. Loopback is not filtered out.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0)
            continue;
        char text[INET_ADDRSTRLEN];
        const struct sockaddr_in *in = reinterpret_cast<const struct sockaddr_in *>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) == nullptr)
            continue;
        // The separator goes before every address but the first, which leaves no newline at the
        // end.
        if (!lines.empty())
            lines.push_back('\n');
        lines.append(text);
    }
    freeifaddrs(list);
    return KXGlobalTextGet(w, lines.data(), uint32_t(lines.size()), line, column);
}

// "host:port", or empty with no proxy.
int FtpProxyGet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    if (KXftpproxyhost.empty()) {
        w.Clear();
        return KXglobalpropdone;
    }
    // The port is written even when it was defaulted: a proxy set as "myhost" reads back as
    // "myhost:80".
    std::string text = KXftpproxyhost + ":" + std::to_string(KXftpproxyport);
    return KXGlobalTextGet(w, text.data(), uint32_t(text.size()), line, column);
}

// The host is the text up to its first colon and the port the number
// after it (80 without a colon); empty text sets no proxy.
void FtpProxySet(const KXStringRef &text)
{
    std::string value(text.data, text.length);
    size_t colon = value.find(':');
    // Without a colon the position is npos, and substr then takes the whole text as the host.
    KXftpproxyhost = value.substr(0, colon);
    if (colon == std::string::npos) {
        KXftpproxyport = kProxyDefaultPort;
        return;
    }
    // strtol stops at the first character that is not part of a number: "myhost:8080" gives 8080,
    // and "myhost:" gives 0. The clamp keeps a huge number from wrapping when it is narrowed to 32
    // bits.
    long port = std::strtol(value.c_str() + colon + 1, nullptr, 10);
    KXftpproxyport = int32_t(std::clamp<long>(port, INT32_MIN, INT32_MAX));
}

}  // namespace

int KXNetworkPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    case kSocketTimeoutInterval:
        // The timeout is held in seconds but scripts see milliseconds, so 0.25 reads as 250.
        w.SetNumber(KXsockettimeout * 1000.0);
        return KXglobalpropdone;
    case kSSLCertificates:
        return KXGlobalCStringGet(w, KXsslcertificates, line, column);
    case kDefaultNetworkInterface:
        return KXGlobalCStringGet(w, KXdefaultnetworkinterface, line, column);
    case kNetworkInterfaces:
        return KXNetworkAddressesList(w, line, column);
    case kAllowDatagramBroadcasts:
        w.SetBoolean(KXallowdatagrambroadcasts);
        return KXglobalpropdone;
    case kSerialControlString: {
        std::string text = KXServicesSerialControlString();
        return KXGlobalTextGet(w, text.data(), uint32_t(text.size()), line, column);
    }
    case kFtpProxy:
        return FtpProxyGet(w, line, column);
    case kHttpProxy:
        return KXGlobalTextGet(w, KXhttpproxy.data(), uint32_t(KXhttpproxy.size()), line, column);
    case kHttpHeaders:
        return KXGlobalTextGet(w, KXhttpheaders.data(), uint32_t(KXhttpheaders.size()), line, column);
    default:
        return KXglobalpropnothandled;
    }
}

// Each case that can fail does so before it changes its setting, so the old value survives an
// error.
int KXNetworkPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    case kSocketTimeoutInterval: {
        double milliseconds;
        if (!w.RequireReal(line, column, kErrorTimeoutInterval, &milliseconds))
            return KXglobalpropfailed;
        // Anything below one millisecond, zero and negatives included, becomes 0.001 seconds and
        // reads back as 1.
        KXsockettimeout = milliseconds < 1.0 ? 0.001 : milliseconds / 1000.0;
        return KXglobalpropdone;
    }
    case kSSLCertificates:
        return KXSettingTextSet(&KXsslcertificates, w.GetText(), line, column);
    case kDefaultNetworkInterface: {
        KXStringRef text = w.GetText();
        // Empty text skips the address check, since it removes the chosen interface.
        if (text.length != 0) {
            KXRegex *regex = KXRegexCompile(kDottedAddressPattern, true);
            if (regex == nullptr || !KXRegexExecute(regex, text.data, text.length)) {
                if (KXexecutionerrors != nullptr)
                    KXexecutionerrors->AddText(kErrorNetworkInterface, line, column, text);
                return KXglobalpropfailed;
            }
        }
        return KXSettingTextSet(&KXdefaultnetworkinterface, text, line, column);
    }
    case kAllowDatagramBroadcasts: {
        uint8_t value;
        if (!w.RequireBoolean(line, column, KXerrorpropertyboolean, &value))
            return KXglobalpropfailed;
        KXallowdatagrambroadcasts = value != 0;
        return KXglobalpropdone;
    }
    case kSerialControlString:
        KXServicesSetSerialControlString(w.GetCString());
        return KXglobalpropdone;
    case kFtpProxy:
        FtpProxySet(w.GetText());
        return KXglobalpropdone;
    case kHttpProxy: {
        KXStringRef text = w.GetText();
        KXhttpproxy.assign(text.data, text.length);
        return KXglobalpropdone;
    }
    case kHttpHeaders: {
        KXStringRef text = w.GetText();
        KXhttpheaders.assign(text.data, text.length);
        return KXglobalpropdone;
    }
    // The list of network interfaces has no case above, so an attempt to set it ends here: it can
    // only be read.
    default:
        return KXglobalpropnothandled;
    }
}
