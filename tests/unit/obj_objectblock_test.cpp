// Object blocks (the stack-file records in which objects travel on the
// clipboard and in drag data) read from bytes the test-side builder writes
// from the format, written and read back, malformed blocks refused whole;
// and the transfer channels they travel on.
#include "controls/ctl_button.h"
#include "foundation/fnd_memory.h"
#include "media/med_imagedata.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_objectblock.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_memclipboard.h"
#include "platform/windows/win_transfer.h"
#include "script/scr_parentscript.h"
#include "tests/support/card_stack.h"
#include "tests/support/object_stack.h"
#include "tests/support/script_runtime.h"
#include "tests/support/stackfile_builder.h"
#include "text/txt_cardcontent.h"
#include "text/txt_field.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Block = std::vector<uint8_t>;

// One section: character set, an empty font table, the object's record(s)
// and the end byte.
Block Section(const std::vector<Block> &records, uint8_t end = 0)
{
    // The end byte is a parameter so that a test can write a section that closes with the wrong
    // value.
    kxtest::Bytes b;
    b.U8(0).Raw(kxtest::FontTable({}));
    for (const Block &r : records)
        b.Raw(r);
    b.U8(end);
    return b.data;
}

// A record: magic, big-endian length of the rest, the rest.
Block Record(const std::string &magic, const Block &rest, int64_t lengthOverride = -1)
{
    kxtest::Bytes b;
    // The length leaves out the 12 bytes of the head, 8 of magic and 4 of length, so the next
    // record starts at 12 plus the length.
    b.Raw(magic).U32(lengthOverride >= 0 ? uint32_t(lengthOverride) : uint32_t(rest.size())).Raw(rest);
    return b.data;
}

// Nothing separates the parts: records follow each other directly, and so do the two sections
// inside a legacy record.
Block Join(const std::vector<Block> &parts)
{
    Block out;
    for (const Block &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The format has to suit the section the button is put in: 5500 for a current one, 2700 for the
// first section of a legacy record.
Block Button(uint32_t id, const std::string &name, uint32_t format = 5500)
{
    kxtest::Button b;
    b.r = kxtest::ObjectRecord(id, name, 0x800 | 0x2000, 10, 10);
    return kxtest::ButtonRecord(b, format);
}

// The names and types of a ring, in order ("button:a card:c").
std::string Describe(KXObject *ring)
{
    std::string out;
    // Only the objects of the ring itself are listed. The controls of a card are reached through
    // its refs, so a card with two controls reads as one entry.
    KXListNodeEach(ring, [&](KXObject *object) {
        if (!out.empty())
            out += ' ';
        out += object->GetTypeName();
        out += ':';
        out += KXNameGetCString(object->GetName());
    });
    return out;
}

// RemoveFrom unlinks the object and moves the head on before the delete, so the loop never reads a
// freed node. An empty ring is accepted, which lets the malformed cases call this too.
void RingFree(KXObject **ring)
{
    while (*ring != nullptr)
        delete (*ring)->RemoveFrom(ring);
}

// Gives each test a target stack with a current card, a display and fresh transfer channels, since
// reading needs the stack and publishing to the clipboard needs the display.
class ObjectBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXFontTableInitialize();
        // The version in use is a global. The tests of the writer compare against this value to
        // see that a legacy writer puts it back.
        KXstackfileversion = 5500;
        display = new KXDisplay;
        KXdisplay = display;
        stack = new KXStack;
        stack->SetName("target");
        stack->id = 100;
        card = kxtest::MakeCard(stack, 7);
        stack->currentCard = card;
        ASSERT_TRUE(KXTransferChannelsCreate());
    }
    // Undoes SetUp from the end: the channels go first, and the pool of deleted objects is drained
    // while the stack and the display still exist. The script runtime stops only after the objects
    // are gone.
    void TearDown() override
    {
        KXTransferChannelsFree();
        KXDeletionPoolDrain();
        delete stack;
        delete display;
        KXdisplay = nullptr;
        KXFontTableFinalize();
        kxtest::ScriptRuntimeStop();
        KXParentScriptTableFree();
    }
    // The caller owns the ring that comes back and frees it with RingFree; null means that the
    // block was refused.
    KXObject *Read(const Block &block)
    {
        return KXObjectDeserialize(block.data(), uint32_t(block.size()), stack);
    }
    // Copies the bytes out and gives up the reference, so the shared buffer must not be used
    // afterwards. It must not be null.
    static Block Bytes(KXSharedBytes *shared)
    {
        Block out(shared->bytes, shared->bytes + shared->length);
        KXSharedBytesRelease(shared);
        return out;
    }

    KXVariable *log = nullptr;
    KXDisplay *display = nullptr;
    KXStack *stack = nullptr;
    // Made in the stack, and not deleted separately in TearDown.
    KXCard *card = nullptr;
};

// ---- reading blocks built from the format -------------------------------------------------

TEST_F(ObjectBlock, BlocksReadIntoRingsInBlockOrder)
{
    // The card names its controls by id, 41 and 42. The section that holds it therefore has to
    // carry button records with those ids after it.
    Block cardRecord = kxtest::CardRecord(kxtest::ObjectRecord(40, "c", 0x800), {41, 42}, 5500);
    struct Case {
        const char *what;
        Block block;
        std::string expected;
    };
    // A SABR5500 record has one section. A SABR2700 record starts with one in the older format and
    // may add one in the current format. The names old and new tell which was taken: new if the
    // second section can be read, old if it is cut short or absent.
    const std::vector<Case> cases = {
        {"one current record", Record("SABR5500", Section({Button(5, "a")})), "button:a"},
        {"two records in order",
         Join({Record("SABR5500", Section({Button(5, "a")})), Record("SABR5500", Section({Button(6, "b")}))}),
         "button:a button:b"},
        {"a card with its controls",
         Record("SABR5500", Section({cardRecord, Button(41, "x"), Button(42, "y")})), "card:c"},
        // The current-format section of a legacy record is the better copy.
        {"legacy record, both sections",
         Record("SABR2700", Join({Section({Button(5, "old", 2700)}), Section({Button(5, "new")})})), "button:new"},
        {"legacy record, second section cut short",
         Record("SABR2700", Join({Section({Button(5, "old", 2700)}), Block{0, 0}})), "button:old"},
        {"legacy record without its second section", Record("SABR2700", Section({Button(5, "old", 2700)})),
         "button:old"},
        {"a stack", Record("SABR5500", Section({kxtest::StackRecord(kxtest::ObjectRecord(9, "S", 0x1200840),
                                                                   kxtest::StackBody(), 5500)})),
         "stack:S"},
    };
    for (const Case &c : cases) {
        KXObject *ring = Read(c.block);
        EXPECT_EQ(Describe(ring), c.expected) << c.what;
        RingFree(&ring);
    }
}

// One bad spot refuses the whole block: a good record ahead of a bad one is not handed out either,
// so a caller never gets part of a selection.
TEST_F(ObjectBlock, MalformedBlocksYieldNothing)
{
    Block good = Record("SABR5500", Section({Button(5, "a")}));
    // Byte 11 is the lowest byte of the big-endian length that follows the 8 magic bytes. Changing
    // it moves the stated end of the record while the bytes themselves stay the same.
    Block longer = good;
    longer[11]++;  // one byte more than is left
    Block shorter = good;
    shorter[11]--;  // the end byte falls outside the record
    struct Case {
        const char *what;
        Block block;
    };
    // Damage to the first section of a legacy record is fatal even though a good second section
    // follows, whereas the test above accepts a damaged second one. The cut head has 11 bytes, one
    // less than the 12 that magic and length take.
    const std::vector<Case> cases = {
        {"empty block", {}},
        {"length beyond the bytes left", longer},
        {"record short of its end byte", shorter},
        {"bad magic", Record("SABR5501", Section({Button(5, "a")}))},
        {"magic of a stack file version", Record("SABR2400", Section({Button(5, "a")}))},
        {"no more than the magic and length", Record("SABR5500", {})},
        {"a record head cut short", Block(good.begin(), good.begin() + 11)},
        {"unknown tag", Record("SABR5500", Section({Block{99, 0, 0, 0}}))},
        {"card object pointer tag alone", Record("SABR5500", Section({Block{7, 0, 0, 0, 1}}))},
        {"end byte not 0", Record("SABR5500", Section({Button(5, "a")}, 4))},
        {"card whose control records are missing",
         Record("SABR5500", Section({kxtest::CardRecord(kxtest::ObjectRecord(40, "c", 0x800), {41}, 5500)}))},
        {"a good record, then a bad one", Join({good, Record("SABR5500", Section({Block{99}}))})},
        {"a good record, then trailing bytes", Join({good, Block{'S', 'A', 'B', 'R'}})},
        {"legacy record whose first section is damaged",
         Record("SABR2700", Join({Block{0, 0}, Section({Button(5, "new")})}))},
    };
    for (const Case &c : cases) {
        KXObject *ring = Read(c.block);
        EXPECT_EQ(ring, nullptr) << c.what;
        RingFree(&ring);
    }
}

TEST_F(ObjectBlock, CardControlsAreBoundToTheCard)
{
    Block block = Record("SABR5500", Section({kxtest::CardRecord(kxtest::ObjectRecord(40, "c", 0x800), {41, 42}, 5500),
                                              Button(41, "x"), Button(42, "y")}));
    KXObject *ring = Read(block);
    ASSERT_NE(ring, nullptr);
    // The card is the only object in the ring, so the head can be cast to it directly; its
    // controls hang from its refs.
    KXCard *read = static_cast<KXCard *>(ring);
    std::vector<std::string> names;
    KXListNodeEach(read->GetRefs(), [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        // A ref without a control gets a placeholder, so a failed binding shows up in the
        // comparison instead of ending in a null pointer.
        names.push_back(control != nullptr ? KXNameGetCString(control->GetName()) : "(unbound)");
        if (control != nullptr) {
            EXPECT_EQ(control->owner, read);
        }
    });
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y"}));
    // Reading leaves the card outside the target stack; only its controls have an owner yet, which
    // is the card.
    EXPECT_EQ(read->owner, nullptr);
    RingFree(&ring);
}

// Field text written for "this card" (card id 0) is given to the target
// stack's current card; text of other cards keeps its card.
TEST_F(ObjectBlock, ThisCardTextGoesToTheTargetsCurrentCard)
{
    kxtest::Field f;
    f.r = kxtest::ObjectRecord(5, "f", 0x800 | 0x2000);
    kxtest::CardText mine;
    // The low bits hold the card id, 0 here and 33 in the other text; the top bit is set in both.
    mine.cardWord = 0x80000000u;
    mine.unsplit = "mine";
    kxtest::CardText other;
    other.cardWord = 0x80000000u | 33;
    other.unsplit = "other";
    f.contents = {mine, other};
    KXObject *ring = Read(Record("SABR5500", Section({kxtest::FieldRecord(f, 5500)})));
    ASSERT_NE(ring, nullptr);
    KXField *field = static_cast<KXField *>(ring);
    // The current card has id 7, so finding the text under 7 shows that the written 0 was replaced
    // while reading.
    KXCardContent *onCard = field->GetCardContent(card->id, false);
    ASSERT_NE(onCard, nullptr);
    EXPECT_EQ(onCard->GetCardId(), card->id);
    EXPECT_STREQ(onCard->GetUnsplitText(), "mine");
    KXCardContent *kept = field->GetCardContent(33, false);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->GetUnsplitText(), "other");
    RingFree(&ring);
}

// ---- writing ------------------------------------------------------------------------------

TEST_F(ObjectBlock, WrittenRecordsHaveTheLayoutAndReadBack)
{
    // One button is written under four settings, with and without a card and in both formats, and
    // each time twice with the same writer to get two records back to back.
    KXButton *button = kxtest::MakeButton(21, "written", stack, KXRectangle{5, 6, 70, 22});
    // Written for a card, an object carries no id: the paste gives it one.
    for (uint32_t part : {0u, card->id})
    for (bool legacy : {false, true}) {
        KXObjectWriter *writer = KXObjectWriterCreate(legacy);
        ASSERT_NE(writer, nullptr);
        KXObjectWriteRecord(writer, button, part);
        KXObjectWriteRecord(writer, button, part);
        ASSERT_EQ(writer->failed, 0);
        // The writer is done with at this point; from here on only the bytes it handed over are
        // used.
        Block block = Bytes(KXObjectWriterFinish(writer));
        // Walk the records by the layout alone.
        size_t at = 0;
        int records = 0;
        while (at < block.size()) {
            ASSERT_GE(block.size() - at, 12u);
            EXPECT_EQ(std::string(block.begin() + at, block.begin() + at + 8), legacy ? "SABR2700" : "SABR5500");
            // Puts the big-endian length together by hand: bytes 0, 0, 1, 2 give 258. The casts
            // come before the shifts, because shifting a promoted int by 24 could run into its
            // sign bit.
            uint32_t length = uint32_t(block[at + 8]) << 24 | uint32_t(block[at + 9]) << 16 |
                              uint32_t(block[at + 10]) << 8 | block[at + 11];
            // Has to hold before the checks below, which index the block at places worked out from
            // this length.
            ASSERT_LE(at + 12 + length, block.size());
            EXPECT_EQ(block[at + 12], 0) << "character set";
            EXPECT_EQ(block[at + 12 + length - 1], 0) << "end byte";
            // The loop ends only when the lengths add up to the size of the block, so a wrong
            // length fails an assertion here or the count of records below.
            at += 12 + length;
            records++;
        }
        EXPECT_EQ(records, 2);
        EXPECT_EQ(KXstackfileversion, 5500u) << "the format in use is given back";
        KXObject *ring = Read(block);
        EXPECT_EQ(Describe(ring), "button:written button:written") << legacy;
        if (ring != nullptr) {
            // Part 0 keeps the id 21. Written for card 7, the button comes back with id 0.
            EXPECT_EQ(ring->id, part == 0 ? 21u : 0u);
            EXPECT_EQ(ring->rect.x, 5);
            EXPECT_EQ(ring->rect.width, 70);
        }
        RingFree(&ring);
    }
    // The stack still lists the button, so it is taken out before the delete; otherwise the stack
    // would be left with a pointer to freed memory when TearDown deletes it.
    stack->RemoveStackControl(button);
    delete button;
}

// A legacy record's first section is the object in the older format: read
// alone with that version it gives the object, and the second section
// starts where it ends.
TEST_F(ObjectBlock, LegacyRecordsHoldBothFormats)
{
    KXButton *button = kxtest::MakeButton(21, "twice", stack, KXRectangle{5, 6, 70, 22});
    KXObjectWriter *writer = KXObjectWriterCreate(true);
    ASSERT_NE(writer, nullptr);
    KXObjectWriteRecord(writer, button, 0);
    Block block = Bytes(KXObjectWriterFinish(writer));
    ASSERT_GT(block.size(), 12u);
    // Skips the 12 bytes of magic and length, leaving just the two sections.
    Block body(block.begin() + 12, block.end());
    int status = kxtest::MemoryRead(body, [&](KXStream *s) {
        KXObject *first = nullptr, *second = nullptr;
        // The second read depends on where the first one left the stream, so the order matters,
        // and it is not tried if the first fails.
        bool ok = KXObjectReadRecord(s, "2.7", stack, &first) && KXObjectReadRecord(s, "5.5", stack, &second);
        // Besides both objects being there, the stream must stand at the very end: bytes left over
        // would mean that the sections are not the whole of the record.
        int result = ok && first != nullptr && second != nullptr && KXStreamTell(s) == int64_t(body.size()) ? 0 : 2;
        // Runs after a failed read as well; deleting a pointer that is still null does nothing.
        delete first;
        delete second;
        return result;
    });
    EXPECT_EQ(status, 0);
    stack->RemoveStackControl(button);
    delete button;
}

TEST_F(ObjectBlock, SerializeWritesOneCurrentRecord)
{
    KXButton *button = kxtest::MakeButton(21, "one", stack, KXRectangle{5, 6, 70, 22});
    Block block = Bytes(KXObjectSerialize(button, 0));
    // The head is indexed below, so a shorter block has to stop the test here.
    ASSERT_GE(block.size(), 12u);
    EXPECT_EQ(std::string(block.begin(), block.begin() + 8), "SABR5500");
    uint32_t length = uint32_t(block[8]) << 24 | uint32_t(block[9]) << 16 | uint32_t(block[10]) << 8 | block[11];
    // A length that covers everything after the head leaves no room for a second record.
    EXPECT_EQ(length, block.size() - 12);
    stack->RemoveStackControl(button);
    delete button;
}

// ---- the clipboard ------------------------------------------------------------------------

TEST_F(ObjectBlock, ObjectsReachTheClipboardOnlyWhole)
{
    KXButton *button = kxtest::MakeButton(21, "b", stack, KXRectangle{5, 6, 70, 22});
    // Each source pairs an object with the card it is copied from, the same pair that
    // KXObjectWriteRecord takes.
    KXObjectCopySource source{button, card->id};
    ASSERT_TRUE(KXClipboardStoreObjects(&source, 1));
    EXPECT_TRUE(KXclipboarddata->HasObjects());
    KXSharedBytes *held = KXclipboarddata->Fetch(KXtransferobjects);
    ASSERT_NE(held, nullptr);
    KXObject *ring = KXObjectDeserialize(held->bytes, held->length, stack);
    // The bytes may go before the ring is looked at, since the objects read from them do not point
    // into the buffer.
    KXSharedBytesRelease(held);
    EXPECT_EQ(Describe(ring), "button:b");
    RingFree(&ring);
    // Without a display to publish to, the store fails and says so.
    KXdisplay = nullptr;
    EXPECT_FALSE(KXClipboardStoreObjects(&source, 1));
    // Put back at once, so that the failure is confined to the one call above.
    KXdisplay = display;
    stack->RemoveStackControl(button);
    delete button;
}

// ---- transfer channels --------------------------------------------------------------------

KXSharedBytes *Shared(const std::string &text)
{
    void *copy = nullptr;
    // Copies one byte more than the text to take in the terminating zero, while the length given
    // below leaves it out. The shared bytes take over the copy, and the caller gets a reference to
    // release.
    EXPECT_TRUE(KXMemoryAllocateCopy(text.data(), text.size() + 1, &copy));
    return KXSharedBytesCreateAdopting(static_cast<uint8_t *>(copy), uint32_t(text.size()));
}

// Uses up the reference it is given, so a fetched value can be compared in one expression. Nothing
// fetched reads as "(none)", which keeps it apart from empty text.
std::string Text(KXSharedBytes *bytes)
{
    if (bytes == nullptr)
        return "(none)";
    std::string out(reinterpret_cast<const char *>(bytes->bytes), bytes->length);
    KXSharedBytesRelease(bytes);
    return out;
}

// The whole name has to match: "object" is one letter short of a known name and "texts" one too
// long, and both give 0 like the empty string.
TEST(TransferTypes, NamesAnyCase)
{
    const std::vector<std::pair<const char *, uint32_t>> cases = {
        {"text", 1}, {"UNICODE", 2}, {"styles", 3}, {"styledText", 4}, {"rtf", 5}, {"Html", 6},
        {"image", 7}, {"files", 8}, {"private", 9}, {"objects", 10}, {"", 0}, {"object", 0}, {"texts", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KXTransferTypeFromString(c.first), c.second) << c.first;
}

TEST(TransferTypes, Convertibility)
{
    // From the conversion rules: the text family converts among itself and
    // to files, files to the text family, the rest only to themselves.
    for (uint32_t from = 1; from <= 10; from++)
        for (uint32_t to = 1; to <= 10; to++) {
            bool textFrom = from <= 6, textTo = to <= 6;
            // Types 1 to 6 are the text family and 8 is files. So 5 to 8 and 8 to 5 convert, 7 to
            // 8 does not, and 9 converts only to 9.
            bool expected = from == to || (textFrom && (textTo || to == 8)) || (from == 8 && textTo);
            EXPECT_EQ(KXTransferData::TypesConvertible(from, to), expected) << from << "->" << to;
        }
}

TEST_F(ObjectBlock, ChannelsStoreNestAndConvert)
{
    // The last character is the single byte E9, so a conversion to UTF-16 and back can be told
    // from a plain copy.
    KXSharedBytes *text = Shared("caf\xE9");
    KXSharedBytes *files = Shared("/a\n/b");
    KXSharedBytes *other = Shared("other");
    // Nested opens publish once, at the outermost close; a type stored
    // twice keeps its first place.
    EXPECT_NE(KXclipboarddata->Open(), nullptr);
    // A null answer marks a nested open. It still counts, and needs its own Close before anything
    // is published.
    EXPECT_EQ(KXclipboarddata->Open(), nullptr);
    EXPECT_TRUE(KXclipboarddata->Store(KXtransferfiles, files));
    EXPECT_TRUE(KXclipboarddata->Store(KXtransferprivate, other));
    EXPECT_TRUE(KXclipboarddata->Store(KXtransferfiles, text));
    EXPECT_TRUE(KXclipboarddata->Store(KXtransferrtf, text)) << "rich text is kept as styles";
    EXPECT_TRUE(KXclipboarddata->Close());
    EXPECT_FALSE(KXMemoryClipboardIsOwned()) << "still nested";
    EXPECT_TRUE(KXclipboarddata->Close());
    EXPECT_TRUE(KXMemoryClipboardIsOwned());
    ASSERT_TRUE(KXclipboarddata->Lock());
    const uint32_t *types = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(KXclipboarddata->Query(&types, &count));
    // Files were stored first and private second. Storing files again changes the data but not the
    // place, and rich text is listed as styles, which gives 8, 9, 3.
    EXPECT_EQ(std::vector<uint32_t>(types, types + count), (std::vector<uint32_t>{8, 9, 3}));
    // The list of types is copied into a vector before this, and the pointer to it is not used
    // after the unlock.
    KXclipboarddata->Unlock();
    EXPECT_EQ(Text(KXclipboarddata->Fetch(KXtransferfiles)), "caf\xE9");
    EXPECT_EQ(Text(KXclipboarddata->Fetch(KXtransfertext)), "caf\xE9") << "text from files is the bytes";
    KXSharedBytes *unicode = KXclipboarddata->Fetch(KXtransferunicode);
    ASSERT_NE(unicode, nullptr);
    const char16_t expected[] = u"caf\u00E9";
    // Four UTF-16 units of two bytes make 8. The expected array also has a terminator, which the
    // comparison of 8 bytes leaves out.
    ASSERT_EQ(unicode->length, 8u);
    EXPECT_EQ(std::memcmp(unicode->bytes, expected, 8), 0);
    // Back to native text from the UTF-16 form.
    EXPECT_TRUE(KXclipboarddata->Store(KXtransferunicode, unicode));
    KXSharedBytesRelease(unicode);
    EXPECT_EQ(Text(KXclipboarddata->Fetch(KXtransfertext)), "caf\xE9");
    EXPECT_EQ(Text(KXclipboarddata->Fetch(KXtransferobjects)), "(none)");
    // With true the question is whether the type could be had by conversion, with false whether it
    // was stored as such. Files count as convertible from text although fetching them gives no
    // bytes.
    EXPECT_TRUE(KXclipboarddata->Contains(KXtransferfiles, true));
    EXPECT_EQ(Text(KXclipboarddata->Fetch(KXtransferfiles)), "(none)") << "files from text: none";
    EXPECT_FALSE(KXclipboarddata->Contains(KXtransferfiles, false));
    // The drag channel is apart from the clipboard.
    EXPECT_FALSE(KXdragdata->Contains(KXtransfertext, true));
    // The same bytes may sit in both channels at once, as this buffer was stored on the clipboard
    // earlier.
    EXPECT_TRUE(KXdragdata->Store(KXtransferprivate, other));
    EXPECT_TRUE(KXdragdata->Contains(KXtransferprivate, false));
    EXPECT_NE(KXdragdata->GetOutgoingPasteboard(), nullptr);
    // Storing leaves the caller's own reference with the caller, so each buffer is released once
    // here however often it was stored.
    KXSharedBytesRelease(text);
    KXSharedBytesRelease(files);
    KXSharedBytesRelease(other);
}

// While a store is open, reading sees what was stored so far.
TEST_F(ObjectBlock, ReadingDuringAStoreSeesThePrivatePasteboard)
{
    KXSharedBytes *text = Shared("first");
    // A store outside an open is published by itself, so there is text on the clipboard before the
    // next one begins.
    EXPECT_TRUE(KXclipboarddata->Store(KXtransfertext, text));
    KXSharedBytes *other = Shared("second");
    EXPECT_NE(KXclipboarddata->Open(), nullptr);
    EXPECT_TRUE(KXclipboarddata->Store(KXtransferprivate, other));
    // The open store begins empty and holds only the private data, so the text published earlier
    // is already out of sight, before the close replaces it.
    EXPECT_FALSE(KXclipboarddata->HasText());
    EXPECT_TRUE(KXclipboarddata->Contains(KXtransferprivate, false));
    EXPECT_TRUE(KXclipboarddata->Close());
    EXPECT_FALSE(KXclipboarddata->HasText()) << "the new pasteboard replaced the old";
    KXSharedBytesRelease(text);
    KXSharedBytesRelease(other);
}

}  // namespace
