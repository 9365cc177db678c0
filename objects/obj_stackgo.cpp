// Changing the current card of a stack, and showing cards in turn.
#include "objects/obj_stack.h"

#include "objects/obj_card.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"

namespace {

const uint16_t KXerrorshowcardsaborted = 488;

}  // namespace

int KXStack::GoToCard(KXCard *card, bool, bool)
{
    if (card == nullptr || card == currentCard || (state & KXstackstateclosing) != 0)
        return 1;
    // A closed stack just takes the card. An open stack closes its old
    // card and opens the new one. The card messages, the visual effects,
    // background editing and the recent-card entry belong to a stack shown
    // in a window, and stacks get windows with the window system: until
    // then every stack goes this way.
    KXObject *old = currentCard;
    currentCard = card;
    if (mode != KXstackmodeclosed) {
        if (old != nullptr)
            old->Close();
        card->Open();
    }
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
        if (KXdisplay != nullptr && KXdisplay->CheckAbortKey()) {
            KXExecutionErrorAdd(KXerrorshowcardsaborted, 0, 0);
            result = 0;
            break;
        }
    }
    state = (state & ~KXstackstatemarkedonly) | (saved & KXstackstatemarkedonly);
    return result;
}
