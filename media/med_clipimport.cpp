// Reading sound and movie files into clips from a stream: a sound file is
// read as a whole (media/med_audioclip.cpp), a movie kept as the file holds
// it.
#include "media/med_clip.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_path.h"
#include "media/med_import.h"

#include <cstring>
#include <new>

bool KXAudioClip::Import(const char *path, KXStream *stream)
{
    uint8_t *bytes = nullptr;
    uint32_t size = 0;
    if (!KXStreamReadRemaining(stream, &bytes, &size))
        return false;
    bool ok = Import(path, bytes, size);
    KXMemoryDeallocate(bytes);
    return ok;
}

bool KXVideoClip::Import(const char *path, KXStream *stream)
{
    if (!SetName(KXPathLastPart(path)))
        return false;
    uint8_t *read = nullptr;
    uint32_t length = 0;
    if (!KXStreamReadRemaining(stream, &read, &length))
        return false;
    uint8_t *copy = length != 0 ? new (std::nothrow) uint8_t[length] : nullptr;
    if (copy != nullptr)
        std::memcpy(copy, read, length);
    KXMemoryDeallocate(read);
    if (copy == nullptr)
        return false;
    delete[] bytes;
    bytes = copy;
    size = length;
    return true;
}
