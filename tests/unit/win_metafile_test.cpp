// Pictures stored as Windows metafiles, played through the metafile module
// (built beside the tests), and drawings brought back with their alpha by
// drawing them on black and on white.
#include "platform/windows/win_metafile.h"

#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_image.h"
#include "media/med_bitmap.h"
#include "tests/support/metafile_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef KX_SANITIZE
// An allocation larger than any picture here needs fails instead of
// succeeding untouched, so that a size believed from a header shows.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1:max_allocation_size_mb=512";
}
#endif

namespace {

// ---- drawing on black and on white ----------------------------------------------------------

bool DrawNothing(KXGfxContext *, void *)
{
    return true;
}

bool FillRed(KXGfxContext *canvas, void *)
{
    KXGfxContextSetFillRGBAColor(canvas, 1, 0, 0, 1);
    KXGfxContextAddRectangle(canvas, 0, 0, 4, 3);
    return KXGfxContextFill(canvas);
}

// One premultiplied pixel at (1, 1): grey 100 with alpha 155, which gives
// 100 on black and 200 on white.
bool DrawHalfGrey(KXGfxContext *canvas, void *)
{
    uint32_t pixel = 0x9B646464u;
    KXGfxRaster raster{kKXGfxRasterPremultiplied, 1, 1, 4, &pixel};
    return KXGfxContextDrawRaster(canvas, raster, KXGfxRect{1, 1, 1, 1}, 0);
}

bool Fail(KXGfxContext *, void *)
{
    return false;
}

uint32_t PixelAt(const KXBitmap *bitmap, uint32_t x, uint32_t y)
{
    return reinterpret_cast<const uint32_t *>(bitmap->pixels + size_t(y) * bitmap->stride)[x];
}

TEST(GdiRenderToRasterTest, AlphaComesFromTheTwoDrawings)
{
    struct Case {
        const char *what;
        KXRasterDrawing drawing;
        uint32_t at_origin, at_one;
        bool transparency, partial;
    } cases[] = {
        {"nothing drawn is transparent", DrawNothing, 0, 0, true, false},
        {"an opaque fill stays opaque", FillRed, 0xFFFF0000u, 0xFFFF0000u, false, false},
        {"a pixel drawn apart gets its coverage", DrawHalfGrey, 0, 0x9B646464u, true, true},
    };
    for (const Case &c : cases) {
        KXBitmap *bitmap = nullptr;
        ASSERT_TRUE(KXGdiRenderToRaster(4, 3, c.drawing, nullptr, &bitmap)) << c.what;
        EXPECT_EQ(bitmap->width, 4u);
        EXPECT_EQ(bitmap->height, 3u);
        EXPECT_EQ(PixelAt(bitmap, 0, 0), c.at_origin) << c.what;
        EXPECT_EQ(PixelAt(bitmap, 1, 1), c.at_one) << c.what;
        EXPECT_EQ(PixelAt(bitmap, 3, 2), c.at_origin) << c.what;
        EXPECT_EQ(bitmap->has_transparency != 0, c.transparency) << c.what;
        EXPECT_EQ(bitmap->has_partial_alpha != 0, c.partial) << c.what;
        KXBitmapDestroy(bitmap);
    }
}

TEST(GdiRenderToRasterTest, AFailedDrawingOrSizeGivesNothing)
{
    KXBitmap *bitmap = nullptr;
    EXPECT_FALSE(KXGdiRenderToRaster(4, 3, Fail, nullptr, &bitmap));
    EXPECT_EQ(bitmap, nullptr);
    EXPECT_FALSE(KXGdiRenderToRaster(0, 3, DrawNothing, nullptr, &bitmap));
    EXPECT_FALSE(KXGdiRenderToRaster(100000, 3, DrawNothing, nullptr, &bitmap));
    EXPECT_EQ(bitmap, nullptr);
}

// ---- metafiles ---------------------------------------------------------------------------------

TEST(MetafileTest, WhatThePlayerTakes)
{
    std::vector<uint8_t> placeable = kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0xFF0000, 1440);
    std::vector<uint8_t> noInch = kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 0, 0xFF0000, 1440);
    std::vector<uint8_t> enhanced = kxtest::EnhancedMetafileWrite(100, 50, 0x0000FF);
    std::vector<uint8_t> text(64, 'x');
    struct Case {
        const char *what;
        const std::vector<uint8_t> &bytes;
        size_t size;
        bool playable;
    } cases[] = {
        {"a placeable metafile", placeable, placeable.size(), true},
        {"a placeable header without units per inch", noInch, noInch.size(), false},
        {"a placeable header cut short", placeable, 21, false},
        {"an enhanced metafile", enhanced, enhanced.size(), true},
        {"an enhanced header cut before its signature ends", enhanced, 43, false},
        {"other bytes", text, text.size(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KXMetafileIsPlayable(c.bytes.data(), c.size), c.playable) << c.what;
    EXPECT_FALSE(KXMetafileIsPlayable(nullptr, 100));
}

TEST(MetafileTest, AnEnhancedMetafilesSizeIsItsBounds)
{
    // Bounds are inclusive, as the header has them: 0 to 99 across.
    std::vector<uint8_t> enhanced = kxtest::EnhancedMetafileWrite(100, 50, 0x0000FF);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(KXMetafileEnhancedSize(enhanced.data(), enhanced.size(), &width, &height));
    EXPECT_EQ(width, 99u);
    EXPECT_EQ(height, 49u);
    std::vector<uint8_t> empty = kxtest::EnhancedMetafileWrite(1, 50, 0x0000FF);
    EXPECT_FALSE(KXMetafileEnhancedSize(empty.data(), empty.size(), &width, &height));
    std::vector<uint8_t> huge = kxtest::EnhancedMetafileWrite(100000, 50, 0x0000FF);
    EXPECT_FALSE(KXMetafileEnhancedSize(huge.data(), huge.size(), &width, &height));
    std::vector<uint8_t> placeable = kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0xFF0000, 1440);
    EXPECT_FALSE(KXMetafileEnhancedSize(placeable.data(), placeable.size(), &width, &height));
    // Bytes that start as a placeable metafile are taken for one, whatever
    // follows: with an enhanced header's bounds (0, 0, 100, 50 from byte
    // 8, where the placeable header has no units per inch) and signature
    // they have no enhanced size, as they are not playable.
    std::vector<uint8_t> both = kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 0, 0xFF0000, 1440);
    for (size_t at = 8; at < 24; at++)
        both[at] = 0;
    both[16] = 100;
    both[20] = 50;
    std::memcpy(both.data() + 40, " EMF", 4);
    EXPECT_FALSE(KXMetafileEnhancedSize(both.data(), both.size(), &width, &height));
    EXPECT_FALSE(KXMetafileIsPlayable(both.data(), both.size()));
}

// Plays the bytes over a 40 x 20 canvas of the colour (white unless
// given) from (10, 5) to (30, 15); the pixels.
std::vector<uint32_t> Played(const std::vector<uint8_t> &bytes, bool *drawn, uint32_t canvas = 0xFFFFFFFFu)
{
    std::vector<uint32_t> pixels(40 * 20, canvas);
    KXGfxContext *context = nullptr;
    if (!KXGfxContextCreateWithPixels(40, 20, 160, pixels.data(), true, &context))
        return {};
    *drawn = KXMetafileDraw(context, bytes.data(), bytes.size(), KXRectangleClamped(10, 5, 20, 10));
    KXGfxContextRelease(context);
    return pixels;
}

TEST(MetafileTest, APictureIsPlayedStretchedOverItsPlace)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        uint32_t inside;
    } cases[] = {
        {"a placeable metafile", kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0xFF0000, 1440), 0xFFFF0000u},
        {"a placeable metafile with its box away from the origin",
         kxtest::PlaceableMetafileWrite(100, 200, 1540, 920, 1440, 0x00C000, 1540), 0xFF00C000u},
        {"an enhanced metafile", kxtest::EnhancedMetafileWrite(100, 50, 0x0000FF), 0xFF0000FFu},
    };
    for (const Case &c : cases) {
        bool drawn = false;
        std::vector<uint32_t> pixels = Played(c.bytes, &drawn);
        ASSERT_EQ(pixels.size(), 800u);
        EXPECT_TRUE(drawn) << c.what;
        EXPECT_EQ(pixels[10 * 40 + 20], c.inside) << c.what;
        EXPECT_EQ(pixels[6 * 40 + 11], c.inside) << c.what << ": near the top left corner";
        EXPECT_EQ(pixels[13 * 40 + 28], c.inside) << c.what << ": near the bottom right corner";
        EXPECT_EQ(pixels[2 * 40 + 5], 0xFFFFFFFFu) << c.what << ": outside";
        EXPECT_EQ(pixels[17 * 40 + 35], 0xFFFFFFFFu) << c.what << ": outside";
    }
}

// What the picture leaves alone shows what lies beneath it: the picture is
// played on black and on white to find it.
TEST(MetafileTest, WhatThePictureLeavesAloneStaysTransparent)
{
    bool drawn = false;
    std::vector<uint32_t> pixels =
        Played(kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0x00C000, 720), &drawn, 0xFF808080u);
    ASSERT_EQ(pixels.size(), 800u);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(pixels[10 * 40 + 14], 0xFF00C000u) << "the left half is filled";
    EXPECT_EQ(pixels[10 * 40 + 26], 0xFF808080u) << "the right half shows the canvas";
}

// Sets a little-endian field of the bytes.
void Poke(std::vector<uint8_t> &bytes, size_t at, uint32_t value, int size)
{
    for (int i = 0; i < size; i++)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A header's claims are held to what the metafile holds: a placeable
// metafile whose header claims a record far larger than the file still
// plays, and one whose object count leaves no room for the background's
// objects is refused.
TEST(MetafileTest, AHeadersClaimsAreHeldToTheMetafile)
{
    // The metafile header follows the 22 bytes of the placeable one: its
    // object count at 10 and its largest record (in words) at 12.
    const size_t objects = 22 + 10, largest = 22 + 12;
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
        int size;
        bool drawn;
    } cases[] = {
        {"the largest record claimed at 2^31 words", largest, 0x7FFFFFFFu, 4, true},
        {"the largest record claimed at 2^32 - 1 words", largest, 0xFFFFFFFFu, 4, true},
        {"the largest record claimed smaller than the records", largest, 3, 4, true},
        {"65534 objects", objects, 0xFFFE, 2, false},
        {"65535 objects", objects, 0xFFFF, 2, false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0xFF0000, 1440);
        Poke(bytes, c.at, c.value, c.size);
        bool drawn = !c.drawn;
        std::vector<uint32_t> pixels = Played(bytes, &drawn);
        ASSERT_EQ(pixels.size(), 800u);
        EXPECT_EQ(drawn, c.drawn) << c.what;
        EXPECT_EQ(pixels[10 * 40 + 20], c.drawn ? 0xFFFF0000u : 0xFFFFFFFFu) << c.what;
    }
}

// Pictures the players cannot read safely: a pattern brush whose bitmap
// is 0 pixels wide (the placeable metafile's player divides by it) and an
// enhanced metafile whose comment claims more data than its record holds
// (the enhanced player reads the comment's records past its end).
// Each ends only its own playing: the call answers, nothing is drawn
// outside the picture's place, and the next picture plays.
TEST(MetafileTest, APictureThePlayersCannotReadSafelyEndsOnlyItsPlaying)
{
    std::vector<uint8_t> pattern = kxtest::DeviceIndependentBitmap(
        8, 8, 1, {0x000000, 0xFFFFFF}, [](int32_t x, int32_t y) { return uint32_t((x + y) % 2); });
    Poke(pattern, 4, 0, 4);  // the width
    std::vector<uint16_t> brush = {5, 0};
    for (size_t i = 0; i < pattern.size(); i += 2)
        brush.push_back(uint16_t(pattern[i] | pattern[i + 1] << 8));
    std::vector<uint8_t> zeroBits = kxtest::PlaceableMetafileOf(0, 0, 1000, 600, 1440, 1,
                                                                {
                                                                    {0x020B, {0, 0}},           // SetWindowOrg
                                                                    {0x020C, {600, 1000}},      // SetWindowExt
                                                                    {0x0142, brush},            // DibCreatePatternBrush
                                                                    {0x012D, {0}},              // SelectObject
                                                                    {0x041B, {500, 900, 100, 100}},  // Rectangle
                                                                });
    // A comment of the extended kind: a gigabyte claimed, its identifier,
    // and the header record of the extended kind (28 bytes).
    std::vector<uint8_t> comment;
    for (uint32_t word : {0x40000000u, 0x2B464D45u, 0x00004001u, 28u, 16u, 0xDBC01002u, 0u, 96u, 96u})
        kxtest::AppendLE32(comment, word);
    std::vector<uint8_t> cutPlus = kxtest::EnhancedMetafileOf(100, 50, 1, {{70, comment}});
    for (const std::vector<uint8_t> *bytes : {&zeroBits, &cutPlus}) {
        bool drawn = false;
        std::vector<uint32_t> pixels = Played(*bytes, &drawn);
        ASSERT_EQ(pixels.size(), 800u);
        for (uint32_t y = 0; y < 20; y++)
            for (uint32_t x = 0; x < 40; x++)
                if (x < 10 || x >= 30 || y < 5 || y >= 15) {
                    ASSERT_EQ(pixels[y * 40 + x], 0xFFFFFFFFu) << x << "," << y;
                }
    }
    bool drawn = false;
    std::vector<uint32_t> pixels = Played(kxtest::EnhancedMetafileWrite(100, 50, 0x0000FF), &drawn);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(pixels[10 * 40 + 20], 0xFF0000FFu);
}

TEST(MetafileTest, WhatIsNoPictureDrawsNothing)
{
    std::vector<uint8_t> noInch = kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 0, 0xFF0000, 1440);
    std::vector<uint8_t> garbage(200, 0);
    // An enhanced header whose records are missing.
    std::vector<uint8_t> cut = kxtest::EnhancedMetafileWrite(100, 50, 0x0000FF);
    cut.resize(88);
    for (const std::vector<uint8_t> *bytes : {&noInch, &garbage}) {
        bool drawn = true;
        std::vector<uint32_t> pixels = Played(*bytes, &drawn);
        EXPECT_FALSE(drawn);
        EXPECT_EQ(pixels, std::vector<uint32_t>(800, 0xFFFFFFFFu));
    }
    bool drawn = true;
    std::vector<uint32_t> pixels = Played(cut, &drawn);
    EXPECT_EQ(pixels[10 * 40 + 20], 0xFFFFFFFFu) << "a metafile without records draws no picture";
}

}  // namespace
