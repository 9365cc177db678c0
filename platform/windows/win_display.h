// The display context: the one object through which the engine reaches the
// window system: windows, input state, timers and pending messages,
// colours, monitors, cursors, the clipboard and the printer factory.
//
// The kinds:
// - KXDisplay itself is the display without a user interface ("-u", and
//   the display most unit tests run on): every virtual operation has a
//   body that works without any window system. It keeps a screen of
//   pixels of its own (GetScreenPixels), the in-memory clipboard and the
//   pointer where SetMouseLoc put it; each shown stack stands for its own
//   window.
// - KXWindowDisplay (win_windowdisplay.h) is the display over a window
//   system (platform/shim/shim_window.h: the in-memory one or X11): stack
//   windows, the message pump and the input queries.
// - Tests derive doubles that answer what they need; a double overrides
//   only what it changes and keeps the rest of this contract.
//
// Coordinates: logical pixels in 16-bit integers (KXPoint; KXRectangle with
// x and y signed, width and height unsigned). Screen coordinates put the
// top-left of the whole screen (every monitor; the primary one need not
// lie at the origin) at 0, 0. Window geometry is the window's content,
// without the frame the window system adds, in screen coordinates.
// Positions inside a window (pointer messages) count from the content's
// top-left. Logical pixels are screen pixels here: the pixel scale is 1.0
// and the four Logical/Screen conversions answer what they are given; a
// display that scales overrides all four together. Card coordinates never
// cross this interface: the stack maps them (KXStack's view transforms).
//
// Windows: a KXWindowRef names a window the display handed out (kind 0)
// by its native handle, for a stack the stack's window pointer; handle 0
// is no window. On a display with windows an operation on no window or on
// one the window system does not know does nothing, and a query about one
// answers false or its "none"; the base, which has no windows, answers
// queries about any window as noted at each.
//
// Failures: operations that cannot fail return nothing; a window system
// that refuses a request leaves things as they were (a window that cannot
// be shown stays hidden). Operations that can fail answer false, null or
// a kind-0 record, as noted at each; none answers success for work not
// done. Running out of memory is such a failure, never an exception.
// What an operation hands out (a printer, a pasteboard, a cursor, a
// colour transform, a bitmap, text) belongs to the caller unless noted.
//
// Threads: every operation runs on the main thread, except InterruptWait,
// which any thread may call.
//
// What a subclass keeps: the queue of pending messages, the moves, the
// colours and the monitor cache are the base's, reached through its
// non-virtual operations; a subclass that overrides Wait raises
// KXwaitdepth, keeps the deletion pool, runs the wait callbacks and
// delivers the queue through HandlePendingMessages as the base's Wait
// does, and one that can see input keeps InputMayBePending
// raised while input may be waiting. An override that answers the same as
// the base in some case calls the base body rather than copying it (the
// clipboard without a system clipboard). The getters of a window system's
// state (pointer, modifiers, buttons) answer the state now; while a script
// simulates input (SetSimulatedInput) the modifiers are the simulated
// ones.
#ifndef KX_PLATFORM_WINDOWS_DISPLAY_H
#define KX_PLATFORM_WINDOWS_DISPLAY_H

#include "foundation/fnd_color.h"
#include "foundation/fnd_geometry.h"
#include "foundation/fnd_listnode.h"
#include "foundation/fnd_memory.h"

#include <cstdint>

struct KXBitmap;
class KXObject;
class KXParameter;
class KXPrinter;
class KXStack;
class KXWorkValue;
struct KXName;
struct KXPasteboard;
struct KXColorTransform;
struct KXColorSpaceInfo;
struct KXScriptEnvironment;

// A window handed out by the display: a window (kind 0) or an off-screen
// pixmap, and its native handle.
struct KXWindowRef {
    uint32_t kind;
    uintptr_t handle;
};

// One monitor: its index (0 is the primary one), the whole monitor and the
// part not taken by task bars, in screen coordinates, and its pixel scale.
struct KXDisplayInfo {
    uint32_t index;
    KXRectangle viewport;
    KXRectangle workarea;
    float scale;
};

// A cursor: none (kind 0), a system cursor (1) or one made from an image
// (2). Handed to SetCursor, kind 0 names a standard cursor by its number
// in the handle.
struct KXCursor {
    uint32_t kind;
    uintptr_t handle;
};

// One message waiting in the display's queue.
struct KXPendingMessage {
    KXObject *target;        // not retained: an object cancels its own entries
    KXName *name;            // retained
    double due;              // seconds on the engine clock
    KXParameter *parameters; // owned
    uint32_t id;             // 0 for engine timers
};

// An object that the move command moves along a path.
class KXMoveRecord : public KXListNode {
public:
    ~KXMoveRecord() override;

    KXObject *object = nullptr;
    KXPoint *points = nullptr;
    uint16_t last = 0;       // index of the last point
    uint16_t segment = 0;
    int16_t target_x = 0;    // top-left the current segment ends at
    int16_t target_y = 0;
    double dx = 0.0;
    double dy = 0.0;
    double start = 0.0;
    double duration = 0.0;
    double speed = 0.0;
    uint8_t without_messages = 0;
};

// A function that every wait runs, for loaded plug-ins.
struct KXWaitCallback {
    void (*function)(void *user);
    void *user;
    KXWaitCallback *next;
};

// What a display may offer beyond the basics (HasFeature).
enum KXDisplayFeature : uint32_t {
    KXdisplayfeaturefiledialogs = 1,   // the desktop's file and folder dialogs
    KXdisplayfeaturecolordialogs = 2,  // the desktop's colour chooser
    KXdisplayfeatureprintdialogs = 3,  // the desktop's print and page-setup dialogs
    KXdisplayfeatureselection = 5,     // a selection pasteboard (the mouse's selection)
};

class KXDisplay {
public:
    KXDisplay();
    virtual ~KXDisplay();

    // ---- the display itself -----------------------------------------------

    // The beep's sound: "internal" or "system" (exactly, in lower case);
    // any other text is refused with false, the setting kept. Unset, the
    // setting reads "system".
    virtual bool SetBeepSound(const char *sound);
    virtual const char *GetBeepSound();
    // Whether the display offers a KXDisplayFeature. Asked at start-up as
    // well: answering loads nothing.
    virtual bool HasFeature(uint32_t feature);
    // Connects to the window system and reads what the display needs from
    // it (the double-click time, the primary monitor's working area as
    // windowBoundingRect); false when there is none to connect to, and the
    // engine then stops. Without a window system there is nothing to do.
    virtual bool Open();
    // Destroys every window the display made, at the engine's end; answers
    // true (`force` is not looked at here).
    virtual bool Close(bool force);
    // The screen's name (screenName): the name of the display connected to;
    // empty without one. The text stays the display's until the next call.
    virtual const char *GetScreenName();
    // The window system's vendor (screenVendor); empty without one.
    virtual void GetScreenVendor(KXWorkValue &value);
    // The screen's depth in bits per pixel (0 without a screen), its visual
    // class (0 StaticGray to 5 DirectColor; the base answers 1) and the
    // most points one polygon may have (below 3 when the display cannot
    // tell: the paint tools' own limit holds then).
    virtual uint16_t GetDepth();
    virtual uint16_t GetVisualClass();
    virtual uint16_t GetMaxPoints();
    // The whole screen's size in millimetres, at least 1 each.
    virtual uint16_t GetWidthMM();
    virtual uint16_t GetHeightMM();
    // The colours a theme or the desktop gives, indexed as the object's
    // colour slots (3 the focus colour); null when the engine's own hold.
    virtual const KXColor *GetDefaultColors();

    // ---- coordinates and monitors -----------------------------------------

    // Logical pixels to the screen's device pixels and back (see the top
    // of the file): unchanged while the pixel scale is 1.
    virtual KXPoint LogicalToScreenPoint(KXPoint point);
    virtual KXPoint ScreenToLogicalPoint(KXPoint point);
    virtual KXRectangle LogicalToScreenRect(KXRectangle rectangle);
    virtual KXRectangle ScreenToLogicalRect(KXRectangle rectangle);
    // The whole screen's size (every monitor), at least 1 each.
    virtual uint16_t GetWidth();
    virtual uint16_t GetHeight();
    // Lists the monitors, the primary one first with index 0, each with
    // its whole area (viewport) and the part that panels and task bars
    // leave free (workarea), in screen coordinates. The records are the
    // display's, valid until its next call; false (nothing listed) when
    // the display cannot tell or memory runs out, and callers then take
    // the whole screen as the one monitor (GetCachedDisplays).
    // `effective` names the kind of list asked for, and the cache keeps
    // one kind at a time; every display here lists the same records for
    // both (the whole monitor and its working area are in each).
    virtual bool GetDisplays(bool effective, KXDisplayInfo **displays, uint32_t *count);
    // Whether GetCachedDisplays may keep the records until the other kind
    // is asked for: false when the monitors can change without the display
    // hearing of it (they are then listed at every call).
    virtual bool CanCacheDisplays();
    // The rectangle a full-screen stack fills on the monitor, in screen
    // coordinates: its viewport.
    virtual KXRectangle GetDisplayViewport(const KXDisplayInfo &display);
    // Whether every stack shows full screen whatever its own setting.
    virtual bool ForcesFullscreen();
    // Moves a window's content rectangle (screen coordinates) onto the
    // screen for a stack of that mode: within windowBoundingRect, or the
    // working area of its monitor, leaving 16 pixels above it for a title
    // bar when asked; its size stays. Without a window system it stays
    // where it is.
    virtual void ConstrainWindowRect(KXRectangle *rectangle, bool title_allowance, uint32_t mode);

    // ---- windows ------------------------------------------------------------

    // The window's content rectangle in screen coordinates; false when the
    // window system knows no such window. Without one every window is
    // 32 by 32 at 0, 0.
    virtual bool GetWindowGeometry(KXWindowRef window, KXRectangle *rectangle);
    // The shown stack whose window holds the point (screen coordinates),
    // the frontmost one first; null for none.
    virtual KXStack *GetStackAtPoint(KXPoint point);
    // Shows the window (without taking the focus when asked), hides it,
    // brings it to the front (the windows behind it keep the order of the
    // open stacks), makes it an icon or a window again.
    virtual void ShowWindow(KXWindowRef window, bool no_activate);
    virtual void HideWindow(KXWindowRef window);
    virtual void RaiseWindow(KXWindowRef window);
    virtual void IconifyWindow(KXWindowRef window);
    virtual void UniconifyWindow(KXWindowRef window);
    // Destroys the window and clears the reference (handle 0).
    virtual void DestroyWindow(KXWindowRef *window);
    // The window's title, native text (the display converts it for the
    // window system).
    virtual void SetWindowTitle(KXWindowRef window, const char *title);
    // The keyboard focus goes to the window.
    virtual void SetInputFocus(KXWindowRef window);
    // Every pointer event goes to the window, wherever the pointer is,
    // until UngrabPointer (a menu that is up, a paint tool's drag).
    virtual void GrabPointer(KXWindowRef window);
    virtual void UngrabPointer();
    // What was painted on the stack's surface reaches the window now (also
    // while the screen is locked: the frames of a visual effect), and the
    // requests waiting for the window system go out.
    virtual void Flush(KXWindowRef window);
    // The window system's own handle of the window (windowId); without a
    // window system 1, so that a stack's window reads as present.
    virtual uintptr_t GetNativeWindowHandle(KXWindowRef window);
    // A picture of what the screen shows, a new bitmap the caller frees:
    // the window's content (or the rectangle of it asked for), a rectangle
    // of the screen, the window at a point (a rectangle without a size), or
    // the area the user drags out (x is -32768). Only the part on the
    // screen is taken, and the rectangle says which; a size (width << 16 |
    // height, 0 for none) scales the picture to it. Null when nothing can
    // be read (nothing of the area on the screen, the user cancelled, no
    // memory). Without a window system only a rectangle of the display's
    // own screen can be taken.
    virtual KXBitmap *Snapshot(KXRectangle *rectangle, KXWindowRef window, uint32_t size);

    // ---- stacks' windows ------------------------------------------------------

    // A stack opened (or opened again): the display makes its window, or
    // shows and raises the one it has; without a window system there is
    // none to make.
    virtual void NotifyStackOpened(KXStack *stack);
    // A stack that closed loses its window; without a window system a
    // stack has none.
    virtual void NotifyStackClosed(KXStack *stack);
    // The window of one stack becomes another's (the other's own window,
    // if any, goes); without a window system there is none to hand over.
    virtual void TransferWindow(KXStack *from, KXStack *to);
    // Making an open stack's window again: the old window goes (hidden
    // first) without the stack closing, and a new one is made for the
    // stack as it is now, shown when asked. Without a window system there
    // is no window to make.
    virtual void DestroyStackWindow(KXStack *stack);
    virtual void CreateStackWindow(KXStack *stack, bool show);
    // The stack view painted an area (device pixels) of the stack's
    // surface: a window system shows it; without one the surface is the
    // window and nothing is left to do.
    virtual void SurfacePainted(KXStack *stack, int32_t x, int32_t y, int32_t width, int32_t height);
    // The stack's window takes the alpha (255 opaque); without a window
    // system there is no window to take it.
    virtual void SetStackOpacity(KXStack *stack, uint8_t alpha);
    // Brings every stack window in step with its stack and puts on the
    // screen what the stacks painted, before something else shows the
    // screen (a dialog of the desktop's, a snapshot).
    virtual void ProcessPendingPaints();
    // Whether input can come from a window system: a modal stack then
    // waits for it even with nothing else pending.
    virtual bool HasWindowSystem();

    // ---- the backdrop, the menu bar and the task bar -----------------------

    // The backdrop: a window behind the stack windows over the primary
    // monitor's working area, shown while any reason asks for it (0 the
    // backdrop property, 1 full-screen mode), filled with the colour, the
    // pattern (an image id, 0 none) and, in full-screen mode, the image
    // (an image id, 0 none). Without a window system there is none.
    virtual void EnableBackdrop(uint32_t reason);
    virtual void DisableBackdrop(uint32_t reason);
    virtual void ConfigureBackdrop(const KXColor &color, uint32_t pattern, uint32_t image);
    // The raiseWindows setting was turned on: the stack windows take the
    // order of the open stacks at once.
    virtual void EnableRaiseWindows();
    // The hide and show commands for the menu bar and the task bar; no
    // display here has one of its own to hide.
    virtual void HideMenubar();
    virtual void HideTaskbar();
    virtual void ShowMenubar();
    virtual void ShowTaskbar();
    // The menus of the menubar in use (the default one when none is, which
    // then becomes the one in use) are built, so that their shortcuts
    // answer before any of them was opened; with no menubar there is
    // nothing to do.
    virtual void UpdateMenubar();
    // The application's icon (an image id, 0 for none) and the menu text
    // of that icon (none: null); no display here shows one of its own.
    virtual void SetIcon(uint32_t image);
    virtual void SetIconMenu(const char *menu);
    // The status icon: an image id (0 removes it), its menu text and its
    // tooltip text (each null for none). Without a notification area there
    // is nothing to show it in.
    virtual void ConfigureStatusIcon(uint32_t icon, const char *menu, const char *tooltip);

    // ---- cursors ----------------------------------------------------------------

    // Rebuilds the standard cursors 0..28 (an image object of that id in
    // the main stacks becomes the cursor, else the system's cursor of that
    // number).
    virtual void ResetCursors();
    // The window shows the cursor: kind 0 names a standard cursor by the
    // engine's number in its handle; kinds 1 and 2 are records.
    virtual void SetCursor(KXWindowRef window, KXCursor cursor);
    // A cursor of the image (which stays the caller's), its hot spot in
    // image pixels; kind 0 (no cursor: the pointer hides where it is set)
    // when the display cannot make one. Freed with FreeCursor.
    virtual KXCursor CreateCursor(KXBitmap *image, int16_t hot_x, int16_t hot_y);
    virtual void FreeCursor(KXCursor cursor);
    // Makes the cursor (which the display takes) the standard cursor of
    // that number in place of the one it had: the brush, eraser and spray
    // cursors follow their tools' shapes. A display without a window
    // system keeps no cursors and frees it.
    virtual void ReplaceStandardCursor(uint32_t number, KXCursor cursor);

    // ---- the beep -----------------------------------------------------------------

    // Sounds the window system's bell; nothing without one.
    virtual void Beep();
    // beepLoudness, beepPitch and beepDuration by property code (36, 37,
    // 38): the value read, empty for a property the display has not; a
    // value set that the display cannot take is ignored.
    virtual void GetBeepProperty(uint32_t property, KXWorkValue &value);
    virtual void SetBeepProperty(uint32_t property, KXWorkValue &value);

    // ---- colour management ------------------------------------------------------

    // A transform from the colour space an image file describes to sRGB
    // (the screen's); null when the space is not supported or memory runs
    // out. Destroyed with DestroyColorTransform.
    virtual KXColorTransform *CreateColorTransform(const KXColorSpaceInfo &info);
    virtual void DestroyColorTransform(KXColorTransform *transform);
    // Converts the bitmap's pixels in place; false when it cannot.
    virtual bool TransformImageColors(KXColorTransform *transform, KXBitmap *bitmap);

    // ---- input and waiting -------------------------------------------------------

    // Waits up to `seconds`, delivering the pending messages that fall due
    // and, on a display with input, the input that arrives. With
    // `dispatch` off only the engine's timers are delivered (script
    // messages and input are kept for a later wait); with `any_event` the
    // wait ends once something was handled. True when the wait ended
    // because the engine is quitting or the user interrupted the running
    // script.
    virtual bool Wait(double seconds, bool dispatch, bool any_event);
    // Wakes a wait that sleeps.
    virtual void InterruptWait();
    // Queues a message to the object, due at the time (seconds on the
    // engine clock), taking the parameters; answers its id, 0 when memory
    // runs out (the parameters are then freed).
    virtual uint32_t AddPendingMessage(KXObject *object, KXName *name, double due, KXParameter *parameters);
    // Whether the user asked to interrupt the running script (control with
    // the period); nothing can ask that without a user interface. Asked
    // only while the display says that input may be pending (see
    // KXAbortKeyPressed).
    virtual bool CheckAbortKey();
    // The modifier keys down (1 shift, 2 control, 4 alt, 0x80 caps lock);
    // while a script simulates input, the modifiers it simulates.
    virtual uint16_t QueryModifiers();
    // Whether the button (0 any, 1 left, 2 middle, 3 right) is down now.
    // Polling yields to the pump, and *abort is set (and false answered)
    // when that wait was interrupted.
    virtual bool GetMouseButtonState(uint16_t button, bool *abort);
    // Whether a click (press and release) of the button (0 any) happened
    // and was not yet taken: true takes it, and the click position becomes
    // the one of that release. *abort as for GetMouseButtonState.
    virtual bool GetMouseClick(uint16_t button, bool *abort);
    // Drops the input waiting of a kind, by the index of its name in
    // flushEvents' list: 0 all, 1 mouse down, 2 mouse up, 3 key down,
    // 4 key up, 7 focus changes; the other kinds have nothing to drop.
    virtual void FlushEvents(uint32_t kind);
    // The key codes of the keys held now, joined by commas.
    virtual void GetKeysDown(KXWorkValue &value);
    // The pointer on the screen (screen coordinates); without a window
    // system, where the last SetMouseLoc put it (0,0 at first).
    virtual void GetMouseLoc(int16_t *x, int16_t *y);
    virtual void SetMouseLoc(int16_t x, int16_t y);
    // The input method of the window drops the composition it holds.
    virtual void CancelComposition(KXWindowRef window);
    // Whether the last click was the second of a double click; the engine
    // reads its own click count instead of asking.
    virtual bool IsDoubleClick();

    // ---- fonts ------------------------------------------------------------------

    // The character set of the font's family (fontLanguage); 0 when it
    // has none, as every family has here.
    virtual uint32_t GetFontLanguage(const char *font);
    // The families of a font file join the engine's fonts (`globally`:
    // other programs' too, where the window system shares them) or leave
    // them; false when the file cannot be read or was not loaded. Here no
    // font reaches other programs, so a global load is one for this
    // process.
    virtual bool LoadFont(const char *path, bool globally);
    virtual bool UnloadFont(const char *path, bool globally);

    // ---- printing, scripts, the clipboard and drag and drop ----------------

    // A new printer the caller deletes; null when memory runs out. Every
    // display prints through the CUPS server's queues.
    virtual KXPrinter *CreatePrinter();
    // The printer queues, one per line; false when memory runs out.
    virtual bool ListPrinters(KXWorkValue &value);
    // A new environment that runs scripts of the language (the caller
    // deletes it); null when the language is not offered.
    virtual KXScriptEnvironment *CreateScriptEnvironment(const char *language);
    // The clipboard, and the selection where the window system has one
    // (KXdisplayfeatureselection): whether the engine holds it; publish a
    // pasteboard (the display keeps what it needs: the caller keeps its
    // reference; false when nothing was published); read what it holds (a
    // new reference the caller releases; null when empty or unreadable).
    // A null pasteboard gives the selection up when the engine holds it.
    // Without a window system the clipboard is the in-memory store and
    // there is no selection.
    virtual bool OwnsClipboard();
    virtual bool SetClipboard(KXPasteboard *pasteboard);
    virtual KXPasteboard *GetClipboard();
    virtual bool OwnsSelection();
    virtual bool SetSelection(KXPasteboard *pasteboard);
    virtual KXPasteboard *GetSelection();
    // Runs the window system's drag of the pasteboard from the window of
    // the drag's source, offering the actions, with the image (null for
    // none) at the offset from the pointer; answers the action the drop
    // took, 0 when the drag was cancelled or cannot run.
    virtual uint32_t PerformDragDrop(KXPasteboard *pasteboard, uint32_t actions, KXBitmap *image, KXPoint offset);
    // Whether PerformDragDrop runs the window system's own drag loop; without
    // one, a drag the engine starts runs over its own windows, fed by the
    // pointer events they receive.
    virtual bool RunsDragLoop();

    // ---- hooks no display here acts on -------------------------------------------
    // They keep their place for a display that would act on them: every
    // display here keeps the base's bodies, which do nothing or answer as
    // noted. Only NotifyMessageTarget is called.

    // The window of the object a message is about to be sent to.
    virtual void NotifyMessageTarget(KXWindowRef window);
    virtual void NotifyWindowMode(uint32_t mode, KXWindowRef window);
    virtual void NotifyWindowShown(KXWindowRef window);
    virtual void NotifyWindowOpened(KXWindowRef window);
    virtual void NotifyStackFocused();
    virtual void NotifyControlFocused(KXStack *stack, uint32_t control);
    virtual void NotifyControlUnfocused(KXStack *stack, uint32_t control);
    virtual void NotifyTyping();
    // Whether scrolling a window's pixels (CopyArea) marks the area it
    // uncovers for painting.
    virtual void SetScrollInvalidates(bool flag);
    // Copies pixels from one window or pixmap to another, combined with
    // the ink.
    virtual void CopyArea(KXWindowRef source, KXWindowRef destination, int16_t x, int16_t y, uint16_t width,
                          uint16_t height, int16_t to_x, int16_t to_y, uint32_t ink);
    // A window record for a native handle; answers true (the base's
    // record has handle 1).
    virtual bool WrapNativeWindow(uintptr_t handle, KXWindowRef *window);
    // The screen's root window.
    virtual KXWindowRef GetRootWindow();
    // Answers 32.
    virtual uint32_t ReservedQueryE();
    // A font name that shows the language (a new text the caller frees):
    // the name given.
    virtual char *GetFontNameForLanguage(uint32_t language, const char *font);
    virtual void ActivateIME(bool flag);
    // Hands the clipboard's content over to the window system so that it
    // outlives the engine.
    virtual void FlushClipboard();

    // ---- pending messages and timers --------------------------------------

    uint32_t InsertPendingMessage(KXObject *object, KXName *name, double due, uint32_t id,
                                  KXParameter *parameters);
    // The send command's form: refuses when the queue is full; the id goes
    // to the result variable.
    bool AddMessageForSend(KXObject *object, KXName *name, double due, KXParameter *parameters);
    uint32_t AddMessageWithParams(KXObject *object, KXName *name, const char *first, const char *second);
    // At most one timer per object and name: an earlier one is cancelled.
    void AddTimer(KXObject *object, KXName *name, uint32_t delay_ms);
    void CancelMessage(KXObject *object, KXName *name);
    void CancelMessageById(uint32_t id);
    void RemoveQueueEntry(uint32_t index, bool free_entry);
    uint32_t RequeuePendingMessage(uint32_t index, double due);
    // Delivers at most one due entry and lowers *next to when the caller
    // must wake up again; true when one was delivered.
    bool HandlePendingMessages(double *now, double *next, bool dispatch);
    // One line "id,due,name,long id" per script message, in queue order;
    // the due time in the value's number format.
    void ListPendingMessages(KXWorkValue &value);

    uint32_t GetPendingMessageCount() const { return m_entry_count; }
    const KXPendingMessage &GetPendingMessage(uint32_t index) const { return m_entries[index]; }

    // ---- moving objects ------------------------------------------------------

    bool AddMove(KXObject *object, const KXPoint *points, uint16_t count, double *duration,
                 bool without_messages);
    void StepMoves(double now, double *next);
    void StopMove(KXObject *object, bool finish);
    // Ends the object's move as reaching the end of its path does: the
    // object is placed at the last point and gets "moveStopped" unless the
    // move was started without messages. False when it was not moving.
    bool EndMove(KXObject *object);
    void ListMovingObjects(KXWorkValue &value);
    bool GetLockMoves() const { return m_lock_moves; }
    void SetLockMoves(bool lock);

    // ---- waiting ----------------------------------------------------------------

    bool AddWaitCallback(void (*function)(void *), void *user, KXWaitCallback **node);
    void RemoveWaitCallback(KXWaitCallback *node);
    void RunWaitCallbacks();
    // Delivers the signals that arrived since the last call.
    void DeliverSignals();

    // ---- colours -----------------------------------------------------------------

    // pixel := 0xFF000000 | the high bytes of red, green and blue.
    static void ResolveColorPixel(KXColor &color);
    // Each channel := its pixel byte * 257.
    static void QueryColorComponents(KXColor &color);

    // Colour text (win_colors.cpp): "r,g,b", a palette number 1 to 256
    // (clamped), "#" hex forms or a colour name. Fills the channels only;
    // name (when given) receives a copy of a colour name.
    static bool ParseColor(const KXStringRef &text, KXColor &color, char **name);
    // One colour per line into colors[0..count); an empty line leaves its
    // entry unset (flags 0, no name). False when a line is no colour; the
    // names made are then freed.
    static bool ParseColorList(const KXStringRef &text, KXColor *colors, char **names, uint32_t count);
    // "#" forms and the named colours; sets flags 7.
    static bool LookupColorName(const KXStringRef &text, KXColor &color);
    // The named colours, one per line, in table order.
    static void ListColorNames(KXWorkValue &value);
    // An entry of the default 256-colour palette; black past 255. Only the
    // channels are written.
    static void GetPaletteColor(uint32_t index, KXColor &color);
    // The colour of the screen pixel at (x, y), relative to the stack of
    // the window id when not 0. With a colour it receives the pixel (the
    // display's black when nothing can be read); without one the pen
    // colour takes it (the brush colour with the control key down).
    void ReadScreenPixelColor(uint32_t windowId, int16_t x, int16_t y, KXColor *color);
    void GetColormap(KXWorkValue &value);
    bool SetColormap(KXWorkValue &value);

    // The screen of a display without a user interface: pixels of its own,
    // the display's size, filled with the background colour until written
    // (by tests, or by renders made without windows). Answers null when
    // memory runs out.
    KXBitmap *GetScreenPixels();
    // A new size for that screen; its pixels start over.
    bool SetScreenSize(uint16_t width, uint16_t height);

    // ---- simulated input ----------------------------------------------------

    // Set while a script simulates the pointer or the keyboard (the click,
    // drag and type commands); answers the previous setting, for the
    // caller to put back.
    bool SetSimulatedInput(bool simulating);
    bool IsSimulatingInput() const { return m_simulated_input != 0; }

    // ---- monitors -------------------------------------------------------------

    // The monitor records of GetDisplays for the kind asked (effective or
    // not), kept until the other kind is asked for or, when the display
    // cannot cache them, until the next call; a display that lists none
    // describes its whole screen (GetWidth by GetHeight at 0,0) as the one
    // monitor. Answers the count and the records, owned by the display;
    // 0 only when memory runs out.
    uint32_t GetCachedDisplays(const KXDisplayInfo **out, bool effective);
    void ClearDisplayCache();
    // The largest pixel scale of the monitors, 1.0 when none is known.
    bool GetMaxPixelScale(float *scale);

    const KXColor &GetWhite() const { return m_white; }
    const KXColor &GetBlack() const { return m_black; }
    const KXColor &GetGrey() const { return m_grey; }
    const KXColor &GetBackground() const { return m_background; }

    KXDisplay(const KXDisplay &) = delete;
    KXDisplay &operator=(const KXDisplay &) = delete;

    // Whether input may be waiting that could ask to interrupt the running
    // script: while it is not, the running script does not poll for the
    // abort key at every call and loop step. A display that can see input
    // raises it when input arrives and lowers it once it has looked.
    bool InputMayBePending() const { return m_input_may_be_pending != 0; }

protected:
    KXColor m_background;
    void SetInputMayBePending(bool pending) { m_input_may_be_pending = pending ? 1 : 0; }

private:
    // Places an object with its top-left at (x, y).
    void PlaceObject(KXObject *object, int16_t x, int16_t y);
    // Frees an entry's parameters and name.
    static void FreeEntry(KXPendingMessage &entry);
    // Places the record's object with its centre on the last point of the
    // path.
    void PlaceAtPathEnd(KXMoveRecord *record);
    // Unlinks the object's move record from the ring; null when none.
    KXMoveRecord *TakeMove(KXObject *object);
    // Tells an object that its move ended: at once, or queued while
    // messages are locked.
    void NotifyMoveStopped(KXObject *object, double now);

    KXPendingMessage *m_entries = nullptr;
    uint32_t m_entry_count = 0;
    uint32_t m_entry_capacity = 0;
    uint32_t m_last_id = 0;
    KXMoveRecord *m_moves = nullptr;
    bool m_lock_moves = false;
    double m_lock_start = 0.0;
    uint8_t m_simulated_input = 0;
    char *m_beep_sound = nullptr;
    KXWaitCallback *m_wait_callbacks = nullptr;
    KXColor m_white;
    KXColor m_black;
    KXColor m_grey;
    KXBitmap *m_screen = nullptr;
    uint16_t m_screen_width = 1;
    uint16_t m_screen_height = 1;
    int16_t m_mouse_x = 0;
    int16_t m_mouse_y = 0;
    KXDisplayInfo *m_displays = nullptr;
    uint32_t m_display_count = 0;
    bool m_displays_effective = false;
    uint8_t m_input_may_be_pending = 0;
};

// The display of the running engine; null before start-up made it.
extern KXDisplay *KXdisplay;

// Whether the user asked to interrupt the running script: polled at every
// call and loop step, so the display is asked only while it says that
// input may be pending.
inline bool KXAbortKeyPressed()
{
    return KXdisplay != nullptr && KX_UNLIKELY(KXdisplay->InputMayBePending()) && KXdisplay->CheckAbortKey();
}
// Raised while any wait runs.
extern uint16_t KXwaitdepth;
// Settings the queue and the moves read: idleRate (ms), moveSpeed (pixels
// per second) and syncRate (ms).
extern uint32_t KXidlerate;
extern uint16_t KXmovespeed;
extern uint16_t KXsyncrate;
// Colours the display's constructor sets.
extern KXColor KXbrushcolor;
extern KXColor KXpencolor;
extern KXColor KXselectioncolor;
extern KXColor KXhilitecolor;
extern KXColor KXaccentcolor;
// The rectangle windows are kept within and maximised to (windowBoundingRect).
extern KXRectangle KXwindowboundingrect;
// Set when the window system shows menus of its own: drawers are then
// placed by it, and menu stacks keep their own colours under the theme.
// Nothing in this build sets it.
extern uint8_t KXnativemenus;

// The pixel scale: device pixels per logical pixel. This platform offers
// no per-process scaling that the engine could switch: scaling is off,
// the scale 1.0, and neither can change while the engine runs.
float KXPixelScaleGet();
bool KXPixelScalingIsOn();
bool KXPixelScalingIsChangeable();
bool KXPixelScaleIsChangeable();
// The pixel scale of the main monitor, or with all of every monitor, one
// per line.
void KXScreenPixelScalesList(KXWorkValue &value, bool all);

// A parameter holding a copy of the text, for a queued message; null when
// memory runs out.
KXParameter *KXParameterWithText(const char *text);
// The most entries the send command may leave waiting.
const uint32_t kKXPendingMessagesMaximum = 65536;

#endif
