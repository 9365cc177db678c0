// Audio and video clips: sounds and movies kept inside a stack. This file
// holds their data, construction, copying, destruction and stack-file
// records; playback comes with the media back ends.
#ifndef KX_MEDIA_CLIP_H
#define KX_MEDIA_CLIP_H

#include "objects/obj_object.h"

#include <cstdint>

class KXStream;

// Audio clip formats.
enum : uint16_t {
    KXaudioformatlinear = 0,  // signed, multi-byte samples big-endian
    KXaudioformatmulaw = 1,
    KXaudioformatwave = 2,    // 8-bit unsigned, 16-bit little-endian signed
};

// Audio clip flags.
enum : uint32_t {
    KXaudioflagloudness = 0x4000,
    KXaudioflagexternal = 0x8000,
};

// Video clip flags.
enum : uint32_t {
    KXvideoflagframerate = 0x4000,
    KXvideoflagscale = 0x8000,
    KXvideoflagdontrefresh = 0x10000,
};

// The sample bytes and their format.
struct KXAudioData {
    uint32_t size;
    uint8_t *bytes;
    uint16_t format;
    uint16_t channels;
    uint16_t sampleSize;
    uint16_t rate;
};

class KXAudioClip : public KXObject {
public:
    KXAudioClip();
    KXAudioClip(const KXAudioClip &source);
    ~KXAudioClip() override;

    uint32_t GetType() const override { return KXobjecttypeaudioclip; }
    const char *GetTypeName() const override { return "audioclip"; }
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int Load(KXStream *stream, const char *version) override;
    bool IsComplete() const { return data.size == 0 || data.bytes != nullptr; }
    // playLoudness, playDestination and size (media/med_clipprops.cpp).
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;

    // Reads the sound file from the stream's position to its end, as the
    // bytes form below does.
    bool Import(const char *path, KXStream *stream);

    // Puts the imported data back in place of a copy made for playback.
    void RestoreImportedData();

    // ---- import and playback (media/med_audioclip.cpp)
    // Reads a whole sound file (".snd", AIFF, WAVE, or raw samples) into
    // the clip, named after the path's last part; false when the bytes
    // are empty or the file is damaged.
    bool Import(const char *path, const uint8_t *bytes, uint32_t size);
    void SetDeleteWhenDone(bool on) { deleteWhenDone = on ? 1 : 0; }
    bool GetDeleteWhenDone() const { return deleteWhenDone != 0; }
    // Starts the sound on the audio output; false when the output cannot
    // be opened.
    bool StartPlayback();
    void StopPlayback();
    // Converts the samples to what the output takes (unsigned 8-bit or
    // little-endian 16-bit); mu-law samples are expanded into a copy.
    bool ConvertForOutput();
    // Starts or continues the playback; false once it is over.
    bool Poll();
    // "internal": keeps the playback going until it ends.
    void HandleTimer(KXName *message, KXParameter *parameters) override;

    // ---- fields, in their fixed order
    KXAudioData data;
    // The data as imported, held while data is the copy converted for
    // playback (bytes null otherwise).
    KXAudioData imported;
    uint8_t deleteWhenDone;
    uint16_t playLoudness;
};

class KXVideoClip : public KXObject {
public:
    KXVideoClip();
    KXVideoClip(const KXVideoClip &source);
    ~KXVideoClip() override;

    uint32_t GetType() const override { return KXobjecttypevideoclip; }
    const char *GetTypeName() const override { return "videoclip"; }
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int Load(KXStream *stream, const char *version) override;
    bool IsComplete() const { return size == 0 || bytes != nullptr; }
    // size, dontRefresh, frameRate, scale and the movie bytes as text
    // (media/med_clipprops.cpp).
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // Takes the movie file's bytes from the stream's position, named after
    // the path's last part; false for an empty or unreadable stream.
    bool Import(const char *path, KXStream *stream);

    // The movie bytes written to a new temporary file: its path, owned by
    // the caller (KXCStringFree), or null when the clip has no bytes or
    // the file cannot be written (nothing is left behind then).
    char *WriteTempFile() const;

    // ---- fields, in their fixed order
    double scale;
    uint16_t frameRate;
    uint8_t *bytes;
    uint32_t size;
};


// The clip being played, or null.
extern KXAudioClip *KXaudioplaying;

// A new clip for a stack-file record tag (audio or video), or null.
KXObject *KXClipCreateForTag(uint8_t tag);

// Writing bytes to a new temporary file.
enum : int {
    KXtempfilewritten = 0,
    KXtempfilecannotopen = 1,
    KXtempfilecannotwrite = 2,  // the file was deleted again
};
// Writes the bytes to a new temporary file whose path (owned by the
// caller, KXCStringFree) goes to *path when they were written.
int KXTempFileWrite(const void *bytes, uint32_t size, char **path);

// Execution error of a loudness that is no whole number.
enum : uint16_t { KXerroraudioloudness = 5 };

// Whether sound playback was made ready at start-up.
bool KXAudioIsInitialized();
// The system's sound output volume, 0 to 100 (0 when it cannot be asked),
// and setting it (0 to 100).
uint16_t KXAudioGetSystemVolume();
void KXAudioSetSystemVolume(uint16_t volume);
// Whether the next playback loops.
void KXAudioSetLooping(bool looping);
// Starts or continues the clip being played and finishes it when it has
// ended; true while it still plays.
bool KXAudioPlaybackPoll();
// Stops and finishes the clip being played; true when one was playing.
bool KXAudioPlaybackStop();
// Ends the playback of the clip being played: "playStopped" goes to the
// card that asked for it, and a clip made only for that playback is
// deleted.
void KXAudioPlaybackFinish();

#endif
