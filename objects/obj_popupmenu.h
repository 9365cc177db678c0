// The menu an object pops up as a stack of its own (the popup, pulldown
// and option commands): while it is up the pointer and keys go to it
// through the object.
#ifndef KX_OBJECTS_POPUPMENU_H
#define KX_OBJECTS_POPUPMENU_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

class KXObject;
class KXStack;

// The stack shown as the menu, the object that opened it, the number of
// menus up and the pointer's place when it opened.
extern KXStack *KXpopupmenustack;
extern KXObject *KXpopupmenuobject;
extern uint16_t KXpopupmenudepth;
extern int16_t KXpopupmenux;
extern int16_t KXpopupmenuy;

// The rectangle (stack coordinates) on the screen: what menus open against.
KXRectangle KXStackRectOnScreen(const KXStack *stack, const KXRectangle &r);

// Shows the stack as the object's popped-up menu and routes the pointer
// to it until it closes; false when a menu is already up.
bool KXObjectBeginMenuPopup(KXObject *object, KXStack *menu);
// Ends the popup of a menu stack that did not open: the object gives the
// pointer back and has no menu up; the stack is left as it is.
void KXObjectCancelMenuPopup(KXObject *object);
// A key for an object with a menu up: Escape closes it, Space, Return and
// Enter pick the item under the pointer, a letter the item with that
// mnemonic. True when the key was taken.
bool KXObjectPopupMenuKey(KXObject *object, const char *text, uint32_t key);

#endif
