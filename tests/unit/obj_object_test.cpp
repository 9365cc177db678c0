/*
 * Exercises what a KXObject does without a real stack or window behind it: defaults, copying, name
 * forms, flags, focus, visibility, geometry, change marking and the fallback answers of its
 * virtual methods. TestObject and TestStack give the base class a type, a type name and an owner,
 * so that chains of owners can be built on the local stack of a test and read through GetProp. The
 * tests share interpreter-wide globals such as KXshowinvisibles and KXobjectschanged; a test that
 * depends on one sets it first, and these two are put back to 0 afterwards.
 */
#include "objects/obj_object.h"

#include "objects/obj_deletion.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

#include "tests/support/captured_output.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Minimal objects of each kind the name forms tell apart.
class TestObject : public KXObject {
public:
    // The id and owner are members of the base class, so they are assigned in the body and not in
    // the initializer list. A null name leaves the object unnamed, which makes the name forms fall
    // back to its id.
    TestObject(uint32_t type, const char *typeName, uint32_t objectId, const char *objectName, KXObject *objectOwner)
        : type(type), typeName(typeName)
    {
        id = objectId;
        owner = objectOwner;
        if (objectName != nullptr) {
            EXPECT_TRUE(SetName(objectName));
        }
    }
    uint32_t GetType() const override { return type; }
    const char *GetTypeName() const override { return typeName; }

    uint32_t type;
    // Only the pointer is kept, so the text must outlive the object; the tests pass literals.
    const char *typeName;
};

// A stack answers its own long forms, which end every chain.
class TestStack : public TestObject {
public:
    explicit TestStack(const char *stackName) : TestObject(KXobjecttypestack, "stack", 1, stackName, nullptr) {}
    // Both long forms give the same path, so an expected string ends alike whether the chain was
    // asked for names or for ids. Other properties go to the base class, whose 1 for success and 0
    // for failure is followed here.
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override
    {
        if (property == KXpropertylongname || property == KXpropertylongid)
            return value.Format("stack \"/stacks/%s.kxs\"", KXNameGetCString(name)) ? 1 : 0;
        return KXObject::GetProp(part, property, value, effective);
    }
};

// The string is built from pointer and length, so it does not depend on a terminating zero.
std::string Text(KXWorkValue &value)
{
    KXStringRef t = value.GetText();
    return std::string(t.data, t.length);
}

class ObjectTest : public kxtest::ObjectPiecesTest {
protected:
    // A failed read is reported with the property number but does not stop the test; the text
    // comparison of the caller then runs as well.
    std::string Property(KXObject &object, uint32_t property)
    {
        KXWorkValue value;
        EXPECT_EQ(object.GetProp(0, property, value, false), 1) << property;
        return Text(value);
    }
};

TEST_F(ObjectTest, NewObjectDefaults)
{
    KXObject o;
    // 0x960 is 0x800, 0x100, 0x40 and 0x20 together. FlagSettersAnswerTheBitsSet counts on the
    // same starting value.
    EXPECT_EQ(o.flags, 0x960u);
    EXPECT_EQ(o.borderWidth, 2);
    EXPECT_EQ(o.shadowOffset, 4);
    EXPECT_EQ(o.ink, 3);
    EXPECT_EQ(o.blendLevel, 100);
    EXPECT_EQ(o.id, 0u);
    EXPECT_TRUE(KXNameIsEmpty(o.GetName()));
    EXPECT_EQ(o.owner, nullptr);
    EXPECT_EQ(o.state, 0u);
    EXPECT_EQ(o.GetType(), 0u);
    EXPECT_STREQ(o.GetTypeName(), "control");
    EXPECT_EQ(o.deletionPool, KXcurrentdeletionpool);
}

// Gives the source one of each kind of data a copy must duplicate, and state it must not take
// over, then destroys the source to show that the copy shares none of its memory.
TEST_F(ObjectTest, CopyOwnsItsDataAndIsNeverSelected)
{
    KXObject source;
    TestStack stack("Main");
    source.owner = &stack;
    source.id = 12;
    ASSERT_TRUE(source.SetName("Source"));
    source.Select();
    source.changeFlags = KXobjectchangetracked | KXobjectchangeidhashed;
    source.scriptFlags = 0x11;
    ASSERT_TRUE(KXCStringClone("on mouseUp\nend mouseUp", &source.script));
    ASSERT_TRUE(KXCStringClone("tip \xc3\xa9", &source.toolTip));
    ASSERT_TRUE(KXMemoryNewArray(2, &source.colors));
    ASSERT_TRUE(KXMemoryNewArray(2, &source.colorNames));
    source.colors[0] = KXColor{0xff0000u, 0xffff, 0, 0};
    source.colors[1] = KXColor{0x0000ffu, 0, 0, 0xffff};
    ASSERT_TRUE(KXCStringClone("red", &source.colorNames[0]));
    // A colour may have no name. The null entry has to arrive as null in the copy, next to one
    // that is cloned.
    source.colorNames[1] = nullptr;
    source.colorCount = 2;
    source.colorMask = 0x3;

    KXObject *copy = new KXObject(source);
    // The copy already exists, so this changes only the source, which then goes into its
    // destructor without the tracked and hashed marks.
    source.changeFlags = 0;
    EXPECT_EQ(copy->id, 0u);
    EXPECT_EQ(copy->owner, &stack);
    EXPECT_FALSE(copy->GetState(KXobjectstateselected));
    EXPECT_EQ(copy->handlers, nullptr);
    EXPECT_EQ(copy->scriptFlags, 0);
    EXPECT_EQ(copy->changeFlags, 0);
    EXPECT_TRUE(copy->HasName(source.GetName()));
    // Different pointers show separate buffers; that the contents are right is checked further
    // down, once the source's buffers are gone.
    EXPECT_NE(copy->script, source.script);
    EXPECT_NE(copy->toolTip, source.toolTip);
    EXPECT_NE(copy->colors, source.colors);
    ASSERT_EQ(copy->colorCount, 2);
    EXPECT_NE(copy->colorNames[0], source.colorNames[0]);
    EXPECT_EQ(copy->colorNames[1], nullptr);

    // The source's data goes away; the copy's stays.
    source.~KXObject();
    // The destructor of the local variable runs again at the end of the scope, so a live object
    // has to stand in its storage by then. The new one has no owner, which matters because the
    // stack is declared later and is destroyed first.
    new (&source) KXObject;
    EXPECT_STREQ(copy->script, "on mouseUp\nend mouseUp");
    EXPECT_STREQ(copy->toolTip, "tip \xc3\xa9");
    EXPECT_STREQ(copy->colorNames[0], "red");
    EXPECT_EQ(copy->colors[1].blue, 0xffff);
    EXPECT_EQ(copy->colors[0].pixel, 0xff0000u);
    delete copy;
}

TEST_F(ObjectTest, CopyOfAnOwnerlessObjectBelongsToTheDefaultStack)
{
    TestStack stack("Default");
    // The inner cast picks the KXObject part of the test stack; the outer one only relabels that
    // pointer, as TestStack is not derived from KXStack. The comparison below undoes it the same
    // way.
    KXdefaultstack = reinterpret_cast<KXStack *>(static_cast<KXObject *>(&stack));
    KXObject source;
    KXObject copy(source);
    EXPECT_EQ(copy.owner, &stack);
    EXPECT_EQ(reinterpret_cast<KXObject *>(source.GetStack()), &stack);
}

// Builds one small tree of owners and reads each form from it. The long forms climb from owner to
// owner: ok gives its own part, then group 6, then card 1002, then the path the stack answers.
TEST_F(ObjectTest, NameForms)
{
    TestStack stack("Main");
    TestObject card(KXobjecttypecard, "card", 1002, nullptr, &stack);
    // A group owned directly by the stack is called bkgnd when it appears as an owner in a chain,
    // but group when it is asked for its own name.
    TestObject background(KXobjecttypegroup, "group", 5, "Nav", &stack);
    TestObject group(KXobjecttypegroup, "group", 6, nullptr, &card);
    TestObject button(KXobjecttypebutton, "button", 3, nullptr, &card);
    TestObject ok(KXobjecttypebutton, "button", 4, "OK", &group);
    TestObject field(KXobjecttypefield, "field", 7, nullptr, &card);
    TestObject named(KXobjecttypefield, "field", 8, "Notes", &background);
    // Without an owner the long id is "the templateButton" whatever the id is, as the loose button
    // with id 9 shows too. The long name still uses the name, or the id where there is none.
    TestObject templateButton(KXobjecttypebutton, "button", 0, nullptr, nullptr);
    TestObject loose(KXobjecttypebutton, "button", 9, "Loose", nullptr);

    struct Case {
        KXObject *object;
        uint32_t property;
        const char *expected;
    } cases[] = {
        {&button, KXpropertylongid, "button id 3 of card id 1002 of stack \"/stacks/Main.kxs\""},
        {&ok, KXpropertylongid, "button id 4 of group id 6 of card id 1002 of stack \"/stacks/Main.kxs\""},
        {&ok, KXpropertylongname, "button \"OK\" of group id 6 of card id 1002 of stack \"/stacks/Main.kxs\""},
        {&named, KXpropertylongname, "field \"Notes\" of bkgnd \"Nav\" of stack \"/stacks/Main.kxs\""},
        {&named, KXpropertylongid, "field id 8 of bkgnd id 5 of stack \"/stacks/Main.kxs\""},
        {&background, KXpropertyname, "group \"Nav\""},
        {&background, KXpropertyabbrevid, "group id 5"},
        {&field, KXpropertyname, "field id 7"},
        {&field, KXpropertyshortname, "field id 7"},
        {&field, KXpropertyabbrevname, "field id 7"},
        {&named, KXpropertyshortname, "Notes"},
        {&named, KXpropertyabbrevname, "field \"Notes\""},
        {&named, KXpropertyid, "8"},
        {&named, KXpropertyshortid, "8"},
        {&templateButton, KXpropertylongid, "the templateButton"},
        {&loose, KXpropertylongname, "button \"Loose\""},
        {&templateButton, KXpropertylongname, "button id 0"},
        {&loose, KXpropertylongid, "the templateButton"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Property(*c.object, c.property), c.expected) << c.expected;

    KXWorkValue value;
    // A property that is not one of the name forms is turned down and not answered with some
    // default form.
    EXPECT_FALSE(button.GetNameProperty(222, value, 0));
}

TEST_F(ObjectTest, IdAboveTwoToTheThirtyOnePrintsUnsigned)
{
    // 3000000000 does not fit a signed 32-bit number; formatted as one it would come out as
    // -1294967296.
    TestObject o(KXobjecttypefield, "field", 3000000000u, nullptr, nullptr);
    EXPECT_EQ(Property(o, KXpropertyabbrevid), "field id 3000000000");
    EXPECT_EQ(Property(o, KXpropertyid), "3000000000");
}

TEST_F(ObjectTest, NamesAreInternedAndCaseless)
{
    KXObject o;
    ASSERT_TRUE(o.SetName("Alpha"));
    KXName *other;
    ASSERT_TRUE(KXNameCreate("ALPHA", &other));
    EXPECT_TRUE(o.HasName(other));
    // The object must hold a reference of its own, because the test gives up its reference before
    // the name is read again. The names match without regard to case, yet the spelling changes
    // from Alpha to ALPHA.
    o.SetNameInterned(other);
    KXNameRelease(other);
    EXPECT_STREQ(KXNameGetCString(o.GetName()), "ALPHA");
    // The length of 4 ends the name after "Beta", although the characters go on.
    ASSERT_TRUE(o.SetNameText(KXStringRef("Beta gamma", 4)));
    EXPECT_STREQ(KXNameGetCString(o.GetName()), "Beta");
}

TEST_F(ObjectTest, FlagSettersAnswerTheBitsSet)
{
    KXObject o;
    // The answer is the state of the bits named in the call and not the whole word: 0x1004 after
    // setting, 0 after clearing 0x1000. The 0x4 stays behind, so 0x960 becomes 0x964.
    EXPECT_EQ(o.SetFlag(0x1000 | 0x4, true), 0x1004u);
    EXPECT_EQ(o.SetFlag(0x1000, false), 0u);
    EXPECT_EQ(o.flags, 0x964u);
    EXPECT_EQ(o.SetExtraFlag(1, true), 1);
    // The state bit means messages are off, so enabling clears it and disabling sets it.
    o.SetMessagesEnabled(false);
    EXPECT_TRUE(o.GetState(KXobjectstatemessagesoff));
    o.SetMessagesEnabled(true);
    EXPECT_FALSE(o.GetState(KXobjectstatemessagesoff));
}

// Flag 0x2000 is required throughout. 0x800 is required as well unless KXshowinvisibles is set,
// and either flag 0x1000 or state 0x10 refuses the focus. Both directions must agree.
TEST_F(ObjectTest, FocusTest)
{
    struct Case {
        uint32_t flags;
        uint32_t state;
        uint8_t showInvisibles;
        bool takes;
    } cases[] = {
        {0x2800, 0, 0, true},   {0x0800, 0, 0, false},  {0x2800, 0x10, 0, false},
        {0x2000, 0, 0, false},  {0x2000, 0, 1, true},   {0x3800, 0, 0, false},
    };
    for (const Case &c : cases) {
        KXObject o;
        o.flags = c.flags;
        o.state = c.state;
        KXshowinvisibles = c.showInvisibles;
        EXPECT_EQ(o.FocusNext(), c.takes) << std::hex << c.flags;
        EXPECT_EQ(o.FocusPrevious(), c.takes) << std::hex << c.flags;
    }
    KXshowinvisibles = 0;
}

// The inner group stays visible throughout, so the false answer after hiding the outer one shows
// that the walk goes past the direct owner.
TEST_F(ObjectTest, VisibilityWalksUpThroughGroups)
{
    TestObject card(KXobjecttypecard, "card", 1002, nullptr, nullptr);
    TestObject outer(KXobjecttypegroup, "group", 2, nullptr, &card);
    TestObject inner(KXobjecttypegroup, "group", 3, nullptr, &outer);
    TestObject button(KXobjecttypebutton, "button", 4, nullptr, &inner);
    EXPECT_TRUE(button.IsVisible());
    outer.SetFlag(KXobjectflagvisible, false);
    EXPECT_FALSE(button.IsVisible());
    outer.SetFlag(KXobjectflagvisible, true);
    card.SetFlag(KXobjectflagvisible, false);  // only groups are walked
    EXPECT_TRUE(button.IsVisible());
    button.SetFlag(KXobjectflagvisible, false);
    EXPECT_FALSE(button.IsVisible());
}

// The target spans x 100 to 150 and y 200 to 240, the object is 10 by 20. Horizontally, 1 puts it
// outside the left edge (100 - 10 = 90), 3 centres it (100 + (50 - 10) / 2 = 120) and 4 aligns the
// right edges (150 - 10 = 140). 6 to 10 do the same downwards. A value of 0 or 11 leaves that axis
// alone, and the size never changes.
TEST_F(ObjectTest, AlignRect)
{
    const KXRectangle r = KXRectangleMake(100, 200, 50, 40);
    struct Case {
        uint32_t horizontal, vertical;
        int16_t x, y;
    } cases[] = {
        {1, 0, 90, 5},   {2, 0, 100, 5},  {3, 0, 120, 5}, {4, 0, 140, 5}, {5, 0, 150, 5},
        {0, 6, 10, 180}, {0, 7, 10, 200}, {0, 8, 10, 210}, {0, 9, 10, 220}, {0, 10, 10, 240},
        {11, 11, 10, 5},
    };
    for (const Case &c : cases) {
        KXObject o;
        o.rect = KXRectangleMake(10, 5, 10, 20);
        o.AlignRect(r, c.horizontal, c.vertical);
        EXPECT_EQ(o.rect.x, c.x) << c.horizontal << "," << c.vertical;
        EXPECT_EQ(o.rect.y, c.y) << c.horizontal << "," << c.vertical;
        EXPECT_EQ(o.rect.width, 10);
        EXPECT_EQ(o.rect.height, 20);
    }
}

TEST_F(ObjectTest, OuterRectGrowsByTheOutset)
{
    class Outset : public KXObject {
    public:
        uint16_t GetOutset() override { return 3; }
    } o;
    o.SetRect(KXRectangleMake(10, 20, 30, 40));
    KXRectangle out;
    // The outset of 3 moves the origin out by 3 and adds 6 to each dimension: 10 becomes 7 and 30
    // becomes 36. With false the rectangle comes back as it was set.
    o.GetOuterRect(out, true);
    EXPECT_EQ(out.x, 7);
    EXPECT_EQ(out.y, 17);
    EXPECT_EQ(out.width, 36);
    EXPECT_EQ(out.height, 46);
    o.GetOuterRect(out, false);
    EXPECT_EQ(out.x, 10);
    EXPECT_EQ(out.width, 30);
}

// A change counts only if the object is tracked and the property is not the custom property set.
// The two refused calls come first, as the mark and the global counter would hide them after an
// accepted one.
TEST_F(ObjectTest, MarkChangedOnlyWhenTracked)
{
    KXObject o;
    KXobjectschanged = 0;
    o.MarkChanged(1);
    EXPECT_EQ(o.changeFlags & KXobjectchanged, 0);
    o.changeFlags = KXobjectchangetracked;
    o.MarkChanged(KXpropertycustompropertyset);
    EXPECT_EQ(o.changeFlags & KXobjectchanged, 0);
    EXPECT_EQ(KXobjectschanged, 0);
    o.MarkChanged(1);
    EXPECT_NE(o.changeFlags & KXobjectchanged, 0);
    EXPECT_EQ(KXobjectschanged, 1);
    KXobjectschanged = 0;
}

TEST_F(ObjectTest, OpenAndCloseAreCounted)
{
    KXObject o;
    o.Open();
    o.Open();
    o.Close();
    EXPECT_EQ(o.openCount, 1u);
    o.Close();
    // This close has no open to match; the count has to stay at 0 and not go below it.
    o.Close();
    EXPECT_EQ(o.openCount, 0u);
}

// The base class declines the events, so a subclass that does not override a handler lets them
// pass. Having no parent script to resolve counts as success.
TEST_F(ObjectTest, SelectAndEventDefaults)
{
    KXObject o;
    o.Select();
    EXPECT_TRUE(o.GetState(KXobjectstateselected));
    o.Deselect();
    EXPECT_FALSE(o.GetState(KXobjectstateselected));
    EXPECT_FALSE(o.DoubleDown(1));
    EXPECT_FALSE(o.DoubleUp(1));
    EXPECT_FALSE(o.MouseDown(1));
    EXPECT_FALSE(o.MouseUp(1));
    EXPECT_FALSE(o.MouseMove(1, 1));
    EXPECT_EQ(o.GetOutset(), 0);
    EXPECT_FALSE(o.ImageChanged(nullptr, false));
    EXPECT_TRUE(o.ResolveParentScript());
}

TEST_F(ObjectTest, PasteAndUndoReportTheObject)
{
    KXObject o;
    ASSERT_TRUE(o.SetName("Box"));
    // Descriptor 2 is standard error. The capture has to exist before the calls, since they report
    // at once.
    kxtest::CapturedOutput stderrTaken(2);
    o.Paste();
    o.Undo(nullptr);
    EXPECT_EQ(stderrTaken.Take(),
              "Object: ERROR tried to paste Box\nObject: ERROR tried to undo Box\n");
}

// What other components complete fails visibly instead of answering success.
TEST_F(ObjectTest, MissingServicesFailHonestly)
{
    TestStack stack("Main");
    TestObject o(KXobjecttypebutton, "button", 3, "B", &stack);
    KXWorkValue value;
    kxtest::CapturedOutput stderrTaken(2);
    EXPECT_EQ(o.GetProp(0, 300, value, false), 0);
    // Names are set through the generic properties.
    EXPECT_EQ(o.SetProp(0, KXpropertyname, value), 1);
    EXPECT_EQ(o.SetPropText(KXpropertyname, "C"), 1);
    // Save and Load answer with a status, where 2 stands for failure, unlike the property calls,
    // where 0 does.
    EXPECT_EQ(o.Save(nullptr, 0, false), 2);
    EXPECT_EQ(o.Load(nullptr, 0), 2);
    EXPECT_FALSE(o.KeyDown("a", 'a'));
    // Taking a new id fails here and must leave the old one in place, which is checked below.
    EXPECT_FALSE(o.SetId(30));
    std::string report = stderrTaken.Take();
    EXPECT_NE(report.find("Object: ERROR"), std::string::npos);
    EXPECT_EQ(o.id, 3u);
    EXPECT_TRUE(KXNameIsEqualToCString(o.GetName(), "C"));
    // The id changes that need nothing of the stack succeed.
    EXPECT_TRUE(o.SetId(3));
    EXPECT_TRUE(o.SetId(0));
    TestObject loose(KXobjecttypebutton, "button", 3, nullptr, nullptr);
    // With no owner the call succeeds but the id remains 3.
    EXPECT_TRUE(loose.SetId(44));
    EXPECT_EQ(loose.id, 3u);
}

// The base class hands the control up to its owner unchanged; the recorder stands in for the owner
// that finally takes it.
TEST_F(ObjectTest, MouseFocusGoesToTheOwner)
{
    class Recorder : public KXObject {
    public:
        void SetMouseFocus(KXObject *control) override { seen = control; }
        KXObject *seen = nullptr;
    } card;
    KXObject button;
    button.owner = &card;
    button.SetMouseFocus(&button);
    EXPECT_EQ(card.seen, &button);
}

}  // namespace
