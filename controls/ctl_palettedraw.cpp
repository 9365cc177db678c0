// The colour palette drawn as its grid of cells, and the magnifier, whose
// view the magnified image draws.
#include "controls/ctl_drawparts.h"
#include "controls/ctl_palette.h"

#include "graphics/draw/drw_context.h"
#include "media/med_image.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_display.h"

#include <algorithm>

// Goes through the palette indices in order and skips the cells that dirty does not touch. The
// selection frame is drawn right after its own cell's fill, which would otherwise cover it.
void KXColorPalette::Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite)
{
    if (!KXControlBeginDraw(this, context, isolated, sprite))
        return;
    // Without a display the depth counts as 32, for which GetGridSize gives 16 x 16, so 256 cells.
    uint16_t depth = KXdisplay != nullptr ? KXdisplay->GetDepth() : 32;
    uint16_t rows, columns;
    GetGridSize(depth, &rows, &columns);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    uint32_t cells = uint32_t(rows) * columns;
    for (uint32_t index = 0; index < cells; index++) {
        KXRectangle cell = GetCellRect(index, depth);
        if (KXRectangleIsEmpty(KXRectangleIntersect(cell, dirty)))
            continue;
        KXColor color;
        KXDisplay::GetPaletteColor(index, color);
        KXDisplay::ResolveColorPixel(color);
        context->SetForeground(color);
        context->FillRect(cell, false);
        // The test is on the resolved pixel, not the index, so two cells that resolve to the same
        // colour both get the frame.
        if (color.pixel == selectedPixel)
            Draw3DBorder(context, cell, 2, borderWidth);
    }
    // The border takes the room the cells leave around them.
    if ((flags & KXpaletteflagshowborder) != 0) {
        if ((flags & KXcontrolflag3d) != 0)
            Draw3DBorder(context, rect, 2, borderWidth);
        else
            DrawBorder(context, rect, borderWidth);
    }
    KXControlEndDraw(this, context, isolated);
}

// Does without the KXControlBeginDraw and KXControlEndDraw pair, so isolated and sprite have no
// effect here.
void KXMagnifier::Draw(KXDrawContext *context, const KXRectangle &dirty, bool, bool)
{
    if (KXmagnifiedimage != nullptr)
        KXmagnifiedimage->DrawMagnified(context, dirty);
}
