// The properties a player answers itself: its file, its switches, its
// playback settings and what its movie reports. A player here never gets a
// movie open (media/med_playback.cpp), so what a movie would report is
// what a player without one answers: the stored settings, no duration,
// no tracks.
#include "media/med_player.h"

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

// What only a movie of the movie library answers: a number or a list,
// none without such a movie.
bool KXPlayerIsLibraryNumber(uint32_t property)
{
    return property == KXpropertytrackcount || property == KXpropertycurrentnode || property == KXpropertypan ||
           property == KXpropertytilt || property == KXpropertyzoom;
}

bool KXPlayerIsLibraryList(uint32_t property)
{
    return property == KXpropertytracks || property == KXpropertyenabledtracks || property == KXpropertymediatypes ||
           property == KXpropertynodes || property == KXpropertyhotspots || property == KXpropertyconstraints;
}

// What a script may set of a library movie; with no such movie open there
// is nothing to change.
bool KXPlayerIsLibrarySetting(uint32_t property)
{
    return property == KXpropertyenabledtracks || property == KXpropertycurrentnode || property == KXpropertypan ||
           property == KXpropertytilt || property == KXpropertyzoom;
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
    if (KXPlayerIsLibraryList(property)) {
        value.Clear();
        return 1;
    }
    switch (property) {
    case KXpropertyplayloudness:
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
        value.SetUnsigned(currentTime);
        return 1;
    case KXpropertyduration:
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
        if (property == KXpropertyalwaysbuffer && was != on)
            KXPlayerRedraw(this);
        return 1;
    }
    if (KXPlayerIsLibrarySetting(property))
        return 1;
    switch (property) {
    case KXpropertyplayloudness: {
        int32_t loudness = 0;
        if (!KXTextToInt32(text, &loudness))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        playLoudness = uint16_t(loudness > 100 ? 100 : loudness < 0 ? 0 : loudness);
        return 1;
    }
    case KXpropertydontuseqt:
        dontUseQT = text.length == 4 && strncasecmp(text.data, "true", 4) == 0 ? 1 : 0;
        return 1;
    case KXpropertyfilename:
        return SetFileName(text) ? 1 : 0;
    case KXpropertycallbacks: {
        std::string copy(text.data, text.length);
        return SetString(&callbacks, copy.c_str()) ? 1 : 0;
    }
    case KXpropertycurrenttime: {
        uint32_t time = 0;
        if (!KXTextToUInt32(text, &time))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        // Without an open movie the position waits in the player.
        currentTime = time;
        return 1;
    }
    case KXpropertyplayrate: {
        double rate = 0.0;
        if (!KXTextToDouble(text, false, &rate))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        playRate = rate;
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
        return true;
    }
    int32_t time = 0;
    if (!KXTextToInt32(text, &time))
        return KXPropertyFail(KXerrorpropertynumber, text);
    // The selection never ends before it starts: a missing end is the end
    // of the movie (none here: 0), a missing start its beginning.
    const int32_t duration = 0;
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
    return true;
}
