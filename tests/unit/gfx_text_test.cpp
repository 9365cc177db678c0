#include "graphics/library/gfx_text.h"

#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_document.h"
#include "graphics/library/gfx_fontfiles.h"
#include "tests/support/child_run.h"
#include "tests/support/pdf_streams.h"
#include "tests/support/scratch_folder.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::vector<uint16_t> Utf16(const std::string &ascii)
{
    return std::vector<uint16_t>(ascii.begin(), ascii.end());
}

class GfxTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXGfxLibraryInitialize();
        ASSERT_TRUE(KXGfxFontCreate("DejaVu Sans", false, false, &font));
        std::string file = KXGfxFontFile(font);
        ASSERT_NE(file.find("DejaVuSans.ttf"), std::string::npos) << file;
        platform = {font, 20, 0, 19, 5, 0};
    }
    void TearDown() override
    {
        KXGfxFontRelease(font);
        KXGfxLibraryFinalize();
    }
    // Width of a run of ASCII digits from FreeType's unscaled advances
    // (digits have no kerning in DejaVu Sans).
    double FreeTypeWidth(const std::string &text, double size)
    {
        FT_Library library;
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        FT_Face face;
        EXPECT_EQ(FT_New_Face(library, KXGfxFontFile(font), 0, &face), 0);
        double units = 0;
        for (char c : text) {
            EXPECT_EQ(FT_Load_Char(face, FT_ULong(c), FT_LOAD_NO_SCALE), 0);
            units += face->glyph->metrics.horiAdvance;
        }
        double width = units * size / face->units_per_EM;
        FT_Done_Face(face);
        FT_Done_FreeType(library);
        return width;
    }
    KXGfxFont *font = nullptr;
    KXGfxPlatformFont platform;
};

// Only a regular file is read as a font file: a FIFO or a folder adds
// nothing, at once (each add runs in a child process, so that one that
// blocks fails the case); a real font file is added and removed again.
TEST_F(GfxTextTest, FontFilesAreReadOnlyFromRegularFiles)
{
    std::string folder = kxtest::ScratchFolderMake("kxfontfiles");
    ASSERT_FALSE(folder.empty());
    std::string fifo = folder + "/face.ttf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        int added;
    } cases[] = {{fifo, 0}, {folder, 0}, {KXGfxFontFile(font), 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::string path = c.path;
        int status = kxtest::ChildRun(
            [&path] {
                bool added = KXGfxFontFileAdd(path.c_str());
                if (added && !KXGfxFontFileRemove(path.c_str()))
                    return 2;
                return added ? 1 : 0;
            },
            5);
        EXPECT_EQ(status, c.added) << "(a negative status is the signal that ended the add)";
    }
    kxtest::ScratchFolderRemove(folder);
}

TEST_F(GfxTextTest, FontIdsAreNeverReused)
{
    KXGfxFont *other = nullptr;
    ASSERT_TRUE(KXGfxFontCreate("DejaVu Sans", true, false, &other));
    uint32_t id = KXGfxFontId(other);
    EXPECT_NE(id, KXGfxFontId(font));
    EXPECT_NE(std::string(KXGfxFontFile(other)).find("Bold"), std::string::npos);
    KXGfxFontRelease(other);
    ASSERT_TRUE(KXGfxFontCreate("DejaVu Sans", true, false, &other));
    EXPECT_GT(KXGfxFontId(other), id);
    KXGfxFontRelease(other);
}

TEST_F(GfxTextTest, MeasureMatchesTheFontsAdvances)
{
    std::vector<uint16_t> text = Utf16("0123456789");
    float width = KXGfxTextMeasure(nullptr, text.data(), uint32_t(text.size() * 2), platform,
                                   KXGfxTransformMakeIdentity());
    EXPECT_NEAR(width, FreeTypeWidth("0123456789", 20), 1.0);
    EXPECT_EQ(KXGfxTextMeasure(nullptr, text.data(), 0, platform, KXGfxTransformMakeIdentity()), 0.0f);
    EXPECT_EQ(KXGfxTextMeasure(nullptr, nullptr, 4, platform, KXGfxTransformMakeIdentity()), 0.0f);
    // At twice the scale the width in user units stays about the same.
    float doubled = KXGfxTextMeasure(nullptr, text.data(), uint32_t(text.size() * 2), platform,
                                     KXGfxTransformMakeScale(2, 2));
    EXPECT_NEAR(doubled, width, 1.0);
}

TEST_F(GfxTextTest, MeasureCache)
{
    std::vector<uint16_t> text = Utf16("cached run");
    uint32_t length = uint32_t(text.size() * 2);
    uint32_t before = KXGfxTextMeasureCount();
    float first = KXGfxTextMeasure(nullptr, text.data(), length, platform, KXGfxTransformMakeIdentity());
    float second = KXGfxTextMeasure(nullptr, text.data(), length, platform, KXGfxTransformMakeIdentity());
    EXPECT_EQ(first, second);
    EXPECT_EQ(KXGfxTextMeasureCount(), before + 1);
    KXGfxTextMeasure(nullptr, text.data(), length, platform, KXGfxTransformMakeScale(1.5f, 1));
    EXPECT_EQ(KXGfxTextMeasureCount(), before + 2);
    // A run measuring 0 is measured again every time.
    uint16_t zero_width[1] = {0x200B};
    KXGfxTextMeasure(nullptr, zero_width, 2, platform, KXGfxTransformMakeIdentity());
    KXGfxTextMeasure(nullptr, zero_width, 2, platform, KXGfxTransformMakeIdentity());
    EXPECT_EQ(KXGfxTextMeasureCount(), before + 4);
    // Outline fonts with a fixed advance: characters times the advance.
    KXGfxPlatformFont mono = {font, 12, 7, 0, 0, 1};
    EXPECT_EQ(KXGfxTextMeasure(nullptr, text.data(), length, mono, KXGfxTransformMakeIdentity()),
              7.0f * float(text.size()));
    // Outline fonts without: the reference-size extent scaled to the size.
    KXGfxPlatformFont outline = {font, 20, 0, 0, 0, 1};
    std::vector<uint16_t> digits = Utf16("0123");
    EXPECT_NEAR(KXGfxTextMeasure(nullptr, digits.data(), 8, outline, KXGfxTransformMakeIdentity()),
                FreeTypeWidth("0123", 20), 0.1);
}

TEST_F(GfxTextTest, DrawsLikePlainCairo)
{
    const int w = 64, h = 32;
    std::vector<uint32_t> pixels(w * h, 0xFFFFFFFFu), reference(w * h, 0xFFFFFFFFu);
    KXGfxContext *context;
    ASSERT_TRUE(KXGfxContextCreateWithPixels(w, h, w * 4, pixels.data(), true, &context));
    KXGfxContextSetFillRGBAColor(context, 0, 0, 0.5f, 1);
    std::vector<uint16_t> text = Utf16("0H1");
    KXGfxContextDrawText(context, text.data(), uint32_t(text.size() * 2), 4, 24, platform);
    EXPECT_TRUE(KXGfxContextIsValid(context));
    KXGfxContextRelease(context);

    // The same glyphs, placed from FreeType's advances, drawn by Cairo.
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(reference.data()), CAIRO_FORMAT_ARGB32, w, h, w * 4);
    cairo_t *cr = cairo_create(surface);
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, KXGfxFontFile(font), 0, &face), 0);
    cairo_font_face_t *cf = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(cr, cf);
    cairo_set_font_size(cr, 20);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_set_source_rgb(cr, 0, 0, 127 / 255.0);
    double x = 4;
    std::vector<cairo_glyph_t> glyphs;
    for (char c : std::string("0H1")) {
        FT_Load_Char(face, FT_ULong(c), FT_LOAD_NO_SCALE);
        glyphs.push_back({FT_Get_Char_Index(face, FT_ULong(c)), x, 24});
        x += face->glyph->metrics.horiAdvance * 20.0 / face->units_per_EM;
    }
    cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(cf);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    int inked = 0, differing = 0;
    for (int i = 0; i < w * h; i++) {
        inked += reference[i] != 0xFFFFFFFFu;
        for (int shift = 0; shift <= 24; shift += 8)
            if (std::abs(int((pixels[i] >> shift) & 0xFF) - int((reference[i] >> shift) & 0xFF)) > 2) {
                differing++;
                break;
            }
    }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(differing, 0);
}

// A run drawn after another run was drawn (and kept shaped) in the same
// font comes out as it does with nothing kept: a changed text, size or
// font is never drawn from the earlier run's glyphs.
TEST_F(GfxTextTest, ChangedRunsAreDrawnAfterEarlierRunsWereKept)
{
    KXGfxFont *bold = nullptr;
    ASSERT_TRUE(KXGfxFontCreate("DejaVu Sans", true, false, &bold));
    auto render = [](const std::string &ascii, const KXGfxPlatformFont &with) {
        std::vector<uint32_t> pixels(96 * 40, 0xFFFFFFFFu);
        KXGfxContext *context;
        EXPECT_TRUE(KXGfxContextCreateWithPixels(96, 40, 96 * 4, pixels.data(), true, &context));
        KXGfxContextSetFillRGBAColor(context, 0, 0, 0, 1);
        std::vector<uint16_t> text = Utf16(ascii);
        KXGfxContextDrawText(context, text.data(), uint32_t(text.size() * 2), 4, 30, with);
        EXPECT_TRUE(KXGfxContextIsValid(context));
        KXGfxContextRelease(context);
        return pixels;
    };
    KXGfxPlatformFont larger = platform, inBold = platform;
    larger.size = 28;
    inBold.font = bold;
    struct Case {
        const char *what, *text;
        const KXGfxPlatformFont *font;
    } cases[] = {{"text", "0H7", &platform}, {"size", "0H1", &larger}, {"font", "0H1", &inBold}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> first = render("0H1", platform);
        std::vector<uint32_t> changed = render(c.text, *c.font);
        EXPECT_NE(changed, first);
        KXGfxTextMeasureCacheClear();
        EXPECT_EQ(render(c.text, *c.font), changed);
        EXPECT_EQ(render("0H1", platform), first);
    }
    KXGfxFontRelease(bold);
}

TEST_F(GfxTextTest, FullyClippedTextDrawsNothing)
{
    std::vector<uint32_t> pixels(32 * 32, 0);
    KXGfxContext *context;
    ASSERT_TRUE(KXGfxContextCreateWithPixels(32, 32, 128, pixels.data(), true, &context));
    KXGfxContextClipToRect(context, 0, 0, 4, 4);
    std::vector<uint16_t> text = Utf16("HHH");
    KXGfxContextDrawText(context, text.data(), 6, 10, 28, platform);
    EXPECT_TRUE(KXGfxContextIsValid(context));
    for (uint32_t p : pixels)
        ASSERT_EQ(p, 0u);
    KXGfxContextRelease(context);
}

TEST_F(GfxTextTest, OutlinesAndOutlineDrawing)
{
    std::vector<uint16_t> text = Utf16("H");
    KXGfxPath *path = nullptr;
    ASSERT_TRUE(KXGfxTextToPath(2, text.data(), platform, &path));
    EXPECT_FALSE(KXGfxPathIsMutable(path));
    KXGfxRect bounds;
    ASSERT_TRUE(KXGfxPathGetBounds(path, &bounds));
    // The glyph's box from FreeType, in pixels at size 20, baseline at 0.
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(library, KXGfxFontFile(font), 0, &face), 0);
    FT_Load_Char(face, 'H', FT_LOAD_NO_SCALE);
    double k = 20.0 / face->units_per_EM;
    EXPECT_NEAR(bounds.x, face->glyph->metrics.horiBearingX * k, 0.2);
    EXPECT_NEAR(bounds.y, -face->glyph->metrics.horiBearingY * k, 0.2);
    EXPECT_NEAR(bounds.width, face->glyph->metrics.width * k, 0.2);
    EXPECT_NEAR(bounds.height, face->glyph->metrics.height * k, 0.2);
    double area = 0;  // the H's ink: two stems and a bar, from its drawing below
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    KXGfxPathRelease(path);

    // Outline fonts are filled antialiased whatever the state says, and the
    // state is put back.
    std::vector<uint32_t> pixels(32 * 32, 0);
    KXGfxContext *context;
    ASSERT_TRUE(KXGfxContextCreateWithPixels(32, 32, 128, pixels.data(), true, &context));
    KXGfxPlatformFont outline = platform;
    outline.flags = 1;
    KXGfxContextDrawText(context, text.data(), 2, 4.3f, 24, outline);
    EXPECT_TRUE(KXGfxContextIsValid(context));
    EXPECT_EQ(context->state->antialias, 0);
    EXPECT_TRUE(KXGfxTransformIsIdentity(KXGfxContextGetTransform(context)));
    int partial = 0;
    for (uint32_t p : pixels) {
        partial += (p >> 24) != 0 && (p >> 24) != 255;
        area += (p >> 24) / 255.0;
    }
    EXPECT_GT(partial, 0);
    EXPECT_GT(area, 20);
    KXGfxContextRelease(context);
}

// The pieces of a line ("line", " 1", " of", " text" and a space at its
// end), each placed where the one before it ends.
struct LinePieces {
    std::vector<std::vector<uint16_t>> texts;
    std::vector<KXGfxTextPiece> pieces;
    LinePieces(KXGfxContext *context, const KXGfxPlatformFont &font, float x)
    {
        for (const char *word : {"line", " 1", " of", " text", " "})
            texts.push_back(Utf16(word));
        for (const std::vector<uint16_t> &text : texts) {
            uint32_t bytes = uint32_t(text.size() * 2);
            pieces.push_back({text.data(), bytes, x});
            x += KXGfxTextMeasure(context, text.data(), bytes, font, KXGfxContextGetTransform(context));
        }
    }
};

// On pixels the pieces of a line draw as each piece drawn on its own.
TEST_F(GfxTextTest, PiecesOnPixelsDrawAsEachPiece)
{
    std::vector<uint32_t> together(200 * 40), apart(200 * 40);
    KXGfxContext *a = nullptr, *b = nullptr;
    ASSERT_TRUE(KXGfxContextCreateWithPixels(200, 40, 800, together.data(), true, &a));
    ASSERT_TRUE(KXGfxContextCreateWithPixels(200, 40, 800, apart.data(), true, &b));
    for (KXGfxContext *context : {a, b}) {
        KXGfxContextSetShouldAntialias(context, true);
        KXGfxContextSetFillRGBAColor(context, 0, 0, 0, 1);
        // A clip across the line's glyphs.
        KXGfxContextClipToRect(context, 0, 0, 200, 24);
    }
    LinePieces line(a, platform, 5.5f);
    KXGfxContextDrawTextPieces(a, line.pieces.data(), uint32_t(line.pieces.size()), 30, platform);
    for (const KXGfxTextPiece &piece : line.pieces)
        KXGfxContextDrawText(b, piece.text, piece.length, piece.x, 30, platform);
    KXGfxContextRelease(a);
    KXGfxContextRelease(b);
    EXPECT_EQ(together, apart);
    size_t inked = 0;
    for (uint32_t pixel : together)
        inked += pixel != 0 ? 1 : 0;
    EXPECT_GT(inked, 50u);
}

// The bytes of the strings the text objects of a page's content show,
// one after the other.
std::string GlyphStrings(const std::string &content)
{
    std::string shown, objects;
    for (size_t at = content.find("BT\n"); at != std::string::npos; at = content.find("BT\n", at)) {
        size_t end = content.find("ET\n", at);
        if (end == std::string::npos)
            break;
        objects += content.substr(at + 3, end - at - 3);
        at = end;
    }
    bool inside = false;
    for (size_t i = 0; i < objects.size(); i++) {
        char c = objects[i];
        if (!inside) {
            inside = c == '(' || c == '<';
            continue;
        }
        if (c == '\\' && i + 1 < objects.size()) {
            shown += objects[++i];
            continue;
        }
        if (c == ')' || c == '>') {
            inside = false;
            continue;
        }
        shown += c;
    }
    return shown;
}

class GfxTextPageTest : public GfxTextTest {
protected:
    void SetUp() override
    {
        GfxTextTest::SetUp();
        folder = kxtest::ScratchFolderMake("kx_textpieces");
        ASSERT_FALSE(folder.empty());
    }
    void TearDown() override
    {
        kxtest::ScratchFolderRemove(folder);
        GfxTextTest::TearDown();
    }
    std::string folder;
};

// On a document page the pieces of a line cut by a clip are one text
// object under one clip, where drawn one by one each piece takes a text
// object and a clip of its own; the page's text reads as the line.
TEST_F(GfxTextPageTest, PiecesOfALineAreOneTextObjectOnAPage)
{
    std::string glyphs[2];
    for (bool together : {true, false}) {
        std::string path = folder + (together ? "/together.pdf" : "/apart.pdf");
        KXGfxDocument *document = nullptr;
        ASSERT_TRUE(KXGfxDocumentCreate(kKXGfxDocumentPDF, path.c_str(), "pieces", &document));
        KXGfxContext *page = nullptr;
        ASSERT_TRUE(KXGfxDocumentBeginPage(document, 200, 100, &page));
        KXGfxContextSetFillRGBAColor(page, 0, 0, 0, 1);
        // The clip cuts through the glyphs of every piece.
        KXGfxContextClipToRect(page, 0, 0, 200, 24);
        LinePieces line(page, platform, 5.5f);
        if (together) {
            KXGfxContextDrawTextPieces(page, line.pieces.data(), uint32_t(line.pieces.size()), 30, platform);
        } else {
            for (const KXGfxTextPiece &piece : line.pieces)
                KXGfxContextDrawText(page, piece.text, piece.length, piece.x, 30, platform);
        }
        ASSERT_TRUE(KXGfxDocumentEndPage(document));
        ASSERT_TRUE(KXGfxDocumentFinish(document));
        std::string content = PdfStreams(path);
        std::istringstream words(content);
        int objects = 0, clips = 0;
        for (std::string word; words >> word;) {
            objects += word == "BT" ? 1 : 0;
            clips += word == "W" ? 1 : 0;
        }
        EXPECT_EQ(objects, together ? 1 : 4) << together;
        EXPECT_EQ(clips, together ? 1 : 4) << together;
        glyphs[together] = GlyphStrings(content);
    }
    // The same glyphs in the same order.
    EXPECT_FALSE(glyphs[true].empty());
    EXPECT_EQ(glyphs[true], glyphs[false]);
}

} // namespace
