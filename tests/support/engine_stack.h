// A whole engine without a user interface and one open stack whose script
// the test gives: handlers for the test to call by name (set-up written in
// the script language) and handlers that log messages into the global gLog.
// The stack is the default stack and the home object's main stack, so the
// engine's pointer routes reach it as they reach any stack.
#ifndef KX_TESTS_SUPPORT_ENGINE_STACK_H
#define KX_TESTS_SUPPORT_ENGINE_STACK_H

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_startup.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <gtest/gtest.h>

#include <string>

namespace kxtest {

class EngineStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char program[] = "enginetest";
        char noui[] = "-u";
        char *arguments[] = {program, noui, nullptr};
        char *environment[] = {nullptr};
        ASSERT_TRUE(KXRuntimeInitialize(2, arguments, environment));
        // Shutting a runtime down locks messages; this one starts afresh.
        KXlockmessages = 0;
        stack = new KXStack;
        stack->owner = KXdispatcher;
        KXdispatcher->AddMainStack(stack);
        KXdefaultstack = KXstaticdefaultstack = stack;
        stack->SetName("enginetest");
    }
    void TearDown() override { KXRuntimeClose(); }

    // Makes the text the stack's script; a failure to compile fails the test.
    void GiveScript(const std::string &script)
    {
        KXCStringFree(stack->script);
        stack->script = nullptr;
        ASSERT_TRUE(KXCStringClone(script.c_str(), &stack->script));
        ASSERT_TRUE(stack->ParseScript(false, true)) << Text(KXparseerrors);
    }
    // Sends the message to the stack; the handler must run without errors.
    void Call(const char *message)
    {
        KXName *name = nullptr;
        ASSERT_TRUE(KXNameCreate(message, &name));
        KXexecutionerrors->Clear();
        int status = stack->SendMessage(name, nullptr, true, true, false);
        KXNameRelease(name);
        ASSERT_NE(status, KXstatuserror) << Text(KXexecutionerrors);
        ASSERT_NE(status, KXstatusnothandled) << message;
    }
    // A global's value as text.
    static std::string Global(const char *name)
    {
        KXVariable *variable = nullptr;
        if (!KXVariableEnsureGlobalByText(name, &variable))
            return "<none>";
        KXWorkValue w;
        variable->value.Fetch(w, true);
        KXStringRef text = w.GetText();
        return std::string(text.data, text.length);
    }
    static void SetGlobal(const char *name, const std::string &value)
    {
        KXVariable *variable = nullptr;
        ASSERT_TRUE(KXVariableEnsureGlobalByText(name, &variable));
        KXWorkValue w;
        w.CopyText(value.data(), uint32_t(value.size()));
        variable->value.Store(w);
    }
    static std::string Text(KXErrorList *list)
    {
        KXStringRef text = list != nullptr ? list->GetText() : KXStringRef("", 0);
        return std::string(text.data, text.length);
    }
    // A point of the stack given to the routes of its window.
    void PointerTo(int16_t x, int16_t y)
    {
        uint32_t point = stack->StackToWindowPoint(KXPointPack(x, y));
        KXdispatcher->WindowMouseMove(stack, KXPointPackedX(point), KXPointPackedY(point));
    }

    KXStack *stack = nullptr;
};

}  // namespace kxtest

#endif
