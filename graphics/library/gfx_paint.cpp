#include "graphics/library/gfx_paint.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"
#include "graphics/library/gfx_gradient.h"
#include "graphics/pixels/pix_inkpixel.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Cairo's operators that change the destination outside the shape; drawn
// through a coverage mask so that only the shape's coverage is affected.
bool IsUnbounded(cairo_operator_t op)
{
    return op == CAIRO_OPERATOR_IN || op == CAIRO_OPERATOR_OUT || op == CAIRO_OPERATOR_DEST_IN ||
           op == CAIRO_OPERATOR_DEST_ATOP || op == CAIRO_OPERATOR_SOURCE;
}

KXGfxRect DeviceRectOfUserBounds(cairo_t *cr, double x1, double y1, double x2, double y2)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return KXGfxTransformRect({float(x1), float(y1), float(x2 - x1), float(y2 - y1)}, KXGfxTransformFromCairo(m));
}

void ClipToDeviceBounds(cairo_t *cr, const KXGfxIntBounds &b)
{
    KXGfxDeviceSpace in_device(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, b.left, b.top, b.right - b.left, b.bottom - b.top);
    cairo_clip(cr);
}

// Integer device bounds (rounded out) of a rectangle, intersected with the
// device clip; false when nothing remains.
bool DrawBounds(const KXGfxCanvas *canvas, const KXGfxRect &device, KXGfxIntBounds *bounds)
{
    KXGfxRect r = KXGfxRectStandardize(device);
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return false;
    KXGfxIntBounds clip = KXGfxCanvasDeviceClipBounds(canvas);
    double left = std::max<double>(std::floor(r.x) - 1, clip.left);
    double top = std::max<double>(std::floor(r.y) - 1, clip.top);
    double right = std::min<double>(std::ceil(double(r.x) + r.width) + 1, clip.right);
    double bottom = std::min<double>(std::ceil(double(r.y) + r.height) + 1, clip.bottom);
    if (left >= right || top >= bottom)
        return false;
    // A clip of several rectangles (the cells of a tile raster, a dirty
    // region) may hold the shape's bounds within its bounding box and
    // still leave none of them: a group made there holds no pixels, so
    // what the clip itself leaves of the bounds decides.
    KXGfxIntBounds b = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    cairo_t *cr = canvas->cr;
    cairo_save(cr);
    ClipToDeviceBounds(cr, b);
    KXGfxIntBounds left_over = KXGfxCanvasDeviceClipBounds(canvas);
    cairo_restore(cr);
    if (left_over.left >= left_over.right || left_over.top >= left_over.bottom)
        return false;
    *bounds = KXGfxIntBoundsIntersect(b, left_over);
    return true;
}

cairo_filter_t FilterOfQuality(int32_t quality)
{
    switch (quality) {
    case 1: return CAIRO_FILTER_BILINEAR;
    case 2: return CAIRO_FILTER_GOOD;
    case 3: return CAIRO_FILTER_BEST;
    default: return CAIRO_FILTER_NEAREST;
    }
}

struct PatternDeleter {
    void operator()(cairo_pattern_t *p) const { cairo_pattern_destroy(p); }
};
typedef std::unique_ptr<cairo_pattern_t, PatternDeleter> PatternHolder;

// A shape with what one drawing of it asks about it more than once, found
// once under the transform it is drawn with: its device bounds (a stroke's
// are as dear as stroking it), its looser reach and whether its coverage
// depends on the clip. Each is found on first asking (a plain colour drawn
// straight needs none); the transform must not change in between.
class PlacedShape {
public:
    PlacedShape(cairo_t *cr, const KXGfxShape &s) : shape(s), m_cr(cr) {}
    const KXGfxRect &Bounds() const
    {
        if (!m_found) {
            m_bounds = shape.DeviceBounds(m_cr);
            m_found = true;
        }
        return m_bounds;
    }
    const KXGfxRect &Reach() const
    {
        if (!m_reached) {
            m_reach = shape.DeviceReach(m_cr);
            m_reached = true;
        }
        return m_reach;
    }
    // Whether a clip could change the shape's coverage (worked out once).
    bool DependsOnClip() const
    {
        if (m_depends < 0)
            m_depends = shape.CoverageDependsOnClip(m_cr) ? 1 : 0;
        return m_depends == 1;
    }
    const KXGfxShape &shape;

private:
    cairo_t *m_cr;
    mutable KXGfxRect m_bounds = {0, 0, 0, 0};
    mutable bool m_found = false;
    mutable KXGfxRect m_reach = {0, 0, 0, 0};
    mutable bool m_reached = false;
    mutable int m_depends = -1;  // unknown until asked
};

// The source of a paint as a Cairo pattern in the context's user space,
// with the colour's alpha applied to a shader's output; none when the
// shader cannot be set up. `draw` bounds the gradient buffer.
cairo_pattern_t *CreateSource(KXGfxContext *context, const KXGfxPaint &paint, const KXGfxIntBounds &draw)
{
    KXGfxCanvas *canvas = context->layer->canvas;
    uint32_t alpha = paint.color >> 24;
    cairo_matrix_t ctm;
    cairo_get_matrix(canvas->cr, &ctm);
    if (paint.gradient != nullptr) {
        KXGfxRect clip = KXGfxContextGetClipBounds(context);
        KXGfxLegacyGradientShader shader(paint.gradient, clip);
        if (!shader.SetContext(KXGfxTransformFromCairo(ctm)))
            return nullptr;
        int width = draw.right - draw.left, height = draw.bottom - draw.top;
        cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        cairo_surface_flush(surface);
        uint8_t *data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; y++) {
            uint32_t *row = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
            shader.ShadeSpan(draw.left, draw.top + y, row, width);
            if (alpha != 255)
                for (int x = 0; x < width; x++)
                    row[x] = KXColorBlendAlpha(row[x], alpha);
        }
        cairo_surface_mark_dirty(surface);
        cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
        cairo_surface_destroy(surface);
        cairo_matrix_t to_buffer, shift;
        cairo_matrix_init_translate(&shift, -draw.left, -draw.top);
        cairo_matrix_multiply(&to_buffer, &ctm, &shift);
        cairo_pattern_set_matrix(pattern, &to_buffer);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        return pattern;
    }
    if (paint.pattern != nullptr || paint.image != nullptr) {
        cairo_pattern_t *pattern = paint.image;
        if (pattern != nullptr) {
            cairo_pattern_reference(pattern);
        } else {
            const KXGfxPattern *p = paint.pattern;
            cairo_surface_t *surface = KXGfxBitmapCreateSurface(p->image->bitmap, true, true);
            if (surface == nullptr)
                return nullptr;
            pattern = cairo_pattern_create_for_surface(surface);
            cairo_surface_destroy(surface);
            cairo_matrix_t m;
            KXGfxTransformToCairo(p->transform, &m);
            if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
                cairo_pattern_destroy(pattern);
                return nullptr;
            }
            cairo_pattern_set_matrix(pattern, &m);
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            KXGfxTransform total = KXGfxTransformConcat(KXGfxTransformFromCairo(ctm), p->transform);
            bool translation_only = total.a == 1 && total.b == 0 && total.c == 0 && total.d == 1;
            cairo_pattern_set_filter(pattern, FilterOfQuality(translation_only ? 0 : p->quality));
        }
        if (alpha == 255)
            return pattern;
        // The colour's alpha applies to the shader's output.
        cairo_pattern_t *faded = nullptr;
        cairo_t *cr = canvas->cr;
        cairo_save(cr);
        ClipToDeviceBounds(cr, draw);
        cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source(cr, pattern);
        cairo_paint_with_alpha(cr, alpha / 255.0);
        faded = cairo_pop_group(cr);
        cairo_restore(cr);
        cairo_pattern_destroy(pattern);
        return faded;
    }
    uint32_t c = paint.color;
    return cairo_pattern_create_rgba(((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                     alpha / 255.0);
}

// The shape's coverage drawn into an 8-bit image over `draw` (device
// pixels), with the device offset a group over `draw` would have.
cairo_pattern_t *CreatePixelCoverage(cairo_t *cr, const KXGfxShape &shape, const KXGfxIntBounds &draw)
{
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_A8, draw.right - draw.left, draw.bottom - draw.top);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_set_device_offset(surface, -draw.left, -draw.top);
    cairo_t *mask = cairo_create(surface);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_set_matrix(mask, &ctm);
    cairo_set_source_rgba(mask, 0, 0, 0, 1);
    shape.Draw(mask);
    cairo_destroy(mask);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
    cairo_surface_destroy(surface);
    // Lines up with the user space it was made in, as a group would.
    cairo_pattern_set_matrix(pattern, &ctm);
    return pattern;
}

// The largest shape (in device pixels of its bounds) whose coverage is
// made whole before it is cut to the clip.
const int64_t kWholeCoverageLimit = int64_t(4096) * 4096;

// The shape's device bounds grown by a pixel on each side, in whole
// pixels, cut to the rows of `rows` when given: false when they are not
// finite, lie far out or hold more pixels than a whole coverage may.
bool WholeCoverageBounds(const PlacedShape &placed, KXGfxIntBounds *whole, const KXGfxIntBounds *rows = nullptr)
{
    KXGfxRect r = KXGfxRectStandardize(placed.Bounds());
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
        return false;
    double left = std::floor(r.x) - 1, top = std::floor(r.y) - 1;
    double right = std::ceil(double(r.x) + r.width) + 1, bottom = std::ceil(double(r.y) + r.height) + 1;
    if (rows != nullptr) {
        top = std::max<double>(top, rows->top);
        bottom = std::max(top, std::min<double>(bottom, rows->bottom));
    }
    if (left < INT32_MIN / 2 || top < INT32_MIN / 2 || right > INT32_MAX / 2 || bottom > INT32_MAX / 2 ||
        (right - left) * (bottom - top) > double(kWholeCoverageLimit))
        return false;
    *whole = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    return true;
}

// The coverage of a shape over the whole of its device bounds, whatever
// the clip: Cairo cuts a path at a clip that is not a rectangle of whole
// pixels before it rasterizes it, which moves the coverage of an
// antialiased edge a little and can tip a stroke edge that passes through
// pixel centres to the other pixel, so a window drawn piece by piece would
// not match one drawn whole. Null for a shape larger than the limit (drawn
// under the clip as it is).
cairo_pattern_t *WholeCoverage(cairo_t *cr, const PlacedShape &placed)
{
    KXGfxIntBounds whole;
    if (!WholeCoverageBounds(placed, &whole))
        return nullptr;
    cairo_pattern_t *pattern = CreatePixelCoverage(cr, placed.shape, whole);
    if (pattern != nullptr)
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    return pattern;
}

// The clip as device rectangles of whole pixels, when it takes every
// device pixel wholly or not at all (none, one or several rectangles; the
// canvas's own bounds when nothing clips); false for a clip of any other
// kind (a path, an edge within a pixel).
bool ClipRectanglesOfWholePixels(cairo_t *cr, std::vector<KXGfxIntBounds> *rectangles)
{
    cairo_rectangle_list_t *list;
    {
        KXGfxDeviceSpace in_device(cr);
        list = cairo_copy_clip_rectangle_list(cr);
    }
    bool whole = list->status == CAIRO_STATUS_SUCCESS;
    rectangles->clear();
    for (int i = 0; whole && i < list->num_rectangles; i++) {
        const cairo_rectangle_t &r = list->rectangles[i];
        rectangles->push_back({int32_t(r.x), int32_t(r.y), int32_t(r.x + r.width), int32_t(r.y + r.height)});
    }
    cairo_rectangle_list_destroy(list);
    return whole;
}

// Whether Cairo, drawing the shape under a clip of the rectangle (device
// pixels), could cut its path at the rectangle's left or right side: it
// moves an edge it cuts there to the nearest 1/256 of a pixel, which can
// change the coverage of the pixels along that side and of the whole rows
// where it cuts. A cut along the top or bottom keeps every edge on its
// line. The sides of the canvas count too: a tile raster's are not the
// window's. The shape's reach answers most shapes; its bounds, dearer,
// the ones whose reach the rectangle cuts.
bool SideCutsShape(const PlacedShape &placed, const KXGfxIntBounds &r)
{
    // Cairo rounds the points of the outline it fills to the nearest
    // 1/256 of a pixel: an extent's sides are rounded outwards, after a
    // tenth of that for the float the extent is kept in.
    auto cuts = [&](const KXGfxRect &extent) {
        KXGfxRect e = KXGfxRectStandardize(extent);
        if (!std::isfinite(e.x) || !std::isfinite(e.width))
            return true;
        double left = std::ceil(double(e.x) * 256 - 0.6), right = std::floor((double(e.x) + e.width) * 256 + 0.6);
        return left < r.left * 256.0 || right > r.right * 256.0;
    };
    return cuts(placed.Reach()) && cuts(placed.Bounds());
}

// The shape in a plain colour through a Cairo operator, drawn onto a copy
// of the canvas's pixels over all the shape's columns and the rows where it
// meets the rectangle (device pixels), whose part within the rectangle is
// then put back: no side of the copy cuts the shape, so Cairo draws it
// there as it does under a clip that cuts none of it (see SideCutsShape).
// False (nothing drawn) when the pixels are not the canvas's own, are of
// another format, or the copy would be larger than a whole coverage may.
bool DrawThroughCopy(cairo_t *cr, const PlacedShape &placed, uint32_t color, cairo_operator_t op,
                     const KXGfxIntBounds &r)
{
    cairo_surface_t *target = cairo_get_target(cr);
    cairo_format_t format = cairo_image_surface_get_format(target);
    if (cairo_get_group_target(cr) != target ||
        (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_A8))
        return false;
    KXGfxIntBounds copy;
    if (!WholeCoverageBounds(placed, &copy, &r))
        return false;
    // The columns of the copy that lie on the canvas, and those of them
    // within the rectangle.
    int32_t shown_left = std::max(copy.left, 0);
    int32_t shown_right = std::min(copy.right, cairo_image_surface_get_width(target));
    int32_t left = std::max(copy.left, r.left), right = std::min(copy.right, r.right);
    if (left >= right || copy.top >= copy.bottom)
        return true;  // nothing visible
    size_t bytes = format == CAIRO_FORMAT_A8 ? 1 : 4;
    int width = copy.right - copy.left, height = copy.bottom - copy.top;
    int copy_stride = cairo_format_stride_for_width(format, width);
    // Zeroed by the allocator: a large copy comes as fresh pages, which only
    // the rows copied in and the pixels the shape reaches ever touch (a
    // shape as wide as the coordinates allow spans 65,535 columns).
    void *zeroed = nullptr;
    if (copy_stride <= 0 || !KXMemoryNewArray(size_t(height), size_t(copy_stride), &zeroed))
        return false;
    uint8_t *block = static_cast<uint8_t *>(zeroed);
    std::unique_ptr<uint8_t, void (*)(uint8_t *)> pixels(block, [](uint8_t *b) { KXMemoryDeleteArray(b); });
    cairo_surface_flush(target);
    uint8_t *data = cairo_image_surface_get_data(target);
    size_t stride = size_t(cairo_image_surface_get_stride(target));
    for (int y = 0; y < height; y++)
        std::memcpy(block + size_t(y) * copy_stride + (shown_left - copy.left) * bytes,
                    data + size_t(copy.top + y) * stride + shown_left * bytes, (shown_right - shown_left) * bytes);
    cairo_surface_t *surface = cairo_image_surface_create_for_data(block, format, width, height, copy_stride);
    cairo_surface_set_device_offset(surface, -copy.left, -copy.top);
    cairo_t *drawing = cairo_create(surface);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_set_matrix(drawing, &ctm);
    cairo_set_operator(drawing, op);
    cairo_set_source_rgba(drawing, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, (color >> 24) / 255.0);
    placed.shape.Draw(drawing);
    bool drawn = cairo_status(drawing) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(drawing);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    if (!drawn)
        return false;
    for (int y = 0; y < height; y++)
        std::memcpy(data + size_t(copy.top + y) * stride + left * bytes,
                    block + size_t(y) * copy_stride + (left - copy.left) * bytes, (right - left) * bytes);
    cairo_surface_mark_dirty_rectangle(target, left, copy.top, right - left, height);
    return true;
}

// Coverage pictures laid on document pages, kept so that the same picture
// (the stipple of every scrollbar of a card, say) goes into a document
// once and is only referred to again: a document keeps each surface it was
// given once. Small pictures only, and a few of them.
struct SharedCoverage {
    std::string bytes;  // width, height and rows
    cairo_surface_t *surface;
};
// Kept for the life of the process (never destroyed, so that its pictures
// stay reachable until the end).
std::vector<SharedCoverage> &gSharedCoverage = *new std::vector<SharedCoverage>;
const size_t kSharedCoverageLimit = 32;
const size_t kSharedCoverageBytes = 65536;

// The coverage over `draw` as a pattern of a shared picture equal to it,
// placed by the pattern's matrix; the given pattern when it is too large.
cairo_pattern_t *SharedPageCoverage(cairo_pattern_t *coverage, const KXGfxIntBounds &draw)
{
    cairo_surface_t *surface = nullptr;
    cairo_pattern_get_surface(coverage, &surface);
    int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    if (size_t(stride) * size_t(height) > kSharedCoverageBytes)
        return coverage;
    cairo_surface_flush(surface);
    std::string bytes(reinterpret_cast<const char *>(&width), sizeof width);
    bytes.append(reinterpret_cast<const char *>(&height), sizeof height);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < height; y++)
        bytes.append(reinterpret_cast<const char *>(data + size_t(y) * stride), size_t(width));
    cairo_surface_t *shared = nullptr;
    for (const SharedCoverage &entry : gSharedCoverage)
        if (entry.bytes == bytes)
            shared = entry.surface;
    if (shared == nullptr) {
        shared = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        if (cairo_surface_status(shared) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(shared);
            return coverage;
        }
        cairo_surface_flush(shared);
        unsigned char *to = cairo_image_surface_get_data(shared);
        int to_stride = cairo_image_surface_get_stride(shared);
        for (int y = 0; y < height; y++)
            std::memcpy(to + size_t(y) * to_stride, data + size_t(y) * stride, size_t(width));
        cairo_surface_mark_dirty(shared);
        if (gSharedCoverage.size() >= kSharedCoverageLimit) {
            cairo_surface_destroy(gSharedCoverage.front().surface);
            gSharedCoverage.erase(gSharedCoverage.begin());
        }
        gSharedCoverage.push_back({bytes, shared});
    }
    cairo_pattern_t *placed = cairo_pattern_create_for_surface(shared);
    // From the user space the coverage was made in to the shared picture:
    // its device pixels, less the picture's corner.
    cairo_matrix_t userToDevice, toPicture, m;
    cairo_pattern_get_matrix(coverage, &userToDevice);
    cairo_matrix_init_translate(&toPicture, -draw.left, -draw.top);
    cairo_matrix_multiply(&m, &userToDevice, &toPicture);
    cairo_pattern_set_matrix(placed, &m);
    cairo_pattern_destroy(coverage);
    return placed;
}

// The device pixel a stipple of the shape counts its offsets from: the
// shape's own top-left pixel, so that the parts of a stipple drawn under
// different clips (a window redrawn piece by piece) meet without a seam.
void StippleAnchor(const PlacedShape &placed, int64_t *x, int64_t *y)
{
    KXGfxRect bounds = KXGfxRectStandardize(placed.Bounds());
    *x = std::isfinite(bounds.x) ? int64_t(std::floor(bounds.x)) : 0;
    *y = std::isfinite(bounds.y) ? int64_t(std::floor(bounds.y)) : 0;
}

// The shape's coverage as an 8-bit group surface over `draw`, under the
// canvas clip, made from its whole coverage when asked, stippled when
// asked: full coverage where the coverage is not zero and the offsets from
// the shape's own top-left device pixel add up to an odd number, none
// elsewhere. The stipple keeps to the shape, so the parts of it drawn
// under different clips (a window redrawn piece by piece) meet without a
// seam.
cairo_pattern_t *CreateCoverage(cairo_t *cr, const PlacedShape &placed, const KXGfxIntBounds &draw, bool whole,
                                bool stipple)
{
    const KXGfxShape &shape = placed.shape;
    int64_t anchorX, anchorY;
    StippleAnchor(placed, &anchorX, &anchorY);
    cairo_pattern_t *group = nullptr;
    cairo_surface_t *surface = nullptr;
    if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE) {
        // A canvas over a document page would make a group of vector
        // drawing: the coverage is drawn into pixels of its own, placed as
        // a group's would be.
        group = CreatePixelCoverage(cr, shape, draw);
        if (group == nullptr)
            return nullptr;
    } else {
        cairo_pattern_t *coverage = whole ? WholeCoverage(cr, placed) : nullptr;
        cairo_save(cr);
        ClipToDeviceBounds(cr, draw);
        cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        if (coverage != nullptr) {
            // The part of the whole coverage under the clip.
            cairo_set_source(cr, coverage);
            cairo_paint(cr);
        } else {
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            shape.Draw(cr);
        }
        group = cairo_pop_group(cr);
        cairo_restore(cr);
        cairo_pattern_destroy(coverage);
    }
    if (cairo_pattern_get_surface(group, &surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_A8) {
        cairo_pattern_destroy(group);
        return nullptr;
    }
    if (stipple) {
        cairo_surface_flush(surface);
        uint8_t *data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
        // The group's pixel (0, 0) is the device pixel at draw's corner.
        int64_t phase = int64_t(draw.left) - anchorX + int64_t(draw.top) - anchorY;
        for (int y = 0; y < height; y++) {
            uint8_t *row = data + size_t(y) * stride;
            for (int x = 0; x < width; x++) {
                row[x] = (row[x] != 0 && ((phase + x + y) & 1)) ? 255 : 0;
            }
        }
        cairo_surface_mark_dirty(surface);
    }
    if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE)
        return SharedPageCoverage(group, draw);
    return group;
}

// A tile of the stipple in a colour: premultiplied pixels, the colour where
// the offsets from the corner add up to an odd number, none elsewhere. As
// wide as it is so that pixman lays it in long spans. The last colour's is
// kept (one a thread); null when memory runs out.
cairo_surface_t *StippleTile(uint32_t color)
{
    const int kSide = 32;
    struct Kept {
        uint32_t color = 0;
        cairo_surface_t *surface = nullptr;
        ~Kept() { cairo_surface_destroy(surface); }
    };
    static thread_local Kept kept;
    if (kept.surface != nullptr && kept.color == color)
        return kept.surface;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kSide; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(data + size_t(y) * size_t(stride));
        for (int x = 0; x < kSide; x++)
            row[x] = ((x + y) & 1) != 0 ? color : 0;
    }
    cairo_surface_mark_dirty(surface);
    cairo_surface_destroy(kept.surface);
    kept.surface = surface;
    kept.color = color;
    return surface;
}

// The stipple of an opaque colour over a shape whose coverage is all or
// nothing, on pixels: the pixels CreateCoverage would stipple, each odd one
// from the shape's stipple anchor taking the colour, the others untouched,
// without making the group: the colour comes from a tile placed at the
// anchor, painted through a clip to the shape. False (nothing drawn) for
// any other shape, colour or target.
bool StippleThroughTile(cairo_t *cr, const PlacedShape &placed, uint32_t color, const KXGfxIntBounds &draw)
{
    if ((color >> 24) != 255 || cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    const KXGfxShape &shape = placed.shape;
    int64_t anchorX, anchorY;
    StippleAnchor(placed, &anchorX, &anchorY);
    cairo_save(cr);
    ClipToDeviceBounds(cr, draw);
    if (!shape.ClipToCoverage(cr)) {
        cairo_restore(cr);
        return false;
    }
    cairo_surface_t *surface = StippleTile(color);
    if (surface == nullptr) {
        cairo_restore(cr);
        return false;
    }
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_matrix_t place;
    // The tile's side is even, so its repeats keep the parity.
    cairo_matrix_init_translate(&place, -double(anchorX), -double(anchorY));
    cairo_pattern_set_matrix(pattern, &place);
    {
        KXGfxDeviceSpace in_device(cr);
        cairo_set_source(cr, pattern);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
    return true;
}

// Device offset of a group surface: its pixel (0, 0) lies at (-ox, -oy).
void GroupOrigin(cairo_surface_t *surface, int *x, int *y)
{
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(surface, &ox, &oy);
    *x = int(-ox);
    *y = int(-oy);
}

// The paint's premultiplied source pixels over the coverage group's area.
bool SourcePixels(KXGfxContext *context, const KXGfxPaint &paint, cairo_pattern_t *source, int gx, int gy, int width, int height, std::vector<uint32_t> *pixels)
{
    if (paint.gradient == nullptr && paint.pattern == nullptr && paint.image == nullptr) {
        uint32_t c = paint.color, a = c >> 24;
        pixels->assign(size_t(width) * height, KXColorBlendAlpha(c | 0xFF000000u, a));
        return true;
    }
    pixels->assign(size_t(width) * height, 0);
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(pixels->data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t *cr = cairo_create(surface);
    cairo_matrix_t ctm;
    cairo_get_matrix(context->layer->canvas->cr, &ctm);
    cairo_translate(cr, -gx, -gy);
    cairo_transform(cr, &ctm);
    cairo_set_source(cr, source);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return ok;
}

// The result of a Cairo operator at full strength over the group's area:
// the target's pixels there (none outside the target), the source pixels
// laid over them by the operator.
bool OperatorResults(cairo_operator_t op, std::vector<uint32_t> &source, const uint8_t *target, int target_stride,
                     int target_width, int target_height, int gx, int gy, int width, int height,
                     std::vector<uint32_t> *out)
{
    out->assign(size_t(width) * height, 0);
    for (int y = 0; y < height; y++) {
        int ty = gy + y;
        if (ty < 0 || ty >= target_height)
            continue;
        const uint32_t *row = reinterpret_cast<const uint32_t *>(target + size_t(ty) * target_stride);
        for (int x = std::max(0, -gx); x < width && gx + x < target_width; x++)
            (*out)[size_t(y) * width + x] = row[gx + x];
    }
    cairo_surface_t *results = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(out->data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_surface_t *laid = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(source.data()), CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_t *cr = cairo_create(results);
    cairo_set_source_surface(cr, laid, 0, 0);
    cairo_set_operator(cr, op);
    cairo_paint(cr);
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(laid);
    cairo_surface_destroy(laid);
    cairo_surface_finish(results);
    cairo_surface_destroy(results);
    return ok;
}

// Composites the source through the coverage pixel by pixel, with the
// engine's per-pixel transfer of a legacy blend or, without one, with the
// Cairo operator at full strength, each result weighted by its coverage
// and by the opacity (mixed with what was there as the window's
// compositor mixes a layer drawn with an ink, in one rounding).
bool CompositeLegacy(KXGfxContext *context, const KXGfxBlendMode *blend, cairo_operator_t op,
                     const KXGfxPaint &paint, cairo_pattern_t *source, cairo_pattern_t *coverage, uint32_t opacity)
{
    assert(opacity <= 255);
    KXGfxCanvas *canvas = context->layer->canvas;
    cairo_surface_t *mask = nullptr;
    cairo_pattern_get_surface(coverage, &mask);
    int gx, gy;
    GroupOrigin(mask, &gx, &gy);
    int width = cairo_image_surface_get_width(mask), height = cairo_image_surface_get_height(mask);
    std::vector<uint32_t> pixels;
    if (!SourcePixels(context, paint, source, gx, gy, width, height, &pixels))
        return false;
    cairo_surface_flush(mask);
    const uint8_t *m = cairo_image_surface_get_data(mask);
    int mask_stride = cairo_image_surface_get_stride(mask);
    cairo_surface_flush(canvas->surface);
    uint8_t *target = cairo_image_surface_get_data(canvas->surface);
    int target_stride = cairo_image_surface_get_stride(canvas->surface);
    int target_width = cairo_image_surface_get_width(canvas->surface);
    int target_height = cairo_image_surface_get_height(canvas->surface);
    std::vector<uint32_t> results;
    if (blend == nullptr && !OperatorResults(op, pixels, target, target_stride, target_width, target_height, gx, gy,
                                             width, height, &results))
        return false;
    for (int y = 0; y < height; y++) {
        int ty = gy + y;
        if (ty < 0 || ty >= target_height)
            continue;
        uint32_t *row = reinterpret_cast<uint32_t *>(target + size_t(ty) * target_stride);
        for (int x = 0; x < width; x++) {
            int tx = gx + x;
            uint32_t coverage_byte = m[size_t(y) * mask_stride + x];
            uint32_t weight = opacity == 255 ? coverage_byte : KXDivideBy255(coverage_byte * opacity);
            if (weight == 0 || tx < 0 || tx >= target_width)
                continue;
            uint32_t d = row[tx];
            size_t at = size_t(y) * width + x;
            uint32_t result = blend != nullptr ? blend->Xfer(pixels[at], d) : results[at];
            row[tx] = weight == 255 ? result : KXColorMix(result, weight, d, 255 - weight);
        }
    }
    cairo_surface_mark_dirty_rectangle(canvas->surface, gx, gy, width, height);
    return true;
}

// Composites the source through the coverage with a Cairo operator:
// D' = lerp(D, op(S, D), coverage), so outside the shape nothing changes.
void CompositeThroughCoverage(cairo_t *cr, cairo_surface_t *target, cairo_operator_t op, cairo_pattern_t *source,
                              cairo_pattern_t *coverage, const KXGfxIntBounds &draw)
{
    cairo_save(cr);
    ClipToDeviceBounds(cr, draw);
    cairo_push_group_with_content(cr, CAIRO_CONTENT_COLOR_ALPHA);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_identity_matrix(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, target, 0, 0);
    cairo_paint(cr);
    cairo_set_matrix(cr, &ctm);
    cairo_set_operator(cr, op);
    cairo_set_source(cr, source);
    cairo_paint(cr);
    cairo_pop_group_to_source(cr);
    // Both groups line up with the user space they were made in.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_mask(cr, coverage);
    cairo_restore(cr);
}

// An image drawn at part opacity straight onto the pixels, in one pass:
// the image through a solid mask of the opacity, within the shape's exact
// coverage. That equals fading the image into a group first and filling
// the shape with the group, without the group. Only for pixel targets,
// a transform that keeps rectangles upright and a shape whose edges cover
// whole pixels; false (nothing drawn) otherwise.
bool FadedImageDirect(KXGfxContext *context, const KXGfxShape &shape, const KXGfxPaint &paint, cairo_operator_t op)
{
    uint32_t alpha = paint.color >> 24;
    if (paint.image == nullptr || alpha == 255)
        return false;
    cairo_t *cr = context->layer->canvas->cr;
    if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    if (ctm.xy != 0 || ctm.yx != 0)
        return false;
    cairo_save(cr);
    if (!shape.ClipToCoverage(cr)) {
        cairo_restore(cr);
        return false;
    }
    cairo_set_operator(cr, op);
    cairo_set_source(cr, paint.image);
    cairo_paint_with_alpha(cr, alpha / 255.0);
    cairo_restore(cr);
    return true;
}

// Whether a picture source (an image or a pattern) lands on the device
// pixels it is drawn to only moved by whole pixels: then nothing is
// resampled.
bool PlacedWholePixels(cairo_t *cr, const KXGfxPaint &paint)
{
    cairo_matrix_t ctm, m;
    cairo_get_matrix(cr, &ctm);
    if (paint.image != nullptr) {
        cairo_pattern_get_matrix(paint.image, &m);
    } else {
        KXGfxTransformToCairo(paint.pattern->transform, &m);
        if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS)
            return false;
    }
    // From device pixels to the picture's pixels.
    if (cairo_matrix_invert(&ctm) != CAIRO_STATUS_SUCCESS)
        return false;
    cairo_matrix_t total;
    cairo_matrix_multiply(&total, &ctm, &m);
    return total.xx == 1 && total.yy == 1 && total.xy == 0 && total.yx == 0 && total.x0 == std::floor(total.x0) &&
           total.y0 == std::floor(total.y0);
}

// A picture source that is scaled, turned or moved by part of a pixel is
// resampled over the whole of the shape's device bounds, whatever the clip,
// and the result laid over the pixels under the clip: the resampling
// steps from the first pixel it draws, so a window drawn piece by piece
// would otherwise not match one drawn whole. False (nothing drawn) when it
// does not apply: no picture, a document page, nothing resampled, or a
// shape larger than the limit of whole coverages.
bool ResampledWhole(KXGfxContext *context, const PlacedShape &placed, const KXGfxPaint &paint)
{
    const KXGfxShape &shape = placed.shape;
    cairo_t *cr = context->layer->canvas->cr;
    if ((paint.image == nullptr && (paint.pattern == nullptr || paint.gradient != nullptr)) ||
        cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE || PlacedWholePixels(cr, paint))
        return false;
    KXGfxIntBounds whole;
    if (!WholeCoverageBounds(placed, &whole))
        return false;
    KXGfxIntBounds draw;
    if (!DrawBounds(context->layer->canvas, placed.Bounds(), &draw))
        return true;  // nothing visible
    // The source at full strength; the paint's alpha applies when laid over.
    KXGfxPaint opaque = paint;
    opaque.color |= 0xFF000000u;
    PatternHolder source(CreateSource(context, opaque, whole));
    if (!source)
        return false;
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, whole.right - whole.left, whole.bottom - whole.top);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_set_device_offset(surface, -whole.left, -whole.top);
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    cairo_t *picture = cairo_create(surface);
    cairo_set_matrix(picture, &ctm);
    cairo_set_source(picture, source.get());
    shape.Draw(picture);
    cairo_destroy(picture);
    cairo_pattern_t *resampled = cairo_pattern_create_for_surface(surface);
    cairo_surface_destroy(surface);
    // Lines up with the user space it was made in, pixel for pixel.
    cairo_pattern_set_matrix(resampled, &ctm);
    cairo_pattern_set_filter(resampled, CAIRO_FILTER_NEAREST);
    cairo_save(cr);
    ClipToDeviceBounds(cr, draw);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source(cr, resampled);
    cairo_paint_with_alpha(cr, (paint.color >> 24) / 255.0);
    cairo_restore(cr);
    cairo_pattern_destroy(resampled);
    return true;
}

} // namespace

// ---- shapes ------------------------------------------------------------------

void KXGfxFillShape::Draw(cairo_t *cr) const
{
    cairo_new_path(cr);
    KXGfxPathAppendToCairo(m_path, cr, true);
    cairo_set_fill_rule(cr, m_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, m_antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_fill(cr);
}

bool KXGfxFillShape::ClipToCoverage(cairo_t *cr) const
{
    // An antialiased edge covers pixels in part.
    if (m_antialias)
        return false;
    cairo_new_path(cr);
    KXGfxPathAppendToCairo(m_path, cr, true);
    cairo_set_fill_rule(cr, m_rule == 1 ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_clip(cr);
    return true;
}

namespace {

// A point in device space as Cairo keeps it, in 1/256ths of a pixel
// (rounded to the nearest, halves to even); false when it lies beyond
// what that holds.
bool DeviceFixedPoint(const cairo_matrix_t &ctm, const KXGfxPoint &p, int64_t *x, int64_t *y)
{
    double dx = p.x, dy = p.y;
    cairo_matrix_transform_point(&ctm, &dx, &dy);
    const double kLimit = double(INT32_MAX / 256 - 1);
    if (!(std::fabs(dx) < kLimit) || !(std::fabs(dy) < kLimit))
        return false;
    *x = int64_t(std::nearbyint(dx * 256));
    *y = int64_t(std::nearbyint(dy * 256));
    return true;
}

} // namespace

bool KXGfxFillShape::CoverageDependsOnClip(cairo_t *cr) const
{
    if (m_antialias)
        return true;
    // Upright rectangles whose corners lie on whole device pixels (as
    // Cairo keeps the path) cover the same pixels however Cairo cuts
    // them. Every edge must be upright, the one a close adds included;
    // after a close the next edge starts at the figure's start.
    cairo_matrix_t ctm;
    cairo_get_matrix(cr, &ctm);
    const KXGfxPathGeometry &g = m_path->geometry;
    int64_t firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    bool figure = false;
    size_t i = 0;
    for (KXGfxPathVerb verb : g.verbs) {
        if (verb == kKXGfxPathClose) {
            if (figure && firstX != lastX && firstY != lastY)
                return true;
            lastX = firstX, lastY = firstY;
            continue;
        }
        if (verb != kKXGfxPathMove && verb != kKXGfxPathLine)
            return true;
        if (i >= g.points.size())
            return true;
        int64_t x, y;
        if (!DeviceFixedPoint(ctm, g.points[i++], &x, &y) || x % 256 != 0 || y % 256 != 0)
            return true;
        if (verb == kKXGfxPathMove || !figure) {
            firstX = lastX = x, firstY = lastY = y;
            figure = true;
        } else {
            if (x != lastX && y != lastY)
                return true;
            lastX = x, lastY = y;
        }
    }
    return false;
}

namespace {

// A point moved by a whole-pixel translation, when it lands on a whole
// device pixel well within what Cairo's fixed point holds.
bool WholeDevicePixel(const cairo_matrix_t &m, const KXGfxPoint &p, int32_t *x, int32_t *y)
{
    const double kLimit = double(INT32_MAX / 256 - 1);
    double dx = double(p.x) + m.x0, dy = double(p.y) + m.y0;
    if (!(std::fabs(dx) < kLimit) || !(std::fabs(dy) < kLimit))
        return false;
    *x = int32_t(dx);
    *y = int32_t(dy);
    return double(*x) == dx && double(*y) == dy;
}

// The box of a figure of four corners whose sides are upright, going
// round either way; false for any other figure or one with no area.
bool UprightBox(const int32_t x[4], const int32_t y[4], KXGfxIntBounds *box)
{
    bool acrossFirst = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
    bool downFirst = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
    if (!acrossFirst && !downFirst)
        return false;
    *box = {std::min(x[0], x[2]), std::min(y[0], y[2]), std::max(x[0], x[2]), std::max(y[0], y[2])};
    return box->left < box->right && box->top < box->bottom;
}

bool BoxesMeet(const KXGfxIntBounds &a, const KXGfxIntBounds &b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

bool KXGfxFillShape::WholePixelBoxes(cairo_t *cr, KXGfxIntBounds *boxes, size_t capacity, size_t *count) const
{
    if (m_antialias)
        return false;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0)
        return false;
    const KXGfxPathGeometry &g = m_path->geometry;
    size_t v = 0, i = 0, n = 0;
    // Each figure a move and three lines, then a close or the next figure
    // (a fill closes it either way).
    while (v < g.verbs.size()) {
        if (n == capacity || v + 4 > g.verbs.size() || i + 4 > g.points.size() || g.verbs[v] != kKXGfxPathMove ||
            g.verbs[v + 1] != kKXGfxPathLine || g.verbs[v + 2] != kKXGfxPathLine || g.verbs[v + 3] != kKXGfxPathLine)
            return false;
        int32_t x[4], y[4];
        for (int k = 0; k < 4; k++)
            if (!WholeDevicePixel(m, g.points[i + k], &x[k], &y[k]))
                return false;
        v += 4, i += 4;
        if (v < g.verbs.size() && g.verbs[v] == kKXGfxPathClose)
            v++;
        KXGfxIntBounds box;
        if (!UprightBox(x, y, &box))
            return false;
        // Disjoint boxes cover the same pixels under either fill rule.
        for (size_t k = 0; k < n; k++)
            if (BoxesMeet(boxes[k], box))
                return false;
        boxes[n++] = box;
    }
    *count = n;
    return n > 0;
}

namespace {

// Cairo keeps a path's points to the nearest 1/256 of a device pixel, so
// the extents it gives may lie half of that inside the points' own: a
// reach found from the points is widened by a quarter of that beyond what
// SideCutsShape allows for, so that wherever the reach is not cut the
// extents are not either. Only near the origin, where a float holds a
// device coordinate to 1/4096 of a pixel.
const double kFixedRoundingMargin = 0.25 / 256;
const double kPreciseCoordinates = 4096;

// The device box around a path's points, the control points of its
// curves included (which hold the curves), under a transform that only
// moves; false for a path without points, another transform or points
// far from the origin.
bool DevicePointBounds(cairo_t *cr, const KXGfxPath *path, KXGfxRect *bounds)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const std::vector<KXGfxPoint> &points = path->geometry.points;
    if (points.empty() || m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0)
        return false;
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const KXGfxPoint &p : points) {
        double x = double(p.x) + m.x0, y = double(p.y) + m.y0;
        if (!(std::fabs(x) < kPreciseCoordinates) || !(std::fabs(y) < kPreciseCoordinates))
            return false;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    left -= kFixedRoundingMargin, top -= kFixedRoundingMargin;
    right += kFixedRoundingMargin, bottom += kFixedRoundingMargin;
    *bounds = {float(left), float(top), float(right - left), float(bottom - top)};
    return true;
}

} // namespace

KXGfxRect KXGfxFillShape::DeviceReach(cairo_t *cr) const
{
    KXGfxRect reach;
    if (DevicePointBounds(cr, m_path, &reach))
        return reach;
    return DeviceBounds(cr);
}

KXGfxRect KXGfxFillShape::DeviceBounds(cairo_t *cr) const
{
    cairo_new_path(cr);
    KXGfxPathAppendToCairo(m_path, cr);
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    cairo_new_path(cr);
    return DeviceRectOfUserBounds(cr, x1, y1, x2, y2);
}

namespace {

// The line width a stroke is drawn with: its own, a little wider at one
// unit when smoothed, and 0 for a hairline (one device pixel wide).
float DrawnLineWidth(const KXGfxContextState &s)
{
    return s.stroke_width == 1.0f && s.antialias ? 1.01f : s.stroke_width;
}

} // namespace

void KXGfxStrokeShape::Prepare(cairo_t *cr) const
{
    const KXGfxContextState &s = m_state;
    cairo_new_path(cr);
    KXGfxPathAppendToCairo(m_path, cr);
    cairo_set_antialias(cr, s.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_set_miter_limit(cr, s.stroke_miter_limit);
    cairo_set_line_join(cr, s.stroke_join == 1 ? CAIRO_LINE_JOIN_ROUND
                            : s.stroke_join == 2 ? CAIRO_LINE_JOIN_MITER
                                                 : CAIRO_LINE_JOIN_BEVEL);
    cairo_set_line_cap(cr, s.stroke_cap == 1 ? CAIRO_LINE_CAP_ROUND
                           : s.stroke_cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                               : CAIRO_LINE_CAP_BUTT);
    float width = DrawnLineWidth(s);
    cairo_set_line_width(cr, width);
    if (width == 0.0f) {
        // A hairline: one device pixel wide whatever the transform.
        cairo_identity_matrix(cr);
        cairo_set_line_width(cr, 1.0);
    }
}

void KXGfxStrokeShape::Draw(cairo_t *cr) const
{
    cairo_save(cr);
    Prepare(cr);
    KXGfxDashesApply(m_state.stroke_dashes, cr);
    cairo_stroke(cr);
    cairo_restore(cr);
}

KXGfxRect KXGfxStrokeShape::DeviceBounds(cairo_t *cr) const
{
    cairo_save(cr);
    Prepare(cr);
    double x1, y1, x2, y2;
    cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    KXGfxRect r = DeviceRectOfUserBounds(cr, x1, y1, x2, y2);
    cairo_new_path(cr);
    cairo_restore(cr);
    return r;
}

namespace {

// How far a stroke reaches out from its path: half its width, a miter join
// as far as the miter limit times that and a square cap √2 times.
double StrokeOutreach(double width, bool miter, double miter_limit, bool square)
{
    double reach = width / 2;
    if (miter)
        reach *= std::max(1.0, miter_limit);
    if (square)
        reach = std::max(reach, width / 2 * M_SQRT2);
    return reach;
}

} // namespace

KXGfxRect KXGfxStrokeShape::DeviceReach(cairo_t *cr) const
{
    // Under a transform that only moves, from the path's own points, as
    // far out as the width Prepare sets (a hairline's one device pixel is
    // one unit here).
    const KXGfxContextState &s = m_state;
    KXGfxRect points;
    if (DevicePointBounds(cr, m_path, &points)) {
        float width = DrawnLineWidth(s) == 0.0f ? 1.0f : DrawnLineWidth(s);
        double reach = StrokeOutreach(width, s.stroke_join == 2, s.stroke_miter_limit, s.stroke_cap == 2);
        return {float(points.x - reach), float(points.y - reach), float(points.width + 2 * reach),
                float(points.height + 2 * reach)};
    }
    cairo_save(cr);
    Prepare(cr);
    double x1, y1, x2, y2;
    cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    double reach = StrokeOutreach(cairo_get_line_width(cr), cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER,
                                  cairo_get_miter_limit(cr), cairo_get_line_cap(cr) == CAIRO_LINE_CAP_SQUARE);
    KXGfxRect r = DeviceRectOfUserBounds(cr, x1 - reach, y1 - reach, x2 + reach, y2 + reach);
    cairo_new_path(cr);
    cairo_restore(cr);
    return r;
}

void KXGfxMaskShape::Draw(cairo_t *cr) const
{
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, m_rect.x, m_rect.y, m_rect.width, m_rect.height);
    cairo_set_antialias(cr, m_antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    cairo_clip(cr);
    cairo_mask(cr, m_mask);
    cairo_restore(cr);
}

KXGfxRect KXGfxMaskShape::DeviceBounds(cairo_t *cr) const
{
    return DeviceRectOfUserBounds(cr, m_rect.x, m_rect.y, m_rect.x + m_rect.width, m_rect.y + m_rect.height);
}

// ---- painting --------------------------------------------------------------------

bool KXGfxDashesAreSound(const KXGfxDashes *dashes)
{
    if (dashes == nullptr || dashes->count == 0)
        return true;
    // Dash intervals come in on-off pairs of finite, non-negative lengths,
    // not all of them 0.
    if (dashes->count % 2 != 0)
        return false;
    double total = 0;
    for (uint32_t i = 0; i < dashes->count; i++) {
        float l = dashes->lengths[i];
        if (!(l >= 0) || !std::isfinite(l))
            return false;
        total += l;
    }
    return total > 0 && std::isfinite(dashes->phase);
}

bool KXGfxDashesApply(const KXGfxDashes *dashes, cairo_t *cr)
{
    if (!KXGfxDashesAreSound(dashes))
        return false;
    if (dashes == nullptr || dashes->count == 0) {
        cairo_set_dash(cr, nullptr, 0, 0);
        return true;
    }
    std::vector<double> lengths(dashes->lengths, dashes->lengths + dashes->count);
    cairo_set_dash(cr, lengths.data(), int(lengths.size()), dashes->phase);
    return true;
}

KXGfxPaint KXGfxContextSidePaint(const KXGfxContext *context, bool fill)
{
    const KXGfxContextState *s = context->state;
    KXGfxPaint paint;
    paint.color = fill ? s->fill_color : s->stroke_color;
    paint.pattern = fill ? s->fill_pattern : s->stroke_pattern;
    paint.gradient = fill ? s->fill_gradient : s->stroke_gradient;
    paint.style = fill ? s->fill_paint_style : s->stroke_paint_style;
    paint.blend_mode = s->blend_mode;
    return paint;
}

namespace {

// Draws the shape with the paint under the clip as it stands, straight
// through Cairo wherever the paint allows. `whole`: the clip could cut the
// shape's path, so its coverage is made whole first (see WholeCoverage),
// or, for a plain colour under a clip of the one rectangle `rectangle`
// (when given), the shape is drawn through a copy (see DrawThroughCopy).
bool PaintUnderClip(KXGfxContext *context, const PlacedShape &placed, const KXGfxPaint &paint, bool whole,
                    const KXGfxIntBounds *rectangle = nullptr)
{
    const KXGfxShape &shape = placed.shape;
    KXGfxCanvas *canvas = context->layer->canvas;
    cairo_t *cr = canvas->cr;
    KXGfxBlendMode *blend = KXGfxBlendModeGet(paint.blend_mode);
    std::unique_ptr<KXGfxBlendMode, void (*)(KXGfxBlendMode *)> hold(
        blend, [](KXGfxBlendMode *b) { if (b != nullptr) b->Release(); });
    int op_number = CAIRO_OPERATOR_OVER;
    bool legacy = blend != nullptr && !blend->LibraryOperator(&op_number);
    cairo_operator_t op = cairo_operator_t(op_number);
    bool shader = paint.gradient != nullptr || paint.pattern != nullptr || paint.image != nullptr;
    // Under an ink the alpha of a picture's paint is an opacity: the ink
    // meets the picture's own pixels and its result is mixed with what was
    // there, as the window's compositor blends a layer with an ink. Faded
    // first, a picture's colours would move by a rounding step, which a
    // bitwise ink turns into a large one and an operator into one level
    // off. Source over fades first in the compositor too. A plain colour's
    // alpha is the colour's own.
    bool mixed = shader && (paint.color >> 24) != 255 &&
                 (legacy || (op != CAIRO_OPERATOR_OVER &&
                             cairo_surface_get_type(canvas->surface) == CAIRO_SURFACE_TYPE_IMAGE));
    // The stipple applies only to a plain colour.
    bool stipple = paint.style == 1 && !shader;
    bool direct = !legacy && !mixed && !stipple && !IsUnbounded(op);
    if (direct && !shader && !whole) {
        // A plain colour through a Cairo operator: no bounds needed.
        // Every drawing sets its own operator and source, so none is saved.
        uint32_t c = paint.color;
        cairo_set_operator(cr, op);
        cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                              (c >> 24) / 255.0);
        shape.Draw(cr);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    if (direct && !shader && rectangle != nullptr && DrawThroughCopy(cr, placed, paint.color, op, *rectangle))
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    if (direct && op == CAIRO_OPERATOR_OVER && ResampledWhole(context, placed, paint))
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    if (direct && FadedImageDirect(context, shape, paint, op))
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    KXGfxIntBounds draw;
    if (!DrawBounds(canvas, placed.Bounds(), &draw))
        return true;  // nothing visible
    if (stipple && !legacy && op == CAIRO_OPERATOR_OVER && StippleThroughTile(cr, placed, paint.color, draw))
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    KXGfxPaint unfaded = paint;
    uint32_t opacity = 255;
    if (mixed) {
        opacity = paint.color >> 24;
        unfaded.color |= 0xFF000000u;
    }
    PatternHolder source(CreateSource(context, unfaded, draw));
    if (!source)
        return false;
    if (direct && !whole) {
        cairo_save(cr);
        cairo_set_operator(cr, op);
        cairo_set_source(cr, source.get());
        shape.Draw(cr);
        cairo_restore(cr);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    PatternHolder coverage(CreateCoverage(cr, placed, draw, whole, stipple));
    if (!coverage)
        return false;
    if (legacy || mixed)
        return CompositeLegacy(context, legacy ? blend : nullptr, op, unfaded, source.get(), coverage.get(), opacity);
    if ((stipple && op == CAIRO_OPERATOR_OVER) || (direct && whole)) {
        // An operator that leaves alone what lies outside the shape (and a
        // stipple, which covers each pixel wholly or not at all) lays the
        // source through the coverage as compositing through it would.
        cairo_save(cr);
        // The whole coverage was cut to the clip already: laid through the
        // clip again, a clip's partly covered edge would count twice.
        if (direct && whole)
            cairo_reset_clip(cr);
        ClipToDeviceBounds(cr, draw);
        cairo_set_operator(cr, op);
        cairo_set_source(cr, source.get());
        // The coverage group lines up with the user space it was made in.
        cairo_mask(cr, coverage.get());
        cairo_restore(cr);
        return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    }
    CompositeThroughCoverage(cr, canvas->surface, op, source.get(), coverage.get(), draw);
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

// The most boxes a shape is written as straight into the pixels (the
// eight strips of a bevel and then some).
const size_t kDirectBoxes = 16;

// Whether the paint is a plain opaque colour, solid or stippled, laid over
// with Cairo's over operator: each pixel it covers wholly then takes the
// colour itself.
bool OpaqueColourOver(const KXGfxPaint &paint)
{
    if (paint.gradient != nullptr || paint.pattern != nullptr || paint.image != nullptr ||
        (paint.color >> 24) != 255 || (paint.style != 0 && paint.style != 1))
        return false;
    KXGfxBlendMode *blend = KXGfxBlendModeGet(paint.blend_mode);
    if (blend == nullptr)
        return true;
    int op = CAIRO_OPERATOR_OVER;
    bool over = blend->LibraryOperator(&op) && op == CAIRO_OPERATOR_OVER;
    blend->Release();
    return over;
}

// Writes the colour into the pixels of the boxes within the clip box, every
// pixel or (stippled) those whose offsets from the anchor add up to an odd
// number.
void WriteBoxes(cairo_surface_t *surface, const KXGfxIntBounds *boxes, size_t count, const KXGfxIntBounds &clip,
                uint32_t pixel, bool stipple, int64_t anchor)
{
    uint8_t *data = cairo_image_surface_get_data(surface);
    size_t stride = size_t(cairo_image_surface_get_stride(surface));
    for (size_t i = 0; i < count; i++) {
        KXGfxIntBounds b = KXGfxIntBoundsIntersect(boxes[i], clip);
        if (b.left >= b.right || b.top >= b.bottom)
            continue;
        for (int32_t y = b.top; y < b.bottom; y++) {
            uint32_t *row = reinterpret_cast<uint32_t *>(data + size_t(y) * stride);
            if (!stipple) {
                std::fill(row + b.left, row + b.right, pixel);
                continue;
            }
            int32_t x = b.left + int32_t((int64_t(b.left) + y - anchor + 1) & 1);
            for (; x < b.right; x += 2)
                row[x] = pixel;
        }
        cairo_surface_mark_dirty_rectangle(surface, b.left, b.top, b.right - b.left, b.bottom - b.top);
    }
}

// A shape of a few boxes of whole pixels in a plain opaque colour, under a
// clip of one box on the canvas's own 32-bit pixels, written straight into
// them: the pixels Cairo would fill there (a stipple counts from the
// shape's top-left pixel, as StippleThroughTile lays its tile), without
// building Cairo's path. False (nothing drawn) when any of that does not
// hold.
bool FillBoxesDirect(KXGfxContext *context, const KXGfxShape &shape, const KXGfxPaint &paint)
{
    KXGfxCanvas *canvas = context->layer->canvas;
    cairo_t *cr = canvas->cr;
    KXGfxIntBounds clip, boxes[kDirectBoxes];
    size_t count = 0;
    if (!OpaqueColourOver(paint) || cairo_status(cr) != CAIRO_STATUS_SUCCESS ||
        !KXGfxCanvasClipIsOneBox(canvas, &clip) || cairo_image_surface_get_format(canvas->surface) != CAIRO_FORMAT_ARGB32 ||
        !shape.WholePixelBoxes(cr, boxes, kDirectBoxes, &count))
        return false;
    if (clip.left >= clip.right || clip.top >= clip.bottom)
        return true;  // nothing visible
    int64_t anchorX = boxes[0].left, anchorY = boxes[0].top;
    for (size_t i = 1; i < count; i++) {
        anchorX = std::min<int64_t>(anchorX, boxes[i].left);
        anchorY = std::min<int64_t>(anchorY, boxes[i].top);
    }
    cairo_surface_flush(canvas->surface);
    WriteBoxes(canvas->surface, boxes, count, clip, paint.color, paint.style == 1, anchorX + anchorY);
    return true;
}

} // namespace

bool KXGfxContextPaintShape(KXGfxContext *context, const KXGfxShape &shape, const KXGfxPaint &paint)
{
    cairo_t *cr = context->layer->canvas->cr;
    PlacedShape placed(cr, shape);
    if (FillBoxesDirect(context, shape, paint))
        return true;
    // On pixels, a shape whose coverage could depend on where Cairo cuts
    // its path is drawn so that it covers the pixels it covers drawn with
    // no clip: straight under a clip of a rectangle of whole pixels whose
    // sides do not cut it (see SideCutsShape), else through a copy or its
    // whole coverage. Cairo cuts a path at the edges between the boxes it
    // keeps a clip as, and keeps several where a region's rectangles (the
    // cells of a tile raster, an update region) were cut, even to one
    // rectangle, so the shape is drawn once for each rectangle of the
    // clip, under a clip of that rectangle alone. On a page it is never
    // asked.
    if (cairo_surface_get_type(cairo_get_target(cr)) != CAIRO_SURFACE_TYPE_IMAGE || paint.image != nullptr ||
        !placed.DependsOnClip())
        return PaintUnderClip(context, placed, paint, false);
    // A clip Cairo keeps as one box (a control's own rectangle, say) is
    // already the clip of that rectangle alone.
    KXGfxIntBounds box;
    if (KXGfxCanvasClipIsOneBox(context->layer->canvas, &box)) {
        if (box.left >= box.right || box.top >= box.bottom)
            return true;  // nothing visible
        return PaintUnderClip(context, placed, paint, SideCutsShape(placed, box), &box);
    }
    std::vector<KXGfxIntBounds> rectangles;
    if (!ClipRectanglesOfWholePixels(cr, &rectangles))
        return PaintUnderClip(context, placed, paint, true);
    bool ok = true;
    for (const KXGfxIntBounds &r : rectangles) {
        cairo_save(cr);
        cairo_reset_clip(cr);
        ClipToDeviceBounds(cr, r);
        ok = PaintUnderClip(context, placed, paint, SideCutsShape(placed, r), &r) && ok;
        cairo_restore(cr);
    }
    return ok;
}
