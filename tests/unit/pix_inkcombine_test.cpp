#include "graphics/pixels/pix_inkcombine.h"
#include "graphics/pixels/pix_inkpixel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// ---- the reference: every ink written out from its formula, one channel at a
// time, with exact rounded division ----------------------------------------------

int64_t Round255(int64_t x) { return (2 * x + 255) / 510; }
int Ch(uint32_t p, int i) { return int((p >> (8 * i)) & 0xFF); }  // 0 blue, 1 green, 2 red, 3 alpha
uint32_t Pack(const int c[4])
{
    return uint32_t(c[3] & 0xFF) << 24 | uint32_t(c[2] & 0xFF) << 16 | uint32_t(c[1] & 0xFF) << 8 | uint32_t(c[0] & 0xFF);
}

// The unpremultiplied word: alpha 255 keeps the pixel, otherwise alpha 0 and
// channels c * 255 / a.
uint32_t Unpremultiplied(uint32_t p)
{
    int a = Ch(p, 3);
    if (a == 255)
        return p;
    if (a == 0)
        return 0;
    int c[4] = {Ch(p, 0) * 255 / a, Ch(p, 1) * 255 / a, Ch(p, 2) * 255 / a, 0};
    return Pack(c);
}

// The square root through the table of round(sqrt(i) * 2048).
int TableSqrt(int x)
{
    if (x == 0)
        return 0;
    auto entry = [](int i) { return int(std::lround(std::sqrt(double(i)) * 2048.0)); };
    int b = 0;
    while ((x >> (b + 1)) != 0)
        b++;
    if (b < 10)
        return (entry(x) >> 11) & 0xFF;
    int e = (b - 9 + 1) / 2;
    return (entry(x >> (2 * e)) >> (11 - e)) & 0xFF;
}

// F(Su, Du) of the boolean and arithmetic inks; -1 for other inks.
int BooleanOp(int ink, int su, int du)
{
    switch (ink) {
    case 0: return 0;
    case 1: case 17: return su & du;
    case 2: case 16: return su & (255 - du);
    case 4: return (255 - su) & du;
    case 5: return du;
    case 6: return su ^ du;
    case 7: return su | du;
    case 8: return 255 - (su | du);
    case 9: return 255 - (su ^ du);
    case 10: return 255 - du;
    case 11: return su | (255 - du);
    case 12: return 255 - su;
    case 13: return (255 - su) | du;
    case 14: return 255 - (su & du);
    case 15: return 255;
    case 18: return (su + du) >> 1;
    case 19: return std::min(su + du, 255);
    case 20: return (su + du) % 256;
    case 21: return std::max(su - du, 0);
    case 23: return std::max(su, du);
    case 24: return (su - du + 256) % 256;
    case 25: return std::min(su, du);
    }
    return -1;
}

bool IsBoolean(int ink) { return ink <= 25 && ink != 3; }

int64_t SeparableTerm(int ink, int64_t sa, int64_t da, int64_t sc, int64_t dc)
{
    switch (ink) {
    case 41: return 2 * dc < da ? 2 * sc * dc : sa * da - 2 * (da - dc) * (sa - sc);
    case 42: return std::min(sa * dc, da * sc);
    case 43: return std::max(sa * dc, da * sc);
    case 44:
        if (sa * dc + da * sc < sa * da)
            return sa == sc ? 0 : sa * (sa * dc) / (sa - sc);
        return sa * da;
    case 45:
        if (sa * da < sa * dc + da * sc)
            return sc == 0 ? 0 : sa * (sa * dc + da * sc - sa * da) / sc;
        return 0;
    case 46: return 2 * sc < sa ? 2 * sc * dc : sa * da - 2 * (da - dc) * (sa - sc);
    case 47:
        if (2 * sc < sa)
            return da == 0 ? 0 : dc * (sa * da + (sa - 2 * sc) * (da - dc)) / da;
        if (8 * dc >= da)
            return (2 * sc - sa) * (TableSqrt(int(dc * da)) - dc) + sa * dc;
        return dc * (sa * da * da - (3 * da - 8 * dc) * (2 * sc - sa) * (da - dc)) / (da * da);
    case 49: return dc * (sa - sc) + sc * (da - dc);
    }
    return 0;
}

// The per-pixel result of an ink (inks 16 and 17 as their twins).
uint32_t Reference(int ink, uint32_t d, uint32_t s)
{
    int sa = Ch(s, 3), da = Ch(d, 3);
    int out[4];
    if (IsBoolean(ink) || ink == 22) {
        if (sa == 0)
            return d;
        if (da == 0)
            return s;
        int h = int(Round255(sa * da));
        uint32_t su = Unpremultiplied(s), du = Unpremultiplied(d);
        for (int i = 0; i < 3; i++) {
            int f = ink == 22 ? (su == 0 ? Ch(du, i) : Ch(su, i)) : BooleanOp(ink, Ch(su, i), Ch(du, i));
            out[i] = int(Round255((255 - sa) * Ch(d, i) + (255 - da) * Ch(s, i)) + Round255(h * f));
        }
        out[3] = int(Round255((255 - sa) * da + (255 - da) * sa)) + h;
        return Pack(out);
    }
    if (ink == 3 || ink == 29) {
        for (int i = 0; i < 4; i++)
            out[i] = Ch(s, i) + int(Round255(Ch(d, i) * (255 - sa)));
        return Pack(out);
    }
    if (ink <= 40) {
        for (int i = 0; i < 4; i++) {
            int sx = Ch(s, i), dx = Ch(d, i);
            int64_t v = 0;
            switch (ink) {
            case 26: v = 0; break;
            case 27: v = sx; break;
            case 28: v = dx; break;
            case 30: v = dx + Round255(sx * (255 - da)); break;
            case 31: v = Round255(sx * da); break;
            case 32: v = Round255(dx * sa); break;
            case 33: v = Round255(sx * (255 - da)); break;
            case 34: v = Round255(dx * (255 - sa)); break;
            case 35: v = Round255(sx * da + dx * (255 - sa)); break;
            case 36: v = Round255(dx * sa + sx * (255 - da)); break;
            case 37: v = Round255(sx * (255 - da) + dx * (255 - sa)); break;
            case 38: v = std::min(sx + dx, 255); break;
            case 39: v = Round255(sx * (255 - da) + dx * (255 - sa)) + Round255(sx * dx); break;
            case 40: v = dx + Round255(sx * (255 - dx)); break;
            }
            out[i] = int(v);
        }
        return Pack(out);
    }
    out[3] = sa + da - int(Round255(sa * da));
    for (int i = 0; i < 3; i++) {
        int sc = Ch(s, i), dc = Ch(d, i);
        if (ink == 48) {
            out[i] = sc + dc - 2 * int(Round255(std::min(sa * dc, da * sc)));
            continue;
        }
        int64_t sum = int64_t(255 - sa) * dc + int64_t(255 - da) * sc + SeparableTerm(ink, sa, da, sc, dc);
        out[i] = int(Round255(std::max<int64_t>(sum, 0)));
    }
    return Pack(out);
}

uint32_t WithOpacity(uint32_t x, uint32_t d, int op)
{
    if (op == 255)
        return x;
    int out[4];
    for (int i = 0; i < 4; i++)
        out[i] = int(Round255(op * Ch(x, i) + (255 - op) * Ch(d, i)));
    return Pack(out);
}

// What a bank-1 combiner leaves in one pixel.
uint32_t ReferenceBank1(int ink, uint32_t d, uint32_t s, int op)
{
    if (op == 0)
        return d;
    if (ink == 3 || ink == 29) {
        if (s == 0)
            return d;
        int scaled[4];
        for (int i = 0; i < 4; i++)
            scaled[i] = op == 255 ? Ch(s, i) : int(Round255(Ch(s, i) * op));
        return Reference(29, d, Pack(scaled));
    }
    return WithOpacity(Reference(ink, d, s), d, op);
}

// What a bank-2 combiner leaves in one opaque destination pixel.
uint32_t ReferenceBank2(int ink, uint32_t d, uint32_t s, int op)
{
    if (op == 0)
        return d;
    if (IsBoolean(ink) || ink == 22) {
        int sa = Ch(s, 3);
        if (sa == 0)
            return d;
        uint32_t su = Unpremultiplied(s);
        int out[4];
        for (int i = 0; i < 3; i++) {
            int dc = Ch(d, i);
            int f = ink == 22 ? (su == 0 ? dc : Ch(su, i)) : BooleanOp(ink, Ch(su, i), dc);
            out[i] = int(Round255((255 - sa) * dc + sa * f));
        }
        out[3] = 255;
        return WithOpacity(Pack(out), d, op);
    }
    return ReferenceBank1(ink, d, s, op);
}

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

} // namespace
