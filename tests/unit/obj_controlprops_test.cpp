// The properties of cards, groups and controls read and set through their
// property operations, with their errors, and the radio families of a
// group's buttons, over a stack built in C++.
#include "objects/obj_controlprops.h"

#include "controls/ctl_button.h"
#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Cards 1-3 of a stack: a background group "bg" (10) with radio buttons
// r1-r3 (11-13) and a plain button "push" (14) on cards 1 and 2; on card 1
// also a button "alone" (20) and a group "holder" (30) holding a group
// "nested" (31) with a button "deep" (32).
class ControlProps : public kxtest::ObjectPiecesTest {
protected:
    // Builds from the outside in: runtime, stack, cards, then groups before the buttons they hold.
    // Tests rely on the ids, positions and placements given here, so changing one changes expected
    // lists and rectangles further down.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ObjectPiecesTest::SetUp());
        stack = new KXStack;
        stack->SetName("main");
        stack->id = 100;
        // The stack's card area is as large as the cards made below: a card
        // of a stack not open reads its size from that area.
        stack->rect.width = 400;
        // The 400 by 300 area is also what puts the centre of the empty third card at 200,150.
        stack->rect.height = 300;
        // Ids start at 1 and the vector at 0, so cards[0] is card id 1. The hilite properties take
        // the id, not the index.
        for (uint32_t i = 1; i <= 3; i++)
            cards.push_back(kxtest::MakeCard(stack, i));
        cards[1]->SetName("second");
        bg = kxtest::MakeGroup(10, "bg", stack, KXRectangle{0, 0, 10, 10});
        // The background bit is stored the other way round: clearing it makes the group a
        // background. It is shared as well, since it goes on two cards.
        bg->flags = (bg->flags & ~KXgroupflagnotbackground) | KXgroupflagshared;
        for (uint32_t i = 1; i <= 3; i++) {
            KXButton *b = kxtest::MakeButton(10 + i, ("r" + std::to_string(i)).c_str(), bg, KXRectangle{int16_t(10 * i), 50, 8, 8});
            // The style is a field of several bits, so it is wiped before the radio style is put
            // in. Clearing the shared hilite gives each card its own hilite for the button, which
            // the radio tests depend on.
            b->flags = (b->flags & ~KXbuttonflagstylemask & ~KXbuttonflagsharedhilite) | KXbuttonstyleradio;
            radios.push_back(b);
        }
        push = kxtest::MakeButton(14, "push", bg, KXRectangle{100, 50, 40, 20});
        push->flags &= ~KXbuttonflagsharedhilite;
        alone = kxtest::MakeButton(20, "alone", stack, KXRectangle{200, 200, 30, 30});
        holder = kxtest::MakeGroup(30, "holder", stack, KXRectangle{0, 0, 10, 10});
        nested = kxtest::MakeGroup(31, "nested", holder, KXRectangle{0, 0, 10, 10});
        deep = kxtest::MakeButton(32, "deep", nested, KXRectangle{60, 70, 20, 10});
        // Inner group first, because holder takes its size from nested. With margins of 4, deep at
        // 60,70,80,80 gives nested 56,66,84,84 and holder 52,62,88,88.
        nested->FitToContents(false);
        holder->FitToContents(false);
        bg->FitToContents(false);
        // Adding to the stack and showing on a card are separate steps. Only top level controls go
        // through them; nested and deep come along inside holder. The order here is the order the
        // card's lists answer in.
        for (KXControl *c : std::initializer_list<KXControl *>{bg, alone, holder})
            stack->AddControl(c);
        for (KXControl *c : std::initializer_list<KXControl *>{bg, alone, holder})
            kxtest::ShowOnCard(cards[0], c);
        // The second placement makes bg a group on two cards, which later keeps it from giving up
        // being shared. The third card stays empty.
        kxtest::ShowOnCard(cards[1], bg);
        // Card 0 in the hilite properties means this card.
        stack->currentCard = cards[0];
        KXdefaultstack = stack;
    }
    void TearDown() override
    {
        // Goes before the base class takes down the runtime. The cards and controls get no delete
        // of their own here.
        delete stack;
        ObjectPiecesTest::TearDown();
    }


    std::string Get(KXObject *object, uint32_t property, uint32_t part = 0, bool effective = false)
    {
        KXWorkValue value;
        // A status of 1 is success; a failed read is reported with the property's number, and the
        // text is still returned for the caller's comparison.
        EXPECT_EQ(object->GetProp(part, property, value, effective), 1) << property;
        KXStringRef t = value.GetText();
        // Copied by length, so the zero bytes inside UTF-16 text survive, and copied before the
        // value that holds the text goes out of scope.
        return std::string(t.data, t.length);
    }
    // Sets and answers the codes of the errors the setting added; the
    // status must say whether it failed.
    std::vector<int> Set(KXObject *object, uint32_t property, const std::string &text, uint32_t part = 0)
    {
        // The error list is shared by the whole runtime; without clearing it, codes of an earlier
        // call would be taken for this one's.
        KXexecutionerrors->Clear();
        KXWorkValue value;
        value.CopyString(KXStringRef(text.data(), uint32_t(text.size())));
        int status = object->SetProp(part, property, value);
        std::vector<int> codes = kxtest::ErrorCodes(KXexecutionerrors);
        // Status 0 and an empty error list must not occur together, nor success with errors. Each
        // use of Set checks this beside the codes it compares.
        EXPECT_EQ(status == 0, !codes.empty()) << property << " " << text;
        return codes;
    }
    std::vector<int> GetErrors(KXObject *object, uint32_t property)
    {
        // For reads that are meant to fail: the value and status are dropped and only the codes
        // are answered.
        KXexecutionerrors->Clear();
        KXWorkValue value;
        object->GetProp(0, property, value, false);
        return kxtest::ErrorCodes(KXexecutionerrors);
    }
    bool Hilited(KXButton *b, uint32_t card)
    {
        uint8_t h = 0;
        // A card with no hilite found for the button and one with another hilite value both count
        // as not hilited.
        return b->FindHilite(card, &h) && h == KXhilitetrue;
    }

    KXStack *stack = nullptr;
    std::vector<KXCard *> cards;
    KXGroup *bg = nullptr;
    std::vector<KXButton *> radios;
    KXButton *push = nullptr;
    KXButton *alone = nullptr;
    KXGroup *holder = nullptr;
    KXGroup *nested = nullptr;
    KXButton *deep = nullptr;
    // The empty list of codes that a successful Set must answer.
    const std::vector<int> none;
};

TEST_F(ControlProps, MarginsReadAsOneNumberOrFour)
{
    EXPECT_EQ(Get(alone, KXpropertymargins), "4");
    EXPECT_EQ(Set(alone, KXpropertytopmargin, "6"), none);
    // Four equal margins read as one number; as soon as one differs all four are listed, in the
    // order left, top, right, bottom.
    EXPECT_EQ(Get(alone, KXpropertymargins), "4,6,4,4");
    EXPECT_EQ(Set(alone, KXpropertymargins, "1,2,3,4"), none);
    EXPECT_EQ(Get(alone, KXpropertyleftmargin) + Get(alone, KXpropertytopmargin) + Get(alone, KXpropertyrightmargin) +
                  Get(alone, KXpropertybottommargin),
              "1234");
    EXPECT_EQ(Set(alone, KXpropertymargins, "7"), none);
    EXPECT_EQ(Get(alone, KXpropertymargins), "7");
    // Bad by kind (x, 1.5), by count (three or five numbers) and by size, 40000 being more than a
    // signed 16 bit number holds. The 7 must still be there after each, so a list has to be
    // checked in full before a margin is stored.
    for (const char *bad : {"x", "1,2,3", "1,2,3,4,5", "40000", "1.5"}) {
        EXPECT_EQ(Set(alone, KXpropertymargins, bad), std::vector<int>{351}) << bad;
        EXPECT_EQ(Get(alone, KXpropertymargins), "7") << bad;
    }
    EXPECT_EQ(Set(alone, KXpropertybottommargin, "wide"), std::vector<int>{351});
}

TEST_F(ControlProps, LayerModeAndTooltips)
{
    EXPECT_EQ(Get(alone, KXpropertylayermode), "static");
    EXPECT_EQ(Set(alone, KXpropertylayermode, "Dynamic"), none);
    EXPECT_EQ(Get(alone, KXpropertylayermode), "dynamic");
    // The word is matched without regard to case and stored as a number; reading gives the lower
    // case word.
    EXPECT_EQ(alone->GetRecordLayerMode(), 1);
    // A button refuses container with the same error as a word that is no mode at all, and the
    // mode set before stays.
    EXPECT_EQ(Set(alone, KXpropertylayermode, "container"), std::vector<int>{743});
    EXPECT_EQ(Set(alone, KXpropertylayermode, "moving"), std::vector<int>{743});
    EXPECT_EQ(Get(alone, KXpropertylayermode), "dynamic");
    // The effective mode is worked out when it is read, whatever was cached.
    alone->layerMode |= KXlayermodecontainer << 3;
    // A wrong mode has just been written into the bits from 3 up, where the worked out mode is
    // kept; the read must not trust them.
    EXPECT_EQ(Get(alone, KXpropertylayermode, 0, true), "dynamic");
    // A native tooltip is kept as UTF-8 and read back in either form.
    EXPECT_EQ(Set(alone, KXpropertytooltip, "caf\xe9"), none);
    // The single native byte E9 becomes the two bytes C3 A9.
    EXPECT_STREQ(alone->toolTip, "caf\xc3\xa9");
    EXPECT_EQ(Get(alone, KXpropertytooltip), "caf\xe9");
    // Two bytes a character, low byte first. The length 8 has to be given, as a plain literal
    // would end at its first zero byte.
    EXPECT_EQ(Get(alone, KXpropertyunicodetooltip), std::string("c\0a\0f\0\xe9\0", 8));
    EXPECT_EQ(Set(alone, KXpropertytooltip, ""), none);
    // Empty text removes the tooltip altogether: the pointer is null, not an empty string.
    EXPECT_EQ(alone->toolTip, nullptr);
}

TEST_F(ControlProps, CardListsAndFlags)
{
    EXPECT_EQ(Get(cards[0], KXpropertybackgroundids), "10");
    // Both top level groups are listed here, while the background list above leaves out 30, which
    // isn't a background. Nested group 31 is in neither.
    EXPECT_EQ(Get(cards[0], KXpropertygroupids), "10\n30");
    EXPECT_EQ(Get(cards[0], KXpropertysharedgroupnames), "bg");
    EXPECT_EQ(Get(cards[0], KXpropertychildcontrolids), "10\n20\n30");
    // Each group is followed by what it holds, nested groups included.
    EXPECT_EQ(Get(cards[0], KXpropertycontrolids), "10\n11\n12\n13\n14\n20\n30\n31\n32");
    EXPECT_EQ(Get(cards[0], KXpropertycontrolnames), "bg\nr1\nr2\nr3\npush\nalone\nholder\nnested\ndeep");
    EXPECT_EQ(Get(cards[2], KXpropertycontrolids), "");
    EXPECT_EQ(Get(cards[1], KXpropertynumber), "2");
    EXPECT_EQ(Get(cards[0], KXpropertyshowpict), "true");
    struct Flag {
        uint32_t property;
        uint32_t bit;
    };
    for (Flag f : {Flag{KXpropertycantdelete, KXcardflagcantdelete}, Flag{KXpropertycardmark, KXcardflagmark},
                   Flag{KXpropertydontsearch, KXcardflagdontsearch}}) {
        EXPECT_EQ(Get(cards[0], f.property), "false");
        EXPECT_EQ(Set(cards[0], f.property, "true"), none);
        // Looks at the stored bit as well as the property, so a getter and setter that agreed on a
        // wrong bit would still fail.
        EXPECT_EQ(cards[0]->flags & f.bit, f.bit);
        EXPECT_EQ(Get(cards[0], f.property), "true");
        // Only a true or false is taken; "yes" gives 352 and the bit keeps its value.
        EXPECT_EQ(Set(cards[0], f.property, "yes"), std::vector<int>{352});
        EXPECT_EQ(cards[0]->flags & f.bit, f.bit);
    }
    // Bounds of the visible controls; an empty card answers its centre.
    EXPECT_EQ(Get(cards[2], KXpropertyformattedrect), "200,150,200,150");
    // A hidden control must drop out of the bounds. The text is read while alone is hidden and
    // compared once it is visible again.
    alone->flags &= ~KXobjectflagvisible;
    std::string rect = Get(cards[0], KXpropertyformattedrect);
    alone->flags |= KXobjectflagvisible;
    EXPECT_NE(rect, Get(cards[0], KXpropertyformattedrect));
    // From 6, the first radio button at 10 less bg's margin of 4, to 230, the right edge of alone:
    // 230 - 6 = 224.
    EXPECT_EQ(Get(cards[0], KXpropertyformattedwidth), "224");
}

TEST_F(ControlProps, WhatACardDoesNotHave)
{
    // These belong to controls only, so reading and setting both answer 361 on a card.
    for (uint32_t p : {KXpropertylockloc, KXpropertyvisible, KXpropertydisabled, KXpropertytooltip,
                       KXpropertytraversalon}) {
        EXPECT_EQ(GetErrors(cards[0], p), std::vector<int>{361}) << p;
        EXPECT_EQ(Set(cards[0], p, "true"), std::vector<int>{361}) << p;
    }
    EXPECT_EQ(Set(cards[0], KXpropertyrect, "0,0,10,10"), std::vector<int>{361});
    // The rectangle can't be set on a card, yet its width can be read: it comes from the stack's
    // card area.
    EXPECT_EQ(Get(cards[0], KXpropertywidth), "400");
    EXPECT_EQ(Set(cards[0], KXpropertyshowpict, "false"), none);
}

TEST_F(ControlProps, ACardMovesAmongTheCards)
{
    auto order = [&]() {
        std::string out;
        // Walks the stack's own list from its first card and joins the ids, so "231" means that
        // card id 1 is now last.
        KXListNodeEach(stack->cards, [&](KXObject *c) { out += std::to_string(c->id); });
        return out;
    };
    struct Case {
        uint32_t card;
        const char *value;
        const char *order;
    };
    // The first field is an index into cards, the order is in ids, and each case starts from the
    // order the previous one left. Card id 3 asked to go to 99 in "132" lands at the end, giving
    // "123". Top is the end of the list, bottom its start, and the words are matched in either
    // case.
    const Case cases[] = {
        {0, "top", "231"}, {0, "bottom", "123"}, {2, "2", "132"}, {2, "99", "123"}, {1, "1", "213"}, {1, "TOP", "132"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Set(cards[c.card], KXpropertylayer, c.value), none) << c.value;
        EXPECT_EQ(order(), c.order) << c.value;
    }
    EXPECT_EQ(Get(cards[1], KXpropertylayer), "3");
    // A card's name is no position: the setting fails with 354 and the next line shows that no
    // card moved.
    EXPECT_EQ(Set(cards[1], KXpropertynumber, "second"), std::vector<int>{354});
    EXPECT_EQ(order(), "132");
}

TEST_F(ControlProps, GroupFlagsAndLists)
{
    struct Flag {
        uint32_t property;
        const char *initially;
    };
    for (Flag f : {Flag{KXpropertyradiobehavior, "true"}, Flag{KXpropertycantdelete, "false"},
                   Flag{KXpropertyshowname, "false"}, Flag{KXpropertydontsearch, "false"},
                   Flag{KXpropertyselectgroupedcontrols, "true"}, Flag{KXpropertyunboundedhscroll, "false"},
                   Flag{KXpropertyclipstorect, "false"}, Flag{KXpropertylockupdates, "false"}}) {
        EXPECT_EQ(Get(holder, f.property), f.initially) << f.property;
        // Sets the opposite of the initial value, so each flag is seen to change whichever way it
        // starts.
        std::string flipped = std::string(f.initially) == "true" ? "false" : "true";
        EXPECT_EQ(Set(holder, f.property, flipped), none) << f.property;
        EXPECT_EQ(Get(holder, f.property), flipped) << f.property;
        EXPECT_EQ(Set(holder, f.property, "maybe"), std::vector<int>{352}) << f.property;
        // The refused word must leave the flipped value, not fall back to the initial one.
        EXPECT_EQ(Get(holder, f.property), flipped) << f.property;
    }
    EXPECT_EQ(Get(bg, KXpropertycardids), "1\n2");
    // A card without a name is listed by its id in words, one with a name by the name alone.
    EXPECT_EQ(Get(bg, KXpropertycardnames), "card id 1\nsecond");
    EXPECT_EQ(Get(holder, KXpropertycontrolids), "31\n32");
    // Only direct children here, while the list above goes down into nested and finds deep as
    // well.
    EXPECT_EQ(Get(holder, KXpropertychildcontrolnames), "nested");
    EXPECT_EQ(Get(bg, KXpropertybackgroundbehavior), "true");
    EXPECT_EQ(Get(holder, KXpropertybackgroundbehavior), "false");
    EXPECT_EQ(Get(bg, KXpropertysharedbehavior), "true");
}

TEST_F(ControlProps, BackgroundAndSharedBehaviour)
{
    // Nested groups can be neither.
    EXPECT_EQ(Set(nested, KXpropertybackgroundbehavior, "true"), std::vector<int>{721});
    EXPECT_EQ(Set(nested, KXpropertysharedbehavior, "true"), std::vector<int>{721});
    // The refused settings must leave the flags alone too. The bit set here means not a
    // background.
    EXPECT_NE(nested->flags & KXgroupflagnotbackground, 0u);
    EXPECT_EQ(nested->flags & KXgroupflagshared, 0u);
    // A group on two cards stays shared.
    EXPECT_EQ(Set(bg, KXpropertysharedbehavior, "false"), std::vector<int>{722});
    EXPECT_EQ(Get(bg, KXpropertysharedbehavior), "true");
    // On one card it may stop being shared, and become a background again.
    EXPECT_EQ(Set(holder, KXpropertybackgroundbehavior, "true"), none);
    // Made a background, the group reads as shared too, without that being set.
    EXPECT_EQ(Get(holder, KXpropertysharedbehavior), "true");
    EXPECT_EQ(Get(cards[0], KXpropertybackgroundids), "10\n30");
    // Allowed because holder is on card 1 alone; bg, on two cards, was refused above with 722.
    EXPECT_EQ(Set(holder, KXpropertysharedbehavior, "false"), none);
    EXPECT_EQ(Get(holder, KXpropertysharedbehavior), "false");
    // While a group is being edited, even a top level group such as holder is refused, with the
    // code nested groups get.
    stack->editingGroup = bg;
    EXPECT_EQ(Set(holder, KXpropertysharedbehavior, "true"), std::vector<int>{721});
    // Ends the editing, so the stack is deleted in TearDown in its ordinary state.
    stack->editingGroup = nullptr;
}

TEST_F(ControlProps, GroupGeometryLabelAndScrolling)
{
    EXPECT_EQ(Set(holder, KXpropertybacksize, "90,40"), none);
    EXPECT_EQ(Get(holder, KXpropertybacksize), "90,40");
    // The size needs two numbers; one alone is an error.
    EXPECT_EQ(Set(holder, KXpropertybacksize, "90"), std::vector<int>{236});
    EXPECT_EQ(Get(holder, KXpropertyboundingrect), "");
    EXPECT_EQ(Set(holder, KXpropertyboundingrect, "5,6,50,60"), none);
    EXPECT_EQ(Get(holder, KXpropertyboundingrect), "5,6,50,60");
    // While a bounding rectangle is set it decides the formatted rectangle, in place of the
    // children's extent.
    EXPECT_EQ(Get(holder, KXpropertyformattedrect), "5,6,50,60");
    EXPECT_EQ(Set(holder, KXpropertyboundingrect, "5,6,50"), std::vector<int>{356});
    EXPECT_EQ(Set(holder, KXpropertyboundingrect, ""), none);
    // Setting empty text takes the bounding rectangle away and clears its flag, which is what lets
    // the group fit its contents again.
    EXPECT_EQ(holder->flags & KXgroupflagboundingrect, 0u);
    // The group fits the child's rectangle grown by the margins again.
    EXPECT_EQ(Get(holder, KXpropertyrect), "52,62,88,88");
    EXPECT_EQ(Set(holder, KXpropertymargins, "10"), none);
    // The child nested is at 56,66,84,84; a margin of 10 on each side gives 46,56,94,94. Setting
    // margins therefore refits the group at once.
    EXPECT_EQ(Get(holder, KXpropertyrect), "46,56,94,94");
    EXPECT_NE(holder->flags & KXgroupflagmargins, 0u);
    EXPECT_EQ(Set(holder, KXpropertymargins, "4"), none);
    // 4 is the default margin, so going back to it drops the flag that marks margins of the
    // group's own.
    EXPECT_EQ(holder->flags & KXgroupflagmargins, 0u);
    // Labels in either form.
    EXPECT_EQ(Set(holder, KXpropertytitle, "Caf\xe9"), none);
    EXPECT_EQ(Get(holder, KXpropertytitle), "Caf\xe9");
    EXPECT_EQ(Get(holder, KXpropertyunicodetitle), std::string("C\0a\0f\0\xe9\0", 8));
    // Four bytes for two characters; the native title then reads "Ok".
    EXPECT_EQ(Set(holder, KXpropertyunicodetitle, std::string("O\0k\0", 4)), none);
    EXPECT_EQ(Get(holder, KXpropertytitle), "Ok");
    EXPECT_EQ(Set(holder, KXpropertytitle, ""), none);
    // An empty title removes the label and its flag.
    EXPECT_EQ(holder->flags & KXgroupflaglabel, 0u);
    // Scroll properties.
    EXPECT_EQ(Set(holder, KXpropertyscrollbarwidth, "x"), std::vector<int>{202});
    EXPECT_EQ(Set(holder, KXpropertyscrollbarwidth, "16"), none);
    EXPECT_EQ(Get(holder, KXpropertyscrollbarwidth), "16");
    EXPECT_EQ(Set(holder, KXpropertyvscrollbar, "on"), std::vector<int>{352});
    EXPECT_EQ(Set(holder, KXpropertyvscrollbar, "true"), none);
    // The property makes the scrollbar when it turns true, and the pointer is null again once it
    // turns false.
    EXPECT_NE(holder->verticalScrollbar, nullptr);
    EXPECT_EQ(Set(holder, KXpropertyvscrollbar, "false"), none);
    EXPECT_EQ(holder->verticalScrollbar, nullptr);
    // The group fits its child: there is nothing to scroll, and the
    // offset stays in step with where the child is.
    EXPECT_EQ(Set(holder, KXpropertyvscroll, "12"), none);
    // The setting itself succeeds, but 12 is brought back to 0.
    EXPECT_EQ(Get(holder, KXpropertyvscroll), "0");
}

TEST_F(ControlProps, DisablingAGroupDisablesWhatItHolds)
{
    EXPECT_EQ(Set(holder, KXpropertyenabled, "false"), none);
    // The setting goes down through every level: the nested group and the button within it both
    // get the flag.
    EXPECT_NE(nested->flags & KXobjectflagdisabled, 0u);
    EXPECT_NE(deep->flags & KXobjectflagdisabled, 0u);
    // Undone through the opposite property, which shows that enabled and disabled work on the same
    // flag.
    EXPECT_EQ(Set(holder, KXpropertydisabled, "false"), none);
    EXPECT_EQ(deep->flags & KXobjectflagdisabled, 0u);
}

TEST_F(ControlProps, RadioFamilies)
{
    // Nothing hilited: number 0, id 0, empty name.
    EXPECT_EQ(Get(bg, KXpropertyhilitedbutton, 1), "0");
    // The part given to these properties is the id of the card whose hilites are meant.
    EXPECT_EQ(Get(bg, KXpropertyhilitedbuttonid, 1), "0");
    EXPECT_EQ(Get(bg, KXpropertyhilitedbuttonname, 1), "");
    EXPECT_EQ(Set(bg, KXpropertyhilitedbutton, "2", 1), none);
    EXPECT_FALSE(Hilited(radios[0], 1));
    EXPECT_TRUE(Hilited(radios[1], 1));
    // The hilite is kept for each card, so choosing r2 on card 1 leaves card 2 without one.
    EXPECT_FALSE(Hilited(radios[1], 2));
    EXPECT_EQ(Get(bg, KXpropertyhilitedbutton, 1), "2");
    EXPECT_EQ(Get(bg, KXpropertyhilitedbuttonname, 1), "r2");
    EXPECT_EQ(Get(bg, KXpropertyhilitedbutton, 2), "0");
    // Card 0 is the current card.
    EXPECT_EQ(Get(bg, KXpropertyhilitedbuttonid, 0), "12");
    EXPECT_EQ(Set(bg, KXpropertyhilitedbuttonid, "14", 2), none);
    // The number counts all buttons of the group, not only radio buttons: push is the fourth after
    // r1 to r3.
    EXPECT_EQ(Get(bg, KXpropertyhilitedbutton, 2), "4");
    // The name is matched without regard to case, and card 0 leads to card 1, where r2 loses its
    // hilite to r3.
    EXPECT_EQ(Set(bg, KXpropertyhilitedbuttonname, "R3", 0), none);
    EXPECT_EQ(Get(bg, KXpropertyhilitedbuttonid, 1), "13");
    EXPECT_FALSE(Hilited(radios[1], 1));
    // A button being pressed is not counted.
    radios[2]->state |= KXbuttonstatepressed;
    // r3 keeps its hilite on card 1, but while it is pressed the family answers as if nothing were
    // hilited.
    EXPECT_EQ(Get(bg, KXpropertyhilitedbutton, 1), "0");
    radios[2]->state &= ~KXbuttonstatepressed;
    // Below zero, not a number, and more than 16 bits hold: each is refused with 237.
    for (const char *bad : {"-1", "x", "70000"})
        EXPECT_EQ(Set(bg, KXpropertyhilitedbutton, bad, 1), std::vector<int>{237}) << bad;
    EXPECT_EQ(Set(bg, KXpropertyhilitedbuttonid, "1.5", 1), std::vector<int>{237});
}

TEST_F(ControlProps, TheRadioRule)
{
    // SetHilite on a button doesn't apply the radio rule, so r1 and r2 can both be hilited here.
    // That lets one call of RadioHilite show that it clears all the others and not just one.
    ASSERT_TRUE(radios[0]->SetHilite(1, KXhilitetrue));
    ASSERT_TRUE(radios[1]->SetHilite(1, KXhilitetrue));
    ASSERT_TRUE(push->SetHilite(1, KXhilitetrue));
    // An unhilited button that is not pressed with the pointer in it does
    // not count.
    bg->RadioHilite(1, radios[2]);
    EXPECT_TRUE(Hilited(radios[0], 1));
    radios[2]->state |= KXbuttonstatepressed;
    // 31,52 lies in r3, which covers 30 to 37 across and 50 to 57 down. The position is read from
    // the group, not from the button.
    bg->pointerX = 31;
    bg->pointerY = 52;
    bg->RadioHilite(1, radios[2]);
    // r3 isn't hilited itself; pressed with the pointer in it, it already takes the hilite from
    // the others.
    EXPECT_FALSE(Hilited(radios[0], 1));
    EXPECT_FALSE(Hilited(radios[1], 1));
    // push has no radio style, so the rule passes over it although it is in the same group.
    EXPECT_TRUE(Hilited(push, 1));
    // A hilited one unhilites the others; without radioBehavior nothing.
    ASSERT_TRUE(radios[0]->SetHilite(1, KXhilitetrue));
    bg->flags &= ~KXgroupflagradio;
    bg->RadioHilite(1, radios[0]);
    EXPECT_FALSE(Hilited(radios[2], 1));
    // Hilited while the group's radio flag is off, so r1 and r3 are both on when the rule comes
    // back.
    ASSERT_TRUE(radios[2]->SetHilite(1, KXhilitetrue));
    bg->flags |= KXgroupflagradio;
    bg->RadioHilite(1, radios[0]);
    EXPECT_FALSE(Hilited(radios[2], 1));
    // The button handed in keeps its own hilite; only the others lose theirs.
    EXPECT_TRUE(Hilited(radios[0], 1));
}

}  // namespace
