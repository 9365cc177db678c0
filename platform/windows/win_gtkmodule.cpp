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
std::string KXGtkProgramFolder()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    path[length] = '\0';
    char *slash = strrchr(path, '/');
    if (slash == nullptr)
        return std::string();
    return std::string(path, size_t(slash - path) + 1);
}

// Where the module may be: beside the program first, then where the build
// left it.
std::vector<std::string> KXGtkModulePlaces()
{
    std::vector<std::string> places;
    std::string beside = KXGtkProgramFolder();
    if (!beside.empty())
        places.push_back(beside + kKXGtkModuleName);
#ifdef KX_GTK_MODULE_PATH
    places.push_back(KX_GTK_MODULE_PATH);
#endif
    return places;
}

// The module's handle from the first place that has it.
void *KXGtkModuleOpen()
{
    for (const std::string &place : KXGtkModulePlaces()) {
        void *handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            return handle;
    }
    return nullptr;
}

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
    s_tried = true;
    if (KXdisplay == nullptr || !KXdisplay->HasWindowSystem())
        return nullptr;
    void *handle = KXGtkModuleOpen();
    if (handle == nullptr)
        return nullptr;
    // The module stays loaded to the end: the toolkit cannot be unloaded.
    auto get = reinterpret_cast<KXGtkInterfaceGet>(dlsym(handle, KXGTK_INTERFACE_SYMBOL));
    const KXGtkInterface *table = get != nullptr ? get() : nullptr;
    if (table == nullptr || table->version != KXGTK_INTERFACE_VERSION || table->open == nullptr ||
        table->open(KXGtkDisplayName()) != 1)
        return nullptr;
    s_interface = table;
    return s_interface;
}

bool KXGtkModuleAvailable()
{
    if (s_tried)
        return s_interface != nullptr;
    if (KXdisplay == nullptr || !KXdisplay->HasWindowSystem())
        return false;
    for (const std::string &place : KXGtkModulePlaces())
        if (access(place.c_str(), R_OK) == 0)
            return true;
    return false;
}
