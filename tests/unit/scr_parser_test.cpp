// The expression parser: tree shapes for every precedence level and
// grouping direction, the single-factor and comma forms, the values of the
// parser's own nodes, and every parse error with its line and column.
#include "commands/cmd_function.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_factory.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_operators.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "tests/support/captured_output.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The operator code is the index into the table, so the order of the entries is part of the tests:
// 10 is "+", 11 is "-", 19 is "<>". A code outside 0 to 29 answers "?", the same text as code 0,
// instead of reading past the 30 entries.
const char *OperatorSymbol(int16_t code)
{
    static const char *const symbols[] = {
        "?",  "group", "not", "bitnot", "^", "there", "*",      "/",      "div",   "mod",
        "+",  "-",     "&",   "&&",     "<", "<=",    ">=",     ">",      "contains", "<>",
        "=",  "is",    "bitand", "bitxor", "bitor", "and", "or", "wrap", "begins", "ends",
    };
    return code >= 0 && code <= 29 ? symbols[code] : "?";
}

std::string Text(const KXName *name)
{
    // The length decides where the text ends, not a terminating zero, and the result is a copy
    // that stays valid after the name is gone.
    return std::string(name->text, name->length);
}

// A compact prefix form of a tree: op(left, right), neg(x) for a unary
// minus, 'text' for literals, numbers as written, c<text> for constants,
// names for variables, call:name(arguments), fn for built-in functions.
std::string Print(KXExpression *e)
{
    // A missing child or argument is a null pointer and has to be caught before the casts and
    // before e->left is read. It is also how an empty argument shows up: "foo(1,)" prints as
    // "call:foo(1, null)".
    if (e == nullptr)
        return "null";
    if (auto *n = dynamic_cast<KXNumberLiteral *>(e))
        return Text(n->GetName());
    if (auto *l = dynamic_cast<KXLiteral *>(e))
        return "'" + Text(l->GetName()) + "'";
    if (auto *c = dynamic_cast<KXConstantValue *>(e))
        return "c" + std::string(c->GetText().data, c->GetText().length);
    // A reference prints as the name of the variable it resolves to, or "var" when it resolves to
    // none. Indexes print only as their count: xyz[1]["k"] gives "xyz[2]", and xyz[1, 2] gives
    // "xyz[1]" because the comma list inside one pair of brackets is a single index.
    if (auto *r = dynamic_cast<KXVariableRef *>(e)) {
        KXWorkValue w;
        KXVariable *v = r->Resolve(w);
        std::string s = v != nullptr ? Text(v->GetName()) : "var";
        if (r->GetIndexCount() > 0)
            s += "[" + std::to_string(r->GetIndexCount()) + "]";
        return s;
    }
    if (auto *call = dynamic_cast<KXFunctionCall *>(e)) {
        std::string s = "call:" + Text(call->GetName()) + "(";
        for (size_t i = 0; i < call->GetArgumentCount(); i++)
            s += (i > 0 ? ", " : "") + Print(call->GetArgument(i));
        return s + ")";
    }
    // Both classes of call print in the same form, so an expected tree does not say which of the
    // two the parser made.
    if (auto *call = dynamic_cast<KXPendingFunctionCall *>(e)) {
        std::string s = "call:" + Text(call->GetName()) + "(";
        for (size_t i = 0; i < call->GetArgumentCount(); i++)
            s += (i > 0 ? ", " : "") + Print(call->GetArgument(i));
        return s + ")";
    }
    // Built-in functions print without their arguments, so "abs(2) + 1" becomes "+(fn, 1)". A test
    // that cares about the arguments of such a function cannot see them here.
    if (dynamic_cast<KXUndefinedFunction *>(e) != nullptr || dynamic_cast<KXArgumentFunction *>(e) != nullptr ||
        dynamic_cast<KXListFunction *>(e) != nullptr)
        return "fn";
    // The comma operator gets its own branch because the symbol table has no entry for it.
    if (dynamic_cast<KXCommaOperator *>(e) != nullptr)
        return ",(" + Print(e->left) + ", " + Print(e->right) + ")";
    // Stays -1 for a node that is neither kind of operator, which then falls through to the final
    // "?".
    int16_t code = -1;
    if (auto *o = dynamic_cast<KXUndefinedOperator *>(e))
        code = o->GetCode();
    else if (auto *o = dynamic_cast<KXOperator *>(e))
        code = o->GetCode();
    if (code >= 0) {
        std::string symbol = OperatorSymbol(code);
        // An operator without a left child is a prefix operator. Code 11 serves both the binary
        // and the unary minus, so only the missing child tells them apart: "2 - - 3" prints as
        // "-(2, neg(3))".
        if (e->left == nullptr) {
            if (code == 11)
                symbol = "neg";
            return symbol + "(" + Print(e->right) + ")";
        }
        return symbol + "(" + Print(e->left) + ", " + Print(e->right) + ")";
    }
    return "?";
}

// Gives each test a name table and empty error lists, and holds the helpers that parse a text and
// read back the recorded errors. Errors pile up within one test, so a loop that looks at the first
// error has to clear the list before each case.
class Parser : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        // This flag is global, and one test sets it to 1. Resetting it here and in TearDown keeps
        // it from reaching another test, even when an assertion ends that test early.
        KXexplicitvars = 0;
    }
    void TearDown() override
    {
        KXexplicitvars = 0;
        KXErrorListsDestroy();
    }

    // Parses text at script level of a handler list; answers the result and
    // fills the tree's print and the text of the next token.
    int Parse(const std::string &text, bool singleFactor, bool allowComma, std::string *tree,
              std::string *rest = nullptr)
    {
        // The list, the tokenizer and the tree live only for this call, so variables declared by
        // one text are not seen by the next. That is why the tree is handed back as a string,
        // printed and deleted while list and t still exist.
        KXHandlerList list;
        KXTokenizer t(nullptr, &list, text.c_str());
        KXExpression *root = nullptr;
        int result = t.ParseExpression(singleFactor, allowComma, &root);
        *tree = Print(root);
        // Reading one more token from the same tokenizer shows where the parser stopped. "<end>"
        // stands for every result other than a token: end of line, end of script or a failed read.
        if (rest != nullptr) {
            uint8_t kind;
            *rest = t.Next(&kind) == KXtokenread ? std::string(t.GetTokenText().data, t.GetTokenText().length)
                                                 : std::string("<end>");
        }
        // Runs after success and failure alike; root starts as null, and deleting null does
        // nothing.
        delete root;
        return result;
    }

    std::string FirstError()
    {
        // With no line break in the text, find answers npos and substr takes everything, so a
        // single record comes back whole and an empty list gives an empty string.
        KXStringRef text = KXparseerrors->GetText();
        std::string all(text.data, text.length);
        return all.substr(0, all.find('\n'));
    }

    std::string AllErrors()
    {
        // Records are separated by line breaks, so searching this text for "\n122," finds a record
        // that starts with 122 but is not the first one.
        KXStringRef text = KXparseerrors->GetText();
        return std::string(text.data, text.length);
    }
};

struct ShapeCase {
    const char *text;
    const char *tree;
};

TEST_F(Parser, TreeShapesFollowPrecedenceAndGrouping)
{
    // Each row is a text and the form Print gives its tree, with the tighter operator deeper
    // inside. In "1 + 2 div 3 mod 4" div and mod bind tighter than "+" and group to the left, so 2
    // div 3 is taken first, then mod 4, then the sum. The unary minus binds tighter than the
    // power: "- 2 ^ 2" squares negative two.
    const ShapeCase cases[] = {
        // the examples of the precedence rules
        {"2 + 3 * 4", "+(2, *(3, 4))"},
        {"2 * 3 + 4", "+(*(2, 3), 4)"},
        {"2 ^ 3 ^ 2", "^(2, ^(3, 2))"},
        {"8 - 4 - 2", "-(-(8, 4), 2)"},
        {"a = b and c", "and(=(a, b), c)"},
        {"not a and b", "and(not(a), b)"},
        {"- 3 * 2", "*(neg(3), 2)"},
        {"2 * - 3", "*(2, neg(3))"},
        {"2 - - 3", "-(2, neg(3))"},
        {"(2 + 3) * 4", "*(group(+(2, 3)), 4)"},
        // 13 over 12, and unary bitnot
        {"- 2 ^ 2", "^(neg(2), 2)"},
        {"bitnot 1 + 2", "+(bitnot(1), 2)"},
        {"2 ^ 3 * 4", "*(^(2, 3), 4)"},
        // 11 over 10, left grouping within 11
        {"1 + 2 div 3 mod 4", "+(1, mod(div(2, 3), 4))"},
        {"6 / 3 wrap 2", "wrap(/(6, 3), 2)"},
        {"1 - 2 * 3 - 4", "-(-(1, *(2, 3)), 4)"},
        // 10 over 9, left grouping within 9
        {"1 & 2 + 3", "&(1, +(2, 3))"},
        {"1 && 2 & 3", "&(&&(1, 2), 3)"},
        // 9 over 8, left grouping within 8
        {"1 < 2 & 3", "<(1, &(2, 3))"},
        {"1 <= 2 >= 3", ">=(<=(1, 2), 3)"},
        {"1 > 2 contains 3", "contains(>(1, 2), 3)"},
        {"x begins with y & z", "begins(x, &(y, z))"},
        {"x ends with y", "ends(x, y)"},
        // 8 over 7, left grouping within 7
        {"1 = 2 < 3", "=(1, <(2, 3))"},
        {"1 <> 2 is 3", "is(<>(1, 2), 3)"},
        // 7 over 6 over 5 over 4 over 3 over 2
        {"1 bitand 2 = 3", "bitand(1, =(2, 3))"},
        {"1 bitxor 2 bitand 3", "bitxor(1, bitand(2, 3))"},
        {"1 bitor 2 bitxor 3", "bitor(1, bitxor(2, 3))"},
        {"1 and 2 bitor 3", "and(1, bitor(2, 3))"},
        {"1 or 2 and 3", "or(1, and(2, 3))"},
        {"1 and 2 or 3", "or(and(1, 2), 3)"},
        {"1 or 2 or 3", "or(or(1, 2), 3)"},
        // every level at once, loosest first
        {"1 or 2 and 3 bitor 4 bitxor 5 bitand 6 = 7 < 8 & 9 + 10 * 11 ^ 12",
         "or(1, and(2, bitor(3, bitxor(4, bitand(5, =(6, <(7, &(8, +(9, *(10, ^(11, 12)))))))))))"},
        // parentheses
        {"2 * (3 + (4 - 1)) ^ 2", "*(2, ^(group(+(3, group(-(4, 1)))), 2))"},
        {"((1))", "group(group(1))"},
        {"(1, 2)", "group(,(1, 2))"},
        {"(- 1)", "group(neg(1))"},
        // operands
        {"\"a b\" & \"c\"", "&('a b', 'c')"},
        {"two + three", "+(c2, c3)"},
        {"1.50", "1.50"},
        {"foo(1, 2 + 3)", "call:foo(1, +(2, 3))"},
        {"foo()", "call:foo()"},
        {"foo(1,)", "call:foo(1, null)"},
        {"abs(2) + 1", "+(fn, 1)"},
        {"the templatebutton", "fn"},
        {"xyz[1]", "xyz[1]"},
        {"xyz[1][\"k\"] & 2", "&(xyz[2], 2)"},
        {"xyz[1, 2] + 1", "+(xyz[1], 1)"},
        {"templatebutton()", "fn"},
        {"0x1F + 2e3", "+(0x1F, 2e3)"},
    };
    // EXPECT lets the remaining rows run after a mismatch. The error list is not cleared between
    // rows, so the errors printed with a failure can include records left by earlier rows.
    for (const ShapeCase &c : cases) {
        std::string tree;
        EXPECT_EQ(Parse(c.text, false, false, &tree), 1) << c.text << "\n" << AllErrors();
        EXPECT_EQ(tree, c.tree) << c.text;
    }
}

TEST_F(Parser, AFunctionWordWithoutArgumentsIsAWord)
{
    std::string tree;
    // A recorded error does not mean that the parse failed. The attempt to read "length" as a
    // function finds no opening parenthesis and records 124, then the parser goes back and takes
    // the word as an operand, so the result is still 1. Callers have to go by the result, not by
    // the list.
    EXPECT_EQ(Parse("length + 1", false, false, &tree), 1);
    EXPECT_EQ(tree, "+('length', 1)");
    // the failed attempt's error stays in the list
    EXPECT_EQ(FirstError().substr(0, 4), "124,");
}

TEST_F(Parser, TheUnknownWordIsACallWithoutParameters)
{
    std::string tree;
    // The article makes the unknown word a call with no arguments. Record 143 is left behind
    // although the parse succeeds.
    EXPECT_EQ(Parse("the foo", false, false, &tree), 1);
    EXPECT_EQ(tree, "call:foo()");
    EXPECT_EQ(FirstError().substr(0, 4), "143,");
}

// With singleFactor set the parser stops after one operand and its prefix operators: "- 2 * 3"
// gives neg(2) and leaves "*". With allowComma set a comma joins expressions, grouping to the
// left; without it the comma ends the expression and stays unread.
struct StopCase {
    const char *text;
    bool singleFactor;
    bool allowComma;
    const char *tree;
    const char *rest;
};

TEST_F(Parser, WhereAnExpressionEnds)
{
    // A comma at the very start counts as an empty operand: ",x" succeeds with an empty literal
    // and leaves the comma for the caller. Wholly empty text is an error instead, 114 in the table
    // of malformed expressions.
    const StopCase cases[] = {
        {",x", false, false, "''", ","},
        {"f,x", false, false, "f", ","},
        {"1,2", false, true, ",(1, 2)", "<end>"},
        {"1, 2, 3", false, true, ",(,(1, 2), 3)", "<end>"},
        {"1 2", false, false, "1", "2"},
        {"a into b", false, false, "a", "into"},
        {"1 + 2)", false, false, "+(1, 2)", ")"},
        {"a & b", true, false, "a", "&"},
        {"(1 + 2) * 3", true, false, "group(+(1, 2))", "*"},
        {"- 2 * 3", true, false, "neg(2)", "*"},
        {"1 + 2 then", false, false, "+(1, 2)", "then"},
    };
    for (const StopCase &c : cases) {
        std::string tree;
        std::string rest;
        EXPECT_EQ(Parse(c.text, c.singleFactor, c.allowComma, &tree, &rest), 1) << c.text << "\n" << AllErrors();
        EXPECT_EQ(tree, c.tree) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
}

// The expected text is compared only with the beginning of the first record, so whatever follows
// the column in that record does not matter.
struct ErrorCase {
    const char *text;
    bool allowComma;
    const char *firstError;  // "number,line,column"
};

TEST_F(Parser, MalformedExpressionsGiveTheirErrorAtTheirPosition)
{
    // A wrong token is reported at its own start: in "(1 2)" the 2 stands in column 4. When the
    // text runs out, the position is the start of the last token read: "1 +" gives column 3 and
    // "(1 + 2" gives column 6.
    const ErrorCase cases[] = {
        {"", false, "114,1,1"},
        {"(1 + 2", false, "116,1,6"},
        {"1 +", false, "114,1,3"},
        {"* 2", false, "112,1,1"},
        {")", false, "114,1,1"},
        {"()", false, "114,1,2"},
        {"(1 +)", false, "114,1,5"},
        {"(1 2)", false, "119,1,4"},
        {"1 not 2", false, "113,1,3"},
        {"not not", false, "114,1,5"},
        {"1 , , 2", true, "112,1,5"},
        {"(1,)", false, "114,1,4"},
        {"1 + ]", false, "117,1,5"},
        {"1 + into", false, "117,1,5"},
        {"the abs of", false, "114,1,9"},
        {"char 1 of", false, "41,1,8"},
        {"line 1 of char 2 of x", false, "37,1,11"},
        {"xyz[1", false, "443,1,5"},
        {"xyz[]", false, "117,1,5"},
        {"12abc", false, "118,1,1"},
        {"1 + \"ab", false, "268,1,5"},
    };
    for (const ErrorCase &c : cases) {
        // FirstError looks at the top of a shared list, so without this every later case would be
        // compared with the record of the first one.
        KXparseerrors->Clear();
        std::string tree;
        EXPECT_EQ(Parse(c.text, false, c.allowComma, &tree), 0) << c.text;
        std::string first = FirstError();
        EXPECT_EQ(first.substr(0, strlen(c.firstError)), c.firstError) << c.text << "\n" << AllErrors();
    }
}

TEST_F(Parser, FailedFunctionWithArticleAddsItsOwnError)
{
    std::string tree;
    EXPECT_EQ(Parse("the abs of", false, false, &tree), 0);
    // The table above shows that 114 is the first record for this text. The leading line breaks in
    // the two searches therefore ask for 122 and 110 as additional records, without fixing which
    // of them comes first.
    std::string all = AllErrors();
    EXPECT_NE(all.find("\n122,"), std::string::npos) << all;
    EXPECT_NE(all.find("\n110,"), std::string::npos) << all;
}

TEST_F(Parser, ExplicitVariablesRefuseUndeclaredWords)
{
    KXexplicitvars = 1;
    const char *texts[] = {"xyz", "xyz[1]", "1 + length"};
    for (const char *text : texts) {
        KXparseerrors->Clear();
        std::string tree;
        EXPECT_EQ(Parse(text, false, false, &tree), 0) << text;
        // The record is searched for in the whole list and without a column. The word does not
        // stand at the same place in each text, and for "1 + length" a record of the failed
        // function attempt may come before it.
        EXPECT_NE(AllErrors().find("118,1,"), std::string::npos) << text << "\n" << AllErrors();
    }
    // quoted strings and numbers stay fine
    std::string tree;
    EXPECT_EQ(Parse("\"xyz\" & 1", false, false, &tree), 1);
}

TEST_F(Parser, ParenthesisDepthStopsAtItsLimitInsteadOfWrapping)
{
    // Exactly the limit has to pass and one more has to fail, which fixes the limit from both
    // sides. Both texts are balanced, so depth is the only thing that can refuse the second.
    std::string deepest(KXmaximumparenthesisdepth, '(');
    deepest += "1" + std::string(KXmaximumparenthesisdepth, ')');
    std::string tree;
    EXPECT_EQ(Parse(deepest, false, false, &tree), 1) << AllErrors();

    std::string tooDeep(KXmaximumparenthesisdepth + 1, '(');
    tooDeep += "1" + std::string(KXmaximumparenthesisdepth + 1, ')');
    KXparseerrors->Clear();
    EXPECT_EQ(Parse(tooDeep, false, false, &tree), 0);
    // At the parenthesis that goes one level too deep.
    std::string expected = std::to_string(KXerrorparenthesisdepth) + ",1," +
                           std::to_string(KXmaximumparenthesisdepth + 1);
    // The parentheses start in column 1 without gaps, so the one that is too deep stands in column
    // limit + 1. With a limit of 4 it would be the fifth, in column 5.
    EXPECT_EQ(FirstError().substr(0, expected.size()), expected);

    // 65537 open parentheses would bring a 16-bit count back to 1
    std::string wrapping(65537, '(');
    // A single closing parenthesis completes the trap: a count that had wrapped to 1 would drop to
    // 0 at it, and the text would look balanced.
    wrapping += "1)";
    KXparseerrors->Clear();
    EXPECT_EQ(Parse(wrapping, false, false, &tree), 0);
}

TEST_F(Parser, NestedArgumentsAndIndexesStopAtTheirLimit)
{
    // Calls, indexes and built-in functions are each nested in themselves, since the limit has to
    // hold for all three kinds of opener.
    const char *openers[] = {"f(", "xyz[", "abs("};
    for (const char *opener : openers) {
        std::string deepest;
        std::string closers = std::string(opener).back() == '[' ? "]" : ")";
        std::string tail;
        // Builds one opener fewer than the limit, with a closer for each; a limit of 4 gives 3.
        // That depth parses and one more does not, so the outermost expression takes up a level of
        // its own.
        for (uint16_t i = 0; i + 1 < KXmaximumexpressionnesting; i++) {
            deepest += opener;
            tail += closers;
        }
        std::string tree;
        KXparseerrors->Clear();
        EXPECT_EQ(Parse(deepest + "1" + tail, false, false, &tree), 1) << opener << "\n" << FirstError();
        KXparseerrors->Clear();
        std::string rest;
        // Adds one opener together with its closer. The brackets stay balanced, so only the depth
        // can make the text fail.
        int result = Parse(deepest + opener + "1" + closers + tail, false, false, &tree, &rest);
        EXPECT_EQ(FirstError().substr(0, 4), std::to_string(KXerrorparenthesisdepth) + ",") << opener;
        // The result is left unchecked for this opener. The same fallback as in "length + 1" takes
        // the outermost abs as a plain word and leaves everything from its parenthesis on unread.
        if (std::string(opener) == "abs(") {
            // a built-in function that does not parse falls back to its word
            EXPECT_EQ(tree, "'abs'");
            EXPECT_EQ(rest, "(");
        } else {
            EXPECT_EQ(result, 0) << opener;
        }
    }
}

TEST_F(Parser, LongOperatorChainsAreDeletedWithoutRecursion)
{
    // A tree as deep as a long script line: deleting it must not use a
    // stack frame per node (a 64 KB stack would not hold them).
    std::string chain = "1";
    // Addition groups to the left, so every "+1" puts the tree so far under a new root, and the
    // chain ends up 200000 levels deep along the left children.
    for (int i = 0; i < 200000; i++)
        chain += "+1";
    std::string tree;
    KXHandlerList list;
    // The tokenizer is used directly instead of through Parse, because Print calls itself for each
    // child and would need the very stack depth that the deletion must avoid.
    KXTokenizer t(nullptr, &list, chain.c_str());
    KXExpression *root = nullptr;
    ASSERT_EQ(t.ParseExpression(false, false, &root), 1);
    delete root;
}

TEST_F(Parser, ErrorsOnLaterLinesCarryTheirLine)
{
    KXHandlerList list;
    const char *script = "on foo\n  put 1\nend foo\n";
    ASSERT_TRUE(list.Parse(nullptr, script));
    KXTokenizer t(nullptr, &list, "\n\n  1 + * 2");
    uint8_t kind;
    // Passes the two empty lines and reads the "1"; the Backup after it makes the expression start
    // at that token, with the line count already at 3. The second operator then stands in column
    // 7, after two blanks and "1 + ".
    ASSERT_EQ(t.NextSkippingLines(&kind), KXtokenread);
    t.Backup();
    KXExpression *root = nullptr;
    EXPECT_EQ(t.ParseExpression(false, false, &root), 0);
    delete root;
    EXPECT_EQ(FirstError().substr(0, 7), "112,3,7");
}

TEST_F(Parser, InsertOperatorWithoutLeftOperandIs115)
{
    KXTokenizer t(nullptr, nullptr, "x");
    KXExpression *current = nullptr;
    KXExpression *root = nullptr;
    // A null current node means that no operand has been read, so the binary operator has nothing
    // to take as its left side. Neither a handler list nor a parsed token is needed to reach this.
    EXPECT_EQ(t.InsertOperator(KXOperatorCreate(10), &current, &root), nullptr);
    EXPECT_EQ(FirstError().substr(0, 4), "115,");
}

TEST_F(Parser, NodeValues)
{
    // A number keeps the text it was written with beside its value: "1.50" stays "1.50" and counts
    // as 1.5. A comma list is text only, made of the written parts, so an empty last part leaves a
    // comma at the end: "x,2.0,".
    struct ValueCase {
        const char *text;
        bool allowComma;
        const char *value;
        bool hasNumber;
        double number;
    } cases[] = {
        {"1.50", false, "1.50", true, 1.5},
        {"0x1F", false, "0x1F", true, 31},
        {"\"a\"", false, "a", false, 0},
        {"pi", false, "3.14159265358979323846", true, 3.141592653589793},
        {"empty", false, "", false, 0},
        {"1,2", true, "1,2", false, 0},
        {"\"x\", 2.0, \"\"", true, "x,2.0,", false, 0},
    };
    for (const auto &c : cases) {
        KXHandlerList list;
        KXTokenizer t(nullptr, &list, c.text);
        KXExpression *root = nullptr;
        EXPECT_EQ(t.ParseExpression(false, c.allowComma, &root), 1) << c.text;
        KXWorkValue w;
        // The null test has to come first, since Eval is called through root. A failed case is
        // recorded, its tree deleted and the loop goes on with the next text.
        if (root == nullptr || root->Eval(w) != 1) {
            ADD_FAILURE() << c.text;
            delete root;
            continue;
        }
        KXStringRef text = w.GetText();
        EXPECT_EQ(std::string(text.data, text.length), c.value) << c.text;
        EXPECT_EQ((w.form & KXformnumber) != 0, c.hasNumber) << c.text;
        if (c.hasNumber) {
            EXPECT_EQ(w.number, c.number) << c.text;
        }
        delete root;
    }
}

TEST_F(Parser, UndeclaredWordEvaluatesToItsName)
{
    KXHandlerList list;
    KXTokenizer t(nullptr, &list, "xyz");
    KXExpression *root = nullptr;
    ASSERT_EQ(t.ParseExpression(false, false, &root), 1);
    // The word is a reference to a variable and not a literal, yet without a stored value it
    // evaluates to its own name.
    ASSERT_NE(root->GetVariableRef(), nullptr);
    KXWorkValue w;
    ASSERT_EQ(root->Eval(w), 1);
    KXStringRef text = w.GetText();
    EXPECT_EQ(std::string(text.data, text.length), "xyz");
    delete root;
}

TEST_F(Parser, NodesWithoutClassFail)
{
    KXWorkValue w;
    // a function word without a class (a template word): no record of its
    // own
    KXExpression *function = KXFunctionCreate(210);
    ASSERT_NE(function, nullptr);
    // This node fails silently, while the user function call below fails and leaves an execution
    // error. The list is cleared between the parts so that each check sees only its own records.
    EXPECT_EQ(function->Eval(w), 0);
    EXPECT_TRUE(KXexecutionerrors->IsEmpty());
    delete function;

    // a user function call
    KXexecutionerrors->Clear();
    KXHandlerList list;
    KXTokenizer t(nullptr, &list, "foo(1)");
    KXExpression *root = nullptr;
    ASSERT_EQ(t.ParseExpression(false, false, &root), 1);
    EXPECT_EQ(root->Eval(w), 0);
    EXPECT_FALSE(KXexecutionerrors->IsEmpty());
    delete root;

    // a command without a class
    KXexecutionerrors->Clear();
    KXStatement *statement = new KXStatement;  // the node of a command without a class
    ASSERT_NE(statement, nullptr);
    // Descriptor 2 is standard error. The capture has to start before Exec, because the message is
    // written during that call.
    kxtest::CapturedOutput stderrTaken(2);
    EXPECT_EQ(statement->Exec(w), KXstatuserror);
    EXPECT_EQ(stderrTaken.Take(), "ERROR: tried to exec a statement\n");
    EXPECT_FALSE(KXexecutionerrors->IsEmpty());
    delete statement;

    // an operator code that is no operator
    KXExpression *none = KXOperatorCreate(0);
    EXPECT_EQ(none->precedence, KXprecedenceoperand);
    EXPECT_EQ(none->Eval(w), 0);
    delete none;
}

TEST_F(Parser, ArgumentLists)
{
    struct ArgumentCase {
        const char *text;
        int result;
        uint16_t count;
        const char *error;  // first error, or ""
    } cases[] = {
        {"(1,2,3,4,5,6,7)", 1, 7, ""},
        {"(1,2,3,4,5,6,7,8)", 0, 0, "125,"},
        {"()", 1, 0, ""},
        {"(1", 0, 0, "125,"},
        {"(", 0, 0, "114,"},
        {"1", 0, 0, "124,"},
        {"(1 2)", 0, 0, "126,"},
    };
    for (const auto &c : cases) {
        KXparseerrors->Clear();
        KXHandlerList list;
        KXTokenizer t(nullptr, &list, c.text);
        KXExpression node;
        KXExpression *arguments[KXExpression::kMaximumArguments] = {};
        // The starting value 99 shows that the count is written in every case, also on failure,
        // where it has to be 0.
        uint16_t count = 99;
        EXPECT_EQ(node.ParseArgumentList(t, arguments, &count), c.result) << c.text;
        EXPECT_EQ(count, c.count) << c.text;
        // An empty expected error compares zero characters, so the rows that succeed do not look
        // at the list.
        EXPECT_EQ(FirstError().substr(0, strlen(c.error)), c.error) << c.text;
        // The parsed arguments belong to the caller. After a failure the count is 0 and there is
        // nothing to delete.
        KXExpression::DeleteArguments(arguments, count);
    }
}

TEST_F(Parser, TimeClauseUnits)
{
    struct UnitCase {
        const char *text;
        uint16_t unit;
        bool clause;
    } cases[] = {
        {"in 5", KXunitticks, true},          {"in 2 seconds", KXunitseconds, true},
        {"in 2 second", KXunitseconds, true}, {"in 3 millisecs", KXunitmilliseconds, true},
        {"in 1 ticks", KXunitticks, true},    {"", KXunitticks, false},
    };
    for (const auto &c : cases) {
        KXHandlerList list;
        KXTokenizer t(nullptr, &list, c.text);
        KXStatement statement;
        KXExpression *expression = nullptr;
        uint16_t unit = 0;
        // A missing clause is no failure: empty text answers 1, leaves the expression null and
        // sets the unit to ticks, which is also the unit when none is named.
        EXPECT_EQ(statement.ParseTimeClause(t, &expression, &unit), 1) << c.text;
        EXPECT_EQ(unit, c.unit) << c.text;
        EXPECT_EQ(expression != nullptr, c.clause) << c.text;
        delete expression;
    }
}

TEST_F(Parser, ModifierKeys)
{
    // The keys are bits. shiftkey is 1, commandkey and optionkey together make 6, and ctrlkey with
    // altkey fills the same two bits, so adding shiftkey gives 7. A word such as else ends the
    // list, while an unknown word after a key fails but leaves the keys gathered so far.
    struct KeyCase {
        const char *text;
        int result;
        uint16_t keys;
        const char *error;
    } cases[] = {
        {"shiftkey", 1, 1, ""},
        {"commandkey, optionkey", 1, 6, ""},
        {"ctrlkey,altkey,shiftkey", 1, 7, ""},
        {"shiftkey else", 1, 1, ""},
        {"foo", 0, 0, "393,"},
        {"shiftkey foo", 0, 1, "396,"},
        {"", 0, 0, "397,"},
    };
    for (const auto &c : cases) {
        KXparseerrors->Clear();
        KXTokenizer t(nullptr, nullptr, c.text);
        KXStatement statement;
        uint16_t keys = 0;
        EXPECT_EQ(statement.ParseModifierKeys(t, &keys), c.result) << c.text;
        EXPECT_EQ(keys, c.keys) << c.text;
        EXPECT_EQ(FirstError().substr(0, strlen(c.error)), c.error) << c.text;
    }
}

TEST_F(Parser, UndefinedFunctionTakesOnlyTheArticleOrEmptyBrackets)
{
    std::string tree;
    std::string rest;
    // "templatebutton(1)" is no call of it: the word stands alone
    EXPECT_EQ(Parse("templatebutton(1)", false, false, &tree, &rest), 1);
    // The shapes table has the two forms that do give the function, with the article and with
    // empty parentheses. With an argument the attempt leaves record 141, and the parenthesis stays
    // unread.
    EXPECT_EQ(tree, "'templatebutton'");
    EXPECT_EQ(rest, "(");
    EXPECT_NE(AllErrors().find("141,"), std::string::npos) << AllErrors();
}

TEST_F(Parser, ItIsTheHandlersLocal)
{
    KXHandlerList list;
    ASSERT_TRUE(list.Parse(nullptr, "on foo\nend foo\n"));
    KXHandler *handler = list.GetHandler(KXhandlermessage, 0);
    // The text is empty because the tokenizer serves only as the carrier of the list and the
    // handler.
    KXTokenizer t(nullptr, &list, "");
    t.SetHandler(handler);
    KXVariableRef *first = nullptr;
    KXVariableRef *second = nullptr;
    ASSERT_EQ(KXStatement::GetItVariable(t, &first), 1);
    // The second request has to find the local made by the first. It answers a separate reference
    // to the same variable, so the local count stays at 1 and both references have to be deleted.
    ASSERT_EQ(KXStatement::GetItVariable(t, &second), 1);
    EXPECT_EQ(handler->GetLocalCount(), 1);
    EXPECT_STREQ(KXNameGetCString(handler->GetLocal(0).name), "it");
    EXPECT_TRUE(first->IsSame(second));
    delete first;
    delete second;
}

TEST_F(Parser, NodePositionOfTheFirstToken)
{
    KXHandlerList list;
    KXTokenizer t(nullptr, &list, "abc + 1");
    KXExpression *root = nullptr;
    ASSERT_EQ(t.ParseExpression(false, false, &root), 1);
    ASSERT_NE(root->left, nullptr);
    EXPECT_EQ(root->left->line, 1);
    EXPECT_EQ(root->left->column, 1);
    EXPECT_EQ(root->line, 1);
    delete root;
}

}  // namespace
