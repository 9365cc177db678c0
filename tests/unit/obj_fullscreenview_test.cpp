// A stack in full screen with a mode that scales or centres its view, on a
// 512 by 384 in-memory monitor: the card is drawn scaled and placed as the
// mode's geometry gives, and the window around it shows the bars the mode
// asks for; drawn directly and through the tile cache alike.
#include "media/med_bitmap.h"
#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "platform/shim/shim_memwindows.h"
#include "platform/windows/win_surface.h"
#include "platform/windows/win_windowdisplay.h"

#include "tests/support/engine_stack.h"
#include "tests/support/image_files.h"
#include "tests/support/memory_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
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

    // The window holds, pixel for pixel, what drawing the whole view
    // afresh gives, over the area both have (out of full screen a scaled
    // view is drawn at its scaled size in a window the size the stack
    // asked for); the window is saved as rendered/fullscreen_NAME.png.
    void ExpectFreshRender(const std::string &name)
    {
        KXShimRect rect{0, 0, 0, 0};
        ASSERT_TRUE(system->GetWindowRect(Window(), &rect));
        std::unique_ptr<KXBitmap, void (*)(KXBitmap *)> kept(stack->RenderToBitmap(), KXBitmapDestroy);
        const KXBitmap *fresh = kept.get();
        ASSERT_NE(fresh, nullptr);
        ASSERT_GT(rect.width, 0);
        ASSERT_GT(rect.height, 0);
        // The window has the size of what the view shows, scaled or not.
        ASSERT_EQ(int32_t(fresh->width), rect.width);
        ASSERT_EQ(int32_t(fresh->height), rect.height);
        int32_t width = std::min(int32_t(fresh->width), rect.width);
        int32_t height = std::min(int32_t(fresh->height), rect.height);
        std::vector<uint32_t> pixels(size_t(rect.width) * size_t(rect.height));
        ASSERT_TRUE(system->GetPixels(Window(), 0, 0, rect.width, rect.height, pixels.data()));
        kxtest::WriteRenderedPng(pixels, rect.width, rect.height, "fullscreen_" + name);
        int wrong = 0;
        for (int32_t y = 0; y < height; y++) {
            const auto *row = reinterpret_cast<const uint32_t *>(fresh->pixels + size_t(y) * fresh->stride);
            for (int32_t x = 0; x < width; x++) {
                uint32_t got = pixels[size_t(y) * size_t(rect.width) + size_t(x)];
                if (got != row[x] && wrong++ < 4)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " for " << row[x];
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // The stack's own surface, after the change and one flush of the
    // stack's pending updates (before the display's pass can repaint it
    // for reasons of its own), is a fresh drawing of the whole view.
    void ExpectSurfaceFresh()
    {
        stack->FlushPendingUpdates();
        const KXWindowSurface *surface = stack->PeekWindowSurface();
        ASSERT_NE(surface, nullptr);
        const KXBitmap *shown = surface->GetPixels();
        ASSERT_NE(shown, nullptr);
        std::unique_ptr<KXBitmap, void (*)(KXBitmap *)> kept(stack->RenderToBitmap(), KXBitmapDestroy);
        const KXBitmap *fresh = kept.get();
        ASSERT_NE(fresh, nullptr);
        ASSERT_EQ(shown->width, fresh->width);
        ASSERT_EQ(shown->height, fresh->height);
        int wrong = 0;
        for (uint32_t y = 0; y < fresh->height; y++) {
            const auto *got = reinterpret_cast<const uint32_t *>(shown->pixels + size_t(y) * shown->stride);
            const auto *want = reinterpret_cast<const uint32_t *>(fresh->pixels + size_t(y) * fresh->stride);
            for (uint32_t x = 0; x < fresh->width; x++)
                if (got[x] != want[x] && wrong++ < 4)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << got[x] << " for " << want[x];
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

// A change of the view shows in full at once: after the stack's own
// setter (no script, so no redraw that a property set brings anyway) and
// one flush of its updates, its surface, and after the display's pass its
// window, is what a fresh drawing of the whole view gives; drawn directly
// and through the tile cache (whose tiles of the old view must not show).
TEST_F(FullscreenViewTest, AViewChangeRedrawsTheWholeWindowAtOnce)
{
    enum Kind { kScale, kMode, kWindowed };
    struct Case {
        const char *name;
        bool fullscreen;  // before the change
        const char *mode;
        Kind change;
    } cases[] = {
        {"scale_normal", false, "letterbox", kScale},
        {"mode_in_fullscreen", true, "letterbox", kMode},
        {"scale_in_fullscreen", true, "noScale", kScale},
        {"fullscreen_off", true, "exactFit", kWindowed},
    };
    for (const char *accelerated : {"false", "true"}) {
        for (const Case &c : cases) {
            std::string name = std::string("change_") + c.name + (accelerated[0] == 't' ? "_tiles" : "_direct");
            SCOPED_TRACE(name);
            ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "false"));
            ASSERT_NO_FATAL_FAILURE(Change("scaleFactor", "1"));
            ASSERT_NO_FATAL_FAILURE(Change("acceleratedRendering", accelerated));
            ASSERT_NO_FATAL_FAILURE(Place(200, 100));
            ASSERT_NO_FATAL_FAILURE(Change("fullscreenMode", c.mode));
            if (c.fullscreen) {
                ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "true"));
            }
            if (c.change == kScale) {
                stack->SetScaleFactor(1.5);
                ASSERT_NO_FATAL_FAILURE(ExpectSurfaceFresh());
            } else if (c.change == kMode) {
                stack->SetFullscreenMode(5);  // noScale
                ASSERT_NO_FATAL_FAILURE(ExpectSurfaceFresh());
            } else {
                // Leaving full screen makes the window anew.
                SetGlobal("gProp", "fullscreen");
                SetGlobal("gValue", "false");
                ASSERT_NO_FATAL_FAILURE(Call("changeIt"));
            }
            ASSERT_NO_FATAL_FAILURE(Pump());
            ASSERT_NO_FATAL_FAILURE(ExpectFreshRender(name));
        }
    }
}

// Setting an open stack's rectangle sizes its card at once, in full
// screen and not; the card has the stack's size.
TEST_F(FullscreenViewTest, SettingTheRectSizesTheCard)
{
    struct Case {
        bool fullscreen;
        const char *mode;
        int32_t width, height;
    } cases[] = {
        {false, "letterbox", 240, 130}, {false, "letterbox", 90, 70},
        {true, "letterbox", 240, 130},  {true, "noScale", 90, 70},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.fullscreen ? " full screen " : " window ") + std::to_string(c.width));
        ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "false"));
        ASSERT_NO_FATAL_FAILURE(Place(150, 150));
        ASSERT_NO_FATAL_FAILURE(Change("fullscreenMode", c.mode));
        if (c.fullscreen) {
            ASSERT_NO_FATAL_FAILURE(Change("fullscreen", "true"));
        }
        SetGlobal("gRect", "100,100," + std::to_string(100 + c.width) + "," + std::to_string(100 + c.height));
        SetGlobal("gMark", "0,0,10,10");
        ASSERT_NO_FATAL_FAILURE(Call("placeAt"));
        // Before any pass of the display.
        ASSERT_NE(stack->currentCard, nullptr);
        EXPECT_EQ(stack->currentCard->rect.width, c.width);
        EXPECT_EQ(stack->currentCard->rect.height, c.height);
        EXPECT_EQ(stack->rect.width, c.width);
        EXPECT_EQ(stack->rect.height, c.height);
    }
}

}  // namespace
