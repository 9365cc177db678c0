/*
 * Turns pointer presses, moves and releases into edits of a graphic's points or of its gradient,
 * and draws the handles for them. In both editors a press hit-tests the handles and stores an
 * index and a grab offset, each move places the point from the pointer less that offset, and the
 * release only clears the index. The polygon editor leaves the move to KXGraphic::MovePoint, which
 * refits and redraws, while the gradient editor writes the gradient's points itself and asks for
 * the redraw. Hit-testing, drawing and handle bounds share KXGraphicHandleRect, so what is drawn
 * is what can be grabbed.
 */
#include "controls/ctl_graphiceditor.h"

#include "controls/ctl_graphic.h"
#include "graphics/draw/drw_context.h"
#include "graphics/gfx_gradientfill.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_keys.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"

#include <algorithm>
#include <cassert>

namespace {

enum : uint16_t { kLineSolid = 0, kCapButt = 1, kJoinBevel = 2 };
enum : uint8_t { kQualityAliased = 0, kQualityAntialiased = 1 };

// Bits of a graphic's change byte: a gradient edit started and ended.
enum : uint8_t { kChangeGradientStarted = 0x10, kChangeGradientEnded = 0x20 };

const KXRectangle kNoRectangle = {KXgraphicbreak, KXgraphicbreak, 0, 0};

// Saturates instead of wrapping, so a result past the coordinate range stays at its edge: 32770
// becomes 32767, where a plain cast would give -32766.
int16_t Clamp16(int64_t v)
{
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// The drawing state the handles are drawn in: opaque copy, solid, thin
// lines, smoothed as the graphic is, in the selection colour.
void BeginHandles(KXDrawContext *context, const KXGraphic *graphic)
{
    context->SetOpacity(255);
    context->SetFunction(kKXInkSrcCopy);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    context->SetLineAttributes(1, kLineSolid, kCapButt, kJoinBevel);
    context->SetQuality((graphic->flags & KXgraphicflagantialiased) != 0 ? kQualityAntialiased : kQualityAliased);
}

void FillHandle(KXDrawContext *context, const KXPoint &point)
{
    // A full turn inside the handle's square fills the disc.
    context->FillArc(KXGraphicHandleRect(point), 0, 360, false);
}

// Notes a gradient edit in a graphic that tracks its changes.
void NoteGradientChange(KXGraphic *graphic, uint8_t bit)
{
    // The bits add up in changeFlags, so a start and an end can both be set at once.
    if ((graphic->changeFlags & KXobjectchangetracked) == 0)
        return;
    graphic->changeFlags |= bit;
    KXobjectschanged = 1;
}

}  // namespace

KXRectangle KXGraphicHandleRect(const KXPoint &point)
{
    // A break point separates polylines and has no place of its own; its x alone marks it.
    if (point.x == KXgraphicbreak)
        return kNoRectangle;
    // The half is truncated: with a handle size of 7 it is 3, and a point at 100 gets a square
    // starting at 97. At the edge of the range the clamp shifts the square and keeps its full
    // size.
    uint16_t half = uint16_t(KXhandlesize / 2u);
    return KXRectangle{Clamp16(int64_t(point.x) - half), Clamp16(int64_t(point.y) - half), KXhandlesize,
                       KXhandlesize};
}

// ---- the points ------------------------------------------------------------------------------

int KXPolygonEditor::HandleAt(int16_t x, int16_t y)
{
    // The lowest index wins where handles overlap. On a closed polyline this finds the first
    // point, not the last one lying on it, which MouseDown counts on to pair the two.
    for (uint16_t i = 0; graphic->points != nullptr && i < graphic->pointCount; i++)
        if (KXRectangleContainsPoint(KXGraphicHandleRect(graphic->points[i]), x, y))
            return i;
    return -1;
}

bool KXPolygonEditor::MouseDown(int16_t x, int16_t y, uint16_t)
{
    // Cleared first, so that a press that misses leaves no earlier drag going.
    dragged = partner = -1;
    int found = HandleAt(x, y);
    if (found < 0)
        return false;
    const KXPoint *points = graphic->points;
    uint16_t count = graphic->pointCount;
    dragged = found;
    // Keeps the point from jumping under the pointer: a press at 103 on a point at 100 stores 3,
    // and a move to 120 then places it at 117.
    dx = Clamp16(int32_t(x) - points[found].x);
    dy = Clamp16(int32_t(y) - points[found].y);
    // The first point of a closed polyline and its last point are one
    // corner: both are dragged, the last one leading.
    if (found == 0 || points[found - 1].x == KXgraphicbreak) {
        // Walks to the end of this polyline. For A B C A, pressed at index 0, it stops at 3, so 3
        // is dragged with 0 as its partner. An open polyline, or one of a single point, gets no
        // partner.
        int last = found;
        while (last + 1 < count && points[last + 1].x != KXgraphicbreak)
            last++;
        if (last != found && points[last].x == points[found].x && points[last].y == points[found].y) {
            dragged = last;
            partner = found;
        }
    }
    return true;
}

bool KXPolygonEditor::MouseMove(int16_t x, int16_t y)
{
    if (dragged < 0)
        return HandleAt(x, y) >= 0;
    int16_t toX = Clamp16(int32_t(x) - dx), toY = Clamp16(int32_t(y) - dy);
    // An index the points no longer reach (they were replaced meanwhile)
    // moves nothing: MovePoint checks it.
    graphic->MovePoint(uint16_t(dragged), toX, toY, partner < 0);
    // With a partner the first call is not final and only stores its point. Closing the polygon
    // between the two calls would find the ends apart and add a point to a filled one.
    if (partner >= 0)
        graphic->MovePoint(uint16_t(partner), toX, toY, true);
    return true;
}

bool KXPolygonEditor::MouseUp(int16_t, int16_t, uint16_t)
{
    if (dragged < 0)
        return false;
    dragged = partner = -1;
    return true;
}

KXRectangle KXPolygonEditor::GetHandlesRect()
{
    KXRectangle bounds = {0, 0, 0, 0};
    for (uint16_t i = 0; graphic->points != nullptr && i < graphic->pointCount; i++)
        bounds = KXRectangleUnion(bounds, KXGraphicHandleRect(graphic->points[i]));
    return bounds;
}

KXRectangle KXPolygonEditor::GetShapeRect()
{
    return kNoRectangle;
}

void KXPolygonEditor::DrawHandles(KXDrawContext *context)
{
    if (graphic->points == nullptr || graphic->pointCount == 0)
        return;
    BeginHandles(context, graphic);
    context->SetForeground(KXselectionhandlecolor);
    for (uint16_t i = 0; i < graphic->pointCount; i++)
        if (graphic->points[i].x != KXgraphicbreak)
            FillHandle(context, graphic->points[i]);
    context->SetQuality(kQualityAliased);
}

// ---- the gradient ----------------------------------------------------------------------------

KXGradientFill *KXGradientEditor::Gradient() const
{
    // Any mode but the fill gradient reads the stroke's. The result may be null, and callers test
    // for it.
    return mode == KXgraphiceditfillgradient ? graphic->fillGradient : graphic->strokeGradient;
}

namespace {

// The origin, primary and secondary points: handles 0, 1 and 2.
KXPoint *GradientPoint(KXGradientFill *gradient, int handle)
{
    assert(handle >= 0 && handle <= 2);
    return handle == 0 ? &gradient->origin : handle == 1 ? &gradient->primary : &gradient->secondary;
}

// The secondary point that turns and scales about the origin as the
// primary point went from `was` to `now`, the secondary having been at
// `secondary`.
KXPoint FollowPrimary(const KXPoint &origin, const KXPoint &was, const KXPoint &now, const KXPoint &secondary,
                      bool *moved)
{
    // Vectors from the origin: u to the old primary point, w to the new one, t to the old
    // secondary point.
    int64_t ux = int64_t(was.x) - origin.x, uy = int64_t(was.y) - origin.y;
    int64_t wx = int64_t(now.x) - origin.x, wy = int64_t(now.y) - origin.y;
    int64_t v = ux * ux + uy * uy;
    *moved = v > 0;
    // With the old primary point on the origin there is no direction or length to compare with.
    if (v <= 0)
        return secondary;
    int64_t tx = int64_t(secondary.x) - origin.x, ty = int64_t(secondary.y) - origin.y;
    // b / v and a / v are the cosine and sine of the turn, each times the scale. With the origin
    // at 0,0, a primary going from 10,0 to 0,20 and a secondary at 0,10: v is 100, b 0 and a 200,
    // giving -20,0, a quarter turn at twice the length. In 64 bits the products cannot overflow.
    int64_t b = wx * ux + wy * uy;
    int64_t a = wy * ux - wx * uy;
    return KXPoint{Clamp16(origin.x + (b * tx - a * ty) / v), Clamp16(origin.y + (b * ty + a * tx) / v)};
}

}  // namespace

int KXGradientEditor::HandleAt(int16_t x, int16_t y)
{
    KXGradientFill *gradient = Gradient();
    if (gradient == nullptr)
        return -1;
    // Runs against the drawing order, so that of overlapping handles the one drawn on top is
    // grabbed.
    for (int handle = 2; handle >= 0; handle--)
        if (KXRectangleContainsPoint(KXGraphicHandleRect(*GradientPoint(gradient, handle)), x, y))
            return handle;
    return -1;
}

bool KXGradientEditor::MouseDown(int16_t x, int16_t y, uint16_t)
{
    KXGradientFill *gradient = Gradient();
    dragged = -1;
    if (gradient == nullptr)
        return false;
    // Noted before the hit test, so a press beside the handles counts too; MouseUp likewise notes
    // the end before it looks for a drag.
    NoteGradientChange(graphic, kChangeGradientStarted);
    int found = HandleAt(x, y);
    if (found < 0)
        return false;
    dragged = found;
    if (found == 1) {
        gradient->relative[0] = KXPoint{KXgradientnorelative, KXgradientnorelative};
        // Each move works from these copies, not from the last result, so truncated divisions do
        // not add up during a drag.
        startPrimary = gradient->primary;
        startSecondary = gradient->secondary;
    }
    const KXPoint *at = GradientPoint(gradient, found);
    dx = Clamp16(int32_t(x) - at->x);
    dy = Clamp16(int32_t(y) - at->y);
    return true;
}

bool KXGradientEditor::MouseMove(int16_t x, int16_t y)
{
    KXGradientFill *gradient = Gradient();
    // The gradient went away during the drag, which ends here.
    if (gradient == nullptr) {
        dragged = -1;
        return false;
    }
    if (dragged < 0)
        return HandleAt(x, y) >= 0;
    // Taken before any point changes, since the redraw needs the extent shown until now.
    KXRectangle before = graphic->GetShownRect();
    KXPoint to{Clamp16(int32_t(x) - dx), Clamp16(int32_t(y) - dy)};
    bool shift = (KXmodifiers & KXkeymodifiershift) != 0;
    if (dragged == 0) {
        // Measured before the origin is overwritten: an origin going from 10,10 to 15,12 carries
        // the others by 5,2. With shift down it moves alone.
        int32_t byX = int32_t(to.x) - gradient->origin.x, byY = int32_t(to.y) - gradient->origin.y;
        gradient->origin = to;
        if (!shift) {
            KXPointsOffset(&gradient->primary, 1, byX, byY);
            KXPointsOffset(&gradient->secondary, 1, byX, byY);
        }
    } else if (dragged == 1) {
        gradient->primary = to;
        if (shift) {
            // Shift moves the primary point alone. Taking a new start here lets the secondary
            // follow from the present shape, without a jump, once shift is released.
            startPrimary = gradient->primary;
            startSecondary = gradient->secondary;
        } else {
            bool moved = false;
            KXPoint secondary = FollowPrimary(gradient->origin, startPrimary, to, startSecondary, &moved);
            if (moved)
                gradient->secondary = secondary;
        }
    } else {
        gradient->secondary = to;
    }
    // Marks the copy relative to the frame as missing, so the next resize makes it from the moved
    // points; a stale copy would put the old ones back.
    gradient->relative[0] = KXPoint{KXgradientnorelative, KXgradientnorelative};
    graphic->RedrawFromEffectiveRect(before);
    KXpendingwork |= kKXPendingRedraw;
    // Sent last, when the points are in place; the gradient pointer is not used after it.
    graphic->SendMessageInt2(KXnamemousemove, x, y);
    return true;
}

bool KXGradientEditor::MouseUp(int16_t, int16_t, uint16_t)
{
    NoteGradientChange(graphic, kChangeGradientEnded);
    if (dragged < 0)
        return false;
    dragged = -1;
    return true;
}

KXRectangle KXGradientEditor::GetHandlesRect()
{
    KXGradientFill *gradient = Gradient();
    KXRectangle bounds = {0, 0, 0, 0};
    if (gradient == nullptr)
        return bounds;
    for (int handle = 0; handle <= 2; handle++)
        bounds = KXRectangleUnion(bounds, KXGraphicHandleRect(*GradientPoint(gradient, handle)));
    return bounds;
}

KXRectangle KXGradientEditor::GetShapeRect()
{
    KXGradientFill *gradient = Gradient();
    if (gradient == nullptr)
        return kNoRectangle;
    // Starts at the opposite extremes, so the first point sets all four.
    int minX = INT16_MAX, minY = INT16_MAX, maxX = INT16_MIN, maxY = INT16_MIN;
    for (int handle = 0; handle <= 2; handle++) {
        const KXPoint *p = GradientPoint(gradient, handle);
        minX = std::min<int>(minX, p->x);
        minY = std::min<int>(minY, p->y);
        maxX = std::max<int>(maxX, p->x);
        maxY = std::max<int>(maxY, p->y);
    }
    // The widest span, -32768 to 32767, is 65535 and still fits the unsigned width.
    return KXRectangle{int16_t(minX), int16_t(minY), uint16_t(maxX - minX), uint16_t(maxY - minY)};
}

void KXGradientEditor::DrawHandles(KXDrawContext *context)
{
    KXGradientFill *gradient = Gradient();
    if (KXselectionredraw != 0 || gradient == nullptr)
        return;
    BeginHandles(context, graphic);
    // The two axes, from the origin's handle to the others'.
    context->SetForeground(context->GetBlack());
    const KXPoint &o = gradient->origin;
    // The axes go first, so that the discs cover their ends.
    for (const KXPoint *end : {&gradient->primary, &gradient->secondary})
        context->DrawLine(o.x, o.y, end->x, end->y);
    context->SetOpacity(255);
    context->SetForeground(KXselectionhandlecolor);
    for (int handle = 0; handle <= 2; handle++)
        FillHandle(context, *GradientPoint(gradient, handle));
    context->SetQuality(kQualityAliased);
}
