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

}  // namespace

bool KXSelfSectionGet(const char *name, const uint8_t **data, size_t *size)
{
    static std::once_flag once;
    static KXSelfImage self;
    std::call_once(once, [] { self = KXSelfImageMap(); });
    uint64_t offset, length;
    if (self.data == nullptr || !KXElfSectionFind(self.data, self.length, name, &offset, &length))
        return false;
    *data = self.data + offset;
    *size = static_cast<size_t>(length);
    return true;
}
