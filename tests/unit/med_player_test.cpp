// The records of players, audio clips and video clips: every field loads
// and saves to the same bytes, scaled values beyond their fields are
// clamped, and cut records fail.
#include "media/med_clip.h"
#include "media/med_player.h"

#include "objects/obj_stack.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kxtest::Buffer;
using kxtest::LoadRecord;
using kxtest::SaveBytes;
using kxtest::VersionOf;

class SmallControlTest : public kxtest::RecordFixture {};

// Gives the fields values unlike the defaults of a new player, such as 500 and 9000 where a new
// one has -1, so a field skipped on loading shows up in the comparison.
kxtest::Player FullPlayer()
{
    kxtest::Player p;
    p.r.id = 61;
    p.r.name = "movie";
    p.r.flags = 0x800 | 0x8000 | 0x20000 | 0x80000 | 0x200000;
    p.r.width = 320;
    p.r.height = 240;
    p.fileName = "clips/intro.mov";
    p.startTime = 500;
    p.endTime = 9000;
    // The largest word, 2147483647, stands for a rate of 10, so 1.0 is 214748364.7 and -2.0 is
    // -429496729.4, stored without its fraction.
    p.playRate = -429496729;  // -2.0
    p.callbacks = "100,tick\n200,tock";
    return p;
}

kxtest::AudioClip FullAudioClip()
{
    kxtest::AudioClip a;
    a.r.id = 62;
    a.r.name = "beep.wav";
    a.r.flags = 0x4000 | 0x8000;
    // The length of 6 is passed because the third byte is zero: built from the literal alone, the
    // string would stop after two bytes.
    a.data = std::string("\x01\x02\x00\xff\x80\x7f", 6);
    a.format = 2;
    a.channels = 2;
    a.sampleSize = 2;
    a.rate = 44100;
    a.playLoudness = 35;
    return a;
}

kxtest::VideoClip FullVideoClip()
{
    kxtest::VideoClip v;
    v.r.id = 63;
    v.r.name = "intro.mov";
    v.r.flags = 0x4000 | 0x8000 | 0x10000;
    // The literal is split since a hex escape takes in every hex digit after it, and the f of ftyp
    // would become part of \x14. The 12 counts four leading bytes and eight characters, and keeps
    // the zeros in front.
    v.data = std::string("\0\0\0\x14" "ftypqt  ", 12);
    v.frameRate = 25;
    // One is 65535 here, not 65536: 1.5 * 65535 is 98302.5, cut to 98302.
    v.scale = 98302;  // 1.5
    return v;
}

TEST_F(SmallControlTest, NewObjectsHaveTheirDefaults)
{
    KXPlayer player;
    EXPECT_EQ(player.GetType(), uint32_t(KXobjecttypeplayer));
    EXPECT_EQ(player.playRate, 1.0);
    EXPECT_EQ(player.startTime, -1);
    EXPECT_EQ(player.endTime, -1);
    EXPECT_EQ(player.playLoudness, 100);
    EXPECT_NE(player.flags & KXobjectflagvisible, 0u);
    KXAudioClip audio;
    EXPECT_EQ(audio.data.channels, 1);
    EXPECT_EQ(audio.data.sampleSize, 1);
    EXPECT_EQ(audio.data.rate, 8000);
    EXPECT_EQ(audio.playLoudness, 100);
    KXVideoClip video;
    EXPECT_EQ(video.scale, 1.0);
    // A rate of 1 is stored as a tenth of the largest word.
    Buffer saved = SaveBytes(player, 0);
    kxtest::Player expected;
    // Flags and rectangle are copied from the player, so the comparison below says nothing about
    // their defaults; it checks the remaining fields against those of a plain kxtest::Player.
    expected.r.flags = player.flags;
    expected.r.left = player.rect.x;
    expected.r.top = player.rect.y;
    expected.r.width = player.rect.width;
    expected.r.height = player.rect.height;
    EXPECT_EQ(saved, kxtest::PlayerRecord(expected, 5500));
}

TEST_F(SmallControlTest, EveryFieldLoadsAndSavesToTheSameBytes)
{
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        SCOPED_TRACE(format);
        // LoadRecord is told the version as an argument but SaveBytes is not, so the global has to
        // be set before a save is compared with bytes built for this format.
        KXstackfileversion = format;
        Buffer bytes = kxtest::PlayerRecord(FullPlayer(), format);
        Buffer input = bytes;
        // Loading needs a byte after the record, as the cut records in the last test show. It must
        // not be counted, so consumed has to equal the size without it.
        input.push_back(0);
        KXPlayer player;
        size_t consumed = 0;
        ASSERT_EQ(LoadRecord(player, input, VersionOf(format), &consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_STREQ(player.fileName, "clips/intro.mov");
        EXPECT_EQ(player.startTime, 500);
        EXPECT_EQ(player.endTime, 9000);
        // The stored word lost 0.4 of a unit, which is about 2e-9 as a rate, so an exact
        // comparison with -2.0 would fail.
        EXPECT_NEAR(player.playRate, -2.0, 1e-8);
        EXPECT_STREQ(player.callbacks, "100,tick\n200,tock");
        EXPECT_EQ(SaveBytes(player, 0), bytes);
        KXControl *copy = player.Clone(false, 0, false);
        ASSERT_NE(copy, nullptr);
        kxtest::Player expected = FullPlayer();
        // A copy has an id of its own. Taking it over into the expected record leaves every other
        // byte to be compared with the original.
        expected.r.id = copy->id;
        EXPECT_EQ(SaveBytes(*copy, 0), kxtest::PlayerRecord(expected, format));
        // The clone belongs to the caller, so it is freed in each pass of the loop.
        delete copy;

        bytes = kxtest::AudioClipRecord(FullAudioClip(), format);
        input = bytes;
        input.push_back(0);
        KXAudioClip audio;
        ASSERT_EQ(LoadRecord(audio, input, VersionOf(format), &consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        ASSERT_EQ(audio.data.size, 6u);
        // This byte lies behind the zero in the data, so it is right only if the clip is copied by
        // its size and not as a C string.
        EXPECT_EQ(audio.data.bytes[3], 0xFF);
        EXPECT_EQ(audio.data.format, 2);
        EXPECT_EQ(audio.data.channels, 2);
        EXPECT_EQ(audio.data.sampleSize, 2);
        EXPECT_EQ(audio.data.rate, 44100);
        EXPECT_EQ(audio.playLoudness, 35);
        EXPECT_EQ(SaveBytes(audio, 0), bytes);
        // Clips are duplicated by copy constructor where the player uses Clone, with the same rule
        // that only the id may differ.
        KXAudioClip audioCopy(audio);
        kxtest::AudioClip audioExpected = FullAudioClip();
        audioExpected.r.id = audioCopy.id;
        EXPECT_EQ(SaveBytes(audioCopy, 0), kxtest::AudioClipRecord(audioExpected, format));

        bytes = kxtest::VideoClipRecord(FullVideoClip(), format);
        input = bytes;
        input.push_back(0);
        KXVideoClip video;
        ASSERT_EQ(LoadRecord(video, input, VersionOf(format), &consumed), 0);
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(video.size, 12u);
        EXPECT_EQ(video.frameRate, 25);
        EXPECT_NEAR(video.scale, 1.5, 1e-4);
        EXPECT_EQ(SaveBytes(video, 0), bytes);
        KXVideoClip videoCopy(video);
        kxtest::VideoClip videoExpected = FullVideoClip();
        videoExpected.r.id = videoCopy.id;
        EXPECT_EQ(SaveBytes(videoCopy, 0), kxtest::VideoClipRecord(videoExpected, format));
    }
}

TEST_F(SmallControlTest, ScaledValuesBeyondTheirFieldsAreClamped)
{
    // Rates beyond ten and scales beyond the word reload as the largest the
    // field holds, with their sign.
    struct Case {
        // The rate 25.0 would need 25 * 214748364.7, far over the word, so it is held at
        // 2147483647 and reloads as 10. The scale 1e6 would need 65535000000 and reloads as
        // 2147483647 / 65535, about 32768.5. The last case fits both fields and must come back
        // unchanged.
        double rate;
        double scale;
        double wantRate;
        double wantScale;
    } cases[] = {{25.0, 1e6, 10.0, 2147483647 / 65535.0}, {-11.0, -1e6, -10.0, -2147483648.0 / 65535.0},
                 {0.5, 2.0, 0.5, 2.0}};
    for (const Case &c : cases) {
        KXPlayer player;
        player.playRate = c.rate;
        Buffer saved = SaveBytes(player, 0);
        saved.push_back(0);
        KXPlayer back;
        ASSERT_EQ(LoadRecord(back, saved, "5.5"), 0);
        EXPECT_NEAR(back.playRate, c.wantRate, 1e-8);
        KXVideoClip video;
        video.flags |= KXvideoflagscale;
        video.scale = c.scale;
        saved = SaveBytes(video, 0);
        saved.push_back(0);
        KXVideoClip videoBack;
        ASSERT_EQ(LoadRecord(videoBack, saved, "5.5"), 0);
        EXPECT_NEAR(videoBack.scale, c.wantScale, 1e-4);
    }
    // The play command's own player leaves no record.
    KXPlayer temporary;
    temporary.temporary = 1;
    EXPECT_TRUE(SaveBytes(temporary, 0).empty());
}

// Stored play rates and scales read and written again keep their words,
// however many times: none loses one to rounding on the way.
TEST_F(SmallControlTest, StoredRatesAndScalesKeepTheirWords)
{
    // Small words are at risk: 7 as a rate is 7 / 214748364.7, and if the product on saving came
    // out just under 7, dropping the fraction would write 6. The largest word and negative ones
    // test the ends and the sign.
    for (int32_t word : {1023, 214748364, -429496729, 7, 65535, 98304, -1, 2147483647}) {
        SCOPED_TRACE(word);
        kxtest::Player p;
        p.r.id = 8;
        p.playRate = word;
        kxtest::VideoClip v;
        v.r.id = 9;
        v.r.flags = 0x8000;
        v.scale = word;
        Buffer player = kxtest::PlayerRecord(p, 5500);
        Buffer video = kxtest::VideoClipRecord(v, 5500);
        Buffer playerInput = player, videoInput = video;
        // Each round loads what the previous one saved, but compares with the first record, so a
        // slow drift is caught too. The extra byte is added again each time because the saved
        // bytes do not include it.
        for (int round = 0; round < 3; round++) {
            playerInput.push_back(0);
            videoInput.push_back(0);
            KXPlayer loaded;
            KXVideoClip loadedVideo;
            ASSERT_EQ(LoadRecord(loaded, playerInput, "5.5"), 0);
            ASSERT_EQ(LoadRecord(loadedVideo, videoInput, "5.5"), 0);
            playerInput = SaveBytes(loaded, 0);
            videoInput = SaveBytes(loadedVideo, 0);
            EXPECT_EQ(playerInput, player) << round;
            EXPECT_EQ(videoInput, video) << round;
        }
    }
}

TEST_F(SmallControlTest, ClipDataClaimsAndCutRecordsFail)
{
    // A data size larger than the record is refused before reading on.
    kxtest::AudioClip a = FullAudioClip();
    Buffer bytes = kxtest::AudioClipRecord(a, 5500);
    // The data size follows the common part and one further byte. Putting 0x7F in its first byte
    // makes it claim far more than the 6 bytes that are there.
    size_t sizeAt = kxtest::CommonRecord(a.r, 5500).size() + 1;
    bytes[sizeAt] = 0x7F;
    KXAudioClip audio;
    EXPECT_NE(LoadRecord(audio, bytes, "5.5"), 0);
    for (const Buffer &whole : {kxtest::PlayerRecord(FullPlayer(), 5500), kxtest::AudioClipRecord(a, 5500),
                                kxtest::VideoClipRecord(FullVideoClip(), 5500)}) {
        Buffer record = whole;
        record.push_back(0);
        // The record now has one byte more than the original, so the last cut is the complete
        // record without the byte after it, and that must fail as well. Cuts start at one byte,
        // which keeps the type byte.
        for (size_t n = 1; n < record.size(); n++) {
            Buffer cut(record.begin(), record.begin() + long(n));
            // The first byte tells the type: 23 is a player, 20 an audio clip, and the one left is
            // the video clip. The casts give the branches a common pointer type. A new object for
            // every cut keeps remains of a failed load out of the next.
            KXObject *object = record[0] == 23   ? static_cast<KXObject *>(new KXPlayer)
                               : record[0] == 20 ? static_cast<KXObject *>(new KXAudioClip)
                                                 : static_cast<KXObject *>(new KXVideoClip);
            EXPECT_NE(LoadRecord(*object, cut, "5.5"), 0) << int(record[0]) << " " << n;
            // Deleting the object here also exercises the destructor on one that was only partly
            // loaded.
            delete object;
        }
    }
}

}  // namespace
