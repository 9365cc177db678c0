// Show, hide, push, pop, unlock and visual statements run by handlers of a
// stack with five cards and a group: which card is current afterwards, the
// group's visibility, the pushed cards, and the visual effects queued.
#include "commands/cmd_show.h"

#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "objects/obj_visual.h"
#include "objects/runtime/rt_globals.h"
#include "tests/support/script_runtime.h"
#include "tests/support/stack_handlers.h"
#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs one-line handlers against a small stack and then looks at the objects and globals they
// changed, not at any output on screen. The fixture gives the tests cards with ids 1 to 5, where
// cards[n - 1] has id n, and a group with id 10 that lies on card 1. Navigation is judged by the
// stack's current card, hiding and showing by the group's flag, and the rest by the global card
// lists, lock count and effect queue. The current card carries over from one Run to the next
// within a test, so later lines depend on earlier ones.
class ShowStatementTest : public kxtest::StackHandlersTest {
protected:
    void SetUp() override
    {
        // Has to come first: the stack and card 1 used below are there only after it.
        kxtest::StackHandlersTest::SetUp();
        for (uint32_t i = 2; i <= 5; i++)
            AddCard(i);
        group = new KXGroup;
        group->id = 10;
        group->owner = stack;
        // Set explicitly, since the first hide must have something to change.
        group->flags |= KXobjectflagvisible;
        stack->AddControl(group);
        cards[0]->AddControl(group);
    }
    void TearDown() override
    {
        // These globals outlive a test, and some tests end with effects still queued or cards
        // still listed; the next one expects them empty.
        KXEffectQueueClear();
        KXpushedcards.Clear();
        KXrecentcards.Clear();
        KXlockscreen = 0;
        kxtest::StackHandlersTest::TearDown();
    }
    uint32_t Current() { return stack->currentCard->id; }
    bool Visible() { return (group->flags & KXobjectflagvisible) != 0; }

    KXGroup *group = nullptr;
};

TEST_F(ShowStatementTest, ShowCardsStepsThroughTheRing)
{
    // Steps wrap at the five cards: 7 from card 1 is one full round plus 2, ending on card 3, and
    // 1 from card 5 ends on card 1.
    struct Case {
        const char *line;
        uint32_t from;
        uint32_t to;
    } cases[] = {
        {"  show 2 cards\n", 1, 3},
        {"  show 1 card\n", 5, 1},
        {"  show 2.5 cards\n", 1, 4},   // rounded half up
        {"  show 0 cards\n", 2, 2},
        {"  show all cards\n", 3, 3},   // once round
        {"  show 7 cards\n", 1, 3},
        {"  show (1 + 1) cards\n", 1, 3},
    };
    for (const Case &c : cases) {
        stack->currentCard = cards[c.from - 1];
        EXPECT_EQ(Run(c.line), KXstatusdone) << c.line;
        EXPECT_EQ(Current(), c.to) << c.line;
    }
}

TEST_F(ShowStatementTest, ShowMarkedCardsVisitsOnlyMarkedOnes)
{
    cards[1]->SetMark(true);
    cards[3]->SetMark(true);
    EXPECT_EQ(Run("  show marked cards\n"), KXstatusdone);
    // Ids 2 and 4 are marked, so the walk from card 1 ends on the last marked card and does not
    // return to its start.
    EXPECT_EQ(Current(), 4u);
    // The restriction is lifted afterwards.
    EXPECT_EQ(stack->state & KXstackstatemarkedonly, 0u);
    // With none marked nothing moves.
    cards[1]->SetMark(false);
    cards[3]->SetMark(false);
    EXPECT_EQ(Run("  show marked cards\n"), KXstatusdone);
    EXPECT_EQ(Current(), 4u);
}

TEST_F(ShowStatementTest, ACountThatIsNoNumberFails)
{
    EXPECT_EQ(Run("  show \"many\" cards\n"), KXstatuserror);
    std::vector<int> errors = Errors();
    // Stops here on an empty list, which errors[0] must not index.
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], 545);
    EXPECT_EQ(Current(), 1u);
}

TEST_F(ShowStatementTest, PushAndPopReturnToThePushedCards)
{
    EXPECT_EQ(Run("  push card\n  push card id 4\n"), KXstatusdone);
    EXPECT_EQ(KXpushedcards.GetCount(), 2);
    // Moves to a card that was not pushed, so that arriving at 4 can only be the work of the pop.
    stack->currentCard = cards[2];
    EXPECT_EQ(Run("  pop card\n"), KXstatusdone);
    EXPECT_EQ(Current(), 4u);
    EXPECT_EQ(Run("  pop card\n"), KXstatusdone);
    EXPECT_EQ(Current(), 1u);
    EXPECT_EQ(KXpushedcards.GetCount(), 0);
}

TEST_F(ShowStatementTest, PopIntoAContainerPutsTheLongId)
{
    KXWorkValue expected;
    ASSERT_EQ(cards[4]->GetProp(0, KXpropertylongid, expected, false), 1);
    ASSERT_FALSE(kxtest::Str(expected).empty());
    // Two pushes because each pop takes one entry. From "<", popping after gives "<" and the id,
    // then popping before puts the id in front as well. The current card stays 1, as popping into
    // a container does not go there.
    EXPECT_EQ(Run("  push card id 5\n  push card id 5\n  put \"<\" into gLog\n  pop card after gLog\n"
                  "  pop card before gLog\n"),
              KXstatusdone);
    std::string id = kxtest::Str(expected);
    EXPECT_EQ(kxtest::VariableText(log), id + "<" + id);
    EXPECT_EQ(Current(), 1u);
}

TEST_F(ShowStatementTest, PushRecentPushesTheMostRecentCard)
{
    KXrecentcards.Add(cards[1]);
    KXrecentcards.Add(cards[2]);
    EXPECT_EQ(Run("  push recent card\n"), KXstatusdone);
    // Index 0 is the top of the pushed cards; the card added last to the recent ones counts as
    // most recent.
    EXPECT_EQ(KXpushedcards.Peek(0), cards[2]);
}

TEST_F(ShowStatementTest, PushOfSomethingThatIsNoCardFails)
{
    struct Case {
        const char *line;
        int error;
    } cases[] = {{"  push group id 10\n", 463}, {"  push card id 77\n", 464}};
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.line), KXstatuserror) << c.line;
        std::vector<int> errors = Errors();
        ASSERT_FALSE(errors.empty());
        // Accepts the expected code as first or second error: the second is compared only when
        // there is one and the first differs.
        EXPECT_EQ(errors[errors.size() > 1 && errors[0] != c.error ? 1 : 0], c.error) << c.line;
    }
    EXPECT_EQ(KXpushedcards.GetCount(), 0);
}

TEST_F(ShowStatementTest, HideAndShowSetVisibilityWithAndWithoutEffects)
{
    EXPECT_EQ(Run("  hide group id 10\n"), KXstatusdone);
    EXPECT_FALSE(Visible());
    // The effect is queued and played over the group, which empties the queue.
    EXPECT_EQ(Run("  show group id 10 with visual effect dissolve\n"), KXstatusdone);
    EXPECT_TRUE(Visible());
    EXPECT_EQ(KXEffectQueueCount(), 0u);
    // Under a locked screen the effect is not run.
    KXlockscreen = 1;
    EXPECT_EQ(Run("  hide group id 10 with visual wipe left\n"), KXstatusdone);
    EXPECT_FALSE(Visible());
    // Nothing stays queued here, whereas an unlock that leaves a lock in place keeps its effect
    // waiting.
    EXPECT_EQ(KXEffectQueueCount(), 0u);
    KXlockscreen = 0;
}

TEST_F(ShowStatementTest, AFailingEffectKeepsTheVisibility)
{
    // The last field is both the starting state and the expected one. Hide starts from visible and
    // show from hidden, so a change made before the effect fails would be noticed.
    struct Case {
        const char *line;
        int error;
        bool visible;
    } cases[] = {
        {"  hide group id 10 with visual effect (1 / 0)\n", 245, true},
        {"  show group id 10 with visual effect (1 / 0)\n", 543, false},
    };
    for (const Case &c : cases) {
        if (c.visible)
            group->flags |= KXobjectflagvisible;
        else
            group->flags &= ~KXobjectflagvisible;
        EXPECT_EQ(Run(c.line), KXstatuserror) << c.line;
        EXPECT_TRUE(HasError(c.error)) << c.line;
        EXPECT_EQ(Visible(), c.visible) << c.line;
    }
}

TEST_F(ShowStatementTest, ObjectsThatDoNotResolveFail)
{
    struct Case {
        const char *line;
        int error;
    } cases[] = {{"  hide group id 99\n", 246}, {"  show group id 99\n", 547}};
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.line), KXstatuserror) << c.line;
        EXPECT_TRUE(HasError(c.error)) << c.line;
    }
}

TEST_F(ShowStatementTest, UnlockWithAnEffectPlaysItWhenTheLastLockGoes)
{
    EXPECT_EQ(Run("  lock screen\n  lock screen\n  unlock screen with visual iris close\n"), KXstatusdone);
    EXPECT_EQ(KXlockscreen, 1);
    // Must hold before the queue's head is dereferenced below. One of two locks remains, so the
    // effect is still waiting.
    ASSERT_EQ(KXEffectQueueCount(), 1u);
    EXPECT_EQ(KXeffectqueue->effectCode, 18u);
    EXPECT_EQ(KXeffectqueue->direction, 3u);
    EXPECT_EQ(Run("  unlock screen\n"), KXstatusdone);
    EXPECT_EQ(KXlockscreen, 0);
    EXPECT_EQ(KXEffectQueueCount(), 0u);
}

// The fields of the queued effects, in order.
std::string Describe(const KXVisualEffect *e)
{
    // Plain "visual dissolve" gives "dissolve/17/0/32/38": 0, 32 and 38 are the direction, speed
    // and final image when the statement names none.
    std::string out = e->effect + "/" + std::to_string(e->effectCode) + "/" + std::to_string(e->direction) + "/" +
                      std::to_string(e->speed) + "/" + std::to_string(e->finalImage);
    if (e->hasSound)
        out += "/sound:" + e->sound;
    for (const KXVisualEffectParameter &p : e->parameters)
        out += "/" + p.name + "=" + p.value;
    return out;
}

TEST_F(ShowStatementTest, VisualQueuesTheEffectWithItsWords)
{
    // Speeds run from 30 for very slow to 34 for very fast. With "wipe left" in the variable, the
    // statement's "right" loses and the direction is 8; with only "wipe" there, "right" fills the
    // gap and gives 9. The name keeps the variable's whole text, even where its words were also
    // read as direction, speed and image.
    struct Case {
        const char *lines;
        const char *queued;
    } cases[] = {
        {"  visual effect dissolve very slowly\n", "dissolve/17/0/30/38"},
        {"  visual effect iris open fast to black\n", "iris/18/4/33/37"},
        {"  visual zoom very fast\n", "zoom/28/0/34/38"},
        {"  visual barn door close slow to white\n", "barn/14/3/31/41"},
        {"  visual \"venetian blinds\" normal\n", "venetian blinds/25/0/32/38"},
        // The words held in a variable win over the statement's.
        {"  put \"wipe left\" into e\n  visual e right\n", "wipe left/27/8/32/38"},
        {"  put \"wipe\" into e\n  visual e right slowly\n", "wipe/27/9/31/38"},
        {"  put \"effect scroll up very fast to gray\" into e\n  visual e down slow\n", "effect scroll up very fast to gray/22/10/34/39"},
        {"  put \"shrink\" into e\n  visual dissolve\n  visual e\n", "dissolve/17/0/32/38|shrink/23/0/32/38"},
        {"  visual push with sound \"boing\"\n", "push/20/0/32/38/sound:boing"},
        {"  visual plain with sound \"a\" and duration 3 and target id 7\n",
         "plain/19/0/32/38/sound:a/duration=3/target=id 7"},
        {"  visual checkerboard with speed 2 and image id \"x\"\n", "checkerboard/16/0/32/38/speed=2/image=id x"},
    };
    for (const Case &c : cases) {
        KXEffectQueueClear();
        EXPECT_EQ(Run(c.lines), KXstatusdone) << c.lines;
        std::string all;
        // Walks from the oldest effect to the newest, so the two-effect row expects dissolve
        // before shrink.
        for (const KXVisualEffect *e = KXeffectqueue; e != nullptr; e = e->next)
            all += (all.empty() ? "" : "|") + Describe(e);
        EXPECT_EQ(all, c.queued) << c.lines;
    }
}

}  // namespace
