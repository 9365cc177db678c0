/*
 * Gathers settings once at start-up and answers small questions about the machine from the
 * platform. KXSystemServicesInit fills the file-level state, and the getters for the version,
 * proxy and tooltip font only read it back, so before that call they give the initial values. The
 * machine and system names are instead worked out on first request and kept.
 */
#include "services/svc_system.h"

#include "platform/shim/shim_process.h"
#include "services/svc_clock.h"
#include "services/svc_registry.h"
#include "services/svc_result.h"
#include "services/svc_stream.h"
#include "script/scr_workvalue.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

const char *s_shellcommand = "/bin/sh";
std::string s_httpproxy;
const char *s_tooltipfont = "MS Sans Serif";
int s_tooltipsize = 12;
uint32_t s_version = 0;
std::string s_machine;
std::string s_osversion;

// Reads the HTTP proxy setting the way the system keeps it.
void ReadProxySetting()
{
    // KXRegistryQuery takes the key path and leaves the value in the same string, so each setting
    // starts from a fresh one.
    s_httpproxy.clear();
    std::string enable = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ProxyEnable";
    KXRegistryQuery(&enable, nullptr);
    if (!enable.empty() && enable[0] != '\0') {
        std::string server =
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ProxyServer";
        KXRegistryQuery(&server, nullptr);
        if (!server.empty())
            s_httpproxy = server;
        // When the first setting is on, the search ends here even if its server is empty; the
        // second pair of keys is tried only when it is off.
        return;
    }
    std::string host = "HKEY_CURRENT_USER\\Software\\Netscape\\Netscape Navigator\\Proxy Information\\HTTP_Proxy";
    KXRegistryQuery(&host, nullptr);
    if (host.empty())
        return;
    std::string port = "HKEY_CURRENT_USER\\Software\\Netscape\\Netscape Navigator\\Proxy Information\\HTTP_ProxyPort";
    KXRegistryQuery(&port, nullptr);
    double number = std::atof(port.c_str());
    char text[64];
    // The port passes through a number, so the text "8080" is appended to the host as ":8080".
    std::snprintf(text, sizeof text, ":%d", int(std::lround(number)));
    s_httpproxy = host + text;
}

} // namespace

void KXSystemServicesInit()
{
    KXStandardStreamsOpen();
    KXClockInitialize();
    ReadProxySetting();
    s_version = KXOSVersionGet();
    // The higher bound must be tested first: 0x601 would also pass the 0x500 test, while 0x501
    // fails this one and gets Tahoma.
    if (s_version >= 0x600) {
        s_tooltipfont = "Segoe UI";
        s_tooltipsize = 11;
    } else if (s_version >= 0x500) {
        s_tooltipfont = "Tahoma";
        s_tooltipsize = 11;
    }
}

void KXErrnoSet(int code)
{
    // The engine's number is errno itself, so a later library call can overwrite it; read it soon
    // after the failure.
    errno = code;
}

int KXErrnoGet()
{
    return errno;
}

const char *KXShellCommand()
{
    return s_shellcommand;
}

const char *KXHttpProxyInitial()
{
    return s_httpproxy.c_str();
}

const char *KXTooltipFontName()
{
    return s_tooltipfont;
}

int KXTooltipFontSize()
{
    return s_tooltipsize;
}

uint32_t KXSystemVersion()
{
    return s_version;
}

void KXDNSServerList(std::string *value)
{
    value->clear();
    FILE *file = std::fopen("/etc/resolv.conf", "r");
    if (file == nullptr) {
        KXErrnoSet(errno);
        return;
    }
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        char address[256];
        // The leading blank in the format skips indentation, and 255 leaves room in address for
        // the terminator. Lines that do not begin with the keyword are passed over.
        if (std::sscanf(line, " nameserver %255s", address) != 1)
            continue;
        // The separator goes before every address but the first, so the list has no trailing
        // newline.
        if (!value->empty())
            value->push_back('\n');
        *value += address;
    }
    std::fclose(file);
}

bool KXDriverNamesList(std::string *value)
{
    value->clear();
    return true;
}

void KXDriveList(std::string *value)
{
    // One file-system tree, no drive letters: its root is the only "drive".
    *value = "/";
}

double KXDiskFreeSpace()
{
    struct statvfs info;
    if (statvfs(".", &info) != 0) {
        KXErrnoSet(errno);
        return 0.0;
    }
    // Both factors become doubles before the multiplication, so no integer product can overflow:
    // 1000 blocks of 4096 bytes give 4096000.
    return double(info.f_bavail) * double(info.f_frsize);
}

const char *KXMachineType()
{
    if (s_machine.empty()) {
        struct utsname names;
        // A failed uname is remembered as "unknown" and not tried again.
        s_machine = uname(&names) == 0 ? names.machine : "unknown";
    }
    return s_machine.c_str();
}

const char *KXProcessorType()
{
    return KXMachineType();
}

const char *KXOSVersionText()
{
    if (s_osversion.empty()) {
        uint32_t version = KXOSVersionGet();
        struct utsname names;
        char text[160];
        // The low byte is the minor number and the bits above it the major, so 0x60A prints as
        // 6.10.
        std::snprintf(text, sizeof text, "%s %u.%u", uname(&names) == 0 ? names.sysname : "Linux",
                      unsigned(version >> 8), unsigned(version & 0xFF));
        s_osversion = text;
    }
    return s_osversion.c_str();
}

bool KXMediaControlCommand(const char *command, char reply[256])
{
    (void)command;
    // An array parameter is really a pointer, so the size is written out; the caller must supply
    // all 256 bytes.
    std::snprintf(reply, 256, "%s", "not supported");
    return false;
}

bool KXIsTerminal(int descriptor)
{
    return isatty(descriptor) != 0;
}

bool KXNumberIsNaN(double number)
{
    return std::isnan(number);
}

void *KXLibraryGetSymbol(void *module, const char *name)
{
    // On Linux dlsym takes a null handle as a search of the libraries already loaded, so a null
    // module is turned away first.
    if (module == nullptr || name == nullptr)
        return nullptr;
    return dlsym(module, name);
}

void KXLibraryFree(void *module)
{
    if (module != nullptr)
        dlclose(module);
}

void KXDNSServerList(KXWorkValue &value)
{
    std::string text;
    KXDNSServerList(&text);
    KXServicesValueSet(value, text);
}

bool KXDriverNamesList(KXWorkValue &value)
{
    value.Clear();
    return true;
}

void KXDriveList(KXWorkValue &value)
{
    std::string text;
    KXDriveList(&text);
    KXServicesValueSet(value, text);
}
