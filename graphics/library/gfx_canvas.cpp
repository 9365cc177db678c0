/*
 * Draws through a Cairo context laid over a bitmap's own pixels and keeps a second record of the
 * clips beside Cairo's. Each clip is stored as a path in device units, then applied to the
 * context, so that it can be tested for being a plain box or replayed into another canvas. Saving
 * and restoring move Cairo's state, the clip record and the depth count together. Surfaces hold a
 * share of the bitmap they cover, and graphics paths and matrices are converted to Cairo's forms
 * here.
 */
#include "graphics/library/gfx_canvas.h"

#include "graphics/library/gfx_path.h"
#include "graphics/library/gfx_refcount.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Cairo tells user data apart by the address of the key, so its contents do not matter.
const cairo_user_data_key_t kBitmapKey = {};

// Keeps a bitmap's pixel block alive as long as a surface over it.
void ReleaseBitmapCopy(void *data)
{
    // Runs as Cairo's destroy callback when the surface goes, and is called directly when
    // attaching it to the surface failed.
    KXGfxBitmap *bitmap = static_cast<KXGfxBitmap *>(data);
    KXGfxBitmapReset(bitmap);
    delete bitmap;
}

// Only a source may become RGB24, where Cairo ignores the alpha byte; a surface to draw on keeps
// its alpha even if the bitmap is marked opaque.
cairo_format_t SurfaceFormat(const KXGfxBitmap &bitmap, bool as_source)
{
    if (bitmap.alpha8)
        return CAIRO_FORMAT_A8;
    return as_source && bitmap.opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
}

// The stored points are already in device units, so the matrix is set to a bare offset while they
// are appended. The path is not part of what cairo_save keeps, so it survives the restore; any
// earlier current path is dropped.
void AppendDevicePath(cairo_t *cr, const cairo_path_t *path, int32_t dx, int32_t dy)
{
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_translate(cr, dx, dy);
    cairo_new_path(cr);
    cairo_append_path(cr, path);
    cairo_restore(cr);
}

// Clips to the current path with the rule and antialiasing given, leaving
// the context's own fill rule and antialiasing as they were.
void ClipCurrentPath(cairo_t *cr, cairo_fill_rule_t rule, bool antialias)
{
    cairo_antialias_t old_antialias = cairo_get_antialias(cr);
    cairo_fill_rule_t old_rule = cairo_get_fill_rule(cr);
    cairo_set_fill_rule(cr, rule);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    // cairo_clip can only narrow the clip in force, which is why callers that replace it reset it
    // first. It also empties the current path.
    cairo_clip(cr);
    cairo_set_fill_rule(cr, old_rule);
    cairo_set_antialias(cr, old_antialias);
}

void ApplyClip(cairo_t *cr, const KXGfxClipEntry &entry, int32_t dx, int32_t dy)
{
    if (entry.replace)
        cairo_reset_clip(cr);
    AppendDevicePath(cr, entry.path.get(), dx, dy);
    ClipCurrentPath(cr, entry.rule, entry.antialias);
}

bool PathIsWholePixelBox(const cairo_path_t *path, KXGfxIntBounds *box);

// Adds a clip to the record. One that replaces drops the entries of this
// save level, which nothing can return to.
void RecordClipEntry(KXGfxCanvas *canvas, const KXGfxClipEntry &entry)
{
    // Entries of outer levels stay for their restore: with 5 recorded and a saved count of 2, the
    // record is cut to 2 and grows to 3 with the new one. The entry passed in must not live in
    // this vector, as the cut could destroy it.
    if (entry.replace)
        canvas->clips.resize(canvas->saved_clip_counts.empty() ? 0 : canvas->saved_clip_counts.back());
    canvas->clips.push_back(entry);
    KXGfxClipEntry &recorded = canvas->clips.back();
    recorded.whole_pixel_box = PathIsWholePixelBox(recorded.path.get(), &recorded.box);
}

void RecordClip(KXGfxCanvas *canvas, cairo_fill_rule_t rule, bool antialias, bool replace)
{
    cairo_t *cr = canvas->cr;
    cairo_path_t *device;
    {
        // cairo_copy_path gives points in user space, so the copy is made within this scope to get
        // device units.
        KXGfxDeviceSpace in_device(cr);
        device = cairo_copy_path(cr);
    }
    // Copies of the entry share one path, and the last of them to go frees it with
    // cairo_path_destroy.
    KXGfxClipEntry entry = {std::shared_ptr<cairo_path_t>(device, cairo_path_destroy), rule, antialias, replace};
    RecordClipEntry(canvas, entry);
    // The current path is the one recorded: Cairo clips to it as it stands
    // (its points kept in device units, which the copy holds exactly).
    if (replace)
        cairo_reset_clip(cr);
    ClipCurrentPath(cr, rule, antialias);
}

// The device path as an upright rectangle of whole pixels (a move, three
// lines and a close, perhaps followed by the move back to its start that
// Cairo adds); false for any other path or an empty rectangle.
bool PathIsWholePixelBox(const cairo_path_t *path, KXGfxIntBounds *box)
{
    // Path data is a run of elements, each a header followed by its points, with header.length
    // counting both. A rectangle from cairo_rectangle takes 4 * 2 + 1 = 9 items, or 11 with the
    // trailing move.
    const cairo_path_data_t *data = path->data;
    int at = 0;
    double xs[4], ys[4];
    for (int corner = 0; corner < 4; corner++) {
        if (at >= path->num_data)
            return false;
        cairo_path_data_type_t type = data[at].header.type;
        // Tests that the element is the expected kind and that its point lies within the data
        // before the point is read.
        if ((corner == 0) != (type == CAIRO_PATH_MOVE_TO) || (corner != 0 && type != CAIRO_PATH_LINE_TO) ||
            data[at].header.length != 2 || at + 2 > path->num_data)
            return false;
        xs[corner] = data[at + 1].point.x;
        ys[corner] = data[at + 1].point.y;
        // A NaN fails the comparison with its own floor, and the limit of 1e9 turns away
        // infinities and keeps the later casts within int32_t.
        if (xs[corner] != std::floor(xs[corner]) || ys[corner] != std::floor(ys[corner]) ||
            std::fabs(xs[corner]) > 1e9 || std::fabs(ys[corner]) > 1e9)
            return false;
        at += data[at].header.length;
    }
    if (at >= path->num_data || data[at].header.type != CAIRO_PATH_CLOSE_PATH)
        return false;
    at += data[at].header.length;
    if (at < path->num_data) {
        // Anything beyond a single move back to the first corner means a second figure, so the
        // path is no lone box.
        if (data[at].header.type != CAIRO_PATH_MOVE_TO || at + data[at].header.length != path->num_data ||
            data[at].header.length != 2 || data[at + 1].point.x != xs[0] || data[at + 1].point.y != ys[0])
            return false;
    }
    // Each side upright: the corners alternate in x and in y.
    bool across = ys[0] == ys[1] && xs[1] == xs[2] && ys[2] == ys[3] && xs[3] == xs[0];
    // The corners (0,0), (10,0), (10,5), (0,5) pass the first test, starting along x; (0,0),
    // (0,5), (10,5), (10,0) pass this one, starting along y.
    bool down = xs[0] == xs[1] && ys[1] == ys[2] && xs[2] == xs[3] && ys[3] == ys[0];
    if (!across && !down)
        return false;
    // Corners 0 and 2 lie diagonally opposite, so they give all four edges whichever way the
    // rectangle was drawn.
    double left = std::min(xs[0], xs[2]), right = std::max(xs[0], xs[2]);
    double top = std::min(ys[0], ys[2]), bottom = std::max(ys[0], ys[2]);
    if (!(left < right) || !(top < bottom))
        return false;
    *box = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
    return true;
}

} // namespace

bool KXGfxCanvasClipIsOneBox(const KXGfxCanvas *canvas, KXGfxIntBounds *box)
{
    // Finds the last replacing entry, before which nothing counts. With 5 entries and a
    // replacement at index 2 the loop stops at 3 and the step back gives 2; without one it reaches
    // 0 and all entries count.
    size_t first = canvas->clips.size();
    while (first > 0 && !canvas->clips[first - 1].replace)
        first--;
    if (first > 0)
        first--;
    if (first == canvas->clips.size())
        return false;
    // Starts from the whole integer range, so the first intersection yields the first box.
    KXGfxIntBounds in_force = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    for (size_t i = first; i < canvas->clips.size(); i++) {
        const KXGfxClipEntry &entry = canvas->clips[i];
        if (!entry.whole_pixel_box)
            return false;
        in_force = KXGfxIntBoundsIntersect(in_force, entry.box);
    }
    cairo_surface_t *surface = canvas->surface;
    // While a group is pushed, drawing goes to another surface than the canvas's own. The size
    // queries below need an image surface.
    if (cairo_get_group_target(canvas->cr) != surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    // An empty result is answered before the test against the pixels, so its position cannot make
    // it fail.
    if (in_force.left >= in_force.right || in_force.top >= in_force.bottom) {
        *box = {0, 0, 0, 0};
        return true;
    }
    if (in_force.left < 0 || in_force.top < 0 || in_force.right > cairo_image_surface_get_width(surface) ||
        in_force.bottom > cairo_image_surface_get_height(surface))
        return false;
    *box = in_force;
    return true;
}

cairo_surface_t *KXGfxBitmapCreateSurface(const KXGfxBitmap &bitmap, bool as_source, bool copy_if_needed)
{
    cairo_format_t format = SurfaceFormat(bitmap, as_source);
    int width = int(bitmap.width), height = int(bitmap.height);
    // Cairo answers -1 for a width it cannot handle; as a size_t that is huge, so the comparison
    // below fails.
    size_t cairo_stride = size_t(cairo_format_stride_for_width(format, width));
    // An A8 row of width 5 needs a Cairo stride of 8, so a bitmap with a stride of 5 cannot be
    // used in place.
    bool addressable = bitmap.stride % 4 == 0 && bitmap.stride >= cairo_stride && bitmap.pixels != nullptr;
    if (addressable) {
        cairo_surface_t *surface =
            cairo_image_surface_create_for_data(bitmap.pixels, format, width, height, int(bitmap.stride));
        KXGfxBitmap *keep = new (std::nothrow) KXGfxBitmap;
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || keep == nullptr) {
            delete keep;
            cairo_surface_destroy(surface);
            return nullptr;
        }
        // This share travels with the surface, so the pixels outlive the caller's bitmap for as
        // long as Cairo may touch them.
        KXGfxBitmapShare(bitmap, keep);
        if (cairo_surface_set_user_data(surface, &kBitmapKey, keep, ReleaseBitmapCopy) != CAIRO_STATUS_SUCCESS) {
            ReleaseBitmapCopy(keep);
            cairo_surface_destroy(surface);
            return nullptr;
        }
        return surface;
    }
    if (!copy_if_needed || bitmap.pixels == nullptr)
        return nullptr;
    cairo_surface_t *surface = cairo_image_surface_create(format, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo requires a flush before its pixels are touched directly and a dirty mark afterwards.
    cairo_surface_flush(surface);
    uint8_t *data = cairo_image_surface_get_data(surface);
    size_t stride = size_t(cairo_image_surface_get_stride(surface));
    // Only the bytes of actual pixels are copied, since the two strides may differ.
    size_t row = size_t(width) * (bitmap.alpha8 ? 1 : 4);
    for (int y = 0; y < height; y++)
        std::memcpy(data + y * stride, bitmap.pixels + y * bitmap.stride, row);
    cairo_surface_mark_dirty(surface);
    return surface;
}

bool KXGfxCanvasCreate(const KXGfxBitmap &bitmap, KXGfxCanvas **out)
{
    KXGfxCanvas *canvas = new (std::nothrow) KXGfxCanvas;
    if (canvas == nullptr)
        return false;
    canvas->references = 1;
    canvas->save_depth = 0;
    // No copy is allowed here: drawing into one would never reach the bitmap's pixels.
    canvas->surface = KXGfxBitmapCreateSurface(bitmap, false, false);
    if (canvas->surface == nullptr) {
        delete canvas;
        return false;
    }
    canvas->cr = cairo_create(canvas->surface);
    // cairo_create returns a context in an error state rather than null, and that one has to be
    // destroyed too.
    if (cairo_status(canvas->cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(canvas->cr);
        cairo_surface_destroy(canvas->surface);
        delete canvas;
        return false;
    }
    KXGfxBitmapShare(bitmap, &canvas->bitmap);
    *out = canvas;
    return true;
}

KXGfxCanvas *KXGfxCanvasRetain(KXGfxCanvas *canvas)
{
    return KXGfxReferenceAdd(canvas);
}

void KXGfxCanvasRelease(KXGfxCanvas *canvas)
{
    if (!KXGfxReferenceDrop(canvas))
        return;
    cairo_destroy(canvas->cr);
    cairo_surface_destroy(canvas->surface);
    KXGfxBitmapReset(&canvas->bitmap);
    delete canvas;
}

// Three records move in step here and in Restore: Cairo's own stack, the number of clips and the
// depth.
void KXGfxCanvasSave(KXGfxCanvas *canvas)
{
    cairo_save(canvas->cr);
    canvas->saved_clip_counts.push_back(canvas->clips.size());
    canvas->save_depth++;
}

void KXGfxCanvasRestore(KXGfxCanvas *canvas)
{
    // An unmatched cairo_restore would leave the context in error for good, so the depth is
    // checked first.
    if (canvas->save_depth == 0)
        return;
    cairo_restore(canvas->cr);
    // Holds because a replacing clip cuts the record back to this count at most, never below it.
    assert(canvas->saved_clip_counts.back() <= canvas->clips.size());
    canvas->clips.resize(canvas->saved_clip_counts.back());
    canvas->saved_clip_counts.pop_back();
    canvas->save_depth--;
}

void KXGfxTransformToCairo(const KXGfxTransform &t, cairo_matrix_t *m)
{
    cairo_matrix_init(m, t.a, t.b, t.c, t.d, t.tx, t.ty);
}

KXGfxTransform KXGfxTransformFromCairo(const cairo_matrix_t &m)
{
    // Narrows Cairo's doubles to float, so a matrix that is read and set again, as Concat does,
    // keeps float precision only.
    return {float(m.xx), float(m.yx), float(m.xy), float(m.yy), float(m.x0), float(m.y0)};
}

KXGfxTransform KXGfxCanvasGetMatrix(const KXGfxCanvas *canvas)
{
    cairo_matrix_t m;
    cairo_get_matrix(canvas->cr, &m);
    return KXGfxTransformFromCairo(m);
}

void KXGfxCanvasSetMatrix(KXGfxCanvas *canvas, const KXGfxTransform &t)
{
    cairo_matrix_t m;
    KXGfxTransformToCairo(t, &m);
    // A matrix Cairo cannot invert would put the context in error for good;
    // such a matrix draws nothing, which an empty scale gives as well.
    if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) {
        // Scales of 1e-30 give a determinant of 1e-60, which is not zero in a double, so Cairo
        // accepts the matrix. GetMatrix then answers this one and not the matrix passed in.
        cairo_matrix_init(&m, 1e-30, 0, 0, 1e-30, t.tx, t.ty);
        cairo_set_matrix(canvas->cr, &m);
        return;
    }
    // The inversion above worked in place, so the matrix is filled again before it is set.
    KXGfxTransformToCairo(t, &m);
    cairo_set_matrix(canvas->cr, &m);
}

void KXGfxCanvasConcat(KXGfxCanvas *canvas, const KXGfxTransform &t)
{
    KXGfxCanvasSetMatrix(canvas, KXGfxTransformConcat(KXGfxCanvasGetMatrix(canvas), t));
}

void KXGfxCanvasClipCurrentPath(KXGfxCanvas *canvas, cairo_fill_rule_t rule, bool antialias, bool replace)
{
    RecordClip(canvas, rule, antialias, replace);
}

void KXGfxCanvasClipRegion(KXGfxCanvas *canvas, const KXGfxRegion *device_region, bool replace)
{
    cairo_t *cr = canvas->cr;
    int count = 0;
    const pixman_box32_t *boxes =
        pixman_region32_rectangles(const_cast<pixman_region32_t *>(KXGfxRegionPixels(device_region)), &count);
    {
        KXGfxDeviceSpace in_device(cr);
        cairo_new_path(cr);
        // An empty region adds nothing, and clipping to an empty path leaves an empty clip. One
        // box is recorded as a whole-pixel box; two or more are not, as a second figure follows
        // the first.
        for (int i = 0; i < count; i++)
            cairo_rectangle(cr, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1, boxes[i].y2 - boxes[i].y1);
    }
    RecordClip(canvas, CAIRO_FILL_RULE_WINDING, false, replace);
}

KXGfxIntBounds KXGfxCanvasDeviceClipBounds(const KXGfxCanvas *canvas)
{
    double x1, y1, x2, y2;
    {
        KXGfxDeviceSpace in_device(canvas->cr);
        cairo_clip_extents(canvas->cr, &x1, &y1, &x2, &y2);
    }
    // Rounds outward so that partly covered pixels are included: an extent from 1.2 to 4.5 becomes
    // 1 to 5.
    KXGfxIntBounds b = {int32_t(std::floor(x1)), int32_t(std::floor(y1)), int32_t(std::ceil(x2)),
                        int32_t(std::ceil(y2))};
    if (b.left >= b.right || b.top >= b.bottom)
        return {0, 0, 0, 0};
    return b;
}

void KXGfxCanvasReplayClip(const KXGfxCanvas *from, KXGfxCanvas *to, int32_t dx, int32_t dy)
{
    // Begins at the last replacing entry, as KXGfxCanvasClipIsOneBox does. Replaying it resets the
    // target's clip as well; if the source has none, its clips only narrow what the target already
    // has.
    size_t first = from->clips.size();
    while (first > 0 && !from->clips[first - 1].replace)
        first--;
    if (first > 0)
        first--;
    for (size_t i = first; i < from->clips.size(); i++) {
        const KXGfxClipEntry &entry = from->clips[i];
        KXGfxClipEntry copy = entry;
        copy.antialias = false;
        // Kept in the target's own device space.
        cairo_t *cr = to->cr;
        AppendDevicePath(cr, entry.path.get(), dx, dy);
        {
            KXGfxDeviceSpace in_device(cr);
            // Reading the path back from the target gives the moved points, so the record, its box
            // and the clip below agree.
            copy.path.reset(cairo_copy_path(cr), cairo_path_destroy);
        }
        RecordClipEntry(to, copy);
        // The offset is already in the copied path, hence 0, 0. AppendDevicePath starts a new
        // path, so the one left from the copying is dropped.
        ApplyClip(cr, copy, 0, 0);
    }
}

void KXGfxPathAppendToCairo(const KXGfxPath *path, cairo_t *cr, bool filled)
{
    const KXGfxPathGeometry &g = path->geometry;
    // Runs through the points apart from the verbs: a move or line takes one, a quad two, a cubic
    // three and a close none.
    size_t i = 0;
    KXGfxPoint current = {0, 0}, start = {0, 0};
    // Lines since the figure's start: a closed figure of three is kept
    // closed, since a document then writes it as a rectangle when it is one.
    size_t lines = 0;
    for (size_t v = 0; v < g.verbs.size(); v++) {
        KXGfxPathVerb verb = g.verbs[v];
        switch (verb) {
        case kKXGfxPathMove:
            current = start = g.points[i++];
            cairo_move_to(cr, current.x, current.y);
            lines = 0;
            break;
        case kKXGfxPathLine:
            current = g.points[i++];
            cairo_line_to(cr, current.x, current.y);
            lines++;
            break;
        case kKXGfxPathQuad: {
            KXGfxPoint q = g.points[i], p = g.points[i + 1];
            i += 2;
            // Raises the quadratic to a cubic, each control point two thirds of the way from an
            // end to q. From (0,0) with q (3,6) and p (6,0) they are (2,4) and (4,4).
            cairo_curve_to(cr, current.x + 2.0 / 3 * (q.x - current.x), current.y + 2.0 / 3 * (q.y - current.y),
                           p.x + 2.0 / 3 * (q.x - p.x), p.y + 2.0 / 3 * (q.y - p.y), p.x, p.y);
            current = p;
            lines += 4;  // a curved figure is no rectangle
            break;
        }
        case kKXGfxPathCubic:
            cairo_curve_to(cr, g.points[i].x, g.points[i].y, g.points[i + 1].x, g.points[i + 1].y,
                           g.points[i + 2].x, g.points[i + 2].y);
            current = g.points[i + 2];
            i += 3;
            // Takes the count past 3, so a figure with a curve cannot pass for a rectangle at its
            // close.
            lines += 4;
            break;
        case kKXGfxPathClose:
            // A fill closes a figure that a move or the end follows by
            // itself; a figure drawn on from the start needs the close.
            if (!filled || lines == 3 || (v + 1 < g.verbs.size() && g.verbs[v + 1] != kKXGfxPathMove))
                cairo_close_path(cr);
            // A figure may go on from here without a move, and a quad would then work out its
            // control points from this position.
            current = start;
            lines = 0;
            break;
        }
    }
}
