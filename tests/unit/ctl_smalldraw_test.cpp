// EPS objects, colour palettes and the magnifier drawn on a card headless
// and read back: an EPS object's background, border, focus frame and the
// cross of a move; a palette's cells in the default palette's colours with
// the selected one framed; the magnifier's enlarged view of the card.
#include "controls/ctl_eps.h"
#include "controls/ctl_palette.h"

#include "media/med_image.h"
#include "media/med_imagerep.h"
#include "objects/obj_properties.h"
#include "script/scr_workvalue.h"
#include "tests/support/control_draw.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kxtest::Opaque;

const int kCardWidth = 200, kCardHeight = 200;
const uint32_t kBack = 0x30A050, kFrame = 0xE07010, kFocus = 0x2040F0;

class SmallDraw : public kxtest::ControlDrawTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ControlDrawTest::SetUp());
        KXlookandfeel = KXlookandfeelwindows95;
    }
    // The card drawn with the control hidden, to compare against.
    std::vector<uint32_t> Without(KXControl *control)
    {
        control->flags &= ~uint32_t(KXobjectflagvisible);
        std::vector<uint32_t> plain = DrawCard(kCardWidth, kCardHeight);
        control->flags |= KXobjectflagvisible;
        return plain;
    }
    uint32_t Pixel(int x, int y) const { return At(x, y) | 0xFF000000u; }
    static uint32_t PaletteColor(uint32_t index)
    {
        KXColor color;
        KXDisplay::GetPaletteColor(index, color);
        return KXColorPixel(color);
    }
};

TEST_F(SmallDraw, AnEpsObjectShowsItsBackgroundBorderAndTheCrossOfAMove)
{
    struct Case {
        const char *what;
        bool opaque, border, moving;
    };
    const Case cases[] = {
        {"opaque with a border", true, true, false},
        {"opaque without a border", true, false, false},
        {"border only", false, true, false},
        {"nothing to show", false, false, false},
        {"moved", true, true, true},
    };
    const KXRectangle r = {30, 40, 120, 90};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KXEPS *eps = Place(new KXEPS, r);
        eps->rect = r;
        SetColor(eps, KXslotback, "48,160,80");
        SetColor(eps, KXslotborder, "224,112,16");
        eps->flags &= ~uint32_t(KXcontrolflag3d);
        eps->SetFlag(KXobjectflagopaque, c.opaque);
        eps->SetFlag(KXepsflagshowborder, c.border);
        if (c.moving)
            eps->state |= KXcontrolstatemoving;
        std::vector<uint32_t> plain = Without(eps);
        DrawCard(kCardWidth, kCardHeight);
        EXPECT_EQ(ChangedOutside(pixels, plain, r), 0);
        int inset = c.border ? 2 : 0;
        // The border's two pixels on each edge, then the background.
        for (int d = 0; d < 2; d++) {
            uint32_t edge = c.border ? Opaque(kFrame) : c.opaque ? Opaque(kBack) : plain[size_t(r.y + 30) * w + r.x + d];
            EXPECT_EQ(Pixel(r.x + d, r.y + 30), edge) << d;
            EXPECT_EQ(Pixel(r.x + r.width - 1 - d, r.y + 30), edge) << d;
            EXPECT_EQ(Pixel(r.x + 30, r.y + d), edge) << d;
            EXPECT_EQ(Pixel(r.x + 30, r.y + r.height - 1 - d), edge) << d;
        }
        uint32_t inside = c.opaque ? Opaque(kBack) : plain[size_t(r.y + 30) * w + r.x + inset + 4];
        EXPECT_EQ(Pixel(r.x + inset + 4, r.y + 30), inside);
        // The dashed diagonals: black along a part of each, not all of it.
        int black = 0, along = 0;
        for (int k = 10; k < 80; k++) {
            int x = r.x + inset + k * (r.width - 2 * inset) / (r.height - 2 * inset);
            int y = r.y + inset + k;
            along++;
            bool dark = false;
            for (int dx = -1; dx <= 1; dx++)
                dark = dark || Pixel(x + dx, y) == Opaque(0);
            black += dark;
        }
        if (c.moving) {
            EXPECT_GT(black, along / 4);
            EXPECT_LT(black, along * 7 / 8);
        } else {
            EXPECT_EQ(black, 0);
        }
        if (!c.opaque && !c.border) {
            EXPECT_EQ(ChangedInside(pixels, plain, r), 0);
        }
        eps->flags &= ~uint32_t(KXobjectflagvisible);
        eps->state &= ~uint32_t(KXcontrolstatemoving);
    }
}

TEST_F(SmallDraw, AFocusedControlIsFramedInItsFocusColourOutsideTheWindowsLook)
{
    // The frame lies outside the rectangle, as wide as the focus border,
    // one pixel further in in the Macintosh look; none in the Windows look.
    const KXRectangle r = {40, 40, 100, 60};
    KXEPS *eps = Place(new KXEPS, r);
    eps->rect = r;
    SetColor(eps, KXslotfocus, "32,64,240");
    eps->state |= KXobjectstatefocused;
    for (uint16_t look : {2, 4, 5}) {
        SCOPED_TRACE(look);
        KXlookandfeel = look;
        MakeDC(kCardWidth, kCardHeight, kUntouched);
        eps->Draw(dc, KXRectangle{0, 0, kCardWidth, kCardHeight}, false, false);
        int grow = look == 4 ? 1 : 2;
        bool framed = look != 5;
        EXPECT_EQ(Pixel(r.x - grow, r.y + 20) == Opaque(kFocus), framed);
        EXPECT_EQ(Pixel(r.x + r.width + grow - 1, r.y + 20) == Opaque(kFocus), framed);
        EXPECT_EQ(Pixel(r.x + 20, r.y - grow) == Opaque(kFocus), framed);
        EXPECT_NE(Pixel(r.x - 3, r.y + 20), Opaque(kFocus));
        eps->extraFlags |= 0x04;  // showFocusBorder false
        MakeDC(kCardWidth, kCardHeight, kUntouched);
        eps->Draw(dc, KXRectangle{0, 0, kCardWidth, kCardHeight}, false, false);
        EXPECT_NE(Pixel(r.x - grow, r.y + 20), Opaque(kFocus));
        eps->extraFlags &= ~0x04;
    }
}

TEST_F(SmallDraw, APaletteShowsTheDefaultPaletteAsAGridOfCells)
{
    // 160 x 160 without a border: 16 x 16 cells of 10 x 10 pixels, each in
    // its palette entry's colour.
    const KXRectangle r = {20, 20, 160, 160};
    KXColorPalette *palette = Place(new KXColorPalette, r);
    palette->SetFlag(KXpaletteflagshowborder, false);
    std::vector<uint32_t> plain = Without(palette);
    DrawCard(kCardWidth, kCardHeight);
    EXPECT_EQ(ChangedOutside(pixels, plain, r), 0);
    for (uint32_t index = 0; index < 256; index++) {
        int x = r.x + int(index % 16) * 10, y = r.y + int(index / 16) * 10;
        for (int d : {0, 5, 9})
            ASSERT_EQ(Pixel(x + d, y + d), PaletteColor(index)) << index << " +" << d;
    }
}

TEST_F(SmallDraw, TheSelectedColoursCellIsSunken)
{
    const KXRectangle r = {20, 20, 160, 160};
    KXColorPalette *palette = Place(new KXColorPalette, r);
    palette->SetFlag(KXpaletteflagshowborder, false);
    struct Case {
        const char *colour;
        int framed;  // the framed cell's index, or -1
    };
    KXColor entry;
    KXDisplay::GetPaletteColor(35, entry);
    std::string entryText = std::to_string(entry.red >> 8) + "," + std::to_string(entry.green >> 8) + "," +
                            std::to_string(entry.blue >> 8);
    const Case cases[] = {{entryText.c_str(), 35}, {"1,2,3", -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colour);
        KXWorkValue value;
        EXPECT_TRUE(value.CopyCString(c.colour));
        ASSERT_EQ(palette->SetProp(0, KXpalettepropertyselectedcolor, value), 1);
        DrawCard(kCardWidth, kCardHeight);
        for (uint32_t index = 0; index < 256; index++) {
            int x = r.x + int(index % 16) * 10, y = r.y + int(index / 16) * 10;
            bool framed = int(index) == c.framed;
            // A sunken frame two pixels wide: the corner differs from the cell,
            // the middle keeps it.
            EXPECT_EQ(Pixel(x, y) != PaletteColor(index), framed) << index;
            EXPECT_EQ(Pixel(x + 9, y + 9) != PaletteColor(index), framed) << index;
            EXPECT_EQ(Pixel(x + 5, y + 5), PaletteColor(index)) << index;
            if (HasFailure())
                return;
        }
    }
}

TEST_F(SmallDraw, APalettesBorderTakesTheRoomAroundItsCells)
{
    // A border of width 3: the cells fill the rectangle shrunk by 3 and the
    // border lies in the three pixels around them.
    const KXRectangle r = {20, 20, 166, 166};
    KXColorPalette *palette = Place(new KXColorPalette, r);
    palette->borderWidth = 3;
    palette->flags &= ~uint32_t(KXcontrolflag3d);
    palette->SetFlag(KXpaletteflagshowborder, true);
    SetColor(palette, KXslotborder, "224,112,16");
    std::vector<uint32_t> plain = Without(palette);
    DrawCard(kCardWidth, kCardHeight);
    EXPECT_EQ(ChangedOutside(pixels, plain, r), 0);
    for (int d = 0; d < 3; d++) {
        EXPECT_EQ(Pixel(r.x + d, r.y + 50), Opaque(kFrame)) << d;
        EXPECT_EQ(Pixel(r.x + r.width - 1 - d, r.y + 50), Opaque(kFrame)) << d;
        EXPECT_EQ(Pixel(r.x + 50, r.y + d), Opaque(kFrame)) << d;
        EXPECT_EQ(Pixel(r.x + 50, r.y + r.height - 1 - d), Opaque(kFrame)) << d;
    }
    EXPECT_EQ(Pixel(r.x + 3, r.y + 3), PaletteColor(0));
    EXPECT_EQ(Pixel(r.x + r.width - 4, r.y + r.height - 4), PaletteColor(255));
}

TEST_F(SmallDraw, OddPaletteAndEpsRectanglesDrawWithinThemselves)
{
    const KXRectangle rects[] = {
        {50, 50, 0, 0}, {50, 50, 1, 200}, {50, 50, 3, 3}, {-30000, -30000, 65535, 65535},
        {32000, 32000, 65535, 65535}, {-100, 20, 400, 30},
    };
    for (const KXRectangle &r : rects) {
        for (int kind = 0; kind < 2; kind++) {
            KXControl *control = kind == 0 ? static_cast<KXControl *>(Place(new KXColorPalette, r))
                                           : static_cast<KXControl *>(Place(new KXEPS, r));
            control->rect = r;
            control->borderWidth = 255;
            control->state |= KXcontrolstatemoving | KXobjectstatefocused;
            std::vector<uint32_t> plain = Without(control);
            DrawCard(kCardWidth, kCardHeight);
            KXRectangle onCard = KXRectangleIntersect(r, KXRectangle{0, 0, kCardWidth, kCardHeight});
            EXPECT_EQ(ChangedOutside(pixels, plain, onCard), 0) << kind << " at " << r.x << "," << r.y;
            control->flags &= ~uint32_t(KXobjectflagvisible);
            control->Close();
        }
    }
}

TEST_F(SmallDraw, RendersPalettesAndEpsObjectsForLooking)
{
    KXColorPalette *palette = Place(new KXColorPalette, KXRectangle{10, 10, 100, 100});
    KXWorkValue value;
    EXPECT_TRUE(value.CopyCString("255,0,0"));
    palette->SetProp(0, KXpalettepropertyselectedcolor, value);
    KXEPS *eps = Place(new KXEPS, KXRectangle{120, 10, 70, 100});
    eps->rect = KXRectangle{120, 10, 70, 100};
    SetColor(eps, KXslotback, "255,255,255");
    KXEPS *moving = Place(new KXEPS, KXRectangle{10, 120, 180, 70});
    moving->rect = KXRectangle{10, 120, 180, 70};
    moving->state |= KXcontrolstatemoving;
    DrawCard(kCardWidth, kCardHeight);
    WritePng("palette-eps");
}

class MagnifierDraw : public SmallDraw {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SmallDraw::SetUp());
        KXImageRepCacheInitialize();
    }
    void TearDown() override
    {
        KXmagnifiedimage = nullptr;
        SmallDraw::TearDown();
    }
};

TEST_F(MagnifierDraw, TheMagnifierShowsTheMagnifiedAreaEnlarged)
{
    // A palette's cells under an image: the magnified area of the image
    // shows them eight times as large, each card pixel a block of 8 x 8.
    Place(new KXColorPalette, KXRectangle{0, 0, kCardWidth, kCardHeight});
    KXImage *image = Place(new KXImage, KXRectangle{40, 30, 60, 60});
    KXMagnifier magnifier;
    magnifier.rect = KXRectangle{0, 0, 96, 80};
    magnifier.Open();
    ASSERT_EQ(KXmagnifiercontrol, &magnifier);
    KXmagnifiedimage = image;
    KXmagnifyarea = KXRectangle{5, 7, 12, 10};
    // The card as it shows while magnified, the outline of the area included.
    std::vector<uint32_t> card = DrawCard(kCardWidth, kCardHeight);
    int cardWidth = w;
    // The outline runs in the 8 pixels around the area, on the image, and
    // leaves the area itself as the card shows it unmagnified.
    KXmagnifiedimage = nullptr;
    std::vector<uint32_t> plain = DrawCard(kCardWidth, kCardHeight);
    KXmagnifiedimage = image;
    for (int y = 30; y < 30 + 7 + 10 + 8; y++)
        for (int x = 40; x < 40 + 5 + 12 + 8; x++) {
            uint32_t shown = card[size_t(y) * cardWidth + x];
            if (x >= 45 && x < 57 && y >= 37 && y < 47)
                ASSERT_EQ(shown, plain[size_t(y) * cardWidth + x]) << x << "," << y;
            else
                ASSERT_TRUE((shown & 0xFFFFFFu) == 0 || (shown & 0xFFFFFFu) == 0xFFFFFFu) << x << "," << y;
        }
    uint32_t factor = KXmagnifyfactor;
    for (KXRectangle dirty : {KXRectangle{0, 0, 96, 80}, KXRectangle{17, 21, 30, 19}}) {
        MakeDC(96, 80, kUntouched);
        magnifier.Draw(dc, dirty, false, false);
        for (int y = 0; y < 80; y++)
            for (int x = 0; x < 96; x++) {
                // Whole bands of rows are drawn from the band holding the
                // dirty top to the dirty bottom.
                int firstBand = dirty.y / int(factor) * int(factor);
                bool drawn = y >= firstBand && y < dirty.y + dirty.height;
                int cx = 40 + 5 + x / int(factor), cy = 30 + 7 + y / int(factor);
                uint32_t expected = drawn ? card[size_t(cy) * cardWidth + cx] : kUntouched;
                ASSERT_EQ(At(x, y), expected) << x << "," << y;
            }
    }
    // Without a magnified image the magnifier draws nothing.
    KXmagnifiedimage = nullptr;
    MakeDC(96, 80, kUntouched);
    magnifier.Draw(dc, KXRectangle{0, 0, 96, 80}, false, false);
    EXPECT_EQ(At(40, 40), kUntouched);
    // Without a magnifier the magnified image stops being magnified.
    KXmagnifiedimage = image;
    magnifier.Close();
    MakeDC(96, 80, kUntouched);
    image->DrawMagnified(dc, KXRectangle{0, 0, 96, 80});
    EXPECT_EQ(KXmagnifiedimage, nullptr);
    EXPECT_EQ(At(40, 40), kUntouched);
}

}  // namespace
