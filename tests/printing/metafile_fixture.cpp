// Writes the metafiles the picture test imports, made by the test-side
// metafile builder: red.wmf, a placeable Windows metafile of 1440 x 720
// units at 1440 to the inch (72 x 36 points) filled red; half.wmf, the
// same box filled green over its left half only; and blue.emf, an enhanced
// metafile of 100 x 50 pixels filled blue; and one placeable metafile of
// each shape filled with the brush, an inch square holding the shape from
// 20 to 80 units of 100 with a red brush and a black pen (ellipse.wmf,
// pie.wmf and chord.wmf of three quarters counterclockwise from the left
// to the top, roundrect.wmf with corners of 40 units, and polypolygon.wmf,
// a square with a square hole from 40 to 60); into the folder named.
//   kxmetafilefixture FOLDER
#include "tests/support/metafile_files.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kxmetafilefixture FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    bool written =
        WriteFile(folder + "/red.wmf", kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0xFF0000, 1440)) &&
        WriteFile(folder + "/half.wmf", kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0x00C000, 720)) &&
        WriteFile(folder + "/blue.emf", kxtest::EnhancedMetafileWrite(100, 50, 0x0000FF));
    const struct {
        const char *name;
        kxtest::WindowsMetafileRecord shape;
    } shapes[] = {
        {"ellipse.wmf", {0x0418, {80, 80, 20, 20}}},
        {"pie.wmf", {0x081A, {0, 50, 50, 0, 80, 80, 20, 20}}},
        {"chord.wmf", {0x0830, {0, 50, 50, 0, 80, 80, 20, 20}}},
        {"roundrect.wmf", {0x061C, {40, 40, 80, 80, 20, 20}}},
        {"polypolygon.wmf", {0x0538, {2, 4, 4, 20, 20, 80, 20, 80, 80, 20, 80, 40, 40, 60, 40, 60, 60, 40, 60}}},
    };
    for (const auto &shape : shapes)
        written = written && WriteFile(folder + "/" + shape.name, kxtest::PlaceableShapeWrite(shape.shape, true));
    return written ? 0 : 1;
}
