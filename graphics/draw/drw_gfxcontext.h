// The screen drawing context: every operation goes at once to a context of
// the graphics library. Its own work is the ink-to-blend mapping, the
// half-pixel placement of strokes, the outlines of rounded rectangles, arcs
// and pie segments, bitmap effects as library layer effects, and the
// placement of images, nine-part images included.
#ifndef KX_GRAPHICS_DRAW_GFXCONTEXT_H
#define KX_GRAPHICS_DRAW_GFXCONTEXT_H

#include "graphics/draw/drw_context.h"
#include "graphics/library/gfx_context.h"

// The library blend number of an ink; any number outside 0..49 gives
// source over.
int32_t KXDrawContextMapInk(uint8_t ink);
// The library blend number of a bitmap effect's blend kind.
int32_t KXDrawContextMapEffectBlend(uint32_t kind);
// The library layer effects of an object's bitmap effects.
KXGfxLayerEffects KXDrawContextMapEffects(const KXBitmapEffects &effects);
// The rectangle as floats, inset by d on every side (sizes at least 0).
KXGfxRect KXRectInsetForStroke(const KXRectangle &rect, float d);
// Appends to the library's current path, in half-pixel integers.
void KXDrawContextBuildRoundRectPath(KXGfxContext *context, const KXGfxRect &rect, float radius);
void KXDrawContextAppendArcPiece(KXGfxContext *context, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                                 int32_t start, int32_t end, bool move);
void KXDrawContextBuildArcPath(KXGfxContext *context, const KXGfxRect &rect, uint16_t start, uint16_t sweep);
void KXDrawContextBuildSegmentPath(KXGfxContext *context, const KXGfxRect &rect, uint16_t start, uint16_t sweep);

class KXGfxDrawContext : public KXDrawContext {
public:
    explicit KXGfxDrawContext(KXGfxContext *context);
    // A context of its own on new pixels, or on the caller's pixels.
    KXGfxDrawContext(uint32_t width, uint32_t height, bool alpha);
    KXGfxDrawContext(uint32_t width, uint32_t height, uint32_t stride, void *pixels, bool alpha);
    ~KXGfxDrawContext() override;
    KXGfxDrawContext(const KXGfxDrawContext &) = delete;
    KXGfxDrawContext &operator=(const KXGfxDrawContext &) = delete;

    KXGfxContext *GetLibraryContext() const { return m_context; }

    void MarkFailed() override;
    void BeginLayer(bool force) override;
    bool BeginLayerWithEffects(const KXBitmapEffects &effects, const KXRectangle &rect) override;
    void EndLayer() override;
    uint32_t GetType() override;
    bool ChangeOpaque(bool opaque) override;
    void Prepare() override;
    void Save() override;
    void Restore() override;
    void ClipToRect(const KXRectangle &rect) override;
    void SetClip(const KXRectangle &rect) override;
    KXRectangle GetClip() override;
    void ClearClip() override;
    void SetOrigin(int16_t x, int16_t y) override;
    void ClearOrigin() override;
    void SetQuality(uint8_t quality) override;
    void SetFunction(uint8_t ink) override;
    uint8_t GetFunction() override;
    void SetOpacity(uint8_t opacity) override;
    uint8_t GetOpacity() override;
    void SetForeground(const KXColor &color) override;
    void SetBackground(const KXColor &color) override;
    void SetDashes(uint16_t offset, const uint8_t *lengths, uint16_t count) override;
    void SetFillStyle(uint16_t style, KXPattern *pattern, int16_t x, int16_t y) override;
    void GetFillStyle(uint16_t *style, KXPattern **pattern, int16_t *x, int16_t *y) override;
    void SetLineAttributes(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) override;
    void GetLineAttributes(uint16_t *width, uint16_t *style, uint16_t *cap, uint16_t *join) override;
    void SetMiterLimit(double limit) override;
    double GetMiterLimit() override;
    void SetGradientFill(const KXGradientFill *gradient) override;
    void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) override;
    void DrawLines(const KXPoint *points, uint16_t count, bool closed) override;
    void DrawSegments(const int16_t *segments, uint16_t count) override;
    void DrawText(float x, int16_t y, const char *text, uint16_t length, KXFont *font, bool fill_background,
                  bool unicode) override;
    void DrawRect(const KXRectangle &rect, bool inside) override;
    void FillRect(const KXRectangle &rect, bool inside) override;
    void FillRects(const KXRectangle *rects, uint16_t count) override;
    void FillPolygon(const KXPoint *points, uint16_t count) override;
    bool FillsWholePixels() override;
    void DrawRoundRect(const KXRectangle &rect, uint16_t corner, bool inside) override;
    void FillRoundRect(const KXRectangle &rect, uint16_t corner, bool inside) override;
    void DrawArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside) override;
    void DrawSegment(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside) override;
    void FillArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside) override;
    void DrawPath(const KXVectorPath *path) override;
    void FillPath(const KXVectorPath *path, bool even_odd) override;
    void DrawPicture(const void *data, uint32_t length, bool copy, const KXRectangle &placement,
                     const KXRectangle &bounds) override;
    void Reserved46(const uint32_t words[21]) override;
    void DrawImage(const KXImageDescription &description, int16_t sx, int16_t sy, uint16_t width, uint16_t height,
                   int16_t dx, int16_t dy) override;
    void MarkNamedPoint(const char *name, KXPoint point) override;
    void ApplyWindowShape(const void *shape, uint32_t width, uint32_t height) override;
    bool DrawTheme(uint32_t kind, const KXThemeElement *element) override;
    bool LockGraphics(KXGfxContext **out) override;
    void UnlockGraphics(KXGfxContext *context) override;
    KXGfxRegion *GetClipRegion() override;
    void SetClipRegion(KXGfxRegion *region) override;
    uint32_t GetDepth() override;
    const KXColor &GetBlack() override;
    const KXColor &GetWhite() override;
    const KXColor &GetGray() override;
    const KXColor &GetBackgroundColor() override;

private:
    void Init();
    // The inset of the stroking and the filling operations.
    float StrokeInset(bool inside) const;
    float FillInset(bool inside) const;

    KXGfxContext *m_context;
    KXColor m_background;
    uint8_t m_ink = 3;
    uint8_t m_opacity = 255;
    int16_t m_pattern_x = 0, m_pattern_y = 0;
    KXPattern *m_pattern = nullptr;
    uint16_t m_fill_style = 0;
    uint16_t m_line_width = 0, m_line_style = 0, m_cap = 1, m_join = 2;
    double m_miter_limit = 0;
    float m_dash_offset = 0;
    float *m_dashes = nullptr;
    uint32_t m_dash_count = 0;
    bool m_antialias_forced = false;
};

#endif
