/*
 * Reads X pixmaps written as a C array of strings and turns them into a frame of 32-bit pixels.
 * The header pass checks the signature, reads the line of sizes and then the colour lines,
 * building a map from character code to pixel. The frame pass goes on from the same stream
 * position, cuts each quoted row into codes and looks them up in that map. It therefore depends on
 * a header pass that succeeded, with nothing read from the stream in between.
 */
#include "media/med_xpm.h"

#include "media/med_xbm.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_stream.h"
#include "platform/windows/win_display.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Largest colour table and code width an XPM file may give.
const int32_t KXxpmmaxcolors = 65536;
const int32_t KXxpmmaxcharsperpixel = 16;

// "#RRGGBB", a name of the display's colour table, or "none". Other "#"
// forms are no colour here.
bool KXXpmParseColor(const std::string &text, uint32_t *pixel)
{
    // "#FF8000" gives 0xFF8000 digit by digit, and with full alpha the pixel 0xFFFF8000.
    if (text.size() == 7 && text[0] == '#') {
        uint32_t value = 0;
        for (size_t i = 1; i < 7; i++) {
            int digit = KXNativeCharHexValue(text[i]);
            if (digit < 0)
                return false;
            value = value << 4 | uint32_t(digit);
        }
        *pixel = 0xFF000000u | value;
        return true;
    }
    KXColor named;
    if (!text.empty() && text[0] != '#' &&
        KXDisplay::LookupColorName(KXStringRef(text.data(), uint32_t(text.size())), named)) {
        *pixel = KXColorPixel(named);
        return true;
    }
    // Pixel 0 has no alpha, and LoadFrames takes that very value as the sign of a transparent
    // picture.
    if (text == "none") {
        *pixel = 0;
        return true;
    }
    return false;
}

// A code's characters as one big-endian number (the last 4 count).
uint32_t KXXpmCode(const char *chars, uint32_t count)
{
    // "ab" gives 0x6162. Of a longer code the early characters are shifted out at the top, so
    // "abcde" and "bcde" give the same number.
    uint32_t code = 0;
    for (uint32_t i = 0; i < count; i++)
        code = code << 8 | uint8_t(chars[i]);
    return code;
}

// The text between the first and the last double quote of a line.
bool KXXpmQuoted(const char *line, std::string *text)
{
    const char *first = std::strchr(line, '"');
    const char *last = std::strrchr(line, '"');
    // A line with a single quote finds the same one from both ends and is refused; an empty pair
    // of quotes gives an empty text and succeeds.
    if (first == nullptr || last == first)
        return false;
    text->assign(first + 1, size_t(last - first - 1));
    return true;
}

// The rank is the index in the list, so "c" (4) wins over "g" (3) and "s" (0) is the lowest. A
// result of -1 means the token is part of a value, not a key.
int KXXpmKeyRank(const std::string &token)
{
    static const char *const keys[] = {"s", "m", "g4", "g", "c"};
    for (int i = 0; i < 5; i++)
        if (token == keys[i])
            return i;
    return -1;
}

// One colour line: its code and the colour of the highest-ranked key.
bool KXXpmParseColorLine(const char *line, uint32_t chars, uint32_t *code, uint32_t *pixel)
{
    std::string text;
    if (!KXXpmQuoted(line, &text) || text.size() < chars)
        return false;
    *code = KXXpmCode(text.data(), chars);
    std::vector<std::string> tokens;
    std::string token;
    // Splitting starts behind the code, since a code may itself hold spaces. The loop runs one
    // step past the end with a made-up space, which pushes the last token.
    for (size_t i = chars; i <= text.size(); i++) {
        char c = i < text.size() ? text[i] : ' ';
        if (c == '\t' || c == ' ' || c == '"' || c == ',') {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    int best = -1;
    for (size_t i = 0; i < tokens.size();) {
        int rank = KXXpmKeyRank(tokens[i]);
        if (rank < 0)
            break;
        std::string value;
        // Tokens up to the next key are joined again, so "c light blue" looks up "light blue".
        // Moving i past the key first also makes the outer loop advance when a value is empty.
        for (i++; i < tokens.size() && KXXpmKeyRank(tokens[i]) < 0; i++)
            value += (value.empty() ? "" : " ") + tokens[i];
        // In "m white c #FF0000" the later key ranks higher and replaces white with red. In the
        // opposite order "m" is passed over and its value is not even parsed.
        if (rank >= best) {
            if (!KXXpmParseColor(value, pixel))
                return false;
            best = rank;
        }
    }
    return best >= 0;
}

class KXXpmImageLoader : public KXImageLoader {
public:
    explicit KXXpmImageLoader(KXStream *source) : KXImageLoader(source) {}

    uint32_t GetFormat() override { return KXimageformatxpm; }
    bool LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x, int32_t *out_hot_y,
                    char **out_name, uint32_t *out_count) override;
    bool LoadFrames(KXImageFrame **out_frames, uint32_t *out_count) override;

private:
    bool NextLine() { return KXStreamReadLine(line, sizeof line, stream) == KX_STREAM_DONE; }
    // The next line that is not a one-line comment.
    bool NextDataLine()
    {
        // One comment line at most is passed over; the line behind it is taken whatever it holds.
        if (!NextLine())
            return false;
        return std::strncmp(line, "/*", 2) != 0 || NextLine();
    }
    bool ReadHeaderC(uint32_t *w, uint32_t *h);

    char line[2048] = {};
    // Characters per pixel; 0 until the line of sizes has been accepted, which LoadFrames tests.
    uint32_t chars = 0;
    // Runs parallel to codes: the same index belongs to the same colour line.
    std::vector<uint32_t> colors;
    std::vector<uint32_t> codes;
    std::unordered_map<uint32_t, uint32_t> by_code;  // the first colour of each code
};

bool KXXpmImageLoader::ReadHeaderC(uint32_t *w, uint32_t *h)
{
    if (!NextLine() || std::strncmp(line, "static char", 11) != 0)
        return false;
    for (;;) {
        if (!NextLine())
            return false;
        if (std::strncmp(line, "/*", 2) != 0)
            break;
        // A comment may span lines, so reading goes on to the line that closes it; the outer loop
        // then fetches the one after.
        while (std::strstr(line, "*/") == nullptr)
            if (!NextLine())
                return false;
    }
    int width, height, count, per;
    // "16 16 4 1" means 16 by 16 pixels, 4 colours and 1 character per pixel. The result counts
    // converted numbers only, so a hot spot behind the fourth does not make the line fail.
    if (std::sscanf(line, "\"%d %d %d %d\",", &width, &height, &count, &per) != 4)
        return false;
    // Sizes and counts positive and bounded before anything is allocated.
    if (width <= 0 || height <= 0 || width > KXxbmmaxside || height > KXxbmmaxside || count <= 0 ||
        count > KXxpmmaxcolors || per <= 0 || per > KXxpmmaxcharsperpixel)
        return false;
    chars = uint32_t(per);
    colors.resize(size_t(count));
    codes.resize(size_t(count));
    for (int i = 0; i < count; i++) {
        if (!NextDataLine() || !KXXpmParseColorLine(line, chars, &codes[size_t(i)], &colors[size_t(i)]))
            return false;
    }
    // An existing key is left alone by emplace, so of two lines with the same code the first one
    // counts.
    for (size_t i = 0; i < codes.size(); i++)
        by_code.emplace(codes[i], colors[i]);
    *w = uint32_t(width);
    *h = uint32_t(height);
    return true;
}

bool KXXpmImageLoader::LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x,
                                  int32_t *out_hot_y, char **out_name, uint32_t *out_count)
{
    // Only the array form is read; the older define-based form fails.
    if (!NextLine() || std::strncmp(line, "/* XPM", 6) != 0 || std::strstr(line + 6, " */") == nullptr)
        return false;
    if (!ReadHeaderC(out_width, out_height))
        return false;
    *out_hot_x = 0;
    *out_hot_y = 0;
    *out_name = nullptr;
    *out_count = 1;
    return true;
}

bool KXXpmImageLoader::LoadFrames(KXImageFrame **out_frames, uint32_t *out_count)
{
    if (chars == 0)
        return false;
    KXImageFrame *frame;
    if (!KXImageFrameCreate(width, height, &frame))
        return false;
    std::string text;
    for (uint32_t y = 0; y < height; y++) {
        // A row of 100 pixels with 2 characters each needs 200 characters; any beyond that are
        // ignored. The product is taken in 64 bits so that it cannot wrap.
        if (!NextDataLine() || !KXXpmQuoted(line, &text) || text.size() < uint64_t(chars) * width) {
            KXImageFramesDestroy(frame, 1);
            return false;
        }
        uint32_t *out = KXBitmapRow(frame->bitmap, y);
        for (uint32_t x = 0; x < width; x++) {
            uint32_t code = KXXpmCode(text.data() + size_t(x) * chars, chars);
            auto found = by_code.find(code);
            // A code that no colour line defined shows as opaque black.
            out[x] = found != by_code.end() ? found->second : 0xFF000000u;
            if (out[x] == 0)
                frame->bitmap->has_transparency = 1;
        }
    }
    *out_frames = frame;
    *out_count = 1;
    return true;
}

}  // namespace

bool KXXpmImageLoaderCreate(KXStream *stream, KXImageLoader **loader)
{
    return KXImageLoaderMake<KXXpmImageLoader>(stream, loader);
}
