// A canvas: a Cairo context over a bitmap's pixels, with a save count that
// makes an unmatched restore harmless and a record of the clips applied at
// each save level, so that the clip can be replayed into another canvas.
// Internal to the graphics library.
#ifndef KX_GRAPHICS_LIBRARY_CANVAS_H
#define KX_GRAPHICS_LIBRARY_CANVAS_H

#include "graphics/library/gfx_internal.h"

#include <memory>
#include <vector>

// One clip operation, its path kept in device pixels, and whether that
// path is an upright rectangle of whole pixels (found once, as it is
// recorded, since every shape drawn under it asks).
struct KXGfxClipEntry {
    std::shared_ptr<cairo_path_t> path;
    cairo_fill_rule_t rule;
    bool antialias;
    bool replace;
    bool whole_pixel_box = false;
    KXGfxIntBounds box = {0, 0, 0, 0};
};

struct KXGfxCanvas {
    uint32_t references;
    KXGfxBitmap bitmap;
    cairo_surface_t *surface;
    cairo_t *cr;
    int save_depth;
    // Every clip in force, oldest first, across all save levels: a save
    // keeps only the count, and a restore cuts the record back to it. The
    // clip starts afresh at the last entry that replaces.
    std::vector<KXGfxClipEntry> clips;
    std::vector<size_t> saved_clip_counts;
};

// A Cairo surface over a bitmap's pixels (32-bit as premultiplied ARGB, or
// as RGB for an opaque source; 8-bit as alpha). Rows Cairo cannot address
// in place are copied when `copy_if_needed` is set; otherwise none.
cairo_surface_t *KXGfxBitmapCreateSurface(const KXGfxBitmap &bitmap, bool as_source, bool copy_if_needed);

bool KXGfxCanvasCreate(const KXGfxBitmap &bitmap, KXGfxCanvas **out);
KXGfxCanvas *KXGfxCanvasRetain(KXGfxCanvas *canvas);
void KXGfxCanvasRelease(KXGfxCanvas *canvas);
// Matrix and clip.
void KXGfxCanvasSave(KXGfxCanvas *canvas);
// Does nothing when nothing is saved.
void KXGfxCanvasRestore(KXGfxCanvas *canvas);
KXGfxTransform KXGfxCanvasGetMatrix(const KXGfxCanvas *canvas);
void KXGfxCanvasSetMatrix(KXGfxCanvas *canvas, const KXGfxTransform &t);
void KXGfxCanvasConcat(KXGfxCanvas *canvas, const KXGfxTransform &t);
void KXGfxTransformToCairo(const KXGfxTransform &t, cairo_matrix_t *m);
KXGfxTransform KXGfxTransformFromCairo(const cairo_matrix_t &m);
// Clips with the Cairo context's current path (in user space), then clears
// the path.
void KXGfxCanvasClipCurrentPath(KXGfxCanvas *canvas, cairo_fill_rule_t rule, bool antialias, bool replace);
void KXGfxCanvasClipRegion(KXGfxCanvas *canvas, const KXGfxRegion *device_region, bool replace);
// Device clip bounds; empty bounds (all zero) for an empty clip.
KXGfxIntBounds KXGfxCanvasDeviceClipBounds(const KXGfxCanvas *canvas);
// The clip in force as the one device rectangle Cairo keeps it as: true
// when every clip since the clip was last replaced (or since the canvas
// was made) is an upright rectangle of whole device pixels, whose
// intersection Cairo holds as a single box, and that box lies within the
// canvas's pixels (so that it is also the clip's one rectangle as Cairo
// lists it; the box is empty when nothing is left); false when nothing
// clips, any clip is of another kind or the box reaches past the pixels.
bool KXGfxCanvasClipIsOneBox(const KXGfxCanvas *canvas, KXGfxIntBounds *box);
// Applies every clip of `from` to `to`, in `to`'s device space moved by
// (dx, dy), without antialiasing.
void KXGfxCanvasReplayClip(const KXGfxCanvas *from, KXGfxCanvas *to, int32_t dx, int32_t dy);
// Appends a graphics path to the Cairo context's current path. For a path
// that is only filled or clipped, which closes every figure anyway,
// `filled` leaves out the closes that end a figure: the area is the same,
// and a document the path is written into holds fewer operators.
struct KXGfxPath;
void KXGfxPathAppendToCairo(const KXGfxPath *path, cairo_t *cr, bool filled = false);

#endif
