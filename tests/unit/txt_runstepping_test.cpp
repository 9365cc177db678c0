// Stepping through a paragraph of native and UTF-16 runs (surrogate pairs,
// empty runs, both ends), the characters runs answer, splitting and
// shifting runs, and the attributes editing sets on runs.
#include "text/model/txt_textrun.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"
#include "tests/support/record_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Each test starts from the same 11 bytes of text, and indexes count bytes, not characters: run 0
// holds bytes 0-1, run 1 bytes 2-9, run 2 nothing at 10, and run 3 byte 10. The vector lists the
// runs in paragraph order so that a test can name them by number.
class RunSteppingTest : public kxtest::RecordFixture {
protected:
    // "a" 0x80 | U+00E9 U+1F600 "x" (UTF-16) | an empty run | "c"
    void SetUp() override
    {
        kxtest::RecordFixture::SetUp();
        field = new KXField;
        paragraph = new KXParagraph;
        // The middle two units are the surrogate pair for U+1F600, so the run is 2 + 4 + 2 = 8
        // bytes long. The units are copied in the byte order of the host.
        const uint16_t units[] = {0x00E9, 0xD83D, 0xDE00, 0x0078};
        std::vector<uint8_t> bytes = {'a', 0x80};
        const uint8_t *u = reinterpret_cast<const uint8_t *>(units);
        bytes.insert(bytes.end(), u, u + sizeof units);
        bytes.push_back('c');
        void *block;
        // The text is put in a block from the engine's own allocator and handed to the paragraph;
        // the test doesn't free it afterwards.
        ASSERT_TRUE(KXMemoryAllocate(bytes.size(), &block));
        std::memcpy(block, bytes.data(), bytes.size());
        ASSERT_TRUE(paragraph->SetText(static_cast<uint8_t *>(block), uint16_t(bytes.size()), false));
        paragraph->SetParent(field);
        // Clears the paragraph's run list, so that the four runs appended below are the whole of
        // it.
        paragraph->DeleteRuns();
        struct Range {
            uint16_t start, length;
            // The empty run and the last run both start at 10, so a lookup by start alone could
            // pick the wrong one.
            bool unicode;
        } ranges[] = {{0, 2, false}, {2, 8, true}, {10, 0, false}, {10, 1, false}};
        for (const Range &r : ranges) {
            KXTextRun *run = new KXTextRun;
            run->paragraph = paragraph;
            // The encoding is set before the range because SetRange also works out the tab bit,
            // and what counts as a tab depends on whether the run is UTF-16.
            run->SetUnicode(r.unicode);
            run->SetRange(paragraph->text, r.start, r.length);
            paragraph->AppendRun(run);
            runs.push_back(run);
        }
    }
    void TearDown() override
    {
        // The paragraph goes before the field that is its parent. The runs were appended to the
        // paragraph, so the test deletes none of them itself.
        delete paragraph;
        delete field;
        kxtest::RecordFixture::TearDown();
    }
    KXField *field = nullptr;
    KXParagraph *paragraph = nullptr;
    std::vector<KXTextRun *> runs;
};

TEST_F(RunSteppingTest, RunsAtIndexesAndCharacterSizes)
{
    // The search is asked of the empty run in the middle, so it has to reach runs on both sides.
    // The end of a range is exclusive: 9 is still run 1, 10 passes over the empty run to run 3,
    // and 11, the length of the text, belongs to no run.
    struct Case {
        uint32_t index;
        int run;  // -1: none
    } at[] = {{0, 0}, {1, 0}, {2, 1}, {9, 1}, {10, 3}, {11, -1}, {400, -1}};
    for (const Case &c : at)
        EXPECT_EQ(runs[2]->FindRunAt(c.index), c.run < 0 ? nullptr : runs[size_t(c.run)]) << c.index;

    // The answer is in bytes. Index 5 lies inside the surrogate pair at 4-7 and still gets the
    // size of the whole pair, 4.
    struct Size {
        int run;
        uint16_t index, next;
    } next[] = {{0, 0, 1}, {1, 2, 2}, {1, 4, 4}, {1, 5, 4}, {1, 8, 2}, {3, 10, 1}};
    for (const Size &s : next)
        EXPECT_EQ(runs[size_t(s.run)]->NextCharSize(s.index), s.next) << s.index;
    // Run 0 answers for the whole paragraph: the size comes from the run that holds the character
    // before the index. At 10 that is the UTF-16 "x", hence 2, though a native run starts there.
    // At 0, where nothing comes before, the answer is 1.
    struct Back {
        uint16_t index, size;
    } back[] = {{0, 1}, {1, 1}, {2, 1}, {4, 2}, {8, 4}, {10, 2}, {11, 1}};
    for (const Back &b : back)
        EXPECT_EQ(runs[0]->PrevCharSize(b.index), b.size) << b.index;
    // Alignment is to a UTF-16 unit, not to a whole character: rounding 5 up gives 6, which is
    // between the two surrogates. A native index is already aligned.
    EXPECT_EQ(runs[1]->AlignToChar(5, false), 4);
    EXPECT_EQ(runs[1]->AlignToChar(5, true), 6);
    EXPECT_EQ(runs[0]->AlignToChar(1, true), 1);
}

TEST_F(RunSteppingTest, SteppingVisitsEveryCharacterOnceEachWay)
{
    std::vector<uint16_t> forward;
    uint16_t index = 0;
    KXTextRun *run = runs[0];
    // The index is moved in place and the returned run is the one to go on from. The step that
    // reaches the end of the text returns null but has still moved the index to 11, so it is
    // recorded before the loop tests the run.
    while (run != nullptr) {
        run = run->StepForward(&index);
        forward.push_back(index);
    }
    EXPECT_EQ(forward, (std::vector<uint16_t>{1, 2, 4, 8, 10, 11}));
    std::vector<uint16_t> backward;
    index = 11;
    run = runs[3];
    // Six steps and one null answer are enough, so the limit of 10 only ends a walk that fails to
    // stop at the start.
    for (int guard = 0; guard < 10; guard++) {
        // Going back, null means that no step was made, unlike the forward walk, so the index is
        // not recorded then and stays at 0. The empty run adds no stop either way: 10 appears once
        // in each list.
        run = run->StepBack(&index);
        if (run == nullptr)
            break;
        backward.push_back(index);
    }
    EXPECT_EQ(backward, (std::vector<uint16_t>{10, 8, 4, 2, 1, 0}));
    EXPECT_EQ(index, 0);
}

TEST_F(RunSteppingTest, CharactersTheRunsHold)
{
    // Native bytes come back as Unicode, so 0x80 is the euro sign, U+20AC. An odd index in the
    // UTF-16 run gives the unit it falls in (3 reads the same as 2), and a surrogate pair is
    // answered one half at a time. Past the end the answer is -1.
    struct Case {
        uint32_t index;
        int32_t code;
    } cases[] = {{0, 'a'}, {1, 0x20AC}, {2, 0xE9}, {3, 0xE9}, {4, 0xD83D}, {6, 0xDE00}, {8, 'x'}, {10, 'c'}, {11, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(runs[1]->GetCharAt(c.index), c.code) << c.index;

    // The offset is in bytes from the pointer passed in, not from the start of the text: "x" is at
    // 8 and the search starts at 2, giving 6. The "a" is in the text but outside the 8 bytes
    // searched.
    uint32_t offset = 0;
    EXPECT_TRUE(runs[1]->FindChar(paragraph->text + 2, 8, 'x', &offset));
    EXPECT_EQ(offset, 6u);
    EXPECT_FALSE(runs[1]->FindChar(paragraph->text + 2, 8, 'a', &offset));
    EXPECT_TRUE(runs[0]->IsChar(paragraph->text, 'a'));
    EXPECT_FALSE(runs[2]->IsChar(paragraph->text + 10, 'c'));  // empty run
    EXPECT_TRUE(runs[1]->IsChar(paragraph->text + 2, 0xE9));

    // Blanks: the no-break spaces are not.
    const uint8_t native[] = {' ', '\t', 0xA0, 'q'};
    const bool nativeBlank[] = {true, true, false, false};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(runs[0]->IsBlankAt(native + i), nativeBlank[i]) << i;
    // The ideographic space U+3000 and the em space U+2003 are blanks, like the plain space;
    // U+00A0 and U+202F are the no-break ones.
    const uint16_t wide[] = {0x3000, 0x2003, 0x00A0, 0x202F, 0x0041, 0x0020};
    const bool wideBlank[] = {true, true, false, false, false, true};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(runs[1]->IsBlankAt(reinterpret_cast<const uint8_t *>(wide + i)), wideBlank[i]) << i;
    // The pointer is at a space, but an empty run holds no character to be blank.
    EXPECT_FALSE(runs[2]->IsBlankAt(native));

    uint16_t after = 0;
    EXPECT_FALSE(runs[1]->FindLineBreak(&after));
    // 0x000B is the vertical tab, which counts as a line break. It replaces the low surrogate at
    // bytes 6-7, so the index after it is 6 + 2 = 8, counted from the start of the text and not of
    // the run.
    uint16_t tab = 0x000B;
    std::memcpy(paragraph->text + 6, &tab, 2);
    ASSERT_TRUE(runs[1]->FindLineBreak(&after));
    EXPECT_EQ(after, 8);
}

TEST_F(RunSteppingTest, SplittingAndShifting)
{
    // The split index is a position in the text: run 1 keeps bytes 2-3 and the tail takes 4-9. The
    // tail inherits the encoding and is linked in directly after the run it came from.
    KXTextRun *tail = runs[1]->SplitAt(4);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(runs[1]->GetStart(), 2);
    EXPECT_EQ(runs[1]->GetLength(), 2);
    EXPECT_EQ(tail->GetStart(), 4);
    EXPECT_EQ(tail->GetLength(), 6);
    EXPECT_TRUE(tail->IsUnicode());
    EXPECT_EQ(runs[1]->Next(), tail);
    EXPECT_EQ(tail->Next(), runs[2]);
    // 40 is outside the run, so nothing is split off.
    EXPECT_EQ(runs[1]->SplitAt(40), nullptr);

    // Only the start moves when the length stays.
    runs[3]->ShiftRange(paragraph->text, 0, 0);
    EXPECT_EQ(runs[3]->GetStart(), 10);
    // The two numbers are changes to the start and to the length, not new values: 10 - 1 = 9, and
    // the length stays 1.
    runs[3]->ShiftRange(paragraph->text, -1, 0);
    EXPECT_EQ(runs[3]->GetStart(), 9);
    EXPECT_EQ(runs[3]->GetLength(), 1);
    // An image run left empty loses its attributes.
    KXName *source = nullptr;
    // The test gives up its own reference to the name as soon as the run has been given it.
    ASSERT_TRUE(KXNameCreate("logo", &source));
    ASSERT_TRUE(runs[0]->SetImageSource(source));
    KXNameRelease(source);
    // The length drops from 2 to 0, which is what triggers the removal.
    runs[0]->ShiftRange(paragraph->text, 0, -2);
    EXPECT_EQ(runs[0]->GetLength(), 0);
    EXPECT_FALSE(runs[0]->HasAttributes());
}

TEST_F(RunSteppingTest, AttributesSetByEditing)
{
    KXTextRun *run = runs[0];
    KXStringRef link("http://example.org", 18);
    ASSERT_TRUE(run->SetAttribute(KXrunattributelinktext, &link, 0));
    ASSERT_NE(run->GetLinkText(), nullptr);
    // An empty string removes the link, and the getter then answers null instead of an empty text.
    KXStringRef empty("", 0);
    ASSERT_TRUE(run->SetAttribute(KXrunattributelinktext, &empty, 0));
    EXPECT_EQ(run->GetLinkText(), nullptr);
    // The flag is driven by the number alone: 1 sets it and 2 clears it.
    ASSERT_TRUE(run->SetAttribute(KXrunattributeflagged, nullptr, 1));
    EXPECT_NE(run->flags & KXrunflagflagged, 0u);
    ASSERT_TRUE(run->SetAttribute(KXrunattributeflagged, nullptr, 2));
    EXPECT_EQ(run->flags & KXrunflagflagged, 0u);
    // The size itself is the number, 18. The string only tells whether there is a size at all, so
    // its content doesn't matter, and passing none removes the size.
    KXStringRef some("x", 1);
    ASSERT_TRUE(run->SetAttribute(KXrunattributetextsize, &some, 18));
    uint16_t size = 0;
    ASSERT_TRUE(run->GetTextSize(&size));
    EXPECT_EQ(size, 18);
    ASSERT_TRUE(run->SetAttribute(KXrunattributetextsize, nullptr, 0));
    EXPECT_FALSE(run->GetTextSize(&size));
    KXStringRef font("Courier", 7);
    ASSERT_TRUE(run->SetAttribute(KXrunattributetextfont, &font, 0));
    KXName *name = nullptr;
    ASSERT_TRUE(run->GetTextFont(&name));
    EXPECT_STREQ(name->text, "Courier");

    // A style keyword starts from the field's style when the run has none.
    uint32_t italic = 0, bold = 0;
    ASSERT_TRUE(KXTextStyleParseKeyword("italic", &italic));
    ASSERT_TRUE(KXTextStyleParseKeyword("bold", &bold));
    // Read before the run is changed, so that the expected style is the field's own with just
    // italic added.
    uint16_t fieldStyle = field->GetTextStyle();
    KXTextRun *other = runs[3];
    ASSERT_TRUE(other->SetAttribute(KXrunattributesetstyle, nullptr, italic));
    uint16_t style = 0;
    ASSERT_TRUE(other->GetTextStyle(&style));
    uint16_t expected = fieldStyle;
    KXTextStyleSetKeyword(&expected, italic, true);
    EXPECT_EQ(style, expected);
    // By now the run has a style, so bold is added to it and the italic from before remains until
    // it is cleared. Clearing takes away that keyword alone.
    ASSERT_TRUE(other->SetAttribute(KXrunattributesetstyle, nullptr, bold));
    ASSERT_TRUE(other->SetAttribute(KXrunattributeclearstyle, nullptr, italic));
    ASSERT_TRUE(other->GetTextStyle(&style));
    EXPECT_TRUE(KXTextStyleHasKeyword(style, bold));
    EXPECT_FALSE(KXTextStyleHasKeyword(style, italic));
    // An attribute number that isn't known is refused.
    EXPECT_FALSE(run->SetAttribute(12345, nullptr, 0));
}

}  // namespace

// The tab bit a run's range gives it: only units inside the range count,
// and in UTF-16 only a whole unit that is a tab (not a byte 9 of another
// character, nor one straddling two units).
TEST(RunTabBit, OnlyWholeTabUnitsInsideTheRangeCount)
{
    // Host-order UTF-16: U+0041 U+0009 | U+0900 U+0941 | U+0041.
    const uint16_t units[] = {0x0041, 0x0009, 0x0900, 0x0941, 0x0041};
    const uint8_t *wide = reinterpret_cast<const uint8_t *>(units);
    const uint8_t native[] = {'a', '\t', 'b', 'c', 'd', 'e', 'f', 'g', 'h', '\t'};
    // Start and length are in bytes for both encodings. Native 2+7 stops at byte 8, just short of
    // the tab at 9. Wide 4+6 covers U+0900 and U+0941, whose high bytes are 9 without either unit
    // being a tab.
    struct Case {
        const uint8_t *text;
        bool unicode;
        uint16_t start, length;
        bool tab;
    } cases[] = {
        {native, false, 0, 10, true},  {native, false, 1, 1, true},  {native, false, 2, 7, false},
        {native, false, 9, 1, true},   {native, false, 0, 1, false}, {native, false, 2, 0, false},
        {wide, true, 0, 4, true},      {wide, true, 2, 2, true},     {wide, true, 4, 6, false},
        {wide, true, 0, 2, false},     {wide, true, 3, 2, false},
    };
    for (const Case &c : cases) {
        // The run belongs to no paragraph: the bit depends only on the text, the encoding and the
        // range.
        KXTextRun run;
        run.SetUnicode(c.unicode);
        run.SetRange(c.text, c.start, c.length);
        EXPECT_EQ((run.flags & KXrunflaghastab) != 0, c.tab) << c.unicode << " " << c.start << "+" << c.length;
        // Moving the range off the tab clears the bit again.
        run.SetRange(c.text, c.start, 0);
        EXPECT_EQ(run.flags & KXrunflaghastab, 0u);
    }
}
