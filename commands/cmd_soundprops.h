// The sound settings among the global properties: the beep (loudness,
// pitch, duration and which sound), the loudness and destination of played
// sounds, the sound channel, the switches that keep the movie library and
// the network services out, and the player named for video clips.
#ifndef KX_COMMANDS_SOUNDPROPS_H
#define KX_COMMANDS_SOUNDPROPS_H

#include <cstdint>

class KXWorkValue;

// Execution errors of the sound settings.
enum : uint16_t {
    KXerrorpropertyloudness = 5,
    KXerrorpropertybeep = 443,
};

// Settings kept here for the media code that reads them.
extern uint16_t KXsoundchannel;
extern uint8_t KXdontuseqt;          // no player or recording uses the movie library
extern uint8_t KXdontuseqteffects;   // no visual effect uses it
extern uint8_t KXdontusens;

// As KXGlobalPropertyGet and KXGlobalPropertySet for the sound codes;
// KXglobalpropnothandled for every other code.
int KXSoundPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);
int KXSoundPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
