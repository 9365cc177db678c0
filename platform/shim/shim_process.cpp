/*
 * Answers questions about the running process from /proc and uname, and ends it when start-up
 * fails.
 */
#include "platform/shim/shim_process.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/utsname.h>
#include <unistd.h>

size_t KXModulePathGet(char *buffer, size_t size)
{
    if (size == 0)
        return 0;
    ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    if (n <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    // readlink adds no terminator; it was given size - 1, so this index stays inside the buffer.
    buffer[n] = '\0';
    return size_t(n);
}

void KXConsoleAttach()
{
}

void KXFileSizeSignalIgnore()
{
    signal(SIGXFSZ, SIG_IGN);
}

uint32_t KXOSVersionGet()
{
    struct utsname name;
    if (uname(&name) != 0)
        return 0;
    // Release "5.15.0" gives (5 << 8) | 15 = 1295; without a second number minor stays 0.
    unsigned major = 0, minor = 0;
    if (std::sscanf(name.release, "%u.%u", &major, &minor) < 1)
        return 0;
    if (major > 255)
        major = 255;
    if (minor > 255)
        minor = 255;
    return (major << 8) | minor;
}

void KXStartupErrorReport(const char *title, const char *text)
{
    std::fprintf(stderr, "%s: %s\n", title, text);
    std::fflush(stderr);
    std::exit(255);
}
