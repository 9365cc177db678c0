// Changing the current card of a stack with its card messages, showing
// cards in turn, and the messages a card sends its backgrounds.
#include "objects/obj_stack.h"

#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_message.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_visual.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"

namespace {

const uint16_t KXerrorshowcardsaborted = 488;

// The background groups of a card that the other card does not show, in
// layer order (bottom first).
template <typename F>
bool KXCardBackgroundsEach(KXCard *card, const KXCard *other, bool topFirst, F step)
{
    KXObjectRef *refs = card->GetRefs();
    if (refs == nullptr)
        return true;
    std::vector<KXGroup *> groups;
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control == nullptr || control->GetType() != KXobjecttypegroup ||
            (control->flags & KXgroupflagnotbackground) != 0)
            return;
        if (other != nullptr && other->HasControlId(control->id))
            return;
        groups.push_back(static_cast<KXGroup *>(control));
    });
    if (topFirst)
        std::reverse(groups.begin(), groups.end());
    for (KXGroup *group : groups)
        if (!step(group))
            return false;
    return true;
}

}  // namespace

// ---- the messages to backgrounds -----------------------------------------------------------

bool KXCard::SendToBackgrounds(KXName *message, const KXCard *other)
{
    return KXCardBackgroundsEach(this, other, false, [&](KXGroup *group) {
        return SendMessageInt1(message, int32_t(group->id)) != KXstatuserror;
    });
}

bool KXCard::SendOpenBackgrounds(bool preOpen, const KXCard *other)
{
    KXName *message = preOpen ? KXnamepreopenbackground : KXnameopenbackground;
    return KXCardBackgroundsEach(this, other, false, [&](KXGroup *group) {
        return SendMessageInt1(message, int32_t(group->id)) != KXstatuserror && group->SendOpenControl(preOpen) &&
               group->SendOpenControls(preOpen);
    });
}

bool KXCard::SendCloseBackgrounds(const KXCard *other)
{
    return KXCardBackgroundsEach(this, other, true, [&](KXGroup *group) {
        return group->SendCloseControls() &&
               group->SendIfHandled(KXscripthandlesclosecontrol, KXnameclosecontrol) != KXstatuserror &&
               SendMessageInt1(KXnameclosebackground, int32_t(group->id)) != KXstatuserror;
    });
}

// ---- stacks shown without windows ----------------------------------------------------------

bool KXStackIsShown(const KXStack *stack)
{
    // Without a window system the engine opens a stack by its open count
    // alone; such a stack is shown as a window would show it.
    return stack->GetMode() != KXstackmodeclosed || stack->openCount != 0;
}

bool KXStackIsToplevel(const KXStack *stack)
{
    uint32_t mode = stack->GetMode();
    if (mode == KXstackmodeclosed)
        return stack->openCount != 0;
    return mode == KXstackmodetoplevel || mode == KXstackmodetoplevellocked;
}

bool KXStackIsEditable(const KXStack *stack)
{
    uint32_t mode = stack->GetMode();
    if (mode == KXstackmodeclosed)
        return stack->openCount != 0 && (stack->stackState & KXstacknoteditable) == 0;
    return mode == KXstackmodetoplevel;
}

void KXStackOpenOwnStyle(KXStack *stack)
{
    KXStackOpenInMode(stack, KXstackmodeownstyle);
}

// ---- going to a card -----------------------------------------------------------------------

namespace {

// Whether the card is still the current card of the shown stack.
bool KXCardStays(KXStack *stack, KXObject *card)
{
    return stack->currentCard == card && KXStackIsShown(stack);
}

// The answer of a move that stopped: 0 when the card it stopped on is
// still current in the shown stack.
int KXGoStopped(KXStack *stack, KXObject *card)
{
    return KXCardStays(stack, card) ? 0 : 1;
}

void KXScreenUnlockOnce()
{
    if (KXlockscreen != 0)
        KXlockscreen--;
}

}  // namespace

int KXStack::GoToCard(KXCard *card, bool addToRecent, bool keepDynamicPath)
{
    if (card == nullptr || (state & KXstackstateclosing) != 0)
        return 1;
    if (card != currentCard)
        StopEditing();
    KXCard *old = static_cast<KXCard *>(currentCard);
    if (!KXStackIsShown(this) || old == nullptr) {
        // A closed stack just takes the card.
        currentCard = card;
        return 1;
    }
    // What the window shows before the change is where queued effects
    // start from.
    if (KXlockscreen == 0 && KXeffectqueue != nullptr)
        TakeEffectSnapshot(GetCardRect());
    if (KXlockscreen < UINT16_MAX)
        KXlockscreen++;
    uint8_t keptLockMessages = KXlockmessages;
    if (card != old) {
        // Leaving: each message only while the old card stays current.
        bool going = KXCardStays(this, old) && old->SendCloseGroups();
        going = going && KXCardStays(this, old) &&
                old->SendMessage(KXnameclosecard, nullptr, true, false, false) != KXstatuserror;
        going = going && KXCardStays(this, old) && old->SendCloseBackgrounds(card);
        if (!going) {
            KXScreenUnlockOnce();
            return KXGoStopped(this, old);
        }
        if (keepDynamicPath && (flags & KXstackflagdynamicpaths) != 0) {
            KXpathobject = card;
            KXCallEpochAdvance();
        }
        if (KXdisplay != nullptr)
            KXdisplay->CancelMessage(old, KXnameidle);
        currentCard = card;
        card->Open();
        old->Close();
        // A scrolled stack's window and menu bar may belong to the card
        // just left.
        if (verticalScroll != 0) {
            UpdateWindowGeometry();
            UpdateMenuBar();
        }
        UpdateCardRect();
        // Preparing the new card, under the same rule.
        going = KXCardStays(this, card) && card->SendOpenBackgrounds(true, old);
        going = going && KXCardStays(this, card) &&
                card->SendMessage(KXnamepreopencard, nullptr, true, false, false) != KXstatuserror;
        going = going && KXCardStays(this, card) && card->SendOpenGroups(true);
        if (!going) {
            KXScreenUnlockOnce();
            if (KXCardStays(this, card))
                AddUpdateAll();
            return KXGoStopped(this, card);
        }
        // Nothing is sent until the visual effects have been handled.
        KXlockmessages = 1;
        if (addToRecent && KXStackIsToplevel(this) && (stackState & KXstacknoteditable) == 0)
            KXrecentcards.Add(card);
        AddUpdateAll();
    }
    KXScreenUnlockOnce();
    bool interrupted = false;
    if (KXlockscreen != 0)
        KXEffectQueueClear();
    else
        interrupted = KXVisualEffectsPlay(card);
    KXlockmessages = keptLockMessages;
    if (card == old)
        return 1;
    // Arriving, unless the effects were interrupted.
    if (interrupted)
        return KXGoStopped(this, card);
    bool going = KXCardStays(this, card) && card->SendOpenBackgrounds(false, old);
    going = going && KXCardStays(this, card) &&
            card->SendMessage(KXnameopencard, nullptr, true, false, false) != KXstatuserror;
    going = going && KXCardStays(this, card) && card->SendOpenGroups(false);
    if (!going)
        return KXGoStopped(this, card);
    return 1;
}

int KXStack::ShowCards(uint16_t count)
{
    if (cards == nullptr || currentCard == nullptr)
        return 1;
    uint32_t saved = state;
    bool markedOnly = (state & KXstackstatemarkedonly) != 0;
    state &= ~KXstackstatemarkedonly;
    KXCard *card = static_cast<KXCard *>(currentCard);
    // A whole round without a card that passes ends the walk.
    uint32_t sinceShown = 0;
    uint32_t ring = CountObjects(KXobjecttypecard, nullptr);
    int result = 1;
    while (count > 0 && sinceShown <= ring) {
        card = static_cast<KXCard *>(card->Next());
        sinceShown++;
        if (card->Matches(0, markedOnly)) {
            GoToCard(card, true, false);
            count--;
            sinceShown = 0;
        }
        if (KXAbortKeyPressed()) {
            KXExecutionErrorAdd(KXerrorshowcardsaborted, 0, 0);
            result = 0;
            break;
        }
    }
    state = (state & ~KXstackstatemarkedonly) | (saved & KXstackstatemarkedonly);
    return result;
}
