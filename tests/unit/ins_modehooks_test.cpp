// The installer mode's hooks: the constant answers, the refusal to save the
// capsule's main stack or over the running executable, the relaunch test,
// and the start-up's section handler loading a main stack from a capsule
// written from the format.
#include "installer/ins_modehooks.h"

#include "installer/ins_startup.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "tests/support/capsule_builder.h"
#include "tests/support/memory_stream.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/script_runtime.h"
#include "tests/support/stackfile_builder.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace {

// The property number 1 is arbitrary and the objects are null: the hooks must answer without
// looking at either. KXModeParseScriptNow is the exception among the constants, as its answer
// follows its argument.
TEST(InstallerModeHooks, ConstantAnswers)
{
    EXPECT_STREQ(KXModeGetEnvironment(), "installer");
    KXWorkValue value;
    EXPECT_EQ(KXModeGetStackProp(nullptr, 1, value), KXstatusnothandled);
    EXPECT_EQ(KXModeSetStackProp(nullptr, 1, value), KXstatusnothandled);
    EXPECT_EQ(KXModeObjectPropertyHook(nullptr, 1, value), KXstatusnothandled);
    EXPECT_EQ(KXModeGetGlobalProp(1, value), KXstatusnothandled);
    EXPECT_EQ(KXModeSetGlobalProp(1, value), KXstatusnothandled);
    EXPECT_TRUE(KXModeHasWindows());
    EXPECT_TRUE(KXModeRunsModalLoop());
    EXPECT_FALSE(KXModeHomeStackRule());
    EXPECT_FALSE(KXModeEncryptScript());
    EXPECT_FALSE(KXModeIsNetworkAllowed());
    EXPECT_FALSE(KXModeReadsStackExtras());
    EXPECT_FALSE(KXModeArrayFlagQuery());
    EXPECT_TRUE(KXModeParseScriptNow(1));
    EXPECT_FALSE(KXModeParseScriptNow(0));
}

// Fixture for loading a main stack out of a capsule built in memory. The dispatcher is created by
// hand, because loaded stacks are entered in its list and SaveStack is called on it.
class InstallerStackTest : public kxtest::ScratchFolderTest {
protected:
    InstallerStackTest() : ScratchFolderTest("kxinstaller", false) {}
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXFontTableInitialize();
        // The same version that Section uses to write its stack file.
        KXstackfileversion = 5500;
        KXdispatcher = new KXDispatch;
    }
    void TearDown() override
    {
        // Both default pointers are dropped before the dispatcher is deleted, so that they do not
        // point at a stack that is gone. The runtime is stopped after that.
        KXdefaultstack = KXstaticdefaultstack = nullptr;
        delete KXdispatcher;
        KXdispatcher = nullptr;
        KXFontTableClear();
        kxtest::ScriptRuntimeStop();
        ScratchFolderTest::TearDown();
    }
    // A ".project" section holding one main stack with the script.
    static std::string Section(const std::string &script)
    {
        // The name comes back as the answer of KXModeHandleRelaunch in the test below.
        kxtest::Record stack;
        stack.id = 1001;
        stack.name = "Main";
        stack.flags = 0x1200840;
        stack.width = stack.height = 256;
        stack.script = script;
        kxtest::Record card;
        card.id = 1002;
        card.flags = 0x800;
        std::vector<uint8_t> file = kxtest::StackFile(
            5500, kxtest::StackRecord(stack, kxtest::StackBody(), 5500), {kxtest::CardRecord(card, {}, 5500)});
        // Type 3 carries the stack file and type 8 the start-up script, whose closing zero byte
        // has to be added explicitly because a std::string does not include one from the literal.
        // The checksum section comes last, since its MD5 covers the bytes of the sections before
        // it; it is computed before its own section is appended.
        kxtest::CapsuleBuilder capsule;
        capsule.Section(1, std::string(1, '\0'));
        capsule.Section(3, std::string(file.begin(), file.end()));
        capsule.Section(8, "global gStarted\nput \"yes\" into gStarted\n" + std::string(1, '\0'));
        capsule.Section(2, kxtest::CapsuleMd5(capsule.bytes));
        std::string compressed = kxtest::CapsuleTrailerAdd(kxtest::CapsuleDeflate(capsule.bytes, Z_FINISH));
        // The length counts its own four bytes and is written with the lowest byte first. For 1000
        // compressed bytes the word is 1004, written EC 03 00 00.
        uint32_t length = uint32_t(compressed.size() + 4);
        std::string section = {char(length), char(length >> 8), char(length >> 16), char(length >> 24)};
        return section + compressed;
    }
    std::string Result() { return kxtest::VariableText(KXresult); }
    KXVariable *log = nullptr;
};

TEST_F(InstallerStackTest, CapsuleMainStackIsNeverSaved)
{
    // The handler is empty because its mere presence is what makes the stack a relaunch target.
    std::string section = Section("on relaunch\nend relaunch\n");
    KXInstallerCapsuleContext context;
    ASSERT_TRUE(KXInstallerCapsuleLoad(reinterpret_cast<const uint8_t *>(section.data()), section.size(),
                                       "/nonexistent/installer", KXInstallerHandleCapsuleSection, &context));
    KXStack *main = context.mainStack;
    ASSERT_NE(main, nullptr);
    // Loading has to register the stack in three places: as the default stack, in the dispatcher's
    // list, and as the capsule's own stack, which is what the save check goes by.
    EXPECT_EQ(KXdefaultstack, main);
    EXPECT_EQ(KXdispatcher->GetStacks(), main);
    EXPECT_TRUE(KXInstallerIsCapsuleStack(main));
    // The start-up script was kept while the capsule was read, and runs on
    // the main stack when asked.
    KXVariable *started = nullptr;
    ASSERT_TRUE(KXVariableEnsureGlobalByText("gStarted", &started));
    EXPECT_EQ(kxtest::VariableText(started), "");
    KXInstallerCapsuleRunScripts(&context);
    EXPECT_EQ(kxtest::VariableText(started), "yes");

    std::string name;
    EXPECT_TRUE(KXModeHandleRelaunch(&name));
    EXPECT_EQ(name, "Main");

    std::string elsewhere = m_folder + "/copy.kx";
    // The target is an ordinary path in the scratch folder, so the refusal is due to the stack and
    // not to the file. Nothing is written.
    EXPECT_EQ(KXdispatcher->SaveStack(main, elsewhere.c_str()), 2);
    EXPECT_EQ(Result(), "can't save into installer");
    EXPECT_EQ(Get(elsewhere), "<missing>");

    // Any other stack saves.
    KXStack *other = nullptr;
    // This stack is read straight from stack file bytes and not through the capsule handler, so it
    // is not marked. Saving it to the very same path succeeds.
    std::vector<uint8_t> bytes = kxtest::GeneratedStackFile(5500, 1, 1);
    ASSERT_EQ(kxtest::MemoryRead(bytes, [&](KXStream *s) { return KXStackFileRead(s, &other); }), 0);
    EXPECT_FALSE(KXInstallerIsCapsuleStack(other));
    EXPECT_EQ(KXdispatcher->SaveStack(other, elsewhere.c_str()), 0);
    EXPECT_NE(Get(elsewhere), "<missing>");
    delete other;

    // A stack without the handler is no relaunch target.
    KXStack plain;
    KXdefaultstack = &plain;
    EXPECT_FALSE(KXModeHandleRelaunch(&name));
    // `plain` is a local that ends with the test, so the default stack must not keep pointing at
    // it.
    KXdefaultstack = main;
}

TEST_F(InstallerStackTest, SectionHandlerFailuresSetTheResult)
{
    // A second capsule after the end section, and a section of an unknown
    // type, each with its reason.
    KXInstallerCapsuleContext context;
    // Set by hand to imitate a capsule that has already ended. Type 1 is normally accepted, so the
    // refusal comes from the flag alone.
    context.endSeen = true;
    uint8_t snapshot[16] = {};
    EXPECT_FALSE(KXInstallerHandleCapsuleSection(&context, snapshot, 1, 1, nullptr));
    EXPECT_EQ(Result(), "unexpected data encountered");
    context.endSeen = false;
    EXPECT_FALSE(KXInstallerHandleCapsuleSection(&context, snapshot, 4, 0, nullptr));
    EXPECT_EQ(Result(), "unrecognized section encountered");
    // Type 0 is the end section: it is accepted and sets the flag that the first call tested.
    EXPECT_TRUE(KXInstallerHandleCapsuleSection(&context, snapshot, 0, 0, nullptr));
    EXPECT_TRUE(context.endSeen);

    // Length words out of range.
    for (uint32_t word : {0u, 16u, 1000u}) {
        std::string section = {char(word), char(word >> 8), char(word >> 16), char(word >> 24)};
        section += std::string(40, '\0');
        KXresult->Clear();
        // The context still has endSeen set, yet the answer is not the one about unexpected data:
        // the length word is refused before a section reaches the handler.
        EXPECT_FALSE(KXInstallerCapsuleLoad(reinterpret_cast<const uint8_t *>(section.data()), section.size(), "",
                                            KXInstallerHandleCapsuleSection, &context))
            << word;
        EXPECT_EQ(Result(), "installer corrupted") << word;
    }
}

}  // namespace
