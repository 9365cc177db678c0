// The out-of-memory rule seen from a script: a script that asks for more
// memory than the process may have fails with an execution error it can
// catch, and the engine goes on with the next handler.
//
// How it runs: each case is a death test, so the script runs in a child
// process whose address space is capped with setrlimit(RLIMIT_AS), with
// the engine's exhaustion handler installed as start-up installs it. The
// cap is set relative to the address space the child already holds (read
// from /proc/self/status). This program is always built without the
// sanitizers (tests/plain/CMakeLists.txt compiles the engine a second time
// for it in a sanitizer build): AddressSanitizer reserves terabytes of
// shadow memory, answers allocation failures with its own allocator and
// never calls a new-handler, so under it the fault this test guards
// against (a new-handler that ends the process before any null check
// behind `new (std::nothrow)` runs) could not show.
#include "foundation/fnd_memory.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Room above what the child holds when the cap is set: enough for the
// engine to run, far less than the doubling asks for.
const uint64_t kHeadroom = 256ull << 20;

// The address space the process holds, in bytes (VmSize), or 0.
uint64_t AddressSpaceInUse()
{
    FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr)
        return 0;
    char line[256];
    unsigned long long kilobytes = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmSize: %llu kB", &kilobytes) == 1)
            break;
    }
    std::fclose(status);
    return uint64_t(kilobytes) * 1024;
}

// Caps the address space at what is in use plus the headroom.
bool CapAddressSpace()
{
    uint64_t used = AddressSpaceInUse();
    if (used == 0)
        return false;
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(used + kHeadroom);
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

// Runs the message handler of that name; its status.
int RunHandler(KXHandlerList &list, const char *text)
{
    KXName *name = nullptr;
    if (!KXNameCreate(text, &name))
        return -1;
    KXHandler *handler = nullptr;
    int found = list.FindHandler(KXhandlermessage, name, &handler);
    KXNameRelease(name);
    if (found != 1)
        return -1;
    KXWorkValue w(nullptr, &list, handler);
    return handler->Exec(w, nullptr);
}

// The body of the child: compiles the script, caps the address space and
// runs "grow" and then "after". Each line of gLog is one report; the child
// prints them on standard error and exits 0 only when grow caught an
// error and after ran.
void GrowUntilRefused(const char *script)
{
    KXMemoryInstallExhaustionHandler();
    KXVariable *log = nullptr;
    kxtest::ScriptRuntimeStart(&log);
    KXHandlerList list;
    if (log == nullptr || !list.Parse(nullptr, script)) {
        std::fprintf(stderr, "set-up failed\n");
        std::exit(2);
    }
    if (!CapAddressSpace()) {
        std::fprintf(stderr, "no address-space cap\n");
        std::exit(2);
    }
    int grown = RunHandler(list, "grow");
    KXexecutionerrors->Clear();
    int after = RunHandler(list, "after");
    std::string text = kxtest::VariableText(log);
    std::fprintf(stderr, "grow status %d, after status %d\n%s\n", grown, after, text.c_str());
    bool caught = text.find("caught ") != std::string::npos;
    bool ran = text.find("after ran") != std::string::npos;
    std::exit(caught && ran ? 0 : 1);
}

// A handler "grow" that doubles s with the growth statement until memory
// runs out (the statement stands on line 7), logging what it caught, and
// a handler "after" that still works with fresh values.
std::string GrowScript(const char *growth)
{
    return std::string("on grow\n"
                       "  global gLog\n"
                       "  put \"x\" into s\n"
                       "  put 0 into n\n"
                       "  try\n"
                       "    repeat 40 times\n"
                       "      ") +
           growth +
           "\n"
           "      put n + 1 into n\n"
           "    end repeat\n"
           "    put \"never refused\" & return after gLog\n"
           "  catch e\n"
           "    put \"caught \" & e & return after gLog\n"
           "  end try\n"
           "  put \"doublings \" & n & return after gLog\n"
           "end grow\n"
           "on after\n"
           "  global gLog\n"
           "  put \"abc\" into t\n"
           "  put t & t & return after gLog\n"
           "  put \"after ran\" & return after gLog\n"
           "end after\n";
}

TEST(OutOfMemoryDeathTest, DoublingAStringIsACatchableError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 119: the right operand of "&" could not be appended. The doubling
    // stops long before 40 rounds (2^40 bytes). The parentheses keep the
    // concatenation in a working value of its own.
    EXPECT_EXIT(GrowUntilRefused(GrowScript("put (s & s) into s").c_str()), ::testing::ExitedWithCode(0),
                "caught 119,7,[0-9]+\n.*doublings [1-3][0-9]\nabcabc\nafter ran");
}

TEST(OutOfMemoryDeathTest, AppendingToAVariableIsACatchableError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 1: out of memory while appending, reported once. Appending to the
    // variable itself grows it through the variable's own buffer rather
    // than a working value; so does "put s & tail into s", which appends
    // the tail in place.
    for (const char *growth : {"put s after s", "put s & s into s"}) {
        EXPECT_EXIT(GrowUntilRefused(GrowScript(growth).c_str()), ::testing::ExitedWithCode(0),
                    "caught 1,0,0\n.*doublings [1-3][0-9]\nabcabc\nafter ran")
            << growth;
    }
}

TEST(OutOfMemoryDeathTest, PuttingIntoAChunkIsACatchableError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A put after a line of the variable grows its buffer with the free
    // space kept where the put inserted; when the larger buffer cannot be
    // had, the chunk's store error (85) is caught.
    EXPECT_EXIT(GrowUntilRefused(GrowScript("put s after line 1 of s").c_str()), ::testing::ExitedWithCode(0),
                "caught 85,7,[0-9]+\n.*doublings [1-3][0-9]\nabcabc\nafter ran");
}

// A handler "grow" that reads every byte of the file at path, more than the
// cap leaves room for (the read stands on line 5), and the same "after".
std::string ReadScript(const std::string &path)
{
    return "on grow\n"
           "  global gLog\n"
           "  open file \"" + path + "\" for binary read\n"
           "  try\n"
           "    read from file \"" + path + "\" for 1073741824 bytes\n"
           "    put \"never refused \" & length(it) & return after gLog\n"
           "  catch e\n"
           "    put \"caught \" & e & return after gLog\n"
           "  end try\n"
           "  close file \"" + path + "\"\n"
           "end grow\n"
           "on after\n"
           "  global gLog\n"
           "  put \"abc\" into t\n"
           "  put t & t & return after gLog\n"
           "  put \"after ran\" & return after gLog\n"
           "end after\n";
}

TEST(OutOfMemoryDeathTest, ATypedReadOfMoreThanMemoryIsACatchableError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A sparse file of 1 GB: the read's buffer grows with the data until
    // memory runs out, and the script catches the out-of-memory error (1).
    // In the test run's own temporary folder.
    const char *temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") +
                          "/kxoomreadXXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
    close(fd);
    EXPECT_EXIT(GrowUntilRefused(ReadScript(path.data()).c_str()), ::testing::ExitedWithCode(0),
                "caught 1,5,[0-9]+\n.*abcabc\nafter ran");
    unlink(path.data());
}

// The engine's own bookkeeping uses a throwing `new`: when that fails the
// process ends with the message, and a `new (std::nothrow)` of the same
// size answers null first. Nothing in the engine catches the exception;
// the function is noexcept so that the test framework's own handler around
// the death-test statement cannot catch it either.
void AllocateBeyondTheCap() noexcept
{
    KXMemoryInstallExhaustionHandler();
    if (!CapAddressSpace())
        std::exit(2);
    volatile size_t size = size_t(kHeadroom) * 4;
    char *refused = new (std::nothrow) char[size];
    std::fprintf(stderr, "nothrow answers %s\n", refused == nullptr ? "null" : "a block");
    char *block = new char[size];
    // Used, so that the allocation cannot be left out.
    block[size - 1] = 1;
    std::fprintf(stderr, "still running with %p\n", static_cast<void *>(block));
    delete[] block;
    delete[] refused;
    std::exit(0);
}

TEST(OutOfMemoryDeathTest, ThrowingNewEndsTheProcessWithTheMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(AllocateBeyondTheCap(), ::testing::KilledBySignal(SIGABRT),
                "nothrow answers null\nKXMemory: ERROR out of memory\n");
}

} // namespace
