/*
 * Builds small sound files in memory and checks what KXAudioDataParse makes of them. The Put
 * helpers append ids and numbers to a byte vector in either byte order, and Wave, Aiff and Snd
 * stack them into whole files around the bytes from Samples. A table pairs each file with its
 * expected outcome, and one loop parses them in turn. An accepted file must give the right fields
 * and sample bytes; a refused one must leave the bytes pointer null.
 */
#include "media/med_clip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void PutText(Bytes &b, const char *text)
{
    // Copies exactly four characters, so shorter ids need their trailing space, as in "fmt ".
    b.insert(b.end(), text, text + 4);
}

void PutLittle(Bytes &b, uint32_t v, int n)
{
    // Lowest byte first: 22050 is 0x5622 and goes out as 22 56. n may be at most 4, the width of
    // v.
    for (int i = 0; i < n; i++)
        b.push_back(uint8_t(v >> (8 * i)));
}

void PutBig(Bytes &b, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; i--)
        b.push_back(uint8_t(v >> (8 * i)));
}

// An 80-bit extended float for a whole number of samples a second.
void PutExtended(Bytes &b, uint32_t rate)
{
    int exponent = 0;
    uint64_t mantissa = rate;
    // Shifts until bit 63 is set, as the format stores its leading one. The rate must not be 0, or
    // no bit would ever get there. 44100 has its top bit at 15, so it takes 48 shifts and the
    // exponent field becomes 16383 + 15.
    while ((mantissa & (uint64_t(1) << 63)) == 0) {
        mantissa <<= 1;
        exponent++;
    }
    PutBig(b, uint32_t(16383 + 63 - exponent), 2);
    PutBig(b, uint32_t(mantissa >> 32), 4);
    PutBig(b, uint32_t(mantissa), 4);
}

Bytes Samples(uint32_t n)
{
    Bytes s;
    // Neighbouring bytes differ (1, 8, 15, ...), so a lost or shifted byte shows up in the
    // comparison.
    for (uint32_t i = 0; i < n; i++)
        s.push_back(uint8_t(i * 7 + 1));
    return s;
}

// A RIFF WAVE file: an optional extra chunk of odd length first, then
// "fmt " (PCM unless told otherwise) and "data" in the order asked.
Bytes Wave(uint16_t channels, uint16_t bits, uint32_t rate, const Bytes &samples, uint16_t coding = 1,
           bool extraChunk = false, bool dataFirst = false, uint32_t claimedData = 0)
{
    Bytes fmt, data, body;
    PutText(fmt, "fmt ");
    PutLittle(fmt, 16, 4);
    PutLittle(fmt, coding, 2);
    PutLittle(fmt, channels, 2);
    PutLittle(fmt, rate, 4);
    PutLittle(fmt, rate * channels * bits / 8, 4);
    PutLittle(fmt, channels * bits / 8, 2);
    PutLittle(fmt, bits, 2);
    PutText(data, "data");
    // A claimedData of 0 means the true size; any other value is written in its place without
    // changing the samples.
    PutLittle(data, claimedData != 0 ? claimedData : uint32_t(samples.size()), 4);
    data.insert(data.end(), samples.begin(), samples.end());
    PutText(body, "WAVE");
    if (extraChunk) {
        PutText(body, "LIST");
        // The size says 3 though four bytes follow: RIFF pads chunks to an even length and leaves
        // the pad out of the size.
        PutLittle(body, 3, 4);
        body.insert(body.end(), {'a', 'b', 'c', 0});  // odd length, padded
    }
    const Bytes &first = dataFirst ? data : fmt;
    const Bytes &second = dataFirst ? fmt : data;
    body.insert(body.end(), first.begin(), first.end());
    body.insert(body.end(), second.begin(), second.end());
    Bytes file;
    PutText(file, "RIFF");
    PutLittle(file, uint32_t(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// An AIFF file with a COMM and an SSND chunk (the samples after an offset).
Bytes Aiff(uint16_t channels, uint16_t bits, uint32_t rate, const Bytes &samples, uint32_t offset = 0)
{
    Bytes body;
    PutText(body, "AIFF");
    PutText(body, "COMM");
    // 18 bytes: channels 2, frame count 4, bits 2 and the extended rate 10.
    PutBig(body, 18, 4);
    PutBig(body, channels, 2);
    // Counts frames, not bytes: 12 bytes of mono 16-bit sound are 6 frames.
    PutBig(body, uint32_t(samples.size() / (channels * bits / 8)), 4);
    PutBig(body, bits, 2);
    PutExtended(body, rate);
    PutText(body, "SSND");
    // The 8 covers the offset and block size words that come before the samples.
    PutBig(body, uint32_t(8 + offset + samples.size()), 4);
    PutBig(body, offset, 4);
    PutBig(body, 0, 4);
    // The filler value does not occur in the samples used, so a reader that ignored the offset
    // would be caught.
    body.insert(body.end(), offset, 0xEE);
    body.insert(body.end(), samples.begin(), samples.end());
    Bytes file;
    PutText(file, "FORM");
    PutBig(file, uint32_t(body.size()), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A .snd file: a 24-byte header (plus annotation bytes) and the samples.
Bytes Snd(uint32_t encoding, uint32_t rate, uint32_t channels, const Bytes &samples, uint32_t length)
{
    Bytes file;
    PutText(file, ".snd");
    // Where the samples start: six 4-byte words of header and 4 bytes of annotation.
    PutBig(file, 28, 4);
    PutBig(file, length, 4);
    PutBig(file, encoding, 4);
    PutBig(file, rate, 4);
    PutBig(file, channels, 4);
    PutBig(file, 0, 4);  // annotation
    file.insert(file.end(), samples.begin(), samples.end());
    return file;
}

struct Case {
    std::string name;
    Bytes file;
    bool ok;
    uint16_t format, channels, sampleSize, rate;
    Bytes samples;  // what the clip must hold
};

TEST(AudioDataParse, ReadsEachFormatAndRefusesWhatItCannotHold)
{
    Bytes twelve = Samples(12), eleven = Samples(11);
    Bytes stereoWav = Wave(2, 16, 22050, twelve);
    // 30 bytes are the 12-byte RIFF start, the 8-byte chunk head and only 10 of the 16 format
    // bytes.
    Bytes truncated(stereoWav.begin(), stereoWav.begin() + 30);
    Bytes elevenBytes(eleven.begin(), eleven.begin() + 8);  // whole 4-byte frames only
    std::vector<Case> cases = {
        {"wave stereo 16", stereoWav, true, KXaudioformatwave, 2, 2, 22050, twelve},
        {"wave mono 8 after an odd chunk", Wave(1, 8, 8000, eleven, 1, true), true, KXaudioformatwave, 1, 1, 8000,
         eleven},
        {"wave partial last frame", Wave(2, 16, 8000, eleven), true, KXaudioformatwave, 2, 2, 8000, elevenBytes},
        {"wave data longer than the file", Wave(1, 8, 8000, twelve, 1, false, false, 4000), true,
         KXaudioformatwave, 1, 1, 8000, twelve},
        {"wave floating point", Wave(1, 16, 8000, twelve, 3), false, 0, 0, 0, 0, {}},
        {"wave data before its format", Wave(1, 8, 8000, twelve, 1, false, true), false, 0, 0, 0, 0, {}},
        {"wave 24-bit", Wave(1, 24, 8000, twelve), false, 0, 0, 0, 0, {}},
        {"wave rate past 16 bits", Wave(1, 8, 96000, twelve), false, 0, 0, 0, 0, {}},
        {"wave cut inside its format", truncated, false, 0, 0, 0, 0, {}},
        {"aiff mono 16 with an offset", Aiff(1, 16, 44100, twelve, 4), true, KXaudioformatlinear, 1, 2, 44100,
         twelve},
        {"aiff stereo 8", Aiff(2, 8, 11025, twelve), true, KXaudioformatlinear, 2, 1, 11025, twelve},
        {"snd mu-law to the end", Snd(1, 8000, 1, twelve, 0xFFFFFFFFu), true, KXaudioformatmulaw, 1, 1, 8000,
         twelve},
        {"snd 16-bit linear", Snd(3, 16000, 2, twelve, 12), true, KXaudioformatlinear, 2, 2, 16000, twelve},
        {"snd floating point", Snd(6, 8000, 1, twelve, 12), false, 0, 0, 0, 0, {}},
        {"snd header only", Bytes{'.', 's', 'n', 'd', 0, 0}, false, 0, 0, 0, 0, {}},
        {"no sound at all", Bytes{'P', '6', '\n'}, false, 0, 0, 0, 0, {}},
        {"empty", Bytes{}, false, 0, 0, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with null bytes so that the check after a refusal means something.
        KXAudioData data = {0, nullptr, 0, 0, 0, 0};
        bool ok = KXAudioDataParse(c.file.data(), uint32_t(c.file.size()), &data);
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            EXPECT_EQ(data.bytes, nullptr);  // untouched
            continue;
        }
        EXPECT_EQ(data.format, c.format);
        EXPECT_EQ(data.channels, c.channels);
        EXPECT_EQ(data.sampleSize, c.sampleSize);
        EXPECT_EQ(data.rate, c.rate);
        // The size must match before the next line reads that many bytes.
        ASSERT_EQ(data.size, c.samples.size());
        EXPECT_EQ(Bytes(data.bytes, data.bytes + data.size), c.samples);
        // The caller owns the parsed samples and frees them as an array.
        delete[] data.bytes;
    }
}

}  // namespace
