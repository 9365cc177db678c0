// A fixture that runs lines of script as the handler "run" of a stack with
// one card (tests add more), the default stack meanwhile: for commands
// that act on the cards and controls of a stack built in C++.
#ifndef KX_TESTS_SUPPORT_STACK_HANDLERS_H
#define KX_TESTS_SUPPORT_STACK_HANDLERS_H

#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kxtest {

class StackHandlersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ScriptRuntimeStart(&log));
        stack = new KXStack;
        stack->owner = home = new KXObject;
        AddCard(1);
        stack->currentCard = cards[0];
        KXdefaultstack = stack;
    }
    void TearDown() override
    {
        delete stack;
        delete home;
        for (KXName *name : names)
            KXNameRelease(name);
        KXdefaultstack = nullptr;
        ScriptRuntimeStop();
    }
    KXCard *AddCard(uint32_t id)
    {
        KXCard *card = new KXCard;
        card->id = id;
        card->owner = stack;
        card->AppendTo(&stack->cards);
        cards.push_back(card);
        return card;
    }
    // Runs the lines as the handler "run" of the stack, sent quietly so the
    // execution errors stay to be read: its status.
    int Run(const std::string &lines)
    {
        std::string text = "on run\n  global gLog\n" + lines + "end run\n";
        KXCStringFree(stack->script);
        stack->script = nullptr;
        EXPECT_TRUE(KXCStringClone(text.c_str(), &stack->script));
        stack->flags |= KXobjectflagscript;
        EXPECT_TRUE(stack->ParseScript(false, true));
        KXName *name;
        EXPECT_TRUE(KXNameCreate("run", &name));
        names.push_back(name);
        KXexecutionerrors->Clear();
        return stack->SendMessage(name, nullptr, true, true, false);
    }
    std::vector<int> Errors() { return ErrorCodes(KXexecutionerrors); }
    bool HasError(int code)
    {
        std::vector<int> errors = Errors();
        return std::find(errors.begin(), errors.end(), code) != errors.end();
    }

    KXVariable *log = nullptr;   // the global gLog
    KXObject *home = nullptr;
    KXStack *stack = nullptr;
    std::vector<KXCard *> cards;
    std::vector<KXName *> names;
};

}  // namespace kxtest

#endif
