/*
 * Runs script text in a named language through the environment the display creates, and checks the
 * answer left in the shared result. The tests install their own KXdisplay after the runtime has
 * started, and TearDown deletes it before the runtime stops.
 */
#include "services/svc_scripthost.h"

#include "foundation/fnd_memory.h"
#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An engine that answers what the test sets and records what it ran.
struct RecordingEnvironment : KXScriptEnvironment {
    void Retain() override { references++; }
    void Release() override { references--; }
    bool DefineFunction(const char *, char *(*)(const char **, unsigned)) override { return false; }
    char *Run(const char *script) override
    {
        ran = script;
        // Stays null when no answer is set, which is how a script that fails is played. Otherwise
        // the caller gets its own clone and the test keeps its text.
        char *copy = nullptr;
        if (answer != nullptr && !KXCStringClone(answer, &copy))
            return nullptr;
        return copy;
    }
    char *Call(const char *, const char **, unsigned) override { return nullptr; }
    // The one reference handed out by CreateScriptEnvironment. Release only counts and deletes
    // nothing, because the environment is a member of the display.
    int references = 1;
    const char *answer = nullptr;
    std::string ran;
};

// A display that offers one language.
class OneLanguageDisplay : public KXDisplay {
public:
    KXScriptEnvironment *CreateScriptEnvironment(const char *language) override
    {
        return std::string(language) == "TestScript" ? &environment : nullptr;
    }
    RecordingEnvironment environment;
};

class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXVariable *log;
        // A fatal failure inside the helper only leaves the helper; the macro makes SetUp notice
        // it.
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
    }
    void TearDown() override
    {
        // Deleting null is harmless, so a test may leave the display unset. One that sets it must
        // use new.
        delete KXdisplay;
        KXdisplay = nullptr;
        kxtest::ScriptRuntimeStop();
    }
    static void Run(const std::string &script, const char *language)
    {
        KXWorkValue value;
        value.CopyText(script.data(), uint32_t(script.size()));
        KXScriptRunInLanguage(value, language);
    }
};

TEST_F(ScriptHostTest, ThePlainDisplayOffersJavaScriptAlone)
{
    KXdisplay = new KXDisplay;
    for (const char *language : {"VBScript", "JScript", ""}) {
        // A different text before each run proves that the error is written anew every time.
        KXServicesResultSet("before");
        Run("result = 1", language);
        EXPECT_EQ(KXServicesResultGet(), "alternate language not found");
    }
    Run("result = 1 + 1", "javascript");
    // The language is found without regard to case: "javascript" here, "JavaScript" in the list.
    EXPECT_EQ(KXServicesResultGet(), "2");
    KXWorkValue list;
    list.CopyText("stale", 5);
    KXScriptLanguagesList(list);
    EXPECT_EQ(KXServicesValueText(list), "JavaScript");
}

TEST_F(ScriptHostTest, WithoutADisplayNoLanguageIsFound)
{
    Run("x", "TestScript");
    EXPECT_EQ(KXServicesResultGet(), "alternate language not found");
}

TEST_F(ScriptHostTest, AnEnvironmentRunsTheTextAsUtf8AndItsAnswerBecomesTheResult)
{
    OneLanguageDisplay *display = new OneLanguageDisplay;
    KXdisplay = display;
    display->environment.answer = "caf\xc3\xa9";
    // The byte e9 is U+00E9 in the engine's text and becomes c3 a9 in UTF-8 for the environment.
    // The answer takes the opposite way, from c3 a9 back to e9.
    Run("x = \"\xe9\"", "TestScript");
    EXPECT_EQ(display->environment.ran, "x = \"\xc3\xa9\"");
    EXPECT_EQ(KXServicesResultGet(), "caf\xe9");
    // The count went from 1 to 0: the run gave back the reference it was handed.
    EXPECT_EQ(display->environment.references, 0);
    display->environment.answer = nullptr;
    Run("fails", "TestScript");
    EXPECT_EQ(KXServicesResultGet(), "execution error");
}

}  // namespace
