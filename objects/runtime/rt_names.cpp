/*
 * Defines the name globals and a table pairing each text with its global's address, both expanded
 * from one list, so that interning and releasing are plain loops over the table.
 */
#include "objects/runtime/rt_names.h"

#define KX_DEFINE_NAME(global, text) KXName *global = nullptr;
KX_MESSAGE_NAMES(KX_DEFINE_NAME)
#undef KX_DEFINE_NAME

namespace {

struct KXNameEntry {
    const char *text;
    KXName **global;
};

#define KX_NAME_ENTRY(global, text) {text, &global},
const KXNameEntry kNames[] = {KX_MESSAGE_NAMES(KX_NAME_ENTRY)};
#undef KX_NAME_ENTRY

static_assert(sizeof(kNames) / sizeof(kNames[0]) == KXmessagenamecount, "message name count");

} // namespace

bool KXNamesInitialize()
{
    for (const KXNameEntry &entry : kNames) {
        // After a failure the later globals are still null, so KXNamesFinalize passes null to
        // KXNameRelease for them.
        if (!KXNameCreate(entry.text, entry.global)) {
            KXNamesFinalize();
            return false;
        }
    }
    return true;
}

void KXNamesFinalize()
{
    for (const KXNameEntry &entry : kNames) {
        KXNameRelease(*entry.global);
        *entry.global = nullptr;
    }
}
