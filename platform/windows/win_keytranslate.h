// Virtual keys to the engine's key codes (X key symbol values), through
// an unshifted and a shifted table, with the AltGr chord told apart from
// Control+Alt.
#ifndef KX_PLATFORM_WINDOWS_KEYTRANSLATE_H
#define KX_PLATFORM_WINDOWS_KEYTRANSLATE_H

#include "platform/shim/shim_window.h"

#include <cstdint>

// Control and option held together: the AltGr chord types the third
// character of a key, and neither modifier belongs to that character.
const uint16_t kKXKeyModifiersAltGr = KXkeymodifiercontrol | KXkeymodifieroption;

// Whether the modifier bits pick a key's shifted code: shift or caps lock.
inline bool KXKeyModifiersShifted(uint16_t modifiers)
{
    return (modifiers & (KXkeymodifiershift | KXkeymodifiercapslock)) != 0;
}

// The key code of a key message's virtual key and lParam, with the
// modifier bits of KXmodifiers (refreshed from the keyboard first when
// `from_system`). May clear control and alt from KXmodifiers while AltGr
// is held.
uint32_t KXKeyTranslate(uint32_t virtual_key, int64_t lparam, bool from_system);
// The code of the virtual key in the table for the shift state (0 when
// the key has none).
uint32_t KXKeyTableCode(uint32_t virtual_key, bool shifted);

#endif
