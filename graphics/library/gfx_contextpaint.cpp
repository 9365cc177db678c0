/*
 * Builds a context's current path, paints it, and draws bitmaps through cairo patterns. Building
 * calls pass through one helper that opens a path on demand; a successful fill or stroke of that
 * path ends it and may keep the object as a spare for the next one. Shapes and bitmaps both finish
 * in KXGfxContextPaintShape, bitmaps after their sampling matrix and filter are chosen. The
 * context's valid flag ties the calls together: a failed path operation or a failed paint of the
 * current path clears it, and the guarded calls then return early.
 */
#include "graphics/library/gfx_contextpaint.h"

#include "graphics/library/gfx_paint.h"

#include <climits>
#include <cmath>

namespace {

// Both a null context and a disabled one count as unusable, so callers can test once and then
// dereference the context freely.
bool Usable(const KXGfxContext *context)
{
    return context != nullptr && context->valid;
}

// Opens a new, empty current path, reusing the spare one when there is.
bool NewPath(KXGfxContext *context)
{
    // The spare was emptied and marked valid and mutable when it was put away, so it can serve as
    // a new path as it is. Clearing the slot keeps one object from being both the current path and
    // the spare.
    if (context->spare_path != nullptr) {
        context->path = context->spare_path;
        context->spare_path = nullptr;
        return true;
    }
    return KXGfxPathCreate(&context->path);
}

// Runs a path operation on the current path, creating it first when none
// is open; the context's validity follows the path's.
template <typename Operation> void BuildPath(KXGfxContext *context, Operation operation)
{
    // A disabled context ignores path operations, so after one failure the rest of a building
    // sequence does nothing.
    if (!Usable(context))
        return;
    if (context->path == nullptr && !NewPath(context)) {
        context->valid = 0;
        return;
    }
    operation(context->path);
    // The path stays open even when the operation made it invalid; only the context is switched
    // off.
    context->valid = KXGfxPathIsValid(context->path);
}

// Ends the current path after a successful fill, stroke or clip.
void ConsumePath(KXGfxContext *context)
{
    // The path must not be null here; PaintCurrentPath checks that before it paints.
    KXGfxPath *path = context->path;
    context->path = nullptr;
    // Only a path held by nobody else may be recycled: clearing one with a second reference would
    // empty it under the other holder. Such a path, or one that finds the spare slot taken, just
    // loses the context's reference.
    if (path->references == 1 && context->spare_path == nullptr) {
        path->geometry.verbs.clear();
        path->geometry.points.clear();
        // Both flags go back to 1 because NewPath hands the spare out without setting them again.
        path->valid = 1;
        path->mutable_ = 1;
        context->spare_path = path;
        return;
    }
    KXGfxPathRelease(path);
}

// Converts to int with saturation, since casting an out-of-range double is undefined behaviour.
// The first test is written negated so that NaN, which fails every comparison, gives INT_MIN; 3e9
// gives INT_MAX.
int32_t ClampToInt(double v)
{
    if (!(v > INT_MIN))
        return INT_MIN;
    if (!(v < INT_MAX))
        return INT_MAX;
    return int32_t(v);
}

// Filtering and edge antialiasing of a bitmap drawn from `source` onto
// `destination` under the total matrix.
void BitmapSampling(const KXGfxTransform &total, const KXGfxRect &source, int32_t quality, cairo_filter_t *filter,
                    bool *antialias)
{
    *filter = CAIRO_FILTER_NEAREST;
    *antialias = false;
    // Without rotation or skew, a bitmap that covers exactly its own number of device pixels needs
    // no smoothing, and nearest sampling keeps it sharp at any quality.
    if (total.b == 0 && total.c == 0) {
        if (total.a == 1 && total.d == 1)
            return;
        // Corners are rounded to whole device pixels before the sizes are compared, so a slight
        // scale still counts as unscaled. A 10 pixel wide source at x 0 under a scale of 1.02 ends
        // at 10.2, which rounds to 10, and stays on the nearest filter if its height matches too.
        KXGfxPoint p0 = KXGfxTransformPoint({source.x, source.y}, total);
        KXGfxPoint p1 = KXGfxTransformPoint({source.x + source.width, source.y + source.height}, total);
        float w = std::floor(p1.x + 0.5f) - std::floor(p0.x + 0.5f);
        float h = std::floor(p1.y + 0.5f) - std::floor(p0.y + 0.5f);
        if (w == source.width && h == source.height)
            return;
    }
    // Quality 1 smooths the pixels but leaves the edges hard; 2 and 3 also antialias the edges.
    // Quality 0 and values outside 1 to 3 keep the nearest filter set at the top.
    switch (quality) {
    case 1: *filter = CAIRO_FILTER_BILINEAR; break;
    case 2: *filter = CAIRO_FILTER_GOOD; *antialias = true; break;
    case 3: *filter = CAIRO_FILTER_BEST; *antialias = true; break;
    default: break;
    }
}

// The pixel grid samples the bitmap at 16.16 fixed-point positions. Held
// in doubles, the mapping from device pixels to bitmap pixels is rounded
// to that grid differently for each area being painted (the rounding is
// made exact at the area's centre), so a part of the window redrawn alone
// could take a row or a filter phase from beside the one a whole redraw
// takes. Rounding the mapping to the grid once, in device space, makes
// every pixel sample the same place whatever the area, as long as the
// areas differ by whole pixels. The offset is taken from the rounded
// steps (where the bitmap's corner lies, mapped by them): an offset
// rounded on its own would carry the steps' rounding error times the
// corner's distance from the device origin, which differs between a
// window and a part of it drawn with its own origin. The answer maps user
// space to the bitmap.
bool SamplingMatrix(const KXGfxTransform &ctm, const KXGfxTransform &total, cairo_matrix_t *out)
{
    cairo_matrix_t to_device, from_device;
    // Despite its name, from_device first holds the bitmap-to-device matrix; the inversion on the
    // next line turns it round in place. A matrix that has no inverse, such as one with a zero
    // scale, makes the function answer false.
    KXGfxTransformToCairo(total, &from_device);
    if (cairo_matrix_invert(&from_device) != CAIRO_STATUS_SUCCESS)
        return false;
    auto on_grid = [](double v) { return std::round(v * 65536.0) / 65536.0; };
    // The four steps must be rounded before the offsets below are computed from them. At a scale
    // of 3 the step 1/3 is 21845.33 grid units and becomes 21845/65536, about 0.333328.
    for (double *v : {&from_device.xx, &from_device.yx, &from_device.xy, &from_device.yy})
        *v = on_grid(*v);
    // The total matrix puts the bitmap's origin at (tx, ty), so the negated product sends that
    // device point back to bitmap (0, 0). With tx 300 and the step 21845/65536 the offset is
    // -6553500/65536, already on the grid, so rounding it changes nothing.
    double cx = double(total.tx), cy = double(total.ty);
    from_device.x0 = on_grid(-(from_device.xx * cx + from_device.xy * cy));
    from_device.y0 = on_grid(-(from_device.yx * cx + from_device.yy * cy));
    KXGfxTransformToCairo(ctm, &to_device);
    // cairo applies the first operand first: user space to device, then device to bitmap. A
    // pattern matrix has to start from user space, which is why the context's own transform is put
    // in front.
    cairo_matrix_multiply(out, &to_device, &from_device);
    return true;
}

} // namespace

// ---- path building -----------------------------------------------------------

void KXGfxContextBeginPath(KXGfxContext *context)
{
    if (!Usable(context))
        return;
    // Beginning over an open path is an error, not a restart: the old path is kept and the context
    // is disabled.
    if (context->path != nullptr) {
        context->valid = 0;
        return;
    }
    context->valid = NewPath(context);
}

void KXGfxContextMoveTo(KXGfxContext *context, float x, float y)
{
    // The lambda may capture the arguments by reference because BuildPath runs it before
    // returning. The other building calls rely on the same thing.
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathMoveTo(p, x, y); });
}

void KXGfxContextLineTo(KXGfxContext *context, float x, float y)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathLineTo(p, x, y); });
}

void KXGfxContextQuadraticTo(KXGfxContext *context, float x1, float y1, float x, float y)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathQuadraticTo(p, x1, y1, x, y); });
}

void KXGfxContextCubicTo(KXGfxContext *context, float x1, float y1, float x2, float y2, float x, float y)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathCubicTo(p, x1, y1, x2, y2, x, y); });
}

void KXGfxContextCloseSubpath(KXGfxContext *context)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathCloseSubpath(p); });
}

void KXGfxContextAddLine(KXGfxContext *context, float x1, float y1, float x2, float y2)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAddLine(p, x1, y1, x2, y2); });
}

void KXGfxContextAddRectangle(KXGfxContext *context, float x, float y, float width, float height)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAddRectangle(p, x, y, width, height); });
}

void KXGfxContextAddRoundedRectangle(KXGfxContext *context, float x, float y, float width, float height,
                                     float x_radius, float y_radius)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAddRoundedRectangle(p, x, y, width, height, x_radius, y_radius); });
}

void KXGfxContextAddEllipse(KXGfxContext *context, float x, float y, float width, float height)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAddEllipse(p, x, y, width, height); });
}

void KXGfxContextAddArc(KXGfxContext *context, float cx, float cy, float width, float height, float reserved,
                        float start, float end)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAddArc(p, cx, cy, width, height, reserved, start, end); });
}

void KXGfxContextAddSegment(KXGfxContext *context, float cx, float cy, float width, float height, float reserved,
                            float start, float end)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAddSegment(p, cx, cy, width, height, reserved, start, end); });
}

void KXGfxContextAddSector(KXGfxContext *context, float cx, float cy, float width, float height, float reserved,
                           float start, float end)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAddSector(p, cx, cy, width, height, reserved, start, end); });
}

void KXGfxContextAddPolygon(KXGfxContext *context, const KXGfxPoint *points, uint32_t count)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAddPolygon(p, points, count); });
}

void KXGfxContextAddPolyline(KXGfxContext *context, const KXGfxPoint *points, uint32_t count)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAddPolyline(p, points, count); });
}

void KXGfxContextAddDot(KXGfxContext *context, float x, float y)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAddRectangle(p, x, y, 0.25f, 0.25f); });
}

void KXGfxContextAddPath(KXGfxContext *context, const KXGfxPath *path)
{
    BuildPath(context, [&](KXGfxPath *p) { KXGfxPathAppendPath(p, path); });
}

void KXGfxContextCopyPath(KXGfxContext *context, KXGfxPath **out)
{
    if (!Usable(context) || context->path == nullptr)
        return;
    KXGfxPath *copy = nullptr;
    KXGfxPathCopy(context->path, &copy);
    // The context's validity follows the copy, not the path it was made from, and the current path
    // stays open.
    context->valid = KXGfxPathIsValid(copy);
    if (copy != nullptr)
        *out = copy;
}

void KXGfxContextStrokeCurrentPath(KXGfxContext *context)
{
    // Only the flag changes; the current path, if there is one, is neither converted nor released.
    if (Usable(context))
        context->valid = 0;
}

void KXGfxContextFlattenCurrentPath(KXGfxContext *context)
{
    if (Usable(context))
        context->valid = 0;
}

void KXGfxContextConvertCurrentPath(KXGfxContext *context)
{
    if (Usable(context))
        context->valid = 0;
}

// ---- painting ---------------------------------------------------------------------

bool KXGfxContextFillPath(KXGfxContext *context, const KXGfxPath *path)
{
    // The shape takes its fill rule and antialiasing from the current state, whichever path is
    // passed. The result is only returned here; PaintCurrentPath is what turns a failure into a
    // disabled context.
    KXGfxFillShape shape(path, context->state->fill_rule, context->state->antialias != 0);
    return KXGfxContextPaintShape(context, shape, KXGfxContextSidePaint(context, true));
}

bool KXGfxContextStrokePath(KXGfxContext *context, const KXGfxPath *path)
{
    // Unsound dashes are refused before a stroke shape is built, so nothing is painted for them.
    if (!KXGfxDashesAreSound(context->state->stroke_dashes))
        return false;
    KXGfxStrokeShape shape(path, *context->state);
    return KXGfxContextPaintShape(context, shape, KXGfxContextSidePaint(context, false));
}

// Fills, strokes, or fills and then strokes the current path, and ends it
// when that succeeds; no path open answers false and changes nothing.
static bool PaintCurrentPath(KXGfxContext *context, bool fill, bool stroke)
{
    if (!Usable(context) || context->path == nullptr)
        return false;
    // The fill goes first so that the stroke lies over it, and a failed fill skips the stroke. If
    // the fill succeeds and the stroke fails, the filled pixels are not taken back, the path stays
    // open and the context is disabled.
    bool ok = (!fill || KXGfxContextFillPath(context, context->path)) &&
              (!stroke || KXGfxContextStrokePath(context, context->path));
    if (ok)
        ConsumePath(context);
    context->valid = ok;
    return ok;
}

bool KXGfxContextFill(KXGfxContext *context)
{
    return PaintCurrentPath(context, true, false);
}

bool KXGfxContextStroke(KXGfxContext *context)
{
    return PaintCurrentPath(context, false, true);
}

bool KXGfxContextFillAndStroke(KXGfxContext *context)
{
    return PaintCurrentPath(context, true, true);
}

// ---- images -------------------------------------------------------------------------

bool KXGfxContextDrawBitmap(KXGfxContext *context, const KXGfxBitmap &bitmap, const KXGfxRect *centre,
                            const KXGfxRect *source, const KXGfxRect &destination, int32_t quality)
{
    if (!Usable(context))
        return false;
    // The centre counts only when no source is given. The recursive calls below pass a source and
    // no centre, so they take the plain route and the recursion is one level deep.
    if (source == nullptr && centre != nullptr) {
        // Nine parts: corners keep their size, edges and centre stretch.
        int32_t w = int32_t(bitmap.width), h = int32_t(bitmap.height);
        // The centre is rounded inwards to whole pixels: x 2.5 with width 4.7 spans 2.5 to 7.2 and
        // becomes 3 to 7.
        int32_t cl = ClampToInt(std::ceil(centre->x)), ct = ClampToInt(std::ceil(centre->y));
        int32_t cr = ClampToInt(std::floor(double(centre->x) + centre->width));
        int32_t cb = ClampToInt(std::floor(double(centre->y) + centre->height));
        // Clamping in this order keeps 0 <= cl <= cr <= w, and likewise for the rows, so no slice
        // has a negative size even when the centre lies outside the bitmap.
        cl = std::max(0, std::min(cl, w));
        ct = std::max(0, std::min(ct, h));
        cr = std::max(cl, std::min(cr, w));
        cb = std::max(ct, std::min(cb, h));
        float sx[4] = {0, float(cl), float(cr), float(w)}, sy[4] = {0, float(ct), float(cb), float(h)};
        float right = destination.x + destination.width, bottom = destination.y + destination.height;
        // The far corners are measured back from the right and bottom edges. A 30 pixel wide
        // bitmap with its centre at 10 to 20, drawn 100 wide at x 0, gets the cuts 0, 10, 90 and
        // 100: the corners stay 10 wide and the middle stretches from 10 to 80.
        float dx[4] = {destination.x, destination.x + cl, right - float(w - cr), right};
        float dy[4] = {destination.y, destination.y + ct, bottom - float(h - cb), bottom};
        bool ok = true;
        for (int row = 0; row < 3 && ok; row++)
            for (int column = 0; column < 3 && ok; column++) {
                KXGfxRect s = {sx[column], sy[row], sx[column + 1] - sx[column], sy[row + 1] - sy[row]};
                KXGfxRect d = {dx[column], dy[row], dx[column + 1] - dx[column], dy[row + 1] - dy[row]};
                // Parts with no area are passed over without failing the draw, such as the middle
                // column when the destination is no wider than the two corners together.
                if (s.width > 0 && s.height > 0 && d.width > 0 && d.height > 0)
                    ok = KXGfxContextDrawBitmap(context, bitmap, nullptr, &s, d, quality);
            }
        return ok;
    }
    KXGfxRect src = source != nullptr ? *source : KXGfxRect{0, 0, float(bitmap.width), float(bitmap.height)};
    // Nothing to draw counts as success, so an empty rectangle does not make the wrappers disable
    // the context.
    if (src.width <= 0 || src.height <= 0 || destination.width == 0 || destination.height == 0)
        return true;
    // This maps bitmap pixels to user space; joined with the context's transform it gives the
    // bitmap-to-device matrix that both the filter choice and the sampling matrix work from.
    KXGfxTransform to_destination = KXGfxTransformMapRect(src, destination);
    KXGfxTransform total = KXGfxTransformConcat(KXGfxContextGetTransform(context), to_destination);
    cairo_filter_t filter;
    bool antialias;
    BitmapSampling(total, src, quality, &filter, &antialias);

    cairo_surface_t *surface = KXGfxBitmapCreateSurface(bitmap, true, true);
    if (surface == nullptr)
        return false;
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
    // The pattern holds its own reference to the surface, so from here on destroying the pattern
    // is all the cleanup each exit needs.
    cairo_surface_destroy(surface);
    cairo_matrix_t m;
    if (!SamplingMatrix(KXGfxContextGetTransform(context), total, &m)) {
        cairo_pattern_destroy(pattern);
        return false;
    }
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, filter);
    // Samples past the bitmap's border repeat its edge pixels; otherwise smoothing would blend the
    // edges with transparency. For a sub-image this concerns the border of the whole bitmap, not
    // that of the source rectangle.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);

    bool ok;
    if (bitmap.alpha8) {
        // Coloured like a filled shape.
        KXGfxMaskShape shape(pattern, destination, antialias);
        ok = KXGfxContextPaintShape(context, shape, KXGfxContextSidePaint(context, true));
    } else {
        // This path lives on the stack and is never released; the fields are set by hand so that
        // the path functions accept it as a valid, mutable path with one owner.
        KXGfxPath rect = {};
        rect.valid = rect.mutable_ = 1;
        rect.references = 1;
        KXGfxPathAddRectangle(&rect, destination.x, destination.y, destination.width, destination.height);
        KXGfxFillShape shape(&rect, 0, antialias);
        KXGfxPaint paint;
        // White with the state's opacity as alpha, cut down to a whole number: opacity 0.5 gives
        // 127.5, so 0x7F, and the colour 0x7FFFFFFF.
        paint.color = uint32_t(int32_t(context->state->opacity * 255.0f)) << 24 | 0x00FFFFFFu;
        paint.image = pattern;
        paint.blend_mode = context->state->blend_mode;
        ok = KXGfxContextPaintShape(context, shape, paint);
    }
    cairo_pattern_destroy(pattern);
    return ok;
}

bool KXGfxContextDrawImage(KXGfxContext *context, KXGfxImage *image, const KXGfxRect &destination, int32_t quality)
{
    // An invalid image is refused without disabling the context, whereas a draw that fails does
    // disable it. The sub-image and nine-part calls behave alike.
    if (!Usable(context) || !KXGfxImageIsValid(image))
        return false;
    context->valid = KXGfxContextDrawBitmap(context, image->bitmap, nullptr, nullptr, destination, quality);
    return context->valid;
}

bool KXGfxContextDrawSubImage(KXGfxContext *context, KXGfxImage *image, const KXGfxRect &source,
                              const KXGfxRect &destination, int32_t quality)
{
    if (!Usable(context) || !KXGfxImageIsValid(image))
        return false;
    context->valid = KXGfxContextDrawBitmap(context, image->bitmap, nullptr, &source, destination, quality);
    return context->valid;
}

bool KXGfxContextDrawImageNine(KXGfxContext *context, KXGfxImage *image, const KXGfxRect &centre,
                               const KXGfxRect &destination, int32_t quality)
{
    if (!Usable(context) || !KXGfxImageIsValid(image))
        return false;
    context->valid = KXGfxContextDrawBitmap(context, image->bitmap, &centre, nullptr, destination, quality);
    return context->valid;
}

bool KXGfxContextDrawRaster(KXGfxContext *context, const KXGfxRaster &raster, const KXGfxRect &destination,
                            int32_t quality)
{
    if (!Usable(context))
        return false;
    KXGfxBitmap bitmap;
    // A raster that cannot be turned into a bitmap skips the draw and disables the context like a
    // failed draw. The bitmap is reset on both outcomes.
    bool ok = KXGfxBitmapFromRaster(raster, kKXGfxRasterReference, &bitmap) &&
              KXGfxContextDrawBitmap(context, bitmap, nullptr, nullptr, destination, quality);
    KXGfxBitmapReset(&bitmap);
    context->valid = ok;
    return ok;
}

bool KXGfxContextCopyImage(KXGfxContext *context, KXGfxImage **out)
{
    if (!Usable(context))
        return false;
    // Takes the bitmap of the context's current layer; a failure here is reported only by the
    // result and leaves the context valid.
    return KXGfxImageCreateWithSkBitmap(context->layer->canvas->bitmap, out);
}
