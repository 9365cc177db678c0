/*
 * Checks the list that collects script errors as lines of text: how records are written and
 * joined, how many it takes, which position it reports first, and how suppression, freezing and
 * clearing act on it. All tests but the last build lists of their own and read them back as text.
 * The last one creates and destroys the shared lists, because the cleared callback concerns the
 * execution errors alone. Suppression and that callback are global, so the tests that set them
 * also reset them.
 */
#include "script/scr_errorlist.h"

#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kxtest::Ref;
using kxtest::Str;

// Text is cut at its first line feed so that a record stays one line: "x\ny" leaves "x". An empty
// text adds no comma, but one that starts with a feed does.
TEST(ErrorList, RecordLines)
{
    struct Case {
        uint16_t code, line, column;
        const char *text;  // null: Add without text
        const char *expected;
    } cases[] = {
        {620, 12, 3, nullptr, "620,12,3"},
        {219, 5, 7, "x\ny", "219,5,7,x"},
        {442, 1, 1, "token", "442,1,1,token"},
        {1, 0, 0, "", "1,0,0"},
        {65535, 65535, 65535, "a,b", "65535,65535,65535,a,b"},
        {7, 2, 9, "\nafter", "7,2,9,"},
    };
    for (const Case &c : cases) {
        KXErrorList list;
        if (c.text == nullptr)
            list.Add(c.code, c.line, c.column);
        else
            list.AddText(c.code, c.line, c.column, Ref(c.text));
        EXPECT_EQ(Str(list), c.expected) << c.expected;
        EXPECT_EQ(list.GetRecordCount(), 1);
    }
}

TEST(ErrorList, LinesJoinInOrderWithoutTrailingFeed)
{
    KXErrorList list;
    list.Add(620, 12, 3);
    list.AddNumber(622, 4, 5, 4294967295u);
    KXName *name = nullptr;
    ASSERT_TRUE(KXNameTableInitialize());
    ASSERT_TRUE(KXNameCreate("mouseUp", &name));
    list.AddName(573, 6, 1, name);
    KXNameRelease(name);
    KXNameTableFinalize();
    // The name and its table are already gone, so the record must hold the characters themselves.
    EXPECT_EQ(Str(list), "620,12,3\n622,4,5,4294967295\n573,6,1,mouseUp");
}

TEST(ErrorList, FirstPosition)
{
    KXErrorList list;
    uint16_t line, column;
    list.Add(620, 12, 3);
    list.GetFirstPosition(&line, &column);
    EXPECT_EQ(line, 12);
    EXPECT_EQ(column, 3);

    KXErrorList second;
    second.Add(1, 0, 9);
    second.GetFirstPosition(&line, &column);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(column, 0);
    second.Add(2, 7, 8);
    second.Add(3, 9, 10);
    second.GetFirstPosition(&line, &column);
    EXPECT_EQ(line, 7);
    EXPECT_EQ(column, 8);
}

TEST(ErrorList, CapIs1025Records)
{
    KXErrorList list;
    for (int i = 0; i < 1025; i++)
        list.Add(620, 0, 0);
    EXPECT_EQ(list.GetRecordCount(), 1025);
    std::string full = Str(list);
    list.Add(621, 33, 4);
    EXPECT_EQ(list.GetRecordCount(), 1025);
    EXPECT_EQ(Str(list), full);
    // The refused record still sets the first position.
    uint16_t line, column;
    list.GetFirstPosition(&line, &column);
    EXPECT_EQ(line, 33);
    EXPECT_EQ(column, 4);
}

TEST(ErrorList, SuppressionLeavesListUntouched)
{
    KXErrorList list;
    KXerrorsuppression = 1;
    list.Add(620, 12, 3);
    KXerrorsuppression = 0;
    uint16_t line, column;
    list.GetFirstPosition(&line, &column);
    EXPECT_EQ(Str(list), "");
    EXPECT_EQ(list.GetRecordCount(), 0);
    EXPECT_EQ(line, 0);
}

TEST(ErrorList, FreezeHoldsTextUntilClear)
{
    KXErrorList list;
    list.Add(1, 1, 1);
    ASSERT_TRUE(list.SetText(Ref("thrown value"), true));
    list.Add(620, 12, 3);
    EXPECT_EQ(Str(list), "thrown value");
    list.Clear();
    EXPECT_EQ(Str(list), "");
    list.Add(620, 12, 3);
    EXPECT_EQ(Str(list), "620,12,3");
}

TEST(ErrorList, SetTextWithoutFreezeTakesRecords)
{
    KXErrorList list;
    ASSERT_TRUE(list.SetText(Ref("held"), false));
    list.Add(5, 6, 7);
    EXPECT_EQ(Str(list), "held\n5,6,7");
}

// Only text is joined: the count stays 1 and the position unset, although b has both.
TEST(ErrorList, AppendListKeepsCountAndPosition)
{
    KXErrorList a, b;
    a.Add(1, 0, 0);
    b.Add(2, 3, 4);
    b.Add(5, 6, 7);
    a.AppendList(b);
    EXPECT_EQ(Str(a), "1,0,0\n2,3,4\n5,6,7");
    EXPECT_EQ(a.GetRecordCount(), 1);
    uint16_t line, column;
    a.GetFirstPosition(&line, &column);
    EXPECT_EQ(line, 0);
    a.AppendList(a);
    EXPECT_EQ(Str(a), "1,0,0\n2,3,4\n5,6,7\n1,0,0\n2,3,4\n5,6,7");
}

// The callback is a lambda without captures, so its counter must live outside the test.
int s_cleared = 0;

TEST(ErrorList, ClearingExecutionErrorsTellsTheRuntime)
{
    ASSERT_TRUE(KXErrorListsCreate());
    KXexecutionerrorscleared = [] { s_cleared++; };
    KXexecutionerrors->Add(1, 2, 3);
    KXparseerrors->Clear();
    EXPECT_EQ(s_cleared, 0);
    KXexecutionerrors->Clear();
    EXPECT_EQ(s_cleared, 1);
    EXPECT_TRUE(KXexecutionerrors->IsEmpty());
    KXexecutionerrorscleared = nullptr;
    KXErrorListsDestroy();
}

}  // namespace
