#include "platform/shim/shim_instance.h"
#include "platform/windows/win_relaunch.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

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
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    char read_back[8] = {};
    EXPECT_TRUE(KXShimPidFileReadLive(path.c_str(), read_back, sizeof read_back));
    EXPECT_EQ(std::string(read_back, 8), "12345678");
    EXPECT_TRUE(KXShimProcessRuns(uint32_t(child)));
    ASSERT_EQ(write(finish[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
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
    // one from this user is answered.
    bool asAnotherUser = geteuid() == 0;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (asAnotherUser && (chmod(root.c_str(), 0755) != 0 || chmod(path.c_str(), 0777) != 0 ||
                              setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        uint32_t answer = 0;
        bool answered = KXShimInstanceRequest(path.c_str(), 1027, "from another", 2.0, &answer);
        _exit(answered ? 1 : 0);
    }
    uint32_t kind = 0;
    std::string data;
    if (asAnotherUser) {
        EXPECT_EQ(KXShimInstanceAccept(listener, 2.0, &kind, &data), -2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (asAnotherUser) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a peer of another user got an answer";
    }

    std::thread asker([&] {
        uint32_t answer = 0;
        EXPECT_TRUE(KXShimInstanceRequest(path.c_str(), 1027, "a \"b c\"", 2.0, &answer));
        EXPECT_EQ(answer, 77u);
    });
    int connection = KXShimInstanceAccept(listener, 2.0, &kind, &data);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(kind, 1027u);
    EXPECT_EQ(data, "a \"b c\"");
    KXShimInstanceAnswer(connection, 77);
    asker.join();
    // A request longer than the limit is not sent.
    uint32_t answer = 0;
    EXPECT_FALSE(KXShimInstanceRequest(path.c_str(), 1027, std::string(KXshiminstancerequestlimit + 1, 'x'), 1.0,
                                       &answer));
    close(listener);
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
