// The monotonic clock, read in one place.
#include "platform/shim/shim_clock.h"

#include <time.h>

namespace {

timespec KXShimClockRead()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

}  // namespace

double KXShimClockSeconds()
{
    timespec now = KXShimClockRead();
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

uint64_t KXShimClockMilliseconds()
{
    timespec now = KXShimClockRead();
    // Each term is cut to whole milliseconds: 2 s and 1999999 ns give 2000 + 1 = 2001. Widening
    // before the multiplication keeps it in 64 bits.
    return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}
