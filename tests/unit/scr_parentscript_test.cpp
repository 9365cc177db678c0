// The behavior table: shared entries, uses and their script-local copies,
// growth and shrinking, chains, and chains that would loop.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_deletion.h"
#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_parentscript.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_runtime.h"

#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fixture for the behavior table tests. SetUp starts the script runtime and makes a root object
// and the shared names; each test builds objects with Make, ties them to table entries with Use,
// and sends ping. The test scripts append to the global gLog, so one string compared through Log
// shows which handlers ran, in what order and with which local values. TearDown deletes the
// objects and then requires an empty table, so a use left unreleased fails the test that leaked
// it.
class ParentScripts : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion inside a helper only leaves the helper, so the macro is needed to stop
        // SetUp here as well.
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        ASSERT_TRUE(KXNameCreate("Main", &mainName));
        ASSERT_TRUE(KXNameCreate("MAIN", &mainUpper));
        ASSERT_TRUE(KXNameCreate("ping", &ping));
        root = new KXObject;
    }
    void TearDown() override
    {
        // Newest first: where a test makes the behavior before its users, the users are gone by
        // the time the behavior is deleted.
        for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
            (*it)->owner = nullptr;
            delete *it;
        }
        delete root;
        KXNameRelease(mainName);
        KXNameRelease(mainUpper);
        KXNameRelease(ping);
        // The setting is global, and a failed ASSERT can leave a test while it is still 1, so it
        // is reset here for the next test.
        KXpreservevars = 0;
        kxtest::ScriptRuntimeStop();
        EXPECT_EQ(KXParentScriptTableEntryCount(), 0u);
        KXParentScriptTableFree();
    }

    // A null script gives an object without one. The object is recorded in the list that TearDown
    // deletes, so a test must not delete it itself. The clone is checked with EXPECT because
    // ASSERT needs a function returning void.
    KXObject *Make(const char *script)
    {
        KXObject *o = new KXObject;
        o->owner = root;
        if (script != nullptr) {
            EXPECT_TRUE(KXCStringClone(script, &o->script));
        }
        objects.push_back(o);
        return o;
    }

    // The object's use of (id, "Main"), bound to the behavior.
    bool Use(KXObject *object, uint32_t id, KXObject *behavior)
    {
        // The pointer is overwritten without releasing an earlier use, so call this once per
        // object. With a null behavior the use is acquired but nothing is bound, and the result is
        // still true.
        object->parentScript = KXParentScriptUse::Acquire(object, id, mainName);
        return object->parentScript != nullptr && (behavior == nullptr || KXParentScriptBind(object, behavior));
    }

    std::string Log() { return kxtest::VariableText(log); }

    KXObject *root = nullptr;
    KXVariable *log = nullptr;
    KXName *mainName = nullptr;
    // Differs from mainName only in case, to show that entries are matched without regard to it.
    KXName *mainUpper = nullptr;
    KXName *ping = nullptr;
    std::vector<KXObject *> objects;
};

TEST_F(ParentScripts, SameReferenceSharesOneEntry)
{
    KXObject *a = Make(nullptr);
    KXObject *b = Make(nullptr);
    KXParentScriptUse *ua = KXParentScriptUse::Acquire(a, 1002, mainName);
    KXParentScriptUse *ub = KXParentScriptUse::Acquire(b, 1002, mainUpper);
    ASSERT_NE(ua, nullptr);
    ASSERT_NE(ub, nullptr);
    EXPECT_EQ(ua->GetParentScript(), ub->GetParentScript());
    // Names that compare equal must also hash equal, or the second lookup could search another
    // bucket and add a duplicate entry.
    EXPECT_EQ(KXParentScriptHash(1002, mainName), KXParentScriptHash(1002, mainUpper));
    EXPECT_EQ(KXParentScriptTableEntryCount(), 1u);
    EXPECT_EQ(KXParentScriptTableBucketCount(), 1024u);
    // The entry lives as long as its last use: releasing one of two leaves the count at 1,
    // releasing the other brings it to 0.
    ua->Release();
    EXPECT_EQ(KXParentScriptTableEntryCount(), 1u);
    ub->Release();
    EXPECT_EQ(KXParentScriptTableEntryCount(), 0u);
}

// These uses are never stored in the object, so the test has to release each one itself. Ids start
// at 1, which puts the use for an id at index id - 1.
TEST_F(ParentScripts, TableGrowsPastItsBucketCountAndShrinksWhenSparse)
{
    KXObject *a = Make(nullptr);
    std::vector<KXParentScriptUse *> uses;
    // 1024 entries would fill the buckets one to one; entry 1025 is the one that doubles the table
    // to 2048.
    for (uint32_t id = 1; id <= 1025; id++) {
        uses.push_back(KXParentScriptUse::Acquire(a, id, mainName));
        ASSERT_NE(uses.back(), nullptr);
    }
    EXPECT_EQ(KXParentScriptTableBucketCount(), 2048u);
    EXPECT_EQ(KXParentScriptTableEntryCount(), 1025u);
    // Every entry is still found after the move.
    for (uint32_t id = 1; id <= 1025; id += 97) {
        KXParentScriptUse *again = KXParentScriptUse::Acquire(a, id, mainUpper);
        EXPECT_EQ(again->GetParentScript(), uses[id - 1]->GetParentScript());
        again->Release();
    }
    // Stops at 640 entries, where the table must still be large. The next release, down to 639,
    // halves it. The gap between growing above 1024 and shrinking below 640 keeps a count near
    // either limit from resizing back and forth.
    while (KXParentScriptTableEntryCount() > 640) {
        uses.back()->Release();
        uses.pop_back();
    }
    EXPECT_EQ(KXParentScriptTableBucketCount(), 2048u);
    uses.back()->Release();
    uses.pop_back();
    EXPECT_EQ(KXParentScriptTableEntryCount(), 639u);
    EXPECT_EQ(KXParentScriptTableBucketCount(), 1024u);
    // Looking up an existing entry adds a use but no entry, so the count stays at 639 and the
    // table is not resized during the check.
    for (uint32_t id = 1; id <= 639; id += 61) {
        KXParentScriptUse *again = KXParentScriptUse::Acquire(a, id, mainName);
        EXPECT_EQ(again->GetParentScript(), uses[id - 1]->GetParentScript());
        again->Release();
    }
    while (!uses.empty()) {
        uses.back()->Release();
        uses.pop_back();
    }
    // Even with no entries left, the table does not go below 1024 buckets.
    EXPECT_EQ(KXParentScriptTableBucketCount(), 1024u);
}

TEST_F(ParentScripts, EachUserHasItsOwnScriptLocals)
{
    KXObject *behavior = Make("local sCount = 5\non ping\n  global gLog\n  put sCount & \",\" after gLog\n"
                              "  put \"x\" after sCount\nend ping\n");
    KXObject *a = Make(nullptr);
    KXObject *b = Make(nullptr);
    ASSERT_TRUE(Use(a, 10, behavior));
    ASSERT_TRUE(Use(b, 10, behavior));
    EXPECT_EQ(a->parentScript->GetParentScript(), b->parentScript->GetParentScript());
    EXPECT_EQ(a->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    EXPECT_EQ(a->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    EXPECT_EQ(b->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    // The first ping to a logs 5 and makes its copy 5x, which the second ping logs. b still logs
    // 5, because its copy was not touched.
    EXPECT_EQ(Log(), "5,5x,5,");
    EXPECT_EQ(behavior->roleFlags & KXobjectroleparentscript, KXobjectroleparentscript);
}

TEST_F(ParentScripts, RecompiledBehaviorKeepsOldLocalsWithPreserveVariables)
{
    KXObject *behavior =
        Make("local sA = 1\non ping\n  global gLog\n  put sA & \",\" after gLog\n  put 7 into sA\nend ping\n");
    KXObject *a = Make(nullptr);
    ASSERT_TRUE(Use(a, 11, behavior));
    EXPECT_EQ(a->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    KXpreservevars = 1;
    KXCStringFree(behavior->script);
    // The new script declares sK ahead of sA, so sA changes position. Its value can only survive
    // if old and new locals are matched by name.
    ASSERT_TRUE(KXCStringClone("local sK = 2\nlocal sA = 1\non ping\n  global gLog\n"
                               "  put sA & sK & \",\" after gLog\nend ping\n",
                               &behavior->script));
    ASSERT_TRUE(behavior->ParseScript(false, true));
    EXPECT_EQ(a->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    // Without preserveVariables the copies start again from the initial values.
    KXpreservevars = 0;
    ASSERT_TRUE(behavior->ParseScript(false, true));
    EXPECT_EQ(a->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    // First 1, after which sA becomes 7. With values preserved the next ping logs 7 and the new
    // sK, 2, giving 72. After the plain recompile sA is 1 again, giving 12.
    EXPECT_EQ(Log(), "1,72,12,");
}

TEST_F(ParentScripts, ChainOfTwoLevelsAnswersInOrder)
{
    KXObject *grand = Make("on ping\n  global gLog\n  put \"grand,\" after gLog\nend ping\n");
    KXObject *behavior = Make("on ping\n  global gLog\n  put \"behavior,\" after gLog\n  pass ping\nend ping\n");
    KXObject *a = Make("on ping\n  global gLog\n  put \"own,\" after gLog\n  pass ping\nend ping\n");
    // The upper link is bound first, so it is already in place when a is bound to the behavior.
    ASSERT_TRUE(Use(behavior, 20, grand));
    ASSERT_TRUE(Use(a, 21, behavior));
    ASSERT_NE(a->parentScript->GetParentUse(), nullptr);
    EXPECT_EQ(a->parentScript->GetParentUse()->GetObject(), grand);
    // The second level belongs to a, not to the behavior, so a has its own use at every level of
    // the chain.
    EXPECT_EQ(a->parentScript->GetParentUse()->GetUsingObject(), a);
    EXPECT_EQ(a->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    EXPECT_EQ(Log(), "own,behavior,grand,");
}

TEST_F(ParentScripts, ChainsThatLoopAreRefused)
{
    KXObject *a = Make("on ping\n  global gLog\n  put \"a,\" after gLog\n  pass ping\nend ping\n");
    KXObject *b = Make("on ping\n  global gLog\n  put \"b,\" after gLog\n  pass ping\nend ping\n");
    KXObject *c = Make(nullptr);
    // Itself.
    ASSERT_TRUE(Use(c, 30, nullptr));
    EXPECT_TRUE(KXParentScriptWouldLoop(c, c));
    EXPECT_FALSE(KXParentScriptBind(c, c));
    EXPECT_EQ(c->GetParentScript(), nullptr);
    // a uses b; b using a would loop.
    ASSERT_TRUE(Use(a, 31, b));
    ASSERT_TRUE(Use(b, 32, nullptr));
    EXPECT_TRUE(KXParentScriptWouldLoop(b, a));
    EXPECT_FALSE(KXParentScriptBind(b, a));
    // Even bound behind the check's back (as a file may bind them), the
    // chain is refused and a message still ends.
    b->parentScript->GetParentScript()->SetObject(a);
    EXPECT_FALSE(b->parentScript->ResolveChain());
    EXPECT_EQ(b->parentScript->GetParentUse(), nullptr);
    EXPECT_FALSE(a->parentScript->ResolveChain());
    EXPECT_EQ(a->parentScript->GetParentUse(), nullptr);
    // Only the link beyond the direct behavior is dropped: a passes to b, b passes on, and nothing
    // further handles the message, so the result is pass.
    EXPECT_EQ(a->SendMessage(ping, nullptr, true, false, false), KXstatuspass);
    EXPECT_EQ(Log(), "a,b,");
}

TEST_F(ParentScripts, DeletedBehaviorIsForgottenAndItsUsesRemain)
{
    // Built by hand rather than with Make, since this test deletes it and TearDown would delete it
    // a second time.
    KXObject *behavior = new KXObject;
    behavior->owner = root;
    ASSERT_TRUE(KXCStringClone("local sV = 3\non ping\n  global gLog\n  put sV after gLog\nend ping\n",
                               &behavior->script));
    KXObject *a = Make(nullptr);
    ASSERT_TRUE(Use(a, 40, behavior));
    EXPECT_EQ(a->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    EXPECT_GT(a->parentScript->GetVariableCount(), 0);
    // The use held by a keeps the entry alive, so this pointer can still be read after the
    // behavior is deleted.
    KXParentScript *entry = a->parentScript->GetParentScript();
    behavior->owner = nullptr;
    delete behavior;
    EXPECT_EQ(entry->GetObject(), nullptr);
    EXPECT_EQ(a->parentScript->GetParentScript(), entry);
    EXPECT_EQ(a->parentScript->GetVariableCount(), 0);
    EXPECT_EQ(a->SendMessage(ping, nullptr, true, false, false), KXstatusnothandled);
    // Still the single 3 from the first ping; the second found no handler and added nothing.
    EXPECT_EQ(Log(), "3");
}

TEST_F(ParentScripts, CloneHasItsOwnChainAndNoCopies)
{
    KXObject *grand = Make("local sG = 1\non ping\nend ping\n");
    KXObject *behavior = Make(nullptr);
    KXObject *a = Make(nullptr);
    ASSERT_TRUE(Use(behavior, 50, grand));
    ASSERT_TRUE(Use(a, 51, behavior));
    KXObject *copy = new KXObject(*a);
    // The copy did not come from Make, so it is added by hand for TearDown to delete.
    objects.push_back(copy);
    ASSERT_NE(copy->parentScript, nullptr);
    EXPECT_NE(copy->parentScript, a->parentScript);
    EXPECT_EQ(copy->parentScript->GetParentScript(), a->parentScript->GetParentScript());
    ASSERT_NE(copy->parentScript->GetParentUse(), nullptr);
    // The second level must name the copy as its user, which shows that the chain was built anew
    // and not shared with a.
    EXPECT_EQ(copy->parentScript->GetParentUse()->GetUsingObject(), copy);
    EXPECT_EQ(copy->parentScript->GetVariableCount(), 0);
}

TEST_F(ParentScripts, BehaviorCodeCallsThePrivateHandlersOfItsOwnScript)
{
    KXObject *behavior = Make("local sSeen = \"b\"\non ping\n  helper\n  global gLog\n  put twice(3) after gLog\nend ping\n"
                              "private command helper\n  global gLog\n  put sSeen & \",\" after gLog\nend helper\n"
                              "private function twice x\n  return x * 2\nend twice\n");
    // The private helper here has the same name as the behavior's. It would log wrong if the call
    // were looked up in the object's script instead of the script that makes the call.
    KXObject *a = Make("private command helper\n  global gLog\n  put \"wrong,\" after gLog\nend helper\n");
    ASSERT_TRUE(Use(a, 60, behavior));
    EXPECT_EQ(a->SendMessage(ping, nullptr, true, false, false), KXstatusdone);
    // helper logs the behavior local, b and a comma, and then twice(3) adds 6.
    EXPECT_EQ(Log(), "b,6");
}

}  // namespace
