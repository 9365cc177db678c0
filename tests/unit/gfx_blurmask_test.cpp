/*
 * Checks the box blur for 8-bit alpha masks against a slow reference that sums whole windows. The
 * reference works in integers and rounds down after each box, as the tested code is expected to,
 * so results are compared exactly instead of within a tolerance. Most tests blur one fully covered
 * pixel, which makes the output the kernel itself, and check how far the bounds grow. A mask image
 * that the blur creates belongs to the test, which frees it.
 */
#include "graphics/library/gfx_blurmask.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One box of radius r by explicit window sums: output i (0..n+2r-1) is the
// sum of inputs i-2r..i, times floor(2^24 / (2r+1)), shifted down by 24.
std::vector<int> Box(const std::vector<int> &in, int r)
{
    int n = int(in.size()), d = 2 * r;
    // The product needs 64 bits: three inputs of 255 at r = 1 give 765 * 5592405, about 4.28e9,
    // beyond a 32-bit int. With r = 0 the scale is exactly 2^24 and the input passes through
    // unchanged.
    long long scale = (1LL << 24) / (d + 1);
    std::vector<int> out(size_t(n + d));
    for (int i = 0; i < n + d; i++) {
        long long sum = 0;
        for (int j = i - d; j <= i; j++)
            if (j >= 0 && j < n)
                sum += in[size_t(j)];
        out[size_t(i)] = int((sum * scale) >> 24);
    }
    return out;
}

std::vector<int> ThreeBoxes(std::vector<int> v, int l, int m, int n)
{
    // The order matters, since every box rounds down before the next one reads its result. The
    // output is 2 * (l + m + n) longer than the input.
    return Box(Box(Box(v, l), m), n);
}

// The mask points into the caller's storage, so that vector must outlive the mask and not be
// resized. The bounds are left, top, right, bottom.
KXGfxAlphaMask SinglePixel(std::vector<uint8_t> *storage)
{
    storage->assign(1, 255);
    return {storage->data(), {10, 20, 11, 21}, 1, kKXGfxMaskA8};
}

TEST(GfxBlurMask, ZeroSizeCopies)
{
    std::vector<uint8_t> pixels = {0, 10, 200, 255, 7, 0};
    KXGfxAlphaMask source = {pixels.data(), {0, 0, 3, 2}, 3, kKXGfxMaskA8};
    KXGfxAlphaMask out;
    ASSERT_TRUE(KXGfxBlurMaskCreate(source, 0, 0, 0, 0, &out));
    EXPECT_EQ(out.bounds.right, 3);
    EXPECT_EQ(out.bounds.bottom, 2);
    EXPECT_EQ(std::vector<uint8_t>(out.image, out.image + 6), pixels);
    KXGfxAlphaMaskFreeImage(out.image);
}

TEST(GfxBlurMask, OnePixelAlongX)
{
    std::vector<uint8_t> storage;
    KXGfxAlphaMask out;
    ASSERT_TRUE(KXGfxBlurMaskCreate(SinglePixel(&storage), 1, 0, 0, 0, &out));
    EXPECT_EQ(out.bounds.left, 9);
    EXPECT_EQ(out.bounds.right, 12);
    EXPECT_EQ(out.bounds.top, 20);
    EXPECT_EQ(out.bounds.bottom, 21);
    // 255 * floor(2^24 / 3) shifted down by 24 is 84, not 85, because the scale itself was rounded
    // down.
    EXPECT_EQ(out.image[0], 84);
    EXPECT_EQ(out.image[1], 84);
    EXPECT_EQ(out.image[2], 84);
    KXGfxAlphaMaskFreeImage(out.image);
}

// A single covered pixel against the separable three-box kernel.
TEST(GfxBlurMask, SinglePixelAgainstTheKernel)
{
    struct Radii {
        float size;
        int l, m, n;
    } table[] = {{1, 1, 0, 0}, {2, 1, 1, 0}, {3, 1, 1, 1}, {4, 2, 1, 1}, {5, 2, 2, 1}, {6, 2, 2, 2}, {2.5f, 1, 1, 1}};
    for (const Radii &r : table) {
        std::vector<uint8_t> storage;
        KXGfxAlphaMask out;
        ASSERT_TRUE(KXGfxBlurMaskCreate(SinglePixel(&storage), r.size, r.size, 0, 0, &out));
        std::vector<int> column = ThreeBoxes({255}, r.l, r.m, r.n);
        int size = int(column.size());
        ASSERT_EQ(out.bounds.right - out.bounds.left, size) << r.size;
        ASSERT_EQ(out.bounds.bottom - out.bounds.top, size) << r.size;
        // x first, then y: the y passes blur each column of the x result.
        for (int x = 0; x < size; x++) {
            // Rounding makes this differ from a true 2D kernel: at size 1 the x pass gives 84 and
            // the y pass 27, while 255 / 9 would give 28.
            std::vector<int> expected = ThreeBoxes({column[size_t(x)]}, r.l, r.m, r.n);
            for (int y = 0; y < size; y++)
                ASSERT_EQ(out.image[size_t(y) * out.row_bytes + x], expected[size_t(y)])
                    << "size " << r.size << " at " << x << "," << y;
        }
        KXGfxAlphaMaskFreeImage(out.image);
    }
}

TEST(GfxBlurMask, SpreadMakesASolidEllipse)
{
    std::vector<uint8_t> storage;
    KXGfxAlphaMask out;
    ASSERT_TRUE(KXGfxBlurMaskCreate(SinglePixel(&storage), 3, 3, 1, 1, &out));
    ASSERT_EQ(out.bounds.right - out.bounds.left, 7);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 7; x++) {
            // The bounds grew by 3, so the source pixel sits at (3, 3). At this size the solid
            // shape is a full 5 by 5 square, corners included, inside a ring of zeros.
            bool inside = std::abs(x - 3) <= 2 && std::abs(y - 3) <= 2;
            EXPECT_EQ(out.image[size_t(y) * 7 + x], inside ? 255 : 0) << x << "," << y;
        }
    KXGfxAlphaMaskFreeImage(out.image);

    // Partial coverage becomes full before the blur.
    std::vector<uint8_t> soft = {0, 0, 0, 0, 30, 0, 0, 0, 0};
    KXGfxAlphaMask source = {soft.data(), {0, 0, 3, 3}, 3, kKXGfxMaskA8};
    ASSERT_TRUE(KXGfxBlurMaskCreate(source, 1, 1, 1, 1, &out));
    // The 3 by 3 source grows to 5 by 5, which moves its centre from (1, 1) to (2, 2).
    EXPECT_EQ(out.image[2 * 5 + 2], 255);
    EXPECT_EQ(out.image[2 * 5 + 3], 0);
    KXGfxAlphaMaskFreeImage(out.image);
}

TEST(GfxBlurMask, BoundsOnlyAndCappedSpread)
{
    KXGfxAlphaMask source = {nullptr, {0, 0, 10, 10}, 10, kKXGfxMaskA8};
    KXGfxAlphaMask out;
    ASSERT_TRUE(KXGfxBlurMaskCreate(source, 300, 4, 1, 0, &out));
    // A source without pixels yields bounds but no image, so there is nothing to free.
    EXPECT_EQ(out.image, nullptr);
    EXPECT_EQ(out.bounds.left, -300);  // spread 254 plus a box of 46
    EXPECT_EQ(out.bounds.right, 310);
    EXPECT_EQ(out.bounds.top, -4);
    EXPECT_FALSE(KXGfxBlurMaskCreate(source, -1, 0, 0, 0, &out));
}

TEST(GfxBlurMask, BoxPassTransposes)
{
    uint8_t in[6] = {255, 0, 0, 0, 255, 0};  // two rows of 3
    uint8_t out[10];
    // The result is the new row length, 3 + 2 * 1 = 5, so two rows fill the 10 bytes of out.
    EXPECT_EQ(KXGfxBoxBlurPass(1, in, 3, out, 3, 2, true), 5u);
    // Output column x of row y at x * 2 + y.
    EXPECT_EQ(out[0], 84);  // row 0, column 0
    EXPECT_EQ(out[1], 0);   // row 1, column 0
    EXPECT_EQ(out[3], 84);  // row 1, column 1
    uint8_t full[3] = {255, 255, 255};
    uint8_t run[5];
    KXGfxBoxBlurPass(1, full, 3, run, 3, 1, false);
    // Index 2 is the one window holding all three inputs: 765 * 5592405 shifted down by 24 is 254.
    EXPECT_EQ(run[2], 254);  // a covered run stays slightly below 255
}

} // namespace
