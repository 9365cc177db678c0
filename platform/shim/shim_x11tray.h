// The status icon in the desktop's system tray (the freedesktop protocol:
// the tray owns the _NET_SYSTEM_TRAY_S<screen> selection and embeds the
// icon windows that ask it with SYSTEM_TRAY_REQUEST_DOCK).
//
// Clicks on the icon arrive as KXWM_STATUSICON messages whose lparam is
// the mouse message (KXWM_LBUTTONDOWN, KXWM_LBUTTONUP, KXWM_LBUTTONDBLCLK
// and the same for the right and middle buttons): a second press of a
// button within the double-click time is its double click.
//
// Without a tray the icon is kept but not shown; it docks when a tray
// starts (the tray announces itself to the root window), and again when
// its tray goes away and another one starts. A tray that is killed takes
// the icon window it embedded with it: the icon window is then made anew,
// so the icon still docks in the next tray.
#ifndef KX_PLATFORM_SHIM_X11TRAY_H
#define KX_PLATFORM_SHIM_X11TRAY_H

#include "platform/shim/shim_window.h"

#include <cstdint>

class KXShimX11Tray;

// The tray layer of an X window system; null when the window system has
// no X connection.
KXShimX11Tray *KXShimX11TrayCreate(KXShimWindowSystem *system);
void KXShimX11TrayFree(KXShimX11Tray *tray);

// Shows the icon or changes it: 0xAARRGGBB pixels with straight alpha,
// rows `width` words long, scaled to the size the tray gives it, and the
// tip (UTF-8) as the icon window's name. Answers whether a tray holds the
// icon now.
bool KXShimX11TrayShow(KXShimX11Tray *tray, const uint32_t *pixels, int32_t width, int32_t height,
                       const char *tip);
// Removes the icon.
void KXShimX11TrayRemove(KXShimX11Tray *tray);
// Whether a tray holds the icon now.
bool KXShimX11TrayIsDocked(KXShimX11Tray *tray);

#endif
