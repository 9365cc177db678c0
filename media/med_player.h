// The player control, which shows and plays a movie or sound file: its
// file name and playback settings, the handles of its media back end,
// construction, copying and its stack-file record.
#ifndef KX_MEDIA_PLAYER_H
#define KX_MEDIA_PLAYER_H

#include "objects/obj_control.h"

#include <cstdint>
#include <string>

// Player bits of the flags word (saved).
enum : uint32_t {
    KXplayerflagalwaysbuffer = 0x8000,
    KXplayerflagdontrefresh = 0x10000,
    KXplayerflagshowcontroller = 0x20000,
    KXplayerflagshowbadge = 0x40000,
    KXplayerflaglooping = 0x80000,
    KXplayerflagplayselection = 0x100000,
    KXplayerflagshowselection = 0x200000,
};

// Player bits of the state word (not saved).
enum : uint32_t {
    KXplayerstateprepared = 0x2000,
    KXplayerstatepaused = 0x8000,
    KXplayerstateclosing = 0x10000,
};

// The media back end a prepared player uses.
enum : uint8_t { KXplayerbackendmci = 0, KXplayerbackendqt = 1 };

// What a back end keeps of an open movie; the back ends fill it.
struct KXPlayerMedia {
    void *movie;
    void *controller;
    void *vrState;
    void *vrInstance;
    uint8_t interactive;
    void *callbackList;
    void *offscreen;
    uint32_t mciDevice;
    uint32_t mciSelectionStart;
    uint32_t mciSelectionEnd;
    uint32_t mciPlayFlags;
    void *movieWindow;
    uint8_t portFlag;
};

class KXPlayer : public KXControl {
public:
    KXPlayer();
    KXPlayer(const KXPlayer &source);
    ~KXPlayer() override;

    uint32_t GetType() const override { return KXobjecttypeplayer; }
    const char *GetTypeName() const override { return "player"; }
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int Load(KXStream *stream, const char *version) override;
    KXControl *Clone(bool attach, uint32_t mode, bool hidden) override;

    // Replaces a text field with a copy (null or empty: none).
    static bool SetString(char **field, const char *text);

    // ---- properties (media/med_playerprops.cpp)
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // A different file stops the movie, forgets the selection and opens
    // the new one; false when memory runs out.
    bool SetFileName(const KXStringRef &text);
    // Sets the start (or the end) of the selection, the other end moved so
    // that it never ends before it starts; empty text clears both. False
    // with the error added for a text that is not a whole number.
    bool SetSelectionEnd(bool start, const KXStringRef &text);

    // ---- playback (media/med_playback.cpp)
    // Opens the movie when it is not open: true when prepared (or when
    // there is no file to open), false when it cannot be opened.
    bool Prepare();
    // Prepares, then plays.
    bool Play();
    // Pauses or plays a prepared player; true when the state is as asked.
    bool SetPaused(bool paused);
    // Closes the movie of a prepared player; a temporary player also
    // deletes the movie file made for it.
    void StopPlaying();
    // Makes a new player the play command's temporary player for the
    // movie file, named after the clip; with deleteMovie the file goes
    // when the player stops.
    bool MakeTemporary(const char *clipName, const char *movie, bool deleteMovie);
    // Ends the play command's player: its card hears "playStopped" with
    // its name, and the player stops and deletes itself (with the movie
    // file made for it).
    void EndTemporary();
    // One frame forward or back; prepared players only.
    void StepForward();
    void StepBackward();
    // Closes the movie and leaves the active players.
    void CloseMovie();
    // Opens the movie of the file name, fits the player to it and applies
    // the settings; false with the reason in the result.
    bool OpenMovie();
    // Resizes the player around its centre to the movie's size times the
    // scale, unless its location is locked.
    void FitToMovie();
    // Sets the loudness (0 to 100) and applies it to the open movie.
    void SetLoudness(uint16_t loudness);
    // Moves the open movie to the time, playing on when it played.
    void MoveTo(uint32_t time);
    // Builds the callbacks of an open movie from the callbacks text.
    void SetCallbacks();
    // Looks after a playing movie: callbacks, looping, its end.
    void Poll();
    void DrawMovie(KXDrawContext *context);

    // ---- the controller (media/med_playercontroller.cpp)
    // The bar below the movie: a play/pause button, the time slider with
    // the selection, and the step back and forward buttons.
    void DrawController(KXDrawContext *context);
    // The bar's rectangle; empty when the controller is not shown.
    KXRectangle GetControllerRect() const;
    // A press of the pointer at x, y on the bar; false when it is not on it.
    bool ControllerPress(int16_t x, int16_t y);
    // The pointer dragged on the slider to x.
    void ControllerDrag(int16_t x);
    // The end of a press on the bar.
    void ControllerRelease();
    // A key given to the controller; false when it has no use for it.
    bool ControllerKey(uint32_t key);
    // Compares what the controller shows with what the player last
    // reported: a changed selection sends "selectionChanged", a changed
    // time "currentTimeChanged" with the time.
    void ControllerPoll();
    // Asks for ControllerPoll once the present event is over.
    void ControllerPollSoon();
    bool MouseDown(uint16_t button) override;
    bool MouseUp(uint16_t button) override;
    bool MouseMove(int16_t x, int16_t y) override;
    bool KeyDown(const char *text, uint32_t key) override;
    // Asks for the player's rectangle to be drawn again: on its card, or
    // over the card of the stack a temporary player shows on.
    void RequestRedraw();
    // "internal" polls the movie; "playStopped" and "playPaused" pause it.
    void HandleTimer(KXName *message, KXParameter *parameters) override;
    void Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite) override;
    // With alwaysBuffer the movie opens with the player.
    void Open() override;
    // The last closing stops the movie.
    void Close() override;
    bool IsPrepared() const { return (state & KXplayerstateprepared) != 0; }

    // ---- fields, in their fixed order
    char *fileName;
    uint8_t temporary;
    uint8_t deleteFile;
    double scale;
    double playRate;
    int32_t startTime;
    int32_t endTime;
    char *callbacks;
    uint16_t naturalWidth;
    uint16_t naturalHeight;
    uint16_t playLoudness;
    uint32_t currentTime;
    uint8_t dontUseQT;
    uint8_t backEnd;
    KXPlayerMedia media;
    KXPlayer *nextActive;
    // What a press on the controller is doing (KXcontrollernone when none),
    // whether the movie played before it, the selection the controller
    // shows (-1 for none) and the time at which a selection drag began.
    uint8_t controllerPart;
    uint8_t playedBeforePress;
    int32_t controllerStart;
    int32_t controllerEnd;
    int32_t selectionAnchor;
    // The stack whose window a temporary player shows over: compared, and
    // used only while the stack is open.
    KXStack *shownOn;
};

// The parts of the controller a press lands on.
enum : uint8_t {
    KXcontrollernone = 0,
    KXcontrollerplay = 1,
    KXcontrollerslider = 2,
    KXcontrollerselection = 3,
    KXcontrollerstepback = 4,
    KXcontrollerstepforward = 5,
};

// The media library's version "major.minor.micro", or "0.0" when it is
// not available.
std::string KXPlayerGetQuickTimeVersion();

// Prepared players, newest first.
extern KXPlayer *KXactiveplayers;

// Draws the visible temporary players shown over the stack (those the play
// command made), over its card, within the area.
void KXPlayerDrawTemporary(const KXStack *stack, KXDrawContext *context, const KXRectangle &area);
// Whether a movie of the play command shows over the stack: the tile cache
// holds no such movie, so the stack draws directly while one does.
bool KXPlayerShowsTemporaryOn(const KXStack *stack);

#endif
