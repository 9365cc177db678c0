// The colour or pattern in effect over an owner chain built here, how it
// is applied to a drawing context, the patterns taken from and given back
// to the pattern cache as objects open and close, and the bevel, border
// and shadow helpers read back pixel by pixel.
#include "objects/obj_object.h"

#include "commands/cmd_globalprops.h"
#include "commands/cmd_interactprops.h"
#include "graphics/draw/drw_pattern.h"
#include "media/med_image.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_lookcolors.h"
#include "objects/obj_visitor.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_parentscript.h"
#include "script/scr_workvalue.h"
#include "tests/support/card_stack.h"
#include "tests/support/draw_pixels.h"
#include "tests/support/script_runtime.h"
#include "text/txt_font.h"
#include "platform/windows/win_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An object whose reported type is chosen when it is made, so that a test can build an owner chain
// without real stacks and cards. The link upward is the inherited owner pointer, the link downward
// is contents. Neither link owns anything: whoever makes the objects deletes them.
class ChainObject : public KXObject {
public:
    // Making an object sets its owner but does not enter it in that owner's contents. Whoever
    // needs walks or font changes to come down from above has to push it there as well, as the
    // fixture does for its chain. Objects left out, such as the lone field and the second button
    // in the tests below, can still ask upward.
    ChainObject(uint32_t type, KXObject *objectOwner, KXRectangle r) : type(type)
    {
        owner = objectOwner;
        rect = r;
        id = ++lastId;  // no stack here hands out ids
    }
    uint32_t GetType() const override { return type; }
    // The object, then what it holds.
    bool Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor) override
    {
        // A visitor that answers false ends the whole walk: the false is passed up through every
        // level, so the siblings still to come are not visited either.
        if (!visitor->OnObject(this))
            return false;
        for (KXObject *held : contents)
            if (!held->Visit(mode, part, visitor))
                return false;
        return true;
    }
    // A container passes a change of its font on to what it holds.
    bool RecomputeFonts(KXFont *parentFont) override
    {
        // The base class settles this object's own font first. When it reports no change, what the
        // object holds is left alone, because those objects take their font from this one.
        if (!KXObject::RecomputeFonts(parentFont))
            return false;
        // Closed objects are passed over, since an object takes its font when it opens. What the
        // held objects answer is ignored: the result tells that this object's own font changed,
        // which is already settled here.
        for (KXObject *held : contents)
            if (held->openCount != 0)
                held->RecomputeFonts(font);
        return true;
    }
    uint32_t type;
    std::vector<KXObject *> contents;
    static uint32_t lastId;
};
// The counter runs on through all tests of the process. Ids are therefore distinct and start at 1,
// but their values depend on which tests ran before, so no test may expect a certain id.
uint32_t ChainObject::lastId = 0;

KXStringRef Ref(const char *text) { return KXStringRef(text, uint32_t(std::strlen(text))); }

// Packs a colour as the drawing context stores it: opaque alpha on top, then red, green and blue.
// Pixel(10, 20, 30), for example, gives 0xFF0A141E. Arguments must lie in 0 to 255, as nothing is
// masked off.
uint32_t Pixel(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Pattern images stand in for image objects: id n names a 2 x 1 tile whose
// left pixel is kTileLeft and right pixel kTileRight.
const uint32_t kTileLeft = 0xFF0000FFu, kTileRight = 0xFFFFFF00u;
// Counts the calls of CreateTile, which is how a test tells a pattern shared through the cache
// from one made again. SetUp sets it back to 0.
int gPatternsMade = 0;
// The pointer is just the id moved up four bits, so id 7 becomes address 0x70. No image lies
// there, so it must not be followed; CreateTile ignores it. Any id except 0 gives a pointer that
// is not null.
KXImage *ResolveTile(KXObject *, uint32_t id) { return reinterpret_cast<KXImage *>(uintptr_t(id) << 4); }
bool CreateTile(KXImage *, KXPattern **out)
{
    gPatternsMade++;
    uint32_t tile[2] = {kTileLeft, kTileRight};
    // Two pixels of four bytes each make the row length of 8 bytes.
    KXGfxRaster raster = {uint32_t(kKXGfxRasterOpaque), 2, 1, 8, tile};
    return KXPatternCreateWithRaster(raster, 1.0f, 0, out);
}

// stack > card > group > control (a button), each placed apart so that
// pattern origins tell them apart.
class ColorsTest : public KXDrawPixelTest {
protected:
    // The name table, the error lists, the deletion pool and the pattern cache must exist before
    // the first object is made. The look and the two colours are globals that other tests share,
    // so they are saved before this fixture puts in known values.
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        ASSERT_TRUE(KXPatternCacheOpen());
        savedHooks = KXpatternimagehooks;
        KXpatternimagehooks = {ResolveTile, CreateTile};
        gPatternsMade = 0;
        savedLook = KXlookandfeel;
        KXlookandfeel = 1;
        savedAccent = KXaccentcolor;
        savedHilite = KXhilitecolor;
        // Accent and hilite are made different on purpose, blue and red, so that a test can see
        // which of them was used. A component has 16 bits: 200 * 257 is 51400, or 0xC8C8, the byte
        // 200 in both halves.
        KXaccentcolor = KXColor{Pixel(0, 0, 200), 0, 0, 200 * 257};
        KXhilitecolor = KXColor{Pixel(200, 0, 0), 200 * 257, 0, 0};
        stack = new ChainObject(KXobjecttypestack, nullptr, {0, 0, 40, 40});
        card = new ChainObject(KXobjecttypecard, stack, {0, 0, 40, 40});
        group = new ChainObject(KXobjecttypegroup, card, {3, 5, 30, 30});
        control = new ChainObject(KXobjecttypebutton, group, {7, 2, 20, 20});
        // The downward links, which the constructor does not make. Without them a font change at
        // the group would not reach the control.
        stack->contents.push_back(card);
        card->contents.push_back(group);
        group->contents.push_back(control);
        // The canvas starts with every pixel 0, alpha included. The colours made by Pixel have
        // full alpha, so a 0 read back later means that nothing was drawn there.
        MakeDC(40, 40, 0);
    }
    // Each object goes before its owner, as it holds a plain pointer to it, and all of them go
    // before the cache and the tables they use are closed. The services then end in the reverse
    // order of SetUp.
    void TearDown() override
    {
        delete control;
        delete group;
        delete card;
        delete stack;
        KXlookandfeel = savedLook;
        KXaccentcolor = savedAccent;
        KXhilitecolor = savedHilite;
        KXpatternimagehooks = savedHooks;
        KXPatternCacheClose();
        KXDeletionPoolFinalize();
        KXErrorListsDestroy();
        KXNameTableFinalize();
        KXDrawPixelTest::TearDown();
    }
    // The colour in effect for the slot as the control asks it.
    bool Effective(KXObject *object, uint16_t slot, bool first, bool area, KXColor *color, KXPattern **pattern,
                   int16_t *x, int16_t *y)
    {
        // The object is passed twice: as the place where the walk up the owners starts and, at the
        // end, as the object that asks. The answer is true when a colour is in effect and false
        // when a pattern is; the origin in x and y belongs to the pattern.
        return object->GetEffectiveColor(slot, first, area, color, pattern, x, y, dc, object);
    }
    // For slots where a colour is expected. A pattern in effect fails the test at the EXPECT_TRUE,
    // and the pixel returned is then the 0 set here. The origin is left unset because it is not
    // read.
    uint32_t EffectivePixel(KXObject *object, uint16_t slot, bool first = false, bool area = false)
    {
        KXColor color = {0, 0, 0, 0};
        KXPattern *pattern = nullptr;
        int16_t x, y;
        EXPECT_TRUE(Effective(object, slot, first, area, &color, &pattern, &x, &y));
        return color.pixel;
    }

    ChainObject *stack = nullptr, *card = nullptr, *group = nullptr, *control = nullptr;
    KXPatternImageHooks savedHooks;
    uint16_t savedLook = 0;
    KXColor savedAccent, savedHilite;
};

// Sets one slot on one owner at a time and asks from the control at the bottom, so that each row
// proves one distance up the chain. The rows are independent, since each takes its colour away
// again.
TEST_F(ColorsTest, ColourInEffectThroughTheOwners)
{
    struct Case {
        const char *what;
        int setter;  // 0 control, 1 group, 2 card, 3 stack, -1 none
        uint16_t slot;
        const char *text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"own colour", 0, KXslotback, "255,0,0", Pixel(255, 0, 0)},
        {"the group's", 1, KXslotfore, "0,255,0", Pixel(0, 255, 0)},
        {"the card's", 2, KXslotborder, "0,0,255", Pixel(0, 0, 255)},
        {"the stack's", 3, KXslotback, "10,20,30", Pixel(10, 20, 30)},
        {"the stack's shadow", 3, KXslotshadow, "1,2,3", Pixel(1, 2, 3)},
    };
    // In the order of the setter numbers, from the control at 0 to the stack at 3.
    ChainObject *chain[] = {control, group, card, stack};
    for (const Case &c : cases) {
        ASSERT_TRUE(chain[c.setter]->SetColorProp(c.slot, Ref(c.text))) << c.what;
        EXPECT_EQ(EffectivePixel(control, c.slot), c.expected) << c.what;
        // An empty text removes the colour from the slot. Left in place, the control's own red
        // back from the first row would hide the stack's back in the fourth.
        ASSERT_TRUE(chain[c.setter]->SetColorProp(c.slot, Ref(""))) << c.what;
    }
    // The nearest owner that sets the slot wins.
    ASSERT_TRUE(stack->SetColorProp(KXslotback, Ref("1,1,1")));
    // Both owners now set the slot. The control meets the group first and gets 2,2,2, while the
    // card, which lies above the group, asks only itself and the stack and gets 1,1,1.
    ASSERT_TRUE(group->SetColorProp(KXslotback, Ref("2,2,2")));
    EXPECT_EQ(EffectivePixel(control, KXslotback), Pixel(2, 2, 2));
    EXPECT_EQ(EffectivePixel(card, KXslotback), Pixel(1, 1, 1));
}

// Nothing in the chain sets a colour here, so each question runs past the stack to the default of
// the slot. That default can depend on the first flag, which swaps black and white for the fore,
// top and bottom slots, and on the type of the asking object.
TEST_F(ColorsTest, EngineDefaultsPerSlot)
{
    // A field beside the group under the same card. It differs from the control in type, which
    // decides the hilite default: the accent colour for the button, the hilite colour for the
    // field.
    ChainObject field(KXobjecttypefield, card, {0, 0, 10, 10});
    struct Case {
        KXObject *asking;
        uint16_t slot;
        bool first;
        uint32_t expected;
    };
    const uint32_t white = dc->GetWhite().pixel, black = dc->GetBlack().pixel;
    const Case cases[] = {
        {control, KXslotfore, false, black},
        {control, KXslotfore, true, white},
        {control, KXslotbottom, false, black},
        {control, KXslotbottom, true, white},
        {control, KXslottop, false, white},
        {control, KXslottop, true, black},
        {control, KXslotback, false, dc->GetBackgroundColor().pixel},
        {control, KXslothilite, false, KXaccentcolor.pixel},
        {&field, KXslothilite, false, KXhilitecolor.pixel},
        {control, KXslotborder, false, black},
        {control, KXslotshadow, true, black},
        {control, KXslotfocus, false, KXaccentcolor.pixel},
    };
    // If both globals had the same pixel, the two hilite rows would pass whichever of them was
    // used.
    ASSERT_NE(KXaccentcolor.pixel, KXhilitecolor.pixel);
    for (const Case &c : cases)
        EXPECT_EQ(EffectivePixel(c.asking, c.slot, c.first), c.expected) << "slot " << c.slot << " first " << c.first;
}

TEST_F(ColorsTest, DisabledGreyAndOpaqueAreaWhite)
{
    // Disabled grey takes the place of the default only. The first check has no fore colour
    // anywhere in the chain; the second gives the control one, and that one is used although the
    // control is still disabled.
    control->flags |= KXobjectflagdisabled;
    EXPECT_EQ(EffectivePixel(control, KXslotfore), dc->GetGray().pixel);
    ASSERT_TRUE(control->SetColorProp(KXslotfore, Ref("9,9,9")));
    EXPECT_EQ(EffectivePixel(control, KXslotfore), Pixel(9, 9, 9));  // its own colour still holds
    control->flags &= ~KXobjectflagdisabled;

    control->flags |= KXobjectflagopaque;
    ASSERT_TRUE(stack->SetColorProp(KXslotback, Ref("5,5,5")));
    // The area flag matters here: asked for an area, the opaque control answers white ahead of the
    // stack's 5,5,5; asked without it, the same control answers the stack's colour. In the Motif
    // look set below, the area gets the stack's colour too.
    EXPECT_EQ(EffectivePixel(control, KXslotback, false, true), dc->GetWhite().pixel);
    EXPECT_EQ(EffectivePixel(control, KXslotback, false, false), Pixel(5, 5, 5));
    KXlookandfeel = KXlookandfeelmotif;
    EXPECT_EQ(EffectivePixel(control, KXslotback, false, true), Pixel(5, 5, 5));
}

TEST_F(ColorsTest, PatternInEffectAndItsOrigin)
{
    ASSERT_TRUE(stack->SetPatternProp(KXslotback, Ref("7")));
    ASSERT_TRUE(group->SetPatternProp(KXslotborder, Ref("8")));
    // A pattern is taken from the cache when its object opens, so the two objects that set one
    // must be open before the control asks. The control itself can stay closed.
    stack->Open();
    group->Open();
    KXColor color;
    KXPattern *pattern = nullptr;
    // Starting at -1 makes sure that an origin of 0 was really written by the call.
    int16_t x = -1, y = -1;
    EXPECT_FALSE(Effective(control, KXslotback, false, false, &color, &pattern, &x, &y));
    EXPECT_NE(pattern, nullptr);
    EXPECT_EQ(x, 0);  // a stack's pattern starts at the origin
    EXPECT_EQ(y, 0);
    EXPECT_FALSE(Effective(control, KXslotborder, false, false, &color, &pattern, &x, &y));
    EXPECT_NE(pattern, nullptr);
    EXPECT_EQ(x, 3);  // others' at their own top left
    EXPECT_EQ(y, 5);

    // Painting the control's back tiles the stack's pattern from (0, 0).
    control->SetForeground(dc, KXslotback, false, false);
    dc->FillRect(KXRectangle{0, 0, 4, 1}, false);
    // With the origin at 0, even columns show the left pixel of the tile and odd columns the right
    // one.
    EXPECT_EQ(At(0, 0), kTileLeft);
    EXPECT_EQ(At(1, 0), kTileRight);
    EXPECT_EQ(At(2, 0), kTileLeft);
    // The border tiles from the group's left edge, x 3.
    control->SetForeground(dc, KXslotborder, false, false);
    dc->FillRect(KXRectangle{0, 1, 4, 1}, false);
    // The fill starts at x 0, but the tiles are counted from the group's edge at 3: column 3 is a
    // left pixel, and column 2, one step before it, is the right pixel of the previous tile. An
    // origin of 0 would give the opposite in both.
    EXPECT_EQ(At(3, 1), kTileLeft);
    EXPECT_EQ(At(2, 1), kTileRight);
    // Gives the patterns back before TearDown deletes the objects.
    group->Close();
    stack->Close();
}

// Gives the control four different colours, so that the one painted tells which slot was read.
// Reversed, top and bottom change places and back is painted with hilite; hilite itself stays
// hilite, so that exchange does not go both ways.
TEST_F(ColorsTest, ReversedSlotsAndSolidFill)
{
    ASSERT_TRUE(control->SetColorProp(KXslotback, Ref("255,0,0")));
    ASSERT_TRUE(control->SetColorProp(KXslothilite, Ref("0,255,0")));
    ASSERT_TRUE(control->SetColorProp(KXslottop, Ref("0,0,255")));
    ASSERT_TRUE(control->SetColorProp(KXslotbottom, Ref("255,255,0")));
    struct Case {
        uint16_t slot;
        bool reversed;
        uint32_t expected;
    };
    const Case cases[] = {
        {KXslotback, false, Pixel(255, 0, 0)},   {KXslotback, true, Pixel(0, 255, 0)},
        {KXslottop, false, Pixel(0, 0, 255)},    {KXslottop, true, Pixel(255, 255, 0)},
        {KXslotbottom, true, Pixel(0, 0, 255)},  {KXslothilite, true, Pixel(0, 255, 0)},
    };
    int row = 0;
    for (const Case &c : cases) {
        control->SetForeground(dc, c.slot, c.reversed, false);
        // Each case paints a row of its own, so no case can read what an earlier one left.
        dc->FillRect(KXRectangle{0, int16_t(row), 2, 1}, false);
        EXPECT_EQ(At(1, row), c.expected) << "slot " << c.slot << " reversed " << c.reversed;
        row++;
    }
}

// Follows one pattern through two users: who holds it, how often it is made, and when the cache
// lets go of it. The counts depend on the order of the steps, so a step added in between shifts
// the later numbers.
TEST_F(ColorsTest, PatternsTakenWhileOpenAndGivenBack)
{
    ChainObject other(KXobjecttypebutton, card, {0, 0, 5, 5});
    ASSERT_TRUE(control->SetPatternProp(KXslotback, Ref("200")));
    ASSERT_TRUE(other.SetPatternProp(KXslotback, Ref("200")));
    EXPECT_EQ(control->patterns[0].entry, nullptr);  // closed: nothing taken
    control->Open();
    other.Open();
    ASSERT_NE(control->patterns[0].entry, nullptr);
    EXPECT_EQ(control->patterns[0].entry, other.patterns[0].entry);  // shared
    // Two objects opened with the same id, but the tile was made once: the second took what the
    // cache already had.
    EXPECT_EQ(gPatternsMade, 1);
    // The test's own hold keeps the pattern alive after the cache drops it, so that its count can
    // still be read. The 2 is the cache's hold and this one; the two objects using it are not
    // counted in the pattern itself.
    KXPattern *shared = KXPatternRetain(control->patterns[0].entry);
    EXPECT_EQ(shared->references, 2u);

    // Changing the open object's pattern gives the old one back and takes
    // the new one at once.
    ASSERT_TRUE(control->SetPatternProp(KXslotback, Ref("201")));
    ASSERT_NE(control->patterns[0].entry, nullptr);
    EXPECT_NE(control->patterns[0].entry, shared);
    // Id 201 was not in the cache, so it had to be made. The pattern of id 200 remains, as the
    // other button still uses it.
    EXPECT_EQ(gPatternsMade, 2);
    // A colour in the slot gives the pattern back.
    ASSERT_TRUE(control->SetColorProp(KXslotback, Ref("1,2,3")));
    // The entry is removed from the object's list, not just emptied, so patterns[0] must not be
    // read after this.
    EXPECT_EQ(control->patternCount, 0);
    other.Close();
    EXPECT_EQ(other.patterns[0].entry, nullptr);
    EXPECT_EQ(shared->references, 1u);  // the cache's entry went with its last user
    KXPatternRelease(shared);
    control->Close();

    // Nothing is left held: the same image makes a new pattern on the next open.
    other.Open();
    // The third tile after 200 and 201: id 200 was dropped with its last user and had to be made
    // anew, although the test had held the old one for a while.
    EXPECT_EQ(gPatternsMade, 3);
    other.Close();
    // Closing twice gives back nothing more.
    other.Close();
    EXPECT_EQ(other.patterns[0].entry, nullptr);
}

TEST_F(ColorsTest, PatternThatCannotBeMadeIsTriedAgain)
{
    ASSERT_TRUE(control->SetPatternProp(KXslotback, Ref("300")));
    // Only the making fails. The image is still found through ResolveTile, so this is the case of
    // an image that exists but gives no pattern.
    KXpatternimagehooks.create = [](KXImage *, KXPattern **out) {
        *out = nullptr;
        return false;
    };
    control->Open();
    EXPECT_EQ(control->patterns[0].entry, nullptr);
    // Drawing without the pattern falls back to the stippled fill.
    control->SetForeground(dc, KXslotback, false, false);
    uint16_t style;
    KXPattern *pattern;
    int16_t x, y;
    dc->GetFillStyle(&style, &pattern, &x, &y);
    EXPECT_EQ(style, kKXFillStippled);
    control->Close();
    // The failed try left no user counted: once the image can be made, the
    // next open has it.
    KXpatternimagehooks.create = CreateTile;
    control->Open();
    EXPECT_NE(control->patterns[0].entry, nullptr);
    control->Close();
}

// Compares all 100 pixels of the rectangle with a rule for each sign of the offset. The rectangle
// covers 2 to 11 both ways. For 3 the strips are 3 thick along the bottom and right, from 9 to 11,
// and start 3 in, at 5. For -2 they are 2 thick along the top and left and stop 2 short of the far
// end, at 9.
TEST_F(ColorsTest, ShadowStrips)
{
    ASSERT_TRUE(control->SetColorProp(KXslotshadow, Ref("255,0,0")));
    const uint32_t red = Pixel(255, 0, 0);
    struct Case {
        int16_t offset;
        // Whether (x, y) of the 10 x 10 rectangle at (2, 2) is in a strip.
        bool (*inStrip)(int x, int y);
    };
    const Case cases[] = {
        {3, [](int x, int y) { return (y >= 9 && x >= 5) || (x >= 9 && y >= 5); }},
        {-2, [](int x, int y) { return (y < 4 && x < 10) || (x < 4 && y >= 4 && y < 10); }},
    };
    for (const Case &c : cases) {
        // A new canvas for each case, as the strips of the first would be counted in the second.
        MakeDC(14, 14, 0);
        control->DrawShadow(dc, KXRectangle{2, 2, 10, 10}, c.offset);
        for (int y = 2; y < 12; y++)
            for (int x = 2; x < 12; x++)
                EXPECT_EQ(At(x, y), c.inStrip(x, y) ? red : 0u) << "offset " << c.offset << " at " << x << "," << y;
        // The loops stay inside the rectangle, so these two corners of the canvas stand for the
        // area around it.
        EXPECT_EQ(At(0, 0), 0u);
        EXPECT_EQ(At(13, 13), 0u);
    }
}

TEST_F(ColorsTest, PlainBorderInsideTheRectangle)
{
    ASSERT_TRUE(control->SetColorProp(KXslotborder, Ref("0,0,255")));
    MakeDC(12, 12, 0);
    // Known attributes, to be compared after the call: drawing a border of width 2 must not leave
    // its own width or join in the context.
    dc->SetLineAttributes(1, 0, 0, 0);
    control->DrawBorder(dc, KXRectangle{1, 1, 10, 10}, 2);
    const uint32_t blue = Pixel(0, 0, 255);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            bool inside = x >= 1 && x < 11 && y >= 1 && y < 11;
            // The rectangle covers 1 to 10, and a band 2 wide lies wholly inside it: columns 1 and
            // 2 on the left, 9 and 10 on the right, and the same for rows. Pixels 0 and 11 must
            // stay untouched.
            bool band = inside && (x < 3 || x >= 9 || y < 3 || y >= 9);
            EXPECT_EQ(At(x, y), band ? blue : 0u) << x << "," << y;
        }
    // The caller's line attributes come back.
    uint16_t width, style, cap, join;
    dc->GetLineAttributes(&width, &style, &cap, &join);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(join, 0);
    // Width 0 draws nothing.
    MakeDC(12, 12, 0);
    control->DrawBorder(dc, KXRectangle{1, 1, 10, 10}, 0);
    for (uint32_t p : pixels)
        EXPECT_EQ(p, 0u);
}

// The colour of the bevel at a pixel on each of the four bands of a 2-wide
// bevel (outer top, inner top, inner bottom, outer bottom), mid-edge.
struct BevelSample {
    uint32_t outerTop, innerTop, innerBottom, outerBottom;
};

// Top, bottom and back get three different colours, none of them black, so that the pixel in the
// middle of an edge tells which one a band was drawn with. The flag for opaque is cleared first
// because it changes the outer band of type 1, which is checked on its own further down.
TEST_F(ColorsTest, BevelBandsByTypeAndLook)
{
    ASSERT_TRUE(control->SetColorProp(KXslottop, Ref("0,0,255")));
    ASSERT_TRUE(control->SetColorProp(KXslotbottom, Ref("255,255,0")));
    ASSERT_TRUE(control->SetColorProp(KXslotback, Ref("0,255,0")));
    const uint32_t top = Pixel(0, 0, 255), bottom = Pixel(255, 255, 0), back = Pixel(0, 255, 0);
    const uint32_t black = dc->GetBlack().pixel;
    control->flags &= ~KXobjectflagopaque;
    struct Case {
        uint16_t look, type;
        BevelSample expected;
    };
    const Case cases[] = {
        {1, 0, {top, back, bottom, black}},
        {1, 1, {back, top, bottom, black}},
        {1, 2, {bottom, black, 0u, top}},  // looks 1 and 4 keep the black of the band before
        {5, 2, {bottom, black, back, top}},
        {1, 3, {black, bottom, back, top}},
    };
    for (const Case &c : cases) {
        KXlookandfeel = c.look;
        MakeDC(12, 12, 0);
        control->Draw3DBorder(dc, KXRectangle{0, 0, 12, 12}, c.type, 2);
        // The 0 in the table marks the band that keeps black and is replaced here. It does not
        // mean an undrawn pixel, as it does in the check of the centre below.
        uint32_t innerBottom = c.expected.innerBottom != 0u ? c.expected.innerBottom : black;
        EXPECT_EQ(At(6, 0), c.expected.outerTop) << "look " << c.look << " type " << c.type;
        EXPECT_EQ(At(0, 6), c.expected.outerTop) << "look " << c.look << " type " << c.type;
        EXPECT_EQ(At(6, 1), c.expected.innerTop) << "look " << c.look << " type " << c.type;
        EXPECT_EQ(At(6, 10), innerBottom) << "look " << c.look << " type " << c.type;
        EXPECT_EQ(At(10, 6), innerBottom) << "look " << c.look << " type " << c.type;
        EXPECT_EQ(At(6, 11), c.expected.outerBottom) << "look " << c.look << " type " << c.type;
        EXPECT_EQ(At(6, 6), 0u) << "look " << c.look << " type " << c.type;
    }
    // A raised type 1 of an opaque object starts with grey.
    control->flags |= KXobjectflagopaque;
    MakeDC(12, 12, 0);
    control->Draw3DBorder(dc, KXRectangle{0, 0, 12, 12}, 1, 2);
    EXPECT_EQ(At(6, 0), dc->GetGray().pixel);
    EXPECT_EQ(At(6, 1), top);
    // Other widths and look 2: a band of the width in the top colour along
    // the top and left and in the bottom colour along the bottom and right,
    // taken reversed when pressed.
    for (uint16_t type : {0, 2}) {
        KXlookandfeel = KXlookandfeelmotif;
        MakeDC(12, 12, 0);
        control->Draw3DBorder(dc, KXRectangle{0, 0, 12, 12}, type, 3);
        // Type 2 is the pressed form, so the two colours trade places: light is then the bottom
        // colour and dark the top one.
        uint32_t light = type == 0 ? top : bottom, dark = type == 0 ? bottom : top;
        // Walks the three pixels of the band inward from each edge, 0 to 2 from the top and left
        // and 11 down to 9 from the bottom and right.
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(At(6, i), light) << type;
            EXPECT_EQ(At(i, 6), light) << type;
            EXPECT_EQ(At(6, 11 - i), dark) << type;
            EXPECT_EQ(At(11 - i, 6), dark) << type;
        }
        EXPECT_EQ(At(6, 3), 0u);
    }
    // Look 3 draws nothing; the width is capped at half the height.
    KXlookandfeel = 3;
    MakeDC(12, 12, 0);
    control->Draw3DBorder(dc, KXRectangle{0, 0, 12, 12}, 0, 2);
    EXPECT_EQ(At(6, 0), 0u);
    KXlookandfeel = KXlookandfeelmotif;
    MakeDC(12, 12, 0);
    // A height of 4 allows a width of 2 instead of the 9 asked for. Rows 0 and 1 are then the top
    // band and rows 2 and 3 the bottom one, so the colour changes between rows 1 and 2, which are
    // the two read here.
    control->Draw3DBorder(dc, KXRectangle{0, 0, 12, 4}, 0, 9);
    EXPECT_EQ(At(6, 1), top);
    EXPECT_EQ(At(6, 2), bottom);
}

// Sets text attributes of an open object as the text properties do, and
// makes its fonts follow.
bool SetOpenTextAttrs(KXObject *object, uint8_t mask, const char *font, uint16_t style, uint16_t size)
{
    // Setting the attributes alone does not give an open object its new font. The second step
    // works it out from the owner's font, which must therefore be up to date already. True means
    // that the attributes were taken, not that the font is another one.
    if (!object->SetTextAttrs(mask, font, style, size))
        return false;
    object->RecomputeFonts(object->owner != nullptr ? object->owner->font : nullptr);
    return true;
}

// Changes sizes at two levels of an open chain and looks at who shares which font object.
// Comparing pointers, not just sizes, shows that an object without attributes of its own uses its
// owner's font itself and not an equal copy.
TEST_F(ColorsTest, FontsSharedAlongTheOwnersAndMadeAgainOnChange)
{
    uint32_t before = KXFontCacheCount();
    // Set before opening, so that the stack already opens with this font. The objects are then
    // opened from the top down, and each finds its owner's font in place.
    ASSERT_TRUE(stack->SetTextAttrs(KXobjectfontownfont | KXobjectfontownsize, "Serif", 0, 12));
    for (ChainObject *object : {stack, card, group, control})
        object->Open();
    ASSERT_NE(stack->font, nullptr);
    EXPECT_EQ(stack->font->size, 12);
    // Objects that set nothing share the stack's font.
    EXPECT_EQ(card->font, stack->font);
    EXPECT_EQ(control->font, stack->font);
    // One reference for each of the four open objects.
    EXPECT_EQ(stack->font->references, 4u);

    // The group's own size gives it a font of its own, which the control
    // inside it then shares.
    ASSERT_TRUE(SetOpenTextAttrs(group, KXobjectfontownsize, nullptr, 0, 20));
    ASSERT_NE(group->font, stack->font);
    EXPECT_EQ(group->font->size, 20);
    EXPECT_EQ(KXNameGetCString(group->font->name), std::string("Serif"));
    EXPECT_EQ(control->font, group->font);
    EXPECT_EQ(card->font, stack->font);

    // The control's own size, then clearing it again.
    ASSERT_TRUE(SetOpenTextAttrs(control, KXobjectfontownsize, nullptr, 0, 9));
    ASSERT_NE(control->font, group->font);
    EXPECT_EQ(control->font->size, 9);
    // Size 0 under the size mask clears the object's own size, after which it takes the group's
    // font again.
    ASSERT_TRUE(SetOpenTextAttrs(control, KXobjectfontownsize, nullptr, 0, 0));
    EXPECT_EQ(control->font, group->font);

    // Clearing the group's size returns both to the stack's font.
    ASSERT_TRUE(SetOpenTextAttrs(group, KXobjectfontownsize, nullptr, 0, 0));
    EXPECT_EQ(group->font, stack->font);
    EXPECT_EQ(control->font, stack->font);

    for (ChainObject *object : {control, group, card, stack})
        object->Close();
    for (ChainObject *object : {control, group, card, stack})
        EXPECT_EQ(object->font, nullptr);
    EXPECT_EQ(KXFontCacheCount(), before);  // every font given back
}

// Opens the control alone. Its font still needs the font name and size set on the stack three
// levels up, although no owner has a font at that moment. The cache count at the end shows that
// the fonts made on the way were given back too.
TEST_F(ColorsTest, FontOpenedForAControlWhoseOwnersAreClosed)
{
    uint32_t before = KXFontCacheCount();
    ASSERT_TRUE(stack->SetTextAttrs(KXobjectfontownfont | KXobjectfontownsize, "Serif", 0, 14));
    ASSERT_TRUE(control->SetTextAttrs(KXobjectfontownstyle, nullptr, 1, 0));
    control->Open();
    ASSERT_NE(control->font, nullptr);
    EXPECT_EQ(control->font->size, 14);  // the stack's size, the control's style
    EXPECT_EQ(stack->font, nullptr);     // borrowed for the open only
    EXPECT_EQ(group->font, nullptr);
    control->Close();
    EXPECT_EQ(KXFontCacheCount(), before);
}

TEST_F(ColorsTest, PixelInEffectWalksTheOwnersWithoutAContext)
{
    // The same owners as drawing asks, but only their colours: a pattern
    // or a disabled object does not stop the walk.
    KXDisplay display;
    KXDisplay *savedDisplay = KXdisplay;
    // Without a drawing context the last default for the back slot comes from the display, so one
    // has to be in place. It is a local object: the global must be set back before the function
    // ends.
    KXdisplay = &display;
    ASSERT_TRUE(stack->SetColorProp(KXslotback, Ref("10,20,30")));
    // The control's own back is a pattern, which has no single pixel, so this walk goes on to the
    // stack's 10,20,30. Drawing stops at the pattern, as the end of the test shows.
    ASSERT_TRUE(control->SetPatternProp(KXslotback, Ref("3")));
    ASSERT_TRUE(group->SetColorProp(KXslotfore, Ref("0,255,0")));
    control->flags |= KXobjectflagdisabled;
    struct Case {
        const char *what;
        KXObject *object;
        uint16_t slot;
        uint32_t expected;
    };
    const Case cases[] = {
        {"past the control's own pattern", control, KXslotback, Pixel(10, 20, 30)},
        {"a disabled control's fore colour from its group", control, KXslotfore, Pixel(0, 255, 0)},
        {"slot 0 unset", card, KXslotfore, 0},
        {"hilite unset", control, KXslothilite, KXhilitecolor.pixel},
        {"focus unset", control, KXslotfocus, KXaccentcolor.pixel},
        {"shadow unset", control, KXslotshadow, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.object->GetColorPixel(c.slot), c.expected) << c.what;
    ASSERT_TRUE(stack->SetColorProp(KXslotback, Ref("")));
    // With the stack's colour gone the walk finds no back colour at any level, and the display's
    // background answers.
    EXPECT_EQ(control->GetColorPixel(KXslotback), display.GetBackground().pixel);
    // Drawing stops at the pattern and greys the disabled control's text.
    KXColor color;
    KXPattern *pattern;
    int16_t x, y;
    EXPECT_FALSE(Effective(control, KXslotback, false, false, &color, &pattern, &x, &y));
    EXPECT_EQ(EffectivePixel(control, KXslotfore), dc->GetGray().pixel);
    KXdisplay = savedDisplay;
}

// Tiles of the card test's patterns: id 200 is opaque, 201 lets its left
// pixel through, 202 lets both through.
const uint32_t kSolidTile = 200, kHalfTile = 201, kClearTile = 202;
const uint32_t kHalfRight = 0xFF00FF00u;
// Puts the id into the pointer as ResolveTile does, but here CreateCardTile reads it back: 201
// becomes 0xC90 and, moved down four bits, 201 again.
KXImage *ResolveCardTile(KXObject *, uint32_t id) { return reinterpret_cast<KXImage *>(uintptr_t(id) << 4); }
bool CreateCardTile(KXImage *image, KXPattern **out)
{
    uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(image) >> 4);
    uint32_t tile[2] = {kTileLeft, kTileRight};
    uint32_t format = uint32_t(kKXGfxRasterOpaque);
    // The see-through tiles need a format with alpha. In premultiplied form a clear pixel is 0 in
    // all its parts, so the left pixel is cleared for both ids and the right one only for 202.
    if (id != kSolidTile) {
        format = uint32_t(kKXGfxRasterPremultiplied);
        tile[0] = 0;
        tile[1] = id == kHalfTile ? kHalfRight : 0;
    }
    KXGfxRaster raster = {format, 2, 1, 8, tile};
    return KXPatternCreateWithRaster(raster, 1.0f, 0, out);
}

// A card of a real stack, drawn into pixels.
class CardColorsTest : public KXDrawPixelTest {
protected:
    // Unlike the chain fixture this one uses a real stack and card and so needs the script
    // runtime. The hooks are put in place before the card opens, since that is when patterns are
    // taken.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        ASSERT_TRUE(KXPatternCacheOpen());
        savedHooks = KXpatternimagehooks;
        KXpatternimagehooks = {ResolveCardTile, CreateCardTile};
        savedLook = KXlookandfeel;
        stack = new KXStack;
        stack->SetName("colours");
        stack->id = 100;
        card = kxtest::MakeCard(stack, 1);
        card->rect = KXRectangle{0, 0, 16, 12};
        stack->currentCard = card;
        // Marks the stack as open without going through its Open. Whatever opening would have
        // done, such as taking patterns or a font, the tests that need it must ask for themselves.
        stack->openCount = 1;
        card->Open();
    }
    void TearDown() override
    {
        // The order mirrors SetUp: the card is closed while its stack still counts as open, the
        // count set by hand is undone, and the stack is deleted before the pattern cache closes
        // and the runtime stops.
        card->Close();
        stack->openCount = 0;
        delete stack;
        KXlookandfeel = savedLook;
        KXpatternimagehooks = savedHooks;
        KXPatternCacheClose();
        kxtest::ScriptRuntimeStop();
        KXDrawPixelTest::TearDown();
    }
    void DrawCard()
    {
        // The canvas starts in a colour that no test expects, so a pixel the card failed to paint
        // cannot pass for black or for the background.
        MakeDC(16, 12, 0xFF123456u);
        card->Draw(dc, KXRectangle{0, 0, 16, 12});
    }

    KXVariable *log = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    KXPatternImageHooks savedHooks;
    uint16_t savedLook = 0;
};

TEST_F(CardColorsTest, PatternThatLetsThroughGetsTheStacksBackground)
{
    struct Case {
        const char *what;
        const char *cardPattern;
        const char *stackColor;    // or empty
        const char *stackPattern;  // or empty
        uint32_t left, right;      // the pixels under the tile's two columns
    };
    const Case cases[] = {
        {"opaque pattern alone", "200", "10,20,30", "", kTileLeft, kTileRight},
        {"over the stack's colour", "201", "10,20,30", "", Pixel(10, 20, 30), kHalfRight},
        {"over the stack's opaque pattern", "201", "", "200", kTileLeft, kHalfRight},
        {"over black under a see-through stack pattern", "201", "", "202", Pixel(0, 0, 0), kHalfRight},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(card->SetPatternProp(KXslotback, Ref(c.cardPattern))) << c.what;
        // The empty texts of a row also clear what the row before set on the stack. Colour comes
        // before pattern because a colour takes away the slot's pattern, while clearing the
        // pattern leaves the colour in place.
        ASSERT_TRUE(stack->SetColorProp(KXslotback, Ref(c.stackColor))) << c.what;
        ASSERT_TRUE(stack->SetPatternProp(KXslotback, Ref(c.stackPattern))) << c.what;
        stack->AcquirePatterns();
        DrawCard();
        // Column 4 is even and shows the left pixel of the tile, column 5 the right one. The left
        // is the one that lets through in tiles 201 and 202.
        EXPECT_EQ(At(4, 5), c.left) << c.what;
        EXPECT_EQ(At(5, 5), c.right) << c.what;
    }
}

// The card's own width is 2. In look 4, modes 7 and 10 add one pixel, and modes 6 and 11 on either
// side do not; another look or a hidden border gives 2 or 0 whatever the mode.
TEST_F(CardColorsTest, BorderWidthByLookAndWindowMode)
{
    struct Case {
        uint16_t look;
        uint32_t mode;
        bool showBorder;
        uint16_t expected;
    };
    card->borderWidth = 2;
    const Case cases[] = {
        {4, 7, true, 3},  {4, 10, true, 3}, {4, 11, true, 2}, {4, 6, true, 2},
        {5, 8, true, 2},  {4, 8, false, 0}, {2, 9, true, 2},
    };
    for (const Case &c : cases) {
        KXlookandfeel = c.look;
        stack->mode = c.mode;
        card->SetFlag(KXcardflagshowborder, c.showBorder);
        EXPECT_EQ(card->GetBorderWidth(), c.expected) << c.look << " " << c.mode << " " << c.showBorder;
    }
    stack->mode = 0;
}

// Reads single pixels from the middle of each line of the frame and from some corners. Back,
// frame, white and the two greys all differ, so a line that is off by one pixel shows up as a
// wrong colour.
TEST_F(CardColorsTest, NativeFrameOfAMenuInTheMacintoshLook)
{
    KXlookandfeel = KXlookandfeelmacintosh;
    stack->mode = 8;
    card->SetFlag(KXcardflagthreed, false);
    card->borderWidth = 1;
    card->SetFlag(KXcardflagshowborder, true);
    ASSERT_TRUE(card->SetColorProp(KXslotback, Ref("200,200,0")));
    ASSERT_TRUE(card->SetColorProp(KXslotborder, Ref("0,0,255")));
    DrawCard();
    const uint32_t white = dc->GetWhite().pixel, grey = dc->GetGray().pixel;
    // The outermost shade on the right and bottom is a fixed grey of its own, not the grey of the
    // context used one pixel inside the frame.
    const uint32_t dark = Pixel(112, 112, 112), frame = Pixel(0, 0, 255), back = Pixel(200, 200, 0);
    struct Sample {
        int x, y;
        uint32_t expected;
    };
    // A 16 x 12 card: the frame on 15 x 11, lit at 1, shaded at 13 and 15.
    const Sample samples[] = {
        {0, 0, frame}, {6, 0, frame},  {1, 1, white}, {6, 1, white},  {1, 6, white},  {13, 9, grey},
        {6, 9, grey},  {13, 5, grey},  {6, 11, dark}, {15, 5, dark},  {6, 10, frame}, {14, 5, frame},
        {6, 5, back},  {2, 2, back},
    };
    for (const Sample &s : samples)
        EXPECT_EQ(At(s.x, s.y), s.expected) << s.x << "," << s.y;
    // The plain frame in another mode.
    stack->mode = 3;
    DrawCard();
    // In mode 3 the frame is one pixel wide on the full 16 x 12 rectangle: (1, 1) is already
    // background and the far corner (15, 11) belongs to the frame. In mode 8 that column and row
    // carry the dark shade.
    EXPECT_EQ(At(1, 1), back);
    EXPECT_EQ(At(15, 11), frame);
    stack->mode = 0;
}

// An object that is not open normally just remembers the id of its pattern. The rows show the
// exception: a closed stack in the prepared state takes the pattern when it is set. The state
// counts for the stack alone, not for its cards.
TEST_F(CardColorsTest, StackPreparedForSubstacksTakesItsPatternsAtOnce)
{
    KXStack closed;
    closed.SetName("closed");
    KXCard *closedCard = kxtest::MakeCard(&closed, 1);
    struct Case {
        const char *what;
        KXObject *object;
        bool prepared;
        bool expected;
    };
    const Case cases[] = {
        {"a closed stack", &closed, false, false},
        {"a stack prepared for its substacks", &closed, true, true},
        {"a card of the prepared stack", closedCard, true, false},
        {"an open card", card, false, true},
    };
    for (const Case &c : cases) {
        closed.stackState = c.prepared ? uint32_t(KXstackpreparedsubstacks) : 0u;
        ASSERT_TRUE(c.object->SetPatternProp(KXslotback, Ref("200"))) << c.what;
        uint16_t at;
        // The position in the pattern list has to be looked up, as the list holds only the slots
        // that have a pattern and is not indexed by slot.
        ASSERT_TRUE(c.object->FindPattern(KXslotback, &at)) << c.what;
        EXPECT_EQ(c.object->patterns[at].entry != nullptr, c.expected) << c.what;
        ASSERT_TRUE(c.object->SetPatternProp(KXslotback, Ref(""))) << c.what;
    }
    // Patterns a prepared stack still holds are given back with it.
    closed.stackState = KXstackpreparedsubstacks;
    // Left in place on purpose. The local stack is destroyed at the end of this function, while
    // the pattern cache is still open; TearDown closes it afterwards.
    ASSERT_TRUE(closed.SetPatternProp(KXslotfore, Ref("201")));
}

TEST_F(CardColorsTest, TextAttributesFromTheDefaultStackForAnObjectWithoutOwner)
{
    KXDispatch home;
    KXDispatch *savedHome = KXdispatcher;
    KXStack *savedDefault = KXdefaultstack;
    KXdispatcher = &home;
    KXdefaultstack = stack;
    ASSERT_TRUE(stack->SetTextAttrs(KXobjectfontownfont | KXobjectfontownsize, "Serif", 0, 18));
    KXButton loose;
    // The button sets a style and nothing else. Its font name and size must come from elsewhere,
    // and as it has no owner, the default stack supplies them.
    ASSERT_TRUE(loose.SetTextAttrs(KXobjectfontownstyle, nullptr, 1, 0));
    KXName *font;
    uint16_t size, style;
    loose.GetFontAttrs(&font, &size, &style);
    EXPECT_STREQ(font != nullptr ? KXNameGetCString(font) : "", "Serif");
    EXPECT_EQ(size, 18);
    EXPECT_EQ(style, 1);
    // The home object asks no one, and the default stack not itself.
    home.GetFontAttrs(&font, &size, &style);
    EXPECT_EQ(font, nullptr);
    EXPECT_EQ(size, 0);
    stack->GetFontAttrs(&font, &size, &style);
    EXPECT_EQ(size, 18);
    // An owner of the default stack other than the home object does not
    // ask the default stack back.
    KXStack above;
    // This object has no owner either, but it owns the default stack. If it asked that stack, the
    // stack would ask it in turn, and the question would go round in a circle. So it answers size
    // 0, while the stack combines its own size 18 with the style 3 found here.
    ASSERT_TRUE(above.SetTextAttrs(KXobjectfontownstyle, nullptr, 3, 0));
    stack->owner = &above;
    above.GetFontAttrs(&font, &size, &style);
    EXPECT_EQ(size, 0);
    stack->GetFontAttrs(&font, &size, &style);
    EXPECT_EQ(size, 18);
    EXPECT_EQ(style, 3);
    // The owner and both globals point at local objects or at values of this test, so they are put
    // back before those objects go out of scope. The fixture's stack outlives them.
    stack->owner = nullptr;
    KXdispatcher = savedHome;
    KXdefaultstack = savedDefault;
}

TEST_F(CardColorsTest, ImagesOfTheBehaviorsStackFirstAlternativeIdsIncluded)
{
    // The library stack holds the behavior button and an image whose
    // alternative id is 5000; the fixture's stack an image of id 5000.
    KXStack *library = new KXStack;
    library->SetName("library");
    library->id = 200;
    KXButton *behavior = kxtest::MakeButton(20, "behavior", library, KXRectangle{0, 0, 5, 5});
    library->AddControl(behavior);
    KXImage *shared = kxtest::PlaceControl(new KXImage, 30, "shared", library, KXRectangle{0, 0, 5, 5});
    // Makes 5000 ambiguous on purpose: in the library it is the alternative id of one image, in
    // the fixture's stack the plain id of another. Which of the two comes back shows the order of
    // the search.
    shared->altId = 5000;
    library->AddControl(shared);
    KXImage *own = kxtest::PlaceControl(new KXImage, 5000, "own", stack, KXRectangle{0, 0, 5, 5});
    stack->AddControl(own);
    KXImage *local = kxtest::PlaceControl(new KXImage, 40, "local", stack, KXRectangle{0, 0, 5, 5});
    stack->AddControl(local);
    KXButton *user = kxtest::MakeButton(50, "user", card, KXRectangle{0, 0, 5, 5});
    stack->AddControl(user);
    KXName *libraryName;
    ASSERT_TRUE(KXNameCreate("library", &libraryName));
    // The use is acquired by the behavior's id and the name of its stack, and the binding to the
    // button object follows as a separate step. The name is released in between, as this test has
    // no further need of it.
    user->parentScript = KXParentScriptUse::Acquire(user, 20, libraryName);
    KXNameRelease(libraryName);
    ASSERT_NE(user->parentScript, nullptr);
    ASSERT_TRUE(KXParentScriptBind(user, behavior));

    EXPECT_EQ(user->ResolveImageById(5000), shared);  // the behavior's stack first
    EXPECT_EQ(user->ResolveImageById(30), shared);
    EXPECT_EQ(user->ResolveImageByName("shared"), shared);
    EXPECT_EQ(user->ResolveImageById(40), local);  // then the object's own stack
    EXPECT_EQ(card->ResolveImageById(5000), own);  // the card has no behavior
    EXPECT_EQ(user->ResolveImageById(41), nullptr);

    // Ends the user's tie to the behavior before the library that holds it is deleted.
    user->parentScript->Release();
    user->parentScript = nullptr;
    delete library;
}

// Fonts of real containers, with the display's fonts.
class ContainerFontsTest : public CardColorsTest {
protected:
    // The base fixture has already opened the card, without the font loader set here. The card is
    // closed and opened again so that it, the group and the button take their fonts from the
    // stack's new attributes. The stack's font is opened by hand, since the stack is open in count
    // only.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(CardColorsTest::SetUp());
        KXGfxLibraryInitialize();
        KXFontInitialize();
        KXfontloader = KXGdiFontLoad;
        card->Close();
        ASSERT_TRUE(stack->SetTextAttrs(KXobjectfontownfont | KXobjectfontownsize, "DejaVu Sans", 0, 12));
        stack->OpenFont();
        group = kxtest::MakeGroup(10, "g", card, KXRectangle{0, 0, 10, 10});
        button = kxtest::MakeButton(11, "b", group, KXRectangle{0, 0, 5, 5});
        stack->AddControl(group);
        kxtest::ShowOnCard(card, group);
        card->Open();
        ASSERT_EQ(group->openCount, 1u);
        ASSERT_EQ(button->openCount, 1u);
    }
    void TearDown() override
    {
        // Fonts must be given back before the font code is shut down: the card closes first, then
        // the stack lets go of its own. The card is opened once more only to balance the Close in
        // the base fixture, and the loader and libraries go last.
        card->Close();
        stack->ReleaseFont();
        card->Open();  // as the base fixture closes it
        CardColorsTest::TearDown();
        KXfontloader = nullptr;
        KXGdiFontsFree();
        KXFontFinalize();
        KXGfxLibraryFinalize();
    }
    // Sets the text property as a script does.
    int SetText(KXObject *object, uint32_t property, const char *text)
    {
        KXWorkValue w;
        w.SetStaticCString(text);
        return object->SetProp(0, property, w);
    }
    KXGroup *group = nullptr;
    KXButton *button = nullptr;
};

// The rows build on each other, so their order matters. After the third, card, group and button
// have the sizes 14, 20 and 9, all their own. Clearing the group's drops it to the card's 14 and
// leaves the button at 9; clearing the other two brings all three back to the stack's 12.
TEST_F(ContainerFontsTest, ChangesPassDownThroughCardAndGroup)
{
    ASSERT_NE(stack->font, nullptr);
    EXPECT_EQ(button->font, stack->font);
    struct Case {
        const char *what;
        KXObject *object;
        uint32_t property;
        const char *value;
        uint16_t cardSize, groupSize, buttonSize;
    };
    const Case cases[] = {
        {"the group's size", group, KXpropertytextsize, "20", 12, 20, 20},
        {"the button's own size", button, KXpropertytextsize, "9", 12, 20, 9},
        {"the card's size reaches only the group", card, KXpropertytextsize, "14", 14, 20, 9},
        {"the group's size cleared", group, KXpropertytextsize, "", 14, 14, 9},
        {"the button's cleared", button, KXpropertytextsize, "", 14, 14, 14},
        {"the card's cleared", card, KXpropertytextsize, "", 12, 12, 12},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(SetText(c.object, c.property, c.value), 1) << c.what;
        ASSERT_NE(button->font, nullptr) << c.what;
        EXPECT_EQ(card->font->size, c.cardSize) << c.what;
        EXPECT_EQ(group->font->size, c.groupSize) << c.what;
        EXPECT_EQ(button->font->size, c.buttonSize) << c.what;
    }
    // Not only the same size but the same font object as at the start, so no copy was left behind
    // on the way.
    EXPECT_EQ(button->font, stack->font);
    // Unchanged fonts answer false; a group showing its name answers true.
    EXPECT_FALSE(card->RecomputeFonts(stack->font));
    EXPECT_FALSE(group->RecomputeFonts(card->font));
    group->SetFlag(KXgroupflagshowname, true);
    ASSERT_TRUE(group->SetTextAttrs(KXobjectfontownstyle, nullptr, KXtextstyleplain | KXtextstyleitalic, 0));
    EXPECT_TRUE(group->RecomputeFonts(card->font));
}

// The group is on two open cards at once. Opening the second makes that card the owner, and the
// group's font follows it from 12 to 20, taking the button along.
TEST_F(ContainerFontsTest, SharedGroupTakesTheFontOfTheCardItOpensOn)
{
    KXCard *second = kxtest::MakeCard(stack, 2);
    ASSERT_TRUE(second->SetTextAttrs(KXobjectfontownsize, nullptr, 0, 20));
    kxtest::ShowOnCard(second, group);
    second->Open();
    ASSERT_EQ(group->openCount, 2u);
    EXPECT_EQ(group->owner, second);
    ASSERT_NE(button->font, nullptr);
    EXPECT_EQ(group->font->size, 20);
    EXPECT_EQ(button->font->size, 20);
    second->Close();
    // The owner is set back by hand, and the font is then worked out again from the first card.
    // The assertion holds because the size really changes, from 20 to 12.
    group->owner = card;
    ASSERT_TRUE(group->RecomputeFonts(card->font));
    EXPECT_EQ(button->font->size, 12);
}

TEST_F(ContainerFontsTest, ClosedMainStackLendsItsNewFontToAnOpenSubstack)
{
    // The main stack is closed; its substack is open and shares the font
    // the main stack lent it when it opened.
    KXStack *main = new KXStack;
    main->SetName("main");
    ChainObject home(KXobjecttypebase, nullptr, {0, 0, 10, 10});
    // Gives the main stack an owner that is not a stack. The owner is a local object, so the main
    // stack must be deleted before the function ends.
    main->owner = &home;
    ASSERT_TRUE(main->SetTextAttrs(KXobjectfontownfont | KXobjectfontownsize, "DejaVu Sans", 0, 10));
    KXStack *sub = new KXStack;
    sub->SetName("sub");
    main->AddSubstack(sub);
    sub->owner = main;
    sub->OpenFont();
    // Marks the substack as open, with the font it has just taken. A change on the main stack has
    // to find it through the list of substacks, since the main stack itself is closed and holds no
    // font.
    sub->openCount = 1;
    ASSERT_NE(sub->font, nullptr);
    EXPECT_EQ(sub->font->size, 10);
    EXPECT_EQ(main->font, nullptr);

    ASSERT_EQ(SetText(main, KXpropertytextsize, "16"), 1);
    ASSERT_NE(sub->font, nullptr);
    EXPECT_EQ(sub->font->size, 16);
    EXPECT_EQ(main->font, nullptr);  // lent for the change only
    ASSERT_EQ(SetText(main, KXpropertytextfont, "DejaVu Serif"), 1);
    EXPECT_STREQ(KXNameGetCString(sub->font->name), "DejaVu Serif");

    // The count was set by hand and the font opened by hand, so both are undone here before the
    // stacks are deleted.
    sub->openCount = 0;
    sub->ReleaseFont();
    delete main;
}

TEST_F(ContainerFontsTest, MeasuredTextInTheObjectsFont)
{
    const char text[] = "Measured";
    KXRectangle open = button->MeasureText(KXStringRef(text, 8));
    ASSERT_NE(button->font, nullptr);
    int32_t ascent = KXFontGetAscent(button->font), descent = KXFontGetDescent(button->font);
    ASSERT_GT(ascent, 0);
    EXPECT_EQ(open.x, 0);
    // The rectangle is measured from the baseline at y 0: it starts one ascent above, hence the
    // negative y, and reaches one descent below.
    EXPECT_EQ(open.y, -ascent);
    EXPECT_EQ(open.height, ascent + descent);
    EXPECT_GT(open.width, 30);
    // A closed object opens its font for the measure and gives it back.
    KXButton loose;
    // The button takes the font name through the group and differs in size alone, 24 against 12,
    // so the same text must come out wider and higher.
    loose.owner = group;
    ASSERT_TRUE(loose.SetTextAttrs(KXobjectfontownsize, nullptr, 0, 24));
    KXRectangle larger = loose.MeasureText(KXStringRef(text, 8));
    EXPECT_EQ(loose.font, nullptr);
    EXPECT_GT(larger.width, open.width);
    EXPECT_GT(larger.height, open.height);
    // Cuts the link before the local button is destroyed, as the group belongs to the fixture.
    loose.owner = nullptr;
}

// A display with (or without) a default colour table.
class TableDisplay : public KXDisplay {
public:
    // Returning null is how this display says that it has no table, which the first test below
    // switches on halfway through.
    const KXColor *GetDefaultColors() override { return hasTable ? table : nullptr; }
    KXColor table[8];
    bool hasTable = true;
};

// Gives each table entry a red that names its position, so that the look colours tell which entry
// they came from: entry 3, for instance, has red 0x3000.
TEST(LookColors, TakenFromTheDisplaysTableAndResolved)
{
    TableDisplay display;
    for (uint16_t i = 0; i < 8; i++)
        display.table[i] = KXColor{0, uint16_t(i * 0x1000), uint16_t(0x100), uint16_t(0x2020), 0};
    KXColor saved[7];
    std::copy(KXlookcolors, KXlookcolors + 7, saved);
    // All seven start with a red that no table entry has, so a colour that was not replaced can be
    // recognised.
    for (KXColor &color : KXlookcolors)
        color = KXColor{0, 0xFFFF, 0x100, 0x2020, 0};
    KXDisplay *savedDisplay = KXdisplay;
    KXdisplay = &display;

    KXObject::RefreshColors();
    // Positions 1 to 4 take the entries of the same number, position 5 takes entry 6, and
    // positions 0 and 6 keep the red they had.
    const uint16_t expectedRed[7] = {0xFFFF, 0x1000, 0x2000, 0x3000, 0x4000, 0x6000, 0xFFFF};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(KXlookcolors[i].red, expectedRed[i]) << i;
        // The pixel uses the upper byte of each component: red 0x1000 gives 0x10, green 0x100
        // gives 1 and blue 0x2020 gives 0x20. The two colours that kept their values have their
        // pixel resolved as well.
        EXPECT_EQ(KXlookcolors[i].pixel, Pixel(expectedRed[i] >> 8, 1, 0x20)) << i;
    }
    // Without a table only the pixels are resolved again.
    display.hasTable = false;
    // Pure green with a pixel of 0. The refresh without a table must fill in the pixel from the
    // components, and the next check shows that red 0x1000 from the earlier table is still there.
    KXlookcolors[2] = KXColor{0, 0, 0xFFFF, 0, 0};
    KXObject::RefreshColors();
    EXPECT_EQ(KXlookcolors[2].pixel, Pixel(0, 255, 0));
    EXPECT_EQ(KXlookcolors[1].red, 0x1000);

    KXdisplay = savedDisplay;
    std::copy(saved, saved + 7, KXlookcolors);
}

TEST(LookColors, TakenAgainWhenTheLookAndFeelChanges)
{
    const uint32_t kLookAndFeel = 126;
    TableDisplay display;
    for (uint16_t i = 0; i < 8; i++)
        display.table[i] = KXColor{0, uint16_t(0x1000 + i), 0, 0, 0};
    KXColor saved[7];
    std::copy(KXlookcolors, KXlookcolors + 7, saved);
    KXDisplay *savedDisplay = KXdisplay;
    uint16_t savedLook = KXlookandfeel;
    KXdisplay = &display;
    // Starts from another look, so that setting Macintosh is a real change. The red of 7 is a mark
    // no table entry has, and it disappears once the colours are taken again.
    KXlookandfeel = KXlookandfeelwindows95;
    KXlookcolors[2].red = 7;

    KXWorkValue w;
    w.SetStaticCString("Macintosh");
    ASSERT_EQ(KXInteractionPropertySet(kLookAndFeel, w, 0, 0), KXglobalpropdone);
    EXPECT_EQ(KXlookandfeel, 4);
    EXPECT_EQ(KXlookcolors[2].red, 0x1002);
    // Position 5 again takes entry 6, hence 0x1006 and not 0x1005.
    EXPECT_EQ(KXlookcolors[5].red, 0x1006);
    // The same look again changes nothing.
    KXlookcolors[2].red = 7;
    // The name is matched without regard to case, so this counts as the look already set and the
    // mark of 7 survives. Reading the property back gives the engine's own spelling, not the one
    // passed in.
    w.SetStaticCString("macintosh");
    ASSERT_EQ(KXInteractionPropertySet(kLookAndFeel, w, 0, 0), KXglobalpropdone);
    EXPECT_EQ(KXlookcolors[2].red, 7);
    ASSERT_EQ(KXInteractionPropertyGet(kLookAndFeel, w), KXglobalpropdone);
    EXPECT_EQ(std::string(w.GetText().data, w.GetText().length), "Macintosh");

    KXlookandfeel = savedLook;
    KXdisplay = savedDisplay;
    std::copy(saved, saved + 7, KXlookcolors);
}

}  // namespace
