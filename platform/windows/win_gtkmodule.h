// The desktop toolkit module (libkxgtk.so, platform/gtk/): loaded the
// first time a native dialog or the desktop theme is wanted, never at
// start-up, and only when the engine runs on a display. Missing module,
// missing entry point, another version or a display the toolkit cannot
// reach all answer "missing"; the callers then go on without it. The
// engine's other modules are found the same way.
#ifndef KX_PLATFORM_WINDOWS_GTKMODULE_H
#define KX_PLATFORM_WINDOWS_GTKMODULE_H

#include "platform/gtk/gtk_interface.h"

// The shared library of one of the engine's own modules, by its file name:
// beside the running program first, then where the build left it (the
// path given, or none); null when neither has it.
void *KXModuleLibraryOpen(const char *file_name, const char *built_path);
// Whether either place has the module's file.
bool KXModuleLibraryPresent(const char *file_name, const char *built_path);

// The module's table, connected to the engine's display; null when the
// module is missing or the engine has no display. The first call loads;
// later calls answer what the first found.
const KXGtkInterface *KXGtkModuleGet();
// Whether the module can be had, without loading it: once it was tried,
// whether it loaded; before, whether the engine runs on a display and the
// module's file is there.
bool KXGtkModuleAvailable();

#endif
