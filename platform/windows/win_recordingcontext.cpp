/*
 * Records drawing calls as a tree of marks that can be rendered later on another target. A drawing
 * method takes a mark from an arena, stamps it with the current clip, attaches the style records
 * it needs and appends it to the innermost open group; layers become nested groups. A style record
 * is frozen once a mark uses it, so a later state change starts a new one. RenderMarks walks a
 * group, passes a mark to RenderMark if CheckMark accepts it, and otherwise replays the root's
 * marks into a raster through ReplayMark. Marks and records live in the arena and die with the
 * context.
 */
#include "platform/windows/win_recordingcontext.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"
#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/draw/drw_pattern.h"
#include "graphics/draw/drw_vectorpath.h"
#include "graphics/library/gfx_contextpaint.h"
#include "platform/windows/win_display.h"
#include "text/txt_font.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// Fallbacks for when there is no display. The 16-bit channels repeat the 8-bit value in both
// bytes, so grey 0x80 becomes 0x80 * 257 = 0x8080.
const KXColor kBlack = {0xFF000000u, 0, 0, 0};
const KXColor kWhite = {0xFFFFFFFFu, 0xFFFF, 0xFFFF, 0xFFFF};
const KXColor kGray = {0xFF808080u, 0x8080, 0x8080, 0x8080};
const KXColor kBackground = {0xFFC0C0C0u, 0xC0C0, 0xC0C0, 0xC0C0};

const size_t kBlockGranule = 4096;

// The result is a reference into the display or to a constant above, so callers get no copy of
// their own.
const KXColor &DisplayBlack() { return KXdisplay != nullptr ? KXdisplay->GetBlack() : kBlack; }
const KXColor &DisplayWhite() { return KXdisplay != nullptr ? KXdisplay->GetWhite() : kWhite; }

// Only the three channels count. Two colours that differ in their first member alone are equal
// here, which lets SetForeground and SetBackground keep the current record.
bool SameRGB(const KXColor &a, const KXColor &b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

} // namespace

// ---- construction and the arena ------------------------------------------------------

KXRecordingContext::KXRecordingContext(const KXRectangle &bounds) : m_clip(bounds)
{
    // The root must be a real group. Without the force, full opacity and a plain ink would make
    // BeginLayer return without pushing one, and marks would have nowhere to go.
    BeginLayer(true);
    if (!m_levels.empty())
        m_root = m_levels.back().group;
}

KXRecordingContext::~KXRecordingContext()
{
    // The current record is the newest, and the older links lead from it to every fill record made
    // before, whether a mark used it or not.
    for (KXRecordedFill *fill = m_fill; fill != nullptr; fill = fill->older)
        KXPatternRelease(fill->pattern);
    for (KXRecordedFill *fill = m_background; fill != nullptr; fill = fill->older)
        KXPatternRelease(fill->pattern);
    for (KXRecordedImage *image = m_images; image != nullptr; image = image->next_image)
        KXGfxImageRelease(image->description.image);
    // A font is listed once for each text mark that retained it, so the same font can appear
    // several times and gets one release for each.
    for (KXFont *font : m_fonts)
        KXFontRelease(font);
    // The blocks go last: the fill and image lists walked above are themselves stored in them.
    for (uint8_t *block : m_blocks)
        KXMemoryDeallocate(block);
}

// Bump allocator: memory is handed out from the front of the newest block and is not freed singly.
// The result is zeroed and a multiple of 8 bytes long, so 13 bytes take (13 + 7) & ~7 = 16.
// Returns null when no block can be had, and the arena then stays as it was.
void *KXRecordingContext::Allocate(size_t size)
{
    size = (size + 7) & ~size_t(7);
    if (size > m_block_free) {
        // A request larger than the granule gets a block of several granules: 5000 bytes need
        // (5000 + 4095) / 4096 = 2 granules, or 8192 bytes, with 3192 left over for later calls.
        // What remained of the former block is given up.
        size_t block_size = (size + kBlockGranule - 1) / kBlockGranule * kBlockGranule;
        void *fresh;
        if (!KXMemoryAllocate(block_size, &fresh))
            return nullptr;
        uint8_t *block = static_cast<uint8_t *>(fresh);
        // The block must be listed before it is used, since the destructor frees only listed
        // blocks. If the list cannot grow, the block is returned at once.
        if (!KXMemoryTry([&] { m_blocks.push_back(block); })) {
            KXMemoryDeallocate(block);
            return nullptr;
        }
        m_block_next = block;
        m_block_free = block_size;
    }
    void *memory = m_block_next;
    // Callers rely on the zeros: style records set just the members whose default is not zero.
    std::memset(memory, 0, size);
    m_block_next += size;
    m_block_free -= size;
    return memory;
}

void *KXRecordingContext::CopyBytes(const void *bytes, size_t size)
{
    // Even an empty copy gets an address, so a null result means failure and nothing else.
    // RecordPath depends on this for a path without points.
    void *copy = Allocate(size == 0 ? 1 : size);
    if (copy != nullptr && size != 0)
        std::memcpy(copy, bytes, size);
    return copy;
}

// Creates a mark that belongs to no group yet. The clip is taken now, so a caller that wants a
// narrower clip on the mark must set m_clip before this call. A mark that is dropped after a later
// failure just stays in the arena, unlinked and undrawn.
template <typename T> T *KXRecordingContext::NewMark(uint32_t kind)
{
    // The destructor frees blocks without running mark destructors, so a member that owns
    // something would leak. References to fonts, images and patterns are therefore tracked in
    // separate lists.
    static_assert(std::is_trivially_destructible<T>::value, "marks are freed with the arena");
    void *memory = Allocate(sizeof(T));
    if (memory == nullptr)
        return nullptr;
    T *mark = new (memory) T();
    mark->kind = kind;
    mark->clip = m_clip;
    return mark;
}

void KXRecordingContext::Append(KXRecordedMark *mark)
{
    assert(!m_levels.empty());
    Append(m_levels.back().group, mark);
}

// Adds at the tail, which keeps the children in drawing order: a later mark lies on top of an
// earlier one. A mark may hang in one group only, because the links are stored in the mark itself.
void KXRecordingContext::Append(KXRecordedGroup *group, KXRecordedMark *mark)
{
    mark->previous = group->last;
    mark->next = nullptr;
    if (group->last != nullptr)
        group->last->next = mark;
    else
        group->first = mark;
    group->last = mark;
}

// ---- style records --------------------------------------------------------------------

KXRecordedStroke *KXRecordingContext::WritableStroke()
{
    if (m_stroke == nullptr || m_stroke_in_use) {
        KXRecordedStroke *stroke = static_cast<KXRecordedStroke *>(Allocate(sizeof(KXRecordedStroke)));
        if (stroke == nullptr)
            return nullptr;
        // These defaults are not zero and so must be set by hand. Cap 1 and join 2 match what
        // GetLineAttributes reports while there is no record.
        stroke->cap = 1;
        stroke->join = 2;
        stroke->miter_limit = 10.0;
        m_stroke = stroke;
        m_stroke_in_use = false;
    }
    return m_stroke;
}

// Style, pattern, origin and gradient stay zero from the arena. The older link keeps the replaced
// record within reach of the destructor, which has to release its pattern.
KXRecordedFill *KXRecordingContext::NewFillRecord(const KXColor &color, KXRecordedFill *older)
{
    KXRecordedFill *fill = static_cast<KXRecordedFill *>(Allocate(sizeof(KXRecordedFill)));
    if (fill == nullptr)
        return nullptr;
    fill->color = color;
    fill->older = older;
    return fill;
}

// Works like WritableStroke. For example, red is set and a rectangle filled, which freezes the
// record; setting blue then makes a second record, and the rectangle stays red. On failure m_fill
// is left alone and the caller's change is lost.
KXRecordedFill *KXRecordingContext::WritableFill()
{
    if (m_fill == nullptr || m_fill_in_use) {
        KXRecordedFill *fill = NewFillRecord(DisplayBlack(), m_fill);
        if (fill == nullptr)
            return nullptr;
        m_fill = fill;
        m_fill_in_use = false;
    }
    return m_fill;
}

KXRecordedFill *KXRecordingContext::WritableBackground()
{
    if (m_background == nullptr || m_background_in_use) {
        KXRecordedFill *fill = NewFillRecord(DisplayWhite(), m_background);
        if (fill == nullptr)
            return nullptr;
        m_background = fill;
        m_background_in_use = false;
    }
    return m_background;
}

// Shares the current record with the mark and freezes it. If no colour or style was ever set, a
// black record is made first. On false the caller must drop the mark without appending it.
bool KXRecordingContext::AttachFill(KXRecordedMark *mark)
{
    if (m_fill == nullptr && WritableFill() == nullptr)
        return false;
    mark->fill = m_fill;
    m_fill_in_use = true;
    return true;
}

bool KXRecordingContext::AttachStroke(KXRecordedMark *mark)
{
    if (m_stroke == nullptr && WritableStroke() == nullptr)
        return false;
    // A stroked mark needs the fill record too, since that is where the colour of its outline is
    // kept.
    if (!AttachFill(mark))
        return false;
    // The stroke pointer also marks the drawing as an outline: replay tells DrawLines from
    // FillPolygon, or DrawRect from FillRect, by whether it is null.
    mark->stroke = m_stroke;
    m_stroke_in_use = true;
    return true;
}

// ---- layers ---------------------------------------------------------------------------

void KXRecordingContext::PushGroup()
{
    // The parent is read before the push, because afterwards the back of the list is the new
    // group.
    KXRecordedGroup *parent = m_levels.empty() ? nullptr : m_levels.back().group;
    KXRecordedGroup *group = NewMark<KXRecordedGroup>(kKXMarkGroup);
    bool made = group != nullptr;
    if (made) {
        // Opacity and ink are stored on the group as they are now and apply to the layer as a
        // whole. The group's clip, stamped by NewMark, is what ClearClip goes back to.
        group->opacity = m_opacity;
        group->ink = m_ink;
        if (!KXMemoryTry([&] { m_levels.push_back({0, group}); })) {
            made = false;
        }
    }
    if (!made) {
        // The layer still balances: EndLayer takes the count back.
        if (!m_levels.empty())
            m_levels.back().nested++;
        return;
    }
    // The root group hangs under nothing.
    if (parent != nullptr)
        Append(parent, group);
}

// Opens a real group only if the layer would change the result, or if forced. With opacity 255,
// ink 3 or 29 and no effects on the enclosing group, it just raises that level's nested count.
// With opacity 128 a group is pushed. Either way the caller owes one EndLayer.
void KXRecordingContext::BeginLayer(bool force)
{
    bool plain_ink = m_ink == 3 || m_ink == 29;
    bool group_has_effects = !m_levels.empty() && m_levels.back().group->effects != nullptr;
    if (!force && m_opacity == 255 && plain_ink && !group_has_effects) {
        if (!m_levels.empty())
            m_levels.back().nested++;
        return;
    }
    PushGroup();
}

// Returns false, with no layer opened, when the effects leave nothing visible within the clip; the
// caller must then not call EndLayer. After true it must, even if the group could not be made, as
// the layer was then counted as nested.
bool KXRecordingContext::BeginLayerWithEffects(const KXBitmapEffects &effects, const KXRectangle &rect)
{
    KXRectangle layer = KXBitmapEffectsComputeLayerRect(&effects, rect, m_clip);
    if (KXRectangleIsEmpty(layer))
        return false;
    size_t depth = m_levels.size();
    BeginLayer(true);
    // A deeper level proves that a group was pushed. Without this test a failed push would put the
    // effects on the enclosing group.
    if (m_levels.size() > depth) {
        KXRecordedGroup *group = m_levels.back().group;
        group->effects = static_cast<KXBitmapEffects *>(CopyBytes(&effects, sizeof effects));
        group->layer_rect = layer;
        // Narrowed after the group was made, so the group keeps the outer clip and only its
        // contents take the layer's. EndLayer does not put the clip back.
        m_clip = layer;
    }
    return true;
}

void KXRecordingContext::EndLayer()
{
    // The root level stays open for the context's whole life.
    if (m_levels.empty())
        return;
    // Layers without a group are closed first. If a group was pushed and then two plain layers
    // begun, nested is 2: two calls count it down to 0 and the third pops the group.
    if (m_levels.back().nested > 0)
        m_levels.back().nested--;
    else if (m_levels.size() > 1)
        m_levels.pop_back();
}

// ---- state -----------------------------------------------------------------------------

uint32_t KXRecordingContext::GetType() { return kKXDrawContextRecording; }
bool KXRecordingContext::ChangeOpaque(bool) { return false; }
void KXRecordingContext::Prepare() {}
// Origins are ignored, so marks hold the coordinates exactly as the caller passed them.
void KXRecordingContext::SetOrigin(int16_t, int16_t) {}
void KXRecordingContext::ClearOrigin() {}
// Not recorded: on replay the quality is chosen from the fill, 1 with a gradient and 0 without.
void KXRecordingContext::SetQuality(uint8_t) {}
void KXRecordingContext::Reserved46(const uint32_t[21]) {}
void KXRecordingContext::ApplyWindowShape(const void *, uint32_t, uint32_t) {}
// The clip is kept as one rectangle, so there is no region to return and one that is set has no
// effect.
KXGfxRegion *KXRecordingContext::GetClipRegion() { return nullptr; }
void KXRecordingContext::SetClipRegion(KXGfxRegion *) {}
uint32_t KXRecordingContext::GetDepth() { return 32; }
const KXColor &KXRecordingContext::GetBlack() { return DisplayBlack(); }
const KXColor &KXRecordingContext::GetWhite() { return DisplayWhite(); }
const KXColor &KXRecordingContext::GetGray() { return KXdisplay != nullptr ? KXdisplay->GetGrey() : kGray; }

const KXColor &KXRecordingContext::GetBackgroundColor()
{
    return KXdisplay != nullptr ? KXdisplay->GetBackground() : kBackground;
}

// Only the clip is saved. Ink, opacity, fill and stroke keep their latest values across Restore.
void KXRecordingContext::Save()
{
    KXMemoryTry([&] { m_clips.push_back(m_clip); });
}

void KXRecordingContext::Restore()
{
    if (m_clips.empty())
        return;
    m_clip = m_clips.back();
    m_clips.pop_back();
}

// Can only narrow the clip, while SetClip replaces it and may widen it again.
void KXRecordingContext::ClipToRect(const KXRectangle &rect) { m_clip = KXRectangleIntersect(m_clip, rect); }
void KXRecordingContext::SetClip(const KXRectangle &rect) { m_clip = rect; }
KXRectangle KXRecordingContext::GetClip() { return m_clip; }

void KXRecordingContext::ClearClip()
{
    // Back to the clip that was current when the innermost group began; at the root that is the
    // bounds given to the constructor.
    if (!m_levels.empty())
        m_clip = m_levels.back().group->clip;
}

// Drawing marks store neither ink nor opacity. Both are read when a group is pushed, and by
// DrawImage to decide whether it needs one, so a change does not touch marks already recorded.
void KXRecordingContext::SetFunction(uint8_t ink) { m_ink = ink; }
uint8_t KXRecordingContext::GetFunction() { return m_ink; }
void KXRecordingContext::SetOpacity(uint8_t opacity) { m_opacity = opacity; }
uint8_t KXRecordingContext::GetOpacity() { return m_opacity; }

void KXRecordingContext::SetForeground(const KXColor &color)
{
    // Skipping an unchanged colour lets a run of marks share one record. Without this test,
    // setting the same colour before each rectangle would allocate a record every time.
    if (m_fill != nullptr && SameRGB(m_fill->color, color))
        return;
    KXRecordedFill *fill = WritableFill();
    if (fill != nullptr)
        fill->color = color;
}

void KXRecordingContext::SetBackground(const KXColor &color)
{
    if (m_background != nullptr && SameRGB(m_background->color, color))
        return;
    KXRecordedFill *fill = WritableBackground();
    if (fill != nullptr)
        fill->color = color;
}

void KXRecordingContext::SetFillStyle(uint16_t style, KXPattern *pattern, int16_t x, int16_t y)
{
    // Tiling needs a tile. The request becomes a plain solid fill, and the origin is cleared so
    // that the comparison below does not see a difference that has no meaning.
    if (style == kKXFillTiled && pattern == nullptr) {
        style = kKXFillSolid;
        x = y = 0;
    }
    if (m_fill != nullptr && m_fill->style == style && m_fill->pattern == pattern && m_fill->origin_x == x &&
        m_fill->origin_y == y)
        return;
    KXRecordedFill *fill = WritableFill();
    if (fill == nullptr)
        return;
    // Retain comes before release because both may be the same pattern, as when only the origin
    // moves. Releasing first could drop its last reference.
    KXPatternRetain(pattern);
    KXPatternRelease(fill->pattern);
    fill->style = style;
    fill->pattern = pattern;
    fill->origin_x = x;
    fill->origin_y = y;
}

void KXRecordingContext::GetFillStyle(uint16_t *style, KXPattern **pattern, int16_t *x, int16_t *y)
{
    *style = m_fill != nullptr ? m_fill->style : 0;
    *pattern = m_fill != nullptr ? m_fill->pattern : nullptr;
    *x = m_fill != nullptr ? m_fill->origin_x : 0;
    *y = m_fill != nullptr ? m_fill->origin_y : 0;
}

void KXRecordingContext::SetGradientFill(const KXGradientFill *gradient)
{
    // With no record yet, a null gradient is already the state in force, so nothing is allocated
    // for it.
    if (m_fill != nullptr ? m_fill->gradient == gradient : gradient == nullptr)
        return;
    KXRecordedFill *fill = WritableFill();
    // Only the pointer is kept. The gradient must stay alive and unchanged until the marks that
    // use it have been replayed.
    if (fill != nullptr)
        fill->gradient = gradient;
}

void KXRecordingContext::SetLineAttributes(uint16_t width, uint16_t style, uint16_t cap, uint16_t join)
{
    if (m_stroke != nullptr && m_stroke->width == width && m_stroke->style == style && m_stroke->cap == cap &&
        m_stroke->join == join)
        return;
    KXRecordedStroke *stroke = WritableStroke();
    if (stroke == nullptr)
        return;
    stroke->width = width;
    stroke->style = style;
    stroke->cap = cap;
    stroke->join = join;
}

void KXRecordingContext::GetLineAttributes(uint16_t *width, uint16_t *style, uint16_t *cap, uint16_t *join)
{
    *width = m_stroke != nullptr ? m_stroke->width : 0;
    *style = m_stroke != nullptr ? m_stroke->style : 0;
    *cap = m_stroke != nullptr ? m_stroke->cap : 1;
    *join = m_stroke != nullptr ? m_stroke->join : 2;
}

void KXRecordingContext::SetMiterLimit(double limit)
{
    if (m_stroke != nullptr && m_stroke->miter_limit == limit)
        return;
    KXRecordedStroke *stroke = WritableStroke();
    if (stroke != nullptr)
        stroke->miter_limit = limit;
}

double KXRecordingContext::GetMiterLimit() { return m_stroke != nullptr ? m_stroke->miter_limit : 0; }

void KXRecordingContext::SetDashes(uint16_t offset, const uint8_t *lengths, uint16_t count)
{
    KXRecordedStroke *stroke = WritableStroke();
    if (stroke == nullptr)
        return;
    // The lengths are copied, so the caller may reuse its array. Without any lengths, or if the
    // copy fails, the count becomes 0 and the line is recorded without dashes.
    uint8_t *copy = count != 0 && lengths != nullptr ? static_cast<uint8_t *>(CopyBytes(lengths, count)) : nullptr;
    stroke->dash_offset = offset;
    stroke->dash_count = copy != nullptr ? count : 0;
    stroke->dashes = copy;
}

// ---- drawing ---------------------------------------------------------------------------

void KXRecordingContext::DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    KXRecordedLine *mark = NewMark<KXRecordedLine>(kKXMarkLine);
    // The drawing methods share this pattern: the mark is appended last, once all it needs is in
    // place, so a failure on the way leaves the group unchanged.
    if (mark == nullptr || !AttachStroke(mark))
        return;
    mark->x1 = x1;
    mark->y1 = y1;
    mark->x2 = x2;
    mark->y2 = y2;
    Append(mark);
}

void KXRecordingContext::DrawSegments(const int16_t *segments, uint16_t count)
{
    // A segment is four numbers, x1, y1, x2, y2, so segment 2 starts at index 8. Each one becomes
    // a line mark of its own.
    for (uint32_t i = 0; i < count; i++)
        DrawLine(segments[4 * i], segments[4 * i + 1], segments[4 * i + 2], segments[4 * i + 3]);
}

void KXRecordingContext::DrawLines(const KXPoint *points, uint16_t count, bool closed)
{
    if (count == 0)
        return;
    KXRecordedPolygon *mark = NewMark<KXRecordedPolygon>(kKXMarkPolygon);
    if (mark == nullptr)
        return;
    // The points are copied because the caller's array need not outlive the call.
    mark->points = static_cast<KXPoint *>(CopyBytes(points, sizeof(KXPoint) * count));
    if (mark->points == nullptr || !AttachStroke(mark))
        return;
    mark->count = count;
    mark->closed = closed;
    Append(mark);
}

void KXRecordingContext::FillPolygon(const KXPoint *points, uint16_t count)
{
    if (count == 0)
        return;
    KXRecordedPolygon *mark = NewMark<KXRecordedPolygon>(kKXMarkPolygon);
    if (mark == nullptr)
        return;
    mark->points = static_cast<KXPoint *>(CopyBytes(points, sizeof(KXPoint) * count));
    // Attaching only the fill leaves the stroke null, and that is what makes replay fill this
    // polygon.
    if (mark->points == nullptr || !AttachFill(mark))
        return;
    mark->count = count;
    mark->closed = true;
    Append(mark);
}

void KXRecordingContext::DrawText(float x, int16_t y, const char *text, uint16_t length, KXFont *font,
                                  bool fill_background, bool unicode)
{
    if (length == 0 || text == nullptr)
        return;
    KXRecordedText *mark = NewMark<KXRecordedText>(kKXMarkText);
    if (mark == nullptr)
        return;
    // Copied without a terminator, so the text is valid only together with its length.
    mark->text = static_cast<char *>(CopyBytes(text, length));
    if (mark->text == nullptr || !AttachFill(mark))
        return;
    // A background is recorded only if a colour has been set for it. The record is then frozen,
    // just as a fill is.
    if (fill_background && m_background != nullptr) {
        mark->background = m_background;
        m_background_in_use = true;
    }
    // Fonts of a field's layout live no longer than its drawing: the mark
    // holds its own reference until the context goes.
    if (!KXMemoryTry([&] { m_fonts.push_back(font); })) {
        return;
    }
    // Retained only after the list has room for it, so that each reference taken is one the
    // destructor will release.
    KXFontRetain(font);
    mark->font = font;
    // The run keeps its fractional start: justified and centred lines are
    // placed between whole units.
    mark->x = x;
    mark->y = y;
    mark->length = length;
    mark->unicode = unicode;
    Append(mark);
}

// Shared by the rectangle, round rectangle and arc methods. The mark is returned without being
// appended, so the caller can add the radius or angles first. Null means that memory ran out and
// nothing is to be drawn.
KXRecordedShape *KXRecordingContext::RecordShape(uint32_t kind, const KXRectangle &rect, bool stroked, bool inside)
{
    KXRecordedShape *mark = NewMark<KXRecordedShape>(kind);
    if (mark == nullptr || !(stroked ? AttachStroke(mark) : AttachFill(mark)))
        return nullptr;
    mark->rect = rect;
    // The width is copied as a number, so a fill can read the stroke record without freezing it.
    // Replay only asks whether it is nonzero.
    mark->inset = inside && m_stroke != nullptr ? m_stroke->width : 0;
    return mark;
}

void KXRecordingContext::DrawRect(const KXRectangle &rect, bool inside)
{
    if (KXRecordedShape *mark = RecordShape(kKXMarkRectangle, rect, true, inside))
        Append(mark);
}

void KXRecordingContext::FillRect(const KXRectangle &rect, bool inside)
{
    if (KXRecordedShape *mark = RecordShape(kKXMarkRectangle, rect, false, inside))
        Append(mark);
}

void KXRecordingContext::FillRects(const KXRectangle *rects, uint16_t count)
{
    for (uint32_t i = 0; i < count; i++)
        FillRect(rects[i], false);
}

void KXRecordingContext::DrawRoundRect(const KXRectangle &rect, uint16_t corner, bool inside)
{
    if (KXRecordedShape *mark = RecordShape(kKXMarkRoundRectangle, rect, true, inside)) {
        mark->radius = corner;
        Append(mark);
    }
}

void KXRecordingContext::FillRoundRect(const KXRectangle &rect, uint16_t corner, bool inside)
{
    if (KXRecordedShape *mark = RecordShape(kKXMarkRoundRectangle, rect, false, inside)) {
        mark->radius = corner;
        Append(mark);
    }
}

void KXRecordingContext::DrawArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside)
{
    if (KXRecordedShape *mark = RecordShape(kKXMarkArc, rect, true, inside)) {
        mark->start = start;
        mark->sweep = sweep;
        Append(mark);
    }
}

void KXRecordingContext::DrawSegment(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside)
{
    if (KXRecordedShape *mark = RecordShape(kKXMarkArc, rect, true, inside)) {
        mark->start = start;
        mark->sweep = sweep;
        // Tells a stroked segment from a stroked arc, as both have the same kind. For fills replay
        // does not look at it.
        mark->flags = 1;
        Append(mark);
    }
}

void KXRecordingContext::FillArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside)
{
    if (KXRecordedShape *mark = RecordShape(kKXMarkArc, rect, false, inside)) {
        mark->start = start;
        mark->sweep = sweep;
        mark->flags = 1;
        Append(mark);
    }
}

void KXRecordingContext::RecordPath(const KXVectorPath *path, bool stroked, bool even_odd)
{
    if (path == nullptr)
        return;
    uint32_t commands = 0, points = 0;
    KXVectorPathGetSize(path, &commands, &points);
    KXRecordedPath *mark = NewMark<KXRecordedPath>(kKXMarkPath);
    if (mark == nullptr)
        return;
    mark->commands = static_cast<uint8_t *>(CopyBytes(path->commands, commands));
    // A point is two 32-bit numbers, so 3 points take 3 * 2 * 4 = 24 bytes.
    mark->points = static_cast<int32_t *>(CopyBytes(path->points, size_t(points) * 2 * sizeof(int32_t)));
    if (mark->commands == nullptr || mark->points == nullptr || !(stroked ? AttachStroke(mark) : AttachFill(mark)))
        return;
    mark->command_count = commands;
    mark->point_count = points;
    mark->even_odd = even_odd;
    Append(mark);
}

void KXRecordingContext::DrawPath(const KXVectorPath *path) { RecordPath(path, true, false); }
void KXRecordingContext::FillPath(const KXVectorPath *path, bool even_odd) { RecordPath(path, false, even_odd); }

void KXRecordingContext::DrawPicture(const void *data, uint32_t length, bool copy, const KXRectangle &placement,
                                     const KXRectangle &bounds)
{
    KXRecordedPicture *mark = NewMark<KXRecordedPicture>(kKXMarkPicture);
    if (mark == nullptr)
        return;
    // Without a copy the mark borrows the caller's data, which must then last as long as the
    // recording is used.
    mark->data = copy ? CopyBytes(data, length) : data;
    // Null data is accepted only for an empty picture; with a length it means a failed copy or no
    // data at all.
    if (mark->data == nullptr && length != 0)
        return;
    mark->length = length;
    mark->placement = placement;
    mark->bounds = bounds;
    Append(mark);
}

void KXRecordingContext::DrawImage(const KXImageDescription &description, int16_t sx, int16_t sy, uint16_t width,
                                   uint16_t height, int16_t dx, int16_t dy)
{
    if (description.image == nullptr)
        return;
    // An image mark has no place for opacity or ink, so anything but an opaque image at full
    // opacity with ink 3 is wrapped in a group that carries them.
    bool layered = !KXGfxImageIsOpaque(description.image) || m_ink != 3 || m_opacity < 255;
    KXRectangle saved = m_clip;
    if (layered)
        BeginLayer(true);
    // The clip narrows to the destination when a part of the image is
    // drawn, as the screen clips it; a whole image (scaled, nine-part or
    // transformed) draws all of its own extent.
    if (sx != 0 || sy != 0)
        m_clip = KXRectangleIntersect(m_clip, KXRectangleMake(dx, dy, width, height));
    KXRecordedImage *mark = NewMark<KXRecordedImage>(kKXMarkImage);
    if (mark != nullptr) {
        mark->description = description;
        mark->description.image = KXGfxImageRetain(description.image);
        mark->sx = sx;
        mark->sy = sy;
        mark->width = width;
        mark->height = height;
        mark->dx = dx;
        mark->dy = dy;
        // This second chain runs through the images of all groups, so the destructor can release
        // them without walking the tree.
        mark->next_image = m_images;
        m_images = mark;
        Append(mark);
    }
    // Undone also when no mark could be made, otherwise the narrowed clip would apply to later
    // drawing.
    m_clip = saved;
    if (layered)
        EndLayer();
}

void KXRecordingContext::MarkNamedPoint(const char *name, KXPoint point)
{
    if (name == nullptr)
        return;
    KXRecordedNamedArea *mark = NewMark<KXRecordedNamedArea>(kKXMarkNamedArea);
    if (mark == nullptr)
        return;
    // The extra byte is the terminator: a name of 4 characters takes 5 bytes.
    mark->name = static_cast<char *>(CopyBytes(name, std::strlen(name) + 1));
    if (mark->name == nullptr)
        return;
    mark->rect = KXRectangleMake(point.x, point.y, 0, 0);
    Append(mark);
}

// Theme elements are not recorded: the context declines and the control
// draws its own look in print, also where the screen shows the desktop
// theme's (the toolkit module loaded).
bool KXRecordingContext::DrawTheme(uint32_t, const KXThemeElement *) { return false; }

// Gives the caller a raster the size of the clip to draw on directly. True must be followed by
// UnlockGraphics, which records the result as an image. On false nothing was saved or created, and
// UnlockGraphics must not be called.
bool KXRecordingContext::LockGraphics(KXGfxContext **out)
{
    if (KXRectangleIsEmpty(m_clip))
        return false;
    KXGfxContext *context = nullptr;
    if (!KXGfxContextCreate(m_clip.width, m_clip.height, true, &context))
        return false;
    Save();
    // Shifts the raster so the caller can use the context's own coordinates: with the clip at x =
    // 40, a point at 50 lands in column 10.
    KXGfxContextTranslate(context, -float(m_clip.x), -float(m_clip.y));
    *out = context;
    return true;
}

void KXRecordingContext::UnlockGraphics(KXGfxContext *context)
{
    // The clip saved by LockGraphics comes back first, because its position and size place the
    // image below. Clip changes made in between are dropped.
    Restore();
    KXGfxImage *image = nullptr;
    bool copied = KXGfxContextCopyImage(context, &image);
    KXGfxContextRelease(context);
    if (!copied)
        return;
    KXImageDescription description = {};
    description.x_scale = description.y_scale = 1;
    description.image = image;
    DrawImage(description, 0, 0, m_clip.width, m_clip.height, m_clip.x, m_clip.y);
    // DrawImage took a reference of its own, so this gives up only the one received from the copy.
    KXGfxImageRelease(image);
}

// ---- rendering -------------------------------------------------------------------------

void KXRecordingContext::RenderMarks(KXRecordedGroup *group)
{
    for (KXRecordedMark *child = group->first; child != nullptr; child = child->next) {
        if (CheckMark(child)) {
            RenderMark(child);
            continue;
        }
        KXRectangle bounds = child->clip;
        if (child->kind == kKXMarkGroup) {
            KXRecordedGroup *inner = static_cast<KXRecordedGroup *>(child);
            // Effects can reach beyond the drawing they belong to, so the area comes from them and
            // not from the clip.
            if (inner->effects != nullptr)
                bounds = KXBitmapEffectsComputeRect(inner->effects, inner->layer_rect);
        }
        if (KXRectangleIsEmpty(bounds))
            continue;
        KXGfxContext *raster = nullptr;
        if (!BeginRasterGroup(bounds, &raster))
            continue;
        {
            // Everything drawn before the mark lies beneath it: the raster
            // holds the root's marks from the first up to the mark.
            KXGfxDrawContext target(raster);
            target.Prepare();
            for (KXRecordedMark *mark = m_root->first; mark != nullptr; mark = mark->next) {
                // Reset for each mark: a group whose effects layer is declined returns with its
                // own ink and opacity still set on the target.
                target.SetFunction(3);
                target.SetOpacity(255);
                if (ReplayMark(&target, mark, child, bounds))
                    break;
            }
        }
        // Runs after the block above has ended and destroyed the draw context, so nothing still
        // draws on the raster.
        EndRasterGroup();
    }
}

// Whether the mark is the stop mark or holds it.
static bool KXMarkHolds(const KXRecordedMark *mark, const KXRecordedMark *stop)
{
    if (mark == stop)
        return true;
    if (mark->kind != kKXMarkGroup)
        return false;
    for (const KXRecordedMark *child = static_cast<const KXRecordedGroup *>(mark)->first; child != nullptr;
         child = child->next)
        if (KXMarkHolds(child, stop))
            return true;
    return false;
}

// Sets the target's line attributes and fill from the mark's records.
static void KXApplyMarkRecords(KXDrawContext *target, const KXRecordedMark *mark)
{
    // Image, picture and named area marks have no records, so for them the target's attributes
    // stay as they were.
    if (mark->stroke != nullptr) {
        const KXRecordedStroke *s = mark->stroke;
        if (s->dash_count != 0)
            target->SetDashes(s->dash_offset, s->dashes, s->dash_count);
        target->SetLineAttributes(s->width, s->style, s->cap, s->join);
    }
    if (mark->fill != nullptr) {
        const KXRecordedFill *f = mark->fill;
        target->SetForeground(f->color);
        target->SetFillStyle(f->style, f->pattern, f->origin_x, f->origin_y);
        target->SetGradientFill(f->gradient);
        target->SetQuality(f->gradient != nullptr ? 1 : 0);
    }
}

// Draws a rectangle, round rectangle or arc mark: its outline when it was
// stroked, else its inside.
static void KXDrawRecordedShape(KXDrawContext *target, const KXRecordedShape *m, bool stroked)
{
    bool inset = m->inset != 0;
    switch (m->kind) {
    case kKXMarkRectangle:
        if (stroked)
            target->DrawRect(m->rect, inset);
        else
            target->FillRect(m->rect, inset);
        break;
    case kKXMarkRoundRectangle:
        if (stroked)
            target->DrawRoundRect(m->rect, m->radius, inset);
        else
            target->FillRoundRect(m->rect, m->radius, inset);
        break;
    default:
        // Fills are tested first, since FillArc sets the same flag as DrawSegment; the flag only
        // decides between the two outlines.
        if (!stroked)
            target->FillArc(m->rect, m->start, m->sweep, inset);
        else if (m->flags & 1)
            target->DrawSegment(m->rect, m->start, m->sweep, inset);
        else
            target->DrawArc(m->rect, m->start, m->sweep, inset);
        break;
    }
}

// Draws a drawing mark (no group) with the target's current attributes.
static void KXDrawRecordedMark(KXDrawContext *target, KXRecordedMark *mark)
{
    bool stroked = mark->stroke != nullptr;
    switch (mark->kind) {
    case kKXMarkLine: {
        KXRecordedLine *m = static_cast<KXRecordedLine *>(mark);
        target->DrawLine(m->x1, m->y1, m->x2, m->y2);
        break;
    }
    case kKXMarkPolygon: {
        KXRecordedPolygon *m = static_cast<KXRecordedPolygon *>(mark);
        if (stroked)
            target->DrawLines(m->points, m->count, m->closed);
        else
            target->FillPolygon(m->points, m->count);
        break;
    }
    case kKXMarkText: {
        KXRecordedText *m = static_cast<KXRecordedText *>(mark);
        // The background is set only when one was recorded, and the same test tells the target
        // whether to paint it.
        if (m->background != nullptr)
            target->SetBackground(m->background->color);
        target->DrawText(m->x, m->y, m->text, m->length, m->font, m->background != nullptr, m->unicode);
        break;
    }
    case kKXMarkRectangle:
    case kKXMarkRoundRectangle:
    case kKXMarkArc:
        KXDrawRecordedShape(target, static_cast<KXRecordedShape *>(mark), stroked);
        break;
    case kKXMarkImage: {
        KXRecordedImage *m = static_cast<KXRecordedImage *>(mark);
        target->DrawImage(m->description, m->sx, m->sy, m->width, m->height, m->dx, m->dy);
        break;
    }
    case kKXMarkPicture: {
        KXRecordedPicture *m = static_cast<KXRecordedPicture *>(mark);
        // No copy is asked for here, as the data already belongs to the arena or to the caller of
        // the recording.
        target->DrawPicture(m->data, m->length, false, m->placement, m->bounds);
        break;
    }
    case kKXMarkPath: {
        KXRecordedPath *m = static_cast<KXRecordedPath *>(mark);
        // The target draws path objects, so one is built from the recorded arrays for this call
        // and released right after it.
        KXVectorPath *path = KXVectorPathCreateFromData(m->commands, m->command_count, m->points, m->point_count);
        if (path != nullptr) {
            if (stroked)
                target->DrawPath(path);
            else
                target->FillPath(path, m->even_odd);
            KXVectorPathRelease(path);
        }
        break;
    }
    // Named areas end up here: they have a place in the recording but draw nothing on a target.
    default:
        break;
    }
}

// Replays a group as a layer of its opacity, ink and effects, its children
// in order until the stop mark is reached; whether it was.
static bool KXReplayGroup(KXDrawContext *target, KXRecordedGroup *group, KXRecordedMark *stop,
                          const KXRectangle &effective)
{
    // Set before the layer begins, since a layer takes its opacity and ink at that moment, as
    // PushGroup does.
    target->SetOpacity(group->opacity);
    target->SetFunction(group->ink);
    target->SetClip(effective);
    if (group->effects == nullptr)
        target->BeginLayer(true);
    else if (!target->BeginLayerWithEffects(*group->effects, group->layer_rect))
        return stop != nullptr && KXMarkHolds(group, stop);
    // The layer already carries the group's opacity and ink. If the children kept 128, say, it
    // would be applied to them and then again to the layer.
    target->SetOpacity(255);
    target->SetFunction(3);
    bool reached = false;
    for (KXRecordedMark *child = group->first; child != nullptr && !reached; child = child->next)
        reached = KXRecordingContext::ReplayMark(target, child, stop, effective);
    // Runs also when the stop mark was reached halfway, so the target's layers stay balanced.
    target->EndLayer();
    return reached;
}

// Draws one mark, or a group with its contents, limited to the given clip. The clip shrinks on the
// way down, since each group passes on its own intersection. True tells the caller to stop; with a
// null stop the result is false and everything is replayed.
bool KXRecordingContext::ReplayMark(KXDrawContext *target, KXRecordedMark *mark, KXRecordedMark *stop,
                                    const KXRectangle &clip)
{
    KXRectangle effective = KXRectangleIntersect(mark->clip, clip);
    if (KXRectangleIsEmpty(effective))
        return stop != nullptr && KXMarkHolds(mark, stop);
    if (mark->kind == kKXMarkGroup)
        return KXReplayGroup(target, static_cast<KXRecordedGroup *>(mark), stop, effective);
    PrepareMark(target, mark, effective);
    KXDrawRecordedMark(target, mark);
    return mark == stop;
}

// Sets the target up for a drawing mark but does not draw it. False means the mark lies wholly
// outside the clip, and the target has then not been touched. Groups are excluded because their
// opacity, ink and effects need a layer, which KXReplayGroup opens.
bool KXRecordingContext::PrepareMark(KXDrawContext *target, const KXRecordedMark *mark, const KXRectangle &clip)
{
    assert(mark->kind != kKXMarkGroup);
    KXRectangle effective = KXRectangleIntersect(mark->clip, clip);
    if (KXRectangleIsEmpty(effective))
        return false;
    KXApplyMarkRecords(target, mark);
    target->SetClip(effective);
    return true;
}
