// Sound files read into audio clips: each format's header fields, the
// samples taken, and the damaged files refused. The files are built here
// from their layouts.
#include "media/med_clip.h"

#include "foundation/fnd_names.h"
#include "objects/runtime/rt_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Big32(uint32_t v)
{
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string Big16(uint16_t v) { return std::string{char(v >> 8), char(v)}; }
std::string Little32(uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string Little16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }

// A Sun/NeXT file: header of six big-endian words, then the samples.
std::string Snd(uint32_t encoding, uint32_t rate, uint32_t channels, const std::string &samples)
{
    return ".snd" + Big32(24) + Big32(uint32_t(samples.size())) + Big32(encoding) + Big32(rate) + Big32(channels) +
           samples;
}

// An AIFF file; 22050 as an 80-bit extended float is 0x400D AC44 0000...
std::string Aiff(bool withSound, const std::string &samples)
{
    std::string comm = "COMM" + Big32(18) + Big16(2) + Big32(uint32_t(samples.size()) / 4) + Big16(16) +
                       std::string("\x40\x0D\xAC\x44\x00\x00\x00\x00\x00\x00", 10);
    std::string ssnd = "SSND" + Big32(uint32_t(samples.size()) + 8) + Big32(0) + Big32(0) + samples;
    std::string body = "AIFF" + comm + (withSound ? ssnd : std::string());
    return "FORM" + Big32(uint32_t(body.size())) + body;
}

std::string WaveFormat()
{
    return "fmt " + Little32(16) + Little16(1) + Little16(2) + Little32(44100) + Little32(176400) + Little16(4) +
           Little16(16);
}
std::string WaveData(const std::string &samples) { return "data" + Little32(uint32_t(samples.size())) + samples; }
std::string Wave(const std::string &chunks) { return "RIFF" + Little32(uint32_t(chunks.size()) + 4) + "WAVE" + chunks; }

class AudioImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXNamesInitialize());
    }
    void TearDown() override
    {
        KXNamesFinalize();
        KXNameTableFinalize();
    }
};

TEST_F(AudioImport, FormatsGiveTheirFieldsAndSamples)
{
    const std::string samples("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    struct Case {
        const char *what;
        std::string file;
        bool ok;
        uint16_t format, channels, sampleSize, rate;
        std::string samples;
    } cases[] = {
        {"snd mu-law", Snd(1, 8012, 1, samples), true, KXaudioformatmulaw, 1, 1, 8012, samples},
        {"snd 16-bit stereo", Snd(3, 0x10000 + 22050, 2, samples), true, KXaudioformatlinear, 2, 2, 22050, samples},
        {"snd 24-bit", Snd(5, 48000, 1, samples), true, KXaudioformatlinear, 1, 3, 48000, samples},
        {"aiff", Aiff(true, samples), true, KXaudioformatlinear, 2, 2, 22050, samples},
        {"aiff without sound", Aiff(false, samples), false, 0, 0, 0, 0, ""},
        {"wave", Wave(WaveFormat() + WaveData(samples)), true, KXaudioformatwave, 2, 2, 44100, samples},
        {"wave cut short", Wave(WaveFormat() + WaveData(samples)).substr(0, 48), true, KXaudioformatwave, 2, 2,
         44100, samples.substr(0, 4)},
        {"wave data before format", Wave(WaveData(samples) + WaveFormat()), false, 0, 0, 0, 0, ""},
        {"raw", "plain bytes", true, KXaudioformatlinear, 1, 1, 11000, "plain bytes"},
        {"empty", "", false, 0, 0, 0, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KXAudioClip clip;
        bool ok = clip.Import("/sounds/ring.snd", reinterpret_cast<const uint8_t *>(c.file.data()),
                              uint32_t(c.file.size()));
        ASSERT_EQ(ok, c.ok);
        EXPECT_TRUE(KXNameIsEqualToCString(clip.GetName(), "ring.snd"));
        if (!ok)
            continue;
        EXPECT_EQ(clip.data.format, c.format);
        EXPECT_EQ(clip.data.channels, c.channels);
        EXPECT_EQ(clip.data.sampleSize, c.sampleSize);
        EXPECT_EQ(clip.data.rate, c.rate);
        ASSERT_EQ(clip.data.size, c.samples.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(clip.data.bytes), clip.data.size), c.samples);
    }
}

}  // namespace
