// A button's style, autoHilite, per-card hilite and radio family, its
// other flags and states, labelWidth, iconGravity and icons as scripts
// read and set them.
#include "controls/ctl_button.h"

#include "foundation/fnd_number.h"
#include "objects/obj_card.h"
#include "objects/obj_controlprops.h"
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
    // Added to the flags after the style number and kStyleBits are cleared.
    uint32_t bits;
};

// The search takes the first row that matches, and the null word both ends it and serves as the
// fallback, so that row has to stay last. The word "standard" has no row of its own: it falls
// through to the last one, whose border and opaque bits make KXStyleName answer "standard" again.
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
    // A button that is not open has nothing on screen, so a change to it only has to be stored.
    if (button->openCount != 0) {
        button->Redraw();
        KXpendingwork |= kKXPendingRedraw;
    }
}

const char *KXStyleName(const KXButton *button)
{
    switch (button->flags & KXbuttonflagstylemask) {
    case KXbuttonstyleroundrect: return "roundrect";
    case KXbuttonstylecheckbox: return "checkbox";
    case KXbuttonstyleradio: return "radiobutton";
    case KXbuttonstylemenu: {
        // Both words set the same style and bits, so the word a script used is not kept. The
        // answer comes from the stack's addressing mode at the time of reading.
        KXStack *stack = const_cast<KXButton *>(button)->GetStack();
        return stack != nullptr && stack->IsHcAddressing() ? "popup" : "menu";
    }
    case KXbuttonstyleoval: return "oval";
    case KXbuttonstylerectangle: return "rectangle";
    default: break;
    }
    // The remaining styles share one style number and differ only in their flags. The shadow is
    // tested before the border, because the "shadow" row sets the border too and would otherwise
    // read as "standard".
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
    // The lengths are compared first, so strncasecmp, which ignores case, cannot accept a mere
    // beginning: "rect" does not match "rectangle" and ends at the last row.
    while (chosen->word != nullptr &&
           !(strlen(chosen->word) == text.length && strncasecmp(chosen->word, text.data, text.length) == 0))
        chosen++;
    // Only the style number and kStyleBits are replaced. Other flags keep their value unless the
    // chosen row adds them.
    button->flags &= ~(KXbuttonflagstylemask | kStyleBits);
    button->flags |= chosen->style | chosen->bits;
    // Becoming a radio button ends a shared hilite, so each card keeps its own.
    if (chosen->style == KXbuttonstyleradio)
        button->flags &= ~KXbuttonflagsharedhilite;
    button->layerChange |= KXlayerchanged;
    KXButtonRedrawRequest(button);
}

// The card a property's part names: the current card of the button's
// stack for 0.
uint32_t KXHiliteCardId(KXButton *button, uint32_t part)
{
    // A part other than 0 is taken as a card id without checking that such a card exists.
    if (part != 0)
        return part;
    KXCard *card = button->GetCard(0);
    return card != nullptr ? card->id : 0;
}

}  // namespace

// The result tells whether the property belongs to this group, so a caller can try elsewhere on
// false, when neither value nor status has been written. The status tells whether the value could
// be produced.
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
        // Starts as false for a card that has no hilite stored for this button.
        uint8_t hilite = KXhilitefalse;
        FindHilite(KXHiliteCardId(this, part), &hilite);
        *status = 1;
        // The hilite has three values, so the answer is a boolean except for the mixed one, which
        // reads as a word.
        if (hilite == KXhilitemixed)
            *status = value.CopyText("mixed", 5) ? 1 : 0;
        else
            value.SetBoolean(hilite == KXhilitetrue);
    } else {
        return false;
    }
    return true;
}

// True means only that the property is one of these. A value that is refused also returns true,
// with the failure in status, and leaves the button unchanged.
bool KXButton::SetStyleProp(uint32_t part, uint32_t property, KXWorkValue &value, int *status)
{
    if (property != KXpropertystyle && property != KXpropertyautohilite && property != KXpropertyhilited &&
        property != KXpropertyfamily)
        return false;
    KXStringRef text = value.GetText();
    *status = 1;
    if (property == KXpropertyfamily) {
        // Whole numbers from 0 to 65535 fit the field. 65536 is refused and the old family stays;
        // 0 takes the button out of its family.
        uint32_t number = 0;
        if (KXPropertyWholeUnsigned(text, 0xFFFF, &number))
            family = uint16_t(number);
        else
            *status = KXPropertyFail(kErrorButtonFamily, text) ? 1 : 0;
        return true;
    }
    if (property == KXpropertystyle) {
        // The entry is taken down while the flags still hold the old style and set up again under
        // the new one, so no entry made for one style is carried over into another.
        DestroyComboEntry();
        KXStyleSet(this, text);
        CreateComboEntry();
        return true;
    }
    bool on = false;
    uint8_t hilite;
    // The word is accepted in any case, but only for the hilite. For autoHilite the same text goes
    // to KXTextToBool like any other.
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

// Stores the hilite for one card and, if that card is the one shown, brings the state bits, the
// rest of the radio family, the icon and the screen into line. Scripts come through here; the
// mouse uses SetCardHilite, which works on the current card only.
void KXButton::SetHiliteOn(uint32_t cardId, uint8_t hilite)
{
    // The old value has to be read before the store overwrites it, or the comparison below would
    // find no difference.
    uint8_t before = KXhilitefalse;
    bool had = FindHilite(cardId, &before);
    if (!StoreHilite(cardId, hilite))
        return;
    // A card without a stored hilite counts as changed even when the new value is false, because
    // an entry now exists where there was none.
    if (!had || before != hilite)
        MarkChanged(KXpropertyhilited);
    // The state bits show the hilite of the card on screen.
    KXCard *shown = GetCard(0);
    // A shared hilite shows on whichever card is open. Otherwise, setting the hilite of card 12
    // while card 10 is shown only stores it, and the state bits go on describing card 10.
    bool onScreen = (flags & KXbuttonflagsharedhilite) != 0 || (shown != nullptr && shown->id == cardId);
    if (openCount == 0 || !onScreen)
        return;
    // Mixed turns the hilited bit off and the mixed bit on, so the two are never both set here.
    // Comparing the whole word afterwards skips the family work and the redraw when neither bit
    // moved.
    uint32_t was = state;
    SetState(KXbuttonstatehilited, hilite == KXhilitetrue);
    SetState(KXbuttonstatemixed, hilite == KXhilitemixed);
    if (state == was)
        return;
    // Only turning on affects other buttons. A radio button in a group has the group told of it,
    // and a button with a family number turns off the others in that family; both can apply to the
    // same button.
    if (hilite == KXhilitetrue) {
        if ((flags & KXbuttonflagstylemask) == KXbuttonstyleradio && owner != nullptr &&
            owner->GetType() == KXobjecttypegroup)
            static_cast<KXGroup *>(owner)->RadioHilite(cardId, this);
        UnhiliteFamily();
    }
    UpdateIcon();
    KXButtonRedrawRequest(this);
}

// ---- flags, states, labelWidth and iconGravity --------------------------------------------

namespace {

enum : uint32_t {
    KXpropertyautoarm = 456,
    KXpropertyarmborder = 458,
    KXpropertyarmfill = 459,
    KXpropertyhiliteborder = 460,
    KXpropertyhilitefill = 461,
    KXpropertyarmed = 462,
    KXpropertyarmedicon = 464,
    KXpropertydisabledicon = 465,
    KXpropertyhiliteicon = 466,
    KXpropertyvisitedicon = 468,
    KXpropertyhovericon = 469,
    KXpropertysharedhilite = 470,
    KXpropertyshowhilite = 471,
    KXpropertyshowicon = 472,
    KXpropertydefault = 489,
    KXpropertylabelwidth = 491,
    KXpropertyvisited = 493,
    KXpropertyicongravity = 639,
};

// A labelWidth that is not a whole 16-bit number.
const uint16_t kErrorButtonLabelWidth = 351;

// What a flag property changes: a bit of the flags word, or of the state
// word, and whether a change also has the layer recomputed.
struct KXButtonFlagProperty {
    uint32_t property;
    bool inState;
    uint32_t bit;
    bool layer;
};

// GetFlagProp and SetFlagProp both work from this table, so a new row makes a property readable
// and settable at once. Its bit has to belong to the word that inState selects.
const KXButtonFlagProperty kFlagProperties[] = {
    {KXpropertyautoarm, false, KXbuttonflagautoarm, false},
    {KXpropertyarmborder, false, KXbuttonflagarmborder, true},
    {KXpropertyhiliteborder, false, KXbuttonflaghiliteborder, true},
    {KXpropertyarmfill, false, KXbuttonflagarmfill, false},
    {KXpropertyhilitefill, false, KXbuttonflaghilitefill, false},
    {KXpropertyshowicon, false, KXbuttonflagshowicon, true},
    {KXpropertyshowname, false, KXbuttonflagshowname, true},
    {KXpropertyshowhilite, false, KXbuttonflagshowhilite, false},
    {KXpropertysharedhilite, false, KXbuttonflagsharedhilite, false},
    {KXpropertydefault, false, KXbuttonflagdefault, false},
    {KXpropertyarmed, true, KXbuttonstatearmed, false},
    {KXpropertyvisited, true, KXbuttonstatevisited, false},
};

const KXButtonFlagProperty *KXButtonFlagPropertyFind(uint32_t property)
{
    for (const KXButtonFlagProperty &entry : kFlagProperties)
        if (entry.property == property)
            return &entry;
    // Null tells the caller that the property is not a plain flag.
    return nullptr;
}

// The iconGravity words by value; values outside the table read as the
// first.
const char *const kGravityWords[KXbuttongravitycount] = {
    "",         "left",       "top",         "right",  "bottom", "topLeft",      "topRight",
    "bottomLeft", "bottomRight", "center", "resize", "resizeAspect", "resizeAspectFill",
};

// The default flag changed: an open button shows itself as the card's
// default button, or stops doing so.
void KXButtonDefaultChanged(KXButton *button, bool on)
{
    // The state bit records whether the button is drawn as the default. Comparing with it, and not
    // with the flag that has just changed, leaves nothing to do when the drawing is already right.
    if (button->openCount == 0 || ((button->state & KXbuttonstatedrawndefault) != 0) == on)
        return;
    KXCard *card = button->GetCard(0);
    if (on) {
        if (card != nullptr)
            card->defaultButton = button;
    } else if (card != nullptr) {
        // The card's pointers are cleared only where they name this button, so turning the flag
        // off on one button does not unseat another that has since become the default.
        if (card->defaultButton == button)
            card->defaultButton = nullptr;
        if (card->declaredDefaultButton == button)
            card->declaredDefaultButton = nullptr;
    }
    button->SetState(KXbuttonstatedrawndefault, on);
    KXButtonRedrawRequest(button);
}

}  // namespace

bool KXButton::GetFlagProp(uint32_t property, KXWorkValue &value, int *status)
{
    *status = 1;
    if (const KXButtonFlagProperty *entry = KXButtonFlagPropertyFind(property)) {
        // The row says which word holds the bit: armed and visited are read from the state, the
        // others from the flags.
        value.SetBoolean(((entry->inState ? state : flags) & entry->bit) != 0);
    } else if (property == KXpropertylabelwidth) {
        value.SetInteger(labelWidth);
    } else if (property == KXpropertyicongravity) {
        int8_t gravity = iconGravity >= 0 && iconGravity < KXbuttongravitycount ? iconGravity : 0;
        const char *word = kGravityWords[gravity];
        *status = value.CopyText(word, uint32_t(strlen(word))) ? 1 : 0;
    } else {
        return false;
    }
    return true;
}

// Like SetStyleProp, returns true for a property it owns even when the value is refused, and
// reports the outcome in status.
bool KXButton::SetFlagProp(uint32_t property, KXWorkValue &value, int *status)
{
    const KXButtonFlagProperty *entry = KXButtonFlagPropertyFind(property);
    // Tested before the value is turned into text, so a property handled elsewhere gets its value
    // untouched.
    if (entry == nullptr && property != KXpropertylabelwidth && property != KXpropertyicongravity)
        return false;
    value.EnsureText();
    KXStringRef text = value.GetText();
    *status = 1;
    if (property == KXpropertylabelwidth) {
        uint32_t number = 0;
        if (!KXPropertyWholeUnsigned(text, 0xFFFF, &number)) {
            *status = KXPropertyFail(kErrorButtonLabelWidth, text) ? 1 : 0;
            return true;
        }
        labelWidth = uint16_t(number);
        KXButtonRedrawRequest(this);
        return true;
    }
    if (property == KXpropertyicongravity) {
        // A word outside the list leaves the gravity as it was.
        for (int8_t i = 0; i < KXbuttongravitycount; i++)
            if (strlen(kGravityWords[i]) == text.length &&
                (text.length == 0 || strncasecmp(kGravityWords[i], text.data, text.length) == 0)) {
                // The index itself is stored, so the order of kGravityWords gives the number its
                // meaning: "right" is stored as 3, and GetFlagProp turns 3 back into "right".
                // Moving a word would change what stored numbers mean.
                iconGravity = i;
                KXButtonRedrawRequest(this);
                break;
            }
        // An unknown word is no error here: status is still 1.
        return true;
    }
    bool on = false;
    if (!KXTextToBool(text, &on)) {
        *status = KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        return true;
    }
    // The two properties without a row have returned by now, so entry is not null. The reference
    // makes the lines below change the button's own state or flags word, whichever the row names.
    uint32_t &word = entry->inState ? state : flags;
    bool was = (word & entry->bit) != 0;
    // Setting a flag to the value it has ends here, without a layer change or a redraw.
    if (was == on)
        return true;
    word = on ? (word | entry->bit) : (word & ~entry->bit);
    if (entry->layer)
        layerChange |= KXlayerchanged;
    if (property == KXpropertydefault)
        KXButtonDefaultChanged(this, on);
    // There are separate icons for armed and visited, so the one shown may have to change before
    // the redraw.
    if (property == KXpropertyarmed || property == KXpropertyvisited)
        UpdateIcon();
    KXButtonRedrawRequest(this);
    return true;
}

// ---- icons -----------------------------------------------------------------------------------

namespace {

// The slot of the icon record a property names; null for other properties
// or without a record.
uint32_t *KXButtonIconSlot(KXButtonIcons *icons, uint32_t property)
{
    // The pointer leads into the record itself: GetIconProp reads through it and SetIconProp
    // writes through it.
    if (icons == nullptr)
        return nullptr;
    switch (property) {
    case KXpropertyarmedicon: return &icons->armed;
    case KXpropertydisabledicon: return &icons->disabled;
    case KXpropertyhiliteicon: return &icons->hilited;
    case KXpropertyicon: return &icons->icon;
    case KXpropertyvisitedicon: return &icons->visited;
    case KXpropertyhovericon: return &icons->hover;
    default: return nullptr;
    }
}

// Kept apart from KXButtonIconSlot because a null slot is ambiguous: it can also mean an icon
// property on a button that has no record yet.
bool KXButtonIsIconProperty(uint32_t property)
{
    return property == KXpropertyarmedicon || property == KXpropertydisabledicon ||
           property == KXpropertyhiliteicon || property == KXpropertyicon || property == KXpropertyvisitedicon ||
           property == KXpropertyhovericon;
}

}  // namespace

bool KXButton::GetIconProp(uint32_t property, KXWorkValue &value, int *status)
{
    if (!KXButtonIsIconProperty(property))
        return false;
    uint32_t *slot = KXButtonIconSlot(icons, property);
    // A button without a record reads 0 for each of its icons, the same as a record whose slot is
    // empty.
    value.SetUnsigned(slot != nullptr ? *slot : 0);
    *status = 1;
    return true;
}

bool KXButton::SetIconProp(uint32_t property, KXWorkValue &value, int *status)
{
    if (!KXButtonIsIconProperty(property))
        return false;
    value.EnsureText();
    KXStringRef text = value.GetText();
    // A number is the image's id; anything else names an image, and one
    // that names none stores 0.
    uint32_t id = 0;
    // A number is stored without looking for an image with that id. Values up to 4294967295 are
    // taken as ids, and a larger one is treated as a name.
    if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &id)) {
        // The text comes with a length, so it is copied to give the lookup a terminated string.
        std::string name(text.data, text.length);
        KXObject *image = ResolveImageByName(name.c_str());
        id = image != nullptr ? image->id : 0;
    }
    // The record is made even when the id is 0, so that there is a slot to write to; one that ends
    // up empty goes to DropIconsIfEmpty below.
    if (EnsureIcons() == nullptr) {
        *status = KXPropertyFailPlain(1) ? 1 : 0;
        return true;
    }
    *KXButtonIconSlot(icons, property) = id;
    bool any = icons->armed != 0 || icons->disabled != 0 || icons->hilited != 0 || icons->icon != 0 ||
               icons->visited != 0 || icons->hover != 0;
    // Both flags follow the record as a whole. Setting just a hover icon also turns showIcon on,
    // and setting the last id that was not 0 to 0 turns both off; while another id remains, both
    // are set.
    SetFlag(KXbuttonflagiconrecord | KXbuttonflagshowicon, any);
    layerChange |= KXlayerchanged;
    if (!any) {
        // The image shown goes with the record.
        if (icons->current != nullptr)
            icons->current->Close();
        icons->current = nullptr;
        // The current image is closed and forgotten first, since the record that points to it may
        // go in this call. The record must not be used after this without a new check.
        DropIconsIfEmpty();
    } else {
        UpdateIcon();
    }
    KXButtonRedrawRequest(this);
    *status = 1;
    return true;
}
