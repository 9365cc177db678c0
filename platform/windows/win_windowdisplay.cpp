/*
 * Runs the program's on-screen windows over a small window-system interface. Wait is the main
 * loop: it calls PumpStep, which takes one message and hands it to WindowProcedure, and the
 * handler chosen there calls the stack or queues an engine event. Work that may run scripts is
 * done in a dispatching step; in other steps the message is put in m_deferred with its modifiers,
 * time and key, and is replayed in order later. In the other direction, SyncStackWindows compares
 * each stack with its window record and sends what changed: style, place, title, shape and pixels.
 * m_stacks (stack to record), m_windows (handle to stack) and the stack's window field describe
 * one relation and must change together.
 */
#include "platform/windows/win_windowdisplay.h"

#include "commands/cmd_globalprops.h"
#include "commands/cmd_inputprops.h"
#include "graphics/draw/drw_pattern.h"
#include "installer/ins_modehooks.h"
#include "script/scr_call.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"
#include "graphics/draw/drw_gfxcontext.h"
#include "foundation/fnd_unicode.h"
#include "media/med_bitmap.h"
#include "media/med_image.h"
#include "media/med_scale.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_eventqueue.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_stacksurface.h"
#include "objects/obj_tooltip.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_dragdrop.h"
#include "platform/windows/win_gtkmodule.h"
#include "platform/windows/win_keytranslate.h"
#include "platform/windows/win_surface.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_notify.h"
#include "services/svc_socket.h"
#include "text/model/txt_nativecompose.h"
#include "text/txt_field.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The longest sleep in one pump step while sockets are open: they are
// polled between the window system's messages.
const double kSocketSliceSeconds = 0.01;
// Polling the mouse buttons yields at least this long per call.
const double kButtonPollSeconds = 0.009;
// The largest number of monitors listed.
const uint32_t kMaxMonitors = 16;

// The second press of a double click arrives as a message kind of its own. It counts as a press
// here, or its release would stand without a press.
bool KXMessageIsPress(uint32_t message)
{
    return message == KXWM_LBUTTONDOWN || message == KXWM_LBUTTONDBLCLK || message == KXWM_RBUTTONDOWN ||
           message == KXWM_RBUTTONDBLCLK || message == KXWM_MBUTTONDOWN || message == KXWM_MBUTTONDBLCLK;
}

bool KXMessageIsRelease(uint32_t message)
{
    return message == KXWM_LBUTTONUP || message == KXWM_RBUTTONUP || message == KXWM_MBUTTONUP;
}

// The button (1 left, 2 middle, 3 right) of a button message.
uint16_t KXMessageButton(uint32_t message)
{
    // The range tests rely on the down, up and double-click codes of one button lying next to each
    // other. What falls in neither range counts as the middle button, so the message must already
    // be known to be a button message.
    if (message >= KXWM_LBUTTONDOWN && message <= KXWM_LBUTTONDBLCLK)
        return 1;
    if (message >= KXWM_RBUTTONDOWN && message <= KXWM_RBUTTONDBLCLK)
        return 3;
    return 2;
}

// Narrows the window system's 32-bit rectangle to the engine's 16-bit one by clamping, as a plain
// cast would wrap. An x of 40000 becomes 32767, a width of 70000 becomes 65535 and a width of -5
// becomes 0.
KXRectangle KXRectFromShim(const KXShimRect &rect)
{
    auto clamp16 = [](int32_t value) { return int16_t(std::max(-32768, std::min(value, 32767))); };
    auto clampu16 = [](int32_t value) { return uint16_t(std::max(0, std::min(value, 65535))); };
    return KXRectangle{clamp16(rect.x), clamp16(rect.y), clampu16(rect.width), clampu16(rect.height)};
}

// A menu that is up or the tooltip: a popup window, shown without taking
// the focus.
bool KXModeIsPopup(uint32_t mode)
{
    return KXStackModeIsMenu(mode) || mode == KXstackmodetooltip;
}

// The text a stack's window shows as its title: the computed title, else
// the stack's name.
const char *KXStackTitleText(KXStack *stack)
{
    // The text stays the stack's own. The answer is null when the stack has neither, and the
    // callers then leave the window's title alone.
    if (stack->windowTitle != nullptr)
        return stack->windowTitle;
    return stack->name != nullptr ? KXNameGetCString(stack->name) : nullptr;
}

}  // namespace

// Takes the window system over: the destructor deletes it.
KXWindowDisplay::KXWindowDisplay(KXShimWindowSystem *system) : m_system(system)
{
    assert(system != nullptr);
    // Input can arrive at any time: the running script looks for the
    // abort key at every step (the look itself is cheap until the abort
    // tick is raised).
    SetInputMayBePending(true);
}

KXWindowDisplay::~KXWindowDisplay()
{
    // Close needs the window system and, to revoke drop targets, the drag module, so it runs
    // before either is freed. The drag module was made from the window system and goes before it;
    // the window system goes last.
    Close(true);
    KXEventQueueFinalize();
    delete[] m_listed;
    delete m_status_icon;
    KXShimX11DragDropFree(m_dnd);
    for (KXCursor &cursor : m_cursors)
        FreeCursor(cursor);
    delete m_system;
}

bool KXWindowDisplay::Open()
{
    if (!m_system->IsConnected())
        return false;
    // The setting is a 16-bit global, so a longer interval is capped at 65535 rather than wrapped.
    KXdoubleclickinterval = uint16_t(std::min<uint32_t>(m_system->GetDoubleClickTime(), 65535));
    // Windows are kept within the primary monitor's working area until a
    // script says otherwise.
    const KXDisplayInfo *displays = nullptr;
    // Both variables get the same rectangle. ConstrainWindowRect compares them to tell whether the
    // bounds are still the default ones.
    if (GetCachedDisplays(&displays, false) != 0)
        KXwindowboundingrect = m_default_bounds = displays[0].workarea;
    m_compositing = m_system->HasCompositor();
    return true;
}

bool KXWindowDisplay::Close(bool)
{
    if (m_status_icon != nullptr && m_status_icon->IsShown())
        m_status_icon->Configure(0, nullptr, nullptr);
    for (auto &entry : m_stacks) {
        RevokeDropTarget(entry.second.handle);
        m_system->DestroyWindow(entry.second.handle);
        // The stack is written to only while the open-stack list still holds it.
        if (KXstacklist.Contains(entry.first))
            entry.first->window = nullptr;
    }
    m_stacks.clear();
    m_windows.clear();
    m_deferred.clear();
    if (m_tip_window != 0)
        m_system->DestroyWindow(m_tip_window);
    // Both handles are zeroed once their windows are destroyed. The destructor calls Close too,
    // and a second call must find nothing left to destroy.
    m_tip_window = 0;
    m_tip_visible = false;
    if (m_backdrop != 0)
        m_system->DestroyWindow(m_backdrop);
    m_backdrop = 0;
    return true;
}

const char *KXWindowDisplay::GetScreenName()
{
    // The answer points into m_screen_name, so it holds only until the next call.
    m_screen_name = KXdisplayname != nullptr ? KXdisplayname : "";
    return m_screen_name.c_str();
}

uint16_t KXWindowDisplay::GetWidthMM()
{
    int32_t width, height, width_mm, height_mm;
    m_system->GetScreenSize(&width, &height, &width_mm, &height_mm);
    // The answer lies between 1 and 65535. A screen that reports a width of 0 mm answers 1, so a
    // caller can divide by it.
    return uint16_t(std::max(1, std::min(width_mm, 65535)));
}

uint16_t KXWindowDisplay::GetHeightMM()
{
    int32_t width, height, width_mm, height_mm;
    m_system->GetScreenSize(&width, &height, &width_mm, &height_mm);
    return uint16_t(std::max(1, std::min(height_mm, 65535)));
}

uint16_t KXWindowDisplay::GetDepth() { return uint16_t(m_system->GetDepth()); }
uint16_t KXWindowDisplay::GetVisualClass() { return uint16_t(m_system->GetVisualClass()); }
// The server does not tell of every change of its monitors (virtual
// monitors come and go without an event): they are asked for each time.
bool KXWindowDisplay::CanCacheDisplays() { return false; }

uint16_t KXWindowDisplay::GetWidth()
{
    int32_t width, height, width_mm, height_mm;
    m_system->GetScreenSize(&width, &height, &width_mm, &height_mm);
    return uint16_t(std::max(1, std::min(width, 65535)));
}

uint16_t KXWindowDisplay::GetHeight()
{
    int32_t width, height, width_mm, height_mm;
    m_system->GetScreenSize(&width, &height, &width_mm, &height_mm);
    return uint16_t(std::max(1, std::min(height, 65535)));
}

// Both kinds of list are the same: each record has the whole monitor and
// the working area the window system reports.
bool KXWindowDisplay::GetDisplays(bool, KXDisplayInfo **displays, uint32_t *count)
{
    KXShimMonitor monitors[kMaxMonitors];
    uint32_t listed = m_system->ListMonitors(monitors, kMaxMonitors);
    // The list handed out belongs to the display and is deleted by the next call.
    // FindDisplayForRect calls this too, so a list got here must not be held across it.
    delete[] m_listed;
    m_listed = listed != 0 ? new (std::nothrow) KXDisplayInfo[listed] : nullptr;
    // Both an empty listing and a failed allocation end here, with m_listed null and the outputs
    // untouched.
    if (m_listed == nullptr)
        return false;
    for (uint32_t i = 0; i < listed; i++) {
        m_listed[i].index = i;
        m_listed[i].viewport = KXRectFromShim(monitors[i].viewport);
        m_listed[i].workarea = KXRectFromShim(monitors[i].workarea);
        m_listed[i].scale = 1.0f;
    }
    *displays = m_listed;
    *count = listed;
    return true;
}

// Picks the monitor whose working area shares the most pixels with r, or, when none shares any,
// the one whose centre is nearest. A window from x 1800 to 2200 over monitors that meet at 1920
// has 120 columns on the first and 280 on the second, so the second is chosen.
bool KXWindowDisplay::FindDisplayForRect(const KXRectangle &r, KXDisplayInfo *found)
{
    KXDisplayInfo *displays = nullptr;
    uint32_t count = 0;
    if (!GetDisplays(false, &displays, &count) || count == 0)
        return false;
    // A best equal to count means that no monitor has overlapped yet; the last step then falls
    // back to nearest.
    uint32_t best_area = 0, best = count;
    uint64_t nearest_distance = UINT64_MAX;
    uint32_t nearest = 0;
    for (uint32_t i = 0; i < count; i++) {
        const KXRectangle &area = displays[i].workarea;
        KXRectangle common = KXRectangleIntersect(r, area);
        // One factor is made unsigned 32-bit before the product: 65535 * 65535 still fits there
        // but would overflow an int.
        uint32_t size = KXRectangleIsEmpty(common) ? 0u : uint32_t(common.width) * common.height;
        if (size > best_area) {
            best_area = size;
            best = i;
        }
        // The distance is kept squared, which orders the same without a root. Two centres can lie
        // nearly 100000 apart on one axis, whose square passes 32 bits, hence the 64-bit
        // arithmetic.
        int64_t dx = (int64_t(area.x) + area.width / 2) - (int64_t(r.x) + r.width / 2);
        int64_t dy = (int64_t(area.y) + area.height / 2) - (int64_t(r.y) + r.height / 2);
        uint64_t distance = uint64_t(dx * dx + dy * dy);
        if (distance < nearest_distance) {
            nearest_distance = distance;
            nearest = i;
        }
    }
    *found = displays[best < count ? best : nearest];
    return true;
}

// Moves the rectangle into its bounds and keeps its size, also when it is larger than the bounds.
void KXWindowDisplay::ConstrainWindowRect(KXRectangle *r, bool title_allowance, uint32_t mode)
{
    KXRectangle limit = KXwindowboundingrect;
    KXDisplayInfo display;
    // Until a script sets windowBoundingRect the working area of the
    // window's monitor bounds document windows too: a document on the
    // second monitor stays there.
    if (mode >= KXstackmodemodal || KXRectangleIsEmpty(limit) || KXRectanglesEqual(limit, m_default_bounds)) {
        // With no monitor to measure against, the rectangle stays as it is.
        if (!FindDisplayForRect(*r, &display))
            return;
        limit = display.workarea;
    }
    int32_t left = limit.x, right = int32_t(limit.x) + limit.width;
    // The left edge wins over the right. Within bounds from 0 to 1000, a window 1200 wide at x 100
    // passes the right edge; 1000 - 1200 is -200, so the larger value, 0, is taken and the
    // overhang is on the right.
    if (r->x < left)
        r->x = int16_t(left);
    else if (int32_t(r->x) + r->width > right)
        r->x = int16_t(std::max(left, right - int32_t(r->width)));
    // The title allowance lowers the top bound by 16 pixels: with bounds starting at y 0 the
    // rectangle is put at y 16 or lower. The top wins over the bottom, as the left does over the
    // right.
    int32_t top = int32_t(limit.y) + (title_allowance ? 16 : 0), bottom = int32_t(limit.y) + limit.height;
    if (r->y < top)
        r->y = int16_t(top);
    else if (int32_t(r->y) + r->height > bottom)
        r->y = int16_t(std::max(top, bottom - int32_t(r->height)));
}

bool KXWindowDisplay::GetWindowGeometry(KXWindowRef window, KXRectangle *rectangle)
{
    KXShimRect rect;
    if (!m_system->GetWindowRect(window.handle, &rect))
        return false;
    *rectangle = KXRectFromShim(rect);
    return true;
}

void KXWindowDisplay::GetMouseLoc(int16_t *x, int16_t *y)
{
    int32_t px, py;
    m_system->GetPointer(&px, &py);
    *x = int16_t(std::max(-32768, std::min(px, 32767)));
    *y = int16_t(std::max(-32768, std::min(py, 32767)));
}

void KXWindowDisplay::SetMouseLoc(int16_t x, int16_t y) { m_system->SetPointer(x, y); }
// The window system's flag has the opposite sense: true there asks for activation.
void KXWindowDisplay::ShowWindow(KXWindowRef window, bool no_activate) { m_system->ShowWindow(window.handle, !no_activate); }
void KXWindowDisplay::HideWindow(KXWindowRef window) { m_system->HideWindow(window.handle); }

void KXWindowDisplay::DestroyWindow(KXWindowRef *window)
{
    if (window->handle == 0)
        return;
    // The drop target is revoked while the window still exists. The handle is zeroed at the end,
    // so that a second call with the same reference returns at once.
    RevokeDropTarget(window->handle);
    m_system->DestroyWindow(window->handle);
    m_windows.erase(window->handle);
    window->handle = 0;
}

void KXWindowDisplay::RaiseWindow(KXWindowRef window)
{
    m_system->RaiseWindow(window.handle);
    // The windows behind it (and the backdrop) keep the open-stack order.
    KXStack *stack = FindStackByWindow(window.handle);
    if (stack != nullptr && KXstacklist.Contains(stack))
        EnforceWindowOrder(stack);
}
void KXWindowDisplay::IconifyWindow(KXWindowRef window) { m_system->IconifyWindow(window.handle); }
void KXWindowDisplay::UniconifyWindow(KXWindowRef window) { m_system->RestoreWindow(window.handle); }

void KXWindowDisplay::SetWindowTitle(KXWindowRef window, const char *title)
{
    // Titles are native text; the window system takes UTF-8.
    char *utf8 = nullptr;
    // When the title cannot be converted the window keeps the one it has.
    if (title != nullptr && KXCStringFromWindows1252(title, &utf8))
        m_system->SetTitle(window.handle, utf8);
    KXCStringFree(utf8);
}

bool KXWindowDisplay::HasWindowSystem() { return true; }
bool KXWindowDisplay::HasFeature(uint32_t feature)
{
    switch (feature) {
    case KXdisplayfeaturefiledialogs:
    case KXdisplayfeaturecolordialogs:
    case KXdisplayfeatureprintdialogs:
        // Asked at start-up too: the module is only looked for, not loaded.
        return std::strcmp(m_system->GetName(), "x11") == 0 && KXGtkModuleAvailable();
    case KXdisplayfeatureselection:
        return HasSelectionPasteboard();
    default:
        return KXDisplay::HasFeature(feature);
    }
}
void KXWindowDisplay::Flush(KXWindowRef window)
{
    // What was painted on the stack's surface reaches the window now, also
    // while the screen is locked (the frames of a visual effect).
    auto found = m_windows.find(window.handle);
    // Only the area SurfacePainted has collected since the last copy is sent.
    if (found != m_windows.end())
        PresentPainted(found->second, false);
    m_system->Flush();
}
void KXWindowDisplay::Beep() { m_system->Beep(0); }

void KXWindowDisplay::GetBeepProperty(uint32_t property, KXWorkValue &value)
{
    enum : uint32_t { kLoudness = 36, kPitch = 37, kDuration = 38 };
    switch (property) {
    // Reported as a constant, since SetBeepProperty takes no loudness.
    case kLoudness: value.SetUnsigned(100); break;
    case kPitch: value.SetUnsigned(m_beep_pitch); break;
    case kDuration: value.SetUnsigned(m_beep_duration); break;
    default: value.Clear(); break;
    }
}

void KXWindowDisplay::SetBeepProperty(uint32_t property, KXWorkValue &value)
{
    enum : uint32_t { kPitch = 37, kDuration = 38 };
    if (property != kPitch && property != kDuration)
        return;
    // -1 asks for the longest tone: 1440 Hz, 1000 ms.
    if (!value.EnsureNumber())
        return;
    // The fraction is dropped: 440.9 is stored as 440.
    int64_t given = int64_t(value.number);
    uint16_t &setting = property == kPitch ? m_beep_pitch : m_beep_duration;
    setting = given == -1 ? (property == kPitch ? 1440 : 1000) : uint16_t(given);
    // The window system's bell sounds the tone when it can be tuned; its
    // loudness stays as the user set it.
    KXShimBell bell;
    // The current loudness is read first and handed back unchanged. The two settings are kept even
    // when the bell cannot be tuned, so GetBeepProperty still answers them.
    if (m_system->GetBell(&bell))
        m_system->SetBell(KXShimBell{m_beep_pitch, m_beep_duration, bell.percent});
}
void KXWindowDisplay::SetInputFocus(KXWindowRef window) { m_system->SetFocus(window.handle); }
void KXWindowDisplay::GrabPointer(KXWindowRef window) { m_system->GrabPointer(window.handle); }
void KXWindowDisplay::UngrabPointer() { m_system->UngrabPointer(); }
uintptr_t KXWindowDisplay::GetNativeWindowHandle(KXWindowRef window) { return window.handle; }

void KXWindowDisplay::GetScreenVendor(KXWorkValue &value)
{
    value.Clear();
    value.AppendString(KXStringRef(m_system->GetVendor(), uint32_t(std::strlen(m_system->GetVendor()))));
}

// Copies part of the screen into a new bitmap, which the caller then owns, or answers null. The
// area comes from one of four sources: a window's content, a drag by the user, the given
// rectangle, or the window under a given point. Once an area is known, *rectangle receives the
// part of it that lies on the desktop, with a size of zero when nothing does.
KXBitmap *KXWindowDisplay::Snapshot(KXRectangle *rectangle, KXWindowRef window, uint32_t size)
{
    // An x of -32768 means that no rectangle was given. A null pointer is turned into the same
    // value below, so one test covers both.
    const int16_t kNoRectangle = -32768;
    // What is on the screen must be current first.
    ProcessPendingPaints();
    m_system->Flush();
    // The desktop: every monitor, within the screen.
    int32_t screen_width, screen_height, width_mm, height_mm;
    m_system->GetScreenSize(&screen_width, &screen_height, &width_mm, &height_mm);
    KXRectangle desktop{0, 0, 0, 0};
    const KXDisplayInfo *displays = nullptr;
    for (uint32_t i = 0, count = GetCachedDisplays(&displays, false); i < count; i++)
        desktop = i == 0 ? displays[i].viewport : KXRectangleUnion(desktop, displays[i].viewport);
    // The monitors' union is cut to the screen, so that ReadScreen is not asked for pixels outside
    // it.
    desktop = KXRectangleIntersect(desktop, KXRectFromShim(KXShimRect{0, 0, screen_width, screen_height}));
    KXRectangle wanted = rectangle != nullptr ? *rectangle : KXRectangle{kNoRectangle, kNoRectangle, 0, 0};
    bool sized = wanted.width != 0 && wanted.height != 0;
    KXShimRect area{0, 0, 0, 0};
    if (window.handle != 0) {
        // The window's content, or the rectangle of it asked for.
        if (!m_system->GetScreenArea(window.handle, &area))
            return nullptr;
        // With a window given, the rectangle counts from the corner of its content. One without a
        // size is ignored here and the whole content is taken.
        if (wanted.x != kNoRectangle && sized)
            area = KXShimRect{area.x + wanted.x, area.y + wanted.y, wanted.width, wanted.height};
    } else if (wanted.x == kNoRectangle) {
        // The user drags the area out; Escape gives no picture.
        if (!m_system->TrackScreenArea(&area))
            return nullptr;
    } else if (sized) {
        area = KXShimRect{wanted.x, wanted.y, wanted.width, wanted.height};
    } else {
        // The window at the point.
        uintptr_t under = m_system->GetWindowAtPoint(wanted.x, wanted.y);
        if (under == 0 || !m_system->GetScreenArea(under, &area))
            return nullptr;
    }
    KXRectangle visible = KXRectangleIntersect(KXRectFromShim(area), desktop);
    // An intersection can be empty with one side still above zero. Both sides are cleared, so that
    // the caller reads a plain zero size.
    if (KXRectangleIsEmpty(visible))
        visible.width = visible.height = 0;
    if (rectangle != nullptr)
        *rectangle = visible;
    if (KXRectangleIsEmpty(visible))
        return nullptr;
    KXBitmap *shot;
    if (!KXBitmapCreate(visible.width, visible.height, &shot))
        return nullptr;
    // ReadScreen is given no row length and fills rows of exactly width * 4 bytes, so a bitmap
    // with padded rows cannot take them.
    if (shot->stride != uint32_t(visible.width) * 4 ||
        !m_system->ReadScreen(KXShimRect{visible.x, visible.y, visible.width, visible.height},
                              reinterpret_cast<uint32_t *>(shot->pixels))) {
        KXBitmapDestroy(shot);
        return nullptr;
    }
    // The wanted size is packed with the width in the high half: 0x014000F0 asks for 320 by 240.
    uint32_t to_width = size >> 16, to_height = size & 0xFFFF;
    // A zero in either half, or the size the picture already has, gives the picture as it was
    // taken.
    if (size == 0 || (to_width == visible.width && to_height == visible.height) || to_width == 0 || to_height == 0)
        return shot;
    KXImageFrame scaled{};
    bool done = KXBitmapScale(shot, to_width, to_height, 1, &scaled);
    // The unscaled picture is freed whether the scaling worked or not; from here on only the
    // scaled one can be answered.
    KXBitmapDestroy(shot);
    return done ? scaled.bitmap : nullptr;
}

// ---- stack windows ---------------------------------------------------------------------

KXShimWindowStyle KXWindowDisplay::StyleForMode(KXStack *stack, uint32_t mode) const
{
    // The translucent field stays false here. It depends on the shape's pixels, so
    // CreateStackWindow sets it afterwards and SyncStackWindows carries the window's present value
    // over.
    KXShimWindowStyle style{};
    style.popup = KXModeIsPopup(mode) || stack == static_cast<KXStack *>(nullptr);
    // Custom decorations without a title bar (a shaped window has none)
    // leave the frame off, and so does full screen.
    bool custom = (stack->flags & KXstackflagdecorations) != 0;
    uint16_t decorations = stack->decorations;
    // Bit 0x1 stands for the title bar. It counts only when the stack has decorations of its own,
    // so a stack without them keeps its frame.
    bool untitled = custom && (decorations & 0x1) == 0;
    style.fullscreen = !style.popup && stack->IsEffectiveFullscreen();
    style.decorated = !style.popup && !untitled && !style.fullscreen;
    style.resizable = (stack->flags & KXstackflagresizable) != 0 && !style.fullscreen;
    // These modes stay above the other windows; a popup gets its place over them from its own
    // flag.
    style.topmost = mode == KXstackmodepalette || mode == KXstackmodemodal || mode == KXstackmodesheet;
    style.utility = mode == KXstackmodepalette;
    style.dialog = mode == KXstackmodemodeless || mode == KXstackmodemodal || mode == KXstackmodesheet ||
                   mode == KXstackmodedrawer;
    // Decorations of 0x100 alone, as an example: bit 0x1 is missing, so the window is undecorated;
    // 0x30 is missing, so closing is not offered; 0x100 makes it topmost; and with none of the low
    // four bits it becomes a utility window and no dialog, even in a modal mode.
    if (custom && !style.popup) {
        // The frame has the parts the decorations name: a title bar and
        // its menu, minimise and maximise boxes, and closing (which the
        // unnamed bit 0x20 allows too). "system" keeps the window over
        // every other; with none of title, menu, minimise or maximise the
        // window is a frameless tool window.
        style.custom_frame = true;
        style.frame = uint16_t(decorations & (KXshimframetitle | KXshimframemenu | KXshimframeminimize |
                                              KXshimframemaximize));
        if ((decorations & 0x30) != 0)
            style.frame |= KXshimframeclose;
        if ((decorations & 0x100) != 0)
            style.topmost = true;
        if ((decorations & 0x0F) == 0) {
            style.utility = true;
            style.dialog = false;
        }
    }
    return style;
}

// The alpha of an image's current frame, one byte per pixel, and whether
// any of it is partial (neither 0 nor 255).
struct KXShapeMaskReader {
    // The rows are packed: the pixel at x, y is at y * width + x. An empty mask with sizes of 0
    // means that there is no shape.
    std::vector<uint8_t> mask;
    int32_t width = 0;
    int32_t height = 0;
    bool partial = false;
};

// Called by the image's ReadBitmap with the pixels of its frame; the context is the reader to
// fill.
static void KXShapeMaskRead(const KXBitmap *bitmap, void *context)
{
    KXShapeMaskReader *reader = static_cast<KXShapeMaskReader *>(context);
    // Sizes beyond 32767 are refused like empty ones. The reader stays empty, which leaves the
    // window rectangular.
    if (bitmap->width == 0 || bitmap->height == 0 || bitmap->width > 32767 || bitmap->height > 32767)
        return;
    reader->width = int32_t(bitmap->width);
    reader->height = int32_t(bitmap->height);
    reader->mask.assign(size_t(bitmap->width) * bitmap->height, 0);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        // The bitmap's rows are found through its stride, as they may be padded, while the mask is
        // written without padding.
        const uint32_t *row = reinterpret_cast<const uint32_t *>(bitmap->pixels + size_t(y) * bitmap->stride);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            // The alpha is the top byte of the pixel: 0x80FF0000 gives 128, which also marks the
            // shape as partial.
            uint8_t alpha = uint8_t(row[x] >> 24);
            reader->mask[size_t(y) * bitmap->width + x] = alpha;
            reader->partial = reader->partial || (alpha != 0 && alpha != 255);
        }
    }
}

// The alpha of the stack's window shape; empty when it has none.
static KXShapeMaskReader KXStackShapeRead(KXStack *stack)
{
    KXShapeMaskReader reader;
    KXObject *image = stack->windowShape != 0 ? stack->ResolveImageById(stack->windowShape) : nullptr;
    // The reader is filled through the callback. An id that names nothing, or an object that is no
    // image, leaves it empty.
    if (image != nullptr && image->GetType() == KXobjecttypeimage)
        static_cast<KXImage *>(image)->ReadBitmap(KXShapeMaskRead, &reader);
    return reader;
}

bool KXWindowDisplay::WantsTranslucentWindow(KXStack *stack, bool partial) const
{
    // A translucent window is wanted only for what a hard-edged outline cannot show: a shape with
    // soft pixels, or a blend level below 100. Without a compositing manager nothing would blend
    // it, so the answer is then false.
    return m_compositing && stack->windowShape != 0 && (partial || stack->blendLevel < 100);
}

// Turns the shape's alpha into the window's outline, one inside-or-outside byte per pixel. An
// empty alpha removes the outline and leaves the window rectangular.
void KXWindowDisplay::ApplyWindowShape(KXStackWindow &record)
{
    if (record.alpha.empty()) {
        m_system->SetShape(record.handle, nullptr, 0, 0);
        return;
    }
    // When the window is blended, a pixel with the least alpha belongs to it, as the blending
    // makes the soft edge. Otherwise the edge is cut at half: an alpha of 127 is outside, 128
    // inside.
    uint8_t least = record.style.translucent && m_compositing ? 1 : 128;
    std::vector<uint8_t> inside(record.alpha.size());
    for (size_t i = 0; i < inside.size(); i++)
        inside[i] = record.alpha[i] >= least ? 1 : 0;
    m_system->SetShape(record.handle, inside.data(), record.alpha_width, record.alpha_height);
}

// Scales the pixels in place by the shape's alpha. area is in window coordinates and must not
// start below 0; pixels holds just that area, with rows area.width long.
void KXWindowDisplay::ApplyShapeAlpha(const KXStackWindow &record, const KXRectangle &area,
                                      std::vector<uint32_t> *pixels) const
{
    for (int32_t y = 0; y < area.height; y++) {
        int32_t shape_y = area.y + y;
        for (int32_t x = 0; x < area.width; x++) {
            int32_t shape_x = area.x + x;
            // A window can be larger than its shape image. Beyond the image the alpha is 0, so
            // that part is clear.
            uint32_t alpha = shape_x < record.alpha_width && shape_y < record.alpha_height
                                 ? record.alpha[size_t(shape_y) * record.alpha_width + shape_x]
                                 : 0;
            uint32_t &pixel = (*pixels)[size_t(y) * area.width + x];
            // Premultiplied: every channel scales with the alpha.
            uint32_t scaled = 0;
            // Adding 127 rounds to nearest. A channel of 200 under an alpha of 128 gives (25600 +
            // 127) / 255 = 100, an alpha of 255 leaves each channel as it was and 0 clears it. The
            // pixel's own alpha byte is scaled the same way.
            for (int shift = 0; shift < 32; shift += 8)
                scaled |= (((pixel >> shift & 0xFF) * alpha + 127) / 255) << shift;
            pixel = scaled;
        }
    }
}

void KXWindowDisplay::CompositionChanged()
{
    m_compositing = m_system->HasCompositor();
    // A shaped window whose translucency comes or goes is made again by
    // the next pass over the windows (SyncStackWindows); the others take
    // the shape the compositor's presence asks for.
    for (auto &entry : m_stacks) {
        KXStackWindow &record = entry.second;
        if (record.alpha.empty())
            continue;
        if (WantsTranslucentWindow(entry.first, record.partial) != record.style.translucent) {
            record.dirty = true;
            continue;
        }
        // The outline's threshold may have changed with the compositor, so the whole surface is
        // sent again and not just the part painted last.
        ApplyWindowShape(record);
        PaintStackWindow(entry.first, true);
    }
}

// Sends the window what differs from the record: opacity, shape and size limits. The record holds
// the values last sent, so a pass over unchanged stacks makes no window-system calls here.
void KXWindowDisplay::ApplyWindowLooks(KXStack *stack, KXStackWindow &record)
{
    // Later changes of the opacity come from the stack itself (its redraw
    // step, or the frames of an effect that moves it).
    if (record.opacity < 0)
        KXStackSurfaceApplyOpacity(stack);
    // The comparison is made in 64 bits so that the -1 set by TransferWindow, meaning nothing sent
    // yet, differs from every id, 0 included.
    if (int64_t(stack->windowShape) != record.shape) {
        record.shape = int64_t(stack->windowShape);
        // No image (or one without pixels) leaves the window rectangular.
        KXShapeMaskReader reader = KXStackShapeRead(stack);
        record.alpha.swap(reader.mask);
        record.alpha_width = reader.width;
        record.alpha_height = reader.height;
        record.partial = reader.partial;
        ApplyWindowShape(record);
        // A translucent window's pixels carry the shape's alpha.
        if (record.style.translucent) {
            record.dirty = true;
            // Nothing was painted anew, yet each pixel needs the new alpha. The painted area is
            // set larger than any surface, and PresentPainted cuts it down to the real size.
            record.painted = KXRectangle{0, 0, 32767, 32767};
        }
    }
    int32_t limits[4] = {stack->minWidth, stack->minHeight, stack->maxWidth, stack->maxHeight};
    if (!std::equal(limits, limits + 4, record.limits)) {
        std::copy(limits, limits + 4, record.limits);
        m_system->SetSizeLimits(record.handle, limits[0], limits[1], limits[2], limits[3]);
    }
}

// The translucent field is left out on purpose: it cannot be changed on a living window, and
// SyncStackWindows has the window made again for it. A field added to the style must be compared
// here, or SyncStackWindows does not send its changes.
static bool KXShimStylesEqual(const KXShimWindowStyle &a, const KXShimWindowStyle &b)
{
    return a.decorated == b.decorated && a.resizable == b.resizable && a.popup == b.popup && a.topmost == b.topmost &&
           a.utility == b.utility && a.dialog == b.dialog && a.fullscreen == b.fullscreen &&
           a.custom_frame == b.custom_frame && a.frame == b.frame;
}

KXStack *KXWindowDisplay::FindStackByWindow(uintptr_t window) const
{
    auto it = m_windows.find(window);
    return it != m_windows.end() ? it->second : nullptr;
}

// Where the stack's window goes: the rectangle its content takes on the
// screen, scaled by the view (on the monitor in full screen).
static KXRectangle KXStackWindowPlace(KXStack *stack)
{
    return stack->GetStackRect();
}

// Either the stack is in the open-stack list, or it is a menu that is up: such a menu is open
// without being in that list.
bool KXWindowDisplay::HasWindowFor(KXStack *stack) const
{
    if (KXstacklist.Contains(stack))
        return true;
    return (stack->kindBits & KXstackkindmenu) != 0 && stack->openCount != 0;
}

void KXWindowDisplay::NotifyStackOpened(KXStack *stack)
{
    if (stack == nullptr || !HasWindowFor(stack))
        return;
    // A menu that is up shows as a popup menu.
    uint32_t mode = KXstacklist.Contains(stack) ? KXstacklist.GetMode(stack) : 8u;
    auto found = m_stacks.find(stack);
    if (found != m_stacks.end()) {
        // Opened again: shown and brought to the front; a document or
        // dialog takes the keyboard focus.
        uintptr_t handle = found->second.handle;
        m_system->ShowWindow(handle, !KXModeIsPopup(mode));
        if (!KXModeIsPopup(mode) && KXstacklist.Contains(stack)) {
            EnforceWindowOrder(stack);
            if (mode != KXstackmodepalette && !stack->IsIconic())
                m_system->SetFocus(handle);
        }
        return;
    }
    CreateStackWindow(stack, true);
}

// Makes the window, fills both maps and the stack's window field, then applies title, looks,
// cursor and drop target. Does nothing when the stack already has a window.
void KXWindowDisplay::CreateStackWindow(KXStack *stack, bool show)
{
    if (stack == nullptr || !HasWindowFor(stack) || m_stacks.find(stack) != m_stacks.end())
        return;
    uint32_t mode = KXstacklist.Contains(stack) ? KXstacklist.GetMode(stack) : 8u;
    KXRectangle rect = KXStackWindowPlace(stack);
    // A place without a size falls back to the stack's own rectangle. Each side is then raised to
    // at least 1, so that no window of zero size is asked for.
    if (rect.width == 0 || rect.height == 0)
        rect = stack->rect;
    KXShimRect shim{rect.x, rect.y, std::max<int32_t>(rect.width, 1), std::max<int32_t>(rect.height, 1)};
    KXShimWindowStyle style = StyleForMode(stack, mode);
    // This must be settled before the window is made, as a window keeps the kind of pixels it was
    // created with.
    style.translucent = WantsTranslucentWindow(stack, KXStackShapeRead(stack).partial);
    uintptr_t handle = m_system->CreateWindow(shim, style, "");
    // Nothing has been recorded yet, so a failure leaves the stack simply without a window.
    if (handle == 0)
        return;
    KXStackWindow record{handle, rect, std::string(), mode, true, KXRectangle{}};
    record.style = style;
    // Recorded before the looks are applied: SetStackOpacity, for one, does nothing for a stack it
    // cannot find in m_stacks. From here on changes must go to the stored record, not to this
    // local copy.
    m_stacks[stack] = record;
    m_windows[handle] = stack;
    stack->window = reinterpret_cast<void *>(handle);
    const char *title = KXStackTitleText(stack);
    if (title != nullptr) {
        SetWindowTitle(KXWindowRef{0, handle}, title);
        m_stacks[stack].title = title;
    }
    ApplyWindowLooks(stack, m_stacks[stack]);
    stack->ResetCursor(true);
    if (!KXModeIsPopup(mode))
        RegisterDropTarget(stack, handle);
    if (!show)
        return;
    m_system->ShowWindow(handle, !KXModeIsPopup(mode));
    // With a backdrop in use, the new window needs its place in the order above it.
    if (m_backdrop_reasons != 0 && !KXModeIsPopup(mode))
        EnforceWindowOrder(nullptr);
    PaintStackWindow(stack);
}

// Takes the window away while the stack stays open. The window is forgotten before it is
// destroyed: a destroy message for the handle then finds no stack, and HandleDestroyed does not
// close one.
void KXWindowDisplay::DestroyStackWindow(KXStack *stack)
{
    auto found = m_stacks.find(stack);
    if (found == m_stacks.end())
        return;
    uintptr_t handle = found->second.handle;
    m_system->HideWindow(handle);
    ForgetStackWindow(stack);
    m_system->DestroyWindow(handle);
}

// Drops the records of a window without destroying it, which also serves when the window system
// has already done so.
void KXWindowDisplay::ForgetStackWindow(KXStack *stack)
{
    auto found = m_stacks.find(stack);
    if (found == m_stacks.end())
        return;
    uintptr_t handle = found->second.handle;
    m_stacks.erase(found);
    m_windows.erase(handle);
    RevokeDropTarget(handle);
    stack->window = nullptr;
    // Input the old window had waiting goes with it; the stack's own
    // events stay queued.
    for (auto it = m_deferred.begin(); it != m_deferred.end();)
        it = it->message.window == handle ? m_deferred.erase(it) : it + 1;
}

// For a stack that closes: its window, the messages deferred for it and its queued events all go,
// and the keyboard focus is passed on.
void KXWindowDisplay::NotifyStackClosed(KXStack *stack)
{
    auto found = m_stacks.find(stack);
    if (found == m_stacks.end())
        return;
    uintptr_t handle = found->second.handle;
    // Asked before the window is destroyed, since afterwards the focus could no longer be seen to
    // be on it.
    bool focused = m_system->GetFocus() == handle;
    m_stacks.erase(found);
    m_windows.erase(handle);
    RevokeDropTarget(handle);
    m_system->DestroyWindow(handle);
    stack->window = nullptr;
    // The focus stays with the application: the frontmost stack window
    // left takes it.
    for (uint32_t i = 0; focused && KXstacklist.GetAt(i) != nullptr; i++) {
        // The list runs from the front, and the loop ends with the first visible window that is no
        // popup. When there is none the focus is left alone.
        auto next = m_stacks.find(KXstacklist.GetAt(i));
        if (next != m_stacks.end() && next->first != stack && !next->second.style.popup &&
            m_system->IsWindowVisible(next->second.handle)) {
            m_system->SetFocus(next->second.handle);
            focused = false;
        }
    }
    for (auto it = m_deferred.begin(); it != m_deferred.end();)
        it = it->message.window == handle ? m_deferred.erase(it) : it + 1;
    // ForgetStackWindow keeps these events because its stack lives on; here the stack is closing,
    // and events for it would reach a closed stack.
    KXEventQueueFlushStack(stack);
}

// Hands a living window from one stack to another, so that nothing vanishes from the screen in
// between. A window the receiving stack already had is closed first.
void KXWindowDisplay::TransferWindow(KXStack *from, KXStack *to)
{
    auto found = m_stacks.find(from);
    if (found == m_stacks.end() || from == to)
        return;
    NotifyStackClosed(to);
    KXStackWindow record = found->second;
    m_stacks.erase(found);
    // The drop target was built for the old stack, so it is dropped here and a new one is
    // registered below for the same handle.
    RevokeDropTarget(record.handle);
    // The new stack's title, looks and pixels go to the window anew.
    record.title.clear();
    // These values mark the looks as not sent, so ApplyWindowLooks sends them all at the next
    // sync.
    record.opacity = -1;
    record.shape = -1;
    std::fill(record.limits, record.limits + 4, -1);
    record.dirty = true;
    m_stacks[to] = record;
    // Messages for this handle now lead to the new stack, including those still deferred, which
    // name the window and not the stack. Only the engine events queued for the old stack are
    // dropped below.
    m_windows[record.handle] = to;
    to->window = reinterpret_cast<void *>(record.handle);
    from->window = nullptr;
    RegisterDropTarget(to, record.handle);
    KXEventQueueFlushStack(from);
}

// Lets the stack draw its pending updates into its surface, then copies them to the window: the
// freshly painted area, or the entire surface when whole is set.
void KXWindowDisplay::PaintStackWindow(KXStack *stack, bool whole)
{
    auto found = m_stacks.find(stack);
    if (found == m_stacks.end() || !HasWindowFor(stack))
        return;
    found->second.dirty = false;
    // A surface that was never painted shows the whole card first.
    const KXWindowSurface *kept = stack->PeekWindowSurface();
    if (kept == nullptr || kept->GetPaintCount() == 0)
        stack->AddUpdateAll();
    stack->FlushPendingUpdates();
    PresentPainted(stack, whole);
}

// Copies pixels that are already on the surface to the window and draws nothing itself. Without a
// surface, a record or an area to send it leaves the window as it is.
void KXWindowDisplay::PresentPainted(KXStack *stack, bool whole)
{
    const KXWindowSurface *surface = stack->PeekWindowSurface();
    const KXBitmap *pixels = surface != nullptr ? surface->GetPixels() : nullptr;
    auto found = m_stacks.find(stack);
    if (pixels == nullptr || found == m_stacks.end() || !HasWindowFor(stack))
        return;
    found->second.dirty = false;
    // Limited to 32767 so that the far edges still fit the signed 16-bit coordinates of a
    // rectangle.
    KXRectangle all{0, 0, uint16_t(std::min<uint32_t>(pixels->width, 32767)),
                    uint16_t(std::min<uint32_t>(pixels->height, 32767))};
    // The collected area may reach past the surface, which can have shrunk since. It is reset at
    // once, so the next call sends only what is painted after this one.
    KXRectangle area = whole ? all : KXRectangleIntersect(found->second.painted, all);
    found->second.painted = KXRectangle{};
    if (KXRectangleIsEmpty(area))
        return;
    // The address of the area's first pixel, at 4 bytes each: with a stride of 400, an area at x
    // 10, y 2 starts 2 * 400 + 40 = 840 bytes in.
    const uint8_t *first = reinterpret_cast<const uint8_t *>(pixels->pixels) + size_t(area.y) * pixels->stride +
                           size_t(area.x) * 4;
    const KXStackWindow &record = found->second;
    if (record.style.translucent && m_compositing && !record.alpha.empty()) {
        // Blended by the compositing manager: the shape's alpha goes with
        // the pixels.
        std::vector<uint32_t> blended(size_t(area.width) * area.height);
        for (int32_t y = 0; y < area.height; y++)
            std::memcpy(&blended[size_t(y) * area.width], first + size_t(y) * pixels->stride, size_t(area.width) * 4);
        ApplyShapeAlpha(record, area, &blended);
        m_system->PutPixels(record.handle, area.x, area.y, area.width, area.height, blended.data(),
                            size_t(area.width) * 4);
    } else {
        m_system->PutPixels(record.handle, area.x, area.y, area.width, area.height,
                            reinterpret_cast<const uint32_t *>(first), pixels->stride);
    }
    m_system->Flush();
}

void KXWindowDisplay::SetStackOpacity(KXStack *stack, uint8_t alpha)
{
    auto found = m_stacks.find(stack);
    if (found == m_stacks.end() || found->second.opacity == alpha)
        return;
    // Remembered so that repeated requests for the same alpha cost no call. A value of 0 or more
    // also tells ApplyWindowLooks that the opacity has been set.
    found->second.opacity = alpha;
    m_system->SetOpacity(found->second.handle, alpha);
}

void KXWindowDisplay::SurfacePainted(KXStack *stack, int32_t x, int32_t y, int32_t width, int32_t height)
{
    auto found = m_stacks.find(stack);
    if (found == m_stacks.end())
        return;
    KXRectangle area = KXRectangleClamped(int64_t(x), int64_t(y), int64_t(width), int64_t(height));
    KXRectangle &painted = found->second.painted;
    // One bounding rectangle is kept, not a list. Two 10 by 10 areas at 0, 0 and 90, 90 become a
    // single one of 100 by 100.
    painted = KXRectangleIsEmpty(painted) ? area : KXRectangleUnion(painted, area);
    found->second.dirty = true;
}

void KXWindowDisplay::RegisterDropTarget(KXStack *stack, uintptr_t handle)
{
    // The drag module is set up with the first window that needs it and tried only once, so a
    // failure is not repeated for each new window.
    if (!m_dnd_tried) {
        m_dnd_tried = true;
        m_dnd = KXShimX11DragDropCreate(m_system);
    }
    if (m_dnd == nullptr)
        return;
    KXShimDropTarget *target = new (std::nothrow) KXDropTarget(this, stack, handle);
    if (target == nullptr)
        return;
    // The map owns the target; RevokeDropTarget deletes it.
    m_drop_targets[handle] = target;
    KXShimX11DragDropRegister(m_dnd, handle, target);
}

void KXWindowDisplay::RevokeDropTarget(uintptr_t handle)
{
    auto found = m_drop_targets.find(handle);
    if (found == m_drop_targets.end())
        return;
    // The drag module is told to let go of the target before the target is deleted, or it would
    // hold a dangling pointer.
    KXShimX11DragDropRegister(m_dnd, handle, nullptr);
    delete found->second;
    m_drop_targets.erase(found);
}

// A dirty mark makes the next sync look for pending updates. It costs little where nothing
// changed, as PresentPainted returns on an empty area.
void KXWindowDisplay::MarkAllDirty()
{
    for (auto &entry : m_stacks)
        entry.second.dirty = true;
}

// Brings every window in line with its stack. Called between the pump's rounds, so that several
// changes made by a script reach the window system as one.
void KXWindowDisplay::SyncStackWindows()
{
    // Closing a window erases from m_stacks, which must not happen while the loop walks it. The
    // stacks are gathered first and handled afterwards.
    std::vector<KXStack *> gone;
    std::vector<KXStack *> remake;
    for (auto &entry : m_stacks) {
        KXStack *stack = entry.first;
        KXStackWindow &record = entry.second;
        if (!HasWindowFor(stack)) {
            gone.push_back(stack);
            continue;
        }
        // A menu that is up is not in the open-stack list and has no mode there, so it keeps the
        // one it was created with.
        uint32_t mode = KXstacklist.Contains(stack) ? KXstacklist.GetMode(stack) : record.mode;
        KXShimWindowStyle style = StyleForMode(stack, mode);
        // The window keeps the pixels it was made with.
        style.translucent = record.style.translucent;
        if (mode != record.mode || !KXShimStylesEqual(style, record.style)) {
            m_system->SetStyle(record.handle, style);
            record.mode = mode;
            record.style = style;
        }
        KXRectangle rect = KXStackWindowPlace(stack);
        if (rect.width != 0 && rect.height != 0 && !stack->IsReshapePending() &&
            !KXRectanglesEqual(rect, record.applied)) {
            // Noted before the move is sent. HandleReshape compares the stack's place with this
            // value to tell a current report from an outdated one.
            record.applied = rect;
            m_system->MoveWindow(record.handle, KXShimRect{rect.x, rect.y, rect.width, rect.height});
            record.dirty = true;
        }
        const char *title = KXStackTitleText(stack);
        if (title != nullptr && record.title != title) {
            record.title = title;
            SetWindowTitle(KXWindowRef{0, record.handle}, title);
        }
        ApplyWindowLooks(stack, record);
        // Translucency comes or goes with a new window (its pixels are
        // chosen when it is made).
        if (WantsTranslucentWindow(stack, record.partial) != record.style.translucent &&
            KXstacklist.Contains(stack)) {
            // Painting is skipped, because this window is about to be replaced.
            remake.push_back(stack);
            continue;
        }
        // The redraw pass goes over open stacks only: a menu that is up
        // draws what changed (an item armed under the pointer) here.
        if (!KXstacklist.Contains(stack) && KXlockscreen == 0)
            stack->FlushPendingUpdates();
        // While the screen is locked the mark stays set, so the first sync after unlocking paints
        // the window.
        if (record.dirty && KXlockscreen == 0)
            PaintStackWindow(stack, false);
    }
    for (KXStack *stack : gone)
        NotifyStackClosed(stack);
    for (KXStack *stack : remake)
        stack->RecreateWindow();
    SyncTooltipWindow();
}

// Runs a message loop of its own until the menu is done and answers the tracker's choice, or 0
// when there is no menu or no connection. It returns nothing to the caller before that.
uint32_t KXWindowDisplay::TrackPopupMenu(const KXNativeMenu *menu, int32_t x, int32_t y)
{
    if (menu == nullptr || !m_system->IsConnected())
        return 0;
    KXMenuTracker tracker(m_system, menu, x, y);
    while (!tracker.IsDone() && m_system->IsConnected()) {
        KXShimMessage message;
        if (!m_system->PeekMessage(&message, true)) {
            // The wait is cut into quarter seconds so that a lost connection is noticed even when
            // no message comes.
            m_system->WaitMessage(-1, 0.25);
            continue;
        }
        // What the menu has no use for is kept for a later dispatching step, not lost.
        if (!tracker.Handle(message))
            Defer(message);
    }
    return tracker.GetChosen();
}

void KXWindowDisplay::SyncTooltipWindow()
{
    KXTooltip *tip = KXtooltip;
    bool shown = tip != nullptr && tip->IsShown() && tip->GetText() != nullptr && tip->rect.width != 0 &&
                 tip->rect.height != 0;
    if (!shown) {
        // The window is hidden, not destroyed, and serves the next tip again.
        if (m_tip_visible)
            m_system->HideWindow(m_tip_window);
        m_tip_visible = false;
        return;
    }
    KXRectangle rect = tip->rect;
    // The same text at the same place is already on the screen; without this test each sync would
    // draw the tip anew.
    if (m_tip_visible && KXRectanglesEqual(rect, m_tip_rect) && m_tip_text == tip->GetText())
        return;
    KXShimRect place{rect.x, rect.y, rect.width, rect.height};
    if (m_tip_window == 0) {
        KXShimWindowStyle style{};
        style.popup = true;
        style.topmost = true;
        m_tip_window = m_system->CreateWindow(place, style, "");
        if (m_tip_window == 0)
            return;
        m_system->SetTitle(m_tip_window, "Tool Tip");
    } else {
        m_system->MoveWindow(m_tip_window, place);
    }
    std::vector<uint32_t> pixels(size_t(rect.width) * rect.height, 0);
    {
        // The tip is drawn into a buffer of its own. The block ends the drawing context before the
        // buffer is copied to the window.
        KXGfxDrawContext context(rect.width, rect.height, uint32_t(rect.width) * 4, pixels.data(), false);
        tip->Render(&context, KXRectangle{0, 0, rect.width, rect.height});
    }
    m_tip_rect = rect;
    m_tip_text = tip->GetText();
    // Shown without activation, so that a tip does not take the keyboard focus from the window it
    // belongs to.
    m_system->ShowWindow(m_tip_window, false);
    m_system->PutPixels(m_tip_window, 0, 0, rect.width, rect.height, pixels.data(), size_t(rect.width) * 4);
    m_system->Flush();
    m_tip_visible = true;
}

void KXWindowDisplay::ProcessPendingPaints()
{
    SyncStackWindows();
}

// ---- the window procedure ----------------------------------------------------------------

KXWindowDisplay::KXPumpState &KXWindowDisplay::Pump()
{
    // The state of the step that is running. Outside a step a blank scratch state is answered,
    // reset at each call, so what a handler writes there is lost.
    if (m_pump != nullptr)
        return *m_pump;
    m_no_pump = KXPumpState();
    return m_no_pump;
}

void KXWindowDisplay::Defer(const KXShimMessage &message)
{
    // The modifiers, time and key code are stored as they are now, because PumpStep puts them back
    // when it replays the message; by then the globals describe later input.
    KXDeferredMessage record{message, KXmodifiers, KXeventtime, Pump().key};
    m_deferred.push_back(record);
}

// Sends a message to its handler. The step's result is what handlers write into the pump state, as
// PumpStep does not read the value returned here; a deferred message gives false.
bool KXWindowDisplay::WindowProcedure(const KXShimMessage &message)
{
    KXPumpState &pump = Pump();
    // Tested first, since the backdrop belongs to no stack and would look like a window without an
    // owner.
    if (m_backdrop != 0 && message.window == m_backdrop)
        return HandleBackdropMessage(message);
    KXStack *stack = FindStackByWindow(message.window);
    switch (message.message) {
    case KXWM_ACTIVATEAPP:
        return HandleActivation(message);
    case KXWM_MOVE:
    case KXWM_SIZE:
        // Moves and sizes are applied at once, in a step that does not dispatch too, so the
        // stack's rectangle does not lag behind the window.
        if (stack != nullptr)
            HandleReshape(message, stack);
        pump.handled = true;
        return true;
    case KXWM_SETFOCUS:
    case KXWM_KILLFOCUS:
    case KXWM_CLOSE:
    case KXWM_DRAGEVENT:
    case KXWM_STATUSICON:
    case KXWM_MOUSEWHEEL:
    case KXWM_MOUSEHWHEEL:
        return HandleScripted(message, stack);
    case KXWM_PAINT:
        if (stack != nullptr)
            PaintStackWindow(stack);
        return true;
    case KXWM_DESTROY:
        return HandleDestroyed(message, stack);
    case KXWM_COMPOSITIONCHANGED:
        CompositionChanged();
        return true;
    case KXWM_DISPLAYCHANGE:
        // The cached monitors are dropped before the script hears of the change, so a handler that
        // asks for them gets the new ones.
        ClearDisplayCache();
        if (pump.dispatch && KXdefaultstack != nullptr && KXdefaultstack->currentCard != nullptr)
            KXdefaultstack->currentCard->SendMessage(KXnamedesktopchanged, nullptr, true, false, false);
        return true;
    case KXWM_KEYDOWN:
    case KXWM_CHAR:
    case KXWM_SYSKEYDOWN:
    case KXWM_SYSCHAR:
        return HandleKey(message, stack);
    case KXWM_KEYUP:
    case KXWM_SYSKEYUP:
        return HandleKeyUp(message, stack);
    case KXWM_IME_STARTCOMPOSITION:
    case KXWM_IME_ENDCOMPOSITION:
    case KXWM_IME_COMPOSITION:
        return HandleComposition(message, stack);
    case KXWM_MOUSEMOVE:
    case KXWM_MOUSELEAVE:
        return HandleMove(message, stack);
    default:
        if (message.message >= KXWM_LBUTTONDOWN && message.message <= KXWM_MBUTTONDBLCLK)
            return HandleButton(message, stack);
        return false;
    }
}

// True means that the message has been put away and the caller must return without acting. The
// same handler runs again at the replay, so changes that must happen once belong after this test.
bool KXWindowDisplay::DeferUnlessDispatching(const KXShimMessage &message)
{
    if (Pump().dispatch)
        return false;
    Defer(message);
    return true;
}

bool KXWindowDisplay::HandleScripted(const KXShimMessage &message, KXStack *stack)
{
    if (DeferUnlessDispatching(message))
        return false;
    KXPumpState &pump = Pump();
    switch (message.message) {
    case KXWM_SETFOCUS:
        if (stack != nullptr) {
            // An activated window comes to the front of the open stacks.
            if (KXstacklist.Contains(stack))
                EnforceWindowOrder(stack);
            stack->KeyFocusIn();
        }
        break;
    case KXWM_KILLFOCUS:
        if (stack != nullptr)
            stack->KeyFocusOut();
        break;
    case KXWM_CLOSE:
        // Closing is only requested here; the window stays until the stack really closes.
        if (stack != nullptr && KXdispatcher != nullptr)
            KXdispatcher->WindowCloseRequest(stack);
        break;
    case KXWM_DRAGEVENT:
        // Another program's drag runs the stack's drag handlers, as input does.
        KXShimX11DragDropHandle(m_dnd, message);
        pump.input = true;
        break;
    case KXWM_STATUSICON:
        if (m_status_icon != nullptr)
            m_status_icon->Callback(uint32_t(message.lparam));
        pump.input = true;
        break;
    default: {
        // The wheel, turned over one of the stack windows.
        int32_t steps = int16_t(uint16_t(message.wparam >> 16)) / KXWHEEL_DELTA;
        if (stack != nullptr && steps != 0) {
            bool horizontal = message.message == KXWM_MOUSEHWHEEL;
            KXEventQueuePostMouseWheel(stack, message.time, KXmodifiers, horizontal ? steps : 0,
                                       horizontal ? 0 : steps);
        }
        pump.input = true;
        break;
    }
    }
    pump.handled = true;
    return true;
}

bool KXWindowDisplay::HandleDestroyed(const KXShimMessage &message, KXStack *stack)
{
    if (message.window == m_tip_window) {
        // The next tip makes a window of its own again.
        m_tip_window = 0;
        m_tip_visible = false;
        return true;
    }
    if (stack == nullptr)
        return true;
    // Closing runs the stack's close handlers: it waits for a dispatching
    // step, the window's record kept meanwhile (the window system already
    // forgot the window, so nothing reaches it).
    KXPumpState &pump = Pump();
    if (DeferUnlessDispatching(message))
        return false;
    pump.handled = true;
    if (!KXstacklist.Contains(stack)) {
        // A menu that is up: it only loses its window.
        ForgetStackWindow(stack);
        return true;
    }
    // A stack is open in its window: with the window gone the stack
    // closes, as after a close request nobody refused. No closeStackRequest
    // is sent, as nothing could keep a window that no longer exists; going
    // to the stack again opens it in a new window.
    stack->KeyFocusOut();
    stack->Close();
    // Comes last, since the stack may be gone afterwards.
    stack->DestroyIfUnused();
    return true;
}

void KXWindowDisplay::HandleReshape(const KXShimMessage &message, KXStack *stack)
{
    // A minimised window has no useful size, so the stack is marked iconic and keeps its
    // rectangle.
    if (message.message == KXWM_SIZE && message.wparam == KXSIZE_MINIMIZED) {
        stack->Iconify();
        return;
    }
    KXShimRect rect;
    if (!m_system->GetWindowRect(message.window, &rect))
        return;
    KXRectangle given = KXRectFromShim(rect);
    auto found = m_stacks.find(stack);
    // While the stack has a rectangle the window was not sent yet, a report
    // is on the window as it was: the next sync sends the stack's rectangle
    // and the window's word on that one is what counts.
    KXRectangle place = KXStackWindowPlace(stack);
    // For example, a script moves the stack to x 300 while 100 was the last place sent. A report
    // of x 100 arriving now finds 300 and 100 different and is left out; taking it would undo the
    // script's move.
    bool behind = found != m_stacks.end() && place.width != 0 && place.height != 0 &&
                  !KXRectanglesEqual(place, found->second.applied);
    if (found != m_stacks.end() && !behind)
        found->second.applied = given;
    // Any other report means that the window has a real place again, so the stack is no longer
    // iconic.
    if (stack->IsIconic())
        stack->Uniconify();
    if (!behind)
        stack->SyncRectFromWindow(given, true);
    if (found != m_stacks.end() && message.message == KXWM_SIZE)
        m_stacks[stack].dirty = true;
}

// Whether the message is a key press (rather than the character a press
// typed).
static bool KXMessageIsKeyPress(uint32_t message)
{
    return message == KXWM_KEYDOWN || message == KXWM_SYSKEYDOWN;
}

// A character typed with control and option held together came through
// AltGr: those two are not the character's modifiers.
static void KXModifiersDropAltGr(uint32_t character)
{
    // Codes below 0x20 are control characters. They keep their modifiers, so that a true control
    // key combination is still seen as one.
    if (character >= 0x20 && (KXmodifiers & kKXKeyModifiersAltGr) == kKXKeyModifiersAltGr)
        KXmodifiers = uint16_t(KXmodifiers & ~kKXKeyModifiersAltGr);
}

// Control with the period (or Break) asks to interrupt the running script.
static bool KXKeyAsksInterrupt(const KXShimMessage &message, bool press, uint32_t code)
{
    // HandleKey takes AltGr's control bit off a typed character before this test, so a period
    // typed through AltGr does not interrupt.
    bool control = (KXmodifiers & KXkeymodifiercontrol) != 0;
    return control && (code == '.' || (press && message.wparam == KXVK_CANCEL));
}

// The key text: the character as a native byte (empty for none). False
// when the character has no native byte.
static bool KXKeyNativeText(uint32_t character, char text[2])
{
    text[0] = text[1] = 0;
    if (character == 0)
        return true;
    // In these two ranges Windows-1252 has the same codes as Unicode, so the value is the byte.
    // 128 to 159 differ and go through the conversion, as does the euro sign, U+20AC, which
    // becomes 0x80.
    if (character < 128 || (character >= 160 && character < 256)) {
        text[0] = char(character);
        return true;
    }
    uint16_t unit = uint16_t(character);
    char *converted = nullptr;
    // A question mark from the conversion is taken as the sign for a character it lacks. A real
    // one cannot be confused with it, as it is below 128 and was answered above.
    bool native = KXUnicodeToWindows1252(&unit, 1, &converted) && converted != nullptr && converted[0] != '?';
    if (native)
        text[0] = converted[0];
    KXCStringFree(converted);
    return native;
}

// Delivers the key to the stack as many times as the message repeats it.
static void KXKeyDeliver(KXStack *stack, const KXShimMessage &message, uint32_t character, uint32_t code)
{
    char text[2];
    bool native = KXKeyNativeText(character, text);
    // The low 16 bits of lparam count the presses that the message stands for.
    int rounds = int(message.lparam & 0xFFFF);
    bool repeated = (message.lparam & KXKEY_WASDOWN) != 0;
    // A first press with a count of 3 gives down, up, down, up, down; the last release is left to
    // the key-up message. When the key was already held, each of the three rounds gets its up as
    // well.
    for (int round = 0; round < rounds; round++) {
        // The answer tells whether the key was used up. Only an unused key goes on to the field as
        // text below.
        bool handled = stack->KeyDown(text, code);
        // A character without a native byte is typed as UTF-16.
        if (!handled && !native && KXactivefield != nullptr) {
            uint16_t unit = uint16_t(character);
            KXactivefield->TypeText(KXStringRef(reinterpret_cast<const char *>(&unit), 2), true);
        }
        // A first press delivers only its key down; its release comes with
        // the key-up message. A repeated key delivers both each time.
        if (round + 1 < rounds || repeated)
            stack->KeyUp(text, code);
        // A key handler can close the stack, and the remaining repeats must not go to it.
        if (!KXstacklist.Contains(stack))
            break;
    }
}

// Sets two flags, because two paths read them: pump.abort ends the Wait that runs this step, while
// m_abort_requested remains for CheckAbortKey and GetMouseClick, whose draining steps throw the
// pump's flag away. When interrupts are not allowed, only KXinterruptpending is set.
void KXWindowDisplay::RequestInterrupt(KXPumpState &pump)
{
    bool allowed =
        KXallowinterrupts != 0 && (KXdefaultstack == nullptr || (KXdefaultstack->flags & KXstackflagcantabort) == 0);
    if (allowed)
        pump.abort = m_abort_requested = true;
    else
        KXinterruptpending = 1;
    pump.handled = true;
}

// A character beyond U+FFFF arrives as two messages, one for each half. The first half is stored
// and the second completes it: U+1F600 comes as 0xD83D and then 0xDE00. A second half with nothing
// stored is dropped.
void KXWindowDisplay::TypeSurrogate(KXStack *stack, uint32_t unit, uint32_t code)
{
    // The whole character goes to the field as text input (no native byte
    // stands for it).
    if (unit < 0xDC00) {
        m_high_surrogate = unit;
        m_high_surrogate_code = code;
    } else if (m_high_surrogate != 0) {
        uint16_t pair[2] = {uint16_t(m_high_surrogate), uint16_t(unit)};
        m_high_surrogate = 0;
        // The key down carries no text and the code of the first half. The pair is posted only if
        // the stack did not use the key and is still open after its handler ran.
        if (!stack->KeyDown("", m_high_surrogate_code) && KXstacklist.Contains(stack))
            KXEventQueuePostTextInput(stack, false, 0, pair, 2);
    }
}

// Takes both raw key presses and typed characters. A press that produced a character normally
// arrives here only as that character, as PumpStep joins the two.
bool KXWindowDisplay::HandleKey(const KXShimMessage &message, KXStack *stack)
{
    KXPumpState &pump = Pump();
    bool press = KXMessageIsKeyPress(message.message);
    if (press && message.wparam == KXVK_CONTROL)
        return false;
    // In a character message wparam is a UTF-16 unit; a bare press has no character, which 0
    // stands for.
    uint32_t character = press ? 0 : uint32_t(message.wparam);
    if (!press)
        KXModifiersDropAltGr(character);
    // The step already has the code of the press when there was one. Without it a press is
    // translated here, and a character serves as its own code.
    uint32_t code = pump.key;
    if (code == 0)
        code = press ? KXKeyTranslate(uint32_t(message.wparam), message.lparam, pump.system) : character;
    // Kept for HandleKeyUp, whose message does not say which character the key typed.
    m_last_key = code;
    m_last_char = character;
    // Tested before the message can be deferred: a running script pumps without dispatching, and
    // the key that should stop it would otherwise wait until the script had ended.
    if (KXKeyAsksInterrupt(message, press, code)) {
        RequestInterrupt(pump);
        return true;
    }
    if (DeferUnlessDispatching(message))
        return false;
    if (stack == nullptr)
        return false;
    if (!press && character >= 0xD800 && character < 0xE000) {
        TypeSurrogate(stack, character, code);
    } else {
        // Any other key ends a half character that was waiting, so that it cannot pair with a
        // later one.
        m_high_surrogate = 0;
        KXKeyDeliver(stack, message, character, code);
    }
    pump.handled = pump.input = true;
    return true;
}

bool KXWindowDisplay::HandleKeyUp(const KXShimMessage &message, KXStack *stack)
{
    KXPumpState &pump = Pump();
    if (message.wparam == KXVK_CONTROL)
        return false;
    uint32_t code = pump.key != 0 ? pump.key : KXKeyTranslate(uint32_t(message.wparam), message.lparam, pump.system);
    if (DeferUnlessDispatching(message))
        return false;
    char text[2] = {0, 0};
    // The text is repeated only when the released key is the one pressed last. With A down, B
    // down, A up, the release of A is delivered with its code and empty text.
    if (code == m_last_key && m_last_char != 0 && m_last_char < 256)
        text[0] = char(m_last_char);
    KXeventtime = message.time;
    if (stack != nullptr)
        stack->KeyUp(text, code);
    pump.handled = pump.input = true;
    return true;
}

// Applies the input method's text to the active field at once, without deferring. Committed text
// ends the composition and is typed as ordinary text; unfinished text goes in as a composition
// that the next message replaces.
bool KXWindowDisplay::HandleComposition(const KXShimMessage &message, KXStack *stack)
{
    KXPumpState &pump = Pump();
    KXField *field = KXactivefield;
    if (field == nullptr || (field->state & KXfieldstatefocused) == 0)
        return true;
    pump.handled = true;
    // The input method stopped composing: what it left unfinished goes.
    if (message.message == KXWM_IME_ENDCOMPOSITION) {
        field->EndComposition(true, false);
        return true;
    }
    if (message.message != KXWM_IME_COMPOSITION)
        return true;
    uint32_t kind = 0;
    if ((message.lparam & KXGCS_RESULTSTR) != 0) {
        // The unfinished text is removed before the committed text is typed, or the field would
        // hold both.
        field->EndComposition(true, false);
        kind = KXGCS_RESULTSTR;
    } else if ((message.lparam & KXGCS_COMPSTR) != 0 && KXallowinlineinput != 0) {
        kind = KXGCS_COMPSTR;
    } else {
        return true;
    }
    // Called twice: with no buffer it answers the length in UTF-16 units, then it fills a buffer
    // of that length.
    std::vector<uint16_t> units(m_system->GetCompositionString(message.window, kind, nullptr, 0));
    if (!units.empty())
        m_system->GetCompositionString(message.window, kind, units.data(), uint32_t(units.size()));
    if (kind == KXGCS_COMPSTR) {
        // Nothing composed any more: the composed text leaves the field.
        if (units.empty()) {
            if (KXcomposition.active) {
                field->DeleteComposition();
                field->Redraw();
            }
            return true;
        }
        field->BeginComposition();
        // The cursor comes as a count of UTF-16 units. It is held to the end of the text and then
        // converted to the field's own offset.
        uint32_t cursor = std::min<uint32_t>(m_system->GetCompositionCursor(message.window), uint32_t(units.size()));
        field->SetCompositionCursor(KXUnicodeTextOffsets(units.data(), cursor));
    }
    // The string is measured in bytes, two for each unit. For unfinished text BeginComposition
    // must have run before this, so that it is typed as a composition.
    field->TypeText(KXStringRef(reinterpret_cast<const char *>(units.data()), uint32_t(units.size() * 2)), true);
    // The input method shows its candidates below the composition's cursor.
    KXRectangle caret;
    if (kind == KXGCS_COMPSTR && stack != nullptr && field->GetCompositionCursorRect(&caret, -1)) {
        // The caret is in the stack's coordinates and the input method wants window pixels, so the
        // stack's device transform is applied. Adding the height gives the caret's lower edge.
        KXRectangle shown = KXRectangleTransform(caret, stack->GetDeviceTransform());
        m_system->SetCompositionSpot(message.window, shown.x, shown.y + shown.height);
    }
    pump.input = true;
    return true;
}

void KXWindowDisplay::CancelComposition(KXWindowRef window)
{
    m_system->CancelComposition(window.handle);
}

bool KXWindowDisplay::HandleButton(const KXShimMessage &message, KXStack *stack)
{
    KXPumpState &pump = Pump();
    uint16_t button = KXMessageButton(message.message);
    bool press = KXMessageIsPress(message.message);
    // One bit for each button: left is 1, middle 2 and right 4. m_buttons follows the message when
    // it arrives, even if its event has to wait.
    uint16_t bit = uint16_t(1u << (button - 1));
    if (press)
        m_buttons |= bit;
    else
        m_buttons &= uint16_t(~bit);
    if (DeferUnlessDispatching(message))
        return false;
    if (stack != nullptr) {
        int16_t x = KXShimParamX(message.lparam), y = KXShimParamY(message.lparam);
        if (KXmousestack != stack)
            KXEventQueuePostMouseFocus(stack, message.time, true);
        // A move to the same point goes ahead of the press, so that the stack knows what lies
        // under the pointer when the press is handled.
        if (press)
            KXEventQueuePostMouseMove(stack, message.time, KXmodifiers, x, y);
        // Events count the buttons from 0, messages from 1.
        KXEventQueuePostMousePress(stack, message.time, KXmodifiers, press ? KXeventpressed : KXeventreleased,
                                   uint32_t(button - 1));
    }
    pump.handled = pump.input = true;
    return true;
}

bool KXWindowDisplay::HandleMove(const KXShimMessage &message, KXStack *stack)
{
    KXPumpState &pump = Pump();
    if (DeferUnlessDispatching(message))
        return false;
    if (stack == nullptr)
        return false;
    if (message.message == KXWM_MOUSELEAVE) {
        KXEventQueuePostMouseFocus(stack, message.time, false);
    } else {
        if (KXmousestack != stack)
            KXEventQueuePostMouseFocus(stack, message.time, true);
        KXEventQueuePostMouseMove(stack, message.time, KXmodifiers, KXShimParamX(message.lparam),
                                  KXShimParamY(message.lparam));
    }
    pump.handled = true;
    return true;
}

// ---- the pump ------------------------------------------------------------------------------

bool KXWindowDisplay::PumpStep(double timeout, bool dispatch, bool *abort, bool *input)
{
    // Handles at most one message. A dispatching step takes a deferred one first, so input is
    // replayed in the order it came; otherwise the window system is asked, with a wait of up to
    // timeout. A handler may run a script that waits and so starts a step inside this one, which
    // is why the state is local and the outer one is put back at the end.
    KXPumpState state;
    state.dispatch = dispatch;
    KXPumpState *saved = m_pump;
    m_pump = &state;
    if (dispatch && !m_deferred.empty()) {
        // Copied and removed before it is handled, as the handler can itself add to the queue or
        // flush it.
        KXDeferredMessage record = m_deferred.front();
        m_deferred.pop_front();
        KXmodifiers = record.modifiers;
        KXeventtime = record.time;
        state.key = record.key;
        // A replayed message is not marked as coming from the window system, so QueryModifiers
        // looks at the keys held now.
        state.system = false;
        m_message_is_system = false;
        WindowProcedure(record.message);
    } else {
        KXShimMessage message;
        bool taken = m_system->PeekMessage(&message, true);
        // The wait also ends when the notify descriptor is signalled, and then there may be no
        // message to take.
        if (!taken && timeout > 0.0 && m_system->WaitMessage(KXNotifyWakeDescriptor(), timeout))
            taken = m_system->PeekMessage(&message, true);
        if (taken) {
            state.system = true;
            m_message_is_system = true;
            m_message_modifiers = message.modifiers;
            KXeventtime = message.time;
            KXmodifiers = message.modifiers;
            bool isKey = message.message == KXWM_KEYDOWN || message.message == KXWM_SYSKEYDOWN ||
                         message.message == KXWM_KEYUP || message.message == KXWM_SYSKEYUP;
            if (isKey)
                state.key = KXKeyTranslate(uint32_t(message.wparam), message.lparam, true);
            // The character a key press produced travels with the key code:
            // the key message itself is not handled on its own.
            KXShimMessage following;
            // The first look leaves the following message in the queue. It is taken only if it is
            // a character for the same window; anything else stays for the next step.
            if (KXMessageIsKeyPress(message.message) && m_system->PeekMessage(&following, false) && following.window == message.window &&
                (following.message == KXWM_CHAR || following.message == KXWM_SYSCHAR)) {
                m_system->PeekMessage(&following, true);
                // Only the character goes on, while state.key still has the code of the press: one
                // key stroke reaches HandleKey once, with both its code and its text.
                message = following;
            }
            WindowProcedure(message);
            m_message_is_system = false;
        }
    }
    m_pump = saved;
    *abort = state.abort;
    *input = state.input;
    if (!m_system->IsConnected() && KXquitting == 0) {
        // The display went away: the engine shuts down as when asked to quit.
        KXquitting = 1;
    }
    return state.handled;
}

// Looks without taking anything out, so it can be asked at any time.
bool KXWindowDisplay::InputIsWaiting()
{
    KXShimMessage message;
    return !KXEventQueueIsEmpty() || !m_deferred.empty() || m_system->PeekMessage(&message, false);
}

// Moves waiting input into m_deferred without running scripts. It ends because each step takes one
// message off the window system's queue and, not dispatching, replays none. The steps' abort
// results are dropped; m_abort_requested still tells of an interrupt.
void KXWindowDisplay::DrainWithoutDispatch()
{
    KXShimMessage message;
    bool abort, input;
    while (m_system->PeekMessage(&message, false))
        PumpStep(0.0, false, &abort, &input);
}

// Handles input, timers, sockets and redraws until the time is up, or until something has happened
// when any_event is set. True means that the caller should give up, because of an interrupt or
// because the program is quitting.
bool KXWindowDisplay::Wait(double seconds, bool dispatch, bool any_event)
{
    // The deletion pool and the wait depth must be balanced at the end, so the loop is left with
    // break and not with a return.
    KXDeletionPoolPush(dispatch);
    KXwaitdepth++;
    // What ran before this wait may have changed what the windows show.
    MarkAllDirty();
    double now = KXTimeNow();
    // A negative time counts as 0. Even then one full round is run before the deadline is looked
    // at.
    double deadline = now + (seconds > 0.0 ? seconds : 0.0);
    bool result = false;
    for (;;) {
        RunWaitCallbacks();
        if (KXNotifyDispatch(dispatch) && any_event)
            break;
        double next = deadline;
        // Both times go in by address. The sleep below lasts until next, as it stands after this
        // call, and not simply until the deadline.
        bool handled = HandlePendingMessages(&now, &next, dispatch);
        if (KXquitting != 0) {
            result = true;
            break;
        }
        double timeout = handled ? 0.0 : std::max(next - now, 0.0);
        // What the last rounds changed shows once no input waits, before
        // the pump may sleep.
        if (timeout > 0.0 && !InputIsWaiting())
            SyncStackWindows();
        bool happened = false, abort = false, input = false;
        if (KXsocketcount != 0) {
            // The sockets are polled without waiting. They cannot wake the pump, so its sleep is
            // cut into slices of 0.01 seconds while any are open.
            happened = KXSocketsWaitAndPoll(0.0);
            timeout = std::min(timeout, kSocketSliceSeconds);
        }
        // Under a manual clock real sleeping would gain nothing; an idle round moves that clock on
        // to next further below.
        if (KXClockGetManual() != nullptr)
            timeout = 0.0;
        // Queued engine events go before new messages, one in each round. In the other branch
        // PumpStep stands first in the condition so that it runs even when a socket has already
        // set happened.
        if (dispatch && KXEventQueueDispatchNext())
            happened = true;
        else
            happened = PumpStep(timeout, dispatch, &abort, &input) || happened;
        if (happened || handled)
            MarkAllDirty();
        if ((happened || handled) && any_event)
            break;
        if (abort || KXquitting != 0) {
            result = true;
            break;
        }
        if ((KXpendingwork & kKXPendingRedraw) != 0)
            KXDeferredWorkRun(kKXPendingRedraw);
        // Only an idle round advances the clock, so all work due at the present time is done
        // first.
        if (double *manual = KXClockGetManual()) {
            if (!happened && !handled && *manual < next)
                *manual = next;
        }
        now = KXTimeNow();
        if (now >= deadline)
            break;
    }
    KXwaitdepth--;
    if ((KXpendingwork & kKXPendingRedraw) != 0)
        KXDeferredWorkRun(kKXPendingRedraw);
    // A script's own wait shows what it changed; the main loop's, only
    // once the input that is waiting has been handled.
    if (!any_event || !InputIsWaiting())
        SyncStackWindows();
    KXDeletionPoolPop(dispatch);
    return result || KXquitting != 0;
}

// ---- input queries --------------------------------------------------------------------------

bool KXWindowDisplay::CheckAbortKey()
{
    if (m_abort_requested) {
        m_abort_requested = false;
        return true;
    }
    // This is asked at every step of a script, so the costly look at the message queue is made
    // only after the abort tick has been raised.
    if (!KXAbortCheckIsRaised())
        return false;
    KXAbortCheckClear();
    // Keys typed meanwhile are looked at (and kept for later) without
    // being acted on; the abort key is taken out on the way.
    DrainWithoutDispatch();
    // Read after draining, since it is the drained key messages that set it.
    bool abort = m_abort_requested;
    m_abort_requested = false;
    return abort;
}

bool KXWindowDisplay::KeyIsDown(uint32_t key) const
{
    // Bit 15 of a key's state: held now.
    return (m_system->GetAsyncKeyState(key) & 0x8000) != 0;
}

uint16_t KXWindowDisplay::QueryModifiers()
{
    // The base class's answer is used when it is not 0, and also when there is no connection to
    // ask.
    if (KXDisplay::QueryModifiers() != 0 || !m_system->IsConnected())
        return KXDisplay::QueryModifiers();
    // While a message from the window system is handled, the keys held
    // when it happened; otherwise the keys held now.
    if (m_message_is_system)
        return m_message_modifiers;
    uint16_t bits = 0;
    if (KeyIsDown(KXVK_SHIFT))
        bits |= KXkeymodifiershift;
    if (KeyIsDown(KXVK_CONTROL))
        bits |= KXkeymodifiercontrol;
    if (KeyIsDown(KXVK_MENU))
        bits |= KXkeymodifieroption;
    if (m_system->IsKeyToggled(KXVK_CAPITAL))
        bits |= KXkeymodifiercapslock;
    return bits;
}

bool KXWindowDisplay::GetMouseButtonState(uint16_t button, bool *abort)
{
    double now = KXTimeNow();
    // Slows a script that polls in a tight loop. With the last poll at 1.000 s, a call at 1.004 s
    // first waits 0.009 s; one at 1.020 s goes straight on. The wait does not dispatch, so no
    // handlers run inside the query.
    if (now - m_last_button_poll < kButtonPollSeconds && Wait(kButtonPollSeconds, false, false)) {
        *abort = true;
        return false;
    }
    m_last_button_poll = KXTimeNow();
    switch (button) {
    // Button 0 asks for any of the three.
    case 0: return KeyIsDown(KXVK_LBUTTON) || KeyIsDown(KXVK_MBUTTON) || KeyIsDown(KXVK_RBUTTON);
    case 1: return KeyIsDown(KXVK_LBUTTON);
    case 2: return KeyIsDown(KXVK_MBUTTON);
    case 3: return KeyIsDown(KXVK_RBUTTON);
    default: return false;
    }
}

// Takes one complete click, a press and its release, out of the waiting input. Button 0 matches
// any. Clicks already queued as events are tried before the deferred messages.
bool KXWindowDisplay::GetMouseClick(uint16_t button, bool *abort)
{
    DrainWithoutDispatch();
    if (m_abort_requested) {
        m_abort_requested = false;
        *abort = true;
        return false;
    }
    if (KXEventQueueTakeClick(button))
        return true;
    auto matches = [button](uint32_t message, bool press) {
        if (press ? !KXMessageIsPress(message) : !KXMessageIsRelease(message))
            return false;
        return button == 0 || KXMessageButton(message) == button;
    };
    // Finds the first press that matches, then the first later release of that same button, which
    // matters when button is 0 and several are in use.
    for (size_t i = 0; i < m_deferred.size(); i++) {
        if (!matches(m_deferred[i].message.message, true))
            continue;
        uint16_t pressed = KXMessageButton(m_deferred[i].message.message);
        for (size_t j = i + 1; j < m_deferred.size(); j++) {
            const KXShimMessage &release = m_deferred[j].message;
            if (!KXMessageIsRelease(release.message) || KXMessageButton(release.message) != pressed)
                continue;
            KXStack *stack = FindStackByWindow(release.window);
            // The click counts at the place of its release. A release over a window without a
            // stack is credited to the stack under the mouse.
            KXClickStateSet(stack != nullptr ? stack : KXmousestack, KXShimParamX(release.lparam),
                            KXShimParamY(release.lparam));
            // The later entry goes first: erasing entry i would move entry j down by one and the
            // second call would remove the wrong message.
            m_deferred.erase(m_deferred.begin() + long(j));
            m_deferred.erase(m_deferred.begin() + long(i));
            return true;
        }
        // The press has not been released yet. Both it and what follows stay queued, so a later
        // call can find the finished click.
        return false;
    }
    return false;
}

void KXWindowDisplay::FlushEvents(uint32_t kind)
{
    // Brings the window system's waiting messages into m_deferred first, so that flushing covers
    // them too.
    DrainWithoutDispatch();
    auto flushed = [kind](uint32_t message) {
        switch (kind) {
        case 0: return true;
        case 1: return KXMessageIsPress(message);
        case 2: return KXMessageIsRelease(message);
        case 3: return message == KXWM_KEYDOWN || message == KXWM_CHAR || message == KXWM_SYSKEYDOWN ||
                       message == KXWM_SYSCHAR;
        case 4: return message == KXWM_KEYUP || message == KXWM_SYSKEYUP;
        case 7: return message == KXWM_SETFOCUS;
        default: return false;
        }
    };
    for (auto it = m_deferred.begin(); it != m_deferred.end();)
        it = flushed(it->message.message) ? m_deferred.erase(it) : it + 1;
    // Input already queued as events goes the same way.
    KXEventQueueFilter([kind](const KXEvent &event) {
        // Here true keeps an event, the reverse of the test above. Even a flush of everything
        // keeps callbacks, which are not input.
        switch (kind) {
        case 0: return event.kind == KXeventcallback;
        case 1: return !(event.kind == KXeventmousepress && event.state == KXeventpressed);
        case 2: return !(event.kind == KXeventmousepress && event.state != KXeventpressed);
        case 3: return event.kind != KXeventkeypress;
        case 7: return event.kind != KXeventkeyfocus;
        default: return true;
        }
    });
}

bool KXWindowDisplay::IsDoubleClick() { return KXclickcount == 1; }

void KXWindowDisplay::GetKeysDown(KXWorkValue &value)
{
    value.Clear();
    KXmodifiers = QueryModifiers();
    bool shifted = KXKeyModifiersShifted(KXmodifiers);
    bool first = true;
    // The mouse buttons share the numbering of the keys and are left out. Keys without a code are
    // left out too, so two held keys with the codes 97 and 98 give 97,98.
    for (uint32_t key = 0; key < 256; key++) {
        if (key == KXVK_LBUTTON || key == KXVK_RBUTTON || key == KXVK_MBUTTON)
            continue;
        if (!KeyIsDown(key))
            continue;
        uint32_t code = KXKeyTableCode(key, shifted);
        if (code == 0)
            continue;
        if (!first)
            value.AppendChar(',');
        value.AppendUnsigned(code);
        first = false;
    }
}

// ---- drag and drop --------------------------------------------------------------------------

bool KXWindowDisplay::RunsDragLoop() { return m_dnd != nullptr; }

uint32_t KXWindowDisplay::PerformDragDrop(KXPasteboard *pasteboard, uint32_t actions, KXBitmap *image, KXPoint offset)
{
    // The drag starts from the window of its source's stack.
    KXStack *stack = KXdragsource != nullptr ? KXdragsource->GetStack() : nullptr;
    // Without a drag source the stack under the mouse stands in. The answer is 0 when neither has
    // a window or there is no drag module.
    auto found = m_stacks.find(stack != nullptr ? stack : KXmousestack);
    if (m_dnd == nullptr || found == m_stacks.end())
        return 0;
    KXDragIdle idle;
    idle.display = this;
    return KXDragDropRun(m_dnd, found->second.handle, pasteboard, actions, image, offset.x, offset.y, &idle);
}

void KXWindowDisplay::KXDragIdle::DragIdle()
{
    // Input that arrives during the drag is deferred, so no handlers run until the drag is over.
    display->DrainWithoutDispatch();
    // What the drag changed in the engine's own windows shows while it
    // lasts: the drop caret of a field under the pointer, the source's
    // caret gone.
    KXRedrawIfPending();
    display->SyncStackWindows();
}

// ---- the status icon ----------------------------------------------------------------------

void KXWindowDisplay::ConfigureStatusIcon(uint32_t icon, const char *menu, const char *tooltip)
{
    // With no icon shown yet and none wanted there is nothing to do; the icon object is made when
    // first needed and kept.
    if (m_status_icon == nullptr && icon == 0)
        return;
    if (m_status_icon == nullptr)
        m_status_icon = new (std::nothrow) KXStatusIcon(
            m_system, [this](const KXNativeMenu *menu, int32_t x, int32_t y) { return TrackPopupMenu(menu, x, y); });
    if (m_status_icon != nullptr)
        m_status_icon->Configure(icon, menu, tooltip);
}

// ---- activation, window order and the backdrop ------------------------------------------------

bool KXWindowDisplay::HandleActivation(const KXShimMessage &message)
{
    KXPumpState &pump = Pump();
    bool activated = message.wparam != 0;
    // The same state reported again sends no second suspend or resume.
    if (activated == m_app_active)
        return true;
    // The messages run scripts: they wait for a dispatching step.
    if (DeferUnlessDispatching(message))
        return false;
    // Set only after the message could have been deferred. If it were set before, the replay would
    // look like a repeated report and be dropped.
    m_app_active = activated;
    PaletteWindowsUpdate(!activated);
    BackdropFollowActivation(!activated);
    if (KXdefaultstack != nullptr && KXdefaultstack->currentCard != nullptr)
        KXdefaultstack->currentCard->SendMessage(activated ? KXnameresume : KXnamesuspend, nullptr, true, false,
                                                 false);
    pump.handled = true;
    return true;
}

void KXWindowDisplay::PaletteWindowsUpdate(bool deactivated)
{
    // Palettes hide while another program is active only when asked, and
    // only beside a document or modeless stack.
    if (KXhidepalettes == 0)
        return;
    // Modes below the palette's count as documents here. Without such a stack the palettes stay on
    // the screen.
    bool documents = false;
    for (uint32_t i = 0; KXstacklist.GetAt(i) != nullptr; i++)
        documents = documents || KXstacklist.GetMode(KXstacklist.GetAt(i)) < KXstackmodepalette;
    if (!documents)
        return;
    for (uint32_t i = 0; KXStack *stack = KXstacklist.GetAt(i); i++) {
        auto found = m_stacks.find(stack);
        // A palette that a script has hidden is passed over, or coming back to the program would
        // show it.
        if (found == m_stacks.end() || KXstacklist.GetMode(stack) != KXstackmodepalette ||
            (stack->flags & KXobjectflagvisible) == 0)
            continue;
        if (deactivated)
            m_system->HideWindow(found->second.handle);
        else
            m_system->ShowWindow(found->second.handle, false);
    }
}

void KXWindowDisplay::BackdropFollowActivation(bool deactivated)
{
    if (KXhidebackdrop == 0 || m_backdrop_reasons == 0 || m_backdrop == 0)
        return;
    if (deactivated) {
        if (m_system->IsWindowVisible(m_backdrop))
            m_system->HideWindow(m_backdrop);
    } else if (!m_system->IsWindowVisible(m_backdrop)) {
        m_system->ShowWindow(m_backdrop, false);
        EnforceWindowOrder(nullptr);
    }
}

// Puts the stack windows in the order of the open-stack list, with the backdrop beneath them.
// Called with null it reorders every window without activating one.
void KXWindowDisplay::EnforceWindowOrder(KXStack *activated)
{
    if (activated != nullptr)
        KXstacklist.BringToFront(activated);
    // With the backdrop shown (or raiseWindows set) every stack window is
    // ordered; otherwise only those from the front down to the activated one.
    bool backdrop = m_backdrop != 0 && m_backdrop_reasons != 0 && m_system->IsWindowVisible(m_backdrop);
    bool all = backdrop || KXraisewindows != 0 || activated == nullptr;
    std::vector<uintptr_t> order;
    for (uint32_t i = 0; KXStack *stack = KXstacklist.GetAt(i); i++) {
        // Menus that are up stay over everything.
        auto found = m_stacks.find(stack);
        // Iconic and hidden windows are left out of the order along with the popups.
        if (found != m_stacks.end() && !found->second.style.popup && !stack->IsIconic() &&
            m_system->IsWindowVisible(found->second.handle))
            order.push_back(found->second.handle);
        if (!all && stack == activated)
            break;
    }
    // Last in the order means beneath all the stack windows.
    if (backdrop)
        order.push_back(m_backdrop);
    if (order.empty())
        return;
    // Raising the front window lifts the program above others. It is done for an activation or
    // with the backdrop up; a plain reordering leaves it out.
    if (activated != nullptr || backdrop)
        m_system->RaiseWindow(order[0]);
    m_system->RestackWindows(order.data(), order.size());
}

void KXWindowDisplay::EnableRaiseWindows()
{
    if (KXraisewindows != 0)
        EnforceWindowOrder(nullptr);
}

void KXWindowDisplay::EnableBackdrop(uint32_t reason)
{
    // Two reasons are kept as separate bits: reason 0 is bit 1 and any other is bit 2, which
    // BackdropPaint reads as full-screen mode. The backdrop goes only when both are cleared.
    uint32_t bit = reason == 0 ? 1u : 2u;
    if (!KXModeHasWindows() || (m_backdrop_reasons & bit) != 0)
        return;
    m_backdrop_reasons |= bit;
    if (m_backdrop != 0)
        m_system->DestroyWindow(m_backdrop);
    m_backdrop = 0;
    BackdropCreateWindow();
    if (m_backdrop == 0) {
        // Nothing to show it in: the property is off again.
        m_backdrop_reasons &= ~1u;
        return;
    }
    // Shown before the ordering, as EnforceWindowOrder counts the backdrop only while it is
    // visible.
    m_system->ShowWindow(m_backdrop, false);
    EnforceWindowOrder(nullptr);
    BackdropPaint();
}

void KXWindowDisplay::DisableBackdrop(uint32_t reason)
{
    uint32_t bit = reason == 0 ? 1u : 2u;
    if (!KXModeHasWindows() || (m_backdrop_reasons & bit) == 0)
        return;
    m_backdrop_reasons &= ~bit;
    if (m_backdrop == 0)
        return;
    // Another reason still holds the backdrop up. It is painted again because the image is drawn
    // for one of the two reasons only.
    if (m_backdrop_reasons != 0)
        BackdropPaint();
    else
        m_system->HideWindow(m_backdrop);
}

void KXWindowDisplay::ConfigureBackdrop(const KXColor &color, uint32_t pattern, uint32_t image)
{
    if (image == m_backdrop_image && pattern == m_backdrop_pattern && color.red == m_backdrop_color.red &&
        color.green == m_backdrop_color.green && color.blue == m_backdrop_color.blue)
        return;
    // The settings are stored even while there is no backdrop; EnableBackdrop paints with them
    // later.
    m_backdrop_color = color;
    m_backdrop_pattern = pattern;
    m_backdrop_image = image;
    if (m_backdrop != 0 && m_system->IsWindowVisible(m_backdrop))
        BackdropPaint();
}

void KXWindowDisplay::BackdropCreateWindow()
{
    KXShimMonitor primary;
    if (m_system->ListMonitors(&primary, 1) == 0)
        return;
    // The working area of the primary monitor; when nothing takes part of
    // it, 2 pixels less high so that a panel hidden at the bottom can show.
    KXShimRect rect = primary.workarea;
    // On a monitor 1080 pixels high with nothing reserved, the backdrop becomes 1078 high.
    if (rect.height == primary.viewport.height && rect.height > 2)
        rect.height -= 2;
    KXShimWindowStyle style{};
    style.backdrop = true;
    m_backdrop = m_system->CreateWindow(rect, style, "");
    // BackdropPaint takes the size of its pixels from this rectangle.
    m_backdrop_rect = rect;
}

void KXWindowDisplay::BackdropPaint()
{
    if (m_backdrop == 0 || m_backdrop_rect.width <= 0 || m_backdrop_rect.height <= 0)
        return;
    uint32_t width = uint32_t(m_backdrop_rect.width), height = uint32_t(m_backdrop_rect.height);
    std::vector<uint32_t> pixels;
    // A whole monitor of pixels is a large request. When it fails the backdrop simply keeps what
    // it shows.
    if (!KXMemoryTry([&] { pixels.assign(size_t(width) * height, 0); })) {
        return;
    }
    // The colour goes everywhere first, so it remains where the pattern is missing and around the
    // image.
    std::fill(pixels.begin(), pixels.end(), KXColorPixel(m_backdrop_color));
    {
        KXGfxDrawContext context(width, height, width * 4, pixels.data(), false);
        // The pattern tiles the whole of it when one can be had.
        KXPattern *pattern = nullptr;
        if (m_backdrop_pattern != 0 && KXpatterncache != nullptr && KXdefaultstack != nullptr)
            pattern = KXpatterncache->Acquire(m_backdrop_pattern, KXdefaultstack);
        if (pattern != nullptr) {
            context.SetFillStyle(kKXFillTiled, pattern, 0, 0);
            context.FillRect(KXRectangle{0, 0, uint16_t(std::min<uint32_t>(width, 65535)),
                                         uint16_t(std::min<uint32_t>(height, 65535))},
                             true);
            // Each pattern acquired from the cache is handed back once it has been drawn.
            KXpatterncache->Release(&pattern);
        }
        // In full-screen mode the image stands in the lower-left corner,
        // 32 pixels in.
        KXObject *found = (m_backdrop_reasons & 2u) != 0 && m_backdrop_image != 0 && KXdefaultstack != nullptr
                              ? KXdefaultstack->ResolveImageById(m_backdrop_image)
                              : nullptr;
        if (found != nullptr && found->GetType() == KXobjecttypeimage) {
            KXImage *image = static_cast<KXImage *>(found);
            uint16_t w = image->rect.width, h = image->rect.height;
            // On a backdrop 1080 high, an image 200 high is drawn at y 1080 - 200 - 32 = 848.
            int32_t y = int32_t(height) - int32_t(h) - 32;
            // Back to a solid fill, since the pattern set above has been released and must not be
            // used again.
            context.SetFillStyle(kKXFillSolid, nullptr, 0, 0);
            image->DrawFrame(&context, 0, 0, w, h, 32, int16_t(std::max(-32768, std::min(y, 32767))), w, h);
        }
    }
    m_system->PutPixels(m_backdrop, 0, 0, int32_t(width), int32_t(height), pixels.data(), size_t(width) * 4);
    m_system->Flush();
}

bool KXWindowDisplay::HandleBackdropMessage(const KXShimMessage &message)
{
    KXPumpState &pump = Pump();
    // Painting runs no scripts, so it is done at once, also in a step that does not dispatch.
    if (message.message == KXWM_PAINT) {
        BackdropPaint();
        return true;
    }
    bool press = KXMessageIsPress(message.message);
    if (!press && !KXMessageIsRelease(message.message))
        return false;
    if (DeferUnlessDispatching(message))
        return false;
    if (press) {
        // The top stack's window (else the first shown one) is activated.
        uintptr_t target = 0;
        auto top = m_stacks.find(KXtopstack);
        if (top != m_stacks.end() && m_system->IsWindowVisible(top->second.handle))
            target = top->second.handle;
        for (uint32_t i = 0; target == 0 && KXstacklist.GetAt(i) != nullptr; i++) {
            auto found = m_stacks.find(KXstacklist.GetAt(i));
            if (found != m_stacks.end() && m_system->IsWindowVisible(found->second.handle))
                target = found->second.handle;
        }
        // A press on the backdrop brings the program's own window back to the keyboard; a release
        // sends only the message below.
        if (target != 0)
            m_system->SetFocus(target);
    }
    // The left button is 1, the right and the middle ones 2.
    const char *button = KXMessageButton(message.message) == 1 ? "1" : "2";
    if (KXdefaultstack != nullptr && KXdefaultstack->currentCard != nullptr) {
        KXParameter *parameter = KXParameterWithText(button);
        KXdefaultstack->currentCard->SendMessage(press ? KXnamemousedowninbackdrop : KXnamemouseupinbackdrop,
                                                 parameter, true, false, false);
        // The parameter was made here and is deleted here once the message has been sent.
        KXParameter::DeleteChain(parameter);
    }
    pump.handled = pump.input = true;
    return true;
}
