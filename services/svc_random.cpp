/*
 * Fills a buffer from the kernel's getrandom, asking again for the remainder until the whole count
 * has arrived.
 */
#include "services/svc_random.h"

#include <cerrno>
#include <cstdint>
#include <sys/random.h>

bool KXSystemRandomFill(size_t count, void *buffer)
{
    if (count > 0 && buffer == nullptr)
        return false;
    uint8_t *bytes = static_cast<uint8_t *>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t got = getrandom(bytes + done, count - done, 0);
        if (got < 0) {
            // A signal interrupted the call before it delivered anything, so it is repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(got);
    }
    return true;
}
