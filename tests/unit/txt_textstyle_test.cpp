// The text style word: weight and width names, slant, keywords and the
// font flags derived from it.
#include "text/model/txt_textstyle.h"

#include "foundation/fnd_names.h"
#include "script/scr_errorlist.h"

#include <gtest/gtest.h>

namespace {

// The name table and error lists are made afresh for each test, so a test can count error records
// without seeing those of another. They are taken down in the reverse order.
class TextStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
    }
    void TearDown() override
    {
        KXErrorListsDestroy();
        KXNameTableFinalize();
    }
};

TEST_F(TextStyleTest, NamesOfWeightWidthAndSlant)
{
    // The lowest hex digit is the weight and the next one the width; a digit without a name gives
    // "undefined". Slant is in the bits above: 0x100 is italic and 0x200 oblique. With both set,
    // as in 0x355, italic wins, and with neither the name is empty.
    EXPECT_STREQ(KXTextStyleWeightName(0x57), "bold");
    EXPECT_STREQ(KXTextStyleWeightName(0x5F), "undefined");
    EXPECT_STREQ(KXTextStyleWidthName(0x35), "condensed");
    EXPECT_STREQ(KXTextStyleWidthName(0xA5), "undefined");
    EXPECT_STREQ(KXTextStyleSlantName(0x355), "italic");
    EXPECT_STREQ(KXTextStyleSlantName(0x255), "oblique");
    EXPECT_STREQ(KXTextStyleSlantName(0x55), "");

    // Each parser replaces only its own part and ignores case: plain 0x55 gets weight 8, width 6
    // and the italic bit, giving 0x168. A name that isn't known leaves the style alone.
    uint16_t style = KXtextstyleplain;
    EXPECT_TRUE(KXTextStyleParseWeight(&style, "ExtraBold"));
    EXPECT_TRUE(KXTextStyleParseWidth(&style, "semiexpanded"));
    EXPECT_TRUE(KXTextStyleParseSlant(&style, "ITALIC"));
    EXPECT_EQ(style, 0x168);
    EXPECT_FALSE(KXTextStyleParseWeight(&style, "heavy"));
    EXPECT_FALSE(KXTextStyleParseSlant(&style, "bold"));
    EXPECT_EQ(style, 0x168);
}

TEST_F(TextStyleTest, Keywords)
{
    // Keywords 1 to 3 replace the weight or width digit, while 4 to 10 each set one bit. "link"
    // and "group" are two words for the same number.
    struct Case {
        const char *word;
        uint32_t number;
        uint16_t on;   // plain with the keyword set
    } cases[] = {
        {"bold", 1, 0x57},      {"Condensed", 2, 0x35}, {"expanded", 3, 0x75},  {"italic", 4, 0x155},
        {"oblique", 5, 0x255},  {"box", 6, 0x455},      {"threedbox", 7, 0x855}, {"underline", 8, 0x1055},
        {"strikeout", 9, 0x2055}, {"link", 10, 0x4055}, {"group", 10, 0x4055},
    };
    for (const Case &c : cases) {
        uint32_t number = 0;
        ASSERT_TRUE(KXTextStyleParseKeyword(c.word, &number)) << c.word;
        EXPECT_EQ(number, c.number) << c.word;
        uint16_t style = KXtextstyleplain;
        KXTextStyleSetKeyword(&style, number, true);
        EXPECT_EQ(style, c.on) << c.word;
        EXPECT_TRUE(KXTextStyleHasKeyword(style, number)) << c.word;
        KXTextStyleSetKeyword(&style, number, false);
        EXPECT_EQ(style, KXtextstyleplain) << c.word;
    }
    EXPECT_STREQ(KXTextStyleKeywordName(7), "threedbox");
    EXPECT_STREQ(KXTextStyleKeywordName(11), "");
    // Clearing bold leaves a medium weight whatever the weight was.
    uint16_t extrabold = 0x58;
    // 0x58 goes to 0x55, not back to some earlier weight.
    KXTextStyleSetKeyword(&extrabold, 1, false);
    EXPECT_EQ(extrabold, 0x55);
    uint32_t number = 0;
    // An unknown keyword also records an execution error. The count of exactly one shows that the
    // successful parses above recorded none.
    EXPECT_FALSE(KXTextStyleParseKeyword("shadow", &number));
    EXPECT_EQ(KXexecutionerrors->GetRecordCount(), 1u);
}

TEST_F(TextStyleTest, FontFlags)
{
    // The flags are coarser than the style: width 6 counts as expanded and width 4 as condensed.
    // Going back gives fixed digits, 7 for expanded and 3 for condensed, so 0x45 would return as
    // 0x35.
    EXPECT_EQ(KXTextStyleToFontFlags(0x55), 0u);
    EXPECT_EQ(KXTextStyleToFontFlags(0x157), KXfontflagbold | KXfontflagitalic);
    EXPECT_EQ(KXTextStyleToFontFlags(0x265), KXfontflagoblique | KXfontflagexpanded);
    EXPECT_EQ(KXTextStyleToFontFlags(0x45), KXfontflagcondensed);
    EXPECT_EQ(KXTextStyleFromFontFlags(0), 0x55);
    EXPECT_EQ(KXTextStyleFromFontFlags(KXfontflagbold | KXfontflagitalic), 0x157);
    EXPECT_EQ(KXTextStyleFromFontFlags(KXfontflagoblique | KXfontflagcondensed), 0x235);
    EXPECT_EQ(KXTextStyleFromFontFlags(KXfontflagexpanded), 0x75);
}

}  // namespace
