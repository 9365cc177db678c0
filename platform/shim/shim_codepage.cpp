#include "platform/shim/shim_codepage.h"

#include <cerrno>
#include <iconv.h>
#include <string>

namespace {

// Converts through the C library's converter; answers the output bytes
// (only counted when out is null). unit is the size of one input character
// that can be skipped.
size_t Convert(const char *from, const char *to, size_t unit, const char *input, size_t length, char *out,
               size_t outsize)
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
        if (errno != EILSEQ || inleft < unit)
            break; // an incomplete character at the end
        // A byte or character with no form in the target is skipped.
        in += unit;
        inleft -= unit;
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

} // namespace

size_t KXCodePageToUnicode(uint32_t codepage, const char *text, size_t length, uint16_t *out, size_t outsize)
{
    return Convert(CodePageName(codepage).c_str(), "UTF-16LE", 1, text, length, reinterpret_cast<char *>(out),
                   outsize & ~size_t(1));
}

size_t KXCodePageFromUnicode(uint32_t codepage, const uint16_t *text, size_t bytes, char *out, size_t outsize)
{
    return Convert("UTF-16LE", CodePageName(codepage).c_str(), 2, reinterpret_cast<const char *>(text),
                   bytes & ~size_t(1), out, outsize);
}
