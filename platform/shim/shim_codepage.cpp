#include "platform/shim/shim_codepage.h"

#include "foundation/fnd_nativechars.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <string>

namespace {

const uint32_t kNativeCodePage = 1252;
// What every code page writes for a character it lacks.
const char kDefaultChar = '?';

// Converts through the C library's converter; answers the output bytes
// (only counted when out is null). unit is the size of one input unit.
// Without a default character, an input unit with no form in the target
// is skipped; with one, that character stands in for each such unit
// (each half of a surrogate pair too, as the system conversion does).
size_t Convert(const char *from, const char *to, size_t unit, const char *defaultChar, const char *input,
               size_t length, char *out, size_t outsize)
{
    iconv_t converter = iconv_open(to, from);
    if (converter == iconv_t(-1))
        return 0;
    char *in = const_cast<char *>(input);
    size_t inleft = length;
    size_t total = 0;
    char scratch[256];
    while (inleft > 0) {
        char *target = out != nullptr ? out + total : scratch;
        size_t room = out != nullptr ? outsize - total : sizeof scratch;
        char *before = target;
        size_t result = iconv(converter, &in, &inleft, &target, &room);
        total += size_t(target - before);
        if (result != size_t(-1))
            break;
        if (errno == E2BIG) {
            if (out != nullptr)
                break; // the caller's buffer is full
            continue;
        }
        // EILSEQ: a unit with no form in the target; EINVAL: a character
        // cut short by the end (for UTF-16, a lone high surrogate).
        bool lacking = errno == EILSEQ || (errno == EINVAL && defaultChar != nullptr);
        if (!lacking || inleft < unit)
            break;
        in += unit;
        inleft -= unit;
        if (defaultChar == nullptr)
            continue;
        if (out != nullptr && total == outsize)
            break;
        if (out != nullptr)
            out[total] = *defaultChar;
        total++;
    }
    iconv_close(converter);
    return total;
}

// The converter name of a code page.
std::string CodePageName(uint32_t codepage)
{
    if (codepage == 932)
        return "CP932";
    if (codepage == 936)
        return "GBK";
    if (codepage == 949)
        return "CP949";
    if (codepage == 950)
        return "BIG5";
    if (codepage == 874)
        return "CP874";
    if (codepage == 10000)
        return "MACINTOSH";
    if (codepage == 65001)
        return "UTF-8";
    return "CP" + std::to_string(codepage);
}

// The native code page through the engine's own fixed table, which gives
// every byte a unit (the five bytes Windows-1252 leaves unassigned keep
// their C1 code points both ways).
size_t NativeToUnicode(const char *text, size_t length, uint16_t *out, size_t outsize)
{
    if (out == nullptr)
        return length * 2;
    size_t n = std::min(length, outsize / 2);
    for (size_t i = 0; i < n; i++)
        out[i] = KXNativeByteToUnicode(uint8_t(text[i]));
    return n * 2;
}

size_t NativeFromUnicode(const uint16_t *text, size_t bytes, char *out, size_t outsize)
{
    size_t n = bytes / 2;
    if (out == nullptr)
        return n;
    n = std::min(n, outsize);
    for (size_t i = 0; i < n; i++) {
        uint8_t byte;
        out[i] = KXUnicodeToNativeByte(text[i], &byte) ? char(byte) : kDefaultChar;
    }
    return n;
}

} // namespace

size_t KXCodePageToUnicode(uint32_t codepage, const char *text, size_t length, uint16_t *out, size_t outsize)
{
    if (codepage == kNativeCodePage)
        return NativeToUnicode(text, length, out, outsize);
    return Convert(CodePageName(codepage).c_str(), "UTF-16LE", 1, nullptr, text, length,
                   reinterpret_cast<char *>(out), outsize & ~size_t(1));
}

size_t KXCodePageFromUnicode(uint32_t codepage, const uint16_t *text, size_t bytes, char *out, size_t outsize)
{
    if (codepage == kNativeCodePage)
        return NativeFromUnicode(text, bytes, out, outsize);
    return Convert("UTF-16LE", CodePageName(codepage).c_str(), 2, &kDefaultChar,
                   reinterpret_cast<const char *>(text), bytes & ~size_t(1), out, outsize);
}
