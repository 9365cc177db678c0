// A button's style, autoHilite, per-card hilite and radio family as
// scripts read and set them.
#include "controls/ctl_button.h"

#include "foundation/fnd_number.h"
#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <strings.h>

namespace {

enum : uint32_t {
    KXpropertyautohilite = 457,
    KXpropertyhilited = 463,
    KXpropertyfamily = 492,
};

// A family that is not a whole 16-bit number.
const uint16_t kErrorButtonFamily = 53;

// Bits of the flags word a style word replaces, besides the style number.
const uint32_t kStyleBits = KXbuttonflagshowborder | KXbuttonflagopaque | KXbuttonflagshadow | KXbuttonflagstyleset |
                            0x400;
const uint32_t kFramed = KXbuttonflaghiliteborder | KXbuttonflaghilitefill | KXbuttonflagarmborder |
                         KXbuttonflagstyleset | KXbuttonflagopaque | KXbuttonflagshowborder;

// A style word, its number and the bits it sets; the last row is every
// other word.
struct KXStyleWord {
    const char *word;
    uint8_t style;
    uint32_t bits;
};

const KXStyleWord kStyleWords[] = {
    {"popup", KXbuttonstylemenu,
     KXbuttonflagarmborder | KXbuttonflagstyleset | KXbuttonflagopaque | KXbuttonflagshowborder},
    {"menu", KXbuttonstylemenu,
     KXbuttonflagarmborder | KXbuttonflagstyleset | KXbuttonflagopaque | KXbuttonflagshowborder},
    {"checkbox", KXbuttonstylecheckbox, 0},
    {"radiobutton", KXbuttonstyleradio, 0},
    {"roundrect", KXbuttonstyleroundrect,
     KXbuttonflaghilitefill | KXbuttonflagstyleset | KXbuttonflagopaque | KXbuttonflagshowborder},
    {"oval", KXbuttonstyleoval, KXbuttonflaghilitefill},
    {"transparent", KXbuttonstylestandard, KXbuttonflagstyleset},
    {"shadow", KXbuttonstylestandard, kFramed | KXbuttonflagshadow},
    {"opaque", KXbuttonstylestandard,
     KXbuttonflaghilitefill | KXbuttonflagarmborder | KXbuttonflagstyleset | KXbuttonflagopaque},
    {"rectangle", KXbuttonstylerectangle, kFramed},
    {nullptr, KXbuttonstylestandard, kFramed},
};

void KXButtonRedrawRequest(KXButton *button)
{
    if (button->openCount != 0)
        KXpendingwork |= kKXPendingRedraw;
}

const char *KXStyleName(const KXButton *button)
{
    switch (button->flags & KXbuttonflagstylemask) {
    case KXbuttonstyleroundrect: return "roundrect";
    case KXbuttonstylecheckbox: return "checkbox";
    case KXbuttonstyleradio: return "radiobutton";
    case KXbuttonstylemenu: {
        KXStack *stack = const_cast<KXButton *>(button)->GetStack();
        return stack != nullptr && stack->IsHcAddressing() ? "popup" : "menu";
    }
    case KXbuttonstyleoval: return "oval";
    case KXbuttonstylerectangle: return "rectangle";
    default: break;
    }
    bool opaque = (button->flags & KXbuttonflagopaque) != 0;
    if (opaque && (button->flags & KXbuttonflagshadow) != 0)
        return "shadow";
    if (opaque && (button->flags & KXbuttonflagshowborder) != 0)
        return "standard";
    return opaque ? "opaque" : "transparent";
}

void KXStyleSet(KXButton *button, const KXStringRef &text)
{
    const KXStyleWord *chosen = &kStyleWords[0];
    while (chosen->word != nullptr &&
           !(strlen(chosen->word) == text.length && strncasecmp(chosen->word, text.data, text.length) == 0))
        chosen++;
    button->flags &= ~(KXbuttonflagstylemask | kStyleBits);
    button->flags |= chosen->style | chosen->bits;
    if (chosen->style == KXbuttonstyleradio)
        button->flags &= ~KXbuttonflagsharedhilite;
    button->layerChange |= KXlayerchanged;
    KXButtonRedrawRequest(button);
}

// The card a property's part names: the current card of the button's
// stack for 0.
uint32_t KXHiliteCardId(KXButton *button, uint32_t part)
{
    if (part != 0)
        return part;
    KXCard *card = button->GetCard(0);
    return card != nullptr ? card->id : 0;
}

}  // namespace

bool KXButton::GetStyleProp(uint32_t part, uint32_t property, KXWorkValue &value, int *status)
{
    if (property == KXpropertystyle) {
        const char *name = KXStyleName(this);
        *status = value.CopyText(name, uint32_t(strlen(name))) ? 1 : 0;
    } else if (property == KXpropertyautohilite) {
        value.SetBoolean((flags & KXbuttonflagautohilite) != 0);
        *status = 1;
    } else if (property == KXpropertyfamily) {
        value.SetInteger(family);
        *status = 1;
    } else if (property == KXpropertyhilited) {
        uint8_t hilite = KXhilitefalse;
        FindHilite(KXHiliteCardId(this, part), &hilite);
        *status = 1;
        if (hilite == KXhilitemixed)
            *status = value.CopyText("mixed", 5) ? 1 : 0;
        else
            value.SetBoolean(hilite == KXhilitetrue);
    } else {
        return false;
    }
    return true;
}

bool KXButton::SetStyleProp(uint32_t part, uint32_t property, KXWorkValue &value, int *status)
{
    if (property != KXpropertystyle && property != KXpropertyautohilite && property != KXpropertyhilited &&
        property != KXpropertyfamily)
        return false;
    KXStringRef text = value.GetText();
    *status = 1;
    if (property == KXpropertyfamily) {
        uint32_t number = 0;
        if (KXPropertyWholeUnsigned(text, 0xFFFF, &number))
            family = uint16_t(number);
        else
            *status = KXPropertyFail(kErrorButtonFamily, text) ? 1 : 0;
        return true;
    }
    if (property == KXpropertystyle) {
        KXStyleSet(this, text);
        return true;
    }
    bool on = false;
    uint8_t hilite;
    if (property == KXpropertyhilited && text.length == 5 && strncasecmp(text.data, "mixed", 5) == 0) {
        hilite = KXhilitemixed;
    } else if (KXTextToBool(text, &on)) {
        hilite = on ? KXhilitetrue : KXhilitefalse;
    } else {
        *status = KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        return true;
    }
    if (property == KXpropertyautohilite) {
        bool was = (flags & KXbuttonflagautohilite) != 0;
        SetFlag(KXbuttonflagautohilite, on);
        if (was != on)
            KXButtonRedrawRequest(this);
        return true;
    }
    SetHiliteOn(KXHiliteCardId(this, part), hilite);
    return true;
}

void KXButton::SetHiliteOn(uint32_t cardId, uint8_t hilite)
{
    uint8_t before = KXhilitefalse;
    bool had = FindHilite(cardId, &before);
    if (!SetHilite(cardId, hilite))
        return;
    if (!had || before != hilite)
        MarkChanged(KXpropertyhilited);
    // The state bits show the hilite of the card on screen.
    KXCard *shown = GetCard(0);
    bool onScreen = (flags & KXbuttonflagsharedhilite) != 0 || (shown != nullptr && shown->id == cardId);
    if (openCount == 0 || !onScreen)
        return;
    uint32_t was = state;
    SetState(KXbuttonstatehilited, hilite == KXhilitetrue);
    SetState(KXbuttonstatemixed, hilite == KXhilitemixed);
    if (state == was)
        return;
    if (hilite == KXhilitetrue) {
        if ((flags & KXbuttonflagstylemask) == KXbuttonstyleradio && owner != nullptr &&
            owner->GetType() == KXobjecttypegroup)
            static_cast<KXGroup *>(owner)->RadioHilite(cardId, this);
        UnhiliteFamily();
    }
    KXButtonRedrawRequest(this);
}
