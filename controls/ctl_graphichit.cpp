// Which points of a card a graphic answers for: its stroke, and its inside
// when it is filled. A press elsewhere in its rectangle reaches whatever
// lies below it. A press on the shape sends the mouse messages.
#include "controls/ctl_graphic.h"

#include "controls/ctl_graphiceditor.h"
#include "foundation/fnd_geometry.h"
#include "objects/obj_control.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_node.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Whether the point lies inside the polylines, each closed, even-odd over
// all of them.
bool KXPolylinesContain(const KXPoint *points, uint16_t count, int x, int y)
{
    bool inside = false;
    std::vector<KXPoint> run;
    for (uint32_t i = 0; i <= count; i++) {
        if (i < count && !KXPointIsBreak(points[i])) {
            run.push_back(points[i]);
            continue;
        }
        if (run.size() > 2) {
            if (run.front().x != run.back().x || run.front().y != run.back().y)
                run.push_back(run.front());
            if (KXPolygonContainsPoint(run.data(), uint16_t(run.size()), x, y))
                inside = !inside;
        }
        run.clear();
    }
    return inside;
}

// Whether the point lies outside the ellipse with those half axes about
// the centre, measured from the centre.
bool KXOutsideEllipse(double dx, double dy, double rx, double ry)
{
    return (dx / rx) * (dx / rx) + (dy / ry) * (dy / ry) > 1;
}

}  // namespace

void KXGraphic::ComputeRegularPoints(const KXRectangle &r, KXPoint *outline) const
{
    int16_t rx = int16_t((r.width >> 1) - 1);
    int16_t ry = int16_t((r.height >> 1) - 1);
    int16_t cx = int16_t(r.x + (r.width >> 1));
    int16_t cy = int16_t(r.y + (r.height >> 1));
    const double pi = std::acos(-1.0);
    for (uint16_t i = 0; i < polySides; i++) {
        double theta = i * 2 * pi / polySides + angle * 2 * pi / 360;
        outline[i].x = int16_t(cx + std::trunc(std::cos(theta) * rx));
        outline[i].y = int16_t(cy + std::trunc(std::sin(theta) * ry));
    }
    outline[polySides] = outline[0];
}

bool KXGraphic::HitTestRect(const KXRectangle &r)
{
    if (!IsShown())
        return false;
    KXRectangle overlap = KXRectangleIntersect(r, rect);
    if (overlap.width == 0 || overlap.height == 0)
        return false;
    if ((state & KXobjectstateselected) != 0 || overlap.width > 2 || overlap.height > 2)
        return true;
    if (editor != nullptr && editor->HandleAt(overlap.x, overlap.y) >= 0)
        return true;
    int x = r.x, y = r.y;
    bool filled = (flags & KXgraphicflagfilled) != 0;
    switch (GetStyle()) {
    case KXgraphicstylerectangle:
    case KXgraphicstyleroundrect: {
        if (filled)
            return true;
        int band = lineSize + ((flags & KXgraphicflagshowborder) != 0 ? borderWidth : 0);
        return !KXRectangleContainsPoint(KXRectangleInset(rect, band), x, y);
    }
    case KXgraphicstylepolygon:
    case KXgraphicstylecurve:
        if (pointCount <= 1)
            return true;
        if (filled && KXPolylinesContain(points, pointCount, x, y))
            return true;
        return KXPolygonHitTest(points, pointCount, x, y, lineSize);
    case KXgraphicstyleoval: {
        if (rect.width <= 4 || rect.height <= 4)
            return true;
        // The ellipse as drawn, centred in the rectangle, a pixel larger
        // every way; the point is taken at its pixel's centre, so that the
        // tolerance is the same on every side.
        double rx = (rect.width >> 1) + 1, ry = (rect.height >> 1) + 1;
        double dx = std::abs(x + 0.5 - (rect.x + rect.width / 2.0));
        double dy = std::abs(y + 0.5 - (rect.y + rect.height / 2.0));
        if (KXOutsideEllipse(dx, dy, rx, ry))
            return false;
        if (filled)
            return true;
        double innerX = rx - lineSize - 2, innerY = ry - lineSize - 2;
        return innerX <= 0 || innerY <= 0 || KXOutsideEllipse(dx, dy, innerX, innerY);
    }
    case KXgraphicstyleregular: {
        if (polySides == 0)
            return false;
        // The outline as drawn: inside the border and half the stroke.
        KXRectangle shape = rect;
        if ((flags & KXgraphicflagshowborder) != 0)
            shape = KXRectangleInset(shape, borderWidth);
        if (lineSize != 0)
            shape = KXRectangleInset(shape, lineSize >> 1);
        std::vector<KXPoint> vertices(size_t(polySides) + 1);
        ComputeRegularPoints(shape, vertices.data());
        uint16_t n = uint16_t(vertices.size());
        return KXPolygonHitTest(vertices.data(), n, x, y, lineSize) ||
               (filled && KXPolygonContainsPoint(vertices.data(), n, x, y));
    }
    case KXgraphicstyleline:
        return KXPolygonHitTest(points, pointCount, x, y, lineSize);
    default:
        return true;
    }
}

namespace {

// Whether the tool edits the graphic's handles on a press (the browse
// tool hands a press over after its mouseDown).
bool KXEditingTool(uint16_t tool)
{
    return tool == KXtoolpointer || tool == KXtoolgraphic;
}

}  // namespace

KXRectangle KXGraphic::GetEffectiveRect()
{
    KXRectangle effective = KXControl::GetEffectiveRect();
    if (editor == nullptr)
        return effective;
    KXRectangle handles = editor->GetHandlesRect();
    return KXRectangleIsEmpty(handles) ? effective : KXRectangleUnion(effective, handles);
}

bool KXGraphic::MouseMove(int16_t x, int16_t y)
{
    bool editing = (state & (KXcontrolstategrabbed | KXcontrolstatecreating | KXcontrolstatemoving |
                             KXcontrolstateedges | KXobjectstatemenuup)) != 0;
    if (editor != nullptr && !editing && IsShown() &&
        !((flags & KXobjectflagdisabled) != 0 && KXToolInEffect(this) == KXtoolbrowse) && editor->MouseMove(x, y)) {
        pointerX = x;
        pointerY = y;
        return true;
    }
    return KXControl::MouseMove(x, y);
}

bool KXGraphic::MouseDown(uint16_t button)
{
    uint16_t tool = KXToolInEffect(this);
    bool editing = (state & (KXcontrolstatepressed | KXcontrolstategrabbed | KXcontrolstatecreating |
                             KXcontrolstatemoving | KXcontrolstateedges | KXobjectstatemenuup)) != 0;
    // A handle under the pointer is dragged instead of the graphic being
    // selected.
    if (button == 1 && editor != nullptr && !editing && KXEditingTool(tool) &&
        editor->MouseDown(pointerX, pointerY, 1)) {
        state |= KXcontrolstatepressed;
        return true;
    }
    bool taken;
    if (!OwnPressStart(button, &taken))
        return taken;
    if (button != 1) {
        SendMessageInt1(KXnamemousedown, button);
        return true;
    }
    if (tool == KXtoolbrowse) {
        int status = SendMessageInt1(KXnamemousedown, 1);
        if (editor != nullptr && status != KXstatusdone)
            editor->MouseDown(pointerX, pointerY, 1);
    }
    // Editing the shape and selecting it belong to the editing tools.
    return tool == KXtoolbrowse || tool == KXtoolhelp || tool == KXtoolpointer || tool == KXtoolgraphic;
}

bool KXGraphic::MouseUp(uint16_t button)
{
    uint16_t tool = KXToolInEffect(this);
    if (button == 1 && editor != nullptr && (state & KXcontrolstatepressed) != 0 &&
        (tool == KXtoolbrowse || KXEditingTool(tool)))
        editor->MouseUp(pointerX, pointerY, 1);
    bool taken;
    if (!OwnReleaseStart(button, &taken))
        return taken;
    bool outside = !KXRectangleContainsPoint(rect, pointerX, pointerY);
    if (button != 1) {
        SendMessageInt1(outside ? KXnamemouserelease : KXnamemouseup, button);
        return true;
    }
    if (tool == KXtoolbrowse)
        SendMessageInt1(outside ? KXnamemouserelease : KXnamemouseup, 1);
    return tool == KXtoolbrowse || tool == KXtoolhelp || tool == KXtoolpointer || tool == KXtoolgraphic;
}
