/*
 * Draws through layers of a pixel context and reads the result back as premultiplied 0xAARRGGBB
 * pixels. Between begin and end the tests look at context->layer and context->state, since drawing
 * then goes to the layer and reaches the canvas only when the layer ends. So a begin has to be
 * matched by an end before its pixels are checked. The cases run from layers that are merely
 * counted, through opacity, blend mode, saved states and clips, to shadow, glow and overlay
 * effects. The last case draws an alpha mask without a layer.
 */
#include "graphics/library/gfx_layer.h"

#include "graphics/library/gfx_contextpaint.h"

#include "tests/support/gfx_pixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The base supplies context, pixels, At and Make. A test may call Make again to swap the canvas
// for one of another size or colour.
class GfxLayerTest : public KXPixelContextTest {
protected:
    // Opaque white, so a pixel nothing has touched reads 0xFFFFFFFF.
    void SetUp() override { Make(40, 40, 0xFFFFFFFFu); }
    void FillRect(float x, float y, float width, float height, float r, float g, float b)
    {
        KXGfxContextSetFillRGBAColor(context, r, g, b, 1);
        KXGfxContextAddRectangle(context, x, y, width, height);
        // A failed ASSERT returns from this helper only; the calling test records the failure and
        // carries on.
        ASSERT_TRUE(KXGfxContextFill(context));
    }
    KXGfxLayerEffects NoEffects()
    {
        KXGfxLayerEffects fx;
        // Zeroing leaves no effect bit set in presence. A test then sets the bit it wants and
        // fills the matching record.
        std::memset(&fx, 0, sizeof fx);
        return fx;
    }
};

void ExpectNear(uint32_t got, uint32_t expected, int tolerance)
{
    KXExpectPixelNear(got, expected, tolerance);
}

TEST_F(GfxLayerTest, PlainStateMakesNoLayer)
{
    KXGfxLayer *base = context->layer;
    // With full opacity, no blend mode set and no force flag, the begin just raises the nesting
    // count of the current layer, and the end lowers it again.
    KXGfxContextBeginLayer(context, false);
    EXPECT_EQ(context->layer, base);
    EXPECT_EQ(base->nesting, 1);
    FillRect(0, 0, 5, 5, 1, 0, 0);
    KXGfxContextEndLayer(context);
    EXPECT_EQ(base->nesting, 0);
    EXPECT_EQ(At(2, 2), 0xFFFF0000u);
    // Under an empty clip even a forced layer is only counted.
    KXGfxContextClipToRect(context, 50, 50, 5, 5);
    KXGfxContextBeginLayer(context, true);
    EXPECT_EQ(context->layer, base);
    KXGfxContextEndLayer(context);
    EXPECT_EQ(base->nesting, 0);
    EXPECT_TRUE(KXGfxContextIsValid(context));
}

TEST_F(GfxLayerTest, OpacityCompositesAtTruncatedAlpha)
{
    // 0.5 * 255 = 127.5, cut down to 127.
    KXGfxContextSetOpacity(context, 0.5f);  // 127
    KXGfxContextBeginLayer(context, false);
    ASSERT_NE(context->layer->below, nullptr);
    EXPECT_EQ(context->state->opacity, 1.0f);  // drawing inside is plain
    FillRect(5, 5, 10, 10, 1, 0, 0);
    FillRect(10, 10, 10, 10, 0, 0, 1);  // overlapping: composited as one group
    KXGfxContextEndLayer(context);
    EXPECT_EQ(context->layer->below, nullptr);
    // Red at alpha 127 over white: 127 + R(255 * 128) per channel.
    ExpectNear(At(6, 6), 0xFFFF8080u, 1);
    // Inside the layer the blue covers the red completely, so only blue over white remains here.
    // Fills composited one by one at alpha 127 would let the red through and pull green down to
    // about 64.
    ExpectNear(At(12, 12), 0xFF8080FFu, 1);
    EXPECT_EQ(At(30, 30), 0xFFFFFFFFu);
    // The end brings back the outer state, with the opacity that was in force before the layer
    // began.
    EXPECT_EQ(context->state->opacity, 0.5f);
}

TEST_F(GfxLayerTest, LayerBlendUsesTheLegacyInk)
{
    Make(16, 16, 0xFF70B404u);
    KXGfxContextSetBlendMode(context, 34);  // srcXor
    KXGfxContextBeginLayer(context, false);
    // The added 0.001 is about a quarter of one step in 255. It keeps a product such as 17.9999
    // from being truncated to the value below the wanted byte.
    KXGfxContextSetFillRGBAColor(context, 0x12 / 255.0f + 0.001f, 0x34 / 255.0f + 0.001f, 0x56 / 255.0f + 0.001f, 1);
    KXGfxContextAddRectangle(context, 2, 2, 4, 4);
    ASSERT_TRUE(KXGfxContextFill(context));
    KXGfxContextEndLayer(context);
    // Channel by channel: 0x70 ^ 0x12 = 0x62, 0xB4 ^ 0x34 = 0x80, 0x04 ^ 0x56 = 0x52.
    EXPECT_EQ(At(3, 3), 0xFF628052u);
    // Transparent layer pixels leave the destination as it was.
    EXPECT_EQ(At(10, 10), 0xFF70B404u);
}

TEST_F(GfxLayerTest, UnbalancedRestoresStopAtTheLayer)
{
    KXGfxContextSetFillRGBAColor(context, 0, 1, 0, 1);
    KXGfxContextBeginLayer(context, true);
    // The state a layer starts with is the floor for restores made inside it.
    KXGfxContextState *first = context->state;
    KXGfxContextSave(context);
    KXGfxContextRestore(context);
    EXPECT_EQ(context->state, first);
    // Changes the first state itself, with no save around it, so the surplus restores below have
    // something to undo.
    KXGfxContextTranslate(context, 3, 0);
    KXGfxContextRestore(context);  // more restores than saves
    KXGfxContextRestore(context);
    EXPECT_EQ(context->state, first);
    EXPECT_TRUE(KXGfxContextIsValid(context));
    // The canvas went back to the layer's first matrix.
    EXPECT_TRUE(KXGfxTransformIsIdentity(KXGfxContextGetTransform(context)));
    KXGfxContextSave(context);
    KXGfxContextSave(context);  // left unrestored: discarded at the end
    KXGfxContextEndLayer(context);
    // The end drops both open saves along with the layer's own first state. What is left is the
    // bottom state of the context, still holding the green set before the layer began.
    EXPECT_NE(context->state, first);
    EXPECT_EQ(context->state->below, nullptr);
    EXPECT_EQ(context->state->layer_start, 0);
    EXPECT_EQ(context->state->fill_color, 0xFF00FF00u);
}

TEST_F(GfxLayerTest, LayerReplaysTheClip)
{
    KXGfxContextClipToRect(context, 5, 5, 10, 10);
    // 0.999 * 255 = 254.7, truncated to 254: just below full opacity, so a real layer is made
    // although the result is nearly black.
    KXGfxContextSetOpacity(context, 0.999f);  // 254
    KXGfxContextBeginLayer(context, false);
    FillRect(0, 0, 40, 40, 0, 0, 0);
    KXGfxContextEndLayer(context);
    // Black at 254 leaves 255 - 254 = 1 of the white in each channel. A plain 0 would mean the
    // fill had bypassed the layer.
    ExpectNear(At(7, 7), 0xFF010101u, 0);
    // The clip covers columns 5 to 14, so 4 and 15 are the first columns outside it.
    EXPECT_EQ(At(4, 7), 0xFFFFFFFFu);
    EXPECT_EQ(At(15, 7), 0xFFFFFFFFu);
}

// A layer replays the clip in force, not one replaced or narrowed inside a
// save that has since been restored.
TEST_F(GfxLayerTest, LayerReplaysTheClipLeftByARestore)
{
    KXGfxContextClipToRect(context, 5, 5, 10, 10);
    KXGfxContextSave(context);
    // Replaces the clip instead of narrowing it; the two restores below must bring back the 5 to
    // 14 square.
    KXGfxContextSetClipToRect(context, 20, 20, 5, 5);
    KXGfxContextSave(context);
    KXGfxContextClipToRect(context, 21, 21, 2, 2);
    KXGfxContextRestore(context);
    KXGfxContextRestore(context);
    KXGfxContextSave(context);
    // Narrows the restored clip to columns 5 to 11, which is what the layer has to replay.
    KXGfxContextClipToRect(context, 0, 0, 12, 40);
    KXGfxContextSetOpacity(context, 0.999f);  // 254
    KXGfxContextBeginLayer(context, false);
    FillRect(0, 0, 40, 40, 0, 0, 0);
    KXGfxContextEndLayer(context);
    KXGfxContextRestore(context);
    ExpectNear(At(7, 7), 0xFF010101u, 0);
    // Column 13 lies in the first clip but is cut off by the second.
    EXPECT_EQ(At(13, 7), 0xFFFFFFFFu);
    EXPECT_EQ(At(4, 7), 0xFFFFFFFFu);
    // This pixel would turn dark if the replaced clip were replayed.
    EXPECT_EQ(At(21, 21), 0xFFFFFFFFu);
}

TEST_F(GfxLayerTest, DropShadowWithoutBlur)
{
    KXGfxLayerEffects fx = NoEffects();
    fx.presence = KXGfxLayerEffects::kDropShadow;
    // Black shadow moved by 3 in both directions, with no blur.
    fx.drop_shadow = {0xFF000000u, 2, 0, 0, 3, 3, 0};
    KXGfxContextBeginLayerWithEffects(context, {10, 10, 10, 10}, fx);
    ASSERT_NE(context->layer->below, nullptr);
    // The shadow reaches out to the right and downwards only, so the layer's left edge stays at
    // the shape's.
    EXPECT_EQ(context->layer->origin_x, 10);
    FillRect(10, 10, 10, 10, 1, 0, 0);
    KXGfxContextEndLayer(context);
    EXPECT_EQ(At(12, 12), 0xFFFF0000u);
    // The shape covers 10 to 19 and the shadow 13 to 22. The samples hit shadow beyond the shape,
    // the shadow's first column, the column before it and the first pixel past its corner.
    EXPECT_EQ(At(21, 21), 0xFF000000u);
    EXPECT_EQ(At(13, 21), 0xFF000000u);
    EXPECT_EQ(At(12, 21), 0xFFFFFFFFu);
    EXPECT_EQ(At(23, 23), 0xFFFFFFFFu);
}

TEST_F(GfxLayerTest, EffectsAndContentBlendAsOneGroup)
{
    KXGfxLayerEffects fx = NoEffects();
    fx.presence = KXGfxLayerEffects::kDropShadow;
    fx.drop_shadow = {0xFF000000u, 2, 0, 0, 3, 3, 0};
    // The rectangle at x = 8 lands on column 10 of the canvas, so the bounds handed to the layer
    // must go through the transform as the fill does.
    KXGfxContextTranslate(context, 2, 0);
    KXGfxContextSetOpacity(context, 0.5f);
    KXGfxContextBeginLayerWithEffects(context, {8, 10, 10, 10}, fx);
    FillRect(8, 10, 10, 10, 1, 0, 0);
    KXGfxContextEndLayer(context);
    // The shadow hidden under the opaque object stays hidden: red and black
    // each at alpha 127 over white.
    ExpectNear(At(12, 12), 0xFFFF8080u, 1);
    ExpectNear(At(21, 21), 0xFF808080u, 1);
    EXPECT_EQ(At(9, 12), 0xFFFFFFFFu);
    EXPECT_TRUE(KXGfxContextIsValid(context));
}

TEST_F(GfxLayerTest, KnockOutShadowAwayFromTheShapeIsDrawnWhole)
{
    KXGfxLayerEffects fx = NoEffects();
    fx.presence = KXGfxLayerEffects::kDropShadow;
    // The shadow falls on columns 20 to 29, clear of the shape on 5 to 14, so the knock-out has
    // nothing to cut.
    fx.drop_shadow = {0xFF0000FFu, 2, 0, 0, 15, 0, 1};
    KXGfxContextBeginLayerWithEffects(context, {5, 5, 10, 10}, fx);
    FillRect(5, 5, 10, 10, 1, 0, 0);
    KXGfxContextEndLayer(context);
    for (int x = 20; x < 30; x++)
        EXPECT_EQ(At(x, 8), 0xFF0000FFu) << x;
    EXPECT_EQ(At(7, 8), 0xFFFF0000u);
    // Overlapping, the knock-out cuts the shape out of the shadow: with the
    // shape's alpha s = 128 and the shadow's b = 128, the shadow keeps
    // ((256 - s) * b) >> 8 = 64 under the shape and 128 beside it.
    Make(40, 40, 0x00000000u);
    // Now the shadow covers columns 9 to 18: column 12 lies under the shape and column 17 beside
    // it.
    fx.drop_shadow.x_offset = 4;
    KXGfxContextBeginLayerWithEffects(context, {5, 5, 10, 10}, fx);
    KXGfxContextSetFillRGBAColor(context, 1, 0, 0, 0.5f);
    KXGfxContextAddRectangle(context, 5, 5, 10, 10);
    ASSERT_TRUE(KXGfxContextFill(context));
    KXGfxContextEndLayer(context);
    ExpectNear(At(12, 8), 0xA0800020u, 1);  // red 128 over blue 64: 128 + 64 * 127 / 255
    ExpectNear(At(17, 8), 0x80000080u, 1);
}

TEST_F(GfxLayerTest, ColourOverlayCoversTheShape)
{
    KXGfxLayerEffects fx = NoEffects();
    fx.presence = KXGfxLayerEffects::kColorOverlay;
    fx.color_overlay = {0xFF00FF00u, 2};
    KXGfxContextBeginLayerWithEffects(context, {0, 0, 40, 40}, fx);
    KXGfxContextSetFillRGBAColor(context, 1, 0, 0, 1);
    KXGfxContextAddEllipse(context, 5, 5, 20, 20);
    ASSERT_TRUE(KXGfxContextFill(context));
    KXGfxContextEndLayer(context);
    EXPECT_EQ(At(15, 15), 0xFF00FF00u);
    EXPECT_EQ(At(1, 1), 0xFFFFFFFFu);
    // White and green both have equal red and blue, and so has any mix of them along the ellipse's
    // edge. Red left uncovered would raise the red channel above the blue.
    for (uint32_t p : pixels)
        ASSERT_EQ((p >> 16) & 0xFF, (p & 0xFF)) << std::hex << p;  // no red left anywhere
}

TEST_F(GfxLayerTest, BlurredGlowFollowsTheKernel)
{
    // On a transparent canvas the glow's own premultiplied value can be read directly.
    Make(40, 40, 0);
    KXGfxLayerEffects fx = NoEffects();
    fx.presence = KXGfxLayerEffects::kOuterGlow;
    fx.outer_glow = {0xFFFFFFFFu, 2, 1, 0, 0};
    KXGfxContextBeginLayerWithEffects(context, {20, 20, 1, 1}, fx);
    FillRect(20, 20, 1, 1, 0, 0, 0);
    KXGfxContextEndLayer(context);
    // A blur of size 1: a 3x3 spot of 84 * 84 / 255 (twice rounded down by
    // the box scale) under the opaque black pixel.
    int side = (84 * 5592405LL) >> 24;  // the y pass over the 84 of the x pass
    // The scale is just under a third of 1 << 24, so 255 becomes 84 in the x pass and 84 becomes
    // 27 in the y pass. White at alpha 27 holds 27 in all four bytes, which the multiplication
    // builds.
    EXPECT_EQ(At(19, 19), uint32_t(side) * 0x01010101u);
    EXPECT_EQ(At(20, 20), 0xFF000000u);
    EXPECT_EQ(At(18, 20), 0u);
}

TEST_F(GfxLayerTest, ShadowOffsetOutOfTheClipStillMakesALayer)
{
    KXGfxContextClipToRect(context, 0, 0, 20, 20);
    KXGfxLayerEffects fx = NoEffects();
    fx.presence = KXGfxLayerEffects::kDropShadow;
    // The shadow would start at 40, past the clip's edge at 20, yet the visible part of the shape
    // still needs its layer.
    fx.drop_shadow = {0xFF000000u, 2, 0, 0, 30, 30, 0};
    KXGfxContextBeginLayerWithEffects(context, {10, 10, 20, 20}, fx);
    ASSERT_NE(context->layer->below, nullptr);
    EXPECT_EQ(context->layer->origin_x, 10);
    FillRect(10, 10, 20, 20, 1, 0, 0);
    KXGfxContextEndLayer(context);
    EXPECT_EQ(At(15, 15), 0xFFFF0000u);
    // Inside the shape but outside the clip.
    EXPECT_EQ(At(25, 25), 0xFFFFFFFFu);
}

TEST_F(GfxLayerTest, AlphaMaskRecords)
{
    uint8_t *pixels8 = static_cast<uint8_t *>(std::malloc(6));
    std::memset(pixels8, 255, 6);
    KXGfxAlphaMask *mask = nullptr;
    ASSERT_TRUE(KXGfxAlphaMaskCreate({1, 2, 3, 3, 2, pixels8}, &mask));
    EXPECT_EQ(mask->row_bytes, 3u);
    // Left edge 2 plus width 3.
    EXPECT_EQ(mask->bounds.right, 5);
    KXGfxContextSetFillRGBAColor(context, 0, 0, 1, 1);
    // The offset of 1 moves the mask from columns 2 to 4 onto 3 to 5, so column 2 stays white.
    KXGfxContextDrawMask(context, *mask, 1, 0);
    EXPECT_EQ(At(3, 3), 0xFF0000FFu);
    EXPECT_EQ(At(2, 3), 0xFFFFFFFFu);
    KXGfxAlphaMaskDestroy(mask);
}

} // namespace
