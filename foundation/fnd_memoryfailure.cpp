/*
 * Counts down, per thread, to one failing allocation.
 */
#include "foundation/fnd_memoryfailure.h"

__thread uint32_t KXmemoryfailafter = 0;

void KXMemorySetFailAfter(uint32_t n)
{
    KXmemoryfailafter = n;
}

uint32_t KXMemoryFailAfterRemaining()
{
    return KXmemoryfailafter;
}

bool KXMemoryCountDown()
{
    // Needs a nonzero count, as 0 would wrap.
    return --KXmemoryfailafter == 0;
}
