/*
 * Decodes X window dumps into a frame of opaque 32-bit pixels. The header pass reads the fixed
 * words and the window name and refuses layouts that the decoder does not handle. The frame pass
 * then reads the colour entries and the pixel data that follow in the stream, and converts the
 * data row by row. Row decoding takes its layout from the stored header words and its colours from
 * the map, so both must be filled before it runs.
 */
#include "media/med_xwd.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_memory.h"
#include "media/med_scratch.h"
#include "services/svc_stream.h"

#include <cstring>

namespace {

// The 25 header words, in file order.
enum {
    // The position in this list is the word's index in the file: KXxwdwidth is 4 and so lies at
    // byte 16. KXxwdwords comes last and is therefore the count, 25.
    KXxwdheadersize, KXxwdversion, KXxwdformat, KXxwddepth, KXxwdwidth, KXxwdheight, KXxwdxoffset,
    KXxwdbyteorder, KXxwdbitmapunit, KXxwdbitorder, KXxwdbitmappad, KXxwdbitsperpixel, KXxwdbytesperline,
    KXxwdvisualclass, KXxwdredmask, KXxwdgreenmask, KXxwdbluemask, KXxwdbitsperrgb, KXxwdcolormapentries,
    KXxwdcolors, KXxwdwindowwidth, KXxwdwindowheight, KXxwdwindowx, KXxwdwindowy, KXxwdborder, KXxwdwords
};

// The lowest set bit of a mask and the length of the run of set bits there.
void KXMaskShiftWidth(uint32_t mask, uint32_t *shift, uint32_t *width)
{
    *shift = 0;
    *width = 0;
    // Without this the search for the lowest set bit would never end.
    if (mask == 0)
        return;
    while (((mask >> *shift) & 1) == 0)
        (*shift)++;
    // The mask 0xF800 gives shift 11 and width 5. The bound is tested before the shift, because
    // shifting a 32-bit value by 32 is undefined, and a mask that reaches the top bit gets there.
    while (*shift + *width < 32 && ((mask >> (*shift + *width)) & 1) != 0)
        (*width)++;
}

uint32_t KXXwdChannel(uint32_t value, uint32_t mask)
{
    uint32_t shift, width;
    KXMaskShiftWidth(mask, &shift, &width);
    if (width == 0)
        return 0;
    uint32_t v = (value & mask) >> shift;
    // Narrow channels are moved up to 8 bits with zeros below, so 31 of 5 bits becomes 248. Wider
    // ones keep their top 8 bits: 1023 of 10 bits becomes 255.
    return (width <= 8 ? v << (8 - width) : v >> (width - 8)) & 0xFF;
}

// An opaque pixel from a pixel word through the header's channel masks.
uint32_t KXXwdMaskedPixel(uint32_t value, const uint32_t *header)
{
    return 0xFF000000u | KXXwdChannel(value, header[KXxwdredmask]) << 16 |
           KXXwdChannel(value, header[KXxwdgreenmask]) << 8 | KXXwdChannel(value, header[KXxwdbluemask]);
}

class KXXwdImageLoader : public KXImageLoader {
public:
    explicit KXXwdImageLoader(KXStream *source) : KXImageLoader(source) {}

    uint32_t GetFormat() override { return KXimageformatxwd; }
    bool LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x, int32_t *out_hot_y,
                    char **out_name, uint32_t *out_count) override;
    bool LoadFrames(KXImageFrame **out_frames, uint32_t *out_count) override;

private:
    void DecodeRow(const uint8_t *in, uint32_t *out) const;

    uint32_t h[KXxwdwords] = {};
    KXMediaScratch<uint32_t> colormap;
};

bool KXXwdImageLoader::LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x,
                                  int32_t *out_hot_y, char **out_name, uint32_t *out_count)
{
    uint8_t bytes[KXxwdwords * 4];
    if (!KXStreamReadAll(stream, bytes, sizeof bytes))
        return false;
    // Header words are read as big-endian whatever the byte order word says; that word is applied
    // to the pixels alone.
    for (int i = 0; i < KXxwdwords; i++)
        h[i] = KXReadBE32(bytes + 4 * i);
    // The header size counts the 100 fixed bytes and the name, which leaves 0 to 256 for the name.
    // Testing for less than 100 first keeps the subtraction from wrapping.
    if (h[KXxwdversion] != 7 || h[KXxwdcolors] > 256 || h[KXxwdheadersize] < 100 || h[KXxwdheadersize] - 100 > 256)
        return false;
    // Only the depths decoded below, with rows long enough for the width.
    uint32_t bits = h[KXxwdbitsperpixel];
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 32)
        return false;
    // Ten pixels of 4 bits need 40 bits, so at least 5 bytes per line. DecodeRow relies on this
    // and does no bounds check of its own.
    if (uint64_t(h[KXxwdbytesperline]) * 8 < uint64_t(h[KXxwdwidth]) * bits)
        return false;
    if (bits == 1 && (h[KXxwddepth] == 0 || h[KXxwddepth] > 32))
        return false;
    if (!KXBitmapSizeIsValid(h[KXxwdwidth], h[KXxwdheight], nullptr))
        return false;
    // One byte longer than the longest name and filled with zeros, so the text is terminated even
    // when the file does not do it.
    char name[257] = {};
    if (!KXStreamReadAll(stream, name, h[KXxwdheadersize] - 100))
        return false;
    *out_name = nullptr;
    if (name[0] != '\0' && !KXCStringClone(name, out_name))
        return false;
    *out_width = h[KXxwdwidth];
    *out_height = h[KXxwdheight];
    *out_hot_x = 0;
    *out_hot_y = 0;
    *out_count = 1;
    return true;
}

void KXXwdImageLoader::DecodeRow(const uint8_t *in, uint32_t *out) const
{
    uint32_t width = h[KXxwdwidth];
    // Pixel words are stored in the byte order the header states, and the
    // masks say where each channel lies in them.
    bool bigEndian = h[KXxwdbyteorder] != 0;
    bool hasMasks = (h[KXxwdredmask] | h[KXxwdgreenmask] | h[KXxwdbluemask]) != 0;
    // An index past the end of the colour map gives opaque black instead of reading beyond the
    // table.
    auto mapped = [&](uint32_t index) { return index < colormap.Length() ? colormap.Data()[index] : 0xFF000000u; };
    for (uint32_t x = 0; x < width; x++) {
        switch (h[KXxwdbitsperpixel]) {
        // The leftmost pixel is the high bit: pixel 10 is bit 0x20 of byte 1.
        case 1: {
            // A file with a colour map says what its two values show.
            uint32_t bit = (in[x / 8] & (0x80 >> (x % 8))) != 0 ? 1 : 0;
            // The map is used only if it covers both values of the bit.
            if (colormap.Length() >= 2)
                out[x] = colormap.Data()[bit];
            else
                out[x] = bit != 0 ? 0xFFFFFFFFu : 0xFF000000u;
            break;
        }
        case 4:
            // The even pixel sits in the low half: byte 0x21 gives index 1, then index 2.
            out[x] = mapped(x % 2 == 0 ? in[x / 2] & 0xF : in[x / 2] >> 4);
            break;
        case 8:
            out[x] = mapped(in[x]);
            break;
        case 16: {
            const uint8_t *p = &in[x * 2];
            uint32_t v = bigEndian ? KXReadBE16(p) : KXReadLE16(p);
            out[x] = KXXwdMaskedPixel(v, h);
            break;
        }
        // LoadHeader lets no other depth through, so this is 32 bits.
        default:
            if (hasMasks) {
                const uint8_t *p = &in[x * 4];
                uint32_t v = bigEndian ? KXReadBE32(p) : KXReadLE32(p);
                out[x] = KXXwdMaskedPixel(v, h);
            } else {
                out[x] = 0xFF000000u | uint32_t(in[x * 4]) << 16 | uint32_t(in[x * 4 + 1]) << 8 | in[x * 4 + 2];
            }
            break;
        }
    }
}

bool KXXwdImageLoader::LoadFrames(KXImageFrame **out_frames, uint32_t *out_count)
{
    uint32_t colors = h[KXxwdcolors] & 0xFFFF;
    KXMediaScratch<uint8_t> entries;
    // The extra byte keeps the request above zero for a file without colours.
    if (!entries.Allocate(size_t(colors) * 12 + 1) || !KXStreamReadAll(stream, entries.Data(), colors * 12))
        return false;
    if (!colormap.Allocate(colors))
        return false;
    for (uint32_t i = 0; i < colors; i++) {
        // An entry holds a 4-byte pixel number, then red, green and blue as 16-bit big-endian
        // values, so bytes 4, 6 and 8 are their high halves.
        const uint8_t *e = entries.Data() + i * 12;
        colormap.Data()[i] = 0xFF000000u | uint32_t(e[4]) << 16 | uint32_t(e[6]) << 8 | e[8];
    }
    // At one bit per pixel the data holds a plane for each bit of depth. All are read, but the
    // rows come from the first: 4 bytes per line, 10 rows and depth 2 make 80 bytes, of which 40
    // are decoded.
    uint64_t planes = h[KXxwdbitsperpixel] == 1 ? h[KXxwddepth] : 1;
    uint64_t size = uint64_t(h[KXxwdbytesperline]) * h[KXxwdheight] * planes;
    if (size > UINT32_MAX || !KXStreamCanHold(stream, size))
        return false;
    KXMediaScratch<uint8_t> data;
    if (!data.Allocate(size_t(size) + 1))
        return false;
    if (!KXStreamReadAll(stream, data.Data(), uint32_t(size)))
        return false;
    // Made after the last read, so no later failure has to free it.
    KXImageFrame *frame;
    if (!KXImageFrameCreate(h[KXxwdwidth], h[KXxwdheight], &frame))
        return false;
    for (uint32_t y = 0; y < h[KXxwdheight]; y++)
        DecodeRow(data.Data() + size_t(y) * h[KXxwdbytesperline], KXBitmapRow(frame->bitmap, y));
    *out_frames = frame;
    *out_count = 1;
    return true;
}

}  // namespace

bool KXXwdImageLoaderCreate(KXStream *stream, KXImageLoader **loader)
{
    return KXImageLoaderMake<KXXwdImageLoader>(stream, loader);
}
