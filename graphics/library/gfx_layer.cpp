/*
 * Redirects drawing into temporary transparent canvases and later composites them, with opacity,
 * blend mode and shadow, glow or overlay effects, onto the canvas below. Beginning a layer pushes
 * both a layer and a graphics state; ending it pops the states back to the marked one and draws
 * the layer's surface with that state's opacity and blend. Begins that need no canvas are only
 * counted in the current layer's nesting, so begins and ends must pair up. Effects work on 8-bit
 * masks taken from the layer's alpha. Failure to create or draw a layer clears the context's valid
 * flag, and the entry points that test it then do nothing.
 */
#include "graphics/library/gfx_layer.h"

#include "graphics/library/gfx_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

bool Usable(const KXGfxContext *context)
{
    return context != nullptr && context->valid;
}

bool IsEmpty(const KXGfxIntBounds &b)
{
    // Inverted bounds count as empty too, which is how an intersection of areas that do not meet
    // is recognised.
    return b.left >= b.right || b.top >= b.bottom;
}

KXGfxIntBounds DeviceBoundsOf(const KXGfxRect &rect, const KXGfxTransform &m)
{
    // Standardising comes before rounding, so that a rectangle with negative extents does not turn
    // into inverted bounds.
    return KXGfxRectToIntBounds(KXGfxRectStandardize(KXGfxTransformRect(rect, m)));
}

// A new canvas over a cleared premultiplied bitmap of the bounds, drawing
// in the device space of the canvas below.
bool LayerCanvasCreate(const KXGfxIntBounds &b, KXGfxCanvas **out)
{
    KXGfxBitmap bitmap;
    // A side longer than 32767 pixels is refused by the allocation, and so is an inverted one,
    // whose negative length becomes a huge unsigned value.
    if (!KXGfxBitmapAllocate(uint32_t(b.right - b.left), uint32_t(b.bottom - b.top), false, false, &bitmap))
        return false;
    // The allocation leaves pixels uncleared, and a layer has to start fully transparent.
    std::memset(bitmap.pixels, 0, bitmap.stride * bitmap.height);
    bool created = KXGfxCanvasCreate(bitmap, out);
    KXGfxBitmapReset(&bitmap);
    return created;
}

// Pushes a layer over the bounds; the current state is marked as the
// layer's start and a plain copy of it (opacity 1, source over) is pushed.
void PushLayer(KXGfxContext *context, const KXGfxIntBounds &b, bool replay_clip, const KXGfxLayerEffects *effects)
{
    KXGfxCanvas *below = context->layer->canvas;
    KXGfxCanvas *canvas = nullptr;
    if (!LayerCanvasCreate(b, &canvas)) {
        context->valid = 0;
        return;
    }
    KXGfxTransform total = KXGfxCanvasGetMatrix(below);
    // The clip is replayed under the bare shift from device to layer pixels, before the drawing
    // matrix is set. With bounds starting at (100, 40), device pixel (100, 40) is layer pixel (0,
    // 0).
    KXGfxCanvasSetMatrix(canvas, KXGfxTransformMakeTranslation(float(-b.left), float(-b.top)));
    if (replay_clip)
        KXGfxCanvasReplayClip(below, canvas, -b.left, -b.top);
    // Now the matrix of the canvas below is combined with the same shift, so drawing lands where
    // it would have landed there.
    KXGfxCanvasSetMatrix(canvas, KXGfxTransformConcat(KXGfxTransformMakeTranslation(float(-b.left), float(-b.top)),
                                                      total));
    KXGfxCanvasSave(canvas);

    KXGfxContextState *copy = nullptr;
    KXGfxLayer *layer = new (std::nothrow) KXGfxLayer;
    // Both allocations are finished before anything is linked, so on failure the state and layer
    // stacks are still as they were and only the context is marked invalid.
    if (layer == nullptr || !KXGfxContextStateCopy(context->state, &copy)) {
        delete layer;
        KXGfxCanvasRelease(canvas);
        context->valid = 0;
        return;
    }
    // KXGfxContextEndLayer unwinds to this mark. It is set on the state underneath after the copy
    // was made, not on the copy that becomes current.
    context->state->layer_start = 1;
    // The opacity and blend mode stay behind in the marked state and are applied once to the
    // finished layer; leaving them in the copy would apply them to the content as well.
    copy->opacity = 1;
    copy->blend_mode = kKXGfxBlendModeSourceOver;
    copy->below = context->state;
    context->state = copy;
    // Clears nesting and flags along with the rest, so the fields have to be filled in after this.
    std::memset(layer, 0, sizeof *layer);
    layer->canvas = canvas;
    layer->origin_x = b.left;
    layer->origin_y = b.top;
    if (effects != nullptr) {
        layer->flags = 1;
        layer->effects = *effects;
    }
    layer->below = context->layer;
    context->layer = layer;
}

cairo_pattern_t *SurfacePatternAt(cairo_surface_t *surface, int32_t x, int32_t y)
{
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t m;
    // A cairo pattern matrix maps drawing space to pattern space, hence the negative shift: device
    // pixel (x, y) samples surface pixel (0, 0). Whole-pixel offsets with the nearest filter copy
    // pixels without blurring them.
    cairo_matrix_init_translate(&m, -x, -y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

// Paints a rectangle of device pixels with the paint, ignoring the canvas
// matrix but not its clip.
bool PaintDeviceShape(KXGfxContext *context, const KXGfxShape &shape, const KXGfxPaint &paint)
{
    // The guard must be a named local: it has to live through the paint call and restore the
    // matrix afterwards.
    KXGfxDeviceSpace in_device(context->layer->canvas->cr);
    return KXGfxContextPaintShape(context, shape, paint);
}

// Draws a surface as a sprite at (x, y) with a paint's alpha and blend.
bool DrawSprite(KXGfxContext *context, cairo_surface_t *surface, int32_t x, int32_t y, uint32_t alpha,
                int32_t blend)
{
    cairo_pattern_t *pattern = SurfacePatternAt(surface, x, y);
    KXGfxPath rect = {};
    // The path lives on the stack, so it is set up by hand as valid and mutable with one
    // reference.
    rect.valid = rect.mutable_ = 1;
    rect.references = 1;
    KXGfxPathAddRectangle(&rect, float(x), float(y), float(cairo_image_surface_get_width(surface)),
                          float(cairo_image_surface_get_height(surface)));
    KXGfxFillShape shape(&rect, 0, false);
    KXGfxPaint paint;
    // The alpha goes in the top byte over white: 128 gives 0x80FFFFFF. It must not exceed 255.
    paint.color = alpha << 24 | 0x00FFFFFFu;
    paint.image = pattern;
    paint.blend_mode = blend;
    bool ok = PaintDeviceShape(context, shape, paint);
    cairo_pattern_destroy(pattern);
    return ok;
}

// Paints an A8 mask in device pixels with a colour (alpha 255) and blend.
bool DrawMaskWithColor(KXGfxContext *context, const KXGfxAlphaMask &mask, int32_t dx, int32_t dy, uint32_t color,
                       int32_t blend)
{
    int32_t width = mask.bounds.right - mask.bounds.left, height = mask.bounds.bottom - mask.bounds.top;
    // A missing or empty mask is a success with nothing to draw, so callers do not mark the
    // context invalid for it.
    if (mask.image == nullptr || width <= 0 || height <= 0)
        return true;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_flush(surface);
    uint8_t *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Cairo chooses the stride of its surface, so rows are copied one by one. The flush before and
    // the mark_dirty after are what cairo requires around direct pixel access.
    for (int32_t y = 0; y < height; y++)
        std::memcpy(data + size_t(y) * stride, mask.image + size_t(y) * mask.row_bytes, size_t(width));
    cairo_surface_mark_dirty(surface);
    int32_t x0 = mask.bounds.left + dx, y0 = mask.bounds.top + dy;
    cairo_pattern_t *pattern = SurfacePatternAt(surface, x0, y0);
    // The pattern holds its own reference to the surface, so the local one can go now.
    cairo_surface_destroy(surface);
    KXGfxMaskShape shape(pattern, {float(x0), float(y0), float(width), float(height)}, false);
    KXGfxPaint paint;
    paint.color = color;
    paint.blend_mode = blend;
    bool ok = PaintDeviceShape(context, shape, paint);
    cairo_pattern_destroy(pattern);
    return ok;
}

uint8_t MaskAt(const KXGfxAlphaMask &mask, int32_t x, int32_t y)
{
    // Coordinates are device pixels and are not checked; callers must stay inside the mask's
    // bounds.
    return mask.image[size_t(y - mask.bounds.top) * mask.row_bytes + size_t(x - mask.bounds.left)];
}

} // namespace

void KXGfxContextBeginLayer(KXGfxContext *context, bool force)
{
    if (!Usable(context))
        return;
    const KXGfxContextState *s = context->state;
    KXGfxIntBounds clip = KXGfxCanvasDeviceClipBounds(context->layer->canvas);
    // At full opacity with source over, a separate canvas would change nothing, and with an empty
    // clip nothing shows, even when forced. Only the count goes up, and the matching end takes it
    // down again.
    if ((!force && s->opacity == 1.0f && s->blend_mode == kKXGfxBlendModeSourceOver) || IsEmpty(clip)) {
        context->layer->nesting++;
        return;
    }
    PushLayer(context, clip, true, nullptr);
}

void KXGfxContextBeginLayerWithEffects(KXGfxContext *context, const KXGfxRect &rect, const KXGfxLayerEffects &fx)
{
    if (!Usable(context))
        return;
    KXGfxTransform m = KXGfxCanvasGetMatrix(context->layer->canvas);
    KXGfxIntBounds c = KXGfxCanvasDeviceClipBounds(context->layer->canvas);
    KXGfxIntBounds s = DeviceBoundsOf(rect, m);
    // Starts from the visible part of the content. The steps below add content outside the clip
    // whose effects can still reach inside it, without ever going beyond the rectangle.
    KXGfxIntBounds b = KXGfxIntBoundsIntersect(s, c);
    // Blur reach per axis in whole device pixels, rounded up: under a scale of 1.5, a size of 3
    // becomes 4.5 and counts as 5.
    auto reach = [&](float size) {
        KXGfxPoint r = KXGfxTransformVector({size, size}, m);
        return std::make_pair(int32_t(std::ceil(std::fabs(r.x))), int32_t(std::ceil(std::fabs(r.y))));
    };
    if (fx.presence & KXGfxLayerEffects::kDropShadow) {
        KXGfxPoint o = KXGfxTransformVector({fx.drop_shadow.x_offset, fx.drop_shadow.y_offset}, m);
        // A fractional offset is covered by taking both its rounded-up and rounded-down shifts and
        // joining the two areas.
        int32_t cx = int32_t(std::ceil(o.x)), cy = int32_t(std::ceil(o.y));
        int32_t fx0 = int32_t(std::floor(o.x)), fy0 = int32_t(std::floor(o.y));
        // Moves the content by the shadow offset, keeps what falls in the clip and moves it back,
        // giving the content that casts a visible shadow. In x, with content 0..100, clip 90..200,
        // offset 20 and size 5: 20..120 is cut to 90..120, goes back to 70..100, grows to 65..105
        // and is cut to 65..100. The layer then starts at 65 instead of 90.
        KXGfxIntBounds p1 = KXGfxIntBoundsOffset(KXGfxIntBoundsIntersect(KXGfxIntBoundsOffset(s, cx, cy), c), -cx, -cy);
        KXGfxIntBounds p2 =
            KXGfxIntBoundsOffset(KXGfxIntBoundsIntersect(KXGfxIntBoundsOffset(s, fx0, fy0), c), -fx0, -fy0);
        auto k = reach(fx.drop_shadow.size);
        b = KXGfxIntBoundsUnion(
            b, KXGfxIntBoundsIntersect(KXGfxIntBoundsOutset(KXGfxIntBoundsUnion(p1, p2), k.first, k.second), s));
    }
    if (fx.presence & KXGfxLayerEffects::kInnerShadow) {
        KXGfxPoint o = KXGfxTransformVector({fx.inner_shadow.x_offset, fx.inner_shadow.y_offset}, m);
        int32_t cx = int32_t(std::ceil(o.x)), cy = int32_t(std::ceil(o.y));
        int32_t fx0 = int32_t(std::floor(o.x)), fy0 = int32_t(std::floor(o.y));
        KXGfxIntBounds t = KXGfxIntBoundsIntersect(s, c);
        auto k = reach(fx.inner_shadow.size);
        // An inner shadow shows only inside the shape, so the visible part itself is moved back by
        // the offset to find the pixels it depends on. An offset of 2.5 looks back by both 3 and
        // 2.
        KXGfxIntBounds moved = KXGfxIntBoundsUnion(KXGfxIntBoundsOffset(t, -cx, -cy), KXGfxIntBoundsOffset(t, -fx0, -fy0));
        b = KXGfxIntBoundsUnion(b, KXGfxIntBoundsIntersect(KXGfxIntBoundsOutset(moved, k.first, k.second), s));
    }
    for (int glow = 0; glow < 2; glow++) {
        bool present = glow == 0 ? (fx.presence & KXGfxLayerEffects::kOuterGlow) != 0
                                 : (fx.presence & KXGfxLayerEffects::kInnerGlow) != 0;
        if (!present)
            continue;
        // Glows have no offset, so growing the visible part by the blur reach is enough.
        auto k = reach(glow == 0 ? fx.outer_glow.size : fx.inner_glow.size);
        b = KXGfxIntBoundsUnion(
            b, KXGfxIntBoundsIntersect(KXGfxIntBoundsOutset(KXGfxIntBoundsIntersect(s, c), k.first, k.second), s));
    }
    b = KXGfxIntBoundsIntersect(b, s);
    if (IsEmpty(b)) {
        context->layer->nesting++;
        return;
    }
    // The clip is not replayed into this layer: content hidden by it may still cast a visible
    // shadow or glow. The clip of the canvas below applies when the result is painted there.
    PushLayer(context, b, false, &fx);
}

void KXGfxContextEndLayer(KXGfxContext *context)
{
    if (!Usable(context))
        return;
    KXGfxLayer *layer = context->layer;
    // Counted begins are undone first, since they were made after this layer was pushed.
    if (layer->nesting > 0) {
        layer->nesting--;
        return;
    }
    // The bottom layer is never popped, so an end without a begin does nothing here.
    if (layer->below == nullptr)
        return;
    // Drops states saved inside the layer and not restored, down to the one marked by PushLayer.
    while (!context->state->layer_start && context->state->below != nullptr) {
        KXGfxContextState *below = context->state->below;
        KXGfxContextStateRelease(context->state);
        context->state = below;
    }
    context->state->layer_start = 0;
    // The layer below becomes current before any drawing, so that the sprites and effects go to
    // its canvas.
    context->layer = layer->below;

    const KXGfxContextState *s = context->state;
    // Truncates, so an opacity of 0.5 gives 127.5 and then 127.
    uint32_t alpha = uint32_t(int32_t(s->opacity * 255.0f)) & 0xFF;
    cairo_surface_t *surface = layer->canvas->surface;
    cairo_surface_flush(surface);
    bool ok = true;
    if (!(layer->flags & 1)) {
        ok = DrawSprite(context, surface, layer->origin_x, layer->origin_y, alpha, s->blend_mode);
    } else if (s->opacity == 1.0f && s->blend_mode == kKXGfxBlendModeSourceOver) {
        // With full opacity and source over, blending as a group would make no difference, so the
        // effects and content go straight onto the canvas below.
        KXGfxContextCompositeLayer(context, layer, layer->effects);
    } else {
        // The effects and the content blend as one group: composed over
        // the clip's area first, then drawn with the layer's alpha and blend.
        KXGfxCanvas *below = context->layer->canvas;
        KXGfxIntBounds c = KXGfxCanvasDeviceClipBounds(below);
        KXGfxCanvas *group = nullptr;
        if (!IsEmpty(c) && LayerCanvasCreate(c, &group)) {
            KXGfxCanvasSetMatrix(group, KXGfxTransformMakeTranslation(float(-c.left), float(-c.top)));
            KXGfxCanvasReplayClip(below, group, -c.left, -c.top);
            KXGfxCanvasSetMatrix(group, KXGfxTransformConcat(KXGfxTransformMakeTranslation(float(-c.left),
                                                                                           float(-c.top)),
                                                             KXGfxCanvasGetMatrix(below)));
            // A temporary layer on the stack makes the group canvas the drawing target.
            // context->layer must be put back before this block ends, or it would point at a dead
            // object.
            KXGfxLayer stage = {};
            stage.canvas = group;
            stage.below = context->layer;
            context->layer = &stage;
            // Effects are placed in the device space of the layer below.
            KXGfxLayer moved = *layer;
            // Only the origin changes in this shallow copy; the canvas still belongs to layer. A
            // layer at 65 over a group starting at 50 is placed at 15.
            moved.origin_x -= c.left;
            moved.origin_y -= c.top;
            KXGfxContextCompositeLayer(context, &moved, layer->effects);
            context->layer = stage.below;
            cairo_surface_flush(group->surface);
            ok = DrawSprite(context, group->surface, c.left, c.top, alpha, s->blend_mode);
            KXGfxCanvasRelease(group);
        } else if (!IsEmpty(c)) {
            // Reached when the group canvas could not be made. An empty clip leaves ok true, as
            // there is nothing to show.
            ok = false;
        }
    }
    // The surface was borrowed from this canvas, so the release waits until the drawing is done.
    KXGfxCanvasRelease(layer->canvas);
    delete layer;
    if (!ok)
        context->valid = 0;
}

// Paints from back to front: drop shadow, outer glow, the content itself, then inner shadow, inner
// glow and colour overlay. If the alpha mask cannot be allocated, the effects are skipped and the
// content is still drawn.
void KXGfxContextCompositeLayer(KXGfxContext *context, KXGfxLayer *layer, const KXGfxLayerEffects &fx)
{
    cairo_surface_t *surface = layer->canvas->surface;
    int32_t width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    KXGfxAlphaMask source = {nullptr,
                             {layer->origin_x, layer->origin_y, layer->origin_x + width, layer->origin_y + height},
                             uint32_t(width), kKXGfxMaskA8};
    source.image = KXGfxAlphaMaskAllocImage(KXGfxAlphaMaskImageSize(source.bounds));
    if (source.image != nullptr) {
        cairo_surface_flush(surface);
        const uint8_t *data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        // Takes byte 3 of each 32-bit pixel, its alpha, into a tightly packed mask placed at the
        // layer's position.
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                source.image[size_t(y) * width + x] = data[size_t(y) * stride + size_t(x) * 4 + 3];
    }
    if (source.image != nullptr && (fx.presence & KXGfxLayerEffects::kDropShadow)) {
        const KXGfxShadowEffect &e = fx.drop_shadow;
        KXGfxContextRenderLayerEffect(context, source, e.size, e.size, e.x_offset, e.y_offset, e.spread,
                                      (e.flags & 1) ? kKXGfxLayerEffectKnockOut : kKXGfxLayerEffectOuter, e.color,
                                      e.blend);
    }
    if (source.image != nullptr && (fx.presence & KXGfxLayerEffects::kOuterGlow)) {
        const KXGfxGlowEffect &e = fx.outer_glow;
        KXGfxContextRenderLayerEffect(context, source, e.size, e.size, 0, 0, e.spread, kKXGfxLayerEffectOuter,
                                      e.color, e.blend);
    }
    // Drawn at full alpha: the layer's own opacity is either 1 here or applied later to the whole
    // group.
    DrawSprite(context, surface, layer->origin_x, layer->origin_y, 255, kKXGfxBlendModeSourceOver);
    if (source.image != nullptr && (fx.presence & KXGfxLayerEffects::kInnerShadow)) {
        const KXGfxShadowEffect &e = fx.inner_shadow;
        KXGfxContextRenderLayerEffect(context, source, e.size, e.size, e.x_offset, e.y_offset, e.spread,
                                      kKXGfxLayerEffectInvertedInner, e.color, e.blend);
    }
    if (source.image != nullptr && (fx.presence & KXGfxLayerEffects::kInnerGlow)) {
        const KXGfxGlowEffect &e = fx.inner_glow;
        KXGfxContextRenderLayerEffect(context, source, e.size, e.size, 0, 0, e.spread,
                                      (e.flags & 1) ? kKXGfxLayerEffectInvertedInner : kKXGfxLayerEffectInner,
                                      e.color, e.blend);
    }
    if (source.image != nullptr && (fx.presence & KXGfxLayerEffects::kColorOverlay)) {
        // Using alpha + 1 makes the shift by 8 exact at both ends: 255 gives a factor of 256 and
        // leaves the mask unchanged, 0 gives 1 and clears it. Alpha 127 turns 200 into 100.
        uint32_t k = (fx.color_overlay.color >> 24) + 1;
        size_t size = KXGfxAlphaMaskImageSize(source.bounds);
        // Scales the shared mask in place, so the overlay has to remain its last user.
        for (size_t i = 0; i < size; i++)
            source.image[i] = uint8_t((source.image[i] * k) >> 8);
        // The colour's alpha is already in the mask; forcing it to 255 keeps it from being applied
        // twice.
        DrawMaskWithColor(context, source, 0, 0, fx.color_overlay.color | 0xFF000000u, fx.color_overlay.blend);
    }
    KXGfxAlphaMaskFreeImage(source.image);
}

// Blurs the shape's mask, moves it by the offset, combines it with the shape according to the
// mode, and paints the result in one colour. Size and offset go through the current canvas matrix,
// so they scale with the drawing. If a mask cannot be made, the effect is left out and the context
// stays valid.
void KXGfxContextRenderLayerEffect(KXGfxContext *context, const KXGfxAlphaMask &source, float size_x, float size_y,
                                   float x_offset, float y_offset, float spread, KXGfxLayerEffectMode mode,
                                   uint32_t color, int32_t blend)
{
    KXGfxTransform m = KXGfxCanvasGetMatrix(context->layer->canvas);
    KXGfxPoint r = KXGfxTransformVector({size_x, size_y}, m);
    KXGfxPoint o = KXGfxTransformVector({x_offset, y_offset}, m);
    KXGfxAlphaMask blurred;
    if (!KXGfxBlurMaskCreate(source, std::fabs(r.x), std::fabs(r.y), spread, spread, &blurred))
        return;
    // Rejects NaN, infinite and huge offsets before the integer conversion, which is undefined for
    // values out of range.
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || std::fabs(o.x) > 1e8f || std::fabs(o.y) > 1e8f) {
        KXGfxAlphaMaskFreeImage(blurred.image);
        return;
    }
    // Only the bounds move, not the pixels. The conversion drops the fraction, so -2.7 moves by
    // -2.
    blurred.bounds = KXGfxIntBoundsOffset(blurred.bounds, int32_t(o.x), int32_t(o.y));
    KXGfxIntBounds i = KXGfxIntBoundsIntersect(source.bounds, blurred.bounds);
    bool overlap = !IsEmpty(i);
    // Without overlap there is nothing to knock out, and the simpler outer loop gives the same
    // values.
    if (!overlap && mode == kKXGfxLayerEffectKnockOut)
        mode = kKXGfxLayerEffectOuter;
    uint32_t k = (color >> 24) + 1;
    size_t size = KXGfxAlphaMaskImageSize(blurred.bounds);
    if (mode == kKXGfxLayerEffectOuter) {
        for (size_t n = 0; n < size; n++)
            blurred.image[n] = uint8_t((blurred.image[n] * k) >> 8);
    } else if (mode == kKXGfxLayerEffectInner) {
        if (overlap) {
            // Cut down to the intersection: shape times blur.
            KXGfxAlphaMask cut = {nullptr, i, uint32_t(i.right - i.left), kKXGfxMaskA8};
            cut.image = KXGfxAlphaMaskAllocImage(KXGfxAlphaMaskImageSize(i));
            if (cut.image == nullptr) {
                KXGfxAlphaMaskFreeImage(blurred.image);
                return;
            }
            for (int32_t y = i.top; y < i.bottom; y++)
                for (int32_t x = i.left; x < i.right; x++) {
                    // With s = 255, b = 128 and colour alpha 128 (k = 129): 256 * 128 >> 8 = 128,
                    // then 128 * 129 >> 8 = 64. Where s is 0 the result is 0.
                    uint32_t b = MaskAt(blurred, x, y), s = MaskAt(source, x, y);
                    cut.image[size_t(y - i.top) * cut.row_bytes + size_t(x - i.left)] =
                        uint8_t(((((s + 1) * b) >> 8) * k) >> 8);
                }
            // The old image is freed before the struct is overwritten; blurred then owns the new
            // one, which the single free at the end releases.
            KXGfxAlphaMaskFreeImage(blurred.image);
            blurred = cut;
        }
    } else if (mode == kKXGfxLayerEffectInvertedInner) {
        // The shape minus its blur, over the shape's bounds.
        KXGfxAlphaMask result = {nullptr, source.bounds, source.row_bytes, kKXGfxMaskA8};
        result.image = KXGfxAlphaMaskAllocImage(KXGfxAlphaMaskImageSize(source.bounds));
        if (result.image == nullptr) {
            KXGfxAlphaMaskFreeImage(blurred.image);
            return;
        }
        for (int32_t y = source.bounds.top; y < source.bounds.bottom; y++)
            for (int32_t x = source.bounds.left; x < source.bounds.right; x++) {
                uint32_t s = MaskAt(source, x, y);
                bool inside = overlap && x >= i.left && x < i.right && y >= i.top && y < i.bottom;
                // Outside the blurred mask the blur counts as 0 and the shape remains whole.
                // Inside, s = 255 with a blur of 192 at full colour alpha gives 64 * 255 >> 8 =
                // 63, so the effect is strongest where the blur is weakest.
                uint32_t v = inside ? (((((256 - MaskAt(blurred, x, y)) * s) >> 8) * k) >> 8) : ((s * k) >> 8);
                result.image[size_t(y - source.bounds.top) * result.row_bytes + size_t(x - source.bounds.left)] =
                    uint8_t(v);
            }
        KXGfxAlphaMaskFreeImage(blurred.image);
        blurred = result;
    } else {
        // Knock-out: the blur is weakened in place by the shape's coverage. Where the shape is 255
        // the factor is 1 and the shift leaves 0; outside the overlap only the colour's alpha
        // applies.
        for (int32_t y = blurred.bounds.top; y < blurred.bounds.bottom; y++)
            for (int32_t x = blurred.bounds.left; x < blurred.bounds.right; x++) {
                uint8_t &b = blurred.image[size_t(y - blurred.bounds.top) * blurred.row_bytes +
                                           size_t(x - blurred.bounds.left)];
                bool inside = x >= i.left && x < i.right && y >= i.top && y < i.bottom;
                b = inside ? uint8_t(((((256 - MaskAt(source, x, y)) * b) >> 8) * k) >> 8) : uint8_t((b * k) >> 8);
            }
    }
    DrawMaskWithColor(context, blurred, 0, 0, color | 0xFF000000u, blend);
    KXGfxAlphaMaskFreeImage(blurred.image);
}

// Paints a mask, shifted by whole device pixels, in the current state's fill colour and blend
// mode; the canvas matrix plays no part, but its clip does.
void KXGfxContextDrawMask(KXGfxContext *context, const KXGfxAlphaMask &mask, int32_t dx, int32_t dy)
{
    if (!Usable(context))
        return;
    if (!DrawMaskWithColor(context, mask, dx, dy, context->state->fill_color, context->state->blend_mode))
        context->valid = 0;
}
