#include "platform/windows/win_metafile.h"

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
#include <vector>

namespace {

const uint32_t kKXPlaceableKey = 0x9AC6CDD7;
// The placeable header's size, and how much of an enhanced metafile's
// header its signature and bounds take.
const size_t kKXPlaceableHeaderSize = 22;
const size_t kKXEnhancedHeaderLeast = 44;
// The largest picture played, in pixels along either side: a larger one is
// refused rather than allocated.
const int kKXMetafileMaxSide = 8192;

const char kKXMetafileModuleName[] = "libkxmetafile.so";
#ifdef KX_METAFILE_MODULE_PATH
const char *const kKXMetafileModuleBuiltPath = KX_METAFILE_MODULE_PATH;
#else
const char *const kKXMetafileModuleBuiltPath = nullptr;
#endif

uint32_t KXReadLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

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
    return size >= kKXPlaceableHeaderSize && KXReadLE32(bytes) == kKXPlaceableKey;
}

// An enhanced metafile: its signature, in bytes that do not start as a
// placeable metafile (which the player takes them for).
bool KXMetafileIsEnhanced(const uint8_t *bytes, size_t size)
{
    return !KXMetafileIsPlaceable(bytes, size) && size >= kKXEnhancedHeaderLeast &&
           std::memcmp(bytes + 40, " EMF", 4) == 0;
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

// One playing of a picture for the raster: the black canvas first, then
// the white one.
struct KXMetafilePlaying {
    const KXMetafileInterface *module;
    const void *data;
    size_t size;
    uint32_t width, height;
    uint32_t pass;
};

// Plays the picture over the canvas's own colour and lays it on the canvas.
bool KXMetafilePlayOnto(KXGfxContext *canvas, void *data)
{
    KXMetafilePlaying &playing = *static_cast<KXMetafilePlaying *>(data);
    uint32_t background = playing.pass++ == 0 ? 0x000000u : 0xFFFFFFu;
    std::vector<uint32_t> pixels(size_t(playing.width) * playing.height);
    if (playing.module->render(static_cast<const unsigned char *>(playing.data), playing.size, int(playing.width),
                               int(playing.height), reinterpret_cast<unsigned char *>(pixels.data()),
                               int(4 * playing.width), background) != 1)
        return false;
    KXGfxRaster raster{kKXGfxRasterOpaque, playing.width, playing.height, 4 * playing.width, pixels.data()};
    return KXGfxContextDrawRaster(canvas, raster,
                                  KXGfxRect{0, 0, float(playing.width), float(playing.height)}, 0);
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
    // The player draws as the system does, with no coverage of its own:
    // the picture is played on black and on white to find what it covers.
    KXMetafilePlaying playing{module, data, size, uint32_t(w), uint32_t(h), 0};
    KXBitmap *bitmap = nullptr;
    if (!KXGdiRenderToRaster(playing.width, playing.height, KXMetafilePlayOnto, &playing, &bitmap))
        return false;
    KXGfxRaster raster{kKXGfxRasterPremultiplied, bitmap->width, bitmap->height, bitmap->stride, bitmap->pixels};
    KXGfxRect where{float(destination.x), float(destination.y), float(destination.width), float(destination.height)};
    bool drawn = KXGfxContextDrawRaster(context, raster, where, 2);
    KXBitmapDestroy(bitmap);
    return drawn;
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
    // Only the red channel decides the alpha: a pixel both drawings left
    // alone differs by 255 and is transparent (0, whatever the black
    // canvas holds, as its colour is 0 there too).
    bool transparent = false, partial = false;
    for (uint32_t y = 0; y < height; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(bitmap->pixels + size_t(y) * bitmap->stride);
        for (uint32_t x = 0; x < width; x++) {
            uint32_t b = black[size_t(y) * width + x], w = white[size_t(y) * width + x];
            uint32_t alpha = (((b >> 16) & 0xFF) - ((w >> 16) & 0xFF) - 1) & 0xFF;
            row[x] = alpha << 24 | (b & 0x00FFFFFFu);
            transparent = transparent || alpha < 255;
            partial = partial || (alpha > 0 && alpha < 255);
        }
    }
    bitmap->has_transparency = transparent ? 1 : 0;
    bitmap->has_partial_alpha = partial ? 1 : 0;
    *out = bitmap;
    return true;
}
