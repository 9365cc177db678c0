// The engine's own anti-aliased path rasteriser: vector paths (256 units per
// pixel) filled with the nonzero or even-odd rule, or stroked with a width,
// caps, joins, a miter limit and dashes, reported row by row to a span sink
// as runs of alpha 0..255.
//
// Three stages: the path becomes closed polygons (curves flattened, stroke
// outlines built), the polygons become coverage cells in a shared buffer
// (128 units per pixel), and the sorted cells are swept into spans.
#ifndef KX_GRAPHICS_PIXELS_PATHRASTER_H
#define KX_GRAPHICS_PIXELS_PATHRASTER_H

#include "graphics/library/gfx_foundation.h"

#include <cstdint>

struct KXVectorPath;

// A private copy of a path's commands and scaled points.
struct KXRasterPath {
    uint32_t reserved;
    uint8_t *commands;
    int32_t *points;
};

enum : uint16_t {
    kKXRasterCapNone = 0,
    kKXRasterCapButt = 1,
    kKXRasterCapRound = 2,
    kKXRasterCapSquare = 3,
    kKXRasterCapMask = 3,
    kKXRasterButtStart = 4,  // an open subpath's start gets a butt cap
    kKXRasterButtEnd = 8,    // an open subpath's end gets a butt cap
};
enum : uint16_t { kKXRasterJoinRound = 0, kKXRasterJoinMiter = 1, kKXRasterJoinBevel = 2 };

struct KXRasterStrokeStyle {
    int16_t line_style;   // 1: dashed (with a non-empty dash list)
    uint16_t width;       // whole pixels
    uint16_t flags;       // cap kind and the two butt-forcing bits
    uint16_t join;
    double miter_limit;   // miter length to line width
    uint16_t dash_count;
    const uint8_t *dashes;  // whole pixels, on and off alternately, on first
};

// Closed rings, one after another.
struct KXRasterPolygons {
    uint32_t count;
    uint32_t *counts;  // points per ring
    int32_t *points;   // x, y pairs, 256 units per pixel
};

// What the sweep reports to; blit_span may be absent, and then every run
// goes through fill_run. Columns are pixels; ends are exclusive.
struct KXSpanSink {
    void (*begin_rows)(KXSpanSink *sink, int32_t top);
    void (*skip_rows)(KXSpanSink *sink, int32_t count);
    void (*fill_run)(KXSpanSink *sink, int32_t start, int32_t end, uint8_t alpha);
    void (*blit_span)(KXSpanSink *sink, int32_t start, int32_t end, const uint8_t *alphas);
    void (*end_rows)(KXSpanSink *sink);
};

enum { kKXRasterOK = 0, kKXRasterFailed = 1 };

// The path's commands and every coordinate times the factor (clamped to 32
// bits); none when memory runs out.
KXRasterPath *KXVectorPathScale(const KXVectorPath *path, int32_t factor);
void KXRasterPathRelease(KXRasterPath *path);

int KXRasterPathFill(const KXRasterPath *path, KXSpanSink *sink, const KXGfxIntRect &clip, bool even_odd);
int KXRasterPathStroke(const KXRasterPath *path, KXSpanSink *sink, const KXGfxIntRect &clip,
                       const KXRasterStrokeStyle &style);

int KXRasteriserFill(const uint8_t *commands, const int32_t *points, KXSpanSink *sink, const KXGfxIntRect &clip,
                     bool even_odd);
// The width is in 256ths of a pixel here.
int KXRasteriserStroke(const uint8_t *commands, const int32_t *points, KXSpanSink *sink, const KXGfxIntRect &clip,
                       const KXRasterStrokeStyle &style, int32_t width);
int KXRasteriserFillPath(const uint8_t *commands, const int32_t *points, KXRasterPolygons *out);
int KXRasteriserStrokePath(const uint8_t *commands, const int32_t *points, const KXRasterStrokeStyle &style,
                           int32_t width, KXRasterPolygons *out);
void KXRasterPolygonsFree(KXRasterPolygons *polygons);
void KXRasteriserBuildEdges(KXSpanSink *sink, const KXGfxIntRect &clip, const KXRasterPolygons &polygons,
                            bool even_odd);

// The cell buffer's capacity (8192 cells between runs).
uint32_t KXRasterCellCapacity();

#endif
