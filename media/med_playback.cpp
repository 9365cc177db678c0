// Playing a player's movie through the media services: opening it from a
// file or URL, pausing and playing it over its selection at its rate,
// looping, the callbacks sent at their times, playStopped at its end, and
// drawing its current frame into the player's rectangle. Times are in
// milliseconds (a time scale of 1000).
#include "media/med_player.h"

#include "commands/cmd_soundprops.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "graphics/draw/drw_context.h"
#include "graphics/library/gfx_image.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/shim/shim_media.h"
#include "platform/windows/win_display.h"
#include "services/svc_clock.h"
#include "services/svc_file.h"
#include "services/svc_result.h"

#include <cassert>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The flag of the player's border.
const uint32_t kPlayerShowBorder = 0x20;
// How often a playing movie is looked after.
const uint32_t kPlayerPollMilliseconds = 50;
// The height of a movie controller.
const int kControllerHeight = 16;

// One line of the callbacks: a message sent with its parameter when the
// movie reaches the time.
struct KXPlayerCallback {
    // Milliseconds from the start of the movie, read by strtoll, so a text that starts with no
    // number counts as 0.
    int64_t time;
    // A reference owned by the entry from KXNameCreate on, given back in KXPlayerFreeCallbacks.
    KXName *message;
    std::string parameter;
    // Cleared when the message is sent, so that the next poll does not send it again; playing,
    // looping and seeking set it anew.
    bool armed;
};
typedef std::vector<KXPlayerCallback> KXPlayerCallbacks;

// Null until OpenMovie has stored the handle and again after CloseMovie, so callers check
// IsPrepared or media.movie first.
KXMediaMovie *MovieOf(const KXPlayer *player)
{
    return static_cast<KXMediaMovie *>(player->media.movie);
}

KXPlayerCallbacks *CallbacksOf(const KXPlayer *player)
{
    return static_cast<KXPlayerCallbacks *>(player->media.callbackList);
}

// Whether the file name is a URL given whole to the media services.
bool KXPlayerIsURL(const char *name)
{
    // The comparison minds case: "HTTP:" is not matched and would be resolved as a path.
    for (const char *prefix : {"https:", "http:", "ftp:", "file:", "rtsp:"})
        if (strncmp(name, prefix, strlen(prefix)) == 0)
            return true;
    return false;
}

// The URI of the player's movie; empty when the path cannot be made one.
std::string KXPlayerMovieURI(const char *name)
{
    if (KXPlayerIsURL(name))
        return name;
    std::string absolute;
    if (!KXPathResolveNative(name, &absolute))
        return std::string();
    return KXMediaFileURI(absolute.c_str());
}

// Does nothing without a list, so SetCallbacks may call it before the first list is built. The
// names go before the list that holds them.
void KXPlayerFreeCallbacks(KXPlayer *player)
{
    KXPlayerCallbacks *list = CallbacksOf(player);
    if (list == nullptr)
        return;
    for (KXPlayerCallback &entry : *list)
        KXNameRelease(entry.message);
    delete list;
    player->media.callbackList = nullptr;
}

// Arms the callbacks whose time lies after the position (all for a
// negative position).
void KXPlayerArmCallbacks(KXPlayer *player, int64_t position)
{
    // The comparison is strict, so a caller that starts playing at a time passes that time less
    // one: from 1000 it passes 999, and a callback at 1000 is still sent. From 0 it passes -1,
    // which arms the whole list.
    if (KXPlayerCallbacks *list = CallbacksOf(player))
        for (KXPlayerCallback &entry : *list)
            entry.armed = position < 0 || entry.time > position;
}

// Sends the armed callbacks the movie has reached.
void KXPlayerFireCallbacks(KXPlayer *player, int64_t position)
{
    KXPlayerCallbacks *list = CallbacksOf(player);
    // Without a display nothing can be sent, and the entries stay armed.
    if (list == nullptr || KXdisplay == nullptr)
        return;
    for (KXPlayerCallback &entry : *list) {
        // Times are compared with the polled position, not met exactly: a callback at 1000 goes
        // out at the first poll that finds 1000 or more, which may be some 50 milliseconds late.
        if (!entry.armed || entry.time > position)
            continue;
        entry.armed = false;
        KXdisplay->AddPendingMessage(player, entry.message, KXTimeNow(), KXParameterWithText(entry.parameter.c_str()));
    }
}


// Where playing goes on from, and where it stops (-1 for the end).
void KXPlayerPlayRange(KXPlayer *player, int64_t *from, int64_t *stop)
{
    // With a duration of 10000 and a played selection of 2000 to 5000, a position of 3000 gives
    // from 3000 and stop 5000, while 0 or 5000 gives from 2000. Without the selection, a movie
    // standing at 10000 starts over from 0 and stop is -1.
    KXMediaMovie *movie = MovieOf(player);
    int64_t duration = KXMediaMovieDuration(movie);
    int64_t position = KXMediaMoviePosition(movie);
    int64_t start = 0, end = duration;
    if ((player->flags & KXplayerflagplayselection) != 0) {
        // A negative end of the selection is unset and leaves the movie's own start or duration in
        // force.
        if (player->startTime >= 0)
            start = player->startTime;
        if (player->endTime >= 0)
            end = player->endTime;
    }
    *from = position > start && position < end ? position : start;
    *stop = end < duration ? end : -1;
}

}  // namespace

// A player without a file name also yields true, so success does not prove that a movie is open;
// callers that need one still test IsPrepared, as SetPaused does. Draw calls it each time, which
// costs little once the movie is open.
bool KXPlayer::Prepare()
{
    if (IsPrepared() || fileName == nullptr || fileName[0] == '\0')
        return true;
    // Only an open control may hold a movie, since the last Close is what stops it.
    if (openCount == 0)
        return false;
    // The richer path unless the player or everyone asked for the simpler
    // one; both open the movie the same way and differ in what they say.
    backEnd = dontUseQT != 0 || KXdontuseqt != 0 ? KXplayerbackendmci : KXplayerbackendqt;
    if (!OpenMovie())
        return false;
    // A new movie starts paused. The bits are set only after OpenMovie has succeeded, so a failure
    // leaves the player off the active list.
    state |= KXplayerstateprepared | KXplayerstatepaused;
    nextActive = KXactiveplayers;
    KXactiveplayers = this;
    return true;
}

bool KXPlayer::OpenMovie()
{
    KXMediaMovie *movie = nullptr;
    std::string uri = KXPlayerMovieURI(fileName);
    int status = uri.empty() ? KXmedianofile : KXMediaMovieOpen(uri.c_str(), &movie);
    if (status != KXmediadone) {
        // A movie file made for this player is of no use once it fails to open. Clearing the flag
        // keeps StopPlaying from deleting it a second time.
        if (deleteFile != 0) {
            KXFileDelete(fileName);
            deleteFile = 0;
        }
        if (backEnd == KXplayerbackendmci)
            KXServicesResultSet("could not open video player");
        else if (status == KXmedianofile)
            KXServicesResultSet("could not open movie file");
        else
            KXServicesResultSet("could not create movie reference");
        // Forgetting the name stops each later Draw from trying the same unreadable movie again,
        // as Prepare then finds nothing to open. A file that was merely not found keeps its name.
        if (backEnd == KXplayerbackendqt && status != KXmedianofile)
            SetString(&fileName, nullptr);
        return false;
    }
    media.movie = movie;
    // The controller starts out agreeing with the player's selection, so its first poll sees no
    // change to report.
    controllerStart = startTime;
    controllerEnd = endTime;
    uint32_t width = 0, height = 0;
    KXMediaMovieSize(movie, &width, &height);
    naturalWidth = uint16_t(width);
    naturalHeight = uint16_t(height);
    FitToMovie();
    // CloseMovie resets currentTime, but a copied player brings along its source's time and opens
    // there.
    if (currentTime != 0)
        KXMediaMovieSeek(movie, currentTime);
    KXMediaMovieSetVolume(movie, playLoudness / 100.0);
    // Runs before Prepare sets the prepared bit, which is why SetCallbacks also accepts a bare
    // media.movie.
    SetCallbacks();
    RequestRedraw();
    return true;
}

void KXPlayer::FitToMovie()
{
    if ((flags & KXcontrolflaglockloc) != 0)
        return;
    bool controller = (flags & KXplayerflagshowcontroller) != 0;
    // A 320 by 240 movie at scale 1 with a controller becomes 320 by 256. In a rectangle at 100,
    // 100 of 200 by 100 it lands at 40, 22, keeping the centre at 200, 150. Without a natural
    // width, as for sound, the player keeps its width, and without a height it shrinks to the bar
    // alone.
    int width = naturalWidth != 0 ? int(naturalWidth * scale) : rect.width;
    int height = naturalHeight != 0 ? int(naturalHeight * scale) : 0;
    if (controller || height == 0)
        height += kControllerHeight;
    KXRectangle fitted = {int16_t(rect.x + rect.width / 2 - width / 2), int16_t(rect.y + rect.height / 2 - height / 2),
                          uint16_t(width), uint16_t(height)};
    if (naturalWidth == 0)
        fitted.x = rect.x;
    SetRect(fitted);
}

// False also when there is no file: Prepare then succeeds, but SetPaused refuses an unprepared
// player.
bool KXPlayer::Play()
{
    return Prepare() && SetPaused(false);
}

bool KXPlayer::SetPaused(bool paused)
{
    if (!IsPrepared())
        return false;
    // Asking for the present state changes nothing and sends no second "playStarted".
    if (paused == ((state & KXplayerstatepaused) != 0))
        return true;
    KXMediaMovie *movie = MovieOf(this);
    if (paused) {
        if (!KXMediaMoviePause(movie))
            return false;
        state |= KXplayerstatepaused;
        return true;
    }
    // The start is worked out afresh on each resume, so a movie that stands at its end, or outside
    // a played selection, goes back to the start of its range.
    int64_t from = 0, stop = -1;
    KXPlayerPlayRange(this, &from, &stop);
    // A rate of zero or less plays at normal speed. When the services refuse, the player stays
    // marked as paused.
    if (!KXMediaMoviePlay(movie, playRate > 0.0 ? playRate : 1.0, from, stop))
        return false;
    state &= ~KXplayerstatepaused;
    KXPlayerArmCallbacks(this, from - 1);
    if (KXdisplay != nullptr) {
        KXStringRef name = KXNameGetStringRef(GetName());
        std::string text(name.data, name.length);
        KXdisplay->AddPendingMessage(this, KXnameplaystarted, KXTimeNow(), KXParameterWithText(text.c_str()));
        // Pausing leaves the poll timer waiting. Cancelling it first keeps a quick pause and
        // resume from running two chains of polls.
        KXdisplay->CancelMessage(this, KXnameinternal);
        KXdisplay->AddTimer(this, KXnameinternal, kPlayerPollMilliseconds);
    }
    return true;
}

void KXPlayer::Poll()
{
    // Returning without a new timer is how polling ends after a pause.
    if (!IsPrepared() || (state & KXplayerstatepaused) != 0)
        return;
    KXMediaMovie *movie = MovieOf(this);
    bool ended = KXMediaMovieReachedEnd(movie);
    int64_t position = KXMediaMoviePosition(movie);
    // At the end the position counts as the largest number, so callbacks still armed go out even
    // when the last position read fell short of their time. They are sent before a loop arms them
    // again.
    KXPlayerFireCallbacks(this, ended ? INT64_MAX : position);
    RequestRedraw();
    if (ended && (flags & KXplayerflaglooping) != 0) {
        int64_t from = 0, stop = -1;
        // Going back to 0 makes KXPlayerPlayRange choose the start of the range. A movie that
        // ended at 4990 of 5000 would otherwise go on from 4990.
        KXMediaMovieSeek(movie, 0);
        KXPlayerPlayRange(this, &from, &stop);
        KXMediaMoviePlay(movie, playRate > 0.0 ? playRate : 1.0, from, stop);
        KXPlayerArmCallbacks(this, from - 1);
        // The loop counts as still playing: no "playStopped" is sent and the timer below is set
        // again.
        ended = false;
    }
    if (ended) {
        // The movie stays open, paused at its end, and the controller
        // reports where it stopped.
        KXMediaMoviePause(movie);
        state |= KXplayerstatepaused;
        ControllerPollSoon();
        if (KXdisplay != nullptr) {
            KXStringRef name = KXNameGetStringRef(GetName());
            std::string text(name.data, name.length);
            // The message goes to the player itself and comes back through HandleTimer, where a
            // temporary player is ended. Poll therefore never deletes the player it is running on.
            KXdisplay->AddPendingMessage(this, KXnameplaystopped, KXTimeNow(), KXParameterWithText(text.c_str()));
        }
        return;
    }
    // Each poll asks for the next one, so a missed call here would stop callbacks, looping and the
    // end from being noticed.
    if (KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameinternal, kPlayerPollMilliseconds);
}

void KXPlayer::HandleTimer(KXName *message, KXParameter *parameters)
{
    if (message == KXnameinternal) {
        Poll();
        return;
    }
    if (message == KXnameinternal2) {
        ControllerPoll();
        return;
    }
    if (message == KXnameplaystopped || message == KXnameplaypaused) {
        // The controller shows the movie paused.
        state |= KXplayerstatepaused;
        RequestRedraw();
        // EndTemporary deletes the player, so nothing of it may be touched afterwards, and the
        // message is not passed on to KXControl.
        if (message == KXnameplaystopped && temporary != 0) {
            EndTemporary();
            return;
        }
        KXControl::HandleTimer(message, parameters);
        return;
    }
    KXControl::HandleTimer(message, parameters);
}

// Deletes the player; a caller must return at once without using it.
void KXPlayer::EndTemporary()
{
    assert(temporary != 0);
    // The play command's player tells the card and goes.
    KXStringRef name = KXNameGetStringRef(GetName());
    std::string text(name.data, name.length);
    // The card is the one current now in the default stack, which may differ from the stack the
    // player was shown on.
    KXObject *card = KXdefaultstack != nullptr ? KXdefaultstack->currentCard : nullptr;
    if (card != nullptr && KXdisplay != nullptr)
        KXdisplay->AddMessageWithParams(card, KXnameplaystopped, text.c_str(), nullptr);
    // Cancelling comes before the delete, as a message left waiting would reach a freed player.
    if (KXdisplay != nullptr)
        KXdisplay->CancelMessage(this, nullptr);
    StopPlaying();
    // Close calls StopPlaying once more at a count of one, which finds the movie closed and
    // deleteFile cleared.
    while (openCount > 0)
        Close();
    delete this;
}

void KXPlayer::RequestRedraw()
{
    KXpendingwork |= kKXPendingRedraw;
    if (temporary == 0) {
        layerChange |= KXlayerchanged;
        if (openCount != 0)
            Redraw();
        return;
    }
    // A temporary player belongs to no card: the stack it shows over draws
    // it, while that stack is open.
    if (shownOn != nullptr && KXstacklist.Contains(shownOn)) {
        shownOn->InvalidateRect(rect);
    }
}

// Only prepared players are on the active list, so a temporary player whose movie has not opened
// does not count.
bool KXPlayerShowsTemporaryOn(const KXStack *stack)
{
    for (const KXPlayer *player = KXactiveplayers; player != nullptr; player = player->nextActive) {
        if (player->temporary != 0 && player->shownOn == stack && (player->flags & KXobjectflagvisible) != 0)
            return true;
    }
    return false;
}

void KXPlayerDrawTemporary(const KXStack *stack, KXDrawContext *context, const KXRectangle &area)
{
    for (KXPlayer *player = KXactiveplayers; player != nullptr; player = player->nextActive) {
        if (player->temporary == 0 || player->shownOn != stack || (player->flags & KXobjectflagvisible) == 0 ||
            KXRectangleIsEmpty(KXRectangleIntersect(player->rect, area)))
            continue;
        // Saving and restoring keeps the clip, ink and opacity of one player from reaching the
        // next or the stack's own drawing.
        context->Save();
        context->ClipToRect(player->rect);
        player->Draw(context, area, false, false);
        context->Restore();
    }
}

// The player becomes temporary only after both texts are stored. After a failure it is still an
// ordinary player and the movie file is not marked for deletion, though the name may already have
// changed.
bool KXPlayer::MakeTemporary(const char *clipName, const char *movie, bool deleteMovie)
{
    if (!SetName(clipName) || !SetString(&fileName, movie))
        return false;
    // It shows over the stack the play command acts on.
    shownOn = KXdefaultstack;
    temporary = 1;
    deleteFile = deleteMovie ? 1 : 0;
    return true;
}

void KXPlayer::StepForward()
{
    if (IsPrepared()) {
        // Pausing first ends the polling as well, so the movie stays on the frame stepped to.
        SetPaused(true);
        KXMediaMovieStep(MovieOf(this), true);
        RequestRedraw();
    }
}

void KXPlayer::StepBackward()
{
    if (IsPrepared()) {
        SetPaused(true);
        KXMediaMovieStep(MovieOf(this), false);
        RequestRedraw();
    }
}

void KXPlayer::StopPlaying()
{
    // What a temporary player showed goes with it.
    if (temporary != 0)
        RequestRedraw();
    // The movie is closed before its file is deleted, since Windows by default refuses to delete a
    // file that is held open.
    if (IsPrepared())
        CloseMovie();
    if (deleteFile != 0 && fileName != nullptr)
        KXFileDelete(fileName);
    // Makes a repeated call harmless.
    deleteFile = 0;
}

void KXPlayer::CloseMovie()
{
    // Cancels the waiting poll, since the handle it would use is about to be closed.
    if (KXdisplay != nullptr)
        KXdisplay->CancelMessage(this, KXnameinternal);
    KXPlayerFreeCallbacks(this);
    KXMediaMovieClose(MovieOf(this));
    media.movie = nullptr;
    state &= ~(KXplayerstateprepared | KXplayerstatepaused);
    // The movie starts from its beginning when it is opened again.
    currentTime = 0;
    // Walking the links rather than the players lets the head of the list and a later entry be
    // removed the same way.
    for (KXPlayer **link = &KXactiveplayers; *link != nullptr; link = &(*link)->nextActive) {
        if (*link == this) {
            *link = nextActive;
            break;
        }
    }
    nextActive = nullptr;
}

// Replaces the old list as a whole, so it can be called again when the text changes. If memory
// runs out, the player simply has no callbacks.
void KXPlayer::SetCallbacks()
{
    KXPlayerFreeCallbacks(this);
    if (!IsPrepared() && media.movie == nullptr)
        return;
    KXPlayerCallbacks *list = new (std::nothrow) KXPlayerCallbacks;
    if (list == nullptr)
        return;
    media.callbackList = list;
    const char *text = callbacks != nullptr ? callbacks : "";
    // Lines of "time,message [parameter]"; a line without a comma ends
    // the list.
    while (*text != '\0') {
        // "1500,cueHit verse two" gives the time 1500, the message "cueHit" and the parameter
        // "verse two"; "1500,cueHit" gives the parameter "1500".
        const char *end = strpbrk(text, "\r\n");
        std::string line(text, end != nullptr ? size_t(end - text) : strlen(text));
        text = end != nullptr ? end + 1 : text + line.size();
        size_t comma = line.find(',');
        if (comma == std::string::npos)
            break;
        std::string timeText = line.substr(0, comma);
        size_t at = line.find_first_not_of(" \t", comma + 1);
        // A line with a time but no message is passed over, and the lines after it still count.
        if (at == std::string::npos)
            continue;
        size_t gap = line.find_first_of(" \t", at);
        std::string message = line.substr(at, gap == std::string::npos ? std::string::npos : gap - at);
        std::string parameter;
        if (gap != std::string::npos) {
            size_t from = line.find_first_not_of(" \t", gap);
            if (from != std::string::npos)
                parameter = line.substr(from);
        }
        if (parameter.empty())
            parameter = timeText;
        KXName *name = nullptr;
        if (!KXNameCreate(message.c_str(), &name))
            continue;
        // The entry takes over the name's reference. It starts armed, and SetPaused decides again
        // when playing begins.
        list->push_back(KXPlayerCallback{strtoll(timeText.c_str(), nullptr, 10), name, parameter, true});
    }
}

void KXPlayer::DrawMovie(KXDrawContext *context)
{
    std::vector<uint32_t> frame;
    uint32_t width = 0, height = 0;
    if (media.movie == nullptr || !KXMediaMovieFrame(MovieOf(this), &frame, &width, &height) || width == 0)
        return;
    int areaHeight = rect.height;
    if ((flags & KXplayerflagshowcontroller) != 0)
        areaHeight -= kControllerHeight;
    // A player that is no more than its controller bar has no room for a frame.
    if (rect.width == 0 || areaHeight <= 0)
        return;
    // The frame scaled to the player's rectangle, nearest pixel.
    std::vector<uint32_t> scaled(size_t(rect.width) * size_t(areaHeight));
    for (int y = 0; y < areaHeight; y++) {
        // Multiplying before dividing, in 64 bits, keeps the result exact and within the frame:
        // with 240 rows drawn into 480, row 479 reads 479 * 240 / 480 = 239, the last one.
        const uint32_t *row = frame.data() + size_t(uint64_t(y) * height / areaHeight) * width;
        for (int x = 0; x < rect.width; x++)
            scaled[size_t(y) * rect.width + x] = row[uint64_t(x) * width / rect.width] | 0xFF000000u;
    }
    // A row takes four bytes a pixel, with no padding.
    KXGfxRaster raster = {1, rect.width, uint32_t(areaHeight), uint32_t(rect.width) * 4, scaled.data()};
    KXGfxImage *image = nullptr;
    if (!KXGfxImageCreateWithRasterCopy(raster, &image))
        return;
    KXImageDescription description = {};
    description.image = image;
    context->DrawImage(description, 0, 0, rect.width, uint16_t(areaHeight), rect.x, rect.y);
    KXGfxImageRelease(image);
}

void KXPlayer::Draw(KXDrawContext *context, const KXRectangle &, bool isolated, bool sprite)
{
    // Drawn isolated or as a sprite, the player leaves the ink and opacity to its caller.
    if (!isolated && !sprite) {
        context->SetFunction(ink);
        // Turns percent into 0 to 255: a blend level of 50 gives 127, and 100 gives 255.
        context->SetOpacity(uint8_t(uint32_t(blendLevel) * 255 / 100));
    }
    // The first drawing opens the movie. While the player closes this is held back, or a drawing
    // then would open again what StopPlaying is closing.
    if ((state & KXplayerstateclosing) == 0)
        Prepare();
    DrawMovie(context);
    DrawController(context);
    if ((flags & kPlayerShowBorder) != 0) {
        if ((flags & KXcontrolflag3d) != 0)
            Draw3DBorder(context, rect, 0, borderWidth);
        else
            DrawBorder(context, rect, borderWidth);
    }
    if ((state & KXobjectstateselected) != 0 && !isolated)
        DrawHandles(context);
}

void KXPlayer::Open()
{
    // Comes first because Prepare refuses a control whose open count is zero.
    KXControl::Open();
    // A buffered player has its first frame ready before it is drawn.
    if ((flags & KXplayerflagalwaysbuffer) != 0 && (state & KXplayerstateclosing) == 0)
        Prepare();
}

void KXPlayer::Close()
{
    // Only the last of several closings stops the movie, and it does so while the count is still
    // one. The closing bit keeps Draw and Open from preparing it meanwhile.
    if (openCount == 1) {
        state |= KXplayerstateclosing;
        StopPlaying();
        state &= ~KXplayerstateclosing;
    }
    KXControl::Close();
}

// A playing movie is paused, moved and resumed, so "playStarted" is sent again. Resuming obeys the
// played selection: with 2000 to 5000 selected, a move to 6000 plays on from 2000.
void KXPlayer::MoveTo(uint32_t time)
{
    if (!IsPrepared())
        return;
    bool playing = (state & KXplayerstatepaused) == 0;
    if (playing)
        SetPaused(true);
    KXMediaMovieSeek(MovieOf(this), time);
    KXPlayerArmCallbacks(this, int64_t(time));
    if (playing)
        SetPaused(false);
    RequestRedraw();
}

std::string KXPlayerGetQuickTimeVersion()
{
    // KXdontuseqt gives "0.0" even when the media library is present.
    if (KXdontuseqt != 0 || !KXMediaInitialize())
        return "0.0";
    uint32_t major = 0, minor = 0, micro = 0;
    KXMediaVersion(&major, &minor, &micro);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

void KXPlayer::SetLoudness(uint16_t loudness)
{
    // Larger values are cut to 100, which the movie gets as 1.0. An unopened player keeps the
    // value for OpenMovie to apply.
    playLoudness = loudness > 100 ? 100 : loudness;
    if (IsPrepared())
        KXMediaMovieSetVolume(MovieOf(this), playLoudness / 100.0);
}
