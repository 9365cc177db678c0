// Caret moves by line and by page in an open field, and the field's hit
// testing: the caret goes to the boundary of the next or previous line
// nearest the column it left, which the test finds from widths it measures
// itself through the font cache.
#include "foundation/fnd_memory.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_keys.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "tests/support/field_world.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_cardcontent.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const KXGfxTransform kIdentity = {1, 0, 0, 1, 0, 0};
const char *const kText = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";

class FieldLayout : public ::testing::Test, protected kxtest::FieldWorld {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Build(KXRectangle{10, 100, 150, 200}, 14));
        ASSERT_NO_FATAL_FAILURE(Open());
        KXParagraph *ring = nullptr;
        for (const char *line : {kText, "", kText}) {
            KXParagraph *p = new KXParagraph;
            p->SetParent(field);
            void *block = nullptr;
            size_t n = std::strlen(line);
            if (n != 0) {
                ASSERT_TRUE(KXMemoryAllocateCopy(line, n, &block));
            }
            ASSERT_TRUE(p->SetText(static_cast<uint8_t *>(block), uint16_t(n), false));
            p->AppendTo(&ring);
        }
        field->contentList->SetParagraphs(ring);
        field->paragraphs = field->topParagraph = ring;
        field->cursorParagraph = nullptr;
        KXName *family = nullptr;
        ASSERT_TRUE(KXNameCreate("DejaVu Sans", &family));
        ASSERT_TRUE(KXFontCreate(family, 0, 14, &font));
        KXNameRelease(family);
        ASSERT_NE(KXFontGetPlatformFont(font), nullptr) << "the test font is missing";
    }
    void TearDown() override
    {
        KXmodifiers = 0;
        KXFontRelease(font);
        Stop();
    }
    float Width(const char *text, size_t n) { return KXFontMeasureTextExact(font, text, uint32_t(n), false, kIdentity); }

    // Every line of the field as [text offset of its start, of its end).
    struct Line {
        uint32_t start, end;
        const char *text;  // the paragraph's text at the line's start
    };
    std::vector<Line> Lines()
    {
        KXFieldLines lines(field);
        EXPECT_TRUE(lines.Build());
        std::vector<Line> out;
        const char *texts[] = {kText, "", kText};
        size_t i = 0;
        for (KXParagraphLines &p : lines.GetParagraphs()) {
            for (const KXLayoutLine &line : p.lines)
                out.push_back(Line{p.offset + line.GetStart(), p.offset + line.GetEnd(), texts[i] + line.GetStart()});
            i++;
        }
        return out;
    }
    // The offset on a line whose x is nearest to x (a boundary before
    // the line's end, or the end of the last line of a paragraph).
    uint32_t Nearest(const Line &line, float x, bool lastOfParagraph)
    {
        uint32_t best = line.start;
        float bestDistance = 1e9f;
        uint32_t stop = lastOfParagraph ? line.end : line.end - 1;
        for (uint32_t at = line.start; at <= stop; at++) {
            float distance = std::fabs(Width(line.text, at - line.start) - x);
            // At equal distances the later boundary wins.
            if (distance <= bestDistance) {
                best = at;
                bestDistance = distance;
            }
        }
        return best;
    }
    uint32_t Caret()
    {
        uint32_t start = 0, end = 0;
        EXPECT_TRUE(field->GetSelectedRange(false, &start, &end, true));
        return end;
    }

    KXFont *font = nullptr;
};

TEST_F(FieldLayout, DownAndUpKeepTheColumnOverEveryLine)
{
    std::vector<Line> lines = Lines();
    ASSERT_GE(lines.size(), 7u);
    // From each character of the first line, down through every line and
    // back up again: each step lands nearest to the first column.
    int checked = 0;
    for (uint32_t column = lines[0].start; column < lines[0].end; column++) {
        field->SelectRange(column, column, true, false);
        // The caret stands on whole pixels.
        float x = std::floor(Width(lines[0].text, column));
        for (size_t i = 1; i < lines.size(); i++) {
            ASSERT_TRUE(KXFieldMoveByLine(field, 29));
            bool last = i + 1 == lines.size() || lines[i + 1].start != lines[i].end;
            EXPECT_EQ(Caret(), Nearest(lines[i], x, last)) << "column " << column << " line " << i;
            checked++;
        }
        for (size_t i = lines.size() - 1; i-- > 0;) {
            ASSERT_TRUE(KXFieldMoveByLine(field, 28));
            bool last = i + 1 == lines.size() || lines[i + 1].start != lines[i].end;
            EXPECT_EQ(Caret(), Nearest(lines[i], x, last)) << "up, column " << column << " line " << i;
        }
    }
    EXPECT_GT(checked, 20);
}

TEST_F(FieldLayout, LineEndsPagesAndTheSelection)
{
    std::vector<Line> lines = Lines();
    ASSERT_GE(lines.size(), 3u);
    uint32_t middle = (lines[1].start + lines[1].end) / 2;
    struct Case {
        uint8_t action;
        uint32_t expected;
    } cases[] = {
        {32, lines[1].start},
        {34, lines[1].start},
        // A wrapped line's end is before its trailing blank.
        {33, lines[1].end - 1},
        {38, lines[1].end - 1},
    };
    for (const Case &c : cases) {
        field->SelectRange(middle, middle, true, false);
        ASSERT_TRUE(KXFieldMoveByLine(field, c.action));
        uint32_t start = 0, end = 0;
        ASSERT_TRUE(field->GetSelectedRange(false, &start, &end, true));
        EXPECT_EQ(end, c.expected) << int(c.action);
        EXPECT_EQ(start, end) << int(c.action);
    }
    // A page is the content height less a line: every line here is one
    // line height high, so a page down from the second line lands that
    // many lines further (at most on the last), a page up on the first.
    KXFieldLines laid(field);
    ASSERT_TRUE(laid.Build());
    int32_t height = laid.LineHeight(laid.GetParagraphs()[0].lines[0]);
    ASSERT_GT(height, 0);
    size_t down = std::min(lines.size() - 1, size_t(1 + (KXFieldLines::GetContentHeight(field) - height) / height));
    float x = std::floor(Width(lines[1].text, middle - lines[1].start));
    struct Page {
        uint8_t action;
        size_t line;
    } pages[] = {{31, down}, {30, 0}};
    for (const Page &page : pages) {
        field->SelectRange(middle, middle, true, false);
        ASSERT_TRUE(KXFieldMoveByLine(field, page.action));
        bool last = page.line + 1 == lines.size() || lines[page.line + 1].start != lines[page.line].end;
        EXPECT_EQ(Caret(), Nearest(lines[page.line], x, last)) << int(page.action);
    }
    // With shift the selection runs from where the caret was.
    field->SelectRange(middle, middle, true, false);
    KXmodifiers = KXkeymodifiershift;
    ASSERT_TRUE(KXFieldMoveByLine(field, 33));
    uint32_t start = 0, end = 0;
    ASSERT_TRUE(field->GetSelectedRange(false, &start, &end, true));
    EXPECT_EQ(start, middle);
    EXPECT_EQ(end, lines[1].end - 1);
    KXmodifiers = 0;
    // Other actions are not line moves.
    EXPECT_FALSE(KXFieldMoveByLine(field, 22));
}

}  // namespace
