// What waits in the display's queue of pending messages, as tests ask it.
#ifndef KX_TESTS_SUPPORT_PENDING_MESSAGES_H
#define KX_TESTS_SUPPORT_PENDING_MESSAGES_H

#include "foundation/fnd_names.h"
#include "platform/windows/win_display.h"

#include <cstdint>

namespace kxtest {

// How many messages of the name wait for the object.
inline uint32_t PendingCount(const KXDisplay &display, const KXObject *target, KXName *name)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < display.GetPendingMessageCount(); i++) {
        const KXPendingMessage &entry = display.GetPendingMessage(i);
        if (entry.target == target && KXNameIsEqualTo(entry.name, name, true))
            n++;
    }
    return n;
}

}  // namespace kxtest

#endif
