// The per-pixel ink functions: one premultiplied destination pixel and one
// premultiplied source pixel in, one pixel out, for every ink that has such
// a function, with the packed channel arithmetic they are built from.
//
// Pixels are 0xAARRGGBB words, premultiplied. R(x) is x / 255 rounded to the
// nearest integer, computed as t = x + 128, (t + (t >> 8)) >> 8.
#ifndef KX_GRAPHICS_PIXELS_INKPIXEL_H
#define KX_GRAPHICS_PIXELS_INKPIXEL_H

#include <cstdint>

// ---- packed arithmetic ------------------------------------------------------

inline uint32_t KXColorGetAlpha(uint32_t p) { return p >> 24; }
inline uint32_t KXColorSetAlpha(uint32_t p, uint32_t a) { return (p & 0x00FFFFFFu) | (a << 24); }
inline uint32_t KXColorInverseAlpha(uint32_t p) { return 255 - (p >> 24); }
inline uint32_t KXColorInvert(uint32_t p) { return ~p; }
inline uint32_t KXColorLowPair(uint32_t p) { return p & 0x00FF00FFu; }
inline uint32_t KXColorHighPair(uint32_t p) { return (p >> 8) & 0x00FF00FFu; }
// Red*red and blue*blue (low pair), alpha*alpha and green*green (high pair),
// each in its own 16-bit lane, unrounded.
inline uint32_t KXColorProductLowPair(uint32_t p, uint32_t q)
{
    return ((p >> 16) & 0xFF) * ((q >> 16) & 0xFF) << 16 | (p & 0xFF) * (q & 0xFF);
}
inline uint32_t KXColorProductHighPair(uint32_t p, uint32_t q)
{
    return (p >> 24) * (q >> 24) << 16 | ((p >> 8) & 0xFF) * ((q >> 8) & 0xFF);
}
// Rounds a low-pair and a high-pair accumulator by 255 in both lanes and
// merges them into one pixel.
inline uint32_t KXColorPairFinish(uint32_t low, uint32_t high)
{
    low += 0x00800080u;
    low = ((low + ((low >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    high += 0x00800080u;
    high = (high + ((high >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return low | high;
}
inline uint32_t KXDivideBy255(uint32_t x)
{
    uint32_t t = x + 128;
    return (t + (t >> 8)) >> 8;
}
inline uint32_t KXScaleBy255(uint32_t x) { return x * 255; }
// a * b / c truncated, 0 when c is 0.
inline uint32_t KXScaleDivide(uint32_t a, uint32_t b, uint32_t c) { return c == 0 ? 0 : a * b / c; }
// R(P * a) on all four channels.
inline uint32_t KXColorBlendAlpha(uint32_t p, uint32_t a)
{
    return KXColorPairFinish(KXColorLowPair(p) * a, KXColorHighPair(p) * a);
}
// R(Pc * Qc) channel by channel.
inline uint32_t KXColorMultiply(uint32_t p, uint32_t q)
{
    return KXColorPairFinish(KXColorProductLowPair(p, q), KXColorProductHighPair(p, q));
}
inline uint32_t KXColorBlendAlphaAdd(uint32_t p, uint32_t a, uint32_t q) { return KXColorBlendAlpha(p, a) + q; }
// R(P * a + Q * b) on all four channels, one rounding for the sum.
inline uint32_t KXColorMix(uint32_t p, uint32_t a, uint32_t q, uint32_t b)
{
    return KXColorPairFinish(KXColorLowPair(p) * a + KXColorLowPair(q) * b,
                             KXColorHighPair(p) * a + KXColorHighPair(q) * b);
}
inline uint32_t KXColorAdd(uint32_t p, uint32_t q) { return p + q; }
uint32_t KXColorAddSaturate(uint32_t p, uint32_t q);
// The unpremultiplied form: P itself at alpha 255, otherwise alpha byte 0
// and each channel c * 255 / a truncated.
uint32_t KXColorUnpremultiply(uint32_t p);
// 255 / a with 16 fractional bits, rounded up, for a = 1..255 (0 for
// a = 0): for every channel c <= a, c * 255 / a truncated is
// (c * entry) >> 16, which the vector loops take as
// c * (entry >> 16) + ((c * (entry & 0xFFFF)) >> 16), both parts within
// 16 bits.
extern const uint32_t *const KXunpremultiplyreciprocals;
// Square root of a 16-bit value through the 1024-entry table.
uint32_t KXSqrt16(uint32_t x);
extern const uint16_t *const KXsqrttable;

// ---- per-pixel ink functions ------------------------------------------------

typedef uint32_t (*KXInkPixelFunction)(uint32_t destination, uint32_t source);

enum { kKXInkPixelFunctionCount = 48 };
// Index = ink for inks 0..15, ink - 2 for inks 18..49.
extern const KXInkPixelFunction KXInkPixelFunctions[kKXInkPixelFunctionCount];

uint32_t KXInkPixelSrcOver(uint32_t d, uint32_t s);
uint32_t KXInkPixelClear(uint32_t d, uint32_t s);
uint32_t KXInkPixelSrcAnd(uint32_t d, uint32_t s);
uint32_t KXInkPixelSrcAndReverse(uint32_t d, uint32_t s);
uint32_t KXInkPixelNotSrcAnd(uint32_t d, uint32_t s);
uint32_t KXInkPixelNoop(uint32_t d, uint32_t s);
uint32_t KXInkPixelSrcXor(uint32_t d, uint32_t s);
uint32_t KXInkPixelSrcOr(uint32_t d, uint32_t s);
uint32_t KXInkPixelNotSrcAndReverse(uint32_t d, uint32_t s);
uint32_t KXInkPixelNotSrcXor(uint32_t d, uint32_t s);
uint32_t KXInkPixelReverse(uint32_t d, uint32_t s);
uint32_t KXInkPixelSrcOrReverse(uint32_t d, uint32_t s);
uint32_t KXInkPixelNotSrcCopy(uint32_t d, uint32_t s);
uint32_t KXInkPixelNotSrcOr(uint32_t d, uint32_t s);
uint32_t KXInkPixelNotSrcOrReverse(uint32_t d, uint32_t s);
uint32_t KXInkPixelSet(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlend(uint32_t d, uint32_t s);
uint32_t KXInkPixelAddPin(uint32_t d, uint32_t s);
uint32_t KXInkPixelAddOver(uint32_t d, uint32_t s);
uint32_t KXInkPixelSubPin(uint32_t d, uint32_t s);
uint32_t KXInkPixelTransparent(uint32_t d, uint32_t s);
uint32_t KXInkPixelAddMax(uint32_t d, uint32_t s);
uint32_t KXInkPixelSubOver(uint32_t d, uint32_t s);
uint32_t KXInkPixelAddMin(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendClear(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendSrc(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendDst(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendDstOver(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendSrcIn(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendDstIn(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendSrcOut(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendDstOut(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendSrcAtop(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendDstAtop(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendXor(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendPlus(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendMultiply(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendScreen(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendOverlay(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendDarken(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendLighten(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendDodge(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendBurn(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendHardLight(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendSoftLight(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendDifference(uint32_t d, uint32_t s);
uint32_t KXInkPixelBlendExclusion(uint32_t d, uint32_t s);

#endif
