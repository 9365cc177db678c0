#include "platform/windows/win_gtkmodule.h"

#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

// The module's handle: beside the program first, then where the build
// left it.
void *KXGtkModuleOpen()
{
    std::string beside = KXGtkProgramFolder();
    if (!beside.empty()) {
        void *handle = dlopen((beside + kKXGtkModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            return handle;
    }
#ifdef KX_GTK_MODULE_PATH
    return dlopen(KX_GTK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
#else
    return nullptr;
#endif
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
