#include "graphics/draw/drw_pattern.h"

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
    pattern->source = image;
    pattern->transform = KXGfxTransformMakeScale(scale, scale);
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
    if (pattern == nullptr || --pattern->references != 0)
        return;
    KXGfxImageRelease(pattern->source);
    KXGfxImageRelease(pattern->cached);
    // A pattern over a representation is never made before image
    // representations exist, so there is none to release here.
    delete pattern;
}

bool KXPatternIsOpaque(const KXPattern *pattern)
{
    return pattern != nullptr && pattern->source != nullptr && KXGfxImageIsOpaque(pattern->source);
}

bool KXPatternGetTileSize(const KXPattern *pattern, uint32_t *width, uint32_t *height)
{
    if (pattern == nullptr || pattern->source == nullptr)
        return false;
    KXGfxRect image = {0, 0, float(KXGfxImageGetWidth(pattern->source)), float(KXGfxImageGetHeight(pattern->source))};
    KXGfxRect tile = KXGfxTransformRect(image, pattern->transform);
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

bool KXPatternLockImage(KXPattern *pattern, const KXGfxTransform &drawing, KXGfxImage **image,
                        KXGfxTransform *transform)
{
    (void)drawing;
    *image = nullptr;
    if (pattern == nullptr || pattern->source == nullptr)
        return false;
    *image = KXGfxImageRetain(pattern->source);
    *transform = pattern->transform;
    return true;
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
    if (entry->count == 0 && KXpatternimagehooks.create != nullptr) {
        KXPattern *pattern = nullptr;
        if (KXpatternimagehooks.create(image, &pattern))
            entry->pattern = pattern;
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
    delete KXpatterncache;
    KXpatterncache = nullptr;
}

// ---- transform helpers ------------------------------------------------------------

float KXTransformMaxScale(const KXGfxTransform &t)
{
    return KXFloatMax(std::fabs(t.a) + std::fabs(t.c), std::fabs(t.b) + std::fabs(t.d));
}

bool KXTransformIsAxisAligned(const KXGfxTransform &t) { return !KXGfxTransformHasSkew(t); }

bool KXTransformHasSkew(const KXGfxTransform &t) { return KXGfxTransformHasSkew(t); }

float KXFloatCeil(float x) { return std::ceil(x); }

float KXFloatMax(float a, float b) { return b < a ? a : b; }
