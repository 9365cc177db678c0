// Audio clips: reading sound files into a clip, and playing the one clip
// that plays at a time through the audio output. When the output cannot
// be opened, a clip asked to play is reported stopped ("playStopped") at
// the time its sound would have ended.
#include "media/med_clip.h"

#include "foundation/fnd_names.h"
#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_path.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_names.h"
#include "platform/shim/shim_media.h"
#include "platform/windows/win_display.h"
#include "services/svc_clock.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// The stack whose current card hears "playStopped".
KXStack *KXaudionotifystack = nullptr;
// Whether the next playback loops.
bool KXaudiolooping = false;
// How often a playing clip is looked after.
const uint32_t kAudioPollMilliseconds = 250;
// The open audio output, while a clip plays.
KXMediaSound *KXaudiooutput = nullptr;
// The system's output volume, 0 to 100.
uint16_t KXaudiosystemvolume = 100;

// The mu-law expansion of a code byte (G.711): a signed 16-bit sample.
int16_t MulawExpand(uint8_t code)
{
    // Mu-law codes are stored with all bits inverted. Code 0xFF becomes 0x00 and expands to (0x84
    // << 0) - 0x84 = 0; code 0x00 becomes 0xFF and expands to -((0xFC << 7) - 0x84) = -32124.
    code = uint8_t(~code);
    int magnitude = ((((code & 0x0F) << 3) + 0x84) << ((code & 0x70) >> 4)) - 0x84;
    return int16_t((code & 0x80) != 0 ? -magnitude : magnitude);
}

// The output volume of a clip, 0 to 1: the global loudness times the
// clip's.
double ClipVolume(const KXAudioClip *clip)
{
    uint32_t global = KXtemplateaudioclip != nullptr ? KXtemplateaudioclip->playLoudness : 100;
    // With both loudnesses at 100 the product is 655,350,000, which still fits 32 bits, and the
    // result is exactly 1.0.
    return double(global * clip->playLoudness * 65535u / 10000u) / 65535.0;
}

// An 80-bit extended float (AIFF sample rates), truncated to an integer.
uint32_t ReadExtendedTruncated(const uint8_t *p)
{
    // The 64-bit mantissa carries its integer bit explicitly, so 63 comes off along with the bias
    // 16383. For 44100 the exponent word is 0x400E, giving 16398 - 16383 - 63 = -48, and the
    // mantissa is 44100 * 2^48. The mask drops the sign bit.
    int exponent = (KXReadBE16(p) & 0x7FFF) - 16383 - 63;
    double mantissa = double(KXReadBE64(p + 2));
    double value = std::ldexp(mantissa, exponent);
    return value >= 0.0 && value < 4294967296.0 ? uint32_t(value) : 0;
}

// Replaces the clip's samples with a copy of the bytes.
bool SetSamples(KXAudioData &data, const uint8_t *bytes, uint32_t size)
{
    uint8_t *copy = nullptr;
    if (size != 0) {
        // The copy is made before the old samples are freed, so a failed allocation leaves the
        // clip's samples as they were. Size 0 leaves a null pointer.
        copy = new (std::nothrow) uint8_t[size];
        if (copy == nullptr)
            return false;
        std::memcpy(copy, bytes, size);
    }
    delete[] data.bytes;
    data.bytes = copy;
    data.size = size;
    return true;
}

bool ImportSnd(KXAudioData &data, const uint8_t *bytes, uint32_t size)
{
    // The fixed header is 24 bytes of big-endian words: the sample offset is at 4, the encoding at
    // 12, the rate at 16 and the channels at 20. The size word at 8 is not consulted; samples run
    // from the offset to the end of the file.
    if (size < 24)
        return false;
    uint32_t offset = KXReadBE32(bytes + 4);
    switch (KXReadBE32(bytes + 12)) {
    case 0:
    case 1:
        data.format = KXaudioformatmulaw;
        data.sampleSize = 1;
        break;
    case 2: data.sampleSize = 1; break;
    case 3: data.sampleSize = 2; break;
    case 4:
    case 5: data.sampleSize = 3; break;
    default: break;
    }
    data.rate = uint16_t(KXReadBE32(bytes + 16));
    data.channels = uint16_t(KXReadBE32(bytes + 20));
    // Checked before the subtraction below, which would otherwise wrap. An offset equal to the
    // size gives an empty clip.
    if (offset > size)
        return false;
    return SetSamples(data, bytes + offset, size - offset);
}

// Walks the chunks after the 12-byte FORM header. The walk ends at the first SSND chunk, so the
// format fields come from a COMM chunk ahead of it. Positions are 64-bit, so a huge chunk length
// cannot wrap them.
bool ImportAiff(KXAudioData &data, const uint8_t *bytes, uint32_t size)
{
    for (uint64_t at = 12; at + 8 <= size;) {
        const uint8_t *chunk = bytes + at;
        uint32_t length = KXReadBE32(chunk + 4);
        uint64_t end = at + 8 + uint64_t(length);
        // The last field read is the 10-byte rate at chunk + 16, hence 26 bytes.
        if (std::memcmp(chunk, "COMM", 4) == 0 && at + 26 <= size) {
            data.channels = KXReadBE16(chunk + 8);
            data.sampleSize = uint16_t(KXReadBE16(chunk + 14) / 8);
            data.rate = uint16_t(ReadExtendedTruncated(chunk + 16));
        } else if (std::memcmp(chunk, "SSND", 4) == 0) {
            // SSND data opens with two 4-byte words, offset and block size; the samples are taken
            // from right behind them.
            if (length < 8 || end > size)
                return false;
            return SetSamples(data, chunk + 16, length - 8);
        }
        // Chunks are padded to an even length, and the pad byte is not counted in the length.
        at = end + (length & 1);
    }
    return false;
}

bool ImportWave(KXAudioData &data, const uint8_t *bytes, uint32_t size)
{
    bool haveFormat = false;
    for (uint64_t at = 12;;) {
        if (at + 8 > size)
            return false;
        const uint8_t *chunk = bytes + at;
        uint32_t length = KXReadLE32(chunk + 4);
        if (!haveFormat && std::memcmp(chunk, "fmt ", 4) == 0) {
            if (at + 8 + 16 > size)
                return false;
            data.channels = KXReadLE16(chunk + 10);
            data.rate = uint16_t(KXReadLE32(chunk + 12));
            data.sampleSize = uint16_t(KXReadLE16(chunk + 22) / 8);
            haveFormat = true;
        } else if (haveFormat && std::memcmp(chunk, "data", 4) == 0) {
            // A data chunk that claims more than the file holds is cut to what is there, so a
            // truncated file still loads.
            uint64_t rest = size - (at + 8);
            data.format = KXaudioformatwave;
            return SetSamples(data, chunk + 8, uint32_t(length < rest ? length : rest));
        }
        at += uint64_t(length) + 8;
    }
}

}  // namespace

// Names the clip after the last part of the path, then picks a reader by the signature in the
// bytes, not by the file's extension. Bytes without a known signature are taken whole as raw
// samples at a rate of 11000.
bool KXAudioClip::Import(const char *path, const uint8_t *bytes, uint32_t size)
{
    if (!SetName(KXPathLastPart(path)))
        return false;
    if (size == 0)
        return false;
    if (size >= 4 && std::memcmp(bytes, ".snd", 4) == 0)
        return ImportSnd(data, bytes, size);
    if ((size >= 4 && std::memcmp(bytes, "FORM", 4) == 0) || (size >= 12 && std::memcmp(bytes + 8, "AIFF", 4) == 0))
        return ImportAiff(data, bytes, size);
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0)
        return ImportWave(data, bytes, size);
    data.rate = 11000;
    return SetSamples(data, bytes, size);
}

// Brings the samples into the form the output takes. The format is set to KXaudioformatwave
// afterwards, so a second call changes nothing; without that, replaying a linear clip would
// convert it back.
bool KXAudioClip::ConvertForOutput()
{
    if (data.format == KXaudioformatmulaw) {
        uint8_t *converted = data.size != 0 ? new (std::nothrow) uint8_t[data.size] : nullptr;
        if (data.size != 0 && converted == nullptr)
            return false;
        // Keeps the high byte and moves it from signed to unsigned with silence at 128: sample 0
        // gives 128, 32124 gives 253 and -32124 gives 2.
        for (uint32_t i = 0; i < data.size; i++)
            converted[i] = uint8_t((uint16_t(MulawExpand(data.bytes[i])) >> 8) + 128);
        delete[] imported.bytes;
        // The mu-law original moves to imported, which now owns the old buffer; data gets the new
        // one on the next line, so the two never end up sharing a block.
        imported = data;
        data.bytes = converted;
        data.format = KXaudioformatwave;
        return true;
    }
    if (data.format == KXaudioformatlinear) {
        if (data.sampleSize == 1) {
            for (uint32_t i = 0; i < data.size; i++)
                data.bytes[i] = uint8_t(data.bytes[i] - 128);
        } else {
            for (uint32_t i = 0; i + 1 < data.size; i += 2)
                std::swap(data.bytes[i], data.bytes[i + 1]);
        }
        data.format = KXaudioformatwave;
    }
    return true;
}

bool KXAudioClip::StartPlayback()
{
    // An open output counts as success, which lets Poll call this on every round without starting
    // the sound again.
    if (KXaudiooutput != nullptr)
        return true;
    if (data.bytes == nullptr || data.size == 0 || !ConvertForOutput())
        return false;
    KXMediaSoundFormat format = {data.channels, data.rate, uint16_t(8 * data.sampleSize)};
    KXMediaSound *sound = nullptr;
    if (KXMediaSoundStart(format, data.bytes, data.size, KXaudiolooping, ClipVolume(this), &sound) != KXmediadone)
        return false;
    KXaudiooutput = sound;
    return true;
}

void KXAudioClip::StopPlayback()
{
    if (KXdisplay != nullptr)
        KXdisplay->CancelMessage(this, nullptr);
    // The global is cleared before the stop, so the output already counts as closed while the
    // sound is being shut down.
    KXMediaSound *sound = KXaudiooutput;
    KXaudiooutput = nullptr;
    KXMediaSoundStop(sound);
}

// Starts the sound on the first round and checks on it in later ones; true means it is still
// playing. After false the callers run KXAudioPlaybackFinish, which clears the playing clip.
bool KXAudioClip::Poll()
{
    if (StartPlayback()) {
        // The stack is remembered on the first successful round, so a later change of the default
        // stack does not redirect "playStopped". If the output never opens it stays null, and
        // KXAudioPlaybackFinish then sends no second message beside the delayed one below.
        if (KXaudionotifystack == nullptr)
            KXaudionotifystack = KXdefaultstack;
        if (KXMediaSoundIsPlaying(KXaudiooutput))
            return true;
        StopPlayback();
        return false;
    }
    // The sound is over, for the script, when it would have ended.
    KXObject *card = KXdefaultstack != nullptr ? KXdefaultstack->currentCard : nullptr;
    KXStringRef clipName = KXNameGetStringRef(GetName());
    double bytesPerSecond = double(data.rate) * data.sampleSize * data.channels;
    if (KXdisplay != nullptr && card != nullptr) {
        std::string text(clipName.data, clipName.length);
        // 88,200 bytes at 22,050 Hz, 2 bytes a sample and one channel are 88,200 / 44,100 = 2
        // seconds. An unset format gives length 0 instead of a division by zero.
        double length = bytesPerSecond > 0.0 ? data.size / bytesPerSecond : 0.0;
        KXdisplay->AddPendingMessage(card, KXnameplaystopped, KXTimeNow() + length,
                                     KXParameterWithText(text.c_str()));
    }
    return false;
}

void KXAudioClip::HandleTimer(KXName *message, KXParameter *parameters)
{
    if (!KXNameIsEqualTo(message, KXnameinternal, true)) {
        KXObject::HandleTimer(message, parameters);
        return;
    }
    if (Poll()) {
        if (KXdisplay != nullptr)
            KXdisplay->AddTimer(this, KXnameinternal, kAudioPollMilliseconds);
        return;
    }
    // This may delete the clip whose timer is being handled, so nothing may touch the object after
    // it.
    KXAudioPlaybackFinish();
}

bool KXAudioIsInitialized()
{
    // Playback is always ready to be asked for; without an output device a
    // clip ends at once and is reported stopped when it would have ended.
    return true;
}

uint16_t KXAudioGetSystemVolume()
{
    return KXaudiosystemvolume;
}

void KXAudioSetSystemVolume(uint16_t volume)
{
    KXaudiosystemvolume = volume > 100 ? 100 : volume;
    // Both factors are percentages, so 50 and 80 give 4000 / 10000 = 0.4.
    if (KXaudiooutput != nullptr && KXaudioplaying != nullptr)
        KXMediaSoundSetVolume(KXaudiooutput, double(KXaudiosystemvolume) * KXaudioplaying->playLoudness / 10000.0);
}

void KXAudioSetLooping(bool looping)
{
    // Read only when the output is opened, so a sound already playing keeps its mode.
    KXaudiolooping = looping;
}

bool KXAudioPlaybackPoll()
{
    if (KXaudioplaying == nullptr)
        return false;
    if (KXaudioplaying->Poll())
        return true;
    KXAudioPlaybackFinish();
    return false;
}

bool KXAudioPlaybackStop()
{
    if (KXaudioplaying == nullptr)
        return false;
    // Must come before the finish, which may delete the clip.
    KXaudioplaying->StopPlayback();
    KXAudioPlaybackFinish();
    return true;
}

void KXAudioPlaybackFinish()
{
    KXAudioClip *clip = KXaudioplaying;
    if (clip == nullptr)
        return;
    // Both globals are cleared before the message goes out and the clip is deleted, so neither can
    // be found pointing at a finished clip's state.
    KXaudioplaying = nullptr;
    KXStack *stack = KXaudionotifystack;
    KXaudionotifystack = nullptr;
    if (stack != nullptr && stack->currentCard != nullptr && KXdisplay != nullptr) {
        KXStringRef clipName = KXNameGetStringRef(clip->GetName());
        std::string text(clipName.data, clipName.length);
        KXdisplay->AddMessageWithParams(stack->currentCard, KXnameplaystopped, text.c_str(), nullptr);
    }
    // The name was copied into text above, so the message does not depend on the clip outliving
    // this line.
    if (clip->GetDeleteWhenDone())
        delete clip;
}
