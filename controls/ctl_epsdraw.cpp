// The EPS control on its card: the engine does not interpret PostScript,
// so it shows its background when opaque, its border, its focus frame and
// selection handles, and a dashed cross over it while it is moved or
// resized.
#include "controls/ctl_drawparts.h"
#include "controls/ctl_eps.h"

#include "graphics/draw/drw_context.h"
#include "objects/obj_properties.h"

namespace {

const uint16_t kLineSolid = 0, kLineDoubleDash = 2, kCapButt = 1, kJoinBevel = 2;
const uint8_t kCrossDashes[2] = {4, 4};

}  // namespace

void KXEPS::Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite)
{
    if (!KXControlBeginDraw(this, context, isolated, sprite))
        return;
    bool border = (flags & KXepsflagshowborder) != 0;
    KXRectangle inner = border ? KXRectangleInset(rect, borderWidth) : rect;
    if ((flags & KXobjectflagopaque) != 0) {
        SetForeground(context, KXslotback, false, false);
        context->FillRect(inner, false);
    }
    if ((state & (KXcontrolstatemoving | KXcontrolstateedges)) != 0) {
        context->SetLineAttributes(0, kLineDoubleDash, kCapButt, kJoinBevel);
        context->SetForeground(context->GetBlack());
        context->SetBackground(context->GetWhite());
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        context->SetDashes(0, kCrossDashes, 2);
        int64_t right = int64_t(inner.x) + inner.width, bottom = int64_t(inner.y) + inner.height;
        const int16_t diagonals[8] = {inner.x, inner.y, KXCoordinateClamp(right), KXCoordinateClamp(bottom),
                                      inner.x, KXCoordinateClamp(bottom), KXCoordinateClamp(right), inner.y};
        context->DrawSegments(diagonals, 2);
        context->SetLineAttributes(0, kLineSolid, kCapButt, kJoinBevel);
        context->SetBackground(context->GetBackgroundColor());
    }
    if (border) {
        if ((flags & KXcontrolflag3d) != 0)
            Draw3DBorder(context, rect, 2, borderWidth);
        else
            DrawBorder(context, rect, borderWidth);
    }
    if ((state & KXobjectstatefocused) != 0)
        DrawFocusBorder(context, dirty);
    KXControlEndDraw(this, context, isolated);
}
