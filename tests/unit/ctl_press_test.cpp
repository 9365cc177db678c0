// Presses on scrollbars and graphics through a stack and its card: the
// repeat of a held arrow and track press on the display's timers (the
// clock is stepped by hand), dragging the thumb, the middle button's jump,
// and which points of a graphic's shape take a press, so that a press on
// a transparent part reaches the button below. A script on the stack logs
// every message with its parameter and the short name of its target.
#include "controls/ctl_button.h"
#include "controls/ctl_graphic.h"
#include "controls/ctl_scrollbar.h"
#include "media/med_image.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "services/svc_clock.h"
#include "tests/support/card_stack.h"
#include "tests/support/record_io.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

const char *const kLogScript =
    "function tgt\n  return the short name of the target\nend tgt\n"
    "on mouseDown p\n  global gLog\n  put \"down:\" & p & \":\" & tgt() & \",\" after gLog\n  pass mouseDown\nend mouseDown\n"
    "on mouseUp p\n  global gLog\n  put \"up:\" & p & \":\" & tgt() & \",\" after gLog\nend mouseUp\n"
    "on mouseRelease p\n  global gLog\n  put \"release:\" & p & \":\" & tgt() & \",\" after gLog\nend mouseRelease\n"
    "on scrollbarLineInc v\n  global gLog\n  put \"li:\" & v & \",\" after gLog\nend scrollbarLineInc\n"
    "on scrollbarLineDec v\n  global gLog\n  put \"ld:\" & v & \",\" after gLog\nend scrollbarLineDec\n"
    "on scrollbarPageInc v\n  global gLog\n  put \"pi:\" & v & \",\" after gLog\nend scrollbarPageInc\n"
    "on scrollbarPageDec v\n  global gLog\n  put \"pd:\" & v & \",\" after gLog\nend scrollbarPageDec\n"
    "on scrollbarDrag v\n  global gLog\n  put \"drag:\" & v & \",\" after gLog\nend scrollbarDrag\n";

class Press : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        clock = 1000.0;
        KXClockSetManual(&clock);
        display = new KXDisplay;
        KXdisplay = display;
        KXcurrenttool = KXtoolbrowse;
        KXmousebuttons = 0;
        KXmodifiers = 0;
        home = new KXObject;
        stack = new KXStack;
        stack->SetName("s");
        stack->owner = home;
        stack->rect = KXRectangle{0, 0, 400, 300};
        stack->mode = KXstackmodetoplevel;
        card = kxtest::MakeCard(stack, 1);
        stack->currentCard = card;
        ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(stack, kLogScript));
        // A vertical scrollbar at 10,10 (20 x 200) and a horizontal one at
        // 100,250 (200 x 20).
        bar = Loose(kxtest::PlaceControl(new KXScrollbar, 10, "v", stack, KXRectangle{10, 10, 20, 200}));
        wide = Loose(kxtest::PlaceControl(new KXScrollbar, 11, "h", stack, KXRectangle{100, 250, 200, 20}));
        for (KXScrollbar *s : {bar, wide})
            s->Open();
    }
    void TearDown() override
    {
        for (KXScrollbar *s : {bar, wide})
            s->Close();
        KXscrollmode = KXscrollmodenone;
        KXproportionalthumbs = 1;
        KXcurrenttool = KXtoolbrowse;
        KXmousebuttons = 0;
        KXmodifiers = 0;
        delete stack;
        delete home;
        delete display;
        KXdisplay = nullptr;
        KXClockSetManual(nullptr);
        kxtest::ScriptRuntimeStop();
    }
    template <typename T> T *Loose(T *control)
    {
        stack->AddControl(control);
        kxtest::ShowOnCard(card, control);
        return control;
    }
    std::string TakeLog()
    {
        std::string text = kxtest::VariableText(log);
        log->Clear();
        return text;
    }
    void Down(int16_t x, int16_t y, uint16_t button)
    {
        KXmousex = x;
        KXmousey = y;
        stack->MouseMove(x, y);
        KXmousebuttons = uint16_t(1u << (button - 1));
        stack->MouseDown(button);
    }
    void Up(uint16_t button)
    {
        KXmousebuttons = 0;
        stack->MouseUp(button);
    }
    // Moves the clock on and delivers whatever falls due; true when
    // something was delivered.
    bool Advance(double seconds)
    {
        clock += seconds;
        bool any = false;
        for (;;) {
            double now = clock, next = clock + 100;
            if (!display->HandlePendingMessages(&now, &next, true))
                return any;
            any = true;
        }
    }
    // When the scrollbar's repeat is due, in seconds from now; -1 without.
    double RepeatDue(KXScrollbar *s)
    {
        for (uint32_t i = 0; i < display->GetPendingMessageCount(); i++) {
            const KXPendingMessage &m = display->GetPendingMessage(i);
            if (m.target == s && m.name == KXnameinternal2)
                return m.due - clock;
        }
        return -1;
    }
    static std::string Number(double v)
    {
        double whole = std::trunc(v);
        return std::to_string(int64_t(whole));
    }

    double clock = 0;
    KXDisplay *display = nullptr;
    KXVariable *log = nullptr;
    KXObject *home = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    KXScrollbar *bar = nullptr;
    KXScrollbar *wide = nullptr;
};

TEST_F(Press, AHeldArrowStepsAtOnceThenAfterTheDelayThenAtTheRate)
{
    struct Case {
        uint16_t delay, rate;
        int16_t x, y;
        bool horizontal;
        const char *tag;
        double step;
    };
    const Case cases[] = {
        {250, 50, 20, 205, false, "li", +1},
        {100, 30, 20, 15, false, "ld", -1},
        {250, 50, 295, 260, true, "li", +1},
        {40, 1, 105, 260, true, "ld", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " delay " + std::to_string(c.delay));
        KXScrollbar *s = c.horizontal ? wide : bar;
        KXrepeatdelay = c.delay;
        KXrepeatrate = c.rate;
        double position = c.step > 0 ? 1000 : 30000;
        s->thumbPosition = position;
        double last = s->endValue - s->thumbSize;
        auto next = [&]() {
            position = std::clamp(position + c.step * s->lineIncrement, s->startValue, last);
            return std::string(c.tag) + ":" + Number(position) + ",";
        };
        Down(c.x, c.y, 1);
        std::string first = next();
        EXPECT_EQ(TakeLog(), std::string("down:1:") + (c.horizontal ? "h" : "v") + "," + first);
        EXPECT_NEAR(RepeatDue(s), c.delay / 1000.0, 1e-9);
        // Nothing before the delay is over.
        EXPECT_FALSE(Advance(c.delay / 1000.0 - 0.0005));
        EXPECT_EQ(TakeLog(), "");
        Advance(0.0005);
        EXPECT_EQ(TakeLog(), next());
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(RepeatDue(s), c.rate / 1000.0, 1e-9);
            Advance(c.rate / 1000.0);
            EXPECT_EQ(TakeLog(), next());
        }
        Up(1);
        EXPECT_EQ(TakeLog(), std::string("up:1:") + (s == bar ? "v" : "h") + ",");
        // The repeat that was due finds the press over and stops.
        Advance(1);
        EXPECT_EQ(TakeLog(), "");
        EXPECT_LT(RepeatDue(s), 0);
        stack->MouseLeave();
        TakeLog();
    }
    KXrepeatdelay = 250;
    KXrepeatrate = 50;
}

TEST_F(Press, AReleaseTheRepeatDidNotSeeEndsThePressOnTheNextStep)
{
    Down(20, 205, 1);
    EXPECT_EQ(TakeLog(), "down:1:v,li:512,");
    // The button comes up without a release reaching the scrollbar.
    KXmousebuttons = 0;
    Advance(KXrepeatdelay / 1000.0);
    EXPECT_EQ(TakeLog(), "up:1:v,");
    EXPECT_EQ(bar->state & KXcontrolstatepressed, 0u);
}

TEST_F(Press, HoldingTheTrackPagesUntilTheThumbHasPassedThePointer)
{
    // Every step moves by a page less a line; paging stops once the thumb
    // lies wholly past the pointer, measured with the thumb's own place.
    bar->thumbPosition = 0;
    const int16_t y = 150;
    Down(20, y, 1);
    double position = 0;
    double step = bar->pageIncrement - bar->lineIncrement;
    double last = bar->endValue - bar->thumbSize;
    std::string expected = "down:1:v,";
    for (int i = 0; i < 20; i++) {
        position = std::min(position + step, last);
        expected += "pi:" + Number(position) + ",";
        KXRectangle thumb = bar->GetThumbRect(position);
        if (thumb.y > y)
            break;
    }
    Advance(0.25);
    for (int i = 0; i < 20; i++)
        Advance(0.05);
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(KXscrollmode, KXscrollmodenone);
    Up(1);
    EXPECT_EQ(TakeLog(), "up:1:v,");
}

TEST_F(Press, TheThumbFollowsADragByTheShareOfTheTravelMoved)
{
    // The thumb's travel along the bar is worked out from its places at
    // the two ends of the range; each drag from the press moves the value
    // in proportion, clamped to the range.
    const int deltas[] = {10, 40, -5, 500, -500};
    for (bool proportional : {true, false}) {
        SCOPED_TRACE(proportional ? "proportional" : "fixed");
        KXproportionalthumbs = proportional ? 1 : 0;
        for (int delta : deltas) {
            SCOPED_TRACE(delta);
            bar->thumbPosition = 20000;
            KXRectangle at = bar->GetThumbRect(20000);
            KXRectangle first = bar->GetThumbRect(0);
            KXRectangle end = bar->GetThumbRect(bar->endValue - bar->thumbSize);
            int16_t y = int16_t(at.y + at.height / 2);
            Down(20, y, 1);
            EXPECT_EQ(TakeLog(), "down:1:v,");
            stack->MouseMove(20, int16_t(y + delta));
            double travel = (end.y + end.height - first.y) - at.height;
            double share = std::clamp((at.y - first.y + delta) / travel, 0.0, 1.0);
            double expected = share * (bar->endValue - bar->thumbSize);
            EXPECT_NEAR(bar->thumbPosition, expected, 1e-6);
            Up(1);
            TakeLog();
            stack->MouseLeave();
            TakeLog();
        }
    }
}

TEST_F(Press, TheMiddleButtonCentresTheThumbOnThePointer)
{
    const int16_t ys[] = {60, 110, 190};
    for (int16_t y : ys) {
        SCOPED_TRACE(y);
        bar->thumbPosition = 0;
        Down(20, y, 2);
        // The arrows (19 pixels each) lie outside the span the value maps
        // onto; the thumb's middle goes under the pointer.
        double span = 200 - 2 * 19;
        double expected = -bar->thumbSize / 2 + (y - 10 - 19) * 65535 / span;
        expected = std::clamp(expected, 0.0, bar->endValue - bar->thumbSize);
        EXPECT_NEAR(bar->thumbPosition, expected, 1e-6);
        Up(2);
        std::string log = TakeLog();
        EXPECT_EQ(log.rfind("down:2:v,", 0), 0u) << log;
        stack->MouseLeave();
        TakeLog();
    }
}

TEST_F(Press, AnImageSendsTheMouseMessagesByTheToolInEffect)
{
    KXImage *image = Loose(kxtest::PlaceControl(new KXImage, 30, "i", stack, KXRectangle{100, 50, 100, 50}));
    // Per tool: the log of a press and release of buttons 1, 3 and 2 in
    // turn, and of one released after the pointer left the image.
    struct Case {
        uint16_t tool;
        bool selected;
        const char *log;
        const char *outside;
    };
    const Case cases[] = {
        {KXtoolbrowse, false, "down:1:i,up:1:i,down:3:i,up:3:i,down:2:i,up:2:i,", "down:1:i,release:1:i,"},
        // The image tool reaches a selected image only, and its first
        // button edits it as the pointer tool does: "mouseDown" first, and
        // a press that leaves the image drags it along.
        {KXtoolimage, true, "down:1:i,up:1:i,down:3:i,up:3:i,down:2:i,up:2:i,", "down:1:i,up:1:i,"},
        {KXtoolimage, false, "down:3:card id 1,up:3:card id 1,down:2:card id 1,up:2:card id 1,", ""},
        {KXtoolhelp, false, "down:2:i,", ""},
        // A paint tool: painting is not done here, so nothing is sent.
        {KXtoolpencil, false, "down:2:i,", ""},
        {KXtoolspray, false, "down:2:i,", ""},
    };
    const KXRectangle placed = image->rect;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.tool << (c.selected ? " selected" : ""));
        KXcurrenttool = c.tool;
        image->rect = placed;
        image->SetState(KXobjectstateselected, c.selected);
        for (uint16_t button : {1, 3, 2}) {
            Down(150, 70, button);
            Up(button);
        }
        EXPECT_EQ(TakeLog(), c.log);
        Down(150, 70, 1);
        stack->MouseMove(300, 200);
        Up(1);
        EXPECT_EQ(TakeLog(), c.outside);
        // Only the edited image followed the pointer, from (150,70) to
        // (300,200), its corner on the grid.
        bool dragged = c.tool == KXtoolimage && c.selected;
        int16_t left = int16_t(placed.x + (dragged ? 150 : 0)), top = int16_t(placed.y + (dragged ? 130 : 0));
        if (dragged) {
            KXGridSnap(left);
            KXGridSnap(top);
        }
        EXPECT_EQ(image->rect.x, left);
        EXPECT_EQ(image->rect.y, top);
        stack->MouseLeave();
        TakeLog();
        EXPECT_EQ(image->state & KXcontrolstatepressed, 0u);
    }
    image->SetState(KXobjectstateselected, false);
}

TEST_F(Press, TheThumbHasNoPlaceInAShortBarAndAMinimumLengthInALongOne)
{
    // Inside the border (2) the arrows are squares of the inner width; the
    // thumb's share of the track is its share of the range, and a thumb
    // shorter than 8 pixels is drawn 8 long, pulled back so that it stays
    // inside the track.
    struct Case {
        uint16_t width, height;
        double size, value;
    };
    const Case cases[] = {
        {20, 60, 8192, 0}, {20, 61, 8192, 0},     {20, 61, 8192, 57343}, {20, 200, 8192, 30000},
        {20, 200, 1000, 0}, {20, 200, 1000, 64535}, {20, 400, 200, 20000}, {16, 300, 100, 65435},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " size " << c.size << " at " << c.value);
        bar->rect = KXRectangle{10, 10, c.width, c.height};
        bar->thumbSize = c.size;
        KXRectangle thumb = bar->GetThumbRect(c.value);
        if (c.height <= 3 * c.width) {
            EXPECT_EQ(thumb.height, 0);
            continue;
        }
        int inner = c.width - 4;
        int trackTop = 10 + 2 + inner;
        int track = c.height - 4 - 2 * inner + 1;
        double exact = track * c.size / 65535;
        EXPECT_EQ(thumb.x, 12);
        EXPECT_EQ(thumb.width, inner);
        if (exact >= 8) {
            EXPECT_EQ(thumb.height, int(exact));
            EXPECT_EQ(thumb.y, trackTop + int(c.value * track / 65535));
        } else {
            EXPECT_EQ(thumb.height, 8);
            EXPECT_GE(thumb.y, trackTop);
            EXPECT_LE(thumb.y + thumb.height, trackTop + track);
        }
    }
}

TEST_F(Press, ARangeSetBackToItsDefaultsIsSavedWithoutTexts)
{
    auto set = [&](uint32_t property, const char *text) {
        KXWorkValue value;
        value.CopyString(KXStringRef(text, uint32_t(std::strlen(text))));
        EXPECT_EQ(bar->SetProp(0, property, value), 1) << property << " " << text;
    };
    const uint32_t kStart = 540, kEnd = 541;
    set(kStart, "5");
    set(kEnd, "6");
    EXPECT_NE(bar->flags & KXscrollbarflagcustomrange, 0u);
    set(kEnd, "65535");
    set(kStart, "0");
    EXPECT_EQ(bar->flags & KXscrollbarflagcustomrange, 0u);
    // The same values set on a scrollbar that never had a range of its
    // own give the same record.
    KXScrollbar plain;
    plain.id = bar->id;
    plain.SetName("v");
    plain.rect = bar->rect;
    plain.flags = bar->flags;
    plain.thumbPosition = bar->thumbPosition;
    plain.thumbSize = bar->thumbSize;
    plain.lineIncrement = bar->lineIncrement;
    plain.pageIncrement = bar->pageIncrement;
    EXPECT_EQ(kxtest::SaveBytes(*bar, 0), kxtest::SaveBytes(plain, 0));
}

// ---- graphics ----------------------------------------------------------------------

class GraphicPress : public Press {
protected:
    void SetUp() override
    {
        Press::SetUp();
        below = Loose(kxtest::MakeButton(20, "below", stack, KXRectangle{100, 50, 120, 120}));
        shape = Loose(kxtest::PlaceControl(new KXGraphic, 21, "shape", stack, KXRectangle{100, 50, 120, 120}));
    }
    // The short name of whatever takes a press at the point.
    std::string Taker(int16_t x, int16_t y)
    {
        Down(x, y, 1);
        Up(1);
        std::string text = TakeLog();
        stack->MouseLeave();
        TakeLog();
        size_t colon = text.find(':', text.find(':') + 1);
        return text.substr(colon + 1, text.find(',') - colon - 1);
    }
    void SetPoints(std::initializer_list<KXPoint> list)
    {
        delete[] shape->points;
        shape->points = new KXPoint[list.size()];
        std::copy(list.begin(), list.end(), shape->points);
        shape->pointCount = uint16_t(list.size());
    }
    KXButton *below = nullptr;
    KXGraphic *shape = nullptr;
};

// The distance from a point to a segment.
double SegmentDistance(double x, double y, KXPoint p, KXPoint q)
{
    double dx = q.x - p.x, dy = q.y - p.y;
    double t = dx == 0 && dy == 0 ? 0 : std::clamp(((x - p.x) * dx + (y - p.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (p.x + t * dx), y - (p.y + t * dy));
}

TEST_F(GraphicPress, APressOnATransparentPartFallsThroughToTheControlBelow)
{
    // A triangle, an open line, an outlined rectangle, an oval and a
    // regular square, each with line size 2, filled or not. Whether a
    // point is on the shape is decided here from the shape's geometry,
    // with points chosen well away from the edge of the stroke.
    const KXPoint triangle[] = {{110, 60}, {210, 60}, {110, 160}, {110, 60}};
    struct Probe {
        int16_t x, y;
    };
    const Probe probes[] = {{112, 62}, {130, 80}, {150, 100}, {198, 148}, {160, 61}, {111, 140},
                            {160, 110}, {101, 51}, {160, 51}, {218, 110}, {150, 168}, {205, 110}};
    auto onTriangleStroke = [&](int x, int y) {
        for (int i = 0; i < 3; i++)
            if (SegmentDistance(x, y, triangle[i], triangle[i + 1]) <= 2)
                return true;
        return false;
    };
    auto insideTriangle = [&](int x, int y) { return x >= 110 && y >= 60 && (x - 110) + (y - 60) <= 100; };
    auto insideOval = [](int x, int y, double inset) {
        // The drawn ellipse's centre, taken from the pixels' centres.
        double rx = 61 - inset, ry = 61 - inset;
        double dx = x + 0.5 - 160.0, dy = y + 0.5 - 110.0;
        return (dx * dx) / (rx * rx) + (dy * dy) / (ry * ry) <= 1;
    };
    for (uint8_t style : {KXgraphicstylepolygon, KXgraphicstyleline, KXgraphicstylerectangle, KXgraphicstyleoval}) {
        for (bool filled : {false, true}) {
            shape->flags = (shape->flags & ~(KXgraphicflagstylemask | KXgraphicflagfilled | KXgraphicflagshowborder)) |
                           style | (filled ? uint32_t(KXgraphicflagfilled) : 0u);
            shape->lineSize = 2;
            SetPoints({triangle[0], triangle[1], triangle[2], triangle[3]});
            for (const Probe &p : probes) {
                bool hit;
                switch (style) {
                case KXgraphicstylepolygon:
                    hit = onTriangleStroke(p.x, p.y) || (filled && insideTriangle(p.x, p.y));
                    break;
                case KXgraphicstyleline:
                    hit = onTriangleStroke(p.x, p.y);
                    break;
                case KXgraphicstylerectangle:
                    hit = filled || p.x < 102 || p.y < 52 || p.x >= 218 || p.y >= 168;
                    break;
                default:
                    hit = insideOval(p.x, p.y, 0) && (filled || !insideOval(p.x, p.y, 4));
                    break;
                }
                SCOPED_TRACE(testing::Message() << "style " << int(style) << (filled ? " filled " : " ") << p.x
                                                << "," << p.y);
                EXPECT_EQ(Taker(p.x, p.y), hit ? "shape" : "below");
            }
        }
    }
}

TEST_F(GraphicPress, ARegularPolygonTakesItsOutlineAndItsInsideWhenFilled)
{
    // Poly sides 4 at angle 0 in 100 x 50 at (0,0): the corners lie at
    // the middles of the sides, one pixel in.
    shape->polySides = 4;
    shape->angle = 0;
    KXPoint outline[5];
    shape->ComputeRegularPoints(KXRectangle{0, 0, 100, 50}, outline);
    const KXPoint expected[] = {{99, 25}, {50, 49}, {1, 25}, {50, 1}, {99, 25}};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(outline[i].x, expected[i].x) << i;
        EXPECT_EQ(outline[i].y, expected[i].y) << i;
    }
    // In the card: a diamond inside 100,50 120 x 120 (line size 2: one
    // pixel in on every side). Its corners are worked out from the
    // rectangle's half sizes.
    shape->flags = (shape->flags & ~(KXgraphicflagstylemask | KXgraphicflagshowborder)) | KXgraphicstyleregular;
    shape->lineSize = 2;
    const double cx = 101 + 59, cy = 51 + 59, r = 58;
    const KXPoint diamond[] = {{int16_t(cx + r), int16_t(cy)}, {int16_t(cx), int16_t(cy + r)},
                               {int16_t(cx - r), int16_t(cy)}, {int16_t(cx), int16_t(cy - r)},
                               {int16_t(cx + r), int16_t(cy)}};
    const KXPoint probes[] = {{160, 110}, {189, 81}, {131, 139}, {105, 55}, {215, 165}, {160, 53}, {217, 110}};
    for (bool filled : {false, true}) {
        shape->SetFlag(KXgraphicflagfilled, filled);
        for (const KXPoint &p : probes) {
            bool stroke = false;
            for (int i = 0; i < 4; i++)
                stroke = stroke || SegmentDistance(p.x, p.y, diamond[i], diamond[i + 1]) <= 2;
            bool inside = std::abs(p.x - cx) + std::abs(p.y - cy) < r;
            SCOPED_TRACE(testing::Message() << (filled ? "filled " : "") << p.x << "," << p.y);
            EXPECT_EQ(Taker(p.x, p.y), stroke || (filled && inside) ? "shape" : "below");
        }
    }
}

TEST_F(GraphicPress, ARectangleTestLargerThanTwoPixelsMeetsTheWholeRectangle)
{
    shape->flags = (shape->flags & ~(KXgraphicflagstylemask | KXgraphicflagfilled)) | KXgraphicstyleoval;
    // The centre of an unfilled oval is not on it; a wide test rectangle
    // there is, as is any point once the graphic is selected.
    EXPECT_FALSE(shape->HitTestRect(KXRectangle{160, 110, 1, 1}));
    EXPECT_TRUE(shape->HitTestRect(KXRectangle{160, 110, 3, 3}));
    EXPECT_FALSE(shape->HitTestRect(KXRectangle{0, 0, 50, 50}));
    shape->state |= KXobjectstateselected;
    EXPECT_TRUE(shape->HitTestRect(KXRectangle{160, 110, 1, 1}));
    shape->state &= ~KXobjectstateselected;
    shape->flags &= ~KXobjectflagvisible;
    EXPECT_FALSE(shape->HitTestRect(KXRectangle{160, 110, 3, 3}));
}

}  // namespace
