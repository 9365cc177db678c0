// Scrolling a group's children: the clamped offsets, the children moving
// (nested groups with them), the "scrollbarDrag" message, the places and
// values of the attached scrollbars, and the scroll properties. No window
// is needed: everything happens in card coordinates.
#include "controls/ctl_button.h"
#include "controls/ctl_scrollbar.h"
#include "foundation/fnd_memory.h"
#include "objects/obj_card.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_deletion.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_parentscript.h"
#include "script/scr_workvalue.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kxtest::GiveScript;

// A locked 100 by 100 group at the card's corner without border or
// margins, holding a 150 by 40 button and a nested group whose button
// reaches down to 260: the children's bounds are 150 by 260.
class GroupScroll : public ::testing::Test {
protected:
    // Builds the tree the tests measure against. The content is 150 wide, from the wide button,
    // and 260 high, from the nested group's bottom edge at 60 + 200. The group shows 100 by 100 of
    // it, so the offsets can run from 0 to 50 across and from 0 to 160 down.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        display = new KXDisplay;
        KXdisplay = display;
        stack = new KXStack;
        stack->SetName("main");
        stack->id = 100;
        card = kxtest::MakeCard(stack, 1);
        group = kxtest::MakeGroup(10, "g", stack, KXRectangle{0, 0, 100, 100});
        group->flags |= KXcontrolflaglockloc;
        // Without margins the area shown is the group's whole rectangle, which keeps the scroll
        // limits at plain content size less 100.
        group->leftMargin = group->rightMargin = group->topMargin = group->bottomMargin = 0;
        wide = kxtest::MakeButton(11, "wide", group, KXRectangle{0, 0, 150, 40});
        nested = kxtest::MakeGroup(12, "nested", group, KXRectangle{0, 60, 60, 200});
        tall = kxtest::MakeButton(13, "tall", nested, KXRectangle{4, 64, 52, 192});
        stack->AddControl(group);
        kxtest::ShowOnCard(card, group);
        stack->currentCard = card;
        KXdefaultstack = stack;
        group->owner = card;
        // The bounds are taken from the children, so this comes after both buttons and the nested
        // group are in place.
        group->ComputeBounds();
    }
    // The card is closed and the deletion pool drained while the stack, display and script runtime
    // still exist. The two globals are then cleared so that they don't keep pointing at deleted
    // objects when the next test starts.
    void TearDown() override
    {
        card->Close();
        KXDeletionPoolDrain();
        delete stack;
        delete display;
        KXdisplay = nullptr;
        KXdefaultstack = nullptr;
        kxtest::ScriptRuntimeStop();
        KXParentScriptTableFree();
    }
    // What the handlers under test have appended to gLog so far.
    std::string Log() { return kxtest::VariableText(log); }
    // Hands back SetProp's own result, so a test can tell an accepted value (1) from a refused one
    // (0).
    int Set(uint32_t property, const char *text)
    {
        KXWorkValue value;
        EXPECT_TRUE(value.CopyCString(text));
        return group->SetProp(0, property, value);
    }
    // Copies the text into a string before returning, because the reference points into a work
    // value that ends with this call.
    std::string Get(uint32_t property)
    {
        KXWorkValue value;
        EXPECT_EQ(group->GetProp(0, property, value, false), 1);
        KXStringRef text = value.GetText();
        return std::string(text.data, text.length);
    }

    KXVariable *log = nullptr;
    KXDisplay *display = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    KXGroup *group = nullptr;
    KXButton *wide = nullptr;
    KXGroup *nested = nullptr;
    // Sits two levels down, so its rectangle shows whether a scroll of the outer group reaches
    // nested children.
    KXButton *tall = nullptr;
};

TEST_F(GroupScroll, OffsetsStayWithinTheChildrensBounds)
{
    struct Case {
        bool horizontal;
        int32_t delta;
        // The offset expected after the step, already clamped. For example, 30 + 100 stops at 50,
        // which is 150 - 100; 500 down stops at 260 - 100 = 160; and 100 - 101 comes back to 0
        // instead of -1.
        int32_t offset;
    };
    // Each step starts where the one before ended.
    const Case steps[] = {
        {true, 30, 30},    {true, 100, 50},   {true, -1000, 0}, {false, 500, 160},
        {false, -60, 100}, {false, -101, 0},  {true, 0, 0},
    };
    for (const Case &c : steps) {
        // The result is 1 even when the clamp cuts the step short or the delta is 0.
        EXPECT_EQ(c.horizontal ? group->HScroll(c.delta, false) : group->VScroll(c.delta, false), 1);
        EXPECT_EQ(c.horizontal ? group->horizontalOffset : group->verticalOffset, c.offset)
            << (c.horizontal ? "h " : "v ") << c.delta;
        // The children show their content moved by the offsets, nested
        // groups' children too.
        EXPECT_EQ(wide->rect.x, -group->horizontalOffset);
        EXPECT_EQ(wide->rect.y, -group->verticalOffset);
        EXPECT_EQ(tall->rect.x, 4 - group->horizontalOffset);
        EXPECT_EQ(tall->rect.y, 64 - group->verticalOffset);
        // The bounds travel with the children. Code that works out a limit from them can rely on
        // their size, but their origin includes the current offset.
        EXPECT_EQ(group->bounds.x, -group->horizontalOffset);
    }
}

TEST_F(GroupScroll, UnboundedDirectionsWithoutAScrollbarAreNotClamped)
{
    // Both offsets below lie outside the normal ranges: 500 is past 50, and -70 is below 0.
    group->flags |= KXgroupflagunboundedh | KXgroupflagunboundedv;
    group->HScroll(500, false);
    group->VScroll(-70, false);
    EXPECT_EQ(group->horizontalOffset, 500);
    EXPECT_EQ(group->verticalOffset, -70);
    EXPECT_EQ(wide->rect.x, -500);
    // With a scrollbar the direction is clamped again.
    group->flags |= KXcontrolflaghscrollbar;
    // A delta of 0 still runs the clamp, which pulls the existing 500 back to 50. The flag alone
    // is enough for this, since the test creates no scrollbar object.
    group->HScroll(0, false);
    EXPECT_EQ(group->horizontalOffset, 50);
}

TEST_F(GroupScroll, ContentThatFitsDoesNotScroll)
{
    // The group is now larger than its 150 by 260 content. Content less group would give limits of
    // -50 and -40, and the offset has to stay at 0 instead of following them below it.
    group->rect = KXRectangle{0, 0, 200, 300};
    EXPECT_EQ(group->HScroll(40, false), 1);
    EXPECT_EQ(group->VScroll(40, false), 1);
    EXPECT_EQ(group->horizontalOffset, 0);
    EXPECT_EQ(group->verticalOffset, 0);
    EXPECT_EQ(wide->rect.x, 0);
}

TEST_F(GroupScroll, AnOpenGroupSaysWhereItScrolledTo)
{
    // The handler adds each offset and a comma, so the log shows how many messages came as well as
    // their order and values.
    GiveScript(group, "on scrollbarDrag pOffset\n  global gLog\n  put pOffset & \",\" after gLog\nend scrollbarDrag\n");
    group->HScroll(20, false);
    EXPECT_EQ(Log(), "");
    card->Open();
    // This goes from 20 to 40 and sends 40, the new offset and not the delta. The zero step after
    // it changes nothing and sends nothing, so the next entry is the vertical 7.
    group->HScroll(20, true);
    group->HScroll(0, true);
    group->VScroll(7, true);
    EXPECT_EQ(Log(), "40,7,");
}

TEST_F(GroupScroll, ScrollbarsTakeTheirStripsAndShowTheContent)
{
    group->flags |= KXcontrolflaghscrollbar | KXcontrolflagvscrollbar | KXgroupflagshowborder;
    group->borderWidth = 2;
    group->horizontalScrollbar = new KXScrollbar;
    group->verticalScrollbar = new KXScrollbar;
    // Places the bars and also sets their values: the thumb sizes and end values are checked below
    // without a call to UpdateScrollbars.
    group->LayoutScrollbars();
    KXScrollbar *h = static_cast<KXScrollbar *>(group->horizontalScrollbar);
    KXScrollbar *v = static_cast<KXScrollbar *>(group->verticalScrollbar);
    auto same = [](const KXRectangle &a, const KXRectangle &b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    };
    // The horizontal bar starts inside the 2 pixel border and is 20 high, so its top is 100 - 2 -
    // 20 = 78. Its width is 100 - 4 - 20 + 1 = 77, so it ends at 79 and shares one pixel column
    // with the vertical bar, which starts at 78. The vertical bar mirrors this.
    EXPECT_TRUE(same(h->rect, KXRectangle{2, 78, 77, 20}));
    EXPECT_TRUE(same(v->rect, KXRectangle{78, 2, 20, 77}));
    // The area shown is 80 by 80 (the content area grown by the border).
    EXPECT_EQ(h->thumbPosition, 0);
    EXPECT_EQ(h->thumbSize, 80);
    EXPECT_EQ(h->lineIncrement, 8);
    // The end values are the full content sizes, not the largest offsets, and the one for the
    // horizontal bar is still 150 after the content has moved.
    EXPECT_EQ(h->endValue, 150);
    EXPECT_EQ(v->endValue, 260);
    group->HScroll(30, false);
    group->textHeight = 12;
    // The text height was assigned directly to the field, so the line step picks it up only
    // through this update.
    group->UpdateScrollbars(false);
    EXPECT_EQ(h->thumbPosition, 30);
    EXPECT_EQ(h->endValue, 150);
    EXPECT_EQ(v->lineIncrement, 12);
    // Dragging a thumb scrolls the content to it.
    h->thumbPosition = 45.7;
    v->thumbPosition = 12;
    group->ScrollFromScrollbars();
    // The fraction of the thumb position is dropped, not rounded: 45.7 gives 45.
    EXPECT_EQ(group->horizontalOffset, 45);
    EXPECT_EQ(group->verticalOffset, 12);
    EXPECT_EQ(wide->rect.x, -45);
    // Thumb only: the values stay.
    h->thumbSize = 1;
    // Brings the offset from 45 back to 0. The thumb size of 1 set just before is a value a full
    // update would replace, so finding it unchanged shows that only the position was written.
    group->HScroll(-45, false);
    group->UpdateScrollbars(true);
    EXPECT_EQ(h->thumbPosition, 0);
    EXPECT_EQ(h->thumbSize, 1);
}

TEST_F(GroupScroll, TheScrollPropertiesScrollAnOpenGroup)
{
    // A closed group keeps its children where they are.
    EXPECT_EQ(Set(KXpropertyhscroll, "30"), 1);
    // The property was accepted with 1 although the closed group did not scroll, so the result
    // alone does not tell whether the content moved.
    EXPECT_EQ(Get(KXpropertyhscroll), "0");
    EXPECT_EQ(wide->rect.x, 0);
    card->Open();
    EXPECT_EQ(Set(KXpropertyhscroll, "30"), 1);
    // The property goes through the same limits as scrolling: 1000 ends at 160.
    EXPECT_EQ(Set(KXpropertyvscroll, "1000"), 1);
    EXPECT_EQ(Get(KXpropertyhscroll), "30");
    EXPECT_EQ(Get(KXpropertyvscroll), "160");
    EXPECT_EQ(tall->rect.y, 64 - 160);
    // Text that is not a number is refused with 0, and the offset set earlier stays.
    EXPECT_EQ(Set(KXpropertyhscroll, "thirty"), 0);
    EXPECT_EQ(Get(KXpropertyhscroll), "30");
    // A horizontal scrollbar turned on lies along the bottom.
    EXPECT_EQ(Set(KXpropertyhscrollbar, "true"), 1);
    ASSERT_NE(group->horizontalScrollbar, nullptr);
    EXPECT_TRUE(static_cast<KXScrollbar *>(group->horizontalScrollbar)->IsEmbedded());
    // The group is already open when the bar is made, so the bar has to be given the same open
    // count.
    EXPECT_EQ(group->horizontalScrollbar->openCount, group->openCount);
    EXPECT_EQ(group->horizontalScrollbar->rect.y + group->horizontalScrollbar->rect.height,
              group->rect.y + group->rect.height);
    EXPECT_EQ(group->horizontalScrollbar->rect.height, group->scrollbarWidth);
    // Turning the property off also clears the group's pointer, so a pointer to the bar must not
    // be kept across this call.
    EXPECT_EQ(Set(KXpropertyhscrollbar, "false"), 1);
    EXPECT_EQ(group->horizontalScrollbar, nullptr);
}

}  // namespace
