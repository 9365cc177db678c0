// The properties a player answers itself: its file, its switches, its
// playback settings and what its open movie reports (its duration, time,
// loudness and tracks); a player without a movie answers its stored
// settings, no duration and no tracks. Panoramas and objects have no
// counterpart in the media services: their properties answer as for a
// movie without them.
#include "media/med_player.h"
#include "platform/shim/shim_media.h"

#include "foundation/fnd_number.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_properties.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

enum : uint32_t {
    KXpropertydontuseqt = 56,
    KXpropertydontrefresh = 405,
    KXpropertycallbacks = 407,
    KXpropertycurrenttime = 408,
    KXpropertyduration = 409,
    KXpropertylooping = 410,
    KXpropertyplayrate = 412,
    KXpropertyshowbadge = 413,
    KXpropertyshowcontroller = 414,
    KXpropertystarttime = 417,
    KXpropertyendtime = 418,
    KXpropertytimescale = 419,
    KXpropertyplayselection = 420,
    KXpropertyshowselection = 421,
    KXpropertypaused = 422,
    KXpropertymoviecontrollerid = 424,
    KXpropertytrackcount = 426,
    KXpropertytracks = 427,
    KXpropertyenabledtracks = 428,
    KXpropertymediatypes = 429,
    KXpropertycurrentnode = 430,
    KXpropertynodes = 431,
    KXpropertyzoom = 432,
    KXpropertytilt = 433,
    KXpropertypan = 434,
    KXpropertyconstraints = 435,
    KXpropertyhotspots = 436,
};

// The time units of a player without a movie.
const uint32_t KXplayernotimescale = 1000;

// The switch of the flags word a boolean property sets.
uint32_t KXPlayerFlagOf(uint32_t property)
{
    switch (property) {
    case KXpropertyalwaysbuffer: return KXplayerflagalwaysbuffer;
    case KXpropertydontrefresh: return KXplayerflagdontrefresh;
    case KXpropertyshowcontroller: return KXplayerflagshowcontroller;
    case KXpropertyshowbadge: return KXplayerflagshowbadge;
    case KXpropertylooping: return KXplayerflaglooping;
    case KXpropertyplayselection: return KXplayerflagplayselection;
    case KXpropertyshowselection: return KXplayerflagshowselection;
    default: return 0;
    }
}

// What only a panorama or object movie answers: a number or a list, none
// here.
bool KXPlayerIsLibraryNumber(uint32_t property)
{
    return property == KXpropertycurrentnode || property == KXpropertypan || property == KXpropertytilt ||
           property == KXpropertyzoom;
}

bool KXPlayerIsLibraryList(uint32_t property)
{
    return property == KXpropertynodes || property == KXpropertyhotspots || property == KXpropertyconstraints;
}

// What a script may set of a panorama; with none open there is nothing to
// change.
bool KXPlayerIsLibrarySetting(uint32_t property)
{
    return property == KXpropertycurrentnode || property == KXpropertypan || property == KXpropertytilt ||
           property == KXpropertyzoom;
}

// The open movie of the richer path, whose tracks are listed; null
// otherwise.
KXMediaMovie *KXPlayerTrackMovie(const KXPlayer *player)
{
    if (!player->IsPrepared() || player->backEnd != KXplayerbackendqt)
        return nullptr;
    return static_cast<KXMediaMovie *>(player->media.movie);
}

KXMediaMovie *KXPlayerMovie(const KXPlayer *player)
{
    return player->IsPrepared() ? static_cast<KXMediaMovie *>(player->media.movie) : nullptr;
}

// The tracks' properties: their count, one line per track (id, type, its
// start and its length), the enabled ids, and the kinds of media.
void KXPlayerTracksGet(KXPlayer *player, uint32_t property, KXWorkValue &value)
{
    KXMediaMovie *movie = KXPlayerTrackMovie(player);
    std::vector<KXMediaTrack> tracks;
    if (movie != nullptr)
        tracks = KXMediaMovieTracks(movie);
    if (property == KXpropertytrackcount) {
        value.SetUnsigned(uint32_t(tracks.size()));
        return;
    }
    char item = value.itemDelimiter;
    std::string text;
    for (const KXMediaTrack &track : tracks) {
        if (property == KXpropertytracks) {
            text += std::to_string(track.id) + item + track.type + item + "0" + item +
                    std::to_string(KXMediaMovieDuration(movie)) + "\n";
        } else if (property == KXpropertyenabledtracks && track.enabled) {
            text += std::to_string(track.id) + "\n";
        } else if (property == KXpropertymediatypes && text.find(track.type) == std::string::npos) {
            text += (text.empty() ? "" : std::string(1, item)) + track.type;
        }
    }
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    value.CopyText(text.data(), uint32_t(text.size()));
}

// Enables the tracks whose ids are listed one per line; false for one that
// is not the movie's.
bool KXPlayerTracksSet(KXPlayer *player, const KXStringRef &text)
{
    KXMediaMovie *movie = KXPlayerTrackMovie(player);
    if (movie == nullptr)
        return true;
    std::vector<uint32_t> ids;
    std::string lines(text.data, text.length);
    size_t at = 0;
    while (at < lines.size()) {
        size_t end = lines.find('\n', at);
        std::string line = lines.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? lines.size() : end + 1;
        uint32_t id = 0;
        if (line.empty())
            continue;
        if (!KXTextToUInt32(KXStringRef(line.data(), uint32_t(line.size())), &id))
            return false;
        ids.push_back(id);
    }
    return KXMediaMovieEnableTracks(movie, ids);
}

void KXPlayerRedraw(KXPlayer *player)
{
    if (player->openCount != 0) {
        player->Redraw();
        KXpendingwork |= kKXPendingRedraw;
    }
}

// A time of the movie, empty for none.
void KXPlayerTimeGet(int32_t time, KXWorkValue &value)
{
    if (time < 0)
        value.Clear();
    else
        value.SetInteger(time);
}

}  // namespace

int KXPlayer::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    if (uint32_t bit = KXPlayerFlagOf(property)) {
        value.SetBoolean((flags & bit) != 0);
        return 1;
    }
    if (KXPlayerIsLibraryNumber(property)) {
        value.SetInteger(0);
        return 1;
    }
    if (property == KXpropertytrackcount || property == KXpropertytracks || property == KXpropertyenabledtracks ||
        property == KXpropertymediatypes) {
        KXPlayerTracksGet(this, property, value);
        return 1;
    }
    if (KXPlayerIsLibraryList(property)) {
        value.Clear();
        return 1;
    }
    switch (property) {
    case KXpropertyplayloudness:
        if (KXMediaMovie *movie = KXPlayerMovie(this))
            value.SetUnsigned(uint32_t(KXMediaMovieGetVolume(movie) * 100.0 + 0.5));
        else
            value.SetUnsigned(playLoudness);
        return 1;
    case KXpropertydontuseqt:
        value.SetBoolean(dontUseQT != 0);
        return 1;
    case KXpropertyfilename:
        return value.CopyText(fileName != nullptr ? fileName : "", fileName != nullptr ? uint32_t(strlen(fileName)) : 0)
                   ? 1
                   : 0;
    case KXpropertycallbacks:
        return value.CopyText(callbacks != nullptr ? callbacks : "",
                              callbacks != nullptr ? uint32_t(strlen(callbacks)) : 0)
                   ? 1
                   : 0;
    case KXpropertycurrenttime:
        if (KXMediaMovie *movie = KXPlayerMovie(this))
            value.SetNumber(double(KXMediaMoviePosition(movie)));
        else
            value.SetUnsigned(currentTime);
        return 1;
    case KXpropertyduration:
        if (KXMediaMovie *movie = KXPlayerMovie(this))
            value.SetNumber(double(KXMediaMovieDuration(movie)));
        else
            value.SetInteger(0);
        return 1;
    case KXpropertytimescale:
        value.SetUnsigned(KXplayernotimescale);
        return 1;
    case KXpropertyplayrate:
        value.SetNumber(playRate);
        return 1;
    case KXpropertystarttime:
        KXPlayerTimeGet(startTime, value);
        return 1;
    case KXpropertyendtime:
        KXPlayerTimeGet(endTime, value);
        return 1;
    case KXpropertypaused:
        value.SetBoolean((state & KXplayerstatepaused) != 0);
        return 1;
    case KXpropertymoviecontrollerid:
        // No movie controller exists without the movie library.
        value.SetInteger(0);
        return 1;
    case KXpropertyformattedwidth:
        value.SetUnsigned(naturalWidth);
        return 1;
    case KXpropertyformattedheight:
        value.SetUnsigned(naturalHeight);
        return 1;
    default:
        return KXControl::GetProp(part, property, value, effective);
    }
}

int KXPlayer::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    value.EnsureText();
    KXStringRef text = value.GetText();
    if (uint32_t bit = KXPlayerFlagOf(property)) {
        bool on = false;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        // The badge shows only where the movie is not buffered.
        if (property == KXpropertyshowbadge && (flags & KXplayerflagalwaysbuffer) != 0)
            return 1;
        bool was = (flags & bit) != 0;
        SetFlag(bit, on);
        if ((property == KXpropertyalwaysbuffer || property == KXpropertyshowcontroller) && was != on)
            KXPlayerRedraw(this);
        return 1;
    }
    if (KXPlayerIsLibrarySetting(property))
        return 1;
    if (property == KXpropertyenabledtracks) {
        if (!KXPlayerTracksSet(this, text))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        return 1;
    }
    switch (property) {
    case KXpropertyplayloudness: {
        int32_t loudness = 0;
        if (!KXTextToInt32(text, &loudness))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        SetLoudness(uint16_t(loudness > 100 ? 100 : loudness < 0 ? 0 : loudness));
        return 1;
    }
    case KXpropertydontuseqt:
        dontUseQT = text.length == 4 && strncasecmp(text.data, "true", 4) == 0 ? 1 : 0;
        return 1;
    case KXpropertyfilename:
        return SetFileName(text) ? 1 : 0;
    case KXpropertycallbacks: {
        std::string copy(text.data, text.length);
        if (!SetString(&callbacks, copy.c_str()))
            return 0;
        if (IsPrepared())
            SetCallbacks();
        return 1;
    }
    case KXpropertycurrenttime: {
        uint32_t time = 0;
        if (!KXTextToUInt32(text, &time))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        // Without an open movie the position waits in the player.
        currentTime = time;
        if (IsPrepared())
            MoveTo(time);
        return 1;
    }
    case KXpropertyplayrate: {
        double rate = 0.0;
        if (!KXTextToDouble(text, false, &rate))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        playRate = rate;
        if (IsPrepared()) {
            // Playing goes on at the new rate; a rate of 0 pauses.
            SetPaused(true);
            if (rate != 0.0)
                SetPaused(false);
        }
        SetState(KXplayerstatepaused, rate == 0.0);
        return 1;
    }
    case KXpropertystarttime:
    case KXpropertyendtime:
        return SetSelectionEnd(property == KXpropertystarttime, text) ? 1 : 0;
    case KXpropertypaused:
        SetPaused(text.length == 4 && strncasecmp(text.data, "true", 4) == 0);
        return 1;
    case KXpropertyshowborder:
    case KXpropertyborderwidth: {
        int status = KXControl::SetProp(part, property, value);
        // The player fits itself to its new border.
        if (status == 1)
            SetRect(rect);
        return status;
    }
    default:
        return KXControl::SetProp(part, property, value);
    }
}

bool KXPlayer::SetFileName(const KXStringRef &text)
{
    std::string name(text.data, text.length);
    const char *current = fileName != nullptr ? fileName : "";
    if (name == current)
        return true;
    StopPlaying();
    startTime = endTime = -1;
    controllerStart = controllerEnd = -1;
    if (!SetString(&fileName, name.c_str()))
        return false;
    // The new movie opens as the old one would have; a player that cannot
    // open it says so in the result and stays without a movie.
    Prepare();
    return true;
}

bool KXPlayer::SetSelectionEnd(bool start, const KXStringRef &text)
{
    if (text.length == 0) {
        startTime = endTime = -1;
        controllerStart = controllerEnd = -1;
        return true;
    }
    int32_t time = 0;
    if (!KXTextToInt32(text, &time))
        return KXPropertyFail(KXerrorpropertynumber, text);
    // The selection never ends before it starts: a missing end is the end
    // of the movie, a missing start its beginning.
    KXMediaMovie *movie = KXPlayerMovie(this);
    const int32_t duration = movie != nullptr ? int32_t(KXMediaMovieDuration(movie)) : 0;
    if (start) {
        startTime = time;
        if (endTime < 0)
            endTime = duration;
        if (endTime < startTime)
            endTime = startTime;
    } else {
        endTime = time;
        if (startTime < 0)
            startTime = 0;
        if (startTime > endTime)
            startTime = endTime;
    }
    // The controller shows the selection the scripts set.
    controllerStart = startTime;
    controllerEnd = endTime;
    return true;
}
