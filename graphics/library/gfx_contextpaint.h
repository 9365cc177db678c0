// Drawing into a graphics context: building the current path, filling and
// stroking it with the state's paints, and drawing images and rasters.
#ifndef KX_GRAPHICS_LIBRARY_CONTEXTPAINT_H
#define KX_GRAPHICS_LIBRARY_CONTEXTPAINT_H

#include "graphics/library/gfx_context.h"

// ---- path building -----------------------------------------------------------

void KXGfxContextBeginPath(KXGfxContext *context);
// This and the other building calls open a path themselves when none is open, so
// KXGfxContextBeginPath is optional.
void KXGfxContextMoveTo(KXGfxContext *context, float x, float y);
void KXGfxContextLineTo(KXGfxContext *context, float x, float y);
void KXGfxContextQuadraticTo(KXGfxContext *context, float x1, float y1, float x, float y);
void KXGfxContextCubicTo(KXGfxContext *context, float x1, float y1, float x2, float y2, float x, float y);
void KXGfxContextCloseSubpath(KXGfxContext *context);
void KXGfxContextAddLine(KXGfxContext *context, float x1, float y1, float x2, float y2);
void KXGfxContextAddRectangle(KXGfxContext *context, float x, float y, float width, float height);
void KXGfxContextAddRoundedRectangle(KXGfxContext *context, float x, float y, float width, float height,
                                     float x_radius, float y_radius);
void KXGfxContextAddEllipse(KXGfxContext *context, float x, float y, float width, float height);
// The reserved value is handed on unchanged to the path function, here and in the segment and
// sector calls.
void KXGfxContextAddArc(KXGfxContext *context, float cx, float cy, float width, float height, float reserved,
                        float start, float end);
void KXGfxContextAddSegment(KXGfxContext *context, float cx, float cy, float width, float height, float reserved,
                            float start, float end);
void KXGfxContextAddSector(KXGfxContext *context, float cx, float cy, float width, float height, float reserved,
                           float start, float end);
void KXGfxContextAddPolygon(KXGfxContext *context, const KXGfxPoint *points, uint32_t count);
void KXGfxContextAddPolyline(KXGfxContext *context, const KXGfxPoint *points, uint32_t count);
// A 0.25 x 0.25 rectangle at (x, y).
void KXGfxContextAddDot(KXGfxContext *context, float x, float y);
// Appends to the current path; the path given is only read.
void KXGfxContextAddPath(KXGfxContext *context, const KXGfxPath *path);
// With a disabled context or no open path, out is not written, so set it to null before the call.
void KXGfxContextCopyPath(KXGfxContext *context, KXGfxPath **out);
// Conversions the path library does not offer: each disables the context.
void KXGfxContextStrokeCurrentPath(KXGfxContext *context);
void KXGfxContextFlattenCurrentPath(KXGfxContext *context);
void KXGfxContextConvertCurrentPath(KXGfxContext *context);

// ---- painting ---------------------------------------------------------------------

bool KXGfxContextFill(KXGfxContext *context);
// Like the fill, ends the current path on success, so painting the same outline twice needs
// KXGfxContextFillAndStroke or a path of the caller's own. With no open path it answers false and
// the context stays valid.
bool KXGfxContextStroke(KXGfxContext *context);
bool KXGfxContextFillAndStroke(KXGfxContext *context);
// Paints a path the caller supplies and leaves the current path as it is. The context is not
// checked first, so it must not be null.
bool KXGfxContextFillPath(KXGfxContext *context, const KXGfxPath *path);
bool KXGfxContextStrokePath(KXGfxContext *context, const KXGfxPath *path);

// ---- images -------------------------------------------------------------------------

// Quality 0..3; source and centre rectangles in image pixels, destination
// in user space.
bool KXGfxContextDrawImage(KXGfxContext *context, KXGfxImage *image, const KXGfxRect &destination, int32_t quality);
// Drawing an empty source, or onto a destination with a zero side, succeeds without painting.
bool KXGfxContextDrawSubImage(KXGfxContext *context, KXGfxImage *image, const KXGfxRect &source,
                              const KXGfxRect &destination, int32_t quality);
// The centre is cut to whole pixels within the image; the corners around it keep their pixel size
// in user space units.
bool KXGfxContextDrawImageNine(KXGfxContext *context, KXGfxImage *image, const KXGfxRect &centre,
                               const KXGfxRect &destination, int32_t quality);
// Needs no image object: a temporary bitmap is made from the raster for this one call.
bool KXGfxContextDrawRaster(KXGfxContext *context, const KXGfxRaster &raster, const KXGfxRect &destination,
                            int32_t quality);
// The common route of the image calls above. It returns failure without clearing the context's
// valid flag itself, which those calls do from its result. A null source means the whole bitmap,
// and centre is ignored when source is given.
bool KXGfxContextDrawBitmap(KXGfxContext *context, const KXGfxBitmap &bitmap, const KXGfxRect *centre,
                            const KXGfxRect *source, const KXGfxRect &destination, int32_t quality);
// An image sharing the pixels of the top layer.
bool KXGfxContextCopyImage(KXGfxContext *context, KXGfxImage **out);

#endif
