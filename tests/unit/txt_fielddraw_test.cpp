// A field's text drawn headless in the field's font, read back as pixels.
// A font's face is made when something first measures or draws with it:
// opening the field names its font, the first draw of the text makes the
// face, and the pixels are the same whatever used the font first (the
// draw, a measure, the ascent). Fields do not draw themselves on a card
// yet, so the text goes through the drawing context as their drawing will.
#include "objects/runtime/rt_globals.h"
#include "tests/support/draw_pixels.h"
#include "tests/support/field_world.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const int kCardWidth = 160, kCardHeight = 60;
const uint32_t kUntouched = 0xFF102030;
const char *const kText = "Hello Wqj";

class FieldDraw : public KXDrawPixelTest, protected kxtest::FieldWorld {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(Build(KXRectangle{6, 5, 140, 44}, 16));
        card->rect = KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)};
        field->flags |= KXobjectflagvisible;
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_NE(field->font, nullptr);
    }
    void TearDown() override
    {
        KXDrawPixelTest::TearDown();
        Stop();
    }
    // The card's background with the text drawn in the field's font on a
    // baseline inside the field (placed without asking the font, so that
    // the draw is the font's first use), into a buffer that starts out
    // kUntouched.
    std::vector<uint32_t> Draw(const char *text)
    {
        MakeDC(kCardWidth, kCardHeight, kUntouched);
        card->Draw(dc, KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)});
        dc->SetForeground(KXColor{0, 0, 0, 0});
        dc->DrawText(float(field->rect.x + 8), int16_t(field->rect.y + 24), text, uint16_t(std::strlen(text)),
                     field->font, false, false);
        return pixels;
    }
    // How many pixels differ between two drawings.
    static long Differences(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
    {
        long count = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); i++)
            count += a[i] != b[i];
        return count;
    }
};

TEST_F(FieldDraw, TheFirstDrawMakesTheFaceAndShowsTheText)
{
    // Opening the field named its font; nothing has made its face yet.
    EXPECT_FALSE(field->font->platformAsked);
    std::vector<uint32_t> first = Draw(kText);
    EXPECT_TRUE(field->font->platformAsked);
    ASSERT_NE(KXFontGetPlatformFont(field->font), nullptr);
    std::vector<uint32_t> empty = Draw("");
    // The text drew ink of its own: a good many pixels change.
    EXPECT_GT(Differences(first, empty), 60);
}

TEST_F(FieldDraw, TheCardIsTheSameWhateverUsedTheFontFirst)
{
    std::vector<uint32_t> drawnFirst = Draw(kText);
    KXFont *font = field->font;
    const struct {
        const char *what;
        std::function<void()> use;
    } firstUses[] = {
        {"a measure",
         [font] {
             uint32_t length = uint32_t(std::strlen(kText));
             EXPECT_GT(KXFontMeasureText(font, kText, length, false, KXGfxTransformMakeIdentity()), 0);
         }},
        {"the ascent", [font] { EXPECT_GT(KXFontGetAscent(font), 0); }},
        {"the draw", [] {}},
    };
    for (const auto &first : firstUses) {
        SCOPED_TRACE(first.what);
        // The faces go, to be made again on their next use.
        KXFontReloadAll();
        EXPECT_FALSE(font->platformAsked);
        first.use();
        std::vector<uint32_t> again = Draw(kText);
        EXPECT_EQ(Differences(again, drawnFirst), 0);
    }
}

}  // namespace
