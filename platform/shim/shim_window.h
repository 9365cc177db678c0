// The window system the engine's display runs over: top-level windows,
// their pixels, the input they receive and the monitors they lie on. The
// engine's window procedure speaks in the message, virtual-key and
// size-request numbers declared here (the numbers its tables are written
// in); each back end turns its own events into these messages. Two back
// ends exist: an in-memory one (no screen; tests inject input and read the
// pixels back) and one over an X server.
//
// What every back end keeps (KXShimWindowSystem):
// - Windows are numbered by the back end and never 0. Every call ignores a
//   number it does not know (getters answer false, 0 or nothing); once the
//   X connection is lost, the calls that would reach the server do
//   nothing.
// - Rectangles are in screen pixels and give a window's content, without
//   the window manager's frame. Mouse messages carry points relative to
//   the content; wheel messages carry screen points.
// - Messages come out of PeekMessage in the order things happened. What
//   the engine asks for itself (a move, a size) brings no message back
//   unless the window system changed it; what changes from outside (the
//   user, the window manager, another program, a test's injected input)
//   comes as messages: KXWM_MOVE and KXWM_SIZE with the new place and size,
//   KXWM_PAINT with the part to paint again, KXWM_CLOSE when the user asks
//   to close (the window stays until the engine destroys it), KXWM_DESTROY
//   when another program destroyed it, focus and input. The calls below
//   say which messages they post themselves.
// - Nothing waits except WaitMessage and ReadConnection.
// The in-memory back end has no window manager and no server: it posts the
// paint of a newly shown window and the focus messages at once, gives the
// focus to the window clicked, keeps no shape, keeps the opacity without
// showing it and makes every pixel put opaque. The X back end's paints,
// focus changes and moves come from the server, later.
#ifndef KX_PLATFORM_SHIM_WINDOW_H
#define KX_PLATFORM_SHIM_WINDOW_H

#include <cstddef>
#include <cstdint>

// ---- message numbers ----------------------------------------------------------
enum : uint32_t {
    // The window was destroyed by another program: it is gone already, and
    // the back end has forgotten it.
    KXWM_DESTROY = 0x0002,
    KXWM_MOVE = 0x0003,
    KXWM_SIZE = 0x0005,
    KXWM_SETFOCUS = 0x0007,
    KXWM_KILLFOCUS = 0x0008,
    KXWM_PAINT = 0x000F,
    KXWM_CLOSE = 0x0010,
    // The application's windows took the focus from another program
    // (wparam 1) or lost it to one (wparam 0); window 0.
    KXWM_ACTIVATEAPP = 0x001C,
    KXWM_DISPLAYCHANGE = 0x007E,
    KXWM_KEYDOWN = 0x0100,
    KXWM_KEYUP = 0x0101,
    KXWM_CHAR = 0x0102,
    KXWM_SYSKEYDOWN = 0x0104,
    KXWM_SYSKEYUP = 0x0105,
    KXWM_SYSCHAR = 0x0106,
    // The input method began and ended composing text in the window, and
    // its composition changed (lparam: the KXGCS bits of what changed;
    // GetCompositionString reads it).
    KXWM_IME_STARTCOMPOSITION = 0x010D,
    KXWM_IME_ENDCOMPOSITION = 0x010E,
    KXWM_IME_COMPOSITION = 0x010F,
    KXWM_MOUSEMOVE = 0x0200,
    KXWM_LBUTTONDOWN = 0x0201,
    KXWM_LBUTTONUP = 0x0202,
    KXWM_LBUTTONDBLCLK = 0x0203,
    KXWM_RBUTTONDOWN = 0x0204,
    KXWM_RBUTTONUP = 0x0205,
    KXWM_RBUTTONDBLCLK = 0x0206,
    KXWM_MBUTTONDOWN = 0x0207,
    KXWM_MBUTTONUP = 0x0208,
    KXWM_MBUTTONDBLCLK = 0x0209,
    KXWM_MOUSEWHEEL = 0x020A,
    KXWM_MOUSEHWHEEL = 0x020E,
    KXWM_MOUSELEAVE = 0x02A3,
    KXWM_USER = 0x0400,
    // The status icon's callback: lparam is the mouse message on the icon.
    KXWM_STATUSICON = 0x0401,
    // A drag from another program over one of the windows: wparam and the
    // point are the drag layer's (platform/shim/shim_x11dnd.h).
    KXWM_DRAGEVENT = 0x0402,
    // A compositing manager started or stopped blending windows; window 0.
    KXWM_COMPOSITIONCHANGED = 0x031E,
};

// What a composition message tells: the text being composed changed, its
// cursor moved, the input method finished text.
enum : uint32_t {
    KXGCS_COMPSTR = 0x0008,
    KXGCS_CURSORPOS = 0x0080,
    KXGCS_RESULTSTR = 0x0800,
};

// WM_SIZE requests.
enum : uint32_t {
    KXSIZE_RESTORED = 0,
    KXSIZE_MINIMIZED = 1,
    KXSIZE_MAXIMIZED = 2,
};

// One notch of a wheel.
const int32_t KXWHEEL_DELTA = 120;

// ---- virtual keys ----------------------------------------------------------------
enum : uint32_t {
    KXVK_LBUTTON = 0x01,
    KXVK_RBUTTON = 0x02,
    KXVK_CANCEL = 0x03,
    KXVK_MBUTTON = 0x04,
    KXVK_BACK = 0x08,
    KXVK_TAB = 0x09,
    KXVK_CLEAR = 0x0C,
    KXVK_RETURN = 0x0D,
    KXVK_SHIFT = 0x10,
    KXVK_CONTROL = 0x11,
    KXVK_MENU = 0x12,
    KXVK_PAUSE = 0x13,
    KXVK_CAPITAL = 0x14,
    KXVK_ESCAPE = 0x1B,
    KXVK_SPACE = 0x20,
    KXVK_PRIOR = 0x21,
    KXVK_NEXT = 0x22,
    KXVK_END = 0x23,
    KXVK_HOME = 0x24,
    KXVK_LEFT = 0x25,
    KXVK_UP = 0x26,
    KXVK_RIGHT = 0x27,
    KXVK_DOWN = 0x28,
    KXVK_SELECT = 0x29,
    KXVK_PRINT = 0x2A,
    KXVK_EXECUTE = 0x2B,
    KXVK_SNAPSHOT = 0x2C,
    KXVK_INSERT = 0x2D,
    KXVK_DELETE = 0x2E,
    KXVK_HELP = 0x2F,
    KXVK_0 = 0x30,
    KXVK_A = 0x41,
    KXVK_LWIN = 0x5B,
    KXVK_RWIN = 0x5C,
    KXVK_APPS = 0x5D,
    KXVK_NUMPAD0 = 0x60,
    KXVK_MULTIPLY = 0x6A,
    KXVK_ADD = 0x6B,
    KXVK_SEPARATOR = 0x6C,
    KXVK_SUBTRACT = 0x6D,
    KXVK_DECIMAL = 0x6E,
    KXVK_DIVIDE = 0x6F,
    KXVK_F1 = 0x70,
    KXVK_F24 = 0x87,
    KXVK_NUMLOCK = 0x90,
    KXVK_SCROLL = 0x91,
    KXVK_OEM_1 = 0xBA,      // ;:
    KXVK_OEM_PLUS = 0xBB,   // =+
    KXVK_OEM_COMMA = 0xBC,  // ,<
    KXVK_OEM_MINUS = 0xBD,  // -_
    KXVK_OEM_PERIOD = 0xBE, // .>
    KXVK_OEM_2 = 0xBF,      // /?
    KXVK_OEM_3 = 0xC0,      // `~
    KXVK_OEM_4 = 0xDB,      // [{
    KXVK_OEM_5 = 0xDC,      // \|
    KXVK_OEM_6 = 0xDD,      // ]}
    KXVK_OEM_7 = 0xDE,      // '"
};

// Bits of a key message's lParam besides its repeat count (low word).
enum : uint32_t {
    KXKEY_EXTENDED = 1u << 24,
    KXKEY_WASDOWN = 1u << 30,
    KXKEY_RELEASED = 1u << 31,
};

// Standard cursors, by their resource numbers; KXIDC_HIDDEN shows no
// pointer at all. Cursors made from pixels are numbered from
// KXIDC_FIRSTIMAGE on.
enum : uint32_t {
    KXIDC_HIDDEN = 1,
    KXIDC_ARROW = 32512,
    KXIDC_IBEAM = 32513,
    KXIDC_WAIT = 32514,
    KXIDC_CROSS = 32515,
    KXIDC_SIZEALL = 32646,
    KXIDC_HAND = 32649,
    KXIDC_HELP = 32651,
    KXIDC_FIRSTIMAGE = 0x10000,
};

// Modifier bits: the keys held when a message happened. The engine keeps
// the same word (KXmodifiers) and names the same keys by these bits in the
// accelerators of menu items and buttons and in scripts; option is the Alt
// key.
enum KXKeyModifier : uint16_t {
    KXkeymodifiershift = 1,
    KXkeymodifiercontrol = 2,
    KXkeymodifieroption = 4,
    KXkeymodifiercapslock = 0x80,
};

// One message: the window it is for (0: none, the application), its number
// and parameters, the time it happened (milliseconds; input messages carry
// the window system's own time stamps, so only the times of input messages
// are compared with each other) and the modifier keys held then. Paint messages carry
// the rectangle to paint.
struct KXShimMessage {
    uintptr_t window;
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    uint32_t time;
    uint16_t modifiers;
    int32_t x, y, width, height;
};

// Packs a point into a mouse message's lParam (signed 16-bit x low, y high).
inline int64_t KXShimPointParam(int32_t x, int32_t y)
{
    return int64_t(uint32_t(uint16_t(int16_t(x))) | uint32_t(uint16_t(int16_t(y))) << 16);
}
inline int16_t KXShimParamX(int64_t lparam) { return int16_t(uint16_t(lparam & 0xFFFF)); }
inline int16_t KXShimParamY(int64_t lparam) { return int16_t(uint16_t((lparam >> 16) & 0xFFFF)); }

// A rectangle of the screen in device pixels.
struct KXShimRect {
    int32_t x, y, width, height;
};

// One monitor: the whole of it and the part free of panels.
struct KXShimMonitor {
    KXShimRect viewport;
    KXShimRect workarea;
    uint32_t width_mm, height_mm;
};

// The parts of a window manager's frame a window asks for when it names
// them itself (KXShimWindowStyle::custom_frame).
enum KXShimFrame : uint16_t {
    KXshimframetitle = 0x01,
    KXshimframemenu = 0x02,
    KXshimframeminimize = 0x04,
    KXshimframemaximize = 0x08,
    KXshimframeclose = 0x10,
};

// How a window is made and looks.
struct KXShimWindowStyle {
    bool decorated;          // a title bar and frame from the window manager
    bool resizable;
    bool popup;              // menus and tooltips: no frame, not managed, never focused
    bool topmost;            // stays over document windows (palettes, modal dialogs)
    bool utility;            // a palette's small frame
    bool dialog;             // a modal or modeless dialog
    bool backdrop;           // covers the desktop behind every other window; never focused
    bool fullscreen;         // covers its monitor without a frame, in the window manager's full-screen state
    // The frame's parts named one by one (KXShimFrame bits in `frame`)
    // instead of the whole frame `decorated` asks for.
    bool custom_frame;
    uint16_t frame;
    // Pixels with an alpha of their own that a compositing manager blends
    // with what lies behind (a window of 32-bit pixels); fixed when the
    // window is made.
    bool translucent;
};

// The keyboard bell: pitch in hertz, duration in milliseconds, loudness in
// percent.
struct KXShimBell {
    int32_t pitch, duration, percent;
};

class KXShimWindowSystem {
public:
    virtual ~KXShimWindowSystem() {}

    // "memory" or "x11".
    virtual const char *GetName() const = 0;
    // False once the connection to the window system was lost.
    virtual bool IsConnected() const = 0;

    // ---- windows (0 is never a window)
    // A new hidden window with its content at `rect` (sides clamped to
    // 1..32767); 0 when none can be made. Its pixels are undefined until
    // put (white in memory).
    virtual uintptr_t CreateWindow(const KXShimRect &rect, const KXShimWindowStyle &style, const char *title) = 0;
    // Destroys the window and drops the messages queued for it; no
    // KXWM_DESTROY follows (that message is for windows destroyed from
    // outside).
    virtual void DestroyWindow(uintptr_t window) = 0;
    // Shows the window (un-iconified) over the others, with the keyboard
    // focus when `activate` (never for popups; over X never for backdrops
    // either). In memory the window's whole KXWM_PAINT and the focus
    // messages are posted at once; the X server sends its paints when the
    // window is mapped, and the focus then goes to it.
    virtual void ShowWindow(uintptr_t window, bool activate) = 0;
    // Hides the window; the focus leaves it (KXWM_KILLFOCUS).
    virtual void HideWindow(uintptr_t window) = 0;
    // Puts the window over all the others.
    virtual void RaiseWindow(uintptr_t window) = 0;
    // Orders the windows, the first of them staying where it is and each
    // other placed just below the one before it.
    virtual void RestackWindows(const uintptr_t *windows, size_t count) = 0;
    // Iconifies the window and posts KXWM_SIZE with KXSIZE_MINIMIZED at
    // once (no window manager need answer).
    virtual void IconifyWindow(uintptr_t window) = 0;
    // Brings an iconified window back and posts KXWM_SIZE with
    // KXSIZE_RESTORED and its size at once (in memory its whole KXWM_PAINT
    // too; the X server sends the paints when it maps the window).
    virtual void RestoreWindow(uintptr_t window) = 0;
    // Moves and sizes the window's content; sizes are clamped to 1..32767.
    // GetWindowRect answers the new rectangle at once and no message comes
    // back, unless the window manager then places it otherwise. Pixels
    // keep their place where the old and new sizes overlap.
    virtual void MoveWindow(uintptr_t window, const KXShimRect &rect) = 0;
    // The content rectangle on the screen; false for no such window.
    virtual bool GetWindowRect(uintptr_t window, KXShimRect *rect) = 0;
    // Shown and not iconified.
    virtual bool IsWindowVisible(uintptr_t window) = 0;
    virtual bool IsWindowIconic(uintptr_t window) = 0;
    // The title, UTF-8.
    virtual void SetTitle(uintptr_t window, const char *title) = 0;
    // Changes how the window looks and behaves; `translucent` is fixed
    // when the window is made and is not changed here.
    virtual void SetStyle(uintptr_t window, const KXShimWindowStyle &style) = 0;
    // The smallest and largest content size (0 for no limit).
    virtual void SetSizeLimits(uintptr_t window, int32_t min_width, int32_t min_height, int32_t max_width,
                               int32_t max_height) = 0;
    // The shape: one byte per pixel, non-zero inside; null makes the window
    // rectangular again. In memory it is not kept (reads and hit tests see
    // the whole rectangle).
    virtual void SetShape(uintptr_t window, const uint8_t *mask, int32_t width, int32_t height) = 0;
    // 255 opaque .. 0 invisible, as a compositing manager shows it; in
    // memory it is kept and nothing shows it.
    virtual void SetOpacity(uintptr_t window, uint8_t opacity) = 0;
    // Gives the window the keyboard focus. In memory KXWM_KILLFOCUS to the
    // window that had it, KXWM_ACTIVATEAPP when the focus comes back from
    // another program, and KXWM_SETFOCUS are posted at once; over X the
    // same messages come when the server moves the focus, and a window not
    // yet on the screen takes it when it is mapped.
    virtual void SetFocus(uintptr_t window) = 0;
    // The window that has the keyboard focus, 0 for none of ours.
    virtual uintptr_t GetFocus() = 0;
    // The pointer shape over the window: a KXIDC_* number, or one that
    // CreateCursor answered.
    virtual void SetCursor(uintptr_t window, uint32_t cursor) = 0;
    // A cursor of premultiplied pixels (width * 4 bytes per row, sides
    // 1..256) with its hot spot inside; its number for SetCursor, or 0
    // when it cannot be made. FreeCursor forgets it.
    virtual uint32_t CreateCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hot_x,
                                  int32_t hot_y) = 0;
    virtual void FreeCursor(uint32_t cursor) = 0;
    // Sends every pointer event to the window (coordinates relative to
    // it) until released, wherever the pointer is: a menu that is up
    // follows the pointer outside its owner's window this way.
    virtual void GrabPointer(uintptr_t window) = 0;
    virtual void UngrabPointer() = 0;
    // Sends every key to the window until released, whichever window had
    // the keyboard focus: a menu that is up takes the keyboard this way.
    virtual void GrabKeyboard(uintptr_t window) = 0;
    virtual void UngrabKeyboard() = 0;

    // ---- pixels: 32-bit words 0xAARRGGBB, rows `stride` bytes apart
    // Puts a rectangle of pixels at (x, y) of the window's content; what
    // falls outside it is dropped. A translucent window keeps their alpha
    // (premultiplied); other windows show them opaque (in memory the alpha
    // is set to 255). False for an unknown window, and over X for an empty
    // rectangle or a screen whose pixels are not 24-bit direct colour.
    virtual bool PutPixels(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height,
                           const uint32_t *pixels, size_t stride) = 0;
    // Reads back a rectangle of the window's content into `pixels`
    // (width * 4 bytes per row, alpha 255); false when it cannot be read
    // (in memory: when the rectangle reaches outside the content).
    virtual bool GetPixels(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t *pixels) = 0;
    // Sends what was asked of the window system on its way (in memory there
    // is nothing to send).
    virtual void Flush() = 0;

    // ---- messages
    // The oldest waiting message, taken when `remove`; false when none waits.
    virtual bool PeekMessage(KXShimMessage *message, bool remove) = 0;
    // Sleeps until a message waits, the descriptor (when >= 0) is readable,
    // or the time-out (seconds) ends; true when a message waits. In memory
    // no message can arrive while it sleeps: it sleeps only on a
    // descriptor and, without one, answers at once.
    virtual bool WaitMessage(int wake_descriptor, double seconds) = 0;
    // Milliseconds of the back end's own clock (the time of messages that
    // are not input): over X since the connection opened; in memory the
    // time a test set last (from 1000).
    virtual uint32_t GetTickCount() = 0;

    // ---- input state
    // Bit 15 set while the virtual key (or mouse button) is down.
    virtual uint16_t GetAsyncKeyState(uint32_t key) = 0;
    // Whether a toggling key (Caps Lock) is on.
    virtual bool IsKeyToggled(uint32_t key) = 0;
    // The pointer on the screen. Moving it posts no message by itself in
    // memory; over X the server reports the move.
    virtual void GetPointer(int32_t *x, int32_t *y) = 0;
    virtual void SetPointer(int32_t x, int32_t y) = 0;
    // The system's double-click time in milliseconds (250 in both).
    virtual uint32_t GetDoubleClickTime() = 0;

    // ---- the screen
    // The whole screen in pixels and millimetres (in memory the size it
    // was made with, at 96 pixels to the inch).
    virtual void GetScreenSize(int32_t *width, int32_t *height, int32_t *width_mm, int32_t *height_mm) = 0;
    // Up to `max` monitors into `out`, the primary one first; answers the count.
    virtual uint32_t ListMonitors(KXShimMonitor *out, uint32_t max) = 0;
    // Bits per pixel of the screen (24 in memory).
    virtual uint32_t GetDepth() = 0;
    // The class of the screen's visual, by the X numbers: 0 StaticGray,
    // 1 GrayScale, 2 StaticColor, 3 PseudoColor, 4 TrueColor, 5 DirectColor.
    virtual uint32_t GetVisualClass() = 0;
    // The server's vendor ("memory" in memory).
    virtual const char *GetVendor() = 0;
    // Rings the bell at the loudness (-100..100, relative to the bell's
    // own); in memory it is only counted.
    virtual void Beep(int32_t percent) = 0;
    // The keyboard bell's settings; false when the window system has no
    // bell it can tune.
    virtual bool GetBell(KXShimBell *) { return false; }
    virtual bool SetBell(const KXShimBell &) { return false; }

    // ---- what the user sees on the screen (snapshots)
    // The defaults below are those of a window system without the facility.
    // Reads a rectangle of the screen as it shows (every window over the
    // desktop) into `pixels` (width * 4 bytes per row, alpha 255); false
    // when the screen cannot be read there. In memory the desktop is black
    // and only the engine's own windows lie on it.
    virtual bool ReadScreen(const KXShimRect &, uint32_t *) { return false; }
    // The content of a window of the window system, another program's as
    // well as ours, on the screen; false when no such window is shown (in
    // memory there are no other programs' windows).
    virtual bool GetScreenArea(uintptr_t, KXShimRect *) { return false; }
    // The top-level window shown at a point of the screen (another
    // program's too); 0 for none.
    virtual uintptr_t GetWindowAtPoint(int32_t, int32_t) { return 0; }
    // Lets the user drag out a rectangle of the screen with the pointer (a
    // cross cursor, a band following it); false when the user pressed
    // Escape or the pointer could not be had.
    virtual bool TrackScreenArea(KXShimRect *) { return false; }
    // Whether a compositing manager blends translucent windows with what
    // lies behind them now.
    virtual bool HasCompositor() { return false; }

    // ---- the input method
    // The window's composition as the input method last gave it, in UTF-16
    // units: the text being composed (KXGCS_COMPSTR) or the text it
    // finished last (KXGCS_RESULTSTR). Copies at most `capacity` units and
    // answers the count (with a null output only the count). A window
    // system without an input method composes nothing.
    virtual uint32_t GetCompositionString(uintptr_t, uint32_t, uint16_t *, uint32_t) { return 0; }
    // The cursor within the text being composed, in units.
    virtual uint32_t GetCompositionCursor(uintptr_t) { return 0; }
    // Where the input method shows its candidates: below this point of the
    // window (the bottom left of the caret).
    virtual void SetCompositionSpot(uintptr_t, int32_t, int32_t) {}
    // Drops the input method's composition in the window.
    virtual void CancelComposition(uintptr_t) {}

    // ---- layers built over the same connection (drag and drop, the tray)
    // A reader that sees each event of the server before the window
    // system does: it answers true when it took the event, and a message it
    // fills in (message number not 0) is queued as if the window system
    // had made it. `event` is the back end's own event record.
    typedef bool (*EventHook)(void *data, void *event, KXShimMessage *message);
    // The back end's connection (an X Display *), null for the in-memory one.
    virtual void *GetConnection() { return nullptr; }
    virtual bool AddEventHook(EventHook, void *) { return false; }
    virtual void RemoveEventHook(EventHook, void *) {}
    // Reads what the server sent (through the hooks), waiting up to
    // `seconds` for something to arrive, whatever messages are queued.
    virtual void ReadConnection(double) {}
};

// The in-memory window system.
KXShimWindowSystem *KXShimMemoryWindowsCreate(int32_t width, int32_t height);
// The X server's window system: the display named (null: $DISPLAY); null
// when no server answers.
KXShimWindowSystem *KXShimX11WindowsCreate(const char *display_name);

#endif
