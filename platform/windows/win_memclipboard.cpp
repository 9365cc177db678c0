#include "platform/windows/win_memclipboard.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_unicode.h"
#include "media/med_bitmap.h"
#include "media/med_bmp.h"
#include "media/med_imagedata.h"
#include "media/med_loader.h"
#include "platform/shim/shim_codepage.h"
#include "platform/shim/shim_x11targets.h"
#include "platform/windows/win_metafile.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_transferstyles.h"
#include "services/svc_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

const char KXclipboardformatrtfname[] = "Rich Text Format";
const char KXclipboardformatpngname[] = "PNG";
const char KXclipboardformatjfifname[] = "JFIF";
const char KXclipboardformatgifname[] = "GIF";
const char KXclipboardformatobjectsname[] = "com.tidewell.sabrestone.objects/1";
const char KXclipboardformatstyledname[] = "com.tidewell.sabrestone.text/styled/1";
const char *const KXclipboardformathtmlname = KXshimformathtmlname;

static_assert(uint32_t(KXclipboardformattext) == KXshimformattext &&
                  uint32_t(KXclipboardformatunicodetext) == KXshimformatunicodetext &&
                  uint32_t(KXclipboardformatdib) == KXshimformatdib &&
                  uint32_t(KXclipboardformathdrop) == KXshimformathdrop &&
                  uint32_t(KXclipboardformatlocale) == KXshimformatlocale &&
                  KXclipboardformatfirstregistered == KXshimformatfirstregistered,
              "the clipboard layer numbers formats as the engine does");

namespace {

typedef KXShimClipboardItem FormatItem;

std::vector<FormatItem> s_items;
bool s_owned = false;

// The size of the file-drop header: list offset, drop point, two flags.
const uint32_t kDropHeader = 20;
// The locale published with native text (US English, code page 1252).
const uint32_t kTextLocale = 0x0409;

uint32_t Format(const char *name)
{
    return KXClipboardFormatRegister(name);
}

// ---- writing: each transfer type as the formats it is offered in ----------------------

// The first frame of image file bytes, straight alpha; null when the bytes
// do not decode.
KXBitmap *FirstFrame(const KXSharedBytes *image)
{
    KXStream *stream =
        KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(image->bytes), image->length));
    if (stream == nullptr)
        return nullptr;
    KXImageLoader *loader = nullptr;
    KXBitmap *bitmap = nullptr;
    if (!KXImageLoader::Create(stream, &loader) || !KXImageLoaderTakeFirstBitmap(loader, &bitmap))
        bitmap = nullptr;
    KXStreamClose(&stream);
    return bitmap;
}

void PutU16(std::string &out, uint16_t value)
{
    out.push_back(char(value));
    out.push_back(char(value >> 8));
}

// The header fields of a device-independent bitmap up to its bit count.
void PutDibHead(std::string &out, uint32_t size, uint32_t width, uint32_t height, uint16_t bits)
{
    KXShimPutU32(out, size);
    KXShimPutU32(out, width);
    KXShimPutU32(out, height);
    PutU16(out, 1);
    PutU16(out, bits);
}

std::string NativeTextFormat(const KXSharedBytes *bytes)
{
    std::string out;
    for (uint32_t i = 0; i < bytes->length; i++) {
        if (bytes->bytes[i] == '\n')
            out.push_back('\r');
        out.push_back(char(bytes->bytes[i]));
    }
    if (out.empty() || out.back() != '\0')
        out.push_back('\0');
    return out;
}

std::string UnicodeTextFormat(const KXSharedBytes *bytes)
{
    std::string out;
    for (uint32_t i = 0; i + 1 < bytes->length; i += 2) {
        if (bytes->bytes[i] == '\n' && bytes->bytes[i + 1] == 0)
            out.append("\r\0", 2);
        out.append(reinterpret_cast<const char *>(bytes->bytes + i), 2);
    }
    if (out.size() < 2 || out[out.size() - 1] != '\0' || out[out.size() - 2] != '\0')
        out.append("\0\0", 2);
    return out;
}

// The drop-files form: the header, then each line and a NUL, then a NUL
// ending the list. A last line feed ends the last line rather than adding
// an empty name, which would end the list early for a reader.
std::string FileDropFormat(const KXSharedBytes *bytes)
{
    std::string out;
    KXShimPutU32(out, kDropHeader);
    KXShimPutU32(out, 0);
    KXShimPutU32(out, 0);
    KXShimPutU32(out, 0);
    KXShimPutU32(out, 0);
    std::string text(reinterpret_cast<const char *>(bytes->bytes), bytes->length);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.append(text, start, end - start);
        out.push_back('\0');
        start = end + 1;
    }
    out.push_back('\0');
    return out;
}

}  // namespace

bool KXClipboardImageToDib(const KXSharedBytes *image, std::string *out)
{
    KXBitmap *bitmap = FirstFrame(image);
    if (bitmap == nullptr)
        return false;
    uint32_t w = bitmap->width, h = bitmap->height;
    uint32_t row = (3 * w + 3) & ~3u;
    out->clear();
    PutDibHead(*out, 40, w, h, 24);
    out->append(24, '\0');
    std::string pixels(size_t(row) * h, '\0');
    for (uint32_t y = 0; y < h; y++) {
        const uint32_t *source = KXBitmapRow(bitmap, h - 1 - y);
        char *line = &pixels[size_t(y) * row];
        for (uint32_t x = 0; x < w; x++) {
            uint32_t pixel = source[x], a = pixel >> 24;
            // Each channel over white, rounded.
            for (int c = 0; c < 3; c++) {
                uint32_t v = (pixel >> (8 * c)) & 0xFF;
                uint32_t t = a * v + (255 - a) * 255 + 128;
                line[3 * x + c] = char((t + (t >> 8)) >> 8);
            }
        }
    }
    out->append(pixels);
    KXBitmapDestroy(bitmap);
    return true;
}

bool KXClipboardImageToDibV5(const KXSharedBytes *image, std::string *out)
{
    KXBitmap *bitmap = FirstFrame(image);
    if (bitmap == nullptr)
        return false;
    uint32_t w = bitmap->width, h = bitmap->height;
    out->clear();
    PutDibHead(*out, 124, w, h, 32);
    out->append(24, '\0');  // compression, image size, resolutions, colour counts
    KXShimPutU32(*out, 0x00FF0000);
    KXShimPutU32(*out, 0x0000FF00);
    KXShimPutU32(*out, 0x000000FF);
    KXShimPutU32(*out, 0xFF000000);
    KXShimPutU32(*out, 0x57696E20);  // the system's colour space
    out->append(124 - out->size(), '\0');
    for (uint32_t y = 0; y < h; y++) {
        const uint32_t *source = KXBitmapRow(bitmap, h - 1 - y);
        for (uint32_t x = 0; x < w; x++)
            KXShimPutU32(*out, source[x]);
    }
    KXBitmapDestroy(bitmap);
    return true;
}

namespace {

// The formats of one transfer type; false when the type cannot be written.
bool AddType(uint32_t type, const KXSharedBytes *bytes, std::vector<FormatItem> &items)
{
    switch (type) {
    case KXtransfertext: {
        std::string locale;
        KXShimPutU32(locale, kTextLocale);
        items.push_back({KXclipboardformattext, NativeTextFormat(bytes)});
        items.push_back({KXclipboardformatlocale, locale});
        return true;
    }
    case KXtransferunicode:
        items.push_back({KXclipboardformatunicodetext, UnicodeTextFormat(bytes)});
        return true;
    case KXtransferimage: {
        std::string raw(reinterpret_cast<const char *>(bytes->bytes), bytes->length);
        if (KXDataIsPng(bytes->bytes, bytes->length))
            items.push_back({Format(KXclipboardformatpngname), raw});
        else if (KXDataIsGif(bytes->bytes, bytes->length))
            items.push_back({Format(KXclipboardformatgifname), raw});
        else if (KXDataIsJfif(bytes->bytes, bytes->length))
            items.push_back({Format(KXclipboardformatjfifname), raw});
        // Programs that take no picture file read the first frame as a
        // device-independent bitmap, opaque over white or with its alpha.
        // Bytes that do not decode are offered as their file form only.
        std::string dib, dibv5;
        if (KXClipboardImageToDib(bytes, &dib) && KXClipboardImageToDibV5(bytes, &dibv5)) {
            items.push_back({KXclipboardformatdib, dib});
            items.push_back({KXclipboardformatdibv5, dibv5});
        }
        return true;
    }
    case KXtransferstyles: {
        // Rich text when its writer is there, and always UTF-16 text.
        KXSharedBytes *rtf = KXTransferConvertStylesToRTF(bytes);
        if (rtf != nullptr)
            items.push_back({Format(KXclipboardformatrtfname),
                             std::string(reinterpret_cast<const char *>(rtf->bytes), rtf->length)});
        KXSharedBytesRelease(rtf);
        KXSharedBytes *unicode = KXTransferConvertStylesToUnicode(bytes);
        if (unicode == nullptr)
            return false;
        items.push_back({KXclipboardformatunicodetext, UnicodeTextFormat(unicode)});
        KXSharedBytesRelease(unicode);
        return true;
    }
    case KXtransferfiles:
        items.push_back({KXclipboardformathdrop, FileDropFormat(bytes)});
        return true;
    case KXtransferobjects:
        items.push_back({Format(KXclipboardformatobjectsname),
                         std::string(reinterpret_cast<const char *>(bytes->bytes), bytes->length)});
        return true;
    default:
        // The other types have no format.
        return true;
    }
}

// ---- reading ------------------------------------------------------------------------------

// The ANSI code page of a locale, by its primary language.
uint32_t LocaleCodePage(uint32_t locale)
{
    switch (locale & 0x3FF) {
    case 0x11: return 932;                          // Japanese
    case 0x04: return (locale >> 10) == 2 ? 936 : 950;  // Chinese: simplified, else traditional
    case 0x12: return 949;                          // Korean
    case 0x1E: return 874;                          // Thai
    case 0x19: case 0x02: case 0x22: case 0x23: return 1251;  // Cyrillic
    case 0x08: return 1253;                         // Greek
    case 0x1F: return 1254;                         // Turkish
    case 0x0D: return 1255;                         // Hebrew
    case 0x01: case 0x29: case 0x20: return 1256;   // Arabic script
    case 0x25: case 0x26: case 0x27: return 1257;   // Baltic
    case 0x2A: return 1258;                         // Vietnamese
    case 0x05: case 0x0E: case 0x15: case 0x18: case 0x1A: case 0x1B: case 0x1C: case 0x24: return 1250;
    default: return 1252;
    }
}

const FormatItem *Find(const std::vector<FormatItem> &items, uint32_t format)
{
    for (const FormatItem &item : items)
        if (item.format == format)
            return &item;
    return nullptr;
}

KXSharedBytes *Shared(const std::string &bytes)
{
    uint8_t *copy = nullptr;
    if (!KXMemoryAllocate(bytes.size() + 1, reinterpret_cast<void **>(&copy)))
        return nullptr;
    std::memcpy(copy, bytes.data(), bytes.size());
    return KXSharedBytesCreateAdopting(copy, uint32_t(bytes.size()));
}

// CR LF and lone CR become LF, NUL becomes a space; units of size bytes.
std::string NormalizeLineEndings(const std::string &in, size_t size)
{
    std::string out;
    auto unit = [&](size_t i) {
        uint32_t u = 0;
        for (size_t k = 0; k < size; k++)
            u |= uint32_t(uint8_t(in[i + k])) << (8 * k);
        return u;
    };
    auto put = [&](uint32_t u) {
        for (size_t k = 0; k < size; k++)
            out.push_back(char(u >> (8 * k)));
    };
    for (size_t i = 0; i + size <= in.size(); i += size) {
        uint32_t u = unit(i);
        if (u == '\r') {
            if (i + 2 * size <= in.size() && unit(i + size) == '\n')
                i += size;
            u = '\n';
        } else if (u == 0) {
            u = ' ';
        }
        put(u);
    }
    return out;
}

// The paths of a drop-files block, joined by line feeds.
bool ReadFileDrop(const std::string &in, std::string *out)
{
    std::vector<std::string> names;
    bool wide = false;
    if (!KXShimFileDropNames(in, &names, &wide))
        return false;
    out->clear();
    for (std::string &name : names) {
        if (wide) {
            std::vector<uint16_t> units(name.size() / 2);
            std::memcpy(units.data(), name.data(), units.size() * 2);
            char *native = nullptr;
            if (!KXUnicodeToWindows1252(units.data(), uint32_t(units.size()), &native))
                return false;
            name = native;
            KXMemoryDeallocate(native);
        }
        if (!out->empty())
            out->push_back('\n');
        out->append(name);
    }
    return true;
}

// A bare DIB as PNG file bytes.
KXSharedBytes *DibToPng(const std::string &in)
{
    KXStream *stream = KXStreamOpenMemory(KXStringRef(in.data(), uint32_t(in.size())));
    if (stream == nullptr)
        return nullptr;
    KXBitmap *bitmap = nullptr;
    bool decoded = KXDibDecodeBitmap(stream, &bitmap);
    KXStreamClose(&stream);
    if (!decoded || bitmap == nullptr)
        return nullptr;
    KXSharedBytes *png = nullptr;
    if (!KXImageEncodeAsPng(bitmap, &png))
        png = nullptr;
    KXBitmapDestroy(bitmap);
    return png;
}

// An enhanced metafile as PNG of the size its bounds give, played once
// (on black and on white) so that what it leaves alone stays transparent.
KXSharedBytes *EnhancedMetafileToPng(const std::string &in)
{
    uint32_t width = 0, height = 0;
    KXBitmap *bitmap = nullptr;
    if (!KXMetafileEnhancedSize(in.data(), in.size(), &width, &height) ||
        !KXMetafileRasterize(in.data(), in.size(), width, height, &bitmap))
        return nullptr;
    KXBitmapUnpremultiply(bitmap);
    KXSharedBytes *png = nullptr;
    if (!KXImageEncodeAsPng(bitmap, &png))
        png = nullptr;
    KXBitmapDestroy(bitmap);
    return png;
}

// What another program's clipboard offers: the transfer types decided
// once from the formats the source lists, each format's bytes read from
// the source and converted on first use.
class KXFormatPasteboard : public KXPasteboard {
public:
    explicit KXFormatPasteboard(KXClipboardFormatSource *from) : source(from) {}
    void Retain() override { references++; }
    void Release() override
    {
        if (--references == 0)
            delete this;
    }
    bool Query(const uint32_t **out, uint32_t *count) override
    {
        *out = types.empty() ? nullptr : types.data();
        *count = uint32_t(types.size());
        return true;
    }
    bool Fetch(uint32_t type, KXSharedBytes **bytes) override;
    // Decides the types from the formats listed; false when the source
    // cannot list them.
    bool Scan();

private:
    ~KXFormatPasteboard() override
    {
        for (KXSharedBytes *bytes : cache)
            KXSharedBytesRelease(bytes);
        delete source;
    }
    void Add(uint32_t type, uint32_t format)
    {
        types.push_back(type);
        sources.push_back(format);
        cache.push_back(nullptr);
    }
    bool Has(uint32_t format) const
    {
        return std::find(formats.begin(), formats.end(), format) != formats.end();
    }
    // The bytes of a format listed; false when it is not listed or cannot be read.
    bool Read(uint32_t format, std::string *bytes) { return Has(format) && source->ReadFormat(format, bytes); }
    KXSharedBytes *Convert(uint32_t format);

    uint32_t references = 1;
    KXClipboardFormatSource *source;
    std::vector<uint32_t> formats;
    std::vector<uint32_t> types;
    std::vector<uint32_t> sources;
    std::vector<KXSharedBytes *> cache;
};

bool KXFormatPasteboard::Scan()
{
    const uint32_t rtf = Format(KXclipboardformatrtfname), png = Format(KXclipboardformatpngname),
                   jfif = Format(KXclipboardformatjfifname), gif = Format(KXclipboardformatgifname),
                   objects = Format(KXclipboardformatobjectsname), styled = Format(KXclipboardformatstyledname),
                   html = Format(KXclipboardformathtmlname);
    if (!source->ListFormats(&formats))
        return false;
    uint32_t text = 0, image = 0;
    bool hasObjects = false, hasDrop = false, hasLocale = false;
    for (uint32_t f : formats) {
        if (f == KXclipboardformattext && text == 0)
            text = f;
        else if (f == KXclipboardformatunicodetext && (text == 0 || text == KXclipboardformattext))
            text = f;
        else if (f == html && (text == 0 || text == KXclipboardformattext || text == KXclipboardformatunicodetext))
            text = f;
        else if (f == rtf && (text == 0 || text == KXclipboardformattext || text == KXclipboardformatunicodetext ||
                              text == html))
            text = f;
        else if (f == styled)
            text = f;
        else if ((f == KXclipboardformatbitmap || f == KXclipboardformatdib) && image == 0)
            image = KXclipboardformatdib;
        else if (f == KXclipboardformatdibv5 && (image == 0 || image == KXclipboardformatdib))
            image = f;
        else if (f == KXclipboardformatenhmetafile &&
                 (image == 0 || image == KXclipboardformatdib || image == KXclipboardformatdibv5))
            image = f;
        else if ((f == gif || f == jfif) && (image == 0 || image == KXclipboardformatdib ||
                                             image == KXclipboardformatdibv5 || image == KXclipboardformatenhmetafile))
            image = f;
        else if (f == png)
            image = f;
        hasObjects = hasObjects || f == objects;
        hasDrop = hasDrop || f == KXclipboardformathdrop;
        hasLocale = hasLocale || f == KXclipboardformatlocale;
    }
    if (hasObjects) {
        Add(KXtransferobjects, objects);
        if (image != 0)
            Add(KXtransferimage, image);
    } else if (text == KXclipboardformatunicodetext) {
        Add(KXtransferunicode, text);
    } else if (text == rtf || text == styled || text == html) {
        Add(KXtransferstyles, text);
    } else if (text == KXclipboardformattext) {
        // Native text is read as such when its locale says it is in the
        // native code page, or when it names no locale (the system's code
        // page, which is the native one here); text of another code page
        // is read as UTF-16. Text without a locale offering nothing would
        // also hide a picture or files put beside it.
        std::string locale;
        bool named = hasLocale && Read(KXclipboardformatlocale, &locale);
        if (!named || (locale.size() == 4 && LocaleCodePage(KXShimGetU32(locale, 0)) == 1252))
            Add(KXtransfertext, KXclipboardformattext);
        else
            Add(KXtransferunicode, KXclipboardformatunicodetext);
    } else if (image != 0) {
        Add(KXtransferimage, image);
    } else if (hasDrop) {
        Add(KXtransferfiles, KXclipboardformathdrop);
    }
    return true;
}

// The engine's bytes of a format held (UTF-16 text is made from native
// text in its locale's code page when only that is held, as the system
// does).
KXSharedBytes *KXFormatPasteboard::Convert(uint32_t format)
{
    std::string in;
    if (format == KXclipboardformatunicodetext && !Has(format)) {
        std::string native, locale;
        if (!Read(KXclipboardformattext, &native))
            return nullptr;
        uint32_t codepage = Read(KXclipboardformatlocale, &locale) && locale.size() == 4
                                ? LocaleCodePage(KXShimGetU32(locale, 0))
                                : 1252;
        size_t size = KXCodePageToUnicode(codepage, native.data(), native.size(), nullptr, 0);
        std::vector<uint16_t> units(size / 2 + 1);
        size = KXCodePageToUnicode(codepage, native.data(), native.size(), units.data(), size);
        in.assign(reinterpret_cast<const char *>(units.data()), size);
    } else if (!Read(format, &in)) {
        return nullptr;
    }
    switch (format) {
    case KXclipboardformattext:
        if (!in.empty() && in.back() == '\0')
            in.pop_back();
        return Shared(NormalizeLineEndings(in, 1));
    case KXclipboardformatunicodetext:
        if (in.size() >= 2 && in[in.size() - 1] == '\0' && in[in.size() - 2] == '\0')
            in.resize(in.size() - 2);
        return Shared(NormalizeLineEndings(in, 2));
    case KXclipboardformatdib:
    case KXclipboardformatdibv5:
        return DibToPng(in);
    case KXclipboardformathdrop: {
        std::string paths;
        return ReadFileDrop(in, &paths) ? Shared(paths) : nullptr;
    }
    default:
        // Pictures, objects and styled text are the bytes as they are; rich
        // text and HTML are read into styles; an enhanced metafile is
        // played into a picture.
        if (format == Format(KXclipboardformatrtfname) || format == Format(KXclipboardformathtmlname)) {
            KXSharedBytes *markup = Shared(in);
            KXSharedBytes *styles = nullptr;
            if (markup != nullptr)
                styles = format == Format(KXclipboardformatrtfname) ? KXTransferConvertRTFToStyles(markup)
                                                                    : KXTransferConvertHTMLToStyles(markup);
            KXSharedBytesRelease(markup);
            return styles;
        }
        if (format == KXclipboardformatenhmetafile)
            return EnhancedMetafileToPng(in);
        return Shared(in);
    }
}

bool KXFormatPasteboard::Fetch(uint32_t type, KXSharedBytes **bytes)
{
    *bytes = nullptr;
    for (size_t i = 0; i < types.size(); i++) {
        if (types[i] != type)
            continue;
        if (cache[i] == nullptr)
            cache[i] = Convert(sources[i]);
        *bytes = KXSharedBytesRetain(cache[i]);
        return *bytes != nullptr;
    }
    return false;
}

}  // namespace

uint32_t KXClipboardFormatRegister(const char *name)
{
    return KXShimRegisterClipboardFormat(name);
}

bool KXClipboardFormatsOfPasteboard(KXPasteboard *pasteboard, std::vector<KXShimClipboardItem> *items)
{
    items->clear();
    const uint32_t *types = nullptr;
    uint32_t count = 0;
    if (pasteboard == nullptr || !pasteboard->Query(&types, &count))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        KXSharedBytes *bytes = nullptr;
        if (!pasteboard->Fetch(types[i], &bytes) || bytes == nullptr)
            return false;
        bool added = AddType(types[i], bytes, *items);
        KXSharedBytesRelease(bytes);
        if (!added)
            return false;
    }
    return true;
}

KXPasteboard *KXClipboardPasteboardCreate(KXClipboardFormatSource *source)
{
    if (source == nullptr)
        return nullptr;
    KXFormatPasteboard *pasteboard = new (std::nothrow) KXFormatPasteboard(source);
    if (pasteboard == nullptr) {
        delete source;
        return nullptr;
    }
    if (!pasteboard->Scan()) {
        pasteboard->Release();
        return nullptr;
    }
    return pasteboard;
}

bool KXMemoryClipboardPublish(KXPasteboard *pasteboard)
{
    KXMemoryClipboardEmpty();
    std::vector<FormatItem> items;
    if (!KXClipboardFormatsOfPasteboard(pasteboard, &items))
        return false;
    s_items.swap(items);
    s_owned = true;
    return true;
}

bool KXMemoryClipboardPut(uint32_t format, const void *bytes, uint32_t length)
{
    if (s_owned) {
        s_items.clear();
        s_owned = false;
    }
    for (FormatItem &item : s_items)
        if (item.format == format) {
            item.bytes.assign(static_cast<const char *>(bytes), length);
            return true;
        }
    s_items.push_back({format, std::string(static_cast<const char *>(bytes), length)});
    return true;
}

bool KXMemoryClipboardGetFormat(uint32_t format, std::string *bytes)
{
    const FormatItem *item = Find(s_items, format);
    if (item == nullptr)
        return false;
    *bytes = item->bytes;
    return true;
}

namespace {

// A copy of the formats the store holds when it is read.
class KXMemoryFormatSource : public KXClipboardFormatSource {
public:
    explicit KXMemoryFormatSource(const std::vector<FormatItem> &held) : items(held) {}
    bool ListFormats(std::vector<uint32_t> *formats) override
    {
        formats->clear();
        for (const FormatItem &item : items)
            formats->push_back(item.format);
        return true;
    }
    bool ReadFormat(uint32_t format, std::string *bytes) override
    {
        const FormatItem *item = Find(items, format);
        if (item == nullptr)
            return false;
        *bytes = item->bytes;
        return true;
    }

private:
    std::vector<FormatItem> items;
};

}  // namespace

KXPasteboard *KXMemoryClipboardRead()
{
    if (s_items.empty())
        return nullptr;
    return KXClipboardPasteboardCreate(new (std::nothrow) KXMemoryFormatSource(s_items));
}

bool KXMemoryClipboardIsOwned()
{
    return s_owned;
}

void KXMemoryClipboardEmpty()
{
    s_items.clear();
    s_owned = false;
}
