// What a card keeps of its controls' per-card contents (field text, button
// hilites) when it is deleted, copied, pasted or brought back, the single
// card records in which it travels with its own controls, and the menu
// accelerators its controls register.
#include "controls/ctl_button.h"
#include "foundation/fnd_memory.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_group.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_parentscript.h"
#include "tests/support/card_stack.h"
#include "tests/support/memory_stream.h"
#include "tests/support/script_runtime.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_cardcontent.h"
#include "text/txt_field.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const KXRectangle kGroupRect{10, 10, 50, 50};
const KXRectangle kControlRect{20, 20, 30, 20};

KXField *MakeField(uint32_t id, const char *name, KXObject *owner)
{
    KXField *field = kxtest::PlaceControl(new KXField, id, name, owner, kControlRect);
    field->flags &= ~KXfieldflagsharedtext;
    return field;
}

// Three cards (ids 1-3) of a stack whose id counter stands at 100: a
// shared background (10) holding a field (12) and a button (11), on cards
// 1 and 2; on card 1 alone a button (20) and a group (30) holding a field
// (31). No control shares its contents between cards. Card 1 is current
// and open.
class CardContents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXFontTableInitialize();
        KXstackfileversion = 5500;
        display = new KXDisplay;
        KXdisplay = display;
        stack = new KXStack;
        stack->SetName("main");
        stack->id = 100;
        stack->mode = KXstackmodetoplevel;
        for (uint32_t i = 1; i <= 3; i++)
            cards.push_back(kxtest::MakeCard(stack, i));
        bg = kxtest::MakeGroup(10, "bg", stack, kGroupRect);
        bg->flags = (bg->flags & ~KXgroupflagnotbackground) | KXgroupflagshared;
        bgButton = kxtest::MakeButton(11, "bgButton", bg, kControlRect);
        bgButton->flags &= ~KXbuttonflagsharedhilite;
        bgField = MakeField(12, "bgField", bg);
        cardButton = kxtest::MakeButton(20, "alone", stack, kControlRect);
        cardButton->flags &= ~KXbuttonflagsharedhilite;
        holder = kxtest::MakeGroup(30, "holder", stack, kGroupRect);
        inner = MakeField(31, "inner", holder);
        for (KXControl *c : std::initializer_list<KXControl *>{bg, cardButton, holder})
            stack->AddControl(c);
        kxtest::ShowOnCard(cards[0], bg);
        kxtest::ShowOnCard(cards[0], cardButton);
        kxtest::ShowOnCard(cards[0], holder);
        kxtest::ShowOnCard(cards[1], bg);
        SetText(bgField, 1, "bg one");
        SetText(bgField, 2, "bg two");
        SetText(inner, 1, "inside");
        ASSERT_TRUE(bgButton->SetHilite(1, KXhilitetrue));
        ASSERT_TRUE(bgButton->SetHilite(2, KXhilitefalse));
        ASSERT_TRUE(cardButton->SetHilite(1, KXhilitetrue));
        stack->currentCard = cards[0];
        KXdefaultstack = stack;
    }
    void TearDown() override
    {
        KXDeletionPoolDrain();
        delete stack;
        delete display;
        KXdisplay = nullptr;
        KXdefaultstack = nullptr;
        KXFontTableFinalize();
        kxtest::ScriptRuntimeStop();
        KXParentScriptTableFree();
    }
    static void SetText(KXField *field, uint32_t cardId, const char *text)
    {
        KXCardContent *record = field->GetCardContent(cardId, true);
        ASSERT_NE(record, nullptr);
        char *copy = nullptr;
        ASSERT_TRUE(KXCStringClone(text, &copy));
        record->SetUnsplitText(copy);
    }
    // The field's text on the card, or "(none)" when it keeps no record.
    static std::string TextOn(KXField *field, uint32_t cardId)
    {
        KXCardContent *record = field->GetCardContent(cardId, false);
        if (record == nullptr || (cardId != 0 && record->GetCardId() != cardId))
            return "(none)";
        return RecordText(record);
    }
    static std::string RecordText(KXCardContent *record)
    {
        if (record->IsValue())
            return record->GetHilite() ? "hilite" : "plain";
        if (record->IsUnsplit())
            return record->GetUnsplitText();
        std::string out;
        KXListNodeEach(record->PeekParagraphs(), [&](KXParagraph *p) {
            out += (out.empty() ? "" : "\n") + std::string(reinterpret_cast<const char *>(p->GetText()));
        });
        return out;
    }
    static std::string HiliteOn(KXButton *button, uint32_t cardId)
    {
        uint8_t hilite = 0;
        if (!button->FindHilite(cardId, &hilite))
            return "(none)";
        return hilite == KXhilitetrue ? "true" : "false";
    }
    // The saved contents of a card, record by record.
    static std::vector<std::string> Saved(KXCard *card)
    {
        std::vector<std::string> out;
        KXListNodeEach(card->savedContents, [&](KXCardContent *r) { out.push_back(RecordText(r)); });
        return out;
    }

    KXVariable *log = nullptr;
    KXDisplay *display = nullptr;
    KXStack *stack = nullptr;
    std::vector<KXCard *> cards;
    KXGroup *bg = nullptr;
    KXButton *bgButton = nullptr;
    KXField *bgField = nullptr;
    KXButton *cardButton = nullptr;
    KXGroup *holder = nullptr;
    KXField *inner = nullptr;
};

TEST_F(CardContents, ADeletedCardTakesItsControlsContentsWithIt)
{
    cards[0]->Open();
    ASSERT_TRUE(cards[0]->Delete());
    // In reference order: the background's button and field, the card
    // button, the field of the card's group.
    EXPECT_EQ(Saved(cards[0]), (std::vector<std::string>{"hilite", "bg one", "hilite", "inside"}));
    // The background keeps only what it shows on the cards still there.
    EXPECT_EQ(TextOn(bgField, 1), "(none)");
    EXPECT_EQ(HiliteOn(bgButton, 1), "(none)");
    EXPECT_EQ(TextOn(bgField, 2), "bg two");
    EXPECT_EQ(HiliteOn(bgButton, 2), "false");
    EXPECT_EQ(HiliteOn(cardButton, 1), "(none)");
    cards[0]->ScheduleDelete(false);
}

TEST_F(CardContents, ACardBroughtBackAfterDeletionIsWhole)
{
    cards[0]->Open();
    ASSERT_TRUE(cards[0]->Delete());
    // Bringing the card back copies it with its own id and controls.
    KXCard *back = cards[0]->Clone(true, true);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->id, 1u);
    EXPECT_EQ(TextOn(bgField, 1), "bg one");
    EXPECT_EQ(HiliteOn(bgButton, 1), "true");
    EXPECT_EQ(TextOn(bgField, 2), "bg two");
    KXControl *button = back->GetRefAt(4);
    ASSERT_NE(button, nullptr);
    ASSERT_EQ(button->GetType(), KXobjecttypebutton);
    EXPECT_EQ(button->id, 20u);
    EXPECT_EQ(HiliteOn(static_cast<KXButton *>(button), 1), "true");
    KXControl *field = back->GetRefAt(6);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->GetType(), KXobjecttypefield);
    EXPECT_EQ(TextOn(static_cast<KXField *>(field), 1), "inside");
    cards[0]->ScheduleDelete(false);
}

TEST_F(CardContents, ACutCardPastedGetsItsContentsUnderItsNewId)
{
    cards[0]->Open();
    ASSERT_TRUE(cards[0]->Delete());
    KXCard *card = cards[0];
    card->Paste();
    ASSERT_EQ(card->owner, stack);
    uint32_t id = card->id;
    EXPECT_GT(id, 100u);
    EXPECT_EQ(card->savedContents, nullptr);
    EXPECT_EQ(TextOn(bgField, id), "bg one");
    EXPECT_EQ(HiliteOn(bgButton, id), "true");
    EXPECT_EQ(HiliteOn(cardButton, id), "true");
    EXPECT_EQ(TextOn(inner, id), "inside");
    EXPECT_EQ(TextOn(bgField, 2), "bg two");
}

TEST_F(CardContents, ACloneShowsTheSourcesContentsAndKeepsNoneOfTheSourceCard)
{
    cards[0]->Open();
    KXCard *copy = cards[0]->Clone(true, true);
    ASSERT_NE(copy, nullptr);
    uint32_t id = copy->id;
    // The shared background shows the same text on both cards.
    EXPECT_EQ(TextOn(bgField, id), "bg one");
    EXPECT_EQ(TextOn(bgField, 1), "bg one");
    EXPECT_EQ(HiliteOn(bgButton, id), "true");
    KXButton *button = static_cast<KXButton *>(copy->GetRefAt(4));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button, cardButton);
    EXPECT_EQ(HiliteOn(button, id), "true");
    EXPECT_EQ(HiliteOn(button, 1), "(none)");
    KXField *field = static_cast<KXField *>(copy->GetRefAt(6));
    ASSERT_NE(field, nullptr);
    ASSERT_NE(field, inner);
    EXPECT_EQ(TextOn(field, id), "inside");
    EXPECT_EQ(TextOn(field, 1), "(none)");
    EXPECT_EQ(TextOn(inner, 1), "inside");
}

TEST_F(CardContents, ACopyNotInsertedKeepsTheContentsUntilPasted)
{
    KXCard *copy = cards[0]->Clone(false, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Saved(copy), (std::vector<std::string>{"hilite", "bg one", "hilite", "inside"}));
    // The source keeps its own.
    EXPECT_EQ(TextOn(bgField, 1), "bg one");
    copy->Paste();
    EXPECT_EQ(TextOn(bgField, copy->id), "bg one");
    EXPECT_EQ(TextOn(static_cast<KXField *>(copy->GetRefAt(6)), copy->id), "inside");
}

TEST_F(CardContents, RecordsThatNoLongerLineUpAreDropped)
{
    // A hilite where a field's text belongs, and text where a hilite does.
    struct Case {
        KXControl *control;
        bool value;
    };
    for (Case c : {Case{bgField, true}, Case{cardButton, false}}) {
        KXCardContent *ring = new KXCardContent(0);
        if (c.value)
            ring->SetValue(KXhilitetrue);
        KXCardContent *second = new KXCardContent(0);
        second->AppendTo(&ring);
        KXControlPutCardContent(c.control, &ring, 7);
        EXPECT_EQ(ring, nullptr) << KXNameGetCString(c.control->GetName());
    }
    EXPECT_EQ(TextOn(bgField, 7), "(none)");
    EXPECT_EQ(HiliteOn(cardButton, 7), "(none)");
}

TEST_F(CardContents, AGroupHandsOutAndTakesBackItsChildrensRecordsInOrder)
{
    KXCardContent *ring = bg->TakeCardContent(2, false);
    std::vector<std::string> texts;
    KXListNodeEach(ring, [&](KXCardContent *r) { texts.push_back(RecordText(r)); });
    EXPECT_EQ(texts, (std::vector<std::string>{"plain", "bg two"}));
    EXPECT_EQ(TextOn(bgField, 2), "(none)");
    bg->PutCardContent(&ring, 3);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(TextOn(bgField, 3), "bg two");
    EXPECT_EQ(HiliteOn(bgButton, 3), "false");
}

// ---- single-card records ---------------------------------------------------------------

// The card's record followed by its controls' records.
std::vector<uint8_t> SingleCardBytes(KXCard *card, int *status)
{
    return kxtest::MemoryWritten(
        [&](KXStream *stream) {
            int s = card->Save(stream, card->id, false);
            return s != 0 ? s : card->SaveControls(stream, card->id);
        },
        status);
}

int ReadSingleCard(const std::vector<uint8_t> &bytes, KXCard *card)
{
    return kxtest::MemoryRead(bytes, [&](KXStream *stream) {
        uint8_t tag = 0;
        int s = KXStreamReadUInt8(&tag, stream);
        if (s == 0 && tag != KXrecordtagcard)
            s = 2;
        if (s == 0)
            s = card->Load(stream, "5.5");
        return s != 0 ? s : card->LoadControls(stream, "5.5");
    });
}

TEST_F(CardContents, ASingleCardRecordCarriesItsControlsAndTheirContentsForThatCard)
{
    int status = -1;
    std::vector<uint8_t> bytes = SingleCardBytes(cards[0], &status);
    ASSERT_EQ(status, 0);
    KXCard *read = new KXCard;
    ASSERT_EQ(ReadSingleCard(bytes, read), 0);
    std::vector<std::string> controls;
    KXListNodeEach(read->refs, [&](KXObjectRef *ref) {
        ASSERT_TRUE(ref->IsBound());
        KXControl *c = ref->GetObject();
        controls.push_back(std::string(c->GetTypeName()) + " " + KXNameGetCString(c->GetName()));
    });
    EXPECT_EQ(controls, (std::vector<std::string>{"group bg", "button alone", "group holder"}));
    // The records of the card travel as those of card 0 and take the id of
    // the card when it is pasted.
    KXButton *button = static_cast<KXButton *>(static_cast<KXObjectRef *>(read->GetRefs()->Next())->GetObject());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(HiliteOn(button, 0), "true");
    // The copies of this stack's background and controls come in as new
    // controls with new ids.
    read->Paste();
    ASSERT_EQ(read->owner, stack);
    EXPECT_EQ(HiliteOn(button, read->id), "true");
    EXPECT_GT(button->id, 100u);
    EXPECT_EQ(stack->FindControlById(KXobjecttypebutton, button->id, false), button);
    EXPECT_EQ(TextOn(static_cast<KXField *>(read->GetRefAt(6)), read->id), "inside");
}

TEST_F(CardContents, BrokenSingleCardRecordsFailAndKeepNothingUnread)
{
    int status = -1;
    std::vector<uint8_t> bytes = SingleCardBytes(cards[0], &status);
    ASSERT_EQ(status, 0);
    // Where the second control's record starts: a card record with only
    // the first control.
    KXCard probe;
    size_t cardEnd = 0;
    ASSERT_EQ(kxtest::MemoryRead(
                  bytes,
                  [&](KXStream *stream) {
                      uint8_t tag;
                      int s = KXStreamReadUInt8(&tag, stream);
                      return s != 0 ? s : probe.Load(stream, "5.5");
                  },
                  &cardEnd),
              0);
    ASSERT_LT(cardEnd, bytes.size());
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(cardEnd) + 20);
    std::vector<uint8_t> badTag = bytes;
    badTag.at(cardEnd) = 99;
    for (const Case &c : {Case{"cut short", cut}, Case{"not a control", badTag}}) {
        KXCard *read = new KXCard;
        // Owned by the stack, so that an unread reference could find the
        // stack's own controls if it were kept.
        read->owner = stack;
        EXPECT_NE(ReadSingleCard(c.bytes, read), 0) << c.what;
        KXListNodeEach(read->refs, [&](KXObjectRef *ref) { EXPECT_TRUE(ref->IsBound()) << c.what; });
        delete read;
    }
    // The stack's controls are all still there.
    EXPECT_EQ(stack->FindControlById(KXobjecttypecontrol, 10, false), bg);
    EXPECT_EQ(stack->FindControlById(KXobjecttypecontrol, 20, false), cardButton);
    EXPECT_EQ(stack->FindControlById(KXobjecttypecontrol, 30, false), holder);
}

// ---- accelerators ----------------------------------------------------------------------

TEST_F(CardContents, MenuStackControlsRegisterTheirAcceleratorsForEachStack)
{
    KXaccelerators.Clear();
    bgButton->acceleratorKey = 'q';
    bgButton->acceleratorModifiers = 2;
    cardButton->acceleratorKey = 0xFF51;
    cardButton->acceleratorModifiers = 4;
    KXStack user;
    KXStack other;
    stack->AddMenuAccelerators(&user);
    stack->AddMenuAccelerators(&other);
    ASSERT_EQ(KXaccelerators.GetCount(), 4u);
    // Every control of the card, inside groups too; the button without a
    // key has none.
    EXPECT_EQ(KXaccelerators.GetEntry(0).button, bgButton);
    EXPECT_EQ(KXaccelerators.GetEntry(0).stack, &user);
    EXPECT_EQ(KXaccelerators.GetEntry(1).button, cardButton);
    EXPECT_EQ(KXaccelerators.GetEntry(2).stack, &other);
    // The card is closed: its references are not left resolved.
    EXPECT_FALSE(cards[0]->GetRefs()->IsBound());
    stack->RemoveMenuAccelerators(&user);
    ASSERT_EQ(KXaccelerators.GetCount(), 2u);
    EXPECT_EQ(KXaccelerators.GetEntry(0).stack, &other);
    EXPECT_EQ(KXaccelerators.GetEntry(1).stack, &other);
    KXaccelerators.Clear();
}

TEST_F(CardContents, AcceleratorsMatchKeyAndModifiersWithShiftOnlyForLettersAndSpecialKeys)
{
    KXaccelerators.Clear();
    KXButton a, digit, special;
    ASSERT_TRUE(KXaccelerators.Add(&a, stack, 'a', 2));
    ASSERT_TRUE(KXaccelerators.Add(&digit, stack, '1', 2));
    ASSERT_TRUE(KXaccelerators.Add(&special, stack, 0xFFBE, 2));
    auto any = [](const KXAccelerator &) { return true; };
    struct Case {
        uint16_t key;
        uint8_t modifiers;
        KXButton *found;
    };
    for (const Case &c : {Case{'a', 2, &a}, Case{'A', 2, &a}, Case{'a', 3, nullptr}, Case{'a', 0, nullptr},
                          Case{'1', 2, &digit}, Case{'1', 3, &digit}, Case{'1', 6, nullptr},
                          Case{0xFFBE, 2, &special}, Case{0xFFBE, 3, nullptr}}) {
        const KXAccelerator *entry = KXaccelerators.Find(c.key, c.modifiers, any);
        EXPECT_EQ(entry != nullptr ? entry->button : nullptr, c.found) << c.key << " " << int(c.modifiers);
    }
    // A button that goes takes its entries with it.
    {
        KXButton gone;
        ASSERT_TRUE(KXaccelerators.Add(&gone, stack, 'z', 2));
        ASSERT_TRUE(KXaccelerators.Set(&gone, 'y', 2));
    }
    EXPECT_EQ(KXaccelerators.Find('y', 2, any), nullptr);
    EXPECT_EQ(KXaccelerators.GetCount(), 3u);
    KXaccelerators.Clear();
}

}  // namespace
