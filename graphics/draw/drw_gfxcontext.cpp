/*
 * Draws with integer rectangles, points, inks and line attributes by turning them into paths and
 * paints of the graphics library's floating-point context. Setters push their value into the
 * library, and those with a getter or later use here also keep it in a member, since the library's
 * numbering differs. Drawing calls inset or shift the geometry to suit the line width and pixel
 * grid, replace the current path, then stroke or fill it with the paint already set. Save and
 * Restore cover the library's state alone, so the members keep their latest values across a
 * Restore.
 */
#include "graphics/draw/drw_gfxcontext.h"

#include "graphics/draw/drw_gradientfill.h"
#include "graphics/draw/drw_pattern.h"
#include "graphics/draw/drw_vectorpath.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_layer.h"
#include "graphics/library/gfx_path.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_metafile.h"
#include "platform/windows/win_theme.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Library cap and join numbers.
enum { kCapButt = 0, kCapRound = 1, kCapSquare = 2 };
enum { kJoinBevel = 0, kJoinRound = 1, kJoinMiter = 2 };

// The colours answered when no display exists (tests, early start-up).
const KXColor kBlack = {0xFF000000u, 0, 0, 0};
const KXColor kWhite = {0xFFFFFFFFu, 0xFFFF, 0xFFFF, 0xFFFF};
// Each 16-bit channel repeats the byte of the 32-bit value, 0x80 becoming 0x8080, so the shift by
// 8 in SetForeground gets the same byte back.
const KXColor kGray = {0xFF808080u, 0x8080, 0x8080, 0x8080};
const KXColor kBackground = {0xFFC0C0C0u, 0xC0C0, 0xC0C0, 0xC0C0};

// True when all six terms are whole numbers, so whole-number coordinates stay whole in device
// space. A whole scale such as 2 passes; FillsWholePixels has to rule that out separately.
bool IsIntegral(const KXGfxTransform &t)
{
    for (float v : {t.a, t.b, t.c, t.d, t.tx, t.ty})
        if (v != std::floor(v))
            return false;
    return true;
}

// x and y rounded down, far edges rounded up.
KXGfxRect RoundOut(const KXGfxRect &r)
{
    // The size is taken from the rounded edges, not rounded by itself: x 1.5 with width 2 runs
    // from 1.5 to 3.5, so it becomes x 1 with width 3. Rounding the width alone would give 2 and
    // lose the far edge.
    float left = std::floor(r.x), top = std::floor(r.y);
    return {left, top, std::ceil(r.x + r.width) - left, std::ceil(r.y + r.height) - top};
}

// The library transform; the identity for a context that could not be made.
KXGfxTransform LibraryTransform(const KXGfxContext *context)
{
    return context == nullptr ? KXGfxTransformMakeIdentity() : KXGfxContextGetTransform(context);
}

// Through device space and back, made whole on the way.
KXGfxRect SnapToDevice(KXGfxContext *context, const KXGfxRect &r)
{
    KXGfxTransform t = LibraryTransform(context);
    // With a scale of 1.5, x 1 and width 1 reach from 1.5 to 3 on the device, are widened to 1 to
    // 3, and come back as roughly 0.67 to 2. The result is fractional in the caller's units yet
    // lands on whole device pixels.
    KXGfxRect device = RoundOut(KXGfxTransformRect(r, t));
    return KXGfxTransformRect(device, KXGfxTransformInvert(t));
}

// Limits before converting, because converting a float outside the integer's range is undefined.
// Values within range lose their fraction towards zero, so -3.7 gives -3.
int16_t Clamp16(float v)
{
    // Written as a negated comparison so that a NaN, which fails every ordering test, also ends
    // here instead of reaching the conversion.
    if (!(v > -32768.0f))
        return -32768;
    return v > 32767.0f ? int16_t(32767) : int16_t(v);
}

// The unsigned counterpart for widths and heights: negative values and NaN give 0, 70000 gives
// 65535, and 2.9 gives 2.
uint16_t ClampSize(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v > 65535.0f ? uint16_t(65535) : uint16_t(v);
}

// Unpacks the fields the effects share: bits 0 to 3 hold the blend kind, bits 7 to 14 the size and
// bits 15 to 22 the spread, where 51 becomes 51 / 255 = 0.2. All four outputs are written without
// a check, so a caller must pass somewhere to put even those it does not want.
void EffectCommon(const KXBitmapEffect &e, uint32_t *color, int32_t *blend, float *size, float *spread)
{
    *color = e.color;
    *blend = KXDrawContextMapEffectBlend(e.packed & 0x0F);
    *size = float((e.packed >> 7) & 0xFF);
    *spread = float((e.packed >> 15) & 0xFF) / 255.0f;
}

// Turns an angle and a distance into whole x and y offsets. Adding 0.5 before the floor rounds to
// the nearest whole number, with halves going up: at 90 degrees and distance 10 the cosine term is
// a tiny fraction that becomes 0, and the result is (0, 10).
void ShadowOffset(const KXBitmapEffect &e, float *x, float *y)
{
    // The angle is the top nine bits, in degrees. It can reach 511, which needs no reduction
    // because sine and cosine repeat after 360.
    double angle = double(e.packed >> 23) * M_PI / 180.0;
    double distance = double(e.distance & 0x7FFF);
    *x = float(std::floor(std::cos(angle) * distance + 0.5));
    *y = float(std::floor(std::sin(angle) * distance + 0.5));
}

} // namespace

// ---- mappings and path builders ---------------------------------------------------

int32_t KXDrawContextMapInk(uint8_t ink)
{
    // Three runs of inks map by a fixed shift, for example 4 to 32, 18 to 44 and 39 to 13. Ink 3
    // is left out of the first run on purpose of the condition and ends in the default.
    if (ink <= 2 || (ink >= 4 && ink <= 15))
        return ink + 28;
    if (ink >= 18 && ink <= 25)
        return ink + 26;
    if (ink >= 39 && ink <= 45)
        return ink - 26;
    // These inks follow no single shift and are listed one by one. What remains, namely 3, 16, 17,
    // 29 and everything from 50 up, draws as plain source-over.
    switch (ink) {
    case 26: return 0;
    case 27: return 52;
    case 28: return 53;
    case 30: return 6;
    case 31: return 3;
    case 32: return 7;
    case 33: return 4;
    case 34: return 8;
    case 35: return 5;
    case 36: return 9;
    case 37: return 10;
    case 38: return 12;
    case 46: return 21;
    case 47: return 20;
    case 48: return 22;
    case 49: return 23;
    default: return kKXGfxBlendModeSourceOver;
    }
}

// Maps the four-bit blend kind of an effect to a library blend mode. Most kinds are shifted by 12,
// so 1 gives 13 and 15 gives 27.
int32_t KXDrawContextMapEffectBlend(uint32_t kind)
{
    if (kind == 0)
        return kKXGfxBlendModeSourceOver;
    // Kinds 7, 8 and 9 share one mode; the shift below would spread them over 19, 20 and 21.
    if (kind >= 7 && kind <= 9)
        return 20;
    return int32_t(kind) + 12;
}

// Builds the library's effect set from the mask, one bit for each effect. Everything starts at
// zero, so an effect whose bit is clear has neither its presence bit nor any values, and fields
// not assigned below, such as the outer glow's flags, stay 0.
KXGfxLayerEffects KXDrawContextMapEffects(const KXBitmapEffects &effects)
{
    KXGfxLayerEffects out = {};
    // The overlay has only a colour and a blend; these take the size and spread that EffectCommon
    // writes regardless.
    float unused_size, unused_spread;
    if (effects.mask & 16) {
        out.presence |= KXGfxLayerEffects::kColorOverlay;
        EffectCommon(effects.effects[KXeffectcoloroverlay], &out.color_overlay.color, &out.color_overlay.blend, &unused_size,
                     &unused_spread);
    }
    if (effects.mask & 8) {
        out.presence |= KXGfxLayerEffects::kInnerGlow;
        KXGfxGlowEffect &g = out.inner_glow;
        EffectCommon(effects.effects[KXeffectinnerglow], &g.color, &g.blend, &g.size, &g.spread);
        // The top bit is inverted: clear gives flag 1, set gives 0. In the two shadows the same
        // bit belongs to the angle.
        g.flags = (effects.effects[KXeffectinnerglow].packed & 0x80000000u) == 0 ? 1 : 0;
    }
    if (effects.mask & 2) {
        out.presence |= KXGfxLayerEffects::kInnerShadow;
        KXGfxShadowEffect &s = out.inner_shadow;
        EffectCommon(effects.effects[KXeffectinnershadow], &s.color, &s.blend, &s.size, &s.spread);
        ShadowOffset(effects.effects[KXeffectinnershadow], &s.x_offset, &s.y_offset);
    }
    if (effects.mask & 4) {
        out.presence |= KXGfxLayerEffects::kOuterGlow;
        KXGfxGlowEffect &g = out.outer_glow;
        EffectCommon(effects.effects[KXeffectouterglow], &g.color, &g.blend, &g.size, &g.spread);
    }
    if (effects.mask & 1) {
        out.presence |= KXGfxLayerEffects::kDropShadow;
        KXGfxShadowEffect &s = out.drop_shadow;
        EffectCommon(effects.effects[KXeffectdropshadow], &s.color, &s.blend, &s.size, &s.spread);
        ShadowOffset(effects.effects[KXeffectdropshadow], &s.x_offset, &s.y_offset);
        s.flags = effects.effects[KXeffectdropshadow].knockout & 1;
    }
    return out;
}

// Moves all four edges inwards by d. A 10 by 10 rectangle at 0 with d 0.5 becomes 9 by 9 at 0.5,
// the centre line of a one-pixel stroke lying just inside it.
KXGfxRect KXRectInsetForStroke(const KXRectangle &rect, float d)
{
    KXGfxRect r = {float(rect.x) + d, float(rect.y) + d, float(rect.width) - 2 * d, float(rect.height) - 2 * d};
    // A rectangle thinner than twice the inset would turn negative, for example width 1 with d 2
    // giving -3. It becomes 0 instead, which ArcPieces takes as nothing to draw.
    r.width = std::max(r.width, 0.0f);
    r.height = std::max(r.height, 0.0f);
    return r;
}

void KXDrawContextBuildRoundRectPath(KXGfxContext *context, const KXGfxRect &rect, float radius)
{
    // Works in integer half pixels, so the conversion drops anything finer than 0.5. Insets of
    // half a line width are multiples of 0.5 and pass unchanged: 0.5 becomes 1 and a width of 9
    // becomes 18.
    int32_t l = int32_t(2 * rect.x), t = int32_t(2 * rect.y), w = int32_t(2 * rect.width),
            h = int32_t(2 * rect.height), r = int32_t(2 * radius);
    // The radius is limited on each axis by itself to half the side, so opposite corners cannot
    // overlap. On a low, wide rectangle the corners become elliptical instead of shrinking evenly.
    int32_t rx = std::min(r, w / 2), ry = std::min(r, h / 2);
    int32_t kx = KXQuarterControl(rx), ky = KXQuarterControl(ry);
    int32_t right = l + w, bottom = t + h;
    auto H = [](int32_t v) { return float(v) * 0.5f; };
    // Starts at the right end of the top edge and runs down the right side, along the bottom and
    // up the left. The top edge has no line of its own: closing the subpath draws it and joins the
    // ends.
    KXGfxContextMoveTo(context, H(right - rx), H(t));
    KXGfxContextCubicTo(context, H(right - rx + kx), H(t), H(right), H(t + ry - ky), H(right), H(t + ry));
    KXGfxContextLineTo(context, H(right), H(bottom - ry));
    KXGfxContextCubicTo(context, H(right), H(bottom - ry + ky), H(right - rx + kx), H(bottom), H(right - rx),
                        H(bottom));
    KXGfxContextLineTo(context, H(l + rx), H(bottom));
    KXGfxContextCubicTo(context, H(l + rx - kx), H(bottom), H(l), H(bottom - ry + ky), H(l), H(bottom - ry));
    KXGfxContextLineTo(context, H(l), H(t + ry));
    KXGfxContextCubicTo(context, H(l), H(t + ry - ky), H(l + rx - kx), H(t), H(l + rx), H(t));
    KXGfxContextCloseSubpath(context);
}

// Adds one curve of an arc, with the centre and radii in half pixels. The computed points are cut
// to whole half pixels before being halved. Only the first piece may move; a move on a later one
// would break the arc into separate subpaths.
void KXDrawContextAppendArcPiece(KXGfxContext *context, int32_t cx, int32_t cy, int32_t rx, int32_t ry,
                                 int32_t start, int32_t end, bool move)
{
    KXArcPiece p = KXArcPieceCompute(cx, cy, rx, ry, start, end);
    auto H = [](double v) { return float(std::trunc(v)) * 0.5f; };
    if (move)
        KXGfxContextMoveTo(context, H(p.x[0]), H(p.y[0]));
    KXGfxContextCubicTo(context, H(p.x[1]), H(p.y[1]), H(p.x[2]), H(p.y[2]), H(p.x[3]), H(p.y[3]));
}

namespace {

// The pieces of an arc in half-pixel integers; false when there are none.
bool ArcPieces(KXGfxContext *context, const KXGfxRect &rect, uint16_t start, uint16_t sweep, int32_t *cx,
               int32_t *cy)
{
    // Nothing is added to the path here and cx and cy stay unset, so a caller must test the result
    // before using them.
    if (rect.width == 0 || rect.height == 0 || sweep == 0)
        return false;
    *cx = int32_t(2 * rect.x + rect.width);
    *cy = int32_t(2 * rect.y + rect.height);
    // The centre is doubled, and a radius is half the side, so in half pixels the radius equals
    // the side itself. For x 0.5 and width 9, cx is 10 and rx is 9, meaning a centre at 5 and a
    // radius of 4.5.
    int32_t rx = int32_t(rect.width), ry = int32_t(rect.height);
    KXArcForEachPiece(start, sweep, [&](int32_t from, int32_t to, bool first) {
        KXDrawContextAppendArcPiece(context, *cx, *cy, rx, ry, from, to, first);
    });
    return true;
}

} // namespace

// Adds the bare curve. From a sweep of 360 on, the subpath is closed so that the ends meet in a
// join and not in two line caps.
void KXDrawContextBuildArcPath(KXGfxContext *context, const KXGfxRect &rect, uint16_t start, uint16_t sweep)
{
    int32_t cx, cy;
    if (ArcPieces(context, rect, start, sweep, &cx, &cy) && sweep >= 360)
        KXGfxContextCloseSubpath(context);
}

// Adds a pie slice: the curve, a line from its end to the centre, and the closing line back to its
// start. A full sweep gets the lines to the centre too, unlike BuildArcPath.
void KXDrawContextBuildSegmentPath(KXGfxContext *context, const KXGfxRect &rect, uint16_t start, uint16_t sweep)
{
    int32_t cx, cy;
    if (!ArcPieces(context, rect, start, sweep, &cx, &cy))
        return;
    // cx and cy are in half pixels, hence the halving.
    KXGfxContextLineTo(context, float(cx) * 0.5f, float(cy) * 0.5f);
    KXGfxContextCloseSubpath(context);
}

// ---- construction ------------------------------------------------------------------

KXGfxDrawContext::KXGfxDrawContext(KXGfxContext *context) : m_context(KXGfxContextRetain(context))
{
    Init();
}

KXGfxDrawContext::KXGfxDrawContext(uint32_t width, uint32_t height, bool alpha) : m_context(nullptr)
{
    // A context that could not be made draws nothing: every library call
    // ignores a missing context.
    KXGfxContextCreate(width, height, alpha, &m_context);
    Init();
}

KXGfxDrawContext::KXGfxDrawContext(uint32_t width, uint32_t height, uint32_t stride, void *pixels, bool alpha)
    : m_context(nullptr)
{
    // Draws into the caller's pixels. This class keeps no pointer to them and does not free them.
    KXGfxContextCreateWithPixels(width, height, stride, pixels, alpha, &m_context);
    Init();
}

KXGfxDrawContext::~KXGfxDrawContext()
{
    KXPatternRelease(m_pattern);
    KXGfxContextRelease(m_context);
    delete[] m_dashes;
}

// Shared end of all constructors, run once m_context is set, since it reads the transform and sets
// library defaults.
void KXGfxDrawContext::Init()
{
    m_background = GetBlack();
    // A transform with fractional terms puts whole coordinates between pixels, so antialiasing is
    // switched on and SetQuality may no longer turn it off. The choice is made from the transform
    // at construction; later SetOrigin calls do not revisit it.
    if (m_context != nullptr && !IsIntegral(LibraryTransform(m_context))) {
        m_antialias_forced = true;
        KXGfxContextSetShouldAntialias(m_context, true);
    }
    KXGfxContextSetFlatness(m_context, 0.0625f);
}

// How far a stroked outline moves in from the rectangle. Inside, half the line width keeps the
// stroke within the edge: width 4 gives inset 2, covering 0 to 4. Otherwise the stroke is centred
// on the edge. Width 0 takes 0.5 in both cases, putting the line on pixel centres.
float KXGfxDrawContext::StrokeInset(bool inside) const
{
    if (m_line_width == 0)
        return 0.5f;
    return inside ? m_line_width * 0.5f : 0.0f;
}

// Inside, this equals StrokeInset, so a fill ends on the centre line of the matching outline and
// leaves no gap under it. Otherwise the fill covers the rectangle exactly, whatever the line
// width.
float KXGfxDrawContext::FillInset(bool inside) const
{
    if (!inside)
        return 0.0f;
    return m_line_width == 0 ? 0.5f : m_line_width * 0.5f;
}

// ---- layers, state, clip and transform ---------------------------------------------

void KXGfxDrawContext::MarkFailed()
{
    // The field is written directly and not through a library call, so the missing context has to
    // be tested here.
    if (m_context != nullptr)
        m_context->valid = 0;
}

void KXGfxDrawContext::BeginLayer(bool force) { KXGfxContextBeginLayer(m_context, force); }

bool KXGfxDrawContext::BeginLayerWithEffects(const KXBitmapEffects &effects, const KXRectangle &rect)
{
    KXGfxRect r = {float(rect.x), float(rect.y), float(rect.width), float(rect.height)};
    KXGfxContextBeginLayerWithEffects(m_context, r, KXDrawContextMapEffects(effects));
    return true;
}

void KXGfxDrawContext::EndLayer() { KXGfxContextEndLayer(m_context); }
uint32_t KXGfxDrawContext::GetType() { return kKXDrawContextScreen; }
bool KXGfxDrawContext::ChangeOpaque(bool) { return true; }
void KXGfxDrawContext::Prepare() {}
void KXGfxDrawContext::Save() { KXGfxContextSave(m_context); }
void KXGfxDrawContext::Restore() { KXGfxContextRestore(m_context); }

void KXGfxDrawContext::ClipToRect(const KXRectangle &rect)
{
    KXGfxContextClipToRect(m_context, rect.x, rect.y, rect.width, rect.height);
}

void KXGfxDrawContext::SetClip(const KXRectangle &rect)
{
    // The clip is widened to whole device pixels before it is set, which ClipToRect does not do.
    KXGfxRect r = SnapToDevice(m_context, {float(rect.x), float(rect.y), float(rect.width), float(rect.height)});
    KXGfxContextSetClipToRect(m_context, r.x, r.y, r.width, r.height);
}

KXRectangle KXGfxDrawContext::GetClip()
{
    if (m_context == nullptr)
        return {0, 0, 0, 0};
    // Rounded outwards, so a fractional clip is reported with its partly covered pixels included,
    // and then limited to the 16-bit fields of the rectangle.
    KXGfxRect r = RoundOut(KXGfxContextGetClipBounds(m_context));
    return {Clamp16(r.x), Clamp16(r.y), ClampSize(r.width), ClampSize(r.height)};
}

void KXGfxDrawContext::ClearClip() {}
// The translation goes on top of the current transform, so calls add up: SetOrigin(10, 0) twice
// shifts drawing 20 to the left. ClearOrigin resets the whole transform, not just these shifts.
void KXGfxDrawContext::SetOrigin(int16_t x, int16_t y) { KXGfxContextTranslate(m_context, -x, -y); }
void KXGfxDrawContext::ClearOrigin() { KXGfxContextResetTransform(m_context); }

void KXGfxDrawContext::SetQuality(uint8_t quality)
{
    // Only quality 1 turns antialiasing on; any other value turns it off, unless Init has forced
    // it.
    if (!m_antialias_forced)
        KXGfxContextSetShouldAntialias(m_context, quality == 1);
}

// ---- inks, colours and attributes ---------------------------------------------------

void KXGfxDrawContext::SetFunction(uint8_t ink)
{
    // The ink is kept as given because the mapping cannot be reversed: several inks share the
    // source-over mode.
    m_ink = ink;
    KXGfxContextSetBlendMode(m_context, KXDrawContextMapInk(ink));
}

uint8_t KXGfxDrawContext::GetFunction() { return m_ink; }

void KXGfxDrawContext::SetOpacity(uint8_t opacity)
{
    m_opacity = opacity;
    KXGfxContextSetOpacity(m_context, opacity / 255.0f);
}

uint8_t KXGfxDrawContext::GetOpacity() { return m_opacity; }

void KXGfxDrawContext::SetForeground(const KXColor &color)
{
    // Uses the high byte of each 16-bit channel, so 0x8080 gives 128 / 255. Alpha is fixed at 1
    // because transparency comes from SetOpacity. Both fill and stroke are set, as one foreground
    // serves both.
    float r = (color.red >> 8) / 255.0f, g = (color.green >> 8) / 255.0f, b = (color.blue >> 8) / 255.0f;
    KXGfxContextSetFillRGBAColor(m_context, r, g, b, 1.0f);
    KXGfxContextSetStrokeRGBAColor(m_context, r, g, b, 1.0f);
}

// Only remembered; DrawText reads it when asked to fill behind the text.
void KXGfxDrawContext::SetBackground(const KXColor &color) { m_background = color; }

void KXGfxDrawContext::SetDashes(uint16_t offset, const uint8_t *lengths, uint16_t count)
{
    // The lengths are copied, so the caller's array is not needed after the call. The count is set
    // last, so a count above 0 goes with a filled array.
    delete[] m_dashes;
    m_dashes = nullptr;
    m_dash_count = 0;
    m_dash_offset = offset;
    if (count != 0) {
        // Without memory the context keeps no dashes.
        m_dashes = new (std::nothrow) float[count];
        if (m_dashes == nullptr)
            return;
        // A zero length becomes 0.01, so every stored entry is positive.
        for (uint16_t i = 0; i < count; i++)
            m_dashes[i] = lengths[i] == 0 ? 0.01f : float(lengths[i]);
        m_dash_count = count;
    }
    // For solid lines the dashes are just kept; SetLineAttributes hands them to the library when
    // style 1 is chosen.
    if (m_line_style != 0)
        KXGfxContextSetStrokeDashes(m_context, m_dash_offset, m_dashes, m_dash_count);
}

void KXGfxDrawContext::SetFillStyle(uint16_t style, KXPattern *pattern, int16_t x, int16_t y)
{
    KXPatternRelease(m_pattern);
    m_pattern = nullptr;
    m_fill_style = style;
    // A tiled style without a pattern is not handled here and falls through to the plain paint
    // below.
    if (style == kKXFillTiled && pattern != nullptr) {
        KXGfxImage *image = nullptr;
        KXGfxTransform placement;
        // The image is locked only while both paints are set. The placement comes from the
        // transform in force at this call and is then shifted by x and y. If locking fails the
        // paints stay as they were, yet the pattern is still retained for GetFillStyle.
        if (KXPatternLockImage(pattern, LibraryTransform(m_context), &image, &placement)) {
            placement = KXGfxTransformTranslate(placement, x, y);
            uint32_t quality = 0;
            KXPatternGetResizeQuality(pattern, &quality);
            KXGfxContextSetFillPattern(m_context, image, placement, int32_t(quality));
            KXGfxContextSetStrokePattern(m_context, image, placement, int32_t(quality));
            KXPatternUnlockImage(pattern, image);
        }
        m_pattern = KXPatternRetain(pattern);
        m_pattern_x = x;
        m_pattern_y = y;
        return;
    }
    int32_t paint = (style == kKXFillStippled || style == kKXFillOpaqueStippled) ? 1 : 0;
    KXGfxContextSetFillPaintStyle(m_context, paint);
    KXGfxContextSetStrokePaintStyle(m_context, paint);
}

// Hands out the pattern without adding a reference; it stays owned by this object, and the next
// SetFillStyle releases it.
void KXGfxDrawContext::GetFillStyle(uint16_t *style, KXPattern **pattern, int16_t *x, int16_t *y)
{
    *style = m_fill_style;
    *pattern = m_pattern;
    *x = m_pattern_x;
    *y = m_pattern_y;
}

void KXGfxDrawContext::SetLineAttributes(uint16_t width, uint16_t style, uint16_t cap, uint16_t join)
{
    // Clears bits 2 and 3, so 6 counts as 2. The cleared value is also what GetLineAttributes
    // answers.
    cap &= ~uint16_t(12);
    m_line_width = width;
    m_line_style = style;
    m_cap = cap;
    m_join = join;
    KXGfxContextSetStrokeWidth(m_context, width);
    // Caps 1, 2 and 3 mean butt, round and square here, one above the library's numbers. A cap of
    // 0 leaves the library's current cap in place.
    if (cap >= 1 && cap <= 3)
        KXGfxContextSetStrokeCapStyle(m_context, cap == 1 ? kCapButt : cap == 2 ? kCapRound : kCapSquare);
    // A solid line clears only the library's dashes. The stored ones remain, so a later change to
    // style 1 brings them back.
    if (style == 0)
        KXGfxContextSetStrokeDashes(m_context, 0, nullptr, 0);
    else if (style == 1)
        KXGfxContextSetStrokeDashes(m_context, m_dash_offset, m_dashes, m_dash_count);
    // The two numberings differ: here 0 is round, 1 miter and 2 bevel, while the library counts
    // bevel, round, miter. Larger values change nothing in the library.
    if (join <= 2)
        KXGfxContextSetStrokeJoinStyle(m_context, join == 0 ? kJoinRound : join == 1 ? kJoinMiter : kJoinBevel);
}

void KXGfxDrawContext::GetLineAttributes(uint16_t *width, uint16_t *style, uint16_t *cap, uint16_t *join)
{
    *width = m_line_width;
    *style = m_line_style;
    *cap = m_cap;
    *join = m_join;
}

void KXGfxDrawContext::SetMiterLimit(double limit)
{
    m_miter_limit = limit;
    KXGfxContextSetStrokeMiterLimit(m_context, float(limit));
}

double KXGfxDrawContext::GetMiterLimit() { return m_miter_limit; }

void KXGfxDrawContext::SetGradientFill(const KXGradientFill *g)
{
    // Without a gradient, a kind or any stops, the current paint stays as it is.
    if (g == nullptr || (g->flags & KXgradientkindmask) == 0 || g->stopCount == 0)
        return;
    uint32_t kind = g->flags & KXgradientkindmask;
    // Kinds 3 to 9 become library kinds 0 to 6, and any other non-zero kind is drawn as 0.
    int32_t library_kind = kind >= 3 && kind <= 9 ? int32_t(kind) - 3 : 0;
    int32_t quality = ((g->flags >> KXgradientqualityshift) & 3) == 1 ? 2 : 0;
    std::vector<float> offsets(g->stopCount);
    std::vector<uint32_t> colors(g->stopCount);
    for (uint32_t i = 0; i < g->stopCount; i++) {
        // Offsets are scaled from 0 to 65535 down to 0 to 1.
        offsets[i] = float(g->ramp[i].offset) / 65535.0f;
        colors[i] = g->ramp[i].color;
    }
    // Maps the unit square onto the gradient: (0, 0) to the origin, (1, 0) to the primary point
    // and (0, 1) to the secondary. With origin (10, 20), primary (110, 20) and secondary (10, 70)
    // the terms are 100, 0, 0, 50, 10, 20.
    KXGfxTransform t = {float(g->primary.x - g->origin.x),   float(g->primary.y - g->origin.y),
                        float(g->secondary.x - g->origin.x), float(g->secondary.y - g->origin.y),
                        float(g->origin.x),                  float(g->origin.y)};
    bool mirror = (g->flags & KXgradientmirror) != 0, wrap = (g->flags & KXgradientwrap) != 0;
    KXGfxContextSetFillGradient(m_context, library_kind, offsets.data(), colors.data(), g->stopCount, mirror, wrap,
                                g->repeat, t, quality);
    KXGfxContextSetStrokeGradient(m_context, library_kind, offsets.data(), colors.data(), g->stopCount, mirror,
                                  wrap, g->repeat, t, quality);
}

// ---- lines, rectangles, arcs and paths --------------------------------------------

void KXGfxDrawContext::DrawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2)
{
    KXGfxContextBeginPath(m_context);
    // The half pixel moves the line to pixel centres, so a one-wide line at y 5 is centred on 5.5
    // and covers 5 to 6 exactly.
    KXGfxContextAddLine(m_context, x1 + 0.5f, y1 + 0.5f, x2 + 0.5f, y2 + 0.5f);
    KXGfxContextStroke(m_context);
}

void KXGfxDrawContext::DrawLines(const KXPoint *points, uint16_t count, bool closed)
{
    if (count == 0)
        return;
    // A single point has no direction to stroke along, so it is added as a dot. It is drawn with
    // fixed join, cap and miter limit, and the save and restore bring the caller's attributes back
    // afterwards.
    if (count == 1) {
        KXGfxContextSave(m_context);
        KXGfxContextSetStrokeJoinStyle(m_context, kJoinMiter);
        KXGfxContextSetStrokeCapStyle(m_context, kCapButt);
        KXGfxContextSetStrokeMiterLimit(m_context, 4.0f);
        KXGfxContextBeginPath(m_context);
        KXGfxContextAddDot(m_context, points[0].x + 0.5f, points[0].y + 0.5f);
        KXGfxContextStroke(m_context);
        KXGfxContextRestore(m_context);
        return;
    }
    std::vector<KXGfxPoint> p(count);
    for (uint16_t i = 0; i < count; i++)
        p[i] = {points[i].x + 0.5f, points[i].y + 0.5f};
    KXGfxContextBeginPath(m_context);
    if (closed)
        KXGfxContextAddPolygon(m_context, p.data(), count);
    else
        KXGfxContextAddPolyline(m_context, p.data(), count);
    KXGfxContextStroke(m_context);
}

void KXGfxDrawContext::DrawSegments(const int16_t *segments, uint16_t count)
{
    KXGfxContextBeginPath(m_context);
    // Each segment takes four values, x1, y1, x2, y2, used without the half-pixel shift of
    // DrawLine. The index is 32 bits wide because four times a 16-bit count can pass 65535.
    for (uint32_t i = 0; i < 4u * count; i += 4) {
        KXGfxContextMoveTo(m_context, segments[i], segments[i + 1]);
        KXGfxContextLineTo(m_context, segments[i + 2], segments[i + 3]);
    }
    KXGfxContextStroke(m_context);
}

void KXGfxDrawContext::DrawText(float x, int16_t y, const char *text, uint16_t length, KXFont *font,
                                bool fill_background, bool unicode)
{
    if (fill_background) {
        // The exact width is rounded up so that the background reaches past the last fraction of a
        // pixel.
        float width = std::ceil(KXFontMeasureTextExact(font, text, length, unicode, LibraryTransform(m_context)));
        int32_t ascent = KXFontGetAscent(font), descent = KXFontGetDescent(font);
        // y is the baseline. With y 20, ascent 12 and descent 3 the box starts at 8 and is 15
        // high.
        KXRectangle box = {Clamp16(std::trunc(x)), Clamp16(float(y - ascent)), ClampSize(width),
                           ClampSize(float(ascent + descent))};
        // The background colour replaces the fill and stroke paints, so it is set between Save and
        // Restore; otherwise the text would be drawn in it as well.
        Save();
        SetForeground(m_background);
        FillRect(box, false);
        Restore();
    }
    KXFontDrawText(m_context, x, y, text, length, font, unicode);
}

void KXGfxDrawContext::DrawRect(const KXRectangle &rect, bool inside)
{
    KXGfxRect r = KXRectInsetForStroke(rect, StrokeInset(inside));
    KXGfxContextBeginPath(m_context);
    KXGfxContextAddRectangle(m_context, r.x, r.y, r.width, r.height);
    KXGfxContextStroke(m_context);
}

void KXGfxDrawContext::FillRect(const KXRectangle &rect, bool inside)
{
    KXGfxRect r = KXRectInsetForStroke(rect, FillInset(inside));
    KXGfxContextBeginPath(m_context);
    KXGfxContextAddRectangle(m_context, r.x, r.y, r.width, r.height);
    KXGfxContextFill(m_context);
}

void KXGfxDrawContext::FillRects(const KXRectangle *rects, uint16_t count)
{
    // All rectangles go into one path and are filled together. No line-width inset applies here,
    // unlike FillRect with inside set.
    KXGfxContextBeginPath(m_context);
    for (uint16_t i = 0; i < count; i++)
        KXGfxContextAddRectangle(m_context, rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    KXGfxContextFill(m_context);
}

void KXGfxDrawContext::FillPolygon(const KXPoint *points, uint16_t count)
{
    std::vector<KXGfxPoint> p(count);
    // Shifted by a quarter pixel, so 3 becomes 3.25, where DrawLines would place the same point at
    // 3.5.
    for (uint16_t i = 0; i < count; i++)
        p[i] = {points[i].x + 0.25f, points[i].y + 0.25f};
    KXGfxContextBeginPath(m_context);
    KXGfxContextAddPolygon(m_context, p.data(), count);
    KXGfxContextFill(m_context);
}

// True when a whole-number rectangle covers only complete device pixels: antialiasing is off and
// the transform is nothing but a shift by whole units. The context is tested first because its
// state is read directly.
bool KXGfxDrawContext::FillsWholePixels()
{
    if (m_context == nullptr || m_context->state->antialias != 0)
        return false;
    KXGfxTransform t = LibraryTransform(m_context);
    return t.a == 1 && t.d == 1 && t.b == 0 && t.c == 0 && IsIntegral(t);
}

void KXGfxDrawContext::DrawRoundRect(const KXRectangle &rect, uint16_t corner, bool inside)
{
    KXGfxContextBeginPath(m_context);
    // The corner is a diameter, hence the halving. The path builder doubles it again, so odd
    // values lose nothing.
    KXDrawContextBuildRoundRectPath(m_context, KXRectInsetForStroke(rect, StrokeInset(inside)), corner * 0.5f);
    KXGfxContextStroke(m_context);
}

void KXGfxDrawContext::FillRoundRect(const KXRectangle &rect, uint16_t corner, bool inside)
{
    KXGfxContextBeginPath(m_context);
    KXDrawContextBuildRoundRectPath(m_context, KXRectInsetForStroke(rect, FillInset(inside)), corner * 0.5f);
    KXGfxContextFill(m_context);
}

void KXGfxDrawContext::DrawArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside)
{
    KXGfxContextBeginPath(m_context);
    KXDrawContextBuildArcPath(m_context, KXRectInsetForStroke(rect, StrokeInset(inside)), start, sweep);
    KXGfxContextStroke(m_context);
}

void KXGfxDrawContext::DrawSegment(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside)
{
    KXGfxContextBeginPath(m_context);
    KXDrawContextBuildSegmentPath(m_context, KXRectInsetForStroke(rect, StrokeInset(inside)), start, sweep);
    KXGfxContextStroke(m_context);
}

// Fills the pie slice, not the area cut off by a chord, so its shape matches DrawSegment and not
// DrawArc.
void KXGfxDrawContext::FillArc(const KXRectangle &rect, uint16_t start, uint16_t sweep, bool inside)
{
    KXGfxContextBeginPath(m_context);
    KXDrawContextBuildSegmentPath(m_context, KXRectInsetForStroke(rect, FillInset(inside)), start, sweep);
    KXGfxContextFill(m_context);
}

void KXGfxDrawContext::DrawPath(const KXVectorPath *path)
{
    // The converted path belongs to this call and is released after stroking. A missing path or a
    // failed conversion returns before the current path is touched.
    KXGfxPath *converted = path == nullptr ? nullptr : KXVectorPathToGfxPath(path);
    if (converted == nullptr)
        return;
    KXGfxContextBeginPath(m_context);
    KXGfxContextAddPath(m_context, converted);
    KXGfxContextStroke(m_context);
    KXGfxPathRelease(converted);
}

void KXGfxDrawContext::FillPath(const KXVectorPath *path, bool even_odd)
{
    KXGfxPath *converted = path == nullptr ? nullptr : KXVectorPathToGfxPath(path);
    if (converted == nullptr)
        return;
    // The even-odd rule is library state, so it is undone by the restore; otherwise later fills
    // would inherit it.
    KXGfxContextSave(m_context);
    if (even_odd)
        KXGfxContextSetFillRule(m_context, 1);
    KXGfxContextBeginPath(m_context);
    KXGfxContextAddPath(m_context, converted);
    KXGfxContextFill(m_context);
    KXGfxContextRestore(m_context);
    KXGfxPathRelease(converted);
}

void KXGfxDrawContext::DrawPicture(const void *data, uint32_t length, bool, const KXRectangle &placement,
                                   const KXRectangle &bounds)
{
    // The stored metafile, stretched over its placement and seen only
    // within its bounds, in the current ink and opacity.
    KXGfxContextSave(m_context);
    // The bounds are clipped after the save, so the restore lifts them again and later drawing is
    // not confined to the picture.
    KXGfxContextClipToRect(m_context, bounds.x, bounds.y, bounds.width, bounds.height);
    KXMetafileDraw(m_context, data, length, placement);
    KXGfxContextRestore(m_context);
}
void KXGfxDrawContext::Reserved46(const uint32_t[21]) {}

// ---- images ------------------------------------------------------------------------

void KXGfxDrawContext::DrawImage(const KXImageDescription &d, int16_t sx, int16_t sy, uint16_t width,
                                 uint16_t height, int16_t dx, int16_t dy)
{
    if (d.image == nullptr)
        return;
    // Where the image's own corner falls once the source offset is taken off: with dx 100 and sx
    // 16 it lies at 84, and source column 16 lands on 100.
    float ox = float(dx - sx), oy = float(dy - sy);
    // A scale of 0 counts as unset and means 1. Otherwise it is the number of image pixels to a
    // unit, so drawing divides by it.
    float xs = d.x_scale == 0 ? 1.0f : d.x_scale, ys = d.y_scale == 0 ? 1.0f : d.y_scale;
    float iw = float(KXGfxImageGetWidth(d.image)), ih = float(KXGfxImageGetHeight(d.image));
    int32_t q = int32_t(d.filter_quality);
    bool transformed = (d.flags & 1) != 0;
    // Scales around the image's corner: the shift there and back keeps (ox, oy) fixed while
    // everything else shrinks or grows.
    auto scale_about_origin = [&]() {
        if (xs != 1.0f || ys != 1.0f) {
            KXGfxContextTranslate(m_context, ox, oy);
            KXGfxContextScale(m_context, 1.0f / xs, 1.0f / ys);
            KXGfxContextTranslate(m_context, -ox, -oy);
        }
    };
    KXGfxContextSave(m_context);
    // The nine-part layout needs upright edges, so an image with rotation or shear in its
    // transform is drawn whole by the other branch.
    if ((d.flags & 2) != 0 && d.transform.b == 0 && d.transform.c == 0) {
        // A nine-part image: corners keep their size, edges and centre stretch.
        scale_about_origin();
        KXGfxRect c = d.centre;
        // Brings the centre into image pixels, the unit of iw and ih; the scale set above turns
        // the results back into the caller's units.
        if (xs != 1.0f || ys != 1.0f)
            c = {c.x * xs, c.y * ys, c.width * xs, c.height * ys};
        c = RoundOut(c);
        float a = transformed ? d.transform.a : 1.0f, dd = transformed ? d.transform.d : 1.0f;
        float w = iw * a, h = ih * dd;
        // The borders keep their image size and the centre takes the rest. A 30-wide image with
        // centre x 10, width 10 and a stretch of 2 gives w 60, borders of 10 and a centre of 40. A
        // centre reaching beyond the image gives a border of 0 instead of a negative one.
        float left = std::max(0.0f, c.x), top = std::max(0.0f, c.y);
        float right = std::max(0.0f, iw - (c.x + c.width)), bottom = std::max(0.0f, ih - (c.y + c.height));
        // Snapped so the inner boundaries fall on whole device pixels; antialiased edges meeting
        // inside a pixel would show as seams.
        KXGfxRect centre = SnapToDevice(m_context, {ox + left, oy + top, w - left - right, h - top - bottom});
        const float sxs[4] = {0, c.x, c.x + c.width, iw}, sys[4] = {0, c.y, c.y + c.height, ih};
        // Neighbouring parts share these boundaries, so each part starts exactly where the one
        // before it ends.
        const float dxs[4] = {ox, centre.x, centre.x + centre.width, ox + w};
        const float dys[4] = {oy, centre.y, centre.y + centre.height, oy + h};
        for (int row = 0; row < 3; row++)
            for (int column = 0; column < 3; column++) {
                KXGfxRect src = {sxs[column], sys[row], sxs[column + 1] - sxs[column], sys[row + 1] - sys[row]};
                KXGfxRect dst = {dxs[column], dys[row], dxs[column + 1] - dxs[column], dys[row + 1] - dys[row]};
                KXGfxContextDrawSubImage(m_context, d.image, src, dst, q);
            }
    } else {
        // The clip hides the columns and rows before sx and sy. It is set before the transform
        // changes, so it is in the caller's units. With a zero source offset no clip is set, and
        // width and height play no part.
        if (sx != 0 || sy != 0)
            KXGfxContextClipToRect(m_context, dx, dy, width, height);
        // The origin moves to the picture's corner first and the picture is
        // drawn at the new origin. Transformed about the corner instead,
        // the transform's offset (ox - a·ox) is rounded to a float and the
        // corner lands a rounding away from where it belongs, by an amount
        // that depends on where the drawing starts: a part of the window
        // redrawn alone would then sample a scaled picture a row or a
        // column beside the one a whole redraw samples.
        KXGfxContextTranslate(m_context, ox, oy);
        if (transformed)
            KXGfxContextConcatTransform(m_context, d.transform);
        // Being added last, the scale acts on the picture first: a 200-wide image with scale 2
        // becomes 100 units wide before the transform and the shift apply.
        if (xs != 1.0f || ys != 1.0f)
            KXGfxContextScale(m_context, 1.0f / xs, 1.0f / ys);
        KXGfxContextDrawImage(m_context, d.image, {0, 0, iw, ih}, q);
    }
    KXGfxContextRestore(m_context);
}

void KXGfxDrawContext::MarkNamedPoint(const char *, KXPoint) {}
void KXGfxDrawContext::ApplyWindowShape(const void *, uint32_t, uint32_t) {}

// The desktop theme's element, drawn at once into pixels and laid on the
// page.
bool KXGfxDrawContext::DrawTheme(uint32_t kind, const KXThemeElement *element)
{
    return KXThemeWidgetRender(m_context, kind, element);
}

bool KXGfxDrawContext::LockGraphics(KXGfxContext **out)
{
    // The state is saved before the context is lent out, so whatever the borrower changes is
    // undone by UnlockGraphics. Each lock therefore needs one unlock, given the same context. No
    // reference is added for the borrower.
    KXGfxContextSave(m_context);
    *out = m_context;
    return true;
}

void KXGfxDrawContext::UnlockGraphics(KXGfxContext *context) { KXGfxContextRestore(context); }
KXGfxRegion *KXGfxDrawContext::GetClipRegion() { return nullptr; }
void KXGfxDrawContext::SetClipRegion(KXGfxRegion *) {}
uint32_t KXGfxDrawContext::GetDepth() { return 32; }

// These return references, so the fallbacks have to be lasting constants and not temporaries. Init
// and SetBackground copy the colour and do not depend on the display afterwards.
const KXColor &KXGfxDrawContext::GetBlack() { return KXdisplay != nullptr ? KXdisplay->GetBlack() : kBlack; }
const KXColor &KXGfxDrawContext::GetWhite() { return KXdisplay != nullptr ? KXdisplay->GetWhite() : kWhite; }
const KXColor &KXGfxDrawContext::GetGray() { return KXdisplay != nullptr ? KXdisplay->GetGrey() : kGray; }

const KXColor &KXGfxDrawContext::GetBackgroundColor()
{
    return KXdisplay != nullptr ? KXdisplay->GetBackground() : kBackground;
}
