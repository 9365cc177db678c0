/*
 * Brackets a control's drawing in a context layer and passes lines and polygons on after clamping
 * their 64-bit coordinates to the context's range. A true result from KXControlBeginDraw is paired
 * with KXControlEndDraw, called with the same isolated value so that layers opened and closed
 * balance.
 */
#include "controls/ctl_drawparts.h"

#include "graphics/draw/drw_context.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "objects/obj_control.h"
#include "objects/obj_properties.h"
#include "objects/obj_record.h"

#include <algorithm>
#include <vector>

namespace {

// The points of a list of x, y pairs, clamped into the context's fields.
std::vector<KXPoint> PointsOf(const int64_t *xy, uint16_t count)
{
    // Point i comes from xy[2i] and xy[2i + 1], so xy must hold twice count values: a count of 3
    // reads xy[0] to xy[5].
    std::vector<KXPoint> points(count);
    for (uint16_t i = 0; i < count; i++)
        points[i] = KXPoint{KXCoordinateClamp(xy[2 * i]), KXCoordinateClamp(xy[2 * i + 1])};
    return points;
}

}  // namespace

bool KXControlBeginDraw(KXControl *control, KXDrawContext *context, bool isolated, bool sprite)
{
    if (isolated)
        return true;
    if (!sprite) {
        // Blend levels above 100 count as 100, which keeps the product within a byte: 100 gives
        // 255, 50 gives 127.
        context->SetFunction(control->ink);
        context->SetOpacity(uint8_t(std::min<uint32_t>(control->blendLevel, 100) * 255 / 100));
    }
    if (control->effects != nullptr && control->effects->mask != 0)
        return context->BeginLayerWithEffects(*control->effects, control->rect);
    context->BeginLayer(control->DrawsInOwnGroup(sprite));
    return true;
}

void KXControlEndDraw(KXControl *control, KXDrawContext *context, bool isolated)
{
    if (!isolated)
        context->EndLayer();
    // Drawn after the layer has ended, so the handles stay outside it; isolated controls get them
    // too.
    if ((control->state & KXobjectstateselected) != 0)
        control->DrawHandles(context);
}

void KXDrawSetColor(KXDrawContext *context, const KXColor &color)
{
    context->SetForeground(color);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
}

void KXDrawLine(KXDrawContext *context, int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    context->DrawLine(KXCoordinateClamp(x1), KXCoordinateClamp(y1), KXCoordinateClamp(x2), KXCoordinateClamp(y2));
}

void KXDrawPolyline(KXDrawContext *context, const int64_t *xy, uint16_t count)
{
    std::vector<KXPoint> points = PointsOf(xy, count);
    context->DrawLines(points.data(), count, false);
}

void KXDrawFillPolygon(KXDrawContext *context, const int64_t *xy, uint16_t count)
{
    std::vector<KXPoint> points = PointsOf(xy, count);
    context->FillPolygon(points.data(), count);
}

