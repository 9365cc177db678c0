// The movie controller the engine draws below a player's movie when
// showController is on: a play/pause button, the time slider with the
// player's selection, and buttons that step one frame back and forward.
// Presses of the pointer and keys the scripts leave alone work it; once
// a press or a key that moves the time or the selection is over, what
// changed is reported: "selectionChanged" when the selection moved and
// "currentTimeChanged" with the time when the movie's time did. The same
// report follows when playing reaches the end of the movie or of its
// selection.
#include "media/med_player.h"

#include "graphics/draw/drw_context.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/shim/shim_media.h"
#include "platform/windows/win_display.h"
#include "services/svc_clock.h"

#include <algorithm>
#include <cstdint>

namespace {

// The bar's height, and the side of each of its square buttons.
const int kBarHeight = 16;
const int kButton = 16;
// The slider's track keeps this far from the buttons beside it.
const int kTrackMargin = 4;
// A bar narrower than this has no room for the step buttons.
const int kStepButtonsWidth = 4 * kButton;
// How much the up and down keys change the loudness.
const uint16_t kLoudnessStep = 10;
const uint32_t kKeyHome = 0xFF50, kKeyEnd = 0xFF57;

#define KX_GREY(v) KXColor{0, (v) * 257u, (v) * 257u, (v) * 257u, 0}
const KXColor kBarFace = KX_GREY(212u);
const KXColor kBarEdge = KX_GREY(128u);
const KXColor kGlyph = KX_GREY(32u);
const KXColor kTrack = KX_GREY(96u);
const KXColor kThumbFace = KX_GREY(244u);
const KXColor kSelection = KXColor{0, 48u * 257u, 112u * 257u, 208u * 257u, 0};

KXMediaMovie *MovieOf(const KXPlayer *player)
{
    return player->IsPrepared() ? static_cast<KXMediaMovie *>(player->media.movie) : nullptr;
}

int64_t DurationOf(const KXPlayer *player)
{
    KXMediaMovie *movie = MovieOf(player);
    return movie != nullptr ? KXMediaMovieDuration(movie) : 0;
}

int64_t PositionOf(const KXPlayer *player)
{
    KXMediaMovie *movie = MovieOf(player);
    return movie != nullptr ? KXMediaMoviePosition(movie) : int64_t(player->currentTime);
}

bool HasStepButtons(const KXRectangle &bar)
{
    return bar.width >= kStepButtonsWidth;
}

// The slider's track: the left end and the length along the bar.
void TrackOf(const KXRectangle &bar, int32_t *left, int32_t *length)
{
    int32_t right = bar.x + bar.width - (HasStepButtons(bar) ? 2 * kButton : 0) - kTrackMargin;
    *left = bar.x + kButton + kTrackMargin;
    *length = std::max<int32_t>(right - *left, 1);
}

// Where on the track a time of the movie lies.
int32_t TrackX(const KXRectangle &bar, int64_t time, int64_t duration)
{
    int32_t left, length;
    TrackOf(bar, &left, &length);
    if (duration <= 0)
        return left;
    return left + int32_t(std::clamp<int64_t>(time, 0, duration) * length / duration);
}

// The time of the movie at a place on the track.
int64_t TrackTime(const KXRectangle &bar, int32_t x, int64_t duration)
{
    int32_t left, length;
    TrackOf(bar, &left, &length);
    return std::clamp<int64_t>(int64_t(x - left) * duration / length, 0, duration);
}

void FillTriangle(KXDrawContext *context, int x1, int y1, int x2, int y2, int x3, int y3)
{
    KXPoint points[3] = {{int16_t(x1), int16_t(y1)}, {int16_t(x2), int16_t(y2)}, {int16_t(x3), int16_t(y3)}};
    context->FillPolygon(points, 3);
}

// Fills whole pixels: x, y and the size as given.
void Fill(KXDrawContext *context, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    KXRectangle r = {int16_t(x), int16_t(y), uint16_t(width), uint16_t(height)};
    context->FillRects(&r, 1);
}

}  // namespace

KXRectangle KXPlayer::GetControllerRect() const
{
    if ((flags & KXplayerflagshowcontroller) == 0 || rect.height < kBarHeight)
        return KXRectangle{rect.x, rect.y, 0, 0};
    return KXRectangle{rect.x, int16_t(rect.y + rect.height - kBarHeight), rect.width, uint16_t(kBarHeight)};
}

void KXPlayer::DrawController(KXDrawContext *context)
{
    KXRectangle bar = GetControllerRect();
    if (bar.width == 0)
        return;
    const int x = bar.x, y = bar.y, right = bar.x + bar.width;
    context->SetFillStyle(0, nullptr, 0, 0);
    context->SetForeground(kBarFace);
    Fill(context, bar.x, bar.y, bar.width, bar.height);
    context->SetForeground(kBarEdge);
    Fill(context, x, y, bar.width, 1);
    Fill(context, x + kButton - 1, y + 1, 1, kBarHeight - 1);
    bool steps = HasStepButtons(bar);
    if (steps) {
        Fill(context, right - 2 * kButton, y + 1, 1, kBarHeight - 1);
        Fill(context, right - kButton, y + 1, 1, kBarHeight - 1);
    }
    // The play button shows what a press does: play while paused, pause
    // while playing.
    context->SetForeground(kGlyph);
    if ((state & KXplayerstatepaused) != 0 || !IsPrepared()) {
        FillTriangle(context, x + 5, y + 4, x + 5, y + 13, x + 11, y + 8);
    } else {
        Fill(context, x + 4, y + 4, 3, 9);
        Fill(context, x + 9, y + 4, 3, 9);
    }
    if (steps) {
        int back = right - 2 * kButton, forward = right - kButton;
        Fill(context, back + 4, y + 4, 2, 9);
        FillTriangle(context, back + 12, y + 4, back + 12, y + 13, back + 7, y + 8);
        FillTriangle(context, forward + 4, y + 4, forward + 4, y + 13, forward + 9, y + 8);
        Fill(context, forward + 10, y + 4, 2, 9);
    }
    // The track, the selection on it and the thumb at the movie's time.
    int32_t left, length;
    TrackOf(bar, &left, &length);
    int64_t duration = DurationOf(this);
    context->SetForeground(kTrack);
    Fill(context, left, y + 6, length, 4);
    if (controllerStart >= 0 && controllerEnd >= 0 && duration > 0) {
        int32_t from = TrackX(bar, controllerStart, duration), to = TrackX(bar, controllerEnd, duration);
        context->SetForeground(kSelection);
        Fill(context, from, y + 5, std::max(to - from, 1), 6);
    }
    int32_t at = TrackX(bar, PositionOf(this), duration);
    KXRectangle thumb = {int16_t(at - 3), int16_t(y + 3), 7, 11};
    context->SetForeground(kThumbFace);
    Fill(context, thumb.x, thumb.y, thumb.width, thumb.height);
    context->SetForeground(kGlyph);
    context->DrawRect(thumb, true);
}

bool KXPlayer::ControllerPress(int16_t x, int16_t y)
{
    KXRectangle bar = GetControllerRect();
    if (bar.width == 0 || !KXRectangleContainsPoint(bar, x, y) || !Prepare() || !IsPrepared())
        return false;
    int right = bar.x + bar.width;
    bool steps = HasStepButtons(bar);
    if (x < bar.x + kButton) {
        controllerPart = KXcontrollerplay;
        SetPaused((state & KXplayerstatepaused) == 0);
    } else if (steps && x >= right - kButton) {
        controllerPart = KXcontrollerstepforward;
        StepForward();
    } else if (steps && x >= right - 2 * kButton) {
        controllerPart = KXcontrollerstepback;
        StepBackward();
    } else {
        // The slider: the movie pauses while the thumb is dragged, and with
        // showSelection a shifted press drags out a selection from the
        // movie's time instead.
        playedBeforePress = (state & KXplayerstatepaused) == 0 ? 1 : 0;
        SetPaused(true);
        if ((flags & KXplayerflagshowselection) != 0 && (KXmodifiers & KXkeymodifiershift) != 0) {
            controllerPart = KXcontrollerselection;
            selectionAnchor = int32_t(PositionOf(this));
        } else {
            controllerPart = KXcontrollerslider;
        }
        ControllerDrag(x);
    }
    RequestRedraw();
    return true;
}

void KXPlayer::ControllerDrag(int16_t x)
{
    int64_t duration = DurationOf(this);
    int32_t time = int32_t(TrackTime(GetControllerRect(), x, duration));
    if (controllerPart == KXcontrollerslider) {
        MoveTo(uint32_t(time));
    } else if (controllerPart == KXcontrollerselection) {
        controllerStart = std::min(selectionAnchor, time);
        controllerEnd = std::max(selectionAnchor, time);
    } else {
        return;
    }
    RequestRedraw();
}

void KXPlayer::ControllerRelease()
{
    uint8_t part = controllerPart;
    controllerPart = KXcontrollernone;
    if ((part == KXcontrollerslider || part == KXcontrollerselection) && playedBeforePress != 0)
        SetPaused(false);
    playedBeforePress = 0;
    // Playing and pausing move neither the time nor the selection.
    if (part != KXcontrollernone && part != KXcontrollerplay)
        ControllerPollSoon();
}

bool KXPlayer::ControllerKey(uint32_t key)
{
    if (!IsPrepared() || backEnd != KXplayerbackendqt)
        return false;
    bool moves = true;
    switch (key) {
    case ' ':
    case KXkeyreturn:
    case KXkeyenter:
        SetPaused((state & KXplayerstatepaused) == 0);
        moves = false;
        break;
    case KXkeyleft:
        StepBackward();
        break;
    case KXkeyright:
        StepForward();
        break;
    case KXkeyup:
        SetLoudness(uint16_t(std::min<int>(playLoudness + kLoudnessStep, 100)));
        moves = false;
        break;
    case KXkeydown:
        SetLoudness(uint16_t(std::max<int>(playLoudness - kLoudnessStep, 0)));
        moves = false;
        break;
    case kKeyHome:
        MoveTo(0);
        break;
    case kKeyEnd:
        MoveTo(uint32_t(DurationOf(this)));
        break;
    default:
        return false;
    }
    RequestRedraw();
    if (moves)
        ControllerPollSoon();
    return true;
}

void KXPlayer::ControllerPollSoon()
{
    if (KXdisplay != nullptr)
        KXdisplay->AddPendingMessage(this, KXnameinternal2, KXTimeNow(), nullptr);
}

void KXPlayer::ControllerPoll()
{
    // Nothing is reported while a press is still under way.
    if (!IsPrepared() || controllerPart != KXcontrollernone)
        return;
    if (controllerStart != startTime || controllerEnd != endTime) {
        startTime = controllerStart;
        endTime = controllerEnd;
        SendMessage(KXnameselectionchanged, nullptr, true, false, false);
    }
    int64_t position = PositionOf(this);
    if (position != int64_t(currentTime)) {
        currentTime = uint32_t(position);
        SendMessageInt1(KXnamecurrenttimechanged, int32_t(position));
    }
}

bool KXPlayer::MouseDown(uint16_t button)
{
    uint16_t tool = KXToolInEffect(this);
    // An editing tool selects the player to move it, and the movie pauses.
    if (button == 1 && (tool == KXtoolpointer || KXToolMakesControls(tool)))
        SetPaused(true);
    bool taken;
    if (!OwnPressStart(button, &taken))
        return taken;
    if (tool == KXtoolbrowse && (button == 1 || button == 3))
        ControllerPress(pointerX, pointerY);
    if (tool == KXtoolbrowse || button != 1)
        SendMessageInt1(KXnamemousedown, button);
    return tool == KXtoolbrowse || tool == KXtoolhelp;
}

bool KXPlayer::MouseUp(uint16_t button)
{
    bool taken;
    if (!OwnReleaseStart(button, &taken))
        return taken;
    if (button == 1 || button == 3)
        ControllerRelease();
    uint16_t tool = KXToolInEffect(this);
    bool outside = !KXRectangleContainsPoint(rect, pointerX, pointerY);
    if (tool == KXtoolbrowse || button != 1)
        SendMessageInt1(outside ? KXnamemouserelease : KXnamemouseup, button);
    return tool == KXtoolbrowse || tool == KXtoolhelp;
}

bool KXPlayer::MouseMove(int16_t x, int16_t y)
{
    if (controllerPart == KXcontrollerslider || controllerPart == KXcontrollerselection) {
        ControllerDrag(x);
        pointerX = x;
        pointerY = y;
        return true;
    }
    return KXControl::MouseMove(x, y);
}

bool KXPlayer::KeyDown(const char *text, uint32_t key)
{
    if (KXObject::KeyDown(text, key) || ControllerKey(key))
        return true;
    // Without a controller to take them, Space and Return click the player
    // as they click any control.
    if (key != ' ' && key != KXkeyreturn && key != KXkeyenter)
        return false;
    SendMessageText1(KXnamemouseup, KXStringRef("1", 1));
    return true;
}
