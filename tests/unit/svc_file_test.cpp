/*
 * Checks the engine's file services against a real file system: paths, folders, permissions,
 * listings, whole-file reads and writes, shortcuts, special folders and library loading. The
 * fixture gives the tests a scratch folder that is also the current folder, so short relative
 * names land there. The services report failure both through their return values or emptied
 * arguments and through one shared result text, which tests often fill with "stale" first to see
 * that success clears it. Tests that change the environment, umask or secure mode put them back,
 * since those settings outlive a test. Cases that need a dead process or a hard limit fork a
 * child.
 */
#include "services/svc_file.h"
#include "services/svc_result.h"
#include "services/svc_runtime.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "platform/shim/shim_descriptor.h"
#include "platform/shim/shim_environment.h"
#include "platform/shim/shim_process.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_system.h"
#include "objects/runtime/rt_globals.h"

#include "tests/support/scratch_folder.h"
#include "tests/support/services_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <dlfcn.h>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The initialiser runs before main, so the environment is registered before any test starts.
// GoogleTest owns the object; the pointer exists so that the call has something to initialise, and
// must not be deleted.
const ::testing::Environment *const g_results =
    ::testing::AddGlobalTestEnvironment(new kxtest::ServicesResultEnvironment);

// Each test runs in a scratch folder of its own.
class FileTest : public kxtest::ScratchFolderTest {
protected:
    FileTest() : ScratchFolderTest("kxfile", true) {}
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        // The result text is shared between tests, so a message left by the previous one would
        // otherwise satisfy or spoil a check here.
        KXServicesResultClear();
    }
};

// Resolves a path and returns the text. A failed resolve is recorded against the path but does not
// stop the caller, which then compares whatever the string holds.
std::string Resolved(const char *path)
{
    std::string out;
    EXPECT_TRUE(KXPathResolve(path, &out)) << path;
    return out;
}

TEST_F(FileTest, PathResolution)
{
    // Relative cases are expected below the scratch folder, and "../x" below its parent, so both
    // are worked out at run time.
    std::string here = m_folder;
    std::string parent = here.substr(0, here.find_last_of('/'));
    struct Case {
        const char *path;
        std::string expected;
    } cases[] = {
        {"a/b", here + "/a/b"},
        {"./a/./b//c", here + "/a/b/c"},
        {"a/../b", here + "/b"},
        {"../x", parent + "/x"},
        {"/x/../y", "/y"},
        {"/../../a", "/a"},
        {"/a/b/../../..", "/"},
        {"//server/share/x/../y", "//server/share/y"},
        {"/", "/"},
        {"", here},
        {"d/", here + "/d/"},
    };
    // The table fixes the edges. In "/a/b/../../.." two steps remove b and a, and the third has
    // nothing left to remove, giving "/". A doubled slash inside a path collapses, but one at the
    // start is kept, as in "//server/share/y". A trailing slash stays, and the empty path means
    // the current folder.
    for (const Case &c : cases)
        EXPECT_EQ(Resolved(c.path), c.expected) << c.path;
    // A null path must fail without touching the output, so the string starts with a value that
    // would show a write.
    std::string out = "unchanged";
    EXPECT_FALSE(KXPathResolve(nullptr, &out));
    EXPECT_EQ(out, "unchanged");
    // Normalising alone never walks above the start of a relative path.
    std::string relative = "a/../../b/./c";
    // The first ".." cancels "a"; the second has no name left to cancel and is kept, and "." is
    // dropped, giving "../b/c".
    KXPathNormalizeText(&relative);
    EXPECT_EQ(relative, "../b/c");
}

TEST_F(FileTest, ExistenceOfFilesAndFolders)
{
    Put("file", "x");
    ASSERT_TRUE(KXFolderCreate("folder"));
    struct Case {
        const char *path;
        // True asks for a file and false for a folder, so the same name gives opposite answers:
        // "file" exists only as the first, "folder" only as the second.
        bool file;
        bool expected;
    } cases[] = {
        {"file", true, true},     {"file", false, false},  {"folder", false, true}, {"folder/", false, true},
        {"folder", true, false},  {"missing", true, false}, {"", true, false},      {"/", false, true},
        {"/", true, false},       {"./folder/../file", true, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KXPathExists(c.path, c.file), c.expected) << c.path << " " << c.file;
    EXPECT_FALSE(KXPathExists(nullptr, true));
    EXPECT_FALSE(KXFolderCreate("folder")) << "it exists already";
    EXPECT_TRUE(KXFolderDelete("folder"));
    EXPECT_FALSE(KXPathExists("folder", false));
}

TEST_F(FileTest, RenameDeleteAndCurrentFolder)
{
    Put("a", "1");
    Put("b", "2");
    EXPECT_FALSE(KXFileRename("a", "b")) << "an existing name is never replaced";
    // The refused rename must also have left the target's contents alone.
    EXPECT_EQ(Get("b"), "2");
    EXPECT_TRUE(KXFileRename("a", "c"));
    EXPECT_EQ(Get("c"), "1");
    EXPECT_EQ(Get("a"), "<missing>");
    EXPECT_TRUE(KXFileDelete("c"));
    // The first delete removed the name, so the second has nothing to delete and reports failure.
    EXPECT_FALSE(KXFileDelete("c"));
    ASSERT_TRUE(KXFolderCreate("sub"));
    EXPECT_TRUE(KXFolderSetCurrent("sub"));
    std::string current;
    EXPECT_TRUE(KXFolderGetCurrent(&current));
    EXPECT_EQ(current, m_folder + "/sub");
    // Steps back to the scratch folder, so that "missing" is looked up there and not inside "sub".
    EXPECT_TRUE(KXFolderSetCurrent(".."));
    EXPECT_FALSE(KXFolderSetCurrent("missing"));
}

TEST_F(FileTest, ReadOnlyAndChmod)
{
    Put("f", "x");
    ASSERT_TRUE(KXFolderCreate("d"));
    EXPECT_FALSE(KXPathIsReadOnly("f"));
    EXPECT_TRUE(KXPathIsReadOnly("d")) << "a folder counts as read-only";
    // A missing path answers false, so false does not prove that the file can be written or even
    // exists.
    EXPECT_FALSE(KXPathIsReadOnly("missing"));
    std::string path = m_folder + "/f";
    EXPECT_EQ(KXFileChmod(path.c_str(), 0444), 0);
    EXPECT_TRUE(KXPathIsReadOnly("f"));
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask 0222 selects the write bits of owner, group and others; 0444 has none of them, so
    // the result is 0.
    EXPECT_EQ(status.st_mode & 0222, 0u);
    EXPECT_EQ(KXFileChmod(path.c_str(), 0644), 0);
    EXPECT_FALSE(KXPathIsReadOnly("f"));
    // Success gives 0, as above; a missing file gives a non-zero code, so the return value must
    // not be read as a bool.
    EXPECT_EQ(KXFileChmod((m_folder + "/missing").c_str(), 0644), 2);
    uint32_t previous = KXUmaskSet(077);
    // Setting the mask returns the one it replaces, so this call both restores the old mask and
    // shows that 077 had been in force.
    EXPECT_EQ(KXUmaskSet(previous), 077u);
}

TEST_F(FileTest, FolderListing)
{
    Put("b file", "12345");
    Put("a", "");
    ASSERT_TRUE(KXFolderCreate("zdir"));
    ASSERT_TRUE(KXFolderCreate("adir"));
    // The links show that listing goes by what a link leads to: "link-to-dir" appears among the
    // folders, while "dangling", which leads nowhere, appears among the files.
    ASSERT_EQ(symlink("adir", "link-to-dir"), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    // The old text must be replaced by the listing, not extended.
    std::string value = "old";
    KXFolderList(&value, true, false);
    EXPECT_EQ(value, "a\nb file\ndangling");
    KXFolderList(&value, false, false);
    EXPECT_EQ(value, "..\nadir\nlink-to-dir\nzdir") << "folders list \"..\" but never \".\"";

    // Fixes the permissions so that the mode field checked below has a known value whatever the
    // umask was.
    ASSERT_EQ(chmod("b file", 0640), 0);
    KXFolderList(&value, true, true);
    std::vector<std::string> lines;
    size_t at = 0;
    // Splits at newlines. Using <= also collects an empty last piece, so a stray newline at the
    // end of the listing would make the count below four instead of three.
    while (at <= value.size()) {
        size_t end = value.find('\n', at);
        if (end == std::string::npos)
            end = value.size();
        lines.push_back(value.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), 3u);
    // The names come sorted as "a", "b file", "dangling", so index 1 is the file with known size
    // and mode.
    const std::string &line = lines[1];
    // The space in the name is written as "+", the 5 is the byte count of "12345", and the two
    // commas enclose an empty third field.
    EXPECT_EQ(line.compare(0, 10, "b+file,5,,"), 0) << line;
    // The mode is written in octal, and the comma after it means that the last field is empty.
    EXPECT_EQ(line.substr(line.size() - 5), ",640,") << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 10) << "eleven fields";
    struct stat status;
    ASSERT_EQ(stat("b file", &status), 0);
    // Fields 5 and 6 are the modification and access times.
    std::vector<std::string> fields;
    at = 0;
    // The line ends in a comma, so after the last match the position equals the size and the loop
    // stops. The empty eleventh field is therefore not collected, which is why ten are expected
    // below.
    while (at < line.size()) {
        size_t comma = line.find(',', at);
        fields.push_back(line.substr(at, comma - at));
        at = comma + 1;
    }
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[4], std::to_string(status.st_mtime));
    EXPECT_EQ(fields[5], std::to_string(status.st_atime));
    EXPECT_EQ(fields[2], "");
    EXPECT_FALSE(fields[3].empty());
}

// The whole-file read into a block, as text (false when it fails, the
// text untouched then).
bool ReadWhole(const std::string &path, bool binary, std::string *text)
{
    char *bytes = nullptr;
    uint32_t length = 0;
    // Nothing is freed on failure, since no block was handed over; on success the caller owns the
    // block.
    if (!KXFileReadAll(path, &bytes, &length, binary))
        return false;
    // The length is passed because the contents may hold zero bytes, and the copy must come before
    // the block is released.
    text->assign(bytes, length);
    KXMemoryDeallocate(bytes);
    return true;
}

TEST_F(FileTest, ReadAll)
{
    // The length 22 is explicit because a plain C string would end at the zero byte, after 18
    // characters.
    Put("text", std::string("one\r\ntwo\rthree\nnul\0end", 22));
    std::string value;
    KXServicesResultSet("stale");
    EXPECT_TRUE(ReadWhole("text", false, &value));
    // A text read turns both "\r\n" and a lone "\r" into "\n", and the zero byte into a space. The
    // 22 bytes thus become 21 characters.
    EXPECT_EQ(value, "one\ntwo\nthree\nnul end");
    EXPECT_EQ(KXServicesResultGet(), "");
    EXPECT_TRUE(ReadWhole(m_folder + "/text", true, &value));
    EXPECT_EQ(value, std::string("one\r\ntwo\rthree\nnul\0end", 22));
    Put("empty", "");
    // An empty file is a successful read of length 0, not a failure.
    EXPECT_TRUE(ReadWhole("empty", true, &value));
    EXPECT_EQ(value, "");

    value = "kept";
    EXPECT_FALSE(ReadWhole("missing", true, &value));
    EXPECT_EQ(value, "kept");
    EXPECT_EQ(KXServicesResultGet(), "can't open file");
    ASSERT_TRUE(KXFolderCreate("folder"));
    // A folder gives a different message from a missing file: the failure is reported as one of
    // reading, not of opening.
    EXPECT_FALSE(ReadWhole("folder", true, &value));
    EXPECT_EQ(KXServicesResultGet(), "error reading file");
}

TEST_F(FileTest, SecureModeForbidsWholeFiles)
{
    Put("text", "kept");
    KXsecuremode = kKXSecureDisk;
    std::string value;
    // The refusal gives the same message as a missing file, so the text alone does not tell a
    // script which of them happened.
    EXPECT_FALSE(ReadWhole("text", true, &value));
    EXPECT_EQ(KXServicesResultGet(), "can't open file");
    EXPECT_FALSE(KXFileWriteAll("text", "new", true));
    KXsecuremode = kKXSecureAll & ~uint32_t(kKXSecureDisk);  // other categories do not matter
    // Reading "kept" here also shows that the refused write above changed nothing.
    EXPECT_TRUE(ReadWhole("text", true, &value));
    EXPECT_EQ(value, "kept");
    // The mode is a global that later tests would inherit, so it goes back to 0.
    KXsecuremode = 0;
}

TEST_F(FileTest, WriteAllReplacesTheWholeFile)
{
    // The old content is longer than the new, so a write that left the old tail in place would be
    // noticed.
    Put("f", "a much longer old content");
    ASSERT_EQ(chmod("f", 0640), 0);
    KXServicesResultSet("stale");
    // False means a text write: each "\n" goes to disk as "\r\n". The binary write below stores
    // its five bytes, zero byte included, as they are.
    EXPECT_TRUE(KXFileWriteAll("f", "new\nlines\n", false));
    EXPECT_EQ(Get("f"), "new\r\nlines\r\n");
    EXPECT_EQ(KXServicesResultGet(), "");
    struct stat status;
    ASSERT_EQ(stat("f", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "the file keeps its permissions";
    EXPECT_TRUE(KXFileWriteAll("f", std::string("bin\n\0", 5), true));
    EXPECT_EQ(Get("f"), std::string("bin\n\0", 5));

    // The permissions of a new file depend on the umask, so it is fixed for this write. With 022
    // in force, 0666 loses the write bits of group and others and becomes 0644.
    mode_t previous = umask(022);
    EXPECT_TRUE(KXFileWriteAll("new", "x", true));
    umask(previous);
    ASSERT_EQ(stat("new", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);

    // Through a link the named file is replaced and the link stays.
    ASSERT_EQ(symlink("f", "link"), 0);
    EXPECT_TRUE(KXFileWriteAll("link", "via link", true));
    EXPECT_EQ(Get("f"), "via link");
    // lstat looks at the link itself; stat would follow it and report on "f".
    ASSERT_EQ(lstat("link", &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(Names(m_folder), (std::vector<std::string>{"f", "link", "new"})) << "no temporary file is left";

    // Elsewhere the temporary file's name is the target's name with more text around it. For a
    // name already 255 bytes long that would pass the limit on a file name, and the write must
    // succeed all the same.
    std::string longest(255, 'n');
    EXPECT_TRUE(KXFileWriteAll(longest.c_str(), "long", true)) << "the longest name a folder takes";
    EXPECT_EQ(Get(longest), "long");
    ASSERT_EQ(unlink(longest.c_str()), 0);

    EXPECT_FALSE(KXFileWriteAll("missing/f", "x", true));
    EXPECT_EQ(KXServicesResultGet(), "can't open file");
}

// A write that fails half-way leaves the old contents whole and no stray
// temporary file. The failure is made real with a file-size limit, in a
// child process so the limit does not touch the test runner.
TEST_F(FileTest, FailedWriteAllKeepsTheOldFile)
{
    std::string old(4096, 'o');
    Put("f", old);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process when the limit is passed. Ignored, it lets the
        // write return an error, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The 8192 new bytes exceed the limit of 1000, so the new contents cannot be written in
        // full.
        bool written = KXFileWriteAll("f", std::string(8192, 'n'), true);
        bool message = KXServicesResultGet() == "error writing file";
        // _exit skips the exit handlers and buffered output copied from the test runner. Status 0
        // tells the parent that both the failure and its message were as expected.
        _exit(!written && message ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write must fail with \"error writing file\"";
    EXPECT_EQ(Get("f"), old);
    EXPECT_EQ(Names(m_folder), (std::vector<std::string>{"f"}));
}

// A writer killed while it wrote the new contents leaves its temporary
// file beside the target; the next replacement of that file clears it,
// and leaves alone what only looks alike: a write still under way, the
// user's files, links, and the temporaries of other files.
TEST_F(FileTest, AReplacementClearsTheTemporariesOfKilledWriters)
{
    std::string target = m_folder + "/stack.kx";
    Put(target, "old");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Killed while it writes: no commit, no abort.
        KXFileReplacement replacement;
        bool made = KXFileReplacementCreate(target.c_str(), 0644, &replacement) &&
                    KXDescriptorWriteAll(replacement.fd, std::string(100000, 'n').data(), 100000);
        _exit(made ? 0 : 1);
    }
    int status = 0;
    // Waiting also reaps the child, so its number no longer names a process. The clearing depends
    // on that, because temporaries of running processes are kept.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string killed;
    // The ending of the temporary name is not known beforehand, so the file is found by its
    // prefix, which holds the child's process number.
    for (const std::string &name : Names(m_folder))
        if (name.rfind(".stack.kx.save-" + std::to_string(child) + ".", 0) == 0)
            killed = name;
    ASSERT_FALSE(killed.empty()) << "the killed writer's temporary file";

    // A replacement still under way in this process.
    KXFileReplacement running;
    ASSERT_TRUE(KXFileReplacementCreate(target.c_str(), 0644, &running));
    // Names lists bare names, so the folder part is cut off. This temporary carries the number of
    // the test's own, running process and must survive.
    std::string runningName = running.temporary.substr(running.temporary.rfind('/') + 1);
    std::string dead = std::to_string(child);
    const std::vector<std::string> kept = {
        ".stack.kx.save-notes",             // the user's
        ".stack.kx.abcdef",                 // no process named
        ".stack.kx.save-1.abcdef",          // a process that still runs
        ".stack.kx.save-" + dead + ".ab",   // not the engine's pattern
        ".other.kx.save-" + dead + ".abcdef",  // another file's
    };
    for (const std::string &name : kept)
        Put(m_folder + "/" + name, "keep");
    // The name fits the pattern exactly, with a dead process and six closing characters; being a
    // link is what must save it.
    ASSERT_EQ(symlink("stack.kx", (m_folder + "/.stack.kx.save-" + dead + ".linkto").c_str()), 0);

    ASSERT_EQ(KXFileReplaceAtomically(target.c_str(), "new", 3, 0644), KXfilereplaceok);
    EXPECT_EQ(Get(target), "new");
    // The killed writer's file is absent from the expected names, so its removal is checked
    // together with everything that must stay.
    std::vector<std::string> expected = kept;
    expected.push_back(".stack.kx.save-" + dead + ".linkto");
    expected.push_back(runningName);
    expected.push_back("stack.kx");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(m_folder), expected);
    // Done after the comparison, because the unfinished temporary has to exist while the names are
    // checked.
    KXFileReplacementAbort(&running);
}

// Files replaced one after another in one folder (as an installer writes
// them) each clear their own stale temporaries, from one look at the
// folder: another file's wait for its own replacement, and what only looks
// alike stays, though it was there when the folder was looked at.
TEST_F(FileTest, ReplacementsInOneFolderEachClearTheirOwnStaleTemporaries)
{
    // The child exits at once; it is needed for its process number, which names no process after
    // the wait below.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::string dead = std::to_string(child);
    // The endings of two and seven characters sit on either side of the six that the pattern
    // takes, and the last name belongs to a file that this test does not replace.
    const std::vector<std::string> kept = {
        ".a.kx.save-notes",
        ".a.kx.save-1.abcdef",
        ".a.kx.save-" + dead + ".ab",
        ".a.kx.save-" + dead + ".abcdefg",
        ".c.kx.save-" + dead + ".abcdef",
    };
    // Two leftovers of one target show that a single replacement clears them all, not just the
    // first found.
    const std::vector<std::string> staleOfA = {".a.kx.save-" + dead + ".abcdef", ".a.kx.save-" + dead + ".zzzzzz"};
    const std::string staleOfB = ".b.kx.save-" + dead + ".qwerty";
    for (const std::string &name : kept)
        Put(m_folder + "/" + name, "keep");
    for (const std::string &name : staleOfA)
        Put(m_folder + "/" + name, "stale");
    Put(m_folder + "/" + staleOfB, "stale");
    ASSERT_EQ(symlink("a.kx", (m_folder + "/.b.kx.save-" + dead + ".linkto").c_str()), 0);
    // Holds what must survive all the replacements; the lists for both checks start from it.
    std::vector<std::string> expected = kept;
    expected.push_back(".b.kx.save-" + dead + ".linkto");

    ASSERT_EQ(KXFileReplaceAtomically((m_folder + "/a.kx").c_str(), "a", 1, 0644), KXfilereplaceok);
    std::vector<std::string> afterA = expected;
    afterA.push_back("a.kx");
    // Replacing "a.kx" must not touch the leftover of "b.kx", which goes when that file is
    // replaced.
    afterA.push_back(staleOfB);
    std::sort(afterA.begin(), afterA.end());
    EXPECT_EQ(Names(m_folder), afterA);

    ASSERT_EQ(KXFileReplaceAtomically((m_folder + "/b.kx").c_str(), "b", 1, 0644), KXfilereplaceok);
    ASSERT_EQ(KXFileReplaceAtomically((m_folder + "/a.kx").c_str(), "A", 1, 0644), KXfilereplaceok);
    std::vector<std::string> afterB = expected;
    afterB.push_back("a.kx");
    afterB.push_back("b.kx");
    std::sort(afterB.begin(), afterB.end());
    EXPECT_EQ(Names(m_folder), afterB);
    EXPECT_EQ(Get(m_folder + "/a.kx"), "A");
    EXPECT_EQ(Get(m_folder + "/b.kx"), "b");
}

TEST_F(FileTest, TemporaryFilesAreMadeNotGuessed)
{
    ASSERT_TRUE(KXFolderCreate("tmp"));
    std::string folder = m_folder + "/tmp";
    const char *saved = KXEnvironmentGet("TMP");
    // The value is copied before TMP changes, since the returned pointer need not stay good.
    // Afterwards the pointer serves to tell an unset variable from an empty one.
    std::string previous = saved != nullptr ? saved : "";
    ASSERT_TRUE(KXEnvironmentSet("TMP", folder.c_str()));
    const char *first = KXTempFileName();
    ASSERT_NE(first, nullptr);
    // Copied before the second call, so the comparison does not depend on what that call does with
    // the returned pointer's storage.
    std::string one = first;
    std::string two = KXTempFileName();
    if (saved != nullptr)
        KXEnvironmentSet("TMP", previous.c_str());
    else
        KXEnvironmentUnset("TMP");
    EXPECT_NE(one, two);
    // The 4 counts the characters of "/tmp": the file must lie directly in the TMP folder, with a
    // name that starts with "tmp".
    EXPECT_EQ(one.compare(0, folder.size() + 4, folder + "/tmp"), 0) << one;
    for (const std::string &name : {one, two}) {
        struct stat status;
        ASSERT_EQ(stat(name.c_str(), &status), 0) << "the file exists as soon as its name is handed out";
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_size, 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
}

TEST_F(FileTest, SpecialFolders)
{
    struct Saved {
        const char *name;
        std::string value;
        // Tells a variable that was unset from one set to empty, so that the end of the test
        // restores either state exactly.
        bool set;
    } saved[] = {{"HOME", "", false}, {"XDG_CONFIG_HOME", "", false}, {"XDG_DATA_HOME", "", false},
                 {"XDG_DESKTOP_DIR", "", false}, {"XDG_DOCUMENTS_DIR", "", false}, {"TMPDIR", "", false}};
    for (Saved &s : saved) {
        const char *value = KXEnvironmentGet(s.name);
        s.set = value != nullptr;
        s.value = s.set ? value : "";
        KXEnvironmentUnset(s.name);
    }
    std::string home = m_folder + "/home";
    ASSERT_TRUE(KXEnvironmentSet("HOME", home.c_str()));
    // The trailing slash is deliberate input: "Temporary" is expected below without it.
    ASSERT_TRUE(KXEnvironmentSet("TMPDIR", (m_folder + "/").c_str()));
    for (const char *folder : {"home", "home/.config", "home/Work", "home/Documents", "home/.local",
                               "home/.local/share", "home/.local/share/fonts", "home/.local/share/applications"})
        ASSERT_TRUE(KXFolderCreate(folder));
    // Only the desktop is redirected here, so "desktop" gives Work while "documents" falls back to
    // the Documents folder under home.
    Put("home/.config/user-dirs.dirs", "# user folders\nXDG_DESKTOP_DIR=\"$HOME/Work\"\n");

    struct Case {
        const char *name;
        std::string expected; // empty: "folder not found"
    } cases[] = {
        {"home", home},
        {"HOME", home},
        {"40", home},
        {"desktop", home + "/Work"},
        {"0", home + "/Work"},
        {"documents", home + "/Documents"},
        {"support", home + "/.local/share"},
        {"fonts", home + "/.local/share/fonts"},
        {"start", home + "/.local/share/applications"},
        {"Temporary", m_folder},
        {"nothing", ""},
        {"system", ""},
        {"99", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        // The string is both input and output: it goes in as a name and comes back as a path, or
        // empty when nothing is found. The table also shows that case is ignored and that some
        // numbers work as names.
        std::string value = c.name;
        KXServicesResultSet("stale");
        KXSpecialFolderGet(&value);
        EXPECT_EQ(value, c.expected) << c.name;
        EXPECT_EQ(KXServicesResultGet(), c.expected.empty() ? "folder not found" : "") << c.name;
    }
    // A folder that does not exist is not found.
    ASSERT_TRUE(KXFolderDelete("home/Documents"));
    std::string value = "documents";
    KXSpecialFolderGet(&value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(KXServicesResultGet(), "folder not found");

    value = "engine";
    KXSpecialFolderGet(&value);
    char path[4096];
    ASSERT_GT(KXModulePathGet(path, sizeof path), 0u);
    std::string engine = path;
    // The expected folder is the module's path up to, but without, its last slash.
    EXPECT_EQ(value, engine.substr(0, engine.find_last_of('/')));

    for (const Saved &s : saved) {
        if (s.set)
            KXEnvironmentSet(s.name, s.value.c_str());
        else
            KXEnvironmentUnset(s.name);
    }
}

TEST_F(FileTest, LongShortPathsAndShortcuts)
{
    ASSERT_TRUE(KXFolderCreate("Some Folder"));
    Put("Some Folder/Long Name.txt", "x");
    std::string value = "Some Folder/./Long Name.txt";
    KXFileGetLongPath(&value);
    EXPECT_EQ(value, m_folder + "/Some Folder/Long Name.txt");
    value = "Some Folder/Long Name.txt";
    // The short form is the same full path as the long one; no shortened names are produced.
    KXFileGetShortPath(&value);
    EXPECT_EQ(value, m_folder + "/Some Folder/Long Name.txt");
    // The element type selects the string overloads, as KXFileGetLongPath also has a form that
    // takes a working value.
    void (*const converters[])(std::string *) = {KXFileGetLongPath, KXFileGetShortPath};
    for (auto convert : converters) {
        value = "some folder/Long Name.txt"; // names are case-sensitive
        KXServicesResultClear();
        convert(&value);
        EXPECT_EQ(value, "");
        EXPECT_EQ(KXServicesResultGet(), "can't get");
    }

    EXPECT_TRUE(KXFileMakeShortcut("Some Folder/Long Name.txt", "shortcut"));
    value = "shortcut";
    KXFileReadShortcut(&value);
    // The shortcut was made from a relative path, yet reading it gives the full one.
    EXPECT_EQ(value, m_folder + "/Some Folder/Long Name.txt");
    EXPECT_FALSE(KXFileMakeShortcut("Some Folder", "shortcut")) << "the link exists";
    value = "Some Folder"; // not a link
    KXFileReadShortcut(&value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(KXServicesResultGet(), "can't get");
}

// Copies the text out by length, so zero bytes survive and the result does not depend on later
// changes to the working value.
std::string TextOf(KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    return std::string(text.data, text.length);
}

TEST_F(FileTest, WorkingValueForms)
{
    KXWorkValue value;
    value.CopyText("line\n", 5);
    KXStringRef path;
    path.SetCString("f");
    EXPECT_TRUE(KXFileWriteAll(path, value, false));
    EXPECT_EQ(Get("f"), "line\r\n");
    // The working value carries the path in and the contents out, so the name must be set again
    // before each call that needs one.
    value.CopyText("f", 1);
    EXPECT_TRUE(KXFileReadAll(value, true));
    EXPECT_EQ(TextOf(value), "line\r\n");
    value.CopyText("missing", 7);
    EXPECT_FALSE(KXFileReadAll(value, true));
    // On failure the value is emptied, so the path it held is lost; ReadWhole, by contrast, leaves
    // its text alone.
    EXPECT_EQ(TextOf(value), "");
    EXPECT_EQ(KXServicesResultGet(), "can't open file");
    KXFolderList(value, true, false);
    EXPECT_EQ(TextOf(value), "f");
    value.CopyText("f", 1);
    KXFileGetLongPath(value);
    EXPECT_EQ(TextOf(value), m_folder + "/f");
    value.CopyText("nothing", 7);
    KXSpecialFolderGet(value);
    EXPECT_EQ(TextOf(value), "");
    EXPECT_EQ(KXServicesResultGet(), "folder not found");
    value.CopyText("x", 1);
    KXResourceForkRead(value);
    EXPECT_TRUE(value.IsEmpty() || TextOf(value).empty());
}

TEST_F(FileTest, LibrariesLoadByPath)
{
    // The math library's own path, as the dynamic loader has it (the
    // address of std::cos taken here may be a stub in this executable).
    void *math = dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(math, nullptr);
    void *cosine = dlsym(math, "cos");
    ASSERT_NE(cosine, nullptr);
    Dl_info info;
    // dladdr reports success with a non-zero value, and dli_fname then names the library that
    // holds the address.
    ASSERT_NE(dladdr(cosine, &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    void *module = KXLibraryLoadPath(info.dli_fname);
    ASSERT_NE(module, nullptr) << info.dli_fname;
    EXPECT_NE(KXLibraryGetSymbol(module, "cos"), nullptr);
    EXPECT_EQ(KXLibraryGetSymbol(module, "no_such_symbol_here"), nullptr);
    KXLibraryFree(module);
    EXPECT_EQ(KXLibraryLoadPath("no-such-library.so"), nullptr);
    EXPECT_EQ(KXLibraryLoadPath(nullptr), nullptr);
    // Closed last, because the path in info is the loader's own data and the test's reference
    // keeps the library loaded until here.
    dlclose(math);
}

TEST_F(FileTest, ResourceForksAreNotSupported)
{
    std::string value = "something";
    KXResourceForkRead(&value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(KXServicesResultGet(), "not supported");
    // Cleared so that the second message can come only from the write call.
    KXServicesResultClear();
    KXResourceForkWrite();
    EXPECT_EQ(KXServicesResultGet(), "not supported");
}

} // namespace
