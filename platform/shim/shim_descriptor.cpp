/*
 * Writes a whole buffer to a descriptor, and opens paths only when they lead to regular files.
 * With a limit of zero or more, the write loop waits before each write, so the limit bounds each
 * idle spell and not the whole transfer. The open checks the type on the descriptor it already
 * holds, so the file checked is the file returned.
 */
#include "platform/shim/shim_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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
        // After a short write, say 4 bytes of 10, the next round offers the 6 that start at bytes
        // + 4.
        done += size_t(put);
    }
    return true;
}

int KXRegularFileOpen(const char *path, int flags, unsigned mode)
{
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    // A FIFO opened without waiting answers at once (for writing with no
    // reader, ENXIO), and a device's open does not wait for the device.
    int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat status;
    int reopened = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || reopened < 0) {
        // close may change errno, so the cause of the failure is kept across it.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Waiting is restored only when the caller's own flags did not ask for O_NONBLOCK.
    if ((flags & O_NONBLOCK) == 0 && fcntl(fd, F_SETFL, reopened & ~O_NONBLOCK) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

bool KXRegularFileIs(const char *path)
{
    struct stat status;
    return path != nullptr && stat(path, &status) == 0 && S_ISREG(status.st_mode);
}
