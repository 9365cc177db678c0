// An object whose script holds the handler a unit test sends its message
// to, under a root object of its own: the test asks, the handler answers
// through the global gLog (see script_runtime.h).
#ifndef KX_TESTS_SUPPORT_SCRIPT_PROBE_H
#define KX_TESTS_SUPPORT_SCRIPT_PROBE_H

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_object.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "tests/support/script_runtime.h"
#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kxtest {

class ScriptProbe {
public:
    // Makes the objects and compiles the script, whose handler answers
    // message; call with ASSERT_NO_FATAL_FAILURE after ScriptRuntimeStart.
    void Start(const char *message, const char *script)
    {
        ASSERT_TRUE(KXNameCreate(message, &ask));
        root = new KXObject;
        object = new KXObject;
        object->owner = root;
        ASSERT_TRUE(KXCStringClone(script, &object->script));
        ASSERT_TRUE(object->ParseScript(false, true)) << Str(*KXparseerrors);
    }
    // Frees them again, before ScriptRuntimeStop.
    void Stop()
    {
        delete object;
        delete root;
        object = root = nullptr;
        if (ask != nullptr)
            KXNameRelease(ask);
        ask = nullptr;
    }
    // Sends the message with the texts as its parameters; what log holds
    // afterwards.
    std::string Ask(KXVariable *log, std::initializer_list<const char *> texts)
    {
        std::vector<KXStringRef> refs;
        for (const char *text : texts)
            refs.push_back(Ref(text));
        KXParameter *parameters = KXParametersFromTexts(refs.data(), int(refs.size()));
        EXPECT_EQ(object->SendMessage(ask, parameters, false, false, false), KXstatusdone)
            << (texts.size() > 0 ? *texts.begin() : "");
        KXParameter::DeleteChain(parameters);
        return VariableText(log);
    }

    KXName *ask = nullptr;
    KXObject *root = nullptr;
    KXObject *object = nullptr;
};

}  // namespace kxtest

#endif
