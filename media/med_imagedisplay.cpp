// How the image object shows its representation: opening and closing it,
// the display transform that maps the picture's natural pixels onto the
// control's rectangle, the choice of what to draw, and the timer that
// steps an animated picture.
#include "media/med_image.h"

#include "graphics/library/gfx_foundation.h"
#include "media/med_imagerep.h"
#include "media/med_imagerepresampled.h"
#include "media/med_mutablerep.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"

#include <algorithm>
#include <cmath>

namespace {

KXImageTransform ToImageTransform(const KXGfxTransform &t)
{
    return KXImageTransform{t.a, t.b, t.c, t.d, t.tx, t.ty};
}

KXGfxTransform ToGfxTransform(const KXImageTransform &t)
{
    return KXGfxTransformMake(t.a, t.b, t.c, t.d, t.tx, t.ty);
}

// A side of a control rectangle: at least 1, at most what the field holds.
uint16_t ControlSide(uint32_t side)
{
    // For example 0 becomes 1 and 70000 becomes 65535; a plain cast would wrap 70000 to 4464.
    return uint16_t(std::min<uint32_t>(std::max<uint32_t>(side, 1), 65535));
}

// A coordinate moved by a difference, kept in the field's range.
int16_t MovedCoordinate(int16_t at, int32_t by)
{
    // The sum is made in 32 bits before it is limited: 32760 moved by 100 gives 32767 instead of
    // wrapping to a negative place.
    return int16_t(std::max<int32_t>(-32768, std::min<int32_t>(32767, int32_t(at) + by)));
}

bool SameRectangle(const KXRectangle &a, const KXRectangle &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

// Gives the upright box around a turned rectangle, each side rounded up to whole pixels. A 100 by
// 50 picture turned 90 degrees gives 50 by 100, and a 100 by 100 picture turned 45 degrees gives
// 142 by 142.
void KXRotatedSize(uint32_t width, uint32_t height, double degrees, uint32_t *rotatedWidth,
                   uint32_t *rotatedHeight)
{
    double radians = degrees * M_PI / 180.0;
    double s = std::fabs(std::sin(radians)), c = std::fabs(std::cos(radians));
    // Rounding noise of an exact quarter turn must not add a pixel.
    double w = std::ceil(s * height + c * width - 1e-9);
    double h = std::ceil(s * width + c * height - 1e-9);
    *rotatedWidth = uint32_t(std::max(0.0, w));
    *rotatedHeight = uint32_t(std::max(0.0, h));
}

// ---- opening -------------------------------------------------------------------

void KXImage::Open()
{
    // Read before the base class opens the control, so that only the first of several opens takes
    // a use of the representation.
    bool first = openCount == 0;
    KXControl::Open();
    if (first && (flags & KXimageflagalwaysbuffer) != 0)
        OpenRep();
}

void KXImage::Close()
{
    // This is the last close. Tool work, magnifier and painting are finished while the
    // representation is still open, and its use is given back after them.
    if (openCount == 1) {
        EndToolAction();
        EndMagnify(true);
        CommitPainting();
        if (repOpenCount > 0)
            CloseRep();
    }
    KXControl::Close();
}

void KXImage::OpenRep()
{
    // The use is counted even without a representation, so every call needs its CloseRep. Only the
    // first use does the set-up below; Refresh can redo the sizing, transform and animation parts
    // later without touching the count.
    if (repOpenCount++ != 0 || rep == nullptr)
        return;
    // Both TakeSizeCentred and a rotation in RecomputeTransform can change rect, so the old area
    // is kept for the comparison and redraw below.
    KXRectangle old = rect;
    uint32_t w = 0, h = 0;
    // A picture that could not be read (0 by 0) leaves the control as it is.
    if (rep->GetGeometry(&w, &h) && w != 0 && h != 0 && (w != rect.width || h != rect.height) &&
        (flags & KXcontrolflaglockloc) == 0)
        TakeSizeCentred(w, h);
    RecomputeTransform();
    if ((flags & KXimageflagalwaysbuffer) != 0)
        PrefetchFirstFrame();
    if (!SameRectangle(old, rect))
        Redraw(old);
    if (rep->GetFrameCount() > 1) {
        // An animation repeats without end unless a count was set.
        if ((flags & KXimageflagrepeat) == 0)
            repeatValue = -1;
        // No timer starts here. StartPendingAnimation arms it later, when it is given the frame's
        // duration.
        animationPending = true;
        repeatCounter = repeatValue;
    }
}

// Resizes the control about its centre. A control at x 10 and 100 wide that takes a width of 51
// moves by 49 >> 1 = 24 to x 34; taking 151 moves it by -51 >> 1 = -26 to x -16.
void KXImage::TakeSizeCentred(uint32_t width, uint32_t height)
{
    KXRectangle taken = rect;
    taken.width = ControlSide(width);
    taken.height = ControlSide(height);
    // Half the difference, rounded towards minus infinity.
    taken.x = MovedCoordinate(rect.x, (int32_t(rect.width) - int32_t(taken.width)) >> 1);
    taken.y = MovedCoordinate(rect.y, (int32_t(rect.height) - int32_t(taken.height)) >> 1);
    rect = taken;
}

void KXImage::CloseRep()
{
    // A surplus close is ignored, which keeps the count from going below zero.
    if (repOpenCount == 0)
        return;
    if (--repOpenCount != 0)
        return;
    // The animation stops with the last use of the representation.
    if (KXdisplay != nullptr)
        KXdisplay->CancelMessage(this, KXnameinternal);
    // The posted step was cancelled, so the flag must be cleared too, or StartPendingAnimation
    // would refuse to arm a timer after the next open.
    timerArmed = 0;
    animationPending = false;
}

bool KXImage::GetRepGeometry(uint32_t *width, uint32_t *height) const
{
    return rep != nullptr && rep->GetGeometry(width, height);
}

void KXImage::GetSourceSize(uint32_t *width, uint32_t *height) const
{
    // During a crop drag the size saved earlier is the answer, whatever the representation or rect
    // says at that moment.
    if (cropDragging) {
        *width = savedSourceWidth;
        *height = savedSourceHeight;
        return;
    }
    if (GetRepGeometry(width, height) && *width != 0 && *height != 0)
        return;
    *width = rect.width;
    *height = rect.height;
}

// Fits the control to its representation again and restarts the animation count, leaving
// repOpenCount alone. Both the old and the new area are redrawn, since the control may have moved
// or shrunk.
void KXImage::Refresh()
{
    KXRectangle old = rect;
    uint32_t w = 0, h = 0;
    if (GetRepGeometry(&w, &h) && w != 0 && h != 0 && (flags & KXcontrolflaglockloc) == 0)
        TakeSizeCentred(w, h);
    RecomputeTransform();
    if (rep != nullptr && rep->GetFrameCount() > 1) {
        if ((flags & KXimageflagrepeat) == 0)
            repeatValue = -1;
        animationPending = true;
        repeatCounter = repeatValue;
    }
    Redraw(old);
    Redraw(rect);
}

float KXImage::GetDensity()
{
    // The stack's scale factor; its window's pixel scale is 1 here.
    KXStack *stack = GetStack();
    // Written as a negated test so that a NaN scale also falls back to 1, along with zero and
    // negative ones.
    if (stack == nullptr || !(stack->view.scaleFactor > 0))
        return 1.0f;
    return float(stack->view.scaleFactor);
}

void KXImage::PrefetchFirstFrame()
{
    KXImageRepPrefetch(rep, GetDensity());
}

void KXImage::Redraw(const KXRectangle &area)
{
    RedrawRect(area);
    // The magnifier shows what changed too.
    RedrawMagnified(area);
    KXpendingwork |= kKXPendingRedraw;
}

// ---- display transform -------------------------------------------------------

void KXImage::RecomputeTransform()
{
    // An unreadable size counts as the control's own size, so no scaling is chosen for it.
    uint32_t w = rect.width, h = rect.height;
    if (rep != nullptr && !rep->GetGeometry(&w, &h)) {
        w = rect.width;
        h = rect.height;
    }
    // One case is picked, in the order turn, scale, flip, and the first two apply the flips
    // themselves. When none fits, only the flag is cleared: transform keeps its old values and
    // must not be read while transformed is 0.
    if (angle != 0)
        ComputeRotationTransform(angle);
    else if (w != rect.width || h != rect.height)
        ComputeScaleTransform();
    else if ((flipFlags & 3) != 0)
        ComputeFlipTransform();
    else
        transformed = 0;
    if (resampled == nullptr)
        return;
    KXGfxTransform t = ToGfxTransform(transform);
    // The cached copy has size and flips baked in, so it is dropped once the picture is drawn
    // plain or turned, or when its size, flips or source no longer match.
    if (!transformed || KXGfxTransformHasSkew(t) ||
        !resampled->Matches(rect.width, rect.height, (flipFlags & 1) != 0, (flipFlags & 2) != 0, rep)) {
        KXImageRep::Release(resampled);
        resampled = nullptr;
    }
}

void KXImage::ComputeRotationTransform(uint16_t degrees)
{
    uint32_t w = 0, h = 0;
    if (!GetRepGeometry(&w, &h) || w == 0 || h == 0) {
        w = rect.width;
        h = rect.height;
    }
    uint32_t rw = 0, rh = 0;
    KXRotatedSize(w, h, degrees, &rw, &rh);
    // The order matters: the picture's centre goes to the origin, it is turned and then mirrored
    // there, and the centre of the turned bounds is put back. Mirroring after the turn flips the
    // picture as it is seen.
    KXGfxTransform t = KXGfxTransformMakeTranslation(-float(w) / 2, -float(h) / 2);
    t = KXGfxTransformRotate(t, -float(degrees));
    t = KXGfxTransformScale(t, (flipFlags & 1) != 0 ? -1.0f : 1.0f, (flipFlags & 2) != 0 ? -1.0f : 1.0f);
    t = KXGfxTransformTranslate(t, float(rw) / 2, float(rh) / 2);
    // A locked control keeps its rectangle, so the turned bounds are stretched to fill it.
    if ((flags & KXcontrolflaglockloc) != 0) {
        if (rw != 0 && rh != 0)
            t = KXGfxTransformScale(t, float(rect.width) / float(rw), float(rect.height) / float(rh));
    } else {
        // The control takes the turned bounds and stays centred.
        int32_t ow = rect.width, oh = rect.height;
        uint16_t nw = ControlSide(rw), nh = ControlSide(rh);
        // An odd difference cannot be halved evenly, so the extra 1 makes opposite changes cancel.
        // Width 101 to 50 moves x by 25 + 1 = 26, and 50 back to 101 moves it by -51 >> 1 = -26;
        // without it, repeated turns would make the control creep.
        int32_t dx = ((ow - int32_t(nw)) >> 1) + ((ow % 2 == 1 && nw % 2 == 0) ? 1 : 0);
        int32_t dy = ((oh - int32_t(nh)) >> 1) + ((oh % 2 == 1 && nh % 2 == 0) ? 1 : 0);
        rect.x = MovedCoordinate(rect.x, dx);
        rect.y = MovedCoordinate(rect.y, dy);
        rect.width = nw;
        rect.height = nh;
        // Only when ControlSide had to limit a side does the picture need scaling to the control,
        // as with bounds 70000 wide in a control of 65535.
        if (nw != rw || nh != rh)
            t = KXGfxTransformScale(t, float(nw) / float(rw), float(nh) / float(rh));
    }
    transform = ToImageTransform(t);
    transformed = 1;
}

void KXImage::ComputeScaleTransform()
{
    uint32_t w = 0, h = 0;
    // Without a natural size there is nothing to scale from.
    if (!GetRepGeometry(&w, &h) || w == 0 || h == 0) {
        // The flips still apply; ComputeFlipTransform falls back on the control's size.
        ComputeFlipTransform();
        return;
    }
    if (w == rect.width && h == rect.height && (flipFlags & 3) == 0) {
        transformed = 0;
        return;
    }
    KXGfxTransform t = KXGfxTransformMakeIdentity();
    // Flips are made about the natural centre before scaling. For a 200 wide picture in a 100 wide
    // control, x 0 goes to -100, 100 and 200, and then scales to 100, the right edge.
    if ((flipFlags & 3) != 0) {
        t = KXGfxTransformMakeTranslation(-float(w) / 2, -float(h) / 2);
        t = KXGfxTransformScale(t, (flipFlags & 1) != 0 ? -1.0f : 1.0f, (flipFlags & 2) != 0 ? -1.0f : 1.0f);
        t = KXGfxTransformTranslate(t, float(w) / 2, float(h) / 2);
    }
    t = KXGfxTransformScale(t, float(rect.width) / float(w), float(rect.height) / float(h));
    transform = ToImageTransform(t);
    transformed = 1;
}

void KXImage::ComputeFlipTransform()
{
    if ((flipFlags & 3) == 0) {
        transformed = 0;
        return;
    }
    uint32_t w = 0, h = 0;
    if (!GetRepGeometry(&w, &h) || w == 0 || h == 0) {
        w = rect.width;
        h = rect.height;
    }
    // Mirroring about the centre keeps the picture in its own bounds: at width 100, x 10 goes to
    // -40, 40 and then 90.
    KXGfxTransform t = KXGfxTransformMakeTranslation(-float(w) / 2, -float(h) / 2);
    t = KXGfxTransformScale(t, (flipFlags & 1) != 0 ? -1.0f : 1.0f, (flipFlags & 2) != 0 ? -1.0f : 1.0f);
    t = KXGfxTransformTranslate(t, float(w) / 2, float(h) / 2);
    transform = ToImageTransform(t);
    transformed = 1;
}

// Picks what to draw and how. The representation handed out is not retained for the caller, and a
// resampled one can be released by a later RecomputeTransform or by another call here. The
// transform counts only when drawnTransformed is true.
bool KXImage::ChooseDrawRep(KXImageRep **drawn, bool *drawnTransformed, KXImageTransform *drawnTransform)
{
    if (rep == nullptr)
        return false;
    bool rotated = transformed && KXGfxTransformHasSkew(ToGfxTransform(transform));
    // The picture itself is drawn when there is nothing to resample, when it is turned, below best
    // quality, or when centreRect.x holds anything but -32768.
    if (!transformed || rotated || resizeQuality != 2 || centreRect.x != -32768) {
        *drawn = rep;
        *drawnTransformed = transformed != 0;
        *drawnTransform = transform;
        return true;
    }
    // Best quality: a copy resampled once to the control's size and flips.
    bool horizontal = (flipFlags & 1) != 0, vertical = (flipFlags & 2) != 0;
    if (resampled == nullptr || !resampled->Matches(rect.width, rect.height, horizontal, vertical, rep)) {
        KXImageRep *made = nullptr;
        // The new copy is made before the old one is released, so a failure leaves the cached copy
        // in place.
        if (!KXImageRepCreateResampled(rect.width, rect.height, horizontal, vertical, rep, &made))
            return false;
        KXImageRep::Release(resampled);
        resampled = static_cast<KXResampledImageRep *>(made);
    }
    *drawn = resampled;
    *drawnTransformed = false;
    *drawnTransform = KXImageTransform{1, 0, 0, 1, 0, 0};
    return true;
}

// ---- animation -------------------------------------------------------------------

void KXImage::StartPendingAnimation(uint32_t duration)
{
    // timerArmed allows one posted step at a time; a second timer would make the animation run too
    // fast. The request is used up even when nothing could be armed.
    if (animationPending && timerArmed == 0 && KXdisplay != nullptr) {
        timerArmed = 1;
        KXdisplay->AddTimer(this, KXnameinternal, duration);
    }
    animationPending = false;
}

void KXImage::HandleTimer(KXName *message, KXParameter *parameters)
{
    if (KXNameIsEqualTo(message, KXnameinternal2, true)) {
        StepMagnifyOutline();
        return;
    }
    if (!KXNameIsEqualTo(message, KXnameinternal, true)) {
        KXControl::HandleTimer(message, parameters);
        return;
    }
    // The same message drives the selection outline and the animation. While a selection exists
    // the outline posts its own next step and returns, so frames do not advance.
    KXMutableImageRep *painting = GetMutableRep();
    if (painting != nullptr && painting->HasSelection()) {
        // The marching ants move on.
        KXpaintantsphase = uint8_t((KXpaintantsphase + 1) % 8);
        Redraw(rect);
        if (KXdisplay != nullptr)
            KXdisplay->AddTimer(this, KXnameinternal, KXmovespeed);
        return;
    }
    // The step that was posted has arrived.
    timerArmed = 0;
    // A hidden image with no dependents posts no further step, so its animation rests until
    // something arms the timer again.
    bool shown = (flags & KXobjectflagvisible) != 0 || dependents != nullptr;
    if (!shown || repeatCounter == 0 || rep == nullptr || rep->GetFrameCount() < 2)
        return;
    AdvanceFrame();
    // Tested again after the advance, so that a counter now at 0 ends the chain.
    if (repeatCounter != 0)
        PostFrameStep();
}

bool KXImage::PostFrameStep()
{
    if (rep == nullptr || KXdisplay == nullptr)
        return false;
    // After AdvanceFrame this is the frame now current, so its own duration sets the wait for the
    // next step. A negative currentFrame counts as frame 0.
    uint32_t index = uint32_t(std::max<int16_t>(currentFrame, 0));
    KXGfxImageFrame frame;
    if (!rep->LockImageFrame(index, GetDensity(), &frame))
        return false;
    timerArmed = 1;
    // The duration is read while the frame is still locked, and the unlock uses the same index as
    // the lock.
    KXdisplay->AddTimer(this, KXnameinternal, frame.duration);
    rep->UnlockImageFrame(index, &frame);
    return true;
}
