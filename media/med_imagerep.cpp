/*
 * Turns picture data from files, URLs or memory into decoded frames, and keeps those frames under
 * a byte limit shared by all representations. Drawing goes through LockImageFrame, which fills the
 * cached library images when they are missing; reading pixels goes through LockBitmapFrame, which
 * lends or copies kept frames before it decodes. UnlockBitmapFrame may then keep a fresh decode
 * for both uses. Storing frames adds to the shared usage and can trim other representations, from
 * the least recently used towards the head. A flushed representation stays listed and decodes
 * again on demand.
 */
#include "media/med_imagerep.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_bytestream.h"
#include "graphics/library/gfx_image.h"
#include "media/med_rle.h"
#include "media/med_vector.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_stream.h"
#include "services/svc_urlaccess.h"

#include <cassert>
#include <cstring>
#include <limits>
#include <new>

// Counts calls to the loader's LoadFrames, including those that fail; run-length pictures are not
// counted.
uint64_t KXimagerepdecodecount = 0;

namespace {

// The cache list: head is the most recently used representation; the trim
// point is where the next trim starts flushing.
struct KXImageRepCache {
    // The list owns no references: a representation leaves it in its destructor.
    KXCachedImageRep *head;
    KXCachedImageRep *trim;
    // Kept in 64 bits, so the sum may pass the 32-bit limit without wrapping.
    uint64_t usage;
    uint32_t limit;
};

KXImageRepCache KXimagerepcache = {nullptr, nullptr, 0, KXimagerepcachedefaultlimit};

// Bytes that cached images account for: their pixels and a record each.
uint64_t CachedImagesDataSize(KXGfxImageFrame *frames, uint32_t count)
{
    KXGfxRaster raster;
    if (frames == nullptr || count == 0 || !KXGfxImageGetRaster(frames[0].image, &raster))
        return 0;
    // The first frame's raster stands for all of them. Three frames of 50 rows with a stride of
    // 400 count 3 * (400 * 50 + 36) = 60108 bytes.
    return uint64_t(count) * (uint64_t(raster.stride) * raster.height + 36);
}

// The same for kept straight frames.
uint64_t StraightFramesDataSize(KXImageFrame *frames, uint32_t count)
{
    uint64_t size = 0;
    // Straight frames are measured one by one, and a null array counts 0.
    for (uint32_t i = 0; frames != nullptr && i < count; i++)
        size += uint64_t(frames[i].bitmap->stride) * frames[i].bitmap->height + 36;
    return size;
}

// The representation must not be listed already, or its old neighbours would keep pointing at it.
void CacheLinkAtHead(KXCachedImageRep *rep)
{
    rep->previous = nullptr;
    rep->next = KXimagerepcache.head;
    if (KXimagerepcache.head != nullptr)
        KXimagerepcache.head->previous = rep;
    KXimagerepcache.head = rep;
    rep->listed = true;
}

void CacheUnlink(KXCachedImageRep *rep)
{
    if (!rep->listed)
        return;
    // The trim point steps to the next more recently used neighbour, so it never points at a
    // representation that has left the list. At the head it becomes null.
    if (KXimagerepcache.trim == rep)
        KXimagerepcache.trim = rep->previous;
    if (rep->previous != nullptr)
        rep->previous->next = rep->next;
    else
        KXimagerepcache.head = rep->next;
    if (rep->next != nullptr)
        rep->next->previous = rep->previous;
    rep->next = nullptr;
    rep->previous = nullptr;
    rep->listed = false;
}

// Walks the whole list, as no tail pointer is kept.
KXCachedImageRep *CacheTail()
{
    KXCachedImageRep *rep = KXimagerepcache.head;
    while (rep != nullptr && rep->next != nullptr)
        rep = rep->next;
    return rep;
}

// Maps a sniffer format to its compression kind; other formats leave the
// kind as it was.
void MapFormat(uint32_t format, uint32_t *kind)
{
    uint32_t mapped;
    if (KXImageFormatToCompression(format, &mapped))
        *kind = mapped;
}

bool HasPrefix(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

KXStream *OpenBytesStream(const void *bytes, uint32_t size)
{
    return KXStreamOpenMemory(KXStringRef(static_cast<const char *>(bytes), size));
}

// A new listed representation of a class that holds a private copy of
// bytes.
template <typename Rep> bool CreateOverCopy(const uint8_t *bytes, uint32_t size, KXImageRep **rep)
{
    Rep *made = new (std::nothrow) Rep();
    if (made == nullptr)
        return false;
    void *block = nullptr;
    // The copy is made before the representation is listed, so a failure can simply delete it.
    if (!KXMemoryAllocateCopy(bytes, size, &block)) {
        delete made;
        return false;
    }
    made->bytes = static_cast<uint8_t *>(block);
    made->size = size;
    return KXImageRepCacheHandOut(made, rep);
}

}  // namespace

// The comparison is case-sensitive and looks only at the start of the name.
bool KXImageNameIsNetworkURL(const char *name)
{
    return HasPrefix(name, "http://") || HasPrefix(name, "https://") || HasPrefix(name, "ftp://");
}

// ---- reference counting ---------------------------------------------------

KXImageRep *KXImageRep::Retain(KXImageRep *rep)
{
    if (rep != nullptr)
        rep->references++;
    return rep;
}

// The last release deletes the representation, so the caller must not touch it afterwards.
void KXImageRep::Release(KXImageRep *rep)
{
    if (rep == nullptr)
        return;
    assert(rep->references > 0);
    if (--rep->references == 0)
        delete rep;
}

KXCachedImageRep::~KXCachedImageRep()
{
    // Runs after the derived destructors, so the frames are already flushed when the list entry
    // goes.
    CacheUnlink(this);
}

// ---- loadable representations ----------------------------------------------

KXLoadableImageRep::KXLoadableImageRep()
    : geometryKnown(false), width(0), height(0), lockCount(0), bitmapFrames(nullptr), bitmapFrameCount(0),
      bitmapFramesDecoded(false), bitmapFramesLoan(Loan::none), cachedFrames(nullptr), frameCount(0), cachedFromPremultiplied(false),
      straightFrames(nullptr), straightFrameCount(0)
{
}

KXLoadableImageRep::~KXLoadableImageRep()
{
    // Ending the loan frees the frame array and its records but not the lent pixels, which still
    // belong to this representation. The pointer is cleared so that the destroy call below does
    // not free the array again.
    if (bitmapFramesLoan != Loan::none) {
        EndLoan(bitmapFrames, bitmapFrameCount);
        bitmapFrames = nullptr;
    }
    // FlushFrames does nothing while the count is above 0, which would leave the frames allocated
    // and still counted in the shared usage.
    lockCount = 0;
    FlushFrames();
    KXImageFramesDestroy(bitmapFrames, bitmapFrameCount);
}

// Converts every frame to a library image. On success the frames passed in are destroyed and the
// images take their place; on failure they stay the caller's to free.
bool KXLoadableImageRep::StoreFrames(KXImageFrame *frames, uint32_t count, bool premultiplied)
{
    KXGfxImageFrame *made = nullptr;
    if (!KXMemoryNewArray(count, &made))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        made[i].duration = frames[i].duration;
        made[i].x_density = frames[i].x_density;
        made[i].y_density = frames[i].y_density;
        // If the third image fails, the first two are released and nothing is stored.
        if (!KXBitmapConvertToGfxImage(&frames[i], premultiplied, &made[i].image)) {
            for (uint32_t j = 0; j < i; j++)
                KXGfxImageRelease(made[j].image);
            KXMemoryDeleteArray(made);
            return false;
        }
    }
    KXImageFramesDestroy(frames, count);
    cachedFrames = made;
    frameCount = count;
    // Remembered because images made from straight pixels may have lost colour precision, while
    // premultiplied sources were never more exact than this.
    cachedFromPremultiplied = premultiplied;
    KXimagerepcache.usage += CachedImagesDataSize(cachedFrames, frameCount);
    TrimAroundThis();
    return true;
}

// Takes ownership of the frames. There must be none kept already, since the old ones would be lost
// while still counted.
void KXLoadableImageRep::KeepStraightFrames(KXImageFrame *frames, uint32_t count)
{
    assert(straightFrames == nullptr);
    straightFrames = frames;
    straightFrameCount = count;
    KXimagerepcache.usage += StraightFramesDataSize(straightFrames, straightFrameCount);
    TrimAroundThis();
}

// FlushFrames skips a locked representation, so raising the count protects the new frames during
// the trim. A picture larger than the limit therefore stays, and usage remains above the limit for
// a time.
void KXLoadableImageRep::TrimAroundThis()
{
    if (KXimagerepcache.usage > KXimagerepcache.limit) {
        // The frames being stored are never the ones flushed.
        lockCount++;
        KXImageRepCacheTrim();
        lockCount--;
    }
}

// Makes sure the images for drawing exist: from the cache, else from kept straight frames, else
// from a decode.
bool KXLoadableImageRep::EnsureFrames()
{
    if (cachedFrames != nullptr)
        return true;
    KXImageFrame *frames = nullptr;
    uint32_t count = 0;
    bool premultiplied = false;
    if (straightFrames != nullptr) {
        // Drawing takes premultiplied copies of what scripts read.
        if (!CopyStraightFrames(&frames))
            return false;
        count = straightFrameCount;
    } else if (!LoadFrames(&frames, &count, &premultiplied)) {
        return false;
    }
    // StoreFrames consumes the frames only when it succeeds, so they are destroyed here otherwise.
    if (StoreFrames(frames, count, premultiplied))
        return true;
    KXImageFramesDestroy(frames, count);
    return false;
}

// Tells whether the cached images can give back the source pixels without loss. Premultiplying
// rounds: a colour of 100 at alpha 10 becomes about 4, which comes back as 102. Opaque pixels are
// not changed, so opaque images are exact whatever their source.
bool KXLoadableImageRep::CachedFramesAreExact()
{
    if (cachedFrames == nullptr)
        return false;
    if (cachedFromPremultiplied)
        return true;
    for (uint32_t i = 0; i < frameCount; i++) {
        if (!KXGfxImageIsOpaque(cachedFrames[i].image))
            return false;
    }
    return true;
}

bool KXLoadableImageRep::CopyStraightFrames(KXImageFrame **out)
{
    KXImageFrame *frames = nullptr;
    if (!KXMemoryNewArray(straightFrameCount, &frames))
        return false;
    for (uint32_t i = 0; i < straightFrameCount; i++) {
        frames[i] = straightFrames[i];
        // The struct copy above also copied the pointer to the kept bitmap. It is cleared so that
        // a failed copy does not destroy the original.
        frames[i].bitmap = nullptr;
        if (!KXBitmapCopy(straightFrames[i].bitmap, &frames[i].bitmap)) {
            KXImageFramesDestroy(frames, straightFrameCount);
            return false;
        }
    }
    *out = frames;
    return true;
}

// Builds independent straight bitmaps from the cached images. LockBitmapFrame uses it only when
// that loses nothing, or when the images came from premultiplied pixels anyway.
bool KXLoadableImageRep::CopyCachedFrames(KXImageFrame **out)
{
    KXImageFrame *frames = nullptr;
    if (!KXMemoryNewArray(frameCount, &frames))
        return false;
    for (uint32_t i = 0; i < frameCount; i++) {
        KXGfxRaster raster;
        bool ok = KXGfxImageGetRaster(cachedFrames[i].image, &raster);
        assert(!ok || raster.format != kKXGfxRasterAlpha);
        KXBitmap *bitmap = nullptr;
        if (!ok || !KXBitmapCreate(raster.width, raster.height, &bitmap)) {
            KXImageFramesDestroy(frames, frameCount);
            return false;
        }
        frames[i].duration = cachedFrames[i].duration;
        frames[i].x_density = cachedFrames[i].x_density;
        frames[i].y_density = cachedFrames[i].y_density;
        // Copied row by row, because the image and the bitmap may have different strides.
        for (uint32_t y = 0; y < raster.height; y++)
            std::memcpy(KXBitmapRow(bitmap, y), static_cast<uint8_t *>(raster.pixels) + size_t(y) * raster.stride,
                        size_t(raster.width) * 4);
        // Opaque pixels are the same in both forms; others are brought back to straight colour.
        if (raster.format != kKXGfxRasterOpaque) {
            bitmap->has_transparency = 1;
            bitmap->has_partial_alpha = 1;
            KXBitmapUnpremultiply(bitmap);
        }
        frames[i].bitmap = bitmap;
    }
    *out = frames;
    return true;
}

// Offers kept pixels without copying them. Straight frames qualify as they are, and cached images
// only when all are opaque and were stored from straight frames. False sends LockBitmapFrame on to
// copying or decoding.
bool KXLoadableImageRep::LendFrames(KXImageFrame **out, uint32_t *outCount)
{
    bool fromStraight = straightFrames != nullptr;
    uint32_t count = fromStraight ? straightFrameCount : frameCount;
    if (!fromStraight) {
        for (uint32_t i = 0; cachedFrames != nullptr && i < frameCount; i++) {
            if (!KXGfxImageIsOpaque(cachedFrames[i].image))
                return false;
        }
        if (cachedFrames == nullptr || cachedFromPremultiplied)
            return false;
    }
    KXImageFrame *frames = nullptr;
    if (!KXMemoryNewArray(count, &frames))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        KXBitmap *record = nullptr;
        KXGfxRaster raster;
        bool ok = KXBitmapAllocateRecord(&record);
        if (ok && fromStraight) {
            // Only the record is duplicated; its pixel pointer still refers to the kept frame.
            frames[i] = straightFrames[i];
            *record = *straightFrames[i].bitmap;
        } else if (ok) {
            ok = KXGfxImageGetRaster(cachedFrames[i].image, &raster);
            frames[i].duration = cachedFrames[i].duration;
            frames[i].x_density = cachedFrames[i].x_density;
            frames[i].y_density = cachedFrames[i].y_density;
            if (ok)
                KXBitmapFromRaster(record, raster);
        }
        frames[i].bitmap = record;
        if (!ok) {
            for (uint32_t j = 0; j <= i; j++)
                KXBitmapDestroyRecord(frames[j].bitmap);
            KXMemoryDelete(frames);
            return false;
        }
    }
    // The lent pixels stay while the loan lasts: frames are not flushed
    // while the representation is locked.
    lockCount++;
    // Tells the unlock that the records must go through EndLoan instead of being destroyed with
    // their pixels.
    bitmapFramesLoan = fromStraight ? Loan::straight : Loan::images;
    *out = frames;
    *outCount = count;
    return true;
}

// Frees the records and the array but leaves the pixels, then drops the lock that kept them from
// being flushed.
void KXLoadableImageRep::EndLoan(KXImageFrame *frames, uint32_t count)
{
    assert(bitmapFramesLoan != Loan::none && lockCount > 0);
    for (uint32_t i = 0; i < count; i++)
        KXBitmapDestroyRecord(frames[i].bitmap);
    lockCount--;
    KXMemoryDelete(frames);
    bitmapFramesLoan = Loan::none;
}

// Hands out a cached image with a reference of its own, decoding first if needed. That reference
// keeps the image alive if the cache is flushed before the unlock, so no lock count is taken.
bool KXLoadableImageRep::LockImageFrame(uint32_t index, float, KXGfxImageFrame *frame)
{
    // Once the count is known, a bad index is refused without decoding. A count of 0 may just mean
    // that nothing was loaded yet, so the index is checked again after EnsureFrames.
    if (frameCount > 0 && index >= frameCount)
        return false;
    if (!EnsureFrames() || index >= frameCount)
        return false;
    *frame = cachedFrames[index];
    KXGfxImageRetain(frame->image);
    KXImageRepCacheTouch(this);
    return true;
}

void KXLoadableImageRep::UnlockImageFrame(uint32_t, KXGfxImageFrame *frame)
{
    if (frame == nullptr)
        return;
    KXGfxImageRelease(frame->image);
    frame->image = nullptr;
}

// Hands out one straight frame for reading pixels, trying the cheapest source first: a loan, a
// copy of the straight frames, a copy of exact cached images, then a new decode. Each success
// needs one UnlockBitmapFrame with the same index and pointer.
bool KXLoadableImageRep::LockBitmapFrame(uint32_t index, float, KXImageFrame **frame)
{
    if (frameCount > 0 && index >= frameCount)
        return false;
    // One set of bitmap frames at a time.
    if (bitmapFrames != nullptr)
        return false;
    KXImageFrame *frames = nullptr;
    uint32_t count = 0;
    bool decoded = false;
    if (LendFrames(&frames, &count)) {
        // Read in place.
    } else if (straightFrames != nullptr) {
        // Reached when straight frames exist but the loan could not be set up.
        if (!CopyStraightFrames(&frames))
            return false;
        count = straightFrameCount;
    } else if (CachedFramesAreExact()) {
        if (!CopyCachedFrames(&frames))
            return false;
        count = frameCount;
    } else {
        bool premultiplied = false;
        if (!LoadFrames(&frames, &count, &premultiplied))
            return false;
        // Marks a fresh straight decode, which the unlock may keep for later use.
        decoded = !premultiplied;
        if (premultiplied && cachedFrames == nullptr) {
            // On success StoreFrames has destroyed the decoded frames, so the caller gets copies
            // made from the new images.
            if (!StoreFrames(frames, count, true)) {
                KXImageFramesDestroy(frames, count);
                return false;
            }
            if (!CopyCachedFrames(&frames))
                return false;
        } else if (premultiplied) {
            // A straight cache is kept; the decoded frames are handed out
            // in straight form.
            for (uint32_t i = 0; i < count; i++)
                KXBitmapUnpremultiply(frames[i].bitmap);
        }
    }
    // Catches a bad index when the count was not known before loading. Loans and owned frames must
    // be undone differently, since a loan's pixels are still in use by the cache.
    if (index >= count) {
        if (bitmapFramesLoan != Loan::none)
            EndLoan(frames, count);
        else
            KXImageFramesDestroy(frames, count);
        return false;
    }
    // Keeps the representation alive until the unlock, even if its other owners release it
    // meanwhile.
    Retain(this);
    bitmapFrames = frames;
    bitmapFrameCount = count;
    bitmapFramesDecoded = decoded;
    // Recorded even when nothing is cached, so later locks can refuse a bad index early.
    frameCount = count;
    *frame = &frames[index];
    return true;
}

// Ends the lock and decides what becomes of its frames: a loan is returned, a fresh decode may be
// kept, and anything else is destroyed.
void KXLoadableImageRep::UnlockBitmapFrame(uint32_t index, KXImageFrame *frame)
{
    // Only the very frame that was handed out ends the lock; a mismatched call leaves it in place.
    if (bitmapFrames == nullptr || index >= bitmapFrameCount || frame != &bitmapFrames[index])
        return;
    KXImageFrame *frames = bitmapFrames;
    uint32_t count = bitmapFrameCount;
    bool decoded = bitmapFramesDecoded;
    // Clearing the pointer lets the next LockBitmapFrame proceed.
    bitmapFrames = nullptr;
    bitmapFrameCount = 0;
    bitmapFramesDecoded = false;
    if (bitmapFramesLoan != Loan::none) {
        EndLoan(frames, count);
        KXImageRepCacheTouch(this);
        // Comes last, because it may delete this object.
        Release(this);
        return;
    }
    // A decode made for a bitmap lock serves later reads and drawing: opaque
    // frames become the cached images (which give them back exactly), frames
    // with alpha are kept as they are.
    bool opaque = true;
    for (uint32_t i = 0; i < count; i++)
        opaque = opaque && !frames[i].bitmap->has_transparency;
    // Copies are not worth keeping, as their source is still held.
    if (decoded && straightFrames == nullptr) {
        // If storing fails, the frames are still owned here and are destroyed below.
        if (cachedFrames == nullptr && opaque) {
            if (StoreFrames(frames, count, false))
                frames = nullptr;
        } else if (!CachedFramesAreExact()) {
            // Applies to frames with alpha when nothing is cached, and also when drawing has
            // already cached inexact images; the two sets are then held side by side.
            KeepStraightFrames(frames, count);
            frames = nullptr;
        }
    }
    KXImageFramesDestroy(frames, count);
    KXImageRepCacheTouch(this);
    Release(this);
}

bool KXLoadableImageRep::GetGeometry(uint32_t *outWidth, uint32_t *outHeight)
{
    // The size is remembered only after a successful load, so a failure is tried again at the next
    // call.
    if (!geometryKnown) {
        uint32_t w = 0, h = 0;
        if (!LoadGeometry(&w, &h))
            return false;
        width = w;
        height = h;
        geometryKnown = true;
    }
    *outWidth = width;
    *outHeight = height;
    return true;
}

uint64_t KXLoadableImageRep::GetFrameDataSize()
{
    return CachedImagesDataSize(cachedFrames, frameCount) + StraightFramesDataSize(straightFrames, straightFrameCount);
}

// Drops both sets of frames unless a lock or loan is open. The frame count is left as it was, so
// index checks still work after a flush.
void KXLoadableImageRep::FlushFrames()
{
    if (lockCount > 0 || (cachedFrames == nullptr && straightFrames == nullptr))
        return;
    // Measured before anything is released, since the size is read from the frames themselves.
    uint64_t size = GetFrameDataSize();
    // Held at 0, because an unsigned subtraction below it would wrap to a huge usage and flush
    // everything.
    KXimagerepcache.usage = KXimagerepcache.usage >= size ? KXimagerepcache.usage - size : 0;
    if (cachedFrames != nullptr) {
        for (uint32_t i = 0; i < frameCount; i++)
            KXGfxImageRelease(cachedFrames[i].image);
        KXMemoryDeleteArray(cachedFrames);
        cachedFrames = nullptr;
    }
    KXImageFramesDestroy(straightFrames, straightFrameCount);
    straightFrames = nullptr;
    straightFrameCount = 0;
}

// ---- representations over a loader ------------------------------------------

uint32_t KXLoaderImageRep::GetCompression()
{
    // Before the geometry is known, only the format is sniffed, without creating a loader. That
    // result does not mark the geometry as known, so the next call sniffs again.
    if (geometryKnown)
        return compression;
    KXStream *stream = OpenStream();
    if (stream != nullptr) {
        uint32_t format = KXimageformatunknown;
        if (KXImageLoader::SniffFormat(stream, &format))
            MapFormat(format, &compression);
        KXStreamClose(&stream);
    }
    return compression;
}

uint32_t KXLoaderImageRep::GetFrameCount()
{
    uint32_t w, h;
    // Loading the geometry fills in the header's frame count as a side effect; a successful decode
    // sets it too.
    return geometryKnown || GetGeometry(&w, &h) ? headerFrameCount : 0;
}

bool KXLoaderImageRep::LoadGeometry(uint32_t *outWidth, uint32_t *outHeight)
{
    *outWidth = 0;
    *outHeight = 0;
    headerFrameCount = 0;
    // Unreadable data counts as read: a size of 0 by 0 with no frames.
    KXStream *stream = OpenStream();
    if (stream == nullptr)
        return true;
    KXImageLoader *loader = nullptr;
    if (KXImageLoader::Create(stream, &loader)) {
        MapFormat(loader->GetFormat(), &compression);
        uint32_t w = 0, h = 0, n = 0;
        if (loader->GetGeometry(&w, &h) && loader->GetFrameCount(&n)) {
            *outWidth = w;
            *outHeight = h;
            headerFrameCount = n;
        }
        delete loader;
    }
    KXStreamClose(&stream);
    // Returning true makes GetGeometry remember the 0 by 0 result, so unreadable data is not
    // opened again for each size request. A later successful LoadFrames replaces it.
    return true;
}

// Decodes all frames through a loader and passes them to the caller in straight form. Success also
// refreshes size, frame count and compression, sparing a separate geometry load.
bool KXLoaderImageRep::LoadFrames(KXImageFrame **outFrames, uint32_t *outCount, bool *premultiplied)
{
    KXimagerepdecodecount++;
    KXStream *stream = OpenStream();
    if (stream == nullptr)
        return false;
    KXImageLoader *loader = nullptr;
    KXImageFrame *frames = nullptr;
    uint32_t count = 0;
    bool ok = KXImageLoader::Create(stream, &loader) && loader->TakeFrames(&frames, &count);
    // Read now, because the loader is deleted before the frames are checked.
    uint32_t format = ok ? loader->GetFormat() : KXimageformatunknown;
    delete loader;
    KXStreamClose(&stream);
    if (!ok || count == 0 || frames[0].bitmap == nullptr) {
        KXImageFramesDestroy(frames, count);
        return false;
    }
    // A single picture is given a density of 1, whatever its file says; several frames keep their
    // own.
    if (count == 1) {
        frames[0].x_density = 1.0f;
        frames[0].y_density = 1.0f;
    }
    // The first frame gives the size for the whole picture.
    width = frames[0].bitmap->width;
    height = frames[0].bitmap->height;
    headerFrameCount = count;
    MapFormat(format, &compression);
    geometryKnown = true;
    *outFrames = frames;
    *outCount = count;
    *premultiplied = false;
    return true;
}

// ---- referenced, encoded, vector and run-length representations -----------

KXReferencedImageRep::~KXReferencedImageRep()
{
    KXCStringFree(fileName);
    KXCStringFree(key);
    KXMemoryDeallocate(fetched);
}

// Opens the file or URL anew for each load. Files are read from disk every time, while a URL is
// fetched once and its bytes are kept for later streams.
KXStream *KXReferencedImageRep::OpenStream()
{
    // A network URL is never tried as a local path, and a local path is
    // never handed to the URL handlers.
    if (!KXImageNameIsNetworkURL(fileName)) {
        if (!KXSecurityCanAccessDisk())
            return nullptr;
        return KXFileOpen(fileName, "rb", true, 0, 0);
    }
    if (!fetchTried && KXSecurityCanAccessNetwork()) {
        // Set only once access is allowed, so a refusal does not use up the single attempt. A
        // fetch that fails is not repeated.
        fetchTried = true;
        // The URL messages go to the default stack, whose message path
        // decides what a network URL means.
        KXWorkValue value;
        value.object = KXdefaultstack;
        if (KXdefaultstack != nullptr && value.CopyText(fileName, uint32_t(std::strlen(fileName))) &&
            KXURLGet(value)) {
            value.EnsureText();
            KXStringRef text = value.GetText();
            void *copy = nullptr;
            // The bytes are copied because the value ends with this block. An empty answer leaves
            // nothing fetched, and the open fails.
            if (text.length > 0 && KXMemoryAllocateCopy(text.data, text.length, &copy)) {
                fetched = static_cast<char *>(copy);
                fetchedLength = text.length;
            }
        }
    }
    return fetched != nullptr ? OpenBytesStream(fetched, fetchedLength) : nullptr;
}

KXEncodedImageRep::~KXEncodedImageRep()
{
    KXMemoryDeallocate(bytes);
}

KXStream *KXEncodedImageRep::OpenStream()
{
    return OpenBytesStream(bytes, size);
}

KXVectorImageRep::~KXVectorImageRep()
{
    KXMemoryDeallocate(bytes);
}

bool KXVectorImageRep::LoadGeometry(uint32_t *outWidth, uint32_t *outHeight)
{
    KXStream *stream = OpenBytesStream(bytes, size);
    if (stream == nullptr)
        return false;
    int32_t w = 0, h = 0;
    // Negative sizes are refused, since the conversion to unsigned would make them huge. Unlike
    // the loader's version, a failure here is reported, so the size is not remembered.
    bool ok = KXImageSniffVector(stream, &w, &h) && w >= 0 && h >= 0;
    KXStreamClose(&stream);
    if (ok) {
        *outWidth = uint32_t(w);
        *outHeight = uint32_t(h);
    }
    return ok;
}

// A vector picture is drawn as such and has no pixel frames.
bool KXVectorImageRep::LoadFrames(KXImageFrame **, uint32_t *, bool *)
{
    return false;
}

KXRleImageRep::~KXRleImageRep()
{
    KXCompressedImageDestroy(record);
}

// The record already carries the size, so nothing is decoded.
bool KXRleImageRep::LoadGeometry(uint32_t *outWidth, uint32_t *outHeight)
{
    *outWidth = record->width;
    *outHeight = record->height;
    return true;
}

// Always gives a single straight frame with a density of 1.
bool KXRleImageRep::LoadFrames(KXImageFrame **outFrames, uint32_t *outCount, bool *premultiplied)
{
    KXImageFrame *frames = nullptr;
    if (!KXMemoryNewArray(1, &frames))
        return false;
    if (!KXImageDecompressRle(record, &frames[0])) {
        KXImageFramesDestroy(frames, 1);
        return false;
    }
    frames[0].x_density = 1.0f;
    frames[0].y_density = 1.0f;
    *outFrames = frames;
    *outCount = 1;
    *premultiplied = false;
    return true;
}

// ---- the representation cache ------------------------------------------

void KXImageRepCacheInitialize()
{
    // Resets the list but not the representations in it, so it belongs before the first one is
    // added.
    KXimagerepcache = {nullptr, nullptr, 0, KXimagerepcachedefaultlimit};
}

// Adding takes no reference, and adding twice does nothing.
void KXImageRepCacheAdd(KXCachedImageRep *rep)
{
    if (rep->listed)
        return;
    CacheLinkAtHead(rep);
    if (KXimagerepcache.trim == nullptr)
        KXimagerepcache.trim = rep;
}

// Moves a listed representation to the most recently used end. If it was the trim point, unlinking
// has already moved that point on, so the next trim does not start at a picture just used.
void KXImageRepCacheTouch(KXCachedImageRep *rep)
{
    if (!rep->listed)
        return;
    CacheUnlink(rep);
    CacheLinkAtHead(rep);
}

// The result is borrowed: a caller that keeps it must retain it, as KXImageRepGetReferenced does.
bool KXImageRepCacheFind(const char *key, KXImageRep **rep)
{
    if (key == nullptr)
        return false;
    for (KXCachedImageRep *r = KXimagerepcache.head; r != nullptr; r = r->next) {
        const char *k = r->GetSearchKey();
        // Representations without a search key, or with an empty one, are never matched.
        if (k != nullptr && k[0] != '\0' && std::strcmp(k, key) == 0) {
            *rep = r;
            return true;
        }
    }
    return false;
}

// Lists a new representation and gives the caller its reference.
bool KXImageRepCacheHandOut(KXCachedImageRep *made, KXImageRep **rep)
{
    KXImageRepCacheAdd(made);
    *rep = KXImageRep::Retain(made);
    return true;
}

void KXImageRepCacheTrim()
{
    if (KXimagerepcache.usage <= KXimagerepcache.limit)
        return;
    // Once the trim point has passed the head, trimming starts over at the
    // least recently used end, so the limit keeps holding.
    if (KXimagerepcache.trim == nullptr)
        KXimagerepcache.trim = CacheTail();
    // With a limit of 100 and sizes of 70, 40 and 20 from head to tail, trimming flushes 20
    // (leaving 110), then 40 (leaving 70) and stops with the trim point at the head. Locked
    // representations are passed over without freeing anything.
    while (KXimagerepcache.trim != nullptr) {
        KXCachedImageRep *rep = KXimagerepcache.trim;
        rep->FlushFrames();
        KXimagerepcache.trim = rep->previous;
        if (KXimagerepcache.usage <= KXimagerepcache.limit)
            break;
    }
}

uint32_t KXImageRepCacheGetLimit()
{
    return KXimagerepcache.limit;
}

// Nothing is flushed here; a lower limit takes effect at the next trim.
void KXImageRepCacheSetLimit(uint32_t limit)
{
    KXimagerepcache.limit = limit;
}

uint32_t KXImageRepCacheGetUsage()
{
    uint64_t usage = KXimagerepcache.usage;
    // A usage past 32 bits is reported as 4294967295 instead of wrapping to a small number.
    return usage > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : uint32_t(usage);
}

// ---- creation ---------------------------------------------------------

bool KXImageRepCreateReferenced(const char *fileName, const char *key, KXImageRep **rep)
{
    if (fileName == nullptr || key == nullptr)
        return false;
    KXReferencedImageRep *made = new (std::nothrow) KXReferencedImageRep();
    if (made == nullptr)
        return false;
    if (!KXCStringClone(fileName, &made->fileName) || !KXCStringClone(key, &made->key)) {
        delete made;
        return false;
    }
    return KXImageRepCacheHandOut(made, rep);
}

// Shares a listed representation with the same key, so its decoded frames serve all users of that
// file. Otherwise the key doubles as the file name of a new one.
bool KXImageRepGetReferenced(const char *key, KXImageRep **rep)
{
    KXImageRep *found = nullptr;
    if (KXImageRepCacheFind(key, &found)) {
        *rep = KXImageRep::Retain(found);
        return true;
    }
    return KXImageRepCreateReferenced(key, key, rep);
}

bool KXImageRepCreateEncoded(const uint8_t *bytes, uint32_t size, KXImageRep **rep)
{
    return CreateOverCopy<KXEncodedImageRep>(bytes, size, rep);
}

bool KXImageRepCreateVector(const uint8_t *bytes, uint32_t size, KXImageRep **rep)
{
    return CreateOverCopy<KXVectorImageRep>(bytes, size, rep);
}

// Keeps its own copy of the record, so the caller's may change or go away.
bool KXImageRepCreateRle(const KXCompressedImage *record, KXImageRep **rep)
{
    KXRleImageRep *made = new (std::nothrow) KXRleImageRep();
    if (made == nullptr)
        return false;
    if (record == nullptr || !KXCompressedImageCopy(record, &made->record)) {
        delete made;
        return false;
    }
    return KXImageRepCacheHandOut(made, rep);
}

// Locks and unlocks the first frame at once. What remains is the decoded set in the cache, ready
// for drawing until a trim flushes it; a failed load is ignored.
void KXImageRepPrefetch(KXImageRep *rep, float density)
{
    if (rep == nullptr)
        return;
    KXGfxImageFrame frame;
    if (rep->LockImageFrame(0, density, &frame))
        rep->UnlockImageFrame(0, &frame);
}
