// Test-side image files: bytes written and read by the format libraries
// themselves (libpng, libjpeg, giflib), independent of the engine's own
// readers and writers, to build fixtures and to check what the engine wrote.
#ifndef KX_TESTS_SUPPORT_IMAGE_FILES_H
#define KX_TESTS_SUPPORT_IMAGE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace kxtest {

using Bytes = std::vector<uint8_t>;

// A PNG written by libpng. Rows are given in the file's own sample layout
// (colour type and bit depth as stated, 16-bit samples big-endian), packed
// row after row.
struct PngSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    int bit_depth = 8;
    int color_type = 6;
    bool interlaced = false;
    Bytes samples;
    std::vector<uint8_t> palette;       // r, g, b triples for colour type 3
    std::vector<uint8_t> trns_alpha;    // tRNS for a palette
    bool trns_gray = false;             // tRNS with a grey or RGB key
    uint16_t trns_key[3] = {0, 0, 0};
    double gamma = 0;                   // gAMA when above 0
    bool chrm = false;
    double chrm_values[8] = {};
    int srgb_intent = -1;               // sRGB when 0 or more
    Bytes icc;                          // iCCP when not empty
};
Bytes PngWrite(const PngSpec &spec);
// Writes premultiplied 0xAARRGGBB pixels, width x height, as
// rendered/NAME.png under the working folder, for people to look at what
// a test drew; the path written, empty when it could not be written.
std::string WriteRenderedPng(const std::vector<uint32_t> &pixels, uint32_t width, uint32_t height,
                             const std::string &name);

// A decoded image: 0xAARRGGBB words, row by row.
struct Pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> words;
    int color_type = -1;     // PNG: the colour type in the header
    bool has_trns = false;   // PNG: a tRNS chunk is present
    uint32_t palette_size = 0;
    bool has_phys = false;
    uint32_t phys_x = 0, phys_y = 0;
};
// Reads a PNG with libpng into 8-bit straight RGBA; false when libpng fails.
bool PngRead(const Bytes &bytes, Pixels *pixels);

// A JPEG written by libjpeg from samples of `components` bytes per pixel
// in the given colour space (J_COLOR_SPACE values), with extra markers.
struct JpegMarker {
    int code;
    Bytes data;
};
struct JpegSpec {
    uint32_t width = 1;
    uint32_t height = 1;
    int components = 3;
    int color_space = 2;  // JCS_RGB
    int quality = 95;
    bool write_jfif = true;
    bool write_adobe = false;
    Bytes samples;
    std::vector<JpegMarker> markers;
};
Bytes JpegWrite(const JpegSpec &spec);
// Decodes a JPEG with libjpeg to RGB words (alpha 255); density fields of
// the JFIF header when present.
struct JpegInfo {
    bool jfif = false;
    int density_unit = 0;
    int x_density = 0;
    int y_density = 0;
};
bool JpegRead(const Bytes &bytes, Pixels *pixels, JpegInfo *info);

// A GIF written by giflib.
struct GifFrame {
    uint32_t left = 0, top = 0, width = 1, height = 1;
    Bytes indexes;
    std::vector<uint8_t> local_palette;  // r, g, b triples; empty for none
    int delay_cs = -1;                   // graphics control block when >= 0
    int disposal = 0;
    int transparent = -1;
    bool interlaced = false;
};
struct GifSpec {
    uint32_t width = 1, height = 1;
    std::vector<uint8_t> global_palette;  // r, g, b triples
    int background = 0;
    std::vector<GifFrame> frames;
};
Bytes GifWrite(const GifSpec &spec);
// Reads a GIF with giflib: the frames' index rasters and colour tables.
struct GifRead {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> global_palette;
    std::vector<GifFrame> frames;
};
bool GifDecode(const Bytes &bytes, GifRead *gif);

// An image's words from one channel value per pixel, for tables of cases.
inline uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

}  // namespace kxtest

#endif
