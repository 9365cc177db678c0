// Virtual keys to the engine's key codes (X key symbol values), through
// an unshifted and a shifted table, with the AltGr chord told apart from
// Control+Alt.
#ifndef KX_PLATFORM_WINDOWS_KEYTRANSLATE_H
#define KX_PLATFORM_WINDOWS_KEYTRANSLATE_H

#include <cstdint>

// The key code of a key message's virtual key and lParam, with the
// modifier bits of KXmodifiers (refreshed from the keyboard first when
// `from_system`). May clear control and alt from KXmodifiers while AltGr
// is held.
uint32_t KXKeyTranslate(uint32_t virtual_key, int64_t lparam, bool from_system);
// The code of the virtual key in the table for the shift state (0 when
// the key has none).
uint32_t KXKeyTableCode(uint32_t virtual_key, bool shifted);

#endif
