/*
 * Holds the memory and record handling of audio and video clips, and writes clip bytes to a
 * temporary file. A saved record is a tag, the base object, a length-prefixed byte block, numeric
 * fields and the custom property sets. Load expects the stream just past the tag, which
 * KXClipCreateForTag turns into an empty clip of the right class. Save and Load must keep the same
 * field order and test the same flags, or the rest of the stream is misread. Each clip owns its
 * bytes as new[] memory.
 */
#include "media/med_clip.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_stream.h"
#include "services/svc_file.h"
#include "objects/obj_stack.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Does not own the clip: the destructor of the clip it points to stops playback and clears it, so
// it is not left dangling.
KXAudioClip *KXaudioplaying = nullptr;

namespace {

// Null means either nothing to copy or no memory; a caller that must tell them apart checks the
// size, as ReadBlock does.
uint8_t *CopyBytes(const uint8_t *bytes, uint32_t size)
{
    if (bytes == nullptr || size == 0)
        return nullptr;
    uint8_t *copy = new (std::nothrow) uint8_t[size];
    if (copy != nullptr)
        std::memcpy(copy, bytes, size);
    return copy;
}

// A 32-bit length and that many bytes; the length is refused before
// allocating when the stream cannot deliver it.
int ReadBlock(KXStream *stream, uint8_t **bytes, uint32_t *size)
{
    char *read = nullptr;
    uint32_t length = 0;
    int status = KXStreamReadString(&read, &length, stream, 4, false, false);
    if (status != KX_STREAM_DONE)
        return status;
    // The string reader's memory is released with KXMemoryDeallocate, while clips use delete[], so
    // the bytes have to move into a new[] block.
    uint8_t *copy = CopyBytes(reinterpret_cast<uint8_t *>(read), length);
    KXMemoryDeallocate(read);
    if (length != 0 && copy == nullptr)
        return KX_STREAM_ERROR;
    // The old block goes only once its replacement is in hand; any earlier failure leaves the
    // clip's bytes and size as they were.
    delete[] *bytes;
    *bytes = copy;
    *size = copy != nullptr ? length : 0;
    return KX_STREAM_DONE;
}

// Null bytes are written as length 0 whatever the size says, so the length on the stream matches
// what follows it.
int WriteBlock(KXStream *stream, const uint8_t *bytes, uint32_t size)
{
    int status = KXStreamWriteUInt32(bytes != nullptr ? size : 0, stream);
    if (status == KX_STREAM_DONE && bytes != nullptr && size != 0)
        status = KXStreamWrite(bytes, 1, size, stream);
    return status;
}

}  // namespace

// ---- audio clips -----------------------------------------------------------------------------

KXAudioClip::KXAudioClip()
    : data{0, nullptr, KXaudioformatlinear, 1, 1, 8000}, imported{0, nullptr, 0, 0, 0, 0}, deleteWhenDone(0),
      playLoudness(100)
{
}

KXAudioClip::KXAudioClip(const KXAudioClip &source)
    : KXObject(source), data(source.data), imported{0, nullptr, 0, 0, 0, 0}, deleteWhenDone(0),
      playLoudness(source.playLoudness)
{
    // The initialiser copied the source's pointer; it is replaced here, or both clips would delete
    // the same block. Imported data is not carried over.
    data.bytes = CopyBytes(source.data.bytes, source.data.size);
}

KXAudioClip::~KXAudioClip()
{
    if (KXaudioplaying == this) {
        StopPlayback();
        KXaudioplaying = nullptr;
    }
    delete[] data.bytes;
    delete[] imported.bytes;
}

// Puts the imported block back as the clip's data. Ownership moves with the pointer, so imported
// is emptied afterwards to keep the destructor from freeing the block twice.
void KXAudioClip::RestoreImportedData()
{
    if (imported.bytes == nullptr)
        return;
    delete[] data.bytes;
    data = imported;
    imported = KXAudioData{0, nullptr, 0, 0, 0, 0};
}

int KXAudioClip::Save(KXStream *stream, uint32_t part, bool extended)
{
    // Saving writes the imported form when there is one. This changes the clip: the former
    // data.bytes is freed, and pointers to it become invalid.
    RestoreImportedData();
    int status = KXStreamWriteUInt8(KXrecordtagaudioclip, stream);
    if (status == KX_STREAM_DONE)
        status = KXObject::Save(stream, part, extended);
    if (status == KX_STREAM_DONE)
        status = WriteBlock(stream, data.bytes, data.size);
    for (uint16_t value : {data.format, data.channels, data.sampleSize, data.rate})
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(value, stream);
    if (status == KX_STREAM_DONE && (flags & KXaudioflagloudness) != 0)
        status = KXStreamWriteUInt16(playLoudness, stream);
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    return status;
}

int KXAudioClip::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    if (status == KX_STREAM_DONE)
        status = ReadBlock(stream, &data.bytes, &data.size);
    for (uint16_t *value : {&data.format, &data.channels, &data.sampleSize, &data.rate})
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(value, stream);
    // Without the flag nothing was stored and playLoudness keeps its value, 100 in a new clip.
    if (status == KX_STREAM_DONE && (flags & KXaudioflagloudness) != 0)
        status = KXStreamReadUInt16(&playLoudness, stream);
    if (status == KX_STREAM_DONE)
        status = LoadCustomPropertySets(stream);
    return status;
}

// ---- video clips -----------------------------------------------------------------------------

KXVideoClip::KXVideoClip() : scale(1.0), frameRate(0), bytes(nullptr), size(0) {}

KXVideoClip::KXVideoClip(const KXVideoClip &source)
    : KXObject(source), scale(source.scale), frameRate(source.frameRate),
      bytes(CopyBytes(source.bytes, source.size)), size(source.size)
{
}

KXVideoClip::~KXVideoClip()
{
    delete[] bytes;
}

int KXVideoClip::Save(KXStream *stream, uint32_t part, bool extended)
{
    int status = KXStreamWriteUInt8(KXrecordtagvideoclip, stream);
    if (status == KX_STREAM_DONE)
        status = KXObject::Save(stream, part, extended);
    if (status == KX_STREAM_DONE)
        status = WriteBlock(stream, bytes, size);
    if (status == KX_STREAM_DONE && (flags & KXvideoflagframerate) != 0)
        status = KXStreamWriteUInt16(frameRate, stream);
    if (status == KX_STREAM_DONE && (flags & KXvideoflagscale) != 0)
        status = KXStreamWriteInt32(KXFractionToLong(scale, 65535.0), stream);
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    return status;
}

int KXVideoClip::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    if (status == KX_STREAM_DONE)
        status = ReadBlock(stream, &bytes, &size);
    if (status == KX_STREAM_DONE && (flags & KXvideoflagframerate) != 0)
        status = KXStreamReadUInt16(&frameRate, stream);
    if (status == KX_STREAM_DONE && (flags & KXvideoflagscale) != 0) {
        int32_t fixed;
        status = KXStreamReadInt32(&fixed, stream);
        // The scale is stored as a whole number with 65535 standing for 1.0, so 131070 loads as
        // 2.0.
        if (status == KX_STREAM_DONE)
            scale = fixed / 65535.0;
    }
    if (status == KX_STREAM_DONE)
        status = LoadCustomPropertySets(stream);
    return status;
}

KXObject *KXClipCreateForTag(uint8_t tag)
{
    switch (tag) {
    case KXrecordtagaudioclip:
        return new (std::nothrow) KXAudioClip;
    case KXrecordtagvideoclip:
        return new (std::nothrow) KXVideoClip;
    default:
        return nullptr;
    }
}

// ---- playback ------------------------------------------------------------------------------

int KXTempFileWrite(const void *bytes, uint32_t size, char **path)
{
    *path = nullptr;
    const char *name = KXTempFileName();
    char *copy = nullptr;
    if (name == nullptr || !KXCStringClone(name, &copy))
        return KXtempfilecannotopen;
    FILE *out = fopen(copy, "wb");
    if (out == nullptr) {
        KXCStringFree(copy);
        return KXtempfilecannotopen;
    }
    bool written = fwrite(bytes, 1, size, out) == size;
    // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
    // write.
    if (fclose(out) != 0)
        written = false;
    if (!written) {
        // The partial file is deleted while its name is still held. The caller receives the name,
        // and with it the duty to free it, only on success.
        KXFileDelete(copy);
        KXCStringFree(copy);
        return KXtempfilecannotwrite;
    }
    *path = copy;
    return KXtempfilewritten;
}

// Returns null for an empty clip and also when writing fails, since KXTempFileWrite sets path only
// on success. Otherwise the caller owns the returned string.
char *KXVideoClip::WriteTempFile() const
{
    char *path = nullptr;
    if (bytes != nullptr && size != 0)
        KXTempFileWrite(bytes, size, &path);
    return path;
}
