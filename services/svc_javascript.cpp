#include "services/svc_javascript.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"
#include "platform/shim/shim_fiber.h"
#include "platform/windows/win_display.h"
#include "services/svc_scripthost.h"

#include <duktape.h>

#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

const char KXjavascriptlanguage[] = "JavaScript";

extern "C" void KXJavaScriptInterruptSoon(duk_context *context);
extern "C" void KXJavaScriptCollectionsHold(duk_context *context, int hold);

namespace {

double s_time_limit = 10.0;
// The checks made inside one instruction (every level of a regular
// expression, every allocation) read the clock only once in this many.
const unsigned kCheckEvery = 256;

using KXHostHandler = char *(*)(const char **arguments, unsigned count);

// The stack every run of a script gets. The engine's own limits (10,000
// levels of a regular expression, as many of a pattern's compilation,
// 2,500 of the compiler, 1,000 nested native calls) reach a few
// megabytes together, more than the script fiber of the engine has; only
// the pages a script reaches take memory.
const size_t kScriptStackBytes = 8u << 20;
// The part touched up front.
const size_t kScriptStackCommit = 64u << 10;
// Below this much room left on the stack, the check the engine makes at
// every call and every level of a regular expression stops the script:
// the compiler nests without a check of its own (its 2,500 levels take
// about 600 KB), and raising the error takes room too.
const size_t kScriptStackKeptFree = 1u << 20;

// Runs proc(parameter) on a stack of kScriptStackBytes made for it;
// false when none can be made. Every entry into the engine goes through
// here, so its checks at every level always find the room they expect.
struct KXStackRun {
    void (*proc)(void *);
    void *parameter;
    KXFiber *caller;
};

void KXStackRunProc(void *data)
{
    KXStackRun *run = static_cast<KXStackRun *>(data);
    run->proc(run->parameter);
    // The fiber is deleted once the caller runs again.
    KXFiberSwitch(run->caller);
}

bool KXRunOnScriptStack(void (*proc)(void *), void *parameter)
{
    KXFiber *converted = KXFiberCurrent() == nullptr ? KXFiberConvertThread() : nullptr;
    KXStackRun run = {proc, parameter, KXFiberCurrent()};
    KXFiber *stack =
        run.caller != nullptr ? KXFiberCreate(kScriptStackCommit, kScriptStackBytes, KXStackRunProc, &run) : nullptr;
    if (stack != nullptr) {
        KXFiberSwitch(stack);
        KXFiberDelete(stack);
    }
    if (converted != nullptr)
        KXFiberConvertBack(converted);
    return stack != nullptr;
}

// Runs work() on a script's stack (above).
template <class Work>
bool KXOnScriptStack(Work &work)
{
    return KXRunOnScriptStack([](void *data) { (*static_cast<Work *>(data))(); }, &work);
}

// Every block of a heap carries its size in front of it, so that the heap
// can be held to its limit.
struct alignas(std::max_align_t) KXHeapBlock {
    size_t size;
};

class KXJavaScriptEnvironment final : public KXScriptEnvironment {
public:
    ~KXJavaScriptEnvironment() override;
    bool Open();
    void Retain() override { references++; }
    void Release() override;
    bool DefineFunction(const char *name, KXHostHandler handler) override;
    char *Run(const char *script) override;
    char *Call(const char *function, const char **arguments, unsigned count) override;

    // Whether the running script must stop; once it says so it keeps
    // saying so until the script has unwound.
    bool TimedOut();
    // The same, reading the clock only now and then: for checks made
    // within one instruction, many times a millisecond.
    bool TimedOutNowAndThen();
    // Makes the running script take its time-out check at its next
    // instruction when its time is up (from the heap's allocator), and
    // holds the heap's collections back while it unwinds. A refused
    // allocation reads the clock every time: the engine collects the whole
    // heap before it asks again.
    void InterruptWhenTimedOut(bool refused);
    // Lets the collections held back run again, once the script is over.
    void CollectionsRelease();
    // The environment whose script runs on this thread, or null.
    static thread_local KXJavaScriptEnvironment *running;
    // The host function of an index, called from the foreign script.
    KXHostHandler Handler(unsigned index) const { return index < handlers.size() ? handlers[index] : nullptr; }

    size_t allocated = 0;

private:
    // Opens the time allowed to one Run or Call.
    void StartClock();
    // The text on the top of the value stack as a new UTF-8 copy, popped;
    // null when the protected call below it failed.
    char *TakeAnswer(duk_int_t status);

    int references = 1;
    duk_context *context = nullptr;
    std::vector<KXHostHandler> handlers;
    std::chrono::steady_clock::time_point deadline;
    bool stopped = false;
    unsigned checks = 0;  // checks within instructions since the clock was read
    bool held = false;    // the heap's collections are held back
};

thread_local KXJavaScriptEnvironment *KXJavaScriptEnvironment::running = nullptr;

// Marks the environment as the one whose script runs, for the length of a
// Run or a Call (a script reached from a host function of another
// environment restores the outer one after it).
class KXRunningScope {
public:
    explicit KXRunningScope(KXJavaScriptEnvironment *environment)
        : environment(environment), outer(KXJavaScriptEnvironment::running)
    {
        KXJavaScriptEnvironment::running = environment;
    }
    ~KXRunningScope()
    {
        environment->CollectionsRelease();
        KXJavaScriptEnvironment::running = outer;
    }

private:
    KXJavaScriptEnvironment *environment;
    KXJavaScriptEnvironment *outer;
};

// ---- the heap's memory --------------------------------------------------------------

void *KXHeapAlloc(void *data, duk_size_t size)
{
    KXJavaScriptEnvironment *environment = static_cast<KXJavaScriptEnvironment *>(data);
    bool refused = size > KXjavascriptheaplimit - environment->allocated;
    environment->InterruptWhenTimedOut(refused);
    if (refused)
        return nullptr;
    void *fresh;
    if (!KXMemoryAllocate(sizeof(KXHeapBlock) + size, &fresh))
        return nullptr;
    KXHeapBlock *block = static_cast<KXHeapBlock *>(fresh);
    block->size = size;
    environment->allocated += size;
    return block + 1;
}

void KXHeapFree(void *data, void *pointer)
{
    if (pointer == nullptr)
        return;
    KXJavaScriptEnvironment *environment = static_cast<KXJavaScriptEnvironment *>(data);
    KXHeapBlock *block = static_cast<KXHeapBlock *>(pointer) - 1;
    assert(block->size <= environment->allocated);
    environment->allocated -= block->size;
    KXMemoryDeallocate(block);
}

void *KXHeapRealloc(void *data, void *pointer, duk_size_t size)
{
    if (pointer == nullptr)
        return KXHeapAlloc(data, size);
    if (size == 0) {
        KXHeapFree(data, pointer);
        return nullptr;
    }
    KXJavaScriptEnvironment *environment = static_cast<KXJavaScriptEnvironment *>(data);
    KXHeapBlock *block = static_cast<KXHeapBlock *>(pointer) - 1;
    size_t old = block->size;
    bool refused = size > old && size - old > KXjavascriptheaplimit - environment->allocated;
    environment->InterruptWhenTimedOut(refused);
    if (refused)
        return nullptr;
    void *resized;
    if (!KXMemoryReallocate(block, sizeof(KXHeapBlock) + size, &resized))
        return nullptr;
    KXHeapBlock *moved = static_cast<KXHeapBlock *>(resized);
    moved->size = size;
    environment->allocated = environment->allocated - old + size;
    return moved + 1;
}

// An error no script can catch leaves the heap unusable; the engine
// cannot go on safely after it.
void KXHeapFatal(void *, const char *message)
{
    std::fprintf(stderr, "JavaScript engine failure: %s\n", message != nullptr ? message : "");
    std::abort();
}

KXJavaScriptEnvironment *KXEnvironmentOf(duk_context *context)
{
    duk_memory_functions functions;
    duk_get_memory_functions(context, &functions);
    return static_cast<KXJavaScriptEnvironment *>(functions.udata);
}

// ---- values as the host's texts ----------------------------------------------------------

// A number as the host's text: integers in full, others to 15
// significant digits, as the system's own number-to-text conversion gives.
void KXPushNumberText(duk_context *context, double number)
{
    char text[40];
    if (std::isnan(number))
        std::snprintf(text, sizeof text, "NaN");
    else if (std::isinf(number))
        std::snprintf(text, sizeof text, number > 0 ? "Infinity" : "-Infinity");
    else if (number == std::trunc(number) && std::fabs(number) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", number == 0 ? 0.0 : number);
    else
        std::snprintf(text, sizeof text, "%.15G", number);
    duk_push_string(context, text);
}

// Replaces the value at the index with its text as the host sees it:
// undefined is empty, booleans are "True" and "False", null has no text
// (a TypeError). Runs only inside a protected call.
void KXToHostText(duk_context *context, duk_idx_t index)
{
    index = duk_normalize_index(context, index);
    switch (duk_get_type(context, index)) {
    case DUK_TYPE_UNDEFINED:
        duk_push_string(context, "");
        break;
    case DUK_TYPE_NULL:
        (void)duk_type_error(context, "null has no text");
        return;
    case DUK_TYPE_BOOLEAN:
        duk_push_string(context, duk_get_boolean(context, index) ? "True" : "False");
        break;
    case DUK_TYPE_NUMBER:
        KXPushNumberText(context, duk_get_number(context, index));
        break;
    case DUK_TYPE_STRING:
        return;
    default:
        duk_dup(context, index);
        duk_to_string(context, -1);
        break;
    }
    duk_replace(context, index);
}

// ---- host functions ---------------------------------------------------------------------

// A host function called from the foreign script: its arguments as texts,
// in the order the script wrote them; its answer a string, or undefined
// when the handler gives none. Only plain data lives in this frame: an
// error thrown by the engine unwinds through it.
duk_ret_t KXHostFunctionCall(duk_context *context)
{
    KXHostHandler handler = KXEnvironmentOf(context)->Handler(unsigned(duk_get_current_magic(context)));
    if (handler == nullptr)
        return duk_error(context, DUK_ERR_REFERENCE_ERROR, "no such host function");
    duk_idx_t count = duk_get_top(context);
    const char **texts = static_cast<const char **>(duk_push_fixed_buffer(context, sizeof(char *) * (count + 1)));
    for (duk_idx_t i = 0; i < count; i++) {
        KXToHostText(context, i);
        texts[i] = duk_get_string(context, i);
    }
    char *answer = handler(texts, unsigned(count));
    if (answer == nullptr)
        return 0;
    // The copy must be freed before anything here can throw.
    duk_int_t pushed = duk_safe_call(
        context, [](duk_context *c, void *text) -> duk_ret_t {
            duk_push_string(c, static_cast<const char *>(text));
            return 1;
        }, answer, 0, 1);
    KXCStringFree(answer);
    if (pushed != DUK_EXEC_SUCCESS)
        return duk_throw(context);
    return 1;
}

// ---- the environment's operations ------------------------------------------------------

struct KXCallRequest {
    const char *function;
    const char **arguments;
    unsigned count;
};

// Leaves the global "result" as text (empty when the script has none).
duk_ret_t KXReadResult(duk_context *context, void *)
{
    duk_push_global_object(context);
    if (!duk_has_prop_string(context, -1, "result")) {
        duk_push_string(context, "");
        return 1;
    }
    duk_get_prop_string(context, -1, "result");
    KXToHostText(context, -1);
    return 1;
}

// Calls a global function of the script with texts; leaves its answer as text.
duk_ret_t KXCallFunction(duk_context *context, void *data)
{
    const KXCallRequest *request = static_cast<const KXCallRequest *>(data);
    duk_push_global_object(context);
    if (!duk_has_prop_string(context, -1, request->function))
        return duk_error(context, DUK_ERR_REFERENCE_ERROR, "no such function");
    duk_get_prop_string(context, -1, request->function);
    duk_require_callable(context, -1);
    duk_require_stack(context, duk_idx_t(request->count) + 1);
    for (unsigned i = 0; i < request->count; i++)
        duk_push_string(context, request->arguments[i]);
    duk_call(context, duk_idx_t(request->count));
    KXToHostText(context, -1);
    return 1;
}

KXJavaScriptEnvironment::~KXJavaScriptEnvironment()
{
    if (context == nullptr)
        return;
    // Finalizers of the script's objects run here. Without a stack of its
    // own they fail at their first check, and the heap still goes.
    auto work = [this] { duk_destroy_heap(context); };
    if (!KXOnScriptStack(work))
        work();
    assert(allocated == 0);
}

bool KXJavaScriptEnvironment::Open()
{
    auto work = [this] { context = duk_create_heap(KXHeapAlloc, KXHeapRealloc, KXHeapFree, this, KXHeapFatal); };
    return KXOnScriptStack(work) && context != nullptr;
}

void KXJavaScriptEnvironment::Release()
{
    assert(references > 0);
    if (--references == 0)
        delete this;
}

bool KXJavaScriptEnvironment::DefineFunction(const char *name, KXHostHandler handler)
{
    if (handlers.size() >= 0x7fff)
        return false;
    struct Definition {
        const char *name;
        duk_int_t index;
    } definition = {name, duk_int_t(handlers.size())};
    duk_int_t status = DUK_EXEC_ERROR;
    auto work = [&] {
        status = duk_safe_call(
            context, [](duk_context *c, void *data) -> duk_ret_t {
                const Definition *d = static_cast<const Definition *>(data);
                duk_push_global_object(c);
                duk_push_c_function(c, KXHostFunctionCall, DUK_VARARGS);
                duk_set_magic(c, -1, d->index);
                duk_put_prop_string(c, -2, d->name);
                return 0;
            }, &definition, 0, 1);
        duk_pop(context);
    };
    if (!KXOnScriptStack(work) || status != DUK_EXEC_SUCCESS)
        return false;
    if (!KXMemoryTry([&] { handlers.push_back(handler); })) {
        return false;
    }
    return true;
}

void KXJavaScriptEnvironment::StartClock()
{
    stopped = false;
    deadline = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s_time_limit));
}

bool KXJavaScriptEnvironment::TimedOut()
{
    checks = 0;
    if (!stopped && (std::chrono::steady_clock::now() >= deadline || KXAbortKeyPressed()))
        stopped = true;
    return stopped;
}

bool KXJavaScriptEnvironment::TimedOutNowAndThen()
{
    if (stopped)
        return true;
    return ++checks >= kCheckEvery && TimedOut();
}

void KXJavaScriptEnvironment::InterruptWhenTimedOut(bool refused)
{
    if (context == nullptr || running != this || !(refused ? TimedOut() : TimedOutNowAndThen()))
        return;
    KXJavaScriptInterruptSoon(context);
    if (!held) {
        KXJavaScriptCollectionsHold(context, 1);
        held = true;
    }
}

void KXJavaScriptEnvironment::CollectionsRelease()
{
    if (held && context != nullptr)
        KXJavaScriptCollectionsHold(context, 0);
    held = false;
}

char *KXJavaScriptEnvironment::TakeAnswer(duk_int_t status)
{
    char *copy = nullptr;
    if (status == DUK_EXEC_SUCCESS) {
        duk_size_t length = 0;
        const char *text = duk_get_lstring(context, -1, &length);
        if (text != nullptr && !KXCStringCloneSubstring(text, length, &copy))
            copy = nullptr;
    }
    duk_pop(context);
    return copy;
}

char *KXJavaScriptEnvironment::Run(const char *script)
{
    KXRunningScope scope(this);
    StartClock();
    char *answer = nullptr;
    auto work = [&] {
        if (duk_peval_string(context, script) != 0) {
            duk_pop(context);
            return;
        }
        duk_pop(context);
        answer = TakeAnswer(duk_safe_call(context, KXReadResult, nullptr, 0, 1));
    };
    return KXOnScriptStack(work) ? answer : nullptr;
}

char *KXJavaScriptEnvironment::Call(const char *function, const char **arguments, unsigned count)
{
    KXRunningScope scope(this);
    StartClock();
    KXCallRequest request = {function, arguments, count};
    char *answer = nullptr;
    auto work = [&] { answer = TakeAnswer(duk_safe_call(context, KXCallFunction, &request, 0, 1)); };
    return KXOnScriptStack(work) ? answer : nullptr;
}

}  // namespace

// Asked by the engine's executor now and then while a script runs.
extern "C" int KXJavaScriptTimedOut(void *data)
{
    return static_cast<KXJavaScriptEnvironment *>(data)->TimedOut() ? 1 : 0;
}

// Asked by the engine at every call and every level of work that nests
// within one instruction: true stops the script with an error that
// unwinds it, when its time is up or its stack nearly full.
extern "C" int KXJavaScriptMustStop(void)
{
    if (KXFiberStackRoom() < kScriptStackKeptFree)
        return 1;
    KXJavaScriptEnvironment *environment = KXJavaScriptEnvironment::running;
    return environment != nullptr && environment->TimedOutNowAndThen() ? 1 : 0;
}

KXScriptEnvironment *KXJavaScriptEnvironmentCreate(const char *language)
{
    if (language == nullptr || strcasecmp(language, KXjavascriptlanguage) != 0)
        return nullptr;
    KXJavaScriptEnvironment *environment = new (std::nothrow) KXJavaScriptEnvironment;
    if (environment == nullptr)
        return nullptr;
    if (!environment->Open()) {
        delete environment;
        return nullptr;
    }
    return environment;
}

void KXJavaScriptTimeLimitSet(double seconds)
{
    s_time_limit = seconds > 0 ? seconds : 0;
}

double KXJavaScriptTimeLimitGet()
{
    return s_time_limit;
}
