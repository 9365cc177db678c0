// The tooltip window with the engine's pointer routes: a control's tooltip
// comes due toolTipDelay after the pointer rests on it, shows measured line
// by line below the pointer, hides after toolTipTime, and is kept back or
// hidden by the cases that the table of each test lists.
#include "graphics/draw/drw_gfxcontext.h"
#include "objects/obj_card.h"
#include "objects/obj_tooltip.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_fonts.h"
#include "services/svc_clock.h"
#include "tests/support/engine_stack.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char *const kScript =
    "on makeButton\n"
    "  create card\n"
    "  create button \"b\"\n"
    "  set the rect of button \"b\" to 10,10,110,40\n"
    "  set the toolTip of button \"b\" to \"one\" & lf & \"the longer line\"\n"
    "  create button \"plain\"\n"
    "  set the rect of button \"plain\" to 10,200,110,240\n"
    "  go stack \"enginetest\"\n"
    "  go to last card\n"
    "end makeButton\n";

const char *const kTipText = "one\nthe longer line";

class Tooltip : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        KXfontloader = KXGdiFontLoad;
        KXtooltipfont = "DejaVu Sans";
        KXtooltipfontsize = 12;
        KXtooltipdelay = 500;
        KXtooltiptime = 5000;
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("makeButton"));
        ASSERT_NE(KXtooltip, nullptr);
        stack->state |= KXstackstateactive;
    }
    void TearDown() override
    {
        EngineStackTest::TearDown();
        KXfontloader = nullptr;
        KXGdiFontsFree();
        KXtooltipdelay = 500;
    }
    // When the tooltip's message is due, in seconds from now; -1 when none
    // is waiting.
    double DueIn(KXName *message)
    {
        for (uint32_t i = 0; i < KXdisplay->GetPendingMessageCount(); i++) {
            const KXPendingMessage &entry = KXdisplay->GetPendingMessage(i);
            if (entry.target == KXtooltip && entry.name == message)
                return entry.due - KXTimeNow();
        }
        return -1;
    }
    // The pointer comes to rest on the point: it enters what lies there,
    // then moves on it once more.
    void RestAt(int16_t x, int16_t y)
    {
        PointerTo(x, y);
        PointerTo(x, y);
    }
    // The pending show arrives: it leaves the queue and reaches the tip.
    void ShowIsDue()
    {
        KXdisplay->CancelMessage(KXtooltip, KXnameinternal);
        KXtooltip->HandleTimer(KXnameinternal, nullptr);
    }
};

TEST_F(Tooltip, ShowsAfterTheDelayMeasuredLineByLineBelowThePointer)
{
    RestAt(20, 20);
    EXPECT_FALSE(KXtooltip->IsShown());
    double due = DueIn(KXnameinternal);
    EXPECT_GT(due, 0.4);
    EXPECT_LE(due, 0.5);
    ShowIsDue();
    ASSERT_TRUE(KXtooltip->IsShown());
    EXPECT_STREQ(KXtooltip->GetText(), kTipText);

    // The size from the lines measured one by one in the tooltip font.
    ASSERT_NE(KXtooltip->tipFont, nullptr);
    const KXGfxTransform identity = {1, 0, 0, 1, 0, 0};
    int32_t first = KXFontMeasureText(KXtooltip->tipFont, "one", 3, false, identity);
    int32_t second = KXFontMeasureText(KXtooltip->tipFont, "the longer line", 15, false, identity);
    ASSERT_GT(second, first);
    int32_t lineHeight = KXFontGetAscent(KXtooltip->tipFont) + KXFontGetDescent(KXtooltip->tipFont);
    EXPECT_EQ(KXtooltip->rect.width, second + 8);
    EXPECT_EQ(KXtooltip->rect.height, 2 * (lineHeight + 3));
    // Its top-left corner lies 16 pixels below the pointer on the screen.
    uint32_t screen = stack->StackToScreenPoint(KXPointPack(20, 20));
    EXPECT_EQ(KXtooltip->rect.x, KXPointPackedX(screen));
    EXPECT_EQ(KXtooltip->rect.y, KXPointPackedY(screen) + 16);

    // Moving on it, the tip stays up for toolTipTime, then goes.
    PointerTo(21, 20);
    EXPECT_LT(DueIn(KXnameinternal), 0);
    double hide = DueIn(KXnameinternal2);
    EXPECT_GT(hide, 4.9);
    EXPECT_LE(hide, 5.0);
    KXtooltip->HandleTimer(KXnameinternal2, nullptr);
    EXPECT_FALSE(KXtooltip->IsShown());

    // A show that finds the pointer away from its control does nothing.
    KXtooltip->SetTarget(300, 100, KXtooltip->GetTarget());
    ShowIsDue();
    EXPECT_FALSE(KXtooltip->IsShown());
}

TEST_F(Tooltip, WhatKeepsATipBack)
{
    struct Case {
        const char *what;
        uint32_t delay;
        bool active;
        uint32_t mode;
        int16_t x, y;    // where the pointer rests
        int16_t leftX, leftY;  // where it goes before the tip is due (-1: stays)
        bool pending;
        bool shows;
    };
    const Case cases[] = {
        {"the active stack", 500, true, KXstackmodetoplevel, 20, 20, -1, -1, true, true},
        {"a delay of 0", 0, true, KXstackmodetoplevel, 20, 20, -1, -1, false, false},
        {"moved off to the card", 500, true, KXstackmodetoplevel, 20, 20, 300, 100, false, false},
        {"moved to a control without a tip", 500, true, KXstackmodetoplevel, 20, 20, 20, 210, false, false},
        {"a document stack without the focus", 500, false, KXstackmodetoplevel, 20, 20, -1, -1, true, false},
        {"a palette without the focus", 500, false, KXstackmodepalette, 20, 20, -1, -1, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KXtooltipdelay = c.delay;
        stack->state = c.active ? (stack->state | KXstackstateactive) : (stack->state & ~KXstackstateactive);
        stack->mode = uint16_t(c.mode);
        RestAt(c.x, c.y);
        if (c.leftX >= 0)
            RestAt(c.leftX, c.leftY);
        bool pending = DueIn(KXnameinternal) >= 0;
        EXPECT_EQ(pending, c.pending);
        if (pending)
            ShowIsDue();
        EXPECT_EQ(KXtooltip->IsShown(), c.shows);
        // The pointer leaves the stack before the next case.
        stack->MouseLeave();
        EXPECT_FALSE(KXtooltip->IsShown());
    }
}

TEST_F(Tooltip, APressAKeyOrLeavingHidesTheTip)
{
    struct Case {
        const char *what;
        void (*act)(KXStack *stack);
        bool textKept;
    };
    const Case cases[] = {
        {"a press", [](KXStack *s) { s->currentCard->MouseDown(1); }, true},
        {"a key", [](KXStack *s) { s->currentCard->KeyDown("a", 'a'); }, true},
        {"leaving the control", [](KXStack *s) { s->currentCard->MouseMove(300, 100); }, false},
        {"leaving the stack", [](KXStack *s) { s->MouseLeave(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RestAt(20, 20);
        ShowIsDue();
        ASSERT_TRUE(KXtooltip->IsShown());
        c.act(stack);
        EXPECT_FALSE(KXtooltip->IsShown());
        // Nothing brings it back by itself.
        EXPECT_LT(DueIn(KXnameinternal), 0);
        EXPECT_EQ(KXtooltip->GetText() != nullptr, c.textKept);
        stack->currentCard->MouseUp(1);
        stack->MouseLeave();
    }
}

TEST_F(Tooltip, ANewTooltipOfTheControlShowsAtOnce)
{
    RestAt(20, 20);
    ShowIsDue();
    ASSERT_TRUE(KXtooltip->IsShown());
    uint16_t oldWidth = KXtooltip->rect.width;
    SetGlobal("gLog", "");
    GiveScript(std::string(kScript) + "on retip\n  set the toolTip of button \"b\" to \"x\"\nend retip\n");
    Call("retip");
    EXPECT_TRUE(KXtooltip->IsShown());
    EXPECT_STREQ(KXtooltip->GetText(), "x");
    EXPECT_LT(KXtooltip->rect.width, oldWidth);
}

}  // namespace

namespace {

// The shown tip drawn into pixels of its own size.
std::vector<uint32_t> RenderTip(int *width, int *height)
{
    *width = KXtooltip->rect.width;
    *height = KXtooltip->rect.height;
    std::vector<uint32_t> pixels(size_t(*width) * size_t(*height), 0);
    KXGfxDrawContext context(uint32_t(*width), uint32_t(*height), uint32_t(*width * 4), pixels.data(), true);
    context.SetFunction(3);
    context.SetOpacity(255);
    KXtooltip->Render(&context, KXRectangle{0, 0, uint16_t(*width), uint16_t(*height)});
    return pixels;
}

TEST_F(Tooltip, RendersEachLineInsideItsBandOverTheTooltipColour)
{
    RestAt(20, 20);
    ShowIsDue();
    ASSERT_TRUE(KXtooltip->IsShown());
    int w, h;
    std::vector<uint32_t> pixels = RenderTip(&w, &h);
    auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; };
    // A border all round, the tooltip colour inside it.
    EXPECT_EQ(at(0, 0), 0u);
    EXPECT_EQ(at(w - 1, h - 1), 0u);
    EXPECT_EQ(at(1, h - 2), 0xFFFFE7u);
    EXPECT_EQ(at(w - 2, 1), 0xFFFFE7u);
    // Each line's ink lies in its own band, from x 4 to the line's width.
    int32_t ascent = KXFontGetAscent(KXtooltip->tipFont), descent = KXFontGetDescent(KXtooltip->tipFont);
    const char *lines[2] = {"one", "the longer line"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(lines[i]);
        int baseline = (i + 1) * (ascent + descent) + 3 * i;
        int32_t lineWidth = KXFontMeasureText(KXtooltip->tipFont, lines[i], uint32_t(std::strlen(lines[i])), false,
                                              KXGfxTransformMakeIdentity());
        int ink = 0, left = w, right = -1;
        for (int y = std::max(1, baseline - ascent); y < std::min(h - 1, baseline + descent); y++)
            for (int x = 1; x < w - 1; x++)
                if (at(x, y) != 0xFFFFE7u) {
                    ink++;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        EXPECT_GT(ink, 10);
        EXPECT_GE(left, 4);
        EXPECT_LE(left, 6);
        EXPECT_LE(right, 4 + lineWidth);
        EXPECT_GE(right, 4 + lineWidth - 3);
    }
}

// The tip is in the plain face of the tooltip font: measured as the plain
// font measures its longer line, not bold or slanted.
TEST_F(Tooltip, TheTipIsInThePlainFace)
{
    RestAt(20, 20);
    ShowIsDue();
    ASSERT_TRUE(KXtooltip->IsShown());
    ASSERT_NE(KXtooltip->tipFont, nullptr);
    EXPECT_EQ(KXtooltip->tipFont->styleFlags & (KXfontflagbold | KXfontflagitalic | KXfontflagoblique), 0u);
    KXName *name = nullptr;
    ASSERT_TRUE(KXNameCreate("DejaVu Sans", &name));
    KXFont *plain = nullptr, *bold = nullptr;
    ASSERT_TRUE(KXFontCreate(name, 0, 12, &plain));
    ASSERT_TRUE(KXFontCreate(name, KXfontflagbold | KXfontflagoblique, 12, &bold));
    KXNameRelease(name);
    const KXGfxTransform identity = KXGfxTransformMakeIdentity();
    int32_t plainWidth = KXFontMeasureText(plain, "the longer line", 15, false, identity);
    int32_t boldWidth = KXFontMeasureText(bold, "the longer line", 15, false, identity);
    KXFontRelease(plain);
    KXFontRelease(bold);
    // The two faces measure apart, so the width tells which one the tip has.
    ASSERT_NE(plainWidth, boldWidth);
    EXPECT_EQ(KXtooltip->rect.width, plainWidth + 8);
}

TEST_F(Tooltip, ATipOutsideAsciiIsMeasuredAsItIsDrawn)
{
    RestAt(20, 20);
    ShowIsDue();
    // A tip on screen shows a new text at once.
    KXtooltip->SetText("\xC3\xA9t\xC3\xA9 \xC3\xA0 \xC3\xBC");
    ASSERT_TRUE(KXtooltip->IsShown());
    const uint16_t units[] = {0xE9, 't', 0xE9, ' ', 0xE0, ' ', 0xFC};
    int32_t width = KXFontMeasureText(KXtooltip->tipFont, units, sizeof units, true, KXGfxTransformMakeIdentity());
    EXPECT_EQ(KXtooltip->rect.width, width + 8);
    int w, h;
    std::vector<uint32_t> pixels = RenderTip(&w, &h);
    int right = -1;
    for (int y = 1; y < h - 1; y++)
        for (int x = 1; x < w - 1; x++)
            if ((pixels[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF) != 0xFFFFE7u)
                right = std::max(right, x);
    EXPECT_GE(right, 4 + width - 3);
    EXPECT_LE(right, 4 + width);
}

}  // namespace
