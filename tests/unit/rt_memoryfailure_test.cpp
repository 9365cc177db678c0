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
    // errors. Answers "error" for an error, else gOut; *reached tells
    // whether the failure happened.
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
            return "error";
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
    // Whether the leak checker finds blocks nothing points at any more.
    static bool Leaks()
    {
#if defined(KX_SANITIZE)
        return __lsan_do_recoverable_leak_check() != 0;
#else
        return false;
#endif
    }
    // Walks the operation through its allocations; answers the number of
    // runs with a failure. A run that answers neither an error nor the
    // answer of the run without a failure fails the test; one that leaks
    // ends the walk (the leak checker would find the block again).
    uint32_t Walk(const char *message)
    {
        bool reached = false;
        // The first run fills the engine's caches; the second is the answer
        // every later run must give when it does not fail.
        Run(message, 0, &reached);
        DropOtherStacks();
        const std::string reference = Run(message, 0, &reached);
        DropOtherStacks();
        EXPECT_NE(reference, "error");
        EXPECT_NE(reference.substr(0, 5), "error");
        EXPECT_FALSE(Leaks()) << message << " leaks without a failure";
        for (uint32_t n = 1; n < 100000; n++) {
            std::string answer = Run(message, n, &reached);
            DropOtherStacks();
            if (!reached) {
                EXPECT_EQ(answer, reference) << message << ": the run that needed no more than " << n;
                return n - 1;
            }
            bool clean = answer == "error" || answer.substr(0, 6) == "error " || answer == reference;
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

TEST_F(MemoryFailureWalk, CardDraw)
{
    Call("makeCard");
    uint32_t steps = Walk("drawCard");
    EXPECT_GT(steps, 0u);
    std::printf("card draw: %u allocations walked\n", steps);
}

TEST_F(MemoryFailureWalk, ClipboardRead)
{
    Call("fillClipboard");
    uint32_t steps = Walk("readClipboard");
    EXPECT_GT(steps, 0u);
    std::printf("clipboard read: %u allocations walked\n", steps);
}

}  // namespace
