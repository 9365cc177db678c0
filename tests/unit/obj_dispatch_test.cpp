// The home object: its stack rings, the end of the message path (library
// stacks, back scripts, messageNotHandled), the inherited appearance
// defaults, stack lookups by name and path, and reading stack files.
#include "objects/obj_dispatch.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_text.h"
#include "controls/ctl_button.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_group.h"
#include "objects/obj_message.h"
#include "objects/obj_popupmenu.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_parentscript.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_runtime.h"
#include "services/svc_stream.h"
#include "tests/support/captured_output.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/script_runtime.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Buffer = std::vector<uint8_t>;

// A stack file as the format's tables write it: a main stack of that name.
Buffer StackFileBytes(const std::string &name, uint32_t format = 5500)
{
    // The id 1001 and the size of 256 by 256 are the same in each file built here, so stacks read
    // from these bytes differ by name alone. A test that needs two distinct stacks must pass two
    // names.
    kxtest::Record r;
    r.id = 1001;
    r.name = name;
    r.flags = 0x1200840;
    r.width = 256;
    r.height = 256;
    kxtest::Bytes b;
    // The single zero after the stack record belongs to a complete file.
    // AStreamThatHoldsOneStackMakesTheHomeStack cuts off just this last byte and expects the read
    // to fail with 2.
    b.Raw(kxtest::Header(format)).Raw(kxtest::StackRecord(r, kxtest::StackBody(), format)).U8(0);
    return b.data;
}

std::string AsText(const Buffer &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A handler of "ping" that logs its word and then runs the tail.
std::string PingScript(const std::string &word, const std::string &tail)
{
    // The tail is followed directly by "end ping", so it must bring its own line break: "  pass
    // ping\n" hands the message on, and an empty tail ends the path here. The comma after each
    // word lets a log such as "newer,older,back," show which handlers ran and in what order.
    return "on ping\n  global gLog\n  put \"" + word + ",\" after gLog\n" + tail + "end ping\n";
}

// Builds a script runtime, a display and a home object for each test and takes them down again.
// Scripts append to the global gLog, which Log() reads back, so most message tests compare one
// string. The runtime's state lies in process-wide globals; whatever a test changes there beyond
// what TearDown resets, it has to put back itself.
class DispatchTest : public kxtest::ScratchFolderTest {
protected:
    // The tests count on the scratch folder being the current folder: they run mkdir with relative
    // paths, ask for files such as "sub/lib.stack" and then expect names that begin with m_folder.
    DispatchTest() : kxtest::ScratchFolderTest("kxdispatch", true) {}

    void SetUp() override
    {
        kxtest::ScratchFolderTest::SetUp();
        // A fatal failure inside the helper returns from the helper alone. The macro makes SetUp
        // stop as well, so no display or home object is built on a runtime that did not start.
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXdisplay = new KXDisplay;
        KXdispatcher = new KXDispatch;
        ASSERT_TRUE(KXNameCreate("ping", &ping));
        // No search list or home folder reaches outside the scratch folder.
        for (const char *variable : {"KXPATH", "PATH", "HOME"}) {
            const char *value = getenv(variable);
            // The mark "\x01" stands for a variable that was not set, which keeps it apart from
            // one set to an empty string. Values are stored in the order of this loop, and
            // TearDown pairs them with its own list by index, so both lists must name the same
            // variables in the same order.
            saved.push_back(value != nullptr ? std::string(value) : std::string("\x01"));
            unsetenv(variable);
        }
    }

    void TearDown() override
    {
        const char *variables[] = {"KXPATH", "PATH", "HOME"};
        // Runs over what was saved, not over the three names, since SetUp may have stopped before
        // it saved them all.
        for (size_t i = 0; i < saved.size(); i++) {
            if (saved[i] != "\x01")
                setenv(variables[i], saved[i].c_str(), 1);
        }
        // The inserted scripts refer to objects kept in loose, so their lists go before the loop
        // below deletes those objects.
        KXInsertedScriptsFree();
        delete KXdispatcher;
        KXdispatcher = nullptr;
        for (KXObject *o : loose) {
            // Loose made the home object the owner, and that has just been deleted. Clearing the
            // pointer leaves the destructor nothing dangling to follow.
            o->owner = nullptr;
            delete o;
        }
        // From here on the order matters: names are released before the name table goes. The pool
        // comes after the live objects, which are registered with it, and before the name table,
        // because finalizing it destroys objects still waiting there, and those hold names.
        KXNameRelease(ping);
        KXDeletionPoolFinalize();
        delete KXdisplay;
        KXdisplay = nullptr;
        // Both may point at stacks of the home object deleted above. The next test, run in the
        // same process, would otherwise start with dangling default stacks.
        KXdefaultstack = KXstaticdefaultstack = nullptr;
        KXmessagemessages = 0;
        KXlockmessages = 0;
        KXmainstackschanged = 0;
        KXVariableDeleteAllGlobals();
        KXResultVariablesDestroy();
        KXErrorListsDestroy();
        KXNamesFinalize();
        KXNameTableFinalize();
        KXParentScriptTableFree();
        kxtest::ScratchFolderTest::TearDown();
    }

    // A main stack of the home object, with a script when one is given.
    KXStack *MainStack(const char *name, const std::string &script = std::string())
    {
        // The stack belongs to the home object once it is in the ring, so tests do not delete it.
        // One that takes it out with RemoveMainStack has to delete it or hand it to the deletion
        // pool.
        KXStack *stack = new KXStack;
        stack->SetName(name);
        stack->owner = KXdispatcher;
        if (!script.empty()) {
            // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not
            // compile in a function that returns one. The script is cloned since the string passed
            // in is often a temporary.
            EXPECT_TRUE(KXCStringClone(script.c_str(), &stack->script));
        }
        KXdispatcher->AddMainStack(stack);
        return stack;
    }

    // An object with a script that no ring holds (for the back scripts).
    KXObject *Loose(const char *name, const std::string &script)
    {
        // Since no ring holds this object, the fixture keeps it in loose and deletes it in
        // TearDown. An object that a test destroys by another route must not be made here, or it
        // would be deleted twice.
        KXObject *o = new KXObject;
        o->SetName(name);
        o->owner = KXdispatcher;
        EXPECT_TRUE(KXCStringClone(script.c_str(), &o->script));
        loose.push_back(o);
        return o;
    }

    // The order of these calls gives the substacks their numbers: after Tools and then Help, "1"
    // finds Tools and "2" finds Help.
    KXStack *Substack(KXStack *main, const char *name)
    {
        KXStack *stack = new KXStack;
        stack->SetName(name);
        main->AddSubstack(stack);
        return stack;
    }

    // The log grows over the whole test. Two sends that reach newer and then older read
    // "newer,older,", so a test that wants to see one send alone calls log->Clear() first.
    std::string Log() { return kxtest::VariableText(log); }

    // Reads what the last operation left in the script result, such as the reason a stack file was
    // refused. The text is copied by its length before the work value that supplied it goes out of
    // scope.
    std::string Result()
    {
        KXWorkValue w;
        KXresult->value.Fetch(w, true);
        KXStringRef t = w.GetText();
        return std::string(t.data, t.length);
    }

    // Splits the home object's list at line breaks. "Alpha\nBeta" has 10 characters: the first
    // break at 5 gives "Alpha", the next search from 6 finds none and gives "Beta", and start
    // becomes 11, which ends the loop. An empty text gives no names instead of one empty name,
    // while a break at the very end would add an empty name and make the comparison fail.
    std::vector<std::string> MainStackNames()
    {
        KXWorkValue w;
        EXPECT_TRUE(KXdispatcher->ListMainStacks(w));
        KXStringRef t = w.GetText();
        std::string text(t.data, t.length);
        std::vector<std::string> names;
        size_t start = 0;
        while (!text.empty() && start <= text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            names.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }

    // Loads a stack from memory under a made-up file name; nothing of that name has to exist on
    // disk. The answer is LoadStack's status, where the tests expect 0 for a stack that was read
    // and 2 for a failure. The bytes must stay alive until the stream is closed, which holds as
    // both end within this call.
    int Read(const std::string &bytes, const char *fileName, KXStack **stack)
    {
        KXStream *stream = KXStreamOpenMemory(KXStringRef(bytes.data(), uint32_t(bytes.size())));
        int status = KXdispatcher->LoadStack(fileName, fileName, stream, stack);
        KXStreamClose(&stream);
        return status;
    }

    // The variable behind the script global gLog, filled in by ScriptRuntimeStart. The fixture
    // reads and clears it but does not delete it by this pointer.
    KXVariable *log = nullptr;
    // The name of the message most tests send, created in SetUp and released in TearDown before
    // the name table is finalized.
    KXName *ping = nullptr;
    // Owned by the fixture and deleted in TearDown after the home object.
    std::vector<KXObject *> loose;
    std::vector<std::string> saved;
};

// ---- stack rings ----------------------------------------------------------------------------

TEST_F(DispatchTest, MainStacksKeepTheirOrderAndMarkTheListChanged)
{
    KXStack *a = MainStack("Alpha");
    // Set back to 0 before each step, so that the 1 read afterwards comes from that one call and
    // not from an earlier one.
    KXmainstackschanged = 0;
    KXStack *b = MainStack("Beta");
    EXPECT_EQ(KXmainstackschanged, 1);
    KXStack *c = MainStack("Gamma");
    EXPECT_EQ(KXdispatcher->GetStacks(), a);
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));

    KXmainstackschanged = 0;
    KXdispatcher->RemoveMainStack(b);
    EXPECT_EQ(KXmainstackschanged, 1);
    EXPECT_FALSE(KXdispatcher->IsMainStack(b));
    EXPECT_TRUE(KXdispatcher->IsMainStack(c));
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Alpha", "Gamma"}));
    // Out of the ring, the stack is the test's to delete, and the owner is cleared first as in
    // TearDown.
    b->owner = nullptr;
    delete b;

    // A stack in another ring is not a main stack, and leaves its own ring.
    KXStack menu, tip;
    // Both stacks are local variables, so they have to leave their rings before the test returns.
    // A ring that still held them would be left with pointers to dead objects when the home object
    // is deleted.
    KXdispatcher->AddMenuStack(&menu);
    KXdispatcher->AddHomeStack(&tip);
    EXPECT_FALSE(KXdispatcher->IsMainStack(&menu));
    EXPECT_TRUE(KXdispatcher->IsHomeStack(&tip));
    EXPECT_FALSE(KXdispatcher->IsHomeStack(&menu));
    KXdispatcher->RemoveMenuStack(&menu);
    KXdispatcher->RemoveHomeStack(&tip);
    EXPECT_FALSE(KXdispatcher->IsHomeStack(&tip));
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Alpha", "Gamma"}));
}

TEST_F(DispatchTest, VisitingMainStacksStopsAtTheFirstRefusal)
{
    // With no main stack the callback is not asked, so nothing refuses and the visit counts as
    // complete, although this callback would return false.
    EXPECT_TRUE(KXdispatcher->VisitMainStacks([](KXStack *, void *) { return false; }, nullptr));
    MainStack("A");
    MainStack("B");
    MainStack("C");
    std::vector<std::string> seen;
    // The home object takes a plain function pointer, to which a lambda converts only while it
    // captures nothing. The list therefore travels through the data argument.
    auto record = [](KXStack *stack, void *data) {
        auto *names = static_cast<std::vector<std::string> *>(data);
        names->push_back(KXNameGetCString(stack->GetName()));
        // After A the list holds one name and the visit goes on; after B it holds two and the
        // answer is false. The visit stops there, so C is missing from seen.
        return names->size() < 2;
    };
    EXPECT_FALSE(KXdispatcher->VisitMainStacks(record, &seen));
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
    seen.clear();
    auto all = [](KXStack *stack, void *data) {
        static_cast<std::vector<std::string> *>(data)->push_back(KXNameGetCString(stack->GetName()));
        return true;
    };
    EXPECT_TRUE(KXdispatcher->VisitMainStacks(all, &seen));
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(DispatchTest, DestroyingAStackMovesTheDefaultStacksOffIt)
{
    KXStack *a = MainStack("A");
    KXStack *b = MainStack("B");
    // Both default pointers name the stack about to be destroyed; one left unchanged would dangle.
    // They have to move to A, the main stack that remains, and the message lock must read 0 when
    // DestroyStack returns.
    KXstaticdefaultstack = b;
    KXdefaultstack = b;
    KXdispatcher->DestroyStack(b, true);
    EXPECT_EQ(KXstaticdefaultstack, a);
    EXPECT_EQ(KXdefaultstack, a);
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"A"}));
    EXPECT_EQ(KXlockmessages, 0);
}

// ---- defaults ------------------------------------------------------------------------------

TEST_F(DispatchTest, InheritedAppearanceDefaults)
{
    struct Case {
        uint32_t property;
        const char *text;
    } const cases[] = {
        {228, "0"},     {229, "12632256"}, {230, "0"},        {231, "0"},      {232, "16777215"},
        {233, "0"},     {234, "0"},        {235, "0"},        {236, "black"},  {237, "white"},
        {238, "white"}, {239, "black"},    {240, "black"},    {241, "black"},  {242, "black"},
        {243, "black"}, {245, ""},         {252, ""},         {294, "left"},   {295, "Helvetica"},
        {296, "18"},    {297, "14"},       {652, "plain"},
    };
    for (const Case &c : cases) {
        KXWorkValue value;
        // The old text makes sure that GetProp writes the value. For 245 and 252 the expected
        // answer is empty, which an untouched, empty value would match by accident.
        value.SetStaticCString("stale");
        ASSERT_EQ(KXdispatcher->GetProp(0, c.property, value, false), 1) << c.property;
        KXStringRef t = value.GetText();
        EXPECT_EQ(std::string(t.data, t.length), c.text) << c.property;
        // Setting a default is accepted and changes nothing.
        KXWorkValue other;
        other.SetStaticCString("red");
        EXPECT_EQ(KXdispatcher->SetProp(0, c.property, other), 1);
    }
    // Checked once after the loop: neither the reads nor the writes of the listed properties may
    // have left an entry in the error list.
    EXPECT_TRUE(KXexecutionerrors->IsEmpty());
}

TEST_F(DispatchTest, AskingForAnyOtherPropertyFailsWith348)
{
    // Most of these numbers lie right beside a known one: 227 before 228, 244 between 243 and 245,
    // 253 after 252, and 651 and 653 on both sides of 652. A range drawn one too wide in GetProp
    // would show up here.
    for (uint32_t property : {214u, 227u, 244u, 253u, 293u, 298u, 651u, 653u}) {
        // Emptied for each property, so the comparison below sees the one entry this request adds
        // and not a growing list.
        KXexecutionerrors->Clear();
        KXWorkValue value;
        EXPECT_EQ(KXdispatcher->GetProp(0, property, value, false), 0) << property;
        KXStringRef t = KXexecutionerrors->GetText();
        EXPECT_EQ(std::string(t.data, t.length), "348,0,0") << property;
    }
}

// ---- the end of the message path ----------------------------------------------------------------

TEST_F(DispatchTest, AMessageNobodyHandlesAnswersNotHandled)
{
    // Home has a script with a handler, just not for ping, so the search by name has to miss. The
    // first send walks the path from the stack and the second call enters it at the home object;
    // both must answer not handled and not pass.
    KXStack *home = MainStack("Home", "on other\nend other\n");
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatusnothandled);
    EXPECT_EQ(KXdispatcher->HandleMessage(KXhandlermessage, ping, nullptr, home), KXstatusnothandled);
}

TEST_F(DispatchTest, LibraryStacksAreTriedNewestFirstThenBackScripts)
{
    // Home has no script and lets the message through, Newer and Older log and pass it, and Back
    // handles it. The log thus shows the full order, and the last answer is done because the final
    // handler did not pass. Had the second use of Older moved it to the front, the log would start
    // with "older,".
    KXStack *home = MainStack("Home");
    KXStack *older = MainStack("Older", PingScript("older", "  pass ping\n"));
    KXStack *newer = MainStack("Newer", PingScript("newer", "  pass ping\n"));
    KXObject *back = Loose("Back", PingScript("back", ""));
    ASSERT_TRUE(KXLibraryStackAdd(older));
    ASSERT_TRUE(KXLibraryStackAdd(newer));
    ASSERT_TRUE(KXLibraryStackAdd(older));  // already in use: stays where it is
    EXPECT_EQ(KXlibrarystackcount, 2);
    ASSERT_TRUE(KXInsertedScriptsInsert(back, &KXbackscripts));
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatusdone);
    EXPECT_EQ(Log(), "newer,older,back,");
}

// Pass and not handled are different answers: here a handler did run and let the message go, while
// in AMessageNobodyHandlesAnswersNotHandled none ran at all.
TEST_F(DispatchTest, APassedMessageThatNobodyElseHandlesAnswersPass)
{
    KXStack *home = MainStack("Home");
    KXStack *library = MainStack("Library", PingScript("library", "  pass ping\n"));
    ASSERT_TRUE(KXLibraryStackAdd(library));
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatuspass);
    EXPECT_EQ(Log(), "library,");
}

TEST_F(DispatchTest, ALibraryThatHandlesTheMessageEndsThePath)
{
    // Neither library passes the message, so the first one asked ends the path and Older and Back
    // stay out of the log. After Newer is removed the same send ends at Older. The log is not
    // cleared in between, hence "newer,older,".
    KXStack *home = MainStack("Home");
    KXStack *older = MainStack("Older", PingScript("older", ""));
    KXStack *newer = MainStack("Newer", PingScript("newer", ""));
    ASSERT_TRUE(KXLibraryStackAdd(older));
    ASSERT_TRUE(KXLibraryStackAdd(newer));
    ASSERT_TRUE(KXInsertedScriptsInsert(Loose("Back", PingScript("back", "")), &KXbackscripts));
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatusdone);
    EXPECT_EQ(Log(), "newer,");
    // Taken out of use, the newer one is no longer asked.
    EXPECT_TRUE(KXLibraryStackRemove(newer));
    // The second removal answers false because the stack is no longer in use.
    EXPECT_FALSE(KXLibraryStackRemove(newer));
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatusdone);
    EXPECT_EQ(Log(), "newer,older,");
}

TEST_F(DispatchTest, RemovedBackScriptsAreSkipped)
{
    KXStack *home = MainStack("Home");
    KXObject *first = Loose("First", PingScript("first", "  pass ping\n"));
    KXObject *second = Loose("Second", PingScript("second", "  pass ping\n"));
    // A script is inserted at the front, so inserting Second and then First makes First run first.
    // The last log holds both sends: "first,second," from the one before the removal and "second,"
    // from the one after it.
    ASSERT_TRUE(KXInsertedScriptsInsert(second, &KXbackscripts));
    ASSERT_TRUE(KXInsertedScriptsInsert(first, &KXbackscripts));
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatuspass);
    EXPECT_EQ(Log(), "first,second,");
    ASSERT_TRUE(KXInsertedScriptsMarkRemoved(first, KXbackscripts));
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatuspass);
    EXPECT_EQ(Log(), "first,second,second,");
}

// A deleted object waits in a deletion pool until the main loop destroys
// it; until then it is still in memory and still in the rings, but it must
// not run handlers any more.
TEST_F(DispatchTest, ObjectsBeingDeletedRunNoHandlers)
{
    KXStack *home = MainStack("Home");
    KXStack *library = MainStack("Library", PingScript("library", "  pass ping\n"));
    // Made by hand and not with Loose, because the deletion pool destroys this object; an entry in
    // loose would have TearDown delete it again.
    KXObject *back = new KXObject;
    back->SetName("Back");
    back->owner = KXdispatcher;
    ASSERT_TRUE(KXCStringClone(PingScript("back", "  pass ping\n").c_str(), &back->script));
    KXObject *kept = Loose("Kept", PingScript("kept", "  pass ping\n"));
    ASSERT_TRUE(KXLibraryStackAdd(library));
    ASSERT_TRUE(KXInsertedScriptsInsert(kept, &KXbackscripts));
    ASSERT_TRUE(KXInsertedScriptsInsert(back, &KXbackscripts));
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatuspass);
    EXPECT_EQ(Log(), "library,back,kept,");

    // The library stack is deleted: its weak handle no longer reaches it.
    KXdispatcher->RemoveMainStack(library);
    // The qualified name calls KXObject's own Delete and bypasses any override. It detaches the
    // weak handle but does not free the object, so handing it to the pool is a separate step.
    ASSERT_TRUE(library->KXObject::Delete());
    KXDeletionPoolAdd(library);
    // The back script object is handed to the pool without a handle.
    ASSERT_TRUE(back->KXObject::Delete());
    KXDeletionPoolAdd(back);
    // Both objects must still be waiting when the next message is sent. If they were already
    // destroyed, the send would not test what happens to objects that are deleted but still in
    // memory.
    ASSERT_EQ(KXDeletionPoolPendingCount(), 2u);
    log->Clear();
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatuspass);
    EXPECT_EQ(Log(), "kept,");
    // Destroyed, the library leaves nothing behind in the list of libraries.
    KXDeletionPoolDrain();
    log->Clear();
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatuspass);
    EXPECT_EQ(Log(), "kept,");
}

TEST_F(DispatchTest, MessageNotHandledGoesToTheTargetUnderMessageMessages)
{
    // Home logs both kinds of report with their two parameters, so the log tells which one was
    // sent and for which message. The first send gives "not:message/ping," and still answers not
    // handled, although messageNotHandled itself found a handler.
    KXStack *home = MainStack("Home",
                              "on messageNotHandled pKind, pName\n  global gLog\n"
                              "  put \"not:\" & pKind & \"/\" & pName & \",\" after gLog\nend messageNotHandled\n"
                              "on messageHandled pKind, pName\n  global gLog\n"
                              "  put \"handled:\" & pKind & \"/\" & pName & \",\" after gLog\nend messageHandled\n");
    KXmessagemessages = 1;
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatusnothandled);
    EXPECT_EQ(Log(), "not:message/ping,");
    // Sending the report must leave the setting as it was.
    EXPECT_EQ(KXmessagemessages, 1);

    // A message a library passed is not reported as not handled (the
    // library's handler reports itself to the library).
    log->Clear();
    KXStack *library = MainStack("Library", PingScript("library", "  pass ping\n"));
    ASSERT_TRUE(KXLibraryStackAdd(library));
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatuspass);
    EXPECT_EQ(Log(), "library,");

    // Without messageMessages nothing is reported.
    KXmessagemessages = 0;
    // With the library out of use the path ends unhandled again, as in the first send. The setting
    // is then the one thing that differs, and the empty log can be laid to it.
    ASSERT_TRUE(KXLibraryStackRemove(library));
    log->Clear();
    EXPECT_EQ(home->SendMessage(ping, nullptr, true, true, false), KXstatusnothandled);
    EXPECT_EQ(Log(), "");
}

TEST_F(DispatchTest, TooDeepAPathFailsWithError2AndTheFirstMainStack)
{
    KXStack *home = MainStack("Home");
    MainStack("Other");
    char base;
    char *savedBase = KXstackbase;
    uint32_t savedLimit = KXrecursionlimit;
    uint8_t savedCheck = KXrecursioncheck;
    // The stack base is set to a local variable and the limit to 0, so the depth of the next call
    // is already beyond what is allowed and no real deep recursion is needed.
    KXstackbase = &base;
    KXrecursionlimit = 0;
    KXrecursioncheck = 1;
    KXerrorobject = nullptr;
    int status = KXdispatcher->HandleMessage(KXhandlermessage, ping, nullptr, home);
    // Put back right after the call, before anything else runs: later calls need the real limit,
    // and the address of base is not valid once the test returns.
    KXstackbase = savedBase;
    KXrecursionlimit = savedLimit;
    KXrecursioncheck = savedCheck;
    EXPECT_EQ(status, KXstatuserror);
    KXStringRef t = KXexecutionerrors->GetText();
    EXPECT_EQ(std::string(t.data, t.length), "2,0,0");
    EXPECT_EQ(KXerrorobject, home);
    // Home is deleted in TearDown, so the error object must not go on pointing at it.
    KXerrorobject = nullptr;
}

// ---- finding stacks ------------------------------------------------------------------------------

TEST_F(DispatchTest, FindStackByNameOrSubstackNumber)
{
    // Alpha has no substacks, so "1" and "2" count those of Beta and "3" is past the end. Letter
    // case does not matter, but the whole name must match: "Alph" does not find Alpha.
    KXStack *alpha = MainStack("Alpha");
    KXStack *beta = MainStack("Beta");
    KXStack *tools = Substack(beta, "Tools");
    KXStack *help = Substack(beta, "Help");
    struct Case {
        const char *name;
        KXStack *found;
    } const cases[] = {
        {"Alpha", alpha}, {"alpha", alpha}, {"BETA", beta},   {"tools", tools},
        {"Help", help},   {"1", tools},     {"2", help},      {"3", nullptr},
        {"", nullptr},    {"Gamma", nullptr}, {"Alph", nullptr},
    };
    for (const Case &c : cases) {
        KXStringRef name;
        name.SetCString(c.name);
        EXPECT_EQ(KXdispatcher->FindStack(name), c.found) << c.name;
    }
    // Nothing was read on the way.
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Alpha", "Beta"}));
}

TEST_F(DispatchTest, FindStackReadsAStackFileByPathOrByName)
{
    ASSERT_EQ(system("mkdir -p sub"), 0);
    Put("sub/lib.stack", AsText(StackFileBytes("Library")));
    Put("My_Tools_.kx", AsText(StackFileBytes("Tools")));
    Put("Other.sab", AsText(StackFileBytes("Other")));

    KXStack *library = KXdispatcher->FindStack(KXStringRef("sub/lib.stack", 13));
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(KXNameGetCString(library->GetName()), "Library");
    EXPECT_EQ(library->owner, KXdispatcher);
    // The stack keeps a full path, although the file was asked for by a relative one.
    EXPECT_EQ(std::string(library->fileName), m_folder + "/sub/lib.stack");
    // Found again without reading: it is a main stack now.
    EXPECT_EQ(KXdispatcher->FindStack(KXStringRef("library", 7)), library);

    // A name made a file name: characters a file name cannot hold become "_".
    KXStack *tools = KXdispatcher->FindStack(KXStringRef("My/Tools?", 9));
    ASSERT_NE(tools, nullptr);
    EXPECT_STREQ(KXNameGetCString(tools->GetName()), "Tools");
    // A later main stack is owned by the home stack.
    EXPECT_EQ(tools->owner, library);

    // Neither this name nor the one before has an ending. "My/Tools?" was found as My_Tools_.kx
    // and "Other" is found as Other.sab, so more than one ending is tried. Each stack read goes to
    // the end of the ring.
    KXStack *other = KXdispatcher->FindStack(KXStringRef("Other", 5));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Library", "Tools", "Other"}));
}

TEST_F(DispatchTest, StackFilesAreFoundInTheKeptFoldersAndSearchLists)
{
    // Each file lies in just one place, so a file that is found proves that its folder was
    // searched. The four places are the two kept folders, the list in KXPATH and the folder
    // "stacks" under HOME.
    ASSERT_EQ(system("mkdir -p start exe list home/stacks"), 0);
    Put("start/a.kx", AsText(StackFileBytes("A")));
    Put("exe/b.kx", AsText(StackFileBytes("B")));
    Put("list/c.kx", AsText(StackFileBytes("C")));
    Put("home/stacks/d.kx", AsText(StackFileBytes("D")));
    ASSERT_TRUE(KXdispatcher->SetFolders((m_folder + "/start").c_str(), (m_folder + "/exe").c_str()));
    // The first entry does not exist, and the search has to go on to the second, after the
    // semicolon.
    setenv("KXPATH", ("/nowhere;" + m_folder + "/list").c_str(), 1);
    // The slash at the end is deliberate: the name found must still be home/stacks/d.kx, without a
    // doubled slash.
    setenv("HOME", (m_folder + "/home/").c_str(), 1);
    struct Case {
        const char *asked;
        const char *found;
    } const cases[] = {
        {"a.kx", "start/a.kx"}, {"elsewhere/b.kx", "exe/b.kx"}, {"c.kx", "list/c.kx"}, {"d.kx", "home/stacks/d.kx"},
    };
    // "elsewhere/b.kx" is found as exe/b.kx, so in the kept folders the last part of the name is
    // what counts and the folder asked for is dropped.
    for (const Case &c : cases) {
        KXStack *stack = nullptr;
        KXStringRef asked;
        asked.SetCString(c.asked);
        ASSERT_EQ(KXdispatcher->LocateStackFile(asked, &stack), 0) << c.asked;
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(std::string(stack->fileName), m_folder + "/" + c.found) << c.asked;
    }
    // An arbitrary address that is compared but not followed. When no file is found,
    // LocateStackFile answers 2 and leaves the caller's pointer alone, unlike LoadStack, which
    // sets it to null when it fails.
    KXStack *untouched = reinterpret_cast<KXStack *>(this);
    KXStack *stack = untouched;
    EXPECT_EQ(KXdispatcher->LocateStackFile(KXStringRef("e.kx", 4), &stack), 2);
    EXPECT_EQ(stack, untouched);
}

// ---- reading stack files ------------------------------------------------------------------------

TEST_F(DispatchTest, AStackOfAnOpenNameIsAnsweredByTheOpenStack)
{
    KXStack *home = MainStack("Home",
                              "on reloadStack pName, pFile\n  global gLog\n"
                              "  put pName & \"@\" & pFile & \",\" after gLog\nend reloadStack\n");
    // Home is made the default stack so that its reloadStack handler can hear of the second file.
    KXdefaultstack = KXstaticdefaultstack = home;
    std::string bytes = AsText(StackFileBytes("Main"));
    KXStack *first = nullptr;
    ASSERT_EQ(Read(bytes, "/a/main.kx", &first), 0);
    ASSERT_NE(first, nullptr);
    // A second read of the same name must give back the open stack and add nothing to the ring.
    // From the same file this happens silently; from /b/main.kx the handler logs
    // "Main@/b/main.kx,".
    KXStack *again = nullptr;
    ASSERT_EQ(Read(bytes, "/a/main.kx", &again), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Log(), "");
    // From another file the scripts hear of it first.
    ASSERT_EQ(Read(bytes, "/b/main.kx", &again), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(Log(), "Main@/b/main.kx,");
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Home", "Main"}));
}

TEST_F(DispatchTest, FilesThatAreNoStackFail)
{
    // An open main stack is needed here. With an empty ring, bytes that are no stack would be
    // tried as a plain script, as in APlainScriptFileAsTheFirstStackRunsWithoutUserInterface.
    MainStack("Home");
    std::string newer = AsText(StackFileBytes("Main"));
    // The format number is the four digits after the first four characters, so "5500" becomes
    // "9000" and the rest of the file stays intact.
    newer.replace(4, 4, "9000");
    std::string truncated = AsText(StackFileBytes("Main"));
    // Takes off the closing zero and the last five bytes of the stack record, so the header is
    // still good and the read fails inside the record.
    truncated.resize(truncated.size() - 6);
    struct Case {
        std::string bytes;
        const char *result;
    } const cases[] = {
        {newer, "stack was produced by a newer version"},
        {truncated, "stack is corrupted, check for ~ backup file"},
        {"hello, world\n", "file is not a stack"},
        {"", "file is not a stack"},
    };
    for (const Case &c : cases) {
        // Set to something other than null, so that the null checked below must come from
        // LoadStack.
        KXStack *stack = reinterpret_cast<KXStack *>(this);
        EXPECT_EQ(Read(c.bytes, "/x", &stack), 2) << c.result;
        EXPECT_EQ(stack, nullptr);
        EXPECT_EQ(Result(), c.result);
    }
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Home"}));
}

TEST_F(DispatchTest, AScriptOnlyFileBecomesAVisibleMainStack)
{
    // The first line, with the word script and a quoted name, marks the file as script-only. The
    // ring is empty here too, yet the stack is called Tool and not "sabScript", so the file was
    // not taken for a plain script.
    KXStack *stack = nullptr;
    ASSERT_EQ(Read("script \"Tool\"\non go\nend go\n", "/t/tool.kxs", &stack), 0);
    ASSERT_NE(stack, nullptr);
    EXPECT_STREQ(KXNameGetCString(stack->GetName()), "Tool");
    EXPECT_NE(stack->flags & KXobjectflagvisible, 0u);
    EXPECT_NE(stack->kindBits & KXstackkindscriptonly, 0);
    EXPECT_TRUE(KXdispatcher->IsMainStack(stack));
    EXPECT_STREQ(stack->fileName, "/t/tool.kxs");
}

TEST_F(DispatchTest, AStreamThatHoldsOneStackMakesTheHomeStack)
{
    KXStack *earlier = MainStack("Earlier");
    std::string bytes = AsText(StackFileBytes("Capsule"));
    KXStream *stream = KXStreamOpenMemory(KXStringRef(bytes.data(), uint32_t(bytes.size())));
    KXStack *stack = nullptr;
    ASSERT_EQ(KXdispatcher->ReadStackFromStream(stream, &stack), 0);
    KXStreamClose(&stream);
    ASSERT_NE(stack, nullptr);
    // The stack read goes to the front of the ring, ahead of Earlier, whereas stacks read by
    // FindStack are added at the end.
    EXPECT_EQ(KXdispatcher->GetStacks(), stack);
    EXPECT_EQ(stack->owner, KXdispatcher);
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Capsule", "Earlier"}));
    (void)earlier;

    // Without the closing zero the stack record is whole but the file is not finished. The read
    // fails, and the half-read stack must not stay in the ring.
    bytes.resize(bytes.size() - 1);
    stream = KXStreamOpenMemory(KXStringRef(bytes.data(), uint32_t(bytes.size())));
    KXStack *none = nullptr;
    EXPECT_EQ(KXdispatcher->ReadStackFromStream(stream, &none), 2);
    KXStreamClose(&stream);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Capsule", "Earlier"}));
}

TEST_F(DispatchTest, StartUpGoesToTheDefaultStack)
{
    KXStack *home = MainStack("Home", "on startUp\n  global gLog\n  put \"started,\" after gLog\nend startUp\n");
    // No default stack is set yet, so Home is not told, although it is the one main stack and has
    // the handler.
    KXdispatcher->SendStartUp(false);
    EXPECT_EQ(Log(), "");
    KXdefaultstack = KXstaticdefaultstack = home;
    KXdispatcher->SendStartUp(true);
    EXPECT_EQ(Log(), "started,");
}

}  // namespace

// ---- lookups across stacks ------------------------------------------------------------------

namespace {

// Saves counting lengths by hand, as in KXStringRef("library", 7).
KXStringRef Ref(const char *text)
{
    KXStringRef ref;
    ref.SetCString(text);
    return ref;
}

// A group of the stack's control list.
KXObject *AddGroup(KXStack *stack, uint32_t id, const char *name)
{
    // The group is left to the stack: tests do not delete it, in contrast to the audio clip below,
    // which is taken out and deleted by the test that made it.
    KXGroup *group = new KXGroup;
    group->id = id;
    group->SetName(name);
    group->owner = stack;
    stack->AddControl(group);
    return group;
}

}  // namespace

TEST_F(DispatchTest, ObjectsAreFoundInTheStackItsFamilyThenEveryMainStack)
{
    // Each id and name occurs once, so the answer shows how far the search went. From Tools, "7"
    // is found in its main stack Beta, "8" in its sibling Help and "9" in Alpha, which is outside
    // the family.
    KXStack *alpha = MainStack("Alpha");
    KXStack *beta = MainStack("Beta");
    KXStack *tools = Substack(beta, "Tools");
    KXStack *help = Substack(beta, "Help");
    KXObject *inBeta = AddGroup(beta, 7, "panel");
    KXObject *inHelp = AddGroup(help, 8, "index");
    KXObject *inAlpha = AddGroup(alpha, 9, "far");
    KXObject *clip = new KXObject;
    clip->SetName("beep");
    tools->AddAudioClip(clip);
    clip->id = 12;
    struct Case {
        KXStack *from;
        uint32_t type;
        const char *text;
        KXObject *found;
    } const cases[] = {
        {tools, KXobjecttypegroup, "7", inBeta},       {tools, KXobjecttypegroup, "8", inHelp},
        {tools, KXobjecttypegroup, "panel", inBeta},   {tools, KXobjecttypegroup, "index", inHelp},
        {tools, KXobjecttypegroup, "9", inAlpha},      {tools, KXobjecttypegroup, "far", inAlpha},
        {tools, KXobjecttypecontrol, "8", inHelp},     {help, KXobjecttypeaudioclip, "12", clip},
        {help, KXobjecttypeaudioclip, "beep", clip},   {alpha, KXobjecttypeaudioclip, "beep", clip},
        {alpha, KXobjecttypegroup, "0", nullptr},      {alpha, KXobjecttypegroup, "missing", nullptr},
        {alpha, KXobjecttypevideoclip, "12", nullptr}, {tools, KXobjecttypebutton, "7", nullptr},
    };
    // The type has to fit as well: a group answers to group and to control but not to button, and
    // clip 12 is no video clip. The text "0" finds nothing, as it is not an id.
    for (const Case &c : cases)
        EXPECT_EQ(c.from->FindObject(c.type, c.text), c.found) << c.text;
    EXPECT_EQ(alpha->FindObjectById(KXobjecttypegroup, 0), nullptr);
    // The home object has no stack to start from and still reaches a group inside a substack.
    EXPECT_EQ(KXdispatcher->FindObjectById(KXobjecttypegroup, 8), inHelp);
    EXPECT_EQ(KXdispatcher->FindObjectByName(KXobjecttypegroup, "index"), inHelp);
    // Taken out before it is deleted, or Tools would keep a pointer to a dead clip.
    tools->RemoveAudioClip(clip);
    delete clip;
}

TEST_F(DispatchTest, SubstacksAreFoundFromAnyStackOfTheFamily)
{
    KXStack *alpha = MainStack("Alpha");
    KXStack *beta = MainStack("Beta");
    KXStack *tools = Substack(beta, "Tools");
    KXStack *help = Substack(beta, "Help");
    help->altId = 40;
    alpha->altId = 41;
    // A main stack answers with itself and a substack with the stack that holds it.
    EXPECT_EQ(beta->GetMainStack(), beta);
    EXPECT_EQ(tools->GetMainStack(), beta);
    // A later main stack owned by the home stack is not its substack.
    beta->owner = alpha;
    EXPECT_EQ(beta->GetMainStack(), beta);
    struct Case {
        KXStack *from;
        const char *text;
        KXStack *substack;
        KXStack *stack;
    } const cases[] = {
        {tools, "tools", tools, tools}, {tools, "help", help, help}, {tools, "2", help, help},
        {help, "1", tools, tools},      {tools, "Beta", nullptr, beta}, {tools, "alpha", nullptr, alpha},
        {alpha, "tools", nullptr, tools}, {tools, "3", nullptr, nullptr}, {tools, "", nullptr, nullptr},
    };
    // FindSubstackByName stays among the substacks of the family, so "Beta" and "alpha" give null
    // there. FindStack goes further and finds both, and from Alpha it finds Tools in another
    // family. Numbers count the main stack's substacks wherever the search starts: "2" from Tools
    // is Help.
    for (const Case &c : cases) {
        EXPECT_EQ(c.from->FindSubstackByName(Ref(c.text)), c.substack) << c.text;
        EXPECT_EQ(c.from->FindStack(Ref(c.text)), c.stack) << c.text;
    }
    EXPECT_EQ(tools->FindSubstackByAltId(40), help);
    // Tools was given no altId, yet 0 does not find it: 0 means no id. The next line asks for 41,
    // which belongs to Alpha, a stack outside the family, so it takes FindStackByAltId to reach
    // it.
    EXPECT_EQ(tools->FindSubstackByAltId(0), nullptr);
    EXPECT_EQ(tools->FindSubstackByAltId(41), nullptr);
    EXPECT_EQ(tools->FindStackByAltId(41), alpha);
}

TEST_F(DispatchTest, SettingSubstacksMovesCopiesAndDeletesThroughThePool)
{
    KXStack *alpha = MainStack("Alpha");
    KXStack *beta = MainStack("Beta");
    KXStack *tools = Substack(beta, "Tools");
    KXStack *help = Substack(beta, "Help");
    KXStack *old = Substack(beta, "Old");
    KXStack *gamma = MainStack("Gamma", "on mainStackChanged a, b\n  global gLog\n  put a & \"/\" & b & \",\" after gLog\n"
                                        "end mainStackChanged\n");
    KXStack *extra = Substack(gamma, "Extra");
    EXPECT_TRUE(KXCStringClone("on mainStackChanged a, b\n  global gLog\n  put a & \"/\" & b & \",\" after gLog\nend "
                               "mainStackChanged\n",
                               &extra->script));
    // Marks Beta as prepared by hand, so the test can see that the mark stays while there are
    // substacks and goes with the last one.
    beta->stackState |= KXstackpreparedsubstacks;
    // The handle is how the test learns what became of Old, since the pointer itself must not be
    // followed once the object may be gone.
    KXObjectHandle *oldHandle = old->GetHandle();
    ASSERT_NE(oldHandle, nullptr);

    EXPECT_FALSE(beta->SetSubstacks(Ref("help\nGamma\nnowhere\nTOOLS\nextra\nlost")));
    // The names that matched were applied in order; the unmatched one is
    // the last of them in the error.
    std::vector<KXStack *> order;
    // The substacks form a ring, so the walk ends on coming back to the head and not at a null. It
    // needs at least one substack, as the first step is taken before the test.
    KXStack *s = beta->substacks;
    do {
        order.push_back(s);
        s = static_cast<KXStack *>(s->Next());
    } while (s != beta->substacks);
    // ASSERT, because the lines below index the list. Of the six names given, help and TOOLS were
    // already substacks and moved, Gamma and extra were copied, and nowhere and lost matched
    // nothing, which leaves four.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[0], help);
    EXPECT_NE(order[1], gamma);
    EXPECT_STREQ(KXNameGetCString(order[1]->GetName()), "Gamma");
    EXPECT_EQ(order[2], tools);
    EXPECT_NE(order[3], extra);
    EXPECT_STREQ(KXNameGetCString(order[3]->GetName()), "Extra");
    for (KXStack *sub : order)
        EXPECT_EQ(sub->owner, beta);
    // The stacks named stay where they were.
    EXPECT_TRUE(gamma->HasSubstack(extra));
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    // Each copy heard of its new main stack: a copied main stack names
    // itself as the old one, a copied substack its main stack.
    EXPECT_EQ(Log(), "Gamma/Beta,Gamma/Beta,");
    ASSERT_NE(KXexecutionerrors, nullptr);
    KXStringRef errors = KXexecutionerrors->GetText();
    EXPECT_NE(std::string(errors.data, errors.length).find("559,0,0,lost"), std::string::npos)
        << std::string(errors.data, errors.length);
    // The substack no longer named is deleted as a script deletes it: weak
    // handles let go at once.
    EXPECT_FALSE(oldHandle->Exists());
    oldHandle->Release();
    // Beta still has substacks, so it stays prepared.
    EXPECT_NE(beta->stackState & KXstackpreparedsubstacks, 0u);

    // An empty list undoes the preparation; nothing is missing. The four
    // substacks wait in the pool, still whole, until it drains.
    KXDeletionPoolDrain();
    // Taken as a base because the count need not be 0 after the drain. What is checked is that the
    // empty list adds four and that the next drain takes those four away.
    uint32_t pending = KXDeletionPoolPendingCount();
    KXexecutionerrors->Clear();
    EXPECT_TRUE(beta->SetSubstacks(Ref("")));
    EXPECT_EQ(beta->substacks, nullptr);
    EXPECT_EQ(beta->stackState & KXstackpreparedsubstacks, 0u);
    EXPECT_EQ(KXDeletionPoolPendingCount(), pending + 4);
    // Help has been removed but not destroyed, so its name can still be read. After the drain
    // below, the pointer must not be used.
    EXPECT_STREQ(KXNameGetCString(help->GetName()), "Help");
    KXDeletionPoolDrain();
    EXPECT_EQ(KXDeletionPoolPendingCount(), pending);
    // A stack without substacks that gains one is prepared.
    EXPECT_TRUE(alpha->SetSubstacks(Ref("Extra")));
    // Preparing the substacks must not open the stack, hence the open count of 0 on the next line.
    EXPECT_NE(alpha->stackState & KXstackpreparedsubstacks, 0u);
    EXPECT_EQ(alpha->openCount, 0u);
}

TEST_F(DispatchTest, MnemonicsAreCaselessAndKeepTheirOrder)
{
    KXStack *alpha = MainStack("Alpha");
    KXObject *a = AddGroup(alpha, 5, "a");
    KXObject *b = AddGroup(alpha, 6, "b");
    // 'S' and 's' are the same key, so two objects share it and the one added first answers. The
    // later entry is kept and not dropped: once a is removed, b answers for 'S'. The count of 2 is
    // then b's 's' and 'x', and a single RemoveMnemonic(b) takes both out.
    ASSERT_TRUE(alpha->AddMnemonic(a, 'S'));
    ASSERT_TRUE(alpha->AddMnemonic(b, 's'));
    ASSERT_TRUE(alpha->AddMnemonic(b, 'x'));
    EXPECT_EQ(alpha->FindMnemonic('s'), a);
    EXPECT_EQ(alpha->FindMnemonic('X'), b);
    EXPECT_EQ(alpha->FindMnemonic('q'), nullptr);
    alpha->RemoveMnemonic(a);
    EXPECT_EQ(alpha->FindMnemonic('S'), b);
    EXPECT_EQ(alpha->mnemonicCount, 2u);
    alpha->RemoveMnemonic(b);
    EXPECT_EQ(alpha->FindMnemonic('x'), nullptr);
}

TEST_F(DispatchTest, StackFilesEntriesLoadWithTheStacksMessagesOffAndBack)
{
    Put("lib.kx", AsText(StackFileBytes("Library")));
    // Starts like a stack file of format 5500 but has no stack behind it, so the entry is found
    // and the load fails.
    Put("bad.kx", "SABR5500 not a stack at all");
    KXStack *alpha = MainStack("Alpha");
    ASSERT_TRUE(KXStackFilesParse(("Library," + m_folder + "/lib.kx\nBroken,bad.kx\n").c_str(), &alpha->stackFiles,
                                  &alpha->stackFileCount));
    EXPECT_EQ(alpha->FindStackByFile(Ref("Nothing")), nullptr);
    // Loading turns the stack's messages off for a while, and afterwards they must be as they
    // were, on or off. Both starting states are tried, each with a load that fails and one that
    // succeeds, since the failing path has to restore them too.
    for (bool off : {false, true}) {
        alpha->SetMessagesEnabled(!off);
        EXPECT_EQ(alpha->FindStackByFile(Ref("broken")), nullptr);
        EXPECT_EQ((alpha->state & KXobjectstatemessagesoff) != 0, off);
        KXStack *library = alpha->FindStackByFile(Ref("library"));
        ASSERT_NE(library, nullptr);
        EXPECT_STREQ(KXNameGetCString(library->GetName()), "Library");
        EXPECT_EQ((alpha->state & KXobjectstatemessagesoff) != 0, off);
    }
    alpha->SetMessagesEnabled(true);
}

// ---- registering what was read --------------------------------------------------------------

TEST_F(DispatchTest, AStackReadWithSubstacksIsPreparedOnce)
{
    kxtest::Record main;
    main.id = 1001;
    main.name = "Family";
    main.flags = 0x1200840;
    main.width = main.height = 256;
    // Copied whole, so both records have the id 1001 and differ by name.
    kxtest::Record sub = main;
    sub.name = "Part";
    Buffer withSub = kxtest::StackFile(5500, kxtest::StackRecord(main, kxtest::StackBody(), 5500), {},
                                       {kxtest::StackRecord(sub, kxtest::StackBody(), 5500)});
    KXStack *family = nullptr;
    ASSERT_EQ(Read(AsText(withSub), "/f", &family), 0);
    ASSERT_NE(family, nullptr);
    // A stack that arrives with substacks is marked as prepared by the read itself, without being
    // opened. The stack read below has none and must not carry the mark.
    EXPECT_NE(family->stackState & KXstackpreparedsubstacks, 0u);
    EXPECT_EQ(family->openCount, 0u);
    KXStack *alone = nullptr;
    ASSERT_EQ(Read(AsText(StackFileBytes("Alone")), "/a", &alone), 0);
    EXPECT_EQ(alone->stackState & KXstackpreparedsubstacks, 0u);
}

TEST_F(DispatchTest, BehaviorsBindToTheStackOrStayUnbound)
{
    KXStack *home = MainStack("Home");
    KXStack *lib = MainStack("Lib", "on ping\n  global gLog\n  put \"lib,\" after gLog\nend ping\n");
    KXObject *user = AddGroup(home, 5, "user");
    KXObject *waiting = AddGroup(home, 6, "waiting");
    KXName *libName = nullptr;
    KXName *noneName = nullptr;
    ASSERT_TRUE(KXNameCreate("lib", &libName));
    ASSERT_TRUE(KXNameCreate("Nowhere", &noneName));
    // The id 0 with a stack's name stands for the stack itself. "lib" matches the stack Lib, as
    // letter case does not count here.
    user->parentScript = KXParentScriptUse::Acquire(user, 0, libName);
    waiting->parentScript = KXParentScriptUse::Acquire(waiting, 0, noneName);
    ASSERT_NE(user->parentScript, nullptr);
    ASSERT_NE(waiting->parentScript, nullptr);
    home->ResolveParentScripts();
    EXPECT_EQ(user->parentScript->GetObject(), lib);
    // A behavior whose stack is not found stays acquired but without an object, which is no error.
    EXPECT_EQ(waiting->parentScript->GetObject(), nullptr);
    // The behavior answers the object's messages.
    EXPECT_EQ(user->SendMessage(ping, nullptr, true, true, false), KXstatusdone);
    EXPECT_EQ(Log(), "lib,");
    // The test took these uses, so it releases them. The pointers are cleared so that deleting the
    // groups in TearDown does not meet uses already let go.
    user->parentScript->Release();
    user->parentScript = nullptr;
    waiting->parentScript->Release();
    waiting->parentScript = nullptr;
    KXNameRelease(libName);
    KXNameRelease(noneName);
}

TEST_F(DispatchTest, APlainScriptFileAsTheFirstStackRunsWithoutUserInterface)
{
    // Reading a plain script turns the user interface off for the whole process, and TearDown does
    // not undo it, so the test saves the value and puts it back at the end.
    uint8_t noui = KXnoui;
    KXStack *stack = nullptr;
    // The text has no line break at the end, and the stored script compared below has one: the
    // read adds it.
    ASSERT_EQ(Read("on ping\n  global gLog\n  put \"plain,\" after gLog\nend ping", "/s", &stack), 0);
    ASSERT_NE(stack, nullptr);
    EXPECT_STREQ(KXNameGetCString(stack->GetName()), "sabScript");
    EXPECT_EQ(KXnoui, 1);
    EXPECT_EQ(KXdispatcher->GetStacks(), stack);
    EXPECT_EQ(KXdefaultstack, stack);
    EXPECT_EQ(stack->owner, KXdispatcher);
    EXPECT_STREQ(stack->script, "on ping\n  global gLog\n  put \"plain,\" after gLog\nend ping\n");
    EXPECT_NE(stack->flags & KXobjectflagscript, 0u);
    stack->SendMessage(ping, nullptr, true, true, false);
    EXPECT_EQ(Log(), "plain,");
    // Once there is a home stack, such a file is not a stack.
    KXStack *second = nullptr;
    EXPECT_EQ(Read("on ping\nend ping\n", "/t", &second), 2);
    EXPECT_EQ(Result(), "file is not a stack");
    KXnoui = noui;
}

TEST_F(DispatchTest, APlainScriptFileThatDoesNotCompileOrHasNoHandlerFails)
{
    uint8_t noui = KXnoui;
    struct Case {
        const char *text;
        const char *error;
    } const cases[] = {
        {"on ping\n  put 1 into\nend ping\n", ": Script parsing error at line 2, column"},
        {"-- only a comment\n", ": Script has no handlers\n"},
    };
    for (const Case &c : cases) {
        KXStack *stack = nullptr;
        // The reason for the failure goes to stderr, so descriptor 2 is captured. The capture is
        // made inside the loop, which gives each case its own text.
        kxtest::CapturedOutput stderrTaken(2);
        EXPECT_EQ(Read(c.text, "/s", &stack), 2) << c.text;
        std::string error = stderrTaken.Take();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_EQ(stack, nullptr);
        // A failed script must leave no home stack and no default stack behind. The second case
        // depends on it too, because a plain script is tried only while there is no home stack.
        EXPECT_EQ(KXdispatcher->GetStacks(), nullptr);
        EXPECT_EQ(KXdefaultstack, nullptr);
    }
    KXnoui = noui;
}

TEST_F(DispatchTest, PathsRelativeToTheStacksFile)
{
    ASSERT_EQ(system("mkdir -p media && touch media/a.png"), 0);
    KXStack *main = MainStack("Main");
    KXStack *sub = Substack(main, "Sub");
    // This local hides the fixture's list of the same name within the test. Its file name below
    // has no folder, so there is nothing to resolve a relative path against.
    KXStack *loose = MainStack("Loose");
    ASSERT_TRUE(KXCStringClone((m_folder + "/main.kx").c_str(), &main->fileName));
    ASSERT_TRUE(KXCStringClone("plain.kx", &loose->fileName));
    struct Case {
        KXStack *stack;
        const char *name;
        const char *relative;  // after the folder; null for none
        const char *file;      // the answer of ResolveFilePath, after the folder when it starts with "/"
    } const cases[] = {
        {main, "media/a.png", "/media/a.png", "/media/a.png"},
        {sub, "./media/a.png", "/media/a.png", "/media/a.png"},
        {sub, ".\\media/a.png", "/media/a.png", "/media/a.png"},
        {main, "media/b.png", "/media/b.png", "media/b.png"},
        {main, "", nullptr, ""},
        {loose, "media/a.png", nullptr, "media/a.png"},
    };
    for (const Case &c : cases) {
        // Sub has no file name of its own and uses Main's folder. ResolveRelativePath just builds
        // the path, so "media/b.png" gets one although no such file exists. ResolveFilePath
        // answers with the full path when the file is there and otherwise with the name as it was
        // given. The caller frees both results.
        char *relative = c.stack->ResolveRelativePath(c.name);
        if (c.relative == nullptr)
            EXPECT_EQ(relative, nullptr) << c.name;
        else
            EXPECT_EQ(std::string(relative != nullptr ? relative : "-"), m_folder + c.relative) << c.name;
        KXCStringFree(relative);
        char *file = c.stack->ResolveFilePath(c.name);
        ASSERT_NE(file, nullptr);
        // An expected answer that begins with "/" is completed with the scratch folder; the others
        // are compared as they stand.
        EXPECT_EQ(std::string(file), c.file[0] == '/' ? m_folder + c.file : std::string(c.file)) << c.name;
        KXCStringFree(file);
    }
    char *current = KXStack::JoinCurrentFolder("./x.kx");
    std::string folder;
    ASSERT_TRUE(KXFolderGetCurrent(&folder));
    EXPECT_EQ(std::string(current), folder + "/x.kx");
    KXCStringFree(current);
    EXPECT_EQ(KXStack::JoinCurrentFolder(""), nullptr);
}

TEST_F(DispatchTest, FindStackReadsWhatAMainStacksStackFilesName)
{
    ASSERT_EQ(system("mkdir -p kept"), 0);
    Put("kept/odd-name.bin", AsText(StackFileBytes("Library")));
    KXStack *alpha = MainStack("Alpha");
    MainStack("Beta");
    // The file name has nothing in common with "Library", so the search by name misses. The same
    // lookup succeeds once Alpha lists the name with its path, which shows that the entry made the
    // difference.
    EXPECT_EQ(KXdispatcher->FindStack(Ref("Library")), nullptr);
    ASSERT_TRUE(KXStackFilesParse("Library,kept/odd-name.bin", &alpha->stackFiles, &alpha->stackFileCount));
    KXStack *library = KXdispatcher->FindStack(Ref("library"));
    ASSERT_NE(library, nullptr);
    EXPECT_STREQ(KXNameGetCString(library->GetName()), "Library");
    EXPECT_EQ(MainStackNames(), (std::vector<std::string>{"Alpha", "Beta", "Library"}));
}

// ---- the popped-up menu ----------------------------------------------------------------------

// A menu popped up for an object makes it the menu owner, which follows
// the pointer from then on: the press its card remembered is cleared.
// Closing through the home object closes the owner's menu and forgets the
// owner; with none nothing happens. A button chosen from the keyboard
// closes a menu popped up for another object.
TEST_F(DispatchTest, TheMenuOwnerTakesOverThePressAndClosesItsMenu)
{
    KXStack *main = MainStack("Main");
    KXStack *menu = MainStack("Menu");
    // Built by hand and made current, so that the popup can find the card that remembers the press
    // by way of the owner's stack.
    KXCard *card = new KXCard;
    card->owner = main;
    card->AppendTo(&main->cards);
    main->currentCard = card;
    KXObject *owner = Loose("owner", "");
    // Replaces the home object that Loose set as owner, since the card is reached through the
    // stack.
    owner->owner = main;
    card->mouseDown = 1;
    ASSERT_TRUE(KXObjectBeginMenuPopup(owner, menu));
    EXPECT_EQ(KXdispatcher->menuOwner, owner);
    EXPECT_EQ(card->mouseDown, 0);
    // While its menu is up, the owner cannot start another popup. After CloseMenu the same call
    // succeeds again further down.
    EXPECT_FALSE(KXObjectBeginMenuPopup(owner, menu));
    KXdispatcher->CloseMenu();
    EXPECT_EQ(KXdispatcher->menuOwner, nullptr);
    EXPECT_EQ(owner->state & KXobjectstatemenuup, 0u);
    KXdispatcher->CloseMenu();
    EXPECT_EQ(KXdispatcher->menuOwner, nullptr);

    KXButton *button = new KXButton;
    // The button knows its card but is not in the card's list of controls, so the test clears the
    // owner and deletes it itself.
    button->owner = card;
    ASSERT_TRUE(KXObjectBeginMenuPopup(owner, menu));
    button->Activate(0);
    EXPECT_EQ(KXdispatcher->menuOwner, nullptr);
    EXPECT_EQ(owner->state & KXobjectstatemenuup, 0u);
    button->owner = nullptr;
    delete button;

    KXdispatcher->SetMenuOwner(owner);
    EXPECT_EQ(KXdispatcher->menuOwner, owner);
    KXdispatcher->ClearMenuOwner();
    EXPECT_EQ(KXdispatcher->menuOwner, nullptr);
}

// ---- fonts -----------------------------------------------------------------------------------

// The home object's ring makes a font once and hands out its record; the
// loader gives its caller a reference of its own, which outlives the ring
// when the ring's fonts are freed. Without a home object there is none.
TEST_F(DispatchTest, FontsComeFromTheHomeObjectsRingUntilItIsFreed)
{
    KXGfxLibraryInitialize();
    const KXGfxPlatformFont *first = KXdispatcher->LoadFont("DejaVu Sans", 12, 0, false);
    ASSERT_NE(first, nullptr);
    // The same name, size and style give the same record, compared by address; another size gives
    // a record of its own.
    EXPECT_EQ(KXdispatcher->LoadFont("DejaVu Sans", 12, 0, false), first);
    EXPECT_NE(KXdispatcher->LoadFont("DejaVu Sans", 14, 0, false), first);
    EXPECT_NE(KXdispatcher->fontCache, nullptr);
    KXGfxPlatformFont record = {};
    ASSERT_TRUE(KXDispatchFontLoad("DejaVu Sans", 12, 0, false, &record));
    EXPECT_EQ(record.font, first->font);
    // Copied before the ring is freed, so that the later comparison is between texts.
    std::string file = KXGfxFontFile(record.font);
    // The record behind first goes with the ring, so first must not be used after this line. The
    // font in record lives on through the reference KXDispatchFontLoad gave, until it is released
    // below.
    KXdispatcher->FreeFonts();
    EXPECT_EQ(KXdispatcher->fontCache, nullptr);
    EXPECT_EQ(std::string(KXGfxFontFile(record.font)), file);
    KXGfxFontRelease(record.font);
    // TearDown deletes whatever KXdispatcher points at, so the home object has to be put back
    // after the call without one.
    KXDispatch *kept = KXdispatcher;
    KXdispatcher = nullptr;
    EXPECT_FALSE(KXDispatchFontLoad("DejaVu Sans", 12, 0, false, &record));
    KXdispatcher = kept;
    KXGfxLibraryFinalize();
}
