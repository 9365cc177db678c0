#include "graphics/pixels/pix_inkcombine.h"
#include "graphics/pixels/pix_inkpixel.h"

#include <gtest/gtest.h>
#include "tests/support/ink_reference.h"
#include "tests/support/ink_vector_width.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

namespace {

using namespace inkref;

// ---- inputs ---------------------------------------------------------------------

uint32_t RandomPremultiplied(std::mt19937 &random)
{
    int a;
    switch (random() % 4) {
    case 0: a = 255; break;
    case 1: a = int(random() % 3) == 0 ? 0 : 1 + int(random() % 3); break;
    default: a = int(random() % 256); break;
    }
    int c[4] = {0, 0, 0, a};
    for (int i = 0; i < 3; i++)
        c[i] = a == 0 ? 0 : int(random() % (a + 1));
    return Pack(c);
}

int PixelFunctionIndex(int ink) { return ink <= 15 ? ink : ink - 2; }

// ---- per-pixel functions -------------------------------------------------------------

TEST(InkCombine, PixelFunctionsAgainstFormulas)
{
    std::mt19937 random(19);
    std::vector<std::pair<uint32_t, uint32_t>> pairs = {
        {0xFF70B404, 0xFF123456}, {0x80402010, 0x80000000}, {0x80402010, 0xFF0000FF}, {0, 0}, {0xFFFFFFFF, 0},
        {0, 0xFFFFFFFF},          {0xFF000000, 0xFF000000}, {0x01010101, 0xFE808080}, {0xFF808080, 0xFFC0C0C0},
    };
    for (int i = 0; i < 4000; i++)
        pairs.push_back({RandomPremultiplied(random), RandomPremultiplied(random)});
    for (int ink = 0; ink < kKXInkCount; ink++) {
        if (ink == 16 || ink == 17)
            continue;
        int failures = 0;
        for (auto &p : pairs) {
            uint32_t got = KXInkPixelFunctions[PixelFunctionIndex(ink)](p.first, p.second);
            uint32_t want = Reference(ink, p.first, p.second);
            if (got != want && failures++ < 3)
                ADD_FAILURE() << KXInkNames[ink] << std::hex << " D " << p.first << " S " << p.second << " got "
                              << got << " want " << want;
        }
    }
}

// ---- both banks over rectangles ------------------------------------------------------

struct Rect {
    uint32_t width, height;
    std::vector<uint32_t> destination, source;
};

Rect RandomRect(std::mt19937 &random, bool opaque_destination)
{
    Rect r;
    r.width = 7;
    r.height = 5;
    for (uint32_t i = 0; i < r.width * r.height; i++) {
        uint32_t d = RandomPremultiplied(random);
        if (opaque_destination)
            d |= 0xFF000000u;  // any colour is premultiplied under alpha 255
        r.destination.push_back(d);
        r.source.push_back(RandomPremultiplied(random));
    }
    return r;
}

void CheckBank(int bank)
{
    std::mt19937 random(bank * 1000 + 7);
    const int opacities[] = {255, 0, 1, 128, 254, 77, 200};
    for (int ink = 0; ink < kKXInkCount; ink++) {
        int failures = 0;
        for (int round = 0; round < 40; round++) {
            Rect r = RandomRect(random, bank == 2);
            int op = opacities[round % 7];
            std::vector<uint32_t> out = r.destination;
            KXInkCombiners[(bank - 1) * kKXInkCount + ink](out.data(), int32_t(r.width * 4), r.source.data(),
                                                          int32_t(r.width * 4), r.width, r.height, uint32_t(op));
            for (size_t i = 0; i < out.size(); i++) {
                uint32_t d = r.destination[i], s = r.source[i];
                uint32_t want = bank == 1 ? ReferenceBank1(ink, d, s, op) : ReferenceBank2(ink, d, s, op);
                if (out[i] != want && failures++ < 3)
                    ADD_FAILURE() << "bank " << bank << " " << KXInkNames[ink] << " op " << op << std::hex << " D "
                                  << d << " S " << s << " got " << out[i] << " want " << want;
            }
        }
    }
}

TEST(InkCombine, BankOneAgainstFormulas) { CheckBank(1); }
TEST(InkCombine, BankTwoAgainstFormulasOnOpaqueDestinations) { CheckBank(2); }

// Source over with sources whose channels exceed their alpha (no
// premultiplied colour), over rectangles of one pixel and of a few rows, at
// full opacity and below: every channel stops at 255 rather than carrying
// into the next one.
TEST(InkCombine, SourceOverSaturatesAChannelAboveItsAlpha)
{
    std::mt19937 random(29);
    const uint32_t sizes[][2] = {{1, 1}, {7, 5}, {64, 4}};
    for (int entry : {3, 29, 53, 79}) {
        for (const auto &size : sizes) {
            for (int op : {255, 128}) {
                uint32_t n = size[0] * size[1];
                std::vector<uint32_t> destination(n), source(n);
                for (uint32_t i = 0; i < n; i++) {
                    destination[i] = 0xFF000000u | (random() & 0xFFFFFF);
                    source[i] = uint32_t(random() % 64) << 24 | (random() & 0xFFFFFF) | 0x00C0C0C0u;
                }
                std::vector<uint32_t> out = destination;
                KXInkCombiners[entry](out.data(), int32_t(size[0] * 4), source.data(), int32_t(size[0] * 4), size[0],
                                      size[1], uint32_t(op));
                for (uint32_t i = 0; i < n; i++)
                    ASSERT_EQ(out[i], ReferenceBank1(29, destination[i], source[i], op))
                        << "entry " << entry << " " << size[0] << "x" << size[1] << " op " << op << std::hex << " D "
                        << destination[i] << " S " << source[i];
            }
        }
    }
}

// Rows wide enough for the loops that take several pixels at once, with
// odd widths so that the tail pixels are taken one by one, over many random
// premultiplied pixels (opaque, transparent, faint and partial alpha, in
// both pixels, and with wholly opaque destinations and sources): every
// combiner of both banks matches the formula.
TEST(InkCombine, WideRowsAgainstFormulas)
{
    std::mt19937 random(31);
    const uint32_t width = 67, height = 9;
    for (int entry = 0; entry < 2 * kKXInkCount; entry++) {
        int ink = entry % kKXInkCount, failures = 0;
        for (int round = 0; round < 9; round++) {
            int op = round % 3 == 0 ? 255 : round % 3 == 1 ? 128 : 1;
            bool opaque = entry >= kKXInkCount || round >= 3, opaque_source = round >= 6;
            std::vector<uint32_t> destination(width * height), source(width * height);
            for (uint32_t i = 0; i < width * height; i++) {
                destination[i] = RandomPremultiplied(random) | (opaque ? 0xFF000000u : 0);
                source[i] = RandomPremultiplied(random) | (opaque_source ? 0xFF000000u : 0);
            }
            std::vector<uint32_t> out = destination;
            KXInkCombiners[entry](out.data(), int32_t(width * 4), source.data(), int32_t(width * 4), width, height,
                                  uint32_t(op));
            for (uint32_t i = 0; i < out.size(); i++) {
                uint32_t d = destination[i], s = source[i];
                uint32_t want = entry < kKXInkCount ? ReferenceBank1(ink, d, s, op) : ReferenceBank2(ink, d, s, op);
                if (out[i] != want && failures++ < 3)
                    ADD_FAILURE() << "entry " << entry << " " << KXInkNames[ink] << " op " << op << std::hex
                                  << " D " << d << " S " << s << " got " << out[i] << " want " << want;
            }
        }
    }
}

// Every premultiplied source channel under every alpha, in wide rows over
// opaque destinations: the inks that show the unpremultiplied source most
// plainly match the formula on each.
TEST(InkCombine, BooleanInksOnEveryPremultipliedSourceChannel)
{
    std::vector<uint32_t> source, destination;
    for (int a = 0; a < 256; a++)
        for (int c = 0; c <= a; c++) {
            int channels[4] = {c, a - c, c / 2, a};
            source.push_back(Pack(channels));
            destination.push_back(0xFF000000u | uint32_t(c * 0x010305));
        }
    const uint32_t width = 64, height = uint32_t(source.size() / width);
    for (int entry : {12, 7, 18, 50 + 12, 50 + 7, 50 + 24}) {
        int ink = entry % kKXInkCount, failures = 0;
        std::vector<uint32_t> out = destination;
        KXInkCombiners[entry](out.data(), int32_t(width * 4), source.data(), int32_t(width * 4), width, height, 255);
        for (uint32_t i = 0; i < width * height; i++) {
            uint32_t d = destination[i], s = source[i];
            uint32_t want = entry < kKXInkCount ? ReferenceBank1(ink, d, s, 255) : ReferenceBank2(ink, d, s, 255);
            if (out[i] != want && failures++ < 3)
                ADD_FAILURE() << "entry " << entry << " " << KXInkNames[ink] << std::hex << " D " << d << " S " << s
                              << " got " << out[i] << " want " << want;
        }
    }
}

// On any words, premultiplied or not, a wide row stores what the same
// combiner stores one pixel at a time.
TEST(InkCombine, WideRowsMatchSinglePixelsOnAnyWords)
{
    std::mt19937 random(37);
    const uint32_t width = 35, height = 64;
    for (int entry = 0; entry < 2 * kKXInkCount; entry++) {
        for (int op : {255, 200}) {
            std::vector<uint32_t> destination(width * height), source(width * height);
            for (uint32_t i = 0; i < width * height; i++) {
                destination[i] = uint32_t(random()) | (entry >= kKXInkCount ? 0xFF000000u : 0);
                source[i] = uint32_t(random());
            }
            std::vector<uint32_t> wide = destination, single = destination;
            KXInkCombiners[entry](wide.data(), int32_t(width * 4), source.data(), int32_t(width * 4), width, height,
                                  uint32_t(op));
            for (uint32_t i = 0; i < single.size(); i++)
                KXInkCombiners[entry](&single[i], 4, &source[i], 4, 1, 1, uint32_t(op));
            EXPECT_EQ(wide, single) << "entry " << entry << " " << KXInkNames[entry % kKXInkCount] << " op " << op;
        }
    }
}

uint32_t CombineOne(int entry, uint32_t d, uint32_t s, uint32_t op)
{
    KXInkCombiners[entry](&d, 4, &s, 4, 1, 1, op);
    return d;
}

TEST(InkCombine, PublishedCases)
{
    EXPECT_EQ(CombineOne(6, 0xFF70B404, 0xFF123456, 255), 0xFF628052u);
    EXPECT_EQ(CombineOne(56, 0xFF70B404, 0xFF123456, 255), 0xFF628052u);
    EXPECT_EQ(CombineOne(6, 0xFF70B404, 0xFF123456, 128), 0xFF699A2Bu);
    EXPECT_EQ(CombineOne(56, 0xFF70B404, 0xFF123456, 128), 0xFF699A2Bu);
    EXPECT_EQ(CombineOne(50, 0xFF402010, 0x80000080, 255), 0xFF201008u);      // bank-2 clear
    EXPECT_EQ(CombineOne(55, 0xFF402010, 0x80FF00FF, 255), 0xFF402010u);      // bank-2 noop
    EXPECT_EQ(CombineOne(66, 0xFFF0F0F0, 0xFF3C3C3C, 255), 0xFF0C0C0Cu);      // bank-2 srcBic
    EXPECT_EQ(CombineOne(3, 0xFF000000, 0xFFFFFFFF, 128), 0xFF808080u);       // source over
    EXPECT_EQ(CombineOne(53, 0xFF000000, 0xFFFFFFFF, 128), 0xFF808080u);
    EXPECT_EQ(CombineOne(3, 0x80402010, 0, 200), 0x80402010u);
    EXPECT_EQ(CombineOne(26, 0x12345678, 0x9ABCDEF0, 255), 0u);
    EXPECT_EQ(CombineOne(91, 0xFF404040, 0xFFC0C0C0, 255), 0xFF606060u);      // bank-2 overlay
}

TEST(InkCombine, TablesShareCombinersWhereInksAgree)
{
    EXPECT_EQ(KXInkCombiners[16], KXInkCombiners[2]);
    EXPECT_EQ(KXInkCombiners[17], KXInkCombiners[1]);
    EXPECT_EQ(KXInkCombiners[66], KXInkCombiners[52]);
    EXPECT_EQ(KXInkCombiners[67], KXInkCombiners[51]);
    EXPECT_EQ(KXInkCombiners[3], &KXCombineSrcOver);
    EXPECT_EQ(KXInkCombiners[29], &KXCombineSrcOver);
    EXPECT_EQ(KXInkCombiners[50 + 30], &KXCombineBlendDst);
    EXPECT_EQ(KXInkCombiners[50 + 31], &KXCombineBlendSrc);
    EXPECT_EQ(KXInkCombiners[50 + 33], &KXCombineBlendClear);
    EXPECT_EQ(KXInkCombiners[50 + 36], &KXCombineBlendDstIn);
    EXPECT_EQ(KXInkCombiners[50 + 37], &KXCombineBlendDstOut);
    EXPECT_STREQ(KXInkNames[0], "clear");
    EXPECT_STREQ(KXInkNames[19], "addpin");
    EXPECT_STREQ(KXInkNames[25], "adMin");
    EXPECT_STREQ(KXInkNames[49], "blendExclusion");
}

// An ink keeps an opaque destination under a transparent source exactly
// where the combiner for opaque destinations leaves every pixel as it was,
// at full and part opacity.
TEST(InkCombine, InksThatKeepTheDestinationUnderATransparentSource)
{
    const uint32_t under[] = {0xFF000000u, 0xFFFFFFFFu, 0xFF123456u, 0xFF80FF01u, 0xFFC02040u};
    const uint32_t clear[5] = {};
    for (uint32_t ink = 0; ink < kKXInkCount; ink++) {
        bool keeps = true;
        for (uint32_t opacity : {255u, 128u}) {
            uint32_t d[5];
            std::copy(std::begin(under), std::end(under), d);
            KXInkCombiners[kKXInkCount + ink](d, sizeof d, clear, sizeof clear, 5, 1, opacity);
            keeps = keeps && std::equal(std::begin(d), std::end(d), std::begin(under));
        }
        EXPECT_EQ(KXInkKeepsUnderTransparent(ink), keeps) << KXInkNames[ink];
    }
}

TEST(InkCombine, StraightAlphaSourceOver)
{
    uint32_t d = 0xFF000000, s = 0x80FFFFFF;
    KXCombineSrcOverUnpremultiplied(&d, 4, &s, 4, 1, 1, 255);
    EXPECT_EQ(d, 0xFF808080u);
    d = 0xFF102030;
    s = 0x00FFFFFF;
    KXCombineSrcOverUnpremultiplied(&d, 4, &s, 4, 1, 1, 255);
    EXPECT_EQ(d, 0xFF102030u);
    // At opacity 128 the straight alpha 255 becomes 128.
    d = 0xFF000000;
    s = 0xFFFFFFFF;
    KXCombineSrcOverUnpremultiplied(&d, 4, &s, 4, 1, 1, 128);
    EXPECT_EQ(d, 0xFF808080u);
}

TEST(InkCombine, OpaqueCopy)
{
    uint32_t d = 0x11223344, s = 0x00123456;
    KXCombineCopyOpaque(&d, 4, &s, 4, 1, 1, 255);
    EXPECT_EQ(d, 0xFF123456u);
    d = 0xFF000000;
    s = 0x00FFFFFF;
    KXCombineCopyOpaque(&d, 4, &s, 4, 1, 1, 128);
    EXPECT_EQ(d, 0xFF808080u);
}

TEST(InkCombine, EmptyRectanglesZeroOpacityAndStrides)
{
    std::mt19937 random(5);
    for (int entry = 0; entry < 2 * kKXInkCount; entry++) {
        Rect r = RandomRect(random, true);
        std::vector<uint32_t> out = r.destination;
        KXInkCombiners[entry](out.data(), 28, r.source.data(), 28, r.width, r.height, 0);
        KXInkCombiners[entry](out.data(), 28, r.source.data(), 28, 0, r.height, 255);
        KXInkCombiners[entry](out.data(), 28, r.source.data(), 28, r.width, 0, 255);
        EXPECT_EQ(out, r.destination) << "entry " << entry;
        // Only the low 8 bits of the opacity count: 256 is opacity 0.
        KXInkCombiners[entry](out.data(), 28, r.source.data(), 28, r.width, r.height, 256);
        EXPECT_EQ(out, r.destination) << "entry " << entry;
        // A stride of 4 * width + 1 advances like 4 * width.
        std::vector<uint32_t> a = r.destination, b = r.destination;
        KXInkCombiners[entry](a.data(), 28, r.source.data(), 28, r.width, r.height, 190);
        KXInkCombiners[entry](b.data(), 29, r.source.data(), 31, r.width, r.height, 190);
        EXPECT_EQ(a, b) << "entry " << entry;
    }
}

// Only the rectangle is touched: pixels outside it in a wider buffer stay.
TEST(InkCombine, SubRectangleLeavesTheRestAlone)
{
    std::vector<uint32_t> destination(10 * 4, 0xFF336699u), source(10 * 4, 0xFFFFFFFFu);
    KXInkCombiners[6](destination.data() + 10 + 2, 40, source.data(), 40, 3, 2, 255);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 10; x++) {
            bool inside = y >= 1 && y < 3 && x >= 2 && x < 5;
            EXPECT_EQ(destination[y * 10 + x], inside ? 0xFFCC9966u : 0xFF336699u) << x << "," << y;
        }
}

// ---- every vector loop against the pixel-by-pixel loop ------------------------------

// A destination and a source buffer of rows `stride` pixels apart, of
// which a rectangle `width` wide starting `offset` pixels into each row is
// combined.
struct Buffers {
    uint32_t width, height, stride, offset;
    std::vector<uint32_t> destination, source;
};

// The destination after the entry's combiner ran at a vector width.
std::vector<uint32_t> CombineAt(uint32_t vector_width, bool extended, int entry, const Buffers &b, uint32_t opacity)
{
    VectorWidth scope(vector_width, extended);
    std::vector<uint32_t> out = b.destination;
    KXInkCombiners[entry](out.data() + b.offset, int32_t(b.stride * 4), b.source.data() + b.offset,
                          int32_t(b.stride * 4), b.width, b.height, opacity);
    return out;
}

// Compares every wider loop of the entry with the pixel-by-pixel loop over
// the buffers, pixels outside the rectangle included.
void ExpectWidthsAgree(int entry, const Buffers &b, uint32_t opacity, const char *what)
{
    std::vector<uint32_t> oracle = CombineAt(1, false, entry, b, opacity);
    const struct {
        uint32_t width;
        bool extended;
    } loops[] = {{4, false}, {8, false}, {8, true}};
    for (const auto &loop : loops) {
        if (!VectorWidth::Granted(loop.width, loop.extended))
            continue;
        std::vector<uint32_t> got = CombineAt(loop.width, loop.extended, entry, b, opacity);
        for (size_t i = 0; i < got.size(); i++)
            if (got[i] != oracle[i]) {
                ADD_FAILURE() << what << ": entry " << entry << " (" << KXInkNames[entry % kKXInkCount] << ") width "
                              << loop.width << (loop.extended ? " extended" : "") << " opacity " << opacity << " at "
                              << i << std::hex << " D " << b.destination[i] << " S " << b.source[i] << " got "
                              << got[i] << " want " << oracle[i];
                break;
            }
    }
}

// The inks whose loops depend on the vector width: the boolean and
// arithmetic inks of both banks, and the atop and xor inks.
std::vector<int> VectorEntries()
{
    std::vector<int> entries;
    for (int bank = 0; bank < 2; bank++) {
        for (int ink = 0; ink <= 25; ink++)
            if (ink != kKXInkSrcCopy)
                entries.push_back(bank * kKXInkCount + ink);
        for (int ink : {35, 36, 37})
            entries.push_back(bank * kKXInkCount + ink);
    }
    return entries;
}

// Every premultiplied source channel under every source alpha against every
// destination channel, each such triple once in one of a pixel's three
// colour channels, over opaque destinations; then every alpha with a
// colourless source (the "transparent" key). Rows are 509 pixels of 512.
Buffers EveryChannelTriple()
{
    Buffers b{509, 0, 512, 0, {}, {}};
    std::vector<uint32_t> destination, source;
    for (uint32_t a = 0; a < 256; a++) {
        uint32_t pairs = (a + 1) * 256, pixels = (pairs + 2) / 3;
        for (uint32_t k = 0; k < pixels; k++) {
            int s[4] = {0, 0, 0, int(a)}, d[4] = {0, 0, 0, 255};
            for (int channel = 0; channel < 3; channel++) {
                uint32_t pair = (k + channel * pixels) % pairs;
                s[channel] = int(pair / 256);
                d[channel] = int(pair % 256);
            }
            source.push_back(Pack(s));
            destination.push_back(Pack(d));
        }
        for (uint32_t c = 0; c < 256; c++) {
            source.push_back(a << 24);
            destination.push_back(0xFF000000u | ((c * 0x010101u) ^ 0x00A05000u));
        }
    }
    b.height = uint32_t((source.size() + b.width - 1) / b.width);
    b.destination.assign(size_t(b.height) * b.stride, 0xFF8040C0u);
    b.source.assign(size_t(b.height) * b.stride, 0);
    for (size_t i = 0; i < source.size(); i++) {
        size_t at = i / b.width * b.stride + i % b.width;
        b.destination[at] = destination[i];
        b.source[at] = source[i];
    }
    return b;
}

TEST(InkCombineVectors, EveryChannelTripleOverOpaqueDestinations)
{
    Buffers b = EveryChannelTriple();
    for (int entry : VectorEntries())
        ExpectWidthsAgree(entry, b, 255, "every triple");
}

// A control blended straight onto an opaque card and the same control
// blended from a layer of its own must show the same pixels: over an opaque
// destination pixel the per-pixel functions and the general combiners, at
// every vector width, store what the combiners for opaque destinations
// store. Every source channel under every alpha against every destination
// channel, for inks of each kind of channel operation; every fourth
// destination pixel is made translucent, so that the vector loops meet
// opaque pixels inside blocks of any alpha too (those pixels are not
// compared).
TEST(InkCombineVectors, GeneralFormsEqualOpaqueFormsOverOpaqueDestinations)
{
    Buffers b = EveryChannelTriple();
    for (size_t i = 3; i < b.destination.size(); i += 4)
        b.destination[i] = (b.destination[i] >> 1 & 0x007F7F7Fu) | 0x80000000u;
    // clear, srcAnd, srcOr, notSrcCopy, set, blend, addOver, transparent,
    // subOver, adMin.
    for (int ink : {0, 1, 7, 12, 15, 18, 20, 22, 24, 25}) {
        for (uint32_t opacity : {255u}) {
            std::vector<uint32_t> opaque = CombineAt(1, false, kKXInkCount + ink, b, opacity);
            for (const KXInkVectorLoop &loop : kKXInkVectorLoops) {
                if (!VectorWidth::Granted(loop.width, loop.extended))
                    continue;
                std::vector<uint32_t> general = CombineAt(loop.width, loop.extended, ink, b, opacity);
                int failures = 0;
                for (size_t i = 0; i < general.size(); i++) {
                    uint32_t d = b.destination[i], s = b.source[i];
                    if (d >> 24 != 255)
                        continue;
                    if (loop.width == 1 && opacity == 255) {
                        uint32_t pixel = KXInkPixelFunctions[PixelFunctionIndex(ink)](d, s);
                        if (pixel != opaque[i] && failures++ < 3)
                            ADD_FAILURE() << "pixel function " << KXInkNames[ink] << std::hex << " D " << d << " S "
                                          << s << " got " << pixel << " want " << opaque[i];
                    }
                    if (general[i] != opaque[i] && failures++ < 3)
                        ADD_FAILURE() << KXInkNames[ink] << " width " << loop.width
                                      << (loop.extended ? " extended" : "") << " opacity " << opacity << std::hex
                                      << " D " << d << " S " << s << " got " << general[i] << " want " << opaque[i];
                }
            }
        }
    }
}

// Random premultiplied pixels of every kind of alpha in both buffers (and
// wholly opaque destinations), and random words that are not premultiplied
// scattered among them, so that blocks fall back pixel by pixel.
Buffers RandomBuffers(std::mt19937 &random, uint32_t width, uint32_t height, uint32_t stride, uint32_t offset,
                      bool opaque_destination, int words_in_256)
{
    Buffers b{width, height, stride, offset, {}, {}};
    size_t n = size_t(height) * stride + offset;
    for (size_t i = 0; i < n; i++) {
        uint32_t d = int(random() % 256) < words_in_256 ? uint32_t(random()) : RandomPremultiplied(random);
        uint32_t s = int(random() % 256) < words_in_256 ? uint32_t(random()) : RandomPremultiplied(random);
        b.destination.push_back(opaque_destination ? d | 0xFF000000u : d);
        b.source.push_back(s);
    }
    return b;
}

TEST(InkCombineVectors, RandomPixelsOfAnyAlphaAndWords)
{
    std::mt19937 random(41);
    for (int entry = 0; entry < 2 * kKXInkCount; entry++) {
        bool bank2 = entry >= kKXInkCount;
        for (int words : {0, 3}) {
            Buffers b = RandomBuffers(random, 1021, 24, 1024, 0, bank2, words);
            for (uint32_t opacity : {255u, 1u, 200u})
                ExpectWidthsAgree(entry, b, opacity, words ? "random words" : "random pixels");
        }
    }
}

// Every premultiplied source channel under every alpha, over opaque
// destinations: the vector loops store the same words whatever rounding
// the program has set for floating point (rounded down, a quotient the
// loops may compute for alpha 37 falls one short), as the pixel-by-pixel
// loop stores them.
TEST(InkCombineVectors, SameWordsUnderEveryFloatingPointRounding)
{
    Buffers b{509, 0, 512, 0, {}, {}};
    std::vector<uint32_t> source;
    for (uint32_t a = 0; a < 256; a++)
        for (uint32_t c = 0; c <= a; c++)
            source.push_back(a << 24 | c << 16 | (a - c) << 8 | c / 2);
    b.height = uint32_t((source.size() + b.width - 1) / b.width);
    b.source.assign(size_t(b.height) * b.stride, 0);
    b.destination.assign(size_t(b.height) * b.stride, 0);
    for (size_t i = 0; i < b.destination.size(); i++)
        b.destination[i] = 0xFF000000u | uint32_t(i * 0x9E3779B1u >> 8);
    for (size_t i = 0; i < source.size(); i++)
        b.source[i / b.width * b.stride + i % b.width] = source[i];
    // notSrcCopy, blend and transparent of bank 1; srcOr of bank 2.
    for (int entry : {12, 18, 22, kKXInkCount + 7}) {
        std::vector<uint32_t> oracle = CombineAt(1, false, entry, b, 255);
        for (int mode : {FE_DOWNWARD, FE_TOWARDZERO, FE_UPWARD, FE_TONEAREST}) {
            ASSERT_EQ(std::fesetround(mode), 0);
            for (const KXInkVectorLoop &loop : kKXInkVectorLoops) {
                if (loop.width == 1 || !VectorWidth::Granted(loop.width, loop.extended))
                    continue;
                std::vector<uint32_t> got = CombineAt(loop.width, loop.extended, entry, b, 255);
                for (size_t i = 0; i < got.size(); i++)
                    if (got[i] != oracle[i]) {
                        ADD_FAILURE() << KXInkNames[entry % kKXInkCount] << " width " << loop.width
                                      << (loop.extended ? " extended" : "") << " rounding " << mode << std::hex
                                      << " D " << b.destination[i] << " S " << b.source[i] << " got " << got[i]
                                      << " want " << oracle[i];
                        break;
                    }
            }
        }
        std::fesetround(FE_TONEAREST);
    }
}

// Rows of blocks of eight pixels, aligned with the rows' starts as the
// vector loops take them, each block of one kind: source and destination
// all opaque; all opaque but for one source or one destination pixel at a
// random place, translucent, or a colourless source below alpha 255; an
// opaque source over a translucent destination; a translucent source over
// an opaque destination; both translucent. Rows end in five pixels of a
// kind. Destinations are made opaque where `opaque_destination`.
Buffers BlocksOfEveryKind(std::mt19937 &random, bool opaque_destination)
{
    const uint32_t kinds = 7, blocks = 4 * kinds;
    Buffers b{8 * blocks + 5, 12, 8 * blocks + 9, 0, {}, {}};
    auto opaque = [&random]() { return 0xFF000000u | (uint32_t(random()) & 0xFFFFFFu); };
    auto translucent = [&random]() {
        uint32_t p;
        do
            p = RandomPremultiplied(random);
        while (p >> 24 == 255);
        return p;
    };
    uint32_t odd_place[blocks];
    for (uint32_t y = 0; y < b.height; y++)
        for (uint32_t x = 0; x < b.stride; x++) {
            if (x == 0)
                for (uint32_t &place : odd_place)
                    place = uint32_t(random() % 8);
            // 0 all opaque; 1, 2 one translucent source or destination
            // pixel; 3 one colourless source pixel below alpha 255 (the
            // "transparent" key); 4 opaque over translucent; 5 translucent
            // over opaque; 6 both translucent.
            uint32_t kind = (x / 8 + y) % kinds;
            bool odd = x % 8 == odd_place[x / 8 % blocks];
            bool s_opaque = kind == 0 || kind == 2 || kind == 4 || ((kind == 1 || kind == 3) && !odd);
            bool d_opaque = kind == 0 || kind == 1 || kind == 3 || kind == 5 || (kind == 2 && !odd);
            uint32_t d = d_opaque ? opaque() : translucent();
            uint32_t s = s_opaque ? opaque() : kind == 3 ? uint32_t(random() % 255) << 24 : translucent();
            b.destination.push_back(opaque_destination ? d | 0xFF000000u : d);
            b.source.push_back(s);
        }
    return b;
}

// Every ink of both banks over blocks of every kind of alpha, at full
// opacity and below, at every vector width: each pixel is what the formula
// gives, so that a loop taking a shortcut for a kind of block (opaque
// pixels need no unpremultiplying) stores the same words as the others.
TEST(InkCombineVectors, BlocksOfOpaqueTranslucentAndMixedPixels)
{
    std::mt19937 random(47);
    for (int entry = 0; entry < 2 * kKXInkCount; entry++) {
        int ink = entry % kKXInkCount;
        bool bank2 = entry >= kKXInkCount;
        Buffers b = BlocksOfEveryKind(random, bank2);
        for (uint32_t opacity : {255u, 130u}) {
            for (const KXInkVectorLoop &loop : kKXInkVectorLoops) {
                if (!VectorWidth::Granted(loop.width, loop.extended))
                    continue;
                std::vector<uint32_t> got = CombineAt(loop.width, loop.extended, entry, b, opacity);
                int failures = 0;
                for (size_t i = 0; i < got.size(); i++) {
                    uint32_t d = b.destination[i], s = b.source[i];
                    uint32_t want = i % b.stride >= b.width ? d
                                    : bank2              ? ReferenceBank2(ink, d, s, int(opacity))
                                                         : ReferenceBank1(ink, d, s, int(opacity));
                    if (got[i] != want && failures++ < 3)
                        ADD_FAILURE() << "entry " << entry << " (" << KXInkNames[ink] << ") width " << loop.width
                                      << (loop.extended ? " extended" : "") << " opacity " << opacity << " at "
                                      << i % b.stride << "," << i / b.stride << std::hex << " D " << d << " S "
                                      << s << " got " << got[i] << " want " << want;
                }
            }
        }
    }
}

// Rectangles of every width up to 19 starting at every pixel of a 32-byte
// span, in rows whose stride is not a multiple of 8 pixels: the blocks
// shorter than a vector and the unaligned loads store what the pixel loop
// stores, and nothing outside the rectangle.
TEST(InkCombineVectors, ShortRowsAndUnalignedStarts)
{
    std::mt19937 random(43);
    for (int entry : VectorEntries()) {
        for (uint32_t width = 1; width <= 19; width++)
            for (uint32_t offset = 0; offset < 8; offset++) {
                Buffers b = RandomBuffers(random, width, 3, 27, offset, entry >= kKXInkCount, 0);
                ExpectWidthsAgree(entry, b, offset % 2 ? 255u : 100u, "short rows");
            }
    }
}

} // namespace
