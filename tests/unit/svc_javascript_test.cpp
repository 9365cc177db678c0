#include "services/svc_javascript.h"

#include "foundation/fnd_memory.h"
#include "services/svc_scripthost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace {

// What the host functions below were called with.
std::vector<std::vector<std::string>> s_calls;

// Records its arguments and answers them joined by "|".
char *RecordArguments(const char **arguments, unsigned count)
{
    std::vector<std::string> call(arguments, arguments + count);
    s_calls.push_back(call);
    std::string joined;
    for (unsigned i = 0; i < count; i++)
        joined += (i > 0 ? "|" : "") + call[i];
    char *copy = nullptr;
    return KXCStringClone(joined.c_str(), &copy) ? copy : nullptr;
}

// Answers nothing.
char *AnswerNothing(const char **, unsigned)
{
    return nullptr;
}

// Takes an environment's answer as a string ("<null>" for none).
std::string Take(char *answer)
{
    std::string text = answer != nullptr ? answer : "<null>";
    KXCStringFree(answer);
    return text;
}

class JavaScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_calls.clear();
        environment = KXJavaScriptEnvironmentCreate("javascript");
        ASSERT_NE(environment, nullptr);
    }
    void TearDown() override
    {
        KXJavaScriptTimeLimitSet(10);
        if (environment != nullptr)
            environment->Release();
    }
    KXScriptEnvironment *environment = nullptr;
};

TEST(JavaScriptLanguage, OnlyJavaScriptInAnyCaseMakesAnEnvironment)
{
    for (const char *name : {"JavaScript", "JAVASCRIPT", "javascript"}) {
        KXScriptEnvironment *made = KXJavaScriptEnvironmentCreate(name);
        EXPECT_NE(made, nullptr) << name;
        if (made != nullptr)
            made->Release();
    }
    for (const char *name : {"", "java", "javascript ", "VBScript"})
        EXPECT_EQ(KXJavaScriptEnvironmentCreate(name), nullptr) << name;
    EXPECT_EQ(KXJavaScriptEnvironmentCreate(nullptr), nullptr);
}

TEST_F(JavaScript, HostFunctionsGetTheirArgumentsAsTextInTheScriptsOrder)
{
    ASSERT_TRUE(environment->DefineFunction("record", RecordArguments));
    ASSERT_TRUE(environment->DefineFunction("nothing", AnswerNothing));
    EXPECT_EQ(Take(environment->Run("result = record('a', 2, true, false, undefined, 1.5, [1, 2])")),
              "a|2|True|False||1.5|1,2");
    ASSERT_EQ(s_calls.size(), 1u);
    EXPECT_EQ(s_calls[0].size(), 7u);
    EXPECT_EQ(Take(environment->Run("result = typeof nothing(1)")), "undefined");
    EXPECT_EQ(Take(environment->Run("result = typeof record()")), "string");
    EXPECT_TRUE(s_calls.back().empty());
    // An argument without text fails the call before the handler runs.
    size_t calls = s_calls.size();
    EXPECT_EQ(Take(environment->Run("result = record('a', null)")), "<null>");
    EXPECT_EQ(s_calls.size(), calls);
    EXPECT_EQ(Take(environment->Run("try { record(null); result = 'no'; } catch (e) { result = e.name; }")),
              "TypeError");
}

TEST_F(JavaScript, NamesAreExactInBothDirections)
{
    ASSERT_TRUE(environment->DefineFunction("Record", RecordArguments));
    EXPECT_EQ(Take(environment->Run("result = typeof record + ' ' + typeof Record")), "undefined function");
    // The environment keeps its globals, "result" among them, between runs.
    EXPECT_EQ(Take(environment->Run("function Answer(a, b) { return b + a; }")), "undefined function");
    const char *arguments[] = {"x", "y"};
    EXPECT_EQ(Take(environment->Call("Answer", arguments, 2)), "yx");
    EXPECT_EQ(Take(environment->Call("answer", arguments, 2)), "<null>");
    EXPECT_EQ(Take(environment->Call("Record", arguments, 2)), "x|y");
}

TEST_F(JavaScript, CallAnswersTextOrNothing)
{
    ASSERT_EQ(Take(environment->Run("var n = 0;"
                                    "function count() { return ++n; }"
                                    "function none() { return null; }"
                                    "function empty() {}"
                                    "function fails() { throw new Error('x'); }"
                                    "var notFunction = 3;")),
              "");
    EXPECT_EQ(Take(environment->Call("count", nullptr, 0)), "1");
    EXPECT_EQ(Take(environment->Call("count", nullptr, 0)), "2");
    EXPECT_EQ(Take(environment->Call("none", nullptr, 0)), "<null>");
    EXPECT_EQ(Take(environment->Call("empty", nullptr, 0)), "");
    EXPECT_EQ(Take(environment->Call("fails", nullptr, 0)), "<null>");
    EXPECT_EQ(Take(environment->Call("notFunction", nullptr, 0)), "<null>");
    // The environment stays usable after each failure.
    EXPECT_EQ(Take(environment->Call("count", nullptr, 0)), "3");
}

TEST_F(JavaScript, ARunawayScriptStopsAtTheTimeLimitAndTheEnvironmentGoesOn)
{
    KXJavaScriptTimeLimitSet(0.2);
    ASSERT_EQ(Take(environment->Run("function spin() { for (;;) {} }")), "");
    for (int round = 0; round < 2; round++) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Take(round == 0 ? environment->Run("var i = 0; while (true) i++;")
                                  : environment->Call("spin", nullptr, 0)),
                  "<null>");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, 0.2);
        EXPECT_LT(seconds, 3.0);
    }
    // A catch in the script cannot hold the stop back.
    EXPECT_EQ(Take(environment->Run("try { for (;;) {} } catch (e) {} result = 'caught'")), "<null>");
    EXPECT_EQ(Take(environment->Run("result = 'after'")), "after");
}

// The processor time the calling thread has used, in seconds.
double ThreadProcessorSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Work that runs long inside one step of the script (a regular expression
// that backtracks, garbage collections of a heap at its limit) is stopped
// within a second of the time limit too, also when the script catches the
// errors.
TEST_F(JavaScript, TheTimeLimitHoldsInsideRegularExpressionsAndCollections)
{
    const double limit = 1.0;
    KXJavaScriptTimeLimitSet(limit);
    const struct {
        const char *what;
        const char *script;
    } cases[] = {
        {"a backtracking regular expression", "result = /^(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab')"},
        {"backtracking, its errors caught",
         "for (;;) { try { /^(a|aa)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab'); } catch (e) {} }"},
        {"a heap filled to its limit, its errors caught",
         "(function () { var kept = []; for (;;) { try { kept.push(new Array(20000).join('x') + kept.length); } "
         "catch (e) {} } })()"},
        {"many small objects at the heap's limit, their errors caught",
         "(function () { var kept = []; for (;;) { try { kept.push({n: kept.length, s: 'v' + kept.length}); } "
         "catch (e) {} } })()"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto start = std::chrono::steady_clock::now();
        double processor_start = ThreadProcessorSeconds();
        EXPECT_EQ(Take(environment->Run(c.script)), "<null>");
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double processor_seconds = ThreadProcessorSeconds() - processor_start;
        EXPECT_GE(seconds, limit);
        // The stop comes within a second of the limit in the processor time
        // the script had: on a loaded machine the wall clock runs on while
        // the thread waits for a processor, which says nothing of the stop.
        EXPECT_LT(processor_seconds, limit + 1.0);
        // The environment goes on, its heap collected again.
        EXPECT_EQ(Take(environment->Run("result = 'after'")), "after");
    }
}

TEST_F(JavaScript, TheHeapIsHeldToItsLimit)
{
    EXPECT_EQ(Take(environment->Run("var s = 'x'; for (;;) s = s + s;")), "<null>");
    EXPECT_EQ(Take(environment->Run("s = null; result = 'room again'")), "room again");
    EXPECT_EQ(Take(environment->Run("var kept = []; for (var i = 0; i < 1000; i++) kept.push('' + i); "
                                    "result = kept.length")),
              "1000");
}

}  // namespace
