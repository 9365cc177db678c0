// Failing allocations on purpose, and the one catch of the engine.
//
// Tests make the nth allocation from now fail, to walk each failure path of
// an operation in turn: the plain family (`new (std::nothrow)`, which the
// engine defines with its allocation family), the reporting family and
// every growth run by KXMemoryTry count one allocation each; the throwing
// `new` does not (its failure ends the process). The hook is compiled in
// always and costs an allocation one predictable branch while it is off.
#ifndef KX_FOUNDATION_MEMORYFAILURE_H
#define KX_FOUNDATION_MEMORYFAILURE_H

#include <cstdint>
#include <new>

// The allocations still to go on this thread before the injected failure
// (0: none pending). Read and changed only through the functions below.
extern __thread uint32_t KXmemoryfailafter __attribute__((tls_model("initial-exec")));

// Makes the nth allocation from now on the calling thread fail as if memory
// had run out (1: the next one); 0 turns the injection off. It fails once,
// then is off again.
void KXMemorySetFailAfter(uint32_t n);
// The allocations still to go before the injected failure: 0 once it has
// happened, or when none was set.
uint32_t KXMemoryFailAfterRemaining();

// Counts one allocation against an injected failure that is pending: true
// for the one that is to fail.
bool KXMemoryCountDown();

// Whether this allocation is to fail: one predictable branch while no
// failure is pending.
inline bool KXMemoryFailsNow()
{
    return __builtin_expect(KXmemoryfailafter != 0, 0) && KXMemoryCountDown();
}

// Runs a step that grows a standard container whose size comes from
// outside: false when memory ran out, the container then as it was (the
// growths run so are single push_back, emplace_back, insert, reserve,
// resize or assign calls, which leave it so when they fail). The one place
// in the engine that catches an exception.
template <typename Step> bool KXMemoryTry(Step &&step) noexcept
{
    if (KXMemoryFailsNow())
        return false;
    try {
        step();
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

#endif
