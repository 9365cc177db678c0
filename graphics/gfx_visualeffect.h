// The frames of the visual effects: each effect composes one frame of a
// transition from the starting image (what the area showed when the effect
// began) and the target image (what it will show), for an elapsed time out
// of the effect's duration. Frames are drawn only through whole-image and
// part-image draws onto a graphics context standing for the window surface;
// nothing here keeps state between frames.
#ifndef KX_GRAPHICS_VISUALEFFECT_H
#define KX_GRAPHICS_VISUALEFFECT_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

struct KXGfxContext;
struct KXGfxImage;

// Effect codes (the visual-effect words' codes).
enum : uint32_t {
    KXeffectnone = 0,
    KXeffectbarndoor = 14,
    KXeffectcheckerboard = 16,
    KXeffectdissolve = 17,
    KXeffectiris = 18,
    KXeffectplain = 19,
    KXeffectpush = 20,
    KXeffectreveal = 21,
    KXeffectscroll = 22,
    KXeffectshrink = 23,
    KXeffectstretch = 24,
    KXeffectvenetianblinds = 25,
    KXeffectwipe = 27,
    KXeffectzoom = 28,
    KXeffectquicktime = 44,  // an effect the media library runs
    KXeffectcurl = 47,
    KXeffectflip = 48,
};

// Direction codes.
enum : uint32_t {
    KXeffectdirclose = 3,
    KXeffectdiropen = 4,
    KXeffectdirin = 5,
    KXeffectdirout = 6,
    KXeffectdirdown = 7,
    KXeffectdirleft = 8,
    KXeffectdirright = 9,
    KXeffectdirup = 10,
    KXeffectdirbottom = 11,
    KXeffectdircenter = 12,
    KXeffectdirtop = 13,
};

// Target image codes.
enum : uint32_t {
    KXeffecttargetblack = 37,
    KXeffecttargetcard = 38,
    KXeffecttargetgray = 39,
    KXeffecttargetinverse = 40,
    KXeffecttargetwhite = 41,
};

// The checkerboard's cell and the venetian blinds' band, in pixels.
const uint32_t KXeffectcellsize = 64;

// What a frame renderer receives. Both images are exactly the rectangle's
// size; pixel (0, 0) of each lies at the rectangle's top-left corner, in
// the surface's pixels. The target image is none for plain.
struct KXEffectStep {
    KXGfxImage *start;
    KXGfxImage *target;
    uint32_t code;
    uint32_t direction;
    KXRectangle rect;
    uint32_t elapsed;   // milliseconds, at most duration
    uint32_t duration;  // milliseconds, at least 1
};

// The duration in milliseconds of an effect at a speed code (30 very slow
// to 34 very fast) for the effect rate: rate / (speed - 29), at least 1,
// twice that for dissolve. A speed below 30 counts as very slow.
uint32_t KXEffectDuration(uint32_t code, uint32_t speed, uint16_t rate);

// Whether the code has a frame renderer.
bool KXEffectHasRenderer(uint32_t code);

// Draws the frame of the step's effect at its elapsed time over the step's
// rectangle (and nowhere else); false, drawing nothing, for a code without
// a renderer.
bool KXEffectRenderStep(KXGfxContext *surface, const KXEffectStep &step);
// Draws the starting image over the whole rectangle: the first frame.
bool KXEffectRenderStart(KXGfxContext *surface, const KXEffectStep &step);

// The renderers: each draws the frame at elapsed e of duration d over the
// rectangle (whose images F and T it is given) and answers true. Drawing
// may reach outside the rectangle: callers clip (KXEffectRenderStep does).
bool KXEffectRenderBarnDoor(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                            uint32_t e, uint32_t d);
bool KXEffectRenderCheckerboard(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t,
                                uint32_t direction, uint32_t e, uint32_t d);
bool KXEffectRenderDissolve(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                            uint32_t e, uint32_t d);
bool KXEffectRenderIris(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                        uint32_t e, uint32_t d);
bool KXEffectRenderPush(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                        uint32_t e, uint32_t d);
bool KXEffectRenderReveal(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                          uint32_t e, uint32_t d);
bool KXEffectRenderScroll(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                          uint32_t e, uint32_t d);
bool KXEffectRenderShrink(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                          uint32_t e, uint32_t d);
bool KXEffectRenderStretch(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                           uint32_t e, uint32_t d);
bool KXEffectRenderVenetianBlinds(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t,
                                  uint32_t direction, uint32_t e, uint32_t d);
bool KXEffectRenderWipe(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                        uint32_t e, uint32_t d);
bool KXEffectRenderZoom(KXGfxContext *s, const KXRectangle &r, KXGfxImage *f, KXGfxImage *t, uint32_t direction,
                        uint32_t e, uint32_t d);

// The integer bounds of the rectangle scaled by the factor.
KXRectangle KXEffectRectScale(const KXRectangle &rect, float factor);

// One frame as a new opaque image the size of the images (the step's
// rectangle taken at 0, 0): the step's frame drawn over the starting
// image. False when memory runs out or the images do not have the
// rectangle's size.
bool KXEffectFrameCreate(const KXEffectStep &step, KXGfxImage **out);

#endif
