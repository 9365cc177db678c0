// The process itself: its own executable, its console and the report of a
// start-up that failed, in place of the system's module and message-box calls.
#ifndef KX_PLATFORM_SHIM_PROCESS_H
#define KX_PLATFORM_SHIM_PROCESS_H

#include <cstddef>
#include <cstdint>

// Copies the absolute path of the running executable into the buffer (cut
// to fit, always NUL-terminated); answers its length, 0 on failure.
size_t KXModulePathGet(char *buffer, size_t size);

// Attaching to the parent's console: a process here always shares the
// terminal it was started from, so there is nothing to do.
void KXConsoleAttach();

// The operating-system version as (major << 8) | minor, from the kernel.
uint32_t KXOSVersionGet();

// Writing past the file-size limit (ulimit -f) fails with EFBIG, which the
// writer reports, instead of ending the process; children start with the
// default again.
void KXFileSizeSignalIgnore();

// In place of the start-up failure box: one line "<title>: <text>" on the
// standard error stream, then the process ends with status 255.
[[noreturn]] void KXStartupErrorReport(const char *title, const char *text);

#endif
