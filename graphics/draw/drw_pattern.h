// Fill patterns: an image's picture tiled in place of a colour, made once
// per image and shared through the pattern cache by every object that uses
// that image. Whoever draws a pattern locks a concrete image and the
// transform that places it, and unlocks it when done.
#ifndef KX_GRAPHICS_DRAW_PATTERN_H
#define KX_GRAPHICS_DRAW_PATTERN_H

#include "foundation/fnd_listnode.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"

#include <cstdint>

class KXImageRep;
class KXImage;
class KXObject;

struct KXPattern {
    KXImageRep *representation;  // one reference, or none
    KXGfxTransform transform;    // image pixels to pattern space
    uint32_t resize_quality;     // 0, 2 or 3
    KXGfxImage *source;          // one reference, or none
    KXGfxImage *cached;          // the representation resampled (skewed transforms)
    KXGfxTransform cached_transform;
    float cached_x_density, cached_y_density;
    uint32_t references;
};

// A pattern over a copy of the raster's pixels, scaled uniformly.
bool KXPatternCreateWithRaster(const KXGfxRaster &raster, float scale, uint32_t resize_quality, KXPattern **out);
// A pattern over an image representation (retained), placed by the image's
// transform; its frames are taken at the density they are drawn at.
bool KXPatternCreateWithImageRep(KXImageRep *representation, const KXGfxTransform &transform,
                                 uint32_t resize_quality, KXPattern **out);
KXPattern *KXPatternRetain(KXPattern *pattern);
void KXPatternRelease(KXPattern *pattern);
// True for a pattern over an opaque source image.
bool KXPatternIsOpaque(const KXPattern *pattern);
// The image rectangle mapped through the pattern transform, sides rounded up.
bool KXPatternGetTileSize(const KXPattern *pattern, uint32_t *width, uint32_t *height);
bool KXPatternGetResizeQuality(const KXPattern *pattern, uint32_t *quality);
// An image (one reference for the caller) and the transform that places it
// for drawing under the drawing transform. A rotated or skewed pattern over
// a representation draws from one resampled copy, made again only when the
// frame's density changes.
bool KXPatternLockImage(KXPattern *pattern, const KXGfxTransform &drawing, KXGfxImage **image,
                        KXGfxTransform *transform);
void KXPatternUnlockImage(KXPattern *pattern, KXGfxImage *image);

// ---- the pattern cache ------------------------------------------------------------

// What the cache needs of images: the image object an id names for an
// object, and the making of an image's pattern. Installed by the image
// objects; without them no id resolves and no pattern is made.
struct KXPatternImageHooks {
    KXImage *(*resolve)(KXObject *object, uint32_t id);
    bool (*create)(KXImage *image, KXPattern **out);
};
extern KXPatternImageHooks KXpatternimagehooks;

class KXPatternCacheEntry : public KXListNode {
public:
    KXPatternCacheEntry(KXImage *image) : image(image), pattern(nullptr), count(0) {}
    ~KXPatternCacheEntry() override;

    KXImage *image;       // not counted
    KXPattern *pattern;   // the entry's one reference, or none
    uint32_t count;       // acquirers holding the pattern through the cache
};

class KXPatternCache {
public:
    KXPatternCache() : m_entries(nullptr) {}
    ~KXPatternCache();
    KXPatternCache(const KXPatternCache &) = delete;
    KXPatternCache &operator=(const KXPatternCache &) = delete;

    // The shared pattern of the image the id names for the object (not
    // retained for the caller), or none.
    KXPattern *Acquire(uint32_t id, KXObject *object);
    // Gives back a pattern acquired here and clears the slot; a pattern the
    // cache does not hold is left in the slot.
    void Release(KXPattern **slot);

private:
    KXPatternCacheEntry *m_entries;
};

// The cache from start-up to shutdown.
extern KXPatternCache *KXpatterncache;
bool KXPatternCacheOpen();
void KXPatternCacheClose();

// ---- transform helpers ------------------------------------------------------------

// The larger of |a| + |c| and |b| + |d|.
float KXTransformMaxScale(const KXGfxTransform &t);
bool KXTransformIsAxisAligned(const KXGfxTransform &t);
bool KXTransformHasSkew(const KXGfxTransform &t);
float KXFloatCeil(float x);
float KXFloatMax(float a, float b);

#endif
