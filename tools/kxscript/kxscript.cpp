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
//
// kxscript -cases PREFIX COUNT: runs the scripts PREFIX.1.kxs to
// PREFIX.COUNT.kxs one after the other, each in a process of its own as
// if started alone: the process forks before any of the engine starts, so
// that the loading of the libraries and the sanitizers' set-up of the
// program are done once for all. Case N runs in a new folder
// PREFIX.N/files, with a new PREFIX.N/config as its configuration folder
// (XDG_CONFIG_HOME), as a script run alone by the script runner does (a
// script may name its own folder, "files", from below it); its standard
// output and error go to PREFIX.N.stdout
// and PREFIX.N.stderr, and its exit status (128 + the signal's number when
// a signal ended it, as a shell gives it) to PREFIX.N.status. The exit
// status of kxscript is 0 when every case ran to its end, whatever its
// own status, else 2.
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
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the script file as the whole of a process's work: the status is the
// process's exit status.
int KXScriptFileRun(const char *path, char *program)
{
    std::string text;
    if (!KXScriptFileRead(path, &text)) {
        fprintf(stderr, "kxscript: cannot read %s\n", path);
        return 2;
    }
    // The engine's out-of-memory rule, as start-up sets it.
    KXMemoryInstallExhaustionHandler();
    KXMemorySetHeapPolicy();
    char noui[] = "-u";
    char *runtimeArguments[] = {program, noui, nullptr};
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

// The path of one of case N's files: PREFIX.N.WHAT.
std::string KXCasePath(const char *prefix, unsigned n, const char *what)
{
    return std::string(prefix) + "." + std::to_string(n) + "." + what;
}

// Sends the descriptor to a new file at the path (which must not exist).
bool KXCaseOutputOpen(const std::string &path, int descriptor)
{
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    bool moved = dup2(file, descriptor) == descriptor;
    close(file);
    return moved;
}

// Case N's process, from the fork to its exit: the same start as a script
// run alone, in the case's own folders.
[[noreturn]] void KXCaseProcessRun(const char *prefix, unsigned n, char *program)
{
    std::string folder = std::string(prefix) + "." + std::to_string(n);
    std::string files = folder + "/files";
    std::string config = folder + "/config";
    if (!KXCaseOutputOpen(KXCasePath(prefix, n, "stdout"), STDOUT_FILENO) ||
        !KXCaseOutputOpen(KXCasePath(prefix, n, "stderr"), STDERR_FILENO) || mkdir(folder.c_str(), 0700) != 0 ||
        mkdir(files.c_str(), 0700) != 0 || mkdir(config.c_str(), 0700) != 0 || chdir(files.c_str()) != 0 ||
        setenv("XDG_CONFIG_HOME", config.c_str(), 1) != 0) {
        fprintf(stderr, "kxscript: case %u could not be set up: %s\n", n, strerror(errno));
        _exit(2);
    }
    // exit(), not _exit(): the exit handlers (the leak check among them)
    // run as at the end of any process.
    exit(KXScriptFileRun(KXCasePath(prefix, n, "kxs").c_str(), program));
}

// Runs case N in a child process and waits for it; false when the case
// could not be run or its status not written.
bool KXCaseRun(const char *prefix, unsigned n, char *program)
{
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0)
        KXCaseProcessRun(prefix, n, program);
    int wait_status;
    pid_t waited;
    do
        waited = waitpid(child, &wait_status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited != child)
        return false;
    int status = WIFSIGNALED(wait_status) ? 128 + WTERMSIG(wait_status) : WEXITSTATUS(wait_status);
    FILE *file = std::fopen(KXCasePath(prefix, n, "status").c_str(), "wx");
    if (file == nullptr)
        return false;
    bool written = fprintf(file, "%d\n", status) > 0;
    return std::fclose(file) == 0 && written;
}

// kxscript -cases PREFIX COUNT.
int KXCasesRun(const char *prefix, const char *count_text, char *program)
{
    char *end;
    errno = 0;
    unsigned long count = std::strtoul(count_text, &end, 10);
    if (errno != 0 || end == count_text || *end != '\0' || count > 100000) {
        fprintf(stderr, "kxscript: bad case count %s\n", count_text);
        return 2;
    }
    for (unsigned n = 1; n <= count; n++) {
        if (!KXCaseRun(prefix, n, program)) {
            fprintf(stderr, "kxscript: case %u of %s could not be run: %s\n", n, prefix, strerror(errno));
            return 2;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "-cases") == 0)
        return KXCasesRun(argv[2], argv[3], argv[0]);
    if (argc != 2) {
        fprintf(stderr, "usage: kxscript FILE\n       kxscript -cases PREFIX COUNT\n");
        return 2;
    }
    return KXScriptFileRun(argv[1], argv[0]);
}
