// Key codes of the keyboard events the engine handles, the settings that
// change what keys do, and the keyboard's route through the open stacks:
// the menubar's shortcuts first, then the shortcuts of every open stack.
#ifndef KX_OBJECTS_KEYS_H
#define KX_OBJECTS_KEYS_H

#include "platform/shim/shim_window.h"

#include <cstdint>

class KXStack;
class KXGroup;
class KXObject;
struct KXName;

// Key codes: printable characters are their own byte; the others are the
// X keysym values.
enum : uint32_t {
    KXkeybackspace = 0xFF08,
    KXkeytab = 0xFF09,
    KXkeyreturn = 0xFF0D,
    KXkeyescape = 0xFF1B,
    KXkeywheelfirst = 0xFF1C,
    KXkeywheellast = 0xFF1F,
    KXkeyleft = 0xFF51,
    KXkeyup = 0xFF52,
    KXkeyright = 0xFF53,
    KXkeydown = 0xFF54,
    KXkeyinsert = 0xFF63,
    KXkeykeypadfirst = 0xFF80,
    KXkeyenter = 0xFF8D,
    KXkeykeypadlast = 0xFFBD,
    KXkeyf1 = 0xFFBE,
    KXkeyf35 = 0xFFE0,
    KXkeydelete = 0xFFFF,
    KXkeycopy = 0x1004FF02,
    KXkeycut = 0x1004FF03,
    KXkeypaste = 0x1004FF04,
    KXkeyundo = 0x1004FF65,
    KXkeyhelp = 0x1004FF6A,
};

// emacsKeyBindings: control with c, v, x, z does not copy, paste, cut, undo.
extern uint8_t KXemacskeybindings;
// navigationArrows: the arrow keys move between cards when nothing took
// them.
extern uint8_t KXnavigationarrows;
// textArrows: the arrow keys move the text cursor of the focused field.
extern uint8_t KXtextarrows;
// Milliseconds between two keys of the type command.
extern uint32_t KXtypingrate;
// The stack whose window has the keyboard focus, or null.
extern KXStack *KXactivestack;

// Whether the key is one of the four arrow keys.
inline bool KXKeyIsArrow(uint32_t key)
{
    return key >= KXkeyleft && key <= KXkeydown;
}

// Sends the message without parameters as events do (the object's stack
// the default stack meanwhile, errors reported); the status of the send.
int KXKeysSend(KXObject *object, KXName *message);

// The menubar group in use (KXmenubar), or null: the one the active stack
// last recomputed.
KXGroup *KXMenubarInUse();
// The menubar whose shortcuts keys reach: the one in use, else the
// default menubar; null when neither.
KXGroup *KXKeysGetMenubar();
// A key no key message took: a shortcut of the menubar (after the menubar
// had "mouseDown" to bring its menus up to date), else one of an open
// stack, activates its button. True when one did.
bool KXKeysFindAccelerator(uint32_t key);

#endif
