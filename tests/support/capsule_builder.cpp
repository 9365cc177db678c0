/*
 * Appends sections to one growing byte string, while the free functions separately make the
 * digests, compressed streams and zero trailers that a caller can pass in as section data.
 */
#include "tests/support/capsule_builder.h"

#include <openssl/evp.h>
#include <zlib.h>

namespace kxtest {

namespace {

void Big32(std::string *out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(char(v >> shift));
}

}  // namespace

void CapsuleBuilder::Section(uint32_t type, const std::string &data, uint32_t claimed)
{
    bool extended = type > 0x7F || claimed > 0xFFFFFF;
    // Type 0x81 claiming 5 bytes gives 0x81000005, then 0x00000100: the low 7 type bits stay here,
    // the rest move to the extension word.
    Big32(&bytes, (extended ? 0x80000000u : 0) | (type & 0x7F) << 24 | (claimed & 0xFFFFFF));
    if (extended)
        Big32(&bytes, (type >> 7) << 8 | claimed >> 24);
    bytes += data;
    // The fill counts from the start of the whole buffer, so earlier raw bytes shift it.
    while (bytes.size() % 4 != 0)
        bytes.push_back('\0');
}

std::string CapsuleMd5(const std::string &bytes)
{
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char *>(digest), 16);
}

std::string CapsuleDeflate(const std::string &bytes, int flush)
{
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Sized for the worst case because deflate is called just once.
    std::string out(deflateBound(&z, uLong(bytes.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, flush);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string CapsuleTrailerAdd(const std::string &compressed, size_t minimum)
{
    // These four come before rounding, so 5 bytes become 9, then 12.
    std::string out = compressed + std::string(4, '\0');
    while (out.size() % 4 != 0 || out.size() < minimum)
        out.push_back('\0');
    return out;
}

}  // namespace kxtest
