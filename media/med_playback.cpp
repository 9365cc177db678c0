// Playing a player's movie. Movies are opened through the system's video
// device, and through the movie library when it is present; this system
// has neither, so opening a movie fails the way a missing device fails and
// a player never becomes prepared.
#include "media/med_player.h"

#include "foundation/fnd_memory.h"
#include "services/svc_file.h"
#include "services/svc_result.h"

namespace {

// Opens the movie through the video device: there is none here.
bool KXPlayerOpenVideoDevice(KXPlayer *)
{
    KXServicesResultSet("could not open video player");
    return false;
}

}  // namespace

bool KXPlayer::Prepare()
{
    if (IsPrepared() || fileName == nullptr || fileName[0] == '\0')
        return true;
    if (openCount == 0)
        return false;
    // The movie library is never ready here, so the video device opens it.
    backEnd = KXplayerbackendmci;
    if (!KXPlayerOpenVideoDevice(this))
        return false;
    state |= KXplayerstateprepared | KXplayerstatepaused;
    nextActive = KXactiveplayers;
    KXactiveplayers = this;
    return true;
}

bool KXPlayer::Play()
{
    return Prepare() && SetPaused(false);
}

bool KXPlayer::SetPaused(bool paused)
{
    if (!IsPrepared())
        return false;
    // Only a movie the device opened can be prepared, and the device
    // answers for its own pause state.
    return paused == ((state & KXplayerstatepaused) != 0);
}

bool KXPlayer::MakeTemporary(const char *clipName, const char *movie, bool deleteMovie)
{
    if (!SetName(clipName) || !SetString(&fileName, movie))
        return false;
    temporary = 1;
    deleteFile = deleteMovie ? 1 : 0;
    return true;
}

// Frames are stepped by the video device; a player is prepared only when
// the device opened its movie, which cannot happen here.
void KXPlayer::StepForward() {}
void KXPlayer::StepBackward() {}

void KXPlayer::StopPlaying()
{
    if (IsPrepared())
        CloseMovie();
    if (deleteFile != 0 && fileName != nullptr)
        KXFileDelete(fileName);
    deleteFile = 0;
}

void KXPlayer::CloseMovie()
{
    state &= ~(KXplayerstateprepared | KXplayerstatepaused);
    currentTime = 0;
    for (KXPlayer **link = &KXactiveplayers; *link != nullptr; link = &(*link)->nextActive) {
        if (*link == this) {
            *link = nextActive;
            break;
        }
    }
    nextActive = nullptr;
}
