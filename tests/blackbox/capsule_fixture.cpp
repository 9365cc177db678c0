// Test-side writer of ".project" section bytes, sound or damaged, written
// from the capsule format alone: the stacks come from the test stack-file
// builder, the deflate stream from zlib and the checksum from the security
// library's MD5, so the installer's reader is checked against the format
// rather than against mkinstaller.
//
//   kxcapsulefixture --stack OUT NAME:FILE   (a stack file alone)
//   kxcapsulefixture OUT [--length N] [--split DATFILE] [--truncate N]
//                        [--unfinished] [--flip X] [--no-trailer] ITEM...
// Items, in capsule order:
//   prologue            type 1, one byte
//   shortprologue       type 1 with no data
//   main=NAME:FILE      type 3, a stack NAME with one card, its script FILE
//   aux=NAME:FILE       type 6, likewise
//   badstack / badaux   type 3 / 6 holding a stack header and nothing more
//   script=TEXT         type 8, the text and its NUL
//   scriptnonul=TEXT    type 8, the text without a NUL
//   checksum            type 2, the MD5 of every byte before it
//   badchecksum         type 2, that MD5 with its first byte changed
//   zerochecksum        type 2, 16 zero bytes
//   shortchecksum       type 2 with 8 bytes
//   end                 type 0; enddata: type 0 with 4 bytes of data
//   type=N              a section of type N (extended header from 128) with 4 bytes
//   long=N              type 8 whose header claims N bytes, with 4 given
//   stray=N             N bytes without a header
// Options: --length sets the length word; --split writes the split form
// (the middle of the compressed capsule to DATFILE); --truncate cuts N bytes
// off the end of the deflate stream; --unfinished flushes the deflate
// stream without ending it (every byte inflates, but the stream has no
// final block); --flip X changes the deflate stream's first byte by
// XOR with X; --no-trailer leaves out the zero bytes
// that must follow it.
#include "tests/support/capsule_builder.h"
#include "tests/support/stackfile_builder.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

kxtest::CapsuleBuilder capsule;

void Little32(std::string *out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(char(v >> shift));
}

void Section(uint32_t type, const std::string &data, uint32_t claimed)
{
    capsule.Section(type, data, claimed);
}

void Section(uint32_t type, const std::string &data)
{
    capsule.Section(type, data);
}

std::string FileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stack file: the stack NAME with a script and one card.
std::string Stack(const std::string &spec, uint32_t id)
{
    size_t colon = spec.find(':');
    kxtest::Record stack;
    stack.id = id;
    stack.name = spec.substr(0, colon);
    stack.flags = 0x1200840;
    stack.width = 256;
    stack.height = 256;
    stack.script = FileText(spec.substr(colon + 1));
    kxtest::Record card;
    card.id = id + 1;
    card.flags = 0x800;
    std::vector<uint8_t> file = kxtest::StackFile(
        5500, kxtest::StackRecord(stack, kxtest::StackBody(), 5500), {kxtest::CardRecord(card, {}, 5500)});
    return std::string(file.begin(), file.end());
}

std::string Md5()
{
    return kxtest::CapsuleMd5(capsule.bytes);
}

bool Item(const std::string &item)
{
    std::string value = item.substr(item.find('=') + 1);
    if (item == "prologue")
        Section(1, "\x5A");
    else if (item == "shortprologue")
        Section(1, "");
    else if (item.rfind("main=", 0) == 0)
        Section(3, Stack(value, 1001));
    else if (item.rfind("aux=", 0) == 0)
        Section(6, Stack(value, 2001));
    else if (item == "badstack")
        Section(3, "SABR5500");
    else if (item == "badaux")
        Section(6, "SABR5500");
    else if (item.rfind("script=", 0) == 0)
        Section(8, value + std::string(1, '\0'));
    else if (item.rfind("scriptnonul=", 0) == 0)
        Section(8, value);
    else if (item == "checksum")
        Section(2, Md5());
    else if (item == "badchecksum")
        Section(2, std::string(1, char(Md5()[0] ^ 1)) + Md5().substr(1));
    else if (item == "zerochecksum")
        Section(2, std::string(16, '\0'));
    else if (item == "shortchecksum")
        Section(2, Md5().substr(0, 8));
    else if (item == "end")
        Section(0, "");
    else if (item == "enddata")
        Section(0, "data");
    else if (item.rfind("type=", 0) == 0)
        Section(uint32_t(std::strtoul(value.c_str(), nullptr, 10)), "abcd");
    else if (item.rfind("long=", 0) == 0)
        Section(8, "abcd", uint32_t(std::strtoul(value.c_str(), nullptr, 10)));
    else if (item.rfind("stray=", 0) == 0)
        capsule.Raw(std::string(std::strtoul(value.c_str(), nullptr, 10), '\x01'));
    else
        return false;
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kxcapsulefixture OUT [options] ITEM...\n");
        return 2;
    }
    if (argc == 4 && std::strcmp(argv[1], "--stack") == 0) {
        std::ofstream file(argv[2], std::ios::binary);
        file << Stack(argv[3], 1001);
        return file.good() ? 0 : 1;
    }
    std::string out = argv[1], dat;
    long length = -1, truncate = 0;
    bool trailer = true;
    int finish = Z_FINISH;
    long flip = 0;
    for (int i = 2; i < argc; i++) {
        std::string word = argv[i];
        if (word == "--length" && i + 1 < argc)
            length = std::strtol(argv[++i], nullptr, 0);
        else if (word == "--split" && i + 1 < argc)
            dat = argv[++i];
        else if (word == "--truncate" && i + 1 < argc)
            truncate = std::strtol(argv[++i], nullptr, 10);
        else if (word == "--flip" && i + 1 < argc)
            flip = std::strtol(argv[++i], nullptr, 0);
        else if (word == "--unfinished")
            finish = Z_SYNC_FLUSH;
        else if (word == "--no-trailer")
            trailer = false;
        else if (!Item(word)) {
            std::fprintf(stderr, "kxcapsulefixture: unknown item %s\n", word.c_str());
            return 2;
        }
    }
    std::string compressed = kxtest::CapsuleDeflate(capsule.bytes, finish);
    compressed.resize(compressed.size() - size_t(truncate));
    compressed[0] = char(compressed[0] ^ flip);
    // Room for both ends of the split form.
    if (trailer)
        compressed = kxtest::CapsuleTrailerAdd(compressed, dat.empty() ? 0 : 4092);
    std::string section;
    if (dat.empty()) {
        Little32(&section, length >= 0 ? uint32_t(length) : uint32_t(compressed.size() + 4));
        section += compressed;
    } else {
        Little32(&section, length >= 0 ? uint32_t(length) : 0xFFFFFFF0u);
        section += compressed.substr(0, 2044);
        section += compressed.substr(compressed.size() - 2048);
        std::ofstream(dat, std::ios::binary) << compressed.substr(2044, compressed.size() - 4092);
    }
    std::ofstream file(out, std::ios::binary);
    file << section;
    return file.good() ? 0 : 1;
}
