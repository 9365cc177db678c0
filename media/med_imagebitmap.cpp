// The image's pixels in and out: reading a picture file into the image,
// keeping a bitmap as the image's stored data, and lending out the current
// frame's pixels.
#include "media/med_image.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_path.h"
#include "media/med_export.h"
#include "media/med_import.h"
#include "media/med_imagerep.h"

#include <algorithm>
#include <cstring>

namespace {

// A side of the control for a picture side: at least 1, at most 65535.
uint16_t PictureSide(double side)
{
    return uint16_t(std::min(std::max(side, 1.0), 65535.0));
}

}  // namespace

bool KXImage::Import(const char *path, KXStream *stream, KXStream *mask)
{
    int32_t hotX = 0, hotY = 0;
    char *loaderName = nullptr;
    KXCompressedImage *record = nullptr;
    KXBitmap *bitmap = nullptr;
    if (!KXImageImportFromStream(stream, mask, &hotX, &hotY, &loaderName, &record, &bitmap))
        return false;
    KXCStringFree(loaderName);
    bool ok;
    if (record != nullptr) {
        ok = SetCompressedData(record);
        uint32_t width = 0, height = 0;
        if (ok && GetRepGeometry(&width, &height)) {
            rect.width = PictureSide(width);
            rect.height = PictureSide(height);
        }
    } else {
        ok = bitmap != nullptr && SetBitmap(bitmap, 1.0f, true);
        hotSpotX = int16_t(hotX);
        hotSpotY = int16_t(hotY);
    }
    KXBitmapDestroy(bitmap);
    return ok && (path == nullptr || SetName(KXPathLastPart(path)));
}

bool KXImage::LockBitmap(KXBitmap **bitmap)
{
    if (rep == nullptr || lockedRep != nullptr)
        return false;
    OpenRep();
    uint32_t index = uint32_t(std::max<int16_t>(currentFrame, 0));
    KXImageFrame *frame = nullptr;
    if (!rep->LockBitmapFrame(index, 1.0f, &frame) || frame->bitmap == nullptr) {
        CloseRep();
        return false;
    }
    lockedRep = rep;
    KXImageRep::Retain(lockedRep);
    lockedFrame = frame;
    lockedBitmap = frame->bitmap;
    *bitmap = lockedBitmap;
    return true;
}

void KXImage::UnlockBitmap(KXBitmap *bitmap)
{
    if (lockedRep == nullptr || bitmap != lockedBitmap)
        return;
    uint32_t index = uint32_t(std::max<int16_t>(currentFrame, 0));
    lockedRep->UnlockBitmapFrame(index, lockedFrame);
    KXImageRep::Release(lockedRep);
    lockedRep = nullptr;
    lockedFrame = nullptr;
    lockedBitmap = nullptr;
    CloseRep();
}
