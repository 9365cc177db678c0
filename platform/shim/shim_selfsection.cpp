#include "platform/shim/shim_selfsection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace {

const uint32_t KXelfnobits = 8;        // a section that occupies no file bytes
const uint32_t KXelfextendedindex = 0xffff;

// How one ELF image lays out its numbers and its section headers.
struct KXElfLayout {
    const uint8_t *image;
    size_t length;
    bool wide;       // 64-bit class
    bool bigendian;
};

// Reads an unsigned field of width bytes at offset; false when it lies
// outside the image.
bool KXElfRead(const KXElfLayout &elf, uint64_t offset, unsigned width, uint64_t *value)
{
    if (offset > elf.length || width > elf.length - offset)
        return false;
    const uint8_t *p = elf.image + offset;
    uint64_t v = 0;
    for (unsigned i = 0; i < width; i++) {
        unsigned byte = elf.bigendian ? i : width - 1 - i;
        v = (v << 8) | p[byte];
    }
    *value = v;
    return true;
}

// One section header's fields that the lookup needs.
struct KXElfSection {
    uint64_t name, type, offset, size, link;
};

bool KXElfSectionRead(const KXElfLayout &elf, uint64_t at, KXElfSection *s)
{
    if (elf.wide)
        return KXElfRead(elf, at + 0, 4, &s->name) && KXElfRead(elf, at + 4, 4, &s->type) &&
               KXElfRead(elf, at + 24, 8, &s->offset) && KXElfRead(elf, at + 32, 8, &s->size) &&
               KXElfRead(elf, at + 40, 4, &s->link);
    return KXElfRead(elf, at + 0, 4, &s->name) && KXElfRead(elf, at + 4, 4, &s->type) &&
           KXElfRead(elf, at + 16, 4, &s->offset) && KXElfRead(elf, at + 20, 4, &s->size) &&
           KXElfRead(elf, at + 24, 4, &s->link);
}

// Whether a section's bytes lie wholly inside the image.
bool KXElfSectionInside(const KXElfLayout &elf, const KXElfSection &s)
{
    return s.type != KXelfnobits && s.offset <= elf.length && s.size <= elf.length - s.offset;
}

}  // namespace

bool KXElfSectionFind(const uint8_t *image, size_t length, const char *name, uint64_t *offset,
                      uint64_t *size)
{
    if (image == nullptr || name == nullptr || length < 16 ||
        memcmp(image, "\x7f" "ELF", 4) != 0)
        return false;
    KXElfLayout elf = {image, length, image[4] == 2, image[5] == 2};
    if ((image[4] != 1 && image[4] != 2) || (image[5] != 1 && image[5] != 2))
        return false;

    uint64_t shoff, shentsize, shnum, shstrndx;
    bool ok = elf.wide ? KXElfRead(elf, 0x28, 8, &shoff) && KXElfRead(elf, 0x3a, 2, &shentsize) &&
                             KXElfRead(elf, 0x3c, 2, &shnum) && KXElfRead(elf, 0x3e, 2, &shstrndx)
                       : KXElfRead(elf, 0x20, 4, &shoff) && KXElfRead(elf, 0x2e, 2, &shentsize) &&
                             KXElfRead(elf, 0x30, 2, &shnum) && KXElfRead(elf, 0x32, 2, &shstrndx);
    if (!ok || shoff == 0 || shentsize < (elf.wide ? 64u : 40u))
        return false;

    // Large files keep the real count and string-table index in the first
    // header.
    KXElfSection first;
    if (!KXElfSectionRead(elf, shoff, &first))
        return false;
    if (shnum == 0)
        shnum = first.size;
    if (shstrndx == KXelfextendedindex)
        shstrndx = first.link;
    if (shoff > length || shnum > (length - shoff) / shentsize || shstrndx >= shnum)
        return false;

    KXElfSection strings;
    if (!KXElfSectionRead(elf, shoff + shstrndx * shentsize, &strings) ||
        !KXElfSectionInside(elf, strings))
        return false;

    size_t namelength = strlen(name);
    for (uint64_t i = 1; i < shnum; i++) {
        KXElfSection s;
        if (!KXElfSectionRead(elf, shoff + i * shentsize, &s))
            return false;
        // The name must end inside the string table.
        if (s.name >= strings.size || namelength >= strings.size - s.name)
            continue;
        const char *candidate = reinterpret_cast<const char *>(image + strings.offset + s.name);
        if (memcmp(candidate, name, namelength + 1) != 0)
            continue;
        if (!KXElfSectionInside(elf, s))
            return false;
        *offset = s.offset;
        *size = s.size;
        return true;
    }
    return false;
}

bool KXSelfExecutablePath(std::string *path)
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer)
        return false;
    path->assign(buffer, static_cast<size_t>(n));
    return true;
}

namespace {

// The running executable, mapped read-only on first use.
struct KXSelfImage {
    const uint8_t *data = nullptr;
    size_t length = 0;
};

KXSelfImage KXSelfImageMap()
{
    KXSelfImage self;
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return self;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        void *p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            self.data = static_cast<const uint8_t *>(p);
            self.length = static_cast<size_t>(st.st_size);
        }
    }
    close(fd);
    return self;
}

// The running executable's image, mapped on the first call.
const KXSelfImage &KXSelfImageGet()
{
    static std::once_flag once;
    static KXSelfImage self;
    std::call_once(once, [] { self = KXSelfImageMap(); });
    return self;
}

// Whether the program header at `at` describes file bytes that lie wholly
// inside the image.
bool KXElfSegmentInside(const KXElfLayout &elf, uint64_t at)
{
    uint64_t offset, filesize;
    bool read = elf.wide ? KXElfRead(elf, at + 8, 8, &offset) && KXElfRead(elf, at + 32, 8, &filesize)
                         : KXElfRead(elf, at + 4, 4, &offset) && KXElfRead(elf, at + 16, 4, &filesize);
    return read && (filesize == 0 || (offset <= elf.length && filesize <= elf.length - offset));
}

}  // namespace

bool KXSelfSectionGet(const char *name, const uint8_t **data, size_t *size)
{
    const KXSelfImage &self = KXSelfImageGet();
    uint64_t offset, length;
    if (self.data == nullptr || !KXElfSectionFind(self.data, self.length, name, &offset, &length))
        return false;
    *data = self.data + offset;
    *size = static_cast<size_t>(length);
    return true;
}

bool KXElfLibraryFits(const uint8_t *image, size_t length)
{
    const size_t identity = 20;  // magic, class, byte order, version, ..., type, machine
    const KXSelfImage &self = KXSelfImageGet();
    if (image == nullptr || length < 64 || self.data == nullptr || self.length < identity ||
        memcmp(image, "\x7f" "ELF", 4) != 0)
        return false;
    // Class, byte order and version as the running program's, and its
    // machine.
    if (memcmp(image + 4, self.data + 4, 3) != 0 || memcmp(image + 18, self.data + 18, 2) != 0)
        return false;
    KXElfLayout elf = {image, length, image[4] == 2, image[5] == 2};
    const uint64_t shared = 3;   // a shared object's type
    const uint64_t loadable = 1; // a segment mapped into memory
    uint64_t type, phoff, phentsize, phnum, shoff, shentsize, shnum;
    bool ok = KXElfRead(elf, 16, 2, &type) &&
              (elf.wide ? KXElfRead(elf, 0x20, 8, &phoff) && KXElfRead(elf, 0x28, 8, &shoff) &&
                              KXElfRead(elf, 0x36, 2, &phentsize) && KXElfRead(elf, 0x38, 2, &phnum) &&
                              KXElfRead(elf, 0x3a, 2, &shentsize) && KXElfRead(elf, 0x3c, 2, &shnum)
                        : KXElfRead(elf, 0x1c, 4, &phoff) && KXElfRead(elf, 0x20, 4, &shoff) &&
                              KXElfRead(elf, 0x2a, 2, &phentsize) && KXElfRead(elf, 0x2c, 2, &phnum) &&
                              KXElfRead(elf, 0x2e, 2, &shentsize) && KXElfRead(elf, 0x30, 2, &shnum));
    if (!ok || type != shared || phnum == 0 || phentsize < (elf.wide ? 56u : 32u) || phoff > length ||
        phnum > (length - phoff) / phentsize)
        return false;
    // The section table, when there is one, lies inside the file too: a
    // file cut short loses it first.
    if (shoff != 0 && (shentsize == 0 || shoff > length || shnum > (length - shoff) / shentsize))
        return false;
    bool loads = false;
    for (uint64_t i = 0; i < phnum; i++) {
        uint64_t at = phoff + i * phentsize;
        uint64_t kind;
        if (!KXElfRead(elf, at, 4, &kind) || !KXElfSegmentInside(elf, at))
            return false;
        loads = loads || kind == loadable;
    }
    return loads;
}
