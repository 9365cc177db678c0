/*
 * Turns, mirrors and trims 32-bit bitmaps, building new bitmaps and leaving the source as it was.
 * A rotation by any angle first moves pixels by whole quarter turns, which loses nothing, and then
 * samples the remaining angle from that intermediate copy. The two samplers share one scheme: a
 * fixed-point walk is set up once, the output is visited row by row while the matching source
 * point advances by constant steps, and the result is flagged as transparent. On success the
 * caller owns the new bitmap.
 */
#include "media/med_rotate.h"

#include "media/med_image.h"
#include "media/med_scale.h"

#include <cmath>
#include <cstring>

namespace {

// Which exact quarter turn an angle starts with (0 to 3) and the rest left
// for sampling.
uint32_t SplitQuarterTurns(double degrees, double *rest)
{
    uint32_t quarters = 0;
    // From 0 to 315 degrees the rest stays within 45 either way: 135 gives one quarter and 45, 200
    // gives two and 20. Angles below 0 or above 315 are not reduced, so 350 keeps zero quarters
    // and a rest of 350.
    if (degrees > 45 && degrees <= 135)
        quarters = 1;
    else if (degrees > 135 && degrees <= 225)
        quarters = 2;
    else if (degrees > 225 && degrees <= 315)
        quarters = 3;
    *rest = degrees - 90.0 * quarters;
    return quarters;
}

// The source turned by whole quarters counter-clockwise on screen.
bool TurnQuarters(const KXBitmap *source, uint32_t quarters, KXBitmap **turned)
{
    // Zero quarters still makes a copy, so the caller owns a separate bitmap in every case.
    if (quarters == 0 || quarters == 2) {
        // A half turn is both mirrors at once.
        if (!KXBitmapCopy(source, turned))
            return false;
        KXBitmapFlip(*turned, quarters == 2, quarters == 2);
        return true;
    }
    uint32_t w = source->width, h = source->height;
    KXBitmap *made;
    if (!KXBitmapCreate(h, w, &made))
        return false;
    for (uint32_t y = 0; y < h; y++) {
        const uint32_t *row = KXBitmapRow(source, y);
        for (uint32_t x = 0; x < w; x++) {
            // One quarter sends the source's top right pixel (w - 1, 0) to the top left; three
            // quarters send its top left pixel to the top right.
            if (quarters == 1)
                KXBitmapRow(made, w - 1 - x)[y] = row[x];
            else
                KXBitmapRow(made, x)[h - 1 - y] = row[x];
        }
    }
    // Pixels only changed places, so the source's flags still hold.
    made->has_transparency = source->has_transparency;
    made->has_partial_alpha = source->has_partial_alpha;
    *turned = made;
    return true;
}

// The frame of a sampled rotation: the output bitmap of the turned bounds
// and the source point of its top-left pixel with the steps along a row
// and down a column, all in 1/256 pixel.
struct KXRotationWalk {
    KXBitmap *output;
    int64_t startX, startY;
    // Cosine and sine of the angle. One output pixel to the right moves the source point by (c,
    // s), one pixel down by (-s, c).
    int64_t c, s;
};

// On success the new bitmap in the walk belongs to the calling sampler; its pixels are still to be
// filled.
bool BeginRotation(const KXBitmap *source, double degrees, KXRotationWalk *walk)
{
    uint32_t ow = 0, oh = 0;
    KXRotatedSize(source->width, source->height, degrees, &ow, &oh);
    // The output sizes are 16-bit values.
    ow = ow > 65535 ? 65535 : ow;
    oh = oh > 65535 ? 65535 : oh;
    if (!KXBitmapCreate(ow, oh, &walk->output))
        return false;
    double radians = degrees * M_PI / 180.0;
    // Truncated to whole 1/256 steps: 20 degrees gives s = 87 and c = 240.
    walk->s = int64_t(std::trunc(std::sin(radians) * 256));
    walk->c = int64_t(std::trunc(std::cos(radians) * 256));
    int64_t halfW = ow / 2, halfH = oh / 2;
    // Width x 128 is half the width in 1/256 pixel. Going back halfW columns and halfH rows from
    // there makes output pixel (halfW, halfH) land on the source's centre.
    walk->startX = int64_t(source->width) * 128 - halfW * walk->c + halfH * walk->s;
    walk->startY = int64_t(source->height) * 128 - halfW * walk->s - halfH * walk->c;
    return true;
}

// Set whatever the source's flags were, because the corners hold background and smooth edges mix
// it in.
void EndRotation(KXBitmap *output)
{
    output->has_transparency = 1;
    output->has_partial_alpha = 1;
}

// A source pixel, or the background outside the source.
uint32_t PixelOrBackground(const KXBitmap *source, int64_t x, int64_t y, uint32_t background)
{
    if (x < 0 || y < 0 || x >= int64_t(source->width) || y >= int64_t(source->height))
        return background;
    return KXBitmapRow(source, uint32_t(y))[x];
}

// (a x (255 - f) + b x f) / 255 per channel, rounded.
uint32_t Blend(uint32_t a, uint32_t b, uint32_t f)
{
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        // Adding 0x80 and folding in t >> 8 divides by 255 without a division. With a = 0, b = 255
        // and f = 128, t is 32768 and the result 128; f = 255 gives exactly b.
        uint32_t t = ((a >> shift) & 0xFF) * (255 - f) + ((b >> shift) & 0xFF) * f + 0x80;
        out |= (((t + (t >> 8)) >> 8) & 0xFF) << shift;
    }
    return out;
}

}  // namespace

bool KXBitmapRotateNearest(const KXBitmap *bitmap, double degrees, uint32_t background, KXBitmap **rotated)
{
    KXRotationWalk walk;
    if (bitmap == nullptr || !BeginRotation(bitmap, degrees, &walk))
        return false;
    KXBitmap *out = walk.output;
    for (uint32_t y = 0; y < out->height; y++) {
        // Each row starts afresh from y, so the steps added along one row do not carry into the
        // next.
        int64_t sx = walk.startX - int64_t(y) * walk.s, sy = walk.startY + int64_t(y) * walk.c;
        uint32_t *row = KXBitmapRow(out, y);
        for (uint32_t x = 0; x < out->width; x++, sx += walk.c, sy += walk.s)
            row[x] = PixelOrBackground(bitmap, sx >> 8, sy >> 8, background);
    }
    EndRotation(out);
    *rotated = out;
    return true;
}

bool KXBitmapRotateSmooth(const KXBitmap *bitmap, double degrees, uint32_t background, KXBitmap **rotated)
{
    KXRotationWalk walk;
    if (bitmap == nullptr || !BeginRotation(bitmap, degrees, &walk))
        return false;
    KXBitmap *out = walk.output;
    int64_t w = bitmap->width, h = bitmap->height;
    for (uint32_t y = 0; y < out->height; y++) {
        int64_t sx = walk.startX - int64_t(y) * walk.s, sy = walk.startY + int64_t(y) * walk.c;
        uint32_t *row = KXBitmapRow(out, y);
        for (uint32_t x = 0; x < out->width; x++, sx += walk.c, sy += walk.s) {
            // Arithmetic shifts: a point less than a pixel before the
            // source still blends with its first row or column.
            int64_t x0 = sx >> 8, y0 = sy >> 8;
            // Skips exactly the points whose four neighbours all lie outside. At x0 = w - 1 the
            // right-hand neighbours are background, so the edge fades into it.
            if (x0 < -1 || y0 < -1 || x0 >= w || y0 >= h) {
                row[x] = background;
                continue;
            }
            // The mask fits the downward-rounding shift for negative points too: sx = -64 gives x0
            // = -1 and fx = 192, three quarters of the way to column 0.
            uint32_t fx = uint32_t(sx & 0xFF), fy = uint32_t(sy & 0xFF);
            uint32_t left = Blend(PixelOrBackground(bitmap, x0, y0, background),
                                  PixelOrBackground(bitmap, x0, y0 + 1, background), fy);
            uint32_t right = Blend(PixelOrBackground(bitmap, x0 + 1, y0, background),
                                   PixelOrBackground(bitmap, x0 + 1, y0 + 1, background), fy);
            row[x] = Blend(left, right, fx);
        }
    }
    EndRotation(out);
    *rotated = out;
    return true;
}

bool KXBitmapRotate(const KXBitmap *bitmap, double degrees, bool smooth, uint32_t background, KXBitmap **rotated)
{
    if (bitmap == nullptr)
        return false;
    double rest = 0;
    KXBitmap *turned = nullptr;
    if (!TurnQuarters(bitmap, SplitQuarterTurns(degrees, &rest), &turned))
        return false;
    // An exact quarter turn needs no sampling, so the intermediate bitmap itself becomes the
    // result.
    if (rest == 0) {
        *rotated = turned;
        return true;
    }
    bool done = smooth ? KXBitmapRotateSmooth(turned, rest, background, rotated)
                       : KXBitmapRotateNearest(turned, rest, background, rotated);
    // The sampler wrote to a bitmap of its own, so the intermediate one goes whether or not it
    // succeeded.
    KXBitmapDestroy(turned);
    return done;
}

bool KXBitmapFlipHorizontal(const KXBitmap *bitmap, KXBitmap **flipped)
{
    if (!KXBitmapCopy(bitmap, flipped))
        return false;
    KXBitmapFlip(*flipped, true, false);
    return true;
}

bool KXBitmapFlipVertical(const KXBitmap *bitmap, KXBitmap **flipped)
{
    if (!KXBitmapCopy(bitmap, flipped))
        return false;
    KXBitmapFlip(*flipped, false, true);
    return true;
}

KXRectangle KXBitmapFindOpaqueBounds(const KXBitmap *bitmap, uint8_t threshold)
{
    KXRectangle whole = {0, 0, uint16_t(bitmap->width), uint16_t(bitmap->height)};
    if (!bitmap->has_transparency)
        return whole;
    // Alpha is the top byte, and the test is strict: threshold 0 accepts any non-zero alpha, 255
    // accepts nothing.
    auto visible = [&](uint32_t x, uint32_t y) { return (KXBitmapRow(bitmap, y)[x] >> 24) > threshold; };
    // Right and bottom are exclusive. Visible pixels at (3, 2) and (7, 5) give left 3, top 2,
    // right 8, bottom 6, hence a 5 x 4 rectangle. Left starts at its maximum and right at 0 so
    // that the first hit sets both.
    uint32_t top = 0, bottom = bitmap->height, left = bitmap->width, right = 0;
    // Rows first: the topmost and bottommost rows with a visible pixel.
    bool found = false;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        for (uint32_t x = 0; x < bitmap->width; x++) {
            if (!visible(x, y))
                continue;
            if (!found)
                top = y;
            found = true;
            bottom = y + 1;
            left = x < left ? x : left;
            right = x + 1 > right ? x + 1 : right;
        }
    }
    if (!found)
        return KXRectangle{0, 0, 0, 0};
    return KXRectangle{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
}
