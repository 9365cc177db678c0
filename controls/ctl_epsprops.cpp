// What the EPS control reads from its PostScript (the section of a DOS
// EPS file, the preview it drops, the bounding box and the pages), its
// scales from its rectangle, importing a file, and its properties.
#include "controls/ctl_eps.h"

#include "foundation/fnd_bytestream.h"
#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "objects/obj_properties.h"
#include "script/scr_workvalue.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

const char kBeginPreview[] = "\n%%BeginPreview:";
const char kEndPreview[] = "\n%%EndPreview";
const char kBoundingBox[] = "\n%%BoundingBox:";
const char kAtEnd[] = "(atend)";
const char kPage[] = "\n%%Page:";

// The offset of the first occurrence of a NUL-terminated pattern in
// [from, length) of the text, or -1.
int64_t Find(const char *text, uint32_t length, uint32_t from, const char *pattern)
{
    size_t n = std::strlen(pattern);
    if (from > length || length - from < n)
        return -1;
    const char *end = text + length;
    const char *hit = std::search(text + from, end, pattern, pattern + n);
    return hit == end ? -1 : hit - text;
}

bool StartsWith(const char *text, uint32_t length, uint32_t at, const char *pattern)
{
    size_t n = std::strlen(pattern);
    return at <= length && length - at >= n && std::memcmp(text + at, pattern, n) == 0;
}

// A number truncated and kept in 16 bits (values beyond any field wrap as
// the integer part's low bits; what is no finite number gives 0).
int16_t Truncate16(double value)
{
    if (!std::isfinite(value))
        return 0;
    double whole = std::trunc(std::clamp(value, -2147483648.0, 2147483647.0));
    return int16_t(uint16_t(uint32_t(int64_t(whole))));
}

// Replaces a new[] text by a copy of n bytes (and a NUL).
bool ReplaceText(char **text, const char *bytes, size_t n)
{
    char *copy = new (std::nothrow) char[n + 1];
    if (copy == nullptr)
        return false;
    if (n != 0)
        std::memcpy(copy, bytes, n);
    copy[n] = '\0';
    delete[] *text;
    *text = copy;
    return true;
}

// Numbers as the property node formats them.
void SetFormatted(KXWorkValue &value, double number)
{
    value.SetNumber(number);
}

// Adds the error of a value that is none; SetProp's answer to it.
int Fail(uint16_t code, const KXStringRef &text)
{
    return KXPropertyFail(code, text) ? 1 : 0;
}

}  // namespace

// The text buffer always holds size bytes and a NUL after them.
bool KXEPS::ParsePostScript()
{
    xOffset = 0;
    yOffset = 0;
    xExtent = 612;
    yExtent = 792;
    delete[] pageOffsets;
    pageOffsets = nullptr;
    pageCount = 0;
    if (postScript == nullptr)
        return true;
    // A DOS EPS file: its header points at the PostScript section.
    if (size >= 12 && uint8_t(postScript[0]) == 0xC5) {
        // The DOS EPS header's words.
        const uint8_t *header = reinterpret_cast<const uint8_t *>(postScript);
        uint64_t offset = KXReadLE32(header + 4);
        uint64_t length = KXReadLE32(header + 8);
        if (offset + length <= size) {
            char *section = nullptr;
            if (!ReplaceText(&section, postScript + offset, size_t(length)))
                return false;
            delete[] postScript;
            postScript = section;
            size = uint32_t(length);
        }
    }
    // The preview goes, from its first line to the end of its last; a
    // preview whose end comes before its start is left alone.
    int64_t begin = Find(postScript, size, 0, kBeginPreview);
    int64_t end = Find(postScript, size, 0, kEndPreview);
    if (begin >= 0 && end >= begin) {
        uint32_t stop = uint32_t(end) + uint32_t(std::strlen(kEndPreview));
        std::memmove(postScript + begin, postScript + stop, size - stop + 1);
        size -= stop - uint32_t(begin);
    }
    // The bounding box, or the one at the end when the first says so.
    int64_t box = Find(postScript, size, 0, kBoundingBox);
    uint32_t colon = uint32_t(std::strlen(kBoundingBox));
    if (box >= 0 && StartsWith(postScript, size, uint32_t(box) + colon + 1, kAtEnd))
        box = Find(postScript, size, uint32_t(box) + 24, kBoundingBox);
    if (box >= 0) {
        const char *p = postScript + box + colon;
        double numbers[4];
        int read = 0;
        for (; read < 4; read++) {
            char *after = nullptr;
            numbers[read] = std::strtod(p, &after);
            if (after == p)
                break;
            p = after;
        }
        if (read == 4) {
            xOffset = Truncate16(numbers[0]);
            yOffset = Truncate16(numbers[1]);
            xExtent = uint16_t(Truncate16(numbers[2] - numbers[0]));
            yExtent = uint16_t(Truncate16(numbers[3] - numbers[1]));
        }
    }
    // Pages: where each page comment's "%" stands.
    std::vector<uint32_t> pages;
    for (int64_t at = Find(postScript, size, 0, kPage); at >= 0 && pages.size() < 0xFFFF;
         at = Find(postScript, size, uint32_t(at) + 1, kPage))
        pages.push_back(uint32_t(at) + 1);
    if (!pages.empty()) {
        pageOffsets = new (std::nothrow) uint32_t[pages.size()];
        if (pageOffsets == nullptr)
            return false;
        std::copy(pages.begin(), pages.end(), pageOffsets);
        pageCount = uint16_t(pages.size());
    }
    return true;
}

void KXEPS::UpdateScale()
{
    uint32_t border = (flags & KXepsflagshowborder) != 0 ? 2u * borderWidth : 0u;
    uint32_t w = rect.width > border ? rect.width - border : 0;
    uint32_t h = rect.height > border ? rect.height - border : 0;
    // An empty bounding box gives no scale.
    if (xExtent == 0 || yExtent == 0)
        return;
    if (flags & KXepsflagscaleindependently) {
        xScale = w * KXepsfactorx / xExtent;
        yScale = h * KXepsfactory / yExtent;
    } else if (uint64_t(w) * yExtent >= uint64_t(h) * xExtent) {
        xScale = yScale = KXepsfactorx * h / yExtent;
    } else {
        xScale = yScale = KXepsfactorx * w / xExtent;
    }
}

void KXEPS::FitRectToScale()
{
    uint32_t border = (flags & KXepsflagshowborder) != 0 ? 2u * borderWidth : 0u;
    double width = std::trunc(xExtent * xScale / KXepsfactorx) + border;
    double height = std::trunc(yExtent * yScale / KXepsfactory) + border;
    rect.width = uint16_t(std::clamp(width, 0.0, 65535.0));
    rect.height = uint16_t(std::clamp(height, 0.0, 65535.0));
}

void KXEPS::SetRect(const KXRectangle &rectangle)
{
    bool resized = rectangle.width != rect.width || rectangle.height != rect.height;
    KXControl::SetRect(rectangle);
    if (resized)
        UpdateScale();
}

bool KXEPS::Import(KXStream *stream, const char *path)
{
    uint64_t total = KXStreamGetSize(stream);
    if (total > 0xFFFFFFFEu)
        return false;
    char *text = new (std::nothrow) char[size_t(total) + 1];
    if (text == nullptr)
        return false;
    uint32_t count = uint32_t(total);
    if (count != 0 && (KXStreamRead(text, 1, &count, stream) != KX_STREAM_DONE || count != total)) {
        delete[] text;
        return false;
    }
    text[total] = '\0';
    delete[] postScript;
    postScript = text;
    size = uint32_t(total);
    const char *slash = std::strrchr(path, '/');
    if (!SetName(slash != nullptr ? slash + 1 : path))
        return false;
    if (!ParsePostScript())
        return false;
    FitRectToScale();
    return true;
}

// ---- properties ----------------------------------------------------------------------

int KXEPS::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    switch (property) {
    case KXepspropertysize:
        value.SetInteger(int32_t(size));
        return 1;
    case KXepspropertyboundingbox: {
        char text[48];
        std::snprintf(text, sizeof text, "%d,%d,%d,%d", xOffset, yOffset, xOffset + xExtent, yOffset + yExtent);
        return value.CopyCString(text) ? 1 : 0;
    }
    case KXepspropertypostscript:
        return value.CopyCString(postScript != nullptr ? postScript : "") ? 1 : 0;
    case KXepspropertyprolog:
        return value.CopyCString(prolog != nullptr ? prolog : "") ? 1 : 0;
    case KXepspropertyangle:
        SetFormatted(value, angle);
        return 1;
    case KXepspropertyretainimage:
        value.SetBoolean((flags & KXepsflagretainimage) != 0);
        return 1;
    case KXepspropertyretainpostscript:
        value.SetBoolean((flags & KXepsflagretainpostscript) != 0);
        return 1;
    case KXepspropertyscaleindependently:
        value.SetBoolean((flags & KXepsflagscaleindependently) != 0);
        return 1;
    case KXepspropertyscale:
    case KXepspropertyxscale:
        SetFormatted(value, xScale);
        return 1;
    case KXepspropertyyscale:
        SetFormatted(value, yScale);
        return 1;
    case KXepspropertyxoffset:
        SetFormatted(value, xOffset);
        return 1;
    case KXepspropertyyoffset:
        SetFormatted(value, yOffset);
        return 1;
    case KXepspropertyxextent:
        SetFormatted(value, xExtent);
        return 1;
    case KXepspropertyyextent:
        SetFormatted(value, yExtent);
        return 1;
    case KXepspropertycurrentpage:
        SetFormatted(value, std::max<uint16_t>(currentPage, 1));
        return 1;
    case KXepspropertypagecount:
        SetFormatted(value, std::max<uint16_t>(pageCount, 1));
        return 1;
    default:
        return KXControl::GetProp(part, property, value, effective);
    }
}

int KXEPS::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    switch (property) {
    case KXepspropertyboundingbox: return SetBoundingBox(text);
    case KXepspropertypostscript: return SetPostScript(text);
    case KXepspropertyprolog: return ReplaceText(&prolog, text.data, text.length) ? 1 : 0;
    case KXepspropertyretainimage: return SetFlagFromText(text, KXepsflagretainimage, false);
    case KXepspropertyretainpostscript: return SetFlagFromText(text, KXepsflagretainpostscript, false);
    case KXepspropertyscaleindependently: return SetFlagFromText(text, KXepsflagscaleindependently, true);
    case KXepspropertyscale:
    case KXepspropertyxscale:
    case KXepspropertyyscale: return SetScale(property, text);
    case KXepspropertyangle:
    case KXepspropertyxoffset:
    case KXepspropertyyoffset:
    case KXepspropertyxextent:
    case KXepspropertyyextent:
    case KXepspropertycurrentpage: return SetWhole(property, text);
    default: break;
    }
    int status = KXControl::SetProp(part, property, value);
    if (status != 0 && (property == KXpropertyshowborder || property == KXpropertytraversalon))
        UpdateScale();
    return status;
}

// A box of no width or height is one point wide or high; the scales follow
// a box that changed.
int KXEPS::SetBoundingBox(const KXStringRef &text)
{
    int16_t left, top, right, bottom;
    if (!KXTextToRectangleEdges(text, &left, &top, &right, &bottom))
        return Fail(KXerrorpropertyrect, text);
    int32_t width = std::max<int32_t>(int32_t(right) - left, 1);
    int32_t height = std::max<int32_t>(int32_t(bottom) - top, 1);
    if (left == xOffset && top == yOffset && width == xExtent && height == yExtent)
        return 1;
    xOffset = left;
    yOffset = top;
    xExtent = uint16_t(width);
    yExtent = uint16_t(height);
    UpdateScale();
    return 1;
}

int KXEPS::SetPostScript(const KXStringRef &text)
{
    // The stored size counts the NUL; the buffer holds one more.
    if (text.length >= 0xFFFFFFFEu)
        return 0;
    char *copy = new (std::nothrow) char[size_t(text.length) + 2];
    if (copy == nullptr)
        return 0;
    std::memcpy(copy, text.data, text.length);
    copy[text.length] = copy[text.length + 1] = '\0';
    delete[] postScript;
    postScript = copy;
    size = text.length + 1;
    if (!ParsePostScript())
        return 0;
    UpdateScale();
    return 1;
}

int KXEPS::SetFlagFromText(const KXStringRef &text, uint32_t bit, bool rescale)
{
    bool on;
    if (!KXTextToBool(text, &on))
        return Fail(KXerrorpropertyflag, text);
    bool changed = ((flags & bit) != 0) != on;
    SetFlag(bit, on);
    if (changed && rescale)
        UpdateScale();
    return 1;
}

// scale sets both scales and nothing else; xScale or yScale sets its own,
// makes the scales independent and fits the extent to the rectangle (a
// scale of 0 leaves the extent as it is).
int KXEPS::SetScale(uint32_t property, const KXStringRef &text)
{
    double scale;
    if (!KXTextToDouble(text, false, &scale))
        return Fail(KXerrorpropertynumber, text);
    if (property == KXepspropertyscale) {
        xScale = yScale = scale;
        return 1;
    }
    bool horizontal = property == KXepspropertyxscale;
    (horizontal ? xScale : yScale) = scale;
    flags |= KXepsflagscaleindependently;
    double extent = (horizontal ? rect.width * KXepsfactorx : rect.height * KXepsfactory) / scale + 0.5;
    if (std::isfinite(extent))
        (horizontal ? xExtent : yExtent) = uint16_t(std::clamp(std::trunc(extent), 0.0, 65535.0));
    return 1;
}

// The angle, the offsets, the extents (the scales follow them) and the
// current page (at most the last).
int KXEPS::SetWhole(uint32_t property, const KXStringRef &text)
{
    int16_t number;
    if (!KXTextToInt16(text, &number))
        return Fail(KXerrorpropertynumber, text);
    switch (property) {
    case KXepspropertyangle: angle = number; break;
    case KXepspropertyxoffset: xOffset = number; break;
    case KXepspropertyyoffset: yOffset = number; break;
    case KXepspropertyxextent:
        xExtent = uint16_t(number);
        UpdateScale();
        break;
    case KXepspropertyyextent:
        yExtent = uint16_t(number);
        UpdateScale();
        break;
    case KXepspropertycurrentpage: currentPage = std::min<uint16_t>(uint16_t(number), pageCount); break;
    default: assert(false); break;
    }
    return 1;
}
