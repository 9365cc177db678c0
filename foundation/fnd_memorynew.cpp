// The engine's own non-throwing new, in a file of its own: a program
// must hold this definition itself to replace the standard library's (or a
// sanitizer runtime's), so where the engine is a shared library the build
// links this file into every program instead.

#include "foundation/fnd_memory.h"

#include "foundation/fnd_memoryfailure.h"

#include <cstddef>
#include <new>

#if defined(KX_SANITIZE)
#include <dlfcn.h>
#endif

// ---- the engine's own non-throwing new -------------------------------------
//
// `new (std::nothrow)` is the plain family's allocation: the engine defines
// it so that an injected failure reaches every such call. Otherwise it
// behaves as the standard library's: the throwing new's block (released by
// delete), or null when that fails. Under the address sanitizer the block
// comes from the sanitizer's own non-throwing new, the definition after
// this program's, which answers null instead of stopping the process. (A
// sanitizer runtime linked into the program, as clang links it, brings a
// definition of its own: the engine then keeps that one.)
#if !(defined(KX_SANITIZE) && defined(__clang__))

namespace {

#if defined(KX_SANITIZE)
using KXNothrowNew = void *(*)(size_t, const std::nothrow_t &);

// The definition that the program's own replaces.
KXNothrowNew KXNextNothrowNew(const char *symbol)
{
    KXNothrowNew next = reinterpret_cast<KXNothrowNew>(dlsym(RTLD_NEXT, symbol));
    if (next == nullptr)
        KXMemoryExhausted();
    return next;
}
#endif

}  // namespace

void *operator new(size_t size, const std::nothrow_t &) noexcept
{
#if defined(KX_SANITIZE)
    static const KXNothrowNew next = KXNextNothrowNew("_ZnwmRKSt9nothrow_t");
    return KXMemoryFailsNow() ? nullptr : next(size, std::nothrow);
#else
    void *block = nullptr;
    KXMemoryTry([&] { block = ::operator new(size); });
    return block;
#endif
}

void *operator new[](size_t size, const std::nothrow_t &) noexcept
{
#if defined(KX_SANITIZE)
    static const KXNothrowNew next = KXNextNothrowNew("_ZnamRKSt9nothrow_t");
    return KXMemoryFailsNow() ? nullptr : next(size, std::nothrow);
#else
    void *block = nullptr;
    KXMemoryTry([&] { block = ::operator new[](size); });
    return block;
#endif
}

#endif
