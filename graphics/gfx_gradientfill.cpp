#include "graphics/gfx_gradientfill.h"

#include "foundation/fnd_number.h"
#include "foundation/fnd_objectstream.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

bool KXGradientFillEnsure(KXGradientFill **slot, int16_t x, int16_t y, uint16_t width, uint16_t height)
{
    KXGradientFill *record = new (std::nothrow) KXGradientFill;
    KXGradientStop *ramp = new (std::nothrow) KXGradientStop[2];
    if (record == nullptr || ramp == nullptr) {
        delete record;
        delete[] ramp;
        return false;
    }
    record->flags = KXgradientkindlinear;
    record->repeat = 1;
    record->stopCount = 2;
    // Halves and eighths in unsigned 16-bit arithmetic; the sums wrap.
    uint16_t halfWidth = uint16_t(width >> 1), halfHeight = uint16_t(height >> 1);
    record->origin = KXPoint{int16_t(uint16_t(x + halfWidth)), int16_t(uint16_t(y + halfHeight))};
    record->primary = KXPoint{int16_t(uint16_t(x + (7u * width) / 8)), int16_t(uint16_t(y + halfHeight))};
    record->secondary = KXPoint{int16_t(uint16_t(x + halfWidth)), int16_t(uint16_t(y + (7u * height) / 8))};
    for (KXPoint &p : record->relative)
        p = KXPoint{KXgradientnorelative, KXgradientnorelative};
    record->frame = KXRectangle{0, 0, 0, 0};
    ramp[0] = KXGradientStop{0, 0xFF000000u, 0xFF000000u, 0};
    ramp[1] = KXGradientStop{65535, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    KXGradientRampComputeSteps(ramp, 2);
    record->ramp = ramp;
    *slot = record;
    return true;
}

KXGradientFill *KXGradientFillCopy(const KXGradientFill *record, bool *failed)
{
    if (record == nullptr)
        return nullptr;
    KXGradientFill *copy = new (std::nothrow) KXGradientFill(*record);
    KXGradientStop *ramp = record->stopCount != 0 ? new (std::nothrow) KXGradientStop[record->stopCount] : nullptr;
    if (copy == nullptr || (record->stopCount != 0 && ramp == nullptr)) {
        delete copy;
        delete[] ramp;
        if (failed != nullptr)
            *failed = true;
        return nullptr;
    }
    if (ramp != nullptr)
        std::memcpy(ramp, record->ramp, sizeof(KXGradientStop) * record->stopCount);
    copy->ramp = ramp;
    for (KXPoint &p : copy->relative)
        p = KXPoint{KXgradientnorelative, KXgradientnorelative};
    return copy;
}

void KXGradientFillFree(KXGradientFill *record)
{
    if (record == nullptr)
        return;
    delete[] record->ramp;
    delete record;
}

uint32_t KXGradientFillMeasure(const KXGradientFill *record)
{
    return 15 + 6 * uint32_t(record->stopCount);
}

void KXGradientRampComputeSteps(KXGradientStop *stops, uint32_t count)
{
    for (uint32_t i = 0; i + 1 < count; i++) {
        uint32_t difference = stops[i + 1].offset - stops[i].offset;
        stops[i].step = difference != 0 ? 0xFF000000u / difference : 0;
    }
}

int KXGradientStopCompare(const KXGradientStop &a, const KXGradientStop &b)
{
    return int32_t(a.offset) - int32_t(b.offset);
}

int KXGradientFillSave(const KXGradientFill *record, KXObjectOutputStream &stream)
{
    uint32_t kind = record->flags & KXgradientkindmask;
    uint32_t quality = (record->flags & KXgradientqualitymask) >> KXgradientqualityshift;
    uint8_t packed = uint8_t(kind << 4 | quality << 2 | ((record->flags & KXgradientmirror) != 0 ? 2 : 0) |
                             ((record->flags & KXgradientwrap) != 0 ? 1 : 0));
    int status = stream.WriteUInt8(packed);
    if (status == KX_STREAM_DONE)
        status = stream.WriteUInt8(record->repeat);
    if (status == KX_STREAM_DONE)
        status = stream.WriteUInt8(record->stopCount);
    for (const KXPoint &p : {record->origin, record->primary, record->secondary}) {
        if (status == KX_STREAM_DONE)
            status = stream.WriteUInt16(uint16_t(p.x));
        if (status == KX_STREAM_DONE)
            status = stream.WriteUInt16(uint16_t(p.y));
    }
    for (uint32_t i = 0; status == KX_STREAM_DONE && i < record->stopCount; i++) {
        status = stream.WriteUInt16(uint16_t(record->ramp[i].offset));
        if (status == KX_STREAM_DONE)
            status = stream.WriteUInt32(record->ramp[i].color);
    }
    return status;
}

int KXGradientFillLoad(KXGradientFill *record, KXObjectInputStream &stream)
{
    uint8_t packed, repeat, count;
    int status = stream.ReadUInt8(&packed);
    if (status == KX_STREAM_DONE)
        status = stream.ReadUInt8(&repeat);
    if (status == KX_STREAM_DONE)
        status = stream.ReadUInt8(&count);
    if (status != KX_STREAM_DONE)
        return status;
    record->repeat = repeat;
    for (KXPoint *p : {&record->origin, &record->primary, &record->secondary}) {
        if (status == KX_STREAM_DONE)
            status = stream.ReadInt16(&p->x);
        if (status == KX_STREAM_DONE)
            status = stream.ReadInt16(&p->y);
    }
    if (status != KX_STREAM_DONE)
        return status;
    delete[] record->ramp;
    record->ramp = nullptr;
    record->stopCount = 0;
    if (count != 0) {
        record->ramp = new (std::nothrow) KXGradientStop[count];
        if (record->ramp == nullptr)
            return KX_STREAM_ERROR;
    }
    // The count says only what the record claims: the stops that arrived
    // are the ramp.
    for (uint32_t i = 0; i < count; i++) {
        uint16_t offset;
        uint32_t color;
        status = stream.ReadUInt16(&offset);
        if (status == KX_STREAM_DONE)
            status = stream.ReadUInt32(&color);
        if (status != KX_STREAM_DONE)
            break;
        record->ramp[i] = KXGradientStop{offset, color, color, 0};
        record->stopCount = uint8_t(i + 1);
    }
    record->flags = (packed >> 4) | uint32_t((packed >> 2) & 3) << KXgradientqualityshift |
                    ((packed & 2) != 0 ? uint32_t(KXgradientmirror) : 0u) |
                    ((packed & 1) != 0 ? uint32_t(KXgradientwrap) : 0u);
    // Stored ramps are held to the same order as ramps set as text.
    std::stable_sort(record->ramp, record->ramp + record->stopCount,
                     [](const KXGradientStop &a, const KXGradientStop &b) { return KXGradientStopCompare(a, b) < 0; });
    KXGradientRampComputeSteps(record->ramp, record->stopCount);
    return status;
}

// ---- the text forms scripts read and set -------------------------------------------------

namespace {

const char *const kGradientKeys[KXgradientkeycount] = {"type",    "ramp",   "from",   "to",  "via",
                                                       "quality", "mirror", "repeat", "wrap"};

// The named kinds; the others have no name.
const struct {
    uint32_t kind;
    const char *name;
} kGradientKinds[] = {{KXgradientkindnone, "none"},      {KXgradientkindlinear, "linear"},
                      {KXgradientkindradial, "radial"},  {KXgradientkindconical, "conical"},
                      {KXgradientkinddiamond, "diamond"}, {KXgradientkindspiral, "spiral"},
                      {KXgradientkindxy, "xy"},          {KXgradientkindsqrtxy, "sqrtxy"}};

// The small amount added to an offset before it is scaled or formatted,
// as the single-precision value it has always been.
const double kOffsetNudge = double(0.000005f);

bool KXWordEquals(const KXStringRef &text, const char *word)
{
    size_t length = strlen(word);
    if (length != text.length)
        return false;
    for (size_t i = 0; i < length; i++)
        if (std::tolower(static_cast<unsigned char>(text.data[i])) != word[i])
            return false;
    return true;
}

int KXClampByte(int32_t value)
{
    return value < 0 ? 0 : value > 255 ? 255 : value;
}

// Sets or clears flag bits; whether that changed them.
bool KXGradientFlagSet(KXGradientFill *record, uint32_t mask, uint32_t bits)
{
    uint32_t next = (record->flags & ~mask) | bits;
    bool changed = next != record->flags;
    record->flags = next;
    return changed;
}

// Parses the text of one key into the record; 0 or the error code.
uint16_t KXGradientKeyApply(KXGradientFill *record, uint32_t key, const KXStringRef &text, bool *changed)
{
    switch (key) {
    case KXgradientkeytype: {
        if (KXWordEquals(text, "0")) {
            *changed = KXGradientFlagSet(record, KXgradientkindmask, KXgradientkindnone);
            return 0;
        }
        for (const auto &entry : kGradientKinds)
            if (KXWordEquals(text, entry.name)) {
                *changed = KXGradientFlagSet(record, KXgradientkindmask, entry.kind);
                return 0;
            }
        return KXerrorgradienttype;
    }
    case KXgradientkeyramp:
        // A ramp always counts as a change; a bad one keeps what was read.
        *changed = true;
        return KXGradientRampParse(record, text) ? 0 : KXerrorgradientramp;
    case KXgradientkeyfrom:
    case KXgradientkeyto:
    case KXgradientkeyvia: {
        int16_t x = 0, y = 0;
        if (!KXTextToInt16Pair(text, &x, &y))
            return KXerrorgradientpoint;
        KXPoint &point = key == KXgradientkeyfrom ? record->origin
                         : key == KXgradientkeyto ? record->primary
                                                  : record->secondary;
        point = KXPoint{x, y};
        // The points no longer follow the graphic's rectangle.
        record->relative[0] = KXPoint{KXgradientnorelative, KXgradientnorelative};
        *changed = true;
        return 0;
    }
    case KXgradientkeyquality:
        if (KXWordEquals(text, "normal") || KXWordEquals(text, "good")) {
            uint32_t quality = KXWordEquals(text, "good") ? 1u : 0u;
            *changed = KXGradientFlagSet(record, KXgradientqualitymask, quality << KXgradientqualityshift);
            return 0;
        }
        return KXerrorgradientquality;
    case KXgradientkeymirror:
    case KXgradientkeywrap: {
        bool on = KXWordEquals(text, "true");
        if (!on && !KXWordEquals(text, "false"))
            return KXerrorgradientflag;
        uint32_t bit = key == KXgradientkeymirror ? KXgradientmirror : KXgradientwrap;
        *changed = KXGradientFlagSet(record, bit, on ? bit : 0);
        return 0;
    }
    case KXgradientkeyrepeat: {
        int32_t repeat = 0;
        if (!KXTextToInt32(text, &repeat) || repeat < 0)
            return KXerrorgradientrepeat;
        uint8_t kept = uint8_t(repeat == 0 ? 1 : repeat > 255 ? 255 : repeat);
        *changed = kept != record->repeat;
        record->repeat = kept;
        return 0;
    }
    default:
        return KXerrorgradientkey;
    }
}

}  // namespace

bool KXGradientKeyLookup(const KXStringRef &name, uint32_t *key)
{
    for (uint32_t i = KXgradientkeycount; i-- > 0;)
        if (KXWordEquals(name, kGradientKeys[i])) {
            *key = i;
            return true;
        }
    return false;
}

const char *KXGradientKeyName(uint32_t key)
{
    return key < KXgradientkeycount ? kGradientKeys[key] : "";
}

bool KXGradientFillGetKey(const KXGradientFill *record, uint32_t key, std::string *text)
{
    char buffer[32];
    text->clear();
    switch (key) {
    case KXgradientkeytype:
        for (const auto &entry : kGradientKinds)
            if ((record->flags & KXgradientkindmask) == entry.kind) {
                *text = entry.name;
                return true;
            }
        return false;
    case KXgradientkeyramp:
        KXGradientRampFormat(record->ramp, record->stopCount, text);
        return true;
    case KXgradientkeyfrom:
    case KXgradientkeyto:
    case KXgradientkeyvia: {
        const KXPoint &p = key == KXgradientkeyfrom ? record->origin
                           : key == KXgradientkeyto ? record->primary
                                                    : record->secondary;
        snprintf(buffer, sizeof buffer, "%d,%d", p.x, p.y);
        *text = buffer;
        return true;
    }
    case KXgradientkeyquality: {
        uint32_t quality = (record->flags & KXgradientqualitymask) >> KXgradientqualityshift;
        if (quality > 1)
            return false;
        *text = quality == 1 ? "good" : "normal";
        return true;
    }
    case KXgradientkeymirror:
        *text = (record->flags & KXgradientmirror) != 0 ? "true" : "false";
        return true;
    case KXgradientkeywrap:
        *text = (record->flags & KXgradientwrap) != 0 ? "true" : "false";
        return true;
    case KXgradientkeyrepeat:
        *text = std::to_string(record->repeat);
        return true;
    default:
        return false;
    }
}

uint16_t KXGradientFillSetKey(KXGradientFill **slot, uint32_t key, const KXStringRef &text, bool *changed,
                              const KXRectangle &rect)
{
    *changed = false;
    KXGradientFill *record = *slot;
    bool made = false;
    if (record == nullptr) {
        if (!KXGradientFillEnsure(&record, rect.x, rect.y, rect.width, rect.height))
            return 0;
        made = true;
    }
    uint16_t error = KXGradientKeyApply(record, key, text, changed);
    if (made) {
        // A new record stays only when the key made it differ from the
        // default.
        if (error == 0 && *changed)
            *slot = record;
        else
            KXGradientFillFree(record);
    }
    if (error != 0 && made)
        *changed = false;
    return error;
}

void KXGradientRampFormat(const KXGradientStop *stops, uint32_t count, std::string *text)
{
    text->clear();
    text->reserve(size_t(count) * 25 + 1);
    char line[64];
    for (uint32_t i = 0; i < count; i++) {
        uint32_t color = stops[i].color;
        int n = snprintf(line, sizeof line, "%.5f,%d,%d,%d", double(stops[i].offset) / 65535.0 + kOffsetNudge,
                         int((color >> 16) & 0xFF), int((color >> 8) & 0xFF), int(color & 0xFF));
        if ((color >> 24) != 255)
            snprintf(line + n, sizeof line - size_t(n), ",%d", int(color >> 24));
        if (i != 0)
            *text += '\n';
        *text += line;
    }
}

bool KXGradientRampParse(KXGradientFill *record, const KXStringRef &text)
{
    std::vector<KXGradientStop> stops;
    KXTextCursor cursor{text.data, text.length};
    bool ok = true, sorted = true;
    auto skipLine = [&]() {
        while (cursor.length > 0 && *cursor.pointer != '\n') {
            cursor.pointer++;
            cursor.length--;
        }
    };
    while (cursor.length > 0 && stops.size() < KXgradientmaxstops) {
        double offset = 0.0;
        int32_t red = 0, green = 0, blue = 0, alpha = 255;
        if (!KXTextScanDouble(cursor, ',', false, &offset) || !KXNumberParseInteger(cursor, ',', false, false, &red) ||
            !KXNumberParseInteger(cursor, ',', false, false, &green)) {
            ok = false;
            skipLine();
        } else {
            // An alpha follows when a comma comes before the line ends.
            const char *comma = static_cast<const char *>(memchr(cursor.pointer, ',', cursor.length));
            const char *end = static_cast<const char *>(memchr(cursor.pointer, '\n', cursor.length));
            bool alphaFollows = comma != nullptr && (end == nullptr || comma < end);
            if (!KXNumberParseInteger(cursor, ',', false, false, &blue)) {
                ok = false;
                skipLine();
            } else if (alphaFollows && cursor.length > 0 && !KXNumberParseInteger(cursor, ',', false, false, &alpha)) {
                ok = false;
                skipLine();
            } else {
                offset = offset < 0.0 ? 0.0 : offset > 1.0 ? 1.0 : offset;
                uint32_t color = uint32_t(KXClampByte(alpha)) << 24 | uint32_t(KXClampByte(red)) << 16 |
                                 uint32_t(KXClampByte(green)) << 8 | uint32_t(KXClampByte(blue));
                uint32_t stored = uint32_t((offset + kOffsetNudge) * 65535.0);
                if (!stops.empty() && stored < stops.back().offset)
                    sorted = false;
                stops.push_back(KXGradientStop{stored, color, color, 0});
            }
        }
        while (cursor.length > 0 && !std::isdigit(static_cast<unsigned char>(*cursor.pointer)) &&
               *cursor.pointer != '-' && *cursor.pointer != '+') {
            cursor.pointer++;
            cursor.length--;
        }
    }
    if (!sorted)
        std::stable_sort(stops.begin(), stops.end(), [](const KXGradientStop &a, const KXGradientStop &b) {
            return KXGradientStopCompare(a, b) < 0;
        });
    KXGradientStop *ramp = nullptr;
    if (!stops.empty()) {
        ramp = new (std::nothrow) KXGradientStop[stops.size()];
        if (ramp == nullptr)
            return false;
        std::copy(stops.begin(), stops.end(), ramp);
        KXGradientRampComputeSteps(ramp, uint32_t(stops.size()));
    }
    delete[] record->ramp;
    record->ramp = ramp;
    record->stopCount = uint8_t(stops.size());
    return ok;
}
