// Test-side writer of capsule bytes, from the format alone: sections with
// their big-endian header word (and extension word for a type above 127 or
// a length above 16 MiB) and zero fill to 4 bytes, the security library's
// MD5 for checksums, and zlib's raw deflate with the zero trailer.
#ifndef KX_TESTS_SUPPORT_CAPSULE_BUILDER_H
#define KX_TESTS_SUPPORT_CAPSULE_BUILDER_H

#include <cstdint>
#include <string>

namespace kxtest {

class CapsuleBuilder {
public:
    // A section whose header claims `claimed` bytes, followed by the data
    // given and the fill.
    void Section(uint32_t type, const std::string &data, uint32_t claimed);
    void Section(uint32_t type, const std::string &data) { Section(type, data, uint32_t(data.size())); }
    // Bytes without a header.
    void Raw(const std::string &data) { bytes += data; }

    std::string bytes;
};

// The 16-byte MD5 digest of the bytes.
std::string CapsuleMd5(const std::string &bytes);
// Raw deflate (window bits -15) ended with the given flush (Z_FINISH, or
// Z_SYNC_FLUSH for a stream that never ends).
std::string CapsuleDeflate(const std::string &bytes, int flush);
// Zero bytes after the stream: at least 4, the whole a multiple of 4 and
// at least `minimum` long.
std::string CapsuleTrailerAdd(const std::string &compressed, size_t minimum = 0);

}  // namespace kxtest

#endif
