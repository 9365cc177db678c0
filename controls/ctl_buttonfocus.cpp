// A button taking and losing the keyboard focus: it arms, a standard push
// button on a card with a default button shows itself as the default while
// it has the focus, and the default button's ring lies outside its
// rectangle.
#include "controls/ctl_button.h"

#include "objects/obj_card.h"
#include "objects/obj_keys.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "text/txt_field.h"

namespace {

// A standard push button: the first style with its border shown.
bool KXButtonIsPushButton(const KXButton *button)
{
    return (button->flags & KXbuttonflagstylemask) == 0 && (button->flags & KXbuttonflagshowborder) != 0;
}

}  // namespace

uint16_t KXButton::GetOutset()
{
    uint16_t ring = 0;
    if ((state & KXbuttonstatedrawndefault) != 0)
        ring = KXlookandfeel == KXlookandfeelwindows95 ? 1 : 4;
    // The focus border of the Motif look lies outside that.
    if ((flags & KXbuttonflagshowborder) != 0 || (flags & KXbuttonflagautoarm) == 0)
        ring = uint16_t(ring + KXControl::GetOutset());
    return ring;
}

void KXButton::SetDefaultState(bool on)
{
    if (((state & KXbuttonstatedrawndefault) != 0) == on)
        return;
    SetState(KXbuttonstatedrawndefault, on);
    if (openCount != 0)
        KXpendingwork |= kKXPendingRedraw;
}

void KXButton::KeyFocusIn()
{
    bool takes = KXlookandfeel != KXlookandfeelmacintosh || (state & KXbuttonstatedrawndefault) != 0 ||
                 (flags & KXbuttonflagautoarm) != 0 || entry != nullptr;
    if (!takes || (flags & KXobjectflagtraversal) == 0 || (state & KXobjectstatefocused) != 0)
        return;
    // What the button covered before: its focus border and default ring
    // change with the focus.
    KXRectangle before = GetShownRect();
    state |= KXobjectstatefocused | KXbuttonstatearmed;
    UpdateIcon();
    KXCard *card = GetCard(0);
    if (entry != nullptr) {
        // The entry takes the keys: it becomes the active field.
        entry->KeyFocusIn();
        RedrawForState();
    } else if (KXButtonIsPushButton(this) && (state & KXbuttonstatedrawndefault) == 0 && card != nullptr &&
        card->declaredDefaultButton != nullptr) {
        // The focused push button stands in for the card's default button.
        KXObject *shown = card->defaultButton != nullptr ? card->defaultButton : card->declaredDefaultButton;
        if (shown != this && shown->GetType() == KXobjecttypebutton)
            static_cast<KXButton *>(shown)->SetDefaultState(false);
        SetDefaultState(true);
        card->defaultButton = this;
    }
    RedrawFromEffectiveRect(before);
    KXKeysSend(this, KXnamefocusin);
}

void KXButton::KeyFocusOut()
{
    if ((state & KXobjectstatefocused) == 0)
        return;
    KXRectangle before = GetShownRect();
    if ((flags & KXbuttonflagautoarm) != 0 && (state & KXbuttonstatearmed) != 0 && !IsMenuOpen())
        state &= ~KXbuttonstatepressed;
    state &= ~(KXobjectstatefocused | KXbuttonstatearmed);
    UpdateIcon();
    if (entry != nullptr) {
        // The entry leaves with "exitField" or "closeField" and keeps no
        // selection.
        entry->KeyFocusIn();
        entry->KeyFocusOut();
        entry->ClearSelection(true, false);
    }
    if ((state & KXbuttonstatedrawndefault) != 0 && (flags & KXbuttonflagdefault) == 0) {
        SetDefaultState(false);
        // The card's own default button shows itself again.
        KXCard *card = GetCard(0);
        if (card != nullptr) {
            if (card->defaultButton == this)
                card->defaultButton = card->declaredDefaultButton;
            KXObject *declared = card->declaredDefaultButton;
            if (declared != nullptr && declared != this && declared->GetType() == KXobjecttypebutton)
                static_cast<KXButton *>(declared)->SetDefaultState(true);
        }
    }
    RedrawFromEffectiveRect(before);
    KXKeysSend(this, KXnamefocusout);
}
