// A scrollbar with the keyboard focus: Home, End, the arrows and the page
// keys move its thumb with the value messages a press would send.
#include "controls/ctl_scrollbar.h"

#include "objects/obj_keys.h"
#include "objects/runtime/rt_names.h"

namespace {

// Key codes the scrollbar answers besides the arrows.
enum : uint32_t {
    kKeyHome = 0xFF50,
    kKeyPageUp = 0xFF55,
    kKeyPageDown = 0xFF56,
    kKeyEnd = 0xFF57,
};

}  // namespace

bool KXScrollbar::KeyDown(const char *text, uint32_t key)
{
    if (KXObject::KeyDown(text, key))
        return true;
    switch (key) {
    case kKeyHome: MoveThumb(0, KXnamescrollbarbeginning); break;
    case KXkeyleft:
    case KXkeyup: MoveThumb(thumbPosition - lineIncrement, KXnamescrollbarlinedec); break;
    case KXkeyright:
    case KXkeydown: MoveThumb(thumbPosition + lineIncrement, KXnamescrollbarlineinc); break;
    case kKeyPageUp: MoveThumb(thumbPosition - pageIncrement, KXnamescrollbarpagedec); break;
    case kKeyPageDown: MoveThumb(thumbPosition + pageIncrement, KXnamescrollbarpageinc); break;
    case kKeyEnd: MoveThumb(endValue, KXnamescrollbarend); break;
    default: return false;
    }
    SendMessageInt1(KXnamemouseup, 1);
    return true;
}
