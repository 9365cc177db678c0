// The ink formulas written out one channel at a time with exact rounded
// division, as an oracle for every form of the inks (per-pixel functions,
// both combiner banks, drawing through the graphics library).
#ifndef KX_TESTS_SUPPORT_INK_REFERENCE_H
#define KX_TESTS_SUPPORT_INK_REFERENCE_H

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace inkref {

// Adding half the divisor before dividing gives x / 255 to the nearest integer: 127 gives 509 /
// 510 = 0 and 128 gives 511 / 510 = 1. No tie can occur because 255 is odd. x must not be
// negative, since integer division truncates towards zero.
inline int64_t Round255(int64_t x) { return (2 * x + 255) / 510; }
inline int Ch(uint32_t p, int i) { return int((p >> (8 * i)) & 0xFF); }  // 0 blue, 1 green, 2 red, 3 alpha
inline uint32_t Pack(const int c[4])
{
    return uint32_t(c[3] & 0xFF) << 24 | uint32_t(c[2] & 0xFF) << 16 | uint32_t(c[1] & 0xFF) << 8 | uint32_t(c[0] & 0xFF);
}

// The unpremultiplied word: alpha 255 keeps the pixel, otherwise alpha 0 and
// channels c * 255 / a.
inline uint32_t Unpremultiplied(uint32_t p)
{
    int a = Ch(p, 3);
    if (a == 255)
        return p;
    if (a == 0)
        return 0;
    // These divisions truncate: 64 at alpha 128 gives 127. A channel above its alpha exceeds 255
    // and Pack keeps its low byte, so 200 at alpha 100 gives 510, stored as 254.
    int c[4] = {Ch(p, 0) * 255 / a, Ch(p, 1) * 255 / a, Ch(p, 2) * 255 / a, 0};
    return Pack(c);
}

// The square root through the table of round(sqrt(i) * 2048).
inline int TableSqrt(int x)
{
    if (x == 0)
        return 0;
    auto entry = [](int i) { return int(std::lround(std::sqrt(double(i)) * 2048.0)); };
    int b = 0;
    while ((x >> (b + 1)) != 0)
        b++;
    if (b < 10)
        return (entry(x) >> 11) & 0xFF;
    // Shifting x right by an even count brings the index below 1024, and the root is scaled back
    // by 2^e. For 65025, b is 15 and e is 3, so entry(1016) = 65279 is shifted by 8 and gives 254,
    // not the exact 255.
    int e = (b - 9 + 1) / 2;
    return (entry(x >> (2 * e)) >> (11 - e)) & 0xFF;
}

// F(Su, Du) of the boolean and arithmetic inks; -1 for other inks.
inline int BooleanOp(int ink, int su, int du)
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
    // Inks 21 and 24 differ below zero: 10 - 20 stops at 0 here and wraps to 246 there.
    case 24: return (su - du + 256) % 256;
    case 25: return std::min(su, du);
    }
    return -1;
}

// Ink 22 passes this test but has no case in BooleanOp, so callers pick its formula before calling
// that.
inline bool IsBoolean(int ink) { return ink <= 25 && ink != 3; }

// Channels are premultiplied and the result is on the scale of sa * da, so the caller can add it
// to the uncovered parts and round once.
inline int64_t SeparableTerm(int ink, int64_t sa, int64_t da, int64_t sc, int64_t dc)
{
    switch (ink) {
    case 41: return 2 * dc < da ? 2 * sc * dc : sa * da - 2 * (da - dc) * (sa - sc);
    case 42: return std::min(sa * dc, da * sc);
    case 43: return std::max(sa * dc, da * sc);
    case 44:
        // With both alphas 255, sc 51 and dc 100, the sum 38505 is below 65025, so the term is 255
        // * 25500 / 204 = 31875, which rounds to channel 125.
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
        // The root of dc * da is the root of dc / da multiplied by da, so it stays premultiplied.
        // A zero da always lands here, which keeps it out of the division below.
        if (8 * dc >= da)
            return (2 * sc - sa) * (TableSqrt(int(dc * da)) - dc) + sa * dc;
        return dc * (sa * da * da - (3 * da - 8 * dc) * (2 * sc - sa) * (da - dc)) / (da * da);
    case 49: return dc * (sa - sc) + sc * (da - dc);
    }
    return 0;
}

// The per-pixel result of an ink (inks 16 and 17 as their twins).
inline uint32_t Reference(int ink, uint32_t d, uint32_t s)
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
            // Ink 22 tests the whole source word: opaque black is 0xFF000000 and replaces the
            // destination, while partly transparent black unpremultiplies to 0 and lets it
            // through.
            int f = ink == 22 ? (su == 0 ? Ch(du, i) : Ch(su, i)) : BooleanOp(ink, Ch(su, i), Ch(du, i));
            int kept = (255 - sa) * Ch(d, i) + (255 - da) * Ch(s, i);
            // Over an opaque destination the channel is rounded once.
            out[i] = da == 255 ? int(Round255(kept + sa * f)) : int(Round255(kept) + Round255(h * f));
        }
        // The uncovered and overlapping parts are rounded separately: alphas 128 and 128 give 127
        // + 64 = 191, where the formula for inks 41 and up gives 192.
        out[3] = int(Round255((255 - sa) * da + (255 - da) * sa)) + h;
        return Pack(out);
    }
    if (ink == 3 || ink == 29) {
        // A source channel above its alpha (no premultiplied colour) can
        // take the sum past 255: it stops there.
        for (int i = 0; i < 4; i++)
            out[i] = std::min(Ch(s, i) + int(Round255(Ch(d, i) * (255 - sa))), 255);
        return Pack(out);
    }
    if (ink <= 40) {
        // Alpha goes through the same formula as the colours. Only ink 38 needs a clamp; the
        // others stay within 255 while no channel exceeds its alpha.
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
            out[i] = int(Round255(255 * (sc + dc) - 2 * std::min(sa * dc, da * sc)));
            continue;
        }
        int64_t sum = int64_t(255 - sa) * dc + int64_t(255 - da) * sc + SeparableTerm(ink, sa, da, sc, dc);
        // In ink 47 a destination channel above its alpha can make the sum negative, which
        // Round255 does not round correctly, so it stops at 0.
        out[i] = int(Round255(std::max<int64_t>(sum, 0)));
    }
    return Pack(out);
}

inline uint32_t WithOpacity(uint32_t x, uint32_t d, int op)
{
    if (op == 255)
        return x;
    int out[4];
    // Alpha is blended too. At opacity 128, 200 over 100 gives 38300 / 255, rounded to 150.
    for (int i = 0; i < 4; i++)
        out[i] = int(Round255(op * Ch(x, i) + (255 - op) * Ch(d, i)));
    return Pack(out);
}

// What a bank-1 combiner leaves in one pixel.
inline uint32_t ReferenceBank1(int ink, uint32_t d, uint32_t s, int op)
{
    if (op == 0)
        return d;
    if (ink == 3 || ink == 29) {
        if (s == 0)
            return d;
        int scaled[4];
        // For these two inks opacity scales the source, alpha included, before compositing, so the
        // rounding falls elsewhere than in WithOpacity.
        for (int i = 0; i < 4; i++)
            scaled[i] = op == 255 ? Ch(s, i) : int(Round255(Ch(s, i) * op));
        return Reference(29, d, Pack(scaled));
    }
    return WithOpacity(Reference(ink, d, s), d, op);
}

// What a bank-2 combiner leaves in one opaque destination pixel.
inline uint32_t ReferenceBank2(int ink, uint32_t d, uint32_t s, int op)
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
            // The destination counts as opaque, so its channels are used without unpremultiplying
            // and its alpha is not read here.
            int dc = Ch(d, i);
            int f = ink == 22 ? (su == 0 ? dc : Ch(su, i)) : BooleanOp(ink, Ch(su, i), dc);
            out[i] = int(Round255((255 - sa) * dc + sa * f));
        }
        out[3] = 255;
        // The blend reads the alpha of d, so the result stays opaque at partial opacity only if d
        // is.
        return WithOpacity(Pack(out), d, op);
    }
    return ReferenceBank1(ink, d, s, op);
}

} // namespace inkref

#endif
