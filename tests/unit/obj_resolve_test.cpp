// Object references in every form over a stack file from the test-side
// builder: stacks, substacks, backgrounds, cards, groups, controls and
// clips by name, number, id and ordinal, the special objects and the
// errors of lookups that fail.
#include "objects/obj_resolve.h"

#include "controls/ctl_button.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_group.h"
#include "objects/obj_message.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "tests/support/memory_stream.h"
#include "tests/support/object_stack.h"
#include "tests/support/script_runtime.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Level = KXObjectLevel;

// Text that reads as a number can select by position: with kCard, "2" finds card 11, while "THREE"
// finds card 12 by name, whatever its case. A qualifier narrows a control to one part of the card.
// Plain button "2" and kCard button "1" are both button 30, because unqualified counting takes in
// the background's button 20 first.
Level Named(uint32_t type, const char *text, uint32_t qualifier = 0)
{
    return Level{type, KXchunknumberorname, text, qualifier};
}
// The id travels as text, so the resolver has to convert it. For a stack the text may also be its
// alternate id: "7" finds the substack whose own id is 1002.
Level ById(uint32_t type, const char *text)
{
    return Level{type, KXchunkid, text, 0};
}
// The kind alone selects here, so the text stays null and nothing is left to match by name or
// number.
Level Ordinal(uint32_t type, uint32_t kind)
{
    return Level{type, kind, nullptr, 0};
}

const uint32_t kStack = KXobjecttypestack;
const uint32_t kBackground = KXobjecttypebackground;
const uint32_t kCard = KXobjecttypecard;
const uint32_t kGroup = KXobjecttypegroup;
const uint32_t kButton = KXobjecttypebutton;
// As a level this type matches across control types. Control 3 on the current card is button 30,
// which is button 2 when only buttons are counted, so one control ahead of it is not a button.
const uint32_t kControl = KXobjecttypecontrol;

// A reference written as lists of levels.
struct Spec {
    // Outermost stack first: {Main, Sub} finds Main and then looks for Sub inside it. Each member
    // has a default, so a table row may stop after the last level it needs.
    std::vector<Level> stacks = {};
    // A vector stands in for an optional value. Resolve passes on element 0 alone, so a second
    // entry here or in card would be ignored without notice.
    std::vector<Level> background = {};  // none or one
    std::vector<Level> card = {};        // none or one
    // Restricts the card level to marked cards. The first marked card is 11, although the stack's
    // cards start with 10.
    bool marked = false;
    // Groups are walked before controls, and each further level is looked up inside the one
    // before. A group may also stand among the controls: {holder, inner} there finds button 21
    // just as holder in groups with inner in controls does.
    std::vector<Level> groups = {};
    std::vector<Level> controls = {};
};

// The expected numbers in the tests come from this file. The main stack is 1001 with cards 10
// (current), 11 and 12, and its substack 1002 has card 50. Group 2 "bg" holds button 20, and group
// 3 "holder", shown on card 12, holds button 21. Buttons 30 "alpha" and 31 are on card 10, and
// button 32 "gamma" is on card 12.
class ResolveTest : public kxtest::ObjectPiecesTest {
protected:
    void SetUp() override
    {
        // A fatal assertion leaves just the function it stands in, so without this wrapper a
        // failed base SetUp would go on to read the file.
        ASSERT_NO_FATAL_FAILURE(ObjectPiecesTest::SetUp());
        KXFontTableInitialize();
        std::vector<uint8_t> file = kxtest::ObjectStackFile();
        // The lambda stores the new stack in the member while its status comes back through
        // MemoryRead, where 0 means success. The pointer is checked separately on the next line.
        ASSERT_EQ(kxtest::MemoryRead(file, [&](KXStream *s) { return KXStackFileRead(s, &stack); }), 0);
        ASSERT_NE(stack, nullptr);
        // References that name no stack start from this global, which is why "this stack" answers
        // 1001 and a bare button is looked up on card 10.
        KXdefaultstack = stack;
        ASSERT_NE(stack->substacks, nullptr);
        // A borrowed pointer to the head of the substack list. TearDown deletes the main stack
        // alone.
        sub = stack->substacks;
    }
    void TearDown() override
    {
        // SpecialWordsFindTheirObjects leaves this global on a button of the stack, so it is
        // cleared before the stack goes and cannot dangle into the next test. The rest is undone
        // in the reverse order of SetUp, and deleting a stack that was never read is harmless
        // because the member starts null.
        KXtarget = nullptr;
        delete stack;
        KXFontTableClear();
        ObjectPiecesTest::TearDown();
    }

    // Resolves; answers the status and leaves the object and part id.
    int Resolve(const Spec &spec, KXObject *special = nullptr, uint32_t specialKind = KXspecialnone)
    {
        // Tests compare the whole error text, so records of an earlier lookup must not remain.
        KXexecutionerrors->Clear();
        KXObjectReference r;
        r.special = specialKind;
        r.specialObject = special;
        // The reference borrows the vectors' storage, so the spec has to stay alive and unchanged
        // until the resolve call returns.
        r.stacks = spec.stacks.data();
        r.stackCount = uint32_t(spec.stacks.size());
        // Null says that the level was not given. The test for empty also keeps the code from
        // indexing an empty vector, which is undefined.
        r.background = spec.background.empty() ? nullptr : &spec.background[0];
        r.card = spec.card.empty() ? nullptr : &spec.card[0];
        r.marked = spec.marked;
        r.groups = spec.groups.data();
        r.groupCount = uint32_t(spec.groups.size());
        r.controls = spec.controls.data();
        r.controlCount = uint32_t(spec.controls.size());
        // The 3 and 7 are a position that comes back in the error record, as in "91,3,7". found
        // and part are not reset here, so the rows that expect a null object also check that a
        // failed lookup clears it.
        return KXObjectReferenceResolve(r, &found, &part, 3, 7);
    }
    std::string Errors()
    {
        // The text is copied by its length, so nothing depends on a terminator.
        KXStringRef t = KXexecutionerrors->GetText();
        return std::string(t.data, t.length);
    }
    // The lookup covers the whole main stack and any control type, so Control(3) gives a group and
    // Control(30) a button, whichever card shows them.
    KXObject *Control(uint32_t id) { return stack->FindControlById(kControl, id, true); }

    KXStack *stack = nullptr;
    KXStack *sub = nullptr;
    KXObject *found = nullptr;
    // The id of the card through which a control is seen, or of the found card itself. It is 0 for
    // a stack or a background, and for a button reached through a background with no card.
    uint32_t part = 0;
};

// Status 0 has two meanings, told apart by the error list: nothing was named, as here, or a lookup
// failed and left a record.
TEST_F(ResolveTest, NothingNamedAnswersNothingAndAddsNoError)
{
    EXPECT_EQ(Resolve(Spec{}), 0);
    EXPECT_EQ(Errors(), "");
}

// A case: the reference, then the id and type of the object found with the
// card it was reached through, or the error record.
struct Case {
    const char *title;
    Spec spec;
    // The id, type and part are not looked at in rows that expect an error, so those rows carry
    // zeros.
    uint32_t id;
    uint32_t type;
    uint32_t part;
    // Compared with the complete error text: code, the two position numbers passed by Resolve and,
    // for a control that was not found, the name sought, as in "89,3,7,gamma".
    const char *error;  // null when found
};

// Each row runs the same resolver from the same default stack and current card, so rows do not
// depend on each other as long as a lookup leaves no state behind. The checks after the loop look
// for such leftovers.
TEST_F(ResolveTest, EveryFormOfLevel)
{
    // The braces fill Spec in order: stacks, background, card, marked, groups, controls. Names and
    // ids reach differently far: "gamma" on card 12 is not found by name from card 10, yet id 32
    // finds it, with part still 10. Bad forms have codes of their own, such as 63 for a card,
    // where a card that is merely missing gives 88.
    const Case cases[] = {
        {"this stack", {{Ordinal(kStack, KXchunkthis)}}, 1001, kStack, 0, nullptr},
        {"stack by name", {{Named(kStack, "sub")}}, 1002, kStack, 0, nullptr},
        {"stack by alternate id", {{ById(kStack, "7")}}, 1002, kStack, 0, nullptr},
        {"stack not found", {{Named(kStack, "nope")}}, 0, 0, 0, "91,3,7"},
        {"stack by ordinal", {{Ordinal(kStack, KXchunkfirst)}}, 0, 0, 0, "72,3,7"},
        {"substack of a stack", {{Named(kStack, "Main"), Named(kStack, "Sub")}}, 1002, kStack, 0, nullptr},
        {"substack by id", {{Named(kStack, "Main"), ById(kStack, "7")}}, 1002, kStack, 0, nullptr},
        {"substack not found", {{Named(kStack, "Main"), Named(kStack, "zed")}}, 0, 0, 0, "91,3,7"},
        {"background by name", {{}, {Named(kBackground, "bg")}}, 2, kGroup, 0, nullptr},
        {"background by number", {{}, {Named(kBackground, "1")}}, 2, kGroup, 0, nullptr},
        {"background by id", {{}, {ById(kBackground, "2")}}, 2, kGroup, 0, nullptr},
        {"background by ordinal", {{}, {Ordinal(kBackground, KXchunklast)}}, 3, kGroup, 0, nullptr},
        {"background not found", {{}, {Named(kBackground, "none")}}, 0, 0, 0, "87,3,7"},
        {"card by number", {{}, {}, {Named(kCard, "2")}}, 11, kCard, 11, nullptr},
        {"card by name", {{}, {}, {Named(kCard, "THREE")}}, 12, kCard, 12, nullptr},
        {"card by id", {{}, {}, {ById(kCard, "12")}}, 12, kCard, 12, nullptr},
        {"last card", {{}, {}, {Ordinal(kCard, KXchunklast)}}, 12, kCard, 12, nullptr},
        {"next card", {{}, {}, {Ordinal(kCard, KXchunknext)}}, 11, kCard, 11, nullptr},
        {"this card", {{}, {}, {Ordinal(kCard, KXchunkthis)}}, 10, kCard, 10, nullptr},
        {"card not found", {{}, {}, {Named(kCard, "9")}}, 0, 0, 0, "88,3,7"},
        {"card of a bad form", {{}, {}, {Level{kCard, 0, nullptr, 0}}}, 0, 0, 0, "63,3,7"},
        {"first marked card", {{}, {}, {Ordinal(kCard, KXchunkfirst)}, true}, 11, kCard, 11, nullptr},
        {"card of a background", {{}, {Named(kBackground, "bg")}, {Ordinal(kCard, KXchunklast)}}, 11, kCard, 11,
         nullptr},
        {"card of a substack", {{Named(kStack, "Sub")}, {}, {Ordinal(kCard, KXchunkfirst)}}, 50, kCard, 50,
         nullptr},
        {"button by name on the current card", {{}, {}, {}, false, {}, {Named(kButton, "alpha")}}, 30, kButton,
         10, nullptr},
        {"button by number", {{}, {}, {}, false, {}, {Named(kButton, "2")}}, 30, kButton, 10, nullptr},
        {"control by number", {{}, {}, {}, false, {}, {Named(kControl, "3")}}, 30, kButton, 10, nullptr},
        {"last button", {{}, {}, {}, false, {}, {Ordinal(kButton, KXchunklast)}}, 31, kButton, 10, nullptr},
        {"background button", {{}, {}, {}, false, {}, {Named(kButton, "bgbtn", kBackground)}}, 20, kButton, 10,
         nullptr},
        {"card button 1", {{}, {}, {}, false, {}, {Named(kButton, "1", kCard)}}, 30, kButton, 10, nullptr},
        {"button by id elsewhere in the stack", {{}, {}, {}, false, {}, {ById(kButton, "32")}}, 32, kButton, 10,
         nullptr},
        {"button by name elsewhere", {{}, {}, {}, false, {}, {Named(kButton, "gamma")}}, 0, 0, 0,
         "89,3,7,gamma"},
        {"stack given, button by name elsewhere", {{Named(kStack, "Main")}, {}, {}, false, {}, {Named(kButton, "gamma")}},
         0, 0, 0, "89,3,7,gamma"},
        {"stack given, button by id inside a group elsewhere",
         {{Named(kStack, "Main")}, {}, {}, false, {}, {ById(kButton, "21")}}, 21, kButton, 10, nullptr},
        {"stack given, group by a number text elsewhere",
         {{Named(kStack, "Main")}, {}, {}, false, {Named(kGroup, "3")}}, 3, kGroup, 10, nullptr},
        {"group not on the card", {{}, {}, {}, false, {Named(kGroup, "holder")}}, 0, 0, 0, "87,3,7"},
        {"button of a group of a card",
         {{}, {}, {Named(kCard, "three")}, false, {Named(kGroup, "holder")}, {Named(kButton, "inner")}}, 21,
         kButton, 12, nullptr},
        {"button of a group by ordinal",
         {{}, {}, {Named(kCard, "three")}, false, {Ordinal(kGroup, KXchunkfirst)}, {Ordinal(kButton, KXchunkfirst)}},
         21, kButton, 12, nullptr},
        {"button inside a group named from the card", {{}, {}, {Named(kCard, "three")}, false, {}, {Named(kButton, "inner")}},
         21, kButton, 12, nullptr},
        {"button of a background without a card", {{}, {Named(kBackground, "bg")}, {}, false, {}, {Named(kButton, "1")}},
         20, kButton, 0, nullptr},
        {"button of a button", {{}, {}, {}, false, {}, {Named(kButton, "alpha"), Named(kButton, "x")}}, 0, 0, 0,
         "87,3,7"},
        {"button of a group control level",
         {{}, {}, {Named(kCard, "three")}, false, {}, {Named(kGroup, "holder"), Named(kButton, "inner")}}, 21, kButton,
         12, nullptr},
        {"control of a bad form", {{}, {}, {}, false, {}, {Level{kButton, 0, nullptr, 0}}}, 0, 0, 0, "69,3,7"},
        {"group of a bad form", {{}, {}, {}, false, {Level{kGroup, 0, nullptr, 0}}}, 0, 0, 0, "62,3,7"},
        {"background of a bad form", {{}, {Level{kBackground, 0, nullptr, 0}}}, 0, 0, 0, "62,3,7"},
        {"menu without a menu bar", {{}, {}, {}, false, {}, {Named(KXobjecttypemenubutton, "File")}}, 0, 0, 0,
         "89,3,7,File"},
        {"audio clip not found", {{}, {}, {}, false, {}, {Named(KXobjecttypeaudioclip, "beep")}}, 0, 0, 0,
         "89,3,7,beep"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        int status = Resolve(c.spec);
        // An expected error needs all three signs: status 0, no object and exactly one matching
        // text. The continue skips the checks below, which would dereference a null object.
        if (c.error != nullptr) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(Errors(), c.error);
            continue;
        }
        // Fatal, because the next lines read through found. It ends the whole test, so the rows
        // after a failing one do not run.
        ASSERT_EQ(status, 1) << Errors();
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->id, c.id);
        EXPECT_EQ(found->GetType(), c.type);
        EXPECT_EQ(part, c.part);
        EXPECT_EQ(Errors(), "");
    }
    // The filters of a lookup do not outlive it.
    EXPECT_EQ(stack->backgroundFilter, 0u);
    // The "first marked card" row asked for marked cards, and the "card of a background" row for
    // one background. A filter still set would narrow later card lookups.
    EXPECT_EQ(stack->state & KXstackstatemarkedonly, 0u);
}

// Each part picks a target that the walk from the default stack would miss or answer differently,
// so a right answer shows that the special object really was the starting point.
TEST_F(ResolveTest, SpecialObjectsStartTheWalk)
{
    KXObject *alpha = Control(30);
    ASSERT_NE(alpha, nullptr);
    // A control is the answer at once, seen through the current card.
    ASSERT_EQ(Resolve(Spec{}, alpha, KXspecialme), 1);
    EXPECT_EQ(found, alpha);
    EXPECT_EQ(part, 10u);
    // A card given goes on with the levels inside it.
    KXCard *three = stack->GetCard(KXchunklast, nullptr);
    // The table above shows that "gamma" fails by name from the current card, so finding it proves
    // that the search moved to card 12.
    Spec inner;
    inner.controls = {Named(kButton, "gamma")};
    ASSERT_EQ(Resolve(inner, three, KXspecialme), 1);
    EXPECT_EQ(found->id, 32u);
    EXPECT_EQ(part, 12u);
    // A stack becomes the starting stack.
    Spec firstCard;
    // The same level in the default stack would give card 10, so 50 shows that the substack was
    // used.
    firstCard.card = {Ordinal(kCard, KXchunkfirst)};
    ASSERT_EQ(Resolve(firstCard, sub, KXspecialme), 1);
    EXPECT_EQ(found->id, 50u);
    // A group contains the control levels.
    KXObject *holder = Control(3);
    // Counted from the current card, the first button would be 20, so 21 shows that the search
    // stayed inside the group.
    Spec innerButton;
    innerButton.controls = {Ordinal(kButton, KXchunkfirst)};
    ASSERT_EQ(Resolve(innerButton, holder, KXspecialme), 1);
    EXPECT_EQ(found->id, 21u);
    // A special object that does not exist is error 92.
    EXPECT_EQ(Resolve(Spec{}, nullptr, KXspecialtarget), 0);
    EXPECT_EQ(Errors(), "92,3,7");
}

TEST_F(ResolveTest, SpecialWordsFindTheirObjects)
{
    KXObject *object = nullptr;
    KXObject *alpha = Control(30);
    KXObject *beta = Control(31);
    KXexecutionerrors->Clear();
    // "me" is the running object, else the one the reference was read in.
    ASSERT_TRUE(KXObjectSpecialFind(KXspecialme, 0, alpha, beta, &object, 1, 1));
    EXPECT_EQ(object, alpha);
    ASSERT_TRUE(KXObjectSpecialFind(KXspecialme, 0, nullptr, beta, &object, 1, 1));
    EXPECT_EQ(object, beta);
    // With both objects given, this word takes the second one, where plain "me" takes the first.
    ASSERT_TRUE(KXObjectSpecialFind(KXspecialthisme, 0, alpha, beta, &object, 1, 1));
    EXPECT_EQ(object, beta);
    KXtarget = beta;
    ASSERT_TRUE(KXObjectSpecialFind(KXspecialtarget, 0, alpha, nullptr, &object, 1, 1));
    EXPECT_EQ(object, beta);
    // Templates exist only once made.
    EXPECT_FALSE(KXObjectSpecialFind(KXspecialtemplatefirst, 0, alpha, nullptr, &object, 2, 5));
    // The pointer still held beta from the call before, so this also checks that a failed find
    // resets it.
    EXPECT_EQ(object, nullptr);
    ASSERT_TRUE(KXTemplatesCreate());
    // Indexed by kind minus the first template kind, so the entries must keep the order of the
    // KXspecialtemplate constants. A kind added to that range without an entry here would read
    // past the array.
    const uint32_t types[] = {kButton, kCard, KXobjecttypefield, kGroup, KXobjecttypeimage,
                              KXobjecttypegraphic, KXobjecttypeeps, KXobjecttypescrollbar,
                              KXobjecttypeaudioclip, KXobjecttypevideoclip, KXobjecttypeplayer, kStack};
    for (uint32_t kind = KXspecialtemplatefirst; kind <= KXspecialtemplatelast; kind++) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(KXObjectSpecialFind(kind, 0, nullptr, nullptr, &object, 1, 1));
        EXPECT_EQ(object->GetType(), types[kind - KXspecialtemplatefirst]);
        // A template belongs to no stack: a control or clip is seen
        // through the default stack's current card.
        ASSERT_EQ(Resolve(Spec{}, object, kind), 1);
        EXPECT_EQ(found, object);
        bool cardOrStack = object->GetType() == kCard || object->GetType() == kStack;
        // A card or stack template is not seen through any card and reports 0. The other ten kinds
        // report the default stack's current card, 10.
        EXPECT_EQ(part, cardOrStack ? 0u : 10u);
    }
    // After this the object pointer refers to a destroyed template. The next call must fail as it
    // did before the templates were made, and the pointer is not read until a later find has set
    // it.
    KXTemplatesDestroy();
    EXPECT_EQ(KXObjectSpecialFind(KXspecialtemplatefirst, 0, nullptr, nullptr, &object, 1, 1), false);
    // Words whose state is not kept: error 92.
    KXexecutionerrors->Clear();
    EXPECT_FALSE(KXObjectSpecialFind(KXspecialselectedobject, 0, alpha, nullptr, &object, 4, 2));
    EXPECT_FALSE(KXObjectSpecialFind(KXspecialfunction, 130, alpha, nullptr, &object, 4, 3));
    // Failures add up, one record per line in the order of the calls, which is why the list was
    // cleared first and each call has its own position.
    EXPECT_EQ(Errors(), "92,4,2\n92,4,3");
    // The focused object is the current card when no control has the focus.
    ASSERT_TRUE(KXObjectSpecialFind(KXspecialfunction, 65, alpha, nullptr, &object, 1, 1));
    EXPECT_EQ(object, stack->currentCard);
}

TEST_F(ResolveTest, OwnersOfObjects)
{
    KXObject *owner = nullptr;
    // A control named through its card is owned by that card.
    Spec alpha;
    alpha.controls = {Named(kButton, "alpha")};
    ASSERT_EQ(Resolve(alpha), 1);
    KXexecutionerrors->Clear();
    ASSERT_TRUE(KXObjectOwnerFind(found, &owner, 1, 1));
    EXPECT_EQ(owner, stack->currentCard);
    // Button 20 lies inside group 2, so the group is its owner and not the card that shows both.
    ASSERT_TRUE(KXObjectOwnerFind(Control(20), &owner, 1, 1));
    EXPECT_EQ(owner->id, 2u);
    ASSERT_TRUE(KXObjectOwnerFind(sub, &owner, 1, 1));
    EXPECT_EQ(owner, stack);
    // The main stack is the top of the chain. The pointer still holds that stack from the call
    // before, so the null check shows that it was reset, and the position 6,1 ties the single
    // error record to this call.
    EXPECT_FALSE(KXObjectOwnerFind(stack, &owner, 6, 1));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(Errors(), "92,6,1");
}

}  // namespace
