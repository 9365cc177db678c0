// Text through the drawing context, judged by pixels on small contexts:
// the ink stays inside the measured box and reaches both its ends, bold
// differs from plain, widths grow with the size, clips, inks and opacity
// hold, and the filled background is exactly the box. Widths are checked
// against Pillow's advances for the same font file at the same pixel size.
#include "graphics/draw/drw_gfxcontext.h"

#include "platform/windows/win_fonts.h"
#include "tests/support/font_oracle.h"
#include "tests/support/draw_pixels.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const KXColor kBlack = {0, 0, 0, 0};
const KXColor kWhite = {0, 0xFFFF, 0xFFFF, 0xFFFF};
const uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// The box the ink of the pixels that differ from the background covers.
struct InkBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
    long count = 0;
    bool Empty() const { return count == 0; }
};

class DrawTextTest : public KXDrawPixelTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        KXGfxLibraryInitialize();
        KXFontInitialize();
        KXfontloader = KXGdiFontLoad;
    }
    void TearDown() override
    {
        for (KXFont *font : fonts)
            KXFontRelease(font);
        EXPECT_EQ(KXFontCacheCount(), 0u);
        KXfontloader = nullptr;
        KXGdiFontsFree();
        KXFontFinalize();
        KXDrawPixelTest::TearDown();
        KXGfxLibraryFinalize();
        for (KXName *name : names)
            KXNameRelease(name);
        KXNameTableFinalize();
    }
    KXFont *Font(const char *family, uint32_t flags, uint16_t size)
    {
        KXName *name = nullptr;
        EXPECT_TRUE(KXNameCreate(family, &name));
        names.push_back(name);
        KXFont *font = nullptr;
        EXPECT_TRUE(KXFontCreate(name, flags, size, &font));
        fonts.push_back(font);
        return font;
    }
    // Black text on a new context.
    void MakeDC(int width, int height, uint32_t fill)
    {
        KXDrawPixelTest::MakeDC(width, height, fill);
        dc->SetForeground(kBlack);
    }
    InkBox Ink(uint32_t background) const
    {
        InkBox box;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (At(x, y) != background) {
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y);
                    box.bottom = std::max(box.bottom, y);
                    box.count++;
                }
        return box;
    }
    // The sum of (255 - red) over the context: how much dark ink there is.
    long Darkness() const
    {
        long sum = 0;
        for (uint32_t p : pixels)
            sum += 255 - long((p >> 16) & 0xFF);
        return sum;
    }
    float Width(KXFont *font, const std::string &text)
    {
        return KXFontMeasureTextExact(font, text.data(), uint32_t(text.size()), false, KXGfxTransformMakeIdentity());
    }
    std::vector<KXFont *> fonts;
    std::vector<KXName *> names;
};

TEST_F(DrawTextTest, InkStaysInsideTheMeasuredBoxAndReachesItsEnds)
{
    struct Case {
        const char *family;
        uint32_t flags;
        uint16_t size;
        const char *text;
    } cases[] = {
        {"DejaVu Sans", 0, 12, "Hello world"},
        {"DejaVu Serif", KXfontflagbold, 18, "Menu Item"},
        {"DejaVu Sans Mono", 0, 10, "HIJ 123 klm"},
        {"DejaVu Sans", KXfontflagitalic, 24, "Water"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.size) + " " + c.text);
        KXFont *font = Font(c.family, c.flags, c.size);
        ASSERT_NE(KXFontGetPlatformFont(font), nullptr);
        MakeDC(200, 60, kOpaqueWhite);
        const float x = 10.0f;
        const int16_t y = 40;
        dc->DrawText(x, y, c.text, uint16_t(std::strlen(c.text)), font, false, false);
        EXPECT_TRUE(KXGfxContextIsValid(context));
        InkBox ink = Ink(kOpaqueWhite);
        ASSERT_FALSE(ink.Empty());
        float width = Width(font, c.text);
        int ascent = KXFontGetAscent(font), descent = KXFontGetDescent(font);
        // Antialiasing may touch one pixel beyond the box, italics a little
        // more on the right.
        int slack = (c.flags & KXfontflagitalic) ? 3 : 1;
        EXPECT_GE(ink.left, int(x) - 1);
        EXPECT_LE(ink.right, int(std::ceil(x + width)) + slack);
        EXPECT_GE(ink.top, y - ascent - 1);
        EXPECT_LE(ink.bottom, y + descent);
        // The ink spans the text: each end within two pixels of the box's.
        EXPECT_LE(ink.left, int(x) + 2);
        EXPECT_GE(ink.right, int(x + width) - 3);
        // Capitals reach well above the baseline and rest on it.
        EXPECT_LE(ink.top, y - ascent / 2);
        EXPECT_GE(ink.bottom, y - 1);
    }
}

TEST_F(DrawTextTest, BoldDiffersFromPlain)
{
    KXFont *plain = Font("DejaVu Sans", 0, 14);
    KXFont *bold = Font("DejaVu Sans", KXfontflagbold, 14);
    MakeDC(160, 30, kOpaqueWhite);
    dc->DrawText(4, 20, "Bold text", 9, plain, false, false);
    std::vector<uint32_t> first = pixels;
    long plainInk = Darkness();
    MakeDC(160, 30, kOpaqueWhite);
    dc->DrawText(4, 20, "Bold text", 9, bold, false, false);
    EXPECT_NE(pixels, first);
    // Heavier strokes put down more ink and a wider run.
    EXPECT_GT(Darkness(), plainInk * 11 / 10);
    EXPECT_GT(Width(bold, "Bold text"), Width(plain, "Bold text"));
}

TEST_F(DrawTextTest, WidthGrowsWithTheSize)
{
    float previous = 0;
    int previousRight = 0;
    for (uint16_t size : {6, 8, 9, 10, 12, 14, 18, 24, 36}) {
        KXFont *font = Font("DejaVu Sans", 0, size);
        float width = Width(font, "Sizes");
        EXPECT_GT(width, previous) << size;
        previous = width;
        MakeDC(200, 60, kOpaqueWhite);
        dc->DrawText(2, 45, "Sizes", 5, font, false, false);
        InkBox ink = Ink(kOpaqueWhite);
        EXPECT_GT(ink.right, previousRight) << size;
        previousRight = ink.right;
    }
}

TEST_F(DrawTextTest, WidthsAgreeWithPillowForTheSameFile)
{
    const std::vector<std::string> texts = {"Hello world", "0123456789", "The quick brown fox", "AVATAR Type",
                                            "ilmw"};
    struct Case {
        const char *family;
        uint32_t flags;
        uint16_t size;
    } cases[] = {{"DejaVu Sans", 0, 12}, {"DejaVu Serif", KXfontflagbold, 14}, {"DejaVu Sans Mono", 0, 10},
                 {"DejaVu Sans", KXfontflagitalic, 24}, {"DejaVu Serif", 0, 48}};
    for (const Case &c : cases) {
        KXFont *font = Font(c.family, c.flags, c.size);
        const KXGfxPlatformFont *platform = KXFontGetPlatformFont(font);
        ASSERT_NE(platform, nullptr);
        std::vector<double> expected = fontoracle::PillowWidths(KXGfxFontFile(platform->font), platform->size, texts);
        ASSERT_EQ(expected.size(), texts.size()) << "Pillow (python3-pil) could not measure";
        for (size_t i = 0; i < texts.size(); i++) {
            // Each piece (a word with the space before it) is measured in
            // whole pixels: half a pixel per piece, plus a hundredth.
            size_t pieces = 1 + size_t(std::count(texts[i].begin(), texts[i].end(), ' '));
            EXPECT_NEAR(Width(font, texts[i]), expected[i], 0.5 * double(pieces) + 0.01)
                << c.family << " " << c.size << " " << texts[i];
        }
    }
}

TEST_F(DrawTextTest, ClippingHolds)
{
    KXFont *font = Font("DejaVu Sans", KXfontflagbold, 18);
    MakeDC(120, 40, kOpaqueWhite);
    dc->Save();
    KXRectangle clip = {0, 0, 40, 40};
    dc->ClipToRect(clip);
    dc->DrawText(5, 30, "WWWWWWW", 7, font, false, false);
    dc->Restore();
    InkBox ink = Ink(kOpaqueWhite);
    ASSERT_FALSE(ink.Empty());
    EXPECT_LE(ink.right, 39);
    EXPECT_GE(ink.right, 35);
    // A clip the text lies outside of leaves every pixel alone.
    MakeDC(120, 40, kOpaqueWhite);
    KXRectangle below = {0, 35, 120, 5};
    dc->ClipToRect(below);
    dc->DrawText(5, 20, "WWWWWWW", 7, font, false, false);
    EXPECT_TRUE(Ink(kOpaqueWhite).Empty());
    EXPECT_TRUE(KXGfxContextIsValid(context));
}

TEST_F(DrawTextTest, InksAndOpacityApplyToText)
{
    KXFont *font = Font("DejaVu Sans", KXfontflagbold, 36);
    const uint32_t background = 0xFF804020u;
    // White through blendDifference: fully covered pixels become 255 - d.
    MakeDC(80, 50, background);
    dc->SetForeground(kWhite);
    dc->SetFunction(48);
    dc->DrawText(4, 40, "HI", 2, font, false, false);
    long inverted = 0;
    for (uint32_t p : pixels) {
        EXPECT_TRUE(p == background || (p >> 24) == 0xFF);
        inverted += p == 0xFF7FBFDFu;
    }
    EXPECT_GT(inverted, 50);
    // The engine's own inks go through the glyphs' coverage: whatever they
    // change lies inside the text's box.
    const float width = Width(font, "HI");
    for (uint8_t engineInk : {6, 10, 19, 21, 25}) {
        MakeDC(80, 50, background);
        dc->SetForeground({0, 0x3000, 0xA000, 0xF000});
        dc->SetFunction(engineInk);
        dc->DrawText(4, 40, "HI", 2, font, false, false);
        InkBox changed = Ink(background);
        EXPECT_GT(changed.count, 50) << int(engineInk);
        EXPECT_GE(changed.left, 3) << int(engineInk);
        EXPECT_LE(changed.right, int(std::ceil(4 + width)) + 1) << int(engineInk);
        EXPECT_GE(changed.top, 40 - KXFontGetAscent(font) - 1) << int(engineInk);
        EXPECT_LE(changed.bottom, 40 + KXFontGetDescent(font)) << int(engineInk);
    }
    // Black at half opacity through a layer: the darkest pixel is half dark.
    MakeDC(80, 50, kOpaqueWhite);
    dc->SetOpacity(128);
    dc->BeginLayer(false);
    dc->DrawText(4, 40, "HI", 2, font, false, false);
    dc->EndLayer();
    uint32_t darkest = 255;
    for (uint32_t p : pixels)
        darkest = std::min(darkest, (p >> 8) & 0xFF);
    EXPECT_NEAR(int(darkest), 127, 2);
}

TEST_F(DrawTextTest, BackgroundFillsExactlyTheTextBox)
{
    KXFont *font = Font("DejaVu Sans", 0, 12);
    MakeDC(120, 30, kOpaqueWhite);
    KXColor green = {0, 0, 0xFFFF, 0};
    dc->SetBackground(green);
    const float x = 7.6f;
    const int16_t y = 20;
    dc->DrawText(x, y, "ab cd", 5, font, true, false);
    int left = 7, right = 7 + int(std::ceil(Width(font, "ab cd")));
    int top = y - KXFontGetAscent(font), bottom = y + KXFontGetDescent(font);
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++) {
            bool inside = px >= left && px < right && py >= top && py < bottom;
            if (!inside)
                EXPECT_EQ(At(px, py), kOpaqueWhite) << px << "," << py;
            else
                EXPECT_NE(At(px, py), kOpaqueWhite) << px << "," << py;
        }
    // The text itself was drawn over the box in black.
    EXPECT_GT(Ink(0xFF00FF00u).count, 0);
}

TEST_F(DrawTextTest, NativeAndUnicodeTextDrawTheSame)
{
    KXFont *font = Font("DejaVu Serif", 0, 16);
    MakeDC(140, 30, kOpaqueWhite);
    dc->DrawText(3.5f, 22, "Caf\xE9 \x80 5", 8, font, false, false);
    std::vector<uint32_t> native = pixels;
    const uint16_t units[] = {'C', 'a', 'f', 0xE9, ' ', 0x20AC, ' ', '5'};
    MakeDC(140, 30, kOpaqueWhite);
    dc->DrawText(3.5f, 22, reinterpret_cast<const char *>(units), 16, font, false, true);
    EXPECT_EQ(pixels, native);
    EXPECT_FALSE(Ink(kOpaqueWhite).Empty());
}

TEST_F(DrawTextTest, AFontWithoutFaceDrawsNothing)
{
    KXfontloader = nullptr;
    KXFont *font = Font("DejaVu Sans", 0, 12);
    MakeDC(60, 20, kOpaqueWhite);
    dc->DrawText(2, 15, "text", 4, font, true, false);
    EXPECT_TRUE(Ink(kOpaqueWhite).Empty());
    EXPECT_TRUE(KXGfxContextIsValid(context));
}

}  // namespace
