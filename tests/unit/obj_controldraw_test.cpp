// The drawing every control shares, read back as pixels: the focus frame
// in each look, and the face of an arrow button in each direction, look
// and state, checked against the square the test gives it.
#include "controls/ctl_scrollbar.h"
#include "objects/obj_control.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_widgetinfo.h"
#include "tests/support/draw_pixels.h"
#include "tests/support/field_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

namespace {

// Opaque white with the alpha byte on top. A pixel that differs from it counts as drawn, so a
// strip painted pure white can't be told from bare paper by this value alone.
const uint32_t kPaper = 0xFFFFFFFF;
// The pixel that the focus colour "255,0,0" set in SetUp has to leave behind.
const uint32_t kFocusRed = 0xFFFF0000;

// Puts a 30 by 20 button at 20,20 on the card of a small field world and gives each test a fresh
// bitmap through MakeDC. The button is shared by all cases of a test, so a test that loops over
// cases has to set or clear its flags and state bits again for each one.
class ControlDraw : public KXDrawPixelTest, protected kxtest::FieldWorld {
protected:
    // The stack and card must exist before the button is made on them, and the button is on the
    // card before Open. The ASSERT_NO_FATAL_FAILURE wrappers are needed because a fatal failure
    // inside a helper returns only from that helper; without them SetUp would carry on with a half
    // built world.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Build(KXRectangle{100, 5, 20, 20}, 12));
        button = kxtest::MakeButton(30, "b", stack, KXRectangle{20, 20, 30, 20});
        stack->AddControl(button);
        kxtest::ShowOnCard(card, button);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(button->SetColorProp(KXslotfocus, KXStringRef{"255,0,0", 7}));
        // Taken last, so a SetUp that stops earlier leaves the member's initial 5 for TearDown,
        // which GoogleTest runs even then.
        savedLook = KXlookandfeel;
    }
    void TearDown() override
    {
        // The look is a global that the tests overwrite freely. Without this the next test in the
        // same process would start in whatever look the last case chose.
        KXlookandfeel = savedLook;
        KXDrawPixelTest::TearDown();
        Stop();
    }
    bool IsPaper(int x, int y) const { return At(x, y) == kPaper; }

    KXButton *button = nullptr;
    uint16_t savedLook = 5;
};

// A context that fills every bevel strip as its polygon.
class PolygonStripContext : public KXGfxDrawContext {
public:
    using KXGfxDrawContext::KXGfxDrawContext;
    // Answering false sends Draw3DBorder down its polygon path while the rest of the context
    // behaves as usual, which gives the reference image for the whole pixel path.
    bool FillsWholePixels() override { return false; }
};

// Bevels drawn at whole pixels take the same pixels as their strips'
// polygons, in every look, type, width and size, the smallest included.
TEST_F(ControlDraw, BevelsAtWholePixelsMatchTheirPolygons)
{
    // Top, bottom and back get three clearly different colours, so a strip that lands on the wrong
    // side or in the wrong order changes pixels and can't pass unnoticed.
    ASSERT_TRUE(button->SetColorProp(KXslottop, KXStringRef{"0,200,0", 7}));
    ASSERT_TRUE(button->SetColorProp(KXslotbottom, KXStringRef{"0,0,200", 7}));
    ASSERT_TRUE(button->SetColorProp(KXslotback, KXStringRef{"200,200,0", 9}));
    // The small sizes are the hard ones: two opposite strips 3 wide need 6 pixels, more than the
    // 2, 3, 4 or 5 that some of these sides have, so the strips meet or cross and the order of
    // painting shows. Each rectangle fits the 48 by 48 bitmap with room for stray pixels to be
    // seen.
    const KXRectangle rects[] = {{3, 4, 2, 2}, {5, 6, 9, 5}, {2, 3, 30, 20}, {7, 1, 3, 40}, {1, 1, 4, 4}, {0, 0, 41, 3}};
    for (uint16_t look : {2, 4, 5}) {
        KXlookandfeel = look;
        for (uint16_t type = 0; type < 4; type++) {
            for (uint16_t width : {1, 2, 3}) {
                for (const KXRectangle &r : rects) {
                    SCOPED_TRACE("look " + std::to_string(look) + " type " + std::to_string(type) + " width " +
                                 std::to_string(width) + " at " + std::to_string(r.x) + "," + std::to_string(r.y) +
                                 " " + std::to_string(r.width) + "x" + std::to_string(r.height));
                    MakeDC(48, 48, kPaper);
                    // Guards the comparison itself: if this context also fell back to polygons,
                    // both images would come from the same path and their equality would prove
                    // nothing.
                    ASSERT_TRUE(dc->FillsWholePixels());
                    button->Draw3DBorder(dc, r, type, width);
                    // A copy, because the next MakeDC starts the image over for the second
                    // drawing.
                    std::vector<uint32_t> strips = pixels;
                    MakeDC(48, 48, kPaper);
                    {
                        // Built directly on the context MakeDC has just made, so function and
                        // opacity are set by hand. The inner block ends the object's life before
                        // the pixels are compared.
                        PolygonStripContext polygons(context);
                        polygons.SetFunction(3);
                        polygons.SetOpacity(255);
                        button->Draw3DBorder(&polygons, r, type, width);
                    }
                    // Compares the whole bitmap, so a pixel outside the rectangle fails as surely
                    // as a wrong one inside. ASSERT stops the test at the first mismatch, and the
                    // trace above names the case.
                    ASSERT_EQ(strips, pixels);
                }
            }
        }
    }
    // Antialiased or scaled drawing keeps the polygons.
    MakeDC(8, 8, kPaper);
    dc->SetQuality(1);
    EXPECT_FALSE(dc->FillsWholePixels());
    // Quality goes back to 0 first, so that the scale below is the only thing left that can turn
    // the answer to false.
    dc->SetQuality(0);
    EXPECT_TRUE(dc->FillsWholePixels());
    // The scale is put on the underlying context after dc was made, so the answer has to follow
    // the context's present state and can't be fixed when dc is created.
    KXGfxContextScale(context, 2, 2);
    EXPECT_FALSE(dc->FillsWholePixels());
}

// A context at whole pixels that counts its fills of rectangle lists.
class FillCountingContext : public KXGfxDrawContext {
public:
    using KXGfxDrawContext::KXGfxDrawContext;
    // Counts the call and passes it on, so the image stays complete. FillsWholePixels isn't
    // overridden, which keeps the bevel on the path that fills rectangle lists.
    void FillRects(const KXRectangle *rects, uint16_t count) override
    {
        fills++;
        KXGfxDrawContext::FillRects(rects, count);
    }
    int fills = 0;
};

// Where strips of a bevel share a colour they are filled together, one
// fill per colour, on the same pixels as the strips' polygons; the colour
// of the last strip stays the foreground, as it does strip by strip.
TEST_F(ControlDraw, BevelStripsOfOneColourFillTogether)
{
    struct Colours {
        const char *top, *bottom, *back;
    };
    // Black is the extra colour beside these three, hence four in the last set. In the first set
    // the white strips look like paper, yet filling them still counts as a fill.
    const Colours sets[] = {
        {"255,255,255", "0,0,0", "255,255,255"},  // top as back, bottom as black
        {"0,200,0", "0,200,0", "0,200,0"},        // one colour and black
        {"0,200,0", "0,0,200", "200,200,0"},      // four colours
    };
    // Only the first two are large enough for the count of fills to be checked; the 4 by 4 and 3
    // by 3 ones are there for the pixel comparison.
    const KXRectangle rects[] = {{5, 6, 9, 5}, {2, 3, 30, 20}, {1, 1, 4, 4}, {3, 4, 3, 3}};
    for (const Colours &colours : sets) {
        // The property takes a pointer and a length, so the length must be that of this set's
        // text.
        ASSERT_TRUE(button->SetColorProp(KXslottop, KXStringRef{colours.top, uint32_t(strlen(colours.top))}));
        ASSERT_TRUE(button->SetColorProp(KXslotbottom, KXStringRef{colours.bottom, uint32_t(strlen(colours.bottom))}));
        ASSERT_TRUE(button->SetColorProp(KXslotback, KXStringRef{colours.back, uint32_t(strlen(colours.back))}));
        for (uint16_t look : {1, 4, 5}) {
            KXlookandfeel = look;
            for (uint16_t type = 0; type < 4; type++) {
                for (const KXRectangle &r : rects) {
                    SCOPED_TRACE(std::string("colours ") + colours.top + " " + colours.bottom + " " + colours.back +
                                 " look " + std::to_string(look) + " type " + std::to_string(type) + " " +
                                 std::to_string(r.width) + "x" + std::to_string(r.height));
                    // Declared outside the block because the counting context is gone when the
                    // number is checked.
                    int fills = 0;
                    MakeDC(48, 48, kPaper);
                    {
                        FillCountingContext counting(context);
                        counting.SetFunction(3);
                        counting.SetOpacity(255);
                        button->Draw3DBorder(&counting, r, type, 2);
                        // Fills a patch without choosing a colour, so it shows the foreground the
                        // bevel left behind. At 40,40 it is clear of the rectangles, which reach
                        // no further than column 31 and row 22. Were FillRect to go through
                        // FillRects, the patch would be counted as well.
                        counting.FillRect(KXRectangle{40, 40, 4, 4}, false);
                        fills = counting.fills;
                    }
                    std::vector<uint32_t> merged = pixels;
                    MakeDC(48, 48, kPaper);
                    {
                        PolygonStripContext polygons(context);
                        polygons.SetFunction(3);
                        polygons.SetOpacity(255);
                        button->Draw3DBorder(&polygons, r, type, 2);
                        // The same patch after strip by strip drawing; the image comparison below
                        // then also compares the two leftover foregrounds.
                        polygons.FillRect(KXRectangle{40, 40, 4, 4}, false);
                    }
                    ASSERT_EQ(merged, pixels);
                    // One fill for each distinct colour of the four strips.
                    std::vector<uint32_t> distinct;
                    // With width 2 the left edge takes columns x and x + 1, so x + 2 is the first
                    // column where only top and bottom strips show. For the rectangle 5,6,9,5 the
                    // samples lie in column 7 at rows 6, 7, 9 and 10: outer top, inner top, inner
                    // bottom, outer bottom.
                    for (KXPoint p : {KXPoint{int16_t(r.x + 2), r.y}, KXPoint{int16_t(r.x + 2), int16_t(r.y + 1)},
                                      KXPoint{int16_t(r.x + 2), int16_t(r.y + r.height - 2)},
                                      KXPoint{int16_t(r.x + 2), int16_t(r.y + r.height - 1)}}) {
                        // Keeps the first sight of each colour. The pixels read are those of the
                        // polygon image, just proved equal to the merged one.
                        if (std::find(distinct.begin(), distinct.end(), At(p.x, p.y)) == distinct.end())
                            distinct.push_back(At(p.x, p.y));
                    }
                    // Five pixels hold two strips, one free pixel and two strips. In anything
                    // smaller the sampled column can belong to the right edge, or a strip can be
                    // painted over, and the colours seen would no longer tell how many fills were
                    // due.
                    if (r.width >= 5 && r.height >= 5) {
                        EXPECT_EQ(fills, int(distinct.size()));
                    }
                }
            }
        }
    }
}

TEST_F(ControlDraw, FocusFrameLiesWhereEachLookPutsIt)
{
    const KXRectangle r = button->rect;
    const struct {
        uint16_t look;
        bool suppressed;
        int outer;  // how far outside the rectangle the frame starts (0: none)
    } cases[] = {
        {2, false, 2}, {4, false, 1}, {5, false, 0}, {2, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("look " + std::to_string(c.look) + (c.suppressed ? " suppressed" : ""));
        KXlookandfeel = c.look;
        // Bit 0x04 of extraFlags suppresses the frame. It is cleared as well as set, so no case
        // depends on the one before it. The casts undo the promotion to int.
        button->extraFlags = c.suppressed ? uint8_t(button->extraFlags | 0x04) : uint8_t(button->extraFlags & ~0x04);
        MakeDC(80, 60, kPaper);
        button->DrawFocusBorder(dc, r);
        // Counts every changed pixel of the bitmap; set against the exact size of the frame below,
        // this catches strays that the sampled points miss.
        int changed = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                changed += !IsPaper(x, y);
        // Without a frame there is no geometry to check, only that nothing was drawn.
        if (c.outer == 0) {
            EXPECT_EQ(changed, 0);
            continue;
        }
        // The frame is the focus border width (2) wide, from `outer`
        // pixels outside the rectangle inwards, on all four sides.
        int left = r.x - c.outer, top = r.y - c.outer;
        // For the button at 20,20 sized 30 by 20 in look 2, the frame's outer edge runs from 18 to
        // 51 across and from 18 to 41 down. The - 1 turns a width into the last column that
        // belongs to the rectangle.
        int right = r.x + r.width - 1 + c.outer, bottom = r.y + r.height - 1 + c.outer;
        int mx = r.x + r.width / 2, my = r.y + r.height / 2;
        // Looks at both pixels of the frame's thickness in the middle of each side, away from the
        // corners.
        for (int d = 0; d < 2; d++) {
            EXPECT_EQ(At(left + d, my), kFocusRed) << d;
            EXPECT_EQ(At(right - d, my), kFocusRed) << d;
            EXPECT_EQ(At(mx, top + d), kFocusRed) << d;
            EXPECT_EQ(At(mx, bottom - d), kFocusRed) << d;
        }
        // One pixel outwards and one past the thickness must be paper. In look 2 that is column 17
        // and column 20, the rectangle's own first column; in look 4 the frame covers 19 and 20,
        // so it overlaps the rectangle by one pixel.
        EXPECT_TRUE(IsPaper(left - 1, my));
        EXPECT_TRUE(IsPaper(left + 2, my));
        EXPECT_TRUE(IsPaper(mx, bottom + 1));
        EXPECT_TRUE(IsPaper(mx, bottom - 2));
        // The frame is two rings, each one pixel thick; the 4 corners are counted twice by the
        // sides and so taken off. In look 2 the outer ring is 34 by 24, giving 112, and the inner
        // 32 by 22, giving 104: 216 pixels, which is 34 * 24 less the untouched 30 * 20.
        int perimeter = 2 * (right - left + 1) + 2 * (bottom - top + 1) - 4;
        int inner = 2 * (right - left - 1) + 2 * (bottom - top - 1) - 4;
        EXPECT_EQ(changed, perimeter + inner);
    }
}

TEST_F(ControlDraw, OutsetIsTheFocusBorderOnlyWhenFocusedInMotif)
{
    const struct {
        uint16_t look;
        bool focused;
        uint16_t outset;
    } cases[] = {{2, true, 2}, {2, false, 0}, {5, true, 0}, {4, true, 0}};
    for (const auto &c : cases) {
        KXlookandfeel = c.look;
        // Sets or clears just the focus bit, leaving the button's other state as it was.
        button->state = c.focused ? (button->state | KXobjectstatefocused) : (button->state & ~KXobjectstatefocused);
        EXPECT_EQ(button->GetOutset(), c.outset) << c.look << " " << c.focused;
    }
    button->state &= ~KXobjectstatefocused;
}

// The black pixels of the arrow's triangle inside the square, counted per
// row (along false) or per column.
std::vector<int> InkProfile(const KXDrawPixelTest &, const std::function<uint32_t(int, int)> &at, int x0, int y0,
                            int size, bool rows)
{
    std::vector<int> profile(size_t(size), 0);
    for (int i = 0; i < size; i++)
        for (int j = 0; j < size; j++) {
            // With rows, i picks the row and j walks along it; otherwise i picks the column and j
            // walks down it. Either way entry i is the ink on line i, counted from the square's
            // start.
            uint32_t p = rows ? at(x0 + j, y0 + i) : at(x0 + i, y0 + j);
            // The alpha byte is masked off and only pure black counts, so dark greys or shadows of
            // a bevel don't add to the triangle.
            profile[size_t(i)] += (p & 0x00FFFFFF) == 0;
        }
    return profile;
}

TEST_F(ControlDraw, ArrowPointsItsWayInsideItsSquare)
{
    // The two origins differ, so an arrow drawn with x and y swapped would leave the square, which
    // covers columns 10 to 26 and rows 12 to 28.
    const int x0 = 10, y0 = 12, size = 17;
    button->flags |= KXobjectflagopaque;
    for (uint16_t look : {uint16_t(4), uint16_t(5), uint16_t(2)}) {
        KXlookandfeel = look;
        // As the checks below read them, 0 points up, 1 down, 2 left and 3 right.
        for (uint8_t direction = 0; direction < 4; direction++)
            for (bool pressed : {false, true})
                for (bool background : {false, true}) {
                    SCOPED_TRACE("look " + std::to_string(look) + " direction " + std::to_string(direction) +
                                 (pressed ? " pressed" : "") + (background ? " with background" : ""));
                    MakeDC(40, 40, kPaper);
                    button->DrawArrow(dc, x0, y0, size, direction, pressed, background);
                    // Nothing outside the square.
                    for (int y = 0; y < h; y++)
                        for (int x = 0; x < w; x++)
                            if (x < x0 || y < y0 || x >= x0 + size || y >= y0 + size) {
                                ASSERT_TRUE(IsPaper(x, y)) << x << "," << y;
                            }
                    // The Motif face has no black ink to follow; pressed
                    // in the Macintosh look without its background, the
                    // triangle takes the back colour.
                    if (look == 2 || (look == 4 && pressed && !background))
                        continue;
                    // The triangle: its widest line lies on the base side,
                    // its narrowest towards the point.
                    bool vertical = direction <= 1;
                    auto at = [this](int x, int y) { return At(x, y); };
                    std::vector<int> profile = InkProfile(*this, at, x0 + 3, y0 + 3, size - 6, vertical);
                    int first = -1, last = -1;
                    for (size_t i = 0; i < profile.size(); i++)
                        if (profile[i] > 0) {
                            if (first < 0)
                                first = int(i);
                            last = int(i);
                        }
                    // Must be an ASSERT: with no ink both stay -1 and would be used as an index
                    // below. The next line asks for at least two inked lines, as one alone has no
                    // direction.
                    ASSERT_GE(first, 0);
                    ASSERT_GT(last, first);
                    bool pointsToStart = direction == 0 || direction == 2;
                    // An arrow pointing up or left has its tip on the first inked line, one
                    // pointing down or right on the last.
                    int tip = pointsToStart ? first : last, base = pointsToStart ? last : first;
                    EXPECT_LT(profile[size_t(tip)], profile[size_t(base)]);
                    // For size 17 this asks for at least 17 / 2 - 3 = 5 black pixels on the base,
                    // so a mere speck that narrows the right way doesn't pass.
                    EXPECT_GE(profile[size_t(base)], size / 2 - 3);
                }
    }
}

TEST_F(ControlDraw, ArrowOfTheWindowsLookDropsItsShiftWhilePressed)
{
    KXlookandfeel = KXlookandfeelwindows95;
    button->flags |= KXobjectflagopaque;
    const int x0 = 4, y0 = 4, size = 16;
    // Scans column by column from the left, so the first hit is the leftmost black pixel of the
    // image; -1 means there is none.
    auto firstInkColumn = [this]() {
        for (int x = 0; x < w; x++)
            for (int y = 0; y < h; y++)
                if ((At(x, y) & 0x00FFFFFF) == 0)
                    return x;
        return -1;
    };
    MakeDC(30, 30, kPaper);
    button->DrawArrow(dc, x0, y0, size, 1, false, false);
    int normal = firstInkColumn();
    MakeDC(30, 30, kPaper);
    button->DrawArrow(dc, x0, y0, size, 1, true, false);
    // Pressed, the same arrow starts one pixel further right. If neither drawing left black ink,
    // this compares -1 with 0 and fails too.
    EXPECT_EQ(firstInkColumn(), normal + 1);
}

// The control's own rule (a button adds its own, below).
TEST_F(ControlDraw, WidgetStateFollowsThePress)
{
    KXWidgetInfo info = {};
    info.type = 3;
    // The qualified name calls the control's version directly; a plain call would reach the
    // button's override, which follows other rules.
    button->KXControl::GetThemeWidgetInfo(info);
    EXPECT_EQ(info.state, 0u);
    EXPECT_EQ(info.control, button);
    // Bit 0x20 of the state is the press. One pixel inside the rectangle on both axes is enough to
    // count as pointing at it.
    button->state |= 0x20;
    button->pointerX = int16_t(button->rect.x + 1);
    button->pointerY = int16_t(button->rect.y + 1);
    button->KXControl::GetThemeWidgetInfo(info);
    EXPECT_EQ(info.state, uint32_t(KXwidgetstatepressed));
    // Only the pointer moves, one pixel past the left edge, while the press bit stays set: the
    // theme must stop showing pressed although the press goes on.
    button->pointerX = int16_t(button->rect.x - 1);
    button->KXControl::GetThemeWidgetInfo(info);
    EXPECT_EQ(info.state, 0u);
    button->flags |= KXobjectflagdisabled;
    button->KXControl::GetThemeWidgetInfo(info);
    EXPECT_EQ(info.state, uint32_t(KXwidgetstatedisabled));
    // The type was given by the caller before the first query and must come through all of them
    // unchanged.
    EXPECT_EQ(info.type, 3u);
    button->state &= ~0x20u;
    button->flags &= ~KXobjectflagdisabled;
}

// A button's state as the theme sees it: a push button (type 3) shows
// pressed only while hilited, others while pressed with the pointer inside;
// hilite, hover and focus add their bits, disabled hides the rest.
TEST_F(ControlDraw, ButtonWidgetState)
{
    // The results use their own bits: 0x1 disabled, 0x2 pressed, 0x4 hilited. The rows with type 2
    // and the mouse over show that hover also needs the pointer inside. The disabled row loses
    // pressed and focus but keeps the hilite, 0x1 | 0x4.
    const struct {
        uint32_t type;
        bool pressed, inside, hilited, over, focused, disabled;
        uint32_t state;
    } cases[] = {
        {3, true, true, false, false, false, false, 0},
        {3, true, true, true, false, false, false, 0x2 | 0x4},
        {3, false, false, true, false, false, false, 0x2 | 0x4},
        {2, true, true, false, false, false, false, 0x2},
        {2, true, false, false, false, false, false, 0},
        {2, false, true, true, true, true, false, 0x4 | 0x10 | 0x20},
        {2, false, false, true, true, false, false, 0x4},
        {5, true, true, true, false, true, true, 0x1 | 0x4},
    };
    for (const auto &c : cases) {
        // Starts each case from a bare button, or bits set by the previous row would leak into
        // this one.
        button->state &= ~(0x20u | 0x40u | KXobjectstatefocused);
        button->flags &= ~KXobjectflagdisabled;
        if (c.pressed)
            button->state |= 0x20;
        if (c.hilited)
            button->state |= 0x40;
        if (c.focused)
            button->state |= KXobjectstatefocused;
        if (c.disabled)
            button->flags |= KXobjectflagdisabled;
        button->mouseOver = c.over ? 1 : 0;
        // The vertical position is inside in each case, so x alone decides whether the pointer is
        // on the button.
        button->pointerX = int16_t(c.inside ? button->rect.x + 1 : button->rect.x - 1);
        button->pointerY = int16_t(button->rect.y + 1);
        KXWidgetInfo info = {};
        info.type = c.type;
        button->GetThemeWidgetInfo(info);
        EXPECT_EQ(info.state, c.state) << c.type << " " << c.pressed << c.inside << c.hilited << c.over
                                       << c.focused << c.disabled;
        EXPECT_EQ(info.type, c.type);
    }
    button->state &= ~(0x20u | 0x40u | KXobjectstatefocused);
    button->flags &= ~KXobjectflagdisabled;
    button->mouseOver = 0;
}

TEST_F(ControlDraw, EffectiveLayerModeFollowsTheInkAndTheRequest)
{
    // The cases run on one button in this order, so the last row, static after a dynamic one, also
    // shows that the sprite bit is taken away again.
    const struct {
        uint8_t requested;
        uint8_t ink;
        uint8_t effective;
    } cases[] = {
        {KXlayermodestatic, 3, KXlayermodestatic},
        {KXlayermodestatic, 29, KXlayermodestatic},
        {KXlayermodestatic, 6, KXlayermodedynamic},
        {KXlayermodedynamic, 3, KXlayermodedynamic},
        // Only a group that covers what is under it scrolls.
        {KXlayermodescrolling, 3, KXlayermodedynamic},
        {KXlayermodecontainer, 3, KXlayermodestatic},
    };
    for (const auto &c : cases) {
        button->SetRecordLayerMode(c.requested);
        button->ink = c.ink;
        EXPECT_EQ(button->ComputeLayerMode(true), c.effective) << int(c.requested) << " ink " << int(c.ink);
        // Working out the mode has to leave no change pending, whether or not the result differs
        // from the previous case.
        EXPECT_EQ(button->layerChange & KXlayerchanged, 0);
        bool sprite = c.effective == KXlayermodedynamic;
        // Bit 0x10 of layerCache must follow the effective mode, not the requested one: a static
        // request with ink 6 has it set.
        EXPECT_EQ((button->layerCache & 0x10) != 0, sprite);
    }
    button->ink = 3;
}

}  // namespace

namespace {

TEST_F(ControlDraw, AFieldsScrollbarDrawsItsArrowsInTheFieldsColours)
{
    KXlookandfeel = KXlookandfeelwindows95;
    KXScrollbar *bar = new KXScrollbar;
    // Only the owner pointer is set; the scrollbar isn't attached to the field, so the test
    // deletes it itself at the end.
    bar->owner = field;
    // Field and scrollbar get different back colours, so one pixel tells whose was used: 200 is
    // C8, giving 00C800 for the field and C80000 for the bar.
    ASSERT_TRUE(field->SetColorProp(KXslotback, KXStringRef{"0,200,0", 7}));
    ASSERT_TRUE(bar->SetColorProp(KXslotback, KXStringRef{"200,0,0", 7}));
    const int x0 = 4, y0 = 4, size = 16;
    MakeDC(30, 30, kPaper);
    bar->DrawArrow(dc, x0, y0, size, 0, false, true);
    // Inside the frame and beside the triangle: the field's back colour.
    EXPECT_EQ(At(x0 + 3, y0 + 3), 0xFF00C800u);
    // The opposite corner of the face, 16,16 in a square that ends at 19, shows that the fill
    // reaches across and not just to the start.
    EXPECT_EQ(At(x0 + size - 4, y0 + size - 4), 0xFF00C800u);
    // With an owner that isn't a field, the same scrollbar goes back to its own colour.
    bar->owner = stack;
    MakeDC(30, 30, kPaper);
    bar->DrawArrow(dc, x0, y0, size, 0, false, true);
    EXPECT_EQ(At(x0 + 3, y0 + 3), 0xFFC80000u);
    delete bar;
}

}  // namespace
