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
#include <iconv.h>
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

// Charset numbers and the language each converts with.
const struct {
    uint32_t charset;
    uint32_t language;
} kCharsetLanguages[] = {
    {0, 1033},  {1, 1033},  {2, 1041},  {3, 1028},  {5, 1025},  {7, 1049},  {8, 1055},  {9, 1026},
    {11, 1045}, {10, 1058}, {6, 1037},  {12, 1032}, {4, 1042},  {14, 1054}, {13, 2052}, {17, 1024},
};

// The default ANSI code page of each language of the table; a fixed table,
// so conversions never depend on the process locale.
const struct {
    uint32_t language;
    uint32_t codepage;
} kLanguageCodePages[] = {
    {1033, 1252}, {1041, 932},  {1028, 950},  {1025, 1256}, {1049, 1251}, {1055, 1254}, {1026, 1251},
    {1045, 1250}, {1058, 1251}, {1037, 1255}, {1032, 1253}, {1042, 949},  {1054, 874},  {2052, 936},
};

// The system's own code page: the engine's native text is Windows-1252.
const uint32_t kSystemCodePage = 1252;

// Reads the HTTP proxy setting the way the system keeps it.
void ReadProxySetting()
{
    s_httpproxy.clear();
    std::string enable = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ProxyEnable";
    KXRegistryQuery(&enable, nullptr);
    if (!enable.empty() && enable[0] != '\0') {
        std::string server =
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ProxyServer";
        KXRegistryQuery(&server, nullptr);
        if (!server.empty())
            s_httpproxy = server;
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
    std::snprintf(text, sizeof text, ":%d", int(std::lround(number)));
    s_httpproxy = host + text;
}

// Converts between a code page and UTF-16LE through the C library's
// converter; answers the output bytes (only counted when out is null).
size_t Convert(const char *from, const char *to, size_t unit, const char *input, size_t length, char *out,
               size_t outsize)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == iconv_t(-1))
        return 0;
    char *in = const_cast<char *>(input);
    size_t inleft = length;
    size_t total = 0;
    char scratch[256];
    while (inleft > 0) {
        char *target = out != nullptr ? out + total : scratch;
        size_t room = out != nullptr ? outsize - total : sizeof scratch;
        char *before = target;
        size_t result = iconv(converter, &in, &inleft, &target, &room);
        total += size_t(target - before);
        if (result != size_t(-1))
            break;
        if (errno == E2BIG) {
            if (out != nullptr)
                break; // the caller's buffer is full
            continue;
        }
        if (errno != EILSEQ || inleft < unit)
            break; // an incomplete character at the end
        // A byte or character with no form in the target is skipped.
        in += unit;
        inleft -= unit;
    }
    iconv_close(converter);
    return total;
}

// The converter name of a code page.
std::string CodePageName(uint32_t codepage)
{
    if (codepage == 932)
        return "CP932";
    if (codepage == 936)
        return "GBK";
    if (codepage == 949)
        return "CP949";
    if (codepage == 950)
        return "BIG5";
    if (codepage == 874)
        return "CP874";
    return "CP" + std::to_string(codepage);
}

} // namespace

void KXSystemServicesInit()
{
    KXStandardStreamsOpen();
    KXClockInitialize();
    ReadProxySetting();
    s_version = KXOSVersionGet();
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
        if (std::sscanf(line, " nameserver %255s", address) != 1)
            continue;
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
    return double(info.f_bavail) * double(info.f_frsize);
}

const char *KXMachineType()
{
    if (s_machine.empty()) {
        struct utsname names;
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
        std::snprintf(text, sizeof text, "%s %u.%u", uname(&names) == 0 ? names.sysname : "Linux",
                      unsigned(version >> 8), unsigned(version & 0xFF));
        s_osversion = text;
    }
    return s_osversion.c_str();
}

bool KXMediaControlCommand(const char *command, char reply[256])
{
    (void)command;
    std::snprintf(reply, 256, "%s", "not supported");
    return false;
}

uint32_t KXLanguageFromCharset(uint32_t charset)
{
    for (const auto &entry : kCharsetLanguages) {
        if (entry.charset == charset)
            return entry.language;
    }
    return 0;
}

uint32_t KXCharsetFromLanguage(uint32_t language)
{
    for (const auto &entry : kCharsetLanguages) {
        if (entry.language == language)
            return entry.charset;
    }
    return 0;
}

uint32_t KXCodePageFromCharset(uint32_t charset)
{
    uint32_t language = KXLanguageFromCharset(charset);
    for (const auto &entry : kLanguageCodePages) {
        if (entry.language == language)
            return entry.codepage;
    }
    return kSystemCodePage;
}

size_t KXCharsetToUnicode(const char *text, size_t length, uint16_t *out, size_t outsize, size_t *outbytes,
                          uint32_t charset)
{
    std::string codepage = CodePageName(KXCodePageFromCharset(charset));
    size_t bytes = Convert(codepage.c_str(), "UTF-16LE", 1, text, length, reinterpret_cast<char *>(out), outsize & ~size_t(1));
    if (outbytes != nullptr)
        *outbytes = bytes;
    return bytes;
}

size_t KXCharsetFromUnicode(const uint16_t *text, size_t bytes, char *out, size_t outsize, size_t *outlength,
                            uint32_t charset)
{
    std::string codepage = CodePageName(KXCodePageFromCharset(charset));
    size_t length = Convert("UTF-16LE", codepage.c_str(), 2, reinterpret_cast<const char *>(text), bytes & ~size_t(1), out, outsize);
    if (outlength != nullptr)
        *outlength = length;
    return length;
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
