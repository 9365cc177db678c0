/*
 * Reads and writes the sound settings among the global properties, chosen by a numeric code. Both
 * entry points switch on that code and either use a variable held here or pass the work to the
 * display, the open players and system output, or the template audio clip. Display and template
 * clip may be absent, and each setting has its own answer to that. A code neither switch lists
 * returns KXglobalpropnothandled with the work value untouched.
 */
#include "commands/cmd_soundprops.h"

#include "commands/cmd_globalprops.h"
#include "foundation/fnd_memory.h"
#include "media/med_clip.h"
#include "media/med_player.h"
#include "objects/obj_properties.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

uint16_t KXsoundchannel = 0;
// The switches are bytes because KXBooleanSet is given their addresses; zero, the starting value,
// reads back as false.
uint8_t KXdontuseqt = 0;
uint8_t KXdontuseqteffects = 0;
uint8_t KXdontusens = 0;

namespace {

// The three beep number codes are also passed unchanged to the display, so their values must agree
// with what it expects.
enum : uint32_t {
    kBeepLoudness = 36,
    kBeepPitch = 37,
    kBeepDuration = 38,
    kBeepSound = 39,
    kPlayLoudness = 40,
    kPlayDestination = 41,
    kDontUseNS = 55,
    kDontUseQT = 56,
    kDontUseQTEffects = 57,
    kVideoClipPlayer = 77,
    kSoundChannel = 166,
};

const uint16_t kLoudnessMaximum = 100;

// The display keeps the beep's settings; a beep setting is a signed
// number handed to it as such.
int BeepSet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    int32_t value;
    if (!w.RequireInt32(line, column, KXerrorpropertybeep, &value))
        return KXglobalpropfailed;
    // Without a display a valid number is still accepted and reported as done, but nothing keeps
    // it.
    if (KXdisplay != nullptr) {
        // SetInteger works on a second work value built from w, not on the caller's own.
        KXWorkValue number(w);
        number.SetInteger(value);
        KXdisplay->SetBeepProperty(code, number);
    }
    return KXglobalpropdone;
}

// Only the sounds the display offers are taken; any other text fails the
// assignment with no error of its own.
int BeepSoundSet(KXWorkValue &w)
{
    // Unlike the beep numbers, choosing a sound fails when there is no display.
    if (KXdisplay == nullptr || !KXdisplay->SetBeepSound(w.GetCString()))
        return KXglobalpropfailed;
    return KXglobalpropdone;
}

// The loudness of everything played: each open player, the system's
// output and the template audio clip, whose loudness scales every clip
// played.
int PlayLoudnessSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    uint16_t loudness;
    if (!w.RequireUint16(line, column, KXerrorpropertyloudness, &loudness))
        return KXglobalpropfailed;
    // Capping comes before the value is handed out, so players, system output and template clip
    // get the same number: 250 becomes 100 for all of them. Being unsigned, it needs no lower
    // check.
    if (loudness > kLoudnessMaximum)
        loudness = kLoudnessMaximum;
    // The link is read after SetLoudness returns, so that call must not remove or free the player.
    for (KXPlayer *player = KXactiveplayers; player != nullptr; player = player->nextActive)
        player->SetLoudness(loudness);
    KXAudioSetSystemVolume(loudness);
    if (KXtemplateaudioclip == nullptr)
        return KXglobalpropdone;
    KXWorkValue number(w);
    number.SetUnsigned(loudness);
    // This step comes last, so if the clip refuses, the assignment fails although players and
    // system output already have the new loudness.
    return KXtemplateaudioclip->SetProp(0, KXpropertyplayloudness, number) == 1 ? KXglobalpropdone
                                                                               : KXglobalpropfailed;
}

// The template audio clip answers for where sounds go.
int PlayDestinationGet(KXWorkValue &w)
{
    // With no template clip, reading gives an empty value and succeeds, while setting fails
    // because nothing could hold the destination.
    if (KXtemplateaudioclip == nullptr) {
        w.Clear();
        return KXglobalpropdone;
    }
    return KXtemplateaudioclip->GetProp(0, KXpropertyplaydestination, w, false) == 1 ? KXglobalpropdone
                                                                                   : KXglobalpropfailed;
}

int PlayDestinationSet(KXWorkValue &w)
{
    if (KXtemplateaudioclip == nullptr)
        return KXglobalpropfailed;
    return KXtemplateaudioclip->SetProp(0, KXpropertyplaydestination, w) == 1 ? KXglobalpropdone
                                                                            : KXglobalpropfailed;
}

// Replaces the text of the player named for video clips.
int VideoClipPlayerSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXStringRef text = w.GetText();
    char *copy;
    // The copy is made before the old name is freed, so a failed allocation leaves KXvcplayer as
    // it was.
    if (!KXCStringCloneSubstring(text.data, text.length, &copy)) {
        KXExecutionErrorAdd(1, line, column);
        return KXglobalpropfailed;
    }
    KXCStringFree(KXvcplayer);
    // KXvcplayer now owns the copy, which the next assignment releases with KXCStringFree.
    KXvcplayer = copy;
    return KXglobalpropdone;
}

}  // namespace

int KXSoundPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    case kBeepLoudness:
    case kBeepPitch:
    case kBeepDuration:
        // Clearing first makes the answer empty when there is no display.
        w.Clear();
        if (KXdisplay != nullptr)
            KXdisplay->GetBeepProperty(code, w);
        return KXglobalpropdone;
    case kBeepSound:
        return KXGlobalCStringGet(w, KXdisplay != nullptr ? KXdisplay->GetBeepSound() : "system", line, column);
    case kPlayLoudness:
        // Asked of the system output, not remembered here, so it need not equal the number last
        // assigned.
        w.SetUnsigned(KXAudioGetSystemVolume());
        return KXglobalpropdone;
    case kPlayDestination:
        return PlayDestinationGet(w);
    case kSoundChannel:
        w.SetUnsigned(KXsoundchannel);
        return KXglobalpropdone;
    case kDontUseQT:
        w.SetBoolean(KXdontuseqt != 0);
        return KXglobalpropdone;
    case kDontUseQTEffects:
        w.SetBoolean(KXdontuseqteffects != 0);
        return KXglobalpropdone;
    case kDontUseNS:
        w.SetBoolean(KXdontusens != 0);
        return KXglobalpropdone;
    case kVideoClipPlayer:
        return KXGlobalCStringGet(w, KXvcplayer, line, column);
    default:
        return KXglobalpropnothandled;
    }
}

int KXSoundPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    switch (code) {
    case kBeepLoudness:
    case kBeepPitch:
    case kBeepDuration:
        return BeepSet(code, w, line, column);
    case kBeepSound:
        return BeepSoundSet(w);
    case kPlayLoudness:
        return PlayLoudnessSet(w, line, column);
    case kPlayDestination:
        return PlayDestinationSet(w);
    case kSoundChannel: {
        // Converting into a local keeps the old channel when the value is refused. No cap follows,
        // unlike loudness.
        uint16_t channel;
        if (!w.RequireUint16(line, column, KXerrorpropertyunsigned, &channel))
            return KXglobalpropfailed;
        KXsoundchannel = channel;
        return KXglobalpropdone;
    }
    case kDontUseQT:
        return KXBooleanSet(w, line, column, &KXdontuseqt);
    case kDontUseQTEffects:
        return KXBooleanSet(w, line, column, &KXdontuseqteffects);
    case kDontUseNS:
        return KXBooleanSet(w, line, column, &KXdontusens);
    case kVideoClipPlayer:
        return VideoClipPlayerSet(w, line, column);
    default:
        return KXglobalpropnothandled;
    }
}
