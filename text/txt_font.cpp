#include "text/txt_font.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"
#include "foundation/fnd_nativechars.h"
#include "objects/obj_dispatch.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_fonts.h"
#include "script/scr_workvalue.h"
#include "text/model/txt_textstyle.h"

#include <hb.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

KXFontLoader KXfontloader = nullptr;

namespace {

// The cache, newest first.
KXFont *gFonts = nullptr;

// Characters whose advances tell a fixed-pitch font.
const uint16_t kPitchProbe[] = {' ', 'i', 'l', 'm', 'w'};

// The longest piece before it ends at a cut point: characters of native
// text, code units of UTF-16.
const uint32_t kNativePiece = 64;
const uint32_t kUnicodePiece = 128;
// A UTF-16 rest at least this long still ends at its cut point.
const uint32_t kUnicodeRest = 64;

// Marks that combine with the character before them; only code points
// above the spacing modifiers are asked.
bool IsCombining(uint32_t codePoint)
{
    if (codePoint <= 0x2FF)
        return false;
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), codePoint)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        return true;
    default:
        return false;
    }
}

bool IsHighSurrogate(uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The advance all characters share, or 0 when they differ.
uint32_t FixedAdvance(const KXGfxPlatformFont &platform)
{
    KXGfxTransform identity = KXGfxTransformMakeIdentity();
    float first = 0;
    for (uint16_t unit : kPitchProbe) {
        float width = KXGfxTextMeasure(nullptr, &unit, 2, platform, identity);
        if (width == 0)
            return 0;
        if (unit == kPitchProbe[0])
            first = width;
        else if (width != first)
            return 0;
    }
    return uint32_t(std::floor(first + 0.5f));
}

// Counts the resets of every font, and the reloads of all of them.
uint32_t gFontResets = 0;
uint32_t gFontReloads = 0;

// Lets the platform font go. The next use asks the loader again; without a
// loader installed the font stays without one, as when it was made.
void ResetPlatform(KXFont *font)
{
    gFontResets++;
    if (font->platform != nullptr && font->platform->font != nullptr)
        KXGfxFontRelease(font->platform->font);
    delete font->platform;
    font->platform = nullptr;
    font->fixedAdvance = 0;
    font->platformAsked = KXfontloader == nullptr;
}

// Asks the loader for the font's platform font and finds its fixed advance.
void LoadPlatform(KXFont *font)
{
    font->platformAsked = true;
    if (KXfontloader == nullptr)
        return;
    // (The engine's own bookkeeping: without it no text could be measured.)
    KXGfxPlatformFont *platform = new KXGfxPlatformFont{};
    uint16_t style = KXTextStyleFromFontFlags(font->styleFlags);
    if (!KXfontloader(font->name->text, font->size, style, (font->styleFlags & KXfontflagprinterlayout) != 0,
                      platform)) {
        delete platform;
        return;
    }
    font->platform = platform;
    font->fixedAdvance = FixedAdvance(*platform);
    platform->fixed_advance = uint16_t(std::min<uint32_t>(font->fixedAdvance, 0xFFFF));
}

// The font's platform font, made when it is first needed.
KXGfxPlatformFont *Platform(const KXFont *font)
{
    if (font == nullptr)
        return nullptr;
    // Making the platform font on demand does not change what the font is.
    KXFont *made = const_cast<KXFont *>(font);
    if (!made->platformAsked)
        LoadPlatform(made);
    return made->platform;
}

}  // namespace

void KXFontInitialize()
{
    gFonts = nullptr;
}

namespace {

// A font file in use: its path as given and whether every process sees it.
struct KXFontFile {
    std::string path;
    bool global;
};
// Newest first.
std::vector<KXFontFile> gFontFiles;

std::vector<KXFontFile>::iterator KXFontFileFind(const char *path)
{
    return std::find_if(gFontFiles.begin(), gFontFiles.end(),
                        [path](const KXFontFile &file) { return KXCStringIsEqualCaseless(file.path.c_str(), path); });
}

// The fonts in use are made again, and the stacks show them. The
// display's fonts are made afresh too: one made before a file came (or
// went) may stand for a face that is now there (or gone).
void KXFontFilesChanged()
{
    if (KXdispatcher != nullptr)
        KXdispatcher->FreeFonts();
    KXGdiFontsFree();
    KXFontReloadAll();
    KXpendingwork |= kKXPendingRedraw;
}

}  // namespace

void KXFontFinalize()
{
    gFontFiles.clear();
}

bool KXFontFileLoad(const char *path, bool global)
{
    if (KXdisplay == nullptr)
        return false;
    auto known = KXFontFileFind(path);
    if (known != gFontFiles.end()) {
        if (known->global == global)
            return true;
        if (!KXdisplay->UnloadFont(known->path.c_str(), known->global))
            return false;
        gFontFiles.erase(known);
    }
    if (!KXdisplay->LoadFont(path, global))
        return false;
    gFontFiles.insert(gFontFiles.begin(), KXFontFile{path, global});
    KXFontFilesChanged();
    return true;
}

bool KXFontFileUnload(const char *path)
{
    auto known = KXFontFileFind(path);
    if (known == gFontFiles.end())
        return true;
    if (KXdisplay == nullptr || !KXdisplay->UnloadFont(known->path.c_str(), known->global))
        return false;
    gFontFiles.erase(known);
    KXFontFilesChanged();
    return true;
}

void KXFontListLoadedFiles(KXWorkValue &value)
{
    std::string lines;
    for (const KXFontFile &file : gFontFiles) {
        if (!lines.empty())
            lines += '\n';
        lines += file.path;
    }
    value.CopyText(lines.data(), uint32_t(lines.size()));
}

bool KXFontCreate(KXName *name, uint32_t styleFlags, uint16_t size, KXFont **out)
{
    for (KXFont *font = gFonts; font != nullptr; font = font->next) {
        // Names that differ only in case share their key.
        if (font->name->key == name->key && font->styleFlags == styleFlags && font->size == size) {
            *out = KXFontRetain(font);
            return true;
        }
    }
    // The platform font waits for the first measure or draw.
    KXFont *font = new (std::nothrow) KXFont{1, nullptr, KXNameRetain(name), styleFlags, size, 0, nullptr, false};
    if (font == nullptr)
        return false;
    ResetPlatform(font);
    font->next = gFonts;
    gFonts = font;
    *out = font;
    return true;
}

bool KXFontCreateForStyle(KXName *name, uint16_t textStyle, uint16_t size, KXFont **out, bool printerLayout)
{
    uint32_t flags = KXTextStyleToFontFlags(textStyle);
    if (printerLayout)
        flags |= KXfontflagprinterlayout;
    return KXFontCreate(name, flags, size, out);
}

KXFont *KXFontRetain(KXFont *font)
{
    if (font != nullptr)
        font->references++;
    return font;
}

void KXFontRelease(KXFont *font)
{
    if (font == nullptr || --font->references != 0)
        return;
    for (KXFont **link = &gFonts; *link != nullptr; link = &(*link)->next) {
        if (*link == font) {
            *link = font->next;
            break;
        }
    }
    ResetPlatform(font);
    KXNameRelease(font->name);
    delete font;
}

int32_t KXFontGetAscent(const KXFont *font)
{
    const KXGfxPlatformFont *platform = Platform(font);
    return platform != nullptr ? platform->ascent : 0;
}

int32_t KXFontGetDescent(const KXFont *font)
{
    const KXGfxPlatformFont *platform = Platform(font);
    return platform != nullptr ? platform->descent : 0;
}

bool KXFontGetLayoutFlag(const KXFont *font)
{
    // Only a font laid out for printing needs its platform font made here.
    return font != nullptr && (font->styleFlags & KXfontflagprinterlayout) != 0 && Platform(font) != nullptr;
}

const KXGfxPlatformFont *KXFontGetPlatformFont(const KXFont *font)
{
    return Platform(font);
}

void KXFontReloadAll()
{
    gFontReloads++;
    for (KXFont *font = gFonts; font != nullptr; font = font->next)
        ResetPlatform(font);
}

uint32_t KXFontReloadCount() { return gFontReloads; }

uint32_t KXFontResetCount() { return gFontResets; }

uint32_t KXFontCacheCount()
{
    uint32_t count = 0;
    for (KXFont *font = gFonts; font != nullptr; font = font->next)
        count++;
    return count;
}

// ---- pieces -------------------------------------------------------------------------------

void KXFontSplitText(KXFont *font, const void *text, uint32_t length, bool unicode, KXFontPieceCallback callback,
                     void *context)
{
    if (Platform(font) == nullptr || text == nullptr)
        return;
    const uint8_t *bytes = static_cast<const uint8_t *>(text);
    // A UTF-16 run may start at any byte of its paragraph: units are read
    // without assuming their alignment.
    struct Units {
        const uint8_t *bytes;
        uint16_t operator[](uint32_t i) const
        {
            uint16_t unit;
            memcpy(&unit, bytes + size_t(i) * 2, 2);
            return unit;
        }
    } units{bytes};
    // Positions in characters' units: bytes, or UTF-16 units.
    uint32_t count = unicode ? length / 2 : length;
    uint32_t unitSize = unicode ? 2 : 1;
    uint32_t limit = unicode ? kUnicodePiece : kNativePiece;
    auto unitAt = [&](uint32_t i) -> uint16_t { return unicode ? units[i] : bytes[i]; };
    auto charSize = [&](uint32_t i) -> uint32_t {
        return unicode && i + 1 < count && IsHighSurrogate(units[i]) && IsLowSurrogate(units[i + 1]) ? 2 : 1;
    };
    uint32_t start = 0;
    while (start < count) {
        uint32_t i = start + charSize(start);
        uint32_t characters = 1;
        uint32_t cut = 0;
        bool slash = false;
        uint32_t end = count;
        bool ended = false;
        while (i < count) {
            uint16_t unit = unitAt(i);
            if (unit == ' ') {
                end = i;
                ended = true;
                break;
            }
            if (unit == '/') {
                cut = i;
                slash = true;
            } else if (!slash) {
                bool qualifies = !unicode || IsLowSurrogate(unit);
                if (!qualifies) {
                    uint32_t codePoint = unit;
                    if (charSize(i) == 2)
                        codePoint = 0x10000 + ((uint32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                    qualifies = !IsCombining(codePoint);
                }
                if (qualifies)
                    cut = i;
            }
            i += charSize(i);
            characters++;
            uint32_t size = unicode ? i - start : characters;
            if (size >= limit && cut > start) {
                end = cut;
                ended = true;
                break;
            }
        }
        // A long UTF-16 rest still ends at its cut point.
        if (!ended && unicode && count - start >= kUnicodeRest && cut > start)
            end = cut;
        callback(font, bytes + start * unitSize, (end - start) * unitSize, unicode, context);
        start = end;
    }
}

namespace {

struct KXMeasureSum {
    const KXGfxTransform *transform;
    float width;
};

// A piece as UTF-16: the text itself, or native bytes converted into the
// scratch buffer. Answers the UTF-16 text and sets its byte length.
const void *PieceUnits(const void *text, uint32_t length, bool unicode, std::vector<uint16_t> *scratch,
                       uint32_t *bytes)
{
    if (unicode) {
        *bytes = length;
        return text;
    }
    const uint8_t *native = static_cast<const uint8_t *>(text);
    scratch->resize(length);
    for (uint32_t i = 0; i < length; i++)
        (*scratch)[i] = KXNativeByteToUnicode(native[i]);
    *bytes = length * 2;
    return scratch->data();
}

void MeasurePiece(KXFont *font, const void *text, uint32_t length, bool unicode, void *context)
{
    KXMeasureSum *sum = static_cast<KXMeasureSum *>(context);
    // Kept between pieces so that converting one allocates nothing.
    static thread_local std::vector<uint16_t> scratch;
    uint32_t bytes = 0;
    const void *units = PieceUnits(text, length, unicode, &scratch, &bytes);
    sum->width += KXGfxTextMeasure(nullptr, units, bytes, *font->platform, *sum->transform);
}

struct KXDrawPen {
    KXGfxContext *context;
    float x, y;
};

void DrawPiece(KXFont *font, const void *text, uint32_t length, bool unicode, void *data)
{
    KXDrawPen *pen = static_cast<KXDrawPen *>(data);
    // Kept between pieces so that converting one allocates nothing.
    static thread_local std::vector<uint16_t> scratch;
    uint32_t bytes = 0;
    const void *units = PieceUnits(text, length, unicode, &scratch, &bytes);
    KXGfxContextDrawText(pen->context, units, bytes, pen->x, pen->y, *font->platform);
    pen->x += KXGfxTextMeasure(pen->context, units, bytes, *font->platform, KXGfxContextGetTransform(pen->context));
}

}  // namespace

namespace {

// A text measured whole, with what its width was measured from. A font is
// told by its address and the count of font resets, which changes
// whenever any font is made or let go (so an address used again by
// another font is never taken for the first).
struct KXMeasuredText {
    const KXFont *font = nullptr;
    uint32_t resets = 0;
    bool unicode = false;
    KXGfxTransform transform = {};
    std::string text;
    float width = 0;
};

// The last texts measured: drawing a run measures its text twice over
// (its width, then its pieces' places), and the second time is answered
// here, comparing the bytes rather than hashing them for the measure
// cache again. Longer texts are not kept.
const size_t kMeasuredTexts = 4;
const uint32_t kLongestMeasuredText = 256;
struct KXMeasuredTexts {
    KXMeasuredText entries[kMeasuredTexts];
    size_t next = 0;
};
thread_local KXMeasuredTexts gMeasured;

bool SameMeasure(const KXMeasuredText &kept, const KXFont *font, const void *text, uint32_t length, bool unicode,
                 const KXGfxTransform &transform)
{
    return kept.font == font && kept.resets == KXFontResetCount() && kept.unicode == unicode &&
           kept.text.size() == length && std::memcmp(&kept.transform, &transform, sizeof transform) == 0 &&
           std::memcmp(kept.text.data(), text, length) == 0;
}

}  // namespace

float KXFontMeasureTextExact(KXFont *font, const void *text, uint32_t length, bool unicode,
                             const KXGfxTransform &transform)
{
    // Widths are kept only while the measure cache, which gives them, is.
    bool keep = font != nullptr && length != 0 && length <= kLongestMeasuredText && KXGfxTextMeasureCache() != nullptr;
    if (keep)
        for (const KXMeasuredText &kept : gMeasured.entries)
            if (SameMeasure(kept, font, text, length, unicode, transform))
                return kept.width;
    KXMeasureSum sum = {&transform, 0};
    KXFontSplitText(font, text, length, unicode, MeasurePiece, &sum);
    if (keep) {
        KXMeasuredText &slot = gMeasured.entries[gMeasured.next];
        gMeasured.next = (gMeasured.next + 1) % kMeasuredTexts;
        slot.font = font;
        slot.resets = KXFontResetCount();
        slot.unicode = unicode;
        slot.transform = transform;
        slot.text.assign(static_cast<const char *>(text), length);
        slot.width = sum.width;
    }
    return sum.width;
}

int32_t KXFontMeasureText(KXFont *font, const void *text, uint32_t length, bool unicode,
                          const KXGfxTransform &transform)
{
    return int32_t(std::floor(KXFontMeasureTextExact(font, text, length, unicode, transform)));
}

namespace {

// The pieces of a line, placed as the pen places them, kept to be drawn
// together: their UTF-16 characters one after the other in `units`.
struct KXPieceLine {
    KXGfxContext *context;
    float x;
    std::vector<uint16_t> units;
    std::vector<KXGfxTextPiece> pieces;  // their text set once all are in
    std::vector<size_t> starts;          // of each piece in units
};

void GatherPiece(KXFont *font, const void *text, uint32_t length, bool unicode, void *data)
{
    KXPieceLine *line = static_cast<KXPieceLine *>(data);
    // A piece goes where the one before it ends, which is measured only
    // now: the last piece of a line, whose end places nothing, is not.
    if (!line->pieces.empty())
        line->x += KXGfxTextMeasure(line->context, line->units.data() + line->starts.back(),
                                    line->pieces.back().length, *font->platform,
                                    KXGfxContextGetTransform(line->context));
    static thread_local std::vector<uint16_t> scratch;
    uint32_t bytes = 0;
    const void *units = PieceUnits(text, length, unicode, &scratch, &bytes);
    // Pieces hold whole units, all of them kept here for their measure.
    assert(bytes % 2 == 0);
    size_t at = line->units.size();
    line->units.resize(at + bytes / 2);
    std::memcpy(line->units.data() + at, units, bytes / 2 * 2);
    line->pieces.push_back({nullptr, bytes, line->x});
    line->starts.push_back(at);
}

}  // namespace

void KXFontDrawText(KXGfxContext *context, float x, float y, const void *text, uint32_t length, KXFont *font,
                    bool unicode)
{
    if (context == nullptr)
        return;
    // Kept between lines so that gathering one allocates nothing.
    static thread_local KXPieceLine line;
    line.context = context;
    line.x = x;
    line.units.clear();
    line.pieces.clear();
    line.starts.clear();
    if (!KXMemoryTry([&] { KXFontSplitText(font, text, length, unicode, GatherPiece, &line); })) {
        KXDrawPen pen = {context, x, y};
        KXFontSplitText(font, text, length, unicode, DrawPiece, &pen);
        return;
    }
    for (size_t i = 0; i < line.pieces.size(); i++)
        line.pieces[i].text = line.units.data() + line.starts[i];
    if (Platform(font) != nullptr)
        KXGfxContextDrawTextPieces(context, line.pieces.data(), uint32_t(line.pieces.size()), y, *font->platform);
}
