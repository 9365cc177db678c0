// The interaction settings among the global properties that the lock and
// show commands also drive: the engine-wide locks, whether groups and
// invisible objects show, the recent cards and the background editing of
// the default stack; the repeat timing and thumb sizing of scrollbars;
// the look and feel; whether the system's file, colour and print dialogs
// may be used.
#ifndef KX_COMMANDS_INTERACTPROPS_H
#define KX_COMMANDS_INTERACTPROPS_H

#include <cstdint>

class KXWorkValue;

// As KXGlobalPropertyGet and KXGlobalPropertySet for these codes;
// KXglobalpropnothandled for every other code.
int KXInteractionPropertyGet(uint32_t code, KXWorkValue &w);
int KXInteractionPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
