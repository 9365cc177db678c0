// Arbitrary bytes read as a sound file into an audio clip (.snd, AIFF,
// WAVE, or raw samples).
#include "foundation/fnd_names.h"
#include "media/med_clip.h"
#include "objects/runtime/rt_names.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = KXNameTableInitialize() && KXNamesInitialize();
    if (!ready || size > UINT32_MAX)
        return 0;
    KXAudioClip clip;
    clip.Import("/fuzz/sound", data, uint32_t(size));
    return 0;
}
