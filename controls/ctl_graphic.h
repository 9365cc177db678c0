// The graphic control: rectangles, rounded rectangles, polygons, curves,
// ovals and arcs, regular polygons and lines, with label, dashes, arrows,
// markers and gradients. This file holds its data model, construction,
// copying, destruction and its stack-file record.
#ifndef KX_CONTROLS_GRAPHIC_H
#define KX_CONTROLS_GRAPHIC_H

#include "graphics/gfx_gradientfill.h"
#include "objects/obj_control.h"

#include <cstdint>
#include <string>
#include <vector>

class KXGraphicEditor;

// Styles (bits 0-2 of the flags word).
enum KXGraphicStyle : uint8_t {
    KXgraphicstylerectangle = 0,
    KXgraphicstyleroundrect = 1,
    KXgraphicstylepolygon = 2,
    KXgraphicstylecurve = 3,
    KXgraphicstyleoval = 4,
    KXgraphicstyleregular = 5,
    KXgraphicstyleline = 6,
};

// Graphic bits of the flags word.
enum : uint32_t {
    KXgraphicflagstylemask = 0x7,
    KXgraphicflagfilled = 0x40,
    KXgraphicflagcentered = 0x200,
    KXgraphicflagroundcaps = 0x4000,
    KXgraphicflagjoinmask = 0x18000,
    KXgraphicflagmarkers = 0x20000,
    KXgraphicflagmarkersfilled = 0x40000,
    KXgraphicflagdontresize = 0x80000,
    KXgraphicflagdashes = 0x100000,
    KXgraphicflagstartarrow = 0x200000,
    KXgraphicflagendarrow = 0x400000,
    KXgraphicflagshowname = 0x800000,
    KXgraphicflagantialiased = 0x1000000,
    KXgraphicflaglabel = 0x2000000,
    KXgraphicflagsquarecaps = 0x4000000,
    KXgraphicflagfillrulemask = 0x30000000,
    KXgraphicflagfillrulenone = 0x10000000,
    KXgraphicflagshowborder = 0x20,
};

// Parts of the graphic's extension block.
enum : uint32_t {
    KXgraphicextmiter = 1,
    KXgraphicextfill = 2,
    KXgraphicextstroke = 4,
    KXgraphicextmargins = 8,
};

// The x of a point that ends one polyline and starts the next.
const int16_t KXgraphicbreak = -32768;

class KXGraphic : public KXControl {
public:
    KXGraphic();
    KXGraphic(const KXGraphic &source);
    ~KXGraphic() override;

    uint32_t GetType() const override { return KXobjecttypegraphic; }
    const char *GetTypeName() const override { return "graphic"; }
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override;
    int Load(KXStream *stream, const char *version) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override;
    KXControl *Clone(bool attach, uint32_t mode, bool hidden) override;

    uint8_t GetStyle() const { return uint8_t(flags & KXgraphicflagstylemask); }
    // Whether the copy constructor could duplicate everything.
    bool IsComplete() const { return complete; }

    // ---- the shape under the pointer (controls/ctl_graphichit.cpp)
    // Whether the shape (not only its rectangle) meets the rectangle's
    // top-left point, so that a press on a transparent part falls through.
    bool HitTestRect(const KXRectangle &r) override;
    // The vertices of the regular polygon inscribed in the rectangle, the
    // first repeated at the end: polySides + 1 points.
    void ComputeRegularPoints(const KXRectangle &r, KXPoint *outline) const;
    // Presses of the browse and help tools: the mouse messages. The
    // editing handles, when shown, take a press on them first (after the
    // browse tool's mouseDown, unless a handler took it), and moves over
    // them and while one is dragged.
    bool MouseDown(uint16_t button) override;
    bool MouseUp(uint16_t button) override;
    bool MouseMove(int16_t x, int16_t y) override;
    // The control's effective rectangle, with the editing handles.
    KXRectangle GetEffectiveRect() override;
    // The selection handles, then the editor's handles.
    void DrawEditMarks(KXDrawContext *context) override;
    bool HasEditMarks() const override;

    // ---- drawing (controls/ctl_graphicdraw.cpp)
    // Fill, stroke, arrows, markers, label and border, in that order, with
    // the graphic's ink and opacity unless isolated (or a sprite).
    void Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite) override;
    // Fills the arrow head on the tip of a line coming from `from`: one
    // corner the arrow length beyond the tip, two behind it at 135 degrees.
    void DrawArrow(KXDrawContext *context, KXPoint from, KXPoint tip) const;
    // Strokes (fills) each polyline of a list with breaks.
    void StrokePolylines(KXDrawContext *context, const KXPoint *list, uint16_t count) const;
    void FillPolylines(KXDrawContext *context, const KXPoint *list, uint16_t count) const;
    // The label, or the name (native) when there is none.
    void GetLabelText(std::string &text, bool *utf16) const;

    // ---- the properties it answers itself (controls/ctl_graphicprops.cpp)
    // "label" and "unicodeLabel", and "text" and "unicodeText" which stand
    // for them: the label in either form; the effective label of a
    // graphic without one is its name. Then its shape: style, line size,
    // angles, points, markers, dashes, arrows, caps, joins, fill rule.
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // fillGradient and strokeGradient: the whole gradient as an array of
    // its keys, or one key.
    int GetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key, bool effective) override;
    int SetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key) override;
    // A gradient was made, changed or removed: it replaces the graphic's
    // own colour and pattern of its slot, and shows.
    void GradientChanged(bool fill);
    // The editing handles' mode (none, fill gradient, stroke gradient or
    // polygon); a new mode replaces the editor. A gradient mode without
    // that gradient leaves none. False when memory runs out.
    uint8_t GetEditMode() const;
    bool SetEditMode(uint8_t mode);

    // ---- points and rectangle (controls/ctl_graphicgeometry.cpp)
    // The points and the gradients follow the rectangle: a move moves
    // them, a new size scales them from a copy relative to the inner
    // rectangle, kept while the graphic is resized, so that a shape made
    // small and large again is the shape it was.
    void SetRect(const KXRectangle &rectangle) override;
    // Mirror that relative copy (made first when there is none) and the
    // gradients within the frame; the points show it at once, and the
    // next sizes scale the mirrored shape.
    void FlipHorizontal() override;
    void FlipVertical() override;
    // Sets one point (the editing handles): the relative copy is dropped;
    // unless final that is all, else a filled polygon is closed again, the
    // rectangle refitted and the graphic redrawn. False for an index
    // outside the points, or when memory ran out closing the polygon.
    bool MovePoint(uint16_t index, int16_t x, int16_t y, bool final);
    // The bounds of the points that are not breaks; false when there is
    // none.
    static bool GetPointsBounds(const KXPoint *list, uint16_t count, KXRectangle *bounds);
    // The rectangle that holds points of these bounds with room for the
    // stroke, the arrows and the markers, and its inverse: where the
    // points lie within a rectangle.
    KXRectangle ComputeOuterRect(const KXRectangle &bounds) const;
    KXRectangle ComputeInnerRect(const KXRectangle &outer) const;
    // A polygon, curve or line without dontResize takes the rectangle its
    // points need.
    void FitRectToPoints();
    // Closes every polyline of a polygon's list (the points or the marker
    // points) whose ends differ; false when memory runs out.
    bool ClosePolylines(KXPoint **list, uint16_t *count);
    void DropOutlineCache();
    void DropRelativePoints();
    // The outline of a rectangle, rounded rectangle, oval or regular
    // polygon drawn in the rectangle; false for the other styles.
    bool GetOutlinePoints(const KXRectangle &r, std::vector<KXPoint> &out) const;
    // Caps 1 butt, 2 round, 3 square; joins 0 round, 1 miter, 2 bevel;
    // fill rules 0 none, 1 nonzero, 2 evenodd.
    uint8_t GetCapStyle() const;
    void SetCapStyle(uint8_t cap);
    uint8_t GetJoinStyle() const;
    void SetJoinStyle(uint8_t join);
    uint8_t GetFillRule() const;
    void SetFillRule(uint8_t rule);

    // ---- fields, in their fixed order
    uint16_t lineSize;
    uint16_t angle;
    uint16_t startAngle;
    uint16_t arcAngle;
    uint16_t roundRadius;
    uint16_t arrowSize;
    uint16_t polySides;
    uint16_t dashCount;
    uint16_t outlineCount;
    uint16_t pointCount;
    uint16_t markerCount;
    uint16_t markerLineSize;
    uint8_t *dashes;
    KXPoint *outline;
    KXPoint *points;
    KXPoint *markerPoints;
    KXPoint *relativePoints;
    KXRectangle frame;
    char *label;
    uint16_t labelLength;
    KXGradientFill *fillGradient;
    KXGradientFill *strokeGradient;
    KXGraphicEditor *editor;
    float miterLimit;

private:
    // The regular polygon's vertices in the drawing rectangle, made when
    // missing; false when there are none to draw.
    bool EnsureOutlineCache(const KXRectangle &drawing);
    // The fill, the stroke (of a polygon, curve or line: with its arrow
    // heads) and the markers on a polygon's points.
    void DrawFill(KXDrawContext *context, const KXRectangle &drawing, bool regular);
    void DrawStroke(KXDrawContext *context, const KXRectangle &drawing, bool regular);
    void StrokeOpenShape(KXDrawContext *context, uint16_t line);
    // Markers that cannot meet the area are left out.
    void DrawMarkers(KXDrawContext *context, const KXRectangle &area);
    // The label lines centred (or aligned) in the drawing rectangle, each
    // embossed when the graphic is disabled, with a dotted frame when it
    // has the focus.
    void DrawLabel(KXDrawContext *context, const KXRectangle &drawing);
    // One line of the label at its baseline, with its underline and
    // strikeout.
    void DrawLabelLine(KXDrawContext *context, float x, int16_t y, int32_t width, const char *text,
                       uint16_t length, bool utf16, uint16_t style);
    // Makes the relative copy of the points and its frame, the inner
    // rectangle of the current rectangle; false when memory runs out.
    bool TakeRelativePoints();
    // The points from the relative copy, scaled from its frame to the
    // inner rectangle given.
    void PlaceRelativePoints(const KXRectangle &inner);
    // Mirrors the shape and its gradients across or down.
    void Flip(bool horizontal);
    // How far the stroke (or the arrows: *arrows) reaches out from the
    // points.
    int GetStrokeMargin(bool *arrows) const;
    uint32_t ExtensionParts() const;
    int SavePoints(KXStream *stream, const KXPoint *list, uint16_t count, bool offset);
    int LoadPoints(KXStream *stream, KXPoint **list, uint16_t *count);
    int LoadShape(KXStream *stream, const char *version);
    int LoadDashes(KXStream *stream);
    bool complete;
};

#endif
