// The visual-effect player. The effects queued by the visual statement play
// one after another over an area of the stack's window: each renders its
// target picture (the card as it is now, or a plain colour), shows the
// starting picture, then shows frames composed from the two at the time
// elapsed on the engine's clock until the whole target shows. Meanwhile the
// screen and message sending are locked, so that no handler runs and no
// ordinary redraw happens between frames. Each frame goes to the stack's
// window (its surface without a window system) and is shown at once.
#include "objects/obj_effectplay.h"

#include "commands/cmd_inputprops.h"
#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/gfx_visualeffect.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"
#include "media/med_clip.h"
#include "media/med_qteffect.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacksurface.h"
#include "objects/obj_visual.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "objects/runtime/rt_security.h"
#include "platform/windows/win_display.h"
#include "services/svc_clock.h"
#include "services/svc_file.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>
#include <string>

namespace {

// The blend-mode number of difference, which white turns into inversion.
const int32_t kBlendDifference = 22;
// How often a started sound is kept playing, in milliseconds.
const uint32_t kSoundPollMilliseconds = 250;

// Where an effect plays: the area of the window (window coordinates), the
// same area in device pixels, and that device area back in stack
// coordinates.
struct KXEffectAreas {
    KXRectangle window;
    KXRectangle device;
    KXGfxRect stack;
};

// The window's own rectangle (0, 0, width, height).
KXRectangle WindowBounds(const KXStack *stack)
{
    KXRectangle window = stack->GetStackRect();
    if (window.width == 0 || window.height == 0)
        window = stack->rect;
    return KXRectangle{0, 0, window.width, window.height};
}

// The areas of the rectangle (stack coordinates) on the visible card; false
// when nothing of it shows.
bool EffectAreasCompute(const KXStack *stack, const KXRectangle &rect, KXEffectAreas *areas)
{
    KXRectangle card = stack->GetCardRect();
    int32_t scroll = stack->GetScroll();
    KXRectangle visible =
        KXRectangleClamped(card.x, int64_t(card.y) + scroll, card.width, int64_t(card.height) - scroll);
    KXRectangle shown = KXRectangleIntersect(visible, rect);
    areas->window = KXRectangleIntersect(KXRectangleTransform(shown, stack->GetViewTransform()), WindowBounds(stack));
    areas->device = KXEffectRectScale(areas->window, stack->GetPixelScale());
    if (KXRectangleIsEmpty(areas->device))
        return false;
    KXGfxRect device{float(areas->device.x), float(areas->device.y), float(areas->device.width),
                     float(areas->device.height)};
    areas->stack = KXGfxTransformRect(device, KXGfxTransformInvert(stack->GetDeviceTransform()));
    return true;
}

// The picture an effect ends on, over the device area: the card as it is
// now (inverted for "inverse") or a plain colour. Null when it could not
// be made.
KXGfxImage *TargetRender(KXStack *stack, uint32_t target, const KXEffectAreas &areas)
{
    KXGfxContext *context = nullptr;
    if (!KXGfxContextCreate(areas.device.width, areas.device.height, false, &context))
        return nullptr;
    KXGfxContextTranslate(context, -float(areas.device.x), -float(areas.device.y));
    KXGfxContextConcatTransform(context, stack->GetDeviceTransform());
    const KXGfxRect &area = areas.stack;
    KXGfxContextClipToRect(context, area.x, area.y, area.width, area.height);
    auto fill = [&](float level) {
        KXGfxContextSetFillRGBAColor(context, level, level, level, 1.0f);
        KXGfxContextBeginPath(context);
        KXGfxContextAddRectangle(context, area.x, area.y, area.width, area.height);
        KXGfxContextFill(context);
    };
    switch (target) {
    case KXeffecttargetblack: fill(0.0f); break;
    case KXeffecttargetwhite: fill(1.0f); break;
    case KXeffecttargetgray: fill(0.5f); break;
    default: {
        KXCard *card = static_cast<KXCard *>(stack->currentCard);
        if (card != nullptr) {
            KXGfxDrawContext drawing(context);
            card->Draw(&drawing, KXRectangleFromGfxRect(area));
        }
        if (target == KXeffecttargetinverse) {
            KXGfxContextSetBlendMode(context, kBlendDifference);
            fill(1.0f);
        }
        break;
    }
    }
    KXGfxImage *image = nullptr;
    if (!KXGfxContextIsValid(context) || !KXGfxContextCopyImage(context, &image))
        image = nullptr;
    KXGfxContextRelease(context);
    return image;
}

// The snapshot's picture of the device area: the snapshot itself when it
// covers exactly that area, else the area cut from it (what it does not
// cover stays black). Null when memory runs out.
KXGfxImage *StartFromSnapshot(const KXEffectSnapshot &snapshot, const KXRectangle &device)
{
    if (snapshot.area.x == device.x && snapshot.area.y == device.y && snapshot.area.width == device.width &&
        snapshot.area.height == device.height)
        return KXGfxImageRetain(snapshot.image);
    KXGfxContext *context = nullptr;
    if (!KXGfxContextCreate(device.width, device.height, false, &context))
        return nullptr;
    KXGfxContextDrawImage(context, snapshot.image,
                          KXGfxRect{float(snapshot.area.x - device.x), float(snapshot.area.y - device.y),
                                    float(snapshot.area.width), float(snapshot.area.height)},
                          0);
    KXGfxImage *image = nullptr;
    if (!KXGfxContextIsValid(context) || !KXGfxContextCopyImage(context, &image))
        image = nullptr;
    KXGfxContextRelease(context);
    return image;
}

// Starts the effect's sound: an audio clip of the stack of that name, or
// else a sound file of that name where files may be read.
void SoundStart(KXStack *stack, const std::string &name)
{
    KXAudioClip *clip = static_cast<KXAudioClip *>(stack->FindObject(KXobjecttypeaudioclip, name.c_str()));
    if (clip == nullptr) {
        char *bytes = nullptr;
        uint32_t length = 0;
        if (!KXSecurityCanAccessDisk() || !KXFileReadAll(name, &bytes, &length, true))
            return;
        clip = new (std::nothrow) KXAudioClip;
        bool imported = clip != nullptr && length != 0 &&
                        clip->Import(name.c_str(), reinterpret_cast<const uint8_t *>(bytes), length);
        KXMemoryDeallocate(bytes);
        if (!imported) {
            delete clip;
            return;
        }
        clip->SetDeleteWhenDone(true);
    }
    KXAudioPlaybackStop();
    KXaudioplaying = clip;
    if (KXAudioPlaybackPoll() && KXdisplay != nullptr)
        KXdisplay->AddTimer(clip, KXnameinternal, kSoundPollMilliseconds);
}

// The opacity level in percent last applied to the window.
uint32_t AppliedOpacity(const KXStack *stack)
{
    return std::min<uint32_t>(stack->windowBlendLevel, 100);
}

// The stack's own opacity in percent (its blend level field holds the
// opacity: 100 opaque).
uint32_t StackOpacity(const KXStack *stack)
{
    return std::min<uint32_t>(stack->blendLevel, 100);
}

// The frames of one effect: draws each into the frame context (the
// effect's rectangle at 0, 0) and shows it on the window at the device
// area, until the whole duration has passed. The window's opacity moves
// from the applied level to the stack's meanwhile. Sets aborted when a
// wait between frames was interrupted, and then ends at the last frame.
void FramesPlay(KXStack *stack, KXGfxContext *frame, KXEffectStep step, const KXRectangle &device, bool animate,
                bool *aborted)
{
    uint32_t from = AppliedOpacity(stack), to = StackOpacity(stack);
    double start = 0.0;
    step.rect.x = step.rect.y = 0;
    if (!animate)
        return;
    for (;;) {
        if (step.code == KXeffectquicktime)
            KXQuickTimeEffectStep(step.rect, frame, step.elapsed, step.duration);
        else
            KXEffectRenderStep(frame, step);
        KXGfxImage *image = nullptr;
        if (KXGfxContextCopyImage(frame, &image))
            KXStackSurfacePresent(stack, image, device.x, device.y);
        KXGfxImageRelease(image);
        // The window's alpha at this frame's time goes out with its pixels.
        if (from != to) {
            double p = double(step.elapsed) / step.duration;
            double level = (double(from) * 255 + p * (double(to) - double(from)) * 255) / 100;
            KXStackSurfaceSetAlpha(stack, uint8_t(int32_t(std::trunc(level))));
        }
        KXStackSurfaceFlush(stack);
        if (start == 0.0)
            start = KXTimeNow();
        if (step.elapsed == step.duration)
            break;
        double now = KXTimeNow();
        double ms = std::ceil((now - start) * 1000.0);
        uint32_t n = ms <= 0 ? 0 : ms >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(ms);
        if (n == step.elapsed)
            n = step.elapsed + 1;
        step.elapsed = std::min(n, step.duration);
        bool interrupted = KXdisplay != nullptr &&
                           KXdisplay->Wait(start + step.elapsed / 1000.0 - now, false, false);
        if (interrupted)
            *aborted = true;
        if (*aborted)
            step.elapsed = step.duration;
    }
}

// Frees the queued effects from the one given on.
void EffectsFree(KXVisualEffect *effect)
{
    while (effect != nullptr) {
        KXVisualEffect *next = effect->next;
        delete effect;
        effect = next;
    }
}

}  // namespace

void KXEffectSnapshotRelease(KXStack *stack)
{
    KXEffectSnapshot *snapshot = static_cast<KXEffectSnapshot *>(stack->effectSnapshot);
    stack->effectSnapshot = nullptr;
    if (snapshot != nullptr)
        KXGfxImageRelease(snapshot->image);
    delete snapshot;
}

KXRectangle KXEffectObjectArea(KXObject *object)
{
    KXStack *stack = object != nullptr ? object->GetStack() : nullptr;
    if (stack == nullptr)
        return KXRectangle{0, 0, 0, 0};
    uint32_t type = object->GetType();
    if (type == KXobjecttypestack || type == KXobjecttypecard)
        return stack->GetCardRect();
    if (KXControl *control = dynamic_cast<KXControl *>(object))
        return control->GetEffectiveRect();
    return stack->GetCardRect();
}

void KXStack::TakeEffectSnapshot(const KXRectangle &area)
{
    KXEffectSnapshotRelease(this);
    if (!KXStackSurfaceIsAvailable(this) || (flags & KXobjectflagvisible) == 0)
        return;
    KXEffectAreas areas;
    if (!EffectAreasCompute(this, KXRectangleUnion(GetCardRect(), area), &areas))
        return;
    KXGfxImage *image = TargetRender(this, KXeffecttargetcard, areas);
    if (image == nullptr)
        return;
    KXEffectSnapshot *snapshot = new (std::nothrow) KXEffectSnapshot{image, areas.device};
    if (snapshot == nullptr) {
        KXGfxImageRelease(image);
        return;
    }
    effectSnapshot = snapshot;
}

void KXStack::PlayVisualEffects(const KXRectangle &rect, bool *aborted)
{
    *aborted = false;
    KXVisualEffect *queue = KXeffectqueue;
    KXeffectqueue = nullptr;
    KXEffectSnapshot *snapshot = static_cast<KXEffectSnapshot *>(effectSnapshot);
    KXEffectAreas areas;
    if (queue == nullptr || snapshot == nullptr || !KXStackSurfaceIsAvailable(this) ||
        !EffectAreasCompute(this, rect, &areas)) {
        EffectsFree(queue);
        return;
    }
    effectInProgress = true;
    uint8_t keptLockMessages = KXlockmessages;
    KXlockmessages = 1;
    if (KXlockscreen < UINT16_MAX)
        KXlockscreen++;
    KXGfxImage *start = StartFromSnapshot(*snapshot, areas.device);
    KXGfxContext *frame = nullptr;
    if (start == nullptr || !KXGfxContextCreate(areas.device.width, areas.device.height, false, &frame)) {
        EffectsFree(queue);
        queue = nullptr;
    }
    while (queue != nullptr) {
        KXVisualEffect *effect = queue;
        queue = effect->next;
        uint32_t duration = KXEffectDuration(effect->effectCode, effect->speed, KXeffectrate);
        bool plain = effect->effectCode == KXeffectplain;
        KXGfxImage *target = plain ? nullptr : TargetRender(this, effect->finalImage, areas);
        KXEffectStep step{start, target, effect->effectCode, effect->direction, areas.device, 0, duration};
        // The first frame: the starting picture.
        KXEffectStep first = step;
        first.rect.x = first.rect.y = 0;
        KXEffectRenderStart(frame, first);
        KXGfxImage *image = nullptr;
        if (KXGfxContextCopyImage(frame, &image))
            KXStackSurfacePresent(this, image, areas.device.x, areas.device.y);
        KXGfxImageRelease(image);
        KXStackSurfaceFlush(this);
        if (effect->hasSound) {
            SoundStart(this, effect->sound);
            // A wait for the sound to start, which any event ends; an
            // interruption ends the whole run on the starting picture.
            if (KXdisplay != nullptr && KXdisplay->Wait(KXsyncrate / 1000.0, false, true)) {
                *aborted = true;
                KXGfxImageRelease(target);
                delete effect;
                EffectsFree(queue);
                break;
            }
        }
        bool animate = !plain || AppliedOpacity(this) != StackOpacity(this);
        // A missing target picture leaves the starting one in place.
        if (target == nullptr && !plain)
            step.code = KXeffectnone;
        // An effect the engine has no word for may be one the media library
        // runs: a coded description or a name of its list.
        KXRectangle whole{0, 0, areas.device.width, areas.device.height};
        if (step.code == KXeffectnone && target != nullptr &&
            KXQuickTimeRunEffect(effect->effect, effect->direction, start, target, whole))
            step.code = KXeffectquicktime;
        FramesPlay(this, frame, step, areas.device, animate, aborted);
        if (step.code == KXeffectquicktime)
            KXQuickTimeEndEffect();
        // The next effect starts from this one's target; plain keeps its
        // starting picture.
        if (target != nullptr) {
            KXGfxImageRelease(start);
            start = target;
        }
        delete effect;
    }
    KXGfxContextRelease(frame);
    KXEffectSnapshotRelease(this);
    if (start != nullptr) {
        effectSnapshot = new (std::nothrow) KXEffectSnapshot{start, areas.device};
        if (effectSnapshot == nullptr)
            KXGfxImageRelease(start);
    }
    if (KXlockscreen != 0 && --KXlockscreen == 0)
        KXpendingwork |= kKXPendingRedraw;
    KXlockmessages = keptLockMessages;
    KXStackSurfaceApplyOpacity(this);
    effectInProgress = false;
    // The card's own drawing replaces the last frame.
    AddUpdateRect(areas.window);
}
