// Keys in an open menu of item buttons: Return, Enter and Space pick the
// item holding the focus (or close with "mouseRelease" when there is none
// to pick), Up and Down move the focus between the enabled items, a
// mnemonic picks its item (in a menu borrowed from a stack it presses the
// stack's button instead), Alt with a letter no item has opens the menu
// of the button that letter marks, and another letter leaves the menu
// open. A pick from an option menu becomes its label and menuHistory.
// (Script cases type Return, Space and mnemonics; a script cannot type
// Enter, the arrows or Alt, so these are driven here.)
#include "controls/ctl_button.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_keys.h"
#include "tests/support/engine_stack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char *const kScript =
    "on makeMenus\n"
    "  create stack \"Pop\"\n"
    "  set the mainStack of stack \"Pop\" to \"enginetest\"\n"
    "  set the defaultStack to \"Pop\"\n"
    "  repeat for each word tName in \"One Two\"\n"
    "    create button tName\n"
    "    set the label of button tName to tName\n"
    "    set the mnemonic of button tName to 1\n"
    "  end repeat\n"
    "  set the defaultStack to \"enginetest\"\n"
    "  create card\n"
    "  create button \"file\"\n"
    "  set the rect of button \"file\" to 10,10,110,30\n"
    "  create button \"edit\"\n"
    "  set the rect of button \"edit\" to 120,10,220,30\n"
    "  create button \"none\"\n"
    "  set the rect of button \"none\" to 230,10,330,30\n"
    "  create button \"named\"\n"
    "  set the rect of button \"named\" to 340,10,440,30\n"
    "  create button \"colour\"\n"
    "  set the rect of button \"colour\" to 10,200,160,224\n"
    "  go stack \"enginetest\"\n"
    "  go to last card\n"
    "  set the lookAndFeel to \"Motif\"\n"
    "  repeat for each word tName in \"file edit none named colour\"\n"
    "    set the style of button tName to \"menu\"\n"
    "    set the menuMode of button tName to \"pulldown\"\n"
    "  end repeat\n"
    "  set the menuMode of button \"colour\" to \"option\"\n"
    "  set the text of button \"file\" to \"&Open\" & cr & \"(Revert\" & cr & \"&Save\" & cr & \"-\" & cr & "
    "\"Sa&ve As\" & cr & \"Quit\"\n"
    "  set the text of button \"edit\" to \"Undo\" & cr & \"Redo\"\n"
    "  set the mnemonic of button \"edit\" to 1\n"
    "  set the text of button \"none\" to \"(One\" & cr & \"(Two\"\n"
    "  set the menuName of button \"named\" to \"Pop\"\n"
    "  set the text of button \"colour\" to \"Red\" & cr & \"Green\" & cr & \"Blue\"\n"
    "end makeMenus\n"
    "on act\n"
    "  global gDo\n"
    "  do gDo\n"
    "end act\n"
    "on menuPick p\n"
    "  global gLog\n"
    "  put the short name of the target & \":pick:\" & p & \";\" after gLog\n"
    "end menuPick\n"
    "on mouseRelease\n"
    "  global gLog\n"
    "  put the short name of the target & \":release;\" after gLog\n"
    "end mouseRelease\n"
    "on mouseDown\n"
    "  global gLog\n"
    "  put the short name of the target & \":down;\" after gLog\n"
    "end mouseDown\n"
    "on mouseUp\n"
    "  global gLog\n"
    "  put the short name of the target & \":up;\" after gLog\n"
    "end mouseUp\n";

// A key as the window layer hands it: its text and key code, with Alt
// held or not.
struct Key {
    const char *text;
    uint32_t code;
    bool alt;
};

const Key kReturn = {"\r", KXkeyreturn, false};
const Key kEnter = {"\r", KXkeyenter, false};
const Key kSpace = {" ", ' ', false};
const Key kDown = {"", KXkeydown, false};
const Key kUp = {"", KXkeyup, false};
const Key kEscape = {"", KXkeyescape, false};

Key Letter(const char *text, bool alt = false)
{
    return {text, uint32_t(uint8_t(text[0])), alt};
}

class MenuKeys : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("makeMenus"));
    }
    void TearDown() override
    {
        KXmodifiers = 0;
        for (const char *name : {"file", "edit", "none", "named", "colour"})
            if (Button(name) != nullptr && Button(name)->IsMenuOpen())
                Button(name)->CloseMenu(false, true);
        EngineStackTest::TearDown();
    }
    KXButton *Button(const char *name)
    {
        return static_cast<KXButton *>(stack->FindControlByName(KXobjecttypebutton, name));
    }
    // Opens the button's menu with a click on it; the log starts empty.
    void Open(const char *name)
    {
        SetGlobal("gDo", "click at " + Where(name));
        ASSERT_NO_FATAL_FAILURE(Call("act"));
        ASSERT_TRUE(Button(name)->IsMenuOpen()) << name;
        SetGlobal("gLog", "");
    }
    // A point inside the button.
    std::string Where(const char *name)
    {
        const KXRectangle &r = Button(name)->rect;
        return std::to_string(r.x + 10) + "," + std::to_string(r.y + 10);
    }
    void Type(KXButton *button, const Key &key)
    {
        KXmodifiers = key.alt ? KXkeymodifieroption : 0;
        button->KeyDown(key.text, key.code);
        KXmodifiers = 0;
    }
};

TEST_F(MenuKeys, KeysPickMoveAndSwitchInAnOpenMenu)
{
    const struct {
        const char *button;  // whose menu opens
        std::vector<Key> keys;
        const char *log;     // the messages the keys sent
        const char *open;    // the button whose menu is open after ("" for none)
        uint16_t history;    // its menuHistory after, from 1 (0: not asked)
    } cases[] = {
        {"file", {kEnter}, "file:pick:Open;", "", 1},
        {"file", {kReturn}, "file:pick:Open;", "", 1},
        {"file", {kDown, kReturn}, "file:pick:Save;", "", 3},
        {"file", {kDown, kDown, kSpace}, "file:pick:Save As;", "", 5},
        {"file", {kDown, kDown, kUp, kEnter}, "file:pick:Save;", "", 3},
        {"none", {kReturn}, "none:release;", "", 1},
        {"file", {Letter("v")}, "file:pick:Save As;", "", 0},
        {"file", {Letter("S")}, "file:pick:Save;", "", 0},
        {"file", {Letter("x")}, "", "file", 1},
        {"file", {Letter("x"), kEscape}, "", "", 1},
        {"file", {Letter("e", true)}, "edit:down;", "edit", 1},
        {"file", {Letter("o", true)}, "file:pick:Open;", "", 0},
        {"named", {Letter("t")}, "Two:up;", "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " -> " + c.log);
        Button(c.button)->menuHistory = 1;
        ASSERT_NO_FATAL_FAILURE(Open(c.button));
        for (const Key &key : c.keys)
            Type(Button(c.button), key);
        EXPECT_EQ(Global("gLog"), c.log);
        if (c.history != 0) {
            EXPECT_EQ(Button(c.button)->menuHistory, c.history);
        }
        std::string open;
        for (const char *name : {"file", "edit", "none", "named"})
            if (Button(name)->IsMenuOpen())
                open += name;
        EXPECT_EQ(open, c.open);
        if (!open.empty())
            Button(open.c_str())->CloseMenu(false, true);
    }
}

// A key's pick from an option menu is its label and menuHistory. (The
// menu opens with its current item under the pointer, which a key picks
// before the focus: the pointer leaves it first, and the focus then starts
// at the first item.)
TEST_F(MenuKeys, AnOptionMenusKeyPickIsItsLabel)
{
    KXButton *button = Button("colour");
    ASSERT_NO_FATAL_FAILURE(Open("colour"));
    PointerTo(300, 300);
    Type(button, kDown);
    Type(button, kDown);
    Type(button, kReturn);
    EXPECT_FALSE(button->IsMenuOpen());
    EXPECT_EQ(Global("gLog"), "colour:pick:Green;");
    EXPECT_EQ(button->menuHistory, 2);
    std::string label(button->label != nullptr ? button->label : "", button->labelLength);
    EXPECT_EQ(label, "Green");
}

}  // namespace
