// Writes the seed files of tests/fuzz/corpus/image with the format libraries
// themselves (through the test-side writers), not with the engine. Build and
// run from the source root:
//   g++ -std=c++17 -I. tests/fuzz/make_image_seeds.cpp tests/support/image_files.cpp -o /tmp/seeds
//       $(pkg-config --cflags --libs libpng libjpeg) -lgif
//   (cd tests/fuzz/corpus/image && /tmp/seeds)
// The BMP, netpbm, XBM and XPM seeds are small texts and bytes written by hand.
#include "tests/support/image_files.h"

#include <cstdio>

namespace {

void Save(const char *name, const kxtest::Bytes &bytes)
{
    FILE *file = std::fopen(name, "wb");
    if (file == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace

int main()
{
    kxtest::PngSpec png;
    png.width = 4, png.height = 3, png.color_type = 6, png.gamma = 0.45;
    png.samples.assign(48, 100);
    Save("png-rgba", kxtest::PngWrite(png));
    png.interlaced = true, png.color_type = 3, png.bit_depth = 4;
    png.palette = {1, 2, 3, 4, 5, 6}, png.trns_alpha = {0};
    png.samples.assign(6, 0x10);
    Save("png-palette", kxtest::PngWrite(png));

    kxtest::JpegSpec rgb;
    rgb.width = 16, rgb.height = 8;
    rgb.samples.assign(16 * 8 * 3, 90);
    Save("jpeg-rgb", kxtest::JpegWrite(rgb));
    kxtest::JpegSpec cmyk;
    cmyk.width = 8, cmyk.height = 8, cmyk.components = 4, cmyk.color_space = 4;
    cmyk.write_jfif = false, cmyk.write_adobe = true;
    cmyk.samples.assign(256, 7);
    Save("jpeg-cmyk", kxtest::JpegWrite(cmyk));

    kxtest::GifSpec gif;
    gif.width = 3, gif.height = 2, gif.global_palette = {255, 0, 0, 0, 255, 0};
    kxtest::GifFrame first, second;
    first.width = 3, first.height = 2, first.indexes = {0, 1, 0, 1, 0, 1};
    first.delay_cs = 5, first.disposal = 3, first.transparent = 1;
    second.left = 1, second.width = 2, second.height = 1, second.indexes = {1, 0};
    second.interlaced = true, second.local_palette = {1, 2, 3, 4, 5, 6};
    gif.frames = {first, second};
    Save("gif-two", kxtest::GifWrite(gif));
    return 0;
}
