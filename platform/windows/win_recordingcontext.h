// The recording drawing context a printer device hands out for one card.
// Every drawing call becomes a mark: a small record holding the geometry,
// the clip in force and shared style records; layers become group marks
// that nest. Once the card has drawn itself, the device renders the marks:
// each top-level mark is drawn by the renderer (a subclass) when it can,
// or else rasterised through the graphics library together with everything
// beneath it and laid on the page as a picture.
//
// Marks, style records and copied data live in an arena of 4 KB-granular
// blocks freed together with the context.
#ifndef KX_PLATFORM_WINDOWS_RECORDINGCONTEXT_H
#define KX_PLATFORM_WINDOWS_RECORDINGCONTEXT_H

#include "graphics/draw/drw_context.h"

#include <cstddef>
#include <cstdint>
#include <vector>

enum KXRecordedMarkKind : uint32_t {
    kKXMarkLine = 1,
    kKXMarkPolygon = 2,
    kKXMarkText = 3,
    kKXMarkRectangle = 4,
    kKXMarkRoundRectangle = 5,
    kKXMarkArc = 6,
    kKXMarkImage = 7,
    kKXMarkPicture = 8,
    kKXMarkTheme = 10,
    kKXMarkGroup = 11,
    kKXMarkNamedArea = 12,
    kKXMarkPath = 13,
};

struct KXRecordedStroke {
    uint16_t style;  // 0 solid, 1 dashed
    uint16_t width;
    uint16_t cap;   // 1 butt, 2 round, 3 square
    uint16_t join;  // 0 round, 1 miter, 2 bevel
    uint8_t *dashes;
    uint16_t dash_count;
    uint16_t dash_offset;
    double miter_limit;
};

// A fill or background record. Every record made stays reachable through
// `older` from the current one, so that the patterns they hold are released
// with the context.
struct KXRecordedFill {
    uint16_t style;
    KXColor color;
    KXPattern *pattern;  // retained
    int16_t origin_x, origin_y;
    const KXGradientFill *gradient;  // not retained
    KXRecordedFill *older;
};

struct KXRecordedGroup;

struct KXRecordedMark {
    uint32_t kind;
    KXRecordedMark *next;
    KXRecordedMark *previous;
    KXRectangle clip;
    KXRecordedStroke *stroke;
    KXRecordedFill *fill;
};

struct KXRecordedLine : KXRecordedMark {
    int16_t x1, y1, x2, y2;
};

struct KXRecordedPolygon : KXRecordedMark {
    KXPoint *points;
    uint16_t count;
    bool closed;
};

struct KXRecordedText : KXRecordedMark {
    KXRecordedFill *background;
    KXFont *font;
    float x;
    int16_t y;
    char *text;
    uint16_t length;
    bool unicode;
};

// Rectangles, rounded rectangles and arcs.
struct KXRecordedShape : KXRecordedMark {
    KXRectangle rect;
    uint16_t radius;
    uint16_t start, sweep;
    uint8_t flags;  // bit 0: an arc's segment
    uint16_t inset;
};

struct KXRecordedImage : KXRecordedMark {
    KXImageDescription description;  // its image retained
    int16_t sx, sy;
    uint16_t width, height;
    int16_t dx, dy;
    KXRecordedImage *next_image;
};

struct KXRecordedPicture : KXRecordedMark {
    const void *data;
    uint32_t length;
    KXRectangle placement;
    KXRectangle bounds;
};

struct KXRecordedGroup : KXRecordedMark {
    KXRecordedMark *first;
    KXRecordedMark *last;
    uint8_t opacity;
    uint8_t ink;
    KXBitmapEffects *effects;  // copied, or null
    KXRectangle layer_rect;
};

struct KXRecordedNamedArea : KXRecordedMark {
    char *name;
    KXRectangle rect;
};

struct KXRecordedPath : KXRecordedMark {
    uint8_t *commands;
    uint32_t command_count;  // the end command included
    int32_t *points;
    uint32_t point_count;
    bool even_odd;
};

class KXRecordingContext : public KXDrawContext {
public:
    explicit KXRecordingContext(const KXRectangle &bounds);
    ~KXRecordingContext() override;
    KXRecordingContext(const KXRecordingContext &) = delete;
    KXRecordingContext &operator=(const KXRecordingContext &) = delete;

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

    // The root group, which holds every top-level mark.
    KXRecordedGroup *GetRoot() const { return m_root; }
    // Renders the group's children in order: natively when CheckMark says
    // so, else through a raster group holding the mark and everything drawn
    // before it.
    void RenderMarks(KXRecordedGroup *group);
    // Replays one mark into another drawing context within the clip;
    // answers whether the stop mark was reached.
    static bool ReplayMark(KXDrawContext *target, KXRecordedMark *mark, KXRecordedMark *stop,
                           const KXRectangle &clip);
    // Gives the target a drawing mark's line attributes, fill and clip
    // (the mark's within the given one), as replaying it would before it
    // draws; false, with nothing set, when that clip is empty.
    static bool PrepareMark(KXDrawContext *target, const KXRecordedMark *mark, const KXRectangle &clip);

protected:
    // The renderer's hooks (KXPageRecordingContext for pages of a document),
    // called by RenderMarks for each child of the group it renders, in
    // drawing order; none may change the marks.
    // Whether the renderer draws the mark itself: true for every mark its
    // output can take as it is (a group included), false for one that
    // needs the pixels beneath it.
    virtual bool CheckMark(KXRecordedMark *mark) = 0;
    // Draws a mark CheckMark accepted onto the output, a group by rendering
    // its children (RenderMarks) within whatever the output makes of the
    // group's opacity, a drawing mark typically through ReplayMark.
    virtual void RenderMark(KXRecordedMark *mark) = 0;
    // Opens an off-screen raster over the bounds (card coordinates) and
    // hands out a library context whose user space is card coordinates (at
    // any resolution); false leaves the mark out, with no EndRasterGroup.
    virtual bool BeginRasterGroup(const KXRectangle &bounds, KXGfxContext **out) = 0;
    // Lays the raster on the output over the bounds it was opened with and
    // frees it.
    virtual void EndRasterGroup() = 0;

private:
    struct Level {
        uint32_t nested;  // layers that made no group of their own
        KXRecordedGroup *group;
    };

    // Memory for a mark or copied data: zeroed, 4-byte aligned; null when
    // memory runs out.
    void *Allocate(size_t size);
    template <typename T> T *NewMark(uint32_t kind);
    void *CopyBytes(const void *bytes, size_t size);
    // Appends the mark as the last child of the open group, or of the given one.
    void Append(KXRecordedMark *mark);
    static void Append(KXRecordedGroup *group, KXRecordedMark *mark);
    // The current records, made fresh (defaults) when missing or in use.
    KXRecordedStroke *WritableStroke();
    KXRecordedFill *WritableFill();
    KXRecordedFill *WritableBackground();
    KXRecordedFill *NewFillRecord(const KXColor &color, KXRecordedFill *older);
    // Attaches the current records to a stroked or filled mark.
    bool AttachStroke(KXRecordedMark *mark);
    bool AttachFill(KXRecordedMark *mark);
    KXRecordedShape *RecordShape(uint32_t kind, const KXRectangle &rect, bool stroked, bool inside);
    void RecordPath(const KXVectorPath *path, bool stroked, bool even_odd);
    // Opens a group mark under the open group.
    void PushGroup();

    uint8_t m_ink = 3;
    uint8_t m_opacity = 255;
    KXRectangle m_clip;
    KXRecordedStroke *m_stroke = nullptr;
    KXRecordedFill *m_fill = nullptr;
    KXRecordedFill *m_background = nullptr;
    KXRecordedImage *m_images = nullptr;
    bool m_stroke_in_use = false;
    bool m_fill_in_use = false;
    bool m_background_in_use = false;
    std::vector<Level> m_levels;
    std::vector<KXRectangle> m_clips;
    // The fonts of text marks, each retained once per mark.
    std::vector<KXFont *> m_fonts;
    KXRecordedGroup *m_root = nullptr;
    // Arena blocks; the last one is filled first.
    std::vector<uint8_t *> m_blocks;
    size_t m_block_free = 0;
    uint8_t *m_block_next = nullptr;
};

#endif
