/*
 * Converts and searches text by plain byte scans that keep no state between calls. The encoders
 * check no bounds: the caller first gets the size from the matching Size function, allocates, then
 * encodes, so each pair must agree on every byte. The decoders write no faster than they read,
 * which lets input and output share a block. Chunk search goes either to a word scanner that knows
 * quotes or to a delimiter search, and both count from 1. Line splitting returns ranges that point
 * into the caller's text, while the append functions replace a heap string.
 */
#include "foundation/fnd_textcodec.h"

#include <cassert>
#include <cstring>
#include <new>

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const uint32_t kBase64LineLength = 72;
const char kHexDigits[] = "0123456789ABCDEF";

// The value of a base64 alphabet character, or -1.
int Base64Value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// The value of a hexadecimal digit of either case; anything else is 0.
int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// Bytes that stand for themselves in URL encoding.
bool URLKeeps(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

bool IsWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool BytesEqual(const char *a, const char *b, uint32_t n, bool caseless)
{
    return caseless ? KXTextCompareNoCase(a, b, n) == 0 : memcmp(a, b, n) == 0;
}

// Walks the words in order and answers the number of the first match. A word that opens with a
// double quote runs to the closing quote, or stops before a line feed or at the end. Its quotes
// belong to the word, so a whole match must include them. In one "two x" three, the word three is
// number 3.
uint32_t WordOffset(const KXStringRef &needle, const KXStringRef &container, bool caseless, bool whole)
{
    const char *p = container.data;
    const char *end = p + container.length;
    uint32_t count = 1;
    for (;;) {
        while (p < end && IsWhiteSpace(*p))
            p++;
        if (p >= end)
            return 0;
        const char *q = p;
        if (*q == '"') {
            q++;
            while (q < end && *q != '"' && *q != '\n')
                q++;
            if (q < end && *q == '"')
                q++;
        } else {
            while (q < end && !IsWhiteSpace(*q))
                q++;
        }
        KXStringRef word(p, uint32_t(q - p));
        uint32_t at;
        bool hit = whole ? word.length == needle.length && BytesEqual(word.data, needle.data, word.length, caseless)
                         : KXTextFind(word, needle, caseless, &at);
        if (hit)
            return count;
        count++;
        p = q;
    }
}

// Looks only at the bytes in front of offset, so a delimiter at offset itself is not counted.
uint32_t DelimitersBefore(const KXStringRef &text, uint32_t offset, char delimiter)
{
    uint32_t n = 0;
    const char *p = text.data;
    const char *end = p + offset;
    while (p < end) {
        const void *hit = memchr(p, delimiter, size_t(end - p));
        if (hit == nullptr)
            break;
        n++;
        p = static_cast<const char *>(hit) + 1;
    }
    return n;
}

// With whole set, looking for b in "ab,b" first hits offset 1, which is not bounded because an a
// precedes it. The search resumes at the comma, offset 2, and hits offset 3, bounded by the comma
// and the end. One delimiter lies before it, so the answer is 2.
uint32_t DelimitedOffset(const KXStringRef &needle, const KXStringRef &container, bool caseless, bool whole,
                         char delimiter)
{
    uint32_t from = 0;
    for (;;) {
        KXStringRef rest(container.data + from, container.length - from);
        uint32_t at;
        if (!KXTextFind(rest, needle, caseless, &at))
            return 0;
        uint32_t offset = from + at;
        if (!whole)
            return 1 + DelimitersBefore(container, offset, delimiter);
        uint32_t after = offset + needle.length;
        // The tests for offset 0 and for the end come first so that no byte outside the container
        // is read.
        bool bounded = (offset == 0 || container.data[offset - 1] == delimiter) &&
                       (after == container.length || container.data[after] == delimiter);
        if (bounded)
            return 1 + DelimitersBefore(container, offset, delimiter);
        // A later bounded occurrence must follow a delimiter at or after this offset, so jumping
        // to the next one misses nothing. The search resumes on the delimiter, not past it,
        // because the needle may begin with one.
        const void *next = memchr(container.data + offset, delimiter, container.length - offset);
        if (next == nullptr)
            return 0;
        uint32_t moved = uint32_t(static_cast<const char *>(next) - container.data);
        // A search that would start where it started again moves past the
        // delimiter, so the loop always advances.
        from = moved > from ? moved : moved + 1;
    }
}

uint16_t UnitAt(const char *text, uint32_t index, bool wide)
{
    // The cast keeps bytes of 0x80 and above from being sign-extended.
    if (!wide)
        return uint8_t(text[index]);
    uint16_t unit;
    // Copied rather than read through a pointer, so wide text needs no 2-byte alignment.
    memcpy(&unit, text + 2 * size_t(index), 2);
    return unit;
}

// Builds the new string completely before freeing the old one, so a failure leaves *s as it was
// and text may point into *s. Appending c to "ab" with a comma gives a total of 2 + 1 + 1 = 4.
// Null text counts as empty, yet the separator is still added unless first is set.
bool AppendWithSeparator(char **s, const char *text, bool first, char separator)
{
    size_t old = *s != nullptr ? strlen(*s) : 0;
    size_t add = text != nullptr ? strlen(text) : 0;
    size_t total = old + add + (first ? 0 : 1);
    // Equality is refused too, which leaves room for the closing NUL within 32 bits.
    if (total >= UINT32_MAX)
        return false;
    char *grown = new (std::nothrow) char[total + 1];
    if (grown == nullptr)
        return false;
    if (old != 0)
        memcpy(grown, *s, old);
    size_t at = old;
    if (!first)
        grown[at++] = separator;
    if (add != 0)
        memcpy(grown + at, text, add);
    grown[total] = '\0';
    delete[] *s;
    *s = grown;
    return true;
}

}  // namespace

bool KXBase64EncodedSize(uint32_t n, uint32_t *size)
{
    // 54 bytes make 18 groups, 72 characters and one line feed, 73 in all; 55 bytes make 76 + 1 =
    // 77.
    uint64_t characters = 4 * ((uint64_t(n) + 2) / 3);
    uint64_t total = characters + characters / kBase64LineLength;
    if (total > UINT32_MAX)
        return false;
    *size = uint32_t(total);
    return true;
}

void KXBase64EncodeTo(const KXStringRef &in, char *out)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in.data);
    uint32_t left = in.length;
    uint32_t column = 0;
    while (left != 0) {
        uint32_t take = left < 3 ? left : 3;
        // The single byte 0x41 gives the group 0x410000, whose top two 6-bit values are both 16,
        // so the output is "QQ==".
        uint32_t group = uint32_t(p[0]) << 16;
        if (take > 1)
            group |= uint32_t(p[1]) << 8;
        if (take > 2)
            group |= p[2];
        *out++ = kBase64Alphabet[(group >> 18) & 63];
        *out++ = kBase64Alphabet[(group >> 12) & 63];
        *out++ = take > 1 ? kBase64Alphabet[(group >> 6) & 63] : '=';
        *out++ = take > 2 ? kBase64Alphabet[group & 63] : '=';
        p += take;
        left -= take;
        column += 4;
        // A line feed follows every full line, even when the text ends there, just as
        // KXBase64EncodedSize counts it.
        if (column == kBase64LineLength) {
            *out++ = '\n';
            column = 0;
        }
    }
}

uint32_t KXBase64DecodeTo(const KXStringRef &in, char *out)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in.data);
    const unsigned char *end = p + in.length;
    uint32_t written = 0;
    while (p < end) {
        int values[4] = {0, 0, 0, 0};
        int filled = 0;
        bool padded = false;
        while (filled < 4) {
            // The end of the input counts as padding, so text without its "=" still decodes. The
            // pad character is not consumed, since decoding stops after this group.
            if (p >= end || *p == '=' || *p == '\0') {
                padded = true;
                break;
            }
            int v = Base64Value(*p++);
            if (v >= 0)
                values[filled++] = v;
        }
        uint32_t group = uint32_t(values[0]) << 18 | uint32_t(values[1]) << 12 | uint32_t(values[2]) << 6 |
                         uint32_t(values[3]);
        // Four places give three bytes; each padded place takes one away.
        int bytes = filled - 1;
        // For "QQ==" two places are filled, so one byte, 0x41, comes out. With one place or none
        // filled, bytes is 0 or -1 and nothing is written, which covers a line feed left at the
        // end.
        if (bytes >= 1)
            out[written++] = char(group >> 16);
        if (bytes >= 2)
            out[written++] = char(group >> 8);
        if (bytes >= 3)
            out[written++] = char(group);
        if (padded)
            break;
    }
    return written;
}

bool KXURLEncodedSize(const KXStringRef &in, uint32_t *size)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < in.length; i++) {
        unsigned char c = uint8_t(in.data[i]);
        // These widths must match what KXURLEncodeTo writes: a, a space, b and a line feed take 1
        // + 1 + 1 + 6 = 9.
        total += URLKeeps(c) || c == ' ' ? 1 : c == '\n' ? 6 : 3;
    }
    if (total > UINT32_MAX)
        return false;
    *size = uint32_t(total);
    return true;
}

void KXURLEncodeTo(const KXStringRef &in, char *out)
{
    for (uint32_t i = 0; i < in.length; i++) {
        unsigned char c = uint8_t(in.data[i]);
        if (URLKeeps(c)) {
            *out++ = char(c);
        } else if (c == ' ') {
            *out++ = '+';
        } else if (c == '\n') {
            memcpy(out, "%0D%0A", 6);
            out += 6;
        } else {
            *out++ = '%';
            *out++ = kHexDigits[c >> 4];
            *out++ = kHexDigits[c & 15];
        }
    }
}

uint32_t KXURLDecodeTo(const KXStringRef &in, char *out)
{
    const char *p = in.data;
    const char *end = p + in.length;
    uint32_t written = 0;
    while (p < end) {
        char c = *p++;
        if (c == '%') {
            // A "%4" at the end of the text gives 0x40, as the missing digit counts 0.
            int high = p < end ? HexValue(uint8_t(*p++)) : 0;
            int low = p < end ? HexValue(uint8_t(*p++)) : 0;
            char decoded = char(high << 4 | low);
            // Dropping the CR turns "%0D%0A" back into the single line feed it was encoded from. A
            // lone CR in the source text therefore does not survive encoding and decoding.
            if (decoded != '\r')
                out[written++] = decoded;
        } else if (c == '+') {
            out[written++] = ' ';
        } else if (c == '\r') {
            out[written++] = '\n';
            if (p < end && *p == '\n')
                p++;
        } else {
            out[written++] = c;
        }
    }
    return written;
}

uint32_t KXTextChunkOffset(const KXStringRef &needle, const KXStringRef &container, bool caseless, bool whole,
                           char selector, char delimiter)
{
    // The delimiter is ignored for words; any other selector splits at the delimiter passed in,
    // whatever the selector is.
    if (selector == KXoffsetwords)
        return WordOffset(needle, container, caseless, whole);
    return DelimitedOffset(needle, container, caseless, whole, delimiter);
}

bool KXTextIsURL(const KXStringRef &text)
{
    if (text.length == 0)
        return false;
    auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(uint8_t(text.data[0])))
        return false;
    for (uint32_t i = 1; i < text.length; i++) {
        unsigned char c = uint8_t(text.data[i]);
        // The first colon decides and nothing after it is examined. In "C:\dir" it stands at index
        // 1, so the answer is false.
        if (c == ':')
            return i >= 2 && i + 1 < text.length;
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return text.length >= 2;
}

// The first pass counts lines to size the list, and the second fills it. For "a\nb\n" the count is
// 2 and the ranges are a and b. Empty text that is not null gives one empty line. On entry *list
// must be null or a new[] block, and the text must outlive the ranges.
bool KXTextSplitLines(const char *text, uint32_t length, KXLineRange **list, uint16_t *count, bool wide)
{
    delete[] *list;
    *list = nullptr;
    *count = 0;
    if (text == nullptr)
        return true;
    uint32_t units = wide ? length / 2 : length;
    uint32_t lines = 1;
    // Stopping before the last unit is what ignores a final line feed. Writing i + 1 < units
    // avoids the wrap that units - 1 would have at 0.
    for (uint32_t i = 0; i + 1 < units && lines < KXlinerangemaximum; i++)
        if (UnitAt(text, i, wide) == '\n')
            lines++;
    KXLineRange *ranges = new (std::nothrow) KXLineRange[lines];
    if (ranges == nullptr)
        return false;
    uint32_t unitSize = wide ? 2 : 1;
    uint32_t start = 0;
    uint32_t made = 0;
    for (uint32_t i = 0; made < lines; i++) {
        // The end test comes first so that UnitAt is never asked for a unit past the text.
        if (i == units || UnitAt(text, i, wide) == '\n') {
            ranges[made].start = text + size_t(start) * unitSize;
            ranges[made].length = uint16_t(i - start);
            made++;
            start = i + 1;
            if (i == units)
                break;
        }
    }
    assert(made == lines);
    *list = ranges;
    *count = uint16_t(lines);
    return true;
}

// The separator depends on first alone, not on whether *s is empty: with *s null and first false,
// the result begins with a line feed.
bool KXStringAppendLine(char **s, const char *text, bool first)
{
    return AppendWithSeparator(s, text, first, '\n');
}

bool KXStringAppendItem(char **s, const char *text, bool first)
{
    return AppendWithSeparator(s, text, first, ',');
}
