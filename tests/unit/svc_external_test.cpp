// External plug-ins: two small libraries, one of each interface (built in
// tests/plugins), loaded into a stack's handler table and called from the
// stack's script.
#include "services/svc_external.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "graphics/library/gfx_region.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/obj_screen.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_startup.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_describeexternal.h"
#include "services/svc_result.h"
#include "services/svc_system.h"
#include "tests/support/child_run.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

// Exercises external plug-ins through both interfaces, from loading a library to what its handlers
// can do once called. ExternalTest starts a runtime, builds a stack holding the script below,
// loads the two test libraries into it and sends messages; many script handlers append what they
// got to the global gLog, which the test compares as text. ExternalFiles tries damaged files in
// child processes, and ExternalValues calls the interface's function table directly, without a
// stack or script. The default stack, secure mode and the dispatcher's external list are global
// state, so the order of setting and restoring them matters.
extern char **environ;

namespace {

// The log handler ends its text with a return, so the expected logs below have one \n per call.
// Handlers starting with x belong to the older interface's library, those starting with d to the
// newer one's. Since gLog lives outside the handlers, the lines of several messages add up.
const char *const kScript = R"(
global gLog
on log pText
  put pText & return after gLog
end log

on testGreet
  xGreet "Ann"
end testGreet

on testJoin
  log xJoin(1, "b", 2.50)
end testJoin

on testCommandAsFunction
  put xGreet("Ann") into tWrong
end testCommandAsFunction

on testXtableFailure
  xFail
end testXtableFailure

on testVariables
  put "abc" into tLocal
  log xUpper("tLocal") && tLocal
  put "one" into tArray["k"]
  log xElement("tArray", "k")
  log xElement("tArray", "")
  log tArray["seen"]
  put "a" into tNumbers[1]
  put "b" into tNumbers[2]
  put "c" into tNumbers[3]
  log xArray("tNumbers")
  log tNumbers[1] & "," & tNumbers[2]
  log xEval("tLocal & 1")
  log xGlobal("gExternalGlobal", "set from outside")
end testVariables

on testDescribed
  log dDouble(21) & "," & dDouble("1.000") & "," & dDouble(" 42 ")
  put "start" into tText
  dAppend tText, "-more"
  log tText
  put 1 into tArray["x"]
  log dKeys(tArray)
  put dMake() into tMade
  log tMade["alpha"] + tMade["beta"]
  put "seen" into tLocal
  log dEval("tLocal & 2")
end testDescribed

on testDescribedFailure
  get dDouble("1.5")
end testDescribedFailure

on testObjects
  log dObjects()
end testObjects

on testThread
  log dThread()
end testThread

on testCounts
  log dCounts()
end testCounts

on testOpenWithButton
  create button "b"
  set the rect of button "b" to 20,30,60,50
end testOpenWithButton

on testUpdateWhole
  log dUpdate("button 1")
end testUpdateWhole

on testUpdatePart
  log dUpdate("button 1", 2, 3, 12, 8)
end testUpdatePart

on testUpdateStack
  log dUpdate("this stack")
end testUpdateStack

on testMapRect
  global gWindow
  log xMapRect(gWindow, 1, 2, 30, 40, "screen")
  log xMapRect(gWindow, 1, -8, 30, 40, "stack")
  log xMapRect(gWindow + 1, 1, 2, 30, 40, "screen")
end testMapRect
)";

class ExternalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char noui[] = "-u";
        char program[] = "kxtest";
        char *arguments[] = {program, noui, nullptr};
        ASSERT_TRUE(KXRuntimeInitialize(2, arguments, environ));
        // A closed runtime leaves messages locked.
        KXlockmessages = 0;
        KXstackbase = &m_base;
        // The empty line between the two paths is deliberate: it has to be skipped without ending
        // the list or adding an entry.
        stack = MakeStack("externals", KX_TEST_XTABLE_PLUGIN "\n\n" KX_TEST_DESCRIBE_PLUGIN);
        stack->LoadExternals();
        ASSERT_NE(stack->externalHandlers, nullptr);
    }
    void TearDown() override { KXRuntimeClose(); }

    KXStack *MakeStack(const char *name, const char *externals)
    {
        KXStack *made = new KXStack;
        made->owner = KXdispatcher;
        KXdispatcher->AddMainStack(made);
        // The newest stack becomes the default, so after a second MakeStack the default is no
        // longer the fixture's own stack. The externals text is only stored here; the caller
        // decides when to call LoadExternals.
        KXdefaultstack = KXstaticdefaultstack = made;
        made->SetName(name);
        EXPECT_TRUE(KXCStringClone(kScript, &made->script));
        EXPECT_TRUE(made->ParseScript(false, true));
        EXPECT_TRUE(KXCStringClone(externals, &made->externals));
        return made;
    }

    // Sends the message to the stack; its status.
    int Send(const char *message, KXStack *to = nullptr)
    {
        // Errors and the exit flag from an earlier message would otherwise show up in this one's
        // outcome. gLog is not cleared, which the library count test relies on to compare three
        // messages.
        KXexecutionerrors->Clear();
        KXexitall = 0;
        KXName *name;
        EXPECT_TRUE(KXNameCreate(message, &name));
        int status = (to != nullptr ? to : stack)->SendMessage(name, nullptr, true, true, false);
        KXNameRelease(name);
        return status;
    }

    // Answers empty text while no handler has logged yet. The text is copied by length, because a
    // logged value may contain a NUL.
    static std::string Log()
    {
        KXVariable *log = KXVariableFindGlobalByText("gLog");
        if (log == nullptr)
            return "";
        KXWorkValue w;
        log->value.Fetch(w, true);
        KXStringRef text = w.GetText();
        return std::string(text.data, text.length);
    }

    static std::string Errors()
    {
        KXStringRef text = KXexecutionerrors->GetText();
        return std::string(text.data, text.length);
    }

    KXStack *stack = nullptr;
    char m_base = 0;
};

TEST_F(ExternalTest, CommandAndFunctionOfTheOlderInterface)
{
    EXPECT_EQ(Send("testGreet"), KXstatusdone) << Errors();
    EXPECT_EQ(KXServicesResultGet(), "hello Ann");
    EXPECT_EQ(Send("testJoin"), KXstatusdone);
    // 2.50 keeps its trailing zero, so the number reaches the plug-in as it was written in the
    // script.
    EXPECT_EQ(Log(), "3:1+b+2.50\n");
}

TEST_F(ExternalTest, AHandlerOfTheOtherKindDoesNotAnswer)
{
    // xGreet is provided as a command, and a call in function form must not find it although the
    // name matches.
    EXPECT_EQ(Send("testCommandAsFunction"), KXstatuserror);
    EXPECT_NE(Errors().find("219,"), std::string::npos) << Errors();
}

TEST_F(ExternalTest, FailuresReportError634WithTheirText)
{
    EXPECT_EQ(Send("testXtableFailure"), KXstatuserror);
    EXPECT_NE(Errors().find("634,0,0,xtable failed"), std::string::npos) << Errors();
    EXPECT_EQ(Send("testDescribedFailure"), KXstatuserror);
    EXPECT_NE(Errors().find("634,0,0,error 11"), std::string::npos) << Errors();
    // A failing described handler leaves the result as it was.
    KXServicesResultSet("kept");
    KXexecutionerrors->Clear();
    KXName *fail;
    ASSERT_TRUE(KXNameCreate("dFail", &fail));
    // Calling the handler table directly, with no script around it, leaves just the plug-in's own
    // entry in the error list, so the list can be compared whole.
    EXPECT_EQ(stack->externalHandlers->Handle(stack, KXexternalcommand, fail, nullptr), KXstatuserror);
    KXNameRelease(fail);
    EXPECT_EQ(KXServicesResultGet(), "kept");
    EXPECT_EQ(Errors(), "634,0,0,describe failed");
}

TEST_F(ExternalTest, PassLetsTheMessageGoOnWithTheResultStored)
{
    // No script handler is called xPass, so the message reaches the plug-in from the stack itself.
    // Its pass status must come out of SendMessage unchanged while the result is still stored.
    EXPECT_EQ(Send("xPass"), KXstatuspass);
    EXPECT_EQ(KXServicesResultGet(), "passed on");
}

TEST_F(ExternalTest, OlderCallbacksReachTheCallersVariables)
{
    ASSERT_EQ(Send("testVariables"), KXstatusdone) << Errors();
    std::string log = Log();
    // The length of 21 keeps the text after the embedded NUL. ABC shows that xUpper changed the
    // caller's local abc, the empty line is the lookup with an empty key, and the element "seen"
    // is never set by the script, so its value was written through a callback.
    std::string expected = std::string("upper ABC\none\n\nyes\0!\n", 21);
    ASSERT_EQ(log.substr(0, expected.size()), expected);
    log = log.substr(expected.size());
    // Two of the three elements, in the array's own order.
    size_t line = log.find('\n');
    ASSERT_NE(line, std::string::npos);
    std::string read = log.substr(0, line);
    EXPECT_EQ(read.substr(0, 4), "3/2 ");
    EXPECT_EQ(std::count(read.begin(), read.end(), '='), 2);
    // The script stored a and b in elements 1 and 2, so first,second was written by xArray. ABC1
    // comes from evaluating tLocal & 1 in the calling handler, where xUpper has already turned
    // tLocal into ABC.
    EXPECT_EQ(log.substr(line + 1), "first,second\n0:ABC1\nset from outside\n");
}

TEST_F(ExternalTest, NewerCallbacksWorkOnHandles)
{
    ASSERT_EQ(Send("testDescribed"), KXstatusdone) << Errors();
    // The first line doubles 21, "1.000" and " 42 ": text counts as an integer when its value is
    // whole, with spaces around it ignored. The last line, seen2, shows that dEval reads the
    // caller's local variable.
    EXPECT_EQ(Log(), "42,2,84\nstart-more\n1:x=1,\n30\nseen2\n");
}

TEST_F(ExternalTest, ObjectsThroughHandles)
{
    ASSERT_EQ(Send("testObjects"), KXstatusdone) << Errors();
    // The dispatched "log" ran (status 0) before the line logging the answer;
    // a message nobody handles answers 1.
    EXPECT_EQ(Log(), "dispatched\n1:stack \"externals\":00custom value:0/0/1\n");
}

TEST_F(ExternalTest, WorkerThreadsPostToTheMainThread)
{
    ASSERT_EQ(Send("testThread"), KXstatusdone) << Errors();
    EXPECT_EQ(Log(), "0,0,2\n");
}

TEST_F(ExternalTest, TheFirstExternalToProvideANameKeepsIt)
{
    KXName *greet, *upper;
    ASSERT_TRUE(KXNameCreate("XGREET", &greet));
    // Despite the variable's name this is dFail, which exists as a command only, so the function
    // lookup below must miss it.
    ASSERT_TRUE(KXNameCreate("dFail", &upper));
    EXPECT_TRUE(stack->externalHandlers->HasHandler(greet, KXexternalcommand));
    EXPECT_TRUE(stack->externalHandlers->HasHandler(upper, KXexternalcommand));
    EXPECT_FALSE(stack->externalHandlers->HasHandler(upper, KXexternalfunction));
    KXNameRelease(greet);
    KXNameRelease(upper);
    KXWorkValue list;
    stack->externalHandlers->ListExternals(list);
    // These are the names the libraries give themselves, not their paths, in the order they were
    // loaded. The empty line in the list left no entry.
    EXPECT_EQ(KXServicesValueText(list), "xtabletest\ndescribetest");
    stack->externalHandlers->ListHandlers(list, KXexternalcommand);
    std::string commands = KXServicesValueText(list);
    for (const char *name : {"xGreet", "xFail", "xPass", "dAppend", "dFail"})
        EXPECT_NE(commands.find(name), std::string::npos) << name;
    // Names match whatever their case, so the spelling XGREET in this list would mean that a later
    // library had added its own entry beside xGreet. xJoin is absent because it is a function.
    EXPECT_EQ(commands.find("XGREET"), std::string::npos);
    EXPECT_EQ(commands.find("xJoin"), std::string::npos);
}

TEST_F(ExternalTest, TheStackListsItsExternals)
{
    const struct {
        uint32_t property;
        const char *first;
    } cases[] = {
        {KXpropertyexternals, KX_TEST_XTABLE_PLUGIN "\n\n" KX_TEST_DESCRIBE_PLUGIN},
        {KXpropertyexternalpackages, "xtabletest\ndescribetest"},
    };
    // The first property gives back the text as it was set, empty line included; the second names
    // the libraries that were really loaded.
    for (const auto &c : cases) {
        KXWorkValue value(stack, nullptr, nullptr);
        ASSERT_EQ(stack->GetProp(0, c.property, value, false), 1);
        EXPECT_EQ(KXServicesValueText(value), c.first);
    }
    KXWorkValue functions(stack, nullptr, nullptr);
    ASSERT_EQ(stack->GetProp(0, KXpropertyexternalfunctions, functions, false), 1);
    std::string text = KXServicesValueText(functions);
    EXPECT_NE(text.find("dDouble"), std::string::npos);
    EXPECT_EQ(text.find("xGreet"), std::string::npos);
    // Setting the list only stores it; empty text removes it.
    KXWorkValue list(stack, nullptr, nullptr);
    EXPECT_TRUE(list.CopyCString("/elsewhere/lib.so"));
    ASSERT_EQ(stack->SetProp(0, KXpropertyexternals, list), 1);
    EXPECT_STREQ(stack->externals, "/elsewhere/lib.so");
    list.Clear();
    ASSERT_EQ(stack->SetProp(0, KXpropertyexternals, list), 1);
    EXPECT_EQ(stack->externals, nullptr);
    // The handler table is separate from the stored text and is dropped by its own call, after
    // which the package list reads as empty text.
    stack->UnloadExternals();
    ASSERT_EQ(stack->GetProp(0, KXpropertyexternalpackages, list, false), 1);
    EXPECT_EQ(KXServicesValueText(list), "");
}

TEST_F(ExternalTest, ALibraryIsInitialisedOnceAndFinalisedByItsLastUser)
{
    // Both stacks now use the describe library. Unloading the first must change neither count,
    // while unloading the second, its last user, finalises the library and loading it again
    // initialises it once more.
    KXStack *second = MakeStack("second", KX_TEST_DESCRIBE_PLUGIN);
    second->LoadExternals();
    ASSERT_EQ(Send("testCounts", second), KXstatusdone);
    stack->UnloadExternals();
    ASSERT_EQ(Send("testCounts", second), KXstatusdone);
    second->UnloadExternals();
    second->LoadExternals();
    ASSERT_EQ(Send("testCounts", second), KXstatusdone);
    // Counts are kept by the library across tests of this program.
    std::string log = Log();
    size_t first = log.find('\n');
    ASSERT_NE(first, std::string::npos);
    // The comparison is relative to the first line: if that is 3,2, the whole log must read 3,2
    // then 3,2 then 4,3. The second stoi stops at the line's end by itself.
    int initialized = std::stoi(log.substr(0, log.find(',')));
    int finalized = std::stoi(log.substr(log.find(',') + 1));
    EXPECT_EQ(log.substr(first + 1), std::to_string(initialized) + "," + std::to_string(finalized) + "\n" +
                                         std::to_string(initialized + 1) + "," + std::to_string(finalized + 1) + "\n");
}

TEST_F(ExternalTest, TablesNeedLibrariesThatProvideHandlers)
{
    // Empty text, a missing file, empty lines only and a real library without plug-in handlers all
    // answer null rather than an empty list, so a non-null list has something to offer.
    const char *const lists[] = {"", "/no/such/library.so", "\n\n", "/lib/x86_64-linux-gnu/libz.so.1"};
    for (const char *names : lists) {
        SCOPED_TRACE(names);
        KXExternalHandlerList *list = KXExternalHandlerListBuild(names);
        EXPECT_EQ(list, nullptr);
        // Deleting null does nothing; this frees a list only when the expectation above has
        // failed.
        delete list;
    }
}

TEST_F(ExternalTest, SecureModeForbiddingExternalsLoadsNothing)
{
    uint32_t previous = KXsecuremode;
    // The bit is added to the current mode so that other restrictions stay. The check after it is
    // an EXPECT, which does not return, so the old mode is restored even when it fails.
    KXsecuremode |= 0x200;
    EXPECT_EQ(KXExternalHandlerListBuild(KX_TEST_XTABLE_PLUGIN), nullptr);
    KXsecuremode = previous;
}

// Plug-ins loaded by the home object answer at the end of every message
// path, for a stack that names none; a library that is no plug-in, one
// that is missing and secure mode load nothing, and leave no list behind.
TEST_F(ExternalTest, TheHomeObjectsPlugInsAnswerForEveryStack)
{
    KXStack *plain = MakeStack("plain", "");
    plain->LoadExternals();
    ASSERT_EQ(plain->externalHandlers, nullptr);
    // The baseline: with no plug-in in reach the same message fails, so its later success can only
    // come from the dispatcher's list.
    EXPECT_EQ(Send("testGreet", plain), KXstatuserror);
    for (const char *path : {"/no/such/library.so", "/lib/x86_64-linux-gnu/libz.so.1", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(KXdispatcher->LoadExternal(path));
        EXPECT_EQ(KXdispatcher->externals, nullptr);
    }
    uint32_t previous = KXsecuremode;
    // The same library loads a few lines further down, so this refusal is due to the mode alone.
    KXsecuremode |= 0x200;
    EXPECT_FALSE(KXdispatcher->LoadExternal(KX_TEST_XTABLE_PLUGIN));
    EXPECT_EQ(KXdispatcher->externals, nullptr);
    KXsecuremode = previous;
    ASSERT_TRUE(KXdispatcher->LoadExternal(KX_TEST_XTABLE_PLUGIN));
    ASSERT_NE(KXdispatcher->externals, nullptr);
    EXPECT_EQ(Send("testGreet", plain), KXstatusdone) << Errors();
    EXPECT_EQ(KXServicesResultGet(), "hello Ann");
    // What is not a plug-in leaves the list as it was.
    EXPECT_FALSE(KXdispatcher->LoadExternal("/lib/x86_64-linux-gnu/libz.so.1"));
    EXPECT_EQ(Send("testGreet", plain), KXstatusdone) << Errors();
}

TEST_F(ExternalTest, ARelativeNameIsTriedInTheEngineFolder)
{
    // Only the folder part of KXcommandname counts here, so kxengine need not exist: the plug-in's
    // bare file name is looked for beside it.
    std::string path = KX_TEST_XTABLE_PLUGIN;
    std::string folder = path.substr(0, path.rfind('/'));
    std::string engine = folder + "/kxengine";
    const char *previous = KXcommandname;
    KXcommandname = engine.c_str();
    void *library = KXExternalLibraryLoad(path.substr(path.rfind('/') + 1).c_str());
    // The global borrows the buffer of a local string, so the old pointer goes back before that
    // string ends and before anything can fail.
    KXcommandname = previous;
    EXPECT_NE(library, nullptr);
    if (library != nullptr)
        KXLibraryFree(library);
}

// Files named as plug-ins that are not whole libraries for this machine
// load nothing, at once.
TEST(ExternalFiles, OnlyWholeSharedObjectsOfThisMachineLoad)
{
    std::string folder = kxtest::ScratchFolderMake("kxexternalfiles");
    ASSERT_FALSE(folder.empty());
    std::string library;
    {
        std::ifstream in(KX_TEST_XTABLE_PLUGIN, std::ios::binary);
        library.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The cut to 600 bytes and the patched header offsets need a file that is comfortably larger.
    ASSERT_GT(library.size(), 4096u);
    // Patches a fresh copy on each call, so the cases do not build on one another. Bytes are
    // written one after the other from offset.
    auto patched = [&library](size_t offset, std::initializer_list<uint8_t> bytes) {
        std::string copy = library;
        for (uint8_t byte : bytes)
            copy[offset++] = char(byte);
        return copy;
    };
    // The patches change single fields of the 64-bit ELF header: offset 4 is the class, 5 the byte
    // order, 16 the file type, 18 the machine and 0x38 the number of program headers. The last
    // becomes 0x7fff, or 32767 headers of 56 bytes, about 1.8 million bytes, in a file that does
    // not hold them.
    struct Case {
        const char *what;
        std::string bytes;  // the file's bytes
        bool loads;
        bool fifo = false;  // a FIFO in the file's place
    } cases[] = {
        {"the whole library", library, true},
        {"a FIFO with no writer", "", false, true},
        {"cut to 600 bytes", library.substr(0, 600), false},
        {"cut to half", library.substr(0, library.size() / 2), false},
        {"cut by one byte", library.substr(0, library.size() - 1), false},
        {"an executable, not a shared object", patched(16, {2, 0}), false},
        {"made for another machine", patched(18, {0x28, 0}), false},
        {"of the other class", patched(4, {1}), false},
        {"of the other byte order", patched(5, {2}), false},
        {"program headers past the end", patched(0x38, {0xff, 0x7f}), false},
        {"text", "not a library at all\n", false},
        {"empty", std::string(), false},
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = folder + "/plugin" + std::to_string(number++) + ".so";
        if (c.fifo) {
            // Opening a FIFO for reading normally blocks until a writer appears, so a loader that
            // simply opened this path would hang.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        } else {
            // The stream closes at the end of this block, which puts the bytes in the file before
            // the child opens it.
            std::ofstream out(path, std::ios::binary);
            out.write(c.bytes.data(), std::streamsize(c.bytes.size()));
            ASSERT_TRUE(out.good());
        }
        // Loading in a child keeps a crash or a hang on a damaged file from taking the whole test
        // program with it. The lambda's 1 or 0 comes back as the status.
        int status = kxtest::ChildRun([&path] { return KXExternalLibraryLoad(path.c_str()) != nullptr ? 1 : 0; }, 5);
        EXPECT_EQ(status, c.loads ? 1 : 0) << "(a negative status is the signal that ended the load)";
    }
    kxtest::ScratchFolderRemove(folder);
}

// ---- conversions of the newer interface -----------------------------------------------------

class ExternalValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name table comes first and goes last, since the steps between build on it; TearDown
        // undoes the three in reverse order.
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXResultVariablesCreate());
        ASSERT_EQ(engine.VariableCreate(&variable), KX_ERROR_NONE);
    }
    void TearDown() override
    {
        engine.VariableRelease(variable);
        KXResultVariablesDestroy();
        KXNameTableFinalize();
    }
    // The store takes the address of the char pointer, not the text itself. A failed ASSERT only
    // leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void SetText(const char *text) { ASSERT_EQ(engine.VariableStore(variable, KX_VALUE_CSTRING, &text), KX_ERROR_NONE); }

    const KXExternalInterface &engine = KXexternalinterface;
    KXExternalVariableRef variable = nullptr;
};

TEST_F(ExternalValues, IntegersFromTextAndNumbers)
{
    // The value column is compared only where no error is expected. 2147483648 is one more than a
    // signed 32-bit integer holds, while -2147483648 just fits; 4294967295 is the largest
    // cardinal. 017 reads as 1*8+7=15 or as 17, depending on the octal option.
    const struct {
        const char *text;
        uint32_t options;
        int error;
        int64_t value;
    } cases[] = {
        {"1.000", KX_VALUE_INTEGER, KX_ERROR_NONE, 1},
        {"1.5", KX_VALUE_INTEGER, KX_ERROR_NOT_AN_INTEGER, 0},
        {" 42 ", KX_VALUE_INTEGER, KX_ERROR_NONE, 42},
        {"-1", KX_VALUE_CARDINAL, KX_ERROR_NUMERIC_OVERFLOW, 0},
        {"2147483648", KX_VALUE_INTEGER, KX_ERROR_NUMERIC_OVERFLOW, 0},
        {"-2147483648", KX_VALUE_INTEGER, KX_ERROR_NONE, INT32_MIN},
        {"4294967295", KX_VALUE_CARDINAL, KX_ERROR_NONE, 4294967295LL},
        {"4294967296", KX_VALUE_CARDINAL, KX_ERROR_NUMERIC_OVERFLOW, 0},
        {"017", KX_VALUE_INTEGER | KX_OPTION_CONVERT_OCTALS_TRUE, KX_ERROR_NONE, 15},
        {"017", KX_VALUE_INTEGER | KX_OPTION_CONVERT_OCTALS_FALSE, KX_ERROR_NONE, 17},
        {"0x1F", KX_VALUE_INTEGER, KX_ERROR_NONE, 31},
        {".", KX_VALUE_INTEGER, KX_ERROR_NOT_A_NUMBER, 0},
        {"", KX_VALUE_INTEGER, KX_ERROR_NOT_A_NUMBER, 0},
        {"12abc", KX_VALUE_INTEGER, KX_ERROR_NOT_A_NUMBER, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NO_FATAL_FAILURE(SetText(c.text));
        int64_t got = 0;
        int error;
        // The low four bits of the options hold the type, the conversion flags sit above them. The
        // fetch writes 32 bits, signed or unsigned by type, and int64_t holds both ranges.
        if ((c.options & 0xF) == KX_VALUE_INTEGER) {
            int32_t n = 0;
            error = engine.VariableFetch(variable, c.options, &n);
            got = n;
        } else {
            uint32_t n = 0;
            error = engine.VariableFetch(variable, c.options, &n);
            got = n;
        }
        EXPECT_EQ(error, c.error);
        if (c.error == KX_ERROR_NONE) {
            EXPECT_EQ(got, c.value);
        }
    }
    // 3.0000000000000004 is the next double after 3 and is accepted as 3, so the test for a whole
    // number allows for rounding error; 2.5 is far outside it.
    const struct {
        double number;
        int error;
        int32_t value;
    } reals[] = {{3.0000000000000004, KX_ERROR_NONE, 3}, {2.5, KX_ERROR_NOT_AN_INTEGER, 0}, {-7.0, KX_ERROR_NONE, -7}};
    for (const auto &c : reals) {
        ASSERT_EQ(engine.VariableStore(variable, KX_VALUE_REAL, const_cast<double *>(&c.number)), KX_ERROR_NONE);
        int32_t n = 0;
        EXPECT_EQ(engine.VariableFetch(variable, KX_VALUE_INTEGER, &n), c.error) << c.number;
        if (c.error == KX_ERROR_NONE) {
            EXPECT_EQ(n, c.value);
        }
    }
}

TEST_F(ExternalValues, UndefinedValuesAndTypesThatDoNotApply)
{
    const char *text = nullptr;
    int32_t n = 0;
    double real = 1.5;
    // Nothing has been stored yet, and an undefined value converts to neither text nor number; the
    // error names the type that was asked for.
    EXPECT_EQ(engine.VariableFetch(variable, KX_VALUE_CSTRING, &text), KX_ERROR_NOT_A_STRING);
    EXPECT_EQ(engine.VariableFetch(variable, KX_VALUE_INTEGER, &n), KX_ERROR_NOT_A_NUMBER);
    EXPECT_EQ(engine.VariableFetch(variable, 7, &n), KX_ERROR_NO_SUCH_TYPE);
    ASSERT_EQ(engine.VariableStore(variable, KX_VALUE_INTEGER, &n), KX_ERROR_NONE);
    EXPECT_EQ(engine.VariableAppend(variable, KX_VALUE_REAL, &real), KX_ERROR_NO_SUCH_TYPE);
    // The append made the number text all the same.
    uint32_t kind = 0;
    ASSERT_EQ(engine.VariableQuery(variable, 3, &kind), KX_ERROR_NONE);
    EXPECT_EQ(kind, 1u);
    uint8_t flag = 0;
    // The variable holds a number's text here, which is no boolean; TRUE in capitals is.
    EXPECT_EQ(engine.VariableFetch(variable, KX_VALUE_BOOLEAN, &flag), KX_ERROR_NOT_A_BOOLEAN);
    ASSERT_NO_FATAL_FAILURE(SetText("TRUE"));
    EXPECT_EQ(engine.VariableFetch(variable, KX_VALUE_BOOLEAN, &flag), KX_ERROR_NONE);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(engine.VariablePrepend(variable, KX_VALUE_CSTRING, &text), KX_ERROR_NOT_IMPLEMENTED);
    EXPECT_EQ(engine.VariableQuery(variable, 99, &flag), KX_ERROR_INVALID_VARIABLE_QUERY);
    EXPECT_EQ(engine.VariableFetch(nullptr, KX_VALUE_INTEGER, &n), KX_ERROR_NO_VARIABLE);
}

TEST_F(ExternalValues, TextWithANulIsNoCString)
{
    KXExternalCounted bytes = {"a\0b", 3};
    ASSERT_EQ(engine.VariableStore(variable, KX_VALUE_STRING, &bytes), KX_ERROR_NONE);
    const char *text = nullptr;
    // As a C string the value would seem to end after a, so the fetch refuses it, while the
    // counted form below returns all three bytes.
    EXPECT_EQ(engine.VariableFetch(variable, KX_VALUE_CSTRING, &text), KX_ERROR_NOT_A_C_STRING);
    KXExternalCounted out = {nullptr, 0};
    ASSERT_EQ(engine.VariableFetch(variable, KX_VALUE_STRING, &out), KX_ERROR_NONE);
    EXPECT_EQ(std::string(out.buffer, out.length), std::string("a\0b", 3));
}

TEST_F(ExternalValues, ArraysIterateLookUpAndRemove)
{
    for (const char *key : {"one", "two", "three"}) {
        KXExternalVariableRef element = nullptr;
        // The 1 asks for a missing element to be created; the lookups further down pass 0 and only
        // search. Storing the key as its own value lets the loop check the pairs without knowing
        // their order.
        ASSERT_EQ(engine.VariableLookupKey(variable, KX_VALUE_CSTRING, &key, 1, &element), KX_ERROR_NONE);
        ASSERT_NE(element, nullptr);
        ASSERT_EQ(engine.VariableStore(element, KX_VALUE_CSTRING, &key), KX_ERROR_NONE);
    }
    uint32_t count = 0;
    ASSERT_EQ(engine.VariableCountKeys(variable, &count), KX_ERROR_NONE);
    EXPECT_EQ(count, 3u);
    void *iterator = nullptr;
    int steps = 0;
    for (;;) {
        const char *key = nullptr;
        KXExternalVariableRef element = nullptr;
        ASSERT_EQ(engine.VariableIterateKeys(variable, &iterator, KX_VALUE_CSTRING, &key, &element), KX_ERROR_NONE);
        // The iterator starts as null and is null again after the last element. That must be
        // tested before the key and element are used, because the final call delivers none.
        if (iterator == nullptr)
            break;
        const char *value = nullptr;
        ASSERT_EQ(engine.VariableFetch(element, KX_VALUE_CSTRING, &value), KX_ERROR_NONE);
        EXPECT_STREQ(key, value);
        steps++;
    }
    EXPECT_EQ(steps, 3);
    const char *caseless = "TWO";
    KXExternalVariableRef found = nullptr;
    EXPECT_EQ(engine.VariableLookupKey(variable, KX_VALUE_CSTRING | KX_OPTION_CASE_SENSITIVE_TRUE, &caseless, 0, &found),
              KX_ERROR_NONE);
    // A key that is not there is no error: the call succeeds and the element is null, so callers
    // must check both.
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(engine.VariableLookupKey(variable, KX_VALUE_CSTRING | KX_OPTION_CASE_SENSITIVE_FALSE, &caseless, 0, &found),
              KX_ERROR_NONE);
    EXPECT_NE(found, nullptr);
    // Sets both of the top two option bits at once, which is neither of the valid case choices.
    EXPECT_EQ(engine.VariableLookupKey(variable, KX_VALUE_CSTRING | (3u << 30), &caseless, 0, &found),
              KX_ERROR_INVALID_CASE_SENSITIVE_OPTION);
    for (const char *key : {"one", "two", "three"})
        ASSERT_EQ(engine.VariableRemoveKey(variable, KX_VALUE_CSTRING, &key), KX_ERROR_NONE);
    uint8_t empty = 0;
    // With its last key removed, the variable counts as empty.
    ASSERT_EQ(engine.VariableQuery(variable, 7, &empty), KX_ERROR_NONE);
    EXPECT_EQ(empty, 1);
    ASSERT_NO_FATAL_FAILURE(SetText("plain"));
    EXPECT_EQ(engine.VariableCountKeys(variable, &count), KX_ERROR_NOT_AN_ARRAY);
}

TEST_F(ExternalValues, EditWritesStraightIntoTheText)
{
    ASSERT_NO_FATAL_FAILURE(SetText("abc"));
    void *buffer = nullptr;
    uint32_t length = 0;
    // Asks for room for six bytes; the length that comes back is the three in use, so new text
    // starts at offset 3.
    ASSERT_EQ(engine.VariableEdit(variable, 0, 6, &buffer, &length), KX_ERROR_NONE);
    EXPECT_EQ(length, 3u);
    std::memcpy(static_cast<char *>(buffer) + 3, "def", 3);
    // The second call, with both pointers null, settles the text at six bytes. It has to follow
    // the write, which went straight into the buffer.
    ASSERT_EQ(engine.VariableEdit(variable, 0, 6, nullptr, nullptr), KX_ERROR_NONE);
    const char *text = nullptr;
    ASSERT_EQ(engine.VariableFetch(variable, KX_VALUE_CSTRING, &text), KX_ERROR_NONE);
    EXPECT_STREQ(text, "abcdef");
    EXPECT_EQ(engine.VariableEdit(variable, 0, 1u << 30, nullptr, nullptr), KX_ERROR_INVALID_EDIT);
    // A caller that wants the buffer must take its length too; the two pointers are given together
    // or both left null.
    EXPECT_EQ(engine.VariableEdit(variable, 0, 6, &buffer, nullptr), KX_ERROR_NO_BUFFER);
}

TEST_F(ExternalValues, ContextQueriesWithoutACallingScript)
{
    int32_t delimiter = 0;
    ASSERT_EQ(engine.ContextQuery(8, &delimiter), KX_ERROR_NONE);
    EXPECT_EQ(delimiter, ',');
    EXPECT_EQ(engine.ContextQuery(7, &delimiter), KX_ERROR_INVALID_CONTEXT_QUERY);
    KXExternalObjectRef object = nullptr;
    // MakeStack sets this global in other tests, so it is cleared to be sure that the query meets
    // no default stack.
    KXdefaultstack = nullptr;
    EXPECT_EQ(engine.ContextQuery(12, &object), KX_ERROR_NO_DEFAULT_STACK);
    double scale = 0;
    ASSERT_EQ(engine.InterfaceQuery(2, &scale), KX_ERROR_NONE);
    EXPECT_EQ(scale, 1.0);
    EXPECT_EQ(engine.InterfaceQuery(1, &scale), KX_ERROR_INVALID_INTERFACE_QUERY);
    // The plus sign turns the lambda, which captures nothing, into a plain function pointer that
    // can be cast.
    EXPECT_EQ(engine.RunOnMainThread(reinterpret_cast<void *>(+[](void *) {}), nullptr, 0), KX_ERROR_NOT_IMPLEMENTED);
    EXPECT_EQ(engine.ObjectDispatch(nullptr, 0, "x", nullptr, 0, nullptr), KX_ERROR_NO_OBJECT);
}

}  // namespace

// The newer interface's update marks the control, or the part of it given
// from its top-left corner, for redrawing; other objects are left alone.
TEST_F(ExternalTest, UpdatesMarkControlsForRedrawing)
{
    stack->rect = KXRectangle{100, 100, 200, 150};
    ASSERT_EQ(stack->OpenAs(stack->rect, KXstackmodetoplevel, nullptr, 0, 0), 1);
    ASSERT_EQ(Send("testOpenWithButton"), KXstatusdone) << Errors();
    // The bounds are in the stack's coordinates. The button's rect is 20,30,60,50, so the part
    // 2,3,12,8 becomes 20+2, 30+3, 20+12 and 30+8, or 22,33,32,38.
    const struct {
        const char *handler;
        bool marked;
        KXGfxIntBounds bounds;
    } cases[] = {
        {"testUpdateWhole", true, {20, 30, 60, 50}},
        {"testUpdatePart", true, {22, 33, 32, 38}},
        {"testUpdateStack", false, {0, 0, 0, 0}},
    };
    // The marks stay for the test to read: the screen does not redraw.
    KXredrawsuspended++;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.handler);
        // The region gathers marks, from creating the button as well as from the case before, so
        // it is emptied to leave only what this message adds.
        if (stack->view.updateRegion != nullptr)
            KXGfxRegionSetEmpty(stack->view.updateRegion);
        ASSERT_EQ(Send(c.handler), KXstatusdone) << Errors();
        bool marked = stack->view.updateRegion != nullptr && !KXGfxRegionIsEmpty(stack->view.updateRegion);
        ASSERT_EQ(marked, c.marked);
        if (!marked)
            continue;
        const KXGfxIntBounds *bounds = KXGfxRegionGetBounds(stack->view.updateRegion);
        EXPECT_EQ(bounds->left, c.bounds.left);
        EXPECT_EQ(bounds->top, c.bounds.top);
        EXPECT_EQ(bounds->right, c.bounds.right);
        EXPECT_EQ(bounds->bottom, c.bounds.bottom);
    }
    KXredrawsuspended--;
    // Updating the stack answers the same as updating a button: that nothing was marked is not
    // reported as an error.
    EXPECT_EQ(Log(), "0/0\n0/0\n0/0\n");
}

// The older interface maps rectangles between a stack and the screen
// through the stack that owns the window, its scroll included; a window no
// stack owns answers failure and leaves the rectangle alone.
TEST_F(ExternalTest, RectanglesMapThroughTheStackOwningTheWindow)
{
    ASSERT_EQ(stack->OpenAs(stack->rect, KXstackmodetoplevel, nullptr, 0, 0), 1);
    ASSERT_EQ(Send("testOpenWithButton"), KXstatusdone) << Errors();
    // The address of this byte stands in for a window handle; it only has to be unique. The script
    // gets it as decimal text in gWindow, and gWindow + 1 is then a window no stack owns.
    static char window;
    stack->window = &window;
    stack->verticalScroll = 10;
    KXVariable *global;
    ASSERT_TRUE(KXVariableEnsureGlobalByText("gWindow", &global));
    KXWorkValue value;
    value.Format("%llu", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&window)));
    ASSERT_TRUE(global->value.Store(value));
    ASSERT_EQ(Send("testMapRect"), KXstatusdone) << Errors();
    // Cleared before TearDown closes the runtime, because the address names no real window.
    stack->window = nullptr;
    stack->verticalScroll = 0;
    // With a scroll of 10, top 2 in the stack is 2-10=-8 on the screen, and -8 maps back to 2; the
    // last two numbers stay as they are. The third line starts with 1 for failure and returns the
    // rectangle as given.
    EXPECT_EQ(Log(), "0:1,-8,30,40\n0:1,2,30,40\n1:1,2,30,40\n");
}
