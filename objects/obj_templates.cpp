/*
 * Keeps one heap object of each of twelve types in global pointers and makes, looks up, replaces
 * and frees them. Creation fills the slots in a fixed order and destruction empties them in
 * reverse, setting each back to null, so a partly filled set can be torn down by the same code.
 * Lookup and reset each select a slot by number, but with two different numberings. The stack is
 * the exception in creation: a mode hook makes it, while the others are plain allocations.
 */
#include "objects/obj_templates.h"

#include "controls/ctl_button.h"
#include "controls/ctl_eps.h"
#include "controls/ctl_graphic.h"
#include "controls/ctl_scrollbar.h"
#include "installer/ins_modehooks.h"
#include "media/med_clip.h"
#include "media/med_image.h"
#include "media/med_player.h"
#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "text/txt_field.h"

#include <new>

KXStack *KXtemplatestack = nullptr;
KXAudioClip *KXtemplateaudioclip = nullptr;
KXVideoClip *KXtemplatevideoclip = nullptr;
KXGroup *KXtemplategroup = nullptr;
KXCard *KXtemplatecard = nullptr;
KXButton *KXtemplatebutton = nullptr;
KXGraphic *KXtemplategraphic = nullptr;
KXScrollbar *KXtemplatescrollbar = nullptr;
KXPlayer *KXtemplateplayer = nullptr;
KXImage *KXtemplateimage = nullptr;
KXField *KXtemplatefield = nullptr;
KXEPS *KXtemplateeps = nullptr;

namespace {

// Overwrites the slot without deleting what it held, so the slot must be empty on entry.
template <typename T> bool KXTemplateMake(T **slot)
{
    *slot = new (std::nothrow) T;
    return *slot != nullptr;
}

// Puts a new object of the type, with its defaults, in the template's
// place; the old template stays when none can be made.
template <typename T> bool KXTemplateRenew(T **slot)
{
    T *made = new (std::nothrow) T;
    if (made == nullptr)
        return false;
    // Pointers to the old object taken earlier, for instance from KXTemplateForKind, dangle from
    // here on.
    delete *slot;
    *slot = made;
    return true;
}

template <typename T> void KXTemplateFree(T **slot)
{
    // Deleting null does nothing, and the slot is nulled afterwards, so freeing an empty or
    // already freed slot is harmless.
    delete *slot;
    *slot = nullptr;
}

}  // namespace

bool KXTemplatesCreate()
{
    // The chain stops at the first failure, so the slots after it are not touched and keep the
    // null they started with.
    bool made = KXModeCreateStack(&KXtemplatestack) && KXTemplateMake(&KXtemplateaudioclip) &&
                KXTemplateMake(&KXtemplatevideoclip) && KXTemplateMake(&KXtemplategroup) &&
                KXTemplateMake(&KXtemplatecard) && KXTemplateMake(&KXtemplatebutton) &&
                KXTemplateMake(&KXtemplategraphic) && KXTemplateMake(&KXtemplatescrollbar) &&
                KXTemplateMake(&KXtemplateplayer) && KXTemplateMake(&KXtemplateimage) &&
                KXTemplateMake(&KXtemplatefield) && KXTemplateMake(&KXtemplateeps);
    if (!made)
        KXTemplatesDestroy();
    return made;
}

void KXTemplatesDestroy()
{
    KXTemplateFree(&KXtemplateeps);
    KXTemplateFree(&KXtemplatefield);
    KXTemplateFree(&KXtemplateimage);
    KXTemplateFree(&KXtemplateplayer);
    KXTemplateFree(&KXtemplatescrollbar);
    KXTemplateFree(&KXtemplategraphic);
    KXTemplateFree(&KXtemplatebutton);
    KXTemplateFree(&KXtemplatecard);
    KXTemplateFree(&KXtemplategroup);
    KXTemplateFree(&KXtemplatevideoclip);
    KXTemplateFree(&KXtemplateaudioclip);
    KXTemplateFree(&KXtemplatestack);
}

// These numbers are not those of KXTemplateReset: 7 is the button here but the EPS object there,
// so a number must not be passed from one to the other.
KXObject *KXTemplateForKind(uint32_t kind)
{
    switch (kind) {
    case 7: return KXtemplatebutton;
    case 8: return KXtemplatecard;
    case 9: return KXtemplatefield;
    case 10: return KXtemplategroup;
    case 11: return KXtemplateimage;
    case 12: return KXtemplategraphic;
    case 13: return KXtemplateeps;
    case 14: return KXtemplatescrollbar;
    case 15: return KXtemplateaudioclip;
    case 16: return KXtemplatevideoclip;
    case 17: return KXtemplateplayer;
    case 18: return KXtemplatestack;
    default: return nullptr;
    }
}

bool KXTemplateReset(uint32_t which)
{
    switch (which) {
    case 4:
        return KXTemplateRenew(&KXtemplateaudioclip);
    case 5:
        return KXTemplateRenew(&KXtemplatebutton);
    case 6:
        return KXTemplateRenew(&KXtemplatecard);
    case 7:
        return KXTemplateRenew(&KXtemplateeps);
    case 8:
        return KXTemplateRenew(&KXtemplatefield);
    case 9:
        return KXTemplateRenew(&KXtemplategraphic);
    case 10:
        return KXTemplateRenew(&KXtemplategroup);
    case 11:
        return KXTemplateRenew(&KXtemplateimage);
    case 12:
        return KXTemplateRenew(&KXtemplateplayer);
    case 13:
        return KXTemplateRenew(&KXtemplatescrollbar);
    case 14: {
        KXStack *made = nullptr;
        // The stack comes from the mode hook rather than a plain new, so KXTemplateRenew cannot
        // serve here. Building into a local keeps the current template in place when the hook
        // fails or yields null.
        if (!KXModeCreateStack(&made) || made == nullptr)
            return false;
        delete KXtemplatestack;
        KXtemplatestack = made;
        return true;
    }
    case 15:
        return KXTemplateRenew(&KXtemplatevideoclip);
    default:
        return false;
    }
}
