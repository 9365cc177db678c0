// Fibers: cooperative execution contexts on stacks of their own, switched
// explicitly. Built on ucontext with mmap'ed stacks: the reserve is real
// address space with a guard page below it, so a fiber that runs past its
// reserve faults instead of writing over other memory.
#ifndef KX_PLATFORM_SHIM_FIBER_H
#define KX_PLATFORM_SHIM_FIBER_H

#include <cstddef>

struct KXFiber;

typedef void (*KXFiberProc)(void *parameter);

// Turns the calling thread into a fiber; its stack is the thread's own.
KXFiber *KXFiberConvertThread();
// Makes the calling thread an ordinary thread again.
void KXFiberConvertBack(KXFiber *fiber);
// Makes a fiber with `reserve` bytes of stack (rounded up to whole pages)
// that runs proc(parameter) when first switched to; null when the stack
// cannot be reserved. `commit` is the part touched up front. A fiber
// procedure never returns: it ends by switching to another fiber.
KXFiber *KXFiberCreate(size_t commit, size_t reserve, KXFiberProc proc, void *parameter);
// Frees a fiber that is not running.
void KXFiberDelete(KXFiber *fiber);
// Suspends the running fiber and resumes `to`.
void KXFiberSwitch(KXFiber *to);
KXFiber *KXFiberCurrent();
// The stack reserve of a fiber (0 for a converted thread).
size_t KXFiberStackSize(const KXFiber *fiber);
// Bytes of the running stack left below the caller's frame: down to the
// guard page on a fiber's own stack, down to the bound the system gives
// the thread on a thread's stack. Work whose depth the input decides (a
// regular expression that backtracks) is held to it.
size_t KXFiberStackRoom();

// The largest reserve the layer will try to map; 0 (the default) means no
// limit of our own. Lets tests make reserves above a size fail the way an
// exhausted address space does.
void KXFiberSetReserveLimit(size_t bytes);

#endif
