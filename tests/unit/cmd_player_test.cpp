// Start and stop of players run by handlers of a stack holding a player:
// with no video device on this system a player with a movie file never
// becomes prepared and the result says so; errors of objects that are not
// there or not players. The controller below a movie (made by gst-launch)
// is drawn into pixels, also written to rendered/player_controller.png,
// and worked with keys.
#include "commands/cmd_message.h"

#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/library/gfx_context.h"
#include "media/med_player.h"
#include "objects/obj_keys.h"
#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"
#include "tests/support/child_run.h"
#include "tests/support/image_files.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/stack_handlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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

// A FIFO or a folder named as the movie is no file to open, and says so at
// once (the open runs in a child process, so that one that blocks fails
// the case).
TEST_F(PlayerCommandTest, AMovieThatIsNoRegularFileSaysSoAtOnce)
{
    std::string folder = kxtest::ScratchFolderMake("kxplayerfiles");
    ASSERT_FALSE(folder.empty());
    std::string fifo = folder + "/movie.mkv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {fifo, folder}) {
        SCOPED_TRACE(path);
        int status = kxtest::ChildRun(
            [this, &path] {
                if (!KXPlayer::SetString(&player->fileName, path.c_str()))
                    return 9;
                player->Open();
                if (Run("  start player id 20\n  put the result into gLog\n") != KXstatusdone)
                    return 8;
                return kxtest::VariableText(log) == "could not open movie file" && !player->IsPrepared() ? 0 : 1;
            },
            5);
        EXPECT_EQ(status, 0) << "(a negative status is the signal that ended the open)";
    }
    kxtest::ScratchFolderRemove(folder);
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

// A movie of colour bars, 80 by 60 at 10 frames a second, one second
// long; empty when gst-launch could not make it.
std::string MakeMovie()
{
    std::string folder = kxtest::ScratchFolderMake("kxplayer");
    if (folder.empty())
        return std::string();
    std::string path = folder + "/bars.mkv";
    std::string command = "gst-launch-1.0 -q videotestsrc num-buffers=10 ! "
                          "video/x-raw,width=80,height=60,framerate=10/1 ! jpegenc ! matroskamux ! filesink "
                          "location=" + path + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 ? path : std::string();
}

// The player's rectangle drawn into premultiplied pixels of its own size.
class PlayerPixels {
public:
    explicit PlayerPixels(KXPlayer *player) : player(player)
    {
        KXGfxBlendModeTableCreate();
        width = player->rect.width;
        height = player->rect.height;
        pixels.assign(size_t(width) * height, 0xFFFFFFFFu);
        EXPECT_TRUE(KXGfxContextCreateWithPixels(uint32_t(width), uint32_t(height), uint32_t(width * 4),
                                                 pixels.data(), true, &gfx));
    }
    ~PlayerPixels()
    {
        KXGfxContextRelease(gfx);
        KXGfxBlendModeTableRelease();
    }
    void Draw()
    {
        std::fill(pixels.begin(), pixels.end(), 0xFFFFFFFFu);
        KXGfxDrawContext dc(gfx);
        dc.SetFunction(3);
        dc.SetOpacity(255);
        dc.SetOrigin(player->rect.x, player->rect.y);
        player->Draw(&dc, player->rect, false, false);
    }
    // The grey level of a pixel of the bar (x, y from the bar's corner).
    int Bar(int x, int y) const { return int(pixels[size_t(height - 16 + y) * width + x] & 0xFF); }

    KXPlayer *player;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    KXGfxContext *gfx = nullptr;
};

TEST_F(PlayerCommandTest, TheControllerShowsThePlayerAndKeysWorkIt)
{
    std::string movie = MakeMovie();
    ASSERT_FALSE(movie.empty());
    player->flags |= KXplayerflagshowcontroller | KXcontrolflaglockloc;
    player->flags &= ~uint32_t(0x20);  // no border
    player->rect = KXRectangle{0, 0, 160, 76};
    ASSERT_TRUE(KXPlayer::SetString(&player->fileName, movie.c_str()));
    player->Open();
    ASSERT_TRUE(player->Prepare());
    player->backEnd = KXplayerbackendqt;
    PlayerPixels shot(player);
    // The track runs from 20 to 124 along the bar: time t lies at
    // 20 + t * 104 / 1000.
    auto trackX = [](int time) { return 20 + time * 104 / 1000; };
    struct Case {
        const char *what;
        bool playing;
        int time;
        int start, end;  // the selection, -1 for none
    } cases[] = {
        {"paused at the start", false, 0, -1, -1},
        {"paused with a selection", false, 500, 200, 600},
        {"playing", true, 800, -1, -1},
    };
    for (const Case &c : cases) {
        player->startTime = player->controllerStart = c.start;
        player->endTime = player->controllerEnd = c.end;
        player->MoveTo(uint32_t(c.time));
        if (c.playing) {
            EXPECT_TRUE(player->SetPaused(false));
        }
        shot.Draw();
        if (c.playing) {
            EXPECT_TRUE(player->SetPaused(true));
        }
        // The movie above the bar, the bar's face below it.
        EXPECT_NE(shot.pixels[size_t(30) * 160 + 40] & 0xFFFFFF, 0xFFFFFFu) << c.what;
        EXPECT_EQ(shot.Bar(70, 14), 212) << c.what;
        EXPECT_EQ(shot.Bar(70, 0), 128) << c.what;
        EXPECT_EQ(shot.Bar(15, 8), 128) << c.what;
        // A triangle to play while paused, two bars to pause while playing.
        EXPECT_EQ(shot.Bar(8, 8) < 100, !c.playing) << c.what;
        EXPECT_EQ(shot.Bar(10, 5) < 100, c.playing) << c.what;
        // The step buttons at the right end.
        EXPECT_LT(shot.Bar(160 - 32 + 4, 8), 100) << c.what;
        EXPECT_LT(shot.Bar(160 - 16 + 10, 8), 100) << c.what;
        // The thumb stands at the movie's time, the track shows elsewhere.
        int at = trackX(c.time);
        // A playing movie moves on between the move and the draw (more
        // than a column in 10 ms on a loaded machine): its thumb stands at
        // or after the time it was moved to.
        while (c.playing && at < trackX(1000) && shot.Bar(at, 8) != 244)
            ++at;
        EXPECT_EQ(shot.Bar(at, 8), 244) << c.what;
        int away = trackX(c.time < 500 ? 900 : 100);
        EXPECT_EQ(shot.Bar(away, 7), 96) << c.what;
        // The selection in its own colour, only between its ends.
        uint32_t inside = shot.pixels[size_t(76 - 16 + 7) * 160 + trackX(300)];
        EXPECT_EQ((inside & 0xFF) == 208 && ((inside >> 16) & 0xFF) == 48, c.start >= 0) << c.what;
        if (c.start >= 0)
            kxtest::WriteRenderedPng(shot.pixels, 160, 76, "player_controller");
    }
    // Keys the scripts leave alone work the controller.
    player->MoveTo(0);
    struct KeyCase {
        uint32_t key;
        int time;
        int loudness;
        bool paused;
    } keys[] = {
        {KXkeyright, 100, 100, true}, {KXkeyright, 200, 100, true}, {KXkeyleft, 100, 100, true},
        {0xFF57, 1000, 100, true},    {0xFF50, 0, 100, true},       {KXkeydown, 0, 90, true},
        {KXkeyup, 0, 100, true},      {'x', 0, 100, true},
    };
    for (const KeyCase &k : keys) {
        player->KeyDown(nullptr, k.key);
        KXWorkValue value;
        ASSERT_EQ(player->GetProp(0, 408, value, false), 1);
        ASSERT_TRUE(value.EnsureNumber());
        EXPECT_EQ(int(value.number), k.time) << std::hex << k.key;
        EXPECT_EQ(player->playLoudness, k.loudness) << std::hex << k.key;
        EXPECT_EQ((player->state & KXplayerstatepaused) != 0, k.paused) << std::hex << k.key;
    }
    EXPECT_TRUE(player->KeyDown(" ", ' '));
    EXPECT_EQ(player->state & KXplayerstatepaused, 0u);
    EXPECT_TRUE(player->KeyDown(nullptr, KXkeyreturn));
    EXPECT_NE(player->state & KXplayerstatepaused, 0u);
    // The simpler path has no controller to take keys.
    player->backEnd = KXplayerbackendmci;
    EXPECT_FALSE(player->KeyDown(nullptr, KXkeyright));
    player->StopPlaying();
    unlink(movie.c_str());
    rmdir(movie.substr(0, movie.rfind('/')).c_str());
}

TEST_F(PlayerCommandTest, ThePlayCommandsMovieShowsOverItsStacksCardUntilItStops)
{
    std::string movie = MakeMovie();
    ASSERT_FALSE(movie.empty());
    cards[0]->Open();
    // A movie 80 by 60 centred on 100,100.
    ASSERT_EQ(Run("  play videoClip \"" + movie + "\" at 100,100\n  put the result into gLog\n"), KXstatusdone);
    EXPECT_EQ(kxtest::VariableText(log), "");
    KXPlayer *shown = KXactiveplayers;
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->temporary, 0);
    EXPECT_EQ(shown->rect.x, 60);
    EXPECT_EQ(shown->rect.y, 70);
    KXGfxBlendModeTableCreate();
    std::vector<uint32_t> pixels(200 * 200);
    KXGfxContext *gfx = nullptr;
    ASSERT_TRUE(KXGfxContextCreateWithPixels(200, 200, 200 * 4, pixels.data(), true, &gfx));
    KXStack other;
    struct Case {
        const char *what;
        KXStack *rendered;
        bool stopped;
        bool movieShows;
    } cases[] = {
        {"its own stack", stack, false, true},
        {"another stack", &other, false, false},
        {"its stack once it stopped", stack, true, false},
    };
    for (const Case &c : cases) {
        if (c.stopped) {
            EXPECT_EQ(Run("  play stop videoClip \"" + movie + "\"\n"), KXstatusdone);
            EXPECT_EQ(KXactiveplayers, nullptr);
        }
        std::fill(pixels.begin(), pixels.end(), 0xFF000000u);
        {
            KXGfxDrawContext dc(gfx);
            other.currentCard = c.rendered == &other ? cards[0] : nullptr;
            c.rendered->Render(&dc, KXRectangle{0, 0, 200, 200});
        }
        // The first colour bar is white; the card around it is not black.
        auto at = [&](int x, int y) { return pixels[size_t(y) * 200 + x] & 0xFFFFFFu; };
        EXPECT_EQ(at(64, 100) > 0xC0C0C0u, c.movieShows) << c.what << std::hex << " " << at(64, 100);
        EXPECT_EQ(at(20, 20), at(180, 180)) << c.what;
    }
    other.currentCard = nullptr;
    KXGfxContextRelease(gfx);
    KXGfxBlendModeTableRelease();
    cards[0]->Close();
    unlink(movie.c_str());
    rmdir(movie.substr(0, movie.rfind('/')).c_str());
}

}  // namespace
