/*
 * Tests the drawing context's state handling: defaults, setters, the save and restore stack,
 * transforms, paints, dashes and clips. A fixture gives each of its tests a fresh context over a
 * 100 by 100 pixel buffer, and the tests compare getters and the current state record with
 * expected values. Clip tests run under a scale, so user-space input and device-space bounds
 * differ and a missed mapping shows up. Creation and reference counting are tested separately,
 * without the fixture.
 */
#include "graphics/library/gfx_context.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The context works on the fixture's own pixel vector. TearDown releases the context before the
// members are destroyed, so the buffer outlives it.
class GfxContextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pixels.assign(100 * 100, 0);
        // The stride is in bytes: 100 pixels of 4 bytes make 400. If creation fails, gtest skips
        // the test body but still runs TearDown, which then releases the initial null.
        ASSERT_TRUE(KXGfxContextCreateWithPixels(100, 100, 400, pixels.data(), true, &context));
    }
    void TearDown() override { KXGfxContextRelease(context); }
    std::vector<uint32_t> pixels;
    KXGfxContext *context = nullptr;
};

TEST_F(GfxContextTest, Defaults)
{
    const KXGfxContextState *s = context->state;
    EXPECT_EQ(s->opacity, 1.0f);
    EXPECT_EQ(s->blend_mode, 2);
    // Colours are packed with alpha in the top byte, then red, green and blue, so this is opaque
    // black.
    EXPECT_EQ(s->fill_color, 0xFF000000u);
    EXPECT_EQ(s->stroke_color, 0xFF000000u);
    EXPECT_EQ(s->stroke_width, 0.0f);
    EXPECT_EQ(s->stroke_miter_limit, 0.0f);
    EXPECT_EQ(s->stroke_join, 0);
    EXPECT_EQ(s->stroke_cap, 0);
    EXPECT_EQ(s->antialias, 0);
    EXPECT_TRUE(KXGfxContextIsValid(context));
    EXPECT_TRUE(KXGfxTransformIsIdentity(KXGfxContextGetTransform(context)));
}

TEST_F(GfxContextTest, SettersClampAndPack)
{
    KXGfxContextSetOpacity(context, 1.5f);
    EXPECT_EQ(context->state->opacity, 1.0f);
    KXGfxContextSetOpacity(context, -1);
    EXPECT_EQ(context->state->opacity, 0.0f);
    KXGfxContextSetFillRGBAColor(context, 2, 0.5f, -1, 1);
    // Components are clamped to 0..1, then scaled and rounded down: 2 becomes FF, 0.5 becomes 127
    // (7F) and -1 becomes 00, with the alpha of 1 on top.
    EXPECT_EQ(context->state->fill_color, 0xFFFF7F00u);
    KXGfxContextSetStrokeRGBAColor(context, 0, 0, 1, 0.5f);
    // Blue stays FF at half alpha, so the stored colour is not premultiplied.
    EXPECT_EQ(context->state->stroke_color, 0x7F0000FFu);
}

TEST_F(GfxContextTest, RestoreWithNothingSavedDisablesForGood)
{
    KXGfxContextSave(context);
    KXGfxContextSetFillRGBAColor(context, 1, 0, 0, 1);
    KXGfxContextRestore(context);
    EXPECT_EQ(context->state->fill_color, 0xFF000000u);
    EXPECT_TRUE(KXGfxContextIsValid(context));
    // The single Save is already used up, so this Restore has no match and turns the context
    // invalid.
    KXGfxContextRestore(context);
    EXPECT_FALSE(KXGfxContextIsValid(context));
    KXGfxContextSetFillRGBAColor(context, 1, 0, 0, 1);
    // The setter is ignored on an invalid context: the colour remains black, and the state can
    // still be read.
    EXPECT_EQ(context->state->fill_color, 0xFF000000u);
}

TEST_F(GfxContextTest, SaveAndRestoreTransform)
{
    KXGfxContextSave(context);
    KXGfxContextTranslate(context, 5, 6);
    KXGfxContextScale(context, 2, 2);
    KXGfxPoint p = KXGfxTransformPoint({1, 1}, KXGfxContextGetTransform(context));
    // The latest call acts on the point first: 1 is scaled to 2 and then moved by 5 to 7. The
    // opposite order would give 12.
    EXPECT_FLOAT_EQ(p.x, 7);
    EXPECT_FLOAT_EQ(p.y, 8);
    KXGfxContextRestore(context);
    EXPECT_TRUE(KXGfxTransformIsIdentity(KXGfxContextGetTransform(context)));
    KXGfxContextSetTransform(context, {1, 0, 0, 1, 3, 4});
    KXGfxContextResetTransform(context);
    EXPECT_TRUE(KXGfxTransformIsIdentity(KXGfxContextGetTransform(context)));
}

TEST_F(GfxContextTest, PaintsAndDashes)
{
    uint32_t pixel = 0xFF00FF00u;
    KXGfxRaster raster = {1, 1, 1, 4, &pixel};
    KXGfxImage *image;
    ASSERT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    KXGfxContextSetFillPaintStyle(context, 1);
    KXGfxContextSetFillPattern(context, image, KXGfxTransformMakeIdentity(), 0);
    EXPECT_EQ(context->state->fill_paint_style, 1);
    ASSERT_NE(context->state->fill_pattern, nullptr);
    // One reference is the test's own, the other is held by the pattern.
    EXPECT_EQ(image->references.load(), 2u);
    // Save shares the pattern.
    KXGfxContextSave(context);
    // The saved and the current state point at one pattern, so its count rises, not the image's.
    EXPECT_EQ(context->state->fill_pattern->references, 2u);
    KXGfxContextRestore(context);
    float offsets[2] = {0, 1};
    uint32_t colors[2] = {0xFF000000u, 0xFFFFFFFFu};
    KXGfxContextSetFillGradient(context, 0, offsets, colors, 2, false, false, 1, KXGfxTransformMakeIdentity(), 0);
    // Fill pattern and gradient exclude each other. Setting the gradient drops the pattern, which
    // in turn gives up its reference to the image.
    EXPECT_EQ(context->state->fill_pattern, nullptr);
    ASSERT_NE(context->state->fill_gradient, nullptr);
    EXPECT_EQ(image->references.load(), 1u);
    // An invalid image leaves no pattern and the context valid.
    image->valid = 0;
    KXGfxContextSetFillPattern(context, image, KXGfxTransformMakeIdentity(), 0);
    EXPECT_EQ(context->state->fill_pattern, nullptr);
    // The failed call still clears the earlier gradient, so the fill is left with neither paint.
    EXPECT_EQ(context->state->fill_gradient, nullptr);
    EXPECT_TRUE(KXGfxContextIsValid(context));
    KXGfxImageRelease(image);

    float lengths[2] = {3, 2};
    KXGfxContextSetStrokeDashes(context, 1, lengths, 2);
    ASSERT_NE(context->state->stroke_dashes, nullptr);
    EXPECT_EQ(context->state->stroke_dashes->lengths[1], 2.0f);
    // A null array with a count of zero removes the dashes and does not count as an error.
    KXGfxContextSetStrokeDashes(context, 0, nullptr, 0);
    EXPECT_EQ(context->state->stroke_dashes, nullptr);
    EXPECT_TRUE(KXGfxContextIsValid(context));
}

TEST_F(GfxContextTest, ClipBounds)
{
    KXGfxRect b = KXGfxContextGetDeviceClipBounds(context);
    EXPECT_EQ(b.width, 100);
    KXGfxContextScale(context, 2, 2);
    // Clip bounds come back in user units: 100 device pixels under a scale of 2 are 50.
    b = KXGfxContextGetClipBounds(context);
    EXPECT_FLOAT_EQ(b.x, 0);
    EXPECT_FLOAT_EQ(b.width, 50);
    EXPECT_FLOAT_EQ(b.height, 50);
    KXGfxContextClipToRect(context, 5, 5, 10, 20);
    b = KXGfxContextGetDeviceClipBounds(context);
    // The rectangle 5, 5, 10, 20 is mapped through the scale to 10, 10, 20, 40 in device pixels.
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.y, 10);
    EXPECT_EQ(b.width, 20);
    EXPECT_EQ(b.height, 40);
    KXGfxContextSave(context);
    KXGfxContextSetClipToRect(context, 40, 0, 5, 5);  // replaces the clip
    b = KXGfxContextGetDeviceClipBounds(context);
    // Device x runs from 80 to 90, outside the earlier clip of 10 to 30, which shows that the old
    // clip was replaced and not intersected.
    EXPECT_EQ(b.x, 80);
    EXPECT_EQ(b.width, 10);
    KXGfxContextClipToRect(context, 0, 0, 1, 1);  // disjoint: empty
    b = KXGfxContextGetDeviceClipBounds(context);
    EXPECT_EQ(b.width, 0);
    // An empty clip reports its origin as 0 too, not as the place where the overlap failed.
    EXPECT_EQ(b.x, 0);
    KXGfxContextRestore(context);
    b = KXGfxContextGetDeviceClipBounds(context);
    // Restore brings back the clip as it was at Save, undoing both the replacement and the empty
    // result.
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.width, 20);

    KXGfxRegion *region;
    ASSERT_TRUE(KXGfxRegionCreate(&region));
    KXGfxRegionAddRect(region, {0, 0, 8, 8});
    KXGfxContextClipToRegion(context, region);  // mapped through the scale: 0..16
    b = KXGfxContextGetDeviceClipBounds(context);
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.y, 10);
    // The mapped region spans 0..16 and the clip starts at 10, so 6 pixels remain in both
    // directions.
    EXPECT_EQ(b.width, 6);
    EXPECT_EQ(b.height, 6);
    // Clipping leaves the region in the test's hands, so it is destroyed here.
    KXGfxRegionDestroy(region);
}

// A second clip to a rectangle leaves the intersection, whether it holds
// the first (and so changes nothing) or cuts it, in user space under a
// scale, antialiased or not.
TEST_F(GfxContextTest, SecondClipLeavesTheIntersection)
{
    struct Case {
        float scale;
        bool antialias;
        KXGfxRect first, second;
        KXGfxRect device;  // clip bounds expected after both
    };
    // In the last row the first clip covers device 10..40, and the second covers 10..40 in user
    // units but 20..80 in device pixels. Comparing the two without the scale would find them equal
    // and keep 30 pixels instead of 20.
    const Case cases[] = {
        {1, false, {10, 10, 30, 30}, {5, 5, 50, 50}, {10, 10, 30, 30}},
        {1, true, {10, 10, 30, 30}, {10, 10, 30, 30}, {10, 10, 30, 30}},
        {1, false, {10, 10, 30, 30}, {20, 20, 40, 40}, {20, 20, 20, 20}},
        {1, true, {10, 10, 30, 30}, {10, 10, 30, 29}, {10, 10, 30, 29}},
        {2, false, {5, 5, 15, 15}, {0, 0, 20, 20}, {10, 10, 30, 30}},
        // Held in user units but not in device pixels.
        {2, false, {5, 5, 15, 15}, {10, 10, 30, 30}, {20, 20, 20, 20}},
    };
    for (const Case &c : cases) {
        // Saving around every case undoes its clip, scale and antialias setting, so the next one
        // starts from the full 100 by 100 area.
        KXGfxContextSave(context);
        KXGfxContextSetShouldAntialias(context, c.antialias);
        KXGfxContextScale(context, c.scale, c.scale);
        KXGfxContextClipToRect(context, c.first.x, c.first.y, c.first.width, c.first.height);
        KXGfxContextClipToRect(context, c.second.x, c.second.y, c.second.width, c.second.height);
        KXGfxRect b = KXGfxContextGetDeviceClipBounds(context);
        EXPECT_EQ(b.x, c.device.x) << c.second.x;
        EXPECT_EQ(b.y, c.device.y) << c.second.y;
        EXPECT_EQ(b.width, c.device.width) << c.second.width;
        EXPECT_EQ(b.height, c.device.height) << c.second.height;
        KXGfxContextRestore(context);
        b = KXGfxContextGetDeviceClipBounds(context);
        EXPECT_EQ(b.width, 100);
        EXPECT_EQ(b.height, 100);
    }
}

TEST(GfxContextCreate, MisdescribedPixelsAreRefused)
{
    std::vector<uint32_t> pixels(16);
    KXGfxContext *context = nullptr;
    // Four pixels of 4 bytes need a stride of at least 16. A stride of 18 is long enough, but not
    // a multiple of the pixel size.
    EXPECT_FALSE(KXGfxContextCreateWithPixels(4, 4, 8, pixels.data(), true, &context));   // stride < row
    EXPECT_FALSE(KXGfxContextCreateWithPixels(4, 4, 18, pixels.data(), true, &context));  // unaligned
    EXPECT_FALSE(KXGfxContextCreateWithPixels(4, 4, 16, nullptr, true, &context));
    EXPECT_FALSE(KXGfxContextCreate(40000, 1, true, &context));
    // The refused calls leave the output pointer untouched.
    EXPECT_EQ(context, nullptr);
    ASSERT_TRUE(KXGfxContextCreate(4, 4, false, &context));
    KXGfxContextRetain(context);
    KXGfxContextRelease(context);
    // Retain raised the count to two, so the first Release leaves the context alive and the second
    // one ends it.
    EXPECT_TRUE(KXGfxContextIsValid(context));
    KXGfxContextRelease(context);
    KXGfxContextRelease(nullptr);
    EXPECT_FALSE(KXGfxContextIsValid(nullptr));
}

} // namespace
