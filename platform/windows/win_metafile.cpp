#include "platform/windows/win_metafile.h"

#include "foundation/fnd_byteorder.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_image.h"
#include "media/med_bitmap.h"
#include "platform/metafile/metafile_interface.h"
#include "platform/windows/win_gtkmodule.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The largest picture played, in pixels along either side: a larger one is
// refused rather than allocated.
const int kKXMetafileMaxSide = 8192;

const char kKXMetafileModuleName[] = "libkxmetafile.so";
#ifdef KX_METAFILE_MODULE_PATH
const char *const kKXMetafileModuleBuiltPath = KX_METAFILE_MODULE_PATH;
#else
const char *const kKXMetafileModuleBuiltPath = nullptr;
#endif

// The module's table, loaded the first time; null when it is missing or
// of another version.
const KXMetafileInterface *KXMetafileModuleGet()
{
    static bool tried = false;
    static const KXMetafileInterface *table = nullptr;
    if (tried)
        return table;
    tried = true;
    void *handle = KXModuleLibraryOpen(kKXMetafileModuleName, kKXMetafileModuleBuiltPath);
    if (handle == nullptr)
        return nullptr;
    // The module stays loaded to the end, as the libraries it uses keep
    // state of their own.
    auto get = reinterpret_cast<KXMetafileInterfaceGet>(dlsym(handle, KXMETAFILE_INTERFACE_SYMBOL));
    const KXMetafileInterface *found = get != nullptr ? get() : nullptr;
    if (found != nullptr && found->version == KXMETAFILE_INTERFACE_VERSION && found->render != nullptr)
        table = found;
    return table;
}

bool KXMetafileIsPlaceable(const uint8_t *bytes, size_t size)
{
    return size >= KXMETAFILE_PLACEABLE_HEADER_SIZE && KXReadLE32(bytes) == KXMETAFILE_PLACEABLE_KEY;
}

// An enhanced metafile: its signature, in bytes that do not start as a
// placeable metafile (which the player takes them for).
bool KXMetafileIsEnhanced(const uint8_t *bytes, size_t size)
{
    return !KXMetafileIsPlaceable(bytes, size) && size >= KXMETAFILE_ENHANCED_HEADER_LEAST &&
           std::memcmp(bytes + KXMETAFILE_ENHANCED_SIGNATURE_AT, KXMETAFILE_ENHANCED_SIGNATURE, 4) == 0;
}

}  // namespace

bool KXMetafileIsPlayable(const void *data, size_t size)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    if (bytes == nullptr)
        return false;
    // A placeable header whose units per inch are 0 gives the picture no
    // size: it is refused.
    if (KXMetafileIsPlaceable(bytes, size))
        return (bytes[14] | bytes[15] << 8) != 0;
    return KXMetafileIsEnhanced(bytes, size);
}

bool KXMetafileEnhancedSize(const void *data, size_t size, uint32_t *width, uint32_t *height)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    if (bytes == nullptr || !KXMetafileIsEnhanced(bytes, size))
        return false;
    // The bounds: left, top, right and bottom from byte 8.
    int64_t left = int32_t(KXReadLE32(bytes + 8)), top = int32_t(KXReadLE32(bytes + 12));
    int64_t right = int32_t(KXReadLE32(bytes + 16)), bottom = int32_t(KXReadLE32(bytes + 20));
    int64_t w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0 || w > kKXMetafileMaxSide || h > kKXMetafileMaxSide)
        return false;
    *width = uint32_t(w);
    *height = uint32_t(h);
    return true;
}

namespace {

// ---- playing into pixels -----------------------------------------------------------

uint64_t s_kxMetafilePlays = 0;

// Turns the drawing on black (in the bitmap) and the same on white into
// the drawing with its alpha, in the bitmap: only the red channel decides
// the alpha, and a pixel both drawings left alone differs by 255 and is
// transparent (0, whatever the black canvas holds, as its colour is 0
// there too).
void KXRasterFromBlackAndWhite(KXBitmap *bitmap, const uint32_t *white)
{
    bool transparent = false, partial = false;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(bitmap->pixels + size_t(y) * bitmap->stride);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t b = row[x], w = white[size_t(y) * bitmap->width + x];
            uint32_t alpha = (((b >> 16) & 0xFF) - ((w >> 16) & 0xFF) - 1) & 0xFF;
            row[x] = alpha << 24 | (b & 0x00FFFFFFu);
            transparent = transparent || alpha < 255;
            partial = partial || (alpha > 0 && alpha < 255);
        }
    }
    bitmap->has_transparency = transparent ? 1 : 0;
    bitmap->has_partial_alpha = partial ? 1 : 0;
}

// Plays the part of the picture on black and on white into a new
// premultiplied bitmap of the part's size with its alpha; false, with
// nothing handed out, when either playing fails.
bool KXMetafilePlayPart(const KXMetafileInterface *module, const void *data, size_t size, const KXMetafilePart &part,
                        KXBitmap **out)
{
    s_kxMetafilePlays++;
    KXBitmap *bitmap = nullptr;
    if (!KXBitmapCreate(uint32_t(part.part_width), uint32_t(part.part_height), &bitmap))
        return false;
    std::vector<uint32_t> white(size_t(bitmap->width) * bitmap->height);
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    if (module->render(bytes, size, &part, bitmap->pixels, int(bitmap->stride), 0x000000u) != 1 ||
        module->render(bytes, size, &part, reinterpret_cast<unsigned char *>(white.data()), int(4 * bitmap->width),
                       0xFFFFFFu) != 1) {
        KXBitmapDestroy(bitmap);
        return false;
    }
    KXRasterFromBlackAndWhite(bitmap, white.data());
    *out = bitmap;
    return true;
}

// ---- what was played -----------------------------------------------------------------

// A picture is known by its bytes' FNV-1a hash and their number.
struct KXPictureKey {
    uint64_t hash;
    size_t size;
    bool operator==(const KXPictureKey &other) const { return hash == other.hash && size == other.size; }
};

KXPictureKey KXPictureKeyOf(const void *data, size_t size)
{
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    uint64_t hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return KXPictureKey{hash, size};
}

struct KXBitmapFree {
    void operator()(KXBitmap *bitmap) const { KXBitmapDestroy(bitmap); }
};
typedef std::unique_ptr<KXBitmap, KXBitmapFree> KXOwnedBitmap;

// A part of a picture played, kept until the picture or its size changes
// (or newer ones push it out); or a picture that could not be played (no
// bitmap), which is not played again.
struct KXPlayedPicture {
    KXPictureKey key;
    KXMetafilePart part;
    KXOwnedBitmap bitmap;
};

// The pictures played last, most recent first, within a count and a
// number of bytes of pixels; under a mutex, as pages may be drawn beside
// the screen.
const size_t kKXPlayedCount = 16;
const size_t kKXPlayedBytes = size_t(64) << 20;
std::mutex s_kxPlayedLock;
std::list<KXPlayedPicture> s_kxPlayed;

size_t KXPlayedBytes(const KXPlayedPicture &played)
{
    return played.bitmap == nullptr ? 0 : size_t(played.bitmap->stride) * played.bitmap->height;
}

bool KXPartHolds(const KXMetafilePart &outer, const KXMetafilePart &inner)
{
    return outer.width == inner.width && outer.height == inner.height && outer.part_x <= inner.part_x &&
           outer.part_y <= inner.part_y && outer.part_x + outer.part_width >= inner.part_x + inner.part_width &&
           outer.part_y + outer.part_height >= inner.part_y + inner.part_height;
}

// What is kept of the picture for the part: a failure, or a part played
// that holds it; moved to the front. Null when there is none.
KXPlayedPicture *KXPlayedFind(const KXPictureKey &key, const KXMetafilePart &part)
{
    for (auto at = s_kxPlayed.begin(); at != s_kxPlayed.end(); ++at)
        if (at->key == key && (at->bitmap == nullptr || KXPartHolds(at->part, part))) {
            s_kxPlayed.splice(s_kxPlayed.begin(), s_kxPlayed, at);
            return &s_kxPlayed.front();
        }
    return nullptr;
}

// Keeps what was played of the picture (the bitmap, or none for a
// failure) in place of what was kept of it before at the same size, and
// lets the oldest go beyond the bounds; a bitmap alone beyond them is not
// kept.
void KXPlayedKeep(const KXPictureKey &key, const KXMetafilePart &part, KXOwnedBitmap bitmap)
{
    KXPlayedPicture played{key, part, std::move(bitmap)};
    if (KXPlayedBytes(played) > kKXPlayedBytes)
        return;
    bool failed = played.bitmap == nullptr;
    s_kxPlayed.remove_if([&](const KXPlayedPicture &old) {
        return old.key == key && (failed || (old.part.width == part.width && old.part.height == part.height));
    });
    s_kxPlayed.push_front(std::move(played));
    size_t bytes = 0, count = 0;
    for (auto at = s_kxPlayed.begin(); at != s_kxPlayed.end();) {
        bytes += KXPlayedBytes(*at);
        if (++count > kKXPlayedCount || bytes > kKXPlayedBytes)
            at = s_kxPlayed.erase(at);
        else
            ++at;
    }
}

// ---- drawing --------------------------------------------------------------------------

// The part of the picture, stretched over its width x height device pixels
// at the destination, that the context's clip lets show, with a pixel more
// on each side for the smoothing of its edges; false when none shows.
bool KXMetafileShownPart(KXGfxContext *context, const KXRectangle &destination, double sx, double sy,
                         KXMetafilePart *part)
{
    KXGfxRect clip = KXGfxContextGetClipBounds(context);
    double left = std::max(double(clip.x), double(destination.x));
    double top = std::max(double(clip.y), double(destination.y));
    double right = std::min(double(clip.x) + clip.width, double(destination.x) + destination.width);
    double bottom = std::min(double(clip.y) + clip.height, double(destination.y) + destination.height);
    if (!(right > left && bottom > top))
        return false;
    int x0 = std::max(0, int(std::floor((left - destination.x) * sx)) - 1);
    int y0 = std::max(0, int(std::floor((top - destination.y) * sy)) - 1);
    int x1 = std::min(part->width, int(std::ceil((right - destination.x) * sx)) + 1);
    int y1 = std::min(part->height, int(std::ceil((bottom - destination.y) * sy)) + 1);
    if (x1 <= x0 || y1 <= y0)
        return false;
    part->part_x = x0;
    part->part_y = y0;
    part->part_width = x1 - x0;
    part->part_height = y1 - y0;
    return true;
}

// Lays the played part where it belongs in the destination.
bool KXMetafileLay(KXGfxContext *context, const KXBitmap *bitmap, const KXMetafilePart &part,
                   const KXRectangle &destination, double sx, double sy)
{
    KXGfxRaster raster{kKXGfxRasterPremultiplied, bitmap->width, bitmap->height, bitmap->stride, bitmap->pixels};
    KXGfxRect where{float(destination.x + part.part_x / sx), float(destination.y + part.part_y / sy),
                    float(part.part_width / sx), float(part.part_height / sy)};
    return KXGfxContextDrawRaster(context, raster, where, 2);
}

}  // namespace

bool KXMetafileDraw(KXGfxContext *context, const void *data, size_t size, const KXRectangle &destination)
{
    if (context == nullptr || destination.width == 0 || destination.height == 0 ||
        !KXMetafileIsPlayable(data, size))
        return false;
    const KXMetafileInterface *module = KXMetafileModuleGet();
    if (module == nullptr)
        return false;
    // Played at the device's size when the transform only scales and
    // moves, so that the picture stays sharp; else at its own size.
    double sx, sy;
    KXGfxContextGetDeviceScale(context, &sx, &sy);
    double w = std::ceil(destination.width * sx), h = std::ceil(destination.height * sy);
    if (!(w >= 1 && h >= 1 && w <= kKXMetafileMaxSide && h <= kKXMetafileMaxSide))
        return false;
    // Only the part that shows is played, and what was played is kept for
    // the next drawing of the same picture at the same size, as is a
    // picture that could not be played.
    KXMetafilePart part{int(w), int(h), 0, 0, 0, 0};
    if (!KXMetafileShownPart(context, destination, sx, sy, &part))
        return true;
    KXPictureKey key = KXPictureKeyOf(data, size);
    std::lock_guard<std::mutex> hold(s_kxPlayedLock);
    KXPlayedPicture *played = KXPlayedFind(key, part);
    if (played != nullptr)
        return played->bitmap != nullptr &&
               KXMetafileLay(context, played->bitmap.get(), played->part, destination, sx, sy);
    KXBitmap *bitmap = nullptr;
    bool drawn = KXMetafilePlayPart(module, data, size, part, &bitmap) &&
                 KXMetafileLay(context, bitmap, part, destination, sx, sy);
    KXPlayedKeep(key, part, KXOwnedBitmap(bitmap));
    return drawn;
}

bool KXMetafileRasterize(const void *data, size_t size, uint32_t width, uint32_t height, KXBitmap **out)
{
    if (out == nullptr || width == 0 || height == 0 || width > uint32_t(kKXMetafileMaxSide) ||
        height > uint32_t(kKXMetafileMaxSide) || !KXMetafileIsPlayable(data, size))
        return false;
    const KXMetafileInterface *module = KXMetafileModuleGet();
    if (module == nullptr)
        return false;
    KXMetafilePart part{int(width), int(height), 0, 0, int(width), int(height)};
    std::lock_guard<std::mutex> hold(s_kxPlayedLock);
    return KXMetafilePlayPart(module, data, size, part, out);
}

uint64_t KXMetafilePlayCount()
{
    std::lock_guard<std::mutex> hold(s_kxPlayedLock);
    return s_kxMetafilePlays;
}

bool KXGdiRenderToRaster(uint32_t width, uint32_t height, KXRasterDrawing drawing, void *data, KXBitmap **out)
{
    if (drawing == nullptr || out == nullptr || width == 0 || height == 0 || width > uint32_t(kKXMetafileMaxSide) ||
        height > uint32_t(kKXMetafileMaxSide))
        return false;
    size_t count = size_t(width) * size_t(height);
    std::vector<uint32_t> black(count, 0xFF000000u), white(count, 0xFFFFFFFFu);
    KXBitmap *bitmap = nullptr;
    if (!KXBitmapCreate(width, height, &bitmap))
        return false;
    // The same drawing on each canvas.
    bool drawn = true;
    for (std::vector<uint32_t> *canvas : {&black, &white}) {
        KXGfxContext *context = nullptr;
        if (!KXGfxContextCreateWithPixels(width, height, 4 * width, canvas->data(), false, &context)) {
            drawn = false;
            break;
        }
        drawn = drawing(context, data);
        KXGfxContextRelease(context);
        if (!drawn)
            break;
    }
    if (!drawn) {
        KXBitmapDestroy(bitmap);
        return false;
    }
    // The black canvas becomes the bitmap's pixels.
    for (uint32_t y = 0; y < height; y++)
        std::memcpy(bitmap->pixels + size_t(y) * bitmap->stride, black.data() + size_t(y) * width, 4 * size_t(width));
    KXRasterFromBlackAndWhite(bitmap, white.data());
    *out = bitmap;
    return true;
}
