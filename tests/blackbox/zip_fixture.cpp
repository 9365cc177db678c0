// Test-side writer of payload archives for the installer's black-box tests,
// written from the zip format by the test support's builder (never by the
// code under test): entries with any names, the large-archive form, and
// directories too large for a 16-bit count.
//
//   kxzipfixture OUT [--section] [--zip64] [--many N] [NAME=TEXT]...
//
// Entries NAME=TEXT are written in order (deflated), then, with --many, N
// stored entries of one byte named many/0 .. many/N-1. Without --zip64 a
// count above 65,535 wraps in the end record. --section writes the bytes of
// a payload section: a little-endian length word that counts itself, the
// archive, and 4 zero bytes.
#include "tests/support/zip_builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kxzipfixture OUT [--section] [--zip64] [--many N] [NAME=TEXT]...\n");
        return 2;
    }
    std::vector<kxtest::ZipEntry> entries;
    kxtest::ZipOptions options;
    bool section = false;
    size_t many = 0;
    for (int i = 2; i < argc; i++) {
        std::string word = argv[i];
        size_t equals = word.find('=');
        if (word == "--section")
            section = true;
        else if (word == "--zip64")
            options.zip64 = true;
        else if (word == "--many" && i + 1 < argc)
            many = std::strtoul(argv[++i], nullptr, 10);
        else if (equals != std::string::npos)
            entries.push_back({word.substr(0, equals), word.substr(equals + 1)});
        else {
            std::fprintf(stderr, "kxzipfixture: unknown word %s\n", word.c_str());
            return 2;
        }
    }
    for (size_t i = 0; i < many; i++)
        entries.push_back({"many/" + std::to_string(i), std::string(1, char('a' + i % 26)), 0});
    std::string archive = kxtest::ZipBuild(entries, options);
    std::string bytes;
    if (section) {
        kxtest::ZipPut32(&bytes, uint32_t(archive.size() + 4));
        bytes += archive + std::string(4, '\0');
    } else {
        bytes = archive;
    }
    std::ofstream file(argv[1], std::ios::binary);
    file << bytes;
    return file.good() ? 0 : 1;
}
