// Marking and sorting the cards of a stack, with keys read from the card
// that is current while each key is evaluated.
#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "text/txt_cardcontent.h"
#include "text/txt_field.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_sort.h"
#include "script/scr_workvalue.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Evaluates to the text given for the current card of the default stack
// (by card id); a card without text fails. Counts its evaluations and
// checks that errors are not being recorded meanwhile.
class CardKey : public KXExpression {
public:
    // The key depends on KXdefaultstack and its current card, so sorting and marking must switch
    // both to the card in question before they evaluate. An answer of 0 means that evaluation
    // failed, which the tests use for cards without a key.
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
        // The stack is deleted while the runtime pieces of the base fixture are still up; they are
        // taken down after it.
        delete stack;
        kxtest::ObjectPiecesTest::TearDown();
    }
    // The card ids in ring order.
    std::string Order()
    {
        std::string out;
        KXObject *card = stack->cards;
        // The cards form a ring, so the end is reached on coming back to the first card. The test
        // stands after the step because the walk also begins there. The stack must have at least
        // one card.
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
        // The id must belong to a card of the ring, since finding it is what ends this walk.
        while (card->id != id)
            card = static_cast<KXObject *>(card->Next());
        return card;
    }
    KXStack *stack = nullptr;
    KXWorkValue w;
};

TEST_F(StackCards, SortTable)
{
    // keys[i] belongs to the card with id i + 1, and order lists the ids after the sort. In the
    // first row the keys "a" of cards 2 and 5 come first, then "b" and "B" of 1 and 3, then "c" of
    // 4: "25134". Descending gives "41325", so equal keys keep their order and are not reversed. A
    // key that fails or does not convert, such as "x" among numbers, ranks lowest.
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
        // Each row needs the cards back in the order 12345. The fixture is already set up when the
        // test starts, so it is taken down first and then built anew, which leaves one setup for
        // the final teardown.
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
        // Five evaluations for five cards: the keys are read once per card ahead of the comparing,
        // not again for each comparison.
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
    // Starting from card 3 the ring reads 3, 4, 5, 1, 2, and with equal keys that becomes the new
    // order. Card 3 is thus both the first and the current card afterwards.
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
    // Cards 1, 3 and 5 are unmarked, share the lowest key and keep their ring order. Card 4 with
    // key 2 and card 2 with key 4 follow. The key is evaluated for the two marked cards only.
    EXPECT_EQ(Order(), "13542");
    EXPECT_EQ(key.evaluations, 2);
}

TEST_F(StackCards, SortWithoutKeyDoesNothing)
{
    EXPECT_EQ(stack->SortCards(w, KXsortascending, KXsorttext, nullptr, false), 0);
    EXPECT_EQ(Order(), "12345");
    KXStack empty;
    CardKey key;
    // A stack without cards counts as sorted and answers 1, whereas a missing key expression
    // answers 0.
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
    // This call takes marks away where the condition holds. Cards 1 and 3 lose theirs, as "TRUE"
    // counts like "true". Card 2 is false, card 4 fails to evaluate and "yes" is not a truth
    // value, so those three stay marked.
    ASSERT_EQ(stack->MarkCards(w, &condition, false), 1);
    EXPECT_EQ(Marks(), "-m-mm");
    EXPECT_EQ(stack->currentCard->id, 4u);
    EXPECT_EQ(condition.unsuppressed, 0);
    ASSERT_EQ(stack->MarkCards(w, nullptr, false), 1);
    EXPECT_EQ(Marks(), "-----");
    // The old default stack is put back before the teardown deletes this one, so that the global
    // does not point to a dead stack.
    KXdefaultstack = before;
}

// Three cards with a field each: the find command and marking by finding.
class StackFind : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        stack = new KXStack;
        const char *texts[3] = {"alpha beta\ngamma", "Gamma ray\nbetamax", "no match here"};
        for (uint32_t i = 0; i < 3; i++) {
            KXCard *card = new KXCard;
            card->id = i + 1;
            card->owner = stack;
            card->AppendTo(&stack->cards);
            KXField *field = new KXField;
            field->id = 100 + i;
            field->owner = stack;
            stack->AddControl(field);
            card->AddControl(field);
            // The field belongs to the stack and is placed on the card, while its text is kept in
            // a record per card, looked up by the card's id.
            KXCardContent *record = field->GetCardContent(card->id, true);
            ASSERT_NE(record, nullptr);
            void *block;
            // The extra byte holds the terminating zero. The block passes to the record with
            // SetUnsplitText, and the test does not free it.
            ASSERT_TRUE(KXMemoryAllocate(strlen(texts[i]) + 1, &block));
            memcpy(block, texts[i], strlen(texts[i]) + 1);
            record->SetUnsplitText(static_cast<char *>(block));
            fields.push_back(field);
        }
        stack->currentCard = stack->cards;
    }
    void TearDown() override
    {
        // The found field belongs to the stack deleted next, so the global pointer is dropped
        // first.
        KXfoundfield = nullptr;
        delete stack;
        kxtest::ScriptRuntimeStop();
    }
    // Finds and answers "card:start+length" of the found text, or the
    // result text.
    std::string Find(uint16_t mode, const char *text, KXField *in = nullptr)
    {
        KXWorkValue w;
        w.caseSensitive = caseSensitive;
        // FindText answers 1 even when nothing is found; KXfoundfield tells the two outcomes
        // apart. A hit must leave the result empty and reads like "1:11+5": card 1, offset 11,
        // length 5.
        EXPECT_EQ(stack->FindText(w, mode, KXStringRef(text, uint32_t(strlen(text))), in), 1);
        KXStringRef result = KXresult->value.GetText();
        if (KXfoundfield == nullptr)
            return "[" + std::string(result.data, result.length) + "] card " + std::to_string(stack->currentCard->id);
        EXPECT_EQ(result.length, 0u);
        return std::to_string(stack->currentCard->id) + ":" + std::to_string(KXfoundfield->foundStart) + "+" +
               std::to_string(KXfoundfield->foundLength);
    }
    KXVariable *log = nullptr;
    KXStack *stack = nullptr;
    std::vector<KXField *> fields;
    uint8_t caseSensitive = 0;
};

TEST_F(StackFind, NormalFindsWordStartsAndGoesOn)
{
    // "gamma" is the second paragraph of card 1's field: offset 11.
    EXPECT_EQ(Find(1, "gam"), "1:11+5");
    EXPECT_EQ(Find(1, "gam"), "2:0+5");
    EXPECT_EQ(Find(1, "gam"), "1:11+5");
    // Not at the start of a word: "amma" is inside words only.
    EXPECT_EQ(Find(1, "amma"), "[not found] card 1");
}

TEST_F(StackFind, ModesTable)
{
    struct {
        uint16_t mode;
        const char *text;
        const char *found;
    } cases[] = {
        {2, "beta", "1:6+4"},
        {2, "bet", "[not found] card 1"},
        {3, "ray", "2:6+3"},
        {5, "amma r", "2:1+6"},
        {4, "mm", "1:13+2"},
        {5, "ph", "1:2+2"},
        // Several words: every one must be on the card; the first is shown.
        {1, "beta gamma", "1:6+4"},
        {1, "beta ray", "2:10+7"},
        {1, "match no", "3:3+5"},
        {1, "alpha nothing", "[not found] card 1"},
        // Blanks only: nothing to look for, nothing reported.
        {1, "   ", "[] card 1"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        // A search continues from the last hit, so the found field and the current card are both
        // reset to make each row start at card 1. For "beta ray" card 1 fails for lack of "ray",
        // and card 2 shows "betamax" at offset 10, as "beta" is the first word asked for even
        // though "ray" stands earlier in the text.
        KXfoundfield = nullptr;
        stack->currentCard = stack->cards;
        EXPECT_EQ(Find(c.mode, c.text), c.found);
    }
}

TEST_F(StackFind, CaseAndFieldsThatAreNotSearched)
{
    caseSensitive = 1;
    EXPECT_EQ(Find(1, "Gamma"), "2:0+5");
    caseSensitive = 0;
    KXfoundfield = nullptr;
    stack->currentCard = stack->cards;
    // The word "ray" occurs on card 2 alone, so leaving that one field out of the search is enough
    // for it not to be found.
    fields[1]->flags |= KXfieldflagdontsearch;
    EXPECT_EQ(Find(1, "ray"), "[not found] card 1");
    fields[1]->flags &= ~KXfieldflagdontsearch;
}

TEST_F(StackFind, OneFieldOnly)
{
    EXPECT_EQ(Find(1, "ray", fields[0]), "[not found] card 1");
    // Card 1 has "beta" too, but its field is not the one given, so the hit is "betamax" on card
    // 2.
    EXPECT_EQ(Find(1, "beta", fields[1]), "2:10+7");
}

TEST_F(StackFind, MarkCardsByFinding)
{
    KXWorkValue w;
    ASSERT_EQ(stack->MarkCardsByFind(w, 1, KXStringRef("beta", 4), nullptr, true), 1);
    std::string marks;
    KXObject *card = stack->cards;
    do {
        marks += (card->flags & KXcardflagmark) ? "m" : "-";
        card = static_cast<KXObject *>(card->Next());
    } while (card != stack->cards);
    EXPECT_EQ(marks, "mm-");
    EXPECT_EQ(stack->currentCard, stack->cards);
    // Mode 1 marked cards 1 and 2, as "betamax" begins with "beta". Mode 2 wants the whole word,
    // so this call unmarks card 1 only and leaves "-m-".
    ASSERT_EQ(stack->MarkCardsByFind(w, 2, KXStringRef("beta", 4), nullptr, false), 1);
    marks.clear();
    card = stack->cards;
    do {
        marks += (card->flags & KXcardflagmark) ? "m" : "-";
        card = static_cast<KXObject *>(card->Next());
    } while (card != stack->cards);
    EXPECT_EQ(marks, "-m-");
}

}  // namespace
