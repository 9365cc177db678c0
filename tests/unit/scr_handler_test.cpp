// Compiling scripts into handler lists: every handler kind, private
// handlers, duplicates, parameters, lookups by name key, the handler
// listing, and the parse errors of malformed scripts.
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_factory.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Parse reports through the shared KXparseerrors list, so every test starts with lists created
// afresh. The tests compile with a null first argument: no object is needed to turn a script into
// handlers.
class Handlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
    }
    void TearDown() override
    {
        KXpreservevars = 0;
        KXErrorListsDestroy();
    }

    std::string Errors()
    {
        KXStringRef text = KXparseerrors->GetText();
        return std::string(text.data, text.length);
    }

    // The text reference points into the work value, which ends with this function, so the
    // characters are copied out by their length before returning.
    std::string Listing(KXHandlerList &list)
    {
        KXWorkValue w;
        EXPECT_TRUE(list.ListHandlers(w));
        KXStringRef text = w.GetText();
        return std::string(text.data, text.length);
    }

    // The caller owns the result and must release it. A failed creation is reported and gives
    // null.
    KXName *Name(const char *s)
    {
        KXName *name = nullptr;
        EXPECT_TRUE(KXNameCreate(s, &name));
        return name;
    }
};

const char *const everyKind =
    "-- a script with every kind of handler\n"
    "on mouseUp\n"
    "  beep\n"
    "  put 1 + 2 into x\n"
    "end mouseUp\n"
    "command doIt a, @b\n"
    "  doSomething a, b\n"
    "end doIt\n"
    "function twice x\n"
    "  return x * 2\n"
    "end twice\n"
    "getprop color[k]\n"
    "end color\n"
    "setprop size v\n"
    "end size\n"
    "before openCard\n"
    "end openCard\n"
    "after closeCard\n"
    "end closeCard\n"
    "private on secret\n"
    "end secret\n"
    "private function hidden\n"
    "end hidden\n"
    "on name\n"
    "end name\n";

TEST_F(Handlers, EveryKindCompilesIntoItsList)
{
    KXHandlerList list;
    ASSERT_TRUE(list.Parse(nullptr, everyKind)) << Errors();
    EXPECT_TRUE(KXparseerrors->IsEmpty()) << Errors();

    // The four message handlers are mouseUp, doIt, secret and name: "command" is another word for
    // "on", and private handlers are kept in the same list as public ones. The two functions are
    // twice and hidden.
    EXPECT_EQ(list.GetHandlerCount(KXhandlermessage), 4u);
    EXPECT_EQ(list.GetHandlerCount(KXhandlerfunction), 2u);
    EXPECT_EQ(list.GetHandlerCount(KXhandlergetprop), 1u);
    EXPECT_EQ(list.GetHandlerCount(KXhandlersetprop), 1u);
    EXPECT_EQ(list.GetHandlerCount(KXhandlerbefore), 1u);
    EXPECT_EQ(list.GetHandlerCount(KXhandlerafter), 1u);

    // The lines are those of the opening and the closing line of the handler, both counted from 1.
    // Parameters include the key in brackets of a getprop handler, which is why color has one.
    struct Expected {
        uint8_t kind;
        const char *name;
        bool isPrivate;
        uint16_t first;
        uint16_t last;
        uint16_t parameters;
        uint32_t statements;
    } expected[] = {
        {KXhandlermessage, "mouseUp", false, 2, 5, 0, 2},
        {KXhandlermessage, "doIt", false, 6, 8, 2, 1},
        {KXhandlerfunction, "twice", false, 9, 11, 1, 0},  // "return" counts no statement
        {KXhandlergetprop, "color", false, 12, 13, 1, 0},
        {KXhandlersetprop, "size", false, 14, 15, 1, 0},
        {KXhandlerbefore, "openCard", false, 16, 17, 0, 0},
        {KXhandlerafter, "closeCard", false, 18, 19, 0, 0},
        {KXhandlermessage, "secret", true, 20, 21, 0, 0},
        {KXhandlerfunction, "hidden", true, 22, 23, 0, 0},
        {KXhandlermessage, "name", false, 24, 25, 0, 0},
    };
    for (const Expected &e : expected) {
        // a lookup with another case finds it: keys compare by identity
        std::string upper = e.name;
        for (char &c : upper)
            c = KXCharToUpper(c);
        KXName *name = Name(upper.c_str());
        KXHandler *handler = nullptr;
        ASSERT_EQ(list.FindHandler(e.kind, name, &handler), 1) << e.name;
        // The name is needed only for the lookup. The handler it found belongs to the list, as the
        // owner check shows, so it stays usable after this and must not be deleted here.
        KXNameRelease(name);
        // The lookup used capitals, yet the handler still gives its name as the script spells it.
        EXPECT_STREQ(KXNameGetCString(handler->GetName()), e.name);
        EXPECT_EQ(handler->GetKind(), e.kind) << e.name;
        EXPECT_EQ(handler->IsPrivate(), e.isPrivate) << e.name;
        EXPECT_EQ(handler->GetFirstLine(), e.first) << e.name;
        EXPECT_EQ(handler->GetLastLine(), e.last) << e.name;
        EXPECT_EQ(handler->GetParameterCount(), e.parameters) << e.name;
        EXPECT_EQ(handler->CountStatements(), e.statements) << e.name;
        EXPECT_EQ(handler->GetOwner(), &list);
    }
    // The sum over all handlers: two in mouseUp, one in doIt and none elsewhere.
    EXPECT_EQ(list.CountStatements(), 3u);

    KXHandler *doIt = nullptr;
    KXName *doItName = Name("doit");
    ASSERT_EQ(list.FindHandler(KXhandlermessage, doItName, &doIt), 1);
    KXNameRelease(doItName);
    EXPECT_STREQ(KXNameGetCString(doIt->GetParameter(0).name), "a");
    EXPECT_EQ(doIt->GetParameter(0).flags, 0);
    EXPECT_STREQ(KXNameGetCString(doIt->GetParameter(1).name), "b");
    // The "@" before b in the script sets this flag and is not part of the name; a, written
    // without it, has no flags.
    EXPECT_EQ(doIt->GetParameter(1).flags, KXparameterbyreference);

    KXHandler *color = nullptr;
    KXName *colorName = Name("color");
    ASSERT_EQ(list.FindHandler(KXhandlergetprop, colorName, &color), 1);
    EXPECT_TRUE(color->HasKeyParameter());
    EXPECT_STREQ(KXNameGetCString(color->GetParameter(0).name), "k");
    // a getprop handler is not a message handler
    KXHandler *none = nullptr;
    EXPECT_EQ(list.FindHandler(KXhandlermessage, colorName, &none), KXstatusnohandler);
    KXNameRelease(colorName);
    KXName *missing = Name("nothere");
    EXPECT_EQ(list.FindHandler(KXhandlermessage, missing, &none), KXstatusnohandler);
    KXNameRelease(missing);
}

// Handlers of one kind are ordered by the address of their name key, not by the alphabet. That
// order can differ from run to run, so the test compares neighbours instead of expecting a fixed
// sequence, and then looks up each name.
TEST_F(Handlers, KindArraysAreSortedByNameKey)
{
    KXHandlerList list;
    std::string script;
    const char *names[] = {"zeta", "alpha", "Mid", "beta", "omega", "gamma", "delta", "kappa"};
    for (const char *n : names)
        script += std::string("on ") + n + "\nend " + n + "\n";
    ASSERT_TRUE(list.Parse(nullptr, script.c_str())) << Errors();
    ASSERT_EQ(list.GetHandlerCount(KXhandlermessage), 8u);
    // std::less gives a total order even for pointers into unrelated memory, which the plain
    // operator does not promise.
    std::less<const KXName *> before;
    for (uint32_t i = 1; i < 8; i++) {
        EXPECT_TRUE(before(KXNameGetKey(list.GetHandler(KXhandlermessage, i - 1)->GetName()),
                           KXNameGetKey(list.GetHandler(KXhandlermessage, i)->GetName())));
    }
    for (const char *n : names) {
        KXName *name = Name(n);
        KXHandler *handler = nullptr;
        EXPECT_EQ(list.FindHandler(KXhandlermessage, name, &handler), 1) << n;
        KXNameRelease(name);
    }
}

TEST_F(Handlers, ListingGivesKindLetterNameAndLines)
{
    KXHandlerList list;
    ASSERT_TRUE(list.Parse(nullptr, "function f\nend f\non m\n\nend m\nafter a\nend a\nprivate on p\nend p\n"));
    std::string listing = Listing(list);
    // message handlers first in array order (by key), then the others
    std::string m = "M m 3 5";
    std::string p = "PM p 8 9";
    EXPECT_NE(listing.find(m), std::string::npos) << listing;
    EXPECT_NE(listing.find(p), std::string::npos) << listing;
    // "M " is also found inside "PM ", so this holds whichever of m and p comes first; their order
    // depends on their keys.
    EXPECT_LT(listing.find("M "), listing.find("F f 1 2")) << listing;
    EXPECT_LT(listing.find("F f 1 2"), listing.find("A a 6 7")) << listing;
    // Three line feeds separate four records, with none after the last.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3) << listing;
}

// Names differing only in case share a key, so the second handler is a duplicate. It is dropped
// without an error, and the first line and the single statement show that the earlier one was
// kept.
TEST_F(Handlers, DuplicateHandlersKeepTheFirst)
{
    KXHandlerList list;
    const char *script = "on mouseUp\n  beep\nend mouseUp\non MOUSEUP\n  beep\n  beep\nend MOUSEUP\n"
                         "function mouseUp\nend mouseUp\n";
    ASSERT_TRUE(list.Parse(nullptr, script)) << Errors();
    EXPECT_TRUE(KXparseerrors->IsEmpty());
    EXPECT_EQ(list.GetHandlerCount(KXhandlermessage), 1u);
    EXPECT_EQ(list.GetHandler(KXhandlermessage, 0)->GetFirstLine(), 1);
    EXPECT_EQ(list.GetHandler(KXhandlermessage, 0)->CountStatements(), 1u);
    // another kind may share the name
    EXPECT_EQ(list.GetHandlerCount(KXhandlerfunction), 1u);
}

// Neither the open parenthesis before the handler nor the unclosed quote after it is an error,
// since such text is not compiled. The same quote inside a handler is refused, as is a block
// comment left open anywhere before one; see the table of malformed scripts.
TEST_F(Handlers, TextBetweenHandlersIsIgnored)
{
    KXHandlerList list;
    const char *script = "hello world 1 + (\n# a comment\non foo\nend foo\nstray words \"here\n\n";
    EXPECT_TRUE(list.Parse(nullptr, script)) << Errors();
    EXPECT_EQ(list.GetHandlerCount(KXhandlermessage), 1u);
}

TEST_F(Handlers, RecompilingStartsAfresh)
{
    KXHandlerList list;
    ASSERT_TRUE(list.Parse(nullptr, "on a\nend a\non b\nend b\n"));
    // "put" is a command word and cannot name a handler, so the compile fails after c was already
    // finished.
    ASSERT_FALSE(list.Parse(nullptr, "on c\nend c\non put\nend put\n"));
    // the handler compiled before the error stays; the old ones are gone
    EXPECT_EQ(list.GetHandlerCount(KXhandlermessage), 1u);
    EXPECT_STREQ(KXNameGetCString(list.GetHandler(KXhandlermessage, 0)->GetName()), "c");
    // a new compile clears the old errors
    ASSERT_TRUE(list.Parse(nullptr, "on d\nend d\n"));
    EXPECT_TRUE(KXparseerrors->IsEmpty()) << Errors();
}

struct ErrorCase {
    const char *script;
    const char *first;  // "number,line,column" of the first record
    const char *also;   // a later record's number, or null
};

// Lines and columns count from 1 and point at the word that is wrong: in "on foo a, a" the second
// a stands in column 11. Where something is missing, the position can be that of the last word
// read, as for "on" without a name at 1,1.
TEST_F(Handlers, MalformedScriptsGiveTheirErrors)
{
    const ErrorCase cases[] = {
        {"on put\nend put\n", "169,1,4", "165,"},
        {"function date\nend date\n", "169,1,10", "165,"},
        {"on if\nend if\n", "169,1,4", nullptr},
        {"on foo a, a\nend foo\n", "493,1,11", "165,"},
        {"on foo the\nend foo\n", "170,1,8", "165,"},
        {"on foo 1\nend foo\n", "170,1,8", nullptr},
        {"on foo pi\nend foo\n", "170,1,8", nullptr},
        {"getprop p[k\nend p\n", "170,1,11", nullptr},
        {"getprop p[1]\nend p\n", "170,1,11", nullptr},
        {"on foo\nend bar\n", "167,2,5", "165,"},
        {"on foo\n  beep\n", "173,", nullptr},
        {"on", "175,1,1", "165,"},
        {"on\n", "175,1,1", nullptr},
        {"on foo", "171,", nullptr},
        {"on foo\nend\n", "174,2,1", nullptr},
        {"on foo\n  then\nend foo\n", "176,2,3", nullptr},
        {"on foo\n  else beep\nend foo\n", "176,2,3", nullptr},
        {"on foo\n  on bar\nend foo\n", "166,2,3", "165,"},
        {"on foo\n  1 + 2\nend foo\n", "173,2,3", nullptr},
        {"private getprop foo\nend foo\n", "165,1,9", nullptr},
        {"private foo\n", "165,1,9", nullptr},
        {"private\n", "165,", nullptr},
        {"on foo\n  put \"abc\nend foo\n", "268,2,7", "166,"},
        {"/* open\non foo\nend foo\n", "267,", "163,"},
    };
    for (const ErrorCase &c : cases) {
        KXHandlerList list;
        EXPECT_FALSE(list.Parse(nullptr, c.script)) << c.script;
        std::string all = Errors();
        // Only the length of the expected text is compared, so an entry such as "173," fixes the
        // number of the first error and leaves its position open.
        EXPECT_EQ(all.substr(0, strlen(c.first)), c.first) << c.script << "\n" << all;
        if (c.also != nullptr) {
            // The line feed in front ties the number to the start of a record after the first, so
            // it cannot match digits inside a position or a text.
            EXPECT_NE(all.find(std::string("\n") + c.also), std::string::npos) << c.script << "\n" << all;
        }
    }
}

// These are the limits of what a header may look like: the end name may differ in case, commas
// between parameters may be left out, the last line needs no line feed, and semicolons can put a
// whole handler on one line. "name" is allowed as a handler's name, unlike "put".
TEST_F(Handlers, AcceptedHeadersAndEnds)
{
    const char *scripts[] = {
        "on foo\nEND FOO\n",
        "on name\nend name\n",
        "private on foo\nend foo\n",
        "private command foo\nend foo\n",
        "setprop p[key] v\nend p\n",
        "on foo a b, c\nend foo\n",
        "on foo\nend foo",
        "on foo;beep;end foo\n",
    };
    for (const char *script : scripts) {
        KXHandlerList list;
        EXPECT_TRUE(list.Parse(nullptr, script)) << script << "\n" << Errors();
    }
}

// A node exists for the words that open a handler, but parsing it as a statement must fail. A
// handler nested inside another therefore becomes an error, as the "on bar" case in the table of
// malformed scripts shows.
TEST_F(Handlers, HandlerWordInsideAHandlerNeverParses)
{
    KXStatement *statement = KXStatementCreate(KXstatementhandlerstart);
    ASSERT_NE(statement, nullptr);
    KXTokenizer t(nullptr, nullptr, "foo");
    EXPECT_EQ(statement->Parse(t), 0);
    delete statement;
}

// Lookups start in the handler and go on to the variables of its script. Each successful one hands
// out a reference that the caller deletes; after KXlookupnotfound there is nothing to delete.
TEST_F(Handlers, VariablesResolveInTheHandlerAndTheScript)
{
    KXHandlerList list;
    ASSERT_TRUE(list.Parse(nullptr, "on foo a\nend foo\n"));
    KXHandler *handler = list.GetHandler(KXhandlermessage, 0);
    KXName *a = Name("A");
    KXName *b = Name("b");
    KXName *init = Name("one");
    KXVariableRef *ref = nullptr;
    // the parameter, ignoring case
    ASSERT_EQ(handler->FindVariable(a, &ref), KXlookupfound);
    delete ref;
    // an unknown name is not found until declared
    EXPECT_EQ(handler->FindVariable(b, &ref), KXlookupnotfound);
    // The variable is added to the list and not to the handler, yet the handler finds it in the
    // next lookup. The text of the second name becomes its starting value, so evaluating the
    // reference gives "one".
    ASSERT_EQ(list.AddVariable(b, init, &ref, true), 1);
    delete ref;
    ASSERT_EQ(handler->FindVariable(b, &ref), KXlookupfound);
    KXWorkValue w;
    ASSERT_EQ(ref->Eval(w), 1);
    KXStringRef text = w.GetText();
    EXPECT_EQ(std::string(text.data, text.length), "one");
    delete ref;
    // a script local without a value is passed over while uninitialised
    KXName *c = Name("c");
    // Null in place of the value is what makes the variable uninitialised. The flag in the two
    // lookups below decides: true passes over such a variable, false finds it.
    ASSERT_EQ(list.AddVariable(c, nullptr, &ref, true), 1);
    delete ref;
    EXPECT_EQ(list.FindVariable(c, true, &ref), KXlookupnotfound);
    ASSERT_EQ(list.FindVariable(c, false, &ref), KXlookupfound);
    delete ref;
    KXNameRelease(a);
    KXNameRelease(b);
    KXNameRelease(c);
    KXNameRelease(init);
}

// A constant added to the list is visible through its handler, even one compiled before it was
// added. The lookup gives a new expression node that evaluates to the constant's text, and the
// caller must delete it.
TEST_F(Handlers, ConstantsBecomeLiterals)
{
    KXHandlerList list;
    ASSERT_TRUE(list.Parse(nullptr, "on foo\nend foo\n"));
    KXHandler *handler = list.GetHandler(KXhandlermessage, 0);
    KXName *k = Name("k");
    KXName *v = Name("seven");
    ASSERT_TRUE(list.AddConstant(k, v));
    KXExpression *node = nullptr;
    ASSERT_EQ(handler->FindConstant(k, &node), KXlookupfound);
    KXWorkValue w;
    ASSERT_EQ(node->Eval(w), 1);
    KXStringRef text = w.GetText();
    EXPECT_EQ(std::string(text.data, text.length), "seven");
    delete node;
    KXNameRelease(k);
    KXNameRelease(v);
}

}  // namespace
