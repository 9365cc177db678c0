// The font cache (sharing by key, references, fixed-pitch fonts through
// the graphics library's DejaVu faces) and measuring text in pieces: words
// with their spaces, cuts at slashes and before characters that do not
// combine, never inside a surrogate pair.
#include "text/txt_font.h"

#include "graphics/library/gfx_foundation.h"
#include "text/model/txt_textstyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The test display: fonts by family name from fontconfig, at the size.
bool LoadTestFont(const char *name, uint16_t size, uint16_t style, bool printer, KXGfxPlatformFont *out)
{
    KXGfxFont *font = nullptr;
    if (std::string(name) == "Missing" ||
        !KXGfxFontCreate(name, (style & 0xF) > 5, (style & 0x100) != 0, &font))
        return false;
    *out = KXGfxPlatformFont{font, size, 0, int32_t(size), int32_t(size / 4), uint8_t(printer ? 1 : 0)};
    return true;
}

// How many times the test display was asked for a platform font.
int gLoads = 0;

bool CountingLoad(const char *name, uint16_t size, uint16_t style, bool printer, KXGfxPlatformFont *out)
{
    gLoads++;
    return LoadTestFont(name, size, style, printer, out);
}

void IgnorePiece(KXFont *, const void *, uint32_t, bool, void *) {}

struct Pieces {
    std::vector<uint32_t> lengths;
    std::vector<std::vector<uint8_t>> bytes;
};

void Collect(KXFont *, const void *text, uint32_t length, bool, void *context)
{
    Pieces *pieces = static_cast<Pieces *>(context);
    pieces->lengths.push_back(length);
    const uint8_t *b = static_cast<const uint8_t *>(text);
    pieces->bytes.emplace_back(b, b + length);
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        KXGfxLibraryInitialize();
        KXFontInitialize();
        KXfontloader = LoadTestFont;
    }
    void TearDown() override
    {
        for (KXFont *font : held)
            KXFontRelease(font);
        EXPECT_EQ(KXFontCacheCount(), 0u);
        KXfontloader = nullptr;
        KXFontFinalize();
        KXGfxLibraryFinalize();
        for (KXName *name : names)
            KXNameRelease(name);
        KXNameTableFinalize();
    }
    KXFont *Make(const char *family, uint32_t flags, uint16_t size)
    {
        KXName *name = nullptr;
        EXPECT_TRUE(KXNameCreate(family, &name));
        names.push_back(name);
        KXFont *font = nullptr;
        EXPECT_TRUE(KXFontCreate(name, flags, size, &font));
        held.push_back(font);
        return font;
    }
    Pieces Split(KXFont *font, const std::string &text)
    {
        Pieces pieces;
        KXFontSplitText(font, text.data(), uint32_t(text.size()), false, Collect, &pieces);
        return pieces;
    }
    Pieces SplitUnicode(KXFont *font, const std::vector<uint16_t> &units)
    {
        Pieces pieces;
        KXFontSplitText(font, units.data(), uint32_t(units.size() * 2), true, Collect, &pieces);
        return pieces;
    }
    std::vector<KXFont *> held;
    std::vector<KXName *> names;
};

TEST_F(FontTest, TheCacheSharesFontsByKey)
{
    KXFont *a = Make("DejaVu Sans", 0, 12);
    KXFont *b = Make("dejavu sans", 0, 12);  // names are the same without regard to case
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->references, 2u);
    KXFont *bold = Make("DejaVu Sans", KXfontflagbold, 12);
    KXFont *larger = Make("DejaVu Sans", 0, 14);
    EXPECT_NE(bold, a);
    EXPECT_NE(larger, a);
    EXPECT_EQ(KXFontCacheCount(), 3u);
    ASSERT_NE(KXFontGetPlatformFont(bold), nullptr);
    EXPECT_NE(std::string(KXGfxFontFile(KXFontGetPlatformFont(bold)->font)).find("Bold"), std::string::npos);
    EXPECT_EQ(KXFontGetAscent(larger), 14);
    EXPECT_EQ(KXFontGetDescent(larger), 3);
    // A font the display cannot make is cached without a platform font.
    KXFont *missing = Make("Missing", 0, 12);
    EXPECT_EQ(KXFontGetPlatformFont(missing), nullptr);
    EXPECT_EQ(KXFontGetAscent(missing), 0);
    EXPECT_EQ(KXFontMeasureText(missing, "abc", 3, false, KXGfxTransformMakeIdentity()), 0);
    EXPECT_FALSE(KXFontGetLayoutFlag(missing));
    KXFont *printer = Make("DejaVu Sans", KXfontflagprinterlayout, 12);
    EXPECT_TRUE(KXFontGetLayoutFlag(printer));
    EXPECT_FALSE(KXFontGetLayoutFlag(a));
    // Releases take fonts out of the cache at their last reference.
    KXFontRelease(held.back());
    held.pop_back();
    EXPECT_EQ(KXFontCacheCount(), 4u);
    KXFontReloadAll();
    EXPECT_NE(KXFontGetPlatformFont(a), nullptr);
}

TEST_F(FontTest, ThePlatformFontIsMadeOnFirstUseOnce)
{
    // Every way of using a font makes its platform font, once; naming a
    // font (and sharing it) makes none.
    struct Use {
        const char *what;
        uint32_t flags;
        void (*use)(KXFont *);
        int loads;
    } uses[] = {
        {"ascent", 0, [](KXFont *f) { EXPECT_GT(KXFontGetAscent(f), 0); }, 1},
        {"descent", 0, [](KXFont *f) { EXPECT_GT(KXFontGetDescent(f), 0); }, 1},
        {"platform font", 0, [](KXFont *f) { EXPECT_NE(KXFontGetPlatformFont(f), nullptr); }, 1},
        {"measure", 0,
         [](KXFont *f) { EXPECT_GT(KXFontMeasureText(f, "ab", 2, false, KXGfxTransformMakeIdentity()), 0); }, 1},
        {"split", 0, [](KXFont *f) { KXFontSplitText(f, "ab cd", 5, false, IgnorePiece, nullptr); }, 1},
        {"layout flag of a screen font", 0, [](KXFont *f) { EXPECT_FALSE(KXFontGetLayoutFlag(f)); }, 0},
        {"layout flag of a printer font", KXfontflagprinterlayout,
         [](KXFont *f) { EXPECT_TRUE(KXFontGetLayoutFlag(f)); }, 1},
    };
    KXfontloader = CountingLoad;
    uint16_t size = 10;
    for (const Use &u : uses) {
        SCOPED_TRACE(u.what);
        gLoads = 0;
        KXFont *font = Make("DejaVu Sans", u.flags, size);
        KXFont *shared = Make("DejaVu Sans", u.flags, size++);
        EXPECT_EQ(shared, font);
        EXPECT_EQ(gLoads, 0);
        u.use(font);
        EXPECT_EQ(gLoads, u.loads);
        u.use(shared);
        EXPECT_EQ(gLoads, u.loads);
        // Once made, the platform font answers every later use.
        EXPECT_NE(KXFontGetPlatformFont(font), nullptr);
        EXPECT_EQ(gLoads, 1);
    }
}

TEST_F(FontTest, ReloadingAsksAgainOnTheNextUse)
{
    KXfontloader = CountingLoad;
    gLoads = 0;
    KXFont *font = Make("DejaVu Sans Mono", 0, 16);
    uint32_t advance = KXFontGetPlatformFont(font)->fixed_advance;
    EXPECT_GT(advance, 0u);
    EXPECT_EQ(gLoads, 1);
    KXFontReloadAll();
    EXPECT_EQ(gLoads, 1);
    EXPECT_EQ(KXFontGetPlatformFont(font)->fixed_advance, advance);
    EXPECT_EQ(font->fixedAdvance, advance);
    EXPECT_EQ(gLoads, 2);
    // Fonts made while no display font loader is installed have no platform
    // font, even once one is.
    KXfontloader = nullptr;
    KXFont *early = Make("DejaVu Sans", 0, 16);
    KXfontloader = CountingLoad;
    EXPECT_EQ(KXFontGetPlatformFont(early), nullptr);
    EXPECT_EQ(KXFontGetAscent(early), 0);
    EXPECT_EQ(gLoads, 2);
    // A missing font is asked for once, not at every use.
    KXFont *missing = Make("Missing", 0, 16);
    EXPECT_EQ(KXFontGetPlatformFont(missing), nullptr);
    EXPECT_EQ(KXFontMeasureText(missing, "abc", 3, false, KXGfxTransformMakeIdentity()), 0);
    EXPECT_EQ(gLoads, 3);
}

TEST_F(FontTest, FixedPitchFontsKnowTheirAdvance)
{
    KXFont *mono = Make("DejaVu Sans Mono", 0, 20);
    KXFont *proportional = Make("DejaVu Sans", 0, 20);
    // The advance is found with the platform font, on its first use.
    const KXGfxPlatformFont *platform = KXFontGetPlatformFont(mono);
    ASSERT_NE(platform, nullptr);
    ASSERT_NE(KXFontGetPlatformFont(proportional), nullptr);
    uint16_t m = 'm';
    float width = KXGfxTextMeasure(nullptr, &m, 2, *platform, KXGfxTransformMakeIdentity());
    ASSERT_GT(width, 0);
    EXPECT_EQ(mono->fixedAdvance, uint32_t(std::floor(width + 0.5f)));
    EXPECT_EQ(platform->fixed_advance, mono->fixedAdvance);
    EXPECT_EQ(proportional->fixedAdvance, 0u);
}

TEST_F(FontTest, NativeTextSplitsIntoWordsAndLongRunsAtCutPoints)
{
    KXFont *font = Make("DejaVu Sans", 0, 12);
    EXPECT_EQ(Split(font, "hello world  x").lengths, (std::vector<uint32_t>{5, 6, 1, 2}));
    EXPECT_EQ(Split(font, " lead").lengths, (std::vector<uint32_t>{5}));
    // 300 characters without blanks or slashes: the cut falls before the 64th.
    EXPECT_EQ(Split(font, std::string(300, 'a')).lengths, (std::vector<uint32_t>{63, 63, 63, 63, 48}));
    // A slash wins over the other cut points.
    std::string path = std::string(10, 'b') + "/" + std::string(80, 'c');
    EXPECT_EQ(Split(font, path).lengths, (std::vector<uint32_t>{10, 63, 18}));
    // Pieces cover the text in order.
    std::string text = "one two/three " + std::string(70, 'z') + " end";
    Pieces pieces = Split(font, text);
    std::string joined;
    for (const auto &b : pieces.bytes)
        joined.append(b.begin(), b.end());
    EXPECT_EQ(joined, text);
    // Nothing without a platform font.
    KXFont *missing = Make("Missing", 0, 12);
    EXPECT_TRUE(Split(missing, "abc").lengths.empty());
}

TEST_F(FontTest, UnicodeTextNeverCutsInsideACharacter)
{
    KXFont *font = Make("DejaVu Sans", 0, 12);
    // e + combining acute, 100 times: cuts only before each e.
    std::vector<uint16_t> accents;
    for (int i = 0; i < 100; i++) {
        accents.push_back('e');
        accents.push_back(0x0301);
    }
    Pieces pieces = SplitUnicode(font, accents);
    uint32_t total = 0;
    for (size_t i = 0; i < pieces.lengths.size(); i++) {
        EXPECT_EQ(pieces.bytes[i][0], 'e') << i;
        total += pieces.lengths[i];
    }
    EXPECT_EQ(total, 400u);
    EXPECT_GT(pieces.lengths.size(), 1u);
    // Surrogate pairs stay whole: 90 pairs end their pieces on a pair.
    std::vector<uint16_t> pairs;
    for (int i = 0; i < 90; i++) {
        pairs.push_back(0xD83D);
        pairs.push_back(0xDE00);
    }
    pieces = SplitUnicode(font, pairs);
    for (size_t i = 0; i < pieces.lengths.size(); i++)
        EXPECT_EQ(pieces.lengths[i] % 4, 0u) << i;
    // A rest of 64 units or more still ends at its cut point.
    std::vector<uint16_t> rest(70, 'q');
    EXPECT_EQ(SplitUnicode(font, rest).lengths, (std::vector<uint32_t>{138, 2}));
}

TEST_F(FontTest, MeasuringSumsThePieces)
{
    KXFont *font = Make("DejaVu Sans", 0, 20);
    ASSERT_NE(KXFontGetPlatformFont(font), nullptr);
    KXGfxTransform identity = KXGfxTransformMakeIdentity();
    std::vector<uint16_t> digits = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    float whole = KXGfxTextMeasure(nullptr, digits.data(), 20, *font->platform, identity);
    EXPECT_FLOAT_EQ(KXFontMeasureTextExact(font, "0123456789", 10, false, identity), whole);
    EXPECT_FLOAT_EQ(KXFontMeasureTextExact(font, digits.data(), 20, true, identity), whole);
    EXPECT_EQ(KXFontMeasureText(font, "0123456789", 10, false, identity), int32_t(std::floor(whole)));
    // Two words measure as the word and the space-led word.
    std::vector<uint16_t> first = {'a', 'b'}, second = {' ', 'c', 'd'};
    float expected = KXGfxTextMeasure(nullptr, first.data(), 4, *font->platform, identity) +
                     KXGfxTextMeasure(nullptr, second.data(), 6, *font->platform, identity);
    EXPECT_FLOAT_EQ(KXFontMeasureTextExact(font, "ab cd", 5, false, identity), expected);
    // A native byte is measured as its UTF-16 character.
    uint16_t euro = 0x20AC;
    const char native[] = "\x80";
    EXPECT_FLOAT_EQ(KXFontMeasureTextExact(font, native, 1, false, identity),
                    KXGfxTextMeasure(nullptr, &euro, 2, *font->platform, identity));
}

}  // namespace

namespace {

// The sum of the widths the measure cache gives the pieces of native text.
float SumOfPieces(KXFont *font, const std::string &text, const KXGfxTransform &transform)
{
    Pieces pieces;
    KXFontSplitText(font, text.data(), uint32_t(text.size()), false, Collect, &pieces);
    float width = 0;
    for (const std::vector<uint8_t> &bytes : pieces.bytes) {
        std::vector<uint16_t> units(bytes.begin(), bytes.end());
        width += KXGfxTextMeasure(nullptr, units.data(), uint32_t(units.size() * 2), *font->platform, transform);
    }
    return width;
}

}  // namespace

// Text measured again, in the same place or another, in another font, at
// another scale, or after its bytes changed in place, measures as the sum
// of its pieces every time.
TEST_F(FontTest, MeasuringAgainFollowsTheBytesTheFontAndTheScale)
{
    KXFont *plain = Make("DejaVu Sans", 0, 20);
    KXFont *bold = Make("DejaVu Sans", KXfontflagbold, 20);
    ASSERT_NE(KXFontGetPlatformFont(plain), nullptr);
    ASSERT_NE(KXFontGetPlatformFont(bold), nullptr);
    KXGfxTransform identity = KXGfxTransformMakeIdentity(), narrow = KXGfxTransformMakeScale(0.37f, 1);
    const struct Step {
        const char *text;
        KXFont *font;
        const KXGfxTransform *transform;
    } steps[] = {
        {"iiii llll", plain, &identity}, {"iiii llll", plain, &identity}, {"WWWW llll", plain, &identity},
        {"WWWW llll", plain, &identity}, {"WWWW llll", bold, &identity},  {"WWWW llll", plain, &narrow},
        {"iiii llll", plain, &identity}, {"iiii", plain, &identity},      {"iiii llll", plain, &identity},
    };
    // One buffer, written over at each step.
    char buffer[16] = {};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.text);
        std::strcpy(buffer, step.text);
        float width = KXFontMeasureTextExact(step.font, buffer, uint32_t(std::strlen(buffer)), false, *step.transform);
        EXPECT_FLOAT_EQ(width, SumOfPieces(step.font, step.text, *step.transform));
        EXPECT_GT(width, 0);
    }
}
