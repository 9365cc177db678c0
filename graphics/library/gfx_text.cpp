/*
 * Finds fonts through fontconfig, opens them with FreeType, shapes UTF-16 runs with HarfBuzz, and
 * then measures them, draws them through cairo or turns them into paths. Run lengths are in bytes,
 * two to a unit. KXGfxMemoryDCsCreate must come before fonts are made or listed, and
 * KXGfxTextMeasureCacheCreate before runs are measured through the cache. Shaping feeds two caches
 * keyed by font id, one of widths and one of glyphs placed for drawing. Drawn glyphs reach the
 * context wrapped in a KXGfxGlyphShape, and the outcome is stored as the context's validity.
 */
#include "graphics/library/gfx_text.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_paint.h"
#include "graphics/library/gfx_refcount.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

// One opened font, shared by count and used at whatever size a call asks for. The FreeType face is
// released through the cairo face, to which it is attached as user data, so library and face are
// plain pointers that must not be freed on their own.
struct KXGfxFont {
    uint32_t references;
    uint32_t id;
    std::string file;
    std::vector<std::string> families;
    FT_Library library;
    FT_Face face;
    hb_font_t *shaper;
    cairo_font_face_t *cairo_face;
};

namespace {

const uint32_t kMeasureCacheSlots = 65535;
const int32_t kMeasureCacheEntries = 32767;
const size_t kMeasureCacheBytes = 0xFFFF00;

// The bytes a measure key holds besides the text: run length 4, font id 4, size and flags 2, and
// the two transform scales 4 each.
const size_t kMeasureKeyExtra = 18;
// In bytes. A longer run is measured afresh at each call and never enters the cache.
const uint32_t kCachedRunLimit = 0xFFFF;
// The pixel size at which outlines are shaped and measured before scaling. KXGfxTextToPath divides
// by it as the factor 0.00390625, so the two must change together.
const int kReferenceSize = 256;

// Whether the text services run: from KXGfxMemoryDCsCreate to
// KXGfxMemoryDCsDestroy.
bool gTextServices = false;
// FreeType, started with the first font chosen or listed, not at start-up:
// a run that draws no text never pays for it.
FT_Library gFreeType = nullptr;
// Whether FcInit has run (it runs when the first font is chosen).
bool gFontconfigReady = false;

// FreeType, started when first needed; null when the text services do not
// run or it cannot start.
FT_Library FreeTypeStart()
{
    // A failed start leaves the pointer null, so the next call tries again.
    if (gTextServices && gFreeType == nullptr && FT_Init_FreeType(&gFreeType) != 0)
        gFreeType = nullptr;
    return gFreeType;
}

// Fontconfig reads its configuration and font lists on first use, not at
// start-up: a run that draws or lists no text never pays for them.
bool FontconfigStart()
{
    if (!gFontconfigReady)
        gFontconfigReady = FcInit() == FcTrue;
    return gFontconfigReady;
}

// While this is null, KXGfxTextMeasure answers 0 for runs short enough to be cached.
KXGfxCacheTable *gMeasureCache = nullptr;
// Font ids are never reused, so a cached width never answers for a font
// that took the place of a released one.
std::atomic<uint32_t> gNextFontId(1);
// Counts the widths really measured, so cache hits leave it unchanged.
uint32_t gMeasureCount = 0;
// Only its address matters: it is the key under which the FreeType face hangs on the cairo face.
const cairo_user_data_key_t kFaceKey = {};

struct ShapedGlyph {
    uint32_t index;
    double x, y;  // from the run's origin, y down
    uint32_t cluster;  // the first UTF-16 unit of the characters it shows
};

// Shapes a UTF-16 run at a pixel size with unhinted advances; with a fixed
// advance every character advances by it instead. Answers the run's width.
double Shape(KXGfxFont *font, const void *text, uint32_t length, double size, double fixed_advance,
             std::vector<ShapedGlyph> *glyphs)
{
    uint32_t count = length / 2;
    std::vector<uint16_t> units(count);
    // The text may lie at an odd address, so it is copied into aligned units rather than read in
    // place.
    if (count != 0)
        std::memcpy(units.data(), text, size_t(count) * 2);
    hb_buffer_t *buffer = hb_buffer_create();
    hb_buffer_add_utf16(buffer, units.data(), int(count), 0, int(count));
    // HarfBuzz needs a direction and script before it can shape; both are guessed from the
    // characters. A right-to-left run comes back in visual order, with its cluster numbers
    // falling.
    hb_buffer_guess_segment_properties(buffer);
    // Sizes and positions are in 64ths of a pixel: size 12.5 becomes 800, and an advance of 480
    // reads back as 7.5 pixels.
    int scale = int(std::lround(size * 64));
    // The shaper is shared by all sizes of the font, so the scale of the last call may still be
    // set and must be replaced before shaping.
    hb_font_set_scale(font->shaper, scale, scale);
    hb_shape(font->shaper, buffer, nullptr, 0);
    unsigned int n = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer, &n);
    const hb_glyph_position_t *position = hb_buffer_get_glyph_positions(buffer, &n);
    double pen = 0;
    if (glyphs != nullptr)
        glyphs->clear();
    for (unsigned int i = 0; i < n; i++) {
        // HarfBuzz measures y upwards and cairo downwards, hence the changed sign. The offsets
        // shift the glyph alone, not the pen.
        if (glyphs != nullptr)
            glyphs->push_back({info[i].codepoint, pen + position[i].x_offset / 64.0, -position[i].y_offset / 64.0,
                               info[i].cluster});
        pen += fixed_advance > 0 ? fixed_advance : position[i].x_advance / 64.0;
    }
    hb_buffer_destroy(buffer);
    return pen;
}

// Runs shaped for drawing, keyed by font id, pixel size and text. A font's
// id is never reused and shaping depends on nothing else, so an entry never
// answers for a changed run; the whole cache is dropped once it holds more
// than its byte budget.
struct ShapedRunCache {
    // The map's elements stay in place when it grows, so a reference to a run holds until the map
    // is cleared.
    std::unordered_map<std::string, std::vector<ShapedGlyph>> runs;
    // The estimated size of what runs holds; it must go back to zero whenever the map is cleared.
    size_t bytes = 0;
};
const size_t kShapedRunCacheBytes = 4u << 20;
ShapedRunCache gShapedRuns;

// The glyphs of a run at a pixel size, shaped once and kept.
const std::vector<ShapedGlyph> &ShapeForDrawing(KXGfxFont *font, const void *text, uint32_t length, double size)
{
    // The key is raw bytes: 4 of font id, 8 of size, then the text. A run of five units gives 4 +
    // 8 + 10 = 22 bytes.
    std::string key(sizeof(uint32_t) + sizeof(double) + length, '\0');
    uint32_t id = font->id;
    std::memcpy(&key[0], &id, sizeof id);
    std::memcpy(&key[sizeof id], &size, sizeof size);
    if (length != 0)
        std::memcpy(&key[sizeof id + sizeof size], text, length);
    auto found = gShapedRuns.runs.find(key);
    // The reference is good until a later call clears the cache, so a caller that shapes again
    // while still using it must copy the run first.
    if (found != gShapedRuns.runs.end())
        return found->second;
    std::vector<ShapedGlyph> shaped;
    Shape(font, text, length, size, 0, &shaped);
    // The text, the glyphs and a flat 64 bytes for the entry itself.
    size_t cost = key.size() + shaped.size() * sizeof(ShapedGlyph) + 64;
    // Clearing comes before the new run goes in, so the reference returned never points to a
    // dropped entry. A run larger than the whole budget is still kept, alone, until the next new
    // run.
    if (gShapedRuns.bytes + cost > kShapedRunCacheBytes) {
        gShapedRuns.runs.clear();
        gShapedRuns.bytes = 0;
    }
    gShapedRuns.bytes += cost;
    return gShapedRuns.runs.emplace(std::move(key), std::move(shaped)).first->second;
}

// Called by cairo when the last reference to the font's cairo face goes, and directly when a font
// could not be finished.
void ReleaseFace(void *data)
{
    FT_Face face = static_cast<FT_Face>(data);
    // Read before the face is freed, because the glyph slot that holds the pointer goes with the
    // face.
    FT_Library library = face->glyph->library;
    FT_Done_Face(face);
    // Gives back the library reference taken when the font was made.
    FT_Done_Library(library);
}

// The characters of a UTF-16 run as UTF-8, with the byte offset of each
// unit (and of the end) in `offsets`. An unpaired surrogate becomes U+FFFD.
void RunToUTF8(const uint16_t *units, uint32_t count, std::string *utf8, std::vector<uint32_t> *offsets)
{
    utf8->clear();
    // The extra entry holds the end of the run, so the bytes of units a to b are always offsets[b]
    // - offsets[a].
    offsets->assign(size_t(count) + 1, 0);
    for (uint32_t i = 0; i < count; i++) {
        (*offsets)[i] = uint32_t(utf8->size());
        uint32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. Both units get the byte
            // offset where the character starts, so a cluster boundary cannot split it.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            (*offsets)[++i] = uint32_t(utf8->size());
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        // One to four bytes by the size of the code point: U+00E9 becomes C3 A9.
        if (c < 0x80) {
            *utf8 += char(c);
        } else if (c < 0x800) {
            *utf8 += char(0xC0 | (c >> 6));
            *utf8 += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *utf8 += char(0xE0 | (c >> 12));
            *utf8 += char(0x80 | ((c >> 6) & 0x3F));
            *utf8 += char(0x80 | (c & 0x3F));
        } else {
            *utf8 += char(0xF0 | (c >> 18));
            *utf8 += char(0x80 | ((c >> 12) & 0x3F));
            *utf8 += char(0x80 | ((c >> 6) & 0x3F));
            *utf8 += char(0x80 | (c & 0x3F));
        }
    }
    (*offsets)[count] = uint32_t(utf8->size());
}

// The cluster map of a shaped run for cairo_show_text_glyphs: each cluster
// pairs the UTF-8 bytes of its characters with its glyphs. False when the
// glyphs' clusters do not run in one direction.
bool RunClusters(const std::vector<ShapedGlyph> &shaped, const std::vector<uint32_t> &offsets,
                 std::vector<cairo_text_cluster_t> *clusters, bool *backward)
{
    // There must be at least one glyph, as the first and last are read below; the callers turn
    // away empty runs beforehand.
    size_t n = shaped.size();
    uint32_t units = uint32_t(offsets.size() - 1);
    bool ascending = true, descending = true;
    // A single glyph, or glyphs of one cluster, pass both tests and count as forward.
    for (size_t i = 1; i < n; i++) {
        ascending = ascending && shaped[i].cluster >= shaped[i - 1].cluster;
        descending = descending && shaped[i].cluster <= shaped[i - 1].cluster;
    }
    if (!ascending && !descending)
        return false;
    *backward = !ascending;
    clusters->clear();
    // Each turn takes the glyphs that share a cluster number. Clusters 0, 0, 2 over three ASCII
    // characters give two bytes with two glyphs, then one byte with one glyph.
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j < n && shaped[j].cluster == shaped[i].cluster)
            j++;
        uint32_t start = shaped[i].cluster;
        // The cluster's characters run up to the next cluster in text order.
        uint32_t end = units;
        if (!*backward && j < n)
            end = shaped[j].cluster;
        // In a backward run the group before this one comes later in the text, so it marks the
        // end. Clusters 4, 2, 0 over five units cover 4 to 5, 2 to 4 and 0 to 2.
        if (*backward && i > 0)
            end = shaped[i - 1].cluster;
        // Keeps the offsets from being read past their end and the byte count from turning
        // negative.
        if (start > units || end > units || end < start)
            return false;
        clusters->push_back({int(offsets[end] - offsets[start]), int(j - i)});
        i = j;
    }
    // Characters before the first cluster belong to it.
    uint32_t first = *backward ? shaped[n - 1].cluster : shaped[0].cluster;
    // Cairo wants the clusters to cover the whole text, so bytes in front of the lowest cluster
    // are added to it: the last in a backward run, the first otherwise.
    if (first != 0 && !clusters->empty())
        (*backward ? clusters->back() : clusters->front()).num_bytes += int(offsets[first]);
    return true;
}

// Glyphs drawn with the context's source: grey antialiasing, no hinting,
// so that drawn positions match measured widths. On a document page the
// characters go with the glyphs, so that the text can be found and copied.
class KXGfxGlyphShape : public KXGfxShape {
public:
    // The glyphs are held by reference, as is whatever SetText and SetClusters are given, so all
    // of it must outlive the painting.
    KXGfxGlyphShape(KXGfxFont *font, double size, const std::vector<cairo_glyph_t> &glyphs)
        : m_font(font), m_size(size), m_glyphs(glyphs)
    {
    }
    // For a single run: the UTF-8 text and clusters are worked out in Draw, and just for a surface
    // that can take them.
    void SetText(const void *text, uint32_t length, const std::vector<ShapedGlyph> *shaped)
    {
        m_text = text;
        m_units = length / 2;
        m_shaped = shaped;
    }
    // The characters as UTF-8 with their clusters, made already.
    void SetClusters(const std::string *utf8, const std::vector<cairo_text_cluster_t> *clusters)
    {
        m_utf8 = utf8;
        m_clusters = clusters;
    }
    // Tries the ready-made clusters, then those of a single run, and falls back to bare glyphs,
    // which look the same but carry no characters.
    void Draw(cairo_t *cr) const override
    {
        Select(cr);
        if (m_utf8 != nullptr && cairo_surface_has_show_text_glyphs(cairo_get_target(cr))) {
            // No backward flag is needed: JoinPieces refuses runs whose clusters go backwards.
            cairo_show_text_glyphs(cr, m_utf8->data(), int(m_utf8->size()), m_glyphs.data(), int(m_glyphs.size()),
                                   m_clusters->data(), int(m_clusters->size()), cairo_text_cluster_flags_t(0));
            return;
        }
        if (m_shaped != nullptr && cairo_surface_has_show_text_glyphs(cairo_get_target(cr))) {
            std::vector<uint16_t> units(m_units);
            if (m_units != 0)
                std::memcpy(units.data(), m_text, size_t(m_units) * 2);
            std::string utf8;
            std::vector<uint32_t> offsets;
            std::vector<cairo_text_cluster_t> clusters;
            bool backward = false;
            RunToUTF8(units.data(), m_units, &utf8, &offsets);
            // When the clusters cannot be mapped, the run still gets drawn by the call at the end.
            if (RunClusters(*m_shaped, offsets, &clusters, &backward)) {
                cairo_show_text_glyphs(cr, utf8.data(), int(utf8.size()), m_glyphs.data(), int(m_glyphs.size()),
                                       clusters.data(), int(clusters.size()),
                                       backward ? CAIRO_TEXT_CLUSTER_FLAG_BACKWARD : cairo_text_cluster_flags_t(0));
                return;
            }
        }
        cairo_show_glyphs(cr, m_glyphs.data(), int(m_glyphs.size()));
    }
    KXGfxRect DeviceBounds(cairo_t *cr) const override
    {
        if (m_glyphs.empty())
            return {0, 0, 0, 0};
        // Selecting the font changes the cairo state, so it is saved and put back around the
        // measuring.
        cairo_save(cr);
        Select(cr);
        cairo_text_extents_t e;
        cairo_glyph_extents(cr, m_glyphs.data(), int(m_glyphs.size()), &e);
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        cairo_restore(cr);
        // Cairo gives the bearings relative to the first glyph's origin, which is added back here.
        // The box is widened by 2 units on each side, hence the 4 on each size, and then mapped to
        // device space.
        KXGfxRect user = {float(m_glyphs[0].x + e.x_bearing - 2), float(m_glyphs[0].y + e.y_bearing - 2),
                          float(e.width + 4), float(e.height + 4)};
        return KXGfxTransformRect(user, KXGfxTransformFromCairo(m));
    }

private:
    void Select(cairo_t *cr) const
    {
        cairo_set_font_face(cr, m_font->cairo_face);
        cairo_set_font_size(cr, m_size);
        cairo_set_font_options(cr, DrawingOptions());
    }
    // The font options of every run drawn, made once.
    static const cairo_font_options_t *DrawingOptions()
    {
        // Made at the first use and kept for the rest of the run. Hinted metrics would round the
        // glyphs' advances, while Shape places them unrounded.
        static cairo_font_options_t *options = [] {
            cairo_font_options_t *made = cairo_font_options_create();
            cairo_font_options_set_antialias(made, CAIRO_ANTIALIAS_GRAY);
            cairo_font_options_set_hint_style(made, CAIRO_HINT_STYLE_NONE);
            cairo_font_options_set_hint_metrics(made, CAIRO_HINT_METRICS_OFF);
            return made;
        }();
        return options;
    }
    KXGfxFont *m_font;
    double m_size;
    const std::vector<cairo_glyph_t> &m_glyphs;
    const void *m_text = nullptr;  // UTF-16, not necessarily aligned
    uint32_t m_units = 0;
    const std::vector<ShapedGlyph> *m_shaped = nullptr;
    const std::string *m_utf8 = nullptr;
    const std::vector<cairo_text_cluster_t> *m_clusters = nullptr;
};

// Draws a run in the fill paint (or the given colour and blend) at (x, y).
bool DrawGlyphs(KXGfxContext *context, KXGfxFont *font, const void *text, uint32_t length, float x, float y,
                double size, const KXGfxPaint &paint)
{
    // The shape below points into the cached run, so no other run may be shaped before the
    // painting is done.
    const std::vector<ShapedGlyph> &shaped = ShapeForDrawing(font, text, length, size);
    std::vector<cairo_glyph_t> glyphs;
    glyphs.reserve(shaped.size());
    for (const ShapedGlyph &g : shaped)
        glyphs.push_back({g.index, x + g.x, y + g.y});
    // A run without glyphs is a success: the answer becomes the context's validity, and an empty
    // run must not spoil it.
    if (glyphs.empty())
        return true;
    KXGfxGlyphShape shape(font, size, glyphs);
    shape.SetText(text, length, &shaped);
    return KXGfxContextPaintShape(context, shape, paint);
}

} // namespace

bool KXGfxFontCreate(const char *family, bool bold, bool italic, KXGfxFont **out)
{
    return KXGfxFontCreateWithStyle(family, bold ? 700 : 400, italic ? kKXGfxSlantItalic : kKXGfxSlantRoman, out);
}

bool KXGfxFontCreateWithStyle(const char *family, int32_t weight, int32_t slant, KXGfxFont **out)
{
    // Without running text services FreeTypeStart answers null, so no font can be made before
    // KXGfxMemoryDCsCreate.
    if (family == nullptr || FreeTypeStart() == nullptr)
        return false;
    FontconfigStart();
    FcPattern *pattern = FcPatternCreate();
    if (pattern == nullptr)
        return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family));
    // Fontconfig has its own weight scale, on which 400 becomes 80 and 700 becomes 200. Weights
    // outside 1 to 1000 are clamped first.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::min(std::max(weight, 1), 1000)));
    FcPatternAddInteger(pattern, FC_SLANT,
                        slant == kKXGfxSlantItalic    ? FC_SLANT_ITALIC
                        : slant == kKXGfxSlantOblique ? FC_SLANT_OBLIQUE
                                                      : FC_SLANT_ROMAN);
    // Asks for a scalable font, since the same face serves all sizes and outlines.
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match: they apply the configured aliases and fill in
    // what the pattern leaves open.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // This finds the nearest font, so an unknown family still gets one. KXGfxFontIsFamily tells
    // whether it is the family that was asked for.
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcChar8 *file = nullptr;
    int index = 0;
    if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
        if (match != nullptr)
            FcPatternDestroy(match);
        return false;
    }
    // The index picks the face in a file that holds several; it stays 0 when the match names none.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    // The strings belong to the match, so the path and the family names are copied before it is
    // destroyed.
    std::string path(reinterpret_cast<const char *>(file));
    std::vector<std::string> families;
    FcChar8 *name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; i++)
        families.emplace_back(reinterpret_cast<const char *>(name));
    FcPatternDestroy(match);

    FT_Face face = nullptr;
    if (FT_New_Face(gFreeType, path.c_str(), index, &face) != 0)
        return false;
    // Taken as soon as the face is open, because ReleaseFace drops one library reference along
    // with the face on the failure path too.
    FT_Reference_Library(gFreeType);
    KXGfxFont *font = new (std::nothrow) KXGfxFont;
    cairo_font_face_t *cairo_face = cairo_ft_font_face_create_for_ft_face(face, 0);
    // Attaching the face is the last test. If any of them fails, cairo does not hold the face yet,
    // and it is released by hand exactly once.
    if (font == nullptr || cairo_font_face_status(cairo_face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(cairo_face, &kFaceKey, face, ReleaseFace) != CAIRO_STATUS_SUCCESS) {
        delete font;
        cairo_font_face_destroy(cairo_face);
        ReleaseFace(face);
        return false;
    }
    // HarfBuzz takes its own reference to the FreeType face, and the shaper keeps the HarfBuzz
    // face alive, so the local reference can be dropped at once.
    hb_face_t *hb_face = hb_ft_face_create_referenced(face);
    font->shaper = hb_font_create(hb_face);
    hb_face_destroy(hb_face);
    font->references = 1;
    font->id = gNextFontId.fetch_add(1);
    font->file = path;
    font->families = std::move(families);
    font->library = gFreeType;
    font->face = face;
    font->cairo_face = cairo_face;
    *out = font;
    return true;
}

KXGfxFont *KXGfxFontRetain(KXGfxFont *font)
{
    return KXGfxReferenceAdd(font);
}

void KXGfxFontRelease(KXGfxFont *font)
{
    // Nothing happens for no font or while other references remain.
    if (!KXGfxReferenceDrop(font))
        return;
    // The shaper gives back its own reference to the FreeType face. Cairo may still hold its face
    // in its caches after the release below, in which case ReleaseFace runs later.
    hb_font_destroy(font->shaper);
    // The FreeType face goes with the last reference to the Cairo face.
    cairo_font_face_destroy(font->cairo_face);
    delete font;
}

uint32_t KXGfxFontId(const KXGfxFont *font)
{
    return font->id;
}

const char *KXGfxFontFile(const KXGfxFont *font)
{
    // Points into the font's own string, so it lasts as long as the font.
    return font->file.c_str();
}

namespace {

// The faces fontconfig lists for a family (every face without one), with
// the two objects asked; null when it cannot list them or the text
// services are not running.
FcFontSet *ListFaces(const char *family, const char *first_object, const char *second_object)
{
    if (FreeTypeStart() == nullptr || !FontconfigStart())
        return nullptr;
    FcPattern *pattern = family != nullptr ? FcPatternBuild(nullptr, FC_FAMILY, FcTypeString, family, nullptr)
                                           : FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(first_object, second_object, nullptr);
    // Either part may be missing when memory runs out; the list is then null, and whichever part
    // was made is still freed below. The caller destroys the list.
    FcFontSet *faces = pattern != nullptr && objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
    if (objects != nullptr)
        FcObjectSetDestroy(objects);
    if (pattern != nullptr)
        FcPatternDestroy(pattern);
    return faces;
}

// Whether the face's family name at the index is marked English or with
// no language.
bool IsEnglishFamilyName(FcPattern *face, int index)
{
    FcChar8 *language = nullptr;
    // A name without a language tag counts as English, so plainly tagged fonts are not passed
    // over.
    if (FcPatternGetString(face, FC_FAMILYLANG, index, &language) != FcResultMatch)
        return true;
    return strcasecmp(reinterpret_cast<const char *>(language), "en") == 0;
}

}  // namespace

bool KXGfxFontFamilyNames(std::vector<std::string> *out)
{
    out->clear();
    FcFontSet *faces = ListFaces(nullptr, FC_FAMILY, FC_FAMILYLANG);
    if (faces == nullptr)
        return false;
    // Adding strings may run out of memory. The attempt is wrapped so that the font set is freed
    // on that path too and no partial list is left behind.
    if (!KXMemoryTry([&] {
        for (int i = 0; i < faces->nfont; i++) {
            FcChar8 *name = nullptr;
            bool named = false;
            // Names and their languages are parallel lists in fontconfig, so the same index reads
            // both.
            for (int n = 0; FcPatternGetString(faces->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; n++) {
                if (!IsEnglishFamilyName(faces->fonts[i], n))
                    continue;
                out->emplace_back(reinterpret_cast<const char *>(name));
                named = true;
            }
            // A face with no English name is listed under its first name rather than left out.
            if (!named && FcPatternGetString(faces->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
                out->emplace_back(reinterpret_cast<const char *>(name));
        }
    })) {
        FcFontSetDestroy(faces);
        out->clear();
        return false;
    }
    FcFontSetDestroy(faces);
    auto before = [](const std::string &a, const std::string &b) {
        int order = strcasecmp(a.c_str(), b.c_str());
        // Names that differ only in case are ordered by their bytes, so the result does not depend
        // on the order in which fonts were listed: "Serif" comes before "serif" and is the one
        // kept.
        return order != 0 ? order < 0 : a < b;
    };
    auto same = [](const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()) == 0; };
    std::sort(out->begin(), out->end(), before);
    // Only neighbours are compared, which works because the sort has put names equal but for case
    // side by side.
    out->erase(std::unique(out->begin(), out->end(), same), out->end());
    return true;
}

bool KXGfxFontFamilySizes(const char *family, bool *scalable, std::vector<double> *pixel_sizes)
{
    *scalable = false;
    pixel_sizes->clear();
    FcFontSet *faces = ListFaces(family, FC_SCALABLE, FC_PIXEL_SIZE);
    if (faces == nullptr)
        return false;
    if (!KXMemoryTry([&] {
        // One scalable face is enough to make the family scalable; fixed sizes are gathered from
        // all its faces.
        for (int i = 0; i < faces->nfont; i++) {
            FcBool outline = FcFalse;
            if (FcPatternGetBool(faces->fonts[i], FC_SCALABLE, 0, &outline) == FcResultMatch && outline)
                *scalable = true;
            double size = 0;
            for (int n = 0; FcPatternGetDouble(faces->fonts[i], FC_PIXEL_SIZE, n, &size) == FcResultMatch; n++)
                pixel_sizes->push_back(size);
        }
    })) {
        FcFontSetDestroy(faces);
        pixel_sizes->clear();
        return false;
    }
    FcFontSetDestroy(faces);
    // A scalable family can be drawn at whatever size is asked, so the sizes of its bitmap faces
    // are dropped.
    if (*scalable)
        pixel_sizes->clear();
    std::sort(pixel_sizes->begin(), pixel_sizes->end());
    pixel_sizes->erase(std::unique(pixel_sizes->begin(), pixel_sizes->end()), pixel_sizes->end());
    return true;
}

bool KXGfxFontIsFamily(const KXGfxFont *font, const char *family)
{
    // Compares without regard to case against each name the matched font carries, as one family
    // can have names in several languages.
    for (const std::string &name : font->families)
        if (strcasecmp(name.c_str(), family) == 0)
            return true;
    return false;
}

void KXGfxFontGetCellMetrics(const KXGfxFont *font, int32_t *units_per_em, int32_t *ascent, int32_t *descent)
{
    FT_Face face = font->face;
    *units_per_em = face->units_per_EM;
    const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks an absent OS/2 table with version 0xFFFF. Without usable values there, the
    // face's own ascender and descender serve; the latter is negative below the baseline, so -300
    // becomes 300. The results are in font units, to be scaled by units_per_em.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        *ascent = os2->usWinAscent;
        *descent = os2->usWinDescent;
    } else {
        *ascent = face->ascender;
        *descent = -face->descender;
    }
}

void KXGfxMemoryDCsCreate()
{
    // Nothing is loaded yet; FreeType and fontconfig start with the first font.
    gTextServices = true;
}

void KXGfxMemoryDCsDestroy()
{
    // Stops FreeTypeStart from starting the library again. Each library is ended only if it was
    // started, and its marker is reset so that a later create can begin afresh.
    gTextServices = false;
    if (gFreeType != nullptr)
        FT_Done_FreeType(gFreeType);
    gFreeType = nullptr;
    if (gFontconfigReady)
        FcFini();
    gFontconfigReady = false;
}

bool KXGfxMemoryDCsExist()
{
    return gTextServices;
}

void KXGfxTextMeasureCacheCreate()
{
    // A second call keeps the table and the widths already in it.
    if (gMeasureCache != nullptr)
        return;
    if (!KXGfxCacheTableCreate(kMeasureCacheSlots, kMeasureCacheEntries, kMeasureCacheBytes, &gMeasureCache))
        gMeasureCache = nullptr;
}

void KXGfxTextMeasureCacheDestroy()
{
    KXGfxCacheTableDestroy(gMeasureCache);
    gMeasureCache = nullptr;
}

void KXGfxTextMeasureCacheClear()
{
    KXGfxCacheTableClear(gMeasureCache);
    // The shaped runs for drawing go along with the widths, and their byte count with them.
    gShapedRuns.runs.clear();
    gShapedRuns.bytes = 0;
}

KXGfxCacheTable *KXGfxTextMeasureCache()
{
    return gMeasureCache;
}

uint32_t KXGfxTextMeasureCount()
{
    return gMeasureCount;
}

float KXGfxTextMeasureUncached(KXGfxContext *, const void *text, uint32_t length, const KXGfxPlatformFont &font,
                               const KXGfxTransform &transform)
{
    if (font.font == nullptr)
        return 0;
    gMeasureCount++;
    uint32_t characters = length / 2;
    // The lowest flag bit marks fonts drawn as outlines, here and in KXGfxContextDrawText, so that
    // measuring follows the way of drawing.
    if (font.flags & 1) {
        // Outlines: measured at the reference size and scaled.
        if (font.fixed_advance != 0)
            return float(characters) * font.fixed_advance;
        // The transform plays no part here. At size 12 an extent of 1000.4 is rounded to 1000 and
        // gives 12 * 1000 / 256 = 46.875.
        double extent = std::round(Shape(font.font, text, length, kReferenceSize, 0, nullptr));
        return float(font.size * extent / kReferenceSize);
    }
    // Measured at the device size (the transform's x scale), in whole
    // device pixels, and taken back to user units.
    double scale = std::fabs(transform.a) > 0 ? std::fabs(transform.a) : 1.0;
    // With an x scale of 2, size 10 is shaped at 20 pixels; an extent of 75.3 becomes 75 and is
    // answered as 37.5. A zero scale was replaced by 1 above, so the division holds.
    double extent = std::round(Shape(font.font, text, length, font.size * scale, 0, nullptr));
    return float(extent / scale);
}

float KXGfxTextMeasure(KXGfxContext *context, const void *text, uint32_t length, const KXGfxPlatformFont &font,
                       const KXGfxTransform &transform)
{
    // Less than two bytes is not one whole character unit.
    if (text == nullptr || length < 2)
        return 0;
    // Decided before the table is looked at, so long runs can be measured even without a cache.
    if (length > kCachedRunLimit)
        return KXGfxTextMeasureUncached(context, text, length, font, transform);
    if (gMeasureCache == nullptr || font.font == nullptr)
        return 0;
    // The key is made on the stack when it fits; the table takes a copy of
    // its own only when a new width is added.
    size_t key_length = length + kMeasureKeyExtra;
    // Room for 494 bytes of text, or 247 units, beside the 18 fixed bytes.
    uint8_t local[512];
    uint8_t *key = local;
    void *block;
    if (key_length > sizeof local) {
        if (!KXMemoryAllocate(key_length, &block))
            return 0;
        key = static_cast<uint8_t *>(block);
    }
    uint32_t id = KXGfxFontId(font.font);
    // The low 14 bits hold the size, the top bit marks outlines and the next one a fixed advance:
    // an outline font of size 12 with a fixed advance gives 0xC00C.
    uint16_t size = uint16_t((font.size & 0x3FFF) | ((font.flags & 1) ? 0x8000 : 0) |
                             (font.fixed_advance != 0 ? 0x4000 : 0));
    uint8_t *p = key;
    // The fields are packed without gaps and may be unaligned, so they are copied bytewise. Their
    // order and widths must add up to kMeasureKeyExtra, or the key would hold undefined bytes.
    std::memcpy(p, text, length);
    p += length;
    std::memcpy(p, &length, 4);
    std::memcpy(p + 4, &id, 4);
    std::memcpy(p + 8, &size, 2);
    // The translation is left out, so the same run found at another place on the page is answered
    // from the cache.
    std::memcpy(p + 10, &transform.a, 4);
    std::memcpy(p + 14, &transform.d, 4);
    const uint8_t *stored = KXGfxCacheTableFind(gMeasureCache, key, uint32_t(key_length));
    if (stored != nullptr) {
        float width;
        std::memcpy(&width, stored, 4);
        // A key made on the heap is still ours after a hit and has to be freed.
        if (key != local)
            KXMemoryDeallocate(key);
        return width;
    }
    float width = KXGfxTextMeasureUncached(context, text, length, font, transform);
    // A key on the stack dies with this call, so it moves to the heap before the table gets it. If
    // that fails, the width is still right and merely not kept.
    if (key == local) {
        if (!KXMemoryAllocate(key_length, &block))
            return width;
        key = static_cast<uint8_t *>(block);
        std::memcpy(key, local, key_length);
    }
    // The key block is not freed here after this call: it goes over to the table.
    KXGfxCacheTableAdd(gMeasureCache, key, uint32_t(key_length), &width, sizeof width);
    return width;
}

void KXGfxContextDrawText(KXGfxContext *context, const void *text, uint32_t length, float x, float y,
                          const KXGfxPlatformFont &font)
{
    if (font.flags & 1)
        KXGfxContextDrawTextAsPath(context, text, length, x, y, font);
    else
        KXGfxContextDrawTextWithGDI(context, text, length, x, y, font);
}

void KXGfxContextDrawTextWithGDI(KXGfxContext *context, const void *text, uint32_t length, float x, float y,
                                 const KXGfxPlatformFont &font)
{
    if (!KXGfxContextIsValid(context) || text == nullptr || length < 2)
        return;
    // A missing font makes the context invalid, whereas empty text above leaves it as it was.
    if (font.font == nullptr || gFreeType == nullptr) {
        context->valid = 0;
        return;
    }
    context->valid = DrawGlyphs(context, font.font, text, length, x, y, font.size,
                                KXGfxContextSidePaint(context, true));
}

namespace {

// The glyphs, characters and clusters of the pieces together, in the
// order drawn; false when a piece's clusters run backwards or do not map.
bool JoinPieces(KXGfxFont *font, double size, const KXGfxTextPiece *pieces, uint32_t count, float y,
                std::vector<cairo_glyph_t> *glyphs, std::string *utf8, std::vector<cairo_text_cluster_t> *clusters)
{
    std::vector<uint16_t> units;
    std::string piece_utf8;
    std::vector<uint32_t> offsets;
    std::vector<cairo_text_cluster_t> piece_clusters;
    for (uint32_t p = 0; p < count; p++) {
        const KXGfxTextPiece &piece = pieces[p];
        if (piece.text == nullptr || piece.length < 2)
            continue;
        // Copied for alignment, as in Shape; a trailing odd byte is dropped.
        units.resize(piece.length / 2);
        std::memcpy(units.data(), piece.text, size_t(units.size()) * 2);
        // Spaces alone leave no ink, and a page takes nothing for them
        // drawn on their own: together they stay out as well.
        if (std::all_of(units.begin(), units.end(), [](uint16_t unit) { return unit == ' '; }))
            continue;
        // Copied at once: the next shaping may drop the kept runs.
        std::vector<ShapedGlyph> shaped = ShapeForDrawing(font, piece.text, piece.length, size);
        if (shaped.empty())
            continue;
        RunToUTF8(units.data(), uint32_t(units.size()), &piece_utf8, &offsets);
        bool backward = false;
        // One direction flag covers a whole cairo call, so a single backward piece rules out
        // joining. What was gathered up to then is thrown away by the caller.
        if (!RunClusters(shaped, offsets, &piece_clusters, &backward) || backward)
            return false;
        // Each piece keeps its own x, so the glyphs are placed as if it had been drawn alone.
        for (const ShapedGlyph &g : shaped)
            glyphs->push_back({g.index, piece.x + g.x, y + g.y});
        *utf8 += piece_utf8;
        // Clusters hold counts of bytes and glyphs, not positions, so appending them in the order
        // of the text and glyphs is enough.
        clusters->insert(clusters->end(), piece_clusters.begin(), piece_clusters.end());
    }
    return true;
}

// The glyphs of the pieces together, each piece shaped and placed as it
// is drawn on its own.
void JoinGlyphs(KXGfxFont *font, double size, const KXGfxTextPiece *pieces, uint32_t count, float y,
                std::vector<cairo_glyph_t> *glyphs)
{
    for (uint32_t p = 0; p < count; p++) {
        const KXGfxTextPiece &piece = pieces[p];
        if (piece.text == nullptr || piece.length < 2)
            continue;
        // The cached run is used up before the next piece is shaped, so no copy is needed here.
        for (const ShapedGlyph &g : ShapeForDrawing(font, piece.text, piece.length, size))
            glyphs->push_back({g.index, piece.x + g.x, y + g.y});
    }
}

}  // namespace

void KXGfxContextDrawTextPieces(KXGfxContext *context, const KXGfxTextPiece *pieces, uint32_t count, float y,
                                const KXGfxPlatformFont &font)
{
    // The way back for whatever cannot be joined. It is taken before anything has been painted, so
    // no piece is drawn twice.
    auto one_by_one = [&] {
        for (uint32_t p = 0; p < count; p++)
            KXGfxContextDrawText(context, pieces[p].text, pieces[p].length, pieces[p].x, y, font);
    };
    // An invalid context or a missing font is also left to the single calls, which make their own
    // checks and set the validity.
    if (count < 2 || !KXGfxContextIsValid(context) || (font.flags & 1) != 0 || font.font == nullptr ||
        gFreeType == nullptr) {
        one_by_one();
        return;
    }
    cairo_t *cr = context->layer->canvas->cr;
    KXGfxPaint paint = KXGfxContextSidePaint(context, true);
    // Joining is kept to plain colours; pieces in a pattern, gradient or image are painted one at
    // a time.
    if (paint.pattern != nullptr || paint.gradient != nullptr || paint.image != nullptr) {
        one_by_one();
        return;
    }
    if (cairo_surface_get_type(cairo_get_target(cr)) == CAIRO_SURFACE_TYPE_IMAGE) {
        // Pixels need no characters: the glyphs of the pieces, each
        // shaped on its own as it would be drawn alone, go in one run.
        // Kept from line to line so that gathering one allocates nothing.
        static thread_local std::vector<cairo_glyph_t> glyphs;
        // Clearing keeps the capacity, which is what spares the allocation on the next line of
        // text.
        glyphs.clear();
        if (!KXMemoryTry([&] { JoinGlyphs(font.font, font.size, pieces, count, y, &glyphs); })) {
            one_by_one();
            return;
        }
        if (glyphs.empty())
            return;
        KXGfxGlyphShape shape(font.font, font.size, glyphs);
        context->valid = KXGfxContextPaintShape(context, shape, paint);
        return;
    }
    // A surface that is neither pixels nor able to take characters gets the pieces singly.
    if (!cairo_surface_has_show_text_glyphs(cairo_get_target(cr))) {
        one_by_one();
        return;
    }
    std::vector<cairo_glyph_t> glyphs;
    std::string utf8;
    std::vector<cairo_text_cluster_t> clusters;
    bool joined = false;
    // Both running out of memory and a piece that cannot be mapped lead to single drawing.
    if (!KXMemoryTry([&] { joined = JoinPieces(font.font, font.size, pieces, count, y, &glyphs, &utf8, &clusters); }) ||
        !joined) {
        one_by_one();
        return;
    }
    if (glyphs.empty())
        return;
    // The shape refers to the three local lists, which live until the painting below is over.
    KXGfxGlyphShape shape(font.font, font.size, glyphs);
    shape.SetClusters(&utf8, &clusters);
    context->valid = KXGfxContextPaintShape(context, shape, paint);
}

bool KXGfxTextToPath(uint32_t length, const void *text, const KXGfxPlatformFont &font, KXGfxPath **out)
{
    // A size of zero would divide by zero in the next step.
    if (font.font == nullptr || font.size == 0)
        return false;
    // The advance is brought up to the reference size: 8 pixels at size 16 become 128 at 256.
    double fixed = font.fixed_advance != 0 ? double(font.fixed_advance * kReferenceSize / font.size) : 0;
    std::vector<ShapedGlyph> shaped;
    Shape(font.font, text, length, kReferenceSize, fixed, &shaped);
    // Cairo needs a surface to make a context, but nothing is drawn on it; one pixel is enough to
    // build the outline.
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t *cr = cairo_create(surface);
    cairo_set_font_face(cr, font.font->cairo_face);
    cairo_set_font_size(cr, kReferenceSize);
    cairo_font_options_t *options = cairo_font_options_create();
    // Hinting would bend the outlines to the pixel grid of the reference size, and the error would
    // be scaled along with them.
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    std::vector<cairo_glyph_t> glyphs;
    for (const ShapedGlyph &g : shaped)
        glyphs.push_back({g.index, g.x, g.y});
    cairo_glyph_path(cr, glyphs.data(), int(glyphs.size()));
    cairo_path_t *outline = cairo_copy_path(cr);
    // Cairo reports failure by status rather than by null, for the context and for the copied path
    // separately.
    bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS && outline->status == CAIRO_STATUS_SUCCESS;
    KXGfxPath *path = nullptr;
    if (ok)
        ok = KXGfxPathCreate(&path);
    // Whole reference-size units scaled to the font's size.
    auto scale = [&](double v) { return float(double(std::lround(v)) * font.size * 0.00390625); };
    // Each element is a header followed by its points, and the header's length counts both.
    // Testing ok first keeps a failed outline from being read.
    for (int i = 0; ok && i < outline->num_data; i += outline->data[i].header.length) {
        const cairo_path_data_t *d = &outline->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            // Points start at index 1, after the header. A coordinate of 300.4 is rounded to 300
            // and at size 12 becomes 300 * 12 / 256 = 14.0625.
            KXGfxPathMoveTo(path, scale(d[1].point.x), scale(d[1].point.y));
            break;
        case CAIRO_PATH_LINE_TO:
            KXGfxPathLineTo(path, scale(d[1].point.x), scale(d[1].point.y));
            break;
        case CAIRO_PATH_CURVE_TO:
            KXGfxPathCubicTo(path, scale(d[1].point.x), scale(d[1].point.y), scale(d[2].point.x),
                             scale(d[2].point.y), scale(d[3].point.x), scale(d[3].point.y));
            break;
        case CAIRO_PATH_CLOSE_PATH:
            KXGfxPathCloseSubpath(path);
            break;
        }
    }
    cairo_path_destroy(outline);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // A failed step marks the path invalid without stopping the loop, so it is checked once here.
    // Releasing a path that was never made does nothing.
    if (!ok || !KXGfxPathIsValid(path)) {
        KXGfxPathRelease(path);
        return false;
    }
    KXGfxPath *frozen = nullptr;
    // Gives up the mutable path in exchange for the frozen one, so path must not be used or
    // released afterwards.
    KXGfxPathCopyAndRelease(path, &frozen);
    *out = frozen;
    return frozen != nullptr;
}

void KXGfxContextDrawTextAsPath(KXGfxContext *context, const void *text, uint32_t length, float x, float y,
                                const KXGfxPlatformFont &font)
{
    if (!KXGfxContextIsValid(context))
        return;
    KXGfxPath *path = nullptr;
    // Text that yields no path draws nothing and leaves the context valid.
    if (!KXGfxTextToPath(length, text, font, &path))
        return;
    KXGfxContextSave(context);
    // The path is built from the run's origin, so the position comes from the transform; saving
    // and restoring keep the shift and the antialiasing setting from reaching later drawing.
    KXGfxContextTranslate(context, x, y);
    KXGfxContextBeginPath(context);
    KXGfxContextAddPath(context, path);
    KXGfxContextSetShouldAntialias(context, true);
    KXGfxContextFill(context);
    KXGfxContextRestore(context);
    // Drops the reference that KXGfxTextToPath handed to this call.
    KXGfxPathRelease(path);
}

void KXGfxContextDrawTypefaceText(KXGfxContext *context, const void *text, uint32_t length, float x, float y,
                                  float size, KXGfxFont *typeface)
{
    if (!KXGfxContextIsValid(context) || typeface == nullptr || text == nullptr)
        return;
    // Takes just the fill colour and blend mode from the state, so a pattern or gradient set for
    // filling plays no part.
    KXGfxPaint paint;
    paint.color = context->state->fill_color;
    paint.blend_mode = context->state->blend_mode;
    context->valid = DrawGlyphs(context, typeface, text, length, x, y, size, paint);
}

float KXGfxContextMeasureTypefaceText(KXGfxContext *context, const void *text, uint32_t length, float size,
                                      KXGfxFont *typeface)
{
    if (!KXGfxContextIsValid(context) || typeface == nullptr || text == nullptr)
        return 0;
    // Unlike KXGfxTextMeasure this neither rounds to whole pixels nor looks at the transform, and
    // the width is not cached.
    return float(Shape(typeface, text, length, size, 0, nullptr));
}
