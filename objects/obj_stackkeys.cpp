// The keyboard side of a stack: becoming the active stack, passing keys
// to the current card, and what the stack does with keys nobody took:
// editing the selection (the objects, or the pixels of the image being
// painted), undo, the default button, moving between cards
// and the mnemonics of its buttons.
#include "objects/obj_stack.h"

#include "controls/ctl_button.h"
#include "media/med_image.h"
#include "media/med_mutablerep.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_keys.h"
#include "objects/obj_selection.h"
#include "objects/obj_tool.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "text/txt_field.h"

#include <cctype>

// Moves the keyboard focus into and out of a stack and acts on keys. KeyFocusIn and KeyFocusOut
// keep KXactivestack in step with two state bits, active and suspended, and send the resume and
// suspend messages between the changes, so both check again afterwards who is active. A key press
// goes to the button of an open menu, or else to the current card; only if the card refuses it
// does KeyDown run the stack's own action through the helpers, which work on the painted image,
// the selection, the undo list, the recent cards and the button mnemonics.
bool KXStack::IsOpenForEvents() const
{
    return openCount != 0 && (state & KXstackstateclosing) == 0;
}

// Makes this the active stack before sending the resume message, so the handler already sees it as
// active. The suspended bit is set only by KeyFocusOut, so a stack that never lost the focus gets
// no resume message.
void KXStack::KeyFocusIn()
{
    if (!IsOpenForEvents())
        return;
    KXactivestack = this;
    KXCard *card = static_cast<KXCard *>(currentCard);
    if ((state & KXstackstatesuspended) != 0) {
        if (card != nullptr)
            KXKeysSend(card, KXnameresumestack);
        // The resume handler may have activated another stack. Returning here leaves the suspended
        // bit set and the active bit clear, so the next KeyFocusIn sends the message again.
        if (KXactivestack != this)
            return;
        state &= ~KXstackstatesuspended;
    }
    if ((state & KXstackstateactive) != 0)
        return;
    state |= KXstackstateactive;
    // Read again, because the resume handler may have changed the current card.
    card = static_cast<KXCard *>(currentCard);
    if (card != nullptr && GetTool(card) == KXtoolbrowse)
        card->KeyFocusIn();
    UpdateMenuBar();
}

// Does nothing unless the active bit is set, so a repeated call sends no second suspend message.
// KXactivestack is cleared only if it still names this stack, since another stack's KeyFocusIn may
// already have replaced it.
void KXStack::KeyFocusOut()
{
    if ((state & KXstackstateactive) == 0)
        return;
    if (KXactivestack == this)
        KXactivestack = nullptr;
    state &= ~KXstackstateactive;
    if (openCount == 0 || currentCard == nullptr)
        return;
    KXKeysSend(currentCard, KXnamesuspendstack);
    // The suspend handler may have brought the focus back through KeyFocusIn. The stack is then
    // active again and must not be marked suspended, nor its card lose the focus.
    if (KXactivestack == this || currentCard == nullptr)
        return;
    state |= KXstackstatesuspended;
    currentCard->KeyFocusOut();
}

bool KXStack::FocusNext(bool fromStart)
{
    if (!IsOpenForEvents() || IsCantModify() || currentCard == nullptr || GetTool(currentCard) != KXtoolbrowse)
        return false;
    bool moved = currentCard->FocusNext(fromStart);
    ScrollFocusIntoView();
    return moved;
}

bool KXStack::FocusPrevious(bool fromStart)
{
    if (!IsOpenForEvents() || IsCantModify() || currentCard == nullptr || GetTool(currentCard) != KXtoolbrowse)
        return false;
    bool moved = currentCard->FocusPrevious(fromStart);
    ScrollFocusIntoView();
    return moved;
}

// Takes the focus from the active field first, when the target is another control, then activates
// the stack if it is visible and idle, and last focuses the control. With a null control only the
// stack's activation is attempted.
void KXStack::FocusControl(KXControl *control)
{
    if (openCount == 0)
        return;
    KXField *field = KXactivefield;
    if (field != nullptr && control != nullptr && control != field) {
        field->ClearSelection(false, false);
        // A field in this stack costs only the card its focus, and the stack stays active. A field
        // in another active stack makes that whole stack lose the focus, with its suspend message.
        KXStack *fieldStack = field->GetStack();
        if (fieldStack == this && currentCard != nullptr)
            currentCard->KeyFocusOut();
        else if (fieldStack != nullptr && (fieldStack->state & KXstackstateactive) != 0)
            fieldStack->KeyFocusOut();
        else
            field->ClearSelection(true, false);
        // A field that is still active has kept the focus, so the card gets its focus back and the
        // requested control gets nothing.
        if (KXactivefield != nullptr) {
            if (currentCard != nullptr)
                currentCard->KeyFocusIn();
            return;
        }
    }
    // Without a window the stack takes the focus as its window would on
    // being given the keyboard.
    const uint32_t busy = KXstackstateactive | 0x4000 | 0x8000 | KXstackstateiconic | KXstackstateclosing;
    if ((flags & KXstackflagvisible) != 0 && (state & busy) == 0)
        KeyFocusIn();
    // Comes after KeyFocusIn, which lets the card pick its own focus; the requested control has to
    // be set last to win.
    if (control != nullptr && currentCard != nullptr)
        static_cast<KXCard *>(currentCard)->FocusControl(control);
}

bool KXStack::KeyUp(const char *text, uint32_t key)
{
    if (!IsOpenForEvents() || currentCard == nullptr)
        return false;
    return currentCard->KeyUp(text, key);
}

namespace {

// Copying, cutting, pasting and deleting: the pixels selected in the
// image being painted (when one is), else the selected objects; and undo.
void KXStackKeyCopy(bool painted = true)
{
    // With painted false the selected objects are copied even while an image is being painted.
    if (painted && KXpaintactiveimage != nullptr)
        KXpaintactiveimage->CopySelection();
    else
        KXselection.Copy();
}

void KXStackKeyCut()
{
    if (KXpaintactiveimage != nullptr)
        KXpaintactiveimage->CutSelection();
    else
        KXselection.Cut();
}

void KXStackKeyPaste(KXStack *stack)
{
    // Paste is not passed a stack, so the target is made the default stack first; it stays the
    // default afterwards.
    KXdefaultstack = stack;
    if (KXdispatcher != nullptr) {
        KXObject *pasted = nullptr;
        KXdispatcher->Paste(&pasted, false);
    }
}

void KXStackKeyDelete()
{
    if (KXpaintactiveimage != nullptr)
        KXpaintactiveimage->DeleteSelection();
    else
        KXselection.DeleteSelected();
}

// The arrow keys move between cards: left and right through the cards,
// up and down through the recent cards.
bool KXStackKeyNavigate(KXStack *stack, uint32_t key)
{
    if (stack->GetMode() > KXstackmodesheet || KXnavigationarrows == 0)
        return false;
    bool control = (KXmodifiers & KXkeymodifiercontrol) != 0;
    switch (key) {
    case KXkeyleft:
    case KXkeyright: {
        uint32_t kind = key == KXkeyleft ? (control ? KXchunkfirst : KXchunkprevious)
                                         : (control ? KXchunklast : KXchunknext);
        // When there is no such card the arrow key still counts as used.
        KXCard *card = stack->GetCard(kind, nullptr);
        if (card != nullptr)
            stack->GoToCard(card, true, false);
        return true;
    }
    case KXkeyup:
        if (control)
            KXrecentcards.GoEnd(true);
        else
            KXrecentcards.Go(-1);
        return true;
    // Only the four arrow keys are passed in by KeyDown, so this case is the down arrow.
    default:
        if (control)
            KXrecentcards.GoEnd(false);
        else
            KXrecentcards.Go(1);
        return true;
    }
}

// Control with c, v, x or z; the mnemonics of the stack's buttons.
bool KXStackKeyOther(KXStack *stack, const char *text, uint32_t key)
{
    if (KXlookandfeel != KXlookandfeelmotif && (KXmodifiers & KXkeymodifiercontrol) != 0) {
        switch (key) {
        case 'c':
        case 'C':
            KXStackKeyCopy();
            return true;
        case 'v':
        case 'V':
            KXStackKeyPaste(stack);
            return true;
        case 'x':
        case 'X':
            KXStackKeyCut();
            return true;
        case 'z':
        case 'Z':
            KXundolist.Undo();
            return true;
        default:
            break;
        }
    }
    if (text == nullptr || text[0] == '\0')
        return false;
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    char wanted = char(std::tolower(uint8_t(text[0])));
    for (uint16_t i = 0; i < stack->mnemonicCount; i++) {
        KXObject *object = stack->mnemonics[i].object;
        // A hidden or disabled object is passed over and the search goes on, so a later object
        // with the same key can still answer.
        if (stack->mnemonics[i].key != wanted || (object->flags & KXobjectflagvisible) == 0 ||
            (object->flags & KXobjectflagdisabled) != 0)
            continue;
        // A matching object that is not a button uses up the key without any action.
        if (object->GetType() == KXobjecttypebutton)
            static_cast<KXButton *>(object)->Activate(uint8_t(wanted));
        return true;
    }
    return false;
}

}  // namespace

// Returns true when the key was used. The switch handles keys by code; those it breaks out of or
// does not know go on to KXStackKeyOther, for the Control letters and mnemonics.
bool KXStack::KeyDown(const char *text, uint32_t key)
{
    // While a menu is open its button takes the keys.
    if (KXdispatcher != nullptr && KXdispatcher->menuOwner != nullptr && KXdispatcher->menuOwner != this &&
        (kindBits & KXstackkindmenu) == 0)
        return KXdispatcher->menuOwner->KeyDown(text, key);
    if (!IsOpenForEvents() || currentCard == nullptr)
        return false;
    if (currentCard->KeyDown(text, key))
        return true;
    uint16_t modifiers = KXmodifiers;
    bool option = (modifiers & KXkeymodifieroption) != 0;
    switch (key) {
    case KXkeybackspace:
        if (option)
            KXundolist.Undo();
        else
            KXStackKeyDelete();
        return true;
    case KXkeyundo:
        KXundolist.Undo();
        return true;
    case KXkeyreturn:
    case KXkeyenter: {
        // With Control or Option held, Return does not press the default button but is tried as a
        // mnemonic.
        if ((modifiers & (KXkeymodifiercontrol | KXkeymodifieroption)) != 0)
            break;
        KXCard *card = static_cast<KXCard *>(currentCard);
        // The card's current default button goes before the declared one, which serves only when
        // the first is null.
        KXObject *button = card->defaultButton != nullptr ? card->defaultButton : card->declaredDefaultButton;
        if (button == nullptr)
            break;
        if (button->GetType() == KXobjecttypebutton)
            static_cast<KXButton *>(button)->Activate(uint16_t(key));
        return true;
    }
    case KXkeyinsert:
        // Control-Insert copies the painted pixels; Insert alone the
        // selected objects.
        if ((modifiers & KXkeymodifiershift) != 0)
            KXStackKeyPaste(this);
        else
            KXStackKeyCopy((modifiers & KXkeymodifiercontrol) != 0);
        return true;
    case KXkeycopy:
        KXStackKeyCopy();
        return true;
    case KXkeycut:
        KXStackKeyCut();
        return true;
    case KXkeypaste:
        KXStackKeyPaste(this);
        return true;
    case KXkeydelete:
        // Option is tested before Shift, so Option-Shift-Delete undoes instead of cutting.
        if (option)
            KXundolist.Undo();
        else if ((modifiers & KXkeymodifiershift) != 0)
            KXStackKeyCut();
        else
            KXStackKeyDelete();
        return true;
    case KXkeyleft:
    case KXkeyup:
    case KXkeyright:
    case KXkeydown:
        // The answer is final: an arrow key that navigation refuses is not tried as a mnemonic.
        return KXStackKeyNavigate(this, key);
    default:
        break;
    }
    return KXStackKeyOther(this, text, key);
}
