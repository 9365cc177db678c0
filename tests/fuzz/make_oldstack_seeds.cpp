// Writes the seeds of tests/fuzz/corpus/oldstack with the test-side writer
// of the older card-stack format (written from the format, not with the
// engine): the sample stack in both formats and in its three forms, with a
// resource fork of an icon, a cursor, a sound and a resource that is not
// converted. Each seed starts with the target's selector byte (odd: the
// reader alone; even: the home object's import). Build and run from the
// source root:
//   g++ -std=c++17 -I. tests/fuzz/make_oldstack_seeds.cpp tests/support/oldstack_writer.cpp -o /tmp/seeds
//   (cd tests/fuzz/corpus/oldstack && /tmp/seeds)
#include "tests/support/oldstack_writer.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

bool Write(const std::string &name, uint8_t selector, const std::vector<uint8_t> &bytes)
{
    FILE *file = std::fopen(name.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fputc(selector, file) != EOF && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main()
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    std::vector<uint8_t> v2 = kxtest::WriteOldStack(spec);
    spec.version = 1;
    std::vector<uint8_t> v1 = kxtest::WriteOldStack(spec);
    std::vector<uint8_t> icon(128, 0x5A), cursor(68, 0x0F);
    cursor[65] = 3;
    cursor[67] = 5;
    std::vector<uint8_t> fork = kxtest::WriteResourceFork({
        {"ICON", 1000, "Arrow", icon},
        {"CURS", 128, "Hand", cursor},
        {"snd ", 9000, "Beep", kxtest::WriteSoundResource(11025, 60, std::vector<uint8_t>(64, 0x90))},
        {"PICT", 300, "Picture", std::vector<uint8_t>(16, 1)},
    });
    bool ok = Write("bare-v2", 1, v2) && Write("bare-v1", 1, v1) && Write("import-v2", 0, v2) &&
              Write("macbinary", 1, kxtest::WrapMacBinary("Sample", v2, fork)) &&
              Write("binhex", 1, kxtest::WrapBinHex("Sample", v2, fork)) &&
              Write("import-binhex", 0, kxtest::WrapBinHex("Sample", v2, fork));
    return ok ? 0 : 1;
}
