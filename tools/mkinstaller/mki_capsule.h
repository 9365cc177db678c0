// Writing the project capsule: the sections (each 4-byte aligned, with an
// extended header when the type or length needs one), the checksum, the
// raw deflate stream with its zero trailer, and the ".project" section in
// its plain or split form.
#ifndef KX_TOOLS_MKINSTALLER_CAPSULE_H
#define KX_TOOLS_MKINSTALLER_CAPSULE_H

#include <cstdint>
#include <string>

class KXCapsuleWriter {
public:
    // Appends a section of any type and its zero fill.
    void AddSection(uint32_t type, const std::string &data);
    // The checksum section: the MD5 of every byte written before it.
    void AddChecksum();
    // The inflated capsule so far.
    const std::string &GetBytes() const { return bytes; }

private:
    std::string bytes;
};

// Raw deflate (32 KiB window) of the capsule, followed by zero bytes so
// that the whole is a multiple of 4 bytes and at least `minimum` bytes long
// with at least 4 zero bytes after the stream. False when zlib fails.
bool KXCapsuleCompress(const std::string &capsule, uint32_t minimum, std::string *compressed);

// The ".project" section of the plain form: the length word counting itself
// and the compressed capsule. False when the section would pass 2 GiB.
bool KXCapsuleSectionPlain(const std::string &compressed, std::string *section);
// The split form: a 4,096-byte section (length word with bit 31 set, the
// capsule's first 2,044 bytes, its last 2,048) and the ".dat" file with
// the rest. The compressed capsule must be at least 4,092 bytes long.
bool KXCapsuleSectionSplit(const std::string &compressed, std::string *section, std::string *dat);

// The smallest compressed capsule the split form can carry.
const uint32_t KXcapsulesplitminimum = 4092;

#endif
