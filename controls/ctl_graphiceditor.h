// The editing handles a graphic shows while its editMode is not "none":
// one handle per point of a polygon, curve or line, or the origin,
// primary and secondary points of its fill or stroke gradient, each a
// small disc the pointer drags.
#ifndef KX_CONTROLS_GRAPHICEDITOR_H
#define KX_CONTROLS_GRAPHICEDITOR_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

class KXDrawContext;
class KXGraphic;
struct KXGradientFill;

// What an editor edits; editMode reads these as "fillgradient",
// "strokegradient" and "polygon".
enum : uint8_t {
    KXgraphiceditnone = 0,
    KXgraphiceditfillgradient = 1,
    KXgraphiceditstrokegradient = 2,
    KXgraphiceditpolygon = 3,
};

// One editor per kind of edit. Points are in card coordinates; the editor
// moves the graphic's points itself as a handle is dragged and has the
// graphic redrawn.
class KXGraphicEditor {
public:
    virtual ~KXGraphicEditor() = default;
    // True when a handle was grabbed.
    virtual bool MouseDown(int16_t x, int16_t y, uint16_t button) = 0;
    // True when a handle is dragged, or, with none dragged, when the point
    // lies on a handle.
    virtual bool MouseMove(int16_t x, int16_t y) = 0;
    // True when a drag ended.
    virtual bool MouseUp(int16_t x, int16_t y, uint16_t button) = 0;
    // Draws the handles over the graphic in the selection colour, at full
    // opacity and srcCopy, leaving the ink, opacity, paint and line
    // attributes changed and the quality aliased.
    virtual void DrawHandles(KXDrawContext *context) = 0;
    // The index of the handle under the point, or -1.
    virtual int HandleAt(int16_t x, int16_t y) = 0;
    // The bounds of every handle square (empty when there is none).
    virtual KXRectangle GetHandlesRect() = 0;
    // The bounds of the edited points themselves (none for the polygon
    // editor, whose points are the graphic's shape).
    virtual KXRectangle GetShapeRect() = 0;
    // What it edits (KXgraphicedit*).
    virtual uint8_t GetMode() const = 0;
};

// The square of the handle of a point: the handle size, centred on it.
KXRectangle KXGraphicHandleRect(const KXPoint &point);

// Moves the points of a graphic, one handle per point; a break point has
// none. Dragging the first point of a closed polyline drags its last point
// with it.
class KXPolygonEditor : public KXGraphicEditor {
public:
    explicit KXPolygonEditor(KXGraphic *graphic) : graphic(graphic) {}
    bool MouseDown(int16_t x, int16_t y, uint16_t button) override;
    bool MouseMove(int16_t x, int16_t y) override;
    bool MouseUp(int16_t x, int16_t y, uint16_t button) override;
    void DrawHandles(KXDrawContext *context) override;
    int HandleAt(int16_t x, int16_t y) override;
    KXRectangle GetHandlesRect() override;
    KXRectangle GetShapeRect() override;
    uint8_t GetMode() const override { return KXgraphiceditpolygon; }

private:
    KXGraphic *graphic;
    int32_t dragged = -1;
    int32_t partner = -1;
    int16_t dx = 0, dy = 0;
};

// Moves the three points of the graphic's fill or stroke gradient: the
// origin (handle 0) carries the whole gradient, the primary point (1)
// turns and scales the secondary axis with it, the secondary point (2)
// moves alone. The gradient is looked up on the graphic at each use, so
// that one removed or replaced meanwhile is never reached through a stale
// pointer.
class KXGradientEditor : public KXGraphicEditor {
public:
    KXGradientEditor(KXGraphic *graphic, uint8_t mode) : graphic(graphic), mode(mode) {}
    bool MouseDown(int16_t x, int16_t y, uint16_t button) override;
    bool MouseMove(int16_t x, int16_t y) override;
    bool MouseUp(int16_t x, int16_t y, uint16_t button) override;
    void DrawHandles(KXDrawContext *context) override;
    int HandleAt(int16_t x, int16_t y) override;
    KXRectangle GetHandlesRect() override;
    KXRectangle GetShapeRect() override;
    uint8_t GetMode() const override { return mode; }

private:
    KXGradientFill *Gradient() const;
    KXGraphic *graphic;
    uint8_t mode;
    int32_t dragged = -1;
    int16_t dx = 0, dy = 0;
    // The primary and secondary points when the primary's drag began.
    KXPoint startPrimary{0, 0};
    KXPoint startSecondary{0, 0};
};

#endif
