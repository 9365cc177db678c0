// Line layout of paragraphs: break positions for widths, blanks kept at
// line ends, words wider than the line, tabs, vertical tabs, unwrapped
// lines, scripts that break anywhere, runs in two fonts, and hit testing
// (point to character to point). Expected breaks come from a greedy fill
// the test computes itself from widths it measures through the font cache.
#include "platform/windows/win_fonts.h"
#include "text/layout/txt_breakrules.h"
#include "text/layout/txt_linelayout.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_font.h"

#include "foundation/fnd_memory.h"
#include "script/scr_workvalue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const KXGfxTransform kIdentity = {1, 0, 0, 1, 0, 0};
const char *const kFamily = "DejaVu Sans";
const uint16_t kSize = 14;
const uint32_t kPropertyTabStops = 578;

class LineLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        KXGfxLibraryInitialize();
        KXFontInitialize();
        KXfontloader = KXGdiFontLoad;
        ASSERT_TRUE(KXNameCreate(kFamily, &family));
        ASSERT_TRUE(KXFontCreate(family, 0, kSize, &font));
        ASSERT_NE(KXFontGetPlatformFont(font), nullptr) << "the test font is missing";
    }
    void TearDown() override
    {
        for (KXParagraph *paragraph : paragraphs)
            delete paragraph;
        KXFontRelease(font);
        KXNameRelease(family);
        EXPECT_EQ(KXFontCacheCount(), 0u);
        KXfontloader = nullptr;
        KXGdiFontsFree();
        KXFontFinalize();
        KXGfxLibraryFinalize();
        KXNameTableFinalize();
    }

    // A native paragraph of one run in the test font.
    KXParagraph *Native(const std::string &text)
    {
        KXParagraph *paragraph = new KXParagraph;
        paragraphs.push_back(paragraph);
        void *buffer = nullptr;
        EXPECT_TRUE(KXMemoryAllocateCopy(text.data(), text.size(), &buffer));
        EXPECT_TRUE(paragraph->SetText(static_cast<uint8_t *>(buffer), uint16_t(text.size()), false));
        EXPECT_TRUE(paragraph->GetRuns()->SetTextFont(family));
        EXPECT_TRUE(paragraph->GetRuns()->SetTextSize(kSize));
        return paragraph;
    }
    // A UTF-16 paragraph of one run in the test font.
    KXParagraph *Utf16(const std::u16string &text)
    {
        KXParagraph *paragraph = new KXParagraph;
        paragraphs.push_back(paragraph);
        void *buffer = nullptr;
        EXPECT_TRUE(KXMemoryAllocateCopy(text.data(), text.size() * 2, &buffer));
        EXPECT_TRUE(paragraph->SetText(static_cast<uint8_t *>(buffer), uint16_t(text.size() * 2), true));
        EXPECT_TRUE(paragraph->GetRuns()->SetTextFont(family));
        EXPECT_TRUE(paragraph->GetRuns()->SetTextSize(kSize));
        return paragraph;
    }
    float Width(const std::string &text) { return KXFontMeasureTextExact(font, text.data(), uint32_t(text.size()), false, kIdentity); }

    // The line ends a greedy fill gives: each line takes the longest
    // stretch ending after a word that is at most width wide (at least one
    // word), then the blanks after it.
    std::vector<uint16_t> GreedyEnds(const std::string &text, float width)
    {
        std::vector<uint16_t> ends;
        size_t start = 0;
        do {
            size_t chosen = std::string::npos;
            for (size_t e = start + 1; e <= text.size(); e++) {
                bool wordEnd = text[e - 1] != ' ' && (e == text.size() || text[e] == ' ');
                if (!wordEnd)
                    continue;
                if (chosen == std::string::npos || Width(text.substr(start, e - start)) <= width)
                    chosen = e;
                if (Width(text.substr(start, e - start)) > width)
                    break;
            }
            if (chosen == std::string::npos)
                chosen = text.size();
            while (chosen < text.size() && text[chosen] == ' ')
                chosen++;
            ends.push_back(uint16_t(chosen));
            start = chosen;
        } while (start < text.size());
        return ends;
    }
    std::vector<uint16_t> LayoutEnds(KXParagraph *paragraph, float width, bool unwrapped = false)
    {
        KXLayoutMeasure measure(nullptr);
        std::vector<KXLayoutLine> lines;
        KXParagraphFlowLines(measure, paragraph, width, width, unwrapped, lines);
        std::vector<uint16_t> ends;
        for (size_t i = 0; i < lines.size(); i++) {
            EXPECT_EQ(lines[i].GetStart(), i == 0 ? 0 : ends.back());
            ends.push_back(lines[i].GetEnd());
        }
        return ends;
    }

    KXName *family = nullptr;
    KXFont *font = nullptr;
    std::vector<KXParagraph *> paragraphs;
};

TEST_F(LineLayoutTest, BreaksMatchAGreedyFillAtWidthsAroundEachWordEnd)
{
    const char *texts[] = {
        "the quick brown fox jumps over the lazy dog",
        "a b c d e f g",
        "one  two   three    four",
        "supercalifragilisticexpialidocious is long",
        "x",
    };
    int checked = 0;
    for (const char *text : texts) {
        std::string s = text;
        KXParagraph *paragraph = Native(s);
        // Widths exactly at, just below and just above every prefix that
        // ends a word, and a few fixed ones.
        std::vector<float> widths = {1, 20, 50, 100, 1000};
        for (size_t e = 1; e <= s.size(); e++) {
            if (s[e - 1] == ' ' || (e < s.size() && s[e] != ' '))
                continue;
            float w = Width(s.substr(0, e));
            widths.insert(widths.end(), {w, w - 0.5f, w + 0.5f});
        }
        for (float width : widths) {
            EXPECT_EQ(LayoutEnds(paragraph, width), GreedyEnds(s, width)) << '"' << s << "\" at " << width;
            checked++;
        }
    }
    EXPECT_GT(checked, 60);
}

TEST_F(LineLayoutTest, EdgeCasesOfFilling)
{
    struct Case {
        const char *text;
        const char *widthOf;  // the line is exactly as wide as this text
        float extra;
        std::vector<uint16_t> ends;
    } cases[] = {
        // One letter and the blank fit exactly: the second letter moves on.
        {"a b", "a ", 0, {2, 3}},
        // A word wider than the line stays whole with its blank.
        {"abcdefgh ij", "abc", 0, {9, 11}},
        // Blanks at a line's end stay on it, however many.
        {"ab     cd", "ab ", 0, {7, 9}},
        // A vertical tab ends the line although more would fit.
        {"ab\vcd ef", "ab cd ef and more", 0, {3, 8}},
        // Ending in a vertical tab leaves an empty last line.
        {"ab\v", "ab and more", 0, {3, 3}},
        // An empty paragraph has one empty line.
        {"", "a", 0, {0}},
    };
    for (const Case &c : cases) {
        KXParagraph *paragraph = Native(c.text);
        EXPECT_EQ(LayoutEnds(paragraph, Width(c.widthOf) + c.extra), c.ends) << c.text;
    }
}

TEST_F(LineLayoutTest, UnwrappedTextIsOneLine)
{
    std::string s = "many words that would never fit in ten pixels";
    KXParagraph *paragraph = Native(s);
    EXPECT_EQ(LayoutEnds(paragraph, 10, true), std::vector<uint16_t>{uint16_t(s.size())});
    KXLayoutMeasure measure(nullptr);
    std::vector<KXLayoutLine> lines;
    KXParagraphFlowLines(measure, paragraph, 10, 10, true, lines);
    EXPECT_NEAR(lines[0].GetExactWidth(), Width(s), 0.01);
    EXPECT_EQ(lines[0].GetWidth(), uint16_t(std::ceil(Width(s))));
}

TEST_F(LineLayoutTest, TabsAdvanceToTheStopsAndAllowABreakAfterThem)
{
    // Without stops one stop repeats every 64 pixels.
    KXParagraph *paragraph = Native("ab\tcd\tef");
    KXLayoutMeasure measure(nullptr);
    std::vector<KXLayoutLine> lines;
    KXParagraphFlowLines(measure, paragraph, 1000, 1000, false, lines);
    ASSERT_EQ(lines.size(), 1u);
    float tab1 = 64, tab2 = 128;
    EXPECT_NEAR(lines[0].GetCharX(measure, 3), tab1, 0.01);
    EXPECT_NEAR(lines[0].GetCharX(measure, 6), tab2, 0.01);
    EXPECT_NEAR(lines[0].GetExactWidth(), tab2 + Width("ef"), 0.01);
    // A line too narrow for the second tab's text breaks right after the
    // first tab: no blank follows it, the tab itself allows the break.
    KXParagraph *narrow = Native("ab\tcd");
    EXPECT_EQ(LayoutEnds(narrow, tab1 + 1), (std::vector<uint16_t>{3, 5}));

    // Tab advances of the stops 50,150: 100->150, 150->250, 250->350, a
    // target equal to x advances 1.
    struct Case {
        float x;
        float advance;
    } cases[] = {{100, 50}, {150, 100}, {250, 100}, {0, 50}, {49.5f, 0.5f}};
    KXParagraph *stops = Native("\t");
    KXWorkValue value;
    value.SetStaticCString("50,150");
    ASSERT_TRUE(stops->SetAttribute(kPropertyTabStops, value));
    uint16_t count = 0;
    bool columns = true;
    ASSERT_NE(stops->GetEffectiveTabStops(&count, &columns), nullptr);
    ASSERT_EQ(count, 2);
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(measure.GetTabAdvance(stops, c.x, 0), c.advance) << c.x;
}

TEST_F(LineLayoutTest, ScriptsWithoutBlanksBreakBetweenCharacters)
{
    // Ideographs break anywhere, but never before an ideographic full
    // stop: the break opportunities are after every character but the
    // fourth (in UTF-16 units).
    std::u16string text = u"\u4E00\u4E8C\u4E09\u56DB\u3002\u4E94";
    std::vector<size_t> breaks = {1, 2, 3, 5, 6};
    KXParagraph *paragraph = Utf16(text);
    KXLayoutMeasure measure(nullptr);
    auto width = [&](size_t a, size_t b) {
        return KXFontMeasureTextExact(font, text.data() + a, uint32_t(b - a) * 2, true, kIdentity);
    };
    for (size_t n = 1; n <= 4; n++) {
        float available = width(0, n);
        // Greedy over the opportunities, measured here.
        std::vector<uint16_t> expected;
        size_t start = 0;
        while (start < text.size()) {
            size_t chosen = 0;
            for (size_t b : breaks) {
                if (b <= start)
                    continue;
                if (chosen == 0 || width(start, b) <= available)
                    chosen = b;
                if (width(start, b) > available)
                    break;
            }
            expected.push_back(uint16_t(chosen * 2));
            start = chosen;
        }
        std::vector<KXLayoutLine> lines;
        KXParagraphFlowLines(measure, paragraph, available, available, false, lines);
        std::vector<uint16_t> ends;
        for (const KXLayoutLine &line : lines)
            ends.push_back(line.GetEnd());
        EXPECT_EQ(ends, expected) << n;
    }
}

TEST_F(LineLayoutTest, BreakRules)
{
    struct Case {
        int32_t previous, next;
        bool can;
    } cases[] = {
        {'a', 'b', false},          {'a', ' ', true},           {' ', 'a', false},         {' ', ' ', false},
        {0x4E00, 0x4E8C, true},     {0x4E00, 0x3002, false},    {0x300C, 0x4E00, false},   {'a', 0x00A0, false},
        {0x00A0, 'a', false},       {0x4E00, ' ', true},        {' ', 0x4E00, true},       {'\t', ' ', false},
        {0x0E01, 0x0E02, true},     {'(', 0x4E00, false},       {0x4E00, '!', false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KXUnicodeCanBreakLine(c.next, c.previous), c.can) << std::hex << c.previous << " " << c.next;
    EXPECT_TRUE(KXUnicodeInBreakRanges(0x9FBB));
    EXPECT_FALSE(KXUnicodeInBreakRanges(0x9FBC));
    EXPECT_EQ(KXUnicodeGetBreakFlags(0x2060), 3u);
    EXPECT_EQ(KXUnicodeGetBreakFlags(0x0041), 0u);
}

TEST_F(LineLayoutTest, HitTestingRoundTripsPointToCharToPoint)
{
    std::string s = "hit testing wraps\tacross lines of text";
    KXParagraph *paragraph = Native(s);
    KXLayoutMeasure measure(nullptr);
    std::vector<KXLayoutLine> lines;
    KXParagraphFlowLines(measure, paragraph, Width("hit testing"), Width("hit testing"), false, lines);
    ASSERT_GE(lines.size(), 3u);
    int checked = 0;
    for (const KXLayoutLine &line : lines) {
        for (uint16_t i = line.GetStart(); i < line.GetEnd(); i++) {
            // The x of each character is the width of the text before it,
            // measured here apart from the layout (a tab is the one case
            // that needs the stops, so the line holding it is skipped).
            std::string before = s.substr(line.GetStart(), i - line.GetStart());
            float x = line.GetCharX(measure, i);
            if (before.find('\t') == std::string::npos) {
                EXPECT_NEAR(x, Width(before), 0.01) << i;
            }
            float next = line.GetCharX(measure, uint16_t(i + 1));
            // A point inside the character's left half, and exactly.
            EXPECT_EQ(line.GetCharAtX(measure, x + (next - x) / 4, false), i) << i;
            EXPECT_EQ(line.GetCharAtX(measure, x + (next - x) / 4, true), i) << i;
            // Right half: the next index without exact.
            if (i + 1 < line.GetEnd()) {
                EXPECT_EQ(line.GetCharAtX(measure, x + 3 * (next - x) / 4, false), i + 1) << i;
            }
            checked++;
        }
        // Past a wrapped line's end the index stays before its last
        // character; past the paragraph's end it is the end.
        uint16_t past = line.GetCharAtX(measure, line.GetExactWidth() + 50, false);
        if (line.GetEnd() < s.size())
            EXPECT_EQ(past, line.GetEnd() - 1);
        else
            EXPECT_EQ(past, line.GetEnd());
    }
    EXPECT_EQ(checked, int(s.size()));
}

TEST_F(LineLayoutTest, RunsInTwoFontsMeasurePieceByPiece)
{
    KXParagraph *paragraph = Native("small LARGE small");
    KXTextRun *large = paragraph->GetRuns()->SplitAt(6);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(large->SplitAt(11), nullptr);
    ASSERT_TRUE(large->SetTextSize(28));
    KXFont *big = nullptr;
    ASSERT_TRUE(KXFontCreate(family, 0, 28, &big));
    float expected = Width("small ") + KXFontMeasureTextExact(big, "LARGE", 5, false, kIdentity) + Width(" small");
    KXLayoutMeasure measure(nullptr);
    std::vector<KXLayoutLine> lines;
    KXParagraphFlowLines(measure, paragraph, 1000, 1000, false, lines);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].GetExactWidth(), expected, 0.01);
    // The line is as high as the larger font makes it.
    int32_t ascent = 4 * KXFontGetAscent(big) / 3 - KXFontGetDescent(big);
    EXPECT_EQ(lines[0].GetAscent(), ascent);
    EXPECT_EQ(lines[0].GetDescent(), KXFontGetDescent(big));
    // A width that ends inside the large word keeps it whole on line 2.
    KXParagraphFlowLines(measure, paragraph, Width("small ") + 5, 1000, false, lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].GetEnd(), 6);
    KXFontRelease(big);
}

}  // namespace
