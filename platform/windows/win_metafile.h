// Pictures stored as Windows metafiles (placeable ones and enhanced ones)
// are played by the metafile module (platform/metafile), which the engine
// loads the first time it draws one; without the module a picture draws
// nothing. The module draws as the system does, without coverage of its
// own, so a picture is played twice to find what it covers. And a drawing made twice, on an opaque black canvas and on an
// opaque white one, comes back as a raster with its alpha: what both
// left alone is transparent, what both drew alike is opaque, and where
// they differ the difference gives the coverage.
#ifndef KX_PLATFORM_WINDOWS_METAFILE_H
#define KX_PLATFORM_WINDOWS_METAFILE_H

#include "foundation/fnd_geometry.h"

#include <cstddef>
#include <cstdint>

struct KXBitmap;
struct KXGfxContext;

// Whether the bytes are a metafile the module may play: a placeable
// Windows metafile (whose units per inch are not 0) or an enhanced
// metafile.
bool KXMetafileIsPlayable(const void *data, size_t size);
// Plays the metafile into the context, its picture stretched over the
// destination (in the context's user space); false when nothing was drawn
// (no module, data it cannot read, a destination too large). Only the part
// the context's clip lets show is played; what was played is kept, and
// drawn again while the picture and its size stay the same, and a picture
// that could not be played is not played again.
bool KXMetafileDraw(KXGfxContext *context, const void *data, size_t size, const KXRectangle &destination);
// Plays the whole metafile over width x height pixels into a new
// premultiplied bitmap with its alpha and transparency flags; false, with
// nothing handed out, when it cannot be played.
bool KXMetafileRasterize(const void *data, size_t size, uint32_t width, uint32_t height, KXBitmap **out);
// How many times pictures have been played into pixels (each time on
// black and on white) since the engine started.
uint64_t KXMetafilePlayCount();
// An enhanced metafile's size, from the bounds in its header; false when
// the data is no enhanced metafile or its bounds are empty or too large.
bool KXMetafileEnhancedSize(const void *data, size_t size, uint32_t *width, uint32_t *height);

// A drawing onto an opaque canvas; false when it failed.
typedef bool (*KXRasterDrawing)(KXGfxContext *canvas, void *data);
// Runs the drawing on an opaque black canvas, then on an opaque white one
// of the size, and answers a new premultiplied bitmap of what it drew, with
// alpha 255 - (red on white - red on black) and the colour drawn on black,
// and its transparency flags set. False, with nothing handed out, when a
// canvas or the bitmap cannot be had or the drawing fails.
bool KXGdiRenderToRaster(uint32_t width, uint32_t height, KXRasterDrawing drawing, void *data, KXBitmap **out);

#endif
