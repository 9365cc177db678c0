// The operators and the comparison of values, through the expression parser
// and evaluation: results per operator and operand type, the numeric
// tolerance, short-circuit logic, element-wise array arithmetic, every form
// of "is" and "there is", the execution and parse errors with their
// numbers, and precedence and grouping as they show in results.
#include "objects/runtime/rt_globals.h"
#include "script/scr_compare.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_handler.h"
#include "script/scr_operators.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// What one expression gave. parsed and evaluated hold the status returns, 1 for success and 0 for
// failure; value stays empty when evaluation failed or gave an array.
struct Outcome {
    int parsed = 0;
    int evaluated = 0;
    std::string value;
    uint32_t form = 0;
    std::string errors;  // execution error codes, innermost first
    std::string parseErrors;
};

// The codes of an error list's records, separated by spaces.
std::string Codes(KXErrorList *list)
{
    // The list's text has one record per line with the code before the first comma, so
    // "395,1,1,abc" gives "395". An empty list gives an empty string.
    KXStringRef text = list->GetText();
    std::string all(text.data, text.length);
    std::string codes;
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        if (!codes.empty())
            codes += " ";
        codes += line.substr(0, line.find(','));
        start = end + 1;
    }
    return codes;
}

// Runs expressions through parser and evaluator. ParseOnly leaves the tree in root, EvalRoot
// evaluates that tree as often as needed, and Run does both in turn. Variables live in list and
// outlast a parse, so a test can change their values between evaluations and parse several
// expressions over them.
class Operators : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        KXexplicitvars = 0;
        KXsecuremode = 0;
    }
    void TearDown() override
    {
        // Tests that restrict the secure mode leave it set and count on this reset.
        KXsecuremode = 0;
        // The tree goes before the members are destroyed, as its references name variables held in
        // list.
        delete root;
        root = nullptr;
        KXErrorListsDestroy();
    }

    // Parses the expression (kept in root, with its variables in list).
    int ParseOnly(const std::string &text)
    {
        delete root;
        root = nullptr;
        KXparseerrors->Clear();
        // Callers often pass a literal, whose temporary string ends with the call, so the tree
        // must not depend on this text when EvalRoot runs later.
        KXTokenizer t(nullptr, &list, text.c_str());
        return t.ParseExpression(false, false, &root);
    }

    // Evaluates root into a fresh working value with the given setting.
    Outcome EvalRoot(bool caseSensitive = false)
    {
        Outcome o;
        o.parsed = 1;
        KXexecutionerrors->Clear();
        KXWorkValue w;
        // Case sensitivity is a setting of the working value, not of the tree, so one tree can be
        // evaluated both ways.
        w.caseSensitive = caseSensitive ? 1 : 0;
        o.evaluated = root->Eval(w);
        // Read before GetText, which has to format a number as text, so that form is what Eval
        // left.
        o.form = w.form;
        if (o.evaluated == 1 && w.form != KXformarray) {
            KXStringRef v = w.GetText();
            o.value.assign(v.data, v.length);
        }
        o.errors = Codes(KXexecutionerrors);
        return o;
    }

    Outcome Run(const std::string &text, bool caseSensitive = false)
    {
        Outcome o;
        o.parsed = ParseOnly(text);
        o.parseErrors = Codes(KXparseerrors);
        // A failed parse returns with evaluated 0 and the parse errors. After a good parse the
        // Outcome is EvalRoot's own, whose parseErrors is empty.
        if (o.parsed != 1)
            return o;
        return EvalRoot(caseSensitive);
    }

    // A script local that the parser finds by name, holding empty.
    KXVariable *Declare(const char *name)
    {
        KXName *n = nullptr;
        EXPECT_TRUE(KXNameCreate(name, &n));
        KXVariableRef *ref = nullptr;
        EXPECT_EQ(list.AddVariable(n, KXNameEmpty(), &ref, true), 1);
        KXNameRelease(n);
        // AddVariable hands out a reference that this function has to delete, while the variable
        // itself stays with list. Resolve therefore comes before the delete, and the pointer
        // returned is usable as long as list lives.
        KXVariable *v = VariableOf(ref);
        delete ref;
        return v;
    }

    // The variable that a reference in the parsed tree names.
    KXVariable *VariableOf(KXExpression *node)
    {
        KXWorkValue w;
        return node->GetVariableRef()->Resolve(w);
    }

    // Makes a variable's value an array of key/value pairs (numbers where
    // the text is one).
    void SetArray(KXVariable *v, std::initializer_list<std::pair<const char *, const char *>> elements)
    {
        ASSERT_TRUE(v->value.MakeArray(8));
        KXWorkValue w;
        for (const auto &e : elements) {
            KXVariableValue *element = v->value.EnsureElement(w, KXStringRef(e.first, uint32_t(strlen(e.first))));
            ASSERT_NE(element, nullptr);
            ASSERT_TRUE(element->AssignText(KXStringRef(e.second, uint32_t(strlen(e.second)))));
        }
    }

    // An element of an array value as text ("<none>" when missing).
    static std::string Element(KXVariableValue *value, const char *key)
    {
        // The two failures come back as text in angle brackets, so a comparison prints them next
        // to the value expected instead of stopping on a null pointer.
        KXHashArray *array = value->GetArray();
        if (array == nullptr)
            return "<not an array>";
        KXArrayElement *e = array->LookupElement(KXStringRef(key, uint32_t(strlen(key))), true, false);
        if (e == nullptr)
            return "<none>";
        KXWorkValue w;
        e->value.Fetch(w, false);
        KXStringRef t = w.GetText();
        return std::string(t.data, t.length);
    }

    KXHandlerList list;
    KXExpression *root = nullptr;
};

struct ValueCase {
    const char *text;
    const char *value;
};

// Checks the text of the results but not their form. The EXPECTs let the table run on after a
// failure, so each message has to carry its expression.
void ExpectValues(Operators *f, const ValueCase *cases, size_t n, bool caseSensitive,
                  Outcome (Operators::*run)(const std::string &, bool))
{
    for (size_t i = 0; i < n; i++) {
        Outcome o = (f->*run)(cases[i].text, caseSensitive);
        EXPECT_EQ(o.parsed, 1) << cases[i].text << " parse errors " << o.parseErrors;
        EXPECT_EQ(o.evaluated, 1) << cases[i].text << " errors " << o.errors;
        EXPECT_EQ(o.value, cases[i].value) << cases[i].text;
    }
}

struct ErrorCase {
    const char *text;
    const char *errors;
};

TEST_F(Operators, ArithmeticOnNumbersAndNumberTexts)
{
    // div cuts toward zero and mod keeps the sign of the left operand: -7 div 2 is -3 and -7 mod 2
    // is -1. wrap counts from 1 up to its right operand: 4 wrap 3 is ((4 - 1) mod 3) + 1 = 1,
    // while 3 stays 3. 5 wrap -3 is 2, because that sign is ignored, -4 wrap 3 mirrors the
    // positive result to -1, and 0 stays 0.
    const ValueCase cases[] = {
        {"2 + 3", "5"},
        {"\"3\" + \"4\"", "7"},
        {"\" 3 \" * 2", "6"},
        {"empty + 1", "1"},
        {"0x10 + 1", "17"},
        {"1.5 * 4", "6"},
        {"7 / 2", "3.5"},
        {"7 div 2", "3"},
        {"-7 div 2", "-3"},
        {"7 mod 3", "1"},
        {"-7 mod 2", "-1"},
        {"7 mod -2", "1"},
        {"3 wrap 3", "3"},
        {"4 wrap 3", "1"},
        {"0 wrap 3", "0"},
        {"-1 wrap 3", "-1"},
        {"-4 wrap 3", "-1"},
        {"5 wrap -3", "2"},
        {"2 ^ 10", "1024"},
        {"2 ^ 0.5 * 2 ^ 0.5", "2"},
        {"- 3", "-3"},
        {"+ 3", "3"},
        {"- \"4\"", "-4"},
        {"10 - - 3", "13"},
        {"1e300 + 1e300 > 1e300", "true"},
    };
    for (const ValueCase &c : cases) {
        Outcome o = Run(c.text);
        EXPECT_EQ(o.evaluated, 1) << c.text << " errors " << o.errors;
        if (std::string(c.value) != "true") {
            EXPECT_EQ(o.form, KXformnumber) << c.text;
        }
        EXPECT_EQ(o.value, c.value) << c.text;
    }
}

TEST_F(Operators, NumericResultsHoldANumberAndAllocateNothing)
{
    // Traced: (1 + 2) * 3 is 9; 4 / 2 div 1 mod 5 runs from the left and gives 2, 2 wrap 7 is 2,
    // and 9 - 2 is 7. The null buffer shows that the result was not put into text.
    ASSERT_EQ(ParseOnly("(1 + 2) * 3 - 4 / 2 div 1 mod 5 wrap 7 ^ 1"), 1);
    KXWorkValue w;
    ASSERT_EQ(root->Eval(w), 1);
    EXPECT_EQ(w.form, KXformnumber);
    EXPECT_EQ(w.number, 7);
    EXPECT_EQ(w.buffer, nullptr);

    // A number already held is used as it is: "1.50" keeps its text but
    // computes as 1.5 without being read again.
    ASSERT_EQ(ParseOnly("1.50 + 0"), 1);
    KXWorkValue v;
    ASSERT_EQ(root->Eval(v), 1);
    EXPECT_EQ(v.number, 1.5);
    EXPECT_EQ(v.buffer, nullptr);
}

TEST_F(Operators, BitOperations)
{
    // Operands are rounded and held to the range 0 to 4294967295 first. So 5.5 counts as 6 and 5.4
    // as 5, -5 counts as 0, which bitnot turns into 4294967295, and 1e20 counts as 4294967295,
    // whose lowest bit is 1.
    const ValueCase cases[] = {
        {"bitnot 0", "4294967295"},
        {"bitnot 4294967295", "0"},
        {"bitnot (-5)", "4294967295"},
        {"-1 bitand 255", "0"},
        {"5.5 bitor 0", "6"},
        {"5.4 bitor 0", "5"},
        {"12 bitand 10", "8"},
        {"12 bitor 10", "14"},
        {"12 bitxor 10", "6"},
        {"1e20 bitand 1", "1"},
        {"\"3\" bitor \"4\"", "7"},
    };
    for (const ValueCase &c : cases) {
        Outcome o = Run(c.text);
        EXPECT_EQ(o.evaluated, 1) << c.text << " errors " << o.errors;
        EXPECT_EQ(o.form, KXformnumber) << c.text;
        EXPECT_EQ(o.value, c.value) << c.text;
    }
}

TEST_F(Operators, ArithmeticErrorsCarryTheirNumbers)
{
    // Each binary operator has one code for a bad left operand and the next for a bad right one,
    // such as 394 and 395 for "+"; unary minus uses 313, the right-operand code of "-". A zero
    // divisor has a code apart from a result out of range, 379 against 378 for "/". "^" gives 402
    // for both kinds of trouble; "-8 ^ 0.5" is a root of -8 because the minus binds first.
    const ErrorCase cases[] = {
        // operands that are no numbers
        {"\"a\" + 1", "394"},
        {"1 + \"a\"", "395"},
        {"\"a\" - 1", "312"},
        {"1 - \"a\"", "313"},
        {"- \"a\"", "313"},
        {"\"a\" * 2", "594"},
        {"2 * \"a\"", "595"},
        {"\"a\" / 2", "375"},
        {"2 / \"a\"", "376"},
        {"\"a\" div 2", "155"},
        {"2 div \"a\"", "156"},
        {"\"a\" mod 2", "318"},
        {"2 mod \"a\"", "319"},
        {"\"a\" wrap 2", "643"},
        {"2 wrap \"a\"", "644"},
        {"\"a\" ^ 2", "400"},
        {"2 ^ \"a\"", "401"},
        {"\"a\" bitand 1", "16"},
        {"1 bitand \"a\"", "17"},
        {"\"a\" bitor 1", "372"},
        {"1 bitor \"a\"", "373"},
        {"\"a\" bitxor 1", "630"},
        {"1 bitxor \"a\"", "631"},
        {"bitnot \"a\"", "340"},
        // division by zero
        {"5 / 0", "379"},
        {"5 div 0", "159"},
        {"5 mod 0", "322"},
        {"5 wrap 0", "647"},
        {"0 / 0", "379"},
        // results out of range and math errors
        {"1e200 * 1e200", "596"},
        {"-1e200 * 1e200", "596"},
        {"1e308 / 1e-308", "378"},
        {"1e308 div 1e-308", "158"},
        {"1e308 mod 1e-308", "321"},
        {"1e308 wrap 1e-308", "646"},
        {"-8 ^ 0.5", "402"},
        {"10 ^ 400", "402"},
        {"0 ^ -1", "402"},
        // a failing operand inside: innermost first
        {"1 + (2 * \"a\")", "595 395"},
    };
    for (const ErrorCase &c : cases) {
        Outcome o = Run(c.text);
        EXPECT_EQ(o.parsed, 1) << c.text << " parse errors " << o.parseErrors;
        EXPECT_EQ(o.evaluated, 0) << c.text << " gave " << o.value;
        // Each operator around the failure adds the code of the operand it was evaluating: in 1 +
        // (2 * "a") the product gives 595, then the sum adds 395.
        EXPECT_EQ(o.errors, c.errors) << c.text;
    }
}

TEST_F(Operators, ErrorsAreAtTheOperatorsPositionWithTheOffendingText)
{
    // (A node's position is where the token before it began.)
    Outcome o = Run("1 +  \"abc\"");
    ASSERT_EQ(o.evaluated, 0);
    KXStringRef text = KXexecutionerrors->GetText();
    // The "+" stands in column 3, but the 1 before it begins in column 1, and that is what the
    // record holds. The text that was no number comes last.
    EXPECT_EQ(std::string(text.data, text.length), "395,1,1,abc");
}

TEST_F(Operators, ComparisonsWithNumericTolerance)
{
    // Two values compare as numbers when both read as numbers, otherwise as text. "2" < "10" holds
    // by number; "12abc" > "9" goes by text, where "1" comes before "9". "1e999" is out of range
    // and so is text as well. "empty = 0" is false although arithmetic takes empty as 0. At 1, a
    // gap of 1e-15 counts as equal and one of 1e-14 does not.
    const ValueCase cases[] = {
        {"\"abc\" = \"ABC\"", "true"},
        {"\"abc\" = \"abd\"", "false"},
        {"10 = 10.0", "true"},
        {"\"10\" = \"10.0\"", "true"},
        {"\" 10\" = 10", "true"},
        {"\"+5\" = 5", "true"},
        {"\".5\" = 0.5", "true"},
        {"2 < 10", "true"},
        {"\"2\" < \"10\"", "true"},
        {"\"b\" < \"a10\"", "false"},
        {"\"ab\" < \"abc\"", "true"},
        {"\"abc\" > \"ab\"", "true"},
        {"\"B\" > \"a\"", "true"},
        {"0.1 + 0.2 = 0.3", "true"},
        {"1 = 1.000000000000001", "true"},
        {"1 = 1.00000000000001", "false"},
        {"1e-16 = 0", "true"},
        {"1e-14 = 0", "false"},
        {"0 = -0", "true"},
        {"empty = 0", "false"},
        {"empty = \"\"", "true"},
        {"empty < 0", "true"},
        {"\"1e999\" > 2", "false"},
        {"\"12abc\" > \"9\"", "false"},
        {"3 <= 3", "true"},
        {"3 >= 4", "false"},
        {"3 > 2", "true"},
        {"3 <> 3", "false"},
        {"\"a\" <> \"b\"", "true"},
        {"5 is 5.0", "true"},
        {"5 is not 6", "true"},
        {"\"x\" is not \"X\"", "false"},
        {"1 + 1 = 2", "true"},
        {"(1 = 1) = true", "true"},
    };
    ExpectValues(this, cases, sizeof cases / sizeof cases[0], false, &Operators::Run);
}

// The inline comparison of two numbers answers what the full tolerance
// rule answers, for numbers on both sides of the tolerance, of every size,
// and for zeros, infinities and NaNs.
TEST(NumberCompare, DecidesAsTheToleranceRule)
{
    const double t = KXcomparetolerance;
    EXPECT_EQ(KXNumberCompare(1, 1 + 0.5 * t), 0);
    EXPECT_EQ(KXNumberCompare(1, 1 + 4 * t), -1);
    // Neighbouring doubles near 1e20 are 16384 apart, so adding 1e5 does change the number. It
    // still compares as equal, because the tolerance grows with the size of the operands.
    EXPECT_EQ(KXNumberCompare(1e20 + 1e5, 1e20), 0);
    EXPECT_EQ(KXNumberCompare(1e-16, 0), 0);
    EXPECT_EQ(KXNumberCompare(2, 1), 1);
    EXPECT_EQ(KXNumberCompare(-HUGE_VAL, HUGE_VAL), -1);
    const double bases[] = {0, 1e-300, 1e-16, t, 2 * t, 1, -1, 0.3, 3.7e5, -2.5e-7, 1e20, 1e308, -1e308};
    const double steps[] = {0, 0.5, 0.9, 0.99, 1, 1.01, 1.1, 1.5, 1.9, 1.99, 2, 2.01, 2.1, 3, 4, 10, 1e3, 1e20};
    int checked = 0;
    for (double a : bases) {
        for (double k : steps) {
            // b apart from a by k tolerances of a, and by k tolerances.
            const double others[] = {a + k * t * a, a - k * t * a, a + k * t, a - k * t};
            for (double b : others) {
                EXPECT_EQ(KXNumberCompare(a, b), KXNumberCompareClose(a, b)) << a << " " << b;
                EXPECT_EQ(KXNumberCompare(b, a), KXNumberCompareClose(b, a)) << b << " " << a;
                checked++;
            }
        }
    }
    // 13 bases, 18 steps and 4 neighbours make 936 pairs. The count keeps a loop that ran short
    // from passing, and has to be changed along with the lists.
    EXPECT_EQ(checked, 13 * 18 * 4);
    const double specials[] = {HUGE_VAL, -HUGE_VAL, NAN, 0, -0.0, 1, -1e308};
    for (double a : specials) {
        for (double b : specials)
            EXPECT_EQ(KXNumberCompare(a, b), KXNumberCompareClose(a, b)) << a << " " << b;
    }
}

TEST_F(Operators, CaseSensitiveComparisonsAndSearches)
{
    // Here order goes by bytes: "B" is 66 and "a" is 97, so "B" < "a" holds, while without the
    // setting "B" > "a" does.
    const ValueCase cases[] = {
        {"\"abc\" = \"ABC\"", "false"},
        {"\"B\" < \"a\"", "true"},
        {"\"abc\" contains \"B\"", "false"},
        {"\"abc\" begins with \"AB\"", "false"},
        {"\"abc\" ends with \"bc\"", "true"},
        {"\"B\" is in \"abc\"", "false"},
        {"\"B\" is among the items of \"a,b\"", "false"},
        {"\"abc\" is \"abc\"", "true"},
    };
    ExpectValues(this, cases, sizeof cases / sizeof cases[0], true, &Operators::Run);
}

TEST_F(Operators, ComparisonErrorsAddTheOperandsErrorFirst)
{
    // Three codes build up: 395 from the inner sum, 198 or 199 for the left or right operand of
    // the comparison, then the code of the operator itself, such as 181 for "=" and 338 for "<>".
    const ErrorCase cases[] = {
        {"(1 + \"a\") = 1", "395 198 181"},
        {"1 = (1 + \"a\")", "395 199 181"},
        {"1 <> (1 + \"a\")", "395 199 338"},
        {"1 < (1 + \"a\")", "395 199 283"},
        {"1 <= (1 + \"a\")", "395 199 282"},
        {"1 > (1 + \"a\")", "395 199 235"},
        {"1 >= (1 + \"a\")", "395 199 234"},
        {"1 is (1 + \"a\")", "395 199 270"},
    };
    for (const ErrorCase &c : cases) {
        Outcome o = Run(c.text);
        EXPECT_EQ(o.evaluated, 0) << c.text;
        EXPECT_EQ(o.errors, c.errors) << c.text;
    }
}

TEST_F(Operators, LogicShortCircuits)
{
    // nosuchhandler() fails when evaluated, so getting a result proves that it was skipped. The
    // text "true" in any case counts as true, but 1 and 5 do not, so "not 5" is true. "not" binds
    // before "and", and "and" before "or": "true or false and false" is true, where grouping from
    // the left would give false.
    const ValueCase cases[] = {
        {"true and true", "true"},
        {"true and false", "false"},
        {"\"TRUE\" and \"true\"", "true"},
        {"false and nosuchhandler()", "false"},
        {"1 and nosuchhandler()", "false"},
        {"true or nosuchhandler()", "true"},
        {"\"True\" or false", "true"},
        {"false or \"x\"", "false"},
        {"false or true", "true"},
        {"not true", "false"},
        {"not \"TRUE\"", "false"},
        {"not 5", "true"},
        {"not empty", "true"},
        {"not false and false", "false"},
        {"not (false and false)", "true"},
        {"true or false and false", "true"},
    };
    ExpectValues(this, cases, sizeof cases / sizeof cases[0], false, &Operators::Run);

    // The right operand is evaluated when it decides.
    const ErrorCase failures[] = {
        {"true and nosuchhandler()", "15"},
        {"false or nosuchhandler()", "371"},
        {"nosuchhandler() and true", "14"},
        {"nosuchhandler() or true", "370"},
        {"not nosuchhandler()", "339"},
    };
    for (const ErrorCase &c : failures) {
        Outcome o = Run(c.text);
        EXPECT_EQ(o.evaluated, 0) << c.text;
        // Takes the code after the last space, or the whole string when there is just one. Earlier
        // codes come from the failed call itself, the last from the logic operator.
        std::string last = o.errors.substr(o.errors.rfind(' ') == std::string::npos ? 0 : o.errors.rfind(' ') + 1);
        EXPECT_EQ(last, c.errors) << c.text << ": " << o.errors;
    }
}

TEST_F(Operators, ConcatenationAndTextTests)
{
    // A number literal keeps its spelling, so 1.50 & "x" is "1.50x", while a computed number is
    // formatted. Arithmetic binds tighter than "&": 2 & 3 + 4 joins 2 and 7. "contains" does not
    // find an empty text, yet "begins with" and "ends with" accept one.
    const ValueCase cases[] = {
        {"\"a\" & \"b\"", "ab"},
        {"\"a\" && \"b\"", "a b"},
        {"empty && \"b\"", " b"},
        {"1 & 2", "12"},
        {"1.50 & \"x\"", "1.50x"},
        {"(1 + 1) & \"x\"", "2x"},
        {"\"x\" & 1 / 4", "x0.25"},
        {"2 & 3 + 4", "27"},
        {"\"a\" & \"b\" && \"c\" & \"d\"", "ab cd"},
        {"\"abc\" contains \"B\"", "true"},
        {"\"abc\" contains empty", "false"},
        {"\"ab\" contains \"abc\"", "false"},
        {"123 contains 2", "true"},
        {"\"abc\" begins with \"AB\"", "true"},
        {"\"abc\" begins with empty", "true"},
        {"\"abc\" ends with \"BC\"", "true"},
        {"\"abc\" ends with empty", "true"},
        {"\"ab\" ends with \"xab\"", "false"},
        {"\"ab\" begins with \"abc\"", "false"},
        {"\"abc\" begins with \"b\"", "false"},
        {"\"abc\" begins with \"a\" & \"b\"", "true"},
    };
    ExpectValues(this, cases, sizeof cases / sizeof cases[0], false, &Operators::Run);

    const ErrorCase failures[] = {
        {"(1 + \"a\") & \"x\"", "395 118"},
        {"\"x\" & (1 + \"a\")", "395 119"},
        {"(1 + \"a\") && \"x\"", "395 116"},
        {"\"x\" && (1 + \"a\")", "395 117"},
        {"(1 + \"a\") contains \"x\"", "395 120"},
        {"\"x\" contains (1 + \"a\")", "395 121"},
        {"(1 + \"a\") begins with \"x\"", "395 649"},
        {"\"x\" ends with (1 + \"a\")", "395 648"},
    };
    for (const ErrorCase &c : failures) {
        Outcome o = Run(c.text);
        EXPECT_EQ(o.evaluated, 0) << c.text;
        EXPECT_EQ(o.errors, c.errors) << c.text;
    }
}

TEST_F(Operators, ContainsEvaluatesItsRightOperandFirst)
{
    // Both operands fail: only the first one evaluated reports.
    Outcome o = Run("(1 + \"a\") contains (2 + \"b\")");
    EXPECT_EQ(o.errors, "395 121");
    o = Run("(1 + \"a\") begins with (2 + \"b\")");
    EXPECT_EQ(o.errors, "395 648");
    o = Run("(1 + \"a\") = (2 + \"b\")");
    EXPECT_EQ(o.errors, "395 198 181");
}

TEST_F(Operators, MembershipForms)
{
    // A match must be bounded by a delimiter or an end of the text on both sides: "ab" is not
    // among the items of "abc,b", but "a,b" is among those of "a,b,c". A delimiter at the end
    // leaves an empty last item, while an empty text has no items. "is within" counts the left and
    // top edges in and the right and bottom edges out, so "0,0" is within "0,0,2,2" and "2,1" is
    // not.
    const ValueCase cases[] = {
        {"\"b\" is among the items of \"a,b,c\"", "true"},
        {"\"B\" is among items of \"a,b,c\"", "true"},
        {"\"d\" is not among the items of \"a,b,c\"", "true"},
        {"\"ab\" is among the items of \"abc,b\"", "false"},
        {"\"b\" is among the items of \"abc,b\"", "true"},
        {"\"a,b\" is among the items of \"a,b,c\"", "true"},
        {"empty is among the items of \"a,,b\"", "true"},
        {"empty is among the items of \"a,b,\"", "true"},
        {"empty is among the items of \"a,b\"", "false"},
        {"empty is among the items of empty", "false"},
        {"\"b\" is among the lines of (\"a\" & return & \"b\")", "true"},
        {"\"a,b\" is among the lines of \"a,b,c\"", "false"},
        {"empty is among the lines of (\"a\" & return & return & \"b\")", "true"},
        {"empty is among the lines of (return & \"a\")", "true"},
        {"empty is among the lines of \"a,,b\"", "false"},
        {"\"B\" is among the words of \"a b  c\"", "true"},
        {"\"b\" is among the words of \"abc\"", "false"},
        {"\"x\" is among the tokens of \"a + x\"", "true"},
        {"\"X\" is among the tokens of \"a + x\"", "true"},
        {"\"+\" is among the tokens of \"a + x\"", "true"},
        {"\"y\" is among the tokens of \"a + x\"", "false"},
        {"\"c\" is among the chars of \"abc\"", "true"},
        {"\"d\" is not among the characters of \"abc\"", "true"},
        {"\"b\" is in \"abc\"", "true"},
        {"\"B\" is in \"abc\"", "true"},
        {"\"x\" is in \"abc\"", "false"},
        {"\"x\" is not in \"abc\"", "true"},
        {"empty is in \"abc\"", "false"},
        {"\"abcd\" is in \"abc\"", "false"},
        {"\"1,1\" is within \"0,0,2,2\"", "true"},
        {"\"0,0\" is within \"0,0,2,2\"", "true"},
        {"\"2,1\" is within \"0,0,2,2\"", "false"},
        {"\"1,2\" is within \"0,0,2,2\"", "false"},
        {"\"2,2\" is not within \"0,0,2,2\"", "true"},
    };
    ExpectValues(this, cases, sizeof cases / sizeof cases[0], false, &Operators::Run);

    const ErrorCase failures[] = {
        {"\"a\" is within \"0,0,2,2\"", "271"},
        {"\"1,1\" is within \"0,0,2\"", "272"},
        {"(1 + \"a\") is in \"abc\"", "395 268"},
        {"\"a\" is in (1 + \"a\")", "395 269"},
    };
    for (const ErrorCase &c : failures) {
        Outcome o = Run(c.text);
        EXPECT_EQ(o.evaluated, 0) << c.text;
        EXPECT_EQ(o.errors, c.errors) << c.text;
    }
}

TEST_F(Operators, AmongTheKeysOfAnArray)
{
    KXVariable *v = Declare("xyz");
    SetArray(v, {{"k", "1"}, {"other", "2"}});
    ASSERT_EQ(ParseOnly("\"K\" is among the keys of xyz"), 1);
    EXPECT_EQ(EvalRoot().value, "true");
    EXPECT_EQ(EvalRoot(true).value, "false");

    ASSERT_EQ(ParseOnly("\"q\" is not among the keys of xyz"), 1);
    EXPECT_EQ(EvalRoot().value, "true");
    ASSERT_EQ(ParseOnly("\"other\" is not among the keys of xyz"), 1);
    EXPECT_EQ(EvalRoot().value, "false");

    // Not an array: no keys at all.
    ASSERT_EQ(ParseOnly("\"k\" is among the keys of \"k\""), 1);
    EXPECT_EQ(EvalRoot().value, "false");

    // The transfer channels are made at start-up; without them neither
    // channel offers anything (what they offer is tested by the scripts).
    ASSERT_EQ(ParseOnly("\"text\" is among the keys of the clipboarddata"), 1);
    // The value alone could not show that the parser chose the clipboard form, since a text that
    // is no array gives false too. The cast needs root to be a KXIs node, which "is" parses to.
    EXPECT_EQ(static_cast<KXIs *>(root)->GetForm(), KXisamongclipboarddata);
    EXPECT_EQ(EvalRoot().value, "false");
    ASSERT_EQ(ParseOnly("\"text\" is not among the keys of the dragdata"), 1);
    EXPECT_EQ(static_cast<KXIs *>(root)->GetForm(), KXisnotamongdragdata);
    EXPECT_EQ(EvalRoot().value, "true");
}

TEST_F(Operators, TypeTests)
{
    // "empty is a number" is false although arithmetic takes empty as 0. \310 is byte 200, above
    // ASCII; an octal escape ends after three digits, so the c that follows stays a letter of its
    // own, which a hex escape would swallow.
    const ValueCase cases[] = {
        {"5 is a number", "true"},
        {"\"5.5\" is a number", "true"},
        {"\" 7 \" is a number", "true"},
        {"empty is a number", "false"},
        {"\"x\" is a number", "false"},
        {"5 is not a number", "false"},
        {"5.5 is an integer", "false"},
        {"6 is an integer", "true"},
        {"\"-6\" is an integer", "true"},
        {"\"TRUE\" is a boolean", "true"},
        {"\"false\" is a logical", "true"},
        {"\"yes\" is a boolean", "false"},
        {"\"1,2\" is a point", "true"},
        {"\"1,2,3\" is a point", "false"},
        {"\"1,2,3,4\" is a rect", "true"},
        {"\"1,2,3,4\" is a rectangle", "true"},
        {"\"1,2,3\" is a rect", "false"},
        {"\"abc\" is an ascii string", "true"},
        {"\"ab\310c\" is an ascii string", "false"},
        {"\"ab\310c\" is not an ascii string", "true"},
        {"5 is an array", "false"},
        {"empty is a color", "false"},
        {"empty is not a date", "true"},
        {"1 + 1 is a number", "true"},
    };
    ExpectValues(this, cases, sizeof cases / sizeof cases[0], false, &Operators::Run);

    SetArray(Declare("xyz"), {{"1", "5"}});
    ASSERT_EQ(ParseOnly("xyz is an array"), 1);
    EXPECT_EQ(EvalRoot().value, "true");
    ASSERT_EQ(ParseOnly("xyz is a number"), 1);
    EXPECT_EQ(EvalRoot().value, "false");

    // Colours as the display reads them, dates in any form the date
    // conversion reads.
    const ValueCase displayed[] = {
        {"\"red\" is a color", "true"},
        {"\"10,20,30\" is a color", "true"},
        {"\"reddish\" is a color", "false"},
        {"\"reddish\" is not a color", "true"},
        {"\"1/1/2000\" is a date", "true"},
        {"\"1/1/2000\" is not a date", "false"},
        {"\"13/40/2000\" is a date", "false"},
        {"\"x\" is a date", "false"},
    };
    ExpectValues(this, displayed, sizeof displayed / sizeof displayed[0], false, &Operators::Run);
}

TEST_F(Operators, ParseErrorsOfIsThereIsAndAffixes)
{
    // The code tells where the grammar broke, for example 205 for nothing after "is", 204 for an
    // unknown type after the article, 206 for a type without one and 473 for a missing "with". In
    // the last case the missing operand reports 114 first and 416 is added around it.
    const ErrorCase cases[] = {
        {"1 is", "205"},
        {"1 is not", "205"},
        {"1 is a foo", "204"},
        {"1 is a", "204"},
        {"1 is an ascii", "204"},
        {"1 is an ascii text", "204"},
        {"1 is a among", "204"},
        {"1 is number", "206"},
        {"1 is among the foo of 2", "203"},
        {"1 is among", "203"},
        {"\"a\" begins \"b\"", "473"},
        {"\"a\" ends", "473"},
        {"there foo", "417"},
        {"there", "417"},
        {"there is", "418"},
        {"there is a", "418"},
        {"there is a foo", "418"},
        {"there is a file", "114 416"},
    };
    for (const ErrorCase &c : cases) {
        Outcome o = Run(c.text);
        EXPECT_EQ(o.parsed, 0) << c.text;
        EXPECT_EQ(o.parseErrors, c.errors) << c.text;
    }
}

TEST_F(Operators, ThereIsAFileOrFolder)
{
    std::string folder = kxtest::ScratchFolderMake("kxop");
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "/file";
    FILE *made = fopen(path.c_str(), "w");
    ASSERT_NE(made, nullptr);
    fclose(made);
    std::string file = "\"" + path + "\"";
    const ValueCase cases[] = {
        {"there is a file \"/nonexistent/kx/none\"", "false"},
        {"there is not a file \"/nonexistent/kx/none\"", "true"},
        {nullptr, "true"},
        {nullptr, "false"},
        {nullptr, "false"},
        {"there is a folder \"/tmp\"", "true"},
        {"there is a directory \"/tmp\"", "true"},
        {"there is a file \"/tmp\"", "false"},
        {"there is an url \"/tmp\"", "true"},
    };
    // Entries 2 to 4 of the table have no text, because the path is known only at run time; they
    // take theirs from the same index here. The table and this array must be kept in step.
    std::string texts[] = {
        "", "", "there is a file " + file, "there is not a file " + file, "there is a folder " + file,
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        std::string text = cases[i].text != nullptr ? cases[i].text : texts[i];
        Outcome o = Run(text);
        EXPECT_EQ(o.evaluated, 1) << text << " errors " << o.errors << o.parseErrors;
        EXPECT_EQ(o.value, cases[i].value) << text;
    }
    // A single factor: the test is one operand of "&".
    Outcome o = Run("there is a file " + file + " & \"!\"");
    // Had the operand taken in the "&" as well, the test would have looked for another path and
    // given a bare "false".
    EXPECT_EQ(o.value, "true!");
    kxtest::ScratchFolderRemove(folder);

    // Without disk access the test fails with 679 rather than answering false, so refusal can be
    // told from absence. TearDown resets the mode.
    KXsecuremode = kKXSecureDisk;
    o = Run("there is a folder \"/tmp\"");
    EXPECT_EQ(o.evaluated, 0);
    EXPECT_EQ(o.errors, "679");
}

TEST_F(Operators, ThereIsAProcessAsksTheProcessTable)
{
    Outcome o = Run("there is a process \"kxnone\"");
    EXPECT_EQ(o.evaluated, 1);
    EXPECT_EQ(o.value, "false");
    o = Run("there is no process \"kxnone\"");
    EXPECT_EQ(o.value, "true");
    KXsecuremode = kKXSecureProcess;
    o = Run("there is a process \"kxnone\"");
    EXPECT_EQ(o.evaluated, 0);
    EXPECT_EQ(o.errors, "681");
    // The operand's own failure.
    KXsecuremode = 0;
    o = Run("there is a file (1 + \"a\")");
    EXPECT_EQ(o.errors, "395 591");
}

TEST_F(Operators, PrecedenceAndGroupingShowInResults)
{
    // Several results tell the groupings apart: 2 ^ 3 ^ 2 is 2 ^ 9 = 512, where from the left it
    // would be 64; 8 - 4 - 2 is 2, from the right 6; 6 bitand 3 bitxor 1 is 2 bitxor 1 = 3,
    // otherwise 2. "- 2 ^ 2" is 4, because the minus binds before the power.
    const ValueCase cases[] = {
        {"2 ^ 3 ^ 2", "512"},
        {"8 - 4 - 2", "2"},
        {"16 / 4 / 2", "2"},
        {"100 div 7 div 2", "7"},
        {"2 + 3 * 4", "14"},
        {"(2 + 3) * 4", "20"},
        {"- 2 ^ 2", "4"},
        {"2 * - 3", "-6"},
        {"1 < 2 = 2 > 1", "true"},
        {"1 bitor 2 bitand 3", "3"},
        {"6 bitand 3 bitxor 1", "3"},
        // "is in" binds like the comparisons, tighter than "=" and looser
        // than "&"
        {"\"a\" & \"b\" is in \"xaby\"", "true"},
        {"\"true\" = \"b\" is in \"abc\"", "true"},
        {"\"true\" = \"b\" is \"b\"", "false"},
        {"\"b\" is in \"abc\" = true", "true"},
    };
    ExpectValues(this, cases, sizeof cases / sizeof cases[0], false, &Operators::Run);

    ASSERT_EQ(ParseOnly("1 is in 2"), 1);
    // A higher number binds tighter, and the word after "is" decides which one it gets. Thus
    // "true" = "b" is in "abc" tests "b" first and is true, while with a plain "is" the comparison
    // runs from the left and is false.
    EXPECT_EQ(root->precedence, 8);
    ASSERT_EQ(ParseOnly("1 is 2"), 1);
    EXPECT_EQ(root->precedence, 7);
}

TEST_F(Operators, ArraysElementByElement)
{
    KXVariable *v = Declare("xyz");
    SetArray(v, {{"a", "1"}, {"b", "2.5"}});
    ASSERT_EQ(ParseOnly("xyz + 1"), 1);
    ASSERT_EQ(VariableOf(root->left), v);

    Outcome o = EvalRoot();
    ASSERT_EQ(o.evaluated, 1) << o.errors;
    EXPECT_EQ(o.form, KXformarray);
    // The variable keeps its own array.
    EXPECT_EQ(Element(&v->value, "a"), "1");

    // The elements start as 1 and 2.5; the columns give them after the operation. xyz wrap 2
    // leaves 2.5 because ((2.5 - 1) mod 2) + 1 is 2.5, and xyz div 2 cuts 1.25 to 1.
    struct ArrayCase {
        const char *text;
        const char *a;
        const char *b;
    } cases[] = {
        {"xyz + 1", "2", "3.5"},
        {"1 + xyz", "2", "3.5"},
        {"xyz * 2", "2", "5"},
        {"2 * xyz", "2", "5"},
        {"xyz - 1", "0", "1.5"},
        {"- 1 + xyz", "0", "1.5"},
        {"xyz / 2", "0.5", "1.25"},
        {"xyz div 2", "0", "1"},
        {"xyz mod 2", "1", "0.5"},
        {"xyz wrap 2", "1", "2.5"},
        {"xyz + xyz", "2", "5"},
        {"xyz * xyz", "1", "6.25"},
        {"xyz + \" 1 \"", "2", "3.5"},
    };
    for (const ArrayCase &c : cases) {
        ASSERT_EQ(ParseOnly(c.text), 1) << c.text;
        // Evaluated here and not through EvalRoot, whose working value ends with the call, because
        // the elements are read from the array in w.
        KXWorkValue w;
        KXexecutionerrors->Clear();
        ASSERT_EQ(root->Eval(w), 1) << c.text << " errors " << Codes(KXexecutionerrors);
        ASSERT_EQ(w.form, KXformarray) << c.text;
        // The result is an array that belongs to w, not the variable's own array changed in place.
        EXPECT_TRUE(w.arrayOwned) << c.text;
        EXPECT_EQ(Element(w.array, "a"), c.a) << c.text;
        EXPECT_EQ(Element(w.array, "b"), c.b) << c.text;
        EXPECT_EQ(Element(&v->value, "a"), "1") << c.text;
        EXPECT_EQ(Element(&v->value, "b"), "2.5") << c.text;
    }

    // A number may stand before an array with "+" and "*", but "-", "/", "div", "mod" and "wrap"
    // refuse an array on the right. xyz * 1e308 fails on the element 2.5, since 2.5e308 is past
    // the largest double. "^" and "bitand" give the code they have for a left operand that is no
    // number.
    const ErrorCase failures[] = {
        {"1 - xyz", "314"},
        {"xyz - xyz", "314"},
        {"1 / xyz", "377"},
        {"1 div xyz", "157"},
        {"1 mod xyz", "320"},
        {"1 wrap xyz", "645"},
        {"xyz / 0", "153 374"},
        {"xyz div 0", "153 154"},
        {"xyz mod 0", "153 317"},
        {"xyz wrap 0", "153 642"},
        {"xyz * 1e308", "303 593"},
        {"xyz + \"q\"", "395"},
        {"xyz ^ 2", "400"},
        {"xyz bitand 1", "16"},
    };
    for (const ErrorCase &c : failures) {
        ASSERT_EQ(ParseOnly(c.text), 1) << c.text;
        Outcome f = EvalRoot();
        EXPECT_EQ(f.evaluated, 0) << c.text;
        EXPECT_EQ(f.errors, c.errors) << c.text;
    }
    EXPECT_EQ(Element(&v->value, "a"), "1");
}

TEST_F(Operators, ArrayArithmeticNeedsNumbersAndMatchingKeys)
{
    KXVariable *x = Declare("xyz");
    KXVariable *a = Declare("abc");
    // Parsed before the variables have values: the tree names the variables, and each Eval reads
    // what they hold at that moment.
    ASSERT_EQ(ParseOnly("xyz + abc"), 1);
    SetArray(x, {{"a", "1"}, {"b", "2"}});
    SetArray(a, {{"A", "10"}});
    // Keys match ignoring case; elements without a partner stay.
    KXWorkValue w;
    ASSERT_EQ(root->Eval(w), 1);
    EXPECT_EQ(Element(w.array, "a"), "11");
    EXPECT_EQ(Element(w.array, "b"), "2");

    // A key found only on the right is an error, while one found only on the left is kept
    // unchanged, as b was above.
    SetArray(a, {{"c", "10"}});
    Outcome o = EvalRoot();
    EXPECT_EQ(o.evaluated, 0);
    EXPECT_EQ(o.errors, "8");

    SetArray(a, {{"a", "q"}});
    o = EvalRoot();
    EXPECT_EQ(o.errors, "8");

    ASSERT_EQ(ParseOnly("xyz + 1"), 1);
    SetArray(x, {{"a", "1"}, {"b", "text"}});
    o = EvalRoot();
    EXPECT_EQ(o.evaluated, 0);
    EXPECT_EQ(o.errors, "8");
}

TEST_F(Operators, ArrayComparisons)
{
    KXVariable *x = Declare("xyz");
    KXVariable *a = Declare("abc");
    ASSERT_EQ(ParseOnly("xyz = abc"), 1);
    SetArray(x, {{"a", "1"}, {"b", "two"}});
    SetArray(a, {{"a", "1.0"}, {"b", "TWO"}});
    // Elements follow the rule for single values: 1 equals 1.0 as numbers, and "two" equals "TWO"
    // only while case is ignored.
    EXPECT_EQ(EvalRoot().value, "true");
    EXPECT_EQ(EvalRoot(true).value, "false");

    SetArray(a, {{"a", "1"}, {"c", "two"}});
    EXPECT_EQ(EvalRoot().value, "false");
    SetArray(a, {{"a", "1"}});
    EXPECT_EQ(EvalRoot().value, "false");

    // An array is never equal to a value that is not one.
    ASSERT_EQ(ParseOnly("xyz <> \"\""), 1);
    EXPECT_EQ(EvalRoot().value, "true");
    ASSERT_EQ(ParseOnly("xyz = \"\""), 1);
    EXPECT_EQ(EvalRoot().value, "false");
    // Without the arrays rule an array reads as empty.
    ASSERT_EQ(ParseOnly("xyz <= \"\""), 1);
    // The array counts as empty text here and empty <= "" holds, so "<=" can be true where "=" is
    // false.
    EXPECT_EQ(EvalRoot().value, "true");
    ASSERT_EQ(ParseOnly("xyz is xyz"), 1);
    EXPECT_EQ(EvalRoot().value, "true");
    ASSERT_EQ(ParseOnly("xyz is abc"), 1);
    EXPECT_EQ(EvalRoot().value, "false");
}

// Working values for direct comparisons.
struct Value {
    KXWorkValue w;
    explicit Value(const char *text) { w.SetStaticCString(text); }
    explicit Value(double x) { w.SetNumber(x); }
};

TEST_F(Operators, CompareAnswersSignsAndOrdersArrays)
{
    KXWorkValue settings;
    {
        Value a("abc"), b("ABD");
        EXPECT_LT(KXWorkValueCompare(a.w, b.w, settings, false), 0);
        EXPECT_GT(KXWorkValueCompare(b.w, a.w, settings, false), 0);
    }
    {
        // A number that is compared as text is formatted first.
        Value a(2.5), b("2.5x");
        // "2.5x" is no number, so 2.5 becomes text and sorts first as the shorter of two texts
        // that begin alike.
        EXPECT_LT(KXWorkValueCompare(a.w, b.w, settings, false), 0);
        Value c(10), d("9");
        // Both read as numbers, and 10 > 9; as text "10" would come before "9".
        EXPECT_GT(KXWorkValueCompare(c.w, d.w, settings, false), 0);
    }
    {
        // Texts that read as numbers are converted once and keep it.
        Value a("1e1"), b("10");
        EXPECT_EQ(KXWorkValueCompare(a.w, b.w, settings, false), 0);
        // The comparison writes the number it read back into the operand, so a later use need not
        // read the text again.
        EXPECT_EQ(a.w.form, KXformtextnumber);
        EXPECT_EQ(a.w.number, 10);
    }

    KXVariableValue left;
    KXVariableValue right;
    ASSERT_TRUE(left.MakeArray(8));
    ASSERT_TRUE(right.MakeArray(8));
    KXWorkValue context;
    left.EnsureElement(context, KXStringRef("k", 1))->AssignNumber(1);
    right.EnsureElement(context, KXStringRef("j", 1))->AssignNumber(1);
    KXWorkValue l;
    KXWorkValue r;
    l.SetArray(&left, false);
    r.SetArray(&right, false);
    // Each array has one element but under a different key, so neither is the lesser and the
    // answer is a special one.
    EXPECT_EQ(KXWorkValueCompare(l, r, settings, true), KXcompareunordered);
    right.EnsureElement(context, KXStringRef("k", 1))->AssignNumber(1);
    // r refers to right itself, so the new element counts without another SetArray. left now has 1
    // element against 2 and is the lesser.
    EXPECT_LT(KXWorkValueCompare(l, r, settings, true), 0);
    Value n(5);
    EXPECT_EQ(KXWorkValueCompare(l, n.w, settings, true), -1);
    EXPECT_EQ(KXWorkValueCompare(n.w, l, settings, true), 1);
    // Without the arrays flag an array reads as empty text.
    Value e("");
    EXPECT_EQ(KXWorkValueCompare(l, e.w, settings, false), 0);
}

// Which "x & ..." chains may be appended to x in place: only those whose
// other operands can change no variable, so that x is the same before and
// after them.
TEST_F(Operators, ConcatChainsThatMayAppendInPlace)
{
    KXVariable *s = Declare("s");
    Declare("a");
    const struct {
        const char *text;
        bool inPlace;
    } cases[] = {
        {"s & \"x\"", true},
        {"s && a", true},
        {"s & a & 1 + 2 & \",\"", true},
        {"s & (a & 1) && true", true},
        {"s & f(1)", false},
        {"s & the date", false},
        {"s & a[1]", false},
        {"s & (there is a file \"x\")", false},
        {"s + 1", false},
        {"(s & 1) & 2", false},
        {"\"x\" & s", false},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(ParseOnly(c.text), 1) << c.text;
        // Gives the variable reference at the left end of the chain, or null when appending in
        // place is ruled out, as by a call or an array element among the later operands.
        // Parentheses around a later operand do no harm, but around the start of the chain they
        // give null.
        KXVariableRef *head = KXConcatChainHead(root);
        if (c.inPlace) {
            ASSERT_NE(head, nullptr) << c.text;
            EXPECT_EQ(VariableOf(head), s) << c.text;
        } else {
            EXPECT_EQ(head, nullptr) << c.text;
        }
    }
}

// The tail of a chain evaluates as the chain does with an empty first
// operand, and fails with the chain's own errors.
TEST_F(Operators, ConcatChainTailAndItsErrors)
{
    Declare("s");
    ASSERT_EQ(ParseOnly("s & 1 && 2 & 3"), 1);
    KXWorkValue w;
    ASSERT_EQ(KXConcatChainEvalTail(root, w), 1);
    KXStringRef text = w.GetText();
    // With s taken as empty, joining 1 gives "1", && 2 adds a space and gives "1 2", and & 3 gives
    // "1 23".
    EXPECT_EQ(std::string(text.data, text.length), "1 23");

    ASSERT_EQ(ParseOnly("s & 1 && (1 div 0) & 3"), 1);
    Outcome whole = EvalRoot();
    KXexecutionerrors->Clear();
    KXWorkValue failed;
    EXPECT_EQ(KXConcatChainEvalTail(root, failed), 0);
    EXPECT_EQ(Codes(KXexecutionerrors), whole.errors);
    // From the inside: 159 for the zero divisor, 117 for the right operand of "&&", 118 for the
    // left operand of the last "&".
    EXPECT_EQ(whole.errors, "159 117 118");
}

}  // namespace
