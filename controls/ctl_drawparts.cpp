#include "controls/ctl_drawparts.h"

#include "graphics/draw/drw_context.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "objects/obj_control.h"
#include "objects/obj_properties.h"
#include "objects/obj_record.h"

#include <algorithm>
#include <vector>

namespace {

const uint16_t kJoinMiter = 1;
const double kFocusMiterLimit = 2.0;

// The points of a list of x, y pairs, clamped into the context's fields.
std::vector<KXPoint> PointsOf(const int64_t *xy, uint16_t count)
{
    std::vector<KXPoint> points(count);
    for (uint16_t i = 0; i < count; i++)
        points[i] = KXPoint{KXDrawCoord(xy[2 * i]), KXDrawCoord(xy[2 * i + 1])};
    return points;
}

// The three corners of an arrow's triangle, as x, y pairs: the ends of
// its base, then the tip. The base is `base` pixels long and the triangle
// `high` pixels high, in the box whose top-left is (left, top).
void ArrowTriangle(int64_t left, int64_t top, int64_t base, int64_t high, uint16_t direction, int64_t out[6])
{
    int64_t middle = (base - 1) / 2;
    switch (direction) {
    case KXarrowup:
        out[0] = left, out[1] = top + high - 1, out[2] = left + base - 1, out[3] = top + high - 1;
        out[4] = left + middle, out[5] = top;
        break;
    case KXarrowdown:
        out[0] = left, out[1] = top, out[2] = left + base - 1, out[3] = top;
        out[4] = left + middle, out[5] = top + high - 1;
        break;
    case KXarrowleft:
        out[0] = left + high - 1, out[1] = top, out[2] = left + high - 1, out[3] = top + base - 1;
        out[4] = left, out[5] = top + middle;
        break;
    default:
        out[0] = left, out[1] = top, out[2] = left, out[3] = top + base - 1;
        out[4] = left + high - 1, out[5] = top + middle;
        break;
    }
}

// The Motif arrow: a triangle filling the square, in the back colour, with
// bevelled edges two pixels deep, the base of an up or left arrow and the
// lower side of the others in the shadow colour.
void DrawMotifArrow(KXControl *control, KXDrawContext *context, const KXRectangle &square, uint16_t direction,
                    bool pressed)
{
    int64_t side = std::min<int64_t>(square.width, square.height);
    if (side < 2)
        return;
    int64_t corners[6];
    ArrowTriangle(square.x, square.y, side, side, direction, corners);
    control->SetForeground(context, KXslotback, false, false);
    KXDrawFillPolygon(context, corners, 3);
    bool threeD = (control->flags & KXcontrolflag3d) != 0;
    uint16_t lit = threeD ? KXslottop : KXslotborder;
    uint16_t shade = threeD ? KXslotbottom : KXslotborder;
    if (pressed)
        std::swap(lit, shade);
    int shadowEdge = direction == KXarrowup || direction == KXarrowleft ? 0 : 1;
    // Each pass moves the corners a pixel toward the triangle's middle.
    int64_t cx = (corners[0] + corners[2] + corners[4]) / 3, cy = (corners[1] + corners[3] + corners[5]) / 3;
    for (int pass = 0; pass < 2; pass++) {
        int64_t p[6];
        for (int i = 0; i < 6; i += 2) {
            p[i] = corners[i] + (corners[i] < cx ? pass : corners[i] > cx ? -pass : 0);
            p[i + 1] = corners[i + 1] + (corners[i + 1] < cy ? pass : corners[i + 1] > cy ? -pass : 0);
        }
        for (int edge = 0; edge < 3; edge++) {
            int a = edge, b = (edge + 1) % 3;
            control->SetForeground(context, edge == shadowEdge ? shade : lit, false, false);
            KXDrawLine(context, p[2 * a], p[2 * a + 1], p[2 * b], p[2 * b + 1]);
        }
    }
}

}  // namespace

int16_t KXDrawCoord(int64_t value)
{
    return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

uint16_t KXDrawSize(int64_t value)
{
    return uint16_t(std::clamp<int64_t>(value, 0, UINT16_MAX));
}

KXRectangle KXDrawRect(int64_t x, int64_t y, int64_t width, int64_t height)
{
    return KXRectangle{KXDrawCoord(x), KXDrawCoord(y), KXDrawSize(width), KXDrawSize(height)};
}

bool KXControlBeginDraw(KXControl *control, KXDrawContext *context, bool isolated, bool sprite)
{
    if (isolated)
        return true;
    if (!sprite) {
        context->SetFunction(control->ink);
        context->SetOpacity(uint8_t(std::min<uint32_t>(control->blendLevel, 100) * 255 / 100));
    }
    if (control->effects != nullptr && control->effects->mask != 0)
        return context->BeginLayerWithEffects(*control->effects, control->rect);
    context->BeginLayer(false);
    return true;
}

void KXControlEndDraw(KXControl *control, KXDrawContext *context, bool isolated)
{
    if (!isolated)
        context->EndLayer();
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
    context->DrawLine(KXDrawCoord(x1), KXDrawCoord(y1), KXDrawCoord(x2), KXDrawCoord(y2));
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

void KXControlDrawFocusBorder(KXControl *control, KXDrawContext *context, const KXRectangle &)
{
    if (KXlookandfeel == KXlookwindows95 || (control->extraFlags & KXobjectextranofocusborder) != 0)
        return;
    KXRectangle frame = KXRectangleInset(control->rect, -int(KXfocusborderwidth));
    if (KXlookandfeel == KXlookmacintosh)
        frame = KXRectangleInset(frame, 1);
    control->SetForeground(context, KXslotfocus, false, false);
    uint16_t width, style, cap, join;
    context->GetLineAttributes(&width, &style, &cap, &join);
    double limit = context->GetMiterLimit();
    context->SetLineAttributes(KXfocusborderwidth, style, cap, kJoinMiter);
    context->SetMiterLimit(kFocusMiterLimit);
    context->DrawRect(frame, true);
    context->SetLineAttributes(width, style, cap, join);
    context->SetMiterLimit(limit);
}

void KXControlDrawArrow(KXControl *control, KXDrawContext *context, int32_t x, int32_t y, int32_t size,
                        uint16_t direction, bool pressed, bool background)
{
    if (size <= 0)
        return;
    uint16_t look = KXlookandfeel;
    KXRectangle square = KXDrawRect(x, y, size, size);
    if (look == KXlookmotif) {
        DrawMotifArrow(control, context, KXRectangleInset(square, 1), direction, pressed);
        return;
    }
    bool opaque = (control->flags & KXobjectflagopaque) != 0;
    if (background) {
        bool hilite = opaque && pressed && look == KXlookmacintosh;
        control->SetForeground(context, hilite ? KXslothilite : KXslotback, false, false);
        context->FillRect(square, false);
    }
    // The triangle, centred in the square and a pixel up and left (but
    // where a pressed Windows 95 arrow sinks in).
    int64_t base = look == KXlookmacintosh ? (int64_t(size) + 2) / 2 - 1 : int64_t(size) / 2 - 2;
    if (base > 0) {
        int64_t high = (base + 1) / 2;
        bool across = direction == KXarrowleft || direction == KXarrowright;
        int64_t boxWidth = across ? high : base, boxHeight = across ? base : high;
        int64_t shift = pressed && look == KXlookwindows95 ? 0 : 1;
        int64_t left = x + (int64_t(size) - boxWidth) / 2 - shift;
        int64_t top = y + (int64_t(size) - boxHeight) / 2 - shift;
        int64_t corners[6];
        ArrowTriangle(left, top, base, high, direction, corners);
        if (!opaque)
            control->SetForeground(context, KXslotfore, false, false);
        else if (pressed && look == KXlookmacintosh && !background)
            control->SetForeground(context, KXslotback, false, false);
        else if ((control->flags & KXobjectflagdisabled) != 0)
            KXDrawSetColor(context, context->GetGray());
        else
            KXDrawSetColor(context, context->GetBlack());
        KXDrawFillPolygon(context, corners, 3);
        std::vector<KXPoint> outline = PointsOf(corners, 3);
        context->DrawLines(outline.data(), 3, true);
    }
    if (!background)
        return;
    if (look == KXlookmacintosh)
        control->Draw3DBorder(context, KXRectangleInset(square, 2), pressed ? 2 : 0, 1);
    else if (pressed)
        control->DrawBorder(context, square, 1);
    else
        control->Draw3DBorder(context, square, 0, 2);
}
