// The debugger's side in the engine, text run from values and waiting:
// breakpoints, watches, tracing and abandoning scripts, driven by handlers
// in C++-built objects, with a wait callback standing in for the debugger's
// user interface.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_chunk.h"
#include "script/scr_debug.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_expression.h"
#include "script/scr_parentscript.h"
#include "script/scr_runtext.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"

#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ResolveByName is installed as a plain function and gets no fixture, so SetUp points this at the
// running test's objects. The pointer is good only while that fixture lives.
std::vector<KXObject *> *s_objects = nullptr;
// Counts the calls of DebuggerAnswers; SetUp zeroes it, so a test can tell a script that stopped
// for the debugger from one that ran through.
int s_waits = 0;
// A test sets this before it runs a script to have the next wait abandon the script instead of
// resuming it.
bool s_abort = false;

// Resolves "obj NAME" to the fixture's object of that name.
KXObject *ResolveByName(KXWorkValue &w)
{
    KXStringRef t = w.GetText();
    std::string text(t.data, t.length);
    // Searching backwards from position 0 can match only there, so this is a prefix test: "my obj
    // a" is refused. The rest of the text is compared exactly, case included, and the object made
    // first wins if two share a name.
    if (text.rfind("obj ", 0) != 0)
        return nullptr;
    for (KXObject *o : *s_objects)
        if (KXNameGetCString(o->GetName()) == text.substr(4))
            return o;
    // Null reports a name that no object has; the tests rely on it with "obj missing" to see that
    // such a line is dropped.
    return nullptr;
}

// The debugger's interface: each wait lets the script go on (or abandons it).
void DebuggerAnswers(void *)
{
    s_waits++;
    // Abandoning sets both flags: the return flag ends the wait as it does for a resumed script,
    // and this one makes the script stop after it.
    if (s_abort)
        KXtraceabort = 1;
    KXtracereturn = 1;
}

// Each test gets a started script runtime, a manual clock, a display whose wait callback answers
// for the user, and objects that share one owner. Much of what SetUp sets is global and outlives
// the fixture, so TearDown puts it back by hand.
class Debugger : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT inside a called function leaves only that function; the wrapper is what stops
        // SetUp when the runtime fails to start.
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        clock = 1000.0;
        // The runtime gets the member's address, not its value, so a wait moves this very variable
        // and a test measures the wait as the difference between two readings.
        KXClockSetManual(&clock);
        display = new KXDisplay;
        KXdisplay = display;
        // The handle is kept because TearDown needs it to take the callback off the display again.
        ASSERT_TRUE(display->AddWaitCallback(DebuggerAnswers, nullptr, &callback));
        s_objects = &objects;
        s_waits = 0;
        s_abort = false;
        KXdebugobjectresolver = ResolveByName;
        ASSERT_TRUE(KXNameCreate("ping", &ping));
        // Scripts compile only for objects with an owner.
        root = new KXObject;
        root->SetName("root");
        root->owner = nullptr;
    }
    void TearDown() override
    {
        // Breakpoints and watches refer to the test's objects, so they are cleared while those
        // objects still exist.
        KXDebugClearBreakpoints(nullptr);
        KXDebugClearWatches();
        KXtracestack = nullptr;
        KXtracearmed = 0;
        KXtraceuntil = KXtraceuntilnone;
        KXtracetarget = nullptr;
        KXdebugobjectresolver = nullptr;
        // Objects go in the reverse of the order they were made, each dropping its owner first,
        // and root goes after them, so no object is left pointing at an owner that is gone.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            (*it)->owner = nullptr;
            delete *it;
        }
        delete root;
        display->RemoveWaitCallback(callback);
        KXNameRelease(ping);
        delete display;
        KXdisplay = nullptr;
        // The manual clock lives in this fixture, so its address must be withdrawn before the
        // fixture is destroyed.
        KXClockSetManual(nullptr);
        KXerrorsuppression = 0;
        // An abandoned script leaves this nonzero, as AbortDuringABreakEndsTheScript checks;
        // without the reset the value would carry over into the next test.
        KXexitall = 0;
        kxtest::ScriptRuntimeStop();
        KXParentScriptTableFree();
    }

    // The fixture keeps ownership: the object goes into the list that TearDown deletes and
    // ResolveByName searches, so a test must not delete it. A failed script copy is reported with
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    KXObject *Make(const char *name, const std::string &script)
    {
        KXObject *o = new KXObject;
        o->SetName(name);
        o->owner = root;
        EXPECT_TRUE(KXCStringClone(script.c_str(), &o->script));
        objects.push_back(o);
        return o;
    }

    // Sends the message without parameters and hands back the status, which is KXstatusdone when
    // the handler ran to its end.
    int Ping(KXObject *o) { return o->SendMessage(ping, nullptr, true, false, false); }

    std::string Log() { return kxtest::VariableText(log); }

    void Text(KXWorkValue &w, const char *text) { ASSERT_TRUE(w.CopyText(text, uint32_t(strlen(text)))); }

    double clock = 0;
    KXDisplay *display = nullptr;
    KXWaitCallback *callback = nullptr;
    KXVariable *log = nullptr;
    KXName *ping = nullptr;
    KXObject *root = nullptr;
    std::vector<KXObject *> objects;
};

// Line numbers of the handler below: ping starts at line 1.
const char *kPingScript = "on ping\n"                              // 1
                          "  global gLog\n"                        // 2
                          "  put \"a,\" after gLog\n"              // 3
                          "  put \"b,\" after gLog\n"              // 4
                          "end ping\n"                             // 5
                          "on traceBreak h, l, c, t\n"
                          "  global gLog\n"
                          "  put \"break \" & h & \" \" & l & \" \" & t & \",\" after gLog\n"
                          "end traceBreak\n"
                          "on trace h, l, c\n"
                          "  global gLog\n"
                          "  put \"trace \" & l & \",\" after gLog\n"
                          "end trace\n"
                          "on updateVariable l, n, v\n"
                          "  global gLog\n"
                          "  put \"update \" & n & \"=\" & v & \",\" after gLog\n"
                          "end updateVariable\n";

TEST_F(Debugger, BreakpointsFireForTheirObjectAndLineOnly)
{
    KXObject *a = Make("a", kPingScript);
    KXObject *b = Make("b", kPingScript);
    KXWorkValue w(a, nullptr, nullptr);
    Text(w, "obj missing,3\nobj a,4,note\nobj a,0\nno comma here\nobj b,x");
    ASSERT_TRUE(KXDebugSetBreakpoints(w));
    KXWorkValue list(a, nullptr, nullptr);
    KXDebugListBreakpoints(list);
    std::string listed(list.GetText().data, list.GetText().length);
    EXPECT_NE(listed.find(",4,note"), std::string::npos) << listed;
    EXPECT_EQ(listed.find('\n'), std::string::npos) << listed;  // one live breakpoint

    EXPECT_EQ(Ping(b), KXstatusdone);
    EXPECT_EQ(Log(), "a,b,");
    EXPECT_EQ(s_waits, 0);
    EXPECT_EQ(Ping(a), KXstatusdone);
    EXPECT_EQ(Log(), "a,b,a,break ping 4 note,b,");
    EXPECT_GE(s_waits, 1);

    // Clearing one object's breakpoints keeps the entry but no longer fires.
    KXDebugClearBreakpoints(a);
    EXPECT_EQ(KXDebugBreakpointCount(), 0);
    EXPECT_EQ(Ping(a), KXstatusdone);
    EXPECT_EQ(Log(), "a,b,a,break ping 4 note,b,a,b,");
}

TEST_F(Debugger, AbortDuringABreakEndsTheScript)
{
    KXObject *a = Make("a", kPingScript);
    KXWorkValue w(a, nullptr, nullptr);
    Text(w, "obj a,4");
    ASSERT_TRUE(KXDebugSetBreakpoints(w));
    s_abort = true;
    Ping(a);
    EXPECT_EQ(Log(), "a,break ping 4 ,");
    EXPECT_NE(KXexitall, 0);
}

TEST_F(Debugger, TracingSendsTraceBeforeEveryStatement)
{
    KXObject *a = Make("a", kPingScript);
    // The object whose script is traced also receives the trace messages here, so its own trace
    // handler writes the steps into the log. The settings stay in force until TearDown clears
    // them.
    KXtracestack = a;
    KXtracearmed = 1;
    KXDebuggerWake();
    EXPECT_EQ(Ping(a), KXstatusdone);
    // Every statement and the handler's last line; the debugger's own
    // handlers are not traced.
    // The handler's entry is a step of its own before its first statement.
    EXPECT_EQ(Log(), "trace 2,trace 2,trace 3,a,trace 4,b,trace 5,");
}

// Tracing is armed just as in the test above, but this script has no trace handler. With no one to
// take the message the script must run on without a single wait, or it would stop with nothing
// shown to the user.
TEST_F(Debugger, AMessageNobodyAnswersDoesNotWait)
{
    KXObject *a = Make("a", "on ping\n  global gLog\n  put \"a,\" after gLog\nend ping\n");
    KXtracestack = a;
    KXtracearmed = 1;
    KXDebuggerWake();
    EXPECT_EQ(Ping(a), KXstatusdone);
    EXPECT_EQ(Log(), "a,");
    EXPECT_EQ(s_waits, 0);
}

TEST_F(Debugger, WatchesReportStoresOfTheirVariable)
{
    KXObject *a = Make("a", std::string(kPingScript) +
                                "on store\n  global gX, gY\n  put 3 into gX\n  put 9 into gX\n  put 1 into gY\n"
                                "  put 2 into tLocal\nend store\n");
    KXWorkValue w(a, nullptr, nullptr);
    // A global watch with a condition, a local one of a handler of a, and
    // lines that name nothing.
    Text(w, ",,gX,gX > 5\nobj a,store,tLocal,\nobj missing,store,gY,\n,store,gY,");
    ASSERT_TRUE(KXDebugSetWatches(w));
    KXWorkValue list(a, nullptr, nullptr);
    KXDebugListWatches(list);
    std::string listed(list.GetText().data, list.GetText().length);
    EXPECT_EQ(listed.substr(0, 11), ",,gX,gX > 5");
    EXPECT_NE(listed.find(",store,tLocal,"), std::string::npos);
    // One line feed means two records: the two lines that name nothing were left out of the list.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 1);

    KXName *store;
    ASSERT_TRUE(KXNameCreate("store", &store));
    EXPECT_EQ(a->SendMessage(store, nullptr, true, false, false), KXstatusdone);
    KXNameRelease(store);
    EXPECT_EQ(Log(), "update gX=9,update tLocal=2,");

    // Deleting the object drops its watch.
    KXDebugForgetObject(a);
    KXDebugListWatches(list);
    EXPECT_EQ(std::string(list.GetText().data, list.GetText().length), ",,gX,gX > 5");
}

// ---- running text held in values -----------------------------------------------------

TEST_F(Debugger, EvalTextLeavesTheValueInTheSource)
{
    KXObject *a = Make("a", "");
    // The value is read from s, the source, and not from v, on which EvalText is called. A null
    // value marks a text that must fail: words left over after the expression, an expression cut
    // short, or an operand that is not a number.
    struct {
        const char *text;
        int status;
        const char *value;
    } cases[] = {
        {"1+2", 1, "3"},
        {"\"ab\" & \"cd\"", 1, "abcd"},
        {"1+2 more words", 0, nullptr},
        {"(", 0, nullptr},
        {"1 + \"x\"", 0, nullptr},
    };
    for (const auto &c : cases) {
        KXWorkValue v(a, nullptr, nullptr);
        KXWorkValue s(a, nullptr, nullptr);
        Text(s, c.text);
        // Suppression is a counter, so it is raised and lowered in pairs; the failing cases then
        // add no error records.
        KXerrorsuppression++;
        int status = v.EvalText(s);
        KXerrorsuppression--;
        EXPECT_EQ(status, c.status) << c.text;
        if (c.value != nullptr) {
            EXPECT_EQ(std::string(s.GetText().data, s.GetText().length), c.value) << c.text;
        }
    }
}

TEST_F(Debugger, ExecuteTextAcceptsUndeclaredVariablesWhileExplicit)
{
    // TearDown does not reset this flag, so the test sets it back to 0 itself. The check before
    // that shows that running the text, which uses the undeclared zz, leaves the caller's setting
    // at 1.
    KXexplicitvars = 1;
    KXObject *a = Make("a", "on ping\n  global gLog\n  do \"put 5 into zz\" & return & \"put zz after gLog\"\n"
                            "end ping\n");
    EXPECT_EQ(Ping(a), KXstatusdone);
    EXPECT_EQ(Log(), "5");
    EXPECT_EQ(KXexplicitvars, 1);
    KXexplicitvars = 0;

    KXWorkValue v(a, nullptr, nullptr);
    Text(v, "\"no word\"");
    // A text that does not compile fails with its parse errors, which join
    // the execution errors; nothing is left in the parse error list.
    EXPECT_FALSE(KXScriptExecuteText(v, 7, 3));
    std::string record(KXexecutionerrors->GetText().data, KXexecutionerrors->GetText().length);
    EXPECT_EQ(record, "166,7,3,no word");
    EXPECT_TRUE(KXparseerrors->IsEmpty());
    KXexecutionerrors->Clear();

    Text(v, "end if");
    EXPECT_FALSE(KXScriptExecuteText(v, 2, 1));
    EXPECT_EQ(kxtest::ErrorCodes(KXexecutionerrors), std::vector<int>{KXerrorruntextnotcommand});
    EXPECT_TRUE(KXparseerrors->IsEmpty());
    KXexecutionerrors->Clear();

    // Records the parse error list held before stay there, and are not
    // mistaken for the text's.
    KXparseerrors->Add(1, 1, 1);
    Text(v, "3");
    EXPECT_FALSE(KXScriptExecuteText(v, 4, 2));
    EXPECT_EQ(kxtest::ErrorCodes(KXexecutionerrors), std::vector<int>{KXerrorruntextnotword});
    EXPECT_EQ(kxtest::ErrorCodes(KXparseerrors), std::vector<int>{1});
    // Each case empties the list before the next one, since the checks compare all the codes it
    // holds.
    KXexecutionerrors->Clear();
    KXparseerrors->Clear();
}

// ---- waiting --------------------------------------------------------------------------

TEST_F(Debugger, WaitWithMessagesHandlesThemMeanwhile)
{
    const char *script = "on ping\n  global gLog\n  wait 2 ticks with messages\n  put \"after,\" after gLog\nend ping\n"
                         "on plain\n  global gLog\n  wait 2 ticks\n  put \"after,\" after gLog\nend plain\n"
                         "on beat\n  global gLog\n  put \"tick,\" after gLog\nend beat\n";
    KXObject *a = Make("a", script);
    KXName *tick, *plain;
    ASSERT_TRUE(KXNameCreate("beat", &tick));
    ASSERT_TRUE(KXNameCreate("plain", &plain));
    // The message is due at once, so when it is still pending after the plain wait, the reason is
    // the kind of wait and not the time.
    display->AddPendingMessage(a, tick, clock, nullptr);
    EXPECT_EQ(a->SendMessage(plain, nullptr, true, false, false), KXstatusdone);
    EXPECT_EQ(Log(), "after,");
    EXPECT_EQ(display->GetPendingMessageCount(), 1u);
    double before = clock;
    EXPECT_EQ(Ping(a), KXstatusdone);
    // The first "after," comes from the plain wait. In the second wait the message is handled
    // before the waiting handler goes on, so "tick," comes before its "after,".
    EXPECT_EQ(Log(), "after,tick,after,");
    EXPECT_EQ(display->GetPendingMessageCount(), 0u);
    // Two ticks are 2/60 of a second; the tiny allowance absorbs rounding in the floating-point
    // clock.
    EXPECT_GE(clock - before, 2.0 / 60.0 - 1e-9);
    KXNameRelease(tick);
    KXNameRelease(plain);
}

TEST_F(Debugger, WaitUntilChecksEveryQuarterSecond)
{
    // The condition turns true when a message due a second later has run.
    KXObject *a = Make("a", "on ping\n  global gLog, gDone\n  wait until gDone with messages\n"
                            "  put \"done,\" after gLog\nend ping\n"
                            "on finishUp\n  global gDone\n  put true into gDone\nend finishUp\n");
    KXName *stop;
    ASSERT_TRUE(KXNameCreate("finishUp", &stop));
    display->AddPendingMessage(a, stop, clock + 1.0, nullptr);
    double before = clock;
    EXPECT_EQ(Ping(a), KXstatusdone);
    EXPECT_EQ(Log(), "done,");
    // The message runs after one second, but the condition may be seen only at the next check, up
    // to a quarter second later. The tolerance is that quarter plus a little for rounding.
    EXPECT_NEAR(clock - before, 1.0, 0.26);
    KXNameRelease(stop);
}

// ---- edit and resolve ---------------------------------------------------------------

// The object model's part for these tests: "me" is the object whose script
// runs, nothing else resolves.
int ResolveMe(KXChunk &chunk, KXWorkValue &w, KXObject **object, uint32_t *part, bool)
{
    *part = 0;
    *object = chunk.kind == KXchunkkindme && !chunk.HasObjectLevels() ? w.object : nullptr;
    // The status follows the object: 1 when one was found, 0 when it was left null.
    return *object != nullptr ? 1 : 0;
}

TEST_F(Debugger, EditSendsEditScriptWithMessagesUnlocked)
{
    // The hook is global and not among the things TearDown resets, so the test takes it out again
    // itself, as it does with the message lock its script turns on.
    KXchunkobjectservices.resolve = ResolveMe;
    KXObject *a = Make("a", "on ping\n  global gLog\n  set the lockMessages to true\n"
                            "  edit the script of me at 12\n  edit script of me\n"
                            "  put the lockMessages & \",\" after gLog\n"
                            "  resolve image \"pic\" relative to me\n  put \"[\" & it & \"]\" after gLog\n"
                            "end ping\n"
                            "on editScript o, p\n  global gLog\n  put \"e\" & p & \",\" after gLog\n"
                            "end editScript\n");
    EXPECT_EQ(Ping(a), KXstatusdone);
    KXchunkobjectservices.resolve = nullptr;
    KXlockmessages = 0;
    // Both edits get through although messages are locked, the second with an empty position
    // because it has no "at". The lock still reads true afterwards, and the image that resolves to
    // nothing leaves "it" empty.
    EXPECT_EQ(Log(), "e12,e,true,[]");
}

}  // namespace
