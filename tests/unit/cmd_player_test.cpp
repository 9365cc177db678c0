// Start and stop of players run by handlers of a stack holding a player:
// with no video device on this system a player with a movie file never
// becomes prepared and the result says so; errors of objects that are not
// there or not players.
#include "commands/cmd_message.h"

#include "media/med_player.h"
#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "tests/support/stack_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

class PlayerCommandTest : public kxtest::StackHandlersTest {
protected:
    void SetUp() override
    {
        kxtest::StackHandlersTest::SetUp();
        player = new KXPlayer;
        player->id = 20;
        player->owner = cards[0];
        stack->AddControl(player);
        cards[0]->AddControl(player);
    }
    void TearDown() override
    {
        while (player->openCount > 0)
            player->Close();
        kxtest::StackHandlersTest::TearDown();
    }

    KXPlayer *player = nullptr;
};

TEST_F(PlayerCommandTest, StartingAMovieThatIsNotThereSaysSo)
{
    ASSERT_TRUE(KXPlayer::SetString(&player->fileName, "movie.avi"));
    player->Open();
    EXPECT_EQ(Run("  start player id 20\n  put the result into gLog\n"), KXstatusdone);
    EXPECT_EQ(kxtest::VariableText(log), "could not open movie file");
    EXPECT_FALSE(player->IsPrepared());
    EXPECT_EQ(KXactiveplayers, nullptr);
    EXPECT_FALSE(player->Play());
}

TEST_F(PlayerCommandTest, APlayerWithoutAMovieOrNotOpenNeverPlays)
{
    struct Case {
        const char *file;
        bool open;
        bool prepares;
    } cases[] = {{nullptr, true, true}, {"", true, true}, {"movie.avi", false, false}};
    for (const Case &c : cases) {
        ASSERT_TRUE(KXPlayer::SetString(&player->fileName, c.file));
        if (c.open)
            player->Open();
        EXPECT_EQ(player->Prepare(), c.prepares);
        // Nothing is prepared, so nothing pauses or plays.
        EXPECT_FALSE(player->Play());
        EXPECT_FALSE(player->SetPaused(true));
        EXPECT_FALSE(player->IsPrepared());
        while (player->openCount > 0)
            player->Close();
    }
    EXPECT_EQ(Run("  start player id 20\n  stop player id 20\n  stop playing player id 20\n"), KXstatusdone);
}

TEST_F(PlayerCommandTest, ObjectsThatAreNotThereOrNotPlayersFail)
{
    struct Case {
        const char *line;
        int error;
    } cases[] = {
        {"  start player id 99\n", 568},
        {"  stop player id 99\n", 575},
        {"  start playing card 1\n", 570},
        {"  stop editing card 1\n", 576},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run(c.line), KXstatuserror) << c.line;
        EXPECT_TRUE(HasError(c.error)) << c.line;
    }
}

}  // namespace
