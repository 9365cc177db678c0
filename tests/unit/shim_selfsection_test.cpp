#include "platform/shim/shim_selfsection.h"

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A test-side ELF image: header, section bodies, a string table and the
// section headers last, written from the file format.
struct ElfSpec {
    bool wide = true;
    bool bigendian = false;
    struct Section {
        std::string name;
        std::string body;
        uint32_t type = 1;  // program bits
    };
    std::vector<Section> sections;
};

void PutNumber(std::string &out, size_t at, uint64_t value, unsigned width, bool bigendian)
{
    for (unsigned i = 0; i < width; i++) {
        unsigned shift = bigendian ? 8 * (width - 1 - i) : 8 * i;
        out[at + i] = static_cast<char>((value >> shift) & 0xff);
    }
}

std::string ElfBuild(const ElfSpec &spec)
{
    const unsigned header = spec.wide ? 64 : 52, entry = spec.wide ? 64 : 40;
    std::string out(header, '\0');
    out.replace(0, 4, "\x7f" "ELF");
    out[4] = spec.wide ? 2 : 1;
    out[5] = spec.bigendian ? 2 : 1;
    out[6] = 1;

    std::string strings(1, '\0');
    std::vector<uint64_t> names, offsets;
    for (const ElfSpec::Section &s : spec.sections) {
        names.push_back(strings.size());
        strings += s.name + '\0';
        offsets.push_back(out.size());
        out += s.body;
    }
    names.push_back(strings.size());
    strings += std::string(".shstrtab") + '\0';
    uint64_t stringsat = out.size();
    out += strings;

    uint64_t shoff = out.size();
    size_t count = spec.sections.size() + 2;  // the null header and the string table
    out.append(count * entry, '\0');
    bool be = spec.bigendian;
    auto put = [&](size_t index, uint64_t name, uint64_t type, uint64_t offset, uint64_t size) {
        size_t at = shoff + index * entry;
        PutNumber(out, at, name, 4, be);
        PutNumber(out, at + 4, type, 4, be);
        PutNumber(out, at + (spec.wide ? 24 : 16), offset, spec.wide ? 8 : 4, be);
        PutNumber(out, at + (spec.wide ? 32 : 20), size, spec.wide ? 8 : 4, be);
    };
    for (size_t i = 0; i < spec.sections.size(); i++)
        put(i + 1, names[i], spec.sections[i].type, offsets[i], spec.sections[i].body.size());
    put(count - 1, names.back(), 3, stringsat, strings.size());

    PutNumber(out, spec.wide ? 0x28 : 0x20, shoff, spec.wide ? 8 : 4, be);
    PutNumber(out, spec.wide ? 0x3a : 0x2e, entry, 2, be);
    PutNumber(out, spec.wide ? 0x3c : 0x30, count, 2, be);
    PutNumber(out, spec.wide ? 0x3e : 0x32, count - 1, 2, be);
    return out;
}

// The named section's bytes, or "<none>".
std::string Find(const std::string &image, const char *name)
{
    uint64_t offset = 0, size = 0;
    if (!KXElfSectionFind(reinterpret_cast<const uint8_t *>(image.data()), image.size(), name,
                          &offset, &size))
        return "<none>";
    return image.substr(offset, size);
}

ElfSpec TwoSections(bool wide, bool bigendian)
{
    ElfSpec spec;
    spec.wide = wide;
    spec.bigendian = bigendian;
    spec.sections = {{".project", "capsule bytes"}, {".payload", "zip"}, {".bss", "", 8}};
    return spec;
}

TEST(ElfSectionFind, FindsSectionsInEveryClassAndByteOrder)
{
    for (bool wide : {true, false})
        for (bool be : {false, true}) {
            std::string image = ElfBuild(TwoSections(wide, be));
            SCOPED_TRACE(std::string(wide ? "64" : "32") + (be ? " big" : " little"));
            EXPECT_EQ(Find(image, ".project"), "capsule bytes");
            EXPECT_EQ(Find(image, ".payload"), "zip");
            EXPECT_EQ(Find(image, ".proj"), "<none>");
            EXPECT_EQ(Find(image, ".bss"), "<none>");  // occupies no file bytes
        }
}

// Each case damages one field of a well-formed 64-bit image; none may be
// read past the image's end, and none may find the section.
TEST(ElfSectionFind, RejectsMalformedImages)
{
    const std::string good = ElfBuild(TwoSections(true, false));
    uint64_t shoff = 0;
    for (int i = 7; i >= 0; i--)
        shoff = (shoff << 8) | static_cast<uint8_t>(good[0x28 + i]);
    const size_t project = shoff + 64;  // the first section after the null one
    const size_t strtab = shoff + 4 * 64;
    struct Case {
        const char *what;
        size_t at;
        uint64_t value;
        unsigned width;
    } cases[] = {
        {"bad magic", 1, 'X', 1},
        {"unknown class", 4, 3, 1},
        {"unknown byte order", 5, 0, 1},
        {"headers beyond the end", 0x28, good.size(), 8},
        {"headers at a huge offset", 0x28, ~0ull - 10, 8},
        {"no headers", 0x28, 0, 8},
        {"entries too small", 0x3a, 16, 2},
        {"too many entries", 0x3c, 0xfffe, 2},
        {"string table index out of range", 0x3e, 9, 2},
        {"section beyond the end", project + 24, good.size() - 2, 8},
        {"section size wraps", project + 32, ~0ull, 8},
        {"string table beyond the end", strtab + 32, good.size(), 8},
        {"name outside the string table", project, 4000, 4},
    };
    for (const Case &c : cases) {
        std::string image = good;
        PutNumber(image, c.at, c.value, c.width, false);
        EXPECT_EQ(Find(image, ".project"), "<none>") << c.what;
    }
    for (size_t cut : {size_t(0), size_t(15), size_t(63), shoff + 10, good.size() - 1})
        EXPECT_EQ(Find(good.substr(0, cut), ".project"), "<none>") << "cut at " << cut;
}

// A name that runs to the end of the string table without its terminator
// is no match for a prefix of it.
TEST(ElfSectionFind, NameMustEndInsideStringTable)
{
    ElfSpec spec;
    spec.sections = {{".payload", "data"}};
    std::string image = ElfBuild(spec);
    // The string table is "\0.payload\0.shstrtab\0"; shrinking it to end
    // inside ".payload" leaves that name unterminated.
    uint64_t shoff = 0;
    for (int i = 7; i >= 0; i--)
        shoff = (shoff << 8) | static_cast<uint8_t>(image[0x28 + i]);
    PutNumber(image, shoff + 2 * 64 + 32, 5, 8, false);
    EXPECT_EQ(Find(image, ".payload"), "<none>");
    EXPECT_EQ(Find(image, ".pa"), "<none>");
}

class SelfSection : public kxtest::ScratchFolderTest {
protected:
    SelfSection() : ScratchFolderTest("kx_selfsection_", true) {}
};

// A section added by objcopy to a real executable is found with the bytes
// that were added.
TEST_F(SelfSection, FindsSectionAddedByObjcopy)
{
    std::string self;
    ASSERT_TRUE(KXSelfExecutablePath(&self));
    std::string bytes;
    for (int i = 0; i < 3000; i++)
        bytes += static_cast<char>((i * 7) & 0xff);
    Put("data.bin", bytes);
    std::string command = "objcopy --add-section .project=data.bin '" + self + "' copy.elf";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Find(Get("copy.elf"), ".project"), bytes);
    EXPECT_EQ(Find(Get("copy.elf"), ".payload"), "<none>");
}

TEST(SelfSectionGet, AnswersTheRunningExecutablesSections)
{
    const uint8_t *data = nullptr;
    size_t size = 0;
    EXPECT_TRUE(KXSelfSectionGet(".text", &data, &size));
    EXPECT_GT(size, 0u);
    EXPECT_FALSE(KXSelfSectionGet(".project", &data, &size));
}

}  // namespace
