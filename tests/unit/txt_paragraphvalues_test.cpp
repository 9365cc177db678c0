// The values paragraphs lay out with: their own attributes or their
// field's, insets and boxes, grid borders shared between neighbours, the
// widths and offsets of lines, and the numbers, labels and bullets of lists.
#include "text/model/txt_paragraph.h"

#include "text/txt_field.h"
#include "tests/support/record_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One paragraph's attributes as the test sets them: -1 (or 0 for the
// list style) leaves one unset.
struct Attrs {
    int align = -1;
    // The depth counts from 1 here and Add stores it less one, so a depth of 0 would wrap around
    // in the unsigned subtraction.
    uint32_t list = 0, depth = 1;
    // Negative indents are real values, so -1 cannot mark an unset one. -100000 lies outside the
    // int16_t range of the record's slots and so never meets a usable indent.
    int first = -100000, listIndent = -100000, left = -100000, right = -100000;
    int above = -1, below = -1, border = -1, padding = -1, index = -1;
    // Three states: -1 leaves the field's grid in force, 0 sets the attribute to false, 1 sets it
    // to true.
    int hGrid = -1, vGrid = -1;
};

class ParagraphValuesTest : public kxtest::RecordFixture {
protected:
    void SetUp() override
    {
        kxtest::RecordFixture::SetUp();
        field = new KXField;
    }
    void TearDown() override
    {
        // The paragraphs have the field as their parent, so the ring goes before the field. A test
        // that adds no paragraph passes null here.
        KXParagraphRingDelete(ring);
        delete field;
        kxtest::RecordFixture::TearDown();
    }
    // Appends a paragraph to the ring with the attributes given.
    KXParagraph *Add(const Attrs &s)
    {
        KXParagraph *p = new KXParagraph;
        p->SetParent(field);
        EXPECT_TRUE(p->ResetRuns());
        KXParagraphAttributes *a = KXParagraphAttributesCreate();
        auto put = [&](bool on, uint32_t flag) {
            if (on)
                a->flags |= flag;
        };
        // The argument is worked out even when put ignores it, so -1 is turned into 0 before the
        // shift. An alignment of 1 gives the set bit plus 1 in the alignment bits of the same
        // word.
        put(s.align >= 0, KXparattrtextalign | uint32_t(s.align < 0 ? 0 : s.align) << KXparattralignshift);
        // Style and depth are packed into the flags word beside the set bit; a depth of 3 is
        // stored as 2.
        put(s.list != 0, KXparattrlist | s.list << KXparattrstyleshift | (s.depth - 1) << KXparattrdepthshift);
        auto indent = [&](int value, uint32_t flag, int16_t *slot) {
            if (value == -100000)
                return;
            put(true, flag);
            *slot = int16_t(value);
        };
        // The first indent and the list indent share one slot, and the flag bit tells which of
        // them it holds. If a test set both, the list indent written second would overwrite the
        // first.
        indent(s.first, KXparattrfirstindent, &a->indent);
        indent(s.listIndent, KXparattrlistindent, &a->indent);
        indent(s.left, KXparattrleftindent, &a->leftIndent);
        indent(s.right, KXparattrrightindent, &a->rightIndent);
        put(s.above >= 0, KXparattrspaceabove);
        // Value slots are written as 0 when the attribute is unset; the flag bit alone says
        // whether the value counts.
        a->spaceAbove = int16_t(s.above < 0 ? 0 : s.above);
        put(s.below >= 0, KXparattrspacebelow);
        a->spaceBelow = int16_t(s.below < 0 ? 0 : s.below);
        put(s.border >= 0, KXparattrborderwidth);
        a->borderWidth = uint8_t(s.border < 0 ? 0 : s.border);
        put(s.padding >= 0, KXparattrpadding);
        a->padding = uint8_t(s.padding < 0 ? 0 : s.padding);
        put(s.index >= 0, KXparattrlistindex);
        a->listIndex = uint16_t(s.index < 0 ? 0 : s.index);
        put(s.hGrid >= 0, KXparattrhgrid);
        // A value of 0 leaves the switch clear while the flag above is set, which is how an
        // explicit false differs from an unset attribute.
        if (s.hGrid == 1)
            a->switches |= KXparswitchhgrid;
        put(s.vGrid >= 0, KXparattrvgrid);
        if (s.vGrid == 1)
            a->switches |= KXparswitchvgrid;
        // A paragraph with nothing set must have no record at all rather than an empty one, so the
        // unused record is freed instead of attached.
        if (a->flags == 0)
            KXParagraphAttributesFree(a);
        else
            p->attributes = a;
        p->AppendTo(&ring);
        return p;
    }
    KXField *field = nullptr;
    KXParagraph *ring = nullptr;
};

// Letters count without a zero digit: 26 is z, 27 is aa, 52 is az (26 + 26), 702 is zz and 703
// starts three letters. Roman numerals stop growing at 4000, so 5000 also gives MMMM. Styles
// outside 4 to 8 give an empty label.
TEST_F(ParagraphValuesTest, LabelsOfEachNumberedStyle)
{
    struct Case {
        uint32_t style, number;
        const char *label;
    } cases[] = {
        {4, 1, "1."},          {4, 12, "12."},        {5, 1, "a."},         {5, 26, "z."},
        {5, 27, "aa."},        {5, 52, "az."},        {5, 53, "ba."},       {5, 702, "zz."},
        {6, 703, "AAA."},      {7, 4, "iv."},         {7, 1994, "mcmxciv."}, {8, 3999, "MMMCMXCIX."},
        {8, 4000, "MMMM."},    {8, 5000, "MMMM."},    {8, 49, "XLIX."},     {1, 3, ""},
        {9, 3, ""},            {0, 3, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KXListLabelFormat(c.style, c.number), c.label) << c.style << " " << c.number;
    // Without Unicode styles 1 and 3 both fall back to the byte 0x95; with it each style has a
    // character of its own.
    EXPECT_EQ(KXListBulletChar(1, false), 0x95);
    EXPECT_EQ(KXListBulletChar(3, false), 0x95);
    EXPECT_EQ(KXListBulletChar(1, true), 0x2022);
    EXPECT_EQ(KXListBulletChar(2, true), 0x25E6);
    EXPECT_EQ(KXListBulletChar(3, true), 0x25AA);
}

// Deeper items do not break the count around them, so the fourth paragraph is 2. after the two
// lettered ones. The plain paragraph ends the list and the next item starts again at 1. An
// explicit index of 5 restarts the count there, and the items after it go on with 6 and 7.
TEST_F(ParagraphValuesTest, ListLabelsCountBackOverTheirList)
{
    Attrs decimal;
    decimal.list = 4;
    Attrs deeper = decimal;
    deeper.depth = 2;
    deeper.list = 5;
    Attrs fifth = decimal;
    fifth.index = 5;
    Attrs plain;
    std::vector<KXParagraph *> p = {Add(decimal), Add(deeper), Add(deeper), Add(decimal), Add(plain),
                                    Add(decimal), Add(fifth),  Add(decimal), Add(decimal)};
    const char *wanted[] = {"1.", "a.", "b.", "2.", "", "1.", "5.", "6.", "7."};
    for (size_t i = 0; i < p.size(); i++)
        EXPECT_EQ(p[i]->GetListLabel(ring), wanted[i]) << i;
}

TEST_F(ParagraphValuesTest, GridsWrappingAndIndentsInForce)
{
    field->flags |= KXfieldflagvgrid;
    field->firstIndent = 10;
    field->leftMargin = 8;
    // The last stop is given twice. With these stops the cell width is expected to be 99; with the
    // plain pair 50 and 100 at the end of the test it is 0.
    const uint16_t stops[] = {50, 100, 100};
    ASSERT_TRUE(field->SetTabStops(stops, 3));
    Attrs list;
    list.list = 1;
    Attrs own;
    own.vGrid = 0;
    own.first = 7;
    Attrs padded;
    padded.padding = 4;
    KXParagraph *plain = Add(Attrs());
    KXParagraph *item = Add(list);
    KXParagraph *off = Add(own);
    KXParagraph *pad = Add(padded);
    uint16_t count = 0;
    bool columns = false;
    // In a vGrid field a plain paragraph is a row of columns without wrapping or indent.
    EXPECT_TRUE(plain->GetVGrid());
    EXPECT_TRUE(plain->GetDontWrap());
    EXPECT_EQ(plain->GetFirstIndent(), 0);
    // No padding is set here, so it comes from the field's left margin: 8 gives 5, and the margin
    // of 2 further down gives 0 rather than a negative padding.
    EXPECT_EQ(plain->GetEffectivePadding(), 5);
    EXPECT_EQ(plain->GetCellWidth(), 99);
    // Compared as a pointer: the paragraph hands out the field's own array and not a copy of it.
    EXPECT_EQ(plain->GetEffectiveTabStops(&count, &columns), field->tabs);
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(columns);
    // A list paragraph gets no vGrid of its own.
    EXPECT_FALSE(item->GetVGrid());
    EXPECT_EQ(item->GetFirstIndent(), 10);
    item->GetEffectiveTabStops(&count, &columns);
    // The variable still holds true from the plain paragraph, so this also checks that the call
    // writes false and does not merely leave it alone.
    EXPECT_FALSE(columns);
    EXPECT_EQ(item->GetCellWidth(), 0);
    // An explicit false overrides the field's true, and its padding is none.
    EXPECT_FALSE(off->GetVGrid());
    EXPECT_FALSE(off->GetDontWrap());
    EXPECT_EQ(off->GetFirstIndent(), 7);
    EXPECT_EQ(off->GetEffectivePadding(), 0);
    EXPECT_EQ(pad->GetEffectivePadding(), 4);
    field->leftMargin = 2;
    EXPECT_EQ(plain->GetEffectivePadding(), 0);
    const uint16_t two[] = {50, 100};
    ASSERT_TRUE(field->SetTabStops(two, 2));
    EXPECT_EQ(plain->GetCellWidth(), 0);
}

// Under hGrid a border width of 0 still draws one pixel, unless line heights are fixed. Where two
// neighbours have equal widths and no space between them, the upper one gives up its bottom
// border: widths 3 and 3 give 3, 0 above and 3, 3 below in the plain rule, as the second pair of
// values is read with the lower top counted once.
TEST_F(ParagraphValuesTest, SharedGridBordersBetweenNeighbours)
{
    struct Case {
        bool fieldHGrid, fixed;
        int upperBorder, lowerBorder, upperBelow;
        int upperTop, upperBottom, lowerTop, lowerBottom;
    } cases[] = {
        {false, false, 0, 0, -1, 1, 0, 1, 1},   // the lower one draws the shared border
        {false, true, 0, 0, -1, 0, 0, 0, 0},    // fixed line heights: no extra pixel
        {false, false, 3, 3, -1, 3, 0, 1, 3},
        {false, false, 3, 2, -1, 3, 3, 2, 2},   // unequal widths share nothing
        {false, false, 0, 0, 4, 1, 1, 1, 1},    // space between shares nothing
        {true, false, 0, 0, -1, 1, 1, 1, 1},    // the field's own grid: both draw
    };
    for (const Case &c : cases) {
        // Each case builds its own pair. The pointer is cleared after the delete so that the next
        // Add starts a new ring instead of joining deleted paragraphs.
        KXParagraphRingDelete(ring);
        ring = nullptr;
        // Both flags are cleared first, or a case would inherit those of the case before it.
        field->flags &= ~(KXfieldflaghgrid | KXfieldflagfixedlineheight);
        if (c.fieldHGrid)
            field->flags |= KXfieldflaghgrid;
        if (c.fixed)
            field->flags |= KXfieldflagfixedlineheight;
        Attrs upper;
        upper.hGrid = 1;
        upper.border = c.upperBorder;
        upper.below = c.upperBelow;
        Attrs lower;
        lower.hGrid = 1;
        lower.border = c.lowerBorder;
        KXParagraph *a = Add(upper);
        KXParagraph *b = Add(lower);
        std::string at = std::to_string(&c - cases);
        EXPECT_EQ(a->GetTopBorderWidth(ring), c.upperTop) << at;
        EXPECT_EQ(a->GetBottomBorderWidth(ring), c.upperBottom) << at;
        EXPECT_EQ(b->GetTopBorderWidth(ring), c.lowerTop) << at;
        EXPECT_EQ(b->GetBottomBorderWidth(ring), c.lowerBottom) << at;
    }
    // Without hGrid the border is the paragraph's own width.
    KXParagraphRingDelete(ring);
    ring = nullptr;
    field->flags &= ~(KXfieldflaghgrid | KXfieldflagfixedlineheight);
    Attrs bare;
    // The same width of 0 that draws one pixel under hGrid draws nothing here.
    bare.border = 0;
    KXParagraph *p = Add(bare);
    EXPECT_EQ(p->GetTopBorderWidth(ring), 0);
    EXPECT_EQ(p->GetBottomBorderWidth(ring), 0);
}

TEST_F(ParagraphValuesTest, InsetsWidthsAndOffsets)
{
    Attrs s;
    s.left = 10;
    s.first = -15;
    s.right = 4;
    s.border = 2;
    s.padding = 3;
    s.above = 5;
    s.below = 6;
    KXParagraph *hanging = Add(s);
    // A negative first indent is taken into the left inset, 10 - 15 + 2 + 3 = 0, so the first line
    // starts at the inset and the others are moved in by 15.
    EXPECT_EQ(hanging->GetLeftInset(), 10 - 15 + 2 + 3);
    EXPECT_EQ(hanging->GetRightInset(), 4 + 2 + 3);
    EXPECT_EQ(hanging->GetTopInset(ring), 5 + 3 + 2);
    EXPECT_EQ(hanging->GetBottomInset(ring), 6 + 3 + 2);
    int32_t first = 0, others = 0;
    hanging->GetFlowWidths(200, &first, &others);
    EXPECT_EQ(first, 200 - 0 - 9);
    EXPECT_EQ(others, 200 - 15 - 9);
    float available = 200;
    // The available width goes in and comes back less the indent of the line, so it has to be set
    // again before each call.
    EXPECT_FLOAT_EQ(hanging->GetLineOffset(&available, true, 50), 0);
    EXPECT_FLOAT_EQ(available, 200);
    available = 200;
    EXPECT_FLOAT_EQ(hanging->GetLineOffset(&available, false, 50), 15);
    EXPECT_FLOAT_EQ(available, 185);

    Attrs indented;
    indented.first = 30;
    indented.align = 1;
    KXParagraph *centred = Add(indented);
    centred->GetFlowWidths(200, &first, &others);
    EXPECT_EQ(first, 170);
    EXPECT_EQ(others, 200);
    // The indent of 30 is more than the 20 available, and the width is held at 1 instead of
    // becoming -10.
    centred->GetFlowWidths(20, &first, &others);
    EXPECT_EQ(first, 1);
    available = 200;
    // The line width is rounded up to 50 before centring: 170 remain after the indent, so the
    // offset is 30 + 60 = 90.
    EXPECT_FLOAT_EQ(centred->GetLineOffset(&available, true, 49.5f), 30 + (170 - 50) / 2.0f);
    available = 200;
    // A line wider than the space stays at 0; GetAlignOffset below does go negative, since it
    // moves a whole layout that is wider than its area.
    EXPECT_FLOAT_EQ(centred->GetLineOffset(&available, false, 250), 0);
    EXPECT_EQ(centred->GetAlignOffset(100, 140), -20);
    EXPECT_EQ(centred->GetAlignOffset(100, 90), 0);

    Attrs right;
    right.align = 2;
    KXParagraph *flush = Add(right);
    EXPECT_EQ(flush->GetAlignOffset(100, 140), -40);
    available = 100;
    EXPECT_FLOAT_EQ(flush->GetLineOffset(&available, false, 80.4f), 100 - 81);
    Attrs left;
    left.align = 0;
    EXPECT_EQ(Add(left)->GetAlignOffset(100, 140), 0);

    Attrs list;
    list.list = 4;
    list.depth = 3;
    list.listIndent = -20;
    list.left = 5;
    KXParagraph *item = Add(list);
    // A negative list indent is reported by its size. It counts once for each level above the
    // item's own, so depth 3 gives 2 * 20 + 5 = 45, and another 20 is kept free for the label on
    // the first line and the others alike.
    EXPECT_EQ(item->GetListIndent(), 20);
    EXPECT_EQ(item->GetLabelIndent(), 20);
    EXPECT_EQ(item->GetLeftInset(), 20 * 2 + 5);
    item->GetFlowWidths(300, &first, &others);
    EXPECT_EQ(first, 300 - 45 - 20);
    EXPECT_EQ(others, first);
    available = 300;
    EXPECT_FLOAT_EQ(item->GetLineOffset(&available, false, 10), 20);
    EXPECT_FLOAT_EQ(available, 280);
    list.listIndent = -100000;
    list.first = -12;
    KXParagraph *outdented = Add(list);
    // Without a list indent the depth adds nothing: the negative first indent alone makes the
    // inset -7 and leaves 12 for the label.
    EXPECT_EQ(outdented->GetLeftInset(), -12 + 5);
    EXPECT_EQ(outdented->GetLabelIndent(), 12);
}

TEST_F(ParagraphValuesTest, TextAndBorderBoxes)
{
    Attrs s;
    s.above = 2;
    s.below = 3;
    s.padding = 4;
    s.border = 1;
    s.left = 5;
    s.right = 6;
    KXParagraph *p = Add(s);
    KXParagraph::Box text = {}, border = {};
    p->GetBoxRects(0, 0, 100, 100, 50, &text, &border, ring);
    // The left side takes 5 + 1 + 4 = 10 and the right 6 + 1 + 4 = 11, leaving 79 of 100.
    // Vertically 7 and 8 leave 35 of 50. The border box leaves out only the indents and the
    // spacing.
    EXPECT_EQ(text.left, 10);
    EXPECT_EQ(text.width, 79);
    EXPECT_EQ(text.top, 7);
    EXPECT_EQ(text.height, 35);
    EXPECT_EQ(border.left, 5);
    EXPECT_EQ(border.width, 89);
    EXPECT_EQ(border.top, 2);
    EXPECT_EQ(border.height, 45);
    // Wider than the area: a right-aligned paragraph moves both boxes left.
    p->attributes->flags |= KXparattrtextalign | 2u << KXparattralignshift;
    // The layout is 140 wide in an area of 100, so both boxes move by -40, while the widths are
    // still taken from 140.
    p->GetBoxRects(0, 0, 100, 140, 50, &text, &border, ring);
    EXPECT_EQ(text.left, 10 - 40);
    EXPECT_EQ(text.width, 140 - 21);
    EXPECT_EQ(border.left, 5 - 40);
}

}  // namespace
