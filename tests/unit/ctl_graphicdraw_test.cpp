// Graphics drawn on a headless card and read back as pixels: the fill
// against the shape's own hit test, an oval's outline against the ellipse
// equation, arrow heads on the line ends, nothing outside the rectangle,
// the styles and states in one table, gradients, markers and labels, and
// shapes at the limits drawing without trouble. The main styles are also
// written to ctl_graphicdraw_styles.png in the working folder.
#include "controls/ctl_graphic.h"

#include "graphics/gfx_gradientfill.h"
#include "graphics/library/gfx_foundation.h"
#include "media/med_effects.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"
#include "platform/windows/win_fonts.h"
#include "tests/support/card_stack.h"
#include "tests/support/draw_pixels.h"
#include "tests/support/image_files.h"
#include "tests/support/script_runtime.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace {

// Processor seconds this thread has used.
double ThreadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

const int kCardWidth = 320, kCardHeight = 240;
const uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u,
               kYellow = 0xFFFFFF00u;

struct Style {
    const char *what;
    uint8_t style;
};

class GraphicDraw : public KXDrawPixelTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXGfxLibraryInitialize();
        KXFontInitialize();
        KXfontloader = KXGdiFontLoad;
        display = new KXDisplay;
        KXdisplay = display;
        stack = new KXStack;
        stack->SetName("main");
        stack->id = 100;
        card = kxtest::MakeCard(stack, 1);
        card->rect = KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)};
        ASSERT_TRUE(Color(card, KXslotback, "255,255,255"));
        graphic = kxtest::PlaceControl(new KXGraphic, 10, "shape", stack, KXRectangle{40, 30, 120, 80});
        ASSERT_TRUE(graphic->SetTextAttrsAll("DejaVu Sans", 14, 0));
        stack->AddControl(graphic);
        kxtest::ShowOnCard(card, graphic);
        stack->currentCard = card;
        KXdefaultstack = stack;
        graphic->flags |= KXobjectflagvisible;
        ASSERT_TRUE(Color(graphic, KXslotfore, "0,0,255"));
        ASSERT_TRUE(Color(graphic, KXslotback, "255,0,0"));
        ASSERT_TRUE(Color(graphic, KXslothilite, "0,255,0"));
        ASSERT_TRUE(Color(graphic, KXslotborder, "255,255,0"));
        card->Open();
        ASSERT_NE(graphic->openCount, 0);
    }
    void TearDown() override
    {
        card->Close();
        delete stack;
        delete display;
        KXdisplay = nullptr;
        KXdefaultstack = nullptr;
        KXDeletionPoolDrain();
        kxtest::ScriptRuntimeStop();
        KXfontloader = nullptr;
        KXGdiFontsFree();
        KXFontFinalize();
        KXGfxLibraryFinalize();
        KXDrawPixelTest::TearDown();
    }
    static bool Color(KXObject *object, uint16_t slot, const char *text)
    {
        return object->SetColorProp(slot, KXStringRef(text, uint32_t(std::strlen(text))));
    }

    // A graphic of the style in the rectangle, with its defaults otherwise
    // (antialiased, line size 1, round caps, no fill).
    void Shape(uint8_t style, KXRectangle r)
    {
        graphic->flags = (graphic->flags & ~KXgraphicflagstylemask) | style;
        graphic->flags &= ~(KXgraphicflagfilled | KXgraphicflagstartarrow | KXgraphicflagendarrow |
                            KXgraphicflagmarkers | KXgraphicflagmarkersfilled | KXgraphicflagdashes |
                            KXgraphicflagshowname | KXgraphicflagshowborder | KXobjectflagdisabled);
        graphic->flags |= KXgraphicflagantialiased;
        graphic->lineSize = 1;
        graphic->blendLevel = 100;
        graphic->DropOutlineCache();
        graphic->rect = r;
    }
    // The points of a polygon, curve or line; the rectangle fits them.
    void Points(const std::vector<KXPoint> &list)
    {
        delete[] graphic->points;
        graphic->points = new KXPoint[list.size()];
        std::copy(list.begin(), list.end(), graphic->points);
        graphic->pointCount = uint16_t(list.size());
        graphic->DropRelativePoints();
        graphic->FitRectToPoints();
    }
    // The card with the graphic, drawn whole into a new buffer.
    void DrawCard()
    {
        MakeDC(kCardWidth, kCardHeight, 0xFF102030u);
        card->Draw(dc, KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)});
    }
    // Whether anything was drawn at the pixel over the white card. A line
    // one pixel wide is stroked a hundredth of a pixel wider when
    // antialiased, which can leave 1/255 beside it: that is not paint.
    bool Painted(int x, int y) const { return !Near(At(x, y), kWhite, 2); }
    // Whether the shape answers for the pixel at (x, y).
    bool Hit(int x, int y) { return graphic->HitTestRect(KXRectangle{int16_t(x), int16_t(y), 1, 1}); }
    // Inside (1) or outside (0) the shape by its hit test at the point and
    // at eight points around it at the distance; -1 on the edge band.
    int Side(int x, int y, int band)
    {
        bool at = Hit(x, y);
        for (int dy = -band; dy <= band; dy += band)
            for (int dx = -band; dx <= band; dx += band)
                if (Hit(x + dx, y + dy) != at)
                    return -1;
        return at ? 1 : 0;
    }
    // Whether the colours of two pixels are within a tolerance.
    static bool Near(uint32_t a, uint32_t b, int tolerance)
    {
        for (int shift = 0; shift <= 24; shift += 8)
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
                return false;
        return true;
    }
    // How much of the blue stroke covers the pixel over white, 0..1.
    double Coverage(int x, int y) const { return 1.0 - ((At(x, y) >> 16) & 0xFF) / 255.0; }

    KXVariable *log = nullptr;
    KXDisplay *display = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    KXGraphic *graphic = nullptr;
};

// A concave outline with a notch: a polygon that is not its own hull.
const std::vector<KXPoint> kNotched = {{50, 40}, {170, 45}, {110, 95}, {170, 145}, {60, 140}, {50, 40}};

TEST_F(GraphicDraw, TheFillCoversWhatTheHitTestAnswersFor)
{
    // Rectangles and ovals answer for their whole shape when filled, a
    // polygon and a regular polygon for their inside: a thousand points
    // around each must be painted where the shape answers and white
    // elsewhere. Points within the band of the edge are left out: there
    // the antialiased edge and the hit test's own tolerance meet (a pixel
    // about an oval, about four about a polygon's outline).
    struct Case {
        const char *what;
        uint8_t style;
        uint16_t lineSize;
        bool antialiased;
        int band;
    };
    const Case cases[] = {
        {"rectangle", KXgraphicstylerectangle, 0, true, 2},
        {"rectangle with a wide stroke", KXgraphicstylerectangle, 6, false, 2},
        {"oval", KXgraphicstyleoval, 0, true, 2},
        {"oval with a stroke", KXgraphicstyleoval, 3, true, 2},
        {"regular pentagon", KXgraphicstyleregular, 2, true, 5},
        {"notched polygon", KXgraphicstylepolygon, 1, true, 5},
        {"notched polygon, aliased", KXgraphicstylepolygon, 4, false, 5},
    };
    std::mt19937 random(7);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Shape(c.style, KXRectangle{50, 40, 140, 110});
        graphic->flags |= KXgraphicflagfilled;
        graphic->polySides = 5;
        graphic->lineSize = c.lineSize;
        if (!c.antialiased)
            graphic->flags &= ~KXgraphicflagantialiased;
        if (c.style == KXgraphicstylepolygon)
            Points(kNotched);
        DrawCard();
        std::uniform_int_distribution<int> px(graphic->rect.x - 15, graphic->rect.x + graphic->rect.width + 15);
        std::uniform_int_distribution<int> py(graphic->rect.y - 15, graphic->rect.y + graphic->rect.height + 15);
        int inside = 0, outside = 0;
        while (inside + outside < 1000) {
            int x = px(random), y = py(random);
            int side = Side(x, y, c.band);
            if (side < 0)
                continue;
            (side == 1 ? inside : outside)++;
            ASSERT_EQ(Painted(x, y), side == 1) << "at " << x << "," << y;
        }
        EXPECT_GT(inside, 300);
        EXPECT_GT(outside, 100);
    }
}

TEST_F(GraphicDraw, AnOvalsOutlineLiesOnItsEllipse)
{
    // The stroke of an unfilled oval with line size 1 is centred on the
    // ellipse inscribed half a pixel inside the rectangle. Across each row
    // where the ellipse is steep (and each column where it is flat) the
    // ink's centre of weight lies within half a pixel of where the
    // equation puts the curve, measured along the curve's normal.
    const KXRectangle ovals[] = {{60, 40, 40, 40}, {20, 30, 250, 90}, {150, 10, 31, 200}};
    for (const KXRectangle &r : ovals) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height));
        Shape(KXgraphicstyleoval, r);
        DrawCard();
        double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
        double a = (r.width - 1) / 2.0, b = (r.height - 1) / 2.0;
        int checked = 0;
        for (int across = 0; across < 2; across++) {
            // across 0: rows, x = cx +- a sqrt(1 - t^2); across 1: columns.
            double radius = across == 0 ? b : a, other = across == 0 ? a : b;
            double centre = across == 0 ? cy : cx, otherCentre = across == 0 ? cx : cy;
            int first = int(std::ceil(centre - radius * 0.7)), last = int(std::floor(centre + radius * 0.7));
            for (int line = first; line < last; line++) {
                double t = (line + 0.5 - centre) / radius;
                for (int sign : {-1, 1}) {
                    double expected = otherCentre + sign * other * std::sqrt(1 - t * t);
                    double weight = 0, sum = 0;
                    for (int p = int(expected) - 3; p <= int(expected) + 3; p++) {
                        double w = across == 0 ? Coverage(p, line) : Coverage(line, p);
                        weight += w;
                        sum += w * (p + 0.5);
                    }
                    ASSERT_GT(weight, 0.5) << "no ink near " << expected << " on line " << line;
                    // The normal at the curve's point, from the gradient of
                    // (x / a)^2 + (y / b)^2; its share along the line.
                    double u = (expected - otherCentre) / (other * other), v = t / radius;
                    double share = std::abs(u) / std::hypot(u, v);
                    EXPECT_LE(std::abs(sum / weight - expected) * share, 0.5) << "on line " << line;
                    checked++;
                }
            }
        }
        EXPECT_GT(checked, 40);
    }
}

TEST_F(GraphicDraw, ArrowHeadsSitOnTheLineEnds)
{
    // A head straddles its end point: across the line at the end, a
    // quarter of the arrow length out to either side, is inside the head
    // and well clear of the line itself.
    struct Case {
        const char *what;
        uint32_t arrows;
        bool antialiased;
    };
    const Case cases[] = {
        {"none", 0, true},
        {"start", KXgraphicflagstartarrow, true},
        {"end", KXgraphicflagendarrow, true},
        {"both", KXgraphicflagstartarrow | KXgraphicflagendarrow, true},
        {"both, aliased", KXgraphicflagstartarrow | KXgraphicflagendarrow, false},
    };
    const KXPoint from = {60, 150}, to = {230, 70};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Shape(KXgraphicstyleline, KXRectangle{0, 0, 10, 10});
        graphic->lineSize = 2;
        graphic->arrowSize = 10;
        graphic->flags |= c.arrows;
        if (!c.antialiased)
            graphic->flags &= ~KXgraphicflagantialiased;
        Points({from, to});
        DrawCard();
        double length = ((2 * (10 + 8)) >> 3) + 10 + 2;
        double dx = to.x - from.x, dy = to.y - from.y, norm = std::hypot(dx, dy);
        double nx = -dy / norm, ny = dx / norm;
        const struct {
            KXPoint at;
            bool headed;
        } ends[] = {{from, (c.arrows & KXgraphicflagstartarrow) != 0}, {to, (c.arrows & KXgraphicflagendarrow) != 0}};
        for (const auto &end : ends)
            for (int side : {-1, 1}) {
                int x = int(std::floor(end.at.x + 0.5 + side * 0.25 * length * nx));
                int y = int(std::floor(end.at.y + 0.5 + side * 0.25 * length * ny));
                EXPECT_EQ(Painted(x, y), end.headed) << "beside " << end.at.x << "," << end.at.y;
                if (end.headed) {
                    EXPECT_TRUE(Near(At(x, y), kBlue, 8)) << std::hex << At(x, y);
                }
            }
    }
}

TEST_F(GraphicDraw, ALineOfOnePointIsADotUnlessItsCapsAreButt)
{
    // An antialiased line whose points all coincide shows a dot with round
    // or square caps and nothing with butt caps; an arrow on it has no
    // direction and is left out.
    struct Case {
        const char *what;
        uint8_t cap;
        bool dot;
    };
    const Case cases[] = {
        {"butt", 1, false},
        {"round", 2, true},
        {"square", 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Shape(KXgraphicstyleline, KXRectangle{0, 0, 10, 10});
        graphic->lineSize = 6;
        graphic->arrowSize = 10;
        graphic->flags |= KXgraphicflagendarrow;
        graphic->SetCapStyle(c.cap);
        Points({{120, 100}, {120, 100}, {120, 100}});
        DrawCard();
        EXPECT_EQ(Painted(120, 100), c.dot);
        // An arrow head would reach 25 pixels out.
        long painted = 0;
        for (int y = 74; y < 127; y++)
            for (int x = 94; x < 147; x++)
                painted += Painted(x, y) && (std::abs(x - 120) > 5 || std::abs(y - 100) > 5);
        EXPECT_EQ(painted, 0);
    }
}

TEST_F(GraphicDraw, NothingIsDrawnOutsideTheRectangle)
{
    // The graphic drawn on its own, with no clip: stroke, caps, joins,
    // arrow heads and markers all stay within the rectangle its points
    // give it.
    struct Case {
        const char *what;
        uint8_t style;
        uint16_t lineSize;
        uint8_t cap, join;
        uint32_t extra;
    };
    const uint32_t arrows = KXgraphicflagstartarrow | KXgraphicflagendarrow;
    const Case cases[] = {
        {"thin rectangle", KXgraphicstylerectangle, 1, 2, 0, KXgraphicflagfilled},
        {"wide rectangle", KXgraphicstylerectangle, 15, 2, 0, 0},
        {"wide round rectangle", KXgraphicstyleroundrect, 12, 2, 0, KXgraphicflagfilled},
        {"wide oval", KXgraphicstyleoval, 11, 2, 0, 0},
        {"wide regular polygon", KXgraphicstyleregular, 13, 2, 0, KXgraphicflagfilled},
        {"polygon, round caps", KXgraphicstylepolygon, 9, 2, 0, 0},
        {"polygon, square caps, mitred", KXgraphicstylepolygon, 9, 3, 1, 0},
        {"polygon with markers", KXgraphicstylepolygon, 3, 2, 0, KXgraphicflagmarkers | KXgraphicflagmarkersfilled},
        {"curve, bevelled", KXgraphicstylecurve, 7, 1, 2, 0},
        {"line, square caps", KXgraphicstyleline, 10, 3, 0, 0},
        {"line with arrows", KXgraphicstyleline, 4, 2, 0, arrows},
        {"polygon with arrows", KXgraphicstylepolygon, 6, 1, 1, arrows},
    };
    const std::vector<KXPoint> zigzag = {{80, 60}, {200, 70}, {90, 120}, {220, 170}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Shape(c.style, KXRectangle{70, 50, 150, 110});
        graphic->lineSize = c.lineSize;
        graphic->SetCapStyle(c.cap);
        graphic->SetJoinStyle(c.join);
        graphic->arrowSize = 5;
        graphic->polySides = 7;
        graphic->flags |= c.extra;
        delete[] graphic->markerPoints;
        graphic->markerPoints = new KXPoint[5]{{-4, -4}, {4, -4}, {4, 4}, {-4, 4}, {-4, -4}};
        graphic->markerCount = 5;
        graphic->markerLineSize = 3;
        if (c.style == KXgraphicstylepolygon || c.style == KXgraphicstylecurve || c.style == KXgraphicstyleline)
            Points(zigzag);
        MakeDC(kCardWidth, kCardHeight, kWhite);
        graphic->Draw(dc, KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)}, false, false);
        const KXRectangle &r = graphic->rect;
        int inside = 0;
        for (int y = 0; y < kCardHeight; y++)
            for (int x = 0; x < kCardWidth; x++) {
                if (KXRectangleContainsPoint(r, x, y)) {
                    inside += Painted(x, y);
                    continue;
                }
                ASSERT_FALSE(Painted(x, y)) << "at " << x << "," << y << " outside " << r.x << "," << r.y << ","
                                            << r.width << "," << r.height << std::hex << " " << At(x, y);
            }
        EXPECT_GT(inside, 100);
    }
}

TEST_F(GraphicDraw, EveryStyleInEveryState)
{
    // One row per style and state: whether the fill colour shows at a point
    // well inside, and the stroke along a run of the outline's top (the
    // middle of a line), in the colours in effect: its own, or grey for
    // the text colour of a disabled graphic without one of its own, and
    // composed over the card at the graphic's opacity.
    struct Case {
        const char *what;
        uint8_t style;
        bool filled;
        uint16_t lineSize;
        bool dashed;
        bool disabled;
        uint8_t opacity;
    };
    const uint8_t R = KXgraphicstylerectangle, RR = KXgraphicstyleroundrect, O = KXgraphicstyleoval,
                  G = KXgraphicstyleregular, P = KXgraphicstylepolygon, C = KXgraphicstylecurve,
                  L = KXgraphicstyleline;
    const Case cases[] = {
        {"rectangle, outline", R, false, 1, false, false, 100},
        {"rectangle, filled, no outline", R, true, 0, false, false, 100},
        {"rectangle, filled, wide outline", R, true, 8, false, false, 100},
        {"rectangle, dashed", R, false, 2, true, false, 100},
        {"rectangle, disabled", R, true, 3, false, true, 100},
        {"rectangle, half opacity", R, true, 3, false, false, 50},
        {"round rectangle, outline", RR, false, 3, false, false, 100},
        {"round rectangle, filled", RR, true, 0, false, false, 100},
        {"round rectangle, dashed", RR, true, 2, true, false, 100},
        {"oval, outline", O, false, 3, false, false, 100},
        {"oval, filled, wide", O, true, 6, false, false, 100},
        {"oval, dashed", O, false, 3, true, false, 100},
        {"oval, disabled, half opacity", O, true, 4, false, true, 50},
        {"regular, outline", G, false, 2, false, false, 100},
        {"regular, filled", G, true, 4, false, false, 100},
        {"polygon, outline", P, false, 2, false, false, 100},
        {"polygon, filled", P, true, 3, false, false, 100},
        {"polygon, filled, no outline", P, true, 0, false, false, 100},
        {"polygon, dashed, half opacity", P, false, 4, true, false, 50},
        {"curve, filled", C, true, 1, false, false, 100},
        {"line", L, false, 3, false, false, 100},
        {"line, filled (no fill)", L, true, 3, false, false, 100},
        {"line, dashed, disabled", L, false, 5, true, true, 100},
    };
    const std::vector<KXPoint> square = {{60, 40}, {200, 40}, {200, 160}, {60, 160}, {60, 40}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Shape(c.style, KXRectangle{60, 40, 141, 121});
        graphic->lineSize = c.lineSize;
        graphic->polySides = 4;
        graphic->angle = 45;
        graphic->blendLevel = c.opacity;
        graphic->SetCapStyle(1);
        if (c.filled)
            graphic->flags |= KXgraphicflagfilled;
        if (c.disabled)
            graphic->flags |= KXobjectflagdisabled;
        ASSERT_TRUE(Color(graphic, KXslotfore, c.disabled ? "" : "0,0,255"));
        delete[] graphic->dashes;
        graphic->dashes = new uint8_t[2]{6, 6};
        graphic->dashCount = 2;
        if (c.dashed)
            graphic->flags |= KXgraphicflagdashes;
        if (c.style == P || c.style == C)
            Points(square);
        if (c.style == L)
            Points({{60, 100}, {200, 100}});
        DrawCard();
        const KXRectangle &r = graphic->rect;
        int mx = r.x + r.width / 2, my = r.y + r.height / 2;
        int edgeY = r.y + c.lineSize / 2, half = c.style == O ? 8 : 30;
        if (c.style == G)
            edgeY = graphic->outline[2].y;
        if (c.style == P || c.style == C)
            edgeY = 40;
        if (c.style == L) {
            edgeY = 100;
            my = 130;
        }
        auto over = [&](uint32_t color) {
            uint32_t a = uint32_t(c.opacity) * 255 / 100, out = 0xFF000000u;
            for (int shift = 0; shift <= 16; shift += 8) {
                uint32_t s = (color >> shift) & 0xFF;
                out |= ((s * a + 255 * (255 - a) + 127) / 255) << shift;
            }
            return out;
        };
        bool fillShows = c.filled && c.style != L;
        uint32_t inside = fillShows ? over(kRed) : kWhite;
        EXPECT_TRUE(Near(At(mx, my), inside, 3)) << std::hex << At(mx, my);
        uint32_t stroke = over(c.disabled ? 0xFF808080u : kBlue);
        int inked = 0, blank = 0;
        for (int x = mx - half; x < mx + half; x++) {
            uint32_t p = At(x, edgeY);
            if (Near(p, stroke, 3))
                inked++;
            else if (Near(p, inside, 3))
                blank++;
        }
        if (c.lineSize == 0) {
            EXPECT_EQ(inked, 0);
        } else if (c.dashed) {
            // Six on, six off: about half of the run each, in pieces.
            EXPECT_GT(inked, half / 2);
            EXPECT_GT(blank, half / 2);
        } else {
            EXPECT_EQ(inked, 2 * half);
        }
    }
}

TEST_F(GraphicDraw, AGraphicOfTheTextStyleDrawsNoShape)
{
    // Points, a line size and the filled flag left over from another
    // style draw nothing: the text style shows only its label.
    Shape(KXgraphicstylepolygon, KXRectangle{0, 0, 10, 10});
    Points({{60, 40}, {200, 60}, {120, 160}});
    graphic->flags = (graphic->flags & ~KXgraphicflagstylemask) | 7 | KXgraphicflagfilled;
    graphic->lineSize = 3;
    DrawCard();
    long painted = 0;
    for (int y = 0; y < kCardHeight; y++)
        for (int x = 0; x < kCardWidth; x++)
            painted += Painted(x, y);
    EXPECT_EQ(painted, 0);
}

TEST_F(GraphicDraw, GradientsPaintTheFillAndTheStroke)
{
    Shape(KXgraphicstylerectangle, KXRectangle{40, 40, 201, 101});
    graphic->flags |= KXgraphicflagfilled;
    graphic->lineSize = 10;
    for (KXGradientFill **slot : {&graphic->fillGradient, &graphic->strokeGradient}) {
        ASSERT_TRUE(KXGradientFillEnsure(slot, 40, 40, 201, 101));
        KXGradientFill *g = *slot;
        g->flags = (g->flags & ~KXgradientkindmask) | 3;  // linear
        g->origin = {40, 90};
        g->primary = {240, 90};
        g->secondary = {40, 140};
        g->ramp[0].color = slot == &graphic->fillGradient ? 0xFFFF0000u : 0xFF00FF00u;
        g->ramp[g->stopCount - 1].color = slot == &graphic->fillGradient ? 0xFF0000FFu : 0xFFFFFF00u;
        KXGradientRampComputeSteps(g->ramp, g->stopCount);
    }
    DrawCard();
    // Left of the fill mostly red, right mostly blue; the stroke runs from
    // green to yellow.
    uint32_t left = At(60, 90), right = At(220, 90);
    EXPECT_GT((left >> 16) & 0xFF, 200u) << std::hex << left;
    EXPECT_LT(left & 0xFF, 60u) << std::hex << left;
    EXPECT_GT(right & 0xFF, 200u) << std::hex << right;
    EXPECT_LT((right >> 16) & 0xFF, 60u) << std::hex << right;
    uint32_t strokeLeft = At(44, 90), strokeRight = At(236, 90);
    EXPECT_GT((strokeLeft >> 8) & 0xFF, 200u) << std::hex << strokeLeft;
    EXPECT_LT((strokeLeft >> 16) & 0xFF, 60u) << std::hex << strokeLeft;
    EXPECT_GT((strokeRight >> 16) & 0xFF, 200u) << std::hex << strokeRight;
    EXPECT_GT((strokeRight >> 8) & 0xFF, 200u) << std::hex << strokeRight;
    // The solid colour comes back once the gradients go.
    KXGradientFillFree(graphic->fillGradient);
    graphic->fillGradient = nullptr;
    KXGradientFillFree(graphic->strokeGradient);
    graphic->strokeGradient = nullptr;
    DrawCard();
    EXPECT_EQ(At(60, 90), kRed);
    EXPECT_EQ(At(44, 90), kBlue);
}

TEST_F(GraphicDraw, ADropShadowFallsBesideTheShape)
{
    // A black drop shadow ten pixels away at 45 degrees: seven right and
    // seven down, beyond the shape's own edges, the card's drawing keeping
    // the room the effect takes.
    Shape(KXgraphicstylerectangle, KXRectangle{60, 40, 100, 60});
    graphic->flags |= KXgraphicflagfilled;
    graphic->lineSize = 0;
    KXBitmapEffects shadow = {};
    shadow.mask = 1;
    shadow.effects[KXeffectdropshadow].color = 0xFF000000u;
    shadow.effects[KXeffectdropshadow].packed = 45u << 23;
    shadow.effects[KXeffectdropshadow].distance = 10;
    ASSERT_TRUE(KXBitmapEffectsAssign(&graphic->effects, &shadow));
    DrawCard();
    EXPECT_EQ(At(100, 70), kRed);
    EXPECT_TRUE(Near(At(164, 104), 0xFF000000u, 3)) << std::hex << At(164, 104);
    EXPECT_TRUE(Near(At(62, 104), kWhite, 3)) << std::hex << At(62, 104);
    KXBitmapEffectsClear(&graphic->effects);
    DrawCard();
    EXPECT_TRUE(Near(At(164, 104), kWhite, 3)) << std::hex << At(164, 104);
}

TEST_F(GraphicDraw, MarkersSitOnEveryPoint)
{
    // A square marker of the border colour framed in the hilite colour on
    // each point of a polygon, breaks skipped.
    Shape(KXgraphicstylepolygon, KXRectangle{0, 0, 10, 10});
    graphic->flags |= KXgraphicflagmarkers | KXgraphicflagmarkersfilled;
    graphic->lineSize = 1;
    graphic->markerLineSize = 2;
    delete[] graphic->markerPoints;
    graphic->markerPoints = new KXPoint[5]{{-6, -6}, {6, -6}, {6, 6}, {-6, 6}, {-6, -6}};
    graphic->markerCount = 5;
    const std::vector<KXPoint> list = {{60, 60}, {180, 70}, {KXgraphicbreak, 0}, {100, 160}, {250, 180}};
    Points(list);
    DrawCard();
    for (const KXPoint &p : list) {
        if (KXPointIsBreak(p))
            continue;
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_TRUE(Near(At(p.x + 3, p.y - 3), kYellow, 3)) << std::hex << At(p.x + 3, p.y - 3);
        EXPECT_TRUE(Near(At(p.x, p.y - 6), kGreen, 3)) << std::hex << At(p.x, p.y - 6);
        EXPECT_TRUE(Near(At(p.x - 6, p.y + 2), kGreen, 3)) << std::hex << At(p.x - 6, p.y + 2);
        EXPECT_FALSE(Painted(p.x + 10, p.y + 10));
    }
    // A redraw of an area holding only the right part of the first marker
    // draws that part.
    const KXRectangle part = {63, 50, 10, 40};
    MakeDC(kCardWidth, kCardHeight, 0xFF102030u);
    card->Draw(dc, part);
    EXPECT_TRUE(Near(At(63, 57), kYellow, 3)) << std::hex << At(63, 57);
    EXPECT_TRUE(Near(At(66, 63), kGreen, 3)) << std::hex << At(66, 63);
    // Without markers drawn the points show only the line.
    graphic->flags &= ~KXgraphicflagmarkers;
    DrawCard();
    EXPECT_FALSE(Painted(63, 57));
}

TEST_F(GraphicDraw, TheLabelShowsInsideTheShape)
{
    Shape(KXgraphicstylerectangle, KXRectangle{40, 40, 240, 120});
    graphic->lineSize = 0;
    const char *text = "Wide label\nsecond";
    KXWorkValue value;
    value.CopyText(text, uint32_t(std::strlen(text)));
    ASSERT_EQ(graphic->SetProp(0, KXpropertytitle, value), 1);
    auto inked = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                n += Near(At(x, y), kBlue, 90) ? 1 : 0;
        return n;
    };
    DrawCard();
    EXPECT_EQ(inked(0, 0, kCardWidth, kCardHeight), 0);
    graphic->flags |= KXgraphicflagshowname;
    DrawCard();
    // Two lines of text about the middle, centred; none near the edges.
    EXPECT_GT(inked(100, 60, 220, 100), 80);
    EXPECT_GT(inked(100, 100, 220, 140), 40);
    EXPECT_EQ(inked(40, 40, 90, 160) + inked(230, 40, 280, 160), 0);
}

TEST_F(GraphicDraw, AFocusedLabelHasADottedFrame)
{
    // The focus adds a dotted frame around a one-line label: what changes
    // lies on the edge of a box about the text, all round it. (Antialiased,
    // the dots of a pixel on half-pixel lines blend into a grey line.)
    Shape(KXgraphicstylerectangle, KXRectangle{40, 40, 240, 120});
    graphic->lineSize = 0;
    graphic->flags |= KXgraphicflagshowname;
    const char *text = "focus";
    KXWorkValue value;
    value.CopyText(text, uint32_t(std::strlen(text)));
    ASSERT_EQ(graphic->SetProp(0, KXpropertytitle, value), 1);
    DrawCard();
    std::vector<uint32_t> plain = pixels;
    graphic->state |= KXobjectstatefocused;
    DrawCard();
    graphic->state &= ~KXobjectstatefocused;
    int left = kCardWidth, right = -1, top = kCardHeight, bottom = -1, changed = 0;
    for (int y = 0; y < kCardHeight; y++)
        for (int x = 0; x < kCardWidth; x++)
            if (At(x, y) != plain[size_t(y) * kCardWidth + x]) {
                changed++;
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    ASSERT_GT(changed, 20);
    // The box holds the text's middle and lies well inside the graphic.
    EXPECT_TRUE(left > 100 && right < 220 && top > 70 && bottom < 130) << left << "," << top << "," << right << ","
                                                                      << bottom;
    int onEdge = 0;
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++) {
            bool edge = x == left || x == right || y == top || y == bottom;
            bool differs = At(x, y) != plain[size_t(y) * kCardWidth + x];
            EXPECT_TRUE(edge || !differs) << x << "," << y;
            onEdge += edge && differs;
        }
    int perimeter = 2 * (right - left + bottom - top);
    EXPECT_GT(onEdge, perimeter / 2);
}

TEST_F(GraphicDraw, TheMotifLookFramesAFocusedGraphicOutsideItsRectangle)
{
    // The frame lies in the focus border's width around the rectangle, on
    // every side, and only there; the other looks draw none.
    Shape(KXgraphicstylerectangle, KXRectangle{60, 50, 100, 60});
    graphic->flags |= KXgraphicflagfilled;
    uint16_t look = KXlookandfeel;
    int band = int(KXfocusborderwidth);
    ASSERT_GT(band, 0);
    for (uint16_t each : {uint16_t(KXlookandfeelmotif), uint16_t(KXlookandfeelwindows95)}) {
        KXlookandfeel = each;
        DrawCard();
        std::vector<uint32_t> plain = pixels;
        graphic->state |= KXobjectstatefocused;
        DrawCard();
        graphic->state &= ~KXobjectstatefocused;
        int changedInBand = 0, changedElsewhere = 0;
        for (int y = 0; y < kCardHeight; y++)
            for (int x = 0; x < kCardWidth; x++) {
                if (At(x, y) == plain[size_t(y) * kCardWidth + x])
                    continue;
                bool inside = x >= 60 && x < 160 && y >= 50 && y < 110;
                bool inBand = !inside && x >= 60 - band && x < 160 + band && y >= 50 - band && y < 110 + band;
                (inBand ? changedInBand : changedElsewhere)++;
            }
        int ring = (100 + 2 * band) * (60 + 2 * band) - 100 * 60;
        if (each == KXlookandfeelmotif)
            EXPECT_EQ(changedInBand, ring);
        else
            EXPECT_EQ(changedInBand, 0);
        EXPECT_EQ(changedElsewhere, 0) << each;
    }
    KXlookandfeel = look;
}

TEST_F(GraphicDraw, ALabelsUnderlineIsAThinLineWhateverTheStroke)
{
    // A wide dashed outline leaves the underline of the label a solid line
    // one pixel high under the text.
    Shape(KXgraphicstyleoval, KXRectangle{40, 40, 240, 120});
    graphic->lineSize = 9;
    delete[] graphic->dashes;
    graphic->dashes = new uint8_t[2]{2, 7};
    graphic->dashCount = 2;
    graphic->flags |= KXgraphicflagdashes | KXgraphicflagshowname;
    ASSERT_TRUE(graphic->SetTextAttrsAll("DejaVu Sans", 14, KXtextstyleunderline));
    graphic->RecomputeFonts(nullptr);
    const char *text = "underlined";
    KXWorkValue value;
    value.CopyText(text, uint32_t(std::strlen(text)));
    ASSERT_EQ(graphic->SetProp(0, KXpropertytitle, value), 1);
    DrawCard();
    // Rows inside the oval where blue runs unbroken for 40 pixels: only
    // the underline's.
    int rows = 0;
    for (int y = 60; y < 140; y++) {
        int run = 0, longest = 0;
        for (int x = 80; x < 240; x++) {
            run = Near(At(x, y), kBlue, 60) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        rows += longest >= 40;
    }
    EXPECT_EQ(rows, 1);
}

TEST_F(GraphicDraw, EveryLineOfADisabledLabelIsEmbossed)
{
    // A disabled label is drawn twice a line: a pixel down and right in
    // the text colour (grey, for a disabled graphic without its own), then
    // in place in the bottom colour.
    Shape(KXgraphicstylerectangle, KXRectangle{40, 30, 240, 180});
    graphic->lineSize = 0;
    graphic->flags |= KXgraphicflagshowname | KXobjectflagdisabled;
    ASSERT_TRUE(Color(graphic, KXslotfore, ""));
    ASSERT_TRUE(Color(graphic, KXslotbottom, "0,160,0"));
    const char *text = "MMMM\nMMMM\nMMMM";
    KXWorkValue value;
    value.CopyText(text, uint32_t(std::strlen(text)));
    ASSERT_EQ(graphic->SetProp(0, KXpropertytitle, value), 1);
    DrawCard();
    // The rows of each line of text, found from the bottom colour's ink
    // (rows a few apart belong to one line).
    std::vector<std::pair<int, int>> lines;
    for (int y = 30; y < 210; y++) {
        bool green = false;
        for (int x = 40; x < 280 && !green; x++)
            green = Near(At(x, y), 0xFF00A000u, 40);
        if (green && (lines.empty() || lines.back().second < y - 4))
            lines.push_back({y, y});
        else if (green)
            lines.back().second = y;
    }
    ASSERT_EQ(lines.size(), 3u);
    for (const auto &line : lines) {
        SCOPED_TRACE("rows " + std::to_string(line.first) + " to " + std::to_string(line.second));
        int grey = 0;
        for (int y = line.first; y <= line.second + 1; y++)
            for (int x = 40; x < 280; x++)
                grey += Near(At(x, y), 0xFF808080u, 12);
        EXPECT_GT(grey, 3);
    }
}

TEST_F(GraphicDraw, TheBorderFramesTheShapeDrawnWithinIt)
{
    // With showBorder the border is drawn in the border colour on the
    // rectangle's edge, and the shape within it: an oval's fill keeps to
    // the ellipse of the rectangle less the border.
    const KXRectangle r = {40, 30, 200, 120};
    const int border = 6;
    for (bool oval : {false, true}) {
        SCOPED_TRACE(oval ? "oval" : "rectangle");
        Shape(oval ? KXgraphicstyleoval : KXgraphicstylerectangle, r);
        graphic->flags |= KXgraphicflagfilled | KXgraphicflagshowborder;
        graphic->flags &= ~KXcontrolflag3d;
        graphic->lineSize = 0;
        graphic->borderWidth = border;
        DrawCard();
        double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
        double a = r.width / 2.0 - border, b = r.height / 2.0 - border;
        int ring = 0, inner = 0;
        for (int y = r.y; y < r.y + r.height; y++)
            for (int x = r.x; x < r.x + r.width; x++) {
                bool onBorder = x < r.x + border || y < r.y + border || x >= r.x + r.width - border ||
                                y >= r.y + r.height - border;
                if (onBorder) {
                    ring++;
                    ASSERT_TRUE(Near(At(x, y), kYellow, 3)) << x << "," << y << std::hex << " " << At(x, y);
                    continue;
                }
                double dx = (x + 0.5 - cx) / a, dy = (y + 0.5 - cy) / b;
                double e = std::sqrt(dx * dx + dy * dy);
                // Clear of the antialiased edge by about a pixel and a half.
                if (oval && std::abs(e - 1) * std::min(a, b) < 1.5)
                    continue;
                bool filled = !oval || e < 1;
                inner++;
                ASSERT_TRUE(Near(At(x, y), filled ? kRed : kWhite, 3)) << x << "," << y << std::hex << " " << At(x, y);
            }
        EXPECT_GT(ring, 3000);
        EXPECT_GT(inner, 10000);
    }
}

TEST_F(GraphicDraw, ShapesAtTheLimitsDrawWithoutTrouble)
{
    // Each case draws in bounded time and memory (the sanitizers watch the
    // memory), shows paint where it can be seen, and a plain shape still
    // draws after it.
    std::vector<KXPoint> scattered, ring;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> coordinate(-400, 700);
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 10000; i++) {
        scattered.push_back(KXPoint{int16_t(coordinate(random)), int16_t(coordinate(random))});
        double theta = i * 2 * pi / 10000, radius = 90 + (i % 7) * 3;
        ring.push_back(KXPoint{int16_t(160 + radius * std::cos(theta)), int16_t(120 + radius * std::sin(theta))});
    }
    struct Case {
        const char *what;
        uint8_t style;
        KXRectangle r;
        uint16_t lineSize;
        uint16_t arrowSize;
        uint16_t polySides;
        // 0 solid; 1 every dash length 0, a hundredth of a pixel each; 2
        // three on, three off. Dashing costs as much as the dashes seen.
        int dashes;
        const std::vector<KXPoint> *points;
        bool shows;
    };
    const KXRectangle huge = {-32768, -32768, 65535, 65535}, card = {0, 0, 320, 240};
    const Case cases[] = {
        {"line size 0", KXgraphicstyleoval, {20, 20, 100, 60}, 0, 8, 5, 1, nullptr, true},
        {"line size 255 rectangle", KXgraphicstylerectangle, {20, 20, 100, 60}, 255, 8, 5, 1, nullptr, true},
        {"line size 255 line", KXgraphicstyleline, card, 255, 255, 5, 0, &ring, true},
        {"arrow size 65535", KXgraphicstyleline, card, 3, 65535, 5, 2, &ring, true},
        {"10,000 scattered points, even-odd", KXgraphicstylepolygon, card, 2, 8, 5, 0, &scattered, true},
        {"10,000 scattered points, aliased", KXgraphicstylecurve, card, 3, 8, 5, 0, &scattered, true},
        {"10,000 points in a ring, dashed", KXgraphicstylepolygon, card, 2, 8, 5, 2, &ring, true},
        {"65535 sides", KXgraphicstyleregular, card, 3, 8, 65535, 1, nullptr, true},
        {"huge rectangle", KXgraphicstylerectangle, huge, 9, 8, 5, 1, nullptr, true},
        {"huge oval", KXgraphicstyleoval, huge, 255, 8, 5, 1, nullptr, true},
        {"huge round rectangle", KXgraphicstyleroundrect, huge, 4, 8, 5, 1, nullptr, true},
        {"huge regular polygon", KXgraphicstyleregular, huge, 4, 8, 1000, 1, nullptr, true},
        {"off the card's top left", KXgraphicstyleoval, {-200, -150, 100, 80}, 4, 8, 5, 1, nullptr, false},
        {"partly off the card", KXgraphicstyleoval, {-50, -40, 100, 80}, 4, 8, 5, 1, nullptr, true},
        {"zero size oval", KXgraphicstyleoval, {50, 50, 0, 0}, 4, 8, 5, 1, nullptr, false},
        {"zero size regular polygon", KXgraphicstyleregular, {50, 50, 0, 0}, 255, 8, 65535, 1, nullptr, false},
        {"zero size rectangle", KXgraphicstylerectangle, {50, 50, 0, 0}, 255, 8, 5, 1, nullptr, false},
    };
    const uint32_t everything = KXgraphicflagfilled | KXgraphicflagdashes | KXgraphicflagstartarrow |
                                KXgraphicflagendarrow | KXgraphicflagmarkers | KXgraphicflagmarkersfilled |
                                KXgraphicflagshowname | KXgraphicflagshowborder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Shape(c.style, c.r);
        graphic->lineSize = c.lineSize;
        graphic->flags |= everything;
        if (c.points == &scattered) {
            // The even-odd fill of the scattered points is one antialiased
            // path; the other fills them one polyline at a time.
            if (c.style == KXgraphicstylepolygon)
                graphic->SetFillRule(2);
            else
                graphic->flags &= ~KXgraphicflagantialiased;
        }
        graphic->polySides = c.polySides;
        graphic->arrowSize = c.arrowSize;
        // Markers on every one of many points cost as much as the area
        // they cover: thin ones there, the widest on the few points of
        // the others.
        graphic->markerLineSize = c.points != nullptr ? 1 : 255;
        delete[] graphic->markerPoints;
        graphic->markerPoints = new KXPoint[4]{{-3, -3}, {3, 0}, {-3, 3}, {-3, -3}};
        graphic->markerCount = 4;
        delete[] graphic->dashes;
        graphic->dashes = c.dashes == 1 ? new uint8_t[2]{0, 0} : new uint8_t[2]{3, 3};
        if (c.dashes == 0)
            graphic->flags &= ~KXgraphicflagdashes;
        graphic->dashCount = 2;
        if (c.points != nullptr) {
            Points(*c.points);
            graphic->rect = c.r;
        }
        // The bound is on the processor time this thread spends drawing,
        // so that a loaded machine cannot fail it.
        double start = ThreadSeconds();
        DrawCard();
        double seconds = ThreadSeconds() - start;
        EXPECT_LT(seconds, 20.0) << c.what;
        long painted = 0;
        for (int y = 0; y < kCardHeight; y++)
            for (int x = 0; x < kCardWidth; x++)
                painted += Painted(x, y);
        EXPECT_EQ(painted > 0, c.shows) << painted;
    }
    Shape(KXgraphicstylerectangle, KXRectangle{40, 40, 20, 20});
    graphic->flags |= KXgraphicflagfilled;
    graphic->lineSize = 0;
    DrawCard();
    EXPECT_EQ(At(50, 50), kRed);
}

TEST_F(GraphicDraw, TheStylesSideBySide)
{
    // Every style on one card, written out to look at.
    struct Item {
        uint8_t style;
        KXRectangle r;
        uint16_t lineSize;
        uint32_t extra;
    };
    const uint32_t arrows = KXgraphicflagstartarrow | KXgraphicflagendarrow;
    const Item items[] = {
        {KXgraphicstylerectangle, {10, 10, 90, 60}, 3, KXgraphicflagfilled},
        {KXgraphicstyleroundrect, {115, 10, 90, 60}, 2, KXgraphicflagfilled | KXgraphicflagdashes},
        {KXgraphicstyleoval, {220, 10, 90, 60}, 4, KXgraphicflagfilled},
        {KXgraphicstyleregular, {10, 85, 90, 70}, 3, KXgraphicflagfilled},
        {KXgraphicstylepolygon, {}, 2, KXgraphicflagfilled | KXgraphicflagmarkers | KXgraphicflagmarkersfilled},
        {KXgraphicstyleline, {}, 3, arrows},
        {KXgraphicstyleoval, {10, 165, 90, 65}, 5, KXgraphicflagfilled | KXgraphicflagshowname},
        {KXgraphicstylecurve, {}, 3, KXgraphicflagdashes},
    };
    std::vector<uint32_t> sheet(size_t(kCardWidth) * kCardHeight, kWhite);
    graphic->arrowSize = 4;
    graphic->polySides = 6;
    graphic->startAngle = 30;
    graphic->markerLineSize = 1;
    delete[] graphic->markerPoints;
    graphic->markerPoints = new KXPoint[5]{{-3, -3}, {3, -3}, {3, 3}, {-3, 3}, {-3, -3}};
    graphic->markerCount = 5;
    delete[] graphic->dashes;
    graphic->dashes = new uint8_t[2]{5, 3};
    graphic->dashCount = 2;
    int index = 0;
    for (const Item &item : items) {
        Shape(item.style, item.r);
        graphic->lineSize = item.lineSize;
        graphic->flags |= item.extra;
        graphic->arcAngle = index == 6 ? 270 : 360;
        if (index == 4)
            Points({{130, 90}, {200, 100}, {160, 150}, {125, 140}});
        if (index == 5)
            Points({{225, 95}, {300, 145}});
        if (index == 7)
            Points({{120, 180}, {160, 225}, {200, 175}, {300, 220}});
        DrawCard();
        for (int y = 0; y < kCardHeight; y++)
            for (int x = 0; x < kCardWidth; x++)
                if (KXRectangleContainsPoint(graphic->rect, x, y))
                    sheet[size_t(y) * kCardWidth + x] = At(x, y);
        index++;
    }
    EXPECT_FALSE(kxtest::WriteRenderedPng(sheet, kCardWidth, kCardHeight, "graphic_styles").empty());
    // Every style drew something of its own.
    long painted = 0;
    for (uint32_t w : sheet)
        painted += w != kWhite;
    EXPECT_GT(painted, 20000);
}

}  // namespace
