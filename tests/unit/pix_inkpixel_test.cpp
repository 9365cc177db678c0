#include "graphics/pixels/pix_inkpixel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Ink numbers as the ink vocabulary numbers them.
KXInkPixelFunction Ink(int ink)
{
    return KXInkPixelFunctions[ink <= 15 ? ink : ink - 2];
}

struct Case {
    int ink;
    uint32_t destination, source, expected;
};

TEST(InkPixel, PublishedCases)
{
    const Case cases[] = {
        {6, 0xFF70B404, 0xFF123456, 0xFF628052},   // srcXor
        {15, 0x80402010, 0x80000000, 0xBF605048},  // set
        {0, 0x80402010, 0xFF0000FF, 0xFF00007F},   // clear
        {5, 0x80402010, 0xFF0000FF, 0xFF40208F},   // noop
        {22, 0xFF112233, 0x80000000, 0xFF112233},  // transparent, translucent black key
        {22, 0xFF112233, 0xFF000000, 0xFF000000},  // transparent, opaque black paints
        {18, 0xFF204060, 0xFF6040A0, 0xFF404080},  // blend
        {19, 0xFFC08040, 0xFF80FF10, 0xFFFFFF50},  // addpin
        {38, 0xFFC08040, 0xFF80FF10, 0xFFFFFF50},  // blendPlus
        {20, 0xFFC08040, 0xFF80FF10, 0xFF407F50},  // addOver
        {21, 0xFF646464, 0xFF323232, 0xFF000000},  // subPin
        {24, 0xFF646464, 0xFF323232, 0xFFCECECE},  // subOver
        {31, 0x80000000, 0xFF00FF00, 0x80008000},  // blendSrcIn
        {26, 0x12345678, 0x9ABCDEF0, 0x00000000},  // blendClear
        {39, 0xFF808080, 0xFF808080, 0xFF404040},  // blendMultiply
        {40, 0xFF808080, 0xFF808080, 0xFFC0C0C0},  // blendScreen
        {41, 0xFF404040, 0xFFC0C0C0, 0xFF606060},  // blendOverlay
        {46, 0xFF808080, 0xFFC0C0C0, 0xFFC0C0C0},  // blendHardLight
        {49, 0xFF808080, 0xFFC0C0C0, 0xFF7F7F7F},  // blendExclusion
        {44, 0xFF404040, 0xFF808080, 0xFF818181},  // blendDodge
        {45, 0xFFC0C0C0, 0xFF808080, 0xFF818181},  // blendBurn
        {48, 0xFF204060, 0xFF6040A0, 0xFF400040},  // blendDifference
        {47, 0xFF808080, 0xFF404040, 0xFFA0A0A0},  // blendSoftLight, dark source
        {47, 0xFF808080, 0xFFC0C0C0, 0xFF9A9A9A},  // blendSoftLight, light source
        {27, 0xFF808080, 0x40102030, 0x40102030},  // blendSrc
        {28, 0xFF808080, 0x40102030, 0xFF808080},  // blendDst
    };
    for (const Case &c : cases)
        EXPECT_EQ(Ink(c.ink)(c.destination, c.source), c.expected)
            << "ink " << c.ink << std::hex << " D " << c.destination << " S " << c.source;
}

TEST(InkPixel, SourceOver)
{
    EXPECT_EQ(KXInkPixelSrcOver(0xFF102030, 0xFFABCDEF), 0xFFABCDEFu);
    EXPECT_EQ(KXInkPixelSrcOver(0x80102030, 0), 0x80102030u);
    // Source alpha 100: a destination channel of 200 scales to 122.
    EXPECT_EQ(KXInkPixelSrcOver(0xFFC80000, 0x64000000), 0x64000000u + 0x9B7A0000u);
    EXPECT_EQ(KXInkPixelFunctions[3], KXInkPixelSrcOver);
    EXPECT_EQ(KXInkPixelFunctions[27], KXInkPixelSrcOver);
}

// The Porter-Duff inks against their formulas on every channel, computed
// here with plain rounding of the exact quotient.
TEST(InkPixel, PorterDuffAgainstFormulas)
{
    auto r = [](int x) { return int(std::floor(x / 255.0 + 0.5)); };
    const uint32_t samples[] = {0x00000000, 0xFF000000, 0xFFFFFFFF, 0x80402010, 0x40302010, 0xC0A08060, 0x10101010};
    for (uint32_t d : samples) {
        for (uint32_t s : samples) {
            int sa = s >> 24, da = d >> 24;
            uint32_t srcover = 0, dstover = 0, srcin = 0, dstout = 0, atop = 0, xr = 0;
            for (int shift = 0; shift <= 24; shift += 8) {
                int sx = (s >> shift) & 0xFF, dx = (d >> shift) & 0xFF;
                srcover |= uint32_t(sx + r(dx * (255 - sa))) << shift;
                dstover |= uint32_t(dx + r(sx * (255 - da))) << shift;
                srcin |= uint32_t(r(sx * da)) << shift;
                dstout |= uint32_t(r(dx * (255 - sa))) << shift;
                atop |= uint32_t(r(sx * da + dx * (255 - sa))) << shift;
                xr |= uint32_t(r(sx * (255 - da) + dx * (255 - sa))) << shift;
            }
            EXPECT_EQ(Ink(29)(d, s), srcover);
            EXPECT_EQ(Ink(30)(d, s), dstover);
            EXPECT_EQ(Ink(31)(d, s), srcin);
            EXPECT_EQ(Ink(34)(d, s), dstout);
            EXPECT_EQ(Ink(35)(d, s), atop);
            EXPECT_EQ(Ink(37)(d, s), xr);
        }
    }
}

// Every alpha and every channel value, a channel above its alpha too: each
// channel is c * 255 / a truncated (written into its byte without a mask),
// the alpha byte 0; alpha 255 keeps the pixel and alpha 0 gives 0.
TEST(InkPixel, UnpremultiplyEveryAlphaAndChannel)
{
    for (uint32_t a = 0; a < 256; a++) {
        for (uint32_t c = 0; c < 256; c++) {
            uint32_t p = a << 24 | c << 16 | (255 - c) << 8 | c / 2;
            uint32_t want = a == 255 ? p
                            : a == 0 ? 0
                                     : (c * 255 / a) << 16 | ((255 - c) * 255 / a) << 8 | (c / 2) * 255 / a;
            ASSERT_EQ(KXColorUnpremultiply(p), want) << "alpha " << a << " channel " << c;
        }
    }
}

// The reciprocals the vector loops unpremultiply with give, in two parts
// that each fit 16 bits, exactly the channels the scalar form gives, for
// every alpha and every channel up to it.
TEST(InkPixel, UnpremultiplyReciprocalsMatchTheScalarFormOnEveryChannel)
{
    EXPECT_EQ(KXunpremultiplyreciprocals[0], 0u);
    for (uint32_t a = 1; a < 256; a++) {
        uint32_t entry = KXunpremultiplyreciprocals[a], whole = entry >> 16, fraction = entry & 0xFFFF;
        for (uint32_t c = 0; c <= a; c++) {
            ASSERT_LE(c * whole, 0xFFFFu) << "alpha " << a << " channel " << c;
            uint32_t got = c * whole + ((c * fraction) >> 16);
            uint32_t want = KXColorUnpremultiply(a << 24 | c << 8) >> 8 & 0xFF;
            ASSERT_EQ(got, want) << "alpha " << a << " channel " << c;
        }
    }
}

TEST(InkPixel, SquareRootTable)
{
    EXPECT_EQ(KXsqrttable[0], 0);
    EXPECT_EQ(KXsqrttable[1023], 65504);
    EXPECT_EQ(KXSqrt16(0), 0u);
    EXPECT_EQ(KXSqrt16(16), 4u);
    // 65025 >> 6 = 1016: round(sqrt(1016) * 2048) = 65279, >> 8 = 254.
    EXPECT_EQ(KXSqrt16(65025), 254u);
    EXPECT_EQ(KXSqrt16(10000), 100u);
}

TEST(InkPixel, TransparentSourceOrDestinationShortCuts)
{
    // Boolean inks: a transparent source leaves D, a transparent destination
    // takes S.
    for (int ink : {1, 6, 15, 19, 25}) {
        EXPECT_EQ(Ink(ink)(0x80402010, 0), 0x80402010u);
        EXPECT_EQ(Ink(ink)(0, 0x80402010), 0x80402010u);
    }
}

} // namespace
