// The look of a menu stack as a button's menu opens: its card shows a
// border, one pixel wide in the Windows 95 and Macintosh looks (flat in
// the Macintosh one, so that the card draws its native frame) and as the
// template card has it in the Motif look; a list menu under the theme has
// no border of its own and, where the theme draws list frames, a white
// back; under the theme the stack takes the desktop's menu colours unless
// the window system shows menus of its own. One open menu per look is
// drawn to a PNG for looking at.
#include "controls/ctl_button.h"
#include "media/med_bitmap.h"
#include "objects/obj_card.h"
#include "objects/obj_properties.h"
#include "platform/shim/shim_registry.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_theme.h"
#include "tests/support/engine_stack.h"
#include "tests/support/image_files.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char *const kScript =
    "on makeMenu\n"
    "  global gMode\n"
    "  if the number of buttons is 0 then\n"
    "    create button \"m\"\n"
    "    set the rect of button \"m\" to 10,10,130,34\n"
    "    set the style of button \"m\" to \"menu\"\n"
    "    go stack \"enginetest\"\n"
    "  end if\n"
    "  set the menuMode of button \"m\" to gMode\n"
    "  set the text of button \"m\" to \"Red\" & cr & \"Green\" & cr & \"Blue\"\n"
    "end makeMenu\n";

// A theme that answers the menu colours it is given and reports list
// frames and its look as the case asks; it draws nothing itself.
class MenuTheme : public KXTheme {
public:
    bool listFrames = true;
    uint16_t look = KXlookandfeelwindows95;
    bool IsSupported(uint32_t type) override { return type == KXwidgetlistframe && listFrames; }
    uint16_t GetLookAndFeel() override { return look; }
    bool GetColor(const KXWidgetInfo &info, uint32_t code, std::string *text) override
    {
        static const char *const kColors[] = {"10,20,30", "200,0,100", "240,240,230", "90,90,90"};
        if (info.type != KXwidgetmenu || code >= 4)
            return false;
        *text = kColors[code];
        return true;
    }
};

// Theme use of a case.
enum Themed { kNoTheme, kTheme, kThemeNoListFrames, kThemeMacintosh };

class MenuLook : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
    }
    void TearDown() override
    {
        KXtheme = nullptr;
        KXnativemenus = 0;
        KXlookandfeel = KXlookandfeelwindows95;
        EngineStackTest::TearDown();
    }
    // Builds the button's menu in the mode and opens it.
    void OpenMenu(const char *mode)
    {
        ASSERT_NO_FATAL_FAILURE(SetGlobal("gMode", mode));
        ASSERT_NO_FATAL_FAILURE(Call("makeMenu"));
        button = static_cast<KXButton *>(stack->FindControlByName(KXobjecttypebutton, "m"));
        ASSERT_NE(button, nullptr);
        PointerTo(20, 20);
        ASSERT_TRUE(button->BuildMenu());
        button->OpenMenu(false);
        menu = button->menuStack;
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->openCount, 0u);
        card = static_cast<KXCard *>(menu->currentCard);
        ASSERT_NE(card, nullptr);
    }
    // The stack's own colour of a slot as "r,g,b", "none" when unset.
    std::string Color(uint16_t slot) const
    {
        uint16_t at;
        if (!menu->FindColor(slot, &at))
            return "none";
        const KXColor &c = menu->colors[at];
        char text[32];
        snprintf(text, sizeof text, "%u,%u,%u", unsigned(c.red >> 8), unsigned(c.green >> 8), unsigned(c.blue >> 8));
        return text;
    }
    // The open menu as its window shows it, written as a PNG.
    void Render(const std::string &name)
    {
        KXBitmap *bitmap = menu->RenderToBitmap();
        ASSERT_NE(bitmap, nullptr);
        std::vector<uint32_t> pixels;
        for (uint32_t y = 0; y < bitmap->height; y++)
            pixels.insert(pixels.end(), KXBitmapRow(bitmap, y), KXBitmapRow(bitmap, y) + bitmap->width);
        uint32_t width = bitmap->width, height = bitmap->height;
        KXBitmapDestroy(bitmap);
        EXPECT_FALSE(kxtest::WriteRenderedPng(pixels, width, height, "menulook_" + name).empty());
    }

    KXButton *button = nullptr;
    KXStack *menu = nullptr;
    KXCard *card = nullptr;
};

TEST_F(MenuLook, BorderAndColoursByLookAndMenuKind)
{
    const std::string kThemeColors[] = {"10,20,30", "240,240,230", "200,0,100", "90,90,90"};
    const std::string kNone[] = {"none", "none", "none", "none"};
    const std::string kWhiteBack[] = {"none", "255,255,255", "none", "none"};
    const struct Case {
        const char *name;
        uint16_t look;
        Themed themed;
        uint8_t nativeMenus;
        const char *mode;
        bool list;
        uint8_t borderWidth;
        bool threeD;
        const std::string *colors;  // fore, back, hilite, border
        bool drawn;
    } cases[] = {
        {"motif_pulldown", KXlookandfeelmotif, kNoTheme, 0, "pulldown", false, 2, true, kNone, true},
        {"motif_combobox", KXlookandfeelmotif, kNoTheme, 0, "combobox", true, 2, true, kNone, false},
        {"motif_option", KXlookandfeelmotif, kNoTheme, 0, "option", false, 2, true, kNone, false},
        {"windows_pulldown", KXlookandfeelwindows95, kNoTheme, 0, "pulldown", false, 1, true, kNone, true},
        {"windows_combobox", KXlookandfeelwindows95, kNoTheme, 0, "combobox", true, 1, true, kNone, true},
        {"windows_option", KXlookandfeelwindows95, kNoTheme, 0, "option", true, 1, true, kNone, false},
        {"mac_pulldown", KXlookandfeelmacintosh, kNoTheme, 0, "pulldown", false, 1, false, kNone, true},
        {"mac_option", KXlookandfeelmacintosh, kNoTheme, 0, "option", false, 1, false, kNone, false},
        {"theme_pulldown", KXlookandfeelwindows95, kTheme, 0, "pulldown", false, 1, true, kThemeColors, true},
        {"theme_combobox", KXlookandfeelwindows95, kTheme, 0, "combobox", true, 0, true, kThemeColors, true},
        {"theme_combobox_native", KXlookandfeelwindows95, kTheme, 1, "combobox", true, 0, true, kWhiteBack, false},
        {"theme_nolist_combobox", KXlookandfeelwindows95, kThemeNoListFrames, 1, "combobox", true, 0, true, kNone,
         false},
        {"theme_pulldown_native", KXlookandfeelwindows95, kTheme, 1, "pulldown", false, 1, true, kNone, false},
        {"theme_mac_pulldown", KXlookandfeelwindows95, kThemeMacintosh, 0, "pulldown", false, 1, false, kThemeColors,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MenuTheme theme;
        theme.listFrames = c.themed != kThemeNoListFrames;
        theme.look = c.themed == kThemeMacintosh ? KXlookandfeelmacintosh : KXlookandfeelwindows95;
        KXtheme = c.themed == kNoTheme ? nullptr : &theme;
        KXnativemenus = c.nativeMenus;
        KXlookandfeel = c.look;
        ASSERT_NO_FATAL_FAILURE(OpenMenu(c.mode));
        EXPECT_EQ(button->GetListMenuField() != nullptr, c.list);
        EXPECT_NE(card->flags & KXcardflagshowborder, 0u);
        EXPECT_EQ(card->borderWidth, c.borderWidth);
        EXPECT_EQ((card->flags & KXcardflagthreed) != 0, c.threeD);
        const uint16_t slots[] = {KXslotfore, KXslotback, KXslothilite, KXslotborder};
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(Color(slots[i]), c.colors[i]) << "slot " << slots[i];
        // The card fills the menu.
        EXPECT_EQ(card->rect.width, menu->rect.width);
        EXPECT_EQ(card->rect.height, menu->rect.height);
        if (c.drawn) {
            ASSERT_NO_FATAL_FAILURE(Render(c.name));
        }
        button->CloseMenu(false, true);
        button->FreeMenu(true);
        KXtheme = nullptr;
    }
}

// The desktop's menu colours: what the user set, blanks turned into commas,
// else the defaults; only menus have them.
TEST(ThemeMenuColors, FromTheUserElseDefaults)
{
    std::string folder = kxtest::ScratchFolderMake("kxmenucolors");
    ASSERT_FALSE(folder.empty());
    KXRegistryStoreSetFolder(folder.c_str());
    const char text[] = "12 34 56";
    ASSERT_EQ(KXRegistryStoreSetValue("HKEY_CURRENT_USER", "Control Panel\\Colors", "MenuText", 1, text, sizeof text),
              0);
    ASSERT_EQ(KXRegistryStoreSetValue("HKEY_CURRENT_USER", "Control Panel\\Colors", "Menu", 1, "", 0), 0);
    KXTheme theme;
    theme.Load();
    KXWidgetInfo menuInfo{};
    menuInfo.type = KXwidgetmenu;
    const char *const expected[] = {"12,34,56", "255,0,0", "255,255,255", "155,155,155"};
    for (uint32_t code = 0; code < 4; code++) {
        std::string color = "untouched";
        EXPECT_TRUE(theme.GetColor(menuInfo, code, &color));
        EXPECT_EQ(color, expected[code]) << code;
    }
    std::string color = "untouched";
    EXPECT_FALSE(theme.GetColor(menuInfo, 4, &color));
    KXWidgetInfo button{};
    button.type = KXwidgetpushbutton;
    EXPECT_FALSE(theme.GetColor(button, 0, &color));
    EXPECT_EQ(color, "untouched");
    // Unloading forgets what the user set.
    theme.Unload();
    EXPECT_TRUE(theme.GetColor(menuInfo, 0, &color));
    EXPECT_EQ(color, "0,0,0");
    KXRegistryStoreSetFolder(nullptr);
    kxtest::ScratchFolderRemove(folder);
}

}  // namespace
