// The frame renderers of the visual effects. Positions and sizes are
// integers worked out from the elapsed time e of the duration d; products
// are taken in 64 bits so that large areas and long durations cannot wrap,
// and the results are then cut to the widths the effects define.
#include "graphics/gfx_visualeffect.h"

#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// Blend-mode numbers: both select source-over compositing.
const int32_t kBlendPlain = 1;
const int32_t kBlendSourceOver = 2;
// Scaled images are filtered; unscaled ones are copied pixel for pixel.
const int32_t kScaledQuality = 1;

// The image drawn whole onto the destination rectangle.
void DrawWhole(KXGfxContext *s, KXGfxImage *image, int64_t x, int64_t y, int64_t width, int64_t height,
               float opacity = 1.0f, int32_t blend = kBlendPlain)
{
    // Frames rely on an empty size drawing nothing: at elapsed 0 a stretch asks for a height of 0
    // and an opening zoom for a 0 by 0 picture.
    if (image == nullptr || width <= 0 || height <= 0)
        return;
    KXGfxContextSave(s);
    KXGfxContextSetOpacity(s, opacity);
    KXGfxContextSetBlendMode(s, blend);
    KXGfxContextDrawImage(s, image, KXGfxRect{float(x), float(y), float(width), float(height)}, kScaledQuality);
    KXGfxContextRestore(s);
}

// The part (a, b, c, r) of the image in its own place over the rectangle:
// source (a, b, c, r) drawn at (x + a, y + b). What lies outside the image
// is left out, so that nothing beyond its edges is drawn.
void DrawPart(KXGfxContext *s, const KXRectangle &rect, KXGfxImage *image, int64_t a, int64_t b, int64_t c,
              int64_t r)
{
    if (image == nullptr)
        return;
    // In an image 100 wide, a = 64 and c = 64 leave columns 64 to 99. A checkerboard cell with b =
    // -64 and r = 96 leaves rows 0 to 31. The destination keeps the cut size, so the pixels are
    // not scaled.
    int64_t left = std::max<int64_t>(a, 0), top = std::max<int64_t>(b, 0);
    int64_t right = std::min<int64_t>(a + c, KXGfxImageGetWidth(image));
    int64_t bottom = std::min<int64_t>(b + r, KXGfxImageGetHeight(image));
    if (right <= left || bottom <= top)
        return;
    KXGfxRect source{float(left), float(top), float(right - left), float(bottom - top)};
    KXGfxRect destination{float(rect.x + left), float(rect.y + top), source.width, source.height};
    KXGfxContextSave(s);
    KXGfxContextSetBlendMode(s, kBlendPlain);
    KXGfxContextDrawSubImage(s, image, source, destination, kScaledQuality);
    KXGfxContextRestore(s);
}

// A full draw: the whole image on the rectangle.
void DrawFull(KXGfxContext *s, const KXRectangle &rect, KXGfxImage *image)
{
    DrawPart(s, rect, image, 0, 0, rect.width, rect.height);
}

// v × e / d in 64 bits.
uint64_t Scale(uint64_t v, uint32_t e, uint32_t d)
{
    // Multiplying first keeps small steps: 200 × 250 / 1000 is 50, while 250 / 1000 alone would be
    // 0. The result is rounded down, equals v when e equals d, and needs d to be at least 1.
    return v * e / d;
}

// The side the directional effects move along: the width for left and
// right, the height for up and down.
uint32_t DirectionSide(const KXRectangle &rect, uint32_t direction)
{
    return direction == KXeffectdirup || direction == KXeffectdirdown ? rect.height : rect.width;
}

// Push, reveal, scroll and wipe move left when no direction of theirs is
// given.
uint32_t MovingDirection(uint32_t direction)
{
    switch (direction) {
    case KXeffectdirdown:
    case KXeffectdirleft:
    case KXeffectdirright:
    case KXeffectdirup:
        return direction;
    default:
        return KXeffectdirleft;
    }
}

// The vertical offset of shrink and stretch for the leftover height: all
// of it at the bottom, half at the centre, none at the top. Without one
// of those directions the picture shrinks to (stretches from) the centre.
uint32_t VerticalOffset(uint32_t direction, uint32_t leftover)
{
    switch (direction) {
    case KXeffectdirbottom:
        return leftover;
    case KXeffectdirtop:
        return 0;
    default:
        // An odd leftover puts the smaller half above: 25 rows give an offset of 12 and leave 13
        // below.
        return leftover / 2;
    }
}

// The elapsed fraction.
float Fraction(uint32_t e, uint32_t d)
{
    return float(e) / float(d);
}

}  // namespace

uint32_t KXEffectDuration(uint32_t code, uint32_t speed, uint16_t rate)
{
    // "very" without a speed word counts as very slow.
    uint32_t divisor = speed <= 30 ? 1 : std::min<uint32_t>(speed, 34) - 29;
    // At a rate of 2000, speed 30 lasts 2000, speed 32 lasts 666, and speed 34 or more lasts 400.
    // The lower bound of 1 matters because the renderers divide by the duration.
    uint32_t duration = std::max<uint32_t>(rate / divisor, 1);
    return code == KXeffectdissolve ? duration * 2 : duration;
}

// These are the codes KXEffectRenderStep has a case for. A new effect has to be added in both
// places, or this answer and what the step draws no longer agree.
bool KXEffectHasRenderer(uint32_t code)
{
    switch (code) {
    case KXeffectbarndoor:
    case KXeffectcheckerboard:
    case KXeffectdissolve:
    case KXeffectiris:
    case KXeffectpush:
    case KXeffectreveal:
    case KXeffectscroll:
    case KXeffectshrink:
    case KXeffectstretch:
    case KXeffectvenetianblinds:
    case KXeffectwipe:
    case KXeffectzoom:
        return true;
    default:
        return false;
    }
}

// Both pictures stay in place and only a centred strip changes width. With close the strip is the
// start image: at w = 200 and a quarter of the time it begins at 25 and is 150 wide. Any other
// direction opens, and the target's strip then begins at 75 and is 50 wide.
bool KXEffectRenderBarnDoor(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                            uint32_t e, uint32_t d)
{
    uint32_t w = r.width, half = r.width / 2;
    if (direction == KXeffectdirclose) {
        DrawFull(s, r, t);
        DrawPart(s, r, f, Scale(half, e, d), 0, Scale(w, d - e, d), r.height);
    } else {
        DrawFull(s, r, f);
        DrawPart(s, r, t, Scale(half, d - e, d), 0, Scale(w, e, d), r.height);
    }
    return true;
}

bool KXEffectRenderCheckerboard(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t,
                                uint32_t e, uint32_t d)
{
    DrawFull(s, r, f);
    // Cells repeat every 128 pixels down a column, and g grows from 0 to that full period. At half
    // time it is 64: the unshifted columns show every other cell and the topmost shifted cell is
    // still above the picture. At three quarters it is 96, and that cell reaches down to row 31.
    int16_t g = int16_t(Scale(2 * KXeffectcellsize, e, d));
    bool shifted = false;
    for (uint32_t c = 0; c < r.width; c += KXeffectcellsize) {
        // Every other column starts a cell higher, so that its cells fill
        // in the other half of the time.
        for (int64_t row = shifted ? -int64_t(KXeffectcellsize) : 0; row < r.height; row += 2 * KXeffectcellsize)
            DrawPart(s, r, t, c, row, KXeffectcellsize, g);
        shifted = !shifted;
    }
    return true;
}

bool KXEffectRenderDissolve(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t,
                            uint32_t e, uint32_t d)
{
    // The start image must go down first, at full opacity. With opaque images, a quarter of the
    // time then mixes three parts of it with one part of the target.
    DrawWhole(s, f, r.x, r.y, r.width, r.height, 1.0f, kBlendSourceOver);
    DrawWhole(s, t, r.x, r.y, r.width, r.height, Fraction(e, d), kBlendSourceOver);
    return true;
}

bool KXEffectRenderIris(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                        uint32_t e, uint32_t d)
{
    float p = Fraction(e, d);
    // q is the margin's share and size the window's share of each side, which keeps the window
    // centred. At 200 by 100, a quarter of the time and any direction but close, the target shows
    // in a 50 by 25 window at (75, 37).
    float q = direction == KXeffectdirclose ? p : 1.0f - p;
    float size = 1.0f - q;
    int64_t x = int64_t(float(r.width / 2) * q), y = int64_t(float(r.height / 2) * q);
    int64_t w = int64_t(float(r.width) * size), h = int64_t(float(r.height) * size);
    DrawFull(s, r, direction == KXeffectdirclose ? t : f);
    DrawPart(s, r, direction == KXeffectdirclose ? f : t, x, y, w, h);
    return true;
}

bool KXEffectRenderPush(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                        uint32_t e, uint32_t d)
{
    direction = MovingDirection(direction);
    int64_t n = int64_t(Scale(DirectionSide(r, direction), e, d) % 65536);
    int64_t w = r.width, h = r.height;
    // Both images move by n and stay edge to edge. Moving left over a width of 200 with n = 50,
    // the start image lies at x - 50 and the target at x + 150, so each hangs partly outside the
    // rectangle.
    switch (direction) {
    case KXeffectdirdown:
        DrawWhole(s, f, r.x, r.y + n, w, h);
        DrawWhole(s, t, r.x, r.y + n - h, w, h);
        break;
    case KXeffectdirright:
        DrawWhole(s, f, r.x + n, r.y, w, h);
        DrawWhole(s, t, r.x + n - w, r.y, w, h);
        break;
    case KXeffectdirup:
        DrawWhole(s, f, r.x, r.y - n, w, h);
        DrawWhole(s, t, r.x, r.y - n + h, w, h);
        break;
    default:
        DrawWhole(s, f, r.x - n, r.y, w, h);
        DrawWhole(s, t, r.x - n + w, r.y, w, h);
        break;
    }
    return true;
}

bool KXEffectRenderReveal(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                          uint32_t e, uint32_t d)
{
    direction = MovingDirection(direction);
    int64_t n = int64_t(Scale(DirectionSide(r, direction), e, d) % 65536);
    int64_t w = r.width, h = r.height;
    // Only the start image moves. The target is drawn in its own place, and just in the strip of n
    // pixels uncovered; moving up, that gap opens at the bottom, hence the strip from h - n.
    switch (direction) {
    case KXeffectdirdown:
        DrawWhole(s, f, r.x, r.y + n, w, h);
        DrawPart(s, r, t, 0, 0, w, n);
        break;
    case KXeffectdirright:
        DrawWhole(s, f, r.x + n, r.y, w, h);
        DrawPart(s, r, t, 0, 0, n, h);
        break;
    case KXeffectdirup:
        DrawWhole(s, f, r.x, r.y - n, w, h);
        DrawPart(s, r, t, 0, h - n, w, n);
        break;
    default:
        DrawWhole(s, f, r.x - n, r.y, w, h);
        DrawPart(s, r, t, w - n, 0, n, h);
        break;
    }
    return true;
}

bool KXEffectRenderScroll(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                          uint32_t e, uint32_t d)
{
    direction = MovingDirection(direction);
    int64_t n = int64_t(float(DirectionSide(r, direction)) * Fraction(e, d));
    int64_t w = r.width, h = r.height;
    // Here the start image stays and the target slides over it, so the order of the draws matters.
    // Moving down, the target's top is at y - h when n is 0 and at y when n is h.
    DrawFull(s, r, f);
    switch (direction) {
    case KXeffectdirdown:
        DrawWhole(s, t, r.x, r.y + n - h, w, h);
        break;
    case KXeffectdirright:
        DrawWhole(s, t, r.x + n - w, r.y, w, h);
        break;
    case KXeffectdirup:
        DrawWhole(s, t, r.x, r.y + h - n, w, h);
        break;
    default:
        DrawWhole(s, t, r.x + w - n, r.y, w, h);
        break;
    }
    return true;
}

bool KXEffectRenderShrink(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                          uint32_t e, uint32_t d)
{
    uint32_t h = r.height;
    uint32_t shown = uint16_t(h - Scale(h, e, d));
    uint32_t o = VerticalOffset(direction, h - shown);
    // The start image is squeezed to the shown rows at full width, and the target fills the rows
    // left free. With h = 100, a quarter of the time and the centre, 75 rows are shown at offset
    // 12, and the target takes rows 0 to 11 and 87 to 99.
    DrawWhole(s, f, r.x, r.y + int64_t(o), r.width, shown);
    if (o > 0)
        DrawPart(s, r, t, 0, 0, r.width, o);
    if (shown + o < h)
        DrawPart(s, r, t, 0, shown + o, r.width, h - shown - o);
    return true;
}

bool KXEffectRenderStretch(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                           uint32_t e, uint32_t d)
{
    uint32_t h = r.height;
    uint32_t shown = uint16_t(Scale(h, e, d));
    uint32_t o = VerticalOffset(direction, h - shown);
    DrawFull(s, r, f);
    // The converse of shrink: the whole target is scaled into the shown rows and grows over the
    // unmoved start image.
    DrawWhole(s, t, r.x, r.y + int64_t(o), r.width, shown);
    return true;
}

bool KXEffectRenderVenetianBlinds(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t,
                                  uint32_t e, uint32_t d)
{
    DrawFull(s, r, f);
    uint16_t band = uint16_t(Scale(KXeffectcellsize, e, d));
    // Each band grows downwards and meets the next when e equals d. If the height is a multiple of
    // 64, the last pass starts at the bottom edge, where DrawPart finds no rows in an image of
    // that height.
    for (uint32_t g = 0; g <= r.height; g += KXeffectcellsize)
        DrawPart(s, r, t, 0, g, r.width, band);
    return true;
}

bool KXEffectRenderWipe(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                        uint32_t e, uint32_t d)
{
    direction = MovingDirection(direction);
    int64_t n = int16_t(Scale(DirectionSide(r, direction), e, d));
    int64_t w = r.width, h = r.height;
    // Neither image moves; the two parts meet at a travelling edge without overlapping. Moving
    // left over a width of 200 with n = 50, the start image keeps columns 0 to 149 and the target
    // shows 150 to 199.
    switch (direction) {
    case KXeffectdirdown:
        DrawPart(s, r, f, 0, n, w, h - n);
        DrawPart(s, r, t, 0, 0, w, n);
        break;
    case KXeffectdirright:
        DrawPart(s, r, f, n, 0, w - n, h);
        DrawPart(s, r, t, 0, 0, n, h);
        break;
    case KXeffectdirup:
        DrawPart(s, r, f, 0, 0, w, h - n);
        DrawPart(s, r, t, 0, h - n, w, n);
        break;
    default:
        DrawPart(s, r, f, 0, 0, w - n, h);
        DrawPart(s, r, t, w - n, 0, n, h);
        break;
    }
    return true;
}

bool KXEffectRenderZoom(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                        uint32_t e, uint32_t d)
{
    // Open and out grow the target over the start image; every other direction shrinks the start
    // image over the target. Unlike iris, the picture is scaled as a whole.
    bool opening = direction == KXeffectdiropen || direction == KXeffectdirout;
    float p = Fraction(e, d), q = opening ? p : 1.0f - p;
    int64_t w = int64_t(q * float(r.width)), h = int64_t(q * float(r.height));
    DrawFull(s, r, opening ? f : t);
    DrawWhole(s, opening ? t : f, r.x + (r.width - w) / 2, r.y + (r.height - h) / 2, w, h);
    return true;
}

bool KXEffectRenderStep(KXGfxContext *surface, const KXEffectStep &step)
{
    // The renderers divide by the duration, and barn door subtracts e from d in unsigned numbers,
    // which would wrap if e were larger. Builds with NDEBUG drop this check, so callers have to
    // keep the rule.
    assert(step.duration > 0 && step.elapsed <= step.duration);
    using Renderer = bool (*)(KXGfxContext *, const KXRectangle &, KXGfxImage *, KXGfxImage *, uint32_t, uint32_t,
                              uint32_t);
    Renderer renderer = nullptr;
    switch (step.code) {
    case KXeffectbarndoor: renderer = KXEffectRenderBarnDoor; break;
    case KXeffectcheckerboard: renderer = KXEffectRenderCheckerboard; break;
    case KXeffectdissolve: renderer = KXEffectRenderDissolve; break;
    case KXeffectiris: renderer = KXEffectRenderIris; break;
    case KXeffectpush: renderer = KXEffectRenderPush; break;
    case KXeffectreveal: renderer = KXEffectRenderReveal; break;
    case KXeffectscroll: renderer = KXEffectRenderScroll; break;
    case KXeffectshrink: renderer = KXEffectRenderShrink; break;
    case KXeffectstretch: renderer = KXEffectRenderStretch; break;
    case KXeffectvenetianblinds: renderer = KXEffectRenderVenetianBlinds; break;
    case KXeffectwipe: renderer = KXEffectRenderWipe; break;
    case KXeffectzoom: renderer = KXEffectRenderZoom; break;
    default: return false;
    }
    // The clip cuts off what moving pictures push past the edges, and the restore lifts it again.
    KXGfxContextSave(surface);
    KXGfxContextClipToRect(surface, step.rect.x, step.rect.y, step.rect.width, step.rect.height);
    renderer(surface, step.rect, step.start, step.target, step.direction, step.elapsed, step.duration);
    KXGfxContextRestore(surface);
    return true;
}

bool KXEffectRenderStart(KXGfxContext *surface, const KXEffectStep &step)
{
    DrawFull(surface, step.rect, step.start);
    return true;
}

KXRectangle KXEffectRectScale(const KXRectangle &rect, float factor)
{
    // The position is scaled about the origin along with the size: (10, 20) at a factor of 2
    // becomes (20, 40).
    KXGfxRect scaled = KXGfxTransformRect(KXGfxRect{float(rect.x), float(rect.y), float(rect.width),
                                                    float(rect.height)},
                                          KXGfxTransformMakeScale(factor, factor));
    KXGfxIntRect bounds = KXGfxRectIntegerBounds(scaled);
    return KXRectangleClamped(bounds.x, bounds.y, bounds.width, bounds.height);
}

bool KXEffectFrameCreate(const KXEffectStep &step, KXGfxImage **out)
{
    uint32_t width = step.rect.width, height = step.rect.height;
    auto fits = [&](KXGfxImage *image) {
        return image == nullptr ||
               (uint32_t(KXGfxImageGetWidth(image)) == width && uint32_t(KXGfxImageGetHeight(image)) == height);
    };
    // A start image is required, while a missing target is let through and draws nothing.
    if (width == 0 || height == 0 || step.start == nullptr || !fits(step.start) || !fits(step.target))
        return false;
    KXGfxContext *context = nullptr;
    if (!KXGfxContextCreate(width, height, false, &context))
        return false;
    KXEffectStep local = step;
    // The context is only as large as the rectangle, so a copy of the step is moved to its corner
    // and the caller's step stays unchanged.
    local.rect.x = local.rect.y = 0;
    // The start image goes down first and the step's answer is ignored: for a code without a
    // renderer, such as plain, the frame is the start image alone.
    KXEffectRenderStart(context, local);
    KXEffectRenderStep(context, local);
    bool done = KXGfxContextIsValid(context) && KXGfxContextCopyImage(context, out);
    KXGfxContextRelease(context);
    return done;
}
