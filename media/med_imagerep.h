// Image representations: reference-counted objects that know where an
// image's pixels come from (a file or URL, encoded bytes, a vector picture,
// run-length data, a resampled copy of another representation) and hand out
// its frames, either as straight-alpha bitmaps or as graphics-library
// images. Decoded frames are kept in one process-wide most-recently-used
// list whose byte total is held under a limit by flushing the frames of the
// least recently used representations.
#ifndef KX_MEDIA_IMAGEREP_H
#define KX_MEDIA_IMAGEREP_H

#include "media/med_imagedata.h"
#include "media/med_loader.h"

#include <cstddef>
#include <cstdint>

struct KXGfxImage;
class KXStream;
class KXStack;

// Kinds answered by GetType.
enum : uint32_t {
    KXimagerepmutable = 1,
    KXimagerepreferenced = 2,
    KXimagerepencoded = 3,
    KXimagerepvector = 4,
    KXimagereprle = 5,
    KXimagerepresampled = 6,
};

// One cached frame, and what LockImageFrame hands out.
struct KXGfxImageFrame {
    KXGfxImage *image;
    uint32_t duration;  // milliseconds
    float x_density;
    float y_density;
};

class KXImageRep {
public:
    KXImageRep() : references(0) {}
    virtual ~KXImageRep() {}
    KXImageRep(const KXImageRep &) = delete;
    KXImageRep &operator=(const KXImageRep &) = delete;

    // One of the KXimagerep kinds above.
    virtual uint32_t GetType() = 0;
    // The form its pixels are kept in (KXcompression*, med_imagedata.h):
    // run-length (0) for painted and run-length images, else the encoded
    // file's format, or a vector picture.
    virtual uint32_t GetCompression() = 0;
    // More than 1 means animated; 0 when nothing can be read.
    virtual uint32_t GetFrameCount() = 0;
    // Frame `index` (from 0) as a straight-alpha bitmap, readable until it
    // is given back to UnlockBitmapFrame with the same index and pointer.
    // `density` is the pixel density wanted (2 for twice the screen's): a
    // representation with density variants answers the one that fits and
    // sets the frame's densities, the others ignore it. False for an index
    // out of range, when nothing can be decoded, or (a decoding
    // representation) while another bitmap lock is out.
    virtual bool LockBitmapFrame(uint32_t index, float density, KXImageFrame **frame) = 0;
    virtual void UnlockBitmapFrame(uint32_t index, KXImageFrame *frame) = 0;
    // The frame as a premultiplied graphics-library image, as drawing uses
    // it. The record's image is retained for the caller; UnlockImageFrame
    // releases it. Locks of this kind may overlap.
    virtual bool LockImageFrame(uint32_t index, float density, KXGfxImageFrame *frame) = 0;
    virtual void UnlockImageFrame(uint32_t index, KXGfxImageFrame *frame) = 0;
    // The natural size in pixels (logical points for density variants).
    virtual bool GetGeometry(uint32_t *width, uint32_t *height) = 0;

    static KXImageRep *Retain(KXImageRep *rep);
    // At 0 references the representation is deleted. None is ignored.
    static void Release(KXImageRep *rep);

    uint32_t references;
};

// A representation in the cache list.
class KXCachedImageRep : public KXImageRep {
public:
    KXCachedImageRep() : next(nullptr), previous(nullptr), listed(false) {}
    // Unlinks it from the cache list.
    ~KXCachedImageRep() override;

    // The key it is shared by; none by default.
    virtual const char *GetSearchKey() { return nullptr; }
    // Bytes its cached frames account for.
    virtual uint64_t GetFrameDataSize() = 0;
    // Drops the cached frames so that the next lock decodes again (the
    // cache calls it to keep under its limit); frames handed out stay
    // valid until they are unlocked.
    virtual void FlushFrames() = 0;

    KXCachedImageRep *next;      // towards the least recently used end
    KXCachedImageRep *previous;  // towards the head
    bool listed;
};

// A representation that decodes its frames itself and keeps them cached.
class KXLoadableImageRep : public KXCachedImageRep {
public:
    KXLoadableImageRep();
    ~KXLoadableImageRep() override;

    bool LockBitmapFrame(uint32_t index, float density, KXImageFrame **frame) override;
    void UnlockBitmapFrame(uint32_t index, KXImageFrame *frame) override;
    bool LockImageFrame(uint32_t index, float density, KXGfxImageFrame *frame) override;
    void UnlockImageFrame(uint32_t index, KXGfxImageFrame *frame) override;
    bool GetGeometry(uint32_t *width, uint32_t *height) override;
    uint64_t GetFrameDataSize() override;
    void FlushFrames() override;

    // Reads the natural size without decoding frames.
    virtual bool LoadGeometry(uint32_t *width, uint32_t *height) = 0;
    // Decodes every frame; premultiplied says which alpha form they are in.
    virtual bool LoadFrames(KXImageFrame **frames, uint32_t *count, bool *premultiplied) = 0;

    // Takes the frames' bitmaps into cached images; on success the array is
    // freed, on failure the caller frees what remains of it.
    bool StoreFrames(KXImageFrame *frames, uint32_t count, bool premultiplied);
    bool HasCachedFrames() const { return cachedFrames != nullptr || straightFrames != nullptr; }

protected:
    bool EnsureFrames();
    // Straight-alpha bitmap copies of the cached images.
    bool CopyCachedFrames(KXImageFrame **frames);
    // Whether the cached images give back exactly the straight frames a
    // decode gives: they were premultiplied by the decoder, or they have
    // no alpha to premultiply.
    bool CachedFramesAreExact();
    // Copies of the kept straight frames.
    bool CopyStraightFrames(KXImageFrame **frames);
    // Bitmap records over the pixels of the kept straight frames, or of the
    // cached images when they are all opaque, lent without a copy until
    // the unlock; none when neither is there.
    bool LendFrames(KXImageFrame **frames, uint32_t *count);
    void EndLoan(KXImageFrame *frames, uint32_t count);
    // Keeps decoded straight frames that the cached images cannot give back
    // exactly, counted in the cache's usage.
    void KeepStraightFrames(KXImageFrame *frames, uint32_t count);
    // Flushes other representations while the cache is over its limit.
    void TrimAroundThis();

    bool geometryKnown;
    uint32_t width;
    uint32_t height;
    uint32_t lockCount;
    KXImageFrame *bitmapFrames;
    uint32_t bitmapFrameCount;
    // Whether the locked bitmap frames are a decode's own, not copies, and
    // what they are lent from when they are records over kept pixels.
    bool bitmapFramesDecoded;
    enum class Loan : uint8_t { none, straight, images } bitmapFramesLoan;
    KXGfxImageFrame *cachedFrames;
    uint32_t frameCount;
    bool cachedFromPremultiplied;
    // Straight frames with alpha, as scripts read them, kept beside (or in
    // place of) the cached images.
    KXImageFrame *straightFrames;
    uint32_t straightFrameCount;
};

// Frames decoded by representations over a loader since the process
// started: a decode happens once per file while its frames stay cached.
extern uint64_t KXimagerepdecodecount;

// A representation whose frames come from a loader over a byte stream.
class KXLoaderImageRep : public KXLoadableImageRep {
public:
    KXLoaderImageRep() : compression(0), headerFrameCount(0) {}

    uint32_t GetCompression() override;
    uint32_t GetFrameCount() override;
    bool LoadGeometry(uint32_t *width, uint32_t *height) override;
    bool LoadFrames(KXImageFrame **frames, uint32_t *count, bool *premultiplied) override;

    // A new read stream over the encoded bytes, or null.
    virtual KXStream *OpenStream() = 0;

protected:
    uint32_t compression;
    uint32_t headerFrameCount;
};

// A file or URL, shared by its key.
class KXReferencedImageRep : public KXLoaderImageRep {
public:
    KXReferencedImageRep() : fileName(nullptr), key(nullptr), fetched(nullptr), fetchedLength(0), fetchTried(false) {}
    ~KXReferencedImageRep() override;

    uint32_t GetType() override { return KXimagerepreferenced; }
    const char *GetSearchKey() override { return key; }
    KXStream *OpenStream() override;

    char *fileName;
    char *key;
    char *fetched;
    uint32_t fetchedLength;
    bool fetchTried;
};

// A private copy of encoded bytes in one of the loaders' formats.
class KXEncodedImageRep : public KXLoaderImageRep {
public:
    KXEncodedImageRep() : bytes(nullptr), size(0) {}
    ~KXEncodedImageRep() override;

    uint32_t GetType() override { return KXimagerepencoded; }
    KXStream *OpenStream() override;

    uint8_t *bytes;
    uint32_t size;
};

// A private copy of a vector picture; it has a size but no pixel frames.
class KXVectorImageRep : public KXLoadableImageRep {
public:
    KXVectorImageRep() : bytes(nullptr), size(0) {}
    ~KXVectorImageRep() override;

    uint32_t GetType() override { return KXimagerepvector; }
    uint32_t GetCompression() override { return KXcompressionvector; }
    uint32_t GetFrameCount() override { return 1; }
    bool LoadGeometry(uint32_t *width, uint32_t *height) override;
    bool LoadFrames(KXImageFrame **frames, uint32_t *count, bool *premultiplied) override;

    uint8_t *bytes;
    uint32_t size;
};

// The engine's own run-length data.
class KXRleImageRep : public KXLoadableImageRep {
public:
    KXRleImageRep() : record(nullptr) {}
    ~KXRleImageRep() override;

    uint32_t GetType() override { return KXimagereprle; }
    uint32_t GetCompression() override { return 0; }
    uint32_t GetFrameCount() override { return 1; }
    bool LoadGeometry(uint32_t *width, uint32_t *height) override;
    bool LoadFrames(KXImageFrame **frames, uint32_t *count, bool *premultiplied) override;

    KXCompressedImage *record;
};

// ---- the representation cache ------------------------------------------

const uint32_t KXimagerepcachedefaultlimit = 0x10000000;

void KXImageRepCacheInitialize();
void KXImageRepCacheAdd(KXCachedImageRep *rep);
void KXImageRepCacheTouch(KXCachedImageRep *rep);
// The first listed representation whose key equals the given one (with
// case); not retained.
bool KXImageRepCacheFind(const char *key, KXImageRep **rep);
void KXImageRepCacheTrim();
// Lists a newly made representation and answers it with one reference.
bool KXImageRepCacheHandOut(KXCachedImageRep *made, KXImageRep **rep);
uint32_t KXImageRepCacheGetLimit();
// Takes effect at the next store of frames.
void KXImageRepCacheSetLimit(uint32_t limit);
// Bytes of all cached frames (saturated to 32 bits).
uint32_t KXImageRepCacheGetUsage();

// ---- creation: each answers a new reference for the caller --------------

bool KXImageRepCreateReferenced(const char *fileName, const char *key, KXImageRep **rep);
// The listed representation of that key, else a new one for it.
bool KXImageRepGetReferenced(const char *key, KXImageRep **rep);
bool KXImageRepCreateEncoded(const uint8_t *bytes, uint32_t size, KXImageRep **rep);
bool KXImageRepCreateVector(const uint8_t *bytes, uint32_t size, KXImageRep **rep);
bool KXImageRepCreateRle(const KXCompressedImage *record, KXImageRep **rep);
bool KXImageRepCreateResampled(uint32_t width, uint32_t height, bool flipHorizontal, bool flipVertical,
                               KXImageRep *source, KXImageRep **rep);
// Decodes frame 0 ahead of drawing; none is ignored.
void KXImageRepPrefetch(KXImageRep *rep, float density);

// Whether a name is fetched as a network URL (http, https or ftp, with
// case) rather than opened as a path.
bool KXImageNameIsNetworkURL(const char *name);

// The representation an image's file name names: a network URL, an
// absolute path, or a path relative to the stack's folder and then to the
// current folder, each with its density variants. False when nothing was
// found.
bool KXImageRepCreateForFileName(const char *fileName, KXStack *stack, KXImageRep **rep);

#endif
