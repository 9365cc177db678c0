// The message path: locks, front scripts, behaviors, owners, the status
// rules, error reports and compile failures, built from objects in C++.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_deletion.h"
#include "objects/obj_message.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_parentscript.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "services/svc_runtime.h"

#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sends the message ping to small objects and reads the path it took from the words their handlers
// append to gLog. Make builds the objects under a common root, Behave attaches a behavior, and
// Logger writes the handlers. Failed handlers do not report at once: they queue an errorDialog
// message on the display, which Pending lists as text and HandlePendingMessages delivers. A manual
// clock set to 1000 decides when a queued message is due. Front scripts, locks, error settings and
// the current tool are globals, so a test or TearDown has to put them back.
class MessagePath : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        clock = 1000.0;
        KXClockSetManual(&clock);
        display = new KXDisplay;
        KXdisplay = display;
        root = Make("root", nullptr, nullptr);
        root->owner = nullptr;
        ASSERT_TRUE(KXNameCreate("ping", &ping));
    }
    void TearDown() override
    {
        // The inserted script lists refer to objects deleted just below, so they are freed first.
        KXInsertedScriptsFree();
        // Users first, so that behaviors are released before they go.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            (*it)->owner = nullptr;
            // Reverse order of creation puts the root, made first in SetUp, last. A test must
            // therefore make a behavior before the object that uses it.
            delete *it;
        }
        KXNameRelease(ping);
        delete display;
        KXdisplay = nullptr;
        KXClockSetManual(nullptr);
        KXlockmessages = 0;
        KXtrydepth = 0;
        KXerrorsuppression = 0;
        KXmessagemessages = 0;
        kxtest::ScriptRuntimeStop();
        KXParentScriptTableFree();
    }

    // An object with the script, owned by the owner (the root when null).
    KXObject *Make(const char *name, const char *script, KXObject *owner)
    {
        // The script is cloned, so a caller may pass the c_str() of a temporary string, as the
        // calls with Logger do. During SetUp the root is still null, which leaves the first object
        // without an owner.
        KXObject *o = new KXObject;
        o->SetName(name);
        o->owner = owner != nullptr ? owner : root;
        if (script != nullptr) {
            EXPECT_TRUE(KXCStringClone(script, &o->script));
        }
        objects.push_back(o);
        return o;
    }

    // Gives the object the behavior object, as a bound reference.
    void Behave(KXObject *object, KXObject *behavior, uint32_t id)
    {
        // The reference is first acquired by id and stack name, then bound straight to the
        // behavior object, so no stack called "Behaviors" has to exist. The local name is released
        // once the reference has been acquired.
        KXName *stack;
        ASSERT_TRUE(KXNameCreate("Behaviors", &stack));
        object->parentScript = KXParentScriptUse::Acquire(object, id, stack);
        KXNameRelease(stack);
        ASSERT_NE(object->parentScript, nullptr);
        ASSERT_TRUE(KXParentScriptBind(object, behavior));
    }

    std::string Log() { return kxtest::VariableText(log); }

    // The pending messages as "name>target:param|param".
    std::vector<std::string> Pending()
    {
        // Parameters are joined with "|" and nothing follows the last one, so an errorDialog whose
        // second text is empty ends in "|".
        std::vector<std::string> out;
        for (uint32_t i = 0; i < display->GetPendingMessageCount(); i++) {
            const KXPendingMessage &m = display->GetPendingMessage(i);
            std::string line = std::string(KXNameGetCString(m.name)) + ">" + KXNameGetCString(m.target->GetName()) + ":";
            for (KXParameter *p = m.parameters; p != nullptr; p = p->next) {
                KXWorkValue w;
                p->FetchValue(w);
                KXStringRef t = w.GetText();
                line += std::string(t.data, t.length) + (p->next != nullptr ? "|" : "");
            }
            out.push_back(line);
        }
        return out;
    }

    double clock = 0;
    KXDisplay *display = nullptr;
    KXVariable *log = nullptr;
    KXObject *root = nullptr;
    KXName *ping = nullptr;
    std::vector<KXObject *> objects;
};

// A handler that logs its word, then ends as the tail says.
std::string Logger(const char *kind, const char *word, const char *tail)
{
    // The tail decides how the handler ends. An empty one lets it run to its end, which counts as
    // handled, while "  pass ping\n" sends the message on along the path.
    return std::string(kind) + " ping\n  global gLog\n  put \"" + word + ",\" after gLog\n" + tail + "end ping\n";
}

TEST_F(MessagePath, VisitsFrontScriptsBehaviorsObjectAndOwnersInOrder)
{
    KXObject *card = Make("card", Logger("on", "card", "  pass ping\n").c_str(), nullptr);
    KXObject *group = Make("group", Logger("on", "group", "  pass ping\n").c_str(), card);
    // The before and after handlers end without a pass and still do not stop the message; the on
    // handlers need theirs. In the log the behavior's before handler runs ahead of the button's
    // own handler, and its after handler runs before the message moves on to the group.
    std::string behaviorScript =
        Logger("before", "before", "") + Logger("on", "behavior", "  pass ping\n") + Logger("after", "after", "");
    KXObject *behavior = Make("behavior", behaviorScript.c_str(), nullptr);
    KXObject *button = Make("button", Logger("on", "button", "  pass ping\n").c_str(), group);
    Behave(button, behavior, 7);
    KXObject *front = Make("front", Logger("on", "front", "  pass ping\n").c_str(), nullptr);
    KXObject *front2 = Make("front2", Logger("on", "front2", "  pass ping\n").c_str(), nullptr);
    ASSERT_TRUE(KXInsertedScriptsInsert(front, &KXfrontscripts));
    ASSERT_TRUE(KXInsertedScriptsInsert(front2, &KXfrontscripts));

    // The result is pass rather than done, because the on handlers all passed and nobody finally
    // took the message.
    EXPECT_EQ(button->SendMessage(ping, nullptr, true, false, false), KXstatuspass);
    // The last inserted front script is the head of the ring.
    EXPECT_EQ(Log(), "front2,front,before,button,behavior,after,group,card,");
}

// Front, object and owner answers, and what the sender sees.
TEST_F(MessagePath, StatusRulesAlongThePath)
{
    // A null tail means no handler, while an empty tail means a handler that takes the message.
    // The last handler to run sets the status: when the object passes, an owner that takes the
    // message gives done, and an owner without a handler leaves it at pass. A pass to top ends the
    // walk at once, so the owner's handler is not run.
    struct Case {
        const char *front;   // tail of the front script's handler, or null: none
        const char *object;  // the same for the object
        const char *owner;
        int status;
        const char *log;
    } const cases[] = {
        {nullptr, nullptr, nullptr, KXstatusnothandled, ""},
        {"  pass ping\n", nullptr, nullptr, KXstatuspass, "front,"},
        {"", "", "", KXstatusdone, "front,"},
        {"  pass ping\n", "", "", KXstatusdone, "front,object,"},
        {nullptr, "  pass ping\n", nullptr, KXstatuspass, "object,"},
        {nullptr, "  pass ping\n", "", KXstatusdone, "object,owner,"},
        {nullptr, "  pass ping to top\n", "", KXstatuspasstotop, "object,"},
        {"  pass ping to top\n", "", "", KXstatuspasstotop, "front,"},
        {nullptr, "  exit ping\n", "", KXstatusdone, "object,"},
        {"  pass ping\n", "  pass ping\n", "  pass ping\n", KXstatuspass, "front,object,owner,"},
    };
    for (const Case &c : cases) {
        // Without this the front script of the row before would still see the message. The objects
        // of earlier rows stay alive until TearDown.
        KXInsertedScriptsFree();
        log->Clear();
        KXObject *owner = Make("owner", c.owner ? Logger("on", "owner", c.owner).c_str() : nullptr, nullptr);
        KXObject *object = Make("object", c.object ? Logger("on", "object", c.object).c_str() : nullptr, owner);
        if (c.front != nullptr) {
            KXObject *front = Make("front", Logger("on", "front", c.front).c_str(), nullptr);
            ASSERT_TRUE(KXInsertedScriptsInsert(front, &KXfrontscripts));
        }
        EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), c.status) << c.log;
        EXPECT_EQ(Log(), c.log);
    }
}

TEST_F(MessagePath, LocksStopTheSend)
{
    KXObject *object = Make("object", Logger("on", "object", "").c_str(), nullptr);
    KXlockmessages = 1;
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatusnothandled);
    KXlockmessages = 0;
    // TearDown does not reset KXexitall, so the test does. The check in between is an EXPECT, so a
    // failure there cannot skip the reset.
    KXexitall = 1;
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatusnothandled);
    KXexitall = 0;
    object->SetState(KXobjectstatemessagesoff, true);
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatusnothandled);
    object->SetState(KXobjectstatemessagesoff, false);
    KXObject *orphan = Make("template", Logger("on", "template", "").c_str(), nullptr);
    orphan->owner = nullptr;
    // The last argument forces a send to a disabled object, as the next test shows, but it does
    // not help an object without an owner.
    EXPECT_EQ(orphan->SendMessage(ping, nullptr, true, false, true), KXstatusnothandled);
    EXPECT_EQ(Log(), "");
    // With the locks cleared the same send runs the handler.
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    EXPECT_EQ(Log(), "object,");
}

TEST_F(MessagePath, DisabledObjectUnderBrowseToolNeedsForceOrQuiet)
{
    KXObject *object = Make("object", Logger("on", "object", "").c_str(), nullptr);
    object->SetFlag(KXobjectflagdisabled, true);
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatusnothandled);
    // Either of the last two arguments gets past the disabled flag: the fifth forces the send, and
    // the fourth makes it quiet, which also holds back error reports.
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, true), KXstatusdone);
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, true, false), KXstatusdone);
    EXPECT_EQ(Log(), "object,object,");
    // Under another tool the disabled object gets its messages.
    KXStack stack;
    stack.owner = root;
    object->owner = &stack;
    KXcurrenttool = KXtoolhelp;
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    KXcurrenttool = KXtoolbrowse;
    // The stack is a local and is destroyed when the test ends, before TearDown, so the object
    // must not keep it as its owner. The tool is a global that TearDown leaves alone, so it is put
    // back here too.
    object->owner = root;
    EXPECT_EQ(Log(), "object,object,object,");
}

TEST_F(MessagePath, RemovedFrontScriptsAreSkippedAndPurgedLater)
{
    KXObject *object = Make("object", Logger("on", "object", "").c_str(), nullptr);
    KXObject *front = Make("front", Logger("on", "front", "  pass ping\n").c_str(), nullptr);
    ASSERT_TRUE(KXInsertedScriptsInsert(front, &KXfrontscripts));
    ASSERT_TRUE(KXInsertedScriptsInsert(front, &KXfrontscripts));  // no second entry
    // An entry whose next is itself is a ring of one, which shows that the second insert added
    // nothing.
    EXPECT_EQ(KXfrontscripts->Next(), KXfrontscripts);
    // Marking leaves the entry in the ring, where sends step over it; the purge later takes it out
    // and sets the head to null. The second call answers false because no unmarked entry for the
    // object is left.
    EXPECT_TRUE(KXInsertedScriptsMarkRemoved(front, KXfrontscripts));
    EXPECT_FALSE(KXInsertedScriptsMarkRemoved(front, KXfrontscripts));
    ASSERT_NE(KXfrontscripts, nullptr);  // only marked
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    EXPECT_EQ(Log(), "object,");
    KXInsertedScriptsPurge();
    EXPECT_EQ(KXfrontscripts, nullptr);
}

TEST_F(MessagePath, DestroyedFrontScriptIsMarkedRemoved)
{
    KXObject *object = Make("object", Logger("on", "object", "").c_str(), nullptr);
    // This object is not built with Make, because TearDown would then delete it a second time.
    KXObject *front = new KXObject;
    front->owner = root;
    ASSERT_TRUE(KXInsertedScriptsInsert(front, &KXbackscripts));
    ASSERT_TRUE(KXInsertedScriptsInsert(front, &KXfrontscripts));
    front->owner = nullptr;
    delete front;
    // Deleting the object marks its entries in both lists but leaves them linked, so the sends
    // below still walk over them without touching the deleted object.
    EXPECT_EQ(KXfrontscripts->removed, 1);
    EXPECT_EQ(KXbackscripts->removed, 1);
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    EXPECT_EQ(KXBackScriptsHandle(KXcallcommand, ping, nullptr), KXstatusnothandled);
    KXInsertedScriptsPurge();
    EXPECT_EQ(KXfrontscripts, nullptr);
    EXPECT_EQ(KXbackscripts, nullptr);
}

TEST_F(MessagePath, FailureInNestedCallsQueuesOneErrorDialog)
{
    KXObject *object = Make("object",
                            "on ping\n  outer\nend ping\n"
                            "on outer\n  inner\nend outer\n"
                            "on inner\n  noSuchCommand\nend inner\n",
                            nullptr);
    // Three handlers fail, one inside the other, yet a single dialog is queued, and it goes to the
    // object whose script failed.
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatuserror);
    std::vector<std::string> pending = Pending();
    ASSERT_EQ(pending.size(), 1u);
    const std::string &dialog = pending[0];
    ASSERT_EQ(dialog.rfind("errorDialog>object:", 0), 0u) << dialog;
    // The records read from the innermost failure outward, each handler
    // adding its 353; the parse error text is empty.
    std::vector<int> codes;
    std::string body = dialog.substr(strlen("errorDialog>object:"));
    ASSERT_EQ(body.back(), '|');
    // Each record is a line that starts with its code, and atoi stops at the comma after it. The
    // last record ends at the closing "|" instead of a newline, so end is set to that position; at
    // then becomes the size of the body and the loop stops.
    for (size_t at = 0; at < body.size();) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos)
            end = body.size() - 1;
        codes.push_back(atoi(body.c_str() + at));
        at = end + 1;
    }
    // One failing handler adds 573, 241 and 353, so the three nested calls give the same three
    // codes three times.
    std::vector<int> expected = {573, 241, 353, 573, 241, 353, 573, 241, 353};
    EXPECT_EQ(codes, expected) << body;
    // The error texts have moved into the queued message, so the list is left empty for the next
    // failure.
    EXPECT_TRUE(KXexecutionerrors->IsEmpty());
    EXPECT_EQ(KXerrorobject, nullptr);
}

TEST_F(MessagePath, ErrorDialogGoesToTheObjectThatLockedDialogs)
{
    KXObject *object = Make("object", "on ping\n  noSuchCommand\nend ping\n", nullptr);
    KXObject *catcher = Make("catcher", nullptr, nullptr);
    KXerrordialogtarget = catcher;
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatuserror);
    // TearDown does not reset this global, and the catcher it names is deleted there.
    KXerrordialogtarget = nullptr;
    std::vector<std::string> pending = Pending();
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].rfind("errorDialog>catcher:", 0), 0u);
}

TEST_F(MessagePath, NoReportWhileATryRunsOrErrorsAreSuppressedOrQuiet)
{
    KXObject *object = Make("object", "on ping\n  noSuchCommand\nend ping\n", nullptr);
    KXtrydepth = 1;
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatuserror);
    KXtrydepth = 0;
    KXerrorsuppression = 1;
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatuserror);
    KXerrorsuppression = 0;
    // Records of the two failures above may still be in the list, so the quiet send starts from an
    // empty one.
    KXexecutionerrors->Clear();
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, true, false), KXstatuserror);
    // One check covers all three sends, since a report from any of them would still be waiting in
    // the queue.
    EXPECT_TRUE(Pending().empty());
}

TEST_F(MessagePath, ErrorDialogIsDeliveredToAHandlerWithBothTexts)
{
    KXObject *object = Make("object",
                            "on ping\n  noSuchCommand\nend ping\n"
                            "on errorDialog pExecution, pParse\n  global gLog\n"
                            "  put pExecution & \"/\" & pParse after gLog\nend errorDialog\n",
                            nullptr);
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatuserror);
    // The dialog was queued at 1000, so a time of 1001 makes it due.
    double now = clock + 1, next = now + 100;
    EXPECT_TRUE(display->HandlePendingMessages(&now, &next, true));
    std::string seen = Log();
    EXPECT_EQ(seen.rfind("573,", 0), 0u) << seen;
    EXPECT_NE(seen.find("\n353,"), std::string::npos) << seen;
    // The handler writes the execution errors, a slash and the parse errors; a slash at the end
    // means that the second text arrived empty.
    EXPECT_EQ(seen.back(), '/') << seen;
}

TEST_F(MessagePath, ScriptThatDoesNotCompileReportsOnce)
{
    KXObject *card = Make("card",
                          "on scriptParsingError p\n  global gLog\n  put \"x\" after gLog\nend scriptParsingError\n",
                          nullptr);
    KXObject *broken = Make("broken", "on ping\n  if\nend ping\n", card);
    // A script that fails to compile gives not handled rather than error. The failure is reported
    // to the owner as scriptParsingError, and KXscriptfailed marks the script, so the second send
    // adds no second "x" to the log.
    EXPECT_EQ(broken->SendMessage(ping, nullptr, true, false, false), KXstatusnothandled);
    EXPECT_EQ(broken->SendMessage(ping, nullptr, true, false, false), KXstatusnothandled);
    EXPECT_EQ(Log(), "x");
    EXPECT_NE(broken->scriptFlags & KXscriptfailed, 0);
    EXPECT_TRUE(KXparseerrors->IsEmpty());
}

TEST_F(MessagePath, ParametersArriveAsValuesAndStayTheSenders)
{
    KXObject *object = Make("object",
                            "on ping p\n  global gLog\n  put p after gLog\n  put \"changed\" into p\nend ping\n",
                            nullptr);
    // Evaluated as an expression, this text would lose its quotes; it has to arrive character for
    // character. The handler then changes p, and the parameter of the sender must still hold the
    // old text.
    const char *text = "\"quoted\" & x";
    KXParameter parameter;
    ASSERT_TRUE(parameter.SetText(KXStringRef(text, uint32_t(strlen(text)))));
    EXPECT_EQ(object->SendMessage(ping, &parameter, true, false, false), KXstatusdone);
    EXPECT_EQ(Log(), text);
    KXWorkValue w;
    parameter.FetchValue(w);
    KXStringRef kept = w.GetText();
    EXPECT_EQ(std::string(kept.data, kept.length), text);
}

TEST_F(MessagePath, FixedArgumentSendsPassTextsNamesAndNumbers)
{
    KXObject *object = Make("object",
                            "on ping a, b, c, d\n  global gLog\n  put a & \"|\" & b & \"|\" & c & \"|\" & d "
                            "& \";\" after gLog\nend ping\n",
                            nullptr);
    EXPECT_EQ(object->SendMessageText4(ping, KXStringRef("a", 1), KXStringRef("b", 1), KXStringRef("c", 1),
                                       KXStringRef("d", 1)),
              KXstatusdone);
    EXPECT_EQ(object->SendMessageName2(ping, ping, KXnameidle), KXstatusdone);
    EXPECT_EQ(object->SendMessageInt3(ping, 1, -2, 30), KXstatusdone);
    // Arguments that are not sent arrive empty: two names leave c and d blank, giving
    // "ping|idle||;", and three numbers leave d blank.
    EXPECT_EQ(Log(), "a|b|c|d;ping|idle||;1|-2|30|;");
}

TEST_F(MessagePath, QueuedMessageNobodyAnswersIsDropped)
{
    KXObject *object = Make("object", nullptr, nullptr);
    // Joined to the name put, this text would make a complete statement that writes into gLog, so
    // an empty log shows that the message was not run as script.
    const char *text = "\"injected\" into gLog";
    KXName *put;
    ASSERT_TRUE(KXNameCreate("put", &put));
    KXParameter parameter;
    ASSERT_TRUE(parameter.SetText(KXStringRef(text, uint32_t(strlen(text)))));
    object->HandleTimer(put, &parameter);
    KXNameRelease(put);
    EXPECT_EQ(Log(), "");
    EXPECT_TRUE(KXexecutionerrors->IsEmpty());
}

TEST_F(MessagePath, QueuedMessageFailureIsReportedButErrorDialogsFailureIsNot)
{
    KXObject *object = Make("object",
                            "on ping\n  noSuchCommand\nend ping\non errorDialog\n  noSuchCommand\nend errorDialog\n",
                            nullptr);
    object->HandleTimer(ping, nullptr);
    ASSERT_EQ(Pending().size(), 1u);
    // Delivering the dialog runs the errorDialog handler, which fails as well. If that failure
    // were reported, it would queue another dialog for the same object, and so on without end.
    double now = clock + 1, next = now + 100;
    EXPECT_TRUE(display->HandlePendingMessages(&now, &next, true));
    EXPECT_TRUE(Pending().empty());
    EXPECT_TRUE(KXexecutionerrors->IsEmpty());
}

TEST_F(MessagePath, MessageMessagesReportHandledAndNotHandled)
{
    KXObject *object = Make("object",
                            Logger("on", "object", "").append("on messageHandled k, m\n  global gLog\n"
                                                              "  put k & \":\" & m & \",\" after gLog\n"
                                                              "end messageHandled\n")
                                .c_str(),
                            nullptr);
    KXmessagemessages = 1;
    EXPECT_EQ(object->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    KXmessagemessages = 0;
    // The messageHandled report arrives before the handler has run, so its entry stands ahead of
    // "object,".
    EXPECT_EQ(Log(), "message:ping,object,");
}

TEST_F(MessagePath, SendIfHandledLooksAtTheBehaviorsToo)
{
    KXObject *behavior = Make("behavior", "on openControl\n  global gLog\n  put \"open,\" after gLog\nend openControl\n",
                              nullptr);
    KXObject *object = Make("object", nullptr, nullptr);
    KXObject *other = Make("other", nullptr, nullptr);
    Behave(object, behavior, 3);
    // An object without a handler answers done although nothing runs, so this status cannot tell
    // the two cases apart; the log and HasHandlerFor do.
    EXPECT_EQ(other->SendIfHandled(KXscripthandlesopencontrol, KXnameopencontrol), KXstatusdone);
    EXPECT_EQ(object->SendIfHandled(KXscripthandlesopencontrol, KXnameopencontrol), KXstatusdone);
    EXPECT_EQ(Log(), "open,");
    EXPECT_TRUE(object->HasHandlerFor(KXnameopencontrol));
    EXPECT_FALSE(other->HasHandlerFor(KXnameopencontrol));
}

TEST_F(MessagePath, ScriptTextRunsInTheObjectsContext)
{
    KXObject *object = Make("object", "function twice x\n  return x * 2\nend twice\n", nullptr);
    const char *good = "twice(4) + 1";
    KXWorkValue w;
    // The expression calls a function from the object's own script: twice(4) gives 8, and adding 1
    // gives 9.
    EXPECT_TRUE(object->EvalText(KXStringRef(good, uint32_t(strlen(good))), w));
    KXStringRef t = w.GetText();
    EXPECT_EQ(std::string(t.data, t.length), "9");
    const char *bad = "4 +";
    // When the text does not parse, the result is false and the work value holds the error message
    // in place of a value.
    EXPECT_FALSE(object->EvalText(KXStringRef(bad, uint32_t(strlen(bad))), w));
    t = w.GetText();
    EXPECT_EQ(std::string(t.data, t.length), "Error parsing expression\n");
    const char *statement = "global gLog\nput \"ran\" into gLog";
    EXPECT_TRUE(object->ExecuteScriptText(KXStringRef(statement, uint32_t(strlen(statement)))));
    EXPECT_EQ(Log(), "ran");
    const char *failing = "noSuchCommand";
    // The false result is all that the caller learns of the failure: no records stay in the error
    // list and no dialog is queued.
    EXPECT_FALSE(object->ExecuteScriptText(KXStringRef(failing, uint32_t(strlen(failing)))));
    EXPECT_TRUE(KXexecutionerrors->IsEmpty());
    EXPECT_TRUE(Pending().empty());
}

}  // namespace
