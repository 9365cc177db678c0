#include "graphics/pixels/pix_inkpixel.h"

#include <algorithm>
#include <cmath>

namespace {

inline uint32_t Channel(uint32_t p, int shift) { return (p >> shift) & 0xFF; }
inline uint32_t Pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// round(sqrt(i) * 2048) for i = 0..1023.
struct SqrtTable {
    uint16_t entries[1024];
    SqrtTable()
    {
        for (int i = 0; i < 1024; i++)
            entries[i] = uint16_t(std::lround(std::sqrt(double(i)) * 2048.0));
    }
};
const SqrtTable gSqrtTable;

// ceil(2^24 / a) for a = 1..255 (0 for a = 0): c * 255 / a truncated is
// (c * 255 * factor) >> 24 for every c * 255 below 2^16, since the factor's
// excess over 2^24 / a is below 1 and a * 2^16 stays below 2^24. A division
// per channel would cost several times more.
struct UnpremultiplyFactors {
    uint32_t entries[256];
    UnpremultiplyFactors()
    {
        entries[0] = 0;
        for (uint32_t a = 1; a < 256; a++)
            entries[a] = ((1u << 24) + a - 1) / a;
    }
};
const UnpremultiplyFactors gUnpremultiplyFactors;

// ceil(255 * 2^16 / a) for a = 1..255, 0 for a = 0. The entry exceeds
// 255 * 2^16 / a by less than 1, so c * entry / 2^16 exceeds c * 255 / a by
// less than c / 2^16 <= 255 / 2^16 for c <= a, which is below 1 / a, the
// least step from a quotient c * 255 / a that is not whole up to the next
// integer: the truncation is exact. The whole part, 255 / a, is at most 255.
struct UnpremultiplyReciprocals {
    uint32_t entries[256];
    constexpr UnpremultiplyReciprocals() : entries()
    {
        for (uint32_t a = 1; a < 256; a++)
            entries[a] = (255u * 65536u + a - 1) / a;
    }
};
constexpr UnpremultiplyReciprocals kUnpremultiplyReciprocals;

// c * 255 / a truncated, for a = 1..255 and c = 0..255.
inline uint32_t UnpremultiplyChannel(uint32_t c, uint32_t factor)
{
    return uint32_t((uint64_t(c * 255) * factor) >> 24);
}

// The frame shared by the boolean and arithmetic inks: the parts that the
// other pixel does not cover keep their own colour, the covered part takes
// the operation's colour, and the alpha is that of source over.
// Over an opaque destination each colour channel is rounded once, as
// R((255 - Sa) Dc + Sa F), the very value the combiners for opaque
// destinations store: a control blended straight onto the card and the
// same control blended from a layer of its own then show the same pixels.
// `op` is the ink's channel operation on unpremultiplied 8-bit channels
// (source first), inlined into each ink.
template <typename Operation>
inline uint32_t BooleanInk(uint32_t d, uint32_t s, Operation op, bool transparent_key = false)
{
    uint32_t sa = s >> 24;
    if (sa == 0)
        return d;
    uint32_t da = d >> 24;
    if (da == 0)
        return s;
    uint32_t h = KXDivideBy255(sa * da);
    uint32_t su = sa == 255 ? s : KXColorUnpremultiply(s);
    uint32_t du = da == 255 ? d : KXColorUnpremultiply(d);
    uint32_t result = (KXDivideBy255((255 - sa) * da + (255 - da) * sa) + h) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        // "transparent" keys on the whole unpremultiplied source word.
        uint32_t f = transparent_key ? Channel(su == 0 ? du : su, shift)
                                     : op(Channel(su, shift), Channel(du, shift)) & 0xFF;
        uint32_t kept = (255 - sa) * Channel(d, shift) + (255 - da) * Channel(s, shift);
        uint32_t c = da == 255 ? KXDivideBy255(kept + sa * f) : KXDivideBy255(kept) + KXDivideBy255(h * f);
        result |= (c & 0xFF) << shift;
    }
    return result;
}

// One channel of the separable blends: R((255 - Sa)Dc + (255 - Da)Sc + T),
// a sum below 0 taken as 0.
inline uint32_t SeparableChannel(uint32_t sa, uint32_t da, uint32_t sc, uint32_t dc, int64_t t)
{
    int64_t sum = int64_t(255 - sa) * dc + int64_t(255 - da) * sc + t;
    sum = std::clamp<int64_t>(sum, 0, 65535);
    return std::min<uint32_t>(KXDivideBy255(uint32_t(sum)), 255);
}

typedef int64_t (*SeparableTerm)(int64_t sa, int64_t da, int64_t sc, int64_t dc);

inline uint32_t SeparableInk(uint32_t d, uint32_t s, SeparableTerm term)
{
    uint32_t sa = s >> 24, da = d >> 24;
    uint32_t alpha = sa + da - KXDivideBy255(sa * da);
    uint32_t result = alpha << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t sc = Channel(s, shift), dc = Channel(d, shift);
        result |= SeparableChannel(sa, da, sc, dc, term(sa, da, sc, dc)) << shift;
    }
    return result;
}

// Applies a rule to all four channels alike.
template <typename Rule> inline uint32_t EachChannel(uint32_t d, uint32_t s, Rule rule)
{
    uint32_t sa = s >> 24, da = d >> 24;
    uint32_t result = 0;
    for (int shift = 0; shift <= 24; shift += 8)
        result |= (rule(Channel(s, shift), Channel(d, shift), sa, da) & 0xFF) << shift;
    return result;
}

} // namespace

const uint16_t *const KXsqrttable = gSqrtTable.entries;
const uint32_t *const KXunpremultiplyreciprocals = kUnpremultiplyReciprocals.entries;

uint32_t KXColorAddSaturate(uint32_t p, uint32_t q)
{
    uint32_t result = 0;
    for (int shift = 0; shift <= 24; shift += 8)
        result |= std::min<uint32_t>(Channel(p, shift) + Channel(q, shift), 255) << shift;
    return result;
}

uint32_t KXColorUnpremultiply(uint32_t p)
{
    uint32_t a = p >> 24;
    if (a == 255)
        return p;
    if (a == 0)
        return 0;
    uint32_t factor = gUnpremultiplyFactors.entries[a];
    return Pack(0, UnpremultiplyChannel(Channel(p, 16), factor), UnpremultiplyChannel(Channel(p, 8), factor),
                UnpremultiplyChannel(Channel(p, 0), factor));
}

uint32_t KXSqrt16(uint32_t x)
{
    x &= 0xFFFF;
    if (x == 0)
        return 0;
    int b = 31 - __builtin_clz(x);
    if (b < 10)
        return (KXsqrttable[x] >> 11) & 0xFF;
    int e = (b - 9 + 1) / 2;
    return (KXsqrttable[x >> (2 * e)] >> (11 - e)) & 0xFF;
}

uint32_t KXInkPixelSrcOver(uint32_t d, uint32_t s)
{
    return KXColorBlendAlpha(d, 255 - (s >> 24)) + s;
}

// ---- boolean and arithmetic inks ---------------------------------------------

uint32_t KXInkPixelClear(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t, uint32_t) -> uint32_t { return 0; });
}
uint32_t KXInkPixelSrcAnd(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return su & du; });
}
uint32_t KXInkPixelSrcAndReverse(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return su & ~du; });
}
uint32_t KXInkPixelNotSrcAnd(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return ~su & du; });
}
uint32_t KXInkPixelNoop(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t, uint32_t du) { return du; });
}
uint32_t KXInkPixelSrcXor(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return su ^ du; });
}
uint32_t KXInkPixelSrcOr(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return su | du; });
}
uint32_t KXInkPixelNotSrcAndReverse(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return ~(su | du); });
}
uint32_t KXInkPixelNotSrcXor(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return ~(su ^ du); });
}
uint32_t KXInkPixelReverse(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t, uint32_t du) { return ~du; });
}
uint32_t KXInkPixelSrcOrReverse(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return su | ~du; });
}
uint32_t KXInkPixelNotSrcCopy(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t) { return ~su; });
}
uint32_t KXInkPixelNotSrcOr(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return ~su | du; });
}
uint32_t KXInkPixelNotSrcOrReverse(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return ~(su & du); });
}
uint32_t KXInkPixelSet(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t, uint32_t) -> uint32_t { return 255; });
}
uint32_t KXInkPixelBlend(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return (su + du) >> 1; });
}
uint32_t KXInkPixelAddPin(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return std::min<uint32_t>(su + du, 255); });
}
uint32_t KXInkPixelAddOver(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return (su + du) & 0xFF; });
}
uint32_t KXInkPixelSubPin(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return su > du ? su - du : 0u; });
}
uint32_t KXInkPixelTransparent(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t) { return su; }, true);
}
uint32_t KXInkPixelAddMax(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return std::max(su, du); });
}
uint32_t KXInkPixelSubOver(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return (su - du) & 0xFF; });
}
uint32_t KXInkPixelAddMin(uint32_t d, uint32_t s)
{
    return BooleanInk(d, s, [](uint32_t su, uint32_t du) { return std::min(su, du); });
}

// ---- Porter-Duff and simple separable inks -----------------------------------

uint32_t KXInkPixelBlendClear(uint32_t, uint32_t) { return 0; }
uint32_t KXInkPixelBlendSrc(uint32_t, uint32_t s) { return s; }
uint32_t KXInkPixelBlendDst(uint32_t d, uint32_t) { return d; }
uint32_t KXInkPixelBlendDstOver(uint32_t d, uint32_t s)
{
    return KXColorBlendAlpha(s, 255 - (d >> 24)) + d;
}
uint32_t KXInkPixelBlendSrcIn(uint32_t d, uint32_t s) { return KXColorBlendAlpha(s, d >> 24); }
uint32_t KXInkPixelBlendDstIn(uint32_t d, uint32_t s) { return KXColorBlendAlpha(d, s >> 24); }
uint32_t KXInkPixelBlendSrcOut(uint32_t d, uint32_t s) { return KXColorBlendAlpha(s, 255 - (d >> 24)); }
uint32_t KXInkPixelBlendDstOut(uint32_t d, uint32_t s) { return KXColorBlendAlpha(d, 255 - (s >> 24)); }
uint32_t KXInkPixelBlendSrcAtop(uint32_t d, uint32_t s)
{
    return KXColorMix(s, d >> 24, d, 255 - (s >> 24));
}
uint32_t KXInkPixelBlendDstAtop(uint32_t d, uint32_t s)
{
    return KXColorMix(d, s >> 24, s, 255 - (d >> 24));
}
uint32_t KXInkPixelBlendXor(uint32_t d, uint32_t s)
{
    return KXColorMix(s, 255 - (d >> 24), d, 255 - (s >> 24));
}
uint32_t KXInkPixelBlendPlus(uint32_t d, uint32_t s) { return KXColorAddSaturate(s, d); }
uint32_t KXInkPixelBlendMultiply(uint32_t d, uint32_t s)
{
    return KXColorMix(s, 255 - (d >> 24), d, 255 - (s >> 24)) + KXColorMultiply(s, d);
}
uint32_t KXInkPixelBlendScreen(uint32_t d, uint32_t s)
{
    return EachChannel(d, s, [](uint32_t sx, uint32_t dx, uint32_t, uint32_t) {
        return dx + KXDivideBy255(sx * (255 - dx));
    });
}

// ---- other separable blends --------------------------------------------------

uint32_t KXInkPixelBlendOverlay(uint32_t d, uint32_t s)
{
    return SeparableInk(d, s, [](int64_t sa, int64_t da, int64_t sc, int64_t dc) -> int64_t {
        return 2 * dc < da ? 2 * sc * dc : sa * da - 2 * (da - dc) * (sa - sc);
    });
}
uint32_t KXInkPixelBlendDarken(uint32_t d, uint32_t s)
{
    return SeparableInk(d, s, [](int64_t sa, int64_t da, int64_t sc, int64_t dc) -> int64_t {
        return std::min(sa * dc, da * sc);
    });
}
uint32_t KXInkPixelBlendLighten(uint32_t d, uint32_t s)
{
    return SeparableInk(d, s, [](int64_t sa, int64_t da, int64_t sc, int64_t dc) -> int64_t {
        return std::max(sa * dc, da * sc);
    });
}
uint32_t KXInkPixelBlendDodge(uint32_t d, uint32_t s)
{
    return SeparableInk(d, s, [](int64_t sa, int64_t da, int64_t sc, int64_t dc) -> int64_t {
        if (sa * dc + da * sc < sa * da)
            return sa == sc ? 0 : sa * (sa * dc) / (sa - sc);
        return sa * da;
    });
}
uint32_t KXInkPixelBlendBurn(uint32_t d, uint32_t s)
{
    return SeparableInk(d, s, [](int64_t sa, int64_t da, int64_t sc, int64_t dc) -> int64_t {
        if (sa * da < sa * dc + da * sc)
            return sc == 0 ? 0 : sa * (sa * dc + da * sc - sa * da) / sc;
        return 0;
    });
}
uint32_t KXInkPixelBlendHardLight(uint32_t d, uint32_t s)
{
    return SeparableInk(d, s, [](int64_t sa, int64_t da, int64_t sc, int64_t dc) -> int64_t {
        return 2 * sc < sa ? 2 * sc * dc : sa * da - 2 * (da - dc) * (sa - sc);
    });
}
uint32_t KXInkPixelBlendSoftLight(uint32_t d, uint32_t s)
{
    return SeparableInk(d, s, [](int64_t sa, int64_t da, int64_t sc, int64_t dc) -> int64_t {
        if (2 * sc < sa)
            return da == 0 ? 0 : dc * (sa * da + (sa - 2 * sc) * (da - dc)) / da;
        if (8 * dc >= da)
            return (2 * sc - sa) * (int64_t(KXSqrt16(uint32_t(dc * da))) - dc) + sa * dc;
        return dc * (sa * da * da - (3 * da - 8 * dc) * (2 * sc - sa) * (da - dc)) / (da * da);
    });
}
// Each colour channel is Sc + Dc less twice min(Sa Dc, Da Sc) / 255, the
// whole rounded once, R(255 (Sc + Dc) - 2 min(Sa Dc, Da Sc)): the graphics
// library's difference operator rounds so, and a control drawn with this
// ink onto the card must show what the same control blended from a layer
// of its own shows.
uint32_t KXInkPixelBlendDifference(uint32_t d, uint32_t s)
{
    uint32_t sa = s >> 24, da = d >> 24;
    uint32_t result = (sa + da - KXDivideBy255(sa * da)) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t sc = Channel(s, shift), dc = Channel(d, shift);
        uint32_t c = KXDivideBy255(255 * (sc + dc) - 2 * std::min(sa * dc, da * sc));
        result |= (c & 0xFF) << shift;
    }
    return result;
}
uint32_t KXInkPixelBlendExclusion(uint32_t d, uint32_t s)
{
    return SeparableInk(d, s, [](int64_t sa, int64_t da, int64_t sc, int64_t dc) -> int64_t {
        return dc * (sa - sc) + sc * (da - dc);
    });
}

const KXInkPixelFunction KXInkPixelFunctions[kKXInkPixelFunctionCount] = {
    KXInkPixelClear,          KXInkPixelSrcAnd,          KXInkPixelSrcAndReverse,   KXInkPixelSrcOver,
    KXInkPixelNotSrcAnd,      KXInkPixelNoop,            KXInkPixelSrcXor,          KXInkPixelSrcOr,
    KXInkPixelNotSrcAndReverse, KXInkPixelNotSrcXor,     KXInkPixelReverse,         KXInkPixelSrcOrReverse,
    KXInkPixelNotSrcCopy,     KXInkPixelNotSrcOr,        KXInkPixelNotSrcOrReverse, KXInkPixelSet,
    KXInkPixelBlend,          KXInkPixelAddPin,          KXInkPixelAddOver,         KXInkPixelSubPin,
    KXInkPixelTransparent,    KXInkPixelAddMax,          KXInkPixelSubOver,         KXInkPixelAddMin,
    KXInkPixelBlendClear,     KXInkPixelBlendSrc,        KXInkPixelBlendDst,        KXInkPixelSrcOver,
    KXInkPixelBlendDstOver,   KXInkPixelBlendSrcIn,      KXInkPixelBlendDstIn,      KXInkPixelBlendSrcOut,
    KXInkPixelBlendDstOut,    KXInkPixelBlendSrcAtop,    KXInkPixelBlendDstAtop,    KXInkPixelBlendXor,
    KXInkPixelBlendPlus,      KXInkPixelBlendMultiply,   KXInkPixelBlendScreen,     KXInkPixelBlendOverlay,
    KXInkPixelBlendDarken,    KXInkPixelBlendLighten,    KXInkPixelBlendDodge,      KXInkPixelBlendBurn,
    KXInkPixelBlendHardLight, KXInkPixelBlendSoftLight,  KXInkPixelBlendDifference, KXInkPixelBlendExclusion,
};
