// The image object's representation, current frame, the cursors and fill
// pattern made from it, and the objects that show it.
#include "media/med_image.h"

#include "graphics/draw/drw_pattern.h"
#include "graphics/library/gfx_image.h"
#include "media/med_imagerep.h"
#include "media/med_imagerepresampled.h"
#include "media/med_quantize.h"
#include "media/med_scale.h"
#include "objects/obj_deletion.h"
#include "objects/obj_stack.h"
#include "platform/windows/win_display.h"

#include <algorithm>
#include <new>

// Replaces an image's representation, steps its frames, and makes cursors and patterns from its
// pixels. SetRep drops what was derived from the old picture, brings the frame back into range and
// then calls NotifyDependents, where each object's answer decides whether it stays in the list.
// Cursor and pattern creation open the representation first and close it when done, and both work
// whether or not the image is open on a card.
uint32_t KXcursormaxsize = 32;
// When false, partly transparent cursor pixels are dithered before the cursor is made.
bool KXcursorsalpha = false;
bool KXcursorscolor = true;
// Consulted only when KXcursorscolor is false: true gives fixed black and white, false picks the
// two colours from the picture.
bool KXcursorsblackwhite = true;

namespace {

// The cursors made for the cursor and defaultCursor properties.
KXCursor KXimagecursorslots[2] = {{0, 0}, {0, 0}};

KXImage *ResolvePatternImage(KXObject *object, uint32_t id)
{
    KXObject *found = object != nullptr ? object->ResolveImageById(id) : nullptr;
    // The type is checked before the cast, because an id may resolve to nothing or to another kind
    // of object.
    if (found == nullptr || found->GetType() != KXobjecttypeimage)
        return nullptr;
    return static_cast<KXImage *>(found);
}

bool CreatePatternOfImage(KXImage *image, KXPattern **out)
{
    return image->CreatePattern(out);
}

// Reduces a cursor bitmap to two colours and a transparent index.
bool ReduceToTwoColours(KXBitmap **bitmap)
{
    KXColor blackWhite[2] = {KXColorFromPixel(0xFF000000), KXColorFromPixel(0xFFFFFFFF)};
    KXColor *palette = blackWhite;
    // Holds only a palette allocated here, so the fixed one on the stack is never freed.
    KXColor *cut = nullptr;
    if (!KXcursorsblackwhite) {
        if (!KXBitmapQuantizeMedianCut(*bitmap, 2, &cut))
            return false;
        palette = cut;
    }
    KXIndexedBitmap *indexed = nullptr;
    KXBitmap *expanded = nullptr;
    bool ok = KXBitmapDitherToPalette(*bitmap, palette, 2, true, true, &indexed) &&
              KXIndexedBitmapToBitmap(indexed, &expanded);
    KXIndexedBitmapDestroy(indexed);
    KXMemoryDeleteArray(cut);
    if (!ok)
        return false;
    // The original goes only after every step has succeeded; on failure the caller still owns an
    // unchanged bitmap.
    KXBitmapDestroy(*bitmap);
    *bitmap = expanded;
    return true;
}

}  // namespace

uint32_t KXImageQualityToFilter(uint32_t resizeQuality)
{
    return resizeQuality == 1 ? 2 : resizeQuality == 2 ? 3 : 0;
}

void KXImageInstallPatternHooks()
{
    // Pattern code reaches images only through these pointers, so it needs no knowledge of
    // KXImage.
    KXpatternimagehooks.resolve = ResolvePatternImage;
    KXpatternimagehooks.create = CreatePatternOfImage;
}

// ---- representation ---------------------------------------------------------

void KXImage::SetRep(KXImageRep *representation)
{
    // Setting the same representation again keeps the transform and resampled copy and notifies
    // nobody.
    if (representation == rep)
        return;
    // Retained before the old one is released, in case the old one holds the last reference to it.
    KXImageRep::Retain(representation);
    KXImageRep::Release(rep);
    rep = representation;
    // The transform belonged to the old picture; a caller that needs one must recompute it
    // afterwards, as ConvertToMutable does.
    transformed = 0;
    KXImageRep::Release(resampled);
    resampled = nullptr;
    // Passing the frame to its own setter clamps it to the new picture: frame 9 becomes 3 when
    // there are four frames, and 0 when there is one.
    if (currentFrame != 0)
        SetCurrentFrame(currentFrame);
    NotifyDependents(false);
}

bool KXImage::SetEncodedData(const uint8_t *bytes, uint32_t size)
{
    KXImageRep *made = nullptr;
    if (!KXImageRepCreateEncoded(bytes, size, &made))
        return false;
    SetRep(made);
    // SetRep took its own reference, so the one from creation is given up.
    KXImageRep::Release(made);
    return true;
}

bool KXImage::SetGifData(const uint8_t *bytes, uint32_t size)
{
    bool ok = true;
    // Null bytes empty the image and count as success.
    if (bytes != nullptr)
        ok = SetEncodedData(bytes, size);
    else
        SetRep(nullptr);
    flags = (flags & ~KXimageflagkindmask) | KXcompressiongif;
    return ok;
}

// ---- frames -------------------------------------------------------------------

void KXImage::SetCurrentFrame(int32_t frame)
{
    // A visual effect shows the card as it was when the effect began.
    KXStack *stack = GetStack();
    if (stack != nullptr && stack->effectInProgress)
        return;
    uint32_t count = rep != nullptr ? rep->GetFrameCount() : 0;
    if (count <= 1) {
        currentFrame = 0;
        return;
    }
    // The count is capped at 32768 so that the last index, 32767, still fits the 16-bit
    // currentFrame.
    int32_t last = int32_t(std::min<uint32_t>(count, 32768) - 1);
    int16_t clamped = int16_t(std::max<int32_t>(0, std::min(frame, last)));
    if (clamped == currentFrame)
        return;
    currentFrame = clamped;
    NotifyDependents(false);
    if (openCount != 0)
        Redraw(rect);
}

void KXImage::AdvanceFrame()
{
    // Only passing an end uses up repeatCounter. When that brings it to 0 the current frame stays;
    // a counter already at 0 or below sets no limit.
    uint32_t count = rep != nullptr ? rep->GetFrameCount() : 0;
    if (count < 2)
        return;
    int32_t next = currentFrame + (backwards ? -1 : 1);
    if (next >= 0 && next < int32_t(count)) {
        SetCurrentFrame(next);
        return;
    }
    // An end was passed.
    if (repeatCounter > 0 && --repeatCounter == 0)
        return;
    // The end frame is not shown twice. With four frames, passing 3 goes on to 2 and then
    // backwards, and passing 0 goes on to 1 and then forwards.
    if ((flags & KXimageflagpalindrome) != 0) {
        next = backwards ? 1 : int32_t(count) - 2;
        backwards = !backwards;
    } else {
        next = backwards ? int32_t(count) - 1 : 0;
    }
    SetCurrentFrame(next);
}

// ---- cursors and patterns ------------------------------------------------------

KXCursor KXImage::CreateCursor()
{
    KXCursor none = {0, 0};
    OpenRep();
    KXBitmap *copy = nullptr;
    KXImageFrame *frame = nullptr;
    uint32_t index = uint32_t(std::max<int16_t>(currentFrame, 0));
    if (rep != nullptr && rep->LockBitmapFrame(index, 1.0f, &frame)) {
        // Later steps change pixels, so they work on a copy and the representation's frame is
        // unlocked at once.
        if (!KXBitmapCopy(frame->bitmap, &copy))
            copy = nullptr;
        rep->UnlockBitmapFrame(index, frame);
    }
    CloseRep();
    if (copy == nullptr)
        return none;
    if (KXcursorsalpha && KXcursorscolor)
        KXBitmapPremultiply(copy);
    int32_t hotX = hotSpotX, hotY = hotSpotY;
    uint32_t larger = std::max(copy->width, copy->height);
    bool ok = true;
    if (larger > KXcursormaxsize) {
        // The larger side becomes the limit and the other keeps its proportion: 64 by 48 with a
        // limit of 32 gives 32 by 24. The hot spot shrinks alike, so 40, 10 moves to 20, 5. The
        // products are 64-bit so they cannot overflow.
        uint32_t w = uint32_t(uint64_t(copy->width) * KXcursormaxsize / larger);
        uint32_t h = uint32_t(uint64_t(copy->height) * KXcursormaxsize / larger);
        KXImageFrame scaled = {nullptr, 0, 0, 0};
        ok = KXBitmapScale(copy, w, h, 3, &scaled);
        // On failure copy still names the unscaled bitmap, which is destroyed at the end like any
        // other.
        if (ok) {
            KXBitmapDestroy(copy);
            copy = scaled.bitmap;
        }
        hotX = int32_t(int64_t(hotX) * KXcursormaxsize / larger);
        hotY = int32_t(int64_t(hotY) * KXcursormaxsize / larger);
    }
    // Tested after scaling, because resampling can blend hard edges into partial alpha.
    if (ok && copy->has_partial_alpha && !KXcursorsalpha)
        ok = KXBitmapDitherAlpha(copy);
    if (ok && !KXcursorscolor)
        ok = ReduceToTwoColours(&copy);
    KXCursor cursor = none;
    if (ok && KXdisplay != nullptr)
        cursor = KXdisplay->CreateCursor(copy, int16_t(hotX), int16_t(hotY));
    KXBitmapDestroy(copy);
    return cursor;
}

KXCursor KXImage::SetAsCursor(bool defaultCursor)
{
    KXCursor cursor = CreateCursor();
    KXCursor &slot = KXimagecursorslots[defaultCursor ? 1 : 0];
    // The slot owns its cursor, and a kind of 0 marks it empty. The returned cursor is the one in
    // the slot, valid until the next call for the same slot, so callers must not free it. If
    // creation failed, the slot ends up empty.
    if (slot.kind != 0 && KXdisplay != nullptr)
        KXdisplay->FreeCursor(slot);
    slot = cursor;
    return cursor;
}

bool KXImage::CreatePattern(KXPattern **out)
{
    uint32_t filter = KXImageQualityToFilter(resizeQuality);
    OpenRep();
    bool ok;
    if (rep != nullptr) {
        KXGfxTransform placement = KXGfxTransformMakeIdentity();
        // Without a computed transform the picture is placed as it is stored.
        if (transformed)
            placement = KXGfxTransformMake(transform.a, transform.b, transform.c, transform.d, transform.tx,
                                           transform.ty);
        ok = KXPatternCreateWithImageRep(rep, placement, filter, out);
    } else {
        // A transparent tile of the image's size.
        KXBitmap *clear = nullptr;
        // With no picture there is still a pattern to return, so the caller does not need a
        // separate case for an empty image.
        ok = KXBitmapCreate(rect.width, rect.height, &clear);
        if (ok) {
            KXBitmapClear(clear);
            KXGfxRaster raster;
            KXBitmapDescribeRaster(&raster, clear, true);
            ok = KXPatternCreateWithRaster(raster, 1.0f, filter, out);
            KXBitmapDestroy(clear);
        }
    }
    CloseRep();
    return ok;
}

// ---- dependents ------------------------------------------------------------------

void KXImage::RemoveDependent(KXImageDependent *node)
{
    if (node->previous != nullptr)
        node->previous->next = node->next;
    else
        dependents = node->next;
    if (node->next != nullptr)
        node->next->previous = node->previous;
    // The node owns one reference to the handle. A caller walking the list must have read the next
    // pointer before this call.
    node->handle->Release();
    delete node;
}

void KXImage::AddDependent(KXObject *object)
{
    KXImageDependent *found = nullptr;
    for (KXImageDependent *node = dependents, *next = nullptr; node != nullptr; node = next) {
        next = node->next;
        // Entries for objects that are gone are dropped during the search, so each call also
        // tidies the list.
        if (!node->handle->Exists())
            RemoveDependent(node);
        else if (node->handle->Get() == object)
            found = node;
    }
    if (found != nullptr) {
        // Past this check the entry is not the first, so its previous pointer cannot be null.
        if (found == dependents)
            return;
        // Unlinked and put back at the front.
        found->previous->next = found->next;
        if (found->next != nullptr)
            found->next->previous = found->previous;
    } else {
        // This reference passes to the new node, or is released below if the node cannot be
        // allocated.
        KXObjectHandle *handle = object->GetHandle();
        if (handle == nullptr)
            return;
        found = new (std::nothrow) KXImageDependent{handle, nullptr, nullptr};
        if (found == nullptr) {
            handle->Release();
            return;
        }
    }
    found->previous = nullptr;
    found->next = dependents;
    if (dependents != nullptr)
        dependents->previous = found;
    dependents = found;
}

void KXImage::NotifyDependents(bool goingAway)
{
    for (KXImageDependent *node = dependents, *next = nullptr; node != nullptr; node = next) {
        next = node->next;
        KXObject *object = node->handle->Get();
        // An object stays listed only if it still exists and ImageChanged returns true. When the
        // image is going away each object is still told, but every entry is then removed.
        bool keep = object != nullptr && object->ImageChanged(this, goingAway) && !goingAway;
        if (!keep)
            RemoveDependent(node);
    }
}

uint32_t KXImage::GetDependentCount() const
{
    // Entries whose object is gone count too until AddDependent or NotifyDependents drops them.
    uint32_t n = 0;
    for (KXImageDependent *node = dependents; node != nullptr; node = node->next)
        n++;
    return n;
}
