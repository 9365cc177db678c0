// Secure mode: categories, their checks and errors, the permissions
// property; the mode hooks that hand URL requests to scripts.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_deletion.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_modehooks.h"
#include "objects/runtime/rt_names.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_parentscript.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_runtime.h"

#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The copy is built from pointer and length, so the text needs no null at its end.
std::string Text(KXWorkValue &w)
{
    KXStringRef t = w.GetText();
    return std::string(t.data, t.length);
}

// strlen stops at the first null, so a text with a null inside would be cut there; the literals
// used here have none.
KXStringRef Ref(const char *s)
{
    return KXStringRef(s, uint32_t(strlen(s)));
}

// Runs the secure mode checks with just the name table and the error lists up. Both mode variables
// are process-wide, so they are zeroed on the way in and out; otherwise a category forbidden by
// one test would stay forbidden in the next.
class SecureMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here makes the test framework skip the test body, but TearDown still
        // runs.
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        KXsecuremode = 0;
        KXsecuremodeon = 0;
    }
    void TearDown() override
    {
        KXsecuremode = 0;
        KXsecuremodeon = 0;
        KXErrorListsDestroy();
        KXNameTableFinalize();
    }
    // The code of the first execution error record, or -1.
    int FirstCode()
    {
        // The code comes first in the record, and atoi stops at the comma: "679,3,4" gives 679.
        // Empty text needs its own answer, as atoi would turn it into 0, which is also the code of
        // a category without an error.
        KXStringRef t = KXexecutionerrors->GetText();
        return t.length == 0 ? -1 : atoi(std::string(t.data, t.length).c_str());
    }
};

TEST_F(SecureMode, EachCategoryRefusesWithItsOwnError)
{
    // The external category has a question to ask but no check function, hence the null that the
    // loop tests for.
    struct Case {
        uint32_t bit;
        bool (*can)();
        bool (*check)(uint16_t, uint16_t);
        int code;
    } const cases[] = {
        {kKXSecureDisk, KXSecurityCanAccessDisk, KXSecurityCheckDisk, 679},
        {kKXSecureNetwork, KXSecurityCanAccessNetwork, KXSecurityCheckNetwork, 680},
        {kKXSecurePrinting, KXSecurityCanPrint, KXSecurityCheckPrinting, 684},
        {kKXSecureAppleScript, KXSecurityCanRunAppleScript, KXSecurityCheckAppleScript, 696},
        {kKXSecureDoAlternate, KXSecurityCanDoAlternate, KXSecurityCheckDoAlternate, 697},
        {kKXSecureExternal, KXSecurityCanLoadExternals, nullptr, 0},
    };
    for (const Case &c : cases) {
        KXsecuremode = 0;
        // Drops the record that the previous category's refusal left, which FirstCode would
        // otherwise find.
        KXexecutionerrors->Clear();
        EXPECT_TRUE(c.can());
        if (c.check != nullptr) {
            EXPECT_TRUE(c.check(3, 4));
        }
        // Neither asking nor a check that passes may leave an error record.
        EXPECT_EQ(FirstCode(), -1);
        // Forbidding every other category leaves this one allowed.
        KXsecuremode = kKXSecureAll & ~c.bit;
        EXPECT_TRUE(c.can());
        // The variable is a mask of what is forbidden, so a single set bit refuses this category
        // alone.
        KXsecuremode = c.bit;
        EXPECT_FALSE(c.can());
        if (c.check != nullptr) {
            EXPECT_FALSE(c.check(3, 4));
            KXStringRef t = KXexecutionerrors->GetText();
            // The two numbers given to the check follow the code, so the disk case gives
            // "679,3,4". Comparing the whole text also shows that one refusal writes one record.
            EXPECT_EQ(std::string(t.data, t.length), std::to_string(c.code) + ",3,4");
        }
    }
    // Looks codes up by bit, without a check function. Both registry categories share 682, and
    // external answers 0.
    struct Direct {
        uint32_t bit;
        uint16_t code;
    } const direct[] = {
        {kKXSecureProcess, 681},      {kKXSecureRegistryRead, 682}, {kKXSecureRegistryWrite, 682},
        {kKXSecurePrivacy, 685},      {kKXSecureExternal, 0},
    };
    for (const Direct &d : direct)
        EXPECT_EQ(KXSecurityErrorCode(d.bit), d.code);
}

TEST_F(SecureMode, SwitchingOnForbidsEverything)
{
    KXWorkValue w;
    EXPECT_FALSE(KXSecureModeGet());
    KXSecurityPermissionsGet(w);
    EXPECT_EQ(Text(w), "disk,network,process,registryRead,registryWrite,printing,privacy,applescript,doalternate,"
                       "external");
    KXSecureModeSet();
    EXPECT_TRUE(KXSecureModeGet());
    EXPECT_EQ(KXsecuremodeon, 1);
    // Ten categories with one bit each make 1023, that is 2 to the 10th less 1.
    EXPECT_EQ(KXsecuremode, 1023u);
    KXSecurityPermissionsGet(w);
    EXPECT_EQ(Text(w), "");
    // The category list names what exists, not what is allowed, so it stays whole when the
    // permissions are empty.
    KXSecurityCategoriesGet(w);
    EXPECT_EQ(Text(w), "disk,network,process,registryRead,registryWrite,printing,privacy,applescript,doalternate,"
                       "external");
}

TEST_F(SecureMode, PermissionsAreOnlyEverTakenAway)
{
    KXWorkValue w;
    // Names match in either case but are reported in the engine's own spelling.
    EXPECT_TRUE(KXSecurityPermissionsSet(Ref("DISK,network"), 1, 1));
    KXSecurityPermissionsGet(w);
    EXPECT_EQ(Text(w), "disk,network");
    // Categories left out of the list become forbidden. Disk and network are the two lowest bits,
    // 3 together, so 1023 less 3 leaves 1020 set.
    EXPECT_EQ(KXsecuremode, 1023u & ~3u);
    // Giving up permissions one by one does not count as secure mode, which has its own flag.
    EXPECT_FALSE(KXSecureModeGet());
    // Asking for everything succeeds but clears no bit that is already set, so the list read back
    // is still the two names.
    EXPECT_TRUE(KXSecurityPermissionsSet(
        Ref("disk,network,process,registryRead,registryWrite,printing,privacy,applescript,doalternate,external"), 1,
        1));
    KXSecurityPermissionsGet(w);
    EXPECT_EQ(Text(w), "disk,network");
    EXPECT_TRUE(KXSecurityPermissionsSet(Ref("network"), 1, 1));
    KXSecurityPermissionsGet(w);
    EXPECT_EQ(Text(w), "network");
}

TEST_F(SecureMode, UnknownCategoryChangesNothing)
{
    // The list is refused as a whole: "disk" is valid, yet no bit changes because "files" is not.
    // The record holds the code, the two numbers passed in and the name that was not known.
    EXPECT_FALSE(KXSecurityPermissionsSet(Ref("disk,files"), 7, 2));
    EXPECT_EQ(KXsecuremode, 0u);
    KXStringRef t = KXexecutionerrors->GetText();
    EXPECT_EQ(std::string(t.data, t.length), "695,7,2,files");
}

// Sends requests to an object whose handlers each add one entry to a global, so the log shows
// which messages arrived, in what order and with which values.
class ModeHooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An assertion that fails inside the helper returns from the helper only; this wrapper
        // makes SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        owner = new KXObject;
        object = new KXObject;
        object->owner = owner;
        const char *script = "on getURL u\n  global gLog\n  put \"get:\" & u & \";\" after gLog\nend getURL\n"
                             "on putURL d, u\n  global gLog\n  put \"put:\" & d & \">\" & u & \";\" after gLog\n"
                             "end putURL\n"
                             "on postURL d, u\n  global gLog\n  put \"post:\" & d & \">\" & u & \";\" after gLog\n"
                             "end postURL\n"
                             "on deleteURL u\n  global gLog\n  put \"delete:\" & u & \";\" after gLog\nend deleteURL\n";
        ASSERT_TRUE(KXCStringClone(script, &object->script));
    }
    void TearDown() override
    {
        // The link is cut and the object deleted before its owner, so it never points at a freed
        // one.
        object->owner = nullptr;
        delete object;
        delete owner;
        KXlockmessages = 0;
        KXcommandname = nullptr;
        kxtest::ScriptRuntimeStop();
        KXParentScriptTableFree();
    }
    std::string Log() { return kxtest::VariableText(log); }
    KXVariable *log = nullptr;
    KXObject *owner = nullptr;
    KXObject *object = nullptr;
};

TEST_F(ModeHooks, UrlRequestsArriveAsMessagesWithValues)
{
    // The quote and the ampersand would end a literal and start an expression if the URL were
    // pasted into script source. The log must show them unchanged.
    EXPECT_EQ(KXModeGetUrl(object, Ref("http://a/\" & b")), KXstatusdone);
    EXPECT_EQ(KXModePutUrl(object, Ref("data"), Ref("ftp://x")), KXstatusdone);
    EXPECT_EQ(KXModePostUrl(object, Ref("form"), Ref("http://y")), KXstatusdone);
    EXPECT_EQ(KXModeDeleteUrl(object, Ref("ftp://z")), KXstatusdone);
    // The script has no handler for this request, so the hook reports it as not handled and the
    // log gains no entry.
    EXPECT_EQ(KXModeUnloadUrl(object, Ref("http://w")), KXstatusnothandled);
    EXPECT_EQ(Log(), "get:http://a/\" & b;put:data>ftp://x;post:form>http://y;delete:ftp://z;");
}

TEST_F(ModeHooks, SomeUrlMessagesArriveWhileMessagesAreLocked)
{
    KXlockmessages = 1;
    EXPECT_EQ(KXModeGetUrl(object, Ref("g")), KXstatusdone);
    EXPECT_EQ(KXModePutUrl(object, Ref("d"), Ref("p")), KXstatusdone);
    EXPECT_EQ(KXModeDeleteUrl(object, Ref("x")), KXstatusdone);
    // Post has a handler too, but unlike the other three it is held back by the lock.
    EXPECT_EQ(KXModePostUrl(object, Ref("d"), Ref("q")), KXstatusnothandled);
    // Hooks that get past the lock must leave it as they found it.
    EXPECT_EQ(KXlockmessages, 1);
    EXPECT_EQ(Log(), "get:g;put:d>p;delete:x;");
}

TEST_F(ModeHooks, ConstantPropertiesAndEngineFolder)
{
    EXPECT_EQ(KXModeGetErrorMode(), 0u);
    EXPECT_EQ(KXModeGetOutputTextEncoding(), 1u);
    EXPECT_EQ(KXModeGetOutputLineEndings(), 2u);
    EXPECT_EQ(KXModeGetSessionLifetime(), 0u);
    // Setting is accepted, yet the value read back below is empty: nothing is stored.
    EXPECT_TRUE(KXModeSetSessionId(Ref("abc")));
    KXWorkValue w;
    KXModeGetSessionId(w);
    EXPECT_EQ(Text(w), "");
    // The folder is the command's path up to its last slash, without the slash.
    KXcommandname = "/opt/engine/bin/kxengine";
    EXPECT_TRUE(KXModeGetEngineFolder(w, true));
    EXPECT_EQ(Text(w), "/opt/engine/bin");
}

}  // namespace
