// Button menus: the state shared by the menus open at one time and the
// pointer side of a menu button (the press that opens it, the moves that
// arm its items and the release that picks one). Without a window system a
// menu that opens stays open as engine state until a pick, a key or a
// close; its items are buttons on the card of its menu stack.
#ifndef KX_CONTROLS_BUTTONMENU_H
#define KX_CONTROLS_BUTTONMENU_H

#include <cstdint>

class KXButton;

// The number of nested menus open.
extern uint16_t KXmenudepth;
// The outermost button with its menu open.
extern KXButton *KXmenuroot;
// When (the event time, in milliseconds, of the input that opened it) and
// where (in the coordinates of the stack under the pointer) the last menu
// opened.
extern uint32_t KXmenuopentime;
extern int16_t KXmenuopenx;
extern int16_t KXmenuopeny;
// Set while the item under the pointer is worked out for a pick.
extern bool KXinmenupick;
// The tab pressed of a tabbed button.
extern int32_t KXpressedtab;
// The tab under the pointer of a tabbed button the pointer is over, -1
// for none.
extern int32_t KXhovertab;

// Bits of KXButton::menuStateBits.
enum : uint32_t {
    // A first release over a pulldown button left its menu open.
    KXmenustatesticky = 0x1,
    // A press went into the list of a list menu.
    KXmenustaterouted = 0x2,
    // A submenu item already sent the pick for this button.
    KXmenustatesubpicked = 0x4,
    // The list of a list menu shows fewer lines than it has and scrolls.
    KXmenustatelistscrolls = 0x8,
};

// A press, a move and a release of a menu button under the browse tool:
// opening the menu, and with the menu open tracking and picking. True
// when handled.
bool KXButtonMenuPress(KXButton *button, uint16_t which);
bool KXButtonMenuPressOpen(KXButton *button, uint16_t which);
bool KXButtonMenuMove(KXButton *button, int16_t x, int16_t y);
bool KXButtonMenuRelease(KXButton *button, uint16_t which);
// A submenu item that arms under the pointer opens its submenu.
void KXButtonCascadeArm(KXButton *button);
// Whether the button is a menu button (style menu) whose menu the press of
// that mouse button opens.
bool KXButtonIsMenuPress(const KXButton *button, uint16_t which);

// The list menu of a button (controls/ctl_buttonlistmenu.cpp). A press
// over the scrollbar of a scrolling list goes to the list (true when it
// did); its release follows it there.
bool KXButtonListMenuPress(KXButton *button, uint16_t which);
void KXButtonListMenuRoutedRelease(KXButton *button, uint16_t which);
// Up, Down and the wheel keys in an open list menu; false when the key is
// not one of them or the menu is no list.
bool KXButtonListMenuKey(KXButton *button, const char *text, uint32_t key);
// A combo box held pressed with the pointer outside its list scrolls the
// list by a line towards the pointer.
void KXButtonListMenuDragScroll(KXButton *button);

// Tabs of a tabbed button: the tab under the x (from the button's left
// edge given), -1 outside; the width of all tabs.
int32_t KXButtonTabHitTest(KXButton *button, int32_t x);
int32_t KXButtonTabsWidth(KXButton *button);

#endif
