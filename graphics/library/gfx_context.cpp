/*
 * Implements the graphics context on top of a cairo-backed canvas. Colours, paints and stroke
 * settings go into the top drawing state, while the transform and the clip live in the top layer's
 * canvas, so save and restore have to move both together. Patterns, gradients and dashes are
 * reference counted and shared between saved states; a setter swaps in a new object instead of
 * changing a shared one. A failed allocation in a setter or a save clears the valid flag, after
 * which the state setters do nothing.
 */
#include "graphics/library/gfx_context.h"

#include "graphics/library/gfx_canvas.h"
#include "graphics/library/gfx_refcount.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// The assignments to valid outside creation run only after this test has passed, so a cleared flag
// is not raised again.
bool Usable(const KXGfxContext *context)
{
    return context != nullptr && context->valid;
}

// The topmost layer receives the work. Creation supplies a first layer, so the pointer is set for
// as long as the context lives.
KXGfxCanvas *Canvas(const KXGfxContext *context)
{
    return context->layer->canvas;
}

// The argument order matters for NaN: max(0, NaN) compares false and yields 0, so NaN ends as 0.
// Otherwise -0.5 gives 0 and 1.5 gives 1.
float Clamp01(float value)
{
    return std::min(1.0f, std::max(0.0f, value));
}

// Releases one side's pattern and gradient.
void ReleasePaint(KXGfxPattern **pattern, KXGfxGradient **gradient)
{
    // Each pointer is cleared after its release, so a setter that then fails or stops early leaves
    // no stale pointer for the state to release a second time.
    KXGfxPatternRelease(*pattern);
    *pattern = nullptr;
    KXGfxGradientRelease(*gradient);
    *gradient = nullptr;
}

// The latest paint wins: setting a colour drops that side's pattern and gradient, which would
// otherwise remain beside the new colour.
void SetColor(KXGfxContext *context, bool fill, float r, float g, float b, float a)
{
    if (!Usable(context))
        return;
    KXGfxContextState *s = context->state;
    uint32_t color = KXGfxColorFromRGBA(Clamp01(r), Clamp01(g), Clamp01(b), Clamp01(a));
    if (fill) {
        ReleasePaint(&s->fill_pattern, &s->fill_gradient);
        s->fill_color = color;
    } else {
        ReleasePaint(&s->stroke_pattern, &s->stroke_gradient);
        s->stroke_color = color;
    }
}

void SetPattern(KXGfxContext *context, bool fill, KXGfxImage *image, const KXGfxTransform &t, int32_t quality)
{
    if (!Usable(context))
        return;
    KXGfxContextState *s = context->state;
    KXGfxPattern **pattern = fill ? &s->fill_pattern : &s->stroke_pattern;
    ReleasePaint(pattern, fill ? &s->fill_gradient : &s->stroke_gradient);
    // An invalid image is not an error: the side is left with neither pattern nor gradient and the
    // context stays valid. Only a failed creation disables it.
    if (KXGfxImageIsValid(image))
        context->valid = KXGfxPatternCreate(image, t, quality, pattern);
}

void SetGradient(KXGfxContext *context, bool fill, int32_t kind, const float *offsets, const uint32_t *colors,
                 uint32_t count, bool mirror, bool wrap, uint32_t repeat, const KXGfxTransform &t, int32_t quality)
{
    if (!Usable(context))
        return;
    KXGfxContextState *s = context->state;
    KXGfxGradient **gradient = fill ? &s->fill_gradient : &s->stroke_gradient;
    ReleasePaint(fill ? &s->fill_pattern : &s->stroke_pattern, gradient);
    // A null array leaves the side without a gradient and the context valid. A count of 0 with
    // both arrays present still creates a gradient, one with no stops.
    if (offsets != nullptr && colors != nullptr)
        context->valid =
            KXGfxGradientCreate(kind, offsets, colors, count, mirror, wrap, repeat, t, quality, gradient);
}

// Whether the clip in force is a set of whole pixels that all lie within
// the user rectangle, itself upright on whole device pixels: clipping to
// it again would leave the same pixels.
bool ClipWithinWholePixelRect(const KXGfxCanvas *canvas, float x, float y, float w, float h)
{
    cairo_t *cr = canvas->cr;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Off-diagonal terms mean rotation or skew, under which the rectangle need not be upright on
    // the device.
    if (m.xy != 0 || m.yx != 0)
        return false;
    // The far edges are added in double, since a float sum can lose the size: 16777216 + 1 is
    // still 16777216 in float.
    double x1 = x, y1 = y, x2 = double(x) + w, y2 = double(y) + h;
    cairo_user_to_device(cr, &x1, &y1);
    cairo_user_to_device(cr, &x2, &y2);
    // A negative scale swaps the corners, so they are sorted again: y 10 with height 5 under a y
    // scale of -1 maps to -10 and -15, giving top -15 and bottom -10.
    double left = std::min(x1, x2), right = std::max(x1, x2);
    double top = std::min(y1, y2), bottom = std::max(y1, y2);
    // A fractional edge could cover pixels partly, and an empty rectangle must really empty the
    // clip, so both go through the full clip. Under a scale of 2, x 1.5 and width 3 give edges 3
    // and 9, which pass.
    if (left != std::floor(left) || right != std::floor(right) || top != std::floor(top) ||
        bottom != std::floor(bottom) || !(left < right) || !(top < bottom))
        return false;
    KXGfxIntBounds box;
    // A single non-empty box settles the question without having cairo allocate a rectangle list.
    if (KXGfxCanvasClipIsOneBox(canvas, &box) && box.left < box.right && box.top < box.bottom)
        return box.left >= left && box.top >= top && box.right <= right && box.bottom <= bottom;
    cairo_rectangle_list_t *list;
    {
        // Cairo reports clip rectangles in user space, whereas the edges above are device pixels,
        // so the list is read while this guard is in place. The braces end the guard straight
        // after the copy.
        KXGfxDeviceSpace in_device(cr);
        list = cairo_copy_clip_rectangle_list(cr);
    }
    // Cairo returns an error status when the clip cannot be expressed as rectangles. That case and
    // an empty list both answer false, which merely means the clip is applied the ordinary way.
    bool within = list->status == CAIRO_STATUS_SUCCESS && list->num_rectangles > 0;
    for (int i = 0; within && i < list->num_rectangles; i++) {
        const cairo_rectangle_t &r = list->rectangles[i];
        within = r.x >= left && r.y >= top && r.x + r.width <= right && r.y + r.height <= bottom;
    }
    // The list belongs to the caller and is destroyed whatever its status.
    cairo_rectangle_list_destroy(list);
    return within;
}

void ClipRect(KXGfxContext *context, float x, float y, float w, float h, bool replace)
{
    if (!Usable(context))
        return;
    KXGfxCanvas *canvas = Canvas(context);
    // Only an intersecting clip may be skipped. A replacing one can widen the clip, so being
    // inside the rectangle already proves nothing for it.
    if (!replace && ClipWithinWholePixelRect(canvas, x, y, w, h))
        return;
    // Cairo keeps its current path between calls; without this, leftover segments would become
    // part of the clip.
    cairo_new_path(canvas->cr);
    cairo_rectangle(canvas->cr, x, y, w, h);
    KXGfxCanvasClipCurrentPath(canvas, CAIRO_FILL_RULE_WINDING, context->state->antialias != 0, replace);
}

// The region is taken as device pixels and handed on without applying the transform. A null region
// leaves the clip unchanged, even when replacing.
void ClipDeviceRegion(KXGfxContext *context, const KXGfxRegion *region, bool replace)
{
    if (!Usable(context) || region == nullptr)
        return;
    KXGfxCanvasClipRegion(Canvas(context), region, replace);
}

} // namespace

// ---- paint sub-objects --------------------------------------------------------

bool KXGfxPatternCreate(KXGfxImage *image, const KXGfxTransform &transform, int32_t quality, KXGfxPattern **out)
{
    // On failure *out is not written. SetPattern depends on this: it cleared the state's pointer
    // beforehand, so the pointer stays null.
    KXGfxPattern *pattern = new (std::nothrow) KXGfxPattern;
    if (pattern == nullptr)
        return false;
    // The pattern takes its own reference to the image and gives it back in KXGfxPatternRelease.
    pattern->image = KXGfxImageRetain(image);
    pattern->transform = transform;
    pattern->quality = quality;
    pattern->references = 1;
    *out = pattern;
    return true;
}

KXGfxPattern *KXGfxPatternRetain(KXGfxPattern *pattern)
{
    return KXGfxReferenceAdd(pattern);
}

void KXGfxPatternRelease(KXGfxPattern *pattern)
{
    // The drop answers true only for the last reference; until then the pattern and its image stay
    // alive for the other holders.
    if (!KXGfxReferenceDrop(pattern))
        return;
    KXGfxImageRelease(pattern->image);
    delete pattern;
}

bool KXGfxGradientCreate(int32_t kind, const float *offsets, const uint32_t *colors, uint32_t count, bool mirror,
                         bool wrap, uint32_t repeat, const KXGfxTransform &transform, int32_t quality,
                         KXGfxGradient **out)
{
    KXGfxGradient *gradient = new (std::nothrow) KXGfxGradient;
    if (gradient == nullptr)
        return false;
    // At least one element is allocated, so a gradient without stops still owns two real arrays
    // and is freed like any other.
    gradient->colors = new (std::nothrow) uint32_t[count == 0 ? 1 : count];
    gradient->offsets = new (std::nothrow) float[count == 0 ? 1 : count];
    // Both pointers have been assigned by now, and delete[] accepts null, so one cleanup serves
    // whichever allocation failed.
    if (gradient->colors == nullptr || gradient->offsets == nullptr) {
        delete[] gradient->colors;
        delete[] gradient->offsets;
        delete gradient;
        return false;
    }
    // The stops are copied, so the caller may free or change its arrays afterwards. With no stops
    // the source pointers are not touched.
    if (count != 0) {
        std::memcpy(gradient->colors, colors, count * sizeof(uint32_t));
        std::memcpy(gradient->offsets, offsets, count * sizeof(float));
    }
    gradient->kind = kind;
    gradient->count = count;
    gradient->mirror = mirror;
    gradient->wrap = wrap;
    gradient->repeat = repeat;
    gradient->transform = transform;
    gradient->quality = quality;
    gradient->references = 1;
    *out = gradient;
    return true;
}

KXGfxGradient *KXGfxGradientRetain(KXGfxGradient *gradient)
{
    return KXGfxReferenceAdd(gradient);
}

void KXGfxGradientRelease(KXGfxGradient *gradient)
{
    if (!KXGfxReferenceDrop(gradient))
        return;
    // The arrays are owned by the gradient alone and go before it, as their pointers are read from
    // it.
    delete[] gradient->colors;
    delete[] gradient->offsets;
    delete gradient;
}

bool KXGfxDashesCreate(float phase, const float *lengths, uint32_t count, KXGfxDashes **out)
{
    KXGfxDashes *dashes = new (std::nothrow) KXGfxDashes;
    if (dashes == nullptr)
        return false;
    // Works as for gradient stops: a private copy with room for at least one length.
    dashes->lengths = new (std::nothrow) float[count == 0 ? 1 : count];
    if (dashes->lengths == nullptr) {
        delete dashes;
        return false;
    }
    if (count != 0)
        std::memcpy(dashes->lengths, lengths, count * sizeof(float));
    dashes->phase = phase;
    dashes->count = count;
    dashes->references = 1;
    *out = dashes;
    return true;
}

KXGfxDashes *KXGfxDashesRetain(KXGfxDashes *dashes)
{
    return KXGfxReferenceAdd(dashes);
}

void KXGfxDashesRelease(KXGfxDashes *dashes)
{
    if (!KXGfxReferenceDrop(dashes))
        return;
    delete[] dashes->lengths;
    delete dashes;
}

// ---- creation and lifetime --------------------------------------------------

bool KXGfxContextCreateWithSkBitmap(const KXGfxBitmap &bitmap, KXGfxContext **out)
{
    KXGfxContext *context = new (std::nothrow) KXGfxContext;
    KXGfxLayer *layer = new (std::nothrow) KXGfxLayer;
    KXGfxContextState *state = new (std::nothrow) KXGfxContextState;
    KXGfxCanvas *canvas = nullptr;
    // The canvas is created last, after the three allocations are known to have worked, so no
    // failure path has a canvas to release. Deleting null is harmless, and *out stays unwritten.
    if (context == nullptr || layer == nullptr || state == nullptr || !KXGfxCanvasCreate(bitmap, &canvas)) {
        delete context;
        delete layer;
        delete state;
        return false;
    }
    // The layer has no initialisers of its own. Zeroing clears its origin, flags and effects and
    // ends the layer list with a null below; it must come before the canvas is stored.
    std::memset(layer, 0, sizeof *layer);
    layer->canvas = canvas;
    context->state = state;
    context->layer = layer;
    context->path = nullptr;
    context->spare_path = nullptr;
    context->valid = 1;
    context->references = 1;
    *out = context;
    return true;
}

bool KXGfxContextCreate(uint32_t width, uint32_t height, bool alpha, KXGfxContext **out)
{
    KXGfxBitmap bitmap;
    if (!KXGfxBitmapAllocate(width, height, false, !alpha, &bitmap))
        return false;
    bool created = KXGfxContextCreateWithSkBitmap(bitmap, out);
    // The local bitmap is reset on success and failure alike; the context holds the canvas, not
    // this object.
    KXGfxBitmapReset(&bitmap);
    return created;
}

bool KXGfxContextCreateWithPixels(uint32_t width, uint32_t height, uint32_t stride, void *pixels, bool alpha,
                                  KXGfxContext **out)
{
    // The alpha flag only selects the raster format; everything else goes through the common
    // raster path.
    KXGfxRaster raster = {alpha ? uint32_t(kKXGfxRasterPremultiplied) : uint32_t(kKXGfxRasterOpaque), width, height,
                          stride, pixels};
    return KXGfxContextCreateWithRaster(raster, out);
}

bool KXGfxContextCreateWithRaster(const KXGfxRaster &raster, KXGfxContext **out)
{
    KXGfxBitmap bitmap;
    if (!KXGfxBitmapFromRaster(raster, kKXGfxRasterReference, &bitmap))
        return false;
    bool created = KXGfxContextCreateWithSkBitmap(bitmap, out);
    KXGfxBitmapReset(&bitmap);
    return created;
}

KXGfxContext *KXGfxContextRetain(KXGfxContext *context)
{
    return KXGfxReferenceAdd(context);
}

void KXGfxContextRelease(KXGfxContext *context)
{
    if (!KXGfxReferenceDrop(context))
        return;
    // Saves that were never restored leave several states here, so the whole stack is unwound. The
    // link is read before its state is freed.
    while (context->state != nullptr) {
        KXGfxContextState *below = context->state->below;
        KXGfxContextStateRelease(context->state);
        context->state = below;
    }
    // Layers still open are unwound the same way, each giving up its canvas before it is deleted.
    while (context->layer != nullptr) {
        KXGfxLayer *below = context->layer->below;
        KXGfxCanvasRelease(context->layer->canvas);
        delete context->layer;
        context->layer = below;
    }
    KXGfxPathRelease(context->path);
    KXGfxPathRelease(context->spare_path);
    delete context;
}

bool KXGfxContextIsValid(const KXGfxContext *context)
{
    return context != nullptr && context->valid;
}

// ---- state stack ---------------------------------------------------------------

bool KXGfxContextStateCopy(const KXGfxContextState *state, KXGfxContextState **out)
{
    // The copy constructor duplicates the raw pointers, so the copy then takes a reference to each
    // of the five shared objects. Without those, releasing one state would free paints and dashes
    // that the other still uses.
    KXGfxContextState *copy = new (std::nothrow) KXGfxContextState(*state);
    if (copy == nullptr)
        return false;
    KXGfxPatternRetain(copy->fill_pattern);
    KXGfxGradientRetain(copy->fill_gradient);
    KXGfxPatternRetain(copy->stroke_pattern);
    KXGfxGradientRetain(copy->stroke_gradient);
    KXGfxDashesRetain(copy->stroke_dashes);
    // The copy is an ordinary state belonging to no stack yet: the layer mark is not inherited,
    // and the caller links it in.
    copy->layer_start = 0;
    copy->below = nullptr;
    *out = copy;
    return true;
}

// Frees this one state and does not follow below, so a caller unwinding the stack must read that
// link first.
void KXGfxContextStateRelease(KXGfxContextState *state)
{
    if (state == nullptr)
        return;
    KXGfxPatternRelease(state->fill_pattern);
    KXGfxGradientRelease(state->fill_gradient);
    KXGfxPatternRelease(state->stroke_pattern);
    KXGfxGradientRelease(state->stroke_gradient);
    KXGfxDashesRelease(state->stroke_dashes);
    delete state;
}

void KXGfxContextSave(KXGfxContext *context)
{
    if (!Usable(context))
        return;
    // The canvas keeps the transform and clip, which are not part of KXGfxContextState, so it
    // needs a save of its own.
    KXGfxCanvasSave(Canvas(context));
    KXGfxContextState *copy;
    context->valid = KXGfxContextStateCopy(context->state, &copy);
    // The copy pointer is unset after a failure and must not be touched.
    if (!context->valid)
        return;
    copy->below = context->state;
    context->state = copy;
}

void KXGfxContextRestore(KXGfxContext *context)
{
    if (!Usable(context))
        return;
    KXGfxContextState *below = context->state->below;
    // The bottom state is not popped: a restore without a matching save disables the context,
    // which keeps the state pointer non-null for the other functions.
    if (below == nullptr) {
        context->valid = 0;
        return;
    }
    // A layer's first state stays: unbalanced restores cannot unwind past
    // the layer's beginning.
    if (!below->layer_start) {
        KXGfxContextStateRelease(context->state);
        context->state = below;
    }
    // Runs whether or not the drawing state was popped, bringing back the canvas's saved transform
    // and clip.
    KXGfxCanvasRestore(Canvas(context));
}

// ---- setters -----------------------------------------------------------------------

void KXGfxContextSetOpacity(KXGfxContext *context, float opacity)
{
    if (Usable(context))
        context->state->opacity = Clamp01(opacity);
}

void KXGfxContextSetBlendMode(KXGfxContext *context, int32_t mode)
{
    if (Usable(context))
        context->state->blend_mode = mode;
}

void KXGfxContextSetFlatness(KXGfxContext *context, float flatness)
{
    if (Usable(context))
        context->state->flatness = flatness;
}

void KXGfxContextSetShouldAntialias(KXGfxContext *context, bool antialias)
{
    if (Usable(context))
        context->state->antialias = antialias;
}

void KXGfxContextSetFillRule(KXGfxContext *context, int32_t rule)
{
    // Stored as given. When clipping to a path, 1 means even-odd and any other value means
    // winding.
    if (Usable(context))
        context->state->fill_rule = rule;
}

void KXGfxContextSetFillOpacity(KXGfxContext *context, float opacity)
{
    if (Usable(context))
        context->state->fill_opacity = Clamp01(opacity);
}

void KXGfxContextSetFillRGBAColor(KXGfxContext *context, float red, float green, float blue, float alpha)
{
    SetColor(context, true, red, green, blue, alpha);
}

void KXGfxContextSetFillPattern(KXGfxContext *context, KXGfxImage *image, const KXGfxTransform &transform,
                                int32_t quality)
{
    SetPattern(context, true, image, transform, quality);
}

void KXGfxContextSetFillGradient(KXGfxContext *context, int32_t kind, const float *offsets, const uint32_t *colors,
                                 uint32_t count, bool mirror, bool wrap, uint32_t repeat,
                                 const KXGfxTransform &transform, int32_t quality)
{
    SetGradient(context, true, kind, offsets, colors, count, mirror, wrap, repeat, transform, quality);
}

void KXGfxContextSetFillPaintStyle(KXGfxContext *context, int32_t style)
{
    if (!Usable(context))
        return;
    // Choosing a style also drops the pattern and gradient, while the fill colour is kept.
    ReleasePaint(&context->state->fill_pattern, &context->state->fill_gradient);
    context->state->fill_paint_style = style;
}

void KXGfxContextSetStrokeOpacity(KXGfxContext *context, float opacity)
{
    if (Usable(context))
        context->state->stroke_opacity = Clamp01(opacity);
}

void KXGfxContextSetStrokeRGBAColor(KXGfxContext *context, float red, float green, float blue, float alpha)
{
    SetColor(context, false, red, green, blue, alpha);
}

void KXGfxContextSetStrokePattern(KXGfxContext *context, KXGfxImage *image, const KXGfxTransform &transform,
                                  int32_t quality)
{
    SetPattern(context, false, image, transform, quality);
}

void KXGfxContextSetStrokeGradient(KXGfxContext *context, int32_t kind, const float *offsets,
                                   const uint32_t *colors, uint32_t count, bool mirror, bool wrap, uint32_t repeat,
                                   const KXGfxTransform &transform, int32_t quality)
{
    SetGradient(context, false, kind, offsets, colors, count, mirror, wrap, repeat, transform, quality);
}

void KXGfxContextSetStrokePaintStyle(KXGfxContext *context, int32_t style)
{
    if (!Usable(context))
        return;
    // Same rule as for the fill style: the stroke colour survives, the pattern and gradient do
    // not.
    ReleasePaint(&context->state->stroke_pattern, &context->state->stroke_gradient);
    context->state->stroke_paint_style = style;
}

void KXGfxContextSetStrokeWidth(KXGfxContext *context, float width)
{
    // Kept exactly as passed, without the 0 to 1 limit that opacities get.
    if (Usable(context))
        context->state->stroke_width = width;
}

void KXGfxContextSetStrokeMiterLimit(KXGfxContext *context, float limit)
{
    if (Usable(context))
        context->state->stroke_miter_limit = limit;
}

void KXGfxContextSetStrokeJoinStyle(KXGfxContext *context, int32_t style)
{
    if (Usable(context))
        context->state->stroke_join = style;
}

void KXGfxContextSetStrokeCapStyle(KXGfxContext *context, int32_t style)
{
    if (Usable(context))
        context->state->stroke_cap = style;
}

void KXGfxContextSetStrokeDashes(KXGfxContext *context, float phase, const float *lengths, uint32_t count)
{
    if (!Usable(context))
        return;
    // The old dashes may be shared with a saved state, so this drops one reference rather than
    // editing them. Clearing the pointer covers both a count of 0, which removes dashing and
    // ignores the phase, and a failed creation.
    KXGfxDashesRelease(context->state->stroke_dashes);
    context->state->stroke_dashes = nullptr;
    if (count != 0)
        context->valid = KXGfxDashesCreate(phase, lengths, count, &context->state->stroke_dashes);
}

// ---- transforms ------------------------------------------------------------------

void KXGfxContextConcatTransform(KXGfxContext *context, const KXGfxTransform &transform)
{
    // The matrix belongs to the canvas, so the change lasts until the canvas restore that matches
    // the last save.
    if (Usable(context))
        KXGfxCanvasConcat(Canvas(context), transform);
}

void KXGfxContextTranslate(KXGfxContext *context, float dx, float dy)
{
    // This and the scale and rotation below leave the validity test to
    // KXGfxContextConcatTransform.
    KXGfxContextConcatTransform(context, KXGfxTransformMakeTranslation(dx, dy));
}

void KXGfxContextScale(KXGfxContext *context, float sx, float sy)
{
    KXGfxContextConcatTransform(context, KXGfxTransformMakeScale(sx, sy));
}

void KXGfxContextRotate(KXGfxContext *context, float degrees)
{
    KXGfxContextConcatTransform(context, KXGfxTransformMakeRotation(degrees));
}

void KXGfxContextResetTransform(KXGfxContext *context)
{
    if (Usable(context))
        KXGfxCanvasSetMatrix(Canvas(context), KXGfxTransformMakeIdentity());
}

void KXGfxContextSetTransform(KXGfxContext *context, const KXGfxTransform &transform)
{
    if (context != nullptr)
        KXGfxCanvasSetMatrix(Canvas(context), transform);
}

KXGfxTransform KXGfxContextGetTransform(const KXGfxContext *context)
{
    // Reads the top layer's matrix without any check, so the context must not be null.
    return KXGfxCanvasGetMatrix(Canvas(context));
}

void KXGfxContextGetDeviceScale(const KXGfxContext *context, double *sx, double *sy)
{
    KXGfxTransform t = KXGfxContextGetTransform(context);
    // Translation is ignored. Factors a 2 and d 3 without skew give 2 and 3; a mirrored a of -1,
    // or any rotation term, gives 1 and 1 for both axes.
    bool scalesOnly = t.b == 0 && t.c == 0 && t.a > 0 && t.d > 0;
    *sx = scalesOnly ? t.a : 1;
    *sy = scalesOnly ? t.d : 1;
}

// ---- clip --------------------------------------------------------------------------

void KXGfxContextClipToRect(KXGfxContext *context, float x, float y, float width, float height)
{
    ClipRect(context, x, y, width, height, false);
}

void KXGfxContextSetClipToRect(KXGfxContext *context, float x, float y, float width, float height)
{
    ClipRect(context, x, y, width, height, true);
}

void KXGfxContextClipToRegion(KXGfxContext *context, const KXGfxRegion *region)
{
    if (!Usable(context) || region == nullptr)
        return;
    KXGfxTransform m = KXGfxContextGetTransform(context);
    // The region is in user space. Under the identity that equals device space, so no mapped copy
    // is needed.
    if (KXGfxTransformIsIdentity(m)) {
        KXGfxCanvasClipRegion(Canvas(context), region, false);
        return;
    }
    KXGfxRegion *mapped;
    if (!KXGfxRegionTransform(region, m, &mapped))
        return;
    KXGfxCanvasClipRegion(Canvas(context), mapped, false);
    // The mapped region was made for this call alone and is destroyed once the clip has been
    // applied.
    KXGfxRegionDestroy(mapped);
}

void KXGfxContextClipToDeviceRegion(KXGfxContext *context, const KXGfxRegion *region)
{
    ClipDeviceRegion(context, region, false);
}

void KXGfxContextSetClipToDeviceRegion(KXGfxContext *context, const KXGfxRegion *region)
{
    ClipDeviceRegion(context, region, true);
}

void KXGfxContextClipToPath(KXGfxContext *context)
{
    // Without a current path the clip is left alone, not emptied.
    if (!Usable(context) || context->path == nullptr)
        return;
    KXGfxCanvas *canvas = Canvas(context);
    cairo_new_path(canvas->cr);
    KXGfxPathAppendToCairo(context->path, canvas->cr, true);
    KXGfxCanvasClipCurrentPath(canvas,
                               context->state->fill_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING,
                               context->state->antialias != 0, false);
    // Clipping consumes the current path. The pointer is cleared so that the next path starts
    // afresh and the release of the context does not drop it twice.
    KXGfxPathRelease(context->path);
    context->path = nullptr;
}

KXGfxRect KXGfxContextGetDeviceClipBounds(const KXGfxContext *context)
{
    KXGfxIntBounds b = KXGfxCanvasDeviceClipBounds(Canvas(context));
    // Edges become origin and size: left 10 and right 30 give x 10 and width 20.
    return {float(b.left), float(b.top), float(b.right - b.left), float(b.bottom - b.top)};
}

KXGfxRect KXGfxContextGetClipBounds(const KXGfxContext *context)
{
    KXGfxRect device = KXGfxContextGetDeviceClipBounds(context);
    KXGfxTransform m = KXGfxContextGetTransform(context);
    if (KXGfxTransformIsIdentity(m))
        return device;
    // A zero determinant, such as from an x scale of 0, has no inverse, so the answer is an empty
    // rectangle.
    if (m.a * m.d - m.b * m.c == 0.0f)
        return {0, 0, 0, 0};
    // Maps device pixels back to user units: under a scale of 2, a device clip of 100 by 50 at the
    // origin comes back as 50 by 25.
    return KXGfxTransformRect(device, KXGfxTransformInvert(m));
}
