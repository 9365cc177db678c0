// Reading sound and movie files into clips: the headers of WAVE, AIFF and
// .snd/.au files give the samples' format, and a movie is kept as the file
// holds it.
#include "media/med_clip.h"

#include "foundation/fnd_memory.h"
#include "media/med_import.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

uint32_t ReadLittle32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t ReadLittle16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t ReadBig32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t ReadBig16(const uint8_t *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// An 80-bit extended float (the AIFF sample rate); 0 when out of range.
double ReadExtended(const uint8_t *p)
{
    int exponent = ((p[0] & 0x7F) << 8 | p[1]) - 16383 - 63;
    uint64_t mantissa = 0;
    for (int i = 2; i < 10; i++)
        mantissa = mantissa << 8 | p[i];
    if ((p[0] & 0x80) != 0 || exponent > 0)
        return 0;
    return std::ldexp(double(mantissa), exponent);
}

// Fills the format fields; false for values a clip cannot hold.
bool SetFormat(KXAudioData *out, uint16_t format, uint32_t channels, uint32_t bits, double rate)
{
    if (channels == 0 || channels > 8 || (bits != 8 && bits != 16) || rate < 1 || rate > 65535)
        return false;
    out->format = format;
    out->channels = uint16_t(channels);
    out->sampleSize = uint16_t(bits / 8);
    out->rate = uint16_t(std::lround(rate));
    return true;
}

// Copies the samples (whole frames only) into a new block.
bool TakeSamples(KXAudioData *out, const uint8_t *samples, uint32_t length)
{
    uint32_t frame = uint32_t(out->channels) * out->sampleSize;
    length -= length % frame;
    if (length == 0)
        return false;
    out->bytes = new (std::nothrow) uint8_t[length];
    if (out->bytes == nullptr)
        return false;
    std::memcpy(out->bytes, samples, length);
    out->size = length;
    return true;
}

// A RIFF WAVE file of 8- or 16-bit PCM.
bool ParseWave(const uint8_t *b, uint32_t size, KXAudioData *out)
{
    bool haveFormat = false;
    uint32_t at = 12;
    while (at <= size && size - at >= 8) {
        uint32_t length = ReadLittle32(b + at + 4);
        const uint8_t *body = b + at + 8;
        uint32_t left = size - at - 8;
        if (std::memcmp(b + at, "fmt ", 4) == 0) {
            if (length < 16 || left < 16 || ReadLittle16(body) != 1)
                return false;
            if (!SetFormat(out, KXaudioformatwave, ReadLittle16(body + 2), ReadLittle16(body + 14),
                           double(ReadLittle32(body + 4))))
                return false;
            haveFormat = true;
        } else if (std::memcmp(b + at, "data", 4) == 0) {
            return haveFormat && TakeSamples(out, body, length < left ? length : left);
        }
        if (length > left)
            return false;
        at += 8 + length + (length & 1);
    }
    return false;
}

// An AIFF file of 8- or 16-bit big-endian samples.
bool ParseAiff(const uint8_t *b, uint32_t size, KXAudioData *out)
{
    bool haveFormat = false;
    uint32_t at = 12;
    while (at <= size && size - at >= 8) {
        uint32_t length = ReadBig32(b + at + 4);
        const uint8_t *body = b + at + 8;
        uint32_t left = size - at - 8;
        if (length > left)
            return false;
        if (std::memcmp(b + at, "COMM", 4) == 0) {
            if (length < 18 || !SetFormat(out, KXaudioformatlinear, ReadBig16(body), ReadBig16(body + 6),
                                          ReadExtended(body + 8)))
                return false;
            haveFormat = true;
        } else if (std::memcmp(b + at, "SSND", 4) == 0) {
            if (!haveFormat || length < 8)
                return false;
            uint32_t offset = ReadBig32(body);
            if (offset > length - 8)
                return false;
            return TakeSamples(out, body + 8 + offset, length - 8 - offset);
        }
        at += 8 + length + (length & 1);
    }
    return false;
}

// A .snd/.au file: mu-law, or 8- or 16-bit linear samples.
bool ParseSnd(const uint8_t *b, uint32_t size, KXAudioData *out)
{
    if (size < 24)
        return false;
    uint32_t offset = ReadBig32(b + 4), length = ReadBig32(b + 8), encoding = ReadBig32(b + 12);
    if (offset < 24 || offset > size)
        return false;
    if (length > size - offset)
        length = size - offset;  // all ones: the rest of the file
    bool ok;
    if (encoding == 1)
        ok = SetFormat(out, KXaudioformatmulaw, ReadBig32(b + 20), 8, double(ReadBig32(b + 16)));
    else if (encoding == 2 || encoding == 3)
        ok = SetFormat(out, KXaudioformatlinear, ReadBig32(b + 20), encoding == 2 ? 8 : 16, double(ReadBig32(b + 16)));
    else
        ok = false;
    return ok && TakeSamples(out, b + offset, length);
}

}  // namespace

bool KXAudioDataParse(const uint8_t *bytes, uint32_t size, KXAudioData *out)
{
    KXAudioData made = {0, nullptr, KXaudioformatlinear, 1, 1, 8000};
    bool ok = false;
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0)
        ok = ParseWave(bytes, size, &made);
    else if (size >= 12 && std::memcmp(bytes, "FORM", 4) == 0 && std::memcmp(bytes + 8, "AIFF", 4) == 0)
        ok = ParseAiff(bytes, size, &made);
    else if (size >= 4 && std::memcmp(bytes, ".snd", 4) == 0)
        ok = ParseSnd(bytes, size, &made);
    if (!ok) {
        delete[] made.bytes;
        return false;
    }
    *out = made;
    return true;
}

bool KXAudioClip::Import(KXStream *stream)
{
    uint8_t *bytes = nullptr;
    uint32_t size = 0;
    if (!KXStreamReadRemaining(stream, &bytes, &size))
        return false;
    KXAudioData parsed;
    bool ok = KXAudioDataParse(bytes, size, &parsed);
    KXMemoryDeallocate(bytes);
    if (!ok)
        return false;
    delete[] data.bytes;
    data = parsed;
    return true;
}

bool KXVideoClip::Import(KXStream *stream)
{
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
