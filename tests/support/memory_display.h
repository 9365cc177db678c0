// The engine's display replaced by a window display over an in-memory
// window system, which records what the engine asks of its windows
// (cursors, titles, looks) for the test to read.
#ifndef KX_TESTS_SUPPORT_MEMORY_DISPLAY_H
#define KX_TESTS_SUPPORT_MEMORY_DISPLAY_H

#include "platform/shim/shim_memwindows.h"
#include "platform/windows/win_windowdisplay.h"

#include <gtest/gtest.h>

namespace kxtest {

// Makes a 1024 by 768 in-memory window system and an open window display
// over it, which becomes the engine's display in place of the one it had.
inline void InstallMemoryDisplay(KXShimWindowSystem **system, KXShimMemoryWindows **memory,
                                 KXWindowDisplay **display)
{
    *system = KXShimMemoryWindowsCreate(1024, 768);
    *memory = KXShimMemoryWindowsOf(*system);
    delete KXdisplay;
    *display = new KXWindowDisplay(*system);
    KXdisplay = *display;
    ASSERT_TRUE((*display)->Open());
}

}  // namespace kxtest

#endif
