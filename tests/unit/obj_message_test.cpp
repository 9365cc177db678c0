// Delivering queued messages to an object's handlers.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hands queued messages to an object through HandleTimer and watches the message box for what the
// handlers put there. The fixture turns the global msg into the message box and installs a hook
// that collects each text in this vector. The hook is a lambda without captures, so the vector
// lives at file level, and SetUp empties it for each test.
std::vector<std::string> s_shown;

class QueuedMessage : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXNamesInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXResultVariablesCreate());
        ASSERT_TRUE(KXVariableEnsureGlobalByText("msg", &message));
        message->SetMessageBox();
        s_shown.clear();
        KXvariableservices.messageBoxPut = [](KXWorkValue &w) {
            KXStringRef t = w.GetText();
            s_shown.emplace_back(t.data, t.length);
        };
        owner = new KXObject;
        object = new KXObject;
        object->owner = owner;
        ASSERT_TRUE(KXCStringClone("on greet p\n  put p into msg\nend greet\n", &object->script));
    }
    void TearDown() override
    {
        // The link is cut before either object is deleted, and the runtime tables are then torn
        // down in the reverse of their order in SetUp.
        object->owner = nullptr;
        delete object;
        delete owner;
        KXvariableservices.messageBoxPut = nullptr;
        KXVariableDeleteAllGlobals();
        KXResultVariablesDestroy();
        KXErrorListsDestroy();
        KXNamesFinalize();
        KXNameTableFinalize();
    }

    // Delivers a queued message with one text parameter.
    void Deliver(const char *name, const char *text)
    {
        // This local name hides the fixture's message variable inside Deliver.
        KXName *message;
        ASSERT_TRUE(KXNameCreate(name, &message));
        KXParameter parameter;
        ASSERT_TRUE(parameter.SetText(KXStringRef(text, uint32_t(strlen(text)))));
        object->HandleTimer(message, &parameter);
        KXNameRelease(message);
    }

    KXVariable *message = nullptr;
    KXObject *owner = nullptr;
    KXObject *object = nullptr;
};

TEST_F(QueuedMessage, AnsweredMessageRunsItsHandler)
{
    Deliver("greet", "hello");
    ASSERT_EQ(s_shown.size(), 1u);
    EXPECT_EQ(s_shown[0], "hello");
}

TEST_F(QueuedMessage, UnansweredMessageIsNeverRunAsScriptText)
{
    // Run as a statement built from its name and parameters, this would
    // put the text into the message box.
    Deliver("put", "\"injected\" into msg");
    Deliver("put", "\"injected\"");
    EXPECT_TRUE(s_shown.empty());
    // The hook and the variable are checked separately, and the empty error list shows that the
    // unanswered message did not count as a failure either.
    EXPECT_TRUE(message->IsEmpty());
    EXPECT_TRUE(KXexecutionerrors->IsEmpty());
}

}  // namespace
