// Scripts far larger or deeper than people write by hand, generated here:
// long parameter lists, long operator chains, deeply nested statements and
// arrays. Each either runs to its result or fails with a script error;
// none may overflow a count or the machine stack.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_object.h"
#include "script/scr_control.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_repeat.h"
#include "script/scr_try.h"
#include "script/scr_variable.h"

#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Limits : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        root = new KXObject;
        root->SetName("root");
        root->owner = nullptr;
    }
    void TearDown() override
    {
        delete object;
        delete root;
        KXexitall = 0;
        kxtest::ScriptRuntimeStop();
    }

    static std::vector<int> Codes(KXErrorList *list) { return kxtest::ErrorCodes(list); }

    // Gives an object the script and sends it "test": the status; the
    // parse and execution error codes are kept in parseCodes and runCodes.
    int Send(const std::string &script)
    {
        delete object;
        object = new KXObject;
        object->SetName("limits");
        object->owner = root;
        EXPECT_TRUE(KXCStringClone(script.c_str(), &object->script));
        KXparseerrors->Clear();
        KXexecutionerrors->Clear();
        log->value.Clear();
        KXName *test;
        EXPECT_TRUE(KXNameCreate("test", &test));
        int status = object->SendMessage(test, nullptr, true, true, false);
        KXNameRelease(test);
        parseCodes = Codes(KXparseerrors);
        runCodes = Codes(KXexecutionerrors);
        return status;
    }

    // Compiles the script alone: its parse error codes, innermost first.
    std::vector<int> ParseCodes(const std::string &script)
    {
        KXparseerrors->Clear();
        KXHandlerList list;
        EXPECT_FALSE(list.Parse(nullptr, script.c_str()));
        return Codes(KXparseerrors);
    }

    // What the handler "test" of the script wrote into gLog; a failure of
    // the handler is a test failure.
    std::string Logged(const std::string &script)
    {
        int status = Send(script);
        EXPECT_EQ(status, KXstatusdone) << ::testing::PrintToString(parseCodes) << " "
                                        << ::testing::PrintToString(runCodes);
        return kxtest::VariableText(log);
    }

    KXVariable *log = nullptr;
    KXObject *root = nullptr;
    KXObject *object = nullptr;
    std::vector<int> parseCodes;
    std::vector<int> runCodes;
};

// "1,2,...,n".
std::string Numbers(uint32_t n)
{
    std::string list;
    for (uint32_t i = 1; i <= n; i++)
        list += (i > 1 ? "," : "") + std::to_string(i);
    return list;
}

// ---- parameter lists ----------------------------------------------------------------

TEST_F(Limits, CallsBindEveryParameterPastSixteenBits)
{
    for (uint32_t n : {3u, 65535u, 65536u, 65537u, 70000u}) {
        std::string script = "global gLog\n"
                             "function firstAndSecond a, b\n  return a & b\nend firstAndSecond\n"
                             "on both a, b\n  put a & b after gLog\nend both\n"
                             "on test\n  put firstAndSecond(" + Numbers(n) + ") into gLog\n"
                             "  both " + Numbers(n) + "\nend test\n";
        EXPECT_EQ(Logged(script), "1212") << n;
    }
}

// ---- operator chains ----------------------------------------------------------------

// count copies of term joined by op.
std::string Chain(const std::string &term, const std::string &op, uint32_t count)
{
    std::string chain = term;
    for (uint32_t i = 1; i < count; i++)
        chain += op + term;
    return chain;
}

// A handler "test" that puts the expression after gLog.
std::string Logging(const std::string &expression)
{
    return "global gLog\non test\n  put " + expression + " after gLog\nend test\n";
}

TEST_F(Limits, LongLeftGroupedChainsRunWithoutRecursion)
{
    const uint32_t n = 70000;
    EXPECT_EQ(Logged(Logging(Chain("1", "+", n))), std::to_string(n));
    EXPECT_EQ(Logged(Logging(Chain("2", "*", 10) + "-" + Chain("1", "-", n))), std::to_string(1024 - int64_t(n)));
    EXPECT_EQ(Logged(Logging(Chain("\"a\"", "&", n))), std::string(n, 'a'));
    EXPECT_EQ(Logged(Logging(Chain("\"a\"", "&&", n))), Chain("a", " ", n));
    EXPECT_EQ(Logged(Logging("(" + Chain("1", ",", n) + ")")), Chain("1", ",", n));
    EXPECT_EQ(Logged(Logging(Chain("true", " and ", n))), "true");
    EXPECT_EQ(Logged(Logging(Chain("false", " or ", n))), "false");
    EXPECT_EQ(Logged(Logging(Chain("true", " = ", n))), "true");
    EXPECT_EQ(Logged(Logging(Chain("1", " bitor ", n))), "1");
    EXPECT_EQ(Logged(Logging(Chain("1", "^", n))), "1");
    EXPECT_EQ(Logged(Logging(Chain("1", "^-", n))), "1");
    EXPECT_EQ(Logged(Logging(Chain("true", " is ", n))), "true");
    // The operators that evaluate their right operand first.
    EXPECT_EQ(Logged(Logging(Chain("\"true\"", " contains ", n))), "true");
    EXPECT_EQ(Logged(Logging(Chain("\"true\"", " begins with ", n))), "true");
    EXPECT_EQ(Logged(Logging(Chain("\"true\"", " ends with ", n))), "true");
}

TEST_F(Limits, AFailureInsideAChainReportsEveryOperatorAroundIt)
{
    // "1+...+x+...+1": the failing operand's operator, then each one that
    // holds it as its left operand, then the statement's and the handler's.
    EXPECT_EQ(Send(Logging(Chain("1", "+", 5) + "+\"x\"+" + Chain("1", "+", 3))), KXstatuserror);
    EXPECT_EQ(runCodes, (std::vector<int>{395, 394, 394, 394, 465, 241, 353}));
    EXPECT_EQ(Send(Logging("\"a\" contains (1 div 0) contains \"b\"")), KXstatuserror);
    EXPECT_EQ(runCodes, (std::vector<int>{159, 121, 120, 465, 241, 353}));
}

TEST_F(Limits, OperatorsNestedInTheirRightOperandsStopAtTheLimit)
{
    const struct {
        std::string deepest;
        std::string result;
        std::string tooDeep;
    } cases[] = {
        {Chain("not", " ", KXmaximumoperatornesting) + " true", "true",
         Chain("not", " ", 100000) + " true"},
        {Chain("bitnot", " ", KXmaximumoperatornesting) + " 1", "1", Chain("bitnot", " ", 100000) + " 1"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Logged(Logging(c.deepest)), c.result) << c.deepest.substr(0, 20);
        std::vector<int> codes = ParseCodes(Logging(c.tooDeep));
        ASSERT_FALSE(codes.empty()) << c.tooDeep.substr(0, 20);
        EXPECT_EQ(codes.front(), KXerrorparenthesisdepth) << c.tooDeep.substr(0, 20);
    }
}

// ---- nested statements ----------------------------------------------------------------

// A handler "test" with depth compound statements of one form nested in
// one another around a statement that logs "in".
std::string Nested(const char *open, const char *close, uint32_t depth)
{
    std::string script = "global gLog\non test\n";
    for (uint32_t i = 0; i < depth; i++)
        script += open;
    script += "put \"in\" after gLog\n";
    for (uint32_t i = 0; i < depth; i++)
        script += close;
    return script + "end test\n";
}

TEST_F(Limits, CompoundStatementsNestUpToTheLimit)
{
    const struct {
        const char *open;
        const char *close;
        int code;  // the parse error of the statement list one too deep
    } forms[] = {
        {"repeat 1\n", "end repeat\n", KXerrorrepeatstatement},
        {"if true then\n", "end if\n", KXerrorifstatement},
        {"try\n", "end try\n", KXerrortrystatement},
        {"switch\ncase true\n", "end switch\n", KXerrorswitchstatement},
    };
    for (const auto &form : forms) {
        EXPECT_EQ(Logged(Nested(form.open, form.close, KXmaximumblocknesting)), "in") << form.open;
        for (uint32_t depth : {uint32_t(KXmaximumblocknesting) + 1, 100000u}) {
            std::vector<int> codes = ParseCodes(Nested(form.open, form.close, depth));
            ASSERT_FALSE(codes.empty()) << form.open << depth;
            EXPECT_EQ(codes.front(), form.code) << form.open << depth;
        }
    }
}

TEST_F(Limits, LongElseIfChainsRunUpToTheLimit)
{
    auto chain = [](uint32_t length) {
        std::string script = "global gLog\non test\nif false then\nput 0 after gLog\n";
        for (uint32_t i = 1; i < length; i++)
            script += "else if " + std::string(i + 1 == length ? "true" : "false") + " then\nput " +
                      std::to_string(i) + " after gLog\n";
        return script + "end if\nend test\n";
    };
    EXPECT_EQ(Logged(chain(1000)), "999");
    std::vector<int> codes = ParseCodes(chain(100000));
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), KXerrorifstatement);
}

// ---- nested arrays --------------------------------------------------------------------

// A handler "test" that makes K the sequence 1..length, runs body inside a
// try (a caught error logs "caught"), then runs after.
std::string WithSequence(uint32_t length, const std::string &body, const std::string &after)
{
    return "global gLog\non test\n  repeat with i = 1 to " + std::to_string(length) +
           "\n    put i into K[i]\n  end repeat\n  try\n" + body +
           "  catch theError\n    put \"caught\" after gLog\n  end try\n" + after + "end test\n";
}

TEST_F(Limits, ASequenceIndexBuildsAtMostTheNestingLimit)
{
    std::string fill = "    put 1 into A[K]\n    put A[K] after gLog\n";
    std::string check = "  put A is an array after gLog\n";
    EXPECT_EQ(Logged(WithSequence(KXarraymaximumdepth, fill, check)), "1true");
    // Deeper: the put fails before creating anything, and the script can
    // catch it.
    for (uint32_t length : {KXarraymaximumdepth + 1, 50000u})
        EXPECT_EQ(Logged(WithSequence(length, fill, check)), "caughtfalse") << length;
}

TEST_F(Limits, StoringArraysIntoElementsStopsAtTheNestingLimit)
{
    std::string script = "global gLog\non test\n  put \"leaf\" into A\n  try\n"
                         "    repeat with i = 1 to 1000\n      put A into B[1]\n      put B into A\n"
                         "    end repeat\n  catch theError\n    put i after gLog\n  end try\n"
                         "  put A into C\n  put (C = A) after gLog\nend test\n";
    // Round i makes B i arrays deep.
    EXPECT_EQ(Logged(script), std::to_string(KXarraymaximumdepth + 1) + "true");
}

}  // namespace
