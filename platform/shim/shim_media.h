// The media services sound, movies and recording are built on: GStreamer,
// used in process. Sounds play through the session's audio output
// (autoaudiosink), recordings read its audio input (autoaudiosrc), and
// movies decode into frames the engine draws itself.
//
// Two environment variables route sound away from the session's devices,
// for machines without a sound card and for tests:
//   KX_MEDIA_AUDIO_SINK=PATH    sounds played are written, in real time,
//                               to a WAVE file at PATH (each new sound
//                               starts the file again); movies then play
//                               their sound to no output;
//   KX_MEDIA_AUDIO_SOURCE=test  recordings read a test tone
//                               (audiotestsrc) instead of the input.
//
// What the engine asks and what answers it:
//   initialise, version          gst_init_check, gst_version
//   play sample bytes            appsrc ! audioconvert ! volume ! sink
//   volume, looping, done        the volume element, the samples pushed
//                                again at their end, end of stream
//   open a movie file or URL     playbin prerolled to paused, its video
//                                into an appsink as 32-bit BGRx frames
//   box, duration, time          the frame's caps, duration and position
//                                queries (milliseconds)
//   rate, selection, time set    flushing accurate seeks with rate, start
//                                and stop
//   step                         a seek one frame forward or back
//   tracks, enabling them        playbin's streams and its flags
//   record with settings         source ! audioconvert ! level !
//                                audioresample ! audioconvert ! caps !
//                                encoder ! muxer ! filesink (WAVE: wavenc,
//                                movie: qtmux; AIFF and Sun audio get
//                                their header written when it stops)
//   level meter                  the level element's peak
//   compressors                  the registry's audio encoders
#ifndef KX_SHIM_MEDIA_H
#define KX_SHIM_MEDIA_H

#include <cstdint>
#include <string>
#include <vector>

// Results of the media services.
enum : int {
    KXmediadone = 0,
    KXmediaunavailable = 1,  // GStreamer cannot be initialised
    KXmedianofile = 2,       // the movie file cannot be read
    KXmedianomovie = 3,      // nothing playable in it
    KXmediafailed = 4,       // a pipeline could not be built or started
};

// Initialises GStreamer once; false when it cannot be.
bool KXMediaInitialize();
// GStreamer's version.
void KXMediaVersion(uint32_t *major, uint32_t *minor, uint32_t *micro);

// ---- sounds from sample bytes
struct KXMediaSoundFormat {
    uint16_t channels;
    uint32_t rate;
    uint16_t bitsPerSample;  // 8 (unsigned) or 16 (signed little-endian)
};
struct KXMediaSound;
// Starts playing a copy of the samples at the volume (0 to 1); with
// looping they play again and again until stopped.
int KXMediaSoundStart(const KXMediaSoundFormat &format, const uint8_t *bytes, uint32_t size, bool looping,
                      double volume, KXMediaSound **sound);
// Whether the sound still plays (false after its end or an error).
bool KXMediaSoundIsPlaying(KXMediaSound *sound);
void KXMediaSoundSetVolume(KXMediaSound *sound, double volume);
// Stops the sound, completes what it wrote and frees it.
void KXMediaSoundStop(KXMediaSound *sound);

// ---- movies
struct KXMediaMovie;
// The URI of a file at an absolute path; empty when it cannot be made.
std::string KXMediaFileURI(const char *path);
struct KXMediaTrack {
    uint32_t id;        // 1 and up
    std::string type;   // "video", "audio" or "text"
    bool enabled;
};
// Opens a movie from a URI and prerolls it, paused at its start.
int KXMediaMovieOpen(const char *uri, KXMediaMovie **movie);
void KXMediaMovieClose(KXMediaMovie *movie);
// The natural size of the frames (0 by 0 without video).
void KXMediaMovieSize(KXMediaMovie *movie, uint32_t *width, uint32_t *height);
// Times are in milliseconds.
int64_t KXMediaMovieDuration(KXMediaMovie *movie);
int64_t KXMediaMoviePosition(KXMediaMovie *movie);
bool KXMediaMovieSeek(KXMediaMovie *movie, int64_t position);
// Plays from the position at the rate, up to stop (the end when < 0).
bool KXMediaMoviePlay(KXMediaMovie *movie, double rate, int64_t position, int64_t stop);
bool KXMediaMoviePause(KXMediaMovie *movie);
// True once when the movie reached its end (or its stop) since the last
// time it was asked.
bool KXMediaMovieReachedEnd(KXMediaMovie *movie);
// One frame forward or back.
bool KXMediaMovieStep(KXMediaMovie *movie, bool forward);
void KXMediaMovieSetVolume(KXMediaMovie *movie, double volume);
double KXMediaMovieGetVolume(KXMediaMovie *movie);
// The frame shown now as 32-bit pixels (0xXXRRGGBB), rows of width.
bool KXMediaMovieFrame(KXMediaMovie *movie, std::vector<uint32_t> *pixels, uint32_t *width, uint32_t *height);
std::vector<KXMediaTrack> KXMediaMovieTracks(KXMediaMovie *movie);
// Enables the kinds of tracks whose ids are listed; false for an id that
// is not one of the movie's.
bool KXMediaMovieEnableTracks(KXMediaMovie *movie, const std::vector<uint32_t> &ids);

// ---- recording
enum : int {
    KXmediacontainerwave = 0,
    KXmediacontaineraiff = 1,
    KXmediacontainerulaw = 2,   // Sun/NeXT audio, 8-bit mu-law
    KXmediacontainermovie = 3,  // QuickTime movie
};
struct KXMediaRecordSettings {
    int container;
    uint32_t rate;
    uint16_t channels;
    uint16_t bitsPerSample;  // 8 or 16
    std::string encoder;     // an encoder's factory name, empty for none
};
struct KXMediaRecorder;
// Starts recording into the file; *error is GStreamer's error code on
// failure.
int KXMediaRecordStart(const KXMediaRecordSettings &settings, const char *path, KXMediaRecorder **recorder,
                       int *error);
void KXMediaRecordPause(KXMediaRecorder *recorder, bool paused);
// The input level, 0 to 1.
double KXMediaRecordLevel(KXMediaRecorder *recorder);
// Ends the recording, completes the file and frees the recorder.
int KXMediaRecordStop(KXMediaRecorder *recorder);
struct KXMediaEncoder {
    std::string name;     // its long name
    std::string factory;  // its factory name
    std::string code;     // four characters, "????" when it has none
};
// The audio encoders installed, sorted by factory name.
std::vector<KXMediaEncoder> KXMediaListEncoders();

#endif
