/*
 * Prints recorded cards onto the pages of a document. A page opens at the first call that needs
 * one and stays open until Show; Begin hands out a recording context, and End replays its marks
 * through RenderToPage, then deletes it. During the replay RenderMark picks a route for each mark:
 * joined bevel strips, a polygon cut to its clip, a page group, or a plain replay. Marks that
 * CheckMark refuses go through BeginRasterGroup and EndRasterGroup instead. The replay state
 * (page, target, skip count) holds only within one RenderToPage, and once the document is finished
 * or cancelled, the drawing calls do nothing and report success.
 */
#include "platform/windows/win_pagedevice.h"

#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_contextpaint.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Raster groups are drawn at this many pixels per card unit.
const float kRasterScale = 4.0f;

// The inks CheckMark lets through as page groups; a group with any other ink is rasterised.
bool PlainInk(uint8_t ink)
{
    return ink == 3 || ink == 29;
}

} // namespace

// The screen drawing context over a page, which sets a clip only when it
// differs from the one set last: every replayed mark sets its clip, and
// marks in a row mostly share one.
class KXPageDrawContext : public KXGfxDrawContext {
public:
    explicit KXPageDrawContext(KXGfxContext *page) : KXGfxDrawContext(page) {}
    void SetClip(const KXRectangle &rect) override
    {
        // The flag is tested first because m_clip starts as zeros: without it a first clip of all
        // zeros would pass for one already set.
        if (m_clip_known && std::memcmp(&rect, &m_clip, sizeof rect) == 0)
            return;
        KXGfxDrawContext::SetClip(rect);
        m_clip = rect;
        m_clip_known = true;
    }
    // After anything else that changes the clip.
    void ForgetClip() { m_clip_known = false; }
    void Save() override
    {
        KXGfxDrawContext::Save();
        m_clip_known = false;
    }
    void Restore() override
    {
        // The page goes back to the clip it had at the matching Save, which need not be the one in
        // m_clip.
        KXGfxDrawContext::Restore();
        m_clip_known = false;
    }
    void ClipToRect(const KXRectangle &rect) override
    {
        KXGfxDrawContext::ClipToRect(rect);
        m_clip_known = false;
    }
    void ClearClip() override
    {
        KXGfxDrawContext::ClearClip();
        m_clip_known = false;
    }
    void BeginLayer(bool force) override
    {
        KXGfxDrawContext::BeginLayer(force);
        m_clip_known = false;
    }
    void EndLayer() override
    {
        KXGfxDrawContext::EndLayer();
        m_clip_known = false;
    }

private:
    KXRectangle m_clip = {0, 0, 0, 0};
    bool m_clip_known = false;
};

// ---- the recording context of a page -----------------------------------------------------

namespace {

bool SamePoint(const KXPoint &a, const KXPoint &b)
{
    return a.x == b.x && a.y == b.y;
}

// Whether b lies on the straight line from a to c.
bool Collinear(const KXPoint &a, const KXPoint &b, const KXPoint &c)
{
    // The cross product of the steps a to b and b to c. It is also 0 when b coincides with a or c.
    // The first factor is widened so that the products are taken in 64 bits.
    return int64_t(b.x - a.x) * (c.y - b.y) - int64_t(b.y - a.y) * (c.x - b.x) == 0;
}

}  // namespace

// For example, outer (0,0) (20,0) (19,1) (1,1) (1,19) (0,20) and inner (1,1) (19,1) (18,2) (2,2)
// (2,18) (1,19) share the edge (19,1) (1,1) (1,19). Both ends run on straight, so the outline is
// (0,0) (20,0) (18,2) (2,2) (2,18) (0,20): six points.
bool KXPageJoinStrips(const KXPoint *first, const KXPoint *second, KXPoint joined[8], uint16_t *count)
{
    // A strip runs along its outer edge (points 0, 1), in along one end
    // (1, 2), back along its inner edge (2, 3, 4) and out along the other
    // end (4, 5). The inner strip's outer edge is the outer strip's inner
    // edge.
    const KXPoint *outer = nullptr, *inner = nullptr;
    // Only exact equality of the three shared points counts, and both strips must list their
    // points in the same order from the outer corner.
    if (SamePoint(second[0], first[3]) && SamePoint(second[1], first[2]) && SamePoint(second[5], first[4])) {
        outer = first;
        inner = second;
    } else if (SamePoint(first[0], second[3]) && SamePoint(first[1], second[2]) && SamePoint(first[5], second[4])) {
        outer = second;
        inner = first;
    } else {
        return false;
    }
    uint16_t n = 0;
    joined[n++] = outer[0];
    joined[n++] = outer[1];
    // The point where the two strips meet at this end is kept only if the outline bends there;
    // with a bend at both ends the outline has all 8 points. The shared corner, outer[3], is left
    // out because it lies inside the pair.
    if (!Collinear(outer[1], outer[2], inner[2]))
        joined[n++] = outer[2];
    joined[n++] = inner[2];
    joined[n++] = inner[3];
    joined[n++] = inner[4];
    if (!Collinear(inner[4], outer[4], outer[5]))
        joined[n++] = outer[4];
    joined[n++] = outer[5];
    *count = n;
    return true;
}

KXPageRecordingContext::KXPageRecordingContext(const KXRectangle &bounds)
    : KXRecordingContext(bounds), m_bounds(bounds)
{
}

KXPageRecordingContext::~KXPageRecordingContext()
{
    // Still set only when a raster group was begun and not ended.
    if (m_raster != nullptr)
        KXGfxContextRelease(m_raster);
}

// A card point p lands at area.left + (p - source.left) * scale, and likewise down the page. With
// a source from 0 to 400 across and an area from 72 to 272 the scale is 0.5, and x = 100 lands at
// 122.
bool KXPageRecordingContext::RenderToPage(KXGfxDocument *document, KXGfxContext *page, const KXPrinterArea &source,
                                          const KXPrinterArea &area)
{
    double source_width = source.right - source.left;
    double source_height = source.bottom - source.top;
    // Nothing to draw counts as success. Written as !(x > 0), the tests also turn away NaN, and
    // they keep the divisions below from dividing by zero.
    if (!(source_width > 0) || !(source_height > 0) || GetRoot() == nullptr)
        return true;
    double scale_x = (area.right - area.left) / source_width;
    double scale_y = (area.bottom - area.top) / source_height;
    m_document = document;
    m_page = page;
    m_failed = false;
    m_skip = 0;
    KXGfxContextSave(page);
    KXGfxContextTranslate(page, float(area.left), float(area.top));
    KXGfxContextScale(page, float(scale_x), float(scale_y));
    KXGfxContextTranslate(page, -float(source.left), -float(source.top));
    {
        // The target lives on the stack of this block, so m_target is valid only while RenderMarks
        // runs and is cleared before the target goes.
        KXPageDrawContext target(page);
        m_target = &target;
        target.Prepare();
        RenderMarks(GetRoot());
        m_target = nullptr;
    }
    KXGfxContextRestore(page);
    // Drawing errors are gathered here from the state of the page; EndRasterGroup may have set
    // m_failed already.
    if (!KXGfxContextIsValid(page))
        m_failed = true;
    m_document = nullptr;
    m_page = nullptr;
    return !m_failed;
}

// Groups of plain ink without effects go onto the page as groups; every
// other mark is drawn directly. Layers with effects or other inks need the
// pixels beneath them and are rasterised, and so are stored metafile
// pictures, which are played into pixels.
bool KXPageRecordingContext::CheckMark(KXRecordedMark *mark)
{
    if (mark->kind == kKXMarkPicture)
        return false;
    if (mark->kind != kKXMarkGroup)
        return true;
    KXRecordedGroup *group = static_cast<KXRecordedGroup *>(mark);
    return group->effects == nullptr && PlainInk(group->ink);
}

// Looks ahead to the next mark in the list. Both must be polygons without outline that share the
// very same solid fill (compared by pointer) and equal clips, since one fill under one clip
// replaces the two.
bool KXPageRecordingContext::RenderJoinedStrips(KXRecordedMark *mark)
{
    KXRecordedMark *next = mark->next;
    if (mark->kind != kKXMarkPolygon || next == nullptr || next->kind != kKXMarkPolygon ||
        mark->stroke != nullptr || next->stroke != nullptr || mark->fill == nullptr || next->fill != mark->fill ||
        mark->fill->style != kKXFillSolid || mark->fill->gradient != nullptr ||
        std::memcmp(&mark->clip, &next->clip, sizeof mark->clip) != 0)
        return false;
    const KXRecordedPolygon *a = static_cast<const KXRecordedPolygon *>(mark);
    const KXRecordedPolygon *b = static_cast<const KXRecordedPolygon *>(next);
    KXPoint points[8];
    uint16_t count = 0;
    if (a->count != 6 || b->count != 6 || !KXPageJoinStrips(a->points, b->points, points, &count))
        return false;
    // The recorded marks stay as they are: a copy of the first takes the joined outline, whose
    // points live on this stack frame and serve only for the calls below.
    KXRecordedPolygon both = *a;
    both.next = nullptr;
    both.points = points;
    both.count = count;
    if (!RenderPolygonWithin(&both)) {
        m_target->SetFunction(3);
        m_target->SetOpacity(255);
        ReplayMark(m_target, &both, nullptr, m_bounds);
    }
    // The second strip is still in the list and will reach RenderMark next, which must pass over
    // it.
    m_skip = 1;
    return true;
}

namespace {

// One side of a rectangle as a half-plane: x or y at least or at most the
// edge.
struct CutSide {
    bool vertical;
    bool keep_above;
    float edge;
    bool Inside(const KXGfxPoint &p) const
    {
        float v = vertical ? p.x : p.y;
        // Points on the edge count as inside, so a polygon that just touches the side keeps them.
        return keep_above ? v >= edge : v <= edge;
    }
    KXGfxPoint Crossing(const KXGfxPoint &a, const KXGfxPoint &b) const
    {
        float from = vertical ? a.x : a.y, to = vertical ? b.x : b.y;
        // Only asked for when one end is inside and the other is not, so from and to differ and
        // the division is sound. From 4 to 16 with the edge at 10, t is 0.5.
        float t = (edge - from) / (to - from);
        if (vertical)
            return {edge, a.y + (b.y - a.y) * t};
        // The edge itself is returned for the cut coordinate, not a computed value, so rounding
        // cannot move the point off the side.
        return {a.x + (b.x - a.x) * t, edge};
    }
};

// The polygon cut by one side into `out`; false when the room is too small.
bool CutBySide(const KXGfxPoint *points, uint32_t count, const CutSide &side, KXGfxPoint *out, uint32_t room,
               uint32_t *cut)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; i++) {
        // Each edge runs from the point before to this one; for i = 0 the point before is the
        // last, which closes the polygon.
        const KXGfxPoint &a = points[(i + count - 1) % count], &b = points[i];
        bool a_in = side.Inside(a), b_in = side.Inside(b);
        // The crossing goes out before b to keep the order round the outline. Cutting (0,0) (20,0)
        // (20,20) (0,20) to x at most 10 gives (0,0) (10,0) (10,20) (0,20).
        if (a_in != b_in) {
            if (n == room)
                return false;
            out[n++] = side.Crossing(a, b);
        }
        if (b_in) {
            if (n == room)
                return false;
            out[n++] = b;
        }
    }
    *cut = n;
    return true;
}

}  // namespace

bool KXPageCutPolygon(const KXGfxPoint *points, uint32_t count, const KXGfxRect &rect, KXGfxPoint *out,
                      uint32_t room, uint32_t *cut)
{
    const CutSide sides[4] = {{true, true, rect.x},
                              {true, false, rect.x + rect.width},
                              {false, true, rect.y},
                              {false, false, rect.y + rect.height}};
    // Each side cuts from one buffer into the other, the last into `out`.
    const uint32_t kRoom = 64;
    KXGfxPoint buffers[2][kRoom];
    const KXGfxPoint *from = points;
    uint32_t n = count;
    for (int i = 0; i < 4; i++) {
        // The steps write to buffer 0, buffer 1, buffer 0 and `out`, so no step writes over the
        // points it is reading.
        KXGfxPoint *to = i == 3 ? out : buffers[i % 2];
        uint32_t to_room = i == 3 ? room : kRoom;
        // The count goes in by value and is replaced only on success. A polygon wholly outside one
        // side becomes 0 points, which the remaining sides pass through unchanged.
        if (!CutBySide(from, n, sides[i], to, to_room, &n))
            return false;
        from = to;
    }
    *cut = n;
    return true;
}

// True means the mark is dealt with, even if nothing of it was visible; false leaves it to the
// caller to draw.
bool KXPageRecordingContext::RenderPolygonWithin(const KXRecordedPolygon *polygon)
{
    const uint32_t kLargest = 16, kRoom = 64;
    if (polygon->stroke != nullptr || polygon->count > kLargest || polygon->count < 3)
        return false;
    KXGfxTransform t = KXGfxContextGetTransform(m_page);
    // Under rotation or shear the clip is no longer an upright rectangle in card coordinates, so
    // cutting to its bounds would keep too much.
    if (t.b != 0 || t.c != 0)
        return false;
    m_target->SetFunction(3);
    m_target->SetOpacity(255);
    if (!PrepareMark(m_target, polygon, m_bounds))
        return true;
    // Where the screen's context fills the polygon: a quarter unit right
    // and down from the pixel corners.
    KXGfxPoint points[kLargest];
    for (uint32_t i = 0; i < polygon->count; i++)
        points[i] = {polygon->points[i].x + 0.25f, polygon->points[i].y + 0.25f};
    KXGfxPoint cut[kRoom];
    uint32_t count = 0;
    if (!KXPageCutPolygon(points, polygon->count, KXGfxContextGetClipBounds(m_page), cut, kRoom, &count)) {
        // Too many points after cutting: the target fills the whole polygon under the clip
        // instead. It gets the unshifted points, since it adds the quarter unit itself.
        m_target->FillPolygon(polygon->points, polygon->count);
        return true;
    }
    // Fewer than three points enclose no area; a polygon wholly outside its clip ends here with 0.
    if (count < 3)
        return true;
    KXGfxContextBeginPath(m_page);
    KXGfxContextAddPolygon(m_page, cut, count);
    KXGfxContextFill(m_page);
    return true;
}

// The order of the tests matters: a strip drawn by RenderPolygonWithin would be filled alone
// before its partner was looked at. Groups come back here through RenderMarks for their own marks.
void KXPageRecordingContext::RenderMark(KXRecordedMark *mark)
{
    if (m_skip > 0) {
        m_skip--;
        return;
    }
    if (RenderJoinedStrips(mark))
        return;
    if (mark->kind == kKXMarkPolygon && RenderPolygonWithin(static_cast<KXRecordedPolygon *>(mark)))
        return;
    if (mark->kind == kKXMarkGroup) {
        KXRecordedGroup *group = static_cast<KXRecordedGroup *>(mark);
        // An opaque group has nothing to fade as a whole, so its marks go straight onto the page.
        if (group->opacity == 255) {
            RenderMarks(group);
            return;
        }
        // The page's group is bounded by the clip in force when it opens:
        // that must be the group's own clip, not the one the mark drawn
        // before it left behind.
        KXRectangle clip = KXRectangleIntersect(group->clip, m_bounds);
        // Leaving before the group is opened keeps each BeginGroup paired with an EndGroup.
        if (KXRectangleIsEmpty(clip))
            return;
        m_target->SetClip(clip);
        KXGfxDocumentBeginGroup(m_document);
        // The clip kept by the target no longer holds once the group opens, nor again once it
        // closes.
        m_target->ForgetClip();
        RenderMarks(group);
        // The opacity goes from 0..255 to 0..1: 128 becomes about 0.502.
        KXGfxDocumentEndGroup(m_document, group->opacity / 255.0);
        m_target->ForgetClip();
        return;
    }
    // Set anew for each mark, as the one before may have left other values.
    m_target->SetFunction(3);
    m_target->SetOpacity(255);
    ReplayMark(m_target, mark, nullptr, m_bounds);
}

// Bounds of 100 by 50 at (10, 20) give 400 by 200 pixels, and the card point (15, 25) lands at
// pixel (20, 20). The raster stays owned by this object: the caller draws into `out`, and
// EndRasterGroup releases it.
bool KXPageRecordingContext::BeginRasterGroup(const KXRectangle &bounds, KXGfxContext **out)
{
    KXGfxContext *raster = nullptr;
    if (!KXGfxContextCreate(uint32_t(bounds.width * kRasterScale), uint32_t(bounds.height * kRasterScale), true,
                            &raster))
        return false;
    KXGfxContextScale(raster, kRasterScale, kRasterScale);
    KXGfxContextTranslate(raster, -float(bounds.x), -float(bounds.y));
    m_raster = raster;
    m_raster_bounds = bounds;
    *out = raster;
    return true;
}

void KXPageRecordingContext::EndRasterGroup()
{
    if (m_raster == nullptr)
        return;
    KXGfxImage *image = nullptr;
    // The image must be copied before the raster is released. A failed copy loses the group and
    // makes RenderToPage return false.
    bool copied = KXGfxContextCopyImage(m_raster, &image);
    KXGfxContextRelease(m_raster);
    m_raster = nullptr;
    if (!copied) {
        m_failed = true;
        return;
    }
    const KXRectangle &b = m_raster_bounds;
    // Forgetting first makes SetClip reach the page even if the same clip was set last.
    m_target->ForgetClip();
    m_target->SetClip(b);
    KXGfxContextSetBlendMode(m_page, kKXGfxBlendModeSourceOver);
    KXGfxContextSetOpacity(m_page, 1.0f);
    // The image is laid over the group's bounds in card units, which brings its four pixels per
    // unit back to card size.
    if (!KXGfxContextDrawImage(m_page, image, {float(b.x), float(b.y), float(b.width), float(b.height)}, 2))
        m_failed = true;
    KXGfxImageRelease(image);
}

// ---- the device ----------------------------------------------------------------------------

KXPageDevice::KXPageDevice(KXGfxDocument *document, double paper_width, double paper_height, double paper_scale)
    : m_document(document), m_paper_width(paper_width), m_paper_height(paper_height),
      m_paper_scale(paper_scale > 0 && std::isfinite(paper_scale) ? paper_scale : 1.0)
{
}

KXPageDevice::~KXPageDevice()
{
    if (m_document != nullptr)
        KXGfxDocumentAbort(m_document);
}

const char *KXPageDevice::GetError()
{
    // The text is set at most once, by the first failure, so the pointer stays good as long as the
    // device does.
    return m_error.empty() ? nullptr : m_error.c_str();
}

uint32_t KXPageDevice::Failed(const char *error)
{
    // The first error is kept, being the nearest to the cause; later ones change nothing.
    if (m_error.empty())
        m_error = error;
    return kKXPrinterDeviceFailed;
}

// Called by everything that needs a page, so pages begin on demand and none is left open after the
// last Show.
bool KXPageDevice::EnsurePage()
{
    if (m_page != nullptr)
        return true;
    if (!KXGfxDocumentBeginPage(m_document, m_paper_width, m_paper_height, &m_page)) {
        m_page = nullptr;
        Failed("unable to begin page");
        return false;
    }
    // Everything is laid out on the paper as it is printed: the paper's
    // size divided by the paper scale.
    KXGfxContextScale(m_page, float(m_paper_scale), float(m_paper_scale));
    m_pages++;
    return true;
}

// May be called again: with the document gone it only reports the cancellation once more.
uint32_t KXPageDevice::Cancel()
{
    if (m_document != nullptr) {
        KXGfxDocumentAbort(m_document);
        m_document = nullptr;
        m_page = nullptr;
    }
    m_cancelled = true;
    return kKXPrinterDeviceCancelled;
}

uint32_t KXPageDevice::Show()
{
    if (m_document == nullptr)
        return kKXPrinterDeviceDone;
    // Showing with nothing drawn still begins a page, so an empty page comes out as a blank one.
    if (!EnsurePage())
        return kKXPrinterDeviceFailed;
    // Cleared before the page is ended, so that after a failure too the next drawing begins a new
    // page.
    m_page = nullptr;
    if (!KXGfxDocumentEndPage(m_document))
        return Failed("Unable to end page");
    return kKXPrinterDeviceDone;
}

uint32_t KXPageDevice::Begin(const KXPrinterArea &source, const KXPrinterArea &page, KXRecordingContext **context)
{
    *context = nullptr;
    // Success with a null context: the caller must be ready for it once the document is finished
    // or cancelled.
    if (m_document == nullptr)
        return kKXPrinterDeviceDone;
    if (!EnsurePage())
        return kKXPrinterDeviceFailed;
    // Rounded outwards to whole units so that no part of the source is lost: 10.5 to 20.2 becomes
    // 10 with a width of 11, reaching 21.
    double left = std::floor(source.left), top = std::floor(source.top);
    KXRectangle bounds = KXRectangleClamped(int64_t(left), int64_t(top), int64_t(std::ceil(source.right) - left),
                                            int64_t(std::ceil(source.bottom) - top));
    KXPageRecordingContext *made = new (std::nothrow) KXPageRecordingContext(bounds);
    if (made == nullptr)
        return Failed("out of memory");
    // Kept for End, so only one recording can be under way: a second Begin would replace the
    // rectangles of the first.
    m_source = source;
    m_area = page;
    *context = made;
    return kKXPrinterDeviceDone;
}

// Takes back a context made by Begin, as the cast requires, and deletes it whether or not it was
// drawn. If the page was shown or the document cancelled in between, the marks are dropped without
// an error.
uint32_t KXPageDevice::End(KXRecordingContext *context)
{
    KXPageRecordingContext *recorded = static_cast<KXPageRecordingContext *>(context);
    bool drawn = true;
    if (m_document != nullptr && m_page != nullptr && recorded != nullptr)
        drawn = recorded->RenderToPage(m_document, m_page, m_source, m_area);
    delete recorded;
    return drawn ? kKXPrinterDeviceDone : Failed("unable to draw card");
}

uint32_t KXPageDevice::Anchor(const char *name, double x, double y)
{
    if (m_document == nullptr)
        return kKXPrinterDeviceDone;
    if (!EnsurePage())
        return kKXPrinterDeviceFailed;
    // The position goes to the document, not through the scaled page context, so the paper scale
    // is applied by hand: at 0.5, x = 200 becomes 100. Link and Bookmark do the same.
    double s = m_paper_scale;
    return KXGfxDocumentAnchor(m_document, name, x * s, y * s) ? kKXPrinterDeviceDone
                                                                : Failed("unable to place anchor");
}

uint32_t KXPageDevice::Link(const char *target, const KXPrinterArea &area, uint32_t kind)
{
    if (m_document == nullptr)
        return kKXPrinterDeviceDone;
    if (!EnsurePage())
        return kKXPrinterDeviceFailed;
    double s = m_paper_scale;
    return KXGfxDocumentLink(m_document, target, area.left * s, area.top * s, area.right * s, area.bottom * s,
                             kind == 1)
               ? kKXPrinterDeviceDone
               : Failed("unable to place link");
}

uint32_t KXPageDevice::Bookmark(const char *title, double x, double y, uint32_t level, bool closed)
{
    if (m_document == nullptr)
        return kKXPrinterDeviceDone;
    if (!EnsurePage())
        return kKXPrinterDeviceFailed;
    double s = m_paper_scale;
    return KXGfxDocumentBookmark(m_document, title, x * s, y * s, level, closed) ? kKXPrinterDeviceDone
                                                                                 : Failed("unable to add bookmark");
}

uint32_t KXPageDevice::EndDocument()
{
    // Tested before the document, because Cancel clears that too and the result would otherwise be
    // success.
    if (m_cancelled)
        return kKXPrinterDeviceCancelled;
    if (m_document == nullptr)
        return kKXPrinterDeviceDone;
    KXGfxDocument *document = m_document;
    // Given up before finishing, so that the destructor does not abort a document already handed
    // to KXGfxDocumentFinish, even when that fails.
    m_document = nullptr;
    m_page = nullptr;
    if (!KXGfxDocumentFinish(document))
        return Failed("unable to finish document");
    return kKXPrinterDeviceDone;
}

// Takes over the document either way: the device owns it from here on, or it is aborted. On
// failure there is no device to ask for an error text.
uint32_t KXPageDeviceCreateFor(const KXPrinter &printer, KXGfxDocument *document, KXPrinterDevice **device)
{
    uint32_t orientation = printer.GetOrientation();
    bool landscape = orientation == kKXPrinterLandscape || orientation == kKXPrinterReverseLandscape;
    // The printer gives the size of the upright paper: 612 by 792 becomes a page 792 wide and 612
    // high in landscape.
    double width = landscape ? printer.GetPaperHeight() : printer.GetPaperWidth();
    double height = landscape ? printer.GetPaperWidth() : printer.GetPaperHeight();
    KXPageDevice *made = new (std::nothrow) KXPageDevice(document, width, height, printer.GetPaperScale());
    if (made == nullptr) {
        KXGfxDocumentAbort(document);
        *device = nullptr;
        return kKXPrinterDeviceFailed;
    }
    *device = made;
    return kKXPrinterDeviceDone;
}
