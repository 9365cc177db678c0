// The in-memory window system: windows are records with pixels of their
// own, the screen is a size and a list of monitors, and input is what a
// test injects. Injected input becomes the same messages a real window
// system would deliver, in order.
#ifndef KX_PLATFORM_SHIM_MEMWINDOWS_H
#define KX_PLATFORM_SHIM_MEMWINDOWS_H

#include "platform/shim/shim_window.h"

class KXShimMemoryWindows;

// The in-memory window system behind a window system made by
// KXShimMemoryWindowsCreate; null for any other.
KXShimMemoryWindows *KXShimMemoryWindowsOf(KXShimWindowSystem *system);

// Injecting input; each event carries the time last set.
void KXShimMemoryInjectKey(KXShimMemoryWindows *system, uint32_t virtual_key, bool down, uint32_t character);
void KXShimMemoryInjectButton(KXShimMemoryWindows *system, int32_t button, bool down, int32_t x, int32_t y);
void KXShimMemoryInjectMove(KXShimMemoryWindows *system, int32_t x, int32_t y);
void KXShimMemoryInjectWheel(KXShimMemoryWindows *system, int32_t x, int32_t y, int32_t notches, bool horizontal);
// Another program's window takes the keyboard focus from ours.
void KXShimMemoryInjectForeignFocus(KXShimMemoryWindows *system);
void KXShimMemoryInjectClose(KXShimMemoryWindows *system, uintptr_t window);
// Another program destroys one of the windows: it goes at once, and the
// application hears of it.
void KXShimMemoryInjectDestroy(KXShimMemoryWindows *system, uintptr_t window);
// Moves or sizes a window as a window manager would, with its messages.
void KXShimMemoryInjectReshape(KXShimMemoryWindows *system, uintptr_t window, const KXShimRect &rect);
// The time the next injected event carries.
void KXShimMemorySetTime(KXShimMemoryWindows *system, uint32_t milliseconds);
// Sets the monitors (the first is the primary one); at most 16.
void KXShimMemorySetMonitors(KXShimMemoryWindows *system, const KXShimMonitor *monitors, uint32_t count);
// The shown window frontmost at the screen point, 0 for none.
uintptr_t KXShimMemoryWindowAt(KXShimMemoryWindows *system, int32_t x, int32_t y);
// The cursor a window shows (its resource number); 0 for no such window.
uint32_t KXShimMemoryGetCursor(KXShimMemoryWindows *system, uintptr_t window);
// A cursor made from pixels: its size, hot spot and pixels (valid until
// it is freed); false when no such cursor lives.
bool KXShimMemoryGetCursorImage(KXShimMemoryWindows *system, uint32_t cursor, int32_t *width, int32_t *height,
                                int32_t *hot_x, int32_t *hot_y, const uint32_t **pixels);
// How many cursors made from pixels live.
uint32_t KXShimMemoryCursorImageCount(KXShimMemoryWindows *system);
// The title a window has; null for no such window.
const char *KXShimMemoryGetTitle(KXShimMemoryWindows *system, uintptr_t window);
// The style a window was made or last set with and its size limits (min
// width, min height, max width, max height); false for no such window.
bool KXShimMemoryGetLooks(KXShimMemoryWindows *system, uintptr_t window, KXShimWindowStyle *style, KXShimRect *limits);

#endif
