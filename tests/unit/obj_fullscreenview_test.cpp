// A stack in full screen with a mode that scales or centres its view, on a
// 512 by 384 in-memory monitor: the card is drawn scaled and placed as the
// mode's geometry gives, and the window around it shows the bars the mode
// asks for; drawn directly and through the tile cache alike.
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "platform/shim/shim_memwindows.h"
#include "platform/windows/win_windowdisplay.h"

#include "tests/support/engine_stack.h"
#include "tests/support/image_files.h"
#include "tests/support/memory_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

const char *kScript =
    "on openIt\n create card\n set the backColor of this card to \"200,40,40\"\n"
    " create graphic \"mark\"\n set the style of graphic \"mark\" to \"rectangle\"\n"
    " set the filled of graphic \"mark\" to true\n"
    " set the backColor of graphic \"mark\" to \"0,0,255\"\n"
    " set the foreColor of graphic \"mark\" to \"0,0,255\"\n"
    " go stack \"enginetest\"\nend openIt\n"
    "on changeIt\n global gProp, gValue\n"
    " do \"set the\" && gProp && \"of this stack to\" && quote & gValue & quote\nend changeIt\n"
    "on placeAt\n global gRect, gMark\n set the rect of this stack to gRect\n"
    " set the rect of graphic \"mark\" to gMark\nend placeAt\n";

const uint32_t kCard = 0xFFC82828u, kMark = 0xFF0000FFu, kBlack = 0xFF000000u;
const int32_t kScreenWidth = 512, kScreenHeight = 384;

// Where the mode puts the stack's top-left corner on the screen, and how
// far one unit of the stack reaches across and down.
struct Placement {
    double x, y, scaleX, scaleY;
};

Placement PlacementFor(const std::string &mode, double width, double height)
{
    double across = kScreenWidth / width, down = kScreenHeight / height;
    double sx = 1, sy = 1;
    if (mode == "exactFit") {
        sx = across;
        sy = down;
    } else if (mode == "letterbox" || mode == "showAll") {
        sx = sy = std::min(across, down);
    } else if (mode == "noBorder") {
        sx = sy = std::max(across, down);
    }
    return Placement{(kScreenWidth - width * sx) / 2, (kScreenHeight - height * sy) / 2, sx, sy};
}

// How far (in screen pixels) a point lies inside the half-open span, less
// than 0 outside it.
double Depth(double v, double from, double to)
{
    return std::min(v - from, to - v);
}

class FullscreenViewTest : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(kxtest::InstallMemoryDisplay(&system, &memory, &display));
        // A small monitor keeps the full-screen pixels few.
        KXShimMonitor monitor{{0, 0, kScreenWidth, kScreenHeight}, {0, 0, kScreenWidth, kScreenHeight}, 0, 0};
        KXShimMemorySetMonitors(memory, &monitor, 1);
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("openIt"));
        ASSERT_TRUE(KXstacklist.Contains(stack));
        Pump();
    }
    void Pump()
    {
        for (int i = 0; i < 20; i++)
            display->Wait(0.0, true, false);
    }
    void Change(const char *property, const char *value)
    {
        SetGlobal("gProp", property);
        SetGlobal("gValue", value);
        ASSERT_NO_FATAL_FAILURE(Call("changeIt"));
        Pump();
    }
    // The stack at 100,100 with the size given, the mark on its top-left
    // quarter.
    void Place(int32_t width, int32_t height)
    {
        SetGlobal("gRect", "100,100," + std::to_string(100 + width) + "," + std::to_string(100 + height));
        SetGlobal("gMark", "0,0," + std::to_string(width / 2) + "," + std::to_string(height / 2));
        ASSERT_NO_FATAL_FAILURE(Call("placeAt"));
        Pump();
    }
    uintptr_t Window() const { return reinterpret_cast<uintptr_t>(stack->window); }
    // Every few pixels of the window is the card's colour, the mark's or
    // the bars' as the mode's geometry places a stack of the size given;
    // pixels within two of an edge are left out (smoothing blends them).
    // The window is saved at half its size as rendered/NAME.png.
    void ExpectPlaced(const std::string &mode, int32_t width, int32_t height, uint32_t bars,
                      const std::string &name)
    {
        KXShimRect rect{0, 0, 0, 0};
        ASSERT_TRUE(system->GetWindowRect(Window(), &rect));
        ASSERT_EQ(rect.width, kScreenWidth);
        ASSERT_EQ(rect.height, kScreenHeight);
        std::vector<uint32_t> pixels(size_t(kScreenWidth) * kScreenHeight);
        ASSERT_TRUE(system->GetPixels(Window(), 0, 0, kScreenWidth, kScreenHeight, pixels.data()));
        std::vector<uint32_t> half;
        for (int32_t y = 0; y < kScreenHeight; y += 2)
            for (int32_t x = 0; x < kScreenWidth; x += 2)
                half.push_back(pixels[size_t(y) * kScreenWidth + size_t(x)]);
        kxtest::WriteRenderedPng(half, kScreenWidth / 2, kScreenHeight / 2, "fullscreen_" + name);
        Placement p = PlacementFor(mode, width, height);
        double right = p.x + width * p.scaleX, bottom = p.y + height * p.scaleY;
        double markRight = p.x + (width / 2) * p.scaleX, markBottom = p.y + (height / 2) * p.scaleY;
        int wrong = 0;
        for (int32_t y = 1; y < kScreenHeight; y += 3) {
            for (int32_t x = 1; x < kScreenWidth; x += 3) {
                // The pixel's centre.
                double cx = x + 0.5, cy = y + 0.5;
                double card = std::min(Depth(cx, p.x, right), Depth(cy, p.y, bottom));
                double mark = std::min(Depth(cx, p.x, markRight), Depth(cy, p.y, markBottom));
                if (std::fabs(card) < 2 || std::fabs(mark) < 2)
                    continue;
                uint32_t want = mark > 0 ? kMark : card > 0 ? kCard : bars;
                uint32_t got = pixels[size_t(y) * kScreenWidth + size_t(x)];
                if (got != want && wrong++ < 4)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " for " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    KXShimWindowSystem *system = nullptr;
    KXShimMemoryWindows *memory = nullptr;
    KXWindowDisplay *display = nullptr;
};

// Entering full screen in each mode, drawn directly and through the tile
// cache: letterbox and noScale show black bars, showAll lets the card's
// own background cover them, noBorder and exactFit leave none.
TEST_F(FullscreenViewTest, TheCardIsScaledAndPlacedAndTheBarsShow)
{
    struct Case {
        const char *mode;
        int32_t width, height;
        uint32_t bars;  // what shows outside the scaled stack
    } cases[] = {
        {"letterbox", 200, 100, kBlack}, {"letterbox", 120, 160, kBlack}, {"letterbox", 300, 200, kBlack},
        {"showAll", 200, 100, kCard},    {"showAll", 120, 160, kCard},    {"noBorder", 200, 100, kCard},
        {"noBorder", 120, 160, kCard},   {"exactFit", 200, 100, kCard},   {"noScale", 200, 100, kBlack},
    };
    for (const char *accelerated : {"false", "true"}) {
        for (const Case &c : cases) {
            std::string name = std::string(c.mode) + "_" + std::to_string(c.width) + "x" +
                               std::to_string(c.height) + (accelerated[0] == 't' ? "_tiles" : "_direct");
            SCOPED_TRACE(name);
            ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "false"));
            ASSERT_NO_FATAL_FAILURE(Change("acceleratedRendering", accelerated));
            ASSERT_NO_FATAL_FAILURE(Place(c.width, c.height));
            ASSERT_NO_FATAL_FAILURE(Change("fullscreenMode", c.mode));
            ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "true"));
            ASSERT_NO_FATAL_FAILURE(ExpectPlaced(c.mode, c.width, c.height, c.bars, name));
        }
    }
}

// Another mode chosen while the stack is in full screen redraws the
// window for the new view, bars and all.
TEST_F(FullscreenViewTest, AnotherModeInFullScreenRedraws)
{
    struct Case {
        const char *from, *to;
        uint32_t bars;
    } cases[] = {
        {"exactFit", "letterbox", kBlack},
        {"letterbox", "noScale", kBlack},
        {"noScale", "noBorder", kCard},
        {"noBorder", "showAll", kCard},
    };
    for (const char *accelerated : {"false", "true"}) {
        ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "false"));
        ASSERT_NO_FATAL_FAILURE(Change("acceleratedRendering", accelerated));
        ASSERT_NO_FATAL_FAILURE(Place(200, 100));
        ASSERT_NO_FATAL_FAILURE(Change("fullscreenMode", cases[0].from));
        ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "true"));
        for (const Case &c : cases) {
            std::string name = std::string(c.from) + "_to_" + c.to + (accelerated[0] == 't' ? "_tiles" : "_direct");
            SCOPED_TRACE(name);
            ASSERT_NO_FATAL_FAILURE(Change("fullscreenMode", c.to));
            ASSERT_NO_FATAL_FAILURE(ExpectPlaced(c.to, 200, 100, c.bars, name));
        }
    }
}

}  // namespace
