/*
 * Builds a blurred copy of an alpha mask and manages the masks' pixel buffers. Each radius is
 * split into a whole-pixel spread and a box blur radius, and the bounds grow by their sum on each
 * side. A spread first dilates the covered pixels into a hard shape of 0 and 255; three box passes
 * along x and three along y then soften it. The last pass of each axis transposes, so one row-wise
 * routine serves both directions. Two buffers of the final size take turns as source and
 * destination, and one of them becomes the result.
 */
#include "graphics/library/gfx_blurmask.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// The three pass radii whose sum is the box radius.
void PassRadii(uint32_t radius, uint32_t radii[3])
{
    // Each share is rounded up from what is left: 7 gives 3, 2, 2 and 1 gives 1, 0, 0. The sum
    // must stay exact, because the passes widen the mask by twice their radii and the buffers are
    // sized for that.
    radii[0] = (radius + 2) / 3;
    radii[1] = (radius - radii[0] + 1) / 2;
    radii[2] = radius - radii[0] - radii[1];
}

uint32_t SpreadOf(float radius, float fraction)
{
    double s = std::floor(double(radius) * fraction);
    // The negated test also turns a NaN into 0. The cap of 254 keeps a spread below 255, which
    // KXGfxMaskSpread uses for "no covered pixel".
    if (!(s > 0))
        return 0;
    return uint32_t(std::min(s, 254.0));
}

} // namespace

size_t KXGfxAlphaMaskImageSize(const KXGfxIntBounds &bounds)
{
    int64_t width = int64_t(bounds.right) - bounds.left, height = int64_t(bounds.bottom) - bounds.top;
    if (width <= 0 || height <= 0)
        return 0;
    // The division tests the product before it is taken, so it cannot wrap. An answer of 0 stands
    // for empty bounds as well as for more than 2^31 bytes.
    if (uint64_t(width) > std::numeric_limits<size_t>::max() / uint64_t(height) ||
        uint64_t(width) * uint64_t(height) > (uint64_t(1) << 31))
        return 0;
    return size_t(width) * size_t(height);
}

uint8_t *KXGfxAlphaMaskAllocImage(size_t size)
{
    void *image;
    if (size == 0 || !KXMemoryAllocate(size, &image))
        return nullptr;
    return static_cast<uint8_t *>(image);
}

void KXGfxAlphaMaskFreeImage(uint8_t *image)
{
    KXMemoryDeallocate(image);
}

bool KXGfxAlphaMaskCreate(const KXGfxAlphaMaskDescription &d, KXGfxAlphaMask **out)
{
    if (d.kind < 0 || d.kind > 2 || d.width < 0 || d.height < 0)
        return false;
    KXGfxAlphaMask *mask = new (std::nothrow) KXGfxAlphaMask;
    if (mask == nullptr)
        return false;
    // The pixels are taken over, not copied: KXGfxAlphaMaskDestroy later frees them through
    // KXMemoryDeallocate, so they must come from the matching allocator.
    mask->image = static_cast<uint8_t *>(d.pixels);
    mask->bounds = {d.x, d.y, int32_t(int64_t(d.x) + d.width), int32_t(int64_t(d.y) + d.height)};
    mask->row_bytes = uint32_t(d.kind == 2 ? d.width * 4 : d.width);
    mask->format = d.kind == 0 ? kKXGfxMaskBW : d.kind == 1 ? kKXGfxMaskA8 : kKXGfxMaskARGB32;
    *out = mask;
    return true;
}

void KXGfxAlphaMaskDestroy(KXGfxAlphaMask *mask)
{
    if (mask == nullptr)
        return;
    KXGfxAlphaMaskFreeImage(mask->image);
    delete mask;
}

bool KXGfxMaskSpread(const uint8_t *source, size_t source_stride, uint8_t *destination, uint32_t sx, uint32_t sy,
                     uint32_t width, uint32_t height, uint32_t *out_width, uint32_t *out_height)
{
    uint32_t ow = width + 2 * sx, oh = height + 2 * sy;
    *out_width = ow;
    *out_height = oh;
    std::vector<uint8_t> distances;
    if (!KXMemoryTry([&] { distances.assign(size_t(ow) * oh, 255); })) {
        return false;
    }
    // Horizontal distance from each output column to the nearest covered
    // pixel of the same source row, capped at 255 (255: none).
    for (uint32_t y = 0; y < height; y++) {
        // One sweep to the right and one to the left keep the smaller distance. A single covered
        // pixel with sx = 2 gives 2, 1, 0, 1, 2. Padding rows above and below stay at 255.
        const uint8_t *row = source + size_t(y) * source_stride;
        uint8_t *out = &distances[size_t(y + sy) * ow];
        uint32_t last = UINT32_MAX;
        for (uint32_t x = 0; x < ow; x++) {
            int64_t sxx = int64_t(x) - sx;
            if (sxx >= 0 && sxx < int64_t(width) && row[sxx] != 0)
                last = x;
            if (last != UINT32_MAX)
                out[x] = uint8_t(std::min<uint32_t>(x - last, 255));
        }
        last = UINT32_MAX;
        for (uint32_t x = ow; x-- > 0;) {
            int64_t sxx = int64_t(x) - sx;
            if (sxx >= 0 && sxx < int64_t(width) && row[sxx] != 0)
                last = x;
            if (last != UINT32_MAX)
                out[x] = uint8_t(std::min<uint32_t>(std::min<uint32_t>(out[x], last - x), 255));
        }
    }
    // Pixels strictly inside an ellipse of semi-axes sx, sy around a covered
    // pixel; squares from tables. A zero axis dilates along the other only.
    uint64_t row_square[256], column_square[256];
    // The ellipse test is multiplied out by both squared axes to avoid division. With sx = sy = 2
    // the limit is 16: one step across and one down gives 8 and is inside, two across gives 16 and
    // is not.
    for (uint32_t i = 0; i < 256; i++) {
        row_square[i] = uint64_t(sy) * sy * i * i;
        column_square[i] = uint64_t(sx) * sx * i * i;
    }
    uint64_t limit = uint64_t(sx) * sx * sy * sy;
    // A row sy away would already reach the limit, so the search stops one short of it.
    int32_t reach = sy == 0 ? 0 : int32_t(sy) - 1;
    for (uint32_t y = 0; y < oh; y++) {
        for (uint32_t x = 0; x < ow; x++) {
            bool inside = false;
            for (int32_t k = -reach; k <= reach && !inside; k++) {
                int64_t yy = int64_t(y) + k;
                if (yy < 0 || yy >= int64_t(oh))
                    continue;
                uint32_t d = distances[size_t(yy) * ow + x];
                if (d == 255)
                    continue;
                uint32_t ak = uint32_t(std::abs(k));
                if (sx == 0)
                    inside = d == 0;
                else if (sy == 0)
                    inside = d < sx;
                else
                    inside = row_square[d] + column_square[ak] < limit;
            }
            destination[size_t(y) * ow + x] = inside ? 255 : 0;
        }
    }
    return true;
}

uint32_t KXGfxBoxBlurPass(uint32_t radius, const uint8_t *source, size_t source_stride, uint8_t *destination,
                          uint32_t width, uint32_t height, bool transpose)
{
    uint32_t d = 2 * radius;
    uint32_t out_width = width + d;
    // The window is d + 1 pixels wide and its sum is kept running, so the cost does not depend on
    // the radius. The scale is a 24-bit fixed-point reciprocal, rounded down: at radius 1 a lone
    // 255 becomes 84, 84, 84. Radius 0 copies the values.
    uint64_t scale = (uint64_t(1) << 24) / (d + 1);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *row = source + size_t(y) * source_stride;
        uint32_t sum = 0;
        for (uint32_t x = 0; x < out_width; x++) {
            if (x < width)
                sum += row[x];
            if (x >= d + 1 && x - d - 1 < width)
                sum -= row[x - d - 1];
            uint8_t value = uint8_t((sum * scale) >> 24);
            if (transpose)
                destination[size_t(x) * height + y] = value;
            else
                destination[size_t(y) * out_width + x] = value;
        }
    }
    return out_width;
}

bool KXGfxBlurMaskCreate(const KXGfxAlphaMask &source, float rx, float ry, float fx, float fy, KXGfxAlphaMask *out)
{
    // The negated comparisons refuse NaN too.
    if (!(rx >= 0) || !(ry >= 0) || !std::isfinite(rx) || !std::isfinite(ry) || rx > 1e6f || ry > 1e6f)
        return false;
    uint32_t sx = SpreadOf(rx, fx), sy = SpreadOf(ry, fy);
    // A radius of 10.5 with a fraction of 0.25 gives a spread of 2 and a blur of 9, so 11 pixels
    // of padding.
    uint32_t bx = uint32_t(std::max(0.0, std::ceil(double(rx) - sx)));
    uint32_t by = uint32_t(std::max(0.0, std::ceil(double(ry) - sy)));
    uint32_t padx = sx + bx, pady = sy + by;
    KXGfxIntBounds b = source.bounds;
    int64_t left = int64_t(b.left) - padx, top = int64_t(b.top) - pady;
    int64_t right = int64_t(b.right) + padx, bottom = int64_t(b.bottom) + pady;
    if (left < INT32_MIN || top < INT32_MIN || right > INT32_MAX || bottom > INT32_MAX)
        return false;
    out->bounds = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    out->row_bytes = uint32_t(right - left);
    out->format = kKXGfxMaskA8;
    out->image = nullptr;
    if (source.image == nullptr)
        return true;  // the bounds only

    size_t size = KXGfxAlphaMaskImageSize(out->bounds);
    if (size == 0)
        return false;
    // Every stage fits in the final size, since width and height only grow towards it.
    uint8_t *a = KXGfxAlphaMaskAllocImage(size);
    uint8_t *bbuf = KXGfxAlphaMaskAllocImage(size);
    if (a == nullptr || bbuf == nullptr) {
        KXGfxAlphaMaskFreeImage(a);
        KXGfxAlphaMaskFreeImage(bbuf);
        return false;
    }
    uint32_t w = uint32_t(int64_t(b.right) - b.left), h = uint32_t(int64_t(b.bottom) - b.top);
    const uint8_t *data = source.image;
    size_t stride = source.row_bytes;
    if (sx != 0 || sy != 0) {
        if (!KXGfxMaskSpread(source.image, source.row_bytes, a, sx, sy, w, h, &w, &h)) {
            KXGfxAlphaMaskFreeImage(a);
            KXGfxAlphaMaskFreeImage(bbuf);
            return false;
        }
        data = a;
        stride = w;
    }
    uint32_t rx3[3], ry3[3];
    PassRadii(bx, rx3);
    PassRadii(by, ry3);
    // Along x: data -> B -> A -> B (transposed: B's rows are columns).
    w = KXGfxBoxBlurPass(rx3[0], data, stride, bbuf, w, h, false);
    w = KXGfxBoxBlurPass(rx3[1], bbuf, w, a, w, h, false);
    // The rows written here are h long, so the passes along y take h as stride and width, and w as
    // the row count.
    w = KXGfxBoxBlurPass(rx3[2], a, w, bbuf, w, h, true);
    // Along y on the transposed rows: B -> A -> B -> A (transposed back).
    h = KXGfxBoxBlurPass(ry3[0], bbuf, h, a, h, w, false);
    h = KXGfxBoxBlurPass(ry3[1], a, h, bbuf, h, w, false);
    KXGfxBoxBlurPass(ry3[2], bbuf, h, a, h, w, true);
    KXGfxAlphaMaskFreeImage(bbuf);
    // The caller owns this buffer and gives it back with KXGfxAlphaMaskFreeImage.
    out->image = a;
    return true;
}
