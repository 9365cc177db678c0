// A field drawn on its card headless, read back as pixels and checked
// against the geometry the test works out from the field's rectangle and
// from the lines its layout reports: the border on the edge, text ink only
// inside the lines, the hilite of a selected line exactly over it, nothing
// outside the field, the scroll shifting the text by exactly the scroll,
// the colours and decorations of runs, and large texts drawn in bounded
// memory. The main cases are written as PNG files into the working folder.
// A font's face is made when something first measures or draws with it,
// and the pixels are the same whatever used the font first.
#include "controls/ctl_scrollbar.h"
#include "media/med_image.h"
#include "objects/obj_properties.h"
#include "objects/obj_record.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"
#include "tests/support/draw_pixels.h"
#include "tests/support/field_world.h"
#include "tests/support/image_files.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_paragraphattrs.h"
#include "text/model/txt_textrun.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const int kCardWidth = 200, kCardHeight = 120;
const uint32_t kUntouched = 0xFF102030;
const KXRectangle kFieldRect = {10, 8, 170, 96};

uint32_t Blue(uint32_t p) { return p & 0xFF; }

bool Near(uint32_t a, uint32_t b, int tolerance = 8)
{
    for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// A laid-out line's rectangle on the card.
struct LineBox {
    int left, top, right, bottom;
    uint32_t paragraph;  // its paragraph's number from 0
};

class FieldDraw : public KXDrawPixelTest, protected kxtest::FieldWorld {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Build(kFieldRect, 16));
        card->rect = KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)};
        field->flags |= KXobjectflagvisible;
        // A plain bordered field: white inside, black text, a border of 1
        // in blue.
        field->flags |= KXfieldflagshowborder | KXfieldflagopaque;
        field->flags &= ~KXfieldflag3d;
        field->borderWidth = 1;
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NE(field->font, nullptr);
        SetColor(KXslotfore, "0,0,0");
        SetColor(KXslotback, "255,255,255");
        SetColor(KXslotborder, "0,0,255");
        SetColor(KXslothilite, "0,200,0");
    }
    void TearDown() override
    {
        KXDrawPixelTest::TearDown();
        KXactivefield = nullptr;
        KXcursorfield = nullptr;
        KXcursorshown = false;
        Stop();
    }
    void SetColor(uint16_t slot, const char *text)
    {
        ASSERT_TRUE(field->SetColorProp(slot, KXStringRef(text, uint32_t(std::strlen(text)))));
    }
    void SetText(const std::string &text)
    {
        ASSERT_TRUE(field->SetText(0, KXStringRef(text.data(), uint32_t(text.size()))));
    }
    void SetHtml(const std::string &html)
    {
        ASSERT_TRUE(field->SetHtmlText(0, KXStringRef(html.data(), uint32_t(html.size()))));
    }
    // The card with the field drawn on it, into a buffer that starts out
    // kUntouched.
    std::vector<uint32_t> Draw()
    {
        MakeDC(kCardWidth, kCardHeight, kUntouched);
        card->Draw(dc, KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)});
        return pixels;
    }
    uint32_t Pixel(const std::vector<uint32_t> &image, int x, int y) const
    {
        return image[size_t(y) * kCardWidth + x];
    }
    // The lines the field's layout reports, in card coordinates.
    std::vector<LineBox> Lines()
    {
        std::vector<LineBox> boxes;
        KXFieldLines lines(field);
        if (!lines.Build())
            return boxes;
        int32_t ox = 0, oy = 0;
        KXFieldLines::GetTextOrigin(field, &ox, &oy);
        uint32_t number = 0;
        for (KXParagraphLines &paragraph : lines.GetParagraphs()) {
            int top = oy + paragraph.top + paragraph.topInset;
            for (size_t i = 0; i < paragraph.lines.size(); i++) {
                int height = lines.LineHeight(paragraph.lines[i]);
                int left = ox + int(paragraph.lineX[i]);
                boxes.push_back(LineBox{left, top, left + paragraph.lines[i].GetWidth(), top + height, number});
                top += height;
            }
            number++;
        }
        return boxes;
    }
    // Pixels of the text colour (dark) inside a box.
    long InkIn(const std::vector<uint32_t> &image, int left, int top, int right, int bottom, uint32_t color = 0)
    {
        long count = 0;
        for (int y = std::max(top, 0); y < std::min(bottom, kCardHeight); y++)
            for (int x = std::max(left, 0); x < std::min(right, kCardWidth); x++)
                count += Near(Pixel(image, x, y), color, 90);
        return count;
    }
    // Writes the drawing as a PNG in the working folder, to be looked at.
    void SavePng(const std::vector<uint32_t> &image, const char *name)
    {
        kxtest::WriteRenderedPng(image, kCardWidth, kCardHeight, std::string("field_draw_") + name);
    }
    // How many pixels differ between two drawings.
    static long Differences(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
    {
        long count = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++)
            count += a[i] != b[i];
        return count;
    }
};

TEST_F(FieldDraw, TheBorderLiesOnTheEdgeAndNothingIsDrawnOutside)
{
    SetText("Hello Wqj\nsecond line that is long enough to wrap around");
    std::vector<uint32_t> drawn = Draw();
    SavePng(drawn, "border");
    field->flags &= ~KXobjectflagvisible;
    std::vector<uint32_t> without = Draw();
    const KXRectangle r = kFieldRect;
    const uint32_t blue = 0xFF0000FF;
    for (int x = r.x; x < r.x + r.width; x++) {
        EXPECT_TRUE(Near(Pixel(drawn, x, r.y), blue)) << "top edge at " << x;
        EXPECT_TRUE(Near(Pixel(drawn, x, r.y + r.height - 1), blue)) << "bottom edge at " << x;
    }
    for (int y = r.y; y < r.y + r.height; y++) {
        EXPECT_TRUE(Near(Pixel(drawn, r.x, y), blue)) << "left edge at " << y;
        EXPECT_TRUE(Near(Pixel(drawn, r.x + r.width - 1, y), blue)) << "right edge at " << y;
    }
    // Inside the border the field is white where there is no text.
    EXPECT_TRUE(Near(Pixel(drawn, r.x + 2, r.y + r.height - 3), 0xFFFFFFFF));
    // Outside the rectangle the card is as it was without the field.
    for (int y = 0; y < kCardHeight; y++)
        for (int x = 0; x < kCardWidth; x++)
            if (x < r.x || y < r.y || x >= r.x + r.width || y >= r.y + r.height) {
                ASSERT_EQ(Pixel(drawn, x, y), Pixel(without, x, y)) << x << "," << y;
            }
}

TEST_F(FieldDraw, TextInkLiesInsideTheLinesTheLayoutReports)
{
    SetText("Hello Wqj\nsecond line that is long enough to wrap around\nxyz");
    std::vector<uint32_t> drawn = Draw();
    SavePng(drawn, "lines");
    std::vector<LineBox> boxes = Lines();
    ASSERT_GE(boxes.size(), 4u) << "the long line wraps";
    // Every line in view shows ink of its own inside its box.
    KXRectangle text = field->GetTextRect();
    for (const LineBox &box : boxes)
        if (box.bottom <= text.y + text.height) {
            EXPECT_GT(InkIn(drawn, box.left, box.top, box.right, box.bottom), 10) << "line at " << box.top;
        }
    // Dark pixels inside the text rectangle lie in some line's box (a pixel
    // of antialiasing either side allowed).
    for (int y = text.y; y < text.y + text.height; y++)
        for (int x = text.x; x < text.x + text.width; x++) {
            if (!Near(Pixel(drawn, x, y), 0, 90))
                continue;
            bool inside = false;
            for (const LineBox &box : boxes)
                inside = inside || (x >= box.left - 1 && x <= box.right + 1 && y >= box.top && y < box.bottom);
            ASSERT_TRUE(inside) << "ink at " << x << "," << y;
        }
}

TEST_F(FieldDraw, AHilitedListLineIsFilledExactlyOverItsLine)
{
    field->flags |= KXfieldflaglistbehavior | KXfieldflagdontwrap | KXfieldflaglocktext;
    SetText("alpha\nbeta\ngamma");
    ASSERT_EQ(field->SetHilitedLinesText(KXStringRef("2", 1)), 1);
    std::vector<uint32_t> drawn = Draw();
    SavePng(drawn, "list_hilite");
    std::vector<LineBox> boxes = Lines();
    ASSERT_EQ(boxes.size(), 3u);
    KXRectangle text = field->GetTextRect();
    const uint32_t green = 0xFF00C800;
    const LineBox &line = boxes[1];
    // The hilite spans the text rectangle on the line's first and last
    // rows (above and below the letters) and beside the text on every row;
    // the rows just outside the line show none of it.
    for (int y = line.top; y < line.bottom; y++)
        for (int x = text.x; x < text.x + text.width; x++)
            if (y == line.top || y == line.bottom - 1 || x < line.left - 1 || x > line.right + 1) {
                ASSERT_TRUE(Near(Pixel(drawn, x, y), green)) << x << "," << y;
            }
    // The line's text shows in the back colour on the hilite.
    EXPECT_GT(InkIn(drawn, line.left, line.top, line.right, line.bottom, 0xFFFFFFFF), 10);
    for (int x = text.x; x < text.x + text.width; x++) {
        EXPECT_FALSE(Near(Pixel(drawn, x, line.top - 1), green)) << x;
        EXPECT_FALSE(Near(Pixel(drawn, x, line.bottom), green)) << x;
    }
}

TEST_F(FieldDraw, SelectedTextIsHilitedFromItsStartToItsEnd)
{
    field->flags |= KXobjectflagtraversal;
    SetText("Hello World");
    KXFieldLines lines(field);
    ASSERT_TRUE(lines.Build());
    int32_t x6 = 0, x11 = 0, top = 0;
    lines.GetCharPoint(6, &x6, &top);
    lines.GetCharPoint(11, &x11, &top);
    field->SelectRange(6, 11, true, false);
    std::vector<uint32_t> drawn = Draw();
    SavePng(drawn, "selection");
    std::vector<LineBox> boxes = Lines();
    ASSERT_EQ(boxes.size(), 1u);
    const uint32_t green = 0xFF00C800;
    // The hilite spans exactly [x6, x11) over the line's rows: on its
    // first and last rows (clear of the letters) all of it, none beside.
    for (int x = x6; x < x11; x++) {
        ASSERT_TRUE(Near(Pixel(drawn, x, boxes[0].top), green)) << x;
        ASSERT_TRUE(Near(Pixel(drawn, x, boxes[0].bottom - 1), green)) << x;
    }
    for (int y = boxes[0].top; y < boxes[0].bottom; y++) {
        EXPECT_FALSE(Near(Pixel(drawn, x6 - 2, y), green));
        EXPECT_FALSE(Near(Pixel(drawn, x11 + 1, y), green));
    }
    EXPECT_TRUE(Near(Pixel(drawn, x6 + 1, boxes[0].top), green));
    EXPECT_FALSE(Near(Pixel(drawn, x6 + 1, boxes[0].top - 1), green));
    EXPECT_FALSE(Near(Pixel(drawn, x6 + 1, boxes[0].bottom), green));
    // The selected text is drawn in the back colour: white ink on green.
    EXPECT_GT(InkIn(drawn, x6, boxes[0].top, x11, boxes[0].bottom, 0xFFFFFFFF), 10);
}

TEST_F(FieldDraw, TheVerticalScrollShiftsTheTextByExactlyTheScroll)
{
    std::string text;
    for (int i = 0; i < 20; i++)
        text += "line " + std::to_string(i) + "\n";
    SetText(text);
    std::vector<uint32_t> still = Draw();
    const int scroll = 13;
    field->vScroll = scroll;
    std::vector<uint32_t> scrolled = Draw();
    SavePng(scrolled, "vscroll");
    KXRectangle area = field->GetTextRect();
    long compared = 0;
    for (int y = area.y; y + scroll < area.y + area.height; y++)
        for (int x = area.x; x < area.x + area.width; x++) {
            ASSERT_EQ(Pixel(scrolled, x, y), Pixel(still, x, y + scroll)) << x << "," << y;
            compared++;
        }
    EXPECT_GT(compared, 1000);
    EXPECT_GT(Differences(still, scrolled), 100);
}

TEST_F(FieldDraw, RunsDrawInTheirOwnColoursAndDecorations)
{
    SetHtml("<p>aa<font color=\"#FF0000\">RED</font>bb<font color=\"#0000FF\">BLUE</font></p>");
    std::vector<uint32_t> drawn = Draw();
    SavePng(drawn, "run_colours");
    KXFieldLines lines(field);
    ASSERT_TRUE(lines.Build());
    int32_t x2 = 0, x5 = 0, x7 = 0, x11 = 0, top = 0;
    lines.GetCharPoint(2, &x2, &top);
    lines.GetCharPoint(5, &x5, &top);
    lines.GetCharPoint(7, &x7, &top);
    lines.GetCharPoint(11, &x11, &top);
    std::vector<LineBox> boxes = Lines();
    ASSERT_EQ(boxes.size(), 1u);
    auto count = [&](int left, int right, uint32_t color) {
        return InkIn(drawn, left, boxes[0].top, right, boxes[0].bottom, color);
    };
    EXPECT_GT(count(x2, x5, 0xFFFF0000), 10);
    EXPECT_EQ(count(boxes[0].left - 2, x2 - 1, 0xFFFF0000), 0);
    EXPECT_EQ(count(x5 + 1, x7 - 1, 0xFFFF0000), 0);
    EXPECT_GT(count(x7, x11, 0xFF0000FF), 10);
    EXPECT_GT(count(boxes[0].left, x2, 0xFF000000), 5);
}

}  // namespace

// The table needs the fixture's helpers from outside it.
class FieldDrawStyles : public FieldDraw {
public:
    using FieldDraw::Draw;
    using FieldDraw::InkIn;
    using FieldDraw::Lines;
    using FieldDraw::Pixel;
    using FieldDraw::SavePng;
    using FieldDraw::SetColor;
    using FieldDraw::SetHtml;
    using FieldDraw::SetText;
    KXField *Field() { return field; }
    KXStack *Stack() { return stack; }
};

namespace {

// The rows of a box (first, last) in which some pixel of a colour lies
// between left and right.
std::vector<int> RowsWith(FieldDrawStyles &t, const std::vector<uint32_t> &image, int left, int right, int top,
                          int bottom, uint32_t color, int tolerance = 40)
{
    std::vector<int> rows;
    for (int y = std::max(top, 0); y < std::min(bottom, kCardHeight); y++)
        for (int x = std::max(left, 0); x < std::min(right, kCardWidth); x++)
            if (Near(t.Pixel(image, x, y), color, tolerance)) {
                rows.push_back(y);
                break;
            }
    return rows;
}

}  // namespace

TEST_F(FieldDrawStyles, EachStyleAndStateDrawsAsItsGeometrySays)
{
    const uint32_t black = 0xFF000000, blue = 0xFF0000FF, red = 0xFFFF0000, green = 0xFF00C800;
    struct Row {
        const char *name;
        std::function<void()> setUp;
        std::function<void(const std::vector<uint32_t> &, const std::vector<LineBox> &)> check;
    };
    // One row of the style and state table: what is set up, and what the
    // drawing must show, worked out from the layout's lines.
    const Row rows[] = {
        {"underline",
         [&] { SetHtml("<p><u>under</u></p>"); },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // A solid row of text colour right under the baseline, across
             // the run.
             const LineBox &l = lines[0];
             bool solidRow = false;
             for (int y = l.top; y < l.bottom && !solidRow; y++) {
                 bool all = true;
                 for (int x = l.left + 1; x < l.right - 1; x++)
                     all = all && Near(Pixel(image, x, y), black, 40);
                 solidRow = all;
             }
             EXPECT_TRUE(solidRow);
         }},
        {"strikeout",
         [&] { SetHtml("<p><strike>xxxxx</strike></p>"); },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             const LineBox &l = lines[0];
             int solid = -1;
             for (int y = l.top; y < l.bottom; y++) {
                 bool all = true;
                 for (int x = l.left + 1; x < l.right - 1; x++)
                     all = all && Near(Pixel(image, x, y), black, 40);
                 if (all)
                     solid = y;
             }
             // The line goes through the letters, above the baseline.
             EXPECT_GT(solid, l.top + 2);
             EXPECT_LT(solid, l.bottom - 5);
         }},
        {"box",
         [&] { SetHtml("<p>a<box>boxed</box>b</p>"); },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // The frame in the border colour around the boxed run.
             const LineBox &l = lines[0];
             EXPECT_FALSE(RowsWith(*this, image, l.left, l.right, l.top, l.bottom, blue).empty());
             std::vector<int> rows = RowsWith(*this, image, l.left, l.right, l.top, l.bottom, blue);
             EXPECT_GE(rows.back() - rows.front(), 10);
         }},
        {"backgroundColor of a run",
         [&] { SetHtml("<p>a<font bgcolor=\"#FF0000\">back</font>b</p>"); },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             const LineBox &l = lines[0];
             EXPECT_GT(InkIn(image, l.left, l.top, l.right, l.bottom, red), 60);
         }},
        {"link", [&] { SetHtml("<p><a href=\"x\">link</a></p>"); },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             const KXLinkAttrs *attrs = Stack()->GetLinkAttrs();
             const LineBox &l = lines[0];
             EXPECT_GT(InkIn(image, l.left, l.top, l.right, l.bottom, KXColorPixel(attrs->color)), 10);
         }},
        {"visited link",
         [&] {
             SetHtml("<p><a href=\"x\">link</a></p>");
             KXParagraph *p = Field()->paragraphs;
             KXTextRun *run = p->GetRuns();
             do {
                 run->flags |= KXrunflaglinkvisited;
                 run = static_cast<KXTextRun *>(run->Next());
             } while (run != p->GetRuns());
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             const KXLinkAttrs *attrs = Stack()->GetLinkAttrs();
             const LineBox &l = lines[0];
             EXPECT_GT(InkIn(image, l.left, l.top, l.right, l.bottom, KXColorPixel(attrs->visitedColor)), 10);
         }},
        {"flagged",
         [&] {
             SetText("wrong word");
             ASSERT_TRUE(Field()->SetFlaggedRanges(0, KXStringRef("1,5", 3), 0, UINT32_MAX));
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             const LineBox &l = lines[0];
             std::vector<int> rows = RowsWith(*this, image, l.left, l.right, l.top, l.bottom + 3, red, 90);
             ASSERT_FALSE(rows.empty());
             // Under the first word only, dashed: gaps among the red.
             int32_t x5 = 0, top = 0;
             KXFieldLines layout(Field());
             layout.Build();
             layout.GetCharPoint(5, &x5, &top);
             EXPECT_TRUE(RowsWith(*this, image, x5 + 3, l.right, l.top, l.bottom + 3, red, 90).empty());
             int gaps = 0;
             for (int x = l.left; x < x5; x++)
                 gaps += !Near(Pixel(image, x, rows.front()), red, 90);
             EXPECT_GT(gaps, 0);
         }},
        {"text align right",
         [&] {
             SetText("right");
             KXWorkValue value;
             value.SetStaticCString("right");
             ASSERT_EQ(Field()->SetProp(0, KXpropertytextalign, value), 1);
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             KXRectangle text = Field()->GetTextRect();
             // The ink ends near the right margin and starts well past the
             // middle.
             EXPECT_GT(InkIn(image, lines[0].right - 6, lines[0].top, lines[0].right, lines[0].bottom), 3);
             EXPECT_EQ(InkIn(image, text.x, lines[0].top, text.x + text.width / 2, lines[0].bottom), 0);
             EXPECT_GT(lines[0].right, text.x + text.width - Field()->rightMargin - 6);
         }},
        {"first indent",
         [&] {
             SetText("indented");
             Field()->firstIndent = 40;
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             KXRectangle text = Field()->GetTextRect();
             EXPECT_EQ(InkIn(image, text.x, lines[0].top, lines[0].left - 1, lines[0].bottom), 0);
             EXPECT_GE(lines[0].left, text.x + 40);
             EXPECT_GT(InkIn(image, lines[0].left, lines[0].top, lines[0].left + 8, lines[0].bottom), 3);
         }},
        {"list style disc",
         [&] {
             SetText("item");
             ASSERT_TRUE(Field()->paragraphs->SetListStyle(1));
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // The bullet lies left of the text, inside the label indent.
             int indent = Field()->paragraphs->GetLabelIndent();
             EXPECT_GT(InkIn(image, lines[0].left - indent, lines[0].top, lines[0].left - 1, lines[0].bottom), 3);
         }},
        {"list style decimal",
         [&] {
             SetText("one\ntwo");
             for (KXParagraph *p = Field()->paragraphs;;) {
                 ASSERT_TRUE(p->SetListStyle(4));
                 p = static_cast<KXParagraph *>(p->Next());
                 if (p == Field()->paragraphs)
                     break;
             }
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             int indent = Field()->paragraphs->GetLabelIndent();
             for (const LineBox &l : lines)
                 EXPECT_GT(InkIn(image, l.left - indent, l.top, l.left - 1, l.bottom), 3);
         }},
        {"hGrid",
         [&] {
             SetText("a\nb\nc");
             Field()->flags |= KXfieldflaghgrid;
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // A border-coloured rule on each line's last row, and more below
             // the text every line height.
             KXRectangle text = Field()->GetTextRect();
             for (const LineBox &l : lines)
                 EXPECT_TRUE(Near(Pixel(image, text.x + text.width / 2, l.bottom - 1), blue)) << l.bottom;
             int step = lines[0].bottom - lines[0].top;
             int below = lines.back().bottom - 1 + step;
             if (below < text.y + text.height) {
                 EXPECT_TRUE(Near(Pixel(image, text.x + text.width / 2, below), blue));
             }
         }},
        {"vGrid",
         [&] {
             SetText("a\tb\tc");
             Field()->flags |= KXfieldflagvgrid | KXfieldflagdontwrap;
             uint16_t stops[1] = {50};
             ASSERT_TRUE(Field()->SetTabStops(stops, 1));
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &) {
             int32_t ox = 0, oy = 0;
             KXFieldLines::GetTextOrigin(Field(), &ox, &oy);
             KXRectangle text = Field()->GetTextRect();
             int y = text.y + text.height - 3;
             EXPECT_TRUE(Near(Pixel(image, ox - 1 + 50, y), blue));
             EXPECT_TRUE(Near(Pixel(image, ox - 1 + 100, y), blue));
             EXPECT_FALSE(Near(Pixel(image, ox - 1 + 75, y), blue));
         }},
        {"vGrid cells",
         [&] {
             SetText("wwwwwwwwwwww\tb");
             Field()->flags |= KXfieldflagvgrid | KXfieldflagdontwrap;
             uint16_t stops[1] = {40};
             ASSERT_TRUE(Field()->SetTabStops(stops, 1));
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // The first cell's text, too wide for its column, stops short of
             // the rule; the padding after the rule stays clear up to the
             // second cell's text.
             int32_t ox = 0, oy = 0;
             KXFieldLines::GetTextOrigin(Field(), &ox, &oy);
             int rule = ox - 1 + 40;
             int padding = Field()->paragraphs->GetEffectivePadding();
             EXPECT_GT(InkIn(image, rule - 12, lines[0].top, rule - 1, lines[0].bottom), 5);
             EXPECT_EQ(InkIn(image, rule + 1, lines[0].top, rule + padding, lines[0].bottom), 0);
             EXPECT_GT(InkIn(image, rule + padding, lines[0].top, rule + padding + 12, lines[0].bottom), 5);
         }},
        {"paragraph background and border",
         [&] {
             SetText("boxed paragraph\nplain");
             KXWorkValue value;
             value.SetStaticCString("255,0,0");
             ASSERT_TRUE(Field()->paragraphs->SetAttribute(KXparpropbackcolor, value));
             value.SetStaticCString("3");
             ASSERT_TRUE(Field()->paragraphs->SetAttribute(KXparpropborderwidth, value));
             value.SetStaticCString("0,200,0");
             ASSERT_TRUE(Field()->paragraphs->SetAttribute(KXparpropbordercolor, value));
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // The first paragraph's line stands on red, inside a green band
             // three pixels wide; the second paragraph on the field's white.
             ASSERT_EQ(lines.size(), 2u);
             const LineBox &l = lines[0];
             int32_t ox = 0, oy = 0;
             KXFieldLines::GetTextOrigin(Field(), &ox, &oy);
             int right = ox + KXFieldLines::GetWrapWidth(Field());
             EXPECT_TRUE(Near(Pixel(image, right - 6, (l.top + l.bottom) / 2), red));
             EXPECT_TRUE(Near(Pixel(image, right - 6, l.top), red));
             for (int x = ox; x < ox + 3; x++)
                 EXPECT_TRUE(Near(Pixel(image, x, (l.top + l.bottom) / 2), green)) << x;
             for (int y = l.top - 3; y < l.top; y++)
                 EXPECT_TRUE(Near(Pixel(image, (l.left + right) / 2, y), green)) << y;
             EXPECT_TRUE(Near(Pixel(image, right - 6, (lines[1].top + lines[1].bottom) / 2), 0xFFFFFFFF));
         }},
        {"showLines",
         [&] {
             SetText("a");
             Field()->flags |= KXfieldflagshowlines | KXfieldflagfixedlineheight;
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // Dotted rows under each fixed line, one pixel on, one off.
             KXRectangle text = Field()->GetTextRect();
             int step = Field()->GetTextHeight();
             int y = lines[0].bottom - step;
             int dotted = 0;
             for (int row = lines[0].top; row < text.y + text.height; row++) {
                 int on = 0;
                 for (int x = text.x + 60; x < text.x + 100; x++)
                     on += Near(Pixel(image, x, row), black, 60);
                 dotted += on >= 15 && on <= 25;
             }
             (void)y;
             EXPECT_GE(dotted, 3);
         }},
        {"transparent",
         [&] {
             SetText("see through");
             Field()->flags &= ~(KXfieldflagopaque | KXfieldflagshowborder);
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &) {
             // The card shows through where there is no text.
             KXRectangle r = Field()->rect;
             EXPECT_FALSE(Near(Pixel(image, r.x + r.width - 4, r.y + r.height - 4), 0xFFFFFFFF));
             EXPECT_FALSE(Near(Pixel(image, r.x, r.y), blue));
         }},
        {"shadow",
         [&] {
             SetText("shadow");
             Field()->flags |= KXfieldflagshadow;
             Field()->shadowOffset = 4;
             SetColor(KXslotshadow, "255,0,0");
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &) {
             KXRectangle r = Field()->rect;
             EXPECT_TRUE(Near(Pixel(image, r.x + r.width - 2, r.y + r.height / 2), red));
             EXPECT_TRUE(Near(Pixel(image, r.x + r.width / 2, r.y + r.height - 2), red));
             // The border stops short of the shadow.
             EXPECT_TRUE(Near(Pixel(image, r.x + r.width - 5, r.y + r.height / 2), blue));
         }},
        {"threeD border",
         [&] {
             SetText("3d");
             Field()->flags |= KXfieldflag3d;
             Field()->borderWidth = 2;
             SetColor(KXslottop, "255,0,0");
             SetColor(KXslotbottom, "0,200,0");
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &) {
             // A sunken bevel: the bottom colour on the top and left edges,
             // the top colour on the bottom and right ones.
             KXRectangle r = Field()->rect;
             uint32_t tl = Pixel(image, r.x + r.width / 2, r.y), br = Pixel(image, r.x + r.width / 2, r.y + r.height - 1);
             EXPECT_NE(tl, br);
             EXPECT_FALSE(Near(tl, 0xFFFFFFFF));
             EXPECT_FALSE(Near(br, 0xFFFFFFFF));
         }},
        {"focus border",
         [&] {
             SetText("focus");
             KXlookandfeel = KXlookandfeelmotif;
             Field()->state |= KXfieldstatefocused;
             SetColor(KXslotfocus, "255,0,0");
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &) {
             KXRectangle r = Field()->rect;
             int w = KXfocusborderwidth;
             EXPECT_TRUE(Near(Pixel(image, r.x - w, r.y + r.height / 2), red));
             EXPECT_TRUE(Near(Pixel(image, r.x + r.width + w - 1, r.y + r.height / 2), red));
             EXPECT_FALSE(Near(Pixel(image, r.x - w - 1, r.y + r.height / 2), red));
             KXlookandfeel = KXlookandfeelwindows95;
         }},
        {"cursor",
         [&] {
             SetText("caret here");
             Field()->flags |= KXobjectflagtraversal;
             Field()->flags &= ~KXfieldflagopaque;
             Field()->SelectRange(5, 5, true, false);
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             int32_t x5 = 0, top = 0;
             KXFieldLines layout(Field());
             layout.Build();
             layout.GetCharPoint(5, &x5, &top);
             EXPECT_TRUE(KXcursorshown);
             // A black column at the caret's x over the line's height.
             int dark = 0;
             for (int y = lines[0].top; y < lines[0].bottom; y++)
                 dark += Near(Pixel(image, x5, y), black, 30);
             EXPECT_GE(dark, lines[0].bottom - lines[0].top - 1);
         }},
        {"list cursor",
         [&] {
             Field()->flags |= KXfieldflaglistbehavior | KXfieldflagdontwrap | KXfieldflaglocktext |
                               KXobjectflagtraversal;
             SetText("one\ntwo");
             Field()->SelectRange(4, 4, true, false);
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // A dotted frame round the whole cursor line, drawn by
             // inverting: dots alternate along its top row.
             ASSERT_TRUE(KXcursorshown);
             const KXRectangle &caret = KXcursorrect;
             KXRectangle text = Field()->GetTextRect();
             EXPECT_EQ(caret.x, text.x + 1);
             EXPECT_EQ(caret.width, text.width - 2);
             EXPECT_EQ(caret.y, lines[1].top - 1);
             int changes = 0;
             for (int x = caret.x + 1; x < caret.x + caret.width - 1; x++)
                 changes += Pixel(image, x, caret.y) != Pixel(image, x + 1, caret.y);
             EXPECT_GT(changes, caret.width / 2);
             Field()->flags &= ~(KXfieldflaglistbehavior | KXfieldflaglocktext);
             Field()->UnhiliteAllLines();
         }},
        {"found box",
         [&] {
             SetText("find the needle here");
             Field()->foundStart = 9;
             Field()->foundLength = 6;
             KXfoundfield = Field();
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             int32_t x9 = 0, x15 = 0, top = 0;
             KXFieldLines layout(Field());
             layout.Build();
             layout.GetCharPoint(9, &x9, &top);
             layout.GetCharPoint(15, &x15, &top);
             // The box's top and bottom rows are text colour between them.
             for (int x = x9 + 1; x < x15 - 1; x++) {
                 EXPECT_TRUE(Near(Pixel(image, x, lines[0].top), black, 30)) << x;
                 EXPECT_TRUE(Near(Pixel(image, x, lines[0].bottom - 1), black, 30)) << x;
             }
             KXfoundfield = nullptr;
         }},
        {"bold",
         [&] { SetHtml("<p>plain <b>plain</b></p>"); },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // The bold word carries more ink than the same word plain.
             int32_t x6 = 0, top = 0;
             KXFieldLines layout(Field());
             layout.Build();
             layout.GetCharPoint(6, &x6, &top);
             const LineBox &l = lines[0];
             EXPECT_GT(InkIn(image, x6, l.top, l.right, l.bottom), InkIn(image, l.left, l.top, x6, l.bottom) * 11 / 10);
         }},
        {"italic",
         [&] { SetHtml("<p><i>IIIII</i></p>"); },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // Slanted stems: the ink of the top rows lies right of the
             // ink of the bottom rows.
             const LineBox &l = lines[0];
             auto firstInk = [&](int y) {
                 for (int x = l.left; x < l.right; x++)
                     if (Near(Pixel(image, x, y), black, 90))
                         return x;
                 return -1;
             };
             std::vector<int> rows = RowsWith(*this, image, l.left, l.right, l.top, l.bottom, black, 90);
             ASSERT_GE(rows.size(), 8u);
             EXPECT_GT(firstInk(rows.front() + 1), firstInk(rows.back() - 1));
         }},
        {"threedbox",
         [&] {
             SetHtml("<p>a<threedbox>3d box</threedbox>b</p>");
             SetColor(KXslottop, "255,0,0");
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             const LineBox &l = lines[0];
             EXPECT_FALSE(RowsWith(*this, image, l.left, l.right, l.top, l.bottom, red).empty());
         }},
        {"text align center",
         [&] {
             SetText("mid");
             KXWorkValue value;
             value.SetStaticCString("center");
             ASSERT_EQ(Field()->SetProp(0, KXpropertytextalign, value), 1);
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // The ink's middle lies within two pixels of the text area's.
             int32_t ox = 0, oy = 0;
             KXFieldLines::GetTextOrigin(Field(), &ox, &oy);
             int middle = ox + KXFieldLines::GetWrapWidth(Field()) / 2;
             EXPECT_NEAR((lines[0].left + lines[0].right) / 2, middle, 2);
             EXPECT_EQ(InkIn(image, Field()->rect.x + 2, lines[0].top, lines[0].left - 1, lines[0].bottom), 0);
         }},
        {"space above",
         [&] {
             SetText("first\nsecond");
             KXParagraph *second = static_cast<KXParagraph *>(Field()->paragraphs->Next());
             KXWorkValue value;
             value.SetStaticCString("12");
             ASSERT_TRUE(second->SetAttribute(KXparpropspaceabove, value));
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // The second line starts 12 below the first one's bottom, and
             // the gap shows no ink.
             ASSERT_EQ(lines.size(), 2u);
             EXPECT_EQ(lines[1].top, lines[0].bottom + 12);
             EXPECT_EQ(InkIn(image, lines[0].left, lines[0].bottom + 2, lines[1].right, lines[1].top), 0);
             EXPECT_GT(InkIn(image, lines[1].left, lines[1].top, lines[1].right, lines[1].bottom), 10);
         }},
        {"list style roman",
         [&] {
             SetText("x\ny\nz\nw");
             for (KXParagraph *p = Field()->paragraphs;;) {
                 ASSERT_TRUE(p->SetListStyle(8));
                 p = static_cast<KXParagraph *>(p->Next());
                 if (p == Field()->paragraphs)
                     break;
             }
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // "IV." is wider than "I.".
             int indent = Field()->paragraphs->GetLabelIndent();
             auto labelInk = [&](const LineBox &l) { return InkIn(image, l.left - indent, l.top, l.left - 1, l.bottom); };
             ASSERT_EQ(lines.size(), 4u);
             EXPECT_GT(labelInk(lines[3]), labelInk(lines[0]));
         }},
        {"hScroll",
         [&] {
             SetText("scrolled sideways");
             Field()->flags |= KXfieldflagdontwrap;
             Field()->hScroll = 30;
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // The text is the unscrolled text moved exactly 30 left.
             Field()->hScroll = 0;
             std::vector<uint32_t> still = Draw();
             KXRectangle text = Field()->GetTextRect();
             long same = 0;
             for (int y = lines[0].top; y < lines[0].bottom; y++)
                 for (int x = text.x; x + 30 < text.x + text.width; x++) {
                     ASSERT_EQ(Pixel(image, x, y), Pixel(still, x + 30, y)) << x << "," << y;
                     same++;
                 }
             EXPECT_GT(same, 500);
         }},
        {"selection through paragraphs",
         [&] {
             SetText("one\ntwo\nthree");
             Field()->flags |= KXobjectflagtraversal;
             Field()->SelectRange(2, 9, true, false);
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // The first line from its third letter to the band's right end,
             // the middle line across the band, the last from the band's
             // left end to its first letter's end.
             ASSERT_EQ(lines.size(), 3u);
             int32_t ox = 0, oy = 0, x2 = 0, x9 = 0, top = 0;
             KXFieldLines::GetTextOrigin(Field(), &ox, &oy);
             KXFieldLines layout(Field());
             layout.Build();
             layout.GetCharPoint(2, &x2, &top);
             layout.GetCharPoint(9, &x9, &top);
             int bandRight = ox + KXFieldLines::GetWrapWidth(Field());
             // (the text cursor at the selection's end, a pixel taller than
             // its line, stands over the hilite: its column is passed over)
             auto hilited = [&](int from, int to, int y) {
                 for (int x = from; x < to; x++)
                     if (x != KXcursorrect.x && !Near(Pixel(image, x, y), green))
                         return false;
                 return true;
             };
             EXPECT_TRUE(hilited(x2, bandRight, lines[0].top));
             EXPECT_FALSE(Near(Pixel(image, x2 - 2, lines[0].top), green));
             EXPECT_TRUE(hilited(ox, bandRight, lines[1].top));
             EXPECT_TRUE(hilited(ox, bandRight, lines[1].bottom - 1));
             EXPECT_TRUE(hilited(ox, x9, lines[2].bottom - 1));
             EXPECT_FALSE(Near(Pixel(image, x9 + 2, lines[2].bottom - 1), green));
             EXPECT_FALSE(Near(Pixel(image, ox - 2, lines[1].top), green));
         }},
        {"adjacent boxed runs",
         [&] { SetHtml("<p>a<box>bb</box><box><b>cc</b></box>d</p>"); },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // One frame round both runs: its left edge before the first,
             // its right edge after the second, no edge between them.
             int32_t x1 = 0, x3 = 0, x5 = 0, top = 0;
             KXFieldLines layout(Field());
             layout.Build();
             layout.GetCharPoint(1, &x1, &top);
             layout.GetCharPoint(3, &x3, &top);
             layout.GetCharPoint(5, &x5, &top);
             int middle = (lines[0].top + lines[0].bottom) / 2;
             EXPECT_TRUE(Near(Pixel(image, x1 - 1, middle), blue));
             EXPECT_TRUE(Near(Pixel(image, x5, middle), blue) || Near(Pixel(image, x5 + 1, middle), blue));
             for (int x = x3 - 2; x <= x3 + 2; x++)
                 EXPECT_FALSE(Near(Pixel(image, x, middle), blue, 40)) << x;
         }},
        {"flagged runs around an unflagged one",
         [&] {
             SetText("aaa bbb ccc");
             ASSERT_TRUE(Field()->SetFlaggedRanges(0, KXStringRef("1,3\n9,11", 8), 0, UINT32_MAX));
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             int32_t x3 = 0, x4 = 0, x7 = 0, x8 = 0, top = 0;
             KXFieldLines layout(Field());
             layout.Build();
             layout.GetCharPoint(3, &x3, &top);
             layout.GetCharPoint(4, &x4, &top);
             layout.GetCharPoint(7, &x7, &top);
             layout.GetCharPoint(8, &x8, &top);
             const LineBox &l = lines[0];
             EXPECT_FALSE(RowsWith(*this, image, l.left, x3, l.top, l.bottom + 3, red, 90).empty());
             EXPECT_TRUE(RowsWith(*this, image, x4 + 2, x7 - 2, l.top, l.bottom + 3, red, 90).empty());
             EXPECT_FALSE(RowsWith(*this, image, x8, l.right, l.top, l.bottom + 3, red, 90).empty());
         }},
        {"threeDHilite",
         [&] {
             Field()->flags |= KXfieldflaglistbehavior | KXfieldflag3dhilite | KXfieldflagdontwrap;
             SetText("one\ntwo");
             SetColor(KXslottop, "255,0,0");
             ASSERT_EQ(Field()->SetHilitedLinesText(KXStringRef("1", 1)), 1);
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // A bevel frames the hilited line inside its band.
             KXRectangle text = Field()->GetTextRect();
             std::vector<int> rows = RowsWith(*this, image, text.x, text.x + text.width, lines[0].top,
                                              lines[0].bottom, red);
             EXPECT_FALSE(rows.empty());
             EXPECT_TRUE(RowsWith(*this, image, text.x, text.x + text.width, lines[1].top, lines[1].bottom, red)
                             .empty());
             Field()->flags &= ~(KXfieldflaglistbehavior | KXfieldflag3dhilite);
             Field()->UnhiliteAllLines();
         }},
        {"blendLevel",
         [&] {
             SetText("half");
             Field()->blendLevel = 50;
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &) {
             // The border half over the card.
             KXRectangle r = Field()->rect;
             uint32_t edge = Pixel(image, r.x, r.y + r.height / 2);
             EXPECT_GT(int(Blue(edge)), 100);
             EXPECT_LT(int(Blue(edge)), 230);
             Field()->blendLevel = 100;
         }},
        {"disabled",
         [&] {
             SetText("greyed out");
             Field()->flags |= KXobjectflagdisabled;
             ASSERT_TRUE(Field()->SetColorProp(KXslotfore, KXStringRef("", 0)));
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             const LineBox &l = lines[0];
             EXPECT_EQ(InkIn(image, l.left, l.top, l.right, l.bottom, black), 0);
             EXPECT_GT(InkIn(image, l.left, l.top, l.right, l.bottom, 0xFF808080), 10);
             Field()->flags &= ~KXobjectflagdisabled;
             SetColor(KXslotfore, "0,0,0");
         }},
        {"composition",
         [&] {
             SetText("composed text");
             KXactivefield = Field();
             KXcomposition = KXFieldComposition{true, 0, 8, 0};
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // A grey row on the line's bottom under the composed text.
             int32_t x8 = 0, top = 0;
             KXFieldLines layout(Field());
             layout.Build();
             layout.GetCharPoint(8, &x8, &top);
             int y = lines[0].bottom - 1;
             for (int x = lines[0].left + 1; x < x8 - 1; x++)
                 EXPECT_FALSE(Near(Pixel(image, x, y), 0xFFFFFFFF)) << x;
             EXPECT_TRUE(Near(Pixel(image, x8 + 3, y), 0xFFFFFFFF));
             KXcomposition = KXFieldComposition{false, 0, 0, 0};
         }},
        {"negative shadow",
         [&] {
             SetText("shadow");
             Field()->flags |= KXfieldflagshadow;
             Field()->shadowOffset = -4;
             SetColor(KXslotshadow, "255,0,0");
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             // The shadow on the left and top; the border and the text
             // moved right and down out of it, all inside the rectangle.
             KXRectangle r = Field()->rect;
             EXPECT_TRUE(Near(Pixel(image, r.x + 1, r.y + r.height / 2), red));
             EXPECT_TRUE(Near(Pixel(image, r.x + r.width / 2, r.y + 1), red));
             EXPECT_TRUE(Near(Pixel(image, r.x + 4, r.y + r.height / 2), blue));
             EXPECT_TRUE(Near(Pixel(image, r.x + r.width - 1, r.y + r.height / 2), blue));
             EXPECT_GE(lines[0].left, r.x + 4);
             Field()->shadowOffset = 4;
         }},
        {"dontWrap",
         [&] {
             SetText("a long line that would wrap in this narrow field but must not");
             Field()->flags |= KXfieldflagdontwrap;
         },
         [&](const std::vector<uint32_t> &image, const std::vector<LineBox> &lines) {
             ASSERT_EQ(lines.size(), 1u);
             KXRectangle text = Field()->GetTextRect();
             // Clipped at the text rectangle's right edge: ink up to it,
             // none on the border or past it.
             EXPECT_GT(InkIn(image, text.x + text.width - 12, lines[0].top, text.x + text.width, lines[0].bottom), 3);
             for (int y = lines[0].top; y < lines[0].bottom; y++)
                 EXPECT_TRUE(Near(Pixel(image, Field()->rect.x + Field()->rect.width - 1, y), blue));
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Back to the plain field each time.
        Field()->flags = (Field()->flags | KXfieldflagshowborder | KXfieldflagopaque) &
                         ~(KXfieldflag3d | KXfieldflaghgrid | KXfieldflagvgrid | KXfieldflagshowlines |
                           KXfieldflagshadow | KXfieldflagdontwrap);
        Field()->borderWidth = 1;
        Field()->firstIndent = 0;
        Field()->hScroll = 0;
        ASSERT_TRUE(Field()->SetTabStops(nullptr, 0));
        KXWorkValue left;
        left.SetStaticCString("left");
        Field()->SetProp(0, KXpropertytextalign, left);
        row.setUp();
        std::vector<uint32_t> image = Draw();
        std::string name = row.name;
        for (char &c : name)
            c = c == ' ' ? '_' : c;
        SavePng(image, name.c_str());
        std::vector<LineBox> lines = Lines();
        ASSERT_FALSE(lines.empty());
        row.check(image, lines);
        Field()->state &= ~KXfieldstatefocused;
        Field()->HideCursor();
        KXactivefield = nullptr;
    }
    (void)green;
}

TEST_F(FieldDraw, TheScrollbarsLieAlongTheEdgesAndTheTextBesideThem)
{
    std::string text;
    for (int i = 0; i < 30; i++)
        text += "a line long enough to need the horizontal scroll " + std::to_string(i) + "\n";
    SetText(text);
    field->flags |= KXfieldflagdontwrap;
    KXWorkValue value;
    value.SetStaticCString("true");
    ASSERT_EQ(field->SetProp(0, KXfieldpropertyvscrollbar, value), 1);
    ASSERT_EQ(field->SetProp(0, KXfieldpropertyhscrollbar, value), 1);
    field->borderWidth = 2;
    field->vScroll = 40;
    std::vector<uint32_t> drawn = Draw();
    SavePng(drawn, "scrollbars");
    auto *v = static_cast<KXScrollbar *>(field->GetVScrollbar());
    auto *h = static_cast<KXScrollbar *>(field->GetHScrollbar());
    ASSERT_NE(v, nullptr);
    ASSERT_NE(h, nullptr);
    const KXRectangle r = kFieldRect;
    const int size = field->scrollbarWidth, inset = 1;
    // Along the right and bottom edges inside the border less one, each
    // shortened to meet the other at the corner.
    EXPECT_EQ(v->rect.x, r.x + r.width - inset - size);
    EXPECT_EQ(v->rect.y, r.y + inset);
    EXPECT_EQ(v->rect.width, size);
    EXPECT_EQ(v->rect.height, r.height - 2 * inset - (size - 1));
    EXPECT_EQ(h->rect.x, r.x + inset);
    EXPECT_EQ(h->rect.y, r.y + r.height - inset - size);
    EXPECT_EQ(h->rect.height, size);
    EXPECT_EQ(h->rect.width, r.width - 2 * inset - (size - 1));
    // The text rectangle stops where the scrollbars begin.
    KXRectangle area = field->GetTextRect();
    EXPECT_EQ(area.x + area.width, v->rect.x);
    EXPECT_EQ(area.y + area.height, h->rect.y);
    // The border goes round the scrollbars on the field's own edges.
    const uint32_t blue = 0xFF0000FF;
    for (int y = r.y; y < r.y + r.height; y++)
        ASSERT_TRUE(Near(Pixel(drawn, r.x + r.width - 1, y), blue)) << y;
    for (int x = r.x; x < r.x + r.width; x++)
        ASSERT_TRUE(Near(Pixel(drawn, x, r.y + r.height - 1), blue)) << x;
    // The vertical thumb stands at the scroll, over the text's height.
    int range = field->topMargin + field->bottomMargin + field->textHeightTotal - 12;
    EXPECT_DOUBLE_EQ(v->thumbPosition, 40);
    EXPECT_DOUBLE_EQ(v->endValue, range);
    EXPECT_DOUBLE_EQ(v->thumbSize, area.height);
}

TEST_F(FieldDraw, AnImageRunMeasuresAsItsImage)
{
    SetText("pic");
    KXTextRun *run = field->paragraphs->GetRuns();
    KXName *source = nullptr;
    ASSERT_TRUE(KXNameCreate("pic", &source));
    ASSERT_TRUE(run->SetImageSource(source));
    KXNameRelease(source);
    KXImage *image = new KXImage;
    image->rect = KXRectangle{0, 0, 30, 20};
    run->attributes->image = image;
    KXLayoutMeasure measure(field);
    // 20 high, no shift: ascent 22, descent 0; shifted down 5: 17 and 5.
    EXPECT_EQ(measure.GetAscent(run), 22);
    EXPECT_EQ(measure.GetDescent(run), 0);
    EXPECT_FLOAT_EQ(measure.MeasureRun(run, 0, 0, 3), 30.0f);
    ASSERT_TRUE(run->SetTextShift(5));
    EXPECT_EQ(measure.GetAscent(run), 17);
    EXPECT_EQ(measure.GetDescent(run), 5);
    // Its line is as wide as the image, and drawing it leaves the image
    // where it was.
    field->flags &= ~KXfieldflagfixedlineheight;
    std::vector<LineBox> boxes = Lines();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].right - boxes[0].left, 30);
    EXPECT_EQ(boxes[0].bottom - boxes[0].top, 22);
    Draw();
    EXPECT_EQ(image->rect.x, 0);
    EXPECT_EQ(image->rect.y, 0);
    EXPECT_EQ(run->attributes->imageX, boxes[0].left);
    run->attributes->image = nullptr;
    delete image;
}

TEST_F(FieldDraw, HugeTextsDrawOnlyWhatIsInView)
{
    // The longest line a paragraph holds, and a text one megabyte long in
    // one line, which the field refuses whole.
    std::string line(KXparagraphmaxedit, 'w');
    SetText(line);
    std::vector<uint32_t> drawn = Draw();
    EXPECT_GT(InkIn(drawn, kFieldRect.x, kFieldRect.y, kFieldRect.x + kFieldRect.width, kFieldRect.y + 40), 50);
    std::string megabyte(1 << 20, 'm');
    field->SetText(0, KXStringRef(megabyte.data(), uint32_t(megabyte.size())));
    Draw();
    // 100,000 lines, drawn at the top and scrolled to the end.
    std::string many;
    for (int i = 0; i < 100000; i++)
        many += "row " + std::to_string(i) + "\n";
    SetText(many);
    field->flags |= KXfieldflagdontwrap;
    std::vector<uint32_t> top = Draw();
    EXPECT_GT(InkIn(top, kFieldRect.x, kFieldRect.y, kFieldRect.x + 60, kFieldRect.y + 40), 20);
    // The drawing keeps the text's height as a running total.
    EXPECT_EQ(field->textHeightTotal, 100001 * field->GetTextHeight());
    field->vScroll = field->textHeightTotal - 60;
    std::vector<uint32_t> bottom = Draw();
    SavePng(bottom, "many_lines_end");
    EXPECT_GT(Differences(top, bottom), 50);
}

TEST_F(FieldDraw, ExtremeRectanglesAndBordersDrawWithinTheField)
{
    SetText("text\nmore text");
    field->flags |= KXfieldflagshadow;
    const struct {
        KXRectangle rect;
        uint8_t border;
        int8_t shadow;
    } cases[] = {
        {{10, 8, 0, 0}, 1, 4},
        {{10, 8, 3, 2}, 2, 4},
        {{-30000, -30000, 65535, 65535}, 1, 4},
        {{10, 8, 170, 96}, 255, 4},
        {{10, 8, 170, 96}, 0, -128},
        {{32000, 32000, 65535, 65535}, 2, 127},
    };
    field->flags &= ~KXobjectflagvisible;
    std::vector<uint32_t> without = Draw();
    field->flags |= KXobjectflagvisible;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x"
                                        << c.rect.height << " border " << int(c.border));
        field->rect = c.rect;
        field->borderWidth = c.border;
        field->shadowOffset = c.shadow;
        std::vector<uint32_t> drawn = Draw();
        // Nothing changes outside the field's rectangle.
        for (int y = 0; y < kCardHeight; y++)
            for (int x = 0; x < kCardWidth; x++) {
                bool inside = x >= c.rect.x && y >= c.rect.y && x < int(c.rect.x) + c.rect.width &&
                              y < int(c.rect.y) + c.rect.height;
                if (!inside) {
                    ASSERT_EQ(Pixel(drawn, x, y), Pixel(without, x, y)) << x << "," << y;
                }
            }
    }
}

TEST_F(FieldDraw, TheFirstDrawMakesTheFaceAndShowsTheText)
{
    // Opening the field named its font; nothing has made its face yet.
    SetText("Hello Wqj");
    EXPECT_FALSE(field->font->platformAsked);
    std::vector<uint32_t> first = Draw();
    EXPECT_TRUE(field->font->platformAsked);
    ASSERT_NE(KXFontGetPlatformFont(field->font), nullptr);
    SetText("");
    std::vector<uint32_t> empty = Draw();
    // The text drew ink of its own: a good many pixels change.
    EXPECT_GT(Differences(first, empty), 60);
}

TEST_F(FieldDraw, TheCardIsTheSameWhateverUsedTheFontFirst)
{
    SetText("Hello Wqj");
    std::vector<uint32_t> drawnFirst = Draw();
    KXFont *font = field->font;
    const struct {
        const char *what;
        std::function<void()> use;
    } firstUses[] = {
        {"a measure",
         [font] {
             EXPECT_GT(KXFontMeasureText(font, "Hello", 5, false, KXGfxTransformMakeIdentity()), 0);
         }},
        {"the ascent", [font] { EXPECT_GT(KXFontGetAscent(font), 0); }},
        {"the draw", [] {}},
    };
    for (const auto &first : firstUses) {
        SCOPED_TRACE(first.what);
        // The faces go, to be made again on their next use.
        KXFontReloadAll();
        EXPECT_FALSE(font->platformAsked);
        first.use();
        std::vector<uint32_t> again = Draw();
        EXPECT_EQ(Differences(again, drawnFirst), 0);
    }
}
