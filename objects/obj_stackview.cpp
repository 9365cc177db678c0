// The stack's view: where its window goes for the rectangle the stack asks
// for, and the transform from stack to window coordinates that scaling and
// the fullscreen modes give.
#include "objects/obj_stack.h"
#include "objects/obj_screen.h"
#include "objects/obj_stacklist.h"
#include "platform/windows/win_display.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// Fullscreen mode numbers.
enum : uint32_t {
    KXfullscreenfill = 1,
    KXfullscreenexactfit = 2,
    KXfullscreenletterbox = 3,
    KXfullscreennoborder = 4,
    KXfullscreennoscale = 5,
    KXfullscreenshowall = 6,
};

int16_t ClampCoordinate(double v)
{
    return int16_t(std::min(std::max(v, -32768.0), 32767.0));
}

uint16_t ClampExtent(double v)
{
    return uint16_t(std::min(std::max(v, 0.0), 65535.0));
}

KXGfxRect ToGfxRect(const KXRectangle &r)
{
    return KXGfxRect{float(r.x), float(r.y), float(r.width), float(r.height)};
}

KXRectangle FromIntRect(const KXGfxIntRect &r)
{
    int16_t x = ClampCoordinate(r.x);
    int16_t y = ClampCoordinate(r.y);
    return KXRectangle{x, y, ClampExtent(double(r.x) + r.width - x), ClampExtent(double(r.y) + r.height - y)};
}

// The rectangle made whole inward: left and top up, right and bottom down.
KXRectangle RectFromFloatInner(const KXGfxRect &r)
{
    double left = std::ceil(r.x);
    double top = std::ceil(r.y);
    double right = std::floor(double(r.x) + r.width);
    double bottom = std::floor(double(r.y) + r.height);
    return KXRectangle{ClampCoordinate(left), ClampCoordinate(top), ClampExtent(right - left),
                       ClampExtent(bottom - top)};
}

int64_t OverlapArea(const KXRectangle &a, const KXRectangle &b)
{
    int64_t w = std::min<int64_t>(a.x + a.width, b.x + b.width) - std::max<int64_t>(a.x, b.x);
    int64_t h = std::min<int64_t>(a.y + a.height, b.y + b.height) - std::max<int64_t>(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

// The screen rectangle of the display that holds most of r (else the one
// whose centre is nearest); the whole screen when the display lists none.
KXRectangle DisplayRectFor(const KXRectangle &r)
{
    if (KXdisplay == nullptr)
        return KXRectangle{0, 0, 0, 0};
    const KXDisplayInfo *displays = nullptr;
    uint32_t count = KXdisplay->GetCachedDisplays(&displays, false);
    if (count == 0)
        return KXRectangle{0, 0, 0, 0};
    uint32_t best = 0;
    int64_t bestArea = -1;
    for (uint32_t i = 0; i < count; i++) {
        int64_t area = OverlapArea(displays[i].viewport, r);
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (bestArea == 0) {
        double cx = r.x + r.width / 2.0;
        double cy = r.y + r.height / 2.0;
        double nearest = INFINITY;
        for (uint32_t i = 0; i < count; i++) {
            const KXRectangle &v = displays[i].viewport;
            double dx = v.x + v.width / 2.0 - cx;
            double dy = v.y + v.height / 2.0 - cy;
            if (dx * dx + dy * dy < nearest) {
                nearest = dx * dx + dy * dy;
                best = i;
            }
        }
    }
    return KXdisplay->GetDisplayViewport(displays[best]);
}

// The transform that fits the area a (whole pixels) into the display v.
KXGfxTransform FullscreenTransform(uint32_t mode, const KXRectangle &a, const KXRectangle &v)
{
    if (a.width == 0 || a.height == 0)
        return KXGfxTransformMakeIdentity();
    float ratioX = float(v.width) / float(a.width);
    float ratioY = float(v.height) / float(a.height);
    switch (mode) {
    case KXfullscreenexactfit:
        return KXGfxTransformMakeScale(ratioX, ratioY);
    case KXfullscreenletterbox:
    case KXfullscreenshowall:
    case KXfullscreennoborder: {
        float s = mode == KXfullscreennoborder ? std::max(ratioX, ratioY) : std::min(ratioX, ratioY);
        // Each step applies after the one before.
        KXGfxTransform t = KXGfxTransformMakeTranslation(-a.width / 2.0f, -a.height / 2.0f);
        t = KXGfxTransformScale(t, s, s);
        return KXGfxTransformTranslate(t, v.width / 2.0f, v.height / 2.0f);
    }
    case KXfullscreennoscale: {
        KXRectangle c = KXRectangleCenterSize(v, a.width, a.height);
        return KXGfxTransformMakeTranslation(float(c.x - v.x), float(c.y - v.y));
    }
    default:
        return KXGfxTransformMakeIdentity();
    }
}

// Whether two transforms have all six entries alike.
bool TransformsEqual(const KXGfxTransform &a, const KXGfxTransform &b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

}  // namespace

KXRectangle KXRectangleTransform(const KXRectangle &r, const KXGfxTransform &t)
{
    return FromIntRect(KXGfxRectIntegerBounds(KXGfxTransformRect(ToGfxRect(r), t)));
}

KXRectangle KXRectangleFromGfxRect(const KXGfxRect &r)
{
    double left = std::floor(double(r.x) + 0.5);
    double top = std::floor(double(r.y) + 0.5);
    double right = std::floor(double(r.x) + r.width + 0.5);
    double bottom = std::floor(double(r.y) + r.height + 0.5);
    return KXRectangle{ClampCoordinate(left), ClampCoordinate(top), ClampExtent(right - left),
                       ClampExtent(bottom - top)};
}

uint32_t KXPointTransform(uint32_t point, const KXGfxTransform &t)
{
    KXGfxPoint p{float(KXPointPackedX(point)), float(KXPointPackedY(point))};
    KXGfxPoint q = KXGfxTransformPoint(p, t);
    return KXPointPack(ClampCoordinate(std::trunc(q.x)), ClampCoordinate(std::trunc(q.y)));
}

KXGfxTransform KXStack::GetWindowOriginTransform() const
{
    return KXGfxTransformMakeTranslation(float(view.stackRect.x), float(view.stackRect.y));
}

bool KXStack::IsEffectiveFullscreen() const
{
    return view.fullscreen || (KXdisplay != nullptr && KXdisplay->ForcesFullscreen());
}

void KXStack::ComputeViewTransform(const KXRectangle &requested, KXRectangle *windowRect, KXRectangle *stackRect,
                                   KXGfxTransform *transform) const
{
    float factor = float(view.scaleFactor);
    KXGfxTransform scale = KXGfxTransformMakeScale(factor, factor);
    KXGfxRect r = KXGfxTransformRect(ToGfxRect(ClampToMaxSize(requested)), scale);
    bool fullscreen = IsEffectiveFullscreen();
    uint32_t mode = fullscreen ? GetFullscreenMode() : 0;

    KXGfxRect w = r;
    if (fullscreen) {
        KXRectangle display = DisplayRectFor(RectFromFloatInner(r));
        if (mode == KXfullscreenfill)
            w = ToGfxRect(display);
        else if (mode == KXfullscreennoscale)
            w = KXGfxRect{display.x + display.width / 2.0f - r.width / 2.0f,
                          display.y + display.height / 2.0f - r.height / 2.0f, r.width, r.height};
    }
    KXRectangle v = RectFromFloatInner(w);
    if (fullscreen)
        v = DisplayRectFor(v);
    *stackRect = v;
    *windowRect = KXRectangleFromGfxRect(KXGfxTransformRect(w, KXGfxTransformInvert(scale)));
    KXRectangle a = FromIntRect(KXGfxRectIntegerBounds(w));
    *transform = KXGfxTransformConcat(FullscreenTransform(mode, a, v), scale);
}

void KXStack::UpdateView(bool constrain)
{
    KXRectangle v;
    KXGfxTransform transform;
    ComputeViewTransform(view.requestedRect, &view.windowRect, &v, &transform);
    KXRectangle visible =
        KXRectangleTransform(KXRectangle{0, 0, v.width, v.height}, KXGfxTransformInvert(transform));
    uint32_t mode = IsEffectiveFullscreen() ? GetFullscreenMode() : 0;
    if (mode == KXfullscreenletterbox || mode == KXfullscreennoscale)
        visible = KXRectangleIntersect(visible, KXRectangle{0, 0, view.windowRect.width, view.windowRect.height});
    // Another view draws every pixel anew: the whole window, and no tile
    // of the old view stays in the cache.
    if (!KXRectanglesEqual(visible, view.viewRect) || !TransformsEqual(transform, view.transform)) {
        view.viewRect = visible;
        view.transform = transform;
        if (window != nullptr)
            AddUpdateAll();
    }
    if (constrain) {
        KXRectangle display = DisplayRectFor(v);
        if (!KXRectangleIsEmpty(display))
            v = KXRectangleMoveInto(v, display.x, display.y, display.width, display.height);
    }
    SetStackRect(v);
}

KXRectangle KXStack::RequestWindowRect(const KXRectangle &r)
{
    view.requestedRect = r;
    UpdateView(false);
    return view.windowRect;
}

void KXStack::SetScaleFactor(double factor)
{
    if (factor == view.scaleFactor)
        return;
    view.scaleFactor = factor;
    UpdateView(true);
}

void KXStack::SetFullscreen(bool on)
{
    bool was = IsEffectiveFullscreen();
    view.fullscreen = on;
    if (IsEffectiveFullscreen() == was)
        return;
    // An open stack's window covers its monitor, or comes back, as a new
    // window; a closed stack only keeps its view.
    if (KXstacklist.Contains(this))
        RecreateWindow();
    else
        UpdateView(false);
}

void KXStack::SetFullscreenMode(uint32_t mode)
{
    assert(mode >= 1 && mode <= 6);
    view.fullscreenMode = uint8_t(mode - 1);
    UpdateView(false);
}

void KXStack::SetPixelScale(float scale)
{
    view.pixelScale = scale;
}

void KXStack::SetStackRect(const KXRectangle &r)
{
    if (KXRectanglesEqual(r, view.stackRect))
        return;
    view.stackRect = r;
    UpdateTileCacheViewport();
    // In full screen the monitor's rectangle changed: all of it is drawn.
    if (window != nullptr && IsEffectiveFullscreen())
        AddUpdateAll();
    // While the screen is held, a shown window keeps its place until the
    // update is flushed.
    bool shown = window != nullptr && (flags & KXobjectflagvisible) != 0;
    if (shown && (KXScreenIsLocked() || !KXScreenRedrawEnabled())) {
        view.reshapePending = true;
        KXScreenRequestRedraw();
    }
}

void KXStack::SetRect(const KXRectangle &rectangle)
{
    KXRectangle before = rect;
    KXRectangle given = RequestWindowRect(rectangle);
    // A stack moved by its script stays where it was put when it opens.
    if (given.x != before.x || given.y != before.y)
        state |= KXstackstateselfmoved;
    KXObject::SetRect(given);
    // A menu cut to its screen is whole again at its new size.
    if (menuScroll != 0)
        ScrollMenu(-int32_t(menuScroll), false);
    menuHeight = 0;
    if (KXstacklist.Contains(this) && window != nullptr) {
        uint32_t mode = KXstacklist.GetMode(this);
        if (mode == KXstackmodepulldown || mode == KXstackmodeoption) {
            // A pulldown or option menu that is up stays where it opened.
            rect.x = before.x;
            rect.y = before.y;
            minHeight = maxHeight = menuHeight = rect.height;
        }
        // While the screen is locked the window waits for the redraw pass.
        if (KXScreenIsLocked()) {
            state |= KXstackstateredrawpending;
            KXScreenRequestRedraw();
        } else {
            UpdateWindowGeometry();
        }
    }
    if (currentCard != nullptr && (rect.width != before.width || rect.height != before.height))
        SendResizeStack(before.width, before.height);
}
