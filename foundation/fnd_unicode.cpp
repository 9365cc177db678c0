/*
 * Converts text between UTF-8, UTF-16, Windows-1252, the code pages of numbered character sets and
 * Mac Roman. The two converters at the bottom, KXUnicodeFromUTF8 and KXUnicodeToUTF8, run once
 * with a null output to measure and again to fill; the functions that hand out new strings are
 * built on that pair or size their block by a worst case. Character-set conversion goes through
 * two tables, from charset to language and from language to code page, with UTF-8 branching off
 * before them. Nothing here changes shared state: the tables are constant, and new blocks pass to
 * the caller, who releases them.
 */
#include "foundation/fnd_unicode.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "platform/shim/shim_codepage.h"

#include <array>
#include <cstring>

namespace {

// ---- UTF-8 decoding --------------------------------------------------------

bool IsContinuation(uint8_t b)
{
    // The top two bits must be 10, so the bytes accepted are 0x80 to 0xBF.
    return (b & 0xC0) == 0x80;
}

// Decodes one well-formed sequence at bytes[0..left); answers its length and
// the code point, or 0 when the bytes there do not start one.
uint32_t DecodeSequence(const uint8_t *bytes, uint32_t left, uint32_t *codepoint)
{
    // Read before left is looked at, so the caller must have at least one byte; the loop in
    // KXUnicodeFromUTF8 sees to that.
    uint8_t b = bytes[0];
    if (b < 0x80) {
        *codepoint = b;
        return 1;
    }
    uint32_t length, cp, minimum;
    // The lead byte's high bits give the length and its low bits the first part of the code point.
    // The minimum is the smallest value that needs that length: C0 AF would decode to 0x2F, below
    // 0x80, and is refused further down.
    if ((b & 0xE0) == 0xC0) {
        length = 2;
        cp = b & 0x1F;
        minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        cp = b & 0x0F;
        minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        cp = b & 0x07;
        minimum = 0x10000;
    } else {
        // Either a continuation byte with no lead before it (0x80 to 0xBF) or a byte from 0xF8 up,
        // which leads nothing.
        return 0;
    }
    // A sequence cut off by the end of the input is refused before its missing bytes are read.
    if (left < length)
        return 0;
    for (uint32_t i = 1; i < length; i++) {
        if (!IsContinuation(bytes[i]))
            return 0;
        // Each continuation byte adds six bits. For E2 82 AC the value goes from 0x2 to 0x82 to
        // 0x20AC.
        cp = (cp << 6) | (bytes[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past the last plane are not
    // characters: letting them through would give two spellings of "/".
    if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        return 0;
    *codepoint = cp;
    return length;
}

// ---- character-set tables --------------------------------------------------

struct CharsetName {
    const char *name;
    uint32_t charset;
};

// Order matters, since both lookups take the first match. "U" finds Ukrainian and "Un" finds
// Unicode; charset 0 is named "ANSI" and not "English" or "*", and 17 is "Unicode" and not "w". A
// name added in front of these can change what a short prefix means.
const CharsetName kCharsetNames[] = {
    {"ANSI", 0},       {"Arabic", 5},       {"Bulgarian", 9}, {"Chinese", 3},  {"English", 0},
    {"Greek", 12},     {"Hebrew", 6},       {"Japanese", 2},  {"Korean", 4},   {"Lithuanian", 16},
    {"Polish", 11},    {"Roman", 1},        {"Russian", 7},   {"SimpleChinese", 13},
    {"Thai", 14},      {"Turkish", 8},      {"Ukrainian", 10}, {"Unicode", 17}, {"UTF8", 18},
    {"Vietnamese", 15}, {"w", 17},          {"*", 0},
};

struct CharsetPair {
    uint32_t charset;
    uint32_t windowscharset;
};

// Several system numbers may share one charset, and the first pair listed is the one used on the
// way out: 180 becomes charset 5, which goes back as 178.
const CharsetPair kWindowsCharsets[] = {
    {0, 0},   {0, 1},   {2, 128},  {3, 136},  {5, 178}, {5, 179}, {5, 180},
    {6, 177}, {6, 181}, {12, 161}, {4, 129}, {14, 222}, {7, 204}, {13, 134},
};

// Charset numbers and the language each converts with.
const struct {
    // Charsets 0 and 1 share language 1033, so the reverse lookup answers 0 because that pair
    // comes first.
    uint32_t charset;
    uint32_t language;
} kCharsetLanguages[] = {
    {0, 1033},  {1, 1033},  {2, 1041},  {3, 1028},  {5, 1025},  {7, 1049},  {8, 1055},  {9, 1026},
    {11, 1045}, {10, 1058}, {6, 1037},  {12, 1032}, {4, 1042},  {14, 1054}, {13, 2052}, {17, 1024},
};

// The default ANSI code page of each language of the table; a fixed table,
// so conversions never depend on the process locale.
const struct {
    // Language 1024, which charset 17 has, is not listed here, so that charset ends up with
    // kSystemCodePage.
    uint32_t language;
    uint32_t codepage;
} kLanguageCodePages[] = {
    {1033, 1252}, {1041, 932},  {1028, 950},  {1025, 1256}, {1049, 1251}, {1055, 1254}, {1026, 1251},
    {1045, 1250}, {1058, 1251}, {1037, 1255}, {1032, 1253}, {1042, 949},  {1054, 874},  {2052, 936},
};

// The system's own code page: the engine's native text is Windows-1252.
const uint32_t kSystemCodePage = 1252;

// ---- Mac Roman tables --------------------------------------------------------

using ByteTable = std::array<uint8_t, 256>;

// The rows 00, 10 and 80 to F0 of a table; rows 20 to 70 map to themselves.
ByteTable MakeTable(const uint8_t (&rows)[10][16])
{
    ByteTable table{};
    for (unsigned i = 0x20; i < 0x80; i++)
        table[i] = uint8_t(i);
    for (unsigned i = 0; i < 16; i++) {
        table[i] = rows[0][i];
        table[0x10 + i] = rows[1][i];
    }
    // Rows 2 to 9 of the source fill 0x80 to 0xFF: rows[2] lands at 0x80 and rows[9] at 0xF0.
    for (unsigned row = 0; row < 8; row++) {
        for (unsigned i = 0; i < 16; i++)
            table[0x80 + row * 16 + i] = rows[2 + row][i];
    }
    return table;
}

const uint8_t kNativeToMacRows[10][16] = {
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0xAD, 0xB0},
    {0xB2, 0xB3, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBD, 0xC3, 0xC5, 0x1A, 0xC6, 0xD7, 0xDA, 0xDE, 0xDF},
    {0xF0, 0xF5, 0xE2, 0xC4, 0xE3, 0xC9, 0xA0, 0xE0, 0xF6, 0xE4, 0x01, 0xDC, 0xCE, 0xF9, 0xFA, 0xFB},
    {0xFD, 0xD4, 0xD5, 0xD2, 0xD3, 0xA5, 0xD0, 0xD1, 0xF7, 0xAA, 0x02, 0xDD, 0xCF, 0xFE, 0xFF, 0xD9},
    {0xCA, 0xC1, 0xA2, 0xA3, 0xDB, 0xB4, 0x03, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0x04, 0xA8, 0xF8},
    {0xA1, 0xB1, 0x05, 0x06, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC, 0x07, 0xBC, 0xC8, 0x0B, 0x0C, 0x0E, 0xC0},
    {0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8, 0xED, 0xEA, 0xEB, 0xEC},
    {0x0F, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0x10, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0x11, 0x12, 0xA7},
    {0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D, 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95},
    {0x13, 0x96, 0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6, 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0x14, 0x15, 0xD8},
};

const uint8_t kMacToNativeRows[10][16] = {
    {0x00, 0x8A, 0x9A, 0xA6, 0xAD, 0xB2, 0xB3, 0xB9, 0x08, 0x09, 0x0A, 0xBC, 0xBD, 0x0D, 0xBE, 0xD0},
    {0xD7, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F},
    {0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8},
    {0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC},
    {0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95, 0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0x0E, 0xC6, 0xD8},
    {0x0F, 0xB1, 0x10, 0x11, 0xA5, 0xB5, 0x12, 0x13, 0x14, 0x15, 0x16, 0xAA, 0xBA, 0x17, 0xE6, 0xF8},
    {0xBF, 0xA1, 0xAC, 0x18, 0x83, 0x19, 0x1B, 0xAB, 0xBB, 0x85, 0xA0, 0xC0, 0xC3, 0xD5, 0x8C, 0x9C},
    {0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0x1C, 0xFF, 0x9F, 0x1D, 0xA4, 0x8B, 0x9B, 0x1E, 0x1F},
    {0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4},
    {0x80, 0xD2, 0xDA, 0xDB, 0xD9, 0x81, 0x88, 0x98, 0xAF, 0x8D, 0x8E, 0x8F, 0xB8, 0x90, 0x9D, 0x9E},
};

const ByteTable kNativeToMac = MakeTable(kNativeToMacRows);
const ByteTable kMacToNative = MakeTable(kMacToNativeRows);

void Translate(char *text, uint32_t n, const ByteTable &table)
{
    // The cast to uint8_t is needed where char is signed: a byte from 0x80 up would otherwise
    // index before the table.
    for (uint32_t i = 0; i < n; i++)
        text[i] = char(table[uint8_t(text[i])]);
}

uint32_t WideLength(const uint16_t *s)
{
    // Counts units, not bytes, up to the terminating zero; null gives 0, which is how the callers
    // treat null as empty.
    uint32_t n = 0;
    if (s != nullptr) {
        while (s[n] != 0)
            n++;
    }
    return n;
}

}  // namespace

// ---- UTF-8 and UTF-16 ------------------------------------------------------

uint32_t KXUnicodeFromUTF8(const char *bytes, uint32_t count, uint16_t *out, uint32_t capacity)
{
    const uint8_t *in = reinterpret_cast<const uint8_t *>(bytes);
    uint32_t i = 0, size = 0;
    // The loop does not run for a count of 0, so bytes may then be null, as KXCStringToUnicode
    // relies on.
    while (i < count) {
        uint32_t cp;
        uint32_t used = DecodeSequence(in + i, count - i, &cp);
        if (used == 0) {
            // Skips a single byte and tries again at the next, so good text after a broken
            // sequence survives: E2 82 41 drops two bytes and keeps "A".
            i++;
            continue;
        }
        // Sizes are in bytes: a surrogate pair takes 4, any other character 2.
        uint32_t need = cp > 0xFFFF ? 4 : 2;
        if (out != nullptr) {
            // size never passes capacity, so the subtraction cannot wrap. A pair that does not fit
            // whole is left out whole.
            if (capacity - size < need)
                break;
            if (cp > 0xFFFF) {
                // U+1F600 gives D83D and DE00. The low half needs no subtraction, because 0x10000
                // has no bits in the lowest ten.
                out[size / 2] = uint16_t(0xD800 + ((cp - 0x10000) >> 10));
                out[size / 2 + 1] = uint16_t(0xDC00 + (cp & 0x3FF));
            } else {
                out[size / 2] = uint16_t(cp);
            }
        }
        // Advances when measuring too, so both passes over the same input answer the same size.
        size += need;
        i += used;
    }
    return size;
}

uint32_t KXUnicodeToUTF8(const uint16_t *units, uint32_t count, char *out, uint32_t capacity)
{
    // count is in bytes; an odd last byte is ignored.
    uint32_t n = count / 2, i = 0, size = 0;
    while (i < n) {
        uint32_t cp = units[i++];
        // The second unit is consumed only when it completes a pair: D83D DE00 becomes U+1F600. A
        // lone D83D falls through to the three-byte form ED A0 BD, which KXUnicodeFromUTF8 drops,
        // so such text does not survive a round trip.
        if (cp >= 0xD800 && cp <= 0xDBFF && i < n && units[i] >= 0xDC00 && units[i] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i++] - 0xDC00);
        uint8_t seq[4];
        uint32_t length;
        if (cp < 0x80) {
            seq[0] = uint8_t(cp);
            length = 1;
        } else if (cp < 0x800) {
            seq[0] = uint8_t(0xC0 | (cp >> 6));
            seq[1] = uint8_t(0x80 | (cp & 0x3F));
            length = 2;
        } else if (cp < 0x10000) {
            seq[0] = uint8_t(0xE0 | (cp >> 12));
            seq[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
            seq[2] = uint8_t(0x80 | (cp & 0x3F));
            length = 3;
        } else {
            // U+1F600 comes out as F0 9F 98 80.
            seq[0] = uint8_t(0xF0 | (cp >> 18));
            seq[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
            seq[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
            seq[3] = uint8_t(0x80 | (cp & 0x3F));
            length = 4;
        }
        if (out != nullptr) {
            // A sequence is written whole or not at all, so a short buffer never ends in the
            // middle of a character.
            if (capacity - size < length)
                break;
            std::memcpy(out + size, seq, length);
        }
        size += length;
    }
    return size;
}

// Measures, allocates, then decodes again into a block of exactly that size. The outputs are set
// only after the allocation worked.
bool KXCStringToUnicode(const char *s, uint16_t **out, uint32_t *units)
{
    uint32_t length = s != nullptr ? uint32_t(std::strlen(s)) : 0;
    uint32_t size = KXUnicodeFromUTF8(s, length, nullptr, 0);
    void *block;
    // The sum is made in size_t so that adding the terminator cannot wrap in 32 bits where size_t
    // is wider.
    if (!KXMemoryAllocate(size_t(size) + 2, &block))
        return false;
    uint16_t *wide = static_cast<uint16_t *>(block);
    KXUnicodeFromUTF8(s, length, wide, size);
    // size is in bytes, so the terminator's index is half of it.
    wide[size / 2] = 0;
    *out = wide;
    *units = size / 2;
    return true;
}

// Takes the length from n and not from a terminator: a zero unit inside the text becomes a zero
// byte, and a reader of the result as a C string stops there.
bool KXUnicodeToCString(const uint16_t *units, uint32_t n, char **out)
{
    // The encoder takes its count in bytes as 32 bits; a larger n would wrap when doubled.
    if (n > UINT32_MAX / 2)
        return false;
    uint32_t size = KXUnicodeToUTF8(units, n * 2, nullptr, 0);
    void *block;
    if (!KXMemoryAllocate(size_t(size) + 1, &block))
        return false;
    char *text = static_cast<char *>(block);
    KXUnicodeToUTF8(units, n * 2, text, size);
    text[size] = '\0';
    *out = text;
    return true;
}

bool KXWideCStringToUTF8(const uint16_t *s, char **out)
{
    return KXUnicodeToCString(s, WideLength(s), out);
}

// Goes by way of UTF-16. Malformed UTF-8 bytes are lost in the first step, so they leave no "?"
// behind; only well-formed characters outside the code page do.
bool KXCStringToWindows1252(const char *s, char **out)
{
    uint16_t *wide;
    uint32_t units;
    if (!KXCStringToUnicode(s, &wide, &units))
        return false;
    bool converted = KXUnicodeToWindows1252(wide, units, out);
    // The intermediate copy is released whether or not the second step worked.
    KXMemoryDeallocate(wide);
    return converted;
}

bool KXUnicodeToWindows1252(const uint16_t *units, uint32_t n, char **out)
{
    void *block;
    // Each unit gives at most one byte, so n and a terminator always suffice; pairs and an early
    // zero unit leave the end unused.
    if (!KXMemoryAllocate(size_t(n) + 1, &block))
        return false;
    char *native = static_cast<char *>(block);
    uint32_t length = 0;
    for (uint32_t i = 0; i < n && units[i] != 0; i++) {
        uint8_t byte;
        if (!KXUnicodeToNativeByte(units[i], &byte)) {
            byte = '?';
            // A surrogate pair is one character the code page lacks.
            if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
                units[i + 1] <= 0xDFFF)
                i++;
        }
        native[length++] = char(byte);
    }
    native[length] = '\0';
    *out = native;
    return true;
}

bool KXCStringFromWindows1252(const char *s, char **out)
{
    size_t length = s != nullptr ? std::strlen(s) : 0;
    void *block;
    // Every native byte takes at most three bytes of UTF-8.
    if (!KXMemoryAllocate(length * 3 + 1, &block))
        return false;
    char *text = static_cast<char *>(block);
    size_t size = 0;
    for (size_t i = 0; i < length; i++) {
        uint16_t unit = KXNativeByteToUnicode(uint8_t(s[i]));
        // The 2 is the byte count of one unit. A single unit encodes to at most three bytes, so
        // the capacity of 3 never cuts one short, and the block keeps room for each.
        size += KXUnicodeToUTF8(&unit, 2, text + size, 3);
    }
    text[size] = '\0';
    *out = text;
    return true;
}

// Not a code-page conversion: the high byte is simply cut off, so U+0141 becomes 0x41, "A". Use
// KXUnicodeToWindows1252 where characters must be kept or marked as lost.
bool KXCStringFromBSTR(const uint16_t *s, char **out)
{
    uint32_t n = WideLength(s);
    void *block;
    if (!KXMemoryAllocate(size_t(n) + 1, &block))
        return false;
    char *text = static_cast<char *>(block);
    for (uint32_t i = 0; i < n; i++)
        text[i] = char(s[i] & 0xFF);
    text[n] = '\0';
    *out = text;
    return true;
}

bool KXCStringToBSTR(const char *s, uint16_t **out)
{
    size_t n = s != nullptr ? std::strlen(s) : 0;
    void *block;
    if (!KXMemoryAllocate((n + 1) * 2, &block))
        return false;
    uint16_t *wide = static_cast<uint16_t *>(block);
    // The cast stops sign extension: 0xE9 must become 0x00E9, not 0xFFE9. Bytes 0x80 to 0x9F keep
    // their numbers too, so 0x80 gives U+0080 and not the euro sign of Windows-1252.
    for (size_t i = 0; i < n; i++)
        wide[i] = uint8_t(s[i]);
    wide[n] = 0;
    *out = wide;
    return true;
}

// ---- character sets --------------------------------------------------------

uint32_t KXCharsetFromName(const char *name)
{
    if (name == nullptr)
        return 0;
    size_t n = std::strlen(name);
    for (const CharsetName &entry : kCharsetNames) {
        // The given name is the prefix and the table entry the longer text: "jap" finds Japanese,
        // while "Japanese2" finds nothing. The length test keeps the comparison within the entry.
        if (std::strlen(entry.name) >= n && KXCStringIsEqualPrefixCaseless(entry.name, name, n))
            return entry.charset;
    }
    return 0;
}

const char *KXCharsetToName(uint32_t charset)
{
    // The answer points into the constant table and must not be released.
    for (const CharsetName &entry : kCharsetNames) {
        if (entry.charset == charset)
            return entry.name;
    }
    return nullptr;
}

uint32_t KXCharsetFromWindowsCharset(uint32_t windowscharset)
{
    for (const CharsetPair &pair : kWindowsCharsets) {
        if (pair.windowscharset == windowscharset)
            return pair.charset;
    }
    // An unknown number thus looks the same as charset 0.
    return 0;
}

uint32_t KXCharsetToWindowsCharset(uint32_t charset)
{
    for (const CharsetPair &pair : kWindowsCharsets) {
        if (pair.charset == charset)
            return pair.windowscharset;
    }
    return 0;
}

uint32_t KXLanguageFromCharset(uint32_t charset)
{
    for (const auto &entry : kCharsetLanguages) {
        if (entry.charset == charset)
            return entry.language;
    }
    return 0;
}

uint32_t KXCharsetFromLanguage(uint32_t language)
{
    for (const auto &entry : kCharsetLanguages) {
        if (entry.language == language)
            return entry.charset;
    }
    return 0;
}

uint32_t KXCodePageFromCharset(uint32_t charset)
{
    // A charset without a language gives 0, which matches no row below and so ends at the system
    // code page. Charset 2 goes to 1041 and then 932; charset 15 has no language and gets 1252.
    uint32_t language = KXLanguageFromCharset(charset);
    for (const auto &entry : kLanguageCodePages) {
        if (entry.language == language)
            return entry.codepage;
    }
    return kSystemCodePage;
}

size_t KXCharsetToUnicode(const char *text, size_t length, uint16_t *out, size_t outsize, size_t *outbytes,
                          uint32_t charset)
{
    // The count is both returned and stored, so a caller may pass null for outbytes and use the
    // result alone.
    size_t bytes = KXCodePageToUnicode(KXCodePageFromCharset(charset), text, length, out, outsize);
    if (outbytes != nullptr)
        *outbytes = bytes;
    return bytes;
}

size_t KXCharsetFromUnicode(const uint16_t *text, size_t bytes, char *out, size_t outsize, size_t *outlength,
                            uint32_t charset)
{
    // bytes is the size of the UTF-16 text in bytes, not in units, while the length answered
    // counts the 8-bit output.
    size_t length = KXCodePageFromUnicode(KXCodePageFromCharset(charset), text, bytes, out, outsize);
    if (outlength != nullptr)
        *outlength = length;
    return length;
}

void KXTextToUnicode(const char *bytes, uint32_t count, uint16_t *out, uint32_t capacity, uint32_t *outlength,
                     uint32_t charset)
{
    // UTF-8 must be taken out first: charset 18 has no language, so the table route would read it
    // as Windows-1252. Charset 17 gets no such branch and does go through that code page.
    if (charset == KXcharsetutf8) {
        *outlength = KXUnicodeFromUTF8(bytes, count, out, capacity);
        return;
    }
    size_t size = 0;
    // With a null output the size passed is 0 whatever capacity says, so that the call only
    // measures.
    KXCharsetToUnicode(bytes, count, out, out != nullptr ? capacity : 0, &size, charset);
    *outlength = uint32_t(size);
}

void KXTextFromUnicode(const uint16_t *units, uint32_t count, char *out, uint32_t capacity, uint32_t *outlength,
                       uint32_t charset)
{
    // The same split as in KXTextToUnicode, so text goes back by the route it came. Here count is
    // in bytes and the capacity is that of the 8-bit output.
    if (charset == KXcharsetutf8) {
        *outlength = KXUnicodeToUTF8(units, count, out, capacity);
        return;
    }
    size_t size = 0;
    KXCharsetFromUnicode(units, count, out, out != nullptr ? capacity : 0, &size, charset);
    *outlength = uint32_t(size);
}

// ---- Mac Roman -------------------------------------------------------------

void KXTextNativeToMacRoman(char *text, uint32_t n)
{
    // One byte becomes one byte, so the length stays. Nothing in the text records which set it is
    // in, so the caller must know, and translate it only once.
    Translate(text, n, kNativeToMac);
}

void KXTextMacRomanToNative(char *text, uint32_t n)
{
    Translate(text, n, kMacToNative);
}
