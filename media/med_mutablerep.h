// The representation of an image being painted: a working bitmap of
// premultiplied pixels that the paint tools draw into, the rectangular
// selection with the pixels floating in it, the bitmap the last action
// started from (for undo), the snapshot a rubber-band shape is drawn over,
// and the stroke mask of the brush, eraser, spray and bucket tools.
#ifndef KX_MEDIA_MUTABLEREP_H
#define KX_MEDIA_MUTABLEREP_H

#include "foundation/fnd_geometry.h"
#include "media/med_bitmap.h"
#include "media/med_imagerep.h"

#include <cstddef>
#include <cstdint>

class KXImage;
class KXObject;
class KXDrawContext;

// State bits of the painting representation.
enum : uint32_t {
    KXpaintfloating = 0x2000,    // pixels float in the selection
    KXpaintdragging = 0x8000,    // the selection is being dragged
    KXpaintaction = 0x20000,     // a tool action is running
    KXpaintselected = 0x40000,   // a selection is active
    KXpaintmodified = 0x400000,  // the pixels changed since painting began
};

// Undo records of painting.
enum : uint32_t { KXundopaint = 8 };

class KXMutableImageRep : public KXImageRep {
public:
    // Takes the premultiplied working bitmap (owned from here on).
    KXMutableImageRep(KXImage *image, KXBitmap *working);
    ~KXMutableImageRep() override;

    uint32_t GetType() override { return KXimagerepmutable; }
    uint32_t GetCompression() override { return 0; }
    uint32_t GetFrameCount() override { return 1; }
    // Frame 0 only: a straight-alpha copy of the working bitmap.
    bool LockBitmapFrame(uint32_t index, float density, KXImageFrame **frame) override;
    void UnlockBitmapFrame(uint32_t index, KXImageFrame *frame) override;
    // Frame 0 only: an image over the working pixels themselves.
    bool LockImageFrame(uint32_t index, float density, KXGfxImageFrame *frame) override;
    void UnlockImageFrame(uint32_t index, KXGfxImageFrame *frame) override;
    bool GetGeometry(uint32_t *width, uint32_t *height) override;

    // The image's rectangle on the card moved.
    void SetOrigin(const KXRectangle &rectangle) { origin = rectangle; }

    // ---- the selection
    void SelectAll();
    // Clears the floating pixels, else the selected rectangle; nothing
    // without a selection.
    void Clear();
    // The pixels a copy takes: the floating ones, else the selected
    // rectangle, else the whole bitmap (a straight-alpha copy the caller
    // owns); false when memory runs out.
    bool CopySelectionBitmap(KXBitmap **copy);
    // Floats a copy of the straight-alpha bitmap in a selection centred on
    // the previous one (or on the image) under the select tool.
    bool PasteBitmap(const KXBitmap *bitmap);
    // Drops the floating pixels into the bitmap and ends the selection.
    void CommitSelection();
    bool HasSelection() const { return (state & KXpaintselected) != 0; }
    bool HasFloating() const { return floating != nullptr; }
    // The floating pixels and the selection outline over the image.
    void DrawSelection(KXDrawContext *context);
    // Mirrors or turns the selection (the whole image without one).
    void FlipSelection(bool horizontal);
    void RotateSelection(uint32_t degrees);

    // ---- undo
    // Swaps the working bitmap and the one before the last action.
    void Undo();
    void FreeUndo();
    // Empties the undo list and gives it one painting entry for the image,
    // the undo bitmap becoming a copy of the working one; nothing while a
    // script simulates the pointer.
    void RenewUndo();
    // Copies into the undo bitmap the tiles of the area that it does not
    // hold yet: called before the area of the working bitmap changes.
    void SaveForUndo(const KXRectangle &area);

    // ---- the pointer, in card coordinates
    bool MouseDown(uint16_t button);
    bool MouseMove(int16_t x, int16_t y);
    bool MouseUp();
    bool DoubleDown(uint16_t button);
    bool DoubleUp(uint16_t button);
    bool ActionRunning() const { return (state & KXpaintaction) != 0; }
    // Finishes the running action (or selection drag).
    void EndToolAction();

    KXBitmap *GetWorking() const { return working; }
    const KXRectangle &GetSelection() const { return selection; }
    uint32_t GetState() const { return state; }

private:
    // ---- tool steps (media/med_painttools.cpp)
    void BeginToolAction();
    KXRectangle ContinueToolAction();
    // A press while the polygon's action runs: a vertex, or the end.
    void PolygonPress(uint16_t button);
    void BeginRubberBand();
    // Restores the snapshot under the old and new shape; the damage.
    KXRectangle TrackRubberBand(bool constrained);
    void EndRubberBand();
    KXRectangle DrawLine(bool mirror);
    KXRectangle DrawBoxShape(uint16_t tool);
    KXRectangle DrawRegularPolygon();
    KXRectangle DrawPencil();
    KXRectangle StrokeShape();
    void BucketFill();
    // Strokes the segment of the curve; the damage.
    KXRectangle AddCurvePoint();
    // Fills (when filled) and strokes the path through the points.
    void FinishPointPath(bool closedFill);
    // Takes the brush, eraser or spray shape for the action.
    bool TakeToolShape(uint16_t tool);
    // A cleared stroke mask of the image's size (kept between actions);
    // false when memory runs out.
    bool ClearMask();
    // Paints or erases the coverage of the mask over the area.
    void ApplyMask(const KXRectangle &area, bool erase);
    // The brush's pattern over the area as a bitmap of the area's size
    // (none while the brush paints a colour); false when memory runs out.
    bool RenderPatternTile(const KXRectangle &area, KXBitmap **tile);
    // Select tool steps.
    void BeginSelect();
    KXRectangle ContinueSelect();
    void EndSelect();
    void BeginDragSelection();
    void LiftSelection(bool clearSource);
    void CompositeSelection();
    // Asks for the image's area (relative to the image) to be drawn again.
    void RedrawImageRect(const KXRectangle &area);
    // Starts the marching ants after the interval.
    void ScheduleAnts(uint32_t interval);
    // The pointer relative to the image.
    int16_t ImageX(int16_t x) const { return int16_t(x - origin.x); }
    int16_t ImageY(int16_t y) const { return int16_t(y - origin.y); }

    KXImage *image;
    KXRectangle origin;
    KXBitmap *working;
    KXBitmap *floating;
    KXBitmap *undo;
    uint8_t *undoSaved;  // per tile of kUndoTile pixels: copied into undo yet
    static constexpr uint32_t kUndoTile = 64;
    KXBitmap *snapshot;
    uint8_t *mask;  // width x height coverage bytes of the stroke or fill
    size_t maskBytes;
    KXRectangle maskDirty;  // where the mask may hold coverage
    KXRectangle selection;
    uint32_t state;
    int16_t pointerX, pointerY;    // card coordinates
    int16_t previousX, previousY;  // card coordinates
    int16_t startX, startY;        // rubber-band start, card coordinates
    KXRectangle shapeRect;         // previous rubber-band shape, image coordinates
    uint16_t actionTool;
    KXBitmap *lockedCopy;
    // The tool shape of the running stroke: coverage bytes and hot spot.
    uint8_t *shape;
    uint16_t shapeWidth, shapeHeight;
    int16_t shapeHotX, shapeHotY;
    // Vertices of the polygon and curve, in card coordinates.
    KXPoint *points;
    uint32_t pointCount;
};

// The image whose selection is active, the image the running action
// paints, the marching ants' phase (0 to 7), whether the action erases
// (it began with button 3), and the tool to go back to after a paste or
// select all (0 for none).
extern KXImage *KXpaintselectedimage;
extern KXImage *KXpaintactiveimage;
extern uint8_t KXpaintantsphase;
extern bool KXpainterase;
extern uint16_t KXpaintreturntool;

// Property codes of the brush, eraser and spray shape settings.
enum : uint32_t {
    KXpaintpropertybrush = 274,
    KXpaintpropertyeraser = 279,
    KXpaintpropertyspray = 292,
};

// The shape setting of that property changed (resolved, for an image id,
// from the object given, else through the main stacks): the tool's cursor
// is made again from the shape it paints with, an image's or one of the
// engine's own.
void KXPaintToolShapeChanged(uint32_t property, KXObject *from);
// The three tools' cursors from their shapes at start-up.
void KXPaintToolShapesInitialize();

#endif
