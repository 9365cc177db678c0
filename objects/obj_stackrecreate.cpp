// Making an open stack's window again after a change the window system
// takes only when a window is made: the style (and with it the window
// mode), resizable, the decorations, a first window shape and the
// full-screen state.
#include "objects/obj_stack.h"

#include "objects/obj_screen.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"

namespace {

// Modes whose window is shown without taking the keyboard focus.
bool KXModeShowsInactive(uint32_t mode)
{
    return mode == KXstackmodepalette || KXStackModeIsMenu(mode) || mode == KXstackmodetooltip;
}

}  // namespace

void KXStack::RecreateWindow()
{
    if (!KXstacklist.Contains(this))
        return;
    if (window != nullptr && KXdisplay != nullptr)
        KXdisplay->DestroyStackWindow(this);
    // A style other than toplevel names its mode; toplevel keeps the mode
    // the stack is open in.
    uint32_t style = GetStyle();
    if (style != 0)
        KXstacklist.SetMode(this, style + 2);
    UpdateView(false);
    if (KXdisplay == nullptr)
        return;
    bool visible = (flags & KXobjectflagvisible) != 0;
    KXScreenLock();
    KXdisplay->CreateStackWindow(this, false);
    KXScreenUnlock();
    // The stack takes the rectangle its new window has: out of full
    // screen, the one it asked for before.
    KXRectangle given;
    if (window != nullptr && KXdisplay->GetWindowGeometry(KXWindowRef{0, reinterpret_cast<uintptr_t>(window)}, &given))
        SyncRectFromWindow(given, false);
    state |= KXstackstatetitlechanged;
    UpdateWindowTitle();
    if (window != nullptr && visible)
        KXdisplay->ShowWindow(KXWindowRef{0, reinterpret_cast<uintptr_t>(window)},
                              KXModeShowsInactive(KXstacklist.GetMode(this)));
    KXstacklist.UpdateWindowLayering(nullptr, false);
    AddUpdateAll();
}
