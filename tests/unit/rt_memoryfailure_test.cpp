// Running out of memory part way through an operation: each allocation of
// the operation is made to fail in turn (the first, then the second, ...)
// until the operation needs no more than were allowed. Every such run must
// fail cleanly, with an error the script can catch or the operation's own
// failure, or else give exactly what the run without a failure gave; never
// a crash, and never a block left unreachable (the leak checker looks
// after each run).
#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "platform/shim/shim_environment.h"
#include "script/scr_hasharray.h"
#include "tests/support/controls_fixture.h"
#include "tests/support/engine_stack.h"
#include "tests/support/oldstack_writer.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#if defined(KX_SANITIZE)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// ---- the hook itself ------------------------------------------------------------

TEST(MemoryFailure, TheNthAllocationFailsOnceAndTheOthersSucceed)
{
    struct Case {
        const char *what;
        uint32_t failAfter;
        std::vector<bool> made;  // whether each of four allocations succeeds
    };
    const Case cases[] = {
        {"off", 0, {true, true, true, true}},
        {"the next", 1, {false, true, true, true}},
        {"the third", 3, {true, true, false, true}},
        {"beyond the four", 9, {true, true, true, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KXMemorySetFailAfter(c.failAfter);
        std::vector<bool> made;
        void *block = nullptr;
        made.push_back(KXMemoryAllocate(8, &block));
        KXMemoryDeallocate(made.back() ? block : nullptr);
        char *plain = new (std::nothrow) char[8];
        made.push_back(plain != nullptr);
        delete[] plain;
        std::vector<int> grown;
        made.push_back(KXMemoryTry([&] { grown.push_back(1); }));
        int *one = new (std::nothrow) int(5);
        made.push_back(one != nullptr);
        delete one;
        EXPECT_EQ(made, c.made);
        EXPECT_EQ(KXMemoryFailAfterRemaining(), c.failAfter > 4 ? c.failAfter - 4 : 0u);
        KXMemorySetFailAfter(0);
    }
}

TEST(MemoryFailure, AFailedReportingAllocationLeavesItsOutputs)
{
    char *kept = nullptr;
    ASSERT_TRUE(KXCStringClone("kept", &kept));
    char *out = kept;
    KXMemorySetFailAfter(1);
    EXPECT_FALSE(KXCStringClone("other", &out));
    EXPECT_EQ(out, kept);
    KXMemorySetFailAfter(1);
    EXPECT_FALSE(KXCStringAppend(&out, " more"));
    EXPECT_STREQ(out, "kept");
    KXCStringFree(out);
}

// ---- array elements -----------------------------------------------------------

KXStringRef Ref(const std::string &s)
{
    return KXStringRef(s.data(), uint32_t(s.size()));
}

// Whether the leak checker finds blocks nothing points at any more.
bool Leaks()
{
#if defined(KX_SANITIZE)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

TEST(MemoryFailure, AnElementThatCannotBeMadeIsNotAdded)
{
    // Each way a script adds an element, its record the first allocation.
    struct Case {
        const char *what;
        KXArrayElement *(*add)(KXHashArray &);
    };
    const Case cases[] = {
        {"a key's text", [](KXHashArray &a) { return a.LookupElement(Ref("name"), false, true); }},
        {"an index", [](KXHashArray &a) { return a.LookupIndex(7, true); }},
        {"an integer value", [](KXHashArray &a) { return a.LookupIntegerValue(-3, true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KXHashArray a;
        ASSERT_TRUE(a.Init(KXHashArray::kDefaultBuckets));
        ASSERT_NE(a.LookupElement(Ref("kept"), true, true), nullptr);
        KXMemorySetFailAfter(1);
        EXPECT_EQ(c.add(a), nullptr);
        EXPECT_EQ(KXMemoryFailAfterRemaining(), 0u);
        KXMemorySetFailAfter(0);
        EXPECT_EQ(a.count, 1u);
        KXArrayElement *added = c.add(a);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(a.count, 2u);
        a.Destroy();
    }
}

TEST(MemoryFailure, ACopyOfAnArrayFailsWholeAtEveryAllocation)
{
    KXHashArray a;
    ASSERT_TRUE(a.Init(KXHashArray::kDefaultBuckets));
    for (int i = 1; i <= 10; i++) {
        KXArrayElement *e = a.LookupIndex(uint32_t(i), true);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(e->value.AssignText(Ref("value " + std::to_string(i))));
    }
    uint32_t n = 1;
    for (;; n++) {
        ASSERT_LT(n, 1000u);
        KXHashArray b;
        KXMemorySetFailAfter(n);
        bool copied = b.Copy(a);
        bool reached = KXMemoryFailAfterRemaining() == 0;
        KXMemorySetFailAfter(0);
        if (!reached) {
            ASSERT_TRUE(copied);
            EXPECT_EQ(b.count, a.count);
            b.Destroy();
            break;
        }
        EXPECT_FALSE(copied) << "allocation " << n;
        EXPECT_EQ(b.count, 0u) << "allocation " << n;
        EXPECT_FALSE(Leaks()) << "allocation " << n;
    }
    // The bucket array and a record for each element at least.
    EXPECT_GT(n, 11u);
    a.Destroy();
}

TEST(MemoryFailure, AnEnvironmentSnapshotFailsWhole)
{
    ASSERT_TRUE(KXEnvironmentSet("KX_MEMORY_FAILURE_PROBE", "1"));
    uint32_t n = 1;
    for (;; n++) {
        ASSERT_LT(n, 10000u);
        KXMemorySetFailAfter(n);
        char **strings = KXEnvironmentStringsGet();
        bool reached = KXMemoryFailAfterRemaining() == 0;
        KXMemorySetFailAfter(0);
        if (!reached) {
            ASSERT_NE(strings, nullptr);
            bool probe = false;
            for (char **s = strings; *s != nullptr; s++)
                probe = probe || std::string(*s) == "KX_MEMORY_FAILURE_PROBE=1";
            EXPECT_TRUE(probe);
            KXEnvironmentStringsFree(strings);
            break;
        }
        EXPECT_EQ(strings, nullptr) << "allocation " << n;
        EXPECT_FALSE(Leaks()) << "allocation " << n;
    }
    // The list, then a copy of each variable.
    EXPECT_GT(n, 2u);
    KXEnvironmentUnset("KX_MEMORY_FAILURE_PROBE");
}

// ---- operations walked through their allocations -------------------------------

class MemoryFailureWalk : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        EngineStackTest::SetUp();
        folder = kxtest::ScratchFolderMake("kxmemoryfailure");
        ASSERT_FALSE(folder.empty());
        GiveScript(kScript);
    }
    void TearDown() override
    {
        KXMemorySetFailAfter(0);
        EngineStackTest::TearDown();
        kxtest::ScratchFolderRemove(folder);
    }

    // Sends the message with the nth allocation from now failing (0: none);
    // the handler leaves its answer in gOut, or an error in the execution
    // errors. Answers gOut, or for an error the handler did not catch
    // "error" while gOut is unset and "uncaught error" once the handler
    // has set it; *reached tells whether the failure happened.
    std::string Run(const char *message, uint32_t n, bool *reached)
    {
        SetGlobal("gOut", "<unset>");
        KXName *name = nullptr;
        EXPECT_TRUE(KXNameCreate(message, &name));
        KXexecutionerrors->Clear();
        KXMemorySetFailAfter(n);
        int status = stack->SendMessage(name, nullptr, true, true, false);
        *reached = n != 0 && KXMemoryFailAfterRemaining() == 0;
        KXMemorySetFailAfter(0);
        KXNameRelease(name);
        KXexecutionerrors->Clear();
        EXPECT_NE(status, KXstatusnothandled) << message;
        if (status == KXstatuserror)
            return Global("gOut") == "<unset>" ? "error" : "uncaught error";
        return Global("gOut");
    }
    // Removes every main stack but the test's own (a stack a handler
    // loaded).
    void DropOtherStacks()
    {
        for (;;) {
            KXStack *first = KXdispatcher->GetStacks(), *at = first, *other = nullptr;
            if (first != nullptr)
                do {
                    if (at != stack)
                        other = at;
                    at = static_cast<KXStack *>(at->Next());
                } while (at != first);
            if (other == nullptr)
                return;
            KXdispatcher->DestroyStack(other, true);
        }
    }
    // Walks the operation through its allocations; answers the number of
    // runs with a failure. A run that answers neither an error nor the
    // answer of the run without a failure fails the test; with caught, so
    // does an error the handler did not catch once it had set gOut (its
    // try then runs: the handler's entry, before it, cannot catch its own
    // failures). One that leaks ends the walk (the leak checker would
    // find the block again).
    uint32_t Walk(const char *message, bool caught = false)
    {
        bool reached = false;
        // The first run fills the engine's caches; the second is the answer
        // every later run must give when it does not fail.
        Run(message, 0, &reached);
        DropOtherStacks();
        const std::string reference = Run(message, 0, &reached);
        DropOtherStacks();
        EXPECT_NE(reference, "error");
        EXPECT_NE(reference, "uncaught error");
        EXPECT_NE(reference.substr(0, 5), "error");
        EXPECT_FALSE(Leaks()) << message << " leaks without a failure";
        for (uint32_t n = 1; n < 100000; n++) {
            std::string answer = Run(message, n, &reached);
            DropOtherStacks();
            if (!reached) {
                EXPECT_EQ(answer, reference) << message << ": the run that needed no more than " << n;
                return n - 1;
            }
            bool clean = answer == "error" || (answer == "uncaught error" && !caught) || answer.substr(0, 6) == "error " ||
                         answer == reference;
            EXPECT_TRUE(clean) << message << " with allocation " << n << " failing answered "
                               << answer.substr(0, 200);
            bool leaked = Leaks();
            EXPECT_FALSE(leaked) << message << " with allocation " << n << " failing leaks";
            if (leaked)
                return n;
        }
        ADD_FAILURE() << message << " never ran to the end";
        return 0;
    }

    static constexpr const char *kScript = R"(
on loadStack
  global gPath, gOut
  try
    put the number of cards of stack gPath into tCards
    put tCards && the number of controls of card 1 of stack gPath && \
      the short name of control 1 of card 1 of stack gPath && \
      the number of lines of field 1 of card 1 of stack gPath into gOut
  catch tError
    put "error" && item 1 of tError into gOut
  end try
end loadStack

on makeCard
  set the rect of this stack to "100,100,260,220"
  set the backColor of this card to "255,255,255"
  create button "Go"
  set the rect of button "Go" to "10,10,80,34"
  create field "Notes"
  set the rect of field "Notes" to "10,40,150,100"
  put "one" & return & "two words" into field "Notes"
  create graphic "Ring"
  set the style of graphic "Ring" to "oval"
  set the filled of graphic "Ring" to true
  set the rect of graphic "Ring" to "90,10,150,34"
end makeCard

on drawCard
  global gOut
  try
    export snapshot from this card to tData as raw argb
    put tData into gOut
  catch tError
    put "error" && item 1 of tError into gOut
  end try
end drawCard

on fillArray
  global gOut
  put "started" into gOut
  try
    repeat with i = 1 to 40
      put i * i into tSquares[i]
      put "v" & i into tNames["key" & i]
    end repeat
    put tNames into tCopy
    put "changed" into tCopy["key1"]
    put the number of lines of the keys of tSquares && tSquares[7] && \
      tNames["key40"] && tNames["key1"] && tCopy["key1"] into gOut
  catch tError
    put "error" && item 1 of tError into gOut
  end try
end fillArray

on setSettings
  set the httpHeaders to "X-One: 1" & return & "X-Two: 2"
  set the dashes to "4,2,1"
  set the shellCommand to "/bin/sh"
  set the ftpProxy to "proxy.example:2121"
end setSettings

on readSettings
  global gOut
  put "started" into gOut
  try
    put the httpHeaders & "|" & the dashes & "|" & the shellCommand & "|" & \
      the ftpProxy into gOut
  catch tError
    put "error" && item 1 of tError into gOut
  end try
end readSettings

on openForItems
  global gPath
  open file gPath for binary write
end openForItems

on writeItems
  global gPath, gOut
  put "started" into gOut
  try
    write "1,2,-3,4,5" to file gPath as int1
    put "[" & the result & "]" into gOut
  catch tError
    put "error" && item 1 of tError into gOut
  end try
end writeItems

on makeObjects
  set the title of this stack to "Window title"
  set the externals of this stack to "one.so" & return & "two.so"
  set the menubar of this stack to "Menus"
  create button "Tip"
  set the toolTip of button "Tip" to "A tip to show"
  set the textFont of button "Tip" to "Courier"
  set the textStyle of button "Tip" to "bold,italic"
end makeObjects

on readObjects
  global gOut
  put "started" into gOut
  set the itemDelimiter to ";"
  try
    put the properties of button "Tip" into tProps
    put the fileName of this stack & "|" & the menubar of this stack & "|" & \
      the externals of this stack & "|" & the textFont of button "Tip" & "|" & \
      the textStyle of button "Tip" & "|" & the script of button "Tip" & "|" & \
      the number of lines of the keys of tProps & "|" & the itemDelimiter & "|" & \
      the title of this stack & "|" & the toolTip of button "Tip" into gOut
  catch tError
    put "error" && item 1 of tError into gOut
  end try
end readObjects

on fillClipboard
  set the clipboardData["text"] to "first line" & return & "second line"
end fillClipboard

on readClipboard
  global gOut
  try
    put the clipboard & ":" & the clipboardData["text"] into gOut
  catch tError
    put "error" && item 1 of tError into gOut
  end try
end readClipboard
)";

    std::string folder;
};

TEST_F(MemoryFailureWalk, StackLoad)
{
    std::string path = folder + "/every.stack";
    kxtest::WriteFileBytes(path, kxtest::EveryControlFile(5500));
    SetGlobal("gPath", path);
    uint32_t steps = Walk("loadStack");
    EXPECT_GT(steps, 0u);
    std::printf("stack load: %u allocations walked\n", steps);
}

// One walk of a table: the handler run first (none: nothing), the handler
// walked, whether each failure must end in an error the script caught,
// and how many allocations the walk must at least have failed.
struct WalkCase {
    const char *name;
    const char *setUp;
    const char *walked;
    bool caught;
    uint32_t atLeast;
};

class MemoryFailureWalks : public MemoryFailureWalk, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(MemoryFailureWalks, EveryFailureIsClean)
{
    const WalkCase &c = GetParam();
    SetGlobal("gPath", folder + "/items.bin");
    if (c.setUp != nullptr)
        Call(c.setUp);
    uint32_t steps = Walk(c.walked, c.caught);
    EXPECT_GE(steps, c.atLeast);
    std::printf("%s: %u allocations walked\n", c.name, steps);
}

INSTANTIATE_TEST_SUITE_P(Operations, MemoryFailureWalks,
                         ::testing::Values(WalkCase{"CardDraw", "makeCard", "drawCard", false, 1},
                                           WalkCase{"ArrayFill", nullptr, "fillArray", true, 41},
                                           WalkCase{"SettingsRead", "setSettings", "readSettings", true, 1},
                                           WalkCase{"TypedWrite", "openForItems", "writeItems", true, 5},
                                           WalkCase{"ObjectPropertiesRead", "makeObjects", "readObjects", true, 11},
                                           WalkCase{"ClipboardRead", "fillClipboard", "readClipboard", false, 1}),
                         [](const ::testing::TestParamInfo<WalkCase> &info) { return std::string(info.param.name); });

}  // namespace
