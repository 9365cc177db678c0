// Marking and sorting the cards of a stack, with keys read from the card
// that is current while each key is evaluated.
#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_sort.h"
#include "script/scr_workvalue.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Evaluates to the text given for the current card of the default stack
// (by card id); a card without text fails. Counts its evaluations and
// checks that errors are not being recorded meanwhile.
class CardKey : public KXExpression {
public:
    int Eval(KXWorkValue &w) override
    {
        evaluations++;
        if (KXerrorsuppression == 0)
            unsuppressed++;
        if (KXdefaultstack == nullptr || KXdefaultstack->currentCard == nullptr)
            return 0;
        auto found = keys.find(KXdefaultstack->currentCard->id);
        if (found == keys.end())
            return 0;
        w.CopyString(KXStringRef(found->second.data(), uint32_t(found->second.size())));
        return 1;
    }
    std::map<uint32_t, std::string> keys;
    int evaluations = 0;
    int unsuppressed = 0;
};

class StackCards : public kxtest::ObjectPiecesTest {
protected:
    void SetUp() override
    {
        kxtest::ObjectPiecesTest::SetUp();
        stack = new KXStack;
        for (uint32_t i = 1; i <= 5; i++) {
            KXCard *card = new KXCard;
            card->id = i;
            card->owner = stack;
            card->AppendTo(&stack->cards);
        }
        stack->currentCard = stack->cards;
    }
    void TearDown() override
    {
        delete stack;
        kxtest::ObjectPiecesTest::TearDown();
    }
    // The card ids in ring order.
    std::string Order()
    {
        std::string out;
        KXObject *card = stack->cards;
        do {
            out += std::to_string(card->id);
            card = static_cast<KXObject *>(card->Next());
        } while (card != stack->cards);
        return out;
    }
    std::string Marks()
    {
        std::string out;
        KXObject *card = stack->cards;
        do {
            out += (card->flags & KXcardflagmark) ? "m" : "-";
            card = static_cast<KXObject *>(card->Next());
        } while (card != stack->cards);
        return out;
    }
    KXObject *Card(uint32_t id)
    {
        KXObject *card = stack->cards;
        while (card->id != id)
            card = static_cast<KXObject *>(card->Next());
        return card;
    }
    KXStack *stack = nullptr;
    KXWorkValue w;
};

TEST_F(StackCards, SortTable)
{
    struct {
        const char *keys[5];
        int32_t direction;
        int32_t kind;
        bool caseSensitive;
        const char *order;
    } cases[] = {
        {{"b", "a", "B", "c", "a"}, KXsortascending, KXsorttext, false, "25134"},
        {{"b", "a", "B", "c", "a"}, KXsortdescending, KXsorttext, false, "41325"},
        {{"b", "a", "B", "c", "a"}, KXsortascending, KXsorttext, true, "32514"},
        // The international order is the collation of the engine's "C"
        // locale: byte order.
        {{"b", "a", "B", "c", "a"}, KXsortascending, KXsortinternational, true, "32514"},
        {{"10", "x", "2", "-1", "2"}, KXsortascending, KXsortnumeric, false, "24351"},
        {{"10", "x", "2", "-1", "2"}, KXsortdescending, KXsortnumeric, false, "13542"},
        {{"12/25/2026", "1/1/2026", "no", "Sun, 13 Dec 2026 17:45:00 +0000", "2026,6,1,0,0,0,1"},
         KXsortascending, KXsortdatetime, false, "32541"},
        {{nullptr, "a", nullptr, "0", "b"}, KXsortascending, KXsorttext, false, "13425"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.order);
        TearDown();
        SetUp();
        CardKey key;
        for (uint32_t i = 0; i < 5; i++)
            if (c.keys[i] != nullptr)
                key.keys[i + 1] = c.keys[i];
        w.caseSensitive = c.caseSensitive;
        KXStack *before = KXdefaultstack;
        ASSERT_EQ(stack->SortCards(w, c.direction, c.kind, &key, false), 1);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(stack->currentCard, stack->cards);
        EXPECT_EQ(KXdefaultstack, before);
        EXPECT_EQ(key.evaluations, 5);
        EXPECT_EQ(key.unsuppressed, 0);
    }
}

TEST_F(StackCards, SortStartsAtTheCurrentCard)
{
    // Equal keys keep the ring order from the current card on.
    CardKey key;
    for (uint32_t i = 1; i <= 5; i++)
        key.keys[i] = "same";
    stack->currentCard = Card(3);
    ASSERT_EQ(stack->SortCards(w, KXsortascending, KXsorttext, &key, false), 1);
    EXPECT_EQ(Order(), "34512");
    EXPECT_EQ(stack->currentCard->id, 3u);
}

TEST_F(StackCards, MarkedOnlyGivesUnmarkedCardsTheLowestKey)
{
    CardKey key;
    key.keys = {{1, "5"}, {2, "4"}, {3, "3"}, {4, "2"}, {5, "1"}};
    static_cast<KXCard *>(Card(2))->SetMark(true);
    static_cast<KXCard *>(Card(4))->SetMark(true);
    ASSERT_EQ(stack->SortCards(w, KXsortascending, KXsortnumeric, &key, true), 1);
    EXPECT_EQ(Order(), "13542");
    EXPECT_EQ(key.evaluations, 2);
}

TEST_F(StackCards, SortWithoutKeyDoesNothing)
{
    EXPECT_EQ(stack->SortCards(w, KXsortascending, KXsorttext, nullptr, false), 0);
    EXPECT_EQ(Order(), "12345");
    KXStack empty;
    CardKey key;
    EXPECT_EQ(empty.SortCards(w, KXsortascending, KXsorttext, &key, false), 1);
}

TEST_F(StackCards, MarkEveryCardOrWhereTheConditionHolds)
{
    ASSERT_EQ(stack->MarkCards(w, nullptr, true), 1);
    EXPECT_EQ(Marks(), "mmmmm");
    CardKey condition;
    condition.keys = {{1, "TRUE"}, {2, "false"}, {3, "true"}, {5, "yes"}};
    KXStack *before = KXdefaultstack;
    KXdefaultstack = stack;
    stack->currentCard = Card(4);
    ASSERT_EQ(stack->MarkCards(w, &condition, false), 1);
    EXPECT_EQ(Marks(), "-m-mm");
    EXPECT_EQ(stack->currentCard->id, 4u);
    EXPECT_EQ(condition.unsuppressed, 0);
    ASSERT_EQ(stack->MarkCards(w, nullptr, false), 1);
    EXPECT_EQ(Marks(), "-----");
    KXdefaultstack = before;
}

}  // namespace
