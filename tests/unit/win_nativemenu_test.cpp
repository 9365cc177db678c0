// Popup menus built from menu text: the lines, their nesting, the item
// paths, and the pointer and the keys followed over the menu's windows of
// the in-memory window system until an item is chosen or the menu is
// dismissed.
#include "platform/windows/win_nativemenu.h"

#include "platform/shim/shim_memwindows.h"
#include "objects/obj_tooltip.h"
#include "platform/windows/win_fonts.h"
#include "text/txt_font.h"

#include "tests/support/engine_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<KXNativeMenu, void (*)(KXNativeMenu *)> Menu(const char *text)
{
    return {KXMenuFromText(text, std::strlen(text)), KXMenuFree};
}

// The five-line menu: a tagged item, a separator, an item with a submenu
// of one tagged item, and a disabled item.
const char *kFiveLines = "Open|open\n-\nRecent\n\tFile A|a\n(Quit";

TEST(NativeMenuTest, FiveLinesNestIntoTheirMenus)
{
    auto menu = Menu(kFiveLines);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 4u);
    EXPECT_EQ(menu->items[0].label, "Open");
    EXPECT_EQ(menu->items[0].data, "open");
    EXPECT_TRUE(menu->items[1].separator);
    EXPECT_EQ(menu->items[2].label, "Recent");
    ASSERT_NE(menu->items[2].submenu, nullptr);
    ASSERT_EQ(menu->items[2].submenu->items.size(), 1u);
    EXPECT_EQ(menu->items[2].submenu->items[0].label, "File A");
    EXPECT_EQ(menu->items[2].submenu->items[0].id, 4u);
    EXPECT_EQ(menu->items[3].label, "Quit");
    EXPECT_TRUE(menu->items[3].disabled);
    EXPECT_EQ(menu->items[3].id, 5u);
    // Recent has no tag: its label stands in the path.
    std::string path;
    EXPECT_TRUE(KXMenuItemPath(&path, menu.get(), 4));
    EXPECT_EQ(path, "Recent|a");
    EXPECT_TRUE(KXMenuItemPath(&path, menu.get(), 1));
    EXPECT_EQ(path, "open");
    EXPECT_FALSE(KXMenuItemPath(&path, menu.get(), 6));
}

TEST(NativeMenuTest, LinesByTheirMarks)
{
    struct Case {
        const char *line;
        const char *label;
        bool disabled;
        const char *data;
    };
    const Case cases[] = {
        {"Plain", "Plain", false, "Plain"},
        {"(Off", "Off", true, "Off"},
        {"((Open", "(Open", false, "(Open"},
        {"Save|save|as", "Save", false, "save|as"},
        {"(Gone|tag", "Gone", true, "tag"},
        {"|only tag", "", false, "only tag"},
    };
    for (const Case &c : cases) {
        auto menu = Menu(c.line);
        ASSERT_NE(menu, nullptr) << c.line;
        ASSERT_EQ(menu->items.size(), 1u) << c.line;
        EXPECT_EQ(menu->items[0].label, c.label) << c.line;
        EXPECT_EQ(menu->items[0].disabled, c.disabled) << c.line;
        EXPECT_EQ(menu->items[0].data, c.data) << c.line;
    }
    auto empty = Menu("");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->items.empty());
}

// Deeper runs nest under the item before them, a run ends at the first
// line not as deep as its first, and ids stay the line numbers.
TEST(NativeMenuTest, NestingFollowsTheTabs)
{
    auto menu = Menu("A\n\tB\n\t\tC\n\tD\nE\n\tF");
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 2u);
    const KXNativeMenu *a = menu->items[0].submenu;
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 2u);
    EXPECT_EQ(a->items[0].label, "B");
    ASSERT_NE(a->items[0].submenu, nullptr);
    EXPECT_EQ(a->items[0].submenu->items[0].label, "C");
    EXPECT_EQ(a->items[1].label, "D");
    EXPECT_EQ(menu->items[1].label, "E");
    std::string path;
    EXPECT_TRUE(KXMenuItemPath(&path, menu.get(), 3));
    EXPECT_EQ(path, "A|B|C");
    EXPECT_TRUE(KXMenuItemPath(&path, menu.get(), 6));
    EXPECT_EQ(path, "E|F");
}

class MenuTrackerTest : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::EngineStackTest::SetUp());
        system.reset(KXShimMemoryWindowsCreate(800, 600));
        memory = KXShimMemoryWindowsOf(system.get());
    }

    // Hands every waiting message to the tracker.
    void Feed(KXMenuTracker &tracker)
    {
        KXShimMessage message;
        while (system->PeekMessage(&message, true))
            tracker.Handle(message);
    }

    // The middle of item `index` of the window's menu, on the screen.
    void ItemMiddle(uintptr_t window, const KXNativeMenu *menu, size_t index, int32_t *x, int32_t *y)
    {
        KXShimRect rect;
        ASSERT_TRUE(system->GetWindowRect(window, &rect));
        // Every item but a separator has the same height; find it from the
        // window's height.
        int32_t separators = 0;
        for (const KXNativeMenuItem &item : menu->items)
            separators += item.separator ? 1 : 0;
        int32_t rows = (rect.height - 4 - 8 * separators) / int32_t(menu->items.size() - separators);
        int32_t top = rect.y + 2;
        for (size_t i = 0; i < index; i++)
            top += menu->items[i].separator ? 8 : rows;
        *x = rect.x + rect.width / 2;
        *y = top + rows / 2;
    }

    std::unique_ptr<KXShimWindowSystem> system;
    KXShimMemoryWindows *memory = nullptr;
};

TEST_F(MenuTrackerTest, ChoosingAnItemOfASubmenu)
{
    auto menu = Menu(kFiveLines);
    KXMenuTracker tracker(system.get(), menu.get(), 100, 120);
    ASSERT_TRUE(tracker.IsShown());
    KXShimRect rect;
    ASSERT_TRUE(system->GetWindowRect(tracker.GetWindow(), &rect));
    EXPECT_EQ(rect.x, 100);
    EXPECT_EQ(rect.y, 120);
    EXPECT_TRUE(system->IsWindowVisible(tracker.GetWindow()));
    // Resting on Recent opens its submenu beside it; the release there
    // picks nothing.
    int32_t x, y;
    ItemMiddle(tracker.GetWindow(), menu.get(), 2, &x, &y);
    KXShimMemoryInjectMove(memory, x, y);
    KXShimMemoryInjectButton(memory, 1, true, x, y);
    KXShimMemoryInjectButton(memory, 1, false, x, y);
    Feed(tracker);
    EXPECT_FALSE(tracker.IsDone());
    // The submenu's window is the one right of the menu.
    int32_t sx = rect.x + rect.width + 10, sy = y;
    KXShimMemoryInjectMove(memory, sx, sy);
    KXShimMemoryInjectButton(memory, 1, true, sx, sy);
    KXShimMemoryInjectButton(memory, 1, false, sx, sy);
    Feed(tracker);
    ASSERT_TRUE(tracker.IsDone());
    EXPECT_EQ(tracker.GetChosen(), 4u);
}

// A disabled item and a separator pick nothing; a release outside the
// menu, or Escape, dismisses it with nothing chosen.
TEST_F(MenuTrackerTest, WhatPicksNothing)
{
    auto menu = Menu(kFiveLines);
    struct Case {
        size_t item;      // the item released on, or 99 for outside
        bool escape;
        bool done;
    };
    const Case cases[] = {{3, false, false}, {1, false, false}, {99, false, true}, {0, true, true}};
    // Keys go to the window with the keyboard: a window of its own here.
    uintptr_t focused = system->CreateWindow(KXShimRect{600, 0, 50, 50}, KXShimWindowStyle{true, false, false, false, false, false, false, false, false, 0, false}, "focus");
    system->ShowWindow(focused, true);
    system->SetFocus(focused);
    for (const Case &c : cases) {
        KXMenuTracker tracker(system.get(), menu.get(), 200, 200);
        ASSERT_TRUE(tracker.IsShown());
        int32_t x = 600, y = 500;
        if (c.item != 99)
            ItemMiddle(tracker.GetWindow(), menu.get(), c.item, &x, &y);
        if (c.escape) {
            KXShimMemoryInjectKey(memory, KXVK_ESCAPE, true, 0);
        } else {
            KXShimMemoryInjectMove(memory, x, y);
            KXShimMemoryInjectButton(memory, 1, true, x, y);
            KXShimMemoryInjectButton(memory, 1, false, x, y);
        }
        Feed(tracker);
        EXPECT_EQ(tracker.IsDone(), c.done) << "item " << c.item;
        EXPECT_EQ(tracker.GetChosen(), 0u) << "item " << c.item;
    }
    // Choosing the first item answers its id, and the windows go with the
    // tracker.
    uintptr_t window;
    {
        KXMenuTracker tracker(system.get(), menu.get(), 200, 200);
        window = tracker.GetWindow();
        int32_t x, y;
        ItemMiddle(window, menu.get(), 0, &x, &y);
        KXShimMemoryInjectButton(memory, 1, true, x, y);
        KXShimMemoryInjectButton(memory, 1, false, x, y);
        Feed(tracker);
        EXPECT_EQ(tracker.GetChosen(), 1u);
    }
    KXShimRect gone;
    EXPECT_FALSE(system->GetWindowRect(window, &gone));
}

// The menu's labels are in the plain face of the menu font: the window is
// as wide as the plain font measures its longest label, with the room
// either side of it (12 left, 20 right, a frame of 2 each side).
TEST_F(MenuTrackerTest, TheLabelsAreInThePlainFace)
{
    const char *savedFont = KXtooltipfont;
    uint16_t savedSize = KXtooltipfontsize;
    KXfontloader = KXGdiFontLoad;
    KXtooltipfont = "DejaVu Sans";
    KXtooltipfontsize = 12;
    const char16_t label[] = u"A rather long label";
    auto menu = Menu("A rather long label\nShort");
    KXName *name = nullptr;
    ASSERT_TRUE(KXNameCreate("DejaVu Sans", &name));
    int32_t widths[2] = {0, 0};
    const uint32_t flags[2] = {0, KXfontflagbold | KXfontflagoblique};
    for (int i = 0; i < 2; i++) {
        KXFont *font = nullptr;
        ASSERT_TRUE(KXFontCreate(name, flags[i], 12, &font));
        widths[i] = KXFontMeasureText(font, label, uint32_t(sizeof label - 2), true, KXGfxTransformMakeIdentity());
        KXFontRelease(font);
    }
    KXNameRelease(name);
    // The two faces measure apart, so the width tells which one was used.
    ASSERT_NE(widths[0], widths[1]);
    {
        KXMenuTracker tracker(system.get(), menu.get(), 100, 100);
        ASSERT_TRUE(tracker.IsShown());
        KXShimRect rect;
        ASSERT_TRUE(system->GetWindowRect(tracker.GetWindow(), &rect));
        EXPECT_EQ(rect.width, widths[0] + 12 + 20 + 4);
    }
    KXtooltipfont = savedFont;
    KXtooltipfontsize = savedSize;
    KXfontloader = nullptr;
    KXGdiFontsFree();
}

// The menu the keys move over: Open, a separator, Recent with a submenu
// of Alpha and Beta, a disabled Quit, Save and Send (ids are line numbers).
const char *kKeyMenu = "Open\n-\nRecent\n\tAlpha|a\n\tBeta|b\n(Quit\nSave\nSend";

// Each run presses the keys (a letter stands for its key) over a fresh
// menu and tells whether the menu is done and what was chosen.
TEST_F(MenuTrackerTest, KeysMoveOpenAndChoose)
{
    auto menu = Menu(kKeyMenu);
    const uint32_t D = KXVK_DOWN, U = KXVK_UP, L = KXVK_LEFT, R = KXVK_RIGHT, E = KXVK_ESCAPE,
                   N = KXVK_RETURN, H = KXVK_HOME, X = KXVK_END, S = KXVK_SPACE;
    struct Case {
        std::vector<uint32_t> keys;
        bool done;
        uint32_t chosen;
    };
    const Case cases[] = {
        {{D, N}, true, 1},                 // the first item
        {{D, D, D, N}, true, 7},           // past Recent, over the disabled Quit
        {{U, N}, true, 8},                 // up from nothing: the last item
        {{D, U, N}, true, 8},              // up from the first wraps
        {{D, D, D, D, D, N}, true, 1},     // down from the last wraps
        {{X, N}, true, 8},
        {{D, D, H, S}, true, 1},           // space chooses as Return does
        {{D, D, N}, false, 0},             // Return on Recent opens it
        {{D, D, N, N}, true, 4},           // ... with its first item armed
        {{D, D, R, D, N}, true, 5},
        {{D, D, R, D, D, N}, true, 4},     // wrapping within the submenu
        {{D, D, R, L, D, N}, true, 7},     // Left closes it, Recent stays armed
        {{D, D, R, E, D, N}, true, 7},     // so does Escape
        {{D, D, R, E, E}, true, 0},        // Escape on the top menu dismisses
        {{E}, true, 0},
        {{D, R, N}, true, 1},              // Right on a plain item does nothing
        {{N}, false, 0},                   // nothing armed: nothing chosen
        {{'S', N}, true, 7},               // a letter: the next item with it
        {{'S', 'S', N}, true, 8},
        {{'S', 'S', 'S', N}, true, 7},
        {{'Q', N}, false, 0},              // Quit cannot be chosen
        {{D, D, R, 'B', N}, true, 5},      // letters within a submenu
        {{'Z', D, N}, true, 1},
    };
    for (const Case &c : cases) {
        KXMenuTracker tracker(system.get(), menu.get(), 100, 100);
        ASSERT_TRUE(tracker.IsShown());
        std::string keys;
        for (uint32_t key : c.keys) {
            keys += std::to_string(key) + " ";
            KXShimMemoryInjectKey(memory, key, true, 0);
            KXShimMemoryInjectKey(memory, key, false, 0);
        }
        Feed(tracker);
        EXPECT_EQ(tracker.IsDone(), c.done) << keys;
        EXPECT_EQ(tracker.GetChosen(), c.chosen) << keys;
    }
}

// The menu takes the keyboard from the window that has the focus while it
// is up and gives it back when it goes; the item the keys arm is drawn
// highlighted.
TEST_F(MenuTrackerTest, TheMenuHoldsTheKeyboard)
{
    auto menu = Menu(kKeyMenu);
    uintptr_t focused = system->CreateWindow(KXShimRect{600, 0, 50, 50}, KXShimWindowStyle{true, false, false, false, false, false, false, false, false, 0, false}, "focus");
    system->ShowWindow(focused, true);
    system->SetFocus(focused);
    KXShimMessage message;
    while (system->PeekMessage(&message, true)) {
    }
    {
        KXMenuTracker tracker(system.get(), menu.get(), 100, 100);
        Feed(tracker);
        int32_t x, y;
        ItemMiddle(tracker.GetWindow(), menu.get(), 0, &x, &y);
        uint32_t pixel = 0;
        ASSERT_TRUE(system->GetPixels(tracker.GetWindow(), 4, y - 100, 1, 1, &pixel));
        EXPECT_NE(pixel & 0xFFFFFF, 0x000080u);
        KXShimMemoryInjectKey(memory, KXVK_DOWN, true, 0);
        ASSERT_TRUE(system->PeekMessage(&message, false));
        EXPECT_EQ(message.message, uint32_t(KXWM_KEYDOWN));
        EXPECT_EQ(message.window, tracker.GetWindow());
        Feed(tracker);
        ASSERT_TRUE(system->GetPixels(tracker.GetWindow(), 4, y - 100, 1, 1, &pixel));
        EXPECT_EQ(pixel & 0xFFFFFF, 0x000080u);
        // A second item armed by the pointer is what the keys move from.
        ItemMiddle(tracker.GetWindow(), menu.get(), 4, &x, &y);
        KXShimMemoryInjectMove(memory, x, y);
        KXShimMemoryInjectKey(memory, KXVK_DOWN, true, 0);
        KXShimMemoryInjectKey(memory, KXVK_RETURN, true, 0);
        Feed(tracker);
        EXPECT_EQ(tracker.GetChosen(), 8u);
    }
    KXShimMemoryInjectKey(memory, KXVK_DOWN, true, 0);
    ASSERT_TRUE(system->PeekMessage(&message, true));
    EXPECT_EQ(message.window, focused);
}

}  // namespace
