// Cards, groups and their references read from and written to stack files
// made by the test-side builder.
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_deletion.h"
#include "objects/obj_record.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "services/svc_stream.h"
#include "tests/support/memory_stream.h"
#include "tests/support/script_runtime.h"
#include "tests/support/stackfile_builder.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Group;
using kxtest::Record;
using Buffer = std::vector<uint8_t>;

// Saves the stack to memory and returns the bytes. A non-zero status is reported as a test
// failure, but the bytes are still returned, so a caller goes on to its own comparison.
Buffer WriteFile(KXStack &stack)
{
    int status;
    Buffer out = kxtest::MemoryWritten([&](KXStream *s) { return KXStackFileWrite(s, &stack); }, &status);
    EXPECT_EQ(status, 0);
    return out;
}

// Returns the reader's status, where 0 is success. On success the caller owns the stack put in
// *stack and has to delete it.
int ReadFile(const Buffer &bytes, KXStack **stack)
{
    return kxtest::MemoryRead(bytes, [&](KXStream *s) { return KXStackFileRead(s, stack); });
}

// The default id of 1001 lies above the small ids used for most cards and groups in these tests,
// which matters where the id counter is checked.
Record StackRec(uint32_t id = 1001)
{
    Record r;
    r.id = id;
    r.name = "Main";
    r.flags = 0x1200840;
    r.width = 256;
    r.height = 256;
    return r;
}

// Every record gets the same 50 by 20 size; position matters only to the callers that pass one.
Record Rec(uint32_t id, const std::string &name, uint32_t flags, int16_t left = 0, int16_t top = 0)
{
    Record r;
    r.id = id;
    r.name = name;
    r.flags = flags;
    r.left = left;
    r.top = top;
    r.width = 50;
    r.height = 20;
    return r;
}

// Group flags: visible, traversal, radio; "one card" adds 0x1000000.
const uint32_t kGroup = 0x800 | 0x6000;
// The extra bit is what tells a group belonging to cards from a background: a record without it
// loads as a background.
const uint32_t kCardGroup = kGroup | 0x1000000;

// Three cards: a background (id 2) on cards 1 and 2, a card group (id 3)
// holding a nested group (id 4) with a group (id 5) inside, on card 3 and
// also on card 1; card 2 marked.
Buffer Fixture(uint32_t format)
{
    // Groups are built from the inside out, because a parent takes its children as finished record
    // bytes. A change made to a child after its GroupRecord call would not reach the file.
    Group inner;
    inner.r = Rec(5, "inner", kCardGroup, 20, 20);
    Group nested;
    nested.r = Rec(4, "nested", kCardGroup, 10, 10);
    nested.children = {kxtest::GroupRecord(inner, format)};
    Group cardGroup;
    cardGroup.r = Rec(3, "holder", kCardGroup);
    cardGroup.label = "Label";
    // Margins are switched on but only the left one is given a value here, so a loaded group shows
    // both a changed margin and an unchanged one.
    cardGroup.margins = true;
    cardGroup.left = 6;
    cardGroup.children = {kxtest::GroupRecord(nested, format)};
    Group background;
    background.r = Rec(2, "bg", kGroup);
    background.clipsToRect = true;
    background.layerMode = 1;
    // The cards come before the groups they name, so their references can't be resolved while the
    // cards are being read. Bit 0x8000 on card 11 is the mark that the marked-cards lookup later
    // relies on.
    std::vector<Buffer> objects = {
        kxtest::CardRecord(Rec(10, "one", 0x800), {2, 3}, format),
        kxtest::CardRecord(Rec(11, "two", 0x800 | 0x8000), {2}, format),
        kxtest::CardRecord(Rec(12, "three", 0x800), {3}, format),
        kxtest::GroupRecord(background, format),
        kxtest::GroupRecord(cardGroup, format),
    };
    return kxtest::StackFile(format, kxtest::StackRecord(StackRec(), kxtest::StackBody(), format), objects);
}

// Sets up the process-wide tables that stacks need and takes them down in the opposite order. Each
// test has to delete its stacks before it ends, because TearDown removes the name table and the
// deletion pool.
class CardFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        KXFontTableInitialize();
        // The version is a global that some tests change per format. It is set both here and in
        // TearDown, so a test that stops halfway on a failed ASSERT can't hand its format to the
        // next one.
        KXstackfileversion = 5500;
    }
    void TearDown() override
    {
        KXstackfileversion = 5500;
        KXFontTableClear();
        KXDeletionPoolFinalize();
        KXErrorListsDestroy();
        KXNameTableFinalize();
    }
};

TEST_F(CardFileTest, FixtureLoadsIntoCardsGroupsAndReferences)
{
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        KXStack *stack = nullptr;
        ASSERT_EQ(ReadFile(Fixture(format), &stack), 0) << format;
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->CountObjects(KXobjecttypecard, nullptr), 3);
        EXPECT_EQ(stack->CountObjects(KXobjecttypebackground, nullptr), 2);
        KXCard *one = stack->GetCard(KXchunkfirst, nullptr);
        ASSERT_NE(one, nullptr);
        // After loading, the first card is the current one, without any card having been opened.
        EXPECT_EQ(one, stack->currentCard);
        // The last argument says whether to search inside groups. With false only top-level
        // controls are found, which is enough for groups 2 and 3; group 5 further down needs true.
        KXGroup *bg = static_cast<KXGroup *>(stack->FindControlById(KXobjecttypegroup, 2, false));
        KXGroup *holder = static_cast<KXGroup *>(stack->FindControlById(KXobjecttypegroup, 3, false));
        ASSERT_NE(bg, nullptr);
        ASSERT_NE(holder, nullptr);
        // The background is on two cards and shared; the card group is on
        // two cards too and therefore flagged shared.
        EXPECT_NE(bg->flags & KXgroupflagshared, 0u);
        EXPECT_NE(holder->flags & KXgroupflagshared, 0u);
        EXPECT_EQ(bg->groupBits & KXgroupbitclipstorect, KXgroupbitclipstorect);
        EXPECT_EQ(bg->GetRecordLayerMode(), 1);
        EXPECT_EQ(std::string(holder->label, holder->labelLength), "Label");
        EXPECT_EQ(holder->leftMargin, 6);
        // The fixture sets only the left margin to 6, so the right one stays at 4.
        EXPECT_EQ(holder->rightMargin, 4);
        // Nested groups are neither shared nor backgrounds.
        KXGroup *nested = static_cast<KXGroup *>(holder->GetChildren());
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->id, 4u);
        EXPECT_NE(nested->flags & KXgroupflagnotbackground, 0u);
        EXPECT_EQ(nested->flags & KXgroupflagshared, 0u);
        // The depth counts the group itself: holder, nested and inner make 3.
        EXPECT_EQ(holder->GetDepth(), 3u);
        // References resolve lazily and only to top-level controls.
        ASSERT_NE(one->GetRefs(), nullptr);
        // This has to come before the GetObject call below, since that call is what looks up the
        // id and binds the reference.
        EXPECT_FALSE(one->GetRefs()->IsBound());
        EXPECT_EQ(one->GetRefs()->GetObject(), bg);
        EXPECT_EQ(stack->FindControlById(KXobjecttypegroup, 5, true)->id, 5u);
        // A reference made by hand and not linked into the card's list. Id 5 exists but sits
        // inside other groups, and id 0 names nothing, so both resolve to null.
        KXObjectRef stray;
        stray.SetOwner(one);
        stray.SetId(5);
        EXPECT_EQ(stray.GetObject(), nullptr);
        stray.SetId(0);
        EXPECT_EQ(stray.GetObject(), nullptr);
        // Controls on card one, counting into groups: bg, holder, nested, inner.
        uint16_t count = 0;
        // The count is added to the variable passed in, which must therefore start at 0. With no
        // object given to stop at, the call returns false after walking all of them.
        EXPECT_FALSE(one->CountControls(KXobjecttypegroup, KXscopenone, nullptr, count, false));
        EXPECT_EQ(count, 4);
        // Positions start at 1 and go into groups: 1 is bg, 2 holder, 3 nested and 4 inner.
        // Positions 0 and 5 fall outside and give null.
        EXPECT_EQ(one->GetRefAt(3), nested);
        EXPECT_EQ(one->GetRefAt(5), nullptr);
        EXPECT_EQ(one->GetRefAt(0), nullptr);
        delete stack;
    }
}

// Compares the first save with the second, not with the fixture, because loading adds flags such
// as shared that the fixture's records lack. After one round trip nothing may change any more.
TEST_F(CardFileTest, SaveReloadSaveGivesTheSameBytes)
{
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        // The writer takes its format from this global, so it has to follow the loop for the file
        // to be saved in the format it was read in.
        KXstackfileversion = format;
        KXStack *stack = nullptr;
        ASSERT_EQ(ReadFile(Fixture(format), &stack), 0);
        Buffer first = WriteFile(*stack);
        KXStack *again = nullptr;
        ASSERT_EQ(ReadFile(first, &again), 0) << format;
        Buffer second = WriteFile(*again);
        EXPECT_EQ(first, second) << format;
        delete stack;
        delete again;
    }
}

TEST_F(CardFileTest, EngineRecordsMatchTheBuilder)
{
    // A file as the engine writes it: the builder's fixture without the
    // flags the reader adds (shared) reads and writes back unchanged.
    Group background;
    // The background is stored with the shared flag already set, as the reader would add it
    // anyway. The group "own" is on exactly one card and so stays unshared, which keeps its bytes
    // equal too.
    background.r = Rec(2, "bg", kGroup | KXgroupflagshared);
    Group own;
    own.r = Rec(3, "own", kCardGroup);
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        KXstackfileversion = format;
        Record card = Rec(10, "one", 0x800);
        card.top = 0;
        // In formats before 2700 the saved card record carries this bit, so the expected bytes
        // need it as well.
        if (format < 2700)
            card.flags |= 0x40;
        Buffer file = kxtest::StackFile(format, kxtest::StackRecord(StackRec(), kxtest::StackBody(), format),
                                        {kxtest::CardRecord(card, {2, 3}, format),
                                         kxtest::GroupRecord(background, format), kxtest::GroupRecord(own, format)});
        KXStack *stack = nullptr;
        ASSERT_EQ(ReadFile(file, &stack), 0);
        EXPECT_EQ(WriteFile(*stack), file) << format;
        delete stack;
    }
}

TEST_F(CardFileTest, EmptyScriptIsNoScriptAndRewritesTheSame)
{
    // A group whose record sets the script flag with an empty script.
    Group g;
    g.r = Rec(2, "quiet", kGroup | 0x10);
    // A script of one letter gives a byte pattern that can be found in the finished record and
    // then cut down to an empty script.
    g.r.script = "Q";
    Buffer record = kxtest::GroupRecord(g, 5500);
    // The script's string: length 1, only its NUL.
    const uint8_t script[] = {0, 2, 'Q', 0};
    // The string is stored as a two-byte length, high byte first, that counts the NUL: 0, 2, 'Q',
    // 0. The erase keeps the first 0 and removes the other three bytes, and the insert adds 1, 0.
    // The result is 0, 1, 0: length 1 and only the NUL.
    auto at = std::search(record.begin(), record.end(), script, script + 4);
    ASSERT_NE(at, record.end());
    // The returned iterator has to be used for the insert, since erasing invalidates the old one
    // from that point on.
    at = record.erase(at + 1, at + 4);
    record.insert(at, {1, 0});
    Buffer file = kxtest::StackFile(5500, kxtest::StackRecord(StackRec(), kxtest::StackBody(), 5500), {record});
    KXStack *stack = nullptr;
    ASSERT_EQ(ReadFile(file, &stack), 0);
    EXPECT_EQ(stack->controls->script, nullptr);
    // Bit 0x10 says that the object has a script. The reader clears it when the script turns out
    // empty, so that the next save does not announce a script that is not there.
    EXPECT_EQ(stack->controls->flags & 0x10, 0u);
    Buffer first = WriteFile(*stack);
    KXStack *again = nullptr;
    ASSERT_EQ(ReadFile(first, &again), 0);
    EXPECT_EQ(WriteFile(*again), first);
    delete stack;
    delete again;
}

TEST_F(CardFileTest, IdCounterCoversTheLargestIdLoaded)
{
    // The largest id, 7000, sits on a group inside a group, above the card's 6000, the outer
    // group's 5000 and the stack's 1001. A counter that looked only at top-level records would
    // hand out 6001, and later ids could collide with the nested group.
    Group g;
    g.r = Rec(5000, "far", kGroup);
    Group inside;
    inside.r = Rec(7000, "deep", kCardGroup);
    g.children = {kxtest::GroupRecord(inside, 5500)};
    Buffer file = kxtest::StackFile(5500, kxtest::StackRecord(StackRec(1001), kxtest::StackBody(), 5500),
                                    {kxtest::CardRecord(Rec(6000, "c", 0x800), {5000}, 5500),
                                     kxtest::GroupRecord(g, 5500)});
    KXStack *stack = nullptr;
    ASSERT_EQ(ReadFile(file, &stack), 0);
    EXPECT_GT(stack->NewId(), 7000u);
    delete stack;
}

// The ids of one stack's records: its own, a card, a group holding a group
// that holds a group, and two clips.
struct IdLayout {
    uint32_t stack, card, group, child, grandchild, audio, video;
    // Gives the value the id counter is expected to reach; the next new id is one more.
    uint32_t Largest() const { return std::max({stack, card, group, child, grandchild, audio, video}); }
};

// The stack's record followed by its object records.
Buffer StackWithIds(const IdLayout &ids, uint32_t format)
{
    Group grandchild;
    grandchild.r = Rec(ids.grandchild, "grandchild", kCardGroup);
    Group child;
    child.r = Rec(ids.child, "child", kCardGroup);
    child.children = {kxtest::GroupRecord(grandchild, format)};
    Group group;
    group.r = Rec(ids.group, "group", kGroup);
    group.children = {kxtest::GroupRecord(child, format)};
    kxtest::AudioClip audio;
    audio.r.id = ids.audio;
    audio.data = "abc";
    kxtest::VideoClip video;
    video.r.id = ids.video;
    video.data = "movie";
    // The result has no file header and no end byte, so that the caller can put two of these one
    // after the other as main stack and substack.
    Buffer out = kxtest::StackRecord(StackRec(ids.stack), kxtest::StackBody(), format);
    for (const Buffer &record :
         {kxtest::CardRecord(Rec(ids.card, "c", 0x800), {ids.group}, format), kxtest::GroupRecord(group, format),
          kxtest::AudioClipRecord(audio, format), kxtest::VideoClipRecord(video, format)})
        out.insert(out.end(), record.begin(), record.end());
    return out;
}

// Each stack's id counter ends at the largest id among its own record and
// its cards, controls (nested group children included) and clips, wherever
// that id sits; a substack's ids do not raise the main stack's counter nor
// the other way round.
TEST_F(CardFileTest, IdCounterEndsAtEachStacksLargestId)
{
    // Here the stack's own 1001 is the largest id, so the stack that uses this layout must hand
    // out 1002, whatever the other stack in the file holds.
    const IdLayout small = {1001, 10, 20, 21, 22, 30, 31};
    struct Case {
        const char *where;
        IdLayout main, sub;
    };
    // Each row moves one large id to a different kind of record. For "substack grandchild" the
    // main stack must answer 1002 and the substack 9501; if the counter were shared, the main
    // stack would answer 9501 too.
    const Case cases[] = {
        {"stack record", {9000, 10, 20, 21, 22, 30, 31}, small},
        {"card", {1001, 9000, 20, 21, 22, 30, 31}, small},
        {"top-level group", {1001, 10, 9000, 21, 22, 30, 31}, small},
        {"group child", {1001, 10, 20, 9000, 22, 30, 31}, small},
        {"grandchild", {1001, 10, 20, 21, 9000, 30, 31}, small},
        {"audio clip", {1001, 10, 20, 21, 22, 9000, 31}, small},
        {"video clip", {1001, 10, 20, 21, 22, 30, 9000}, small},
        {"substack grandchild", small, {1001, 10, 20, 21, 9500, 30, 31}},
        {"substack card", small, {1001, 9500, 20, 21, 22, 30, 31}},
        {"both", {1001, 10, 20, 9000, 22, 30, 31}, {1001, 10, 20, 21, 22, 9500, 31}},
    };
    for (uint32_t format : {2400u, 5500u})
        for (const Case &c : cases) {
            Buffer main = StackWithIds(c.main, format);
            // The file is the header, the main stack's records, the substack's records and a
            // closing 0 byte. A second stack record after the first stack's objects is what makes
            // a substack.
            Buffer file = kxtest::Header(format);
            file.insert(file.end(), main.begin(), main.end());
            Buffer sub = StackWithIds(c.sub, format);
            file.insert(file.end(), sub.begin(), sub.end());
            file.push_back(0);
            KXStack *stack = nullptr;
            ASSERT_EQ(ReadFile(file, &stack), 0) << c.where << " " << format;
            ASSERT_NE(stack->substacks, nullptr) << c.where;
            EXPECT_EQ(stack->NewId(), c.main.Largest() + 1) << c.where << " " << format;
            EXPECT_EQ(stack->substacks->NewId(), c.sub.Largest() + 1) << c.where << " " << format;
            delete stack;
        }
}

// The groups left shared after loading: every top-level group that is not
// referenced exactly once by the cards, unless the stack has no card; a
// group stored shared, or stored as a background, is shared whatever the
// cards; nested groups never are. The main stack and
// a substack with the same records answer the same, so counts do not leak
// from one stack to the next.
TEST_F(CardFileTest, GroupsNotOnExactlyOneCardLoadShared)
{
    struct Case {
        const char *name;
        std::vector<std::vector<uint32_t>> cards;  // the ids each card refers to
        std::vector<uint32_t> groups;              // top-level groups, each holding group id + 1000
        bool groupsFirst;
        uint32_t storedShared;                     // a group whose record is flagged shared, or 0
        uint32_t background;                       // a group stored as a background, or 0
        std::vector<uint32_t> shared;              // expected, in id order
    };
    // References are counted, not cards: in "twice on one card" group 5 is named two times by a
    // single card and ends up shared. In "mixed" 5 and 7 are named once, 6 twice and 8 not at all,
    // which leaves 6 and 8 shared.
    const Case cases[] = {
        {"one card", {{5}}, {5}, false, 0, 0, {}},
        {"two cards", {{5}, {5}}, {5}, false, 0, 0, {5}},
        {"on no card", {{}}, {5}, false, 0, 0, {5}},
        {"no cards at all", {}, {5, 6}, false, 0, 0, {}},
        {"twice on one card", {{5, 5}}, {5}, false, 0, 0, {5}},
        {"mixed", {{5, 6}, {6}, {7}}, {5, 6, 7, 8}, false, 0, 0, {6, 8}},
        {"groups stored first", {{5, 6}, {6}, {7}}, {5, 6, 7, 8}, true, 0, 0, {6, 8}},
        {"ids out of order", {{7}, {6}, {6}}, {7, 5, 6}, false, 0, 0, {5, 6}},
        {"ids far apart", {{900000}, {70000}, {70000}}, {5, 900000, 70000}, false, 0, 0, {5, 70000}},
        {"stored shared on one card", {{5}, {6}}, {5, 6}, false, 5, 0, {5}},
        {"background on one card", {{5}, {6}}, {5, 6}, false, 0, 6, {6}},
        {"background and no cards", {}, {5, 6}, false, 0, 6, {6}},
        {"a nested id referenced", {{5}, {1005}, {1005}}, {5}, false, 0, 0, {}},
    };
    for (const Case &c : cases) {
        std::vector<Buffer> cardRecords, groupRecords;
        // Card ids start above the largest group id used, 900000, and its nested group at 901000,
        // so that no card shares an id with a group.
        uint32_t cardId = 2000000;
        for (const std::vector<uint32_t> &refs : c.cards)
            cardRecords.push_back(kxtest::CardRecord(Rec(cardId++, "c", 0x800), refs, 5500));
        for (uint32_t id : c.groups) {
            Group nested;
            nested.r = Rec(id + 1000, "nested", kCardGroup);
            Group g;
            // Leaving out the one-card bit stores the group as a background, which makes it shared
            // even when one card or none refers to it.
            uint32_t flags = id == c.background ? kGroup : kCardGroup;
            if (id == c.storedShared)
                flags |= KXgroupflagshared;
            g.r = Rec(id, "g", flags);
            g.children = {kxtest::GroupRecord(nested, 5500)};
            groupRecords.push_back(kxtest::GroupRecord(g, 5500));
        }
        // Storing the groups before the cards must give the same answer, so the counting can't
        // depend on having seen the cards first.
        const std::vector<Buffer> &first = c.groupsFirst ? groupRecords : cardRecords;
        const std::vector<Buffer> &second = c.groupsFirst ? cardRecords : groupRecords;
        Buffer records;
        for (const std::vector<Buffer> *part : {&first, &second})
            for (const Buffer &record : *part)
                records.insert(records.end(), record.begin(), record.end());
        Buffer sub = kxtest::StackRecord(StackRec(), kxtest::StackBody(), 5500);
        sub.insert(sub.end(), records.begin(), records.end());
        Buffer file = kxtest::Header(5500);
        Buffer main = kxtest::StackRecord(StackRec(), kxtest::StackBody(), 5500);
        // The same object bytes go in twice, after the main stack's record and after the
        // substack's. If counts carried over, group 5 of "one card" would reach 2 in the second
        // stack and load as shared.
        for (const Buffer *part : {&main, &records, &sub})
            file.insert(file.end(), part->begin(), part->end());
        file.push_back(0);
        KXStack *stack = nullptr;
        ASSERT_EQ(ReadFile(file, &stack), 0) << c.name;
        ASSERT_NE(stack->substacks, nullptr) << c.name;
        for (KXStack *loaded : {stack, stack->substacks}) {
            std::vector<uint32_t> shared;
            for (uint32_t id : c.groups)
                for (uint32_t which : {id, id + 1000}) {
                    // The search goes into groups, as the nested ones with id + 1000 are checked
                    // too. A nested group wrongly flagged shared adds an id that is in no expected
                    // list.
                    KXObject *group = loaded->FindControlById(KXobjecttypegroup, which, true);
                    ASSERT_NE(group, nullptr) << c.name << " " << which;
                    if ((group->flags & KXgroupflagshared) != 0)
                        shared.push_back(which);
                }
            // The groups are visited in stored order, for example 7, 5, 6, while the expected
            // lists are in id order.
            std::sort(shared.begin(), shared.end());
            EXPECT_EQ(shared, c.shared) << c.name << (loaded == stack ? " (main)" : " (substack)");
        }
        delete stack;
    }
}

TEST_F(CardFileTest, GroupNestingIsBounded)
{
    // Wraps the record built so far in a new group on each round, so the last id is the outermost
    // group. A depth of 3 gives group 102 holding 101 holding 100.
    auto nestedFile = [](uint32_t depth) {
        Buffer record;
        for (uint32_t level = 0; level < depth; level++) {
            Group g;
            g.r = Rec(100 + level, "g", kCardGroup);
            if (!record.empty())
                g.children = {record};
            record = kxtest::GroupRecord(g, 5500);
        }
        return kxtest::StackFile(5500, kxtest::StackRecord(StackRec(), kxtest::StackBody(), 5500), {record});
    };
    KXStack *stack = nullptr;
    ASSERT_EQ(ReadFile(nestedFile(KXgroupmaxdepth), &stack), 0);
    delete stack;
    // The pointer still holds the deleted stack's address. It has to be null before the failing
    // read, so that the check after it shows that no stack was handed out.
    stack = nullptr;
    EXPECT_EQ(ReadFile(nestedFile(KXgroupmaxdepth + 1), &stack), 2);
    EXPECT_EQ(stack, nullptr);
    // Far deeper nesting fails the same way, without exhausting the stack.
    EXPECT_EQ(ReadFile(nestedFile(1000), &stack), 2);
}

TEST_F(CardFileTest, GroupEndedByAnotherRecordLeavesItForTheReader)
{
    Group g;
    g.r = Rec(2, "open", kGroup);
    // Without its end tag the group is ended only by the card record that follows. The group's
    // reader has to notice that the record is not a child and leave it unread; if it swallowed it,
    // the stack would load without a card.
    g.endTag = false;
    Buffer file = kxtest::StackFile(5500, kxtest::StackRecord(StackRec(), kxtest::StackBody(), 5500),
                                    {kxtest::GroupRecord(g, 5500), kxtest::CardRecord(Rec(3, "c", 0x800), {2}, 5500)});
    KXStack *stack = nullptr;
    ASSERT_EQ(ReadFile(file, &stack), 0);
    EXPECT_NE(stack->cards, nullptr);
    EXPECT_NE(stack->controls, nullptr);
    delete stack;
}

TEST_F(CardFileTest, NativeLabelUnderUnicodeFontReloadsUnchanged)
{
    // The owner's font is unicode: the group inherits the unicode bit on
    // reading, so its native label must be written as UTF-16.
    KXObject owner;
    owner.fontFlags = KXobjectfontunicode;
    KXGroup group;
    group.owner = &owner;
    group.id = 2;
    const char text[] = "caf\xE9";
    // The buffer is zeroed and larger than the text. The label length leaves out the NUL and is 4.
    group.label = new char[sizeof text + 1]();
    std::memcpy(group.label, text, sizeof text - 1);
    group.labelLength = sizeof text - 1;
    group.fontFlags = KXobjectfontunicode;
    KXStream *stream = KXStreamCreateMemoryWriter();
    ASSERT_EQ(group.Save(stream, 0, false), 0);
    char *bytes = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    // Load is called directly and starts after the first byte of the saved record, so that byte is
    // skipped here.
    stream = KXStreamOpenMemory(KXStringRef(bytes + 1, length - 1));
    KXGroup again;
    again.owner = &owner;
    ASSERT_EQ(again.Load(stream, "5.5"), 0);
    // The stream was opened over these bytes, so it is closed before they are freed.
    KXStreamClose(&stream);
    KXMemoryDeallocate(bytes);
    // The length counts bytes, not characters: four characters of two bytes each make 8.
    ASSERT_EQ(again.labelLength, 8);
    const uint16_t expected[] = {'c', 'a', 'f', 0xE9};
    EXPECT_EQ(std::memcmp(again.label, expected, 8), 0);
}

TEST_F(CardFileTest, OpenStackWithSharedGroupDestroysCleanly)
{
    KXStack *stack = nullptr;
    ASSERT_EQ(ReadFile(Fixture(5500), &stack), 0);
    stack->currentCard->Open();
    KXGroup *bg = static_cast<KXGroup *>(stack->FindControlById(KXobjecttypegroup, 2, false));
    // Opening a card makes it the owner of the groups it shows. A shared group therefore points at
    // the open card until that is closed, which is what makes the order of destruction matter.
    EXPECT_EQ(bg->owner, stack->currentCard);
    EXPECT_EQ(bg->openCount, 1u);
    // Destroying the stack closes the open card before its controls go.
    delete stack;
}

TEST_F(CardFileTest, CardLookups)
{
    KXStack *stack = nullptr;
    ASSERT_EQ(ReadFile(Fixture(5500), &stack), 0);
    // Relative kinds start from the current card, "one", and wrap around, so previous gives
    // "three". Numbers start at 1, so "0" and "4" find nothing among three cards. Names may be
    // written as a whole chunk, as in card "THREE", and ignore letter case.
    struct Case {
        uint32_t kind;
        const char *text;
        const char *name;  // null: none
    } cases[] = {
        {KXchunkfirst, nullptr, "one"},   {KXchunklast, nullptr, "three"},  {KXchunkmiddle, nullptr, "two"},
        {KXchunknext, nullptr, "two"},    {KXchunkprevious, nullptr, "three"}, {KXchunkid, "12", "three"},
        {KXchunkid, "99", nullptr},       {KXchunknumberorname, "0", nullptr}, {KXchunknumberorname, "2", "two"},
        {KXchunknumberorname, "4", nullptr}, {KXchunknumberorname, "card \"THREE\"", "three"},
        {KXchunkfirst + 3, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        KXCard *card = stack->GetCard(c.kind, c.text);
        if (c.name == nullptr)
            EXPECT_EQ(card, nullptr) << c.kind;
        else
            EXPECT_STREQ(card != nullptr ? KXNameGetCString(card->GetName()) : "(none)", c.name) << c.kind;
    }
    // Marked cards only.
    stack->state |= KXstackstatemarkedonly;
    // Card 11 is the only marked one, so it is first, and it is also next when starting from the
    // unmarked current card.
    EXPECT_STREQ(KXNameGetCString(stack->GetCard(KXchunkfirst, nullptr)->GetName()), "two");
    EXPECT_EQ(stack->GetCard(KXchunknext, nullptr), static_cast<KXCard *>(stack->cards->Next()));
    // Switched off again so that the background filter alone decides in the checks that follow.
    stack->state &= ~KXstackstatemarkedonly;
    // A background filter: cards showing group 3.
    stack->backgroundFilter = 3;
    // Group 3 is on cards 10 and 12, so two cards are left and the last of them is "three". With a
    // filter id that no card refers to, every lookup below gives null, including a random pick.
    EXPECT_EQ(stack->CountObjects(KXobjecttypecard, nullptr), 2);
    EXPECT_STREQ(KXNameGetCString(stack->GetCard(KXchunklast, nullptr)->GetName()), "three");
    stack->backgroundFilter = 99;
    EXPECT_EQ(stack->GetCard(KXchunklast, nullptr), nullptr);
    EXPECT_EQ(stack->GetCard(KXchunkany, nullptr), nullptr);
    stack->backgroundFilter = 0;
    delete stack;
}

TEST_F(CardFileTest, ClipsCardsInViewAndObjectsOnCards)
{
    KXStack *stack = nullptr;
    ASSERT_EQ(ReadFile(Fixture(5500), &stack), 0);
    std::vector<KXObject *> clips;
    for (const char *name : {"beep", "click", "boom"}) {
        KXObject *clip = new KXObject;
        clip->SetName(name);
        // Adding the clip also gives it its id, which the table below reads, so the clips must be
        // added before the table is built.
        stack->AddAudioClip(clip);
        clips.push_back(clip);
    }
    // Clips have no current one, so this and next find nothing. A clip kind the stack has none of
    // gives null even for a random pick, and so does a type that is no clip at all.
    struct Case {
        uint32_t type;
        uint32_t kind;
        std::string text;
        KXObject *found;
    } const cases[] = {
        {KXobjecttypeaudioclip, KXchunkfirst, "", clips[0]},
        {KXobjecttypeaudioclip, KXchunklast, "", clips[2]},
        {KXobjecttypeaudioclip, KXchunkmiddle, "", clips[1]},
        {KXobjecttypeaudioclip, KXchunkfirst + 3, "", nullptr},
        {KXobjecttypeaudioclip, KXchunknumberorname, "2", clips[1]},
        {KXobjecttypeaudioclip, KXchunknumberorname, "0", nullptr},
        {KXobjecttypeaudioclip, KXchunknumberorname, "CLICK", clips[1]},
        {KXobjecttypeaudioclip, KXchunkid, std::to_string(clips[2]->id), clips[2]},
        {KXobjecttypeaudioclip, KXchunkthis, "", nullptr},
        {KXobjecttypeaudioclip, KXchunknext, "", nullptr},
        {KXobjecttypevideoclip, KXchunkfirst, "", nullptr},
        {KXobjecttypevideoclip, KXchunkany, "", nullptr},
        {KXobjecttypecard, KXchunkfirst, "", nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(stack->GetClip(c.type, c.kind, c.text.c_str()), c.found) << c.kind << " " << c.text;

    EXPECT_STREQ(KXNameGetCString(stack->FindCardByIdInView(11)->GetName()), "two");
    // Id 2 exists in the stack but belongs to a group, so no card is found.
    EXPECT_EQ(stack->FindCardByIdInView(2), nullptr);
    // Card 1 shows the background and the card group; card 3 the card
    // group; a group nested in it counts as shown with it.
    KXObject *inner = stack->FindControlById(KXobjecttypegroup, 5, true);
    KXObject *bg = stack->FindControlById(KXobjecttypegroup, 2, false);
    ASSERT_NE(inner, nullptr);
    // The first argument is a card's id, not its number. Id 99 names no card, and the answer is
    // then false.
    EXPECT_TRUE(stack->IsObjectOnCard(10, bg));
    EXPECT_TRUE(stack->IsObjectOnCard(12, inner));
    EXPECT_FALSE(stack->IsObjectOnCard(12, bg));
    EXPECT_FALSE(stack->IsObjectOnCard(11, inner));
    EXPECT_FALSE(stack->IsObjectOnCard(99, bg));
    // The alternative id counts only when the last argument allows it. The type has to fit as
    // well: the stack's own id does not match when a card is asked for.
    stack->altId = 7;
    EXPECT_TRUE(stack->MatchesId(KXobjecttypestack, stack->id, false));
    EXPECT_FALSE(stack->MatchesId(KXobjecttypestack, 7, false));
    EXPECT_TRUE(stack->MatchesId(KXobjecttypestack, 7, true));
    EXPECT_FALSE(stack->MatchesId(KXobjecttypecard, stack->id, true));
    delete stack;
}

TEST_F(CardFileTest, ControlLookupsOnACardAgreeThroughHashAndScan)
{
    KXStack *stack = nullptr;
    ASSERT_EQ(ReadFile(Fixture(5500), &stack), 0);
    KXCard *one = static_cast<KXCard *>(stack->cards);
    // The scope follows the top-level group: group 4 sits inside holder, which belongs to the
    // card, so it is found in card scope and not in background scope. Numbers go into groups as
    // well, which makes the third group id 4 and the last one id 5.
    struct Case {
        uint32_t kind;
        const char *text;
        uint32_t type, scope;
        uint32_t id;  // 0: none
    } cases[] = {
        {KXchunkid, "5", KXobjecttypegroup, KXscopenone, 5},
        {KXchunkid, "2", KXobjecttypecontrol, KXscopebackground, 2},
        {KXchunkid, "2", KXobjecttypecontrol, KXscopecard, 0},
        {KXchunkid, "4", KXobjecttypecontrol, KXscopecard, 4},
        {KXchunkid, "4", KXobjecttypecontrol, KXscopebackground, 0},
        {KXchunknumberorname, "3", KXobjecttypegroup, KXscopenone, 4},
        {KXchunknumberorname, "group \"inner\"", KXobjecttypegroup, KXscopenone, 5},
        {KXchunklast, nullptr, KXobjecttypegroup, KXscopenone, 5},
        {KXchunklast, nullptr, KXobjecttypefield, KXscopenone, 0},
        {KXchunkfirst, nullptr, KXobjecttypecard, KXscopenone, 0},
    };
    // Both passes must give the same answers. The second would show an entry that ignores the type
    // or scope asked for, such as id 2 being returned in card scope after it was found in
    // background scope.
    for (int pass = 0; pass < 2; pass++) {
        // The first pass fills the id hash; the second answers from it.
        for (const Case &c : cases) {
            KXControl *found = one->GetChild(c.kind, c.text, c.type, c.scope);
            EXPECT_EQ(found != nullptr ? found->id : 0u, c.id) << pass << " " << c.kind << " " << (c.text ? c.text : "");
        }
    }
    delete stack;
}

TEST_F(CardFileTest, RelayeringAndInsertingReorderReferences)
{
    KXStack *stack = nullptr;
    ASSERT_EQ(ReadFile(Fixture(5500), &stack), 0);
    KXCard *one = static_cast<KXCard *>(stack->cards);
    KXObject *bg = stack->FindControlById(KXobjecttypegroup, 2, false);
    KXObject *holder = stack->FindControlById(KXobjecttypegroup, 3, false);
    // The references form a ring, so the walk ends on reaching the first one again. The card must
    // have at least one reference, since the first is used before any check.
    auto order = [&] {
        std::string ids;
        KXObjectRef *ref = one->GetRefs();
        do {
            ids += std::to_string(ref->GetId()) + ",";
            ref = static_cast<KXObjectRef *>(ref->Next());
        } while (ref != one->GetRefs());
        return ids;
    };
    EXPECT_EQ(order(), "2,3,");
    // The control is moved to just before the one given as second argument; null moves it to the
    // end.
    one->RelayerControl(holder, bg);
    EXPECT_EQ(order(), "3,2,");
    one->RelayerControl(holder, nullptr);
    EXPECT_EQ(order(), "2,3,");
    KXGroup *added = new KXGroup;
    added->id = 50;
    // Inserting does three things at once: it adds a reference before holder, makes the card the
    // owner and puts the group among the stack's controls.
    one->InsertControl(added, holder);
    EXPECT_EQ(order(), "2,50,3,");
    EXPECT_EQ(added->owner, one);
    EXPECT_EQ(stack->FindControlById(KXobjecttypegroup, 50, false), added);
    // Takes the group off the card without destroying it, so the test has to delete it itself.
    one->RemoveChild(added);
    EXPECT_EQ(order(), "2,3,");
    delete added;
    // The result tells whether a reference was there to remove, so the second call returns false.
    EXPECT_TRUE(one->RemoveControl(bg, true));
    EXPECT_FALSE(one->RemoveControl(bg, true));
    EXPECT_EQ(order(), "3,");
    delete stack;
}

TEST_F(CardFileTest, BackgroundGroupsGetWhatTheCardPasses)
{
    // Covered by the message path once scripts run on loaded stacks; here
    // only the record side: a card refers to its background by id.
    KXStack *stack = nullptr;
    ASSERT_EQ(ReadFile(Fixture(5500), &stack), 0);
    KXCard *two = static_cast<KXCard *>(stack->cards->Next());
    EXPECT_TRUE(two->HasControlId(2));
    EXPECT_TRUE(two->Matches(2, true));
    EXPECT_FALSE(two->Matches(3, false));
    // Only the id in the reference changes. No control in the fixture has id 77, so the card now
    // points at nothing that exists, and after PurgeRefs its list is empty.
    two->ReplaceId(2, 77);
    EXPECT_FALSE(two->HasControlId(2));
    two->PurgeRefs();
    EXPECT_EQ(two->GetRefs(), nullptr);
    delete stack;
}

}  // namespace

namespace {

// Runs real scripts on a stack built by hand, with one card and three groups on it. Each object's
// handler adds its own word to a global log and passes the message on, so the log shows the order
// in which objects were asked.
class CardMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        ASSERT_TRUE(KXNameCreate("ping", &ping));
        stack = new KXStack;
        stack->owner = home = new KXObject;
        Script(stack, "stack");
        card = new KXCard;
        card->id = 2;
        card->owner = stack;
        card->AppendTo(&stack->cards);
        stack->currentCard = card;
        Script(card, "card");
        for (uint32_t i = 0; i < 3; i++) {
            KXGroup *group = new KXGroup;
            group->id = 10 + i;
            group->owner = stack;
            // Groups 10 and 12 are backgrounds, group 11 belongs to the card.
            if (i != 1)
                group->flags &= ~KXgroupflagnotbackground;
            Script(group, ("g" + std::to_string(group->id)).c_str());
            // The group goes into the stack's controls first and is then referred to by the card.
            // The order of these calls also sets the layers: 10 is at the bottom and 12 on top.
            stack->AddControl(group);
            card->AddControl(group);
            groups.push_back(group);
        }
    }
    void TearDown() override
    {
        // The stack goes before the home object that owns it, and the name is released while the
        // script runtime is still running.
        delete stack;
        delete home;
        KXNameRelease(ping);
        kxtest::ScriptRuntimeStop();
    }
    static void Script(KXObject *object, const char *word)
    {
        // The "pass ping" line keeps the message moving; without it the first object with a
        // handler would end the path and the log would hold one word.
        std::string text = std::string("on ping\n  global gLog\n  put \"") + word + ",\" after gLog\n  pass ping\nend ping\n";
        ASSERT_TRUE(KXCStringClone(text.c_str(), &object->script));
        // The flag has to go with the text, as it is what marks the object as having a script.
        object->flags |= KXobjectflagscript;
    }
    KXVariable *log = nullptr;
    KXName *ping = nullptr;
    KXObject *home = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    std::vector<KXGroup *> groups;
};

TEST_F(CardMessageTest, CardPassesToBackgroundsTopFirstThenStack)
{
    // Group 11 is missing from the log because it belongs to the card; only backgrounds are asked
    // after the card, from the top layer down.
    card->SendMessage(ping, nullptr, true, false, false);
    EXPECT_EQ(kxtest::VariableText(log), "card,g12,g10,stack,");
}

TEST_F(CardMessageTest, BackgroundThatPassedItIsNotAskedAgain)
{
    // With the card as its owner, the group passes the message to the card, which then goes
    // through its backgrounds. Group 12 has already had the message and must be left out there, or
    // its word would appear twice.
    groups[2]->owner = card;
    groups[2]->SendMessage(ping, nullptr, true, false, false);
    EXPECT_EQ(kxtest::VariableText(log), "g12,card,g10,stack,");
}

}  // namespace
