// play and prepare with the video clips a stack keeps: the clip is found by
// name, number or id, its movie is written to a temporary file for a
// temporary player, the movie device's failure is the result, and the
// file made for the player is gone afterwards.
#include "media/med_clip.h"
#include "media/med_player.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "services/svc_clock.h"
#include "tests/support/engine_stack.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char *const kScript =
    "on playOne\n"
    "  global gStatement, gLog\n"
    "  do gStatement\n"
    "  put the result into gLog\n"
    "end playOne\n";

class MediaClips : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        folder = kxtest::ScratchFolderMake("kxmedia");
        ASSERT_FALSE(folder.empty());
        const char *old = getenv("TMP");
        hadTmp = old != nullptr;
        if (hadTmp)
            oldTmp = old;
        ASSERT_EQ(setenv("TMP", folder.c_str(), 1), 0);
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        intro = AddClip("intro", "not a real movie");
        empty = AddClip("silent", "");
    }
    void TearDown() override
    {
        kxtest::ScratchFolderRemove(folder);
        if (hadTmp)
            setenv("TMP", oldTmp.c_str(), 1);
        else
            unsetenv("TMP");
        EngineStackTest::TearDown();
    }
    KXVideoClip *AddClip(const char *name, const std::string &movie)
    {
        KXVideoClip *clip = new KXVideoClip;
        EXPECT_TRUE(clip->SetName(name));
        if (!movie.empty()) {
            clip->bytes = new uint8_t[movie.size()];
            std::memcpy(clip->bytes, movie.data(), movie.size());
            clip->size = uint32_t(movie.size());
        }
        stack->AddVideoClip(clip);
        return clip;
    }
    // The engine's temporary files left in the temporary folder (named
    // tmpXXXXXX): libraries that the players load may keep folders of
    // their own there.
    std::vector<std::string> Files()
    {
        std::vector<std::string> names;
        DIR *dir = opendir(folder.c_str());
        if (dir == nullptr)
            return names;
        while (struct dirent *entry = readdir(dir)) {
            if (std::strncmp(entry->d_name, "tmp", 3) == 0)
                names.push_back(entry->d_name);
        }
        closedir(dir);
        return names;
    }

    std::string folder;
    std::string oldTmp;
    bool hadTmp = false;
    KXVideoClip *intro = nullptr;
    KXVideoClip *empty = nullptr;
};

TEST_F(MediaClips, ClipsAreFoundAndTheirMoviesTriedAndCleanedUp)
{
    const std::string introId = std::to_string(intro->id);
    const std::string emptyId = std::to_string(empty->id);
    struct Case {
        std::string statement;
        const char *result;
    } cases[] = {
        // Found, written out and given to a player: they are no movies.
        {"play videoClip \"intro\"", "could not create movie reference"},
        {"play vc id " + introId, "could not create movie reference"},
        {"play videoClip 1 looping at 5,5", "could not create movie reference"},
        {"prepare videoClip \"intro\"", "could not create movie reference"},
        // A clip without a movie has nothing to write.
        {"play videoClip \"silent\"", "no data in videoClip"},
        {"play videoClip id " + emptyId, "no data in videoClip"},
        {"play videoClip 2", "no data in videoClip"},
        // No such clip, no such file, and the text is fetched as a URL.
        {"play videoClip id 99999", "no data in videoClip"},
        {"play videoClip \"outro\"", "no data in videoClip"},
        // Stopping and pausing a clip no player plays.
        {"play stop videoClip \"intro\"", "videoClip is not playing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.statement);
        SetGlobal("gStatement", c.statement);
        ASSERT_NO_FATAL_FAILURE(Call("playOne"));
        EXPECT_EQ(Global("gLog"), c.result);
        EXPECT_EQ(Files(), std::vector<std::string>{});
        EXPECT_EQ(KXactiveplayers, nullptr);
    }
}

TEST_F(MediaClips, LongMovieTextIsPlayedAsDataAndItsFileRemoved)
{
    SetGlobal("gStatement", "play videoClip gMovie");
    SetGlobal("gMovie", std::string(5000, 'm'));
    ASSERT_NO_FATAL_FAILURE(GiveScript(
        "on playOne\n"
        "  global gMovie, gLog\n"
        "  play videoClip gMovie\n"
        "  put the result into gLog\n"
        "end playOne\n"));
    ASSERT_NO_FATAL_FAILURE(Call("playOne"));
    EXPECT_EQ(Global("gLog"), "could not create movie reference");
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

TEST_F(MediaClips, StackSoundsAreFoundByNameNumberAndIdAndKept)
{
    ASSERT_NO_FATAL_FAILURE(GiveScript(std::string(kScript) +
                                       "on openIt\n"
                                       "  create card\n"
                                       "  go stack \"enginetest\"\n"
                                       "end openIt\n"));
    ASSERT_NO_FATAL_FAILURE(Call("openIt"));
    ASSERT_NE(stack->currentCard, nullptr);
    KXAudioClip *chime = new KXAudioClip;
    ASSERT_TRUE(chime->SetName("chime"));
    const std::string samples(1100, 'x');
    ASSERT_TRUE(chime->Import("chime", reinterpret_cast<const uint8_t *>(samples.data()), uint32_t(samples.size())));
    stack->AddAudioClip(chime);
    // An audio output that cannot be opened: the sound is over, for the
    // scripts, when it would have ended.
    ASSERT_EQ(setenv("KX_MEDIA_AUDIO_SINK", "/no/such/folder/out.wav", 1), 0);
    const char *statements[] = {"play audioClip \"chime\"", "play ac id ", "play 1 looping tempo 90 \"c d e\""};
    for (const char *statement : statements) {
        std::string text = statement;
        if (text == "play ac id ")
            text += std::to_string(chime->id);
        SCOPED_TRACE(text);
        SetGlobal("gStatement", text);
        double before = KXTimeNow();
        ASSERT_NO_FATAL_FAILURE(Call("playOne"));
        EXPECT_EQ(Global("gLog"), "");
        // Reported stopped when its 1100 samples at 11000 a second end.
        ASSERT_EQ(KXdisplay->GetPendingMessageCount(), 1u);
        const KXPendingMessage &entry = KXdisplay->GetPendingMessage(0);
        EXPECT_EQ(entry.target, stack->currentCard);
        EXPECT_TRUE(KXNameIsEqualToCString(entry.name, "playStopped"));
        EXPECT_GE(entry.due, before + 0.1);
        ASSERT_NE(entry.parameters, nullptr);
        KXWorkValue name;
        entry.parameters->FetchValue(name);
        KXStringRef got = name.GetText();
        EXPECT_EQ(std::string(got.data, got.length), "chime");
        EXPECT_EQ(KXaudioplaying, nullptr);
        // The stack's own clip stays.
        EXPECT_EQ(stack->GetClip(KXobjecttypeaudioclip, KXchunknumberorname, "chime"), chime);
        KXdisplay->CancelMessage(stack->currentCard, nullptr);
    }
    unsetenv("KX_MEDIA_AUDIO_SINK");
}

}  // namespace
