// The input settings among the global properties: the script's cursor and
// the default cursor, the timing of idle messages, the caret blink, visual
// effects and double clicks, the key behaviour switches and the window and
// screen switches that only record a preference.
#ifndef KX_COMMANDS_INPUTPROPS_H
#define KX_COMMANDS_INPUTPROPS_H

#include <cstdint>

class KXWorkValue;

// Settings of this component read elsewhere.
extern uint32_t KXqtidlerate;        // ms between a movie's idle steps, 50
extern uint16_t KXblinkrate;         // ms between caret blinks, 600
extern uint16_t KXeffectrate;        // base of every visual effect's duration, 2000
extern uint16_t KXextendkey;         // 5
extern uint8_t KXpowerkeys;          // true
extern uint8_t KXblindtyping;        // true
extern uint8_t KXpointerfocus;       // true
extern uint8_t KXallowinlineinput;   // true
extern uint8_t KXlowresolutiontimers;
extern uint8_t KXlongwindowtitles;
extern uint8_t KXraisemenus;         // true: opening a menu brings its stack forward
extern uint8_t KXactivatepalettes;   // true
extern uint8_t KXhidepalettes;
extern uint8_t KXraisewindows;
extern uint8_t KXhidebackdrop;
extern uint8_t KXprivatecolors;
extern uint8_t KXscreensharedmemory;
extern uint8_t KXscreenvcsharedmemory;
extern uint8_t KXbufferhiddenimages;

// As KXGlobalPropertyGet and KXGlobalPropertySet for these codes;
// KXglobalpropnothandled for every other code.
int KXInputPropertyGet(uint32_t code, KXWorkValue &w);
int KXInputPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
