// Editing an image's pixels: the flip, rotate and crop commands work on a
// copy of what the image shows and store the result as the image's data.
#include "media/med_image.h"

#include "graphics/library/gfx_image.h"
#include "media/med_export.h"
#include "media/med_imagerender.h"
#include "media/med_imagerep.h"
#include "media/med_mutablerep.h"
#include "media/med_rotate.h"
#include "media/med_scale.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the control's rectangle while the representation is opened for a
// read: opening would otherwise give it the picture's natural size.
class KXImageReadLock {
public:
    // The flag's earlier state is noted before it is set, and it is set before OpenRep, since the
    // opening is what would change the rectangle.
    explicit KXImageReadLock(KXImage *image) : image(image), unlocked((image->flags & KXcontrolflaglockloc) == 0)
    {
        image->flags |= KXcontrolflaglockloc;
        image->OpenRep();
    }
    ~KXImageReadLock()
    {
        // Closing comes first, while the rectangle is still held. The flag is cleared only if this
        // object set it, so a lock that the image already had survives.
        image->CloseRep();
        if (unlocked)
            image->flags &= ~KXcontrolflaglockloc;
    }
    // A copy would close the representation a second time.
    KXImageReadLock(const KXImageReadLock &) = delete;
    KXImageReadLock &operator=(const KXImageReadLock &) = delete;

private:
    KXImage *image;
    bool unlocked;
};

}  // namespace

// Renders the turned picture into a new bitmap of the control's size, which the caller must
// destroy. CopyBitmap calls it with the representation checked and the read lock held; neither is
// done here.
bool KXImage::CopyTurnedBitmap(KXBitmap **copy)
{
    // Under the read lock the turn is fitted into the control's rectangle.
    RecomputeTransform();
    uint32_t index = uint32_t(std::max<int16_t>(currentFrame, 0));
    KXGfxImageFrame frame;
    if (!rep->LockImageFrame(index, 1.0f, &frame))
        return false;
    // From the frame's pixels to natural units, then the display transform.
    uint32_t w = 0, h = 0;
    GetSourceSize(&w, &h);
    float pixelsWide = float(KXGfxImageGetWidth(frame.image)), pixelsHigh = float(KXGfxImageGetHeight(frame.image));
    // A frame may hold more or fewer pixels than the natural size: 200 pixels for a width of 100
    // give a scale of 0.5. An empty frame falls back to 1 to avoid dividing by zero.
    KXGfxTransform toNatural = KXGfxTransformMakeScale(pixelsWide > 0 ? float(w) / pixelsWide : 1.0f,
                                                       pixelsHigh > 0 ? float(h) / pixelsHigh : 1.0f);
    KXGfxTransform shown = KXGfxTransformMake(transform.a, transform.b, transform.c, transform.d, transform.tx,
                                              transform.ty);
    uint32_t size[2] = {rect.width, rect.height};
    bool ok = KXGfxImageRenderToBitmap(frame.image, KXGfxTransformConcat(shown, toNatural),
                                       int32_t(KXImageQualityToFilter(resizeQuality)), size, copy);
    rep->UnlockImageFrame(index, &frame);
    // Callers expect plain, not premultiplied, colour: Rotate premultiplies the copy itself.
    if (ok)
        KXBitmapUnpremultiply(*copy);
    return ok;
}

// Gives the caller a new bitmap, exactly as large as rect, with the image's angle or flips worked
// into it. Since the size is that of the control, a picture 400 pixels wide shown at 100 comes out
// 100 wide, and commands that store the copy store that size.
bool KXImage::CopyBitmap(KXBitmap **copy)
{
    if (rep == nullptr || rect.width == 0 || rect.height == 0)
        return false;
    // The null check must come before this lock, and every return below it releases the lock
    // through the destructor.
    KXImageReadLock hold(this);
    if (angle != 0)
        return CopyTurnedBitmap(copy);
    uint32_t index = uint32_t(std::max<int16_t>(currentFrame, 0));
    KXImageFrame *frame = nullptr;
    if (!rep->LockBitmapFrame(index, 1.0f, &frame))
        return false;
    const KXBitmap *source = frame->bitmap;
    bool ok;
    if (source->width == rect.width && source->height == rect.height) {
        ok = KXBitmapCopy(source, copy);
    } else {
        // Resize qualities 0, 1 and 2 are the scaler's nearest, bilinear
        // and cubic filters.
        KXImageFrame scaled = {};
        // A quality above 2 falls back to 0.
        ok = KXBitmapScale(source, rect.width, rect.height, resizeQuality <= 2 ? resizeQuality : 0, &scaled);
        *copy = scaled.bitmap;
    }
    rep->UnlockBitmapFrame(index, frame);
    // Bit 1 flips horizontally and bit 2 vertically. The flip is made in the copy, so the
    // representation's own frame is not altered.
    if (ok)
        KXBitmapFlip(*copy, (flipFlags & 1) != 0, (flipFlags & 2) != 0);
    return ok;
}

// Lends the bitmap to reader for the length of the call only. The frame itself is passed when it
// has no angle or flips and already fits rect; otherwise a temporary copy is made. The reader must
// not keep the pointer.
bool KXImage::ReadBitmap(void (*reader)(const KXBitmap *bitmap, void *context), void *context)
{
    if (rep == nullptr || rect.width == 0 || rect.height == 0)
        return false;
    if (angle == 0 && flipFlags == 0) {
        KXImageReadLock hold(this);
        uint32_t index = uint32_t(std::max<int16_t>(currentFrame, 0));
        KXImageFrame *frame = nullptr;
        if (!rep->LockBitmapFrame(index, 1.0f, &frame))
            return false;
        bool asShown = frame->bitmap->width == rect.width && frame->bitmap->height == rect.height;
        if (asShown)
            reader(frame->bitmap, context);
        // The frame is released only after the reader has run. If the size did not fit, the
        // block's end also drops the read lock, and CopyBitmap then takes its own.
        rep->UnlockBitmapFrame(index, frame);
        if (asShown)
            return true;
    }
    KXBitmap *copy = nullptr;
    if (!CopyBitmap(&copy))
        return false;
    reader(copy, context);
    KXBitmapDestroy(copy);
    return true;
}

// Stores a compressed form of the bitmap as the image's data; the bitmap remains the caller's to
// destroy. Compression comes first, so a failure there leaves the image untouched.
bool KXImage::SetBitmap(const KXBitmap *bitmap, float scale, bool takeSize)
{
    KXCompressedImage *record = nullptr;
    if (!KXImageCompressBitmap(bitmap, (flags & KXimageflagdontdither) == 0, &record))
        return false;
    // The image now holds data of its own instead of a file's.
    if (ShowsFile()) {
        delete[] fileName;
        fileName = nullptr;
        flags &= ~KXimageflagfile;
    }
    if (!SetCompressedData(record))
        return false;
    KXRectangle old = rect;
    // The edit commands pass pixels that already contain the angle and flips; keeping these
    // settings would apply them a second time.
    angle = 0;
    flags &= ~KXimageflagangle;
    flipFlags = 0;
    if (takeSize && (flags & KXcontrolflaglockloc) == 0) {
        double perPoint = scale > 0 ? scale : 1.0;
        // The size in units is pixels divided by scale: 200 pixels at scale 2 give 100. A scale of
        // zero or less counts as 1.
        TakeSizeCentred(uint32_t(std::lround(bitmap->width / perPoint)), uint32_t(std::lround(bitmap->height / perPoint)));
    }
    RecomputeTransform();
    // The rectangle may have moved or shrunk, so both the area it left and the one it now covers
    // are redrawn.
    Redraw(old);
    Redraw(rect);
    return true;
}

// Changes only the flip setting and leaves the stored pixels alone, unlike Flip, so a second call
// with the same direction restores the first state.
void KXImage::ToggleFlip(bool horizontal)
{
    flipFlags ^= horizontal ? 1 : 2;
    RecomputeTransform();
    Redraw(rect);
    NotifyDependents(false);
}

void KXImage::Flip(bool horizontal)
{
    // While painting, the selection (or the whole working bitmap) flips.
    if (KXMutableImageRep *painting = GetMutableRep()) {
        painting->FlipSelection(horizontal);
        return;
    }
    KXBitmap *bitmap = nullptr;
    if (!CopyBitmap(&bitmap))
        return;
    KXBitmap *flipped = nullptr;
    bool ok = horizontal ? KXBitmapFlipHorizontal(bitmap, &flipped) : KXBitmapFlipVertical(bitmap, &flipped);
    KXBitmapDestroy(bitmap);
    if (!ok)
        return;
    // The copy already has the control's size, so no new size is taken.
    SetBitmap(flipped, 1.0f, false);
    KXBitmapDestroy(flipped);
}

// Turns the pixels, trims the result to its visible part and stores it. An unlocked control takes
// the size of that part; a locked one keeps its rectangle.
void KXImage::Rotate(uint32_t degrees)
{
    if (KXMutableImageRep *painting = GetMutableRep()) {
        painting->RotateSelection(degrees);
        return;
    }
    KXBitmap *bitmap = nullptr;
    if (!CopyBitmap(&bitmap))
        return;
    // Sampling blends neighbours: it works on premultiplied pixels so that
    // transparent ones add no colour.
    KXBitmapPremultiply(bitmap);
    KXBitmap *rotated = nullptr;
    bool ok = KXBitmapRotate(bitmap, degrees, resizeQuality != 0, 0, &rotated);
    KXBitmapDestroy(bitmap);
    if (!ok)
        return;
    KXBitmapUnpremultiply(rotated);
    KXRectangle visible = KXBitmapFindOpaqueBounds(rotated, 0);
    KXBitmap *result = nullptr;
    if (visible.width == 0 || visible.height == 0) {
        // Nothing visible: the image stays as it was.
    } else if ((flags & KXcontrolflaglockloc) != 0) {
        // The rectangle stays: the visible part goes to its centre, cut
        // centred where it is larger.
        uint32_t w = std::min<uint32_t>(visible.width, rect.width), h = std::min<uint32_t>(visible.height, rect.height);
        if (KXBitmapCreate(rect.width, rect.height, &result)) {
            KXBitmapClear(result);
            // With a width of 100, a visible part 120 wide is read from 10 pixels in and written
            // at 0; one 60 wide is read from its edge and written at 20.
            KXBitmapBlit(rotated, result, visible.x + (visible.width - w) / 2, visible.y + (visible.height - h) / 2,
                         (rect.width - w) / 2, (rect.height - h) / 2, w, h);
        }
    } else if (!KXBitmapCopyRect(rotated, visible, &result)) {
        result = nullptr;
    }
    KXBitmapDestroy(rotated);
    if (result == nullptr)
        return;
    // The request to take the size has no effect on a locked control, because SetBitmap checks the
    // flag.
    SetBitmap(result, 1.0f, true);
    KXBitmapDestroy(result);
}

void KXImage::Crop(const KXRectangle &rectangle)
{
    // What was painted (floating pixels included) is stored first.
    Recompress();
    KXRectangle old = rect;
    // Each side is kept to at least one pixel, so the new bitmap is never empty.
    uint16_t width = std::max<uint16_t>(rectangle.width, 1), height = std::max<uint16_t>(rectangle.height, 1);
    if (rep == nullptr || rep->GetType() == KXimagerepvector) {
        rect.width = width;
        rect.height = height;
        RecomputeTransform();
        Redraw(old);
        Redraw(rect);
        return;
    }
    KXBitmap *shown = nullptr;
    if (!CopyBitmap(&shown))
        return;
    KXBitmap *cropped = nullptr;
    if (KXBitmapCreate(width, height, &cropped)) {
        // The pixels under the rectangle keep their place on the card.
        KXBitmapClear(cropped);
        // Starting 20 to the right of the image skips 20 source columns; starting 10 to the left
        // leaves 10 clear columns in the result.
        int32_t dx = int32_t(rectangle.x) - int32_t(rect.x), dy = int32_t(rectangle.y) - int32_t(rect.y);
        KXBitmapBlit(shown, cropped, std::max(dx, 0), std::max(dy, 0), std::max(-dx, 0), std::max(-dy, 0), width,
                     height);
    }
    KXBitmapDestroy(shown);
    if (cropped == nullptr)
        return;
    // The rectangle changes only after CopyBitmap has used the old one, and before SetBitmap,
    // which recomputes the transform from it.
    rect = KXRectangle{rectangle.x, rectangle.y, width, height};
    SetBitmap(cropped, 1.0f, false);
    KXBitmapDestroy(cropped);
    // SetBitmap saw only the new rectangle, so the old area has to be redrawn here.
    Redraw(old);
}

// Works out where the picture, at the size saved by BeginCropDrag, lies within the dragged
// rectangle, and which source corner shows there. Each axis is handled alone, and one whose size
// has not changed keeps the full rectangle.
void KXImage::GetUnscaledSourceRect(KXRectangle *area, int16_t *sourceX, int16_t *sourceY) const
{
    *area = rect;
    *sourceX = *sourceY = 0;
    int32_t sw = savedSourceWidth, sh = savedSourceHeight, w = rect.width, h = rect.height;
    // Dragging the left or top edge anchors the picture at the right or
    // bottom; the other edges leave it at the top-left.
    if (w != sw) {
        // With a saved width of 100, dragging the left edge to a width of 80 gives sourceX 20,
        // showing the right-hand 80 columns; dragging it to 130 moves the area 30 to the right and
        // keeps it 100 wide.
        if ((state & KXcontrolstateleft) != 0) {
            if (sw < w)
                area->x = int16_t(rect.x + w - sw);
            else
                *sourceX = int16_t(sw - w);
        }
        area->width = uint16_t(std::min(w, sw));
    }
    if (h != sh) {
        if ((state & KXcontrolstatetop) != 0) {
            if (sh < h)
                area->y = int16_t(rect.y + h - sh);
            else
                *sourceY = int16_t(sh - h);
        }
        area->height = uint16_t(std::min(h, sh));
    }
}

void KXImage::Crop()
{
    Recompress();
    if (rect.width == 0 || rect.height == 0) {
        rect.width = std::max<uint16_t>(rect.width, 1);
        rect.height = std::max<uint16_t>(rect.height, 1);
    }
    if (rep == nullptr || rep->GetType() == KXimagerepvector) {
        RecomputeTransform();
        Redraw(rect);
        return;
    }
    // The picture as it was shown when the drag began.
    KXRectangle now = rect;
    bool dragging = cropDragging;
    // CopyBitmap scales to rect, so the size from the start of the drag is put in place for the
    // copy; with the current size the picture would be squeezed instead of cut.
    if (dragging && savedSourceWidth != 0 && savedSourceHeight != 0) {
        rect.width = savedSourceWidth;
        rect.height = savedSourceHeight;
    }
    cropDragging = false;
    KXBitmap *shown = nullptr;
    bool copied = CopyBitmap(&shown);
    // Rectangle and drag state are restored before the result is checked, so a failed copy leaves
    // them as they were.
    rect = now;
    cropDragging = dragging;
    if (!copied)
        return;
    KXRectangle kept = rect;
    int16_t sourceX = 0, sourceY = 0;
    if (dragging)
        GetUnscaledSourceRect(&kept, &sourceX, &sourceY);
    KXBitmap *cropped = nullptr;
    if (KXBitmapCreate(rect.width, rect.height, &cropped)) {
        KXBitmapClear(cropped);
        // Columns or rows gained by dragging outwards stay clear: if the left edge went out by 30,
        // the picture is written from column 30.
        KXBitmapBlit(shown, cropped, sourceX, sourceY, kept.x - rect.x, kept.y - rect.y, kept.width, kept.height);
    }
    KXBitmapDestroy(shown);
    if (cropped == nullptr)
        return;
    SetBitmap(cropped, 1.0f, false);
    KXBitmapDestroy(cropped);
    // A centred hot spot stays centred.
    uint32_t sw = 0, sh = 0;
    GetSourceSize(&sw, &sh);
    if (hotSpotX == int16_t(sw / 2))
        hotSpotX = int16_t(rect.width / 2);
    if (hotSpotY == int16_t(sh / 2))
        hotSpotY = int16_t(rect.height / 2);
    Redraw(rect);
}

// Must run before the drag changes the rectangle, because the saved size is what the unscaled
// drawing and the final crop measure against.
void KXImage::BeginCropDrag()
{
    savedSourceWidth = rect.width;
    savedSourceHeight = rect.height;
    cropDragging = true;
}

void KXImage::EndCropDrag()
{
    if (!cropDragging)
        return;
    // Crop has to run while cropDragging is still set, as it then uses the saved size. If the size
    // did not change, the pixels are not stored anew.
    if (rect.width != savedSourceWidth || rect.height != savedSourceHeight)
        Crop();
    cropDragging = false;
    // DrawFrame left the transform alone during the drag, so it is brought up to date here.
    RecomputeTransform();
    Redraw(rect);
}
