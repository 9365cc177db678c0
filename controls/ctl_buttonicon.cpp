// The icon a button shows: the image chosen by its state among the six icon
// ids, opened while it is the current one and told that the button shows
// it.
#include "controls/ctl_button.h"
#include "controls/ctl_buttondrawing.h"
#include "controls/ctl_buttonradioicons.h"

#include "media/med_image.h"
#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_undo.h"

#include <new>

void KXButton::Open()
{
    bool first = openCount == 0;
    KXControl::Open();
    // The shown card's hilite becomes the hilited and mixed state bits.
    uint32_t was = state;
    KXCard *card = GetCard(0);
    uint8_t hilite = KXhilitefalse;
    FindHilite(card != nullptr ? card->id : 0, &hilite);
    SetState(KXbuttonstatehilited, hilite == KXhilitetrue);
    SetState(KXbuttonstatemixed, hilite == KXhilitemixed);
    if (first || state != was)
        UpdateIcon();
    if (!first)
        return;
    // A default button is drawn as the card's default.
    if ((flags & KXbuttonflagdefault) != 0 && card != nullptr) {
        card->defaultButton = this;
        SetState(KXbuttonstatedrawndefault, true);
    }
    RegisterMnemonic();
    CreateComboEntry();
}

void KXButton::Close()
{
    if (openCount == 1) {
        if (icons != nullptr && icons->current != nullptr) {
            KXObject *current = icons->current;
            icons->current = nullptr;
            current->Close();
        }
        if ((state & KXbuttonstatedrawndefault) != 0) {
            KXCard *card = GetCard(0);
            if (card != nullptr && card->defaultButton == this)
                card->defaultButton = nullptr;
            SetState(KXbuttonstatedrawndefault, false);
        }
        UnregisterMnemonic();
        // A button that is not shown holds no focus: the card that shows it
        // again gives the focus anew. (The items of a menu keep theirs for
        // the menu stack, which tracks them itself.)
        if (menuItemRole == 0)
            state &= ~(KXobjectstatefocused | KXbuttonstatearmed);
        mouseOver = 0;
        // The entry's text stays as the label; its editing cannot be undone.
        if (entry != nullptr) {
            KXundolist.Clear();
            DestroyComboEntry();
        }
    }
    KXControl::Close();
}

void KXButton::UpdateIcon()
{
    if (openCount == 0 || icons == nullptr)
        return;
    bool hovering = mouseOver != 0 && KXRectangleContainsPoint(rect, pointerX, pointerY);
    uint32_t wanted;
    if ((flags & KXobjectflagdisabled) != 0)
        wanted = icons->disabled;
    else if ((state & KXbuttonstatearmed) != 0)
        wanted = KXmousebuttons != 0 ? icons->hilited : hovering && icons->hover != 0 ? icons->hover : icons->armed;
    else if ((state & KXbuttonstatehilited) != 0)
        wanted = icons->hilited;
    else if (hovering && icons->hover != 0)
        wanted = icons->hover;
    else
        wanted = (state & KXbuttonstatevisited) != 0 ? icons->visited : icons->icon;
    if (wanted == 0)
        wanted = icons->icon;
    if (icons->current != nullptr && icons->current->id == wanted)
        return;
    if (icons->current != nullptr) {
        KXObject *old = icons->current;
        icons->current = nullptr;
        old->Close();
    }
    KXObject *image = wanted != 0 ? ResolveImageById(wanted) : nullptr;
    if (image == nullptr || image->GetType() != KXobjecttypeimage)
        return;
    image->Open();
    icons->current = image;
    static_cast<KXImage *>(image)->AddDependent(this);
}

bool KXButton::ImageChanged(KXObject *image, bool beingDeleted)
{
    if (icons == nullptr || image == nullptr || icons->current != image)
        return false;
    if (beingDeleted) {
        // The image closes itself as it goes; the button only forgets it.
        icons->current = nullptr;
    }
    if (openCount != 0) {
        Redraw();
        KXpendingwork |= kKXPendingRedraw;
    }
    return true;
}

// ---- the built-in radio images ------------------------------------------------------------

// Off, off and pressed, on, on and pressed; made when the look becomes
// Macintosh.
KXImage *KXbuiltinicons[4] = {nullptr, nullptr, nullptr, nullptr};

namespace {

// The side of each built-in image.
const uint16_t kBuiltinIconSize = 16;

}  // namespace

void KXButtonCreateBuiltinIcons()
{
    // The images belong to the home object: without one there is nothing
    // to keep them.
    if (KXdispatcher == nullptr)
        return;
    for (int i = 0; i < 4; i++) {
        if (KXbuiltinicons[i] != nullptr)
            continue;
        KXImage *image = new (std::nothrow) KXImage;
        if (image == nullptr)
            return;
        image->owner = KXdispatcher;
        image->flags = (image->flags & ~KXobjectflagvisible) | KXimageflagalwaysbuffer;
        if (!image->SetGifData(KXradioicondata[i].bytes, KXradioicondata[i].size)) {
            delete image;
            return;
        }
        image->rect = KXRectangle{0, 0, kBuiltinIconSize, kBuiltinIconSize};
        image->Open();
        KXbuiltinicons[i] = image;
    }
}

void KXButtonFreeBuiltinIcons()
{
    for (KXImage *&image : KXbuiltinicons) {
        if (image == nullptr)
            continue;
        image->Close();
        image->SetGifData(nullptr, 0);
        delete image;
        image = nullptr;
    }
}

KXImage *KXButtonBuiltinRadioIcon(bool on, bool pressed)
{
    return KXbuiltinicons[(on ? 2 : 0) + (pressed ? 1 : 0)];
}
