/*
 * Checks JPEG decoding and encoding against a second decoder, kxtest::JpegRead, and against
 * colours worked out by hand. Small builders make the input: flat colour blocks, CMYK files, Exif
 * segments and ICC chunks, which JpegWrite turns into a file for the engine to decode. Results are
 * compared exactly where both sides decode the same file, and with a tolerance where lossy coding
 * lies between. The ICC test swaps the global KXdisplay for a recording one and has to put it back
 * before it ends.
 */
#include "media/med_jpeg.h"
#include "media/med_colorspace.h"
#include "platform/windows/win_display.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using kxtest::Argb;
using kxtest::Bytes;
using kxtest::JpegSpec;
using kxtest::Pixels;

// Flat 16 x 16 blocks (whole coding units, chroma subsampled) of distinct
// colours, so that a lossy file keeps them.
JpegSpec Blocks(uint32_t columns, uint32_t rows)
{
    JpegSpec spec;
    spec.width = columns * 16, spec.height = rows * 16, spec.quality = 100;
    for (uint32_t y = 0; y < spec.height; y++)
        for (uint32_t x = 0; x < spec.width; x++) {
            // Blocks are numbered row by row. With 3 columns, x = 20 and y = 17 fall in block 1 x
            // 3 + 1 = 4, whose colour is 160, 135, 280 % 256 = 24.
            uint32_t block = (y / 16) * columns + x / 16;
            spec.samples.insert(spec.samples.end(),
                                {uint8_t(block * 40), uint8_t(255 - block * 30), uint8_t(block * 70 % 256)});
        }
    return spec;
}

// Compares the four bytes of two pixels one at a time, alpha included. The casts to int matter: an
// unsigned 1 - 2 would wrap to a huge difference.
bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

TEST(JpegReadTest, RgbMatchesTheLibrarysOwnDecode)
{
    JpegSpec spec = Blocks(3, 2);
    Bytes file = kxtest::JpegWrite(spec);
    Pixels engine, oracle;
    KXBitmap flags;
    ASSERT_TRUE(kxtest::EngineDecode(file, &engine, &flags));
    ASSERT_TRUE(kxtest::JpegRead(file, &oracle, nullptr));
    EXPECT_EQ(engine.width, 48u);
    EXPECT_EQ(engine.height, 32u);
    // Exact equality, with no tolerance: both sides decode the same file, so coding loss is the
    // same for both.
    EXPECT_EQ(engine.words, oracle.words);
    EXPECT_FALSE(flags.has_transparency);
    // Away from the block edges (where chroma is smoothed) the colours stay.
    for (size_t i = 0; i < engine.words.size(); i++) {
        const uint8_t *s = &spec.samples[i * 3];
        // i % 48 is x and i / 48 is y; taken modulo 16 they give the place inside a block. Only
        // the middle 8 x 8 pixels, 4 to 11 each way, are compared with the source samples.
        if ((i % 48) % 16 >= 4 && (i % 48) % 16 < 12 && (i / 48) % 16 >= 4 && (i / 48) % 16 < 12) {
            EXPECT_TRUE(Near(engine.words[i], Argb(255, s[0], s[1], s[2]), 3)) << i;
        }
    }
}

TEST(JpegReadTest, GreyIsOpaqueWithEqualChannels)
{
    JpegSpec spec;
    spec.width = 16, spec.height = 8, spec.components = 1, spec.color_space = 1;  // JCS_GRAYSCALE
    // The upper four rows and the left half are 30, and the lower right 8 x 4 pixels are 220, so
    // the channels are compared on more than one grey level.
    for (uint32_t i = 0; i < 128; i++)
        spec.samples.push_back(i < 64 || (i % 16) < 8 ? 30 : 220);
    Pixels pixels;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::JpegWrite(spec), &pixels));
    for (uint32_t word : pixels.words) {
        EXPECT_EQ(word >> 24, 255u);
        EXPECT_EQ((word >> 16) & 0xFF, word & 0xFF);
        EXPECT_EQ((word >> 8) & 0xFF, word & 0xFF);
    }
}

// A flat CMYK file of one colour, with or without the Adobe segment.
Bytes Cmyk(uint8_t c, uint8_t m, uint8_t y, uint8_t k, bool adobe, const std::vector<kxtest::JpegMarker> &markers = {})
{
    JpegSpec spec;
    spec.width = 8, spec.height = 8, spec.components = 4, spec.color_space = 4;  // JCS_CMYK
    // JFIF covers grey and YCbCr images only, so a file with four components goes without that
    // header.
    spec.write_jfif = false;
    spec.write_adobe = adobe;
    spec.markers = markers;
    for (int i = 0; i < 64; i++)
        spec.samples.insert(spec.samples.end(), {c, m, y, k});
    return kxtest::JpegWrite(spec);
}

TEST(JpegReadTest, CmykWithAndWithoutTheAdobeInversion)
{
    Pixels pixels;
    // With the Adobe segment the samples count as inverted, so 0 means full ink and the result is
    // black. Without it the same zeros mean no ink and give white.
    ASSERT_TRUE(kxtest::EngineDecode(Cmyk(0, 0, 0, 0, true), &pixels));
    EXPECT_TRUE(Near(pixels.words[0], 0xFF000000, 2)) << std::hex << pixels.words[0];
    ASSERT_TRUE(kxtest::EngineDecode(Cmyk(0, 0, 0, 0, false), &pixels));
    EXPECT_TRUE(Near(pixels.words[0], 0xFFFFFFFF, 2)) << std::hex << pixels.words[0];
    // Cyan half, no black: R = (255 - 128) x 255 / 255.
    ASSERT_TRUE(kxtest::EngineDecode(Cmyk(128, 0, 0, 0, false), &pixels));
    EXPECT_TRUE(Near(pixels.words[0], Argb(255, 127, 255, 255), 2)) << std::hex << pixels.words[0];
    // An APP14 of exactly 11 bytes is not an Adobe segment.
    Bytes eleven = {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0};
    // A full Adobe segment has 12 bytes: the name (5), version (2), two flag words (4) and the
    // transform (1). Here the last one is absent, so the samples must not be inverted and the
    // zeros stay white.
    ASSERT_TRUE(kxtest::EngineDecode(Cmyk(0, 0, 0, 0, false, {{0xEE, eleven}}), &pixels));
    EXPECT_TRUE(Near(pixels.words[0], 0xFFFFFFFF, 2));
}

// An APP1 Exif block holding one orientation entry.
Bytes Exif(uint16_t orientation, bool little, uint32_t directory_offset = 8, uint16_t entries = 1)
{
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](uint32_t v) {
        if (little)
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
        else
            b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    };
    auto put32 = [&](uint32_t v) {
        if (little)
            b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        else
            b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    };
    b.insert(b.end(), little ? std::initializer_list<uint8_t>{'I', 'I'} : std::initializer_list<uint8_t>{'M', 'M'});
    put16(42);
    put32(directory_offset);
    put16(entries);
    // An entry is 12 bytes: tag, type 3 (16-bit), count 1, the value and two bytes of padding. The
    // value 77 is no valid orientation, so a parser that took the first entry without looking at
    // its tag would show up.
    put16(0x0100), put16(3), put32(1), put16(77), put16(0);  // another tag first
    if (entries > 1) {
        put16(274), put16(3), put32(1), put16(orientation), put16(0);
    }
    put32(0);
    return b;
}

TEST(JpegReadTest, ExifOrientationParsing)
{
    Bytes little = Exif(6, true, 8, 2);
    EXPECT_EQ(KXJpegExifOrientation(little.data(), little.size()), 6u);
    Bytes big = Exif(3, false, 8, 2);
    EXPECT_EQ(KXJpegExifOrientation(big.data(), big.size()), 3u);
    Bytes missing = Exif(3, false, 8, 1);
    EXPECT_EQ(KXJpegExifOrientation(missing.data(), missing.size()), 0u);
    Bytes past = Exif(3, true, 8, 40);  // directory runs past the segment
    EXPECT_EQ(KXJpegExifOrientation(past.data(), past.size()), 0u);
    // Adding 16 or more to this offset in 32 bits wraps round to a small number, which a bounds
    // check on the sum would accept.
    Bytes far = Exif(3, true, 0xFFFFFFF0u, 2);  // offset near 2^32
    EXPECT_EQ(KXJpegExifOrientation(far.data(), far.size()), 0u);
    Bytes bad = little;
    // Byte 6 is the first one after the Exif prefix, so the byte order mark becomes XI, which is
    // neither II nor MM.
    bad[6] = 'X';
    EXPECT_EQ(KXJpegExifOrientation(bad.data(), bad.size()), 0u);
}

TEST(JpegReadTest, EveryOrientationAgainstTheStoredPixels)
{
    // Where the pixel (x, y) of the result comes from in the stored image.
    using Source = std::function<void(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t *, uint32_t *)>;
    // Indexed by the orientation value, so entry 0 is only a filler. w and h are the stored size,
    // before any swap. For orientation 6 and a stored 48 x 32 image, result pixel (0, 0) comes
    // from stored (0, 31): the bottom left corner moves to the top left.
    const Source sources[9] = {
        nullptr,
        [](uint32_t x, uint32_t y, uint32_t, uint32_t, uint32_t *sx, uint32_t *sy) { *sx = x, *sy = y; },
        [](uint32_t x, uint32_t y, uint32_t w, uint32_t, uint32_t *sx, uint32_t *sy) { *sx = w - 1 - x, *sy = y; },
        [](uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t *sx, uint32_t *sy) { *sx = w - 1 - x, *sy = h - 1 - y; },
        [](uint32_t x, uint32_t y, uint32_t, uint32_t h, uint32_t *sx, uint32_t *sy) { *sx = x, *sy = h - 1 - y; },
        [](uint32_t x, uint32_t y, uint32_t, uint32_t, uint32_t *sx, uint32_t *sy) { *sx = y, *sy = x; },
        [](uint32_t x, uint32_t y, uint32_t, uint32_t h, uint32_t *sx, uint32_t *sy) { *sx = y, *sy = h - 1 - x; },
        [](uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t *sx, uint32_t *sy) { *sx = w - 1 - y, *sy = h - 1 - x; },
        [](uint32_t x, uint32_t y, uint32_t w, uint32_t, uint32_t *sx, uint32_t *sy) { *sx = w - 1 - y, *sy = x; },
    };
    for (uint16_t orientation = 1; orientation <= 8; orientation++) {
        JpegSpec spec = Blocks(3, 2);
        spec.write_jfif = false;
        // Even orientations are written little-endian and odd ones big-endian, so the loop covers
        // both byte orders in whole files too.
        spec.markers = {{0xE1, Exif(orientation, orientation % 2 == 0, 8, 2)}};
        Bytes file = kxtest::JpegWrite(spec);
        Pixels engine, stored;
        ASSERT_TRUE(kxtest::EngineDecode(file, &engine));
        // This decode serves as the unrotated reference, so the engine's result has to differ from
        // it only in where the pixels sit.
        ASSERT_TRUE(kxtest::JpegRead(file, &stored, nullptr));
        // Orientations 5 to 8 exchange the axes: 48 x 32 becomes 32 x 48. The image is not square,
        // so a forgotten swap fails on the size at once.
        bool swap = orientation >= 5;
        ASSERT_EQ(engine.width, swap ? stored.height : stored.width) << orientation;
        ASSERT_EQ(engine.height, swap ? stored.width : stored.height);
        for (uint32_t y = 0; y < engine.height; y++)
            for (uint32_t x = 0; x < engine.width; x++) {
                uint32_t sx, sy;
                sources[orientation](x, y, stored.width, stored.height, &sx, &sy);
                ASSERT_EQ(engine.words[y * engine.width + x], stored.words[sy * stored.width + sx])
                    << orientation << " " << x << "," << y;
            }
    }
}

// A display that records the colour spaces it is asked for.
class RecordingDisplay : public KXDisplay {
public:
    KXColorTransform *CreateColorTransform(const KXColorSpaceInfo &info) override
    {
        // Each request is recorded, so the length of this list tells how often a transform was
        // asked for.
        kinds.push_back(info.kind);
        if (info.kind == KXcolorspaceicc) {
            const uint8_t *p = static_cast<const uint8_t *>(info.icc.data);
            // Copied, because the test compares the profile after the decode has ended.
            profile.assign(p, p + info.icc.length);
        }
        // No transform is supplied; the test still expects the decode to succeed.
        return nullptr;
    }
    std::vector<uint32_t> kinds;
    Bytes profile;
};

// Builds the payload of one APP2 profile chunk: the 12-byte name, the sequence number counted from
// 1, the total number of chunks, then the data.
Bytes IccChunk(uint8_t sequence, uint8_t count, const Bytes &data)
{
    static const char kName[] = "ICC_PROFILE";  // with its NUL
    Bytes b;
    b.reserve(sizeof kName + 2 + data.size());
    for (char c : kName)
        b.push_back(uint8_t(c));
    b.push_back(sequence);
    b.push_back(count);
    for (uint8_t byte : data)
        b.push_back(byte);
    return b;
}

TEST(JpegReadTest, IccChunksJoinInSequenceOrder)
{
    // The first case stores chunk 2 ahead of chunk 1 and still expects 1, 2, 3, 4, 5. An empty
    // expected profile means that the set of chunks is unusable: the profile is then dropped as a
    // whole, while the image itself must still decode.
    struct Case {
        std::vector<kxtest::JpegMarker> markers;
        Bytes profile;
    } cases[] = {
        {{{0xE2, IccChunk(2, 2, {4, 5})}, {0xE2, IccChunk(1, 2, {1, 2, 3})}}, {1, 2, 3, 4, 5}},
        {{{0xE2, IccChunk(1, 1, {9, 8})}}, {9, 8}},
        {{{0xE2, IccChunk(1, 2, {1})}}, {}},                                    // chunk 2 missing
        {{{0xE2, IccChunk(0, 1, {1})}}, {}},                                    // numbered 0
        {{{0xE2, IccChunk(1, 2, {1})}, {0xE2, IccChunk(1, 2, {2})}}, {}},       // twice
        {{{0xE2, IccChunk(1, 2, {1})}, {0xE2, IccChunk(2, 3, {2})}}, {}},       // counts differ
        {{{0xE2, IccChunk(1, 1, {})}}, {}},                                     // empty
    };
    KXDisplay *saved = KXdisplay;
    for (const Case &c : cases) {
        RecordingDisplay display;
        // The global points at an object local to this pass. The checks in the loop are EXPECT and
        // not ASSERT, because an early return would skip the restore below and leave a dangling
        // pointer for later tests.
        KXdisplay = &display;
        JpegSpec spec = Blocks(1, 1);
        spec.markers = c.markers;
        Pixels pixels;
        EXPECT_TRUE(kxtest::EngineDecode(kxtest::JpegWrite(spec), &pixels));
        EXPECT_EQ(display.profile, c.profile);
        // A usable profile leads to exactly one request, a dropped one to none.
        EXPECT_EQ(display.kinds.size(), c.profile.empty() ? 0u : 1u);
    }
    KXdisplay = saved;
}

TEST(JpegReadTest, DamagedFiles)
{
    JpegSpec noisy = Blocks(4, 4);
    // Multiplying by a large odd constant scatters the values, so the samples look like noise and
    // compress badly. That keeps the scan long enough to be cut.
    for (size_t i = 0; i < noisy.samples.size(); i++)
        noisy.samples[i] = uint8_t(i * 2654435761u >> 13);
    Bytes file = kxtest::JpegWrite(noisy);
    // Guards the cut below: two thirds of more than 4000 bytes ends well past the headers, inside
    // the scan data.
    ASSERT_GT(file.size(), 4000u);
    Pixels pixels;
    // Cut short in the scan: the decoder ends at a supplied end-of-image marker.
    Bytes cut(file.begin(), file.begin() + long(file.size() * 2 / 3));
    EXPECT_TRUE(kxtest::EngineDecode(cut, &pixels));
    EXPECT_EQ(pixels.width, 64u);
    // Thirty bytes end before the frame header, so the decoder never learns the image size and has
    // nothing to return.
    Bytes header_only(file.begin(), file.begin() + 30);
    EXPECT_FALSE(kxtest::EngineDecode(header_only, &pixels));
    // A correct start-of-image marker, followed by bytes that begin no further marker.
    Bytes garbage = {0xFF, 0xD8, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    EXPECT_FALSE(kxtest::EngineDecode(garbage, &pixels));
}

// Encodes into a memory stream and checks that the reported byte count matches what arrived there.
// settings may be null. The checks are EXPECT because ASSERT cannot be used in a function that
// returns a value.
Bytes EngineWrite(KXBitmap *bitmap, const KXImageExportSettings *settings)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    uint32_t written = 0;
    EXPECT_TRUE(KXImageExportJpeg(bitmap, settings, stream, &written));
    Bytes out = kxtest::TakeWritten(&stream);
    EXPECT_EQ(written, out.size());
    return out;
}

TEST(JpegWriteTest, PixelsAndDensity)
{
    KXBitmap *bitmap;
    ASSERT_TRUE(KXBitmapCreate(48, 32, &bitmap));
    // A checkerboard of 16 x 16 squares: x = 20, y = 5 gives 1 + 0, which is odd, so the pixel is
    // 0xFF2080C0.
    for (uint32_t y = 0; y < 32; y++)
        for (uint32_t x = 0; x < 48; x++)
            KXBitmapRow(bitmap, y)[x] = (x / 16 + y / 16) % 2 ? 0xFF2080C0 : 0x00F0E0D0;  // alpha is dropped
    // Flag 1 makes the density count, in dots per inch (unit 1), with the fraction cut off: 300.7
    // becomes 300. A density of 0.5 would become 0, so the file gets unit 0 and 1 x 1, a bare
    // aspect ratio, just as it does when the flag is clear.
    struct Case {
        uint32_t flags;
        double density;
        int unit;
        int value;
    } cases[] = {{1, 72.0, 1, 72}, {1, 0.5, 0, 1}, {0, 72.0, 0, 1}, {1, 300.7, 1, 300}};
    for (const Case &c : cases) {
        KXImageExportSettings settings = {c.flags, c.density};
        Bytes file = EngineWrite(bitmap, &settings);
        Pixels read;
        kxtest::JpegInfo info;
        ASSERT_TRUE(kxtest::JpegRead(file, &read, &info));
        EXPECT_TRUE(info.jfif);
        EXPECT_EQ(info.density_unit, c.unit) << c.density;
        EXPECT_EQ(info.x_density, c.value);
        EXPECT_EQ(info.y_density, c.value);
        for (uint32_t i = 0; i < read.words.size(); i++)
            if ((i % 48) % 16 >= 4 && (i % 48) % 16 < 12 && (i / 48) % 16 >= 4 && (i / 48) % 16 < 12) {
                // A decoded JPEG is opaque, so the source alpha is forced to 255 before the
                // comparison.
                EXPECT_TRUE(Near(read.words[i], KXBitmapRow(bitmap, i / 48)[i % 48] | 0xFF000000, 3)) << i;
            }
    }
    // A bitmap larger than one output buffer.
    KXBitmap *large;
    ASSERT_TRUE(KXBitmapCreate(300, 200, &large));
    KXBitmapFill(large, 0xFF336699);
    Pixels read;
    // Null settings must be accepted as well. Neither 300 nor 200 is a multiple of 16, so the
    // right and bottom edges hold partial coding units.
    ASSERT_TRUE(kxtest::JpegRead(EngineWrite(large, nullptr), &read, nullptr));
    // Looks at the pixel in the middle, x = 150, y = 100.
    EXPECT_TRUE(Near(read.words[300 * 100 + 150], 0xFF336699, 2));
    KXBitmapDestroy(large);
    KXBitmapDestroy(bitmap);
}

}  // namespace
