// Writes the control seeds of tests/fuzz/corpus/stackload with the test-side
// stack-file builder (written from the format, not with the engine): one
// file per format holding every control and clip tag. Build and run from
// the source root:
//   g++ -std=c++17 -I. tests/fuzz/make_stackload_seeds.cpp tests/support/controls_fixture.cpp
//       tests/support/stackfile_builder.cpp -o /tmp/seeds
//   (cd tests/fuzz/corpus/stackload && /tmp/seeds)
#include "tests/support/controls_fixture.h"

#include <cstdio>
#include <string>

int main()
{
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        std::vector<uint8_t> bytes = kxtest::EveryControlFile(format);
        std::string name = "controls" + std::to_string(format);
        FILE *file = std::fopen(name.c_str(), "wb");
        if (file == nullptr)
            return 1;
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    return 0;
}
