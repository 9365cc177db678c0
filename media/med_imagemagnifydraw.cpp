// The magnifier's view: the card under the magnified area rendered at its
// own size, then drawn enlarged by the magnification, a band of rows of
// the magnifier at a time.
#include "media/med_image.h"

#include "controls/ctl_palette.h"
#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/library/gfx_image.h"
#include "media/med_bitmap.h"
#include "objects/obj_card.h"
#include "objects/obj_stack.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The widest view drawn, in the context's 16-bit coordinates.
const int64_t kWidestView = 32767;

// One band of the view: source row `row` of the rendered area with every
// pixel repeated `factor` times across, the row repeated `factor` times
// down, drawn at (0, top).
void DrawBand(KXDrawContext *context, const KXBitmap *area, uint32_t row, uint32_t factor, uint32_t width,
              int64_t top)
{
    std::vector<uint32_t> band(size_t(width) * factor);
    const uint32_t *source = reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(area->pixels) +
                                                                size_t(row) * area->stride);
    for (uint32_t x = 0; x < width; x++)
        band[x] = source[x / factor];
    for (uint32_t y = 1; y < factor; y++)
        std::memcpy(band.data() + size_t(y) * width, band.data(), size_t(width) * 4);
    KXGfxRaster raster = {1, width, factor, width * 4, band.data()};
    KXGfxImage *image = nullptr;
    if (!KXGfxImageCreateWithRasterCopy(raster, &image))
        return;
    KXImageDescription description = {};
    description.image = image;
    context->DrawImage(description, 0, 0, uint16_t(width), uint16_t(factor), 0, int16_t(top));
    KXGfxImageRelease(image);
}

}  // namespace

void KXImage::DrawMagnified(KXDrawContext *context, const KXRectangle &dirty)
{
    if (KXmagnifiercontrol == nullptr) {
        EndMagnify(false);
        return;
    }
    KXStack *stack = GetStack();
    KXObject *current = stack != nullptr ? stack->currentCard : nullptr;
    KXCard *card = current != nullptr && current->GetType() == KXobjecttypecard ? static_cast<KXCard *>(current)
                                                                                 : nullptr;
    uint32_t factor = std::max<uint32_t>(KXmagnifyfactor, 1);
    KXRectangle area = KXRectangleOffset(KXmagnifyarea, rect.x, rect.y);
    if (card == nullptr || KXRectangleIsEmpty(area))
        return;
    // Only the rows of the area under the dirty bands, and no more columns
    // than the view can show, are rendered.
    uint32_t width = uint32_t(std::min<int64_t>(int64_t(area.width) * factor, kWidestView));
    int64_t height = int64_t(area.height) * factor;
    int64_t first = std::max<int64_t>(dirty.y, 0) / factor * factor;
    int64_t last = std::min<int64_t>(int64_t(dirty.y) + dirty.height, height);
    if (first >= last || width == 0)
        return;
    int64_t firstRow = first / factor, rows = (last - first + factor - 1) / factor;
    int16_t top = int16_t(std::min<int64_t>(area.y + firstRow, INT16_MAX));
    KXRectangle under = {area.x, top, uint16_t((width + factor - 1) / factor), uint16_t(rows)};
    KXBitmap *pixels = nullptr;
    if (!KXBitmapCreate(under.width, under.height, &pixels))
        return;
    KXBitmapClear(pixels);
    {
        KXGfxDrawContext drawn(pixels->width, pixels->height, pixels->stride, pixels->pixels, true);
        if (drawn.GetLibraryContext() != nullptr) {
            drawn.SetOrigin(under.x, under.y);
            drawn.ClipToRect(under);
            card->Draw(&drawn, under);
        }
    }
    for (int64_t band = first; band < last; band += factor)
        DrawBand(context, pixels, uint32_t(band / factor - firstRow), factor, width, band);
    KXBitmapDestroy(pixels);
}
