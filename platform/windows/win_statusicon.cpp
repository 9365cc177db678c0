#include "platform/windows/win_statusicon.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_unicode.h"
#include "media/med_bitmap.h"
#include "media/med_image.h"
#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_nativemenu.h"

#include <cstring>
#include <vector>

namespace {

// The longest tooltip shown, in characters.
const size_t kKXTipLength = 63;

// The pixels of the image with the id as the status icon shows it
// (straight alpha, packed rows); false when there is no such image.
bool KXStatusIconPixels(uint32_t id, std::vector<uint32_t> *pixels, int32_t *width, int32_t *height)
{
    KXObject *from = KXdefaultstack != nullptr ? static_cast<KXObject *>(KXdefaultstack)
                                               : static_cast<KXObject *>(KXdispatcher);
    KXObject *found = from != nullptr ? from->ResolveImageById(id) : nullptr;
    if (found == nullptr || found->GetType() != KXobjecttypeimage)
        return false;
    KXBitmap *copy = nullptr;
    if (!static_cast<KXImage *>(found)->CopyBitmap(&copy) || copy == nullptr)
        return false;
    pixels->resize(size_t(copy->width) * copy->height);
    for (uint32_t row = 0; row < copy->height; row++)
        std::memcpy(&(*pixels)[size_t(row) * copy->width], copy->pixels + size_t(row) * copy->stride,
                    size_t(copy->width) * 4);
    *width = int32_t(copy->width);
    *height = int32_t(copy->height);
    KXBitmapDestroy(copy);
    return !pixels->empty();
}

// The card the status icon's messages go to, or null.
KXObject *KXStatusIconTarget()
{
    return KXdefaultstack != nullptr ? KXdefaultstack->currentCard : nullptr;
}

}  // namespace

KXStatusIcon::~KXStatusIcon()
{
    KXShimX11TrayFree(tray);
}

void KXStatusIcon::Configure(uint32_t icon, const char *menuText, const char *tooltip)
{
    if (!tried && icon != 0) {
        tried = true;
        tray = KXShimX11TrayCreate(system);
    }
    hasMenu = false;
    menu.clear();
    if (icon == 0) {
        KXShimX11TrayRemove(tray);
        shown = false;
        return;
    }
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    if (!KXStatusIconPixels(icon, &pixels, &width, &height)) {
        // An id that names no image shows an empty icon.
        pixels.assign(1, 0);
        width = height = 1;
    }
    // The tip: native text cut to its first characters, as UTF-8.
    std::string tip = tooltip != nullptr ? std::string(tooltip).substr(0, kKXTipLength) : std::string();
    char *utf8 = nullptr;
    if (!KXCStringFromWindows1252(tip.c_str(), &utf8))
        utf8 = nullptr;
    KXShimX11TrayShow(tray, pixels.data(), width, height, utf8 != nullptr ? utf8 : "");
    KXCStringFree(utf8);
    if (menuText != nullptr) {
        hasMenu = true;
        menu = menuText;
    }
    shown = tray != nullptr;
}

void KXStatusIcon::Callback(uint32_t mouse)
{
    KXObject *target = KXStatusIconTarget();
    switch (mouse) {
    case KXWM_LBUTTONUP:
    case KXWM_RBUTTONUP:
    case KXWM_MBUTTONUP: {
        if (doubleClicked) {
            doubleClicked = false;
            return;
        }
        if (menuPress && mouse == KXWM_RBUTTONUP) {
            // The release of the press that showed the menu.
            menuPress = false;
            return;
        }
        int32_t button = mouse == KXWM_LBUTTONUP ? 1 : mouse == KXWM_RBUTTONUP ? 2 : 3;
        if (target != nullptr)
            target->SendMessageInt1(KXnamestatusiconclick, button);
        return;
    }
    case KXWM_LBUTTONDBLCLK:
    case KXWM_RBUTTONDBLCLK:
    case KXWM_MBUTTONDBLCLK: {
        doubleClicked = true;
        int32_t button = mouse == KXWM_LBUTTONDBLCLK ? 1 : mouse == KXWM_RBUTTONDBLCLK ? 2 : 3;
        if (target != nullptr)
            target->SendMessageInt1(KXnamestatusicondoubleclick, button);
        return;
    }
    case KXWM_RBUTTONDOWN:
        if (!hasMenu)
            return;
        // The handler may change the menu before it shows.
        if (target != nullptr)
            target->SendMessage(KXnamestatusiconmenuopening, nullptr, true, false, false);
        if (hasMenu) {
            menuPress = true;
            ShowMenu();
        }
        return;
    default:
        return;
    }
}

void KXStatusIcon::ShowMenu()
{
    if (!track)
        return;
    KXNativeMenu *built = KXMenuFromText(menu.data(), menu.size());
    if (built == nullptr)
        return;
    int32_t x = 0, y = 0;
    system->GetPointer(&x, &y);
    uint32_t chosen = track(built, x, y);
    std::string path;
    if (chosen != 0 && KXMenuItemPath(&path, built, chosen)) {
        // The target is found again: the menu's messages may have changed
        // the default stack or its card.
        KXObject *target = KXStatusIconTarget();
        if (target != nullptr)
            target->SendMessageText1(KXnamestatusiconmenupick, KXStringRef(path.data(), uint32_t(path.size())));
    }
    KXMenuFree(built);
}
