/*
 * Masks, clears and converts 32-bit pixels in memory the caller owns, puts a 16-bit rectangle type
 * in front of the graphics library's regions, and converts text one unit at a time. The pixel
 * loops find their rows through two small helpers. A byte of an 8-bit mask serves both as the
 * factor for the colours and as the new alpha, which is what leaves the result premultiplied.
 * Region calls convert rectangles on the way in and out and leave the set operations to the
 * library. Nothing is kept between calls, and converted text is handed over as a fresh allocation.
 */
#include "graphics/pixels/pix_raster.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"

#include <cstring>

namespace {

inline uint8_t *ByteRow(void *base, uint32_t stride, uint32_t y)
{
    return static_cast<uint8_t *>(base) + size_t(stride) * y;
}
inline uint32_t *PixelRow(void *base, uint32_t stride, uint32_t y)
{
    // The stride is rounded down to a multiple of 4, so each row is as well aligned for 32-bit
    // access as the base is.
    return reinterpret_cast<uint32_t *>(ByteRow(base, stride & ~3u, y));
}

} // namespace

uint32_t KXColorPremultiply(uint32_t pixel)
{
    // The alpha is read before the blend and set again after it, so it ends as it began: at alpha
    // 128 a channel of 200 becomes 100 and the alpha stays 128.
    uint32_t a = KXColorGetAlpha(pixel);
    return KXColorSetAlpha(KXColorBlendAlpha(pixel, a), a);
}

// ---- raster memory ----------------------------------------------------------------

void KXRasterClearRect(KXGfxRaster *raster, KXGfxIntRect rect)
{
    KXGfxIntRect bounds = {0, 0, int32_t(raster->width), int32_t(raster->height)};
    KXGfxIntRect r = KXGfxIntRectIntersect(rect, bounds);
    // This must come before the size_t casts below, where a negative width would turn into a huge
    // byte count.
    if (r.width <= 0 || r.height <= 0)
        return;
    for (int32_t y = r.y; y < r.y + r.height; y++)
        std::memset(ByteRow(raster->pixels, raster->stride, uint32_t(y)) + size_t(r.x) * 4, 0, size_t(r.width) * 4);
}

// The raster's own alpha is never consulted: under the mask it is replaced by the mask byte. For a
// 10x10 raster and a 4x4 mask at (-1, 2), the overlap is columns 0..2 of rows 2..5. Rows 0..1 and
// 6..9 are cleared, then columns 3..9 beside the overlap, and mask reading starts at column 0 -
// (-1) = 1.
void KXRasterApplyMask(KXGfxRaster *raster, const KXGfxRaster &mask, int32_t offset_x, int32_t offset_y)
{
    KXGfxIntRect whole = {0, 0, int32_t(raster->width), int32_t(raster->height)};
    KXGfxIntRect m = KXGfxIntRectIntersect({offset_x, offset_y, int32_t(mask.width), int32_t(mask.height)}, whole);
    if (m.width <= 0 || m.height <= 0) {
        KXRasterClearRect(raster, whole);
        raster->format = kKXGfxRasterPremultiplied;
        return;
    }
    // What lies outside the mask: above, below, then left and right of it.
    KXRasterClearRect(raster, {0, 0, whole.width, m.y});
    // A strip with no width or height, as when the mask touches that edge, is ignored by the
    // clear, so none of the four needs a test here.
    KXRasterClearRect(raster, {0, m.y + m.height, whole.width, whole.height - (m.y + m.height)});
    KXRasterClearRect(raster, {0, m.y, m.x, m.height});
    KXRasterClearRect(raster, {m.x + m.width, m.y, whole.width - (m.x + m.width), m.height});
    for (int32_t y = 0; y < m.height; y++) {
        uint32_t *p = PixelRow(raster->pixels, raster->stride, uint32_t(m.y + y)) + m.x;
        const uint8_t *a = ByteRow(mask.pixels, mask.stride, uint32_t(m.y - offset_y + y)) + (m.x - offset_x);
        for (int32_t x = 0; x < m.width; x++)
            p[x] = KXColorSetAlpha(KXColorBlendAlpha(p[x], a[x]), a[x]);
    }
    raster->format = kKXGfxRasterPremultiplied;
}

// The pixel's earlier alpha plays no part in the result. Masks 0 and 255 skip the blend, and at
// 255 the colours stay exactly as they were.
void KXRasterMultiplyByAlphaMask(uint32_t *pixels, uint32_t stride, const uint8_t *mask, uint32_t mask_stride,
                                 uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; y++) {
        uint32_t *p = PixelRow(pixels, stride, y);
        const uint8_t *m = mask + size_t(mask_stride) * y;
        for (uint32_t x = 0; x < width; x++) {
            if (m[x] == 0)
                p[x] = 0;
            else if (m[x] == 255)
                p[x] |= 0xFF000000u;
            else
                p[x] = KXColorSetAlpha(KXColorBlendAlpha(p[x], m[x]), m[x]);
        }
    }
}

void KXRasterExtractAlpha(const uint32_t *pixels, uint32_t stride, uint8_t *mask, uint32_t mask_stride,
                          uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; y++) {
        const uint32_t *p = PixelRow(const_cast<uint32_t *>(pixels), stride, y);
        uint8_t *m = mask + size_t(mask_stride) * y;
        for (uint32_t x = 0; x < width; x++)
            m[x] = uint8_t(KXColorGetAlpha(p[x]));
    }
}

void KXMonoMaskToAlpha(uint32_t *pixels, uint32_t stride, const uint8_t *mask, uint32_t mask_stride,
                       uint32_t first_bit, uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; y++) {
        uint32_t *p = PixelRow(pixels, stride, y);
        const uint8_t *byte = mask + size_t(mask_stride) * y;
        // Only the position within a byte is taken from first_bit, so the caller passes a mask
        // already advanced to the right byte. With first_bit 5 and width 4, the bits read are
        // 0x04, 0x02 and 0x01, then 0x80 of the next byte.
        uint32_t bit = 0x80u >> (first_bit & 7);
        for (uint32_t x = 0; x < width; x++) {
            p[x] = (*byte & bit) != 0 ? (p[x] | 0xFF000000u) : 0;
            bit >>= 1;
            if (bit == 0 && x + 1 < width) {
                byte++;
                bit = 0x80;
            }
        }
    }
}

void KXAlphaToMonoMask(const uint32_t *pixels, uint32_t stride, uint8_t *mask, uint32_t mask_stride,
                       uint32_t width, uint32_t height, uint32_t threshold)
{
    for (uint32_t y = 0; y < height; y++) {
        const uint32_t *p = PixelRow(const_cast<uint32_t *>(pixels), stride, y);
        uint8_t *out = mask + size_t(mask_stride) * y;
        uint32_t gathered = 0, bits = 0;
        for (uint32_t x = 0; x < width; x++) {
            // The comparison is strict: threshold 0 sets a bit for every alpha but 0, and
            // threshold 255 sets none.
            gathered = gathered << 1 | (KXColorGetAlpha(p[x]) > threshold ? 1 : 0);
            if (++bits == 8) {
                *out++ = uint8_t(gathered);
                gathered = bits = 0;
            }
        }
        // A last partial byte is moved up so its first pixel sits in the top bit, with zeros
        // below. At width 10 two bits remain and are shifted by 6.
        if (bits != 0)
            *out = uint8_t(gathered << (8 - bits));
    }
}

// ---- regions ------------------------------------------------------------------------

KXGfxIntRect KXRectangleToGfxIntRect(const KXRectangle &r)
{
    return {r.x, r.y, int32_t(r.width), int32_t(r.height)};
}

KXRectangle KXRectangleFromGfxIntRect(const KXGfxIntRect &r)
{
    // Each value keeps its low 16 bits and is not clamped, so callers need coordinates that fit.
    // Going through uint16_t carries negatives over: -5 becomes 65531 and then -5 again.
    return {int16_t(uint16_t(r.x)), int16_t(uint16_t(r.y)), uint16_t(r.width), uint16_t(r.height)};
}

bool KXRegionCreate(KXRegion **out) { return KXGfxRegionCreate(out); }

void KXRegionDestroy(KXRegion *region) { KXGfxRegionDestroy(region); }

KXRectangle KXRegionGetBounds(const KXRegion *region)
{
    if (region == nullptr)
        return {0, 0, 0, 0};
    return KXRectangleFromGfxIntRect(KXGfxIntRectFromBounds(KXGfxRegionGetBounds(region)));
}

bool KXRegionIsEmpty(const KXRegion *region) { return region == nullptr || KXGfxRegionIsEmpty(region); }

// A missing region counts as empty when asked, but emptying one reports failure.
bool KXRegionSetEmpty(KXRegion *region) { return region != nullptr && KXGfxRegionSetEmpty(region); }

bool KXRegionSetRect(KXRegion *region, const KXRectangle &rect)
{
    return KXGfxRegionSetRect(region, KXRectangleToGfxIntRect(rect));
}

bool KXRegionIncludeRect(KXRegion *region, const KXRectangle &rect)
{
    return KXGfxRegionAddRect(region, KXRectangleToGfxIntRect(rect));
}

bool KXRegionIncludeRegion(KXRegion *region, const KXRegion *other) { return KXGfxRegionAddRegion(region, other); }

bool KXRegionIncludeTransformedRect(KXRegion *region, const KXGfxTransform &transform, const KXRectangle &rect)
{
    return KXGfxRegionAddRect(region, KXGfxIntRectTransform(KXRectangleToGfxIntRect(rect), transform));
}

bool KXRegionTransform(const KXRegion *region, const KXGfxTransform &transform, KXRegion **out)
{
    return KXGfxRegionTransform(region, transform, out);
}

namespace {

struct ForEachState {
    KXRegionCallback callback;
    void *user_data;
};

// Adapts the library's rectangle to the callback's type. The rectangle passed on is a local, so a
// callback that wants to keep it must copy it.
bool ForEachRect(void *user_data, const KXGfxIntRect &rect)
{
    ForEachState *state = static_cast<ForEachState *>(user_data);
    KXRectangle r = KXRectangleFromGfxIntRect(rect);
    return state->callback(state->user_data, &r);
}

} // namespace

bool KXRegionForEachRect(const KXRegion *region, KXRegionCallback callback, void *user_data)
{
    ForEachState state = {callback, user_data};
    return KXGfxRegionIterate(region, ForEachRect, &state);
}

bool KXRegionUnion(KXRegion *target, const KXRegion *a, const KXRegion *b)
{
    // The union is built in a copy and assigned last, so target may be the same region as a or b.
    // Starting from null keeps the destroy below from seeing an unset pointer if copying fails.
    KXRegion *copy = nullptr;
    bool ok = KXGfxRegionCopy(a, &copy) && KXGfxRegionAddRegion(copy, b) && KXGfxRegionAssign(target, copy);
    KXGfxRegionDestroy(copy);
    return ok;
}

// ---- text holders -------------------------------------------------------------------

KXWideTextHolder KXAnsiToWide(const char *text, int32_t length)
{
    KXWideTextHolder holder;
    // Any negative length counts as NUL-terminated: "ab" with -1 gives 3 units, with 2 it gives 2.
    size_t units = length < 0 ? std::strlen(text) + 1 : size_t(length);
    void *block = nullptr;
    // The limit keeps the byte count within 32 bits. Zero units still allocate 2 bytes, so an
    // empty result differs from a failed one, but those bytes are left unwritten.
    if (units > UINT32_MAX / 2 || !KXMemoryAllocate(units == 0 ? 2 : units * 2, &block))
        return holder;
    holder.text = static_cast<uint16_t *>(block);
    for (size_t i = 0; i < units; i++)
        holder.text[i] = KXNativeByteToUnicode(uint8_t(text[i]));
    return holder;
}

// The text must not be null. Each unit gives exactly one byte, so the size is known after
// counting, and a surrogate pair is looked up as two separate units.
KXAnsiTextHolder KXWideToAnsi(const uint16_t *text)
{
    KXAnsiTextHolder holder;
    size_t units = 0;
    while (text[units] != 0)
        units++;
    void *block = nullptr;
    if (!KXMemoryAllocate(units + 1, &block))
        return holder;
    holder.text = static_cast<char *>(block);
    for (size_t i = 0; i < units; i++) {
        uint8_t byte;
        holder.text[i] = KXUnicodeToNativeByte(text[i], &byte) ? char(byte) : '?';
    }
    holder.text[units] = 0;
    return holder;
}
