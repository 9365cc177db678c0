// kxscript FILE: makes FILE the script of a stack, the home stack of the
// engine's home object, and sends it, in the order they appear, every
// handler whose name begins with "test" as a message (a function handler
// as a function message), with the engine's runtime opened without a user
// interface. Each message travels the message path as any other: a test
// handler that passes its message reaches the home object at the end of
// the path. What "put" shows goes to standard output. A script that does
// not compile prints its parse errors, and a handler that fails prints its
// execution errors, on standard error; either makes the exit status 1, and
// so does a test message that no handler took. As in the engine, the
// runtime starts and the tests run on fibers of the engine's own stack
// size, not on the thread's stack, so the recursion limit holds whatever
// stack the shell gives the process.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_startup.h"
#include "platform/shim/shim_fiber.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "script/scr_call.h"
#include "script/scr_node.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

// The run in progress, for the fiber procedure that takes no parameter.
struct KXScriptRun;
KXScriptRun *KXscriptrun = nullptr;

// The whole file as text. Read with stdio: a stream of the C++ library
// would set up the locales, a noticeable part of a short script's start.
bool KXScriptFileRead(const char *path, std::string *text)
{
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return false;
    text->clear();
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        text->append(block, got);
    bool read = std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

// Every test handler in the order of the script.
std::vector<KXHandler *> KXTestHandlersCollect(KXHandlerList *list)
{
    std::vector<KXHandler *> tests;
    for (uint8_t kind = KXhandlermessage; kind <= KXhandlerfunction; kind++) {
        for (uint32_t i = 0; i < list->GetHandlerCount(kind); i++) {
            KXHandler *h = list->GetHandler(kind, i);
            const KXName *name = h->GetName();
            if (name->length >= 4 && KXCStringIsEqualPrefixCaseless(name->text, "test", 4))
                tests.push_back(h);
        }
    }
    std::sort(tests.begin(), tests.end(),
              [](const KXHandler *a, const KXHandler *b) { return a->GetFirstLine() < b->GetFirstLine(); });
    return tests;
}

void KXErrorTextPrint(const char *what, const KXName *name, KXErrorList *list)
{
    KXStringRef text = list != nullptr ? list->GetText() : KXStringRef("", 0);
    if (name != nullptr)
        fprintf(stderr, "%s %s:\n", what, KXNameGetCString(name));
    else
        fprintf(stderr, "%s:\n", what);
    fwrite(text.data, 1, text.length, stderr);
    fputc('\n', stderr);
}

// What the fibers share with the thread that starts them.
struct KXScriptRun {
    int argc;
    char **argv;
    const std::string *text;
    bool started;
    int status;
};

void KXRuntimeStartFiberProc(void *parameter)
{
    KXScriptRun *run = static_cast<KXScriptRun *>(parameter);
    run->started = KXRuntimeInitialize(run->argc, run->argv, environ);
    KXFiberSwitch(KXmainfiber);
}

// Compiles the script as the stack's and sends it each test message.
int KXScriptTestsRun(const std::string &text)
{
    int status = 0;
    // The stack is owned by the home object from here on, which deletes it
    // when the runtime closes.
    KXStack *stack = new KXStack;
    stack->owner = KXdispatcher;
    KXdispatcher->AddMainStack(stack);
    KXdefaultstack = KXstaticdefaultstack = stack;
    stack->SetName("kxscript");
    if (!KXCStringClone(text.c_str(), &stack->script) || !stack->ParseScript(false, true)) {
        KXErrorTextPrint("parse errors of", stack->GetName(), KXparseerrors);
        return 1;
    }
    for (KXHandler *test : KXTestHandlersCollect(stack->handlers)) {
        KXexecutionerrors->Clear();
        KXexitall = 0;
        KXerrorobject = nullptr;
        KXName *message = const_cast<KXName *>(test->GetName());
        int result;
        if (test->GetKind() == KXhandlerfunction)
            result = stack->SendMessageDirect(KXcallfunction, message, nullptr);
        else
            result = stack->SendMessage(message, nullptr, true, true, false);
        if (result == KXstatuserror) {
            KXErrorTextPrint("execution errors of", test->GetName(), KXexecutionerrors);
            status = 1;
        } else if (result == KXstatusnothandled) {
            fprintf(stderr, "no handler took %s\n", KXNameGetCString(test->GetName()));
            status = 1;
        }
    }
    KXexecutionerrors->Clear();
    return status;
}

// The run fiber's procedure: handler calls measure their depth from its
// first frame.
void KXScriptFiberProc(void *)
{
    char base;
    KXstackbase = &base;
    KXScriptRun *run = KXscriptrun;
    run->status = KXScriptTestsRun(*run->text);
    KXFiberSwitch(KXmainfiber);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: kxscript FILE\n");
        return 2;
    }
    std::string text;
    if (!KXScriptFileRead(argv[1], &text)) {
        fprintf(stderr, "kxscript: cannot read %s\n", argv[1]);
        return 2;
    }
    // The engine's out-of-memory rule, as start-up sets it.
    KXMemoryInstallExhaustionHandler();
    KXMemorySetHeapPolicy();
    char noui[] = "-u";
    char *runtimeArguments[] = {argv[0], noui, nullptr};
    KXScriptRun run = {2, runtimeArguments, &text, false, 0};
    KXscriptrun = &run;
    KXmainfiber = KXFiberConvertThread();
    KXFiber *start = KXFiberCreate(kKXFiberStackMinimum, KXfiberstacksize, KXRuntimeStartFiberProc, &run);
    if (KXmainfiber == nullptr || start == nullptr) {
        fprintf(stderr, "kxscript: no fiber could be made\n");
        return 255;
    }
    KXFiberSwitch(start);
    KXFiberDelete(start);
    if (!run.started) {
        fprintf(stderr, "kxscript: the runtime did not start\n");
        return 255;
    }
    // The size and the recursion limit are those the engine's loop fiber
    // gets.
    KXFiber *tests = KXLoopFiberBuild(KXScriptFiberProc);
    if (tests == nullptr) {
        fprintf(stderr, "kxscript: no fiber could be made\n");
        return 255;
    }
    KXFiberSwitch(tests);
    KXFiberDelete(tests);

    fflush(stdout);
    char base;
    KXstackbase = &base;
    KXRuntimeClose(KXruntimeendingexit);
    KXFiberConvertBack(KXmainfiber);
    KXmainfiber = nullptr;
    return run.status;
}
