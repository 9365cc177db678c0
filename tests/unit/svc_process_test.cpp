/*
 * Runs real programs as child processes and checks the shell function, the table of open processes
 * and the handing of documents to an opener. The table is global: opening appends an entry,
 * closing drops its pipes, and a sweep removes entries whose program has ended and whose output
 * has been read. Ending and collecting are separate steps, so tests first wait for a pid without
 * collecting it and then call the table code. The fixture starts the script runtime, notifications
 * and display before each test and takes them down in reverse order.
 */
#include "services/svc_process.h"

#include "commands/cmd_globalprops.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/script_runtime.h"
#include "services/svc_notify.h"
#include "services/svc_openfile.h"
#include "services/svc_result.h"
#include "services/svc_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {


class ProcessTest : public kxtest::ScratchFolderTest {
protected:
    // The tests use bare names such as "fakeshell" and "written", so they depend on the scratch
    // folder being the working directory.
    ProcessTest() : ScratchFolderTest("kxprocess", true) {}
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        KXVariable *log;
        // A fatal assertion inside a helper only returns from that helper; this wrapper makes the
        // failure stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        ASSERT_TRUE(KXNotifyInitialize());
        KXdisplay = new KXDisplay;
        KXquitting = 0;
        // The interpreter setting is global, and some tests replace it; an empty one keeps their
        // choice from reaching the next test.
        KXshellcommand.clear();
    }
    void TearDown() override
    {
        // Empties the table so that the next test counts from 0. A program opened without pipes is
        // not ended by this and runs on.
        KXProcessesKillAll();
        delete KXdisplay;
        KXdisplay = nullptr;
        KXNotifyFinalize();
        kxtest::ScriptRuntimeStop();
        ScratchFolderTest::TearDown();
    }

    // Runs a command through the shell function: its status and output.
    static int Shell(const std::string &command, std::string *output)
    {
        // One working value takes the command in and brings the output back. When the run fails,
        // it can still hold the command, as the closed case further down expects.
        KXWorkValue value;
        value.CopyText(command.data(), uint32_t(command.size()));
        int status = KXShellRun(value);
        *output = KXServicesValueText(value);
        return status;
    }

    // The name is the command line as it was opened. The pointer refers to a slot of the table, so
    // use it only until a sweep removes entries.
    static KXProcessEntry *Entry(const char *name)
    {
        uint16_t index;
        if (!KXOpenFileTableFind(KXprocesses, KXprocesscount, name, &index))
            return nullptr;
        return &KXprocesses[index];
    }

    // Waits until the process has ended, without collecting it.
    static void WaitForEnd(pid_t pid)
    {
        siginfo_t info;
        // WNOWAIT leaves the ended child waitable. A plain wait would take its exit status, and
        // the table code would have nothing left to collect.
        ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
    }

    // Reads everything the entry's output gives until it is at its end,
    // waiting on the pipe between reads.
    static std::string ReadToEnd(KXProcessEntry *entry)
    {
        std::string text;
        int fd = static_cast<KXFileStream *>(entry->output)->handle;
        for (;;) {
            char buffer[256];
            // The count goes in as the room in the buffer and comes back as the bytes read.
            uint32_t count = sizeof buffer;
            int status = KXStreamReadRaw(buffer, 1, &count, entry->output);
            text.append(buffer, count);
            // Status 3 goes on like 0, since it can come with nothing to read yet; another status
            // ends the loop, but only after its bytes were appended.
            if (status != 0 && status != 3)
                break;
            if (KXStreamAtEnd(entry->output))
                break;
            // No bytes and not at the end means that the program has written nothing new. The poll
            // blocks until data or a hang-up arrives; without it the loop would spin.
            if (count == 0) {
                struct pollfd ready = {fd, POLLIN, 0};
                poll(&ready, 1, -1);
            }
        }
        return text;
    }

    static void Write(KXProcessEntry *entry, const std::string &text)
    {
        ASSERT_EQ(KXStreamWriteRaw(text.data(), 1, text.size(), entry->input), 0);
    }
};

// ---- the shell function -----------------------------------------------------------------

TEST_F(ProcessTest, ShellGivesOutputAndExitCode)
{
    // The function's own status is 0 in each case, even for "exit 3": the exit code is left as the
    // result text, and code 0 gives an empty text. A program ended by a signal gives 128 plus its
    // number, so signal 9 gives 137. CR LF becomes LF, error output joins the normal output, and a
    // read from the input meets its end at once.
    const struct {
        const char *command;
        const char *output;
        const char *result;
    } cases[] = {
        {"printf 'a\\r\\nb\\n'", "a\nb\n", ""},
        {"exit 3", "", "3"},
        {"echo to-error >&2; exit 0", "to-error\n", ""},
        {"echo \"it's\" here", "it's here\n", ""},
        {"read line; echo \"[$line]\"", "[]\n", ""},
        {"kill -9 $$", "", "137"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        std::string output;
        EXPECT_EQ(Shell(c.command, &output), 0);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(KXServicesResultGet(), c.result);
        EXPECT_EQ(KXprocesscount, 0);
    }
}

TEST_F(ProcessTest, ShellOutputLargerThanAPipeArrivesWholeAndInOrder)
{
    std::string output;
    // Each of the 4000 lines is written as 5 digits, CR and LF, 28000 bytes in all, and must come
    // back as 24000 once the CRs are gone. The numbering exposes a lost, doubled or swapped piece.
    ASSERT_EQ(Shell("i=0; while [ $i -lt 4000 ]; do printf '%05d\\r\\n' $i; i=$((i+1)); done", &output), 0);
    std::string expected;
    char line[16];
    for (int i = 0; i < 4000; i++) {
        snprintf(line, sizeof line, "%05d\n", i);
        expected += line;
    }
    EXPECT_EQ(output, expected);
}

TEST_F(ProcessTest, ShellReturnsWhenTheCommandEndsThoughAChildHoldsItsOutput)
{
    std::string output;
    // The background sleep inherits the output pipe, so the pipe does not reach its end when the
    // shell exits. The return must therefore follow the end of the command, not the end of its
    // output.
    ASSERT_EQ(Shell("sleep 30 & echo $! > left; echo done", &output), 0);
    EXPECT_EQ(output, "done\n");
    pid_t left = pid_t(std::atoi(Get("left").c_str()));
    // Text that is no number gives 0, and kill with pid 0 would signal the whole process group,
    // the test program included.
    ASSERT_GT(left, 0);
    kill(left, SIGKILL);
}

TEST_F(ProcessTest, ShellThatCannotStartAddsError539WithTheCommand)
{
    KXshellcommand = "/no/such/shell";
    std::string output;
    EXPECT_EQ(Shell("echo hi", &output), 2);
    KXStringRef text = KXexecutionerrors->GetText();
    // The last item of the error is the command, not the interpreter that was not found.
    EXPECT_EQ(std::string(text.data, text.length), "539,0,0,echo hi");
    EXPECT_EQ(KXprocesscount, 0);
}

TEST_F(ProcessTest, ShellCommandSettingIsTheInterpreter)
{
    // Prints its first two arguments with a bar between them, which shows that "a b" arrives whole
    // as the one argument after -c.
    Put("fakeshell", "#!/bin/sh\necho \"$1|$2\"\n");
    ASSERT_EQ(chmod("fakeshell", 0755), 0);
    KXshellcommand = m_folder + "/fakeshell";
    std::string output;
    ASSERT_EQ(Shell("a b", &output), 0);
    EXPECT_EQ(output, "-c|a b\n");
}

// What a handler running during the shell's wait does to the shell entry.
struct DuringWait {
    // True closes the entry; false ends its program with signal 15.
    bool close;
    // Stays 0 until the handler has acted, so it also serves as the mark that keeps the handler
    // from acting twice.
    pid_t pid = 0;
};

// Called during the shell's wait, possibly before the entry exists and again after it was changed;
// in both cases it returns without doing anything.
void ActOnShellEntry(void *user)
{
    DuringWait *act = static_cast<DuringWait *>(user);
    uint16_t index;
    if (act->pid != 0 || !KXOpenFileTableFind(KXprocesses, KXprocesscount, "shell", &index))
        return;
    // Saved first, because killing sets the entry's id to 0 and the test needs the pid afterwards.
    act->pid = pid_t(KXprocesses[index].id);
    if (act->close)
        KXProcessClose(index);
    else
        KXProcessKill(KXprocesses[index].id, 15);
}

TEST_F(ProcessTest, ShellEntryChangedDuringTheWaitIsLookedUpAgain)
{
    for (bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "killed");
        DuringWait act{close};
        KXWaitCallback *node = nullptr;
        ASSERT_TRUE(KXdisplay->AddWaitCallback(ActOnShellEntry, &act, &node));
        KXexecutionerrors->Clear();
        std::string output;
        int status = Shell("sleep 30; echo never", &output);
        // The callback points at the local act, so it is removed before the checks below can leave
        // the function.
        KXdisplay->RemoveWaitCallback(node);
        ASSERT_NE(act.pid, 0);
        EXPECT_EQ(output, close ? "sleep 30; echo never" : "");
        if (close) {
            // The shell lost its entry's output: interrupted, the program runs on.
            EXPECT_EQ(status, 2);
            KXStringRef text = KXexecutionerrors->GetText();
            EXPECT_EQ(std::string(text.data, text.length), "538,0,0,sleep 30; echo never");
            // The closed entry no longer leads to this program, so the test ends and collects it
            // itself.
            kill(act.pid, SIGKILL);
            waitpid(act.pid, nullptr, 0);
        } else {
            // Killed: its exit code counts as 0.
            EXPECT_EQ(status, 0);
            EXPECT_EQ(KXServicesResultGet(), "");
        }
    }
}

// ---- open process -----------------------------------------------------------------------

TEST_F(ProcessTest, UpdateModeWritesAndReadsThroughBothPipes)
{
    ASSERT_TRUE(KXProcessOpen("cat", nullptr, KX_PROCESS_UPDATE, false));
    EXPECT_EQ(KXServicesResultGet(), "");
    KXProcessEntry *entry = Entry("cat");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->input, nullptr);
    ASSERT_NE(entry->output, nullptr);
    EXPECT_EQ(entry->mode, KX_PROCESS_UPDATE);
    // Passing false as the last argument of the open gives an entry with text set to 1.
    EXPECT_EQ(entry->text, 1);
    // Nothing reads while this writes, so the text must be short enough for the pipes to hold it.
    ASSERT_NO_FATAL_FAILURE(Write(entry, "line one\nline two\n"));
    // Closing the input ends cat once it has copied everything.
    KXStreamClose(&entry->input);
    EXPECT_EQ(ReadToEnd(entry), "line one\nline two\n");
    pid_t pid = pid_t(entry->id);
    ASSERT_NO_FATAL_FAILURE(WaitForEnd(pid));
    KXProcessTableSweep();
    EXPECT_EQ(KXprocesscount, 0);
}

TEST_F(ProcessTest, ModesKeepOnlyThePipesTheyNeed)
{
    const struct {
        int32_t mode;
        bool input;
        bool output;
    } cases[] = {
        {KX_PROCESS_APPEND, true, false}, {KX_PROCESS_NEITHER, false, false}, {KX_PROCESS_READ, false, true},
        {KX_PROCESS_WRITE, true, false},  {KX_PROCESS_UPDATE, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(KXProcessOpen("sleep 30", nullptr, c.mode, false));
        // The table is empty at the start of each round, so the last entry is the one just opened.
        KXProcessEntry &entry = KXprocesses[KXprocesscount - 1];
        EXPECT_EQ(entry.input != nullptr, c.input);
        EXPECT_EQ(entry.output != nullptr, c.output);
        EXPECT_NE(entry.id, 0u);
        KXProcessKill(entry.id, 9);
        // No wait stands between the kill and this check: the kill itself collects the child and
        // clears the id.
        EXPECT_EQ(entry.id, 0u);
        KXProcessClose(uint16_t(KXprocesscount - 1));
        KXProcessTableSweep();
        EXPECT_EQ(KXprocesscount, 0);
    }
}

TEST_F(ProcessTest, DocumentIsOneArgumentNeverSplicedIntoTheCommand)
{
    // Had a shell parsed this text, the touch would have created the file "spliced". The quotes in
    // the command line are parsed, so printf gets <%s> as its format and the whole document as one
    // argument.
    const char *document = "a \"b\" $(touch spliced) ; c";
    ASSERT_TRUE(KXProcessOpen("printf \"<%s>\"", document, KX_PROCESS_READ, false));
    // The entry is named by the command line alone, without the document.
    KXProcessEntry *entry = Entry("printf \"<%s>\"");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(ReadToEnd(entry), std::string("<") + document + ">");
    EXPECT_EQ(Get("spliced"), "<missing>");
}

TEST_F(ProcessTest, ProgramThatCannotStartLeavesNoEntry)
{
    // A missing program, an empty line and a line of blanks fail alike, and the open itself
    // reports it.
    for (const char *line : {"/no/such/program", "", "   "}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(KXProcessOpen(line, nullptr, KX_PROCESS_UPDATE, false));
        EXPECT_EQ(KXServicesResultGet(), "not opened");
        EXPECT_EQ(KXprocesscount, 0);
    }
}

TEST_F(ProcessTest, WriteModeFeedsTheProgram)
{
    ASSERT_TRUE(KXProcessOpen("sh -c \"cat > written\"", nullptr, KX_PROCESS_WRITE, false));
    KXProcessEntry *entry = &KXprocesses[0];
    ASSERT_NO_FATAL_FAILURE(Write(entry, "abc\n"));
    pid_t pid = pid_t(entry->id);
    // Closing drops the input pipe, which gives cat its end of file. The entry stays, with no
    // mode, until the program has ended and a sweep runs.
    KXProcessClose(0);
    EXPECT_EQ(KXprocesses[0].mode, KX_PROCESS_NEITHER);
    ASSERT_NO_FATAL_FAILURE(WaitForEnd(pid));
    KXProcessTableSweep();
    EXPECT_EQ(KXprocesscount, 0);
    EXPECT_EQ(Get("written"), "abc\n");
}

TEST_F(ProcessTest, EndedProcessWithUnreadOutputHoldsTheReapingPass)
{
    ASSERT_TRUE(KXProcessOpen("printf held", nullptr, KX_PROCESS_READ, false));
    ASSERT_TRUE(KXProcessOpen("true", nullptr, KX_PROCESS_NEITHER, false));
    pid_t first = pid_t(KXprocesses[0].id), second = pid_t(KXprocesses[1].id);
    // Both programs have ended before the sweep, so only the unread bytes can hold the entries
    // back.
    ASSERT_NO_FATAL_FAILURE(WaitForEnd(first));
    ASSERT_NO_FATAL_FAILURE(WaitForEnd(second));
    KXProcessTableSweep();
    // The first keeps its id while its bytes wait; the second is not reached.
    ASSERT_EQ(KXprocesscount, 2);
    EXPECT_EQ(KXprocesses[0].id, uint32_t(first));
    EXPECT_EQ(KXprocesses[1].id, uint32_t(second));
    // Once the first entry is drained, the next pass gets beyond it and a single sweep clears
    // both.
    EXPECT_EQ(ReadToEnd(&KXprocesses[0]), "held");
    KXProcessTableSweep();
    EXPECT_EQ(KXprocesscount, 0);
}

TEST_F(ProcessTest, ExitCodeIsKeptWhenReaped)
{
    ASSERT_TRUE(KXProcessOpen("sh -c \"exit 7\"", nullptr, KX_PROCESS_NEITHER, false));
    ASSERT_TRUE(KXProcessOpen("sleep 30", nullptr, KX_PROCESS_NEITHER, false));
    ASSERT_NO_FATAL_FAILURE(WaitForEnd(pid_t(KXprocesses[0].id)));
    // Reaping collects the exit code but keeps the slot, so index 0 still refers to the ended
    // program.
    KXProcessesReap();
    EXPECT_EQ(KXprocesses[0].id, 0u);
    EXPECT_EQ(KXprocesses[0].exitcode, 7u);
    EXPECT_NE(KXprocesses[1].id, 0u);
}

TEST_F(ProcessTest, ClosedReaderStaysWhileTheProgramRuns)
{
    ASSERT_TRUE(KXProcessOpen("cat", nullptr, KX_PROCESS_UPDATE, false));
    pid_t pid = pid_t(KXprocesses[0].id);
    // Closing both pipes ends cat, but only by its own doing.
    KXProcessClose(0);
    EXPECT_EQ(KXprocesses[0].input, nullptr);
    EXPECT_EQ(KXprocesses[0].output, nullptr);
    ASSERT_NO_FATAL_FAILURE(WaitForEnd(pid));
    uint16_t index;
    // No sweep is called here: the lookup clears out ended entries itself, which is why the count
    // is 0 afterwards.
    EXPECT_FALSE(KXProcessLookup("cat", &index));
    EXPECT_EQ(KXprocesscount, 0);
}

TEST_F(ProcessTest, LookupFindsTheNewestEntryOfTheName)
{
    ASSERT_TRUE(KXProcessOpen("sleep 30", nullptr, KX_PROCESS_NEITHER, false));
    ASSERT_TRUE(KXProcessOpen("sleep 31", nullptr, KX_PROCESS_NEITHER, false));
    ASSERT_TRUE(KXProcessOpen("sleep 30", nullptr, KX_PROCESS_READ, false));
    uint16_t index;
    ASSERT_TRUE(KXProcessLookup("sleep 30", &index));
    // Slots 0 and 2 both carry this name, and the later one wins. The name must match in case too.
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(KXProcessLookup("Sleep 30", &index));
}

TEST_F(ProcessTest, KillEndsOnlyTheProcessWithThatId)
{
    ASSERT_TRUE(KXProcessOpen("sleep 30", nullptr, KX_PROCESS_NEITHER, false));
    ASSERT_TRUE(KXProcessOpen("sleep 31", nullptr, KX_PROCESS_NEITHER, false));
    pid_t first = pid_t(KXprocesses[0].id), second = pid_t(KXprocesses[1].id);
    KXProcessKill(uint32_t(first), 15);
    // Signal 0 only asks whether the pid exists. An ended but uncollected child would still exist,
    // so -1 shows that it was collected too.
    EXPECT_EQ(kill(first, 0), -1);
    EXPECT_EQ(kill(second, 0), 0);
    // An id that no entry has leaves the table as it was.
    KXProcessKill(12345678, 15);
    KXProcessTableSweep();
    ASSERT_EQ(KXprocesscount, 1);
    // The sweep removed slot 0, and the second entry moved down into it.
    EXPECT_EQ(KXprocesses[0].id, uint32_t(second));
}

TEST_F(ProcessTest, KillAllEndsOnlyProcessesWithPipes)
{
    ASSERT_TRUE(KXProcessOpen("sleep 30", nullptr, KX_PROCESS_READ, false));
    ASSERT_TRUE(KXProcessOpen("sleep 31", nullptr, KX_PROCESS_NEITHER, false));
    pid_t piped = pid_t(KXprocesses[0].id), free = pid_t(KXprocesses[1].id);
    KXProcessesKillAll();
    EXPECT_EQ(kill(piped, 0), -1);
    EXPECT_EQ(kill(free, 0), 0);
    // The table is emptied although the program without pipes still runs, so the test has to end
    // that one by its saved pid.
    EXPECT_EQ(KXprocesscount, 0);
    kill(free, SIGKILL);
    waitpid(free, nullptr, 0);
}

// ---- documents ---------------------------------------------------------------------------

TEST_F(ProcessTest, ShellOpenHandsTheDocumentToTheOpener)
{
    Put("xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > opened\nexit $(cat code)\n");
    ASSERT_EQ(chmod("xdg-open", 0755), 0);
    Put("my \"doc\".txt", "x");
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    // The scratch folder comes first so that this opener is found before an installed one; the old
    // PATH stays behind it because the script needs cat.
    setenv("PATH", (m_folder + ":" + path).c_str(), 1);
    const struct {
        const char *code;
        const char *result;
    } cases[] = {{"0", ""}, {"2", "can't open file"}, {"3", "no association"}, {"4", "request failed"}, {"1", "request failed"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        Put("code", c.code);
        // With an old text in place, the case with code 0 also shows that success clears the
        // result.
        KXServicesResultSet("before");
        KXShellOpen("my \"doc\".txt");
        EXPECT_EQ(KXServicesResultGet(), c.result);
        EXPECT_EQ(Get("opened"), "1|my \"doc\".txt");
    }
    Put("code", "0");
    KXShellOpen("https://example.invalid/a b");
    EXPECT_EQ(Get("opened"), "1|https://example.invalid/a b");
    // The opener is still set to exit with 0, so this failure does not come from its exit code.
    KXShellOpen("missing.txt");
    EXPECT_EQ(KXServicesResultGet(), "can't open file");
    KXFileLaunch("my \"doc\".txt");
    EXPECT_EQ(KXServicesResultGet(), "");
    // A launch hands over the full path, where the open above passed the name as given.
    EXPECT_EQ(Get("opened"), "1|" + m_folder + "/my \"doc\".txt");
    setenv("PATH", path.c_str(), 1);
}

TEST_F(ProcessTest, ShellOpenWithoutAnOpenerSaysSo)
{
    // The document exists, so the result can only be about the opener, which the narrowed PATH
    // does not offer.
    Put("doc.txt", "x");
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    setenv("PATH", m_folder.c_str(), 1);
    KXShellOpen("doc.txt");
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(KXServicesResultGet(), "no association");
}

TEST_F(ProcessTest, OwnIdIsTheProcessId)
{
    EXPECT_EQ(KXProcessGetId(), uint32_t(getpid()));
}

}  // namespace
