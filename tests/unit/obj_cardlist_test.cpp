// The card history lists: recording visits with the limit of 32 entries,
// moving without recording, removing the entries of a card or a stack,
// and the pushed-card stack.
#include "objects/obj_cardlist.h"

#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "tests/support/script_runtime.h"
#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CardListTest : public kxtest::ObjectPiecesTest {
protected:
    void SetUp() override
    {
        kxtest::ObjectPiecesTest::SetUp();
        for (KXStack *&stack : stacks) {
            stack = new KXStack;
            for (uint32_t i = 0; i < 25; i++) {
                KXCard *card = new KXCard;
                card->id = uint32_t(cards.size() + 1);
                card->owner = stack;
                card->AppendTo(&stack->cards);
                cards.push_back(card);
            }
            stack->currentCard = stack->cards;
        }
    }
    void TearDown() override
    {
        list.Clear();
        KXrecentcards.Clear();
        KXdefaultstack = nullptr;
        KXlockrecent = 0;
        for (KXStack *stack : stacks)
            delete stack;
        kxtest::ObjectPiecesTest::TearDown();
    }
    // The ids of the entries from the current position toward older ones,
    // read through Peek (independently of the listing).
    std::string Ids()
    {
        std::string out;
        for (int32_t i = 0; i < int32_t(list.GetCount()); i++)
            out += (i == 0 ? "" : ",") + std::to_string(list.Peek(-i)->id);
        return out;
    }
    // The ids of cards first..last, newest (last) first. A list over the
    // limit keeps 33 entries until the next addition trims it to 32.
    std::string Expected(uint32_t first, uint32_t last)
    {
        std::string out;
        for (uint32_t id = last; id >= first; id--)
            out += (id == last ? "" : ",") + std::to_string(id);
        return out;
    }
    KXStack *stacks[2] = {nullptr, nullptr};
    std::vector<KXCard *> cards;
    KXCardList list;
};

TEST_F(CardListTest, VisitsAreTrimmedToTheNewest32AfterTheLimit)
{
    struct Case {
        uint32_t visits;
        uint16_t count;   // after the visits
        uint32_t oldest;  // the id of the oldest entry kept
    } cases[] = {
        {1, 1, 1}, {32, 32, 1}, {33, 33, 1}, {34, 32, 3}, {35, 33, 3}, {39, 33, 7}, {40, 32, 9}, {50, 32, 19},
    };
    for (const Case &c : cases) {
        list.Clear();
        for (uint32_t i = 0; i < c.visits; i++)
            list.Add(cards[i]);
        EXPECT_EQ(list.GetCount(), c.count) << c.visits;
        EXPECT_EQ(Ids(), Expected(c.oldest, c.visits)) << c.visits;
    }
}

TEST_F(CardListTest, ListingTrimsFirstAndShowsTheCurrentPositionFirst)
{
    for (uint32_t i = 0; i < 33; i++)
        list.Add(cards[i]);
    ASSERT_EQ(list.GetCount(), 33);
    KXWorkValue value;
    ASSERT_TRUE(list.List(KXpropertyid, nullptr, value));
    EXPECT_EQ(list.GetCount(), 32);
    std::string expected;
    for (uint32_t id = 33; id >= 2; id--)
        expected += std::to_string(id) + (id == 2 ? "" : "\n");
    EXPECT_EQ(kxtest::Str(value), expected);
    // Only the cards of the second stack (ids 26 and up).
    ASSERT_TRUE(list.List(KXpropertyid, stacks[1], value));
    expected.clear();
    for (uint32_t id = 33; id >= 26; id--)
        expected += std::to_string(id) + (id == 26 ? "" : "\n");
    EXPECT_EQ(kxtest::Str(value), expected);
}

TEST_F(CardListTest, TheSameCardTwiceInARowIsRecordedOnce)
{
    list.Add(cards[0]);
    list.Add(cards[0]);
    list.Add(cards[1]);
    list.Add(cards[0]);
    EXPECT_EQ(Ids(), "1,2,1");
}

TEST_F(CardListTest, LockRecentStopsRecordingTheRecentCardsOnly)
{
    KXrecentcards.Add(cards[0]);
    KXlockrecent = 1;
    KXrecentcards.Add(cards[1]);
    list.Add(cards[1]);
    EXPECT_EQ(KXrecentcards.GetCount(), 1);
    EXPECT_EQ(KXrecentcards.Peek(0), cards[0]);
    EXPECT_EQ(list.GetCount(), 1);
    KXrecentcards.Clear();
}

TEST_F(CardListTest, PeekWrapsAroundTheRing)
{
    for (uint32_t i = 0; i < 4; i++)
        list.Add(cards[i]);
    // Current is card 4; older entries follow, then the ring wraps.
    struct Case {
        int32_t n;
        uint32_t id;
    } cases[] = {{0, 4}, {-1, 3}, {-3, 1}, {-4, 4}, {-5, 3}, {1, 1}, {2, 2}, {4, 4}};
    for (const Case &c : cases)
        EXPECT_EQ(list.Peek(c.n)->id, c.id) << c.n;
    KXCardList empty;
    EXPECT_EQ(empty.Peek(0), nullptr);
}

TEST_F(CardListTest, RemovingACardOrAStackDropsEveryEntryOfIt)
{
    for (uint32_t i : {0, 26, 1, 0, 27, 2, 0})
        list.Push(cards[i]);
    list.RemoveCard(cards[0]);
    EXPECT_EQ(Ids(), "3,28,2,27");
    list.RemoveStack(stacks[1]);
    EXPECT_EQ(Ids(), "3,2");
    list.RemoveStack(stacks[0]);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.Peek(0), nullptr);
    // The list still works after being emptied.
    list.Add(cards[5]);
    EXPECT_EQ(Ids(), "6");
}

TEST_F(CardListTest, ADeletedCardLeavesTheGlobalLists)
{
    KXCard *card = new KXCard;
    card->id = 99;
    KXrecentcards.Add(card);
    KXpushedcards.Push(card);
    KXpushedcards.Push(cards[0]);
    delete card;
    EXPECT_EQ(KXrecentcards.GetCount(), 0);
    EXPECT_EQ(KXpushedcards.GetCount(), 1);
    KXpushedcards.Clear();
}

TEST_F(CardListTest, PushedCardsPopLastInFirstOut)
{
    for (uint32_t i = 0; i < 40; i++)
        list.Push(cards[i]);
    // Pushing never trims.
    EXPECT_EQ(list.GetCount(), 40);
    for (uint32_t i = 40; i > 0; i--)
        EXPECT_EQ(list.Pop(), cards[i - 1]);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(CardListTest, PopWithNothingPushedGivesTheFirstMainStacksCard)
{
    EXPECT_EQ(list.Pop(), nullptr);
    KXDispatch *dispatcher = new KXDispatch;
    KXdispatcher = dispatcher;
    stacks[1]->owner = dispatcher;
    dispatcher->AddMainStack(stacks[1]);
    stacks[1]->currentCard = cards[30];
    EXPECT_EQ(list.Pop(), cards[30]);
    EXPECT_EQ(list.GetCount(), 0);
    dispatcher->RemoveMainStack(stacks[1]);
    stacks[1]->owner = nullptr;
    KXdispatcher = nullptr;
    delete dispatcher;
}

TEST_F(CardListTest, GoingMovesThroughTheRingAndShowsTheCard)
{
    for (uint32_t i = 0; i < 5; i++)
        list.Add(cards[i]);
    KXCardList empty;
    EXPECT_FALSE(empty.Go(-1));
    EXPECT_FALSE(empty.GoEnd(true));
    // Each step starts where the one before ended; the newest is card 5.
    struct Case {
        int16_t n;
        uint32_t id;
    } cases[] = {{-1, 4}, {2, 1}, {-3, 3}, {0, 3}, {5, 3}, {-5, 3}, {1, 4}};
    for (const Case &c : cases) {
        ASSERT_TRUE(list.Go(c.n)) << c.n;
        EXPECT_EQ(stacks[0]->currentCard->id, c.id) << c.n;
        EXPECT_EQ(list.Peek(0)->id, c.id) << c.n;
        EXPECT_EQ(KXdefaultstack, stacks[0]);
    }
    // Going through the list adds nothing to it.
    EXPECT_EQ(list.GetCount(), 5u);
    ASSERT_TRUE(list.GoEnd(true));
    EXPECT_EQ(stacks[0]->currentCard->id, 1u);
    ASSERT_TRUE(list.GoEnd(false));
    EXPECT_EQ(stacks[0]->currentCard->id, 5u);
    // A card of the other stack makes that stack the default one.
    list.Add(cards[30]);
    ASSERT_TRUE(list.Go(0));
    EXPECT_EQ(KXdefaultstack, stacks[1]);
    EXPECT_EQ(stacks[1]->currentCard, cards[30]);
}

}  // namespace
