// Arbitrary bytes read as a sound file for an audio clip (WAVE, AIFF, .snd).
#include "media/med_clip.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    KXAudioData parsed;
    if (KXAudioDataParse(data, uint32_t(size), &parsed))
        delete[] parsed.bytes;
    return 0;
}
