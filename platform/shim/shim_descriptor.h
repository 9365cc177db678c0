// Whole transfers over an open file descriptor, in place of the system's
// file-writing call that writes all it is given.
#ifndef KX_PLATFORM_SHIM_DESCRIPTOR_H
#define KX_PLATFORM_SHIM_DESCRIPTOR_H

#include <cstddef>

// Writes all size bytes, going on after interruptions and short writes.
// With an idle limit (milliseconds, as a serial port's write time-out) it
// gives up with ETIMEDOUT when the descriptor accepts nothing for that
// long. False on failure, with errno as the system left it.
bool KXDescriptorWriteAll(int fd, const void *data, size_t size, int idlelimit = -1);

#endif
