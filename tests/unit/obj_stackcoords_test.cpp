// Stack coordinates: the scroll, view, device and screen transforms, the
// fullscreen fits of the view, window ids and the visible card area. Every
// expectation is worked out here from the geometry itself (scale, then
// offset), not read back from the code under test.
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "platform/windows/win_display.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A display with monitors of our choosing, a fixed window content area
// and window ids that are the windows' own addresses.
class FakeDisplay : public KXDisplay {
public:
    bool GetDisplays(bool, KXDisplayInfo **out, uint32_t *count) override
    {
        if (displays.empty())
            return false;
        *out = displays.data();
        *count = uint32_t(displays.size());
        return true;
    }
    bool ForcesFullscreen() override { return forced; }
    bool GetWindowGeometry(KXWindowRef, KXRectangle *r) override
    {
        *r = content;
        return true;
    }
    uintptr_t GetNativeWindowHandle(KXWindowRef window) override { return window.handle; }
    std::vector<KXDisplayInfo> displays;
    bool forced = false;
    KXRectangle content{0, 0, 0, 0};
};

class StackCoords : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        display = new FakeDisplay;
        KXdisplay = display;
        stack = new KXStack;
        stack->SetName("coords");
    }
    void TearDown() override
    {
        delete stack;
        KXdisplay = nullptr;
        delete display;
        kxtest::ScriptRuntimeStop();
    }
    void AddDisplay(int16_t x, int16_t y, uint16_t w, uint16_t h)
    {
        KXDisplayInfo info{uint32_t(display->displays.size()), KXRectangle{x, y, w, h}, KXRectangle{x, y, w, h},
                           1.0f};
        display->displays.push_back(info);
    }
    KXVariable *log = nullptr;
    FakeDisplay *display = nullptr;
    KXStack *stack = nullptr;
};

uint32_t P(int x, int y)
{
    return KXPointPack(int16_t(x), int16_t(y));
}

void ExpectPoint(uint32_t packed, int x, int y)
{
    EXPECT_EQ(KXPointPackedX(packed), x);
    EXPECT_EQ(KXPointPackedY(packed), y);
}

void ExpectRect(const KXRectangle &r, int x, int y, int w, int h)
{
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

TEST_F(StackCoords, PointsFollowScaleAndScroll)
{
    struct Case {
        double scale;
        int32_t scroll;
        int x, y;
    };
    const Case cases[] = {
        {1.0, 100, 10, 10}, {1.0, 0, 37, -12}, {2.0, 0, 15, 25}, {2.0, 40, 15, 25},
        {0.5, 0, 40, 80},   {0.5, 10, 40, 80}, {4.0, 3, -7, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " scroll " << c.scroll);
        stack->SetScaleFactor(c.scale);
        stack->verticalScroll = c.scroll;
        // Window coordinates are the stack's, moved up by the scroll and
        // then scaled.
        int wx = int(std::trunc(c.x * c.scale));
        int wy = int(std::trunc((c.y - c.scroll) * c.scale));
        ExpectPoint(stack->StackToWindowPoint(P(c.x, c.y)), wx, wy);
        ExpectPoint(stack->WindowToStackPoint(P(wx, wy)), int(std::trunc(wx / c.scale)),
                    int(std::trunc(wy / c.scale + c.scroll)));
    }
}

TEST_F(StackCoords, WindowPointOfAScrolledStack)
{
    stack->verticalScroll = 100;
    ExpectPoint(stack->WindowToStackPoint(P(10, 10)), 10, 110);
    ExpectRect(stack->WindowRectToStack(KXRectangle{10, 10, 50, 20}), 10, 110, 50, 20);
}

TEST_F(StackCoords, RectanglesAndDeviceScale)
{
    stack->SetScaleFactor(2.0);
    stack->verticalScroll = 5;
    ExpectRect(stack->StackRectToWindow(KXRectangle{10, 20, 30, 40}), 20, 30, 60, 80);
    ExpectRect(stack->WindowRectToStack(KXRectangle{20, 30, 60, 80}), 10, 20, 30, 40);
    // A scale that leaves fractions covers every pixel touched.
    stack->SetScaleFactor(1.5);
    stack->verticalScroll = 0;
    ExpectRect(stack->StackRectToWindow(KXRectangle{1, 1, 3, 3}), 1, 1, 5, 5);
    EXPECT_FLOAT_EQ(stack->GetDeviceScale(), 1.5f);
    stack->SetPixelScale(2.0f);
    EXPECT_FLOAT_EQ(stack->GetDeviceScale(), 3.0f);
    KXGfxPoint d = KXGfxTransformPoint(KXGfxPoint{10, 10}, stack->GetDeviceTransform());
    EXPECT_FLOAT_EQ(d.x, 30.0f);
    EXPECT_FLOAT_EQ(d.y, 30.0f);
    ExpectRect(KXStack::ScaleRect(KXRectangle{10, 20, 30, 40}, 0.5f), 5, 10, 15, 20);
}

TEST_F(StackCoords, ScreenPointsGoThroughTheWindowOrigin)
{
    AddDisplay(0, 0, 2000, 2000);
    stack->SetRect(KXRectangle{100, 200, 300, 150});
    ExpectRect(stack->GetStackRect(), 100, 200, 300, 150);
    ExpectPoint(stack->StackToScreenPoint(P(5, 5)), 105, 205);
    ExpectPoint(stack->ScreenToStackPoint(P(105, 205)), 5, 5);
    // Scaled, the window takes the scaled rectangle on the screen.
    stack->SetScaleFactor(2.0);
    ExpectRect(stack->GetStackRect(), 200, 400, 600, 300);
    ExpectRect(stack->GetViewWindowRect(), 100, 200, 300, 150);
    ExpectPoint(stack->StackToScreenPoint(P(5, 5)), 210, 410);
    ExpectPoint(stack->ScreenToStackPoint(P(210, 410)), 5, 5);

    KXStack other;
    other.SetName("other");
    other.SetRect(KXRectangle{150, 120, 100, 100});
    // Screen 210,410 lies at 60,290 of the other stack.
    ExpectPoint(stack->MapPointToStack(&other, P(5, 5)), 60, 290);
    ExpectPoint(other.MapPointToStack(stack, P(60, 290)), 5, 5);
}

TEST_F(StackCoords, CardAreaAndVisiblePart)
{
    stack->SetRect(KXRectangle{0, 0, 400, 300});
    stack->verticalScroll = 50;
    ExpectRect(stack->GetCardRect(), 0, 0, 400, 350);
    // The window shows the stack's own area; on the card that area starts
    // at the scroll.
    ExpectRect(stack->GetViewRect(), 0, 0, 400, 300);
    ExpectRect(stack->GetVisibleCardRect(), 0, 50, 400, 300);
    stack->SetScaleFactor(2.0);
    ExpectRect(stack->GetViewRect(), 0, 0, 400, 300);
    ExpectRect(stack->GetVisibleCardRect(), 0, 50, 400, 300);
}

TEST_F(StackCoords, ContentRectangle)
{
    stack->SetRect(KXRectangle{10, 20, 200, 100});
    // No window: the stack's rectangle.
    ExpectRect(stack->GetContentRect(), 10, 20, 200, 100);
    int windowToken = 0;
    stack->window = &windowToken;
    stack->mode = KXstackmodetoplevel;
    stack->SetScaleFactor(2.0);
    display->content = KXRectangle{20, 40, 400, 200};
    // The window's content area with the scale undone.
    ExpectRect(stack->GetContentRect(), 10, 20, 200, 100);
    stack->window = nullptr;
    stack->mode = KXstackmodeclosed;
}

TEST_F(StackCoords, MaximumSizeLimitsTheWindow)
{
    stack->maxWidth = 300;
    stack->maxHeight = 1000;
    stack->flags |= KXstackflagresizable;
    EXPECT_EQ(stack->RequestWindowRect(KXRectangle{0, 0, 500, 200}).width, 300);
    stack->flags &= ~KXstackflagresizable;
    EXPECT_EQ(stack->RequestWindowRect(KXRectangle{0, 0, 500, 200}).width, 500);
}

// Where a stack point lands in the window in each fullscreen mode, for a
// stack of 400 by 200 on a display of 1000 by 800.
TEST_F(StackCoords, FullscreenModesFitTheDisplay)
{
    AddDisplay(0, 0, 1000, 800);
    stack->SetRect(KXRectangle{100, 100, 400, 200});
    struct Case {
        const char *mode;
        float sx, sy, tx, ty;  // window = s * stack + t
        KXRectangle screen;
    };
    // Letterbox: the smaller ratio (2.5), centred: 1000 - 400 * 2.5 = 0
    // across, (800 - 200 * 2.5) / 2 = 150 down. No border: the larger (4),
    // (1000 - 1600) / 2 = -300 across. No scale: the stack centred, its
    // window the whole display.
    const Case cases[] = {
        {"", 1, 1, 0, 0, {0, 0, 1000, 800}},
        {"exactFit", 2.5f, 4, 0, 0, {0, 0, 1000, 800}},
        {"letterbox", 2.5f, 2.5f, 0, 150, {0, 0, 1000, 800}},
        {"noBorder", 4, 4, -300, 0, {0, 0, 1000, 800}},
        {"noScale", 1, 1, 300, 300, {0, 0, 1000, 800}},
        {"showAll", 2.5f, 2.5f, 0, 150, {0, 0, 1000, 800}},
    };
    KXWorkValue v;
    v.SetBoolean(true);
    ASSERT_EQ(stack->SetProp(0, KXpropertyfullscreen, v), 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_TRUE(v.CopyCString(c.mode));
        ASSERT_EQ(stack->SetProp(0, KXpropertyfullscreenmode, v), 1);
        const int points[][2] = {{0, 0}, {400, 200}, {100, 50}};
        for (const auto &p : points)
            ExpectPoint(stack->StackToWindowPoint(P(p[0], p[1])), int(std::trunc(c.sx * p[0] + c.tx)),
                        int(std::trunc(c.sy * p[1] + c.ty)));
        ExpectRect(stack->GetStackRect(), c.screen.x, c.screen.y, c.screen.width, c.screen.height);
    }
    // Leaving fullscreen brings back the plain view.
    v.SetBoolean(false);
    ASSERT_EQ(stack->SetProp(0, KXpropertyfullscreen, v), 1);
    ExpectPoint(stack->StackToWindowPoint(P(100, 50)), 100, 50);
    ExpectRect(stack->GetStackRect(), 100, 100, 400, 200);
}

TEST_F(StackCoords, FullscreenUsesTheDisplayHoldingTheStack)
{
    AddDisplay(0, 0, 1000, 800);
    AddDisplay(1000, 0, 800, 600);
    stack->SetRect(KXRectangle{1200, 100, 300, 200});
    display->forced = true;
    stack->UpdateView(false);
    ExpectRect(stack->GetStackRect(), 1000, 0, 800, 600);
    // Wholly off both displays: the one whose centre is nearest.
    stack->SetRect(KXRectangle{-900, 700, 100, 100});
    ExpectRect(stack->GetStackRect(), 0, 0, 1000, 800);
    display->forced = false;
}

TEST_F(StackCoords, WindowIdsFindTheStackOrASubstack)
{
    int tokens[2] = {0, 0};
    KXStack *sub = new KXStack;
    sub->SetName("sub");
    stack->AddSubstack(sub);
    stack->window = &tokens[0];
    stack->mode = KXstackmodetoplevel;
    sub->window = &tokens[1];
    sub->mode = KXstackmodepalette;
    uint32_t mainId = uint32_t(reinterpret_cast<uintptr_t>(&tokens[0]));
    uint32_t subId = uint32_t(reinterpret_cast<uintptr_t>(&tokens[1]));
    EXPECT_EQ(stack->FindStackByWindowId(mainId), stack);
    EXPECT_EQ(stack->FindStackByWindowId(subId), sub);
    EXPECT_EQ(stack->FindStackByWindowId(0), nullptr);
    EXPECT_EQ(stack->FindStackByWindowId(mainId + 1), nullptr);
    // A closed stack shows no window.
    sub->mode = KXstackmodeclosed;
    EXPECT_EQ(stack->FindStackByWindowId(subId), nullptr);
    stack->window = nullptr;
    stack->mode = KXstackmodeclosed;
    sub->window = nullptr;
}

TEST_F(StackCoords, StandardCursorsAreForgotten)
{
    struct Case {
        uint32_t cursor;
        uint32_t after;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {9, 0}, {15, 0}, {16, 16}, {1001, 1001}};
    for (const Case &c : cases) {
        stack->cursorNumber = c.cursor;
        stack->ForgetStandardCursor();
        EXPECT_EQ(stack->GetCursorNumber(), c.after) << c.cursor;
    }
}

}  // namespace
