// A field's per-card text as it opens and closes on cards, the records it
// hands to cards and takes from them, the binding of single-card records,
// and the properties it answers itself, over a stack read from a file the
// test-side builder wrote.
#include "text/txt_field.h"

#include "controls/ctl_button.h"
#include "controls/ctl_scrollbar.h"
#include "objects/obj_card.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "script/scr_errorlist.h"
#include "script/scr_sort.h"
#include "script/scr_workvalue.h"
#include "tests/support/controls_fixture.h"
#include "tests/support/record_io.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_cardcontent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kxtest::Buffer;

// Reads a fresh stack for each test and keeps pointers to its field 30 and to cards 2 and 3. The
// tests rely on the text read with them: "hello world" on card 2 and two paragraphs, "one" and
// "two", on card 3. The helpers set and read properties through the field's own SetProp and
// GetProp, so a test sees the same results and error codes as a caller.
class FieldContentTest : public kxtest::RecordFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up before anything is read and, in TearDown, taken down last,
        // after the stack is deleted.
        kxtest::RecordFixture::SetUp();
        // The buffer stays in scope until the stream over its bytes has been closed.
        Buffer file = kxtest::EveryControlFile(5500);
        KXStream *stream =
            KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(file.data()), uint32_t(file.size())));
        // A fatal failure here leaves SetUp at once. The test body is then skipped but TearDown
        // still runs, so the pointers start out null and TearDown checks field before using it.
        ASSERT_EQ(KXStackFileRead(stream, &stack), 0);
        KXStreamClose(&stream);
        // The cast is unchecked: it relies on the object type asked for, and the assertion below
        // only rules out null.
        field = static_cast<KXField *>(stack->FindControlById(KXobjecttypefield, 30, true));
        ASSERT_NE(field, nullptr);
        first = stack->FindCardById(2);
        second = stack->FindCardById(3);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // Open picks the text to show by the stack's current card, so each test starts on card 2.
        stack->currentCard = first;
    }
    void TearDown() override
    {
        // Opens nest, and some tests end with the field still open. Each Close undoes one Open, so
        // this repeats until the count is zero, before the stack is deleted.
        while (field != nullptr && field->openCount != 0)
            field->Close();
        delete stack;
        kxtest::RecordFixture::TearDown();
    }
    // The text of a ring, paragraphs joined by returns.
    static std::string Text(KXParagraph *ring)
    {
        // The separator depends on the position in the ring as well as on the text so far. With an
        // empty first paragraph followed by "a", the text so far is still empty at "a", but that
        // paragraph is not the head, so the result is "\na" and the empty line is not lost.
        std::string out;
        KXListNodeEach(ring, [&](KXParagraph *paragraph) {
            if (!out.empty() || paragraph != ring)
                out += '\n';
            out += reinterpret_cast<const char *>(paragraph->GetText());
        });
        return out;
    }
    // The ids come in list order, so comparing them also checks which record is at the head, where
    // the open field keeps the one it shows.
    std::vector<uint32_t> Cards() const
    {
        std::vector<uint32_t> ids;
        KXListNodeEach(field->contentList, [&](KXCardContent *record) { ids.push_back(record->GetCardId()); });
        return ids;
    }
    // Returns SetProp's own result, which the tests expect to be 1 when the value is taken and 0
    // when it is refused. Part 0 stands for the current card here.
    int Set(uint32_t property, const char *text)
    {
        // Errors left by an earlier call would come first in the list, and LastError reads the
        // first line.
        KXexecutionerrors->Clear();
        KXWorkValue value;
        EXPECT_TRUE(value.CopyCString(text));
        return field->SetProp(0, property, value);
    }
    std::string Get(uint32_t property)
    {
        KXWorkValue value;
        // An ASSERT macro returns without a value and so can't be used in a function that returns
        // a string. The text is copied out before the work value that holds it goes away.
        EXPECT_EQ(field->GetProp(0, property, value, false), 1);
        KXStringRef text = value.GetText();
        return std::string(text.data, text.length);
    }
    uint16_t LastError()
    {
        // The code of the first error line.
        KXStringRef text = KXexecutionerrors->GetText();
        // The copy gives atoi a terminated string. It reads the leading digits and stops at the
        // first other character, so an empty list gives 0.
        return uint16_t(std::atoi(std::string(text.data, text.length).c_str()));
    }
    // Only the stack is deleted in TearDown; the other three point at objects found in it.
    KXStack *stack = nullptr;
    KXField *field = nullptr;
    KXCard *first = nullptr;
    KXCard *second = nullptr;
};

// Follows the open count through 1, 2, 1, 2, 1, 0 while the current card changes, checking what
// each step does to the shown text, the scroll and the kept records.
TEST_F(FieldContentTest, OpeningShowsTheCurrentCardsTextAndANestedOpenTheNextCards)
{
    field->Open();
    ASSERT_NE(field->paragraphs, nullptr);
    EXPECT_EQ(Text(field->paragraphs), "hello world");
    // The record of the shown card moves to, or stays at, the head of the list.
    EXPECT_EQ(field->contentList->GetCardId(), 2u);
    EXPECT_EQ(field->topParagraph, field->paragraphs);
    // Scrolled on card 2, then shown on card 3 while it stays open.
    field->vScroll = 40;
    // Changing the current card does not by itself change the field; the Open below brings in card
    // 3's text.
    stack->currentCard = second;
    field->Open();
    EXPECT_EQ(field->openCount, 2);
    EXPECT_EQ(field->contentList->GetCardId(), 3u);
    EXPECT_EQ(Text(field->paragraphs), "one\ntwo");
    // The record shown before the nested Open is remembered until the matching Close, which clears
    // it without going back to the old text.
    EXPECT_EQ(field->previousContent->GetCardId(), 2u);
    EXPECT_EQ(field->vScroll, 0);
    field->Close();
    EXPECT_EQ(field->previousContent, nullptr);
    EXPECT_EQ(Text(field->paragraphs), "one\ntwo");
    // Back on card 2 the scroll it had comes back.
    stack->currentCard = first;
    field->Open();
    EXPECT_EQ(field->vScroll, 40);
    field->Close();
    // The count was 1 before the last Open raised it to 2, so two Closes are needed to reach zero.
    field->Close();
    EXPECT_EQ(field->openCount, 0);
    // The last Close drops the field's own pointer to the ring, while the record in the list keeps
    // the text.
    EXPECT_EQ(field->paragraphs, nullptr);
    ASSERT_NE(field->GetCardContent(2, false), nullptr);
    EXPECT_EQ(Text(field->GetCardContent(2, false)->PeekParagraphs()), "hello world");
    // Owned scrollbars open and close with the field.
    EXPECT_EQ(field->GetVScrollbar()->openCount, 0);
}

TEST_F(FieldContentTest, OpeningOnACardWithoutTextMakesAnEmptyParagraph)
{
    // Without copying, the record leaves the list and belongs to the caller, which is why the test
    // deletes it at the end.
    KXCardContent *taken = field->TakeCardContent(2, false);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(Cards(), (std::vector<uint32_t>{3}));
    field->Open();
    ASSERT_NE(field->paragraphs, nullptr);
    EXPECT_EQ(field->paragraphs->GetLength(), 0);
    // Opening made a new record for card 2 and put it ahead of card 3's.
    EXPECT_EQ(Cards(), (std::vector<uint32_t>{2, 3}));
    delete taken;
}

// Moves records out of the field and back in, checking who holds them at each step. Taken records
// belong to the test until PutCardContent accepts the list they are on.
TEST_F(FieldContentTest, TakingAndPuttingRecords)
{
    field->Open();
    // A copy of the displayed record holds the displayed text.
    KXCardContent *copy = field->TakeCardContent(2, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Text(copy->PeekParagraphs()), "hello world");
    // Equal text at a different address shows that the copy has its own paragraphs, so changing or
    // deleting one leaves the other intact.
    EXPECT_NE(copy->PeekParagraphs(), field->paragraphs);
    // Taking the displayed record forgets the displayed text.
    KXCardContent *taken = field->TakeCardContent(2, false);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(field->paragraphs, nullptr);
    // Card 0 without copy, and a card without a record: a new empty record.
    KXCardContent *none = field->TakeCardContent(0, false);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->PeekParagraphs(), nullptr);
    EXPECT_EQ(none->GetCardId(), 0u);
    delete none;

    // Putting a record for the shown card shows it.
    KXCardContent *list = nullptr;
    // PutCardContent takes a list by address. It empties the list, which is why the caller's
    // pointer is null afterwards and the record must not be deleted here.
    copy->AppendTo(&list);
    field->PutCardContent(&list, 2);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(field->contentList->GetCardId(), 2u);
    EXPECT_EQ(Text(field->paragraphs), "hello world");
    // The copied paragraphs had been outside the field, so putting them on show has to make the
    // field their parent again.
    EXPECT_EQ(field->paragraphs->GetParent(), field);
    // Putting one for another card replaces that card's record, behind the shown one.
    taken->AppendTo(&list);
    // This record was taken from card 2. The card argument decides where it ends up, so it is
    // found under 3, and the old record of card 3 is gone rather than doubled.
    field->PutCardContent(&list, 3);
    EXPECT_EQ(Cards(), (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(Text(field->GetCardContent(3, false)->PeekParagraphs()), "hello world");

    // With sharedText a record of card 0 is dropped and any other becomes the shared text.
    field->Close();
    // The flag is set directly, not through the property, so no text changes places between
    // records. The field is closed first.
    field->flags |= KXfieldflagsharedtext;
    KXCardContent *zero = new KXCardContent(0);
    zero->AppendTo(&list);
    field->PutCardContent(&list, 2);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(field->GetCardContent(0, false), nullptr);
    KXCardContent *other = field->TakeCardContent(2, true);  // the shared record: none yet, a new one
    ASSERT_NE(other, nullptr);
    // The nonzero id makes the difference from the record dropped above. The record is then found
    // under card 0, not under 7 or the 2 passed as the argument.
    other->SetCardId(7);
    other->AppendTo(&list);
    field->PutCardContent(&list, 2);
    ASSERT_NE(field->GetCardContent(0, false), nullptr);
}

// Runs on a closed field and edits the list directly to build the states that pruning and
// collapsing must clean up.
TEST_F(FieldContentTest, PruningAndCollapsing)
{
    // No card of the stack has id 99, so pruning removes this record and leaves those of cards 2
    // and 3.
    KXCardContent *gone = new KXCardContent(99);
    gone->AppendTo(&field->contentList);
    field->PruneCardContent();
    EXPECT_EQ(Cards(), (std::vector<uint32_t>{2, 3}));
    KXCardContent *zero = new KXCardContent(0);
    zero->AppendTo(&field->contentList);
    field->flags |= KXfieldflagsharedtext;
    // With shared text the rule turns round: the record of card 0 stays and those of real cards
    // go.
    field->PruneCardContent();
    EXPECT_EQ(Cards(), (std::vector<uint32_t>{0}));

    field->flags &= ~KXfieldflagsharedtext;
    KXCardContent *three = new KXCardContent(3);
    three->AppendTo(&field->contentList);
    // The list holds records 0 and 3 here. Collapsing leaves one record and gives it the current
    // card's id, 2, although neither had that id.
    field->CollapseCardContent();
    EXPECT_EQ(Cards(), (std::vector<uint32_t>{2}));  // the current card's id
}

// Checks the id changes on fields and then on buttons, whose per-card state is the hilite. Binding
// turns card id 0 into a given id; renaming turns one id into another.
TEST_F(FieldContentTest, SingleCardRecordsBindToTheirCardAndFollowRenumbering)
{
    // Records saved for one card carry card id 0.
    KXCardContent *record = field->TakeCardContent(3, false);
    ASSERT_NE(record, nullptr);
    // The list is now 2, 0. Binding to 5 changes the 0 in place and leaves record 2 alone, giving
    // 2, 5.
    record->SetCardId(0);
    record->AppendTo(&field->contentList);
    field->BindCardContent(5);
    EXPECT_EQ(Cards(), (std::vector<uint32_t>{2, 5}));
    field->RenameCardContent(5, 6);
    EXPECT_EQ(Cards(), (std::vector<uint32_t>{2, 6}));
    // A shared field's record of card 0 is its shared text and stays.
    KXCardContent *shared = new KXCardContent(0);
    shared->AppendTo(&field->contentList);
    field->flags |= KXfieldflagsharedtext;
    field->BindCardContent(8);
    EXPECT_EQ(Cards(), (std::vector<uint32_t>{2, 6, 0}));

    KXButton *button = static_cast<KXButton *>(stack->FindControlById(KXobjecttypebutton, 10, true));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->SetHilite(0, 1));
    button->BindCardContent(4);
    // Starts at 0 so that the 1 expected below must have been written by FindHilite.
    uint8_t hilite = 0;
    EXPECT_TRUE(button->FindHilite(4, &hilite));
    EXPECT_EQ(hilite, 1);
    // The hilite moved to card 4 instead of being copied, so nothing is left under card 0.
    EXPECT_FALSE(button->FindHilite(0, &hilite));
    button->RenameCardContent(4, 12);
    EXPECT_TRUE(button->FindHilite(12, &hilite));
}

// Switching swaps texts between the shown card's record and the shared one. On, record 0 holds
// "hello world" and record 2 nothing; off again, the text is back in record 2. The shown text must
// be the same throughout.
TEST_F(FieldContentTest, TurningSharedTextOnAndOffKeepsTheDisplayedText)
{
    field->Open();
    ASSERT_EQ(Set(KXfieldpropertysharedtext, "true"), 1);
    EXPECT_EQ(field->contentList->GetCardId(), 0u);
    EXPECT_EQ(Text(field->paragraphs), "hello world");
    // Card 2's record took the shared record's former (empty) text.
    ASSERT_NE(KXCardContentFind(field->contentList, 2), nullptr);
    EXPECT_EQ(KXCardContentFind(field->contentList, 2)->PeekParagraphs(), nullptr);
    ASSERT_EQ(Set(KXfieldpropertysharedtext, "false"), 1);
    EXPECT_EQ(field->contentList->GetCardId(), 2u);
    EXPECT_EQ(Text(field->paragraphs), "hello world");
}

TEST_F(FieldContentTest, FlagPropertiesReadAndSet)
{
    // The inverted entry is for a flag that turns its property off when set, so bit and property
    // have opposite values.
    struct Case {
        uint32_t property;
        uint32_t bit;
        bool inverted;
    } cases[] = {
        {KXfieldpropertyautoarm, KXfieldflagautoarm, false},
        {KXfieldpropertyautohilite, KXfieldflagnoautohilite, true},
        {KXfieldpropertyautotab, KXfieldflagautotab, false},
        {KXfieldpropertydontsearch, KXfieldflagdontsearch, false},
        {KXfieldpropertyfixedlineheight, KXfieldflagfixedlineheight, false},
        {KXfieldpropertyshowlines, KXfieldflagshowlines, false},
        {KXfieldpropertymultiplehilites, KXfieldflagmultiplehilites, false},
        {KXfieldpropertynoncontiguoushilites, KXfieldflagnoncontiguoushilites, false},
        {KXfieldpropertytogglehilites, KXfieldflagtogglehilites, false},
        {KXfieldpropertythreedhilite, KXfieldflag3dhilite, false},
        {KXfieldpropertyhgrid, KXfieldflaghgrid, false},
        {KXfieldpropertylocktext, KXfieldflaglocktext, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.property);
        // Setting false last leaves each of these properties off, which the lockText check at the
        // end of the test depends on.
        for (const char *word : {"true", "false"}) {
            ASSERT_EQ(Set(c.property, word), 1);
            bool on = std::string(word) == "true";
            // For autoHilite set to "true", on and inverted are both true, so the bit is expected
            // to be clear; for a plain property the bit equals the word.
            EXPECT_EQ((field->flags & c.bit) != 0, on != c.inverted);
            EXPECT_EQ(Get(c.property), word);
        }
        uint32_t before = field->flags;
        // A word that is no boolean is refused with an error and must leave all flag bits as they
        // were, not just the one asked for.
        EXPECT_EQ(Set(c.property, "maybe"), 0);
        EXPECT_EQ(LastError(), 352);
        EXPECT_EQ(field->flags, before);
    }
    // Grids and list lines force dontWrap.
    ASSERT_EQ(Set(KXfieldpropertydontwrap, "false"), 1);
    ASSERT_EQ(Set(KXfieldpropertyvgrid, "true"), 1);
    EXPECT_EQ(Get(KXfieldpropertydontwrap), "true");
    // The set succeeds but has no effect while vGrid is on: no error is raised and the property
    // still reads true.
    ASSERT_EQ(Set(KXfieldpropertydontwrap, "false"), 1);
    EXPECT_EQ(Get(KXfieldpropertydontwrap), "true");
    // The grid has to go first, or dontWrap could not be cleared and the list behavior check below
    // would prove nothing.
    ASSERT_EQ(Set(KXfieldpropertyvgrid, "false"), 1);
    ASSERT_EQ(Set(KXfieldpropertydontwrap, "false"), 1);
    ASSERT_EQ(Set(KXfieldpropertylistbehavior, "true"), 1);
    EXPECT_NE(field->flags & KXfieldflagdontwrap, 0u);
    EXPECT_NE(field->flags & KXfieldflaglocktext, 0u);
}

// The steps build on each other: the style table ends on scrolling because the checks after it
// need that scrollbar.
TEST_F(FieldContentTest, StyleAndScrollbars)
{
    // The fixture field scrolls with both scrollbars.
    EXPECT_EQ(Get(KXpropertystyle), "scrolling");
    ASSERT_EQ(Set(KXpropertystyle, "transparent"), 1);
    // Transparent clears border, opaque and shadow, drops both scrollbars, and leaves the 3D bit
    // alone.
    EXPECT_EQ(field->flags & (KXfieldflagshowborder | KXfieldflagopaque | KXfieldflagshadow), 0u);
    EXPECT_NE(field->flags & KXfieldflag3d, 0u);
    EXPECT_EQ(field->GetVScrollbar(), nullptr);
    EXPECT_EQ(field->GetHScrollbar(), nullptr);
    EXPECT_EQ(Get(KXpropertystyle), "transparent");
    // Two rows read back differently from what was set: "standard" is another word for rectangle,
    // and "Scrolling" shows that case is ignored.
    struct Case {
        const char *set, *read;
        uint32_t bits;
    } cases[] = {
        {"shadow", "shadow", KXfieldflagshowborder | KXfieldflagopaque | KXfieldflagshadow},
        {"opaque", "opaque", KXfieldflagopaque},
        {"rectangle", "rectangle", KXfieldflagshowborder | KXfieldflagopaque},
        {"standard", "rectangle", KXfieldflagshowborder | KXfieldflagopaque},
        {"Scrolling", "scrolling", KXfieldflagshowborder | KXfieldflagopaque | KXfieldflagvscrollbar},
    };
    // Comparing under the whole mask catches bits left over from the previous style, such as the
    // shadow bit when opaque follows shadow.
    const uint32_t styleBits = KXfieldflagshowborder | KXfieldflagopaque | KXfieldflagshadow | KXfieldflagvscrollbar;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_EQ(Set(KXpropertystyle, c.set), 1);
        EXPECT_EQ(field->flags & styleBits, c.bits);
        EXPECT_EQ(Get(KXpropertystyle), c.read);
    }
    // "scrolling" made a vertical scrollbar of the field's own.
    KXControl *bar = field->GetVScrollbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(static_cast<KXScrollbar *>(bar)->IsEmbedded());
    EXPECT_EQ(bar->flags & KXobjectflagtraversal, 0u);
    // The width is answered from the scrollbar's own rectangle.
    EXPECT_EQ(Get(KXfieldpropertyscrollbarwidth), std::to_string(bar->rect.width));

    // hScrollbar makes and drops the horizontal one.
    ASSERT_EQ(Set(KXfieldpropertyhscrollbar, "true"), 1);
    ASSERT_NE(field->GetHScrollbar(), nullptr);
    EXPECT_EQ(Get(KXfieldpropertyhscrollbar), "true");
    ASSERT_EQ(Set(KXfieldpropertyhscrollbar, "false"), 1);
    EXPECT_EQ(field->GetHScrollbar(), nullptr);
    // This property takes the words true and false; a number is refused with the same error as any
    // other bad boolean.
    EXPECT_EQ(Set(KXfieldpropertyhscrollbar, "1"), 0);
    EXPECT_EQ(LastError(), 352);
    // The scrollbars follow the field's disabled, opaque and threeD bits.
    ASSERT_EQ(Set(KXpropertydisabled, "true"), 1);
    EXPECT_NE(bar->flags & KXobjectflagdisabled, 0u);
    ASSERT_EQ(Set(KXpropertythreed, "false"), 1);
    EXPECT_EQ(bar->flags & KXfieldflag3d, 0u);

    ASSERT_EQ(Set(KXfieldpropertyscrollbarwidth, "16"), 1);
    EXPECT_EQ(Get(KXfieldpropertyscrollbarwidth), "16");
    EXPECT_EQ(Set(KXfieldpropertyscrollbarwidth, "wide"), 0);
    EXPECT_EQ(LastError(), 202);
    ASSERT_EQ(Set(KXfieldpropertyvscroll, "30"), 1);
    EXPECT_EQ(Get(KXfieldpropertyvscroll), "30");
    EXPECT_EQ(Set(KXfieldpropertyhscroll, "x"), 0);

    // A card's scrollbar, by name or number, is borrowed: it stays the card's.
    KXControl *cardBar = static_cast<KXControl *>(stack->FindControlById(KXobjecttypescrollbar, 11, true));
    ASSERT_NE(cardBar, nullptr);
    EXPECT_EQ(Set(KXfieldpropertyhscrollbarname, "missing"), 0);
    EXPECT_EQ(LastError(), 354);
    EXPECT_EQ(field->GetHScrollbar(), nullptr);
    // The owner is noted before borrowing, as the field must link to the scrollbar through
    // ownerControl and leave its owner unchanged.
    KXObject *cardOwner = cardBar->owner;
    ASSERT_EQ(Set(KXfieldpropertyhscrollbarname, "1"), 1);
    EXPECT_EQ(field->GetHScrollbar(), cardBar);
    EXPECT_EQ(cardBar->owner, cardOwner);
    EXPECT_EQ(static_cast<KXScrollbar *>(cardBar)->ownerControl, field);
    // The field's own vertical scrollbar is never replaced.
    ASSERT_EQ(Set(KXfieldpropertyvscrollbarname, "1"), 1);
    EXPECT_EQ(field->GetVScrollbar(), bar);
    // Dropping the borrowed one leaves it to the card.
    ASSERT_EQ(Set(KXpropertystyle, "opaque"), 1);
    EXPECT_EQ(field->GetHScrollbar(), nullptr);
    EXPECT_EQ(static_cast<KXScrollbar *>(cardBar)->ownerControl, nullptr);
    EXPECT_EQ(stack->FindControlById(KXobjecttypescrollbar, 11, true), cardBar);
}

// Covers values the field converts or limits on the way in: signed numbers, the margin switch, the
// label and the two views of the tab stops.
TEST_F(FieldContentTest, NumbersMarginsLabelAndTabStops)
{
    ASSERT_EQ(Set(KXfieldpropertyfirstindent, "-12"), 1);
    EXPECT_EQ(Get(KXfieldpropertyfirstindent), "-12");
    // One value past 32767, the top of the signed 16-bit range, one fraction and one non-number.
    // All give the same error and leave the indent at -12.
    for (const char *bad : {"40000", "1.5", "x"}) {
        EXPECT_EQ(Set(KXfieldpropertyfirstindent, bad), 0) << bad;
        EXPECT_EQ(LastError(), 351);
    }
    EXPECT_EQ(field->firstIndent, -12);

    field->leftMargin = field->rightMargin = field->topMargin = field->bottomMargin = 8;
    ASSERT_EQ(Set(KXfieldpropertywidemargins, "true"), 1);
    EXPECT_EQ(field->bottomMargin, 14);
    EXPECT_EQ(Get(KXfieldpropertywidemargins), "true");
    // Written behind the property's back, so that a second set to true would show up if it rewrote
    // the margins.
    field->topMargin = 3;
    // Already at 14 on the left: nothing changes.
    ASSERT_EQ(Set(KXfieldpropertywidemargins, "true"), 1);
    EXPECT_EQ(field->topMargin, 3);
    ASSERT_EQ(Set(KXfieldpropertywidemargins, "false"), 1);
    // Turning wide margins off rewrites the top margin to 8 even though it was 3, not 14.
    EXPECT_EQ(field->topMargin, 8);
    EXPECT_EQ(Get(KXfieldpropertywidemargins), "false");

    EXPECT_EQ(Get(KXpropertytitle), "");
    ASSERT_EQ(Set(KXpropertytitle, "Name:"), 1);
    EXPECT_EQ(Get(KXpropertytitle), "Name:");

    // Stops are kept as running positions and widths are their differences. "10,40" gives widths
    // 10 and 30. "20,10,5" does not rise, so even as tabStops it is read as widths: 20, then
    // 20+10=30, then 30+5=35.
    struct Case {
        uint32_t property;
        const char *set;
        const char *stops, *widths;
    } cases[] = {
        {KXfieldpropertytabstops, "20,10,5", "20,30,35", "20,10,5"},
        {KXfieldpropertytabwidths, "20,10,5", "20,30,35", "20,10,5"},
        {KXfieldpropertytabstops, "10,40", "10,40", "10,30"},
        {KXfieldpropertytabwidths, "7", "7", "7"},
        {KXfieldpropertytabstops, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_EQ(Set(c.property, c.set), 1);
        EXPECT_EQ(Get(KXfieldpropertytabstops), c.stops);
        EXPECT_EQ(Get(KXfieldpropertytabwidths), c.widths);
        // The flag follows the list: set while there are stops, and cleared by the empty text of
        // the last row.
        EXPECT_EQ((field->flags & KXfieldflagtabstops) != 0, c.stops[0] != '\0');
    }
    ASSERT_EQ(Set(KXfieldpropertytabstops, "5,9"), 1);
    // In the last entry each width fits in 16 bits, but the second stop would be
    // 60000+10000=70000, past 65535. Refused lists leave the earlier stops in place.
    for (const char *bad : {"10,x", "-3", "70000", "60000,10000"}) {
        EXPECT_EQ(Set(KXfieldpropertytabwidths, bad), 0) << bad;
        EXPECT_EQ(LastError(), 204);
        EXPECT_EQ(Get(KXfieldpropertytabstops), "5,9");
    }
}

}  // namespace

// The field and its record both point at the shown ring, so replacing the text has to update both,
// along with the top paragraph.
TEST_F(FieldContentTest, SettingTheTextOfTheShownCardReplacesTheDisplayedRing)
{
    field->Open();
    KXParagraph *old = field->paragraphs;
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(Set(KXpropertytext, "alpha\nbeta\n"), 1);
    ASSERT_NE(field->paragraphs, nullptr);
    EXPECT_EQ(field->topParagraph, field->paragraphs);
    // The final return yields a third, empty paragraph; without it the joined text would end at
    // "beta".
    EXPECT_EQ(Text(field->paragraphs), "alpha\nbeta\n");
    EXPECT_EQ(field->GetCardContent(2, false)->PeekParagraphs(), field->paragraphs);
    EXPECT_EQ(Get(KXpropertytext), "alpha\nbeta\n");
    // The other card keeps its own text, and a part names a card.
    KXWorkValue other;
    ASSERT_TRUE(field->ExportText(3, other));
    EXPECT_EQ(std::string(other.GetText().data, other.GetText().length), "one\ntwo");
    KXWorkValue text;
    EXPECT_TRUE(text.CopyCString("three"));
    ASSERT_EQ(field->SetProp(3, KXpropertytext, text), 1);
    // After closing, both texts are read from the records, showing that neither change lived only
    // in the display.
    field->Close();
    EXPECT_EQ(Text(field->GetCardContent(2, false)->PeekParagraphs()), "alpha\nbeta\n");
    EXPECT_EQ(Text(field->GetCardContent(3, false)->PeekParagraphs()), "three");
}

// Sorting can put another paragraph at the head of the ring. The field's paragraphs, its top
// paragraph and the record's pointer must then all move to the new head.
TEST_F(FieldContentTest, SortingTheShownCardKeepsTheDisplayedRingAndTheRecordTogether)
{
    field->Open();
    ASSERT_EQ(Set(KXpropertytext, "pear\napple\nfig"), 1);
    KXWorkValue context;
    ASSERT_TRUE(field->Sort(context, 0, KXsortlines, KXsortascending, KXsorttext, nullptr));
    EXPECT_EQ(Text(field->paragraphs), "apple\nfig\npear");
    EXPECT_EQ(field->topParagraph, field->paragraphs);
    EXPECT_EQ(field->GetCardContent(2, false)->PeekParagraphs(), field->paragraphs);
    // One paragraph this time: items are the comma-separated pieces within the line, so the sort
    // rewrites text rather than reordering the ring.
    ASSERT_EQ(Set(KXpropertytext, "c,a,b"), 1);
    ASSERT_TRUE(field->Sort(context, 0, KXsortitems, KXsortdescending, KXsorttext, nullptr));
    EXPECT_EQ(Text(field->paragraphs), "c,b,a");
    EXPECT_EQ(field->GetCardContent(2, false)->PeekParagraphs(), field->paragraphs);
    field->Close();
    EXPECT_EQ(Text(field->GetCardContent(2, false)->PeekParagraphs()), "c,b,a");
}

// Card 2 is on show while card 3's record is styled and read, so the calls must work on the stored
// ring without disturbing the displayed one.
TEST_F(FieldContentTest, RunAttributesOfARangeOnACardNotShown)
{
    field->Open();
    KXWorkValue value;
    EXPECT_TRUE(value.CopyCString("18"));
    // Characters 4 to 6 of card 3's "one\ntwo": the break and "tw".
    ASSERT_EQ(field->SetChunkProp(3, KXpropertytextsize, value, nullptr, 3, 6), 1);
    KXParagraph *ring = field->GetCardContent(3, false)->PeekParagraphs();
    ASSERT_NE(ring, nullptr);
    // This local hides the fixture's card of the same name.
    KXParagraph *second = static_cast<KXParagraph *>(ring->Next());
    uint16_t size = 0;
    EXPECT_FALSE(ring->GetRuns()->GetTextSize(&size));
    ASSERT_TRUE(second->GetRuns()->GetTextSize(&size));
    EXPECT_EQ(size, 18);
    // Only "tw" gets the size, so the paragraph is split into a run of two characters and the
    // rest, "o".
    EXPECT_EQ(second->GetRuns()->GetLength(), 2);
    // Ranges count from 0 and leave out the end: "one" is 0 to 3, the break is 3, "two" is 4 to 7.
    // So 4 to 7 takes in the sized "tw" and the plain "o" and answers "mixed", while ranges with
    // no size of their own answer empty. The call returns 1 in each case.
    struct Case {
        uint32_t start, end;
        const char *answer;
    } cases[] = {{4, 6, "18"}, {5, 6, "18"}, {4, 7, "mixed"}, {0, 3, ""}, {6, 7, ""}};
    for (const Case &c : cases) {
        KXWorkValue got;
        ASSERT_EQ(field->GetChunkProp(3, KXpropertytextsize, got, nullptr, false, c.start, c.end), 1);
        EXPECT_EQ(std::string(got.GetText().data, got.GetText().length), c.answer) << c.start << "-" << c.end;
    }
    // The shown card's text is untouched.
    EXPECT_FALSE(field->paragraphs->GetRuns()->GetTextSize(&size));
}
