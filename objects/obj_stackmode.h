// The window modes of a stack, on their own so that the commands that
// name a mode need not see the whole stack.
#ifndef KX_OBJECTS_STACKMODE_H
#define KX_OBJECTS_STACKMODE_H

#include <cstdint>

// Window modes: the mode a stack is open in (0 closed, 12 reported while
// iconic) or is asked to open in (16: the stack's own style). The menu
// modes (pulldown to combo box), the drawer and the tooltip are placed
// against a reference rectangle; 15 is the highest mode a stack is open
// in. A menu button's menu stack opens in the mode of its menu mode's
// number.
enum KXStackMode : uint32_t {
    KXstackmodeclosed = 0,
    KXstackmodetoplevel = 1,
    KXstackmodetoplevellocked = 2,
    KXstackmodemodeless = 3,
    KXstackmodepalette = 4,
    KXstackmodemodal = 5,
    KXstackmodesheet = 6,
    KXstackmodepulldown = 7,
    KXstackmodepopup = 8,
    KXstackmodeoption = 9,
    KXstackmodecascade = 10,
    KXstackmodecombobox = 11,
    KXstackmodeiconic = 12,
    KXstackmodedrawer = 13,
    KXstackmodetooltip = 14,
    KXstackmodehighest = 15,
    KXstackmodeownstyle = 16,
};

// Whether the mode is a menu mode, pulldown to combo box: a stack open in
// one is a menu that is up.
inline bool KXStackModeIsMenu(uint32_t mode)
{
    return mode >= KXstackmodepulldown && mode <= KXstackmodecombobox;
}

#endif
