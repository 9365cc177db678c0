// The status icon of the display: the statusIcon, statusIconMenu and
// statusIconToolTip settings shown in the desktop's system tray, and the
// clicks on it turned into "statusIconClick", "statusIconDoubleClick" and
// "statusIconMenuOpening" for the current card of the default stack.
#ifndef KX_PLATFORM_WINDOWS_STATUSICON_H
#define KX_PLATFORM_WINDOWS_STATUSICON_H

#include "platform/shim/shim_window.h"
#include "platform/shim/shim_x11tray.h"

#include <cstdint>
#include <string>

class KXStatusIcon {
public:
    explicit KXStatusIcon(KXShimWindowSystem *system) : system(system) {}
    ~KXStatusIcon();

    // An icon image id of 0 removes the icon; the menu and the tooltip are
    // null for none. The tooltip is cut to 63 characters.
    void Configure(uint32_t icon, const char *menu, const char *tooltip);
    // A mouse message on the icon (a KXWM_STATUSICON message's lparam).
    void Callback(uint32_t mouse);
    bool IsShown() const { return shown; }

private:
    KXShimWindowSystem *system;
    KXShimX11Tray *tray = nullptr;
    bool tried = false;
    bool shown = false;
    bool hasMenu = false;
    std::string menu;
    // Set by a double click so that the release after it sends nothing.
    bool doubleClicked = false;
};

#endif
