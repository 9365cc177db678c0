#include "platform/shim/shim_descriptor.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

// Waits until the descriptor takes bytes again, at most the idle limit.
static bool KXDescriptorWaitWritable(int fd, int idlelimit)
{
    for (;;) {
        struct pollfd ready = {fd, POLLOUT, 0};
        int polled = poll(&ready, 1, idlelimit);
        if (polled > 0)
            return true;
        if (polled == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR)
            return false;
    }
}

bool KXDescriptorWriteAll(int fd, const void *data, size_t size, int idlelimit)
{
    const char *bytes = static_cast<const char *>(data);
    size_t done = 0;
    while (done < size) {
        if (idlelimit >= 0 && !KXDescriptorWaitWritable(fd, idlelimit))
            return false;
        ssize_t put = write(fd, bytes + done, size - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(put);
    }
    return true;
}
