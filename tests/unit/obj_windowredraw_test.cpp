// The window keeps showing the card: a stack in a window of the in-memory
// window system is changed by input injected into the window and by
// script, and after each change, once the display has run its redraw
// pass, every pixel of the window equals a fresh render of the card.
#include "graphics/library/gfx_context.h"
#include "media/med_bitmap.h"
#include "objects/obj_card.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "platform/shim/shim_memwindows.h"
#include "platform/windows/win_windowdisplay.h"

#include "tests/support/engine_stack.h"
#include "tests/support/image_files.h"
#include "tests/support/memory_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The stack at 100,100, 400 by 300: a push button and a checkbox, a field
// of 30 lines with a vertical scrollbar, a graphic, and a button and a
// graphic to resize on the right.
const char *kScript =
    "on openIt\n"
    " create card\n"
    " set the rect of this stack to 100,100,500,400\n"
    " set the blinkRate to 60000\n"
    " go stack \"enginetest\"\n"
    " set the backgroundColor of this card to \"#FFFFFF\"\n"
    " create button \"Push\"\n set the rect of button \"Push\" to 20,20,120,46\n"
    " create button \"Check\"\n set the style of button \"Check\" to checkbox\n"
    " set the rect of button \"Check\" to 20,56,120,76\n"
    " create field \"Text\"\n set the rect of field \"Text\" to 20,90,180,190\n"
    " set the vScrollbar of field \"Text\" to true\n"
    " put empty into tText\n"
    " repeat with i = 1 to 30\n  put \"line\" && i & cr after tText\n end repeat\n"
    " put char 1 to -2 of tText into field \"Text\"\n"
    " create graphic \"Oval\"\n set the style of graphic \"Oval\" to oval\n"
    " set the filled of graphic \"Oval\" to true\n set the backgroundColor of graphic \"Oval\" to \"#3070E0\"\n"
    " set the rect of graphic \"Oval\" to 230,200,300,250\n"
    "end openIt\n"
    "on run\n global gScript\n do gScript\nend run\n"
    "function valueOf pExpression\n return value(pExpression)\nend valueOf\n"
    "on answerIt\n global gExpression, gAnswer\n put value(gExpression) into gAnswer\nend answerIt\n";

const int32_t kLeft = 100, kTop = 100;

// A pixel of a bitmap as an opaque 0xAARRGGBB word.
uint32_t Pixel(const KXBitmap *bitmap, int32_t x, int32_t y)
{
    uint32_t word;
    std::memcpy(&word, bitmap->pixels + size_t(y) * bitmap->stride + size_t(x) * 4, 4);
    return word | 0xFF000000u;
}

class WindowRedraw : public kxtest::EngineStackTest {
public:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(kxtest::InstallMemoryDisplay(&system, &memory, &display));
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("openIt"));
        ASSERT_TRUE(KXstacklist.Contains(stack));
        KXShimMemorySetTime(memory, 10000);
        Pump();
    }
    // Runs dispatching waits until the input is handled and the window drawn.
    void Pump()
    {
        for (int i = 0; i < 30; i++)
            display->Wait(0.0, true, false);
    }
    void Run(const std::string &script)
    {
        SetGlobal("gScript", script);
        ASSERT_NO_FATAL_FAILURE(Call("run"));
        Pump();
    }
    std::string Value(const std::string &expression)
    {
        SetGlobal("gExpression", expression);
        Call("answerIt");
        return Global("gAnswer");
    }
    int Number(const std::string &expression) { return std::atoi(Value(expression).c_str()); }

    // Input at card points (the window lies at 100,100 on the screen).
    void Press(int32_t x, int32_t y)
    {
        time += 1000;
        KXShimMemorySetTime(memory, time);
        KXShimMemoryInjectMove(memory, kLeft + x, kTop + y);
        KXShimMemoryInjectButton(memory, 1, true, kLeft + x, kTop + y);
        Pump();
    }
    void MoveTo(int32_t x, int32_t y)
    {
        KXShimMemoryInjectMove(memory, kLeft + x, kTop + y);
        Pump();
    }
    void Release(int32_t x, int32_t y)
    {
        KXShimMemoryInjectButton(memory, 1, false, kLeft + x, kTop + y);
        Pump();
    }
    void Click(int32_t x, int32_t y)
    {
        Press(x, y);
        Release(x, y);
    }
    void Drag(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int steps)
    {
        Press(x0, y0);
        for (int i = 1; i <= steps; i++)
            MoveTo(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        Release(x1, y1);
    }
    void Key(uint32_t key, uint32_t character = 0, bool control = false)
    {
        if (control)
            KXShimMemoryInjectKey(memory, KXVK_CONTROL, true, 0);
        KXShimMemoryInjectKey(memory, key, true, character);
        KXShimMemoryInjectKey(memory, key, false, 0);
        if (control)
            KXShimMemoryInjectKey(memory, KXVK_CONTROL, false, 0);
        Pump();
    }

    // Every pixel of the window against a fresh render of the stack; the
    // count of those that differ and the rectangle around them.
    ::testing::AssertionResult ShowsCard()
    {
        uintptr_t window = reinterpret_cast<uintptr_t>(stack->window);
        KXBitmap *fresh = stack->RenderToBitmap();
        if (fresh == nullptr)
            return ::testing::AssertionFailure() << "no render";
        int32_t width = int32_t(fresh->width), height = int32_t(fresh->height);
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        bool read = system->GetPixels(window, 0, 0, width, height, pixels.data());
        int32_t left = width, top = height, right = -1, bottom = -1;
        long differing = 0;
        for (int32_t y = 0; read && y < height; y++)
            for (int32_t x = 0; x < width; x++) {
                uint32_t want = Pixel(fresh, x, y);
                if ((pixels[size_t(y) * size_t(width) + size_t(x)] | 0xFF000000u) == want)
                    continue;
                differing++;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
        if (differing != 0) {
            // The two pictures, for people to look at.
            std::vector<uint32_t> render;
            for (int32_t y = 0; y < height; y++)
                for (int32_t x = 0; x < width; x++)
                    render.push_back(Pixel(fresh, x, y));
            std::string name = "windowredraw_" + std::to_string(++pictures);
            kxtest::WriteRenderedPng(pixels, uint32_t(width), uint32_t(height), name + "_window");
            kxtest::WriteRenderedPng(render, uint32_t(width), uint32_t(height), name + "_render");
        }
        KXBitmapDestroy(fresh);
        if (!read)
            return ::testing::AssertionFailure() << "the window's pixels cannot be read";
        if (differing == 0)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << differing << " pixels differ in " << left << "," << top << ","
                                             << right + 1 << "," << bottom + 1 << " (rendered/windowredraw_"
                                             << pictures << "_*.png)";
    }
    // Whether the fresh render has changed since the last call.
    bool RenderChanged()
    {
        KXBitmap *fresh = stack->RenderToBitmap();
        std::vector<uint32_t> now;
        for (uint32_t y = 0; fresh != nullptr && y < fresh->height; y++)
            for (uint32_t x = 0; x < fresh->width; x++)
                now.push_back(Pixel(fresh, int32_t(x), int32_t(y)));
        KXBitmapDestroy(fresh);
        bool changed = now != lastRender;
        lastRender = now;
        return changed;
    }

    // The stack drawn into a bitmap over the window's size, one piece of
    // the window after another, each under its own clip, as the redraw pass
    // draws the pieces of its update region.
    std::vector<uint32_t> RenderInPieces(const std::vector<KXRectangle> &pieces)
    {
        std::vector<uint32_t> out;
        KXBitmap *bitmap = nullptr;
        KXGfxContext *context = nullptr;
        if (!KXBitmapCreate(400, 300, &bitmap))
            return out;
        KXBitmapFill(bitmap, 0xFF000000u);
        if (KXGfxContextCreateWithPixels(400, 300, bitmap->stride, bitmap->pixels, false, &context)) {
            for (const KXRectangle &r : pieces) {
                KXGfxContextSave(context);
                KXGfxContextClipToRect(context, r.x, r.y, r.width, r.height);
                stack->RenderView(context, r);
                KXGfxContextRestore(context);
            }
            KXGfxContextRelease(context);
            for (int32_t y = 0; y < 300; y++)
                for (int32_t x = 0; x < 400; x++)
                    out.push_back(Pixel(bitmap, x, y));
        }
        KXBitmapDestroy(bitmap);
        return out;
    }
    // How many pixels differ between the whole drawing and the drawing of
    // an upper and a lower piece cut at y (a left and a right one cut at
    // x when across).
    size_t DifferingWhenCutAt(int16_t at, bool across = false)
    {
        std::vector<uint32_t> whole = RenderInPieces({{0, 0, 400, 300}});
        std::vector<uint32_t> cut =
            across ? RenderInPieces({{0, 0, uint16_t(at), 300}, {at, 0, uint16_t(400 - at), 300}})
                   : RenderInPieces({{0, 0, 400, uint16_t(at)}, {0, at, 400, uint16_t(300 - at)}});
        size_t differing = whole.size() != cut.size() ? whole.size() : 0;
        for (size_t i = 0; i < whole.size() && i < cut.size(); i++)
            differing += whole[i] != cut[i];
        return differing;
    }

    KXShimWindowSystem *system = nullptr;
    KXShimMemoryWindows *memory = nullptr;
    KXWindowDisplay *display = nullptr;
    uint32_t time = 10000;
    std::vector<uint32_t> lastRender;
    int pictures = 0;
};

TEST_F(WindowRedraw, TheOpenedStackShowsItsCard)
{
    EXPECT_TRUE(ShowsCard());
}

// A control taking and losing the keyboard focus shows it at once.
TEST_F(WindowRedraw, TheFocusShowsAndGoes)
{
    struct Case {
        const char *control;
        bool looksFocused;  // whether the focus changes its look
    } cases[] = {{"button \"Push\"", true}, {"button \"Check\"", true}, {"field \"Text\"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control);
        Run("focus on nothing");
        RenderChanged();
        Run(std::string("focus on ") + c.control);
        EXPECT_EQ(RenderChanged(), c.looksFocused);
        EXPECT_TRUE(ShowsCard()) << "focused";
        Run("focus on nothing");
        EXPECT_TRUE(ShowsCard()) << "unfocused";
    }
}

// The user scrolling a field by the wheel, the scrollbar's arrow, its
// thumb and a selection dragged past the bottom sees the lines move.
TEST_F(WindowRedraw, AFieldScrolledByTheUserShowsItsNewLines)
{
    struct Case {
        const char *name;
        void (*act)(WindowRedraw &);
    } cases[] = {
        {"the wheel", [](WindowRedraw &t) {
             KXShimMemoryInjectMove(t.memory, kLeft + 60, kTop + 130);
             KXShimMemoryInjectWheel(t.memory, kLeft + 60, kTop + 130, -2, false);
             t.Pump();
         }},
        {"the arrow", [](WindowRedraw &t) {
             for (int i = 0; i < 3; i++)
                 t.Click(172, 182);
         }},
        {"the thumb", [](WindowRedraw &t) { t.Drag(172, 112, 172, 150, 4); }},
        {"a selection past the bottom", [](WindowRedraw &t) {
             t.Press(50, 110);
             t.MoveTo(50, 150);
             t.MoveTo(50, 215);
             // The selection scrolls the field while the pointer stays
             // below it.
             for (int i = 0; i < 10; i++) {
                 t.display->Wait(0.05, true, false);
                 t.Pump();
             }
             t.Release(50, 215);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Run("choose browse tool\nset the vScroll of field \"Text\" to 0\nselect empty");
        ASSERT_TRUE(ShowsCard());
        c.act(*this);
        EXPECT_GT(Number("the vScroll of field \"Text\""), 0);
        EXPECT_TRUE(ShowsCard());
    }
}

// Keys that move the caret, and Returns typed on the last line shown,
// bring the caret into view, and the window shows the lines it shows.
TEST_F(WindowRedraw, AFieldFollowsItsCaret)
{
    Run("choose browse tool\nset the vScroll of field \"Text\" to 0");
    Click(60, 98);
    ASSERT_EQ(Value("the selectedLine"), "line 1 of field 1");
    struct Case {
        const char *name;
        uint32_t key;
        bool control;
        int times;
        int scrolled;  // vScroll afterwards: 1 above 0, 0 at 0, -1 either
    } cases[] = {
        {"control-End", KXVK_END, true, 1, 1},
        {"control-Home", KXVK_HOME, true, 1, 0},
        {"Page Down", KXVK_NEXT, false, 1, 1},
        {"Page Up", KXVK_PRIOR, false, 1, -1},
        {"control-Home again", KXVK_HOME, true, 1, 0},
        {"Down past the bottom", KXVK_DOWN, false, 8, 1},
        {"Up past the top", KXVK_UP, false, 8, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < c.times; i++)
            Key(c.key, 0, c.control);
        if (c.scrolled >= 0) {
            EXPECT_EQ(Number("the vScroll of field \"Text\"") > 0, c.scrolled == 1);
        }
        EXPECT_TRUE(ShowsCard());
    }
    // Returns typed at the end of the last line shown.
    Run("set the vScroll of field \"Text\" to 0");
    Click(60, 165);
    Key(KXVK_END);
    ASSERT_EQ(Number("the vScroll of field \"Text\""), 0);
    for (int i = 0; i < 5; i++)
        Key(KXVK_RETURN, '\r');
    EXPECT_GT(Number("the vScroll of field \"Text\""), 0);
    EXPECT_EQ(Value("the number of lines of field \"Text\""), "35");
    EXPECT_TRUE(ShowsCard());
}

// Selecting and deselecting, by script and by the pointer tool, shows and
// takes away the handles at once.
TEST_F(WindowRedraw, SelectionHandlesShowAndGoAtOnce)
{
    Run("choose pointer tool");
    RenderChanged();
    Run("select button \"Push\"");
    EXPECT_TRUE(RenderChanged()) << "no handles";
    EXPECT_TRUE(ShowsCard()) << "selected by script";
    Run("select empty");
    EXPECT_TRUE(ShowsCard()) << "deselected by script";
    Click(265, 225);
    EXPECT_EQ(Value("the selectedObject"), Value("the long id of graphic \"Oval\""));
    EXPECT_TRUE(ShowsCard()) << "selected by a click";
    Click(380, 280);
    EXPECT_EQ(Value("the selectedObject"), "");
    EXPECT_TRUE(ShowsCard()) << "deselected by a click beside it";
}

// A control dragged with the pointer tool shows at its new place.
TEST_F(WindowRedraw, AControlDraggedWithThePointerToolMovesInTheWindow)
{
    Run("choose pointer tool\nset the grid to false");
    Drag(250, 215, 300, 245, 5);
    EXPECT_EQ(Value("the rect of graphic \"Oval\""), "280,230,350,280");
    EXPECT_TRUE(ShowsCard());
}

// Dragging out a selection shows the marquee while the pointer moves, and
// takes it away at the end; drawn directly and through the tile cache.
TEST_F(WindowRedraw, TheMarqueeShowsWhileItIsDragged)
{
    for (const char *accelerated : {"false", "true"}) {
        SCOPED_TRACE(std::string("accelerated rendering ") + accelerated);
        Run(std::string("choose pointer tool\nset the acceleratedRendering of this stack to ") + accelerated);
        RenderChanged();
        Press(320, 230);
        MoveTo(350, 260);
        MoveTo(380, 280);
        EXPECT_TRUE(RenderChanged()) << "no marquee drawn";
        EXPECT_TRUE(ShowsCard()) << "while dragging";
        MoveTo(340, 250);
        EXPECT_TRUE(ShowsCard()) << "smaller";
        Release(340, 250);
        EXPECT_TRUE(ShowsCard()) << "after the drag";
    }
}

// A control resized by a handle shows its new size as the pointer moves,
// also when the handle goes past the opposite edge in one move.
TEST_F(WindowRedraw, AControlResizedByAHandleShowsItsNewSize)
{
    Run("choose pointer tool\nset the grid to false");
    // Pressed 2 inside the right edge.
    Drag(298, 225, 340, 235, 3);
    EXPECT_EQ(Value("the rect of graphic \"Oval\""), "230,200,342,250");
    EXPECT_TRUE(ShowsCard()) << "wider";
    Drag(340, 225, 160, 225, 1);
    EXPECT_EQ(Value("the rect of graphic \"Oval\""), "158,200,230,250");
    EXPECT_TRUE(ShowsCard()) << "turned over";
}

// Of two items that arm (as a menu's do), the one the pointer arms is the
// one armed: the one the keys armed shows disarmed at once (and keeps the
// keyboard focus, for Return and Space).
TEST_F(WindowRedraw, AnItemArmedByThePointerIsTheOneArmed)
{
    Run("choose browse tool\n"
        "create button \"A\"\nset the rect of button \"A\" to 250,20,350,40\n"
        "create button \"B\"\nset the rect of button \"B\" to 250,40,350,60\n"
        "repeat for each item tName in \"A,B\"\n"
        " set the style of button tName to \"menu\"\n set the autoArm of button tName to true\n"
        " set the armFill of button tName to true\n set the traversalOn of button tName to true\n"
        "end repeat\nfocus on button \"A\"");
    ASSERT_EQ(Value("the armed of button \"A\""), "true");
    MoveTo(300, 50);
    EXPECT_EQ(Value("the armed of button \"B\" && the armed of button \"A\""), "true false");
    EXPECT_EQ(Value("the short name of the focusedObject"), "A");
    EXPECT_TRUE(ShowsCard());
    MoveTo(300, 120);
    EXPECT_EQ(Value("the armed of button \"B\""), "false");
    EXPECT_TRUE(ShowsCard());
}

// A pressed button looks pressed only while the pointer is inside it: the
// window follows the pointer out and back in.
TEST_F(WindowRedraw, APressedButtonShowsWhetherThePointerIsInside)
{
    for (const char *name : {"Check", "Push"}) {
        SCOPED_TRACE(name);
        Run("choose browse tool");
        {
            std::string rect = Value(std::string("the rect of button \"") + name + "\"");
            int left = 0, top = 0, right = 0, bottom = 0;
            ASSERT_EQ(sscanf(rect.c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom), 4);
            int32_t x = (left + right) / 2, y = (top + bottom) / 2;
            Press(x, y);
            EXPECT_TRUE(ShowsCard()) << "pressed";
            MoveTo(x, bottom + 20);
            EXPECT_TRUE(ShowsCard()) << "outside";
            MoveTo(x, y);
            EXPECT_TRUE(ShowsCard()) << "back inside";
            MoveTo(x, bottom + 20);
            Release(x, bottom + 20);
            EXPECT_TRUE(ShowsCard()) << "released outside";
        }
    }
}

// A group that grows or shrinks to fit its content, as its children are
// hidden, shown or moved, shows its new rectangle, border and scrollbar.
TEST_F(WindowRedraw, AGroupFittingItsContentShowsItsNewSize)
{
    Run("create button \"G1\"\nset the rect of button \"G1\" to 250,20,350,44\n"
        "create button \"G2\"\nset the rect of button \"G2\" to 250,50,350,74\n"
        "create button \"G3\"\nset the rect of button \"G3\" to 250,80,350,104\n"
        "group button \"G1\" and button \"G2\" and button \"G3\"\n"
        "set the showBorder of group 1 to true\nset the vScrollbar of group 1 to true");
    ASSERT_TRUE(ShowsCard());
    for (const char *change : {"set the visible of button \"G3\" to false", "set the visible of button \"G3\" to true",
                               "set the rect of button \"G3\" to 250,120,350,144",
                               "set the rect of button \"G1\" to 280,40,380,64"}) {
        SCOPED_TRACE(change);
        std::string before = Value("the rect of group 1");
        Run(change);
        EXPECT_NE(Value("the rect of group 1"), before);
        EXPECT_TRUE(ShowsCard());
    }
}

// A field without a border draws its text 2 pixels past its text
// rectangle: a scroll redraws all of that.
TEST_F(WindowRedraw, AFieldWithoutABorderScrolledShowsAllItsText)
{
    Run("create field \"L\"\nset the listBehavior of field \"L\" to true\n"
        "set the vScrollbar of field \"L\" to true\nset the rect of field \"L\" to 250,20,360,50\n"
        "put \"one\" & cr & \"two\" & cr & \"three\" & cr & \"four\" & cr & \"five\" into field \"L\"\n"
        "set the hilitedLines of field \"L\" to 2\nset the showBorder of field \"L\" to false");
    for (int width : {0, 1, 3}) {
        SCOPED_TRACE(width);
        Run("set the vScroll of field \"L\" to 0\nset the borderWidth of field \"L\" to " + std::to_string(width));
        ASSERT_TRUE(ShowsCard());
        for (int i = 0; i < 4; i++) {
            KXShimMemoryInjectWheel(memory, kLeft + 300, kTop + 35, -1, false);
            Pump();
            EXPECT_TRUE(ShowsCard()) << i;
        }
    }
}

// The lines of a list take the largest descent of the whole text, so
// every piece of a window drawn in pieces places them alike: a line in
// bold or in a smaller size among plain ones, in view or not.
TEST_F(WindowRedraw, AListDrawnInPiecesPlacesItsLinesAlike)
{
    struct Case {
        const char *style;
        int vScroll;
    } cases[] = {{"set the textStyle of line 6 of field \"L\" to bold", 23},
                 {"set the textSize of line 2 of field \"L\" to 9", 0},
                 {"set the textSize of line 3 of field \"L\" to 20", 10},
                 {"set the textSize of field \"L\" to 24\nset the textSize of line 1 to 7 of field \"L\" to 8", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        Run("create field \"L\"\nset the rect of field \"L\" to 179,61,308,160\n"
            "set the listBehavior of field \"L\" to true\nset the vScrollbar of field \"L\" to true\n"
            "put \"one\" & cr & \"two\" & cr & \"three\" & cr & \"four\" & cr & \"five\" & cr & \"six\" & cr & "
            "\"seven\" & cr & \"eight\" into field \"L\"\n"
            "set the hilitedLines of field \"L\" to 3\n" + std::string(c.style) +
            "\nset the vScroll of field \"L\" to " + std::to_string(c.vScroll));
        for (int16_t y = 64; y < 160; y += 4)
            EXPECT_EQ(DifferingWhenCutAt(y), 0u) << "cut at " << y;
        Run("delete field \"L\"");
    }
}

// A check box's box and mark drawn in pieces cut across them look as drawn
// whole.
TEST_F(WindowRedraw, ACheckBoxDrawnInPiecesLooksAsDrawnWhole)
{
    for (const char *state : {"false", "true"}) {
        SCOPED_TRACE(state);
        Run(std::string("set the hilite of button \"Check\" to ") + state);
        for (int16_t x = 20; x < 40; x++)
            EXPECT_EQ(DifferingWhenCutAt(x, true), 0u) << "cut at " << x;
    }
}

// The hilite of a field without a border reaches 2 pixels past its text
// rectangle: it goes from the window with the selection.
TEST_F(WindowRedraw, AHiliteBesideTheTextRectangleGoesWithTheSelection)
{
    Run("choose browse tool\nset the showBorder of field \"Text\" to false\n"
        "set the vScroll of field \"Text\" to 7");
    for (const char *lines : {"1 to 3", "4 to 7", "2 to 8"}) {
        SCOPED_TRACE(lines);
        Run(std::string("select line ") + lines + " of field \"Text\"");
        ASSERT_TRUE(ShowsCard()) << "selected";
        Click(60, 140);
        EXPECT_TRUE(ShowsCard()) << "clicked";
    }
}

// A field's grid below its text is drawn in a piece of the window that
// shows none of the text as it is in a whole drawing.
TEST_F(WindowRedraw, AFieldsGridBelowItsTextDrawnInPiecesLooksAsDrawnWhole)
{
    Run("put \"one\" & cr & \"two\" into field \"Text\"\nset the hGrid of field \"Text\" to true\n"
        "set the vScrollbar of field \"Text\" to false");
    for (int16_t y = 96; y < 190; y += 7)
        EXPECT_EQ(DifferingWhenCutAt(y), 0u) << "cut at " << y;
    // Scrolled so that the text is above the field's top.
    Run("put \"one\" & cr & \"two\" & cr & \"three\" & cr & \"four\" & cr & \"five\" & cr & \"six\" & cr & "
        "\"seven\" & cr & \"eight\" into field \"Text\"\nset the vScroll of field \"Text\" to 60");
    for (int16_t y = 96; y < 190; y += 7)
        EXPECT_EQ(DifferingWhenCutAt(y), 0u) << "scrolled, cut at " << y;
}

// A field's ruled lines drawn in pieces cut across the field are the rows
// a whole drawing rules.
TEST_F(WindowRedraw, AFieldsRuledLinesDrawnInPiecesLookAsDrawnWhole)
{
    Run("set the fixedLineHeight of field \"Text\" to true\nset the showLines of field \"Text\" to true\n"
        "put \"one\" & cr & \"two\" into field \"Text\"");
    for (int16_t x = 24; x < 180; x += 9)
        EXPECT_EQ(DifferingWhenCutAt(x, true), 0u) << "cut at " << x;
}

// A text selection the field shows again when its card comes back goes
// from the window when a click or a drag in the field replaces it.
TEST_F(WindowRedraw, ASelectionBroughtBackWithItsCardGoesWhenReplaced)
{
    Run("choose browse tool\ncreate card\ngo card 1");
    for (int drag = 0; drag < 2; drag++) {
        SCOPED_TRACE(drag ? "a drag" : "a click");
        Run("select line 2 to 4 of field \"Text\"\ngo card 2\ngo card 1");
        ASSERT_TRUE(ShowsCard()) << "back";
        if (drag)
            Drag(40, 170, 90, 175, 3);
        else
            Click(60, 170);
        EXPECT_TRUE(ShowsCard());
    }
}

// A group scrolled by the user with its scrollbar shows its content where
// it scrolled to.
TEST_F(WindowRedraw, AGroupScrolledByItsScrollbarShowsItsContent)
{
    Run("choose browse tool\n"
        "create button \"G1\"\nset the rect of button \"G1\" to 250,20,350,44\n"
        "create button \"G2\"\nset the rect of button \"G2\" to 250,50,350,74\n"
        "create button \"G3\"\nset the rect of button \"G3\" to 250,80,350,104\n"
        "group button \"G1\" and button \"G2\" and button \"G3\"\n"
        "set the vScrollbar of group 1 to true\nset the lockLoc of group 1 to true\n"
        "set the rect of group 1 to 246,16,370,70");
    ASSERT_TRUE(ShowsCard());
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        std::string before = Value("the vScroll of group 1");
        Click(361, 62);
        EXPECT_NE(Value("the vScroll of group 1"), before);
        EXPECT_TRUE(ShowsCard());
    }
}

// An antialiased shape that a change redraws in part shows as it shows
// drawn whole.
TEST_F(WindowRedraw, AnAntialiasedShapeRedrawnInPartShowsAsDrawnWhole)
{
    Run("create graphic \"Lines\"\nset the style of graphic \"Lines\" to polygon\n"
        "set the rect of graphic \"Lines\" to 40,40,200,160\nset the filled of graphic \"Lines\" to true\n"
        "set the backgroundColor of graphic \"Lines\" to \"#8040C0\"\nset the lineSize of graphic \"Lines\" to 2\n"
        "set the antialiased of graphic \"Lines\" to true\n"
        "set the points of graphic \"Lines\" to \"40,40\" & cr & \"200,80\" & cr & \"120,160\" & cr & \"40,40\"\n"
        "create button \"One\"\nset the rect of button \"One\" to 100,100,180,160");
    for (const char *rect : {"110,100,180,160", "60,90,150,130", "150,45,190,75"}) {
        SCOPED_TRACE(rect);
        Run(std::string("set the rect of button \"One\" to ") + rect);
        EXPECT_TRUE(ShowsCard());
    }
}

}  // namespace
