// The display context: the one object through which the engine reaches
// windows, input state, timers and pending messages, colours, monitors,
// cursors, the clipboard and the printer factory. A plain KXDisplay is the
// display without a user interface ("-u"): every operation has a body that
// works without any window system.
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

// One monitor: its index (0 is the primary one), the whole screen and the
// part not taken by task bars, in logical pixels, and its pixel scale.
struct KXDisplayInfo {
    uint32_t index;
    KXRectangle viewport;
    KXRectangle workarea;
    float scale;
};

// A cursor: none (kind 0), a system cursor (1) or one made from an image (2).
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

    virtual bool SetBeepSound(const char *sound);
    virtual const char *GetBeepSound();
    virtual bool HasFeature(uint32_t feature);
    virtual bool Open();
    virtual bool Close(bool force);
    virtual const char *GetScreenName();
    virtual void ResetCursors();
    virtual void SetCursor(KXWindowRef window, KXCursor cursor);
    virtual void GrabPointer(KXWindowRef window);
    virtual void UngrabPointer();
    virtual uint16_t GetWidthMM();
    virtual uint16_t GetHeightMM();
    virtual uint16_t GetMaxPoints();
    virtual uint16_t GetVisualClass();
    virtual uint16_t GetDepth();
    virtual KXPoint LogicalToScreenPoint(KXPoint point);
    virtual KXPoint ScreenToLogicalPoint(KXPoint point);
    virtual KXRectangle LogicalToScreenRect(KXRectangle rectangle);
    virtual KXRectangle ScreenToLogicalRect(KXRectangle rectangle);
    virtual bool CanCacheDisplays();
    virtual uint16_t GetWidth();
    virtual uint16_t GetHeight();
    virtual bool GetDisplays(bool effective, KXDisplayInfo **displays, uint32_t *count);
    virtual bool GetWindowGeometry(KXWindowRef window, KXRectangle *rectangle);
    virtual void ConstrainWindowRect(KXRectangle *rectangle, bool title_allowance, uint32_t mode);
    // The pointer on the screen; without a window system, where the last
    // SetMouseLoc put it (0,0 at first).
    virtual void GetMouseLoc(int16_t *x, int16_t *y);
    virtual void SetMouseLoc(int16_t x, int16_t y);
    virtual KXStack *GetStackAtPoint(KXPoint point);
    virtual bool ForcesFullscreen();
    virtual KXRectangle GetDisplayViewport(const KXDisplayInfo &display);
    virtual void ShowWindow(KXWindowRef window, bool no_activate);
    virtual void HideWindow(KXWindowRef window);
    virtual void DestroyWindow(KXWindowRef *window);
    virtual void RaiseWindow(KXWindowRef window);
    virtual void IconifyWindow(KXWindowRef window);
    virtual void UniconifyWindow(KXWindowRef window);
    virtual void SetWindowTitle(KXWindowRef window, const char *title);
    virtual void NotifyStackOpened(KXStack *stack);
    virtual void Flush(KXWindowRef window);
    virtual void NotifyMessageTarget(KXWindowRef window);
    virtual void Beep();
    virtual void SetInputFocus(KXWindowRef window);
    virtual void SetScrollInvalidates(bool flag);
    virtual void CopyArea(KXWindowRef source, KXWindowRef destination, int16_t x, int16_t y, uint16_t width,
                          uint16_t height, int16_t to_x, int16_t to_y, uint32_t ink);
    virtual KXColorTransform *CreateColorTransform(const KXColorSpaceInfo &info);
    virtual void DestroyColorTransform(KXColorTransform *transform);
    virtual bool TransformImageColors(KXColorTransform *transform, KXBitmap *bitmap);
    virtual KXCursor CreateCursor(KXBitmap *image, int16_t hot_x, int16_t hot_y);
    virtual void FreeCursor(KXCursor cursor);
    // Makes the cursor (which the display takes) the standard cursor of
    // that number in place of the one it had: the brush, eraser and spray
    // cursors follow their tools' shapes. A display without a window
    // system keeps no cursors and frees it.
    virtual void ReplaceStandardCursor(uint32_t number, KXCursor cursor);
    virtual uintptr_t GetNativeWindowHandle(KXWindowRef window);
    virtual bool WrapNativeWindow(uintptr_t handle, KXWindowRef *window);
    virtual void GetBeepProperty(uint32_t property, KXWorkValue &value);
    virtual void SetBeepProperty(uint32_t property, KXWorkValue &value);
    virtual void GetScreenVendor(KXWorkValue &value);
    virtual uint32_t ReservedQueryE();
    virtual KXWindowRef GetRootWindow();
    virtual KXBitmap *Snapshot(KXRectangle *rectangle, KXWindowRef window, uint32_t size);
    virtual void EnableBackdrop(uint32_t reason);
    virtual void DisableBackdrop(uint32_t reason);
    virtual void ConfigureBackdrop(const KXColor &color, uint32_t pattern, uint32_t image);
    virtual void NotifyWindowMode(uint32_t mode, KXWindowRef window);
    virtual void HideMenubar();
    virtual void HideTaskbar();
    virtual void ShowMenubar();
    virtual void ShowTaskbar();
    virtual const KXColor *GetDefaultColors();
    virtual void ProcessPendingPaints();
    // Whether the user asked to interrupt the running script; nothing can
    // ask that without a user interface. Asked only while the display says
    // that input may be pending (see KXAbortKeyPressed).
    virtual bool CheckAbortKey();
    virtual void NotifyWindowShown(KXWindowRef window);
    virtual void NotifyWindowOpened(KXWindowRef window);
    virtual void NotifyStackFocused();
    // The modifier keys down (1 shift, 2 control, 4 alt, 0x80 caps lock);
    // while a script simulates input, the modifiers it simulates.
    virtual uint16_t QueryModifiers();
    virtual bool GetMouseButtonState(uint16_t button, bool *abort);
    virtual bool GetMouseClick(uint16_t button, bool *abort);
    // Queues a message to the object, due at the time; answers its id.
    virtual uint32_t AddPendingMessage(KXObject *object, KXName *name, double due, KXParameter *parameters);
    // Waits up to `seconds`, handling what arrives; true when the wait ended
    // because the engine is quitting.
    virtual bool Wait(double seconds, bool dispatch, bool any_event);
    // Wakes a wait that sleeps, from any thread.
    virtual void InterruptWait();
    virtual void FlushEvents(uint32_t kind);
    virtual void UpdateMenubar();
    virtual bool IsDoubleClick();
    virtual void GetKeysDown(KXWorkValue &value);
    virtual uint32_t GetFontLanguage(const char *font);
    virtual char *GetFontNameForLanguage(uint32_t language, const char *font);
    virtual void CancelComposition(KXWindowRef window);
    virtual void ActivateIME(bool flag);
    // The application's icon (an image id, 0 for none) and the menu text
    // of that icon (none: null).
    virtual void SetIcon(uint32_t image);
    virtual void SetIconMenu(const char *menu);
    // The status icon: an image id (0 removes it), its menu text and its
    // tooltip text (each null for none).
    virtual void ConfigureStatusIcon(uint32_t icon, const char *menu, const char *tooltip);
    virtual void EnableRaiseWindows();
    virtual KXPrinter *CreatePrinter();
    // The printer queues, one per line; false when memory runs out.
    virtual bool ListPrinters(KXWorkValue &value);
    virtual bool OwnsSelection();
    virtual bool SetSelection(KXPasteboard *pasteboard);
    virtual KXPasteboard *GetSelection();
    virtual void FlushClipboard();
    virtual bool OwnsClipboard();
    virtual bool SetClipboard(KXPasteboard *pasteboard);
    virtual KXPasteboard *GetClipboard();
    virtual uint32_t PerformDragDrop(KXPasteboard *pasteboard, uint32_t actions, KXBitmap *image, KXPoint offset);
    // Whether PerformDragDrop runs the window system's own drag loop; without
    // one, a drag the engine starts runs over its own windows, fed by the
    // pointer events they receive.
    virtual bool RunsDragLoop();
    virtual KXScriptEnvironment *CreateScriptEnvironment(const char *language);
    virtual bool LoadFont(const char *path, bool globally);
    virtual bool UnloadFont(const char *path, bool globally);
    virtual void NotifyControlFocused(KXStack *stack, uint32_t control);
    virtual void NotifyControlUnfocused(KXStack *stack, uint32_t control);
    virtual void NotifyTyping();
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
    // Whether input can come from a window system: a modal stack then
    // waits for it even with nothing else pending.
    virtual bool HasWindowSystem();
    // The stack view painted an area (device pixels) of the stack's
    // surface: a window system shows it; without one the surface is the
    // window and nothing is left to do.
    virtual void SurfacePainted(KXStack *stack, int32_t x, int32_t y, int32_t width, int32_t height);
    // The stack's window takes the alpha (255 opaque); without a window
    // system there is no window to take it.
    virtual void SetStackOpacity(KXStack *stack, uint8_t alpha);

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
