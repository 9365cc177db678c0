/*
 * Wraps two caller-owned pixel rectangles as pixman images and lets pixman combine them. Arguments
 * are checked before pixman sees them, so a refusal leaves the destination untouched.
 */
#include "graphics/library/gfx_composite.h"

#include <pixman.h>

#include <cassert>
#include <climits>
#include <cstddef>

namespace {

// Whether the byte ranges that two rectangles span overlap.
bool Overlap(const void *a, int32_t a_stride, const void *b, int32_t b_stride, uint32_t width, uint32_t height)
{
    const char *a_start = static_cast<const char *>(a), *b_start = static_cast<const char *>(b);
    // The last row counts only its pixels, not its whole stride: stride 64, width 10 and height 3
    // give 128 + 40 = 168 bytes. Height must be at least 1, or height - 1 wraps.
    const char *a_end = a_start + size_t(a_stride) * (height - 1) + size_t(width) * 4;
    const char *b_end = b_start + size_t(b_stride) * (height - 1) + size_t(width) * 4;
    return a_start < b_end && b_start < a_end;
}

pixman_op_t PixmanOperator(KXGfxCompositeOperator op)
{
    switch (op) {
    case kKXGfxCompositeClear: return PIXMAN_OP_CLEAR;
    case kKXGfxCompositeSource: return PIXMAN_OP_SRC;
    case kKXGfxCompositeOver: return PIXMAN_OP_OVER;
    case kKXGfxCompositeAdd: return PIXMAN_OP_ADD;
    case kKXGfxCompositeDestinationOver: return PIXMAN_OP_OVER_REVERSE;
    case kKXGfxCompositeSourceIn: return PIXMAN_OP_IN;
    case kKXGfxCompositeDestinationIn: return PIXMAN_OP_IN_REVERSE;
    case kKXGfxCompositeSourceOut: return PIXMAN_OP_OUT;
    case kKXGfxCompositeDestinationOut: return PIXMAN_OP_OUT_REVERSE;
    }
    // Reached only by a value outside the enum; with asserts compiled out, PIXMAN_OP_DST leaves
    // the destination as it is.
    assert(false);
    return PIXMAN_OP_DST;
}

}  // namespace

bool KXGfxCompositeRect(KXGfxCompositeOperator op, void *destination, int32_t destination_stride,
                        const void *source, int32_t source_stride, uint32_t width, uint32_t height)
{
    // Nothing to combine counts as success, and Overlap relies on height not being zero.
    if (width == 0 || height == 0)
        return true;
    // Signs are tested first because the later terms cast the strides to unsigned types.
    if (destination_stride < 0 || source_stride < 0 || destination_stride % 4 != 0 || source_stride % 4 != 0 ||
        width > uint32_t(INT16_MAX) || height > uint32_t(INT16_MAX) ||
        uint64_t(width) * 4 > uint64_t(destination_stride) || uint64_t(width) * 4 > uint64_t(source_stride) ||
        Overlap(destination, destination_stride, source, source_stride, width, height))
        return false;
    int w = int(width), h = int(height);
    // The library only reads the source; its images take non-const pixels.
    pixman_image_t *from = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h,
                                                    static_cast<uint32_t *>(const_cast<void *>(source)), source_stride);
    pixman_image_t *to =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, static_cast<uint32_t *>(destination), destination_stride);
    bool ok = from != nullptr && to != nullptr;
    if (ok)
        pixman_image_composite32(PixmanOperator(op), from, nullptr, to, 0, 0, 0, 0, 0, 0, w, h);
    // Either image may be null here. Unref frees pixman's own object, while the pixels stay with
    // the caller.
    if (from != nullptr)
        pixman_image_unref(from);
    if (to != nullptr)
        pixman_image_unref(to);
    return ok;
}
