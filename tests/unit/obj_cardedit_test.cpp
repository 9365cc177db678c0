// Deleting, copying, pasting and relayering cards and controls in a stack
// built in C++: what each leaves in the card ring, the control list, the
// references of every card and the id hash, and the messages sent.
#include "controls/ctl_button.h"
#include "foundation/fnd_memory.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_parentscript.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const KXRectangle kGroupRect{10, 10, 50, 50};
const KXRectangle kButtonRect{20, 20, 30, 20};

// A handler that logs "name," for each message of the list.
std::string Logger(std::initializer_list<const char *> messages)
{
    std::string script;
    for (const char *m : messages)
        script += std::string("on ") + m + "\n  global gLog\n  put \"" + m + ",\" after gLog\nend " + m + "\n";
    return script;
}

void GiveScript(KXObject *object, const std::string &script)
{
    KXMemoryDeleteArray(object->script);
    object->script = nullptr;
    ASSERT_TRUE(KXCStringClone(script.c_str(), &object->script));
    object->flags |= KXobjectflagscript;
}

// Three cards (ids 1-3) of a stack whose id counter stands at 100: a
// shared background group (10, holding button 11) on cards 1 and 2, a card
// button (20) and a card group (30, holding group 31 with button 32) on
// card 1. Card 1 is current and open.
class CardEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        display = new KXDisplay;
        KXdisplay = display;
        stack = new KXStack;
        stack->SetName("main");
        stack->id = 100;
        stack->mode = KXstackmodetoplevel;
        for (uint32_t i = 1; i <= 3; i++)
            cards.push_back(kxtest::MakeCard(stack, i));
        bg = kxtest::MakeGroup(10, "bg", stack, kGroupRect);
        bg->flags = (bg->flags & ~KXgroupflagnotbackground) | KXgroupflagshared;
        bgButton = kxtest::MakeButton(11, "inBg", bg, kButtonRect);
        cardButton = kxtest::MakeButton(20, "alone", stack, kButtonRect);
        cardButton->flags &= ~KXbuttonflagsharedhilite;
        cardGroup = kxtest::MakeGroup(30, "holder", stack, kGroupRect);
        nested = kxtest::MakeGroup(31, "nested", cardGroup, kGroupRect);
        deep = kxtest::MakeButton(32, "deep", nested, kButtonRect);
        for (KXControl *c : std::initializer_list<KXControl *>{bg, cardButton, cardGroup})
            stack->AddControl(c);
        kxtest::ShowOnCard(cards[0], bg);
        kxtest::ShowOnCard(cards[0], cardButton);
        kxtest::ShowOnCard(cards[0], cardGroup);
        kxtest::ShowOnCard(cards[1], bg);
        stack->currentCard = cards[0];
        KXdefaultstack = stack;
        cards[0]->Open();
    }
    void TearDown() override
    {
        KXDeletionPoolDrain();
        delete stack;
        delete other;
        delete display;
        KXdisplay = nullptr;
        KXrelayergroupedcontrols = 0;
        KXdefaultstack = nullptr;
        kxtest::ScriptRuntimeStop();
        KXParentScriptTableFree();
    }

    // The ids a card refers to, bottom first.
    static std::string Refs(KXCard *card)
    {
        std::string out;
        KXListNodeEach(card->refs, [&](KXObjectRef *ref) {
            out += (out.empty() ? "" : ",") + std::to_string(ref->GetId());
        });
        return out;
    }
    // The ids of the stack's control list, or of its cards.
    static std::string Ring(KXObject *ring)
    {
        std::string out;
        KXListNodeEach(ring, [&](KXObject *o) { out += (out.empty() ? "" : ",") + std::to_string(o->id); });
        return out;
    }
    std::string Log() { return kxtest::VariableText(log); }
    std::vector<int> Errors() { return kxtest::ErrorCodes(KXexecutionerrors); }

    KXVariable *log = nullptr;
    KXDisplay *display = nullptr;
    KXStack *stack = nullptr;
    KXStack *other = nullptr;
    std::vector<KXCard *> cards;
    KXGroup *bg = nullptr;
    KXButton *bgButton = nullptr;
    KXButton *cardButton = nullptr;
    KXGroup *cardGroup = nullptr;
    KXGroup *nested = nullptr;
    KXButton *deep = nullptr;
};

TEST_F(CardEdit, DeletingABackgroundTakesItOffEveryCardAndOutOfTheStack)
{
    GiveScript(bg, Logger({"deleteGroup", "deleteBackground"}));
    ASSERT_EQ(stack->FindControlById(KXobjecttypebutton, 11, true), bgButton);
    ASSERT_TRUE(bg->Delete());
    EXPECT_EQ(Log(), "deleteGroup,deleteBackground,");
    EXPECT_EQ(Refs(cards[0]), "20,30");
    EXPECT_EQ(Refs(cards[1]), "");
    EXPECT_EQ(Ring(stack->controls), "20,30");
    // Neither the group nor its child can be found by id any more, not even
    // through the id hash that the lookup above filled.
    EXPECT_EQ(stack->FindControlById(KXobjecttypegroup, 10, false), nullptr);
    EXPECT_EQ(stack->FindControlById(KXobjecttypebutton, 11, true), nullptr);
    EXPECT_EQ(bg->openCount, 0u);
    bg->ScheduleDelete(false);
    KXDeletionPoolDrain();
    // The remaining cards still work after the group is gone.
    cards[1]->PurgeRefs();
    EXPECT_EQ(cards[1]->GetRefAt(1), nullptr);
    EXPECT_EQ(cards[0]->GetRefAt(1), cardButton);
}

TEST_F(CardEdit, DeletingAControlInsideAGroupRefitsTheGroup)
{
    GiveScript(deep, Logger({"deleteButton"}));
    ASSERT_TRUE(deep->Delete());
    EXPECT_EQ(Log(), "deleteButton,");
    EXPECT_EQ(nested->GetChildren(), nullptr);
    EXPECT_EQ(deep->owner, stack);
    EXPECT_EQ(stack->FindControlById(KXobjecttypebutton, 32, true), nullptr);
    deep->ScheduleDelete(false);
    KXDeletionPoolDrain();
    EXPECT_EQ(Refs(cards[0]), "10,20,30");
}

TEST_F(CardEdit, RefusedDeletionsChangeNothing)
{
    KXControl *target = nullptr;
    auto check = [&](const char *what) {
        KXexecutionerrors->Clear();
        EXPECT_FALSE(target->Delete()) << what;
        EXPECT_EQ(Errors(), std::vector<int>{347}) << what;
        EXPECT_EQ(Refs(cards[0]), "10,20,30") << what;
        EXPECT_EQ(Ring(stack->controls), "10,20,30") << what;
        EXPECT_EQ(Log(), "") << what;
    };
    for (KXControl *c : {static_cast<KXControl *>(cardButton), static_cast<KXControl *>(cardGroup)})
        GiveScript(c, Logger({"deleteButton", "deleteGroup"}));
    target = cardButton;
    cardButton->handlerDepth = 1;
    check("running handler");
    cardButton->handlerDepth = 0;
    stack->flags |= KXstackflagcantmodify;
    check("cantModify");
    stack->flags &= ~KXstackflagcantmodify;
    target = cardGroup;
    cardGroup->flags |= KXgroupflagcantdelete;
    check("cantDelete");
    cardGroup->flags &= ~KXgroupflagcantdelete;
    deep->handlerDepth = 1;
    check("a handler of a nested control");
    deep->handlerDepth = 0;
    KXObject *keep = cardButton->owner;
    cardButton->owner = nullptr;
    target = cardButton;
    check("no owner");
    cardButton->owner = keep;
}

TEST_F(CardEdit, DeletingACardKeepsItsSharedGroupsAndShowsTheNextCard)
{
    GiveScript(cards[0], Logger({"closeCard", "deleteCard"}));
    GiveScript(cardGroup, Logger({"closeControl"}));
    GiveScript(nested, Logger({"closeControl"}));
    ASSERT_TRUE(cards[0]->Delete());
    // The nested group closes before its holder; then the card's messages.
    EXPECT_EQ(Log(), "closeControl,closeControl,closeCard,deleteCard,");
    EXPECT_EQ(Ring(stack->cards), "2,3");
    EXPECT_EQ(stack->currentCard, cards[1]);
    EXPECT_EQ(cards[1]->openCount, 1u);
    EXPECT_EQ(cards[0]->openCount, 0u);
    // Only the shared group stays in the stack.
    EXPECT_EQ(Ring(stack->controls), "10");
    EXPECT_EQ(bg->owner, cards[1]);
    EXPECT_EQ(bg->openCount, 1u);
    EXPECT_EQ(stack->FindControlById(KXobjecttypebutton, 20, true), nullptr);
    EXPECT_EQ(stack->FindControlById(KXobjecttypebutton, 32, true), nullptr);
    EXPECT_EQ(stack->FindCardById(1), nullptr);
    cards[0]->ScheduleDelete(false);
    KXDeletionPoolDrain();
    EXPECT_EQ(cards[1]->GetRefAt(2), bgButton);
    EXPECT_EQ(Refs(cards[1]), "10");
}

TEST_F(CardEdit, DeletingTheLastCardOfTheRingShowsThePreviousOne)
{
    stack->currentCard = cards[2];
    cards[0]->Close();
    cards[2]->Open();
    ASSERT_TRUE(cards[2]->Delete());
    EXPECT_EQ(stack->currentCard, cards[1]);
    EXPECT_EQ(cards[1]->openCount, 1u);
    cards[2]->ScheduleDelete(false);
}

TEST_F(CardEdit, DeletingTheOnlyCardLeavesACopyOfTheTemplate)
{
    KXCard pattern;
    ASSERT_TRUE(pattern.SetName("fromTemplate"));
    KXtemplatecard = &pattern;
    for (KXCard *card : {cards[2], cards[1]}) {
        ASSERT_TRUE(card->Delete());
        card->ScheduleDelete(false);
    }
    EXPECT_EQ(Ring(stack->cards), "1");
    ASSERT_TRUE(cards[0]->Delete());
    cards[0]->ScheduleDelete(false);
    KXtemplatecard = nullptr;
    EXPECT_EQ(Ring(stack->cards), "101");
    KXCard *made = static_cast<KXCard *>(stack->currentCard);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->owner, stack);
    EXPECT_EQ(made->openCount, 1u);
    EXPECT_STREQ(KXNameGetCString(made->GetName()), "fromTemplate");
    KXDeletionPoolDrain();
    EXPECT_EQ(Ring(stack->controls), "10");
}

TEST_F(CardEdit, RefusedCardDeletions)
{
    GiveScript(cards[0], Logger({"closeCard", "deleteCard"}));
    auto check = [&](const char *what) {
        KXexecutionerrors->Clear();
        EXPECT_FALSE(cards[0]->Delete()) << what;
        EXPECT_EQ(Errors(), std::vector<int>{347}) << what;
        EXPECT_EQ(Ring(stack->cards), "1,2,3") << what;
        EXPECT_EQ(Log(), "") << what;
    };
    cards[0]->flags |= KXcardflagcantdelete;
    check("cantDelete");
    cards[0]->flags &= ~KXcardflagcantdelete;
    stack->flags |= KXstackflagcantmodify;
    check("cantModify");
    stack->flags &= ~KXstackflagcantmodify;
    deep->handlerDepth = 1;
    check("a control's handler");
    deep->handlerDepth = 0;
    cards[0]->handlerDepth = 1;
    check("its own handler");
    cards[0]->handlerDepth = 0;
    stack->editingGroup = bg;
    check("background editing");
    stack->editingGroup = nullptr;
}

TEST_F(CardEdit, CloningACardCopiesItsControlsAndSharesItsBackground)
{
    ASSERT_TRUE(cardButton->SetHilite(1, KXhilitetrue));
    KXCard *copy = cards[0]->Clone(true, true);
    ASSERT_NE(copy, nullptr);
    // After the current card, with the next ids; the background is the
    // same object, the other controls are copies with ids of their own.
    EXPECT_EQ(Ring(stack->cards), "1,105,2,3");
    EXPECT_EQ(stack->currentCard, copy);
    EXPECT_EQ(copy->openCount, 1u);
    EXPECT_EQ(cards[0]->openCount, 0u);
    KXControl *b = copy->GetRefAt(3);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, cardButton);
    EXPECT_EQ(b->GetType(), KXobjecttypebutton);
    EXPECT_EQ(copy->GetRefAt(1), bg);
    std::vector<uint32_t> ids;
    for (uint32_t n = 1; n <= 6; n++) {
        KXControl *c = copy->GetRefAt(n);
        ASSERT_NE(c, nullptr) << n;
        ids.push_back(c->id);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{10, 11, 101, 102, 103, 104}));
    EXPECT_EQ(Ring(stack->controls), "10,20,30,101,102");
    EXPECT_EQ(stack->FindControlById(KXobjecttypebutton, 104, true)->GetName(), deep->GetName());
    // The copied button's hilite on the source card is its hilite here.
    uint8_t hilite = 0;
    EXPECT_TRUE(static_cast<KXButton *>(b)->FindHilite(105, &hilite));
    EXPECT_EQ(hilite, KXhilitetrue);
    EXPECT_TRUE(cardButton->FindHilite(1, &hilite));
    EXPECT_FALSE(cardButton->FindHilite(105, &hilite));
}

TEST_F(CardEdit, ACardClonedIntoAnotherStackGetsItsOwnBackground)
{
    other = new KXStack;
    other->id = 500;
    other->currentCard = kxtest::MakeCard(other, 1);
    KXdefaultstack = other;
    KXCard *copy = cards[0]->Clone(true, true);
    ASSERT_NE(copy, nullptr);
    KXdefaultstack = stack;
    EXPECT_EQ(copy->owner, other);
    EXPECT_EQ(Ring(other->cards), "1,507");
    KXControl *copiedBg = copy->GetRefAt(1);
    ASSERT_NE(copiedBg, nullptr);
    EXPECT_NE(copiedBg, bg);
    EXPECT_GT(copiedBg->id, 500u);
    EXPECT_EQ(other->FindControlById(KXobjecttypegroup, copiedBg->id, false), copiedBg);
    EXPECT_EQ(Ring(stack->controls), "10,20,30");
    EXPECT_EQ(Ring(stack->cards), "1,2,3");
}

TEST_F(CardEdit, ANewCardWithoutControlsShowsTheCurrentBackgrounds)
{
    GiveScript(cards[2], Logger({"newCard"}));
    KXCard *copy = cards[2]->Clone(true, false);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Refs(copy), "10");
    EXPECT_EQ(Ring(stack->cards), "1,101,2,3");
    EXPECT_EQ(Log(), "newCard,");
}

TEST_F(CardEdit, ACopyNotInsertedOwnsItsControlsAndPastesWithNewIds)
{
    KXCard *copy = cards[0]->Clone(false, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Ring(stack->cards), "1,2,3");
    EXPECT_EQ(Ring(stack->controls), "10,20,30");
    KXControl *b = copy->GetRefAt(3);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(static_cast<KXButton *>(b)->SetHilite(0, KXhilitetrue));
    copy->Paste();
    EXPECT_EQ(Ring(stack->cards), "1,101,2,3");
    EXPECT_EQ(Ring(stack->controls), "10,20,30,102,103");
    EXPECT_EQ(b->id, 102u);
    EXPECT_EQ(copy->GetRefAt(6)->id, 105u);
    uint8_t hilite = 0;
    EXPECT_TRUE(static_cast<KXButton *>(b)->FindHilite(101, &hilite));
    EXPECT_FALSE(static_cast<KXButton *>(b)->FindHilite(0, &hilite));
}

TEST_F(CardEdit, ADiscardedCopyFreesItsControls)
{
    KXCard *copy = cards[0]->Clone(false, true);
    ASSERT_NE(copy, nullptr);
    delete copy;
    EXPECT_EQ(Ring(stack->controls), "10,20,30");
}

TEST_F(CardEdit, RelayeringOnACard)
{
    struct Case {
        uint32_t layer;
        uint8_t grouped;
        const char *refs;
    };
    // Layers of card 1: bg 1, inBg 2, alone 3, holder 4, nested 5, deep 6.
    const Case cases[] = {
        {1, 0, "20,10,30"},
        {2, 0, "10,20,30"},
        {100, 0, "10,30,20"},
        // Below the layer of holder's successor (none: holder is the top):
        // before the group that holds the control found.
        {6, 0, "10,20,30"},
        // Not below it: after that group.
        {3, 0, "10,20,30"},
        {4, 0, "10,30,20"},
    };
    for (const Case &c : cases) {
        KXrelayergroupedcontrols = c.grouped;
        ASSERT_TRUE(cards[0]->RelayerTo(cardButton, c.layer)) << c.layer;
        EXPECT_EQ(Refs(cards[0]), c.refs) << c.layer;
        EXPECT_EQ(cardButton->owner, cards[0]);
        EXPECT_EQ(cardButton->openCount, 1u);
        ASSERT_TRUE(cards[0]->RelayerTo(cardButton, 2));
        ASSERT_EQ(Refs(cards[0]), "10,20,30");
    }
    uint32_t listed = 0;
    KXListNodeEach(stack->controls, [&](KXObject *) { listed++; });
    EXPECT_EQ(listed, 3u);
}

TEST_F(CardEdit, RelayeringIntoAndOutOfGroups)
{
    KXrelayergroupedcontrols = 1;
    // Layer 6 finds "deep" at layer 5: the button goes right after it.
    ASSERT_TRUE(cards[0]->RelayerTo(cardButton, 6));
    EXPECT_EQ(Refs(cards[0]), "10,30");
    EXPECT_EQ(cardButton->owner, nested);
    EXPECT_EQ(deep->Next(), cardButton);
    EXPECT_EQ(Ring(stack->controls), "10,30");
    EXPECT_EQ(cardButton->openCount, 1u);
    // Layer 4 finds holder itself at layer 3: the button is its bottom child.
    ASSERT_TRUE(cards[0]->RelayerTo(cardButton, 4));
    EXPECT_EQ(cardGroup->GetChildren(), cardButton);
    EXPECT_EQ(cardButton->owner, cardGroup);
    EXPECT_EQ(nested->GetChildren()->Next(), nested->GetChildren());
    // Back onto the card at the bottom.
    ASSERT_TRUE(cards[0]->RelayerTo(cardButton, 1));
    EXPECT_EQ(Refs(cards[0]), "20,10,30");
    EXPECT_EQ(cardButton->owner, cards[0]);
    EXPECT_EQ(cardGroup->GetChildren(), nested);
    EXPECT_EQ(cardButton->openCount, 1u);
    EXPECT_EQ(Ring(stack->controls), "10,30,20");
    // Grouped controls stay put when relayering them is off; controls of
    // other cards and closed cards are refused.
    KXrelayergroupedcontrols = 0;
    EXPECT_FALSE(cards[0]->RelayerTo(deep, 1));
    cards[1]->Open();
    EXPECT_FALSE(cards[1]->RelayerTo(cardButton, 1));
    cards[1]->Close();
    cards[0]->Close();
    EXPECT_FALSE(cards[0]->RelayerTo(cardButton, 2));
    cards[0]->Open();
}

TEST_F(CardEdit, AttachingPlacesIdsAndSendsTheNewMessage)
{
    GiveScript(cards[0], Logger({"newButton", "newGroup", "newBackground"}));
    KXControl *copy = KXControlCloneAttached(cardButton, KXattachoffset, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->id, 101u);
    EXPECT_EQ(copy->rect.x, cardButton->rect.x + 32);
    EXPECT_EQ(copy->rect.y, cardButton->rect.y + 32);
    EXPECT_EQ(copy->flags & KXobjectflagvisible, 0u);
    EXPECT_EQ(Refs(cards[0]), "10,20,30,101");
    EXPECT_EQ(copy->openCount, 1u);
    EXPECT_EQ(Log(), "newButton,");
    // A group copied into its group gets ids for its children too.
    KXControl *group = KXControlCloneAttached(nested, KXattachkeep, false);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->owner, cardGroup);
    EXPECT_EQ(group->id, 102u);
    EXPECT_EQ(static_cast<KXGroup *>(group)->GetChildren()->id, 103u);
    EXPECT_EQ(Log(), "newButton,newGroup,newBackground,");
    // A group's own clone attaches when asked.
    KXControl *attached = cardGroup->Clone(true, KXattachoffset, false);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->id, 104u);
    EXPECT_EQ(Refs(cards[0]), "10,20,30,101,104");
    EXPECT_EQ(attached->rect.x, cardGroup->rect.x + 32);
    // Its children moved with it, so that it still holds them.
    EXPECT_EQ(static_cast<KXGroup *>(attached)->GetChildren()->rect.x, nested->rect.x + 32);
    EXPECT_EQ(static_cast<KXGroup *>(attached)->GetChildren()->rect.y, nested->rect.y + 32);
    KXControl *loose = cardGroup->Clone(false, 0, false);
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->id, 0u);
    delete loose;
    // Centred only when it has no position.
    KXButton *fresh = new KXButton;
    fresh->owner = cards[0];
    ASSERT_TRUE(fresh->AttachNew(KXattachcentre, false));
    EXPECT_EQ(fresh->rect.x, (400 - fresh->rect.width) / 2);
    EXPECT_EQ(fresh->rect.y, (300 - fresh->rect.height) / 2);
}

TEST_F(CardEdit, PastingAControlOutsideTheCardCentresIt)
{
    KXButton *pasted = static_cast<KXButton *>(cardButton->Clone(false, 0, false));
    ASSERT_NE(pasted, nullptr);
    pasted->id = 77;
    pasted->rect = KXRectangle{1000, 1000, 40, 20};
    pasted->Paste();
    EXPECT_EQ(pasted->id, 101u);
    EXPECT_EQ(pasted->rect.x, 180);
    EXPECT_EQ(pasted->rect.y, 140);
    EXPECT_EQ(Refs(cards[0]), "10,20,30,101");
    // A stack not open for editing takes nothing.
    stack->mode = KXstackmodemodeless;
    KXButton *refused = static_cast<KXButton *>(cardButton->Clone(false, 0, false));
    refused->rect = KXRectangle{5, 5, 40, 20};
    refused->Paste();
    EXPECT_EQ(refused->id, 0u);
    EXPECT_EQ(refused->rect.x, 5);
    delete refused;
}

TEST_F(CardEdit, CopyingAStackCopiesItsCardsAndControlsWithTheirIds)
{
    KXStack *copy = new KXStack(*stack);
    EXPECT_EQ(Ring(copy->cards), "1,2,3");
    EXPECT_EQ(Ring(copy->controls), "10,20,30");
    EXPECT_EQ(copy->currentCard, copy->cards);
    KXCard *first = static_cast<KXCard *>(copy->cards);
    EXPECT_EQ(Refs(first), "10,20,30");
    // The copied cards show the copied controls, nested ones included.
    for (uint32_t n = 1; n <= 6; n++) {
        KXControl *mine = first->GetRefAt(n);
        KXControl *theirs = cards[0]->GetRefAt(n);
        ASSERT_NE(mine, nullptr) << n;
        EXPECT_NE(mine, theirs) << n;
        EXPECT_EQ(mine->id, theirs->id) << n;
        EXPECT_EQ(mine->GetStack(), copy) << n;
    }
    KXCard *second = static_cast<KXCard *>(first->Next());
    EXPECT_EQ(second->GetRefAt(1), first->GetRefAt(1));
    EXPECT_NE(first->GetRefAt(1)->flags & KXgroupflagshared, 0u);
    EXPECT_EQ(copy->FindControlById(KXobjecttypebutton, 32, true), first->GetRefAt(6));
    // A new object of the copy gets an id after the copied ones.
    EXPECT_EQ(copy->NewId(), 101u);
    delete copy;
}

}  // namespace

namespace {

// A stack's own handlers run only once the stack belongs to the home
// object: an object without an owner compiles no script. A stack made
// alone (as these fixtures make it) therefore never heard "newCard".
TEST_F(CardEdit, ANewCardTellsTheStackScriptOnceTheStackHasItsOwner)
{
    GiveScript(stack, Logger({"newCard"}));
    KXDispatch home;
    struct Case {
        KXObject *owner;
        const char *heard;
    };
    for (const Case &c : {Case{nullptr, ""}, Case{&home, "newCard,"}}) {
        log->Clear();
        stack->owner = c.owner;
        KXCard *copy = cards[2]->Clone(true, false);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(Log(), c.heard) << (c.owner != nullptr ? "owned" : "alone");
    }
    stack->owner = nullptr;
}

}  // namespace
