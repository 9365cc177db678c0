/*
 * Reads X bitmaps as lines of text and turns their bits into a frame of opaque black and white.
 * The header pass takes the size and hot spot from the leading define lines and leaves a cursor
 * just behind the brace that opens the bits array. The frame pass pulls byte values from that
 * cursor and fetches a further line when one is used up. Both passes share the line buffer and the
 * stream position, so the header has to be loaded first.
 */
#include "media/med_xbm.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_stream.h"
#include "media/med_rle.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// The name runs to the first space and its ending picks the code: "#define ball_width 16" gives
// "ball", KXdefinewidth and 16. A name without a known ending still succeeds, whole, as
// KXdefineother. On failure name and code are left as they were.
bool KXXbmParseDefine(const char *line, std::string *name, uint32_t *code, int32_t *value)
{
    if (std::strncmp(line, "#define ", 8) != 0)
        return false;
    const char *p = line + 8;
    while (*p == ' ')
        p++;
    const char *end = std::strchr(p, ' ');
    if (end == nullptr)
        return false;
    std::string whole(p, size_t(end - p));
    p = end;
    while (*p == ' ')
        p++;
    if (!KXTextToInt32(KXStringRef(p, uint32_t(std::strlen(p))), value))
        return false;
    static const char *const endings[] = {"_width", "_height", "_x_hot", "_y_hot", "_format", "_ncolors",
                                          "_chars_per_pixel"};
    *code = KXdefineother;
    *name = whole;
    // The endings stand in the order of their codes, so index 2, "_x_hot", becomes 3,
    // KXdefinexhot.
    for (uint32_t i = 0; i < 7; i++) {
        size_t length = std::strlen(endings[i]);
        if (whole.size() >= length && whole.compare(whole.size() - length, length, endings[i]) == 0) {
            *name = whole.substr(0, whole.size() - length);
            *code = i + 1;
            break;
        }
    }
    return true;
}

namespace {

class KXXbmImageLoader : public KXImageLoader {
public:
    explicit KXXbmImageLoader(KXStream *source) : KXImageLoader(source) {}

    uint32_t GetFormat() override { return KXimageformatxbm; }
    bool LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x, int32_t *out_hot_y,
                    char **out_name, uint32_t *out_count) override;
    bool LoadFrames(KXImageFrame **out_frames, uint32_t *out_count) override;

private:
    bool NextLine() { return KXStreamReadLine(line, sizeof line, stream) == KX_STREAM_DONE; }
    bool NextByte(uint8_t *byte);

    char line[128] = {};
    const char *cursor = nullptr;
};

bool KXXbmImageLoader::LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x,
                                  int32_t *out_hot_y, char **out_name, uint32_t *out_count)
{
    std::string base;
    int32_t w = 0, h = 0, hx = 0, hy = 0;
    for (;;) {
        if (!NextLine())
            return false;
        // The first line that is no define ends the loop and stays in the buffer, to be checked
        // below as the start of the array.
        if (line[0] != '#')
            break;
        std::string name;
        uint32_t code;
        int32_t value;
        if (!KXXbmParseDefine(line, &name, &code, &value))
            return false;
        if (code == KXdefineother || code >= KXdefineformat)
            continue;
        if (base.empty())
            base = name;
        if (name != base)
            continue;
        // The hot spot starts in the middle, 8 for a width of 16, and a hot spot line read after
        // the size replaces it.
        if (code == KXdefinewidth)
            w = value, hx = value / 2;
        else if (code == KXdefineheight)
            h = value, hy = value / 2;
        else if (code == KXdefinexhot)
            hx = value;
        else
            hy = value;
    }
    // Sizes are positive and bounded before anything is allocated for them.
    if (base.empty() || w <= 0 || h <= 0 || w > KXxbmmaxside || h > KXxbmmaxside)
        return false;
    const char *at = std::strstr(line, base.c_str());
    if (at == nullptr || std::strncmp(at + base.size(), "_bits[] = {", 11) != 0)
        return false;
    // Copied when no check is left to fail, so a refused header leaves no name to release.
    if (!KXCStringClone(base.c_str(), out_name))
        return false;
    cursor = at + base.size() + 11;
    *out_width = uint32_t(w);
    *out_height = uint32_t(h);
    *out_hot_x = hx;
    *out_hot_y = hy;
    *out_count = 1;
    return true;
}

// The next value of the bits array, reading lines as needed.
bool KXXbmImageLoader::NextByte(uint8_t *byte)
{
    for (;;) {
        char *end = nullptr;
        // In "0x3c, 0x42" this reads 0x3c, and the cursor then steps over the comma. With no digit
        // left on the line, end equals cursor and the next line is fetched.
        long value = std::strtol(cursor, &end, 16);
        if (end != cursor) {
            *byte = uint8_t(value);
            // The closing zero is not stepped over, so the next call stays inside the buffer.
            cursor = *end != '\0' ? end + 1 : end;
            return true;
        }
        if (!NextLine())
            return false;
        cursor = line;
    }
}

bool KXXbmImageLoader::LoadFrames(KXImageFrame **out_frames, uint32_t *out_count)
{
    if (cursor == nullptr)
        return false;
    // Rows fill whole bytes: a width of 10 takes 2.
    uint32_t row_bytes = (width + 7) / 8;
    std::vector<uint8_t> packed(row_bytes), bits(width);
    KXImageFrame *frame;
    if (!KXImageFrameCreate(width, height, &frame))
        return false;
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t i = 0; i < row_bytes; i++) {
            if (!NextByte(&packed[i])) {
                KXImageFramesDestroy(frame, 1);
                return false;
            }
        }
        KXBitsUnpack(bits.data(), packed.data(), width, 1, false);
        uint32_t *out = KXBitmapRow(frame->bitmap, y);
        for (uint32_t x = 0; x < width; x++)
            out[x] = bits[x] ? 0xFFFFFFFFu : 0xFF000000u;
    }
    *out_frames = frame;
    *out_count = 1;
    return true;
}

}  // namespace

bool KXXbmImageLoaderCreate(KXStream *stream, KXImageLoader **loader)
{
    return KXImageLoaderMake<KXXbmImageLoader>(stream, loader);
}
