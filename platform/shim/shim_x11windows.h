// The window system of an X server: Xlib for windows, input and pixels,
// RandR for monitors (Xinerama's heads where RandR sees one screen), the
// shape extension for shaped windows, a 32-bit visual for translucent
// ones, XFixes to follow the compositing manager, Xcursor for
// the cursors, the input method for composed characters, and shared
// memory for putting pixels where the server offers it. X events become
// the window messages the engine's window procedure handles.
//
// X errors never end the program: they are counted and the request that
// caused them is simply without effect. A lost connection is noted and
// every later call does nothing, so that the engine shuts down normally.
//
// The window system is one class, its roles in files of their own, as
// the sections below name them.
#ifndef KX_PLATFORM_SHIM_X11WINDOWS_H
#define KX_PLATFORM_SHIM_X11WINDOWS_H

#include "platform/shim/shim_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The connection's state, kept by Xlib's error handlers: the X errors
// counted so far (a request is checked by comparing the count before and
// after it), and whether the connection was lost, after which every call
// does nothing.
extern int KXx11errors;
extern bool KXx11lost;

// UTF-8 text to UTF-16 units; malformed bytes are skipped.
void KXX11Utf16(const char *text, int length, std::vector<uint16_t> *units);

// What the window system keeps of each window of ours.
struct KXX11Window {
    KXShimRect rect{0, 0, 0, 0};
    KXShimWindowStyle style{};
    bool mapped = false;
    bool shown = false;   // asked to be shown
    bool iconic = false;
    bool translucent = false;  // made with the 32-bit visual
    XIC ic = nullptr;
    // The input context composes in place (the input method hands over
    // the text being composed, which the engine shows); the text being
    // composed (code points) and its cursor; the text it finished last.
    bool composesInPlace = false;
    std::u32string preedit;
    uint32_t caret = 0;
    std::vector<uint16_t> result;
    // The request number of our last move or size of the window: the
    // server's configure events from before it echo our own earlier
    // requests and are out of date.
    unsigned long configured = 0;
};

class KXShimX11Windows : public KXShimWindowSystem {
public:
    // ---- The connection and its windows: made, shown, placed, styled and destroyed (shim_x11windows.cpp)
    explicit KXShimX11Windows(Display *display);
    ~KXShimX11Windows() override;
    const char *GetName() const override;
    Display *GetDisplay() const;
    bool IsConnected() const override;
    uintptr_t CreateWindow(const KXShimRect &rect, const KXShimWindowStyle &style, const char *title) override;
    void DestroyWindow(uintptr_t window) override;
    void ShowWindow(uintptr_t window, bool activate) override;
    void HideWindow(uintptr_t window) override;
    void RaiseWindow(uintptr_t window) override;
    void RestackWindows(const uintptr_t *windows, size_t count) override;
    void IconifyWindow(uintptr_t window) override;
    void RestoreWindow(uintptr_t window) override;
    void MoveWindow(uintptr_t window, const KXShimRect &rect) override;
    bool GetWindowRect(uintptr_t window, KXShimRect *rect) override;
    bool IsWindowVisible(uintptr_t window) override;
    bool IsWindowIconic(uintptr_t window) override;
    void SetTitle(uintptr_t window, const char *title) override;
    void SetStyle(uintptr_t window, const KXShimWindowStyle &style) override;
    void SetSizeLimits(uintptr_t window, int32_t min_width, int32_t min_height, int32_t max_width,
                       int32_t max_height) override;
    void SetOpacity(uintptr_t window, uint8_t opacity) override;
    void Flush() override;
    uint32_t GetTickCount() override;
    uint32_t GetDepth() override;

    // The default visual's class (Xlib numbers them as the interface does).
    uint32_t GetVisualClass() override;

    const char *GetVendor() override;
    void *GetConnection() override;

    // ---- The server's events read and queued as messages (shim_x11events.cpp)
    bool PeekMessage(KXShimMessage *message, bool remove) override;
    bool WaitMessage(int wake_descriptor, double seconds) override;
    void ReadConnection(double seconds) override;
    bool AddEventHook(EventHook hook, void *data) override;
    void RemoveEventHook(EventHook hook, void *data) override;

    // ---- The keyboard and the pointer (shim_x11input.cpp)
    void SetFocus(uintptr_t window) override;
    uintptr_t GetFocus() override;
    void GrabPointer(uintptr_t window) override;
    void UngrabPointer() override;
    void GrabKeyboard(uintptr_t window) override;
    void UngrabKeyboard() override;
    uint16_t GetAsyncKeyState(uint32_t key) override;
    bool IsKeyToggled(uint32_t key) override;
    void GetPointer(int32_t *x, int32_t *y) override;
    void SetPointer(int32_t x, int32_t y) override;
    uint32_t GetDoubleClickTime() override;
    void Beep(int32_t percent) override;
    bool GetBell(KXShimBell *bell) override;
    bool SetBell(const KXShimBell &bell) override;

    // ---- The monitors and the screen's area (shim_x11screen.cpp)
    void GetScreenSize(int32_t *width, int32_t *height, int32_t *width_mm, int32_t *height_mm) override;
    uint32_t ListMonitors(KXShimMonitor *out, uint32_t max) override;
    bool ReadScreen(const KXShimRect &area, uint32_t *pixels) override;
    bool GetScreenArea(uintptr_t window, KXShimRect *rect) override;
    uintptr_t GetWindowAtPoint(int32_t x, int32_t y) override;
    bool TrackScreenArea(KXShimRect *area) override;
    bool HasCompositor() override;

    // ---- Pixels, shapes and cursors (shim_x11pixels.cpp)
    void SetShape(uintptr_t window, const uint8_t *mask, int32_t width, int32_t height) override;
    bool PutPixels(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height, const uint32_t *pixels,
                   size_t stride) override;
    bool GetPixels(uintptr_t window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t *pixels) override;
    uint32_t CreateCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hot_x, int32_t hot_y) override;
    void FreeCursor(uint32_t cursor) override;
    void SetCursor(uintptr_t window, uint32_t cursor) override;

    // ---- The input method: composed characters and text composed in place (shim_x11inputmethod.cpp)
    uint32_t GetCompositionString(uintptr_t window, uint32_t kind, uint16_t *units, uint32_t capacity) override;
    uint32_t GetCompositionCursor(uintptr_t window) override;
    void SetCompositionSpot(uintptr_t window, int32_t x, int32_t y) override;
    void CancelComposition(uintptr_t window) override;

private:
    // ---- The connection and its windows: made, shown, placed, styled and destroyed (shim_x11windows.cpp)
    // Drops the record of a window, with the messages queued for it;
    // false when it has none. Ours leave the table before the server is
    // asked to destroy them, so the server's word of their end finds none.
    bool Forget(uintptr_t window);

    KXX11Window *Find(uintptr_t window);
    void ApplyStyle(uintptr_t window, const KXShimWindowStyle &style);

    // The Motif hints of a frame whose parts are named: a title bar lets
    // the window be moved, the boxes let it be minimised, maximised and
    // closed, a window that can be resized gets resize handles, and a
    // window menu goes with the title bar's boxes.
    static void CustomFrameHints(const KXShimWindowStyle &style, long hints[5]);

    // The placement asked for and the size limits (a window that cannot
    // be resized has its size as both limits).
    void SetPlacementHints(uintptr_t window, const KXShimRect &rect);

    // The first 32-bit item of a window property of the given type.
    bool FirstLongOf(Window window, Atom property, Atom type, long *value);

    // The process id a window carries (_NET_WM_PID); -1 for none.
    long WindowProcess(Window window);

    bool IsIconicState(uintptr_t window);

    // ---- The server's events read and queued as messages (shim_x11events.cpp)
    void Post(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam, uint32_t time = 0);

    // Takes every event the server has sent, as messages.
    void ReadEvents();

    // The layers over the connection see the event first.
    bool OfferToHooks(XEvent *event);

    void Translate(XEvent &event);

    // The screen-change and selection-owner events of the extensions, which
    // belong to no window of ours; false for any other event.
    bool TranslateExtensionEvent(XEvent &event);

    void TranslateFocusIn(uintptr_t window, KXX11Window *record, const XFocusChangeEvent &event);
    void TranslateFocusOut(uintptr_t window, KXX11Window *record, const XFocusChangeEvent &event);

    // A window mapped or unmapped: mapped again after being iconified it is
    // restored; unmapped by the window manager while meant to be shown it
    // is iconified.
    void TranslateMapping(uintptr_t window, KXX11Window *record, bool mapped);

    // Whether the server's keyboard focus is on a window of this program
    // now: one of ours, or one that another connection of this process
    // made (the desktop's dialogs), found by the process id on it or on a
    // window it lies in.
    bool FocusIsOurs();

    // A configure event the window manager, another client or our own
    // last request caused: what changed is reported. One that the server
    // sent before it carried out our last request only echoes an earlier
    // request of ours, whose size the engine has already left behind.
    void TranslateConfigure(uintptr_t window, KXX11Window *record, const XConfigureEvent &event);

    // ---- The keyboard and the pointer (shim_x11input.cpp)
    unsigned PointerMask();
    void BuildKeyTable();

    // The modifier bits of an X event's key and button state.
    static uint16_t Modifiers(unsigned state);

    // The time of an input event: the server's time stamp (milliseconds),
    // so that the gaps between clicks are the user's, however late the
    // engine reads them.
    uint32_t EventTime(Time time);

    // Only the latest of a run of moves counts: the moves queued right
    // behind this one, never one behind a press or release.
    void TranslateMotion(uintptr_t window, XEvent &event);

    void TranslateKey(uintptr_t window, KXX11Window *record, XKeyEvent &event);
    void TranslateButton(uintptr_t window, const XButtonEvent &event);

    // ---- The monitors and the screen's area (shim_x11screen.cpp)
    // Xinerama's heads, the first as the primary monitor; 0 when the
    // server has no Xinerama or no heads.
    uint32_t ListHeads(KXShimMonitor *out, uint32_t max, const KXShimRect *work);

    // The desktop's working area from the window manager, when it says.
    bool WorkArea(KXShimRect *area);

    static KXShimRect Intersect(const KXShimRect &a, const KXShimRect &b);

    // The compositing manager owns the selection _NET_WM_CM_S<screen>;
    // XFixes tells when its owner changes.
    void WatchCompositor();

    // The window under `window` (itself included) that carries WM_STATE,
    // looked for `levels` deep; None when none does.
    Window FindClient(Window window, int levels);

    // ---- Pixels, shapes and cursors (shim_x11pixels.cpp)
    // Puts the pixels through the shared segment; false when the server
    // does not take them that way (the caller then sends them).
    bool PutShared(uintptr_t window, GC gc, Visual *visual, int depth, int32_t x, int32_t y, int32_t width,
                   int32_t height, const uint32_t *pixels, size_t stride);

    // A shared segment of at least `bytes` attached on both sides; false
    // when the server has no shared memory or cannot attach ours (a
    // server on another machine), which is then not asked again.
    bool ReserveShared(size_t bytes);

    void ReleaseShared();

    // An image of the default visual as 0xFFRRGGBB pixels.
    static void CopyImage(XImage *image, int32_t width, int32_t height, uint32_t *pixels);

    bool IsDirectRGB() const;

    // The 32-bit visual with an alpha channel, when the server has one.
    void FindTranslucentVisual();

    // An ARGB cursor of the pixels, None when the server has no such
    // cursors.
    Cursor MakePixelCursor(const uint32_t *pixels, int32_t width, int32_t height, int32_t hot_x, int32_t hot_y);

    Cursor LoadCursor(uint32_t id);

    // ---- The input method: composed characters and text composed in place (shim_x11inputmethod.cpp)
    // The input method: the user's own, else the built-in one (then the
    // user's own is watched for); Xlib tells when its server goes.
    void TakeInputMethod();

    // Xlib's call when the input method's server went away. Xlib has closed
    // the method and destroyed its contexts: they are only forgotten here,
    // and every window takes plain keys until the method is taken anew
    // (right after the event being read).
    static void InputMethodGone(XIM, XPointer data, XPointer);

    // Xlib's call when the chosen input method's server has come.
    static void InputMethodCame(Display *, XPointer data, XPointer);

    // A window's input context is gone: what it was composing leaves the
    // field unfinished.
    void ForgetInputContext(uintptr_t window, KXX11Window *record);

    // Closes the input method that is open (the built-in one when the
    // chosen one has come, none when it went) and takes it anew, with an
    // input context for every window.
    void RetakeInputMethod();

    // Watches for the chosen input method's server to come (on), or no
    // longer (off).
    void WatchForInputMethod(bool on);

    // The input style of the contexts: composing in place (the engine shows
    // the text being composed) where the input method offers it, else the
    // input method hands over finished text only.
    void ChooseInputStyle();

    // The window's input context, composing in place when the style does.
    void CreateInputContext(Window window, KXX11Window *record);

    // The window whose input context it is.
    uintptr_t WindowOfContext(XIC ic);

    // The composition in the context's window starts or ends (the
    // message): the text composed so far is dropped.
    void PreeditBoundary(XIC ic, uint32_t message);

    // The input method's calls while it composes in place.
    static Bool PreeditStarted(XIC ic, XPointer data, XPointer);
    static Bool PreeditDone(XIC ic, XPointer data, XPointer);
    static Bool PreeditDrawn(XIC ic, XPointer data, XPointer call);
    static Bool PreeditCaretMoved(XIC ic, XPointer data, XPointer call);

    enum {
        kWMProtocols, kWMDeleteWindow, kNetWMName, kUTF8String, kNetWMWindowType, kNetWMWindowTypeNormal,
        kNetWMWindowTypeDialog, kNetWMWindowTypeUtility, kNetWMWindowTypePopupMenu, kNetWMState,
        kNetWMStateAbove, kNetWMWindowOpacity, kMotifWMHints, kNetWorkarea, kWMState, kNetWMWindowTypeDesktop,
        kNetWMStateBelow, kNetWMPid, kNetWMStateFullscreen, kAtomCount
    };
    Display *m_display;
    int m_screen;
    Window m_root;
    Visual *m_visual;
    int m_depth;
    Atom m_atoms[kAtomCount];
    bool m_has_randr = false;
    int m_randr_event = 0;
    bool m_has_shape = false;
    bool m_has_xfixes = false;
    int m_xfixes_event = 0;
    Atom m_compositor_selection = None;
    bool m_compositing = false;  // as last told to the engine
    Visual *m_argb_visual = nullptr;
    Colormap m_argb_colormap = None;
    GC m_argb_gc = nullptr;
    XIM m_im = nullptr;
    XIMStyle m_im_style = 0;
    bool m_im_watched = false;  // for the chosen input method's server to come
    bool m_im_changed = false;  // the input method went or came: take it anew
    XICCallback m_preedit_callbacks[4] = {};
    GC m_gc = nullptr;
    std::map<uintptr_t, KXX11Window> m_windows;
    std::map<uintptr_t, KXShimRect> m_limits;
    std::map<uint32_t, Cursor> m_cursors; // standard ones by resource number, made ones from KXIDC_FIRSTIMAGE
    uint32_t m_next_cursor = KXIDC_FIRSTIMAGE;
    std::vector<KeyCode> m_keycodes[256];
    bool m_down[256] = {};
    std::deque<KXShimMessage> m_queue;
    uintptr_t m_focus = 0;
    uintptr_t m_focus_on_map = 0;
    bool m_active = true;  // one of ours has the focus, not another program
    // Pixels go through a shared memory segment while the server takes
    // them that way: the segment (removed from the system as soon as both
    // sides attached it, so nothing outlives the two processes), its size,
    // and whether a put from it may still be read by the server.
    enum { kShmUnknown, kShmUsable, kShmAbsent } m_shm_state = kShmUnknown;
    XShmSegmentInfo m_shm{};
    size_t m_shm_size = 0;
    bool m_shm_pending = false;
    uint64_t m_start = 0;  // the clock when the connection opened (milliseconds)
    uint16_t m_state = 0;  // the modifiers of the event being translated
    std::vector<std::pair<EventHook, void *>> m_hooks;
};

#endif
