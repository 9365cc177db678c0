/*
 * Finds shared libraries on disk, loads them, and keeps the toolkit module's function table for
 * the life of the process. Loading and the mere presence check walk the same ordered list of
 * candidate paths, so they look in the same places. Two statics hold the outcome of the single
 * load attempt, and both toolkit queries answer from them once it has been made.
 */
#include "platform/windows/win_gtkmodule.h"

#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool s_tried = false;
const KXGtkInterface *s_interface = nullptr;

const char kKXGtkModuleName[] = "libkxgtk.so";

// The folder of the running program, with its final "/"; empty when
// /proc cannot tell.
std::string KXProgramFolder()
{
    char path[4096];
    // readlink writes no terminator, so one byte is held back for the one added below.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    path[length] = '\0';
    char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return std::string();
    // The + 1 keeps the slash: "/opt/kx/engine" has it at index 7, giving the 8 characters
    // "/opt/kx/".
    return std::string(path, size_t(slash - path) + 1);
}

// Where a module may be: beside the program first, then where the build
// left it.
std::vector<std::string> KXModulePlaces(const char *file_name, const char *built_path)
{
    std::vector<std::string> places;
    std::string beside = KXProgramFolder();
    // Without a folder the bare file name must not be listed, as dlopen would search the system's
    // library directories for it.
    if (!beside.empty())
        places.push_back(beside + file_name);
    if (built_path != nullptr && built_path[0] != '\0')
        places.push_back(built_path);
    return places;
}

#ifdef KX_GTK_MODULE_PATH
const char *const kKXGtkModuleBuiltPath = KX_GTK_MODULE_PATH;
#else
const char *const kKXGtkModuleBuiltPath = nullptr;
#endif

// The display's name as the X layer took it: the -display option's, else
// $DISPLAY's.
const char *KXGtkDisplayName()
{
    if (KXdisplayname != nullptr && KXdisplayname[0] != '\0')
        return KXdisplayname;
    const char *environment = getenv("DISPLAY");
    return environment != nullptr ? environment : "";
}

}  // namespace

const KXGtkInterface *KXGtkModuleGet()
{
    if (s_tried)
        return s_interface;
    // Set before the checks, so a failure is final too: a first call made before KXdisplay exists
    // leaves the answer null for good.
    s_tried = true;
    if (KXdisplay == nullptr || !KXdisplay->HasWindowSystem())
        return nullptr;
    void *handle = KXModuleLibraryOpen(kKXGtkModuleName, kKXGtkModuleBuiltPath);
    if (handle == nullptr)
        return nullptr;
    // The module stays loaded to the end: the toolkit cannot be unloaded.
    auto get = reinterpret_cast<KXGtkInterfaceGet>(dlsym(handle, KXGTK_INTERFACE_SYMBOL));
    const KXGtkInterface *table = get != nullptr ? get() : nullptr;
    // The version is compared before any other member is read, since another version may lay the
    // table out differently; open runs last because it connects.
    if (table == nullptr || table->version != KXGTK_INTERFACE_VERSION || table->open == nullptr ||
        table->open(KXGtkDisplayName()) != 1)
        return nullptr;
    s_interface = table;
    return s_interface;
}

// A true answer can turn false after KXGtkModuleGet, because a readable file may still fail to
// load or connect.
bool KXGtkModuleAvailable()
{
    if (s_tried)
        return s_interface != nullptr;
    if (KXdisplay == nullptr || !KXdisplay->HasWindowSystem())
        return false;
    return KXModuleLibraryPresent(kKXGtkModuleName, kKXGtkModuleBuiltPath);
}

void *KXModuleLibraryOpen(const char *file_name, const char *built_path)
{
    for (const std::string &place : KXModulePlaces(file_name, built_path)) {
        // RTLD_NOW makes unresolved symbols fail here, where the next place can still be tried,
        // instead of at a later call.
        void *handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            return handle;
    }
    return nullptr;
}

bool KXModuleLibraryPresent(const char *file_name, const char *built_path)
{
    for (const std::string &place : KXModulePlaces(file_name, built_path))
        if (access(place.c_str(), R_OK) == 0)
            return true;
    return false;
}
