// Scrollbars, scales and progress bars drawn on a card headless and read
// back: the thumb where its value puts it (worked out here from the bar's
// geometry), the progress fill's share of the bar, a scale's value label
// inside the box its font gives, each style in each look and state, and
// nothing drawn outside the control whatever its rectangle and values.
#include "controls/ctl_scrollbar.h"

#include "foundation/fnd_number.h"
#include "graphics/draw/drw_pattern.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_properties.h"
#include "tests/support/control_draw.h"
#include "text/txt_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using kxtest::Opaque;

const int kCardWidth = 240, kCardHeight = 240;
// Colours given to the parts so that the test can tell them apart.
const uint32_t kThumb = 0xE01010;     // back: the thumb
const uint32_t kTrack = 0x10C010;     // shadow: the track
const uint32_t kBlocks = 0xC010C0;    // hilite: the progress fill
const uint32_t kFrame = 0xF08000;     // border
const uint32_t kLabel = 0x0000FF;     // fore: the value label

// Where the thumb of a proportional scrollbar lies along its bar: start
// and length (length 0: no thumb).
struct Span {
    int64_t at, length;
};

Span ExpectedThumb(KXRectangle c, double start, double end, double size, double v)
{
    bool horizontal = c.height < c.width;
    KXRectangle bar = KXRectangleInset(c, 2);  // showBorder, borderWidth 2
    int64_t along = horizontal ? bar.x : bar.y;
    int64_t length = horizontal ? bar.width : bar.height;
    int64_t arrow = horizontal ? bar.height : bar.width;
    int64_t controlLength = horizontal ? c.width : c.height, controlThickness = horizontal ? c.height : c.width;
    if (size == 0 || controlLength <= 3 * controlThickness)
        return Span{along + arrow, 0};
    int64_t track = length - 2 * arrow + 1;
    double range = end - start, magnitude = std::fabs(range);
    int64_t at = along + arrow;
    if (range == 0 || size == magnitude)
        return Span{at, track - 1};
    at += int64_t(std::trunc((v - start) * double(track) / range));
    int64_t thumb = int64_t(std::trunc(double(track) * size / magnitude));
    if (thumb < 8) {
        at -= int64_t(std::trunc((8 - thumb) * (v + size - start) / magnitude));
        at = std::max(at, along + arrow);
        thumb = 8;
    }
    return Span{at, thumb};
}

class ScrollbarDraw : public kxtest::ControlDrawTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ControlDrawTest::SetUp());
        KXlookandfeel = KXlookandfeelwindows95;
        KXproportionalthumbs = 1;
        KXscrollmode = KXscrollmodenone;
    }
    void TearDown() override
    {
        KXscrollmode = KXscrollmodenone;
        ControlDrawTest::TearDown();
    }
    KXScrollbar *Bar(KXRectangle r, const char *style = "scrollbar")
    {
        KXScrollbar *bar = Place(new KXScrollbar, r);
        SetStyle(bar, style);
        SetColor(bar, KXslotback, "224,16,16");
        SetColor(bar, KXslotshadow, "16,192,16");
        SetColor(bar, KXslothilite, "192,16,192");
        SetColor(bar, KXslotborder, "240,128,0");
        SetColor(bar, KXslotfore, "0,0,255");
        return bar;
    }
    static void SetStyle(KXScrollbar *bar, const char *style)
    {
        bar->SetFlag(KXscrollbarflagscale, std::string(style) == "scale");
        bar->SetFlag(KXscrollbarflagprogress, std::string(style) == "progress");
    }
    static void SetRange(KXScrollbar *bar, double start, double end, double size, double position)
    {
        bar->startValue = start;
        bar->endValue = end;
        bar->thumbSize = size;
        bar->thumbPosition = position;
    }
    // The card drawn without the scrollbar, to compare against.
    std::vector<uint32_t> Without(KXScrollbar *bar)
    {
        bar->flags &= ~uint32_t(KXobjectflagvisible);
        std::vector<uint32_t> plain = DrawCard(kCardWidth, kCardHeight);
        bar->flags |= KXobjectflagvisible;
        return plain;
    }
    uint32_t Pixel(int x, int y) const { return At(x, y) | 0xFF000000u; }
};

TEST_F(ScrollbarDraw, TheThumbStandsWhereItsValueAndSizePutIt)
{
    struct Case {
        const char *what;
        KXRectangle r;
        double start, end, size, position;
    };
    const Case cases[] = {
        {"vertical at the start", {20, 10, 20, 200}, 0, 100, 10, 0},
        {"vertical in the middle", {20, 10, 20, 200}, 0, 100, 10, 45},
        {"vertical at the end", {20, 10, 20, 200}, 0, 100, 10, 90},
        {"horizontal a third in", {10, 60, 210, 20}, 0, 300, 50, 100},
        {"descending range", {20, 10, 20, 200}, 100, 0, 10, 10},
        {"tiny thumb kept at the minimum", {20, 10, 20, 200}, 0, 1000, 1, 999},
        {"tiny thumb at the start", {10, 60, 210, 20}, 0, 1000, 1, 0},
        {"range of 0 fills the track", {20, 10, 20, 200}, 50, 50, 0.5, 50},
        {"large custom range", {10, 60, 210, 24}, -1e6, 1e6, 2e5, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KXScrollbar *bar = Bar(c.r);
        SetRange(bar, c.start, c.end, c.size, c.position);
        std::vector<uint32_t> plain = Without(bar);
        DrawCard(kCardWidth, kCardHeight);
        EXPECT_EQ(ChangedOutside(pixels, plain, c.r), 0);
        bool horizontal = c.r.height < c.r.width;
        Span thumb = ExpectedThumb(c.r, c.start, c.end, c.size, c.position);
        ASSERT_GT(thumb.length, 4);
        // Along the bar's middle line, between the arrows: the thumb's
        // inside (within its 2-pixel bevel) is the back colour, the track
        // around it is not.
        int64_t across = horizontal ? c.r.y + c.r.height / 2 : c.r.x + c.r.width / 2;
        int64_t arrow = (horizontal ? c.r.height : c.r.width) - 4;
        int64_t first = (horizontal ? c.r.x : c.r.y) + 2 + arrow;
        int64_t last = (horizontal ? c.r.x + c.r.width : c.r.y + c.r.height) - 2 - arrow;
        for (int64_t p = first; p < last; p++) {
            uint32_t got = horizontal ? Pixel(int(p), int(across)) : Pixel(int(across), int(p));
            std::string where = std::to_string(p);
            if (p >= thumb.at + 2 && p < thumb.at + thumb.length - 2) {
                EXPECT_EQ(got, Opaque(kThumb)) << where;
            } else if (p < thumb.at || p >= thumb.at + thumb.length) {
                EXPECT_NE(got, Opaque(kThumb)) << where;
            }
            if (HasFailure())
                return;
        }
        bar->flags &= ~uint32_t(KXobjectflagvisible);
    }
}

TEST_F(ScrollbarDraw, TheProgressFillTakesItsShareOfTheBar)
{
    // Inside the border (2) and a further pixel: blocks two thirds of the
    // bar's height wide, two apart, from the left while they start before
    // the fill's end; the rest shows the track.
    const KXRectangle r = {10, 20, 200, 20};
    for (double position : {100.0, 125.0, 150.0, 200.0, 260.0, 40.0}) {
        SCOPED_TRACE(position);
        KXScrollbar *bar = Bar(r, "progress");
        SetRange(bar, 100, 200, 0, position);
        std::vector<uint32_t> plain = Without(bar);
        DrawCard(kCardWidth, kCardHeight);
        EXPECT_EQ(ChangedOutside(pixels, plain, r), 0);
        KXRectangle p = KXRectangleInset(r, 3);
        double share = std::clamp((position - 100) / 100, 0.0, 1.0);
        int64_t fillEnd = p.x + int64_t(std::trunc(p.width * share));
        int64_t block = 2 * p.height / 3;
        int filled = 0;
        int y = p.y + p.height / 2;
        for (int x = p.x; x < p.x + p.width; x++) {
            int64_t k = (x - p.x) / (block + 2);
            bool inBlock = (x - p.x) % (block + 2) < block && p.x + k * (block + 2) < fillEnd;
            EXPECT_EQ(Pixel(x, y), Opaque(inBlock ? kBlocks : kTrack)) << x;
            filled += inBlock;
            if (HasFailure())
                return;
        }
        if (share == 0) {
            EXPECT_EQ(filled, 0);
        } else if (share == 1) {
            EXPECT_GT(filled, p.width * 3 / 4);
        }
        bar->flags &= ~uint32_t(KXobjectflagvisible);
    }
}

TEST_F(ScrollbarDraw, AVerticalProgressBarFillsItsShareFromTheBottom)
{
    // A bar 20 wide and 120 high, 0..100, in each look: the fill takes the
    // value's share of the bar's length from the bottom up, in blocks two
    // thirds of the bar's width long and two apart; above it the track.
    const KXRectangle r = {100, 60, 20, 120};
    for (uint16_t look : {KXlookandfeelmotif, KXlookandfeelmacintosh, KXlookandfeelwindows95})
        for (double position : {0.0, 25.0, 100.0}) {
            SCOPED_TRACE("look " + std::to_string(look) + " at " + std::to_string(position));
            KXlookandfeel = look;
            KXScrollbar *bar = Bar(r, "progress");
            SetRange(bar, 0, 100, 0, position);
            std::vector<uint32_t> plain = Without(bar);
            DrawCard(kCardWidth, kCardHeight);
            EXPECT_EQ(ChangedOutside(pixels, plain, r), 0);
            // Inside the border and a further pixel (the Macintosh look's
            // border is one pixel whatever the border width).
            KXRectangle p = KXRectangleInset(r, look == KXlookandfeelmacintosh ? 2 : 3);
            int64_t filled = int64_t(std::trunc(p.height * position / 100));
            int64_t block = 2 * p.width / 3;
            int bottom = p.y + p.height - 1, blocks = 0;
            for (int x : {int(p.x), p.x + p.width / 2, p.x + p.width - 1})
                for (int y = p.y; y <= bottom; y++) {
                    int64_t from = bottom - y;
                    bool inBlock = from % (block + 2) < block && from - from % (block + 2) < filled;
                    EXPECT_EQ(Pixel(x, y) == Opaque(kBlocks), inBlock) << x << "," << y;
                    blocks += inBlock;
                    if (HasFailure())
                        return;
                }
            // A quarter fills about a quarter of the bar, a full bar all of
            // it but the gaps.
            if (position == 25) {
                EXPECT_NEAR(blocks / 3, p.height / 4, block + 2);
            } else if (position == 100) {
                EXPECT_GT(blocks / 3, p.height * 3 / 4);
            }
            bar->flags &= ~uint32_t(KXobjectflagvisible);
        }
}

TEST_F(ScrollbarDraw, TheLastProgressBlockStopsAtTheBarsEnd)
{
    // Without a border nothing covers what a block would paint past the
    // bar: the column after the bar keeps the track, the border's room the
    // card. The bar is 194 wide: the last whole block would end 2 past it.
    const KXRectangle r = {10, 20, 200, 20};
    KXScrollbar *bar = Bar(r, "progress");
    bar->SetFlag(KXscrollbarflagshowborder, false);
    SetRange(bar, 0, 100, 0, 100);
    std::vector<uint32_t> plain = Without(bar);
    DrawCard(kCardWidth, kCardHeight);
    KXRectangle p = KXRectangleInset(r, 3);
    int y = p.y + p.height / 2;
    EXPECT_EQ(Pixel(p.x + p.width - 1, y), Opaque(kBlocks));
    EXPECT_EQ(Pixel(p.x + p.width, y), Opaque(kTrack));
    EXPECT_EQ(Pixel(p.x + p.width + 1, y), plain[size_t(y) * w + p.x + p.width + 1] | 0xFF000000u);
}

TEST_F(ScrollbarDraw, AProgressBarWithItsOwnHilitePatternFillsOneRectangle)
{
    const KXRectangle r = {10, 20, 200, 20};
    KXScrollbar *bar = Bar(r, "progress");
    SetRange(bar, 0, 100, 0, 30);
    // The hilite pattern: a tile of one colour, as the pattern cache would
    // hand it out.
    ASSERT_TRUE(bar->SetPatternProp(KXslothilite, KXStringRef("136", 3)));
    uint16_t slot;
    ASSERT_TRUE(bar->FindPattern(KXslothilite, &slot));
    uint32_t tile[4] = {0xFF3060F0, 0xFF3060F0, 0xFF3060F0, 0xFF3060F0};
    KXGfxRaster raster = {1, 2, 2, 8, tile};
    KXPattern *pattern = nullptr;
    ASSERT_TRUE(KXPatternCreateWithRaster(raster, 1.0f, 0, &pattern));
    bar->patterns[slot].entry = pattern;
    DrawCard(kCardWidth, kCardHeight);
    bar->patterns[slot].entry = nullptr;
    KXPatternRelease(pattern);
    KXRectangle p = KXRectangleInset(r, 3);
    int64_t fillEnd = p.x + p.width * 30 / 100;
    // The pattern covers the fill without gaps up to the fill's end, the
    // track after it.
    int y = p.y + p.height / 2;
    for (int x = p.x; x < p.x + p.width; x++) {
        if (x < fillEnd)
            EXPECT_EQ(Pixel(x, y), Opaque(0x3060F0)) << x;
        else
            EXPECT_EQ(Pixel(x, y), Opaque(kTrack)) << x;
    }
}

// The value label's text box: the position the label's rules give, the
// text's width and the font's ascent and descent.
struct LabelBox {
    int64_t left, top, right, bottom;
};

TEST_F(ScrollbarDraw, AScaleShowsItsValueInsideTheLabelBox)
{
    struct Case {
        const char *what;
        uint16_t look;
        KXRectangle r;
        double position;
    };
    const Case cases[] = {
        {"horizontal, windows", 5, {10, 20, 200, 44}, 37},
        {"horizontal at the end, windows", 5, {10, 20, 200, 44}, 100},
        {"horizontal, motif", 2, {10, 20, 200, 44}, 64},
        {"vertical, windows", 5, {40, 10, 90, 200}, 12},
        {"vertical at the end, motif", 2, {40, 10, 90, 200}, 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KXlookandfeel = c.look;
        KXScrollbar *bar = Bar(c.r, "scale");
        bar->flags |= KXscrollbarflagshowvalue;
        SetRange(bar, 0, 100, 0, c.position);
        bar->UpdateLabelWidth();
        std::vector<uint32_t> plain = Without(bar);
        DrawCard(kCardWidth, kCardHeight);
        EXPECT_EQ(ChangedOutside(pixels, plain, c.r), 0);
        char text[8];
        int length = std::snprintf(text, sizeof text, "%d", int(c.position));
        KXFont *font = bar->font;
        ASSERT_NE(font, nullptr);
        int64_t ascent = KXFontGetAscent(font), descent = KXFontGetDescent(font);
        int64_t width = KXFontMeasureText(font, text, uint32_t(length), false, KXGfxTransformMakeIdentity());
        KXRectangle thumb = bar->GetThumbRect(c.position);
        LabelBox box;
        if (c.r.height < c.r.width) {
            if (c.look == 2)
                thumb = KXRectangleInset(thumb, 2);
            int64_t x = std::max<int64_t>(thumb.x + (thumb.width - width) / 2, c.r.x);
            x = std::min<int64_t>(x, c.r.x + c.r.width - width);
            int64_t baseline = c.look == 2 ? c.r.y + ascent : c.r.y + c.r.height - descent;
            box = {x, baseline - ascent, x + width, baseline + descent};
        } else {
            thumb = KXRectangleInset(thumb, 2);
            int64_t x = thumb.x + thumb.width + (c.r.width - thumb.width - width) / 2;
            int64_t baseline = thumb.y + (thumb.height + ascent) / 2;
            box = {x, baseline - ascent, x + width, baseline + descent};
        }
        // The box lies in the control, and every pixel of the label's colour
        // lies in the box, with the text's worth of them there.
        EXPECT_GE(box.left, c.r.x);
        EXPECT_LE(box.right, c.r.x + c.r.width);
        EXPECT_GE(box.top, c.r.y);
        EXPECT_LE(box.bottom, c.r.y + c.r.height);
        int inked = 0, stray = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                uint32_t p = Pixel(x, y);
                int red = int((p >> 16) & 0xFF), green = int((p >> 8) & 0xFF), blue = int(p & 0xFF);
                if (blue < red + 60 || blue < green + 60)
                    continue;
                bool inside = x >= box.left - 1 && x <= box.right && y >= box.top && y < box.bottom;
                (inside ? inked : stray)++;
            }
        EXPECT_GT(inked, 8 * length);
        EXPECT_EQ(stray, 0);
        bar->flags &= ~uint32_t(KXobjectflagvisible);
    }
}

TEST_F(ScrollbarDraw, TheLabelIsLeftOutWhenTheFontDoesNotFitBesideTheThumb)
{
    // A Windows scale 28 high has a thumb 22 high: with the font's ascent
    // not below the 6 pixels left, the label is not drawn.
    KXScrollbar *bar = Bar(KXRectangle{10, 20, 200, 28}, "scale");
    bar->flags |= KXscrollbarflagshowvalue;
    SetRange(bar, 0, 100, 0, 50);
    DrawCard(kCardWidth, kCardHeight);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            ASSERT_NE(Pixel(x, y), Opaque(kLabel)) << x << "," << y;
}

// Each style, orientation and state in each look: something drawn inside,
// nothing outside, and the part the state changes drawn as it says.
TEST_F(ScrollbarDraw, EachStyleLookAndStateDrawsWithinItsRectangle)
{
    struct Case {
        const char *style;
        bool horizontal;
        bool disabled;
        uint16_t mode;  // scroll mode of a press under way (0 none)
    };
    const Case cases[] = {
        {"scrollbar", false, false, 0}, {"scrollbar", true, false, 0},  {"scrollbar", false, true, 0},
        {"scrollbar", false, false, 3}, {"scrollbar", true, false, 4},  {"scale", false, false, 0},
        {"scale", true, false, 0},      {"scale", false, true, 0},      {"scale", true, true, 0},
        {"progress", false, false, 0},  {"progress", true, false, 0},   {"progress", true, true, 0},
    };
    for (uint16_t look : {2, 4, 5}) {
        for (const Case &c : cases) {
            std::string what = std::string(c.style) + (c.horizontal ? " horizontal" : " vertical") +
                               (c.disabled ? " disabled" : "") + " mode " + std::to_string(c.mode) + " look " +
                               std::to_string(look);
            SCOPED_TRACE(what);
            KXlookandfeel = look;
            KXRectangle r = c.horizontal ? KXRectangle{30, 40, 160, 24} : KXRectangle{60, 20, 24, 160};
            KXScrollbar *bar = Bar(r, c.style);
            SetRange(bar, 0, 100, 20, 40);
            bar->lineIncrement = 10;
            bar->pageIncrement = 20;
            bar->SetFlag(KXobjectflagdisabled, c.disabled);
            if (c.mode != 0) {
                bar->state |= KXcontrolstatepressed;
                KXscrollmode = c.mode;
            }
            std::vector<uint32_t> plain = Without(bar);
            DrawCard(kCardWidth, kCardHeight);
            EXPECT_EQ(ChangedOutside(pixels, plain, r), 0);
            // At least the border is drawn.
            EXPECT_GE(ChangedInside(pixels, plain, r), 2L * (r.width + r.height) - 4);
            bool thumbShown = false;
            KXRectangle thumb = bar->GetThumbRect(bar->thumbPosition);
            if (thumb.width > 4 && thumb.height > 4) {
                KXRectangle inside = KXRectangleInset(thumb, 2);
                thumbShown = Pixel(inside.x + 1, inside.y + 1) == Opaque(kThumb);
            }
            // The thumb of a disabled scrollbar or vertical scale is not
            // drawn; an enabled scrollbar shows it in the back colour
            // outside the Macintosh look, which fills it with its ramp.
            std::string style = c.style;
            bool ownThumb = style == "scrollbar" || (style == "scale" && (!c.horizontal || look == 2));
            if (ownThumb && c.disabled) {
                EXPECT_FALSE(thumbShown);
            }
            if (style == "scrollbar" && !c.disabled && look != 4) {
                EXPECT_TRUE(thumbShown);
            }
            if (style == "scrollbar" && look == 5) {
                // A pressed Windows arrow is framed flat in the border colour;
                // a raised one is lit on its outer edge.
                bool decrementPressed = c.mode == KXscrollmodelinedec;
                KXRectangle inner = KXRectangleInset(r, 2);
                int edgeX = inner.x, edgeY = inner.y + (c.horizontal ? inner.height : inner.width) / 2;
                EXPECT_EQ(Pixel(edgeX, edgeY) == Opaque(kFrame), decrementPressed);
            }
            if (style == "scrollbar" && look == 4 && c.disabled) {
                // The inactive Macintosh track is light grey.
                EXPECT_EQ(Pixel(r.x + r.width / 2, r.y + r.height / 2), Opaque(0xE8E8E8));
            }
            bar->flags &= ~uint32_t(KXobjectflagvisible);
            bar->state &= ~uint32_t(KXcontrolstatepressed);
            KXscrollmode = KXscrollmodenone;
            if (HasFailure())
                return;
        }
    }
}

TEST_F(ScrollbarDraw, TheMacintoshThumbDarkensWhileItIsDragged)
{
    KXlookandfeel = KXlookandfeelmacintosh;
    KXRectangle r = {60, 20, 20, 180};
    KXScrollbar *bar = Bar(r);
    SetRange(bar, 0, 100, 20, 40);
    for (bool armed : {false, true}) {
        bar->state = armed ? bar->state | KXscrollbarstatearmed : bar->state & ~uint32_t(KXscrollbarstatearmed);
        DrawCard(kCardWidth, kCardHeight);
        KXRectangle thumb = bar->GetThumbRect(bar->thumbPosition);
        ASSERT_GT(thumb.height, 10);
        // Away from the grip and its bevel lines, the fill shows ramp 2, or
        // ramp 3 while dragged.
        EXPECT_EQ(Pixel(thumb.x + 2, thumb.y + 2), Opaque(armed ? 0x6666CC : 0x9999FF)) << armed;
    }
}

TEST_F(ScrollbarDraw, AFieldsScrollbarTakesItsThumbColourFromTheFieldsOwner)
{
    // The field's own back colour is for its text; the thumb of its
    // scrollbar shows the back colour of the card it lies on.
    KXField *field = Place(new KXField, KXRectangle{20, 20, 120, 200});
    SetColor(field, KXslotback, "255,255,255");
    SetColor(card, KXslotback, "16,32,224");
    KXScrollbar *bar = new KXScrollbar;
    bar->owner = field;
    bar->rect = KXRectangle{120, 20, 20, 200};
    bar->SetEmbedded();
    bar->SetOwnerControl(field);
    SetRange(bar, 0, 100, 20, 40);
    for (bool embedded : {true, false}) {
        bar->embedded = embedded;
        MakeDC(kCardWidth, kCardHeight, kUntouched);
        bar->Draw(dc, bar->rect, false, false);
        KXRectangle thumb = KXRectangleInset(bar->GetThumbRect(bar->thumbPosition), 2);
        EXPECT_EQ(Pixel(thumb.x + 2, thumb.y + 2), Opaque(embedded ? 0x1020E0 : 0xFFFFFF)) << embedded;
    }
    delete bar;
}

TEST_F(ScrollbarDraw, ScaleTicksSpreadByThePageStep)
{
    // A Windows horizontal scale from 0 to 100 with page 20 and line 10:
    // 10 short ticks between two long ones, below the thumb; a descending
    // range gives the same; equal increments leave the end ticks alone.
    struct Case {
        double start, end, page, line;
        int ticks;
    };
    const Case cases[] = {{0, 100, 20, 10, 12}, {100, 0, -20, -10, 12}, {0, 100, 10, 10, 2}};
    const KXRectangle r = {10, 20, 200, 40};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        KXScrollbar *bar = Bar(r, "scale");
        SetRange(bar, c.start, c.end, 0, c.start);
        bar->pageIncrement = c.page;
        bar->lineIncrement = c.line;
        DrawCard(kCardWidth, kCardHeight);
        KXRectangle thumb = bar->GetThumbRect(bar->thumbPosition);
        int y = thumb.y + thumb.height + 3;
        ASSERT_LT(y, r.y + r.height);
        int ticks = 0;
        for (int x = r.x; x < r.x + r.width; x++)
            ticks += Pixel(x, y) == Opaque(0) && Pixel(x, y - 1) == Opaque(0);
        EXPECT_EQ(ticks, c.ticks);
        bar->flags &= ~uint32_t(KXobjectflagvisible);
    }
}

TEST_F(ScrollbarDraw, OddRectanglesAndValuesDrawWithoutHarm)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const KXRectangle rects[] = {
        {50, 50, 0, 0},   {50, 50, 0, 40},      {50, 50, 40, 1},        {50, 50, 3, 3},
        {-30000, -30000, 65535, 65535},         {32000, 32000, 65535, 65535}, {-100, 20, 400, 30},
        {20, -100, 30, 400},
    };
    struct Values {
        double start, end, size, position, line, page;
    };
    const Values values[] = {
        {0, 0, 0, 0, 0, 0},         {5, 5, 100, 5, 1, 2},        {0, 100, 1000, 50, 10, 20},
        {0, 100, -5, 50, 10, 20},   {nan, nan, nan, nan, nan, nan}, {0, inf, inf, inf, 1, 2},
        {-1e308, 1e308, 1e307, 0, 1e-300, 1e300}, {0, 1, 1e-12, 1e300, 0, 1e-9},
    };
    for (uint16_t look : {2, 4, 5})
        for (const char *style : {"scrollbar", "scale", "progress"})
            for (const KXRectangle &r : rects)
                for (const Values &v : values) {
                    KXlookandfeel = look;
                    KXScrollbar *bar = Bar(r, style);
                    bar->flags |= KXscrollbarflagshowvalue;
                    bar->formatWidth = 40;
                    bar->formatMaxDecimals = 20;
                    SetRange(bar, v.start, v.end, v.size, v.position);
                    bar->lineIncrement = v.line;
                    bar->pageIncrement = v.page;
                    bar->UpdateLabelWidth();
                    std::vector<uint32_t> plain = Without(bar);
                    DrawCard(kCardWidth, kCardHeight);
                    KXRectangle onCard = KXRectangleIntersect(r, KXRectangle{0, 0, kCardWidth, kCardHeight});
                    EXPECT_EQ(ChangedOutside(pixels, plain, onCard), 0)
                        << style << " look " << look << " at " << r.x << "," << r.y << " " << r.width << "x"
                        << r.height << " start " << v.start;
                    bar->flags &= ~uint32_t(KXobjectflagvisible);
                    bar->Close();
                    if (HasFailure())
                        return;
                }
}

TEST_F(ScrollbarDraw, RendersEveryStyleForLooking)
{
    // One card per look with each style, state and orientation, written as
    // PNGs under rendered/ for anyone to look at.
    for (uint16_t look : {2, 4, 5}) {
        KXlookandfeel = look;
        struct Item {
            KXRectangle r;
            const char *style;
            double position;
            bool showValue, disabled;
        };
        const Item items[] = {
            {{10, 10, 160, 20}, "scrollbar", 30, false, false},  {{10, 40, 160, 20}, "scrollbar", 70, false, true},
            {{10, 70, 160, 40}, "scale", 30, false, false},      {{10, 120, 160, 44}, "scale", 64, true, false},
            {{10, 175, 160, 20}, "progress", 55, false, false},  {{10, 205, 160, 20}, "progress", 100, false, true},
            {{185, 10, 20, 220}, "scrollbar", 40, false, false}, {{215, 10, 20, 220}, "progress", 40, false, false},
            {{245, 10, 60, 220}, "scale", 25, true, false},      {{315, 10, 30, 220}, "scale", 75, false, false},
        };
        std::vector<KXScrollbar *> bars;
        for (const Item &item : items) {
            KXScrollbar *bar = Place(new KXScrollbar, item.r);
            SetStyle(bar, item.style);
            SetRange(bar, 0, 100, 20, item.position);
            bar->lineIncrement = 10;
            bar->pageIncrement = 20;
            bar->SetFlag(KXscrollbarflagshowvalue, item.showValue);
            bar->SetFlag(KXobjectflagdisabled, item.disabled);
            bar->UpdateLabelWidth();
            bars.push_back(bar);
        }
        DrawCard(360, 240);
        std::string path = WritePng("scrollbars-look" + std::to_string(look));
        EXPECT_FALSE(path.empty());
        for (KXScrollbar *bar : bars)
            bar->flags &= ~uint32_t(KXobjectflagvisible);
    }
}

}  // namespace
