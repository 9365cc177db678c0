#include "platform/windows/win_fonts.h"

#include "script/scr_workvalue.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Names the system may not have, and the faces to use instead.
struct KXFontSubstitution {
    const char *requested;
    const char *used;
};
const KXFontSubstitution kSubstitutions[] = {
    {"Charter", "Courier New"},
    {"Chicago", "MS Sans Serif"},
    {"Charcoal", "MS Sans Serif"},
    {"Clean", "Courier New"},
    {"Courier", "Courier New"},
    {"fixed", "MS Sans Serif"},
    {"Geneva", "MS Sans Serif"},
    {"Helvetica", "Arial"},
    {"Lucida", "Lucida Console"},
    {"LucidaBright", "Lucida Console"},
    {"LucidaTypewriter", "Lucida Console"},
    {"New Century Schoolbook", "Times New Roman"},
    {"terminal", "Courier New"},
    {"Times", "Times New Roman"},
};

// Face names are at most 31 characters.
const size_t kFaceName = 31;
// The size a request of size 0 is made at.
const uint16_t kDefaultSize = 12;

// The process's ring of display fonts.
KXWinFont *gRing = nullptr;

// a * b / c rounded to nearest, halves away from zero.
int32_t MulDiv(int32_t a, int32_t b, int32_t c)
{
    int64_t product = int64_t(a) * b;
    int64_t half = c / 2;
    return int32_t(product >= 0 ? (product + half) / c : (product - half) / c);
}

// The weight of a style word as an OpenType weight; weight 0 is the
// regular weight.
int32_t StyleWeight(uint16_t style)
{
    int32_t weight = style & 0x0F;
    return weight == 0 ? 400 : std::min(weight, 9) * 100;
}

int32_t StyleSlant(uint16_t style)
{
    if (style & 0x100)
        return kKXGfxSlantItalic;
    return (style & 0x200) ? kKXGfxSlantOblique : kKXGfxSlantRoman;
}

// The face name of a request: cut to 31 characters, then at its first
// comma.
void FaceName(const char *name, char *out)
{
    size_t length = strnlen(name, kFaceName);
    std::memcpy(out, name, length);
    out[length] = '\0';
    if (char *comma = std::strchr(out, ','))
        *comma = '\0';
}

// Fills the record's size, ascent and descent: a screen font's cell is the
// GDI height of its size, its em scaled to fit; a printer font is drawn as
// outlines at its size in pixels.
void FillMetrics(KXWinFont *font)
{
    KXGfxPlatformFont &record = font->record;
    if (font->printer) {
        record.size = font->size;
        record.ascent = int32_t(font->size) - 1;
        record.descent = font->size / 7 + 1;
        record.flags = 1;
        return;
    }
    int32_t height = KXWinFontCellHeight(font->size == 0 ? kDefaultSize : font->size);
    int32_t em = 0, ascent = 0, descent = 0;
    KXGfxFontGetCellMetrics(record.font, &em, &ascent, &descent);
    int32_t cell = std::max(ascent + descent, 1);
    record.size = uint16_t(std::max(MulDiv(height, em, cell), 1));
    int32_t textAscent = MulDiv(height, ascent, cell);
    record.ascent = MulDiv(textAscent, 15, 16);
    record.descent = MulDiv(height, descent, cell);
    record.flags = 0;
}

}  // namespace

KXWinFont::~KXWinFont()
{
    if (record.font != nullptr)
        KXGfxFontRelease(record.font);
    std::free(name);
}

int32_t KXWinFontCellHeight(uint16_t size)
{
    return MulDiv(MulDiv(size, 7, 8), 96, 72);
}

void KXFontNameSubstitute(const char *name, char *out, bool printer)
{
    size_t length = strnlen(name, kFaceName);
    std::memcpy(out, name, length);
    out[length] = '\0';
    for (const KXFontSubstitution &row : kSubstitutions) {
        if (strcasecmp(out, row.requested) == 0) {
            std::strcpy(out, row.used);
            return;
        }
    }
    if (printer)
        std::strcpy(out, "Arial");
}

bool KXWinFontCreate(const char *name, uint16_t size, uint16_t style, bool printer, KXWinFont **out)
{
    char face[kFaceName + 1];
    FaceName(name, face);
    int32_t weight = StyleWeight(style), slant = StyleSlant(style);
    KXGfxFont *chosen = nullptr;
    // A face of another family means the system lacks the one asked for.
    if (KXGfxFontCreateWithStyle(face, weight, slant, &chosen) && !KXGfxFontIsFamily(chosen, face)) {
        KXGfxFontRelease(chosen);
        chosen = nullptr;
    }
    if (chosen == nullptr) {
        char substitute[kFaceName + 1];
        KXFontNameSubstitute(face, substitute, printer);
        if (!KXGfxFontCreateWithStyle(substitute, weight, slant, &chosen))
            return false;
    }
    KXWinFont *font = new (std::nothrow) KXWinFont;
    char *copy = strdup(name);
    if (font == nullptr || copy == nullptr) {
        delete font;
        std::free(copy);
        KXGfxFontRelease(chosen);
        return false;
    }
    font->name = copy;
    font->size = size;
    font->style = style;
    font->printer = printer ? 1 : 0;
    font->record.font = chosen;
    FillMetrics(font);
    *out = font;
    return true;
}

const KXGfxPlatformFont *KXGdiFontFind(KXWinFont **ring, const char *name, uint16_t size, uint16_t style,
                                       bool printer)
{
    const KXGfxPlatformFont *found = nullptr;
    KXListNodeEach(*ring, [&](KXWinFont *font) {
        if (found == nullptr && strcasecmp(font->name, name) == 0 && font->printer == (printer ? 1 : 0) &&
            (size == 0 || (font->size == size && font->style == style)))
            found = &font->record;
    });
    if (found != nullptr)
        return found;
    KXWinFont *font = nullptr;
    if (!KXWinFontCreate(name, size, style, printer, &font))
        return nullptr;
    font->AppendTo(ring);
    return &font->record;
}

void KXGdiFontListPurge(KXWinFont **ring)
{
    KXListNodeEach(*ring, [&](KXWinFont *font) {
        if (font->printer) {
            font->RemoveFrom(ring);
            delete font;
        }
    });
}

void KXListDeleteAll(KXWinFont **ring)
{
    KXListNodeEach(*ring, [&](KXWinFont *font) {
        font->RemoveFrom(ring);
        delete font;
    });
}

bool KXGdiFontLoad(const char *name, uint16_t size, uint16_t style, bool printer, KXGfxPlatformFont *out)
{
    const KXGfxPlatformFont *record = KXGdiFontFind(&gRing, name, size, style, printer);
    if (record == nullptr)
        return false;
    *out = *record;
    KXGfxFontRetain(out->font);
    return true;
}

void KXGdiFontsFree()
{
    KXListDeleteAll(&gRing);
}

void KXGdiFontsPurgePrinter()
{
    KXGdiFontListPurge(&gRing);
}

// ---- font lists ------------------------------------------------------------

bool KXFontNamesList(KXWorkValue &value, const char *)
{
    value.Clear();
    std::vector<std::string> names;
    // A system whose fonts cannot be listed offers none.
    if (!KXGfxFontFamilyNames(&names))
        return true;
    for (size_t i = 0; i < names.size(); i++)
        if (!value.AppendFormat(i == 0 ? "%s" : "\n%s", names[i].c_str()))
            return false;
    return true;
}

bool KXFontSizesList(const char *family, KXWorkValue &value)
{
    value.Clear();
    bool scalable = false;
    std::vector<double> pixels;
    if (!KXGfxFontFamilySizes(family, &scalable, &pixels))
        return true;
    if (scalable)
        return value.AppendFormat("0");
    // A bitmap face's size in points is the inverse of the cell height the
    // display asks for a size: pixels at 96 per inch, 8/7 of that, each
    // step cut to a whole number; sizes that come out alike are listed once.
    int32_t last = -1;
    for (double pixel : pixels) {
        int32_t points = int32_t(pixel + 0.5) * 72 / 96 * 8 / 7;
        if (points == last)
            continue;
        if (!value.AppendFormat(last < 0 ? "%d" : "\n%d", points))
            return false;
        last = points;
    }
    return true;
}

void KXFontStylesList(const char *, uint16_t, KXWorkValue &value)
{
    value.SetStaticCString("plain\nbold\nitalic\nbold-italic");
}
