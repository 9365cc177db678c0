// The engine's own named sections: an installer carries its project and its
// payload as ELF sections of the executable. They are found by reading the
// section headers of the running executable, every offset and size checked
// against the file, and the file stays mapped read-only for the life of the
// process.
#ifndef KX_PLATFORM_SHIM_SELFSECTION_H
#define KX_PLATFORM_SHIM_SELFSECTION_H

#include <cstddef>
#include <cstdint>
#include <string>

// Finds the named section in an ELF image (32 or 64 bits, either byte
// order) held in memory: its file offset and size. False when the image is
// not a well-formed ELF file, has no such section, or the section's bytes
// do not lie wholly inside the image (a section that occupies no file
// bytes is never found).
bool KXElfSectionFind(const uint8_t *image, size_t length, const char *name, uint64_t *offset,
                      uint64_t *size);

// The bytes of a named section of the running executable. The executable
// is mapped once, on the first call, and never unmapped. False when the
// executable cannot be read or has no such section.
bool KXSelfSectionGet(const char *name, const uint8_t **data, size_t *size);

// Whether an ELF image held in memory is a shared object that this
// program can load: the class, byte order and machine of the running
// executable, and every program header, every segment's file bytes and the
// section table inside the image (a file cut short is refused before the
// loader maps pages that are not there).
bool KXElfLibraryFits(const uint8_t *image, size_t length);

// The full path of the running executable.
bool KXSelfExecutablePath(std::string *path);

#endif
