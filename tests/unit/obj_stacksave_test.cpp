// Saving stacks to files: atomic replacement, modes, refusals and their
// messages, script-only stacks, and what reads back.
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_variable.h"
#include "services/svc_stream.h"
#include "tests/support/memory_stream.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/script_runtime.h"
#include "tests/support/stackfile_builder.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Saves stacks through KXDispatch::SaveStack into a scratch folder and checks the status, the
// message in KXresult, the bytes on disk, the permission bits and the names left in the folder.
// Tests start from a small generated stack read from memory, and Expected() writes the current
// stack to memory, so a file is judged against what the writer gives now and not against stored
// bytes. Write failures are provoked in a forked child, because a file size limit holds for a
// whole process. The umask, KXstackfileversion, KXcommandname and PATH are process-wide, so
// whatever a test changes has to be put back or set afresh.
class StackSaveTest : public kxtest::ScratchFolderTest {
protected:
    StackSaveTest() : ScratchFolderTest("kxsave", false) {}
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        // A fatal failure inside a helper returns from the helper alone; the wrapper is what makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXFontTableInitialize();
        // The round-trip test changes this global and may end early with 2400 or 2700 in it, so it
        // is set afresh for each test.
        KXstackfileversion = 5500;
        dispatch = new KXDispatch;
        Build();
    }
    void TearDown() override
    {
        // The mode test changes the umask and may end at an assertion before its own reset.
        umask(022);
        // Teardown runs in the reverse order of SetUp. The stack may still be null when the build
        // failed, which delete accepts.
        delete stack;
        delete dispatch;
        KXFontTableClear();
        kxtest::ScriptRuntimeStop();
        ScratchFolderTest::TearDown();
    }
    void Build()
    {
        std::vector<uint8_t> bytes = kxtest::GeneratedStackFile(5500, 3, 2);
        ASSERT_EQ(kxtest::MemoryRead(bytes, [&](KXStream *s) { return KXStackFileRead(s, &stack); }), 0);
    }
    std::string Result() { return kxtest::VariableText(KXresult); }
    std::string Path(const char *name) { return m_folder + "/" + name; }
    std::string Expected()
    {
        int status;
        std::vector<uint8_t> out =
            kxtest::MemoryWritten([&](KXStream *s) { return KXStackFileWrite(s, stack); }, &status);
        // EXPECT, because ASSERT returns without a value and does not compile in a function that
        // returns one.
        EXPECT_EQ(status, 0);
        return std::string(out.begin(), out.end());
    }
    static mode_t ModeOf(const std::string &path)
    {
        struct stat s;
        EXPECT_EQ(stat(path.c_str(), &s), 0);
        // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
        // becomes 0644.
        return s.st_mode & 07777;
    }
    KXVariable *log = nullptr;
    KXDispatch *dispatch = nullptr;
    // TearDown deletes this, so a test that puts another stack here must delete the old one first.
    KXStack *stack = nullptr;
};

TEST_F(StackSaveTest, SavesWholeFileWithModeFromUmaskAndNoBackup)
{
    // The expected mode is 0666 without the bits of the mask: 022 gives 0644, 002 gives 0664 and
    // 077 gives 0600. The mode of the replaced file is not carried over, so 0755 ends as 0644.
    struct Case {
        mode_t mask;
        mode_t oldMode;  // 0: no file before
        mode_t expected;
    } cases[] = {{022, 0, 0644}, {002, 0, 0664}, {022, 0755, 0644}, {077, 0777, 0600}};
    for (const Case &c : cases) {
        std::string target = Path("saved.kx");
        // Removes the file of the round before, so that a row with oldMode 0 really starts without
        // one. The first round has nothing to remove, and the result is ignored.
        unlink(target.c_str());
        if (c.oldMode != 0) {
            Put(target, "old contents");
            // chmod is not subject to the umask, so the old file gets exactly this mode whatever
            // mask the last round left.
            ASSERT_EQ(chmod(target.c_str(), c.oldMode), 0);
        }
        // A backup left by an earlier save goes too.
        Put(target + "~", "stale");
        // Set only after the old files are in place, so that it shapes nothing but the save.
        umask(c.mask);
        ASSERT_EQ(dispatch->SaveStack(stack, target.c_str()), 0) << Result();
        EXPECT_EQ(Get(target), Expected());
        EXPECT_EQ(ModeOf(target), c.expected) << std::oct << c.mask;
        EXPECT_EQ(Names(m_folder), std::vector<std::string>{"saved.kx"});
        // A successful save makes the target the stack's own file, which the save with an empty
        // path below relies on.
        EXPECT_STREQ(stack->fileName, target.c_str());
    }
    umask(022);
    // An empty path saves to the stack's own file.
    Put(Path("saved.kx"), "x");
    ASSERT_EQ(dispatch->SaveStack(stack, ""), 0);
    EXPECT_EQ(Get(Path("saved.kx")), Expected());
}

TEST_F(StackSaveTest, RefusalsKeepTheOldFile)
{
    Put(Path("locked.kx"), "old");
    // The folder stays writable, so a rename over this file would go through; the refusal has to
    // come from looking at the file itself.
    ASSERT_EQ(chmod(Path("locked.kx").c_str(), 0444), 0);
    ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
    // The last row needs a stack without a file name: it was read from memory, and the refused
    // saves before it must not have given it one.
    struct Case {
        std::string path;
        const char *message;
    } cases[] = {
        {Path("locked.kx"), "can't open stack file, no permission"},
        {Path("folder"), "can't open stack file, no permission"},
        {Path("missing/x.kx"), "can't open stack file"},
        {"", "stack does not have a filename"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(dispatch->SaveStack(stack, c.path.c_str()), 2) << c.path;
        EXPECT_EQ(Result(), c.message) << c.path;
    }
    EXPECT_EQ(Get(Path("locked.kx")), "old");
    // The running program is never replaced by a stack.
    Put(Path("installer"), "program");
    const char *previous = KXcommandname;
    std::string self = Path("installer");
    // Points into self, so the old value has to be back before self goes out of scope. The checks
    // between are EXPECTs, which let the test run on to that line.
    KXcommandname = self.c_str();
    EXPECT_EQ(dispatch->SaveStack(stack, self.c_str()), 2);
    EXPECT_EQ(Result(), "can't save into installer");
    KXcommandname = previous;
    EXPECT_EQ(Get(Path("installer")), "program");
}

TEST_F(StackSaveTest, OnlyARegularFileIsReplaced)
{
    // A pipe, a device (a null device made here, when this user may make
    // one) and links to them stay what they are, and nothing is left
    // beside them.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink(Path("pipe").c_str(), Path("pipe-link").c_str()), 0);
    // Making a device takes privileges, so a failure is noted here and does not fail the test.
    bool device = mknod(Path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    ASSERT_EQ(symlink(Path("null").c_str(), Path("null-link").c_str()), 0);
    struct Case {
        const char *name;
        mode_t type;
    } cases[] = {{"pipe", S_IFIFO}, {"pipe-link", S_IFIFO}, {"null", S_IFCHR}, {"null-link", S_IFCHR}};
    // Nobody reads from the pipe, so a save that opened it for writing in the ordinary way would
    // wait there and not return 2.
    for (const Case &c : cases) {
        if (c.type == S_IFCHR && !device)
            continue;
        EXPECT_EQ(dispatch->SaveStack(stack, Path(c.name).c_str()), 2) << c.name;
        EXPECT_EQ(Result(), "can't open stack file") << c.name;
        struct stat s;
        // stat follows links, so the link rows check the type of what the link points to.
        ASSERT_EQ(stat(Path(c.name).c_str(), &s), 0);
        EXPECT_EQ(s.st_mode & S_IFMT, c.type) << c.name;
    }
    // The link to the device exists even when the device does not. The list is in sorted order,
    // which puts "null" in front of "null-link".
    std::vector<std::string> left = {"null-link", "pipe", "pipe-link"};
    if (device)
        left.insert(left.begin(), "null");
    EXPECT_EQ(Names(m_folder), left);
}

TEST_F(StackSaveTest, FailedWriteLeavesTheOldFileAndNoTemporary)
{
    Put(Path("big.kx"), "old contents");
    // The limit and the signal setting stay in the child, and the parent can still write files
    // afterwards.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Files may not grow past 64 bytes in the child: the write fails.
        signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error; the signal's default
        // action would end the child before SaveStack could report anything.
        struct rlimit limit = {64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        int status = dispatch->SaveStack(stack, Path("big.kx").c_str());
        // Checks made in the child would not reach the parent's test result, so the verdict
        // travels as the exit status. _exit also skips exit handlers and TearDown, which belong to
        // the parent.
        _exit(status == 2 && Result() == "Error writing stack (disk full?)" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit, so a child ended by a signal fails
    // here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Get(Path("big.kx")), "old contents");
    EXPECT_EQ(Names(m_folder), std::vector<std::string>{"big.kx"});
}

// A stack whose file is several times the size of the buffer a save
// streams through, with one record (the stack's, whose script is long)
// larger than the buffer on its own: its length goes in front of it once
// the rest of it is already in the file.
class LargeStackSaveTest : public StackSaveTest {
protected:
    void SetUp() override
    {
        StackSaveTest::SetUp();
        delete stack;
        // If the read below fails, TearDown must not find the pointer just deleted.
        stack = nullptr;
        std::vector<uint8_t> bytes = kxtest::GeneratedStackFile(5500, 1500, 12);
        ASSERT_EQ(kxtest::MemoryRead(bytes, [&](KXStream *s) { return KXStackFileRead(s, &stack); }), 0);
        std::string script = "on mouseUp\n";
        // Each line holds the script's length before it, 11 for the first, so no two are alike and
        // a lost, repeated or misplaced piece shows up in the comparison.
        while (script.size() < KXFileWriterStream::kBufferSize * 3 / 2)
            script += "  -- a comment line of the long script, " + std::to_string(script.size()) + "\n";
        script += "end mouseUp\n";
        ASSERT_TRUE(stack->SetScript(KXStringRef(script.data(), uint32_t(script.size()))));
    }
};

TEST_F(LargeStackSaveTest, SavesTheBytesItWouldWriteToMemory)
{
    std::string expected = Expected();
    // Guards the fixture: with a larger buffer or a smaller stack the save might no longer go out
    // in several pieces.
    ASSERT_GT(expected.size(), 2 * KXFileWriterStream::kBufferSize);
    Put(Path("large.kx"), "old contents");
    ASSERT_EQ(dispatch->SaveStack(stack, Path("large.kx").c_str()), 0) << Result();
    // Compared inside EXPECT_TRUE so that a mismatch does not print several buffers of bytes.
    EXPECT_TRUE(Get(Path("large.kx")) == expected);
    EXPECT_EQ(Names(m_folder), std::vector<std::string>{"large.kx"});
    // What was saved reads back and saves the same bytes again.
    KXStack *again = nullptr;
    KXStream *stream = KXStreamOpenMemory(KXStringRef(expected.data(), uint32_t(expected.size())));
    ASSERT_EQ(KXStackFileRead(stream, &again), 0);
    KXStreamClose(&stream);
    ASSERT_EQ(dispatch->SaveStack(again, Path("again.kx").c_str()), 0) << Result();
    EXPECT_TRUE(Get(Path("again.kx")) == expected);
    delete again;
}

TEST_F(LargeStackSaveTest, WriteFailingHalfwayKeepsTheOldFileAndLeavesNoTemporary)
{
    Put(Path("large.kx"), "old contents");
    // Half a buffer is exceeded before one whole buffer is on disk, two buffers only after earlier
    // data has gone out. The file is longer than both bounds, as the test above asserts.
    for (rlim_t bound : {rlim_t(KXFileWriterStream::kBufferSize / 2), rlim_t(KXFileWriterStream::kBufferSize * 2)}) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Files may not grow past the bound in the child: a write of
            // the buffer fails partway through the file.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {bound, bound};
            setrlimit(RLIMIT_FSIZE, &limit);
            // The child saves its own copy of the stack, so the second round starts from an
            // unchanged one.
            int status = dispatch->SaveStack(stack, Path("large.kx").c_str());
            _exit(status == 2 && Result() == "Error writing stack (disk full?)" ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << bound;
        EXPECT_EQ(Get(Path("large.kx")), "old contents");
        EXPECT_EQ(Names(m_folder), std::vector<std::string>{"large.kx"});
    }
}

TEST_F(StackSaveTest, LinkTargetReplacesTheLinkedFile)
{
    Put(Path("real.kx"), "old");
    ASSERT_EQ(symlink(Path("real.kx").c_str(), Path("link.kx").c_str()), 0);
    ASSERT_EQ(dispatch->SaveStack(stack, Path("link.kx").c_str()), 0);
    struct stat s;
    // lstat describes the link itself. A save that renamed its new file over the link would leave
    // a regular file here and the old bytes in real.kx.
    ASSERT_EQ(lstat(Path("link.kx").c_str(), &s), 0);
    EXPECT_TRUE(S_ISLNK(s.st_mode));
    EXPECT_EQ(Get(Path("real.kx")), Expected());
}

TEST_F(StackSaveTest, SavedFileReadsBackAndSavesTheSameBytes)
{
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        // Stays the same for both saves of a round, so that their bytes can be compared.
        KXstackfileversion = format;
        ASSERT_EQ(dispatch->SaveStack(stack, Path("round.kx").c_str()), 0);
        std::string first = Get(Path("round.kx"));
        KXStack *again = nullptr;
        KXStream *stream = KXStreamOpenMemory(KXStringRef(first.data(), uint32_t(first.size())));
        ASSERT_EQ(KXStackFileRead(stream, &again), 0) << format;
        KXStreamClose(&stream);
        ASSERT_EQ(dispatch->SaveStack(again, Path("round2.kx").c_str()), 0);
        // Equal bytes show that reading loses or alters nothing that the writer puts out.
        EXPECT_EQ(Get(Path("round2.kx")), first) << format;
        delete again;
    }
}

TEST_F(StackSaveTest, ScriptOnlyStackSavesWithMarkAndCrLf)
{
    KXStack *script = nullptr;
    // The accented letter is the single byte E9 here and the UTF-8 pair C3 A9 in the file, which
    // also gains a byte order mark and CR LF line ends.
    const char text[] = "script \"Lib\"\non x\n  put \"caf\xE9\"\nend x\n";
    ASSERT_EQ(KXStackFileReadScriptOnly(text, sizeof text - 1, &script), 0);
    ASSERT_EQ(dispatch->SaveStack(script, Path("lib.kxs").c_str()), 0) << Result();
    EXPECT_EQ(Get(Path("lib.kxs")),
              "\xEF\xBB\xBFscript \"Lib\"\r\non x\r\n  put \"caf\xC3\xA9\"\r\nend x\r\n");
    // Needs a umask of 022: 0666 without those bits is 0644.
    EXPECT_EQ(ModeOf(Path("lib.kxs")), mode_t(0644));
    Put(Path("ro.kxs"), "x");
    ASSERT_EQ(chmod(Path("ro.kxs").c_str(), 0444), 0);
    EXPECT_EQ(dispatch->SaveStack(script, Path("ro.kxs").c_str()), 2);
    EXPECT_EQ(Result(), "can't open stack script file, no permission");
    EXPECT_NE(script->currentCard, nullptr);
    delete script;
}

TEST_F(StackSaveTest, SystemPathIsSplitAtColons)
{
    ASSERT_EQ(dispatch->SaveStack(stack, Path("onpath.kx").c_str()), 0);
    const char *old = getenv("PATH");
    // Copied, because setenv may invalidate the text that getenv returned.
    std::string saved = old != nullptr ? old : "";
    // The first entry does not exist, so the file turns up only if the list is split and the
    // search goes on past a missing folder.
    setenv("PATH", ("/nonexistent-kx:" + m_folder).c_str(), 1);
    KXStack *found = nullptr;
    const char name[] = "onpath.kx";
    int status = dispatch->LocateStackFile(KXStringRef(name, sizeof name - 1), &found);
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(status, 0) << Result();
    EXPECT_NE(found, nullptr);
}

}  // namespace
