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

#include <cstdio>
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

// ---- playing what shows, once ------------------------------------------------------------

// The resident memory's peak since it was last reset (the current
// resident memory then), in kilobytes; -1 when it cannot be read.
long PeakResidentKilobytes()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return -1;
    char line[256];
    long peak = -1;
    while (peak < 0 && std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmHWM: %ld kB", &peak) != 1)
            peak = -1;
    std::fclose(status);
    return peak;
}

bool ResetPeakResident()
{
    FILE *refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr)
        return false;
    bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

// A small picture placed far larger than the window that shows it (8000
// pixels a side, from -4000, over a canvas of 400 x 300) is played only
// where it shows: the memory it takes is that of the canvas, not of its
// whole place, and what shows is the right part of it. The picture is red
// over the left 4200/8000 of its box, so its edge falls at x = 200.
TEST(MetafileTest, OnlyThePartThatShowsIsPlayed)
{
    std::vector<uint8_t> bytes = kxtest::PlaceableMetafileWrite(0, 0, 8000, 8000, 1440, 0xFF0000, 4200);
    std::vector<uint32_t> pixels(400 * 300, 0xFFFFFFFFu);
    KXGfxContext *context = nullptr;
    ASSERT_TRUE(KXGfxContextCreateWithPixels(400, 300, 1600, pixels.data(), true, &context));
    ASSERT_TRUE(ResetPeakResident());
    long before = PeakResidentKilobytes();
    ASSERT_GT(before, 0);
    EXPECT_TRUE(KXMetafileDraw(context, bytes.data(), bytes.size(), KXRectangleClamped(-4000, -4000, 8000, 8000)));
    long grown = PeakResidentKilobytes() - before;
    KXGfxContextRelease(context);
    EXPECT_LT(grown, 32 * 1024) << "kilobytes taken by playing the picture";
    for (uint32_t y : {0u, 150u, 299u}) {
        EXPECT_EQ(pixels[y * 400 + 0], 0xFFFF0000u) << y;
        EXPECT_EQ(pixels[y * 400 + 195], 0xFFFF0000u) << y;
        EXPECT_EQ(pixels[y * 400 + 205], 0xFFFFFFFFu) << y;
        EXPECT_EQ(pixels[y * 400 + 399], 0xFFFFFFFFu) << y;
    }
}

// Draws the bytes over a 40 x 20 white canvas at the destination, within
// the clip when it is given; the pixels.
std::vector<uint32_t> DrawnWithin(const std::vector<uint8_t> &bytes, const KXRectangle &destination,
                                  const KXGfxRect *clip, bool *drawn)
{
    std::vector<uint32_t> pixels(40 * 20, 0xFFFFFFFFu);
    KXGfxContext *context = nullptr;
    if (!KXGfxContextCreateWithPixels(40, 20, 160, pixels.data(), true, &context))
        return {};
    if (clip != nullptr)
        KXGfxContextClipToRect(context, clip->x, clip->y, clip->width, clip->height);
    *drawn = KXMetafileDraw(context, bytes.data(), bytes.size(), destination);
    KXGfxContextRelease(context);
    return pixels;
}

// What was played is drawn again without playing the picture again while
// the picture and its size stay the same (a part of what was drawn, within
// a smaller clip, too); a new size or a new picture is played, and the
// picture at each size is kept; a picture that could not be played is not
// tried again.
TEST(MetafileTest, APictureDrawnAgainIsNotPlayedAgain)
{
    std::vector<uint8_t> picture = kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0x123456, 1440);
    std::vector<uint8_t> other = kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0x654321, 1440);
    // A metafile whose header the engine takes but whose records the
    // player refuses: its size in words claims less than its header.
    std::vector<uint8_t> refused = kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0x00FF00, 1440);
    Poke(refused, 22 + 2, 0, 2);
    const KXRectangle place = KXRectangleClamped(10, 5, 20, 10);
    const KXGfxRect inside{12, 6, 10, 6};
    struct Step {
        const char *what;
        const std::vector<uint8_t> *bytes;
        KXRectangle destination;
        const KXGfxRect *clip;
        uint64_t plays;  // how many more playings than before the first step
        bool drawn;
        uint32_t at_20_10;
    } steps[] = {
        {"the first drawing", &picture, place, nullptr, 1, true, 0xFF123456u},
        {"the same again", &picture, place, nullptr, 1, true, 0xFF123456u},
        {"a part of it", &picture, place, &inside, 1, true, 0xFF123456u},
        {"another size", &picture, KXRectangleClamped(10, 5, 24, 12), nullptr, 2, true, 0xFF123456u},
        {"the first size again", &picture, place, nullptr, 2, true, 0xFF123456u},
        {"another picture", &other, place, nullptr, 3, true, 0xFF654321u},
        {"a picture the player refuses", &refused, place, nullptr, 4, false, 0xFFFFFFFFu},
        {"the refused picture again", &refused, place, nullptr, 4, false, 0xFFFFFFFFu},
        {"the refused picture at another size", &refused, KXRectangleClamped(10, 5, 24, 12), nullptr, 4, false,
         0xFFFFFFFFu},
    };
    uint64_t start = KXMetafilePlayCount();
    for (const Step &step : steps) {
        bool drawn = !step.drawn;
        std::vector<uint32_t> pixels = DrawnWithin(*step.bytes, step.destination, step.clip, &drawn);
        ASSERT_EQ(pixels.size(), 800u);
        EXPECT_EQ(drawn, step.drawn) << step.what;
        EXPECT_EQ(KXMetafilePlayCount() - start, step.plays) << step.what;
        EXPECT_EQ(pixels[10 * 40 + 20], step.at_20_10) << step.what;
        EXPECT_EQ(pixels[2 * 40 + 2], 0xFFFFFFFFu) << step.what << ": outside";
    }
}

// ---- shapes filled with the brush ----------------------------------------------------------

// Every record that fills with the brush fills its own outline, with a pen
// or without: the inside is red where the shape is, the canvas shows where
// it is not, and with a pen its outline is black.
TEST(MetafileTest, ShapesAreFilledWithTheBrush)
{
    struct Point {
        uint32_t x, y;
    };
    struct Case {
        const char *what;
        kxtest::WindowsMetafileRecord shape;
        std::vector<Point> filled, left;  // inside the shape; inside its box, outside the shape
        Point outline;                    // on the outline
    } cases[] = {
        {"a rectangle", {0x041B, {80, 80, 20, 20}}, {{50, 50}, {23, 77}}, {{10, 10}}, {20, 50}},
        {"a polygon", {0x0324, {3, 20, 20, 80, 20, 20, 80}}, {{30, 30}, {25, 70}}, {{70, 70}}, {50, 20}},
        {"an ellipse", {0x0418, {80, 80, 20, 20}}, {{50, 50}, {23, 50}, {50, 77}}, {{23, 23}, {77, 77}}, {20, 50}},
        // Three quarters, counterclockwise from the left through the
        // bottom to the top: the pie leaves out the upper left quarter,
        // the chord only what lies beyond the line from its top to its
        // left.
        {"a pie", {0x081A, {0, 50, 50, 0, 80, 80, 20, 20}}, {{50, 70}, {70, 45}, {35, 55}}, {{42, 42}, {30, 35}},
         {80, 50}},
        {"a chord", {0x0830, {0, 50, 50, 0, 80, 80, 20, 20}}, {{50, 70}, {70, 45}, {42, 42}}, {{30, 35}},
         {80, 50}},
        // Corners of 40 units.
        {"a rounded rectangle", {0x061C, {40, 40, 80, 80, 20, 20}}, {{50, 50}, {23, 50}, {50, 23}}, {{22, 22}, {78, 78}},
         {20, 50}},
        // A square with a square hole, filled alternately.
        {"a polypolygon",
         {0x0538, {2, 4, 4, 20, 20, 80, 20, 80, 80, 20, 80, 40, 40, 60, 40, 60, 60, 40, 60}},
         {{30, 30}, {70, 70}},
         {{50, 50}},
         {20, 50}},
    };
    const uint32_t canvas = 0xFF00FF00u;
    for (const Case &c : cases)
        for (bool pen : {false, true}) {
            std::string what = std::string(c.what) + (pen ? " with a pen" : " with no pen");
            std::vector<uint32_t> pixels(100 * 100, canvas);
            KXGfxContext *context = nullptr;
            ASSERT_TRUE(KXGfxContextCreateWithPixels(100, 100, 400, pixels.data(), true, &context));
            std::vector<uint8_t> bytes = kxtest::PlaceableShapeWrite(c.shape, pen);
            EXPECT_TRUE(KXMetafileDraw(context, bytes.data(), bytes.size(), KXRectangleClamped(0, 0, 100, 100)))
                << what;
            KXGfxContextRelease(context);
            for (const Point &p : c.filled)
                EXPECT_EQ(pixels[p.y * 100 + p.x], 0xFFFF0000u) << what << " at " << p.x << "," << p.y;
            for (const Point &p : c.left)
                EXPECT_EQ(pixels[p.y * 100 + p.x], canvas) << what << " at " << p.x << "," << p.y;
            // The outline lies within a pixel of where the record puts it.
            bool black = false;
            for (uint32_t y = c.outline.y - 1; y <= c.outline.y + 1; y++)
                for (uint32_t x = c.outline.x - 1; x <= c.outline.x + 1; x++)
                    black = black || pixels[y * 100 + x] == 0xFF000000u;
            EXPECT_EQ(black, pen) << what << ": the outline at " << c.outline.x << "," << c.outline.y;
        }
}

}  // namespace
