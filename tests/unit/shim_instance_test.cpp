#include "platform/shim/shim_instance.h"
#include "platform/windows/win_relaunch.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every wait of these tests is bounded, so that a fault fails the test
// instead of blocking it.
const int kWaitMilliseconds = 10000;

// Whether the descriptor has something to read (a connection pending, for
// a listening socket) within the bound.
bool Readable(int fd)
{
    struct pollfd entry = {fd, POLLIN, 0};
    int ready;
    do
        ready = poll(&entry, 1, kWaitMilliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// The child's status once it has ended; a child still running after the
// bound is killed, and the answer is -1.
int WaitChild(pid_t child)
{
    int status = 0;
    for (int waited = 0; waited < kWaitMilliseconds; waited += 10) {
        if (waitpid(child, &status, WNOHANG) == child)
            return status;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

class InstanceFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = kxtest::ScratchFolderMake("kxinstance");
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override { kxtest::ScratchFolderRemove(root); }
    std::string root;
};

TEST_F(InstanceFolder, OnlyAPrivateFolderOfTheUserIsUsable)
{
    struct Case {
        const char *name;
        mode_t mode;
        bool otherOwner;
        bool link;
        KXShimFolderStatus status;
    };
    const Case cases[] = {
        {"private", 0700, false, false, kKXShimFolderUsable},
        {"group", 0750, false, false, kKXShimFolderOpenToOthers},
        {"world", 0701, false, false, kKXShimFolderOpenToOthers},
        {"owner", 0700, true, false, kKXShimFolderWrongOwner},
        {"link", 0700, false, true, kKXShimFolderNotFolder},
    };
    for (const Case &c : cases) {
        if (c.otherOwner && geteuid() != 0)
            continue;  // only the superuser can give a folder away
        std::string path = root + "/" + c.name;
        std::string made = c.link ? root + "/target" : path;
        ASSERT_EQ(mkdir(made.c_str(), 0700), 0);
        ASSERT_EQ(chmod(made.c_str(), c.mode), 0);
        if (c.otherOwner) {
            ASSERT_EQ(chown(made.c_str(), 65534, 65534), 0);
        }
        if (c.link) {
            ASSERT_EQ(symlink(made.c_str(), path.c_str()), 0);
        }
        EXPECT_EQ(KXShimFolderCheck(path.c_str()), c.status) << c.name;
    }
    std::string file = root + "/file";
    ASSERT_EQ(std::system(("touch " + file).c_str()), 0);
    EXPECT_EQ(KXShimFolderCheck(file.c_str()), kKXShimFolderNotFolder);
    EXPECT_EQ(KXShimFolderCheck((root + "/none").c_str()), kKXShimFolderMissing);
}

TEST_F(InstanceFolder, TheRuntimeFolderIsMadePrivateAndRefusedWhenOpen)
{
    const char *saved = std::getenv("XDG_RUNTIME_DIR");
    std::string keep = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
    std::string path;
    EXPECT_TRUE(KXShimInstanceFolder("leaf", &path));
    EXPECT_EQ(path, root + "/leaf");
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    EXPECT_FALSE(KXShimInstanceFolder("leaf", &path));
    ASSERT_EQ(symlink("/tmp", (root + "/linked").c_str()), 0);
    EXPECT_FALSE(KXShimInstanceFolder("linked", &path));
    if (saved != nullptr)
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(InstanceFolder, APidFileIsLiveWhileItsOwnerHoldsIt)
{
    std::string path = root + "/a.pid";
    const char record[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    // A child holds the file, then ends: its file is then stale.
    int ready[2], finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = KXShimPidFileCreate(path.c_str(), record, sizeof record);
        char byte = fd >= 0 ? 'y' : 'n';
        (void)!write(ready[1], &byte, 1);
        (void)!read(finish[0], &byte, 1);
        _exit(0);
    }
    close(ready[1]);
    close(finish[0]);
    char byte = 0;
    if (!Readable(ready[0]) || read(ready[0], &byte, 1) != 1 || byte != 'y') {
        WaitChild(child);
        FAIL() << "the child did not report its pid file within " << kWaitMilliseconds << " ms";
    }
    char read_back[8] = {};
    EXPECT_TRUE(KXShimPidFileReadLive(path.c_str(), read_back, sizeof read_back));
    EXPECT_EQ(std::string(read_back, 8), "12345678");
    EXPECT_TRUE(KXShimProcessRuns(uint32_t(child)));
    ASSERT_EQ(write(finish[1], "x", 1), 1);
    ASSERT_EQ(WaitChild(child), 0) << "the child holding the pid file did not end";
    close(ready[0]);
    close(finish[1]);
    EXPECT_FALSE(KXShimPidFileReadLive(path.c_str(), read_back, sizeof read_back));
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "a stale pid file is removed";
    EXPECT_FALSE(KXShimProcessRuns(uint32_t(child)));
}

TEST_F(InstanceFolder, RequestsPassOnlyBetweenProcessesOfOneUser)
{
    std::string path = root + "/s.sock";
    int listener = KXShimInstanceListen(path.c_str());
    ASSERT_GE(listener, 0);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A request from a process of another user is turned away unanswered;
    // one from this user is answered. The other user reaches the socket
    // from inside its folder: a folder above may be closed to it.
    bool asAnotherUser = geteuid() == 0;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (asAnotherUser && (chmod(root.c_str(), 0755) != 0 || chmod(path.c_str(), 0777) != 0 ||
                              chdir(root.c_str()) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        uint32_t answer = 0;
        bool answered = KXShimInstanceRequest(asAnotherUser ? "s.sock" : path.c_str(), 1027, "from another", 2.0,
                                              &answer);
        _exit(answered ? 1 : 0);
    }
    uint32_t kind = 0;
    std::string data;
    if (asAnotherUser) {
        if (Readable(listener)) {
            EXPECT_EQ(KXShimInstanceAccept(listener, 2.0, &kind, &data), -2);
        } else {
            ADD_FAILURE() << "no request from the process of another user within " << kWaitMilliseconds << " ms";
        }
    }
    int status = WaitChild(child);
    ASSERT_NE(status, -1) << "the process of another user did not end";
    if (asAnotherUser) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a peer of another user got an answer";
    }

    std::thread asker([&] {
        uint32_t answer = 0;
        EXPECT_TRUE(KXShimInstanceRequest(path.c_str(), 1027, "a \"b c\"", 2.0, &answer));
        EXPECT_EQ(answer, 77u);
    });
    if (Readable(listener)) {
        int connection = KXShimInstanceAccept(listener, 2.0, &kind, &data);
        EXPECT_GE(connection, 0);
        EXPECT_EQ(kind, 1027u);
        EXPECT_EQ(data, "a \"b c\"");
        if (connection >= 0)
            KXShimInstanceAnswer(connection, 77);
    } else {
        ADD_FAILURE() << "no request from this user within " << kWaitMilliseconds << " ms";
    }
    asker.join();
    // A request longer than the limit is not sent.
    uint32_t answer = 0;
    EXPECT_FALSE(KXShimInstanceRequest(path.c_str(), 1027, std::string(KXshiminstancerequestlimit + 1, 'x'), 1.0,
                                       &answer));
    close(listener);
}

// A folder under base whose socket path <folder>/s.sock has the length,
// made of nested folders of at most 200 characters each; "" when base is
// too long for that.
std::string FolderForSocketPath(const std::string &base, size_t length)
{
    const size_t leaf = std::string("/s.sock").size();
    std::string folder = base;
    while (folder.size() + leaf < length) {
        size_t missing = length - leaf - folder.size();
        // Each level adds a slash and a name; a last level of one
        // character is avoided by making the one before it shorter.
        size_t name = missing - 1 > 200 ? (missing - 1 > 201 ? 200 : 199) : missing - 1;
        if (name == 0)
            return "";
        folder += "/" + std::string(name, 'f');
        if (mkdir(folder.c_str(), 0700) != 0)
            return "";
    }
    return folder.size() + leaf == length ? folder : "";
}

TEST_F(InstanceFolder, RequestsPassWhateverTheLengthOfTheSocketPath)
{
    // A socket address holds 107 bytes of path: the lengths around that
    // limit and far beyond it.
    const size_t lengths[] = {100, 107, 108, 200, 1000};
    for (size_t length : lengths) {
        SCOPED_TRACE("path of " + std::to_string(length) + " bytes");
        std::string base = root + "/" + std::to_string(length);
        if (base.size() + std::string("/s.sock").size() + 2 > length)
            continue;  // the test's own folder lies too deep for this case
        ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
        std::string folder = FolderForSocketPath(base, length);
        ASSERT_FALSE(folder.empty());
        std::string path = folder + "/s.sock";
        ASSERT_EQ(path.size(), length);
        int listener = KXShimInstanceListen(path.c_str());
        ASSERT_GE(listener, 0);
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        std::thread asker([&] {
            uint32_t answer = 0;
            EXPECT_TRUE(KXShimInstanceRequest(path.c_str(), 9, path, 2.0, &answer));
            EXPECT_EQ(answer, uint32_t(length));
        });
        if (Readable(listener)) {
            uint32_t kind = 0;
            std::string data;
            int connection = KXShimInstanceAccept(listener, 2.0, &kind, &data);
            EXPECT_GE(connection, 0);
            EXPECT_EQ(data, path);
            if (connection >= 0)
                KXShimInstanceAnswer(connection, uint32_t(length));
        } else {
            ADD_FAILURE() << "no request within " << kWaitMilliseconds << " ms";
        }
        asker.join();
        close(listener);
        // With nobody listening a request fails at once.
        uint32_t answer = 0;
        EXPECT_FALSE(KXShimInstanceRequest(path.c_str(), 9, path, 2.0, &answer));
    }
}

TEST(RelaunchArguments, SplitAtBlanksWithQuotedArguments)
{
    struct Case {
        const char *text;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {" a\tb\nc\r\vd\fe ", {"a", "b", "c", "d", "e"}},
        {"/x/engine -u \"two words\" last", {"/x/engine", "-u", "two words", "last"}},
        {"\"\" a \"unclosed rest", {"a", "unclosed rest"}},
        {"a\"b c\"", {"a\"b", "c\""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KXRelaunchArguments(c.text), c.arguments) << c.text;
}

TEST(RelaunchRecord, NameCarriesTheExecutableTheTextAndTheProcess)
{
    uint32_t one[12], two[12], other[12];
    ASSERT_TRUE(KXPidRecordMake(one, "Stack"));
    ASSERT_TRUE(KXPidRecordMake(two, "Stack"));
    ASSERT_TRUE(KXPidRecordMake(other, ""));
    EXPECT_EQ(KXPidFileName(one).substr(0, 67), KXPidFileName(two).substr(0, 67));
    EXPECT_NE(KXPidFileName(one).substr(0, 67), KXPidFileName(other).substr(0, 67));
    char pid[16];
    std::snprintf(pid, sizeof pid, "_%08x.pid", unsigned(getpid()));
    std::string name = KXPidFileName(one);
    EXPECT_EQ(name.size(), 2u + 64 + 13);
    EXPECT_EQ(name.substr(66), pid);
    // The digest of the empty text, last byte of each word first.
    EXPECT_EQ(KXPidFileName(other).substr(34, 32), "d98c1dd404b2008f980980e97e42f8ec");
}

}  // namespace
