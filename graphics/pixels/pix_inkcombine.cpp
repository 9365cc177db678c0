#include "graphics/pixels/pix_inkcombine.h"

#include "graphics/library/gfx_composite.h"
#include "graphics/pixels/pix_inkpixel.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The eight-pixel loops are built for x86-64 with GCC's per-function
// targets and chosen at run time.
#if defined(__x86_64__) && defined(__GNUC__)
#define KX_INK_WIDE 1
#include <immintrin.h>
#else
#define KX_INK_WIDE 0
#endif

namespace {

inline uint32_t *Row(void *base, int32_t stride, uint32_t y)
{
    return reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(base) + intptr_t(stride & ~3) * intptr_t(y));
}
inline const uint32_t *Row(const void *base, int32_t stride, uint32_t y)
{
    return reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(base) +
                                              intptr_t(stride & ~3) * intptr_t(y));
}

// The widest vector loop the processor runs: 8 pixels with AVX2, 4 with
// SSE2, else 1.
uint32_t WidestVector()
{
#if KX_INK_WIDE
    if (__builtin_cpu_supports("avx2"))
        return 8;
#endif
#if defined(__SSE2__)
    return 4;
#else
    return 1;
#endif
}

// The widest vector loop in use (see KXInkSetVectorWidth).
std::atomic<uint32_t> &VectorWidth()
{
    static std::atomic<uint32_t> width{WidestVector()};
    return width;
}
inline bool UseVectors(uint32_t pixels) { return VectorWidth().load(std::memory_order_relaxed) >= pixels; }

// Whether the processor has the 512-bit extensions the eight-pixel loops
// can take their thirty-two registers from.
bool HasExtendedRegisters()
{
#if KX_INK_WIDE
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw");
#else
    return false;
#endif
}

// Whether the eight-pixel loops use them (see KXInkUseExtendedRegisters).
std::atomic<bool> &ExtendedRegisters()
{
    static std::atomic<bool> use{HasExtendedRegisters()};
    return use;
}
inline bool UseExtendedRegisters() { return ExtendedRegisters().load(std::memory_order_relaxed); }

// Stores x at opacity 255, else R(op * x + (255 - op) * d) on all channels.
inline uint32_t ApplyOpacity(uint32_t x, uint32_t d, uint32_t op)
{
    return op == 255 ? x : KXColorMix(x, op, d, 255 - op);
}

// At full opacity the inks whose formula is one of the 2D library's
// operators composite through it; false when it cannot take the
// rectangles (or the opacity is below 255) and the ink's own loop runs.
inline bool ThroughLibrary(KXGfxCompositeOperator op, void *destination, int32_t destination_stride,
                           const void *source, int32_t source_stride, uint32_t width, uint32_t height,
                           uint32_t opacity)
{
    return (opacity & 0xFF) == 255 && KXGfxCompositeRect(op, destination, destination_stride & ~3, source,
                                                         source_stride & ~3, width, height);
}

// Runs a rule over every pixel pair of the rectangle: rule(d, s, opacity)
// answers the new destination pixel. Opacity 0 touches nothing.
template <typename Rule>
inline void ForEachPair(void *destination, int32_t destination_stride, const void *source, int32_t source_stride,
                        uint32_t width, uint32_t height, uint32_t opacity, Rule rule)
{
    opacity &= 0xFF;
    if (opacity == 0)
        return;
    for (uint32_t y = 0; y < height; y++) {
        uint32_t *d = Row(destination, destination_stride, y);
        const uint32_t *s = Row(source, source_stride, y);
        for (uint32_t x = 0; x < width; x++)
            d[x] = rule(d[x], s[x], opacity);
    }
}

// Runs a pixel rule over the rectangle with the shared opacity rule.
// Full opacity has a loop of its own, free of the opacity's arithmetic, that
// the compiler can vectorise when the rule is inline.
template <typename Rule>
inline void ForEachPixel(void *destination, int32_t destination_stride, const void *source, int32_t source_stride,
                         uint32_t width, uint32_t height, uint32_t opacity, Rule rule)
{
    if ((opacity & 0xFF) == 255) {
        for (uint32_t y = 0; y < height; y++) {
            uint32_t *d = Row(destination, destination_stride, y);
            const uint32_t *s = Row(source, source_stride, y);
            for (uint32_t x = 0; x < width; x++)
                d[x] = rule(d[x], s[x]);
        }
        return;
    }
    ForEachPair(destination, destination_stride, source, source_stride, width, height, opacity,
                [rule](uint32_t d, uint32_t s, uint32_t op) { return ApplyOpacity(rule(d, s), d, op); });
}

// Whether the byte ranges that two rectangles span overlap; a loop that
// reads several source pixels ahead of its stores must not run on them.
inline bool RectanglesOverlap(const void *destination, int32_t destination_stride, const void *source,
                              int32_t source_stride, uint32_t width, uint32_t height)
{
    auto span = [width, height](const void *base, int32_t stride, const char *&first, const char *&end) {
        intptr_t step = intptr_t(stride & ~3) * intptr_t(height - 1);
        const char *row0 = static_cast<const char *>(base);
        first = std::min(row0, row0 + step);
        end = std::max(row0, row0 + step) + size_t(width) * 4;
    };
    const char *d_first, *d_end, *s_first, *s_end;
    span(destination, destination_stride, d_first, d_end);
    span(source, source_stride, s_first, s_end);
    return d_first < s_end && s_first < d_end;
}

#if defined(__SSE2__)
// Four pixels at a time, one per 32-bit lane, with the very 32-bit
// arithmetic of the packed scalar forms (two 16-bit channel lanes per word,
// carries between them included), so that the results are the same words
// for any input, premultiplied or not.
typedef __m128i Pixels4;

inline Pixels4 Load4(const uint32_t *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void Store4(uint32_t *p, Pixels4 v) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }
// A factor 0..255 for each pixel, in both 16-bit halves of its lane.
inline Pixels4 Factor4(uint32_t f) { return _mm_set1_epi32(int32_t(f << 16 | f)); }
inline Pixels4 Alpha4(Pixels4 p)
{
    Pixels4 a = _mm_srli_epi32(p, 24);
    return _mm_or_si128(a, _mm_slli_epi32(a, 16));
}
inline Pixels4 InverseAlpha4(Pixels4 p) { return _mm_sub_epi16(Factor4(255), Alpha4(p)); }

// KXColorMix on four pixels: R(P * a + Q * b) on all channels.
inline Pixels4 Mix4(Pixels4 p, Pixels4 a, Pixels4 q, Pixels4 b)
{
    const Pixels4 pair = _mm_set1_epi32(0x00FF00FF), half = _mm_set1_epi32(0x00800080);
    Pixels4 low = _mm_add_epi32(_mm_mullo_epi16(_mm_and_si128(p, pair), a), _mm_mullo_epi16(_mm_and_si128(q, pair), b));
    Pixels4 high = _mm_add_epi32(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(p, 8), pair), a),
                                 _mm_mullo_epi16(_mm_and_si128(_mm_srli_epi32(q, 8), pair), b));
    low = _mm_add_epi32(low, half);
    low = _mm_and_si128(_mm_srli_epi32(_mm_add_epi32(low, _mm_and_si128(_mm_srli_epi32(low, 8), pair)), 8), pair);
    high = _mm_add_epi32(high, half);
    high = _mm_and_si128(_mm_add_epi32(high, _mm_and_si128(_mm_srli_epi32(high, 8), pair)),
                         _mm_set1_epi32(int32_t(0xFF00FF00u)));
    return _mm_or_si128(low, high);
}
#endif

// ForEachPixel for an ink that also has a four-pixel form: rule4(d, s)
// answers four pixels, equal to rule on each. Rectangles that overlap, and
// machines without the vector unit, take the pixel-by-pixel loop.
template <typename Rule, typename Rule4>
inline void ForEachPixelVector(void *destination, int32_t destination_stride, const void *source,
                               int32_t source_stride, uint32_t width, uint32_t height, uint32_t opacity, Rule rule,
                               Rule4 rule4)
{
#if defined(__SSE2__)
    opacity &= 0xFF;
    if (opacity != 0 && width >= 4 && UseVectors(4) &&
        !RectanglesOverlap(destination, destination_stride, source, source_stride, width, height)) {
        const Pixels4 op = Factor4(opacity), rest = Factor4(255 - opacity);
        for (uint32_t y = 0; y < height; y++) {
            uint32_t *d = Row(destination, destination_stride, y);
            const uint32_t *s = Row(source, source_stride, y);
            uint32_t x = 0;
            for (; x + 4 <= width; x += 4) {
                Pixels4 dv = Load4(d + x), r = rule4(dv, Load4(s + x));
                Store4(d + x, opacity == 255 ? r : Mix4(r, op, dv, rest));
            }
            for (; x < width; x++)
                d[x] = ApplyOpacity(rule(d[x], s[x]), d[x], opacity);
        }
        return;
    }
#else
    (void)rule4;
#endif
    ForEachPixel(destination, destination_stride, source, source_stride, width, height, opacity, rule);
}

// Bank 1 from a per-pixel ink function.
template <KXInkPixelFunction F>
void CombineGeneral(void *destination, int32_t destination_stride, const void *source, int32_t source_stride,
                    uint32_t width, uint32_t height, uint32_t opacity)
{
    ForEachPixel(destination, destination_stride, source, source_stride, width, height, opacity, F);
}

// Bank 2 from a per-pixel ink function, the destination taken as opaque.
template <KXInkPixelFunction F>
void CombineOpaqueGeneral(void *destination, int32_t destination_stride, const void *source,
                          int32_t source_stride, uint32_t width, uint32_t height, uint32_t opacity)
{
    ForEachPixel(destination, destination_stride, source, source_stride, width, height, opacity,
                 [](uint32_t d, uint32_t s) { return F(d | 0xFF000000u, s); });
}

// The channel operations of the boolean and arithmetic inks, on an
// unpremultiplied source channel and a destination channel.
typedef uint32_t (*ChannelOp)(uint32_t su, uint32_t du);

// Bank 2 of a boolean or arithmetic ink: each colour channel becomes
// R((255 - Sa) Dc + Sa F(Su, Dc)) and the alpha 255; a transparent source
// leaves the pixel alone. `key` selects the "transparent" rule, which takes
// Dc when the whole unpremultiplied source word is 0.
template <ChannelOp F, bool key>
uint32_t BooleanOpaquePixel(uint32_t d, uint32_t s)
{
    uint32_t sa = s >> 24;
    if (sa == 0)
        return d;
    uint32_t su = KXColorUnpremultiply(s);
    uint32_t result = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t dc = (d >> shift) & 0xFF;
        uint32_t f = key ? (su == 0 ? dc : (su >> shift) & 0xFF) : F((su >> shift) & 0xFF, dc) & 0xFF;
        result |= KXDivideBy255((255 - sa) * dc + sa * f) << shift;
    }
    return result;
}

template <ChannelOp F, bool key = false>
void CombineBoolean(void *destination, int32_t destination_stride, const void *source, int32_t source_stride,
                    uint32_t width, uint32_t height, uint32_t opacity)
{
    ForEachPixel(destination, destination_stride, source, source_stride, width, height, opacity,
                 BooleanOpaquePixel<F, key>);
}

#if defined(__SSE2__)
// Four-pixel forms of the channel operations of the boolean and arithmetic
// inks: two channels of four pixels, 0..255 in each 16-bit lane, source
// first. Only the low 8 bits of each lane of an answer count.
inline Pixels4 AllOnes4() { return _mm_set1_epi32(-1); }
inline Pixels4 Op4Clear(Pixels4, Pixels4) { return _mm_setzero_si128(); }
inline Pixels4 Op4SrcAnd(Pixels4 su, Pixels4 du) { return _mm_and_si128(su, du); }
inline Pixels4 Op4SrcAndReverse(Pixels4 su, Pixels4 du) { return _mm_andnot_si128(du, su); }
inline Pixels4 Op4NotSrcAnd(Pixels4 su, Pixels4 du) { return _mm_andnot_si128(su, du); }
inline Pixels4 Op4Noop(Pixels4, Pixels4 du) { return du; }
inline Pixels4 Op4SrcXor(Pixels4 su, Pixels4 du) { return _mm_xor_si128(su, du); }
inline Pixels4 Op4SrcOr(Pixels4 su, Pixels4 du) { return _mm_or_si128(su, du); }
inline Pixels4 Op4NotSrcAndReverse(Pixels4 su, Pixels4 du) { return _mm_xor_si128(_mm_or_si128(su, du), AllOnes4()); }
inline Pixels4 Op4NotSrcXor(Pixels4 su, Pixels4 du) { return _mm_xor_si128(_mm_xor_si128(su, du), AllOnes4()); }
inline Pixels4 Op4Reverse(Pixels4, Pixels4 du) { return _mm_xor_si128(du, AllOnes4()); }
inline Pixels4 Op4SrcOrReverse(Pixels4 su, Pixels4 du) { return _mm_or_si128(su, _mm_xor_si128(du, AllOnes4())); }
inline Pixels4 Op4NotSrcCopy(Pixels4 su, Pixels4) { return _mm_xor_si128(su, AllOnes4()); }
inline Pixels4 Op4NotSrcOr(Pixels4 su, Pixels4 du) { return _mm_or_si128(_mm_xor_si128(su, AllOnes4()), du); }
inline Pixels4 Op4NotSrcOrReverse(Pixels4 su, Pixels4 du) { return _mm_xor_si128(_mm_and_si128(su, du), AllOnes4()); }
inline Pixels4 Op4Set(Pixels4, Pixels4) { return AllOnes4(); }
inline Pixels4 Op4Blend(Pixels4 su, Pixels4 du) { return _mm_srli_epi16(_mm_add_epi16(su, du), 1); }
// Sums stay within 0..510, where signed and unsigned 16-bit forms agree.
inline Pixels4 Op4AddPin(Pixels4 su, Pixels4 du) { return _mm_min_epi16(_mm_add_epi16(su, du), _mm_set1_epi16(255)); }
inline Pixels4 Op4AddOver(Pixels4 su, Pixels4 du) { return _mm_add_epi16(su, du); }
inline Pixels4 Op4SubPin(Pixels4 su, Pixels4 du) { return _mm_subs_epu16(su, du); }
inline Pixels4 Op4AddMax(Pixels4 su, Pixels4 du) { return _mm_max_epi16(su, du); }
inline Pixels4 Op4SubOver(Pixels4 su, Pixels4 du) { return _mm_sub_epi16(su, du); }
inline Pixels4 Op4AddMin(Pixels4 su, Pixels4 du) { return _mm_min_epi16(su, du); }

// "transparent" takes the source where its key does not hold.
inline Pixels4 Op4Source(Pixels4 su, Pixels4) { return su; }

typedef Pixels4 (*ChannelOp4)(Pixels4 su, Pixels4 du);

// R(x) in each 16-bit lane, x at most 255 * 255.
inline Pixels4 DivideBy255x8(Pixels4 x)
{
    Pixels4 t = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// The unpremultiplying reciprocals (KXunpremultiplyreciprocals) of four
// pixels' alphas (0..255 in each 32-bit lane), as their whole parts and
// their fractions, each in both 16-bit halves of its pixel's lane.
inline void Reciprocals4(Pixels4 alpha, Pixels4 &whole, Pixels4 &fraction)
{
    const uint32_t *table = KXunpremultiplyreciprocals;
    Pixels4 r = _mm_setr_epi32(int32_t(table[_mm_extract_epi16(alpha, 0)]), int32_t(table[_mm_extract_epi16(alpha, 2)]),
                               int32_t(table[_mm_extract_epi16(alpha, 4)]), int32_t(table[_mm_extract_epi16(alpha, 6)]));
    fraction = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, 0xA0), 0xA0);
    whole = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, 0xF5), 0xF5);
}

// C * 255 / A truncated in each 16-bit lane whose channel C is at most its
// pixel's alpha A, from A's reciprocal (Reciprocals4).
inline Pixels4 Unpremultiplied4(Pixels4 c, Pixels4 whole, Pixels4 fraction)
{
    return _mm_add_epi16(_mm_mullo_epi16(c, whole), _mm_mulhi_epu16(c, fraction));
}

// The pixels whose "transparent" key holds: the unpremultiplied source
// word is 0, that is a source below alpha 255 with no colour.
inline Pixels4 TransparentKey4(Pixels4 s, Pixels4 sa)
{
    Pixels4 no_colour = _mm_cmpeq_epi32(_mm_and_si128(s, _mm_set1_epi32(0x00FFFFFF)), _mm_setzero_si128());
    return _mm_andnot_si128(_mm_cmpeq_epi32(sa, _mm_set1_epi32(0xFF)), no_colour);
}

// Where the mask is set, b; elsewhere a.
inline Pixels4 Select4(Pixels4 mask, Pixels4 a, Pixels4 b)
{
    return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
}

// A boolean or arithmetic ink on four pixels over opaque destinations (both
// banks), or false (nothing computed) when a source pixel is not
// premultiplied (a channel above its alpha) and the pixel-by-pixel form
// must answer. Each colour channel becomes R((255 - Sa) Dc + Sa F) with one
// rounding, F the operation on the unpremultiplied source channel
// Sc * 255 / Sa truncated; the alpha becomes 255 and a transparent source
// leaves the pixel alone.
template <ChannelOp4 F, bool key = false>
inline bool BooleanOpaque4(Pixels4 d, Pixels4 s, Pixels4 &out)
{
    // Channels in pairs, one per 16-bit lane: blue and red, green and alpha.
    const Pixels4 pair = _mm_set1_epi32(0x00FF00FF), byte = _mm_set1_epi32(0xFF);
    Pixels4 sa = _mm_srli_epi32(s, 24), sa2 = _mm_or_si128(sa, _mm_slli_epi32(sa, 16));
    Pixels4 s_low = _mm_and_si128(s, pair), s_high = _mm_and_si128(_mm_srli_epi32(s, 8), pair);
    Pixels4 bad = _mm_or_si128(_mm_cmpgt_epi16(s_low, sa2), _mm_cmpgt_epi16(s_high, sa2));
    if (_mm_movemask_epi8(bad) != 0)
        return false;
    // Opaque sources are their own unpremultiplied form.
    Pixels4 su_low = s_low, su_high = s_high;
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sa, byte)) != 0xFFFF) {
        Pixels4 whole, fraction;
        Reciprocals4(sa, whole, fraction);
        su_low = Unpremultiplied4(s_low, whole, fraction);
        su_high = Unpremultiplied4(_mm_and_si128(s_high, byte), whole, fraction);
    }
    Pixels4 d_low = _mm_and_si128(d, pair), d_high = _mm_and_si128(_mm_srli_epi32(d, 8), byte);
    Pixels4 inverse = _mm_sub_epi16(_mm_set1_epi16(255), sa2);
    Pixels4 c[2];
    Pixels4 su[2] = {su_low, su_high}, dc[2] = {d_low, d_high};
    for (int i = 0; i < 2; i++) {
        Pixels4 f = F(su[i], dc[i]);
        // "transparent" takes the destination's channel where its key holds.
        if (key)
            f = Select4(TransparentKey4(s, sa), f, dc[i]);
        f = _mm_and_si128(f, _mm_set1_epi16(0xFF));
        Pixels4 kept = _mm_mullo_epi16(inverse, dc[i]), taken = _mm_mullo_epi16(sa2, f);
        c[i] = DivideBy255x8(_mm_add_epi16(kept, taken));
    }
    Pixels4 result = _mm_or_si128(_mm_and_si128(c[0], pair), _mm_slli_epi32(_mm_and_si128(c[1], byte), 8));
    result = _mm_or_si128(result, _mm_set1_epi32(int32_t(0xFF000000u)));
    Pixels4 clear = _mm_cmpeq_epi32(sa, _mm_setzero_si128());
    out = _mm_or_si128(_mm_and_si128(clear, d), _mm_andnot_si128(clear, result));
    return true;
}

// Unpremultiplied channel pairs of four pixels (blue and red; green and 0)
// from their premultiplied pairs and alphas; opaque pixels as they are.
inline void UnpremultipliedPairs4(Pixels4 low, Pixels4 high, Pixels4 alpha, Pixels4 &u_low, Pixels4 &u_high)
{
    const Pixels4 byte = _mm_set1_epi32(0xFF);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, byte)) == 0xFFFF) {
        u_low = low;
        u_high = _mm_and_si128(high, byte);
        return;
    }
    Pixels4 whole, fraction;
    Reciprocals4(alpha, whole, fraction);
    u_low = Unpremultiplied4(low, whole, fraction);
    u_high = Unpremultiplied4(_mm_and_si128(high, byte), whole, fraction);
}

// A boolean or arithmetic ink of bank 1 on four pixels of any alpha, or
// false (nothing computed) when a pixel is not premultiplied. A transparent
// source leaves the pixel alone, a transparent destination takes the
// source; otherwise, with H = R(Sa Da), each colour channel becomes
// R((255 - Sa) Dc + (255 - Da) Sc) + R(H F) and the alpha
// R((255 - Sa) Da + (255 - Da) Sa) + H, F the operation on the
// unpremultiplied channels (as in BooleanOpaque4). Over an opaque
// destination pixel the colour is rounded once, R((255 - Sa) Dc + Sa F),
// as BooleanOpaque4 gives it.
template <ChannelOp4 F, bool key = false>
inline bool BooleanGeneral4(Pixels4 d, Pixels4 s, Pixels4 &out)
{
    const Pixels4 pair = _mm_set1_epi32(0x00FF00FF), byte = _mm_set1_epi32(0xFF);
    Pixels4 sa = _mm_srli_epi32(s, 24), sa2 = _mm_or_si128(sa, _mm_slli_epi32(sa, 16));
    Pixels4 da = _mm_srli_epi32(d, 24), da2 = _mm_or_si128(da, _mm_slli_epi32(da, 16));
    Pixels4 s_low = _mm_and_si128(s, pair), s_high = _mm_and_si128(_mm_srli_epi32(s, 8), pair);
    Pixels4 d_low = _mm_and_si128(d, pair), d_high = _mm_and_si128(_mm_srli_epi32(d, 8), pair);
    Pixels4 bad = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(s_low, sa2), _mm_cmpgt_epi16(s_high, sa2)),
                               _mm_or_si128(_mm_cmpgt_epi16(d_low, da2), _mm_cmpgt_epi16(d_high, da2)));
    if (_mm_movemask_epi8(bad) != 0)
        return false;
    Pixels4 su[2], du[2];
    UnpremultipliedPairs4(s_low, s_high, sa, su[0], su[1]);
    UnpremultipliedPairs4(d_low, d_high, da, du[0], du[1]);
    const Pixels4 full = _mm_set1_epi16(255);
    Pixels4 h = DivideBy255x8(_mm_mullo_epi16(sa2, da2));
    Pixels4 inverse_s = _mm_sub_epi16(full, sa2), inverse_d = _mm_sub_epi16(full, da2);
    Pixels4 opaque_d = _mm_cmpeq_epi32(da, byte);
    Pixels4 sc[2] = {s_low, s_high}, dc[2] = {d_low, d_high}, c[2];
    for (int i = 0; i < 2; i++) {
        Pixels4 f = F(su[i], du[i]);
        if (key)
            f = Select4(TransparentKey4(s, sa), f, du[i]);
        f = _mm_and_si128(f, i == 0 ? pair : byte);
        // The alpha lane takes F = 255, so that its second term is H.
        if (i == 1)
            f = _mm_or_si128(f, _mm_set1_epi32(0x00FF0000));
        Pixels4 kept = _mm_add_epi16(_mm_mullo_epi16(inverse_s, dc[i]), _mm_mullo_epi16(inverse_d, sc[i]));
        Pixels4 taken = _mm_mullo_epi16(h, f);
        // The sum is computed in every lane; only an opaque destination's,
        // at most 255 * 255, is kept.
        Pixels4 once = DivideBy255x8(_mm_add_epi16(kept, taken));
        Pixels4 twice = _mm_add_epi16(DivideBy255x8(kept), DivideBy255x8(taken));
        c[i] = _mm_and_si128(Select4(opaque_d, twice, once), pair);
    }
    Pixels4 result = _mm_or_si128(c[0], _mm_slli_epi32(c[1], 8));
    Pixels4 from_s = _mm_cmpeq_epi32(da, _mm_setzero_si128()), from_d = _mm_cmpeq_epi32(sa, _mm_setzero_si128());
    result = _mm_or_si128(_mm_and_si128(from_s, s), _mm_andnot_si128(from_s, result));
    out = _mm_or_si128(_mm_and_si128(from_d, d), _mm_andnot_si128(from_d, result));
    return true;
}

// Whether all four pixels are opaque.
inline bool Opaque4(Pixels4 p)
{
    Pixels4 a = _mm_srli_epi32(p, 24);
    return _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_set1_epi32(0xFF))) == 0xFFFF;
}

// A boolean or arithmetic ink at full opacity over rectangles that do not
// overlap, four pixels at a time where BooleanOpaque4 (bank 2, and bank 1
// over four opaque destination pixels) or BooleanGeneral4 (bank 1) can take
// them, else rule pixel by pixel; false (nothing touched) when this loop
// does not apply.
template <typename Rule, ChannelOp4 F4, bool bank2, bool key = false>
inline bool BooleanRows4(void *destination, int32_t destination_stride, const void *source, int32_t source_stride,
                         uint32_t width, uint32_t height, uint32_t opacity, Rule rule)
{
    if ((opacity & 0xFF) != 255 || width < 4 || !UseVectors(4) ||
        RectanglesOverlap(destination, destination_stride, source, source_stride, width, height))
        return false;
    for (uint32_t y = 0; y < height; y++) {
        uint32_t *d = Row(destination, destination_stride, y);
        const uint32_t *s = Row(source, source_stride, y);
        uint32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            Pixels4 dv = Load4(d + x), out;
            Pixels4 sv = Load4(s + x);
            bool done = bank2 || Opaque4(dv) ? BooleanOpaque4<F4, key>(dv, sv, out)
                                             : BooleanGeneral4<F4, key>(dv, sv, out);
            if (done) {
                Store4(d + x, out);
                continue;
            }
            for (uint32_t i = x; i < x + 4; i++)
                d[i] = rule(d[i], s[i]);
        }
        for (; x < width; x++)
            d[x] = rule(d[x], s[x]);
    }
    return true;
}
#endif

#if KX_INK_WIDE
// ---- eight pixels at a time ------------------------------------------------------
// The boolean and arithmetic inks on 256-bit vectors: the arithmetic of the
// four-pixel forms above, lane for lane, on eight pixels. Compiled for
// processors with AVX2 and run only where the processor has it: every
// function up to the end of this part takes the target (GCC by its
// options, clang by an attribute it gives each function).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// The helpers of the eight-pixel loops are inlined into both builds of the
// row loop (the compiler does not inline across targets on its own).
#define KX_INLINE8 inline __attribute__((always_inline))

typedef __m256i Pixels8;

KX_INLINE8 Pixels8 Load8(const uint32_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
KX_INLINE8 void Store8(uint32_t *p, Pixels8 v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }
KX_INLINE8 Pixels8 Words8(uint32_t w) { return _mm256_set1_epi32(int32_t(w)); }
KX_INLINE8 Pixels8 Halves8(uint16_t h) { return _mm256_set1_epi16(int16_t(h)); }
// 255 in every 16-bit lane: x ^ 255 is 255 - x, the low 8 bits of ~x.
KX_INLINE8 Pixels8 Lanes255() { return _mm256_set1_epi16(255); }
// Whether every pixel of p has all the bits of `bits` set.
KX_INLINE8 bool AllSet8(Pixels8 p, uint32_t bits) { return _mm256_testc_si256(p, Words8(bits)); }

// R(x) in each 16-bit lane, x at most 255 * 255. With t = x + 128 below
// 2^16, (t + (t >> 8)) >> 8 is (t * 257) >> 16: t + t / 256 and
// t + (t >> 8) lie within one of each other with the latter an integer, so
// no multiple of 256 falls between them.
KX_INLINE8 Pixels8 DivideBy255x16(Pixels8 x)
{
    return _mm256_mulhi_epu16(_mm256_add_epi16(x, Halves8(128)), Halves8(257));
}

// KXColorMix on eight pixels: R(P * a + Q * b) on all channels, with the
// 32-bit sums of the packed form.
KX_INLINE8 Pixels8 Mix8(Pixels8 p, Pixels8 a, Pixels8 q, Pixels8 b)
{
    const Pixels8 pair = Words8(0x00FF00FF), half = Words8(0x00800080);
    Pixels8 low = _mm256_add_epi32(_mm256_mullo_epi16(_mm256_and_si256(p, pair), a),
                                   _mm256_mullo_epi16(_mm256_and_si256(q, pair), b));
    Pixels8 high = _mm256_add_epi32(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(p, 8), pair), a),
                                    _mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi32(q, 8), pair), b));
    low = _mm256_add_epi32(low, half);
    low = _mm256_and_si256(
        _mm256_srli_epi32(_mm256_add_epi32(low, _mm256_and_si256(_mm256_srli_epi32(low, 8), pair)), 8), pair);
    high = _mm256_add_epi32(high, half);
    high = _mm256_and_si256(_mm256_add_epi32(high, _mm256_and_si256(_mm256_srli_epi32(high, 8), pair)),
                            Words8(0xFF00FF00u));
    return _mm256_or_si256(low, high);
}

// The channel operations on two channels of eight pixels, as Op4*, each
// answering 0..255 in every lane for operands of 0..255, so that the loops
// need not mask what they answer.
KX_INLINE8 Pixels8 Op8Clear(Pixels8, Pixels8) { return _mm256_setzero_si256(); }
KX_INLINE8 Pixels8 Op8SrcAnd(Pixels8 su, Pixels8 du) { return _mm256_and_si256(su, du); }
KX_INLINE8 Pixels8 Op8SrcAndReverse(Pixels8 su, Pixels8 du) { return _mm256_andnot_si256(du, su); }
KX_INLINE8 Pixels8 Op8NotSrcAnd(Pixels8 su, Pixels8 du) { return _mm256_andnot_si256(su, du); }
KX_INLINE8 Pixels8 Op8Noop(Pixels8, Pixels8 du) { return du; }
KX_INLINE8 Pixels8 Op8SrcXor(Pixels8 su, Pixels8 du) { return _mm256_xor_si256(su, du); }
KX_INLINE8 Pixels8 Op8SrcOr(Pixels8 su, Pixels8 du) { return _mm256_or_si256(su, du); }
KX_INLINE8 Pixels8 Op8NotSrcAndReverse(Pixels8 su, Pixels8 du)
{
    return _mm256_xor_si256(_mm256_or_si256(su, du), Lanes255());
}
KX_INLINE8 Pixels8 Op8NotSrcXor(Pixels8 su, Pixels8 du) { return _mm256_xor_si256(_mm256_xor_si256(su, du), Lanes255()); }
KX_INLINE8 Pixels8 Op8Reverse(Pixels8, Pixels8 du) { return _mm256_xor_si256(du, Lanes255()); }
KX_INLINE8 Pixels8 Op8SrcOrReverse(Pixels8 su, Pixels8 du) { return _mm256_or_si256(su, _mm256_xor_si256(du, Lanes255())); }
KX_INLINE8 Pixels8 Op8NotSrcCopy(Pixels8 su, Pixels8) { return _mm256_xor_si256(su, Lanes255()); }
KX_INLINE8 Pixels8 Op8NotSrcOr(Pixels8 su, Pixels8 du) { return _mm256_or_si256(_mm256_xor_si256(su, Lanes255()), du); }
KX_INLINE8 Pixels8 Op8NotSrcOrReverse(Pixels8 su, Pixels8 du)
{
    return _mm256_xor_si256(_mm256_and_si256(su, du), Lanes255());
}
KX_INLINE8 Pixels8 Op8Set(Pixels8, Pixels8) { return Lanes255(); }
KX_INLINE8 Pixels8 Op8Blend(Pixels8 su, Pixels8 du) { return _mm256_srli_epi16(_mm256_add_epi16(su, du), 1); }
KX_INLINE8 Pixels8 Op8AddPin(Pixels8 su, Pixels8 du) { return _mm256_min_epi16(_mm256_add_epi16(su, du), Halves8(255)); }
KX_INLINE8 Pixels8 Op8AddOver(Pixels8 su, Pixels8 du) { return _mm256_and_si256(_mm256_add_epi16(su, du), Lanes255()); }
KX_INLINE8 Pixels8 Op8SubPin(Pixels8 su, Pixels8 du) { return _mm256_subs_epu16(su, du); }
KX_INLINE8 Pixels8 Op8AddMax(Pixels8 su, Pixels8 du) { return _mm256_max_epi16(su, du); }
KX_INLINE8 Pixels8 Op8SubOver(Pixels8 su, Pixels8 du) { return _mm256_and_si256(_mm256_sub_epi16(su, du), Lanes255()); }
KX_INLINE8 Pixels8 Op8AddMin(Pixels8 su, Pixels8 du) { return _mm256_min_epi16(su, du); }
// "transparent" takes the source where its key does not hold.
KX_INLINE8 Pixels8 Op8Source(Pixels8 su, Pixels8) { return su; }

typedef Pixels8 (*ChannelOp8)(Pixels8 su, Pixels8 du);

// Reciprocals4 and Unpremultiplied4 on eight pixels: the reciprocals of
// the table, ceil(255 * 2^16 / a), computed rather than gathered (a gather
// from the table cost about as much as the rest of a block), their halves
// spread by byte shuffles. The single-precision quotient is exact enough to
// round up: q = 255 * 2^16 / a lies at least 1 / a = q / (255 * 2^16) from
// any whole number it is not, which exceeds half a unit in its last place,
// q / 2^24 at most; so the quotient rounded to nearest never crosses a
// whole number. (Rounded down it can: alpha 37 would lose one; the loops
// run under NearestRounding.)
// Alpha 0 takes the reciprocal of 1 (its channels, 0, unpremultiply to 0
// with any), which keeps the division free of a zero divisor.
// `one` is 1 in every lane, `numerator` 255 * 2^16.
KX_INLINE8 Pixels8 Reciprocal8(Pixels8 alpha, Pixels8 one = Words8(1), __m256 numerator = _mm256_set1_ps(255.0f * 65536.0f))
{
    __m256 divisor = _mm256_cvtepi32_ps(_mm256_max_epi32(alpha, one));
    return _mm256_cvtps_epi32(_mm256_ceil_ps(_mm256_div_ps(numerator, divisor)));
}

KX_INLINE8 void Reciprocals8(Pixels8 alpha, Pixels8 &whole, Pixels8 &fraction)
{
    Pixels8 r = Reciprocal8(alpha);
    const Pixels8 low_halves = _mm256_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13, 0, 1, 0, 1, 4, 5,
                                                4, 5, 8, 9, 8, 9, 12, 13, 12, 13);
    const Pixels8 high_halves = _mm256_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15, 2, 3, 2, 3,
                                                 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15);
    fraction = _mm256_shuffle_epi8(r, low_halves);
    whole = _mm256_shuffle_epi8(r, high_halves);
}

KX_INLINE8 Pixels8 Unpremultiplied8(Pixels8 c, Pixels8 whole, Pixels8 fraction)
{
    return _mm256_add_epi16(_mm256_mullo_epi16(c, whole), _mm256_mulhi_epu16(c, fraction));
}

// Unpremultiplied channel pairs of eight pixels (blue and red; green and 0)
// from their premultiplied pairs (blue and red; green and 0) and alphas.
// The reciprocal of 255 is 2^16, which keeps an opaque pixel as it is.
KX_INLINE8 void UnpremultipliedPairs8(Pixels8 low, Pixels8 green, Pixels8 alpha, Pixels8 &u_low, Pixels8 &u_green)
{
    Pixels8 whole, fraction;
    Reciprocals8(alpha, whole, fraction);
    u_low = Unpremultiplied8(low, whole, fraction);
    u_green = Unpremultiplied8(green, whole, fraction);
}

// The same where the pixels may all be opaque, which then skip the
// arithmetic.
KX_INLINE8 void UnpremultipliedPairsUnlessOpaque8(Pixels8 low, Pixels8 green, Pixels8 alpha, Pixels8 &u_low,
                                                  Pixels8 &u_green)
{
    if (AllSet8(alpha, 0xFF)) {
        u_low = low;
        u_green = green;
        return;
    }
    UnpremultipliedPairs8(low, green, alpha, u_low, u_green);
}

// Each pixel's alpha in both 16-bit halves of its lane.
KX_INLINE8 Pixels8 AlphaHalves8(Pixels8 p)
{
    const Pixels8 alpha_bytes = _mm256_setr_epi8(3, -1, 3, -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1, 3, -1, 3,
                                                 -1, 7, -1, 7, -1, 11, -1, 11, -1, 15, -1, 15, -1);
    return _mm256_shuffle_epi8(p, alpha_bytes);
}

// Whether any 16-bit channel of the two pairs exceeds its pixel's alpha
// (the pixel is then not premultiplied).
KX_INLINE8 bool AboveAlpha8(Pixels8 low, Pixels8 high, Pixels8 alpha2)
{
    Pixels8 bad = _mm256_or_si256(_mm256_cmpgt_epi16(low, alpha2), _mm256_cmpgt_epi16(high, alpha2));
    return !_mm256_testz_si256(bad, bad);
}

// The pixels whose "transparent" key holds: the unpremultiplied source
// word is 0, that is a source below alpha 255 with no colour.
KX_INLINE8 Pixels8 TransparentKey8(Pixels8 s, Pixels8 sa)
{
    Pixels8 no_colour = _mm256_cmpeq_epi32(_mm256_and_si256(s, Words8(0x00FFFFFF)), _mm256_setzero_si256());
    return _mm256_andnot_si256(_mm256_cmpeq_epi32(sa, Words8(0xFF)), no_colour);
}

// BooleanOpaque4 on eight pixels; `key` selects "transparent", whose
// channel is the destination's where the key holds and the source's
// elsewhere. Over an opaque destination (bank 1) a transparent source
// pixel gives R(255 Dc) = Dc, the destination as it is, without a step of
// its own; bank 2 keeps the destination word whatever its alpha.
template <ChannelOp8 F, bool bank2, bool key>
KX_INLINE8 bool BooleanOpaque8(Pixels8 d, Pixels8 s, Pixels8 &out)
{
    const Pixels8 pair = Words8(0x00FF00FF), byte = Words8(0xFF);
    Pixels8 sa = _mm256_srli_epi32(s, 24), sa2 = AlphaHalves8(s);
    Pixels8 s_low = _mm256_and_si256(s, pair), s_green = _mm256_and_si256(_mm256_srli_epi32(s, 8), byte);
    if (AboveAlpha8(s_low, s_green, sa2))
        return false;
    Pixels8 su[2];
    UnpremultipliedPairs8(s_low, s_green, sa, su[0], su[1]);
    Pixels8 dc[2] = {_mm256_and_si256(d, pair), _mm256_and_si256(_mm256_srli_epi32(d, 8), byte)};
    Pixels8 inverse = _mm256_sub_epi16(Lanes255(), sa2);
    Pixels8 keyed = key ? TransparentKey8(s, sa) : _mm256_setzero_si256();
    Pixels8 c[2];
    for (int i = 0; i < 2; i++) {
        Pixels8 f = F(su[i], dc[i]);
        if (key)
            f = _mm256_blendv_epi8(f, dc[i], keyed);
        Pixels8 kept = _mm256_mullo_epi16(inverse, dc[i]), taken = _mm256_mullo_epi16(sa2, f);
        c[i] = DivideBy255x16(_mm256_add_epi16(kept, taken));
    }
    // Every lane is 0..255; the green pair's second lane lands on the
    // alpha, which is then set.
    Pixels8 result = _mm256_or_si256(_mm256_or_si256(c[0], _mm256_slli_epi32(c[1], 8)), Words8(0xFF000000u));
    out = bank2 ? _mm256_blendv_epi8(result, d, _mm256_cmpeq_epi32(sa, _mm256_setzero_si256())) : result;
    return true;
}

// A boolean or arithmetic ink on eight opaque source pixels over any
// destination taken as opaque: with Sa = 255 the colour is
// R(0 Dc + 255 F) = F, the source's own channels being unpremultiplied,
// and the alpha 255; the "transparent" key never holds.
template <ChannelOp8 F>
KX_INLINE8 Pixels8 BooleanOpaqueSource8(Pixels8 d, Pixels8 s)
{
    const Pixels8 pair = Words8(0x00FF00FF), byte = Words8(0xFF);
    Pixels8 low = F(_mm256_and_si256(s, pair), _mm256_and_si256(d, pair));
    Pixels8 green = F(_mm256_and_si256(_mm256_srli_epi32(s, 8), byte), _mm256_and_si256(_mm256_srli_epi32(d, 8), byte));
    return _mm256_or_si256(_mm256_or_si256(low, _mm256_slli_epi32(green, 8)), Words8(0xFF000000u));
}

// BooleanGeneral4 on eight pixels, with the key of BooleanOpaque8.
template <ChannelOp8 F, bool key>
KX_INLINE8 bool BooleanGeneral8(Pixels8 d, Pixels8 s, Pixels8 &out)
{
    const Pixels8 pair = Words8(0x00FF00FF), byte = Words8(0xFF);
    Pixels8 sa = _mm256_srli_epi32(s, 24), sa2 = _mm256_or_si256(sa, _mm256_slli_epi32(sa, 16));
    Pixels8 da = _mm256_srli_epi32(d, 24), da2 = _mm256_or_si256(da, _mm256_slli_epi32(da, 16));
    Pixels8 s_low = _mm256_and_si256(s, pair), s_high = _mm256_and_si256(_mm256_srli_epi32(s, 8), pair);
    Pixels8 d_low = _mm256_and_si256(d, pair), d_high = _mm256_and_si256(_mm256_srli_epi32(d, 8), pair);
    if (AboveAlpha8(s_low, s_high, sa2) || AboveAlpha8(d_low, d_high, da2))
        return false;
    Pixels8 su[2], du[2];
    UnpremultipliedPairsUnlessOpaque8(s_low, _mm256_and_si256(s_high, byte), sa, su[0], su[1]);
    UnpremultipliedPairsUnlessOpaque8(d_low, _mm256_and_si256(d_high, byte), da, du[0], du[1]);
    const Pixels8 full = Halves8(255);
    Pixels8 h = DivideBy255x16(_mm256_mullo_epi16(sa2, da2));
    Pixels8 inverse_s = _mm256_sub_epi16(full, sa2), inverse_d = _mm256_sub_epi16(full, da2);
    Pixels8 opaque_d = _mm256_cmpeq_epi32(da, byte);
    Pixels8 keyed = key ? TransparentKey8(s, sa) : _mm256_setzero_si256();
    Pixels8 sc[2] = {s_low, s_high}, dc[2] = {d_low, d_high}, c[2];
    for (int i = 0; i < 2; i++) {
        Pixels8 f = F(su[i], du[i]);
        if (key)
            f = _mm256_blendv_epi8(f, du[i], keyed);
        // The alpha lane takes F = 255, so that its second term is H.
        if (i == 1)
            f = _mm256_blend_epi16(f, Lanes255(), 0xAA);
        Pixels8 kept =
            _mm256_add_epi16(_mm256_mullo_epi16(inverse_s, dc[i]), _mm256_mullo_epi16(inverse_d, sc[i]));
        Pixels8 taken = _mm256_mullo_epi16(h, f);
        Pixels8 once = DivideBy255x16(_mm256_add_epi16(kept, taken));
        Pixels8 twice = _mm256_add_epi16(DivideBy255x16(kept), DivideBy255x16(taken));
        c[i] = _mm256_and_si256(_mm256_blendv_epi8(twice, once, opaque_d), pair);
    }
    Pixels8 result = _mm256_or_si256(c[0], _mm256_slli_epi32(c[1], 8));
    result = _mm256_blendv_epi8(result, s, _mm256_cmpeq_epi32(da, _mm256_setzero_si256()));
    out = _mm256_blendv_epi8(result, d, _mm256_cmpeq_epi32(sa, _mm256_setzero_si256()));
    return true;
}

// One block of eight pixels: the ink on all eight with the opacity applied,
// or false (nothing stored) when a pixel is not premultiplied.
template <ChannelOp8 F8, bool bank2, bool key>
KX_INLINE8 bool BooleanBlock8(uint32_t *d, const uint32_t *s, uint32_t opacity)
{
    Pixels8 dv = Load8(d), sv = Load8(s), out;
    bool done = bank2 || AllSet8(dv, 0xFF000000u) ? BooleanOpaque8<F8, bank2, key>(dv, sv, out)
                                                  : BooleanGeneral8<F8, key>(dv, sv, out);
    if (!done)
        return false;
    if (opacity != 255)
        out = Mix8(out, Words8(opacity << 16 | opacity), dv, Words8((255 - opacity) << 16 | (255 - opacity)));
    Store8(d, out);
    return true;
}

// The ink pixel by pixel, with the opacity.
template <typename Rule>
void PixelByPixel(uint32_t *d, const uint32_t *s, uint32_t count, uint32_t opacity, Rule rule)
{
    for (uint32_t i = 0; i < count; i++)
        d[i] = ApplyOpacity(rule(d[i], s[i]), d[i], opacity);
}

// The functions from here to the row loop in use are built for processors
// with the 512-bit extensions and run only on them.
#define KX_EXTENDED __attribute__((target("avx2,avx512f,avx512vl,avx512bw")))

// The compiler's 512-bit operations begin from a register left undefined
// on purpose, which its optimiser then reports as maybe uninitialised.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Each channel operation (Op8*) on 512-bit registers of 16-bit lanes: the
// same instructions on the whole register. (Working the two halves with
// the 256-bit forms cost a fifth of a block in moving the halves.)
template <ChannelOp8 F> __m512i WideOp(__m512i su, __m512i du);
KX_INLINE8 KX_EXTENDED __m512i Lanes255x32() { return _mm512_set1_epi16(255); }
#define KX_WIDE_OP(op, formula)                                                                            \
    template <> KX_INLINE8 KX_EXTENDED __m512i WideOp<Op8##op>(__m512i su, __m512i du)                      \
    {                                                                                                      \
        (void)su, (void)du;                                                                                \
        return formula;                                                                                    \
    }
KX_WIDE_OP(Clear, _mm512_setzero_si512())
KX_WIDE_OP(SrcAnd, _mm512_and_si512(su, du))
KX_WIDE_OP(SrcAndReverse, _mm512_andnot_si512(du, su))
KX_WIDE_OP(NotSrcAnd, _mm512_andnot_si512(su, du))
KX_WIDE_OP(Noop, du)
KX_WIDE_OP(SrcXor, _mm512_xor_si512(su, du))
KX_WIDE_OP(SrcOr, _mm512_or_si512(su, du))
KX_WIDE_OP(NotSrcAndReverse, _mm512_xor_si512(_mm512_or_si512(su, du), Lanes255x32()))
KX_WIDE_OP(NotSrcXor, _mm512_xor_si512(_mm512_xor_si512(su, du), Lanes255x32()))
KX_WIDE_OP(Reverse, _mm512_xor_si512(du, Lanes255x32()))
KX_WIDE_OP(SrcOrReverse, _mm512_or_si512(su, _mm512_xor_si512(du, Lanes255x32())))
KX_WIDE_OP(NotSrcCopy, _mm512_xor_si512(su, Lanes255x32()))
KX_WIDE_OP(NotSrcOr, _mm512_or_si512(_mm512_xor_si512(su, Lanes255x32()), du))
KX_WIDE_OP(NotSrcOrReverse, _mm512_xor_si512(_mm512_and_si512(su, du), Lanes255x32()))
KX_WIDE_OP(Set, Lanes255x32())
KX_WIDE_OP(Blend, _mm512_srli_epi16(_mm512_add_epi16(su, du), 1))
KX_WIDE_OP(AddPin, _mm512_min_epi16(_mm512_add_epi16(su, du), Lanes255x32()))
KX_WIDE_OP(AddOver, _mm512_and_si512(_mm512_add_epi16(su, du), Lanes255x32()))
KX_WIDE_OP(SubPin, _mm512_subs_epu16(su, du))
KX_WIDE_OP(AddMax, _mm512_max_epi16(su, du))
KX_WIDE_OP(SubOver, _mm512_and_si512(_mm512_sub_epi16(su, du), Lanes255x32()))
KX_WIDE_OP(AddMin, _mm512_min_epi16(su, du))
KX_WIDE_OP(Source, su)
#undef KX_WIDE_OP

// The constants of BooleanOpaqueWide8, made once by the loop that calls
// it, so that they stay in registers rather than being made in each block.
struct WideConstants {
    // Byte shuffles within each 128 bits (two pixels): a pixel's alpha lane
    // into its four lanes; a reciprocal's fraction, then its whole part,
    // into its pixel's four lanes from the reciprocal widened to 64 bits.
    __m512i alpha_lanes, fraction_lanes, whole_lanes;
    __m512i full, half, by257;
    // Those of Reciprocal8.
    Pixels8 one;
    __m256 numerator;
};

// The empty statements hide the constants' values from the optimiser,
// which would otherwise make each again where it is used, inside the loop.
KX_INLINE8 KX_EXTENDED WideConstants MakeWideConstants()
{
    WideConstants k = {_mm512_set4_epi32(0x0F0E0F0E, 0x0F0E0F0E, 0x07060706, 0x07060706),
                       _mm512_set4_epi32(0x09080908, 0x09080908, 0x01000100, 0x01000100),
                       _mm512_set4_epi32(0x0B0A0B0A, 0x0B0A0B0A, 0x03020302, 0x03020302),
                       _mm512_set1_epi16(255),
                       _mm512_set1_epi16(128),
                       _mm512_set1_epi16(257),
                       Words8(1),
                       _mm256_set1_ps(255.0f * 65536.0f)};
    __asm__("" : "+v"(k.alpha_lanes), "+v"(k.fraction_lanes), "+v"(k.whole_lanes), "+v"(k.full), "+v"(k.half),
            "+v"(k.by257), "+v"(k.one), "+v"(k.numerator));
    return k;
}

// BooleanOpaque8 in the 512-bit registers of the extended loops: each of
// the eight pixels' four channels widened to a 16-bit lane of its own, so
// that one register holds what BooleanOpaque8 spreads over two and most
// steps take one instruction instead of two. The same arithmetic, lane for
// lane; the alpha lanes are worked too and replaced at the end.
template <ChannelOp8 F, bool bank2, bool key>
KX_INLINE8 KX_EXTENDED bool BooleanOpaqueWide8(Pixels8 d, Pixels8 s, const WideConstants &k, Pixels8 &out)
{
    __m512i sc = _mm512_cvtepu8_epi16(s), dc = _mm512_cvtepu8_epi16(d);
    __m512i sa = _mm512_shuffle_epi8(sc, k.alpha_lanes);
    if (_mm512_cmpgt_epu16_mask(sc, sa) != 0)
        return false;
    Pixels8 alpha = _mm256_srli_epi32(s, 24);
    __m512i r = _mm512_cvtepu32_epi64(Reciprocal8(alpha, k.one, k.numerator));
    __m512i whole = _mm512_shuffle_epi8(r, k.whole_lanes), fraction = _mm512_shuffle_epi8(r, k.fraction_lanes);
    __m512i su = _mm512_add_epi16(_mm512_mullo_epi16(sc, whole), _mm512_mulhi_epu16(sc, fraction));
    __m512i f = WideOp<F>(su, dc);
    // "transparent" takes the destination's channels where its key holds;
    // the unpremultiplied source's are 0 there.
    if (key)
        f = _mm512_or_si512(su, _mm512_and_si512(dc, _mm512_cvtepi32_epi64(TransparentKey8(s, alpha))));
    __m512i kept = _mm512_mullo_epi16(_mm512_sub_epi16(k.full, sa), dc);
    __m512i taken = _mm512_mullo_epi16(sa, f);
    // R(x) as DivideBy255x16 takes it.
    __m512i c = _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_add_epi16(kept, taken), k.half), k.by257);
    Pixels8 result = _mm256_or_si256(_mm512_cvtepi16_epi8(c), Words8(0xFF000000u));
    out = bank2 ? _mm256_blendv_epi8(result, d, _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256())) : result;
    return true;
}

// One block of eight pixels of a row loop (BooleanRunBody8): false
// (nothing stored) where the loop stops. The loop over opaque destinations
// (`general` false) stops at a block whose destination is not all opaque
// in bank 1; the general loop stops at one that is; both stop at a block
// that is not premultiplied. Over opaque destinations a block of opaque
// sources, the common case of drawing, takes the ink's operation on the
// pixels as they are.
template <ChannelOp8 F8, bool bank2, bool key, bool general, bool full>
KX_INLINE8 bool BooleanStep8(uint32_t *d, const uint32_t *s, Pixels8 op, Pixels8 rest)
{
    Pixels8 dv = Load8(d), sv = Load8(s), out;
    if (!bank2 && AllSet8(dv, 0xFF000000u) == general)
        return false;
    bool done = true;
    if (general)
        done = BooleanGeneral8<F8, key>(dv, sv, out);
    else if (AllSet8(sv, 0xFF000000u))
        out = BooleanOpaqueSource8<F8>(dv, sv);
    else
        done = BooleanOpaque8<F8, bank2, key>(dv, sv, out);
    if (done)
        Store8(d, full ? out : Mix8(out, op, dv, rest));
    return done;
}

// BooleanStep8 with BooleanOpaqueWide8 for translucent sources over opaque
// destinations.
template <ChannelOp8 F8, bool bank2, bool key, bool general, bool full>
KX_INLINE8 KX_EXTENDED bool BooleanStepExtended8(uint32_t *d, const uint32_t *s, Pixels8 op, Pixels8 rest,
                                                 const WideConstants &k)
{
    if (!general) {
        Pixels8 dv = Load8(d), sv = Load8(s), out;
        if ((bank2 || AllSet8(dv, 0xFF000000u)) && !AllSet8(sv, 0xFF000000u)) {
            if (!BooleanOpaqueWide8<F8, bank2, key>(dv, sv, k, out))
                return false;
            Store8(d, full ? out : Mix8(out, op, dv, rest));
            return true;
        }
    }
    return BooleanStep8<F8, bank2, key, general, full>(d, s, op, rest);
}

// The ink on the blocks of eight of a row from pixel x on, up to the last
// whole block or the first block it does not take (BooleanStep8), and
// answers where it stopped. Loops free of calls, so that their constants
// stay in registers.
template <ChannelOp8 F8, bool bank2, bool key, bool general, bool full>
__attribute__((noinline)) uint32_t BooleanRun8(uint32_t *d, const uint32_t *s, uint32_t x, uint32_t width,
                                               uint32_t opacity)
{
    const Pixels8 op = Words8(opacity << 16 | opacity), rest = Words8((255 - opacity) << 16 | (255 - opacity));
    for (; x + 8 <= width; x += 8)
        if (!BooleanStep8<F8, bank2, key, general, full>(d + x, s + x, op, rest))
            break;
    return x;
}

// The same loop built for processors with the 512-bit extensions: their
// thirty-two vector registers, so that no constant is made again in each
// block, and their 512-bit registers for translucent sources over opaque
// destinations. (The loop is written out again: a function built for
// them cannot be inlined into one built without.)
template <ChannelOp8 F8, bool bank2, bool key, bool general, bool full>
__attribute__((noinline)) KX_EXTENDED uint32_t BooleanRun8Extended(uint32_t *d, const uint32_t *s, uint32_t x,
                                                                   uint32_t width, uint32_t opacity)
{
    const Pixels8 op = Words8(opacity << 16 | opacity), rest = Words8((255 - opacity) << 16 | (255 - opacity));
    const WideConstants k = MakeWideConstants();
    for (; x + 8 <= width; x += 8)
        if (!BooleanStepExtended8<F8, bank2, key, general, full>(d + x, s + x, op, rest, k))
            break;
    return x;
}

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The row loop in use: on the thirty-two registers where the processor has
// them and they are not turned off.
template <ChannelOp8 F8, bool bank2, bool key, bool general>
KX_INLINE8 uint32_t BooleanRunRow8(uint32_t *d, const uint32_t *s, uint32_t x, uint32_t width, uint32_t opacity)
{
    if (UseExtendedRegisters())
        return opacity == 255 ? BooleanRun8Extended<F8, bank2, key, general, true>(d, s, x, width, opacity)
                              : BooleanRun8Extended<F8, bank2, key, general, false>(d, s, x, width, opacity);
    return opacity == 255 ? BooleanRun8<F8, bank2, key, general, true>(d, s, x, width, opacity)
                          : BooleanRun8<F8, bank2, key, general, false>(d, s, x, width, opacity);
}

// The ink on fewer than eight pixels: on copies padded with transparent
// pixels, or pixel by pixel where a pixel is not premultiplied.
template <typename Rule, ChannelOp8 F8, bool bank2, bool key>
void BooleanShortBlock8(uint32_t *d, const uint32_t *s, uint32_t count, uint32_t opacity, Rule rule)
{
    uint32_t d_copy[8] = {0}, s_copy[8] = {0};
    std::memcpy(d_copy, d, count * 4);
    std::memcpy(s_copy, s, count * 4);
    if (BooleanBlock8<F8, bank2, key>(d_copy, s_copy, opacity))
        std::memcpy(d, d_copy, count * 4);
    else
        PixelByPixel(d, s, count, opacity, rule);
}

// A boolean or arithmetic ink over rectangles that do not overlap, eight
// pixels at a time; false (nothing touched) when this loop does not apply.
// Rounding to nearest for the processor's vector arithmetic while in
// scope, whatever rounding the caller (or a library it called) set: the
// reciprocals' division relies on it.
class NearestRounding {
public:
    NearestRounding() : saved(_mm_getcsr()) { _mm_setcsr(saved & ~kRoundingControl); }
    ~NearestRounding() { _mm_setcsr(saved); }
    NearestRounding(const NearestRounding &) = delete;
    NearestRounding &operator=(const NearestRounding &) = delete;

private:
    static constexpr uint32_t kRoundingControl = 0x6000;
    uint32_t saved;
};

template <typename Rule, ChannelOp8 F8, bool bank2, bool key = false>
bool BooleanRows8(void *destination, int32_t destination_stride, const void *source, int32_t source_stride,
                  uint32_t width, uint32_t height, uint32_t opacity, Rule rule)
{
    opacity &= 0xFF;
    if (opacity == 0 || RectanglesOverlap(destination, destination_stride, source, source_stride, width, height))
        return false;
    NearestRounding nearest;
    for (uint32_t y = 0; y < height; y++) {
        uint32_t *d = Row(destination, destination_stride, y);
        const uint32_t *s = Row(source, source_stride, y);
        uint32_t x = 0;
        while (x + 8 <= width) {
            uint32_t stop = BooleanRunRow8<F8, bank2, key, false>(d, s, x, width, opacity);
            if (!bank2)
                stop = BooleanRunRow8<F8, bank2, key, true>(d, s, stop, width, opacity);
            if (stop == x) {
                PixelByPixel(d + x, s + x, 8, opacity, rule);
                stop = x + 8;
            }
            x = stop;
        }
        if (x < width)
            BooleanShortBlock8<Rule, F8, bank2, key>(d + x, s + x, width - x, opacity, rule);
    }
    return true;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

uint32_t OpClear(uint32_t, uint32_t) { return 0; }
uint32_t OpSrcAnd(uint32_t su, uint32_t du) { return su & du; }
uint32_t OpSrcAndReverse(uint32_t su, uint32_t du) { return su & ~du; }
uint32_t OpNotSrcAnd(uint32_t su, uint32_t du) { return ~su & du; }
uint32_t OpSrcXor(uint32_t su, uint32_t du) { return su ^ du; }
uint32_t OpSrcOr(uint32_t su, uint32_t du) { return su | du; }
uint32_t OpNotSrcAndReverse(uint32_t su, uint32_t du) { return ~(su | du); }
uint32_t OpNotSrcXor(uint32_t su, uint32_t du) { return ~(su ^ du); }
uint32_t OpReverse(uint32_t, uint32_t du) { return ~du; }
uint32_t OpSrcOrReverse(uint32_t su, uint32_t du) { return su | ~du; }
uint32_t OpNotSrcCopy(uint32_t su, uint32_t) { return ~su; }
uint32_t OpNotSrcOr(uint32_t su, uint32_t du) { return ~su | du; }
uint32_t OpNotSrcOrReverse(uint32_t su, uint32_t du) { return ~(su & du); }
uint32_t OpSet(uint32_t, uint32_t) { return 255; }
uint32_t OpBlend(uint32_t su, uint32_t du) { return (su + du) >> 1; }
uint32_t OpAddPin(uint32_t su, uint32_t du) { return std::min<uint32_t>(su + du, 255); }
uint32_t OpAddOver(uint32_t su, uint32_t du) { return su + du; }
uint32_t OpSubPin(uint32_t su, uint32_t du) { return su > du ? su - du : 0; }
uint32_t OpAddMax(uint32_t su, uint32_t du) { return std::max(su, du); }
uint32_t OpSubOver(uint32_t su, uint32_t du) { return su - du; }
uint32_t OpAddMin(uint32_t su, uint32_t du) { return std::min(su, du); }

} // namespace

const char *const KXInkNames[kKXInkCount] = {
    "clear",        "srcAnd",        "srcAndReverse", "srcCopy",       "notSrcAnd",      "noop",
    "srcXor",       "srcOr",         "notSrcAndReverse", "notSrcXor",  "reverse",        "srcOrReverse",
    "notSrcCopy",   "notSrcOr",      "notSrcOrReverse", "set",         "srcBic",         "notSrcBic",
    "blend",        "addpin",        "addOver",       "subPin",        "transparent",    "addMax",
    "subOver",      "adMin",         "blendClear",    "blendSrc",      "blendDst",       "blendSrcOver",
    "blendDstOver", "blendSrcIn",    "blendDstIn",    "blendSrcOut",   "blendDstOut",    "blendSrcAtop",
    "blendDstAtop", "blendXor",      "blendPlus",     "blendMultiply", "blendScreen",    "blendOverlay",
    "blendDarken",  "blendLighten",  "blendDodge",    "blendBurn",     "blendHardLight", "blendSoftLight",
    "blendDifference", "blendExclusion",
};

bool KXInkUseExtendedRegisters(bool use)
{
    return ExtendedRegisters().exchange(use && HasExtendedRegisters());
}

uint32_t KXInkSetVectorWidth(uint32_t pixels)
{
    uint32_t width = pixels >= 8 ? 8 : pixels >= 4 ? 4 : 1;
    return VectorWidth().exchange(std::min(width, WidestVector()));
}

bool KXInkKeepsUnderTransparent(uint32_t ink)
{
    switch (ink) {
    case 26:  // blendClear
    case 27:  // blendSrc
    case 31:  // blendSrcIn
    case 32:  // blendDstIn
    case 33:  // blendSrcOut
    case 36:  // blendDstAtop
        return false;
    default:
        return true;
    }
}

// ---- source over and the two combiners outside the tables ----------------------

KX_INK_COMBINER(KXCombineSrcOver)
{
    if (ThroughLibrary(kKXGfxCompositeOver, destination, destination_stride, source, source_stride, width, height,
                       opacity))
        return;
    ForEachPair(destination, destination_stride, source, source_stride, width, height, opacity,
                [](uint32_t d, uint32_t src, uint32_t op) {
                    if (src == 0)
                        return d;
                    if (op != 255)
                        src = KXColorBlendAlpha(src, op);
                    // The sum saturates: a source channel above its alpha
                    // must not carry into the next channel.
                    uint32_t sa = src >> 24;
                    return sa == 255 ? src : KXColorAddSaturate(src, KXColorBlendAlpha(d, 255 - sa));
                });
}

KX_INK_COMBINER(KXCombineSrcOverUnpremultiplied)
{
    ForEachPair(destination, destination_stride, source, source_stride, width, height, opacity,
                [](uint32_t d, uint32_t src, uint32_t op) {
                    uint32_t sa = src >> 24;
                    if (sa == 0)
                        return d;
                    uint32_t a = op == 255 ? sa : KXDivideBy255(sa * op);
                    return KXColorMix(src | 0xFF000000u, a, d, 255 - a);
                });
}

KX_INK_COMBINER(KXCombineCopyOpaque)
{
    ForEachPair(destination, destination_stride, source, source_stride, width, height, opacity,
                [](uint32_t d, uint32_t src, uint32_t op) {
                    src |= 0xFF000000u;
                    return op == 255 ? src : KXColorBlendAlpha(src, op) + KXColorBlendAlpha(d, 255 - op);
                });
}

// ---- bank 1 ---------------------------------------------------------------------

#define KX_GENERAL(name, function)                                                                         \
    KX_INK_COMBINER(name)                                                                                  \
    {                                                                                                      \
        CombineGeneral<function>(destination, destination_stride, source, source_stride, width, height,     \
                                 opacity);                                                                 \
    }

// Runs a boolean or arithmetic ink eight pixels at a time where the
// processor can and the rectangles allow: op8 the channel operation, rule
// the ink's per-pixel form; false when nothing was done.
#if KX_INK_WIDE
#define KX_WIDE_ROWS(op8, bank2, key, rule)                                                                \
    (UseVectors(8) && BooleanRows8<KXInkPixelFunction, op8, bank2, key>(                                   \
                          destination, destination_stride, source, source_stride, width, height, opacity, rule))
#else
#define KX_WIDE_ROWS(op8, bank2, key, rule) false
#endif

// A boolean or arithmetic ink of bank 1: eight or four pixels at a time
// where it can, else its pixel function; `op` names its channel operation.
#if defined(__SSE2__)
#define KX_BOOLEAN_GENERAL(name, function, op)                                                             \
    KX_INK_COMBINER(name)                                                                                  \
    {                                                                                                      \
        if (KX_WIDE_ROWS(Op8##op, false, false, function))                                                 \
            return;                                                                                        \
        if (!BooleanRows4<KXInkPixelFunction, Op4##op, false>(destination, destination_stride, source,     \
                                                              source_stride, width, height, opacity,       \
                                                              function))                                   \
            CombineGeneral<function>(destination, destination_stride, source, source_stride, width, height, \
                                     opacity);                                                             \
    }
#else
#define KX_BOOLEAN_GENERAL(name, function, op) KX_GENERAL(name, function)
#endif

// An ink whose pixel formula is written inline, so that its loop can be
// vectorised; the formula is the one of the ink's pixel function.
#define KX_INLINE(name, formula)                                                                           \
    KX_INK_COMBINER(name)                                                                                  \
    {                                                                                                      \
        ForEachPixel(destination, destination_stride, source, source_stride, width, height, opacity,        \
                     [](uint32_t d, uint32_t s) { return formula; });                                      \
    }

// An ink whose pixel is R(P * a + Q * b), P and Q each the source or the
// destination: p, a, q and b for one pixel, p4, a4, q4 and b4 their
// four-pixel forms.
#if defined(__SSE2__)
#define KX_MIX_RULE4(p4, a4, q4, b4) [](Pixels4 d, Pixels4 s) { return Mix4(p4, a4, q4, b4); }
#else
#define KX_MIX_RULE4(p4, a4, q4, b4) 0
#endif
#define KX_MIX(name, p, a, q, b, p4, a4, q4, b4)                                                           \
    KX_INK_COMBINER(name)                                                                                  \
    {                                                                                                      \
        ForEachPixelVector(destination, destination_stride, source, source_stride, width, height, opacity,  \
                           [](uint32_t d, uint32_t s) { return KXColorMix(p, a, q, b); },                  \
                           KX_MIX_RULE4(p4, a4, q4, b4));                                                  \
    }

// An ink whose formula at full opacity is one of the 2D library's
// operators: composited through it, else by the ink's own loop.
#define KX_LIBRARY(name, function, op)                                                                     \
    KX_INK_COMBINER(name)                                                                                  \
    {                                                                                                      \
        if (!ThroughLibrary(op, destination, destination_stride, source, source_stride, width, height,      \
                            opacity))                                                                      \
            CombineGeneral<function>(destination, destination_stride, source, source_stride, width, height, \
                                     opacity);                                                             \
    }

KX_BOOLEAN_GENERAL(KXCombineClear, KXInkPixelClear, Clear)
KX_BOOLEAN_GENERAL(KXCombineSrcAnd, KXInkPixelSrcAnd, SrcAnd)
KX_BOOLEAN_GENERAL(KXCombineSrcAndReverse, KXInkPixelSrcAndReverse, SrcAndReverse)
KX_BOOLEAN_GENERAL(KXCombineNotSrcAnd, KXInkPixelNotSrcAnd, NotSrcAnd)
KX_BOOLEAN_GENERAL(KXCombineNoop, KXInkPixelNoop, Noop)
KX_BOOLEAN_GENERAL(KXCombineSrcXor, KXInkPixelSrcXor, SrcXor)
KX_BOOLEAN_GENERAL(KXCombineSrcOr, KXInkPixelSrcOr, SrcOr)
KX_BOOLEAN_GENERAL(KXCombineNotSrcAndReverse, KXInkPixelNotSrcAndReverse, NotSrcAndReverse)
KX_BOOLEAN_GENERAL(KXCombineNotSrcXor, KXInkPixelNotSrcXor, NotSrcXor)
KX_BOOLEAN_GENERAL(KXCombineReverse, KXInkPixelReverse, Reverse)
KX_BOOLEAN_GENERAL(KXCombineSrcOrReverse, KXInkPixelSrcOrReverse, SrcOrReverse)
KX_BOOLEAN_GENERAL(KXCombineNotSrcCopy, KXInkPixelNotSrcCopy, NotSrcCopy)
KX_BOOLEAN_GENERAL(KXCombineNotSrcOr, KXInkPixelNotSrcOr, NotSrcOr)
KX_BOOLEAN_GENERAL(KXCombineNotSrcOrReverse, KXInkPixelNotSrcOrReverse, NotSrcOrReverse)
KX_BOOLEAN_GENERAL(KXCombineSet, KXInkPixelSet, Set)
KX_BOOLEAN_GENERAL(KXCombineBlend, KXInkPixelBlend, Blend)
KX_BOOLEAN_GENERAL(KXCombineAddPin, KXInkPixelAddPin, AddPin)
KX_BOOLEAN_GENERAL(KXCombineAddOver, KXInkPixelAddOver, AddOver)
KX_BOOLEAN_GENERAL(KXCombineSubPin, KXInkPixelSubPin, SubPin)
// "transparent": the source's colour, or the destination's where the
// unpremultiplied source word is 0.
KX_INK_COMBINER(KXCombineTransparent)
{
    if (KX_WIDE_ROWS(Op8Source, false, true, KXInkPixelTransparent))
        return;
#if defined(__SSE2__)
    if (BooleanRows4<KXInkPixelFunction, Op4Source, false, true>(destination, destination_stride, source,
                                                                   source_stride, width, height, opacity,
                                                                   KXInkPixelTransparent))
        return;
#endif
    CombineGeneral<KXInkPixelTransparent>(destination, destination_stride, source, source_stride, width, height,
                                          opacity);
}
KX_BOOLEAN_GENERAL(KXCombineAddMax, KXInkPixelAddMax, AddMax)
KX_BOOLEAN_GENERAL(KXCombineSubOver, KXInkPixelSubOver, SubOver)
KX_BOOLEAN_GENERAL(KXCombineAddMin, KXInkPixelAddMin, AddMin)
KX_LIBRARY(KXCombineBlendDstOver, KXInkPixelBlendDstOver, kKXGfxCompositeDestinationOver)
KX_LIBRARY(KXCombineBlendSrcIn, KXInkPixelBlendSrcIn, kKXGfxCompositeSourceIn)
KX_LIBRARY(KXCombineBlendDstIn, KXInkPixelBlendDstIn, kKXGfxCompositeDestinationIn)
KX_LIBRARY(KXCombineBlendSrcOut, KXInkPixelBlendSrcOut, kKXGfxCompositeSourceOut)
KX_LIBRARY(KXCombineBlendDstOut, KXInkPixelBlendDstOut, kKXGfxCompositeDestinationOut)
KX_MIX(KXCombineBlendSrcAtop, s, d >> 24, d, 255 - (s >> 24), s, Alpha4(d), d, InverseAlpha4(s))
KX_MIX(KXCombineBlendDstAtop, d, s >> 24, s, 255 - (d >> 24), d, Alpha4(s), s, InverseAlpha4(d))
KX_MIX(KXCombineBlendXor, s, 255 - (d >> 24), d, 255 - (s >> 24), s, InverseAlpha4(d), d, InverseAlpha4(s))
KX_LIBRARY(KXCombineBlendPlus, KXInkPixelBlendPlus, kKXGfxCompositeAdd)
KX_GENERAL(KXCombineBlendMultiply, KXInkPixelBlendMultiply)
KX_GENERAL(KXCombineBlendScreen, KXInkPixelBlendScreen)
KX_GENERAL(KXCombineBlendOverlay, KXInkPixelBlendOverlay)
KX_GENERAL(KXCombineBlendDarken, KXInkPixelBlendDarken)
KX_GENERAL(KXCombineBlendLighten, KXInkPixelBlendLighten)
KX_GENERAL(KXCombineBlendDodge, KXInkPixelBlendDodge)
KX_GENERAL(KXCombineBlendBurn, KXInkPixelBlendBurn)
KX_GENERAL(KXCombineBlendHardLight, KXInkPixelBlendHardLight)
KX_GENERAL(KXCombineBlendSoftLight, KXInkPixelBlendSoftLight)
KX_GENERAL(KXCombineBlendDifference, KXInkPixelBlendDifference)
KX_GENERAL(KXCombineBlendExclusion, KXInkPixelBlendExclusion)

// "blendClear": 0 at full opacity, the destination scaled by 255 - op below.
KX_INK_COMBINER(KXCombineBlendClear)
{
    if (ThroughLibrary(kKXGfxCompositeClear, destination, destination_stride, source, source_stride, width, height,
                       opacity))
        return;
    ForEachPixel(destination, destination_stride, source, source_stride, width, height, opacity,
                 [](uint32_t, uint32_t) -> uint32_t { return 0; });
}

// "blendSrc": a plain copy at full opacity.
KX_INK_COMBINER(KXCombineBlendSrc)
{
    if (ThroughLibrary(kKXGfxCompositeSource, destination, destination_stride, source, source_stride, width, height,
                       opacity))
        return;
    ForEachPixel(destination, destination_stride, source, source_stride, width, height, opacity,
                 [](uint32_t, uint32_t s) { return s; });
}

// "blendDst": the destination stays as it is at every opacity.
KX_INK_COMBINER(KXCombineBlendDst)
{
    (void)destination, (void)destination_stride, (void)source, (void)source_stride;
    (void)width, (void)height, (void)opacity;
}

// ---- bank 2 ---------------------------------------------------------------------

#if defined(__SSE2__)
#define KX_BOOLEAN(name, op)                                                                               \
    KX_INK_COMBINER(name)                                                                                  \
    {                                                                                                      \
        if (KX_WIDE_ROWS(Op8##op, true, false, (BooleanOpaquePixel<Op##op, false>)))                       \
            return;                                                                                        \
        if (!BooleanRows4<KXInkPixelFunction, Op4##op, true>(destination, destination_stride, source,      \
                                                             source_stride, width, height, opacity,        \
                                                             BooleanOpaquePixel<Op##op, false>))           \
            CombineBoolean<Op##op>(destination, destination_stride, source, source_stride, width, height,   \
                                   opacity);                                                               \
    }
#else
#define KX_BOOLEAN(name, op)                                                                               \
    KX_INK_COMBINER(name)                                                                                  \
    {                                                                                                      \
        CombineBoolean<Op##op>(destination, destination_stride, source, source_stride, width, height,       \
                               opacity);                                                                   \
    }
#endif
#define KX_OPAQUE(name, function)                                                                          \
    KX_INK_COMBINER(name)                                                                                  \
    {                                                                                                      \
        CombineOpaqueGeneral<function>(destination, destination_stride, source, source_stride, width,       \
                                       height, opacity);                                                   \
    }

KX_BOOLEAN(KXCombineClearOpaqueDst, Clear)
KX_BOOLEAN(KXCombineSrcAndOpaqueDst, SrcAnd)
KX_BOOLEAN(KXCombineSrcAndReverseOpaqueDst, SrcAndReverse)
KX_BOOLEAN(KXCombineNotSrcAndOpaqueDst, NotSrcAnd)
KX_BOOLEAN(KXCombineSrcXorOpaqueDst, SrcXor)
KX_BOOLEAN(KXCombineSrcOrOpaqueDst, SrcOr)
KX_BOOLEAN(KXCombineNotSrcAndReverseOpaqueDst, NotSrcAndReverse)
KX_BOOLEAN(KXCombineNotSrcXorOpaqueDst, NotSrcXor)
KX_BOOLEAN(KXCombineReverseOpaqueDst, Reverse)
KX_BOOLEAN(KXCombineSrcOrReverseOpaqueDst, SrcOrReverse)
KX_BOOLEAN(KXCombineNotSrcCopyOpaqueDst, NotSrcCopy)
KX_BOOLEAN(KXCombineNotSrcOrOpaqueDst, NotSrcOr)
KX_BOOLEAN(KXCombineNotSrcOrReverseOpaqueDst, NotSrcOrReverse)
KX_BOOLEAN(KXCombineSetOpaqueDst, Set)
KX_BOOLEAN(KXCombineBlendOpaqueDst, Blend)
KX_BOOLEAN(KXCombineAddPinOpaqueDst, AddPin)
KX_BOOLEAN(KXCombineAddOverOpaqueDst, AddOver)
KX_BOOLEAN(KXCombineSubPinOpaqueDst, SubPin)
KX_BOOLEAN(KXCombineAddMaxOpaqueDst, AddMax)
KX_BOOLEAN(KXCombineSubOverOpaqueDst, SubOver)
KX_BOOLEAN(KXCombineAddMinOpaqueDst, AddMin)

// "noop" keeps an opaque destination exactly: R((255 - Sa) Dc + Sa Dc) = Dc.
KX_INK_COMBINER(KXCombineNoopOpaqueDst)
{
    (void)destination, (void)destination_stride, (void)source, (void)source_stride;
    (void)width, (void)height, (void)opacity;
}

KX_INK_COMBINER(KXCombineTransparentOpaqueDst)
{
    if (KX_WIDE_ROWS(Op8Source, true, true, (BooleanOpaquePixel<OpClear, true>)))
        return;
#if defined(__SSE2__)
    if (BooleanRows4<KXInkPixelFunction, Op4Source, true, true>(destination, destination_stride, source,
                                                                  source_stride, width, height, opacity,
                                                                  BooleanOpaquePixel<OpClear, true>))
        return;
#endif
    CombineBoolean<OpClear, true>(destination, destination_stride, source, source_stride, width, height, opacity);
}

KX_MIX(KXCombineBlendSrcAtopOpaqueDst, s, 255, d | 0xFF000000u, 255 - (s >> 24), s, Factor4(255),
       _mm_or_si128(d, _mm_set1_epi32(int32_t(0xFF000000u))), InverseAlpha4(s))
KX_OPAQUE(KXCombineBlendMultiplyOpaqueDst, KXInkPixelBlendMultiply)
KX_OPAQUE(KXCombineBlendScreenOpaqueDst, KXInkPixelBlendScreen)
KX_OPAQUE(KXCombineBlendOverlayOpaqueDst, KXInkPixelBlendOverlay)
KX_OPAQUE(KXCombineBlendDarkenOpaqueDst, KXInkPixelBlendDarken)
KX_OPAQUE(KXCombineBlendLightenOpaqueDst, KXInkPixelBlendLighten)
KX_OPAQUE(KXCombineBlendDodgeOpaqueDst, KXInkPixelBlendDodge)
KX_OPAQUE(KXCombineBlendBurnOpaqueDst, KXInkPixelBlendBurn)
KX_OPAQUE(KXCombineBlendHardLightOpaqueDst, KXInkPixelBlendHardLight)
KX_OPAQUE(KXCombineBlendSoftLightOpaqueDst, KXInkPixelBlendSoftLight)
KX_OPAQUE(KXCombineBlendDifferenceOpaqueDst, KXInkPixelBlendDifference)
KX_OPAQUE(KXCombineBlendExclusionOpaqueDst, KXInkPixelBlendExclusion)

const KXInkCombiner KXInkCombiners[2 * kKXInkCount] = {
    // bank 1
    KXCombineClear, KXCombineSrcAnd, KXCombineSrcAndReverse, KXCombineSrcOver, KXCombineNotSrcAnd,
    KXCombineNoop, KXCombineSrcXor, KXCombineSrcOr, KXCombineNotSrcAndReverse, KXCombineNotSrcXor,
    KXCombineReverse, KXCombineSrcOrReverse, KXCombineNotSrcCopy, KXCombineNotSrcOr, KXCombineNotSrcOrReverse,
    KXCombineSet, KXCombineSrcAndReverse, KXCombineSrcAnd, KXCombineBlend, KXCombineAddPin,
    KXCombineAddOver, KXCombineSubPin, KXCombineTransparent, KXCombineAddMax, KXCombineSubOver,
    KXCombineAddMin, KXCombineBlendClear, KXCombineBlendSrc, KXCombineBlendDst, KXCombineSrcOver,
    KXCombineBlendDstOver, KXCombineBlendSrcIn, KXCombineBlendDstIn, KXCombineBlendSrcOut, KXCombineBlendDstOut,
    KXCombineBlendSrcAtop, KXCombineBlendDstAtop, KXCombineBlendXor, KXCombineBlendPlus, KXCombineBlendMultiply,
    KXCombineBlendScreen, KXCombineBlendOverlay, KXCombineBlendDarken, KXCombineBlendLighten, KXCombineBlendDodge,
    KXCombineBlendBurn, KXCombineBlendHardLight, KXCombineBlendSoftLight, KXCombineBlendDifference,
    KXCombineBlendExclusion,
    // bank 2
    KXCombineClearOpaqueDst, KXCombineSrcAndOpaqueDst, KXCombineSrcAndReverseOpaqueDst, KXCombineSrcOver,
    KXCombineNotSrcAndOpaqueDst, KXCombineNoopOpaqueDst, KXCombineSrcXorOpaqueDst, KXCombineSrcOrOpaqueDst,
    KXCombineNotSrcAndReverseOpaqueDst, KXCombineNotSrcXorOpaqueDst, KXCombineReverseOpaqueDst,
    KXCombineSrcOrReverseOpaqueDst, KXCombineNotSrcCopyOpaqueDst, KXCombineNotSrcOrOpaqueDst,
    KXCombineNotSrcOrReverseOpaqueDst, KXCombineSetOpaqueDst, KXCombineSrcAndReverseOpaqueDst,
    KXCombineSrcAndOpaqueDst, KXCombineBlendOpaqueDst, KXCombineAddPinOpaqueDst, KXCombineAddOverOpaqueDst,
    KXCombineSubPinOpaqueDst, KXCombineTransparentOpaqueDst, KXCombineAddMaxOpaqueDst, KXCombineSubOverOpaqueDst,
    KXCombineAddMinOpaqueDst, KXCombineBlendClear, KXCombineBlendSrc, KXCombineBlendDst, KXCombineSrcOver,
    KXCombineBlendDst, KXCombineBlendSrc, KXCombineBlendDstIn, KXCombineBlendClear, KXCombineBlendDstOut,
    KXCombineBlendSrcAtopOpaqueDst, KXCombineBlendDstIn, KXCombineBlendDstOut, KXCombineBlendPlus,
    KXCombineBlendMultiplyOpaqueDst, KXCombineBlendScreenOpaqueDst, KXCombineBlendOverlayOpaqueDst,
    KXCombineBlendDarkenOpaqueDst, KXCombineBlendLightenOpaqueDst, KXCombineBlendDodgeOpaqueDst,
    KXCombineBlendBurnOpaqueDst, KXCombineBlendHardLightOpaqueDst, KXCombineBlendSoftLightOpaqueDst,
    KXCombineBlendDifferenceOpaqueDst, KXCombineBlendExclusionOpaqueDst,
};
