// A menu of forty items cut to a fraction of its height: the pointer at
// its bottom or top edge scrolls it one item per tick of the display's
// timer queue (every 50 milliseconds in the edge band, every 20 beyond
// the window) until its end, leaving the zones stops it; tab traversal
// scrolls the focused item into view; bands with arrows mark the cut
// edges; closing gives the menu its full height back.
#include "controls/ctl_button.h"
#include "media/med_bitmap.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "services/svc_clock.h"
#include "tests/support/engine_stack.h"
#include "tests/support/image_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char *const kScript =
    "on makeMenu\n"
    "  create card\n"
    "  create button \"m\"\n"
    "  set the rect of button \"m\" to 10,10,110,30\n"
    "  go stack \"enginetest\"\n"
    "  go to last card\n"
    "  set the style of button \"m\" to \"menu\"\n"
    "  set the menuMode of button \"m\" to \"pulldown\"\n"
    "  put empty into tText\n"
    "  repeat with i = 1 to 40\n"
    "    put \"Item\" && i & cr after tText\n"
    "  end repeat\n"
    "  set the text of button \"m\" to tText\n"
    "end makeMenu\n";

// The height the menu is cut to, and the width it is widened to so that
// the centre of its bands lies clear of the item labels.
const uint16_t kCutHeight = 150;
const uint16_t kWideWidth = 200;
const uint32_t kBlack = 0xFF000000u;

class MenuScroll : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("makeMenu"));
        button = static_cast<KXButton *>(stack->FindControlByName(KXobjecttypebutton, "m"));
        ASSERT_NE(button, nullptr);
        PointerTo(20, 20);
        button->OpenMenu(false);
        menu = button->menuStack;
        ASSERT_NE(menu, nullptr);
        ASSERT_NE(menu->openCount, 0u);
        KXObject *control = menu->controls;
        ASSERT_NE(control, nullptr);
        do {
            items.push_back(static_cast<KXControl *>(control));
            control = static_cast<KXObject *>(control->Next());
        } while (control != menu->controls);
        ASSERT_EQ(items.size(), 40u);
        step = items[0]->rect.height;
        ASSERT_GT(step, 0);
        firstTop = items[0]->rect.y;
        fullHeight = menu->rect.height;
        ASSERT_GT(fullHeight, 3 * kCutHeight);
        // Wider, and cut the way fitting the menu to a small screen cuts it.
        menu->rect.width = kWideWidth;
        for (KXControl *item : items)
            item->rect.width = uint16_t(kWideWidth - 2 * item->rect.x);
        menu->menuHeight = fullHeight;
        menu->rect.height = menu->minHeight = menu->maxHeight = kCutHeight;
        menu->RequestWindowRect(menu->rect);
        menu->UpdateCardRect();
        card = static_cast<KXCard *>(menu->currentCard);
        ASSERT_NE(card, nullptr);
    }
    void TearDown() override
    {
        if (button != nullptr && button->IsMenuOpen())
            button->CloseMenu(false, true);
        EngineStackTest::TearDown();
    }
    // When the menu's next scroll step is due, in seconds from now; -1
    // when none is waiting.
    double DueIn()
    {
        for (uint32_t i = 0; i < KXdisplay->GetPendingMessageCount(); i++) {
            const KXPendingMessage &entry = KXdisplay->GetPendingMessage(i);
            if (entry.target == menu && entry.name == KXnameinternal)
                return entry.due - KXTimeNow();
        }
        return -1;
    }
    // The display's queue runs at the time the step is due: the step is
    // the first entry delivered.
    void DeliverStep()
    {
        double due = 0;
        for (uint32_t i = 0; i < KXdisplay->GetPendingMessageCount(); i++) {
            const KXPendingMessage &entry = KXdisplay->GetPendingMessage(i);
            if (entry.target == menu && entry.name == KXnameinternal)
                due = entry.due;
        }
        ASSERT_GT(due, 0);
        for (uint32_t i = 0; i < KXdisplay->GetPendingMessageCount(); i++)
            ASSERT_GE(KXdisplay->GetPendingMessage(i).due, due) << "another entry comes first";
        double now = due, next = due + 1;
        ASSERT_TRUE(KXdisplay->HandlePendingMessages(&now, &next, true));
    }
    // The menu scrolled to the offset (0 or negative), nothing under way.
    void ScrollTo(int32_t offset)
    {
        KXdisplay->CancelMessage(menu, KXnameinternal);
        menu->menuScrollState = KXmenuscrollnone;
        menu->ScrollMenu(offset - menu->menuScroll, false);
        ASSERT_EQ(menu->menuScroll, offset);
    }
    int32_t EndOffset() const { return int32_t(kCutHeight) - int32_t(fullHeight); }
    // The pixels of the menu as its window shows them, written as a PNG.
    std::vector<uint32_t> Render(const std::string &name)
    {
        std::vector<uint32_t> out;
        KXBitmap *bitmap = menu->RenderToBitmap();
        EXPECT_NE(bitmap, nullptr);
        if (bitmap == nullptr)
            return out;
        EXPECT_EQ(bitmap->width, kWideWidth);
        EXPECT_EQ(bitmap->height, kCutHeight);
        for (uint32_t y = 0; y < bitmap->height; y++)
            out.insert(out.end(), KXBitmapRow(bitmap, y), KXBitmapRow(bitmap, y) + bitmap->width);
        KXBitmapDestroy(bitmap);
        kxtest::WriteRenderedPng(out, kWideWidth, kCutHeight, "menuscroll_" + name);
        return out;
    }
    // Whether the band of 16 rows from the top row holds the arrow: fore
    // colour at the triangle's centre, none 7 pixels to either side.
    static bool ArrowIn(const std::vector<uint32_t> &pixels, int top)
    {
        auto at = [&pixels](int x, int y) { return pixels[size_t(y) * kWideWidth + size_t(x)]; };
        int centre = kWideWidth / 2, middle = top + 8;
        return at(centre, middle) == kBlack && at(centre - 7, middle) != kBlack && at(centre + 7, middle) != kBlack;
    }

    KXButton *button = nullptr;
    KXStack *menu = nullptr;
    KXCard *card = nullptr;
    std::vector<KXControl *> items;
    int32_t step = 0;
    int32_t firstTop = 0;
    uint16_t fullHeight = 0;
};

// The pointer rests in a zone: one step at once, then one per tick at the
// rate of the zone, each by the height of an item, the last by what is
// left; then nothing more is scheduled.
TEST_F(MenuScroll, ThePointerAtAnEdgeScrollsOneItemPerTickUntilTheEnd)
{
    struct Case {
        const char *what;
        bool fromEnd;       // starts scrolled to its end
        int16_t y;          // where the pointer rests
        uint8_t scrollState;
        double earliest, latest;  // seconds to the next tick
    } cases[] = {
        {"bottom band", false, int16_t(kCutHeight - 8), KXmenuscrolldown, 0.03, 0.05},
        {"below the window", false, int16_t(kCutHeight + 5), KXmenuscrolldownfast, 0.0, 0.02},
        {"top zone", true, 4, KXmenuscrollup, 0.03, 0.05},
        {"above the window", true, -5, KXmenuscrollupfast, 0.0, 0.02},
    };
    int32_t distance = int32_t(fullHeight) - int32_t(kCutHeight);
    int32_t ticks = (distance + step - 1) / step;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(ScrollTo(c.fromEnd ? EndOffset() : 0));
        int32_t end = c.fromEnd ? 0 : EndOffset();
        int32_t sign = c.fromEnd ? 1 : -1;
        // A tick is due its delay after the engine asked for it, which is
        // no earlier than `asked`: under load the test reads it later.
        double asked = KXTimeNow();
        menu->MouseMove(20, c.y);
        EXPECT_EQ(menu->menuScrollState, c.scrollState);
        EXPECT_EQ(menu->menuScroll, (c.fromEnd ? EndOffset() : 0) + sign * step);
        // No item is under the pointer while the menu scrolls.
        EXPECT_EQ(card->GetMouseFocus(), nullptr);
        int32_t count = 1;
        while (DueIn() >= 0 && count <= ticks) {
            double due = DueIn();
            EXPECT_GT(due + KXTimeNow() - asked, c.earliest);
            EXPECT_LE(due, c.latest);
            int32_t before = menu->menuScroll;
            asked = KXTimeNow();
            ASSERT_NO_FATAL_FAILURE(DeliverStep());
            count++;
            int32_t expected = c.fromEnd ? std::min(before + step, 0) : std::max(before - step, EndOffset());
            EXPECT_EQ(menu->menuScroll, expected);
        }
        EXPECT_EQ(count, ticks);
        EXPECT_EQ(menu->menuScroll, end);
        EXPECT_EQ(menu->menuScrollState, KXmenuscrollnone);
        EXPECT_LT(DueIn(), 0);
        // The items moved with the offset: the last one ends above the
        // bottom edge at the end, the first one starts where it was at 0.
        if (c.fromEnd)
            EXPECT_EQ(items[0]->rect.y, firstTop);
        else
            EXPECT_EQ(items[39]->rect.y + items[39]->rect.height, int32_t(kCutHeight) - firstTop);
    }
}

// Leaving the zones stops the scroll where it is; beside the menu with no
// item holding the pointer there is no zone either.
TEST_F(MenuScroll, LeavingTheZonesStopsTheScroll)
{
    menu->MouseMove(20, int16_t(kCutHeight - 4));
    ASSERT_EQ(menu->menuScroll, -step);
    ASSERT_GE(DueIn(), 0);
    menu->MouseMove(20, int16_t(kCutHeight / 2));
    EXPECT_EQ(menu->menuScrollState, KXmenuscrollnone);
    EXPECT_LT(DueIn(), 0);
    EXPECT_EQ(menu->menuScroll, -step);
    // The item under the pointer holds it again.
    KXControl *under = card->GetMouseFocus();
    ASSERT_NE(under, nullptr);
    // Beside the menu, over the open submenu of that item, there is no
    // zone; with its submenu closed the item keeps the zones.
    under->state |= KXbuttonstatemenuopen;
    menu->MouseMove(int16_t(kWideWidth + 30), int16_t(kCutHeight + 5));
    EXPECT_EQ(menu->menuScrollState, KXmenuscrollnone);
    EXPECT_EQ(menu->menuScroll, -step);
    under->state &= ~KXbuttonstatemenuopen;
    menu->MouseMove(20, int16_t(kCutHeight / 2));
    ASSERT_EQ(card->GetMouseFocus(), under);
    menu->MouseMove(int16_t(kWideWidth + 30), int16_t(kCutHeight + 5));
    EXPECT_EQ(menu->menuScrollState, KXmenuscrolldownfast);
    EXPECT_EQ(menu->menuScroll, -2 * step);
    // A menu that is not cut has no zones.
    ASSERT_NO_FATAL_FAILURE(ScrollTo(0));
    menu->menuHeight = 0;
    menu->MouseMove(20, int16_t(kCutHeight - 4));
    EXPECT_EQ(menu->menuScrollState, KXmenuscrollnone);
    EXPECT_EQ(menu->menuScroll, 0);
    menu->menuHeight = fullHeight;
}

// Moving the focus through the items (tab, the arrow keys of an open
// menu) keeps the focused item inside what the bands leave visible,
// scrolling no further than needed, down to the end and back to the top.
TEST_F(MenuScroll, TraversalScrollsTheFocusedItemIntoView)
{
    ASSERT_EQ(card->GetFocusedControl(), items[0]);
    const int32_t band = KXmenuscrollband;
    auto expectVisible = [&](size_t n, int32_t before) {
        KXControl *focused = card->GetFocusedControl();
        ASSERT_EQ(focused, items[n]);
        int32_t top = focused->rect.y, bottom = top + focused->rect.height;
        bool moreBelow = menu->menuScroll > EndOffset();
        EXPECT_GE(top, menu->menuScroll < 0 ? band : 0) << "item " << n + 1;
        EXPECT_LE(bottom, kCutHeight - (moreBelow ? band : 0)) << "item " << n + 1;
        // A scroll goes just far enough: the item then touches a band, or
        // the menu reached its end.
        if (menu->menuScroll != before && menu->menuScroll != 0 && menu->menuScroll != EndOffset()) {
            EXPECT_TRUE(bottom == kCutHeight - band || top == band) << "item " << n + 1;
        }
    };
    for (size_t n = 1; n < items.size(); n++) {
        int32_t before = menu->menuScroll;
        EXPECT_TRUE(menu->FocusNext(false));
        expectVisible(n, before);
    }
    EXPECT_EQ(menu->menuScroll, EndOffset());
    for (size_t n = items.size() - 1; n-- > 0;) {
        int32_t before = menu->menuScroll;
        EXPECT_TRUE(menu->FocusPrevious(false));
        expectVisible(n, before);
    }
    EXPECT_EQ(menu->menuScroll, 0);
}

// The arrow at the top shows only while items lie above, the one at the
// bottom only while items lie below; a menu that is not cut has none.
TEST_F(MenuScroll, TheBandsShowWhereItemsAreHidden)
{
    struct Case {
        const char *name;
        int32_t offset;
        bool cut;
        bool top, bottom;
    } cases[] = {
        {"at_start", 0, true, false, true},
        {"in_middle", -3 * step, true, true, true},
        {"at_end", EndOffset(), true, true, false},
        {"not_cut", 0, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(ScrollTo(c.offset));
        menu->menuHeight = c.cut ? fullHeight : 0;
        std::vector<uint32_t> pixels = Render(c.name);
        ASSERT_EQ(pixels.size(), size_t(kWideWidth) * kCutHeight);
        EXPECT_EQ(ArrowIn(pixels, 0), c.top);
        EXPECT_EQ(ArrowIn(pixels, kCutHeight - KXmenuscrollband), c.bottom);
    }
    menu->menuHeight = fullHeight;
}

// Closing the menu puts its items back and gives it its full height, also
// as its minimum and maximum; a scroll under way ends.
TEST_F(MenuScroll, ClosingRestoresTheFullHeight)
{
    struct Case {
        const char *what;
        bool scrolling;  // the pointer rests in the bottom band
        int32_t offset;
    } cases[] = {
        {"scrolling", true, 0},
        {"scrolled", false, -5 * step},
        {"cut only", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!button->IsMenuOpen()) {
            button->OpenMenu(false);
            ASSERT_EQ(button->menuStack, menu);
            menu->menuHeight = fullHeight;
            menu->rect.height = menu->minHeight = menu->maxHeight = kCutHeight;
        }
        ASSERT_NO_FATAL_FAILURE(ScrollTo(c.offset));
        if (c.scrolling) {
            menu->MouseMove(20, int16_t(kCutHeight - 4));
            ASSERT_GE(DueIn(), 0);
        }
        button->CloseMenu(false, true);
        EXPECT_EQ(menu->openCount, 0u);
        EXPECT_EQ(menu->menuScroll, 0);
        EXPECT_EQ(menu->menuScrollState, KXmenuscrollnone);
        EXPECT_LT(DueIn(), 0);
        EXPECT_EQ(menu->rect.height, fullHeight);
        EXPECT_EQ(menu->minHeight, fullHeight);
        EXPECT_EQ(menu->maxHeight, fullHeight);
        EXPECT_EQ(items[0]->rect.y, firstTop);
    }
}

}  // namespace

namespace {

const char *const kBarScript =
    "on makeBar\n"
    "  create button \"File\"\n"
    "  set the style of button \"File\" to \"menu\"\n"
    "  set the menuMode of button \"File\" to \"pulldown\"\n"
    "  set the text of button \"File\" to \"Open/O\" & cr & \"Quit/Q\"\n"
    "  create button \"Edit\"\n"
    "  set the style of button \"Edit\" to \"menu\"\n"
    "  set the menuMode of button \"Edit\" to \"pulldown\"\n"
    "  set the text of button \"Edit\" to \"Copy/C\"\n"
    "  group button \"File\" and button \"Edit\"\n"
    "  set the name of the owner of button \"File\" to \"bar\"\n"
    "  go stack \"enginetest\"\n"
    "end makeBar\n"
    "on useBar\n  set the menubar of this stack to \"bar\"\nend useBar\n";

class MenuBar : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(GiveScript(kBarScript));
        ASSERT_NO_FATAL_FAILURE(Call("makeBar"));
        for (const char *name : {"File", "Edit"}) {
            auto *button = static_cast<KXButton *>(stack->FindControlByName(KXobjecttypebutton, name));
            ASSERT_NE(button, nullptr);
            buttons.push_back(button);
        }
        bar = static_cast<KXGroup *>(stack->FindControlByName(KXobjecttypegroup, "bar"));
        ASSERT_NE(bar, nullptr);
        // As read from a file: no menu is built before one opens.
        for (KXButton *button : buttons)
            button->FreeMenu(true);
        KXmenubar = KXdefaultmenubar = nullptr;
    }
    void TearDown() override
    {
        KXmenubar = KXdefaultmenubar = nullptr;
        EngineStackTest::TearDown();
    }
    // The button whose menu takes the key with control held, or null.
    static KXObject *ShortcutOf(char key)
    {
        const KXAccelerator *found =
            KXaccelerators.Find(uint16_t(key), 2, [](const KXAccelerator &) { return true; });
        return found != nullptr ? found->button : nullptr;
    }

    std::vector<KXButton *> buttons;
    KXGroup *bar = nullptr;
};

// The display builds the menus of the menubar's buttons, so their
// shortcuts answer before any menu was opened; without a menubar in use
// the default one is built and becomes the one in use; with neither
// nothing is built.
TEST_F(MenuBar, UpdatingTheMenubarBuildsItsMenus)
{
    for (KXButton *button : buttons)
        ASSERT_EQ(button->menuStack, nullptr);
    ASSERT_EQ(ShortcutOf('q'), nullptr);
    KXdisplay->UpdateMenubar();
    EXPECT_EQ(KXmenubar, nullptr);
    EXPECT_EQ(buttons[0]->menuStack, nullptr);
    KXdefaultmenubar = bar;
    KXdisplay->UpdateMenubar();
    EXPECT_EQ(KXmenubar, bar);
    for (KXButton *button : buttons)
        EXPECT_NE(button->menuStack, nullptr);
    EXPECT_EQ(ShortcutOf('q'), buttons[0]);
    EXPECT_EQ(ShortcutOf('c'), buttons[1]);
    // A menu built already stays as it is.
    KXStack *built = buttons[0]->menuStack;
    KXdisplay->UpdateMenubar();
    EXPECT_EQ(buttons[0]->menuStack, built);
}

// A stack naming its menubar makes it the one in use and builds its
// menus, when it is the active stack; and again when it becomes active.
TEST_F(MenuBar, TheActiveStacksMenubarAnswersItsShortcuts)
{
    stack->KeyFocusIn();
    ASSERT_NE(stack->state & KXstackstateactive, 0u);
    ASSERT_NO_FATAL_FAILURE(Call("useBar"));
    EXPECT_EQ(KXmenubar, bar);
    EXPECT_EQ(ShortcutOf('q'), buttons[0]);
    stack->KeyFocusOut();
    for (KXButton *button : buttons)
        button->FreeMenu(true);
    KXmenubar = nullptr;
    ASSERT_EQ(ShortcutOf('q'), nullptr);
    stack->KeyFocusIn();
    EXPECT_EQ(KXmenubar, bar);
    EXPECT_EQ(ShortcutOf('q'), buttons[0]);
}

}  // namespace
