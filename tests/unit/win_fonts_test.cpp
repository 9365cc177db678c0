// The display's fonts: names resolved to the faces fontconfig's own tool
// names (through the substitution table when the system lacks the family),
// cell metrics against the font file's own tables, printer fonts, and the
// ring's sharing and purging.
#include "platform/windows/win_fonts.h"

#include "graphics/library/gfx_foundation.h"
#include "tests/support/font_oracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class WinFontsTest : public ::testing::Test {
protected:
    void SetUp() override { KXGfxLibraryInitialize(); }
    void TearDown() override
    {
        KXListDeleteAll(&ring);
        EXPECT_EQ(ring, nullptr);
        KXGdiFontsFree();
        KXGfxLibraryFinalize();
    }
    KXWinFont *ring = nullptr;
};

// GDI's rounding of a * b / c.
int32_t Round(double v)
{
    return int32_t(std::floor(v + 0.5));
}

TEST(WinFontNames, SubstitutionTable)
{
    struct Case {
        const char *requested;
        bool printer;
        const char *used;
    } cases[] = {
        {"Charter", false, "Courier New"},   {"chicago", false, "MS Sans Serif"},
        {"Charcoal", false, "MS Sans Serif"}, {"Clean", false, "Courier New"},
        {"COURIER", false, "Courier New"},    {"fixed", false, "MS Sans Serif"},
        {"Geneva", false, "MS Sans Serif"},   {"Helvetica", false, "Arial"},
        {"Lucida", false, "Lucida Console"},  {"LucidaBright", false, "Lucida Console"},
        {"LucidaTypewriter", false, "Lucida Console"},
        {"New Century Schoolbook", false, "Times New Roman"},
        {"Terminal", false, "Courier New"},   {"times", true, "Times New Roman"},
        // Whole names only; names not in the table stay for the screen.
        {"Times Roman", false, "Times Roman"}, {"Helvetica Neue", false, "Helvetica Neue"},
        {"Unknown Face", true, "Arial"},
        // Cut to 31 characters first.
        {"abcdefghijklmnopqrstuvwxyz0123456789", false, "abcdefghijklmnopqrstuvwxyz01234"},
    };
    for (const Case &c : cases) {
        char out[32];
        KXFontNameSubstitute(c.requested, out, c.printer);
        EXPECT_STREQ(out, c.used) << c.requested;
    }
}

TEST(WinFontNames, CellHeightsOfPointSizes)
{
    // 7/8 of the size, then 96/72, each rounded: worked by hand.
    struct Case {
        uint16_t size;
        int32_t height;
    } cases[] = {{8, 9}, {9, 11}, {10, 12}, {12, 15}, {14, 16}, {18, 21}, {24, 28}, {36, 43}, {0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(KXWinFontCellHeight(c.size), c.height) << c.size;
}

TEST_F(WinFontsTest, NamesResolveToTheFacesFontconfigChooses)
{
    struct Case {
        const char *name;
        uint16_t style;
        const char *pattern;  // what fontconfig's tool is asked
    } cases[] = {
        {"DejaVu Sans", 0x55, "DejaVu Sans:weight=regular:slant=roman"},
        {"dejavu serif", 0x55, "DejaVu Serif:weight=regular:slant=roman"},
        {"DejaVu Sans", 0x57, "DejaVu Sans:weight=bold"},
        {"DejaVu Serif", 0x155, "DejaVu Serif:slant=italic"},
        {"DejaVu Sans Mono", 0x257, "DejaVu Sans Mono:weight=bold:slant=oblique"},
        {"DejaVu Sans,unicode", 0x55, "DejaVu Sans:weight=regular:slant=roman"},
        // Families the system lacks: through the table, or its default face.
        {"Helvetica", 0x55, "Arial:weight=regular:slant=roman"},
        {"Times", 0x57, "Times New Roman:weight=bold"},
        {"No Such Face Anywhere", 0x55, "No Such Face Anywhere:weight=regular:slant=roman"},
    };
    for (const Case &c : cases) {
        const KXGfxPlatformFont *record = KXGdiFontFind(&ring, c.name, 12, c.style, false);
        ASSERT_NE(record, nullptr) << c.name;
        std::string expected = fontoracle::MatchFile(c.pattern);
        ASSERT_FALSE(expected.empty()) << "fc-match gave nothing for " << c.pattern;
        EXPECT_EQ(std::string(KXGfxFontFile(record->font)), expected) << c.name;
        EXPECT_EQ(record->flags, 0);
    }
    // Bold and plain are different faces.
    EXPECT_NE(KXGdiFontFind(&ring, "DejaVu Sans", 12, 0x57, false)->font,
              KXGdiFontFind(&ring, "DejaVu Sans", 12, 0x55, false)->font);
}

TEST_F(WinFontsTest, ScreenMetricsFollowTheFontsCell)
{
    for (const char *family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"}) {
        for (uint16_t size : {9, 12, 14, 24, 48}) {
            const KXGfxPlatformFont *record = KXGdiFontFind(&ring, family, size, 0x55, false);
            ASSERT_NE(record, nullptr);
            fontoracle::Cell cell = fontoracle::ReadCell(KXGfxFontFile(record->font));
            ASSERT_GT(cell.units_per_em, 0);
            // The cell is the GDI height of the size; the em scales with it.
            double height = Round(Round(size * 7 / 8.0) * 96 / 72.0);
            double per_unit = height / (cell.ascent + cell.descent);
            SCOPED_TRACE(std::string(family) + " " + std::to_string(size));
            EXPECT_EQ(record->size, Round(cell.units_per_em * per_unit));
            EXPECT_EQ(record->ascent, Round(Round(cell.ascent * per_unit) * 15 / 16.0));
            EXPECT_EQ(record->descent, Round(cell.descent * per_unit));
            EXPECT_LT(record->size, height + 1);
        }
    }
}

TEST_F(WinFontsTest, PrinterFontsAreOutlinesAtTheirSize)
{
    const KXGfxPlatformFont *record = KXGdiFontFind(&ring, "DejaVu Sans", 14, 0x55, true);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ascent, 13);
    EXPECT_EQ(record->descent, 3);
    EXPECT_EQ(record->size, 14);
    EXPECT_EQ(record->flags, 1);
    // An unknown name becomes Arial for the printer.
    const KXGfxPlatformFont *unknown = KXGdiFontFind(&ring, "No Such Face Anywhere", 14, 0x55, true);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(std::string(KXGfxFontFile(unknown->font)), fontoracle::MatchFile("Arial"));
}

TEST_F(WinFontsTest, TheRingSharesFontsAndPurgesPrinterFonts)
{
    const KXGfxPlatformFont *a = KXGdiFontFind(&ring, "DejaVu Sans", 12, 0x55, false);
    EXPECT_EQ(KXGdiFontFind(&ring, "DEJAVU SANS", 12, 0x55, false), a);
    EXPECT_NE(KXGdiFontFind(&ring, "DejaVu Sans", 13, 0x55, false), a);
    EXPECT_NE(KXGdiFontFind(&ring, "DejaVu Sans", 12, 0x57, false), a);
    // Size 0 takes any font of the name and printer flag.
    EXPECT_EQ(KXGdiFontFind(&ring, "dejavu sans", 0, 0x57, false), a);
    const KXGfxPlatformFont *printer = KXGdiFontFind(&ring, "DejaVu Sans", 12, 0x55, true);
    EXPECT_NE(printer, a);
    int before = 0, after = 0;
    KXListNodeEach(ring, [&](KXWinFont *) { before++; });
    KXGdiFontListPurge(&ring);
    KXListNodeEach(ring, [&](KXWinFont *font) {
        after++;
        EXPECT_EQ(font->printer, 0);
    });
    EXPECT_EQ(before, 4);
    EXPECT_EQ(after, 3);
    EXPECT_EQ(KXGdiFontFind(&ring, "DejaVu Sans", 12, 0x55, false), a);
}

TEST_F(WinFontsTest, TheLoaderHandsOutItsOwnReference)
{
    KXGfxPlatformFont record = {};
    ASSERT_TRUE(KXGdiFontLoad("DejaVu Serif", 12, 0x55, false, &record));
    std::string file = KXGfxFontFile(record.font);
    // The record outlives the ring's fonts until the caller releases it.
    KXGdiFontsFree();
    EXPECT_EQ(std::string(KXGfxFontFile(record.font)), file);
    KXGfxFontRelease(record.font);
}

}  // namespace
