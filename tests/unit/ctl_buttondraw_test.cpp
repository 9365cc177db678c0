// A button drawing itself headless, read back as pixels and checked against
// geometry worked out here from the button's rectangle, border width and
// margins: the colour on the edge, the fill inside, the check box's mark
// in its box, the radio dot, the menu arrows, the label's ink inside the
// box its line takes, and nothing drawn outside the rectangle.
#include "controls/ctl_button.h"
#include "controls/ctl_buttondrawing.h"
#include "controls/ctl_buttonmenu.h"
#include "media/med_image.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_properties.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_theme.h"
#include "tests/support/draw_pixels.h"
#include "tests/support/field_world.h"
#include "tests/support/image_files.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const int kCanvasWidth = 200, kCanvasHeight = 80;
const uint32_t kUntouched = 0xFF102030;

// The button's own colours, one per slot, all different.
struct Rgb {
    int r, g, b;
    uint32_t Pixel() const { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
};
const Rgb kFore = {10, 20, 200}, kBack = {200, 200, 120}, kHilite = {250, 120, 40}, kBorder = {20, 160, 20},
          kTop = {240, 240, 250}, kBottom = {90, 60, 30}, kShadow = {120, 0, 120}, kFocus = {200, 0, 0};
const uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

// Looks.
const uint16_t kMotif = 2, kMacintosh = 4, kWindows95 = 5;

// What a case sets on a fresh button before it is drawn.
struct Setup {
    const char *style;
    std::function<void(KXButton *)> adjust;
};

// A pixel that must have a colour, relative to the button's rectangle:
// negative coordinates count from its right or bottom edge (-1 the last
// column or row inside).
struct Probe {
    int x, y;
    uint32_t pixel;
    const char *what;
};

class ButtonDraw : public KXDrawPixelTest, protected kxtest::FieldWorld {
protected:
    void SetUp() override
    {
        savedLook = KXlookandfeel;
        ASSERT_NO_FATAL_FAILURE(Build(KXRectangle{0, 0, 10, 10}, 12));
        button = kxtest::MakeButton(40, "Wg", stack, kButtonRect);
        ASSERT_TRUE(button->SetTextAttrsAll("DejaVu Sans", 12, 0x55));
        const char *colours[8] = {"10,20,200",   "200,200,120", "250,120,40", "20,160,20",
                                  "240,240,250", "90,60,30",    "120,0,120",  "200,0,0"};
        for (uint16_t slot = 0; slot < 8; slot++)
            ASSERT_TRUE(button->SetColorProp(slot, KXStringRef(colours[slot], uint32_t(strlen(colours[slot])))));
        stack->AddControl(button);
        kxtest::ShowOnCard(card, button);
        // The field the world makes is the stack's but not on the card:
        // only the button is drawn.
        stack->AddControl(field);
        stack->currentCard = card;
        KXdefaultstack = stack;
        card->Open();
        ASSERT_NE(button->openCount, 0u);
        ASSERT_NE(button->font, nullptr);
    }
    void TearDown() override
    {
        KXlookandfeel = savedLook;
        KXtheme = nullptr;
        KXDrawPixelTest::TearDown();
        Stop();
    }
    // Sets the style as scripts do.
    void SetStyle(const char *style)
    {
        KXWorkValue value;
        ASSERT_TRUE(value.CopyText(style, uint32_t(strlen(style))));
        ASSERT_EQ(button->SetProp(0, KXpropertystyle, value), 1);
    }
    // Draws the button alone on an untouched canvas.
    void DrawButton()
    {
        MakeDC(kCanvasWidth, kCanvasHeight, kUntouched);
        button->Draw(dc, KXRectangle{0, 0, uint16_t(kCanvasWidth), uint16_t(kCanvasHeight)}, false, false);
    }
    // The pixel at a probe's place.
    uint32_t AtProbe(const Probe &p) const
    {
        const KXRectangle &r = button->rect;
        int x = p.x >= 0 ? r.x + p.x : r.x + r.width + p.x;
        int y = p.y >= 0 ? r.y + p.y : r.y + r.height + p.y;
        return At(x, y);
    }
    // Pixels outside the rectangle grown by `grow` that the draw changed.
    int TouchedOutside(int grow) const
    {
        const KXRectangle &r = button->rect;
        int count = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                bool inside = x >= r.x - grow && x < r.x + r.width + grow && y >= r.y - grow &&
                              y < r.y + r.height + grow;
                count += !inside && At(x, y) != kUntouched;
            }
        return count;
    }
    int Ascent() const { return KXFontGetAscent(button->font); }
    int Descent() const { return KXFontGetDescent(button->font); }
    int TextWidth(const char *text) const
    {
        return KXFontMeasureText(button->font, text, uint32_t(strlen(text)), false, KXGfxTransformMakeIdentity());
    }

    const KXRectangle kButtonRect = {20, 15, 120, 36};
    KXButton *button = nullptr;
    uint16_t savedLook = 5;
};

// Near enough for anti-aliased edges that land on whole pixels.
const int kTolerance = 3;

struct StyleCase {
    const char *name;
    uint16_t look;
    Setup setup;
    std::vector<Probe> probes;
    // How far outside its rectangle the button may draw (a default ring).
    int outside;
};

// An optimised build of the compiler in use reports the members of this
// table's temporaries (strings, functions) as maybe uninitialised in the
// clean-up path that destroys them should a later one throw; they are
// always made before that path can run. Only this table is spared the
// warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
std::vector<StyleCase> StyleCases()
{
    auto hilite = [](KXButton *b) { b->SetState(KXbuttonstatehilited, true); };
    return {
        // A raised 3-D frame of width 2: top colour at the top left, black
        // outside the bottom colour at the bottom right, the face inside.
        {"standard",
         kWindows95,
         {"standard", nullptr},
         {{0, 18, kTop.Pixel(), "left edge"},
          {18, 0, kTop.Pixel(), "top edge"},
          {-1, 18, kBlack, "right edge"},
          {-2, 18, kBottom.Pixel(), "inner right edge"},
          {18, -1, kBlack, "bottom edge"},
          {3, 3, kBack.Pixel(), "face"}},
         0},
        // Hilited: sunken (black outside at the top left); a pressed 3-D
        // push button keeps its face and moves its label instead.
        {"standard hilited",
         kWindows95,
         {"standard", hilite},
         {{0, 18, kBlack, "left edge"}, {18, 0, kBlack, "top edge"}, {3, 3, kBack.Pixel(), "face"}},
         0},
        // A flat hilited button does not move its label: the face takes the
        // hilite colour inside the border.
        {"standard flat hilited",
         kWindows95,
         {"standard",
          [](KXButton *b) {
              b->flags &= ~KXbuttonflagthreed;
              b->SetState(KXbuttonstatehilited, true);
          }},
         {{0, 18, kBorder.Pixel(), "left edge"}, {3, 3, kHilite.Pixel(), "face"}},
         0},
        // Without threeD the frame is a plain border in the border colour.
        {"standard flat",
         kWindows95,
         {"standard", [](KXButton *b) { b->flags &= ~KXbuttonflagthreed; }},
         {{0, 18, kBorder.Pixel(), "left edge"},
          {-1, 18, kBorder.Pixel(), "right edge"},
          {3, 3, kBack.Pixel(), "face"}},
         0},
        // A border as wide as the body is high is drawn sunken (type 3):
        // the bottom colour at the top left, the top colour at the bottom
        // right.
        {"standard border as high as the body",
         kWindows95,
         {"standard", [](KXButton *b) { b->borderWidth = uint8_t(b->rect.height); }},
         {{0, 18, kBottom.Pixel(), "left"}, {-1, 18, kTop.Pixel(), "right"}},
         0},
        // A label width moves the face right; the name is drawn in the
        // space left of it, below the face's top.
        {"standard with a label width",
         kWindows95,
         {"standard", [](KXButton *b) { b->labelWidth = 40; }},
         {{40, 18, kTop.Pixel(), "face's left edge"}, {0, 18, kUntouched, "left of the face"},
          {3, 3, kUntouched, "above the name"}, {43, 3, kBack.Pixel(), "face"}},
         0},
        // A negative shadow offset puts the shadow left and above and moves
        // the face right and down by it.
        {"shadow offset -3",
         kWindows95,
         {"shadow", [](KXButton *b) { b->shadowOffset = -3; }},
         {{0, 0, kShadow.Pixel(), "top left strip"}, {1, 18, kShadow.Pixel(), "left strip"},
          {3, 18, kTop.Pixel(), "face's left edge"}, {-1, 18, kBlack, "face's right edge"},
          {-4, 1, kShadow.Pixel(), "top strip"}, {-1, 1, kUntouched, "past the top strip"}},
         0},
        // Motif draws the focus frame around the rectangle, two pixels wide,
        // in the focus colour.
        {"motif focused",
         kMotif,
         {"standard", [](KXButton *b) { b->SetState(KXobjectstatefocused, true); }},
         {{121, 18, kFocus.Pixel(), "right of the rectangle"}, {60, 37, kFocus.Pixel(), "below the rectangle"}},
         2},
        // The default button's ring lies one pixel outside in the border
        // colour.
        {"standard default",
         kWindows95,
         {"standard", [](KXButton *b) { b->SetState(KXbuttonstatedrawndefault, true); }},
         {{-1, -1, kBlack, "bottom right"}, {0, 18, kTop.Pixel(), "left edge"}},
         1},
        {"rectangle",
         kWindows95,
         {"rectangle", nullptr},
         {{0, 18, kTop.Pixel(), "left edge"}, {3, 3, kBack.Pixel(), "face"}},
         0},
        // Opaque: the face reaches the edge, no frame.
        {"opaque",
         kWindows95,
         {"opaque", nullptr},
         {{0, 18, kBack.Pixel(), "left edge"}, {0, 0, kBack.Pixel(), "corner"}, {3, 3, kBack.Pixel(), "face"}},
         0},
        // Transparent: nothing but the label.
        {"transparent",
         kWindows95,
         {"transparent", nullptr},
         {{0, 18, kUntouched, "left edge"}, {3, 3, kUntouched, "inside"}},
         0},
        // Shadow: the strips at the right and bottom in the shadow colour,
        // the face short of them; the top right corner above the strip is
        // left alone.
        {"shadow",
         kWindows95,
         {"shadow", nullptr},
         {{-1, -1, kShadow.Pixel(), "shadow corner"},
          {-2, 18, kShadow.Pixel(), "right strip"},
          {-1, 1, kUntouched, "above the strip"},
          {0, 18, kTop.Pixel(), "left edge"}},
         0},
        // A round rectangle: the corners stay, the frame in the fore colour
        // along the edges, the face inside.
        {"roundrect",
         kWindows95,
         {"roundrect", nullptr},
         {{0, 0, kUntouched, "corner"}, {0, 18, kFore.Pixel(), "left edge"}, {60, 3, kBack.Pixel(), "face"}},
         0},
        // An oval: filled inside the ellipse, corners untouched; no border
        // without showBorder.
        {"oval",
         kWindows95,
         {"oval", [](KXButton *b) { b->flags |= KXbuttonflagopaque; }},
         {{0, 0, kUntouched, "corner"}, {2, 3, kUntouched, "outside the ellipse"}, {6, 18, kBack.Pixel(), "inside"}},
         0},
        {"oval with border",
         kWindows95,
         {"oval", [](KXButton *b) { b->flags |= KXbuttonflagshowborder; }},
         {{0, 18, kFore.Pixel(), "left edge"}, {60, 0, kFore.Pixel(), "top edge"}, {0, 0, kUntouched, "corner"}},
         0},
        // Motif: hilited fills with the hilite colour inside a sunken
        // frame drawn in two plain strips (top-left in the bottom colour).
        {"motif hilited",
         kMotif,
         {"standard", hilite},
         {{0, 18, kBottom.Pixel(), "left edge"}, {3, 3, kHilite.Pixel(), "face"}},
         0},
        // Macintosh: the native push face, a rounded black outline with
        // the corners left alone.
        {"macintosh native face",
         kMacintosh,
         {"standard", [](KXButton *b) { ASSERT_TRUE(b->SetColorProp(KXslotback, KXStringRef("", 0))); }},
         {{0, 0, kUntouched, "corner"}, {0, 18, kBlack, "left edge"}, {18, 0, kBlack, "top edge"}},
         0},
        // A disabled Macintosh native face: its outline in the grey.
        {"macintosh disabled",
         kMacintosh,
         {"standard",
          [](KXButton *b) {
              ASSERT_TRUE(b->SetColorProp(KXslotback, KXStringRef("", 0)));
              b->flags |= KXobjectflagdisabled;
          }},
         {{0, 18, 0xFF808080u, "left edge"}},
         0},
    };
}
#pragma GCC diagnostic pop

TEST_F(ButtonDraw, EveryStyleAndStateDrawsItsEdgeAndFace)
{
    for (const StyleCase &c : StyleCases()) {
        SCOPED_TRACE(c.name);
        KXlookandfeel = c.look;
        button->flags = (button->flags & ~(KXbuttonflagthreed | KXobjectflagdisabled)) | KXbuttonflagthreed;
        button->state &= ~(KXbuttonstatehilited | KXbuttonstatedrawndefault | KXbuttonstatearmed |
                           KXobjectstatefocused);
        button->borderWidth = 2;
        button->labelWidth = 0;
        button->shadowOffset = 4;
        SetStyle(c.setup.style);
        if (c.setup.adjust)
            c.setup.adjust(button);
        DrawButton();
        for (const Probe &p : c.probes)
            KXExpectPixelNear(AtProbe(p), p.pixel, kTolerance, p.what);
        EXPECT_EQ(TouchedOutside(c.outside), 0);
    }
}

// The label of a centred one-line button: every pixel of ink lies in the
// box the line takes (centred on the content's centre, on the baseline the
// line height places), and there is ink.
TEST_F(ButtonDraw, TheLabelInkLiesInItsLine)
{
    const struct {
        const char *style;
        uint32_t align;  // 0 left, 1 center, 2 right
    } cases[] = {{"opaque", 1}, {"opaque", 0}, {"opaque", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.align);
        KXlookandfeel = kWindows95;
        SetStyle(c.style);
        button->flags = (button->flags & ~0x600u) | (c.align << 9);
        DrawButton();
        const KXRectangle &r = button->rect;
        int lm = button->leftMargin, rm = button->rightMargin, tm = button->topMargin, bm = button->bottomMargin;
        int cx = r.x + lm + (r.width - lm - rm) / 2, cy = r.y + tm + (r.height - bm - tm) / 2;
        int ascent = Ascent(), descent = Descent(), width = TextWidth("Wg");
        int lineHeight = button->GetTextHeight();
        int baseline = cy + ascent + descent - 2 - lineHeight / 2;
        int x = c.align == 1   ? cx - width / 2
                : c.align == 2 ? r.x + r.width - button->borderWidth - width - rm + 2
                               : r.x + button->borderWidth + lm - 2 - 1;
        if (c.align == 0)
            baseline += 1;
        int inkInside = 0, inkOutside = 0;
        for (int py = r.y; py < r.y + r.height; py++)
            for (int px = r.x; px < r.x + r.width; px++) {
                if (At(px, py) == kBack.Pixel())
                    continue;
                bool inBox = px >= x - 1 && px <= x + width + 1 && py >= baseline - ascent - 1 &&
                             py <= baseline + descent + 1;
                (inBox ? inkInside : inkOutside)++;
            }
        EXPECT_GT(inkInside, 20);
        EXPECT_EQ(inkOutside, 0);
    }
}

// An option menu's label: in the Windows 95 look centred in the area left
// of the drop-down arrow (from the left margin); in the Motif look clipped
// to the rectangle less 25 + borderWidth pixels at the right.
TEST_F(ButtonDraw, AnOptionMenuPlacesItsLabelLeftOfItsArrow)
{
    SetStyle("menu");
    button->menuMode = KXmenumodeoption;
    const KXRectangle &r = button->rect;
    int bw = button->borderWidth, lm = button->leftMargin;
    // The face inside the frame, apart from the arrow, is the light back
    // colour or the back colour: ink is what differs from both and from
    // the frame's colours.
    auto isInk = [](uint32_t p) {
        return p != kBack.Pixel() && p != kWhite && p != kTop.Pixel() && p != kBottom.Pixel() && p != kBlack;
    };
    {
        SCOPED_TRACE("windows 95");
        KXlookandfeel = kWindows95;
        DrawButton();
        int areaX = r.x + 4, areaWidth = r.width - 4 - r.height;
        int width = TextWidth("Wg");
        int x = areaX + (areaWidth - lm) / 2 - width / 2;
        int inside = 0, outside = 0;
        for (int py = r.y + bw; py < r.y + r.height - bw; py++)
            for (int px = r.x + bw; px < r.x + r.width - r.height; px++)
                if (isInk(At(px, py)))
                    (px >= x - 1 && px <= x + width + 1 ? inside : outside)++;
        EXPECT_GT(inside, 20);
        EXPECT_EQ(outside, 0);
    }
    {
        SCOPED_TRACE("motif");
        KXlookandfeel = kMotif;
        ASSERT_TRUE(KXButton::SetText(&button->label, &button->labelLength, "WWWWWWWWWWWWWWWWWWWW", 20));
        button->flags &= ~0x600u;  // left aligned: the long label runs to the right
        DrawButton();
        int limit = r.x + r.width - 25 - bw;
        int before = 0, beyond = 0;
        for (int py = r.y + bw + 1; py < r.y + r.height - bw - 1; py++)
            for (int px = r.x + bw + 1; px < r.x + r.width - bw - 1; px++) {
                if (!isInk(At(px, py)) || At(px, py) == kHilite.Pixel())
                    continue;
                bool inIndicator = px >= r.x + r.width - bw - 16 - 1;
                (px < limit ? before : inIndicator ? before : beyond) += 1;
            }
        EXPECT_GT(before, 20);
        EXPECT_EQ(beyond, 0);
    }
}

// A mnemonic pointing into the second line of a label underlines that
// character of the second line, two pixels below its baseline, and nothing
// on the first line.
TEST_F(ButtonDraw, TheMnemonicUnderlinesItsCharacterOnItsLine)
{
    KXlookandfeel = kWindows95;
    SetStyle("opaque");
    ASSERT_TRUE(KXButton::SetText(&button->label, &button->labelLength, "Ab\nCd", 5));
    const KXRectangle &r = button->rect;
    int lm = button->leftMargin, rm = button->rightMargin, tm = button->topMargin, bm = button->bottomMargin;
    int cx = r.x + lm + (r.width - lm - rm) / 2, cy = r.y + tm + (r.height - bm - tm) / 2;
    int lineHeight = button->GetTextHeight();
    int first = cy + Ascent() + Descent() - 2 - lineHeight;
    int second = first + lineHeight;
    int x1 = cx - TextWidth("Ab") / 2, x2 = cx - TextWidth("Cd") / 2, wide = TextWidth("C");
    // Ink on a row between two x values.
    auto inkOnRow = [&](int y, int from, int to) {
        int count = 0;
        for (int x = from; x < to; x++)
            count += At(x, y) != kBack.Pixel();
        return count;
    };
    for (uint8_t mnemonic : {0, 4}) {
        SCOPED_TRACE(int(mnemonic));
        button->mnemonic = mnemonic;
        DrawButton();
        EXPECT_EQ(inkOnRow(first + 2, x1, x1 + TextWidth("Ab")), 0);
        EXPECT_EQ(inkOnRow(second + 2, x2, x2 + wide - 1), mnemonic == 0 ? 0 : wide - 1);
        // The underline stops at the character's end.
        EXPECT_EQ(inkOnRow(second + 2, x2 + wide + 1, x2 + TextWidth("Cd")), 0);
    }
}

// A disabled label in the Windows 95 look is embossed: the top colour one
// pixel lower right, the bottom colour over it.
TEST_F(ButtonDraw, ADisabledLabelIsEmbossed)
{
    KXlookandfeel = kWindows95;
    SetStyle("opaque");
    button->flags |= KXobjectflagdisabled;
    DrawButton();
    // Text edges blend with the face: count the pixels near each colour.
    auto near = [](uint32_t p, const Rgb &c) {
        int dr = int(p >> 16 & 0xFF) - c.r, dg = int(p >> 8 & 0xFF) - c.g, db = int(p & 0xFF) - c.b;
        return dr * dr + dg * dg + db * db < 30 * 30;
    };
    int top = 0, bottom = 0, fore = 0;
    for (uint32_t p : pixels) {
        top += near(p, kTop);
        bottom += near(p, kBottom);
        fore += near(p, kFore);
    }
    EXPECT_GT(top, 5);
    EXPECT_GT(bottom, 5);
    EXPECT_EQ(fore, 0);
}

// A desktop theme that draws menu items: their face in a colour of its
// own, and the text colour it gives (grey for a disabled item).
class ItemTheme : public KXTheme {
public:
    static constexpr Rgb kFace = {230, 230, 210}, kText = {150, 40, 150}, kDisabled = {140, 140, 140};
    bool DrawTabPart(KXDrawContext *context, const KXRectangle &, KXButton *button) override
    {
        context->SetForeground(Color(kFace));
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        context->FillRect(button->rect, false);
        context->SetForeground(Color((button->flags & KXobjectflagdisabled) != 0 ? kDisabled : kText));
        return true;
    }
    static KXColor Color(const Rgb &c)
    {
        KXColor color{};
        color.pixel = c.Pixel();
        color.red = uint16_t(c.r * 257);
        color.green = uint16_t(c.g * 257);
        color.blue = uint16_t(c.b * 257);
        color.flags = 7;
        return color;
    }
};

// A menu item the theme draws keeps the theme's look: a disabled one is
// drawn once in the theme's disabled colour, never embossed in the top
// and bottom colours, and a cascade item shows the theme's submenu arrow
// only (this theme draws none), not the engine's on top of it.
TEST_F(ButtonDraw, ThemeDrawnMenuItemsKeepTheThemesLook)
{
    ItemTheme theme;
    KXlookandfeel = kWindows95;
    KXtheme = &theme;
    button->menuItemRole = KXbuttonroleitem;
    auto near = [](uint32_t p, const Rgb &c) {
        int dr = int(p >> 16 & 0xFF) - c.r, dg = int(p >> 8 & 0xFF) - c.g, db = int(p & 0xFF) - c.b;
        return dr * dr + dg * dg + db * db < 30 * 30;
    };
    const KXRectangle &r = button->rect;
    const struct {
        const char *what;
        const char *style;
        bool disabled;
        Rgb text;
    } cases[] = {
        {"disabled item", "standard", true, ItemTheme::kDisabled},
        {"enabled item", "standard", false, ItemTheme::kText},
        {"cascade item", "menu", false, ItemTheme::kText},
        {"disabled cascade item", "menu", true, ItemTheme::kDisabled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetStyle(c.style);
        button->menuMode = KXmenumodecascade;
        button->flags = c.disabled ? button->flags | KXobjectflagdisabled : button->flags & ~KXobjectflagdisabled;
        DrawButton();
        int text = 0, top = 0, bottom = 0;
        for (uint32_t p : pixels) {
            text += near(p, c.text);
            top += near(p, kTop);
            bottom += near(p, kBottom);
        }
        EXPECT_GT(text, 5);
        EXPECT_EQ(top, 0);
        EXPECT_EQ(bottom, 0);
        // Where the engine's own cascade arrow would lie (right - 13 ..
        // right - 9 around the middle, and a pixel lower right of it when
        // embossed) the theme's face stays.
        int changed = 0;
        for (int y = r.y + r.height / 2 - 6; y <= r.y + r.height / 2 + 6; y++)
            for (int x = r.x + r.width - 15; x <= r.x + r.width - 7; x++)
                changed += At(x, y) != (ItemTheme::kFace.Pixel());
        EXPECT_EQ(changed, 0);
    }
    KXtheme = nullptr;
}

// Check boxes and radio buttons: the box where the margins put it, its
// mark only while hilited, and no box while unhilited with showHilite.
TEST_F(ButtonDraw, ChoiceMarksSitInTheirBoxes)
{
    KXlookandfeel = kWindows95;
    const KXRectangle &r = button->rect;
    int lm = button->leftMargin;
    int boxX = r.x + lm - 2, boxY = r.y + 1 + (r.height - 13) / 2;
    int radioX = r.x + lm - 1, radioT = r.y + r.height / 2 - 6;
    const struct {
        const char *style;
        bool hilited, showHilite;
        int x, y;          // a pixel of the mark
        uint32_t pixel;    // what it shows
        int frameX, frameY;  // a pixel of the box's frame
        uint32_t frame;
    } cases[] = {
        // The sunken frame's outer top-left is in the bottom colour; the
        // well in the button's own back colour; the check black at (3, 6)
        // of the inner box.
        {"checkbox", false, false, boxX + 2 + 3, boxY + 2 + 6, kBack.Pixel(), boxX, boxY + 6, kBottom.Pixel()},
        {"checkbox", true, false, boxX + 2 + 3, boxY + 2 + 6, kBlack, boxX, boxY + 6, kBottom.Pixel()},
        {"checkbox", false, true, boxX + 2 + 3, boxY + 2 + 6, kBack.Pixel(), boxX, boxY + 6, kBack.Pixel()},
        // The dot's centre (in the own hilite colour), the shaded arc at
        // the left.
        {"radiobutton", false, false, radioX + 5, radioT + 5, kBack.Pixel(), radioX, radioT + 5, kBottom.Pixel()},
        {"radiobutton", true, false, radioX + 5, radioT + 5, kHilite.Pixel(), radioX, radioT + 5, kBottom.Pixel()},
        {"radiobutton", false, true, radioX + 5, radioT + 5, kBack.Pixel(), radioX, radioT + 5, kBack.Pixel()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.style) + (c.hilited ? " hilited" : "") + (c.showHilite ? " showHilite" : ""));
        SetStyle(c.style);
        button->flags |= KXbuttonflagopaque;
        button->flags &= ~KXbuttonflaghiliteborder;
        if (c.showHilite)
            button->flags |= KXbuttonflagshowhilite;
        else
            button->flags &= ~KXbuttonflagshowhilite;
        button->SetState(KXbuttonstatehilited, c.hilited);
        DrawButton();
        KXExpectPixelNear(At(c.x, c.y), c.pixel, kTolerance, "mark");
        KXExpectPixelNear(At(c.frameX, c.frameY), c.frame, kTolerance, "frame");
        EXPECT_EQ(TouchedOutside(0), 0);
    }
}

// The check box and radio button of the Motif and Macintosh looks.
TEST_F(ButtonDraw, ChoiceMarksOfTheOtherLooks)
{
    const KXRectangle &r = button->rect;
    int lm = button->leftMargin;
    int bx = r.x + lm - 2, by = r.y + 1 + (r.height - 13) / 2;
    int X = r.x + lm - 1, cy = r.y + r.height / 2;
    const uint32_t grey = 0xFF808080u;
    const struct {
        const char *what;
        uint16_t look;
        const char *style;
        bool hilited, disabled;
        std::vector<std::pair<KXPoint, uint32_t>> probes;
    } cases[] = {
        // Motif: the box two right and one up, sunken when hilited (its top
        // strip then in the bottom colour), the inside in the hilite colour.
        {"motif checkbox hilited", kMotif, "checkbox", true, false,
         {{{int16_t(bx + 2), int16_t(by + 5)}, kBottom.Pixel()},
          {{int16_t(bx + 8), int16_t(by + 5)}, kHilite.Pixel()}}},
        {"motif checkbox", kMotif, "checkbox", false, false,
         {{{int16_t(bx + 2), int16_t(by + 5)}, kTop.Pixel()}, {{int16_t(bx + 8), int16_t(by + 5)}, kBack.Pixel()}}},
        // Motif radio: the diamond's inside in the back colour, the hilite
        // colour when hilited.
        {"motif radio hilited", kMotif, "radiobutton", true, false,
         {{{int16_t(X + 7), int16_t(cy)}, kHilite.Pixel()}}},
        {"motif radio", kMotif, "radiobutton", false, false, {{{int16_t(X + 7), int16_t(cy)}, kBack.Pixel()}}},
        // Macintosh: a 10 x 10 well inside a black frame; disabled only a
        // grey square outline.
        {"macintosh checkbox", kMacintosh, "checkbox", false, false,
         {{{int16_t(bx), int16_t(by + 5)}, kBlack},
          {{int16_t(bx + 1), int16_t(by + 5)}, kTop.Pixel()},
          {{int16_t(bx + 5), int16_t(by + 5)}, kBack.Pixel()}}},
        {"macintosh checkbox disabled", kMacintosh, "checkbox", true, true,
         {{{int16_t(bx), int16_t(by + 5)}, kBack.Pixel()},
          {{int16_t(bx + 1), int16_t(by + 5)}, grey},
          {{int16_t(bx + 5), int16_t(by + 5)}, kBack.Pixel()}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        KXlookandfeel = c.look;
        SetStyle(c.style);
        button->flags |= KXbuttonflagopaque;
        button->flags &= ~KXbuttonflaghiliteborder;
        button->flags = c.disabled ? (button->flags | KXobjectflagdisabled) : (button->flags & ~KXobjectflagdisabled);
        button->SetState(KXbuttonstatehilited, c.hilited);
        DrawButton();
        for (const auto &p : c.probes)
            KXExpectPixelNear(At(p.first.x, p.first.y), p.second, kTolerance);
        EXPECT_EQ(TouchedOutside(0), 0);
    }
}

// Menu buttons: the option menu's and combo box's drop-down arrow button at
// the right end, the cascade arrow, the pulldown frame and the tabs.
TEST_F(ButtonDraw, MenuButtonsDrawTheirFramesAndArrows)
{
    KXlookandfeel = kWindows95;
    const KXRectangle &r = button->rect;
    SetStyle("menu");
    KXWorkValue text;
    ASSERT_TRUE(text.CopyText("One\nTwo", 7));
    ASSERT_EQ(button->SetProp(0, KXpropertytext, text), 1);
    const struct {
        uint8_t mode;
        std::vector<Probe> probes;
    } cases[] = {
        // The arrow square of side h - 2 bw at the right inside the border;
        // its triangle black in the middle; the body sunken.
        {KXmenumodeoption,
         {{0, 18, kBottom.Pixel(), "sunken left edge"},
          {-(r.height - 2) / 2 - 3, r.height / 2 - 1, kBlack, "arrow"},
          {-(r.height - 2) + 2, 2, kTop.Pixel(), "arrow button frame"}}},
        // Cascade: the triangle (right - 13 .. right - 9) at mid height in
        // the text colour.
        {KXmenumodecascade,
         {{-12, r.height / 2, kFore.Pixel(), "cascade arrow"}, {-8, r.height / 2, kBack.Pixel(), "past the tip"}}},
        // Pulldown: a raised frame.
        {KXmenumodepulldown, {{0, 18, kTop.Pixel(), "left edge"}, {-1, 18, kBlack, "right edge"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.mode));
        button->menuMode = c.mode;
        DrawButton();
        for (const Probe &p : c.probes)
            KXExpectPixelNear(AtProbe(p), p.pixel, kTolerance, p.what);
        EXPECT_EQ(TouchedOutside(0), 0);
    }
}

// Tabs: the selected tab (menuHistory) filled in the back colour from the
// top of the strip, the others lower; the pane's black outer edge at the
// bottom.
TEST_F(ButtonDraw, TabsShowTheSelectedTab)
{
    KXlookandfeel = kWindows95;
    SetStyle("menu");
    button->menuMode = KXmenumodetabbed;
    button->flags &= ~KXbuttonflagopaque;
    KXWorkValue text;
    ASSERT_TRUE(text.CopyText("Aa\nBb", 5));
    ASSERT_EQ(button->SetProp(0, KXpropertytext, text), 1);
    const KXRectangle &r = button->rect;
    int first = r.x + 2, second = first + TextWidth("Aa") + 12;
    for (uint16_t selected : {1, 2}) {
        SCOPED_TRACE(selected);
        button->menuHistory = selected;
        DrawButton();
        int chosen = selected == 1 ? first : second, other = selected == 1 ? second : first;
        // Inside the selected tab's top, and the same place of the other
        // tab, which starts two pixels lower and is filled in the button's
        // own shadow colour.
        KXExpectPixelNear(At(chosen + 8, r.y + 1), kBack.Pixel(), kTolerance, "selected tab");
        EXPECT_EQ(At(other + 8, r.y + 1), kUntouched);
        KXExpectPixelNear(At(other + 8, r.y + 3), kShadow.Pixel(), kTolerance, "other tab");
        KXExpectPixelNear(At(r.x + 60, r.y + r.height - 1), kBlack, kTolerance, "pane bottom");
        EXPECT_EQ(TouchedOutside(0), 0);
    }
}

// A theme whose tabs take margins of their own sizes.
class TabTheme : public KXTheme {
public:
    int32_t GetMetric(uint32_t code) override
    {
        switch (code) {
        case KXthememetrictaboverlap: return 2;
        case KXthememetrictabpadafter: return 7;
        case KXthememetrictabpadbefore: return 5;
        default: return -1;
        }
    }
    bool IsSupported(uint32_t type) override { return type == KXwidgettabitem; }
};

// The tab strip's width: the tabs' widths, and under a theme its overlap
// and padding once more for the strip's two ends.
TEST_F(ButtonDraw, TabsWidthCountsTheThemesEnds)
{
    SetStyle("menu");
    button->menuMode = KXmenumodetabbed;
    KXWorkValue text;
    ASSERT_TRUE(text.CopyText("Aa\nBb", 5));
    ASSERT_EQ(button->SetProp(0, KXpropertytext, text), 1);
    int texts = TextWidth("Aa") + TextWidth("Bb");
    EXPECT_EQ(KXButtonTabsWidth(button), texts + 2 * 12);
    TabTheme theme;
    KXtheme = &theme;
    EXPECT_EQ(KXButtonTabsWidth(button), texts + 2 * (7 + 5 - 2) + 2 + 7);
    ASSERT_TRUE(text.CopyText("", 0));
    ASSERT_EQ(button->SetProp(0, KXpropertytext, text), 1);
    EXPECT_EQ(KXButtonTabsWidth(button), 0);
    KXtheme = nullptr;
}

// Macintosh tabs: the tabs that are not selected take the shadow colour
// only when the button sets one (black by default would hide their text).
TEST_F(ButtonDraw, MacintoshTabsShowTheirText)
{
    KXlookandfeel = kMacintosh;
    SetStyle("menu");
    button->menuMode = KXmenumodetabbed;
    button->flags &= ~KXbuttonflagopaque;
    KXWorkValue text;
    ASSERT_TRUE(text.CopyText("Aa\nBb", 5));
    ASSERT_EQ(button->SetProp(0, KXpropertytext, text), 1);
    button->menuHistory = 1;
    const KXRectangle &r = button->rect;
    int H = Ascent() + 8, slant = (H - 2) / 3;
    int second = r.x + TextWidth("Aa") + 9 + 2 * H / 3 - slant;
    // Inside the second tab, below its top and left of its text.
    int px = second + slant + 3, py = r.y + H - 3;
    for (bool own : {true, false}) {
        SCOPED_TRACE(own);
        if (!own) {
            ASSERT_TRUE(button->SetColorProp(KXslotshadow, KXStringRef("", 0)));
        }
        DrawButton();
        KXExpectPixelNear(At(px, py), own ? kShadow.Pixel() : kBack.Pixel(), kTolerance, "other tab");
    }
}

// The focus rectangle of the Windows 95 look: dotted, inset 3 from the body,
// drawn with the reverse ink (so it shows on any face).
TEST_F(ButtonDraw, AFocusedButtonShowsADottedRectangle)
{
    KXlookandfeel = kWindows95;
    SetStyle("standard");
    DrawButton();
    std::vector<uint32_t> plain = pixels;
    button->SetState(KXobjectstatefocused, true);
    DrawButton();
    const KXRectangle &r = button->rect;
    int changedOnLine = 0, changedElsewhere = 0;
    for (int y = r.y; y < r.y + r.height; y++)
        for (int x = r.x; x < r.x + r.width; x++) {
            bool onLine = ((x == r.x + 3 || x == r.x + r.width - 4) && y >= r.y + 3 && y <= r.y + r.height - 4) ||
                          ((y == r.y + 3 || y == r.y + r.height - 4) && x >= r.x + 3 && x <= r.x + r.width - 4);
            bool changed = pixels[size_t(y) * w + x] != plain[size_t(y) * w + x];
            (onLine ? changedOnLine : changedElsewhere) += changed;
        }
    // One pixel in two along the rectangle's perimeter.
    int perimeter = 2 * (r.width - 6) + 2 * (r.height - 6);
    EXPECT_GT(changedOnLine, perimeter / 3);
    EXPECT_LT(changedOnLine, perimeter);
    EXPECT_EQ(changedElsewhere, 0);
}

// Blend level 50 draws at opacity 127: the face is half the back colour
// over what lay there.
TEST_F(ButtonDraw, TheBlendLevelSetsTheOpacity)
{
    KXlookandfeel = kWindows95;
    SetStyle("opaque");
    button->blendLevel = 50;
    DrawButton();
    uint32_t got = At(button->rect.x + 3, button->rect.y + 3);
    auto mix = [](int over, int under) { return (over * 127 + under * (255 - 127)) / 255; };
    uint32_t expected = 0xFF000000u | uint32_t(mix(kBack.r, 0x10)) << 16 | uint32_t(mix(kBack.g, 0x20)) << 8 |
                        uint32_t(mix(kBack.b, 0x30));
    KXExpectPixelNear(got, expected, kTolerance);
}

// A solid picture of the size as PNG bytes written by libpng.
kxtest::Bytes SolidPng(uint32_t width, uint32_t height, const Rgb &colour)
{
    kxtest::PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.color_type = 2;
    for (uint32_t i = 0; i < width * height; i++)
        spec.samples.insert(spec.samples.end(), {uint8_t(colour.r), uint8_t(colour.g), uint8_t(colour.b)});
    return kxtest::PngWrite(spec);
}

class ButtonIcons : public ButtonDraw {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ButtonDraw::SetUp());
        for (int i = 0; i < 2; i++) {
            KXImage *image = kxtest::PlaceControl(new KXImage, uint32_t(60 + i), i == 0 ? "plain" : "lit", stack,
                                                  KXRectangle{0, 0, kIconWidth, kIconHeight});
            kxtest::Bytes png = SolidPng(kIconWidth, kIconHeight, i == 0 ? kPlain : kLit);
            ASSERT_TRUE(image->SetEncodedData(png.data(), uint32_t(png.size())));
            stack->AddControl(image);
        }
        SetStyle("transparent");
        button->flags &= ~KXbuttonflagshowname;
    }
    void SetIcon(uint32_t property, const char *value)
    {
        KXWorkValue v;
        ASSERT_TRUE(v.CopyText(value, uint32_t(strlen(value))));
        ASSERT_EQ(button->SetProp(0, property, v), 1);
    }
    static const uint16_t kIconWidth = 10, kIconHeight = 6;
    const Rgb kPlain = {255, 0, 255}, kLit = {0, 200, 200};
};

// The icon shown follows the state: icon, hiliteIcon while hilited, icon
// again for a disabled button without a disabledIcon; centred on the
// content's centre at its own size.
TEST_F(ButtonIcons, TheCurrentIconFollowsTheStateAndIsCentred)
{
    KXlookandfeel = kWindows95;
    SetIcon(KXpropertyicon, "60");
    SetIcon(466, "lit");  // hiliteIcon, by name
    ASSERT_NE(button->flags & KXbuttonflagshowicon, 0u);
    const KXRectangle &r = button->rect;
    int lm = button->leftMargin, rm = button->rightMargin, tm = button->topMargin, bm = button->bottomMargin;
    int cx = r.x + lm + (r.width - lm - rm) / 2, cy = r.y + tm + (r.height - bm - tm) / 2;
    int left = cx - kIconWidth / 2, top = cy - kIconHeight / 2;
    const struct {
        const char *what;
        bool hilited, disabled;
        Rgb colour;
    } cases[] = {{"plain", false, false, kPlain}, {"hilited", true, false, kLit}, {"disabled", false, true, kPlain}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        button->flags = c.disabled ? (button->flags | KXobjectflagdisabled) : (button->flags & ~KXobjectflagdisabled);
        button->SetCardHilite(c.hilited);
        button->UpdateIcon();
        ASSERT_NE(button->GetCurrentIcon(), nullptr);
        DrawButton();
        // A hilited 3-D button of style 0 (transparent here) in the Windows
        // 95 look moves its icon one pixel right and down.
        int x = left + (c.hilited ? 1 : 0), y = top + (c.hilited ? 1 : 0);
        KXExpectPixelNear(At(x, y), c.colour.Pixel(), kTolerance, "top left");
        KXExpectPixelNear(At(x + kIconWidth - 1, y + kIconHeight - 1), c.colour.Pixel(), kTolerance,
                          "bottom right");
        EXPECT_EQ(At(x - 1, y), kUntouched);
        EXPECT_EQ(At(x + kIconWidth, y + kIconHeight - 1), kUntouched);
        EXPECT_EQ(At(x, y - 1), kUntouched);
    }
    // Taking every icon away forgets the image shown.
    SetIcon(KXpropertyicon, "0");
    SetIcon(466, "0");
    EXPECT_EQ(button->GetCurrentIcon(), nullptr);
    EXPECT_EQ(button->flags & KXbuttonflagshowicon, 0u);
}

// An icon gravity places the icon in the content rectangle (the control
// within its margins and border), or stretches it over it.
TEST_F(ButtonIcons, IconGravityPlacesTheIcon)
{
    KXlookandfeel = kWindows95;
    SetIcon(KXpropertyicon, "plain");
    const KXRectangle &r = button->rect;
    int bw = button->borderWidth;
    int left = r.x + button->leftMargin + bw, top = r.y + button->topMargin + bw;
    int right = r.x + r.width - button->rightMargin - bw, bottom = r.y + r.height - button->bottomMargin - bw;
    const struct {
        int8_t gravity;
        int x, y, width, height;  // where the picture lands
    } cases[] = {
        {5, left, top, kIconWidth, kIconHeight},                                       // topLeft
        {8, right - kIconWidth, bottom - kIconHeight, kIconWidth, kIconHeight},        // bottomRight
        {9, (right - left) / 2 + left - kIconWidth / 2, (bottom - top) / 2 + top - kIconHeight / 2, kIconWidth,
         kIconHeight},                                                                 // center
        {10, left, top, right - left, bottom - top},                                  // resize
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.gravity));
        button->iconGravity = c.gravity;
        DrawButton();
        KXExpectPixelNear(At(c.x, c.y), kPlain.Pixel(), kTolerance, "first pixel");
        KXExpectPixelNear(At(c.x + c.width - 1, c.y + c.height - 1), kPlain.Pixel(), kTolerance, "last pixel");
        EXPECT_EQ(At(c.x - 1, c.y), kUntouched);
        EXPECT_EQ(At(c.x + c.width, c.y + c.height - 1), kUntouched);
        EXPECT_EQ(At(c.x, c.y + c.height), kUntouched);
    }
}

// The Macintosh look's radio buttons are the built-in images centred five
// pixels right of the mark's left: a white well off, a black dot on.
TEST_F(ButtonDraw, MacintoshRadioButtonsShowTheBuiltInImages)
{
    KXlookandfeel = kMacintosh;
    // The images belong to the home object.
    KXButtonCreateBuiltinIcons();
    ASSERT_EQ(KXButtonBuiltinRadioIcon(false, false), nullptr);
    KXdispatcher = new KXDispatch;
    KXButtonCreateBuiltinIcons();
    ASSERT_NE(KXButtonBuiltinRadioIcon(false, false), nullptr);
    SetStyle("radiobutton");
    button->flags &= ~KXbuttonflaghiliteborder;
    const KXRectangle &r = button->rect;
    int X = r.x + button->leftMargin - 1, cy = r.y + r.height / 2;
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        button->SetState(KXbuttonstatehilited, on);
        DrawButton();
        KXExpectPixelNear(At(X + 5, cy), on ? kBlack : kWhite, kTolerance, "centre");
        // The ring, about six pixels from the centre, and the transparent
        // corner of the picture.
        KXExpectPixelNear(At(X + 5 - 6, cy), kBlack, kTolerance, "ring");
        EXPECT_EQ(At(X + 5 - 8, cy - 8), kUntouched);
    }
    KXButtonFreeBuiltinIcons();
    EXPECT_EQ(KXButtonBuiltinRadioIcon(true, false), nullptr);
    delete KXdispatcher;
    KXdispatcher = nullptr;
}

// Whatever the rectangle and border, drawing ends: empty, huge, negative
// and off-canvas rectangles, border widths 0 and 255, every style.
TEST_F(ButtonDraw, OddRectanglesAndBordersDrawWithoutHarm)
{
    const KXRectangle rects[] = {
        {20, 15, 0, 0},         {20, 15, 0, 30},         {20, 15, 30, 0},      {-32768, -32768, 65535, 65535},
        {32767, 32767, 65535, 65535}, {-500, -500, 100, 100}, {10, 10, 3, 3},  {0, 0, 65535, 40},
    };
    const char *styles[] = {"standard", "roundrect", "checkbox", "radiobutton", "menu", "oval", "rectangle",
                            "shadow", "opaque", "transparent"};
    const uint8_t modes[] = {KXmenumodenone, KXmenumodetabbed, KXmenumodepulldown, KXmenumodeoption,
                             KXmenumodecascade, KXmenumodecombobox, KXmenumodepopup};
    KXWorkValue text;
    ASSERT_TRUE(text.CopyText("One\n(Two\nThree", 14));
    ASSERT_EQ(button->SetProp(0, KXpropertytext, text), 1);
    for (uint16_t look : {kMotif, kMacintosh, kWindows95})
        for (const char *style : styles)
            for (uint8_t border : {0, 1, 255})
                for (const KXRectangle &r : rects) {
                    KXlookandfeel = look;
                    SetStyle(style);
                    button->borderWidth = border;
                    button->shadowOffset = int8_t(border == 255 ? -128 : 4);
                    button->rect = r;
                    button->SetState(KXbuttonstatehilited | KXobjectstatefocused | KXbuttonstatedrawndefault,
                                     border != 1);
                    for (uint8_t mode : modes) {
                        if (std::strcmp(style, "menu") != 0 && mode != KXmenumodenone)
                            continue;
                        button->menuMode = mode;
                        DrawButton();
                    }
                }
    button->rect = kButtonRect;
    button->menuMode = KXmenumodenone;
}

}  // namespace

// A theme that draws nothing but keeps every widget description it is asked
// to draw, with the rectangle and the values a tab pane carries.
class RecordingTheme : public KXTheme {
public:
    struct Drawn {
        KXWidgetInfo info;
        KXRectangle rect;
        int32_t gap[2];
    };
    bool IsSupported(uint32_t type) override
    {
        return type == KXwidgettabpane || type == KXwidgettabitem || type == KXwidgetpushbutton;
    }
    bool DrawWidget(KXDrawContext *, const KXWidgetInfo &info, const KXRectangle &rect) override
    {
        Drawn d{info, rect, {-1, -1}};
        if (info.extraKind == KXwidgetvaluetabgap && info.extraData != nullptr)
            memcpy(d.gap, info.extraData, sizeof d.gap);
        d.info.extraData = nullptr;
        drawn.push_back(d);
        return true;
    }
    std::vector<Drawn> Of(uint32_t type) const
    {
        std::vector<Drawn> out;
        for (const Drawn &d : drawn)
            if (d.info.type == type)
                out.push_back(d);
        return out;
    }
    std::vector<Drawn> drawn;
};

class ButtonHover : public ButtonDraw {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ButtonDraw::SetUp());
        KXlookandfeel = kWindows95;
        KXtheme = &theme;
        KXhovertab = -1;
        KXpressedtab = -1;
    }
    void TearDown() override
    {
        KXhovertab = -1;
        KXpressedtab = -1;
        ButtonDraw::TearDown();
    }
    void MakeTabs(const char *lines, uint16_t selected)
    {
        SetStyle("menu");
        button->menuMode = KXmenumodetabbed;
        KXWorkValue text;
        ASSERT_TRUE(text.CopyText(lines, uint32_t(strlen(lines))));
        ASSERT_EQ(button->SetProp(0, KXpropertytext, text), 1);
        button->menuHistory = selected;
    }
    // The tabs the theme was last asked to draw.
    std::vector<RecordingTheme::Drawn> DrawTabs()
    {
        theme.drawn.clear();
        DrawButton();
        return theme.Of(KXwidgettabitem);
    }
    // The middle of the tab's rectangle, a row inside the strip.
    static int16_t Middle(const RecordingTheme::Drawn &tab) { return int16_t(tab.rect.x + tab.rect.width / 2); }

    RecordingTheme theme;
};

// The tab strip tells the theme each tab's state and place: the selected
// tab, the one pressed (in the look whose tabs switch on release) and
// the one under the pointer while the pointer is over the button; the
// first, the last and the one before the selected; and the pane the gap
// the selected tab leaves in it.
TEST_F(ButtonHover, ThemedTabsCarryTheirStatesAndPlaces)
{
    ASSERT_NO_FATAL_FAILURE(MakeTabs("Aa\nBb\nCc\nDd", 3));
    std::vector<RecordingTheme::Drawn> tabs = DrawTabs();
    ASSERT_EQ(tabs.size(), 4u);
    std::vector<RecordingTheme::Drawn> panes = theme.Of(KXwidgettabpane);
    ASSERT_EQ(panes.size(), 1u);
    EXPECT_EQ(panes[0].info.extraKind, KXwidgetvaluetabgap);
    EXPECT_EQ(panes[0].gap[0], tabs[2].rect.x - panes[0].rect.x);
    EXPECT_EQ(panes[0].gap[1], int32_t(tabs[2].rect.width));
    const uint32_t places[4] = {KXwidgetflagtabfirst, KXwidgetflagtabbeforeselected, KXwidgetflagtabselected,
                                KXwidgetflagtablast};
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(tabs[i].info.flags, places[i]) << "tab " << i;

    // Pressed over the first tab in the Macintosh look, pointer over it;
    // the hover tab is the last.
    int16_t y = int16_t(button->rect.y + 5);
    KXlookandfeel = kMacintosh;
    button->pointerX = Middle(tabs[0]);
    button->pointerY = y;
    KXpressedtab = KXButtonTabHitTest(button, button->rect.x + 2);
    ASSERT_EQ(KXpressedtab, 0);
    button->state |= KXbuttonstatepressed;
    KXhovertab = 3;
    const struct {
        const char *what;
        uint8_t mouseOver;
        uint32_t states[4];
    } cases[] = {
        {"pointer over the button", 1, {0x12, 0, 4, 0x10}},
        {"mouse-over flag clear", 0, {0x12, 0, 4, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        button->mouseOver = c.mouseOver;
        tabs = DrawTabs();
        ASSERT_EQ(tabs.size(), 4u);
        for (size_t i = 0; i < 4; i++)
            EXPECT_EQ(tabs[i].info.state, c.states[i]) << "tab " << i;
    }
    // A disabled button's tabs are all disabled.
    button->flags |= KXobjectflagdisabled;
    for (const auto &tab : DrawTabs())
        EXPECT_EQ(tab.info.state, uint32_t(KXwidgetstatedisabled));
    button->flags &= ~KXobjectflagdisabled;
    button->state &= ~KXbuttonstatepressed;
}

// The pointer moving over a themed tab strip makes the tab under it the
// hover tab, which follows the pointer and goes when the pointer leaves.
TEST_F(ButtonHover, ThePointerOverThemedTabsPicksTheHoverTab)
{
    ASSERT_NO_FATAL_FAILURE(MakeTabs("Aa\nBb\nCc", 1));
    std::vector<RecordingTheme::Drawn> tabs = DrawTabs();
    ASSERT_EQ(tabs.size(), 3u);
    int16_t y = int16_t(button->rect.y + 5);
    for (int32_t over : {2, 1}) {
        SCOPED_TRACE(over);
        button->MouseMove(Middle(tabs[size_t(over)]), y);
        EXPECT_EQ(KXhovertab, over);
        EXPECT_NE(button->mouseOver, 0);
        std::vector<RecordingTheme::Drawn> now = DrawTabs();
        ASSERT_EQ(now.size(), 3u);
        EXPECT_EQ(now[size_t(over)].info.state, uint32_t(KXwidgetstatemouseover));
        EXPECT_EQ(now[size_t(3 - over)].info.state, 0u);
    }
    button->MouseLeave();
    EXPECT_EQ(KXhovertab, -1);
    EXPECT_EQ(button->mouseOver, 0);
    for (const auto &tab : DrawTabs())
        EXPECT_EQ(tab.info.state & KXwidgetstatemouseover, 0u);
}

// A themed push button takes the theme's mouse-over state while the pointer
// is over it, and loses it when the pointer leaves.
TEST_F(ButtonHover, AThemedButtonShowsThePointerOverIt)
{
    SetStyle("standard");
    // The theme draws the face of a button without a back colour of its own.
    ASSERT_TRUE(button->SetColorProp(KXslotback, KXStringRef("", 0)));
    auto faceState = [this]() {
        theme.drawn.clear();
        DrawButton();
        std::vector<RecordingTheme::Drawn> faces = theme.Of(KXwidgetpushbutton);
        return faces.size() == 1 ? faces[0].info.state : 0xFFFFFFFFu;
    };
    EXPECT_EQ(faceState(), 0u);
    const KXRectangle &r = button->rect;
    button->MouseMove(int16_t(r.x + 10), int16_t(r.y + 10));
    EXPECT_EQ(faceState(), uint32_t(KXwidgetstatemouseover));
    button->MouseLeave();
    EXPECT_EQ(faceState(), 0u);
}

// The hover icon is the icon in use while the pointer is over the button,
// and the plain icon again once it has left; a button without one keeps
// its icon.
TEST_F(ButtonIcons, TheHoverIconShowsWhileThePointerIsOver)
{
    KXlookandfeel = kWindows95;
    SetIcon(KXpropertyicon, "plain");
    const KXRectangle &r = button->rect;
    int16_t x = int16_t(r.x + 5), y = int16_t(r.y + 5);
    ASSERT_NE(button->GetCurrentIcon(), nullptr);
    EXPECT_EQ(button->GetCurrentIcon()->id, 60u);
    button->MouseMove(x, y);
    EXPECT_EQ(button->GetCurrentIcon()->id, 60u) << "no hover icon";
    button->MouseLeave();
    SetIcon(469, "lit");  // hoverIcon
    button->MouseMove(x, y);
    ASSERT_NE(button->GetCurrentIcon(), nullptr);
    EXPECT_EQ(button->GetCurrentIcon()->id, 61u);
    DrawButton();
    int lm = button->leftMargin, rm = button->rightMargin, tm = button->topMargin, bm = button->bottomMargin;
    int cx = r.x + lm + (r.width - lm - rm) / 2, cy = r.y + tm + (r.height - bm - tm) / 2;
    KXExpectPixelNear(At(cx, cy), kLit.Pixel(), kTolerance, "hovered");
    button->MouseLeave();
    ASSERT_NE(button->GetCurrentIcon(), nullptr);
    EXPECT_EQ(button->GetCurrentIcon()->id, 60u);
    DrawButton();
    KXExpectPixelNear(At(cx, cy), kPlain.Pixel(), kTolerance, "left");
}
