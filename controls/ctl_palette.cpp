/*
 * Gives a colour palette its grid, its selected colour and its storage, and tracks which magnifier
 * is open. The grid follows from the colour depth; one method turns an index into a cell's
 * rectangle and another turns a point into an index. A selection, by index or by property, is kept
 * only as a pixel resolved through the display, which is asked for the components when the
 * property is read. Opening a magnifier puts it in a global pointer, and closing or destroying it
 * clears the pointer only if it still names that control.
 */
#include "controls/ctl_palette.h"

#include "controls/ctl_drawparts.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"

#include <algorithm>

#include <new>

KXMagnifier *KXmagnifiercontrol = nullptr;

// Copies through the copy constructor and ignores the arguments; the result is null when memory
// runs out.
KXControl *KXColorPalette::Clone(bool, uint32_t, bool)
{
    return new (std::nothrow) KXColorPalette(*this);
}

// The tag byte goes first, then the object, then the custom property sets, stopping at the first
// failure. Load reads the last two in the same order, so both must change together.
int KXColorPalette::Save(KXStream *stream, uint32_t part, bool extended)
{
    int status = KXStreamWriteUInt8(KXrecordtagcolorpalette, stream);
    if (status == KX_STREAM_DONE)
        status = KXObject::Save(stream, part, extended);
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    return status;
}

int KXColorPalette::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    if (status == KX_STREAM_DONE)
        status = LoadCustomPropertySets(stream);
    return status;
}

// A copy that was never opened, or a magnifier replaced by a later one, must leave the pointer
// alone.
KXMagnifier::~KXMagnifier()
{
    if (KXmagnifiercontrol == this)
        KXmagnifiercontrol = nullptr;
}

KXControl *KXMagnifier::Clone(bool, uint32_t, bool)
{
    return new (std::nothrow) KXMagnifier(*this);
}

int KXMagnifier::Save(KXStream *stream, uint32_t part, bool extended)
{
    int status = KXStreamWriteUInt8(KXrecordtagmagnifier, stream);
    if (status == KX_STREAM_DONE)
        status = KXObject::Save(stream, part, extended);
    return status;
}

int KXMagnifier::Load(KXStream *stream, const char *version)
{
    return KXObject::Load(stream, version);
}

// The magnifier opened last takes the pointer. Clearing cursorSet makes the next pointer move set
// the tool cursor again.
void KXMagnifier::Open()
{
    KXControl::Open();
    KXmagnifiercontrol = this;
    cursorSet = 0;
}

void KXMagnifier::Close()
{
    KXControl::Close();
    // Ending the magnification of the image comes with the image's
    // magnify mode.
    if (KXmagnifiercontrol == this)
        KXmagnifiercontrol = nullptr;
}

// ---- the grid and the selected colour ------------------------------------------------------

void KXColorPalette::GetGridSize(uint16_t depth, uint16_t *rows, uint16_t *columns)
{
    // Rows times columns is two to the power of the depth for the depths listed, for example 64
    // cells at depth 6; every other depth gets 256.
    switch (depth) {
    case 1:
        *rows = 1;
        *columns = 2;
        break;
    case 2:
        *rows = *columns = 2;
        break;
    case 4:
        *rows = *columns = 4;
        break;
    case 6:
        *rows = *columns = 8;
        break;
    default:
        *rows = *columns = 16;
        break;
    }
}

KXRectangle KXColorPalette::GetCellRect(uint32_t index, uint16_t depth) const
{
    uint16_t rows, columns;
    GetGridSize(depth, &rows, &columns);
    KXRectangle r = rect;
    uint32_t inset = (flags & KXpaletteflagshowborder) != 0 ? borderWidth : 0;
    r.x = int16_t(r.x + inset);
    r.y = int16_t(r.y + inset);
    // A border wider than half the palette leaves a size of 0 instead of wrapping around as an
    // unsigned value.
    r.width = r.width > 2 * inset ? uint16_t(r.width - 2 * inset) : 0;
    r.height = r.height > 2 * inset ? uint16_t(r.height - 2 * inset) : 0;
    uint32_t row = index / columns, column = index % columns;
    // Both edges come from the same formula, so neighbouring cells meet without gaps and the
    // remainder is spread out. At width 100 with 16 columns, column 2 covers 12 to 18 and column 3
    // covers 18 to 25.
    uint32_t left = column * r.width / columns, right = (column + 1) * r.width / columns;
    uint32_t top = row * r.height / rows, bottom = (row + 1) * r.height / rows;
    return KXRectangleClamped(int64_t(r.x) + left, int64_t(r.y) + top, right - left, bottom - top);
}

uint32_t KXColorPalette::GetCellAt(int16_t x, int16_t y, uint16_t depth) const
{
    uint16_t rows, columns;
    GetGridSize(depth, &rows, &columns);
    // An empty rectangle would give the clamp an upper limit of -1 and divide by zero below.
    if (rect.width == 0 || rect.height == 0)
        return 0;
    // Points outside the rectangle land on the nearest row and column.
    int32_t dx = std::clamp<int32_t>(int32_t(x) - rect.x, 0, rect.width - 1);
    int32_t dy = std::clamp<int32_t>(int32_t(y) - rect.y, 0, rect.height - 1);
    // The division must come before the multiplication by columns, to give a whole row. In a 64 by
    // 64 palette of 16 by 16 cells, the point 50, 20 is row 5, column 12, so index 92.
    return uint32_t(dy) * rows / rect.height * columns + uint32_t(dx) * columns / rect.width;
}

// Changes the stored pixel without drawing, unlike setting the property.
void KXColorPalette::SelectIndex(uint32_t index)
{
    KXColor color;
    KXDisplay::GetPaletteColor(index, color);
    KXDisplay::ResolveColorPixel(color);
    selectedPixel = color.pixel;
}

int KXColorPalette::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    if (property != KXpalettepropertyselectedcolor)
        return KXControl::GetProp(part, property, value, effective);
    // The answer is what the display reports for the pixel, not the text that was set.
    KXColor color;
    color.pixel = selectedPixel;
    KXDisplay::QueryColorComponents(color);
    value.SetColorRGB(color.red, color.green, color.blue);
    return 1;
}

int KXColorPalette::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    if (property != KXpalettepropertyselectedcolor)
        return KXControl::SetProp(part, property, value);
    KXStringRef text = value.GetText();
    KXColor color{0, 0, 0, 0};
    char *name = nullptr;
    bool parsed = KXDisplay::ParseColor(text, color, &name);
    // The name is freed before the result is tested, so the failing path does not leak it.
    KXCStringFree(name);
    if (!parsed)
        return KXPropertyFail(KXerrorpaletteselectedcolor, text) ? 1 : 0;
    KXDisplay::ResolveColorPixel(color);
    selectedPixel = color.pixel;
    // Without an owner the colour is stored but nothing is redrawn.
    if (owner != nullptr)
        Redraw();
    return 1;
}
