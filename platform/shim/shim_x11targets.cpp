#include "platform/shim/shim_x11targets.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <unistd.h>

const char KXshimformatrtfname[] = "Rich Text Format";
const char KXshimformatpngname[] = "PNG";
const char KXshimformatjfifname[] = "JFIF";
const char KXshimformatgifname[] = "GIF";
const char KXshimformathtmlname[] = "text/html";

uint32_t KXShimGetU32(const std::string &in, size_t at)
{
    assert(at <= in.size() && in.size() - at >= 4 && "a 32-bit field read past the end of its bytes");
    uint32_t value = 0;
    for (int i = 3; i >= 0; i--)
        value = value << 8 | uint8_t(in[at + i]);
    return value;
}

void KXShimPutU32(std::string &out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out.push_back(char(value >> (8 * i)));
}

bool KXShimFileDropNames(const std::string &in, std::vector<std::string> *names, bool *wide)
{
    const size_t header = 20;
    if (in.size() < header)
        return false;
    size_t at = KXShimGetU32(in, 0);
    *wide = KXShimGetU32(in, 16) != 0;
    size_t unit = *wide ? 2 : 1;
    while (at >= header && at + unit <= in.size()) {
        size_t end = at;
        while (end + unit <= in.size() && !(in[end] == 0 && (!*wide || in[end + 1] == 0)))
            end += unit;
        if (end == at || end + unit > in.size())
            break;
        names->emplace_back(in, at, end - at);
        at = end + unit;
    }
    return true;
}

namespace {

// ---- registered formats ---------------------------------------------------------------------

std::vector<std::string> s_registered;
// Registration stops here, as the system's does.
const size_t kMaxRegistered = 0x3FFF;

// The number of a name already registered; 0 for none.
uint32_t FindRegistered(const char *name)
{
    for (size_t i = 0; i < s_registered.size(); i++)
        if (KXCStringIsEqualCaseless(s_registered[i].c_str(), name))
            return KXshimformatfirstregistered + uint32_t(i);
    return 0;
}

// ---- characters -------------------------------------------------------------------------------

const uint32_t kReplacement = 0xFFFD;

// The character of the UTF-8 sequence at `i` and the bytes it takes;
// false for a malformed or overlong sequence, a surrogate or a value past
// U+10FFFF.
bool ReadUtf8Char(const std::string &in, size_t i, uint32_t *code, size_t *length)
{
    uint8_t lead = uint8_t(in[i]);
    uint32_t value, least;
    size_t extra;
    if (lead < 0x80) { value = lead; extra = 0; least = 0; }
    else if ((lead & 0xE0) == 0xC0) { value = lead & 0x1F; extra = 1; least = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { value = lead & 0x0F; extra = 2; least = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { value = lead & 0x07; extra = 3; least = 0x10000; }
    else return false;
    if (i + extra >= in.size())
        return false;
    for (size_t k = 1; k <= extra; k++) {
        uint8_t next = uint8_t(in[i + k]);
        if ((next & 0xC0) != 0x80)
            return false;
        value = value << 6 | (next & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return false;
    *code = value;
    *length = extra + 1;
    return true;
}

// The code points of UTF-8 bytes; a sequence ReadUtf8Char refuses gives
// one replacement character per byte that cannot start a character.
std::vector<uint32_t> DecodeUtf8(const std::string &in)
{
    std::vector<uint32_t> out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        uint32_t code;
        size_t length;
        if (!ReadUtf8Char(in, i, &code, &length)) {
            out.push_back(kReplacement);
            i++;
            continue;
        }
        out.push_back(code);
        i += length;
    }
    return out;
}

// Whether the bytes are UTF-8 throughout.
bool IsUtf8(const std::string &in)
{
    uint32_t code;
    size_t length;
    for (size_t i = 0; i < in.size(); i += length)
        if (!ReadUtf8Char(in, i, &code, &length))
            return false;
    return true;
}

// The code points of UTF-16 units (little-endian unless `big`), up to the
// first NUL unit; a lone surrogate gives a replacement character.
std::vector<uint32_t> DecodeUtf16(const std::string &in, size_t start, bool big)
{
    std::vector<uint32_t> out;
    auto unit = [&](size_t i) {
        assert(i + 1 < in.size() && "a UTF-16 unit read past the end of the text");
        uint8_t a = uint8_t(in[i]), b = uint8_t(in[i + 1]);
        return big ? uint32_t(a) << 8 | b : uint32_t(b) << 8 | a;
    };
    for (size_t i = start; i + 1 < in.size(); i += 2) {
        uint32_t u = unit(i);
        if (u == 0)
            break;
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < in.size()) {
            uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        out.push_back(u >= 0xD800 && u <= 0xDFFF ? kReplacement : u);
    }
    return out;
}

void AppendUtf8(uint32_t code, std::string &out)
{
    if (code < 0x80) {
        out.push_back(char(code));
    } else if (code < 0x800) {
        out.push_back(char(0xC0 | code >> 6));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(char(0xE0 | code >> 12));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    } else {
        out.push_back(char(0xF0 | code >> 18));
        out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(char(0x80 | (code & 0x3F)));
    }
}

void AppendUtf16(uint32_t code, std::string &out)
{
    auto put = [&](uint32_t unit) {
        out.push_back(char(unit & 0xFF));
        out.push_back(char(unit >> 8));
    };
    if (code >= 0x10000) {
        put(0xD800 + ((code - 0x10000) >> 10));
        put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
        put(code);
    }
}

// Code points with line ends as X programs write them: CR LF and lone CR
// become LF.
std::vector<uint32_t> UnixLineEnds(const std::vector<uint32_t> &in)
{
    std::vector<uint32_t> out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] == '\r') {
            if (i + 1 < in.size() && in[i + 1] == '\n')
                i++;
            out.push_back('\n');
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

// The code points of native text up to its first NUL.
std::vector<uint32_t> DecodeNative(const std::string &in)
{
    std::vector<uint32_t> out;
    for (char c : in) {
        if (c == '\0')
            break;
        out.push_back(KXNativeByteToUnicode(uint8_t(c)));
    }
    return out;
}

std::string EncodeUtf8(const std::vector<uint32_t> &codes)
{
    std::string out;
    out.reserve(codes.size());
    for (uint32_t code : codes)
        AppendUtf8(code, out);
    return out;
}

// ISO 8859-1: characters past it become "?".
std::string EncodeLatin1(const std::vector<uint32_t> &codes)
{
    std::string out;
    for (uint32_t code : codes)
        out.push_back(code < 0x100 ? char(code) : '?');
    return out;
}

// UTF-16 ended by a NUL unit, as the clipboard holds it.
std::string EncodeUtf16Ended(const std::vector<uint32_t> &codes)
{
    std::string out;
    out.reserve(codes.size() * 2 + 2);
    for (uint32_t code : codes)
        AppendUtf16(code, out);
    out.append(2, '\0');
    return out;
}

// ---- conversions between formats and targets ------------------------------------------------

enum Conversion : uint8_t {
    kUtf8,     // UTF-8 text
    kLatin1,   // ISO 8859-1 text
    kHtml,     // markup: UTF-8 (or UTF-16 with a byte-order mark) out there, ASCII in the format
    kUriList,  // file URIs, one a line
    kBmp,      // a BMP file out there, the bare bitmap in the format
    kPng,
    kGif,
    kJpeg,
    kRtf,
    kEmf,      // an enhanced metafile
    kRaw,
};

enum Direction : uint8_t { kOffer = 1, kRead = 2, kBoth = 3 };

// One way a format is offered or read: the target, the format (a standard
// number, or a registered name), how the bytes convert, the directions it
// is used in and the type its bytes are sent as (null: the target).
struct TargetRow {
    const char *target;
    uint32_t format;
    const char *name;
    Conversion conversion;
    uint8_t direction;
    const char *type;
};

// The table of formats and targets, best first in each direction: text
// as UTF-8 under its several names (and Latin-1 for old programs), rich
// text, HTML, the picture files, the bitmap as a BMP file, and files as
// URIs; an enhanced metafile another program offers is read. The engine's
// private formats travel under their own names, and what has no X form
// (metafiles of the engine's, locales, the version-5 bitmap) is never
// offered.
const TargetRow kTargetRows[] = {
    {"UTF8_STRING", KXshimformatunicodetext, nullptr, kUtf8, kBoth, nullptr},
    {"UTF8_STRING", KXshimformattext, nullptr, kUtf8, kOffer, nullptr},
    {"text/plain;charset=utf-8", KXshimformatunicodetext, nullptr, kUtf8, kBoth, nullptr},
    {"text/plain;charset=utf-8", KXshimformattext, nullptr, kUtf8, kOffer, nullptr},
    {"text/plain", KXshimformatunicodetext, nullptr, kUtf8, kBoth, nullptr},
    {"text/plain", KXshimformattext, nullptr, kUtf8, kOffer, nullptr},
    {"STRING", KXshimformatunicodetext, nullptr, kLatin1, kBoth, nullptr},
    {"STRING", KXshimformattext, nullptr, kLatin1, kOffer, nullptr},
    {"TEXT", KXshimformatunicodetext, nullptr, kUtf8, kOffer, "UTF8_STRING"},
    {"TEXT", KXshimformattext, nullptr, kUtf8, kOffer, "UTF8_STRING"},
    {"text/rtf", 0, KXshimformatrtfname, kRtf, kBoth, nullptr},
    {"application/rtf", 0, KXshimformatrtfname, kRtf, kBoth, nullptr},
    {"text/html", 0, KXshimformathtmlname, kHtml, kBoth, nullptr},
    {"image/png", 0, KXshimformatpngname, kPng, kBoth, nullptr},
    {"image/gif", 0, KXshimformatgifname, kGif, kBoth, nullptr},
    {"image/jpeg", 0, KXshimformatjfifname, kJpeg, kBoth, nullptr},
    {"image/bmp", KXshimformatdib, nullptr, kBmp, kBoth, nullptr},
    {"image/emf", KXshimformatenhmetafile, nullptr, kEmf, kRead, nullptr},
    {"image/x-emf", KXshimformatenhmetafile, nullptr, kEmf, kRead, nullptr},
    {"text/uri-list", KXshimformathdrop, nullptr, kUriList, kBoth, nullptr},
};

uint32_t RowFormat(const TargetRow &row)
{
    return row.format != 0 ? row.format : KXShimRegisterClipboardFormat(row.name);
}

// Whether a registered format is one the table converts (and so never
// travels under its own name).
bool IsTableName(const char *name)
{
    for (const TargetRow &row : kTargetRows)
        if (row.name != nullptr && KXCStringIsEqualCaseless(row.name, name))
            return true;
    return false;
}

const KXShimClipboardItem *FindItem(const std::vector<KXShimClipboardItem> &items, uint32_t format)
{
    for (const KXShimClipboardItem &item : items)
        if (item.format == format)
            return &item;
    return nullptr;
}

// The paths of a file-drop block (native or UTF-16 names), as code points.
bool ReadFileDrop(const std::string &in, std::vector<std::vector<uint32_t>> *paths)
{
    std::vector<std::string> names;
    bool wide = false;
    if (!KXShimFileDropNames(in, &names, &wide))
        return false;
    for (const std::string &name : names)
        paths->push_back(wide ? DecodeUtf16(name, 0, false) : DecodeNative(name));
    return true;
}

bool IsUriUnreserved(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

// A UTF-8 path as a file URI, its bytes outside the unreserved set
// percent-encoded.
void AppendFileUri(const std::string &path, std::string *out)
{
    static const char hex[] = "0123456789ABCDEF";
    out->append("file://");
    for (char c : path) {
        uint8_t byte = uint8_t(c);
        if (IsUriUnreserved(byte)) {
            out->push_back(c);
        } else {
            out->push_back('%');
            out->push_back(hex[byte >> 4]);
            out->push_back(hex[byte & 15]);
        }
    }
}

// A file-drop block as file URIs, each line ended by CR LF; paths that are
// not absolute name no file out there and are left out.
bool FileDropToUris(const std::string &in, std::string *out)
{
    std::vector<std::vector<uint32_t>> paths;
    if (!ReadFileDrop(in, &paths))
        return false;
    out->clear();
    for (const std::vector<uint32_t> &path : paths) {
        if (path.empty() || path[0] != '/')
            continue;
        AppendFileUri(EncodeUtf8(path), out);
        out->append("\r\n");
    }
    return !out->empty();
}

// The path of a file URI of this machine; false for other URIs, other
// hosts, bad escapes and paths holding NUL or another control character
// (an encoded line feed would otherwise add a second path to the list the
// engine makes of them, one per line), or bytes that are not UTF-8 (the
// engine's names are characters: such bytes would be dropped or replaced,
// and the path would name another file).
bool UriToPath(const std::string &uri, std::string *path)
{
    if (uri.compare(0, 5, "file:") != 0)
        return false;
    std::string rest = uri.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        size_t slash = rest.find('/', 2);
        if (slash == std::string::npos)
            return false;
        std::string host = rest.substr(2, slash - 2);
        char name[256] = {};
        if (!host.empty() && host != "localhost" &&
            (gethostname(name, sizeof name - 1) != 0 || host != name))
            return false;
        rest = rest.substr(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return false;
    path->clear();
    for (size_t i = 0; i < rest.size(); i++) {
        char c = rest[i];
        if (c == '%') {
            int high = i + 2 < rest.size() ? KXNativeCharHexValue(rest[i + 1]) : -1;
            int low = i + 2 < rest.size() ? KXNativeCharHexValue(rest[i + 2]) : -1;
            if (high < 0 || low < 0)
                return false;
            c = char(high << 4 | low);
            i += 2;
        }
        if (uint8_t(c) < 0x20 || c == 0x7F)
            return false;
        path->push_back(c);
    }
    return IsUtf8(*path);
}

// A URI list as a file-drop block of UTF-16 names; false when it names no
// local file. Comment lines are skipped.
bool UrisToFileDrop(const std::string &in, std::string *out)
{
    std::string names;
    size_t start = 0;
    while (start < in.size()) {
        size_t end = in.find('\n', start);
        if (end == std::string::npos)
            end = in.size();
        std::string line = in.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        std::string path;
        if (line.empty() || line[0] == '#' || !UriToPath(line, &path))
            continue;
        for (uint32_t code : DecodeUtf8(path))
            AppendUtf16(code, names);
        names.append(2, '\0');
    }
    if (names.empty())
        return false;
    out->clear();
    KXShimPutU32(*out, 20);  // the names follow the header
    KXShimPutU32(*out, 0);   // the drop point
    KXShimPutU32(*out, 0);
    KXShimPutU32(*out, 0);   // in the client area
    KXShimPutU32(*out, 1);   // UTF-16 names
    out->append(names);
    out->append(2, '\0');
    return true;
}

const size_t kBmpFileHeader = 14;

// A bare bitmap as a BMP file: the file header tells where the pixels
// start, after the bitmap header, its colour masks and its colour table.
bool DibToBmpFile(const std::string &dib, std::string *out)
{
    if (dib.size() < 40)
        return false;
    uint32_t header = KXShimGetU32(dib, 0);
    uint32_t bits = uint32_t(uint8_t(dib[14])) | uint32_t(uint8_t(dib[15])) << 8;
    uint32_t compression = KXShimGetU32(dib, 16);
    uint32_t used = KXShimGetU32(dib, 32);
    if (header < 40 || header > dib.size() || used > 256)
        return false;
    uint64_t offset = kBmpFileHeader + uint64_t(header);
    if (header == 40 && compression == 3)
        offset += 12;  // the three colour masks after a short header
    if (bits <= 8)
        offset += 4ull * (used != 0 ? used : 1u << bits);
    if (offset > kBmpFileHeader + dib.size() || kBmpFileHeader + dib.size() > UINT32_MAX)
        return false;
    out->assign("BM");
    KXShimPutU32(*out, uint32_t(kBmpFileHeader + dib.size()));
    KXShimPutU32(*out, 0);
    KXShimPutU32(*out, uint32_t(offset));
    out->append(dib);
    return true;
}

// A BMP file's bare bitmap (the engine's bitmap reader checks the rest).
bool BmpFileToDib(const std::string &file, std::string *out)
{
    if (file.size() < kBmpFileHeader + 40 || file.compare(0, 2, "BM") != 0)
        return false;
    out->assign(file, kBmpFileHeader, std::string::npos);
    return KXShimGetU32(*out, 0) >= 40;
}

// Markup as ASCII: every other character becomes a numeric character
// reference, NUL characters are dropped. UTF-16 is told by its byte-order
// mark; everything else is read as UTF-8.
std::string HtmlToAscii(const std::string &in)
{
    std::vector<uint32_t> codes;
    if (in.size() >= 2 && uint8_t(in[0]) == 0xFF && uint8_t(in[1]) == 0xFE)
        codes = DecodeUtf16(in, 2, false);
    else if (in.size() >= 2 && uint8_t(in[0]) == 0xFE && uint8_t(in[1]) == 0xFF)
        codes = DecodeUtf16(in, 2, true);
    else
        codes = DecodeUtf8(in.compare(0, 3, "\xEF\xBB\xBF") == 0 ? in.substr(3) : in);
    std::string out;
    out.reserve(codes.size());
    for (uint32_t code : codes) {
        if (code == 0)
            continue;
        if (code < 0x80)
            out.push_back(char(code));
        else
            out.append("&#" + std::to_string(code) + ";");
    }
    return out;
}

bool StartsWith(const std::string &bytes, const char *prefix, size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), prefix, length) == 0;
}

// Rich text starts with its group and keyword, maybe after blanks.
bool LooksLikeRtf(const std::string &bytes)
{
    size_t at = bytes.find_first_not_of(" \t\r\n");
    return at != std::string::npos && bytes.compare(at, 5, "{\\rtf") == 0;
}

// The target's bytes from the format's.
bool RenderRow(const TargetRow &row, const std::string &in, std::string *out)
{
    bool unicode = row.format == KXshimformatunicodetext;
    switch (row.conversion) {
    case kUtf8:
        *out = EncodeUtf8(UnixLineEnds(unicode ? DecodeUtf16(in, 0, false) : DecodeNative(in)));
        return true;
    case kLatin1:
        *out = EncodeLatin1(UnixLineEnds(unicode ? DecodeUtf16(in, 0, false) : DecodeNative(in)));
        return true;
    case kUriList:
        return FileDropToUris(in, out);
    case kBmp:
        return DibToBmpFile(in, out);
    default:
        *out = in;
        return true;
    }
}

// The format's bytes from the target's; false when they are not what the
// target says.
bool ReadRow(const TargetRow &row, const std::string &in, std::string *out)
{
    switch (row.conversion) {
    case kUtf8:
        *out = EncodeUtf16Ended(DecodeUtf8(in));
        return true;
    case kLatin1: {
        std::vector<uint32_t> codes;
        for (char c : in)
            codes.push_back(uint8_t(c));
        *out = EncodeUtf16Ended(codes);
        return true;
    }
    case kHtml:
        *out = HtmlToAscii(in);
        return true;
    case kUriList:
        return UrisToFileDrop(in, out);
    case kBmp:
        return BmpFileToDib(in, out);
    case kPng:
        *out = in;
        return StartsWith(in, "\x89PNG\r\n\x1A\n", 8);
    case kGif:
        *out = in;
        return StartsWith(in, "GIF87a", 6) || StartsWith(in, "GIF89a", 6);
    case kJpeg:
        *out = in;
        return StartsWith(in, "\xFF\xD8\xFF", 3);
    case kRtf:
        *out = in;
        return LooksLikeRtf(in);
    case kEmf:
        // The header record (type 1) with the signature at byte 40.
        *out = in;
        return in.size() >= 44 && KXShimGetU32(in, 0) == 1 && in.compare(40, 4, " EMF") == 0;
    case kRaw:
        *out = in;
        return true;
    }
    return false;
}

// A registered format that travels under its own name (the engine's
// private ones); 0 for none.
uint32_t PrivateFormatOfTarget(const std::string &target)
{
    if (IsTableName(target.c_str()))
        return 0;
    return FindRegistered(target.c_str());
}

}  // namespace

bool KXShimFileUriToPath(const std::string &uri, std::string *path)
{
    return UriToPath(uri, path);
}

void KXShimAppendFileUri(const std::string &path, std::string *out)
{
    AppendFileUri(path, out);
}

uint32_t KXShimRegisterClipboardFormat(const char *name)
{
    if (name == nullptr || name[0] == '\0')
        return 0;
    uint32_t found = FindRegistered(name);
    if (found != 0)
        return found;
    if (s_registered.size() >= kMaxRegistered)
        return 0;
    s_registered.emplace_back(name);
    return KXshimformatfirstregistered + uint32_t(s_registered.size() - 1);
}

const char *KXShimClipboardFormatName(uint32_t format)
{
    if (format < KXshimformatfirstregistered || format - KXshimformatfirstregistered >= s_registered.size())
        return nullptr;
    return s_registered[format - KXshimformatfirstregistered].c_str();
}

void KXShimTargetsOfFormats(const std::vector<KXShimClipboardItem> &items, std::vector<std::string> *targets)
{
    targets->clear();
    auto add = [&](const std::string &target) {
        if (std::find(targets->begin(), targets->end(), target) == targets->end())
            targets->push_back(target);
    };
    for (const TargetRow &row : kTargetRows)
        if ((row.direction & kOffer) != 0 && FindItem(items, RowFormat(row)) != nullptr)
            add(row.target);
    for (const KXShimClipboardItem &item : items) {
        const char *name = KXShimClipboardFormatName(item.format);
        if (name != nullptr && !IsTableName(name))
            add(name);
    }
}

bool KXShimTargetRender(const std::vector<KXShimClipboardItem> &items, const std::string &target,
                        std::string *bytes, std::string *type)
{
    for (const TargetRow &row : kTargetRows) {
        if ((row.direction & kOffer) == 0 || target != row.target)
            continue;
        const KXShimClipboardItem *item = FindItem(items, RowFormat(row));
        if (item == nullptr)
            continue;
        if (!RenderRow(row, item->bytes, bytes))
            return false;
        *type = row.type != nullptr ? row.type : row.target;
        return true;
    }
    uint32_t format = PrivateFormatOfTarget(target);
    const KXShimClipboardItem *item = format != 0 ? FindItem(items, format) : nullptr;
    if (item == nullptr)
        return false;
    *bytes = item->bytes;
    *type = target;
    return true;
}

void KXShimFormatsOfTargets(const std::vector<std::string> &targets, std::vector<uint32_t> *formats)
{
    formats->clear();
    auto add = [&](uint32_t format) {
        if (format != 0 && std::find(formats->begin(), formats->end(), format) == formats->end())
            formats->push_back(format);
    };
    for (const TargetRow &row : kTargetRows)
        if ((row.direction & kRead) != 0 && std::find(targets.begin(), targets.end(), row.target) != targets.end())
            add(RowFormat(row));
    for (const std::string &target : targets)
        add(PrivateFormatOfTarget(target));
}

void KXShimTargetsForFormat(uint32_t format, const std::vector<std::string> &targets,
                            std::vector<std::string> *candidates)
{
    candidates->clear();
    for (const TargetRow &row : kTargetRows)
        if ((row.direction & kRead) != 0 && RowFormat(row) == format &&
            std::find(targets.begin(), targets.end(), row.target) != targets.end())
            candidates->push_back(row.target);
    for (const std::string &target : targets)
        if (PrivateFormatOfTarget(target) == format && format != 0)
            candidates->push_back(target);
}

bool KXShimFormatFromTarget(uint32_t format, const std::string &target, const std::string &bytes, std::string *out)
{
    for (const TargetRow &row : kTargetRows)
        if ((row.direction & kRead) != 0 && RowFormat(row) == format && target == row.target)
            return ReadRow(row, bytes, out);
    if (format == 0 || PrivateFormatOfTarget(target) != format)
        return false;
    *out = bytes;
    return true;
}
