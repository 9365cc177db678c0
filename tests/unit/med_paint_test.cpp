// Painting an image with the paint tools through the drag and click
// commands, compared pixel for pixel with what the tools' rules give when
// worked out here: the line's steps, the stamps of a brush shape, the
// 4-connected flood fill, the pixels of rectangles and their fills; both
// inks (button 1 paints, button 3 erases). Then the selection (select,
// move, copy-move, select all with flip and turn), undo back to the exact
// bytes, and the tool change that ends an action.
#include "controls/ctl_palette.h"
#include "controls/ctl_scrollbar.h"
#include "foundation/fnd_memory.h"
#include "graphics/draw/drw_gfxcontext.h"
#include "media/med_image.h"
#include "media/med_mutablerep.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_tool.h"
#include "objects/obj_stackfile.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "services/svc_clock.h"
#include "services/svc_stream.h"
#include "tests/support/engine_stack.h"
#include "tests/support/image_files.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// The canvas: 40 by 30 at 10,10 on a 400 by 300 card.
const int kLeft = 10, kTop = 10, kWidth = 40, kHeight = 30;
const uint32_t kBackground = 0xFF204060u;
const uint32_t kRed = 0xFFFF0000u;    // the pen
const uint32_t kGreen = 0xFF00FF00u;  // the brush

const char *const kScript =
    "on makeCanvas\n"
    "  global gData, gAlpha, gShape, gShapeAlpha\n"
    "  create card\n"
    "  create image \"canvas\"\n"
    "  set the rect of image \"canvas\" to 10,10,50,40\n"
    "  set the imageData of image \"canvas\" to gData\n"
    "  set the alphaData of image \"canvas\" to gAlpha\n"
    "  create image \"shape\"\n"
    "  set the rect of image \"shape\" to 300,200,303,203\n"
    "  set the imageData of image \"shape\" to gShape\n"
    "  set the alphaData of image \"shape\" to gShapeAlpha\n"
    "  set the hotSpot of image \"shape\" to 2,2\n"
    "  go stack \"enginetest\"\n"
    "  go to last card\n"
    "  set the dragSpeed to 0\n"
    "  set the penColor to \"255,0,0\"\n"
    "  set the brushColor to \"0,255,0\"\n"
    "  set the lineSize to 1\n"
    "  set the filled to false\n"
    "  set the grid to false\n"
    "end makeCanvas\n"
    "on act\n"
    "  global gDo\n"
    "  do gDo\n"
    "end act\n";

using Pixels = std::vector<uint32_t>;

// The alpha bytes of straight pixels.
std::string AlphaDataOf(const Pixels &pixels)
{
    std::string bytes;
    for (uint32_t p : pixels)
        bytes.push_back(char(p >> 24));
    return bytes;
}

// Straight pixels as the working bitmap holds them.
Pixels Premultiplied(Pixels pixels)
{
    for (uint32_t &p : pixels)
        p = KXPixelPremultiply(p);
    return pixels;
}

// The bytes of imageData for straight pixels (alpha goes in alphaData).
std::string ImageDataOf(const Pixels &pixels)
{
    std::string bytes;
    for (uint32_t p : pixels) {
        bytes.push_back(char(p >> 24));
        bytes.push_back(char(p >> 16));
        bytes.push_back(char(p >> 8));
        bytes.push_back(char(p));
    }
    return bytes;
}

// The points of a line: the long axis one pixel per point, the short
// coordinate at ceil((2 short i - long) / (2 long)) from the start, the
// line taken from its left end (a vertical one from its first point).
std::vector<std::pair<int, int>> LineSteps(int x0, int y0, int x1, int y1)
{
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int dx = x1 - x0, dy = std::abs(y1 - y0), sy = y1 < y0 ? -1 : 1;
    bool xLong = dx >= dy;
    int l = xLong ? dx : dy, s = xLong ? dy : dx;
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i <= l; i++) {
        int num = 2 * s * i - l;
        int minor = num <= 0 ? 0 : (num + 2 * l - 1) / (2 * l);
        if (xLong)
            out.push_back({x0 + i, y0 + sy * minor});
        else
            out.push_back({x0 + minor, y0 + sy * i});
    }
    return out;
}

class Paint : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        start = Pixels(size_t(kWidth) * kHeight, kBackground);
        // A band of clear and a band of half-covered pixels.
        for (int x = 0; x < kWidth; x++) {
            start[size_t(25) * kWidth + x] = 0;
            start[size_t(26) * kWidth + x] = 0x80FFFFFFu;
        }
        ASSERT_NO_FATAL_FAILURE(Make(start));
    }
    void TearDown() override
    {
        KXundolist.Clear();
        KXcurrenttool = KXtoolbrowse;
        KXmodifiers = 0;
        KXmousebuttons = 0;
        EngineStackTest::TearDown();
    }
    void Make(const Pixels &pixels)
    {
        // Paint tools act in a stack shown as an editable window.
        stack->mode = KXstackmodetoplevel;
        SetGlobal("gData", ImageDataOf(pixels));
        SetGlobal("gAlpha", AlphaDataOf(pixels));
        // A plus sign of 3 by 3 as the brush shape.
        Pixels plus = {0, 0xFF000000u, 0, 0xFF000000u, 0xFF000000u, 0xFF000000u, 0, 0xFF000000u, 0};
        SetGlobal("gShape", ImageDataOf(plus));
        SetGlobal("gShapeAlpha", AlphaDataOf(plus));
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("makeCanvas"));
        canvas = static_cast<KXImage *>(KXdispatcher->FindObjectByName(KXobjecttypeimage, "canvas"));
        ASSERT_NE(canvas, nullptr);
    }
    void Do(const std::string &script)
    {
        SetGlobal("gDo", script);
        ASSERT_NO_FATAL_FAILURE(Call("act"));
    }
    // The working pixels (premultiplied), or the start when not painted.
    Pixels Working() const
    {
        KXMutableImageRep *painting = canvas->GetMutableRep();
        if (painting == nullptr)
            return {};
        const KXBitmap *b = painting->GetWorking();
        Pixels out;
        for (uint32_t y = 0; y < b->height; y++)
            for (uint32_t x = 0; x < b->width; x++)
                out.push_back(KXBitmapRow(b, y)[x]);
        return out;
    }
    static std::string Point(int x, int y) { return std::to_string(x + kLeft) + "," + std::to_string(y + kTop); }
    // The first differing pixel, for the failure message.
    static std::string Diff(const Pixels &got, const Pixels &want)
    {
        if (got.size() != want.size())
            return "size " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
        int count = 0;
        std::string first;
        for (size_t i = 0; i < got.size(); i++) {
            if (got[i] != want[i]) {
                if (count++ == 0) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d,%d) got %08x want %08x", int(i % kWidth),
                                  int(i / kWidth), got[i], want[i]);
                    first = text;
                }
            }
        }
        return count == 0 ? "" : std::to_string(count) + " differ, first " + first;
    }
    static void Set(Pixels &p, int x, int y, uint32_t value)
    {
        if (x >= 0 && y >= 0 && x < kWidth && y < kHeight)
            p[size_t(y) * kWidth + x] = value;
    }
    void Look(const std::string &name) const
    {
        Pixels got = Working();
        if (!got.empty())
            kxtest::WriteRenderedPng(got, kWidth, kHeight, name);
    }

    Pixels start;
    KXImage *canvas = nullptr;
};

struct Stroke {
    int x0, y0, x1, y1;
};
const Stroke kStrokes[] = {
    {2, 2, 10, 5},     // shallow, left to right
    {30, 20, 3, 1},    // shallow, right to left
    {5, 2, 9, 28},     // steep
    {20, 27, 14, 3},   // steep, up and left
    {7, 4, 7, 20},     // vertical
    {1, 9, 38, 9},     // horizontal
    {4, 4, 14, 14},    // diagonal
};

TEST_F(Paint, PencilDrawsTheLinesStepsInBothInks)
{
    for (int button : {1, 3}) {
        for (const Stroke &s : kStrokes) {
            SCOPED_TRACE(std::to_string(button) + ": " + std::to_string(s.x0) + "," + std::to_string(s.y0) +
                         " to " + std::to_string(s.x1) + "," + std::to_string(s.y1));
            Pixels before = canvas->GetMutableRep() != nullptr ? Working() : Premultiplied(start);
            Do("choose pencil tool\ndrag button " + std::to_string(button) + " from " + Point(s.x0, s.y0) +
               " to " + Point(s.x1, s.y1));
            Pixels want = before;
            for (auto p : LineSteps(s.x0, s.y0, s.x1, s.y1))
                Set(want, p.first, p.second, button == 1 ? kRed : 0);
            EXPECT_EQ(Diff(Working(), want), "");
        }
    }
    Look("paint_pencil");
}

// The plus shape's pixels stamped at every step, its hot spot 2,2 put on
// the step.
Pixels Stamped(const Pixels &before, const std::vector<std::pair<int, int>> &steps, uint32_t value)
{
    Pixels want = before;
    const int offsets[5][2] = {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}};
    for (auto p : steps)
        for (auto &o : offsets)
            if (p.first - 1 + o[0] >= 0 && p.first - 1 + o[0] < kWidth && p.second - 1 + o[1] >= 0 &&
                p.second - 1 + o[1] < kHeight)
                want[size_t(p.second - 1 + o[1]) * kWidth + (p.first - 1 + o[0])] = value;
    return want;
}

TEST_F(Paint, BrushEraserAndSprayStampTheirShape)
{
    struct Case {
        const char *tool;
        const char *setting;
        int button;
        bool wholeLine;  // every step, or the press and the release only
        bool erases;
    };
    const Case cases[] = {
        {"brush", "brush", 1, true, false},  {"brush", "brush", 3, true, true},
        {"eraser", "eraser", 1, true, true}, {"eraser", "eraser", 3, true, true},
        {"spray", "spray", 1, false, false}, {"spray", "spray", 3, false, true},
    };
    uint32_t shapeId = KXdispatcher->FindObjectByName(KXobjecttypeimage, "shape")->id;
    for (const Case &c : cases) {
        for (const Stroke &s : kStrokes) {
            SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(c.button) + ": " + std::to_string(s.x0) + "," +
                         std::to_string(s.y0));
            Pixels before = canvas->GetMutableRep() != nullptr ? Working() : Premultiplied(start);
            Do("set the " + std::string(c.setting) + " to " + std::to_string(shapeId) + "\nchoose " + c.tool +
               " tool\ndrag button " + std::to_string(c.button) + " from " + Point(s.x0, s.y0) + " to " +
               Point(s.x1, s.y1));
            std::vector<std::pair<int, int>> steps;
            if (c.wholeLine)
                steps = LineSteps(s.x0, s.y0, s.x1, s.y1);
            else
                steps = {{s.x0, s.y0}, {s.x1, s.y1}};
            EXPECT_EQ(Diff(Working(), Stamped(before, steps, c.erases ? 0 : kGreen)), "");
        }
    }
    Look("paint_brush");
}

// The fixture of the fill: walls of 0xFF000000 with a hole, a pocket that
// touches the open area only at a corner, and pixels of the same colour
// but another alpha.
Pixels FillFixture()
{
    Pixels p(size_t(kWidth) * kHeight, kBackground);
    auto set = [&](int x, int y, uint32_t v) { p[size_t(y) * kWidth + x] = v; };
    // A box from 5,5 to 20,15 with a gap in its top wall at 12.
    for (int x = 5; x <= 20; x++) {
        if (x != 12)
            set(x, 5, 0xFF000000u);
        set(x, 15, 0xFF000000u);
    }
    for (int y = 5; y <= 15; y++) {
        set(5, y, 0xFF000000u);
        set(20, y, 0xFF000000u);
    }
    // A diagonal wall: the pocket at 30..34 x 20..24 is closed except for
    // its corners touching the open area diagonally.
    for (int i = 0; i < 5; i++) {
        set(29, 20 + i, 0xFF000000u);
        set(35, 20 + i, 0xFF000000u);
        set(30 + i, 19, 0xFF000000u);
        set(30 + i, 25, 0xFF000000u);
    }
    // Same colour, other alpha: a wall the fill stops at.
    for (int y = 0; y < kHeight; y++)
        set(25, y, (kBackground & 0x00FFFFFFu) | 0xFE000000u);
    // An island inside the box.
    set(10, 10, 0xFFFFFFFFu);
    return p;
}

// Every pixel 4-connected to the seed with the seed's exact value.
Pixels FloodOracle(const Pixels &p, int sx, int sy, uint32_t value)
{
    Pixels out = p;
    uint32_t key = p[size_t(sy) * kWidth + sx];
    std::vector<bool> seen(p.size());
    std::deque<std::pair<int, int>> queue{{sx, sy}};
    seen[size_t(sy) * kWidth + sx] = true;
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        out[size_t(y) * kWidth + x] = value;
        const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (auto &o : d) {
            int nx = x + o[0], ny = y + o[1];
            if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight)
                continue;
            size_t i = size_t(ny) * kWidth + nx;
            if (!seen[i] && p[i] == key) {
                seen[i] = true;
                queue.push_back({nx, ny});
            }
        }
    }
    return out;
}

TEST_F(Paint, BucketFillsTheConnectedPixelsOfTheKeyOnly)
{
    Pixels fixture = FillFixture();
    struct Seed {
        int x, y;
    };
    // Inside the box (leaking out through the gap), in the pocket, on the
    // island, left of and right of the alpha wall.
    const Seed seeds[] = {{8, 8}, {32, 22}, {10, 10}, {2, 27}, {27, 2}, {25, 7}};
    TearDown();
    ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(Make(fixture));
    ASSERT_TRUE(canvas->ConvertToMutable());
    for (int button : {1, 3}) {
        for (const Seed &s : seeds) {
            SCOPED_TRACE(std::to_string(button) + ": " + std::to_string(s.x) + "," + std::to_string(s.y));
            // Each fill starts from the fixture.
            KXBitmap *working = canvas->GetMutableRep()->GetWorking();
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++)
                    KXBitmapSetPixel(working, x, y, KXPixelPremultiply(fixture[size_t(y) * kWidth + x]));
            Do("choose bucket tool\ndrag button " + std::to_string(button) + " from " + Point(s.x, s.y) + " to " +
               Point(s.x, s.y));
            Pixels want = FloodOracle(Premultiplied(fixture), s.x, s.y, button == 1 ? kGreen : 0);
            EXPECT_EQ(Diff(Working(), want), "");
            if (s.x == 8 && button == 1)
                Look("paint_bucket");
        }
    }
}

TEST_F(Paint, RectanglesOutlineAndFillTheirSpan)
{
    struct Case {
        int lineSize;
        bool filled;
        int button;
    };
    const Case cases[] = {{1, false, 1}, {1, true, 1}, {0, true, 1}, {0, false, 1}, {1, false, 3}, {1, true, 3}};
    const Stroke spans[] = {{3, 3, 12, 9}, {30, 20, 22, 2}, {5, 27, 5, 20}};
    for (const Case &c : cases) {
        for (const Stroke &s : spans) {
            SCOPED_TRACE(std::to_string(c.lineSize) + (c.filled ? " filled " : " ") + std::to_string(c.button) +
                         ": " + std::to_string(s.x0) + "," + std::to_string(s.y0));
            Pixels before = canvas->GetMutableRep() != nullptr ? Working() : Premultiplied(start);
            Do(std::string("set the lineSize to ") + std::to_string(c.lineSize) + "\nset the filled to " +
               (c.filled ? "true" : "false") + "\nchoose rectangle tool\ndrag button " + std::to_string(c.button) +
               " from " + Point(s.x0, s.y0) + " to " + Point(s.x1, s.y1));
            Pixels want = before;
            int left = std::min(s.x0, s.x1), right = std::max(s.x0, s.x1);
            int top = std::min(s.y0, s.y1), bottom = std::max(s.y0, s.y1);
            for (int y = top; y <= bottom; y++) {
                for (int x = left; x <= right; x++) {
                    bool border = x == left || x == right || y == top || y == bottom;
                    if (border && c.lineSize != 0)
                        Set(want, x, y, c.button == 1 ? kRed : 0);
                    else if (c.filled)
                        Set(want, x, y, c.button == 1 ? kGreen : 0);
                }
            }
            EXPECT_EQ(Diff(Working(), want), "");
        }
    }
    Look("paint_rectangle");
}

TEST_F(Paint, StraightLinesCoverTheirPixelsAndShiftSnapsThem)
{
    // Horizontal and vertical lines of width 1; with Shift and 4 slices a
    // slanted drag gives the nearest of them.
    struct Case {
        Stroke drag;
        bool shift;
        Stroke drawn;
    };
    const Case cases[] = {
        {{2, 3, 30, 3}, false, {2, 3, 30, 3}},
        {{6, 28, 6, 1}, false, {6, 1, 6, 28}},
        {{10, 10, 30, 13}, true, {10, 10, 30, 10}},
        {{10, 10, 12, 25}, true, {10, 10, 10, 25}},
    };
    for (const Case &c : cases) {
        TearDown();
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Make(start));
        Do(std::string("set the slices to 4\nchoose line tool\ndrag from ") + Point(c.drag.x0, c.drag.y0) + " to " +
           Point(c.drag.x1, c.drag.y1) + (c.shift ? " with shiftKey" : ""));
        Pixels want = Premultiplied(start);
        int dx = c.drawn.x1 > c.drawn.x0 ? 1 : 0, dy = c.drawn.y1 > c.drawn.y0 ? 1 : 0;
        for (int x = c.drawn.x0, y = c.drawn.y0; x <= c.drawn.x1 && y <= c.drawn.y1; x += dx, y += dy) {
            Set(want, x, y, kRed);
            if (dx == 0 && dy == 0)
                break;
        }
        EXPECT_EQ(Diff(Working(), want), "") << c.drag.x1 << "," << c.drag.y1;
    }
}

TEST_F(Paint, OvalsRegularPolygonsAndShapesWithoutLinesOrFill)
{
    // Nothing is drawn by the rectangle, oval and regular polygon with
    // line size 0 and filled off.
    for (const char *tool : {"rectangle", "oval", "regular polygon", "rounded rectangle"}) {
        SCOPED_TRACE(tool);
        Do(std::string("set the lineSize to 0\nset the filled to false\nchoose ") + tool + " tool\ndrag from " +
           Point(5, 5) + " to " + Point(20, 18));
        EXPECT_EQ(Diff(Working(), Premultiplied(start)), "");
    }
    // A filled oval over 4,4 to 24,20: inside its span, its outline
    // through the middles of the span's sides, filled at the centre, the
    // span's corners untouched.
    Do("set the lineSize to 1\nset the filled to true\nchoose oval tool\ndrag from " + Point(4, 4) + " to " +
       Point(24, 20));
    Pixels got = Working();
    auto at = [&](int x, int y) { return got[size_t(y) * kWidth + x]; };
    EXPECT_EQ(at(14, 12), kGreen);
    for (auto p : std::vector<std::pair<int, int>>{{4, 12}, {24, 12}, {14, 4}, {14, 20}})
        EXPECT_EQ(at(p.first, p.second), kRed) << p.first << "," << p.second;
    for (auto p : std::vector<std::pair<int, int>>{{4, 4}, {24, 4}, {4, 20}, {24, 20}})
        EXPECT_EQ(at(p.first, p.second), kBackground) << p.first << "," << p.second;
    for (int y = 0; y < kHeight - 5; y++)
        for (int x = 0; x < kWidth; x++)
            if (!(x >= 4 && x <= 24 && y >= 4 && y <= 20)) {
                EXPECT_EQ(at(x, y), kBackground) << x << "," << y;
            }
    Look("paint_oval");
    // A triangle's first vertex lies at the pointer.
    TearDown();
    ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(Make(start));
    Do("set the polySides to 3\nset the filled to false\nchoose regular polygon tool\ndrag from " + Point(15, 12) +
       " to " + Point(25, 12));
    got = Working();
    EXPECT_EQ(at(25, 12), kRed);
    EXPECT_EQ(at(15, 12), kBackground);
    Look("paint_triangle");
}

TEST_F(Paint, PolygonAndCurveJoinTheirPoints)
{
    // Clicks give the vertices; a click on the first one closes the
    // polygon. Its outline runs through every vertex.
    auto press = [](const std::string &at) { return "drag from " + at + " to " + at + "\n"; };
    Do("choose polygon tool\n" + press(Point(5, 5)) + press(Point(30, 5)) + press(Point(30, 20)) + press(Point(5, 5)));
    EXPECT_FALSE(canvas->GetMutableRep()->ActionRunning());
    Pixels got = Working();
    auto at = [&](int x, int y) { return got[size_t(y) * kWidth + x]; };
    for (int x = 5; x <= 30; x++)
        EXPECT_EQ(at(x, 5), kRed) << x;
    for (int y = 5; y <= 20; y++)
        EXPECT_EQ(at(30, y), kRed) << y;
    EXPECT_EQ(at(17, 12), kRed);  // on the closing side
    EXPECT_EQ(at(25, 8), kBackground);
    Look("paint_polygon");
    // A tool change ends a polygon still taking vertices: its open path is
    // stroked through the vertices so far.
    Do("choose polygon tool\n" + press(Point(3, 27)) + press(Point(20, 27)));
    ASSERT_TRUE(canvas->GetMutableRep()->ActionRunning());
    Do("choose pencil tool");
    EXPECT_FALSE(canvas->GetMutableRep()->ActionRunning());
    got = Working();
    for (int x = 3; x <= 20; x++)
        EXPECT_EQ(at(x, 27), kRed) << x;
    // The curve joins the points the pointer went through.
    Do("choose curve tool\ndrag from " + Point(3, 24) + " to " + Point(36, 24));
    got = Working();
    for (int x = 3; x <= 36; x++)
        EXPECT_EQ(at(x, 24), kRed) << x;
    EXPECT_EQ(at(2, 24), kBackground);
    EXPECT_EQ(at(37, 24), kBackground);
}

TEST_F(Paint, SelectionMovesAndCopiesItsPixels)
{
    // A marked 4 x 3 block at 2,2 is selected, then dragged by 10,6: its
    // place is cleared; dragged with Control, a copy stays behind.
    for (bool control : {false, true}) {
        TearDown();
        ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
        Pixels marked = start;
        for (int y = 2; y < 5; y++)
            for (int x = 2; x < 6; x++)
                marked[size_t(y) * kWidth + x] = 0xFF000000u | uint32_t(x * 16 + y);
        ASSERT_NO_FATAL_FAILURE(Make(marked));
        Do("choose select tool\ndrag from " + Point(2, 2) + " to " + Point(5, 4));
        KXMutableImageRep *painting = canvas->GetMutableRep();
        ASSERT_NE(painting, nullptr);
        ASSERT_TRUE(painting->HasSelection());
        EXPECT_EQ(painting->GetSelection().x, 2);
        EXPECT_EQ(painting->GetSelection().width, 4);
        EXPECT_EQ(painting->GetSelection().height, 3);
        Do(std::string("drag from ") + Point(3, 3) + " to " + Point(13, 9) + (control ? " with controlKey" : ""));
        EXPECT_TRUE(painting->HasFloating());
        Do("choose pencil tool");
        EXPECT_FALSE(painting->HasSelection());
        Pixels want = Premultiplied(marked);
        for (int y = 2; y < 5; y++)
            for (int x = 2; x < 6; x++) {
                if (!control)
                    want[size_t(y) * kWidth + x] = 0;
                want[size_t(y + 6) * kWidth + x + 10] = KXPixelPremultiply(marked[size_t(y) * kWidth + x]);
            }
        EXPECT_EQ(Diff(Working(), want), "") << control;
    }
    // A click selects nothing; dragging past the edge stops at the edge.
    Do("choose select tool\nclick at " + Point(7, 7));
    EXPECT_FALSE(canvas->GetMutableRep()->HasSelection());
    Do("drag from " + Point(30, 20) + " to " + Point(35, 24) + "\ndrag from " + Point(31, 21) + " to " + Point(80, 90));
    const KXRectangle &sel = canvas->GetMutableRep()->GetSelection();
    EXPECT_EQ(sel.x, kWidth - 6);
    EXPECT_EQ(sel.y, kHeight - 5);
}

TEST_F(Paint, CutPasteAndDeleteGoThroughTheClipboard)
{
    // The marked block is cut (its place cleared), pasted back floating
    // over the selection it left, dragged by 10,6 and dropped in.
    TearDown();
    ASSERT_NO_FATAL_FAILURE(EngineStackTest::SetUp());
    Pixels marked = start;
    for (int y = 2; y < 5; y++)
        for (int x = 2; x < 6; x++)
            marked[size_t(y) * kWidth + x] = 0xFF000000u | uint32_t(x * 16 + y);
    ASSERT_NO_FATAL_FAILURE(Make(marked));
    Do("choose select tool\ndrag from " + Point(2, 2) + " to " + Point(5, 4) + "\ncut\npaste");
    KXMutableImageRep *painting = canvas->GetMutableRep();
    ASSERT_NE(painting, nullptr);
    ASSERT_TRUE(painting->HasFloating());
    EXPECT_EQ(painting->GetSelection().x, 2);
    EXPECT_EQ(painting->GetSelection().y, 2);
    Do("drag from " + Point(3, 3) + " to " + Point(13, 9) + "\nchoose pencil tool");
    Pixels want = Premultiplied(marked);
    for (int y = 2; y < 5; y++)
        for (int x = 2; x < 6; x++) {
            want[size_t(y) * kWidth + x] = 0;
            want[size_t(y + 6) * kWidth + x + 10] = KXPixelPremultiply(marked[size_t(y) * kWidth + x]);
        }
    EXPECT_EQ(Diff(Working(), want), "");
    // Delete clears the selected pixels.
    Do("choose select tool\ndrag from " + Point(12, 8) + " to " + Point(14, 10) + "\ndelete\nchoose pencil tool");
    for (int y = 8; y <= 10; y++)
        for (int x = 12; x <= 14; x++)
            want[size_t(y) * kWidth + x] = 0;
    EXPECT_EQ(Diff(Working(), want), "");
}

TEST_F(Paint, FlipAndTurnWorkOnTheSelectionWhilePainting)
{
    ASSERT_TRUE(canvas->ConvertToMutable());
    KXBitmap *working = canvas->GetMutableRep()->GetWorking();
    KXBitmapSetPixel(working, 0, 0, 0xFF0000FFu);
    Pixels before = Working();
    Do("choose select tool");
    canvas->SelectAll();
    canvas->GetMutableRep()->FlipSelection(true);
    canvas->CommitSelection();
    Pixels got = Working();
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            ASSERT_EQ(got[size_t(y) * kWidth + x], before[size_t(y) * kWidth + (kWidth - 1 - x)]) << x << "," << y;
    // The flip command without an image flips the floating pixels of the
    // image being painted and keeps them floating: a marked pixel at 1,1
    // of a 4 x 3 selection moved by 10,10 ends at 12,11.
    KXBitmapSetPixel(canvas->GetMutableRep()->GetWorking(), 1, 1, 0xFF112233u);
    Do("choose select tool\ndrag from " + Point(0, 0) + " to " + Point(3, 2) + "\ndrag from " + Point(1, 1) + " to " +
       Point(11, 11) + "\nflip horizontal");
    ASSERT_TRUE(canvas->HasMutableRep());
    EXPECT_TRUE(canvas->GetMutableRep()->HasFloating());
    canvas->CommitSelection();
    EXPECT_EQ(KXBitmapGetPixel(canvas->GetMutableRep()->GetWorking(), 12, 11), 0xFF112233u);
    // A quarter turn of the whole image swaps its sides, kept centred.
    canvas->GetMutableRep()->RotateSelection(90);
    EXPECT_EQ(canvas->rect.width, kHeight);
    EXPECT_EQ(canvas->rect.height, kWidth);
    EXPECT_EQ(canvas->rect.x, kLeft + (kWidth - kHeight) / 2);
    // Flipped, the blue pixel went to the top right; a quarter turn
    // counter-clockwise takes the top right to the top left.
    EXPECT_EQ(KXBitmapGetPixel(canvas->GetMutableRep()->GetWorking(), 0, 0), 0xFF0000FFu);
    // Naming the image flips all of it, whatever is selected: the floating
    // pixels drop in first, and the tool stays what it was.
    KXBitmapSetPixel(canvas->GetMutableRep()->GetWorking(), 2, 1, 0xFF445566u);
    // The turn moved the image: points are taken from where it is now.
    auto at = [this](int x, int y) {
        return std::to_string(x + canvas->rect.x) + "," + std::to_string(y + canvas->rect.y);
    };
    Do("drag from " + at(1, 0) + " to " + at(4, 3) + "\ndrag from " + at(2, 1) + " to " + at(3, 5));
    ASSERT_TRUE(canvas->GetMutableRep()->HasFloating());
    before = Working();
    const int w = canvas->rect.width, h = canvas->rect.height;
    Do("flip image \"canvas\" vertical");
    KXMutableImageRep *painting = canvas->GetMutableRep();
    ASSERT_NE(painting, nullptr);
    EXPECT_FALSE(painting->HasSelection());
    EXPECT_FALSE(painting->HasFloating());
    EXPECT_EQ(KXcurrenttool, uint32_t(KXtoolselect));
    EXPECT_EQ(KXBitmapGetPixel(painting->GetWorking(), 3, h - 1 - 5), 0xFF445566u);
    EXPECT_EQ(KXBitmapGetPixel(painting->GetWorking(), 0, h - 1), 0xFF0000FFu);
    EXPECT_EQ(KXBitmapGetPixel(painting->GetWorking(), w - 1, 0), before[size_t(h - 1) * w + w - 1]);
}

TEST_F(Paint, SelectAllTakesTheWholeImageUnderTheSelectTool)
{
    // When the canvas's next "internal" message (the marching ants) is
    // due, on the engine clock; -1 when none waits.
    auto antsDue = [this]() {
        for (uint32_t i = 0; i < KXdisplay->GetPendingMessageCount(); i++) {
            const KXPendingMessage &m = KXdisplay->GetPendingMessage(i);
            if (m.target == canvas && m.name == KXnameinternal)
                return m.due;
        }
        return -1.0;
    };
    const uint16_t rate = KXrepeatrate;
    KXrepeatrate = 400;
    Do("choose pencil tool");
    double before = KXTimeNow();
    ASSERT_TRUE(canvas->SelectAll());
    double after = KXTimeNow();
    KXMutableImageRep *painting = canvas->GetMutableRep();
    ASSERT_NE(painting, nullptr);
    EXPECT_EQ(KXcurrenttool, uint32_t(KXtoolselect));
    EXPECT_EQ(KXpaintreturntool, uint16_t(KXtoolpencil));
    EXPECT_TRUE(painting->HasSelection());
    EXPECT_EQ(painting->GetSelection().width, kWidth);
    EXPECT_EQ(painting->GetSelection().height, kHeight);
    double due = antsDue();
    EXPECT_GE(due, before + 0.399);
    EXPECT_LE(due, after + 0.401);
    // The whole image is what delete clears.
    Do("delete");
    EXPECT_EQ(Diff(Working(), Pixels(start.size(), 0)), "");
    // The flip command of an image selects it all on the way: the ants are
    // asked for at the repeat rate, and the tool is put back afterwards.
    Do("choose browse tool");
    KXdisplay->CancelMessage(canvas, KXnameinternal);
    KXrepeatrate = 200;
    before = KXTimeNow();
    Do("flip image \"canvas\" horizontal");
    after = KXTimeNow();
    due = antsDue();
    EXPECT_GE(due, before + 0.199);
    EXPECT_LE(due, after + 0.201);
    EXPECT_EQ(KXcurrenttool, uint32_t(KXtoolbrowse));
    KXrepeatrate = rate;
}

TEST_F(Paint, WhatWasPaintedIsWrittenWithTheStack)
{
    // The stack written to memory and read back: the canvas's pixel at x,y
    // as the file holds it (straight alpha).
    auto written = [this](int x, int y) {
        KXStream *out = KXStreamCreateMemoryWriter();
        EXPECT_EQ(KXStackFileWrite(out, stack), 0);
        char *bytes = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(KXStreamCloseTakeData(&out, &bytes, &length), 0);
        KXStream *in = KXStreamOpenMemory(KXStringRef(bytes, length));
        KXStack *read = nullptr;
        EXPECT_EQ(KXStackFileRead(in, &read), 0);
        KXStreamClose(&in);
        KXMemoryDeallocate(bytes);
        uint32_t pixel = 0xDEADBEEFu;
        KXObject *found = read != nullptr ? read->FindControlByName(KXobjecttypeimage, "canvas") : nullptr;
        KXBitmap *bitmap = nullptr;
        if (found != nullptr && static_cast<KXImage *>(found)->LockBitmap(&bitmap)) {
            pixel = KXBitmapGetPixel(bitmap, uint32_t(x), uint32_t(y));
            static_cast<KXImage *>(found)->UnlockBitmap(bitmap);
        }
        delete read;
        return pixel;
    };
    // A pencil dot while the image is being painted.
    Do("choose pencil tool\nclick at " + Point(5, 6));
    ASSERT_TRUE(canvas->HasMutableRep());
    EXPECT_EQ(written(5, 6), kRed);
    // An image flipped on a card that is not shown.
    ASSERT_NE(canvas->owner, nullptr);
    const std::string card = "card id " + std::to_string(canvas->owner->id);
    Do("choose browse tool\ncreate card");
    ASSERT_EQ(canvas->openCount, 0u);
    Do("flip image \"canvas\" of " + card + " horizontal");
    EXPECT_EQ(written(kWidth - 1 - 5, 6), kRed);
    EXPECT_EQ(written(5, 6), kBackground);
}

TEST_F(Paint, ACopyOfAnImageBeingPaintedHasPixelsOfItsOwn)
{
    // Copied while painted, the copy holds the painted pixels as its own
    // data: the original painting on, or gone, changes nothing in it.
    Do("choose pencil tool\nclick at " + Point(5, 6));
    ASSERT_TRUE(canvas->HasMutableRep());
    KXImage *copy = new KXImage(*canvas);
    ASSERT_TRUE(copy->IsComplete());
    EXPECT_FALSE(copy->HasMutableRep());
    EXPECT_NE(copy->GetRep(), canvas->GetRep());
    Do("click at " + Point(7, 6));
    KXBitmap *bitmap = nullptr;
    ASSERT_TRUE(copy->LockBitmap(&bitmap));
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 5, 6), kRed);
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 7, 6), kBackground);
    copy->UnlockBitmap(bitmap);
    delete copy;
}

TEST_F(Paint, UndoGivesBackTheExactBytesAndRedoes)
{
    // A press and drag by the user (not a script) can be undone.
    Do("choose brush tool");
    Pixels before = Premultiplied(start);
    PointerTo(kLeft + 3, kTop + 3);
    KXdispatcher->MouseDown(stack, 1);
    PointerTo(kLeft + 30, kTop + 20);
    KXdispatcher->MouseUp(stack, 1);
    Pixels painted = Working();
    ASSERT_NE(Diff(painted, before), "");
    ASSERT_EQ(KXundolist.Count(), 1u);
    ASSERT_TRUE(KXundolist.Undo());
    EXPECT_EQ(Diff(Working(), before), "");
    ASSERT_TRUE(KXundolist.Undo());
    EXPECT_EQ(Diff(Working(), painted), "");
    // Ending painting stores the pixels: imageData reads them back.
    canvas->Recompress();
    EXPECT_FALSE(canvas->HasMutableRep());
    KXBitmap *stored = nullptr;
    ASSERT_TRUE(canvas->LockBitmap(&stored));
    uint32_t green = KXBitmapGetPixel(stored, 3, 3);
    canvas->UnlockBitmap(stored);
    EXPECT_EQ(green, kGreen);
    // On an image of many tiles, undo after each tool (pressed and moved
    // by the user) gives back the exact bytes of before.
    Do("set the rect of image \"canvas\" to 10,10,310,210\nset the lineSize to 3\nset the filled to true");
    canvas->Recompress();
    ASSERT_TRUE(canvas->ConvertToMutable());
    KXBitmap *big = canvas->GetMutableRep()->GetWorking();
    for (uint32_t y = 0; y < big->height; y++)
        for (uint32_t x = 0; x < big->width; x++)
            KXBitmapSetPixel(big, int32_t(x), int32_t(y), 0xFF000000u | (x * 7919u + y * 104729u) % 0xFFFFFFu);
    for (const char *tool : {"brush", "eraser", "rectangle", "oval", "line", "bucket", "pencil", "spray"}) {
        SCOPED_TRACE(tool);
        Do(std::string("choose ") + tool + " tool");
        std::vector<uint32_t> was;
        const KXBitmap *b = canvas->GetMutableRep()->GetWorking();
        for (uint32_t y = 0; y < b->height; y++)
            for (uint32_t x = 0; x < b->width; x++)
                was.push_back(KXBitmapRow(b, y)[x]);
        PointerTo(kLeft + 20, kTop + 150);
        KXdispatcher->MouseDown(stack, 1);
        PointerTo(kLeft + 150, kTop + 70);
        PointerTo(kLeft + 280, kTop + 180);
        KXdispatcher->MouseUp(stack, 1);
        ASSERT_TRUE(KXundolist.Undo());
        b = canvas->GetMutableRep()->GetWorking();
        size_t differ = 0, i = 0;
        for (uint32_t y = 0; y < b->height; y++)
            for (uint32_t x = 0; x < b->width; x++)
                differ += KXBitmapRow(b, y)[x] != was[i++];
        EXPECT_EQ(differ, 0u);
    }
}

TEST_F(Paint, APaintToolOnACardWithoutAnImageMakesOne)
{
    // A fresh card: the pencil's press makes an image of the card's size
    // that takes the stroke; a second stroke goes into that image.
    Do("create card\ngo to last card\nchoose pencil tool\ndrag from 100,50 to 104,50\ndrag from 100,60 to 100,62\n"
       "global gCount, gId\nput the number of images into gCount\nput the id of image 1 into gId");
    ASSERT_EQ(Global("gCount"), "1");
    KXImage *made = static_cast<KXImage *>(
        KXdispatcher->FindObjectById(KXobjecttypeimage, uint32_t(std::stoul(Global("gId")))));
    ASSERT_NE(made, nullptr);
    KXRectangle area = stack->GetCardRect();
    EXPECT_EQ(made->rect.width, area.width);
    EXPECT_EQ(made->rect.height, area.height);
    ASSERT_TRUE(made->HasMutableRep());
    const KXBitmap *b = made->GetMutableRep()->GetWorking();
    for (int x = 100; x <= 104; x++)
        EXPECT_EQ(KXBitmapGetPixel(b, x - area.x, 50 - area.y), kRed) << x;
    for (int y = 60; y <= 62; y++)
        EXPECT_EQ(KXBitmapGetPixel(b, 100 - area.x, y - area.y), kRed) << y;
    EXPECT_EQ(KXBitmapGetPixel(b, 105 - area.x, 50 - area.y), 0u);
}

TEST_F(Paint, TheMagnifierPaintsAtTheMatchingPointsOfTheImage)
{
    // The view shows the area from 8,6 enlarged 8 times: view point (vx,
    // vy) is image point (8 + vx / 8, 6 + vy / 8).
    KXMagnifier view;
    KXmagnifiercontrol = &view;
    KXmagnifiedimage = canvas;
    KXmagnifyarea = KXRectangle{8, 6, 16, 12};
    KXmagnifyfactor = 8;
    Do("choose pencil tool");
    EXPECT_TRUE(view.MouseMove(3 * 8 + 5, 2 * 8 + 1));
    EXPECT_TRUE(view.MouseDown(1));
    EXPECT_TRUE(view.MouseMove(9 * 8 + 7, 2 * 8 + 6));
    EXPECT_TRUE(view.MouseUp(1));
    Pixels want = Premultiplied(start);
    for (int x = 11; x <= 17; x++)
        Set(want, x, 8, kRed);
    EXPECT_EQ(Diff(Working(), want), "");
    // A press on the image just outside the area drags the area; the drag
    // stops at the image's edge.
    Do("drag from " + Point(8 + 16 + 3, 10) + " to " + Point(8 + 16 + 3 + 40, 10));
    EXPECT_EQ(KXmagnifyarea.x, kWidth - 16);
    EXPECT_EQ(KXmagnifyarea.y, 6);
    EXPECT_EQ(Diff(Working(), want), "");
    // Without a magnified image the view handles nothing.
    KXmagnifiedimage = nullptr;
    EXPECT_FALSE(view.MouseDown(1));
    KXmagnifiercontrol = nullptr;
}

TEST_F(Paint, TheSelectionShowsItsFloatingPixelsAndMarchingAnts)
{
    // A 10 x 8 selection at 5,5 of the canvas, its pixels lifted and moved
    // by 10,6: the card drawn shows them at the new place inside a dashed
    // black outline, and the cleared place shows the card.
    Do("choose select tool\ndrag from " + Point(5, 5) + " to " + Point(14, 12) + "\ndrag from " + Point(6, 6) + " to " +
       Point(16, 12));
    ASSERT_TRUE(canvas->GetMutableRep()->HasFloating());
    const int w = 80, h = 60;
    std::vector<uint32_t> pixels(size_t(w) * h, 0);
    {
        KXGfxDrawContext drawn(w, h, w * 4, pixels.data(), true);
        ASSERT_NE(drawn.GetLibraryContext(), nullptr);
        static_cast<KXCard *>(stack->currentCard)->Draw(&drawn, KXRectangle{0, 0, uint16_t(w), uint16_t(h)});
    }
    kxtest::WriteRenderedPng(pixels, w, h, "paint_selection");
    auto at = [&](int x, int y) { return pixels[size_t(y) * w + x]; };
    // The outline runs along the selection's edge: 15..24 x 11..18 of the
    // canvas, 25..34 x 21..28 on the card.
    int black = 0, gaps = 0;
    for (int x = kLeft + 15; x <= kLeft + 24; x++) {
        uint32_t p = at(x, kTop + 11) & 0x00FFFFFFu;
        black += p == 0;
        gaps += p != 0;
    }
    EXPECT_GE(black, 3);
    EXPECT_GE(gaps, 3);
    // Inside: the lifted pixels; at the old place: cleared to the card.
    EXPECT_EQ(at(kLeft + 18, kTop + 14), kBackground);
    EXPECT_NE(at(kLeft + 7, kTop + 7), kBackground);
}

TEST_F(Paint, ACropDragShowsThePictureUnscaledUntilTheRelease)
{
    // The bottom-right handle taken with Control and moved out by 10,10:
    // while the button is down the picture is drawn at its own size at
    // the top-left (its clear band at row 25 shows the card), and the
    // grown part shows the card; without Control the picture would be
    // stretched over the new rectangle.
    Do("set the grid to false\nchoose pointer tool\nselect image \"canvas\"");
    PointerTo(kLeft + kWidth - 1, kTop + kHeight - 1);
    KXmodifiers = KXkeymodifiercontrol;
    KXmousebuttons = 1;
    KXdispatcher->WindowMouseDown(stack, 1);
    PointerTo(kLeft + kWidth + 9, kTop + kHeight + 9);
    ASSERT_TRUE(canvas->IsCropDragging());
    ASSERT_EQ(canvas->rect.width, kWidth + 10);
    ASSERT_EQ(canvas->rect.height, kHeight + 10);
    const int w = 80, h = 60;
    std::vector<uint32_t> pixels(size_t(w) * h, 0);
    {
        KXGfxDrawContext drawn(w, h, w * 4, pixels.data(), true);
        ASSERT_NE(drawn.GetLibraryContext(), nullptr);
        static_cast<KXCard *>(stack->currentCard)->Draw(&drawn, KXRectangle{0, 0, uint16_t(w), uint16_t(h)});
    }
    kxtest::WriteRenderedPng(pixels, w, h, "paint_cropdrag");
    auto at = [&](int x, int y) { return pixels[size_t(y) * w + x]; };
    uint32_t card = at(2, 2);
    ASSERT_NE(card, kBackground);
    KXRectangle handles[8];
    canvas->GetHandleRects(handles);
    for (int x = 0; x < kWidth + 10; x++) {
        for (int y = 0; y < kHeight + 10; y++) {
            bool picture = x < kWidth && y < kHeight && y != 25 && y != 26;
            bool handle = false;
            for (const KXRectangle &r : handles)
                handle = handle || KXRectangleContainsPoint(r, int16_t(kLeft + x), int16_t(kTop + y));
            if ((y == 26 && x < kWidth) || handle)
                continue;  // half covered, or under a handle
            ASSERT_EQ(at(kLeft + x, kTop + y), picture ? kBackground : card) << x << "," << y;
        }
    }
    KXmousebuttons = 0;
    KXdispatcher->WindowMouseUp(stack, 1);
    KXmodifiers = 0;
    EXPECT_FALSE(canvas->IsCropDragging());
    uint32_t naturalWidth = 0, naturalHeight = 0;
    ASSERT_TRUE(canvas->GetRepGeometry(&naturalWidth, &naturalHeight));
    EXPECT_EQ(naturalWidth, uint32_t(kWidth + 10));
    EXPECT_EQ(naturalHeight, uint32_t(kHeight + 10));
}

// A 5 x 3 pattern of distinct opaque colours with one clear pixel.
const int kPatternWidth = 5, kPatternHeight = 3;
Pixels PatternPixels()
{
    Pixels p;
    for (uint32_t i = 0; i < uint32_t(kPatternWidth * kPatternHeight); i++)
        p.push_back(i == 7 ? 0u : 0xFF000000u | (i * 17 + 3) << 16 | (250 - i * 13) << 8 | (i * 29 % 256));
    return p;
}

// A pattern's pixel at a point of the image: its tiles start at the
// image's top-left corner. Clear pattern pixels leave what was there.
uint32_t PatternAt(const Pixels &pattern, int x, int y, uint32_t before)
{
    uint32_t p = pattern[size_t(y % kPatternHeight) * kPatternWidth + size_t(x % kPatternWidth)];
    return p == 0 ? before : p;
}

TEST_F(Paint, PatternsPaintFillsStrokesStampsAndFills)
{
    Pixels pattern = PatternPixels();
    SetGlobal("gPattern", ImageDataOf(pattern));
    SetGlobal("gPatternAlpha", AlphaDataOf(pattern));
    Do("global gPattern, gPatternAlpha\ncreate image \"pattern\"\nset the rect of image \"pattern\" to "
       "300,250,305,253\nset the imageData of image \"pattern\" to gPattern\n"
       "set the alphaData of image \"pattern\" to gPatternAlpha");
    uint32_t patternId = KXdispatcher->FindObjectByName(KXobjecttypeimage, "pattern")->id;
    uint32_t shapeId = KXdispatcher->FindObjectByName(KXobjecttypeimage, "shape")->id;
    // What a drag paints: the pen's or the brush's pattern, or the pen's
    // red where no pattern reaches.
    enum Paint { kPen, kBrushPattern, kPenPattern };
    struct Case {
        const char *settings;  // after the colours are set (which drops the patterns)
        const char *tool;
        const char *modifier;
        Stroke drag;
        Paint border;  // the rectangle's outline, the brush's stamps, the pencil's line
        bool fillsInside;  // the rectangle's inside takes the brush's pattern
    };
    const Case cases[] = {
        {"set the brushPattern to P\nset the filled to true\nset the lineSize to 0", "rectangle", "", {3, 2, 17, 11},
         kBrushPattern, true},
        {"set the penPattern to P\nset the filled to false\nset the lineSize to 1", "rectangle", "", {21, 4, 33, 20},
         kPenPattern, false},
        // Alt strokes with the brush's paint.
        {"set the brushPattern to P\nset the filled to false\nset the lineSize to 1", "rectangle", " with optionKey",
         {6, 14, 19, 22}, kBrushPattern, false},
        {"set the brushPattern to P\nset the filled to false\nset the lineSize to 1", "rectangle", "",
         {2, 3, 9, 8}, kPen, false},
        // The pencil draws with the pen's colour whatever its pattern.
        {"set the penPattern to P", "pencil", "", {1, 1, 30, 12}, kPen, false},
        {"set the brushPattern to P", "brush", "", {4, 20, 34, 8}, kBrushPattern, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + c.modifier + ": " + c.settings);
        Pixels before = canvas->GetMutableRep() != nullptr ? Working() : Premultiplied(start);
        std::string settings = c.settings;
        for (size_t at; (at = settings.find(" P")) != std::string::npos;)
            settings.replace(at, 2, " " + std::to_string(patternId));
        Do("set the penColor to \"255,0,0\"\nset the brushColor to \"0,255,0\"\nset the brush to " +
           std::to_string(shapeId) + "\n" + settings + "\nchoose " + c.tool + " tool\ndrag from " +
           Point(c.drag.x0, c.drag.y0) + " to " + Point(c.drag.x1, c.drag.y1) + c.modifier);
        auto paint = [&](Paint which, int x, int y) {
            uint32_t was = before[size_t(y) * kWidth + x];
            return which == kPen ? kRed : PatternAt(pattern, x, y, was);
        };
        Pixels want = before;
        if (std::string(c.tool) == "rectangle") {
            int left = std::min(c.drag.x0, c.drag.x1), right = std::max(c.drag.x0, c.drag.x1);
            int top = std::min(c.drag.y0, c.drag.y1), bottom = std::max(c.drag.y0, c.drag.y1);
            bool outlined = std::string(c.settings).find("lineSize to 1") != std::string::npos;
            for (int y = top; y <= bottom; y++)
                for (int x = left; x <= right; x++) {
                    bool border = x == left || x == right || y == top || y == bottom;
                    if (border && outlined)
                        Set(want, x, y, paint(c.border, x, y));
                    else if (c.fillsInside)
                        Set(want, x, y, paint(kBrushPattern, x, y));
                }
        } else if (std::string(c.tool) == "pencil") {
            for (auto p : LineSteps(c.drag.x0, c.drag.y0, c.drag.x1, c.drag.y1))
                Set(want, p.first, p.second, kRed);
        } else {
            Pixels marks = Stamped(Pixels(want.size(), 0), LineSteps(c.drag.x0, c.drag.y0, c.drag.x1, c.drag.y1), 1);
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++)
                    if (marks[size_t(y) * kWidth + x] != 0)
                        Set(want, x, y, paint(c.border, x, y));
        }
        EXPECT_EQ(Diff(Working(), want), "");
    }
    Look("paint_pattern");
    // The bucket fills the connected pixels with the brush's pattern.
    Pixels before = Working();
    Do("set the brushPattern to " + std::to_string(patternId) + "\nchoose bucket tool\nclick at " + Point(39, 29));
    Pixels region = FloodOracle(before, 39, 29, 1);
    Pixels want = before;
    for (size_t i = 0; i < want.size(); i++)
        if (region[i] == 1 && before[i] != 1)
            want[i] = PatternAt(pattern, int(i % kWidth), int(i / kWidth), before[i]);
    EXPECT_EQ(Diff(Working(), want), "");
}

// A display that notes which window takes the pointer.
class GrabDisplay : public KXDisplay {
public:
    void GrabPointer(KXWindowRef window) override { grabs.push_back(window.handle); }
    void UngrabPointer() override { ungrabs++; }
    std::vector<uintptr_t> grabs;
    int ungrabs = 0;
};

TEST_F(Paint, ThePolygonHoldsThePointerUntilItEnds)
{
    // The first press grabs the pointer for the stack's window, the later
    // vertices do not grab again; the closing click lets it go. Other
    // tools never grab.
    GrabDisplay display;
    KXDisplay *shown = KXdisplay;
    KXdisplay = &display;
    int marker = 0;
    void *window = stack->window;
    stack->window = &marker;
    auto press = [](const std::string &at) { return "drag from " + at + " to " + at + "\n"; };
    Do("choose polygon tool\n" + press(Point(5, 5)) + press(Point(30, 5)) + press(Point(30, 20)));
    std::vector<uintptr_t> held = display.grabs;
    int released = display.ungrabs;
    Do(press(Point(5, 5)));
    int closed = display.ungrabs;
    Do("choose line tool\n" + press(Point(2, 2)) + "choose pencil tool\n" + press(Point(3, 3)));
    size_t grabsAfter = display.grabs.size();
    stack->window = window;
    KXdisplay = shown;
    EXPECT_EQ(held, std::vector<uintptr_t>{reinterpret_cast<uintptr_t>(&marker)});
    EXPECT_EQ(released, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(grabsAfter, 1u);
}

}  // namespace
