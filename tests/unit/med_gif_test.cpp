/*
 * Checks GIF reading and writing through the engine from bytes built in memory. On the reading
 * side a GifSpec or a hand-written byte list goes through Decode, which flattens each frame into
 * 32-bit words and gathers the durations, so that tests compare whole canvases. On the writing
 * side an indexed bitmap goes through EngineWrite, and the result is read back with the test
 * support decoder instead of the engine's loader. The tests share one piece of state, the global
 * pixel limit KXgifmaxframepixels, which the test that changes it puts back.
 */
#include "media/med_gif.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kxtest::Bytes;
using kxtest::GifFrame;
using kxtest::GifSpec;

// Words carry alpha in the top byte, so these four are opaque; they stand for map indexes 0 to 3
// of Screen(), and a transparent pixel is 0.
const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, W = 0xFFFFFFFF;

// A 3 x 2 screen with red, green, blue and white in the global map.
GifSpec Screen()
{
    GifSpec spec;
    spec.width = 3, spec.height = 2;
    spec.global_palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    return spec;
}

GifFrame Image(uint32_t left, uint32_t top, uint32_t width, uint32_t height, Bytes indexes, int disposal = -1,
               int transparent = -1, int delay = -1)
{
    GifFrame f;
    f.left = left, f.top = top, f.width = width, f.height = height;
    f.indexes = indexes;
    // An argument of -1 means "not given". Giving any one of the three sets all three fields, so
    // disposal 1 alone also means delay 0 and no transparent index; giving none leaves the
    // GifFrame defaults, the case without a control block.
    if (disposal >= 0 || transparent >= 0 || delay >= 0) {
        f.disposal = disposal < 0 ? 0 : disposal;
        f.transparent = transparent;
        f.delay_cs = delay < 0 ? 0 : delay;
    }
    return f;
}

// Each entry of frames is one canvas, row by row from the top, and durations runs parallel to it.
struct Decoded {
    std::vector<std::vector<uint32_t>> frames;
    std::vector<uint32_t> durations;
};

// Appends to out without clearing it, so a second call with the same Decoded adds its frames after
// the first ones. Every step runs only if the one before it succeeded, while the loader and stream
// are released on both paths.
bool Decode(const Bytes &bytes, Decoded *out)
{
    KXStream *stream = kxtest::OpenBytes(bytes);
    KXImageLoader *loader = nullptr;
    bool ok = KXImageLoader::Create(stream, &loader);
    uint32_t count = 0;
    ok = ok && loader->GetFrameCount(&count);
    KXImageFrame *frames = nullptr;
    ok = ok && loader->TakeFrames(&frames, &count);
    for (uint32_t i = 0; ok && i < count; i++) {
        const KXBitmap *b = frames[i].bitmap;
        std::vector<uint32_t> words;
        for (uint32_t y = 0; y < b->height; y++)
            for (uint32_t x = 0; x < b->width; x++)
                words.push_back(KXBitmapRow(b, y)[x]);
        out->frames.push_back(words);
        out->durations.push_back(frames[i].duration);
        EXPECT_EQ(frames[i].x_density, 1.0f);
    }
    // The frames taken from the loader belong to the caller, so they are destroyed here, after
    // their pixels have been copied out.
    if (ok)
        KXImageFramesDestroy(frames, count);
    delete loader;
    KXStreamClose(&stream);
    return ok;
}

TEST(GifReadTest, CompositionByDisposal)
{
    // Each expected frame is the full 3 x 2 canvas, even when its image is smaller. A disposal
    // takes effect when the next image is composed: in the disposal 2 case the blue pair is seen
    // in frame two, and its two pixels are 0 in frame three. Durations are ten times the delay, so
    // 7 gives 70.
    struct Case {
        const char *what;
        std::vector<GifFrame> images;
        std::vector<std::vector<uint32_t>> frames;
        std::vector<uint32_t> durations;
    } cases[] = {
        {"no control blocks: one frame per image, duration 0",
         {Image(0, 0, 3, 2, {0, 1, 2, 3, 0, 1}), Image(1, 0, 1, 1, {2})},
         {{R, G, B, W, R, G}, {R, B, B, W, R, G}},
         {0, 0}},
        {"a first image smaller than the screen leaves the rest transparent",
         {Image(1, 1, 2, 1, {3, 3}, 0, -1, 7)},
         {{0, 0, 0, 0, W, W}},
         {70}},
        {"after disposal 0 transparent pixels clear the canvas",
         {Image(0, 0, 3, 2, {0, 0, 0, 0, 0, 0}, 0), Image(0, 0, 2, 1, {3, 1}, 0, 3)},
         {{R, R, R, R, R, R}, {0, G, R, R, R, R}},
         {0, 0}},
        {"after disposal 1 transparent pixels show what is below",
         {Image(0, 0, 3, 2, {0, 0, 0, 0, 0, 0}, 1), Image(0, 0, 2, 1, {3, 1}, 0, 3)},
         {{R, R, R, R, R, R}, {R, G, R, R, R, R}},
         {0, 0}},
        {"disposal 2 clears only the previous rectangle, to transparent",
         {Image(0, 0, 3, 2, {1, 1, 1, 1, 1, 1}, 1), Image(1, 0, 2, 1, {2, 2}, 2), Image(0, 1, 1, 1, {3})},
         {{G, G, G, G, G, G}, {G, B, B, G, G, G}, {G, 0, 0, W, G, G}},
         {0, 0, 0}},
        {"disposal 3 twice on one rectangle restores the block saved before the first",
         {Image(0, 0, 3, 2, {1, 1, 1, 1, 1, 1}, 1), Image(0, 0, 2, 1, {0, 0}, 3), Image(0, 0, 2, 1, {2, 3}, 3),
          Image(2, 1, 1, 1, {3})},
         {{G, G, G, G, G, G}, {R, R, G, G, G, G}, {B, W, G, G, G, G}, {G, G, G, G, G, W}},
         {0, 0, 0, 0}},
        {"an image beyond the screen is not drawn but still makes a frame",
         {Image(0, 0, 3, 2, {0, 0, 0, 0, 0, 0}, 1), Image(2, 1, 2, 1, {1, 1}, 0, -1, 5)},
         {{R, R, R, R, R, R}, {R, R, R, R, R, R}},
         {0, 50}},
    };
    for (const Case &c : cases) {
        GifSpec spec = Screen();
        spec.frames = c.images;
        Decoded decoded;
        ASSERT_TRUE(Decode(kxtest::GifWrite(spec), &decoded)) << c.what;
        EXPECT_EQ(decoded.frames, c.frames) << c.what;
        EXPECT_EQ(decoded.durations, c.durations) << c.what;
    }
}

TEST(GifReadTest, IndexesPastTheMapAreTransparent)
{
    // Written from the format by hand (giflib's encoder masks indexes to the
    // map): a 2 x 1 screen, a global map of two colours, LZW code size 2 and
    // the codes clear, 1, 3, end (3 bits each, least significant first).
    const Bytes file = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60,
                        0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0xCC, 0x0A, 0, 0x3B};
    Decoded decoded;
    ASSERT_TRUE(Decode(file, &decoded));
    // 0xCC, 0x0A unpack from the low bit to 4 (clear), 1, 3, 5 (end). Index 1 is the second map
    // entry, 40 50 60; index 3 lies past the two entries and gives 0.
    EXPECT_EQ(decoded.frames[0], (std::vector<uint32_t>{0xFF405060, 0}));
    // Without any colour map every pixel is transparent.
    Bytes bare = file;
    // Byte 10 holds the flag for a global map, and bytes 13 to 18 are its two colours. Both must
    // go together, or the colours would be read as the start of a block.
    bare[10] = 0;
    bare.erase(bare.begin() + 13, bare.begin() + 19);
    ASSERT_TRUE(Decode(bare, &decoded));
    EXPECT_EQ(decoded.frames.back(), (std::vector<uint32_t>{0, 0}));
}

TEST(GifReadTest, InterlacedMatchesPlain)
{
    GifSpec spec;
    // Eleven rows put at least one row in each of the four interlace passes: 0 and 8, then 4, then
    // 2, 6 and 10, then the odd rows.
    spec.width = 5, spec.height = 11;
    for (int i = 0; i < 16; i++)
        spec.global_palette.insert(spec.global_palette.end(), {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i)});
    GifFrame f = Image(0, 0, 5, 11, {});
    // Row r starts with index 35r % 16, which differs for all eleven rows, so a row put in the
    // wrong place shows up.
    for (int i = 0; i < 55; i++)
        f.indexes.push_back(uint8_t(i * 7 % 16));
    spec.frames = {f};
    Decoded plain, interlaced;
    ASSERT_TRUE(Decode(kxtest::GifWrite(spec), &plain));
    spec.frames[0].interlaced = true;
    ASSERT_TRUE(Decode(kxtest::GifWrite(spec), &interlaced));
    EXPECT_EQ(plain.frames, interlaced.frames);
    // The last pixel has index 378 % 16 = 10, hence red 160, green 95 and blue 10. This pins the
    // colours themselves, which comparing the two decodes alone would not.
    EXPECT_EQ(plain.frames[0][54], 0xFF000000u | uint32_t(54 * 7 % 16 * 16) << 16 |
                                       uint32_t(255 - 54 * 7 % 16 * 16) << 8 | uint32_t(54 * 7 % 16));
}

TEST(GifReadTest, DamagedFilesFail)
{
    GifSpec spec = Screen();
    spec.frames = {Image(0, 0, 3, 2, {0, 1, 2, 3, 0, 1})};
    Bytes file = kxtest::GifWrite(spec);
    Decoded decoded;
    Bytes cut(file.begin(), file.end() - 6);
    EXPECT_FALSE(Decode(cut, &decoded));
    // Ten bytes hold the signature and the screen size but end before the flags byte that
    // completes the screen descriptor.
    Bytes header(file.begin(), file.begin() + 10);
    EXPECT_FALSE(Decode(header, &decoded));
}

TEST(GifReadTest, FrameMemoryIsCapped)
{
    GifSpec spec = Screen();
    for (int i = 0; i < 10; i++)
        spec.frames.push_back(Image(0, 0, 1, 1, {0}));
    Bytes file = kxtest::GifWrite(spec);
    uint64_t saved = KXgifmaxframepixels;
    // The cap counts whole canvases, not the 1 x 1 images: ten frames of 6 pixels need 60. A limit
    // of 54 fails and exactly 60 passes, so the limit is inclusive.
    KXgifmaxframepixels = 6 * 9;
    Decoded decoded;
    // EXPECT rather than ASSERT, because an early return would leave the changed limit in place
    // for later tests.
    EXPECT_FALSE(Decode(file, &decoded));
    KXgifmaxframepixels = 6 * 10;
    EXPECT_TRUE(Decode(file, &decoded));
    KXgifmaxframepixels = saved;
}

// The byte count reported by the writer must equal what reached the stream, and this is checked
// even when the write fails.
bool EngineWrite(KXIndexedBitmap *indexed, kxtest::GifRead *read)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    uint32_t written = 0;
    bool ok = KXGifWriteIndexed(indexed, stream, &written);
    Bytes out = kxtest::TakeWritten(&stream);
    EXPECT_EQ(written, out.size());
    return ok && kxtest::GifDecode(out, read);
}

TEST(GifWriteTest, MapSizeAndTransparentEntry)
{
    KXIndexedBitmap *indexed;
    ASSERT_TRUE(KXIndexedBitmapCreate(3, 2, &indexed));
    const uint32_t words[3] = {0xFF102030, 0xFF405060, 0xFF708090};
    for (int i = 0; i < 3; i++)
        indexed->colors[i] = KXColorFromPixel(words[i]);
    indexed->color_count = 3;
    const uint8_t pixels[6] = {0, 1, 2, 2, 1, 0};
    std::memcpy(indexed->pixels, pixels, 6);
    kxtest::GifRead read;
    ASSERT_TRUE(EngineWrite(indexed, &read));
    // A GIF map holds a power of two entries, so three colours are padded with a black fourth one,
    // making 12 bytes.
    EXPECT_EQ(read.global_palette, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0, 0, 0}));
    ASSERT_EQ(read.frames.size(), 1u);
    EXPECT_EQ(read.frames[0].indexes, Bytes(pixels, pixels + 6));
    EXPECT_EQ(read.frames[0].transparent, -1);
    indexed->transparent_index = 1;
    kxtest::GifRead transparent;
    ASSERT_TRUE(EngineWrite(indexed, &transparent));
    EXPECT_EQ(transparent.frames[0].transparent, 1);
    // Entry 1 takes bytes 3 to 5 of the map. Once it is the transparent index, its red 0x40 and
    // blue 0x60 are written as 255 in place of the bitmap's own colour.
    EXPECT_EQ(transparent.global_palette[3], 255);
    EXPECT_EQ(transparent.global_palette[5], 255);
    KXIndexedBitmapDestroy(indexed);
}

TEST(GifWriteTest, WriteFailureIsReported)
{
    KXIndexedBitmap *indexed;
    ASSERT_TRUE(KXIndexedBitmapCreate(2, 2, &indexed));
    indexed->color_count = 2;
    Bytes none;
    // A stream opened for reading cannot be written to, which forces the failure that the writer
    // has to return as false.
    KXStream *reader = kxtest::OpenBytes(none);
    uint32_t written = 0;
    EXPECT_FALSE(KXGifWriteIndexed(indexed, reader, &written));
    KXStreamClose(&reader);
    KXIndexedBitmapDestroy(indexed);
}

}  // namespace
