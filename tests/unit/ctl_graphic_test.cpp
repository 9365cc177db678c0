// The graphic's stack-file record in every style, with its extension block
// (miter limit, gradients, margins), older files and cut records; how the
// points follow the rectangle, flips and the moving of one point.
#include "controls/ctl_graphic.h"

#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"
#include "tests/support/record_io.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

namespace {

using kxtest::Buffer;
using kxtest::LoadRecord;
using kxtest::SaveBytes;
using kxtest::VersionOf;

// The tests use this fixture as it is. They either pass records through LoadRecord and SaveBytes
// or build a polygon in memory with MakePolygon and watch its points, rectangle and gradient.
class GraphicTest : public kxtest::RecordFixture {};

// Loaded, the kind, quality, mirror and wrap are packed into the one flags word that the load test
// compares.
kxtest::Gradient RadialGradient()
{
    kxtest::Gradient g;
    g.kind = 4;
    g.quality = 1;
    g.mirror = true;
    g.wrap = true;
    g.repeat = 3;
    g.ox = 10;
    g.oy = -20;
    g.px = 300;
    g.py = 40;
    g.sx = -5;
    g.sy = 600;
    // A stop is an offset from 0 to 65535 and a colour with its alpha in the top byte. The uneven
    // gaps give each stretch of the ramp a step of its own.
    g.stops = {{0, 0xFF102030}, {1000, 0x80FFFFFF}, {65535, 0x00000000}};
    return g;
}

// A graphic of the style with a non-default value in every field it stores.
kxtest::Graphic FullGraphic(uint8_t style)
{
    kxtest::Graphic g;
    g.r.id = 500 + style;
    g.r.name = "shape";
    // The style number sits in the low bits of the flags, so each style gives a different word.
    // 0x100000 marks dashes and 0x1000000 antialiasing; OlderFiles relies on both.
    g.r.flags = 0x800 | style | 0x40 | 0x8000 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x400000 |
                0x800000 | 0x1000000 | 0x20000000;
    g.r.left = 5;
    g.r.top = 6;
    g.r.width = 300;
    g.r.height = 200;
    g.angle = 45;
    g.lineSize = 7;
    g.roundRadius = 22;
    g.markerLineSize = 2;
    g.markers = {{-2, -2}, {2, 2}};
    g.arrowSize = 9;
    // The pair of -32768 is no place on the card but a break between two runs of points. It is
    // stored and counted like a point.
    g.points = {{10, 10}, {50, 60}, {-32768, -32768}, {70, 80}, {90, 15}};
    g.startAngle = 30;
    g.arcAngle = 200;
    g.polySides = 7;
    g.dashes = {4, 2, 1};
    g.label = "Shape label";
    g.miter = true;
    // 2.5 has an exact binary form, so the load test can compare it without a tolerance.
    g.miterLimit = 2.5f;
    g.fill = true;
    g.fillGradient = RadialGradient();
    g.stroke = true;
    g.strokeGradient = RadialGradient();
    g.strokeGradient.kind = 12;  // an unnamed kind survives
    // A gradient without stops must also survive; it loads with a stopCount of 0.
    g.strokeGradient.stops = {};
    g.margins = true;
    g.left = 1;
    g.top = 2;
    // One margin is negative, to show that margins are read with their sign.
    g.right = -3;
    g.bottom = 8;
    return g;
}

TEST_F(GraphicTest, NewGraphicHasItsDefaults)
{
    KXGraphic g;
    EXPECT_EQ(g.GetType(), uint32_t(KXobjecttypegraphic));
    EXPECT_EQ(g.lineSize, 1);
    EXPECT_EQ(g.arcAngle, 360);
    EXPECT_EQ(g.roundRadius, 15);
    EXPECT_EQ(g.polySides, 4);
    EXPECT_EQ(g.miterLimit, 10.0f);
    // The fill rule takes up several bits, so the whole mask is compared; testing single bits
    // would let another rule pass.
    EXPECT_EQ(g.flags & (KXgraphicflagroundcaps | KXgraphicflagantialiased | KXgraphicflagfillrulemask),
              KXgraphicflagroundcaps | KXgraphicflagantialiased | KXgraphicflagfillrulenone);
    // 0x20 is the border bit, which is on in a new EPS control but off in a new graphic.
    EXPECT_EQ(g.flags & (KXgraphicflagfilled | KXobjectflagtraversal | 0x20u), 0u);
}

// The bytes go in with their length, not as a C string, because a UTF-16 label has zero bytes in
// it.
int SetLabel(KXGraphic &g, uint32_t property, const std::string &bytes)
{
    KXWorkValue value;
    value.CopyText(bytes.data(), uint32_t(bytes.size()));
    return g.SetProp(0, property, value);
}

// Gives "(none)" for a label that is not there, which keeps it apart from one that is there but
// empty. Setting an empty title must lead to the former.
std::string Label(const KXGraphic &g)
{
    return g.label != nullptr ? std::string(g.label, g.labelLength) : std::string("(none)");
}

TEST_F(GraphicTest, TheLabelKeepsItsFormAndAnOpenGraphicRedrawsWhenItChanges)
{
    KXGraphic g;
    // A change asks for a redraw only while the graphic is open, and a count above 0 makes it so
    // without a window.
    g.openCount = 1;
    const std::string alpha("x\0\xb1\x03", 4);  // "x" and alpha in UTF-16
    // The steps run in order on one graphic, so whether a step redraws depends on the label and
    // form the step before it left. Moving or removing a row changes what the next one should
    // expect.
    struct Step {
        uint32_t property;
        std::string text;
        std::string stored;
        // Whether the label is marked as UTF-16. It is not checked when there is no label.
        bool unicode;
        bool redraw;
    } steps[] = {
        {KXpropertyunicodetitle, alpha, alpha, true, true},
        {KXpropertyunicodetitle, alpha, alpha, true, false},  // the same label
        {KXpropertytitle, std::string("x\0", 2), std::string("x\0", 2), false, true},  // same bytes, other form
        {KXpropertytitle, "Caf\xe9", "Caf\xe9", false, true},
        {KXpropertytitle, "Caf\xe9", "Caf\xe9", false, false},
        {KXpropertytitle, "", "(none)", false, true},
        {KXpropertytitle, "", "(none)", false, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.stored);
        // The redraw bit stays set once asked for, so it is cleared before each step; otherwise
        // the first change would count for the steps after it.
        KXpendingwork = 0;
        ASSERT_EQ(SetLabel(g, step.property, step.text), 1);
        EXPECT_EQ(Label(g), step.stored);
        // The label flag and the label pointer must agree, since the flag says whether the record
        // has a label.
        EXPECT_EQ((g.flags & KXgraphicflaglabel) != 0, g.label != nullptr);
        if (g.label != nullptr) {
            EXPECT_EQ((g.fontFlags & KXobjectfontunicodemark) != 0, step.unicode);
        }
        EXPECT_EQ((KXpendingwork & kKXPendingRedraw) != 0, step.redraw);
    }
    // A closed graphic is not redrawn.
    g.openCount = 0;
    KXpendingwork = 0;
    ASSERT_EQ(SetLabel(g, KXpropertytitle, "closed"), 1);
    EXPECT_EQ(Label(g), "closed");
    EXPECT_EQ(KXpendingwork & kKXPendingRedraw, 0u);
}

TEST_F(GraphicTest, EveryStyleLoadsAndSavesToTheSameBytes)
{
    for (uint32_t format : {2700u, 5500u}) {
        for (uint8_t style = 0; style <= 6; style++) {
            SCOPED_TRACE(testing::Message() << format << " style " << int(style));
            // SaveBytes writes the format named here, while LoadRecord is given its version
            // directly.
            KXstackfileversion = format;
            Buffer bytes = kxtest::GraphicRecord(FullGraphic(style), format);
            Buffer input = bytes;
            // The load needs a byte after the record and leaves it unconsumed, which the check of
            // consumed confirms.
            input.push_back(0);
            KXGraphic g;
            size_t consumed = 0;
            ASSERT_EQ(LoadRecord(g, input, VersionOf(format), &consumed), 0);
            EXPECT_EQ(consumed, bytes.size());
            EXPECT_EQ(g.GetStyle(), style);
            EXPECT_EQ(g.angle, 45);
            EXPECT_EQ(g.lineSize, 7);
            EXPECT_EQ(g.miterLimit, 2.5f);
            EXPECT_EQ(g.leftMargin, 1);
            EXPECT_EQ(g.topMargin, 2);
            EXPECT_EQ(g.rightMargin, -3);
            EXPECT_EQ(g.bottomMargin, 8);
            EXPECT_EQ(g.dashCount, 3);
            EXPECT_EQ(std::string(g.label, g.labelLength), "Shape label");
            ASSERT_NE(g.fillGradient, nullptr);
            // The kind is in the low bits, the quality is shifted above it, and mirror and wrap
            // are bits of their own.
            EXPECT_EQ(g.fillGradient->flags, KXgradientkindradial | 1u << KXgradientqualityshift |
                                                 KXgradientmirror | KXgradientwrap);
            EXPECT_EQ(g.fillGradient->repeat, 3);
            EXPECT_EQ(g.fillGradient->primary.x, 300);
            EXPECT_EQ(g.fillGradient->secondary.y, 600);
            ASSERT_EQ(g.fillGradient->stopCount, 3);
            EXPECT_EQ(g.fillGradient->ramp[1].color, 0x80FFFFFFu);
            EXPECT_EQ(g.fillGradient->ramp[1].color2, 0x80FFFFFFu);
            // A stop's step is 0xFF000000 divided by the distance to the next stop, here from 0 to
            // 1000. It is worked out by the load and is not a stored number.
            EXPECT_EQ(g.fillGradient->ramp[0].step, 0xFF000000u / 1000);
            ASSERT_NE(g.strokeGradient, nullptr);
            EXPECT_EQ(g.strokeGradient->flags & KXgradientkindmask, 12u);
            EXPECT_EQ(g.strokeGradient->stopCount, 0);
            // The checks above hold for any style; these are for the fields that belong to one
            // style or to a few.
            switch (style) {
            case KXgraphicstyleroundrect:
                EXPECT_EQ(g.roundRadius, 22);
                break;
            case KXgraphicstylepolygon:
                EXPECT_EQ(g.markerLineSize, 2);
                EXPECT_EQ(g.markerCount, 2);
                // A polygon has the points and arrows of a curve or a line besides its markers, so
                // it goes on into their checks.
                [[fallthrough]];
            case KXgraphicstylecurve:
            case KXgraphicstyleline:
                EXPECT_EQ(g.arrowSize, 9);
                // The count of 5 includes the break.
                ASSERT_EQ(g.pointCount, 5);
                EXPECT_EQ(g.points[2].x, KXgraphicbreak);
                EXPECT_EQ(g.points[4].y, 15);
                break;
            case KXgraphicstyleoval:
                EXPECT_EQ(g.startAngle, 30);
                EXPECT_EQ(g.arcAngle, 200);
                break;
            case KXgraphicstyleregular:
                EXPECT_EQ(g.polySides, 7);
                break;
            default:
                break;
            }
            EXPECT_EQ(SaveBytes(g, 0), bytes);
            KXControl *copy = g.Clone(false, 0, false);
            ASSERT_NE(copy, nullptr);
            kxtest::Graphic expected = FullGraphic(style);
            // The clone's own id is the one difference allowed between its record and the
            // source's.
            expected.r.id = copy->id;
            EXPECT_EQ(SaveBytes(*copy, 0), kxtest::GraphicRecord(expected, format));
            delete copy;
        }
    }
}

// The save origin is added to the rectangle and to the points as they are written, so the expected
// record is the source moved by 100,-10.
TEST_F(GraphicTest, SaveOffsetMovesPointsButNotBreaks)
{
    kxtest::Graphic source = FullGraphic(KXgraphicstyleline);
    Buffer input = kxtest::GraphicRecord(source, 5500);
    input.push_back(0);
    KXGraphic g;
    ASSERT_EQ(LoadRecord(g, input, "5.5"), 0);
    KXsaveorigin = KXPoint{100, -10};
    Buffer saved = SaveBytes(g, 0);
    // Put back at once, because the origin is global and would shift whatever is saved next.
    KXsaveorigin = KXPoint{0, 0};
    kxtest::Graphic moved = source;
    moved.r.left = int16_t(source.r.left + 100);
    moved.r.top = int16_t(source.r.top - 10);
    // A break has to stay at -32768. Moved by 100 it would be -32668, an ordinary point, and the
    // two runs would be joined.
    for (kxtest::Point &p : moved.points)
        if (p.x != -32768) {
            p.x = int16_t(p.x + 100);
            p.y = int16_t(p.y - 10);
        }
    EXPECT_EQ(saved, kxtest::GraphicRecord(moved, 5500));
}

TEST_F(GraphicTest, StoredValuesAreBoundedAndOrdered)
{
    // A regular polygon needs three sides; an unsorted stored ramp comes back
    // sorted; a header that leaves its length 0 is read by its parts.
    kxtest::Graphic source;
    source.r.flags = 0x800 | KXgraphicstyleregular;
    source.polySides = 1;
    source.fill = true;
    // The offsets come back as 10, 30000 and 60000. The steps must be worked out after the
    // sorting: the first is 0xFF000000 / (30000 - 10).
    source.fillGradient.stops = {{60000, 1}, {10, 2}, {30000, 3}};
    source.zeroLengthHeader = true;
    Buffer input = kxtest::GraphicRecord(source, 5500);
    input.push_back(0);
    KXGraphic g;
    ASSERT_EQ(LoadRecord(g, input, "5.5"), 0);
    EXPECT_EQ(g.polySides, 3);
    ASSERT_NE(g.fillGradient, nullptr);
    ASSERT_EQ(g.fillGradient->stopCount, 3);
    EXPECT_EQ(g.fillGradient->ramp[0].offset, 10u);
    EXPECT_EQ(g.fillGradient->ramp[2].offset, 60000u);
    EXPECT_EQ(g.fillGradient->ramp[0].step, 0xFF000000u / 29990);
    // A ramp whose count claims more stops than the block holds fails.
    source.fillGradient.countOverride = 200;
    // The header gives its real length again, so the claimed 200 stops can be measured against a
    // block that holds three.
    source.zeroLengthHeader = false;
    input = kxtest::GraphicRecord(source, 5500);
    input.push_back(0);
    KXGraphic claimed;
    EXPECT_NE(LoadRecord(claimed, input, "5.5"), 0);
}

TEST_F(GraphicTest, OlderFiles)
{
    // Before "1.4" a line always carries a dash section and its arrows are
    // size 3; before "2.7" there is no antialiasing.
    kxtest::Graphic source;
    source.r.flags = 0x800 | KXgraphicstyleline | 0x1000000 | 0x100000;
    // Written as 12 but expected back as 3, which shows that the old version's fixed size wins
    // over the source's value.
    source.arrowSize = 12;
    source.points = {{1, 2}, {3, 4}};
    source.dashes = {0, 0};
    Buffer input = kxtest::GraphicRecord(source, 2400);
    input.push_back(0);
    KXGraphic g;
    ASSERT_EQ(LoadRecord(g, input, "1.3"), 0);
    EXPECT_EQ(g.arrowSize, 3);
    // The source's flags carry the antialiased bit, so it is the load that has to take it out for
    // this version.
    EXPECT_EQ(g.flags & KXgraphicflagantialiased, 0u);
    // The dash flag stays on even though the dashes themselves are dropped for being zero.
    EXPECT_NE(g.flags & KXgraphicflagdashes, 0u);
    EXPECT_EQ(g.dashCount, 0);  // all-zero dashes are dropped
    // Without the flag the builder writes no dash section, so one is added by hand below.
    source.r.flags &= ~0x100000u;
    source.dashes = {};
    input = kxtest::GraphicRecord(source, 2400);
    input.push_back(0);
    // A count of 2 in two bytes, high byte first, then two dashes of 5. It goes in before the
    // extra last byte, which must stay behind the record.
    input.insert(input.end() - 1, {0, 2, 5, 5});  // the dash section the old format always has
    KXGraphic older;
    ASSERT_EQ(LoadRecord(older, input, "1.3"), 0);
    // The dashes are read although the flag is off: in this version the section is there either
    // way.
    EXPECT_EQ(older.dashCount, 2);
    // Written for an old format, the antialiased bit is left out of the record.
    KXstackfileversion = 2400;
    KXGraphic fresh;
    Buffer saved = SaveBytes(fresh, 0);
    // The bit is left out of the bytes only; saving must not change the graphic itself.
    EXPECT_NE(fresh.flags & KXgraphicflagantialiased, 0u);
    // The flags are stored high byte first, so 0x1000000 is the lowest bit of their first byte, at
    // index 7.
    EXPECT_EQ(saved[1 + 4 + 2 + 0] & 0x01, 0);  // tag, id, empty name, top byte of the flags
}

TEST_F(GraphicTest, TruncatedRecordsFail)
{
    for (uint8_t style : {0, 2, 5}) {
        Buffer bytes = kxtest::GraphicRecord(FullGraphic(style), 5500);
        bytes.push_back(0);
        // The loop ends with the full record lacking its extra byte, so that length must fail as
        // well.
        for (size_t n = 1; n < bytes.size(); n++) {
            Buffer cut(bytes.begin(), bytes.begin() + long(n));
            KXGraphic g;
            EXPECT_NE(LoadRecord(g, cut, "5.5"), 0) << int(style) << " " << n;
        }
    }
}

// ---- following the rectangle, flipping, moving one point ------------------------------

// Makes the graphic a polygon of the points, its rectangle fitted to them.
void MakePolygon(KXGraphic &g, const std::vector<KXPoint> &points)
{
    // Only the style bits are replaced. The filled bit that a caller set beforehand is kept.
    g.flags = (g.flags & ~KXgraphicflagstylemask) | KXgraphicstylepolygon;
    delete[] g.points;
    // The graphic takes over this array. It must come from new[], as the old one is released with
    // delete[] just above.
    g.points = new KXPoint[points.size()];
    std::copy(points.begin(), points.end(), g.points);
    g.pointCount = uint16_t(points.size());
    // Comes last because it reads the points and their count. The rectangle lies one pixel outside
    // them: x from 10 to 50 and y from 10 to 40 give 9,9 and 42 x 32.
    g.FitRectToPoints();
}

using XY = std::pair<int, int>;

// Pairs of ints can be compared and printed by EXPECT_EQ as they are.
XY XYOf(const KXPoint &p)
{
    return XY(p.x, p.y);
}

std::vector<XY> PointsOf(const KXGraphic &g)
{
    std::vector<XY> out;
    for (uint16_t i = 0; i < g.pointCount; i++)
        out.push_back(XYOf(g.points[i]));
    return out;
}

TEST_F(GraphicTest, AFlipMirrorsTheShapeWithOrWithoutARelativeCopy)
{
    // The triangle's inner rectangle is 10,10 40x30; resized to 0,0,100,100
    // first (which takes the relative copy) unless told not to, flipped,
    // then resized to 0,0,200,100 (inner 1,1 198x98). The fill gradient's
    // origin starts at 20,20. Without a copy yet (a resize that turns the
    // shape over at its first step) the flip makes one.
    struct Row {
        const char *name;
        // Whether a resize comes before the flip. It decides if the flip finds a relative copy to
        // turn over or has to make one.
        bool resizeFirst;
        int flip;  // 0 none, 1 horizontal, 2 vertical
        std::vector<XY> points;
        // The origin keeps its share of the inner rectangle. 20 is a quarter of the way from 10 to
        // 50, so 1 + 198 / 4 = 50.5 gives 50; flipped, it is three quarters, and 149.5 gives 149.
        // Downwards a third of 98 gives 33, and two thirds 66.
        XY origin;
    } rows[] = {
        {"not flipped", true, 0, {{1, 1}, {199, 1}, {100, 99}}, {50, 33}},
        {"horizontal", true, 1, {{199, 1}, {1, 1}, {100, 99}}, {149, 33}},
        {"vertical", true, 2, {{1, 99}, {199, 99}, {100, 1}}, {50, 66}},
        {"no copy yet", false, 1, {{199, 1}, {1, 1}, {100, 99}}, {149, 33}},
        {"no copy yet, vertical", false, 2, {{1, 99}, {199, 99}, {100, 1}}, {50, 66}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KXGraphic g;
        MakePolygon(g, {{10, 10}, {50, 10}, {30, 40}});
        ASSERT_TRUE(KXGradientFillEnsure(&g.fillGradient, g.rect.x, g.rect.y, g.rect.width, g.rect.height));
        // Set after the gradient exists, at a place off the middle; a centred origin would look
        // the same after a flip.
        g.fillGradient->origin = KXPoint{20, 20};
        if (row.resizeFirst)
            g.SetRect(KXRectangle{0, 0, 100, 100});
        if (row.flip == 1)
            g.FlipHorizontal();
        else if (row.flip == 2)
            g.FlipVertical();
        // This resize places the points from the relative copy. If a flip turned only the visible
        // points, the old shape would come back here.
        g.SetRect(KXRectangle{0, 0, 200, 100});
        EXPECT_EQ(PointsOf(g), row.points);
        EXPECT_EQ(XYOf(g.fillGradient->origin), row.origin);
    }
}

// A flip shows at once, within the rectangle the shape has.
TEST_F(GraphicTest, AFlipShowsAtOnce)
{
    KXGraphic g;
    MakePolygon(g, {{10, 10}, {50, 10}, {30, 40}});
    g.FlipHorizontal();
    // Each x becomes 10 + 50 - x, so 50 and 10 change places and 30, in the middle, stays.
    EXPECT_EQ(PointsOf(g), (std::vector<XY>{{50, 10}, {10, 10}, {30, 40}}));
    g.FlipVertical();
    // The second flip adds to the first: y becomes 10 + 40 - y, while the x values stay mirrored.
    EXPECT_EQ(PointsOf(g), (std::vector<XY>{{50, 40}, {10, 40}, {30, 10}}));
}

TEST_F(GraphicTest, MovingOnePointDropsTheRelativeCopyAndRefitsWhenFinal)
{
    struct Row {
        const char *name;
        bool filled;
        // 3 is one past the triangle's last point, but in the filled shape it is the point that
        // closes it.
        uint16_t index;
        KXPoint to;
        // False stands for a move still under way: the point changes, but the rectangle is not
        // refitted and no redraw is asked for.
        bool final;
        // False only for an index past the end; a move to the same place still answers true.
        bool answer;
        // In the filled row the closing point moves away from the start, so a new point at 10,10
        // is added to close the shape again, making five.
        std::vector<XY> points;
        // After the final move the points reach from 10 to 60, and with a pixel on each side the
        // width is 52. Where the rectangle is not refitted it stays 42.
        KXRectangle rect;
        // The gradient loses its copy only when the refit changes the rectangle. In the filled row
        // 12,12 lies inside the old bounds, so the rectangle and the copy both stay.
        bool fillFollows;  // the fill gradient keeps its relative copy
    } rows[] = {
        {"final", false, 1, {60, 10}, true, true, {{10, 10}, {60, 10}, {30, 40}}, {9, 9, 52, 32}, false},
        {"not final", false, 1, {60, 10}, false, true, {{10, 10}, {60, 10}, {30, 40}}, {9, 9, 42, 32}, true},
        {"same place", false, 1, {50, 10}, true, true, {{10, 10}, {50, 10}, {30, 40}}, {9, 9, 42, 32}, true},
        {"past the end", false, 3, {0, 0}, true, false, {{10, 10}, {50, 10}, {30, 40}}, {9, 9, 42, 32}, true},
        {"filled, opened", true, 3, {12, 12}, true, true,
         {{10, 10}, {50, 10}, {30, 40}, {12, 12}, {10, 10}}, {9, 9, 42, 32}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        KXGraphic g;
        if (row.filled) {
            // Set before the points are made; MakePolygon leaves this bit alone.
            g.flags |= KXgraphicflagfilled;
            MakePolygon(g, {{10, 10}, {50, 10}, {30, 40}, {10, 10}});
        } else {
            MakePolygon(g, {{10, 10}, {50, 10}, {30, 40}});
        }
        ASSERT_TRUE(KXGradientFillEnsure(&g.fillGradient, g.rect.x, g.rect.y, g.rect.width, g.rect.height));
        // Made small and back again: the copies of the points and of the
        // gradient exist, and the shape is the one it was.
        const KXRectangle fitted = g.rect;
        g.SetRect(KXRectangle{0, 0, 10, 10});
        // The points come back exactly because they are scaled from the relative copy; those
        // rounded into 10 x 10 have lost too much.
        g.SetRect(fitted);
        ASSERT_NE(g.relativePoints, nullptr);
        ASSERT_NE(g.fillGradient->relative[0].x, KXgradientnorelative);
        // Must be read before MovePoint changes the point. For the index past the end it looks at
        // point 0 to stay inside the array; the answer of false then decides the checks below.
        bool moved = XYOf(g.points[row.index < g.pointCount ? row.index : 0]) != XYOf(row.to);
        g.openCount = 1;
        // Cleared after the two resizes, so that a redraw seen below comes from MovePoint.
        KXpendingwork = 0;
        EXPECT_EQ(g.MovePoint(row.index, row.to.x, row.to.y, row.final), row.answer);
        EXPECT_EQ(PointsOf(g), row.points);
        EXPECT_EQ(g.rect.x, row.rect.x);
        EXPECT_EQ(g.rect.y, row.rect.y);
        EXPECT_EQ(g.rect.width, row.rect.width);
        EXPECT_EQ(g.rect.height, row.rect.height);
        // The relative copy describes the old shape, so an accepted move that changes a point
        // drops it, final or not.
        EXPECT_EQ(g.relativePoints == nullptr, row.answer && moved);
        EXPECT_EQ(g.fillGradient->relative[0].x != KXgradientnorelative, row.fillFollows);
        EXPECT_EQ((KXpendingwork & kKXPendingRedraw) != 0, row.answer && moved && row.final);
        // Closed again before the graphic is destroyed at the end of this pass.
        g.openCount = 0;
    }
}

}  // namespace
