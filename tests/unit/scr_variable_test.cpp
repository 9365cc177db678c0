/*
 * Checks how script variables and references to them store, read, clear and report values. The
 * fixture builds the name table and error lists for each test and points the variable services at
 * small lambdas over namespace-level state, so a test steers index evaluation, watches and handler
 * names by setting plain data. A store goes from a work value through a reference into the
 * variable, and its side effects are then read back from the environment, the watch reports or the
 * message box record. Variables off the global list are deleted by the test that made them, before
 * teardown finalizes the name table.
 */
#include "script/scr_variable.h"

#include "platform/shim/shim_environment.h"
#include "script/scr_errorlist.h"

#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kxtest::Ref;
using kxtest::Str;

// A stand-in index expression: a constant text, or the value of a variable.
struct FakeIndex {
    std::string text;
    KXVariableRef *ref = nullptr;
    // Takes precedence over both other fields: evaluation returns 0 before it looks at the
    // reference or the text.
    bool fails = false;
};

// The pointer only passes through the reference as an opaque handle and is cast back in
// EvaluateFake. The FakeIndex must stay alive as long as a reference that holds it can still be
// evaluated.
KXExpression *AsExpression(FakeIndex *index)
{
    return reinterpret_cast<KXExpression *>(index);
}

int EvaluateFake(KXExpression *expression, KXWorkValue &w)
{
    FakeIndex *index = reinterpret_cast<FakeIndex *>(expression);
    if (index->fails)
        return 0;
    // The inner status is passed on, so a failure while reading the index variable counts as a
    // failed index. The work value may also come back holding an array, which
    // SequenceIndexWalksLevels relies on.
    if (index->ref != nullptr)
        return index->ref->Eval(w);
    w.SetStaticString(KXStringRef(index->text.data(), uint32_t(index->text.size())));
    return 1;
}

// An entry in s_watches owns its names: TearDown releases the variable name, and the handler name
// when there is one. A test that pushes a name must not release it as well.
struct Watch {
    KXObject *object;
    KXName *handler;
    KXName *variable;
    std::string condition;
};

// This state sits at namespace scope because the service lambdas capture nothing and could not
// reach fixture members.
std::vector<Watch> s_watches;
std::vector<std::string> s_reports;
std::vector<std::string> s_messagebox;
std::string s_conditionresult;
// SetUp does not reset this, so a test that changes it puts null back before it ends.
KXName *s_handlername = nullptr;

class Variables : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        s_watches.clear();
        s_reports.clear();
        s_messagebox.clear();
        // Starting from an empty table drops services that an earlier test installed for itself,
        // such as containerVariable.
        KXvariableservices = {};
        KXvariableservices.evaluateExpression = EvaluateFake;
        KXvariableservices.watchCount = [] { return uint16_t(s_watches.size()); };
        KXvariableservices.watchGet = [](uint16_t i, KXWatchView *view) {
            view->object = s_watches[i].object;
            view->handler = s_watches[i].handler;
            view->variable = s_watches[i].variable;
            view->condition = KXStringRef(s_watches[i].condition.data(), uint32_t(s_watches[i].condition.size()));
        };
        KXvariableservices.variableChanged = [](KXWorkValue &w, const KXName *name) {
            s_reports.push_back(std::string(name->text) + "=" + Str(w));
        };
        // The condition text is ignored and evaluation succeeds each time; a test chooses the
        // outcome through s_conditionresult.
        KXvariableservices.evaluateText = [](KXWorkValue &w, const KXStringRef &) {
            w.SetStaticString(KXStringRef(s_conditionresult.data(), uint32_t(s_conditionresult.size())));
            return true;
        };
        // The handler pointer is ignored, so a test picks the running handler by name alone.
        KXvariableservices.handlerName = [](const KXHandler *) -> const KXName * { return s_handlername; };
        KXvariableservices.messageBoxPut = [](KXWorkValue &w) { s_messagebox.push_back(Str(w)); };
    }
    void TearDown() override
    {
        for (Watch &w : s_watches) {
            if (w.handler)
                KXNameRelease(w.handler);
            KXNameRelease(w.variable);
        }
        s_watches.clear();
        // Variables and watches refer to names, so they go first and the name table is finalized
        // last.
        KXVariableDeleteAllGlobals();
        KXResultVariablesDestroy();
        KXvariableservices = {};
        KXErrorListsDestroy();
        KXNameTableFinalize();
    }

    // Finds or creates the global. The global list keeps it, so callers don't delete it unless
    // they use KXVariableDeleteGlobal; TearDown removes the rest.
    KXVariable *Global(const char *name)
    {
        KXVariable *v = nullptr;
        EXPECT_TRUE(KXVariableEnsureGlobalByText(name, &v));
        return v;
    }
    void Put(KXVariableRef &ref, const char *text)
    {
        KXWorkValue w;
        w.SetStaticString(Ref(text));
        // The false argument means replace rather than append. A failed ASSERT here leaves only
        // this helper, and the calling test carries on.
        ASSERT_EQ(ref.Set(w, false), 1);
    }
    std::string Get(KXVariableRef &ref)
    {
        KXWorkValue w;
        if (ref.Eval(w) != 1)
            return "<failed>";
        return Str(w);
    }
    std::string Errors()
    {
        KXStringRef t = KXexecutionerrors->GetText();
        // The text is built from pointer and length, without relying on a terminator. An entry
        // reads as code, line, column, for example "620,7,3".
        return std::string(t.data, t.length);
    }
};

TEST_F(Variables, GlobalsDifferingInCaseAreOne)
{
    KXVariable *a = Global("Counter");
    KXVariable *b = Global("COUNTER");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a->IsGlobal());
    EXPECT_FALSE(a->IsEnvironment());
    EXPECT_EQ(KXVariableFindGlobalByText("counter"), a);
    EXPECT_EQ(KXVariableFindGlobalByText("never made"), nullptr);
    KXVariable *c = Global("other");
    EXPECT_EQ(KXglobalvariables, c);  // pushed at the head
    // The variable removed here is behind the head of the list, so this also checks that unlinking
    // it leaves the other global findable.
    KXVariableDeleteGlobal(a);
    EXPECT_EQ(KXVariableFindGlobalByText("counter"), nullptr);
    EXPECT_EQ(KXVariableFindGlobalByText("other"), c);
}

TEST_F(Variables, ResultVariables)
{
    ASSERT_TRUE(KXResultVariablesCreate());
    ASSERT_NE(KXresult, nullptr);
    EXPECT_EQ(std::string(KXresult->GetName()->text), "KXresult");
    EXPECT_EQ(std::string(KXurlresult->GetName()->text), "KXurlresult");
    EXPECT_EQ(std::string(KXdialogdata->GetName()->text), "KXdialogdata");
    EXPECT_FALSE(KXresult->HasText());
    KXresult->SetStaticText(Ref("can't open file"));
    EXPECT_TRUE(KXresult->HasText());
    // Storing empty text makes HasText false again, so a caller can test for a result without
    // comparing strings.
    KXresult->SetStaticText(KXemptytext);
    EXPECT_FALSE(KXresult->HasText());
    EXPECT_TRUE(KXresult->IsEmpty());
    ASSERT_TRUE(KXresult->AssignText(Ref("copied")));
    KXresult->Clear();
    EXPECT_FALSE(KXresult->HasText());
    EXPECT_EQ(KXglobalvariables, nullptr);  // not on the global list
}

TEST_F(Variables, EnvironmentGlobalsFollowStoresAndDeletes)
{
    // An inherited value would let the later checks pass or fail for the wrong reason.
    unsetenv("KXVALUESTEST");
    KXVariable *v = Global("$KXVALUESTEST");
    EXPECT_TRUE(v->IsEnvironment());
    KXVariableRef ref(v);
    Put(ref, "one two");
    ASSERT_NE(KXEnvironmentGet("KXVALUESTEST"), nullptr);
    EXPECT_STREQ(KXEnvironmentGet("KXVALUESTEST"), "one two");
    KXWorkValue w;
    w.SetNumber(2.5);
    ASSERT_EQ(ref.Set(w, false), 1);
    EXPECT_STREQ(KXEnvironmentGet("KXVALUESTEST"), "2.5");
    w.SetStaticString(Ref("!"));
    // Appending works on the number's text form: 2.5 followed by "!" gives "2.5!", and the
    // environment receives the joined text, not just the added part.
    ASSERT_EQ(ref.Set(w, true), 1);
    EXPECT_STREQ(KXEnvironmentGet("KXVALUESTEST"), "2.5!");
    // Clearing removes the environment entry altogether instead of leaving it present with empty
    // text.
    ASSERT_EQ(ref.Clear(w), 1);
    EXPECT_EQ(KXEnvironmentGet("KXVALUESTEST"), nullptr);
    EXPECT_TRUE(v->value.IsUndefined());
}

TEST_F(Variables, ArgumentGlobalsNeverTouchTheEnvironment)
{
    setenv("1", "kept", 1);  // names the process cannot normally have
    setenv("#", "kept", 1);
    for (const char *name : {"$1", "$#"}) {
        KXVariable *v = Global(name);
        // These names still count as environment variables by their "$" prefix; what differs is
        // that neither a store nor Unset reaches the process environment.
        EXPECT_TRUE(v->IsEnvironment());
        KXVariableRef ref(v);
        Put(ref, "changed");
        v->Unset();
    }
    EXPECT_STREQ(getenv("1"), "kept");
    EXPECT_STREQ(getenv("#"), "kept");
    unsetenv("1");
    unsetenv("#");
}

TEST_F(Variables, EnvironmentNamesAreValidatedNotSpliced)
{
    // A stored "$A=B" must not set A to "B=..." through a "NAME=value" text.
    unsetenv("KXA");
    KXVariable *v = Global("$KXA=B");
    KXVariableRef ref(v);
    Put(ref, "C");
    EXPECT_EQ(getenv("KXA"), nullptr);
    EXPECT_EQ(Get(ref), "C");  // the variable itself still holds the value
}

TEST_F(Variables, EnvironmentArrayKeepsTheArray)
{
    KXVariable *v = Global("$KXARRAYTEST");
    KXVariableRef ref(v);
    FakeIndex key{"k"};
    KXVariableRef element(v);
    ASSERT_TRUE(element.AddIndex(AsExpression(&key)));
    Put(element, "x");
    EXPECT_TRUE(v->value.IsArray());
    // An array has no text of its own, so the environment entry exists but is empty while the
    // variable keeps its elements.
    EXPECT_STREQ(KXEnvironmentGet("KXARRAYTEST"), "");
    unsetenv("KXARRAYTEST");
}

TEST_F(Variables, ElementReferences)
{
    KXVariable *a = Global("a");
    KXVariableRef plain(a);
    FakeIndex one{"1"}, two{"2"};
    KXVariableRef a1(a);
    a1.AddIndex(AsExpression(&one));
    KXVariableRef a12(a);
    a12.AddIndex(AsExpression(&one));
    a12.AddIndex(AsExpression(&two));

    Put(a1, "text");
    EXPECT_EQ(Get(a12), "");  // A[1] is text: A[1][2] reads empty
    EXPECT_EQ(Get(a1), "text");
    Put(a12, "deep");  // turns A[1] into an array
    EXPECT_EQ(Get(a12), "deep");
    EXPECT_EQ(Get(a1), "");  // an array has no text
    // A reference with indexes names an element, not a whole variable, so there is no variable to
    // hand out; the plain reference returns its own.
    EXPECT_EQ(a12.GetVariable(), nullptr);
    EXPECT_EQ(plain.GetVariable(), a);

    KXWorkValue w;
    FakeIndex five{"5"};
    KXVariableRef a5(a);
    a5.AddIndex(AsExpression(&five));
    EXPECT_EQ(a5.Clear(w), 1);  // absent: nothing happens
    EXPECT_TRUE(a->value.IsArray());
    EXPECT_EQ(plain.Clear(w), 1);
    EXPECT_TRUE(a->value.IsUndefined());
}

TEST_F(Variables, SequenceIndexWalksLevels)
{
    KXVariable *a = Global("a");
    KXVariable *k = Global("k");
    FakeIndex x{"x"}, y{"y"}, one{"1"}, two{"2"}, three{"3"};
    KXVariableRef axy(a);
    axy.AddIndex(AsExpression(&x));
    axy.AddIndex(AsExpression(&y));
    Put(axy, "found");

    // Builds k[1] = "x" and k[2] = "y". Used as a single index, that array supplies one key per
    // level, so a[k] reads a["x"]["y"] and yields "found".
    KXVariableRef k1(k), k2(k), kref(k);
    k1.AddIndex(AsExpression(&one));
    k2.AddIndex(AsExpression(&two));
    Put(k1, "x");
    Put(k2, "y");
    FakeIndex viaK;
    viaK.ref = &kref;
    KXVariableRef ak(a);
    ak.AddIndex(AsExpression(&viaK));
    EXPECT_EQ(Get(ak), "found");

    // Keys 1 and 3: not a sequence.
    KXWorkValue w;
    kref.Clear(w);
    KXVariableRef k3(k);
    k3.AddIndex(AsExpression(&three));
    Put(k1, "x");
    Put(k3, "y");
    EXPECT_EQ(Get(ak), "<failed>");
    // The reference was given no line or column, so the error carries zeros for both.
    EXPECT_EQ(Errors(), "620,0,0");
}

TEST_F(Variables, FailedIndexIsError620)
{
    KXVariable *a = Global("a");
    FakeIndex broken;
    broken.fails = true;
    KXVariableRef ref(a);
    // The position set on the reference is what the error entry reports.
    ref.line = 7;
    ref.column = 3;
    ref.AddIndex(AsExpression(&broken));
    KXWorkValue w;
    w.SetStaticString(Ref("v"));
    EXPECT_EQ(ref.Set(w, false), 0);
    EXPECT_EQ(Errors(), "620,7,3");
}

TEST_F(Variables, StoringAVariableIntoItsOwnElement)
{
    KXVariable *a = Global("a");
    KXVariableRef plain(a);
    Put(plain, "whole");
    FakeIndex one{"1"};
    KXVariableRef a1(a);
    a1.AddIndex(AsExpression(&one));
    KXWorkValue w;
    ASSERT_EQ(plain.Eval(w), 1);  // w borrows the text that becomes an array
    // Set has to secure the value before it turns the variable into an array, because that
    // conversion discards the text w points at.
    ASSERT_EQ(a1.Set(w, false), 1);
    EXPECT_EQ(Get(a1), "whole");
}

TEST_F(Variables, ReferenceIndexLimit)
{
    KXVariable *a = Global("a");
    KXVariableRef ref(a);
    FakeIndex key{"k"};
    for (int i = 0; i < 255; i++)
        ASSERT_TRUE(ref.AddIndex(AsExpression(&key)));
    // The 256th index is refused without harming the reference: the count stays at 255 and the
    // store below still reaches the deepest level.
    EXPECT_FALSE(ref.AddIndex(AsExpression(&key)));
    EXPECT_EQ(ref.GetIndexCount(), 255);
    Put(ref, "bottom");
    EXPECT_EQ(Get(ref), "bottom");
}

TEST_F(Variables, LocalsComeFromTheContainer)
{
    // Static storage lets the lambda below use these arrays without capturing them.
    static KXVariable *locals[2];
    static KXVariable *parameters[1];
    ASSERT_TRUE(KXVariableCreateNamed("l0", &locals[0]));
    ASSERT_TRUE(KXVariableCreateNamed("l1", &locals[1]));
    ASSERT_TRUE(KXVariableCreateNamed("p0", &parameters[0]));
    KXvariableservices.containerVariable = [](void *, bool isParameter, uint16_t i) {
        return isParameter ? parameters[i] : locals[i];
    };
    // Only the address matters: it serves as the container handle, and the service lambda ignores
    // it.
    int handler = 0;
    KXVariableRef local(&handler, 1, KXrefplain);
    KXVariableRef parameter(&handler, 0, KXrefparameter | KXrefplain);
    KXVariableRef sameLocal(&handler, 1, KXrefplain);
    Put(local, "L");
    Put(parameter, "P");
    EXPECT_EQ(locals[1]->value.GetText().length, 1u);
    EXPECT_EQ(Get(sameLocal), "L");
    // Two separate reference objects are the same when they name the same slot; the parameter
    // differs in both kind and index.
    EXPECT_TRUE(local.IsSame(&sameLocal));
    EXPECT_FALSE(local.IsSame(&parameter));
    local.SetText(Ref("static"));
    EXPECT_EQ(Get(local), "static");
    local.ClearValue();
    EXPECT_TRUE(locals[1]->value.IsUndefined());
    // A parent-script local resolves to the use's own copy.
    static KXVariable *copy;
    ASSERT_TRUE(KXVariableCreateNamed("copy", &copy));
    KXvariableservices.parentScriptVariable = [](KXParentScriptUse *, uint16_t) { return copy; };
    // Index 0 would otherwise select locals[0]. The use carried by the work value sends the store
    // to copy, and locals[0] stays undefined.
    KXVariableRef shared(&handler, 0, KXrefparentscript);
    KXWorkValue w;
    w.parentScriptUse = reinterpret_cast<KXParentScriptUse *>(&handler);
    w.SetStaticString(Ref("mine"));
    ASSERT_EQ(shared.Set(w, false), 1);
    EXPECT_EQ(std::string(copy->value.GetText().data, 4), "mine");
    EXPECT_TRUE(locals[0]->value.IsUndefined());
    delete locals[0];
    delete locals[1];
    delete parameters[0];
    delete copy;
}

TEST_F(Variables, WatchesOnGlobals)
{
    KXVariable *g = Global("watched");
    KXName *name;
    // Created in another case than the variable, yet the watch matches, and the reports keep the
    // variable's spelling.
    ASSERT_TRUE(KXNameCreate("WATCHED", &name));
    s_watches.push_back({nullptr, nullptr, name, ""});
    KXVariableRef ref(g);
    Put(ref, "1");
    Put(ref, "2");
    EXPECT_EQ(s_reports, (std::vector<std::string>{"watched=1", "watched=2"}));

    s_reports.clear();
    s_watches[0].condition = "it is 3";
    s_conditionresult = "false";
    Put(ref, "3");
    EXPECT_TRUE(s_reports.empty());
    // With "false" the store of 3 went unreported. "TRUE" lets 4 through, so the result is
    // compared without regard to case.
    s_conditionresult = "TRUE";
    Put(ref, "4");
    EXPECT_EQ(s_reports, (std::vector<std::string>{"watched=4"}));
}

TEST_F(Variables, WatchesNeedTheirObjectAndHandler)
{
    KXName *name, *handler, *other;
    ASSERT_TRUE(KXNameCreate("v", &name));
    ASSERT_TRUE(KXNameCreate("mouseUp", &handler));
    ASSERT_TRUE(KXNameCreate("other", &other));
    // Two integers supply distinct addresses to act as object identities.
    int objectA = 0, objectB = 0;
    KXObject *a = reinterpret_cast<KXObject *>(&objectA);
    KXObject *b = reinterpret_cast<KXObject *>(&objectB);
    s_watches.push_back({a, handler, name, ""});
    KXVariable *local;
    ASSERT_TRUE(KXVariableCreateWithName(name, &local));
    KXVariableRef ref(local);
    struct Case {
        KXObject *object;
        KXName *running;
        bool reported;
    } cases[] = {{a, handler, true}, {b, handler, false}, {a, other, false}, {a, nullptr, false}};
    for (const Case &c : cases) {
        s_reports.clear();
        s_handlername = c.running;
        KXWorkValue w(c.object, nullptr, reinterpret_cast<KXHandler *>(&objectA));
        w.SetStaticString(Ref("x"));
        ref.Set(w, false);
        EXPECT_EQ(s_reports.size(), c.reported ? 1u : 0u);
    }
    // A watch with neither object nor handler applies to globals only.
    s_watches[0].object = nullptr;
    // Taking the handler out of the entry means TearDown no longer releases it, so the test does
    // so below.
    s_watches[0].handler = nullptr;
    s_reports.clear();
    KXWorkValue w;
    w.SetStaticString(Ref("y"));
    ref.Set(w, false);
    EXPECT_TRUE(s_reports.empty());
    s_handlername = nullptr;
    KXNameRelease(handler);
    KXNameRelease(other);
    delete local;
}

TEST_F(Variables, MessageBoxVariableShowsEveryStore)
{
    KXVariable *msg = Global("msg");
    msg->SetMessageBox();
    KXVariableRef ref(msg);
    Put(ref, "hello");
    KXWorkValue w;
    w.SetNumber(3);
    // Appending 3 to "hello" passes on the complete new text "hello3", not only the added piece.
    ref.Set(w, true);
    EXPECT_EQ(s_messagebox, (std::vector<std::string>{"hello", "hello3"}));
}

int s_callbacks = 0;

TEST_F(Variables, CallbackVariableRunsOnce)
{
    KXVariable *v;
    // The callback fills in the variable when it is first read; the data pointer given here
    // arrives as its first argument.
    ASSERT_TRUE(KXVariableCreateDeferred("lazy", [](void *data, KXVariable *variable) {
        s_callbacks++;
        variable->AssignText(Ref(static_cast<const char *>(data)));
        return 1;
    }, const_cast<char *>("made"), &v));
    KXVariableRef *ref = v->NewRef();
    ASSERT_NE(ref, nullptr);
    KXWorkValue w;
    EXPECT_EQ(ref->Eval(w), 1);
    EXPECT_EQ(Str(w), "made");
    EXPECT_EQ(ref->Eval(w), 1);
    EXPECT_EQ(s_callbacks, 1);
    delete ref;
    delete v;

    ASSERT_TRUE(KXVariableCreateDeferred("failing", [](void *, KXVariable *) { return 0; }, nullptr, &v));
    ref = v->NewRef();
    EXPECT_EQ(ref->Eval(w), 0);
    // The first read reports the callback's failure. The callback is used up by then, so the
    // second read succeeds.
    EXPECT_EQ(ref->Eval(w), 1);  // the callback does not run again
    delete ref;
    delete v;
}

TEST_F(Variables, NameTextValue)
{
    KXVariable *v = Global("undeclared");
    // The variable's value is its own name, and the flag marks it as such. ReleaseNameValue drops
    // both the value and the flag.
    v->AssignNameText(v->name);
    v->flags |= KXvariablenametext;
    KXVariableRef ref(v);
    EXPECT_EQ(Get(ref), "undeclared");
    ref.ReleaseNameValue();
    EXPECT_TRUE(v->value.IsUndefined());
    EXPECT_FALSE(v->GetFlags() & KXvariablenametext);
}

TEST_F(Variables, CopyOfAVariable)
{
    KXVariable *v = Global("orig");
    KXVariableRef ref(v);
    Put(ref, "value");
    KXVariable *copy;
    ASSERT_TRUE(KXVariableCreateCopy(v, &copy));
    EXPECT_EQ(copy->GetName(), v->GetName());
    // The copy shares the name object but has its own text buffer, so changing or deleting one
    // leaves the other's text intact.
    EXPECT_NE(copy->value.GetText().data, v->value.GetText().data);
    EXPECT_FALSE(copy->IsGlobal());
    delete copy;
}

}  // namespace
