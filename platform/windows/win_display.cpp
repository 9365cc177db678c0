/*
 * Serves as the display when there is no window system, and runs what depends on time: a queue of
 * pending messages ordered by due time, a ring of moving objects and the wait loop that drives
 * both. Wait calls HandlePendingMessages, which delivers at most one due message, steps the moves
 * and works out when to wake next; KXDisplaySleep then sleeps until that time or a wake-up. Window
 * calls mostly do nothing or give fixed answers, while the screen is a bitmap made on demand and
 * the clipboard lives in memory.
 */
#include "platform/windows/win_display.h"
#include "platform/windows/win_colormanage.h"
#include "platform/windows/win_cupsprinter.h"
#include "platform/windows/win_printer.h"
#include "platform/windows/win_memclipboard.h"

#include "foundation/fnd_geometry.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "graphics/library/gfx_fontfiles.h"
#include "media/med_bitmap.h"
#include "controls/ctl_button.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_deletion.h"
#include "objects/obj_group.h"
#include "objects/obj_object.h"
#include "objects/obj_screen.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_call.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_file.h"
#include "services/svc_javascript.h"
#include "services/svc_notify.h"
#include "services/svc_socket.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <poll.h>
#include <string>
#include <vector>

// Null at the start; KXScreenPixelScalesList checks for that.
KXDisplay *KXdisplay = nullptr;
// Number of Wait calls now running, one inside another.
uint16_t KXwaitdepth = 0;
uint32_t KXidlerate = 200;
// Pixels per second for a move given no duration; AddMove takes 0 as 1, so that it does not divide
// by zero.
uint16_t KXmovespeed = 200;
// Milliseconds between two steps of the moves: 20 asks for a step every 0.02 seconds.
uint16_t KXsyncrate = 20;
KXColor KXbrushcolor;
KXColor KXpencolor;
KXColor KXselectioncolor;
KXColor KXhilitecolor;
KXColor KXaccentcolor;
KXRectangle KXwindowboundingrect = {0, 0, 0, 0};
uint8_t KXnativemenus = 0;

KXMoveRecord::~KXMoveRecord()
{
    // The record owns its copy of the path, made in AddMove.
    delete[] points;
}

KXDisplay::KXDisplay()
{
    m_white = KXColorFromPixel(0xFFFFFFFF);
    m_black = KXColorFromPixel(0xFF000000);
    m_grey = KXColorFromPixel(0xFF808080);
    m_background = KXColorFromPixel(0xFFC0C0C0);
    // The drawing colours are globals, so making a display resets them.
    KXbrushcolor = m_white;
    KXpencolor = m_black;
    KXselectioncolor = m_black;
    KXhilitecolor = KXColorFromPixel(0xFF000080);
    KXaccentcolor = KXColorFromPixel(0xFF000080);
    KXNotifyInitialize();
}

KXDisplay::~KXDisplay()
{
    // Queued messages are dropped undelivered, with their names and parameters.
    for (uint32_t i = 0; i < m_entry_count; i++)
        FreeEntry(m_entries[i]);
    KXMemoryDeleteArray(m_entries);
    // Moves end where they stand: no object is placed at its path end and no message is sent.
    while (m_moves != nullptr)
        delete m_moves->RemoveFrom(&m_moves);
    // Removing the head each time ends the loop, since RemoveWaitCallback unlinks it from this
    // same list.
    while (m_wait_callbacks != nullptr)
        RemoveWaitCallback(m_wait_callbacks);
    KXCStringFree(m_beep_sound);
    KXBitmapDestroy(m_screen);
    ClearDisplayCache();
    KXNotifyFinalize();
}

// ---- default bodies: a display without any window system ---------------------

bool KXDisplay::SetBeepSound(const char *sound)
{
    if (!KXCStringEqual(sound, "internal") && !KXCStringEqual(sound, "system"))
        return false;
    // Copied before the old text is freed, so a failed copy keeps the former setting.
    char *copy;
    if (!KXCStringClone(sound, &copy))
        return false;
    KXCStringFree(m_beep_sound);
    m_beep_sound = copy;
    return true;
}

const char *KXDisplay::GetBeepSound()
{
    return m_beep_sound != nullptr ? m_beep_sound : "system";
}

bool KXDisplay::HasFeature(uint32_t) { return false; }
bool KXDisplay::Open() { return true; }
bool KXDisplay::Close(bool) { return true; }
const char *KXDisplay::GetScreenName() { return ""; }
void KXDisplay::ResetCursors() {}
void KXDisplay::SetCursor(KXWindowRef, KXCursor) {}
void KXDisplay::GrabPointer(KXWindowRef) {}
void KXDisplay::UngrabPointer() {}
uint16_t KXDisplay::GetWidthMM() { return 1; }
uint16_t KXDisplay::GetHeightMM() { return 1; }
uint16_t KXDisplay::GetMaxPoints() { return 1; }
uint16_t KXDisplay::GetVisualClass() { return 1; }
uint16_t KXDisplay::GetDepth() { return 0; }
// Logical and screen coordinates are the same here, in step with the fixed pixel scale of 1.
KXPoint KXDisplay::LogicalToScreenPoint(KXPoint point) { return point; }
KXPoint KXDisplay::ScreenToLogicalPoint(KXPoint point) { return point; }
KXRectangle KXDisplay::LogicalToScreenRect(KXRectangle rectangle) { return rectangle; }
KXRectangle KXDisplay::ScreenToLogicalRect(KXRectangle rectangle) { return rectangle; }
// With this answer GetCachedDisplays asks for the list anew at each call.
bool KXDisplay::CanCacheDisplays() { return false; }
uint16_t KXDisplay::GetWidth() { return m_screen_width; }
uint16_t KXDisplay::GetHeight() { return m_screen_height; }
bool KXDisplay::GetDisplays(bool, KXDisplayInfo **, uint32_t *) { return false; }

// Answers the list of displays, which stays owned by this object: the pointer holds only until the
// list is rebuilt or ClearDisplayCache runs. When GetDisplays gives nothing, one display covering
// the whole screen at scale 1 stands in, so a count of 0 means that memory ran out.
uint32_t KXDisplay::GetCachedDisplays(const KXDisplayInfo **out, bool effective)
{
    // The effective flag is part of the key: a list fetched with the other value is not reused.
    if (m_displays != nullptr && effective == m_displays_effective && CanCacheDisplays()) {
        *out = m_displays;
        return m_display_count;
    }
    ClearDisplayCache();
    KXDisplayInfo *listed = nullptr;
    uint32_t count = 0;
    if (!GetDisplays(effective, &listed, &count) || listed == nullptr)
        count = 0;
    KXDisplayInfo whole{0, KXRectangle{0, 0, GetWidth(), GetHeight()}, KXRectangle{0, 0, GetWidth(), GetHeight()},
                        1.0f};
    if (count == 0) {
        listed = &whole;
        count = 1;
    }
    m_displays = new (std::nothrow) KXDisplayInfo[count];
    if (m_displays == nullptr) {
        *out = nullptr;
        return 0;
    }
    // Copied because the entry may be the local one above, which ends with this call.
    std::copy(listed, listed + count, m_displays);
    m_display_count = count;
    m_displays_effective = effective;
    *out = m_displays;
    return count;
}

void KXDisplay::ClearDisplayCache()
{
    delete[] m_displays;
    m_displays = nullptr;
    m_display_count = 0;
}

bool KXDisplay::GetMaxPixelScale(float *scale)
{
    const KXDisplayInfo *displays = nullptr;
    uint32_t count = GetCachedDisplays(&displays, false);
    *scale = 1.0f;
    for (uint32_t i = 0; i < count; i++) {
        // The first scale is taken as it is, so that displays all below 1 are not reported as 1:
        // scales 0.5 and 0.75 give 0.75.
        if (i == 0 || displays[i].scale > *scale)
            *scale = displays[i].scale;
    }
    return true;
}

// ---- pixel scale ---------------------------------------------------------------------

float KXPixelScaleGet()
{
    // The answers of this group are fixed and do not follow the scales in the display list.
    return 1.0f;
}

bool KXPixelScalingIsOn()
{
    return false;
}

bool KXPixelScalingIsChangeable()
{
    return false;
}

bool KXPixelScaleIsChangeable()
{
    return false;
}

void KXScreenPixelScalesList(KXWorkValue &value, bool all)
{
    value.Clear();
    const KXDisplayInfo *displays = nullptr;
    uint32_t count = KXdisplay != nullptr ? KXdisplay->GetCachedDisplays(&displays, false) : 0;
    // Without a display or a list, the answer is the single scale 1.
    if (count == 0) {
        value.SetNumber(1.0);
        return;
    }
    // Only the first display of the list counts unless all are asked for.
    if (!all)
        count = 1;
    bool first = true;
    for (uint32_t i = 0; i < count; i++) {
        KXWorkValue scale(value);
        scale.SetNumber(displays[i].scale);
        if (!first)
            value.AppendNewLine();
        value.AppendString(scale.GetText());
        first = false;
    }
}

bool KXDisplay::GetWindowGeometry(KXWindowRef, KXRectangle *rectangle)
{
    *rectangle = KXRectangle{0, 0, 32, 32};
    return true;
}

void KXDisplay::ConstrainWindowRect(KXRectangle *, bool, uint32_t) {}

void KXDisplay::GetMouseLoc(int16_t *x, int16_t *y)
{
    *x = m_mouse_x;
    *y = m_mouse_y;
}

// The position is only remembered, for GetMouseLoc to read back.
void KXDisplay::SetMouseLoc(int16_t x, int16_t y)
{
    m_mouse_x = x;
    m_mouse_y = y;
}
// Without a window system each shown stack stands for its window, and the
// stacks lie on the screen in the order of the open-stack list.
KXStack *KXDisplay::GetStackAtPoint(KXPoint point)
{
    // GetAt ends the loop by answering null past the last stack. The first hit wins, so the list
    // order decides between overlapping stacks.
    for (uint32_t i = 0; KXStack *stack = KXstacklist.GetAt(i); i++) {
        if ((stack->flags & KXobjectflagvisible) != 0 &&
            KXRectangleContainsPoint(stack->view.windowRect, point.x, point.y))
            return stack;
    }
    return nullptr;
}
bool KXDisplay::ForcesFullscreen() { return false; }
KXRectangle KXDisplay::GetDisplayViewport(const KXDisplayInfo &display) { return display.viewport; }
void KXDisplay::ShowWindow(KXWindowRef, bool) {}
void KXDisplay::HideWindow(KXWindowRef) {}
void KXDisplay::DestroyWindow(KXWindowRef *) {}
void KXDisplay::RaiseWindow(KXWindowRef) {}
void KXDisplay::IconifyWindow(KXWindowRef) {}
void KXDisplay::UniconifyWindow(KXWindowRef) {}
void KXDisplay::SetWindowTitle(KXWindowRef, const char *) {}
void KXDisplay::NotifyStackOpened(KXStack *) {}
void KXDisplay::Flush(KXWindowRef) {}
void KXDisplay::NotifyMessageTarget(KXWindowRef) {}
void KXDisplay::Beep() {}
void KXDisplay::SetInputFocus(KXWindowRef) {}
void KXDisplay::SetScrollInvalidates(bool) {}
void KXDisplay::CopyArea(KXWindowRef, KXWindowRef, int16_t, int16_t, uint16_t, uint16_t, int16_t, int16_t,
                         uint32_t) {}
// Colour management: transforms from the colour spaces image files describe
// to sRGB, the screen's space.
KXColorTransform *KXDisplay::CreateColorTransform(const KXColorSpaceInfo &info)
{
    return KXColorTransformCreate(info);
}

void KXDisplay::DestroyColorTransform(KXColorTransform *transform)
{
    KXColorTransformDestroy(transform);
}

bool KXDisplay::TransformImageColors(KXColorTransform *transform, KXBitmap *bitmap)
{
    return KXColorTransformApply(transform, bitmap);
}
KXCursor KXDisplay::CreateCursor(KXBitmap *, int16_t, int16_t) { return KXCursor{0, 0}; }
void KXDisplay::FreeCursor(KXCursor) {}
// The cursor is handed over to this call, which has no standard set to keep it in and so frees it
// at once.
void KXDisplay::ReplaceStandardCursor(uint32_t, KXCursor cursor) { FreeCursor(cursor); }
uintptr_t KXDisplay::GetNativeWindowHandle(KXWindowRef) { return 1; }

bool KXDisplay::WrapNativeWindow(uintptr_t, KXWindowRef *window)
{
    *window = KXWindowRef{0, 1};
    return true;
}

void KXDisplay::GetBeepProperty(uint32_t, KXWorkValue &value) { value.Clear(); }
void KXDisplay::SetBeepProperty(uint32_t, KXWorkValue &) {}
void KXDisplay::GetScreenVendor(KXWorkValue &value) { value.Clear(); }
uint32_t KXDisplay::ReservedQueryE() { return 32; }
KXWindowRef KXDisplay::GetRootWindow() { return KXWindowRef{0, 1}; }
// Without windows only a rectangle of the display's own screen can be
// captured; asking for a window, or for the user to pick an area, gives
// nothing.
KXBitmap *KXDisplay::Snapshot(KXRectangle *rectangle, KXWindowRef window, uint32_t)
{
    if (rectangle == nullptr || window.handle != 0 || rectangle->x == -32768 || rectangle->width == 0 ||
        rectangle->height == 0)
        return nullptr;
    KXBitmap *screen = GetScreenPixels();
    if (screen == nullptr)
        return nullptr;
    // Clipped to the screen in 32 bits, because x plus width can pass the 16-bit range. On a
    // screen 640 wide, x -10 with width 50 gives left 0 and right 40, so the rectangle becomes x
    // 0, width 40.
    int32_t left = std::max<int32_t>(rectangle->x, 0);
    int32_t top = std::max<int32_t>(rectangle->y, 0);
    int32_t right = std::min<int32_t>(int32_t(rectangle->x) + rectangle->width, int32_t(screen->width));
    int32_t bottom = std::min<int32_t>(int32_t(rectangle->y) + rectangle->height, int32_t(screen->height));
    // Wholly off the screen: the caller gets an empty rectangle as well as null.
    if (right <= left || bottom <= top) {
        *rectangle = KXRectangle{int16_t(left), int16_t(top), 0, 0};
        return nullptr;
    }
    *rectangle = KXRectangle{int16_t(left), int16_t(top), uint16_t(right - left), uint16_t(bottom - top)};
    KXBitmap *copy;
    if (!KXBitmapCopyRect(screen, *rectangle, &copy))
        return nullptr;
    // The copy is made opaque, and the two flags are cleared below to agree with its pixels.
    for (uint32_t y = 0; y < copy->height; y++) {
        uint32_t *row = KXBitmapRow(copy, y);
        for (uint32_t x = 0; x < copy->width; x++)
            row[x] |= 0xFF000000u;
    }
    copy->has_transparency = 0;
    copy->has_partial_alpha = 0;
    return copy;
}

// The screen bitmap is made on first use, filled with the background colour, and stays owned by
// the display. Snapshot therefore hands out a copy.
KXBitmap *KXDisplay::GetScreenPixels()
{
    if (m_screen == nullptr && KXBitmapCreate(m_screen_width, m_screen_height, &m_screen))
        KXBitmapFill(m_screen, m_background.pixel);
    return m_screen;
}

bool KXDisplay::SetScreenSize(uint16_t width, uint16_t height)
{
    if (width == 0 || height == 0)
        return false;
    // Dropped rather than resized: GetScreenPixels makes a new one at the new size, and what was
    // drawn is lost.
    KXBitmapDestroy(m_screen);
    m_screen = nullptr;
    m_screen_width = width;
    m_screen_height = height;
    return true;
}
void KXDisplay::EnableBackdrop(uint32_t) {}
void KXDisplay::DisableBackdrop(uint32_t) {}
void KXDisplay::ConfigureBackdrop(const KXColor &, uint32_t, uint32_t) {}
void KXDisplay::NotifyWindowMode(uint32_t, KXWindowRef) {}
void KXDisplay::HideMenubar() {}
void KXDisplay::HideTaskbar() {}
void KXDisplay::ShowMenubar() {}
void KXDisplay::ShowTaskbar() {}
const KXColor *KXDisplay::GetDefaultColors() { return nullptr; }
void KXDisplay::ProcessPendingPaints() {}
bool KXDisplay::CheckAbortKey() { return false; }
void KXDisplay::NotifyWindowShown(KXWindowRef) {}
void KXDisplay::NotifyWindowOpened(KXWindowRef) {}
void KXDisplay::NotifyStackFocused() {}
// Without a keyboard no key is down, except the ones a script simulates.
uint16_t KXDisplay::QueryModifiers() { return m_simulated_input != 0 ? KXmodifiers : 0; }

// Answers the former state, so that a caller can put it back after its own simulated keys.
bool KXDisplay::SetSimulatedInput(bool simulating)
{
    bool was = m_simulated_input != 0;
    m_simulated_input = simulating ? 1 : 0;
    return was;
}
bool KXDisplay::GetMouseButtonState(uint16_t, bool *) { return false; }
bool KXDisplay::GetMouseClick(uint16_t, bool *) { return false; }
void KXDisplay::FlushEvents(uint32_t) {}
// The menus of the menubar in use (the default one when none is, which
// then becomes the one in use) are built, so that their shortcuts answer
// before any of them was opened; with no menubar there is nothing to do.
void KXDisplay::UpdateMenubar()
{
    if (KXmenubar == nullptr)
        KXmenubar = KXdefaultmenubar;
    KXGroup *group = KXmenubar;
    if (group == nullptr)
        return;
    // Buttons are looked up by number from 1 until one is not found, so the group need not be
    // asked for a count.
    for (uint32_t number = 1;; number++) {
        KXControl *found = group->GetChild(KXchunknumberorname, std::to_string(number).c_str(), KXobjecttypebutton);
        if (found == nullptr)
            break;
        static_cast<KXButton *>(found)->BuildMenu(false);
    }
}
bool KXDisplay::IsDoubleClick() { return false; }
void KXDisplay::GetKeysDown(KXWorkValue &value) { value.Clear(); }
uint32_t KXDisplay::GetFontLanguage(const char *) { return 0; }
// Answers a copy of the unchanged font name, which the caller then owns.
char *KXDisplay::GetFontNameForLanguage(uint32_t, const char *font) { return KXCStringDuplicate(font); }
void KXDisplay::CancelComposition(KXWindowRef) {}
void KXDisplay::ActivateIME(bool) {}
void KXDisplay::SetIcon(uint32_t) {}
void KXDisplay::SetIconMenu(const char *) {}
// There is no notification area to show a status icon in.
void KXDisplay::ConfigureStatusIcon(uint32_t, const char *, const char *) {}
void KXDisplay::EnableRaiseWindows() {}
// Every display prints through the CUPS server's queues (none without a
// server).
KXPrinter *KXDisplay::CreatePrinter() { return new (std::nothrow) KXCupsPrinter; }

bool KXDisplay::ListPrinters(KXWorkValue &value)
{
    std::string list = KXCupsPrinterList();
    if (!list.empty())
        return value.CopyCString(list.c_str());
    // An empty list is still an answer, so the value is cleared and the call succeeds.
    value.Clear();
    return true;
}
bool KXDisplay::OwnsSelection() { return false; }
bool KXDisplay::SetSelection(KXPasteboard *) { return false; }
KXPasteboard *KXDisplay::GetSelection() { return nullptr; }
void KXDisplay::FlushClipboard() {}
// Without a window system the clipboard is the in-memory store.
bool KXDisplay::OwnsClipboard() { return KXMemoryClipboardIsOwned(); }
bool KXDisplay::SetClipboard(KXPasteboard *pasteboard) { return KXMemoryClipboardPublish(pasteboard); }
KXPasteboard *KXDisplay::GetClipboard() { return KXMemoryClipboardRead(); }
uint32_t KXDisplay::PerformDragDrop(KXPasteboard *, uint32_t, KXBitmap *, KXPoint) { return 0; }
bool KXDisplay::RunsDragLoop() { return false; }
// Every display here offers the embedded JavaScript engine.
KXScriptEnvironment *KXDisplay::CreateScriptEnvironment(const char *language)
{
    return KXJavaScriptEnvironmentCreate(language);
}
// A font file's families join this process's fonts. Here no font reaches
// other processes, so a global load is one for this process too.
bool KXDisplay::LoadFont(const char *path, bool)
{
    return KXPathExists(path, true) && KXGfxFontFileAdd(path);
}
bool KXDisplay::UnloadFont(const char *path, bool) { return KXGfxFontFileRemove(path); }
void KXDisplay::NotifyControlFocused(KXStack *, uint32_t) {}
void KXDisplay::NotifyControlUnfocused(KXStack *, uint32_t) {}
void KXDisplay::NotifyTyping() {}
void KXDisplay::NotifyStackClosed(KXStack *) {}
void KXDisplay::TransferWindow(KXStack *, KXStack *) {}
void KXDisplay::DestroyStackWindow(KXStack *) {}
void KXDisplay::CreateStackWindow(KXStack *, bool) {}
bool KXDisplay::HasWindowSystem() { return false; }
void KXDisplay::SurfacePainted(KXStack *, int32_t, int32_t, int32_t, int32_t) {}
void KXDisplay::SetStackOpacity(KXStack *, uint8_t) {}

// ---- colours -------------------------------------------------------------------------

void KXDisplay::ResolveColorPixel(KXColor &color)
{
    color.pixel = KXColorPixel(color);
}

// The reverse of ResolveColorPixel: there the channels give the pixel, here the pixel gives the
// channels.
void KXDisplay::QueryColorComponents(KXColor &color)
{
    KXColorSetChannels(color, color.pixel);
}

// ---- the queue ----------------------------------------------------------------------------

void KXDisplay::FreeEntry(KXPendingMessage &entry)
{
    // Frees what an entry owns but leaves its slot in the array; closing the gap is left to
    // RemoveQueueEntry.
    KXParameter::DeleteChain(entry.parameters);
    entry.parameters = nullptr;
    KXNameRelease(entry.name);
    entry.name = nullptr;
}

// Takes over the parameter chain in every case, freeing it when the queue cannot grow, and answers
// the given id, or 0 on failure. Timers pass id 0, so for them the result does not tell success
// from failure.
uint32_t KXDisplay::InsertPendingMessage(KXObject *object, KXName *name, double due, uint32_t id,
                                         KXParameter *parameters)
{
    if (m_entry_count == m_entry_capacity) {
        // Growing by half keeps a long queue from being copied at every insertion.
        uint32_t capacity = m_entry_capacity;
        // The wanted capacities run 16, 24, 36, 54.
        uint32_t wanted = capacity < 16 ? 16 : capacity + capacity / 2;
        if (!KXMemoryResizeArray<KXPendingMessage>(wanted, &m_entries, &capacity)) {
            // Nothing can be queued: the message is dropped with its parameters.
            KXParameter::DeleteChain(parameters);
            return 0;
        }
        m_entry_capacity = capacity;
    }
    // After every entry due at the same time or earlier.
    uint32_t index = uint32_t(std::upper_bound(m_entries, m_entries + m_entry_count, due,
                                               [](double time, const KXPendingMessage &entry) {
                                                   // Strictly less, so equal times keep their order of
                                                   // arrival: with dues 1, 2, 2, 5 a new 2 goes to
                                                   // index 3.
                                                   return time < entry.due;
                                               }) -
                              m_entries);
    // Entries are shifted as raw bytes: their pointers change place, and no name is retained or
    // released.
    KXMemoryMove(&m_entries[index + 1], &m_entries[index], sizeof(KXPendingMessage) * (m_entry_count - index));
    // The queue holds its own reference to the name, which FreeEntry releases.
    m_entries[index] = KXPendingMessage{object, KXNameRetain(name), due, parameters, id};
    m_entry_count++;
    return id;
}

uint32_t KXDisplay::AddPendingMessage(KXObject *object, KXName *name, double due, KXParameter *parameters)
{
    // Each call takes the next id; the counter also moves on when the insertion fails.
    return InsertPendingMessage(object, name, due, ++m_last_id, parameters);
}

bool KXDisplay::AddMessageForSend(KXObject *object, KXName *name, double due, KXParameter *parameters)
{
    // The limit is tested only here; messages and timers queued in the other ways are not held to
    // it.
    if (m_entry_count >= kKXPendingMessagesMaximum)
        return false;
    uint32_t id = AddPendingMessage(object, name, due, parameters);
    if (id == 0)
        return false;
    // Room for the largest 32-bit id, ten digits, and the end mark.
    char text[16];
    std::snprintf(text, sizeof(text), "%u", id);
    KXStringRef value;
    value.SetCString(text);
    return KXresult != nullptr && KXresult->AssignText(value);
}

// Makes one parameter holding the text; null when either the parameter or its text cannot be made.
KXParameter *KXParameterWithText(const char *text)
{
    KXParameter *parameter = new (std::nothrow) KXParameter;
    KXStringRef value;
    value.SetCString(text);
    if (parameter != nullptr && !parameter->SetText(value)) {
        delete parameter;
        return nullptr;
    }
    return parameter;
}

// Queues a message due at once with up to two text parameters; the second counts only with a
// first. When a parameter cannot be made, the message is still queued without it.
uint32_t KXDisplay::AddMessageWithParams(KXObject *object, KXName *name, const char *first, const char *second)
{
    KXParameter *parameters = nullptr;
    if (first != nullptr) {
        parameters = KXParameterWithText(first);
        if (parameters != nullptr && second != nullptr)
            parameters->next = KXParameterWithText(second);
    }
    return InsertPendingMessage(object, name, KXTimeNow(), ++m_last_id, parameters);
}

void KXDisplay::AddTimer(KXObject *object, KXName *name, uint32_t delay_ms)
{
    // An object has at most one timer of a name, so setting it again replaces it. Script messages
    // of that name go too, as CancelMessage does not look at the id.
    CancelMessage(object, name);
    // Id 0 marks an engine timer, which HandlePendingMessages may deliver even without
    // dispatching. A delay of 1500 gives a due time 1.5 seconds from now.
    InsertPendingMessage(object, name, KXTimeNow() + delay_ms / 1000.0, 0, nullptr);
}

void KXDisplay::CancelMessage(KXObject *object, KXName *name)
{
    // From the back, so that removing an entry does not shift one not yet looked at. A null name
    // matches every message of the object.
    for (uint32_t i = m_entry_count; i-- > 0;) {
        KXPendingMessage &entry = m_entries[i];
        if (entry.target == object && (name == nullptr || KXNameIsEqualTo(entry.name, name, true)))
            RemoveQueueEntry(i, true);
    }
}

void KXDisplay::CancelMessageById(uint32_t id)
{
    for (uint32_t i = 0; i < m_entry_count; i++) {
        if (m_entries[i].id == id) {
            RemoveQueueEntry(i, true);
            return;
        }
    }
}

void KXDisplay::RemoveQueueEntry(uint32_t index, bool free_entry)
{
    assert(index < m_entry_count);
    // False is for a caller that has copied the entry and frees it itself, as
    // HandlePendingMessages does.
    if (free_entry)
        FreeEntry(m_entries[index]);
    m_entry_count--;
    // The count is already one less, so just the entries behind the gap move: removing index 1 of
    // 4 moves 2.
    KXMemoryMove(&m_entries[index], &m_entries[index + 1], sizeof(KXPendingMessage) * (m_entry_count - index));
}

// Gives the entry a later due time and slides it to its new place, answering the index there. It
// searches only toward the end, so the new time must not be earlier than the old one. With dues 1,
// 2, 3, 5, moving the first to 3 gives 2, 3, 3, 5 and answers 2, behind the entry already due at
// 3.
uint32_t KXDisplay::RequeuePendingMessage(uint32_t index, double due)
{
    KXPendingMessage entry = m_entries[index];
    entry.due = due;
    uint32_t to = index;
    while (to + 1 < m_entry_count && m_entries[to + 1].due <= due) {
        m_entries[to] = m_entries[to + 1];
        to++;
    }
    m_entries[to] = entry;
    return to;
}

// Delivers at most one due message, then steps the moves, checks the sockets and leaves in *next
// the time to wake. Without dispatch only entries with id 0 are delivered, idle excepted, and due
// script messages are passed over in their places. After a delivery *now is read afresh, since the
// handler may have taken long.
bool KXDisplay::HandlePendingMessages(double *now, double *next, bool dispatch)
{
    bool delivered = false;
    for (uint32_t i = 0; i < m_entry_count && m_entries[i].due <= *now;) {
        KXPendingMessage &entry = m_entries[i];
        if (!dispatch && entry.id != 0) {
            i++;
            continue;
        }
        if (!dispatch && KXNameIsEqualTo(entry.name, KXnameidle, true)) {
            // The index is not stepped: the slot now holds the entry that followed, or this same
            // one with its later time.
            RequeuePendingMessage(i, *now + KXidlerate / 1000.0);
            continue;
        }
        // The entry leaves the queue first, so its handler may queue or
        // cancel freely.
        KXPendingMessage taken = entry;
        // Not freed yet, because the copy still needs the name and the parameters until the
        // handler is done.
        RemoveQueueEntry(i, false);
        KXLockState locks;
        KXLockStateSave(locks);
        // The handler starts from reset locks, and whatever was interrupted gets its own lock
        // state back afterwards.
        KXLockStateReset(false);
        taken.target->HandleTimer(taken.name, taken.parameters);
        KXLockStateRestore(locks);
        FreeEntry(taken);
        *now = KXTimeNow();
        delivered = true;
        // One message per call, so that Wait can look at its deadline and at quitting between two
        // of them.
        break;
    }
    if (m_moves != nullptr)
        StepMoves(*now, next);
    // The sockets' time-outs run here, and their next deadline counts.
    if (KXsocketcount != 0) {
        // A deadline that is not after now sets no wake time.
        double deadline = KXSocketsCheckTimeouts(*now);
        if (deadline > *now && deadline < *next)
            *next = deadline;
    }
    // The wait wakes
    // for the first entry it may deliver: any entry when dispatching, else
    // the first engine timer, even behind a script message that must wait.
    for (uint32_t i = 0; i < m_entry_count; i++) {
        if (dispatch || m_entries[i].id == 0) {
            if (m_entries[i].due < *next)
                *next = m_entries[i].due;
            break;
        }
    }
    return delivered;
}

// Appends the long id of an object.
static void KXAppendLongId(KXWorkValue &value, KXObject *object)
{
    KXWorkValue id;
    // An object that gives no long id adds nothing.
    if (object->GetProp(0, KXpropertylongid, id, false) != 0)
        value.AppendString(id.GetText());
}

// Lists one message a line, as id, due time, name and the target's long id with commas between.
// Engine timers, which have id 0, are left out.
void KXDisplay::ListPendingMessages(KXWorkValue &value)
{
    value.Clear();
    bool first = true;
    for (uint32_t i = 0; i < m_entry_count; i++) {
        const KXPendingMessage &entry = m_entries[i];
        if (entry.id == 0)
            continue;
        if (!first)
            value.AppendNewLine();
        first = false;
        value.AppendUnsigned(entry.id);
        value.ConcatReal(entry.due, KXdelimitercomma, false);
        value.ConcatName(entry.name, KXdelimitercomma, false);
        value.AppendChar(',');
        KXAppendLongId(value, entry.target);
    }
}

// ---- moving objects -----------------------------------------------------------------------

// Top-left that puts the object's centre on the point (16-bit arithmetic).
static void KXMoveTopLeft(KXObject *object, KXPoint point, int16_t *x, int16_t *y)
{
    // Half of an odd size is rounded down: centre x 100 and width 51 give 100 - 25 = 75.
    const KXRectangle *rect = object->GetRect();
    *x = int16_t(point.x - rect->width / 2);
    *y = int16_t(point.y - rect->height / 2);
}

void KXDisplay::PlaceObject(KXObject *object, int16_t x, int16_t y)
{
    // Worked on as a copy, so the object changes only in SetRect, within the change that redraws
    // it.
    KXRectangle rect = *object->GetRect();
    rect.x = x;
    rect.y = y;
    // The object is drawn again where it was and where it is.
    KXObjectChange change(object);
    object->SetRect(rect);
}

// Length of a path segment.
static double KXSegmentLength(double dx, double dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

// Starts a move along a path of at least two points, of which a copy is kept. A duration of 0 on
// entry means the current move speed, and the time this comes to is written back: 400 pixels at
// 200 a second give 2 seconds. One speed holds for the whole path, so each segment takes time in
// proportion to its length. False when memory runs out.
bool KXDisplay::AddMove(KXObject *object, const KXPoint *points, uint16_t count, double *duration,
                        bool without_messages)
{
    assert(count >= 2);
    // An object has one move at most. The old one is dropped where it stands, without a message,
    // even if the new one then cannot be made.
    StopMove(object, false);
    KXMoveRecord *record = new (std::nothrow) KXMoveRecord;
    if (record == nullptr)
        return false;
    record->points = new (std::nothrow) KXPoint[count];
    if (record->points == nullptr) {
        delete record;
        return false;
    }
    KXMemoryCopy(record->points, points, sizeof(KXPoint) * count);
    record->object = object;
    // Index of the last point; the segments are numbered from 0 to last - 1.
    record->last = uint16_t(count - 1);
    record->dx = double(points[1].x) - points[0].x;
    record->dy = double(points[1].y) - points[0].y;
    KXMoveTopLeft(object, points[1], &record->target_x, &record->target_y);
    record->without_messages = without_messages ? 1 : 0;

    double length = 0.0;
    for (uint16_t i = 1; i < count; i++)
        length += KXSegmentLength(double(points[i].x) - points[i - 1].x, double(points[i].y) - points[i - 1].y);
    if (*duration != 0.0) {
        record->speed = length / *duration;
    } else {
        record->speed = KXmovespeed != 0 ? KXmovespeed : 1;
        *duration = length / record->speed;
    }
    // Time for the first segment alone; StepMoves works out the later ones. A path of no length
    // has speed 0 when a duration was given, and gets 0 here instead of a division by it.
    record->duration = record->speed > 0.0 ? KXSegmentLength(record->dx, record->dy) / record->speed : 0.0;

    int16_t x, y;
    KXMoveTopLeft(object, points[0], &x, &y);
    // The object jumps to the start of the path at once, even while moves are locked.
    if (object->GetRect()->x != x || object->GetRect()->y != y)
        PlaceObject(object, x, y);
    // During a lock the move takes the lock's own start, so that SetLockMoves, which adds the
    // whole locked time, brings it to the moment of unlocking.
    record->start = m_lock_moves ? m_lock_start : KXTimeNow();
    record->AppendTo(&m_moves);
    return true;
}

// Puts each moving object where it belongs at the given time and asks for the next step one sync
// interval later. Positions come from the elapsed time and not from the last step, so late steps
// do not slow a move down. Under a lock nothing happens and *next is left alone.
void KXDisplay::StepMoves(double now, double *next)
{
    if (m_lock_moves)
        return;
    *next = now + KXsyncrate / 1000.0;
    bool moved = false;
    // Objects whose move ended are told only after the whole ring was
    // stepped: their handlers may start or stop other moves.
    std::vector<KXObject *> stopped;
    KXMoveRecord *record = m_moves;
    while (record != nullptr) {
        // Read first, as the record may be deleted below; coming to the ring's head again ends the
        // round.
        KXMoveRecord *following = static_cast<KXMoveRecord *>(record->Next());
        if (following == m_moves)
            following = nullptr;
        KXObject *object = record->object;
        const KXRectangle *rect = object->GetRect();
        // Standing on the target also ends a segment before its time. The overshoot below is then
        // negative, and the time left is added to the next segment.
        bool finished = record->start + record->duration <= now ||
                        (rect->x == record->target_x && rect->y == record->target_y);
        int16_t x, y;
        double overshoot = 0.0;
        if (finished) {
            x = record->target_x;
            y = record->target_y;
            overshoot = now - (record->start + record->duration);
        } else {
            const KXPoint &from = record->points[record->segment];
            double elapsed = now - record->start;
            // The distance covered is cut to whole pixels, then the object is centred on it: from
            // x 40 with dx 100, 0.5 of 2 seconds gone and width 20 give 25 + 40 - 10 = 55.
            x = int16_t(int32_t(elapsed * record->dx / record->duration) + from.x - rect->width / 2);
            y = int16_t(int32_t(elapsed * record->dy / record->duration) + from.y - rect->height / 2);
        }
        // A slow move can stay on the same whole pixel between two steps, and then costs no
        // redraw.
        if (x != rect->x || y != rect->y) {
            PlaceObject(object, x, y);
            moved = true;
        }
        if (finished && record->segment < record->last - 1) {
            // Passes over segments that the lateness has wholly used up. Being 0.3 seconds late
            // for a 1 second segment leaves -0.7, so it gets 0.7 seconds from now; the object
            // covers the full segment in that shorter time and the path keeps its total duration.
            do {
                record->segment++;
                const KXPoint &a = record->points[record->segment];
                const KXPoint &b = record->points[record->segment + 1];
                record->dx = double(b.x) - a.x;
                record->dy = double(b.y) - a.y;
                record->duration = KXSegmentLength(record->dx, record->dy) / record->speed;
                overshoot -= record->duration;
            } while (overshoot > 0.0 && record->segment < record->last - 1);
            // After arriving 0.2 seconds early, a 1 second segment gets 1.2. If even the last
            // segment is used up the result is not above 0, and the next step finishes the move.
            record->duration = -overshoot;
            record->start = now;
            KXMoveTopLeft(object, record->points[record->segment + 1], &record->target_x, &record->target_y);
        } else if (finished) {
            record->RemoveFrom(&m_moves);
            if (record->without_messages == 0)
                stopped.push_back(object);
            delete record;
        }
        record = following;
    }
    // Pending redraws run before the messages go out, so that handlers start with the objects
    // shown at their new places.
    if (moved && (KXpendingwork & kKXPendingRedraw) != 0)
        KXDeferredWorkRun(kKXPendingRedraw);
    for (KXObject *object : stopped)
        NotifyMoveStopped(object, now);
}

void KXDisplay::NotifyMoveStopped(KXObject *object, double now)
{
    // With messages locked, the message goes into the queue, due at once, instead of straight to
    // the object.
    if (KXlockmessages != 0)
        AddPendingMessage(object, KXnamemovestopped, now, nullptr);
    else
        object->HandleTimer(KXnamemovestopped, nullptr);
}

// Takes the object's record out of the ring and hands it to the caller, who deletes it; null when
// the object is not moving. The ring is circular, so the search ends on coming back to its head.
KXMoveRecord *KXDisplay::TakeMove(KXObject *object)
{
    KXMoveRecord *record = m_moves;
    if (record == nullptr)
        return nullptr;
    do {
        if (record->object == object) {
            record->RemoveFrom(&m_moves);
            return record;
        }
        record = static_cast<KXMoveRecord *>(record->Next());
    } while (record != m_moves);
    return nullptr;
}

void KXDisplay::PlaceAtPathEnd(KXMoveRecord *record)
{
    int16_t x, y;
    KXMoveTopLeft(record->object, record->points[record->last], &x, &y);
    const KXRectangle *rect = record->object->GetRect();
    if (rect->x != x || rect->y != y)
        PlaceObject(record->object, x, y);
}

// Ends a move without a message, either where the object stands or, with finish, at the end of the
// path.
void KXDisplay::StopMove(KXObject *object, bool finish)
{
    KXMoveRecord *record = TakeMove(object);
    if (record == nullptr)
        return;
    if (finish)
        PlaceAtPathEnd(record);
    delete record;
}

// Finishes a move at once at the end of its path, and tells the object unless the move was started
// without messages. False when the object was not moving.
bool KXDisplay::EndMove(KXObject *object)
{
    KXMoveRecord *record = TakeMove(object);
    if (record == nullptr)
        return false;
    PlaceAtPathEnd(record);
    // Kept because the record goes before the message is sent: the handler may start a new move of
    // the same object.
    bool notify = record->without_messages == 0;
    delete record;
    if (notify)
        NotifyMoveStopped(object, KXTimeNow());
    return true;
}

void KXDisplay::ListMovingObjects(KXWorkValue &value)
{
    value.Clear();
    KXMoveRecord *record = m_moves;
    if (record == nullptr)
        return;
    do {
        if (record != m_moves)
            value.AppendNewLine();
        KXAppendLongId(value, record->object);
        record = static_cast<KXMoveRecord *>(record->Next());
    } while (record != m_moves);
}

void KXDisplay::SetLockMoves(bool lock)
{
    // Locks are not counted: a second lock changes nothing, so the time of the first one is kept,
    // and a single unlock ends it.
    if (lock == m_lock_moves)
        return;
    m_lock_moves = lock;
    double now = KXTimeNow();
    if (lock) {
        m_lock_start = now;
        return;
    }
    KXMoveRecord *record = m_moves;
    if (record == nullptr)
        return;
    do {
        // Shifting the start by the locked time lets each move go on from where it stood. A move
        // added during a lock lasting from 10 to 15 has start 10, and so begins at 15.
        record->start += now - m_lock_start;
        record = static_cast<KXMoveRecord *>(record->Next());
    } while (record != m_moves);
}

// ---- waiting ------------------------------------------------------------------------------

bool KXDisplay::AddWaitCallback(void (*function)(void *), void *user, KXWaitCallback **node)
{
    // New callbacks go in front, so the latest added runs first. The list owns the node, which the
    // caller keeps only to pass to RemoveWaitCallback.
    KXWaitCallback *callback = new (std::nothrow) KXWaitCallback{function, user, m_wait_callbacks};
    if (callback == nullptr)
        return false;
    m_wait_callbacks = callback;
    *node = callback;
    return true;
}

void KXDisplay::RemoveWaitCallback(KXWaitCallback *node)
{
    // Walks the links themselves, so removing the head needs no case of its own. A node that is
    // not in the list is left alone.
    for (KXWaitCallback **link = &m_wait_callbacks; *link != nullptr; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            delete node;
            return;
        }
    }
}

void KXDisplay::RunWaitCallbacks()
{
    for (KXWaitCallback *callback = m_wait_callbacks; callback != nullptr;) {
        // Read before the call, so that a callback may remove its own node.
        KXWaitCallback *next = callback->next;
        callback->function(callback->user);
        callback = next;
    }
}

// Sleeps up to `seconds` or until the main thread is woken; true when it
// was woken or a socket had news. Open sockets join the sleep. With the
// clock moved by hand, sockets are only looked at and the clock is
// advanced instead.
static bool KXDisplaySleep(double seconds)
{
    // Nothing sleeps on a manual clock: unless a socket had news, the clock jumps by the whole
    // time asked, and Wait then finds its message or deadline due.
    if (double *manual = KXClockGetManual()) {
        bool happened = KXsocketcount != 0 && KXSocketsWaitAndPoll(0.0);
        if (!happened)
            *manual += seconds;
        return happened;
    }
    if (KXsocketcount != 0)
        return KXSocketsWaitAndPoll(seconds);
    struct pollfd wake = {KXNotifyWakeDescriptor(), POLLIN, 0};
    // Rounded up: 0.0004 seconds become 1 ms, where 0 would make Wait spin until the time came.
    double ms = std::ceil(seconds * 1000.0);
    int timeout = ms > 2147483647.0 ? 2147483647 : int(ms);
    // With no wake descriptor poll watches nothing and only sleeps. A time-out and an error both
    // count as nothing having happened.
    return poll(&wake, wake.fd >= 0 ? 1 : 0, timeout) > 0;
}

// Keeps the engine running for up to the given seconds; a negative time counts as 0, which still
// makes one pass. Without dispatch script messages stay queued while engine timers run, and with
// any_event the wait ends at the first thing that happens. True means the program is quitting.
bool KXDisplay::Wait(double seconds, bool dispatch, bool any_event)
{
    KXwaitdepth++;
    // Undone after the loop together with the depth, so the loop must be left by break and not by
    // return.
    KXDeletionPoolPush(dispatch);
    double now = KXTimeNow();
    double deadline = now + (seconds > 0.0 ? seconds : 0.0);
    for (;;) {
        RunWaitCallbacks();
        double next = deadline;
        bool handled = HandlePendingMessages(&now, &next, dispatch);
        bool notified = KXNotifyDispatch(dispatch);
        if ((notified || handled) && any_event)
            break;
        if (KXquitting != 0)
            break;
        bool event = false;
        if (now < next) {
            // After a delivery this only looks without sleeping, because another message may be
            // due already.
            event = KXDisplaySleep(handled ? 0.0 : next - now);
            now = KXTimeNow();
        }
        if (now >= deadline || (any_event && (event || handled)))
            break;
    }
    KXDeletionPoolPop(dispatch);
    KXwaitdepth--;
    return KXquitting != 0;
}

void KXDisplay::InterruptWait()
{
    // Ends the current sleep; Wait itself goes on unless any_event, its deadline or quitting ends
    // it.
    KXNotifyWakeMain();
}

void KXDisplay::DeliverSignals()
{
}
