// Random bytes from the operating system.
#ifndef KX_SERVICES_RANDOM_H
#define KX_SERVICES_RANDOM_H

#include <cstddef>

// Fills the buffer with count cryptographically random bytes; false when
// the system cannot supply them.
bool KXSystemRandomFill(size_t count, void *buffer);
// The same, in the argument order the engine core uses.
inline bool KXPlatformRandomBytes(void *buffer, size_t count)
{
    return KXSystemRandomFill(count, buffer);
}

#endif
