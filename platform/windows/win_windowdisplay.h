// The display over a window system (platform/shim/shim_window.h): stack
// windows, the window procedure that turns the window system's messages
// into the engine's events, the message pump with its deferred ring, and
// the input queries (abort key, modifiers, buttons, clicks, keys down).
#ifndef KX_PLATFORM_WINDOWS_WINDOWDISPLAY_H
#define KX_PLATFORM_WINDOWS_WINDOWDISPLAY_H

#include "platform/shim/shim_window.h"
#include "platform/shim/shim_x11dnd.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_nativemenu.h"
#include "platform/windows/win_statusicon.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

// A message kept while the engine was not dispatching input, to be
// handled by a later dispatching pump step.
struct KXDeferredMessage {
    KXShimMessage message;
    uint16_t modifiers;  // the modifier bits when it arrived
    uint32_t time;
    uint32_t key;        // the key code the pump computed, 0 for none
};

class KXWindowDisplay : public KXDisplay {
public:
    // Takes the window system over.
    explicit KXWindowDisplay(KXShimWindowSystem *system);
    ~KXWindowDisplay() override;

    KXShimWindowSystem *GetWindowSystem() const { return m_system; }

    bool Open() override;
    bool Close(bool force) override;
    const char *GetScreenName() override;
    // Rebuilds the standard cursors 0..28: an image object of that id in
    // the main stacks becomes the cursor, else the window system's cursor
    // of the standard table.
    void ResetCursors() override;
    // Kind 0 names a standard cursor (or the image cursor the cursor
    // property chose) by the engine's number; kinds 1 and 2 are records.
    void SetCursor(KXWindowRef window, KXCursor cursor) override;
    KXCursor CreateCursor(KXBitmap *image, int16_t hot_x, int16_t hot_y) override;
    void FreeCursor(KXCursor cursor) override;
    // The windows that show the standard cursor of that number show the
    // new one at once.
    void ReplaceStandardCursor(uint32_t number, KXCursor cursor) override;
    // The record of a standard cursor; kind 0 when the pointer is hidden.
    KXCursor GetStandardCursor(uint32_t number) const;
    uint16_t GetWidthMM() override;
    uint16_t GetHeightMM() override;
    uint16_t GetDepth() override;
    uint16_t GetVisualClass() override;
    void CancelComposition(KXWindowRef window) override;
    bool CanCacheDisplays() override;
    uint16_t GetWidth() override;
    uint16_t GetHeight() override;
    bool GetDisplays(bool effective, KXDisplayInfo **displays, uint32_t *count) override;
    // Moves the rectangle onto the screen: into windowBoundingRect for
    // document windows (modes below 5) once a script set it, else into the
    // working area of its monitor, leaving 16 pixels for a title bar when
    // asked.
    void ConstrainWindowRect(KXRectangle *rectangle, bool title_allowance, uint32_t mode) override;
    // The monitor a rectangle lies on most, else the one whose working area
    // is nearest; false when none is listed.
    bool FindDisplayForRect(const KXRectangle &rectangle, KXDisplayInfo *found);
    bool GetWindowGeometry(KXWindowRef window, KXRectangle *rectangle) override;
    void GetMouseLoc(int16_t *x, int16_t *y) override;
    void SetMouseLoc(int16_t x, int16_t y) override;
    void ShowWindow(KXWindowRef window, bool no_activate) override;
    void HideWindow(KXWindowRef window) override;
    void DestroyWindow(KXWindowRef *window) override;
    void RaiseWindow(KXWindowRef window) override;
    void IconifyWindow(KXWindowRef window) override;
    void UniconifyWindow(KXWindowRef window) override;
    void SetWindowTitle(KXWindowRef window, const char *title) override;
    void NotifyStackOpened(KXStack *stack) override;
    void NotifyStackClosed(KXStack *stack) override;
    void TransferWindow(KXStack *from, KXStack *to) override;
    void DestroyStackWindow(KXStack *stack) override;
    void CreateStackWindow(KXStack *stack, bool show) override;
    bool HasWindowSystem() override;
    // The desktop's file, colour and print dialogs: on X11 with the
    // toolkit module; the selection pasteboard, where the window system
    // has one.
    bool HasFeature(uint32_t feature) override;
    void Flush(KXWindowRef window) override;
    // The beep: beepLoudness is always 100; beepPitch (440 Hz at first)
    // and beepDuration (100 ms) are the display's own and tune the window
    // system's bell where it has one.
    void Beep() override;
    void GetBeepProperty(uint32_t property, KXWorkValue &value) override;
    void SetBeepProperty(uint32_t property, KXWorkValue &value) override;
    void SetInputFocus(KXWindowRef window) override;
    void GrabPointer(KXWindowRef window) override;
    void UngrabPointer() override;
    uintptr_t GetNativeWindowHandle(KXWindowRef window) override;
    void GetScreenVendor(KXWorkValue &value) override;
    // A picture of what the screen shows: a window's content (or a
    // rectangle of it), a rectangle of the screen, the window at a point
    // (a rectangle without a size), or the area the user drags out (no
    // rectangle: x is -32768). Only the part on the screen is taken and
    // the rectangle says which; a size (width << 16 | height, 0 for none)
    // scales the picture to it.
    KXBitmap *Snapshot(KXRectangle *rectangle, KXWindowRef window, uint32_t size) override;
    void ProcessPendingPaints() override;
    bool CheckAbortKey() override;
    uint16_t QueryModifiers() override;
    bool GetMouseButtonState(uint16_t button, bool *abort) override;
    bool GetMouseClick(uint16_t button, bool *abort) override;
    void FlushEvents(uint32_t kind) override;
    bool IsDoubleClick() override;
    void GetKeysDown(KXWorkValue &value) override;
    bool Wait(double seconds, bool dispatch, bool any_event) override;
    uint32_t PerformDragDrop(KXPasteboard *pasteboard, uint32_t actions, KXBitmap *image, KXPoint offset) override;
    bool RunsDragLoop() override;
    void ConfigureStatusIcon(uint32_t icon, const char *menu, const char *tooltip) override;
    // The backdrop: a window behind the stack windows covering the primary
    // monitor, shown while the backdrop property or full-screen mode asks
    // for it (reason 0 or 1), in the colour or pattern given.
    void EnableBackdrop(uint32_t reason) override;
    void DisableBackdrop(uint32_t reason) override;
    void ConfigureBackdrop(const KXColor &color, uint32_t pattern, uint32_t image) override;
    void EnableRaiseWindows() override;
    uintptr_t GetBackdropWindow() const { return m_backdrop; }
    bool IsApplicationActive() const { return m_app_active; }
    // The clipboard and the selection of the window system (defined with
    // the system clipboard's code).
    bool OwnsClipboard() override;
    bool SetClipboard(KXPasteboard *pasteboard) override;
    KXPasteboard *GetClipboard() override;
    bool OwnsSelection() override;
    // Publishes the pasteboard as the selection; none gives the selection
    // up when the engine holds it.
    bool SetSelection(KXPasteboard *pasteboard) override;
    KXPasteboard *GetSelection() override;
    // Whether the window system has a selection apart from the clipboard.
    bool HasSelectionPasteboard();

    // The stack whose window it is; null for none.
    KXStack *FindStackByWindow(uintptr_t window) const;
    // Handles one message (the window procedure); true when it was handled.
    bool WindowProcedure(const KXShimMessage &message);
    // Brings every stack window in step with its stack (place, size,
    // title) and repaints the windows whose content may have changed.
    void SyncStackWindows();
    // Brings the stack's surface up to date and puts on the window the
    // area painted since the last time, or the whole surface when `whole`.
    void PaintStackWindow(KXStack *stack, bool whole = true);
    // Puts what was painted on the stack's surface since the window last
    // took its pixels (all of it when whole) on the window.
    void PresentPainted(KXStack *stack, bool whole);
    void SurfacePainted(KXStack *stack, int32_t x, int32_t y, int32_t width, int32_t height) override;
    void SetStackOpacity(KXStack *stack, uint8_t alpha) override;
    uint32_t GetDeferredCount() const { return uint32_t(m_deferred.size()); }
    // Shows the menu at the point of the screen and follows the pointer
    // until an item is chosen (its id) or the menu is dismissed (0).
    // Other messages that arrive meanwhile are kept for later.
    uint32_t TrackPopupMenu(const KXNativeMenu *menu, int32_t x, int32_t y);

private:
    // What the pump step that runs now asks of the window procedure.
    struct KXPumpState {
        bool dispatch = false;
        bool abort = false;
        bool input = false;
        bool handled = false;
        bool system = false;   // the message came from the window system now
        uint32_t key = 0;      // the key code the pump computed
    };
    // One record of a stack window.
    struct KXStackWindow {
        uintptr_t handle;
        KXRectangle applied;   // the rectangle last given to the window
        std::string title;     // the title last given
        uint32_t mode;
        bool dirty;
        // The area of the stack's surface (device pixels) painted since the
        // window last took its pixels; empty when none.
        KXRectangle painted;
        // What the window was last given of the stack's opacity (0..255),
        // shape image and size limits (min width, min height, max width,
        // max height); -1 before anything was given.
        int32_t opacity = -1;
        KXShimWindowStyle style{};
        int64_t shape = -1;
        int32_t limits[4] = {-1, -1, -1, -1};
        // The shape's alpha, one byte per pixel (empty for no shape), and
        // whether it has partial alpha (the mask form, blended through a
        // translucent window; otherwise a region of its opaque pixels).
        std::vector<uint8_t> alpha{};
        int32_t alpha_width = 0;
        int32_t alpha_height = 0;
        bool partial = false;
    };

    // The state of the pump step that runs now. Outside a step (a message
    // handed to the window procedure directly) a blank state: not
    // dispatching, no key computed, and what the handlers note in it goes
    // nowhere.
    KXPumpState &Pump();
    // Whether the key (or mouse button), by its virtual-key code, is held
    // now.
    bool KeyIsDown(uint32_t key) const;
    // One pump step: a deferred message when dispatching, else one from the
    // window system (sleeping up to `timeout` seconds for it).
    bool PumpStep(double timeout, bool dispatch, bool *abort, bool *input);
    // Whether input waits: queued events, deferred messages or messages of
    // the window system.
    bool InputIsWaiting();
    // Takes everything the window system has waiting into the deferred ring.
    void DrainWithoutDispatch();
    // The window procedure's parts.
    void Defer(const KXShimMessage &message);
    // Messages that run scripts wait for a dispatching step: outside one
    // the message is deferred to it. True when it was deferred.
    bool DeferUnlessDispatching(const KXShimMessage &message);
    // Focus changes, close requests, another program's drag, clicks on the
    // status icon and the wheel: they run scripts.
    bool HandleScripted(const KXShimMessage &message, KXStack *stack);
    // A key press or the character it typed: the interrupt key, else the
    // key's down (and up, for repeats) to the stack in its window.
    bool HandleKey(const KXShimMessage &message, KXStack *stack);
    // Control-period or Break: the running script is interrupted when it
    // allows that, else the interrupt waits for it to allow it.
    void RequestInterrupt(KXPumpState &pump);
    // One unit of a character beyond the basic plane: the first waits for
    // the second, which types the whole character.
    void TypeSurrogate(KXStack *stack, uint32_t unit, uint32_t code);
    bool HandleKeyUp(const KXShimMessage &message, KXStack *stack);
    // The input method's composition, shown in the field with the focus.
    bool HandleComposition(const KXShimMessage &message, KXStack *stack);
    bool HandleButton(const KXShimMessage &message, KXStack *stack);
    bool HandleMove(const KXShimMessage &message, KXStack *stack);
    void HandleReshape(const KXShimMessage &message, KXStack *stack);
    // Another program destroyed one of the windows.
    bool HandleDestroyed(const KXShimMessage &message, KXStack *stack);
    // Drops the display's record of the stack's window, without asking the
    // window system for anything (the window is gone, or goes next).
    void ForgetStackWindow(KXStack *stack);
    // The application's windows gained or lost the focus to another
    // program: palettes and the backdrop follow, and the default stack is
    // told with resume or suspend.
    bool HandleActivation(const KXShimMessage &message);
    void PaletteWindowsUpdate(bool deactivated);
    void BackdropFollowActivation(bool deactivated);
    // Clicks on the backdrop.
    bool HandleBackdropMessage(const KXShimMessage &message);
    // Keeps the stack windows stacked in the order of the open-stack list
    // (the activated stack, when given, brought to its front first), with
    // the backdrop just below them.
    void EnforceWindowOrder(KXStack *activated);
    void BackdropCreateWindow();
    void BackdropPaint();
    KXShimWindowStyle StyleForMode(KXStack *stack, uint32_t mode) const;
    // Whether the stack's window must be translucent: a shape with partial
    // alpha, or a shape and a blendLevel, while a compositing manager
    // blends windows. Without one a window of 32-bit pixels shows black
    // where it is transparent: the ordinary visual with the shape's mask
    // (the pixels at least half opaque) stands in for it.
    bool WantsTranslucentWindow(KXStack *stack, bool partial) const;
    // Gives the window the shape of the record's alpha: with a compositing
    // manager blending it every pixel not wholly transparent belongs to
    // the window; otherwise the pixels at least half opaque do.
    void ApplyWindowShape(KXStackWindow &record);
    // Pixels of the surface for a translucent window: each multiplied by
    // the shape's alpha over it (none outside the shape).
    void ApplyShapeAlpha(const KXStackWindow &record, const KXRectangle &area, std::vector<uint32_t> *pixels) const;
    // A compositing manager came or went: translucent windows are shaped
    // and painted anew.
    void CompositionChanged();
    // Whether the stack is shown in a window: an open stack, or the stack
    // of a menu that is up.
    bool HasWindowFor(KXStack *stack) const;
    // Gives the window the stack's shape and size limits where they
    // changed since it last took them, and a window new to the stack its
    // opacity.
    void ApplyWindowLooks(KXStack *stack, KXStackWindow &record);
    // Shows the tooltip in a window of its own while it is shown (drawn by
    // the tooltip itself) and hides that window when it is not.
    void SyncTooltipWindow();
    void MarkAllDirty();
    // Stack windows take drops from other programs where the window system
    // has drag and drop (set up with the first window).
    void RegisterDropTarget(KXStack *stack, uintptr_t handle);
    void RevokeDropTarget(uintptr_t handle);
    // What the modal loop of an outgoing drag lets the display do between
    // its events: paints are handled and input kept for later.
    struct KXDragIdle : KXShimDragIdle {
        KXWindowDisplay *display = nullptr;
        void DragIdle() override;
    };

    KXShimWindowSystem *m_system;
    std::map<uintptr_t, KXStack *> m_windows;
    std::map<KXStack *, KXStackWindow> m_stacks;
    std::deque<KXDeferredMessage> m_deferred;
    KXPumpState *m_pump = nullptr;
    KXPumpState m_no_pump;
    KXDisplayInfo *m_listed = nullptr;
    // windowBoundingRect as Open set it: the primary monitor's working area.
    KXRectangle m_default_bounds{0, 0, 0, 0};
    uint16_t m_beep_pitch = 440;
    uint16_t m_beep_duration = 100;
    bool m_compositing = false;
    uint32_t m_last_key = 0;
    uint32_t m_last_char = 0;
    // The first unit of a character beyond the basic plane, waiting for
    // its second; 0 for none.
    uint32_t m_high_surrogate = 0;
    uint32_t m_high_surrogate_code = 0;  // the key code it came with
    uint16_t m_buttons = 0;
    bool m_abort_requested = false;
    bool m_message_is_system = false;
    uint16_t m_message_modifiers = 0;
    double m_last_button_poll = 0.0;
    std::string m_screen_name;
    // The tooltip's window (0 until a tip first shows), whether it is on
    // screen, and the place and text it was last drawn with.
    uintptr_t m_tip_window = 0;
    bool m_tip_visible = false;
    KXRectangle m_tip_rect{};
    std::string m_tip_text;
    KXShimX11DragDrop *m_dnd = nullptr;
    bool m_dnd_tried = false;
    std::map<uintptr_t, KXShimDropTarget *> m_drop_targets;
    KXStatusIcon *m_status_icon = nullptr;
    // The standard cursors once ResetCursors built them.
    static const uint32_t kStandardCursors = 29;
    KXCursor m_cursors[kStandardCursors] = {};
    bool m_cursors_built = false;
    bool m_app_active = true;
    // The backdrop: the reasons it is shown for (bit 0 the property, bit 1
    // full-screen mode), its window (0 until first shown), the area it was
    // made for, and what it is filled with.
    uint32_t m_backdrop_reasons = 0;
    uintptr_t m_backdrop = 0;
    KXShimRect m_backdrop_rect{0, 0, 0, 0};
    KXColor m_backdrop_color{0xFF000000u, 0, 0, 0, 7};
    uint32_t m_backdrop_pattern = 0;
    uint32_t m_backdrop_image = 0;
};

#endif
