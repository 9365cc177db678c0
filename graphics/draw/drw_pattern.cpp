/*
 * Builds reference-counted fill patterns over either a copied raster or a retained image
 * representation, and turns a pattern into a concrete image with its placing transform when it is
 * drawn. A raster pattern hands out its stored image; a representation pattern borrows a frame for
 * the density in use and may keep a resampled copy. The cache resolves an id to an image through
 * the installed hooks and keeps one entry per image, counting its users. KXPatternCacheOpen must
 * run before the global cache is used, and a successful lock or acquire needs its matching unlock
 * or release.
 */
#include "graphics/draw/drw_pattern.h"

#include "media/med_imagerender.h"
#include "media/med_imagerep.h"
#include "media/med_loader.h"

#include <cmath>
#include <new>

KXPatternImageHooks KXpatternimagehooks = {nullptr, nullptr};
KXPatternCache *KXpatterncache = nullptr;

bool KXPatternCreateWithRaster(const KXGfxRaster &raster, float scale, uint32_t resize_quality, KXPattern **out)
{
    *out = nullptr;
    KXGfxImage *image = nullptr;
    if (!KXGfxImageCreateWithRasterCopy(raster, &image))
        return false;
    KXPattern *pattern = new (std::nothrow) KXPattern();
    if (pattern == nullptr) {
        KXGfxImageRelease(image);
        return false;
    }
    // The pattern takes over the reference made above. Its other pointers stay null from the
    // value-initialising new, and a non-null source is how later code tells a raster pattern from
    // one over a representation.
    pattern->source = image;
    pattern->transform = KXGfxTransformMakeScale(scale, scale);
    pattern->resize_quality = resize_quality;
    pattern->references = 1;
    *out = pattern;
    return true;
}

bool KXPatternCreateWithImageRep(KXImageRep *representation, const KXGfxTransform &transform,
                                 uint32_t resize_quality, KXPattern **out)
{
    *out = nullptr;
    if (representation == nullptr)
        return false;
    KXPattern *pattern = new (std::nothrow) KXPattern();
    if (pattern == nullptr)
        return false;
    pattern->representation = KXImageRep::Retain(representation);
    pattern->transform = transform;
    pattern->resize_quality = resize_quality;
    pattern->references = 1;
    *out = pattern;
    return true;
}

KXPattern *KXPatternRetain(KXPattern *pattern)
{
    if (pattern != nullptr)
        pattern->references++;
    return pattern;
}

void KXPatternRelease(KXPattern *pattern)
{
    // A count going from 2 to 1 returns here. At 0 the pattern gives up only its own references,
    // so an image still locked by a drawer lives on through the reference the lock took.
    if (pattern == nullptr || --pattern->references != 0)
        return;
    KXGfxImageRelease(pattern->source);
    KXGfxImageRelease(pattern->cached);
    KXImageRep::Release(pattern->representation);
    delete pattern;
}

bool KXPatternIsOpaque(const KXPattern *pattern)
{
    return pattern != nullptr && pattern->source != nullptr && KXGfxImageIsOpaque(pattern->source);
}

bool KXPatternGetTileSize(const KXPattern *pattern, uint32_t *width, uint32_t *height)
{
    if (pattern == nullptr)
        return false;
    // A raster pattern is measured in source pixels, a representation by its geometry. A 10 by 10
    // source at scale 0.25 maps to 2.5 by 2.5 and gives a 3 by 3 tile. A side that is not
    // positive, or is 2^31 or more, becomes 0 and the answer is still true.
    KXGfxRect image = {0, 0, 0, 0};
    if (pattern->source != nullptr) {
        image.width = float(KXGfxImageGetWidth(pattern->source));
        image.height = float(KXGfxImageGetHeight(pattern->source));
    } else {
        uint32_t w = 0, h = 0;
        if (pattern->representation == nullptr || !pattern->representation->GetGeometry(&w, &h))
            return false;
        image.width = float(w);
        image.height = float(h);
    }
    KXGfxRect tile = KXGfxTransformBounds(image, pattern->transform);
    // Sizes from a degenerate transform are kept within 32 bits.
    auto whole = [](float v) { return v > 0 && v < 2147483647.0f ? uint32_t(KXFloatCeil(v)) : 0u; };
    *width = whole(tile.width);
    *height = whole(tile.height);
    return true;
}

bool KXPatternGetResizeQuality(const KXPattern *pattern, uint32_t *quality)
{
    if (pattern == nullptr)
        return false;
    *quality = pattern->resize_quality;
    return true;
}

namespace {

// The frame image and its transform for a pattern over a representation:
// axis-aligned patterns draw the frame itself, others a resampled copy.
bool PlaceFrame(KXPattern *pattern, const KXGfxImageFrame &frame, KXGfxImage **image, KXGfxTransform *transform)
{
    // Brings the frame's pixels back to image units.
    KXGfxTransform back = KXGfxTransformMakeScale(1.0f / frame.x_density, 1.0f / frame.y_density);
    // The second argument of the concatenation applies first: a frame 200 pixels wide at density 2
    // is scaled by 0.5 to 100 image units, then placed by the pattern transform.
    if (KXTransformIsAxisAligned(pattern->transform)) {
        *image = KXGfxImageRetain(frame.image);
        *transform = KXGfxTransformConcat(pattern->transform, back);
        return true;
    }
    if (pattern->cached != nullptr &&
        (pattern->cached_x_density != frame.x_density || pattern->cached_y_density != frame.y_density)) {
        KXGfxImageRelease(pattern->cached);
        pattern->cached = nullptr;
    }
    if (pattern->cached == nullptr) {
        // The copy keeps the frame's density. At density 2 the render transform halves, applies
        // the pattern transform and doubles again, so that drawing the copy later needs only the
        // final halving.
        KXGfxTransform placed = KXGfxTransformConcat(pattern->transform, back);
        KXGfxTransform render = KXGfxTransformConcat(KXGfxTransformInvert(back), placed);
        // The tile is rendered from its bounds' corner, and that corner is
        // put back by the transform it is drawn with, so no part of a
        // rotated picture falls outside the tile.
        KXGfxRect frameRect = {0, 0, float(KXGfxImageGetWidth(frame.image)), float(KXGfxImageGetHeight(frame.image))};
        // If the transform turns a 100 pixel side to run from x = -100 to 0, the origin shifts it
        // by +100, and the inverse stored with the copy shifts it back by -100.
        KXGfxRect bounds = KXGfxTransformBounds(frameRect, render);
        KXGfxTransform origin = KXGfxTransformMakeTranslation(-bounds.x, -bounds.y);
        KXImageFrame rendered = {nullptr, 0, 0, 0};
        KXGfxImage *made = nullptr;
        bool ok = KXGfxImageRenderToBitmap(frame.image, KXGfxTransformConcat(origin, render),
                                           int32_t(pattern->resize_quality), nullptr, &rendered.bitmap) &&
                  KXBitmapConvertToGfxImage(&rendered, true, &made);
        KXBitmapDestroy(rendered.bitmap);
        if (!ok)
            return false;
        // These fields are set only after both steps succeed, so a failure leaves no copy and the
        // next lock tries again.
        pattern->cached = made;
        pattern->cached_transform = KXGfxTransformConcat(back, KXGfxTransformInvert(origin));
        pattern->cached_x_density = frame.x_density;
        pattern->cached_y_density = frame.y_density;
    }
    *image = KXGfxImageRetain(pattern->cached);
    *transform = pattern->cached_transform;
    return true;
}

}  // namespace

bool KXPatternLockImage(KXPattern *pattern, const KXGfxTransform &drawing, KXGfxImage **image,
                        KXGfxTransform *transform)
{
    *image = nullptr;
    if (pattern == nullptr)
        return false;
    if (pattern->source != nullptr) {
        *image = KXGfxImageRetain(pattern->source);
        *transform = pattern->transform;
        return true;
    }
    if (pattern->representation == nullptr)
        return false;
    // The density the image appears at.
    float density = KXTransformMaxScale(KXGfxTransformConcat(pattern->transform, drawing));
    KXGfxImageFrame frame = {};
    if (!pattern->representation->LockImageFrame(0, density, &frame))
        return false;
    // PlaceFrame takes a separate image reference for the caller, so the frame can be unlocked
    // straight away, whether placing worked or not.
    bool ok = PlaceFrame(pattern, frame, image, transform);
    pattern->representation->UnlockImageFrame(0, &frame);
    return ok;
}

void KXPatternUnlockImage(KXPattern *pattern, KXGfxImage *image)
{
    if (pattern != nullptr)
        KXGfxImageRelease(image);
}

// ---- the pattern cache ------------------------------------------------------------

KXPatternCacheEntry::~KXPatternCacheEntry()
{
    KXPatternRelease(pattern);
}

KXPatternCache::~KXPatternCache()
{
    while (m_entries != nullptr)
        delete m_entries->RemoveFrom(&m_entries);
}

KXPattern *KXPatternCache::Acquire(uint32_t id, KXObject *object)
{
    if (KXpatternimagehooks.resolve == nullptr)
        return nullptr;
    KXImage *image = KXpatternimagehooks.resolve(object, id);
    if (image == nullptr)
        return nullptr;
    KXPatternCacheEntry *entry = nullptr;
    if (m_entries != nullptr) {
        KXPatternCacheEntry *e = m_entries;
        // The list is circular and the walk ends on returning to the head. The body runs before
        // that check, hence the test for an empty list above.
        do {
            if (e->image == image) {
                entry = e;
                break;
            }
            e = static_cast<KXPatternCacheEntry *>(e->Next());
        } while (e != m_entries);
    }
    if (entry == nullptr) {
        entry = new KXPatternCacheEntry(image);
        entry->AppendTo(&m_entries);
    }
    // Between calls each listed entry has a pattern and a count of at least 1, because Release and
    // the failure path below remove entries at 0. A count of 0 here thus means a new entry, and a
    // failed creation is tried again by the next Acquire.
    if (entry->count == 0 && KXpatternimagehooks.create != nullptr) {
        KXPattern *pattern = nullptr;
        if (KXpatternimagehooks.create(image, &pattern))
            entry->pattern = pattern;
    }
    // Without a pattern the caller has nothing to give back: count no user.
    if (entry->pattern == nullptr) {
        if (entry->count == 0)
            delete entry->RemoveFrom(&m_entries);
        return nullptr;
    }
    entry->count++;
    return entry->pattern;
}

void KXPatternCache::Release(KXPattern **slot)
{
    if (*slot == nullptr || m_entries == nullptr)
        return;
    KXPatternCacheEntry *e = m_entries;
    do {
        if (e->pattern == *slot) {
            *slot = nullptr;
            if (--e->count == 0)
                delete e->RemoveFrom(&m_entries);
            // The walk must stop here: the entry may just have been deleted, and going on would
            // read its next link.
            return;
        }
        e = static_cast<KXPatternCacheEntry *>(e->Next());
    } while (e != m_entries);
}

bool KXPatternCacheOpen()
{
    if (KXpatterncache == nullptr)
        KXpatterncache = new (std::nothrow) KXPatternCache();
    return KXpatterncache != nullptr;
}

void KXPatternCacheClose()
{
    // This drops the cache's pattern references, so a pattern acquired without an extra retain
    // must not be used afterwards.
    delete KXpatterncache;
    KXpatterncache = nullptr;
}

// ---- transform helpers ------------------------------------------------------------

float KXTransformMaxScale(const KXGfxTransform &t)
{
    // Scales of 2 and 3 without skew give 3. A rotation by 45 degrees gives about 1.41, so a
    // turned image asks for a denser frame than an upright one.
    return KXFloatMax(std::fabs(t.a) + std::fabs(t.c), std::fabs(t.b) + std::fabs(t.d));
}

bool KXTransformIsAxisAligned(const KXGfxTransform &t) { return !KXGfxTransformHasSkew(t); }

bool KXTransformHasSkew(const KXGfxTransform &t) { return KXGfxTransformHasSkew(t); }

float KXFloatCeil(float x) { return std::ceil(x); }

float KXFloatMax(float a, float b) { return b < a ? a : b; }
