// The status icon of the display: the statusIcon, statusIconMenu and
// statusIconToolTip settings shown in the desktop's system tray, and the
// clicks on it turned into "statusIconClick", "statusIconDoubleClick" and
// "statusIconMenuOpening" for the current card of the default stack.
#ifndef KX_PLATFORM_WINDOWS_STATUSICON_H
#define KX_PLATFORM_WINDOWS_STATUSICON_H

#include "platform/shim/shim_window.h"
#include "platform/shim/shim_x11tray.h"

#include <cstdint>
#include <functional>
#include <string>

struct KXNativeMenu;

class KXStatusIcon {
public:
    // Shows a popup menu at a point of the screen until an item is chosen
    // or the menu is dismissed; the item's id, or 0.
    typedef std::function<uint32_t(const KXNativeMenu *menu, int32_t x, int32_t y)> KXMenuTrack;

    KXStatusIcon(KXShimWindowSystem *system, KXMenuTrack track) : system(system), track(std::move(track)) {}
    ~KXStatusIcon();

    // An icon image id of 0 removes the icon; the menu and the tooltip are
    // null for none. The tooltip is cut to 63 characters.
    void Configure(uint32_t icon, const char *menu, const char *tooltip);
    // A mouse message on the icon (a KXWM_STATUSICON message's lparam).
    void Callback(uint32_t mouse);
    bool IsShown() const { return shown; }

private:
    // The menu built from the icon's menu text at the pointer; a chosen
    // item sends statusIconMenuPick with its path.
    void ShowMenu();

    KXShimWindowSystem *system;
    KXMenuTrack track;
    KXShimX11Tray *tray = nullptr;
    bool tried = false;
    bool shown = false;
    bool hasMenu = false;
    std::string menu;
    // Set by a double click so that the release after it sends nothing.
    bool doubleClicked = false;
    // Set by a right press that showed the menu, so that its release sends
    // no click.
    bool menuPress = false;
};

#endif
