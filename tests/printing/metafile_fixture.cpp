// Writes the metafiles the picture test imports, made by the test-side
// metafile builder: red.wmf, a placeable Windows metafile of 1440 x 720
// units at 1440 to the inch (72 x 36 points) filled red; half.wmf, the
// same box filled green over its left half only; and blue.emf, an enhanced
// metafile of 100 x 50 pixels filled blue; into the folder named.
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
    return written ? 0 : 1;
}
