// The image's pixels in and out: reading a picture file into the image,
// keeping a bitmap as the image's stored data, and lending out the current
// frame's pixels.
#include "media/med_image.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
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
    // A picture that names no hot spot has it at 1,1.
    int32_t hotX = 1, hotY = 1;
    char *loaderName = nullptr;
    KXCompressedImage *record = nullptr;
    KXBitmap *bitmap = nullptr;
    if (!KXImageImportFromStream(stream, mask, &hotX, &hotY, &loaderName, &record, &bitmap))
        return false;
    bool ok;
    if (record != nullptr) {
        ok = SetCompressedData(record);
        uint32_t width = 0, height = 0;
        if (ok && (flags & KXcontrolflaglockloc) == 0 && GetRepGeometry(&width, &height)) {
            rect.width = PictureSide(width);
            rect.height = PictureSide(height);
        }
    } else {
        ok = bitmap != nullptr && SetBitmap(bitmap, 1.0f, true);
    }
    KXBitmapDestroy(bitmap);
    uint32_t width = 0, height = 0;
    if (ok && GetRepGeometry(&width, &height)) {
        hotSpotX = int16_t(hotX);
        hotSpotY = int16_t(hotY);
    }
    // An unnamed image takes the name the file gives its picture (XBM and
    // XPM files carry one), else the file's own name.
    if (ok && (GetName() == nullptr || KXNameIsEmpty(GetName()))) {
        if (loaderName != nullptr && loaderName[0] != '\0')
            ok = SetName(loaderName);
        else if (path != nullptr)
            ok = SetName(KXPathLastPart(path));
    }
    KXCStringFree(loaderName);
    return ok;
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
