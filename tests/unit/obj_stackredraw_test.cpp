// What reaches a stack's window after its objects change: the window's
// pixels after each change of a table (move, resize, hide, show, relayer,
// text, the colour of a word, colour, scrolling a group) equal a full drawing of the card, with
// and without the software compositor; only the marked areas are painted
// and only the controls there draw; a locked screen holds the painting
// until it is unlocked. Deferred work, the redraw pass included, runs
// after each statement of a script, so each handler here that changes
// two things locks the screen around them.
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_region.h"
#include "graphics/library/gfx_tilecache.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "media/med_bitmap.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_objectref.h"
#include "objects/obj_screen.h"
#include "objects/runtime/rt_mainloop.h"
#include "platform/windows/win_surface.h"
#include "tests/support/engine_stack.h"
#include "tests/support/image_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char *const kScript =
    "on makeCard\n"
    "  set the rect of this stack to 100,100,500,400\n"
    "  create card\n"
    "  repeat with i = 0 to 39\n"
    "    create button (\"g\" & i)\n"
    "    set the rect of it to 10 + (i mod 20) * 19, 250 + (i div 20) * 20, 25 + (i mod 20) * 19, 265 + (i div 20) * 20\n"
    "  end repeat\n"
    "  create button \"under\"\n"
    "  set the rect of button \"under\" to 40,30,120,70\n"
    "  set the opaque of button \"under\" to true\n"
    "  create button \"mover\"\n"
    "  set the rect of button \"mover\" to 20,20,80,50\n"
    "  set the opaque of button \"mover\" to true\n"
    "  set the backColor of button \"mover\" to \"200,220,40\"\n"
    "  create field \"f\"\n"
    "  set the rect of field \"f\" to 140,20,230,80\n"
    "  put \"hello\" into field \"f\"\n"
    "  create group \"list\"\n"
    "  repeat with i = 1 to 12\n"
    "    create button (\"item\" & i) in group \"list\"\n"
    "    set the rect of button (\"item\" & i) to 260, 90 + i * 22, 370, 110 + i * 22\n"
    "  end repeat\n"
    "  set the lockLoc of group \"list\" to true\n"
    "  set the vScrollbar of group \"list\" to true\n"
    "  set the rect of group \"list\" to 250,100,390,200\n"
    "  create group \"strip\"\n"
    "  repeat with i = 1 to 30\n"
    "    create button (\"row\" & i) in group \"strip\"\n"
    "    set the rect of button (\"row\" & i) to 20, 90 + i * 20, 120, 108 + i * 20\n"
    "  end repeat\n"
    "  set the lockLoc of group \"strip\" to true\n"
    "  set the opaque of group \"strip\" to true\n"
    "  set the backColor of group \"strip\" to \"230,230,250\"\n"
    "  set the rect of group \"strip\" to 10,110,130,240\n"
    "  set the layerMode of group \"strip\" to \"scrolling\"\n"
    "  create button \"floater\"\n"
    "  set the rect of button \"floater\" to 300,30,340,60\n"
    "  set the opaque of button \"floater\" to true\n"
    "  set the layerMode of button \"floater\" to \"dynamic\"\n"
    "  go stack \"enginetest\"\n"
    "  go to last card\n"
    "end makeCard\n"
    "on software\n  set the compositorType of this stack to \"software\"\nend software\n"
    "on doMove\n  set the loc of button \"mover\" to 70,60\nend doMove\n"
    "on doMoveFar\n  set the topLeft of button \"mover\" to 300,220\nend doMoveFar\n"
    "on doResize\n  set the width of button \"mover\" to 90\nend doResize\n"
    "on doHide\n  hide button \"mover\"\nend doHide\n"
    "on doShow\n  show button \"mover\"\nend doShow\n"
    "on doRelayer\n"
    "  lock screen\n"
    "  set the topLeft of button \"mover\" to 30,25\n"
    "  set the layer of button \"mover\" to 1\n"
    "  unlock screen\n"
    "end doRelayer\n"
    "on doText\n  put \"world, and more text\" into field \"f\"\nend doText\n"
    "on doChunk\n  set the textColor of word 1 of field \"f\" to \"220,0,0\"\nend doChunk\n"
    "on doColor\n  set the backColor of button \"under\" to \"0,128,255\"\nend doColor\n"
    "on doScroll\n  set the vScroll of group \"list\" to 30\nend doScroll\n"
    "on doScrollStrip\n  set the vScroll of group \"strip\" to 45\nend doScrollStrip\n"
    "on doFloat\n  set the topLeft of button \"floater\" to 150,40\nend doFloat\n"
    "on doFloatBack\n  set the topLeft of button \"floater\" to 300,30\nend doFloatBack\n"
    "on doRowColor\n  set the backColor of button \"row5\" to \"250,120,120\"\nend doRowColor\n"
    "on doInsert\n"
    "  lock screen\n"
    "  create button \"fresh\"\n"
    "  set the rect of it to 60,40,200,90\n"
    "  set the opaque of it to true\n"
    "  set the backColor of it to \"250,200,0\"\n"
    "  set the layer of it to 41\n"
    "  unlock screen\n"
    "end doInsert\n"
    "on doDelete\n  delete button \"under\"\nend doDelete\n"
    "on doRaise\n  set the layer of field \"f\" to top\nend doRaise\n"
    "on doLower\n  set the layer of button \"fresh\" to 1\nend doLower\n"
    "on doInsertOver\n"
    "  lock screen\n"
    "  create button \"lid\"\n"
    "  set the rect of it to 362,262,396,279\n"
    "  set the opaque of it to true\n"
    "  set the backColor of it to \"40,160,90\"\n"
    "  set the layer of it to the layer of button \"g39\" + 1\n"
    "  unlock screen\n"
    "end doInsertOver\n"
    "on doCreateMoved\n"
    "  lock screen\n"
    "  create button \"late\"\n"
    "  set the opaque of it to true\n"
    "  set the backColor of it to \"90,40,160\"\n"
    "  set the layer of it to 2\n"
    "  set the rect of it to 160,100,240,130\n"
    "  unlock screen\n"
    "end doCreateMoved\n"
    "on doBorderCreate\n"
    "  set the showBorder of this card to true\n"
    "  lock screen\n"
    "  create button \"framed\"\n"
    "  set the opaque of it to true\n"
    "  set the backColor of it to \"200,60,60\"\n"
    "  set the rect of it to 150,205,230,240\n"
    "  unlock screen\n"
    "end doBorderCreate\n"
    "on doGroupPair\n"
    "  group button \"lid\" and button \"late\"\n"
    "  set the name of the owner of button \"lid\" to \"pair\"\n"
    "end doGroupPair\n"
    "on doUngroupPair\n  ungroup group \"pair\"\nend doUngroupPair\n"
    "on doHiddenRelayer\n"
    "  lock screen\n"
    "  hide button \"lid\"\n"
    "  set the layer of button \"lid\" to top\n"
    "  show button \"lid\"\n"
    "  unlock screen\n"
    "end doHiddenRelayer\n"
    "on doCopyPaste\n"
    "  copy button \"framed\"\n"
    "  paste\n"
    "  set the loc of it to 100,225\n"
    "end doCopyPaste\n"
    "on doCover\n"
    "  lock screen\n"
    "  create button \"kept\"\n"
    "  set the rect of it to 165,135,215,215\n"
    "  set the opaque of it to true\n"
    "  set the backColor of it to \"250,250,0\"\n"
    "  create field \"cover\"\n"
    "  set the rect of it to 150,120,235,235\n"
    "  set the showBorder of it to false\n"
    "  set the showFocusBorder of it to false\n"
    "  set the opaque of it to true\n"
    "  set the backColor of it to \"0,90,200\"\n"
    "  unlock screen\n"
    "end doCover\n"
    "on doEditList\n  start editing group \"list\"\nend doEditList\n"
    "on doStopEdit\n  stop editing\nend doStopEdit\n"
    "on doKeptDown\n  set the layer of button \"kept\" to 1\nend doKeptDown\n"
    "on doKeptUp\n  set the layer of button \"kept\" to 3\nend doKeptUp\n"
    "on scrollStrip\n  global gTo\n  set the vScroll of group \"strip\" to gTo\nend scrollStrip\n"
    "on scrollList\n  global gTo\n  set the vScroll of group \"list\" to gTo\nend scrollList\n"
    "on doLocked\n"
    "  lock screen\n"
    "  set the loc of button \"mover\" to 160,160\n"
    "end doLocked\n"
    "on doUnlock\n  unlock screen\nend doUnlock\n"
    // A smoothed oval drawn with an ink, over the card and the controls.
    "on makeInkOval\n"
    "  global gInk\n"
    "  create graphic \"inked\"\n"
    "  set the style of it to oval\n"
    "  set the rect of it to 20,40,180,160\n"
    "  set the filled of it to true\n"
    "  set the backgroundColor of it to \"#3070E0\"\n"
    "  set the ink of it to item 1 of gInk\n"
    "  set the layerMode of it to item 2 of gInk\n"
    "end makeInkOval\n"
    "on moveInkOval\n  global gTo\n  set the loc of graphic \"inked\" to gTo\nend moveInkOval\n"
    "on deleteInkOval\n  delete graphic \"inked\"\nend deleteInkOval\n"
    // Smoothed edges over the oval: a polygon's fill and border, a radio
    // button's circle and label.
    "on makeShapesOverInk\n"
    "  create graphic \"overShape\"\n"
    "  set the style of it to polygon\n"
    "  set the rect of it to 30,50,190,170\n"
    "  set the points of it to \"30,50\" & cr & \"190,90\" & cr & \"110,170\" & cr & \"30,50\"\n"
    "  set the filled of it to true\n"
    "  set the backgroundColor of it to \"#8040C0\"\n"
    "  set the foregroundColor of it to \"#000000\"\n"
    "  set the lineSize of it to 2\n"
    "  set the antialiased of it to true\n"
    "  create button \"overRadio\"\n"
    "  set the style of it to radioButton\n"
    "  set the rect of it to 60,120,180,144\n"
    "end makeShapesOverInk\n"
    "on inkShapeOverInk\n  global gInk\n  set the ink of graphic \"overShape\" to gInk\nend inkShapeOverInk\n"
    "on moveShapeOverInk\n  global gTo\n  set the loc of graphic \"overShape\" to gTo\nend moveShapeOverInk\n"
    "on deleteShapesOverInk\n"
    "  delete graphic \"overShape\"\n"
    "  delete button \"overRadio\"\n"
    "end deleteShapesOverInk\n"
    // A card of 42 smoothed graphics that overlap their neighbours, at odd
    // places: lines, ovals, rounded rectangles, polygons, regular polygons
    // turned by an angle and curves, 1 to 5 pixels wide (a line 1 wide is
    // drawn a little wider than a pixel), some dashed, some filled.
    "on makeShapes\n"
    "  create card\n"
    "  set the backgroundColor of this card to \"#F4F0E8\"\n"
    "  put \"line,oval,roundrect,polygon,regular,curve\" into tStyles\n"
    "  repeat with i = 0 to 41\n"
    "    create graphic (\"s\" & i)\n"
    "    put 7 + (i mod 7) * 55 into tLeft\n"
    "    put 5 + (i div 7) * 47 into tTop\n"
    "    set the style of it to item (i mod 6) + 1 of tStyles\n"
    "    set the rect of it to tLeft, tTop, tLeft + 71 - (i mod 3) * 5, tTop + 60 - (i mod 4) * 3\n"
    "    if item (i mod 6) + 1 of tStyles is among the items of \"polygon,curve\" then\n"
    "      put (tLeft + 3) & \",\" & (tTop + 50) & cr & (tLeft + 30) & \",\" & (tTop + 2) into tPoints\n"
    "      put cr & (tLeft + 66) & \",\" & (tTop + 37) & cr & (tLeft + 12) & \",\" & (tTop + 29) after tPoints\n"
    "      set the points of it to tPoints\n"
    "    end if\n"
    "    set the angle of it to i * 13\n"
    "    set the lineSize of it to item (i mod 5) + 1 of \"1,2,3,5,1\"\n"
    "    set the antialiased of it to true\n"
    "    set the foregroundColor of it to (i * 37) mod 200, (i * 91) mod 160, (i * 53) mod 220\n"
    "    if i mod 4 is 1 then set the dashes of it to \"7,4\"\n"
    "    if i mod 5 is 2 then\n"
    "      set the filled of it to true\n"
    "      set the backgroundColor of it to 120 + (i * 11) mod 120, 200, 90 + (i * 29) mod 150\n"
    "    end if\n"
    "  end repeat\n"
    "end makeShapes\n"
    // Changes to graphics that overlap and lie apart, together: the update
    // region holds rectangles of several sizes at odd offsets.
    "on doShapes\n"
    "  lock screen\n"
    "  repeat for each item i in \"8,9,16,24,31,33,40\"\n"
    "    set the foregroundColor of graphic (\"s\" & i) to (i * 71) mod 255, 40, (i * 17) mod 255\n"
    "  end repeat\n"
    "  set the loc of graphic \"s20\" to 203,171\n"
    "  unlock screen\n"
    "end doShapes\n";

class StackRedraw : public kxtest::EngineStackTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        kxtest::EngineStackTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("makeCard"));
        if (GetParam()) {
            ASSERT_NO_FATAL_FAILURE(Call("software"));
        }
        RunRedrawPass();
        ASSERT_NE(stack->GetWindowSurface(), nullptr);
        ASSERT_EQ(stack->GetDeviceWidth(), 400u);
        ASSERT_EQ(stack->GetDeviceHeight(), 300u);
    }

    // What the main loop does after each wait.
    static void RunRedrawPass()
    {
        KXLockStateReset(true);
        if ((KXpendingwork & kKXPendingRedraw) != 0)
            KXDeferredWorkRun(kKXPendingRedraw);
    }

    KXControl *Named(const char *name)
    {
        KXControl *found = nullptr;
        auto look = [&](KXControl *control, auto &self) -> void {
            if (control->name != nullptr && std::string(KXNameGetCString(control->name)) == name)
                found = control;
            if (control->GetType() == KXobjecttypegroup)
                KXListNodeEach(static_cast<KXGroup *>(control)->children,
                               [&](KXControl *child) { self(child, self); });
        };
        KXListNodeEach(static_cast<KXCard *>(stack->currentCard)->GetRefs(), [&](KXObjectRef *ref) {
            if (ref->GetObject() != nullptr)
                look(ref->GetObject(), look);
        });
        return found;
    }

    static std::vector<uint32_t> Pixels(const KXBitmap *bitmap)
    {
        std::vector<uint32_t> out;
        for (uint32_t y = 0; y < bitmap->height; y++)
            out.insert(out.end(), KXBitmapRow(bitmap, y), KXBitmapRow(bitmap, y) + bitmap->width);
        return out;
    }

    // The number of pixels of the window inside one or both rectangles.
    static uint64_t UnionArea(const KXRectangle &a, const KXRectangle &b)
    {
        uint64_t count = 0;
        auto inside = [](const KXRectangle &r, int x, int y) {
            return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        };
        for (int y = 0; y < 300; y++)
            for (int x = 0; x < 400; x++)
                if (inside(a, x, y) || inside(b, x, y))
                    count++;
        return count;
    }

    // Checks the surface against a full drawing; names the PNGs after the case.
    void ExpectSurfaceIsFullRender(const std::string &name)
    {
        KXBitmap *full = stack->RenderToBitmap();
        ASSERT_NE(full, nullptr);
        std::vector<uint32_t> expected = Pixels(full);
        KXBitmapDestroy(full);
        std::vector<uint32_t> shown = Pixels(stack->GetWindowSurface()->GetPixels());
        std::string tag = std::string(GetParam() ? "software_" : "direct_") + name;
        kxtest::WriteRenderedPng(shown, 400, 300, "stackredraw_" + tag);
        ASSERT_EQ(shown.size(), expected.size());
        size_t differing = 0, first = shown.size(), worst = 0;
        int most = 0;
        for (size_t i = 0; i < shown.size(); i++)
            if (shown[i] != expected[i]) {
                differing++;
                first = std::min(first, i);
                for (int shift = 0; shift < 24; shift += 8) {
                    int by = std::abs(int(shown[i] >> shift & 0xFF) - int(expected[i] >> shift & 0xFF));
                    if (by > most) {
                        most = by;
                        worst = i;
                    }
                }
            }
        EXPECT_EQ(differing, 0u) << tag << ": " << differing << " pixels, first at " << first % 400 << ","
                                 << first / 400 << ", most (by " << most << ") at " << worst % 400 << ","
                                 << worst / 400 << std::hex << " shown " << (worst < shown.size() ? shown[worst] : 0)
                                 << " drawn " << (worst < shown.size() ? expected[worst] : 0);
    }
};

// Smoothed strokes and fills crossing the rectangles of an update region
// (the cells of the tiles drawn again, with the compositor) show in the
// window exactly as a full drawing of the card shows them.
TEST_P(StackRedraw, SmoothedShapesRedrawnThroughAnUpdateRegionShowAsDrawnWhole)
{
    ASSERT_NO_FATAL_FAILURE(Call("makeShapes"));
    RunRedrawPass();
    ExpectSurfaceIsFullRender("shapes");
    KXWindowSurface *surface = stack->GetWindowSurface();
    uint64_t painted = surface->GetPaintedPixels();
    ASSERT_NO_FATAL_FAILURE(Call("doShapes"));
    RunRedrawPass();
    // Only a part of the window was painted again.
    EXPECT_GT(surface->GetPaintedPixels() - painted, 0u);
    EXPECT_LT(surface->GetPaintedPixels() - painted, 400u * 300u);
    ExpectSurfaceIsFullRender("shapes_changed");
}

struct Change {
    const char *handler;
    const char *control;  // whose old and new areas are the only ones painted
};

TEST_P(StackRedraw, EachChangeReachesTheWindowAndOnlyWhereItHappened)
{
    const Change changes[] = {
        {"doMove", "mover"},  {"doMoveFar", "mover"}, {"doResize", "mover"}, {"doHide", "mover"},
        {"doShow", "mover"},  {"doRelayer", "mover"}, {"doText", "f"},       {"doChunk", "f"},     {"doColor", "under"},
        {"doScroll", "list"},  {"doScrollStrip", "strip"}, {"doFloat", "floater"}, {"doRowColor", "row5"},
        {"doFloatBack", "floater"},
    };
    KXWindowSurface *surface = stack->GetWindowSurface();
    ExpectSurfaceIsFullRender("start");
    for (const Change &change : changes) {
        SCOPED_TRACE(change.handler);
        KXControl *control = Named(change.control);
        ASSERT_NE(control, nullptr);
        KXRectangle before = control->GetShownRect();
        uint64_t painted = surface->GetPaintedPixels();
        uint64_t draws = KXcontroldrawcount;
        ASSERT_NO_FATAL_FAILURE(Call(change.handler));
        KXRectangle after = control->GetShownRect();
        RunRedrawPass();
        uint64_t drawn = KXcontroldrawcount - draws;
        // Exactly the old and the new area were painted, and none of the
        // forty buttons far from them drew.
        EXPECT_EQ(surface->GetPaintedPixels() - painted, UnionArea(before, after));
        EXPECT_LT(drawn, 30u);
        // With the compositor the window came from its tiles.
        if (GetParam()) {
            EXPECT_TRUE(KXTileCacheIsValid(stack->GetTileCache()));
            EXPECT_GT(KXTileCacheGetTileCount(stack->GetTileCache()), 0u);
        }
        ExpectSurfaceIsFullRender(change.handler);
    }
}

TEST_P(StackRedraw, ALockedScreenPaintsNothingUntilUnlocked)
{
    KXWindowSurface *surface = stack->GetWindowSurface();
    uint64_t paints = surface->GetPaintCount();
    ASSERT_NO_FATAL_FAILURE(Call("doLocked"));
    // The lock holds over the passes after each statement and this one.
    KXDeferredWorkRun(kKXPendingRedraw);
    EXPECT_EQ(surface->GetPaintCount(), paints);
    EXPECT_TRUE(KXScreenIsRedrawPending());
    // Deferred work runs after each statement: the unlocking one paints.
    ASSERT_NO_FATAL_FAILURE(Call("doUnlock"));
    EXPECT_GT(surface->GetPaintCount(), paints);
    EXPECT_FALSE(KXScreenIsRedrawPending());
    ExpectSurfaceIsFullRender("unlocked");
}

using TileLayers = StackRedraw;

// A group whose layerMode is scrolling keeps its content as a sprite: once
// both ends of a range were shown, scrolling within it draws none of its
// controls and renders no tile, yet the window is right after each step.
// The group beside it, which is no scrolling layer, draws its controls for
// every scroll.
TEST_P(TileLayers, ScrollingALayerDrawsNoneOfItsControls)
{
    KXControl *strip = Named("strip");
    ASSERT_NE(strip, nullptr);
    KXTileCache *cache = stack->GetTileCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(strip->IsScrollingLayer());
    EXPECT_NE(strip->layerId, 0u);
    auto scrollTo = [&](const char *handler, int to) {
        SetGlobal("gTo", std::to_string(to));
        Call(handler);
        RunRedrawPass();
    };
    ASSERT_NO_FATAL_FAILURE(scrollTo("scrollStrip", 70));
    ASSERT_NO_FATAL_FAILURE(scrollTo("scrollStrip", 0));
    ExpectSurfaceIsFullRender("layer_back");
    for (int to : {1, 2, 17, 33, 34, 52, 69, 70, 12}) {
        SCOPED_TRACE(to);
        uint64_t draws = KXcontroldrawcount, tiles = KXTileCacheGetTilesRendered(cache);
        ASSERT_NO_FATAL_FAILURE(scrollTo("scrollStrip", to));
        EXPECT_EQ(KXcontroldrawcount - draws, 0u);
        EXPECT_EQ(KXTileCacheGetTilesRendered(cache) - tiles, 0u);
        EXPECT_TRUE(KXTileCacheIsValid(cache));
        ExpectSurfaceIsFullRender("layer_" + std::to_string(to));
    }
    for (int to : {40, 0, 40}) {
        SCOPED_TRACE(to);
        uint64_t draws = KXcontroldrawcount;
        ASSERT_NO_FATAL_FAILURE(scrollTo("scrollList", to));
        EXPECT_GT(KXcontroldrawcount - draws, 0u);
    }
    ExpectSurfaceIsFullRender("list_scrolled");
}

// A dynamic control is a sprite: moving it draws nothing of it again, and
// its old place shows what lies under it.
TEST_P(TileLayers, MovingASpriteKeepsItsTiles)
{
    KXControl *floater = Named("floater");
    ASSERT_NE(floater, nullptr);
    EXPECT_TRUE(floater->IsSpriteLayer());
    KXTileCache *cache = stack->GetTileCache();
    uint32_t sprite = floater->layerId;
    ASSERT_NE(sprite, 0u);
    for (const char *move : {"doFloat", "doFloatBack", "doFloat"}) {
        SCOPED_TRACE(move);
        ASSERT_NO_FATAL_FAILURE(Call(move));
        RunRedrawPass();
        EXPECT_EQ(floater->layerId, sprite);
        EXPECT_TRUE(KXTileCacheIsValid(cache));
        ExpectSurfaceIsFullRender(std::string("sprite_") + move);
    }
    // Back at a place it was at before, everything it covers and uncovers
    // is cached: no tile is rendered.
    uint64_t tiles = KXTileCacheGetTilesRendered(cache);
    ASSERT_NO_FATAL_FAILURE(Call("doFloatBack"));
    RunRedrawPass();
    EXPECT_EQ(KXTileCacheGetTilesRendered(cache) - tiles, 0u);
    ExpectSurfaceIsFullRender("sprite_again");
}

// A smoothed shape drawn with an ink (a layer of its own in the tile
// cache), or kept as a layer of its own by its layerMode, moved about over
// the card and other controls: its edges show in the window as a full
// drawing shows them, wherever it was first drawn.
TEST_P(TileLayers, AShapeWithAnInkMovedShowsItsEdgesAsDrawn)
{
    for (const char *ink : {"blendMultiply,static", "blendScreen,static", "blendDarken,static", "blendLighten,static",
                            "blendMultiply,dynamic", "srcAnd,static", "srcOr,static", "addOver,static",
                            "notSrcCopy,static", "blendDifference,static", "srcCopy,dynamic",
                            "blendSrcOver,dynamic"}) {
        SCOPED_TRACE(ink);
        SetGlobal("gInk", ink);
        ASSERT_NO_FATAL_FAILURE(Call("makeInkOval"));
        RunRedrawPass();
        ExpectSurfaceIsFullRender(std::string("ink_") + ink);
        for (const char *loc : {"130,130", "131,130", "300,220", "100,100"}) {
            SCOPED_TRACE(loc);
            SetGlobal("gTo", loc);
            ASSERT_NO_FATAL_FAILURE(Call("moveInkOval"));
            RunRedrawPass();
            ExpectSurfaceIsFullRender(std::string("ink_") + ink + "_" + loc);
        }
        ASSERT_NO_FATAL_FAILURE(Call("deleteInkOval"));
        RunRedrawPass();
    }
}

// Smoothed shapes over a control that the compositor blends on a layer of
// its own (an ink, or a layerMode of its own), the control moved about
// under them: where a shape's fill and border share a pixel, the window
// shows what a full drawing of the card shows, which draws them onto what
// lies under them.
TEST_P(TileLayers, SmoothedShapesOverAnInkedLayerShowAsDrawn)
{
    for (const char *ink : {"blendMultiply,static", "srcAnd,static", "addOver,static", "blendDifference,static",
                            "blendScreen,static", "srcCopy,dynamic"}) {
        SCOPED_TRACE(ink);
        SetGlobal("gInk", ink);
        ASSERT_NO_FATAL_FAILURE(Call("makeInkOval"));
        ASSERT_NO_FATAL_FAILURE(Call("makeShapesOverInk"));
        RunRedrawPass();
        ExpectSurfaceIsFullRender(std::string("under_") + ink);
        for (const char *loc : {"131,130", "80,90", "100,100"}) {
            SCOPED_TRACE(loc);
            SetGlobal("gTo", loc);
            ASSERT_NO_FATAL_FAILURE(Call("moveInkOval"));
            RunRedrawPass();
            ExpectSurfaceIsFullRender(std::string("under_") + ink + "_" + loc);
        }
        ASSERT_NO_FATAL_FAILURE(Call("deleteShapesOverInk"));
        ASSERT_NO_FATAL_FAILURE(Call("deleteInkOval"));
        RunRedrawPass();
    }
}

// A polygon drawn with an ink that clears what lies under it where the
// polygon's layer is transparent (or takes its alpha there): the window
// is cleared there too, in the cells of the layer that hold none of the
// polygon as in the others.
TEST_P(TileLayers, AnInkThatClearsUnderTransparentPixelsClearsTheWindowThere)
{
    ASSERT_NO_FATAL_FAILURE(Call("makeShapesOverInk"));
    RunRedrawPass();
    for (const char *ink : {"blendDstAtop", "blendDstIn", "blendSrcIn", "blendSrcOut", "blendClear", "blendSrc"}) {
        SCOPED_TRACE(ink);
        SetGlobal("gInk", ink);
        ASSERT_NO_FATAL_FAILURE(Call("inkShapeOverInk"));
        RunRedrawPass();
        ExpectSurfaceIsFullRender(std::string("clearing_") + ink);
        for (const char *loc : {"200,150", "110,110"}) {
            SCOPED_TRACE(loc);
            SetGlobal("gTo", loc);
            ASSERT_NO_FATAL_FAILURE(Call("moveShapeOverInk"));
            RunRedrawPass();
            ExpectSurfaceIsFullRender(std::string("clearing_") + ink + "_" + loc);
        }
    }
}

// Layers put between others, taken away or moved in the order: the
// tiles of the runs of layers they join or leave go, and the window shows
// the new order.
TEST_P(TileLayers, InsertedRemovedAndRelayeredLayersShowInTheirPlace)
{
    for (const char *change : {"doInsert", "doDelete", "doRaise", "doLower", "doRelayer", "doInsertOver",
                               "doCreateMoved", "doBorderCreate", "doHiddenRelayer", "doCopyPaste", "doGroupPair",
                               "doUngroupPair", "doEditList", "doStopEdit", "doEditList", "doStopEdit", "doRaise"}) {
        SCOPED_TRACE(change);
        ASSERT_NO_FATAL_FAILURE(Call(change));
        RunRedrawPass();
        EXPECT_TRUE(KXTileCacheIsValid(stack->GetTileCache()));
        ExpectSurfaceIsFullRender(std::string("order_") + change);
    }
}

// A control wholly behind an opaque one, over whole tiles, moved further
// back or forward while it stays behind it: nothing the window shows
// changed, and no tile is drawn again.
TEST_P(TileLayers, AControlRelayeredBehindAnOpaqueOneDrawsNoTile)
{
    KXTileCache *cache = stack->GetTileCache();
    ASSERT_NO_FATAL_FAILURE(Call("doCover"));
    RunRedrawPass();
    ExpectSurfaceIsFullRender("cover");
    // The field hides what lies behind it from the cache.
    KXControl *cover = Named("cover");
    ASSERT_NE(cover, nullptr);
    ASSERT_FALSE(cover->IsSpriteLayer());
    ASSERT_NE(cover->layerCache & KXlayercacheopaque, 0u);
    for (const char *change : {"doKeptDown", "doKeptUp"}) {
        SCOPED_TRACE(change);
        uint64_t tiles = KXTileCacheGetTilesRendered(cache), draws = KXcontroldrawcount;
        ASSERT_NO_FATAL_FAILURE(Call(change));
        RunRedrawPass();
        EXPECT_TRUE(KXTileCacheIsValid(cache));
        EXPECT_EQ(KXTileCacheGetTilesRendered(cache) - tiles, 0u);
        EXPECT_EQ(KXcontroldrawcount - draws, 0u);
        ExpectSurfaceIsFullRender(std::string("cover_") + change);
    }
}

// A layer of one opaque colour that counts how often it draws.
struct ColorLayer {
    float red, green, blue;
    int draws;
};

bool DrawColorLayer(void *user, KXGfxContext *context, const KXGfxIntRect &area)
{
    auto *layer = static_cast<ColorLayer *>(user);
    layer->draws++;
    KXGfxContextSetFillRGBAColor(context, layer->red, layer->green, layer->blue, 1);
    KXGfxContextBeginPath(context);
    KXGfxContextAddRectangle(context, float(area.x), float(area.y), float(area.width), float(area.height));
    KXGfxContextFill(context);
    return true;
}

// A tile cache on its own over a square of side cells of 32 pixels, with
// a surface to composite its frames into.
class CacheFrames {
public:
    explicit CacheFrames(int32_t side) : side(side * 32)
    {
        ready = KXTileCacheCreate(32, 1 << 20, &cache) && surface.Resize(uint32_t(this->side), uint32_t(this->side)) &&
                KXGfxRegionCreate(&whole) && KXGfxRegionSetRect(whole, KXGfxIntRect{0, 0, this->side, this->side});
        if (cache != nullptr) {
            KXTileCacheSetCompositorType(cache, kKXCompositorSoftware);
            KXTileCacheSetViewport(cache, KXGfxIntRect{0, 0, this->side, this->side});
        }
    }
    ~CacheFrames()
    {
        KXGfxRegionDestroy(whole);
        KXTileCacheDestroy(cache);
    }
    // Records one frame through the function and composites it whole.
    template <typename Record>
    void Frame(Record record)
    {
        KXTileCacheBeginFrame(cache);
        record();
        KXTileCacheEndFrame(cache);
        EXPECT_TRUE(KXTileCacheIsValid(cache));
        EXPECT_TRUE(KXTileCacheComposite(cache, &surface, whole));
    }
    uint32_t Pixel(int x, int y) { return KXBitmapRow(surface.GetPixels(), uint32_t(y))[x]; }

    int32_t side;
    bool ready = false;
    KXTileCache *cache = nullptr;
    KXWindowSurface surface;
    KXGfxRegion *whole = nullptr;
};

// The cache on its own, 2 by 2 cells: a red scenery layer over the top-left
// cell in front of an opaque blue sprite over all four, in front of the
// black background. The sprite hides the background, the red layer the
// sprite's first cell; a frame with the same layers draws nothing; a
// sprite wholly behind opaque scenery is not drawn at all.
TEST(TileCacheFrames, LayersCoverWhatLiesBehindAndASecondFrameDrawsNothing)
{
    CacheFrames frames(2);
    ASSERT_TRUE(frames.ready);
    KXTileCache *cache = frames.cache;
    ColorLayer red{1, 0, 0, 0}, blue{0, 0, 1, 0}, black{0, 0, 0, 0}, green{0, 1, 0, 0};
    KXTileCacheLayer front{0, {0, 0, 32, 32}, true, {0, 0, 32, 32}, 255, kKXInkBlendSrcOver, DrawColorLayer, &red};
    KXTileCacheLayer sprite{0, {0, 0, 64, 64}, true, {0, 0, 64, 64}, 255, kKXInkSrcCopy, DrawColorLayer, &blue};
    KXTileCacheLayer back{0, {0, 0, 64, 64}, true, {0, 0, 64, 64}, 255, kKXInkBlendSrcOver, DrawColorLayer, &black};
    KXTileCacheLayer cover{0, {0, 0, 64, 64}, true, {0, 0, 64, 64}, 255, kKXInkBlendSrcOver, DrawColorLayer, &green};
    auto frame = [&](bool covered) {
        frames.Frame([&] {
            if (covered)
                KXTileCacheRenderScenery(cache, cover);
            KXTileCacheRenderScenery(cache, front);
            KXTileCacheRenderSprite(cache, sprite);
            KXTileCacheRenderScenery(cache, back);
        });
    };
    auto pixel = [&](int x, int y) { return frames.Pixel(x, y); };
    frame(false);
    EXPECT_EQ(red.draws, 1);
    EXPECT_EQ(blue.draws, 1);
    EXPECT_EQ(black.draws, 0);
    EXPECT_EQ(pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(pixel(40, 5), 0xFF0000FFu);
    EXPECT_EQ(pixel(40, 40), 0xFF0000FFu);
    uint64_t rendered = KXTileCacheGetTilesRendered(cache);
    frame(false);
    EXPECT_EQ(red.draws + blue.draws + black.draws, 2);
    EXPECT_EQ(KXTileCacheGetTilesRendered(cache), rendered);
    // The sprite's tiles are dropped: the next frame draws it once more.
    KXTileCacheUpdateSprite(cache, sprite.id);
    frame(false);
    EXPECT_EQ(blue.draws, 2);
    EXPECT_EQ(red.draws, 1);
    frame(true);
    EXPECT_EQ(blue.draws, 2);
    EXPECT_EQ(pixel(40, 40), 0xFF00FF00u);
}

// One cell with small squares in front of an opaque back: a new layer
// (no id of the last frame) that comes between two kept ones shows at
// once, and the tile of the old run, still in the cell and renumbered
// round the new layer, is never taken for the new run afterwards.
TEST(TileCacheFrames, ANewLayerBetweenKeptOnesShowsAndStaysShown)
{
    CacheFrames frames(1);
    ASSERT_TRUE(frames.ready);
    KXTileCache *cache = frames.cache;
    ColorLayer red{1, 0, 0, 0}, green{0, 1, 0, 0}, blue{0, 0, 1, 0}, black{0, 0, 0, 0};
    KXTileCacheLayer front{0, {0, 0, 8, 8}, true, {0, 0, 8, 8}, 255, kKXInkBlendSrcOver, DrawColorLayer, &red};
    KXTileCacheLayer added{0, {10, 10, 8, 8}, true, {10, 10, 8, 8}, 255, kKXInkBlendSrcOver, DrawColorLayer, &green};
    KXTileCacheLayer middle{0, {20, 20, 8, 8}, true, {20, 20, 8, 8}, 255, kKXInkBlendSrcOver, DrawColorLayer, &blue};
    KXTileCacheLayer back{0, {0, 0, 32, 32}, true, {0, 0, 32, 32}, 255, kKXInkBlendSrcOver, DrawColorLayer, &black};
    auto frame = [&](bool withAdded) {
        frames.Frame([&] {
            KXTileCacheRenderScenery(cache, front);
            if (withAdded)
                KXTileCacheRenderScenery(cache, added);
            KXTileCacheRenderScenery(cache, middle);
            KXTileCacheRenderScenery(cache, back);
        });
    };
    auto pixel = [&](int x, int y) { return frames.Pixel(x, y); };
    frame(false);
    EXPECT_EQ(pixel(12, 12), 0xFF000000u);
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        frame(true);
        EXPECT_EQ(pixel(2, 2), 0xFFFF0000u);
        EXPECT_EQ(pixel(12, 12), 0xFF00FF00u);
        EXPECT_EQ(pixel(22, 22), 0xFF0000FFu);
        EXPECT_EQ(pixel(30, 30), 0xFF000000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Compositor, TileLayers, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool> &) { return "Software"; });

using TileBudget = StackRedraw;

// A budget that holds one frame and two tiles more: a scrolling layer
// keeps the tiles of content scrolled out of sight, and while the budget
// is short those go first, least recently used first. A budget the window's tiles
// exceed turns the cache invalid and the window is drawn directly; below
// one tile, uniform tiles still fit and the first other one fails.
TEST_P(TileBudget, TheCacheKeepsItsBudgetByEvictingTheTilesAFrameDoesNotNeed)
{
    const uint32_t tile = 32 * 32 * 4;
    KXTileCache *cache = stack->GetTileCache();
    ASSERT_NE(cache, nullptr);
    uint64_t frame = KXTileCacheGetBytesInUse(cache);
    ASSERT_GT(frame, 4u * tile);
    stack->SetCompositorCacheLimit(uint32_t(frame + 2 * tile));
    RunRedrawPass();
    EXPECT_TRUE(KXTileCacheIsValid(cache));
    for (int to : {40, 80, 120, 0, 60, 120}) {
        SCOPED_TRACE(to);
        SetGlobal("gTo", std::to_string(to));
        ASSERT_NO_FATAL_FAILURE(Call("scrollStrip"));
        RunRedrawPass();
        EXPECT_TRUE(KXTileCacheIsValid(cache));
        EXPECT_LE(KXTileCacheGetBytesInUse(cache), frame + 2 * tile);
        ExpectSurfaceIsFullRender("budget_" + std::to_string(to));
    }
    EXPECT_GT(KXTileCacheGetTilesEvicted(cache), 0u);
    stack->SetCompositorCacheLimit(uint32_t(frame / 2));
    RunRedrawPass();
    EXPECT_FALSE(KXTileCacheIsValid(cache));
    ExpectSurfaceIsFullRender("overbudget");
    ASSERT_NO_FATAL_FAILURE(Call("doText"));
    RunRedrawPass();
    ExpectSurfaceIsFullRender("overbudget_text");
    stack->SetCompositorCacheLimit(tile - 1);
    ASSERT_NO_FATAL_FAILURE(Call("doColor"));
    RunRedrawPass();
    EXPECT_EQ(KXTileCacheGetBytesInUse(cache), 0u);
    EXPECT_FALSE(KXTileCacheIsValid(cache));
    ExpectSurfaceIsFullRender("tinybudget");
}

INSTANTIATE_TEST_SUITE_P(Compositor, TileBudget, ::testing::Values(true),
                         [](const ::testing::TestParamInfo<bool> &) { return "Software"; });

INSTANTIATE_TEST_SUITE_P(Compositor, StackRedraw, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Software" : "Direct";
                         });

}  // namespace
