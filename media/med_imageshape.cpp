// The image's shape for pixel comparisons: its current frame lent as a
// mask when the picture has transparency, else its rectangle.
#include "media/med_image.h"

#include "media/med_bitmap.h"
#include "media/med_imagerep.h"
#include "media/med_loader.h"
#include "objects/obj_record.h"
#include "objects/obj_shape.h"
#include "objects/obj_control.h"

#include <algorithm>
#include <cmath>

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

bool KXImage::HitTestRect(const KXRectangle &r)
{
    if (!IsShown() || KXRectangleIsEmpty(KXRectangleIntersect(r, rect)))
        return false;
    // Areas, a selected image, one being edited by its handles and one
    // without a picture are hit wherever they meet the rectangle.
    if (r.width > 1 || r.height > 1 || (state & (KXobjectstateselected | KXcontrolstateedges |
                                                 KXcontrolstatecreating | KXcontrolstatemoving)) != 0 ||
        rep == nullptr)
        return true;
    // The picture is read as the control shows it now: the test neither
    // opens the representation (which would give a closed image its
    // picture's size) nor keeps anything open.
    RecomputeTransform();
    uint32_t index = uint32_t(std::max<int16_t>(currentFrame, 0));
    KXImageFrame *frame = nullptr;
    if (!rep->LockBitmapFrame(index, 1.0f, &frame) || frame == nullptr || frame->bitmap == nullptr)
        return true;
    // The point in the picture's own pixels.
    double px = r.x - rect.x, py = r.y - rect.y;
    bool hit = false;
    if (transformed != 0) {
        const KXImageTransform &t = transform;
        double det = double(t.a) * t.d - double(t.b) * t.c;
        if (det != 0) {
            double dx = px - t.tx, dy = py - t.ty;
            double ix = (t.d * dx - t.c * dy) / det, iy = (t.a * dy - t.b * dx) / det;
            px = ix;
            py = iy;
        } else {
            px = py = -1;
        }
    }
    double fx = std::floor(px * (frame->x_density > 0 ? frame->x_density : 1.0f));
    double fy = std::floor(py * (frame->y_density > 0 ? frame->y_density : 1.0f));
    const KXBitmap *bitmap = frame->bitmap;
    if (fx >= 0 && fy >= 0 && fx < bitmap->width && fy < bitmap->height)
        hit = (KXBitmapRow(bitmap, uint32_t(fy))[uint32_t(fx)] >> 24) != 0;
    rep->UnlockBitmapFrame(index, frame);
    return hit;
}
