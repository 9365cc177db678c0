// How the graphics library turns a paint (colour, pattern, gradient,
// stipple, blend mode) and a shape into pixels: directly through Cairo when
// the blend has a Cairo operator that keeps outside the shape alone, and
// otherwise through a coverage mask, composited by Cairo or, for the
// engine's legacy blends, pixel by pixel. Internal to the graphics library.
#ifndef KX_GRAPHICS_LIBRARY_PAINT_H
#define KX_GRAPHICS_LIBRARY_PAINT_H

#include "graphics/library/gfx_canvas.h"
#include "graphics/library/gfx_context.h"

// Something drawn with the current source and operator of a Cairo context.
class KXGfxShape {
public:
    virtual ~KXGfxShape() = default;
    // Draws the shape with the context's source and operator.
    virtual void Draw(cairo_t *cr) const = 0;
    // Device bounds of what the shape may cover, before clipping.
    virtual KXGfxRect DeviceBounds(cairo_t *cr) const = 0;
    // Device bounds that surely hold the shape, found more cheaply than
    // DeviceBounds and perhaps looser.
    virtual KXGfxRect DeviceReach(cairo_t *cr) const { return DeviceBounds(cr); }
    // Narrows the context's clip to exactly the pixels Draw would cover,
    // for a shape whose coverage is all or nothing; false (nothing done)
    // for any other.
    virtual bool ClipToCoverage(cairo_t *) const { return false; }
    // Whether the pixels the shape covers may depend on where Cairo cuts
    // its path at a clip: the partly covered pixels of an antialiased
    // path, and the pixels of an edge that passes through pixel centres;
    // only upright rectangles on whole device pixels are safe.
    virtual bool CoverageDependsOnClip(cairo_t *) const { return false; }
    // The shape as at most `capacity` disjoint boxes of whole device
    // pixels, each covered wholly, when it is nothing else (the upright
    // rectangles of a bevel or a face, filled without antialiasing under a
    // transform that moves by whole pixels); false for any other shape.
    virtual bool WholePixelBoxes(cairo_t *, KXGfxIntBounds *, size_t, size_t *) const { return false; }
};

// A paint for one drawing call.
struct KXGfxPaint {
    uint32_t color = 0xFF000000u;  // straight ARGB; its alpha also scales a shader
    KXGfxPattern *pattern = nullptr;
    KXGfxGradient *gradient = nullptr;
    int32_t style = 0;  // 1: stippled coverage
    int32_t blend_mode = kKXGfxBlendModeSourceOver;
    // A surface pattern drawn as is (images); its alpha comes from `color`.
    cairo_pattern_t *image = nullptr;
};

// Fills a path with the rule, antialias flag as given.
class KXGfxFillShape : public KXGfxShape {
public:
    KXGfxFillShape(const KXGfxPath *path, int32_t rule, bool antialias)
        : m_path(path), m_rule(rule), m_antialias(antialias)
    {
    }
    void Draw(cairo_t *cr) const override;
    KXGfxRect DeviceBounds(cairo_t *cr) const override;
    KXGfxRect DeviceReach(cairo_t *cr) const override;
    bool ClipToCoverage(cairo_t *cr) const override;
    bool CoverageDependsOnClip(cairo_t *cr) const override;
    bool WholePixelBoxes(cairo_t *cr, KXGfxIntBounds *boxes, size_t capacity, size_t *count) const override;

private:
    const KXGfxPath *m_path;
    int32_t m_rule;
    bool m_antialias;
};

// Strokes a path with the stroke settings of a state.
class KXGfxStrokeShape : public KXGfxShape {
public:
    KXGfxStrokeShape(const KXGfxPath *path, const KXGfxContextState &state) : m_path(path), m_state(state) {}
    void Draw(cairo_t *cr) const override;
    KXGfxRect DeviceBounds(cairo_t *cr) const override;
    KXGfxRect DeviceReach(cairo_t *cr) const override;
    bool CoverageDependsOnClip(cairo_t *) const override { return true; }

private:
    void Prepare(cairo_t *cr) const;
    const KXGfxPath *m_path;
    const KXGfxContextState &m_state;
};

// An 8-bit coverage pattern (placed in user space by its own matrix),
// limited to a user-space rectangle.
class KXGfxMaskShape : public KXGfxShape {
public:
    KXGfxMaskShape(cairo_pattern_t *mask, const KXGfxRect &rect, bool antialias)
        : m_mask(mask), m_rect(rect), m_antialias(antialias)
    {
    }
    void Draw(cairo_t *cr) const override;
    KXGfxRect DeviceBounds(cairo_t *cr) const override;

private:
    cairo_pattern_t *m_mask;
    KXGfxRect m_rect;
    bool m_antialias;
};

// The paint of one side of the top state.
KXGfxPaint KXGfxContextSidePaint(const KXGfxContext *context, bool fill);
// Draws the shape with the paint into the context's current canvas; false
// when the paint cannot be set up.
bool KXGfxContextPaintShape(KXGfxContext *context, const KXGfxShape &shape, const KXGfxPaint &paint);
bool KXGfxDashesAreSound(const KXGfxDashes *dashes);
// The dash settings of a state applied to Cairo; false when they cannot be.
bool KXGfxDashesApply(const KXGfxDashes *dashes, cairo_t *cr);

#endif
