#include "platform/shim/shim_media.h"

#include "foundation/fnd_byteorder.h"
#include "platform/shim/shim_descriptor.h"
#include "platform/shim/shim_lazylibrary.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const gint64 kMillisecond = GST_MSECOND;
// The longest the engine waits for a pipeline at a time (a change of
// state, a seek, the end of a stopping pipeline's file): a file that the
// media library cannot read to its end must not hold the engine longer.
const GstClockTime kLongestWait = GST_SECOND;
// How long a stopping pipeline may take to complete its file.
const GstClockTime kDrainTimeout = kLongestWait;
// How long a movie may take to open: finding its type and loading its
// decoders takes longer than a change of state, most on a first run (the
// decoders' libraries are not yet in memory) or a loaded machine.
const GstClockTime kOpenTimeout = 5 * GST_SECOND;

int KXmediastate = 0;  // 0 not tried, 1 ready, 2 unavailable

// The file everything played goes to, or null for the session's output.
const char *RoutedSinkFile()
{
    const char *path = getenv("KX_MEDIA_AUDIO_SINK");
    return path != nullptr && path[0] != '\0' ? path : nullptr;
}

// The audio output: the session's, or a WAVE file written in real time.
GstElement *MakeAudioSink()
{
    const char *file = RoutedSinkFile();
    if (file == nullptr)
        return gst_element_factory_make("autoaudiosink", nullptr);
    GstElement *bin = gst_bin_new(nullptr);
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *wave = gst_element_factory_make("wavenc", nullptr);
    GstElement *sink = gst_element_factory_make("filesink", nullptr);
    if (convert == nullptr || wave == nullptr || sink == nullptr) {
        for (GstElement *e : {convert, wave, sink})
            if (e != nullptr)
                gst_object_unref(e);
        gst_object_unref(bin);
        return nullptr;
    }
    g_object_set(sink, "location", file, "sync", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(bin), convert, wave, sink, nullptr);
    gst_element_link_many(convert, wave, sink, nullptr);
    GstPad *pad = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    return bin;
}

// Waits for the end of stream (or an error) after an end-of-stream event,
// so that muxers write their headers; then stops the pipeline.
void DrainAndStop(GstElement *pipeline, bool drain)
{
    // The event takes the pipeline's state lock: sent while a change of
    // state is still under way, it waits for a streaming thread that waits
    // for that change, which waits for the lock. Drain only a pipeline
    // whose state has settled; one that doesn't settle stops undrained.
    if (drain) {
        GstStateChangeReturn settled = gst_element_get_state(pipeline, nullptr, nullptr, kDrainTimeout);
        drain = settled == GST_STATE_CHANGE_SUCCESS || settled == GST_STATE_CHANGE_NO_PREROLL;
    }
    if (drain) {
        gst_element_send_event(pipeline, gst_event_new_eos());
        GstBus *bus = gst_element_get_bus(pipeline);
        GstMessage *message = gst_bus_timed_pop_filtered(
            bus, kDrainTimeout, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message != nullptr)
            gst_message_unref(message);
        gst_object_unref(bus);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
}

// Takes every pending message of the bus (so that none piles up): true
// when one of them ends the stream or reports an error (then *failed, when
// given, is set).
bool BusReportsEnd(GstElement *pipeline, bool *failed = nullptr)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    bool ended = false;
    while (GstMessage *message = gst_bus_pop(bus)) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            ended = true;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && failed != nullptr)
            *failed = true;
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return ended;
}

// The pipeline's running time: how far its clock has gone since it
// started playing; -1 when it has no clock yet.
gint64 RunningTime(GstElement *pipeline)
{
    GstClock *clock = gst_element_get_clock(pipeline);
    if (clock == nullptr)
        return -1;
    GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    GstClockTime base = gst_element_get_base_time(pipeline);
    return now > base ? gint64(now - base) : 0;
}

// Waits until a state change asked for is complete; false when it failed
// or did not complete within the time given.
bool SettleState(GstElement *pipeline, GstStateChangeReturn change, GstClockTime timeout = kLongestWait)
{
    if (change == GST_STATE_CHANGE_FAILURE)
        return false;
    if (change == GST_STATE_CHANGE_ASYNC)
        change = gst_element_get_state(pipeline, nullptr, nullptr, timeout);
    return change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL;
}

}  // namespace

bool KXMediaInitialize()
{
    if (KXmediastate == 0)
        KXmediastate = KXLazyLibrariesLoad("media") && gst_init_check(nullptr, nullptr, nullptr) ? 1 : 2;
    return KXmediastate == 1;
}

void KXMediaVersion(uint32_t *major, uint32_t *minor, uint32_t *micro)
{
    guint a = 0, b = 0, c = 0, d = 0;
    gst_version(&a, &b, &c, &d);
    *major = a;
    *minor = b;
    *micro = c;
}

// ---- sounds ------------------------------------------------------------------------------

struct KXMediaSound {
    GstElement *pipeline;
    GstElement *source;
    GstElement *volume;
    GBytes *samples;
    bool looping;
    bool drained;  // the pipeline reported the end of the stream
    bool ended;    // ... and the last samples' time has passed, or it failed
    uint64_t bytesPerSecond;
    uint64_t blockAlign;  // bytes of one sample of every channel
    uint64_t pushed;      // bytes given to the source so far
    uint64_t offset;      // where the next piece starts in the samples
};

namespace {

// Gives the source the next piece of the samples when it asks, starting
// again at their end while looping. Pieces of a fiftieth of a second keep
// the output's pace close to the clock.
void SoundNeedsData(GstAppSrc *source, guint, gpointer data)
{
    KXMediaSound *sound = static_cast<KXMediaSound *>(data);
    uint64_t size = g_bytes_get_size(sound->samples);
    if (sound->offset >= size) {
        if (!sound->looping) {
            gst_app_src_end_of_stream(source);
            return;
        }
        sound->offset = 0;
    }
    uint64_t piece = std::max<uint64_t>(sound->blockAlign, sound->bytesPerSecond / 50 / sound->blockAlign *
                                                                sound->blockAlign);
    piece = std::min(piece, size - sound->offset);
    GBytes *part = g_bytes_new_from_bytes(sound->samples, sound->offset, piece);
    GstBuffer *buffer = gst_buffer_new_wrapped_bytes(part);
    g_bytes_unref(part);
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(sound->pushed, GST_SECOND, sound->bytesPerSecond);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(piece, GST_SECOND, sound->bytesPerSecond);
    sound->pushed += piece;
    sound->offset += piece;
    gst_app_src_push_buffer(source, buffer);
}

GstCaps *SoundCaps(const KXMediaSoundFormat &format)
{
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, format.bitsPerSample == 8 ? "U8" : "S16LE",
                               "rate", G_TYPE_INT, gint(format.rate), "channels", G_TYPE_INT, gint(format.channels),
                               "layout", G_TYPE_STRING, "interleaved", nullptr);
}

}  // namespace

int KXMediaSoundStart(const KXMediaSoundFormat &format, const uint8_t *bytes, uint32_t size, bool looping,
                      double volume, KXMediaSound **out)
{
    *out = nullptr;
    if (!KXMediaInitialize())
        return KXmediaunavailable;
    if (size == 0 || format.channels == 0 || format.rate == 0 ||
        (format.bitsPerSample != 8 && format.bitsPerSample != 16))
        return KXmediafailed;
    // The samples leave in their own format: the gain works on a wider
    // one when it must, without dithering, and the result is put back.
    GstElement *pipeline = gst_pipeline_new(nullptr);
    GstElement *source = gst_element_factory_make("appsrc", nullptr);
    GstElement *widen = gst_element_factory_make("audioconvert", nullptr);
    GstElement *gain = gst_element_factory_make("volume", nullptr);
    GstElement *narrow = gst_element_factory_make("audioconvert", nullptr);
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement *sink = MakeAudioSink();
    if (source == nullptr || widen == nullptr || gain == nullptr || narrow == nullptr || filter == nullptr ||
        sink == nullptr) {
        for (GstElement *e : {source, widen, gain, narrow, filter, sink})
            if (e != nullptr)
                gst_object_unref(e);
        gst_object_unref(pipeline);
        return KXmediafailed;
    }
    GstCaps *caps = SoundCaps(format);
    g_object_set(widen, "dithering", 0, nullptr);
    g_object_set(narrow, "dithering", 0, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, widen, gain, narrow, filter, sink, nullptr);
    if (!gst_element_link_many(source, widen, gain, narrow, filter, sink, nullptr)) {
        gst_caps_unref(caps);
        gst_object_unref(pipeline);
        return KXmediafailed;
    }
    GBytes *data = g_bytes_new(bytes, size);
    KXMediaSound *sound = new (std::nothrow)
        KXMediaSound{pipeline, source, gain, data, looping, false, false,
                     uint64_t(format.rate) * format.channels * (format.bitsPerSample / 8),
                     uint64_t(format.channels) * (format.bitsPerSample / 8), 0, 0};
    if (sound == nullptr) {
        g_bytes_unref(data);
        gst_caps_unref(caps);
        gst_object_unref(pipeline);
        return KXmediafailed;
    }
    // A short queue: a sound stopped early ends close to where it was.
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "is-live", FALSE, "max-bytes",
                 guint64(std::max<uint64_t>(sound->bytesPerSecond / 25, 64)), nullptr);
    gst_caps_unref(caps);
    g_object_set(gain, "volume", std::clamp(volume, 0.0, 1.0), nullptr);
    GstAppSrcCallbacks callbacks = {};
    callbacks.need_data = SoundNeedsData;
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, sound, nullptr);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        KXMediaSoundStop(sound);
        return KXmediafailed;
    }
    *out = sound;
    return KXmediadone;
}

bool KXMediaSoundIsPlaying(KXMediaSound *sound)
{
    if (sound->ended)
        return false;
    bool failed = false;
    if (!sound->drained && BusReportsEnd(sound->pipeline, &failed)) {
        sound->drained = true;
        sound->ended = failed;
    }
    if (sound->drained && !sound->ended) {
        // The sink reports the end once it has taken the last piece, as
        // that piece starts to play: the sound ends when the clock has
        // passed the end of the last samples.
        gint64 end = gint64(gst_util_uint64_scale(sound->pushed, GST_SECOND, sound->bytesPerSecond));
        gint64 now = RunningTime(sound->pipeline);
        sound->ended = now < 0 || now >= end;
    }
    return !sound->ended;
}

void KXMediaSoundSetVolume(KXMediaSound *sound, double volume)
{
    g_object_set(sound->volume, "volume", std::clamp(volume, 0.0, 1.0), nullptr);
}

void KXMediaSoundStop(KXMediaSound *sound)
{
    if (sound == nullptr)
        return;
    // A sound stopped before its end still leaves a complete file.
    DrainAndStop(sound->pipeline, !sound->drained);
    gst_object_unref(sound->pipeline);
    g_bytes_unref(sound->samples);
    delete sound;
}

// ---- movies ------------------------------------------------------------------------------

struct KXMediaMovie {
    GstElement *playbin;
    GstElement *videoSink;  // keeps the frame shown as its last sample
    bool ended;
    gint64 pausedAt;  // the position of a paused movie, -1 while it plays
};

namespace {

const char *const kTrackKinds[] = {"video", "audio", "text"};
// playbin's flags for video, audio and text.
const guint kTrackFlags[] = {1u << 0, 1u << 1, 1u << 2};

// The streams of each kind playbin found.
void TrackCounts(GstElement *playbin, gint counts[3])
{
    g_object_get(playbin, "n-video", &counts[0], "n-audio", &counts[1], "n-text", &counts[2], nullptr);
}

// The nanoseconds a frame lasts, from the negotiated caps (a tenth of a
// second when unknown).
gint64 FrameDuration(KXMediaMovie *movie)
{
    gint64 duration = GST_SECOND / 10;
    GstPad *pad = gst_element_get_static_pad(movie->videoSink, "sink");
    GstCaps *caps = pad != nullptr ? gst_pad_get_current_caps(pad) : nullptr;
    if (caps != nullptr) {
        gint n = 0, d = 0;
        if (gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &n, &d) && n > 0 && d > 0)
            duration = gst_util_uint64_scale_int(GST_SECOND, d, n);
        gst_caps_unref(caps);
    }
    if (pad != nullptr)
        gst_object_unref(pad);
    return duration;
}

bool MovieSeek(KXMediaMovie *movie, double rate, gint64 start, gint64 stop)
{
    movie->ended = false;
    if (movie->pausedAt >= 0)
        movie->pausedAt = start;
    BusReportsEnd(movie->playbin);
    bool done = gst_element_seek(movie->playbin, rate, GST_FORMAT_TIME,
                                 GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET, start,
                                 stop < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET, stop < 0 ? -1 : stop);
    gst_element_get_state(movie->playbin, nullptr, nullptr, kLongestWait);
    return done;
}

}  // namespace

namespace {

// Whether an error waits on the bus; the error is put back for the
// caller to read, the other messages waiting are dropped.
bool BusHasError(GstElement *pipeline)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (error != nullptr)
        gst_bus_post(bus, error);
    gst_object_unref(bus);
    return error != nullptr;
}

// Whether a prerolled movie has something to play: a frame when it has
// pictures, or a length when it has only sound. A file cut short after
// its headers prerolls with neither.
bool HasContent(KXMediaMovie *movie)
{
    gint counts[3] = {0, 0, 0};
    TrackCounts(movie->playbin, counts);
    if (counts[0] > 0) {
        GstSample *sample = nullptr;
        g_object_get(movie->videoSink, "last-sample", &sample, nullptr);
        if (sample != nullptr) {
            gst_sample_unref(sample);
            return true;
        }
    }
    gint64 duration = 0;
    return counts[1] > 0 && gst_element_query_duration(movie->playbin, GST_FORMAT_TIME, &duration) && duration > 0;
}

}  // namespace

std::string KXMediaFileURI(const char *path)
{
    gchar *uri = gst_filename_to_uri(path, nullptr);
    std::string text = uri != nullptr ? uri : "";
    g_free(uri);
    return text;
}

int KXMediaMovieOpen(const char *uri, KXMediaMovie **out)
{
    *out = nullptr;
    if (!KXMediaInitialize())
        return KXmediaunavailable;
    // A file is read only when it is a regular file: a FIFO would keep the
    // pipeline, and the engine waiting on it, for good.
    if (gchar *path = g_filename_from_uri(uri, nullptr, nullptr)) {
        bool regular = KXRegularFileIs(path);
        g_free(path);
        if (!regular)
            return KXmedianofile;
    }
    GstElement *playbin = gst_element_factory_make("playbin", nullptr);
    GstElement *videoBin = gst_bin_new(nullptr);
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement *videoSink = gst_element_factory_make("fakesink", nullptr);
    // With the sound routed to a file, a movie's sound is played to no
    // output: moving about a movie would cut the file into pieces.
    GstElement *audioSink = RoutedSinkFile() != nullptr ? gst_element_factory_make("fakesink", nullptr)
                                                        : MakeAudioSink();
    if (audioSink != nullptr && RoutedSinkFile() != nullptr)
        g_object_set(audioSink, "sync", TRUE, nullptr);
    if (playbin == nullptr || filter == nullptr || videoSink == nullptr || audioSink == nullptr) {
        for (GstElement *e : {playbin, filter, videoSink, audioSink, videoBin})
            if (e != nullptr)
                gst_object_unref(e);
        return KXmediafailed;
    }
    // Frames arrive as 32-bit BGRx and the sink keeps the last one.
    GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(videoSink, "sync", TRUE, "enable-last-sample", TRUE, nullptr);
    gst_bin_add_many(GST_BIN(videoBin), filter, videoSink, nullptr);
    gst_element_link(filter, videoSink);
    GstPad *pad = gst_element_get_static_pad(filter, "sink");
    gst_element_add_pad(videoBin, gst_ghost_pad_new("sink", pad));
    gst_object_unref(pad);
    g_object_set(playbin, "uri", uri, "video-sink", videoBin, "audio-sink", audioSink, nullptr);
    KXMediaMovie *movie = new (std::nothrow) KXMediaMovie{playbin, videoSink, false, 0};
    if (movie == nullptr) {
        gst_object_unref(playbin);
        return KXmediafailed;
    }
    GstStateChangeReturn change = gst_element_set_state(playbin, GST_STATE_PAUSED);
    bool ready = SettleState(playbin, change, kOpenTimeout) && !BusHasError(playbin) && HasContent(movie);
    if (!ready) {
        // A file that cannot be read says so; anything else has no movie.
        GstBus *bus = gst_element_get_bus(playbin);
        GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        int status = KXmedianomovie;
        if (message != nullptr) {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            if (error != nullptr && error->domain == GST_RESOURCE_ERROR)
                status = KXmedianofile;
            if (error != nullptr)
                g_error_free(error);
            gst_message_unref(message);
        }
        gst_object_unref(bus);
        KXMediaMovieClose(movie);
        return status;
    }
    *out = movie;
    return KXmediadone;
}

void KXMediaMovieClose(KXMediaMovie *movie)
{
    if (movie == nullptr)
        return;
    gst_element_set_state(movie->playbin, GST_STATE_NULL);
    gst_object_unref(movie->playbin);
    delete movie;
}

void KXMediaMovieSize(KXMediaMovie *movie, uint32_t *width, uint32_t *height)
{
    *width = *height = 0;
    GstPad *pad = gst_element_get_static_pad(movie->videoSink, "sink");
    GstCaps *caps = pad != nullptr ? gst_pad_get_current_caps(pad) : nullptr;
    GstVideoInfo info;
    if (caps != nullptr && gst_video_info_from_caps(&info, caps)) {
        *width = uint32_t(GST_VIDEO_INFO_WIDTH(&info));
        *height = uint32_t(GST_VIDEO_INFO_HEIGHT(&info));
    }
    if (caps != nullptr)
        gst_caps_unref(caps);
    if (pad != nullptr)
        gst_object_unref(pad);
}

int64_t KXMediaMovieDuration(KXMediaMovie *movie)
{
    gint64 duration = 0;
    if (!gst_element_query_duration(movie->playbin, GST_FORMAT_TIME, &duration) || duration < 0)
        return 0;
    return duration / kMillisecond;
}

int64_t KXMediaMoviePosition(KXMediaMovie *movie)
{
    // A paused sink reports the end of the frame it shows: the movie's own
    // position is where it was stopped or moved to.
    if (movie->pausedAt >= 0)
        return movie->pausedAt / kMillisecond;
    gint64 position = 0;
    if (!gst_element_query_position(movie->playbin, GST_FORMAT_TIME, &position) || position < 0)
        return 0;
    return position / kMillisecond;
}

bool KXMediaMovieSeek(KXMediaMovie *movie, int64_t position)
{
    return MovieSeek(movie, 1.0, gint64(std::max<int64_t>(position, 0)) * kMillisecond, -1);
}

bool KXMediaMoviePlay(KXMediaMovie *movie, double rate, int64_t position, int64_t stop)
{
    if (rate <= 0.0)
        rate = 1.0;
    if (!MovieSeek(movie, rate, gint64(std::max<int64_t>(position, 0)) * kMillisecond,
                   stop < 0 ? -1 : gint64(stop) * kMillisecond))
        return false;
    movie->pausedAt = -1;
    return gst_element_set_state(movie->playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool KXMediaMoviePause(KXMediaMovie *movie)
{
    if (movie->pausedAt < 0) {
        gint64 position = 0;
        if (!gst_element_query_position(movie->playbin, GST_FORMAT_TIME, &position) || position < 0)
            position = 0;
        movie->pausedAt = position;
    }
    return SettleState(movie->playbin, gst_element_set_state(movie->playbin, GST_STATE_PAUSED));
}

bool KXMediaMovieReachedEnd(KXMediaMovie *movie)
{
    if (!BusReportsEnd(movie->playbin))
        return false;
    movie->ended = true;
    return true;
}

bool KXMediaMovieStep(KXMediaMovie *movie, bool forward)
{
    KXMediaMoviePause(movie);
    gint64 position = movie->pausedAt;
    gint64 frame = FrameDuration(movie);
    // The frame showing starts at a multiple of the frame's duration.
    gint64 index = (position + frame / 2) / frame + (forward ? 1 : -1);
    gint64 duration = 0;
    if (gst_element_query_duration(movie->playbin, GST_FORMAT_TIME, &duration) && duration > 0 &&
        index * frame >= duration)
        return false;
    if (index < 0)
        return false;
    return MovieSeek(movie, 1.0, index * frame, -1);
}

void KXMediaMovieSetVolume(KXMediaMovie *movie, double volume)
{
    g_object_set(movie->playbin, "volume", std::clamp(volume, 0.0, 1.0), nullptr);
}

double KXMediaMovieGetVolume(KXMediaMovie *movie)
{
    gdouble volume = 0.0;
    g_object_get(movie->playbin, "volume", &volume, nullptr);
    return volume;
}

bool KXMediaMovieFrame(KXMediaMovie *movie, std::vector<uint32_t> *pixels, uint32_t *width, uint32_t *height)
{
    GstSample *sample = nullptr;
    g_object_get(movie->videoSink, "last-sample", &sample, nullptr);
    if (sample == nullptr)
        return false;
    GstVideoInfo info;
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoFrame frame;
    bool done = false;
    if (caps != nullptr && buffer != nullptr && gst_video_info_from_caps(&info, caps) &&
        gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
        uint32_t w = uint32_t(GST_VIDEO_FRAME_WIDTH(&frame)), h = uint32_t(GST_VIDEO_FRAME_HEIGHT(&frame));
        const uint8_t *rows = static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        size_t stride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
        pixels->resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; y++)
            std::memcpy(pixels->data() + size_t(y) * w, rows + y * stride, size_t(w) * 4);
        *width = w;
        *height = h;
        gst_video_frame_unmap(&frame);
        done = true;
    }
    gst_sample_unref(sample);
    return done;
}

std::vector<KXMediaTrack> KXMediaMovieTracks(KXMediaMovie *movie)
{
    gint counts[3] = {0, 0, 0};
    TrackCounts(movie->playbin, counts);
    guint flags = 0;
    g_object_get(movie->playbin, "flags", &flags, nullptr);
    std::vector<KXMediaTrack> tracks;
    for (int kind = 0; kind < 3; kind++)
        for (gint i = 0; i < counts[kind]; i++)
            tracks.push_back(KXMediaTrack{uint32_t(tracks.size() + 1), kTrackKinds[kind],
                                          (flags & kTrackFlags[kind]) != 0});
    return tracks;
}

bool KXMediaMovieEnableTracks(KXMediaMovie *movie, const std::vector<uint32_t> &ids)
{
    std::vector<KXMediaTrack> tracks = KXMediaMovieTracks(movie);
    guint flags = 0;
    g_object_get(movie->playbin, "flags", &flags, nullptr);
    guint kinds = 0;
    for (uint32_t id : ids) {
        if (id == 0 || id > tracks.size())
            return false;
        for (int kind = 0; kind < 3; kind++)
            if (tracks[id - 1].type == kTrackKinds[kind])
                kinds |= kTrackFlags[kind];
    }
    flags = (flags & ~(kTrackFlags[0] | kTrackFlags[1] | kTrackFlags[2])) | kinds;
    g_object_set(movie->playbin, "flags", flags, nullptr);
    return true;
}

// ---- recording ---------------------------------------------------------------------------

struct KXMediaRecorder {
    GstElement *pipeline;
    int container;
    std::string path;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    std::atomic<double> level;
};

namespace {

// The four-character codes of the encoders the engine knows.
struct KXEncoderCode {
    const char *factory;
    const char *code;
};
const KXEncoderCode kEncoderCodes[] = {
    {"mulawenc", "ulaw"}, {"alawenc", "alaw"},     {"flacenc", "flac"}, {"opusenc", "opus"},
    {"vorbisenc", "vorb"}, {"lamemp3enc", ".mp3"}, {"speexenc", "spx "}, {"wavpackenc", "wvpk"},
};

GstElement *MakeRecordSource()
{
    const char *source = getenv("KX_MEDIA_AUDIO_SOURCE");
    if (source != nullptr && strcmp(source, "test") == 0) {
        GstElement *tone = gst_element_factory_make("audiotestsrc", nullptr);
        if (tone != nullptr)
            g_object_set(tone, "is-live", TRUE, nullptr);
        return tone;
    }
    return gst_element_factory_make("autoaudiosrc", nullptr);
}

// The raw sample format a container takes at that size.
const char *RecordSampleFormat(const KXMediaRecordSettings &settings)
{
    if (settings.container == KXmediacontainerulaw)
        return "S16LE";
    if (settings.container == KXmediacontaineraiff)
        return settings.bitsPerSample == 8 ? "S8" : "S16BE";
    return settings.bitsPerSample == 8 ? "U8" : "S16LE";
}

const char *RecordMuxer(int container)
{
    switch (container) {
    case KXmediacontaineraiff: return nullptr;
    case KXmediacontainermovie: return "qtmux";
    case KXmediacontainerulaw: return nullptr;
    default: return "wavenc";
    }
}

// The bytes of a file, whole.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *bytes)
{
    FILE *file = fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    uint8_t block[8192];
    size_t got;
    while ((got = fread(block, 1, sizeof block, file)) > 0)
        bytes->insert(bytes->end(), block, block + got);
    fclose(file);
    return true;
}

void PutBig32(std::vector<uint8_t> *out, uint32_t value)
{
    uint8_t field[4];
    KXWriteBE32(field, value);
    out->insert(out->end(), field, field + 4);
}

void PutBig16(std::vector<uint8_t> *out, uint16_t value)
{
    uint8_t field[2];
    KXWriteBE16(field, value);
    out->insert(out->end(), field, field + 2);
}

// A whole number as an 80-bit extended float (AIFF sample rates).
void PutExtended(std::vector<uint8_t> *out, uint32_t value)
{
    int exponent = 16383 + 31;
    uint64_t mantissa = uint64_t(value) << 32;
    if (value == 0)
        exponent = 0;
    while (mantissa != 0 && (mantissa & (uint64_t(1) << 63)) == 0) {
        mantissa <<= 1;
        exponent--;
    }
    PutBig16(out, uint16_t(exponent));
    PutBig32(out, uint32_t(mantissa >> 32));
    PutBig32(out, uint32_t(mantissa));
}

// Puts the header of the container before the raw samples written to the
// file: Sun/NeXT audio (mu-law) or AIFF (big-endian linear samples).
bool WriteHeader(const std::string &path, int container, uint32_t rate, uint16_t channels, uint16_t bits)
{
    std::vector<uint8_t> samples;
    if (!ReadWholeFile(path, &samples))
        return false;
    uint32_t size = uint32_t(samples.size());
    std::vector<uint8_t> header;
    if (container == KXmediacontainerulaw) {
        // The header ends with an empty four-byte annotation.
        header = {'.', 's', 'n', 'd'};
        for (uint32_t word : {28u, size, 1u, rate, uint32_t(channels), 0u})
            PutBig32(&header, word);
    } else {
        uint32_t frames = size / (uint32_t(channels) * (bits / 8));
        header = {'F', 'O', 'R', 'M'};
        PutBig32(&header, 4 + 26 + 16 + size + (size & 1));
        header.insert(header.end(), {'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M'});
        PutBig32(&header, 18);
        PutBig16(&header, channels);
        PutBig32(&header, frames);
        PutBig16(&header, bits);
        PutExtended(&header, rate);
        header.insert(header.end(), {'S', 'S', 'N', 'D'});
        PutBig32(&header, 8 + size);
        PutBig32(&header, 0);
        PutBig32(&header, 0);
        if ((size & 1) != 0)
            samples.push_back(0);
    }
    FILE *file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = fwrite(header.data(), 1, header.size(), file) == header.size() &&
                   fwrite(samples.data(), 1, samples.size(), file) == samples.size();
    return fclose(file) == 0 && written;
}

// The first error on the bus as its code, 0 when none.
int BusErrorCode(GstElement *pipeline)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    int code = 0;
    if (message != nullptr) {
        GError *error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        code = error != nullptr ? error->code : -1;
        if (error != nullptr)
            g_error_free(error);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return code != 0 ? code : -1;
}

// Keeps the loudest peak of each level message (from the streaming
// thread) and drops the message, so that none piles up on the bus.
GstBusSyncReply RecordBusHandler(GstBus *, GstMessage *message, gpointer data)
{
    const GstStructure *s = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ELEMENT ? gst_message_get_structure(message)
                                                                             : nullptr;
    if (s == nullptr || !gst_structure_has_name(s, "level"))
        return GST_BUS_PASS;
    const GValue *peaks = gst_structure_get_value(s, "peak");
    // The level element still reports its peaks as a value array.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (peaks != nullptr && G_VALUE_HOLDS(peaks, g_value_array_get_type())) {
        GValueArray *array = static_cast<GValueArray *>(g_value_get_boxed(peaks));
        double loudest = 0.0;
        for (guint i = 0; array != nullptr && i < array->n_values; i++)
            loudest = std::max(loudest, std::pow(10.0, g_value_get_double(&array->values[i]) / 20.0));
        static_cast<KXMediaRecorder *>(data)->level.store(std::min(loudest, 1.0));
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}  // namespace

int KXMediaRecordStart(const KXMediaRecordSettings &settings, const char *path, KXMediaRecorder **out, int *error)
{
    *out = nullptr;
    *error = 0;
    if (!KXMediaInitialize())
        return KXmediaunavailable;
    GstElement *pipeline = gst_pipeline_new(nullptr);
    // The level is measured on the input as it comes, before the samples
    // take the recording's format.
    std::vector<GstElement *> chain = {MakeRecordSource(), gst_element_factory_make("audioconvert", nullptr),
                                       gst_element_factory_make("level", nullptr),
                                       gst_element_factory_make("audioresample", nullptr),
                                       gst_element_factory_make("audioconvert", nullptr),
                                       gst_element_factory_make("capsfilter", nullptr)};
    const size_t kLevel = 2, kCaps = 5;
    std::string encoder = settings.container == KXmediacontainerulaw ? "mulawenc" : settings.encoder;
    if (!encoder.empty())
        chain.push_back(gst_element_factory_make(encoder.c_str(), nullptr));
    if (const char *muxer = RecordMuxer(settings.container))
        chain.push_back(gst_element_factory_make(muxer, nullptr));
    chain.push_back(gst_element_factory_make("filesink", nullptr));
    bool made = std::all_of(chain.begin(), chain.end(), [](GstElement *e) { return e != nullptr; });
    for (GstElement *e : chain)
        if (e != nullptr)
            gst_bin_add(GST_BIN(pipeline), e);
    bool linked = made;
    for (size_t i = 0; linked && i + 1 < chain.size(); i++)
        linked = gst_element_link(chain[i], chain[i + 1]);
    if (!linked) {
        gst_object_unref(pipeline);
        *error = -1;
        return KXmediafailed;
    }
    GstCaps *caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, RecordSampleFormat(settings), "rate",
                                        G_TYPE_INT, gint(settings.rate), "channels", G_TYPE_INT,
                                        gint(settings.channels), nullptr);
    g_object_set(chain[kCaps], "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(chain[kLevel], "post-messages", TRUE, "interval", guint64(50 * GST_MSECOND), nullptr);
    g_object_set(chain.back(), "location", path, nullptr);
    KXMediaRecorder *recorder = new (std::nothrow)
        KXMediaRecorder{pipeline, settings.container, path, settings.rate, settings.channels,
                        uint16_t(settings.container == KXmediacontainerulaw ? 8 : settings.bitsPerSample), {0.0}};
    if (recorder == nullptr) {
        gst_object_unref(pipeline);
        *error = -1;
        return KXmediafailed;
    }
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, RecordBusHandler, recorder, nullptr);
    gst_object_unref(bus);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        *error = BusErrorCode(pipeline);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        delete recorder;
        return KXmediafailed;
    }
    *out = recorder;
    return KXmediadone;
}

void KXMediaRecordPause(KXMediaRecorder *recorder, bool paused)
{
    gst_element_set_state(recorder->pipeline, paused ? GST_STATE_PAUSED : GST_STATE_PLAYING);
}

double KXMediaRecordLevel(KXMediaRecorder *recorder)
{
    return recorder->level.load();
}

int KXMediaRecordStop(KXMediaRecorder *recorder)
{
    if (recorder == nullptr)
        return KXmediadone;
    // A paused live source must run again to carry the end of stream.
    gst_element_set_state(recorder->pipeline, GST_STATE_PLAYING);
    DrainAndStop(recorder->pipeline, true);
    gst_object_unref(recorder->pipeline);
    bool written = true;
    if (recorder->container == KXmediacontainerulaw || recorder->container == KXmediacontaineraiff)
        written = WriteHeader(recorder->path, recorder->container, recorder->rate, recorder->channels, recorder->bits);
    delete recorder;
    return written ? KXmediadone : KXmediafailed;
}

std::vector<KXMediaEncoder> KXMediaListEncoders()
{
    std::vector<KXMediaEncoder> encoders;
    if (!KXMediaInitialize())
        return encoders;
    GList *factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_AUDIO_ENCODER, GST_RANK_NONE);
    for (GList *item = factories; item != nullptr; item = item->next) {
        GstElementFactory *factory = GST_ELEMENT_FACTORY(item->data);
        const char *name = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME);
        const char *id = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
        if (name == nullptr || name[0] == '\0' || id == nullptr)
            continue;
        std::string code = "????";
        for (const KXEncoderCode &known : kEncoderCodes)
            if (strcmp(known.factory, id) == 0)
                code = known.code;
        encoders.push_back(KXMediaEncoder{name, id, code});
    }
    gst_plugin_feature_list_free(factories);
    std::sort(encoders.begin(), encoders.end(),
              [](const KXMediaEncoder &a, const KXMediaEncoder &b) { return a.factory < b.factory; });
    return encoders;
}
