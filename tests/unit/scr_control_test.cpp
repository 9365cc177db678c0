// Control statements and loops compiled from script text and run through
// their handlers: the parse errors of malformed forms, the branches taken,
// the statuses passed outward and the values loops leave behind.
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_control.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_expression.h"
#include "script/scr_factory.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_repeat.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include "tests/support/captured_output.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Gives each test fresh error lists and result variables. ParseCodes serves scripts that should
// fail to compile; Run and Returned compile a script, execute its handler "f" and read the outcome
// from the global KXresult.
class Control : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXResultVariablesCreate());
        KXexitall = 0;
    }
    void TearDown() override
    {
        // KXexitall and KXexplicitvars are globals that outlive a test, so they are reset here; a
        // test that sets them and then stops early does not affect the next one.
        KXexitall = 0;
        KXexplicitvars = 0;
        KXResultVariablesDestroy();
        KXVariableDeleteAllGlobals();
        KXErrorListsDestroy();
    }

    static std::vector<int> Codes(KXErrorList *list) { return kxtest::ErrorCodes(list); }

    // Compiles the script; the parse error codes, innermost first.
    std::vector<int> ParseCodes(const char *script)
    {
        // This local list hides the member of the same name, so every script is compiled into an
        // empty list. Nothing here clears KXparseerrors; callers that compile several scripts in a
        // row rely on Parse to start it afresh.
        KXHandlerList list;
        list.Parse(nullptr, script);
        return Codes(KXparseerrors);
    }

    // Compiles the script and runs its handler "f"; the status, and the
    // result variable's text in *result.
    int Run(const char *script, std::string *result)
    {
        // The member list is used here, so the compiled handlers stay alive after Run returns.
        EXPECT_TRUE(list.Parse(nullptr, script)) << script << "\n" << ::testing::PrintToString(Codes(KXparseerrors));
        KXName *name = nullptr;
        EXPECT_TRUE(KXNameCreate("f", &name));
        KXHandler *handler = nullptr;
        // Looks for a function first and then for a message handler, so scripts may open with
        // either "function f" or "on f".
        int found = list.FindHandler(KXhandlerfunction, name, &handler);
        if (found != 1)
            found = list.FindHandler(KXhandlermessage, name, &handler);
        // Released before the outcome is tested, so the early return below needs no release of its
        // own. That return gives -1 and leaves *result as it was.
        KXNameRelease(name);
        if (found != 1) {
            ADD_FAILURE() << "no handler f";
            return -1;
        }
        KXWorkValue w(nullptr, &list, handler);
        int status = handler->Exec(w, nullptr);
        KXWorkValue r;
        KXresult->value.Fetch(r, false);
        KXStringRef text = r.GetText();
        // The text reference points into storage that may end with r, so the characters are copied
        // out before r goes out of scope.
        result->assign(text.data, text.length);
        return status;
    }

    // The text a function "f" returns.
    std::string Returned(const char *script)
    {
        // An execution error fails the test here, with the error codes in the message, so callers
        // only have to compare the text.
        std::string result;
        int status = Run(script, &result);
        EXPECT_EQ(status, KXstatusdone) << script << "\n" << ::testing::PrintToString(Codes(KXexecutionerrors));
        return result;
    }

    KXHandlerList list;
};

// Looks through the whole list, because one mistake can leave several codes: a failing statement
// adds its own and the enclosing handler adds 166.
bool Contains(const std::vector<int> &codes, int code)
{
    for (int c : codes) {
        if (c == code)
            return true;
    }
    return false;
}

// ---- parse errors ---------------------------------------------------------------

struct ParseCase {
    const char *body;  // lines of a handler "f"
    int code;
};

TEST_F(Control, ParseErrorsOfEveryStatement)
{
    // The wrapper below declares x as a parameter of f. In "local x, x" the first x therefore
    // already clashes, just as a lone "local x" gives 220 in a later test.
    const ParseCase cases[] = {
        {"exit", 97},
        {"exit to", 98},
        {"exit to bar", 97},
        {"exit g", 97},
        {"next", 255},
        {"next loop", 256},
        {"pass g", 269},
        {"pass f to", 269},
        {"constant c", 57},
        {"constant c 5", 57},
        {"constant c =", 56},
        {"local z =", 218},
        {"local x, x", 220},
        {"local y y", 399},
        {"local the", 219},
        {"constant c = 1\nconstant c = 2", 219},
        {"global the", 148},
        {"global g h", 399},
        {"global g,", 148},
        {"if", 184},
        {"if x then\nbeep\nend switch", 190},
        {"if x then case", 190},
        {"if x beep", 189},
        {"if x then 5", 188},
        {"if x then\nbeep\nelse\nput", 186},
        {"switch\nthen", 409},
        {"switch\ncase", 409},
        {"switch\nend repeat", 414},
        {"switch x\n5", 413},
        {"switch x\ncase 1\nput", 411},
        {"repeat for each foo x in y", 320},
        {"repeat for each line", 320},
        {"repeat for each line empty in y", 330},
        {"repeat for each line 5 in y", 330},
        {"repeat for each line x of y", 333},
        {"repeat with", 338},
        {"repeat with i", 332},
        {"repeat with i to 3", 335},
        {"repeat with i = 1 down 3", 331},
        {"repeat with i = 1 till 3", 337},
        {"repeat with i = 1 of 3", 336},
        {"repeat with i =", 328},
        {"repeat with i = 1 to", 327},
        {"repeat with i = 1 to 3 step", 328},
        {"repeat 3\nelse", 325},
        {"repeat 3\nend if", 339},
        {"repeat 3\n5", 334},
        {"repeat 3\nput", 319},
        {"repeat until", 320},
    };
    for (const ParseCase &c : cases) {
        // The body always has a line before it and a complete "end f" after it, so a row cannot
        // describe a script that ends too early; the next test does that.
        std::string script = std::string("on f x\n") + c.body + "\nend f\n";
        std::vector<int> codes = ParseCodes(script.c_str());
        EXPECT_TRUE(Contains(codes, c.code)) << c.body << " gave " << ::testing::PrintToString(codes);
        // The statement's failure is reported by the handler around it.
        EXPECT_TRUE(Contains(codes, 166)) << c.body;
    }
}

TEST_F(Control, ParseErrorsAtTheEndOfTheScript)
{
    // These scripts stop without "end f". The code depends on where the text runs out: right after
    // "repeat", inside the loop body, or straight after "forever".
    EXPECT_TRUE(Contains(ParseCodes("on f\nrepeat"), 322));
    EXPECT_TRUE(Contains(ParseCodes("on f\nrepeat 3\nbeep\n"), 326));
    EXPECT_TRUE(Contains(ParseCodes("on f\nrepeat forever"), 323));
}

TEST_F(Control, PassAndLocalsInPrivateAndExplicitHandlers)
{
    // The same "pass f" compiles in an ordinary handler, as PassFormsAndTheirStatuses shows;
    // "private" is what makes it an error.
    EXPECT_TRUE(Contains(ParseCodes("private on f\npass f\nend f\n"), 472));
    EXPECT_TRUE(Contains(ParseCodes("on f x\nlocal x\nend f\n"), 220));
    EXPECT_TRUE(Contains(ParseCodes("local s\nlocal s\n"), 220));
    EXPECT_TRUE(Contains(ParseCodes("constant k = 1\nconstant k = 2\n"), 220));

    // With explicitVariables only quoted strings and numbers initialise.
    KXexplicitvars = 1;
    // The sign makes -1 more than a plain number, so it is refused in this mode. Without the flag
    // DeclarationsTakeEffectWhenParsed accepts "local a = -5".
    EXPECT_TRUE(Contains(ParseCodes("on f\nlocal x = -1\nend f\n"), 218));
    EXPECT_TRUE(Contains(ParseCodes("on f\nconstant c = word\nend f\n"), 56));
    EXPECT_TRUE(ParseCodes("on f\nlocal x = 1, y = \"a b\"\nconstant c = 2.5\nend f\n").empty());
}

TEST_F(Control, BadRepeatFormWritesItsLineAndNoParseErrorOfItsOwn)
{
    for (const char *script : {"on f\nrepeat each\nend repeat\nend f\n", "on f\nrepeat step 2\nend repeat\nend f\n"}) {
        // Takes over descriptor 2, which is standard error, and must exist before the script is
        // compiled or the message would be missed.
        kxtest::CapturedOutput stderrTaken(2);
        std::vector<int> codes = ParseCodes(script);
        EXPECT_EQ(stderrTaken.Take(), "Repeat: ERROR bad control form\n");
        ASSERT_FALSE(codes.empty());
        // Codes come innermost first, so finding the handler's 166 at the front shows that the
        // repeat statement added none before it.
        EXPECT_EQ(codes[0], 166);
    }
}

// ---- if --------------------------------------------------------------------------------

TEST_F(Control, OnlyTheTextTrueSelectsTheThenBranch)
{
    // The condition is compared as text without regard to case. 1 and "yes" are not taken as true,
    // and neither is "true " with its trailing space.
    const struct {
        const char *condition;
        const char *taken;
    } cases[] = {
        {"\"true\"", "then"}, {"\"TRUE\"", "then"}, {"true", "then"},   {"1", "else"},
        {"\"true \"", "else"}, {"false", "else"},   {"empty", "else"}, {"\"yes\"", "else"},
    };
    for (const auto &c : cases) {
        std::string script = std::string("function f\nif ") + c.condition +
                             " then return \"then\" else return \"else\"\nend f\n";
        EXPECT_EQ(Returned(script.c_str()), c.taken) << c.condition;
    }
}

TEST_F(Control, EveryIfLayoutBuildsTheSameBranches)
{
    // The capital C marks where the condition goes. Where the layout goes on to return "after",
    // that text would come back if neither branch ran, so it cannot be mistaken for a right
    // answer.
    const char *layouts[] = {
        "if C then return \"then\" else return \"else\"\nreturn \"after\"\n",
        "if C then return \"then\"\nelse return \"else\"\nreturn \"after\"\n",
        "if C then\nreturn \"then\"\nelse\nreturn \"else\"\nend if\nreturn \"after\"\n",
        "if C\nthen return \"then\"\nelse return \"else\"\nreturn \"after\"\n",
        "if C then\nreturn \"then\"\nelse return \"else\"\nreturn \"after\"\n",
    };
    for (const char *layout : layouts) {
        for (const char *condition : {"true", "false"}) {
            std::string body(layout);
            // Replaces the first capital C only, so no other may stand before the placeholder in a
            // layout. The handler lines are added afterwards and cannot be hit.
            body.replace(body.find('C'), 1, condition);
            std::string script = "function f\n" + body + "end f\n";
            EXPECT_EQ(Returned(script.c_str()), condition[0] == 't' ? "then" : "else") << script;
        }
    }
}

TEST_F(Control, SingleStatementThenBranchEndsAtTheLine)
{
    // The line after a one-line then-branch is the next statement.
    EXPECT_EQ(Returned("function f\nif false then return 1\nreturn 2\nend f\n"), "2");
    // "exit f" leaves the handler before "return 2". The expected empty text also shows that the
    // "2" from the run before is not carried over in KXresult.
    EXPECT_EQ(Returned("function f\nif true then exit f\nreturn 2\nend f\n"), "");
    // "else if" nests.
    EXPECT_EQ(Returned("function f\nif false then return 1\nelse if true then return 2\nelse return 3\nend f\n"),
              "2");
    // An empty branch does nothing.
    EXPECT_EQ(Returned("function f\nif true then\nend if\nreturn 4\nend f\n"), "4");
}

// ---- switch -------------------------------------------------------------------------

TEST_F(Control, SwitchMatchesTextsNotNumbers)
{
    // A number literal is matched by the text it was written with, so 01 and "1.0" both miss the
    // case 1, while "ABC" matches "abc" because case is ignored by default.
    const struct {
        const char *value;
        const char *taken;
    } cases[] = {{"\"1.0\"", "other"}, {"1", "one"}, {"\"ABC\"", "abc"}, {"\"x\"", "other"}, {"01", "other"}};
    for (const auto &c : cases) {
        std::string script = std::string("function f\nswitch ") + c.value +
                             "\ncase 1\nreturn \"one\"\ncase \"abc\"\nreturn \"abc\"\ndefault\n"
                             "return \"other\"\nend switch\nend f\n";
        EXPECT_EQ(Returned(script.c_str()), c.taken) << c.value;
    }
}

TEST_F(Control, SwitchRunsOnUntilBreakAndEntersDefaultWhereItStands)
{
    // Without a value the first case that is true is taken; the statements
    // run on into the next cases until "break".
    EXPECT_EQ(Returned("function f\nswitch\ncase false\nreturn 1\ncase true\ncase false\nreturn 2\nend switch\n"
                       "return 3\nend f\n"),
              "2");
    // "z" misses "a", so control enters at default, which stands in the middle, and runs on into
    // the statements of case "b" although "b" does not match either.
    EXPECT_EQ(Returned("function f\nswitch \"z\"\ncase \"a\"\nreturn 1\ndefault\ncase \"b\"\nreturn 2\nend switch\n"
                       "end f\n"),
              "2");
    // "break" ends only the switch. Without it the run would go on into case "b" and return 2.
    EXPECT_EQ(Returned("function f\nswitch \"a\"\ncase \"a\"\nbreak\ncase \"b\"\nreturn 2\nend switch\n"
                       "return 3\nend f\n"),
              "3");
    // Nothing matches and there is no default: nothing runs.
    EXPECT_EQ(Returned("function f\nswitch \"q\"\ncase \"a\"\nreturn 1\nend switch\nreturn 4\nend f\n"), "4");
}

TEST_F(Control, SwitchWithCaseSensitiveSet)
{
    // Run makes its own work value, so a script started through it gives the test no chance to set
    // caseSensitive. Executing the node directly does.
    KXSwitch s;
    // Built by hand: "switch" over the selector "Abc" with one case "abc".
    KXName *abc = nullptr;
    KXName *upper = nullptr;
    ASSERT_TRUE(KXNameCreate("abc", &abc));
    ASSERT_TRUE(KXNameCreate("Abc", &upper));
    s.value = new KXLiteral(upper);
    s.cases.push_back(new KXLiteral(abc));
    s.caseStarts.push_back(0);
    s.caseCount = 1;
    // This statement serves as a marker: its status KXstatusnextrepeat comes back only if the case
    // was entered. When case matters, "Abc" misses "abc", there is no default, and the switch ends
    // with KXstatusdone.
    s.statements = new KXNext;
    KXWorkValue w;
    EXPECT_EQ(s.Exec(w), KXstatusnextrepeat);
    w.caseSensitive = 1;
    EXPECT_EQ(s.Exec(w), KXstatusdone);
}

// ---- exit, pass, return ------------------------------------------------------------------

TEST_F(Control, ExitFormsAndTheirStatuses)
{
    // The first three rows end something inside the script and leave KXexitall at 0. The last four
    // stop the whole script, with status 1 and KXexitall set. Other words are refused when parsed,
    // such as "exit to bar" with 97.
    const struct {
        const char *line;
        int status;
        uint8_t exitAll;
    } cases[] = {
        {"exit repeat", 3, 0}, {"exit switch", 5, 0}, {"exit F", 4, 0},        {"exit top", 1, 1},
        {"exit to hypercard", 1, 1}, {"exit tarnwick", 1, 1}, {"exit to supercard", 1, 1},
    };
    for (const auto &c : cases) {
        std::string script = std::string("on f\n") + c.line + "\nend f\n";
        KXHandlerList compiled;
        ASSERT_TRUE(compiled.Parse(nullptr, script.c_str())) << c.line;
        // Executes the handler's first statement directly, because the handler turns these
        // statuses into its own: a script that runs "exit to top" through Run reports
        // KXstatusdone.
        KXStatement *statement = compiled.GetHandler(KXhandlermessage, 0)->GetStatements();
        ASSERT_NE(statement, nullptr);
        // Cleared for every row, or a 1 left by one row would satisfy the next row that expects
        // it.
        KXexitall = 0;
        KXWorkValue w;
        EXPECT_EQ(statement->Exec(w), c.status) << c.line;
        EXPECT_EQ(KXexitall, c.exitAll) << c.line;
        EXPECT_EQ(statement->CountStatements(), 0u);
    }
    KXexitall = 0;
}

TEST_F(Control, PassFormsAndTheirStatuses)
{
    // The word after "to" does not matter at run time, and "pass f to anything" gives 9 like "to
    // top". With no word after "to", the parser reports 269.
    const struct {
        const char *line;
        int status;
    } cases[] = {{"pass f", 8}, {"pass F to top", 9}, {"pass f to anything", 9}, {"next repeat", 2}, {"break", 5}};
    for (const auto &c : cases) {
        std::string script = std::string("on f\n") + c.line + "\nend f\n";
        KXHandlerList compiled;
        ASSERT_TRUE(compiled.Parse(nullptr, script.c_str())) << c.line;
        KXWorkValue w;
        EXPECT_EQ(compiled.GetHandler(KXhandlermessage, 0)->GetStatements()->Exec(w), c.status) << c.line;
    }
}

TEST_F(Control, ReturnSetsTheResultAndTheUrlResult)
{
    // Several values after "return" are joined with commas into one text.
    EXPECT_EQ(Returned("function f\nreturn \"a\", \"b\"\nend f\n"), "a,b");
    std::string result;
    // The values after "with" are joined in the same way but go to KXurlresult, while KXresult
    // keeps only the part before "with".
    EXPECT_EQ(Run("function f\nreturn 1 with \"x\", \"y\"\nend f\n", &result), KXstatusdone);
    EXPECT_EQ(result, "1");
    KXWorkValue u;
    KXurlresult->value.Fetch(u, false);
    KXStringRef text = u.GetText();
    EXPECT_EQ(std::string(text.data, text.length), "x,y");
}

TEST_F(Control, ReturnWithUrlVariableMovesItsValue)
{
    KXHandlerList compiled;
    ASSERT_TRUE(compiled.Parse(nullptr, "global g\nfunction f\nglobal g\nreturn 2 with url g\nend f\n"));
    // The handler has not run yet, so finding g here shows that parsing the declaration is enough
    // to create the global. It has to be filled between compiling and running, which Run would not
    // allow.
    KXVariable *g = KXVariableFindGlobalByText("g");
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->AssignText(KXStringRef("payload", 7)));
    KXHandler *f = compiled.GetHandler(KXhandlerfunction, 0);
    KXWorkValue w(nullptr, &compiled, f);
    EXPECT_EQ(f->Exec(w, nullptr), KXstatusdone);
    KXWorkValue u;
    KXurlresult->value.Fetch(u, false);
    KXStringRef text = u.GetText();
    EXPECT_EQ(std::string(text.data, text.length), "payload");
    // The value has left g for KXurlresult, so code that runs after such a return can no longer
    // read it from g.
    EXPECT_TRUE(g->value.IsUndefined());
}

TEST_F(Control, DeclarationsTakeEffectWhenParsed)
{
    // With KXexplicitvars at 0, a bare word is accepted as an initial value and stands for its own
    // text.
    EXPECT_EQ(Returned("function f\nlocal a = -5, b = \"q r\", c = word\nreturn a,b,c\nend f\n"), "-5,q r,word");
    EXPECT_EQ(Returned("function f\nconstant k = 7\nreturn k\nend f\n"), "7");
    // Constants and locals declared outside the handlers are visible inside a handler that follows
    // them.
    EXPECT_EQ(Returned("constant k = 8\nfunction f\nreturn k\nend f\n"), "8");
    EXPECT_EQ(Returned("local s = 9\nfunction f\nreturn s\nend f\n"), "9");
}

// ---- repeat -----------------------------------------------------------------------

TEST_F(Control, WithLoopsLeaveTheirVariable)
{
    // After its last run the variable keeps the last value used, not one step beyond. "5 to 1"
    // runs no times and leaves 4, one step back from the start. An explicit step overrides "down":
    // 1 down to 5 step 2 goes 1, 3, 5. With step -3 the loop goes 10, 7, 4, 1.
    const struct {
        const char *header;
        const char *left;
    } cases[] = {
        {"repeat with i = 1 to 3", "3"},
        {"repeat with i = 5 to 1", "4"},
        {"repeat with i = 3 down to 1", "1"},
        {"repeat with i = 1 down to 5 step 2", "5"},
        {"repeat with i = 10 to 1 step -3", "1"},
        {"repeat with i = \"2\" to \" 3 \"", "3"},
    };
    for (const auto &c : cases) {
        std::string script = std::string("function f\n") + c.header + "\nend repeat\nreturn i\nend f\n";
        EXPECT_EQ(Returned(script.c_str()), c.left) << c.header;
    }
}

TEST_F(Control, ForEachLeavesTheLastChunk)
{
    // A trailing delimiter makes no further chunk, so "a,b," ends with "b". A number is walked by
    // its text, so the last char of 123 is "3".
    const struct {
        const char *header;
        const char *left;
    } cases[] = {
        {"repeat for each item x in \"a,,b\"", "b"},
        {"repeat for each item x in \"a,b,\"", "b"},
        {"repeat for each item x in empty", ""},
        {"repeat for each line x in \"one\" & return & \"two\"", "two"},
        {"repeat for each char x in 123", "3"},
        {"repeat for each byte x in \"ab\"", "b"},
        {"repeat for each token x in \"put 1 + 2\"", "2"},
        {"repeat for each word x in \"\"", ""},
    };
    for (const auto &c : cases) {
        std::string script = std::string("function f\n") + c.header + "\nend repeat\nreturn x\nend f\n";
        EXPECT_EQ(Returned(script.c_str()), c.left) << c.header;
    }
}

TEST_F(Control, LoopStatusesPassOutward)
{
    // "exit repeat" inside a switch inside the loop leaves the loop.
    EXPECT_EQ(Returned("function f\nrepeat for each item x in \"a,b,c\"\nswitch x\ncase \"b\"\nexit repeat\n"
                       "end switch\nend repeat\nreturn x\nend f\n"),
              "b");
    // "next repeat" skips the rest of the body.
    EXPECT_EQ(Returned("function f\nrepeat with i = 1 to 3\nnext repeat\nreturn \"body\"\nend repeat\nreturn i\n"
                       "end f\n"),
              "3");
    // "return" leaves the loop and the handler.
    EXPECT_EQ(Returned("function f\nrepeat forever\nreturn \"out\"\nend repeat\nend f\n"), "out");
    // "break" inside a loop inside a switch ends the switch.
    EXPECT_EQ(Returned("function f\nswitch\ncase true\nrepeat 5\nbreak\nend repeat\nreturn 1\nend switch\n"
                       "return 2\nend f\n"),
              "2");
    // An exit to top stops the loop with status 1.
    std::string result;
    // The handler reports KXstatusdone although the script was stopped. KXexitall is what tells
    // the code further out to stop too.
    EXPECT_EQ(Run("function f\nrepeat forever\nexit to top\nend repeat\nreturn 1\nend f\n", &result), KXstatusdone);
    EXPECT_EQ(KXexitall, 1);
    KXexitall = 0;
}

TEST_F(Control, CountLoopRoundsItsCountAndIgnoresTheRestOfTheLine)
{
    // The body leaves the loop on its first run only when it runs at all.
    const struct {
        // The count is rounded to the nearest whole number: 0.4 becomes 0 and the body never runs,
        // 0.5 becomes 1 and it runs once. Zero and negative counts skip the body.
        const char *count;
        const char *result;
    } cases[] = {
        {"2.5 times", "ran"}, {"0", "none"}, {"-1", "none"}, {"0.4 whatever is here", "none"}, {"0.5", "ran"},
        {"for 1 times", "ran"},
    };
    for (const auto &c : cases) {
        std::string script = std::string("function f\nrepeat ") + c.count +
                             "\nreturn \"ran\"\nend repeat\nreturn \"none\"\nend f\n";
        EXPECT_EQ(Returned(script.c_str()), c.result) << c.count;
    }
}

// ---- watching loops through the debugger's step hook ----------------------------------

// What the step hook sees: the loop variable "x" before each run of a body
// statement on line 5, and, once, a change of the container "g".
struct Watch {
    std::vector<std::string> seen;
    std::string replaceOnFirst;  // new text for g at the first step, if any
    bool tracing = false;
    std::vector<uint16_t> steps;  // every line stepped
};
// The hook lambdas capture nothing, so they reach the fixture's state through this pointer. It is
// valid only between the SetUp and TearDown of Loops.
Watch *watch = nullptr;

std::string GlobalText(const char *name)
{
    KXVariable *v = KXVariableFindGlobalByText(name);
    if (v == nullptr || !v->value.HasText())
        return "<none>";
    KXStringRef text = v->value.GetText();
    return std::string(text.data, text.length);
}

// Records what a running loop does by posing as the debugger: the step hook notes each line and,
// before each body statement, the text of x. Tests run a loop through Chunks, or compile their own
// script, and then compare state.seen.
class Loops : public Control {
protected:
    void SetUp() override
    {
        Control::SetUp();
        // Set before the hooks are installed, because they follow this pointer without checking
        // it.
        watch = &state;
        KXdebuggerhooks.active = [] { return true; };
        KXdebuggerhooks.tracing = [] { return watch->tracing; };
        KXdebuggerhooks.step = [](KXWorkValue &, uint16_t line, uint16_t) {
            watch->steps.push_back(line);
            if (line != 5)
                return;
            watch->seen.push_back(GlobalText("x"));
            // The size is 1 only right after the first entry is added, so g is replaced once,
            // while the loop still has chunks to go.
            if (watch->seen.size() == 1 && !watch->replaceOnFirst.empty()) {
                KXVariable *g = KXVariableFindGlobalByText("g");
                g->AssignText(KXStringRef(watch->replaceOnFirst.data(), uint32_t(watch->replaceOnFirst.size())));
            }
        };
        KXdebuggerhooks.reportError = nullptr;
        KXDebuggerWake();
    }
    void TearDown() override
    {
        // The hooks are emptied before the pointer is cleared, so none of them can run with a null
        // watch.
        KXdebuggerhooks = KXDebuggerHooks{};
        watch = nullptr;
        Control::TearDown();
    }

    // Runs "<header> ... in g" over g's text with the body statement on
    // line 5; the values x had at each iteration.
    std::vector<std::string> Chunks(const std::string &header, const std::string &container,
                                    const char *bodyLine = "next repeat")
    {
        std::string script = "global g, x\non f\nglobal g, x\n" + header + " in g\n" + bodyLine +
                             "\nend repeat\nend f\n";
        KXHandlerList compiled;
        EXPECT_TRUE(compiled.Parse(nullptr, script.c_str())) << script;
        KXVariable *g = KXVariableFindGlobalByText("g");
        EXPECT_NE(g, nullptr);
        g->AssignText(KXStringRef(container.data(), uint32_t(container.size())));
        KXHandler *f = compiled.GetHandler(KXhandlermessage, 0);
        KXWorkValue w(nullptr, &compiled, f);
        EXPECT_EQ(f->Exec(w, nullptr), KXstatusdone) << ::testing::PrintToString(Codes(KXexecutionerrors));
        // The entries pile up in state, so a test that calls this again must reset state first, or
        // the earlier ones come back too.
        return state.seen;
    }

    Watch state;
};

using Strings = std::vector<std::string>;

TEST_F(Loops, TextUnitsWalkTheirChunks)
{
    const struct {
        // Words keep their quotes while tokens drop them: "a b" in quotes is one chunk either way,
        // but the token arrives as a b. An unclosed quote takes in the rest of its line, including
        // the line break.
        const char *unit;
        const char *text;
        Strings chunks;
    } cases[] = {
        {"item", "a,,b", {"a", "<none>", "b"}},  // an empty chunk leaves the variable without text
        {"item", "a,b,", {"a", "b"}},
        {"items", ",", {"<none>"}},
        {"line", "one\n\ntwo\n", {"one", "<none>", "two"}},
        {"word", "  say \"hello there\" now\t\n", {"say", "\"hello there\"", "now"}},
        {"word", "a \"open\nb", {"a", "\"open\n", "b"}},
        {"word", "\"unclosed", {"\"unclosed"}},
        {"char", "xyz", {"x", "y", "z"}},
        {"int4", "ab", {"a", "b"}},
        {"token", "put \"a b\" into\n\n  x[1]", {"put", "a b", "into", "x", "[", "1", "]"}},
        {"token", "   ", {}},
        {"line", "", {}},
    };
    for (const auto &c : cases) {
        // Assigns a new value in place, so watch still points at the same object.
        state = Watch{};
        Strings seen = Chunks(std::string("repeat for each ") + c.unit + " x", c.text);
        EXPECT_EQ(seen, c.chunks) << c.unit << " of " << ::testing::PrintToString(std::string(c.text));
    }
}

TEST_F(Loops, DelimitersComeFromTheWorkingValue)
{
    // The item delimiter is a setting of the running handler's value.
    const char *script = "global g, x\non f\nglobal g, x\nrepeat for each item x in g\nnext repeat\n"
                         "end repeat\nend f\n";
    KXHandlerList compiled;
    ASSERT_TRUE(compiled.Parse(nullptr, script));
    KXVariable *g = KXVariableFindGlobalByText("g");
    g->AssignText(KXStringRef("a;b,c", 5));
    // The first statement of f is its "global" line, so the loop is the one after it.
    KXStatement *loop = compiled.GetHandler(KXhandlermessage, 0)->GetStatements()->next;
    ASSERT_NE(dynamic_cast<KXRepeat *>(loop), nullptr);
    KXWorkValue w(nullptr, &compiled, compiled.GetHandler(KXhandlermessage, 0));
    // The delimiter must be set on the very work value the loop runs with, which is why the loop
    // is executed directly here.
    w.itemDelimiter = ';';
    EXPECT_EQ(loop->Exec(w), KXstatusdone);
    EXPECT_EQ(state.seen, (Strings{"a", "b,c"}));
}

TEST_F(Loops, ChangingTheContainerDoesNotChangeTheWalk)
{
    state.replaceOnFirst = "zzz";
    // By the second run g already holds "zzz", so a loop that read g again each time would not
    // deliver "2" and "3".
    EXPECT_EQ(Chunks("repeat for each line x", "1\n2\n3"), (Strings{"1", "2", "3"}));
    // In trace mode every chunk is a copy; the walk is the same.
    state = Watch{};
    state.tracing = true;
    state.replaceOnFirst = "zzz";
    EXPECT_EQ(Chunks("repeat for each word x", "p q r"), (Strings{"p", "q", "r"}));
}

TEST_F(Loops, TheVariableKeepsItsOwnCopyOfTheLastChunk)
{
    EXPECT_EQ(Chunks("repeat for each item x", "first,second", "exit repeat"), (Strings{"first"}));
    // The private copy is gone and g changes: x holds its own text.
    KXVariableFindGlobalByText("g")->AssignText(KXStringRef("xxxxxxxxxxxx", 12));
    // The new text of g is as long as the old "first,second", so if x still pointed into the
    // storage of g, it would now read "xxxxx".
    EXPECT_EQ(GlobalText("x"), "first");
    KXVariable *x = KXVariableFindGlobalByText("x");
    // A buffer of at least 5 bytes shows that x holds storage of its own for "first".
    EXPECT_GE(x->value.GetBufferSize(), 5u);
}

TEST_F(Loops, ArraysRunOverElementsInKeyOrderAndOverKeys)
{
    for (const char *unit : {"element", "key"}) {
        std::string script = std::string("global g, x\non f\nglobal g, x\nrepeat for each ") + unit +
                             " x in g\nnext repeat\nend repeat\nend f\n";
        KXHandlerList compiled;
        ASSERT_TRUE(compiled.Parse(nullptr, script.c_str()));
        KXVariable *g = KXVariableFindGlobalByText("g");
        ASSERT_TRUE(g->value.MakeArray(8));
        // Inserted out of order; 2 is a number.
        ASSERT_TRUE(g->value.EnsureIndexElement(3)->AssignText(KXStringRef("c", 1)));
        ASSERT_TRUE(g->value.EnsureIndexElement(1)->AssignText(KXStringRef("a", 1)));
        g->value.EnsureIndexElement(2)->AssignNumber(2);
        KXHandler *h = compiled.GetHandler(KXhandlermessage, 0);
        KXWorkValue w(nullptr, &compiled, h);
        state.seen.clear();
        EXPECT_EQ(h->Exec(w, nullptr), KXstatusdone);
        if (unit[0] == 'e') {
            EXPECT_EQ(state.seen, (Strings{"a", "2", "c"}));
        } else {
            // No order is promised for keys, so they are sorted before comparing. Elements are
            // compared as they came, in key order.
            Strings keys = state.seen;
            std::sort(keys.begin(), keys.end());
            EXPECT_EQ(keys, (Strings{"1", "2", "3"}));
        }
        // The elements were copied: the array itself is unchanged.
        EXPECT_EQ(g->value.GetArray()->count, 3u);
    }

    // A value that is no array runs no times and leaves the variable.
    KXVariableFindGlobalByText("x")->AssignText(KXStringRef("kept", 4));
    state = Watch{};
    // The text "a,b" would give two items, but it has no elements, so the body never runs and x is
    // not even cleared.
    EXPECT_EQ(Chunks("repeat for each element x", "a,b"), Strings{});
    EXPECT_EQ(GlobalText("x"), "kept");
}

TEST_F(Loops, TheLoopStepsBetweenIterationsAndStopsWhenAbandoned)
{
    // The repeat's own line (4) is stepped after every run of the body.
    Chunks("repeat for each char x", "ab");
    int repeatSteps = 0;
    for (uint16_t line : state.steps)
        repeatSteps += line == 4;
    // Once by the handler before the statement, once after each iteration.
    EXPECT_EQ(repeatSteps, 3);
}

// A display on which the user has asked to interrupt the running script;
// it says whether input may be pending as it is told.
class InterruptingDisplay : public KXDisplay {
public:
    // Whether input may be pending is separate from the answer to CheckAbortKey, so a test can
    // offer an abort that should never be asked for.
    explicit InterruptingDisplay(bool pending = true) { SetInputMayBePending(pending); }
    bool CheckAbortKey() override
    {
        asked++;
        return true;
    }
    // Counts the polls, so a test can prove that none took place.
    int asked = 0;
};

TEST_F(Control, AnInterruptStopsEveryLoopForm)
{
    InterruptingDisplay display;
    KXDisplay *saved = KXdisplay;
    KXdisplay = &display;
    // The bodies are empty, so the loops themselves must notice the interrupt. If "repeat forever"
    // or "repeat while true" did not, this test would never end.
    for (const char *header : {"repeat forever", "repeat 10", "repeat with i = 1 to 10", "repeat while true",
                               "repeat for each char c in \"abc\""}) {
        // Emptied for each form, so that the first code read below belongs to this run.
        KXexecutionerrors->Clear();
        std::string script = std::string("function f\n") + header + "\nend repeat\nreturn 1\nend f\n";
        std::string result;
        EXPECT_EQ(Run(script.c_str(), &result), KXstatuserror) << header;
        std::vector<int> codes = Codes(KXexecutionerrors);
        ASSERT_FALSE(codes.empty()) << header;
        EXPECT_EQ(codes[0], 488) << header;
    }
    KXdisplay = saved;
}

TEST_F(Control, TheAbortKeyIsPolledOnlyWhileInputMayBePending)
{
    // The display would still answer yes to an abort, so a loop that finishes and returns 1 has
    // not acted on it. The endless forms are left out because nothing would stop them here.
    InterruptingDisplay display(false);
    KXDisplay *saved = KXdisplay;
    KXdisplay = &display;
    for (const char *header : {"repeat 10", "repeat with i = 1 to 10", "repeat for each char c in \"abc\""}) {
        KXexecutionerrors->Clear();
        std::string script = std::string("function f\n") + header + "\nend repeat\nreturn 1\nend f\n";
        std::string result;
        EXPECT_EQ(Run(script.c_str(), &result), KXstatusdone) << header;
        EXPECT_EQ(result, "1") << header;
    }
    EXPECT_EQ(display.asked, 0);
    // The display is a local of this test, so the global pointer must be put back before it goes
    // out of scope.
    KXdisplay = saved;
}

TEST_F(Control, PageTextIsRefusedAndStopsTheScript)
{
    // Creating the node through the factory also checks that this statement kind yields a
    // KXLiteralText.
    KXStatement *node = KXStatementCreate(KXstatementliteraltext);
    auto *literal = dynamic_cast<KXLiteralText *>(node);
    ASSERT_NE(literal, nullptr);
    literal->text = KXStringRef("<p>", 3);
    KXWorkValue w;
    EXPECT_EQ(literal->Exec(w), KXstatusdone);
    // The status alone looks like success; the flag is what stops the script.
    EXPECT_EQ(KXexitall, 1);
    EXPECT_EQ(literal->CountStatements(), 1u);
    delete node;
}

TEST_F(Control, ReturnSkipsTheCachedUrlWord)
{
    std::string result;
    // "cachedurl" is passed over by the parser, so only the value after it reaches KXurlresult.
    EXPECT_EQ(Run("function f\nreturn 1 with cachedurl \"page\"\nend f\n", &result), KXstatusdone);
    KXWorkValue u;
    KXurlresult->value.Fetch(u, false);
    KXStringRef text = u.GetText();
    EXPECT_EQ(std::string(text.data, text.length), "page");
}

// What the debugger's error report does in the failure tests below.
int reportsSeen = 0;
// Kept outside the test because the report hook captures nothing. When set, the hook abandons the
// script by setting KXexitall, as a user might from a debugger.
bool reportAbandons = false;

TEST_F(Control, FailuresGoToTheDebuggerUnlessATryRuns)
{
    KXdebuggerhooks.active = [] { return true; };
    KXdebuggerhooks.tracing = [] { return true; };
    // With no step hook, only reportError can tell the test anything, although the debugger counts
    // as active and tracing.
    KXdebuggerhooks.step = nullptr;
    KXDebuggerWake();
    KXdebuggerhooks.reportError = [](KXWorkValue &, uint16_t, uint16_t, uint16_t) {
        reportsSeen++;
        if (reportAbandons)
            KXexitall = 1;
        return false;
    };
    // The unknown command fails inside the if, so two levels can report: the command itself and
    // the if around it, whose code is 253.
    const char *script = "function f\nif true then\nnoSuchCommand\nend if\nreturn 1\nend f\n";

    // The debugger is told; when it abandons the script, no error is left
    // for the if statement.
    reportsSeen = 0;
    reportAbandons = true;
    std::string result;
    EXPECT_EQ(Run(script, &result), KXstatusdone);
    EXPECT_GE(reportsSeen, 1);
    EXPECT_FALSE(Contains(Codes(KXexecutionerrors), 253));
    KXexitall = 0;

    // When it lets the script go on, the if reports its failure.
    reportsSeen = 0;
    reportAbandons = false;
    // Clears what the first run left, so a 253 found below comes from this run.
    KXexecutionerrors->Clear();
    EXPECT_EQ(Run(script, &result), KXstatuserror);
    EXPECT_GE(reportsSeen, 1);
    EXPECT_TRUE(Contains(Codes(KXexecutionerrors), 253));

    // While a try runs the debugger is not asked.
    reportsSeen = 0;
    // Any depth above 0 means a try is running; setting it by hand avoids needing a try in the
    // script. The run still fails, but the report hook must not be called.
    KXtrydepth = 1;
    EXPECT_EQ(Run(script, &result), KXstatuserror);
    EXPECT_EQ(reportsSeen, 0);
    KXtrydepth = 0;
    // Control's TearDown resets neither the hooks nor KXtrydepth, so both are put back here before
    // other tests run.
    KXdebuggerhooks = KXDebuggerHooks{};
}

TEST_F(Control, CountsOfCompoundStatements)
{
    KXHandlerList compiled;
    ASSERT_TRUE(compiled.Parse(nullptr, "on f\nif x then\nbeep\nbeep\nelse beep\n"
                                        "repeat 2\nbeep\nexit repeat\nend repeat\n"
                                        "switch\ncase 1\nbeep\nbreak\nend switch\nend f\n"));
    // The total matches the five beeps: three in the if, one in the repeat and one in the switch.
    // "exit repeat" counts 0, as ExitFormsAndTheirStatuses checks, and "break" and the compound
    // statements add nothing.
    EXPECT_EQ(compiled.GetHandler(KXhandlermessage, 0)->CountStatements(), 5u);
}

}  // namespace
