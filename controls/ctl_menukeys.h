// The names of keys that are no printable character, as menu items and
// shortcut properties write them ("f1", "page_up", "kp_enter" ...).
#ifndef KX_CONTROLS_MENUKEYS_H
#define KX_CONTROLS_MENUKEYS_H

#include <cstdint>

// The key code of a name (compared without regard to case, in full); 0
// when no key has that name.
uint32_t KXMenuKeyFromName(const char *name, uint32_t length);
// The first name of the key code, or null when it has none.
const char *KXMenuKeyName(uint32_t key);

#endif
