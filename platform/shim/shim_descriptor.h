// Whole transfers over an open file descriptor, in place of the system's
// file-writing call that writes all it is given, and files opened only
// when they are regular files.
#ifndef KX_PLATFORM_SHIM_DESCRIPTOR_H
#define KX_PLATFORM_SHIM_DESCRIPTOR_H

#include <cstddef>

// Writes all size bytes, going on after interruptions and short writes.
// With an idle limit (milliseconds, as a serial port's write time-out) it
// gives up with ETIMEDOUT when the descriptor accepts nothing for that
// long. False on failure, with errno as the system left it.
bool KXDescriptorWriteAll(int fd, const void *data, size_t size, int idlelimit = -1);

// Opens a path (flags as open's, O_CLOEXEC added) only when it names a
// regular file, or, with O_CREAT, no file yet: the open never waits, so a
// FIFO, a device or a socket in its place is refused (EINVAL) instead of
// blocking the caller for good. The descriptor returned blocks as usual;
// -1 on failure, with errno set.
int KXRegularFileOpen(const char *path, int flags, unsigned mode = 0666);
// Whether the path names a regular file (through links).
bool KXRegularFileIs(const char *path);

#endif
