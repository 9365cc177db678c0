// The paint tools: each tool's begin, continue and end steps over the
// working bitmap of an image being painted. Shapes are drawn through the
// graphics library without antialiasing (paint pixels are hard-edged):
// outlines on the centres of the pixels they span, fills over the pixels
// themselves. The pencil, the brush, eraser and spray stamps and the
// bucket work on the pixels directly.
#include "media/med_mutablerep.h"

#include "commands/cmd_paintprops.h"
#include "foundation/fnd_geometry.h"
#include "graphics/library/gfx_context.h"
#include "graphics/draw/drw_pattern.h"
#include "graphics/library/gfx_contextpaint.h"
#include "media/med_floodfill.h"
#include "media/med_image.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_mainloop.h"
#include "platform/windows/win_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Shapes below this number are the engine's own.
const uint32_t kShapeImageBase = 136;
// Vertices a polygon or curve may have where the display sets no limit.
const uint32_t kPointsMost = 3500;

// Every tool step asks for the settings afresh, so a setting changed in the middle of a drag takes
// effect at the next step.
KXPaintToolSettings Settings()
{
    KXPaintToolSettings s;
    KXPaintToolSettingsGet(&s);
    return s;
}

// Divides the product of two bytes by 255, rounded to nearest, without a division. For 128 * 255 =
// 32640 the bias gives 32768, adding its own high byte 128 gives 32896, and the shift leaves 128.
uint32_t Div255(uint32_t v)
{
    v += 0x80;
    return (v + (v >> 8)) >> 8;
}

// Source over of a premultiplied colour at a coverage.
uint32_t PaintCoverage(uint32_t pixel, uint32_t color, uint32_t coverage)
{
    // The colour's own alpha scaled by the coverage decides how much of the old pixel survives.
    // Opaque black at coverage 128 over opaque white gives alpha 128 and leaves 127 in each colour
    // channel, while the alpha channel adds up to 128 + 127 = 255.
    uint32_t alpha = Div255((color >> 24) * coverage);
    if (alpha == 255)
        return color;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t s = Div255(((color >> shift) & 0xFF) * coverage);
        uint32_t d = Div255(((pixel >> shift) & 0xFF) * (255 - alpha));
        // With premultiplied input s is at most alpha and d at most 255 - alpha, so the sum fits a
        // byte. The clamp keeps a colour channel larger than its alpha from carrying into the next
        // channel.
        out |= std::min<uint32_t>(s + d, 255) << shift;
    }
    return out;
}

// Clearing at a coverage.
uint32_t EraseCoverage(uint32_t pixel, uint32_t coverage)
{
    if (coverage == 255)
        return 0;
    uint32_t out = 0;
    // Alpha is scaled together with the colour channels, which keeps the pixel premultiplied. At
    // coverage 128 a channel of 200 becomes 200 * 127 / 255, rounded to 100.
    for (int shift = 0; shift < 32; shift += 8)
        out |= Div255(((pixel >> shift) & 0xFF) * (255 - coverage)) << shift;
    return out;
}

// The engine's own shapes: the brush a disc 8 across, the eraser a square
// 16 across, the spray a scatter of single dots in 16 by 16.
bool BuiltInShape(uint16_t tool, uint8_t **bytes, uint16_t *width, uint16_t *height, int16_t *hotX, int16_t *hotY)
{
    uint16_t side = tool == KXtoolbrush ? 8 : 16;
    // The caller owns the array and frees it with delete[]. On failure the output arguments are
    // left as they were.
    uint8_t *made = new (std::nothrow) uint8_t[side * side]();
    if (made == nullptr)
        return false;
    for (uint16_t y = 0; y < side; y++) {
        for (uint16_t x = 0; x < side; x++) {
            bool on;
            if (tool == KXtoolbrush) {
                // Distances run from pixel centres to the middle of the square. With side 8 the
                // limit is 16: pixel (2, 0) lies at 1.5 and 3.5, sum of squares 14.5, and is on,
                // while (1, 0) gives 18.5 and is off.
                double dx = x + 0.5 - side / 2.0, dy = y + 0.5 - side / 2.0;
                on = dx * dx + dy * dy <= side * side / 4.0;
            } else if (tool == KXtooleraser) {
                on = true;
            } else {
                // The scatter is fixed, not random: row 0 has dots at x 0 and 11, row 1 at x 6 (42
                // + 13 = 55). No two dots touch along a side.
                on = ((x * 7 + y * 13) % 11) == 0;
            }
            made[y * side + x] = on ? 255 : 0;
        }
    }
    *bytes = made;
    *width = *height = side;
    *hotX = *hotY = int16_t(side / 2);
    return true;
}

// A context over the bitmap's pixels that draws hard edges.
KXGfxContext *PaintContext(KXBitmap *bitmap)
{
    // Null means that no context could be made, and the callers then skip their drawing. Otherwise
    // the caller must release the context.
    KXGfxContext *context = nullptr;
    if (!KXGfxContextCreateWithPixels(bitmap->width, bitmap->height, bitmap->stride, bitmap->pixels, true, &context))
        return nullptr;
    KXGfxContextSetShouldAntialias(context, false);
    return context;
}

// A paint: the pattern tiled from the bitmap's top-left corner when one is
// set, else the colour; erasing clears whatever it covers.
struct KXPaint {
    // Held by reference, so the colour named here must outlive the paint.
    const KXColor &color;
    KXPattern *pattern;
};

void SetPaint(KXGfxContext *context, bool fill, const KXPaint &paint, bool erase)
{
    // Erasing passes over the pattern and goes on to the plain colour below. The blend mode stays
    // set on the context, so a caller that paints twice with one context has to save and restore
    // around the first.
    if (erase) {
        // Transparent paint clears what it covers.
        KXGfxContextSetBlendMode(context, 0);
    } else if (paint.pattern != nullptr) {
        KXGfxImage *image = nullptr;
        KXGfxTransform placement;
        if (KXPatternLockImage(paint.pattern, KXGfxContextGetTransform(context), &image, &placement)) {
            uint32_t quality = 0;
            KXPatternGetResizeQuality(paint.pattern, &quality);
            if (fill)
                KXGfxContextSetFillPattern(context, image, placement, int32_t(quality));
            else
                KXGfxContextSetStrokePattern(context, image, placement, int32_t(quality));
            KXPatternUnlockImage(paint.pattern, image);
            return;
        }
    }
    // Reached for a plain colour, while erasing, and also when the pattern's image can't be
    // locked, so a pattern that fails still paints in solid colour. The components are 16 bits
    // wide, so 65535 maps to 1.0.
    const KXColor &color = paint.color;
    float r = color.red / 65535.0f, g = color.green / 65535.0f, b = color.blue / 65535.0f;
    if (fill)
        KXGfxContextSetFillRGBAColor(context, r, g, b, 1.0f);
    else
        KXGfxContextSetStrokeRGBAColor(context, r, g, b, 1.0f);
}

void SetStroke(KXGfxContext *context, const KXPaintToolSettings &s)
{
    if (s.dashCount != 0) {
        float lengths[64];
        // Dash lengths past the 64th are dropped, which keeps the copy inside the local array.
        uint32_t n = std::min<uint32_t>(s.dashCount, 64);
        for (uint32_t i = 0; i < n; i++)
            lengths[i] = s.dashes[i];
        KXGfxContextSetStrokeDashes(context, 0.0f, lengths, n);
    }
    if (s.roundEnds) {
        KXGfxContextSetStrokeCapStyle(context, 1);
        KXGfxContextSetStrokeJoinStyle(context, 1);
    } else {
        KXGfxContextSetStrokeCapStyle(context, 2);
        KXGfxContextSetStrokeJoinStyle(context, 2);
        KXGfxContextSetStrokeMiterLimit(context, 1.0f);
    }
    // A line size of 0 still strokes one pixel wide. This matters for lines, curves and polygons;
    // the box shapes and the regular polygon leave out their outline at 0 before they get here.
    KXGfxContextSetStrokeWidth(context, s.lineSize == 0 ? 1.0f : float(s.lineSize));
}

// The fill paint: the brush's pattern or colour.
KXPaint FillPaint(const KXPaintToolSettings &s)
{
    return KXPaint{KXbrushcolor, s.brushPattern};
}

// The stroke paint: the brush's while Alt is held, else the pen's.
KXPaint StrokePaint(const KXPaintToolSettings &s)
{
    if ((KXmodifiers & KXkeymodifieroption) != 0)
        return FillPaint(s);
    return KXPaint{KXpencolor, s.penPattern};
}

// The points of Bresenham's line from (x0, y0) to (x1, y1), both ends
// included, walked from the left end (a vertical line from (x0, y0)).
template <typename Visit> void WalkLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit visit)
{
    // Going from left to right whichever way the pointer moved makes a line cover the same pixels
    // in both directions. It also means that x only ever steps by +1 below.
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int32_t dx = x1 - x0, dy = std::abs(y1 - y0);
    int32_t sy = y1 < y0 ? -1 : 1;
    bool xLong = dx >= dy;
    int32_t longSpan = xLong ? dx : dy, shortSpan = xLong ? dy : dx;
    // The error's sign tells when the short axis is due a step. From (0, 0) to (4, 2) it starts at
    // 0 and alternates between 0 and 4, which visits (0,0), (1,0), (2,1), (3,1) and (4,2).
    int32_t error = 2 * shortSpan - longSpan;
    int32_t x = x0, y = y0;
    // The bound is inclusive, so a line whose two ends coincide still visits its one pixel. The
    // first stamp or dot of a press depends on that.
    for (int32_t i = 0; i <= longSpan; i++) {
        visit(x, y);
        if (error > 0) {
            if (xLong)
                y += sy;
            else
                x += 1;
            error += 2 * shortSpan - 2 * longSpan;
        } else {
            error += 2 * shortSpan;
        }
        if (xLong)
            x += 1;
        else
            y += sy;
    }
}

// The rectangle of pixels between two corners given in either order. Both ends count, hence the +
// 1: from 3 to 7 is 5 pixels wide.
KXRectangle SpanRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    return KXRectangle{int16_t(std::min(x0, x1)), int16_t(std::min(y0, y1)), uint16_t(std::abs(x1 - x0) + 1),
                       uint16_t(std::abs(y1 - y0) + 1)};
}

// Moves each side outwards: x 10 and width 5 grown by 2 become x 8 and width 9. The result isn't
// clipped and may start below zero.
KXRectangle Grow(const KXRectangle &r, int32_t by)
{
    return KXRectangle{int16_t(r.x - by), int16_t(r.y - by), uint16_t(r.width + 2 * by),
                       uint16_t(r.height + 2 * by)};
}

// Snaps an angle to the nearest multiple of a full turn / slices.
double SnapAngle(double angle, uint16_t slices)
{
    // Adding half a step before the floor rounds to the nearest multiple. With 8 slices the step
    // is 45 degrees, and 50 degrees gives (50 + 22.5) / 45 = 1.6, so 45. The max keeps zero slices
    // from dividing by zero.
    double step = 2 * M_PI / std::max<uint16_t>(slices, 1);
    return std::floor((angle + step / 2) / step) * step;
}

// A run of full pixels on one row of a tool shape.
struct KXShapeRun {
    int32_t row;
    int32_t start;
    int32_t length;
};

// The runs of full pixels of a shape; false when it has partly covered
// pixels (which are stamped one by one).
bool ShapeRuns(const uint8_t *shape, uint16_t width, uint16_t height, std::vector<KXShapeRun> *runs)
{
    for (int32_t y = 0; y < height; y++) {
        const uint8_t *row = shape + size_t(y) * width;
        int32_t x = 0;
        while (x < width) {
            // On this return the runs found so far stay in the list, so the caller must go by the
            // result and not by whether the list is empty.
            if (row[x] != 0 && row[x] != 255)
                return false;
            if (row[x] == 0) {
                x++;
                continue;
            }
            int32_t start = x;
            // Stops at the first pixel that isn't full, and the outer loop then judges that one. A
            // row of 0, 255, 255, 0 yields one run with start 1 and length 2.
            while (x < width && row[x] == 255)
                x++;
            runs->push_back(KXShapeRun{y, start, x - start});
        }
    }
    return true;
}

}  // namespace

// ---- the action's steps ------------------------------------------------------------

void KXMutableImageRep::BeginToolAction()
{
    // Starts an action at the pointer. With the previous position set to the pointer, the first
    // step of the brush and pencil tools covers a single point instead of joining up with an
    // earlier stroke.
    KXpaintactiveimage = image;
    previousX = pointerX;
    previousY = pointerY;
    // Starting the select tool here first ends and commits a selection still held in another
    // image.
    if (actionTool == KXtoolselect && KXpaintselectedimage != nullptr && KXpaintselectedimage != image) {
        KXpaintselectedimage->EndToolAction();
        KXpaintselectedimage->CommitSelection();
    }
    state |= KXpaintmodified;
    // Comes before the tools draw, since each of them hands the area it is about to change to
    // SaveForUndo.
    RenewUndo();
    switch (actionTool) {
    case KXtoolbrush:
    case KXtooleraser:
    case KXtoolspray: {
        // The mask gathers coverage over the whole drag, so it has to start out clear. If it or
        // the shape can't be had, the action flag stays unset and EndToolAction finds nothing to
        // finish.
        if (!ClearMask() || !TakeToolShape(actionTool))
            return;
        state |= KXpaintaction;
        KXRectangle damage = StrokeShape();
        if (damage.width != 0)
            RedrawImageRect(damage);
        break;
    }
    case KXtoolbucket:
        // The bucket does its whole work on the press and never sets the action flag, so there is
        // nothing to continue or end. A press outside the image area fills nothing.
        if (KXRectangleContainsPoint(origin, pointerX, pointerY)) {
            BucketFill();
            image->Redraw(image->rect);
        }
        break;
    case KXtoolcurve:
        delete[] points;
        points = new (std::nothrow) KXPoint[kPointsMost];
        pointCount = 0;
        // Without the list of points no action is started, and AddCurvePoint then draws nothing.
        if (points == nullptr)
            return;
        points[pointCount++] = KXPoint{pointerX, pointerY};
        state |= KXpaintaction;
        break;
    case KXtoolline:
        BeginRubberBand();
        RedrawImageRect(DrawLine(true));
        break;
    case KXtoolpolygon:
        BeginRubberBand();
        RedrawImageRect(DrawLine(true));
        delete[] points;
        points = new (std::nothrow) KXPoint[kPointsMost];
        pointCount = 0;
        // The first vertex is read only after the rubber band has snapped the pointer to the grid,
        // so it matches the start of the side on screen. Running out of memory is tolerated here,
        // as the later steps check the list for null.
        if (points != nullptr)
            points[pointCount++] = KXPoint{pointerX, pointerY};
        break;
    case KXtooloval:
    case KXtoolrectangle:
    case KXtoolroundrectangle:
        BeginRubberBand();
        RedrawImageRect(DrawBoxShape(actionTool));
        break;
    case KXtoolregularpolygon:
        BeginRubberBand();
        RedrawImageRect(DrawRegularPolygon());
        break;
    case KXtoolpencil:
        state |= KXpaintaction;
        RedrawImageRect(DrawPencil());
        break;
    case KXtoolselect:
        BeginSelect();
        break;
    default:
        break;
    }
}

KXRectangle KXMutableImageRep::ContinueToolAction()
{
    // Returns the changed area in working bitmap coordinates and leaves the redrawing to the
    // caller, unlike BeginToolAction. While the dragging flag is set, the move goes to the
    // selection whichever tool is active.
    if (actionTool == KXtoolselect || (state & KXpaintdragging) != 0)
        return ContinueSelect();
    KXRectangle damage{0, 0, 0, 0};
    switch (actionTool) {
    case KXtoolbrush:
    case KXtooleraser:
    case KXtoolspray:
        damage = StrokeShape();
        // StrokeShape and DrawPencil leave the previous position alone, so it is moved on here for
        // the next segment to begin where this one ended. AddCurvePoint does this itself, and the
        // rubber band tools measure from the start point instead.
        previousX = pointerX;
        previousY = pointerY;
        break;
    case KXtoolcurve:
        damage = AddCurvePoint();
        break;
    case KXtoolline:
        damage = DrawLine(true);
        break;
    case KXtoolpolygon:
        // Not mirrored, so that the side begins at the vertex placed last even when KXcentered is
        // set.
        damage = DrawLine(false);
        break;
    case KXtooloval:
    case KXtoolrectangle:
    case KXtoolroundrectangle:
        damage = DrawBoxShape(actionTool);
        break;
    case KXtoolregularpolygon:
        damage = DrawRegularPolygon();
        break;
    case KXtoolpencil:
        damage = DrawPencil();
        previousX = pointerX;
        previousY = pointerY;
        break;
    default:
        break;
    }
    return damage;
}

void KXMutableImageRep::EndToolAction()
{
    // With no action or drag under way this does nothing, so a call after a bucket fill or a press
    // that failed to start is harmless.
    if ((state & (KXpaintaction | KXpaintdragging)) == 0)
        return;
    switch (actionTool) {
    case KXtoolselect:
        EndSelect();
        break;
    case KXtoolline:
        if (!KXpainterase)
            DrawLine(true);
        // The band ends after the last drawing, because that drawing still restores the previous
        // step from the snapshot.
        EndRubberBand();
        break;
    case KXtooloval:
    case KXtoolrectangle:
    case KXtoolroundrectangle:
        DrawBoxShape(actionTool);
        EndRubberBand();
        break;
    case KXtoolregularpolygon:
        DrawRegularPolygon();
        EndRubberBand();
        break;
    case KXtoolpolygon:
        EndRubberBand();
        if (KXdisplay != nullptr)
            KXdisplay->UngrabPointer();
        FinishPointPath(true);
        break;
    case KXtoolcurve:
        FinishPointPath(true);
        break;
    default:
        break;
    }
    if ((state & KXpaintdragging) != 0 && actionTool != KXtoolselect)
        state &= ~KXpaintdragging;
    // The tool shape lives for one action; the next press takes it again and so picks up a changed
    // setting.
    delete[] shape;
    shape = nullptr;
    // The image stays the one being painted until the tool changes.
    state &= ~KXpaintaction;
    // The final drawing steps above drop the areas they return, so the whole image is redrawn.
    image->Redraw(image->rect);
}

void KXMutableImageRep::PolygonPress(uint16_t button)
{
    // Takes a press while a polygon is being drawn: it either ends the polygon or adds a vertex.
    // Only a press on exactly the first vertex's position counts as closing it.
    bool onFirst = points != nullptr && pointCount > 0 && points[0].x == pointerX && points[0].y == pointerY;
    // While painting, button 3 is the other button; while erasing, it is any button but 3. Such a
    // press ends the polygon without adding a vertex.
    bool otherButton = (button == 3) != KXpainterase;
    if (onFirst || otherButton) {
        // Repeating the first vertex closes an unfilled polygon, whose outline FinishPointPath
        // strokes as an open polyline. Room for it is certain, since ordinary vertices stop one
        // short of the capacity.
        if (onFirst && points != nullptr && pointCount < kPointsMost)
            points[pointCount++] = points[0];
        EndToolAction();
        // Reset only after EndToolAction, whose final drawing still has to know whether it erases.
        KXpainterase = false;
        return;
    }
    // The display's limit can only lower the capacity, because the array was allocated with
    // kPointsMost entries.
    uint32_t capacity = KXdisplay != nullptr && KXdisplay->GetMaxPoints() > 1 ? KXdisplay->GetMaxPoints() : kPointsMost;
    capacity = std::min(capacity, kPointsMost);
    if (points == nullptr || pointCount >= capacity - 1)
        return;
    points[pointCount++] = KXPoint{pointerX, pointerY};
    // The new snapshot contains the side just drawn, which makes that side lasting: later moves
    // restore to this picture and redraw only the next side.
    KXBitmapDestroy(snapshot);
    if (!KXBitmapCopy(working, &snapshot))
        snapshot = nullptr;
    // The next side starts at this vertex, and the span covered so far shrinks back to its single
    // pixel.
    previousX = startX = pointerX;
    previousY = startY = pointerY;
    shapeRect = KXRectangle{ImageX(pointerX), ImageY(pointerY), 1, 1};
}

// ---- the rubber band -------------------------------------------------------------

void KXMutableImageRep::BeginRubberBand()
{
    state |= KXpaintaction;
    KXGridSnap(pointerX);
    KXGridSnap(pointerY);
    startX = previousX = pointerX;
    startY = previousY = pointerY;
    // Holds the span the last step covered, in bitmap coordinates. Starting with the pixel under
    // the pointer gives the first step's union a valid rectangle.
    shapeRect = KXRectangle{ImageX(startX), ImageY(startY), 1, 1};
    // Taken for scripted drags too: each step draws over what the shape
    // covered before, never over its earlier steps.
    KXBitmapDestroy(snapshot);
    if (!KXBitmapCopy(working, &snapshot))
        snapshot = nullptr;
}

KXRectangle KXMutableImageRep::TrackRubberBand(bool constrained)
{
    // Common to the line and box tools: adjusts the pointer, works out the span, saves it for undo
    // and wipes the previous step from the bitmap. It leaves the new span in shapeRect and returns
    // the area to redraw, which may reach outside the bitmap.
    KXGridSnap(pointerX);
    KXGridSnap(pointerY);
    KXPaintToolSettings s = Settings();
    int32_t px = pointerX, py = pointerY;
    int32_t sx = startX, sy = startY;
    if ((KXmodifiers & KXkeymodifiershift) != 0) {
        if (constrained) {
            // Keeps the drag's length and turns it to the nearest slice. With 8 slices a drag of
            // (100, 10) has length 100.5 and an angle near 6 degrees, so it becomes (100, 0) after
            // truncation.
            double dx = px - sx, dy = py - sy;
            double length = std::sqrt(dx * dx + dy * dy);
            double angle = SnapAngle(std::atan2(dy, dx), s.slices);
            px = sx + int32_t(length * std::cos(angle));
            py = sy + int32_t(length * std::sin(angle));
        } else {
            // The shorter side is used for both axes while each keeps its direction: a drag of
            // (30, -20) becomes (20, -20).
            int32_t side = std::min(std::abs(px - sx), std::abs(py - sy));
            px = sx + (px < sx ? -side : side);
            py = sy + (py < sy ? -side : side);
        }
        // Written back because DrawLine and PolygonPress read the end point from the pointer
        // fields.
        pointerX = int16_t(px);
        pointerY = int16_t(py);
    }
    if (KXcentered != 0) {
        // The start becomes the centre and the far corner mirrors the pointer: start 50 and
        // pointer 60 put it at 40, a span of 21 pixels.
        sx = 2 * sx - px;
        sy = 2 * sy - py;
    }
    KXRectangle shapeNow = SpanRect(sx - origin.x, sy - origin.y, px - origin.x, py - origin.y);
    // Covers both the old span, which must be wiped, and the new one. The margin leaves room for
    // the pen's half that falls outside the outline: a line size of 5 grows it by 3.
    KXRectangle area = Grow(KXRectangleUnion(shapeNow, shapeRect), s.lineSize / 2 + 1);
    area.width = uint16_t(area.width + 1);
    area.height = uint16_t(area.height + 1);
    KXRectangle inside =
        KXRectangleIntersect(area, KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)});
    // The shape is drawn inside the area.
    SaveForUndo(inside);
    // Restores what was there before the previous step, after the undo copy has been asked for. If
    // the snapshot could not be made, this is skipped and successive steps remain on top of each
    // other.
    if (snapshot != nullptr && inside.width != 0 && inside.height != 0)
        KXBitmapBlit(snapshot, working, inside.x, inside.y, inside.x, inside.y, inside.width, inside.height);
    shapeRect = shapeNow;
    return area;
}

void KXMutableImageRep::EndRubberBand()
{
    KXBitmapDestroy(snapshot);
    // Null marks that there is nothing to restore.
    snapshot = nullptr;
}

// ---- shapes ------------------------------------------------------------------------

KXRectangle KXMutableImageRep::DrawLine(bool mirror)
{
    // Must come first, since it may move the pointer to the grid or to a snapped angle, and the
    // end point below is read from there.
    KXRectangle damage = TrackRubberBand(true);
    KXPaintToolSettings s = Settings();
    int32_t fromX = startX, fromY = startY;
    // The same mirrored point that TrackRubberBand counted into the saved area, so the longer line
    // stays within it.
    if (mirror && KXcentered != 0) {
        fromX = 2 * startX - pointerX;
        fromY = 2 * startY - pointerY;
    }
    KXGfxContext *context = PaintContext(working);
    if (context == nullptr)
        return damage;
    SetPaint(context, false, StrokePaint(s), KXpainterase);
    SetStroke(context, s);
    KXGfxContextBeginPath(context);
    // The half pixel moves the point onto the pixel's centre: position 10 with an origin of 4 is
    // pixel 6, drawn at 6.5.
    KXGfxContextMoveTo(context, float(fromX - origin.x) + 0.5f, float(fromY - origin.y) + 0.5f);
    KXGfxContextLineTo(context, float(pointerX - origin.x) + 0.5f, float(pointerY - origin.y) + 0.5f);
    KXGfxContextStroke(context);
    KXGfxContextRelease(context);
    // Painting and erasing can both change how much of the bitmap is transparent, so this follows
    // once the context is released.
    KXBitmapCheckTransparency(working);
    return damage;
}

KXRectangle KXMutableImageRep::DrawBoxShape(uint16_t tool)
{
    // Passing false makes Shift force equal sides instead of snapping the angle. The span it
    // leaves in shapeRect already has the origin taken off, so the drawing below uses it directly.
    KXRectangle damage = TrackRubberBand(false);
    KXPaintToolSettings s = Settings();
    KXRectangle r = shapeRect;
    KXGfxContext *context = PaintContext(working);
    if (context == nullptr)
        return damage;
    // Fills cover the pixels of the rectangle, outlines run through the
    // centres of its border pixels.
    auto addShape = [&](float inset) {
        // For x 10 and width 5 a fill with inset 0 spans 10 to 15, and an outline with inset 0.5
        // runs from 10.5 to 14.5, through the centres of pixels 10 and 14.
        float x = r.x + inset, y = r.y + inset;
        float w = float(r.width) - 2 * inset, h = float(r.height) - 2 * inset;
        if (tool == KXtoolrectangle) {
            KXGfxContextAddRectangle(context, x, y, w, h);
        } else if (tool == KXtoolroundrectangle) {
            KXGfxContextAddRoundedRectangle(context, x, y, w, h, s.roundRadius, s.roundRadius);
        } else if (s.arcAngle != 0 && s.arcAngle % 360 == 0) {
            KXGfxContextAddEllipse(context, x, y, w, h);
        } else {
            // The angles are mirrored about 360, so the setting's start becomes the sector's end.
            // A start of 0 and an arc of 90 give the sector from 270 to 360.
            float end = 360.0f - s.startAngle, begin = end - s.arcAngle;
            KXGfxContextAddSector(context, x + w / 2, y + h / 2, w, h, 0, begin, end);
        }
    };
    if (s.filled) {
        // The fill's paint and blend mode are undone before the outline sets its own on the same
        // context.
        KXGfxContextSave(context);
        SetPaint(context, true, FillPaint(s), KXpainterase);
        KXGfxContextBeginPath(context);
        addShape(0.0f);
        KXGfxContextFill(context);
        KXGfxContextRestore(context);
    }
    // Dashed outlines stay with the stroke below even on a thin span, since a filled rectangle
    // can't show dashes.
    if (s.lineSize != 0 && (r.width == 1 || r.height == 1) && s.dashCount == 0) {
        // A span one pixel thin has no inside: its outline is a line as
        // wide as the pen over the whole span.
        float grow = float(s.lineSize - 1) / 2;
        // The pen's paint is set as a fill here, because the outline is filled as an area rather
        // than stroked.
        SetPaint(context, true, StrokePaint(s), KXpainterase);
        KXGfxContextBeginPath(context);
        // With a line size of 3 the span grows by 1 on each side, so 1 by 10 pixels become 3 by
        // 12. A line size of 1 covers exactly the span.
        KXGfxContextAddRectangle(context, r.x - grow, r.y - grow, r.width + 2 * grow, r.height + 2 * grow);
        KXGfxContextFill(context);
    } else if (s.lineSize != 0) {
        SetPaint(context, false, StrokePaint(s), KXpainterase);
        SetStroke(context, s);
        KXGfxContextBeginPath(context);
        addShape(0.5f);
        KXGfxContextStroke(context);
    }
    KXGfxContextRelease(context);
    KXBitmapCheckTransparency(working);
    return damage;
}

KXRectangle KXMutableImageRep::DrawRegularPolygon()
{
    // The start point is the centre and the pointer is the first vertex, so their distance is the
    // radius. This method does its own saving and restoring instead of calling TrackRubberBand,
    // whose span is only that between two corners.
    KXPaintToolSettings s = Settings();
    double cx = startX, cy = startY;
    double dx = pointerX - cx, dy = pointerY - cy;
    double radius = std::sqrt(dx * dx + dy * dy);
    double angle = dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx);
    if ((KXmodifiers & KXkeymodifiershift) != 0) {
        // Only the direction is snapped; the radius stays as dragged. The pointer is rewritten
        // because it serves as vertex 0.
        angle = SnapAngle(angle, s.slices);
        pointerX = int16_t(cx + int32_t(radius * std::cos(angle)));
        pointerY = int16_t(cy + int32_t(radius * std::sin(angle)));
    }
    // The number of sides is held between 3, the fewest that enclose an area, and 256, the size of
    // the vertex array.
    uint16_t sides = std::max<uint16_t>(s.polySides, 3);
    KXGfxPoint vertices[256];
    sides = std::min<uint16_t>(sides, 256);
    int32_t left = pointerX, top = pointerY, right = pointerX, bottom = pointerY;
    for (uint16_t i = 0; i < sides; i++) {
        // Vertex 0 is the pointer itself and skips the trigonometry, so it can't drift by
        // rounding. With centre (100, 100), pointer (110, 100) and 4 sides, the others come out at
        // (100, 110), (90, 100) and (100, 90).
        int32_t vx = pointerX, vy = pointerY;
        if (i != 0) {
            vx = int32_t(cx) + int32_t(radius * std::cos(angle + i * 2 * M_PI / sides));
            vy = int32_t(cy) + int32_t(radius * std::sin(angle + i * 2 * M_PI / sides));
        }
        // Starting from the pointer, these gather the bounds of all vertices, which become the
        // span to save, wipe and redraw.
        left = std::min(left, vx);
        top = std::min(top, vy);
        right = std::max(right, vx);
        bottom = std::max(bottom, vy);
        vertices[i] = KXGfxPoint{float(vx - origin.x) + 0.5f, float(vy - origin.y) + 0.5f};
    }
    KXRectangle shapeNow = SpanRect(left - origin.x, top - origin.y, right - origin.x, bottom - origin.y);
    KXRectangle area = Grow(KXRectangleUnion(shapeNow, shapeRect), s.lineSize / 2 + 1);
    KXRectangle inside =
        KXRectangleIntersect(area, KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)});
    // The same order as in TrackRubberBand: save for undo, restore the picture under the last
    // step, then draw.
    SaveForUndo(inside);
    if (snapshot != nullptr && inside.width != 0 && inside.height != 0)
        KXBitmapBlit(snapshot, working, inside.x, inside.y, inside.x, inside.y, inside.width, inside.height);
    shapeRect = shapeNow;
    KXGfxContext *context = PaintContext(working);
    if (context == nullptr)
        return area;
    if (s.filled) {
        KXGfxContextSave(context);
        SetPaint(context, true, FillPaint(s), KXpainterase);
        KXGfxContextBeginPath(context);
        KXGfxContextAddPolygon(context, vertices, sides);
        KXGfxContextFill(context);
        KXGfxContextRestore(context);
    }
    if (s.lineSize != 0) {
        SetPaint(context, false, StrokePaint(s), KXpainterase);
        SetStroke(context, s);
        KXGfxContextBeginPath(context);
        KXGfxContextAddPolygon(context, vertices, sides);
        KXGfxContextStroke(context);
    }
    KXGfxContextRelease(context);
    KXBitmapCheckTransparency(working);
    return area;
}

KXRectangle KXMutableImageRep::DrawPencil()
{
    // One pixel wide, hard-edged: the pixels of the line's steps.
    uint32_t color = KXpainterase ? 0 : KXColorPixel(KXpencolor);
    int32_t w = int32_t(working->width), h = int32_t(working->height);
    // The area is handed over unclipped, and before any pixel is written.
    SaveForUndo(SpanRect(previousX - origin.x, previousY - origin.y, pointerX - origin.x, pointerY - origin.y));
    // Both ends are included, so consecutive steps share a pixel. This does no harm, because the
    // colour is stored and not blended.
    WalkLine(previousX - origin.x, previousY - origin.y, pointerX - origin.x, pointerY - origin.y,
             [&](int32_t x, int32_t y) {
                 // A drag may leave the bitmap, so each pixel is tested; the part of the line that
                 // lies inside is still drawn.
                 if (x >= 0 && y >= 0 && x < w && y < h)
                     KXBitmapRow(working, uint32_t(y))[x] = color;
             });
    KXBitmapCheckTransparency(working);
    return SpanRect(previousX - origin.x, previousY - origin.y, pointerX - origin.x, pointerY - origin.y);
}

// ---- curves and polygons ------------------------------------------------------------

KXRectangle KXMutableImageRep::AddCurvePoint()
{
    if (points == nullptr)
        return KXRectangle{0, 0, 0, 0};
    uint32_t capacity = KXdisplay != nullptr && KXdisplay->GetMaxPoints() > 1 ? KXdisplay->GetMaxPoints() : kPointsMost;
    capacity = std::min(capacity, kPointsMost);
    // Past the capacity the segment is still drawn but its point isn't kept, so the path that
    // FinishPointPath draws ends at the last point stored.
    if (pointCount < capacity - 1)
        points[pointCount++] = KXPoint{pointerX, pointerY};
    KXPaintToolSettings s = Settings();
    // Each segment goes straight into the working bitmap without a snapshot, so its area, widened
    // for the pen, is saved before it is drawn.
    SaveForUndo(Grow(SpanRect(previousX - origin.x, previousY - origin.y, pointerX - origin.x, pointerY - origin.y),
                     s.lineSize / 2 + 1));
    KXGfxContext *context = PaintContext(working);
    if (context != nullptr) {
        SetPaint(context, false, StrokePaint(s), KXpainterase);
        SetStroke(context, s);
        KXGfxContextBeginPath(context);
        KXGfxContextMoveTo(context, float(previousX - origin.x) + 0.5f, float(previousY - origin.y) + 0.5f);
        KXGfxContextLineTo(context, float(pointerX - origin.x) + 0.5f, float(pointerY - origin.y) + 0.5f);
        KXGfxContextStroke(context);
        KXGfxContextRelease(context);
    }
    KXRectangle damage =
        Grow(SpanRect(previousX - origin.x, previousY - origin.y, pointerX - origin.x, pointerY - origin.y),
             s.lineSize / 2 + 1);
    // Moved on only now, since the drawing and the damage above still need the segment's start.
    previousX = pointerX;
    previousY = pointerY;
    return damage;
}

void KXMutableImageRep::FinishPointPath(bool closedFill)
{
    // Draws the collected points once more as a single path, which gives the outline proper joins
    // and allows a fill, both impossible while the segments came one at a time. It then gives up
    // the list.
    if (points != nullptr && pointCount > 0) {
        KXPaintToolSettings s = Settings();
        // If this allocation fails, no context is made and the drawing is skipped, but the points
        // are still freed below.
        KXGfxPoint *path = new (std::nothrow) KXGfxPoint[pointCount];
        KXGfxContext *context = path != nullptr ? PaintContext(working) : nullptr;
        if (context != nullptr) {
            // The path may run anywhere over the image, so the whole bitmap is saved.
            SaveForUndo(KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)});
            for (uint32_t i = 0; i < pointCount; i++)
                path[i] = KXGfxPoint{float(points[i].x - origin.x) + 0.5f, float(points[i].y - origin.y) + 0.5f};
            // Fewer than three points enclose nothing, so they get only a stroke.
            if (closedFill && s.filled && pointCount > 2) {
                KXGfxContextSave(context);
                SetPaint(context, true, FillPaint(s), KXpainterase);
                KXGfxContextBeginPath(context);
                KXGfxContextAddPolygon(context, path, pointCount);
                KXGfxContextFill(context);
                KXGfxContextRestore(context);
            }
            SetPaint(context, false, StrokePaint(s), KXpainterase);
            SetStroke(context, s);
            KXGfxContextBeginPath(context);
            // A filled path has its outline closed as well. An unfilled one is stroked as it was
            // drawn, open unless its last point repeats the first.
            if (closedFill && s.filled && pointCount > 2)
                KXGfxContextAddPolygon(context, path, pointCount);
            else
                KXGfxContextAddPolyline(context, path, pointCount);
            KXGfxContextStroke(context);
            KXGfxContextRelease(context);
            KXBitmapCheckTransparency(working);
        }
        delete[] path;
    }
    // Done even when nothing was drawn, so no later action can pick up old points.
    delete[] points;
    points = nullptr;
    pointCount = 0;
}

// ---- brush, eraser, spray and bucket ----------------------------------------------------

bool KXMutableImageRep::TakeToolShape(uint16_t tool)
{
    // Makes the coverage map that StrokeShape stamps, one byte per pixel with rows of shapeWidth.
    // The previous map is freed first, and on failure BeginToolAction abandons the action.
    KXPaintToolSettings s = Settings();
    uint32_t setting = tool == KXtoolbrush ? s.brush : tool == KXtooleraser ? s.eraser : s.spray;
    delete[] shape;
    shape = nullptr;
    // A shape's number names an image: the engine's own shapes are the
    // images of the home stack with those ids, drawn by the engine itself
    // where the home stack has none.
    KXObject *found = nullptr;
    if (setting < kShapeImageBase)
        found = KXdispatcher != nullptr ? KXdispatcher->FindObjectById(KXobjecttypeimage, setting) : nullptr;
    else
        found = image->ResolveImageById(setting);
    // The type is checked before the cast, as the lookup returns a general object.
    KXImage *source = found != nullptr && found->GetType() == KXobjecttypeimage ? static_cast<KXImage *>(found)
                                                                                : nullptr;
    // Only numbers below 136 fall back to the engine's own shapes. A higher number whose image
    // can't be found fails below.
    if (source == nullptr && setting < kShapeImageBase)
        return BuiltInShape(tool, &shape, &shapeWidth, &shapeHeight, &shapeHotX, &shapeHotY);
    KXBitmap *bitmap = nullptr;
    if (source == nullptr || !source->LockBitmap(&bitmap))
        return false;
    // Larger images are cropped to their top-left 1024 by 1024 pixels, not scaled.
    shapeWidth = uint16_t(std::min<uint32_t>(bitmap->width, 1024));
    shapeHeight = uint16_t(std::min<uint32_t>(bitmap->height, 1024));
    shape = new (std::nothrow) uint8_t[size_t(shapeWidth) * shapeHeight];
    if (shape != nullptr) {
        // Only the alpha byte is kept, so the image's own colours play no part and the stamp
        // paints with the brush's colour or pattern.
        for (uint32_t y = 0; y < shapeHeight; y++)
            for (uint32_t x = 0; x < shapeWidth; x++)
                shape[y * shapeWidth + x] = uint8_t(KXBitmapRow(bitmap, y)[x] >> 24);
    }
    shapeHotX = source->hotSpotX;
    shapeHotY = source->hotSpotY;
    // Reached whether or not the map could be allocated, so the lock is always given back.
    source->UnlockBitmap(bitmap);
    return shape != nullptr;
}

// ---- the tools' shapes as their cursors ----------------------------------------------

namespace {

// The brush, eraser and spray: their shape settings' property codes, their
// tools and their standard cursors.
struct KXToolShapeSlot {
    uint32_t property;
    uint16_t tool;
    uint32_t cursor;
};
const KXToolShapeSlot kToolShapeSlots[] = {
    {KXpaintpropertybrush, KXtoolbrush, KXcursorbrush},
    {KXpaintpropertyeraser, KXtooleraser, KXcursoreraser},
    {KXpaintpropertyspray, KXtoolspray, KXcursorspray},
};

// Null for a property that isn't one of the three shape settings; the callers then leave the
// cursors alone.
const KXToolShapeSlot *ToolShapeSlot(uint32_t property)
{
    for (const KXToolShapeSlot &slot : kToolShapeSlots)
        if (slot.property == property)
            return &slot;
    return nullptr;
}

// A cursor of one of the engine's own shapes: its pixels opaque, black
// along its edge and white inside, so that it shows over any picture; the
// hot spot on the pixel the shape's stamp puts under the pointer.
KXCursor BuiltInShapeCursor(uint16_t tool)
{
    // A kind of 0 stands for no cursor, and the callers test for it before replacing anything.
    KXCursor none = {0, 0};
    uint8_t *bytes = nullptr;
    uint16_t width = 0, height = 0;
    int16_t hotX = 0, hotY = 0;
    if (KXdisplay == nullptr || !BuiltInShape(tool, &bytes, &width, &height, &hotX, &hotY))
        return none;
    // Positions outside the shape count as uncovered, so pixels on the border of the square become
    // edges. The eraser shows as a black frame around white, and the spray's separate dots are all
    // black.
    auto covered = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && bytes[size_t(y) * width + size_t(x)] != 0;
    };
    KXBitmap *bitmap = nullptr;
    KXCursor cursor = none;
    if (KXBitmapCreate(width, height, &bitmap)) {
        KXBitmapClear(bitmap);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                if (!covered(x, y))
                    continue;
                bool edge = !covered(x - 1, y) || !covered(x + 1, y) || !covered(x, y - 1) || !covered(x, y + 1);
                KXBitmapRow(bitmap, uint32_t(y))[x] = edge ? 0xFF000000u : 0xFFFFFFFFu;
            }
        }
        KXBitmapCheckTransparency(bitmap);
        // StrokeShape places the shape's left side at x + 1 - hotX, so the pixel under the pointer
        // is column hotX - 1. For the brush, with a hot spot of 4, that is column 3.
        cursor = KXdisplay->CreateCursor(bitmap, int16_t(hotX - 1), int16_t(hotY - 1));
        KXBitmapDestroy(bitmap);
    }
    delete[] bytes;
    return cursor;
}

}  // namespace

void KXImage::UseAsToolShape(uint32_t property)
{
    const KXToolShapeSlot *slot = ToolShapeSlot(property);
    if (slot == nullptr || KXdisplay == nullptr)
        return;
    KXCursor cursor = CreateCursor();
    // If no cursor could be made from the image, the standard one stays as it is.
    if (cursor.kind != 0)
        KXdisplay->ReplaceStandardCursor(slot->cursor, cursor);
}

void KXPaintToolShapeChanged(uint32_t property, KXObject *from)
{
    const KXToolShapeSlot *slot = ToolShapeSlot(property);
    if (slot == nullptr || KXdisplay == nullptr)
        return;
    KXPaintToolSettings s = Settings();
    uint32_t setting = slot->tool == KXtoolbrush ? s.brush : slot->tool == KXtooleraser ? s.eraser : s.spray;
    // Found as the tools find their shapes when they paint.
    KXObject *found = nullptr;
    // Without an object to resolve from, even higher numbers are looked up through the dispatcher.
    // This is the case when the shapes are initialized.
    if (setting < kShapeImageBase || from == nullptr)
        found = KXdispatcher != nullptr ? KXdispatcher->FindObjectById(KXobjecttypeimage, setting) : nullptr;
    else
        found = from->ResolveImageById(setting);
    if (found != nullptr && found->GetType() == KXobjecttypeimage) {
        static_cast<KXImage *>(found)->UseAsToolShape(property);
        return;
    }
    // A higher number that finds no image leaves the cursor unchanged, as there is no shape of the
    // engine's own to show for it.
    if (setting < kShapeImageBase) {
        KXCursor cursor = BuiltInShapeCursor(slot->tool);
        if (cursor.kind != 0)
            KXdisplay->ReplaceStandardCursor(slot->cursor, cursor);
    }
}

void KXPaintToolShapesInitialize()
{
    for (const KXToolShapeSlot &slot : kToolShapeSlots)
        KXPaintToolShapeChanged(slot.property, nullptr);
}

KXRectangle KXMutableImageRep::StrokeShape()
{
    // Stamps the shape along the pointer's path into the mask, then has ApplyMask paint the
    // covered area into the bitmap. Returns the clipped area, or an empty one without a shape or
    // mask.
    if (shape == nullptr || mask == nullptr)
        return KXRectangle{0, 0, 0, 0};
    int32_t w = int32_t(working->width), h = int32_t(working->height);
    // A shape of full and empty pixels only stamps its runs of full ones.
    std::vector<KXShapeRun> runs;
    // When this is false the runs may be incomplete, and the stamp ignores them.
    bool binary = ShapeRuns(shape, shapeWidth, shapeHeight, &runs);
    auto stamp = [&](int32_t x, int32_t y) {
        // Puts column hotX - 1 of the shape on x. With a hot spot of 4 and x 10, an 8-wide shape
        // covers pixels 7 to 14.
        int32_t left = x + 1 - shapeHotX, top = y + 1 - shapeHotY;
        if (binary) {
            for (const KXShapeRun &run : runs) {
                int32_t ty = top + run.row;
                if (ty < 0 || ty >= h)
                    continue;
                int32_t from = std::max(left + run.start, 0), to = std::min(left + run.start + run.length, w);
                // A run wholly outside the bitmap leaves from at or past to. Without this test the
                // subtraction would turn into a huge length.
                if (from < to)
                    std::memset(mask + size_t(ty) * size_t(w) + size_t(from), 255, size_t(to - from));
            }
            return;
        }
        for (int32_t sy = 0; sy < shapeHeight; sy++) {
            int32_t ty = top + sy;
            if (ty < 0 || ty >= h)
                continue;
            uint8_t *row = mask + size_t(ty) * size_t(w);
            const uint8_t *in = shape + size_t(sy) * shapeWidth;
            for (int32_t sx = 0; sx < shapeWidth; sx++) {
                int32_t tx = left + sx;
                if (tx < 0 || tx >= w || in[sx] == 0)
                    continue;
                uint32_t m = row[tx];
                // Joins the two coverages so that overlaps build up but never pass 255: 128 over
                // 128 gives 256 - 64 = 192.
                row[tx] = uint8_t(m + in[sx] - Div255(m * in[sx]));
            }
        }
    };
    int32_t x0 = previousX - origin.x, y0 = previousY - origin.y;
    int32_t x1 = pointerX - origin.x, y1 = pointerY - origin.y;
    // The spray stamps once per step, at the pointer only, which leaves gaps in a fast drag.
    // Setting the start to the end keeps the area below to that one stamp.
    if (actionTool == KXtoolspray) {
        x0 = x1;
        y0 = y1;
        stamp(x1, y1);
    } else {
        WalkLine(x0, y0, x1, y1, stamp);
    }
    KXRectangle covered = SpanRect(x0, y0, x1, y1);
    // Widens the span of pointer positions to that of the stamps. Pointer 10 to 20 with hot spot 4
    // and width 8 gives x 7 and width 11 - 1 + 8 = 18, so pixels 7 to 24.
    covered.x = int16_t(covered.x + 1 - shapeHotX);
    covered.y = int16_t(covered.y + 1 - shapeHotY);
    covered.width = uint16_t(covered.width - 1 + shapeWidth);
    covered.height = uint16_t(covered.height - 1 + shapeHeight);
    // ApplyMask indexes rows and columns without testing them, so the area has to be clipped here.
    KXRectangle damage = KXRectangleIntersect(covered, KXRectangle{0, 0, uint16_t(w), uint16_t(h)});
    ApplyMask(damage, actionTool == KXtooleraser || KXpainterase);
    return damage;
}

bool KXMutableImageRep::RenderPatternTile(const KXRectangle &area, KXBitmap **tile)
{
    *tile = nullptr;
    // True with a null tile means that no pattern is set and the plain colour applies; false means
    // that the tile could not be made. The caller destroys the tile.
    KXPaintToolSettings s = Settings();
    if (s.brushPattern == nullptr)
        return true;
    if (!KXBitmapCreate(area.width, area.height, tile))
        return false;
    KXBitmapClear(*tile);
    KXGfxContext *context = PaintContext(*tile);
    if (context == nullptr) {
        KXBitmapDestroy(*tile);
        *tile = nullptr;
        return false;
    }
    // The tiles lie as they would over the whole working bitmap.
    KXGfxContextTranslate(context, -float(area.x), -float(area.y));
    // Set after the translation, because SetPaint passes the context's current transform on when
    // it locks the pattern's image.
    SetPaint(context, true, FillPaint(s), false);
    KXGfxContextBeginPath(context);
    KXGfxContextAddRectangle(context, area.x, area.y, area.width, area.height);
    KXGfxContextFill(context);
    KXGfxContextRelease(context);
    return true;
}

void KXMutableImageRep::ApplyMask(const KXRectangle &area, bool erase)
{
    // Paints or clears the working bitmap through the mask. The area must lie inside the bitmap;
    // an empty one is ignored.
    if (area.width == 0 || area.height == 0)
        return;
    // The brush's pattern, when one is set, painted over the area first.
    KXBitmap *tile = nullptr;
    // A tile that can't be made ends the step before the undo copy, the dirty area or any pixel is
    // touched.
    if (!erase && !RenderPatternTile(area, &tile))
        return;
    SaveForUndo(area);
    // Gathers the bounds of the mask's use so far; an empty rectangle is replaced instead of
    // joined.
    maskDirty = maskDirty.width == 0 ? area : KXRectangleUnion(maskDirty, area);
    uint32_t color = KXColorPixel(KXbrushcolor);
    for (uint32_t y = uint32_t(area.y); y < uint32_t(area.y) + area.height; y++) {
        uint32_t *row = KXBitmapRow(working, y);
        // The mask has one byte per pixel and no padding, so its rows are the bitmap's width
        // apart, whatever the bitmap's stride.
        const uint8_t *coverage = mask + size_t(y) * working->width;
        // The tile is only as large as the area, so its rows and columns are counted from the
        // area's corner.
        const uint32_t *paint = tile != nullptr ? KXBitmapRow(tile, y - uint32_t(area.y)) : nullptr;
        for (uint32_t x = uint32_t(area.x); x < uint32_t(area.x) + area.width; x++) {
            uint32_t m = coverage[x];
            if (m == 0)
                continue;
            if (erase)
                row[x] = EraseCoverage(row[x], m);
            else
                row[x] = PaintCoverage(row[x], paint != nullptr ? paint[x - uint32_t(area.x)] : color, m);
        }
    }
    KXBitmapDestroy(tile);
    KXBitmapCheckTransparency(working);
}

void KXMutableImageRep::BucketFill()
{
    // Relies on BeginToolAction having checked that the pointer is inside the image area. The busy
    // cursor is taken down again even when the mask can't be cleared.
    KXStack *stack = image->GetStack();
    KXCursorShowBusy(stack, false);
    if (ClearMask()) {
        // The region is worked out in full before any pixel changes, so the new paint can't
        // influence where the fill spreads.
        KXBitmapFloodFillMask(working, ImageX(pointerX), ImageY(pointerY), mask);
        // The whole bitmap is passed, as the extent of the fill isn't known here; pixels with a
        // mask of 0 are skipped.
        ApplyMask(KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)}, KXpainterase);
    }
    KXCursorHideBusy(stack, false);
}
