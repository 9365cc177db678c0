// The `_internal` command run from scripts: every verb's answers in `it`
// and the result, the progress messages, files replaced only when the
// entry or patch checked out, and the parse errors of the command.
#include "installer/ins_internal.h"

#include "foundation/fnd_memory.h"
#include "objects/obj_object.h"
#include "platform/shim/shim_registry.h"
#include "platform/shim/shim_selfsection.h"
#include "script/scr_call.h"
#include "script/scr_factory.h"
#include "script/scr_handler.h"
#include "tests/support/captured_output.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/script_runtime.h"
#include "tests/support/zip_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kxtest::ZipBuild;
using kxtest::ZipEntry;

// The C++ tests reach the verbs by sending these messages. What a verb leaves in `it` is copied
// into the global gLog, which the tests read. Handlers that first put "before", "unchanged" or
// "old" into `it` show whether the verb replaced it, emptied it or left it alone. The mixed
// capitals in doExtract check that verb names are matched without regard to case. payloadProgress
// is the message sent during an extract; it appends name:done:total; to gLog and can close the
// archive in the middle of the work.
const char *const kScript = R"(
on doOpen p
  _internal payload open p
end doOpen
on doOpenSection
  _internal payload open
end doOpenSection
on doClose
  _internal payload close
end doClose
on doList
  global gLog
  put "before" into it
  _internal payload list
  put it into gLog
end doList
on doDescribe n
  global gLog
  put "unchanged" into it
  _internal payload describe n
  put it into gLog
end doDescribe
on doDescribeAfter m, n
  global gLog
  _internal payload describe m
  _internal payload describe n
  put it into gLog
end doDescribeAfter
on doPatchAfter m, p, b, f
  _internal payload describe m
  _internal payload patch p to b into f
end doPatchAfter
on doExtract n
  global gLog
  put "old" into it
  _internal PAYLOAD Extract n
  put it after gLog
end doExtract
on doExtractTo n, f
  global gLog
  put "old" into it
  _internal payload extract n to f
  put "[" & it & "]" after gLog
end doExtractTo
on payloadProgress n, d, t
  global gLog, gCloseOnProgress
  put n & ":" & d & ":" & t & ";" after gLog
  if gCloseOnProgress is "yes" then
    _internal payload close
  end if
end payloadProgress
on doPatch p, b, f
  _internal payload patch p to b into f
end doPatch
on doPatchOnto p, b, f
  _internal payload patch p to b onto f
end doPatchOnto
on doTasks m
  _internal listTasksWithModule m
end doTasks
on doKey k
  _internal canDeleteKey k
end doKey
on doFile f
  _internal canDeleteFile f
end doFile
on doBalloon t, x
  _internal showBalloon t, x
end doBalloon
on doBounce
  _internal bounce
  _internal bounceCancel
end doBounce
)";

// Numbered lines make a block that is lost, repeated or moved show up in a comparison. The loop
// overshoots and the resize cuts to exactly n bytes, so a shorter pattern is a prefix of a longer
// one; kNew and kBase rely on that.
std::string Pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; i++)
        s += "installed line " + std::to_string(i) + "\n";
    s.resize(n);
    return s;
}

// A patch (from the format) that turns base into target with one triple:
// differences over the common length, the rest as literal bytes.
std::string SimplePatch(const std::string &base, const std::string &target)
{
    // Words go out with the most significant byte first: 12 becomes 00 00 00 0C, the same layout
    // that bad.patch spells out by hand.
    auto put = [](std::string *out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out->push_back(char(v >> shift));
    };
    // For kBase (5000 bytes) and kNew (3031 bytes) the common length is 3031, so the literal part
    // is empty and even the new tail travels as differences.
    size_t common = std::min(base.size(), target.size());
    std::string diff, extra = target.substr(common);
    // The subtraction wraps modulo 256, so that adding the base byte gives the target back. For
    // target 10 and base 97 the difference is 169, and 97 + 169 = 266, which is 10 again.
    for (size_t i = 0; i < common; i++)
        diff.push_back(char(uint8_t(target[i]) - uint8_t(base[i])));
    std::string patch;
    // The header is four words: the size of the triples (one triple of three words, 12 bytes), of
    // the differences, of the literal bytes, and of the rebuilt file. The triple itself follows,
    // then the two data blocks in that order.
    put(&patch, 12);
    put(&patch, uint32_t(diff.size()));
    put(&patch, uint32_t(extra.size()));
    put(&patch, uint32_t(target.size()));
    put(&patch, uint32_t(common));
    put(&patch, uint32_t(extra.size()));
    put(&patch, 0);
    return patch + diff + extra;
}

const std::string kBase = Pattern(5000);
// The first 3000 bytes equal those of kBase and 31 new ones follow, so the result is shorter than
// its base. kBase must stay declared above PayloadEntries' other inputs only for reading; both are
// ready before a test runs.
const std::string kNew = Pattern(3000) + "a new tail that the patch adds\n";

std::vector<ZipEntry> PayloadEntries()
{
    // The order here is the order that payload list must answer in, so a new entry changes the
    // expected text in OpenListAndClose. A third value of 0 stores the bytes as they are; the
    // others are deflated. bad.patch needs its explicit length of 16 because it starts with a zero
    // byte; it is a bare header that announces 12 bytes of triples and a 16-byte result, with
    // nothing behind it.
    std::vector<ZipEntry> entries = {
        {"readme.txt", "Read me first.\n", 0},
        {"data/big.txt", Pattern(200000)},
        {"base.bin", kBase},
        {"new.patch", SimplePatch(kBase, kNew)},
        {"bad.patch", std::string("\0\0\0\x0C\0\0\0\0\0\0\0\0\0\0\0\x10", 16), 0},
    };
    ZipEntry corruptStored{"corrupt-stored.bin", "stored bytes of a file", 0};
    // Only the recorded checksum is wrong. The archive still opens and lists this entry, and the
    // damage comes out when the entry is extracted or used as a patch base.
    corruptStored.crc = 1;
    ZipEntry corruptDeflated{"corrupt-deflated.txt", Pattern(150000)};
    corruptDeflated.crc = 2;
    entries.push_back(corruptStored);
    entries.push_back(corruptDeflated);
    return entries;
}

// The payload section the test hands to payload open without a path.
std::string kSection;

bool SectionSource(const uint8_t **data, size_t *size, bool *mapped)
{
    // Heap bytes: never to be given back to the system.
    *mapped = false;
    // An empty string stands for a program without a payload section. Otherwise the pointer handed
    // out leads straight into kSection, so the string must not change while an archive opened from
    // it is in use.
    if (kSection.empty())
        return false;
    *data = reinterpret_cast<const uint8_t *>(kSection.data());
    *size = kSection.size();
    return true;
}

// Fixture for running the verbs: a scratch folder with payload.zip, a script runtime, and an
// object that holds kScript and receives the messages. Tests call Run and then look at Result, Log
// and the files in the folder. A verb that fails usually still ends with KXstatusdone and puts its
// reason into the result, so the status alone proves little.
class Internal : public kxtest::ScratchFolderTest {
protected:
    Internal() : ScratchFolderTest("kxinternal", true) {}

    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        // This hook lets the parser build `_internal` statements. It is set before the object gets
        // its script, and TearDown sets it back to null because it is global.
        KXModeCreateStatement = KXInternalStatementCreate;
        root = new KXObject;
        object = new KXObject;
        object->SetName("installer");
        object->owner = root;
        ASSERT_TRUE(KXCStringClone(kScript, &object->script));
        Put("payload.zip", ZipBuild(PayloadEntries()));
        // The pointer lets a test switch on the close inside payloadProgress from C++. Until it is
        // set to "yes" the handler only logs.
        ASSERT_TRUE(KXVariableEnsureGlobalByText("gCloseOnProgress", &closeOnProgress));
    }
    void TearDown() override
    {
        // The payload is shut down first, while the bytes in kSection that it may have been opened
        // from still exist. Then the source is put back and the string cleared.
        KXInternalPayloadShutdown();
        KXinternalpayloadsource = saved;
        kSection.clear();
        // The object goes before root, which it names as its owner.
        delete object;
        delete root;
        KXModeCreateStatement = nullptr;
        kxtest::ScriptRuntimeStop();
        ScratchFolderTest::TearDown();
    }

    // Sends the message with text parameters; the status. The result is
    // left as the handler left it.
    int Run(const char *message, std::vector<std::string> parameters = {})
    {
        // The string refs point into `parameters` without copying. That vector lives until Run
        // returns, and the loop must take its elements by reference, or the refs would point at
        // dead copies.
        std::vector<KXStringRef> texts;
        for (const std::string &p : parameters)
            texts.push_back(KXStringRef(p.data(), uint32_t(p.size())));
        KXParameter *chain = KXParametersFromTexts(texts.data(), int(texts.size()));
        KXName *name;
        EXPECT_TRUE(KXNameCreate(message, &name));
        // Old errors are dropped so that codes read after the call belong to this message, as
        // SecureModeRefusesDiskVerbs needs.
        KXexecutionerrors->Clear();
        int status = object->SendMessage(name, chain, true, true, false);
        // The name and the parameter chain are released here, once the message has been handled;
        // the status is already held in a local.
        KXNameRelease(name);
        KXParameter::DeleteChain(chain);
        return status;
    }

    std::string Result() { return kxtest::VariableText(KXresult); }
    std::string Log() { return kxtest::VariableText(log); }
    void ClearLog() { log->value.Clear(); }

    // Returns void because the ASSERT macros need that. The empty result is part of the check: a
    // successful open clears whatever the result held.
    void Open()
    {
        ASSERT_EQ(Run("doOpen", {"payload.zip"}), KXstatusdone);
        ASSERT_EQ(Result(), "");
    }

    KXVariable *log = nullptr;
    KXVariable *closeOnProgress = nullptr;
    KXObject *root = nullptr;
    KXObject *object = nullptr;
    // Taken when the fixture is constructed, before a test can install SectionSource, so TearDown
    // can restore the real source.
    bool (*saved)(const uint8_t **, size_t *, bool *) = KXinternalpayloadsource;
};

TEST_F(Internal, OpenListAndClose)
{
    // A leftover text in the result makes the check in Open meaningful: open must clear it, while
    // a successful describe or patch leaves the result alone.
    KXresult->AssignText(KXStringRef("stale", 5));
    Open();
    EXPECT_EQ(Run("doList"), KXstatusdone);
    // Names are joined by line ends with none after the last, and the "before" that the handler
    // put into `it` is gone.
    EXPECT_EQ(Log(), "readme.txt\ndata/big.txt\nbase.bin\nnew.patch\nbad.patch\ncorrupt-stored.bin\n"
                     "corrupt-deflated.txt");
    // A second open keeps the first archive.
    Put("other.zip", ZipBuild({{"other.txt", "o"}}));
    // The second open reports success although its file is ignored, so the list has to show which
    // archive is in use. The 11 characters compared are "readme.txt" and its line end.
    EXPECT_EQ(Run("doOpen", {"other.zip"}), KXstatusdone);
    EXPECT_EQ(Run("doList"), KXstatusdone);
    EXPECT_EQ(Log().substr(0, 11), "readme.txt\n");
    // After a close, open builds the index of the new archive.
    EXPECT_EQ(Run("doClose"), KXstatusdone);
    EXPECT_EQ(Run("doList"), KXstatusdone);
    EXPECT_EQ(Result(), "payload not open");
    EXPECT_EQ(Run("doOpen", {"other.zip"}), KXstatusdone);
    EXPECT_EQ(Run("doList"), KXstatusdone);
    EXPECT_EQ(Log(), "other.txt");
}

TEST_F(Internal, OpenFailures)
{
    Put("notazip.txt", "this is no zip archive at all, just some text");
    Put("twice.zip", ZipBuild({{"a.txt", "first"}, {"a.txt", "second"}}));
    mkdir((m_folder + "/folder").c_str(), 0755);
    // Opened without waiting for a writer, and refused.
    ASSERT_EQ(mkfifo((m_folder + "/fifo.zip").c_str(), 0644), 0);
    // The two answers separate the stages: the first when no bytes could be had from the path, the
    // second when bytes were read but give no usable index. Two entries of the same name are
    // enough to refuse an archive.
    struct Case {
        const char *path;
        const char *result;
    } const cases[] = {
        {"missing.zip", "could not load paylod from file"},
        {"folder", "could not load paylod from file"},
        {"fifo.zip", "could not load paylod from file"},
        {"notazip.txt", "could not open payload"},
        {"twice.zip", "could not open payload"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run("doOpen", {c.path}), KXstatusdone);
        EXPECT_EQ(Result(), c.result) << c.path;
        // The list shows that a failed open leaves no archive behind. It also overwrites the
        // result, so the next case cannot pass on the text of this one.
        EXPECT_EQ(Run("doList"), KXstatusdone);
        EXPECT_EQ(Result(), "payload not open");
    }
    // A file of no bytes counts as one that could not be loaded, not as a bad archive.
    Put("empty.zip", "");
    EXPECT_EQ(Run("doOpen", {"empty.zip"}), KXstatusdone);
    EXPECT_EQ(Result(), "could not load paylod from file");
}

TEST_F(Internal, OpenWithoutAPathReadsTheSectionAfterItsLengthWord)
{
    // This test program has no payload section of its own.
    EXPECT_EQ(Run("doOpenSection"), KXstatusdone);
    EXPECT_EQ(Result(), "could not find payload");

    KXinternalpayloadsource = SectionSource;
    std::string zip = ZipBuild({{"in-section.txt", "s"}});
    // Builds a section from a 32-bit length word, the archive and any bytes that follow it. The
    // word is passed separately so that it can disagree with the real size.
    auto section = [&](uint32_t length, const std::string &after) {
        std::string s;
        kxtest::ZipPut32(&s, length);
        return s + zip + after;
    };
    // The word includes its own four bytes, so an archive of 120 bytes has the word 124. The last
    // case says zip.size() - 10, which leaves zip.size() - 14 bytes: the section is found, but the
    // archive has lost its final 14 bytes and with them part of its end record. Words of 16 and 0,
    // and a section of two bytes that cannot even hold the word, are refused earlier, with the
    // other answer.
    struct Case {
        std::string section;
        const char *result;
    } const cases[] = {
        // The length counts its own word; four zero bytes follow.
        {section(uint32_t(zip.size() + 4), std::string(4, '\0')), ""},
        // A length past the section's end: the archive ends with the section.
        {section(0x7FFFFFFF, ""), ""},
        {section(16, std::string(4, '\0')), "could not find payload"},
        {section(0, ""), "could not find payload"},
        {std::string("\x20\0", 2), "could not find payload"},
        {section(uint32_t(zip.size() - 10), std::string(4, '\0')), "could not open payload"},
    };
    for (const Case &c : cases) {
        kSection = c.section;
        EXPECT_EQ(Run("doOpenSection"), KXstatusdone);
        EXPECT_EQ(Result(), c.result);
        if (Result().empty()) {
            EXPECT_EQ(Run("doList"), KXstatusdone);
            EXPECT_EQ(Log(), "in-section.txt");
        }
        // Closing before the next round matters twice: an open archive would make the next open a
        // no-op, and kSection is about to be overwritten. Close also ends normally when the open
        // had failed.
        EXPECT_EQ(Run("doClose"), KXstatusdone);
    }
}

TEST_F(Internal, BytesNotMappedFromAFileAreReadAgainIntact)
{
    // An entry whose input passes the step in which mapped input would be
    // given back: bytes the source says are not mapped stay as they are.
    std::string noise(12u << 20, '\0');
    // A fixed seed gives the same bytes in each run, and the unsigned arithmetic wraps modulo
    // 2^32. The top byte is used because the low bits of such a generator repeat quickly. The
    // first step gives x = 1579902326, so the first byte is 94. Noise hardly deflates, which keeps
    // the packed input about as large as the 12 MiB of data.
    uint32_t x = 17;
    for (char &c : noise) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    std::string zip = ZipBuild({{"noise.bin", noise}});
    kSection.clear();
    kxtest::ZipPut32(&kSection, uint32_t(zip.size() + 4));
    kSection += zip;
    KXinternalpayloadsource = SectionSource;
    EXPECT_EQ(Run("doOpenSection"), KXstatusdone);
    // The second extract is the real check: it reads the same source bytes again and would fail if
    // the first pass had given them up.
    for (const char *file : {"first.bin", "second.bin"}) {
        EXPECT_EQ(Run("doExtractTo", {"noise.bin", file}), KXstatusdone);
        EXPECT_EQ(Result(), "");
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of noise.
        EXPECT_TRUE(Get(file) == noise) << file;
    }
}

TEST_F(Internal, VerbsNeedAnOpenArchive)
{
    const std::pair<const char *, std::vector<std::string>> calls[] = {
        {"doList", {}},
        {"doDescribe", {"readme.txt"}},
        {"doExtract", {"readme.txt"}},
        {"doExtractTo", {"readme.txt", "out.txt"}},
        {"doPatch", {"new.patch", "base.bin", "out.bin"}},
    };
    for (const auto &call : calls) {
        // Cleared so that the answer must come from this very call and not from the verb before
        // it.
        KXresult->Clear();
        EXPECT_EQ(Run(call.first, call.second), KXstatusdone);
        EXPECT_EQ(Result(), "payload not open") << call.first;
    }
    // The refusal comes before any output file is created; Get answers "<missing>" for a file that
    // does not exist.
    EXPECT_EQ(Get("out.txt"), "<missing>");
    EXPECT_EQ(Get("out.bin"), "<missing>");
}

TEST_F(Internal, DescribeAnswersTheDirectoryFigures)
{
    Open();
    // A failure's result is left by a later success.
    EXPECT_EQ(Run("doDescribeAfter", {"missing", "data/big.txt"}), KXstatusdone);
    std::string data = Pattern(200000);
    std::string deflated = kxtest::ZipDeflateRaw(data);
    // The answer has six comma-separated fields. The second is the checksum in decimal, the third
    // the full size and the fifth the deflated size; the first, fourth and sixth are empty.
    EXPECT_EQ(Log(), "," + std::to_string(kxtest::ZipCrc(data)) + ",200000,," + std::to_string(deflated.size()) +
                         ",");
    EXPECT_EQ(Result(), "describe failed");
    KXresult->Clear();
    // Entry names, unlike the verbs, are matched with their case, so this lookup fails and `it`
    // keeps its old text.
    EXPECT_EQ(Run("doDescribe", {"README.TXT"}), KXstatusdone);
    EXPECT_EQ(Log(), "unchanged");
    EXPECT_EQ(Result(), "describe failed");
}

TEST_F(Internal, ExtractIntoItSendsProgressAfterEveryBlock)
{
    Open();
    EXPECT_EQ(Run("doExtract", {"data/big.txt"}), KXstatusdone);
    EXPECT_EQ(Result(), "");
    // Progress counts unpacked bytes in blocks of 65536: 200000 is three blocks (196608) and a
    // rest of 3392, hence four messages. The contents come last because the handler appends `it`
    // after the verb has returned.
    std::string expected = "data/big.txt:65536:200000;data/big.txt:131072:200000;data/big.txt:196608:200000;"
                           "data/big.txt:200000:200000;" +
                           Pattern(200000);
    EXPECT_TRUE(Log() == expected) << Log().substr(0, 200);
    // doExtract appends to gLog, so the earlier contents would otherwise stand in front of the
    // next answer.
    ClearLog();
    EXPECT_EQ(Run("doExtract", {"readme.txt"}), KXstatusdone);
    EXPECT_EQ(Log(), "readme.txt:15:15;Read me first.\n");
}

TEST_F(Internal, ExtractToAFileEmptiesIt)
{
    Open();
    EXPECT_EQ(Run("doExtractTo", {"data/big.txt", "big.txt"}), KXstatusdone);
    EXPECT_EQ(Result(), "");
    EXPECT_TRUE(Get("big.txt") == Pattern(200000));
    // The handler puts `it` in brackets, so an untouched value would show as "[old]".
    EXPECT_EQ(Log().substr(Log().size() - 2), "[]");
    // Over an older file, whose mode is kept.
    Put("readme.txt", "an older readme that is longer than the new one");
    // The old file is longer than the entry, so a leftover tail would show in the contents, and
    // its unusual mode shows that the permissions were carried over.
    chmod((m_folder + "/readme.txt").c_str(), 0640);
    EXPECT_EQ(Run("doExtractTo", {"readme.txt", "readme.txt"}), KXstatusdone);
    EXPECT_EQ(Get("readme.txt"), "Read me first.\n");
    struct stat status;
    ASSERT_EQ(stat((m_folder + "/readme.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    // The exact list of names proves that no temporary file was left in the folder.
    EXPECT_EQ(Names(m_folder), (std::vector<std::string>{"big.txt", "payload.zip", "readme.txt"}));
}

TEST_F(Internal, AFailedExtractLeavesTheOldFileAndNothingElse)
{
    Open();
    // Two entries fail their checksum, one stored and one deflated, and the third is not in the
    // archive at all. The answer is the same for the three.
    const char *const entries[] = {"corrupt-stored.bin", "corrupt-deflated.txt", "no-such-entry"};
    for (const char *entry : entries) {
        Put("target", "the file as it was");
        ClearLog();
        EXPECT_EQ(Run("doExtractTo", {entry, "target"}), KXstatusdone);
        EXPECT_EQ(Result(), "extract failed") << entry;
        EXPECT_EQ(Get("target"), "the file as it was");
        EXPECT_EQ(Names(m_folder), (std::vector<std::string>{"payload.zip", "target"}));
        // The corrupt deflated entry was delivered before its check failed.
        if (std::string(entry) == "corrupt-deflated.txt") {
            // Progress messages are therefore no proof of success: here they were sent for an
            // entry whose extract then failed.
            EXPECT_NE(Log().find("corrupt-deflated.txt:65536:150000;"), std::string::npos);
        }
        // No file appears where there was none.
        EXPECT_EQ(Run("doExtractTo", {entry, "fresh"}), KXstatusdone);
        EXPECT_EQ(Result(), "extract failed");
        EXPECT_EQ(Names(m_folder), (std::vector<std::string>{"payload.zip", "target"}));
    }
    // The entry is good but its target folder does not exist, which has an answer of its own.
    EXPECT_EQ(Run("doExtractTo", {"readme.txt", "no-folder/readme.txt"}), KXstatusdone);
    EXPECT_EQ(Result(), "could not open file");
}

TEST_F(Internal, ACloseFromAProgressHandlerWaitsForTheExtract)
{
    Open();
    // From now on payloadProgress runs payload close at each block, first after 65536 of the
    // 200000 bytes.
    closeOnProgress->AssignText(KXStringRef("yes", 3));
    EXPECT_EQ(Run("doExtractTo", {"data/big.txt", "big.txt"}), KXstatusdone);
    EXPECT_EQ(Result(), "");
    EXPECT_TRUE(Get("big.txt") == Pattern(200000));
    // The final progress message shows that the extract ran to its end; the list below shows that
    // the close was kept and took effect afterwards.
    EXPECT_NE(Log().find("data/big.txt:200000:200000;"), std::string::npos);
    EXPECT_EQ(Run("doList"), KXstatusdone);
    EXPECT_EQ(Result(), "payload not open");
}

TEST_F(Internal, PatchRebuildsTheFile)
{
    Open();
    // A success leaves the result as it was.
    Put("app.bin", "old contents");
    // The failed describe plants a text in the result. Finding it again after the patch shows that
    // a successful patch does not clear it.
    EXPECT_EQ(Run("doPatchAfter", {"missing", "new.patch", "base.bin", "app.bin"}), KXstatusdone);
    EXPECT_EQ(Result(), "describe failed");
    EXPECT_TRUE(Get("app.bin") == kNew);
    // `onto` does the same as `into`, here with a target that did not exist before.
    EXPECT_EQ(Run("doPatchOnto", {"new.patch", "base.bin", "fresh.bin"}), KXstatusdone);
    EXPECT_TRUE(Get("fresh.bin") == kNew);
}

TEST_F(Internal, AFailedPatchLeavesTheOldFile)
{
    Open();
    // In turn: a patch with a header and no data, a patch that is not in the archive, a base that
    // fails its checksum, and a target in a folder that does not exist. Patch has one answer for
    // them all, where extract tells the last kind apart.
    const std::vector<std::string> calls[] = {
        {"bad.patch", "base.bin", "app.bin"},
        {"missing.patch", "base.bin", "app.bin"},
        {"new.patch", "corrupt-stored.bin", "app.bin"},
        {"new.patch", "base.bin", "no-folder/app.bin"},
    };
    for (const auto &call : calls) {
        Put("app.bin", "old contents");
        KXresult->Clear();
        EXPECT_EQ(Run("doPatch", call), KXstatusdone);
        EXPECT_EQ(Result(), "patch failed") << call[0] << " " << call[1];
        EXPECT_EQ(Get("app.bin"), "old contents");
        EXPECT_EQ(Names(m_folder), (std::vector<std::string>{"app.bin", "payload.zip"}));
    }
}

TEST_F(Internal, CanDeleteKeyAsksTheRegistryStore)
{
    // The store is pointed into the scratch folder, so the keys made here disappear with the test.
    KXRegistryStoreSetFolder((m_folder + "/registry").c_str());
    ASSERT_EQ(KXRegistryStoreCreateKey("HKEY_CURRENT_USER", "Software\\Example"), 0);
    ASSERT_EQ(KXRegistryStoreCreateKey("HKEY_LOCAL_MACHINE", "Software\\Example"), 0);
    // The answer turns on the form of the key more than on its existence: a missing key and one
    // under HKCR, where nothing was created, both give "true". The root must be the short name in
    // capitals with a subkey behind it; the long name, small letters, HKU and a bare root give
    // "false".
    struct Case {
        const char *key;
        const char *answer;
    } const cases[] = {
        {"HKCU\\Software\\Example", "true"},
        {"HKLM\\Software\\Example", "true"},
        {"HKCU\\Software\\Missing", "true"},
        {"HKCR\\Anything", "true"},
        {"HKEY_CURRENT_USER\\Software\\Example", "false"},
        {"hkcu\\Software\\Example", "false"},
        {"HKU\\Software", "false"},
        {"HKCU\\", "false"},
        {"", "false"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run("doKey", {c.key}), KXstatusdone);
        EXPECT_EQ(Result(), c.answer) << c.key;
    }
    // The folder is global to the store, so it is reset before the scratch folder goes away.
    KXRegistryStoreSetFolder(nullptr);
}

TEST_F(Internal, CanDeleteFileLooksAtTheFileAndItsFolder)
{
    Put("present.txt", "p");
    mkdir((m_folder + "/sub").c_str(), 0755);
    // Relative and full paths give the same answer; a file that does not exist and a folder are
    // both refused.
    struct Case {
        std::string path;
        const char *answer;
    } const cases[] = {
        {"present.txt", "true"},
        {m_folder + "/present.txt", "true"},
        {"absent.txt", "false"},
        {"sub", "false"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Run("doFile", {c.path}), KXstatusdone);
        EXPECT_EQ(Result(), c.answer) << c.path;
    }
}

TEST_F(Internal, ListTasksWithModuleFindsThisProcess)
{
    std::string self;
    ASSERT_TRUE(KXSelfExecutablePath(&self));
    EXPECT_EQ(Run("doTasks", {self}), KXstatusdone);
    // The added line ends let the search match a whole line wherever it stands, so a longer path
    // that merely contains this one does not count. A line is the path of the program and a comma.
    std::string lines = "\n" + Result() + "\n";
    EXPECT_NE(lines.find("\n" + self + ",\n"), std::string::npos) << Result();
    // The file exists but no process has it loaded, so the answer is empty and not an error.
    Put("unused.so", "nobody maps this");
    EXPECT_EQ(Run("doTasks", {"unused.so"}), KXstatusdone);
    EXPECT_EQ(Result(), "");
}

TEST_F(Internal, ShowBalloonWritesOneLineCutToTheFieldSizes)
{
    // Both texts are longer than allowed: 100 characters are cut to 63 and 300 to 255. The second
    // balloon fits and comes out whole.
    std::string title(100, 'T'), text(300, 'x');
    kxtest::CapturedOutput stderrTaken(2);
    EXPECT_EQ(Run("doBalloon", {title, text}), KXstatusdone);
    EXPECT_EQ(Run("doBalloon", {"Setup", "Done"}), KXstatusdone);
    std::string err = stderrTaken.Take();
    EXPECT_EQ(err, "notification: " + std::string(63, 'T') + ": " + std::string(255, 'x') +
                       "\nnotification: Setup: Done\n");
    EXPECT_EQ(Run("doBounce"), KXstatusdone);
}

TEST_F(Internal, SecureModeRefusesDiskVerbs)
{
    Open();
    // Set after Open, so the refusals below come from the verbs that touch the disk. They end in
    // KXstatuserror with an execution error, unlike the ordinary failures that only set the
    // result.
    KXsecuremode |= kKXSecureDisk;
    EXPECT_EQ(Run("doExtractTo", {"readme.txt", "readme.txt"}), KXstatuserror);
    EXPECT_EQ(Get("readme.txt"), "<missing>");
    EXPECT_EQ(kxtest::ErrorCodes(KXexecutionerrors).front(), 679);
    EXPECT_EQ(Run("doFile", {"payload.zip"}), KXstatuserror);
    // The mode is global and would otherwise make later tests fail.
    KXsecuremode = 0;
}

// ---- parsing ---------------------------------------------------------------

class InternalParse : public ::testing::Test {
protected:
    // Nothing is run here, so there is no object and no scratch folder; the runtime and the
    // statement hook are enough to parse.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXModeCreateStatement = KXInternalStatementCreate;
    }
    void TearDown() override
    {
        KXModeCreateStatement = nullptr;
        kxtest::ScriptRuntimeStop();
    }
    // The parse error codes of a handler holding the line, innermost first.
    std::vector<int> Codes(const std::string &line)
    {
        std::string script = "on test\n  " + line + "\nend test\n";
        // Errors of an earlier line would otherwise be counted for this one. The return value of
        // Parse is not used, since the codes carry the answer.
        KXparseerrors->Clear();
        KXHandlerList list;
        list.Parse(nullptr, script.c_str());
        return kxtest::ErrorCodes(KXparseerrors);
    }
    KXVariable *log = nullptr;
};

TEST_F(InternalParse, VerbsAndTheirOperands)
{
    // Code 494 stands for a verb that is missing, unknown or given as a quoted string, 496 for
    // words left over after a complete command, and 301 for a missing operand. showBalloon is
    // given here without a comma and in kScript with one; both forms parse.
    struct Case {
        const char *line;
        std::vector<int> first;  // a code expected among the errors, none for a clean parse
    } const cases[] = {
        {"_internal payload open", {}},
        {"_internal payload open \"a.zip\"", {}},
        {"_internal PAYLOAD Extract \"x\" to \"y\"", {}},
        {"_internal payload patch \"p\" to \"b\" onto \"f\"", {}},
        {"_internal listTasksWithModule \"m\"", {}},
        {"_internal showBalloon \"t\" \"x\"", {}},
        {"_internal bounce", {}},
        {"_internal payload", {494}},
        {"_internal payload frobnicate", {494}},
        {"_internal frobnicate", {494}},
        {"_internal \"payload\"", {494}},
        {"_internal payload open \"a\" \"b\"", {496}},
        {"_internal bounce now", {496}},
        {"_internal payload close \"x\"", {496}},
        {"_internal payload describe", {301}},
        {"_internal payload extract", {301}},
        {"_internal payload extract \"x\" to", {301}},
    };
    for (const Case &c : cases) {
        std::vector<int> codes = Codes(c.line);
        if (c.first.empty()) {
            EXPECT_TRUE(codes.empty()) << c.line << ": " << testing::PrintToString(codes);
        } else {
            // The code may stand anywhere in the list, because one mistake can leave several
            // errors behind.
            EXPECT_NE(std::find(codes.begin(), codes.end(), c.first.front()), codes.end())
                << c.line << ": " << testing::PrintToString(codes);
        }
    }
    // A patch with a word missing does not compile.
    for (const char *line : {"_internal payload patch \"p\" \"b\" into \"f\"",
                             "_internal payload patch \"p\" to \"b\" \"f\"", "_internal canDeleteFile"}) {
        std::string script = std::string("on test\n  ") + line + "\nend test\n";
        KXHandlerList list;
        EXPECT_FALSE(list.Parse(nullptr, script.c_str())) << line;
    }
}

}  // namespace
