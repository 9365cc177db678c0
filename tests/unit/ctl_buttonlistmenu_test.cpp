// The list menu of a combo box: the menu stack holds one locked list field
// of the menu's lines, menuLines of them shown with a scrollbar when there
// are more; the field is inset in the stack by the look; the current item
// shows hilited when the menu opens; Up and Down move the hilite and keep
// it in view, Return picks
// the hilited line as the label and menuHistory. The open list is drawn to
// a PNG for looking at.
#include "controls/ctl_button.h"
#include "controls/ctl_buttonmenu.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_properties.h"
#include "objects/obj_templates.h"
#include "tests/support/control_draw.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

class ButtonListMenu : public kxtest::ControlDrawTest {
protected:
    // Menu stacks take their card, and the list its defaults, from the
    // templates.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ControlDrawTest::SetUp());
        ASSERT_TRUE(KXTemplatesCreate());
    }
    void TearDown() override
    {
        for (KXControl *control : placed)
            static_cast<KXButton *>(control)->FreeMenu(true);
        KXTemplatesDestroy();
        kxtest::ControlDrawTest::TearDown();
    }
    // A combo box of `lines` lines "item N", each ending in a line feed.
    KXButton *Combo(int lines, uint16_t menuLines)
    {
        KXButton *button = Place(new KXButton, KXRectangle{10, 10, 150, 24});
        button->flags = (button->flags & ~uint32_t(KXbuttonflagstylemask)) | KXbuttonstylemenu;
        button->menuMode = KXmenumodecombobox;
        button->menuLines = menuLines;
        std::string text;
        for (int n = 1; n <= lines; n++)
            text += "item " + std::to_string(n) + "\n";
        KXWorkValue value;
        EXPECT_TRUE(value.CopyText(text.data(), uint32_t(text.size())));
        EXPECT_EQ(button->SetProp(0, KXpropertytext, value), 1);
        return button;
    }
    // The controls on the menu stack's card.
    static std::vector<KXControl *> MenuControls(KXButton *button)
    {
        std::vector<KXControl *> found;
        KXCard *card = static_cast<KXCard *>(button->menuStack->currentCard != nullptr
                                                 ? button->menuStack->currentCard
                                                 : button->menuStack->cards);
        if (card == nullptr || card->refs == nullptr)
            return found;
        KXObjectRef *ref = card->refs;
        do {
            found.push_back(ref->GetObject());
            ref = static_cast<KXObjectRef *>(ref->Next());
        } while (ref != card->refs);
        return found;
    }
    static int Lines(KXField *list)
    {
        KXWorkValue text;
        EXPECT_TRUE(list->ExportText(0, text));
        KXStringRef bytes = text.GetText();
        return 1 + int(std::count(bytes.data, bytes.data + bytes.length, '\n'));
    }
    void Open(KXButton *button)
    {
        KXmousestack = stack;
        ASSERT_TRUE(button->BuildMenu());
        button->OpenMenu(true);
        ASSERT_TRUE(button->IsMenuOpen());
    }
};

// A pulldown menu's items are measured in the face of the button's text
// style, plain for a plain button and bold for a bold one: the menu is as
// wide as that face measures the label, with the item's room (12 and the
// margins) and the stack's pad of 2 each side.
TEST_F(ButtonListMenu, PulldownItemsAreMeasuredInTheButtonsFace)
{
    KXlookandfeel = KXlookandfeelwindows95;
    const char label[] = "A rather long menu label";
    KXName *name = nullptr;
    ASSERT_TRUE(KXNameCreate("DejaVu Sans", &name));
    const struct {
        uint16_t style;
        uint32_t flags;
    } cases[] = {{KXtextstyleplain, 0}, {KXTextStyleWithWeight(KXtextstyleplain, KXtextweightbold), KXfontflagbold}};
    int32_t measured[2] = {0, 0};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        KXFont *font = nullptr;
        ASSERT_TRUE(KXFontCreate(name, cases[i].flags, 12, &font));
        measured[i] = KXFontMeasureText(font, label, uint32_t(sizeof label - 1), false, KXGfxTransformMakeIdentity());
        KXFontRelease(font);
        KXButton *button = Place(new KXButton, KXRectangle{10, int16_t(40 + 30 * i), 40, 22});
        button->flags = (button->flags & ~uint32_t(KXbuttonflagstylemask)) | KXbuttonstylemenu;
        button->menuMode = KXmenumodepulldown;
        ASSERT_TRUE(button->SetTextAttrsAll("DejaVu Sans", 12, cases[i].style));
        KXWorkValue value;
        ASSERT_TRUE(value.CopyText(label, uint32_t(sizeof label - 1)));
        ASSERT_EQ(button->SetProp(0, KXpropertytext, value), 1);
        ASSERT_TRUE(button->BuildMenu());
        ASSERT_NE(button->menuStack, nullptr);
        EXPECT_EQ(button->menuStack->rect.width, 4 + measured[i] + 12 + button->leftMargin + button->rightMargin);
    }
    KXNameRelease(name);
    // The two faces measure apart, so the width tells which one was used.
    EXPECT_NE(measured[0], measured[1]);
}

// The shape of the list for more lines than it shows, for fewer, and in
// the Motif look; a final line feed starts no line.
TEST_F(ButtonListMenu, TheMenuStackHoldsOneListOfTheLines)
{
    struct Case {
        int lines;
        uint16_t menuLines;
        uint16_t look;
        int shown;
        bool scrolls;
        int inset;
    } cases[] = {{20, 5, KXlookandfeelwindows95, 5, true, 1},
                 {3, 5, KXlookandfeelwindows95, 3, false, 1},
                 {5, 5, KXlookandfeelwindows95, 5, false, 1},
                 {8, 4, KXlookandfeelmotif, 4, true, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        KXlookandfeel = c.look;
        KXButton *button = Combo(c.lines, c.menuLines);
        button->FreeMenu(true);
        ASSERT_TRUE(button->BuildMenu());
        ASSERT_NE(button->menuStack, nullptr);
        std::vector<KXControl *> controls = MenuControls(button);
        ASSERT_EQ(controls.size(), 1u);
        ASSERT_EQ(controls[0]->GetType(), KXobjecttypefield);
        KXField *list = static_cast<KXField *>(controls[0]);
        EXPECT_EQ(list, button->GetListMenuField());
        int height = c.shown * button->GetTextHeight();
        EXPECT_EQ(button->menuStack->rect.width, button->rect.width);
        EXPECT_EQ(button->menuStack->rect.height, height + 4);
        EXPECT_EQ(list->rect.x, c.inset);
        EXPECT_EQ(list->rect.y, c.inset);
        EXPECT_EQ(list->rect.width, button->rect.width - 2 * c.inset);
        EXPECT_EQ(list->rect.height, height + 4 - 2 * c.inset);
        EXPECT_EQ((list->flags & KXfieldflagvscrollbar) != 0, c.scrolls);
        EXPECT_EQ(list->GetVScrollbar() != nullptr, c.scrolls);
        EXPECT_EQ((button->menuStateBits & KXmenustatelistscrolls) != 0, c.scrolls);
        EXPECT_NE(list->flags & KXfieldflaglistbehavior, 0u);
        EXPECT_NE(list->flags & KXfieldflagautoarm, 0u);
        EXPECT_NE(list->flags & KXfieldflaglocktext, 0u);
        EXPECT_EQ(list->textHeight, button->GetTextHeight());
        EXPECT_EQ(Lines(list), c.lines);
    }
}

// Opening shows the current item; keys move the hilite in view and pick.
TEST_F(ButtonListMenu, KeysMoveTheHiliteAndReturnPicks)
{
    KXlookandfeel = KXlookandfeelwindows95;
    KXButton *button = Combo(20, 5);
    button->menuHistory = 3;
    ASSERT_NO_FATAL_FAILURE(Open(button));
    KXField *list = button->GetListMenuField();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->openCount, 0u);
    EXPECT_EQ(list->GetFirstHilitedLine(), 3u);
    EXPECT_EQ(list->vScroll, 0);

    // The open list drawn for looking at.
    KXCard *menuCard = static_cast<KXCard *>(button->menuStack->currentCard);
    ASSERT_NE(menuCard, nullptr);
    const KXRectangle &m = button->menuStack->rect;
    MakeDC(m.width, m.height, kUntouched);
    menuCard->Draw(dc, KXRectangle{0, 0, m.width, m.height});
    WritePng("button_combo_list_open");

    // Down and Up move the hilite a line from the current item; the list
    // scrolls to keep it in view.
    int lineHeight = button->GetTextHeight();
    int shown = list->rect.height;
    auto inView = [&](int line) {
        return (line - 1) * lineHeight - list->vScroll >= 0 && line * lineHeight - list->vScroll <= shown;
    };
    button->KeyDown("", KXkeydown);
    EXPECT_EQ(list->GetFirstHilitedLine(), 4u);
    for (int n = 0; n < 6; n++)
        button->KeyDown("", KXkeydown);
    EXPECT_EQ(list->GetFirstHilitedLine(), 10u);
    EXPECT_TRUE(inView(10)) << list->vScroll;
    EXPECT_FALSE(inView(1)) << list->vScroll;
    button->KeyDown("", KXkeyup);
    EXPECT_EQ(list->GetFirstHilitedLine(), 9u);
    EXPECT_TRUE(inView(9)) << list->vScroll;
    MakeDC(m.width, m.height, kUntouched);
    menuCard->Draw(dc, KXRectangle{0, 0, m.width, m.height});
    WritePng("button_combo_list_scrolled");
    button->KeyDown("", KXkeyreturn);
    EXPECT_FALSE(button->IsMenuOpen());
    EXPECT_EQ(button->menuHistory, 9);
    std::string label(button->label != nullptr ? button->label : "", button->labelLength);
    EXPECT_EQ(label, "item 9");
}

// An option menu is a list in the Windows 95 look and item buttons in the
// others; a menuName keeps it out of lists.
TEST_F(ButtonListMenu, OptionMenusAreListsInTheWindows95Look)
{
    const struct {
        uint16_t look;
        bool named;
        bool list;
    } cases[] = {{KXlookandfeelwindows95, false, true},
                 {KXlookandfeelmotif, false, false},
                 {KXlookandfeelmacintosh, false, false},
                 {KXlookandfeelwindows95, true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.look);
        KXlookandfeel = c.look;
        KXButton *button = Combo(3, 5);
        button->FreeMenu(true);
        button->menuMode = KXmenumodeoption;
        if (c.named) {
            button->menuName = new char[8];
            std::memcpy(button->menuName, "nowhere", 8);
        }
        EXPECT_EQ(button->UsesListMenu(), c.list);
        EXPECT_EQ(button->BuildMenu(), !c.named);
        EXPECT_EQ(button->GetListMenuField() != nullptr, c.list);
        if (!c.named && !c.list) {
            EXPECT_EQ(MenuControls(button).size(), 3u);
        }
        button->FreeMenu(true);
        delete[] button->menuName;
        button->menuName = nullptr;
    }
}

// A list of UTF-16 lines: Down and Return pick the next line, which
// becomes the label whole (the native label has "?" for what the native
// set lacks); a combo box's entry shows it; an option button draws it as
// it draws the same label set by a script.
TEST_F(ButtonListMenu, KeysPickUTF16LinesWhole)
{
    KXlookandfeel = KXlookandfeelwindows95;
    // "Cafe" with e acute, two CJK ideographs, Greek alpha beta gamma.
    const std::u16string lines[] = {u"Caf\u00e9", u"\u6f22\u5b57", u"\u03b1\u03b2\u03b3"};
    std::u16string menu = lines[0] + u"\n" + lines[1] + u"\n" + lines[2];
    auto bytes = [](const std::u16string &units) {
        return std::string(reinterpret_cast<const char *>(units.data()), 2 * units.size());
    };
    const struct {
        uint8_t mode;
        uint16_t from;
        const char *native;
        const char *png;
    } cases[] = {{KXmenumodecombobox, 1, "??", "button_combo_utf16_pick"},
                 {KXmenumodeoption, 2, "???", "button_option_utf16_pick"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.png);
        KXButton *button = Combo(1, 5);
        button->FreeMenu(true);
        button->menuMode = c.mode;
        KXWorkValue text;
        std::string menuBytes = bytes(menu);
        ASSERT_TRUE(text.CopyText(menuBytes.data(), uint32_t(menuBytes.size())));
        ASSERT_EQ(button->SetProp(0, KXpropertyunicodetext, text), 1);
        ASSERT_TRUE(button->TextsAreUnicode());
        if (c.mode == KXmenumodecombobox)
            button->CreateComboEntry();
        button->menuHistory = c.from;
        ASSERT_NO_FATAL_FAILURE(Open(button));
        button->KeyDown("", KXkeydown);
        button->KeyDown("", KXkeyreturn);
        EXPECT_FALSE(button->IsMenuOpen());
        ASSERT_EQ(button->menuHistory, c.from + 1);
        const std::u16string &picked = lines[c.from];
        KXWorkValue label;
        EXPECT_EQ(button->GetProp(0, KXpropertyunicodetitle, label, false), 1);
        EXPECT_EQ(std::string(label.GetText().data, label.GetText().length), bytes(picked));
        EXPECT_EQ(button->GetProp(0, KXpropertytitle, label, false), 1);
        EXPECT_EQ(std::string(label.GetText().data, label.GetText().length), c.native);
        if (c.mode == KXmenumodecombobox) {
            ASSERT_NE(button->entry, nullptr);
            std::string shown;
            ASSERT_TRUE(button->entry->ExportEntryText(true, shown));
            EXPECT_EQ(shown, bytes(picked));
            continue;
        }
        // The label drawn after the pick is the label a script sets.
        std::vector<uint32_t> afterPick = DrawCard(180, 50);
        WritePng(c.png);
        KXWorkValue same;
        ASSERT_TRUE(same.CopyText(bytes(picked).data(), uint32_t(bytes(picked).size())));
        ASSERT_EQ(button->SetProp(0, KXpropertyunicodetitle, same), 1);
        EXPECT_TRUE(DrawCard(180, 50) == afterPick);
    }
}

// Escape closes the list without a pick.
TEST_F(ButtonListMenu, EscapeClosesWithoutAPick)
{
    KXlookandfeel = KXlookandfeelwindows95;
    KXButton *button = Combo(4, 5);
    button->menuHistory = 2;
    ASSERT_NO_FATAL_FAILURE(Open(button));
    button->KeyDown("", KXkeydown);
    button->KeyDown("", KXkeydown);
    button->KeyDown("", KXkeyescape);
    EXPECT_FALSE(button->IsMenuOpen());
    EXPECT_EQ(button->menuHistory, 2);
}

}  // namespace
