// The drawing context: the one interface through which every object draws.
// Coordinates are in the caller's user space (16-bit integers); inks,
// opacity, colours, line and fill attributes apply to what follows until
// changed; layers and Save/Restore nest.
#ifndef KX_GRAPHICS_DRAW_CONTEXT_H
#define KX_GRAPHICS_DRAW_CONTEXT_H

#include "foundation/fnd_color.h"
#include "foundation/fnd_geometry.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"
#include "media/med_effects.h"

#include <cstdint>

struct KXGfxContext;
struct KXGfxRegion;
struct KXPattern;
struct KXGradientFill;
struct KXVectorPath;
struct KXWidgetInfo;
struct KXThemeElement;
class KXFont;

// The kinds of context (GetType).
enum : uint32_t {
    kKXDrawContextScreen = 0,
    kKXDrawContextSnapshot = 1,
    kKXDrawContextRecording = 2,
};

// Fill styles.
enum : uint16_t {
    kKXFillSolid = 0,
    kKXFillTiled = 1,
    kKXFillStippled = 2,
    kKXFillOpaqueStippled = 3,
};

// What DrawImage draws: flags bit 0 the transform applies, bit 1 the centre
// rectangle (a nine-part image) applies.
struct KXImageDescription {
    uint8_t flags;
    KXGfxTransform transform;
    KXGfxRect centre;
    uint32_t filter_quality;
    float x_scale, y_scale;  // image pixels per user unit; 0 means 1
    KXGfxImage *image;
    uint32_t compressed_kind;  // used only when printing
    uint32_t compressed_data;
    uint32_t compressed_length;
};

class KXDrawContext {
public:
    virtual ~KXDrawContext() {}

    virtual void BeginLayer(bool force) = 0;
    virtual bool BeginLayerWithEffects(const KXBitmapEffects &effects, const KXRectangle &rect) = 0;
    virtual void EndLayer() = 0;
    virtual uint32_t GetType() = 0;
    virtual bool ChangeOpaque(bool opaque) = 0;
    virtual void Prepare() = 0;
    virtual void Save() = 0;
    virtual void Restore() = 0;
    virtual void ClipToRect(const KXRectangle &rect) = 0;
    virtual void SetClip(const KXRectangle &rect) = 0;
    virtual KXRectangle GetClip() = 0;
    virtual void ClearClip() = 0;
    virtual void SetOrigin(int16_t x, int16_t y) = 0;
    virtual void ClearOrigin() = 0;
    virtual void SetQuality(uint8_t quality) = 0;
    virtual void SetFunction(uint8_t ink) = 0;
    virtual uint8_t GetFunction() = 0;
    virtual void SetOpacity(uint8_t opacity) = 0;
    virtual uint8_t GetOpacity() = 0;
    virtual void SetForeground(const KXColor &color) = 0;
    virtual void SetBackground(const KXColor &color) = 0;
    virtual void SetDashes(uint16_t offset, const uint8_t *lengths, uint16_t count) = 0;
    virtual void SetFillStyle(uint16_t style, KXPattern *pattern, int16_t x, int16_t y) = 0;
    virtual void GetFillStyle(uint16_t *style, KXPattern **pattern, int16_t *x, int16_t *y) = 0;
    virtual void SetLineAttributes(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) = 0;
    virtual void GetLineAttributes(uint16_t *width, uint16_t *style, uint16_t *cap, uint16_t *join) = 0;
    virtual void SetMiterLimit(double limit) = 0;
    virtual double GetMiterLimit() = 0;
    virtual void SetGradientFill(const KXGradientFill *gradient) = 0;
    virtual void DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) = 0;
    virtual void DrawLines(const KXPoint *points, uint16_t count, bool closed) = 0;
    virtual void DrawSegments(const int16_t *segments, uint16_t count) = 0;
    virtual void DrawText(float x, int16_t y, const char *text, uint16_t length, KXFont *font, bool fill_background,
                          bool unicode) = 0;
    virtual void DrawRect(const KXRectangle &rect, bool inside) = 0;
    virtual void FillRect(const KXRectangle &rect, bool inside) = 0;
    virtual void FillRects(const KXRectangle *rects, uint16_t count) = 0;
    virtual void FillPolygon(const KXPoint *points, uint16_t count) = 0;
    // Whether fills are aliased at one device pixel to a user unit with the
    // origin on a pixel corner, so that a shape's pixels follow from its
    // outline and other outlines covering the same pixels draw the same.
    virtual bool FillsWholePixels() { return false; }
    virtual void DrawRoundRect(const KXRectangle &rect, uint16_t corner, bool inside) = 0;
    virtual void FillRoundRect(const KXRectangle &rect, uint16_t corner, bool inside) = 0;
    virtual void DrawArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside) = 0;
    virtual void DrawSegment(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside) = 0;
    virtual void FillArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside) = 0;
    virtual void DrawPath(const KXVectorPath *path) = 0;
    virtual void FillPath(const KXVectorPath *path, bool even_odd) = 0;
    virtual void DrawPicture(const void *data, uint32_t length, bool copy, const KXRectangle &placement,
                             const KXRectangle &bounds) = 0;
    virtual void Reserved46(const uint32_t words[21]) = 0;
    virtual void DrawImage(const KXImageDescription &description, int16_t sx, int16_t sy, uint16_t width,
                           uint16_t height, int16_t dx, int16_t dy) = 0;
    virtual void MarkNamedPoint(const char *name, KXPoint point) = 0;
    virtual void ApplyWindowShape(const void *shape, uint32_t width, uint32_t height) = 0;
    virtual bool DrawTheme(uint32_t kind, const KXThemeElement *element) = 0;
    virtual bool LockGraphics(KXGfxContext **out) = 0;
    virtual void UnlockGraphics(KXGfxContext *context) = 0;
    virtual KXGfxRegion *GetClipRegion() = 0;
    virtual void SetClipRegion(KXGfxRegion *region) = 0;
    virtual uint32_t GetDepth() = 0;
    virtual const KXColor &GetBlack() = 0;
    virtual const KXColor &GetWhite() = 0;
    virtual const KXColor &GetGray() = 0;
    virtual const KXColor &GetBackgroundColor() = 0;
};

#endif
