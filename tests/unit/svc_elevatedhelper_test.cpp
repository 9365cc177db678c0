// The helper runs as this test program started in helper form, so the
// requester and the helper are one executable, as the engine and its
// helper are.
#include "services/svc_elevatedhelper.h"

#include "foundation/fnd_memory.h"
#include "objects/runtime/rt_startup.h"
#include "platform/shim/shim_process.h"
#include "platform/shim/shim_spawn.h"
#include "services/svc_stream.h"
#include "services/svc_notify.h"
#include "services/svc_process.h"
#include "services/svc_result.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Tests opening a program with elevated rights from both ends of the exchange. The ElevatedTest
// cases act as the requester: they pick a launcher through KX_ELEVATE, call KXProcessOpen and then
// look at the result text, KXprocesscount and the entry's streams. The ElevatedHelper cases mostly
// start this same executable in helper form over a socket pair and play the requester by hand.
// Both rely on main handing a helper command line to KXElevatedHelperMain before GoogleTest sees
// it. The environment and the process table belong to the whole program, so the fixture puts them
// in order after a test.
class ElevatedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXVariable *log;
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        const char *previous = std::getenv("KX_ELEVATE");
        // A later setenv may invalidate the pointer from getenv, so the text is copied; the flag
        // keeps an unset variable apart from one set to empty text.
        m_previous = previous != nullptr ? previous : "";
        m_hadprevious = previous != nullptr;
    }
    void TearDown() override
    {
        // A test may end with its entry still in the table, and the next one expects
        // KXprocesscount to start from 0.
        KXProcessesKillAll();
        if (m_hadprevious)
            setenv("KX_ELEVATE", m_previous.c_str(), 1);
        else
            unsetenv("KX_ELEVATE");
        kxtest::ScriptRuntimeStop();
    }

    // Reads from the entry's output until the text has arrived whole or the
    // program has ended.
    static std::string ReadAtLeast(KXProcessEntry &entry, size_t size)
    {
        std::string text;
        // Output can arrive in pieces, so they are gathered until size is reached. A size larger
        // than the expected output makes this read to the end, which is how callers check that
        // nothing follows.
        while (text.size() < size) {
            struct pollfd ready = {static_cast<KXFileStream *>(entry.output)->handle, POLLIN, 0};
            // The wait has no time limit. A closed pipe wakes it too, because poll reports a
            // hang-up even when only POLLIN was asked for.
            poll(&ready, 1, -1);
            char buffer[256];
            uint32_t count = sizeof buffer;
            // count goes in as the buffer's capacity and comes back as the bytes read. They are
            // appended before the status is tested, so bytes delivered together with the end are
            // kept.
            int status = KXStreamReadRaw(buffer, 1, &count, entry.output);
            text.append(buffer, count);
            if (status != 0 || KXStreamAtEnd(entry.output))
                break;
        }
        return text;
    }

    std::string m_previous;
    bool m_hadprevious = false;
};

TEST_F(ElevatedTest, ElevationThatCannotHappenLeavesNoEntry)
{
    const struct {
        const char *launcher;
        const char *result;
    } cases[] = {
        {nullptr, "access denied"},                      // no launcher named
        {"false", "access denied"},                      // the launcher refused
        {"/no/such/launcher -n", "not opened"},          // the launcher cannot start
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.launcher != nullptr ? c.launcher : "none");
        if (c.launcher != nullptr)
            setenv("KX_ELEVATE", c.launcher, 1);
        else
            unsetenv("KX_ELEVATE");
        EXPECT_FALSE(KXProcessOpen("cat", nullptr, KX_PROCESS_UPDATE, true));
        EXPECT_EQ(KXServicesResultGet(), c.result);
        EXPECT_EQ(KXprocesscount, 0);
    }
}

TEST_F(ElevatedTest, ProgramStartedThroughTheHelperTalksThroughItsPipes)
{
    // env runs the command it is given in its own place, which makes it a launcher that grants
    // without asking.
    setenv("KX_ELEVATE", "env", 1);
    ASSERT_TRUE(KXProcessOpen("cat", nullptr, KX_PROCESS_UPDATE, true));
    EXPECT_EQ(KXServicesResultGet(), "");
    ASSERT_EQ(KXprocesscount, 1);
    KXProcessEntry &entry = KXprocesses[0];
    ASSERT_NE(entry.input, nullptr);
    ASSERT_NE(entry.output, nullptr);
    // The first bytes written after the frames are the first the program reads.
    ASSERT_EQ(KXStreamWriteRaw("first\n", 1, 6, entry.input), 0);
    EXPECT_EQ(ReadAtLeast(entry, 6), "first\n");
    // The program is now the engine's own child: closing its input ends it
    // and the engine reaps it.
    pid_t pid = pid_t(entry.id);
    KXStreamClose(&entry.input);
    // Asking for one byte that never comes waits for the end of output, which cat reaches once its
    // input is closed.
    EXPECT_EQ(ReadAtLeast(entry, 1), "");
    siginfo_t info;
    // WNOWAIT waits for the exit but leaves the child unreaped, so KXProcessTableSweep still finds
    // its status. The call would fail if the program were not a child of this process.
    ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    KXProcessTableSweep();
    EXPECT_EQ(KXprocesscount, 0);
}

// Writes an executable shell script into the folder; answers its path.
std::string ScriptPut(const std::string &folder, const char *name, const char *body)
{
    std::string path = folder + "/" + name;
    FILE *file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return path;
    std::fprintf(file, "#!/bin/sh\n%s\n", body);
    // The file must be closed before it is run: Linux refuses to execute a file that is still open
    // for writing.
    std::fclose(file);
    chmod(path.c_str(), 0755);
    return path;
}

TEST_F(ElevatedTest, ProgramGetsTheArgumentsAndTheEnvironment)
{
    std::string folder = kxtest::ScratchFolderMake("kxelevated");
    ASSERT_FALSE(folder.empty());
    // A launcher that stays between the engine and the helper, as sudo does.
    std::string launcher = ScriptPut(folder, "launcher", "\"$@\"; exit $?");
    // Prints the probe variable, the argument count and the first argument. A count of 1 shows
    // that the text with its spaces, quotes and $(x) arrived as a single argument, neither split
    // nor expanded by a shell.
    std::string program = ScriptPut(folder, "program", "printf '%s|%s|%s' \"$KX_HELPER_PROBE\" \"$#\" \"$1\"");
    setenv("KX_ELEVATE", launcher.c_str(), 1);
    setenv("KX_HELPER_PROBE", "probe value", 1);
    bool opened = KXProcessOpen(program.c_str(), "a \"doc\" $(x)", KX_PROCESS_READ, true);
    // Removed before the assertion, so that a failed open does not leave the variable set for
    // later tests.
    unsetenv("KX_HELPER_PROBE");
    ASSERT_TRUE(opened);
    ASSERT_EQ(KXprocesscount, 1);
    EXPECT_EQ(ReadAtLeast(KXprocesses[0], 100), "probe value|1|a \"doc\" $(x)");
    kxtest::ScratchFolderRemove(folder);
}

TEST_F(ElevatedTest, ProgramThatDoesNotExistIsNotOpened)
{
    setenv("KX_ELEVATE", "env", 1);
    // Launcher and helper both work here and only the program is missing, so the failure has to
    // travel back from the helper to the requester.
    EXPECT_FALSE(KXProcessOpen("/no/such/program", nullptr, KX_PROCESS_UPDATE, true));
    EXPECT_EQ(KXServicesResultGet(), "not opened");
    EXPECT_EQ(KXprocesscount, 0);
}

// ---- the helper on its own -------------------------------------------------------------

// Starts this program in helper form with one end of a socket pair as its
// standard input; answers the other end.
int HelperStart(const char *commandline, pid_t *pid)
{
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return -1;
    char path[4096];
    KXModulePathGet(path, sizeof path);
    char *argv[] = {path, const_cast<char *>(commandline), nullptr};
    KXSpawnRequest request;
    request.argv = argv;
    request.input = channel[1];
    request.output = channel[1];
    request.error = STDERR_FILENO;
    bool ok = KXProcessSpawn(request, pid);
    // The parent gives up its copy of the helper's end at once. While it stayed open, a read on
    // the other end would block instead of reporting end of file when the helper exits.
    close(channel[1]);
    if (!ok) {
        close(channel[0]);
        return -1;
    }
    // The caller owns this descriptor and must also wait for the process in pid.
    return channel[0];
}

TEST(ElevatedHelper, RefusesAThreadThatIsNotTheRequesters)
{
    // Thread 1 belongs to another process; a malformed id never gets as far.
    for (const char *line : {"-elevated-slave00000001", "-elevated-slave0000zzzz", "-elevated-slave00000000"}) {
        SCOPED_TRACE(line);
        pid_t pid;
        int channel = HelperStart(line, &pid);
        ASSERT_GE(channel, 0);
        char byte;
        // End of file with no byte before it means the helper left without sending its pipes; an
        // accepted requester receives those first.
        EXPECT_EQ(read(channel, &byte, 1), 0);
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(channel);
    }
}

// Receives the helper's first message: its code and the two descriptors.
bool PipesReceive(int channel, uint32_t *code, int fds[2])
{
    uint32_t message[3] = {};
    struct iovec body = {message, sizeof message};
    alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    struct msghdr header = {};
    header.msg_iov = &body;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    // The message must be exactly three 32-bit words, 12 bytes. The flag makes the received
    // descriptors close-on-exec, so helpers started later do not inherit them.
    if (recvmsg(channel, &header, MSG_CMSG_CLOEXEC) != ssize_t(sizeof message))
        return false;
    struct cmsghdr *item = CMSG_FIRSTHDR(&header);
    if (item == nullptr || item->cmsg_type != SCM_RIGHTS || item->cmsg_len != CMSG_LEN(2 * sizeof(int)))
        return false;
    // Copied bytewise because the control data need not be aligned for int. The caller now owns
    // both descriptors.
    std::memcpy(fds, CMSG_DATA(item), 2 * sizeof(int));
    *code = message[0];
    return true;
}

TEST(ElevatedHelper, MalformedFramesStartNothing)
{
    const std::string oversized(4, '\xff');
    // A frame is a four-byte length, lowest byte first, followed by that many bytes:
    // \x09\0\0\0true promises nine and delivers four. The explicit sizes keep the NULs inside the
    // literals, which would otherwise end the text.
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"arguments without their final NUL", std::string("\x04\0\0\0cat\0", 8)},
        {"no program", std::string("\x02\0\0\0\0\0\x02\0\0\0\0\0", 12)},
        {"environment without its final NUL", std::string("\x05\0\0\0true\0\x03\0\0\0A=b", 16)},
        {"a frame longer than allowed", oversized},
        {"a frame cut short", std::string("\x09\0\0\0true", 8)},
    };
    char name[24];
    // The helper is told the requesting thread as eight hexadecimal digits: thread 4660 gives
    // -elevated-slave00001234.
    std::snprintf(name, sizeof name, "-elevated-slave%08x", unsigned(gettid()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid;
        int channel = HelperStart(name, &pid);
        ASSERT_GE(channel, 0);
        uint32_t code = 0;
        int fds[2] = {-1, -1};
        ASSERT_TRUE(PipesReceive(channel, &code, fds));
        EXPECT_EQ(code, kKXHelperMessage);
        ASSERT_EQ(write(fds[1], c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        // Closing the write end turns a short frame into end of input; left open, the helper would
        // go on waiting for the missing bytes.
        close(fds[1]);
        // No second message: the channel ends with the helper.
        char byte;
        EXPECT_EQ(read(channel, &byte, 1), 0);
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(fds[0]);
        close(channel);
    }
}

TEST(ElevatedHelper, FramesRoundTripAndOversizedOrShortOnesFail)
{
    int ends[2];
    ASSERT_TRUE(KXPipeCreate(ends));
    ASSERT_TRUE(KXFrameWrite(6, "abc\0d", ends[1]));
    ASSERT_TRUE(KXFrameWrite(0, "", ends[1]));
    ASSERT_TRUE(KXFrameWrite(9, "too long!", ends[1]));
    char *bytes;
    uint32_t length;
    ASSERT_TRUE(KXFrameRead(ends[0], 8, &bytes, &length));
    // The length of 6 counts the literal's own terminator after d, and the NUL in the middle
    // passes through like any other byte.
    EXPECT_EQ(std::string(bytes, length), std::string("abc\0d\0", 6));
    KXMemoryDeallocate(bytes);
    ASSERT_TRUE(KXFrameRead(ends[0], 8, &bytes, &length));
    EXPECT_EQ(length, 0u);
    KXMemoryDeallocate(bytes);
    EXPECT_FALSE(KXFrameRead(ends[0], 8, &bytes, &length));
    EXPECT_EQ(bytes, nullptr);
    // A frame whose body stops short.
    unsigned char prefix[4] = {10, 0, 0, 0};
    ASSERT_EQ(write(ends[1], prefix, 4), 4);
    ASSERT_EQ(write(ends[1], "12345", 5), 5);
    // With no writer left, the read meets the end after 5 of the 10 promised bytes instead of
    // waiting for more.
    close(ends[1]);
    EXPECT_FALSE(KXFrameRead(ends[0], 100, &bytes, &length));
    close(ends[0]);
}

}  // namespace

int main(int argc, char **argv)
{
    // This has to come before GoogleTest starts: a helper must speak only its protocol on the
    // channel and never run the tests.
    if (argc == 2 && KXCommandLineIsElevatedHelper(argv[1]))
        return KXElevatedHelperMain(argv[1]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
