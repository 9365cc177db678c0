// The image's own properties: the file it shows and its pixels as bytes
// (alpha, red, green, blue per pixel, rows top to bottom).
#include "media/med_image.h"

#include "media/med_imagerep.h"
#include "objects/obj_properties.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

const uint32_t kPropertyImageData = 505;

// After the picture changed: the control takes its natural size (kept
// centred) unless lockLoc is set, and is drawn again.
void RefreshImage(KXImage *image)
{
    KXRectangle old = image->rect;
    uint32_t w = 0, h = 0;
    if (image->GetRepGeometry(&w, &h) && w != 0 && h != 0 && (image->flags & KXcontrolflaglockloc) == 0)
        image->TakeSizeCentred(w, h);
    image->RecomputeTransform();
    image->Redraw(old);
    image->Redraw(image->rect);
}

// The pixels as shown, alpha, red, green, blue per pixel; all 0 without a
// picture, empty when memory runs out.
void GetImageData(KXImage *image, KXWorkValue &value)
{
    uint32_t w = image->rect.width, h = image->rect.height;
    size_t size = 0;
    char *bytes = nullptr;
    // A value holds at most 4 GiB - 1 bytes.
    if (KXBitmapSizeIsValid(w, h, &size) && size <= UINT32_MAX)
        bytes = value.Reserve(uint32_t(size));
    if (bytes == nullptr) {
        value.Clear();
        return;
    }
    std::memset(bytes, 0, size);
    KXBitmap *bitmap = nullptr;
    if (image->CopyBitmap(&bitmap)) {
        for (uint32_t y = 0; y < std::min(h, bitmap->height); y++) {
            const uint32_t *row = KXBitmapRow(bitmap, y);
            for (uint32_t x = 0; x < std::min(w, bitmap->width); x++) {
                uint8_t *out = reinterpret_cast<uint8_t *>(bytes) + (size_t(y) * w + x) * 4;
                for (uint32_t i = 0; i < 4; i++)
                    out[i] = uint8_t(row[x] >> (24 - 8 * i));
            }
        }
        KXBitmapDestroy(bitmap);
    }
    value.SetStaticText(bytes, uint32_t(size));
}

// Red, green and blue of each pixel from bytes 1 to 3 of its group of four;
// each pixel keeps its alpha. Without a picture the image starts opaque
// black. Nothing changes when memory runs out.
void SetImageData(KXImage *image, const KXStringRef &data)
{
    if (data.length == 0 || image->rect.width == 0 || image->rect.height == 0)
        return;
    KXBitmap *bitmap = nullptr;
    if (!image->CopyBitmap(&bitmap)) {
        if (!KXBitmapCreate(image->rect.width, image->rect.height, &bitmap))
            return;
        KXBitmapFill(bitmap, 0xFF000000);
    }
    uint32_t rowLength = std::min(data.length / bitmap->height, bitmap->width * 4);
    const uint8_t *in = reinterpret_cast<const uint8_t *>(data.data);
    for (uint32_t y = 0; y < bitmap->height; y++, in += rowLength) {
        uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < rowLength / 4; x++) {
            const uint8_t *p = in + x * 4;
            row[x] = (row[x] & 0xFF000000) | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
    }
    bool ok = image->SetBitmap(bitmap, 1.0f, false);
    KXBitmapDestroy(bitmap);
    if (ok)
        RefreshImage(image);
}

// A new file name (none for empty); the result tells whether it shows a
// picture.
void SetImageFileName(KXImage *image, KXWorkValue &value)
{
    const char *text = value.GetCString();
    bool empty = *text == '\0';
    const char *current = image->ShowsFile() && image->fileName != nullptr ? image->fileName : "";
    bool emptiesShownFile = image->GetRep() != nullptr && image->ShowsFile() && empty;
    if (!emptiesShownFile && KXCStringIsEqualCaseless(text, current))
        return;
    image->SetFileName(empty ? nullptr : text);
    RefreshImage(image);
    if (image->GetRep() != nullptr || empty)
        KXServicesResultClear();
    else
        KXServicesResultSet("could not open image");
}

}  // namespace

int KXImage::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    switch (property) {
    case KXpropertyfilename:
        value.CopyCString(ShowsFile() && fileName != nullptr ? fileName : "");
        return 1;
    case kPropertyImageData:
        GetImageData(this, value);
        return 1;
    default:
        return KXControl::GetProp(part, property, value, effective);
    }
}

int KXImage::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    switch (property) {
    case KXpropertyfilename:
        SetImageFileName(this, value);
        return 1;
    case kPropertyImageData:
        SetImageData(this, value.GetText());
        return 1;
    default:
        return KXControl::SetProp(part, property, value);
    }
}
