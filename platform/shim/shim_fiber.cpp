#include "platform/shim/shim_fiber.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(KX_SANITIZE) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define KX_FIBER_ASAN 1
#endif

struct KXFiber {
    ucontext_t context;
    char *mapping = nullptr;       // guard page + stack, null for a thread
    size_t mapping_size = 0;
    size_t stack_size = 0;
    KXFiberProc proc = nullptr;
    void *parameter = nullptr;
    // The stack as the address sanitizer must know it when we switch to it.
    const void *stack_bottom = nullptr;
    size_t stack_extent = 0;
};

static thread_local KXFiber *t_current = nullptr;
static size_t s_reserve_limit = 0;

void KXFiberSetReserveLimit(size_t bytes)
{
    s_reserve_limit = bytes;
}

KXFiber *KXFiberCurrent()
{
    return t_current;
}

size_t KXFiberStackSize(const KXFiber *fiber)
{
    return fiber->stack_size;
}

// The lowest address of the thread's own stack, learnt once per thread;
// null when the system cannot tell it.
static const char *KXThreadStackLow()
{
    static thread_local const char *t_low = nullptr;
    static thread_local bool t_known = false;
    if (t_known)
        return t_low;
    t_known = true;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return nullptr;
    void *address = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attributes, &address, &size) == 0)
        t_low = static_cast<const char *>(address);
    pthread_attr_destroy(&attributes);
    return t_low;
}

size_t KXFiberStackRoom()
{
    // The frame's own address: a local may live on the sanitizer's
    // separate stack of frames.
    const char *here = static_cast<const char *>(__builtin_frame_address(0));
    const KXFiber *fiber = t_current;
    const char *low = fiber != nullptr && fiber->mapping != nullptr ? static_cast<const char *>(fiber->stack_bottom)
                                                                    : KXThreadStackLow();
    if (low == nullptr)
        return 0;
    return here > low ? size_t(here - low) : 0;
}

KXFiber *KXFiberConvertThread()
{
    assert(t_current == nullptr);
    KXFiber *fiber = new (std::nothrow) KXFiber;
    if (fiber == nullptr)
        return nullptr;
    t_current = fiber;
    return fiber;
}

void KXFiberConvertBack(KXFiber *fiber)
{
    assert(t_current == fiber && fiber->mapping == nullptr);
    t_current = nullptr;
    delete fiber;
}

// The fiber that switched last; the one landing learns its stack from it.
static thread_local KXFiber *t_switch_origin = nullptr;

// Tells the sanitizer the switch has landed; a converted thread's stack is
// learnt the first time the thread switches away.
static void KXFiberFinishSwitch(void *fake_stack)
{
#ifdef KX_FIBER_ASAN
    const void *bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(fake_stack, &bottom, &size);
    KXFiber *origin = t_switch_origin;
    if (origin != nullptr && origin->mapping == nullptr && origin->stack_bottom == nullptr) {
        origin->stack_bottom = bottom;
        origin->stack_extent = size;
    }
#else
    (void)fake_stack;
#endif
}

// Entry of every created fiber. makecontext passes int arguments only; the
// fiber finds itself as the current one, which the switch has just set.
static void KXFiberTrampoline()
{
    KXFiber *self = t_current;
    KXFiberFinishSwitch(nullptr);
    self->proc(self->parameter);
    std::fputs("KXFiber: ERROR fiber procedure returned\n", stderr);
    std::abort();
}

// Prepares the fiber's context to start in the trampoline on its stack.
// Kept apart from KXFiberCreate, whose locals getcontext must not see.
static bool KXFiberContextMake(KXFiber *fiber)
{
    if (getcontext(&fiber->context) != 0)
        return false;
    fiber->context.uc_stack.ss_sp = const_cast<void *>(fiber->stack_bottom);
    fiber->context.uc_stack.ss_size = fiber->stack_extent;
    fiber->context.uc_link = nullptr;
    makecontext(&fiber->context, KXFiberTrampoline, 0);
    return true;
}

KXFiber *KXFiberCreate(size_t commit, size_t reserve, KXFiberProc proc, void *parameter)
{
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t stack_size = (reserve + page - 1) / page * page;
    if (stack_size == 0 || (s_reserve_limit != 0 && stack_size > s_reserve_limit))
        return nullptr;
    size_t mapping_size = stack_size + page;
    void *mapping = mmap(nullptr, mapping_size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    // The lowest page guards against running past the reserve.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, mapping_size);
        return nullptr;
    }
    KXFiber *fiber = new (std::nothrow) KXFiber;
    if (fiber == nullptr) {
        munmap(mapping, mapping_size);
        return nullptr;
    }
    fiber->mapping = static_cast<char *>(mapping);
    fiber->mapping_size = mapping_size;
    fiber->stack_size = stack_size;
    fiber->proc = proc;
    fiber->parameter = parameter;
    fiber->stack_bottom = fiber->mapping + page;
    fiber->stack_extent = stack_size;
    // Touch the committed part now, as a committed stack would be.
    if (commit > stack_size)
        commit = stack_size;
    std::memset(fiber->mapping + mapping_size - commit, 0, commit);

    if (!KXFiberContextMake(fiber)) {
        delete fiber;
        munmap(mapping, mapping_size);
        return nullptr;
    }
    return fiber;
}

void KXFiberDelete(KXFiber *fiber)
{
    if (fiber == nullptr)
        return;
    assert(fiber != t_current && fiber->mapping != nullptr);
#ifdef KX_FIBER_ASAN
    // Frames left on the stack may still be poisoned; a later mapping at
    // the same address must start clean.
    __asan_unpoison_memory_region(fiber->stack_bottom, fiber->stack_extent);
#endif
    munmap(fiber->mapping, fiber->mapping_size);
    delete fiber;
}

void KXFiberSwitch(KXFiber *to)
{
    KXFiber *from = t_current;
    assert(from != nullptr && to != nullptr);
    if (from == to)
        return;
    t_current = to;
    t_switch_origin = from;
    void *fake_stack = nullptr;
#ifdef KX_FIBER_ASAN
    __sanitizer_start_switch_fiber(&fake_stack, to->stack_bottom, to->stack_extent);
#endif
    swapcontext(&from->context, &to->context);
    KXFiberFinishSwitch(fake_stack);
}
