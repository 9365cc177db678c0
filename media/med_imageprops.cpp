// The image's own properties: the file it shows, its pixels as bytes
// (alpha, red, green, blue per pixel, or one alpha byte per pixel, rows
// top to bottom), its stored picture as text, its angle, hot spot, frames
// and the flags that say how it is kept and drawn. Every other property
// is the control base's.
#include "media/med_image.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_stream.h"
#include "media/med_import.h"
#include "media/med_imagerep.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_properties.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"
#include "services/svc_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The names of the resize qualities, by their number.
const char *const kResizeQualities[] = {"normal", "good", "best"};

// The kinds of pixel bytes the image hands out and takes.
enum class PixelBytes { argb, alpha, mask };

// Where GetPixelBytes writes: the value's bytes, its width in pixels and
// its kind.
struct PixelBytesOut {
    uint8_t *bytes;
    uint32_t width;
    uint32_t height;
    PixelBytes kind;
};

// Writes the bitmap's pixels into the value's bytes, as far as both reach.
void WritePixelBytes(const KXBitmap *bitmap, void *context)
{
    const PixelBytesOut &out = *static_cast<const PixelBytesOut *>(context);
    uint32_t w = out.width;
    uint32_t columns = std::min(w, bitmap->width);
    for (uint32_t y = 0; y < std::min(out.height, bitmap->height); y++) {
        const uint32_t *row = KXBitmapRow(bitmap, y);
        uint8_t *line = out.bytes + size_t(y) * w * (out.kind == PixelBytes::argb ? 4 : 1);
        if (out.kind == PixelBytes::argb) {
            for (uint32_t x = 0; x < columns; x++) {
                uint32_t p = row[x];
                line[x * 4] = uint8_t(p >> 24);
                line[x * 4 + 1] = uint8_t(p >> 16);
                line[x * 4 + 2] = uint8_t(p >> 8);
                line[x * 4 + 3] = uint8_t(p);
            }
        } else {
            for (uint32_t x = 0; x < columns; x++) {
                uint8_t alpha = uint8_t(row[x] >> 24);
                line[x] = out.kind == PixelBytes::mask && alpha != 0 ? 255 : alpha;
            }
        }
    }
}

// The pixels as shown, at the control's size: four bytes a pixel (alpha,
// red, green, blue) or one (alpha, or 255 for any alpha but 0 as a mask);
// all 0 without a picture, empty when memory runs out.
void GetPixelBytes(KXImage *image, PixelBytes kind, KXWorkValue &value)
{
    uint32_t w = image->rect.width, h = image->rect.height;
    size_t size = 0;
    char *bytes = nullptr;
    // A value holds at most 4 GiB - 1 bytes.
    if (KXBitmapSizeIsValid(w, h, &size) && kind != PixelBytes::argb)
        size /= 4;
    if (size != 0 && size <= UINT32_MAX)
        bytes = value.Reserve(uint32_t(size));
    if (bytes == nullptr) {
        value.Clear();
        return;
    }
    std::memset(bytes, 0, size);
    PixelBytesOut out = {reinterpret_cast<uint8_t *>(bytes), w, h, kind};
    image->ReadBitmap(WritePixelBytes, &out);
    value.SetStaticText(bytes, uint32_t(size));
}

// Red, green and blue of each pixel from bytes 1 to 3 of its group of four;
// each pixel keeps its alpha.
void SetColourBytes(KXBitmap *bitmap, const KXStringRef &data)
{
    uint32_t rowLength = std::min(data.length / bitmap->height, bitmap->width * 4);
    const uint8_t *in = reinterpret_cast<const uint8_t *>(data.data);
    for (uint32_t y = 0; y < bitmap->height; y++, in += rowLength) {
        uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < rowLength / 4; x++) {
            const uint8_t *p = in + x * 4;
            row[x] = (row[x] & 0xFF000000) | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
    }
}

// New pixel bytes over the picture as shown; without a picture the image
// starts opaque black. An empty value changes nothing, nor does running
// out of memory.
void SetPixelBytes(KXImage *image, PixelBytes kind, const KXStringRef &data)
{
    if (data.length == 0 || image->rect.width == 0 || image->rect.height == 0)
        return;
    KXBitmap *bitmap = nullptr;
    if (!image->CopyBitmap(&bitmap)) {
        if (!KXBitmapCreate(image->rect.width, image->rect.height, &bitmap))
            return;
        KXBitmapFill(bitmap, 0xFF000000);
    }
    if (kind == PixelBytes::argb)
        SetColourBytes(bitmap, data);
    else
        KXBitmapSetAlphaFromBytes(bitmap, reinterpret_cast<const uint8_t *>(data.data), data.length,
                                  kind == PixelBytes::mask);
    bool ok = image->SetBitmap(bitmap, 1.0f, false);
    KXBitmapDestroy(bitmap);
    if (ok)
        image->Refresh();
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
    image->Refresh();
    if (image->GetRep() != nullptr || empty)
        KXServicesResultClear();
    else
        KXServicesResultSet("could not open image");
}

// The stored picture as file data: encoded and vector bytes as stored,
// run-length data or, without it, its first plane; empty for a file
// reference or without a picture.
void GetImageText(KXImage *image, KXWorkValue &value)
{
    // What was painted belongs to the data.
    image->CommitPainting();
    const KXCompressedImage *stored = image->stored;
    if (image->GetRep() == nullptr || image->ShowsFile() || stored == nullptr) {
        value.Clear();
        return;
    }
    if (stored->data != nullptr) {
        value.CopyBytes(stored->data, stored->size);
    } else if (stored->kind == KXcompressionrle && stored->planes != nullptr && stored->color_count != 0 &&
               stored->planes[0] != nullptr) {
        value.CopyBytes(stored->planes[0], stored->plane_sizes[0]);
    } else {
        value.Clear();
    }
}

// Image file data becomes the picture: GIF, PNG, JPEG and vector data as
// stored, other formats decoded. Data that cannot be read changes nothing.
// Empty text removes a picture that is not a file's.
void SetImageText(KXImage *image, const KXStringRef &data)
{
    if (data.length == 0) {
        if (image->ShowsFile())
            return;
        image->SetFileName(nullptr);
        image->Refresh();
        return;
    }
    KXStream *stream = KXStreamOpenMemory(data);
    if (stream == nullptr)
        return;
    int32_t hotX = 0, hotY = 0;
    char *loaderName = nullptr;
    KXCompressedImage *record = nullptr;
    KXBitmap *bitmap = nullptr;
    bool read = KXImageImportFromStream(stream, nullptr, &hotX, &hotY, &loaderName, &record, &bitmap);
    KXStreamClose(&stream);
    KXCStringFree(loaderName);
    if (!read)
        return;
    bool ok;
    if (record != nullptr) {
        // The picture is the image's own data now, not a file's.
        if (image->ShowsFile())
            image->SetFileName(nullptr);
        ok = image->SetCompressedData(record);
    } else {
        ok = bitmap != nullptr && image->SetBitmap(bitmap, 1.0f, false);
    }
    KXBitmapDestroy(bitmap);
    if (ok)
        image->Refresh();
}

// Bytes of the stored data: encoded or vector bytes, run-length data or
// the sum of its planes; 0 for a file reference or without a picture.
uint32_t StoredSize(const KXImage *image)
{
    const KXCompressedImage *stored = image->stored;
    if (stored == nullptr || image->ShowsFile())
        return 0;
    if (stored->data != nullptr || stored->kind != KXcompressionrle || stored->planes == nullptr)
        return stored->size;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < stored->color_count; i++)
        sum += stored->plane_sizes[i];
    return uint32_t(std::min<uint64_t>(sum, UINT32_MAX));
}

// The name of the compression the picture is kept in.
const char *PaintCompressionName(KXImageRep *rep)
{
    switch (rep != nullptr ? rep->GetCompression() : 0) {
    case KXcompressiongif:
        return "gif";
    case KXcompressionjpeg:
        return "jpeg";
    case KXcompressionpng:
        return "png";
    case KXcompressionvector:
        return "pict";
    default:
        return "rle";
    }
}

// A hot-spot coordinate held within the picture: no more than its side,
// no less than 1.
int16_t ClampHot(int16_t at, uint32_t side)
{
    int32_t v = at;
    if (v > int32_t(side))
        v = int32_t(side);
    if (v < 1)
        v = 1;
    return int16_t(v);
}

}  // namespace

int KXImage::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    switch (property) {
    case KXimagepropertypaintcompression:
        value.SetStaticCString(PaintCompressionName(rep));
        return 1;
    case KXpropertyfilename:
        return value.CopyCString(ShowsFile() && fileName != nullptr ? fileName : "") ? 1 : 0;
    case KXpropertyalwaysbuffer:
        value.SetBoolean((flags & KXimageflagalwaysbuffer) != 0);
        return 1;
    case KXimagepropertysize:
        value.SetUnsigned(StoredSize(this));
        return 1;
    case KXimagepropertyangle:
        value.SetInteger(angle);
        return 1;
    case KXimagepropertymagnify:
        value.SetBoolean(IsMagnified());
        return 1;
    case KXimagepropertyhotspot:
        value.SetPoint(hotSpotX, hotSpotY);
        return 1;
    case KXimagepropertyxhot:
        value.SetInteger(hotSpotX);
        return 1;
    case KXimagepropertyyhot:
        value.SetInteger(hotSpotY);
        return 1;
    case KXimagepropertyimagepixmapid:
    case KXimagepropertymaskpixmapid:
        value.Clear();
        return 1;
    case KXimagepropertyalphadata:
        GetPixelBytes(this, PixelBytes::alpha, value);
        return 1;
    case KXimagepropertymaskdata:
        GetPixelBytes(this, PixelBytes::mask, value);
        return 1;
    case KXimagepropertyimagedata:
        GetPixelBytes(this, PixelBytes::argb, value);
        return 1;
    case KXimagepropertydontdither:
        value.SetBoolean((flags & KXimageflagdontdither) != 0);
        return 1;
    case KXimagepropertycurrentframe:
        value.SetInteger(int32_t(currentFrame) + 1);
        return 1;
    case KXimagepropertyframecount: {
        uint32_t count = rep != nullptr ? rep->GetFrameCount() : 0;
        value.SetUnsigned(count > 1 ? count : 0);
        return 1;
    }
    case KXimagepropertyrepeatcount:
        value.SetInteger(repeatValue);
        return 1;
    case KXimagepropertypalindromeframes:
        value.SetBoolean((flags & KXimageflagpalindrome) != 0);
        return 1;
    case KXimagepropertyconstantmask:
        value.SetBoolean((flags & KXimageflagconstantmask) != 0);
        return 1;
    case KXimagepropertyresizequality:
        value.SetStaticCString(kResizeQualities[resizeQuality <= 2 ? resizeQuality : 0]);
        return 1;
    case KXpropertyformattedwidth:
    case KXpropertyformattedheight: {
        uint32_t w = 0, h = 0;
        if (!GetRepGeometry(&w, &h))
            w = h = 0;
        value.SetUnsigned(property == KXpropertyformattedwidth ? w : h);
        return 1;
    }
    case KXpropertytext:
        GetImageText(this, value);
        return 1;
    case KXimagepropertycenterrect:
        if (centreRect.x == -32768)
            value.Clear();
        else
            value.SetRect(centreRect);
        return 1;
    default:
        return KXControl::GetProp(part, property, value, effective);
    }
}

int KXImage::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    auto fail = [&text](uint16_t code) { return KXPropertyFail(code, text) ? 1 : 0; };
    // A flag of the image; an open image is drawn again when it changed,
    // unless told otherwise.
    auto flag = [&](uint32_t bit, bool redraw) {
        bool changed;
        if (!KXTextToFlag(text, &flags, bit, &changed))
            return fail(KXerrorpropertyflag);
        if (changed && redraw && openCount != 0)
            Redraw(rect);
        return 1;
    };
    switch (property) {
    case KXpropertyfilename:
        SetImageFileName(this, value);
        return 1;
    case KXpropertyalwaysbuffer:
        return flag(KXimageflagalwaysbuffer, true);
    case KXimagepropertydontdither:
        return flag(KXimageflagdontdither, false);
    case KXimagepropertypalindromeframes:
        return flag(KXimageflagpalindrome, true);
    case KXimagepropertyconstantmask:
        return flag(KXimageflagconstantmask, true);
    case KXimagepropertyangle: {
        int16_t number;
        if (!KXTextToInt16(text, &number))
            return fail(KXerrorimageangle);
        SetAngle(number);
        return 1;
    }
    case KXimagepropertymagnify: {
        bool on;
        if (!KXTextToBool(text, &on))
            return fail(KXerrorpropertyflag);
        if (on == IsMagnified())
            return 1;
        if (on)
            BeginMagnify(int16_t(rect.width / 2), int16_t(rect.height / 2));
        else
            EndMagnify(true);
        if (openCount != 0)
            Redraw(rect);
        return 1;
    }
    case KXimagepropertyhotspot:
    case KXimagepropertyxhot:
    case KXimagepropertyyhot: {
        int16_t x = hotSpotX, y = hotSpotY;
        bool ok = property == KXimagepropertyhotspot ? KXTextToInt16Pair(text, &x, &y)
                  : property == KXimagepropertyxhot  ? KXTextToInt16(text, &x)
                                                     : KXTextToInt16(text, &y);
        if (!ok)
            return fail(property == KXimagepropertyhotspot ? KXerrorimagehotspot
                        : property == KXimagepropertyxhot  ? KXerrorimagexhot
                                                           : KXerrorimageyhot);
        uint32_t w, h;
        GetSourceSize(&w, &h);
        if (property != KXimagepropertyyhot)
            hotSpotX = ClampHot(x, w);
        if (property != KXimagepropertyxhot)
            hotSpotY = ClampHot(y, h);
        return 1;
    }
    case KXimagepropertyimagepixmapid:
    case KXimagepropertymaskpixmapid:
        return 1;
    case KXimagepropertyalphadata:
        SetPixelBytes(this, PixelBytes::alpha, text);
        return 1;
    case KXimagepropertymaskdata:
        SetPixelBytes(this, PixelBytes::mask, text);
        return 1;
    case KXimagepropertyimagedata:
        SetPixelBytes(this, PixelBytes::argb, text);
        return 1;
    case KXimagepropertycurrentframe: {
        uint16_t number;
        if (!KXTextToUInt16(text, &number))
            return fail(KXerrorpropertynumber);
        SetCurrentFrame(int32_t(number) - 1);
        return 1;
    }
    case KXimagepropertyrepeatcount: {
        int16_t number;
        if (!KXTextToInt16(text, &number))
            return fail(KXerrorpropertynumber);
        SetRepeatCount(number);
        return 1;
    }
    case KXimagepropertyresizequality:
        for (uint8_t i = 0; i < 3; i++) {
            if (KXStringRef(kResizeQualities[i], uint32_t(std::strlen(kResizeQualities[i]))).EqualsNoCase(text))
                resizeQuality = i;
        }
        return 1;
    case KXpropertytext:
        SetImageText(this, text);
        return 1;
    case KXimagepropertycenterrect: {
        KXRectangle centre = {-32768, -32768, 65535, 65535};
        if (text.length != 0) {
            int16_t left, top, right, bottom;
            if (!KXTextToRectangleEdges(text, &left, &top, &right, &bottom))
                return fail(KXerrorpropertyrect);
            centre.x = left < 1 ? 0 : left;
            centre.y = top < 1 ? 0 : top;
            centre.width = left < right ? uint16_t(int32_t(right) - left) : 0;
            centre.height = top < bottom ? uint16_t(int32_t(bottom) - top) : 0;
        }
        centreRect = centre;
        NotifyDependents(false);
        if (openCount != 0)
            Redraw(rect);
        return 1;
    }
    case KXpropertyvisible:
    case KXpropertyinvisible: {
        bool wasVisible = (flags & KXobjectflagvisible) != 0;
        int status = KXControl::SetProp(part, property, value);
        bool visible = (flags & KXobjectflagvisible) != 0;
        if (status != 0 && visible != wasVisible)
            ShownChanged(visible);
        return status;
    }
    case KXpropertyink:
    case KXpropertyblendlevel: {
        uint8_t oldInk = ink, oldLevel = blendLevel;
        int status = KXControl::SetProp(part, property, value);
        if (status != 0 && (ink != oldInk || blendLevel != oldLevel))
            NotifyDependents(false);
        return status;
    }
    default:
        return KXControl::SetProp(part, property, value);
    }
}

void KXImage::SetAngle(int16_t degrees)
{
    // Into 0 to 359, counting back from 359 for a negative number.
    uint16_t turned = degrees < 0 ? uint16_t(359 - ((-int32_t(degrees) - 1) % 360)) : uint16_t(degrees % 360);
    if (turned == angle)
        return;
    KXRectangle old = rect;
    ComputeRotationTransform(turned);
    angle = turned;
    if (angle != 0)
        flags |= KXimageflagangle;
    else
        flags &= ~KXimageflagangle;
    Redraw(old);
    NotifyDependents(false);
}

void KXImage::SetRepeatCount(int16_t count)
{
    // Without a stored value a picture repeats without end.
    if (count < 0)
        flags &= ~KXimageflagrepeat;
    else
        flags |= KXimageflagrepeat;
    repeatValue = repeatCounter = count;
    uint32_t frames = rep != nullptr ? rep->GetFrameCount() : 0;
    if (openCount == 0 || frames < 2 || count == 0)
        return;
    int32_t next = currentFrame + 1;
    SetCurrentFrame(next < int32_t(frames) ? next : 0);
    PostFrameStep();
}

void KXImage::ShownChanged(bool visible)
{
    if (!visible) {
        if ((flags & KXimageflagalwaysbuffer) == 0 && rep != nullptr)
            CloseRep();
        return;
    }
    if (rep != nullptr && rep->GetFrameCount() > 1)
        PostFrameStep();
}
