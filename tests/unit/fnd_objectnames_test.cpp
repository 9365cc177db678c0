/*
 * Checks small foundation helpers: tool and object name lookup, a list of merged integer ranges,
 * bit-mask analysis and points packed into 32 bits. Most checks run over a table of inputs with
 * expected results, and rows do not depend on each other. The range list test differs: it grows
 * one list from null and zero through a chain of adds, so each expected count depends on the adds
 * before it.
 */
#include "foundation/fnd_objectnames.h"
#include "foundation/fnd_rangelist.h"
#include "foundation/fnd_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

TEST(ToolNames, ThreeLetterRuleInTableOrder)
{
    struct Case {
        const char *text;
        bool found;
        uint32_t tool;
    } cases[] = {
        {"BROWSER", true, 1}, {"browse", true, 1}, {"re", false, 0}, {"reg", true, 19},
        {"und", true, 0},     {"Rounded", true, 20}, {"poi", true, 16}, {"pol", true, 17},
        {"xyz", false, 0},    {"", false, 0},
    };
    for (const Case &c : cases) {
        // No row expects 99, so a successful lookup that left the output unset would fail the
        // comparison below.
        uint32_t tool = 99;
        EXPECT_EQ(KXToolNameFind(c.text, &tool), c.found) << c.text;
        if (c.found) {
            EXPECT_EQ(tool, c.tool) << c.text;
        }
    }
    EXPECT_STREQ(KXToolNameGet(26), "text");
    EXPECT_EQ(KXToolNameGet(27), nullptr);
}

TEST(ObjectNames, TypeWordsAndMatching)
{
    // Scrollbars are type 51 and players 52.
    EXPECT_STREQ(KXObjectTypeWordGet(51), "scrollbar");
    EXPECT_STREQ(KXObjectTypeWordGet(52), "player");
    EXPECT_STREQ(KXObjectTypeWordGet(58), "field");
    EXPECT_STREQ(KXObjectTypeWordGet(48), "");
    EXPECT_STREQ(KXObjectTypeWordGet(40), "");
    // A text without quotes is compared whole, ignoring case. Otherwise the leading word must fit
    // the type (45 goes with "card") and the quoted part must be closed and equal in full: "xy"
    // does not match x. An empty name never matches, even against an empty pair of quotes.
    struct Case {
        const char *text;
        uint32_t type;
        const char *name;
        bool matches;
    } cases[] = {
        {"card \"Home\"", 45, "home", true},
        {"button \"OK\"", 45, "OK", false},
        {"Home", 45, "home", true},
        {"scrollbar \"s\"", 51, "s", true},
        {"scrollbar \"s\"", 52, "s", false},
        {"player \"p\"", 52, "p", true},
        {"card id 3 \"x\" of stack", 45, "x", true},
        {"card \"x", 45, "x", false},
        {"card \"xy\"", 45, "x", false},
        {"", 45, "x", false},
        {"card \"\"", 45, "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KXObjectNameMatches(c.text, c.type, c.name), c.matches) << c.text << " " << c.type;
}

TEST(RangeList, MergesAndSearches)
{
    KXRange *list = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(KXRangeListAdd(&list, &count, 1, 3));
    ASSERT_TRUE(KXRangeListAdd(&list, &count, 5, 7));
    ASSERT_EQ(count, 2u);
    // 4 touches both neighbours, so 1-3 and 5-7 join into 1-7 although neither overlaps it.
    ASSERT_TRUE(KXRangeListAdd(&list, &count, 4, 4));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(list[0].from, 1);
    EXPECT_EQ(list[0].to, 7);
    ASSERT_TRUE(KXRangeListAdd(&list, &count, 10, 12));
    ASSERT_EQ(count, 2u);
    EXPECT_TRUE(KXRangeListContains(list, count, 7));
    EXPECT_FALSE(KXRangeListContains(list, count, 8));
    EXPECT_TRUE(KXRangeListContains(list, count, 10));
    // The ends of the 32-bit range merge without overflow.
    const int32_t top = std::numeric_limits<int32_t>::max();
    const int32_t bottom = std::numeric_limits<int32_t>::min();
    ASSERT_TRUE(KXRangeListAdd(&list, &count, top - 1, top));
    ASSERT_TRUE(KXRangeListAdd(&list, &count, top, top));
    ASSERT_TRUE(KXRangeListAdd(&list, &count, bottom, bottom + 1));
    // In order: bottom to bottom+1, 1-7, 10-12, and top-1 to top, which absorbed the second add of
    // top.
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(list[0].from, bottom);
    EXPECT_EQ(list[3].from, top - 1);
    EXPECT_EQ(list[3].to, top);
    EXPECT_TRUE(KXRangeListContains(list, count, top));
    EXPECT_FALSE(KXRangeListContains(list, count, 0));
    ASSERT_TRUE(KXRangeListAdd(&list, &count, bottom, top));
    EXPECT_EQ(count, 1u);
    KXRangeListFree(&list, &count);
}

TEST(MaskShiftWidth, Table)
{
    // Shift is the lowest set bit and width the run of ones from there, so 0x0F0F gives 4, not 8.
    // An empty mask gives shift 32 and width 0.
    struct Case {
        uint32_t mask, shift, width;
    } cases[] = {{0x00FF0000, 16, 8}, {0x80000000u, 31, 1}, {0, 32, 0}, {0xFFFFFFFFu, 0, 32}, {0x0F0F, 0, 4}};
    for (const Case &c : cases) {
        uint32_t shift, width;
        KXMaskShiftWidth(c.mask, &shift, &width);
        EXPECT_EQ(shift, c.shift) << std::hex << c.mask;
        EXPECT_EQ(width, c.width) << std::hex << c.mask;
    }
}

TEST(PackedPoints, RoundedAndClamped)
{
    // x takes the low 16 bits (-1 is 0xFFFF) and y the high 16.
    EXPECT_EQ(KXPointPack(-1, 2), 0x0002FFFFu);
    struct Case {
        double x, y;
        int16_t px, py;
    } cases[] = {
        {1.5, -1.4, 2, -1},
        {std::nan(""), 3.0, 0, 3},
        {1e9, -1e9, 32767, -32768},
        {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 32767, -32768},
    };
    for (const Case &c : cases) {
        uint32_t p = KXPointPackRounded(c.x, c.y);
        EXPECT_EQ(KXPointPackedX(p), c.px);
        EXPECT_EQ(KXPointPackedY(p), c.py);
    }
}
