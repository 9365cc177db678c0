// Characters of UTF-16 text as native bytes.
#include "text/model/txt_nativecompose.h"

#include "foundation/fnd_nativechars.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace {

// The characters with a non-zero canonical combining class, as ranges of
// first code point and count.
struct KXCombiningRange {
    uint32_t first;
    uint32_t count;
};

// The ranges must stay in ascending order without overlapping, because KXUnicodeIsCombining finds
// its range by binary search on first. A count excludes the code point it reaches: 0x0300 with 79
// covers 0x0300 to 0x034E, so 0x034F is not a mark.
const KXCombiningRange kCombining[] = {
    {0x0300, 79},  {0x0350, 32},  {0x0483, 4},   {0x0591, 45},  {0x05BF, 1},   {0x05C1, 2},   {0x05C4, 2},
    {0x05C7, 1},   {0x0610, 6},   {0x064B, 20},  {0x0670, 1},   {0x06D6, 7},   {0x06DF, 6},   {0x06E7, 2},
    {0x06EA, 4},   {0x0711, 1},   {0x0730, 27},  {0x07EB, 9},   {0x093C, 1},   {0x094D, 1},   {0x0951, 4},
    {0x09BC, 1},   {0x09CD, 1},   {0x0A3C, 1},   {0x0A4D, 1},   {0x0ABC, 1},   {0x0ACD, 1},   {0x0B3C, 1},
    {0x0B4D, 1},   {0x0BCD, 1},   {0x0C4D, 1},   {0x0C55, 2},   {0x0CBC, 1},   {0x0CCD, 1},   {0x0D4D, 1},
    {0x0DCA, 1},   {0x0E38, 3},   {0x0E48, 4},   {0x0EB8, 2},   {0x0EC8, 4},   {0x0F18, 2},   {0x0F35, 1},
    {0x0F37, 1},   {0x0F39, 1},   {0x0F71, 2},   {0x0F74, 1},   {0x0F7A, 4},   {0x0F80, 1},   {0x0F82, 3},
    {0x0F86, 2},   {0x0FC6, 1},   {0x1037, 1},   {0x1039, 1},   {0x135F, 1},   {0x1714, 1},   {0x1734, 1},
    {0x17D2, 1},   {0x17DD, 1},   {0x18A9, 1},   {0x1939, 3},   {0x1A17, 2},   {0x1B34, 1},   {0x1B44, 1},
    {0x1B6B, 9},   {0x1DC0, 11},  {0x1DFE, 2},   {0x20D0, 13},  {0x20E1, 1},   {0x20E5, 11},  {0x302A, 6},
    {0x3099, 2},   {0xA806, 1},   {0xFB1E, 1},   {0xFE20, 4},   {0x10A0D, 1},  {0x10A0F, 1},  {0x10A38, 3},
    {0x10A3F, 1},  {0x1D165, 5},  {0x1D16D, 6},  {0x1D17B, 8},  {0x1D185, 7},  {0x1D1AA, 4},  {0x1D242, 3},
};
static_assert(std::size(kCombining) == 84, "84 ranges of combining characters");

bool IsHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The code point at units[at] and how many units it takes.
uint32_t CodePointAt(const uint16_t *units, uint32_t count, uint32_t at, uint32_t *size)
{
    assert(at < count);
    // A high surrogate with no low one after it, also at the end of the units, falls through and
    // counts as one unit, so malformed text still moves the scan forward.
    if (IsHighSurrogate(units[at]) && at + 1 < count && IsLowSurrogate(units[at + 1])) {
        *size = 2;
        // The units 0xD834 0xDD65 give 0x10000 + (0x34 << 10) + 0x165 = 0x1D165.
        return 0x10000 + ((uint32_t(units[at]) - 0xD800) << 10) + (uint32_t(units[at + 1]) - 0xDC00);
    }
    *size = 1;
    return units[at];
}

// The units of the character starting at units[at]: its base and every
// combining mark after it.
uint32_t ClusterLength(const uint16_t *units, uint32_t count, uint32_t at)
{
    uint32_t size = 0;
    // The first code point is taken as the base without a test, so a mark with nothing before it
    // forms a character of its own.
    CodePointAt(units, count, at, &size);
    uint32_t end = at + size;
    while (end < count) {
        uint32_t next = CodePointAt(units, count, end, &size);
        // The table starts at 0x300, so plain Latin text skips the search.
        if (next < 0x300 || !KXUnicodeIsCombining(next))
            break;
        end += size;
    }
    return end - at;
}

}  // namespace

bool KXUnicodeComposeNative(uint32_t base, uint32_t mark, uint8_t *byte)
{
    uint32_t key = base << 16 | mark;
    // A larger base or mark would spill into other bits of the key and could match a wrong pair.
    if (base > 0xFF || mark > 0xFFFF)
        return false;
    const uint32_t *end = KXcomposepairs + KXcomposepaircount;
    // The order looks at the low 24 bits alone; the native byte above them would upset the search.
    // For e and U+0301 the key is 0x650301.
    const uint32_t *found = std::lower_bound(KXcomposepairs, end, key,
                                             [](uint32_t entry, uint32_t k) { return (entry & 0xFFFFFF) < k; });
    if (found == end || (*found & 0xFFFFFF) != key)
        return false;
    *byte = uint8_t(*found >> 24);
    return true;
}

bool KXUnicodeIsCombining(uint32_t code)
{
    const KXCombiningRange *end = std::end(kCombining);
    // This finds the first range that starts beyond the code, so the range before it is the one
    // candidate. For 0x0345 that is the range at 0x0300, which ends at 0x034E and holds it.
    const KXCombiningRange *after = std::upper_bound(
        std::begin(kCombining), end, code, [](uint32_t c, const KXCombiningRange &range) { return c < range.first; });
    if (after == std::begin(kCombining))
        return false;
    const KXCombiningRange &range = after[-1];
    return code < range.first + range.count;
}

bool KXUnicodeClusterToNative(const uint16_t *cluster, uint32_t length, uint8_t *byte)
{
    if (length == 1)
        return KXUnicodeToNativeByte(cluster[0], byte);
    // A letter and one mark of the Latin accents make a native letter.
    if (length == 2 && cluster[0] >= 65 && cluster[0] <= 122 && cluster[1] >= 0x300 && cluster[1] <= 0x327)
        return KXUnicodeComposeNative(cluster[0], cluster[1], byte);
    // Surrogate pairs, bases with several marks and marks outside the range above end here, with
    // byte left unset.
    return false;
}

uint32_t KXUnicodeScanNativeRun(const uint16_t *units, uint32_t count, std::string *bytes, bool *native)
{
    *native = false;
    uint32_t at = 0;
    while (at < count) {
        uint32_t length = ClusterLength(units, count, at);
        uint8_t byte = 0;
        bool converts = KXUnicodeClusterToNative(units + at, length, &byte);
        // The first character decides the kind of the stretch. The first one of the other kind
        // ends it before at moves, so the next scan starts there.
        if (at == 0)
            *native = converts;
        else if (converts != *native)
            break;
        if (converts)
            bytes->push_back(char(byte));
        at += length;
    }
    return at;
}

uint32_t KXUnicodeTextOffsets(const uint16_t *units, uint32_t count)
{
    uint32_t offsets = 0;
    for (uint32_t at = 0; at < count;) {
        std::string bytes;
        bool native = false;
        uint32_t n = KXUnicodeScanNativeRun(units + at, count - at, &bytes, &native);
        // The byte count is used rather than n, as a composed letter spans two units but takes one
        // offset. For a, U+4E00, b the sum is 1 + 2 + 1 = 4.
        offsets += native ? uint32_t(bytes.size()) : 2 * n;
        at += n;
    }
    return offsets;
}
