// The keyboard focus of a control and the keys it answers for itself.
#include "objects/obj_control.h"

#include "objects/obj_keys.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_node.h"

void KXControl::KeyFocusIn()
{
    if ((flags & KXobjectflagtraversal) == 0)
        return;
    // The focus border shows at once (and may reach outside the control).
    KXRectangle before = GetShownRect();
    state |= KXobjectstatefocused;
    RedrawFromEffectiveRect(before);
    KXKeysSend(this, KXnamefocusin);
}

void KXControl::KeyFocusOut()
{
    if ((state & KXobjectstatefocused) == 0)
        return;
    KXRectangle before = GetShownRect();
    state &= ~KXobjectstatefocused;
    RedrawFromEffectiveRect(before);
    KXKeysSend(this, KXnamefocusout);
}

bool KXControl::KeyDown(const char *text, uint32_t key)
{
    if (KXObject::KeyDown(text, key))
        return true;
    if (key != ' ' && key != KXkeyreturn && key != KXkeyenter)
        return false;
    SendMessageText1(KXnamemouseup, KXStringRef("1", 1));
    return true;
}
