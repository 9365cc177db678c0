// Test-side writer of the two stack files the palette test opens, written
// from the stack-file format by the test builder (no script can make these
// controls): "Palettes", a card with a 160 x 160 colour palette at 20,20
// without a border, and "Magnify", the magnify palette: a card whose
// magnifier fills the stack's 256 x 256.
//
//   palette_fixture PALETTES_FILE MAGNIFY_FILE
#include "tests/support/stackfile_builder.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

const uint32_t kFormat = 5500;
const uint32_t kVisible = 0x800;

bool Write(const char *path, const std::vector<uint8_t> &bytes)
{
    FILE *file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A stack of one card showing one control, at the rectangle given.
std::vector<uint8_t> OneControlStack(const std::string &name, uint32_t id, int16_t left, int16_t top,
                                     const kxtest::Record &control,
                                     std::vector<uint8_t> (*record)(const kxtest::Record &, uint32_t))
{
    kxtest::Record stack;
    stack.id = id;
    stack.name = name;
    stack.flags = 0x1200840;
    stack.left = left;
    stack.top = top;
    stack.width = 256;
    stack.height = 256;
    kxtest::Record card;
    card.id = id + 1;
    card.flags = kVisible;
    return kxtest::StackFile(kFormat, kxtest::StackRecord(stack, kxtest::StackBody(), kFormat),
                             {kxtest::CardRecord(card, {control.id}, kFormat), record(control, kFormat)});
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: palette_fixture PALETTES_FILE MAGNIFY_FILE\n");
        return 2;
    }
    kxtest::Record palette;
    palette.id = 1010;
    palette.name = "colours";
    palette.flags = kVisible;
    palette.left = 20;
    palette.top = 20;
    palette.width = 160;
    palette.height = 160;
    palette.borderWidth = 0;
    kxtest::Record magnifier;
    magnifier.id = 2010;
    magnifier.flags = kVisible;
    magnifier.width = 256;
    magnifier.height = 256;
    bool ok = Write(argv[1], OneControlStack("Palettes", 1000, 400, 100, palette, kxtest::PaletteRecord)) &&
              Write(argv[2], OneControlStack("Magnify", 2000, 400, 420, magnifier, kxtest::MagnifierRecord));
    return ok ? 0 : 1;
}
