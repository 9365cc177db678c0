/*
 * Checks the constant keyword tables and the lookups over them, KXKeywordFind by row and word and
 * KXConstantFind by name. Some tests walk the tables directly for counts, order and types; the
 * others go through the lookups and compare what comes back. An entry out of order can hide words
 * that are present from a bisecting lookup, so read the order tests first when several fail. The
 * tests share no changing state and can run in any order.
 */
#include "script/scr_keywords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

TEST(KeywordRows, CountsPerRow)
{
    // Row 8 holds the 1155 words of the factor table and "scriptlimits".
    const uint16_t expected[KXrowcount] = {6,  7,  25, 145, 14, 13, 7,  30, 1156, 7,  6,  9,
                                           13, 2,  10, 6,   11, 2,  13, 15, 7,    7,  15, 22,
                                           14, 2,  10, 38,  5,  32, 36, 14, 45,   9};
    // The array is sized by KXrowcount: a row added without a number here is expected to hold 0
    // entries and fails, and a number too many does not compile.
    for (uint16_t row = 0; row < KXrowcount; row++) {
        EXPECT_EQ(KXkeywordcounts[row], expected[row]) << "row " << row;
    }
}

// Bisection needs strictly ascending byte order: no duplicates, no
// upper-case letters, and bytes above 127 sorted after ASCII.
TEST(KeywordRows, SortedByBytesWithoutDuplicatesOrCapitals)
{
    for (uint16_t row = 0; row < KXrowcount; row++) {
        const KXKeywordEntry *entries = KXkeywordrows[row];
        for (uint16_t i = 0; i < KXkeywordcounts[row]; i++) {
            const char *name = entries[i].name;
            // Index 0 has no entry before it to compare with, so an empty name there would pass
            // the other checks.
            ASSERT_NE(name[0], '\0') << "row " << row;
            for (const char *p = name; *p != '\0'; p++) {
                // A byte above 127 passes whether char is signed, where it is negative and below
                // 'A', or unsigned, where it is above 'Z'.
                EXPECT_FALSE(*p >= 'A' && *p <= 'Z') << "row " << row << " " << name;
            }
            if (i > 0) {
                // strcmp compares bytes as unsigned, which is the order wanted here, and gives 0
                // for a duplicate, which fails too. Checking neighbours is enough, because the
                // order carries over from each pair to the whole row.
                EXPECT_LT(std::strcmp(entries[i - 1].name, name), 0)
                    << "row " << row << ": " << entries[i - 1].name << " / " << name;
            }
        }
    }
}

TEST(KeywordRows, EveryEntryIsFoundWhereItStands)
{
    for (uint16_t row = 0; row < KXrowcount; row++) {
        for (uint16_t i = 0; i < KXkeywordcounts[row]; i++) {
            const KXKeywordEntry *entry = &KXkeywordrows[row][i];
            // Compares addresses rather than names, so the lookup must return this very entry and
            // not one that reads alike.
            EXPECT_EQ(KXKeywordFind(row, entry->name), entry) << row << " " << entry->name;
        }
    }
}

TEST(KeywordRows, SampleOfEveryRow)
{
    // A word's type and code belong to its row: "binary" is type 0, code 7 in row 16 but type 23,
    // code 19 in row 33. The samples therefore name the row, and a renumbered code shows up here.
    struct Case {
        uint16_t row;
        const char *word;
        uint32_t type, code;
    } cases[] = {
        {0, "datagrams", 0, 1},       {0, "secure", 0, 2},         {1, "returnid", 0, 6},
        {1, "ae", 0, 1},              {2, "program", 0, 10},       {2, "hint", 0, 22},
        {3, "_internal", 4, 55},      {3, "write", 4, 133},        {3, "finally", 14, 0},
        {3, "then", 8, 0},            {3, "release", 4, 115},      {4, "english", 13, 1000},
        {4, "system", 13, 2000},      {5, "passphrase", 0, 12},    {6, "tarnwick", 0, 1},
        {7, "bmp", 0, 27},            {7, "xwd", 0, 12},           {8, "the", 12, 0},
        {8, "urlheader", 13, 31},     {8, "wordoffset", 15, 240},  {8, "there", 17, 5},
        {8, "wrap", 18, 27},          {8, "-", 19, 11},            {8, "(", 20, 1},
        {8, ")", 21, 0},              {8, "zoombox", 22, 319},     {8, "abbr", 22, 2},
        {8, "onto", 23, 7},           {8, "on", 24, 9},            {8, "in", 25, 6},
        {8, "relative", 26, 10},      {8, "from", 27, 5},          {8, "words", 28, 62},
        {8, "marked", 28, 46},        {8, "kxencrypt", 15, 55},    {9, "whole", 13, 2},
        {10, "vertical", 0, 2},       {11, "recent", 13, 9},       {12, "constant", 29, 17},
        {12, "private", 3, 7},        {13, "front", 0, 1},         {14, "screen", 0, 8},
        {15, "where", 0, 5},          {16, "binary", 0, 7},        {17, "waiting", 0, 2},
        {18, "stdout", 0, 10},        {19, "tempo", 0, 11},        {20, "sound", 0, 6},
        {21, "with", 0, 7},           {22, "templatevideoclip", 0, 15},
        {23, "window", 0, 14},        {24, "ascending", 0, 11},    {25, "verification", 0, 2},
        {26, "using", 0, 8},          {27, "without", 23, 12},     {27, "callback", 13, 0},
        {28, "url", 0, 4},            {29, "tool", 10, 0},         {29, "eye", 16, 6},
        {30, "uint8s", 0, 15},        {31, "logical", 0, 5},       {32, "curl", 30, 47},
        {32, "zoom", 30, 28},         {33, "httponly", 31, 6},     {33, "binary", 23, 19},
    };
    for (const Case &c : cases) {
        const KXKeywordEntry *entry = KXKeywordFind(c.row, c.word);
        ASSERT_NE(entry, nullptr) << c.row << " " << c.word;
        EXPECT_EQ(entry->type, c.type) << c.word;
        EXPECT_EQ(entry->code, c.code) << c.word;
    }
}

TEST(KeywordRows, WordsNotInARow)
{
    // "CARD" shows that the lookup does not fold case, "cards " and "then2" that a common
    // beginning is not enough. "on" does stand in row 8, so with rows 34 and 65535, both past the
    // last row 33, it is the row number that must be refused.
    struct Case {
        uint16_t row;
        const char *word;
    } cases[] = {
        {8, ""}, {8, "CARD"}, {8, "cards "}, {3, "then2"}, {3, "aaa"}, {3, "zzzz"},
        {0, "a"}, {33, "zzz"}, {12, "handler"}, {8, "\xff"}, {34, "on"}, {65535, "on"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KXKeywordFind(c.row, c.word), nullptr) << c.row << " '" << c.word << "'";
    }
    EXPECT_EQ(KXKeywordFind(8, nullptr), nullptr);
}

TEST(KeywordRows, SynonymsShareCodes)
{
    struct Pair {
        uint16_t row;
        const char *a, *b;
    } pairs[] = {
        {8, "cd", "card"},     {8, "<>", "\xad"},         {8, "<=", "\xb2"},
        {8, ">=", "\xb3"},     {3, "clear", "delete"},    {3, "new", "create"},
        {3, "release", "stop"}, {3, "dehilite", "unhilite"}, {8, "selobj", "selectedobject"},
        {29, "rect", "rectangle"},
    };
    for (const Pair &p : pairs) {
        const KXKeywordEntry *a = KXKeywordFind(p.row, p.a);
        const KXKeywordEntry *b = KXKeywordFind(p.row, p.b);
        ASSERT_NE(a, nullptr) << p.a;
        ASSERT_NE(b, nullptr) << p.b;
        EXPECT_EQ(a->type, b->type) << p.a;
        EXPECT_EQ(a->code, b->code) << p.a;
    }
    // Equal codes alone would also pass if both spellings were wrong in the same way, so four are
    // fixed by number.
    EXPECT_EQ(KXKeywordFind(8, "card")->code, 45u);
    EXPECT_EQ(KXKeywordFind(8, "\xad")->code, 19u);
    EXPECT_EQ(KXKeywordFind(8, "\xb2")->code, 15u);
    EXPECT_EQ(KXKeywordFind(8, "\xb3")->code, 16u);
}

TEST(KeywordRows, HandlerStartsInCommandAndHandlerRows)
{
    struct Case {
        const char *word;
        uint32_t kind;
    } cases[] = {{"on", 1}, {"function", 2}, {"command", 1}, {"getprop", 3}, {"setprop", 4}, {"private", 7}};
    // In the command row the six words share code 104, which cannot tell them apart; the kind
    // comes from the handler row, where "on" and "command" are both 1.
    for (const Case &c : cases) {
        const KXKeywordEntry *command = KXKeywordFind(KXrowcommand, c.word);
        ASSERT_NE(command, nullptr) << c.word;
        EXPECT_EQ(command->type, uint32_t(KXtypecommand));
        EXPECT_EQ(command->code, 104u) << c.word;
        const KXKeywordEntry *handler = KXKeywordFind(KXrowhandler, c.word);
        ASSERT_NE(handler, nullptr) << c.word;
        EXPECT_EQ(handler->type, uint32_t(KXtypehandlerkind));
        EXPECT_EQ(handler->code, c.kind) << c.word;
    }
}

TEST(KeywordRows, TypeCountsOfCommandAndFactorRows)
{
    std::map<uint32_t, int> command;
    for (uint16_t i = 0; i < KXkeywordcounts[KXrowcommand]; i++) {
        command[KXkeywordrows[KXrowcommand][i].type]++;
    }
    // 138 entries of type 4 and one of each of the seven other types make 145, the count of row 3
    // in CountsPerRow, which leaves no room for a further type.
    EXPECT_EQ(command[4], 138);
    for (uint32_t t : {5u, 6u, 7u, 8u, 9u, 10u, 14u}) {
        EXPECT_EQ(command[t], 1) << t;
    }
    std::map<uint32_t, int> factor;
    for (uint16_t i = 0; i < KXkeywordcounts[KXrowfactor]; i++) {
        factor[KXkeywordrows[KXrowfactor][i].type]++;
    }
    // 288 function words of the factor table, and "scriptlimits".
    const std::map<uint32_t, int> expected = {{12, 1},  {13, 66}, {15, 289}, {17, 4}, {18, 26},
                                              {19, 2},  {20, 1},  {21, 1},   {22, 715}, {23, 8},
                                              {24, 2},  {25, 1},  {26, 3},   {27, 1},  {28, 36}};
    // Comparing the whole maps also catches a type that is not expected. The counts add up to
    // 1156.
    EXPECT_EQ(factor, expected);
}

TEST(BuiltinConstants, CountOrderAndLookup)
{
    ASSERT_EQ(KXbuiltinconstantcount, 48);
    for (uint16_t i = 1; i < KXbuiltinconstantcount; i++) {
        EXPECT_LT(std::strcmp(KXbuiltinconstants[i - 1].name, KXbuiltinconstants[i].name), 0);
    }
    for (uint16_t i = 0; i < KXbuiltinconstantcount; i++) {
        EXPECT_EQ(KXConstantFind(KXbuiltinconstants[i].name), &KXbuiltinconstants[i]);
        // "null" is a single zero byte, for which strlen gives 0, so its length of 1 is stated
        // apart.
        EXPECT_EQ(KXbuiltinconstants[i].textLength,
                  std::string(KXbuiltinconstants[i].name) == "null" ? 1u
                                                                     : std::strlen(KXbuiltinconstants[i].text));
    }
    EXPECT_EQ(KXConstantFind("PI"), nullptr);
    EXPECT_EQ(KXConstantFind(""), nullptr);
    EXPECT_EQ(KXConstantFind("zeros"), nullptr);
}

TEST(BuiltinConstants, TextsAndNumbers)
{
    // The sentinel is compared with == below, so it has to be a value equal to itself, which a NaN
    // is not. The number does not follow from the text: "colon" has its character code 58, while
    // "quote" has none.
    const double none = KXconstantnonumber;
    struct Case {
        const char *name;
        std::string text;
        double number;
    } cases[] = {
        {"arrow", "29", 29},         {"backslash", "\\", none},  {"colon", ":", 58},
        {"comma", ",", 44},          {"cr", "\n", none},         {"crlf", "\r\n", none},
        {"done", "done", none},      {"empty", "", none},        {"end", "\x04", none},
        {"endoffile", "\x04", none}, {"eof", "\x04", none},      {"false", "false", none},
        {"formfeed", "\f", none},    {"hand", "28", 28},         {"ibeam", "9", 9},
        {"linefeed", "\n", none},    {"none", "0", 0},           {"null", std::string(1, '\0'), none},
        {"pi", "3.14159265358979323846", 3.141592653589793},
        {"quote", "\"", none},       {"return", "\n", none},     {"scrollbarfactor", "65535", 65535},
        {"slash", "/", 47},          {"space", " ", none},       {"tab", "\t", none},
        {"true", "true", none},      {"watch", "14", 14},        {"zero", "0", 0},
    };
    for (const Case &c : cases) {
        const KXConstantEntry *entry = KXConstantFind(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        // Built from the stored length, because a string made from the pointer alone would end at
        // the zero byte of "null".
        EXPECT_EQ(std::string(entry->text, entry->textLength), c.text) << c.name;
        EXPECT_EQ(entry->number, c.number) << c.name;
    }
}

} // namespace
