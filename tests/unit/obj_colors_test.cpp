// The colour or pattern in effect over an owner chain built here, how it
// is applied to a drawing context, the patterns taken from and given back
// to the pattern cache as objects open and close, and the bevel, border
// and shadow helpers read back pixel by pixel.
#include "objects/obj_object.h"

#include "graphics/draw/drw_pattern.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_lookcolors.h"
#include "objects/obj_objectfont.h"
#include "objects/obj_visitor.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "tests/support/draw_pixels.h"
#include "tests/support/script_runtime.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class ChainObject : public KXObject {
public:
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
        if (!visitor->OnObject(this))
            return false;
        for (KXObject *held : contents)
            if (!held->Visit(mode, part, visitor))
                return false;
        return true;
    }
    uint32_t type;
    std::vector<KXObject *> contents;
    static uint32_t lastId;
};
uint32_t ChainObject::lastId = 0;

KXStringRef Ref(const char *text) { return KXStringRef(text, uint32_t(std::strlen(text))); }

uint32_t Pixel(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// Pattern images stand in for image objects: id n names a 2 x 1 tile whose
// left pixel is kTileLeft and right pixel kTileRight.
const uint32_t kTileLeft = 0xFF0000FFu, kTileRight = 0xFFFFFF00u;
int gPatternsMade = 0;
KXImage *ResolveTile(KXObject *, uint32_t id) { return reinterpret_cast<KXImage *>(uintptr_t(id) << 4); }
bool CreateTile(KXImage *, KXPattern **out)
{
    gPatternsMade++;
    uint32_t tile[2] = {kTileLeft, kTileRight};
    KXGfxRaster raster = {uint32_t(kKXGfxRasterOpaque), 2, 1, 8, tile};
    return KXPatternCreateWithRaster(raster, 1.0f, 0, out);
}

// stack > card > group > control (a button), each placed apart so that
// pattern origins tell them apart.
class ColorsTest : public KXDrawPixelTest {
protected:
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
        KXaccentcolor = KXColor{Pixel(0, 0, 200), 0, 0, 200 * 257};
        KXhilitecolor = KXColor{Pixel(200, 0, 0), 200 * 257, 0, 0};
        stack = new ChainObject(KXobjecttypestack, nullptr, {0, 0, 40, 40});
        card = new ChainObject(KXobjecttypecard, stack, {0, 0, 40, 40});
        group = new ChainObject(KXobjecttypegroup, card, {3, 5, 30, 30});
        control = new ChainObject(KXobjecttypebutton, group, {7, 2, 20, 20});
        stack->contents.push_back(card);
        card->contents.push_back(group);
        group->contents.push_back(control);
        MakeDC(40, 40, 0);
    }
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
        return object->GetEffectiveColor(slot, first, area, color, pattern, x, y, dc, object);
    }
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
    ChainObject *chain[] = {control, group, card, stack};
    for (const Case &c : cases) {
        ASSERT_TRUE(chain[c.setter]->SetColorProp(c.slot, Ref(c.text))) << c.what;
        EXPECT_EQ(EffectivePixel(control, c.slot), c.expected) << c.what;
        ASSERT_TRUE(chain[c.setter]->SetColorProp(c.slot, Ref(""))) << c.what;
    }
    // The nearest owner that sets the slot wins.
    ASSERT_TRUE(stack->SetColorProp(KXslotback, Ref("1,1,1")));
    ASSERT_TRUE(group->SetColorProp(KXslotback, Ref("2,2,2")));
    EXPECT_EQ(EffectivePixel(control, KXslotback), Pixel(2, 2, 2));
    EXPECT_EQ(EffectivePixel(card, KXslotback), Pixel(1, 1, 1));
}

TEST_F(ColorsTest, EngineDefaultsPerSlot)
{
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
    ASSERT_NE(KXaccentcolor.pixel, KXhilitecolor.pixel);
    for (const Case &c : cases)
        EXPECT_EQ(EffectivePixel(c.asking, c.slot, c.first), c.expected) << "slot " << c.slot << " first " << c.first;
}

TEST_F(ColorsTest, DisabledGreyAndOpaqueAreaWhite)
{
    control->flags |= KXobjectflagdisabled;
    EXPECT_EQ(EffectivePixel(control, KXslotfore), dc->GetGray().pixel);
    ASSERT_TRUE(control->SetColorProp(KXslotfore, Ref("9,9,9")));
    EXPECT_EQ(EffectivePixel(control, KXslotfore), Pixel(9, 9, 9));  // its own colour still holds
    control->flags &= ~KXobjectflagdisabled;

    control->flags |= KXobjectflagopaque;
    ASSERT_TRUE(stack->SetColorProp(KXslotback, Ref("5,5,5")));
    EXPECT_EQ(EffectivePixel(control, KXslotback, false, true), dc->GetWhite().pixel);
    EXPECT_EQ(EffectivePixel(control, KXslotback, false, false), Pixel(5, 5, 5));
    KXlookandfeel = 2;
    EXPECT_EQ(EffectivePixel(control, KXslotback, false, true), Pixel(5, 5, 5));
}

TEST_F(ColorsTest, PatternInEffectAndItsOrigin)
{
    ASSERT_TRUE(stack->SetPatternProp(KXslotback, Ref("7")));
    ASSERT_TRUE(group->SetPatternProp(KXslotborder, Ref("8")));
    stack->Open();
    group->Open();
    KXColor color;
    KXPattern *pattern = nullptr;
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
    EXPECT_EQ(At(0, 0), kTileLeft);
    EXPECT_EQ(At(1, 0), kTileRight);
    EXPECT_EQ(At(2, 0), kTileLeft);
    // The border tiles from the group's left edge, x 3.
    control->SetForeground(dc, KXslotborder, false, false);
    dc->FillRect(KXRectangle{0, 1, 4, 1}, false);
    EXPECT_EQ(At(3, 1), kTileLeft);
    EXPECT_EQ(At(2, 1), kTileRight);
    group->Close();
    stack->Close();
}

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
        dc->FillRect(KXRectangle{0, int16_t(row), 2, 1}, false);
        EXPECT_EQ(At(1, row), c.expected) << "slot " << c.slot << " reversed " << c.reversed;
        row++;
    }
}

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
    EXPECT_EQ(gPatternsMade, 1);
    KXPattern *shared = KXPatternRetain(control->patterns[0].entry);
    EXPECT_EQ(shared->references, 2u);

    // Changing the open object's pattern gives the old one back and takes
    // the new one at once.
    ASSERT_TRUE(control->SetPatternProp(KXslotback, Ref("201")));
    ASSERT_NE(control->patterns[0].entry, nullptr);
    EXPECT_NE(control->patterns[0].entry, shared);
    EXPECT_EQ(gPatternsMade, 2);
    // A colour in the slot gives the pattern back.
    ASSERT_TRUE(control->SetColorProp(KXslotback, Ref("1,2,3")));
    EXPECT_EQ(control->patternCount, 0);
    other.Close();
    EXPECT_EQ(other.patterns[0].entry, nullptr);
    EXPECT_EQ(shared->references, 1u);  // the cache's entry went with its last user
    KXPatternRelease(shared);
    control->Close();

    // Nothing is left held: the same image makes a new pattern on the next open.
    other.Open();
    EXPECT_EQ(gPatternsMade, 3);
    other.Close();
    // Closing twice gives back nothing more.
    other.Close();
    EXPECT_EQ(other.patterns[0].entry, nullptr);
}

TEST_F(ColorsTest, PatternThatCannotBeMadeIsTriedAgain)
{
    ASSERT_TRUE(control->SetPatternProp(KXslotback, Ref("300")));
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
        MakeDC(14, 14, 0);
        control->DrawShadow(dc, KXRectangle{2, 2, 10, 10}, c.offset);
        for (int y = 2; y < 12; y++)
            for (int x = 2; x < 12; x++)
                EXPECT_EQ(At(x, y), c.inStrip(x, y) ? red : 0u) << "offset " << c.offset << " at " << x << "," << y;
        EXPECT_EQ(At(0, 0), 0u);
        EXPECT_EQ(At(13, 13), 0u);
    }
}

TEST_F(ColorsTest, PlainBorderInsideTheRectangle)
{
    ASSERT_TRUE(control->SetColorProp(KXslotborder, Ref("0,0,255")));
    MakeDC(12, 12, 0);
    dc->SetLineAttributes(1, 0, 0, 0);
    control->DrawBorder(dc, KXRectangle{1, 1, 10, 10}, 2);
    const uint32_t blue = Pixel(0, 0, 255);
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 12; x++) {
            bool inside = x >= 1 && x < 11 && y >= 1 && y < 11;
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
        KXlookandfeel = 2;
        MakeDC(12, 12, 0);
        control->Draw3DBorder(dc, KXRectangle{0, 0, 12, 12}, type, 3);
        uint32_t light = type == 0 ? top : bottom, dark = type == 0 ? bottom : top;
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
    KXlookandfeel = 2;
    MakeDC(12, 12, 0);
    control->Draw3DBorder(dc, KXRectangle{0, 0, 12, 4}, 0, 9);
    EXPECT_EQ(At(6, 1), top);
    EXPECT_EQ(At(6, 2), bottom);
}

TEST_F(ColorsTest, FontsSharedAlongTheOwnersAndMadeAgainOnChange)
{
    uint32_t before = KXFontCacheCount();
    ASSERT_TRUE(stack->SetTextAttrs(KXobjectfontownfont | KXobjectfontownsize, "Serif", 0, 12));
    for (ChainObject *object : {stack, card, group, control})
        object->Open();
    ASSERT_NE(stack->font, nullptr);
    EXPECT_EQ(stack->font->size, 12);
    // Objects that set nothing share the stack's font.
    EXPECT_EQ(card->font, stack->font);
    EXPECT_EQ(control->font, stack->font);
    EXPECT_EQ(stack->font->references, 4u);

    // The group's own size gives it a font of its own, which the control
    // inside it then shares.
    ASSERT_TRUE(group->SetTextAttrs(KXobjectfontownsize, nullptr, 0, 20));
    ASSERT_NE(group->font, stack->font);
    EXPECT_EQ(group->font->size, 20);
    EXPECT_EQ(KXNameGetCString(group->font->name), std::string("Serif"));
    EXPECT_EQ(control->font, group->font);
    EXPECT_EQ(card->font, stack->font);

    // The control's own size, then clearing it again.
    ASSERT_TRUE(control->SetTextAttrs(KXobjectfontownsize, nullptr, 0, 9));
    ASSERT_NE(control->font, group->font);
    EXPECT_EQ(control->font->size, 9);
    ASSERT_TRUE(control->SetTextAttrs(KXobjectfontownsize, nullptr, 0, 0));
    EXPECT_EQ(control->font, group->font);

    // Clearing the group's size returns both to the stack's font.
    ASSERT_TRUE(group->SetTextAttrs(KXobjectfontownsize, nullptr, 0, 0));
    EXPECT_EQ(group->font, stack->font);
    EXPECT_EQ(control->font, stack->font);

    for (ChainObject *object : {control, group, card, stack})
        object->Close();
    for (ChainObject *object : {control, group, card, stack})
        EXPECT_EQ(object->font, nullptr);
    EXPECT_EQ(KXFontCacheCount(), before);  // every font given back
}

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

// A display with (or without) a default colour table.
class TableDisplay : public KXDisplay {
public:
    const KXColor *GetDefaultColors() override { return hasTable ? table : nullptr; }
    KXColor table[8];
    bool hasTable = true;
};

TEST(LookColors, TakenFromTheDisplaysTableAndResolved)
{
    TableDisplay display;
    for (uint16_t i = 0; i < 8; i++)
        display.table[i] = KXColor{0, uint16_t(i * 0x1000), uint16_t(0x100), uint16_t(0x2020), 0};
    KXColor saved[7];
    std::copy(KXlookcolors, KXlookcolors + 7, saved);
    for (KXColor &color : KXlookcolors)
        color = KXColor{0, 0xFFFF, 0x100, 0x2020, 0};
    KXDisplay *savedDisplay = KXdisplay;
    KXdisplay = &display;

    KXRefreshLookColors();
    const uint16_t expectedRed[7] = {0xFFFF, 0x1000, 0x2000, 0x3000, 0x4000, 0x6000, 0xFFFF};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(KXlookcolors[i].red, expectedRed[i]) << i;
        EXPECT_EQ(KXlookcolors[i].pixel, Pixel(expectedRed[i] >> 8, 1, 0x20)) << i;
    }
    // Without a table only the pixels are resolved again.
    display.hasTable = false;
    KXlookcolors[2] = KXColor{0, 0, 0xFFFF, 0, 0};
    KXRefreshLookColors();
    EXPECT_EQ(KXlookcolors[2].pixel, Pixel(0, 255, 0));
    EXPECT_EQ(KXlookcolors[1].red, 0x1000);

    KXdisplay = savedDisplay;
    std::copy(saved, saved + 7, KXlookcolors);
}

}  // namespace
