#include "platform/shim/shim_lazylibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// One library's table, laid out by the stubs' assembly
// (shim_lazylibrary.cmake writes it): keep the two in step.
struct KXLazyLibrary {
    const char *soname;
    const char *group;
    const char *names;        // the function names, each ended by a NUL
    const uint32_t *offsets;  // of each name within names
    void **slots;             // each function's address once found
    uint64_t count;
    void *handle;             // the loaded library; read and set atomically
};

// The tables of the stubs linked into this program: the stubs' objects
// list theirs in this section. Weak: a program that links no stub has
// neither end.
extern KXLazyLibrary *const __start_kxlazy_tables[] __attribute__((weak));
extern KXLazyLibrary *const __stop_kxlazy_tables[] __attribute__((weak));

namespace {

// The library's handle, loaded on first use; null when it cannot be.
// Two threads may both load it: the loader counts the second, and either
// handle stands for the same library.
void *KXLazyHandle(KXLazyLibrary *library)
{
    void *handle = __atomic_load_n(&library->handle, __ATOMIC_ACQUIRE);
    if (handle != nullptr)
        return handle;
    handle = dlopen(library->soname, RTLD_LAZY | RTLD_LOCAL);
    if (handle != nullptr)
        __atomic_store_n(&library->handle, handle, __ATOMIC_RELEASE);
    return handle;
}

// A stub was reached whose library or function is missing: nothing can go
// on from there. The function's name is null when the library is missing.
[[noreturn]] void KXLazyFail(const KXLazyLibrary *library, const char *function)
{
    const char *error = dlerror();
    if (function == nullptr)
        fprintf(stderr, "%s cannot be loaded: %s\n", library->soname, error != nullptr ? error : "not found");
    else
        fprintf(stderr, "%s is missing from %s\n", function, library->soname);
    abort();
}

}  // namespace

// Called by a stub's first call with its library's table and the index of
// its function: finds the function, keeps it in the stub's slot (later
// calls jump there directly) and answers it, for the stub to enter.
extern "C" void *KXLazySymbolResolve(KXLazyLibrary *library, uint32_t index)
{
    assert(index < library->count);
    void *handle = KXLazyHandle(library);
    if (handle == nullptr)
        KXLazyFail(library, nullptr);
    const char *name = library->names + library->offsets[index];
    void *address = dlsym(handle, name);
    if (address == nullptr)
        KXLazyFail(library, name);
    __atomic_store_n(&library->slots[index], address, __ATOMIC_RELEASE);
    return address;
}

bool KXLazyLibrariesLoad(const char *group)
{
    if (__start_kxlazy_tables == nullptr || __stop_kxlazy_tables == nullptr)
        return true;
    for (KXLazyLibrary *const *table = __start_kxlazy_tables; table < __stop_kxlazy_tables; table++)
        if (std::strcmp((*table)->group, group) == 0 && KXLazyHandle(*table) == nullptr)
            return false;
    return true;
}

bool KXLazyLibraryIsMapped(const char *soname)
{
    void *handle = dlopen(soname, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}
