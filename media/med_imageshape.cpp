// The image's shape for pixel comparisons: its current frame lent as a
// mask when the picture has transparency, else its rectangle.
#include "media/med_image.h"

#include "media/med_bitmap.h"
#include "media/med_imagerep.h"
#include "media/med_loader.h"
#include "objects/obj_record.h"
#include "objects/obj_shape.h"

#include <algorithm>

namespace {

const uint32_t kImageShowBorder = 0x20;

}  // namespace

bool KXImage::DescribeShape(int16_t x, int16_t y, uint16_t width, uint16_t height, KXShape &shape)
{
    KXRectangle placed = {x, y, width, height};
    if (rep == nullptr)
        return false;
    OpenRep();
    uint32_t index = uint32_t(std::max<int16_t>(currentFrame, 0));
    KXImageFrame *frame = nullptr;
    if (!rep->LockBitmapFrame(index, 1.0f, &frame) || frame == nullptr || frame->bitmap == nullptr) {
        CloseRep();
        return false;
    }
    KXBitmapCheckTransparency(frame->bitmap);
    if (!KXBitmapHasTransparency(frame->bitmap)) {
        rep->UnlockBitmapFrame(index, frame);
        CloseRep();
        shape = KXShapeMake(KXshapefilled, placed);
        return true;
    }
    shape = KXShapeMake(KXshapemask, placed);
    shape.originX = x;
    shape.originY = y;
    shape.bitmap = frame->bitmap;
    shape.scale = 1.0f;
    shape.lent = frame;
    shape.lentIndex = index;
    return true;
}

void KXImage::UnlockBitmap(KXShape &shape)
{
    if (shape.lent == nullptr)
        return;
    rep->UnlockBitmapFrame(shape.lentIndex, static_cast<KXImageFrame *>(shape.lent));
    CloseRep();
    shape.lent = nullptr;
    shape.bitmap = nullptr;
}

// A border, a focus border, a vector picture or a picture shown at another
// size than its own must be drawn to be known; so must an image without a
// picture.
bool KXImage::GetShape(KXShape &shape)
{
    bool focusBorder = (state & KXobjectstatefocused) != 0 && (extraFlags & KXobjectextranofocusborder) == 0;
    uint32_t naturalWidth = 0, naturalHeight = 0;
    bool natural = GetRepGeometry(&naturalWidth, &naturalHeight) && naturalWidth == rect.width &&
                   naturalHeight == rect.height && angle == 0 && flipFlags == 0;
    if ((flags & kImageShowBorder) != 0 || focusBorder || rep == nullptr || rep->GetType() == KXimagerepvector ||
        !natural || !DescribeShape(rect.x, rect.y, rect.width, rect.height, shape))
        shape = KXShapeMake(KXshapedrawn, rect);
    return true;
}

void KXImage::ReleaseShape(KXShape &shape)
{
    if (shape.kind == KXshapemask)
        UnlockBitmap(shape);
}
