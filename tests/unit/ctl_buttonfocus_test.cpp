// A standard push button taking the focus on a card with a default button
// is drawn as the default while it has the focus; losing it gives the ring
// back to the card's default button. The ring lies outside the rectangle.
#include "controls/ctl_button.h"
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
    KXlookandfeel = KXlookmotif;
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
    KXlookandfeel = KXlookwindows95;
    EXPECT_EQ(ok->GetOutset(), 1);
    // In the Macintosh look a plain push button takes no focus.
    KXlookandfeel = KXlookmacintosh;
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

}  // namespace
