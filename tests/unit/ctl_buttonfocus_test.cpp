// A standard push button taking the focus on a card with a default button
// is drawn as the default while it has the focus; losing it gives the ring
// back to the card's default button. The ring lies outside the rectangle.
// Then the mnemonics buttons register with their stack and, when they
// carry a menu, with the open-stack list.
#include "controls/ctl_button.h"
#include "objects/obj_eventqueue.h"
#include "objects/obj_keys.h"
#include "objects/obj_properties.h"
#include "objects/obj_stacklist.h"
#include "tests/support/control_draw.h"

#include <gtest/gtest.h>

namespace {

class ButtonFocus : public kxtest::ControlDrawTest {
protected:
    KXButton *PushButton(KXRectangle r)
    {
        KXButton *button = Place(new KXButton, r);
        button->flags = (button->flags & ~uint32_t(KXbuttonflagstylemask)) | KXbuttonflagshowborder |
                        KXobjectflagtraversal;
        return button;
    }
    bool DrawnDefault(KXButton *button) { return (button->state & KXbuttonstatedrawndefault) != 0; }
};

TEST_F(ButtonFocus, AFocusedPushButtonStandsInForTheDefaultButton)
{
    KXlookandfeel = KXlookandfeelmotif;
    KXButton *ok = PushButton(KXRectangle{20, 20, 80, 30});
    KXButton *other = PushButton(KXRectangle{130, 20, 80, 30});
    ok->flags |= KXbuttonflagdefault;
    ok->SetDefaultState(true);
    card->defaultButton = card->declaredDefaultButton = ok;
    EXPECT_EQ(ok->GetOutset(), 4);
    EXPECT_EQ(other->GetOutset(), 0);

    other->KeyFocusIn();
    EXPECT_TRUE(DrawnDefault(other));
    EXPECT_FALSE(DrawnDefault(ok));
    EXPECT_EQ(card->defaultButton, other);
    EXPECT_EQ(other->GetOutset(), 4 + KXfocusborderwidth);
    DrawCard(240, 70);
    WritePng("button_focus_stands_in_for_default");

    other->KeyFocusOut();
    EXPECT_FALSE(DrawnDefault(other));
    EXPECT_TRUE(DrawnDefault(ok));
    EXPECT_EQ(card->defaultButton, ok);
    DrawCard(240, 70);
    WritePng("button_focus_default_back");

    // The default button keeps its ring through its own focus.
    ok->KeyFocusIn();
    ok->KeyFocusOut();
    EXPECT_TRUE(DrawnDefault(ok));
    KXlookandfeel = KXlookandfeelwindows95;
    EXPECT_EQ(ok->GetOutset(), 1);
    // In the Macintosh look a plain push button takes no focus.
    KXlookandfeel = KXlookandfeelmacintosh;
    other->KeyFocusIn();
    EXPECT_FALSE(DrawnDefault(other));
}

TEST_F(ButtonFocus, WithoutADefaultButtonNoButtonIsDrawnAsOne)
{
    KXButton *other = PushButton(KXRectangle{130, 20, 80, 30});
    other->KeyFocusIn();
    EXPECT_FALSE(DrawnDefault(other));
    EXPECT_NE(other->state & KXbuttonstatearmed, 0u);
    other->KeyFocusOut();
    EXPECT_EQ(other->state & KXbuttonstatearmed, 0u);
}

// The character a mnemonic marks in the shown text is registered while the
// button is open and enabled; a button with a menu is found from every
// open stack, front stack first.
TEST_F(ButtonFocus, MnemonicsRegisterWithTheStackAndMenusWithTheOpenStacks)
{
    KXButton *plain = PushButton(KXRectangle{10, 10, 80, 24});
    ASSERT_TRUE(KXButton::SetText(&plain->label, &plain->labelLength, "Open", 4));
    plain->SetFlag(KXbuttonflaglabel, true);
    KXButton *menu = PushButton(KXRectangle{10, 40, 80, 24});
    ASSERT_TRUE(KXButton::SetText(&menu->label, &menu->labelLength, "File", 4));
    menu->SetFlag(KXbuttonflaglabel, true);
    ASSERT_TRUE(KXButton::SetText(&menu->menuText, &menu->menuTextLength, "New\nQuit", 8));
    KXstacklist.Add(stack, KXstackmodetoplevel);
    KXWorkValue value;
    EXPECT_TRUE(value.CopyCString("2"));
    EXPECT_EQ(plain->SetProp(0, 483, value), 1);
    EXPECT_TRUE(value.CopyCString("1"));
    EXPECT_EQ(menu->SetProp(0, 483, value), 1);
    EXPECT_EQ(stack->FindMnemonic('P'), plain);
    EXPECT_EQ(stack->FindMnemonic('f'), menu);
    EXPECT_EQ(KXstacklist.FindMnemonic('F'), menu);
    // Only buttons with menus reach other stacks.
    EXPECT_EQ(KXstacklist.FindMnemonic('p'), nullptr);
    // Disabled, the button is not chosen; enabled again, it is.
    EXPECT_TRUE(value.CopyCString("true"));
    EXPECT_EQ(menu->SetProp(0, KXpropertydisabled, value), 1);
    EXPECT_EQ(KXstacklist.FindMnemonic('f'), nullptr);
    EXPECT_TRUE(value.CopyCString("false"));
    EXPECT_EQ(menu->SetProp(0, KXpropertydisabled, value), 1);
    EXPECT_EQ(KXstacklist.FindMnemonic('f'), menu);
    // Another mnemonic takes the old one's place.
    EXPECT_TRUE(value.CopyCString("3"));
    EXPECT_EQ(menu->SetProp(0, 483, value), 1);
    EXPECT_EQ(stack->FindMnemonic('f'), nullptr);
    EXPECT_EQ(KXstacklist.FindMnemonic('l'), menu);
    // Closed, the button leaves both tables.
    menu->Close();
    EXPECT_EQ(KXstacklist.FindMnemonic('l'), nullptr);
    EXPECT_EQ(stack->FindMnemonic('l'), nullptr);
    menu->Open();
    EXPECT_EQ(KXstacklist.FindMnemonic('l'), menu);
    KXstacklist.Remove(stack);
    // A stack no longer open is not searched.
    EXPECT_EQ(KXstacklist.FindMnemonic('l'), nullptr);
}

// Alt with a letter that the stack under the keyboard does not take
// chooses the button of another open stack whose mnemonic it is (a button
// that carries menu text; as a push button it is pressed and released).
// Without Alt the letter goes nowhere.
TEST_F(ButtonFocus, AltWithALetterReachesAMenuButtonOfAnotherStack)
{
    KXButton *menu = PushButton(KXRectangle{10, 40, 80, 24});
    ASSERT_TRUE(KXButton::SetText(&menu->label, &menu->labelLength, "File", 4));
    menu->SetFlag(KXbuttonflaglabel, true);
    ASSERT_TRUE(KXButton::SetText(&menu->menuText, &menu->menuTextLength, "New\nQuit", 8));
    ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(
        menu, "on mouseUp b\n  global gLog\n  put \"up \" & b & \",\" after gLog\nend mouseUp\n"));
    menu->mnemonic = 1;
    KXstacklist.Add(stack, KXstackmodetoplevel);
    menu->RefreshMnemonic();
    KXStack front;
    front.SetName("front");
    KXstacklist.Add(&front, KXstackmodetoplevel);
    ASSERT_EQ(KXstacklist.FindMnemonic('f'), menu);
    for (uint16_t modifiers : {uint16_t(0), uint16_t(KXkeymodifieroption)}) {
        SCOPED_TRACE(modifiers);
        log->Clear();
        ASSERT_TRUE(KXEventQueuePostKeyPress(&front, modifiers, 'f', 'f'));
        while (KXEventQueueDispatchNext()) {
        }
        EXPECT_EQ(kxtest::VariableText(log), modifiers == 0 ? "" : "up 1,");
    }
    KXstacklist.Remove(&front);
    KXstacklist.Remove(stack);
}

}  // namespace
