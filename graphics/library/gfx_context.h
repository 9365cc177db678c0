// The graphics context: a canvas over pixels, a stack of drawing states, a
// stack of layers and an optional current path. The first failed operation
// disables the context for good; callers test validity once at the end.
#ifndef KX_GRAPHICS_LIBRARY_CONTEXT_H
#define KX_GRAPHICS_LIBRARY_CONTEXT_H

#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"
#include "graphics/library/gfx_path.h"
#include "graphics/library/gfx_region.h"

#include <cstdint>

// Only pointers to the canvas are used below, so users of this header need not include the canvas
// header.
struct KXGfxCanvas;

// ---- paint sub-objects (plain reference counts, created with 1) ------------

struct KXGfxPattern {
    // Holds a reference from creation until the last release of the pattern.
    KXGfxImage *image;
    KXGfxTransform transform;  // pattern space to user space
    int32_t quality;
    uint32_t references;
};

// Saved states may share one gradient, so its contents should not change after creation; the
// setters replace it instead.
struct KXGfxGradient {
    int32_t kind;
    uint32_t *colors;  // straight ARGB
    float *offsets;
    // Length of both colors and offsets, which pair up by index. It may be 0, and the arrays are
    // allocated even then.
    uint32_t count;
    uint8_t mirror;
    uint8_t wrap;
    uint32_t repeat;
    KXGfxTransform transform;  // gradient space to user space
    int32_t quality;
    uint32_t references;
};

// Shared between states like the paints. KXGfxContextSetStrokeDashes represents no dashing by a
// null pointer in the state, not by an object with a count of 0.
struct KXGfxDashes {
    float phase;
    float *lengths;
    uint32_t count;
    uint32_t references;
};

// The create functions here write *out only on success, and the caller then owns the single
// reference.
bool KXGfxPatternCreate(KXGfxImage *image, const KXGfxTransform &transform, int32_t quality, KXGfxPattern **out);
KXGfxPattern *KXGfxPatternRetain(KXGfxPattern *pattern);
void KXGfxPatternRelease(KXGfxPattern *pattern);
bool KXGfxGradientCreate(int32_t kind, const float *offsets, const uint32_t *colors, uint32_t count, bool mirror,
                         bool wrap, uint32_t repeat, const KXGfxTransform &transform, int32_t quality,
                         KXGfxGradient **out);
KXGfxGradient *KXGfxGradientRetain(KXGfxGradient *gradient);
void KXGfxGradientRelease(KXGfxGradient *gradient);
bool KXGfxDashesCreate(float phase, const float *lengths, uint32_t count, KXGfxDashes **out);
KXGfxDashes *KXGfxDashesRetain(KXGfxDashes *dashes);
void KXGfxDashesRelease(KXGfxDashes *dashes);

// ---- states and layers --------------------------------------------------------

struct KXGfxContextState {
    // Kept within 0 to 1 by its setter, as are the fill and stroke opacities.
    float opacity = 1;
    int32_t blend_mode = kKXGfxBlendModeSourceOver;
    float flatness = 0;
    uint8_t antialias = 0;
    uint32_t fill_color = 0xFF000000u;
    // Separate from the alpha inside fill_color. Creating a context does not alter these defaults,
    // so both paint opacities and the stroke width are 0 until set.
    float fill_opacity = 0;
    int32_t fill_rule = 0;  // 0 non-zero winding, 1 even-odd
    // Setting any paint for a side first releases both its pattern and its gradient, so at most
    // one of the two is non-null.
    KXGfxPattern *fill_pattern = nullptr;
    KXGfxGradient *fill_gradient = nullptr;
    int32_t fill_paint_style = 0;  // 0 plain, 1 stippled
    uint32_t stroke_color = 0xFF000000u;
    float stroke_opacity = 0;
    float stroke_width = 0;
    int32_t stroke_join = 0;  // 0 bevel, 1 round, 2 miter
    int32_t stroke_cap = 0;   // 0 butt, 1 round, 2 square
    float stroke_miter_limit = 0;
    KXGfxDashes *stroke_dashes = nullptr;
    KXGfxPattern *stroke_pattern = nullptr;
    KXGfxGradient *stroke_gradient = nullptr;
    int32_t stroke_paint_style = 0;
    // Restore looks at this mark on the state under the top one: when it is set there, the top
    // state is kept instead of popped.
    uint8_t layer_start = 0;
    // The next older state, or null at the bottom of the stack. The context owns the chain and
    // frees it from the top.
    KXGfxContextState *below = nullptr;
};

struct KXGfxShadowEffect {
    uint32_t color;
    int32_t blend;
    float size;
    float spread;
    float x_offset;
    float y_offset;
    uint8_t flags;
};

struct KXGfxGlowEffect {
    uint32_t color;
    int32_t blend;
    float size;
    float spread;
    uint8_t flags;
};

struct KXGfxLayerEffects {
    // One bit each, so that effects can be combined in presence: colour overlay with drop shadow
    // is 1 | 16 = 17.
    enum : uint8_t {
        kColorOverlay = 1 << 0,
        kInnerGlow = 1 << 1,
        kInnerShadow = 1 << 2,
        kOuterGlow = 1 << 3,
        kDropShadow = 1 << 4,
    };
    uint8_t presence;
    struct {
        uint32_t color;
        int32_t blend;
    } color_overlay;
    KXGfxGlowEffect inner_glow;      // flags bit 0: glow from the edge
    KXGfxShadowEffect inner_shadow;
    KXGfxGlowEffect outer_glow;
    KXGfxShadowEffect drop_shadow;   // flags bit 0: knock-out
};

// Creation clears this struct with memset, so it has to stay plain data; a member with a
// constructor or virtual functions would be overwritten.
struct KXGfxLayer {
    // Owned by the layer and released with it when the context goes away.
    KXGfxCanvas *canvas;
    int32_t nesting;
    int32_t origin_x;
    int32_t origin_y;
    uint8_t flags;  // bit 0: has effects
    KXGfxLayerEffects effects;
    KXGfxLayer *below;
};

// There are no initialisers here: KXGfxContextCreateWithSkBitmap fills in every field, and a new
// field must be set there too.
struct KXGfxContext {
    // Top of the state stack, non-null while the context lives because restore refuses to pop the
    // last one.
    KXGfxContextState *state;
    KXGfxLayer *layer;
    // Null when there is no current path; clipping to the path consumes it.
    KXGfxPath *path;
    // A consumed current path nobody else held, kept empty for the next
    // one so that its storage is reused.
    KXGfxPath *spare_path;
    // Starts at 1 and only falls to 0. The context must still be released after that.
    uint8_t valid;
    uint32_t references;
};

// ---- creation and lifetime --------------------------------------------------

bool KXGfxContextCreateWithSkBitmap(const KXGfxBitmap &bitmap, KXGfxContext **out);
bool KXGfxContextCreate(uint32_t width, uint32_t height, bool alpha, KXGfxContext **out);
bool KXGfxContextCreateWithPixels(uint32_t width, uint32_t height, uint32_t stride, void *pixels, bool alpha,
                                  KXGfxContext **out);
// The other creation functions that take pixels end here. On failure *out is left as it was.
bool KXGfxContextCreateWithRaster(const KXGfxRaster &raster, KXGfxContext **out);
KXGfxContext *KXGfxContextRetain(KXGfxContext *context);
void KXGfxContextRelease(KXGfxContext *context);
bool KXGfxContextIsValid(const KXGfxContext *context);

// ---- state stack and setters ------------------------------------------------

bool KXGfxContextStateCopy(const KXGfxContextState *state, KXGfxContextState **out);
// Releases one state with its paint and dash references, not the states below it.
void KXGfxContextStateRelease(KXGfxContextState *state);
void KXGfxContextSave(KXGfxContext *context);
// Each call must match an earlier save; one restore too many disables the context.
void KXGfxContextRestore(KXGfxContext *context);

void KXGfxContextSetOpacity(KXGfxContext *context, float opacity);
void KXGfxContextSetBlendMode(KXGfxContext *context, int32_t mode);
void KXGfxContextSetFlatness(KXGfxContext *context, float flatness);
void KXGfxContextSetShouldAntialias(KXGfxContext *context, bool antialias);
void KXGfxContextSetFillRule(KXGfxContext *context, int32_t rule);
void KXGfxContextSetFillOpacity(KXGfxContext *context, float opacity);
void KXGfxContextSetFillRGBAColor(KXGfxContext *context, float red, float green, float blue, float alpha);
// Replaces any fill gradient as well. An invalid image just leaves the fill without a pattern.
void KXGfxContextSetFillPattern(KXGfxContext *context, KXGfxImage *image, const KXGfxTransform &transform,
                                int32_t quality);
void KXGfxContextSetFillGradient(KXGfxContext *context, int32_t kind, const float *offsets, const uint32_t *colors,
                                 uint32_t count, bool mirror, bool wrap, uint32_t repeat,
                                 const KXGfxTransform &transform, int32_t quality);
void KXGfxContextSetFillPaintStyle(KXGfxContext *context, int32_t style);
void KXGfxContextSetStrokeOpacity(KXGfxContext *context, float opacity);
void KXGfxContextSetStrokeRGBAColor(KXGfxContext *context, float red, float green, float blue, float alpha);
void KXGfxContextSetStrokePattern(KXGfxContext *context, KXGfxImage *image, const KXGfxTransform &transform,
                                  int32_t quality);
void KXGfxContextSetStrokeGradient(KXGfxContext *context, int32_t kind, const float *offsets,
                                   const uint32_t *colors, uint32_t count, bool mirror, bool wrap, uint32_t repeat,
                                   const KXGfxTransform &transform, int32_t quality);
void KXGfxContextSetStrokePaintStyle(KXGfxContext *context, int32_t style);
void KXGfxContextSetStrokeWidth(KXGfxContext *context, float width);
void KXGfxContextSetStrokeMiterLimit(KXGfxContext *context, float limit);
void KXGfxContextSetStrokeJoinStyle(KXGfxContext *context, int32_t style);
void KXGfxContextSetStrokeCapStyle(KXGfxContext *context, int32_t style);
// The lengths are copied, and a count of 0 removes the dashes.
void KXGfxContextSetStrokeDashes(KXGfxContext *context, float phase, const float *lengths, uint32_t count);

// ---- transforms ----------------------------------------------------------------

void KXGfxContextConcatTransform(KXGfxContext *context, const KXGfxTransform &transform);
void KXGfxContextTranslate(KXGfxContext *context, float dx, float dy);
void KXGfxContextScale(KXGfxContext *context, float sx, float sy);
void KXGfxContextRotate(KXGfxContext *context, float degrees);
void KXGfxContextResetTransform(KXGfxContext *context);
void KXGfxContextSetTransform(KXGfxContext *context, const KXGfxTransform &transform);
KXGfxTransform KXGfxContextGetTransform(const KXGfxContext *context);
// The device pixels per unit along x and y when the transform only scales
// (by positive factors) and moves; 1 and 1 otherwise. A picture made at
// that size and drawn back scaled down stays sharp on the device.
void KXGfxContextGetDeviceScale(const KXGfxContext *context, double *sx, double *sy);

// ---- clip ------------------------------------------------------------------------

void KXGfxContextClipToRect(KXGfxContext *context, float x, float y, float width, float height);
// Replaces the clip in force, whereas KXGfxContextClipToRect can only narrow it.
void KXGfxContextSetClipToRect(KXGfxContext *context, float x, float y, float width, float height);
void KXGfxContextClipToRegion(KXGfxContext *context, const KXGfxRegion *region);
// Region coordinates are device pixels here, untouched by the transform, unlike in
// KXGfxContextClipToRegion.
void KXGfxContextClipToDeviceRegion(KXGfxContext *context, const KXGfxRegion *region);
void KXGfxContextSetClipToDeviceRegion(KXGfxContext *context, const KXGfxRegion *region);
void KXGfxContextClipToPath(KXGfxContext *context);
KXGfxRect KXGfxContextGetDeviceClipBounds(const KXGfxContext *context);
// In user units, found by inverting the transform; empty when it has no inverse. The context must
// not be null.
KXGfxRect KXGfxContextGetClipBounds(const KXGfxContext *context);

#endif
